#pragma once
// A thumbnail view's load job for one file, as the thumbnail benchmarks time it: the view's own
// load settings (StoreType ietThumb, Thumb x Thumb cells, no texts) and the job's load and
// reduction to the stored shape.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_loader.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"

namespace pixbench {

// The view's settings for an entry of File, and its reduction, as its load jobs use them.
class TThumbProbeView : public TVevozAdMView {
public:
  TThumbProbeView(const std::string& File, int32_t Thumb) {
    SetHasParent(true);
    SetBounds(0, 0, 1920, 1080);
    SetShowText(false);
    SetStoreType(ietThumb);
    SetThumbWidth(Thumb);
    SetThumbHeight(Thumb);
    SetThreadPoolSize(0);
    HandleNeeded();
    AppendImage(File, true, iedtNone, iedtNone, iedtNone, false);
    Settings = MakeLoadSettings(0);
  }
  TIEMLoadSettings Settings;
  using TIECustomMView::MakeStoredThumbnailAs;
};

// The job's load of one file: a new loader and bitmap (a job makes them per file), the settings,
// the load and the reduction. Returns the stored picture's width (0: failed).
inline int32_t ThumbJobOnce(const TIEMLoadSettings& s) {
  auto io = std::make_unique<TVevozAdIO>();
  auto b = std::make_unique<TIEBitmap>();
  io->SetAttachedIEBitmap(b.get());
  io->SetBackground(s.Background);
  IEApplyLoadSettings(s, io->Params());
  io->Params()->SetFileName(s.FileName);
  io->SetWicFastLoading(false);
  int32_t w = 0;
  try {
    io->LoadFromFileAuto(s.FileName);
    if (!io->Aborting() && b->Width() > 1) {
      std::unique_ptr<TIEBitmap> t = TThumbProbeView::MakeStoredThumbnailAs(b.get(), s.Shape);
      w = t ? t->Width() : b->Width();
    }
  } catch (const std::exception&) {
    w = 0;
  }
  io->SetAttachedIEBitmap(nullptr);
  return w;
}

} // namespace pixbench
