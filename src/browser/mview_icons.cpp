// Shape-drawn icons of the thumbnail view: a document page, a missing file and the question mark.
#include "browser/mview_icons.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"

namespace {

constexpr TColor kWhite = 0xFFFFFF, kShadow = 0x808080, kMark = 0xFF0000, kOutline = 0x808080,
                 kFold = 0xE0E0E0, kLines = 0xC0C0C0;

void WhiteCanvas(TBitmap& b, int32_t W, int32_t H) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(W, H);
  TCanvas* c = b.Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(kWhite);
  c->FillRect(TRect{0, 0, W, H});
}

// A question mark G pixels tall whose box is centred on (CX, CY): a hook, a stem and a dot.
void Mark(TCanvas* c, int32_t CX, int32_t CY, int32_t G, TColor Color) {
  const double s = std::max(1.0, G / 7.0), top = CY - G / 2.0, r = G * 0.26;
  const double hx = CX, hy = top + s / 2 + r;
  std::vector<TPoint> hook;
  // From the left of the hook over its top down to its lower right, clockwise.
  for (int32_t a = 200; a >= -45; a -= 15) {
    const double t = a * std::numbers::pi / 180.0;
    hook.push_back(TPoint{int32_t(std::lround(hx + r * std::cos(t))), int32_t(std::lround(hy - r * std::sin(t)))});
  }
  hook.push_back(TPoint{CX, int32_t(std::lround(hy + r * 1.25))});
  hook.push_back(TPoint{CX, int32_t(std::lround(top + G * 0.7))});
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetColor(Color);
  c->Pen()->SetWidth(int32_t(std::lround(s)));
  c->Polyline(hook);
  c->Pen()->SetWidth(1);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color);
  const double d = s * 0.8, dy = top + G - d;
  c->Ellipse(int32_t(std::lround(CX - d)), int32_t(std::lround(dy - d)), int32_t(std::lround(CX + d)),
             int32_t(std::lround(dy + d)));
}

void MarkWithShadow(TCanvas* c, int32_t CX, int32_t CY, int32_t G) {
  const int32_t off = std::max(1, G / 30);
  Mark(c, CX + off, CY + off, G, kShadow);
  Mark(c, CX, CY, G, kMark);
}

}  // namespace

void IEDrawDocumentIcon(TIEBitmap* Dest, int32_t W, int32_t H, bool Missing) {
  const int32_t S = std::max(1, std::min(W, H));
  TBitmap b;
  WhiteCanvas(b, S, S);
  TCanvas* c = b.Canvas();
  const int32_t pw = S * 3 / 5, ph = S * 4 / 5, l = (S - pw) / 2, t = (S - ph) / 2, fold = pw / 4;
  const int32_t r = l + pw - 1, btm = t + ph - 1;
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(kOutline);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(kWhite);
  c->Polygon({{l, t}, {r - fold, t}, {r, t + fold}, {r, btm}, {l, btm}});
  c->Brush()->SetColor(kFold);
  c->Polygon({{r - fold, t}, {r - fold, t + fold}, {r, t + fold}});
  if (Missing) {
    MarkWithShadow(c, l + pw / 2, t + ph / 2 + fold / 4, ph / 2);
  } else {
    // Lines of text on the page.
    c->Pen()->SetColor(kLines);
    const int32_t step = std::max(2, ph / 10);
    for (int32_t y = t + fold + step; y < btm - step / 2; y += step) {
      c->MoveTo(l + pw / 6, y);
      c->LineTo(r - pw / 6, y);
    }
  }
  Dest->CopyFromTBitmap(&b);
}

void IEDrawQuestionMark(TIEBitmap* Dest, int32_t W, int32_t H) {
  W = std::max(1, W);
  H = std::max(1, H);
  TBitmap b;
  WhiteCanvas(b, W, H);
  // The glyph is about twice as tall as wide.
  const int32_t g = std::min(H, W * 2) * 4 / 5;
  MarkWithShadow(b.Canvas(), W / 2, H / 2, std::max(1, g));
  Dest->CopyFromTBitmap(&b);
}
