// Whole-image tests (all black, blank, grey), levels from the data, the display adjustments
// baked into the pixels, grey conversion, RGBA synchronisation, copies through a mask and the
// image hash; the exchange with the external vision library.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "bitmap/adjustments.h"
#include "bitmap/bitmap.h"
#include "bitmap/gray_sepia.h"
#include "bitmap/mask.h"
#include "core/ie_streams.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"
#include "processing/negative.h"

namespace {

// Bits of the last pixel byte that belong to pixels (all of them unless a 1-bit row ends
// inside a byte): the padding bits of a 1-bit row say nothing about the image.
uint8_t LastByteMask(int32_t Width, int32_t BitCount) {
  const int32_t used = int32_t((int64_t(Width) * BitCount) % 8);
  return used == 0 ? 0xFF : uint8_t(0xFF << (8 - used));
}

// Whether every pixel byte of every row equals Ref (only the pixel bits of a partial last byte).
bool AllBytesEqual(TIEBitmap* Bitmap, uint8_t Ref) {
  const int32_t h = Bitmap->Height();
  const int64_t n = IEUsedRowBytes(Bitmap->Width(), Bitmap->BitCount());
  if (n == 0) return true;
  const uint8_t lastMask = LastByteMask(Bitmap->Width(), Bitmap->BitCount());
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    for (int64_t i = 0; i + 1 < n; ++i)
      if (row[i] != Ref) return false;
    if (((row[n - 1] ^ Ref) & lastMask) != 0) return false;
  }
  return true;
}

template <typename T> bool IsGrey(T r, T g, T b, int32_t Tolerance) {
  return std::abs(int32_t(r) - int32_t(b)) <= Tolerance && std::abs(int32_t(b) - int32_t(g)) <= Tolerance;
}

// Calls Fn(x, y) for every pixel the adjustments apply to: all of them without a mask, else those
// the non-empty mask selects.
template <typename Fn> void ForAdjustedPixels(TIEBitmap* Bitmap, Fn&& fn) {
  TIEMask* m = Bitmap->AdjustmentsMaskOpt();
  if (m && m->IsEmpty()) m = nullptr;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    void* row = Bitmap->GetScanLine(y);
    for (int32_t x = 0; x < w; ++x)
      if (!m || m->IsPointInside(x, y)) fn(row, x);
  }
}

// The levels stretch of one sample onto 0..Max (Max 1 for floating samples, which are not
// rounded).
struct TStretch {
  double Black, White, Mid, Range, Max;
  bool Round;
  double operator()(double v) const {
    if (v <= Black) return 0;
    if (v > White) return Max;
    const double r = ((v - Mid) / Range + 0.5) * Max;
    if (!Round) return std::clamp(r, 0.0, Max);
    return std::clamp(std::floor(r + 0.5), 0.0, Max);
  }
};

uint8_t ClampByte(int64_t v) {
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}
uint16_t ClampWord(int64_t v) {
  return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

} // namespace

// ---- Tests ----

bool TIEBitmap::IsAllBlack() {
  return AllBytesEqual(this, 0);
}

bool TIEBitmap::IsBlank() {
  if (Height() < 1 || IEUsedRowBytes(Width(), BitCount()) == 0) return true;
  const uint8_t ref = *static_cast<const uint8_t*>(GetScanLine(0));
  return AllBytesEqual(this, ref);
}

bool TIEBitmap::IsGrayScale(int32_t Tolerance) {
  const int32_t w = Width(), h = Height();
  switch (PixelFormat()) {
  case ie8p:
    for (const TRGB& c : fRGBPalette)
      if (!IsGrey(c.r, c.g, c.b, Tolerance)) return false;
    return true;
  case ie24RGB:
    for (int32_t y = 0; y < h; ++y) {
      const TRGB* p = static_cast<const TRGB*>(GetScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        if (!IsGrey(p[x].r, p[x].g, p[x].b, Tolerance)) return false;
    }
    return true;
  case ie32RGB:
    for (int32_t y = 0; y < h; ++y) {
      const TRGBA* p = static_cast<const TRGBA*>(GetScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        if (!IsGrey(p[x].r, p[x].g, p[x].b, Tolerance)) return false;
    }
    return true;
  case ie48RGB:
    for (int32_t y = 0; y < h; ++y) {
      const TRGB48* p = static_cast<const TRGB48*>(GetScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        if (!IsGrey(p[x].r, p[x].g, p[x].b, Tolerance)) return false;
    }
    return true;
  default:
    return true;
  }
}

// ---- Levels from the data ----

void TIEBitmap::AutoCalcBWValues() {
  const int32_t w = Width(), h = Height();
  if (w < 1 || h < 1) return; // no samples: the start values would be no levels at all
  double lo, hi;
  switch (PixelFormat()) {
  case ie8g:
  case ie24RGB: {
    lo = 255;
    hi = -255;
    const int64_t n = int64_t(w) * (PixelFormat() == ie8g ? 1 : 3);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* p = static_cast<const uint8_t*>(GetScanLine(y));
      const auto [mn, mx] = std::minmax_element(p, p + n);
      lo = std::min<double>(lo, *mn);
      hi = std::max<double>(hi, *mx);
    }
    break;
  }
  case ie16g:
    lo = 65535;
    hi = -65535;
    for (int32_t y = 0; y < h; ++y) {
      const uint16_t* p = static_cast<const uint16_t*>(GetScanLine(y));
      const auto [mn, mx] = std::minmax_element(p, p + w);
      lo = std::min<double>(lo, *mn);
      hi = std::max<double>(hi, *mx);
    }
    break;
  case ie32f:
    lo = 100000000;
    hi = -100000000;
    for (int32_t y = 0; y < h; ++y) {
      const float* p = static_cast<const float*>(GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        lo = std::min<double>(lo, p[x]);
        hi = std::max<double>(hi, p[x]);
      }
    }
    break;
  default:
    return;
  }
  fBlackValue = lo;
  fWhiteValue = hi;
}

// ---- Adjustments baked into the pixels ----

void TIEBitmap::StretchValues() {
  const double range = fWhiteValue - fBlackValue;
  if (range == 0) return;
  TStretch s{fBlackValue, fWhiteValue, (fWhiteValue + fBlackValue) / 2, range, 255, true};
  switch (PixelFormat()) {
  case ie8g:
    ForAdjustedPixels(this, [&](void* row, int32_t x) {
      uint8_t& v = static_cast<uint8_t*>(row)[x];
      v = uint8_t(s(v));
    });
    break;
  case ie24RGB:
    ForAdjustedPixels(this, [&](void* row, int32_t x) {
      TRGB& p = static_cast<TRGB*>(row)[x];
      p.r = uint8_t(s(p.r));
      p.g = uint8_t(s(p.g));
      p.b = uint8_t(s(p.b));
    });
    break;
  case ie16g:
    s.Max = 65535;
    ForAdjustedPixels(this, [&](void* row, int32_t x) {
      uint16_t& v = static_cast<uint16_t*>(row)[x];
      v = uint16_t(s(v));
    });
    break;
  case ie32f:
    // Floating images show 0..1 as black to white everywhere else (renderer, Normalize), so the
    // window is stretched onto that range rather than onto 0..255.
    s.Max = 1;
    s.Round = false;
    ForAdjustedPixels(this, [&](void* row, int32_t x) {
      float& v = static_cast<float*>(row)[x];
      v = float(s(v));
    });
    break;
  default:
    fBlackValue = fWhiteValue = 0;
    return;
  }
  fBlackValue = fWhiteValue = 0;
  Changed();
}

void TIEBitmap::Normalize() {
  if (PixelFormat() != ie32f) return;
  const int32_t w = Width(), h = Height();
  // The lowest double as the start of the maximum, so that an image of negative values
  // stretches onto the whole range too.
  double lo = DBL_MAX, hi = std::numeric_limits<double>::lowest();
  for (int32_t y = 0; y < h; ++y) {
    const float* p = static_cast<const float*>(GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      if (std::isnan(p[x])) continue;
      lo = std::min<double>(lo, p[x]);
      hi = std::max<double>(hi, p[x]);
    }
  }
  if (lo < hi && !(lo == 0 && hi == 1)) {
    const double span = hi - lo;
    ForAdjustedPixels(this, [&](void* row, int32_t x) {
      float& v = static_cast<float*>(row)[x];
      v = float((v - lo) / span);
    });
  }
  Changed();
}

void TIEBitmap::FixContrast() {
  const double f = IEContrastFactor(fContrast);
  const int32_t k = IEContrastFactor16(fContrast);
  if (fContrast != 0) {
    switch (PixelFormat()) {
    case ie24RGB:
      ForAdjustedPixels(this, [&](void* row, int32_t x) {
        TRGB& p = static_cast<TRGB*>(row)[x];
        p.r = IEOffsetContrast8(p.r, 0, k);
        p.g = IEOffsetContrast8(p.g, 0, k);
        p.b = IEOffsetContrast8(p.b, 0, k);
      });
      break;
    case ie32RGB:
      ForAdjustedPixels(this, [&](void* row, int32_t x) {
        TRGBA& p = static_cast<TRGBA*>(row)[x];
        p.r = IEOffsetContrast8(p.r, 0, k);
        p.g = IEOffsetContrast8(p.g, 0, k);
        p.b = IEOffsetContrast8(p.b, 0, k);
      });
      break;
    case ie48RGB: {
      auto adj = [f](uint16_t c) { return ClampWord(IETrunc((double(c) - 32768) * f + 32768)); };
      ForAdjustedPixels(this, [&](void* row, int32_t x) {
        TRGB48& p = static_cast<TRGB48*>(row)[x];
        p.r = adj(p.r);
        p.g = adj(p.g);
        p.b = adj(p.b);
      });
      break;
    }
    default:
      break;
    }
  }
  fContrast = 0;
  Changed();
}

void TIEBitmap::FixChannelOffset() {
  const int64_t dr = fChannelOffset[0], dg = fChannelOffset[1], db = fChannelOffset[2];
  if (dr != 0 || dg != 0 || db != 0) {
    switch (PixelFormat()) {
    case ie24RGB:
      ForAdjustedPixels(this, [&](void* row, int32_t x) {
        TRGB& p = static_cast<TRGB*>(row)[x];
        p.r = ClampByte(p.r + dr);
        p.g = ClampByte(p.g + dg);
        p.b = ClampByte(p.b + db);
      });
      break;
    case ie32RGB:
      ForAdjustedPixels(this, [&](void* row, int32_t x) {
        TRGBA& p = static_cast<TRGBA*>(row)[x];
        p.r = ClampByte(p.r + dr);
        p.g = ClampByte(p.g + dg);
        p.b = ClampByte(p.b + db);
      });
      break;
    case ie48RGB:
      ForAdjustedPixels(this, [&](void* row, int32_t x) {
        TRGB48& p = static_cast<TRGB48*>(row)[x];
        p.r = ClampWord(p.r + dr);
        p.g = ClampWord(p.g + dg);
        p.b = ClampWord(p.b + db);
      });
      break;
    default:
      break;
    }
  }
  std::fill(std::begin(fChannelOffset), std::end(fChannelOffset), 0);
  fEnableChannelOffset = false;
  Changed();
}

// ---- Whole-image operations ----

void TIEBitmap::Negative() {
  Negative(TIEChannels{iecRed, iecGreen, iecBlue});
}

void TIEBitmap::Negative(TIEChannels Ch) {
  _IENegative(this, 0, 0, Width(), Height(), OnProgress, this, Ch);
  Changed();
}

void TIEBitmap::ConvertToGray() {
  _IEConvertToGray24(this, 0, 0, nullptr, TIEProgressEvent(), Height(), Width());
  Changed();
}

void TIEBitmap::SynchronizeRGBA(bool RGBAtoAlpha, bool UpdatePixelFormat) {
  const int32_t w = Width(), h = Height();
  if (!RGBAtoAlpha) {
    if (UpdatePixelFormat && PixelFormat() != ie32RGB) SetPixelFormat(ie32RGB);
    if (PixelFormat() == ie32RGB) {
      TIEBitmap* a = fAlphaChannel.get();
      for (int32_t y = 0; y < h; ++y) {
        TRGBA* p = static_cast<TRGBA*>(GetScanLine(y));
        const uint8_t* ar = a && y < a->Height() ? static_cast<const uint8_t*>(a->GetScanLine(y)) : nullptr;
        for (int32_t x = 0; x < w; ++x)
          p[x].a = ar && x < a->Width() ? ar[x] : 255;
      }
    }
    Changed();
    return;
  }
  if (PixelFormat() == ie32RGB && !fIsAlpha) {
    TIEBitmap* a = AlphaChannel();
    bool full = true;
    for (int32_t y = 0; y < h && y < a->Height(); ++y) {
      const TRGBA* p = static_cast<const TRGBA*>(GetScanLine(y));
      uint8_t* ar = static_cast<uint8_t*>(a->GetScanLine(y));
      const int32_t n = std::min(w, a->Width());
      for (int32_t x = 0; x < n; ++x) {
        ar[x] = p[x].a;
        full = full && p[x].a == 255;
      }
    }
    a->SetFull(full);
    if (UpdatePixelFormat) SetPixelFormat(ie24RGB);
  }
  Changed();
}

// ---- Copies through a mask ----

namespace {

// The selection of Mask from Source into Dest (the rectangle's size); Dest gets a fresh alpha
// channel so that everything outside the selection ends transparent.
void CutWithMask(TIEBitmap* Dest, TIEMask* Mask, TIEBitmap* Source) {
  Dest->RemoveAlphaChannel(false);
  Dest->AlphaChannel();
  Mask->CopyIEBitmap(Dest, Source, true, false, true);
}

} // namespace

void TIEBitmap::CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask) {
  if (!Dest || !SourceMask || SourceMask->IsEmpty()) return;
  const int32_t x1 = SourceMask->X1(), y1 = SourceMask->Y1();
  const int32_t w = SourceMask->X2() - x1 + 1, h = SourceMask->Y2() - y1 + 1;
  Dest->Allocate(w, h, PixelFormat());
  CopyRectTo(Dest, x1, y1, 0, 0, w, h, false);
  CutWithMask(Dest, SourceMask, this);
}

void TIEBitmap::CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask, TColor Background) {
  if (!Dest || !SourceMask || SourceMask->IsEmpty()) return;
  const int32_t w = SourceMask->X2() - SourceMask->X1() + 1, h = SourceMask->Y2() - SourceMask->Y1() + 1;
  Dest->Allocate(w, h, PixelFormat());
  Dest->Fill(double(Background));
  CutWithMask(Dest, SourceMask, this);
}

void TIEBitmap::CopyWithMask2(TIEBitmap* Dest, TIEMask* DestMask) {
  if (!Dest || !DestMask || DestMask->IsEmpty()) return;
  DestMask->CopyIEBitmap(Dest, this, false, true, false);
  if (fAlphaChannel) {
    DestMask->CopyIEBitmap(Dest->AlphaChannel(), fAlphaChannel.get(), false, true, false);
    Dest->AlphaChannel()->SetFull(false);
  }
}

// ---- Hash ----

std::string TIEBitmap::GetHash(uint32_t Algorithm, int32_t SampleCount) {
  TIEHashStream hs(Algorithm, false);
  const int32_t w = Width(), h = Height();
  const int64_t rowBytes = IEUsedRowBytes(w, BitCount());
  if (w > 0 && h > 0 && rowBytes > 0) {
    if (SampleCount > 0) {
      const int64_t dy = std::max(h / SampleCount, 1), dx = std::max(w / SampleCount, 1);
      // A 1-bit row holds fewer bytes than pixels: the column is taken within its bytes.
      const int64_t cols = std::min<int64_t>(w, rowBytes);
      int64_t x = 0, y = 0;
      for (int32_t k = 0; k < SampleCount; ++k, x += dx, y += dy) {
        const int32_t r = int32_t(y % h);
        const uint8_t* row = static_cast<const uint8_t*>(GetRow(r));
        const uint8_t b = row[x % cols];
        FreeRow(r);
        hs.Write(&b, 1);
      }
    } else {
      for (int32_t r = h - 1; r >= 0; --r) {
        hs.Write(GetRow(r), rowBytes);
        FreeRow(r);
      }
    }
  }
  if (PixelFormat() == ie8p && !fRGBPalette.empty())
    hs.Write(fRGBPalette.data(), int64_t(fRGBPalette.size()) * 3);
  return hs.GetHash();
}

// ---- The external vision library ----

namespace {

// The library is a Windows DLL with no build for this system: it can never have been
// initialized, whatever the active plug-ins say.
[[noreturn]] void VisionLibraryMissing() {
  throw EIEException(
      "A required library file (zuridezo.dll) has not been initialized or is outdated (Version "
      "expected: 7.1.0.0)");
}

} // namespace

std::shared_ptr<TZURidezoImage> TIEBitmap::GetZURidezoImage(bool) {
  VisionLibraryMissing();
}

void TIEBitmap::AssignZURidezoImage(TZURidezoImage*) {
  VisionLibraryMissing();
}
