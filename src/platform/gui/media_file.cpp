// Video frames through Qt Multimedia, which lives in the module pixmora-media.so
// (platform/gui/media_module.h), loaded with the first video opened.
#include "platform/gui/media_file.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <filesystem>

#include "platform/gui/media_module.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"

namespace {

TIEModuleBackEnd<TIEMediaModule> gMedia("Media", "Media playback is not available on this system");

bool OnGuiThread(std::string& Why) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!qobject_cast<QGuiApplication*>(app)) {
    Why = "Media files need a running GUI application";
    return false;
  }
  if (QThread::currentThread() != app->thread()) {
    Why = "Media files are read on the GUI thread";
    return false;
  }
  return true;
}

// The module, loaded on the first call; false with the reason in Why when it cannot be.
const TIEMediaModule* LoadedMedia(std::string& Why) {
  try {
    gMedia.Ensure();
  } catch (const EIEException& e) {
    Why = e.what();
    return nullptr;
  }
  return &gMedia.Table();
}

} // namespace

const TIEMediaModule* IEMediaModule(std::string& Why) {
  if (!OnGuiThread(Why)) return nullptr;
  return LoadedMedia(Why);
}

struct TIEMediaFile::TImpl {
  const TIEMediaModule* Module = nullptr;
  void* File = nullptr;
  int64_t LastFrameTime = -1;
  void Close() {
    if (File) Module->FileClose(File);
    File = nullptr;
  }
};

TIEMediaFile::TIEMediaFile() : fImpl(std::make_unique<TImpl>()) {}
TIEMediaFile::~TIEMediaFile() {
  fImpl->Close();
}

bool TIEMediaFile::Open(const std::string& FileName, std::string& Why) {
  fImpl->Close();
  const TIEMediaModule* m = IEMediaModule(Why);
  if (!m) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(FileName), ec)) {
    Why = "Media file not found: " + FileName;
    return false;
  }
  fImpl->Module = m;
  fImpl->File = m->FileOpen(FileName, Why);
  return fImpl->File != nullptr;
}

int64_t TIEMediaFile::Duration() const {
  return fImpl->File ? fImpl->Module->FileDuration(fImpl->File) : 0;
}

int64_t TIEMediaFile::AverageTimePerFrame() const {
  return fImpl->File ? fImpl->Module->FileTimePerFrame(fImpl->File) : 0;
}

int32_t TIEMediaFile::Width() const {
  int32_t w = 0, h = 0;
  if (fImpl->File) fImpl->Module->FileFrameSize(fImpl->File, &w, &h);
  return w;
}

int32_t TIEMediaFile::Height() const {
  int32_t w = 0, h = 0;
  if (fImpl->File) fImpl->Module->FileFrameSize(fImpl->File, &w, &h);
  return h;
}

int64_t TIEMediaFile::LastFrameTime() const {
  return fImpl->LastFrameTime;
}

bool TIEMediaFile::FrameAt(int64_t Position, int32_t& Width, int32_t& Height, std::vector<uint8_t>& BGR) {
  return fImpl->File &&
         fImpl->Module->FileFrameAt(fImpl->File, Position, &Width, &Height, &BGR, &fImpl->LastFrameTime);
}

bool IEMediaPlaybackAvailable(std::string& Why) {
  const TIEMediaModule* m = IEMediaModule(Why);
  return m && m->PlaybackAvailable(Why);
}
