#pragma once
// The state of one TIFF page decode, shared by the reader's parts: the directory and page setup
// (tiff_read.cpp), strips and tiles (tiff_strips.cpp), sample conversion (tiff_convert.cpp),
// metadata (tiff_metadata.cpp) and old-style JPEG (tiff_oldjpeg.cpp).
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/jpeg_engine.h"
#include "io/tiff_ifd.h"
#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TIEMask;
class TIOParams;
class TStream;

// At most this many sample planes are decoded; pages with more are refused.
constexpr int32_t kTIFFMaxPlanes = 10;
// At most this many bits per pixel of a chunky page (64 samples of 32 bits); pages with more are
// refused before anything is allocated.
constexpr int64_t kTIFFMaxBitsPerPixel = 2048;

class TTIFFReaderContext {
public:
  int32_t ImageWidth = 0, ImageHeight = 0;
  int32_t SamplesPerPixel = 1;
  int32_t BitsPerSample = 1;
  int32_t RowsPerStrip = 0;
  int32_t TileWidth = -1, TileLength = -1;
  uint16_t PhotometricInterpretation = 2;
  uint16_t PlanarConfiguration = 1;
  uint16_t Orientation = 1;
  uint16_t Compression = 1;
  uint16_t SampleFormat = 1;
  std::vector<int64_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
  std::vector<TRGB> ColorMap;
  std::vector<std::array<uint16_t, 3>> TransferFunction; // kept, not applied
  int32_t Predictor = 1;
  std::vector<uint8_t> JPEGTables;
  int32_t T4Options = 0, T6Options = 0;
  int32_t FillOrder = 1;
  std::string Software;
  int32_t YCbCrSubSampling[2] = {2, 2};
  // Luma coefficients of red, green and blue, and the reference black and white of Y, Cb and Cr:
  // the TIFF defaults (BT.601, full range) where the page has none.
  float YCbCrCoefficients[3] = {0.299f, 0.587f, 0.114f};
  float ReferenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};
  int32_t JPEGProc = 0;
  int64_t JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0;
  int32_t JPEGRestartInterval = 0;
  std::array<int64_t, 7> JPEGLosslessPredictors{}, JPEGPointTransforms{};
  std::array<int64_t, 7> JPEGQTables{}, JPEGDCTables{}, JPEGACTables{};
  bool LittleEndian = true;
  TIOParams* RefParams = nullptr;
  TIEMask* AlphaChannel = nullptr;
  bool IgnoreAlpha = false;
  // The structure is an EXIF block (of a JPEG, a PSD, a camera raw file), not a TIFF file's page.
  bool IsEXIFData = false;
  int32_t ExtraSamples = 0;
  int32_t ExtraSamplesCount = 0;
  int32_t ExtraSamplesVal[10] = {};
  TIETIFFIFDReader MainIFD, ExifIFD, GpsIFD, InteropIFD;
  std::unique_ptr<TIEGenericJPEG> jpgDecompressor;

  // Progress over rows (per1) and over strips or tiles (per2).
  double per1 = 0, per2 = 0;
  int32_t val = 0;
  int32_t lastPer = -1;

  TStream* Stream() const { return MainIFD.Stream; }
  int64_t StreamSize() const { return fStreamSize; }
  void SetStreamSize(int64_t v) { fStreamSize = v; }
  // Bytes of one decompressed row of Width pixels (one plane for planar pages); for subsampled
  // YCbCr, of one row of blocks.
  int64_t RowLength(int32_t Width) const;
  // Image rows of one decompressed row: the block height of subsampled chunky YCbCr, else 1.
  int32_t RowsPerUnit() const;
  // Whether the page is chunky 8-bit YCbCr in blocks of YCbCrSubSampling (not JPEG-compressed).
  bool SubsampledYCbCr() const;
  // One progress step per row; false once Aborting is set. Inline: rows of narrow tiles are
  // short, and most decodes have no progress event to call.
  bool RowProgress(TProgressRec& Progress) {
    ++val;
    if (!Progress.OnProgress) return Progress.Aborting == nullptr || !*Progress.Aborting;
    return RowProgressEvent(Progress);
  }
  // Strips and tiles write whole rows of their rectangle: the page's bitmap is not cleared
  // first, what they leave is cleared afterwards. The page is seen as units of UnitWidth x
  // UnitHeight pixels (a row of a strip, or a tile), UnitsAcross a row; UnitRows counts the rows
  // each unit wrote, from its top. Empty while the bitmap was cleared beforehand.
  int32_t UnitWidth = 0, UnitHeight = 1, UnitsAcross = 1;
  std::vector<int32_t> UnitRows;
  // Count rows from Row written at column Col (a strip's, or a tile's from its top).
  void MarkRowsWritten(int32_t Row, int32_t Col, int32_t Count) {
    if (UnitRows.empty() || Row < 0 || Col < 0 || Count <= 0) return;
    const size_t across = size_t(UnitsAcross), u = size_t(Col / UnitWidth);
    for (int32_t r = Row, end = Row + Count; r < end;) {
      const int32_t top = r - r % UnitHeight, stop = std::min(end, top + UnitHeight);
      const size_t i = size_t(r / UnitHeight) * across + u;
      if (i < UnitRows.size()) UnitRows[i] = std::max(UnitRows[i], stop - top);
      r = stop;
    }
  }

private:
  bool RowProgressEvent(TProgressRec& Progress);
  int64_t fStreamSize = 0;
};

// ---- Directory (tiff_read.cpp) ----
// Every sample of a page is unpacked and converted, so a page of few pixels but hundreds of
// samples each costs as much as a vast one: its samples pass the pixel limit (MaxImagePixels) as
// pixels of up to kTIFFSamplesPerLimitPixel samples each. Ordinary pages (grey, RGB, CMYK, RGBA)
// meet only the pixel limit. Raises EIEException naming What.
constexpr int64_t kTIFFSamplesPerLimitPixel = 4;
void TIFFCheckSampleLimit(int64_t Width, int64_t Height, int64_t Samples, const std::string& What);
// Whether strips of the compression tag's value are decoded (old-style JPEG takes its own path).
bool TIFFCompressionDecoded(int32_t Value);
// Why a page of that compression fails: "TIFF compression 50000 (ZSTD) is not supported".
std::string TIFFUnsupportedCompressionText(int32_t Value);

// ---- Strips and tiles (tiff_strips.cpp) ----
void ReadTIFFStrips(TTIFFReaderContext& C, TIEBitmap* Bitmap, TProgressRec& Progress);
void ReadTIFFTiles(TTIFFReaderContext& C, TIEBitmap* Bitmap, TProgressRec& Progress, int32_t GetTile);

// ---- Sample conversion (tiff_convert.cpp) ----
// The row layouts of chunky pages (samples of a pixel side by side), one row kernel each.
enum TTIFFChunkyLayout : int32_t {
  tclNone = 0,      // no kernel: the rows stay as allocated
  tclRGB8,          // 8-bit RGB, or RGBA with the fourth sample as alpha
  tclRGBExtra8,     // 8-bit RGB with several extra samples (associated or unassociated alpha)
  tclRGB16,         // 16-bit RGB
  tclRGBFloat,      // 32-bit floating-point RGB (and extra samples), linear
  tclRGBA16,        // 16-bit RGBA
  tclRGB555,        // one 16-bit sample holding 5-5-5 RGB
  tclPalette1,      // two-colour palette
  tclPaletteAlpha8, // 8-bit palette index with alpha
  tclPalette,       // palette index of up to 8 bits (narrow ones arrive expanded)
  tclGrey8,         // grey of up to 8 bits (narrow ones arrive expanded)
  tclGreyAlpha8,    // 8-bit grey with alpha
  tclGrey16,        // 16-bit grey, first sample of each pixel
  tclGreyFloat,     // 32-bit floating-point grey into a floating-point bitmap
  tclBilevel,       // one bit a pixel, rows copied as they are (or inverted)
  tclCMYK8,         // 8-bit CMYK
  tclCMYKExtra8,    // 8-bit CMYK with extra samples
  tclCMYK16,        // 16-bit CMYK
  tclLab8,          // 8-bit CIE L*a*b*
  tclYCbCr,         // 8-bit YCbCr (subsampled blocks arrive expanded)
  tclPalette16,     // 16-bit palette index
  tclCount
};

// The row layouts of planar pages (one plane a sample).
enum TTIFFPlanarLayout : int32_t {
  tplNone = 0,  // no kernel: the rows stay as allocated
  tplPalette8,  // 8-bit palette index
  tplRGB8,      // 8-bit RGB
  tplRGB16,     // 16-bit RGB
  tplCMYK8,     // 8-bit CMYK (or more samples; the first four are read)
  tplGreyAlpha8, // 8-bit grey with a second plane of alpha
  tplInterleave  // any other: the planes' samples side by side, then the chunky layout's kernel
};

// How the samples of a decompressed row reach the row kernels.
enum TTIFFWiden : int32_t {
  twNone = 0, // as they are
  twIndex8,   // palette indexes of under 8 bits, a byte each
  twTo8,      // integers of another depth, scaled to 8 bits
  twTo16,     // integers of another depth, scaled to 16 bits (in the file's byte order)
  twFloat32   // half or double floats to single ones (in the file's byte order)
};

// YCbCr to RGB by table, as libtiff converts (tiff_ycbcr.cpp): luma and the chroma parts of each
// colour, by sample value.
struct TTIFFYCbCrTables {
  int32_t Y[256], CrR[256], CbB[256], CrG[256], CbG[256];
};
// The tables of a page's luma coefficients (red, green, blue) and reference black and white (Y,
// Cb, Cr); values that cannot be used (not finite, no green) give the TIFF defaults' tables.
std::shared_ptr<const TTIFFYCbCrTables> TIFFMakeYCbCrTables(const float Luma[3], const float RefBW[6]);
// Count pixels of Y, Cb, Cr to B, G, R.
void TIFFYCbCrToBGR(const TTIFFYCbCrTables& T, const uint8_t* Src, uint8_t* Dst, int64_t Count);

// The conversion of a page's rows, chosen once per page.
struct TTIFFConversion {
  TTIFFChunkyLayout Chunky = tclNone;
  TTIFFPlanarLayout Planar = tplNone;
  bool UseAlpha = false;
  bool SwapBE16 = false;   // 16-bit samples of a big-endian file
  bool MolliShift = false; // "Look@Molli v1.1" keeps 12 bits in 16-bit samples
  // The settings' own converter would take its built-in path: rows are converted here directly.
  bool BuiltIn = false;
  // CMYK to RGB by the plain formula: colour management is off and the page has no profile.
  bool CMYKFormula = false;
  // Signed 16-bit grey as the kernel reads it (widened samples are offset binary already).
  bool SignedGrey16 = false;
  // The colour is premultiplied by the alpha the kernel puts in the mask: divided out after it.
  bool Associated = false;
  // Which extra sample is the alpha of a layout with several (0: the first).
  int32_t AlphaExtra = 0;
  // Widening: the kernels see samples of KernelBits; SourceBits and SignedSource describe the file's.
  TTIFFWiden Widen = twNone;
  int32_t KernelBits = 8;
  int32_t SourceBits = 8;
  bool SignedSource = false;
  std::vector<uint16_t> Scale; // sample value to the kernels' depth, for sources up to 16 bits
  std::shared_ptr<const TTIFFYCbCrTables> YCbCr; // the YCbCr layout's tables
};
TTIFFConversion TIFFChooseConversion(const TTIFFReaderContext& C, TIEPixelFormat Target);
// Count pixels of R, G, B to B, G, R (also in place, Src == Dst); the writer's rows too.
void TIFFSwapRB24(const uint8_t* Src, uint8_t* Dst, int64_t Count);
// Whether the rows of the page can be converted at all (JPEG-compressed pages always can).
bool TIFFCanConvert(const TTIFFReaderContext& C, const TTIFFConversion& V);
// Writes the first min(Width, ImageWidth - Col) pixels of a decompressed chunky row into bitmap
// row Row from column Col (and into the mask).
void TIFFConvertChunkyRow(TTIFFReaderContext& C, const TTIFFConversion& V, TIEBitmap* Bitmap, uint8_t* Src,
                          int32_t Row, int32_t Col, int32_t Width);
// The same for one row of each sample plane (from column Col: tiles are read interleaved).
void TIFFConvertPlanarRow(TTIFFReaderContext& C, const TTIFFConversion& V, TIEBitmap* Bitmap,
                          uint8_t* const* Planes, int32_t Row, int32_t Col, int32_t Width);
// ---- JPEG strips with extra samples (tiff_jpeg_components.cpp) ----
// Whether the page's JPEG strips hold extra samples (alpha) beside RGB, grey or CMYK: their
// components are then decoded as stored and converted by the chunky row kernels.
bool TIFFJpegKeepsComponents(const TTIFFReaderContext& C);
// One such strip or tile of Rows rows of Width pixels at (Col, Row); failures set Aborting.
void TIFFDecodeJpegComponents(TTIFFReaderContext& C, const TTIFFConversion& V, TIEBitmap* Bitmap,
                              int32_t Row, int32_t Col, const uint8_t* Data, int64_t Size, int32_t Width,
                              int32_t Rows, TProgressRec& Progress);

// ---- Predictors (tiff_predictor.cpp) ----
// Running sums of bytes at distance Stride, in place: P[i] += P[i - Stride] from i = Stride.
void TIFFAccumulateBytes(uint8_t* P, int64_t Count, int32_t Stride);
// Undoes the floating-point predictor on a row of Samples values of Bytes bytes (2, 4 or 8), Stride
// values a pixel, in place; the values come out in the file's byte order. Clamp01 holds 32-bit
// values to 0..1 (the infinite and NaN ones to 1). Scratch holds the byte planes between rows.
void TIFFUndoFloatPredictor(uint8_t* Row, int64_t Samples, int32_t Stride, int32_t Bytes, bool LittleEndian,
                            bool Clamp01, std::vector<uint8_t>& Scratch);

// ---- Widening (tiff_widen.cpp) ----
// v of FromBits scaled to ToBits: v x max(ToBits) / max(FromBits), truncated (as ImageMagick
// narrows such samples; libtiff reads none of these depths).
uint32_t TIFFScaleSample(uint32_t v, int32_t FromBits, int32_t ToBits);
// Sets the source depth of V's widening and, for depths up to 16 bits, its table.
void TIFFPrepareWidening(TTIFFConversion& V, int32_t Bits, bool Signed);
// Widens Samples samples of a row (In) into Out, which has room for them at V.KernelBits.
void TIFFWidenRow(const TTIFFConversion& V, bool LittleEndian, const uint8_t* In, int64_t Samples, uint8_t* Out);

// Whether rows of the case read the bytes consumed so far (bi-level pages stop at the strip's end).
bool TIFFIsBilevelCase(const TTIFFConversion& V);

// ---- Metadata (tiff_metadata.cpp) ----
void ReadTIFFIPTC(TTIFFReaderContext& C, TIOParams* IOParams);
void ReadTIFFXMP(TTIFFReaderContext& C, TIOParams* IOParams);
void ReadTIFFImagingAnnot(TTIFFReaderContext& C, TIOParams* IOParams);
void ReadTIFFVevozAdAnnot(TTIFFReaderContext& C, TIOParams* IOParams);
void ReadTIFFICCProfile(TTIFFReaderContext& C, TIOParams* IOParams);
// The descriptive tags of the main directory and the EXIF, GPS and interoperability fields.
void ReadTIFFDescriptiveTags(TTIFFReaderContext& C, TIOParams* IOParams);

// ---- Old-style JPEG (tiff_oldjpeg.cpp) ----
void ReadTIFFOldJpeg(TTIFFReaderContext& C, TIEBitmap* Bitmap, TProgressRec& Progress);
// The number of values of a Huffman table: the sum of its 16 code-length counts.
int32_t JpegHuffmanCodeCount(const uint8_t* Bits);
// "W x H", as the messages of the reader give a size.
inline std::string TIFFSizeText(int64_t W, int64_t H) {
  return std::to_string(W) + " x " + std::to_string(H);
}
