#pragma once
// Video files read frame by frame through FFmpeg's libraries, which live in the module
// pixmora-media.so (platform/gui/media_module.h). No event loop and no GUI application: any thread
// may read a file, one call at a time per object.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TIEMediaFile {
public:
  TIEMediaFile();
  ~TIEMediaFile();
  TIEMediaFile(const TIEMediaFile&) = delete;
  TIEMediaFile& operator=(const TIEMediaFile&) = delete;

  // Opens FileName; false with the reason in Why when it cannot be played or holds no video.
  // MaxPixels (0: none) bounds the frames the decoder may make.
  bool Open(const std::string& FileName, std::string& Why, int64_t MaxPixels = 0);
  // Times are in 100-nanosecond units. Duration 0 for an empty or unreadable file.
  int64_t Duration() const;
  // The average time of a frame, from the stream's frame rate; 0 when the file does not tell it.
  int64_t AverageTimePerFrame() const;
  // The frame size the file declares.
  int32_t Width() const;
  int32_t Height() const;
  // The frame shown at Position as rows of Width x 3 bytes (blue, green, red), top first. False,
  // with the reason in Why, when no frame came (past the end, a decoding failure). CheckSize, when
  // given, sees the frame's size before its pixels are made and may raise to refuse it.
  bool FrameAt(int64_t Position, int32_t& Width, int32_t& Height, std::vector<uint8_t>& BGR, std::string& Why,
               const std::function<void(int32_t, int32_t)>& CheckSize = {});
  // The start time of the last frame FrameAt gave.
  int64_t LastFrameTime() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};

// Whether video files can be read here (the module loads); false with the reason in Why.
bool IEMediaFilesAvailable(std::string& Why);
// Whether Qt Multimedia can play video here: on the GUI thread of a running GUI application, with
// the back end chosen at start-up (IEChooseMediaBackEnd, platform/gui/media_player.h).
bool IEMediaPlaybackAvailable(std::string& Why);
