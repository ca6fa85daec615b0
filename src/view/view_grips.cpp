// Boxes and grips of the layers, painted on the back buffer through its canvas.
#include <cmath>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "core/geometry.h"
#include "layers/image_layer.h"
#include "layers/layer.h"
#include "platform/gui/canvas.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "view/vevozad_view.h"
#include "view/view_render_cache.h"

namespace {
TRect square(int32_t cx, int32_t cy, int32_t half) { return Rect(cx - half, cy - half, cx + half, cy + half); }
TPoint centreOf(const TRect& r) { return Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }

// The four turned corners of a layer whose drawing is rotated (only image layers turn so far).
const TPoint* rotatedCorners(TIELayer* l) {
  // A null result tells DrawLayerBox to draw the upright rectangle instead of a polygon.
  if (!l->DrawingIsRotated()) return nullptr;
  auto* image = dynamic_cast<TIEImageLayer*>(l);
  return image ? image->RotatedClientAreaPts : nullptr;
}
}  // namespace

void TVevozAdView::SetLayersBoxStyle(TPenStyle PenStyle, TPenMode PenMode, int32_t PenWidth, TColor PenColor) {
  fInteract.BoxPen = TIELayerBoxPen{PenStyle, PenMode, PenWidth, PenColor};
  // The boxes are painted into the back buffer, so the new pen shows only once that buffer is
  // built again.
  fRender->UpdateBackBuffer = true;
  Update();
}

void TVevozAdView::SetLayersGripStyle(TColor GripColor1, TColor GripColor2, TBrushStyle GripBrushStyle,
                                      int32_t GripSize, TIEGripShape Shape) {
  // The size comes first in TIEGripStyle but fourth among the parameters here; keep the two orders
  // apart when adding a field.
  SetLayersGripStyle(TIEGripStyle{GripSize, GripColor1, GripColor2, GripBrushStyle, Shape});
}

// Slots 0 to 7 are the grips DrawLayerGrips paints, 8 is the rotation centre and 9 the rotation
// handle. The drawing methods below rely on these positions.
std::array<TRect, 10> TVevozAdView::GetLayerGripRects(int32_t LayerIndex) {
  TIELayer* l = GetLayer(LayerIndex);
  // The handle needs 10 pixels on both sides of the layer: one of 9 x 200 gets none, whatever the
  // option says.
  const bool rotationGrip =
      l->Width() >= 10 && l->Height() >= 10 && fStack.Options.Contains(loShowRotationGrip);
  return fInteract.GripRects(l->ClientAreaBox(), rotatedCorners(l), l->RotateCenterX(), l->RotateCenterY(),
                             l->Rotate(), rotationGrip);
}

void TVevozAdView::DrawLayerBox(TIEBitmap* ABitmap, int32_t LayerIndex) {
  TIELayer* l = GetLayer(LayerIndex);
  TCanvas* cv = ABitmap->Canvas();
  // A handler replaces the whole drawing: the mask rule and the pen setup below do not apply to
  // it, and it gets the canvas as it stands.
  if (OnDrawLayerBox) {
    OnDrawLayerBox(this, cv, LayerIndex);
    return;
  }
  const TRect box = l->ClientAreaBox();
  // A mask over its selected layer shares that layer's box: one box is enough.
  if (l->IsMask() && LayerIndex > 0) {
    // Only the layer directly beneath is compared, so a mask further up the stack still gets its
    // own box.
    TIELayer* below = GetLayer(LayerIndex - 1);
    if (below->Selected() && below->ClientAreaBox() == box) return;
  }
  TPen* pen = cv->Pen();
  pen->SetStyle(fInteract.BoxPen.Style);
  pen->SetMode(fInteract.BoxPen.Mode);
  pen->SetWidth(fInteract.BoxPen.Width);
  pen->SetColor(fInteract.BoxPen.Color);
  // With a clear brush the shapes leave the picture inside the outline untouched.
  cv->Brush()->SetStyle(bsClear);
  if (const TPoint* c = rotatedCorners(l))
    cv->Polygon(std::vector<TPoint>(c, c + 4));
  else
    cv->Rectangle(box);
  // Later drawing uses the same canvas, so mode, pen style and brush style go back to plain; width
  // and colour stay as set.
  pen->SetMode(pmCopy);
  pen->SetStyle(psSolid);
  cv->Brush()->SetStyle(bsSolid);
}

void TVevozAdView::DrawLayerGrips(TIEBitmap* ABitmap, int32_t LayerIndex) {
  const std::array<TRect, 10> r = GetLayerGripRects(LayerIndex);
  if (OnDrawLayerGrip) {
    for (int32_t k = 0; k < 9; ++k) OnDrawLayerGrip(this, ABitmap, LayerIndex, TIEGrip(k + 1), r[size_t(k)]);
    return;
  }
  TIECanvas cv(ABitmap->Canvas(), true, true);
  // The centre and the handle are left to DrawLayerRotationCenter and DrawLayerRotateGrip.
  for (size_t k = 0; k < 8; ++k) DrawGripShape(&cv, r[k], fInteract.GripStyle);
}

void TVevozAdView::DrawLayerRotateGrip(TIEBitmap* ABitmap, int32_t LayerIndex) {
  const std::array<TRect, 10> r = GetLayerGripRects(LayerIndex);
  // A slot without width means there is no handle, so neither the stem is drawn nor the event
  // fired.
  if (r[9].Left == r[9].Right) return;
  if (OnDrawLayerGrip) {
    OnDrawLayerGrip(this, ABitmap, LayerIndex, TIEGrip(9), r[9]);
    return;
  }
  // The stem runs from the handle back to the middle of the top side.
  const TPoint c = centreOf(r[9]), base = centreOf(r[6]);
  TCanvas* canvas = ABitmap->Canvas();
  TPen* pen = canvas->Pen();
  pen->SetStyle(fInteract.BoxPen.Style);
  pen->SetMode(fInteract.BoxPen.Mode);
  pen->SetWidth(fInteract.BoxPen.Width);
  pen->SetColor(fInteract.BoxPen.Color);
  canvas->MoveTo(c.X, c.Y);
  canvas->LineTo(base.X, base.Y);
  // The stem borrows the pen of the boxes; the handle that follows on the same canvas must not
  // inherit its mode and style.
  pen->SetMode(pmCopy);
  pen->SetStyle(psSolid);
  TIECanvas cv(canvas, true, true);
  DrawGripShape(&cv, r[9], fInteract.GripStyle);
}

void TVevozAdView::DrawLayerRotationCenter(TIEBitmap* ABitmap, int32_t LayerIndex) {
  const std::array<TRect, 10> r = GetLayerGripRects(LayerIndex);
  TIECanvas cv(ABitmap->Canvas(), true, true);
  DrawGripShape(&cv, r[8], fInteract.GripStyle);
}

void TVevozAdView::DrawLayerPoints(TCanvas* ACanvas, int32_t LayerIndex) {
  TIELayer* l = GetLayer(LayerIndex);
  const TIELayerKind k = l->Kind();
  if (l->Locked() || (k != ielkLine && k != ielkPolyline && k != ielkAngle)) return;
  const std::vector<TPoint> pts = layerDrawnClientPoints(l);
  if (pts.empty()) return;
  // Half a point's side is three quarters of the grip size: a size of 8 gives 6, and so a square
  // 12 pixels wide.
  const int32_t half = MulDiv(fInteract.GripStyle.Size, 3, 4);
  TIECanvas cv(ACanvas, true, true);
  for (const TPoint& p : pts) DrawGripShape(&cv, square(p.X, p.Y, half), fInteract.GripStyle);
}

void TVevozAdView::DrawLayerOuterArea(TIEBitmap* ABitmap, int32_t LayerIndex) {
  // The rows are written as TRGB below, so a bitmap of another pixel format is left as it is.
  if (!ABitmap || ABitmap->PixelFormat() != ie24RGB) return;
  const TRect box = GetLayer(LayerIndex)->ClientAreaBox();
  for (int32_t y = 0; y < ABitmap->Height(); ++y) {
    TRGB* px = static_cast<TRGB*>(ABitmap->GetScanLine(y));
    // The box's right and bottom edges count as outside. The box is the upright one, also for a
    // layer drawn rotated.
    const bool rowInside = y >= box.Top && y < box.Bottom;
    for (int32_t x = 0; x < ABitmap->Width(); ++x) {
      if (rowInside && x >= box.Left && x < box.Right) continue;
      // Greys a checkerboard: pixels whose x and y are both even or both odd, such as (0,0) and
      // (1,1), are painted, while (1,0) keeps the picture.
      if (((x ^ y) & 1) == 0) px[x] = TRGB{97, 97, 97};
    }
  }
}
