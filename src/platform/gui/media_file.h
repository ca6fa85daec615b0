#pragma once
// Video files read frame by frame through Qt Multimedia (its FFmpeg back end). The calls wait for
// the player on the GUI thread's event loop, so they are made on the GUI thread of a running Qt
// application (IEEnsureGuiApplication); elsewhere Open fails saying so.
#include <cstdint>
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
  bool Open(const std::string& FileName, std::string& Why);
  // Times are in 100-nanosecond units. Duration 0 for an empty or unreadable file.
  int64_t Duration() const;
  // The average time of a frame, from the stream's frame rate; 0 when the file does not tell it.
  int64_t AverageTimePerFrame() const;
  int32_t Width() const;
  int32_t Height() const;
  // The frame shown at Position as rows of Width x 3 bytes (blue, green, red), top first.
  // False when no frame came (past the end, a decoding failure).
  bool FrameAt(int64_t Position, int32_t& Width, int32_t& Height, std::vector<uint8_t>& BGR);
  // The start time of the last frame FrameAt gave.
  int64_t LastFrameTime() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};

// Whether Qt Multimedia can play video here (a widget or GUI application and a back end).
bool IEMediaPlaybackAvailable(std::string& Why);
