// The TIFF reader: header, directories, the page's structure tags, its parameters, the target
// pixel format and the hand-over to strips, tiles or old-style JPEG.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <exception>
#include <new>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/icc.h"
#include "bitmap/mask.h"
#include "codecs/tiff.h"
#include "codecs/tiff_read_internal.h"
#include "core/checked_math.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "io/io_routines.h"
#include "core/image_size_limit.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

// ---- The context ----

bool TTIFFReaderContext::SubsampledYCbCr() const {
  auto valid = [](int32_t v) { return v == 1 || v == 2 || v == 4; };
  return PhotometricInterpretation == 6 && PlanarConfiguration != 2 && Compression != 7 && BitsPerSample == 8 &&
         SamplesPerPixel == 3 && valid(YCbCrSubSampling[0]) && valid(YCbCrSubSampling[1]) &&
         YCbCrSubSampling[0] * YCbCrSubSampling[1] > 1;
}

int32_t TTIFFReaderContext::RowsPerUnit() const {
  return SubsampledYCbCr() ? YCbCrSubSampling[1] : 1;
}

int64_t TTIFFReaderContext::RowLength(int32_t Width) const {
  if (SubsampledYCbCr()) {
    // Blocks of h x v luma samples and one Cb and one Cr each, side by side.
    const int32_t h = YCbCrSubSampling[0], v = YCbCrSubSampling[1];
    return (int64_t(Width) + h - 1) / h * (h * v + 2);
  }
  const int64_t n = PlanarConfiguration == 2 ? int64_t(Width) : int64_t(Width) * SamplesPerPixel;
  return (n * BitsPerSample + 7) / 8;
}

bool TTIFFReaderContext::RowProgressEvent(TProgressRec& Progress) {
  return IEDoProgressIfChanged(Progress, int32_t(IETrunc(val * per1)), lastPer);
}

int32_t TIFFCompressionFromTag(int32_t Value) {
  switch (Value) {
  case 1:
    return ioTIFF_UNCOMPRESSED;
  case 2:
    return ioTIFF_CCITT1D;
  case 3:
    return ioTIFF_G3FAX2D;
  case 4:
    return ioTIFF_G4FAX;
  case 5:
    return ioTIFF_LZW;
  case 6:
    return ioTIFF_OLDJPEG;
  case 7:
    return ioTIFF_JPEG;
  case 8:
    return ioTIFF_DEFLATE;
  case 32773:
    return ioTIFF_PACKBITS;
  case 32946:
    return ioTIFF_ZIP;
  default:
    return ioTIFF_UNKNOWN;
  }
}

int32_t TIFFPhotometricFromTag(int32_t Value) {
  switch (Value) {
  case 1:
    return ioTIFF_BLACKISZERO;
  case 2:
    return ioTIFF_RGB;
  case 3:
    return ioTIFF_RGBPALETTE;
  case 4:
    return ioTIFF_TRANSPMASK;
  case 5:
    return ioTIFF_CMYK;
  case 6:
    return ioTIFF_YCBCR;
  case 8:
    return ioTIFF_CIELAB;
  default:
    return ioTIFF_WHITEISZERO;
  }
}

void TIFFCheckSampleLimit(int64_t Width, int64_t Height, int64_t Samples, const std::string& What) {
  const int64_t limit = GetGlobalSettings()->MaxImagePixels();
  if (limit <= 0 || Width <= 0 || Height <= 0 || Samples <= kTIFFSamplesPerLimitPixel) return;
  int64_t samples = 0, most = 0;
  if (IETryMul(Width, Height, samples) && IETryMul(samples, Samples, samples) &&
      IETryMul(limit, kTIFFSamplesPerLimitPixel, most) && samples <= most)
    return;
  throw EIEException(What + ": " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels of " +
                     std::to_string(Samples) + " samples exceed the limit of " + std::to_string(limit) +
                     " pixels of " + std::to_string(kTIFFSamplesPerLimitPixel) + " samples (MaxImagePixels)");
}

bool TIFFCompressionDecoded(int32_t Value) {
  switch (Value) {
  case 1:
  case 2:
  case 3:
  case 4:
  case 5:
  case 7:
  case 8:
  case 32773:
  case 32946:
    return true;
  default:
    return false;
  }
}

std::string TIFFUnsupportedCompressionText(int32_t Value) {
  struct TName {
    int32_t Value;
    const char* Name;
  };
  static constexpr TName kNames[] = {
      {9, "JBIG"},           {10, "JBIG colour"},       {32766, "NeXT"},      {32771, "CCITT RLEW"},
      {32809, "ThunderScan"}, {32895, "IT8 CT"},         {32896, "IT8 LW"},    {32897, "IT8 MP"},
      {32898, "IT8 BL"},     {32908, "Pixar film"},     {32909, "Pixar log"}, {32947, "Kodak DCS"},
      {34661, "JBIG"},       {34676, "SGILog"},         {34677, "SGILog24"},  {34712, "JPEG 2000"},
      {34887, "LERC"},       {34925, "LZMA"},           {50000, "ZSTD"},      {50001, "WebP"},
      {50002, "JPEG XL"},
  };
  const char* name = "unknown";
  for (const TName& n : kNames)
    if (n.Value == Value) name = n.Name;
  return "TIFF compression " + std::to_string(Value) + " (" + name + ") is not supported";
}

namespace {

// A tag value held to the int32_t range (values beyond count as the range's end).
int32_t Int32Of(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The header: byte order, BigTIFF, first directory offset. False when unusable.
bool ReadTIFFHeader(TTIFFReaderContext& C, TStream* S, const TTIFFHeader* Provided, int64_t Base,
                    int64_t& FirstOffset) {
  TIETIFFIFDReader& ifd = C.MainIFD;
  if (Provided) {
    C.LittleEndian = Provided->Id == IETIFF_II;
    const uint32_t p = Provided->PosIFD;
    FirstOffset = IECondSwapDWord(p, !C.LittleEndian);
    ifd.IsBigTIFF = false;
    ifd.DataPosSize = 4;
  } else {
    uint8_t h[16] = {};
    S->SetPosition(Base);
    if (S->Read(h, 8) != 8) return false;
    const uint16_t id = IEGetLE16(h);
    C.LittleEndian = id == IETIFF_II;
    const bool le = C.LittleEndian;
    const uint16_t ver = IEGet16(h + 2, le);
    if (ver == IETIFF_BIGVERSION) {
      if (S->Read(h + 8, 8) != 8) return false;
      const uint16_t offSize = IEGet16(h + 4, le);
      const uint16_t reserved = IEGet16(h + 6, le);
      if (offSize != 8 || reserved != 0) return false;
      const uint64_t o = IEGet64(h + 8, le);
      FirstOffset = o > uint64_t(INT64_MAX) ? -1 : int64_t(o);
      ifd.IsBigTIFF = true;
      ifd.DataPosSize = 8;
    } else {
      FirstOffset = IEGet32(h + 4, le);
      ifd.IsBigTIFF = false;
      ifd.DataPosSize = 4;
    }
    if (id != IETIFF_II && id != IETIFF_MM) return false;
    if (FirstOffset <= 0) return false;
  }
  ifd.LittleEndian = C.LittleEndian;
  int64_t at = 0;
  return IETryAdd(Base, FirstOffset, at) && at < C.StreamSize();
}

// All values of BitsPerSample must agree; false when two differ.
bool ReadTIFFBitsPerSample(TTIFFReaderContext& C) {
  TIETIFFIFDReader& ifd = C.MainIFD;
  const int32_t t = ifd.FindTAG(IETAG_BitsPerSample);
  if (t < 0) {
    C.BitsPerSample = 1;
    return true;
  }
  std::vector<int64_t> v;
  ifd.ReadArrayIntegers(v, IETAG_BitsPerSample);
  if (v.empty()) {
    C.BitsPerSample = 1;
    return true;
  }
  for (size_t i = 1; i < v.size(); ++i)
    if (v[i] != v[0]) return false;
  C.BitsPerSample = Int32Of(v.back());
  return true;
}

void ReadTIFFExtraSamples(TTIFFReaderContext& C) {
  TIETIFFIFDReader& ifd = C.MainIFD;
  const int32_t t = ifd.FindTAG(IETAG_ExtraSamples);
  C.ExtraSamplesCount = t < 0 ? 0 : int32_t(std::min<int64_t>(ifd.GetDataNum(t), 10));
  for (int32_t i = 0; i < C.ExtraSamplesCount; ++i)
    C.ExtraSamplesVal[i] = Int32Of(ifd.GetItem(t, i));
  C.ExtraSamples = Int32Of(ifd.ReadInteger(IETAG_ExtraSamples, 0, 0));
}

// The colour map: 3 x 2^BitsPerSample values (reds, greens, blues), within the tag's count; 16-bit
// values keep their high byte.
void ReadTIFFColorMap(TTIFFReaderContext& C) {
  C.ColorMap.clear();
  TIETIFFIFDReader& ifd = C.MainIFD;
  if (ifd.FindTAG(IETAG_ColorMap) < 0 || C.BitsPerSample < 1 || C.BitsPerSample > 16) return;
  std::vector<int64_t> v;
  ifd.ReadArrayIntegers(v, IETAG_ColorMap);
  const int64_t entries = int64_t(1) << C.BitsPerSample;
  const int64_t n = std::min<int64_t>(entries, int64_t(v.size()) / 3);
  if (n <= 0) return;
  int64_t largest = 0;
  for (int64_t i = 0; i < 3 * n; ++i)
    largest = std::max(largest, v[size_t(i)]);
  const int32_t shift = largest > 255 ? 8 : 0;
  // Entries the tag does not hold stay black.
  C.ColorMap.assign(size_t(entries), TRGB{0, 0, 0});
  for (int64_t i = 0; i < n; ++i) {
    TRGB& e = C.ColorMap[size_t(i)];
    e.r = uint8_t(v[size_t(i)] >> shift);
    e.g = uint8_t(v[size_t(n + i)] >> shift);
    e.b = uint8_t(v[size_t(2 * n + i)] >> shift);
  }
}

void ReadTIFFTransferFunction(TTIFFReaderContext& C) {
  std::vector<int64_t> v;
  C.MainIFD.ReadArrayIntegers(v, IETAG_TransferFunction);
  C.TransferFunction.clear();
  if (C.BitsPerSample < 1 || C.BitsPerSample > 16 || v.empty()) return;
  const size_t entries = size_t(1) << C.BitsPerSample;
  C.TransferFunction.resize(entries);
  for (size_t i = 0; i < entries; ++i)
    for (size_t k = 0; k < 3; ++k) {
      const size_t at = v.size() >= 3 * entries ? k * entries + i : i;
      C.TransferFunction[i][k] = at < v.size() ? uint16_t(v[at]) : 0;
    }
}

// The YCbCr coefficients and the reference black and white, as floats the way libtiff keeps them;
// a tag with fewer values than it needs leaves the defaults.
void ReadTIFFYCbCrTags(TTIFFReaderContext& C) {
  TIETIFFIFDReader& ifd = C.MainIFD;
  auto read = [&](uint16_t Tag, float* Values, int32_t Count) {
    const int32_t t = ifd.FindTAG(Tag);
    if (t < 0 || ifd.GetDataNum(t) < Count) return;
    for (int32_t i = 0; i < Count; ++i)
      Values[i] = float(ifd.ReadRational(Tag, i, Values[i]));
  };
  read(IETAG_YCbCrCoefficients, C.YCbCrCoefficients, 3);
  read(IETAG_ReferenceBlackWhite, C.ReferenceBlackWhite, 6);
}

void ReadStructureTags(TTIFFReaderContext& C) {
  TIETIFFIFDReader& ifd = C.MainIFD;
  C.SamplesPerPixel = Int32Of(ifd.ReadInteger(IETAG_SamplesPerPixel, 0, 1));
  const int64_t rps = ifd.ReadInteger(IETAG_RowsPerStrip, 0, C.ImageHeight);
  C.RowsPerStrip = (rps == 0 || rps == -1 || rps > C.ImageHeight || rps < 0) ? C.ImageHeight : int32_t(rps);
  C.SampleFormat = uint16_t(ifd.ReadInteger(IETAG_SampleFormat, 0, 1));
  C.PhotometricInterpretation = uint16_t(ifd.ReadInteger(IETAG_Photometric, 0, 2));
  C.PlanarConfiguration = uint16_t(ifd.ReadInteger(IETAG_PlanarConfiguration, 0, 1));
  C.Orientation = uint16_t(ifd.ReadInteger(IETAG_Orientation, 0, 1));
  C.Compression = uint16_t(ifd.ReadInteger(IETAG_Compression, 0, 1));
  C.Predictor = Int32Of(ifd.ReadInteger(IETAG_Predictor, 0, 1));
  C.T4Options = Int32Of(ifd.ReadInteger(IETAG_T4Options, 0, 0));
  C.T6Options = Int32Of(ifd.ReadInteger(IETAG_T6Options, 0, 0));
  C.FillOrder = Int32Of(ifd.ReadInteger(IETAG_FillOrder, 0, 1));
  if (C.FillOrder != 1 && C.FillOrder != 2) C.FillOrder = 1;
  C.Software = ifd.ReadString(IETAG_Software, true);
  C.JPEGProc = Int32Of(ifd.ReadInteger(IETAG_JPEGProc, 0, 0));
  C.JPEGInterchangeFormat = ifd.ReadInteger(IETAG_JPEGInterchangeFormat, 0, 0);
  C.JPEGInterchangeFormatLength = ifd.ReadInteger(IETAG_JPEGInterchangeFormatLength, 0, 0);
  C.JPEGRestartInterval = Int32Of(ifd.ReadInteger(IETAG_JPEGRestartInterval, 0, 0));
  const int32_t perSample = std::clamp(C.SamplesPerPixel, 0, 7);
  for (int32_t i = 0; i < perSample; ++i) {
    C.JPEGLosslessPredictors[size_t(i)] = ifd.ReadInteger(IETAG_JPEGLosslessPredictors, i, 0);
    C.JPEGPointTransforms[size_t(i)] = ifd.ReadInteger(IETAG_JPEGPointTransforms, i, 0);
    C.JPEGQTables[size_t(i)] = ifd.ReadInteger(IETAG_JPEGQTables, i, 0);
    C.JPEGDCTables[size_t(i)] = ifd.ReadInteger(IETAG_JPEGDCTables, i, 0);
    C.JPEGACTables[size_t(i)] = ifd.ReadInteger(IETAG_JPEGACTables, i, 0);
  }
  ReadTIFFExtraSamples(C);
  for (int32_t i = 0; i < 2; ++i) {
    const int64_t v = ifd.ReadInteger(IETAG_YCbCrSubSampling, i, 0);
    C.YCbCrSubSampling[i] = v == 0 ? 2 : Int32Of(v);
  }
  ReadTIFFYCbCrTags(C);
  ifd.ReadArrayIntegers(C.StripOffsets, IETAG_StripOffsets);
  ifd.ReadArrayIntegers(C.StripByteCounts, IETAG_StripByteCounts);
  ifd.ReadArrayIntegers(C.TileOffsets, IETAG_TileOffsets);
  ifd.ReadArrayIntegers(C.TileByteCounts, IETAG_TileByteCounts);
}

// Reads directory 0 at Offset with the main directory's byte order and stream.
void ReadSubDirectory(TTIFFReaderContext& C, TIETIFFIFDReader& Sub, const TIETIFFIFDReader& From,
                      int64_t Offset, int64_t Base) {
  Sub.LittleEndian = From.LittleEndian;
  Sub.Stream = From.Stream;
  Sub.StreamBase = Base;
  Sub.IsBigTIFF = false;
  Sub.DataPosSize = 4;
  int32_t scratch = 0;
  Sub.ReadIFD(0, Offset, scratch);
  (void)C;
}

// Target pixel format (and whether the decode goes to a separate floating-point bitmap). Integer
// samples of other depths are widened to the target's; floats of any width count as 32-bit ones.
TIEPixelFormat ChooseTargetFormat(const TTIFFReaderContext& C, bool Native, bool& SeparateFloat) {
  const int32_t B = C.BitsPerSample, S = C.SamplesPerPixel, P = C.PhotometricInterpretation;
  const bool grey = P == 0 || P == 1;
  const bool isFloat = C.SampleFormat == 3 && (B == 16 || B == 32 || B == 64);
  const bool integer = C.SampleFormat != 3 && B <= 32;
  SeparateFloat = false;
  if (B == 1 && S == 1 && P != 3) return ie1g;
  if (Native) {
    if (B == 8 && S == 1 && P == 3) return ie8p;
    if (B == 8 && S == 1 && grey) return ie8g;
    if (integer && B > 8 && grey) return ie16g;
    if (isFloat && grey) return ie32f;
    if (integer && B > 1 && S >= 4 && P == 5) return ieCMYK;
    if (integer && B > 8 && S == 3 && P == 2) return ie48RGB;
    if (isFloat && S == 3 && P == 2) return ie48RGB;
    return ie24RGB;
  }
  if (isFloat && grey) {
    SeparateFloat = true;
    return ie32f;
  }
  return ie24RGB;
}

bool PageHasAlpha(const TTIFFReaderContext& C) {
  const int32_t S = C.SamplesPerPixel;
  return (S == 4 && C.ExtraSamples == 2) || (S > 3 && C.ExtraSamplesCount >= 1) ||
         (S == 2 && C.BitsPerSample == 8) ||
         (S > 1 && C.ExtraSamplesCount >= 1 && C.ExtraSamplesVal[0] == 1) ||
         (S == 4 && C.PhotometricInterpretation == 2);
}

void SetAborting(TProgressRec& Progress, const std::string& Why) {
  IEFail(Progress, "TIFF: " + Why);
}

// Why the header was refused: too short, no byte-order mark, or a first directory the file does
// not reach (a copy cut short).
std::string HeaderFailure(TStream* S, int64_t Base) {
  uint8_t b[4] = {};
  S->SetPosition(Base);
  if (S->Size() - Base < 8 || S->Read(b, 4) != 4) return "the file ends inside its header";
  const bool marked = (b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M');
  return marked ? "the first directory lies beyond the end of the file" : "no TIFF header";
}

// Reads the page's tags and parameters; false (Aborting set or a missing page) stops the read.
struct TReadArgs {
  TIEBitmap* Bitmap;
  TStream* Stream;
  int32_t& numi;
  TIOParams* IOParams;
  TProgressRec& Progress;
  bool Preview;
  std::unique_ptr<TIEMask>& AlphaChannel;
  bool TranslateBase, IgnoreAlpha, IsExifThumb, IsEXIFData;
  const TTIFFHeader* ProvidedHeader;
};

void FillPageParams(TTIFFReaderContext& C, TReadArgs& a, int32_t numi) {
  TIOParams* p = a.IOParams;
  p->SetBitsPerSample(C.BitsPerSample);
  p->SetSamplesPerPixel(C.SamplesPerPixel);
  p->SetWidth(C.ImageWidth);
  p->SetHeight(C.ImageHeight);
  p->SetOriginalWidth(C.ImageWidth);
  p->SetOriginalHeight(C.ImageHeight);
  p->SetTIFF_BigTIFF(C.MainIFD.IsBigTIFF);
  p->SetTIFF_ByteOrder(C.LittleEndian ? ioLittleEndian : ioBigEndian);
  p->SetImageCount(numi);
  p->SetTIFF_Orientation(C.Orientation);
  TIOTIFFCompression comp = TIOTIFFCompression(TIFFCompressionFromTag(C.Compression));
  if (comp == ioTIFF_G3FAX2D && !(C.T4Options & 1)) comp = ioTIFF_G3FAX1D;
  p->SetTIFF_Compression(comp);
  p->SetTIFF_PhotometInterpret(TIOTIFFPhotometInterpret(TIFFPhotometricFromTag(C.PhotometricInterpretation)));
  p->SetTIFF_PlanarConf(C.PlanarConfiguration);
  p->SetTIFF_FillOrder(C.FillOrder);
  ReadTIFFDescriptiveTags(C, p);
  p->FreeColorMap();
  if (!C.ColorMap.empty()) p->InitColorMap(int32_t(C.ColorMap.size()), C.ColorMap.data());
  // Resolution: centimetres turn into inches; 0 takes the global default.
  const double factor = p->EXIF_ResolutionUnit() == 3 ? 2.54 : 1.0;
  const double rx = p->EXIF_XResolution() * factor, ry = p->EXIF_YResolution() * factor;
  const TIEGlobalSettings* s = GetGlobalSettings();
  auto dpiOf = [](double v, int32_t def) {
    if (!std::isfinite(v)) return def;
    const double r = IERound(std::clamp(v, -2147483648.0, 2147483647.0));
    return r == 0 ? def : int32_t(r);
  };
  const int32_t dx = dpiOf(rx, 0), dy = dpiOf(ry, 0);
  if (dx == 0 && dy == 0) {
    p->SetDefaultDpi();
  } else {
    p->SetDpiX(dx != 0 ? dx : s->DefaultDpiX());
    p->SetDpiY(dy != 0 ? dy : s->DefaultDpiY());
  }
  p->SetEXIFResolutionKeepDpi(rx, ry);
  auto posOf = [&](uint16_t tag) {
    const double v = C.MainIFD.ReadRational(tag, 0, 0) * factor;
    return std::isfinite(v) ? int32_t(IETrunc(std::clamp(v, -2147483648.0, 2147483647.0))) : 0;
  };
  p->SetTIFF_XPos(posOf(IETAG_XPosition));
  p->SetTIFF_YPos(posOf(IETAG_YPosition));
}

// The byte pixels the data do not reach take: the background of the page's photometric, what a
// sample of 0 shows. Min-is-white pages (a fax whose data end before its last row, say) read as
// grey or colour are white there, as libtiff and ImageMagick show them; every other page is black.
uint8_t BackgroundByte(const TTIFFReaderContext& C, const TIEBitmap* Bitmap) {
  if (C.PhotometricInterpretation != 0) return 0;
  switch (Bitmap->PixelFormat()) {
  case ie1g:
  case ie8g:
  case ie16g:
  case ie24RGB:
  case ie48RGB:
    return 0xFF;
  default:
    return 0;
  }
}

// Every pixel of the bitmap as the background (BackgroundByte), the padding at the end of every
// row cleared.
void FillBackground(TTIFFReaderContext& C, TIEBitmap* Bitmap) {
  const uint8_t background = BackgroundByte(C, Bitmap);
  if (background == 0) {
    Bitmap->Fill(0.0);
    return;
  }
  const int64_t rowLen = Bitmap->RowLen();
  const int64_t used = std::min(IEUsedRowBytes(Bitmap->Width(), Bitmap->BitCount()), rowLen);
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    std::memset(row, background, size_t(used));
    if (used < rowLen) std::memset(row + used, 0, size_t(rowLen - used));
  }
  Bitmap->Changed();
}

// Sets what no strip or tile wrote to the background (BackgroundByte), and clears the padding at
// the end of every row.
void ClearNotWritten(TTIFFReaderContext& C, TIEBitmap* Bitmap) {
  const uint8_t background = BackgroundByte(C, Bitmap);
  const int64_t rowLen = Bitmap->RowLen();
  const int32_t bits = Bitmap->BitCount(), w = Bitmap->Width();
  const int64_t used = std::min(IEUsedRowBytes(w, bits), rowLen);
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    if (used < rowLen) std::memset(row + used, 0, size_t(rowLen - used));
    const size_t first = size_t(y / C.UnitHeight) * size_t(C.UnitsAcross);
    for (int32_t u = 0; u < C.UnitsAcross; ++u) {
      const size_t i = first + size_t(u);
      if (i < C.UnitRows.size() && y % C.UnitHeight < C.UnitRows[i]) continue;
      const int64_t x0 = int64_t(u) * C.UnitWidth, x1 = std::min<int64_t>(x0 + C.UnitWidth, w);
      const int64_t b0 = x0 * bits / 8, b1 = std::min(used, (x1 * bits + 7) / 8);
      if (b1 > b0) std::memset(row + b0, background, size_t(b1 - b0));
    }
  }
  C.UnitRows.clear();
  Bitmap->Changed();
}

// Strips and tiles other than JPEG ones write whole rows of their rectangle, so the bitmap is not
// cleared first: the units they make are tracked instead (tiles only of a byte a pixel or more,
// whose columns start on a byte). False when the bitmap has to be cleared beforehand.
bool TrackWrittenUnits(TTIFFReaderContext& C, const TIEBitmap* Bitmap, bool Tiled) {
  if (C.Compression == 7) return false;
  if (Tiled && (Bitmap->BitCount() < 8 || C.TileWidth <= 0 || C.TileLength <= 0)) return false;
  C.UnitWidth = Tiled ? C.TileWidth : std::max(C.ImageWidth, 1);
  C.UnitHeight = Tiled ? C.TileLength : 1;
  C.UnitsAcross = int32_t((int64_t(C.ImageWidth) + C.UnitWidth - 1) / C.UnitWidth);
  const int64_t down = (int64_t(C.ImageHeight) + C.UnitHeight - 1) / C.UnitHeight;
  // A page of very many tiny tiles is cleared rather than tracked.
  if (int64_t(C.UnitsAcross) * down > (int64_t(1) << 22) + C.ImageHeight) return false;
  try {
    C.UnitRows.assign(size_t(int64_t(C.UnitsAcross) * down), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Float grey on its way to a 24-bit picture: values outside 0..1 are held to it (not a number
// is black), so that the narrowing does not wrap them round.
void ClampToUnit(TIEBitmap* Bitmap) {
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    auto* row = static_cast<float*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < Bitmap->Width(); ++x)
      row[x] = row[x] >= 1.0f ? 1.0f : row[x] > 0.0f ? row[x] : 0.0f;
  }
}

void DecodePage(TTIFFReaderContext& C, TReadArgs& a, std::unique_ptr<TIEBitmap>& FloatBitmap) {
  TIOParams* p = a.IOParams;
  TProgressRec& Progress = a.Progress;
  // Old-style JPEG.
  if ((C.Compression == 6 || (C.JPEGInterchangeFormat != 0 && C.Compression != 5 && C.Compression != 7)) &&
      C.JPEGProc < 2) {
    ReadTIFFOldJpeg(C, a.Bitmap, Progress);
    return;
  }
  if (C.ImageWidth <= 0 || C.ImageHeight <= 0) {
    SetAborting(Progress, "the page has no size (" + TIFFSizeText(C.ImageWidth, C.ImageHeight) + ")");
    return;
  }
  // A compression without a decoder is a failure with its name, not a black page.
  if (!TIFFCompressionDecoded(C.Compression)) {
    IEFail(Progress, TIFFUnsupportedCompressionText(C.Compression));
    return;
  }
  // One sample per pixel is laid out the same either way.
  if (C.SamplesPerPixel == 1) C.PlanarConfiguration = 1;
  if (C.BitsPerSample == 1 && C.SamplesPerPixel == 1 && C.PhotometricInterpretation == 2) {
    C.PhotometricInterpretation = 1;
    p->SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
  }
  // Subsampled chroma planes are smaller than the luma plane; libtiff reads none either.
  const int32_t h = C.YCbCrSubSampling[0], v = C.YCbCrSubSampling[1];
  if (C.PhotometricInterpretation == 6 && C.PlanarConfiguration == 2 && C.Compression != 7 && h * v != 1) {
    SetAborting(Progress, "YCbCr in separate planes with subsampling " + std::to_string(h) + " x " +
                              std::to_string(v) + " is not read");
    return;
  }
  bool separate = false;
  const TIEPixelFormat format = ChooseTargetFormat(C, p->NativePixelFormat(), separate);
  // A sample layout without a conversion fails rather than giving a blank page.
  if (!TIFFCanConvert(C, TIFFChooseConversion(C, format))) {
    SetAborting(Progress, std::to_string(C.BitsPerSample) + " bits x " + std::to_string(C.SamplesPerPixel) +
                              " samples (photometric " + std::to_string(C.PhotometricInterpretation) +
                              ", planar " + std::to_string(C.PlanarConfiguration) + ") are not read");
    return;
  }
  TIEBitmap* target = a.Bitmap;
  if (separate) {
    FloatBitmap = std::make_unique<TIEBitmap>();
    target = FloatBitmap.get();
  }
  // Not cleared: what the strips or tiles leave is cleared after them, or all of it before them.
  if (!target->AllocateToWrite(C.ImageWidth, C.ImageHeight, format) || target->Width() != C.ImageWidth) {
    SetAborting(Progress, "no memory for " + TIFFSizeText(C.ImageWidth, C.ImageHeight) + " pixels");
    return;
  }
  if (format == ie8p) {
    const int32_t n = std::min(p->ColorMapCount(), 256);
    for (int32_t i = 0; i < n; ++i)
      target->SetPalette(i, p->ColorMap()[i]);
  }
  // Pixels the data do not reach take the background (BackgroundByte: black but on min-is-white
  // pages): set afterwards where the strips or tiles are tracked, else beforehand.
  const bool tiled = C.TileWidth > 0 || C.TileLength >= 1;
  const bool tracked = TrackWrittenUnits(C, target, tiled);
  if (!tracked) FillBackground(C, target);
  if (!tiled && C.StripOffsets.empty()) {
    if (tracked) ClearNotWritten(C, target);
    SetAborting(Progress, "the page has no strip offsets");
    return;
  }
  try {
    if (tiled) {
      if (C.TileOffsets.empty() && !C.StripOffsets.empty()) {
        C.TileOffsets = C.StripOffsets;
        C.TileByteCounts = C.StripByteCounts;
      }
      if (!C.TileOffsets.empty()) ReadTIFFTiles(C, target, Progress, p->TIFF_GetTile());
    } else {
      ReadTIFFStrips(C, target, Progress);
    }
  } catch (...) {
    if (tracked) ClearNotWritten(C, target);
    throw;
  }
  if (tracked) ClearNotWritten(C, target);
  // Single floats are stretched to their range when the parameters ask for it; half and double
  // floats are read as stored (0 black, 1 white), as other readers show them.
  const bool stretch = target->PixelFormat() == ie32f && C.BitsPerSample == 32 && p->TIFF_Normalize32fImages();
  if (stretch) target->Normalize();
  if (separate) {
    ClampToUnit(FloatBitmap.get());
    if (a.Bitmap->Allocate(C.ImageWidth, C.ImageHeight, ie24RGB))
      a.Bitmap->CopyAndConvertFormat(FloatBitmap.get());
  }
}

void ReadStream(TTIFFReaderContext& C, TReadArgs& a) {
  TStream* S = a.Stream;
  TIOParams* p = a.IOParams;
  TProgressRec& Progress = a.Progress;
  a.numi = 0;
  C.RefParams = p;
  C.IsEXIFData = a.IsEXIFData;
  C.MainIFD.Stream = S;
  C.MainIFD.StreamBase = a.TranslateBase ? S->Position() : 0;
  C.SetStreamSize(S->Size());
  const int64_t base = C.MainIFD.StreamBase;

  int64_t first = 0;
  if (!ReadTIFFHeader(C, S, a.ProvidedHeader, base, first)) {
    SetAborting(Progress, HeaderFailure(S, base));
    return;
  }
  const bool found = C.MainIFD.ReadIFD(p->TIFF_ImageIndex(), first, a.numi);
  // A page is whole once its directory is: a file cut inside its first one holds none.
  if (a.numi == 0 && !a.IsEXIFData && !a.IsExifThumb)
    return SetAborting(Progress, "no page (the file ends inside its first directory)");
  // A page beyond the chain leaves the parameters as they were; a load then has no image.
  if (!found) return;
  if (p->TIFF_SubIndex() > -1) {
    const int64_t sub = C.MainIFD.ReadInteger(IETAG_SubIFDs, p->TIFF_SubIndex(), 0);
    int32_t scratch = 0;
    if (sub > 0) C.MainIFD.ReadIFD(0, sub, scratch);
  }
  // The sub-directories count from the main directory's base, so that EXIF blocks found inside
  // other files keep their GPS and interoperability data.
  const int64_t exif = C.MainIFD.ReadInteger(IETAG_ExifIFD, 0, 0);
  if (exif > 0) {
    ReadSubDirectory(C, C.ExifIFD, C.MainIFD, exif, base);
    p->SetEXIF_HasEXIFData(true);
  } else if (a.IsEXIFData) {
    C.ExifIFD.Assign(&C.MainIFD);
  }
  const int64_t gps = C.MainIFD.ReadInteger(IETAG_GPSIFD, 0, 0);
  if (gps > 0) ReadSubDirectory(C, C.GpsIFD, C.MainIFD, gps, base);
  const int64_t interop = C.ExifIFD.ReadInteger(IETAG_InteropIFD, 0, 0);
  if (interop > 0) ReadSubDirectory(C, C.InteropIFD, C.ExifIFD, interop, base);

  TIETIFFIFDReader& ifd = C.MainIFD;
  const int64_t tw = ifd.ReadInteger(IETAG_TileWidth, 0, -1), tl = ifd.ReadInteger(IETAG_TileLength, 0, -1);
  C.TileWidth = Int32Of(tw);
  C.TileLength = Int32Of(tl);
  int64_t w = 0, h = 0;
  if (p->TIFF_GetTile() != -1 && tw != -1 && tl != -1) {
    w = tw;
    h = tl;
  } else {
    w = ifd.ReadInteger(IETAG_ImageWidth, 0, 0);
    h = ifd.ReadInteger(IETAG_ImageLength, 0, 0);
  }
  // Sizes beyond the 32-bit range are unusable.
  if (w < 0 || h < 0 || w > INT32_MAX || h > INT32_MAX) {
    SetAborting(Progress, "invalid size " + TIFFSizeText(w, h));
    return;
  }
  C.ImageWidth = int32_t(w);
  C.ImageHeight = int32_t(h);
  if (!ReadTIFFBitsPerSample(C)) {
    SetAborting(Progress, "the bits per sample cannot be read");
    return;
  }
  ReadStructureTags(C);
  if (C.BitsPerSample == 1 && C.SamplesPerPixel == 1 && C.Compression >= 1 && C.Compression <= 4 &&
      C.PhotometricInterpretation == 2)
    C.PhotometricInterpretation = 0;
  C.JPEGTables = ifd.ReadRawDataAsArrayOfByte(IETAG_JPEGTables);
  ReadTIFFColorMap(C);
  ReadTIFFTransferFunction(C);
  if (p->GetMetaData()) {
    ReadTIFFIPTC(C, p);
    ReadTIFFXMP(C, p);
  }
  p->SetTIFF_PhotoshopImageResources(ifd.ReadRawDataAsArrayOfByte(IETAG_Photoshop));
  p->SetTIFF_PhotoshopImageSourceData(ifd.ReadRawDataAsArrayOfByte(IETAG_PhotoshopSourceData));
  ReadTIFFImagingAnnot(C, p);
  ReadTIFFVevozAdAnnot(C, p);
  ReadTIFFICCProfile(C, p);
  FillPageParams(C, a, a.numi);

  if ((p->Width() == 0 || p->Height() == 0) && !a.IsExifThumb) {
    SetAborting(Progress, "the page has no size (" + TIFFSizeText(p->Width(), p->Height()) + ")");
    return;
  }
  if (a.Preview) return;

  // Values the decoders cannot take are refused before anything is allocated.
  const int32_t B = C.BitsPerSample, S_ = C.SamplesPerPixel;
  if (B < 1 || B > 64 || S_ < 1 || int64_t(B) * S_ > kTIFFMaxBitsPerPixel ||
      (C.PlanarConfiguration == 2 && S_ > kTIFFMaxPlanes)) {
    SetAborting(Progress, std::to_string(B) + " bits x " + std::to_string(S_) + " samples are not read");
    return;
  }
  if (C.ImageWidth > 0 && C.ImageHeight > 0) {
    IECheckImageSizeLimit(C.ImageWidth, C.ImageHeight, "TIFF");
    TIFFCheckSampleLimit(C.ImageWidth, C.ImageHeight, C.SamplesPerPixel, "TIFF");
  }

  C.IgnoreAlpha = a.IgnoreAlpha;
  if (!a.IgnoreAlpha && PageHasAlpha(C)) {
    if (!a.AlphaChannel) a.AlphaChannel = std::make_unique<TIEMask>();
  }
  if (a.AlphaChannel && !a.IgnoreAlpha) {
    a.AlphaChannel->AllocateBits(std::max(C.ImageWidth, 0), std::max(C.ImageHeight, 0), 8);
    a.AlphaChannel->Fill(255);
    a.AlphaChannel->SetFull(true);
    C.AlphaChannel = a.AlphaChannel.get();
  } else {
    C.IgnoreAlpha = true;
  }
  if (a.IsExifThumb && (C.ImageWidth > 1024 || C.ImageHeight > 1024)) {
    SetAborting(Progress, "a thumbnail of " + TIFFSizeText(C.ImageWidth, C.ImageHeight) + " pixels is refused");
    return;
  }
  std::unique_ptr<TIEBitmap> floatBitmap;
  DecodePage(C, a, floatBitmap);
  if (!*Progress.Aborting && p->TIFF_EnableAdjustOrientation() && a.Bitmap) {
    IEAdjustEXIFOrientation(a.Bitmap, C.Orientation);
    p->SetTIFF_Orientation(1);
  }
}

} // namespace

void ReadTIFFStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, const TIETIFFReadOptions& O) {
  TProgressRec silent;
  TProgressRec& Progress = O.Progress ? *O.Progress : silent;
  int32_t pages = 0;
  int32_t& numi = O.PageCount ? *O.PageCount : pages;
  std::unique_ptr<TIEMask> ownMask;
  std::unique_ptr<TIEMask>& AlphaChannel = O.AlphaChannel ? *O.AlphaChannel : ownMask;
  const bool Preview = O.Preview;
  TAbortFlagScope flag(Progress);
  numi = 0;
  if (!Stream || !IOParams || (!Bitmap && !Preview)) {
    IEFail(Progress, "TIFF: no stream, parameters or bitmap");
    return;
  }
  TTIFFReaderContext C;
  TReadArgs a{Bitmap,       Stream,          numi,          IOParams,      Progress,     Preview,
              AlphaChannel, O.TranslateBase, O.IgnoreAlpha, O.IsExifThumb, O.IsEXIFData, O.ProvidedHeader};
  std::exception_ptr escape;
  try {
    ReadStream(C, a);
  } catch (const EIENotAvailable& e) {
    // A seam passes on; limits and unusable data end the read the codec way.
    IEFail(Progress, e.what());
    escape = std::current_exception();
  } catch (const EIEException& e) {
    IEFail(Progress, IEFormatReason("TIFF", e.what()));
  } catch (const std::bad_alloc&) {
    IEFail(Progress, "TIFF: out of memory");
  }
  // The end step runs in every case.
  if (IOParams->InputICCProfile_Assigned()) {
    TIEICC* icc = IOParams->InputICCProfile();
    if (icc->IsTransforming())
      icc->FreeTransform();
    else if (Bitmap && !Preview && icc->Raw())
      Bitmap->ColorProfile()->Assign(icc);
  }
  if (escape) std::rethrow_exception(escape);
}

void ReadTIFFStream(TIEBitmap* Bitmap, TStream* Stream, int32_t& numi, TIOParams* IOParams,
                    TProgressRec& Progress, bool Preview, std::unique_ptr<TIEMask>& AlphaChannel,
                    bool TranslateBase, bool IgnoreAlpha, bool IsExifThumb, bool IsEXIFData,
                    const TTIFFHeader* ProvidedHeader) {
  ReadTIFFStream(Stream, Bitmap, IOParams,
                 {.Preview = Preview,
                  .Progress = &Progress,
                  .PageCount = &numi,
                  .AlphaChannel = &AlphaChannel,
                  .TranslateBase = TranslateBase,
                  .IgnoreAlpha = IgnoreAlpha,
                  .IsExifThumb = IsExifThumb,
                  .IsEXIFData = IsEXIFData,
                  .ProvidedHeader = ProvidedHeader});
}
