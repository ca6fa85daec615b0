// YUV video frames to 24-bit RGB.
//
// Two colour forms. The integer BT.601 form (YUY2, NV12) is shifts and adds with a clamp table.
// The decimal form rounds blue = (1164 y + 2018 u) / 1000 (and the like for green and red) to
// the nearest integer, halves to even, exactly: the numerator is an integer, so one table indexed
// by it gives the clamped, correctly rounded channel, with no floating point per pixel.
#include "bitmap/yuv.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bitmap/base_bitmap.h"
#include "bitmap/bitmap.h"
#include "bitmap/yuv_internal.h"
#include "core/string_helpers.h"
#include "core/thread_pool.h"
#include "platform/rtl/errors.h"

// ---- Tables ----

TYUVTables gYUV;

namespace {

std::once_flag gYUVOnce;

// Round(N / 1000), halves to even, clamped to 0..255.
uint8_t RoundThousandths(int64_t N) {
  int64_t q = N / 1000, r = N % 1000;
  if (r < 0) {
    --q;
    r += 1000;
  }
  if (r > 500 || (r == 500 && (q & 1) != 0)) ++q;
  return uint8_t(std::clamp<int64_t>(q, 0, 255));
}

void FillTables() {
  for (int32_t i = 0; i < TYUVTables::ClampSize; ++i)
    gYUV.Clamp[i] = uint8_t(std::clamp(i + TYUVTables::ClampLo, 0, 255));
  gYUV.Exact.resize(size_t(TYUVTables::ExactHi - TYUVTables::ExactLo + 1));
  for (int32_t n = TYUVTables::ExactLo; n <= TYUVTables::ExactHi; ++n)
    gYUV.Exact[size_t(n - TYUVTables::ExactLo)] = RoundThousandths(n);
  for (int32_t y = 0; y < 256; ++y) {
    gYUV.Luma1164[y] = 1164 * (y - 16) - TYUVTables::ExactLo;
    gYUV.Luma298[y] = 298 * (y - 16) + 128 - TYUVTables::ClampLo * 256;
  }
  gYUV.ExactBase = gYUV.Exact.data();
}

} // namespace

void _IEInitYUVClampTables() {
  // Two threads may start converting at once: the tables are built exactly once, and every
  // caller sees them complete.
  std::call_once(gYUVOnce, FillTables);
}

TRGB IEYUVToRGBExact(int32_t Y, int32_t U, int32_t V) {
  const int64_t y = int64_t(Y) - 16, u = int64_t(U) - 128, v = int64_t(V) - 128;
  return TRGB{RoundThousandths(1164 * y + 2018 * u), RoundThousandths(1164 * y - 813 * v - 391 * u),
              RoundThousandths(1164 * y + 1596 * v)};
}

// ---- The destination ----

TYUVTarget::TYUVTarget(TIEBaseBitmap* Bitmap, bool TopDown) : fBitmap(Bitmap), fTopDown(TopDown) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Bitmap->Width() < 1 || Bitmap->Height() < 1)
    throw EIEException("A YUV frame converts into an allocated ie24RGB bitmap");
  W = Bitmap->Width();
  H = Bitmap->Height();
  // Rows of a file-stored or virtual image move with every access: those are written in order on
  // this thread. Others have fixed addresses and can be shared out in bands.
  auto* ie = dynamic_cast<TIEBitmap*>(Bitmap);
  if (ie && (ie->Location() == ieFile || ie->IsVirtual())) return;
  fRows.resize(size_t(H));
  for (int32_t r = 0; r < H; ++r)
    fRows[size_t(r)] = static_cast<uint8_t*>(Bitmap->GetScanLine(TopDown ? r : H - 1 - r));
}

uint8_t* TYUVTarget::Row(int32_t r) {
  if (!fRows.empty()) return fRows[size_t(r)];
  return static_cast<uint8_t*>(fBitmap->GetScanLine(fTopDown ? r : H - 1 - r));
}

namespace {

class TBandJob : public TIEExecutor {
public:
  TBandJob(bool InThread, std::function<void()> Fn) : TIEExecutor(InThread), fFn(std::move(Fn)) {}
  void Execute() override { fFn(); }

private:
  std::function<void()> fFn;
};

} // namespace

void TYUVTarget::Run(int32_t RowGroup, const std::function<void(int32_t, int32_t)>& Rows) {
  const int32_t bands =
      fRows.empty() ? 1 : std::min(ProcessingThreadCount(W, H), (H + RowGroup - 1) / RowGroup);
  if (bands <= 1) {
    Rows(0, H);
    return;
  }
  // Band edges fall on chroma rows so that no chroma row is shared out twice.
  const int32_t groups = (H + RowGroup - 1) / RowGroup;
  TIEThreadPool pool;
  for (int32_t b = 0; b < bands; ++b) {
    const int32_t r0 = int32_t(int64_t(groups) * b / bands) * RowGroup;
    const int32_t r1 = std::min<int32_t>(H, int32_t(int64_t(groups) * (b + 1) / bands) * RowGroup);
    pool.Add(std::make_unique<TBandJob>(b + 1 < bands, [&Rows, r0, r1] { Rows(r0, r1); }));
  }
  pool.Join();
}

// ---- Checks ----

void IECheckYUVFrame(const char* Name, const void* Bits, int64_t BitsSize, int64_t Needed, int32_t W,
                     int32_t H) {
  if (!Bits) throw EIEException(std::string("No ") + Name + " frame data");
  if (BitsSize < Needed)
    throw EIEException(std::string(Name) + " frame of " + std::to_string(BitsSize) + " bytes, " +
                       std::to_string(W) + " x " + std::to_string(H) + " pixels need " +
                       std::to_string(Needed));
}

// ---- Frame sizes and dispatch ----

namespace {

struct TLayout {
  uint32_t Code;
  int32_t GroupPixels; // packed: pixels per group
  int32_t GroupBytes;  // packed: bytes per group
  int32_t ChromaDiv;   // planar: luma pixels per chroma sample on each axis; 0 for packed
  void (*Convert)(const void*, int64_t, TIEBaseBitmap*, bool);
};

constexpr TLayout kLayouts[] = {
    {IEFourCC("UYVY"), 2, 4, 0, _IEUYVYToRGB},  {IEFourCC("UYNV"), 2, 4, 0, _IEUYVYToRGB},
    {IEFourCC("cyuv"), 2, 4, 0, _IEUYVYToRGB},  {IEFourCC("YVYU"), 2, 4, 0, _IEYVYUToRGB},
    {IEFourCC("YUY2"), 2, 4, 0, _IEYUY2ToRGB},  {IEFourCC("YUNV"), 2, 4, 0, _IEYUY2ToRGB},
    {IEFourCC("IYU1"), 4, 6, 0, _IEIYU1ToRGB},  {IEFourCC("IYU2"), 1, 3, 0, _IEIYU2ToRGB},
    {IEFourCC("Y41P"), 8, 12, 0, _IEY41PToRGB}, {IEFourCC("Y211"), 4, 4, 0, _IEY211ToRGB},
    {IEFourCC("CLJR"), 4, 4, 0, _IECLJRToRGB},  {IEFourCC("YVU9"), 0, 0, 4, _IEYVU9ToRGB},
    {IEFourCC("YV12"), 0, 0, 2, _IEYV12ToRGB},  {IEFourCC("I420"), 0, 0, 2, _IEI420ToRGB},
    {IEFourCC("IYUV"), 0, 0, 2, _IEI420ToRGB},
};

const TLayout* FindLayout(uint32_t Code) {
  for (const TLayout& l : kLayouts)
    if (l.Code == Code) return &l;
  return nullptr;
}

int64_t CeilDiv(int64_t a, int64_t b) {
  return (a + b - 1) / b;
}

} // namespace

int64_t IEYUVFrameSize(uint32_t FourCC, int32_t Width, int32_t Height) {
  const TLayout* l = FindLayout(FourCC);
  if (!l) return -1;
  if (Width < 1 || Height < 1) return 0;
  // Sides are below 2^31: every product below fits in 64 bits.
  if (l->ChromaDiv == 0) return CeilDiv(Width, l->GroupPixels) * l->GroupBytes * Height;
  return int64_t(Width) * Height + 2 * CeilDiv(Width, l->ChromaDiv) * CeilDiv(Height, l->ChromaDiv);
}

int64_t IEYUVPackedRowBytes(uint32_t FourCC, int32_t Width) {
  const TLayout* l = FindLayout(FourCC);
  return CeilDiv(Width, l->GroupPixels) * l->GroupBytes;
}

void _IEYUVFrameToRGB(uint32_t FourCC, const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap,
                      bool TopDown) {
  const TLayout* l = FindLayout(FourCC);
  if (!l) throw EIEException("Unknown YUV frame layout 0x" + IEIntToHexA(int64_t(FourCC), 8));
  l->Convert(Bits, BitsSize, Bitmap, TopDown);
}
