#pragma once
// A view without a window that lays itself out and paints as if shown.
#include <cstdint>
#include <memory>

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

} // namespace viewtest
