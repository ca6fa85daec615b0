// The text box engine: layout, overflow (truncate, shrink, hide), the frame and the drawing.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "bitmap/draw_engines.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/point_list.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/sysutils.h"

namespace {

int32_t RoundInt(double v) {
  return int32_t(std::clamp<int64_t>(IERound(v), INT32_MIN, INT32_MAX));
}
int32_t TruncInt(double v) {
  return int32_t(std::clamp<int64_t>(IETrunc(v), INT32_MIN, INT32_MAX));
}

// Length in bytes of the first Count code points of a UTF-8 text.
size_t CodePointPrefix(const std::string& s, size_t Count) {
  size_t at = 0;
  for (size_t n = 0; n < Count && at < s.size(); ++n) {
    ++at;
    while (at < s.size() && (uint8_t(s[at]) & 0xC0) == 0x80)
      ++at;
  }
  return at;
}
size_t CodePointCount(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    n += (uint8_t(c) & 0xC0) != 0x80;
  return n;
}
// Paddings and margins are kept within a range whose sums with the box stay in 32 bits, whatever
// a stored layer asks for.
constexpr int32_t kMaxInset = 1 << 24;
int32_t Inset(int32_t v) {
  return std::clamp(v, -kMaxInset, kMaxInset);
}

// Coordinates and measured sizes beyond this lie off any canvas: clamped to it, a box far away
// stays far away and every sum of its layout (a few coordinates, sizes and insets) stays in 32 bits.
constexpr int32_t kFar = 1 << 27;
int32_t Far(int32_t v) {
  return std::clamp(v, -kFar, kFar);
}

// One text box while it is laid out: the rectangle asked for (grown or moved on the way), the box
// the text is fitted in, the insets and the text's measured size.
struct TTextBox {
  TIECanvas* Canvas;
  std::string Text;
  int32_t TextAngle;
  int32_t X, Y, Right, Bottom;
  int32_t bx = 0, by = 0, bw = 0, bh = 0;
  int32_t fpad = 0, pad = 0;                // frame padding, text inset
  int32_t mx = 0, my = 0;                   // margins
  int32_t tw = 0, th = 0, twp = 0, thp = 0; // the text, and with its inset
  void SetTextSize(TSize t) {
    tw = Far(t.cx);
    th = Far(t.cy);
    twp = tw + 2 * pad;
    thp = th;
  }
  // S in one line at the box's corner.
  void MeasureLine(const std::string& S, int32_t Angle) {
    SetTextSize(Canvas->MeasureText(S, TRect{bx, by, 10000, 10000}, Angle));
  }
};

// The box fitted to the frame's ratio; a turned frame stays inside the rectangle.
void FitBoxToFrame(TTextBox& b, double FrameAspectRatio, int32_t FrameRotate) {
  IEFitImageInArea(RoundInt(1000 * FrameAspectRatio), 1000, b.bx, b.by, b.bw, b.bh, true, true, true, true, 0,
                   false);
  if (FrameRotate == 0) return;
  const int32_t X = b.X, Y = b.Y, Right = b.Right, Bottom = b.Bottom;
  TPoint c[4] = {{b.bx, b.by}, {b.bx + b.bw, b.by}, {b.bx + b.bw, b.by + b.bh}, {b.bx, b.by + b.bh}};
  IERotatePoints(c, 4, FrameRotate, b.bx + b.bw / 2, b.by + b.bh / 2);
  IEStretchPolyline(c, 4, TRect{X, Y, Right, Bottom}, true);
  IERotatePoints(c, 4, -FrameRotate, X + (Right - X) / 2, Y + (Bottom - Y) / 2);
  b.bx = c[0].X;
  b.by = c[1].Y;
  b.bw = c[1].X - c[0].X;
  b.bh = c[3].Y - c[1].Y;
}

// The first measurement: wrapped text within the box (a box too small for any of it grows down
// to the text), else one line.
void MeasureFirst(TTextBox& b, bool Wrap) {
  if (!Wrap) {
    b.MeasureLine(b.Text, -b.TextAngle);
    return;
  }
  TSize t = b.Canvas->MeasureText(b.Text, TRect{b.bx, b.by, b.bx + b.bw, b.by + b.bh}, -b.TextAngle);
  if (t.cx == 0 && t.cy == 0) {
    t = b.Canvas->MeasureText(b.Text, TRect{b.bx, b.by, b.bx + b.bw, 10000}, -b.TextAngle);
    b.Bottom = b.Y + Far(t.cy);
  }
  b.SetTextSize(t);
}

// The box grown to the text and its margins.
void GrowToText(TTextBox& b, double HorzMargin, double VertMargin) {
  b.mx = Inset(RoundInt(std::min(b.tw, b.th) * HorzMargin));
  b.my = Inset(RoundInt(std::min(b.tw, b.th) * VertMargin));
  b.bw = std::max(b.bw, b.twp) + 2 * b.mx;
  b.bh = std::max(b.bh, b.thp) + 2 * b.my;
  b.Right = b.X + b.bw;
  b.Bottom = b.Y + b.bh;
}

// The width one line may take: MaxWidth, else the box's width along the text's direction, less
// the frame and the margin.
int32_t OverflowLimit(const TTextBox& b, int32_t MaxWidth, int32_t FrameRotate) {
  int32_t limit = MaxWidth;
  if (limit < 1) {
    if (b.TextAngle % 180 == 0) {
      limit = b.bw;
    } else {
      TPoint p0, p1;
      IELineEndsFromAngle(TRect{b.bx, b.by, b.bx + b.bw, b.by + b.bh}, b.TextAngle - FrameRotate, p0, p1);
      limit = TruncInt(IEDistanceTPoint(p0, p1));
    }
  }
  return int32_t(std::clamp<int64_t>(int64_t(limit) - 2 * int64_t(b.fpad) - b.mx, INT32_MIN, INT32_MAX));
}

// The longest prefix that fits with "..." after it. The widths grow with the prefix, so searching
// finds the same cut as dropping one character at a time from the end: first doubling the prefix
// from the start (a long text is cut short, so only short prefixes get measured), then halving the
// range left.
void TruncateToFit(TTextBox& b, int32_t Limit, int32_t MeasureAngle) {
  const std::string text = b.Text;
  const size_t n = CodePointCount(text);
  auto candidate = [&](size_t k) { return TrimRight(text.substr(0, CodePointPrefix(text, k)), " "); };
  auto fits = [&](size_t k) {
    const std::string c = candidate(k);
    if (c.empty()) return true;
    b.MeasureLine(c + "...", MeasureAngle);
    return b.twp <= Limit;
  };
  size_t lo = 0, k = 1; // lo fits (the empty text always ends the cut)
  while (k + 1 <= n && fits(k)) {
    lo = k;
    k *= 2;
  }
  // k failed or lies past the last prefix allowed (n - 1 characters).
  size_t hi = std::min(k, n);
  hi = hi == 0 ? 0 : hi - 1;
  if (hi < lo) hi = lo;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (fits(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  const std::string kept = candidate(lo);
  b.Text = kept.empty() ? std::string() : kept + "...";
  if (!b.Text.empty()) b.MeasureLine(b.Text, MeasureAngle);
}

// Smaller fonts until the text fits (none below 8 pixels: then no text). Whether it shrank.
bool ShrinkToFit(TTextBox& b, int32_t Limit, int32_t HLimit, int32_t MeasureAngle) {
  bool shrunk = false;
  while (b.twp > Limit || b.thp > HLimit) {
    const int32_t h = b.Canvas->Font()->Height();
    if (h >= -7 && h <= 7) {
      b.Text.clear();
      break;
    }
    b.Canvas->Font()->SetHeight(h > 0 ? h - 1 : h + 1);
    shrunk = true;
    b.MeasureLine(b.Text, MeasureAngle);
  }
  return shrunk;
}

// A shrunk text keeps its top (anchor 1) or its bottom (anchor 2) where it was: the box moves by
// the height lost, along the text's direction.
void AnchorShrunkText(TTextBox& b, int32_t HeightBefore, uint8_t ShrinkAnchor) {
  const double d = HeightBefore - b.thp;
  const double r = b.TextAngle * M_PI / 180;
  const int32_t dx = TruncInt(std::sin(r) * d), dy = TruncInt(std::cos(r) * d);
  if (ShrinkAnchor == 1) {
    b.X += dx;
    b.Y += dy;
  } else if (ShrinkAnchor == 2) {
    b.X -= dx;
    b.Y -= dy;
  }
}

// A single line wider or taller than the box: cut with "...", shrunk or hidden.
void FitOverflow(TTextBox& b, TIETextOverflow TextOverflow, int32_t MaxWidth, int32_t FrameRotate,
                 bool AnchorShrunk, uint8_t ShrinkAnchor, bool SizeToText) {
  const int32_t limit = OverflowLimit(b, MaxWidth, FrameRotate);
  const int32_t hlimit = b.bh;
  const int32_t measureAngle = -(b.TextAngle - FrameRotate);
  if (TextOverflow == ieoTruncate) {
    if (b.twp > limit) TruncateToFit(b, limit, measureAngle);
  } else if (TextOverflow == ieoShrink) {
    const int32_t h0 = b.thp;
    if (ShrinkToFit(b, limit, hlimit, measureAngle) && AnchorShrunk && ShrinkAnchor != 0)
      AnchorShrunkText(b, h0, ShrinkAnchor);
  } else if ((b.twp > limit || b.thp > hlimit) && !SizeToText) {
    b.Text.clear();
  }
}

// The text's start along one axis from Origin, with Room to spare: after Inset at the start,
// before it at the end, else centred.
int32_t AlignedStart(int32_t Origin, int32_t Room, int32_t Inset, bool AtStart, bool AtEnd) {
  if (AtStart) return Origin + Inset;
  if (AtEnd) return Room + Origin - Inset;
  return Room / 2 + Origin;
}

// Where the text goes: its corner (Left, Top) and the box's far corner (Right, Bottom), which in
// mode 2 (measuring) is the text's own extent with frame and margins.
TRect PlaceText(TTextBox& b, bool Measuring, TIEAlignment Align, TIELayout Layout, double HorzMargin,
                double VertMargin) {
  const double a = -b.TextAngle * M_PI / 180;
  const double ca = std::fabs(std::cos(a)), sa = std::fabs(std::sin(a));
  int32_t R = b.Right, B = b.Bottom;
  if (Measuring) {
    b.mx = Inset(RoundInt(b.twp * HorzMargin));
    b.my = Inset(RoundInt(b.thp * VertMargin));
    R = TruncInt(ca * b.twp + b.X + sa * b.thp) + 3 * b.fpad + 2 * b.mx;
    B = TruncInt(sa * b.twp + b.Y + ca * b.thp) + 2 * b.fpad + 2 * b.my;
  }
  const int32_t ex = TruncInt((R - b.X) - ca * b.twp - sa * b.thp);
  const int32_t ey = TruncInt((B - b.Y) - sa * b.twp - ca * b.thp);
  const int32_t tx = AlignedStart(b.X, ex, b.fpad + b.mx, Align == iejLeft, Align == iejRight);
  const int32_t ty = AlignedStart(b.Y, ey, b.fpad + b.my, Layout == ielTop, Layout == ielBottom);
  return TRect{tx, ty, R, B};
}

// The size the box needs, with room for a shaped frame (one "W" more) and the frame's margins.
TSize NeededSize(const TTextBox& b, const TRect& Place, bool Measuring, bool Frame, TIEShape FrameShape,
                 double HorzMargin, double VertMargin, double FontScale) {
  const int32_t R = Place.Right, B = Place.Bottom;
  int32_t gx = 0, gy = 0;
  if (Measuring && FrameShape != iesRectangle && FrameShape != iesRoundRect) {
    const TSize w = b.Canvas->MeasureText("W", 0);
    gx = Far(w.cx);
    gy = Far(w.cy);
  }
  if (Measuring && Frame) {
    gx += Inset(RoundInt(2 * HorzMargin * (R + 1 + gx) * FontScale));
    gy += Inset(RoundInt(2 * VertMargin * (B + 1 + gy) * FontScale));
  }
  return TSize{R + 1 + gx, B + 1 + gy};
}

// The text in the font's colour, moved by the offsets (fractions of the box).
void DrawBoxText(const TTextBox& b, const TRect& Place, double TextOffsetX, double TextOffsetY) {
  TIECanvas* canvas = b.Canvas;
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(canvas->Font()->Color());
  const int32_t ox = Far(RoundInt((b.Right - b.X) * TextOffsetX)), oy = Far(RoundInt((b.Bottom - b.Y) * TextOffsetY));
  canvas->DrawText(b.Text, TRect{Place.Left + ox, Place.Top + oy, Place.Right + ox, Place.Bottom + oy},
                   -b.TextAngle);
}

// Puts the canvas's text rendering back, and its text border off, on the way out.
class TTextStyleScope {
public:
  explicit TTextStyleScope(TIECanvas* Canvas) : fCanvas(Canvas), fHint(Canvas->TextRendering()) {}
  ~TTextStyleScope() {
    fCanvas->SetTextRendering(fHint);
    fCanvas->TextStyling()->SetBorderWidth(0);
  }
  TTextStyleScope(const TTextStyleScope&) = delete;
  TTextStyleScope& operator=(const TTextStyleScope&) = delete;

private:
  TIECanvas* fCanvas;
  TIETextRenderingHintMode fHint;
};

} // namespace

TIETextBoxResult IEDrawText(TIECanvas* Canvas, const TRect& Box, std::string Text, const TIETextStyle& Style,
                            const TIETextLayout& Layout, const TIETextFrame& Frame, const TIEDrawPass& Pass) {
  const double XScale = Pass.XScale, YScale = Pass.YScale;
  const double fs = Pass.ScaleFont ? FloatMin(XScale, YScale) : 1.0;
  const double bs = Pass.ScaleWidths ? FloatMin(XScale, YScale) : 1.0;
  const uint8_t Mode = Pass.Mode;
  const bool drawing = Mode == 0 || Mode == 1, measuring = Mode == 2;
  const double HorzMargin = Layout.HorzMargin, VertMargin = Layout.VertMargin;
  TIEAlignment Align = Layout.Align;
  TIELayout TextLayout = Layout.Layout;

  const TTextStyleScope styleScope(Canvas);
  Canvas->TextStyling()->SetStyle(Style, RoundInt(Style.BorderWidth * fs));
  Canvas->SetTextRendering(Layout.AntiAlias ? ietrTextRenderingHintAntiAlias : ietrTextRenderingHintSingleBitPerPixel);

  // Frame padding, text inset, angle and font.
  const int32_t X = Far(Box.Left), Y = Far(Box.Top), Right = Far(Box.Right), Bottom = Far(Box.Bottom);
  TTextBox b{.Canvas = Canvas,
             .Text = std::move(Text),
             .TextAngle = IEWrapAngle360Int(Layout.Angle),
             .X = X,
             .Y = Y,
             .Right = Right,
             .Bottom = Bottom,
             .bx = X,
             .by = Y,
             .bw = Right - X,
             .bh = Bottom - Y};
  const int32_t frameBorderWidth = IEEngineWidth(Frame.Border);
  const bool frameBorder = Frame.Border.Color != clNone && frameBorderWidth > 0;
  const bool frame = frameBorder || Frame.Fill.Color != clNone;
  b.fpad = frameBorder ? Inset(RoundInt((double(frameBorderWidth) + 3) * bs)) : 0;
  if (measuring)
    b.pad = Inset(RoundInt(2 * fs));
  else if (!(drawing && Align == iejCenter))
    b.pad = Inset(RoundInt(2 - Style.BorderWidth * fs));
  if (Style.Font) {
    Canvas->Font()->Assign(Style.Font);
    Canvas->Font()->SetHeight(RoundInt(Style.Font->Height() * fs));
  }

  // The box, its margins and the text in it.
  if (Frame.AspectRatio != 0 && Align == iejCenter && TextLayout == ielCenter)
    FitBoxToFrame(b, Frame.AspectRatio, Frame.Rotate);
  if (!measuring && frame) {
    b.mx = Inset(RoundInt(b.bw * HorzMargin));
    b.my = Inset(RoundInt(b.bh * VertMargin));
  }
  MeasureFirst(b, Layout.WordWrap && !measuring);
  if (Layout.SizeToText) {
    GrowToText(b, HorzMargin, VertMargin);
    Align = iejCenter;
    TextLayout = ielCenter;
  }
  if (!measuring && !Layout.WordWrap)
    FitOverflow(b, Layout.Overflow, Layout.MaxWidth, Frame.Rotate, drawing, Layout.ShrinkAnchor, Layout.SizeToText);

  // The text's place, the size needed and the text rectangle.
  TIETextBoxResult result;
  TRect tr = PlaceText(b, measuring, Align, TextLayout, HorzMargin, VertMargin);
  result.Size = NeededSize(b, tr, measuring, frame, Frame.Shape, HorzMargin, VertMargin, fs);
  if (b.TextAngle == 0) tr.Bottom += b.th;
  result.TextRect = TRect{RoundInt(tr.Left / XScale), RoundInt(tr.Top / YScale), RoundInt(tr.Right / XScale),
                          RoundInt(tr.Bottom / YScale)};

  // Frame, then text.
  if (drawing) {
    IEDrawShape(Canvas, Frame.Shape,
                {.X = b.X,
                 .Y = b.Y,
                 .Width = b.Right - b.X,
                 .Height = b.Bottom - b.Y,
                 .Angle = Frame.Rotate,
                 .AspectRatio = Frame.AspectRatio},
                Frame.Border, Frame.Fill, Pass);
    if (!b.Text.empty()) DrawBoxText(b, tr, Layout.OffsetX, Layout.OffsetY);
  }

  // What was drawn.
  if (frame)
    result.DrawnRect = TRect{b.X, b.Y, b.Right + 1, b.Bottom + 1};
  else if (!b.Text.empty())
    result.DrawnRect = tr;
  else
    result.DrawnRect = TRect{-1, -1, -1, -1};
  return result;
}

void IEDrawText(TIECanvas* Canvas, int32_t X, int32_t Y, int32_t Right, int32_t Bottom, double XScale,
                double YScale, std::string Text, TFont* Font, bool ScaleFont, TIEAlignment Align, TIELayout Layout,
                int32_t TextAngle, TIETextOverflow TextOverflow, uint8_t ShrinkAnchor, bool WordWrap,
                int32_t MaxWidth, TColor FrameBorderColor, int32_t FrameBorderWidth, double FrameBorderOpacity,
                bool ScaleBorder, TColor FrameFillColor, TColor FrameFillColor2,
                TIEGDIPlusGradient FrameFillGradient, double FrameFillOpacity, double HorzMargin,
                double VertMargin, double TextOffsetX, double TextOffsetY, bool, bool AntiAlias,
                int32_t TextBorderWidth, TColor TextBorderColor, TIECanvasPenLineJoin TextBorderLineJoin,
                int32_t TextFillTransparency1, int32_t TextFillTransparency2, TColor TextFillColor2,
                TIEGDIPlusGradient TextFillGradient, TIEShape FrameShape, int32_t FrameRotate,
                double FrameAspectRatio, TRect& TextRect, TIEDPointsList& CachedShapePoints,
                TIEDPointsList& DrawnPoints, TRect& DrawnRect, uint8_t Mode, bool SizeToText, TSize& Size) {
  const TIETextBoxResult r = IEDrawText(
      Canvas, TRect{X, Y, Right, Bottom}, std::move(Text),
      IEEngineTextStyle(Font, TextBorderWidth, TextBorderColor, TextBorderLineJoin, TextFillTransparency1,
                        TextFillTransparency2, TextFillColor2, TextFillGradient),
      {.Align = Align,
       .Layout = Layout,
       .Angle = TextAngle,
       .Overflow = TextOverflow,
       .MaxWidth = MaxWidth,
       .ShrinkAnchor = ShrinkAnchor,
       .WordWrap = WordWrap,
       .HorzMargin = HorzMargin,
       .VertMargin = VertMargin,
       .OffsetX = TextOffsetX,
       .OffsetY = TextOffsetY,
       .SizeToText = SizeToText,
       .AntiAlias = AntiAlias},
      {.Shape = FrameShape,
       .Rotate = FrameRotate,
       .AspectRatio = FrameAspectRatio,
       .Border = IEEngineLine(FrameBorderColor, FrameBorderWidth, iegpSolid, FrameBorderOpacity, AntiAlias),
       .Fill = IEEngineFill(FrameFillColor, FrameFillColor2, FrameFillGradient, FrameFillOpacity)},
      {.Mode = Mode, .XScale = XScale, .YScale = YScale, .ScaleWidths = ScaleBorder, .ScaleFont = ScaleFont,
       .CachedShapePoints = &CachedShapePoints, .DrawnPoints = &DrawnPoints});
  TextRect = r.TextRect;
  DrawnRect = r.DrawnRect;
  Size = r.Size;
}

TSize TIECanvas::AdvancedDrawText(int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Text, TFont* Font,
                                  int32_t TextAngle, TIEAlignment TextAlign, TIELayout TextLayout,
                                  int32_t TextBorderWidth, TColor TextBorderColor, int32_t TextFillTransparency1,
                                  int32_t TextFillTransparency2, TColor TextFillColor2,
                                  TIEGDIPlusGradient TextFillGradient, TIEShape FrameShape, int32_t FrameWidth,
                                  TColor FrameBorderColor, TColor FrameFillColor, TColor FrameFillColor2,
                                  TIEGDIPlusGradient FrameFillGradient, double FrameMargin, double TextVertOffset,
                                  bool WordWrap, bool AutoShrink, bool AntiAlias, bool CalculateOnly) {
  const bool noFrame = FrameFillColor == clNone && (FrameWidth < 1 || FrameBorderColor == clNone);
  const double margin = noFrame ? 0.0 : FrameMargin;
  return IEDrawText(this, TRect{X, Y, X + W, Y + H}, Text,
                    IEEngineTextStyle(Font, TextBorderWidth, TextBorderColor, ieljMiter, TextFillTransparency1,
                                      TextFillTransparency2, TextFillColor2, TextFillGradient),
                    {.Align = TextAlign,
                     .Layout = TextLayout,
                     .Angle = TextAngle,
                     .Overflow = W < 1 ? ieoHide : AutoShrink ? ieoShrink : ieoTruncate,
                     .WordWrap = WordWrap,
                     .HorzMargin = margin,
                     .VertMargin = margin,
                     .OffsetY = TextVertOffset,
                     .SizeToText = W < 1,
                     .AntiAlias = AntiAlias},
                    {.Shape = FrameShape,
                     .Border = {.Color = FrameBorderColor, .Width = float(FrameWidth), .AntiAlias = AntiAlias},
                     .Fill = {.Color = FrameFillColor, .Color2 = FrameFillColor2, .Gradient = FrameFillGradient}},
                    {.Mode = uint8_t(CalculateOnly ? 3 : 1)})
      .Size;
}
TSize TIECanvas::AdvancedDrawText(int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Text, TFont* Font,
                                  int32_t TextAngle, TIEAlignment TextAlign, TIELayout TextLayout,
                                  int32_t TextBorderWidth, TColor TextBorderColor, int32_t TextFillTransparency1,
                                  int32_t TextFillTransparency2, TColor TextFillColor2,
                                  TIEGDIPlusGradient TextFillGradient, bool WordWrap, bool AutoShrink,
                                  bool AntiAlias, bool CalculateOnly) {
  return AdvancedDrawText(X, Y, W, H, Text, Font, TextAngle, TextAlign, TextLayout, TextBorderWidth, TextBorderColor,
                          TextFillTransparency1, TextFillTransparency2, TextFillColor2, TextFillGradient,
                          iesRectangle, 0, 0, clNone, clNone, gpgNone, 0, 0, WordWrap, AutoShrink, AntiAlias,
                          CalculateOnly);
}

TSize TIECanvas::AdvancedDrawText(int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Text, TFont* Font,
                                  int32_t TextAngle, TIEAlignment TextAlign, TIELayout TextLayout,
                                  TIEShape FrameShape, int32_t FrameWidth, TColor FrameBorderColor,
                                  TColor FrameFillColor, TColor FrameFillColor2, TIEGDIPlusGradient FrameFillGradient,
                                  double FrameMargin, double TextVertOffset, bool WordWrap, bool AutoShrink,
                                  bool AntiAlias, bool CalculateOnly) {
  return AdvancedDrawText(X, Y, W, H, Text, Font, TextAngle, TextAlign, TextLayout, 0, 0, 255, 255, 0x0000FF,
                          gpgNone, FrameShape, FrameWidth, FrameBorderColor, FrameFillColor, FrameFillColor2,
                          FrameFillGradient, FrameMargin, TextVertOffset, WordWrap, AutoShrink, AntiAlias,
                          CalculateOnly);
}
