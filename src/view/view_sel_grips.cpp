// The selection's grips: which one lies under the pointer, and resizing the selection by one.
#include <algorithm>
#include <utility>

#include "core/geometry.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

namespace {
int32_t roundi(double v) { return int32_t(IERound(v)); }

// Gives the grip across the vertical axis, for when a dragged edge has passed the opposite one.
// The top and bottom sides have no such partner and come back unchanged.
TIEGrip mirrorX(TIEGrip g) {
  switch (g) {
    case ieTopLeft: return ieTopRight;
    case ieTopRight: return ieTopLeft;
    case ieBottomLeft: return ieBottomRight;
    case ieBottomRight: return ieBottomLeft;
    case ieLeftSide: return ieRightSide;
    case ieRightSide: return ieLeftSide;
    default: return g;
  }
}

// The same across the horizontal axis. A corner dragged past both edges goes through both
// functions: ieTopLeft becomes ieTopRight and then ieBottomRight.
TIEGrip mirrorY(TIEGrip g) {
  switch (g) {
    case ieTopRight: return ieBottomRight;
    case ieBottomRight: return ieTopRight;
    case ieTopLeft: return ieBottomLeft;
    case ieBottomLeft: return ieTopLeft;
    case ieTopSide: return ieBottomSide;
    case ieBottomSide: return ieTopSide;
    default: return g;
  }
}

// A corner answers true to one horizontal and one vertical test, so it moves both axes in
// ResizeSelection, while a side grip moves one.
bool isLeft(TIEGrip g) { return g == ieTopLeft || g == ieBottomLeft || g == ieLeftSide; }
bool isRight(TIEGrip g) { return g == ieTopRight || g == ieBottomRight || g == ieRightSide; }
bool isTop(TIEGrip g) { return g == ieTopLeft || g == ieTopRight || g == ieTopSide; }
bool isBottom(TIEGrip g) { return g == ieBottomRight || g == ieBottomLeft || g == ieBottomSide; }

// One axis of the box: the dragged edge (low or high) goes to v, never onto the other edge,
// and in the minimum size mode (minSize above 0) keeps the box at least that long.
void moveEdges(bool low, bool high, int32_t v, int32_t minSize, int32_t& lo, int32_t& hi) {
  // With lo = 10 and hi = 20, a drag to 20 gives 19, so the box keeps a length. A drag to 25 gives
  // 25, and the caller swaps the crossed edges. With minSize 5 that same drag ends at 15, so the
  // edges cannot cross.
  if (low) {
    lo = v == hi ? hi - 1 : v;
    if (minSize > 0 && hi - lo < minSize) lo = hi - minSize;
  }
  if (high) {
    hi = v == lo ? lo + 1 : v;
    if (minSize > 0 && hi - lo < minSize) hi = lo + minSize;
  }
}

// The grip's point moved onto the line that keeps the box of the drag's start at aspect a.
// Side grips become the corner they drag.
TIEGrip keepAspect(TIEGrip Grip, int32_t& bx, int32_t& by, double a, const TRect& s, int32_t W, int32_t H) {
  // Each grip's formula gives the other coordinate; the loops walk back inside the bitmap.
  auto yLeft = [&] { return roundi((bx - s.Right - 1 + s.Bottom * a + a) / a); };
  // Both end pixels count in the width, hence the ones. With a = 2, Left = 0, Bottom = 100 and bx
  // = 99 the width is 100 and the height 50, so y becomes 50.
  auto yTopRight = [&] { return roundi((s.Left - bx - 1 + s.Bottom * a) / a); };
  auto yBottomLeft = [&] { return roundi((s.Right - bx + 1 + s.Top * a + a) / a); };
  auto xTop = [&] { return roundi(by * a - s.Bottom * a - a + s.Right + 1); };
  auto xBottom = [&] { return roundi(by * a - s.Top * a + a + s.Left - 1); };
  switch (Grip) {
    case ieTopLeft:
    case ieLeftSide:
      // Each step narrows the box by one column, which brings its top down by 1 / a until it is no
      // longer above the bitmap. The other loops work the same way against their own border.
      for (by = yLeft(); by < 0; by = yLeft()) ++bx;
      return ieTopLeft;
    case ieTopRight:
      for (by = yTopRight(); by < 0; by = yTopRight()) --bx;
      return Grip;
    // There is no walk back here: a box that runs past the right or bottom is shortened later by
    // clampAspect.
    case ieBottomRight:
    case ieRightSide:
      by = roundi((bx - s.Left + 1 + s.Top * a - a) / a);
      return ieBottomRight;
    case ieBottomLeft:
      for (by = yBottomLeft(); by > H; by = yBottomLeft()) ++bx;
      return Grip;
    // For the top and bottom sides the pointer's y leads and x is worked out from it, the reverse
    // of the other grips.
    case ieTopSide:
      for (bx = xTop(); bx < 0; bx = xTop()) ++by;
      return ieTopLeft;
    case ieBottomSide:
      for (bx = xBottom(); bx > W; bx = xBottom()) --by;
      return ieBottomRight;
    default:
      return Grip;
  }
}

// The box fitted into the bitmap at aspect a.
void clampAspect(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, double a, int32_t W, int32_t H) {
  // Only the other axis is corrected here; the overflowing edge itself is cut by the caller's
  // clamps, which must therefore follow.
  if (y2 >= H) {
    x2 = x1 + roundi((H - 1 - y1) * a);
  } else if (y1 >= 0) {
    if (x2 >= W) y2 = y1 + roundi((W - 1 - x1) / a);
    else if (x1 < 0) y1 = y2 - roundi(x2 / a);
  } else {
    // With y1 = -10, y2 = 40, x2 = 90 and a = 2, x1 becomes 10. The caller then cuts y1 to 0,
    // which leaves a box of 80 by 40.
    x1 = x2 - roundi(y2 * a);
  }
}
}  // namespace

// The grip returned is the one now being held. It differs from the one passed in when keeping the
// aspect turned a side into a corner, or when the box was turned over.
TIEGrip TVevozAdView::ResizeSelection(TIEGrip Grip, int32_t X, int32_t Y, bool MaintainAspect, bool Exact) {
  TIEVectorizedSelection& vs = *fSel.Vectorized;
  const int32_t W = IEBitmap_Width(), H = IEBitmap_Height();
  int32_t bx = XScr2Bmp(X, true), by = YScr2Bmp(Y, true);
  double a = 0;
  if (MaintainAspect) {
    // The aspect comes from the box saved by startSelectionGripDrag and not from the current one,
    // so rounding does not build up from move to move. A positive LockAspectRatio takes
    // precedence.
    const int32_t w = fSel.GripX2 - fSel.GripX1 + 1, h = fSel.GripY2 - fSel.GripY1 + 1;
    a = fSel.LockAspectRatio > 0 ? fSel.LockAspectRatio : h != 0 ? double(w) / h : 0;
    // A box without height or width has no aspect to keep.
    if (h == 0 || a <= 0) return Grip;
    Grip = keepAspect(Grip, bx, by, a, TRect{fSel.GripX1, fSel.GripY1, fSel.GripX2, fSel.GripY2}, W, H);
  }
  // The right and bottom edges lie one past the last pixel, so a pointer on column 9 puts the edge
  // at 10 and column 9 stays inside.
  if (!Exact) {
    if (Grip == ieTopRight || Grip == ieBottomRight || Grip == ieRightSide) ++bx;
    if (Grip == ieBottomRight || Grip == ieBottomLeft || Grip == ieBottomSide) ++by;
  }
  int32_t x1 = vs.RX1, y1 = vs.RY1, x2 = vs.RX2, y2 = vs.RY2;
  // A LockAspectRatio of -2 makes AbsWidth and AbsHeight the smallest size allowed; 0 turns the
  // limit off in moveEdges.
  const bool minSize = fSel.LockAspectRatio == -2;
  const int32_t minW = minSize ? fSel.AbsWidth : 0, minH = minSize ? fSel.AbsHeight : 0;
  moveEdges(isLeft(Grip), isRight(Grip), bx, minW, x1, x2);
  moveEdges(isTop(Grip), isBottom(Grip), by, minH, y1, y2);
  TIEGrip result = Grip;
  // The edges are put back in order before clampAspect, which expects x1 and y1 to be the lower
  // ones.
  if (x1 > x2) {
    result = mirrorX(result);
    std::swap(x1, x2);
  }
  if (y1 > y2) {
    result = mirrorY(result);
    std::swap(y1, y2);
  }
  if (MaintainAspect) clampAspect(x1, y1, x2, y2, a, W, H);
  // Edges may equal W or H, since they lie one past the last pixel. The max keeps the upper bound
  // from falling below 0, which std::clamp does not allow.
  x1 = std::clamp(x1, 0, std::max(W, 0));
  x2 = std::clamp(x2, 0, std::max(W, 0));
  y1 = std::clamp(y1, 0, std::max(H, 0));
  y2 = std::clamp(y2, 0, std::max(H, 0));
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);

  // The value is read before the polygons are cleared, so the rebuilt shape keeps the first
  // polygon's intensity.
  const int32_t value = vs.Values.empty() ? fSel.Intensity : vs.Values.front();
  // The corners run from top left through top right and bottom right to bottom left. GetGripAt
  // derives the grip from a corner's place in the list, so this order must stay.
  if (vs.IsRectangle()) {
    vs.Clear();
    vs.BeginNewPolygon(value);
    vs.AddPt(x1, y1);
    vs.AddPt(x2, y1);
    vs.AddPt(x2, y2);
    vs.AddPt(x1, y2);
    vs.Layout = 1;
  } else if (vs.Layout == 2) {
    vs.Clear();
    vs.BeginNewPolygon(value);
    // addEllipsePoints takes the centre and the full width and height, not the radii.
    addEllipsePoints(x1 + (x2 - x1) / 2, y1 + (y2 - y1) / 2, x2 - x1, y2 - y1, 0);
  } else {
    // A free shape is stretched in place, without AddPt, so its bounds are written by hand
    // afterwards.
    IEStretchPolyline(vs.Points.data(), vs.PointsCount(), TRect{x1, y1, x2, y2}, false);
    vs.RX1 = x1;
    vs.RY1 = y1;
    vs.RX2 = x2;
    vs.RY2 = y2;
    syncBoxToPolygons();
    ShowSelectionOutline(false);
    selectionRepaint();
    return result;
  }
  syncBoxToPolygons();
  ShowSelectionOutline(true);
  selectionRepaint();
  return result;
}

TIEGrip TVevozAdView::GetGripAt(int32_t x, int32_t y) {
  const TIEVectorizedSelection& vs = *fSel.Vectorized;
  const bool wandOrKey =
      fInteract.General.Contains(miSelectMagicWand) || fInteract.General.Contains(miSelectChromaKey);
  // An ellipse and other polygons each have their own option. Polygons are also not resizable
  // while the magic wand or chroma key tool is on. Rectangles pass without either option.
  const bool resizable = vs.Layout == 2 ? fSel.Options.Contains(iesoCircleSizeable)
                                        : fSel.Options.Contains(iesoPolygonSizeable) && !wandOrKey;
  const bool rect = vs.IsRectangle();
  if (!vs.Enabled || !vs.Sizeable) return ieNone;
  if ((!rect && !resizable) || fSel.RectSelecting || fSel.PolySelecting || fSel.CircSelecting) return ieNone;
  // Corners are tried before sides, because close to a corner the pointer is also near two sides.
  // k counts points without the breaks, so the first corner gives grip 1.
  if (rect) {
    const int32_t g = fOutline.GripStyle.Size;
    int32_t k = 0;
    for (const TPoint& p : vs.Points) {
      if (TIEVectorizedSelection::IsBreak(p)) continue;
      const int32_t cx = XBmp2Scr(p.X, true), cy = YBmp2Scr(p.Y, true);
      if (x >= cx - g && x <= cx + g && y >= cy - g && y <= cy + g) return TIEGrip(k + 1);
      ++k;
    }
  }
  // The sides are those of the bounding box, so an ellipse is gripped on its box and not on its
  // curve.
  const int32_t L = XBmp2Scr(vs.RX1, true), T = YBmp2Scr(vs.RY1, true);
  const int32_t R = XBmp2Scr(vs.RX2, true), B = YBmp2Scr(vs.RY2, true);
  const struct {
    int32_t x1, y1, x2, y2;
    TIEGrip grip;
  } sides[] = {{L, B, L, T, ieLeftSide}, {R, B, R, T, ieRightSide}, {L, T, R, T, ieTopSide}, {L, B, R, B, ieBottomSide}};
  for (const auto& s : sides)
    if (IEDistanceToSegment(x, y, s.x1, s.y1, s.x2, s.y2) < 3) return s.grip;
  return ieNone;
}

TIEGrip TVevozAdView::SelectionGripAt(int32_t x, int32_t y, TShiftState Shift) {
  // With the adding key down a press starts a new part of the selection, so no grip is offered
  // there.
  if (Shift.Contains(ssShift) || fInteract.ShiftKeyLock.Contains(iessShift_AddToSel)) return ieNone;
  return GetGripAt(x, y);
}
