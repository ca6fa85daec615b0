// TVevozAdProc: text output. Text is drawn on the whole bitmap (no selection box, no mask) through
// a canvas on the part from the text's position to the bitmap's end, so nothing before it is
// touched. Measuring only runs no frame: no undo entry (which, at an undo limit of 1, would
// push out the entry of the last real change) and no refresh.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "components/vevozad_proc.h"
#include "core/message_words.h"
#include "core/rounding.h"
#include "platform/gui/graphics.h"

namespace {

// Writes text onto a bitmap, or works out how much room it would take, for two families of calls.
// The TextOut forms each build a local font and a TTextJob and pass them to DrawTextJob; the two
// shorter TextOutEx forms fill in neutral values and forward to the long one. Both engines follow
// the same path: get the bitmap, measure the text, turn position codes into coordinates, draw
// through a region canvas, close the frame. Measuring has to come before placing, because some
// codes depend on the text's size.
constexpr int32_t kTextCode = 93;

// One of the position codes, else the coordinate itself.
int32_t PlaceText(int32_t v, int32_t Size, int32_t TextSize) {
  // With Size 1000 and TextSize 200 the four codes give 50, 400, 750 and 800. A text larger than
  // the bitmap can give a negative result: Size 100 and TextSize 300 give -100 for -902. Other
  // negative values pass through as coordinates.
  switch (v) {
  case -901:
    return Size / 20;
  case -902:
    return (Size - TextSize) / 2;
  case -903:
    return Size - TextSize - Size / 20;
  case -904:
    return Size - TextSize;
  default:
    return v;
  }
}

// Copies these four properties into the canvas's own font; anything else set on Font does not
// reach the canvas this way.
void SetCanvasFont(TIECanvas* Canvas, const TFont& Font) {
  TFont* f = Canvas->Font();
  f->SetName(Font.Name());
  f->SetHeight(Font.Height());
  f->SetStyle(Font.Style());
  f->SetColor(Font.Color());
}

// A canvas of its own for measuring: measuring leaves the image as it is.
struct TMeasureCanvas {
  // Owns what the canvas draws on, so the struct must outlive the pointer Canvas returns.
  TIEBitmap Bitmap{1, 1, ie24RGB};
  TIECanvas* Canvas(const TFont& Font) {
    TIECanvas* c = Bitmap.IECanvas();
    if (c) SetCanvasFont(c, Font);
    return c;
  }
};

TSize MeasureAtAngle(const std::string& Text, const TFont& Font, int32_t Angle) {
  TMeasureCanvas m;
  TIECanvas* c = m.Canvas(Font);
  // Without a canvas the size is 0 x 0, and the position codes then place the text as if it had no
  // extent.
  TSize s = c ? c->MeasureText(Text, 0) : TSize{};
  if (Angle != 0) {
    const double a = Angle * std::numbers::pi / 180;
    // Absolute values give the upright box around the turned text, whatever the sign or quadrant
    // of the angle. A 200 x 40 text at 30 degrees takes 0.866 * 200 + 0.5 * 40 = 193 across and
    // 0.5 * 200 + 0.866 * 40 = 134 down, fractions cut off.
    const double ca = std::fabs(std::cos(a)), sa = std::fabs(std::sin(a));
    s = TSize{int32_t(IETrunc(ca * s.cx + sa * s.cy)), int32_t(IETrunc(sa * s.cx + ca * s.cy))};
  }
  return s;
}

// The canvas on the part of Bitmap from (X, Y) on; null when that part is empty. Alpha is
// composed only when the image has alpha below 255 (a wholly opaque channel is dropped first).
std::unique_ptr<TIECanvas> RegionCanvas(TIEBitmap* Bitmap, int32_t X, int32_t Y, bool AntiAlias) {
  // Only the region's corner is clamped. Callers still draw at their own X and Y in whole-bitmap
  // coordinates, so a text placed at -30 keeps that offset.
  const int32_t x = std::max(X, 0), y = std::max(Y, 0);
  if (x >= Bitmap->Width() || y >= Bitmap->Height()) return nullptr;
  const bool compose = Bitmap->HasAlphaChannel(true);
  std::unique_ptr<TIECanvas> c(Bitmap->CreateROICanvas(TRect{x, y, Bitmap->Width() - 1, Bitmap->Height() - 1},
                                                       AntiAlias, true, compose));
  if (c && !AntiAlias) c->SetTextRendering(ietrTextRenderingHintSingleBitPerPixel);
  return c;
}

// Text and Font are references: the caller's string and font must live until DrawTextJob returns.
// BoxW and BoxH both 0 mean text at a point instead of in a box.
struct TTextJob {
  int32_t X, Y, BoxW, BoxH;
  const std::string& Text;
  const TFont& Font;
  int32_t Angle;
  bool AntiAlias, AutoEnlarge;
};

void SetFont(TFont& f, const std::string& Name, int32_t Size, TColor Color, TFontStyles Style) {
  // An empty name or a size of 0 or less keeps what the font already has; colour and style are set
  // regardless.
  if (!Name.empty()) f.SetName(Name);
  if (Size > 0) f.SetSize(Size);
  f.SetColor(Color);
  f.SetStyle(Style);
}

} // namespace

// The one engine behind the four forms.
static TRect DrawTextJob(TVevozAdProc& Proc, TTextJob Job, bool MeasureOnly) {
  Proc.CheckBitmapAvailable();
  TRect r;
  TIEBitmap* bmp = nullptr;
  TIEMask* mask = nullptr;
  if (MeasureOnly) {
    // Nothing has been opened at this point, so a refusal returns an empty rectangle without
    // DoFinishWork.
    if (!Proc.PrepareIEBitmap(TIEPixelFormatSet{}, true)) return TRect{};
    bmp = Proc.IEBitmap();
  } else if (!Proc.BeginImageProcessing(TIEPixelFormatSet{}, r.Left, r.Top, r.Right, r.Bottom,
                                        LookupMessageWord(IEMsg_InsertText), bmp, mask, kTextCode, false)) {
    return TRect{};
  }
  // Taken before any enlarging, so position codes refer to the bitmap's size as it was.
  const TSize t = MeasureAtAngle(Job.Text, Job.Font, Job.Angle);
  const int32_t X = PlaceText(Job.X, bmp->Width(), t.cx), Y = PlaceText(Job.Y, bmp->Height(), t.cy);
  if (!MeasureOnly) {
    // The sums are 64-bit because X near the top of the int32_t range plus the text's width would
    // overflow.
    const int64_t needW = int64_t(X) + t.cx, needH = int64_t(Y) + t.cy;
    if (Job.AutoEnlarge && (bmp->Width() < needW || bmp->Height() < needH)) {
      TIEBitmap* alpha = bmp->AlphaChannelOpt();
      const int32_t fillAlpha = alpha ? static_cast<const uint8_t*>(alpha->GetScanLine(0))[0] : 255;
      // Each side grows only as far as needed and never shrinks: a 300 x 100 bitmap with a 120 x
      // 40 text at (250, 10) becomes 370 x 100. The picture stays at the top left, so X and Y
      // remain valid.
      bmp->Resize(int32_t(std::min<int64_t>(std::max<int64_t>(bmp->Width(), needW), INT32_MAX)),
                  int32_t(std::min<int64_t>(std::max<int64_t>(bmp->Height(), needH), INT32_MAX)),
                  double(Proc.Background()), fillAlpha, iehLeft, ievTop);
    }
    // Made after the resize, since the region reaches to the bitmap's current end. A null canvas
    // means nothing is drawn, but the frame is still closed below. The canvas is gone by then, as
    // its scope ends with this block.
    if (std::unique_ptr<TIECanvas> c = RegionCanvas(bmp, X, Y, Job.AntiAlias)) {
      c->Brush()->SetColor(Job.Font.Color());
      SetCanvasFont(c.get(), Job.Font);
      if (Job.BoxW == 0 && Job.BoxH == 0)
        c->DrawText(Job.Text, X, Y, -Job.Angle);
      else
        c->DrawText(Job.Text, TRect{X, Y, X + Job.BoxW, Y + Job.BoxH}, -Job.Angle);
    }
    Proc.EndImageProcessing(bmp, mask);
  }
  Proc.DoFinishWork();
  // Built from the measured text, not from the box, and not clipped to the bitmap.
  return TRect{X, Y, X + t.cx, Y + t.cy};
}

TRect TVevozAdProc::TextOut(int32_t X, int32_t Y, const std::string& Text, TFont* AFont, int32_t Angle,
                            bool AntiAlias, bool AutoEnlarge, bool MeasureOnly) {
  TFont f;
  // The job refers to this local copy, which lives until DrawTextJob has returned.
  f.Assign(AFont);
  return DrawTextJob(*this, TTextJob{X, Y, 0, 0, Text, f, Angle, AntiAlias, AutoEnlarge}, MeasureOnly);
}

TRect TVevozAdProc::TextOut(int32_t X, int32_t Y, const std::string& Text, const std::string& sFontName,
                            int32_t iFontSize, TColor cFontColor, TFontStyles Style, int32_t Angle,
                            bool AntiAlias, bool AutoEnlarge, bool MeasureOnly) {
  TFont f;
  SetFont(f, sFontName, iFontSize, cFontColor, Style);
  return DrawTextJob(*this, TTextJob{X, Y, 0, 0, Text, f, Angle, AntiAlias, AutoEnlarge}, MeasureOnly);
}

TRect TVevozAdProc::TextOut(const TRect& Rect, const std::string& Text, TFont* AFont, int32_t Angle,
                            bool MeasureOnly) {
  TFont f;
  f.Assign(AFont);
  // The rectangle forms are always anti-aliased and never enlarge the bitmap.
  return DrawTextJob(*this,
                     TTextJob{Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), Text, f, Angle, true, false},
                     MeasureOnly);
}

TRect TVevozAdProc::TextOut(const TRect& Rect, const std::string& Text, const std::string& sFontName,
                            int32_t iFontSize, TColor cFontColor, TFontStyles Style, int32_t Angle,
                            bool MeasureOnly) {
  TFont f;
  SetFont(f, sFontName, iFontSize, cFontColor, Style);
  return DrawTextJob(*this,
                     TTextJob{Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), Text, f, Angle, true, false},
                     MeasureOnly);
}

TSize TVevozAdProc::TextOutEx(int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Text,
                              TFont* Font, int32_t TextAngle, TIEAlignment TextAlign, TIELayout TextLayout,
                              int32_t TextBorderWidth, TColor TextBorderColor, int32_t TextFillTransparency1,
                              int32_t TextFillTransparency2, TColor TextFillColor2,
                              TIEGDIPlusGradient TextFillGradient, TIEShape FrameShape, int32_t FrameWidth,
                              TColor FrameBorderColor, TColor FrameFillColor, TColor FrameFillColor2,
                              TIEGDIPlusGradient FrameFillGradient, double FrameMargin, double TextVertOffset,
                              bool WordWrap, bool AutoShrink, bool AntiAlias, bool CalculateOnly) {
  CheckBitmapAvailable();
  TRect r;
  TIEBitmap* bmp = nullptr;
  TIEMask* mask = nullptr;
  if (CalculateOnly) {
    if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return TSize{};
    bmp = fIEBitmap;
  } else if (!BeginImageProcessing(TIEPixelFormatSet{}, r.Left, r.Top, r.Right, r.Bottom,
                                   LookupMessageWord(IEMsg_InsertText), bmp, mask, kTextCode, false)) {
    return TSize{};
  }
  TFont font;
  // AdvancedDrawText gets a pointer to this copy, so the caller's font stays as it is whatever
  // happens to it there.
  font.Assign(Font);
  // Measured at angle 0 and without regard to W, H or wrapping, so position codes place the plain,
  // unturned text even when TextAngle is set.
  const TSize t = MeasureAtAngle(Text, font, 0);
  X = PlaceText(X, bmp->Width(), t.cx);
  Y = PlaceText(Y, bmp->Height(), t.cy);
  TMeasureCanvas scratch;
  std::unique_ptr<TIECanvas> region = CalculateOnly ? nullptr : RegionCanvas(bmp, X, Y, AntiAlias);
  // The scratch canvas stands in when only calculating, and also when the text starts beyond the
  // bitmap's right or bottom edge. In that second case the call below is told to calculate only,
  // so the caller still gets a size.
  TIECanvas* c = region ? region.get() : scratch.Canvas(font);
  TSize result;
  if (c)
    result = c->AdvancedDrawText(X, Y, W, H, Text, &font, TextAngle, TextAlign, TextLayout, TextBorderWidth,
                                 TextBorderColor, TextFillTransparency1, TextFillTransparency2,
                                 TextFillColor2, TextFillGradient, FrameShape, FrameWidth, FrameBorderColor,
                                 FrameFillColor, FrameFillColor2, FrameFillGradient, FrameMargin,
                                 TextVertOffset, WordWrap, AutoShrink, AntiAlias, CalculateOnly || !region);
  // The canvas on the bitmap is released before the frame is closed; keep this order.
  region.reset();
  if (!CalculateOnly) EndImageProcessing(bmp, mask);
  DoFinishWork();
  return result;
}

TSize TVevozAdProc::TextOutEx(int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Text,
                              TFont* Font, int32_t TextAngle, TIEAlignment TextAlign, TIELayout TextLayout,
                              int32_t TextBorderWidth, TColor TextBorderColor, int32_t TextFillTransparency1,
                              int32_t TextFillTransparency2, TColor TextFillColor2,
                              TIEGDIPlusGradient TextFillGradient, bool WordWrap, bool AutoShrink,
                              bool AntiAlias, bool CalculateOnly) {
  // Frame settings are neutral here: zero width and margin, clNone for both fills, no gradient.
  return TextOutEx(X, Y, W, H, Text, Font, TextAngle, TextAlign, TextLayout, TextBorderWidth, TextBorderColor,
                   TextFillTransparency1, TextFillTransparency2, TextFillColor2, TextFillGradient,
                   iesRectangle, 0, 0, clNone, clNone, gpgNone, 0, 0, WordWrap, AutoShrink, AntiAlias,
                   CalculateOnly);
}

TSize TVevozAdProc::TextOutEx(int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Text,
                              TFont* Font, int32_t TextAngle, TIEAlignment TextAlign, TIELayout TextLayout,
                              TIEShape FrameShape, int32_t FrameWidth, TColor FrameBorderColor,
                              TColor FrameFillColor, TColor FrameFillColor2,
                              TIEGDIPlusGradient FrameFillGradient, double FrameMargin, double TextVertOffset,
                              bool WordWrap, bool AutoShrink, bool AntiAlias, bool CalculateOnly) {
  // Text settings are neutral here: no border, 255 for both transparencies, no gradient.
  return TextOutEx(X, Y, W, H, Text, Font, TextAngle, TextAlign, TextLayout, 0, 0, 255, 255, 255, gpgNone,
                   FrameShape, FrameWidth, FrameBorderColor, FrameFillColor, FrameFillColor2,
                   FrameFillGradient, FrameMargin, TextVertOffset, WordWrap, AutoShrink, AntiAlias,
                   CalculateOnly);
}
