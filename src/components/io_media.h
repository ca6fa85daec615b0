#pragma once
// The video an I/O component holds open between calls: an AVI file read or written frame by
// frame, a media file of another kind read through the platform's reader, and its video player.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/extra/avi.h"

class TIEBitmap;
class TIEDirectShow;
class TIEMediaFile;
class TStream;

// Rows of Width x 3 bytes (blue, green, red), top first, as a media reader hands out a frame, into
// Bitmap as ie24RGB.
void IEStoreBGRRows(int32_t Width, int32_t Height, const std::vector<uint8_t>& BGR, TIEBitmap* Bitmap);

// The frames of an AVI file. Our reader gives the frame list, the rate and the frames it decodes
// (uncompressed, RLE8, Motion JPEG); frames of any other compression come from the platform's media
// reader, opened on the same file. The frame count and the frame times are our reader's either way.
class TIEAviFrames {
public:
  TIEAviFrames();
  ~TIEAviFrames();
  TIEAviFrames(const TIEAviFrames&) = delete;
  TIEAviFrames& operator=(const TIEAviFrames&) = delete;
  // Reads the headers from Stream (not owned; it must outlive this object). False, with Why, for a
  // file that is no AVI video, or whose compression neither reader decodes.
  bool Open(TStream* Stream, const std::string& FileName, std::string& Why);
  const TIEAviReader& Reader() const { return fReader; }
  int32_t FrameCount() const { return fReader.FrameCount(); }
  // Whether the frames come from the media reader.
  bool ThroughMediaReader() const { return fMedia != nullptr; }
  // After a failed Open: the file is an AVI video, but neither reader decodes its frames.
  bool Undecodable() const { return fUndecodable; }
  // Frame Index into Bitmap (ie24RGB, or ie1g for 1-bit frames of our reader). False, with the
  // reason in Progress, when it cannot be decoded.
  bool ReadFrame(int32_t Index, TIEBitmap* Bitmap, TProgressRec& Progress);

private:
  TIEAviReader fReader;
  std::unique_ptr<TIEMediaFile> fMedia;
  bool fUndecodable = false;
};

struct TIEIOMedia {
  // What is open of an AVI file: a file read or a file written (vevozad_io_avi.cpp).
  struct TAvi;

  TIEIOMedia();
  ~TIEIOMedia();
  TIEIOMedia(const TIEIOMedia&) = delete;
  TIEIOMedia& operator=(const TIEIOMedia&) = delete;

  std::unique_ptr<TAvi> Avi;             // null when no AVI file is open
  std::unique_ptr<TIEMediaFile> File;    // the open media file, null when none is
  double FileRate = 0;                   // milliseconds a frame of File
  int64_t FileMul = 1;                   // 100-nanosecond units a frame of File
  int32_t FileFrames = 0;                // the frames of File
  std::unique_ptr<TIEDirectShow> Player; // made on first use
};
