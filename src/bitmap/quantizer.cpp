// The colour quantiser: exact palettes, grey ramps, NeuQuant and variance-driven box splitting.
#include "bitmap/quantizer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>
#include <string>

#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"

namespace {

constexpr int kCacheBits = 18;

uint32_t Pack(TRGB c) {
  return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
}
uint32_t HashKey(uint32_t key) {
  return key * 2654435761u;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// NeuQuant

int32_t IENeuQuantSamplingFactor(int64_t PixelCount, int32_t Quality) {
  int64_t f;
  if (Quality != -1) {
    // Quality 100 gives 1, every pixel; 50 gives 15; 0 gives 30, one pixel in thirty.
    f = (int64_t(100) - Quality) * 29 / 100 + 1;
  } else if (PixelCount < 2000) {
    f = 1;
  } else {
    // (p - 2000) * 13 / 148000 + 2, rounded to nearest with halves to even, in exact integers.
    const int64_t num = (PixelCount - 2000) * 13 + 2 * 148000, den = 148000;
    f = num / den;
    const int64_t rem = num % den;
    if (2 * rem > den || (2 * rem == den && (f & 1))) ++f;
  }
  // A quality outside 0..100 would give no factor or a negative one: keep the factor's range.
  return int32_t(std::clamp<int64_t>(f, 1, 30));
}

// The candidates are primes. One that does not divide the pixel count shares no factor with it, so
// Learn's walk modulo the count reaches every pixel before it repeats one. 499 pixels make 1497
// bytes, a multiple of 499, and so get 491.
int32_t IENeuQuantStep(int64_t PixelCount) {
  const int64_t bytes = 3 * PixelCount;
  if (bytes % 499 != 0) return 499;
  if (bytes % 491 != 0) return 491;
  if (bytes % 487 != 0) return 487;
  return 503;
}

// A chain of neurons trained on sampled pixels. The order of calls is fixed: Learn works on values
// times 16, Unbias scales them to bytes and notes each palette position, the caller then copies
// the palette, and BuildIndex reorders the neurons for Search.
struct TIEQuantizer::TNeuQuant {
  int32_t n = 0;
  std::vector<std::array<int32_t, 4>> net; // blue, green, red (x16 while learning), position
  std::vector<int32_t> bias, freq;
  std::vector<int64_t> radpower;
  int32_t netindex[256] = {};

  explicit TNeuQuant(int32_t size)
      : n(size), net(static_cast<size_t>(size)), bias(static_cast<size_t>(size)),
        freq(static_cast<size_t>(size)), radpower(size_t(std::max(1, size >> 3))) {
    for (int32_t i = 0; i < n; ++i) {
      const int32_t v = int32_t((int64_t(i) << 12) / n);
      net[size_t(i)] = {v, v, v, 0};
      freq[size_t(i)] = 65536 / n;
      bias[size_t(i)] = 0;
    }
  }

  // Influence falls off with the square of the distance i. Radius 4 and alpha 1024 give 240 x 1024
  // at distance 1, which AlterNeighbours divides by 262144 for a pull of 0.9375. A radius of 0
  // skips the loop and with it the division by rr.
  void SetRadPower(int32_t rad, int64_t alpha) {
    const int64_t rr = int64_t(rad) * rad;
    for (int32_t i = 0; i < rad; ++i)
      radpower[size_t(i)] = ((rr - int64_t(i) * i) * 256 / rr) * alpha;
  }

  // The winner by biased distance; updates frequencies and biases towards the nearest neuron.
  int32_t Contest(int32_t b, int32_t g, int32_t r) {
    int32_t bestd = std::numeric_limits<int32_t>::max(), bestbiasd = bestd;
    int32_t bestpos = -1, bestbiaspos = -1;
    for (int32_t i = 0; i < n; ++i) {
      const auto& p = net[size_t(i)];
      const int32_t dist = std::abs(p[0] - b) + std::abs(p[1] - g) + std::abs(p[2] - r);
      if (dist < bestd) {
        bestd = dist;
        bestpos = i;
      }
      // 4096 of bias count as one unit of distance, so a win, which costs 65536, makes a neuron
      // look 16 units farther away in later contests. That passes colours on to neurons that
      // rarely win.
      const int32_t biasdist = dist - (bias[size_t(i)] >> 12);
      if (biasdist < bestbiasd) {
        bestbiasd = biasdist;
        bestbiaspos = i;
      }
      const int32_t betafreq = freq[size_t(i)] >> 10;
      freq[size_t(i)] -= betafreq;
      bias[size_t(i)] += betafreq << 10;
    }
    // Both updates keep freq x 1024 + bias unchanged for the neuron: 64 x 1024 is 65536, and the
    // decay above moves the same proportion back. Changing one constant alone would make the sum
    // drift.
    freq[size_t(bestpos)] += 64;
    bias[size_t(bestpos)] -= 65536;
    return bestbiaspos;
  }

  // Alpha is a fraction of 1024: at 1024 the neuron lands on the colour, at 512 it goes half the
  // way.
  void AlterSingle(int64_t alpha, int32_t i, int32_t b, int32_t g, int32_t r) {
    auto& p = net[size_t(i)];
    p[0] -= int32_t(alpha * (p[0] - b) / 1024);
    p[1] -= int32_t(alpha * (p[1] - g) / 1024);
    p[2] -= int32_t(alpha * (p[2] - r) / 1024);
  }

  void AlterNeighbours(int32_t rad, int32_t i, int32_t b, int32_t g, int32_t r) {
    // Both bounds are excluded, so the distance m stays below rad and inside radpower. Neighbours
    // are found by array index, a relation that holds only until BuildIndex sorts.
    const int32_t lo = std::max(i - rad, -1), hi = std::min(i + rad, n);
    int32_t j = i + 1, k = i - 1, m = 1;
    while (j < hi || k > lo) {
      const int64_t a = radpower[size_t(m++)];
      if (j < hi) {
        auto& p = net[size_t(j++)];
        p[0] -= int32_t(a * (p[0] - b) / 262144);
        p[1] -= int32_t(a * (p[1] - g) / 262144);
        p[2] -= int32_t(a * (p[2] - r) / 262144);
      }
      if (k > lo) {
        auto& p = net[size_t(k--)];
        p[0] -= int32_t(a * (p[0] - b) / 262144);
        p[1] -= int32_t(a * (p[1] - g) / 262144);
        p[2] -= int32_t(a * (p[2] - r) / 262144);
      }
    }
  }

  void Learn(TIEBitmap* src, int32_t quality) {
    const int32_t w = src->Width();
    const int64_t pixels = int64_t(w) * src->Height();
    if (pixels <= 0) return;
    const int32_t f = IENeuQuantSamplingFactor(pixels, quality);
    const int64_t alphadec = 30 + (f - 1) / 3;
    const int64_t samples = (3 * pixels) / (3 * int64_t(f));
    // With fewer pixels than the factor, 20 at quality 0 for instance, nothing is learned and the
    // grey ramp of the constructor becomes the palette.
    if (samples == 0) return;
    int64_t delta = samples / 100;
    if (delta == 0) delta = 1;
    int64_t alpha = 1024;
    // The radius is kept in 1/64 steps so that it can shrink by a thirtieth at a time: 256 neurons
    // start at 2048, radius 32. Below 2 no neighbour is in reach, so rad becomes 0; palettes under
    // 16 colours start that way.
    int64_t radius = int64_t(n >> 3) << 6;
    int32_t rad = int32_t(radius >> 6);
    if (rad < 2) rad = 0;
    SetRadPower(rad, alpha);
    const int64_t step = IENeuQuantStep(pixels);
    int64_t pos = 0;
    for (int64_t i = 0; i < samples;) {
      const TRGB c = static_cast<const TRGB*>(src->GetScanLine(int32_t(pos / w)))[pos % w];
      const int32_t b = c.b << 4, g = c.g << 4, r = c.r << 4;
      const int32_t j = Contest(b, g, r);
      AlterSingle(alpha, j, b, g, r);
      if (rad > 0) AlterNeighbours(rad, j, b, g, r);
      // Images smaller than the step would walk past their end with a single subtraction.
      pos = (pos + step) % pixels;
      ++i;
      if (i % delta == 0) {
        alpha -= alpha / alphadec;
        radius -= radius / 30;
        rad = int32_t(radius >> 6);
        if (rad < 2) rad = 0;
        SetRadPower(rad, alpha);
      }
    }
  }

  void Unbias() {
    for (int32_t i = 0; i < n; ++i) {
      auto& p = net[size_t(i)];
      // Adding 8 rounds to nearest. The starting ramp of 1024 neurons ends at 4092, which would
      // give 256, hence the limit.
      for (int c = 0; c < 3; ++c)
        p[size_t(c)] = std::min((p[size_t(c)] + 8) >> 4, 255);
      p[3] = i;
    }
  }

  // Sorts by green and indexes the runs of equal green for the lookup.
  void BuildIndex() {
    int32_t previouscol = 0, startpos = 0;
    for (int32_t i = 0; i < n; ++i) {
      int32_t smallpos = i, smallval = net[size_t(i)][1];
      for (int32_t j = i + 1; j < n; ++j)
        if (net[size_t(j)][1] < smallval) {
          smallpos = j;
          smallval = net[size_t(j)][1];
        }
      if (i != smallpos) std::swap(net[size_t(i)], net[size_t(smallpos)]);
      if (smallval != previouscol) {
        // A green value in use points to the middle of its run: a run at 4..6 ends with i = 7 and
        // gives (4 + 7) >> 1 = 5. Green values in the gap after it point to i, the first neuron
        // with more green.
        netindex[previouscol] = (startpos + i) >> 1;
        for (int32_t j = previouscol + 1; j < smallval; ++j)
          netindex[j] = i;
        previouscol = smallval;
        startpos = i;
      }
    }
    netindex[previouscol] = (startpos + n - 1) >> 1;
    for (int32_t j = previouscol + 1; j < 256; ++j)
      netindex[j] = n - 1;
  }

  int32_t Search(int32_t b, int32_t g, int32_t r) const {
    // 1000 exceeds the largest possible distance, 3 x 255 = 765, so the first neuron compared is
    // always taken.
    int32_t bestd = 1000, best = -1;
    int32_t i = netindex[g], j = i - 1;
    while (i < n || j >= 0) {
      if (i < n) {
        const auto& p = net[size_t(i)];
        int32_t dist = p[1] - g;
        // Neurons are sorted by green, so once the green difference alone reaches the best
        // distance, nothing farther this way can win and this side is closed.
        if (dist >= bestd) {
          i = n;
        } else {
          ++i;
          dist = std::abs(dist) + std::abs(p[0] - b);
          if (dist < bestd) {
            dist += std::abs(p[2] - r);
            if (dist < bestd) {
              bestd = dist;
              best = p[3];
            }
          }
        }
      }
      if (j >= 0) {
        const auto& p = net[size_t(j)];
        int32_t dist = g - p[1];
        if (dist >= bestd) {
          j = -1;
        } else {
          --j;
          dist = std::abs(dist) + std::abs(p[0] - b);
          if (dist < bestd) {
            dist += std::abs(p[2] - r);
            if (dist < bestd) {
              bestd = dist;
              best = p[3];
            }
          }
        }
      }
    }
    return best;
  }
};

// ---------------------------------------------------------------------------------------------
// Box splitting

struct TIEQuantizer::TBoxSplit {
  struct TBox {
    double error = 0;
    double mean[3] = {0, 0, 0}; // red, green, blue in 5-bit units
    int64_t count = 0;
    int64_t hist[3][32] = {};
    int32_t lo[3] = {0, 0, 0}, hi[3] = {32, 32, 32}; // first bin, one past the last
  };

  std::vector<int64_t> cells = std::vector<int64_t>(32768, 0);
  std::vector<TBox> boxes;
  std::vector<uint8_t> map = std::vector<uint8_t>(32768, 0);
  int64_t pixels = 0;

  // Red 200, green 100, blue 50 become bins 25, 12, 6 and so cell 25600 + 384 + 6 = 25990.
  static int32_t Cell(TRGB c) { return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3); }

  void Stats(TBox& b) const {
    double sum = 0;
    for (int c = 0; c < 3; ++c) {
      int64_t s1 = 0;
      double s2 = 0;
      for (int32_t i = b.lo[c]; i < b.hi[c]; ++i) {
        s1 += i * b.hist[c][i];
        s2 += double(i) * i * double(b.hist[c][i]);
      }
      const double m = double(s1) / double(b.count);
      b.mean[c] = m;
      sum += s2 - m * m * double(b.count);
    }
    // Divided by all the pixels of the image and not by the box's own, so the errors of different
    // boxes can be compared and added.
    b.error = sum / double(pixels);
  }

  // Channel histograms and count from the cell histogram over the box's bounds, bounds shrunk to
  // the bins in use, statistics. False when the box holds no pixel.
  bool Rebuild(TBox& b) const {
    for (auto& h : b.hist)
      std::fill(std::begin(h), std::end(h), 0);
    b.count = 0;
    for (int32_t r = b.lo[0]; r < b.hi[0]; ++r)
      for (int32_t g = b.lo[1]; g < b.hi[1]; ++g) {
        const int64_t* row = &cells[size_t((r << 10) | (g << 5))];
        for (int32_t bl = b.lo[2]; bl < b.hi[2]; ++bl) {
          const int64_t v = row[bl];
          if (!v) continue;
          b.hist[0][r] += v;
          b.hist[1][g] += v;
          b.hist[2][bl] += v;
          b.count += v;
        }
      }
    if (b.count == 0) return false;
    for (int c = 0; c < 3; ++c) {
      // A non-zero count means that every channel has a bin in use, which stops both loops.
      while (b.hist[c][b.lo[c]] == 0)
        ++b.lo[c];
      while (b.hist[c][b.hi[c] - 1] == 0)
        --b.hi[c];
    }
    Stats(b);
    return true;
  }

  // The best split of box b in channel c into b1 and b2; false when the channel does not split.
  bool SplitChannel(const TBox& b, int c, TBox& b1, TBox& b2) const {
    if (b.hi[c] - b.lo[c] <= 1) return false;
    const double m = b.mean[c];
    const int32_t t0 = int32_t(IERound((b.lo[c] + m) / 2)), t1 = int32_t(IERound((b.hi[c] + m) / 2));
    int64_t w = 0;
    for (int32_t i = 0; i < t0 && i < 32; ++i)
      w += b.hist[c][i];
    double s = 0, best = -1;
    int32_t bestT = -1;
    for (int32_t t = std::max(t0, 0); t <= t1 && t < 32; ++t) {
      w += b.hist[c][t];
      // All pixels are at or below t here, so the upper box would be empty and the score would
      // divide by zero.
      if (w == b.count) break;
      s += double(t) * double(b.hist[c][t]) / double(b.count);
      const double score = double(w) / double(b.count - w) * (m - s) * (m - s);
      if (score > best) {
        best = score;
        bestT = t;
      }
    }
    if (bestT < 0) return false;
    b1 = b;
    b2 = b;
    // hi is exclusive, so bin bestT goes to the lower box and the two meet without overlap.
    b1.hi[c] = bestT + 1;
    b2.lo[c] = bestT + 1;
    return Rebuild(b1) && Rebuild(b2);
  }

  void Build(TIEBitmap* src, int32_t ncol) {
    const int32_t w = src->Width(), h = src->Height();
    pixels = int64_t(w) * h;
    TBox first;
    for (int32_t y = 0; y < h; ++y) {
      const auto* p = static_cast<const TRGB*>(src->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        ++cells[size_t(Cell(p[x]))];
        ++first.hist[0][p[x].r >> 3];
        ++first.hist[1][p[x].g >> 3];
        ++first.hist[2][p[x].b >> 3];
      }
    }
    if (pixels == 0) return;
    first.count = pixels;
    Stats(first);
    boxes.push_back(first);
    // The map stores a box index in one byte, hence at most 256 boxes whatever ncol is.
    const size_t limit = size_t(std::min(ncol, 256));
    while (boxes.size() < limit) {
      size_t pick = boxes.size();
      for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].error > 0 && (pick == boxes.size() || boxes[i].error > boxes[pick].error)) pick = i;
      if (pick == boxes.size()) break;
      TBox best1, best2;
      double bestErr = 0;
      bool found = false;
      for (int c = 0; c < 3; ++c) {
        TBox b1, b2;
        if (!SplitChannel(boxes[pick], c, b1, b2)) continue;
        const double e = b1.error + b2.error;
        // Of the channels that split, the one leaving the smallest summed error wins; a tie keeps
        // the earlier of red, green, blue.
        if (!found || e < bestErr) {
          found = true;
          bestErr = e;
          best1 = b1;
          best2 = b2;
        }
      }
      if (!found) {
        // Takes the box out of the choice; otherwise the same one would be picked again for ever.
        boxes[pick].error = 0;
        continue;
      }
      boxes[pick] = best1;
      boxes.push_back(best2);
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
      const TBox& b = boxes[i];
      // Cells trimmed off by Rebuild belong to no box and keep index 0. No source pixel falls in
      // them, but another colour looked up later may.
      for (int32_t r = b.lo[0]; r < b.hi[0]; ++r)
        for (int32_t g = b.lo[1]; g < b.hi[1]; ++g)
          for (int32_t bl = b.lo[2]; bl < b.hi[2]; ++bl)
            map[size_t((r << 10) | (g << 5) | bl)] = uint8_t(i);
    }
  }

  TRGB Colour(size_t i) const {
    const TBox& b = boxes[i];
    // A mean of 12.4 becomes bin 12 and channel value 96; the largest possible value is 31 x 8 =
    // 248.
    auto ch = [&](int c) { return uint8_t(IERound(b.mean[c]) * 8); };
    return TRGB{ch(2), ch(1), ch(0)};
  }
};

// ---------------------------------------------------------------------------------------------
// TIEQuantizer

TIEQuantizer::TIEQuantizer(TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap, int32_t NCol) {
  if (!SrcBitmap) throw EIEException("TIEQuantizer: no source bitmap");
  if (NCol < 1)
    throw EIEException("TIEQuantizer: the number of colours must be at least 1, not " + std::to_string(NCol));
  if (int64_t(ColorMap.size()) < NCol)
    throw EIEException("TIEQuantizer: the colour map holds " + std::to_string(ColorMap.size()) +
                       " entries, " + std::to_string(NCol) + " are needed");
  fSrcBmp = SrcBitmap;
  fNCol = fFoundColors = NCol;
  fSrcFormat = SrcBitmap->PixelFormat();
  TIEReadAccess access(SrcBitmap);
  fGrayScale = SrcBitmap->IsGrayScale(0);
  if (!fGrayScale && fSrcFormat == ie24RGB) {
    BuildExactList(SrcBitmap);
    // The image has at most NCol colours, so no reduction is needed. ColorMap entries past the
    // list are left untouched.
    if (fHasSQ) {
      std::copy(fSQ.begin(), fSQ.end(), ColorMap.begin());
      fFoundColors = int32_t(fSQ.size());
      fPalette = fSQ;
      return;
    }
    const int32_t algo = IEGlobalSettings()->ColorReductionAlgorithm();
    // -1 chooses by size, NeuQuant from 128 colours up and box splitting below; 1 forces box
    // splitting, other values NeuQuant.
    fMethod = algo == -1 ? (NCol >= 128 ? 0 : 1) : (algo == 1 ? 1 : 0);
    if (fMethod == 0) {
      fNeuQuant = std::make_unique<TNeuQuant>(NCol);
      fNeuQuant->Learn(SrcBitmap, IEGlobalSettings()->ColorReductionQuality());
      fNeuQuant->Unbias();
      for (int32_t i = 0; i < NCol; ++i) {
        const auto& p = fNeuQuant->net[size_t(i)];
        ColorMap[size_t(i)] = TRGB{uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2])};
      }
      // Taken before BuildIndex, which reorders the neurons; Search returns positions in this
      // order.
      fPalette.assign(ColorMap.begin(), ColorMap.begin() + NCol);
      fNeuQuant->BuildIndex();
      // The trailing parentheses zero the slots. Keys start at 1, so a zero slot matches no
      // colour.
      fSearchCache.reset(new std::atomic<uint64_t>[size_t(1) << kCacheBits]());
    } else {
      fBoxSplit = std::make_unique<TBoxSplit>();
      fBoxSplit->Build(SrcBitmap, NCol);
      for (size_t i = 0; i < fBoxSplit->boxes.size(); ++i)
        ColorMap[i] = fBoxSplit->Colour(i);
      fPalette.assign(ColorMap.begin(), ColorMap.begin() + int64_t(fBoxSplit->boxes.size()));
    }
    return;
  }
  if (fSrcFormat != ie8p) {
    if (!fGrayScale) return; // colour formats the quantiser does not read: ColorMap stays
    for (int32_t i = 0; i < NCol; ++i) {
      const uint8_t v = uint8_t(int64_t(256) * i / NCol); // trunc(256 / NCol * i), exactly
      ColorMap[size_t(i)] = TRGB{v, v, v};
    }
    fPalette.assign(ColorMap.begin(), ColorMap.begin() + NCol);
    return;
  }
  const TRGB* pal = SrcBitmap->GetPaletteBuffer();
  const int32_t len = SrcBitmap->GetPaletteLen();
  // The whole source palette is kept for lookups, while fPalette holds just the entries that fit
  // into NCol; GetNearestRGBIndex resolves hits beyond them.
  fSrcPalette.assign(pal, pal + len);
  const int32_t n = std::min(NCol, len);
  std::copy(pal, pal + n, ColorMap.begin());
  fPalette.assign(pal, pal + n);
}

TIEQuantizer::~TIEQuantizer() = default;

namespace {

// Open addressing over a power-of-two table, probing from the hash's top bits.
size_t FirstSlot(uint32_t key, size_t cap) {
  // cap is a power of two, so this is its logarithm: 1024 gives the top 10 bits of the hash. For
  // cap 1 the shift would be 32, which is undefined, hence the test.
  const int bits = std::countr_zero(cap);
  return bits ? size_t(HashKey(key) >> (32 - bits)) : 0;
}

} // namespace

// Expects a key that is not yet in the table and at least one free slot, which BuildExactList
// ensures by keeping the table at most half full.
void TIEQuantizer::InsertSQ(uint32_t key, int32_t index) {
  const size_t mask = fSQKeys.size() - 1;
  size_t slot = FirstSlot(key, fSQKeys.size());
  while (fSQKeys[slot] != 0)
    slot = (slot + 1) & mask;
  fSQKeys[slot] = key;
  fSQIndex[slot] = index;
}

// Entries are never removed singly, so an empty slot ends the probe and proves the key absent.
int32_t TIEQuantizer::FindSQ(uint32_t key) const {
  const size_t mask = fSQKeys.size() - 1;
  for (size_t slot = FirstSlot(key, fSQKeys.size()); fSQKeys[slot] != 0; slot = (slot + 1) & mask)
    if (fSQKeys[slot] == key) return fSQIndex[slot];
  return -1;
}

void TIEQuantizer::BuildExactList(TIEBitmap* Src) {
  const int32_t w = Src->Width(), h = Src->Height();
  // The table grows with the colours found, so a large NCol costs nothing up front.
  fSQKeys.assign(1024, 0);
  fSQIndex.assign(1024, -1);
  fSQ.clear();
  uint32_t prev = 0; // packed colour + 1 of the pixel before: runs of one colour are common
  for (int32_t y = 0; y < h; ++y) {
    const auto* p = static_cast<const TRGB*>(Src->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t key = Pack(p[x]) + 1;
      if (key == prev) continue;
      prev = key;
      if (FindSQ(key) >= 0) continue;
      if (int64_t(fSQ.size()) >= fNCol) { // colour number NCol + 1: the list cannot hold
        fSQ.clear();
        fSQKeys.clear();
        fSQIndex.clear();
        return;
      }
      if (2 * (fSQ.size() + 1) > fSQKeys.size()) {
        fSQKeys.assign(fSQKeys.size() * 2, 0);
        // Relies on the line above: size() is already the doubled size.
        fSQIndex.assign(fSQKeys.size(), -1);
        for (size_t i = 0; i < fSQ.size(); ++i)
          InsertSQ(Pack(fSQ[i]) + 1, int32_t(i));
      }
      InsertSQ(key, int32_t(fSQ.size()));
      fSQ.push_back(p[x]);
    }
  }
  fHasSQ = true;
}

// An unknown colour gives -1 with an exact list and the palette length for an ie8p source, both
// outside the palette; GetNearestRGBIndex depends on that.
int32_t TIEQuantizer::GetRGBIndex(TRGB cl) const {
  if (fHasSQ) return FindSQ(Pack(cl) + 1);
  if (!fGrayScale) {
    if (fNeuQuant) {
      const uint64_t key = Pack(cl) + 1;
      // Key and index share one atomic word, so threads that look up colours together never see
      // one without the other. Nothing else is published through the slot, which makes relaxed
      // order enough, and an overwritten entry costs just another search.
      std::atomic<uint64_t>& slot = fSearchCache[HashKey(uint32_t(key)) >> (32 - kCacheBits)];
      const uint64_t e = slot.load(std::memory_order_relaxed);
      if ((e >> 32) == key) return int32_t(uint32_t(e));
      const int32_t i = fNeuQuant->Search(cl.b, cl.g, cl.r);
      slot.store((key << 32) | uint32_t(i), std::memory_order_relaxed);
      return i;
    }
    if (fBoxSplit) return fBoxSplit->map[size_t(TBoxSplit::Cell(cl))];
    if (fSrcFormat == ie8p) {
      for (size_t i = 0; i < fSrcPalette.size(); ++i)
        if (fSrcPalette[i] == cl) return int32_t(i);
      return int32_t(fSrcPalette.size());
    }
    return 0;
  }
  // Grey sources have equal channels, so red alone decides: 255 with 16 colours gives 15.
  return int32_t(int64_t(cl.r) * fNCol / 256);
}

int32_t TIEQuantizer::NearestInPalette(TRGB cl) const {
  int32_t best = 0;
  int64_t bestd = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < fPalette.size(); ++i) {
    const int64_t dr = int64_t(fPalette[i].r) - cl.r, dg = int64_t(fPalette[i].g) - cl.g,
                  db = int64_t(fPalette[i].b) - cl.b;
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < bestd) {
      bestd = d;
      best = int32_t(i);
    }
  }
  return best;
}

int32_t TIEQuantizer::GetNearestRGBIndex(TRGB cl) const {
  const int32_t i = GetRGBIndex(cl);
  if (fPalette.empty()) return 0;
  // Misses fall through to the nearest entry, and so do ie8p colours found past the NCol entries
  // that were kept.
  if (i >= 0 && i < int32_t(fPalette.size())) return i;
  return NearestInPalette(cl);
}

void TIEQuantizer::MapRow(const TRGB* Src, uint8_t* Dst, int64_t Count) const {
  if (fPalette.size() > 256) throw EIEException("TIEQuantizer.MapRow: the palette has more than 256 entries");
  // Every map entry is a box number, so the range check and fallback of GetNearestRGBIndex are not
  // needed.
  if (fBoxSplit) {
    for (int64_t i = 0; i < Count; ++i)
      Dst[i] = fBoxSplit->map[size_t(TBoxSplit::Cell(Src[i]))];
    return;
  }
  for (int64_t i = 0; i < Count; ++i)
    Dst[i] = uint8_t(GetNearestRGBIndex(Src[i]));
}
