#pragma once
// The system codec bridge: one reader and one writer over several format back ends, with the
// routines the rest of the library calls for the bridge's formats (29 HD Photo, 32 DDS, 33 HEIF
// and AVIF, 34 WebP, 99 other images) and for loads and saves that ask for the bridge.
//
// Back ends: DDS is our own reader and writer; HD Photo reads and writes through libjxr,
// HEIF/AVIF read through libheif, WebP through libwebp with its demuxer (the EXIF chunk). The
// TIFF, GIF, JPEG, BMP, ICO, CUR and PNG content goes to our own codecs. Other images have no
// back end in this build, so that row stays out of the registry.
//
// Errors: a failing step raises EIEException "WIC Failure: <step>"; the reader catches it, sets
// the abort flag and answers false; the writer lets it reach the caller after restoring the
// bitmap it was given.
#include <cstdint>
#include <memory>
#include <string>

#include "core/progress.h"
#include "platform/rtl/object.h"

class TIEBitmap;
class TIOParams;
class TStream;
class TIEWICDecoder;
class TIEWICEncoder;
class TIEWICMetadataQueryReader;
struct TIEWICImage;
struct TIEWICPropVariant;

// Codec information of a decoder or an encoder of the bridge: its friendly name, class identifier
// ("{...}", the system component's identifier of the decoder of that format; empty for an encoder
// and for the other images), file extensions (upper case, ";"-separated), version, author, and the
// file-type id it stands for.
struct TIEWICCodecDescription {
  std::string FriendlyName, GUID, Extensions, Version, Author;
  int32_t FileType = 0;
};

// Whether the bridge can read the file type (29, 32, 33, 34, 99): its back end is in this build.
bool IEWICBridgeReads(int32_t FileType);
// Whether libheif has a decoder for HEVC or AV1 images: it loads them as plug-ins, so a build with
// libheif may still read neither.
bool IEHEIFDecoderAvailable();
// The bridge exists in every build (DDS is our own code): true. The imaging-engine choice asks the
// same (IEWICAvailable); the bridge's JPEG and PNG back ends are those codecs themselves.
bool IsWICAvailable();

// Decodes frame IOParams->ImageIndex of the stream into Bitmap and fills IOParams (not null).
// FileType: a bridge container id picks that decoder (20: camera RAW through libraw); 0 and ids
// without one let the content choose. Progress reports row percentages, then 100. True when the
// frame was decoded; on failure *Progress.Aborting is set. IOParams->ImageCount holds the frame
// count in both cases.
bool ReadWICStream(TStream* Stream, int32_t FileType, TIEBitmap* Bitmap, TIOParams* IOParams,
                   TProgressRec& Progress, bool Preview);
// Encodes Bitmap as one frame of FileType's container at the stream position, then adds the EXIF
// of IOParams for TIFF and JPEG. No encoder for FileType sets *Progress.Aborting; encoder failures
// raise "WIC Failure: ...". Bitmap is left as it was given.
void WriteWICStream(TStream* Stream, int32_t FileType, TIEBitmap* Bitmap, TIOParams* IOParams,
                    TProgressRec& Progress);
// Frames of the content (0 when no decoder takes it). The file variant opens the file for
// reading; a file that cannot be opened raises.
int32_t GetWICImageCount(TStream* Stream, int32_t FileType);
int32_t GetWICFileImageCount(const std::string& FileName, int32_t FileType);
// True when a decoder takes the content and it is FileType's; for 99 when any decoder takes it.
// Position restored.
bool TryWICStream(TStream* Stream, int32_t FileType);

class TIEWICReader : public TObject {
public:
  TIEWICReader();
  ~TIEWICReader() override;
  bool IsAvailable() const { return IsWICAvailable(); }
  bool Open(TStream* Stream, int32_t FileType);
  bool Open(const std::string& FileName, int32_t FileType);
  // Opens a decoder for the content and tells whether it is FileType's (99: any); the stream
  // position is restored.
  bool TryOpen(TStream* Stream, int32_t FileType);
  void Close();
  int32_t FrameCount();
  // Decodes one frame; any failure sets *Aborting (when given) and answers false.
  bool GetFrame(int32_t frameIndex, TIEBitmap* destBitmap, TIOParams* IOParams, bool* Aborting,
                const TIEProgressEvent& OnProgressFunc);
  uint32_t FrameWidth() const { return fFrameWidth; }
  uint32_t FrameHeight() const { return fFrameHeight; }
  // One metadata query of the frame GetFrame read last ("/ifd/{ushort=274}", "/ifd/exif/...",
  // "/app1/ifd/..." for JPEG): Result is cleared and filled when a decoder is open and the frame
  // has metadata; otherwise Result is not touched. False when nothing answered.
  bool QueryMetadata(const std::string& Query, TIEWICPropVariant& Result);
  // Codec information (all outputs cleared first; false when there is none):
  // of the open decoder;
  bool DecoderInfo(TIEWICCodecDescription& Info) const;
  // of the decoder the stream's content chooses (it replaces the open decoder);
  bool DecoderInfo(TStream* Stream, TIEWICCodecDescription& Info);
  // of the decoder the file's content chooses (the file is opened for reading, then closed);
  bool DecoderInfo(const std::string& FileName, TIEWICCodecDescription& Info);
  // of the decoder of a file-type id, without content (the open decoder stays).
  bool DecoderInfo(int32_t FileFormat, TIEWICCodecDescription& Info) const;
  double DPIX() const { return fDPIX; }
  double DPIY() const { return fDPIY; }
  void SetDPIX(double v) { fDPIX = v; }
  void SetDPIY(double v) { fDPIY = v; }
  // Why the last Open or GetFrame failed; empty after a success.
  const std::string& LastError() const { return fError; }

private:
  bool DecodeSource(int32_t frameIndex, TIEBitmap* destBitmap, TIOParams* IOParams, bool Native,
                    const TIEProgressEvent& OnProgress);
  void FillParams(TIEBitmap* destBitmap, TIOParams* IOParams, int32_t frameIndex);

  std::unique_ptr<TIEWICDecoder> fDecoder;
  // The metadata of the frame GetFrame read last; null when it has none.
  std::unique_ptr<TIEWICMetadataQueryReader> fQueryReader;
  std::unique_ptr<TStream> fFileStream;
  TStream* fStream = nullptr;
  int64_t fStreamBase = 0;
  double fDPIX = 0, fDPIY = 0;
  uint32_t fFrameWidth = 0, fFrameHeight = 0;
  std::string fError;
};

enum TIEWICTIFFCompressionMethod : int {
  ieWICTiffCompressionDontCare = 0,
  ieWICTiffCompressionNone = 1,
  ieWICTiffCompressionCCITT3 = 2,
  ieWICTiffCompressionCCITT4 = 3,
  ieWICTiffCompressionLZW = 4,
  ieWICTiffCompressionRLE = 5,
  ieWICTiffCompressionZIP = 6
};

class TIEWICWriter : public TObject {
public:
  TIEWICWriter();
  ~TIEWICWriter() override;
  bool IsAvailable() const { return IsWICAvailable(); }
  // Opens the encoder of fileType's container at the stream position; false when there is none.
  bool Open(TStream* Stream, int32_t fileType);
  bool Open(const std::string& FileName, int32_t fileType);
  void Close();
  // Writes one frame; raises "WIC Failure: ..." when the encoder refuses it. srcBitmap is left as
  // it was given.
  void PutFrame(TIEBitmap* srcBitmap, TIOParams* IOParams, const TIEProgressEvent& OnProgressFunc);
  // Codec information of the encoder of a file-type id (all outputs cleared first); false when
  // the bridge writes no such container. The open stream is not touched.
  bool EncoderInfo(int32_t FileFormat, TIEWICCodecDescription& Info) const;

  double DPIX() const { return fDPIX; }
  void SetDPIX(double v) { fDPIX = v; }
  double DPIY() const { return fDPIY; }
  void SetDPIY(double v) { fDPIY = v; }
  double ImageQuality() const { return fImageQuality; }
  void SetImageQuality(double v) { fImageQuality = v; }
  double CompressionQuality() const { return fCompressionQuality; }
  void SetCompressionQuality(double v) { fCompressionQuality = v; }
  bool Lossless() const { return fLossless; }
  void SetLossless(bool v) { fLossless = v; }
  bool UseCodecOptions() const { return fUseCodecOptions; }
  void SetUseCodecOptions(bool v) { fUseCodecOptions = v; }
  int32_t Quality() const { return fQuality; }
  void SetQuality(int32_t v) { fQuality = v; }
  int32_t Overlap() const { return fOverlap; }
  void SetOverlap(int32_t v) { fOverlap = v; }
  int32_t Subsampling() const { return fSubsampling; }
  void SetSubsampling(int32_t v) { fSubsampling = v; }
  int32_t HorizontalTileSlices() const { return fHorizontalTileSlices; }
  void SetHorizontalTileSlices(int32_t v) { fHorizontalTileSlices = v; }
  int32_t VerticalTileSlices() const { return fVerticalTileSlices; }
  void SetVerticalTileSlices(int32_t v) { fVerticalTileSlices = v; }
  bool FrequencyOrder() const { return fFrequencyOrder; }
  void SetFrequencyOrder(bool v) { fFrequencyOrder = v; }
  TIEWICTIFFCompressionMethod TIFFCompressionMethod() const { return fTIFFCompressionMethod; }
  void SetTIFFCompressionMethod(TIEWICTIFFCompressionMethod v) { fTIFFCompressionMethod = v; }

private:
  void WriteFrame(TIEBitmap* srcBitmap, TIOParams* IOParams, const TIEProgressEvent& OnProgressFunc);

  TStream* fStream = nullptr;
  int64_t fStreamBase = 0;
  std::unique_ptr<TStream> fFileStream;
  int32_t fFileType = 0;
  double fDPIX = 0, fDPIY = 0;
  double fImageQuality = -1.0;
  double fCompressionQuality = -1.0;
  bool fLossless = false;
  bool fUseCodecOptions = false;
  int32_t fQuality = 1;
  int32_t fOverlap = 1;
  int32_t fSubsampling = 3;
  int32_t fHorizontalTileSlices = 0;
  int32_t fVerticalTileSlices = 0;
  bool fFrequencyOrder = true;
  TIEWICTIFFCompressionMethod fTIFFCompressionMethod = ieWICTiffCompressionNone;
  bool fOpen = false;
};
