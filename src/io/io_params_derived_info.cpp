// TIOParams: frame delay, descriptive texts, DICOM frame time and character set, paper sizes,
// the tuning of reading options for a display size, bit-depth bookkeeping, the EXIF thumbnail and
// reading parameters from a file.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "bitmap/bitmap.h"
#include "core/message_words.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"
#include "processing/resample_bitmap.h"

// ---- Frame delay ----

int32_t TIOParams::ImageDelayTime() {
  // Answers milliseconds whatever unit the format stores. fGIF_DelayTime counts hundredths of a
  // second, so 12 becomes 120; the video formats hold milliseconds as doubles and are rounded;
  // DICOM derives its value from the tags through DICOM_FrameTime. File types without a case here
  // answer 0.
  switch (fFileType) {
  case iofGIF:
    return fGIF_DelayTime * 10;
  case iofAVI:
    return int32_t(IERound(fAVI_FrameDelayTime));
  case iofWMV:
  case iofMPEG:
    return int32_t(IERound(fMEDIAFILE_FrameDelayTime));
  case iofDICOM:
    return int32_t(IERound(DICOM_FrameTime()));
  default:
    return 0;
  }
}

void TIOParams::SetImageDelayTime(int32_t v) {
  // Takes milliseconds and stores them in the unit that ImageDelayTime converts back from. The GIF
  // division drops the remainder, so 125 is stored as 12 and reads back as 120, and anything from
  // 1 to 9 is stored as 0. For a file type without a case the call changes nothing.
  switch (fFileType) {
  case iofGIF:
    fGIF_DelayTime = v / 10;
    break;
  case iofAVI:
    fAVI_FrameDelayTime = v;
    break;
  case iofWMV:
  case iofMPEG:
    fMEDIAFILE_FrameDelayTime = v;
    break;
  case iofDICOM:
    SetDICOM_FrameTime(v);
    break;
  default:
    break;
  }
}

// ---- Descriptive texts ----

namespace {

std::string TIFFDetail(TIOTIFFCompression c) {
  // Indexed directly by the enumerator, so the texts must stay in the order of TIOTIFFCompression,
  // with ioTIFF_UNCOMPRESSED at index 0 and ioTIFF_DEFLATE at index 10. A new compression between
  // those two needs its text at the same position.
  static const char* const names[] = {"Uncompressed", "Huffman", "Group 3 Fax", "Group 3 Fax 2D",
                                      "Group 4 Fax",  "LZW",     "Jpeg v5",     "Jpeg",
                                      "PackBits RLE", "ZIP",     "Deflate"};
  // The range check comes before the lookup because values outside the table must not index it;
  // they give an empty text, which FileTypeStr takes as "no detail".
  return c >= ioTIFF_UNCOMPRESSED && c <= ioTIFF_DEFLATE ? names[c] : "";
}

std::string JPEGDetail(TIOJPEGColorspace c) {
  switch (c) {
  case ioJPEG_GRAYLEV:
    return "Gray Scale";
  case ioJPEG_YCbCr:
    return "YCbCr";
  case ioJPEG_CMYK:
    return "CMYK";
  case ioJPEG_YCbCrK:
    return "YCbCrK";
  // An empty text makes FileTypeStr print the extension alone, without a trailing space. BMPDetail
  // and J2000Detail follow the same convention.
  default:
    return "";
  }
}

std::string BMPDetail(TIOBMPVersion v) {
  switch (v) {
  case ioBMP_BM:
    return "v1";
  case ioBMP_BM3:
    return "v3";
  case ioBMP_BMOS2V1:
    return "OS/2 v1";
  case ioBMP_BMOS2V2:
    return "OS/2 v2";
  case ioBMP_V4:
    return "v4";
  case ioBMP_V5:
    return "v5";
  default:
    return "";
  }
}

std::string J2000Detail(TIOJ2000ColorSpace c) {
  switch (c) {
  case ioJ2000_GRAYLEV:
    return "Gray Scale";
  case ioJ2000_RGB:
    return "RGB";
  case ioJ2000_YCbCr:
    return "YCbCr";
  default:
    return "";
  }
}

// "<Count> Colors"; 16777216 reads "16M Colors" in English.
std::string CountText(int64_t Count) {
  const std::string colors = LookupMessageWord(IEMsg_Colors);
  // The short form is chosen only in English, since the other languages get the number written out
  // with their own word for colors. Any count other than 16777216 takes the grouped form too, for
  // example 256.
  if (Count == 16777216 && GetGlobalSettings()->CurrentMsgLanguage() == msEnglish)
    return LookupMessageWord(IEMsg_16M) + " " + colors;
  return IEIntToGroupedStr(Count) + " " + colors;
}

} // namespace

std::string TIOParams::FileTypeStr() const {
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(fFileType);
  // A file type that has no format entry gives an empty string, so the code below can use info
  // without further checks.
  if (!info) return {};
  std::string detail;
  switch (fFileType) {
  case iofTIFF:
    detail = TIFFDetail(fTIFF_Compression);
    break;
  case iofGIF:
    if (fGIF_Interlaced) detail = "Interlaced";
    break;
  case iofJPEG:
    detail = JPEGDetail(fJPEG_ColorSpace);
    break;
  case iofPCX:
    // RLE is the default compression and is not mentioned; only the uncompressed variant adds a
    // detail. The interlaced flags of GIF and PNG work the same way: the plain case stays silent.
    if (fPCX_Compression == ioPCX_UNCOMPRESSED) detail = "Uncompressed";
    break;
  case iofBMP:
    detail = BMPDetail(fBMP_Version);
    break;
  case iofPNG:
    if (fPNG_Interlaced) detail = "Interlaced";
    break;
  case iofTGA:
    detail = fTGA_Compressed ? "Compressed" : "Uncompressed";
    break;
  case iofJP2:
  case iofJ2K:
    detail = J2000Detail(fJ2000_ColorSpace);
    break;
  case iofRAW: {
    const std::string camera = Trim(fRAW_Camera);
    // Camera names of 16 characters or more are left out whole rather than cut, which keeps the
    // text short. An empty name passes the test but leaves the detail empty as well.
    if (camera.size() < 16) detail = camera;
    break;
  }
  default:
    break;
  }
  // Takes the first entry of the semicolon-separated list, so "jpg;jpeg" gives "JPG". With no
  // semicolon, find answers npos and substr takes the whole list.
  const std::string ext = UpperCase(info->Extensions.substr(0, info->Extensions.find(';')));
  // The blank before the detail belongs to the detail: with one the result reads like "Name (GIF
  // Interlaced)", without one "Name (GIF)".
  return info->FullName + " (" + ext + (detail.empty() ? "" : " " + detail) + ")";
}

std::string TIOParams::ImageInfoStr() const {
  std::string size;
  // Both dimensions must be known. They default to 0, and then the size is left out and the result
  // is the color text alone.
  if (fOriginalWidth >= 1 && fOriginalHeight >= 1)
    size = IntToStr(fOriginalWidth) + " x " + IntToStr(fOriginalHeight) + " " + LookupMessageWord(IEMsg_Pixels);
  // The color count is 2 to the power of samples times bits: 1 x 8 gives 256 and 3 x 8 gives
  // 16777216. Four samples of 8 bits need their own branch, because 32 % 32 would shift by 0 and
  // count a single color; they are reported like 24-bit color. The 48-bit and HDR forms get fixed
  // texts in place of a number.
  const int32_t s = fSamplesPerPixel, b = fBitsPerSample;
  std::string colors;
  if (s == 4 && b == 8)
    colors = CountText(16777216);
  else if (s == 3 && b == 16)
    colors = "48 bit " + LookupMessageWord(IEMsg_Colors);
  else if (s == 3 && b == 32)
    colors = "RGB HDR";
  else
    colors = CountText(int64_t(1) << ((uint32_t(s) * uint32_t(b)) % 32));
  if (size.empty()) return colors;
  return colors.empty() ? size : size + ", " + colors;
}

// ---- DICOM ----

std::string TIOParams::DICOM_CharacterSet() const {
  // Reads the pointer directly instead of calling DICOM_Tags(), so this const method can answer an
  // empty text when there is no tag set.
  return fDICOM_Tags ? Trim(fDICOM_Tags->GetTagString(0x0008, 0x0005)) : std::string();
}

void TIOParams::SetDICOM_CharacterSet(const std::string& v) {
  // Goes through DICOM_Tags() where the getter tests fDICOM_Tags, because a write needs a tag set
  // to write into.
  DICOM_Tags()->SetTagString(0x0008, 0x0005, v, true);
}

namespace {
// Each pair is group, then element, in the order GetTagString and SetTagString take them. The
// getter and setter of the frame time share these constants, so both address the same tags.
constexpr uint16_t kCineRate[2] = {0x0018, 0x0040};
constexpr uint16_t kDisplayFrameRate[2] = {0x0008, 0x2144};
constexpr uint16_t kFrameTime[2] = {0x0018, 0x1063};

int32_t TagInt(const TIEDicomTags* T, const uint16_t* Tag) {
  // A missing, blank or non-integer value becomes 0, which the callers treat as "no rate". A text
  // such as "29.97" is therefore not used as a rate.
  return StrToIntDef(Trim(T->GetTagString(Tag[0], Tag[1])), 0);
}
} // namespace

double TIOParams::DICOM_FrameTime() {
  // Looks for the frame time in milliseconds in a fixed order: cine rate, display frame rate, then
  // the frame time tag itself. The two rates are frames per second and have to be inverted; r == 0
  // means that nothing was found so far. SetDICOM_FrameTime depends on this order.
  const TIEDicomTags* t = DICOM_Tags();
  double r = 0;
  // Testing for a positive rate also prevents a division by zero. A rate of 25 gives 1000.0 / 25 =
  // 40 ms.
  if (const int32_t rate = TagInt(t, kCineRate); rate > 0) r = 1000.0 / rate;
  if (r == 0)
    if (const int32_t rate = TagInt(t, kDisplayFrameRate); rate > 0) r = 1000.0 / rate;
  // The frame time tag is already in milliseconds and may have a fraction, so it is parsed as a
  // float and not inverted. If it can't be parsed the result is 0.
  if (r == 0) r = StrToFloatDef(Trim(t->GetTagString(kFrameTime[0], kFrameTime[1])), 0);
  return r;
}

void TIOParams::SetDICOM_FrameTime(double v) {
  TIEDicomTags* t = DICOM_Tags();
  // A rate needs a positive frame time; other values leave the rate tags as they are.
  if (v > 0) {
    // The rate is stored as a whole number, so it can lose precision: 40 ms gives exactly 25, but
    // 33 ms gives 30, which DICOM_FrameTime turns back into 33.33.
    const std::string rate = IntToStr(IERound(1000.0 / v));
    // DICOM_FrameTime prefers the rate tags over the frame time, so a rate that is present must be
    // rewritten or it would hide the new value. Rates that are missing or not positive are not
    // created.
    if (TagInt(t, kCineRate) > 0) t->SetTagString(kCineRate[0], kCineRate[1], rate, true);
    if (TagInt(t, kDisplayFrameRate) > 0) t->SetTagString(kDisplayFrameRate[0], kDisplayFrameRate[1], rate, true);
  }
  // Written for every v and with its fraction. It is also what the getter falls back on when the
  // rate rounds to 0: 4000 ms gives 0.25, stored as "0", and the getter then answers 4000 from
  // this tag.
  t->SetTagString(kFrameTime[0], kFrameTime[1], FloatToStr(v), true);
}

// ---- Paper sizes (points) ----

namespace {
// One paper format with its width and height in points (1/72 inch), in the orientation that counts
// as its normal one. Name is the untranslated display text.
struct TPaper {
  TIOPDFPaperSize Size;
  int32_t W, H;
  const char* Name;
};
// Searched from the front by size or by enumerator, so both must stay unique. Rows are upright
// except Ledger, which is Tabloid turned on its side: 1224 x 792 against 792 x 1224. The 0 x 0 row
// lets iepAuto be stored as a paper size; iepUnknown has no row.
constexpr TPaper kPapers[] = {
    {iepA0, 2380, 3368, "A0"},          {iepA1, 1684, 2380, "A1"},         {iepA2, 1190, 1684, "A2"},
    {iepA3, 842, 1190, "A3"},           {iepA4, 595, 842, "A4"},           {iepA5, 421, 595, "A5"},
    {iepA6, 297, 421, "A6"},            {iepB5, 501, 709, "B5"},           {iepLetter, 612, 792, "US Letter"},
    {iepLegal, 612, 1008, "US Legal"},  {iepLedger, 1224, 792, "US Ledger"}, {iepTabloid, 792, 1224, "US Tabloid"},
    {iepAuto, 0, 0, "Auto"}};

TIOPDFPaperSize PaperOf(int32_t W, int32_t H) {
  // Needs an exact match in the given orientation: 595 x 842 is A4, while 842 x 595 or 596 x 842
  // is iepUnknown. A size of 0 x 0 answers iepAuto, so callers that have no automatic size must
  // filter it.
  for (const TPaper& p : kPapers)
    if (p.W == W && p.H == H) return p.Size;
  return iepUnknown;
}

const TPaper* FindPaper(TIOPDFPaperSize S) {
  for (const TPaper& p : kPapers)
    if (p.Size == S) return &p;
  // Null for iepUnknown and any other value without a row; the callers test for it before they use
  // the row.
  return nullptr;
}

bool IsLedgerSize(int32_t W, int32_t H) {
  // True for this sheet in either orientation, so it covers both Ledger and Tabloid. The PDF
  // layout methods use it to treat the two as separate papers and not as one paper turned round.
  return std::max(W, H) == 1224 && std::min(W, H) == 792;
}
} // namespace

std::string IEPaperSizeToStr(TIOPDFPaperSize Size) {
  // Handled before the table lookup so that the user sees the translated word and not the "Auto"
  // of the table.
  if (Size == iepAuto) return LookupMessageWord(IEMsg_Automatic);
  const TPaper* p = FindPaper(Size);
  return p ? p->Name : std::string();
}

TIOPDFPaperSize IEPointsToPaperSize(int32_t Width, int32_t Height) {
  return PaperOf(Width, Height);
}

void IEPaperSizeToPoints(TIOPDFPaperSize Size, TIEPageLayout Layout, int32_t& Width, int32_t& Height) {
  // The outputs are cleared first, so a size without a row gives 0 x 0 and not whatever the caller
  // had in the variables.
  Width = 0;
  Height = 0;
  if (const TPaper* p = FindPaper(Size)) {
    Width = p->W;
    Height = p->H;
  }
  // The table holds the upright form, so landscape exchanges the sides: A4 becomes 842 x 595.
  if (Layout == ielLandscape) std::swap(Width, Height);
}

TIOPDFPaperSize TIOParams::PS_PaperSize() const {
  const TIOPDFPaperSize s = PaperOf(fPS_PaperWidth, fPS_PaperHeight);
  // A 0 x 0 page matches the automatic row, but the PostScript settings have no automatic size;
  // SetPS_PaperSize refuses it too.
  return s == iepAuto ? iepUnknown : s;
}

void TIOParams::SetPS_PaperSize(TIOPDFPaperSize v) {
  // Leaves the stored size alone for values that name no concrete paper.
  if (v == iepAuto || v == iepUnknown) return;
  if (const TPaper* p = FindPaper(v)) {
    fPS_PaperWidth = p->W;
    fPS_PaperHeight = p->H;
  }
}

TIEPageLayout TIOParams::PDF_PaperLayout() const {
  // The two orientations of this sheet are different papers, Ledger and Tabloid, so its layout is
  // always reported as portrait and the paper size alone carries the orientation.
  if (IsLedgerSize(fPDF_PaperWidth, fPDF_PaperHeight)) return ielPortrait;
  return fPDF_PaperWidth > fPDF_PaperHeight ? ielLandscape : ielPortrait;
}

void TIOParams::SetPDF_PaperLayout(TIEPageLayout v) {
  // Exchanging the sides here would turn a Ledger page into a Tabloid page or the reverse, so the
  // layout request is ignored for this sheet.
  if (IsLedgerSize(fPDF_PaperWidth, fPDF_PaperHeight)) return;
  // Swaps only when the page lies the other way, so setting the same layout twice does not turn it
  // back. Square pages and 0 x 0 stay as they are.
  if ((v == ielLandscape && fPDF_PaperHeight > fPDF_PaperWidth) ||
      (v == ielPortrait && fPDF_PaperWidth > fPDF_PaperHeight))
    std::swap(fPDF_PaperWidth, fPDF_PaperHeight);
}

TIOPDFPaperSize TIOParams::PDF_PaperSize() const {
  // The stored orientation is tried first, which tells Ledger from Tabloid. Only a landscape page
  // without a match is tried with its sides exchanged, so 842 x 595 is still found as A4.
  TIOPDFPaperSize s = PaperOf(fPDF_PaperWidth, fPDF_PaperHeight);
  if (s == iepUnknown && PDF_PaperLayout() == ielLandscape) s = PaperOf(fPDF_PaperHeight, fPDF_PaperWidth);
  return s;
}

void TIOParams::SetPDF_PaperSize(TIOPDFPaperSize v) {
  const TPaper* p = v == iepUnknown ? nullptr : FindPaper(v);
  if (!p) return;
  int32_t w = p->W, h = p->H;
  // The layout is read from the old dimensions before they are overwritten, so a page keeps its
  // orientation: 842 x 595 changed to A3 becomes 1190 x 842. Ledger and Tabloid are stored as in
  // the table, because swapping would make one into the other.
  if (PDF_PaperLayout() == ielLandscape && v != iepLedger && v != iepTabloid) std::swap(w, h);
  fPDF_PaperWidth = w;
  fPDF_PaperHeight = h;
}

// ---- Reading options for a display size ----

void TIOParams::OptimizeLoadingParams(int32_t DisplayWidth, int32_t DisplayHeight, bool AllowThumbnails) {
  // Sets every option below on each call, so nothing is left over from an earlier display size.
  // With a width or height below 1 there is no size to tune for, and the options go back to the
  // settings' defaults or to their off values.
  const TIOParamDefaults def = GetGlobalSettings()->IOParamDefaults();
  const int32_t w = DisplayWidth, h = DisplayHeight;
  const bool sized = w >= 1 && h >= 1;
  // AllowThumbnails governs just the two EXIF thumbnail flags. The embedded camera preview and the
  // IEN thumbnail follow the display size alone.
  const bool thumbs = sized && AllowThumbnails;
  fAutoScaleImport = sized;
  fJPEG_Scale = sized ? ioJPEG_AUTOCALC : def.JPEG_Scale;
  // Uses the setter and not the field, unlike the plain options around it, because the thumbnail
  // flags are among the fields whose setters write more than themselves.
  SetJPEG_GetExifThumbnail(thumbs && w <= 120 && h <= 120);
  fJPEG_DCTMethod = def.JPEG_DCTMethod;
  fLoadToWidth = w;
  fLoadToHeight = h;
  // An embedded thumbnail (EXIF thumbnail, camera preview) stands for the picture only when it
  // needs no enlarging to fill the display size.
  fThumbnailMinWidth = sized ? w : 0;
  fThumbnailMinHeight = sized ? h : 0;
  // Half size is used only when both sides are at most 1400: 1400 x 1000 qualifies, 1401 x 1000
  // does not.
  fRAW_HalfSize = sized ? (w < 1401 && h < 1401) : def.RAW_HalfSize;
  fRAW_GetEmbeddedJpeg = sized ? true : def.RAW_GetEmbeddedJpeg;
  fRAW_EmbeddedJpegMinWidth = sized ? w : def.RAW_EmbeddedJpegMinWidth;
  fRAW_EmbeddedJpegMinHeight = sized ? h : def.RAW_EmbeddedJpegMinHeight;
  fRAW_EmbeddedJpegLoading = sized ? ierlScaled : def.RAW_EmbeddedJpegLoading;
  // The limits differ from the JPEG ones above. A 140 x 100 display takes the RAW thumbnail but
  // not the JPEG one, since 140 is over 120; 100 x 120 is the other way round.
  fRAW_GetExifThumbnail = thumbs && w <= 150 && h <= 100;
  fJ2000_Reduce = sized ? -1 : 0;
  const int32_t thumbSize = GetGlobalSettings()->ThumbnailSize();
  fIEN_GetThumbnail = sized && w <= thumbSize && h <= thumbSize;
}

// ---- Bit depth ----

namespace {
// The sample form and the matching color space of each format family for one pixel format.
// BitDepthRow fills it by position, so the order of the members matters.
struct TBitDepthRow {
  int32_t Bps, Spp;
  TIOJPEGColorspace Jpeg;
  TIOJ2000ColorSpace J2000;
  TIOTIFFPhotometInterpret Tiff;
};

TBitDepthRow BitDepthRow(TIEPixelFormat PixelFormat) {
  switch (PixelFormat) {
  case ie1g:
    return {1, 1, ioJPEG_GRAYLEV, ioJ2000_GRAYLEV, ioTIFF_BLACKISZERO};
  case ie8p:
    // A palette image has one sample per pixel, yet its JPEG and JPEG 2000 values are those of a
    // color image; only TIFF is given the palette form.
    return {8, 1, ioJPEG_YCbCr, ioJ2000_RGB, ioTIFF_RGBPALETTE};
  case ie8g:
    return {8, 1, ioJPEG_GRAYLEV, ioJ2000_GRAYLEV, ioTIFF_BLACKISZERO};
  case ie16g:
    return {16, 1, ioJPEG_GRAYLEV, ioJ2000_GRAYLEV, ioTIFF_BLACKISZERO};
  case ie32f:
    return {32, 1, ioJPEG_GRAYLEV, ioJ2000_GRAYLEV, ioTIFF_BLACKISZERO};
  case ieCMYK:
    return {8, 4, ioJPEG_CMYK, ioJ2000_RGB, ioTIFF_CMYK};
  case ie48RGB:
    return {16, 3, ioJPEG_YCbCr, ioJ2000_RGB, ioTIFF_RGB};
  case ieCIELab:
    return {8, 3, ioJPEG_YCbCr, ioJ2000_RGB, ioTIFF_CIELAB};
  case ie32RGB:
    return {8, 4, ioJPEG_YCbCr, ioJ2000_RGB, ioTIFF_RGB};
  default: // ie24RGB
    return {8, 3, ioJPEG_YCbCr, ioJ2000_RGB, ioTIFF_RGB};
  }
}
} // namespace

void TIOParams::UpdateBitDepth(TIEPixelFormat PixelFormat, int32_t OutputFileType) {
  // ieNull means there is no pixel format to describe, so all fields keep their values. It must be
  // caught here, as BitDepthRow would answer the 24-bit RGB row for it.
  if (PixelFormat == ieNull) return;
  const TBitDepthRow r = BitDepthRow(PixelFormat);
  // Stored in the fields directly. The setters of these two would also record that the caller had
  // chosen the sample form, which is not the case here.
  fBitsPerSample = r.Bps;
  fSamplesPerPixel = r.Spp;
  fJPEG_ColorSpace = r.Jpeg;
  fJ2000_ColorSpace = r.J2000;
  fTIFF_PhotometInterpret = r.Tiff;
  // Only ever switched on: a later call with another pixel format leaves the flag as it is.
  if (PixelFormat == ie32RGB) fBMP_HandleTransparency = true;
  fTIFF_JPEGColorSpace = fJPEG_ColorSpace;
  // GIF and PCX hold at most 8 bits in at most 3 samples.
  if (OutputFileType == iofGIF || OutputFileType == iofPCX) {
    // Applied after the row is stored, so it lowers only what is too large: 16 x 3 becomes 8 x 3,
    // 8 x 4 becomes 8 x 3, and 1 x 1 stays.
    fBitsPerSample = std::min(fBitsPerSample, 8);
    fSamplesPerPixel = std::min(fSamplesPerPixel, 3);
  }
}

void TIOParams::UpdateBPSAndSPP(TIEPixelFormat PixelFormat) {
  // A narrower form of UpdateBitDepth: it writes the two sample fields and, for ie8g, the JPEG
  // color space, and leaves the JPEG 2000, TIFF and BMP fields untouched. ieNull again changes
  // nothing.
  if (PixelFormat == ieNull) return;
  int32_t bps = 8, spp = 3;
  switch (PixelFormat) {
  case ie1g:
    bps = 1, spp = 1;
    break;
  case ie8p:
  case ie8g:
    spp = 1;
    break;
  case ie16g:
    bps = 16, spp = 1;
    break;
  case ie32f:
    bps = 32, spp = 1;
    break;
  case ie32RGB:
    spp = 4;
    break;
  default:
    break;
  }
  fBitsPerSample = bps;
  fSamplesPerPixel = spp;
  // Gray needs the matching JPEG color space; for other pixel formats the value already set is
  // kept.
  if (PixelFormat == ie8g) fJPEG_ColorSpace = ioJPEG_GRAYLEV;
}

// ---- EXIF thumbnail ----

void TIOParams::UpdateEXIFThumbnail(int32_t Width, int32_t Height, TResampleFilter ResampleFilter,
                                    bool MaintainAspectRatio) {
  // Created on first use and reused afterwards; fEXIF_Bitmap owns it. This happens before the
  // source is checked, so the bitmap exists even when the method returns early.
  if (!fEXIF_Bitmap) fEXIF_Bitmap = std::make_unique<TIEBitmap>();
  // The picture comes from the owner object if there is one, otherwise from the attached object.
  // dynamic_cast gives null when that is missing or is not a TIEBitmap, and the check below then
  // ends the call.
  TIEBitmap* source = nullptr;
  if (IIEIOParamsOwner* io = OwnerIO())
    source = io->IOParamsBitmap();
  else
    source = dynamic_cast<TIEBitmap*>(fAttachedTo);
  if (!source || source->Width() == 0 || source->Height() == 0) return;
  // Local copies, so that the size can be adjusted to the proportions of the source when
  // MaintainAspectRatio asks for it.
  int32_t w = Width, h = Height;
  _IEGetResampleSize(w, h, source->Width(), source->Height(), MaintainAspectRatio);
  // The target must have its final size and the pixel format of the source before the resampling
  // writes into it, so a failed allocation raises an error instead of going on.
  if (!fEXIF_Bitmap->Allocate(w, h, source->PixelFormat())) IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
  _IEResampleBitmapTo(source, fEXIF_Bitmap.get(), ResampleFilter, nullptr);
}
