#include "processing/resample_fast.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/clip_rect.h"
#include "core/rounding.h"
#include "processing/resample_rows.h"
#include "processing/rotate_internal.h" // IERunRowBands, IEBandable

namespace {

bool Empty(TIEBitmap* b) {
  return !b || b->Width() < 1 || b->Height() < 1;
}

// Sets the access modes of both bitmaps for the call and puts the old ones back afterwards.
class TAccessScope {
public:
  TAccessScope(TIEBitmap* src, TIEBitmap* dst) : fSrc(src), fDst(dst), fSrcOld(src->Access()), fDstOld(dst->Access()) {
    src->SetAccess(TIEDataAccess{iedRead});
    dst->SetAccess(TIEDataAccess{iedWrite});
  }
  ~TAccessScope() {
    fSrc->SetAccess(fSrcOld);
    fDst->SetAccess(fDstOld);
  }

private:
  TIEBitmap* fSrc;
  TIEBitmap* fDst;
  TIEDataAccess fSrcOld, fDstOld;
};

bool GetBit(const uint8_t* row, int32_t x) {
  return (row[x >> 3] & (0x80u >> (x & 7))) != 0;
}

void PutBit(uint8_t* row, int32_t x, bool v) {
  const uint8_t m = uint8_t(0x80u >> (x & 7));
  row[x >> 3] = v ? uint8_t(row[x >> 3] | m) : uint8_t(row[x >> 3] & ~m);
}

} // namespace

// ---- Nearest-neighbour stretch ----

void _IENearestStretch(TIEBitmap* Src, TIEBitmap* Dst, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (Empty(Src) || Empty(Dst)) return;
  const TIEPixelFormat pf = Src->PixelFormat();
  const int32_t bpp = IEPixelBytes(pf);
  if (Dst->PixelFormat() != pf || (bpp == 0 && pf != ie1g)) return;
  const int32_t srcW = Src->Width(), srcH = Src->Height();
  const int32_t dstW = Dst->Width(), dstH = Dst->Height();
  TAccessScope access(Src, Dst);
  std::vector<int32_t> mx(size_t(dstW), 0);
  const double rx = double(srcW) / dstW, ry = double(srcH) / dstH;
  for (int32_t x = 0; x < dstW; ++x) mx[size_t(x)] = int32_t(std::min<int64_t>(srcW - 1, IETrunc(x * rx)));
  int32_t last = -1;
  for (int32_t y = 0; y < dstH; ++y) {
    const int32_t sy = int32_t(std::min<int64_t>(srcH - 1, IETrunc(y * ry)));
    const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(sy));
    auto* d = static_cast<uint8_t*>(Dst->GetScanLine(y));
    if (pf == ie1g) {
      for (int32_t x = 0; x < dstW; ++x) PutBit(d, x, GetBit(s, mx[size_t(x)]));
    } else if (bpp == 3) {
      for (int32_t x = 0; x < dstW; ++x, d += 3) std::memcpy(d, s + int64_t(mx[size_t(x)]) * 3, 3);
    } else if (bpp == 1) {
      for (int32_t x = 0; x < dstW; ++x) d[x] = s[mx[size_t(x)]];
    } else {
      for (int32_t x = 0; x < dstW; ++x, d += bpp) std::memcpy(d, s + int64_t(mx[size_t(x)]) * bpp, size_t(bpp));
    }
    ReportProgress(Sender, int32_t(IETrunc(y * 100 / (dstH + 0.5))), last, OnProgress);
  }
  if (pf == ie8p) Src->CopyPaletteTo(Dst);
}

// ---- Fast linear family ----

namespace {

// Where each destination column (row) of the fast linear resizer reads: the box s0 .. s1 when
// shrinking, the left sample l, its neighbour and the fraction f when enlarging.
struct TFastMap {
  bool shrink = false;
  std::vector<int32_t> s0, s1, l, next;
  std::vector<double> f;
};

TFastMap MakeColumnMap(int32_t srcLen, int32_t dstLen, int32_t from, int32_t to) {
  TFastMap m;
  const double s = double(dstLen) / srcLen;
  m.shrink = s <= 1;
  for (int32_t x = from; x <= to; ++x) {
    if (m.shrink) {
      const int32_t a = int32_t(std::min<int64_t>(IERound(x / s), srcLen - 1));
      const int64_t b = IERound(std::min(x + 1, dstLen - 1) / s + 1e-10);
      m.s0.push_back(a);
      m.s1.push_back(int32_t(std::clamp<int64_t>(b, a, srcLen - 1)));
    } else {
      const int32_t l = int32_t(std::min<int64_t>(IETrunc(x / s), srcLen - 1));
      m.l.push_back(l);
      m.next.push_back(l + 1 < srcLen ? l + 1 : l);
      m.f.push_back(x / s - l);
    }
  }
  return m;
}

TFastMap MakeRowMap(int32_t srcLen, int32_t dstLen, int32_t from, int32_t to) {
  TFastMap m;
  const double s = double(dstLen) / srcLen;
  m.shrink = s <= 1;
  for (int32_t y = from; y <= to; ++y) {
    if (m.shrink) {
      const int32_t a = int32_t(std::min<int64_t>(IERound(y / s), srcLen - 1));
      const int64_t b = IERound(std::min(y + 1, dstLen - 1) / s);
      m.s0.push_back(a);
      m.s1.push_back(int32_t(std::clamp<int64_t>(b, a, srcLen - 1)));
    } else {
      const int32_t r = int32_t(std::min<int64_t>(IETrunc(y / s), srcLen - 1));
      m.l.push_back(r);
      m.next.push_back(r + 1 < srcLen ? r + 1 : r);
      m.f.push_back(y / s - r);
    }
  }
  return m;
}

// Value k of map m from samples p (C channels apart), channel ch.
template <typename T, int C>
int64_t MapValue(const TFastMap& m, size_t k, const T* p, int64_t stride, int ch) {
  if (m.shrink) {
    int64_t sum = 0;
    for (int32_t j = m.s0[k]; j <= m.s1[k]; ++j) sum += p[int64_t(j) * stride + ch];
    return sum / (m.s1[k] - m.s0[k] + 1);
  }
  const double a = p[int64_t(m.l[k]) * stride + ch], b = p[int64_t(m.next[k]) * stride + ch];
  return IERound(a + (b - a) * m.f[k]);
}

// Floor of Sum / N for sums of N samples no larger than MaxValue. While MaxValue x N x N stays
// below 2^32, a multiply by Floor(2^32 / N) + 1 and a shift give the exact quotient: the error of
// the multiplier, below Sum / 2^32, stays under the 1 / N that separates Sum / N from the next
// integer. Larger boxes divide.
struct TBoxDivisor {
  TBoxDivisor(int64_t N, int64_t MaxValue) : n(uint64_t(N)) {
    multiply = n > 0 && n < 65536 && uint64_t(MaxValue) * n * n < (uint64_t(1) << 32);
    m = multiply ? (uint64_t(1) << 32) / n + 1 : 0;
  }
  uint64_t operator()(uint64_t Sum) const { return multiply ? (Sum * m) >> 32 : Sum / n; }
  uint64_t n, m;
  bool multiply;
};

// The column boxes of a shrinking first pass, flat: where each box starts (in samples), how many
// pixels it holds and its divisor.
struct TShrinkColumns {
  std::vector<int64_t> Start;
  std::vector<int32_t> Count;
  std::vector<TBoxDivisor> Div;
};

TShrinkColumns MakeShrinkColumns(const TFastMap& m, int32_t C, int64_t MaxValue) {
  TShrinkColumns r;
  for (size_t k = 0; k < m.s0.size(); ++k) {
    const int32_t n = m.s1[k] - m.s0[k] + 1;
    r.Start.push_back(int64_t(m.s0[k]) * C);
    r.Count.push_back(n);
    r.Div.emplace_back(n, MaxValue);
  }
  return r;
}

// One row of the first pass when shrinking: each output pixel is the mean of its box of source
// pixels, channel by channel. A thumbnail's reduction spends most of its time here.
template <typename T, int C>
void ShrinkRow(const TShrinkColumns& m, const T* s, T* o, int32_t cols) {
  const int64_t* start = m.Start.data();
  const int32_t* count = m.Count.data();
  const TBoxDivisor* div = m.Div.data();
  for (int32_t k = 0; k < cols; ++k, o += C) {
    const T* p = s + start[k];
    uint64_t sum[C] = {};
    for (int32_t j = 0; j < count[k]; ++j, p += C)
      for (int ch = 0; ch < C; ++ch) sum[ch] += p[ch];
    for (int ch = 0; ch < C; ++ch) o[ch] = T(div[k](sum[ch]));
  }
}

// The same row from running sums: Prefix[i] holds the sum of the row's samples before sample i
// of the same channel, so that every box costs a subtraction whatever its length, and the loop
// has no branch that depends on the box. Prefix has room for the row plus one pixel; the row's
// sums must fit 32 bits.
template <typename T, int C>
void ShrinkRowBySums(const TShrinkColumns& m, const T* s, int32_t srcW, uint32_t* Prefix, T* o, int32_t cols) {
  for (int ch = 0; ch < C; ++ch) Prefix[ch] = 0;
  uint32_t* q = Prefix + C;
  if constexpr (C == 3) {
    // The three running sums stay in registers.
    uint32_t r0 = 0, r1 = 0, r2 = 0;
    for (int32_t x = 0; x < srcW; ++x, s += 3, q += 3) {
      q[0] = r0 += s[0];
      q[1] = r1 += s[1];
      q[2] = r2 += s[2];
    }
  } else {
    uint32_t run = 0;
    for (int64_t i = 0; i < int64_t(srcW) * C; ++i) q[i] = run += s[i];
  }
  const int64_t* start = m.Start.data();
  const int32_t* count = m.Count.data();
  const TBoxDivisor* div = m.Div.data();
  for (int32_t k = 0; k < cols; ++k, o += C) {
    const uint32_t* a = Prefix + start[k];
    const uint32_t* b = a + int64_t(count[k]) * C;
    const TBoxDivisor d = div[k];
    if constexpr (C == 3) {
      o[0] = T(d(b[0] - a[0]));
      o[1] = T(d(b[1] - a[1]));
      o[2] = T(d(b[2] - a[2]));
    } else {
      for (int ch = 0; ch < C; ++ch) o[ch] = T(d(b[ch] - a[ch]));
    }
  }
}

// One output row of the second pass when shrinking: the sums of the box's rows, row after row,
// then one division per sample. S is wide enough for the box's sum.
template <typename T, typename S>
void ShrinkColumn(const T* column, int64_t rowSamples, int32_t first, int32_t last, const TBoxDivisor& div, S* sums,
                  T* d) {
  const T* p = column + int64_t(first) * rowSamples;
  for (int64_t k = 0; k < rowSamples; ++k) sums[k] = p[k];
  for (int32_t j = first + 1; j <= last; ++j) {
    p = column + int64_t(j) * rowSamples;
    for (int64_t k = 0; k < rowSamples; ++k) sums[k] += p[k];
  }
  for (int64_t k = 0; k < rowSamples; ++k) d[k] = T(div(sums[k]));
}

template <typename T, int C>
void FastLinear(TIEBitmap* Src, TIEBitmap* Dst, TObject* Sender, const TIEProgressEvent& OnProgress,
                const TRect* UpdateRect, int32_t maxValue) {
  const int32_t srcW = Src->Width(), srcH = Src->Height();
  const int32_t dstW = Dst->Width(), dstH = Dst->Height();
  if (dstW == srcW && dstH == srcH) {
    const size_t bytes = size_t(srcW) * C * sizeof(T);
    for (int32_t y = 0; y < srcH; ++y) std::memcpy(Dst->GetScanLine(y), Src->GetScanLine(y), bytes);
    return;
  }
  TRect update{0, 0, dstW - 1, dstH - 1};
  if (UpdateRect && !(UpdateRect->Left == 0 && UpdateRect->Top == 0 && UpdateRect->Right == -1 &&
                      UpdateRect->Bottom == -1)) {
    const std::optional<TRect> r = IEClipRect(dstW, dstH, UpdateRect->Left, UpdateRect->Top,
                                              UpdateRect->Right, UpdateRect->Bottom, ircClamped);
    if (!r) return;
    update = *r;
  }
  const int32_t x1 = update.Left, y1 = update.Top, x2 = update.Right, y2 = update.Bottom;
  const int32_t cols = x2 - x1 + 1;
  const TFastMap cm = MakeColumnMap(srcW, dstW, x1, x2);
  const TFastMap rm = MakeRowMap(srcH, dstH, y1, y2);
  // The boxes and their divisors, found once for all rows.
  TShrinkColumns colBoxes;
  if (cm.shrink) colBoxes = MakeShrinkColumns(cm, C, maxValue);
  std::vector<TBoxDivisor> rowDiv;
  int64_t tallest = 0;
  if (rm.shrink)
    for (size_t k = 0; k < rm.s0.size(); ++k) {
      rowDiv.emplace_back(rm.s1[k] - rm.s0[k] + 1, maxValue);
      tallest = std::max<int64_t>(tallest, rm.s1[k] - rm.s0[k] + 1);
    }
  // 32-bit sums down the columns while the tallest box cannot overflow them, and running sums
  // along the rows while a whole row cannot.
  const bool narrowSums = uint64_t(maxValue) * uint64_t(tallest) < (uint64_t(1) << 32);
  const bool rowSums = cm.shrink && uint64_t(maxValue) * uint64_t(srcW) < (uint64_t(1) << 32);
  const double F = 100 / (double(srcH) + dstH + 0.5);
  const int64_t rowSamples = int64_t(cols) * C;
  // Every sample is written by the first pass before the second reads it: no zeroing.
  std::unique_ptr<T[]> buf(new T[size_t(rowSamples) * size_t(srcH)]);
  int32_t last = -1;
  // Each row of either pass depends only on its own inputs: rows go to the pool in bands, and
  // progress is reported from this thread as the bands finish.
  const bool parallel = IEBandable(Src, Dst);
  IERunRowBands(
      srcH, cols, parallel,
      [&](int32_t First, int32_t Last) {
        std::unique_ptr<uint32_t[]> prefix(rowSums ? new uint32_t[(size_t(srcW) + 1) * C] : nullptr);
        for (int32_t y = First; y < Last; ++y) {
          const T* s = static_cast<const T*>(Src->GetScanLine(y));
          T* o = buf.get() + rowSamples * y;
          if (rowSums) {
            ShrinkRowBySums<T, C>(colBoxes, s, srcW, prefix.get(), o, cols);
            continue;
          }
          if (cm.shrink) {
            ShrinkRow<T, C>(colBoxes, s, o, cols);
            continue;
          }
          for (int32_t k = 0; k < cols; ++k)
            for (int ch = 0; ch < C; ++ch) o[int64_t(k) * C + ch] = T(MapValue<T, C>(cm, size_t(k), s, C, ch));
        }
      },
      [&](int32_t done) { ReportProgress(Sender, int32_t(IETrunc(std::max(done - 1, 0) * F)), last, OnProgress); });
  IERunRowBands(
      y2 - y1 + 1, cols, parallel,
      [&](int32_t First, int32_t Last) {
        // Shrinking adds the box's rows whole, row after row, then divides once per sample.
        std::vector<uint64_t> sums(rm.shrink && !narrowSums ? size_t(rowSamples) : 0);
        std::vector<uint32_t> narrow(rm.shrink && narrowSums ? size_t(rowSamples) : 0);
        for (int32_t y = y1 + First; y < y1 + Last; ++y) {
          T* d = static_cast<T*>(Dst->GetScanLine(y)) + int64_t(x1) * C;
          const T* column = buf.get();
          if (rm.shrink) {
            const size_t r = size_t(y - y1);
            if (narrowSums)
              ShrinkColumn<T, uint32_t>(column, rowSamples, rm.s0[r], rm.s1[r], rowDiv[r], narrow.data(), d);
            else
              ShrinkColumn<T, uint64_t>(column, rowSamples, rm.s0[r], rm.s1[r], rowDiv[r], sums.data(), d);
            continue;
          }
          for (int64_t k = 0; k < rowSamples; ++k)
            d[k] = T(std::clamp<int64_t>(MapValue<T, C>(rm, size_t(y - y1), column + k, rowSamples, 0), 0,
                                         maxValue));
        }
      },
      [&](int32_t done) {
        ReportProgress(Sender, int32_t(IETrunc((double(y1 + std::max(done - 1, 0)) + srcH) * F)), last, OnProgress);
      });
}

} // namespace

void _IEFastLinear24(TIEBitmap* Src, TIEBitmap* Dst, TObject* Sender, const TIEProgressEvent& OnProgress,
                     const TRect* UpdateRect) {
  if (Empty(Src) || Empty(Dst) || Src->BitCount() != 24 || Dst->BitCount() != 24) return;
  FastLinear<uint8_t, 3>(Src, Dst, Sender, OnProgress, UpdateRect, 255);
}

void _IEFastLinear8(TIEBitmap* Src, TIEBitmap* Dst, TObject* Sender, const TIEProgressEvent& OnProgress,
                    const TRect* UpdateRect) {
  if (Empty(Src) || Empty(Dst) || Src->BitCount() != 8 || Dst->BitCount() != 8) return;
  FastLinear<uint8_t, 1>(Src, Dst, Sender, OnProgress, UpdateRect, 255);
}

void _IEFastLinear16(TIEBitmap* Src, TIEBitmap* Dst, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (Empty(Src) || Empty(Dst) || Src->PixelFormat() != ie16g || Dst->PixelFormat() != ie16g) return;
  FastLinear<uint16_t, 1>(Src, Dst, Sender, OnProgress, nullptr, 65535);
}

// ---- 1-bit fast linear ----

namespace {

// Linear interpolation with 17 fractional bits: l = Trunc(x / s), q = Trunc((x / s - l) x 2^17).
struct TFixedMap {
  std::vector<int32_t> l, next, q;
};

TFixedMap MakeFixedMap(int32_t srcLen, int32_t dstLen) {
  TFixedMap m;
  const double s = double(dstLen) / srcLen;
  for (int32_t x = 0; x < dstLen; ++x) {
    const double pos = x / s;
    const int32_t l = int32_t(std::min<int64_t>(IETrunc(pos), srcLen - 1));
    m.l.push_back(l);
    m.next.push_back(l + 1 < srcLen ? l + 1 : l);
    m.q.push_back(int32_t(std::clamp<int64_t>(IETrunc((pos - l) * 131072), 0, 131071)));
  }
  return m;
}

inline int32_t Lerp17(int32_t a, int32_t b, int32_t q) {
  return a + IEShr((b - a) * q, 17);
}

} // namespace

void _IEFastLinear1bit(TIEBitmap* Src, TIEBitmap* Dst, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (Empty(Src) || Empty(Dst) || Src->PixelFormat() != ie1g || Dst->PixelFormat() != ie24RGB) return;
  const int32_t srcW = Src->Width(), srcH = Src->Height();
  const int32_t dstW = Dst->Width(), dstH = Dst->Height();
  if (double(dstW) / srcW < 1 && double(dstH) / srcH < 1) {
    _IEReduce1bitToGray(Src, 0, 0, srcW - 1, srcH - 1, Dst);
    return;
  }
  const TFixedMap cm = MakeFixedMap(srcW, dstW), rm = MakeFixedMap(srcH, dstH);
  const double F = 100 / (double(srcH) + dstH + 0.5);
  std::vector<uint8_t> buf(size_t(dstW) * size_t(srcH));
  std::vector<uint8_t> bytes(static_cast<size_t>(srcW));
  int32_t last = -1;
  for (int32_t y = 0; y < srcH; ++y) {
    IEExpandBitsToBytes(static_cast<const uint8_t*>(Src->GetScanLine(y)), srcW, bytes.data());
    uint8_t* o = buf.data() + int64_t(dstW) * y;
    for (int32_t x = 0; x < dstW; ++x)
      o[x] = uint8_t(Lerp17(bytes[size_t(cm.l[size_t(x)])], bytes[size_t(cm.next[size_t(x)])], cm.q[size_t(x)]));
    ReportProgress(Sender, int32_t(IETrunc(y * F)), last, OnProgress);
  }
  for (int32_t y = 0; y < dstH; ++y) {
    const uint8_t* a = buf.data() + int64_t(dstW) * rm.l[size_t(y)];
    const uint8_t* b = buf.data() + int64_t(dstW) * rm.next[size_t(y)];
    const int32_t q = rm.q[size_t(y)];
    auto* d = static_cast<uint8_t*>(Dst->GetScanLine(y));
    for (int32_t x = 0; x < dstW; ++x, d += 3) d[0] = d[1] = d[2] = uint8_t(Lerp17(a[x], b[x], q));
    ReportProgress(Sender, int32_t(IETrunc((double(y) + srcH) * F)), last, OnProgress);
  }
}

// ---- Projections ----

namespace {

// For every source column of rows r0 .. r1: whether it holds a pixel that wins.
using TColumnTest = void (*)(const uint8_t* row, int32_t width, bool whiteWins, std::vector<uint8_t>& hits);

void Hits24(const uint8_t* row, int32_t width, bool whiteWins, std::vector<uint8_t>& hits) {
  for (int32_t x = 0; x < width; ++x, row += 3) {
    const bool hit = whiteWins ? (row[0] >= 129 && row[1] >= 129 && row[2] >= 129)
                               : (row[0] < 128 && row[1] < 128 && row[2] < 128);
    if (hit) hits[size_t(x)] = 1;
  }
}

void Hits1bit(const uint8_t* row, int32_t width, bool whiteWins, std::vector<uint8_t>& hits) {
  for (int32_t x = 0; x < width; ++x)
    if (GetBit(row, x) == whiteWins) hits[size_t(x)] = 1;
}

void Project(TIEBitmap* Src, TIEBitmap* Dst, bool WhiteWins, const TIEProgressEvent& OnProgress, TObject* Sender,
             TColumnTest test) {
  const int32_t srcW = Src->Width(), srcH = Src->Height();
  const int32_t dstW = Dst->Width(), dstH = Dst->Height();
  if (Dst->PixelFormat() != ie1g && !Dst->Allocate(dstW, dstH, ie1g)) return;
  TAccessScope access(Src, Dst);
  const double ax = double(srcW) / dstW, ay = double(srcH) / dstH;
  std::vector<int32_t> m(static_cast<size_t>(dstW));
  for (int32_t x = 0; x < dstW; ++x) m[size_t(x)] = int32_t(std::min<int64_t>(IETrunc(x * ax), srcW - 1));
  const int32_t usedW = m.back() + 1;
  std::vector<uint8_t> hits(static_cast<size_t>(usedW));
  std::vector<int32_t> prefix(size_t(usedW) + 1);
  const size_t rowBytes = size_t((dstW + 7) / 8);
  int32_t last = -1;
  for (int32_t y = 0; y < dstH; ++y) {
    const int32_t r1 = y == 0 ? 0 : int32_t(std::min<int64_t>(IETrunc(y * ay), srcH - 1));
    const int32_t r0 = y == 0 ? 0 : int32_t(std::min<int64_t>(IETrunc((y - 1) * ay), r1));
    std::fill(hits.begin(), hits.end(), 0);
    for (int32_t r = r0; r <= r1; ++r) test(static_cast<const uint8_t*>(Src->GetScanLine(r)), usedW, WhiteWins, hits);
    for (int32_t x = 0; x < usedW; ++x) prefix[size_t(x) + 1] = prefix[size_t(x)] + hits[size_t(x)];
    auto* d = static_cast<uint8_t*>(Dst->GetScanLine(y));
    std::memset(d, WhiteWins ? 0 : 0xFF, rowBytes);
    for (int32_t x = 0; x < dstW; ++x) {
      const int32_t c0 = x == 0 ? 0 : m[size_t(x) - 1], c1 = x == 0 ? 0 : m[size_t(x)];
      if (prefix[size_t(c1) + 1] - prefix[size_t(c0)] > 0) PutBit(d, x, WhiteWins);
    }
    ReportProgress(Sender, int32_t(IETrunc(y * 100 / (dstH + 0.5))), last, OnProgress);
  }
}

} // namespace

void _IEProject24(TIEBitmap* Src, TIEBitmap* Dst, bool WhiteWins, const TIEProgressEvent& OnProgress,
                  TObject* Sender) {
  if (Empty(Src) || Empty(Dst) || Src->PixelFormat() != ie24RGB) return;
  Project(Src, Dst, WhiteWins, OnProgress, Sender, Hits24);
}

void _IEProject1bit(TIEBitmap* Src, TIEBitmap* Dst, bool WhiteWins, const TIEProgressEvent& OnProgress,
                    TObject* Sender) {
  if (Empty(Src) || Empty(Dst) || Src->PixelFormat() != ie1g) return;
  Project(Src, Dst, WhiteWins, OnProgress, Sender, Hits1bit);
}

// ---- 1-bit area reduction ----

void _IEReduce1bitToGray(TIEBitmap* Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEBitmap* Dest) {
  if (Empty(Source) || Empty(Dest) || Source->PixelFormat() != ie1g || Dest->PixelFormat() != ie24RGB) return;
  if (x2 < x1 || y2 < y1) return;
  const int32_t srcW = Source->Width(), srcH = Source->Height();
  const int32_t dstW = Dest->Width(), dstH = Dest->Height();
  const double xr = (double(x2) - x1 + 1) / dstW, yr = (double(y2) - y1 + 1) / dstH;
  const double yi = double(IETrunc(yr));
  auto clampX = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, srcW - 1)); };
  auto clampY = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, srcH - 1)); };
  std::vector<int32_t> c0(static_cast<size_t>(dstW)), c1(static_cast<size_t>(dstW));
  for (int32_t i = 0; i < dstW; ++i) {
    c0[size_t(i)] = clampX(x1 + IETrunc(i * xr - xr / 2));
    c1[size_t(i)] = clampX(x1 + IETrunc(xr / 2 + i * xr));
  }
  // Set bits per column over the window's rows, then prefix sums along the row.
  std::vector<int32_t> ones(size_t(srcW) + 1);
  std::vector<int32_t> prefix(size_t(srcW) + 1);
  for (int32_t j = 0; j < dstH; ++j) {
    const int32_t r0 = clampY(y1 + IETrunc(j * yr - yr / 2));
    const int32_t r1 = clampY(y1 + IETrunc(yi / 2 + j * yr));
    std::fill(ones.begin(), ones.end(), 0);
    for (int32_t r = r0; r <= r1; ++r) {
      const auto* row = static_cast<const uint8_t*>(Source->GetScanLine(r));
      for (int32_t x = 0; x < srcW; ++x) ones[size_t(x)] += GetBit(row, x) ? 1 : 0;
    }
    for (int32_t x = 0; x < srcW; ++x) prefix[size_t(x) + 1] = prefix[size_t(x)] + ones[size_t(x)];
    const int64_t rows = int64_t(r1) - r0 + 1;
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(j));
    for (int32_t i = 0; i < dstW; ++i, d += 3) {
      const int64_t set = prefix[size_t(c1[size_t(i)]) + 1] - prefix[size_t(c0[size_t(i)])];
      const int64_t count = rows * (int64_t(c1[size_t(i)]) - c0[size_t(i)] + 1);
      d[0] = d[1] = d[2] = uint8_t(255 * set / count);
    }
  }
}

// ---- Right-angle turns ----

namespace {

// D(x, y) = S(sx(x, y), sy(x, y)) for a pixel of `bytes` bytes; ccw picks the mapping.
void Rotate90(TIEBitmap* Src, TIEBitmap* Dst, int32_t bitCount, bool ccw) {
  if (Empty(Src) || !Dst || Src->BitCount() != bitCount) return;
  const int32_t W = Src->Width(), H = Src->Height();
  if (!Dst->Allocate(H, W, Src->PixelFormat())) return;
  const int32_t bytes = bitCount / 8;
  // Memory rows stay put, so they can all be kept; file rows must be fetched one at a time.
  const bool stable = Src->Location() != ieFile && !Src->IsVirtual();
  std::vector<const uint8_t*> rows(stable ? size_t(H) : 0);
  for (size_t r = 0; r < rows.size(); ++r) rows[r] = static_cast<const uint8_t*>(Src->GetScanLine(int32_t(r)));
  std::vector<uint8_t> out(size_t(H) * size_t(bytes));
  for (int32_t y = 0; y < W; ++y) {
    for (int32_t x = 0; x < H; ++x) {
      const int32_t sx = ccw ? W - 1 - y : y;
      const int32_t sy = ccw ? x : H - 1 - x;
      const uint8_t* s = stable ? rows[size_t(sy)] : static_cast<const uint8_t*>(Src->GetScanLine(sy));
      std::memcpy(out.data() + int64_t(x) * bytes, s + int64_t(sx) * bytes, size_t(bytes));
    }
    std::memcpy(Dst->GetScanLine(y), out.data(), out.size());
  }
  if (Src->PixelFormat() == ie8p) Src->CopyPaletteTo(Dst);
}

} // namespace

void _IERotate90CCW24(TIEBitmap* Src, TIEBitmap* Dst) {
  Rotate90(Src, Dst, 24, true);
}
void _IERotate90CCW8(TIEBitmap* Src, TIEBitmap* Dst) {
  Rotate90(Src, Dst, 8, true);
}
void _IERotate90CW24(TIEBitmap* Src, TIEBitmap* Dst) {
  Rotate90(Src, Dst, 24, false);
}
void _IERotate90CW8(TIEBitmap* Src, TIEBitmap* Dst) {
  Rotate90(Src, Dst, 8, false);
}
