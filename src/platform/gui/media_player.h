#pragma once
// TIEDirectShow: plays a video file (Qt Multimedia inside) and hands its frames over as they
// come. New frames and graph events are announced through OnNewFrame and OnEvent on the GUI
// thread; the owner copies the frame (GetSample) and takes the events (GetEventCode). Times are
// in 100-nanosecond units. Needs a running GUI application and the back end chosen at start-up
// (IEChooseMediaBackEnd); Connect raises otherwise. No call waits for the player.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

enum TIEDirectShowState : int { gsStopped = 0, gsPaused = 1, gsRunning = 2 };
// The event code of a graph that played to its end.
constexpr int32_t IEEC_COMPLETE = 1;
// The event code of a graph that stopped on an error (the file turned out unplayable).
constexpr int32_t IEEC_ERRORABORT = 3;

// Names Qt Multimedia's FFmpeg back end for the players, unless the user named one. Qt reads the
// choice from the environment when a player is first made: this runs at start-up, before the
// application object and before any thread, never later.
void IEChooseMediaBackEnd();

class TIEDirectShow : public TObject {
public:
  TIEDirectShow();
  ~TIEDirectShow() override;

  std::string FileInput;
  bool EnableSampleGrabber = false; // frames are kept for GetSample and announced
  bool RenderAudio = true;
  // The largest frame Connect accepts, in pixels (0: no limit).
  int64_t MaxPixels = 0;
  // Set by the view while it handles a new frame (cleared during its handler).
  bool NewFrame = true;
  // Set once the end of the stream was taken from the events.
  bool EndOfStream = false;
  std::function<void()> OnNewFrame;
  std::function<void()> OnEvent;

  // Opens FileInput; raises EIEException when it cannot be played. Paused at the start afterwards.
  // The file is read by our own reader first (its size and length are known at once); what the
  // player finds out later comes as an event (IEEC_ERRORABORT).
  void Connect();
  void Disconnect();
  bool Connected() const;
  // Plays; a completion event of an earlier run not taken yet is dropped.
  void Run();
  void Pause();
  void Stop();
  TIEDirectShowState State() const;
  // At the end of the stream, the duration.
  int64_t Position() const;
  void SetPosition(int64_t Value);
  int64_t Duration() const;
  // The last frame as rows of Width x 3 bytes (blue, green, red), top first; false before one came.
  bool GetSample(int32_t& Width, int32_t& Height, std::vector<uint8_t>& BGR) const;
  // Takes the oldest event; false when there is none.
  bool GetEventCode(int32_t& Code);
  // The size of the frames shown, or before the first one the size the file declares.
  bool GetCurrentVideoFormat(int32_t& Width, int32_t& Height) const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};
