#pragma once
// Inside the camera RAW reader: one libraw processor over a memory copy of the file, the mapping
// of the decoder's command-line style arguments onto libraw's parameters, the copy of developed
// and embedded pictures into bitmaps, and the metadata taken from libraw's records.
#include <libraw/libraw.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;
struct TIERAWModule;

// Develop's code for sensor data the file cannot hold (beside libraw's own codes).
constexpr int32_t kIERAWSensorDataCutOff = -200001;

// What an argument list asks for besides libraw's parameters.
struct TIERAWRequest {
  bool IdentifyOnly = false; // "-i": sizes and names, no pixels
  bool Thumbnail = false;    // "-e": the embedded preview instead of the developed image
};

// Applies an argument list ("par.000", the arguments, "par.111") to Params. Each argument is one
// of dcraw's options with its values; an empty argument is skipped. Options that name files
// (-P, -K, -p, an -o profile) are refused: the list comes from parameter text. Raises
// EIERAWException for an unknown option, a missing or malformed value, or missing markers.
void IERAWApplyArguments(const std::vector<std::string>& Args, libraw_output_params_t& Params, TIERAWRequest& Request);

// Progress of a libraw run handed to the caller's event; the run stops once *Aborting is set.
struct TIERAWProgress {
  TProgressRec* Rec = nullptr;
  int32_t Calls = 0; // processor form: calls so far (each is one fifteenth of the way)
  bool ByStage = false; // decoder form: the percentage follows libraw's stage
};

// The bytes of a RAW stream from its position to its end. A memory stream's bytes are used in
// place (the stream must then outlive every user of them and keep its size); any other stream
// is read once into a block owned here.
class TIERAWBytes {
public:
  TIERAWBytes() = default;
  // Size bytes at Data, kept by the caller.
  static TIERAWBytes Borrow(const uint8_t* Data, size_t Size);
  // The stream's rest, at most Limit bytes (else nothing); the stream ends up at its end.
  static TIERAWBytes From(TStream* Stream, int64_t Limit);
  const uint8_t* Data() const { return fData; }
  size_t Size() const { return fSize; }
  bool Empty() const { return fSize == 0; }
  bool Owned() const { return fOwn != nullptr; }

private:
  std::unique_ptr<uint8_t[]> fOwn;
  const uint8_t* fData = nullptr;
  size_t fSize = 0;
};

// libraw's table, from the module pixmora-raw.so loaded with the first camera RAW file opened
// (codecs/extra/raw_module.h). Raises EIENotAvailable, saying why, when the module is missing or
// of another build.
const TIERAWModule& IERAWModule();

// One libraw processor over the file's bytes (the first one made loads the module).
class TIERAWProcessor {
public:
  TIERAWProcessor();
  ~TIERAWProcessor();
  TIERAWProcessor(const TIERAWProcessor&) = delete;
  TIERAWProcessor& operator=(const TIERAWProcessor&) = delete;

  libraw_output_params_t& Params();
  const libraw_data_t& Data() const;
  // Reports through Progress (kept by address) while libraw works.
  void SetProgress(TIERAWProgress* Progress);
  // Opens the bytes (kept by the processor while it lives); 0 or libraw's error code.
  int32_t Open(TIERAWBytes Bytes);
  int32_t Width() const;  // developed size (half when asked), before any turn
  int32_t Height() const;
  int32_t OriginalWidth() const; // the sensor's size
  int32_t OriginalHeight() const;
  int32_t Flip() const; // the file's orientation as libraw gives it (0, 3, 5, 6)
  int32_t ImageCount() const;
  int32_t ThumbWidth() const;
  int32_t ThumbHeight() const;
  // Make, model and software joined with single spaces.
  std::string Camera() const;
  // The embedded preview into Bitmap (a JPEG through our reader, scaled down by JpegParams when
  // given); false when there is none or it cannot be read.
  bool LoadThumbnail(TIEBitmap* Bitmap, TIOParams* JpegParams);
  // Whether the sensor data the file declares lies within its bytes: its start, the size the file
  // gives for it, at least one byte a sample for uncompressed data and one bit for Huffman-coded.
  bool SensorDataFits() const;
  // Unpacks, develops and copies the developed image (8-bit RGB to ie24RGB, one colour to ie8g,
  // 16 bits to ie48RGB). 0, libraw's error code, or kIERAWSensorDataCutOff when the sensor data
  // does not fit (checked before unpacking) or the decoder ran on past the end of the bytes; on a
  // failure Bitmap holds no stale memory.
  int32_t Develop(TIEBitmap* Bitmap);

private:
  // The module's processor reads fBytes while a file is open (fOpen); it goes before them.
  TIERAWBytes fBytes;
  const TIERAWModule& fModule;
  void* fRaw;
  libraw_data_t* fData;
  bool fOpen = false;
};

// libraw's text for an error code, with the format's name in front.
std::string IERAWErrorText(int32_t Code);

// The Exif fields libraw's records hold: names when the Exif block gave none, lens, shooting and
// capture data, the artist, and the GPS position when the Exif block gave no latitude.
void IECopyRAWRecords(const libraw_data_t& Data, TIOParams* Params);

// The metadata of a RAW stream before any pixels: its Exif block (or a Canon CIFF heap) and the
// IPTC and Exif data of a TIFF-structured file. The stream is rewound.
void IEGatherRAWMetadata(TStream* Stream, TIOParams* Params);

// Turns a picture taken from the preview upright by libraw's flip: 3 half a turn; 5 and 6 a
// quarter turn (counter-clockwise and clockwise) when the picture is wider than high.
void IERAWApplyFlip(TIEBitmap* Bitmap, int32_t Flip);

// How IEReadRAWProcessed reads; the defaults develop the image (or take the embedded preview).
struct TIERAWReadOptions {
  // Metadata, sizes, names and records only.
  bool Preview = false;
  // The embedded preview or nothing: never develop the image.
  bool ThumbnailOnly = false;
  // The record the read reports through (and fails on); null: a silent one of the reader's own.
  TProgressRec* Progress = nullptr;
};
// The processor route (the codec bridge's RAW back end): metadata, the processor's settings from
// the RAW parameters, sizes, names and records; with Preview nothing more. Then the embedded
// preview when it is wanted and large enough (turned by libraw's flip), else the developed image
// (ThumbnailOnly: none, false). Failures set *Progress.Aborting with libraw's reason.
bool IEReadRAWProcessed(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams,
                        const TIERAWReadOptions& Options = {});
// Whether libraw opens the stream's bytes from its position to an image with a size.
bool IETryRAWProcessor(TStream* Stream);
