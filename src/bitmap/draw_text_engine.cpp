// The text box engine: layout, overflow (truncate, shrink, hide), the frame and the drawing.
#include <algorithm>
#include <cmath>

#include "bitmap/draw_engines.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/point_list.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "platform/gui/graphics.h"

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
std::string TrimRightSpaces(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

} // namespace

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
  const double fs = ScaleFont ? FloatMin(XScale, YScale) : 1.0;
  const double bs = ScaleBorder ? FloatMin(XScale, YScale) : 1.0;
  const bool drawing = Mode == 0 || Mode == 1;

  // 1. Text styling and rendering; both are put back on the way out.
  const TIETextRenderingHintMode savedHint = Canvas->TextRendering();
  TIECanvasTextStyling* st = Canvas->TextStyling();
  struct TRestore {
    TIECanvas* C;
    TIETextRenderingHintMode Hint;
    ~TRestore() {
      C->SetTextRendering(Hint);
      C->TextStyling()->SetBorderWidth(0);
    }
  } restore{Canvas, savedHint};
  st->SetBorderWidth(RoundInt(TextBorderWidth * fs));
  st->BorderColor = TextBorderColor;
  st->BorderLineJoin = TextBorderLineJoin;
  st->FillTransparency1 = TextFillTransparency1;
  st->FillTransparency2 = TextFillTransparency2;
  st->FillColor2 = TextFillColor2;
  st->FillGradient = TextFillGradient;
  Canvas->SetTextRendering(AntiAlias ? ietrTextRenderingHintAntiAlias : ietrTextRenderingHintSingleBitPerPixel);

  // 2-4. Frame padding, text inset, angle and font.
  const bool frameBorder = FrameBorderColor != clNone && FrameBorderWidth > 0;
  const bool frame = frameBorder || FrameFillColor != clNone;
  // Paddings and margins are kept within a range whose sums with the box stay in 32 bits, whatever
  // a stored layer asks for.
  static constexpr int32_t kMaxInset = 1 << 24;
  auto inset = [](int32_t v) { return std::clamp(v, -kMaxInset, kMaxInset); };
  const int32_t fpad = frameBorder ? inset(RoundInt((FrameBorderWidth + 3) * bs)) : 0;
  int32_t pad = 0;
  if (Mode == 2)
    pad = inset(RoundInt(2 * fs));
  else if (!(drawing && Align == iejCenter))
    pad = inset(RoundInt(2 - TextBorderWidth * fs));
  TextAngle = IEWrapAngle360Int(TextAngle);
  if (Font) {
    Canvas->Font()->Assign(Font);
    Canvas->Font()->SetHeight(RoundInt(Font->Height() * fs));
  }

  // 5-6. The box, fitted to the frame's ratio (a turned frame stays inside the rectangle).
  int32_t bx = X, by = Y, bw = Right - X, bh = Bottom - Y;
  if (FrameAspectRatio != 0 && Align == iejCenter && Layout == ielCenter) {
    IEFitImageInArea(RoundInt(1000 * FrameAspectRatio), 1000, bx, by, bw, bh, true, true, true, true, 0, false);
    if (FrameRotate != 0) {
      TPoint c[4] = {{bx, by}, {bx + bw, by}, {bx + bw, by + bh}, {bx, by + bh}};
      IERotatePoints(c, 4, FrameRotate, bx + bw / 2, by + bh / 2);
      IEStretchPolyline(c, 4, TRect{X, Y, Right, Bottom}, true);
      IERotatePoints(c, 4, -FrameRotate, X + (Right - X) / 2, Y + (Bottom - Y) / 2);
      bx = c[0].X;
      by = c[1].Y;
      bw = c[1].X - c[0].X;
      bh = c[3].Y - c[1].Y;
    }
  }

  // 7-8. Margins and the first measurement.
  int32_t mx = 0, my = 0;
  if (Mode != 2 && frame) {
    mx = inset(RoundInt(bw * HorzMargin));
    my = inset(RoundInt(bh * VertMargin));
  }
  TSize t{0, 0};
  if (WordWrap && Mode != 2) {
    t = Canvas->MeasureText(Text, TRect{bx, by, bx + bw, by + bh}, -TextAngle);
    if (t.cx == 0 && t.cy == 0) {
      t = Canvas->MeasureText(Text, TRect{bx, by, bx + bw, 10000}, -TextAngle);
      Bottom = Y + t.cy;
    }
  } else {
    t = Canvas->MeasureText(Text, TRect{bx, by, 10000, 10000}, -TextAngle);
  }
  int32_t tw = t.cx, th = t.cy;
  int32_t twp = tw + 2 * pad, thp = th;

  // 9. Growing the box to the text.
  if (SizeToText) {
    mx = inset(RoundInt(std::min(tw, th) * HorzMargin));
    my = inset(RoundInt(std::min(tw, th) * VertMargin));
    bw = std::max(bw, twp) + 2 * mx;
    bh = std::max(bh, thp) + 2 * my;
    Right = X + bw;
    Bottom = Y + bh;
    Align = iejCenter;
    Layout = ielCenter;
  }

  // 10-14. Overflow.
  if (Mode != 2 && !WordWrap) {
    int32_t limit = MaxWidth;
    if (limit < 1) {
      if (TextAngle % 180 == 0) {
        limit = bw;
      } else {
        TPoint a, b;
        IELineEndsFromAngle(TRect{bx, by, bx + bw, by + bh}, TextAngle - FrameRotate, a, b);
        limit = TruncInt(IEDistanceTPoint(a, b));
      }
    }
    limit = int32_t(std::clamp<int64_t>(int64_t(limit) - 2 * int64_t(fpad) - mx, INT32_MIN, INT32_MAX));
    const int32_t hlimit = bh;
    const int32_t measureAngle = -(TextAngle - FrameRotate);
    auto measure = [&](const std::string& s) {
      const TSize m = Canvas->MeasureText(s, TRect{bx, by, 10000, 10000}, measureAngle);
      tw = m.cx;
      th = m.cy;
      twp = tw + 2 * pad;
      thp = th;
    };
    if (TextOverflow == ieoTruncate) {
      if (twp > limit) {
        // The longest prefix that fits with "..." after it. The widths grow with the prefix, so
        // searching finds the same cut as dropping one character at a time from the end: first
        // doubling the prefix from the start (a long text is cut short, so only short prefixes
        // get measured), then halving the range left.
        const size_t n = CodePointCount(Text);
        auto candidate = [&](size_t k) { return TrimRightSpaces(Text.substr(0, CodePointPrefix(Text, k))); };
        auto fits = [&](size_t k) {
          const std::string c = candidate(k);
          if (c.empty()) return true;
          measure(c + "...");
          return twp <= limit;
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
        Text = kept.empty() ? std::string() : kept + "...";
        if (!Text.empty()) measure(Text);
      }
    } else if (TextOverflow == ieoShrink) {
      const int32_t h0 = thp;
      bool shrunk = false;
      while (twp > limit || thp > hlimit) {
        const int32_t h = Canvas->Font()->Height();
        if (h >= -7 && h <= 7) {
          Text.clear();
          break;
        }
        Canvas->Font()->SetHeight(h > 0 ? h - 1 : h + 1);
        shrunk = true;
        measure(Text);
      }
      if (shrunk && drawing && ShrinkAnchor != 0) {
        const double d = h0 - thp;
        const double r = TextAngle * M_PI / 180;
        const int32_t dx = TruncInt(std::sin(r) * d), dy = TruncInt(std::cos(r) * d);
        if (ShrinkAnchor == 1) {
          X += dx;
          Y += dy;
        } else if (ShrinkAnchor == 2) {
          X -= dx;
          Y -= dy;
        }
      }
    } else if ((twp > limit || thp > hlimit) && !SizeToText) {
      Text.clear();
    }
  }

  // 15-16. Size in mode 2 and the text's place.
  const double a = -TextAngle * M_PI / 180;
  const double ca = std::fabs(std::cos(a)), sa = std::fabs(std::sin(a));
  int32_t R = Right, B = Bottom;
  if (Mode == 2) {
    mx = inset(RoundInt(twp * HorzMargin));
    my = inset(RoundInt(thp * VertMargin));
    R = TruncInt(ca * twp + X + sa * thp) + 3 * fpad + 2 * mx;
    B = TruncInt(sa * twp + Y + ca * thp) + 2 * fpad + 2 * my;
  }
  const int32_t ex = TruncInt((R - X) - ca * twp - sa * thp);
  const int32_t ey = TruncInt((B - Y) - sa * twp - ca * thp);
  int32_t tx = 0, ty = 0;
  if (Align == iejLeft)
    tx = X + fpad + mx;
  else if (Align == iejRight)
    tx = ex + X - fpad - mx;
  else
    tx = ex / 2 + X;
  if (Layout == ielTop)
    ty = Y + fpad + my;
  else if (Layout == ielBottom)
    ty = ey + Y - fpad - my;
  else
    ty = ey / 2 + Y;

  // 17-19. Extra room, size and the text rectangle.
  int32_t gx = 0, gy = 0;
  if (Mode == 2 && FrameShape != iesRectangle && FrameShape != iesRoundRect) {
    const TSize w = Canvas->MeasureText("W", 0);
    gx = w.cx;
    gy = w.cy;
  }
  if (Mode == 2 && frame) {
    gx += RoundInt(2 * HorzMargin * (R + 1 + gx) * fs);
    gy += RoundInt(2 * VertMargin * (B + 1 + gy) * fs);
  }
  Size = TSize{R + 1 + gx, B + 1 + gy};
  TRect tr{tx, ty, R, B};
  if (TextAngle == 0) tr.Bottom += th;
  TextRect = TRect{RoundInt(tr.Left / XScale), RoundInt(tr.Top / YScale), RoundInt(tr.Right / XScale),
                   RoundInt(tr.Bottom / YScale)};

  // 20. Frame, then text.
  if (drawing) {
    TSize unused{0, 0};
    IEDrawShape(Canvas, X, Y, Right - X, Bottom - Y, XScale, YScale, FrameShape, 0, FrameRotate, FrameAspectRatio,
                FrameBorderColor, FrameBorderWidth, FrameBorderOpacity, ScaleBorder, FrameFillColor, FrameFillColor2,
                FrameFillGradient, FrameFillOpacity, AntiAlias, CachedShapePoints, DrawnPoints, Mode, unused);
    if (!Text.empty()) {
      Canvas->Brush()->SetStyle(bsSolid);
      Canvas->Brush()->SetColor(Canvas->Font()->Color());
      const int32_t ox = RoundInt((Right - X) * TextOffsetX), oy = RoundInt((Bottom - Y) * TextOffsetY);
      Canvas->DrawText(Text, TRect{tr.Left + ox, tr.Top + oy, tr.Right + ox, tr.Bottom + oy}, -TextAngle);
    }
  }

  // 21. What was drawn.
  if (frame)
    DrawnRect = TRect{X, Y, Right + 1, Bottom + 1};
  else if (!Text.empty())
    DrawnRect = tr;
  else
    DrawnRect = TRect{-1, -1, -1, -1};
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
  const TIETextOverflow overflow = W < 1 ? ieoHide : AutoShrink ? ieoShrink : ieoTruncate;
  TIEDPointsList cached, drawn;
  TRect textRect{}, drawnRect{};
  TSize size{0, 0};
  IEDrawText(this, X, Y, X + W, Y + H, 1.0, 1.0, Text, Font, true, TextAlign, TextLayout, TextAngle, overflow, 0,
             WordWrap, 0, FrameBorderColor, FrameWidth, 1.0, true, FrameFillColor, FrameFillColor2, FrameFillGradient,
             1.0, margin, margin, 0, TextVertOffset, W < 1, AntiAlias, TextBorderWidth, TextBorderColor, ieljMiter,
             TextFillTransparency1, TextFillTransparency2, TextFillColor2, TextFillGradient, FrameShape, 0, 0.0,
             textRect, cached, drawn, drawnRect, CalculateOnly ? 3 : 1, W < 1, size);
  return size;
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
