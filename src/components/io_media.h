#pragma once
// The video an I/O component holds open between calls: an AVI file read or written frame by
// frame, a media file of another kind read through the platform's reader, and its video player.
#include <cstdint>
#include <memory>

class TIEDirectShow;
class TIEMediaFile;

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
  std::unique_ptr<TIEDirectShow> Player; // made on first use
};
