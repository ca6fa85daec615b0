// PNG writer: chooses the layout (grey, palette, RGB, RGBA), builds each row, hands it to libpng.
#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "bitmap/mask.h"
#include "bitmap/quantizer.h"
#include "codecs/png.h"
#include "codecs/png_format.h"
#include "codecs/sample_form.h"
#include "core/progress.h"
#include "core/resolution.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"

namespace {

const char* const kCreateError = "Error on creating PNG";
// Mask values below this are written as the transparent palette entry.
constexpr uint8_t kPaletteAlphaThreshold = 225;

enum TLayoutKind { lyGray1, lyGray, lyPalette, lyPaletteAlpha, lyRGB, lyRGBA };

struct TPlan {
  TLayoutKind Kind = lyRGB;
  int32_t ColorType = IEPNG_COLOR_RGB;
  int32_t Depth = 8;
  TIEBitmap* Work = nullptr;           // the rows come from here
  std::unique_ptr<TIEBitmap> Copy;     // a converted copy, when one was needed
  std::unique_ptr<TIEQuantizer> Quant; // palette and grey layouts from a quantiser
  std::vector<TRGB> Palette;           // 256 entries for the palette layouts
  uint8_t Entry0Substitute = 0;        // ie8p with alpha: what index 0 becomes when opaque
  uint8_t ClearIndex = 0;              // the transparent entry of the palette layouts
};

int32_t GreyOf(TRGB c) {
  const TIEGlobalSettings* s = GetGlobalSettings();
  const int32_t g = (c.r * s->RedToGrayCoef() + c.g * s->GreenToGrayCoef() + c.b * s->BlueToGrayCoef()) / 100;
  return std::clamp(g, 0, 255);
}

// The sample form the rows are written in.
struct TForm {
  int32_t BitsPerSample = 8;
  int32_t SamplesPerPixel = 3;
};

// Step 4 of the layout: BitsPerSample as the file can hold it (recorded in the parameters).
void AdjustBitsPerSample(TIOParams* P) {
  int32_t bps = P->BitsPerSample();
  if (bps > 8) bps = 16;
  if (P->SamplesPerPixel() == 1 && bps != 1 && bps != 8 && bps != 16) bps = 8;
  if (bps != P->BitsPerSample()) IEAdjustSampleForm(P, bps, P->SamplesPerPixel());
}

// The parameters' form; one sample left by loading another file widens to what the image
// holds. 1 bit stores black and white only: other colours take a palette. A palette stores
// transparency as one clear entry beside colours quantised to 255: graded alpha, and the
// transparency of a 1-bit image (whose two levels a palette would keep exactly only without
// it), take RGBA.
TForm ChooseForm(TIEBitmap* Bitmap, TIOParams* P, TIEMask* Mask) {
  TForm f{P->BitsPerSample(), P->SamplesPerPixel()};
  if (f.SamplesPerPixel != 1 || !IEMayWidenSampleForm(P)) return f;
  if (f.BitsPerSample == 1 && Bitmap->PixelFormat() == ie1g && !Mask) return f;
  const TIEWriteForm w = IEWriteForm(
      Bitmap, P, TIEFormatRoom{.PaletteFrom = 8, .PaletteAlpha = iepaClearEntry, .AlphaChannel = true}, Mask);
  return TForm{w.BitsPerSample, w.SamplesPerPixel};
}

void ChooseWorkingBitmap(TPlan& Plan, TIEBitmap* Bitmap, const TForm& F) {
  if (F.SamplesPerPixel != 1) {
    // RGB and RGBA rows are TRGB scanlines.
    Plan.Work = IEBitmapInFormat(Bitmap, {ie24RGB}, ie24RGB, Plan.Copy);
  } else if (F.BitsPerSample == 1) {
    TRGB dark{}, light{};
    Plan.Work = IEOneBitBitmap(Bitmap, dark, light, Plan.Copy);
  } else {
    Plan.Work = IEBitmapInFormat(Bitmap, {ie8p, ie8g, ie16g, ie24RGB}, ie24RGB, Plan.Copy);
  }
}

// The palette index of a colour in a palette written by a quantiser (from entry Offset on).
uint8_t QuantIndex(const TIEQuantizer& Q, TRGB c, int32_t Offset) {
  return uint8_t(std::min(Q.GetNearestRGBIndex(c) + Offset, 255));
}

// The mask's bytes of row Y (a 1-bit mask spread into Buffer).
const uint8_t* MaskBytes(TIEMask* Mask, int32_t Y, std::vector<uint8_t>& Buffer) {
  const auto* row = static_cast<const uint8_t*>(Mask->GetScanLine(Y));
  if (Mask->BitsPerPixel() == 8) return row;
  Buffer.resize(size_t(Mask->Width()));
  for (size_t x = 0; x < Buffer.size(); ++x)
    Buffer[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  return Buffer.data();
}

// What the quantiser of the palette-with-alpha layout reads: the working bitmap with every pixel
// that is written transparent in the colour of the first one written opaque. The colours under
// the transparent pixels never reach the file; counted, they would push a picture of 255 opaque
// colours (a 256-colour GIF with a transparent entry) past the exact list into the quantiser.
std::unique_ptr<TIEBitmap> OpaquePixelsOnly(TIEBitmap* Work, TIEMask* Mask) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(Work);
  copy->RemoveAlphaChannel();
  std::vector<uint8_t> buffer;
  bool found = false;
  TRGB fill{};
  for (int32_t y = 0; y < Work->Height() && !found; ++y) {
    const uint8_t* a = MaskBytes(Mask, y, buffer);
    const auto* r = static_cast<const TRGB*>(copy->GetScanLine(y));
    for (int32_t x = 0; x < Work->Width(); ++x)
      if (a[x] >= kPaletteAlphaThreshold) {
        fill = r[x];
        found = true;
        break;
      }
  }
  for (int32_t y = 0; y < Work->Height(); ++y) {
    const uint8_t* a = MaskBytes(Mask, y, buffer);
    auto* r = static_cast<TRGB*>(copy->GetScanLine(y));
    for (int32_t x = 0; x < Work->Width(); ++x)
      if (a[x] < kPaletteAlphaThreshold) r[x] = fill;
  }
  return copy;
}

void PlanPaletteWithAlpha(TPlan& Plan, TIOParams* P, TIEMask* Mask) {
  Plan.Kind = lyPaletteAlpha;
  Plan.ColorType = IEPNG_COLOR_PALETTE;
  Plan.Depth = 8;
  Plan.Palette.assign(256, TRGB{0, 0, 0});
  TIEBitmap* w = Plan.Work;
  switch (w->PixelFormat()) {
  case ie8p: {
    for (int32_t i = 0; i < std::min(256, w->GetPaletteLen()); ++i)
      Plan.Palette[size_t(i)] = w->GetPalette(i);
    // An entry no pixel uses becomes the transparent one. With every entry in use, entry 0 is
    // taken and its opaque pixels take the nearest other entry.
    std::array<bool, 256> used{};
    for (int32_t y = 0; y < w->Height(); ++y) {
      const auto* r = static_cast<const uint8_t*>(w->GetScanLine(y));
      for (int32_t x = 0; x < w->Width(); ++x)
        used[r[x]] = true;
    }
    const auto unused = std::find(used.begin(), used.end(), false);
    if (unused != used.end()) {
      Plan.ClearIndex = uint8_t(unused - used.begin());
      break;
    }
    const TRGB c0 = Plan.Palette[0];
    int64_t best = 100000;
    for (int32_t i = 1; i < w->GetPaletteLen() && i < 256; ++i) {
      const TRGB c = Plan.Palette[size_t(i)];
      const int64_t dr = c.r - c0.r, dg = c.g - c0.g, db = c.b - c0.b;
      const int64_t d = dr * dr + dg * dg + db * db;
      if (d < best) {
        best = d;
        Plan.Entry0Substitute = uint8_t(i);
      }
    }
    break;
  }
  case ie8g:
  case ie16g:
    // Grey rows are written as their grey level, so the entries hold exactly those greys.
    Plan.Palette[0] = P->PNG_Background();
    for (int32_t i = 1; i < 256; ++i)
      Plan.Palette[size_t(i)] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    break;
  default: {
    Plan.Palette[0] = P->PNG_Background();
    std::unique_ptr<TIEBitmap> opaque = OpaquePixelsOnly(w, Mask);
    Plan.Quant = std::make_unique<TIEQuantizer>(opaque.get(), std::span<TRGB>(Plan.Palette.data() + 1, 255), 255);
    break;
  }
  }
}

void PlanOneSample(TPlan& Plan, TIOParams* P, const TForm& F, TIEMask* Mask) {
  if (Plan.Work->PixelFormat() == ie1g) {
    Plan.Kind = lyGray1;
    Plan.ColorType = IEPNG_COLOR_GRAY;
    Plan.Depth = 1;
    return;
  }
  if (Mask) {
    PlanPaletteWithAlpha(Plan, P, Mask);
    return;
  }
  Plan.Palette.assign(256, TRGB{0, 0, 0});
  Plan.Quant = std::make_unique<TIEQuantizer>(Plan.Work, std::span<TRGB>(Plan.Palette.data(), 256), 256);
  if (Plan.Quant->GrayScale()) {
    Plan.Kind = lyGray;
    Plan.ColorType = IEPNG_COLOR_GRAY;
    Plan.Depth = F.BitsPerSample;
  } else {
    Plan.Kind = lyPalette;
    Plan.ColorType = IEPNG_COLOR_PALETTE;
    Plan.Depth = 8;
  }
}

int32_t FilterFlags(TIOPNGFilter F) {
  switch (F) {
  case ioPNG_FILTER_SUB:
    return IEPNG_FILTER_SUB;
  case ioPNG_FILTER_PAETH:
    return IEPNG_FILTER_PAETH;
  case ioPNG_FILTER_UP:
    return IEPNG_FILTER_UP;
  case ioPNG_FILTER_AVG:
    return IEPNG_FILTER_AVG;
  case ioPNG_FILTER_ALL:
    return IEPNG_ALL_FILTERS;
  default:
    return IEPNG_FILTER_NONE;
  }
}

// bKGD as the image's own samples: 8-bit components are stored as they are, not widened.
void WriteBackground(TIEGenericPngW& Png, const TPlan& Plan, TIOParams* P) {
  const TRGB bg = P->PNG_Background();
  switch (Plan.Kind) {
  case lyPalette:
    Png.setBackground(QuantIndex(*Plan.Quant, bg, 0), 0, 0, 0, 0);
    break;
  case lyPaletteAlpha:
    if (Plan.Quant)
      Png.setBackground(QuantIndex(*Plan.Quant, bg, 1), 0, 0, 0, 0);
    else if (Plan.Work->PixelFormat() == ie8p)
      Png.setBackground(Plan.ClearIndex, 0, 0, 0, 0);
    else
      Png.setBackground(uint8_t(std::max(1, GreyOf(bg))), 0, 0, 0, 0);
    break;
  case lyGray1:
    Png.setBackground(0, 0, 0, 0, GreyOf(bg) >= 128 ? 1 : 0);
    break;
  case lyGray: {
    const int32_t g = GreyOf(bg);
    Png.setBackground(0, 0, 0, 0, uint16_t(Plan.Depth == 16 ? g * 257 : g));
    break;
  }
  default:
    Png.setBackground(0, bg.r, bg.g, bg.b, 0);
    break;
  }
}

// Texts with a keyword libpng accepts (some printable, non-blank Latin-1 character).
bool UsableKeyword(const std::string& Key) {
  std::string latin;
  IEPngUtf8ToLatin1(Key, latin);
  for (unsigned char c : latin)
    if ((c > 32 && c < 127) || c > 160) return true;
  return false;
}

void WriteTexts(TIEGenericPngW& Png, TIOParams* P) {
  TStrings* keys = P->PNG_TextKeys();
  TStrings* values = P->PNG_TextValues();
  const int32_t n = std::min(keys->Count(), values->Count());
  std::vector<int32_t> usable;
  for (int32_t i = 0; i < n; ++i)
    if (UsableKeyword(keys->Strings(i))) usable.push_back(i);
  Png.createTextList(int32_t(usable.size()));
  for (size_t k = 0; k < usable.size(); ++k) {
    const std::string text = values->Strings(usable[k]);
    std::string latin;
    // Text outside Latin-1 would be lost in tEXt: it goes into an iTXt chunk as UTF-8.
    const int32_t compression = IEPngUtf8ToLatin1(text, latin) ? IEPNG_TEXT_NONE : IEPNG_ITXT_NONE;
    Png.textListSet(int32_t(k), compression, keys->Strings(usable[k]), text);
  }
  Png.Comp_setText();
}

// Builds the rows one by one and hands them to the library.
class TRowWriter {
public:
  TRowWriter(TIEGenericPngW& Png, const TPlan& Plan, TIEMask* Mask) : fPng(Png), fPlan(Plan), fMask(Mask) {
    const int64_t w = Plan.Work->Width();
    const int64_t bytes = Plan.Kind == lyRGBA ? w * 4 : w * std::max(1, Plan.Depth / 8);
    fRow.assign(size_t(bytes), 0);
  }

  void Write(int32_t Passes, TProgressRec& Progress) {
    const int32_t h = fPlan.Work->Height();
    const double perRow = 100.0 / (double(h) * Passes);
    Progress.per1 = perRow;
    Progress.val = 0;
    int64_t done = 0;
    for (int32_t pass = 0; pass < Passes; ++pass) {
      int32_t last = -1;
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = BuildRow(y);
        fPng.Comp_writeRows(&row, 1);
        ++done;
        Progress.val = int32_t(std::min<int64_t>(done, std::numeric_limits<int32_t>::max()));
        if (!IEDoProgressIfChanged(Progress, int32_t(IETrunc(double(done) * perRow)), last)) break;
      }
      if (Progress.Aborting && *Progress.Aborting) break;
    }
  }

private:
  const uint8_t* MaskRow(int32_t y) { return MaskBytes(fMask, y, fMaskRow); }

  uint8_t* BuildRow(int32_t y) {
    TIEBitmap* w = fPlan.Work;
    const int32_t width = w->Width();
    void* src = w->GetScanLine(y);
    uint8_t* d = fRow.data();
    switch (fPlan.Kind) {
    case lyGray1:
    case lyRGB:
      return static_cast<uint8_t*>(src);
    case lyRGBA: {
      const auto* s = static_cast<const uint8_t*>(src);
      const uint8_t* a = MaskRow(y);
      for (int32_t x = 0; x < width; ++x, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = a[x];
      }
      break;
    }
    case lyPalette:
      if (w->PixelFormat() == ie8p)
        return static_cast<uint8_t*>(src);
      fPlan.Quant->MapRow(static_cast<const TRGB*>(src), d, width);
      break;
    case lyPaletteAlpha:
      BuildPaletteAlphaRow(src, MaskRow(y), d, width);
      break;
    case lyGray:
      BuildGrayRow(src, d, width);
      break;
    }
    return fRow.data();
  }

  void BuildPaletteAlphaRow(const void* Src, const uint8_t* A, uint8_t* D, int32_t Width) {
    switch (fPlan.Work->PixelFormat()) {
    case ie8p: {
      const auto* s = static_cast<const uint8_t*>(Src);
      for (int32_t x = 0; x < Width; ++x)
        D[x] = A[x] < kPaletteAlphaThreshold ? fPlan.ClearIndex
               : s[x] == fPlan.ClearIndex    ? fPlan.Entry0Substitute
                                             : s[x];
      break;
    }
    case ie8g: {
      const auto* s = static_cast<const uint8_t*>(Src);
      for (int32_t x = 0; x < Width; ++x)
        D[x] = A[x] < kPaletteAlphaThreshold ? 0 : std::max<uint8_t>(s[x], 1);
      break;
    }
    case ie16g: {
      const auto* s = static_cast<const uint16_t*>(Src);
      for (int32_t x = 0; x < Width; ++x)
        D[x] = A[x] < kPaletteAlphaThreshold ? 0 : std::max<uint8_t>(uint8_t(s[x] >> 8), 1);
      break;
    }
    default: {
      const auto* s = static_cast<const TRGB*>(Src);
      for (int32_t x = 0; x < Width; ++x)
        D[x] = A[x] < kPaletteAlphaThreshold ? 0 : QuantIndex(*fPlan.Quant, s[x], 1);
      break;
    }
    }
  }

  // Grey levels (8 bits) of one row of the working bitmap.
  uint8_t GreyAt(const void* Src, int32_t x) const {
    switch (fPlan.Work->PixelFormat()) {
    case ie8g:
      return static_cast<const uint8_t*>(Src)[x];
    case ie8p:
      return fPlan.Work->GetPalette(static_cast<const uint8_t*>(Src)[x]).r;
    case ie16g:
      return uint8_t(static_cast<const uint16_t*>(Src)[x] >> 8);
    default:
      return uint8_t(std::clamp(fPlan.Quant->GetRGBIndex(static_cast<const TRGB*>(Src)[x]), 0, 255));
    }
  }

  void BuildGrayRow(const void* Src, uint8_t* D, int32_t Width) {
    const TIEPixelFormat pf = fPlan.Work->PixelFormat();
    if (fPlan.Depth == 16) {
      for (int32_t x = 0; x < Width; ++x, D += 2) {
        // Full 16-bit samples where the image has them; 8-bit levels scale exactly (x 257, so
        // 255 is 65535 and the high byte is the level again).
        IEPutBE16(D, pf == ie16g ? static_cast<const uint16_t*>(Src)[x] : uint16_t(GreyAt(Src, x) * 257));
      }
      return;
    }
    if (pf == ie8g) {
      std::copy_n(static_cast<const uint8_t*>(Src), Width, D);
      return;
    }
    for (int32_t x = 0; x < Width; ++x)
      D[x] = GreyAt(Src, x);
  }

  TIEGenericPngW& fPng;
  const TPlan& fPlan;
  TIEMask* fMask;
  std::vector<uint8_t> fRow;
  std::vector<uint8_t> fMaskRow;
};

void Encode(TIEGenericPngW& Png, TIEPNGErrorInfo& Info, TStream* Stream, TIEBitmap* Bitmap, TIOParams* P,
            TProgressRec& Progress, TIEMask* Mask) {
  if (!Png.Comp_create(&Info)) throw EIEException(kCreateError);
  Png.Comp_setWriteFunction(Stream, Progress.Aborting);
  AdjustBitsPerSample(P);
  const TForm form = ChooseForm(Bitmap, P, Mask);
  TPlan plan;
  ChooseWorkingBitmap(plan, Bitmap, form);
  if (form.SamplesPerPixel == 1) {
    PlanOneSample(plan, P, form, Mask);
  } else {
    plan.Kind = Mask ? lyRGBA : lyRGB;
    plan.ColorType = Mask ? IEPNG_COLOR_RGB_ALPHA : IEPNG_COLOR_RGB;
    plan.Depth = 8;
  }
  const int32_t interlace = P->PNG_Interlaced() ? 1 : 0;
  // The header goes first: libpng 1.6 checks the palette length against it.
  Png.setIHDR(uint32_t(plan.Work->Width()), uint32_t(plan.Work->Height()), plan.Depth, plan.ColorType, interlace, 0,
              0);
  if (plan.ColorType == IEPNG_COLOR_PALETTE) Png.setPalette(plan.Palette.data(), 256);
  if (plan.Kind == lyPaletteAlpha) {
    std::vector<uint8_t> trans(size_t(plan.ClearIndex) + 1, 255);
    trans.back() = 0;
    Png.setTRNS(trans.data(), int32_t(trans.size()));
  }
  // No pHYs for a resolution the image does not have (the settings' default).
  if (P->DpiX() > 0 && P->DpiY() > 0 && !P->DpiIsDefault()) Png.setPHYS(uint32_t(IEDpiToPixelsPerMetre(P->DpiX())), uint32_t(IEDpiToPixelsPerMetre(P->DpiY())), 1);
  Png.setFilter(0, FilterFlags(P->PNG_Filter()));
  WriteBackground(Png, plan, P);
  Png.setCompressionLevel(std::clamp(P->PNG_Compression(), 0, 9));
  Png.setBGR();
  WriteTexts(Png, P);
  Png.Comp_writeInfo();
  const int32_t passes = Png.Comp_setInterlaceHandling();
  TRowWriter(Png, plan, Mask).Write(passes, Progress);
  if (!*Progress.Aborting) Png.Comp_writeEnd();
}

} // namespace

void WritePNGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                    TIEMask* AlphaMask) {
  TAbortFlagScope flag(Progress);
  const TIEImagingEngine engine = GetGlobalSettings()->ActivePNGEngine(false);
  // The codec bridge's PNG back end is this writer.
  if (engine != ieenNative && engine != ieenWIC) throw EIEPNGException(IEPngMissingLibraryMessage());
  if (!Stream || !IOParams || !Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() == ieNull)
    throw EIEException("PNG: there is no image to write");
  if (AlphaMask && AlphaMask->Full()) AlphaMask = nullptr;
  if (AlphaMask && (AlphaMask->Width() != Bitmap->Width() || AlphaMask->Height() != Bitmap->Height() ||
                    (AlphaMask->BitsPerPixel() != 8 && AlphaMask->BitsPerPixel() != 1)))
    throw EIEException("PNG: the alpha mask does not match the image");

  std::unique_ptr<TIEGenericPngW> png = IECreateNativePngW();
  TIEPNGErrorInfo info;
  try {
    Encode(*png, info, Stream, Bitmap, IOParams, Progress, AlphaMask);
  } catch (const EIEPngJump&) {
    throw EIEException(kCreateError);
  }
  if (*Progress.Aborting) IEFailReason(Progress, "PNG: the stream did not take all the data written");
}

void WritePNGStreamWithAlpha(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  TIEMask mask;
  TIEMask* alpha = nullptr;
  if (Bitmap && Bitmap->HasAlphaChannel()) {
    Bitmap->AlphaChannel()->CopyToTIEMask(&mask);
    alpha = &mask;
  }
  WritePNGStream(Stream, Bitmap, IOParams, Progress, alpha);
}
