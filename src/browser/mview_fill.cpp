// Filling the thumbnail view: a folder, a list of names, the drives, one level of a ZIP archive
// and the frames of one file. Every fill appends; callers clear first for a fresh list.
#include <climits>
#include <unordered_map>
#include <sys/stat.h>

#include "browser/mview.h"
#include "components/frame_load_room.h"
#include "components/vevozad_mio.h"
#include "core/file_helpers.h"
#include "core/lists_dir_content.h"
#include "core/numeric.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/multi_bitmap.h"
#include "io/zip_archive.h"
#include "platform/gui/drives.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

namespace {

// Turns folder contents, name lists and archive listings into view entries. FillFromDirectory
// first sorts its path by kind (device, drives, archive, folder); folder and archive fills then
// pass files through FillAccepts, which reads a TFillFilter built once per fill, and add what is
// left with FillAdd. During the folder, list and archive fills a TFillLock holds back painting and
// updating, and the abort flag in the MIO object, cleared at the start, ends the loop when set.
// The lock must be released before FillFinish, which reads flags the layout sets.
// LoadFromFileOnDemand works apart from this and adds one entry per frame.
std::vector<std::string> ExtensionList(const std::string& Text) {
  std::vector<std::string> r;
  size_t start = 0;
  while (start <= Text.size()) {
    size_t comma = Text.find(',', start);
    if (comma == std::string::npos) comma = Text.size();
    std::string e = LowerCase(Trim(Text.substr(start, comma - start)));
    if (!e.empty()) r.push_back(e);
    start = comma + 1;
  }
  return r;
}

// The extension of a name in lower case, without its dot ("" when it has none).
std::string LowerExtNoDot(const std::string& Name) {
  const size_t slash = Name.find_last_of("/\\");
  const size_t dot = Name.find_last_of('.');
  // A dot before the last delimiter belongs to a folder: "dir.v2/readme" has no extension. A name
  // that begins with its only dot is all extension, so ".profile" gives "profile".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return LowerCase(Name.substr(dot + 1));
}

std::string WithoutTrailingDelimiter(std::string D) {
  while (D.size() > 1 && (D.back() == '/' || D.back() == '\\')) D.pop_back();
  // The last character is kept even if it is a delimiter, so the root "/" does not become an empty
  // path.
  return D;
}

bool IsRegularFile(const std::string& Path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as one. A path that cannot be
  // examined counts as no file.
  return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Finds the archive in a path into a ZIP archive: the first leading part, ending at a path
// delimiter or at the end, whose last component holds ".ZIP" and which is an existing file. A
// folder named like an archive is not one. Inner is the rest (delimiters as '/', none leading).
bool FindZipArchive(const std::string& Path, std::string& Archive, std::string& Inner) {
  size_t componentStart = 0;
  // The loop runs one step past the last character so that the final component is tested too. With
  // "/a/b.zip/docs/" the test succeeds at the delimiter after "b.zip", giving the archive
  // "/a/b.zip" and the inner path "docs".
  for (size_t i = 0; i <= Path.size(); ++i) {
    if (i < Path.size() && Path[i] != '/' && Path[i] != '\\') continue;
    const std::string component = Path.substr(componentStart, i - componentStart);
    // The name is tested first, so the disk is asked only about components that hold ".ZIP". The
    // text may stand anywhere in the component: a file "x.zip.bak" matches as well.
    if (UpperCase(component).find(".ZIP") != std::string::npos && IsRegularFile(Path.substr(0, i))) {
      Archive = Path.substr(0, i);
      Inner = i < Path.size() ? Path.substr(i + 1) : std::string();
      for (char& c : Inner)
        if (c == '\\') c = '/';
      while (!Inner.empty() && Inner.front() == '/') Inner.erase(Inner.begin());
      while (!Inner.empty() && Inner.back() == '/') Inner.pop_back();
      return true;
    }
    componentStart = i + 1;
  }
  return false;
}

// Dates count in days, so 43200 seconds become UnixDateDelta + 0.5. Zero stays 0, meaning no date,
// instead of turning into the first day of 1970.
TDateTime UnixToDate(int64_t Seconds) { return Seconds == 0 ? 0 : UnixDateDelta + double(Seconds) / 86400.0; }

}  // namespace

// The settings of one fill, parsed once so that the test of each name does no parsing. The lists
// hold lower-case extensions, and FillAccepts must be given the extension in the same form.
struct TIECustomMView::TFillFilter {
  bool AllowUnknownFormats = false;
  bool IncludeVideoFiles = false;
  std::vector<std::string> Excluded, Included;
  std::string MaskPattern;
  uint8_t MaskForm = 0;
  // Whether the registry reads names of an extension (lower case, no dot): a folder holds few
  // extensions and many names.
  mutable std::unordered_map<std::string, bool> ReadableByExt;

  TFillFilter(bool AllowUnknown, bool IncludeVideo, const std::string& ExcludeExtensions,
              const std::string& FilterMask, const std::string& FilenameFilter)
      : AllowUnknownFormats(AllowUnknown), IncludeVideoFiles(IncludeVideo),
        Excluded(ExtensionList(ExcludeExtensions)), Included(ExtensionList(FilterMask)) {
    IEParseFileMask(FilenameFilter, MaskPattern, MaskForm);
  }
};

namespace {

// Locks painting and updating for a fill and unlocks both in every case; the update runs once,
// when the fill ends, instead of after every entry.
struct TFillLock {
  TIECustomMView* View;
  bool Done = false;
  explicit TFillLock(TIECustomMView* V) : View(V) {
    View->LockPaint();
    View->LockUpdate();
  }
  void Release() {
    if (Done) return;
    Done = true;
    View->UnlockUpdate();
    View->UnlockPaint();
  }
  ~TFillLock() {
    if (Done) return;
    // This path runs when a fill is left by an exception. A second exception escaping the
    // destructor would end the program, so it is swallowed here; fills that end normally call
    // Release themselves, and its exceptions reach their caller.
    try {
      Release();
    } catch (...) {
    }
  }
};

}  // namespace

// Creates the object on the first call and returns the same one afterwards. The view owns it, so
// callers must not delete the pointer.
TVevozAdMIO* TIECustomMView::MIO() {
  if (!fMIO) {
    // Attached to the view, so that what it loads and acquires keeps the view's entries and
    // selection in step; the view's events are passed on as they stand when they fire.
    fMIO = std::make_unique<TVevozAdMIO>();
    fMIO->SetAttachedMView(this);
    fMIO->OnProgress = [this](TObject* Sender, int32_t Per) {
      if (OnProgress) OnProgress(Sender, Per);
    };
    fMIO->OnFinishWork = [this](TObject* Sender) {
      if (OnFinishWork) OnFinishWork(Sender);
    };
    fMIO->OnAcquireBitmap = [this](TObject* Sender, TIEBitmap* Bitmap, int32_t DpiX, int32_t DpiY, bool& Handled) {
      if (OnAcquireBitmap) OnAcquireBitmap(Sender, Bitmap, DpiX, DpiY, Handled);
    };
    fMIO->OnPrintPage = [this](auto&&... Args) {
      if (OnPrintPage) OnPrintPage(std::forward<decltype(Args)>(Args)...);
    };
  }
  return fMIO.get();
}

bool TIECustomMView::FillAccepts(const TFillFilter& F, const std::string& Path, const std::string& NameForMask,
                                 const std::string& Ext, bool DetectFileFormat) const {
  auto byName = [&] {
    auto it = F.ReadableByExt.find(Ext);
    // The first path met with an extension decides for the whole fill: after one "jpg" name, later
    // ones are answered from the map. This holds only while the answer depends on the extension
    // and the video setting alone.
    if (it == F.ReadableByExt.end()) it = F.ReadableByExt.emplace(Ext, IEIsReadableFileName(Path, F.IncludeVideoFiles)).first;
    return it->second;
  };
  // The tests run from cheap to costly: the file's content is examined only if the name was not
  // accepted and the caller asked for detection.
  const bool readable =
      F.AllowUnknownFormats || byName() || (DetectFileFormat && FindFileFormat(Path, 0) != iofUnknown);
  if (!readable) return false;
  // Exclusion comes before inclusion, so an extension in both lists is refused. An empty Included
  // list admits every extension that got this far.
  if (std::find(F.Excluded.begin(), F.Excluded.end(), Ext) != F.Excluded.end()) return false;
  if (!F.Included.empty() && std::find(F.Included.begin(), F.Included.end(), Ext) == F.Included.end()) return false;
  return IEMatchFileMask(NameForMask, F.MaskPattern, F.MaskForm);
}

bool TIECustomMView::FillAdd(const std::string& F, bool IsFolder, bool IsHidden, int64_t Size, TDateTime Created,
                             TDateTime Edited, bool LoadOnDemand, TIEVevozAdMViewDefaultText Top,
                             TIEVevozAdMViewDefaultText InfoT, TIEVevozAdMViewDefaultText Bottom,
                             int32_t& NewIndex) {
  bool allow = true;
  // The handler is told the index the entry would get at the end of the list, and can refuse it by
  // clearing allow. On refusal nothing is inserted and NewIndex keeps the caller's value.
  if (OnImageAdd) OnImageAdd(this, ImageCount(), F, IsFolder, IsHidden, Size, Created, Edited, allow);
  if (!allow) return false;
  // INT_MAX asks for a place at the end; the index that comes back is the real one, and the size
  // and dates must be set through it.
  NewIndex = InsertImageEx(INT_MAX, F, LoadOnDemand, Top, InfoT, Bottom, false, IsFolder);
  SetImageFileSize(NewIndex, Size);
  SetImageCreateDate(NewIndex, Created);
  SetImageEditDate(NewIndex, Edited);
  return true;
}

void TIECustomMView::FillFinish(bool SelectLast, bool LoadOnDemand) {
  if (SelectLast) {
    // The layout ran when updating was unlocked: the filter flags are current.
    for (int32_t i = ImageCount() - 1; i >= 0; --i)
      if (!GetImageFiltered(i)) {
        SelectWithoutUpdate(i, false);
        break;
      }
  }
  UpdateEx(false, false);
  if (SelectLast) DoSelectionChanged();
  // The recorded sort goes back to file name with default options, whatever sort was recorded
  // before the fill.
  fLastSortBy = iesbFilename;
  fLastSortOptions = TIEMSortOptions();
  // An on-demand fill has only listed its entries, so the end of work is not reported for it.
  if (!LoadOnDemand) DoFinishWork();
}

void TIECustomMView::FillFromDirectory(const std::string& Directory, int32_t Limit, bool AllowUnknownFormats,
                                       const std::string& ExcludeExtensions, bool DetectFileFormat,
                                       const std::string& FilterMask, bool IncludeVideoFiles, bool LoadOnDemand,
                                       TIEVevozAdMViewDefaultText DefaultTopText,
                                       TIEVevozAdMViewDefaultText DefaultInfoText,
                                       TIEVevozAdMViewDefaultText DefaultBottomText, bool bShowHiddenFiles,
                                       bool bShowFolders, const std::string& FilenameFilter) {
  // The trailing delimiter goes first because the tests below compare or split the whole path, and
  // base adds its own delimiter.
  const std::string D = WithoutTrailingDelimiter(Directory);
  if (IEIsDevicePath(D)) return FillFromPortableDevice(D);
  if (SameText(D, "IEF_DRIVES_FOLDER")) {
    FillWithDrives();
    return;
  }
  std::string archive, inner;
  // Must come before the directory check: a path such as "/a/b.zip/docs" is no directory on disk
  // and would be refused as invalid.
  if (FindZipArchive(D, archive, inner))
    return FillFromZip(archive, inner.empty() ? std::string() : inner, Limit, AllowUnknownFormats,
                       ExcludeExtensions, FilterMask, IncludeVideoFiles, LoadOnDemand, DefaultTopText,
                       DefaultInfoText, DefaultBottomText, bShowFolders, FilenameFilter);
  // Thrown before the lock is taken and before an entry is added, so a bad path leaves the view's
  // entries as they were.
  if (!IEDirectoryExists(D)) throw EIEException("Invalid Path: " + D);

  TFillLock lock(this);
  MIO()->SetAborting(false);
  const TFillFilter filter(AllowUnknownFormats, IncludeVideoFiles, ExcludeExtensions, FilterMask, FilenameFilter);
  // The root already ends in its delimiter; adding another would give names such as "//file".
  const std::string base = D == "/" ? D : D + "/";
  const std::string pattern = base + "*.*";
  const bool progress = !LoadOnDemand && OnProgress;
  int32_t total = 0;
  // The total is needed before the first entry is added, so the folder is read once more just for
  // counting. This extra pass is skipped when no progress is reported.
  if (progress) {
    TIEDirContent count(pattern, false);
    std::string n;
    while ((Limit < 0 || total < Limit) && count.GetItem(n, true, bShowFolders, bShowHiddenFiles)) ++total;
  }
  TIEDirContent dc(pattern, true);
  std::string name;
  int32_t seen = 0, added = 0;
  while (dc.GetItem(name, true, bShowFolders, bShowHiddenFiles)) {
    if (progress) OnProgress(this, total > 0 ? MulDiv(seen, 100, total) : 0);
    ++seen;
    const std::string F = base + name;
    // Folders bypass extension lists and mask; whether they are listed at all is decided by
    // bShowFolders in GetItem.
    if (!dc.IsFolder() && !FillAccepts(filter, F, name, LowerExtNoDot(name), DetectFileFormat)) continue;
    // Tested after the filter, so refused names do not use up the limit, nor do entries turned
    // down by OnImageAdd. A negative Limit means no limit, and 0 adds nothing.
    if (Limit >= 0 && added >= Limit) break;
    // Entries added before the abort stay in the view, and the fill still finishes in the normal
    // way.
    if (MIO()->Aborting()) break;
    int32_t idx = -1;
    if (FillAdd(F, dc.IsFolder(), dc.IsHiddenFile(), dc.FileSizeBytes(), dc.CreateDate(), dc.EditDate(),
                LoadOnDemand, DefaultTopText, DefaultInfoText, DefaultBottomText, idx))
      ++added;
  }
  lock.Release();
  FillFinish(true, LoadOnDemand);
}

void TIECustomMView::FillFromDirectory(const std::string& Directory, TIEFolderFileTypes FileTypes,
                                       const std::string& FilterMask, bool LoadOnDemand,
                                       TIEVevozAdMViewDefaultText DefaultTopText,
                                       TIEVevozAdMViewDefaultText DefaultInfoText,
                                       TIEVevozAdMViewDefaultText DefaultBottomText, bool bShowHiddenFiles,
                                       bool bShowFolders) {
  bool anyType = false, video = false;
  std::string extList;
  // Translates the file type choice into the flags and extension list of the full overload. That
  // call has no limit, no exclusions, no detection by content and no name mask.
  IEPrepareFolderFileTypes(FileTypes, FilterMask, anyType, extList, video);
  FillFromDirectory(Directory, -1, anyType, std::string(), false, extList, video, LoadOnDemand, DefaultTopText,
                    DefaultInfoText, DefaultBottomText, bShowHiddenFiles, bShowFolders, std::string());
}

void TIECustomMView::FillFromList(const std::vector<std::string>& ssFiles, const std::string& Directory,
                                  bool LoadOnDemand, TIEVevozAdMViewDefaultText DefaultTopText,
                                  TIEVevozAdMViewDefaultText DefaultInfoText,
                                  TIEVevozAdMViewDefaultText DefaultBottomText, bool GetFileInfo) {
  TFillLock lock(this);
  MIO()->SetAborting(false);
  std::string prefix = Directory;
  // An empty Directory adds no delimiter, so names that are already full paths are used as they
  // stand.
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
  const bool progress = !LoadOnDemand && OnProgress;
  const int32_t count = int32_t(ssFiles.size());
  for (int32_t i = 0; i < count; ++i) {
    if (progress) OnProgress(this, MulDiv(i, 100, count));
    if (MIO()->Aborting()) break;
    const std::string F = prefix + ssFiles[size_t(i)];
    bool folder = false, hidden = false;
    int64_t size = 0;
    TDateTime created = 0, edited = 0;
    // Without file information, or when the name is not found, the entry is still added: as a
    // visible file, not a folder, with size and dates 0.
    if (GetFileInfo) {
      TIEDirContent dc(F, true);
      std::string n;
      if (dc.GetItem(n, true, true, true)) {
        folder = dc.IsFolder();
        hidden = dc.IsHiddenFile();
        size = dc.FileSizeBytes();
        created = dc.CreateDate();
        edited = dc.EditDate();
      }
    }
    int32_t idx = -1;
    // The result is not needed, as a list has no limit to count against; a name refused by
    // OnImageAdd is simply passed over.
    FillAdd(F, folder, hidden, size, created, edited, LoadOnDemand, DefaultTopText, DefaultInfoText,
            DefaultBottomText, idx);
  }
  lock.Release();
  FillFinish(false, LoadOnDemand);
}

bool TIECustomMView::FillWithDrives() {
  const std::vector<TIEDrivePlace> places = IEListDrivePlaces();
  // Places whose folder does not exist at the moment are skipped. The result tells whether places
  // were listed, not whether one was added. FillAdd is not used, so no size or dates are set.
  for (const TIEDrivePlace& p : places)
    if (IEDirectoryExists(p.Path)) InsertImageEx(INT_MAX, p.Path, true, iedtNone, iedtNone, iedtNone, false, true);
  return !places.empty();
}

void TIECustomMView::FillFromZip(const std::string& ZipFilename, const std::string& ZipPath, int32_t Limit,
                                 bool AllowUnknownFormats, const std::string& ExcludeExtensions,
                                 const std::string& FilterMask, bool IncludeVideoFiles, bool LoadOnDemand,
                                 TIEVevozAdMViewDefaultText DefaultTopText, TIEVevozAdMViewDefaultText DefaultInfoText,
                                 TIEVevozAdMViewDefaultText DefaultBottomText, bool bShowFolders,
                                 const std::string& FilenameFilter) {
  std::string archive = ZipFilename, inner = ZipPath;
  if (inner.empty()) {
    // With no ZipPath, ZipFilename may itself lead into the archive: "/a/b.zip/docs" lists "docs".
    // If it holds no archive, the call returns without a word, whereas an archive that cannot be
    // opened raises an exception.
    if (!FindZipArchive(WithoutTrailingDelimiter(ZipFilename), archive, inner)) return;
  } else {
    for (char& c : inner)
      if (c == '\\') c = '/';
    while (!inner.empty() && inner.front() == '/') inner.erase(inner.begin());
    while (!inner.empty() && inner.back() == '/') inner.pop_back();
  }
  // Folders of the root are not shown: the archive itself is the folder the user opened.
  if (inner.empty()) bShowFolders = false;

  TIEZipArchive zip;
  // Opened before the lock is taken, so a failure leaves the view unchanged.
  if (!zip.OpenFile(archive, std::string())) throw EIEException("Cannot list " + archive + ": " + zip.LastError());
  TFillLock lock(this);
  MIO()->SetAborting(false);
  const TFillFilter filter(AllowUnknownFormats, IncludeVideoFiles, ExcludeExtensions, FilterMask, FilenameFilter);
  const bool progress = !LoadOnDemand && OnProgress;
  const int32_t n = zip.EntryCount();
  const int32_t total = Limit >= 0 ? std::min(Limit, n) : n;
  const std::string prefix = inner.empty() ? std::string() : inner + "/";
  int32_t added = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (progress) OnProgress(this, total > 0 ? MulDiv(i, 100, total) : 0);
    std::string P = zip.EntryPath(i);
    for (char& c : P)
      if (c == '\\') c = '/';
    while (!P.empty() && P.back() == '/') P.pop_back();
    // Keeps one level. With the prefix "docs/", the entry "docs" is too short, "docs/a.png" stays,
    // and "docs/x/b.png" is dropped by the next test because another delimiter follows the prefix.
    if (P.size() <= prefix.size() || P.compare(0, prefix.size(), prefix) != 0) continue;
    if (P.find('/', prefix.size()) != std::string::npos) continue;
    const bool folder = zip.EntryIsFolder(i);
    // The archive path and the entry path joined in the form that FindZipArchive can split again,
    // for example "/a/b.zip/docs/a.png".
    const std::string F = archive + "/" + P;
    // Detection by content is off, since F names an entry inside the archive and not a file on
    // disk.
    if (folder ? !bShowFolders : !FillAccepts(filter, F, P, LowerExtNoDot(P), false)) continue;
    if (Limit >= 0 && added >= Limit) break;
    if (MIO()->Aborting()) break;
    int32_t idx = -1;
    if (FillAdd(F, folder, false, zip.EntrySize(i), UnixToDate(zip.EntryCreated(i)),
                UnixToDate(zip.EntryModified(i)), LoadOnDemand, DefaultTopText, DefaultInfoText, DefaultBottomText,
                idx)) {
      // The tag keeps the entry's number in the archive, which differs from its index in the view
      // as soon as one entry is skipped. It is set only after FillAdd succeeds, because idx is not
      // valid otherwise.
      SetImageTag(idx, i);
      ++added;
    }
  }
  lock.Release();
  FillFinish(false, LoadOnDemand);
}

void TIECustomMView::FillFromZip(const std::string& ZipFilename, const std::string& ZipPath,
                                 TIEFolderFileTypes FileTypes, const std::string& FilterMask, bool LoadOnDemand,
                                 TIEVevozAdMViewDefaultText DefaultTopText, TIEVevozAdMViewDefaultText DefaultInfoText,
                                 TIEVevozAdMViewDefaultText DefaultBottomText, bool bShowFolders) {
  bool anyType = false, video = false;
  std::string extList;
  // The same translation as in the folder overload, again without limit, exclusions or name mask.
  IEPrepareFolderFileTypes(FileTypes, FilterMask, anyType, extList, video);
  FillFromZip(ZipFilename, ZipPath, -1, anyType, std::string(), extList, video, LoadOnDemand, DefaultTopText,
              DefaultInfoText, DefaultBottomText, bShowFolders, std::string());
}

void TIECustomMView::FillFromPortableDevice(const std::string& Directory) {
  // FillFromDirectory sends device paths here before it takes a lock, so the exception leaves
  // nothing to undo.
  throw EIEException("Portable devices are not available on this system: " + Directory);
}

void TIECustomMView::LoadFromFileOnDemand(const std::string& FileName, bool Append) {
  const int32_t frames = IEFileImageCount(FileName);
  // A video's frame count is what its headers claim, which may be more entries than memory
  // holds: such a listing fails before the view changes.
  if (const int32_t format = FindFileFormat(FileName, 2); format == iofUnknown || format == iofAVI) {
    // An entry, its name with the frame's number, and its slots in the lists of entries and
    // parameters.
    const int64_t entry = int64_t(sizeof(TIEImageInfo)) + int64_t(FileName.size()) + 64;
    const std::string refused = TIEFrameLoadRoom(FileName, fIEMBitmap).CheckEntries(frames, entry);
    if (!refused.empty()) throw EIEException(refused);
  }
  LockPaint();
  // Unlocks painting on every way out, including an exception from an insertion.
  struct TUnlock {
    TIECustomMView* V;
    ~TUnlock() { V->UnlockPaint(); }
  } unlock{this};
  MIO()->SetAborting(false);
  if (!Append) Clear();
  // Read after Clear, so it is 0 for a fresh list and the old count when appending. With S = 3 and
  // two frames, the new entries are 3 and 4.
  const int32_t S = ImageCount();
  for (int32_t i = 0; i < frames; ++i) {
    InsertImageEx(S + i, imsNever);
    // Each entry names its frame after "::", counted from 0: the second frame of "a.tif" is
    // "a.tif::1". The name is set before DoImageAdded, so what that call triggers finds the entry
    // already named.
    SetImageFileName(S + i, FileName + "::" + std::to_string(i));
    DoImageAdded(S + i);
  }
}

void TIECustomMView::EnsureImageLoaded(int32_t idx, bool ParamsOnly) {
  if (idx < 0 || idx >= ImageCount()) return;
  TIEImageInfo* info = Info(idx);
  // An entry that already holds an image is left alone, with ParamsOnly too; an index outside the
  // list is ignored.
  if (info && !info->image) ObtainImageNow(idx, false, ParamsOnly);
}
