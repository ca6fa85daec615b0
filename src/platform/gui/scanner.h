#pragma once
// Scanners through SANE. Each listing and each session runs SANE in a helper process of its own
// (pixmora-scan, beside the program), started with this process's environment, so a change of
// SANE_CONFIG_DIR between sessions takes effect. Every failure raises EIEException with SANE's
// reason, or says that the helper ended, answered nonsense or did not answer in time; nothing
// here shows a window.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct TIEScannerDevice {
  std::string Name; // what a session opens ("test:0")
  std::string Vendor, Model, Type;
};

// One scanned page: rows top first, BytesPerLine each. Channels 1 (grey or line art) or 3 (red,
// green, blue); Depth 1 (line art, 1 = black as SANE sends it, rows padded to whole bytes), 8, or
// 16 (host byte order). DpiX / DpiY 0: the device did not tell its resolution.
struct TIEScannedPage {
  int32_t Width = 0, Height = 0;
  int32_t Channels = 1;
  int32_t Depth = 8;
  int64_t BytesPerLine = 0;
  std::vector<uint8_t> Pixels;
  int32_t DpiX = 0, DpiY = 0;
};

// One frame of a page as a device describes it and the bytes it sent for it. A page is one grey
// or RGB frame, or three frames of one colour each (red, green and blue, in any order).
enum TIEScanFrameFormat : int32_t {
  iescfGrey = 0, iescfRGB = 1, iescfRed = 2, iescfGreen = 3, iescfBlue = 4
};
struct TIEScanFrame {
  int32_t Format = iescfGrey; // a TIEScanFrameFormat; other values are refused
  int32_t Depth = 8;          // 1 (grey only), 8 or 16 bits a sample
  int32_t PixelsPerLine = 0;
  int64_t BytesPerLine = 0;   // at least the packed row; the rest of a row is padding
  int64_t Lines = -1;         // -1 when the device did not know in advance
  const uint8_t* Data = nullptr;
  size_t Size = 0;
};

// Builds the page of Frames: the rows are the whole rows every frame holds (no more than Lines),
// cut to their pixels; separate colour frames are interleaved into red, green, blue samples.
// Every size is checked against the bytes given; a page that cannot be made raises EIEException
// (unknown format or depth, rows shorter than their pixels, frames that disagree, a colour given
// twice or missing, no whole row). DpiX / DpiY stay 0.
void IEAssembleScannedPage(const std::vector<TIEScanFrame>& Frames, TIEScannedPage& Page);

// The devices SANE finds.
std::vector<TIEScannerDevice> IEScannerDevices();

using TIEScannerOptions = std::vector<std::pair<std::string, std::string>>;

class TIEScannerSession {
public:
  // Opens Device (empty: the first one SANE lists) and sets Options in order, by their names
  // ("resolution", "mode", "source", ...; numbers as decimal text, switches as "yes"/"no").
  // Raises when the device cannot be opened or an option is unknown or refused.
  TIEScannerSession(const std::string& Device, const TIEScannerOptions& Options);
  ~TIEScannerSession();
  TIEScannerSession(const TIEScannerSession&) = delete;
  TIEScannerSession& operator=(const TIEScannerSession&) = delete;

  const std::string& DeviceName() const { return fDevice; }
  // Whether pages come from a document feeder (the "source" option names one), so that scanning
  // ends when it is empty; a flatbed gives a page at every call.
  bool FeedsDocuments() const;
  // A page larger than this many bytes is refused before it is read.
  int64_t MaxBytes = int64_t(1) << 31;

  // Scans the next page into Page. False when the feeder is empty. Progress (percent) may answer
  // false to cancel, which raises "Scanning cancelled"; so does Cancel from another thread.
  bool ScanPage(TIEScannedPage& Page, const std::function<bool(int32_t)>& Progress = {});
  // Stops a scan in progress; safe from any thread.
  void Cancel();

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
  std::string fDevice;
  std::atomic<bool> fCancelled{false};
};
