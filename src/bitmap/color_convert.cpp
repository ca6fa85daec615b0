// RGB and CMYK by formula or through the built-in profiles, and the default row converter.
#include "bitmap/color_convert.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "bitmap/codec_pixels.h"
#include "bitmap/icc.h"
#include "core/color_helpers.h"
#include "core/rounding.h"
#include "core/settings.h"

namespace {

// The process-wide pair of profiles: the CMYK profile converts CMYK to BGR towards sRGB, the
// sRGB profile BGR to CMYK towards the CMYK profile. Made once; read-only afterwards.
struct TCMYKProfiles {
  // CMYK is stored even when the profile does not open, and SRGB then stays null, so neither
  // pointer may be followed until Usable is true.
  std::unique_ptr<TIEICC> CMYK;
  std::unique_ptr<TIEICC> SRGB;
  bool Usable = false;
};

TCMYKProfiles gProfiles;
std::once_flag gProfilesOnce;

void MakeCMYKProfiles() {
  // Nothing may leave this function as an exception: std::call_once would then not count the call
  // as done, and the next conversion would build the profiles again.
  try {
    auto cmyk = std::make_unique<TIEICC>(false);
    cmyk->Assign_CMYKProfile();
    if (cmyk->IsValid()) {
      auto srgb = std::make_unique<TIEICC>(false);
      srgb->Assign_sRGBProfile();
      const bool toRGB = cmyk->InitTransform(srgb.get(), iecmsCMYK, iecmsBGR, 0, 0);
      const bool toCMYK = srgb->InitTransform(cmyk.get(), iecmsBGR, iecmsCMYK, 0, 0);
      gProfiles.Usable = toRGB && toCMYK;
      gProfiles.SRGB = std::move(srgb);
    }
    gProfiles.CMYK = std::move(cmyk);
  } catch (...) {
    // No profiles (out of memory): the formulas serve from now on.
    gProfiles.Usable = false;
  }
}

// The setting is tested first, so the profiles are not built while it is off. It is read again on
// each call, so a change takes effect from the next row.
bool UseProfiles() {
  return GetGlobalSettings()->UseCMYKProfile() && IEInitCMYKTransforms();
}

// ---- Formulas ----

TRGB CMYKToRGBFormula(TCMYK c) {
  // The first member of TRGB is blue, hence the order y, m, c. Stored bytes are 255 minus the ink,
  // so multiplying by k darkens: c = 200 with k = 128 gives r = 25600 / 255 = 100.
  return TRGB{uint8_t(c.y * c.k / 255), uint8_t(c.m * c.k / 255), uint8_t(c.c * c.k / 255)};
}

TCMYK RGBToCMYKFormula(TRGB p) {
  // The brightest channel becomes k and scales to 255. For r = 200, g = 100, b = 50, k is 200, m
  // is 25500 / 200 = 127, and the way back gives g = 127 * 200 / 255 = 99, since both divisions
  // truncate.
  const int k = std::max({p.r, p.g, p.b});
  if (k == 0) return TCMYK{255, 255, 255, 0};
  return TCMYK{uint8_t(p.r * 255 / k), uint8_t(p.g * 255 / k), uint8_t(p.b * 255 / k), uint8_t(k)};
}

// d moves toward v by floor((v - d) * w / 262144), kept within a byte.
uint8_t Blend(uint8_t d, uint8_t v, int32_t w) {
  // Half weight (131072) takes d = 100 and v = 200 to 150. Downwards the floor shows: d = 200 and
  // v = 99 gives -50.5, taken as -51, so 149. The clamp only acts for weights outside 0..262144.
  const int64_t r = d + IEShr((int64_t(v) - d) * w, 18);
  return uint8_t(std::clamp<int64_t>(r, 0, 255));
}

void BlendPixels(TRGB* Dst, const TRGB* Conv, const int32_t* Weights, int64_t Count) {
  for (int64_t i = 0; i < Count; ++i) {
    Dst[i].r = Blend(Dst[i].r, Conv[i].r, Weights[i]);
    Dst[i].g = Blend(Dst[i].g, Conv[i].g, Weights[i]);
    Dst[i].b = Blend(Dst[i].b, Conv[i].b, Weights[i]);
  }
}

// Rows with weights are converted through a small buffer, then blended.
constexpr int64_t kChunk = 1024;

// A null Owner selects the formula. Otherwise Owner must already hold a CMYK to BGR transform; the
// callers see to that, since it is not tested here.
void CMYKToRGBRows(const TCMYK* Src, TRGB* Dst, int64_t Count, const TIEICC* Owner, const int32_t* Weights) {
  if (Count <= 0) return;
  if (!Weights) {
    if (Owner)
      Owner->TransformRows(Src, Dst, Count);
    else
      for (int64_t i = 0; i < Count; ++i)
        Dst[i] = CMYKToRGBFormula(Src[i]);
    return;
  }
  // The blend still needs the old destination values, so converted pixels cannot go straight to
  // Dst. A row of 2500 pixels passes through in pieces of 1024, 1024 and 452, with the weights
  // advancing in step.
  TRGB conv[kChunk];
  for (int64_t done = 0; done < Count; done += kChunk) {
    const int64_t n = std::min(kChunk, Count - done);
    if (Owner)
      Owner->TransformRows(Src + done, conv, n);
    else
      for (int64_t i = 0; i < n; ++i)
        conv[i] = CMYKToRGBFormula(Src[done + i]);
    BlendPixels(Dst + done, conv, Weights + done, n);
  }
}

} // namespace

bool IEInitCMYKTransforms() {
  // Threads that arrive during the first call wait here until it ends, so Usable and the pointers
  // can be read afterwards without a lock.
  std::call_once(gProfilesOnce, MakeCMYKProfiles);
  return gProfiles.Usable;
}

TRGB IECMYKToRGB(TCMYK cmyk) {
  if (!UseProfiles()) return CMYKToRGBFormula(cmyk);
  TRGB rgb{};
  gProfiles.CMYK->TransformRows(&cmyk, &rgb, 1);
  return rgb;
}

TCMYK IERGBToCMYK(TRGB rgb) {
  if (!UseProfiles()) return RGBToCMYKFormula(rgb);
  TCMYK cmyk{};
  gProfiles.SRGB->TransformRows(&rgb, &cmyk, 1);
  return cmyk;
}

void IECMYKToRGBRow(const TCMYK* Src, TRGB* Dst, int64_t Count) {
  IECMYKToRGBRow(Src, Dst, Count, nullptr);
}

void IECMYKToRGBRow(const TCMYK* Src, TRGB* Dst, int64_t Count, const int32_t* Weights) {
  CMYKToRGBRows(Src, Dst, Count, UseProfiles() ? gProfiles.CMYK.get() : nullptr, Weights);
}

void IECMYKToRGBRowICC(const TCMYK* Src, TRGB* Dst, int64_t Count, TIEICC* TransformOwner,
                       const int32_t* Weights) {
  // A transform for other formats would step through the rows with a different pixel size or
  // channel order. When the test fails the formula is used, even if UseCMYKProfile is on.
  const bool owns = TransformOwner && TransformOwner->IsTransforming() &&
                    TransformOwner->TransformInputFormat() == iecmsCMYK &&
                    TransformOwner->TransformOutputFormat() == iecmsBGR;
  CMYKToRGBRows(Src, Dst, Count, owns ? TransformOwner : nullptr, Weights);
}

void IERGBToCMYKRow(const TRGB* Src, TCMYK* Dst, int64_t Count) {
  if (Count <= 0) return;
  if (UseProfiles()) {
    gProfiles.SRGB->TransformRows(Src, Dst, Count);
    return;
  }
  for (int64_t i = 0; i < Count; ++i)
    Dst[i] = RGBToCMYKFormula(Src[i]);
}

// ---- The default row converter ----

namespace {

uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void Store16(uint8_t* p, uint16_t v) {
  std::memcpy(p, &v, 2);
}

uint8_t GrayOf(const uint8_t* bgr, int32_t wr, int32_t wg, int32_t wb) {
  // The weights are percentages and the quotient is truncated: with weights 30, 59 and 11, r =
  // 200, g = 100, b = 50 gives 12450 / 100 = 124. The clamp matters when the weights do not add up
  // to 100.
  const int64_t v = (int64_t(bgr[2]) * wr + int64_t(bgr[1]) * wg + int64_t(bgr[0]) * wb) / 100;
  return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

// BGR rows to the other spaces the built-in conversions write.
void FromBGR(const uint8_t* in, TIECMSColorSpace outCS, uint8_t* out, int64_t n) {
  switch (outCS) {
  case iecmsBGR:
    std::memmove(out, in, size_t(n) * 3);
    break;
  case iecmsCMYK:
    IERGBToCMYKRow(reinterpret_cast<const TRGB*>(in), reinterpret_cast<TCMYK*>(out), n);
    break;
  case iecmsCIELab:
    for (int64_t i = 0; i < n; ++i) {
      TRGB p;
      std::memcpy(&p, in + 3 * i, 3);
      const TCIELab lab = IERGBToCIELab(p);
      std::memcpy(out + 3 * i, &lab, 3);
    }
    break;
  case iecmsGray8:
  case iecmsGray16: {
    const TIEGlobalSettings* s = GetGlobalSettings();
    const int32_t wr = s->RedToGrayCoef(), wg = s->GreenToGrayCoef(), wb = s->BlueToGrayCoef();
    for (int64_t i = 0; i < n; ++i) {
      const uint8_t g = GrayOf(in + 3 * i, wr, wg, wb);
      // For 16 bits the grey becomes the high byte over a zero low byte: 200 is stored as 51200,
      // and ToBGR gets 200 back by shifting right 8.
      if (outCS == iecmsGray8)
        out[i] = g;
      else
        Store16(out + 2 * i, uint16_t(g << 8));
    }
    break;
  }
  default:
    break; // no such pair: nothing written
  }
}

// Stored CMYK from 6-byte pixels whose first four bytes are the ink amounts.
void CMYK6ToBGR(const uint8_t* in, uint8_t* out, int64_t n) {
  TCMYK buf[kChunk];
  for (int64_t done = 0; done < n; done += kChunk) {
    const int64_t m = std::min(kChunk, n - done);
    for (int64_t i = 0; i < m; ++i) {
      const uint8_t* p = in + 6 * (done + i);
      // The source bytes count ink, while the stored form is 255 minus ink, so 55 becomes 200.
      // Bytes 4 and 5 of each pixel are skipped.
      buf[i] = TCMYK{uint8_t(255 - p[0]), uint8_t(255 - p[1]), uint8_t(255 - p[2]), uint8_t(255 - p[3])};
    }
    IECMYKToRGBRow(buf, reinterpret_cast<TRGB*>(out + 3 * done), m);
  }
}

// Every other space to BGR.
void ToBGR(const uint8_t* in, TIECMSColorSpace inCS, uint8_t* out, int64_t n) {
  switch (inCS) {
  case iecmsRGB:
    _IECopySwapRB24(out, in, n);
    break;
  case iecmsCMYK:
    IECMYKToRGBRow(reinterpret_cast<const TCMYK*>(in), reinterpret_cast<TRGB*>(out), n);
    break;
  case iecmsCMYK6:
    CMYK6ToBGR(in, out, n);
    break;
  case iecmsCIELab:
    for (int64_t i = 0; i < n; ++i) {
      TCIELab lab;
      std::memcpy(&lab, in + 3 * i, 3);
      const TRGB p = IECIELabToRGB(lab);
      std::memcpy(out + 3 * i, &p, 3);
    }
    break;
  case iecmsGray8:
    for (int64_t i = 0; i < n; ++i)
      out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = in[i];
    break;
  case iecmsGray16:
    for (int64_t i = 0; i < n; ++i)
      out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = uint8_t(Load16(in + 2 * i) >> 8);
    break;
  case iecmsRGB48:
    for (int64_t i = 0; i < n; ++i) {
      out[3 * i] = uint8_t(Load16(in + 6 * i + 4) >> 8);
      out[3 * i + 1] = uint8_t(Load16(in + 6 * i + 2) >> 8);
      out[3 * i + 2] = uint8_t(Load16(in + 6 * i) >> 8);
    }
    break;
  case iecmsRGB48_SE: // big-endian words: their first bytes
    for (int64_t i = 0; i < n; ++i) {
      out[3 * i] = in[6 * i + 4];
      out[3 * i + 1] = in[6 * i + 2];
      out[3 * i + 2] = in[6 * i];
    }
    break;
  case iecmsYCBCR:
    for (int64_t i = 0; i < n; ++i) {
      TRGB p{};
      IEYCbCrToRGB(p, in[3 * i], in[3 * i + 1], in[3 * i + 2]);
      std::memcpy(out + 3 * i, &p, 3);
    }
    break;
  default:
    break;
  }
}

void BuiltInConvert(const uint8_t* in, TIECMSColorSpace inCS, uint8_t* out, TIECMSColorSpace outCS,
                    int64_t n) {
  // One side has to be BGR. A pair such as CMYK to Gray8 matches neither branch and leaves the
  // output row as it was.
  if (inCS == iecmsBGR)
    FromBGR(in, outCS, out, n);
  else if (outCS == iecmsBGR)
    ToBGR(in, inCS, out, n);
}

// The bytes of a row of n pixels in a space (0 for an unknown space).
int64_t RowBytes(TIECMSColorSpace cs, int64_t n) {
  return TIEICC::LayoutPixelSize(cs) * n;
}

} // namespace

void IEConvertColorWithProfiles(const void* InputScanline, TIECMSColorSpace InputColorSpace,
                                void* OutputScanline, TIECMSColorSpace OutputColorSpace, int32_t ImageWidth,
                                TIEICC* InputProfile, TIEICC* DefaultProfile, TIEICC* OutputProfile) {
  if (!InputScanline || !OutputScanline || ImageWidth <= 0) return;
  const auto* in = static_cast<const uint8_t*>(InputScanline);
  auto* out = static_cast<uint8_t*>(OutputScanline);
  // Rows that overlap (a codec converting in place) are converted from a copy of the input.
  std::vector<uint8_t> copy;
  const int64_t inBytes = RowBytes(InputColorSpace, ImageWidth),
                outBytes = RowBytes(OutputColorSpace, ImageWidth);
  const auto inAt = reinterpret_cast<uintptr_t>(in), outAt = reinterpret_cast<uintptr_t>(out);
  // Both ranges are half open, so rows that merely touch are not copied. Without the copy, Gray8
  // to BGR in place would write three bytes for pixel 0 and destroy pixels 1 and 2 before they are
  // read.
  if (inAt < outAt + uint64_t(outBytes) && outAt < inAt + uint64_t(inBytes)) {
    copy.assign(in, in + inBytes);
    in = copy.data();
  }
  TIEICC* profile = InputProfile;
  // An input profile that is present but not valid gives way to the default one. With no default
  // it stays chosen, and the validity test below then rejects it.
  if (DefaultProfile && !(InputProfile && InputProfile->IsValid())) profile = DefaultProfile;
  // Transform comes last because it does the conversion itself, so the tests before it must pass
  // first. If it or one of them fails, the row falls through to the built-in conversion.
  if (GetGlobalSettings()->EnableCMS() && profile && profile->IsValid() && !profile->IsApplied() &&
      OutputProfile && OutputProfile->IsValid() && profile->CheckTransform(InputColorSpace) &&
      profile->Transform(OutputProfile, InputColorSpace, OutputColorSpace, 0, 0, in, out, ImageWidth))
    return;
  BuiltInConvert(in, InputColorSpace, out, OutputColorSpace, ImageWidth);
}

