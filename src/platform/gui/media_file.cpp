// Video frames through FFmpeg's libraries, and the player's availability; both live in the module
// pixmora-media.so (platform/gui/media_module.h), loaded with the first video opened.
#include "platform/gui/media_file.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <filesystem>

#include "platform/gui/media_module.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"

namespace {

// Gives callers video frames and playback checks by forwarding to a table of functions from a
// module shared by the whole process. IEMediaModule is the gate to that table: Open and both
// availability checks go through it. Open stores the table next to the file handle, and the later
// calls use the handle only while it is non-null, so without an open file they return zeros or a
// reason.
TIEModuleBackEnd<TIEMediaModule> gMedia("Media", "Video files and playback are not available on this system");

bool OnGuiThread(std::string& Why) {
  QCoreApplication* app = QCoreApplication::instance();
  // The cast yields null both for no application at all and for a console-only one, so both end
  // here.
  if (!qobject_cast<QGuiApplication*>(app)) {
    Why = "Video playback needs a running GUI application";
    return false;
  }
  if (QThread::currentThread() != app->thread()) {
    Why = "Videos are played on the GUI thread";
    return false;
  }
  return true;
}

} // namespace

const TIEMediaModule* IEMediaModule(std::string& Why) {
  try {
    gMedia.Ensure();
  } catch (const EIEException& e) {
    Why = e.what();
    return nullptr;
  }
  return &gMedia.Table();
}

struct TIEMediaFile::TImpl {
  const TIEMediaModule* Module = nullptr;
  void* File = nullptr;
  int64_t LastFrameTime = -1;
  // Module is set before File, so a non-null File implies a usable table; closing twice is
  // harmless.
  void Close() {
    if (File) Module->FileClose(File);
    File = nullptr;
    LastFrameTime = -1;
  }
};

TIEMediaFile::TIEMediaFile() : fImpl(std::make_unique<TImpl>()) {}
// TImpl has no destructor of its own, so the handle must be released here.
TIEMediaFile::~TIEMediaFile() {
  fImpl->Close();
}

bool TIEMediaFile::Open(const std::string& FileName, std::string& Why, int64_t MaxPixels) {
  // The old file goes first: a failed Open leaves the object with no file, not the previous one.
  fImpl->Close();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(FileName), ec)) {
    Why = "Media file not found: " + FileName;
    return false;
  }
  const TIEMediaModule* m = IEMediaModule(Why);
  if (!m) return false;
  fImpl->Module = m;
  fImpl->File = m->FileOpen(FileName, MaxPixels, Why);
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

bool TIEMediaFile::FrameAt(int64_t Position, int32_t& Width, int32_t& Height, std::vector<uint8_t>& BGR,
                           std::string& Why, const std::function<void(int32_t, int32_t)>& CheckSize) {
  if (!fImpl->File) {
    Why = "no media file is open";
    return false;
  }
  int32_t w = 0, h = 0;
  int64_t start = 0;
  if (!fImpl->Module->FileDecodeAt(fImpl->File, Position, &w, &h, &start, Why)) return false;
  // CheckSize may throw here: the outputs and LastFrameTime are still untouched and the file stays
  // open.
  if (CheckSize) CheckSize(w, h);
  if (!fImpl->Module->FileCopyFrame(fImpl->File, &BGR, Why)) return false;
  Width = w;
  Height = h;
  // The frame's start, not Position: a frame starting at 400000 but asked for at 500000 is
  // remembered as 400000. A failed call keeps the earlier value.
  fImpl->LastFrameTime = start;
  return true;
}

bool IEMediaFilesAvailable(std::string& Why) {
  return IEMediaModule(Why) != nullptr;
}

bool IEMediaPlaybackAvailable(std::string& Why) {
  // Checked first, so a call from the wrong thread returns without loading the module.
  if (!OnGuiThread(Why)) return false;
  const TIEMediaModule* m = IEMediaModule(Why);
  return m && m->PlaybackAvailable(Why);
}
