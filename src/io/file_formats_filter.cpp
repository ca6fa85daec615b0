// Extension lists and the filter texts of open and save dialogs, built from the registry.
#include <set>
#include <string>

#include "core/message_words.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "io/file_formats.h"
#include "io/file_formats_internal.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

// The three video types have fixed, upper-case patterns and never reach the registry. Other types
// get theirs from the registry row, in lower case: a row with "PS;EPS" gives "*.ps;*.eps", and a
// row without extensions gives an empty string.
std::string IEFileTypeExtList(int32_t FileType) {
  switch (FileType) {
  case iofAVI:
    return "*.AVI";
  case iofWMV:
    return "*.WMV";
  case iofMPEG:
    return "*.MPEG;*.MPG;*.MP4";
  default:
    break;
  }
  std::string r;
  for (const std::string& e : IESplitExtensions(IEEntryExtensions(IEFindFileFormatInfo(FileType))))
    r += (r.empty() ? "*." : ";*.") + IEAnsiLowerCase(e);
  return r;
}

// Walks the registry in its own order, so the result lists types as they were registered. An entry
// that can both read and write is still added once. The video patterns do not depend on any
// registry entry: reading brings all five, writing alone only "*.AVI".
std::string IEAllExtList(bool Readable, bool Writable, bool IncludeVideo) {
  std::string r;
  // Skipping empty parts keeps doubled or leading semicolons out of the list.
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    r += (r.empty() ? "" : ";") + part;
  };
  for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats()) {
    if (!e || IEEntryExtensions(e).empty()) continue;
    if ((Writable && e->WriteFunction) || (Readable && e->ReadFunction)) add(IEFileTypeExtList(e->FileType));
  }
  if (IncludeVideo) add(Readable ? "*.AVI;*.MPEG;*.MPG;*.MP4;*.WMV" : "*.AVI");
  return r;
}

// Cuts at the semicolon numbered Count, so Count items stay: "*.a;*.b;*.c" with Count 2 is cut at
// index 7 and gives "*.a;*.b". A list with fewer semicolons, or a Count of 0 or less, comes back
// unchanged and without the ellipsis.
std::string IEShortenExtList(const std::string& List, int32_t Count, bool AddEllipsis) {
  size_t pos = std::string::npos;
  int32_t seen = 0;
  for (size_t i = 0; i < List.size() && seen < Count; ++i)
    if (List[i] == ';' && ++seen == Count) pos = i;
  if (pos == std::string::npos) return List;
  return List.substr(0, pos) + (AddEllipsis ? "..." : "");
}

std::string IEStripTrailingSemicolon(const std::string& List) {
  if (!List.empty() && List.back() == ';') return List.substr(0, List.size() - 1);
  return List;
}

namespace {

// The four texts the filter is gathered into, and the ids already added.
class TDialogFilterBuilder {
public:
  TDialogFilterBuilder(bool ForSave, TIEShowFormats ShowFormats, int32_t DefaultFileType,
                       int32_t MaxExtensionsInAll)
      : fForSave(ForSave), fShow(ShowFormats), fDefault(DefaultFileType), fMaxInAll(MaxExtensionsInAll) {
    // The legacy vector formats are offered for saving only once a vector view exists.
    if (ForSave && !GetGlobalSettings()->IEVectBeingUsed()) fAdded = {iofIEV, iofALL};
  }

  void AddEntry(const TIEFileFormatInfo* e);
  void AddVideo(int32_t Id, const std::string& Description, const std::string& Pattern);
  void AddExtended(const std::string& ExtendedFilters);
  std::string Result() const;

private:
  bool qualifies(const TIEFileFormatInfo* e) const;

  bool fForSave;
  TIEShowFormats fShow;
  int32_t fDefault;
  // 0 means no limit.
  int32_t fMaxInAll;
  std::set<int32_t> fAdded;
  // Items in fFilter start with a bar and patterns in the two lists end with a semicolon, so the
  // adding methods can append blindly; Result deals with the surplus character. fDefaultItem stays
  // empty when the default type was not added.
  std::string fFilter, fAllPatterns, fFirstPatterns, fDefaultItem;
};

bool TDialogFilterBuilder::qualifies(const TIEFileFormatInfo* e) const {
  // PDF is decided by the active plug-in when opening, because its built-in row carries a
  // placeholder reader that only throws: testing ReadFunction would offer PDF with nothing behind
  // it.
  bool ok = fForSave ? bool(e->WriteFunction)
                     : (e->FileType == iofPDF ? IEActivePDFPlugIn() != iofUnknown : bool(e->ReadFunction));
  // The multi-image modes narrow the choice further; the registry test above must already have
  // passed.
  if (ok && (fShow == iesfMultiImagesAndVideos || fShow == iesfMultiImagesOnly)) {
    ok = fForSave ? IEMIOCanSaveFileType(e->FileType) : IEMIOCanLoadFileType(e->FileType);
  }
  return ok;
}

void TDialogFilterBuilder::AddEntry(const TIEFileFormatInfo* e) {
  if (!e || IEEntryExtensions(e).empty()) return;
  const int32_t id = e->FileType;
  // The same entry arrives from several passes of IEBuildDialogFilter, and the first arrival fixes
  // its place. Ids from 255 up are not tracked, so entries sharing such an id are not dropped
  // here.
  if (id < 255 && fAdded.count(id)) return;
  if (!qualifies(e)) return;
  std::string list;
  const int32_t n = IEGetFileFormatExtensionCount(id);
  for (int32_t i = 0; i < n; ++i) {
    const std::string p = "*." + IEAnsiLowerCase(IEGetFileFormatExtension(id, i));
    list += p + ";";
    // The limit applies per format: with 2, the extensions at index 0 and 1 go into the combined
    // list, while the format's own item keeps its full list.
    if (fMaxInAll == 0 || i < fMaxInAll) fAllPatterns += p + ";";
    if (i == 0) fFirstPatterns += p + ";";
  }
  list = IEStripTrailingSemicolon(list);
  // The cut shortens only the text the user sees. BMP with three extensions reads "Windows Bitmap
  // (*.bmp)|*.bmp;*.dib;*.rle", so the dialog still matches the hidden ones. 0 shows the whole
  // list.
  int32_t cut = 0;
  switch (id) {
  case iofTIFF:
  case iofHEIF:
    cut = 3;
    break;
  case iofJPEG:
  case iofTGA:
  case iofDICOM:
  case iofHDP:
    cut = 2;
    break;
  case iofBMP:
  case iofPXL:
    cut = 1;
    break;
  case iofRAW:
    cut = 7;
    break;
  default:
    break;
  }
  const std::string shortList = cut ? IEShortenExtList(list, cut, false) : list;
  const std::string item = e->FullName + " (" + shortList + ")|" + list;
  fFilter += "|" + item;
  if (id == fDefault) fDefaultItem = item;
  if (id < 255) fAdded.insert(id);
}

// Unlike AddEntry, this checks neither the registry nor the ids already added; the caller decides.
// The whole pattern goes into the first patterns, so MPEG takes three of the five places Result
// shows.
void TDialogFilterBuilder::AddVideo(int32_t Id, const std::string& Description, const std::string& Pattern) {
  const std::string p = IEAnsiLowerCase(Pattern);
  fAllPatterns += p + ";";
  fFirstPatterns += p + ";";
  const std::string item = Description + " (" + p + ")|" + p;
  fFilter += "|" + item;
  if (Id == fDefault) fDefaultItem = item;
}

void TDialogFilterBuilder::AddExtended(const std::string& ExtendedFilters) {
  // Pairs of description and patterns: every second part is a pattern list.
  std::string patterns;
  size_t start = 0;
  int part = 0;
  // The bound includes the end position, so a last part that is empty still counts as a part.
  // "A|*.a|B|*.b" yields the patterns "*.a;*.b".
  while (start <= ExtendedFilters.size()) {
    size_t bar = ExtendedFilters.find('|', start);
    if (bar == std::string::npos) bar = ExtendedFilters.size();
    if (part % 2 == 1) patterns += (patterns.empty() ? "" : ";") + ExtendedFilters.substr(start, bar - start);
    ++part;
    start = bar + 1;
  }
  const std::string ext = Trim(ExtendedFilters);
  patterns = Trim(patterns);
  if (!ext.empty()) {
    fFilter += "|" + ext;
    // Result leaves fFilter out when there is a default item, so the caller's filters must be
    // attached to that item as well.
    if (!fDefaultItem.empty()) fDefaultItem += "|" + ext;
  }
  if (!patterns.empty()) fAllPatterns += patterns + ";";
}

std::string TDialogFilterBuilder::Result() const {
  // For saving there are no combined entries. Otherwise the leading bar is dropped, and the test
  // for empty matters because substr(1) on an empty string throws.
  if (fForSave) return !fDefaultItem.empty() ? fDefaultItem : fFilter.substr(fFilter.empty() ? 0 : 1);
  std::string all;
  const std::string a = IEStripTrailingSemicolon(fAllPatterns);
  // With fewer than five patterns nothing is cut and the closing semicolon remains, hence the
  // strip afterwards.
  const std::string f = IEStripTrailingSemicolon(IEShortenExtList(fFirstPatterns, 5, false));
  // The image label shows the short list and the video label the full one; both match the full
  // list. For iesfAllOnly the text stays empty and the filter begins with the all-files entry.
  if (fShow == iesfVideosOnly)
    all = LookupMessageWord(IEMsg_AllVideoFiles) + " (" + a + ")|" + a + "|";
  else if (fShow != iesfAllOnly)
    all = LookupMessageWord(IEMsg_AllImageFiles) + " (" + f + "...)|" + a + "|";
  const std::string allFiles = LookupMessageWord(IEMsg_AllFiles) + " (*.*)|*.*";
  if (!fDefaultItem.empty()) return fDefaultItem + "|" + all + allFiles;
  // No bar is needed before fFilter, since it brings its own.
  return all + allFiles + fFilter;
}

bool isOneOf(TIEShowFormats v, std::initializer_list<TIEShowFormats> list) {
  for (TIEShowFormats x : list)
    if (x == v) return true;
  return false;
}

} // namespace

void IEBuildDialogFilter(bool ForSave, TIEShowFormats ShowFormats, int32_t DefaultFileType,
                         const std::string& ExtendedFilters, int32_t MaxExtensionsInAll,
                         std::string& Filter) {
  TDialogFilterBuilder b(ForSave, ShowFormats, DefaultFileType, MaxExtensionsInAll);
  // The order in which these formats appear in the dialog, ahead of the remaining registry
  // entries.
  static const TIOFileType priority[] = {iofJPEG, iofPNG,  iofBMP,  iofTIFF, iofGIF,  iofDICOM, iofRAW,
                                         iofPXL,  iofPSD,  iofSVG,  iofPDF,  iofPS,   iofJP2,   iofJ2K,
                                         iofHEIF, iofWEBP, iofHDP,  iofWMF,  iofEMF,  iofICO,   iofCUR};
  // For iesfLayerFormatsPriority this pass puts PXL, PSD, SVG and PDF first, in the table's order;
  // the passes below then skip them as already added.
  if (isOneOf(ShowFormats, {iesfLayerFormatsOnly, iesfLayerFormatsPriority}))
    for (TIOFileType id : priority)
      if (id == iofPDF || id == iofPSD || id == iofPXL || id == iofSVG) b.AddEntry(IEFindFileFormatInfo(id));
  if (isOneOf(ShowFormats, {iesfImagesAndVideos, iesfImagesOnly, iesfAllOnly, iesfLayerFormatsPriority}))
    for (TIOFileType id : priority)
      b.AddEntry(IEFindFileFormatInfo(id));
  // Adds what the table above does not name, such as plug-in formats. The multi-image modes skip
  // the table pass, so their items follow registry order.
  if (isOneOf(ShowFormats, {iesfImagesAndVideos, iesfImagesOnly, iesfAllOnly, iesfLayerFormatsPriority,
                            iesfMultiImagesAndVideos, iesfMultiImagesOnly}))
    for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats())
      b.AddEntry(e);
  if (isOneOf(ShowFormats, {iesfImagesAndVideos, iesfVideosOnly, iesfAllOnly, iesfMultiImagesAndVideos})) {
    b.AddVideo(iofAVI, "AVI Video", "*.AVI");
    if (!ForSave) {
      b.AddVideo(iofMPEG, "MPEG Video", "*.MPEG;*.MPG;*.MP4");
      b.AddVideo(iofWMV, "Windows Media Video", "*.WMV");
    }
  }
  // Must come after the entries and videos: it extends the default item only if that has been set
  // by then.
  b.AddExtended(ExtendedFilters);
  Filter = b.Result();
}

std::string IEBuildDialogFilter(bool ForSave, TIEShowFormats ShowFormats, int32_t DefaultFileType,
                                const std::string& ExtendedFilters, int32_t MaxExtensionsInAll) {
  std::string f;
  IEBuildDialogFilter(ForSave, ShowFormats, DefaultFileType, ExtendedFilters, MaxExtensionsInAll, f);
  return f;
}

// ---- Multi-image kinds ----

bool IEMIOCanLoadFileType(int32_t FileType) {
  switch (FileType) {
  case iofTIFF:
  case iofGIF:
  case iofICO:
  case iofAVI:
  case iofPDF:
  case iofDCX:
  case iofWMV:
  case iofMPEG:
  case iofDICOM:
  case iofDDS:
  case iofHEIF:
  case iofWEBP:
  case iofWIC:
  case iofMagickPDF:
  case iofZIP:
  case iofPDFPlugIn:
    return true;
  default:
    return false;
  }
}

// Narrower than the loading list: WMV, MPEG, DDS, HEIF, WEBP, WIC, MagickPDF and ZIP can be loaded
// but not saved. PS is the reverse case.
bool IEMIOCanSaveFileType(int32_t FileType) {
  switch (FileType) {
  case iofTIFF:
  case iofGIF:
  case iofICO:
  case iofAVI:
  case iofPS:
  case iofPDF:
  case iofDCX:
  case iofDICOM:
  case iofPDFPlugIn:
    return true;
  default:
    return false;
  }
}
