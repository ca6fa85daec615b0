#pragma once
// TIEDirectShow: plays a video file (Qt Multimedia inside) and hands its frames over as they
// come. New frames and graph events are announced through OnNewFrame and OnEvent on the GUI
// thread; the owner copies the frame (GetSample) and takes the events (GetEventCode). Times are
// in 100-nanosecond units. Needs a running GUI application; Connect raises otherwise.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

enum TIEDirectShowState : int { gsStopped = 0, gsPaused = 1, gsRunning = 2 };
// The event code of a graph that played to its end.
constexpr int32_t IEEC_COMPLETE = 1;

class TIEDirectShow : public TObject {
public:
  TIEDirectShow();
  ~TIEDirectShow() override;

  std::string FileInput;
  bool EnableSampleGrabber = false; // frames are kept for GetSample and announced
  bool RenderAudio = true;
  // Set by the view while it handles a new frame (cleared during its handler).
  bool NewFrame = true;
  // Set once the end of the stream was taken from the events.
  bool EndOfStream = false;
  std::function<void()> OnNewFrame;
  std::function<void()> OnEvent;

  // Opens FileInput; raises EIEException when it cannot be played. Paused at the start afterwards.
  void Connect();
  void Disconnect();
  bool Connected() const;
  void Run();
  void Pause();
  void Stop();
  TIEDirectShowState State() const;
  int64_t Position() const;
  void SetPosition(int64_t Value);
  int64_t Duration() const;
  // The last frame as rows of Width x 3 bytes (blue, green, red), top first; false before one came.
  bool GetSample(int32_t& Width, int32_t& Height, std::vector<uint8_t>& BGR) const;
  // Takes the oldest event; false when there is none.
  bool GetEventCode(int32_t& Code);
  bool GetCurrentVideoFormat(int32_t& Width, int32_t& Height) const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};
