// Black-and-white conversion: global threshold, maximum entropy, ordered dithering,
// Floyd-Steinberg and local threshold, over shared row helpers that read any pixel format.
#include "bitmap/bw_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/color_convert.h"
#include "core/color_helpers.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/thread_pool.h"
#include "platform/rtl/errors.h"

const uint8_t IEOrderedDitherMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21}};

namespace {

// ---------------------------------------------------------------------------------------------
// Row helpers

// The grey weights of the settings as per-value tables, so a grey is three loads and a divide.
// Products are 64-bit: the percentages come from settings and may be anything.
struct TGreyWeightTables {
  int64_t r[256], g[256], b[256];
  TGreyWeightTables() {
    TIEGlobalSettings* s = IEGlobalSettings();
    const int64_t cr = s->RedToGrayCoef(), cg = s->GreenToGrayCoef(), cb = s->BlueToGrayCoef();
    for (int i = 0; i < 256; ++i) {
      r[i] = cr * i;
      g[i] = cg * i;
      b[i] = cb * i;
    }
  }
  int32_t G8(TRGB c) const {
    const int64_t v = (r[c.r] + g[c.g] + b[c.b]) / 100;
    return int32_t(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  }
};

// Restores a bitmap's row access when the routine ends.
class TAccessGuard {
public:
  TAccessGuard(TIEBitmap* b, TIEDataAccess a) : fB(b), fOld(b->Access()) { b->SetAccess(a); }
  ~TAccessGuard() { fB->SetAccess(fOld); }
  TAccessGuard(const TAccessGuard&) = delete;
  TAccessGuard& operator=(const TAccessGuard&) = delete;

private:
  TIEBitmap* fB;
  TIEDataAccess fOld;
};

uint8_t FloatToByteLow8(float v) {
  return uint8_t(IETrunc(double(v) * 255.0)); // low 8 bits, as the format conversions keep them
}

// Colours of row y, Width pixels, for any pixel format (ie1g black/white, grey formats g, g, g,
// ie16g and ie48RGB by their high bytes). For ie24RGB the row itself is returned.
const TRGB* ColoursOfRow(TIEBitmap* bmp, int32_t y, std::vector<TRGB>& buf) {
  const int32_t w = bmp->Width();
  buf.resize(size_t(w));
  TRGB* out = buf.data();
  void* row = bmp->GetScanLine(y);
  switch (bmp->PixelFormat()) {
  case ie24RGB:
    return static_cast<const TRGB*>(row);
  case ie1g: {
    const auto* p = static_cast<const uint8_t*>(row);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = (p[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      out[x] = TRGB{v, v, v};
    }
    break;
  }
  case ie8p: {
    const auto* p = static_cast<const uint8_t*>(row);
    const TRGB* pal = bmp->GetPaletteBuffer();
    const int32_t len = bmp->GetPaletteLen();
    for (int32_t x = 0; x < w; ++x)
      out[x] = p[x] < len ? pal[p[x]] : TRGB{0, 0, 0};
    break;
  }
  case ie8g: {
    const auto* p = static_cast<const uint8_t*>(row);
    for (int32_t x = 0; x < w; ++x)
      out[x] = TRGB{p[x], p[x], p[x]};
    break;
  }
  case ie16g: {
    const auto* p = static_cast<const uint16_t*>(row);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = uint8_t(p[x] >> 8);
      out[x] = TRGB{v, v, v};
    }
    break;
  }
  case ie32f: {
    const auto* p = static_cast<const float*>(row);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = FloatToByteLow8(p[x]);
      out[x] = TRGB{v, v, v};
    }
    break;
  }
  case ieCMYK:
    IECMYKToRGBRow(static_cast<const TCMYK*>(row), out, w);
    break;
  case ie48RGB: {
    const auto* p = static_cast<const TRGB48*>(row);
    for (int32_t x = 0; x < w; ++x)
      out[x] = TRGB{uint8_t(p[x].b >> 8), uint8_t(p[x].g >> 8), uint8_t(p[x].r >> 8)};
    break;
  }
  case ieCIELab: {
    const auto* p = static_cast<const TCIELab*>(row);
    for (int32_t x = 0; x < w; ++x)
      out[x] = IECIELabToRGB(p[x]);
    break;
  }
  case ie32RGB: {
    const auto* p = static_cast<const TRGBA*>(row);
    for (int32_t x = 0; x < w; ++x)
      out[x] = TRGB{p[x].b, p[x].g, p[x].r};
    break;
  }
  default:
    std::fill(out, out + w, TRGB{0, 0, 0});
    break;
  }
  return out;
}

// The grey of every pixel of row y (G8 of its colour).
void RowGrey(TIEBitmap* bmp, int32_t y, const TGreyWeightTables& gw, std::vector<TRGB>& buf, int32_t* grey) {
  const TRGB* c = ColoursOfRow(bmp, y, buf);
  const int32_t w = bmp->Width();
  for (int32_t x = 0; x < w; ++x)
    grey[x] = gw.G8(c[x]);
}

// Row y as the ie8g conversion gives it: grey formats keep their level (8 bits), colours G8.
void RowGreyCopy(TIEBitmap* bmp, int32_t y, const TGreyWeightTables& gw, std::vector<TRGB>& buf,
                 uint8_t* out) {
  const int32_t w = bmp->Width();
  const void* row = bmp->GetScanLine(y);
  switch (bmp->PixelFormat()) {
  case ie8g:
    std::memcpy(out, row, size_t(w));
    return;
  case ie16g: {
    const auto* p = static_cast<const uint16_t*>(row);
    for (int32_t x = 0; x < w; ++x)
      out[x] = uint8_t(p[x] >> 8);
    return;
  }
  case ie32f: {
    const auto* p = static_cast<const float*>(row);
    for (int32_t x = 0; x < w; ++x)
      out[x] = FloatToByteLow8(p[x]);
    return;
  }
  case ie1g: {
    const auto* p = static_cast<const uint8_t*>(row);
    for (int32_t x = 0; x < w; ++x)
      out[x] = (p[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    return;
  }
  default: {
    const TRGB* c = ColoursOfRow(bmp, y, buf);
    for (int32_t x = 0; x < w; ++x)
      out[x] = uint8_t(gw.G8(c[x])); // a byte, as the ie8g store keeps it
    return;
  }
  }
}

// Writes Width bits (bits[x] != 0 is white) into a 1-bit row; bits past Width keep their value.
void PackBits(const uint8_t* bits, int32_t width, uint8_t* row) {
  const int32_t full = width >> 3;
  for (int32_t i = 0; i < full; ++i) {
    const uint8_t* b = bits + (i << 3);
    row[i] = uint8_t((b[0] ? 0x80 : 0) | (b[1] ? 0x40 : 0) | (b[2] ? 0x20 : 0) | (b[3] ? 0x10 : 0) |
                     (b[4] ? 0x08 : 0) | (b[5] ? 0x04 : 0) | (b[6] ? 0x02 : 0) | (b[7] ? 0x01 : 0));
  }
  const int32_t rest = width & 7;
  if (rest) {
    uint8_t v = row[full];
    for (int32_t k = 0; k < rest; ++k) {
      const uint8_t m = uint8_t(0x80 >> k);
      v = bits[(full << 3) + k] ? uint8_t(v | m) : uint8_t(v & ~m);
    }
    row[full] = v;
  }
}

void CheckBWDest(TIEBitmap* Source, TIEBitmap* Dest, const char* who) {
  if (!Source || !Dest) throw EIEException(std::string(who) + ": no source or destination bitmap");
  if (Dest->PixelFormat() != ie1g || Dest->Width() != Source->Width() || Dest->Height() != Source->Height())
    throw EIEException(std::string(who) + ": the destination must be a 1-bit bitmap of the source's size");
}

bool Aborted(const TProgressRec& p) {
  return p.Aborting && *p.Aborting;
}

// Percent after row `row` of `height` rows: Trunc((row + 1) * 100 / (height + 0.5)).
int32_t RowPercent(int32_t row, int32_t height) {
  return int32_t(IETrunc((row + 1) * (100.0 / (height + 0.5))));
}

// The mean colour of the image as the processing layer's average defines it: integer mean of each
// row, then integer mean of the rows. The 16-bit grey format is averaged on its high bytes so the
// threshold lands on the same 8-bit scale as the pixels it is compared with.
TRGB AverageColour(TIEBitmap* bmp) {
  const int32_t w = bmp->Width(), h = bmp->Height();
  if (w <= 0 || h <= 0) return TRGB{128, 128, 128};
  std::vector<TRGB> buf;
  int64_t sr = 0, sg = 0, sb = 0;
  const bool rgb48 = bmp->PixelFormat() == ie48RGB;
  for (int32_t y = 0; y < h; ++y) {
    int64_t rr = 0, rg = 0, rb = 0;
    if (rgb48) {
      const auto* p = static_cast<const TRGB48*>(bmp->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        rr += p[x].r * 255 / 65535;
        rg += p[x].g * 255 / 65535;
        rb += p[x].b * 255 / 65535;
      }
    } else {
      const TRGB* c = ColoursOfRow(bmp, y, buf);
      for (int32_t x = 0; x < w; ++x) {
        rr += c[x].r;
        rg += c[x].g;
        rb += c[x].b;
      }
    }
    sr += rr / w;
    sg += rg / w;
    sb += rb / w;
  }
  return TRGB{uint8_t(sb / h), uint8_t(sg / h), uint8_t(sr / h)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Global threshold

void _IEGrayHistogram(TIEBitmap* Bitmap, TIEGrayHistogram& Histogram) {
  Histogram.fill(0);
  if (!Bitmap) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (w <= 0 || h <= 0) return;
  TAccessGuard access(Bitmap, TIEDataAccess{iedRead});
  if (Bitmap->PixelFormat() == ie1g) {
    static const uint8_t nibbleBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    int64_t ones = 0;
    const int32_t full = w >> 3, rest = w & 7;
    for (int32_t y = 0; y < h; ++y) {
      const auto* p = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
      for (int32_t i = 0; i < full; ++i)
        ones += nibbleBits[p[i] >> 4] + nibbleBits[p[i] & 15];
      for (int32_t k = 0; k < rest; ++k)
        ones += (p[full] >> (7 - k)) & 1;
    }
    Histogram[1] = ones;
    Histogram[0] = int64_t(w) * h - ones;
    return;
  }
  const TGreyWeightTables gw;
  std::vector<TRGB> buf;
  std::vector<uint8_t> grey(static_cast<size_t>(w), 0);
  for (int32_t y = 0; y < h; ++y) {
    RowGreyCopy(Bitmap, y, gw, buf, grey.data());
    for (int32_t x = 0; x < w; ++x)
      ++Histogram[grey[x]];
  }
}

int32_t IEMaxEntropyThreshold(const TIEGrayHistogram& Histogram) {
  int64_t total = 0;
  for (int64_t c : Histogram)
    total += c;
  if (total <= 0) return IEThresholdMaxEntropy;
  double p[256];
  double H = 0;
  for (int i = 0; i < 256; ++i) {
    p[i] = double(Histogram[size_t(i)]) / double(total);
    if (p[i] != 0) H -= p[i] * std::log(p[i]);
  }
  // The score is the entropy of the two classes, never below 0, and exactly 0 when each class
  // holds one level: a best that starts at 0 would give a two-level image no threshold at all.
  // So every split with both classes non-empty competes; the lowest t wins among equals.
  int32_t threshold = IEThresholdMaxEntropy;
  double best = -std::numeric_limits<double>::infinity();
  for (int t = 1; t <= 255; ++t) {
    double P = 0, Hb = 0;
    int64_t below = 0; // decides 0 < P < 1 exactly, whatever the sum of doubles rounds to
    for (int i = 0; i < t; ++i) {
      P += p[i];
      below += Histogram[size_t(i)];
      if (p[i] > 0) Hb -= p[i] * std::log(p[i]);
    }
    if (below == 0 || below == total) continue;
    const double score = std::log(P - P * P) + Hb / P + (H - Hb) / (1 - P);
    if (score > best) {
      best = score;
      threshold = t;
    }
  }
  return threshold;
}

void _IEConvertToBWThreshold(TIEBitmap* Source, TIEBitmap* Dest, int32_t Threshold, TProgressRec& Progress) {
  CheckBWDest(Source, Dest, "_IEConvertToBWThreshold");
  if (Source == Dest) return;
  if (Source->PixelFormat() == ie1g) {
    Dest->AssignImage(Source);
    return;
  }
  const int32_t w = Source->Width(), h = Source->Height();
  if (w <= 0 || h <= 0) return;
  const TGreyWeightTables gw;
  if (Threshold == IEThresholdAverage) {
    TAccessGuard access(Source, TIEDataAccess{iedRead});
    Threshold = gw.G8(AverageColour(Source));
  } else if (Threshold == IEThresholdMaxEntropy) {
    TIEGrayHistogram hist;
    _IEGrayHistogram(Source, hist);
    Threshold = IEMaxEntropyThreshold(hist);
  }
  TAccessGuard access(Source, TIEDataAccess{iedRead});
  std::vector<TRGB> buf;
  std::vector<int32_t> grey(static_cast<size_t>(w));
  std::vector<uint8_t> bits(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    RowGrey(Source, y, gw, buf, grey.data());
    for (int32_t x = 0; x < w; ++x)
      bits[size_t(x)] = grey[size_t(x)] >= Threshold;
    PackBits(bits.data(), w, static_cast<uint8_t*>(Dest->GetScanLine(y)));
    if (!IEDoProgress(Progress, RowPercent(y, h))) break;
  }
  Dest->Changed();
}

void _IEBitmapToBWThreshold(TIEBitmap* Bitmap, int32_t Threshold, TProgressRec& Progress) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() == ie1g) return;
  TIEBitmap temp;
  if (!temp.Allocate(Bitmap->Width(), Bitmap->Height(), ie1g))
    throw EIEException("_IEBitmapToBWThreshold: cannot allocate the 1-bit image");
  _IEConvertToBWThreshold(Bitmap, &temp, Threshold, Progress);
  if (Aborted(Progress)) return; // an aborted conversion leaves the image as it was
  Bitmap->AssignImage(&temp);
}

// ---------------------------------------------------------------------------------------------
// Ordered dithering

void _IEBitmapToBWOrdered(TIEBitmap* Bitmap, TProgressRec& Progress) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Bitmap->IsEmpty()) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  TIEBitmap temp;
  if (!temp.Allocate(w, h, ie1g)) throw EIEException("_IEBitmapToBWOrdered: cannot allocate the 1-bit image");
  const TGreyWeightTables gw;
  std::vector<uint8_t> bits(static_cast<size_t>(w));
  int32_t last = -1;
  {
    TAccessGuard access(Bitmap, TIEDataAccess{iedRead});
    for (int32_t y = 0; y < h; ++y) {
      const auto* p = static_cast<const TRGB*>(Bitmap->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        const TRGB c = p[x];
        const int32_t level = (c.r > 250 && c.g > 250 && c.b > 250) ? 64 : gw.G8(c) / 4;
        bits[size_t(x)] = level > IEOrderedDitherMatrix[x & 7][y & 7];
      }
      PackBits(bits.data(), w, static_cast<uint8_t*>(temp.GetScanLine(y)));
      if (!IEDoProgressIfChanged(Progress, RowPercent(y, h), last)) return;
    }
  }
  Bitmap->AssignImage(&temp);
}

// ---------------------------------------------------------------------------------------------
// Floyd-Steinberg

void _IEFloydSteinbergRow(const int32_t* Grey, uint8_t* Dest, int32_t Width, double* E, double* N,
                          int32_t Direction) {
  if (Width <= 0) return;
  std::fill(N, N + Width, 0.0);
  const int32_t d = Direction < 0 ? -1 : 1;
  int32_t x = d > 0 ? 0 : Width - 1;
  for (int32_t i = 0; i < Width; ++i, x += d) {
    const double g = Grey[x];
    const double v = std::floor(g + E[x] + 0.5);
    const double out = v >= 128 ? 255 : 0;
    const uint8_t m = uint8_t(0x80 >> (x & 7));
    Dest[x >> 3] = out == 255 ? uint8_t(Dest[x >> 3] | m) : uint8_t(Dest[x >> 3] & ~m);
    const double e = g + E[x] - out;
    N[x] += 5 * e / 16;
    const int32_t ahead = x + d, behind = x - d;
    if (ahead >= 0 && ahead < Width) {
      E[ahead] += 7 * e / 16;
      N[ahead] += e / 16;
    }
    if (behind >= 0 && behind < Width) N[behind] += 3 * e / 16;
  }
}

namespace {

// Runs Floyd-Steinberg from Source into the 1-bit Dest; Report(y) after each row, false stops.
template <typename TReport> void FloydSteinbergRows(TIEBitmap* Source, TIEBitmap* Dest, TReport Report) {
  const int32_t w = Source->Width(), h = Source->Height();
  const TGreyWeightTables gw;
  TAccessGuard access(Source, TIEDataAccess{iedRead});
  std::vector<TRGB> buf;
  std::vector<int32_t> grey(static_cast<size_t>(w));
  std::vector<double> e(static_cast<size_t>(w), 0.0), n(static_cast<size_t>(w), 0.0);
  int32_t dir = 1;
  for (int32_t y = 0; y < h; ++y) {
    RowGrey(Source, y, gw, buf, grey.data());
    _IEFloydSteinbergRow(grey.data(), static_cast<uint8_t*>(Dest->GetScanLine(y)), w, e.data(), n.data(),
                         dir);
    dir = -dir;
    std::swap(e, n);
    if (!Report(y)) break;
  }
}

} // namespace

void _IEConvertToBWFloydSteinberg(TIEBitmap* Source, TIEBitmap* Dest, TProgressRec& Progress) {
  CheckBWDest(Source, Dest, "_IEConvertToBWFloydSteinberg");
  if (Source == Dest) return;
  if (Source->PixelFormat() == ie1g) {
    Dest->AssignImage(Source);
    return;
  }
  if (Source->IsEmpty()) return;
  const int32_t h = Source->Height();
  FloydSteinbergRows(Source, Dest, [&](int32_t y) { return IEDoProgress(Progress, RowPercent(y, h)); });
  Dest->Changed();
}

void _IEBitmapToBWFloydSteinberg(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() == ie1g) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  TIEBitmap temp;
  if (!temp.Allocate(w, h, ie1g))
    throw EIEException("_IEBitmapToBWFloydSteinberg: cannot allocate the 1-bit image");
  int32_t last = -1;
  FloydSteinbergRows(Bitmap, &temp, [&](int32_t y) {
    ReportProgress(Sender, int32_t(int64_t(y) * 100 / h), last, OnProgress);
    return true;
  });
  Bitmap->AssignEx(&temp, false);
}

// ---------------------------------------------------------------------------------------------
// Local threshold

namespace {

// The grey copy of a source and the window geometry shared by both forms.
struct TLocalGrey {
  int32_t W = 0, H = 0;
  int64_t r = 1;
  std::vector<uint8_t> g; // W x H, row-major

  const uint8_t* Row(int32_t y) const { return g.data() + int64_t(y) * W; }
  // Window rows / columns for position p: p - r + 1 .. p + r, clipped to 0 .. n - 1.
  int32_t Lo(int32_t p) const { return int32_t(std::max<int64_t>(0, p - r + 1)); }
  int32_t Hi(int32_t p, int32_t n) const { return int32_t(std::min<int64_t>(n - 1, p + r)); }
};

TLocalGrey MakeLocalGrey(TIEBitmap* Source, int32_t WinSize) {
  TLocalGrey lg;
  lg.W = Source->Width();
  lg.H = Source->Height();
  // A window below 2 would hold no pixel: the smallest window that does is 2 x 2.
  lg.r = std::max<int32_t>(WinSize, 2) / 2;
  lg.g.resize(size_t(int64_t(lg.W) * lg.H));
  const TGreyWeightTables gw;
  TAccessGuard access(Source, TIEDataAccess{iedRead});
  std::vector<TRGB> buf;
  for (int32_t y = 0; y < lg.H; ++y)
    RowGreyCopy(Source, y, gw, buf, lg.g.data() + int64_t(y) * lg.W);
  return lg;
}

int32_t ClampThreshold(int64_t t) {
  return int32_t(std::clamp<int64_t>(t, -1, 256)); // beyond 0..255 only "all" or "none" matters
}

// Thresholds of row y, window by window.
void DirectRowThresholds(const TLocalGrey& lg, int32_t y, TIEThreshMode mode, int64_t offset,
                         std::vector<uint8_t>& values, int32_t* T) {
  const int32_t y0 = lg.Lo(y), y1 = lg.Hi(y, lg.H);
  for (int32_t x = 0; x < lg.W; ++x) {
    const int32_t x0 = lg.Lo(x), x1 = lg.Hi(x, lg.W);
    int64_t sum = 0;
    int32_t mx = 0, mn = 255;
    values.clear();
    for (int32_t yy = y0; yy <= y1; ++yy) {
      const uint8_t* row = lg.Row(yy);
      for (int32_t xx = x0; xx <= x1; ++xx) {
        const uint8_t v = row[xx];
        sum += v;
        mx = std::max<int32_t>(mx, v);
        mn = std::min<int32_t>(mn, v);
        if (mode == ietMedian) values.push_back(v);
      }
    }
    const int64_t count = int64_t(y1 - y0 + 1) * (x1 - x0 + 1);
    int64_t t;
    if (mode == ietMedian) {
      std::sort(values.begin(), values.end());
      t = values[values.size() / 2];
    } else if (mode == ietMeanMinMax) {
      t = (mx + mn) / 2;
    } else {
      t = sum / count;
    }
    T[x] = ClampThreshold(t - offset);
  }
}

// s div n for s >= 0, n > 0, by a multiply and a correction instead of a 64-bit divide.
inline int64_t ExactQuotient(int64_t s, int64_t n, double inv) {
  int64_t q = int64_t(double(s) * inv);
  while (q > 0 && q * n > s)
    --q;
  while ((q + 1) * n <= s)
    ++q;
  return q;
}

// Thresholds of rows [y0, y1) by running sums: column sums over the window's rows, slid across.
void MeanRows(const TLocalGrey& lg, int32_t y0, int32_t y1, int64_t offset, int32_t* T) {
  const int32_t W = lg.W, H = lg.H;
  std::vector<int64_t> col(static_cast<size_t>(W), 0);
  int32_t a = lg.Lo(y0), b = lg.Hi(y0, H);
  for (int32_t yy = a; yy <= b; ++yy) {
    const uint8_t* row = lg.Row(yy);
    for (int32_t x = 0; x < W; ++x)
      col[size_t(x)] += row[x];
  }
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t na = lg.Lo(y), nb = lg.Hi(y, H);
    for (; a < na; ++a) {
      const uint8_t* row = lg.Row(a);
      for (int32_t x = 0; x < W; ++x)
        col[size_t(x)] -= row[x];
    }
    for (; b < nb; ++b) {
      const uint8_t* row = lg.Row(b + 1);
      for (int32_t x = 0; x < W; ++x)
        col[size_t(x)] += row[x];
    }
    const int64_t rows = nb - na + 1;
    int32_t c0 = 0, c1 = lg.Hi(0, W);
    int64_t s = 0;
    for (int32_t x = c0; x <= c1; ++x)
      s += col[size_t(x)];
    int32_t* t = T + int64_t(y - y0) * W;
    int64_t lastN = -1;
    double inv = 0;
    for (int32_t x = 0; x < W; ++x) {
      const int32_t n0 = lg.Lo(x), n1 = lg.Hi(x, W);
      for (; c0 < n0; ++c0)
        s -= col[size_t(c0)];
      for (; c1 < n1; ++c1)
        s += col[size_t(c1 + 1)];
      const int64_t n = rows * (c1 - c0 + 1);
      if (n != lastN) {
        lastN = n;
        inv = 1.0 / double(n);
      }
      t[x] = ClampThreshold(ExactQuotient(s, n, inv) - offset);
    }
  }
}

// Median by a sliding histogram of the window (added and removed a column at a time), with the
// running count of values below the current median.
void MedianRows(const TLocalGrey& lg, int32_t y0, int32_t y1, int64_t offset, int32_t* T) {
  const int32_t W = lg.W, H = lg.H;
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t a = lg.Lo(y), b = lg.Hi(y, H);
    const int64_t rows = b - a + 1;
    int64_t hist[256] = {};
    auto column = [&](int32_t x, int64_t d, int32_t m, int64_t& lt) {
      for (int32_t yy = a; yy <= b; ++yy) {
        const uint8_t v = lg.Row(yy)[x];
        hist[v] += d;
        if (v < m) lt += d;
      }
    };
    int32_t m = 0;
    int64_t lt = 0; // values below m
    int32_t c0 = 0, c1 = lg.Hi(0, W);
    for (int32_t x = c0; x <= c1; ++x)
      column(x, 1, m, lt);
    int32_t* t = T + int64_t(y - y0) * W;
    for (int32_t x = 0; x < W; ++x) {
      const int32_t n0 = lg.Lo(x), n1 = lg.Hi(x, W);
      for (; c0 < n0; ++c0)
        column(c0, -1, m, lt);
      for (; c1 < n1; ++c1)
        column(c1 + 1, 1, m, lt);
      const int64_t k = rows * (c1 - c0 + 1) / 2;
      while (lt > k) {
        --m;
        lt -= hist[m];
      }
      while (lt + hist[m] <= k) {
        lt += hist[m];
        ++m;
      }
      t[x] = ClampThreshold(m - offset);
    }
  }
}

// Sliding maximum of vmax and minimum of vmin (n values each) over the windows [Lo(i), Hi(i)].
// Windows of the full length k = 2r use blocks of k values (van Herk / Gil-Werman): the extreme
// of a window is that of a suffix of one block and a prefix of the next. Clipped windows at the
// ends are scanned directly.
void SlidingExtrema(const TLocalGrey& lg, const uint8_t* vmax, const uint8_t* vmin, int32_t n, uint8_t* mx,
                    uint8_t* mn, std::vector<uint8_t>& work) {
  const int64_t k = 2 * lg.r;
  work.resize(static_cast<size_t>(4) * size_t(n));
  uint8_t* __restrict pmax = work.data();
  uint8_t* __restrict smax = pmax + n;
  uint8_t* __restrict pmin = smax + n;
  uint8_t* __restrict smin = pmin + n;
  for (int64_t s0 = 0; s0 < n; s0 += k) {
    const int32_t s1 = int32_t(std::min<int64_t>(n, s0 + k)), b0 = int32_t(s0);
    pmax[b0] = vmax[b0];
    pmin[b0] = vmin[b0];
    for (int32_t i = b0 + 1; i < s1; ++i) {
      pmax[i] = std::max(pmax[i - 1], vmax[i]);
      pmin[i] = std::min(pmin[i - 1], vmin[i]);
    }
    smax[s1 - 1] = vmax[s1 - 1];
    smin[s1 - 1] = vmin[s1 - 1];
    for (int32_t i = s1 - 2; i >= b0; --i) {
      smax[i] = std::max(smax[i + 1], vmax[i]);
      smin[i] = std::min(smin[i + 1], vmin[i]);
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t lo = lg.Lo(i), hi = lg.Hi(i, n);
    if (hi - lo + 1 == k) {
      mx[i] = std::max(smax[lo], pmax[hi]);
      mn[i] = std::min(smin[lo], pmin[hi]);
    } else {
      uint8_t a = 0, b = 255;
      for (int32_t j = lo; j <= hi; ++j) {
        a = std::max(a, vmax[j]);
        b = std::min(b, vmin[j]);
      }
      mx[i] = a;
      mn[i] = b;
    }
  }
}

// Mid-range: the window's column extrema over its rows (vectorisable row passes), then slid across.
void MinMaxRows(const TLocalGrey& lg, int32_t y0, int32_t y1, int64_t offset, int32_t* T) {
  const int32_t W = lg.W, H = lg.H;
  std::vector<uint8_t> cmax(static_cast<size_t>(W)), cmin(static_cast<size_t>(W)),
      hmax(static_cast<size_t>(W)), hmin(static_cast<size_t>(W));
  std::vector<uint8_t> work;
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t a = lg.Lo(y), b = lg.Hi(y, H);
    std::memcpy(cmax.data(), lg.Row(a), size_t(W));
    std::memcpy(cmin.data(), lg.Row(a), size_t(W));
    for (int32_t yy = a + 1; yy <= b; ++yy) {
      const uint8_t* __restrict row = lg.Row(yy);
      uint8_t* __restrict px = cmax.data();
      uint8_t* __restrict pn = cmin.data();
      for (int32_t x = 0; x < W; ++x) {
        px[x] = std::max(px[x], row[x]);
        pn[x] = std::min(pn[x], row[x]);
      }
    }
    SlidingExtrema(lg, cmax.data(), cmin.data(), W, hmax.data(), hmin.data(), work);
    int32_t* t = T + int64_t(y - y0) * W;
    for (int32_t x = 0; x < W; ++x)
      t[x] = ClampThreshold((int64_t(hmax[size_t(x)]) + hmin[size_t(x)]) / 2 - offset);
  }
}

// Writes rows [y0, y1) of bits: white where the grey is at least the threshold.
void ThresholdToBits(const TLocalGrey& lg, int32_t y0, int32_t y1, const int32_t* T, int64_t rowBytes,
                     uint8_t* out) {
  std::vector<uint8_t> bits(static_cast<size_t>(lg.W));
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* g = lg.Row(y);
    const int32_t* t = T + int64_t(y - y0) * lg.W;
    for (int32_t x = 0; x < lg.W; ++x)
      bits[size_t(x)] = g[x] >= t[x];
    PackBits(bits.data(), lg.W, out + int64_t(y - y0) * rowBytes);
  }
}

// One band of a chunk of rows, run by the thread pool.
class TLocalThresholdBand : public TIEExecutor {
public:
  TLocalThresholdBand(const TLocalGrey& lg, int32_t y0, int32_t y1, int32_t chunkFirst, TIEThreshMode mode,
                      int64_t offset, int64_t rowBytes, uint8_t* out, bool inThread)
      : TIEExecutor(inThread), fLg(lg), fY0(y0), fY1(y1), fFirst(chunkFirst), fMode(mode), fOffset(offset),
        fRowBytes(rowBytes), fOut(out) {}
  void Execute() override {
    if (fY1 <= fY0) return;
    std::vector<int32_t> T(static_cast<size_t>(int64_t(fY1 - fY0) * fLg.W));
    if (fMode == ietMedian)
      MedianRows(fLg, fY0, fY1, fOffset, T.data());
    else if (fMode == ietMeanMinMax)
      MinMaxRows(fLg, fY0, fY1, fOffset, T.data());
    else
      MeanRows(fLg, fY0, fY1, fOffset, T.data());
    ThresholdToBits(fLg, fY0, fY1, T.data(), fRowBytes, fOut + int64_t(fY0 - fFirst) * fRowBytes);
  }

private:
  const TLocalGrey& fLg;
  int32_t fY0, fY1, fFirst;
  TIEThreshMode fMode;
  int64_t fOffset, fRowBytes;
  uint8_t* fOut;
};

// Makes Dest the 1-bit image of Source's size; when Dest is Source, the image is replaced now.
void AllocateLocalDest(TIEBitmap* Dest, const TLocalGrey& lg) {
  if (!Dest->Allocate(lg.W, lg.H, ie1g))
    throw EIEException("_IELocalThreshold: cannot allocate the 1-bit image");
}

void CopyRowsToDest(TIEBitmap* Dest, int32_t y0, int32_t y1, const uint8_t* bits, int64_t rowBytes) {
  for (int32_t y = y0; y < y1; ++y)
    std::memcpy(Dest->GetScanLine(y), bits + int64_t(y - y0) * rowBytes, size_t(rowBytes));
}

bool CheckLocalArgs(TIEBitmap* Source, TIEBitmap* Dest) {
  if (!Source || !Dest) throw EIEException("_IELocalThreshold: no source or destination bitmap");
  return Source->Width() > 0 && Source->Height() > 0 && Source->PixelFormat() != ieNull;
}

} // namespace

void _IELocalThreshold(TIEBitmap* Source, TIEBitmap* Dest, int32_t WinSize, TObject* Sender,
                       const TIEProgressEvent& OnProgress, int32_t Offset, TIEThreshMode Mode) {
  if (!CheckLocalArgs(Source, Dest)) return;
  const TLocalGrey lg = MakeLocalGrey(Source, WinSize);
  AllocateLocalDest(Dest, lg);
  const int64_t rowBytes = (int64_t(lg.W) + 7) / 8;
  const int32_t threads = ProcessingThreadCount(lg.W, lg.H);
  // About ten chunks of rows, each split into bands over the threads: progress is reported
  // between chunks, on this thread. Fewer chunks would report too rarely; more would start
  // threads for bands too short to pay for them.
  const int32_t chunk = std::max<int32_t>((lg.H + 9) / 10, threads * 16);
  std::vector<uint8_t> bits(static_cast<size_t>(rowBytes * std::min(chunk, lg.H)), 0);
  int32_t last = -1;
  TAccessGuard access(Dest, TIEDataAccess{iedRead, iedWrite});
  for (int32_t first = 0; first < lg.H; first += chunk) {
    const int32_t end = int32_t(std::min<int64_t>(lg.H, int64_t(first) + chunk));
    {
      TIEThreadPool pool;
      const int32_t n = std::min(threads, end - first);
      for (int32_t i = 0; i < n; ++i) {
        const int32_t b0 = first + int32_t(int64_t(end - first) * i / n);
        const int32_t b1 = first + int32_t(int64_t(end - first) * (i + 1) / n);
        pool.Add(std::make_unique<TLocalThresholdBand>(lg, b0, b1, first, Mode, Offset, rowBytes, bits.data(),
                                                       n > 1));
      }
      pool.Join();
    }
    CopyRowsToDest(Dest, first, end, bits.data(), rowBytes);
    for (int32_t y = first; y < end; ++y)
      ReportProgress(Sender, int32_t(int64_t(y) * 100 / lg.H), last, OnProgress);
  }
  Dest->Changed();
}

void _IELocalThresholdDirect(TIEBitmap* Source, TIEBitmap* Dest, int32_t WinSize, TObject* Sender,
                             const TIEProgressEvent& OnProgress, int32_t Offset, TIEThreshMode Mode) {
  if (!CheckLocalArgs(Source, Dest)) return;
  const TLocalGrey lg = MakeLocalGrey(Source, WinSize);
  AllocateLocalDest(Dest, lg);
  std::vector<int32_t> T(static_cast<size_t>(lg.W));
  std::vector<uint8_t> values, bits(static_cast<size_t>(lg.W));
  int32_t last = -1;
  for (int32_t y = 0; y < lg.H; ++y) {
    DirectRowThresholds(lg, y, Mode, Offset, values, T.data());
    const uint8_t* g = lg.Row(y);
    for (int32_t x = 0; x < lg.W; ++x)
      bits[size_t(x)] = g[x] >= T[size_t(x)];
    PackBits(bits.data(), lg.W, static_cast<uint8_t*>(Dest->GetScanLine(y)));
    ReportProgress(Sender, int32_t(int64_t(y) * 100 / lg.H), last, OnProgress);
  }
  Dest->Changed();
}
