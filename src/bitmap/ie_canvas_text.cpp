// Text of the drawing canvas: measuring and drawing in a box, rotated text, outlined and
// gradient-filled text, the banner, and the toolkit-text family.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bitmap/gdip_binding.h"
#include "bitmap/ie_canvas.h"
#include "core/geometry.h"
#include "core/rounding.h"
#include "platform/rtl/string_list.h"

namespace {

int32_t CeilInt(double v) {
  return int32_t(std::clamp(std::ceil(v), -2.0e9, 2.0e9));
}

// The outline of the text as a path, drawn with a border and filled over its inner half, or
// measured with the border.
void IEGPDrawStyledText(GpGraphics* Graphics, TCanvas* Canvas, const std::string& Text, int32_t X, int32_t Y,
                        int32_t W, int32_t H, const TFont* Font, int32_t BorderWidth, TColor BorderColor,
                        TIECanvasPenLineJoin LineJoin, TColor FillColor2, int32_t FillTransparency1,
                        int32_t FillTransparency2, TIEGDIPlusGradient FillGradient, bool Typographic,
                        bool MeasureOnly, TSize& Size) {
  Size = TSize{};
  const bool drawBorder = BorderWidth > 0 && BorderColor != clNone;
  const bool doFill = FillGradient != gpgNone || (FillTransparency1 > 0 && Font->Color() != clNone);
  GpPath* path = nullptr;
  GpStringFormat* format = nullptr;
  GpFontFamily* family = nullptr;
  GpPen* pen = nullptr;
  GpBrush* brush = nullptr;
  if (GdipCreatePath(FillModeAlternate, &path) != Ok) return;
  const GpRectF layout = IEMakeRectF(float(X), float(Y), float(W), float(H));
  if (Typographic)
    GdipStringFormatGetGenericTypographic(&format);
  else
    GdipCreateStringFormat(0, 0, &format);
  GdipCreateFontFamilyFromName(Font->Name(), nullptr, &family);
  GdipCreatePen1(IEColorToARGB(BorderColor, 255), float(std::max(0, BorderWidth)), UnitPixel, &pen);
  if (pen) GdipSetPenLineJoin(pen, int(LineJoin));
  // The em size is the font's height in pixels whichever sign it has (0: the default 8 points).
  const int32_t height = Font->Height() != 0 ? std::abs(Font->Height()) : (8 * Canvas->DpiY() + 36) / 72;
  if (family && format &&
      GdipAddPathString(path, Text, family, IEFontStyleToGPStyle(Font->Style()), float(height), &layout, format) == Ok) {
    GpRectF b;
    if (MeasureOnly) {
      if (GdipGetPathWorldBounds(path, &b, nullptr, drawBorder ? pen : nullptr) == Ok)
        Size = TSize{CeilInt(b.Width), CeilInt(b.Height)};
    } else {
      if (drawBorder && pen) GdipDrawPath(Graphics, pen, path);
      if (FillGradient != gpgNone) {
        GdipGetPathWorldBounds(path, &b, nullptr, drawBorder ? pen : nullptr);
        const TRect r{int32_t(IETrunc(double(b.X))), int32_t(IETrunc(double(b.Y))), CeilInt(b.X + b.Width),
                      CeilInt(b.Y + b.Height)};
        TIEGPPointF p1, p2;
        IEGetGradientPoints(FillGradient, r, p1, p2);
        const GpPointF q1{p1.X, p1.Y}, q2{p2.X, p2.Y};
        GdipCreateLineBrush(&q1, &q2, IEColorToARGB(Font->Color(), uint8_t(std::clamp(FillTransparency1, 0, 255))),
                            IEColorToARGB(FillColor2, uint8_t(std::clamp(FillTransparency2, 0, 255))),
                            WrapModeTileFlipXY, &brush);
      } else {
        GdipCreateSolidFill(IEColorToARGB(Font->Color(), uint8_t(std::clamp(FillTransparency1, 0, 255))), &brush);
      }
      if (doFill && brush) GdipFillPath(Graphics, brush, path);
    }
  }
  if (format) GdipDeleteStringFormat(format);
  GdipDeletePath(path);
  if (family) GdipDeleteFontFamily(family);
  if (brush) GdipDeleteBrush(brush);
  if (pen) GdipDeletePen(pen);
}

} // namespace

void TIECanvas::InternalDrawText(const std::string& Text, int32_t X, int32_t Y, int32_t W, int32_t H,
                                 bool MeasureOnly, TSize& Size) {
  Size = TSize{};
  if (!fGraphics) return;
  const TIECanvasTextStyling* st = fTextStyling.get();
  const bool border = st->BorderWidth() > 0 && st->BorderColor != clNone;
  const int32_t bw = border ? st->BorderWidth() : 0;
  if (border || st->FillGradient != gpgNone || st->FillTransparency1 < 255) {
    IEGPDrawStyledText(fGraphics, fCanvas, Text, X + bw / 2, Y + bw / 2, W, H, fCanvas->Font(), st->BorderWidth(),
                       st->BorderColor, st->BorderLineJoin, st->FillColor2, st->FillTransparency1,
                       st->FillTransparency2, st->FillGradient, fTypographicDrawText, MeasureOnly, Size);
    return;
  }
  // The typographic layout measures trailing spaces as nothing: a lone space counts as a dash.
  const std::string text = MeasureOnly && Text == " " ? std::string("-") : Text;
  GpBrush* brush = nullptr;
  GpFont* font = nullptr;
  GpStringFormat* format = nullptr;
  GdipCreateSolidFill(IEColorToARGB(fCanvas->Font()->Color(), 255), &brush);
  GdipCreateFontFromDC(fCanvas, &font);
  if (fTypographicDrawText)
    GdipStringFormatGetGenericTypographic(&format);
  else
    GdipCreateStringFormat(0, 0, &format);
  const GpRectF layout = IEMakeRectF(float(X), float(Y), float(W), float(H));
  if (brush && font && format) {
    if (MeasureOnly) {
      GpRectF b;
      if (GdipMeasureString(fGraphics, text, font, &layout, format, &b, nullptr, nullptr) == Ok)
        Size = TSize{CeilInt(b.Width) + bw, CeilInt(b.Height) + bw};
    } else {
      GdipDrawString(fGraphics, text, font, &layout, format, brush);
    }
  }
  if (format) GdipDeleteStringFormat(format);
  if (font) GdipDeleteFont(font);
  if (brush) GdipDeleteBrush(brush);
}

void TIECanvas::InternalDrawRotatedText(const std::string& Text, int32_t X, int32_t Y, int32_t W, int32_t H,
                                        int32_t Angle, bool Retry) {
  TSize unused;
  if (Angle == 0) {
    InternalDrawText(Text, X, Y, W, H, false, unused);
    return;
  }
  if (!fGraphics) return;
  GdipSetClipRect(fGraphics, float(X), float(Y), float(W), float(H), CombineModeReplace);
  int32_t bw = 0, bh = 0;
  IEGetRotatedExtent(W, H, TDPoint{0, 0}, Angle, bw, bh);
  TSize t;
  InternalDrawText(Text, X, Y, bw, bh, true, t);
  int32_t rw = 0, rh = 0;
  IEGetRotatedExtent(t.cx, t.cy, TDPoint{0, 0}, Angle, rw, rh);
  Translate(double(X) + rw / 2, double(Y) + rh / 2);
  Rotate(Angle);
  TSize s;
  InternalDrawText(Text, 0, 0, bw, bh, true, s);
  if (Retry && s.cx == 0 && s.cy == 0) InternalDrawText(Text, 0, 0, 2 * bw, 2 * bh, true, s);
  if (W < 1 || H < 1)
    InternalDrawText(Text, -(s.cx / 2), -(s.cy / 2), 0, 0, false, unused);
  else
    InternalDrawText(Text, -(s.cx / 2), -(s.cy / 2), s.cx, s.cy, false, unused);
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

void TIECanvas::TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) {
  if (fUseGDIPlus)
    DrawText(Text, TRect{X, Y, Rect.Right, Rect.Bottom});
  else
    GDITextRect(Rect, X, Y, Text);
}

void TIECanvas::DrawText(const std::string& Text, const TRect& BoundingRect) {
  if (!fUseGDIPlus) return;
  TSize unused;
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
  if (Angle != 0 || fTextStyling->FillGradient != gpgNone) size = MeasureText(Text, Angle);
  if (Angle == 0) {
    TSize unused;
    InternalDrawText(Text, X, Y, size.cx, size.cy, false, unused);
  } else {
    InternalDrawRotatedText(Text, X, Y, size.cx, size.cy, Angle, true);
  }
}

TSize TIECanvas::MeasureText(const std::string& Text, const TRect& BoundingRect, int32_t Angle) {
  if (!fUseGDIPlus) return TSize{};
  int32_t w = BoundingRect.Right - BoundingRect.Left + 1, h = BoundingRect.Bottom - BoundingRect.Top + 1;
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
  const int32_t fh = std::max<int32_t>(12, int32_t(IERound(Width * 1.5 / 100)));
  const int32_t m = std::max<int32_t>(3, int32_t(IERound(Width * 0.3 / 100)));
  TStringList lines;
  lines.SetText(Msg);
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
  const int32_t top = AtTop ? 2 * m : Height - th - m;
  const int32_t left = (Width - bw) / 2 + 2 * m;
  fBrush->SetStyle(bsSolid);
  fBrush->SetColor(0xFFFFFF);
  fBrush->SetTransparency(172);
  fPen->SetStyle(psClear);
  FillRect(TRect{left, top - m, left + bw, top + th});
  for (int32_t i = 0; i < lines.Count(); ++i)
    DrawText(lines.Strings(i), (Width - MeasureText(lines.Strings(i), 0).cx) / 2 + 2 * m, top + i * (fh + m), 0);
}
