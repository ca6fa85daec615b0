#pragma once
// The table of pixmora-media.so, the module that holds Qt Multimedia and its back ends
// (platform/rtl/backend_once.h). Its calls wait for the player on the GUI thread's event loop:
// the caller makes them on the GUI thread of a running GUI application. Times are in
// 100-nanosecond units; frames are rows of Width x 3 bytes (blue, green, red), top first.
#include <cstdint>
#include <string>
#include <vector>

struct TIEMediaModule {
  static constexpr const char* kFileName = "pixmora-media.so";
  static constexpr uint32_t kVersion = 1;

  // Whether Qt Multimedia has a back end here; false with the reason in Why.
  bool (*PlaybackAvailable)(std::string& Why);

  // A file read frame by frame (TIEMediaFile). Null with the reason in Why when it cannot be
  // played or holds no video.
  void* (*FileOpen)(const std::string& FileName, std::string& Why);
  void (*FileClose)(void* File);
  int64_t (*FileDuration)(void* File);
  // The average time of a frame, from the stream's frame rate; 0 when the file does not tell it.
  int64_t (*FileTimePerFrame)(void* File);
  void (*FileFrameSize)(void* File, int32_t* Width, int32_t* Height);
  // The frame shown at Position and its start time; false when no frame came.
  bool (*FileFrameAt)(void* File, int64_t Position, int32_t* Width, int32_t* Height,
                      std::vector<uint8_t>* BGR, int64_t* FrameTime);

  // A player (TIEDirectShow), paused at the start once open. Frames are kept only while
  // WantsFrames answers true, then announced through NewFrame; the end of the media through
  // Ended. The three are called on the GUI thread with Context. Null with the reason in Why.
  struct TPlayerEvents {
    void* Context;
    bool (*WantsFrames)(void* Context);
    void (*NewFrame)(void* Context);
    void (*Ended)(void* Context);
  };
  void* (*PlayerOpen)(const std::string& FileName, bool RenderAudio, TPlayerEvents Events, std::string& Why);
  void (*PlayerClose)(void* Player);
  void (*PlayerPlay)(void* Player);
  void (*PlayerPause)(void* Player);
  // Stops, unless the player stopped itself at the end.
  void (*PlayerStop)(void* Player);
  // 0 stopped, 1 paused, 2 playing.
  int32_t (*PlayerState)(void* Player);
  int64_t (*PlayerPosition)(void* Player);
  void (*PlayerSetPosition)(void* Player, int64_t Position);
  int64_t (*PlayerDuration)(void* Player);
  bool (*PlayerLastFrame)(void* Player, int32_t* Width, int32_t* Height, std::vector<uint8_t>* BGR);
  bool (*PlayerVideoSize)(void* Player, int32_t* Width, int32_t* Height);
};

// The program's side (platform/gui/media_file.cpp): the module, loaded on the first call; null with
// the reason in Why off the GUI thread, without a GUI application, or when it cannot be loaded.
const TIEMediaModule* IEMediaModule(std::string& Why);
