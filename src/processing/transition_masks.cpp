#include "processing/transition_masks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitmap/bitmap.h"
#include "bitmap/canvas_helpers.h"
#include "bitmap/ie_canvas.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"

namespace {

// The green channel of an ie24RGB bitmap (drawn white on black), one byte a pixel.
void takeCoverage(TIEBitmap& B, std::vector<uint8_t>& Out) {
  const int32_t w = B.Width(), h = B.Height();
  Out.resize(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(B.GetScanLine(y));
    uint8_t* o = Out.data() + size_t(y) * size_t(w);
    for (int32_t x = 0; x < w; ++x) o[x] = row[x * 3 + 1];
  }
}

// A black Width x Height ie24RGB bitmap in B (kept between calls of the same size).
TIEBitmap& blackCanvas(std::unique_ptr<TIEBitmap>& B, int32_t Width, int32_t Height) {
  if (!B || B->Width() != Width || B->Height() != Height || B->PixelFormat() != ie24RGB)
    B = std::make_unique<TIEBitmap>(Width, Height, ie24RGB);
  B->Fill(0.0);
  return *B;
}

void drawShape(TIEBitmap& B, TIEShape Shape, const TRect& Box) {
  IEDrawShapeInRect(B.IECanvas(), Shape, Box, TIELineStyle{.Color = clNone, .Width = 0},
                    TIEShapeFill{.Color = clWhite}, 2, 0, 0);
}

// Frames of extreme aspect are measured at least this many pixels on their short side.
constexpr int32_t kMeasureSide = 256, kMeasureMinSide = 16;

}  // namespace

// ---- Shapes ----

TIEShapeMask::TIEShapeMask() = default;
TIEShapeMask::~TIEShapeMask() = default;

double TIEShapeMask::Reach(TIEShape Shape, int32_t Width, int32_t Height) {
  if (Width < 1 || Height < 1) return 1;
  measure(Shape, Width, Height);
  return fReach;
}

void TIEShapeMask::measure(TIEShape Shape, int32_t Width, int32_t Height) {
  if (fReach > 0 && Shape == fShape && int64_t(Width) * fAspectHeight == int64_t(Height) * fAspectWidth) return;
  fShape = Shape;
  fAspectWidth = Width;
  fAspectHeight = Height;
  // The outline drawn in a box of the frame's aspect.
  const double aspect = double(Width) / Height;
  int32_t rw = kMeasureSide, rh = kMeasureSide;
  if (aspect >= 1)
    rh = std::max(kMeasureMinSide, int32_t(std::lround(kMeasureSide / aspect)));
  else
    rw = std::max(kMeasureMinSide, int32_t(std::lround(kMeasureSide * aspect)));
  fHolesWidth = rw;
  fHolesHeight = rh;
  std::unique_ptr<TIEBitmap> canvas;
  TIEBitmap& b = blackCanvas(canvas, rw, rh);
  drawShape(b, Shape, TRect{0, 0, rw, rh});
  std::vector<uint8_t> cover;
  takeCoverage(b, cover);
  // Its holes: the background the outside does not reach (the opening of a frame, the heart of a
  // flower). They open with the outline, as if it were drawn solid.
  std::vector<uint8_t> outside(cover.size(), 0);
  std::vector<int32_t> todo;
  auto reach = [&](int32_t x, int32_t y) {
    const size_t i = size_t(y) * size_t(rw) + size_t(x);
    if (cover[i] >= 128 || outside[i]) return;
    outside[i] = 1;
    todo.push_back(int32_t(i));
  };
  for (int32_t x = 0; x < rw; ++x) {
    reach(x, 0);
    reach(x, rh - 1);
  }
  for (int32_t y = 0; y < rh; ++y) {
    reach(0, y);
    reach(rw - 1, y);
  }
  while (!todo.empty()) {
    const int32_t i = todo.back();
    todo.pop_back();
    const int32_t x = i % rw, y = i / rw;
    if (x > 0) reach(x - 1, y);
    if (x + 1 < rw) reach(x + 1, y);
    if (y > 0) reach(x, y - 1);
    if (y + 1 < rh) reach(x, y + 1);
  }
  fHoles.assign(cover.size(), 0);
  fHasHoles = false;
  for (size_t i = 0; i < cover.size(); ++i)
    if (cover[i] < 128 && !outside[i]) {
      fHoles[i] = 255;
      fHasHoles = true;
    }
  // The largest centred box of the frame's aspect the solid outline covers is the part of the
  // outline's box the frame may take.
  auto inside = [&](double t) {
    const int32_t hw = std::max(0, int32_t(std::ceil(rw * t / 2))), hh = std::max(0, int32_t(std::ceil(rh * t / 2)));
    const int32_t x0 = std::max(0, rw / 2 - hw), x1 = std::min(rw - 1, rw / 2 + hw);
    const int32_t y0 = std::max(0, rh / 2 - hh), y1 = std::min(rh - 1, rh / 2 + hh);
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x)
        if (outside[size_t(y) * size_t(rw) + size_t(x)]) return false;
    return true;
  };
  fReach = 0.5;  // an outline beside its centre (a crescent) grows past the frame; the end blends the rest
  if (inside(0)) {
    double lo = 0, hi = 1;
    for (int i = 0; i < 16; ++i) {
      const double mid = (lo + hi) / 2;
      (inside(mid) ? lo : hi) = mid;
    }
    // A little short of the measure: the outline drawn larger meets the frame's corners for sure.
    if (lo > 0.02) fReach = lo * 0.97;
  }
}

void TIEShapeMask::Render(TIEShape Shape, int32_t Width, int32_t Height, double Fraction,
                          std::vector<uint8_t>& Mask) {
  if (Width < 1 || Height < 1) {
    Mask.clear();
    return;
  }
  TIEBitmap& b = blackCanvas(fCanvas, Width, Height);
  measure(Shape, Width, Height);
  const double scale = std::clamp(Fraction, 0.0, 1.0) / fReach;
  const double bw = Width * scale, bh = Height * scale;
  const bool drawn = bw >= 1 && bh >= 1;
  const int32_t left = int32_t(std::lround((Width - bw) / 2)), top = int32_t(std::lround((Height - bh) / 2));
  const int32_t right = left + int32_t(std::lround(bw)), bottom = top + int32_t(std::lround(bh));
  if (drawn) drawShape(b, Shape, TRect{left, top, right, bottom});
  takeCoverage(b, Mask);
  if (!drawn || !fHasHoles) return;
  // The holes, from the measure scaled to the box: their soft edges fall on the outline itself.
  const int32_t rw = fHolesWidth, rh = fHolesHeight;
  const double sx = double(rw) / (right - left), sy = double(rh) / (bottom - top);
  auto hole = [&](int32_t x, int32_t y) -> int32_t {
    return x < 0 || y < 0 || x >= rw || y >= rh ? 0 : fHoles[size_t(y) * size_t(rw) + size_t(x)];
  };
  for (int32_t y = std::max(0, top); y < std::min(Height, bottom); ++y) {
    const double ry = (y + 0.5 - top) * sy - 0.5;
    const double fy0 = std::floor(ry);
    const int32_t y0 = int32_t(fy0);
    const double wy = ry - fy0;
    uint8_t* out = Mask.data() + size_t(y) * size_t(Width);
    for (int32_t x = std::max(0, left); x < std::min(Width, right); ++x) {
      if (out[x] == 255) continue;
      const double rx = (x + 0.5 - left) * sx - 0.5;
      const double fx0 = std::floor(rx);
      const int32_t x0 = int32_t(fx0);
      const double wx = rx - fx0;
      const double v = (hole(x0, y0) * (1 - wx) + hole(x0 + 1, y0) * wx) * (1 - wy) +
                       (hole(x0, y0 + 1) * (1 - wx) + hole(x0 + 1, y0 + 1) * wx) * wy;
      out[x] = std::max(out[x], uint8_t(std::lround(v)));
    }
  }
}

// ---- Words ----

void TIEWordMask::prepare(const TIEWordLook& Look) {
  if (!fDrawn || !(Look == fLook)) {
    fLook = Look;
    fDrawn = true;
    fBoxWidth = fBoxHeight = 0;
    fInkLeft = fInkTop = 0;
    fInkRight = fInkBottom = -1;
    fLetters.clear();
    fW = fH = 0;
    if (!Look.Word.empty()) {
      const int32_t height = std::clamp(Look.Quality, 8, 1000);
      TIEBitmap probe(1, 1, ie24RGB);
      TFont* f = probe.Canvas()->Font();
      f->SetName(Look.FontName);
      f->SetStyle(Look.FontStyle);
      f->SetHeight(-height);
      const TSize extent = probe.Canvas()->TextExtent(Look.Word);
      // Room around the letters for italics and overhangs; words far longer than a frame's
      // width gain nothing from their length.
      const int32_t margin = height / 2;
      fW = std::clamp(extent.cx, 1, 16 * height) + 2 * margin;
      fH = std::max(extent.cy, 1) + 2 * margin;
      TIEBitmap word(fW, fH, ie24RGB);
      word.Fill(0.0);
      TCanvas* c = word.Canvas();
      c->Font()->SetName(Look.FontName);
      c->Font()->SetStyle(Look.FontStyle);
      c->Font()->SetHeight(-height);
      c->Font()->SetColor(clWhite);
      c->Brush()->SetStyle(bsClear);
      c->TextOut(margin, margin, Look.Word);
      takeCoverage(word, fLetters);
      fInkLeft = fW;
      fInkTop = fH;
      for (int32_t y = 0; y < fH; ++y)
        for (int32_t x = 0; x < fW; ++x)
          if (fLetters[size_t(y) * size_t(fW) + size_t(x)] >= 128) {
            fInkLeft = std::min(fInkLeft, x);
            fInkRight = std::max(fInkRight, x);
            fInkTop = std::min(fInkTop, y);
            fInkBottom = std::max(fInkBottom, y);
          }
    }
  }
}

void TIEWordMask::findBox(int32_t Width, int32_t Height) {
  if (fInkRight < fInkLeft || (int64_t(Width) * fBoxHeight == int64_t(Height) * fBoxWidth && fBoxWidth > 0)) return;
  // The largest box of the frame's aspect all inside the ink, by its height: a summed-area table
  // answers whether a box of a given size fits anywhere.
  fBoxWidth = Width;
  fBoxHeight = Height;
  const int32_t W = fW, H = fH;
  std::vector<int32_t> sum(size_t(W + 1) * size_t(H + 1), 0);
  auto at = [&](int32_t x, int32_t y) -> int32_t& { return sum[size_t(y) * size_t(W + 1) + size_t(x)]; };
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      at(x + 1, y + 1) = (fLetters[size_t(y) * size_t(W) + size_t(x)] >= 128) + at(x, y + 1) + at(x + 1, y) - at(x, y);
  const double aspect = double(Width) / Height;
  auto fits = [&](int32_t bh, double& X, double& Y) {
    const int32_t bw = std::max(1, int32_t(std::lround(bh * aspect)));
    bh = std::max(1, bh);
    if (bw > W || bh > H) return false;
    for (int32_t y = 0; y + bh <= H; ++y)
      for (int32_t x = 0; x + bw <= W; ++x)
        if (at(x + bw, y + bh) - at(x, y + bh) - at(x + bw, y) + at(x, y) == bw * bh) {
          X = x;
          Y = y;
          return true;
        }
    return false;
  };
  double x = fInkLeft, y = fInkTop;
  int32_t best = 0;
  for (int32_t lo = 1, hi = H; lo <= hi;) {
    const int32_t mid = (lo + hi) / 2;
    double fx = 0, fy = 0;
    if (fits(mid, fx, fy)) {
      best = mid;
      x = fx;
      y = fy;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (best == 0) {
    // Strokes thinner than a box of this aspect: one inked pixel stands for the box.
    fBoxX = fInkLeft;
    fBoxY = fInkTop;
    for (int32_t py = fInkTop; py <= fInkBottom; ++py)
      for (int32_t px = fInkLeft; px <= fInkRight; ++px)
        if (fLetters[size_t(py) * size_t(W) + size_t(px)] >= 128) {
          fBoxX = px;
          fBoxY = py;
          py = fInkBottom + 1;
          break;
        }
    fBoxW = fBoxH = 1;
    return;
  }
  fBoxX = x;
  fBoxY = y;
  fBoxH = best;
  fBoxW = std::max(1.0, double(std::lround(best * aspect)));
}

bool TIEWordMask::HasInk(const TIEWordLook& Look) {
  prepare(Look);
  return fInkRight >= fInkLeft;
}

void TIEWordMask::Render(const TIEWordLook& Look, int32_t Width, int32_t Height, double Fraction,
                         std::vector<uint8_t>& Mask) {
  if (Width < 1 || Height < 1) {
    Mask.clear();
    return;
  }
  Mask.assign(size_t(Width) * size_t(Height), 0);
  Fraction = std::clamp(Fraction, 0.0, 1.0);
  prepare(Look);
  if (Fraction <= 0 || fInkRight < fInkLeft) return;
  findBox(Width, Height);
  // Frame pixels per pixel of the drawn word, and the point of the word at the frame's centre:
  // first the whole word grows to most of the frame, then the view zooms (at an even pace of
  // scale) into the stroke box, which ends filling the frame.
  const double inkW = fInkRight - fInkLeft + 1, inkH = fInkBottom - fInkTop + 1;
  const double cwx = fInkLeft + inkW / 2, cwy = fInkTop + inkH / 2;
  const double fit = 0.8 * std::min(Width / inkW, Height / inkH);
  const double full = std::max(fit, 1.05 * std::max(Width / fBoxW, Height / fBoxH));
  const double bx = fBoxX + fBoxW / 2, by = fBoxY + fBoxH / 2;
  double scale, cx = cwx, cy = cwy;
  if (Fraction <= 0.5) {
    scale = fit * Fraction / 0.5;
  } else {
    const double v = (Fraction - 0.5) / 0.5;
    scale = fit * std::pow(full / fit, v);
    // The centre moves so that the word seems to be zoomed into, not slid under the frame.
    const double k = full / fit > 1.0001 ? (1 - fit / scale) / (1 - fit / full) : v;
    cx = cwx + (bx - cwx) * k;
    cy = cwy + (by - cwy) * k;
  }
  if (scale <= 0) return;
  const int32_t W = fW, H = fH;
  const uint8_t* letters = fLetters.data();
  auto sample = [&](int32_t x, int32_t y) -> int32_t {
    return x < 0 || y < 0 || x >= W || y >= H ? 0 : letters[size_t(y) * size_t(W) + size_t(x)];
  };
  for (int32_t y = 0; y < Height; ++y) {
    const double ry = cy + (y + 0.5 - Height / 2.0) / scale - 0.5;
    if (ry < -1 || ry > H) continue;
    const double fy0 = std::floor(ry);
    const int32_t y0 = int32_t(fy0);
    const double wy = ry - fy0;
    uint8_t* out = Mask.data() + size_t(y) * size_t(Width);
    for (int32_t x = 0; x < Width; ++x) {
      const double rx = cx + (x + 0.5 - Width / 2.0) / scale - 0.5;
      if (rx < -1 || rx > W) continue;
      const double fx0 = std::floor(rx);
      const int32_t x0 = int32_t(fx0);
      const double wx = rx - fx0;
      const double top = sample(x0, y0) * (1 - wx) + sample(x0 + 1, y0) * wx;
      const double bottom = sample(x0, y0 + 1) * (1 - wx) + sample(x0 + 1, y0 + 1) * wx;
      out[x] = uint8_t(std::lround(top * (1 - wy) + bottom * wy));
    }
  }
}
