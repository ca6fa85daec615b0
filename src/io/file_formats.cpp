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
  std::mutex Lock;
  std::vector<std::unique_ptr<TIEFileFormatInfo>> Entries;
};
TIEFormatStore& store() {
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
  if (it != s.Entries.end()) s.Entries.erase(it);
}

std::string patternsOf(const std::string& List) {
  std::string r;
  for (const std::string& e : IESplitExtensions(List))
    r += "*." + e + ";";
  return r;
}

} // namespace

// ---- Small text helpers ----

std::vector<std::string> IESplitExtensions(const std::string& List) {
  std::vector<std::string> out;
  size_t start = 0;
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
  for (char c : GetGlobalSettings()->WICFileTypes())
    if (c != '*' && c != '.') r += c;
  return IEAnsiUpperCase(r);
}

std::string IEEntryExtensions(const TIEFileFormatInfo* Info) {
  if (!Info) return std::string();
  return Info->FileType == 99 ? IEWICExtensionList() : Info->Extensions;
}

// ---- Lifetime ----

void RegisterFileFormats() {
  IEFreeFileFormats();
  GetGlobalSettings()->SetFileFormats({});
  IEAppendBuiltInFormats();
  // The settings answer which PDF reader is active from this registry.
  IESetActivePDFPlugInQuery(IEActivePDFPlugIn);
}

void IEFreeFileFormats() {
  GetGlobalSettings()->SetFileFormats({});
  TIEFormatStore& s = store();
  std::lock_guard<std::mutex> hold(s.Lock);
  s.Entries.clear();
}

TIEFileFormatInfo* IEAddFileFormat(std::unique_ptr<TIEFileFormatInfo> Info) {
  if (!Info) return nullptr;
  TIEFileFormatInfo* raw = Info.get();
  {
    TIEFormatStore& s = store();
    std::lock_guard<std::mutex> hold(s.Lock);
    s.Entries.push_back(std::move(Info));
  }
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
  GetGlobalSettings()->SetFileFormats(list);
  releaseEntry(victim);
}

bool IESetFileFormatProcedures(int32_t FileType, TIEReadImageStream Read, TIEWriteImageStream Write,
                               TIETryImageStream Try) {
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
  return Info && Info->ReadFunction.target<IEPlaceholderReader>() != nullptr;
}

bool IEHasPlaceholderWriter(const TIEFileFormatInfo* Info) {
  return Info && Info->WriteFunction.target<IEPlaceholderWriter>() != nullptr;
}

// ---- Lookups ----

TIEFileFormatInfo* IEFindFileFormatInfo(int32_t FileType) {
  if (FileType == 0) return nullptr;
  for (TIEFileFormatInfo* e : registryList()) {
    if (!e || e->FileType != FileType) continue;
    if (FileType == 99) {
      const std::string current = IEWICExtensionList();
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
  const std::string key = "." + upper + ";";
  if ((IEAnsiUpperCase(GetGlobalSettings()->WICFileTypes()) + ";").find(key) != std::string::npos) {
    // Without the system imaging component there is no row 99; the extension then keeps its own.
    if (TIEFileFormatInfo* wic = IEFindFileFormatInfo(99)) return wic;
  }
  for (TIEFileFormatInfo* e : registryList()) {
    if (!e) continue;
    for (const std::string& x : IESplitExtensions(IEEntryExtensions(e)))
      if (IEAnsiUpperCase(x) == upper) return e->FileType == 99 ? IEFindFileFormatInfo(99) : e;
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
  if (GetGlobalSettings()->ActivePlugIns().Contains(iepiPDFium)) return 18;
  if (IEFindFileFormatInfo(9222)) return 9222;
  if (IEFindFileFormatInfo(8196)) return 8196;
  return 0;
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
  if (ext.empty()) return 0;
  if (IEExtInList(ext, GetGlobalSettings()->WICFileTypes())) return 99;
  struct Fixed {
    const char* List;
    int32_t Id;
  };
  static const Fixed first[] = {{"*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF", 3},
                                {"*.JP2", 13},
                                {"*.J2K;*.JPC;*.J2C", 14},
                                {"*.PCX", 4},
                                {"*.DCX", 19},
                                {"*.GIF", 2},
                                {"*.TIFF;*.TIF;*.FAX;*.G3F;*.G3N", 1},
                                {"*.PNG", 8},
                                {"*.BMP;*.DIB;*.RLE", 5},
                                {"*.TARGA;*.TGA;*.VDA;*.ICB;*.VST", 11},
                                {"*.PXM;*.PBM;*.PGM;*.PPM", 12},
                                {"*.ICO", 6},
                                {"*.WBMP", 16},
                                {"*.PS;*.EPS", 17}};
  for (const Fixed& f : first)
    if (IEExtInList(ext, f.List)) return f.Id;
  if (IEExtInList(ext, "*.PDF;*.PDFA;*.EPDF")) {
    const int32_t pdf = IEActivePDFPlugIn();
    return pdf != 0 ? pdf : 18;
  }
  if (IEExtInList(ext, "*.PSD;*.PSB")) return 24;
  if (IEExtInList(ext, "*.HDP;*.WDP;*.JXR")) return 29;
  if (IEExtInList(ext, "*.DDS")) return 32;
  if (IEExtInList(ext, "*.HEIC;*.HEIF;*.HEICS;*.AVCS;*.HEIFS;*.AVIF;*.AVIFS"))
    return (!IEFindFileFormatInfo(33) && IEImageMagickAvailable()) ? 8197 : 33;
  if (IEExtInList(ext, "*.ZIP")) return 8292;
  if (IEExtInList(ext, "*.WEBP")) return (!IEFindFileFormatInfo(34) && IEImageMagickAvailable()) ? 8202 : 34;
  static const Fixed last[] = {{"*.DICOM;*.DCM;*.DIC;*.V2", 28},
                               {"*.ALL", 27},
                               {"*.PXL", 26},
                               {"*.CUR", 7},
                               {"*.EMF", 10},
                               {"*.WMF", 9},
                               {"*.IEV", 25},
                               {"*.SVG", 31}};
  for (const Fixed& f : last)
    if (IEExtInList(ext, f.List)) return f.Id;
  static const std::string rawPatterns = patternsOf(IECameraRawExtensionList);
  if (IEExtInList(ext, rawPatterns)) return 20;
  if (AllowAVI && IEExtInList(ext, "*.AVI")) return 15;
  if (UseRegistry)
    if (const TIEFileFormatInfo* e = IEFindFileFormatInfoByExt(ext)) return e->FileType;
  return 0;
}

int32_t IEFileTypeOfExt(const std::string& Ext) {
  const std::string ext = IEAnsiLowerCase(Ext);
  if (const TIEFileFormatInfo* e = IEFindFileFormatInfoByExt(ext)) return e->FileType;
  if (IEExtInList(ext, "*.MPEG;*.MPG;*.MP4")) return 23;
  if (IEExtInList(ext, "*.WMV")) return 22;
  return 0;
}

int32_t IEFileTypeOfFileName(const std::string& FileName) {
  return IEFileTypeOfExt(IEExtractFileExtW(FileName, true));
}

bool IEIsReadableFileName(const std::string& FileName, bool AllowVideo) {
  const std::string ext = IEExtractFileExtW(FileName, true);
  if (IEExtInList(ext, "*.AVI;*.MPEG;*.MPG;*.MP4;*.WMV")) return AllowVideo;
  const TIEFileFormatInfo* e = IEFindFileFormatInfoByExt(ext);
  if (e && e->FileType == 31) e = IEFindFileFormatInfo(8214);
  if (!e) return false;
  if (e->FileType == 18) return IEActivePDFPlugIn() != 0;
  return bool(e->ReadFunction);
}

// ---- Metadata kinds ----

TIEMetaInfoItems IEFileFormatMetaInfo(int32_t FileType) {
  TIEMetaInfoItems r;
  auto in = [&](std::initializer_list<int32_t> ids) {
    return std::find(ids.begin(), ids.end(), FileType) != ids.end();
  };
  if (in({1, 3})) r += ierAnnotations;
  if (in({28})) r += ierDicomTags;
  if (in({1, 3, 20, 24, 29})) r += ierEXIF;
  if (in({1, 3, 24})) r += ierICC;
  if (in({1, 3})) r += ierIPTC;
  if (in({3})) r += ierJPEGMarkers;
  if (in({1, 3, 24})) r += ierXMP;
  if (in({1, 2, 8, 11, 12, 18, 26})) r += ierOtherTextMeta;
  return r;
}

TIEMetaInfoItems IEFileNameMetaInfo(const std::string& FileName) {
  return IEFileFormatMetaInfo(ExtensionToFileType(FileName, false, false));
}
