// The built-in rows of the format registry and their placeholder procedures.
#include <functional>
#include <memory>
#include <string>

#include "core/settings.h"
#include "io/file_formats.h"
#include "io/file_formats_internal.h"
#include "platform/rtl/errors.h"

const char* const IECameraRawExtensionList = "CRW;CR2;CR3;DNG;NEF;RAW;RAF;X3F;ORF;SRF;MRW;DCR;BAY;PEF;SR2;"
                                             "ARW;KDC;MEF;3FR;K25;ERF;CAM;CS1;DC2;DCS;FFF;MDC;"
                                             "MOS;NRW;PTX;PXN;RDC;RW2;RWL;IIQ;SRW";

namespace {

struct TIEBuiltInFormat {
  TIOFileType FileType;
  const char* FullName;
  const char* Extensions; // nullptr: the system imaging component's list
  bool Read;
  bool Write;
  TPreviewParams Page;
  bool NeedsWIC; // registered only when the system imaging component exists
};

// Row order is registry order: it decides lookups by extension, the order of the plug-in content
// tests and of the dialog filters.
const TIEBuiltInFormat kBuiltInFormats[] = {
    {iofTIFF, "TIFF Image", "TIF;TIFF;FAX;G3F;G3N", true, true, {ppTIFF}, false},
    {iofGIF, "GIF Image", "GIF", true, true, {ppGIF}, false},
    {iofJPEG, "JPEG Image", "JPEG;JPG;JPE;JIF;JFIF", true, true, {ppJPEG}, false},
    {iofPCX, "PaintBrush", "PCX", true, true, {ppPCX}, false},
    {iofBMP, "Windows Bitmap", "BMP;DIB;RLE", true, true, {ppBMP}, false},
    {iofBMPRAW, "Raw Bitmap", "", true, true, {}, false},
    {iofICO, "Windows Icon", "ICO", true, true, {}, false},
    {iofCUR, "Windows Cursor", "CUR", true, false, {}, false},
    {iofPNG, "Portable Network Graphics", "PNG", true, true, {ppPNG}, false},
    {iofDICOM, "DICOM Medical Image", "DICOM;DCM;DIC;V2", true, true, {}, false},
    {iofWMF, "Windows Metafile", "WMF", true, false, {}, false},
    {iofEMF, "Enhanced Metafile", "EMF", true, false, {}, false},
    {iofTGA, "Targa Image", "TARGA;TGA;VDA;ICB;VST", true, true, {ppTGA}, false},
    {iofPXM, "Portable Pixmap", "PXM;PBM;PGM;PPM;PNM", true, true, {}, false},
    {iofWBMP, "Wireless Bitmap", "WBMP", true, true, {}, false},
    {iofJP2, "JPEG2000", "JP2", true, true, {ppJ2000}, false},
    {iofJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true, {ppJ2000}, false},
    {iofPS, "PostScript", "PS;EPS", false, true, {}, false},
    {iofPDF, "Adobe PDF", "PDF;PDFA;EPDF", true, true, {ppPDF}, false},
    {iofDCX, "Multipage PCX", "DCX", true, true, {}, false},
    {iofRAW, "Camera Raw Image", IECameraRawExtensionList, true, false, {}, false},
    {iofPSD, "Photoshop PSD", "PSD;PSB", true, true, {}, false},
    {iofIEV, "Vector Objects File", "IEV", true, true, {}, false},
    {iofALL, "Vector Advanced File", "ALL", true, true, {}, false},
    {iofPXL, "Pixmora Layers", "PXL", true, true, {}, false},
    {iofSVG, "Scalable Vector Graphics", "SVG", false, true, {}, false},
    {iofHDP, "Microsoft HD Photo", "HDP;WDP;JXR", true, true, {}, true},
    {iofDDS, "DirectDraw Surface", "DDS", true, true, {}, true},
    {iofHEIF, "High Efficiency Image File", "HEIC;HEIF;HEICS;AVCS;HEIFS;AVIF;AVIFS", true, false, {}, true},
    {iofWEBP, "WebP", "WEBP", true, false, {}, true},
    {iofWIC, "Other Windows Images", nullptr, true, false, {}, true},
};

// A built-in row without a stream procedure: its codec has not installed one (the library is not
// started), or the format is reached through its own component (vector objects, layers,
// documents, metafiles) and never through the registry.
void failPlaceholder(TProgressRec& Progress, const std::string& what) {
  // Never let a caller mistake an untouched bitmap for a loaded image.
  if (Progress.Aborting) *Progress.Aborting = true;
  throw EIENotAvailable(what + " files is not available through the format registry");
}

bool neverMatches(TStream*, int32_t) {
  return false;
}

} // namespace

void IEPlaceholderReader::operator()(TStream*, TIEBitmap*, TIOParams*, TProgressRec& Progress, bool) const {
  failPlaceholder(Progress, "Reading " + FullName);
}

void IEPlaceholderWriter::operator()(TStream*, TIEBitmap*, TIOParams*, TProgressRec& Progress) const {
  failPlaceholder(Progress, "Writing " + FullName);
}

namespace {

std::unique_ptr<TIEFileFormatInfo> makeRow(const TIEBuiltInFormat& row) {
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FileType = row.FileType;
  info->FullName = row.FullName;
  info->Extensions = row.Extensions ? row.Extensions : IEWICExtensionList();
  info->InternalFormat = true;
  info->DialogPage = row.Page;
  if (row.Read) info->ReadFunction = IEPlaceholderReader{info->FullName};
  if (row.Write) info->WriteFunction = IEPlaceholderWriter{info->FullName};
  info->TryFunction = neverMatches;
  return info;
}

} // namespace

void IEAppendBuiltInFormats() {
  // The codec bridge's rows come with the bridge (IEAppendWICFormats).
  for (const TIEBuiltInFormat& row : kBuiltInFormats)
    if (!row.NeedsWIC) IEAddFileFormat(makeRow(row));
}

void IEAppendWICFormats(const std::function<bool(int32_t FileType)>& Available) {
  for (const TIEBuiltInFormat& row : kBuiltInFormats)
    if (row.NeedsWIC && Available(row.FileType) && !IEFindFileFormatInfo(row.FileType))
      IEAddFileFormat(makeRow(row));
}
