#pragma once
// What the vector view's tests share: the view with its drawing steps opened, a white picture, and
// a shown view to click and paint in.
#include <cstdint>
#include <memory>

#include "bitmap/bitmap.h"
#include "platform/gui/input_state.h"
#include "vector/vect_view.h"

namespace vecttest {

// The drawing steps the view keeps to itself, opened for the tests.
class TDrawVect : public TVevozAdVect {
public:
  using TVevozAdVect::DrawObjectEx;
};

inline std::unique_ptr<TIEBitmap> White(int32_t w, int32_t h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  b->Fill(double(clWhite));
  return b;
}

// Shows v, W x H without a frame, holding a white picture of the same size at 100 %.
inline void ShowVect(TVevozAdVect& v, int32_t W = 200, int32_t H = 150) {
  IEResetInputState();
  v.SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
  v.SetBorderStyle(bsNone);
  v.HandleNeeded();
  v.SetSize(W, H);
  v.IEBitmap()->Allocate(W, H, ie24RGB);
  v.IEBitmap()->Fill(double(clWhite));
  v.Update();
  v.Repaint();
}

// A shown 200 x 150 view (see ShowVect).
inline std::unique_ptr<TVevozAdVect> ShownVect() {
  auto v = std::make_unique<TVevozAdVect>();
  ShowVect(*v);
  return v;
}

} // namespace vecttest
