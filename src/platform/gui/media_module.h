#pragma once
// The table of pixmora-media.so, the module that holds FFmpeg's libraries (video files read frame
// by frame) and Qt Multimedia (playback), loaded on the first use (platform/rtl/backend_once.h).
// Times are in 100-nanosecond units; frames are rows of Width x 3 bytes (blue, green, red), top
// first. Nothing here runs an event loop of its own.
#include <cstdint>
#include <string>
#include <vector>

struct TIEMediaModule {
  static constexpr const char* kFileName = "pixmora-media.so";
  static constexpr uint32_t kVersion = 2;

  // ---- Files read frame by frame (TIEMediaFile), through FFmpeg: any thread, one call at a time
  // per file ----

  // Null with the reason in Why when the file is no video file FFmpeg decodes. MaxPixels (0: none)
  // bounds the frames the decoder may make.
  void* (*FileOpen)(const std::string& FileName, int64_t MaxPixels, std::string& Why);
  void (*FileClose)(void* File);
  int64_t (*FileDuration)(void* File);
  // The average time of a frame, from the stream's frame rate; 0 when the file does not tell it.
  int64_t (*FileTimePerFrame)(void* File);
  void (*FileFrameSize)(void* File, int32_t* Width, int32_t* Height);
  // Decodes the frame shown at Position and keeps it: its size and start time. False with the
  // reason in Why (before the start, at or past the end, nothing decodes there).
  bool (*FileDecodeAt)(void* File, int64_t Position, int32_t* Width, int32_t* Height, int64_t* FrameTime,
                       std::string& Why);
  // The frame FileDecodeAt kept, converted.
  bool (*FileCopyFrame)(void* File, std::vector<uint8_t>* BGR, std::string& Why);

  // ---- Players (TIEDirectShow), through Qt Multimedia: the GUI thread of a running GUI
  // application, with the back end chosen at start-up ----

  // Whether Qt Multimedia has a back end here; false with the reason in Why.
  bool (*PlaybackAvailable)(std::string& Why);
  // A player of FileName: the source is set and the call returns; the player tells what follows
  // through its events. Frames are kept only while WantsFrames answers true, then announced
  // through NewFrame; the end of the media through Ended, a failure to play through Failed. The
  // four are called on the GUI thread with Context. Null with the reason in Why.
  struct TPlayerEvents {
    void* Context;
    bool (*WantsFrames)(void* Context);
    void (*NewFrame)(void* Context);
    void (*Ended)(void* Context);
    void (*Failed)(void* Context);
  };
  void* (*PlayerOpen)(const std::string& FileName, bool RenderAudio, TPlayerEvents Events, std::string& Why);
  void (*PlayerClose)(void* Player);
  void (*PlayerPlay)(void* Player);
  void (*PlayerPause)(void* Player);
  // Stops, unless the player stopped itself at the end.
  void (*PlayerStop)(void* Player);
  // 0 stopped, 1 paused, 2 playing.
  int32_t (*PlayerState)(void* Player);
  // At the end of the media, its duration.
  int64_t (*PlayerPosition)(void* Player);
  void (*PlayerSetPosition)(void* Player, int64_t Position);
  // 0 while the player does not know it yet.
  int64_t (*PlayerDuration)(void* Player);
  bool (*PlayerLastFrame)(void* Player, int32_t* Width, int32_t* Height, std::vector<uint8_t>* BGR);
  bool (*PlayerVideoSize)(void* Player, int32_t* Width, int32_t* Height);
};

// The program's side (platform/gui/media_file.cpp): the module, loaded on the first call on any
// thread; null with the reason in Why when it cannot be loaded.
const TIEMediaModule* IEMediaModule(std::string& Why);
