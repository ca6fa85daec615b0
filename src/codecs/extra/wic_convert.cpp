// Row conversions between the codec bridge's pixel layouts.
#include <algorithm>
#include <cstring>

#include "codecs/extra/wic_source.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

// Supplies the row arithmetic, the buffer set-up and the per-pixel conversion of the codec bridge.
// IEWICRowBytes gives the packed length of a row, and Layout, Borrow and the plain row copy
// measure with it, so a new pixel format has to be entered there first; a format it does not know
// gives 0. An image either owns its rows in Pixels or points at rows that fOwner keeps alive, and
// setting up one state ends the other. IEWICConvertRow chooses by target layout, and its helpers
// bring source pixels into blue, green, red, alpha order.
int64_t IEWICRowBytes(TIEWICPixelFormat Format, int32_t Width) {
  const int64_t w = Width;
  switch (Format) {
  case wicpfBlackWhite:
  case wicpf1bppIndexed:
    return (w + 7) / 8;
  case wicpf8bppIndexed:
  case wicpf8bppGray:
    return w;
  case wicpf16bppGray:
    return w * 2;
  case wicpf24bppBGR:
  case wicpf24bppRGB:
    return w * 3;
  case wicpf32bppBGR:
  case wicpf32bppBGRA:
  case wicpf32bppRGBA:
  case wicpf32bppCMYK:
    return w * 4;
  case wicpf48bppRGB:
    return w * 6;
  default:
    return 0;
  }
}

// The size is checked before any member changes, so a refused call leaves the image as it was. The
// caller must still size Pixels to the returned byte count.
size_t TIEWICImage::Layout(int32_t W, int32_t H, TIEWICPixelFormat F) {
  if (W <= 0 || H <= 0) throw EIEException("WIC Failure: Error getting size");
  Width = W;
  Height = H;
  Format = F;
  Stride = IEWICRowBytes(F, W);
  fBorrowed = nullptr;
  fOwner.reset();
  return static_cast<size_t>(Stride * H);
}

void TIEWICImage::Allocate(int32_t W, int32_t H, TIEWICPixelFormat F) {
  Pixels.assign(Layout(W, H, F), 0);
}

void TIEWICImage::AllocateToWrite(int32_t W, int32_t H, TIEWICPixelFormat F) {
  const size_t bytes = Layout(W, H, F);
  // Emptying first means a resize that has to grow carries no old pixels into the new block.
  Pixels.clear();
  Pixels.resize(bytes);
}

// RowStride may be larger than the packed row but not smaller, which also rules out negative
// strides. Rows must not point into this image's own Pixels, which are released here.
void TIEWICImage::Borrow(int32_t W, int32_t H, TIEWICPixelFormat F, const uint8_t* Rows, int64_t RowStride,
                         std::shared_ptr<const void> Owner) {
  if (W <= 0 || H <= 0 || !Rows || RowStride < IEWICRowBytes(F, W)) throw EIEException("WIC Failure: Error reading rows");
  Width = W;
  Height = H;
  Format = F;
  Stride = RowStride;
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  TIEWICPixels().swap(Pixels);
  fBorrowed = Rows;
  fOwner = std::move(Owner);
}

void IEWICAdviseBlock(void* Block, int64_t Size) {
  IEAdviseHugePages(Block, Size);
}

[[noreturn]] void IEWICFailure(const std::string& Step) {
  throw EIEException(Step.empty() ? std::string("WIC Failure") : "WIC Failure: " + Step);
}

// Limits the calls to about a hundred per image and rounds the percentage to nearest. With Height
// 300 the step is 3, and row 150 gives (30000 + 300) / 600 = 50.
void IEWICReportRow(const std::function<void(TObject*, int32_t)>& OnProgress, int32_t y, int32_t Height) {
  if (!OnProgress) return;
  const int64_t step = Height <= 100 ? 1 : std::max<int64_t>(1, IERound(Height / 100.0));
  if (y % step == 0) OnProgress(nullptr, static_cast<int32_t>((int64_t(y) * 200 + Height) / (int64_t(Height) * 2)));
}

// Empty stands for nothing left, more than Limit, or a short read alike, so callers cannot tell
// these apart.
std::vector<uint8_t> IEWICReadRest(TStream* Stream, int64_t Limit) {
  const int64_t n = Stream->Size() - Stream->Position();
  if (n <= 0 || n > Limit) return {};
  std::vector<uint8_t> data(static_cast<size_t>(n));
  if (Stream->Read(data.data(), n) != n) return {};
  return data;
}

namespace {

// An index beyond the palette becomes opaque black instead of reading past the vector.
uint32_t paletteAt(const std::vector<uint32_t>& Palette, int32_t Index) {
  return Index < static_cast<int32_t>(Palette.size()) ? Palette[Index] : 0xFF000000u;
}

// The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
bool bitAt(const uint8_t* Src, int32_t x) {
  return (Src[x >> 3] >> (7 - (x & 7))) & 1;
}

// One pixel of any source layout as blue, green, red and alpha.
void pixelBGRA(const uint8_t* Src, TIEWICPixelFormat From, int32_t x, const std::vector<uint32_t>& Palette,
               uint8_t* Out) {
  uint32_t c = 0;
  switch (From) {
  case wicpfBlackWhite:
    c = bitAt(Src, x) ? 0xFFFFFFFFu : 0xFF000000u;
    break;
  case wicpf1bppIndexed:
    c = paletteAt(Palette, bitAt(Src, x));
    break;
  case wicpf8bppIndexed:
    c = paletteAt(Palette, Src[x]);
    break;
  case wicpf8bppGray:
    c = 0xFF000000u | Src[x] * 0x010101u;
    break;
  case wicpf16bppGray: {
    // Samples are little-endian and keep just their high byte: 0x1234 becomes grey 0x12.
    const uint16_t v = static_cast<uint16_t>(Src[2 * x] | Src[2 * x + 1] << 8);
    c = 0xFF000000u | (v >> 8) * 0x010101u;
    break;
  }
  case wicpf24bppBGR:
    c = 0xFF000000u | Src[3 * x + 2] << 16 | Src[3 * x + 1] << 8 | Src[3 * x];
    break;
  case wicpf24bppRGB:
    c = 0xFF000000u | Src[3 * x] << 16 | Src[3 * x + 1] << 8 | Src[3 * x + 2];
    break;
  case wicpf32bppBGR:
  case wicpf32bppBGRA: {
    const uint8_t* p = Src + 4 * x;
    c = uint32_t(From == wicpf32bppBGRA ? p[3] : 255) << 24 | p[2] << 16 | p[1] << 8 | p[0];
    break;
  }
  case wicpf32bppRGBA: {
    const uint8_t* p = Src + 4 * x;
    c = uint32_t(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
    break;
  }
  case wicpf48bppRGB: {
    const uint8_t* p = Src + 6 * x;
    c = 0xFF000000u | p[1] << 16 | p[3] << 8 | p[5];
    break;
  }
  case wicpf32bppCMYK: {
    const uint8_t* p = Src + 4 * x;
    // Here 0 means no ink. Each colour is scaled by the light that black lets through: with v = 55
    // and k = 200 the result is 200 * 200 / 255 = 156.
    const uint32_t k = 255 - p[3];
    const auto ink = [k](uint8_t v) { return (255 - v) * k / 255; };
    c = 0xFF000000u | ink(p[0]) << 16 | ink(p[1]) << 8 | ink(p[2]);
    break;
  }
  default:
    break;
  }
  Out[0] = static_cast<uint8_t>(c);
  Out[1] = static_cast<uint8_t>(c >> 8);
  Out[2] = static_cast<uint8_t>(c >> 16);
  Out[3] = static_cast<uint8_t>(c >> 24);
}

void toBGR(const uint8_t* Src, TIEWICPixelFormat From, uint8_t* Dst, int32_t Width,
           const std::vector<uint32_t>& Palette) {
  // Blue, green and red already lie in target order, so three bytes are copied and alpha is
  // dropped without blending.
  if (From == wicpf32bppBGRA || From == wicpf32bppBGR) {
    for (int32_t x = 0; x < Width; ++x, Src += 4, Dst += 3) std::memcpy(Dst, Src, 3);
    return;
  }
  uint8_t px[4];
  for (int32_t x = 0; x < Width; ++x, Dst += 3) {
    pixelBGRA(Src, From, x, Palette, px);
    std::memcpy(Dst, px, 3);
  }
}

void toBGRA(const uint8_t* Src, TIEWICPixelFormat From, uint8_t* Dst, int32_t Width,
            const std::vector<uint32_t>& Palette) {
  if (From == wicpf32bppRGBA) {
    for (int32_t x = 0; x < Width; ++x, Src += 4, Dst += 4) {
      Dst[0] = Src[2];
      Dst[1] = Src[1];
      Dst[2] = Src[0];
      Dst[3] = Src[3];
    }
    return;
  }
  for (int32_t x = 0; x < Width; ++x) pixelBGRA(Src, From, x, Palette, Dst + 4 * x);
}

} // namespace

bool IEWICConvertRow(const uint8_t* Src, TIEWICPixelFormat From, uint8_t* Dst, TIEWICPixelFormat To,
                     int32_t Width, const std::vector<uint32_t>& Palette) {
  if (From == To) {
    std::memcpy(Dst, Src, static_cast<size_t>(IEWICRowBytes(From, Width)));
    return true;
  }
  switch (To) {
  case wicpf24bppBGR:
    toBGR(Src, From, Dst, Width, Palette);
    return true;
  case wicpf32bppBGRA:
    toBGRA(Src, From, Dst, Width, Palette);
    return true;
  case wicpf8bppIndexed:
    // The indices 0 and 1 carry over unchanged, so the palette stays valid; other sources would
    // need a colour search.
    if (From != wicpf1bppIndexed) return false;
    for (int32_t x = 0; x < Width; ++x) Dst[x] = bitAt(Src, x);
    return true;
  default:
    return false;
  }
}
