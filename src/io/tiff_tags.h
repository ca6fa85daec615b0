#pragma once
// Tag sets over the TIFF directory reader:
// - TIETagsHandler keeps an EXIF maker note as a self-contained tag set: it recognises the
//   camera maker's layout, copies the maker note's directory out of the EXIF block into a compact
//   in-memory form, answers tag queries on it and writes it back with its offsets rebuilt.
//   Each TIOParams owns one (EXIF_MakerNote).
// - TIETagsHandlerRelocator adds a fixed amount to every data offset of a maker note that has
//   been copied into a stream, in place.
// - TIETIFTagsReader is a read-only view of one page of a TIFF stream, or of a sub-directory (EXIF,
//   GPS) named by a tag of another view.
//
// Nothing here raises for bad data: a maker note that cannot be decoded is reported by the result
// (and its raw bytes kept unless the caller asks otherwise); an entry whose data lie outside the
// maker note and outside the TIFF structure holding it keeps its tag with count 0.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/tiff_format.h"
#include "io/tiff_ifd.h"
#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"

// How the data offsets of a maker note count.
enum TIEEXIFMakerNoteBase : int {
  iemnAbsolute = 0,   // from the start of the TIFF structure that holds the EXIF
  iemnTIFFHeader = 1, // from the maker note's own header
  iemnEXIFSegment = 2 // from the EXIF segment's position
};
// What follows the signature.
enum TIEEXIFMakerNoteHeader : int {
  iemnNONE = 0,     // the directory itself
  iemnTIFF = 1,     // an 8-byte TIFF header
  iemnIFDOFFSET = 2 // a 32-bit little-endian offset of the directory
};
enum TIEEXIFMakerNoteByteOrder : int {
  ieboFromEXIF = 0,
  ieboFromTIFFHeader = 1,
  ieboLittleEndian = 2,
  ieboBigEndian = 3
};

struct TIEEXIFMakerNoteDeviceInfo {
  std::string signature;
  int32_t sigbypass = 0;
  TIEEXIFMakerNoteBase base = iemnAbsolute;
  TIEEXIFMakerNoteHeader headerType = iemnNONE;
  TTIFFHeader TIFFHeader;
  TIEEXIFMakerNoteByteOrder byteOrder = ieboFromEXIF;
};

// The layout a maker note starting with Data uses: the first row of the known table whose
// signature equals the start of the data (compared over the shorter length), else the default
// (no signature, absolute offsets, no header, the EXIF's byte order).
TIEEXIFMakerNoteDeviceInfo IEFindMakerNoteLayout(const uint8_t* Data, int64_t Length);

// Turns a maker note kept as bytes (Note, which lies at NoteOffset of its TIFF structure) from one
// byte order to the other: the entries, their inline values and the values inside the note (bytes
// of type UNDEFINED stay as they are). A note whose layout fixes its own byte order is left alone.
// False, Note unchanged, when its directory cannot be walked.
bool IEMakerNoteToByteOrder(std::vector<uint8_t>& Note, int64_t NoteOffset, bool FromLE, bool ToLE);

// Where the values of a maker note end (Note lies at NoteOffset of its TIFF structure): beyond the
// note's own end when an entry keeps its value after it, for layouts whose offsets count from the
// structure; the note's end otherwise, or when its directory cannot be walked.
int64_t IEMakerNoteValuesEnd(const std::vector<uint8_t>& Note, int64_t NoteOffset, bool LittleEndian);

// Called for each entry while a maker note is read: the entry's stream position, the maker
// note's byte order and the entry's 12 bytes as stored.
using TIETagsHandlerAddTagFunc =
    std::function<void(int64_t tagPosition, bool littleEndian, const uint8_t* tag)>;

class TIETagsHandler : public TObject {
public:
  TIETagsHandler();
  ~TIETagsHandler() override;

  // Frees the raw bytes, resets the layout, empties the tag set.
  void Clear();
  void Assign(const TIETagsHandler* Source);

  // The maker note's bytes as read.
  const std::vector<uint8_t>& UnparsedData() const { return fUnparsedData; }
  void SetUnparsedData(std::vector<uint8_t> Value) { fUnparsedData = std::move(Value); }
  int32_t UnparsedDataLength() const { return int32_t(fUnparsedData.size()); }
  const TIEEXIFMakerNoteDeviceInfo& EXIFMakerInfo() const { return fEXIFMakerInfo; }
  // The tag set in its compact form: a 16-bit entry count, the 12-byte entries, the data
  // (offsets count from its start); empty when nothing was decoded.
  TMemoryStream* Data() { return &fData; }
  bool LittleEndian() const { return fIFD.LittleEndian; }

  // Reads a maker note of Size bytes at Stream's position. TIFFBase is the stream position of the
  // TIFF structure holding the EXIF (its offsets count from there); ExifSegmentPos is what
  // iemnEXIFSegment layouts count from, as an offset of that structure. False when it cannot be
  // decoded (size below 2, directory outside the block, more than 256 entries or entries that
  // do not fit); then ClearOnFail empties the handler, else the raw bytes and the layout stay.
  bool ReadFromStream(TStream* Stream, int32_t Size, bool LittleEndian, int64_t ExifSegmentPos,
                      bool ClearOnFail, const TIETagsHandlerAddTagFunc& AddTagFunc = nullptr,
                      int64_t TIFFBase = 0);
  // Clear, then keeps Size bytes of the stream as the raw bytes, decoding nothing.
  void ReadFromStreamUnparse(TStream* Stream, int32_t Size);
  // Writes the maker note at Stream's position (which is taken as its offset in the TIFF
  // structure being written) in the layout's byte order, every value kept, and answers its
  // length; a maker note of more than 65000 bytes is dropped (0, stream unchanged).
  int32_t WriteToStream(TStream* Stream, int64_t ExifSegmentPos);
  // Reloads the tag set's entries from Data.
  void Update();

  // Queries by tag id.
  bool TagExists(uint16_t Tag) const { return fIFD.FindTAG(Tag) >= 0; }
  int64_t TagLength(uint16_t Tag) const;
  uint16_t GetDataType(uint16_t Tag) const;
  int64_t GetInteger(uint16_t Tag) { return fIFD.ReadInteger(Tag, 0, 0); }
  int64_t GetIntegerIndexed(uint16_t Tag, int64_t index) { return fIFD.ReadInteger(Tag, index, 0); }
  double GetRational(uint16_t Tag, double defaultValue) { return fIFD.ReadRational(Tag, 0, defaultValue); }
  double GetRationalIndexed(uint16_t Tag, int64_t index, double defVal) {
    return fIFD.ReadRational(Tag, index, defVal);
  }
  int32_t GetIntegerArray(uint16_t Tag, std::vector<int64_t>& ar) { return fIFD.ReadArrayIntegers(ar, Tag); }
  std::vector<uint8_t> GetRawData(uint16_t Tag) { return fIFD.ReadRawDataAsArrayOfByte(Tag); }
  std::string GetString(uint16_t Tag) { return fIFD.ReadString(Tag, false); }
  std::string GetMiniString(uint16_t Tag) { return fIFD.ReadString(Tag, false); }
  // The entries of the tag set, in directory order.
  const TIETIFFIFDReader& IFD() const { return fIFD; }

  // Where the maker note lay in the TIFF structure it was read from (-1: unknown) and that
  // structure's byte order: raw bytes saved elsewhere have their absolute offsets moved by it.
  int64_t SourceOffset = -1;
  bool SourceLittleEndian = true;

private:
  // A directory the note points into by an inline offset, kept as the bytes from its start to the
  // note's end (Offset: where it lay, in the note's own offsets).
  struct TSubDirectory {
    uint16_t Tag = 0;
    uint32_t Offset = 0;
    std::vector<uint8_t> Bytes;
  };
  // Keeps the Nikon preview directory of the note read (Block) as the sub-directory.
  void KeepPreviewDirectory(const std::vector<uint8_t>& Block, int64_t HeaderBase, bool LittleEndian);
  // Appends the kept sub-directory to a note being written and points its entry at it.
  void PlaceSubDirectory(std::vector<uint8_t>& Out, size_t EntriesAt, int64_t HeaderBase, bool LittleEndian) const;
  // Appends the data of the note's plain position (a preview) and points the position at them;
  // Placed: data already written, from their place in fData to their position.
  void PlacePlainData(std::vector<uint8_t>& Out, size_t EntriesAt, int64_t Start,
                      const std::map<int64_t, int64_t>& Placed, bool LittleEndian);

  std::vector<uint8_t> fUnparsedData;
  TIEEXIFMakerNoteDeviceInfo fEXIFMakerInfo;
  TSubDirectory fSubDirectory;
  // Where in fData the data of the plain position lie (the entry keeps the value read); -1: none.
  int64_t fPlainData = -1;
  TMemoryStream fData;
  TIETIFFIFDReader fIFD;
};

// Adds Offset to every out-of-line data offset of the maker note at Position of Stream, in place
// (those of the directories an Olympus note points at too).
class TIETagsHandlerRelocator : public TObject {
public:
  // StreamBase_: where offset 0 of the relocated offsets lies in Stream.
  TIETagsHandlerRelocator(TStream* Stream_, int64_t Position_, int64_t Offset_, bool LittleEndian_,
                          int64_t StreamBase_ = 0);
  void Relocate();

  TStream* Stream;
  int64_t Position;
  int64_t Offset;
  bool LittleEndian;
  int64_t StreamBase;

private:
  // Olympus notes point at directories of their own whose entries count from the TIFF structure;
  // Tag is the one pointing at it in the note whose signature is Signature.
  void RelocateSubDirectory(int64_t At, const std::string& Signature, uint16_t Tag, bool LE);

  std::unique_ptr<TIETagsHandler> TagsHandler;
};

// The tags of one page of a TIFF stream (offsets from stream position 0), or of a sub-directory.
class TIETIFTagsReader : public TObject {
public:
  // Opens the file for reading; the file-open exception passes.
  static std::unique_ptr<TIETIFTagsReader> CreateFromFile(const std::string& FileName, int32_t ImageIndex);
  // Stream stays the caller's and must outlive the view. A stream without an "II"/"MM" header
  // or with a first offset of 0 gives a view with no tags and ImageCount 0.
  static std::unique_ptr<TIETIFTagsReader> CreateFromStream(TStream* Stream, int32_t ImageIndex);
  // Directory 0 at the offset that tagReader's tag IFDTag holds (EXIF 34665, GPS 34853, ...), in
  // tagReader's stream and byte order.
  static std::unique_ptr<TIETIFTagsReader> CreateFromIFD(TIETIFTagsReader* tagReader, uint16_t IFDTag);

  int32_t ImageCount() const { return fNumi; }
  bool TagExists(uint16_t Tag) const { return fIFD.FindTAG(Tag) >= 0; }
  int64_t TagLength(uint16_t Tag) const;
  int64_t GetInteger(uint16_t Tag) { return fIFD.ReadInteger(Tag, 0, 0); }
  int64_t GetIntegerIndexed(uint16_t Tag, int64_t index) { return fIFD.ReadInteger(Tag, index, 0); }
  double GetRational(uint16_t Tag, double defaultValue) { return fIFD.ReadRational(Tag, 0, defaultValue); }
  double GetRationalIndexed(uint16_t Tag, int64_t index, double defVal) {
    return fIFD.ReadRational(Tag, index, defVal);
  }
  int32_t GetIntegerArray(uint16_t Tag, std::vector<int64_t>& ar) { return fIFD.ReadArrayIntegers(ar, Tag); }
  std::vector<uint8_t> GetRawData(uint16_t Tag) { return fIFD.ReadRawDataAsArrayOfByte(Tag); }
  std::string GetString(uint16_t Tag) { return fIFD.ReadString(Tag, false); }
  std::string GetMiniString(uint16_t Tag) { return fIFD.ReadString(Tag, false); }
  TIETIFFIFDReader* IFD() { return &fIFD; }

private:
  TIETIFTagsReader() = default;
  std::unique_ptr<TStream> fFileStream;
  TStream* fStream = nullptr;
  TIETIFFIFDReader fIFD;
  int32_t fNumi = 0;
};
