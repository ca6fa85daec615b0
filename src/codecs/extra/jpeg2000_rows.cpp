// JPEG 2000 reading: component samples to bitmap rows.
#include <algorithm>
#include <cstring>

#include "codecs/channel_scale.h"
#include "codecs/extra/jpeg2000_read_internal.h"
#include "core/rounding.h"

namespace j2kread {

void TJ2KComponentRows::Map(const TJ2KLayout& Layout, uint32_t X0, uint32_t Y0, int32_t W, int32_t H) {
  fW = W;
  const opj_image_comp_t* used[4] = {Layout.Colour[0], Layout.Colour[1], Layout.Colour[2], Layout.Alpha};
  for (int32_t c = 0; c < 4; ++c) {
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

// The low Prec bits of V as 16 bits: their top 16, or shifted up.
inline uint16_t To16(uint32_t V, uint32_t Prec) {
  return Prec >= 16 ? uint16_t(V >> (Prec - 16)) : uint16_t(V << (16 - Prec));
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

// One ie24RGB row from three rows of red, green and blue.
void RGBRow(const uint32_t* R, const uint32_t* G, const uint32_t* B, const TJ2KTo8 (&To8)[3], int32_t W,
            uint8_t* Row) {
  for (int32_t x = 0; x < W; ++x) {
    uint8_t* d = Row + 3 * x;
    d[0] = To8[2](B[x]);
    d[1] = To8[1](G[x]);
    d[2] = To8[0](R[x]);
  }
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
  }
  RGBRow(a, b, c, To8, W, Row);
}

} // namespace

void FillBitmap(TIEBitmap* Bitmap, TIEPixelFormat Format, const TJ2KLayout& Layout, TJ2KComponentRows& Rows,
                TProgressRec& Progress) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const bool colour = Layout.Colours == 3;
  // Converted sYCC keeps the luma's precision.
  const uint32_t p0 = Layout.Colour[0]->prec;
  const uint32_t p1 = colour && Layout.Space != j2sYCbCr ? Layout.Colour[1]->prec : p0;
  const uint32_t p2 = colour && Layout.Space != j2sYCbCr ? Layout.Colour[2]->prec : p0;
  const TJ2KTo8 to8[3] = {TJ2KTo8(p0), TJ2KTo8(p1), TJ2KTo8(p2)};
  const TJ2KTo8 alphaTo8(Layout.Alpha ? Layout.Alpha->prec : 8);
  TIEBitmap* alpha = Layout.Alpha ? Bitmap->AlphaChannel() : nullptr;
  if (alpha) alpha->SetFull(false);
  TColourScratch scratch;
  if (Layout.Space == j2sYCbCr)
    scratch = {std::vector<uint32_t>(size_t(w)), std::vector<uint32_t>(size_t(w)),
               std::vector<uint32_t>(size_t(w))};
  Progress.per1 = 100.0 / h;
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    if (colour)
      ColourRow(Layout, Rows, to8, scratch, y, w, row);
    else
      GreyRow(Rows.Row(0, y), p0, to8[0], Format, w, row);
    if (alpha)
      AlphaRow(Rows.Row(TJ2KComponentRows::kAlpha, y), alphaTo8, Layout.Premultiplied, Format, w, row,
               static_cast<uint8_t*>(alpha->GetScanLine(y)));
    if (!IEDoProgressIfChanged(Progress, int32_t(IETrunc(y * Progress.per1)), last)) break;
  }
}

} // namespace j2kread
