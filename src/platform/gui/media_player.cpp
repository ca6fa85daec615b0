// TIEDirectShow over the media module's player (platform/gui/media_module.h): frames arrive as
// the player shows them, the end of the media becomes the completion event.
#include "platform/gui/media_player.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "platform/gui/media_file.h"
#include "platform/gui/media_module.h"
#include "platform/rtl/errors.h"

void IEChooseMediaBackEnd() {
  // Qt 6.4's default, GStreamer, fails on plain files here; its FFmpeg back end reads them.
  setenv("QT_MEDIA_BACKEND", "ffmpeg", 0);
}

struct TIEDirectShow::TImpl {
  const TIEMediaModule* Module = nullptr;
  void* Player = nullptr;
  std::deque<int32_t> Events;
  // What our own reader found in the file at Connect.
  int32_t FileWidth = 0, FileHeight = 0;
  int64_t FileDuration = 0;
};

TIEDirectShow::TIEDirectShow() : fImpl(std::make_unique<TImpl>()) {}

TIEDirectShow::~TIEDirectShow() {
  Disconnect();
}

namespace {

TIEDirectShow* Self(void* Context) {
  return static_cast<TIEDirectShow*>(Context);
}

} // namespace

void TIEDirectShow::Connect() {
  Disconnect();
  std::string why;
  if (!IEMediaPlaybackAvailable(why)) throw EIEException(why);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(FileInput), ec))
    throw EIEException("Video file not found: " + FileInput);
  // Our reader sees the file first: what it cannot read, or whose frames are too large, never
  // reaches the player, and the size and length are known before the player tells them.
  {
    TIEMediaFile probe;
    if (!probe.Open(FileInput, why, MaxPixels)) throw EIEException("The video cannot be played: " + why);
    const int64_t w = probe.Width(), h = probe.Height();
    if (MaxPixels > 0 && w * h > MaxPixels)
      throw EIEException("The video cannot be played: frames of " + std::to_string(w) + " x " +
                         std::to_string(h) + " pixels exceed the limit of " + std::to_string(MaxPixels) +
                         " pixels");
    fImpl->FileWidth = int32_t(w);
    fImpl->FileHeight = int32_t(h);
    fImpl->FileDuration = probe.Duration();
  }
  TImpl& m = *fImpl;
  m.Module = IEMediaModule(why);
  if (!m.Module) throw EIEException(why);
  TIEMediaModule::TPlayerEvents events;
  events.Context = this;
  events.WantsFrames = [](void* C) { return Self(C)->EnableSampleGrabber; };
  events.NewFrame = [](void* C) {
    if (Self(C)->OnNewFrame) Self(C)->OnNewFrame();
  };
  events.Ended = [](void* C) {
    Self(C)->fImpl->Events.push_back(IEEC_COMPLETE);
    if (Self(C)->OnEvent) Self(C)->OnEvent();
  };
  events.Failed = [](void* C) {
    Self(C)->fImpl->Events.push_back(IEEC_ERRORABORT);
    if (Self(C)->OnEvent) Self(C)->OnEvent();
  };
  m.Player = m.Module->PlayerOpen(FileInput, RenderAudio, events, why);
  if (!m.Player) throw EIEException("The video cannot be played: " + why);
  EndOfStream = false;
}

void TIEDirectShow::Disconnect() {
  TImpl& m = *fImpl;
  if (m.Player) m.Module->PlayerClose(m.Player);
  m.Player = nullptr;
  m.Events.clear();
  m.FileWidth = m.FileHeight = 0;
  m.FileDuration = 0;
}

bool TIEDirectShow::Connected() const {
  return fImpl->Player != nullptr;
}

void TIEDirectShow::Run() {
  if (!fImpl->Player) return;
  EndOfStream = false;
  // The end of an earlier run, not taken yet, is no news about this one.
  std::erase(fImpl->Events, IEEC_COMPLETE);
  fImpl->Module->PlayerPlay(fImpl->Player);
}

void TIEDirectShow::Pause() {
  if (fImpl->Player) fImpl->Module->PlayerPause(fImpl->Player);
}

void TIEDirectShow::Stop() {
  if (fImpl->Player) fImpl->Module->PlayerStop(fImpl->Player);
}

TIEDirectShowState TIEDirectShow::State() const {
  if (!fImpl->Player) return gsStopped;
  switch (fImpl->Module->PlayerState(fImpl->Player)) {
  case 2:
    return gsRunning;
  case 1:
    return gsPaused;
  default:
    return gsStopped;
  }
}

int64_t TIEDirectShow::Position() const {
  return fImpl->Player ? fImpl->Module->PlayerPosition(fImpl->Player) : 0;
}

void TIEDirectShow::SetPosition(int64_t Value) {
  if (fImpl->Player) fImpl->Module->PlayerSetPosition(fImpl->Player, Value);
}

int64_t TIEDirectShow::Duration() const {
  if (!fImpl->Player) return 0;
  const int64_t d = fImpl->Module->PlayerDuration(fImpl->Player);
  return d > 0 ? d : fImpl->FileDuration;
}

bool TIEDirectShow::GetSample(int32_t& Width, int32_t& Height, std::vector<uint8_t>& BGR) const {
  return fImpl->Player && fImpl->Module->PlayerLastFrame(fImpl->Player, &Width, &Height, &BGR);
}

bool TIEDirectShow::GetEventCode(int32_t& Code) {
  if (fImpl->Events.empty()) return false;
  Code = fImpl->Events.front();
  fImpl->Events.pop_front();
  return true;
}

bool TIEDirectShow::GetCurrentVideoFormat(int32_t& Width, int32_t& Height) const {
  if (!fImpl->Player) return false;
  if (fImpl->Module->PlayerVideoSize(fImpl->Player, &Width, &Height)) return true;
  if (fImpl->FileWidth <= 0 || fImpl->FileHeight <= 0) return false;
  Width = fImpl->FileWidth;
  Height = fImpl->FileHeight;
  return true;
}
