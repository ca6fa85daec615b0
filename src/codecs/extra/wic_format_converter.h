#pragma once
// Pixel-format conversion and scaling in the shape of the system imaging component's converter
// and scaler, carried out by our own engines: a bitmap source (TIEWICBitmapWrapper) presents a
// bitmap in the component's row layouts (CMYK as ink) and tells which formats are offered;
// conversions go through a 24-bit image (or directly between the 16-bit formats) with our
// conversion matrix and quantiser; scaling uses the resampler's stand-in kernels for the
// component's modes (box for Fant).
//
// Results come back row by row through a copy that reports 0..99, each value once.
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/extra/wic_source.h"
#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TObject;

// The component's result codes the bitmap source answers.
constexpr int32_t IEWIC_S_OK = 0;
constexpr int32_t IEWIC_E_NOTIMPL = int32_t(0x80004001u);
constexpr int32_t IEWIC_E_INVALIDARG = int32_t(0x80070057u);
constexpr int32_t IEWIC_E_PALETTEUNAVAILABLE = int32_t(0x88982F45u);

struct TIEWICRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// A bitmap presented as a bitmap source, without copying it. Neither bitmap is owned; both must
// stay alive and unchanged while the source is used.
class TIEWICBitmapWrapper {
public:
  // Alpha: an optional ie8g bitmap of Bitmap's size; an ie24RGB bitmap then reads as 32bppBGRA.
  TIEWICBitmapWrapper(TIEBitmap* Bitmap, TIEBitmap* Alpha) : fBitmap(Bitmap), fAlpha(Alpha) {}
  int32_t GetSize(uint32_t& Width, uint32_t& Height) const;
  // ie1g BlackWhite, ie8p 8bppIndexed, ie8g 8bppGray, ie16g 16bppGray, ie24RGB 24bppBGR (32bppBGRA
  // with alpha), ieCMYK 32bppCMYK, ie48RGB 48bppRGB; any other format answers IEWIC_E_NOTIMPL and
  // leaves Format as it was.
  int32_t GetPixelFormat(TIEWICPixelFormat& Format) const;
  // The global default resolution, whatever the bitmap says.
  int32_t GetResolution(double& DpiX, double& DpiY) const;
  // ie8p: the used entries as 0x00RRGGBB (alpha byte 0); other formats IEWIC_E_PALETTEUNAVAILABLE.
  int32_t CopyPalette(std::vector<uint32_t>& Colors) const;
  // The rectangle's rows (null: the whole bitmap), each Stride bytes after the previous one in
  // Buffer; ie1g from bit X on, CMYK bytes as ink (255 minus ours). A rectangle outside the
  // bitmap, a stride shorter than a row or a buffer shorter than the rows answer
  // IEWIC_E_INVALIDARG without copying.
  int32_t CopyPixels(const TIEWICRect* Rect, uint32_t Stride, uint32_t BufferSize, uint8_t* Buffer) const;

private:
  TIEBitmap* fBitmap;
  TIEBitmap* fAlpha;
};

class TIEWICFormatConverter {
public:
  // Palette type: 0 the custom palette of SetPalette, 1 median cut, 2 black and white, 3..9 the
  // halftone cubes (8, 27, 64, 125, 216, 252, 256 colours), 10..12 4, 16 and 256 greys.
  uint32_t PaletteType() const { return fPaletteType; }
  void SetPaletteType(uint32_t v) { fPaletteType = v; }
  // Dither type: 0 none, 1..7 ordered patterns (the spirals as the ordered pattern of their size),
  // 8 error diffusion.
  uint32_t DitherType() const { return fDitherType; }
  void SetDitherType(uint32_t v) { fDitherType = v; }
  // At least one entry sets the custom palette (at most 256 are kept); none drops it.
  void SetPalette(std::span<const TRGB> Palette);
  bool IsAvailable() const { return true; }
  // Converts Source into Dest in DestPixelFormat (ie1g, ie8p, ie8g, ie16g, ie24RGB, ieCMYK,
  // ie48RGB; any other raises "Unsupported pixel format"). False, Dest untouched, when the
  // conversion cannot be made (a source format the wrapper does not offer, a custom palette type
  // without a palette, unknown palette or dither types); true otherwise, and then, unless
  // CheckParametersOnly, Dest holds the result (no alpha channel).
  bool Convert(TIEBitmap* Source, TIEBitmap* Dest, TIEPixelFormat DestPixelFormat, bool CheckParametersOnly,
               const TIEProgressEvent& OnProgressFunction, TObject* OnProgressSender);

private:
  uint32_t fPaletteType = 1;
  uint32_t fDitherType = 0;
  std::vector<TRGB> fPalette;
};

class TIEWICBitmapScaler {
public:
  bool IsAvailable() const { return true; }
  // Scales Source (and SourceAlpha into DestAlpha when both are given) to Width x Height with
  // interpolation Mode (0 nearest, 1 linear, 2 cubic, 3 Fant, 4 high-quality cubic). False, Dest
  // untouched, for a source format the wrapper does not offer, a zero size or another mode.
  bool Resample(TIEBitmap* Source, TIEBitmap* SourceAlpha, TIEBitmap* Dest, TIEBitmap* DestAlpha, uint32_t Width,
                uint32_t Height, uint32_t Mode, const TIEProgressEvent& OnProgressFunction, TObject* OnProgressSender);
};

// The interpolation mode of a filter: rfWICNearestNeighbor 0, rfWICLinear 1, rfWICCubic 2,
// rfWICFant 3, rfWICCubicHQ 4, any other 0.
uint32_t IEWICInterpolationMode(TResampleFilter Filter);

// Scales Source into Dest at Dest's own size with the mode of Filter; SourceAlpha (may be null)
// goes along; Dest's alpha channel is never written.
void IEWICResample(TIEBitmap* Source, TIEBitmap* Dest, TIEBitmap* SourceAlpha, TResampleFilter Filter,
                   const TIEProgressEvent& OnProgress, TObject* Sender);
