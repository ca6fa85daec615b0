#pragma once
// One delayed copy of a view's picture into another view (TVevozAdView::BeginPostFrames).
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/gui/timer.h"
#include "view/vevozad_view.h"

struct TVevozAdView::TPostFrames {
  TVevozAdView* Target = nullptr;
  void* Listener = nullptr;
  std::vector<std::unique_ptr<TIEBitmap>> Ring;
  std::unique_ptr<TTimer> Timer;
  int32_t Delay = 0, Interval = 1, Elapsed = 0, ReadIndex = 0, WriteIndex = 0;
  ~TPostFrames() {
    if (Target && Listener) Target->RemoveBitmapChangeEvent(Listener);
  }
};
