// TIFF writer: the form of the page (parameters brought in step with the bitmap), the header or
// the link into an existing chain of pages, the tags, and the directory at the end.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "bitmap/codec_pixels.h"
#include "bitmap/color_reduce.h"
#include "bitmap/icc.h"
#include "codecs/sample_form.h"
#include "io/tiff_format.h"
#include "io/tiff_ifd.h"
#include "codecs/tiff_write.h"
#include "codecs/tiff_write_internal.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "io/io_params_containers.h"
#include "io/iptc.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Widens a sample form that is still the one a load left to what the image holds. True when one
// sample of fewer than 8 bits is to hold colours: a palette, not grey levels.
bool WidenLoadedForm(TIEBitmap* B, TIOParams* P) {
  const TIEWriteForm f = IEWriteForm(B, P, TIEFormatRoom{.PaletteFrom = 1, .AlphaChannel = true});
  if (f.Widened) IEAdjustSampleForm(P, f.BitsPerSample, f.SamplesPerPixel);
  return f.Palette && f.SamplesPerPixel == 1 && f.BitsPerSample < 8;
}

// Brings the parameters in step with the bitmap; Owned receives a replacement bitmap when one is
// needed. Returns the bitmap to write.
TIEBitmap* AdjustParams(TIEBitmap* B, TIOParams* P, TTIFFWriterContext& C, std::unique_ptr<TIEBitmap>& Owned) {
  auto setForm = [&](int32_t bps, int32_t spp) { IEAdjustSampleForm(P, bps, spp); };
  // Formats without rows of their own, and palettes (whose indexes only mean something through
  // the palette), are written from an RGB copy.
  const TIEPixelFormat pf0 = B->PixelFormat();
  if (pf0 == ie8p || pf0 == ieCIELab || pf0 == ie32RGB) B = (Owned = IEConvertedCopy(B, ie24RGB)).get();
  const bool lowPalette = WidenLoadedForm(B, P);
  // libtiff reads an old-style JPEG page only in part (a height off the 16-row grid ends in a
  // fractional scan line) and calls the form deprecated: a page asked for in it, an old-style page
  // loaded and saved again say, is written as JPEG. EXIF still prescribes it for its thumbnail.
  if (P->TIFF_Compression() == ioTIFF_OLDJPEG && !C.ExifThumbnail) P->SetTIFF_Compression(ioTIFF_JPEG);
  if (P->TIFF_Compression() == ioTIFF_JPEG || P->TIFF_Compression() == ioTIFF_OLDJPEG) {
    // The JPEG writer takes RGB, grey and CMYK.
    B = IEBitmapInFormat(B, {ie24RGB, ie8g, ieCMYK}, ie24RGB, Owned);
  }
  if (P->TIFF_Compression() == ioTIFF_JPEG) {
    const int32_t spp = P->SamplesPerPixel();
    setForm(8, spp == 1 || spp == 3 ? spp : 3);
  }
  TIEPixelFormat px = B->PixelFormat();
  const bool alpha = IETIFFAlphaInUse(B);
  if ((px == ie1g || px == ie24RGB) && P->SamplesPerPixel() == 1 && P->BitsPerSample() == 1)
    P->SetTIFF_PhotometInterpret(lowPalette ? ioTIFF_RGBPALETTE : ioTIFF_BLACKISZERO);
  if (px == ie24RGB && P->SamplesPerPixel() <= 2 && P->BitsPerSample() == 8) {
    if (!alpha) {
      P->SetTIFF_PhotometInterpret(ioTIFF_RGBPALETTE);
      setForm(8, 1);
    } else {
      P->SetTIFF_PhotometInterpret(ioTIFF_RGB);
      setForm(8, 4);
      P->SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
    }
  }
  const auto pm = [&] { return P->TIFF_PhotometInterpret(); };
  if (P->BitsPerSample() == 1 && P->SamplesPerPixel() == 1 &&
      (pm() == ioTIFF_WHITEISZERO || pm() == ioTIFF_BLACKISZERO)) {
    TRGB dark{}, light{};
    B = IEOneBitBitmap(B, dark, light, Owned);
  } else if (px == ie1g) {
    B = (Owned = IEConvertedCopy(B, ie24RGB)).get();
  }
  px = B->PixelFormat();
  const int32_t bps = P->BitsPerSample();
  if (P->SamplesPerPixel() == 1 && (bps < 9 || bps == 16) && (bps > 1 || pm() == ioTIFF_RGBPALETTE) &&
      px == ie24RGB && bps >= 1) {
    C.NCol = std::min(1 << std::min(bps, 8), 256);
    C.qt = std::make_unique<TIEQuantizer>(B, std::span<TRGB>(C.Palette), C.NCol);
    if (!C.qt->GrayScale()) {
      const TIOTIFFCompression cm = P->TIFF_Compression();
      if (cm != ioTIFF_LZW && cm != ioTIFF_PACKBITS && cm != ioTIFF_ZIP) P->SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
      P->SetTIFF_PhotometInterpret(ioTIFF_RGBPALETTE);
      if (bps == 16) setForm(8, 1);
    } else {
      P->SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
    }
  } else if ((P->SamplesPerPixel() == 1 || P->SamplesPerPixel() == 4) && px == ie24RGB &&
             P->TIFF_PhotometInterpret() != ioTIFF_CMYK) {
    setForm(8, 3);
    P->SetTIFF_PhotometInterpret(ioTIFF_RGB);
  }
  if (pm() == ioTIFF_RGBPALETTE && P->SamplesPerPixel() >= 2) P->SetTIFF_PhotometInterpret(ioTIFF_RGB);
  if (px == ie48RGB) {
    setForm(16, 3);
    P->SetTIFF_PhotometInterpret(ioTIFF_RGB);
  }
  if (P->BitsPerSample() >= 9 && P->SamplesPerPixel() != 1 && px != ie48RGB) {
    setForm(8, 3);
    P->SetTIFF_PhotometInterpret(ioTIFF_RGB);
  }
  if ((pm() == ioTIFF_WHITEISZERO || pm() == ioTIFF_BLACKISZERO) && P->BitsPerSample() == 8 &&
      P->SamplesPerPixel() == 3)
    P->SetTIFF_PhotometInterpret(ioTIFF_RGB);
  if (pm() == ioTIFF_RGB && P->SamplesPerPixel() == 1 && P->BitsPerSample() == 1)
    P->SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
  if (pm() == ioTIFF_YCBCR && P->TIFF_Compression() != ioTIFF_JPEG && P->TIFF_Compression() != ioTIFF_OLDJPEG)
    P->SetTIFF_PhotometInterpret(ioTIFF_RGB);
  if (pm() == ioTIFF_RGB && P->SamplesPerPixel() >= 4) setForm(P->BitsPerSample(), 3);
  if (px == ieCMYK) {
    setForm(8, 4);
    P->SetTIFF_PhotometInterpret(ioTIFF_CMYK);
  }
  // The one-sample formats are stored at their own depth.
  if (px == ie8g || px == ie16g || px == ie32f) {
    setForm(px == ie8g ? 8 : px == ie16g ? 16 : 32, 1);
    P->SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
  }
  return B;
}

void SetContext(TIEBitmap* B, TIOParams* P, TTIFFWriterContext& C, bool& Invert) {
  const TIEPixelFormat px = B->PixelFormat();
  C.T4Options = 0;
  switch (P->TIFF_PhotometInterpret()) {
  case ioTIFF_WHITEISZERO:
  case ioTIFF_BLACKISZERO:
    C.Photomet = ioTIFF_BLACKISZERO;
    break;
  case ioTIFF_CMYK:
    C.Photomet = ioTIFF_CMYK;
    if (px != ie1g && px != ie8g && px != ie16g && px != ie32f) IEAdjustSampleForm(P, P->BitsPerSample(), 4);
    break;
  case ioTIFF_RGBPALETTE:
  case ioTIFF_CIELAB:
  case ioTIFF_RGB:
    C.Photomet = P->TIFF_PhotometInterpret();
    break;
  default:
    C.Photomet = ioTIFF_RGB;
  }
  Invert = false;
  const TIOTIFFPhotometInterpret before = C.Photomet;
  switch (P->TIFF_Compression()) {
  case ioTIFF_CCITT1D:
    C.Compression = 2;
    break;
  case ioTIFF_G3FAX1D:
    C.Compression = 3;
    break;
  case ioTIFF_G3FAX2D:
    C.Compression = 3;
    C.T4Options = 1;
    break;
  case ioTIFF_G4FAX:
    C.Compression = 4;
    break;
  case ioTIFF_LZW:
    C.Compression = 5;
    C.Predictor = 2;
    break;
  case ioTIFF_OLDJPEG:
  case ioTIFF_JPEG:
    C.Compression = P->TIFF_Compression() == ioTIFF_JPEG ? 7 : 6;
    C.jpegquality = P->TIFF_JPEGQuality();
    C.jpegcolorspace = P->TIFF_JPEGColorSpace();
    switch (C.jpegcolorspace) {
    case ioJPEG_RGB:
      C.Photomet = ioTIFF_RGB;
      break;
    case ioJPEG_GRAYLEV:
      C.Photomet = ioTIFF_BLACKISZERO;
      break;
    case ioJPEG_YCbCr:
      C.Photomet = ioTIFF_YCBCR;
      break;
    case ioJPEG_CMYK:
      C.Photomet = ioTIFF_CMYK;
      break;
    default:
      C.Photomet = ioTIFF_RGB;
      C.jpegcolorspace = ioJPEG_RGB;
    }
    break;
  case ioTIFF_PACKBITS:
    C.Compression = 32773;
    break;
  case ioTIFF_ZIP:
  case ioTIFF_DEFLATE:
    C.Compression = 32946;
    break;
  default:
    C.Compression = 1;
  }
  if (C.Compression >= 2 && C.Compression <= 4) {
    if (px == ie1g) {
      C.Photomet = ioTIFF_WHITEISZERO;
      Invert = true;
    } else {
      // Fax coding is for bilevel pages only: the page is stored uncompressed, as it is.
      C.Compression = 1;
      C.Photomet = before;
    }
  }
  // The JPEG writer decides the stored form from the colour space; the pixel format must agree.
  if (C.Compression == 6 || C.Compression == 7) {
    if (px == ie8g) {
      C.Photomet = ioTIFF_BLACKISZERO;
      C.jpegcolorspace = ioJPEG_GRAYLEV;
    } else if (px == ieCMYK) {
      C.Photomet = ioTIFF_CMYK;
      C.jpegcolorspace = ioJPEG_CMYK;
    } else if (C.Photomet == ioTIFF_CMYK) {
      C.Photomet = ioTIFF_YCBCR;
      C.jpegcolorspace = ioJPEG_YCbCr;
    }
  } else {
    // Rows follow the pixel format; the photometric follows the rows.
    switch (px) {
    case ie1g:
      if (C.Photomet != ioTIFF_WHITEISZERO) C.Photomet = ioTIFF_BLACKISZERO;
      break;
    case ie8g:
    case ie16g:
    case ie32f:
      C.Photomet = ioTIFF_BLACKISZERO;
      break;
    case ieCMYK:
      C.Photomet = ioTIFF_CMYK;
      break;
    case ie48RGB:
      C.Photomet = ioTIFF_RGB;
      break;
    default:
      if ((C.Photomet == ioTIFF_BLACKISZERO || C.Photomet == ioTIFF_RGBPALETTE) && !C.qt) C.Photomet = ioTIFF_RGB;
      if (C.qt && C.Photomet != ioTIFF_BLACKISZERO && C.Photomet != ioTIFF_RGBPALETTE) C.qt.reset();
      if (C.qt) C.Photomet = C.qt->GrayScale() ? ioTIFF_BLACKISZERO : ioTIFF_RGBPALETTE;
      break;
    }
  }
  C.FillOrder = P->TIFF_FillOrder() == 2 ? 2 : 1;
  C.BitsPerSample = P->BitsPerSample();
  if (C.Photomet == ioTIFF_BLACKISZERO || C.Photomet == ioTIFF_RGBPALETTE)
    if (px == ie24RGB && C.BitsPerSample != 16 && (C.BitsPerSample < 1 || C.BitsPerSample > 8)) C.BitsPerSample = 8;
  C.hasalpha = IETIFFStoresAlpha(B, C);
  // Only RGB rows of 8-bit samples are differenced.
  if (C.Predictor == 2 && (px != ie24RGB || C.Photomet != ioTIFF_RGB || C.hasalpha)) C.Predictor = 1;
}

// The value of tag 258 for the page.
std::vector<uint16_t> BitsPerSampleTag(TIEBitmap* B, const TTIFFWriterContext& C) {
  std::vector<uint16_t> v;
  switch (B->PixelFormat()) {
  case ie1g:
    v = {1};
    break;
  case ie8g:
    v = {8};
    break;
  case ie16g:
    v = {16};
    break;
  case ie32f:
    v = {32};
    break;
  case ieCMYK:
    v = {8, 8, 8, 8};
    break;
  case ie48RGB:
    v = {16, 16, 16};
    break;
  default:
    if (C.Compression != 6 && C.Compression != 7 &&
        (C.Photomet == ioTIFF_BLACKISZERO || C.Photomet == ioTIFF_RGBPALETTE))
      v = {uint16_t(C.BitsPerSample)};
    else if (C.Photomet == ioTIFF_BLACKISZERO)
      v = {8};
    else if (C.Photomet == ioTIFF_CMYK)
      v = {8, 8, 8, 8};
    else
      v = {8, 8, 8};
  }
  if (C.hasalpha) v.push_back(8);
  return v;
}

int32_t PhotometricTag(const TTIFFWriterContext& C) {
  switch (C.Photomet) {
  case ioTIFF_WHITEISZERO:
    return 0;
  case ioTIFF_BLACKISZERO:
    return 1;
  case ioTIFF_RGBPALETTE:
    return 3;
  case ioTIFF_CMYK:
    return 5;
  case ioTIFF_YCBCR:
    return 6;
  case ioTIFF_CIELAB:
    return 8;
  default:
    return 2;
  }
}

// Insert mode: finds where the new page is linked in. Returns the page count after the insert,
// 0 when the stream is no little-endian TIFF or its chain is broken.
int32_t FindInsertLink(TStream* S, int32_t Index, int64_t& LinkPos, uint32_t& LinkValue) {
  uint8_t h[4] = {};
  S->SetPosition(0);
  if (S->Read(h, 4) != 4 || IEGetLE16(h) != IETIFF_II || IEGetLE16(h + 2) != IETIFF_VERSION) return 0;
  const int64_t size = S->Size();
  Index = std::max(Index, 0);
  std::set<uint32_t> seen;
  int32_t k = 0;
  LinkPos = -1;
  for (;;) {
    const int64_t p = S->Position();
    uint8_t b[4] = {};
    if (S->Read(b, 4) != 4) return 0;
    const uint32_t o = IEGetLE32(b);
    if (k == Index || (o == 0 && Index > k)) {
      LinkPos = p;
      LinkValue = o;
    }
    if (o == 0) break;
    if (o < 8 || int64_t(o) + 2 > size || !seen.insert(o).second) return 0;
    S->SetPosition(o);
    uint8_t c[2] = {};
    if (S->Read(c, 2) != 2) return 0;
    const int64_t next = int64_t(o) + 2 + 12 * int64_t(IEGetLE16(c));
    if (next + 4 > size) return 0;
    S->SetPosition(next);
    ++k;
  }
  return LinkPos < 0 ? 0 : k + 1;
}

void WriteGroupB(TStream* S, TIEBitmap* B, TIOParams* P, TIETIFFIFDWriter& ifd, TTIFFWriterContext& C,
                 bool& A) {
  int32_t spp = 3;
  if (B->PixelFormat() == ie1g || C.Photomet == ioTIFF_BLACKISZERO || C.Photomet == ioTIFF_RGBPALETTE ||
      C.Photomet == ioTIFF_WHITEISZERO)
    spp = 1;
  else if (C.Photomet == ioTIFF_CMYK)
    spp = 4;
  if (C.hasalpha) {
    ++spp;
    // Our alpha is straight: unassociated (2). Taken as associated (1), the colour would be
    // divided by it again.
    ifd.WriteSingleShort(IETAG_ExtraSamples, 2);
  }
  ifd.WriteSingleShort(IETAG_SamplesPerPixel, uint16_t(spp));
  if (C.Predictor == 2) ifd.WriteSingleShort(IETAG_Predictor, 2);
  ifd.WriteString(S, IETAG_PageName, P->TIFF_PageName(), A);
  if (P->TIFF_XPos() != 0) ifd.WriteSingleRational(S, IETAG_XPosition, P->TIFF_XPos(), A);
  if (P->TIFF_YPos() != 0) ifd.WriteSingleRational(S, IETAG_YPosition, P->TIFF_YPos(), A);
  if (C.Compression == 3) {
    ifd.WriteSingleLong(IETAG_T4Options, uint32_t(C.T4Options));
    ifd.WriteSingleLong(IETAG_T6Options, 0);
  } else if (C.Compression == 4) {
    ifd.WriteSingleLong(IETAG_T4Options, 0);
    ifd.WriteSingleLong(IETAG_T6Options, 0);
  }
  ifd.WriteSingleLong(IETAG_NewSubfileType, uint32_t(P->TIFF_NewSubfileType()));
  if (P->TIFF_PageNumber() > -1 || P->TIFF_PageCount() > -1)
    ifd.WriteMultiShort(S, IETAG_PageNumber,
                        {uint16_t(std::max(P->TIFF_PageNumber(), 0)), uint16_t(std::max(P->TIFF_PageCount(), 0))}, A);
  std::vector<uint8_t> iptc = P->IPTC_Info()->SaveToStandardBuffer(false);
  if (!iptc.empty()) {
    // LONG values: the block is padded to whole values so that no reader goes past it.
    const int32_t n = int32_t((iptc.size() + 3) / 4);
    iptc.resize(size_t(n) * 4, 0);
    const int64_t pos = IEStreamAlignToWord(S, A);
    if (n == 1)
      ifd.AddTag(IETAG_IPTC, ttLong, 1, IEGetLE32(iptc.data()));
    else {
      ifd.AddTag(IETAG_IPTC, ttLong, n, uint32_t(pos));
      IESafeStreamWrite(S, A, iptc.data(), int64_t(iptc.size()));
    }
  }
  const std::string& xmp = P->XMP_Info();
  ifd.WriteArrayOfByte(S, IETAG_XMP, ttByte, std::vector<uint8_t>(xmp.begin(), xmp.end()), A);
  if (P->ImagingAnnot_Assigned() && P->ImagingAnnot()->ObjectsCount() > 0)
    ifd.WriteArrayOfByte(S, IETAG_ImagingAnnot, ttByte, P->ImagingAnnot()->SaveToStandardBuffer(), A);
  const int32_t objTag = GetGlobalSettings()->ObjectsTIFFTag();
  if (objTag > 0 && objTag < 65536 && P->VevozAdAnnot())
    ifd.WriteArrayOfByte(S, uint16_t(objTag), ttByte, P->VevozAdAnnot()->SaveToBuffer(), A);
  if (P->InputICCProfile_Assigned()) {
    TIEICC* icc = P->InputICCProfile();
    if (icc->IsValid() && !icc->IsApplied() && icc->Raw() && icc->RawLength() > 0)
      ifd.WriteArrayOfByte(S, IETAG_ICCProfile, ttUndefined,
                           std::vector<uint8_t>(icc->Raw(), icc->Raw() + icc->RawLength()), A);
  }
  ifd.WriteArrayOfByte(S, IETAG_Photoshop, ttByte, P->TIFF_PhotoshopImageResources(), A);
  ifd.WriteArrayOfByte(S, IETAG_PhotoshopSourceData, ttUndefined, P->TIFF_PhotoshopImageSourceData(), A);
  if (C.Photomet == ioTIFF_RGBPALETTE && C.Compression != 6 && C.Compression != 7) {
    const int32_t n = 1 << std::clamp(C.BitsPerSample, 1, 8);
    std::vector<uint16_t> map(size_t(3 * n));
    for (int32_t i = 0; i < n; ++i) {
      const TRGB c = i < 256 ? C.Palette[size_t(i)] : TRGB{};
      map[size_t(i)] = uint16_t(c.r * 257);
      map[size_t(n + i)] = uint16_t(c.g * 257);
      map[size_t(2 * n + i)] = uint16_t(c.b * 257);
    }
    ifd.WriteMultiShort(S, IETAG_ColorMap, map, A);
  }
}

// The directory at an even position: count, sorted entries, next offset.
int64_t WriteDirectory(TStream* S, TIETIFFIFDWriter& ifd, uint32_t Next, bool& A) {
  const int64_t pos = IEStreamAlignToWord(S, A);
  ifd.ReorderTags();
  std::vector<uint8_t> b(size_t(2 + 12 * ifd.Count() + 4));
  IEPutLE16(b.data(), uint16_t(ifd.Count()));
  for (int32_t i = 0; i < ifd.Count(); ++i) {
    const TTIFFTAG& t = *ifd.GetTag(i);
    uint8_t* e = b.data() + 2 + 12 * i;
    IEPutLE16(e, t.IdTag);
    IEPutLE16(e + 2, t.DataType);
    IEPutLE32(e + 4, uint32_t(t.DataNum));
    IEPutLE32(e + 8, t.DataPos);
  }
  IEPutLE32(b.data() + b.size() - 4, Next);
  IESafeStreamWrite(S, A, b.data(), int64_t(b.size()));
  return pos;
}

int32_t WriteAtZero(TStream* S, bool IsInsert, TIEBitmap* Bitmap, TIOParams* P, TProgressRec& Progress,
                    bool ExifThumbnail = false) {
  bool& A = *Progress.Aborting;
  TTIFFWriterContext C;
  C.RefParams = P;
  C.ExifThumbnail = ExifThumbnail;
  std::unique_ptr<TIEBitmap> owned;
  TIEBitmap* B = Bitmap;
  bool invert = false;
  if (B) {
    if (B->IsEmpty() || B->PixelFormat() == ieNull) {
      IEFail(Progress, "TIFF: there is no image to write");
      return 0;
    }
    B = AdjustParams(B, P, C, owned);
    SetContext(B, P, C, invert);
    // The strip writer inverts each row as it copies it: no inverted copy of the page.
    C.InvertRows = invert;
  }
  // Header or link.
  int32_t result = 1;
  int64_t linkPos = 0;
  uint32_t linkValue = 0;
  TMemoryStream tagValues;
  const bool tagOnly = !B && !IsInsert;
  TStream* values = tagOnly ? static_cast<TStream*>(&tagValues) : S;
  if (IsInsert) {
    result = FindInsertLink(S, P->TIFF_ImageIndex(), linkPos, linkValue);
    if (result == 0) {
      IEFail(Progress, "TIFF: the stream to insert into holds no TIFF page " +
                           std::to_string(P->TIFF_ImageIndex()) + " to insert at");
      return 0;
    }
    S->SetPosition(S->Size());
  } else {
    const uint8_t zero[8] = {};
    S->SetPosition(0);
    IESafeStreamWrite(S, A, zero, 8);
    if (tagOnly) tagValues.SetPosition(0);
  }
  TIETIFFIFDWriter ifd;
  if (P->EXIF_HasEXIFData()) {
    WriteTIFFEXIFTags(&ifd, values, P, A);
  } else {
    ifd.WriteString(values, IETAG_ImageDescription, P->TIFF_ImageDescription(), A);
    ifd.WriteSingleRational(values, IETAG_XResolution, P->DpiX(), A);
    ifd.WriteSingleRational(values, IETAG_YResolution, P->DpiY(), A);
    ifd.WriteSingleShort(IETAG_ResolutionUnit, 2);
  }
  if (B) {
    TIEReadAccess access(B);
    ifd.WriteSingleLong(IETAG_ImageWidth, uint32_t(B->Width()));
    ifd.WriteSingleLong(IETAG_ImageLength, uint32_t(B->Height()));
    ifd.WriteMultiShort(S, IETAG_BitsPerSample, BitsPerSampleTag(B, C), A);
    if (B->PixelFormat() == ie32f) ifd.WriteSingleShort(IETAG_SampleFormat, 3);
    ifd.WriteSingleShort(IETAG_Compression, uint16_t(C.Compression));
    ifd.WriteSingleShort(IETAG_Photometric, uint16_t(PhotometricTag(C)));
    ifd.WriteString(S, IETAG_DocumentName, P->TIFF_DocumentName(), A);
    if (C.Compression >= 2 && C.Compression <= 4) {
      ifd.WriteSingleShort(IETAG_FillOrder, uint16_t(C.FillOrder));
      ifd.WriteSingleShort(IETAG_PlanarConfiguration, 1);
      ifd.WriteSingleShort(327, 0); // CleanFaxData
    }
    if (C.Compression == 6)
      WriteTIFFOldJPEG(S, B, &ifd, C, Progress);
    else
      WriteTIFFStrips(S, B, &ifd, C, Progress);
    if (A) return result;
    WriteGroupB(S, B, P, ifd, C, A);
  }
  // The main directory's EXIF entries without a field of their own, where the page has no tag of
  // that number.
  if (P->EXIF_HasEXIFData()) WriteTIFFEXIFExtraTags(&ifd, values, P, iedMain, A);
  if (C.ExifThumbnail) {
    // EXIF allows the directory of a JPEG thumbnail these tags only: the others describe strips,
    // which an interchange stream does not have.
    static const std::set<uint16_t> allowed = {IETAG_NewSubfileType, IETAG_Compression, IETAG_XResolution,
                                               IETAG_YResolution, IETAG_ResolutionUnit, IETAG_JPEGInterchangeFormat,
                                               IETAG_JPEGInterchangeFormatLength};
    std::erase_if(ifd.Items, [](const TTIFFTAG& t) { return !allowed.count(t.IdTag); });
  }
  if (A) return result;
  if (tagOnly) {
    // Directory at 8, the values behind it.
    uint8_t h[8];
    IEPutLE16(h, IETIFF_II);
    IEPutLE16(h + 2, IETIFF_VERSION);
    IEPutLE32(h + 4, 8);
    S->SetPosition(0);
    IESafeStreamWrite(S, A, h, 8);
    const int64_t delta = 8 + 2 + 12 * int64_t(ifd.Count()) + 4;
    IETIFFRelocateEntries(ifd.Items, &tagValues, delta);
    WriteDirectory(S, ifd, 0, A);
    IESafeStreamWrite(S, A, tagValues.Memory(), tagValues.Size());
  } else {
    const int64_t ifdPos = WriteDirectory(S, ifd, IsInsert ? linkValue : 0, A);
    const int64_t end = S->Position();
    uint8_t b[8];
    if (IsInsert) {
      S->SetPosition(linkPos);
      IEPutLE32(b, uint32_t(ifdPos));
      IESafeStreamWrite(S, A, b, 4);
    } else {
      S->SetPosition(0);
      IEPutLE16(b, IETIFF_II);
      IEPutLE16(b + 2, IETIFF_VERSION);
      IEPutLE32(b + 4, uint32_t(ifdPos));
      IESafeStreamWrite(S, A, b, 8);
    }
    S->SetPosition(end);
  }
  if (S->Size() > int64_t(UINT32_MAX)) throw EIEException("TIFF: the file would exceed 4 GB");
  return result;
}

} // namespace

bool IETIFFAlphaInUse(TIEBitmap* Bitmap) {
  TIEBitmap* a = Bitmap->AlphaChannelOpt();
  if (!a) return false;
  TIEReadAccess access(a);
  return IEAlphaInUse(Bitmap);
}

bool IETIFFStoresAlpha(TIEBitmap* Bitmap, const TTIFFWriterContext& C) {
  const TIEPixelFormat px = Bitmap->PixelFormat();
  if (px != ie24RGB && px != ieCMYK) return false;
  if (px == ie24RGB && C.Photomet != ioTIFF_RGB && C.Photomet != ioTIFF_CMYK) return false;
  // Fax and JPEG coding take no alpha; the byte-oriented codings take it as one more sample.
  if (C.Compression != 1 && C.Compression != 5 && C.Compression != 32773 && C.Compression != 32946)
    return false;
  return IETIFFAlphaInUse(Bitmap);
}

int32_t WriteTIFFStream(TStream* Stream, bool IsInsert, TIEBitmap* Bitmap, TIOParams* IOParams,
                        TProgressRec& Progress) {
  TAbortFlagScope flag(Progress);
  if (!Stream || !IOParams) {
    IEFail(Progress, "TIFF: no stream or parameters");
    return 0;
  }
  int32_t r = 0;
  if (IsInsert || Stream->Position() == 0) {
    r = WriteAtZero(Stream, IsInsert, Bitmap, IOParams, Progress);
  } else {
    // Offsets count from the header: a structure that starts further on is made apart and copied.
    TMemoryStream ms;
    r = WriteAtZero(&ms, false, Bitmap, IOParams, Progress);
    if (!*Progress.Aborting) IESafeStreamWrite(Stream, *Progress.Aborting, ms.Memory(), ms.Size());
  }
  if (*Progress.Aborting) IEFailReason(Progress, "TIFF: writing stopped (the stream did not take all the data written)");
  return r;
}

int32_t WriteTIFFExifThumbnail(TStream* Stream, TIEBitmap* Thumbnail, TProgressRec& Progress) {
  TAbortFlagScope flag(Progress);
  if (!Stream || !Thumbnail) {
    IEFail(Progress, "TIFF: no stream or thumbnail");
    return 0;
  }
  TIOParams p;
  p.SetTIFF_ImageIndex(1);
  p.SetTIFF_Compression(ioTIFF_OLDJPEG);
  // A reduced-resolution version of the image, at the 72 dpi thumbnails are given.
  p.SetTIFF_NewSubfileType(1);
  p.SetDpiX(72);
  p.SetDpiY(72);
  const int32_t r = WriteAtZero(Stream, true, Thumbnail, &p, Progress, true);
  if (*Progress.Aborting) IEFailReason(Progress, "TIFF: the EXIF thumbnail could not be written");
  return r;
}

void IETiffRegistryWrite(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress) {
  WriteTIFFStream(Stream, false, Bitmap, Params, Progress);
}

void IETiffWriteMetadataBlock(TStream* Stream, TIOParams* Params) {
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  WriteTIFFStream(Stream, false, nullptr, Params, progress);
  if (aborting) throw EIEException("TIFF: the metadata block could not be written");
}
