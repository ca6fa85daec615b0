// Position, size, rotation, client box, coordinate conversion and hit testing of layers.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "bitmap/bitmap.h"
#include "core/geometry.h"
#include "layers/angle_layer.h"
#include "layers/layer.h"
#include "layers/text_layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "view/layer_owner.h"

int32_t TIELayer::PosX() const { return int32_t(IETrunc(PosXD())); }
int32_t TIELayer::PosY() const { return int32_t(IETrunc(PosYD())); }
// Never below 1, so a width that rounds to 0 still gives a one pixel box, and the divisions by
// Width() further down cannot hit zero.
int32_t TIELayer::Width() const { return int32_t(std::max<int64_t>(1, IERound(WidthD()))); }
int32_t TIELayer::Height() const { return int32_t(std::max<int64_t>(1, IERound(HeightD()))); }

namespace {
// The stored position for one of the alignment values, or false when v is a plain position.
bool alignedPos(int32_t v, int32_t base, int32_t baseSize, int32_t size, double& out) {
  // With base 0, baseSize 100 and size 30, centre gives 35 and end gives 70. The halving is
  // integer division, so an odd remainder loses its half pixel.
  switch (v) {
    case IELayerPosAlignStart: out = base; return true;
    case IELayerPosCenter: out = base + (baseSize - size) / 2; return true;
    case IELayerPosAlignEnd: out = base + baseSize - size; return true;
    default: return false;
  }
}
}  // namespace

void TIELayer::SetPosX(int32_t v) {
  // Everything below IELayerPosAlignStart is a plain position, negative values included. From
  // there up, v must match an alignment value, or the position stays as it is. Alignment is
  // measured against layer 0, so without an owner it falls back to 0.
  if (v < IELayerPosAlignStart) return SetPosXD(v);
  if (!fOwner) return SetPosXD(0);
  double p;
  TIELayer* l0 = fOwner->GetLayer(0);
  if (alignedPos(v, l0->PosX(), l0->Width(), Width(), p)) SetPosXD(p);
}

void TIELayer::SetPosY(int32_t v) {
  if (v < IELayerPosAlignStart) return SetPosYD(v);
  if (!fOwner) return SetPosYD(0);
  double p;
  TIELayer* l0 = fOwner->GetLayer(0);
  if (alignedPos(v, l0->PosY(), l0->Height(), Height(), p)) SetPosYD(p);
}

void TIELayer::SetPosition(bool ChangeX, bool ChangeY, double NewX, double NewY) {
  int64_t dx = 0, dy = 0;
  if (ChangeX) {
    dx = IERound(NewX - PosXD());
    fPosX = NewX;
  }
  if (ChangeY) {
    dy = IERound(NewY - PosYD());
    fPosY = NewY;
  }
  if (dx == 0 && dy == 0) return;  // the fraction is kept, nobody is told
  MoveKind(dx, dy);
  LayerChange(false, true);
}

// Stores the size without telling anyone and reports whether either side changed by at least a
// pixel after rounding. A side that is not being changed leaves its delta at 0. Notifying is left
// to the caller, as SetSize does.
bool TIELayer::StoreSize(bool ChangeW, bool ChangeH, double NewW, double NewH, int64_t& dw, int64_t& dh) {
  dw = dh = 0;
  if (ChangeW) {
    dw = IERound(NewW - fResizedWidth);
    fResizedWidth = NewW;
  }
  if (ChangeH) {
    dh = IERound(NewH - fResizedHeight);
    fResizedHeight = NewH;
  }
  return dw != 0 || dh != 0;
}

void TIELayer::SetSize(bool ChangeW, bool ChangeH, double NewW, double NewH) {
  int64_t dw = 0, dh = 0;
  if (!StoreSize(ChangeW, ChangeH, NewW, NewH, dw, dh)) return;
  LayerChange(false, true);
}

TRect TIELayer::LayerRect() const { return Rect(PosX(), PosY(), PosX() + Width(), PosY() + Height()); }

// Position and size are set separately, so one call can raise LayerChange twice.
void TIELayer::SetLayerRect(const TRect& R) {
  SetPosition(true, true, R.Left, R.Top);
  SetSize(true, true, R.Right - R.Left, R.Bottom - R.Top);
}

void TIELayer::SetBounds(double NewPosX, double NewPosY, double NewWidth, double NewHeight) {
  SetPosition(true, true, NewPosX, NewPosY);
  SetSize(true, true, NewWidth, NewHeight);
}

// ---- Aspect ratio ----

void TIELayer::RecordAspectRatio() {
  // 0 stands for "no ratio known" and is what remains when either original side is empty.
  // Otherwise it is width over height, so 200 x 100 gives 2.
  fOriginalAspectRatio = 0;
  if (OriginalWidth() > 0 && OriginalHeight() > 0) fOriginalAspectRatio = double(OriginalWidth()) / OriginalHeight();
}

namespace {
// The largest w : h box centred in the layer's box.
TRect fitRatio(int32_t w, int32_t h, int32_t boxW, int32_t boxH) {
  // The offsets passed are 0, so the result is relative to the box's own corner. Callers therefore
  // add Left and Top to the layer's position.
  return IEFitImageRect(w, h, boxW, boxH, 0, 0, true, true, true, true, 0, false);
}
}  // namespace

// Images take their proportions from the original size, other kinds from a ratio written as 1000 *
// r to 1000, so 1.5 becomes 1500 : 1000. A ratio of 0 gives w = 0 and leaves the box alone. For 2
// : 1 in a 200 x 200 box the fit is 200 x 100, and the layer moves down by 50 to stay centred.
void TIELayer::RestoreAspectRatio(bool PreferredOnly) {
  int64_t w, h;
  if (fKind == ielkImage) {
    w = OriginalWidth();
    h = OriginalHeight();
  } else {
    double r = PreferredAspectRatio();
    if (r == 0 && !PreferredOnly) r = fOriginalAspectRatio;
    fOriginalAspectRatio = r;
    w = IERound(1000 * r);
    h = 1000;
  }
  if (w < 1 || h < 1) return;
  const TRect box = fitRatio(int32_t(w), int32_t(h), Width(), Height());
  // Written straight to the fields, so this shift does not go through SetPosition and MoveKind is
  // not called for it. The box was computed from the old Width() and Height(), so it has to come
  // before the setters below.
  fPosX += box.Left;
  fPosY += box.Top;
  fUpdating = true;
  SetWidth(box.Width());
  SetHeight(box.Height());
  fUpdating = false;
  LayerChange(true, true);
}

void TIELayer::SetAspectRatioLocked(bool Value) {
  if (Value != fAspectRatioLocked) {
    // Locking records the current original proportions. Unlocking shrinks the box to the recorded
    // ratio, still centred, so the box then matches the proportions that were held while locked.
    if (Value) {
      RecordAspectRatio();
    } else if (fOriginalAspectRatio != 0) {
      const int64_t w = IERound(1000 * fOriginalAspectRatio);
      if (w >= 1) {
        const TRect box = fitRatio(int32_t(w), 1000, Width(), Height());
        fPosX += box.Left;
        fPosY += box.Top;
        fUpdating = true;
        SetWidth(box.Width());
        SetHeight(box.Height());
        fUpdating = false;
      }
    }
  }
  fAspectRatioLocked = Value;
  LayerChange(false, true);
}

// ---- Rotation ----

namespace {
// fmod keeps the sign of its first argument, hence the correction: -450 gives -90 and then 270.
double normalizedAngle(double v) {
  double r = std::fmod(v, 360.0);
  if (r < 0) r += 360;
  return r;
}
}  // namespace

double TIELayer::Rotate() const { return normalizedAngle(fRotate); }

void TIELayer::SetRotate(double Value) {
  // Whole multiples of 360 become 0 here, because the loops below stop at 360 and would keep it.
  // The sign survives those loops: -90 is stored as -90, and Rotate() reports it as 270.
  if (Value == std::trunc(Value) && int64_t(Value) % 360 == 0) Value = 0;
  while (Value > 360) Value -= 360;
  while (Value < -360) Value += 360;
  if (Value == Rotate()) return;
  fRotate = Value;
  LayerChange(true, true);
  RotateKind(Value);
}

// ---- Client box and drawing rectangles ----

TRect TIELayer::ClientAreaBox() {
  // Forced, so the box follows the owner's current zoom and the layer's current position. Without
  // an owner the last stored box is returned.
  CalcClientAreaBox(true);
  return fClientAreaBox;
}

TPoint TIELayer::GetDrawnPoints(int32_t Index) {
  if (Index < 0 || Index >= DrawnPointCount())
    throw EIEException("Index out of bounds (" + std::to_string(Index) + ")");
  const TRect box = ClientAreaBox();
  const TDPoint& p = fDrawnPoints.Pts[Index];
  // Drawn points are relative to the layer's box and scale with the zoom, unless the layer's size
  // is locked against it. At zoom 200 with box.Left 50, a point at 10 lands on 70, or on 60 when
  // locked.
  const bool unzoomed = fScaleLocking.Contains(ieslSize);
  const double x = unzoomed ? p.X : fOwner->ZoomX() * p.X / 100, y = unzoomed ? p.Y : fOwner->ZoomY() * p.Y / 100;
  return Point(int32_t(IERound(x)) + box.Left, int32_t(IERound(y)) + box.Top);
}

// The inverse of CalcClientAreaBox: client edges become a bitmap position and size. Position comes
// first because the size is the converted far edge minus it. The fields are written directly, so
// neither MoveKind nor LayerChange runs.
void TIELayer::SetClientAreaBox(const TRect& R) {
  if (!fOwner) return;
  fPosX = fOwner->XScr2Bmp(R.Left, false);
  fPosY = fOwner->YScr2Bmp(R.Top, false);
  fResizedWidth = fOwner->XScr2Bmp(R.Right, false) - fPosX;
  fResizedHeight = fOwner->YScr2Bmp(R.Bottom, false) - fPosY;
}

namespace {
// The client coordinate of bitmap position p, moved by a pixel where needed so that it maps back.
int32_t adjustedX(const TIELayerOwner* v, int32_t p) {
  // Converting to the screen and back can miss p through rounding. If p = 7 gives 10 and 10 maps
  // back to 6, the result is 11. The correction is a single step, not a search.
  int32_t x = v->XBmp2Scr(p, false);
  const int32_t back = v->XScr2Bmp(x, false);
  if (p > back) ++x;
  else if (p < back) --x;
  return x;
}
int32_t adjustedY(const TIELayerOwner* v, int32_t p) {
  int32_t y = v->YBmp2Scr(p, false);
  const int32_t back = v->YScr2Bmp(y, false);
  if (p > back) ++y;
  else if (p < back) --y;
  return y;
}
}  // namespace

void TIELayer::CalcClientAreaBox(bool Force) {
  if (!fOwner) return;
  // Without Force the stored box is kept, except for hidden layers and for images whose bitmap is
  // smaller than the owner's minimum in either direction.
  if (!Force) {
    bool recompute = !fVisible;
    if (fKind == ielkImage) {
      TIEBitmap* b = GetBitmap();
      const int32_t minSize = fOwner->MinBitmapSize();
      if (b && (b->Width() < minSize || b->Height() < minSize)) recompute = true;
    }
    if (!recompute) return;
  }
  const int32_t x1 = adjustedX(fOwner, PosX()), y1 = adjustedY(fOwner, PosY());
  int32_t w, h;
  // A size locked against scaling is used directly as client pixels; only the position follows the
  // zoom.
  if (fScaleLocking.Contains(ieslSize)) {
    w = Width();
    h = Height();
  } else {
    // The far edge is converted on its own and the size is the difference. Two layers that touch
    // in the bitmap thus share the same client coordinate, which scaling the width by itself would
    // not ensure.
    w = adjustedX(fOwner, PosX() + Width()) - x1;
    h = adjustedY(fOwner, PosY() + Height()) - y1;
  }
  fClientAreaBox = Rect(x1, y1, x1 + w, y1 + h);
}

// Starts from the stored fClientAreaBox without refreshing it, so CalcClientAreaBox must have run
// for the current state. When cropping applies, source and destination are cut together at the
// edges of layer 0, which keeps the scale of the visible part. The result is also kept in
// fDrawingInfo.
TIEDrawingInfo TIELayer::CalcDrawingRects(int32_t SrcW, int32_t SrcH) {
  TIEDrawingInfo d;
  d.XDst = fClientAreaBox.Left;
  d.YDst = fClientAreaBox.Top;
  d.WidthDst = fClientAreaBox.Width();
  d.HeightDst = fClientAreaBox.Height();
  d.WidthSrc = SrcW;
  d.HeightSrc = SrcH;
  if (fOwner && (fCropped || fOwner->LayersCropped()) && fOwner->LayersCount() > 0) {
    TIELayer* l0 = fOwner->GetLayer(0);
    const int32_t L = l0->PosX(), T = l0->PosY(), R = L + l0->Width(), B = T + l0->Height();
    // The uncropped size, saved before the cuts below, because the far edge steps need the
    // original scale.
    const int32_t boxW = d.WidthDst, boxH = d.HeightDst;
    if (fOwner->XScr2Bmp(d.XDst, false) < L) {
      // A layer at -20 with width 100, a 200 pixel source and L = 0 skips 40 source pixels and
      // keeps 160. The destination then runs from L to the layer's own right edge.
      d.XSrc = -int32_t(IETrunc(double(PosX() - L) * SrcW / Width()));
      d.WidthSrc = SrcW - d.XSrc;
      d.XDst = fOwner->XBmp2Scr(L, false);
      d.WidthDst = fOwner->XBmp2Scr(PosX() + Width(), false) - d.XDst;
    }
    if (fOwner->YScr2Bmp(d.YDst, false) < T) {
      d.YSrc = -int32_t(IETrunc(double(PosY() - T) * SrcH / Height()));
      d.HeightSrc = SrcH - d.YSrc;
      d.YDst = fOwner->YBmp2Scr(T, false);
      d.HeightDst = fOwner->YBmp2Scr(PosY() + Height(), false) - d.YDst;
    }
    // Runs after the left cut, as it measures from the XDst set there. SrcW / boxW is source
    // pixels per client pixel: 200 / 100 with 60 client pixels left gives 120 source pixels. The
    // check on boxW avoids dividing by zero.
    if (fOwner->XScr2Bmp(d.XDst + d.WidthDst, false) > R && boxW > 0) {
      d.WidthDst = fOwner->XBmp2Scr(R, false) - d.XDst;
      d.WidthSrc = int32_t(IETrunc(double(SrcW) / boxW * d.WidthDst));
    }
    if (fOwner->YScr2Bmp(d.YDst + d.HeightDst, false) > B && boxH > 0) {
      d.HeightDst = fOwner->YBmp2Scr(B, false) - d.YDst;
      d.HeightSrc = int32_t(IETrunc(double(SrcH) / boxH * d.HeightDst));
    }
  }
  fDrawingInfo = d;
  return d;
}

// ---- Conversions ----

int32_t TIELayer::ConvXScr2Bmp(int32_t x) const {
  if (!fOwner || Width() == 0) return 0;
  // The result is in pixels of the layer's original size, not of the view. The layer's zoomed
  // position is removed first, then the view converts, then the value is scaled from the layer's
  // size to the original. With original width 400 and layer width 100, a view result of 20 becomes
  // 80.
  const int32_t off = int32_t(IETrunc(PosX() * fOwner->ZoomX() / 100));
  return int32_t(IETrunc(double(fOwner->XScr2Bmp(x - off, false)) * OriginalWidth() / Width()));
}

int32_t TIELayer::ConvYScr2Bmp(int32_t y) const {
  if (!fOwner || Height() == 0) return 0;
  const int32_t off = int32_t(IETrunc(PosY() * fOwner->ZoomY() / 100));
  return int32_t(IETrunc(double(fOwner->YScr2Bmp(y - off, false)) * OriginalHeight() / Height()));
}

int32_t TIELayer::ConvXBmp2Scr(int32_t x) const {
  // OriginalWidth() is the divisor here, so an empty original returns 0 instead of dividing by it.
  if (!fOwner || OriginalWidth() < 1) return 0;
  return fOwner->XBmp2Scr(int32_t(IETrunc(double(Width()) * x / OriginalWidth())), false) +
         int32_t(IETrunc(PosX() * fOwner->ZoomX() / 100));
}

int32_t TIELayer::ConvYBmp2Scr(int32_t y) const {
  if (!fOwner || OriginalHeight() < 1) return 0;
  return fOwner->YBmp2Scr(int32_t(IETrunc(double(Height()) * y / OriginalHeight())), false) +
         int32_t(IETrunc(PosY() * fOwner->ZoomY() / 100));
}

// Walks the point from client area to bitmap to range, then back out to bitmap and client area,
// stopping once it reaches To. Range is thousandths of the box at OX, OY with size RW x RH: with
// OX = 100 and RW = 200, bitmap 150 is range 250. Either client step needs an owner and raises
// without one.
void TIELayer::ConvertPointBase(double& X, double& Y, double OX, double OY, double RW, double RH,
                                TIEPointBase From, TIEPointBase To) const {
  if (From == To) return;
  // Keeps the division in the bitmap to range step from meeting an empty box.
  RW = std::max(RW, 1.0);
  RH = std::max(RH, 1.0);
  TIEPointBase at = From;
  if (at == iepbClientArea) {
    if (!fOwner) throw EIEException("Base Conversion Error");
    X = fOwner->XScr2Bmp(int32_t(IERound(X)), false);
    Y = fOwner->YScr2Bmp(int32_t(IERound(Y)), false);
    at = iepbBitmap;
    if (To == iepbBitmap) return;
  }
  if (at == iepbBitmap) {
    X = (X - OX) / RW * 1000;
    Y = (Y - OY) / RH * 1000;
    at = iepbRange;
    if (To == iepbRange) return;
  }
  // In the range base now.
  X = X / 1000 * RW + OX;
  Y = Y / 1000 * RH + OY;
  if (To == iepbBitmap) return;
  if (To != iepbClientArea || !fOwner) throw EIEException("Base Conversion Error");
  X = fOwner->XBmp2Scr(int32_t(IERound(X)), false);
  Y = fOwner->YBmp2Scr(int32_t(IERound(Y)), false);
}

// ---- Hit test ----

bool TIELayer::UsesCache(int32_t Index) const {
  if (fForceLayerCaching) return true;
  if (!fOwner) return false;
  const int32_t c = fOwner->LayersCaching();
  // -1 caches every layer; otherwise the value is a count from the bottom index, so 3 covers
  // indexes 0, 1 and 2.
  return c == -1 || c > Index;
}

TIEBitmap* TIELayer::HitTestBitmap() {
  // A null result tells PointOverLayer to settle for the outline test alone, so transparent parts
  // of an uncached layer count as hits.
  if (!UsesCache(LayerIndex())) return nullptr;
  return GetBitmap();
}

// Tests the outline first and looks at alpha only for points inside it. PtTolerance widens the
// plain box but is not passed to the rotated outline test. The box is the stored one, so it must
// be up to date.
bool TIELayer::PointOverLayer(int32_t ScrX, int32_t ScrY, bool CanSelectAlpha, int32_t PtTolerance) {
  bool inside;
  if (DrawingIsRotated()) {
    inside = PointInRotatedOutline(ScrX, ScrY);
  } else {
    const TRect& b = fClientAreaBox;
    inside = ScrX >= b.Left - PtTolerance && ScrX <= b.Right + PtTolerance && ScrY >= b.Top - PtTolerance &&
             ScrY <= b.Bottom + PtTolerance;
  }
  if (!inside || CanSelectAlpha) return inside;
  TIEBitmap* bmp = HitTestBitmap();
  if (!bmp) return inside;
  if (bmp->Width() < 1 || bmp->Height() < 1) return inside;
  if (!bmp->HasAlphaChannel()) return true;
  auto alphaAt = [&](int32_t x, int32_t y) {
    // Clamped because the tolerance, and the probes below, can reach outside the bitmap.
    const int32_t bx = std::clamp(ConvXScr2Bmp(x), 0, bmp->Width() - 1);
    const int32_t by = std::clamp(ConvYScr2Bmp(y), 0, bmp->Height() - 1);
    return bmp->GetAlpha(bx, by);
  };
  if (alphaAt(ScrX, ScrY) > 0) return true;
  // Probes left, right, down and up at growing distance, never diagonally. A tolerance of 2 adds
  // at most 8 lookups.
  for (int32_t d = 1; d <= PtTolerance; ++d)
    if (alphaAt(ScrX + d, ScrY) > 0 || alphaAt(ScrX - d, ScrY) > 0 || alphaAt(ScrX, ScrY + d) > 0 ||
        alphaAt(ScrX, ScrY - d) > 0)
      return true;
  return false;
}

namespace {
// Shape, polyline and text layers whose aspect is locked keep their drawing's proportions: a
// turn resizes their box around it.
bool keepsItsShape(const TIELayer* l) {
  const TIELayerKind k = l->Kind();
  return (k == ielkShape || k == ielkPolyline || k == ielkText) && l->AspectRatioLocked();
}
TIERotateMode textRotateMode(TIELayerOwner* Owner) { return Owner ? Owner->LayersTextRotateMode() : iermTextOnly; }
}  // namespace

double TIELayer::turnedAngle() const {
  const auto* t = dynamic_cast<const TIETextLayer*>(this);
  // In shape only mode the text's border carries the turn, so its angle is the one that shows.
  if (t && textRotateMode(fOwner) == iermShapeOnly) return t->BorderRotate();
  return Rotate();
}

double TIELayer::GetUIRotateValue(bool Alternative) const {
  if (const auto* a = dynamic_cast<const TIEAngleLayer*>(this)) return Alternative ? a->StartAngle() : a->EndAngle();
  return turnedAngle();
}

void TIELayer::SetUIRotateChange(double Change, bool Alternative) {
  if (fKind == ielkAngle) {
    // The user turns one arm of an angle: the second, or with Alternative the first.
    auto* a = static_cast<TIEAngleLayer*>(this);
    if (Alternative)
      a->SetStartAngle(a->StartAngle() + Change);
    else
      a->SetEndAngle(a->EndAngle() + Change);
    return;
  }
  auto* t = dynamic_cast<TIETextLayer*>(this);
  // Layers that are not text get iermTextOnly, which keeps the next line from using a null t. For
  // text, a mode that is neither of the two named here turns both border and text.
  const TIERotateMode mode = t ? textRotateMode(fOwner) : iermTextOnly;
  if (mode != iermTextOnly) t->SetBorderRotate(t->BorderRotate() + Change);
  if (mode != iermShapeOnly) SetRotate(Rotate() + Change);
  if (!keepsItsShape(this) || !fOwner || !fOwner->LayerOptions().Contains(loResizeOnRotate)) return;
  // Needs IE_SaveUnrotatedSize to have stored a positive size beforehand; otherwise the box keeps
  // its size.
  if (fUnrotatedSize.cx <= 0 || fUnrotatedSize.cy <= 0) return;
  // The box becomes the bounding box of the unrotated size turned by the angle the drawing shows.
  const double a = turnedAngle() * std::numbers::pi / 180;
  const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
  // A saved 100 x 50 becomes 50 x 100 at 90 degrees and about 106 x 106 at 45. Working from the
  // saved size and the full angle, not from the current box and Change, keeps repeated turns from
  // making the box grow.
  SetWidthD(fUnrotatedSize.cx * c + fUnrotatedSize.cy * s);
  SetHeightD(fUnrotatedSize.cx * s + fUnrotatedSize.cy * c);
}

// Other kinds simply save their present size. For those that keep their shape, the box may already
// be the bounding box of a turned drawing, so the size at angle 0 is worked out by placing the
// drawing's corners as shown and turning them back.
void TIELayer::IE_SaveUnrotatedSize() {
  fUnrotatedSize = TSize{Width(), Height()};
  if (!keepsItsShape(this)) return;
  const int32_t x = PosX(), y = PosY(), w = Width(), h = Height();
  TRect box = Rect(x, y, x + w, y + h);
  const double r = fOriginalAspectRatio != 0 ? fOriginalAspectRatio : PreferredAspectRatio();
  if (r != 0 && w > 0 && h > 0) {
    // The drawing fills only the part of the box that has its ratio: ratio 2 in a 200 x 200 box is
    // 200 x 100, starting 50 down.
    const TRect fit = fitRatio(int32_t(IERound(1000 * r)), 1000, w, h);
    box = Rect(x + fit.Left, y + fit.Top, x + fit.Right, y + fit.Bottom);
  }
  TPoint corners[4] = {Point(box.Left, box.Top), Point(box.Right, box.Top), Point(box.Right, box.Bottom),
                       Point(box.Left, box.Bottom)};
  const double angle = turnedAngle();
  if (angle != 0) {
    // The drawing turned inside the layer's box: its corners as they are drawn.
    IERotatePoints(corners, 4, angle, (box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2);
    IEStretchPolyline(corners, 4, Rect(x, y, x + w, y + h), true);
  }
  // Undoing the angle about the layer's centre makes the sides level again, so width can be read
  // from the top corners and height from bottom left against top right.
  IERotatePoints(corners, 4, -angle, x + w / 2, y + h / 2);
  fUnrotatedSize = TSize{corners[1].X - corners[0].X, corners[3].Y - corners[1].Y};
}
