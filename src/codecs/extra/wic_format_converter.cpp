// The bitmap source, the format converter and the scaler over our own engines.
#include "codecs/extra/wic_format_converter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "bitmap/bitmap.h"
#include "bitmap/color_reduce.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"
#include "processing/resample.h"

// ---- The bitmap source ----

int32_t TIEWICBitmapWrapper::GetSize(uint32_t& Width, uint32_t& Height) const {
  Width = static_cast<uint32_t>(fBitmap->Width());
  Height = static_cast<uint32_t>(fBitmap->Height());
  return IEWIC_S_OK;
}

// Alpha changes the answer for ie24RGB alone, where it turns three bytes per pixel into four.
// CopyPixels relies on that: when the format is wicpf32bppBGRA, fAlpha is not null.
int32_t TIEWICBitmapWrapper::GetPixelFormat(TIEWICPixelFormat& Format) const {
  switch (fBitmap->PixelFormat()) {
  case ie1g:
    Format = wicpfBlackWhite;
    break;
  case ie8p:
    Format = wicpf8bppIndexed;
    break;
  case ie8g:
    Format = wicpf8bppGray;
    break;
  case ie16g:
    Format = wicpf16bppGray;
    break;
  case ie24RGB:
    Format = fAlpha ? wicpf32bppBGRA : wicpf24bppBGR;
    break;
  case ieCMYK:
    Format = wicpf32bppCMYK;
    break;
  case ie48RGB:
    Format = wicpf48bppRGB;
    break;
  default:
    // Format keeps its old value here, so callers must look at the result code first.
    return IEWIC_E_NOTIMPL;
  }
  return IEWIC_S_OK;
}

// Reports the default resolution from the global settings, not one stored in the bitmap.
int32_t TIEWICBitmapWrapper::GetResolution(double& DpiX, double& DpiY) const {
  DpiX = GetGlobalSettings()->DefaultDpiX();
  DpiY = GetGlobalSettings()->DefaultDpiY();
  return IEWIC_S_OK;
}

int32_t TIEWICBitmapWrapper::CopyPalette(std::vector<uint32_t>& Colors) const {
  if (fBitmap->PixelFormat() != ie8p) return IEWIC_E_PALETTEUNAVAILABLE;
  Colors.clear();
  for (int32_t i = 0; i < fBitmap->GetPaletteUsed(); ++i) {
    const TRGB c = fBitmap->GetPalette(i);
    Colors.push_back(uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16);
  }
  return IEWIC_S_OK;
}

// Copies a rectangle, or the whole bitmap when Rect is null, into rows Stride bytes apart. All
// arguments are checked before the first byte is written, so an error leaves the buffer untouched.
int32_t TIEWICBitmapWrapper::CopyPixels(const TIEWICRect* Rect, uint32_t Stride, uint32_t BufferSize,
                                        uint8_t* Buffer) const {
  TIEWICPixelFormat format = wicpfUnknown;
  if (GetPixelFormat(format) != IEWIC_S_OK) return IEWIC_E_NOTIMPL;
  const TIEWICRect r = Rect ? *Rect : TIEWICRect{0, 0, fBitmap->Width(), fBitmap->Height()};
  // The sums are made in 64 bits so that a huge X or Width cannot wrap around and pass the test.
  if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || int64_t(r.X) + r.Width > fBitmap->Width() ||
      int64_t(r.Y) + r.Height > fBitmap->Height() || !Buffer)
    return IEWIC_E_INVALIDARG;
  const int64_t rowBytes = IEWICRowBytes(format, r.Width);
  // The last row needs no padding after it: three rows of 12 bytes at stride 16 need 16 * 2 + 12 =
  // 44 bytes.
  if (int64_t(Stride) < rowBytes || int64_t(Stride) * (r.Height - 1) + rowBytes > int64_t(BufferSize))
    return IEWIC_E_INVALIDARG;
  const int32_t bits = fBitmap->BitCount();
  for (int32_t row = 0; row < r.Height; ++row) {
    const auto* src = static_cast<const uint8_t*>(fBitmap->GetScanLine(r.Y + row));
    uint8_t* dst = Buffer + int64_t(Stride) * row;
    if (format == wicpfBlackWhite) {
      // The loop below sets bits and never clears them, so the row must start at zero.
      std::memset(dst, 0, size_t(rowBytes));
      for (int32_t x = 0; x < r.Width; ++x) {
        const int32_t s = r.X + x;
        // The rectangle may start inside a byte, so bits are moved singly: with X = 5 the first
        // pixel is read with mask 0x04 and written with mask 0x80.
        if (src[s >> 3] & (0x80 >> (s & 7))) dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
      }
    } else if (format == wicpf32bppBGRA) {
      const auto* a = static_cast<const uint8_t*>(fAlpha->GetScanLine(r.Y + row));
      for (int32_t x = 0; x < r.Width; ++x) {
        // The alpha plane is a separate bitmap, read at the same coordinates as the colours, so it
        // has to cover the rectangle too.
        std::memcpy(dst + 4 * x, src + 3 * (r.X + x), 3);
        dst[4 * x + 3] = a[r.X + x];
      }
    } else {
      // The byte offset follows from the bits per pixel: at 48 bits and X = 2 it is 12.
      std::memcpy(dst, src + int64_t(bits) * r.X / 8, size_t(rowBytes));
      if (format == wicpf32bppCMYK)
        for (int64_t i = 0; i < rowBytes; ++i)
          dst[i] = uint8_t(255 - dst[i]);
    }
  }
  return IEWIC_S_OK;
}

// ---- Palettes and dithering ----

namespace {

// Builds evenly spaced levels per channel, blue changing fastest. Each count must be at least 2,
// or the division by count - 1 fails. Six levels give 0, 51, 102, 153, 204 and 255.
std::vector<TRGB> cubePalette(int32_t R, int32_t G, int32_t B) {
  std::vector<TRGB> p;
  for (int32_t r = 0; r < R; ++r)
    for (int32_t g = 0; g < G; ++g)
      for (int32_t b = 0; b < B; ++b)
        p.push_back(TRGB{uint8_t(b * 255 / (B - 1)), uint8_t(g * 255 / (G - 1)), uint8_t(r * 255 / (R - 1))});
  return p;
}

// N must be at least 2. Four entries give 0, 85, 170 and 255.
std::vector<TRGB> grayPalette(int32_t N) {
  std::vector<TRGB> p;
  for (int32_t i = 0; i < N; ++i) {
    const auto v = uint8_t(i * 255 / (N - 1));
    p.push_back(TRGB{v, v, v});
  }
  return p;
}

// The fixed palettes by type (2..12); empty for the others.
std::vector<TRGB> fixedPalette(uint32_t Type) {
  switch (Type) {
  case 2:
    return grayPalette(2);
  case 3:
    return cubePalette(2, 2, 2);
  case 4:
    return cubePalette(3, 3, 3);
  case 5:
    return cubePalette(4, 4, 4);
  case 6:
    return cubePalette(5, 5, 5);
  case 7:
    return cubePalette(6, 6, 6);
  case 8:
    // The largest cubes have 6 * 7 * 6 = 252 and 8 * 8 * 4 = 256 entries, the limit for a one-byte
    // index.
    return cubePalette(6, 7, 6);
  case 9:
    return cubePalette(8, 8, 4);
  case 10:
    return grayPalette(4);
  case 11:
    return grayPalette(16);
  case 12:
    return grayPalette(256);
  default:
    return {};
  }
}

// The quantiser's palette of an ie24RGB image (at most 256 entries, only the colours it uses).
std::vector<TRGB> medianCutPalette(TIEBitmap* Work) {
  // The quantiser gets a copy because mapToPalette still needs the full colours of Work.
  TIEBitmap copy(Work);
  std::array<TRGB, 256> palette{};
  _IEReduceColors24(&copy, 256, palette.data(), nullptr, nullptr);
  std::vector<TRGB> used;
  // Colours are gathered from the reduced copy in order of first appearance, top row first. Both
  // loops stop at 256 so that an index still fits in a byte.
  for (int32_t y = 0; y < copy.Height() && used.size() < 256; ++y) {
    const auto* row = static_cast<const TRGB*>(copy.GetScanLine(y));
    for (int32_t x = 0; x < copy.Width() && used.size() < 256; ++x)
      if (std::find(used.begin(), used.end(), row[x]) == used.end()) used.push_back(row[x]);
  }
  return used;
}

// Nearest entries, remembered per colour.
class TNearest {
public:
  // Keeps a reference, so the palette must outlive this object and stay unchanged, or remembered
  // indices would go stale.
  explicit TNearest(const std::vector<TRGB>& Palette) : fPalette(Palette) {}
  uint8_t operator()(TRGB c) {
    // Packs the three channels into 24 bits, so distinct colours never share a cache entry.
    const uint32_t key = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    const auto it = fCache.find(key);
    if (it != fCache.end()) return it->second;
    const auto i = uint8_t(_IENearestColorIndex(fPalette.data(), int32_t(fPalette.size()), c));
    fCache.emplace(key, i);
    return i;
  }

private:
  const std::vector<TRGB>& fPalette;
  std::unordered_map<uint32_t, uint8_t> fCache;
};

int32_t bayer(int32_t x, int32_t y, int32_t Size) {
  // The recursive Bayer matrix: value in 0 .. Size * Size - 1.
  int32_t v = 0;
  for (int32_t bit = Size / 2; bit > 0; bit /= 2) {
    v = v * 4 + ((x & bit) ? ((y & bit) ? 1 : 2) : ((y & bit) ? 3 : 0));
  }
  return v;
}

// Side of the ordered pattern for dither types 1 to 7. The values are powers of two, which the
// halving in bayer depends on.
int32_t ditherSize(uint32_t Dither) {
  switch (Dither) {
  case 1:
  case 4:
  case 6:
    return 4;
  case 3:
    return 16;
  default:
    return 8;
  }
}

// Maps an ie24RGB image onto Palette into Dest (ie8p).
void mapToPalette(TIEBitmap* Work, const std::vector<TRGB>& Palette, uint32_t Dither, TIEBitmap* Dest) {
  const int32_t w = Work->Width(), h = Work->Height();
  Dest->Allocate(w, h, ie8p);
  TNearest nearest(Palette);
  // Two rows of error sums, three channels each, with a spare cell at either end. Pixel x uses
  // cell x + 1, so spreading to the left or right of the image needs no test.
  std::vector<int32_t> err(size_t(w + 2) * 3 * 2, 0);
  for (int32_t y = 0; y < h; ++y) {
    const auto* src = static_cast<const TRGB*>(Work->GetScanLine(y));
    auto* dst = static_cast<uint8_t*>(Dest->GetScanLine(y));
    int32_t* cur = err.data() + (y & 1) * (w + 2) * 3;
    int32_t* next = err.data() + ((y + 1) & 1) * (w + 2) * 3;
    // The two halves swap roles with each row, so the one about to collect errors still holds old
    // sums and must be cleared.
    std::fill(next, next + (w + 2) * 3, 0);
    for (int32_t x = 0; x < w; ++x) {
      int32_t c[3] = {src[x].b, src[x].g, src[x].r};
      if (Dither == 8) {
        for (int32_t k = 0; k < 3; ++k)
          c[k] += cur[(x + 1) * 3 + k] / 16;
      } else if (Dither >= 1 && Dither <= 7) {
        const int32_t n = ditherSize(Dither);
        // Centres the offset around zero: with a side of 4 it runs from 2 - 32 = -30 to 62 - 32 =
        // 30.
        const int32_t offset = (bayer(x % n, y % n, n) * 2 + 1) * 64 / (2 * n * n) - 32;
        for (int32_t& v : c)
          v += offset;
      }
      const TRGB want{uint8_t(std::clamp(c[0], 0, 255)), uint8_t(std::clamp(c[1], 0, 255)),
                      uint8_t(std::clamp(c[2], 0, 255))};
      const uint8_t i = nearest(want);
      dst[x] = i;
      if (Dither != 8) continue;
      const TRGB got = Palette[i];
      // The error is measured from the clamped colour, so it stays within a byte's range and
      // cannot build up without limit.
      const int32_t e[3] = {want.b - got.b, want.g - got.g, want.r - got.r};
      for (int32_t k = 0; k < 3; ++k) {
        // Floyd-Steinberg weights: 7 to the right, then 3, 5 and 1 below from left to right, 16 in
        // total. An error of 16 passes 7 to the next pixel.
        cur[(x + 2) * 3 + k] += e[k] * 7;
        next[x * 3 + k] += e[k] * 3;
        next[(x + 1) * 3 + k] += e[k] * 5;
        next[(x + 2) * 3 + k] += e[k];
      }
    }
  }
  Dest->SetPaletteUsed(int32_t(Palette.size()));
  for (size_t i = 0; i < Palette.size(); ++i)
    Dest->SetPalette(int32_t(i), Palette[i]);
}

bool highDepth(TIEPixelFormat F) {
  return F == ie16g || F == ie48RGB;
}

// Dest takes Result row by row, with progress 0..99 (each value once).
void copyWithProgress(TIEBitmap* Result, TIEBitmap* Dest, const TIEProgressEvent& OnProgress, TObject* Sender) {
  const int32_t w = Result->Width(), h = Result->Height();
  // Dest is reallocated before the copy, so it must not be the same bitmap as Result.
  Dest->Allocate(w, h, Result->PixelFormat());
  Dest->RemoveAlphaChannel();
  // Row lengths can differ between the bitmaps, so the shorter one bounds the copy.
  const size_t rowBytes = size_t(std::min(Result->RowLen(), Dest->RowLen()));
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(Dest->GetScanLine(y), Result->GetScanLine(y), rowBytes);
    // Stays below 100 since y is less than h. At h = 200 rows 0 and 1 both give 0, and the second
    // is not reported.
    const int32_t percent = int32_t(int64_t(y) * 100 / h);
    if (OnProgress && percent != last) OnProgress(Sender, percent);
    last = percent;
  }
  if (Result->PixelFormat() == ie8p) {
    Dest->SetPaletteUsed(Result->GetPaletteUsed());
    for (int32_t i = 0; i < Result->GetPaletteUsed(); ++i)
      Dest->SetPalette(i, Result->GetPalette(i));
  }
}

bool convertibleTarget(TIEPixelFormat F) {
  return F == ie1g || F == ie8p || F == ie8g || F == ie16g || F == ie24RGB || F == ieCMYK || F == ie48RGB;
}

} // namespace

// ---- The converter ----

void TIEWICFormatConverter::SetPalette(std::span<const TRGB> Palette) {
  // More than 256 entries could not be addressed by the byte indices of ie8p, so the rest is cut
  // off.
  fPalette.assign(Palette.begin(), Palette.begin() + std::min<size_t>(Palette.size(), 256));
}

// The checks come first and CheckParametersOnly stops after them, before any pixel work. The
// conversion runs on a private bitmap and Dest is written at the very end. The result has no alpha
// channel.
bool TIEWICFormatConverter::Convert(TIEBitmap* Source, TIEBitmap* Dest, TIEPixelFormat DestPixelFormat,
                                    bool CheckParametersOnly, const TIEProgressEvent& OnProgressFunction,
                                    TObject* OnProgressSender) {
  if (!convertibleTarget(DestPixelFormat)) IERaise(10, 0);
  if (!Source || !Dest || Source->IsEmpty()) return false;
  const TIEWICBitmapWrapper source(Source, Source->AlphaChannelOpt());
  TIEWICPixelFormat from = wicpfUnknown;
  if (source.GetPixelFormat(from) != IEWIC_S_OK) return false;
  // Palette type 0 takes the colours from SetPalette, 1 derives them from the image, and 2 to 12
  // are the fixed sets.
  if (fPaletteType > 12 || fDitherType > 8) return false;
  // Prevents a nearest-colour search in an empty palette.
  if (DestPixelFormat == ie8p && fPaletteType == 0 && fPalette.empty()) return false;
  if (CheckParametersOnly) return true;
  // Our conversion matrix makes the target, through ie24RGB unless sixteen bits per sample can
  // stay sixteen bits (its CMYK conversions follow the colour profiles, so both ways match).
  TIEBitmap work;
  work.Assign(Source);
  work.RemoveAlphaChannel();
  // Going through ie24RGB would cut samples to eight bits, so pairs of sixteen-bit formats are
  // converted directly.
  if (highDepth(Source->PixelFormat()) && highDepth(DestPixelFormat)) {
    work.SetPixelFormat(DestPixelFormat);
  } else {
    work.SetPixelFormat(ie24RGB);
    if (DestPixelFormat == ie8p) {
      TIEBitmap mapped;
      const std::vector<TRGB> palette =
          fPaletteType == 0 ? fPalette : fPaletteType == 1 ? medianCutPalette(&work) : fixedPalette(fPaletteType);
      mapToPalette(&work, palette, fDitherType, &mapped);
      // The indexed result replaces work together with its palette, which copyWithProgress then
      // passes on.
      work.Assign(&mapped);
    } else if (DestPixelFormat != ie24RGB) {
      work.SetPixelFormat(DestPixelFormat);
    }
  }
  copyWithProgress(&work, Dest, OnProgressFunction, OnProgressSender);
  return true;
}

// ---- The scaler ----

uint32_t IEWICInterpolationMode(TResampleFilter Filter) {
  if (Filter >= rfWICNearestNeighbor && Filter <= rfWICCubicHQ) return uint32_t(Filter - rfWICNearestNeighbor);
  return 0;
}

bool TIEWICBitmapScaler::Resample(TIEBitmap* Source, TIEBitmap* SourceAlpha, TIEBitmap* Dest, TIEBitmap* DestAlpha,
                                  uint32_t Width, uint32_t Height, uint32_t Mode,
                                  const TIEProgressEvent& OnProgressFunction, TObject* OnProgressSender) {
  if (!Source || !Dest || Source->IsEmpty() || Width == 0 || Height == 0 || Mode > 4) return false;
  // The sizes are cast to int32_t below and would otherwise turn negative.
  if (Width > uint32_t(INT32_MAX) || Height > uint32_t(INT32_MAX)) return false;
  TIEWICPixelFormat from = wicpfUnknown;
  if (TIEWICBitmapWrapper(Source, SourceAlpha).GetPixelFormat(from) != IEWIC_S_OK) return false;
  const auto filter = TResampleFilter(rfWICNearestNeighbor + int32_t(Mode));
  // A Dest that already has the right size keeps its own pixel format. Otherwise it becomes ie16g
  // for such a source and ie24RGB for the others.
  if (Dest->Width() != int32_t(Width) || Dest->Height() != int32_t(Height) || Dest->IsEmpty())
    Dest->Allocate(int32_t(Width), int32_t(Height), Source->PixelFormat() == ie16g ? ie16g : ie24RGB);
  _IEResampleEngine(Source, Dest, nullptr, filter, OnProgressFunction, OnProgressSender, nullptr);
  // Alpha is scaled with the same filter so that its edges match the colours, and it is skipped
  // unless both bitmaps are given and the source is ie8g.
  if (SourceAlpha && DestAlpha && SourceAlpha->PixelFormat() == ie8g) {
    DestAlpha->Allocate(int32_t(Width), int32_t(Height), ie8g);
    _IEResampleGray8(SourceAlpha, DestAlpha, filter, nullptr);
  }
  return true;
}

// The target size is the one Dest already has. A missing or negative size becomes 0, which
// Resample refuses before touching Dest. SourceAlpha takes part in the format check but is not
// scaled, as no alpha target is passed.
void IEWICResample(TIEBitmap* Source, TIEBitmap* Dest, TIEBitmap* SourceAlpha, TResampleFilter Filter,
                   const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Dest) return;
  TIEWICBitmapScaler scaler;
  scaler.Resample(Source, SourceAlpha, Dest, nullptr, uint32_t(std::max(0, Dest->Width())),
                  uint32_t(std::max(0, Dest->Height())), IEWICInterpolationMode(Filter), OnProgress, Sender);
}
