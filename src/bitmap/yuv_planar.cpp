// Planar YUV frames: a full luma plane, then subsampled chroma planes (I420, YV12, YVU9) or one
// plane of interleaved chroma pairs (NV12).
#include <cstring>
#include <string>

#include "bitmap/yuv.h"
#include "bitmap/yuv_internal.h"
#include "core/string_helpers.h"
#include "platform/rtl/errors.h"

namespace {

int64_t CeilQuotient(int64_t a, int64_t b) {
  return (a + b - 1) / b;
}

// One luma row with chroma rows U and V, N luma pixels per chroma sample: the leading blocks
// through the vector kernel, the rest here.
template <int N> void PlanarRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int32_t w) {
  const int32_t whole = w / N, rest = w % N;
  const int32_t done = IEYUVPlanarRowSimd(N == 4 ? 2 : 1, y, u, v, d, w) / N;
  y += int64_t(done) * N;
  d += int64_t(done) * 3 * N;
  for (int32_t c = done; c < whole; ++c, y += N, d += 3 * N) {
    const TChromaExact ch = IEChromaExact(u[c], v[c]);
    for (int k = 0; k < N; ++k)
      IEPutExact(d + 3 * k, y[k], ch);
  }
  if (rest) {
    const TChromaExact ch = IEChromaExact(u[whole], v[whole]);
    for (int k = 0; k < rest; ++k)
      IEPutExact(d + 3 * k, y[k], ch);
  }
}

// Y plane, then the planes First and Second of ceil(W / N) x ceil(H / N); VFirst tells whether
// First is the V plane.
template <int N>
void ConvertPlanar(const char* Name, const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown,
                   bool VFirst) {
  _IEInitYUVClampTables();
  TYUVTarget t(Bitmap, TopDown);
  const int64_t cw = CeilQuotient(t.W, N), ch = CeilQuotient(t.H, N);
  IECheckYUVFrame(Name, Bits, BitsSize, int64_t(t.W) * t.H + 2 * cw * ch, t.W, t.H);
  const uint8_t* luma = static_cast<const uint8_t*>(Bits);
  const uint8_t* first = luma + int64_t(t.W) * t.H;
  const uint8_t* second = first + cw * ch;
  const uint8_t* uPlane = VFirst ? second : first;
  const uint8_t* vPlane = VFirst ? first : second;
  t.Run(N, [&](int32_t r0, int32_t r1) {
    for (int32_t r = r0; r < r1; ++r) {
      const int64_t c = int64_t(r / N) * cw;
      PlanarRow<N>(luma + int64_t(r) * t.W, uPlane + c, vPlane + c, t.Row(r), t.W);
    }
  });
}

} // namespace

void _IEYVU9ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown) {
  ConvertPlanar<4>("YVU9", Bits, BitsSize, Bitmap, TopDown, true);
}

void _IEYV12ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown) {
  ConvertPlanar<2>("YV12", Bits, BitsSize, Bitmap, TopDown, true);
}

void _IEI420ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown) {
  ConvertPlanar<2>("I420", Bits, BitsSize, Bitmap, TopDown, false);
}

void _IENV12ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown, int32_t Stride) {
  _IEInitYUVClampTables();
  TYUVTarget t(Bitmap, TopDown);
  const int64_t pairs = CeilQuotient(t.W, 2), chromaRows = CeilQuotient(t.H, 2);
  int64_t lumaStride = Stride, chromaStride = Stride;
  if (Stride == 0) {
    lumaStride = BitmapRowLength(t.W, 8, 32);
    chromaStride = BitmapRowLength(pairs * 2, 8, 32);
  }
  if (lumaStride < t.W || chromaStride < pairs * 2)
    throw EIEException("NV12 stride " + std::to_string(Stride) + " for a width of " + std::to_string(t.W));
  // The last chroma row need not be padded to the stride.
  IECheckYUVFrame("NV12", Bits, BitsSize, lumaStride * t.H + chromaStride * (chromaRows - 1) + pairs * 2, t.W,
                  t.H);
  const uint8_t* luma = static_cast<const uint8_t*>(Bits);
  const uint8_t* chroma = luma + lumaStride * t.H;
  const int32_t whole = t.W / 2;
  t.Run(2, [&](int32_t r0, int32_t r1) {
    for (int32_t r = r0; r < r1; ++r) {
      const uint8_t* y = luma + int64_t(r) * lumaStride;
      const uint8_t* uv = chroma + int64_t(r / 2) * chromaStride;
      uint8_t* d = t.Row(r);
      const int32_t done = IEYUVNV12RowSimd(y, uv, d, t.W) / 2;
      y += int64_t(done) * 2;
      uv += int64_t(done) * 2;
      d += int64_t(done) * 6;
      for (int32_t p = done; p < whole; ++p, y += 2, uv += 2, d += 6) {
        const TChromaInt c = IEChromaInt(uv[0], uv[1]);
        IEPutInt(d, y[0], c);
        IEPutInt(d + 3, y[1], c);
      }
      if (t.W & 1) IEPutInt(d, y[0], IEChromaInt(uv[0], uv[1]));
    }
  });
}
