#pragma once
// DICOM (file-type id 28): reading the file structure and tags, decoding the pixel data of one
// frame, writing single and multi-frame files, and replacing the tags of an existing file while
// its pixel data stay byte for byte.
//
// Reading: the optional 128-byte preamble with "DICM", the meta group, then the data set in
// explicit or implicit VR (told per element from its bytes), little or big endian. Every element
// goes into TIOParams::DICOM_Tags, sequences as nested tag sets (at most 64 levels; deeper values
// are kept as raw bytes). Lengths are bounded by the bytes left in the stream or enclosing item.
// Numbers of big-endian files (SS, US, SL, UL, FL, FD, OF, AT) arrive in host order.
//
// Pixel data: native 1 to 32 bits (32-bit integers by value, Float Pixel Data as floats), RLE,
// lossless JPEG (our own decoder, one or three samples), baseline JPEG (8 bits), JPEG 2000;
// palette colour, YBR_FULL and YBR_FULL_422, MONOCHROME1; rescale and VOI window by
// TIOParams::DICOM_Range. 12-bit extended JPEG needs the external engine library and ends with
// Aborting; so do MPEG syntaxes.
//
// Failures of reading set *Progress.Aborting and raise nothing; ErrorMessage of the context tells
// why. The writer raises EIEException for images it cannot write.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/progress.h"
#include "io/dicom_tags.h"
#include "platform/rtl/object.h"

class TIEBitmap;
class TIOParams;
class TStream;
class TMemoryStream;
class TIEBufferedReadStream;
class TIEBufferedWriteStream;

// 10000000.0 marks a window value the file did not give.
constexpr double IEDicomNotSet = 10000000.0;

// The state of one decode; the multi-frame loader keeps one context for all frames.
class TDicomReadContext : public TObject {
public:
  // Wraps Stream (not owned) in a 64 KiB buffered reader; Progress is copied.
  TDicomReadContext(TStream* Stream, const TProgressRec& Progress);
  ~TDicomReadContext() override;

  // Consumes the preamble and "DICM" when present; otherwise reading starts where it began and
  // Implicit is set.
  void ReadHeader();
  // Reads every element up to the main Pixel Data into Params->DICOM_Tags() (cleared first).
  void ReadTags(TIOParams* Params);
  // Fills Params from the tags, then, unless Preview, decodes frame Params->ImageIndex() (the last
  // frame when beyond) into DstBitmap (may be null with Preview). ImageStream, when given,
  // receives the frame's encoded bytes.
  void GetImage(TIEBitmap* DstBitmap, TIOParams* Params, bool Preview, TMemoryStream* ImageStream = nullptr);

  double GetWindowWidth() const { return WindowWidth; }
  double GetWindowCenter() const { return WindowCenter; }
  void SetWindowWidth(double v) { WindowWidth = v; }
  void SetWindowCenter(double v) { WindowCenter = v; }
  bool Aborted() const { return Progress.Aborting && *Progress.Aborting; }

  TIOParams* IOParams = nullptr;
  TIEBitmap* Bitmap = nullptr;
  TProgressRec Progress;
  std::unique_ptr<TIEBufferedReadStream> Stream;
  int64_t StreamSize = 0;
  int64_t LastTagPos = 0;
  int32_t SamplesPerPixel = 1;
  std::string PhotometricInterpretation;
  int32_t PlanarConfiguration = 0;
  int32_t FrameCount = 1;
  int32_t PixelRepresentation = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsAllocated = 0;
  int32_t BitsStored = 0;
  int32_t BytesPerChannel = 0;
  std::vector<uint16_t> RMap, GMap, BMap;
  double WindowCenter = IEDicomNotSet;
  double WindowWidth = IEDicomNotSet;
  double RescaleIntercept = 0;
  double RescaleSlope = 1;
  int32_t SmallestImagePixelValue = 2147483647;
  int32_t LargestImagePixelValue = 2147483647;
  bool InsideSharedFunctional = false;
  int32_t PaletteEntriesCount = 0;
  int32_t PaletteFirstMapped[3] = {0, 0, 0};
  int32_t PaletteDepth = 0;
  bool Implicit = false;
  bool LittleEndian = true;
  std::string TransferSyntax;
  int64_t ThumbPos = -1;
  int64_t ImagePos = -1;
  // The main image is Float Pixel Data (7FE0,0008) rather than Pixel Data.
  bool FloatPixelData = false;
  // An element claimed more bytes than the file has left.
  bool Truncated = false;
  // Why the read failed (empty while it did not).
  std::string ErrorMessage;

  // Sets the failure flag with a reason (the first reason is kept).
  void Fail(const std::string& Why);

private:
  // One element's tag, value representation and value length (-1: undefined), as stored.
  struct TElementHead {
    uint16_t Group = 0, Element = 0;
    TIEDicomTagType VR = dvUnknown;
    int64_t Length = 0;
    bool Swap = false; // the values are big endian
  };
  // One element's value as kept in the tags, and its first number (a single value of 1, 2 or 4 bytes).
  struct TElementValue {
    std::vector<uint8_t> Data;
    TIEDicomItems Children;
    int32_t StoredLength = 0;
    uint32_t IntValue = 0;
  };
  bool ReadDicomElement(TIEDicomTags* Tags, int64_t Limit, int32_t Depth);
  bool StopAtTruncation();
  bool ReadElementTag(TElementHead& H);
  TIEDicomTagType DictionaryVR(const TElementHead& H);
  bool ReadElementVRAndLength(TElementHead& H);
  bool ReadElementLength(TElementHead& H, bool LongLength);
  bool NotePixelData(const TElementHead& H, int64_t ValuePos, bool Top);
  TElementValue ReadElementValue(const TElementHead& H, int64_t Limit, int32_t Depth, int64_t Count);
  uint32_t PeekSingleValue(int32_t Size, bool Swap);
  void InterpretStored(const TIEDicomTags* Tags, int32_t Index, const TElementHead& H, uint32_t IntValue, int64_t Count);
  TIEDicomItems ReadSequence(int64_t& Length, int64_t Limit, int32_t Depth);
  void Interpret(uint16_t Group, uint16_t Element, const TIEDicomTag& Tag, uint32_t IntValue, int32_t Count);
  int32_t DecodeSegmentedPalette(const uint8_t* Data, int64_t Length, int32_t Colour);
  bool ReadU16(uint16_t& v);
  bool ReadU32(uint32_t& v);
  bool PeekU32x2(uint32_t& a, uint32_t& b);
  bool fOwnAborting = false;

  friend class TDicomFrameDecoder;
};

// Creates a context on Stream, reads header, tags and (unless Preview) the frame
// Params->ImageIndex(); the context is freed in every case. ErrorMessage receives the reason of
// a failure.
void ReadDICOMStream(TStream* Stream, TIOParams* Params, TIEBitmap* Bitmap, TProgressRec& Progress, bool Preview,
                     std::string* ErrorMessage = nullptr);
// True when "DICM" stands 128 bytes after the position; the position is restored.
bool TryDICOMStream(TStream* Stream);
// Frames of the file at the stream's position (0 when it cannot be read or holds no pixel
// data); the position is restored.
int32_t GetDICOMImageCount(TStream* Stream);
// The same for a file, opened for reading with writing denied to others.
int32_t GetDICOMFileImageCount(const std::string& FileName);

// The first value of a DS text (before any backslash), '.' or ',' as separator; Default when
// it is no number.
double ParseDicomDS(const std::string& Text, double Default);

// Decodes one PackBits segment from the position until Count bytes were produced or the stream
// ends. Returns the bytes consumed; Produced receives the bytes written to Dest.
int32_t DecodePackBitsSegment(TStream* Stream, uint8_t* Dest, int32_t Count, int32_t& Produced);

// Decodes a lossless JPEG (process 14, SOF3) of Length bytes at the stream position into
// Width x Height x Components samples, rows top first: Dest8 for precision 8 (interleaved for
// three components), Dest16 otherwise. DestCount is the size of the destination in samples.
// False on failure (Why tells). A stream without SOF3 decodes nothing and answers true.
bool DecodeLosslessJPEG(TStream* Stream, uint16_t* Dest16, uint8_t* Dest8, int64_t DestCount, int32_t Length,
                        int32_t ExpectedWidth, int32_t ExpectedHeight, int32_t ExpectedComponents,
                        TProgressRec* Progress, std::string* Why = nullptr);

// ---- Writing ----

struct TIEDicomWriteContext;

// Writes preamble, "DICM" and every top-level element of Params->DICOM_Tags() (with
// PrepareTags, first set to describe ImagesCount frames of Params' size and form). Raises
// EIEException "DICOM saving: unsupported SamplesPerPixel and/or BitsPerSample" and "DICOM_Range
// = iedrSetBlackWhite not supported for saving" before writing pixel data.
TIEDicomWriteContext* BeginDICOMStream(TStream* Stream, TIOParams* Params, int32_t ImagesCount,
                                       TProgressRec& Progress, bool PrepareTags);
// Writes one frame from Bitmap, or the whole of EncodedStream when given. Calls beyond the
// announced count are ignored. ie32f frames go into Float Pixel Data (7FE0,0008).
void WriteDICOMFrame(TIEDicomWriteContext* Context, TIEBitmap* Bitmap, TStream* EncodedStream = nullptr);
// Finishes the pixel data element and frees the context (null does nothing).
void EndDICOMStream(TIEDicomWriteContext* Context);
// Begin, one frame, End: the single-image writer of the format registry.
void WriteDICOMStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress);

// Writes to OutputStream a DICOM file with NewTags (may be null), the image-describing elements
// of InputStream and InputStream's pixel data unchanged. False when reading the input failed.
// Raises "Image content could not be read" and "Tag-only Dicom files require \"Content
// Sequence\" attribute".
bool DicomInjectTagsStream(TStream* InputStream, const TIEDicomTags* NewTags, TStream* OutputStream);

// The registry procedures of file type 28 (installed by IERegisterCodecs).
void IERegisterDicomCodec();
