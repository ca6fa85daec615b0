// Text of the drawing canvas: measuring and drawing in a box, rotated text, outlined and
// gradient-filled text, the banner, and the toolkit-text family.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "bitmap/gdip_binding.h"
#include "bitmap/ie_canvas.h"
#include "core/geometry.h"
#include "core/rounding.h"
#include "platform/rtl/string_list.h"

namespace {

// Measures and draws text either through GDI+ or through the toolkit canvas, as fUseGDIPlus
// decides. The public overloads turn a box, a point or an angle into calls of InternalDrawText,
// which reports a size when MeasureOnly is set and paints otherwise. A border, a gradient or a
// fill alpha below 255 sends it on to IEGPDrawStyledText, which works on the outline of the
// glyphs. Rotated text is measured first, then drawn around a moved and turned origin, and the
// transform and clip are reset afterwards. The banner is built on the same measuring and drawing
// calls.
int32_t CeilInt(double v) {
  // The clamp comes before the cast because converting a double outside the int32_t range is
  // undefined; 12.1 becomes 13 and 5e9 becomes 2000000000.
  return int32_t(std::clamp(std::ceil(v), -2.0e9, 2.0e9));
}

// The drawing layer's objects a text call makes, each given back however the call ends (the text
// calls raise when no font can be found).
template <class T>
struct TGpOwned {
  // Stays null until a create call fills it in, so a failed creation leaves nothing to delete and
  // callers can test it for success.
  T* Object = nullptr;
  GpStatus (*Delete)(T*);
  explicit TGpOwned(GpStatus (*Deleter)(T*)) : Delete(Deleter) {}
  // The source is left null, so just one of the two wrappers deletes the object. Copying is
  // disabled for the same reason.
  TGpOwned(TGpOwned&& From) noexcept : Object(std::exchange(From.Object, nullptr)), Delete(From.Delete) {}
  TGpOwned(const TGpOwned&) = delete;
  TGpOwned& operator=(const TGpOwned&) = delete;
  ~TGpOwned() {
    if (Object) Delete(Object);
  }
};

// The string format: typographic (tight) or the generic one.
TGpOwned<GpStringFormat> MakeStringFormat(bool Typographic) {
  TGpOwned<GpStringFormat> format(GdipDeleteStringFormat);
  if (Typographic)
    GdipStringFormatGetGenericTypographic(&format.Object);
  else
    GdipCreateStringFormat(0, 0, &format.Object);
  return format;
}

// The outline of the text as a path, drawn with a border and filled over its inner half, or
// measured with the border.
void IEGPDrawStyledText(GpGraphics* Graphics, TCanvas* Canvas, const std::string& Text, const TRect& Box,
                        const TIETextStyle& Style, bool MeasureOnly, TSize& Size) {
  // Cleared first, so each early return below reports 0 x 0.
  Size = TSize{};
  const TFont* font = Style.Font;
  const bool drawBorder = Style.BorderWidth > 0 && Style.BorderColor != clNone;
  // A gradient is filled even when FillTransparency1 is 0, as its second colour has an alpha of
  // its own; a plain fill needs an alpha above 0 and a real font colour.
  const bool doFill = Style.FillGradient != gpgNone || (Style.FillTransparency1 > 0 && font->Color() != clNone);
  TGpOwned<GpPath> path(GdipDeletePath);
  if (GdipCreatePath(FillModeAlternate, &path.Object) != Ok) return;
  const GpRectF layout = IEMakeRectF(float(Box.Left), float(Box.Top), float(Box.Right - Box.Left),
                                     float(Box.Bottom - Box.Top));
  TGpOwned<GpStringFormat> format = MakeStringFormat(Style.Typographic);
  TGpOwned<GpFontFamily> family(GdipDeleteFontFamily);
  GdipCreateFontFamilyFromName(font->Name(), nullptr, &family.Object);
  TGpOwned<GpPen> pen(GdipDeletePen);
  GdipCreatePen1(IEColorToARGB(Style.BorderColor, 255), float(std::max(0, Style.BorderWidth)), UnitPixel, &pen.Object);
  if (pen.Object) GdipSetPenLineJoin(pen.Object, int(Style.LineJoin));
  // The em size is the font's height in pixels whichever sign it has (0: the default 8 points).
  const int32_t height = font->Height() != 0 ? std::abs(font->Height()) : (8 * Canvas->DpiY() + 36) / 72;
  // For a font height of 0 at 96 DPI the em size is (8 * 96 + 36) / 72 = 11 pixels, the 36
  // rounding 10.67 to the nearest. The family and format are tested before the path call uses
  // them, and a failure leaves nothing drawn.
  if (!family.Object || !format.Object ||
      GdipAddPathString(path.Object, Text, family.Object, IEFontStyleToGPStyle(font->Style()), float(height),
                        &layout, format.Object) != Ok)
    return;
  // Null stands for no border from here on: the bounds then cover the bare outline and no stroke
  // is drawn.
  GpPen* border = drawBorder ? pen.Object : nullptr;
  GpRectF b;
  if (MeasureOnly) {
    if (GdipGetPathWorldBounds(path.Object, &b, nullptr, border) == Ok)
      Size = TSize{CeilInt(b.Width), CeilInt(b.Height)};
    return;
  }
  // The stroke is centred on the outline, so a 4 pixel border reaches 2 pixels outwards and 2
  // inwards. Drawing it before the fill lets an opaque fill cover the inward part; the other order
  // would thin the letters.
  if (border) GdipDrawPath(Graphics, border, path.Object);
  TGpOwned<GpBrush> brush(GdipDeleteBrush);
  // Despite its name the value serves as alpha: 0 is invisible and 255 opaque. It is clamped
  // before the cast, which would otherwise wrap 256 to 0.
  const uint8_t alpha1 = uint8_t(std::clamp(Style.FillTransparency1, 0, 255));
  if (Style.FillGradient != gpgNone) {
    GdipGetPathWorldBounds(path.Object, &b, nullptr, border);
    // Left and top are truncated while right and bottom are rounded up, so X 10.4 with width 20.3
    // gives 10 to 31 and the gradient reaches the last partly covered pixel.
    const TRect r{int32_t(IETrunc(double(b.X))), int32_t(IETrunc(double(b.Y))), CeilInt(b.X + b.Width),
                  CeilInt(b.Y + b.Height)};
    TIEGPPointF p1, p2;
    IEGetGradientPoints(Style.FillGradient, r, p1, p2);
    const GpPointF q1{p1.X, p1.Y}, q2{p2.X, p2.Y};
    // The blend runs from the font colour at q1 to FillColor2 at q2. The flipping wrap mode
    // mirrors it beyond those points, which is how the centre gradients return to the first
    // colour.
    GdipCreateLineBrush(&q1, &q2, IEColorToARGB(font->Color(), alpha1),
                        IEColorToARGB(Style.FillColor2, uint8_t(std::clamp(Style.FillTransparency2, 0, 255))),
                        WrapModeTileFlipXY, &brush.Object);
  } else {
    GdipCreateSolidFill(IEColorToARGB(font->Color(), alpha1), &brush.Object);
  }
  if (doFill && brush.Object) GdipFillPath(Graphics, brush.Object, path.Object);
}

} // namespace

void TIECanvas::InternalDrawText(const std::string& Text, int32_t X, int32_t Y, int32_t W, int32_t H,
                                 bool MeasureOnly, TSize& Size) {
  // With no graphics object the call ends here with a size of 0 x 0 and no error.
  Size = TSize{};
  if (!fGraphics) return;
  const TIECanvasTextStyling* st = fTextStyling.get();
  const bool border = st->BorderWidth() > 0 && st->BorderColor != clNone;
  const int32_t bw = border ? st->BorderWidth() : 0;
  if (border || st->FillGradient != gpgNone || st->FillTransparency1 < 255) {
    // Moving the box by half the border keeps the outward half of the stroke from crossing X and
    // Y: a border of 4 shifts it by 2. Width and height stay as given.
    IEGPDrawStyledText(fGraphics, fCanvas, Text, TRect{X + bw / 2, Y + bw / 2, X + bw / 2 + W, Y + bw / 2 + H},
                       st->Style(fCanvas->Font(), fTypographicDrawText), MeasureOnly, Size);
    return;
  }
  // The typographic layout measures trailing spaces as nothing: a lone space counts as a dash.
  const std::string text = MeasureOnly && Text == " " ? std::string("-") : Text;
  TGpOwned<GpBrush> brush(GdipDeleteBrush);
  TGpOwned<GpFont> font(GdipDeleteFont);
  GdipCreateSolidFill(IEColorToARGB(fCanvas->Font()->Color(), 255), &brush.Object);
  GdipCreateFontFromDC(fCanvas, &font.Object);
  TGpOwned<GpStringFormat> format = MakeStringFormat(fTypographicDrawText);
  // GDI+ takes a width or height of 0 as no limit in that direction, so callers pass 0 x 0 to get
  // the text neither wrapped nor cut.
  const GpRectF layout = IEMakeRectF(float(X), float(Y), float(W), float(H));
  if (!brush.Object || !font.Object || !format.Object) return;
  if (MeasureOnly) {
    GpRectF b;
    if (GdipMeasureString(fGraphics, text, font.Object, &layout, format.Object, &b, nullptr, nullptr) == Ok)
      Size = TSize{CeilInt(b.Width) + bw, CeilInt(b.Height) + bw};
  } else {
    GdipDrawString(fGraphics, text, font.Object, &layout, format.Object, brush.Object);
  }
}

// Draws the text turned about its own centre, placed so that its turned bounding box starts at X,
// Y. The size has to be known before the origin can be moved, hence the measuring passes ahead of
// the drawing. Angle 0 skips the clip and the transform altogether.
void TIECanvas::InternalDrawRotatedText(const std::string& Text, int32_t X, int32_t Y, int32_t W, int32_t H,
                                        int32_t Angle, bool Retry) {
  TSize unused;
  if (Angle == 0) {
    InternalDrawText(Text, X, Y, W, H, false, unused);
    return;
  }
  if (!fGraphics) return;
  // Set before Translate and Rotate, since GDI+ applies the current transform to a clip rectangle;
  // later the box itself would be turned. It replaces whatever clip was there.
  GdipSetClipRect(fGraphics, float(X), float(Y), float(W), float(H), CombineModeReplace);
  int32_t bw = 0, bh = 0;
  IEGetRotatedExtent(W, H, TDPoint{0, 0}, Angle, bw, bh);
  TSize t;
  InternalDrawText(Text, X, Y, bw, bh, true, t);
  int32_t rw = 0, rh = 0;
  IEGetRotatedExtent(t.cx, t.cy, TDPoint{0, 0}, Angle, rw, rh);
  // The new origin is the centre of the turned text, half its turned extent from X, Y. The drawing
  // below starts at minus half the unturned size, so the rotation goes round the middle.
  Translate(double(X) + rw / 2, double(Y) + rh / 2);
  Rotate(Angle);
  TSize s;
  // Measured again now that the transform is in place, because the drawing below happens under it
  // and takes its box from this result.
  InternalDrawText(Text, 0, 0, bw, bh, true, s);
  // A size of 0 x 0 means that nothing fitted the layout box, so it is doubled once. Only the
  // overload that draws at a point asks for this.
  if (Retry && s.cx == 0 && s.cy == 0) InternalDrawText(Text, 0, 0, 2 * bw, 2 * bh, true, s);
  if (W < 1 || H < 1)
    InternalDrawText(Text, -(s.cx / 2), -(s.cy / 2), 0, 0, false, unused);
  else
    InternalDrawText(Text, -(s.cx / 2), -(s.cy / 2), s.cx, s.cy, false, unused);
  // Transform and clip belong to the shared graphics object, so both are reset here or later
  // drawing would be turned and cut as well.
  ResetTransform();
  GdipResetClip(fGraphics);
}

// ---- Public text operations ----

TSize TIECanvas::GDITextExtent(const std::string& Text) {
  return fCanvas->TextExtent(Text);
}

void TIECanvas::GDITextOut(int32_t X, int32_t Y, const std::string& Text) {
  fCanvas->TextOut(X, Y, Text);
}

void TIECanvas::GDITextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) {
  fCanvas->TextRect(Rect, X, Y, Text);
}

void TIECanvas::GDITextRectEx(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) {
  // This is the toolkit canvas's own brush. Clearing it for the call keeps the background behind
  // the text from being painted, and the old style is put back afterwards.
  TBrush* b = fCanvas->Brush();
  const TBrushStyle old = b->Style();
  b->SetStyle(bsClear);
  fCanvas->TextRect(Rect, X, Y, Text);
  b->SetStyle(old);
}

int32_t TIECanvas::TextWidth(const std::string& Text) {
  return fUseGDIPlus ? MeasureText(Text, 0).cx : GDITextWidth(Text);
}

int32_t TIECanvas::TextHeight(const std::string& Text) {
  return fUseGDIPlus ? MeasureText(Text, 0).cy : GDITextHeight(Text);
}

TSize TIECanvas::TextExtent(const std::string& Text) {
  return fUseGDIPlus ? MeasureText(Text, 0) : GDITextExtent(Text);
}

void TIECanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  if (fUseGDIPlus)
    DrawText(Text, X, Y, 0);
  else
    GDITextOut(X, Y, Text);
}

// With GDI+ the text is laid out from X, Y to the right and bottom of Rect, whose left and top
// play no part; the toolkit call receives the whole Rect and the start point.
void TIECanvas::TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) {
  if (fUseGDIPlus)
    DrawText(Text, TRect{X, Y, Rect.Right, Rect.Bottom});
  else
    GDITextRect(Rect, X, Y, Text);
}

void TIECanvas::DrawText(const std::string& Text, const TRect& BoundingRect) {
  if (!fUseGDIPlus) return;
  TSize unused;
  // Right and bottom count as part of the box, hence the + 1: Left 10 and Right 19 make a width of
  // 10.
  InternalDrawText(Text, BoundingRect.Left, BoundingRect.Top, BoundingRect.Right - BoundingRect.Left + 1,
                   BoundingRect.Bottom - BoundingRect.Top + 1, false, unused);
}

void TIECanvas::DrawText(const std::string& Text, const TRect& BoundingRect, int32_t Angle) {
  if (!fUseGDIPlus) return;
  InternalDrawRotatedText(Text, BoundingRect.Left, BoundingRect.Top, BoundingRect.Right - BoundingRect.Left + 1,
                          BoundingRect.Bottom - BoundingRect.Top + 1, Angle, false);
}

void TIECanvas::DrawText(const std::string& Text, int32_t X, int32_t Y, int32_t Angle) {
  if (!fUseGDIPlus) return;
  TSize size;
  // Plain text at angle 0 keeps the 0 x 0 size, which sets no layout limit, and saves a measuring
  // pass. Turned text needs real extents for its clip and centring.
  if (Angle != 0 || fTextStyling->FillGradient != gpgNone) size = MeasureText(Text, Angle);
  if (Angle == 0) {
    TSize unused;
    InternalDrawText(Text, X, Y, size.cx, size.cy, false, unused);
  } else {
    InternalDrawRotatedText(Text, X, Y, size.cx, size.cy, Angle, true);
  }
}

// Angle turns the box offered to the text, not the result: the size returned is that of the
// unturned text. The overload without a box does the reverse and returns the turned extent.
TSize TIECanvas::MeasureText(const std::string& Text, const TRect& BoundingRect, int32_t Angle) {
  if (!fUseGDIPlus) return TSize{};
  int32_t w = BoundingRect.Right - BoundingRect.Left + 1, h = BoundingRect.Bottom - BoundingRect.Top + 1;
  // Half turns leave the extents of a box unchanged, so only other angles need the calculation.
  if (Angle % 180 != 0) {
    int32_t rw = 0, rh = 0;
    IEGetRotatedExtent(w, h, TDPoint{0, 0}, Angle, rw, rh);
    w = rw;
    h = rh;
  }
  TSize s;
  InternalDrawText(Text, BoundingRect.Left, BoundingRect.Top, w, h, true, s);
  return s;
}

TSize TIECanvas::MeasureText(const std::string& Text, int32_t Angle) {
  if (!fUseGDIPlus) return TSize{};
  TSize s;
  InternalDrawText(Text, 0, 0, 0, 0, true, s);
  if (Angle % 180 != 0) {
    double w = 0, h = 0;
    IEGetRotatedExtentF(s.cx, s.cy, Angle, w, h);
    s = TSize{int32_t(IERound(w)), int32_t(IERound(h))};
  }
  return s;
}

void TIECanvas::DrawBanner(int32_t Width, int32_t Height, const std::string& Msg, bool AtTop) {
  if (Msg.empty() || Width < 10 || Height < 10) return;
  // Font height is 1.5% of the width and the margin 0.3%, with floors of 12 and 3: a width of 2000
  // gives 30 and 6, a width of 800 gives 12 and 3.
  const int32_t fh = std::max<int32_t>(12, int32_t(IERound(Width * 1.5 / 100)));
  const int32_t m = std::max<int32_t>(3, int32_t(IERound(Width * 0.3 / 100)));
  TStringList lines;
  lines.SetText(Msg);
  // Font, brush and pen are the canvas's own and keep the banner's settings after the call.
  TFont* f = Font();
  f->SetColor(0x0000D5);
  f->SetStyle(TFontStyles{fsBold});
  f->SetHeight(fh);
  f->SetName("Arial");
  int32_t maxw = 0;
  for (int32_t i = 0; i < lines.Count(); ++i)
    maxw = std::max(maxw, MeasureText(lines.Strings(i), 0).cx);
  const int32_t bw = maxw + 4 * m;
  const int32_t th = lines.Count() * (fh + m);
  // The background starts one margin above this and ends th below it. With two lines, fh 30, m 6
  // and height 1000, th is 72 and top 922, so the box spans 916 to 994.
  const int32_t top = AtTop ? 2 * m : Height - th - m;
  // The same 2 * m is added to the text positions below, so the widest line starts 2 * m inside
  // the box and ends 2 * m before its right side. Change both together.
  const int32_t left = (Width - bw) / 2 + 2 * m;
  fBrush->SetStyle(bsSolid);
  fBrush->SetColor(0xFFFFFF);
  fBrush->SetTransparency(172);
  fPen->SetStyle(psClear);
  FillRect(TRect{left, top - m, left + bw, top + th});
  for (int32_t i = 0; i < lines.Count(); ++i)
    DrawText(lines.Strings(i), (Width - MeasureText(lines.Strings(i), 0).cx) / 2 + 2 * m, top + i * (fh + m), 0);
}
