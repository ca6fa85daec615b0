// TIEDirectShow over the media module's player (platform/gui/media_module.h): frames arrive as
// the player shows them, the end of the media becomes the completion event.
#include "platform/gui/media_player.h"

#include <deque>
#include <filesystem>

#include "platform/gui/media_file.h"
#include "platform/gui/media_module.h"
#include "platform/rtl/errors.h"

struct TIEDirectShow::TImpl {
  const TIEMediaModule* Module = nullptr;
  void* Player = nullptr;
  std::deque<int32_t> Events;
};

TIEDirectShow::TIEDirectShow() : fImpl(std::make_unique<TImpl>()) {}

TIEDirectShow::~TIEDirectShow() {
  Disconnect();
}

void TIEDirectShow::Connect() {
  Disconnect();
  std::string why;
  if (!IEMediaPlaybackAvailable(why)) throw EIEException(why);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(FileInput), ec))
    throw EIEException("Video file not found: " + FileInput);
  TImpl& m = *fImpl;
  m.Module = IEMediaModule(why);
  TIEMediaModule::TPlayerEvents events;
  events.Context = this;
  events.WantsFrames = [](void* Self) { return static_cast<TIEDirectShow*>(Self)->EnableSampleGrabber; };
  events.NewFrame = [](void* Self) {
    auto* d = static_cast<TIEDirectShow*>(Self);
    if (d->OnNewFrame) d->OnNewFrame();
  };
  events.Ended = [](void* Self) {
    auto* d = static_cast<TIEDirectShow*>(Self);
    d->fImpl->Events.push_back(IEEC_COMPLETE);
    if (d->OnEvent) d->OnEvent();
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
}

bool TIEDirectShow::Connected() const {
  return fImpl->Player != nullptr;
}

void TIEDirectShow::Run() {
  if (!fImpl->Player) return;
  EndOfStream = false;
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
  return fImpl->Player ? fImpl->Module->PlayerDuration(fImpl->Player) : 0;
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
  return fImpl->Player && fImpl->Module->PlayerVideoSize(fImpl->Player, &Width, &Height);
}
