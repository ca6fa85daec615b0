#pragma once
// Shared pieces of the YUV frame converters: the tables, the per-pixel colour steps and the
// destination rows.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/defs.h"

class TIEBaseBitmap;

struct TYUVTables {
  // Clamp table of the integer form, indexed by the channel value - ClampLo (values -288..543
  // cover every reachable channel: red -223..481, green -171..432, blue -277..534).
  static constexpr int32_t ClampLo = -288;
  static constexpr int32_t ClampSize = 832;
  // The decimal form's numerators 1164 y + 2018 u (and those of green and red) lie in
  // ExactLo..ExactHi.
  static constexpr int32_t ExactLo = -276928;
  static constexpr int32_t ExactHi = 534482;

  uint8_t Clamp[ClampSize];
  std::vector<uint8_t> Exact;         // Round(n / 1000) clamped, for n = ExactLo .. ExactHi
  const uint8_t* ExactBase = nullptr; // Exact.data()
  int32_t Luma1164[256];              // 1164 (Y - 16) - ExactLo: an index into Exact with a chroma term
  int32_t Luma298[256];               // 298 (Y - 16) + 128 - 256 ClampLo: shifted by 8, an index into Clamp
};
// Filled by _IEInitYUVClampTables (once, under std::call_once); read-only afterwards.
extern TYUVTables gYUV;

// ---- The decimal form: blue = Round((1164 y + 2018 u) / 1000), and so on ----

struct TChromaExact {
  int32_t B, G, R; // the chroma terms of the numerators
};
inline TChromaExact IEChromaExact(int32_t U, int32_t V) {
  const int32_t u = U - 128, v = V - 128;
  return TChromaExact{2018 * u, -813 * v - 391 * u, 1596 * v};
}
// Writes b, g, r of luma Y with chroma C.
inline void IEPutExact(uint8_t* d, uint8_t Y, const TChromaExact& C) {
  const uint8_t* t = gYUV.ExactBase + gYUV.Luma1164[Y];
  d[0] = t[C.B];
  d[1] = t[C.G];
  d[2] = t[C.R];
}

// ---- The integer form (YUY2, NV12) ----

struct TChromaInt {
  int32_t B, G, R;
};
inline TChromaInt IEChromaInt(int32_t U, int32_t V) {
  const int32_t d = U - 128, e = V - 128;
  return TChromaInt{516 * d, -100 * d - 208 * e, 409 * e};
}
inline void IEPutInt(uint8_t* d, uint8_t Y, const TChromaInt& C) {
  const int32_t l = gYUV.Luma298[Y];
  d[0] = gYUV.Clamp[(l + C.B) >> 8];
  d[1] = gYUV.Clamp[(l + C.G) >> 8];
  d[2] = gYUV.Clamp[(l + C.R) >> 8];
}

// ---- Destination rows ----

// The rows of an ie24RGB bitmap in frame order. Bitmaps whose rows have fixed addresses are
// converted in bands on the thread pool; file-stored and virtual ones row by row on this thread.
class TYUVTarget {
public:
  // Raises EIEException unless Bitmap is an allocated ie24RGB image.
  TYUVTarget(TIEBaseBitmap* Bitmap, bool TopDown);
  // Bitmap row of frame row r.
  uint8_t* Row(int32_t r);
  // Calls Rows(r0, r1) over bands of frame rows that cover 0..H - 1; band edges are multiples
  // of RowGroup. Exceptions of a band are raised here after every band ended.
  void Run(int32_t RowGroup, const std::function<void(int32_t, int32_t)>& Rows);

  int32_t W = 0, H = 0;

private:
  TIEBaseBitmap* fBitmap;
  bool fTopDown;
  std::vector<uint8_t*> fRows; // empty: row by row through GetScanLine
};

// Raises EIEException when Bits is null or BitsSize < Needed.
void IECheckYUVFrame(const char* Name, const void* Bits, int64_t BitsSize, int64_t Needed, int32_t W,
                     int32_t H);
// Bytes of one packed row of the layout (whole groups).
int64_t IEYUVPackedRowBytes(uint32_t FourCC, int32_t Width);

// ---- Vector row kernels (yuv_simd.cpp) ----
// Each converts the leading whole blocks of 8 pixels of a row of W pixels into BGR triples at Dst
// and returns how many pixels it did (a multiple of 8; 0 without vector support); the caller
// converts the rest. The results equal those of the scalar code bit for bit.

// Whether the vector kernels run: on processors with AVX2 and FMA, unless turned off.
bool IEYUVSimd();
// Turns the vector kernels on or off (tests check the scalar code with it); returns the
// previous setting.
bool IEYUVSetSimd(bool Enable);

// Decimal form; luma plane row Y, chroma rows U and V with one sample per 2^Shift pixels
// (Shift 0, 1 or 2).
int32_t IEYUVPlanarRowSimd(int32_t Shift, const uint8_t* Y, const uint8_t* U, const uint8_t* V, uint8_t* Dst,
                           int32_t W);
// A packed layout of 4-byte groups of two pixels: byte offsets of the two lumas and of U and V.
struct TYUVPacked2 {
  int32_t Y0, Y1, U, V;
};
int32_t IEYUVPackedRowSimd(const TYUVPacked2& Layout, bool Decimal, const uint8_t* Src, uint8_t* Dst,
                           int32_t W);
// Integer form; a luma row and a row of interleaved U V pairs.
int32_t IEYUVNV12RowSimd(const uint8_t* Y, const uint8_t* UV, uint8_t* Dst, int32_t W);
