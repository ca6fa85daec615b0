// JPEG 2000 reading: component samples to bitmap rows.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/channel_scale.h"
#include "codecs/extra/jpeg2000_read_internal.h"
#include "core/rounding.h"
#include "core/thread_pool.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PIXMORA_X86 1
#endif

namespace j2kread {

void TJ2KComponentRows::Map(const TJ2KLayout& Layout, uint32_t X0, uint32_t Y0, int32_t W, int32_t H) {
  fW = W;
  const opj_image_comp_t* used[5] = {Layout.Colour[0], Layout.Colour[1], Layout.Colour[2], Layout.Colour[3],
                                     Layout.Alpha};
  for (int32_t c = 0; c < 5; ++c) {
    TComp& t = fComp[c];
    t = TComp{};
    t.K = used[c];
    if (!t.K) continue;
    const opj_image_comp_t* k = t.K;
    t.Cols.resize(size_t(W));
    t.Rows.resize(size_t(H));
    for (int32_t x = 0; x < W; ++x) {
      const int64_t v = int64_t((uint64_t(X0) + x) / k->dx) - int64_t(k->x0);
      t.Cols[size_t(x)] = int32_t(std::clamp<int64_t>(v, 0, int64_t(k->w) - 1));
    }
    for (int32_t y = 0; y < H; ++y) {
      const int64_t v = int64_t((uint64_t(Y0) + y) / k->dy) - int64_t(k->y0);
      t.Rows[size_t(y)] = int32_t(std::clamp<int64_t>(v, 0, int64_t(k->h) - 1));
    }
    t.Offset = k->sgnd ? uint32_t(1) << (k->prec - 1) : 0;
    // Full-resolution components are read in place, without a copy.
    t.Direct = t.Offset == 0 && int64_t(t.Cols[0]) + W <= int64_t(k->w) &&
               t.Cols[size_t(W - 1)] == t.Cols[0] + W - 1;
    if (!t.Direct) t.Buffer.resize(size_t(W));
  }
}

const uint32_t* TJ2KComponentRows::Row(int32_t C, int32_t Y) {
  TComp& t = fComp[C];
  const auto* src = reinterpret_cast<const uint32_t*>(t.K->data) + size_t(t.Rows[size_t(Y)]) * t.K->w;
  if (t.Direct) return src + t.Cols[0];
  const int32_t* cols = t.Cols.data();
  uint32_t* d = t.Buffer.data();
  const uint32_t offset = t.Offset;
  for (int32_t x = 0; x < fW; ++x)
    d[x] = src[cols[x]] + offset; // wraps a signed sample into its unsigned range
  return d;
}

TJ2KTo8::TJ2KTo8(uint32_t Prec) {
  if (Prec >= 8) {
    fShift = int32_t(Prec - 8);
    return;
  }
  fMask = (1u << Prec) - 1;
  for (uint32_t v = 0; v <= fMask; ++v)
    fTable[v] = IEScaleChannelTo8(v, fMask);
}

namespace {

// A sample of Prec bits as 16 bits: above 16 bits its top 16; below, scaled exactly as V x 65535 /
// (2^Prec - 1) rounded to nearest (the largest value gives 65535: a shift would give 65520 for 12
// bits), as the samples below 8 bits are scaled to 8.
inline uint16_t To16(uint32_t V, uint32_t Prec) {
  if (Prec >= 16) return uint16_t(V >> (Prec - 16));
  const uint64_t max = (uint64_t(1) << Prec) - 1;
  if (max == 0) return 0;
  return uint16_t((std::min<uint64_t>(V, max) * 131070 + max) / (2 * max));
}

// One row of the bitmap's format from one grey component.
void GreyRow(const uint32_t* S, uint32_t Prec, const TJ2KTo8& To8, TIEPixelFormat Format, int32_t W,
             uint8_t* Row) {
  switch (Format) {
  case ie1g:
    std::memset(Row, 0, size_t((W + 7) / 8));
    for (int32_t x = 0; x < W; ++x)
      if ((S[x] >> (Prec - 1)) & 1) Row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    break;
  case ie8g:
    for (int32_t x = 0; x < W; ++x)
      Row[x] = To8(S[x]);
    break;
  case ie16g: {
    auto* r16 = reinterpret_cast<uint16_t*>(Row);
    for (int32_t x = 0; x < W; ++x)
      r16[x] = To16(S[x], Prec);
    break;
  }
  default:
    for (int32_t x = 0; x < W; ++x)
      Row[3 * x] = Row[3 * x + 1] = Row[3 * x + 2] = To8(S[x]);
    break;
  }
}

template <typename F>
void RGBRowWith(const uint32_t* R, const uint32_t* G, const uint32_t* B, int32_t W, uint8_t* Row, F To8) {
  for (int32_t x = 0; x < W; ++x) {
    uint8_t* d = Row + 3 * x;
    d[0] = To8(B[x], 2);
    d[1] = To8(G[x], 1);
    d[2] = To8(R[x], 0);
  }
}

#ifdef PIXMORA_X86
bool HasSSSE3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// 16 samples of 8 bits (held in 32) as 16 bytes; OpenJPEG keeps them within 0 to 255.
__attribute__((target("ssse3"))) inline __m128i Bytes16(const uint32_t* P) {
  const __m128i* p = reinterpret_cast<const __m128i*>(P);
  const __m128i lo = _mm_packs_epi32(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
  const __m128i hi = _mm_packs_epi32(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3));
  return _mm_packus_epi16(lo, hi);
}

// Three planes of 8-bit samples to B, G, R bytes, 16 pixels a step; the rest one by one.
__attribute__((target("ssse3"))) int32_t RGBRow8SSSE3(const uint32_t* R, const uint32_t* G, const uint32_t* B,
                                                      int32_t W, uint8_t* Row) {
  // For each 16 output bytes, where the B, G and R bytes of the step come from (-1: none).
  const __m128i mb0 = _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5);
  const __m128i mg0 = _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1);
  const __m128i mr0 = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m128i mb1 = _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1);
  const __m128i mg1 = _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10);
  const __m128i mr1 = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1);
  const __m128i mb2 = _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
  const __m128i mg2 = _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1);
  const __m128i mr2 = _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15);
  int32_t x = 0;
  for (; x + 16 <= W; x += 16) {
    const __m128i b = Bytes16(B + x), g = Bytes16(G + x), r = Bytes16(R + x);
    auto* d = reinterpret_cast<__m128i*>(Row + 3 * x);
    _mm_storeu_si128(d, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, mb0), _mm_shuffle_epi8(g, mg0)),
                                     _mm_shuffle_epi8(r, mr0)));
    _mm_storeu_si128(d + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, mb1), _mm_shuffle_epi8(g, mg1)),
                                         _mm_shuffle_epi8(r, mr1)));
    _mm_storeu_si128(d + 2, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, mb2), _mm_shuffle_epi8(g, mg2)),
                                         _mm_shuffle_epi8(r, mr2)));
  }
  return x;
}
#endif

// One ie24RGB row from three rows of red, green and blue. Components of one precision of 8 bits
// or more, the usual case, take a loop without the table (the fill is a pass over every sample
// the decoder left, so it shows beside the decoding).
void RGBRow(const uint32_t* R, const uint32_t* G, const uint32_t* B, const TJ2KTo8 (&To8)[3], int32_t W,
            uint8_t* Row) {
  const int32_t shift = To8[0].Shift();
  if (shift == 0 && To8[1].Shift() == 0 && To8[2].Shift() == 0) {
    int32_t done = 0;
#ifdef PIXMORA_X86
    if (HasSSSE3()) done = RGBRow8SSSE3(R, G, B, W, Row);
#endif
    RGBRowWith(R + done, G + done, B + done, W - done, Row + 3 * done,
               [](uint32_t v, int) { return uint8_t(v); });
  } else if (shift > 0 && To8[1].Shift() == shift && To8[2].Shift() == shift)
    RGBRowWith(R, G, B, W, Row, [shift](uint32_t v, int) { return uint8_t(v >> shift); });
  else
    RGBRowWith(R, G, B, W, Row, [&To8](uint32_t v, int c) { return To8[c](v); });
}

// Colour multiplied by alpha divided back out, rounded; nothing is left where alpha is 0.
template <typename T>
void Unpremultiply(T* Row, int32_t Channels, const uint8_t* Alpha, int32_t W, uint32_t Max) {
  for (int32_t x = 0; x < W; ++x) {
    const uint32_t a = Alpha[x];
    for (int32_t c = 0; c < Channels; ++c) {
      T& v = Row[Channels * x + c];
      v = a == 0 ? T(0) : T(std::min<uint64_t>(Max, (uint64_t(v) * 255 + a / 2) / a));
    }
  }
}

// The alpha component's row into the alpha channel, and the colour of Row divided by it when
// the colour is premultiplied.
void AlphaRow(const uint32_t* S, const TJ2KTo8& To8, bool Premultiplied, TIEPixelFormat Format, int32_t W,
              uint8_t* Row, uint8_t* Alpha) {
  for (int32_t x = 0; x < W; ++x)
    Alpha[x] = To8(S[x]);
  if (!Premultiplied) return;
  if (Format == ie24RGB)
    Unpremultiply(Row, 3, Alpha, W, 255);
  else if (Format == ie8g)
    Unpremultiply(Row, 1, Alpha, W, 255);
  else if (Format == ie16g)
    Unpremultiply(reinterpret_cast<uint16_t*>(Row), 1, Alpha, W, 65535);
}

// Scratch rows of one colour conversion.
struct TColourScratch {
  std::vector<uint32_t> R, G, B;
};

void ColourRow(const TJ2KLayout& L, TJ2KComponentRows& Rows, const TJ2KTo8 (&To8)[3], TColourScratch& Scratch,
               int32_t Y, int32_t W, uint8_t* Row) {
  const uint32_t* a = Rows.Row(0, Y);
  const uint32_t* b = Rows.Row(1, Y);
  const uint32_t* c = Rows.Row(2, Y);
  if (L.Space == j2sYCbCr) {
    SYCCToRGB(a, b, c, W, L.Colour[0]->prec, Scratch.R.data(), Scratch.G.data(), Scratch.B.data());
    a = Scratch.R.data(), b = Scratch.G.data(), c = Scratch.B.data();
  } else if (L.Space == j2sCMYK) {
    const uint32_t* const cmyk[4] = {a, b, c, Rows.Row(3, Y)};
    const uint32_t prec[4] = {L.Colour[0]->prec, L.Colour[1]->prec, L.Colour[2]->prec, L.Colour[3]->prec};
    CMYKToRGB(cmyk, prec, W, Scratch.R.data(), Scratch.G.data(), Scratch.B.data());
    a = Scratch.R.data(), b = Scratch.G.data(), c = Scratch.B.data();
  }
  RGBRow(a, b, c, To8, W, Row);
}

// The fill of one bitmap: the scaling and the rows a band writes.
class TFill {
public:
  TFill(TIEBitmap* Bitmap, TIEPixelFormat Format, const TJ2KLayout& Layout)
      : fBitmap(Bitmap), fFormat(Format), fLayout(Layout),
        fW(Bitmap->Width()), fTo8{TJ2KTo8(Prec(0)), TJ2KTo8(Prec(1)), TJ2KTo8(Prec(2))},
        fAlphaTo8(Layout.Alpha ? Layout.Alpha->prec : 8),
        fAlpha(Layout.Alpha ? Bitmap->AlphaChannel() : nullptr) {
    if (fAlpha) fAlpha->SetFull(false);
  }

  // Rows Y0 to Y1 - 1 from Rows (a band's own copy: it keeps the band's scratch rows).
  void Fill(TJ2KComponentRows& Rows, int32_t Y0, int32_t Y1) const {
    TColourScratch scratch;
    if (fLayout.Space == j2sYCbCr || fLayout.Space == j2sCMYK)
      scratch = {std::vector<uint32_t>(size_t(fW)), std::vector<uint32_t>(size_t(fW)),
                 std::vector<uint32_t>(size_t(fW))};
    for (int32_t y = Y0; y < Y1; ++y) {
      auto* row = static_cast<uint8_t*>(fBitmap->GetScanLine(y));
      if (fLayout.Colours > 1)
        ColourRow(fLayout, Rows, fTo8, scratch, y, fW, row);
      else
        GreyRow(Rows.Row(0, y), Prec(0), fTo8[0], fFormat, fW, row);
      if (fAlpha)
        AlphaRow(Rows.Row(TJ2KComponentRows::kAlpha, y), fAlphaTo8, fLayout.Premultiplied, fFormat, fW, row,
                 static_cast<uint8_t*>(fAlpha->GetScanLine(y)));
    }
  }

private:
  // Converted sYCC keeps the luma's precision; converted CMYK is of 8 bits.
  uint32_t Prec(int32_t C) const {
    if (fLayout.Space == j2sCMYK) return 8;
    return C < fLayout.Colours && fLayout.Space != j2sYCbCr ? fLayout.Colour[C]->prec
                                                            : fLayout.Colour[0]->prec;
  }

  TIEBitmap* fBitmap;
  TIEPixelFormat fFormat;
  const TJ2KLayout& fLayout;
  int32_t fW;
  TJ2KTo8 fTo8[3];
  TJ2KTo8 fAlphaTo8;
  TIEBitmap* fAlpha;
};

class TFillBand : public TIEExecutor {
public:
  TFillBand(bool InThread, const TFill& Fill, TJ2KComponentRows& Rows, int32_t Y0, int32_t Y1)
      : TIEExecutor(InThread), fFill(Fill), fRows(Rows), fY0(Y0), fY1(Y1) {}
  void Execute() override { fFill.Fill(fRows, fY0, fY1); }

private:
  const TFill& fFill;
  TJ2KComponentRows& fRows;
  int32_t fY0, fY1;
};

} // namespace

// Rows go in groups of kGroupRows a band; progress and abort are looked at between groups.
constexpr int32_t kGroupRows = 32;

void FillBitmap(TIEBitmap* Bitmap, TIEPixelFormat Format, const TJ2KLayout& Layout, TJ2KComponentRows& Rows,
                TProgressRec& Progress) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const TFill fill(Bitmap, Format, Layout);
  // The fill passes over every sample the decoder left: it takes the decoder's threads too. Rows of
  // a bitmap held in a file are reached one at a time.
  const int32_t bands = Bitmap->Location() == ieMemory ? ProcessingThreadCount(w, h) : 1;
  std::vector<TJ2KComponentRows> bandRows(size_t(bands - 1), Rows);
  const int32_t step = bands * kGroupRows;
  Progress.per1 = 100.0 / h;
  int32_t last = -1;
  for (int32_t y = 0; y < h; y += step) {
    TIEThreadPool pool;
    for (int32_t b = 0; b < bands; ++b) {
      const int32_t y0 = std::min(h, y + b * kGroupRows), y1 = std::min(h, y0 + kGroupRows);
      if (y0 < y1)
        pool.Add(std::make_unique<TFillBand>(b > 0, fill, b == 0 ? Rows : bandRows[size_t(b - 1)], y0, y1));
    }
    pool.Join();
    if (!IEDoProgressIfChanged(Progress, int32_t(IETrunc(std::min(h, y + step) * Progress.per1)), last))
      break;
  }
}

} // namespace j2kread
