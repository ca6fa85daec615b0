// Render kernels of the other colour formats: ieCMYK (whole rows through the CMYK converters),
// ieCIELab and ie48RGB (16-bit samples with offsets, contrast, levels, mask and blend operation).
#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap/color_convert.h"
#include "bitmap/icc.h"
#include "bitmap/render_internal.h"
#include "core/color_helpers.h"
#include "core/settings.h"

namespace {

// Copies the mapped source pixels of a row side by side into a scratch row and converts that row
// in one call, since the converters take whole rows. No adjustments are fetched and no colour map
// is passed on. Reuse is false, so a source row repeated in YTable is converted again each time,
// whatever SolidBackground says.
void RenderCMYK(const TIEKernelCall& c) {
  // Must stay ahead of the row allocation: for an empty rectangle Count() can be negative, and
  // cast to size_t it would ask for a huge vector. The tables are indexed without a further null
  // check in the row loop.
  if (c.Empty() || !c.XTable || !c.YTable) return;
  const int32_t n = c.Count();
  std::vector<TCMYK> row(static_cast<size_t>(n));
  // An image with its own profile is shown through it towards the screen's (sRGB); otherwise
  // the plain CMYK conversion (which uses the built-in CMYK profile when the settings ask).
  TIEICC* profile = nullptr;
  // Decided once per call, before the first row, so that the transform is set up a single time and
  // then serves every row.
  if (IEGlobalSettings()->ApplyColorProfileOnRendering()) {
    TIEICC* own = c.Src->ColorProfileOpt();
    if (own && own->IsValid()) {
      // The output is BGR because the converted row lands in TRGB pixels, whose bytes run blue,
      // green, red.
      own->InitTransform(c.Src->RenderColorProfile(), iecmsCMYK, iecmsBGR, 0, 0);
      profile = own;
    }
  }
  IERunRows(c, false, nullptr, [&](const uint8_t* s, int32_t, int32_t, const TRGB*, TRGB* drawn) {
    for (int32_t i = 0; i < n; ++i)
      std::memcpy(&row[size_t(i)], s + int64_t(c.XTable[i]) * 4, 4);
    // Validity is asked again after InitTransform has run; when it is false, the row still gets
    // drawn by the plain conversion.
    if (profile && profile->IsValid())
      IECMYKToRGBRowICC(row.data(), drawn, n, profile);
    else
      IECMYKToRGBRow(row.data(), drawn, n);
  });
}

// Converts pixel by pixel, with no scratch row. Of the adjustments only the colour map takes
// effect, applied by IERunRows after the row was stored or mixed; levels, offsets, contrast and
// mask are not consulted.
void RenderCIELab(const TIEKernelCall& c) {
  if (c.Empty() || !c.XTable || !c.YTable) return;
  const TIEAdjustments A = IEGetAdjustments(c.Src);
  const int32_t n = c.Count();
  IERunRows(c, false, &A, [&](const uint8_t* s, int32_t, int32_t, const TRGB*, TRGB* drawn) {
    for (int32_t i = 0; i < n; ++i) {
      TCIELab lab;
      // Three bytes per pixel, so column 5 starts at byte 15; the 64-bit product keeps the offset
      // from overflowing on very wide rows.
      std::memcpy(&lab, s + int64_t(c.XTable[i]) * 3, 3);
      drawn[i] = IECIELabToRGB(lab);
    }
  });
}

// Copies the bytes instead of casting the pointer, so the row needs no particular alignment.
inline TRGB48 Load48(const uint8_t* p) {
  TRGB48 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A 16-bit sample with offset and contrast, kept as a 16-bit value: the levels step that may
// follow works in 16-bit units, like the bitmap's BlackValue and WhiteValue for this format.
inline double Adjust16(const TIEAdjustments& A, int32_t w, int32_t offset) {
  if (!A.OffsetOrContrast()) return w;
  // Contrast pivots on the middle value 32768, after the offset was added in 16-bit units. With w
  // = 40000, offset = 1000 and K48 = 1.5: 8232 x 1.5 + 32768 = 45116.
  const double t = std::trunc((double(w) + offset - 32768) * A.K48 + 32768);
  // Strong contrast leaves the range: w = 60000 without offset and K48 = 2 gives 87232, held at
  // 65535.
  return t < 0 ? 0 : t > 65535 ? 65535 : t;
}

// Brings one sample down to a byte by one of three ways: through the levels, which take the full
// 16-bit value, by its high byte alone, or by offset and contrast in a single step.
inline uint8_t Channel48(const TIEAdjustments& A, bool Levels, int32_t w, int32_t offset) {
  if (Levels) return IELevels(A, Adjust16(A, w, offset));
  // The same reduction as the plain pixel gets, 0xABCD to 0xAB, so a call with only a blend
  // operation starts from unchanged colours.
  if (!A.OffsetOrContrast()) return uint8_t(w >> 8);
  return IEOffsetContrast48(w, A.Offsets ? offset : 0, A.K48);
}

// Works out two colours per pixel, the plain one and the adjusted one, and lets the mask choose.
// The blend operation then works on the complete row, before IERunRows stores or mixes it and
// applies the colour map.
void Render48RGB(const TIEKernelCall& c) {
  if (c.Empty() || !c.XTable || !c.YTable) return;
  TIEAdjustments A = IEGetAdjustments(c.Src);
  // Levels belong to the opaque kernel only.
  const bool levels = A.Levels && !c.Translucent;
  // One test per call; when it is false, the mask lookup and the blend are skipped and each pixel
  // is just its high bytes. The blend operation counts here because the mask limits it too.
  const bool adjusted = A.OffsetOrContrast() || c.Op != ielNormal || levels || A.ColorMap;
  const int32_t n = c.Count();
  // Both scratch rows are allocated once and overwritten row after row; the content of inside
  // counts only while masked is true.
  std::vector<uint8_t> inside(static_cast<size_t>(n));
  std::vector<TRGB> plain(static_cast<size_t>(n));
  IERunRows(c, false, &A, [&](const uint8_t* s, int32_t sy, int32_t y, const TRGB* dpix, TRGB* drawn) {
    // False has two meanings, no adjustment at all or every pixel inside; the test of adjusted in
    // the loop tells them apart.
    const bool masked = adjusted && IEMaskRow(A, c, sy, inside.data());
    for (int32_t i = 0; i < n; ++i) {
      const TRGB48 w = Load48(s + int64_t(c.XTable[i]) * 6);
      // Kept for the later blend step too, which blends the whole row and then puts the plain
      // pixel back wherever inside is 0.
      plain[size_t(i)] = TRGB{uint8_t(w.b >> 8), uint8_t(w.g >> 8), uint8_t(w.r >> 8)};
      if (!adjusted || (masked && !inside[size_t(i)])) {
        drawn[i] = plain[size_t(i)];
        continue;
      }
      drawn[i] = TRGB{Channel48(A, levels, w.b, A.OffsetB), Channel48(A, levels, w.g, A.OffsetG),
                      Channel48(A, levels, w.r, A.OffsetR)};
    }
    // Needs dpix as it was before this row is stored, so it has to run inside the callback. A null
    // mask lets the blend stand everywhere.
    if (adjusted) IEBlendDrawnRow(c, y, dpix, drawn, plain.data(), masked ? inside.data() : nullptr);
  });
}

} // namespace

// This slot has no operation parameter, so the record gets ielNormal.
void TIEBitmap::RenderOpaqueCMYK(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                                 int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top,
                                 int32_t Right, int32_t Bottom, int32_t xstep, int32_t ystep,
                                 bool SolidBackground) {
  RenderCMYK(IEOpaqueCall(this, Dest, XTable, YTable, xSrc, ySrc, xDst, yDst, Left, Top, Right, Bottom, xstep,
                          ystep, SolidBackground, ielNormal));
}

// Differs from the opaque slot only in the record: Translucent is set, so IERunRows mixes the
// converted row into the destination instead of copying it.
void TIEBitmap::RenderTranslucentCMYK(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha,
                                      const uint8_t* AlphaRow, const int32_t* XTable, const int32_t* YTable,
                                      int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left,
                                      int32_t Top, int32_t Right, int32_t Bottom, int32_t xstep,
                                      int32_t ystep, bool SolidBackground, double Opacity) {
  RenderCMYK(IETranslucentCall(this, Dest, Transparency, UseAlpha, AlphaRow, XTable, YTable, xSrc, ySrc, xDst,
                               yDst, Left, Top, Right, Bottom, xstep, ystep, SolidBackground, ielNormal,
                               Opacity));
}

void TIEBitmap::RenderOpaqueCIELab(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable,
                                   int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left,
                                   int32_t Top, int32_t Right, int32_t Bottom, int32_t xstep, int32_t ystep,
                                   bool SolidBackground) {
  RenderCIELab(IEOpaqueCall(this, Dest, XTable, YTable, xSrc, ySrc, xDst, yDst, Left, Top, Right, Bottom,
                            xstep, ystep, SolidBackground, ielNormal));
}

void TIEBitmap::RenderTranslucentCIELab(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha,
                                        const uint8_t* AlphaRow, const int32_t* XTable, const int32_t* YTable,
                                        int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left,
                                        int32_t Top, int32_t Right, int32_t Bottom, int32_t xstep,
                                        int32_t ystep, bool SolidBackground, double Opacity) {
  RenderCIELab(IETranslucentCall(this, Dest, Transparency, UseAlpha, AlphaRow, XTable, YTable, xSrc, ySrc,
                                 xDst, yDst, Left, Top, Right, Bottom, xstep, ystep, SolidBackground,
                                 ielNormal, Opacity));
}

// The opaque record is what lets the levels take effect in Render48RGB.
void TIEBitmap::RenderOpaque48RGB(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                                  int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top,
                                  int32_t Right, int32_t Bottom, int32_t xstep, int32_t ystep,
                                  bool SolidBackground, TIERenderOperation RenderOperation) {
  Render48RGB(IEOpaqueCall(this, Dest, XTable, YTable, xSrc, ySrc, xDst, yDst, Left, Top, Right, Bottom,
                           xstep, ystep, SolidBackground, RenderOperation));
}

// Two steps meet the destination here: the blend operation first, then its result is mixed by
// alpha. A blended 200 over 100 with factor 128 gives (200 x 128 + 100 x 127) / 255, about 150.
void TIEBitmap::RenderTranslucent48RGB(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha,
                                       const uint8_t* AlphaRow, const int32_t* XTable, const int32_t* YTable,
                                       int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left,
                                       int32_t Top, int32_t Right, int32_t Bottom, int32_t xstep,
                                       int32_t ystep, bool SolidBackground,
                                       TIERenderOperation RenderOperation, double Opacity) {
  Render48RGB(IETranslucentCall(this, Dest, Transparency, UseAlpha, AlphaRow, XTable, YTable, xSrc, ySrc,
                                xDst, yDst, Left, Top, Right, Bottom, xstep, ystep, SolidBackground,
                                RenderOperation, Opacity));
}
