// The format registry: ownership of the entries, lookups by id and extension, extension-to-id
// for saving, the readable-name test and the metadata kinds per file type.
#include "io/file_formats.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/file_helpers.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "io/file_formats_internal.h"
#include "platform/rtl/errors.h"

namespace {

// The entries the registry owns. The settings' list holds plain pointers to them, in registry
// order; this store only keeps them alive.
struct TIEFormatStore {
  // Guards Entries only; the pointer list in the settings is changed outside this lock.
  std::mutex Lock;
  std::vector<std::unique_ptr<TIEFileFormatInfo>> Entries;
};
TIEFormatStore& store() {
  // Built on first use, so registration does not depend on the initialisation order of globals in
  // other source files.
  static TIEFormatStore s;
  return s;
}

const std::vector<TIEFileFormatInfo*>& registryList() {
  return GetGlobalSettings()->FileFormats();
}

// Frees an entry if the registry owns it (a list set by other means may hold foreign pointers).
void releaseEntry(TIEFileFormatInfo* Info) {
  TIEFormatStore& s = store();
  std::lock_guard<std::mutex> hold(s.Lock);
  auto it = std::find_if(s.Entries.begin(), s.Entries.end(), [&](const auto& e) { return e.get() == Info; });
  // Erasing the unique_ptr destroys the entry, so Info must not be used after this. A pointer the
  // store does not hold is left alone.
  if (it != s.Entries.end()) s.Entries.erase(it);
}

std::string patternsOf(const std::string& List) {
  std::string r;
  // "CR2;NEF" becomes "*.CR2;*.NEF;", the pattern form used with IEExtInList.
  for (const std::string& e : IESplitExtensions(List))
    r += "*." + e + ";";
  return r;
}

} // namespace

// ---- Small text helpers ----

std::vector<std::string> IESplitExtensions(const std::string& List) {
  std::vector<std::string> out;
  size_t start = 0;
  // start may equal the size, for an empty list or after a trailing ";"; that pass adds nothing
  // and ends the loop. Empty pieces are dropped, so "A;;B;" gives "A" and "B".
  while (start <= List.size()) {
    size_t semi = List.find(';', start);
    if (semi == std::string::npos) semi = List.size();
    if (semi > start) out.push_back(List.substr(start, semi - start));
    start = semi + 1;
  }
  return out;
}

std::string IEWICExtensionList() {
  std::string r;
  // The semicolons stay as separators: "*.jpg;*.png" ends up as "JPG;PNG".
  for (char c : GetGlobalSettings()->WICFileTypes())
    if (c != '*' && c != '.') r += c;
  return IEAnsiUpperCase(r);
}

std::string IEEntryExtensions(const TIEFileFormatInfo* Info) {
  if (!Info) return std::string();
  // The iofWIC extensions are computed from the settings on each call, because the entry's stored
  // copy is refreshed only by IEFindFileFormatInfo.
  return Info->FileType == iofWIC ? IEWICExtensionList() : Info->Extensions;
}

// ---- Lifetime ----

void RegisterFileFormats() {
  // Every entry pointer obtained before this call dangles afterwards, and procedures installed on
  // the old rows are lost with them.
  IEFreeFileFormats();
  GetGlobalSettings()->SetFileFormats({});
  IEAppendBuiltInFormats();
}

void IEFreeFileFormats() {
  // The list is emptied before the entries are destroyed, so it does not point at freed memory in
  // between.
  GetGlobalSettings()->SetFileFormats({});
  TIEFormatStore& s = store();
  std::lock_guard<std::mutex> hold(s.Lock);
  s.Entries.clear();
}

TIEFileFormatInfo* IEAddFileFormat(std::unique_ptr<TIEFileFormatInfo> Info) {
  if (!Info) return nullptr;
  // Taken before the move, which leaves Info null. Ids are not checked for duplicates: a second
  // entry with the same id is kept, but lookups by id stop at the first.
  TIEFileFormatInfo* raw = Info.get();
  {
    TIEFormatStore& s = store();
    std::lock_guard<std::mutex> hold(s.Lock);
    s.Entries.push_back(std::move(Info));
  }
  // The settings hand out a read-only list, so it is copied, extended and set back whole.
  std::vector<TIEFileFormatInfo*> list = registryList();
  list.push_back(raw);
  GetGlobalSettings()->SetFileFormats(list);
  return raw;
}

void IERemoveFileFormat(int32_t FileType) {
  std::vector<TIEFileFormatInfo*> list = registryList();
  auto it = std::find_if(list.begin(), list.end(),
                         [&](TIEFileFormatInfo* e) { return e && e->FileType == FileType; });
  if (it == list.end()) return;
  TIEFileFormatInfo* victim = *it;
  list.erase(it);
  // The shortened list is installed before the entry is freed. Another entry with the same id
  // would stay and be found from then on.
  GetGlobalSettings()->SetFileFormats(list);
  releaseEntry(victim);
}

bool IESetFileFormatProcedures(int32_t FileType, TIEReadImageStream Read, TIEWriteImageStream Write,
                               TIETryImageStream Try) {
  // The capability check comes before any assignment, so a refused call leaves the entry
  // unchanged. Try is not part of that check.
  TIEFileFormatInfo* info = IEFindFileFormatInfo(FileType);
  if (!info) return false;
  // The table fixes what a built-in format can do; a codec cannot widen it by accident.
  if (info->InternalFormat && ((Read && !info->ReadFunction) || (Write && !info->WriteFunction)))
    throw EIEException("The format " + info->FullName + " has no such capability");
  if (Read) info->ReadFunction = std::move(Read);
  if (Write) info->WriteFunction = std::move(Write);
  if (Try) info->TryFunction = std::move(Try);
  return true;
}

bool IEHasPlaceholderReader(const TIEFileFormatInfo* Info) {
  // target() is non-null only while the function holds exactly this type. An empty reader
  // therefore also gives false, so false alone does not mean that the format can be read.
  return Info && Info->ReadFunction.target<IEPlaceholderReader>() != nullptr;
}

bool IEHasPlaceholderWriter(const TIEFileFormatInfo* Info) {
  return Info && Info->WriteFunction.target<IEPlaceholderWriter>() != nullptr;
}

// ---- Lookups ----

TIEFileFormatInfo* IEFindFileFormatInfo(int32_t FileType) {
  // Needed because an entry's FileType defaults to iofUnknown; without this test such an entry
  // would match.
  if (FileType == iofUnknown) return nullptr;
  for (TIEFileFormatInfo* e : registryList()) {
    if (!e || e->FileType != FileType) continue;
    if (FileType == iofWIC) {
      const std::string current = IEWICExtensionList();
      // Written only when the settings' list has changed since the last lookup.
      if (e->Extensions != current) e->Extensions = current;
    }
    return e;
  }
  return nullptr;
}

TIEFileFormatInfo* IEFindFileFormatInfoByExt(const std::string& Ext) {
  std::string ext = IEAnsiLowerCase(Ext);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (ext.empty()) return nullptr;
  const std::string upper = IEAnsiUpperCase(ext);
  // The dot and the semicolon make the match exact: ".TIF;" is not found in "*.TIFF;". The ";"
  // added to the settings' list lets its last item match too.
  const std::string key = "." + upper + ";";
  if ((IEAnsiUpperCase(GetGlobalSettings()->WICFileTypes()) + ";").find(key) != std::string::npos) {
    // Without the system imaging component there is no iofWIC row; the extension then keeps its own.
    if (TIEFileFormatInfo* wic = IEFindFileFormatInfo(iofWIC)) return wic;
  }
  for (TIEFileFormatInfo* e : registryList()) {
    if (!e) continue;
    // When two entries share an extension, the earlier one in registry order wins. An iofWIC hit
    // goes through the id lookup so that its Extensions are refreshed.
    for (const std::string& x : IESplitExtensions(IEEntryExtensions(e)))
      if (IEAnsiUpperCase(x) == upper) return e->FileType == iofWIC ? IEFindFileFormatInfo(iofWIC) : e;
  }
  return nullptr;
}

int32_t IEGetFileFormatExtensionCount(int32_t FileType) {
  const TIEFileFormatInfo* e = IEFindFileFormatInfo(FileType);
  return e ? int32_t(IESplitExtensions(IEEntryExtensions(e)).size()) : 0;
}

std::string IEGetFileFormatExtension(int32_t FileType, int32_t Index) {
  const TIEFileFormatInfo* e = IEFindFileFormatInfo(FileType);
  if (!e || Index < 0) return std::string();
  const std::vector<std::string> list = IESplitExtensions(IEEntryExtensions(e));
  return size_t(Index) < list.size() ? list[size_t(Index)] : std::string();
}

std::string IEGetFirstExtension(const TIEFileFormatInfo* Info) {
  const std::vector<std::string> list = IESplitExtensions(IEEntryExtensions(Info));
  return list.empty() ? std::string() : IEAnsiLowerCase(list.front());
}

// ---- Plug-in state ----

int32_t IEActivePDFPlugIn() {
  // The loaded library decides by itself here; whether an iofPDF row exists is not looked at.
  if (GetGlobalSettings()->ActivePlugIns().Contains(iepiPDFium)) return iofPDF;
  if (IEFindFileFormatInfo(iofPDFPlugIn)) return iofPDFPlugIn;
  if (IEFindFileFormatInfo(iofMagickPDF)) return iofMagickPDF;
  return iofUnknown;
}

bool IEImageMagickAvailable() {
  return GetGlobalSettings()->ActivePlugIns().Contains(iepiImageMagick);
}
bool IESevenZipAvailable() {
  return GetGlobalSettings()->ActivePlugIns().Contains(iepiSevenZip);
}

// ---- Extension to id ----

int32_t ExtensionToFileType(const std::string& FileName, bool AllowAVI, bool UseRegistry) {
  const std::string ext = IEExtractFileExtW(FileName, true);
  if (ext.empty()) return iofUnknown;
  // Comes before the fixed lists, so an extension named in WICFileTypes gives iofWIC even if it is
  // also a JPEG or TIFF one. Unlike IEFindFileFormatInfoByExt, this does not ask for an iofWIC
  // row.
  if (IEExtInList(ext, GetGlobalSettings()->WICFileTypes())) return iofWIC;
  struct Fixed {
    const char* List;
    TIOFileType Id;
  };
  static const Fixed first[] = {{"*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF", iofJPEG},
                                {"*.JP2", iofJP2},
                                {"*.J2K;*.JPC;*.J2C", iofJ2K},
                                {"*.PCX", iofPCX},
                                {"*.DCX", iofDCX},
                                {"*.GIF", iofGIF},
                                {"*.TIFF;*.TIF;*.FAX;*.G3F;*.G3N", iofTIFF},
                                {"*.PNG", iofPNG},
                                {"*.BMP;*.DIB;*.RLE", iofBMP},
                                {"*.TARGA;*.TGA;*.VDA;*.ICB;*.VST", iofTGA},
                                {"*.PXM;*.PBM;*.PGM;*.PPM;*.PNM", iofPXM},
                                {"*.ICO", iofICO},
                                {"*.WBMP", iofWBMP},
                                {"*.PS;*.EPS", iofPS}};
  for (const Fixed& f : first)
    if (IEExtInList(ext, f.List)) return f.Id;
  if (IEExtInList(ext, "*.PDF;*.PDFA;*.EPDF")) {
    const int32_t pdf = IEActivePDFPlugIn();
    // Without a PDF reader the name still counts as PDF, since the id is also needed for saving.
    return pdf != iofUnknown ? pdf : iofPDF;
  }
  if (IEExtInList(ext, "*.PSD;*.PSB")) return iofPSD;
  if (IEExtInList(ext, "*.HDP;*.WDP;*.JXR")) return iofHDP;
  if (IEExtInList(ext, "*.DDS")) return iofDDS;
  // The ImageMagick id is used only when the native row is absent and the plug-in is loaded. With
  // neither, the result is still iofHEIF, so callers cannot take the id as proof of a registered
  // row.
  if (IEExtInList(ext, "*.HEIC;*.HEIF;*.HEICS;*.AVCS;*.HEIFS;*.AVIF;*.AVIFS"))
    return (!IEFindFileFormatInfo(iofHEIF) && IEImageMagickAvailable()) ? iofMagickHEIF : iofHEIF;
  if (IEExtInList(ext, "*.ZIP")) return iofZIP;
  if (IEExtInList(ext, "*.WEBP"))
    return (!IEFindFileFormatInfo(iofWEBP) && IEImageMagickAvailable()) ? iofMagickWEBP : iofWEBP;
  static const Fixed last[] = {{"*.DICOM;*.DCM;*.DIC;*.V2", iofDICOM},
                               {"*.ALL", iofALL},
                               {"*.PXL", iofPXL},
                               {"*.CUR", iofCUR},
                               {"*.EMF", iofEMF},
                               {"*.WMF", iofWMF},
                               {"*.IEV", iofIEV},
                               {"*.SVG", iofSVG}};
  for (const Fixed& f : last)
    if (IEExtInList(ext, f.List)) return f.Id;
  // Built once, on the first call that gets this far, then reused.
  static const std::string rawPatterns = patternsOf(IECameraRawExtensionList);
  if (IEExtInList(ext, rawPatterns)) return iofRAW;
  if (AllowAVI && IEExtInList(ext, "*.AVI")) return iofAVI;
  // Reaches the ids the fixed lists don't know, such as those of plug-ins. An ".avi" refused above
  // also gets here and can still match a registered entry.
  if (UseRegistry)
    if (const TIEFileFormatInfo* e = IEFindFileFormatInfoByExt(ext)) return e->FileType;
  return iofUnknown;
}

int32_t IEFileTypeOfExt(const std::string& Ext) {
  const std::string ext = IEAnsiLowerCase(Ext);
  // The registry is asked first, so an entry that claims "MPG" wins over the fixed video ids
  // below.
  if (const TIEFileFormatInfo* e = IEFindFileFormatInfoByExt(ext)) return e->FileType;
  if (IEExtInList(ext, "*.MPEG;*.MPG;*.MP4")) return iofMPEG;
  if (IEExtInList(ext, "*.WMV")) return iofWMV;
  return iofUnknown;
}

int32_t IEFileTypeOfFileName(const std::string& FileName) {
  return IEFileTypeOfExt(IEExtractFileExtW(FileName, true));
}

bool IEIsReadableFileName(const std::string& FileName, bool AllowVideo) {
  const std::string ext = IEExtractFileExtW(FileName, true);
  // For video names the caller's flag is the whole answer; the registry is not consulted.
  if (IEExtInList(ext, "*.AVI;*.MPEG;*.MPG;*.MP4;*.WMV")) return AllowVideo;
  const TIEFileFormatInfo* e = IEFindFileFormatInfoByExt(ext);
  // An SVG name counts as readable only through the iofMagickSVG row; when that row is absent, e
  // becomes null and the result is false.
  if (e && e->FileType == iofSVG) e = IEFindFileFormatInfo(iofMagickSVG);
  if (!e) return false;
  // The row's own reader is not tested for PDF, because reading depends on which plug-in is
  // active.
  if (e->FileType == iofPDF) return IEActivePDFPlugIn() != iofUnknown;
  return bool(e->ReadFunction);
}

// ---- Metadata kinds ----

TIEMetaInfoItems IEFileFormatMetaInfo(int32_t FileType) {
  // The tests are independent and add up: iofJPEG collects every kind but ierDicomTags and
  // ierOtherTextMeta. A type in none of the lists gives an empty set.
  TIEMetaInfoItems r;
  auto in = [&](std::initializer_list<TIOFileType> ids) {
    return std::find(ids.begin(), ids.end(), FileType) != ids.end();
  };
  if (in({iofTIFF, iofJPEG})) r += ierAnnotations;
  if (in({iofDICOM})) r += ierDicomTags;
  if (in({iofTIFF, iofJPEG, iofRAW, iofPSD, iofHDP})) r += ierEXIF;
  if (in({iofTIFF, iofJPEG, iofPSD})) r += ierICC;
  if (in({iofTIFF, iofJPEG})) r += ierIPTC;
  if (in({iofJPEG})) r += ierJPEGMarkers;
  if (in({iofTIFF, iofJPEG, iofPSD})) r += ierXMP;
  if (in({iofTIFF, iofGIF, iofPNG, iofTGA, iofPXM, iofPDF, iofPXL})) r += ierOtherTextMeta;
  return r;
}

TIEMetaInfoItems IEFileNameMetaInfo(const std::string& FileName) {
  // With both flags off, only WICFileTypes and the fixed lists decide. An extension known just to
  // the registry becomes iofUnknown and so has no metadata kinds.
  return IEFileFormatMetaInfo(ExtensionToFileType(FileName, false, false));
}
