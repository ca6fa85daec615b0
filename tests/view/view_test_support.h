#pragma once
// A view without a window that lays itself out and paints as if shown.
#include <cstdint>
#include <memory>

#include "bitmap/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/input_state.h"
#include "view/vevozad_view.h"

namespace viewtest {

// A view of Width x Height that paints while off screen; Framed false takes its border away first.
inline std::unique_ptr<TVevozAdView> ShownView(int32_t Width, int32_t Height, bool Framed = true) {
  auto v = std::make_unique<TVevozAdView>();
  v->SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
  if (!Framed) v->SetBorderStyle(bsNone);
  v->HandleNeeded();
  v->SetSize(Width, Height);
  return v;
}

// A shown 200 x 150 view holding a Width x Height ie24RGB bitmap of Fill, selecting in bitmap
// pixels, with the input state reset.
inline std::unique_ptr<TVevozAdView> SelectionView(int32_t Width, int32_t Height, TColor Fill) {
  IEResetInputState();
  auto v = ShownView(200, 150);
  v->IEBitmap()->Allocate(Width, Height, ie24RGB);
  v->IEBitmap()->Fill(double(Fill));
  v->Update();
  v->SetSelectionBase(iesbBitmap);
  return v;
}

// The colour the view's window shows at (x, y).
inline TColor ShownPixel(TVevozAdView& v, int32_t x, int32_t y) { return v.Surface()->Canvas()->Pixels(x, y); }

} // namespace viewtest
