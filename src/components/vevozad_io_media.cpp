// TVevozAdIO: frames of media files other than AVI, through the platform's media reader, and the
// component's video player.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/io_media.h"
#include "components/vevozad_io.h"
#include "core/image_size_limit.h"
#include "core/settings.h"
#include "core/file_helpers.h"
#include "io/detect.h"
#include "io/io_params.h"
#include "platform/gui/media_file.h"
#include "platform/gui/media_player.h"

// Turns a media file into numbered still frames for the component's image. OpenMediaFile derives
// the frame count and frame spacing from the file's duration and average frame time,
// LoadFromMediaFile turns a frame index into a time position and copies that frame into the
// bitmap, and CloseMediaFile drops the reader. All of them share fMedia, so a frame can be loaded
// only after an open; LoadMediaFrameFile runs open, load and close in one call. The video player
// also lives in fMedia but is made separately, on first use.
void IEStoreBGRRows(int32_t Width, int32_t Height, const std::vector<uint8_t>& BGR, TIEBitmap* Bitmap) {
  Bitmap->Allocate(Width, Height, ie24RGB);
  // The source rows are packed without padding, so with Width 100 row 2 starts at byte 600. Each
  // target row is looked up on its own, and the size_t casts keep the offset from overflowing 32
  // bits.
  for (int32_t y = 0; y < Height; ++y)
    std::memcpy(Bitmap->GetScanLine(y), &BGR[size_t(y) * size_t(Width) * 3], size_t(Width) * 3);
}

void TVevozAdIO::CloseMediaFile() {
  fMedia->File.reset();
  fMedia->FileFrames = 0;
}

bool TVevozAdIO::IsOpenMediaFile() const {
  return fMedia->File != nullptr;
}

int64_t TVevozAdIO::MediaFilePosition(int32_t FrameIndex) const {
  int64_t at = 0;
  // A product too large for 64 bits is clamped to the end of the range on the side of FrameIndex's
  // sign. Normally it is a plain multiple: frame 25 at 400000 per frame gives 10000000.
  if (__builtin_mul_overflow(int64_t(FrameIndex), fMedia->FileMul, &at)) return FrameIndex < 0 ? INT64_MIN : INT64_MAX;
  return at;
}

TIEDirectShow* TVevozAdIO::DShowParamsIfMade() const {
  return fMedia->Player.get();
}

int32_t TVevozAdIO::OpenMediaFile(const std::string& FileName) {
  CloseMediaFile();
  // Set before the first check so that the early returns below leave the component aborted; it is
  // cleared only once the frame count is known.
  SetAborting(true);
  fLastError.Clear();
  auto media = std::make_unique<TIEMediaFile>();
  std::string why;
  const int64_t limit = GetGlobalSettings()->MaxImagePixels();
  if (!media->Open(FileName, why, limit)) {
    Fail(why);
    return 0;
  }
  try {
    IECheckImageSizeLimit(media->Width(), media->Height(), "Media file");
  } catch (const std::exception& e) {
    Fail(e.what());
    return 0;
  }
  const int64_t d = media->Duration();
  const int64_t a = media->AverageTimePerFrame();
  // Our reader counts no frames: they follow from the average frame time.
  if (d <= 0 || a <= 0 || d / a <= 0 || d / a > INT32_MAX) {
    Fail(d <= 0 ? "Media file: the video is empty" : "Media file: the frame rate is not known");
    fMedia->File = std::move(media);
    return 0;
  }
  // The range test above makes this cast and the divisions by a and f valid. With d = 100000000
  // and a = 400000, f is 250 and FileRate becomes 10 / 250 * 1000 = 40.
  const int32_t f = int32_t(d / a);
  fMedia->FileMul = a;
  fMedia->FileFrames = f;
  fMedia->FileRate = double(d) / 10000000.0 / f * 1000.0;
  SetAborting(false);
  TIOParams* p = Params();
  p->SetImageCount(f);
  p->SetFileType(0);
  ClearModified(false);
  p->SetFileName(FileName);
  p->SetWidth(media->Width());
  p->SetJPEG_OriginalWidth(media->Width());
  p->SetHeight(media->Height());
  p->SetJPEG_OriginalHeight(media->Height());
  fMedia->File = std::move(media);
  return f;
}

bool TVevozAdIO::LoadFromMediaFile(int32_t FrameIndex) {
  fLastError.Clear();
  if (!PrepareBitmap(TIEPixelFormatSet()) || !fMedia->File) return false;
  SetAborting(false);
  Params()->SetImageIndex(FrameIndex);
  int32_t w = 0, h = 0;
  std::vector<uint8_t> bgr;
  // Prepared for an index out of range, where the && below stops before FrameAt and nothing else
  // would supply a reason.
  std::string why = "it is not one of the " + std::to_string(fMedia->FileFrames) + " frames";
  bool read = false;
  try {
    read = FrameIndex >= 0 && FrameIndex < fMedia->FileFrames &&
           fMedia->File->FrameAt(MediaFilePosition(FrameIndex), w, h, bgr, why,
                                 [](int32_t W, int32_t H) { IECheckImageSizeLimit(W, H, "Media file"); });
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!read) {
    Fail("Media file: frame " + std::to_string(FrameIndex) + " cannot be read (" + why + ")");
    return false;
  }
  IEStoreBGRRows(w, h, bgr, fIEBitmap);
  Params()->SetMEDIAFILE_FrameDelayTime(fMedia->FileRate);
  Update();
  ClearModified(false);
  return true;
}

bool TVevozAdIO::LoadMediaFrameFile(const std::string& FileName) {
  // Taken before the open, which writes its own values into the same parameters.
  const int32_t index = Params()->ImageIndex();
  if (OpenMediaFile(FileName) == 0 && Aborting()) {
    CloseMediaFile();
    return false;
  }
  const bool ok = LoadFromMediaFile(index);
  CloseMediaFile();
  if (!ok) return false;
  Params()->SetFileName(FileName);
  Params()->SetFileType(IEFileExtInList(FileName, "*.WMV") ? 22 : 23);
  return true;
}

int32_t IECountMediaFrames(const std::string& FileName) {
  TVevozAdIO io;
  // Our own reader counts AVI frames without a player.
  if (FindFileFormat(FileName, 0) == iofAVI) {
    // An AVI that yields no frames here falls through to the media reader below.
    const int32_t n = io.OpenAVIFile(FileName);
    if (n > 0) return n;
  }
  return io.OpenMediaFile(FileName);
}

TIEDirectShow* TVevozAdIO::DShowParams() {
  if (!fMedia->Player) {
    fMedia->Player = std::make_unique<TIEDirectShow>();
    // The player's frames pass the same size gate as every picture read.
    fMedia->Player->MaxPixels = GetGlobalSettings()->MaxImagePixels();
    // The view's numbers for the player's messages; the view attached when they come gets them.
    constexpr uint32_t kNewFrame = 8044, kEvent = 8045;
    const intptr_t player = reinterpret_cast<intptr_t>(fMedia->Player.get());
    // The player's address travels as a plain number with the message. The callback also uses this
    // component, so the player must not outlive it.
    fMedia->Player->OnNewFrame = [this, player] {
      if (fVevozAdView) fVevozAdView->PostViewMessage(kNewFrame, 0, player);
    };
    fMedia->Player->OnEvent = [this, player] {
      if (fVevozAdView) fVevozAdView->PostViewMessage(kEvent, 0, player);
    };
  }
  return fMedia->Player.get();
}
