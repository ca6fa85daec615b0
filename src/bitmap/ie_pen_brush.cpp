// Pens and brushes of the drawing canvas, and the gradient geometry they share.
#include "bitmap/gdip_binding.h"
#include "bitmap/ie_canvas.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"

// Keeps GDI+ pen and brush handles in step with the toolkit pen and brush they wrap, either of
// which may be null. Constructors copy the toolkit values first and create a handle only when GDI+
// is available. Pen setters then alter the live handle in place, while a change to a brush's
// colours, style or gradient deletes and rebuilds its handle. Properties the toolkit object shares
// are passed on to it as well. IEGetGradientPoints supplies the end points for gradient brushes
// here and for gradient-filled text.
TPenStyle IEGPPenStyleToPenStyle(TIEGPPenStyle Style) {
  switch (Style) {
  case iegpDash:
    return psDash;
  case iegpDot:
    return psDot;
  case iegpDashDot:
    return psDashDot;
  case iegpDashDotDot:
    return psDashDotDot;
  // psAlternate and psUserStyle serve as carriers for the two extra dash kinds: TIEPen::SetStyle
  // turns the first into the stock GDI+ dash and the second into a custom 10 on, 5 off pattern.
  // The two mappings have to change together.
  case iegpNarrowDash:
    return psAlternate;
  case iegpWideDash:
    return psUserStyle;
  default:
    return psSolid;
  }
}

int32_t IEFontStyleToGPStyle(TFontStyles Style) {
  int32_t r = 0;
  if (Style.Contains(fsBold)) r |= FontStyleBold;
  if (Style.Contains(fsItalic)) r |= FontStyleItalic;
  if (Style.Contains(fsUnderline)) r |= FontStyleUnderline;
  if (Style.Contains(fsStrikeOut)) r |= FontStyleStrikeout;
  return r;
}

// P1 receives the first colour and P2 the second. Both start at the top left corner, and a case
// sets only what differs from that.
void IEGetGradientPoints(TIEGDIPlusGradient Dir, const TRect& Rect, TIEGPPointF& P1, TIEGPPointF& P2) {
  // Widened to 64 bits so that R - L cannot overflow for extreme rectangles.
  const int64_t L = Rect.Left, T = Rect.Top, R = Rect.Right, B = Rect.Bottom;
  const int64_t hw = (R - L) / 2, hh = (B - T) / 2;
  const int64_t ow = IERound(double(R - L) * 1.75), oh = IERound(double(B - T) * 1.75);
  auto pt = [](int64_t x, int64_t y) { return TIEGPPointF{float(x), float(y)}; };
  P1 = pt(L, T);
  P2 = pt(L, T);
  switch (Dir) {
  case gpgVertical:
    P2 = pt(L, B);
    break;
  case gpgHorzCenter:
    // The blend ends halfway. For a width of 100 it runs from 0 to 50, and the mirrored wrap mode
    // of the brushes brings it back to the first colour at 100.
    P2 = pt(L + hw, T);
    break;
  case gpgVertCenter:
    P2 = pt(L, T + hh);
    break;
  case gpgDiagonal:
    P2 = pt(R, B);
    break;
  case gpgDiagonal2:
    P1 = pt(R, T);
    P2 = pt(L, B);
    break;
  case gpgDiagCenter:
    P2 = pt(L + hw, T + hh);
    break;
  case gpgDiagCenter2:
    P1 = pt(R, T);
    P2 = pt(L + hw, T + hh);
    break;
  case gpgLeft:
    // The start lies outside the rectangle, so only the later part of the blend shows: for 0 to
    // 100, ow is 175 and P1 sits at -75, which puts the left side 75 / 175 = 43% of the way to the
    // second colour.
    P1 = pt(R - ow, T);
    P2 = pt(R, T);
    break;
  case gpgRight:
    P2 = pt(L + ow, T);
    break;
  case gpgTop:
    P1 = pt(L, B - oh);
    P2 = pt(L, B);
    break;
  case gpgBottom:
    P2 = pt(L, T + oh);
    break;
  case gpgTopLeft:
    P1 = pt(R - ow, B - oh);
    P2 = pt(R, B);
    break;
  case gpgTopRight:
    P1 = pt(L + ow, B - oh);
    P2 = pt(L, B);
    break;
  case gpgBottomLeft:
    P1 = pt(R, T);
    P2 = pt(R - ow, T + oh);
    break;
  case gpgBottomRight:
    P2 = pt(L + ow, T + oh);
    break;
  // gpgNone gets horizontal points too, so a caller wanting no gradient has to decide that
  // beforehand, as IEGPDrawStyledText does.
  default: // gpgNone, gpgHorizontal
    P2 = pt(R, T);
    break;
  }
}

namespace {
[[noreturn]] void CannotCreate(int32_t Number) {
  IERaise(IEERR_GDIPLUS_OBJECT, Number);
}
} // namespace

// ---- TIEPen ----

TIEPen::TIEPen(TPen* Pen) : fPen(Pen) {
  if (fPen) {
    fColor = fPen->Color();
    fWidth = float(fPen->Width());
    fStyle = fPen->Style();
    fMode = fPen->Mode();
  }
  if (IEGDIPAvailable()) RecreatePen();
}

TIEPen::~TIEPen() {
  if (fGHandle) GdipDeletePen(fGHandle);
}

uint32_t TIEPen::GetARGB() const {
  // A clear pen is drawn with alpha 0 while fColor keeps its value, so the colour returns when the
  // style changes. The clamp keeps the narrowing cast from wrapping.
  return IEColorToARGB(fColor, fStyle == psClear ? 0 : uint8_t(std::clamp(fTransparency, 0, 255)));
}

void TIEPen::RecreatePen() {
  if (fGHandle) {
    GdipDeletePen(fGHandle);
    fGHandle = nullptr;
  }
  if (GdipCreatePen1(GetARGB(), fWidth, UnitPixel, &fGHandle) != Ok || !fGHandle) CannotCreate(21002);
  // The style setter applies everything but psSolid again; a solid pen starts solid anyway.
  const TPenStyle s = fStyle;
  fStyle = psSolid;
  SetStyle(s);
  GdipSetPenLineJoin(fGHandle, int(fLineJoin));
  // The enum counts from 0 to 10 but the GDI+ cap values have gaps, so the ordinal selects an
  // entry: 4 gives 16. The clamp keeps the index inside the table, and the copies in
  // SetLineStartCap and SetLineEndCap must match this one.
  static const int kCaps[] = {0, 1, 2, 3, 16, 17, 18, 19, 20, 255, 240};
  GdipSetPenStartCap(fGHandle, kCaps[std::clamp(int(fLineStartCap), 0, 10)]);
  GdipSetPenEndCap(fGHandle, kCaps[std::clamp(int(fLineEndCap), 0, 10)]);
}

void TIEPen::SetColor(TColor Value) {
  if (Value == fColor) return;
  fColor = Value;
  if (fGHandle) GdipSetPenColor(fGHandle, GetARGB());
  if (fPen) fPen->SetColor(Value);
}

void TIEPen::SetTransparency(int32_t Value) {
  if (Value == fTransparency) return;
  // Only the GDI+ handle learns of this; the toolkit pen is not told.
  fTransparency = Value;
  if (fGHandle) GdipSetPenColor(fGHandle, GetARGB());
}

void TIEPen::SetWidth(float Value) {
  if (Value == fWidth) return;
  fWidth = Value;
  // GDI+ gets the fractional width, never below 0, while the toolkit pen gets it truncated: 1.5
  // stays 1.5 here and becomes 1 there.
  if (fGHandle) GdipSetPenWidth(fGHandle, std::max(0.0f, Value));
  if (fPen) fPen->SetWidth(int32_t(IETrunc(double(Value))));
}

void TIEPen::SetStyle(TPenStyle Value) {
  // Only a repeated psSolid is skipped; other styles are applied again even when unchanged, which
  // RecreatePen relies on for a fresh handle.
  if (Value == fStyle && Value == psSolid) return;
  const bool wasClear = fStyle == psClear;
  fStyle = Value;
  if (fGHandle) {
    switch (Value) {
    case psDash: {
      // GDI+ measures dash lengths in pen widths, so at width 2 this gives 10 pixels on and 10
      // off.
      const float d[] = {5, 5};
      GdipSetPenDashStyle(fGHandle, DashStyleCustom);
      GdipSetPenDashArray(fGHandle, d, 2);
      break;
    }
    case psUserStyle: {
      const float d[] = {10, 5};
      GdipSetPenDashStyle(fGHandle, DashStyleCustom);
      GdipSetPenDashArray(fGHandle, d, 2);
      break;
    }
    case psClear:
      // fStyle is already psClear at this point, so GetARGB yields alpha 0 and the pen becomes
      // invisible.
      GdipSetPenColor(fGHandle, GetARGB());
      GdipSetPenDashStyle(fGHandle, DashStyleSolid);
      break;
    case psInsideFrame:
      GdipSetPenDashStyle(fGHandle, DashStyleSolid);
      break;
    case psAlternate:
      GdipSetPenDashStyle(fGHandle, DashStyleDash);
      break;
    default:
      // The remaining styles, solid, dot, dash-dot and dash-dot-dot, have the same ordinals in
      // both enumerations, so a cast is enough.
      GdipSetPenDashStyle(fGHandle, int(Value));
      break;
    }
    // Our choice: a pen coming back from psClear shows its colour again.
    if (wasClear && Value != psClear) GdipSetPenColor(fGHandle, GetARGB());
  }
  if (fPen) fPen->SetStyle(Value);
}

void TIEPen::SetMode(TPenMode Value) {
  if (Value == fMode) return;
  fMode = Value;
  if (fPen) fPen->SetMode(Value);
}

void TIEPen::SetLineJoin(TIECanvasPenLineJoin Value) {
  if (Value == fLineJoin) return;
  fLineJoin = Value;
  if (fGHandle) GdipSetPenLineJoin(fGHandle, int(Value));
}

void TIEPen::SetLineStartCap(TIECanvasPenLineCap Value) {
  if (Value == fLineStartCap) return;
  fLineStartCap = Value;
  static const int kCaps[] = {0, 1, 2, 3, 16, 17, 18, 19, 20, 255, 240};
  if (fGHandle) GdipSetPenStartCap(fGHandle, kCaps[std::clamp(int(Value), 0, 10)]);
}

void TIEPen::SetLineEndCap(TIECanvasPenLineCap Value) {
  if (Value == fLineEndCap) return;
  fLineEndCap = Value;
  static const int kCaps[] = {0, 1, 2, 3, 16, 17, 18, 19, 20, 255, 240};
  if (fGHandle) GdipSetPenEndCap(fGHandle, kCaps[std::clamp(int(Value), 0, 10)]);
}

// ---- TIEBrush ----

TIEBrush::TIEBrush(TBrush* Brush) : fBrush(Brush) {
  if (fBrush) {
    fColor = fBrush->Color();
    fStyle = fBrush->Style();
  }
  if (IEGDIPAvailable()) RecreateBrush();
}

TIEBrush::~TIEBrush() {
  if (fGHandle) GdipDeleteBrush(fGHandle);
}

uint32_t TIEBrush::GetARGB() const {
  return IEColorToARGB(fColor, fStyle == bsClear ? 0 : uint8_t(std::clamp(fTransparency, 0, 255)));
}

void TIEBrush::RecreateBrush() {
  if (fGHandle) {
    GdipDeleteBrush(fGHandle);
    fGHandle = nullptr;
  }
  if (!IEGDIPAvailable()) return;
  const uint32_t back = IEColorToARGB(fBackColor, uint8_t(std::clamp(fBackTransparency, 0, 255)));
  // Once a point has a positive coordinate the gradient takes precedence over fStyle, and later
  // colour or style changes rebuild a gradient again.
  if (fGradPoint2.X > 0 || fGradPoint2.Y > 0) {
    const GpPointF p1{fGradPoint1.X, fGradPoint1.Y}, p2{fGradPoint2.X, fGradPoint2.Y};
    if (GdipCreateLineBrush(&p1, &p2, GetARGB(), back, WrapModeTileFlipXY, &fGHandle) != Ok || !fGHandle)
      CannotCreate(21003);
    return;
  }
  if (fStyle == bsSolid || fStyle == bsClear) {
    if (GdipCreateSolidFill(GetARGB(), &fGHandle) != Ok || !fGHandle) CannotCreate(21004);
  } else if (fStyle >= bsHorizontal && fStyle <= bsDiagCross) {
    // The hatch styles start at bsHorizontal, ordinal 2, and GDI+ counts its own from 0 in the
    // same order, so bsDiagCross, 7, becomes 5. A style outside these ranges leaves fGHandle null.
    if (GdipCreateHatchBrush(int(fStyle) - 2, GetARGB(), back, &fGHandle) != Ok || !fGHandle) CannotCreate(21005);
  }
}

void TIEBrush::SetColor(TColor Value) {
  if (Value == fColor) return;
  fColor = Value;
  RecreateBrush();
  if (fBrush) {
    fBrush->SetColor(Value);
    // Written after the colour so that the toolkit brush ends with fStyle, even if setting the
    // colour altered its style.
    fBrush->SetStyle(fStyle);
  }
}

void TIEBrush::SetTransparency(int32_t Value) {
  if (Value == fTransparency) return;
  fTransparency = Value;
  RecreateBrush();
}

void TIEBrush::SetBackColor(TColor Value) {
  if (Value == fBackColor) return;
  fBackColor = Value;
  RecreateBrush();
}

void TIEBrush::SetBackTransparency(int32_t Value) {
  if (Value == fBackTransparency) return;
  fBackTransparency = Value;
  RecreateBrush();
}

void TIEBrush::SetStyle(TBrushStyle Value) {
  if (Value == fStyle) return;
  fStyle = Value;
  RecreateBrush();
  if (fBrush) fBrush->SetStyle(Value);
}

TBitmap* TIEBrush::Bitmap() const {
  // The bitmap lives only in the toolkit brush; without one the getter returns null and the setter
  // does nothing.
  return fBrush ? fBrush->Bitmap() : nullptr;
}

void TIEBrush::SetBitmap(TBitmap* Value) {
  if (fBrush) fBrush->SetBitmap(Value);
}

void TIEBrush::SetGradient(TIEGDIPlusGradient Dir, const TRect& Rect) {
  IEGetGradientPoints(Dir, Rect, fGradPoint1, fGradPoint2);
  RecreateBrush();
}

void TIEBrush::SetGradient(TIEGDIPlusGradient Dir, int32_t Width, int32_t Height) {
  SetGradient(Dir, TRect{0, 0, Width, Height});
}
