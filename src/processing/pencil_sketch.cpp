/*
 * Turns a 24-bit picture into a pencil drawing in one pass of four steps that must run in order.
 * The picture is first copied and its colours reduced to cells on a coarse grid of levels; each
 * cell then gets a full-size stroke texture and a pencil colour. Running sums over the copy give a
 * local contrast for edges, and the last step mixes textures and edges into each pixel. The bitmap
 * is written only in that last step, so the exceptions thrown earlier leave it as it was, and the
 * copy keeps finished rows from feeding into later ones.
 */
#include "processing/pencil_sketch.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "bitmap/bitmap.h"
#include "core/line_walk.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"
#include "processing/process_random.h"

// The stroke length is a fifth of the geometric mean of the sides, so 400 x 100 gives 0.2 * 200 =
// 40 pixels. The bitmap is dereferenced here and its pointer kept, so it must not be null and must
// outlive Run.
TIEPencilSketch::TIEPencilSketch(TIEBitmap* Bitmap, bool grayScale, int32_t levelSteps, int32_t maxTextures,
                                 int32_t edgeBlurAmount, double edgeAmount, double lineThickness,
                                 double darkeningFactor, double lineAlpha, double lineDensity, double lightness,
                                 bool antialiasedLines, const TIEProgressEvent& OnProgress, TObject* Sender)
    : m_bitmap(Bitmap), m_levelSteps(levelSteps), m_maxTextures(maxTextures), m_edgeBlurAmount(edgeBlurAmount),
      m_grayScale(grayScale), m_edgeAmount(edgeAmount), m_lineThickness(lineThickness),
      m_darkeningFactor(darkeningFactor), m_lineAlpha(lineAlpha), m_lineDensity(lineDensity), m_lightness(lightness),
      m_antialiasedLines(antialiasedLines), m_onProgress(OnProgress), m_sender(Sender),
      m_lineLength(0.2 * std::sqrt(double(Bitmap->Width()) * double(Bitmap->Height()))) {}

// Darkens one texture byte in proportion to what is left of it, so crossing strokes build up
// towards black. With m_lineAlpha 0.5 and full coverage, 255 becomes 127 and then 63.
void TIEPencilSketch::Plot(uint8_t* Tex, int64_t x, int64_t y, double Coverage) const {
  const int64_t W = m_bitmap->Width(), n = W * m_bitmap->Height();
  const int64_t i = y * W + x; // past the left or right edge a stroke goes on in the next row
  if (i < 0 || i >= n) return;
  Tex[i] = uint8_t(IETrunc((1 - Coverage * m_lineAlpha) * Tex[i]));
}

// Walks the centre line with an integer error term and, at each step, also draws outwards to the
// sides until the coverage runs out.
void TIEPencilSketch::ThickLine(uint8_t* Tex, int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
  const int64_t dx = std::llabs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int64_t dy = std::llabs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int64_t err = dx - dy;
  // The error divided by this length is a distance from the line in pixels; a stroke of a single
  // point uses 1 to avoid dividing by zero.
  const double ed = dx + dy == 0 ? 1 : std::sqrt(double(dx * dx + dy * dy));
  const double h = (m_lineThickness + 1) / 2;
  auto draw = [&](int64_t x, int64_t y, double e) {
    // Coverage is full up to h - 1 pixels from the centre line and falls to 0 at h. Thickness 3
    // gives h = 2: solid within 1 pixel, half at 1.5, nothing from 2 on.
    const double c = 1 - std::max(0.0, std::fabs(e) / ed - h + 1);
    if (c > 0) Plot(Tex, x, y, std::min(c, 1.0));
  };
  for (;;) {
    draw(x0, y0, double(err - dx + dy));
    // Both branches below must judge the same point, so the error and x are saved before the first
    // branch changes them.
    const int64_t e2 = err, x2 = x0;
    if (2 * e2 >= -dx) {
      double e = double(e2 + dy);
      // When the stroke is a single point, dx is 0 and e never grows; the test on y2 is then what
      // ends the loop.
      for (int64_t y2 = y0; e < ed * h && (y2 != y1 || dx > dy); e += double(dx)) {
        y2 += sy;
        draw(x0, y2, e);
      }
      if (x0 == x1) break;
      err -= dy;
      x0 += sx;
    }
    if (2 * e2 <= dy) {
      double e = double(dx - e2);
      for (int64_t xx = x2; e < ed * h && (xx != x1 || dx < dy); e += double(dy)) {
        xx += sx;
        draw(xx, y0, e);
      }
      if (y0 == y1) break;
      err += dx;
      y0 += sy;
    }
  }
}

void TIEPencilSketch::DrawTexture(uint8_t* Tex, double BaseAngle, double Spread, double Density) const {
  const double W = m_bitmap->Width(), H = m_bitmap->Height(), L = m_lineLength;
  // Strokes that leave no mark (or a count without end) are not drawn at all.
  if (!(m_lineAlpha > 0) || !(m_lineThickness > 0) || !(Density > 0) || !(L > 0)) return;
  // The count makes total stroke area, weighted by alpha, match the density. A 100 x 100 picture
  // with L = 20, density 1, thickness 1 and alpha 0.5 gets 10000 / 20 / 0.5 = 1000 strokes.
  const int64_t strokes = IETrunc(W * Density * H / L / m_lineThickness / m_lineAlpha);
  const bool thin = m_lineThickness == 1.0 && !m_antialiasedLines;
  for (int64_t s = 0; s < strokes; ++s) {
    // Rounding leaves only -1, 0 or 1, so strokes run along the base angle or half the spread to
    // either side. The order of the random calls (angle, x, y) is part of the result for a given
    // seed.
    const double a = double(IERound(2 * IERandom() - 1));
    const double angle = a / 2 * Spread + BaseAngle;
    const double cx = IERandom() * W, cy = IERandom() * H;
    const double c = std::cos(angle) * L / 2, sn = std::sin(angle) * L / 2;
    int64_t x0 = IETrunc(cx - c), y0 = IETrunc(cy - sn);
    const int64_t x1 = IETrunc(cx + c), y1 = IETrunc(cy + sn);
    if (!thin) {
      ThickLine(Tex, x0, y0, x1, y1);
      continue;
    }
    IEWalkLine<int64_t>(x0, y0, x1, y1, [&](int64_t x, int64_t y) { Plot(Tex, x, y, 1.0); });
  }
}

void TIEPencilSketch::Run() {
  TIEBitmap* b = m_bitmap;
  const int32_t W = b->Width(), H = b->Height();
  const int64_t N = int64_t(W) * H;
  // 1. The colours present, then the cells they need, with fewer levels until they are few enough.
  std::vector<TRGB> src(static_cast<size_t>(N));
  // One flag for each possible 24-bit colour, so the cell search below handles a colour once
  // however many pixels share it.
  std::vector<uint8_t> present(size_t(1) << 24, 0);
  for (int32_t y = 0; y < H; ++y) {
    const auto* r = static_cast<const TRGB*>(b->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      src[size_t(int64_t(y) * W + x)] = r[x];
      present[size_t(r[x].r) << 16 | size_t(r[x].g) << 8 | r[x].b] = 1;
    }
  }
  std::vector<uint32_t> colours;
  for (uint32_t c = 0; c < (1u << 24); ++c)
    if (present[c]) colours.push_back(c);
  present.clear();
  present.shrink_to_fit();
  std::vector<int64_t> cells;
  int32_t n = std::clamp(m_levelSteps, 1, 256);
  for (;;) {
    // Levels 0 to n - 1 are stored shifted up by one, which leaves a border at both ends so that
    // the neighbours of the outermost levels have valid indexes.
    const int64_t side = n + 2;
    std::vector<uint8_t> table(size_t(side * side * side), 0);
    // With n = 4, a value of 100 gives 100 / 255 * 3 = 1.18, so level 1; the loops below then mark
    // stored indexes 1 to 3, which are levels 0 to 2.
    auto q = [n](uint32_t v) { return int64_t(IERound(double(v) / 255 * (n - 1))); };
    for (uint32_t c : colours) {
      const int64_t qr = q(c >> 16), qg = q((c >> 8) & 255), qb = q(c & 255);
      for (int64_t a = 0; a < 3; ++a)
        for (int64_t bb = 0; bb < 3; ++bb)
          for (int64_t cc = 0; cc < 3; ++cc)
            table[size_t(((qr + a) * side + qg + bb) * side + qb + cc)] = 1;
    }
    cells.clear();
    for (int64_t i = 0; i < int64_t(table.size()); ++i)
      if (table[size_t(i)]) cells.push_back(i);
    // The reduction stops at two levels even if the limit is still exceeded; the grid then has at
    // most 4 * 4 * 4 = 64 cells.
    if (int64_t(cells.size()) <= m_maxTextures || n < 3) break;
    --n;
  }
  m_levelSteps = n;
  // A single level must be refused here, because the level spacing below divides by n - 1.
  if (m_levelSteps < 2) throw EIEException("Invalid steps value");
  // One texture of the picture's size per cell: refuse what the computer could not hold.
  const int64_t memory = IEGetPhysicalMemory();
  // A texture takes one byte per pixel. The product is formed in floating point so it cannot
  // overflow, and a memory size of 0 or less skips the check.
  const long double need = (long double)cells.size() * (long double)N;
  if (memory > 0 && need > (long double)memory)
    throw EIEException("Pencil sketch: " + std::to_string(cells.size()) + " textures of " + std::to_string(W) +
                       " x " + std::to_string(H) + " pixels need more memory than this computer has; use fewer " +
                       "levels or textures");
  const int64_t side = n + 2;
  std::vector<int32_t> slot(size_t(side * side * side), -1);
  std::vector<std::vector<uint8_t>> textures(cells.size());
  std::vector<TRGB> pencil(cells.size());
  // 2. Textures and pencil colours.
  int32_t last = -1;
  for (size_t ci = 0; ci < cells.size(); ++ci) {
    if (m_onProgress) ReportProgress(m_sender, int32_t(int64_t(ci) * 100 / int64_t(cells.size())), last, m_onProgress);
    const int64_t cell = cells[ci];
    slot[size_t(cell)] = int32_t(ci);
    // Undoes the packed index into red, green and blue. With side 6, cell 91 is 2 * 36 + 3 * 6 +
    // 1, so i = 2, j = 3, k = 1.
    const int64_t i = cell / (side * side), j = (cell / side) % side, k = cell % side;
    // Border cells fall outside the range and are clamped: with n = 4, index 0 gives -85, so 0,
    // and index 5 gives 340, so 255.
    auto level = [n](int64_t v) { return std::clamp(double(v - 1) * 255 / (n - 1), 0.0, 255.0); };
    const double cR = level(i), cG = level(j), cB = level(k);
    // Darkness follows the lowest channel: white gives 0, while pure red already gives 1.
    const double d = 1 - std::min({cR, cG, cB}) / 255;
    // Stretches each channel's distance from 255. With lightness 1 and no darkening, a lowest
    // channel of 85 has d = 2/3 and becomes 255 - 170 * 1.5 = 0, while 255 stays 255. White has d
    // = 0 and takes the other branch, since 1 / d would not exist.
    auto pen = [&](double c) {
      double v;
      if (d > 0)
        v = double(IERound((255 - (255 - c) * std::pow(1 / d, 1 / m_lightness)) * (1 - m_darkeningFactor)));
      else
        v = double(IERound(c * (1 - m_darkeningFactor)));
      return uint8_t(std::clamp(v, 0.0, 255.0));
    };
    pencil[ci] = TRGB{pen(cB), pen(cG), pen(cR)};
    double hue = 0, sat = 0;
    if (std::fabs(cG - cB) > 0.1 || std::fabs(2 * cR - cG - cB) > 0.1) {
      hue = std::atan2(std::sqrt(3.0) * (cG - cB), 2 * cR - cG - cB);
      const double dmax = 255 - std::min({cR, cG, cB}), dmin = 255 - std::max({cR, cG, cB});
      sat = dmax != 0 ? (dmax - dmin) / dmax : 0;
    }
    const double base = 0.3 * std::numbers::pi + hue / 2;
    // Greys have saturation 0 and a spread of pi, so their strokes cross at right angles; a fully
    // saturated cell keeps within 9 degrees of its base angle.
    const double spread = std::numbers::pi * (0.1 + 0.9 * std::pow(1 - sat, 3));
    textures[ci].assign(size_t(N), 255);
    DrawTexture(textures[ci].data(), base, spread, d * 2 * m_lineDensity);
  }
  // 3. The edge measure from running sums (an empty window measures 0).
  std::vector<double> I(size_t(int64_t(W + 1) * (H + 1) * 6), 0);
  // Six sums per point: three of the channels, three of their squares. Row 0 and column 0 stay 0,
  // so the recurrence needs no edge cases.
  auto at = [W](int64_t x, int64_t y, int32_t c) { return size_t((y * (W + 1) + x) * 6 + c); };
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const TRGB p = src[size_t(int64_t(y) * W + x)];
      const double v[3] = {double(p.r), double(p.g), double(p.b)};
      for (int32_t c = 0; c < 6; ++c) {
        const double s = c < 3 ? v[c] : v[c - 3] * v[c - 3];
        I[at(x + 1, y + 1, c)] = s + I[at(x, y + 1, c)] + I[at(x + 1, y, c)] - I[at(x, y, c)];
      }
    }
  const double B = m_edgeBlurAmount;
  // 4. Pixels.
  const double levels = n - 1;
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<TRGB*>(b->GetScanLine(y));
    const int64_t t = std::max<int64_t>(IERound(y - B / 2), 0), bt = std::min<int64_t>(IERound(y + B / 2), H - 1);
    for (int32_t x = 0; x < W; ++x) {
      const int64_t p = int64_t(y) * W + x;
      const TRGB px = src[size_t(p)];
      const double f[3] = {px.r / 255.0 * levels, px.g / 255.0 * levels, px.b / 255.0 * levels};
      const int64_t q[3] = {IERound(f[0]), IERound(f[1]), IERound(f[2])};
      double w1[3][3], sum[3] = {0, 0, 0}, Wt = 0;
      // Weights fall to 0 at 0.75 of a level. For f = 1.3 the nearest level 1 gets 0.225, level 2
      // gets 0.025 and level 0 nothing. The nearest level is at most 0.5 away, so it keeps a
      // positive weight.
      for (int32_t ch = 0; ch < 3; ++ch)
        for (int32_t a = -1; a <= 1; ++a)
          w1[ch][a + 1] = std::max(0.0, (0.75 - std::fabs(double(a + q[ch]) - f[ch])) / 2);
      for (int32_t a = 0; a < 3; ++a)
        for (int32_t bb = 0; bb < 3; ++bb)
          for (int32_t cc = 0; cc < 3; ++cc) {
            const double w = w1[0][a] * w1[1][bb] * w1[2][cc];
            if (w <= 0) continue;
            const int64_t cell = ((q[0] + a) * side + q[1] + bb) * side + q[2] + cc;
            const int32_t s = slot[size_t(cell)];
            if (s < 0) continue;
            const double keep = textures[size_t(s)][size_t(p)] / 255.0; // paper 1, strokes less
            const TRGB pc = pencil[size_t(s)];
            sum[0] += keep * pc.r * w;
            sum[1] += keep * pc.g * w;
            sum[2] += keep * pc.b * w;
            Wt += w;
          }
      double out[3];
      for (int32_t ch = 0; ch < 3; ++ch)
        out[ch] = Wt > 0 ? std::min(double(IERound(sum[ch] / Wt)), 255.0) : 0;
      if (m_grayScale) out[0] = out[1] = out[2] = double(IERound((out[0] + out[1] + out[2]) / 3));
      double edge = 0;
      const int64_t l = std::max<int64_t>(IERound(x - B / 2), 0), r = std::min<int64_t>(IERound(x + B / 2), W - 1);
      // The window covers columns l + 1 to r, which matches the r - l in the area: x = 10 with B =
      // 4 takes columns 9 to 12. A blur amount of 0 leaves it empty and so turns edges off.
      if (l + 1 <= r && t + 1 <= bt) {
        const double area = double((r - l) * (bt - t));
        double v = 0;
        for (int32_t c = 0; c < 3; ++c) {
          auto box = [&](int32_t cc) {
            return I[at(r + 1, bt + 1, cc)] - I[at(l + 1, bt + 1, cc)] - I[at(r + 1, t + 1, cc)] + I[at(l + 1, t + 1, cc)];
          };
          // Mean of squares minus square of the mean is the variance; rounding can push the total
          // just below 0, hence the test before the root.
          const double m = box(c) / area, m2 = box(c + 3) / area;
          v += m2 - m * m;
        }
        edge = v > 0 ? std::sqrt(v) : 0;
      }
      const double fe = std::max(0.0, (255 - edge * m_edgeAmount) / 255);
      // Edges darken a pixel to half at most. A deviation of 51 with amount 1 gives fe = 0.8 and a
      // factor of 0.64.
      const double vv = std::clamp(fe * fe, 0.5, 1.0);
      row[x] = TRGB{uint8_t(IERound(out[2] * vv)), uint8_t(IERound(out[1] * vv)), uint8_t(IERound(out[0] * vv))};
    }
  }
}

void _IEPencilSketch(TIEBitmap* Bitmap, bool GrayScale, int32_t LevelSteps, TObject* Sender,
                     const TIEProgressEvent& OnProgress, int32_t MaxTextures, int32_t EdgeBlurAmount,
                     double EdgeAmount, double LineThickness, double DarkeningFactor, double LineAlpha,
                     double LineDensity, double Lightness, bool AntialiasedLines) {
  // These tests must precede the constructor, which reads the bitmap's size, and Run, which treats
  // rows as TRGB.
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Bitmap->Width() <= 1 || Bitmap->Height() <= 1) return;
  TIEPencilSketch sketch(Bitmap, GrayScale, LevelSteps, MaxTextures, EdgeBlurAmount, EdgeAmount, LineThickness,
                         DarkeningFactor, LineAlpha, LineDensity, Lightness, AntialiasedLines, OnProgress, Sender);
  sketch.Run();
}
