// TIEBitmap geometry: canvas resizing with alignment, moving regions, crops, rotation and flips.
// The rotation, flip and crop engines belong to the processing layer; this file decides which one
// runs and what happens around it, in particular with the alpha channel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "core/clip_rect.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"
#include "processing/alpha_rect.h"
#include "processing/crop.h"
#include "processing/flip.h"
#include "processing/join_morph.h"
#include "processing/rotate.h"

namespace {

// clNone as a fill value: the background is transparent.
constexpr double kTransparentBackground = 536870911.0;

[[noreturn]] void RaiseInvalidSize() {
  throw EIEException("Invalid size");
}

// Where the part kept of a side shrinking from oldSize to newSize starts, by alignment.
int32_t ShrinkOffset(int32_t oldSize, int32_t newSize, int32_t align) {
  return align == 0 ? 0 : align == 1 ? (oldSize - newSize) / 2 : oldSize - newSize;
}

// Before a dimension shrinks: moves the part to keep to the start (columns or rows 0 ..).
void KeepPartOnShrink(TIEBitmap* b, bool horizontal, int32_t newSize, int32_t align, double value) {
  const int32_t oldSize = horizontal ? b->Width() : b->Height();
  if (newSize >= oldSize || align == 0) return; // growing, or left / top alignment
  const int32_t from = ShrinkOffset(oldSize, newSize, align);
  if (horizontal)
    b->MoveRegion(from, 0, from + newSize - 1, b->Height() - 1, 0, 0, value, true);
  else
    b->MoveRegion(0, from, b->Width() - 1, from + newSize - 1, 0, 0, value, true);
}

// After a dimension grew from oldSize: fills the new part and moves the old content into place.
void PlaceOnGrow(TIEBitmap* b, bool horizontal, int32_t oldSize, int32_t oldOther, int32_t align,
                 double value) {
  const int32_t newSize = horizontal ? b->Width() : b->Height();
  if (newSize <= oldSize) return;
  const int32_t to = align == 1 ? (newSize - oldSize) / 2 : newSize - oldSize;
  if (horizontal) {
    b->FillRect(oldSize, 0, newSize - 1, b->Height() - 1, value);
    if (align != 0 && oldSize > 0) b->MoveRegion(0, 0, oldSize - 1, oldOther - 1, to, 0, value, true);
  } else {
    b->FillRect(0, oldSize, b->Width() - 1, newSize - 1, value);
    if (align != 0 && oldSize > 0) b->MoveRegion(0, 0, b->Width() - 1, oldSize - 1, 0, to, value, true);
  }
}

// Storage a crop can be copied into row by row: pixels of whole bytes, held by the bitmap.
bool CuttableStorage(const TIEBitmap* b) {
  return !b->IsVirtual() && b->Location() != ieTBitmap && b->PixelFormat() != ieNull &&
         b->BitCount() % 8 == 0;
}

// B's W x H pixels from (X, Y) in new storage of B's own kind, each row copied once. Returns the
// old storage, so that a later failure can put it back.
std::unique_ptr<TIEBitmap> CutRows(TIEBitmap* b, int32_t X, int32_t Y, int32_t W, int32_t H) {
  auto old = std::make_unique<TIEBitmap>();
  b->SwitchTo(old.get());
  // Every row is written below; the allocation clears the padding.
  if (!b->AllocateToWrite(W, H, old->PixelFormat())) {
    old->SwitchTo(b);
    throw EIEException("Bitmap is unavailable");
  }
  old->CopyPaletteTo(b);
  const TIEReadAccess read(old.get());
  const TIEDataAccess access = b->Access();
  b->SetAccess(TIEDataAccess{iedWrite});
  const int64_t bytes = b->BitCount() / 8;
  for (int32_t y = 0; y < H; ++y)
    std::memcpy(b->GetScanLine(y), static_cast<const uint8_t*>(old->GetScanLine(Y + y)) + X * bytes,
                size_t(W * bytes));
  b->SetAccess(access);
  return old;
}

// A crop without the general path's moves: false, with nothing changed, where the storage or the
// alpha channel does not allow it (or nothing would be left).
bool CutInPlace(TIEBitmap* b, int32_t X, int32_t Y, int32_t W, int32_t H) {
  const TIEBitmap* a = b->IsAlpha() ? nullptr : b->AlphaChannelOpt();
  if (W < 1 || H < 1 || !CuttableStorage(b) ||
      (a && (!CuttableStorage(a) || a->Width() != b->Width() || a->Height() != b->Height())))
    return false;
  std::unique_ptr<TIEBitmap> alpha = a ? b->DetachAlphaChannel(false) : nullptr, oldAlpha;
  try {
    if (alpha) oldAlpha = CutRows(alpha.get(), X, Y, W, H);
    CutRows(b, X, Y, W, H);
  } catch (...) {
    if (oldAlpha) oldAlpha->SwitchTo(alpha.get());
    if (alpha) b->ReplaceAlphaChannel(std::move(alpha));
    throw;
  }
  if (alpha) b->ReplaceAlphaChannel(std::move(alpha));
  return true;
}

} // namespace

// ---- Canvas size ----

void TIEBitmap::Resize(int32_t NewWidth, int32_t NewHeight, double BackgroundValue, int32_t FillAlpha,
                       TIEHAlign HorizAlign, TIEVAlign VertAlign) {
  if (NewWidth < 0 || NewHeight < 0) RaiseInvalidSize();
  if (BackgroundValue == kTransparentBackground) FillAlpha = 0;
  if (FillAlpha < 255) AlphaChannel();
  if (fIsVirtual) {
    SetWidth(NewWidth);
    SetHeight(NewHeight);
    return;
  }
  const int32_t w0 = fWidth, h0 = fHeight;
  if (NewWidth == w0 && NewHeight == h0) return;
  TIEBitmap* alpha = fIsAlpha ? nullptr : fAlphaChannel.get();
  const int32_t ha = int32_t(HorizAlign), va = int32_t(VertAlign);
  if (NewWidth <= w0 && NewHeight <= h0 &&
      CutInPlace(this, ShrinkOffset(w0, NewWidth, ha), ShrinkOffset(h0, NewHeight, va), NewWidth,
                 NewHeight)) {
    Changed();
    return;
  }
  KeepPartOnShrink(this, true, NewWidth, ha, BackgroundValue);
  KeepPartOnShrink(this, false, NewHeight, va, BackgroundValue);
  if (alpha) {
    KeepPartOnShrink(alpha, true, NewWidth, ha, FillAlpha);
    KeepPartOnShrink(alpha, false, NewHeight, va, FillAlpha);
  }
  SetWidth(NewWidth); // the alpha channel follows
  SetHeight(NewHeight);
  alpha = fIsAlpha ? nullptr : fAlphaChannel.get();
  PlaceOnGrow(this, true, w0, h0, ha, BackgroundValue);
  PlaceOnGrow(this, false, h0, w0, va, BackgroundValue);
  if (alpha) {
    PlaceOnGrow(alpha, true, w0, h0, ha, FillAlpha);
    PlaceOnGrow(alpha, false, h0, w0, va, FillAlpha);
  }
  Changed();
}

void TIEBitmap::Resize(int32_t AddLeft, int32_t AddTop, int32_t AddRight, int32_t AddBottom,
                       double BackgroundValue, int32_t FillAlpha) {
  if (BackgroundValue == kTransparentBackground) FillAlpha = 0;
  const int64_t newW = int64_t(AddLeft) + fWidth + AddRight, newH = int64_t(AddTop) + fHeight + AddBottom;
  // Checked before anything changes, so that a bad request loses nothing.
  if (newW < 0 || newH < 0 || newW > INT32_MAX || newH > INT32_MAX) RaiseInvalidSize();
  if (FillAlpha < 255) AlphaChannel();
  if (fWidth > -int64_t(AddLeft) && fHeight > -int64_t(AddTop)) {
    if (AddLeft != 0 || AddTop != 0)
      Resize(fWidth + AddLeft, fHeight + AddTop, BackgroundValue, FillAlpha, iehRight, ievBottom);
    if (AddRight != 0 || AddBottom != 0)
      Resize(fWidth + AddRight, fHeight + AddBottom, BackgroundValue, FillAlpha, iehLeft, ievTop);
  } else {
    // Everything is cut away: what remains is background.
    Clear();
    Resize(int32_t(newW), int32_t(newH), BackgroundValue, FillAlpha, iehLeft, ievTop);
  }
}

void TIEBitmap::MoveRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t DstX, int32_t DstY,
                           double BackgroundValue, bool FillSource) {
  if (int64_t(x2) < x1 || int64_t(y2) < y1 || IsEmpty()) return;
  // Only the part of the region inside the image has pixels to move; the copy keeps its place
  // relative to the region's corner.
  const std::optional<TRect> part = IEClipRect(fWidth, fHeight, x1, y1, x2, y2, ircInclusive);
  TIEBitmap temp;
  if (part) {
    if (!temp.Allocate(part->Right - part->Left + 1, part->Bottom - part->Top + 1, fPixelFormat))
      throw EIEException("Bitmap is unavailable");
    CopyRectTo(&temp, part->Left, part->Top, 0, 0, temp.Width(), temp.Height(), false);
  }
  if (FillSource) FillRect(x1, y1, x2, y2, BackgroundValue);
  if (!part) return;
  const int64_t dx = int64_t(DstX) + (int64_t(part->Left) - x1),
                dy = int64_t(DstY) + (int64_t(part->Top) - y1);
  if (dx >= fWidth || dy >= fHeight || dx <= -int64_t(temp.Width()) || dy <= -int64_t(temp.Height())) return;
  temp.CopyRectTo(this, 0, 0, int32_t(dx), int32_t(dy), temp.Width(), temp.Height(), false);
}

// ---- Crops ----

void TIEBitmap::Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor FillColor) {
  if (x1 == 0 && y1 == 0 && x2 == fWidth - 1 && y2 == fHeight - 1) return;
  if (x1 > x2 || y2 < y1) return;
  const int64_t w = int64_t(x2) - x1 + 1, h = int64_t(y2) - y1 + 1;
  if (w > INT32_MAX || h > INT32_MAX) RaiseInvalidSize();
  const bool transparent = FillColor == clNone;
  const bool reachesOutside = x1 < 0 || y1 < 0 || x2 >= fWidth || y2 >= fHeight;
  if (fPixelFormat == ieNull) return;
  auto temp = std::make_unique<TIEBitmap>();
  if (!temp->Allocate(int32_t(w), int32_t(h), fPixelFormat)) throw EIEException("Bitmap is unavailable");
  // A transparent fill still needs defined pixels: zeros.
  temp->Fill(transparent ? 0.0 : double(FillColor));
  const int32_t sx = std::max(x1, 0), sy = std::max(y1, 0);
  const int32_t dx = int32_t(std::max<int64_t>(-int64_t(x1), 0)),
                dy = int32_t(std::max<int64_t>(-int64_t(y1), 0));
  CopyRectTo(temp.get(), sx, sy, dx, dy, int32_t(w), int32_t(h), false);
  if (fPixelFormat == ie8p) CopyPaletteTo(temp.get());
  // AssignImage takes the profile of its source: the cut keeps this image's colours.
  IEAssignColorProfile(temp.get(), this);
  // With a transparent fill the outside part must be see-through, so a channel is needed.
  if (!fIsAlpha && transparent && reachesOutside) AlphaChannel();
  std::unique_ptr<TIEBitmap> tempAlpha;
  if (!fIsAlpha && fAlphaChannel) {
    tempAlpha = std::make_unique<TIEBitmap>();
    if (!tempAlpha->Allocate(int32_t(w), int32_t(h), ie8g)) throw EIEException("Bitmap is unavailable");
    tempAlpha->Fill(transparent ? 0.0 : 255.0);
    fAlphaChannel->CopyRectTo(tempAlpha.get(), sx, sy, dx, dy, int32_t(w), int32_t(h), false);
  }
  AssignImage(temp.get());
  if (tempAlpha) {
    fAlphaChannel->AssignImage(tempAlpha.get());
    fAlphaChannel->SyncFull();
  }
  Changed();
}

void TIEBitmap::Crop(const TRect& Rect, TColor FillColor) {
  Crop(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, FillColor);
}

void TIEBitmap::Crop(const TRect& Rect, double Rotation, TIEAntialiasMode AntialiasMode) {
  _IECropRotated(this, Rect, Rotation, AntialiasMode);
  Changed();
}

void TIEBitmap::Crop(const std::vector<TDPoint>& Quadrilater) {
  if (_IECropPerspective(this, Quadrilater)) Changed();
}

bool TIEBitmap::CropAlpha() {
  const TRect r = _IEGetNonTransparentRect(this);
  if (r.Right < 0 || r.Bottom < 0) return false;
  Crop(r, clNone);
  return true;
}

// ---- Rotation and flips ----

void TIEBitmap::Rotate(double Angle, TIEAntialiasMode AntiAliasMode, TColor BackgroundColor) {
  RotateEx(Angle, AntiAliasMode, BackgroundColor, OnProgress, this);
}

void TIEBitmap::Rotate(double Angle, bool AntiAlias, TIEAntialiasMode AntialiasMode, TColor BackgroundColor) {
  RotateEx(Angle, AntiAlias ? AntialiasMode : ierNone, BackgroundColor, OnProgress, this);
}

void TIEBitmap::RotateEx(double Angle, TIEAntialiasMode AntialiasMode, TColor BackgroundColor,
                         const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (Angle == 0) return;
  // The alpha turns alongside on its own copy; the area the rotation uncovers becomes
  // transparent there (background 0).
  std::unique_ptr<TIEBitmap> a;
  if (!fIsAlpha && (fAlphaChannel || BackgroundColor == clNone))
    a = std::make_unique<TIEBitmap>(AlphaChannel());
  const TIEPixelFormat pf = fPixelFormat;
  if (AntialiasMode != ierNone && (pf == ie24RGB || pf == ie1g)) {
    const bool right = Angle == std::trunc(Angle) && std::fmod(Angle, 90.0) == 0;
    if (AntialiasMode != ierFast && !right && pf == ie24RGB) {
      if (a) _IERotateInterpolated8(a.get(), 0, AntialiasMode, Angle);
      _IERotateInterpolated(this, BackgroundColor, AntialiasMode, Sender, OnProgress, Angle);
    } else {
      if (a) {
        if (pf == ie24RGB)
          _IERotateEngine8(a.get(), true, 0, Sender, OnProgress, Angle);
        else
          _IERotateNearest8(a.get(), 0, Angle);
      }
      _IERotateEngine(this, true, Sender, OnProgress, ColorToRGBRecord(BackgroundColor), Angle);
    }
  } else {
    if (a) _IERotateNearestAny(a.get(), 0, nullptr, {}, Angle);
    _IERotateNearestAny(this, BackgroundColor, Sender, OnProgress, Angle);
  }
  if (a) {
    // The channel must match the image whatever the engines did to the sizes.
    if (a->Width() != fWidth || a->Height() != fHeight) a->Resize(fWidth, fHeight, 0, 255, iehLeft, ievTop);
    AlphaChannel()->AssignEx(a.get(), false);
    fAlphaChannel->SyncFull();
  }
  Changed();
}

void TIEBitmap::Flip(TFlipDir Dir) {
  if (Dir != fdHorizontal && Dir != fdVertical) return;
  _IEFlip(this, Dir);
  Changed();
}

// ---- Drawing and joining ----

void TIEBitmap::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor PenColor, int32_t PenWidth,
                          int32_t PenTransparency, TColor BrushColor, int32_t BrushTransparency) {
  TIECanvas* c = IECanvas();
  if (!c) return;
  c->Pen()->SetColor(PenColor);
  c->Pen()->SetStyle(PenColor == clNone ? psClear : psSolid);
  c->Pen()->SetWidth(float(PenWidth));
  c->Pen()->SetTransparency(PenTransparency);
  c->Brush()->SetColor(BrushColor);
  c->Brush()->SetStyle(BrushColor == clNone ? bsClear : bsSolid);
  c->Brush()->SetTransparency(BrushTransparency);
  c->Rectangle(X1, Y1, X2, Y2);
}

int32_t TIEBitmap::JoinBitmaps(TIEBitmap* Source1, TIEBitmap* Source2, bool JoinVertically, TColor BGColor,
                               bool StripOverlap, double MinEquality, double Coverage) {
  return _IEJoinBitmapsEngine(this, Source1 ? Source1 : this, Source2 ? Source2 : this, JoinVertically,
                              BGColor, StripOverlap, MinEquality, 0.0, 0.5, Coverage, OnProgress, this);
}
