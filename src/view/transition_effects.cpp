/*
 * Computes the start and end rectangles of a pan or zoom movement and wraps a view as the window
 * an animation draws in. The rectangle sizes come first, from the image, the view's aspect and the
 * zoom; the movement's number then picks their places on a three by three grid. The wrapper holds
 * only a pointer and forwards each call to the view.
 */
#include "view/transition_effects.h"

#include <algorithm>

#include "platform/rtl/rounding.h"
#include "view/ie_view.h"

// ---- Pan and zoom rectangles ----

void IEGetPanZoomRects(TIEPanZoomType Kind, int32_t Zoom, int32_t ImageWidth, int32_t ImageHeight, int32_t ViewWidth,
                       int32_t ViewHeight, TRect& StartRect, TRect& EndRect) {
  // Cleared before the checks, so an empty size or an unknown Kind leaves both rectangles empty.
  StartRect = EndRect = TRect{};
  if (ImageWidth < 1 || ImageHeight < 1 || ViewWidth < 1 || ViewHeight < 1) return;
  // The whole image seen through the view's aspect: the largest such rectangle, centred.
  const double aspect = double(ViewWidth) / ViewHeight;
  int32_t fw = ImageWidth, fh = ImageHeight;
  // An image of 400 x 300 in a square view gives 300 x 300; at Zoom 200 the zoomed size is 150 x
  // 150.
  if (double(ImageWidth) / ImageHeight > aspect) fw = std::max<int32_t>(1, int32_t(IERound(ImageHeight * aspect)));
  else fh = std::max<int32_t>(1, int32_t(IERound(ImageWidth / aspect)));
  const double scale = 100.0 / std::max(Zoom, 100);
  const int32_t zw = std::max<int32_t>(1, int32_t(IERound(fw * scale)));
  const int32_t zh = std::max<int32_t>(1, int32_t(IERound(fh * scale)));
  // Places 0..8: top-left, top, top-right, left, centre, right, bottom-left, bottom, bottom-right.
  auto at = [&](int place, int32_t w, int32_t h) {
    // Column and row 0, 1, 2 take none, half or all of the spare room: for 150 x 150 in 400 x 300,
    // place 8 starts at (250, 150).
    const int32_t x = (ImageWidth - w) * (place % 3) / 2, y = (ImageHeight - h) * (place / 3) / 2;
    return TRect{x, y, x + w, y + h};
  };
  const TRect full = at(4, fw, fh);
  enum { TL = 0, T, TR, L, C, R, BL, B, BR };
  // Rows follow the first 28 values of TIEPanZoomType, so the two orders must change together.
  static const int pans[][2] = {{TL, BR}, {TR, BL}, {BL, TR}, {BR, TL}, {L, R},  {R, L},  {T, B},  {B, T},
                                {TL, TR}, {TR, TL}, {BL, BR}, {BR, BL}, {C, TL}, {C, T},  {C, TR}, {C, L},
                                {C, R},   {C, BL},  {C, B},   {C, BR},  {TL, C}, {T, C},  {TR, C}, {L, C},
                                {R, C},   {BL, C},  {B, C},   {BR, C}};
  const int k = int(Kind);
  if (k < 0 || k >= IEPanZoomTypeCount) return;
  if (k < 28) {
    StartRect = at(pans[k][0], zw, zh);
    EndRect = at(pans[k][1], zw, zh);
  } else if (k < 37) {
    // Kinds 28 to 36 zoom in and 37 to 45 zoom out, each in the order of the places.
    StartRect = full;
    EndRect = at(k - 28, zw, zh);
  } else {
    StartRect = at(k - 37, zw, zh);
    EndRect = full;
  }
}

// ---- The view as the engine's window ----

namespace {
class TViewTransitionOwner : public TIETransitionOwner {
public:
  // The view isn't owned and must outlive this object.
  explicit TViewTransitionOwner(TIEView* View) : fView(View) {}
  TObject* Sender() override { return fView; }
  TBitmap* Surface() override { return fView->Surface(); }
  void LockPaint() override { fView->LockPaint(); }
  void UnlockPaint() override { fView->NPUnlockPaint(); }
  void Update() override { fView->Update(); }

private:
  TIEView* fView;
};
}  // namespace

std::unique_ptr<TIETransitionOwner> IEViewTransitionOwner(TIEView* View) {
  // The forwarding methods use the view unchecked, so a null one is stopped here.
  if (!View) return nullptr;
  return std::make_unique<TViewTransitionOwner>(View);
}
