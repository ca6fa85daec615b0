// The folder view: the folder text and its symbols, setting a folder, the parent chain,
// rereading and sorting, single files and the folder settings in snapshots.
#include "browser/folder_mview.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "components/vevozad_mio.h"
#include "core/file_helpers.h"
#include "core/ie_streams.h"
#include "core/lists_dir_content.h"
#include "core/numeric.h"
#include "core/shell_operations.h"
#include "core/stream_io.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "platform/gui/canvas.h"
#include "platform/gui/colors.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

// These symbols stand in for paths and are matched through SameText. Desktop, drives and devices
// stay in the folder text as they are and are expanded only while reading; the other five are
// replaced by real paths in SetFolderInternal.
constexpr const char* kDesktop = "IEF_DESKTOP_FOLDER";
constexpr const char* kDrives = "IEF_DRIVES_FOLDER";
constexpr const char* kDevices = "IEF_CONNECTED_DEVICES";
constexpr const char* kRootDir = "IEF_ROOT_DIRECTORY";
constexpr const char* kMyDocuments = "IEF_MYDOCUMENTS_FOLDER";
constexpr const char* kMyPictures = "IEF_MYPICTURES_FOLDER";
constexpr const char* kMyVideos = "IEF_MYVIDEOS_FOLDER";
constexpr const char* kAppExe = "IEF_APPEXE_FOLDER";

// The size test keeps the root intact: "/a/b//" becomes "/a/b", while "/" stays "/" instead of
// turning into an empty name.
std::string WithoutDelimiter(std::string F) {
  while (F.size() > 1 && F.back() == '/') F.pop_back();
  return F;
}

std::string AppExeFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without a readable link to the executable, the current directory takes its place.
  if (ec) return IEAddBackSlash(std::filesystem::current_path(ec).string());
  return IEAddBackSlash(exe.parent_path().string());
}

std::string DesktopFolder() { return IEGetDesktopFolder(); }

// Lower-case extensions of a comma-separated list.
std::vector<std::string> ExtensionEntries(const std::string& Text) {
  std::vector<std::string> r;
  size_t start = 0;
  // The bound includes the end of the text, so the part after the last comma gets its own pass.
  // For "JPG,,png" the passes yield "jpg", an empty entry that is dropped, and "png"; start then
  // becomes 9, past the size of 8, and the loop ends.
  while (start <= Text.size()) {
    size_t comma = Text.find(',', start);
    if (comma == std::string::npos) comma = Text.size();
    const std::string e = LowerCase(Trim(Text.substr(start, comma - start)));
    if (!e.empty()) r.push_back(e);
    start = comma + 1;
  }
  return r;
}

std::string LowerExtension(const std::string& Name) {
  const size_t slash = Name.find_last_of('/');
  const size_t dot = Name.find_last_of('.');
  // A dot before the last slash belongs to a directory: "/a.b/c" has no extension, while
  // "/a/c.tar.GZ" gives "gz".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return LowerCase(Name.substr(dot + 1));
}

bool Exists(const std::string& Path) {
  struct stat st {};
  // stat follows symbolic links, so a link whose target is gone counts as missing, and so does a
  // path that cannot be examined.
  return ::stat(Path.c_str(), &st) == 0;
}

// Locks updating for a scope and unlocks through the view's own unlock in every case.
struct TUpdateLock {
  TIECustomMView* View;
  bool Held = true;
  explicit TUpdateLock(TIECustomMView* V) : View(V) { View->LockUpdate(); }
  void Release() {
    if (!Held) return;
    // Cleared before the unlock, so that an exception thrown by it does not make the destructor
    // unlock a second time.
    Held = false;
    View->UnlockUpdate();
  }
  ~TUpdateLock() {
    // Unlocking can run a pending reread, which may throw. An exception must not leave a
    // destructor, so callers that want to see the failure call Release themselves.
    try {
      Release();
    } catch (...) {
    }
  }
};

}  // namespace

TVevozAdFolderMView::TVevozAdFolderMView() { SetFolderViewDefaults(); }

TVevozAdFolderMView::~TVevozAdFolderMView() {
  // A running file operation stops and its worker is waited for; its end reaches nobody.
  fFileOperations.clear();
  // The watch handlers capture this view, so the watch is stopped while the view's members still
  // exist.
  StopFolderWatch();
}

// ---- The folder list ----

std::string TVevozAdFolderMView::FirstFolder() {
  fCurrentFolderIndex = 0;
  return NextFolder();
}

// Walks the bar-separated folder text with fCurrentFolderIndex as its cursor; an empty result
// means the end. For "/a|/b" the cursor goes 0, 3, 6, and 6 is past the size of 5, so the third
// call returns nothing. Methods that only peek at the first folder must save and restore the
// cursor.
std::string TVevozAdFolderMView::NextFolder() {
  while (fCurrentFolderIndex <= fFolder.size()) {
    size_t bar = fFolder.find('|', fCurrentFolderIndex);
    if (bar == std::string::npos) bar = fFolder.size();
    const std::string entry = Trim(fFolder.substr(fCurrentFolderIndex, bar - fCurrentFolderIndex));
    fCurrentFolderIndex = bar + 1;
    // Blank entries are skipped rather than returned, because callers take an empty string as the
    // end of the list.
    if (entry.empty()) continue;
    // Symbols go back without a trailing delimiter, since later comparisons expect the bare
    // symbol.
    if (SameText(entry, kDesktop) || SameText(entry, kDrives) || SameText(entry, kDevices)) return entry;
    return IEAddBackSlash(entry);
  }
  return {};
}

std::string TVevozAdFolderMView::DefaultFolderPath() const {
  switch (fDefaultFolder) {
    case iedfDesktop: return kDesktop;
    case iedfDrives: return kDrives;
    case iedfRootDir: return kRootDir;
    case iedfMyDocuments: return kMyDocuments;
    case iedfMyPictures: return kMyPictures;
    case iedfMyVideos: return kMyVideos;
    case iedfDevices: return kDevices;
    case iedfAppExe: return kAppExe;
    // The folder already set is itself the default here, so InitializeView reads it again through
    // the forced path.
    case iedfSpecified: return fFolder;
    case iedfNone: break;
  }
  return {};
}

std::string TVevozAdFolderMView::NormalizeFolder(const std::string& sFolder) const {
  if (SameText(sFolder, kDesktop)) return DesktopFolder();
  // Drives and devices have no directory behind them; the empty result tells StartFolderWatch that
  // there is nothing to watch.
  if (SameText(sFolder, kDrives) || SameText(sFolder, kDevices)) return {};
  return sFolder;
}

// ---- Setting a folder ----

void TVevozAdFolderMView::SetFolderInternal(const std::string& Value, bool Force) {
  // Works on a copy, so that symbols with a fixed path are resolved before the comparison with the
  // current folder. Setting the root symbol while "/" is open therefore counts as no change.
  std::string v = Value;
  if (SameText(v, kRootDir))
    v = "/";
  else if (SameText(v, kMyDocuments))
    v = IEGetMyDocumentsFolder();
  else if (SameText(v, kMyPictures))
    v = IEGetMyPicturesFolder();
  else if (SameText(v, kMyVideos))
    v = IEGetMyVideosFolder();
  else if (SameText(v, kAppExe))
    v = AppExeFolder();
  else if (v.find("../") != std::string::npos && v.find('|') == std::string::npos) {
    // The trailing delimiter is noted before the expansion and put back afterwards. Texts with a
    // bar never get here, because a list of folders cannot be expanded as one path.
    const bool delimited = !v.empty() && v.back() == '/';
    v = ExpandFileName(v);
    if (delimited) v = IEAddBackSlash(v);
  }
  // Force passes this test, which lets InitializeView read a folder whose text is already stored.
  if (!Force && v == fFolder) return;
  fPreviousFolder = fFolder;
  // An explicit set makes the folder the specified default, and clearing it takes that back. A
  // forced set leaves fDefaultFolder alone, so a symbolic default such as the desktop stays
  // selected.
  if (!Force) {
    if (v.empty()) {
      if (fDefaultFolder == iedfSpecified) fDefaultFolder = iedfNone;
    } else {
      fDefaultFolder = iedfSpecified;
    }
  }
  StopFolderWatch();
  if (!v.empty() && OnFolderChanging) {
    bool allow = true;
    OnFolderChanging(this, v, allow);
    // A refusal leaves fFolder and the listed files as they were. Clearing the folder is not put
    // to the handler.
    if (!allow) return;
  }
  fFolder = v;
  if (fAttachedToFolderTree) CallBitmapChangeEvents(iectFolderMView);
  // When reading is not possible now, the flag hands the work to ApplyPendingRefresh, which runs
  // from InitializeView or from the last UnlockUpdate.
  if (CanReadNow())
    ReloadFolder(true);
  else
    fNeedRefreshFileList = true;
}

void TVevozAdFolderMView::SetFolderEx(const std::string& sFolder, TIEFolderFileTypes xFileTypes,
                                      const std::string& sFileTypesMask, const std::string& sExclusionMask,
                                      const std::string& sFilter) {
  {
    // Held until every setting is stored, so that no half-changed combination of folder, types and
    // masks is read.
    TUpdateLock lock(this);
    // Stored directly: the one reread below replaces the rereads the setters would start.
    fFileTypes = xFileTypes;
    fFileTypesMask = sFileTypesMask;
    fExclusionMask = sExclusionMask;
    SetFilter(sFilter);
    SetFolderInternal(sFolder, false);
    // Dropped before the lock is released: UnlockUpdate would otherwise run the pending reread,
    // and the one below would repeat it.
    fNeedRefreshFileList = false;
    lock.Release();
  }
  // From here the folder is read even if its text did not change, because the types, masks or
  // filter may have.
  StopFolderWatch();
  if (HandleAllocated())
    ReloadFolder(true);
  else
    fNeedRefreshFileList = true;
}

void TVevozAdFolderMView::InitializeView() {
  // The base class is initialized first, since the steps below may fill the view at once. An
  // attached view only catches up on pending work; any other view opens its default folder, and
  // only while it holds no items.
  TVevozAdMView::InitializeView();
  if (fAttachedToFolderTree)
    ApplyPendingRefresh();
  else if (ImageCount() == 0)
    SetFolderInternal(DefaultFolderPath(), true);
}

// ---- Deferred changes ----

void TVevozAdFolderMView::FileListSettingChanged() {
  // The direct reread passes false, which keeps the selection and does not raise OnFolderChanged.
  // A deferred one goes through ApplyPendingRefresh, which passes true and does neither.
  StopFolderWatch();
  if (CanReadNow())
    ReloadFolder(false);
  else
    fNeedRefreshFileList = true;
}

void TVevozAdFolderMView::SetFileTypes(TIEFolderFileTypes Value) {
  if (fFileTypes == Value) return;
  fFileTypes = Value;
  FileListSettingChanged();
}

void TVevozAdFolderMView::SetFileTypesMask(const std::string& Value) {
  if (fFileTypesMask == Value) return;
  fFileTypesMask = Value;
  // With any other file type the new mask is only stored; it comes into play at the next reread.
  if (fFileTypes == iefCustom) FileListSettingChanged();
}

void TVevozAdFolderMView::SetExclusionMask(const std::string& Value) {
  if (fExclusionMask == Value) return;
  fExclusionMask = Value;
  FileListSettingChanged();
}

void TVevozAdFolderMView::SetShowFolders(bool Value) {
  if (fShowFolders == Value) return;
  fShowFolders = Value;
  FileListSettingChanged();
}

void TVevozAdFolderMView::SetShowHiddenFiles(bool Value) {
  if (fShowHiddenFiles == Value) return;
  fShowHiddenFiles = Value;
  FileListSettingChanged();
}

void TVevozAdFolderMView::SetShowDevices(bool Value) {
  if (fShowDevices == Value) return;
  fShowDevices = Value;
  FileListSettingChanged();
}

void TVevozAdFolderMView::SetIncludeSubFolders(bool Value) {
  if (fIncludeSubFolders == Value) return;
  fIncludeSubFolders = Value;
  // Without a folder there is nothing to scan, and ReloadFolder(true) would clear files that were
  // added singly.
  if (fFolder.empty()) return;
  StopFolderWatch();
  if (CanReadNow())
    ReloadFolder(true);
  else
    fNeedRefreshFileList = true;
}

void TVevozAdFolderMView::SetSortOrder(TIEVevozAdMViewSortBy Value) {
  if (fSortOrder == Value) return;
  fSortOrder = Value;
  if (CanReadNow())
    RefreshSorting();
  else
    fNeedRefreshSorting = true;
}

void TVevozAdFolderMView::SetSortOptions(TIEMSortOptions Value) {
  if (fSortOptions == Value) return;
  fSortOptions = Value;
  if (CanReadNow())
    RefreshSorting();
  else
    fNeedRefreshSorting = true;
}

void TVevozAdFolderMView::SetSortAscending(bool Value) {
  // The direction is stored as the absence or presence of iesDescending, so "ascending" has to
  // exclude the option. Working on a copy lets SetSortOptions see whether anything changed.
  TIEMSortOptions o = fSortOptions;
  if (Value)
    o.Exclude(iesDescending);
  else
    o.Include(iesDescending);
  SetSortOptions(o);
}

void TVevozAdFolderMView::SetSortCaseSensitive(bool Value) {
  TIEMSortOptions o = fSortOptions;
  if (Value)
    o.Include(iesCaseSensitive);
  else
    o.Exclude(iesCaseSensitive);
  SetSortOptions(o);
}

void TVevozAdFolderMView::SetSortOrderEx(TIEVevozAdMViewSortBy xSortOrder, bool bSortAscending,
                                         bool bSortCaseSensitive) {
  TIEMSortOptions o;
  if (!bSortAscending) o.Include(iesDescending);
  if (bSortCaseSensitive) o.Include(iesCaseSensitive);
  // This overload has no parameter for natural sorting, so the current choice is carried over
  // instead of being lost with the fresh option set.
  if (fSortOptions.Contains(iesNaturalSorting)) o.Include(iesNaturalSorting);
  SetSortOrderEx(xSortOrder, o);
}

void TVevozAdFolderMView::SetSortOrderEx(TIEVevozAdMViewSortBy xSortOrder, TIEMSortOptions xSortOptions) {
  // Unlike SetSortOrder, this does not compare with the old values: calling it with the same ones
  // sorts the items again.
  fSortOrder = xSortOrder;
  fSortOptions = xSortOptions;
  if (CanReadNow())
    RefreshSorting();
  else
    fNeedRefreshSorting = true;
}

// One branch is enough, because a reread of a set folder that is not aborted ends in
// RefreshSorting and clears both flags.
void TVevozAdFolderMView::ApplyPendingRefresh() {
  if (fNeedRefreshFileList)
    ReloadFolder(true);
  else if (fNeedRefreshSorting)
    RefreshSorting();
}

int32_t TVevozAdFolderMView::UnlockUpdate() {
  // A count of 1 means this call releases the last lock. The locks taken inside ReloadFolder and
  // RefreshSorting raise it to 2, so their own unlocks do not enter this branch again.
  if (HandleAllocated() && LockUpdateCount() == 1) {
    // Still locked while the pending work runs, so that it updates the view once.
    try {
      ApplyPendingRefresh();
    } catch (...) {
      // The lock is given back even when the pending work fails; otherwise the count would stay
      // raised and the view would remain locked.
      TVevozAdMView::UnlockUpdate();
      throw;
    }
  }
  return TVevozAdMView::UnlockUpdate();
}

// ---- Parents and navigation ----

std::string TVevozAdFolderMView::GetParentOf(const std::string& Folder) const {
  // Without its delimiter, "/a/b/" is cut at the slash before "b" and gives "/a/", and "/a" gives
  // "/". With the delimiter left on, the folder would be its own parent.
  const std::string sFolder = WithoutDelimiter(Folder);
  if (SameText(sFolder, kDesktop) || SameText(sFolder, kDevices)) return kDrives;
  if (SameText(sFolder, kDrives)) return {};
  if (sFolder.empty()) return {};
  const std::string f = WithoutDelimiter(sFolder);
  if (IEIsDevicePath(f)) {
    const size_t slash = f.find_last_of("/\\");
    if (slash != std::string::npos) return f.substr(0, slash + 1);
    // The top level of a device leads up to the drives or devices list, but only if devices are
    // shown.
    if (!fShowDevices) return {};
    return fEnableSpecialFolders ? kDrives : kDevices;
  }
  // The root has a parent only while special folders are enabled; an empty result makes
  // OpenParentFolder return false.
  if (f == "/") return fEnableSpecialFolders ? kDrives : "";
  const size_t slash = f.find_last_of('/');
  if (slash == std::string::npos) return {};
  return f.substr(0, slash + 1);
}

std::string TVevozAdFolderMView::ParentFolder() const {
  // FirstFolder moves the cursor, so this const method casts, saves the cursor and restores it. A
  // walk over the folder list that is under way then carries on undisturbed. With several folders
  // only the first one decides the parent.
  TVevozAdFolderMView* self = const_cast<TVevozAdFolderMView*>(this);
  const size_t keep = self->fCurrentFolderIndex;
  const std::string first = self->FirstFolder();
  self->fCurrentFolderIndex = keep;
  return GetParentOf(first);
}

bool TVevozAdFolderMView::OpenParentFolder() {
  const std::string parent = ParentFolder();
  if (parent.empty()) return false;
  SetFolder(parent);
  return true;
}

bool TVevozAdFolderMView::OpenFolder(int32_t idx) {
  // The value -999 asks for the current item: the visible frame in single mode, otherwise the
  // selected image. With no such item the range test below rejects the index.
  if (idx == -999) idx = DisplayMode() == mdSingle ? VisibleFrame() : SelectedImage();
  if (idx < 0 || idx >= ImageCount()) return false;
  const std::string name = GetImageFileName(idx);
  // A ZIP file opens like a folder, but only when the 7-Zip support is present.
  const bool zip = IESevenZipAvailable() && IEMatchFileMaskText(ExtractFileName(name), "*.ZIP");
  if (GetImageType(idx) != ieftFolder && !zip) return false;
  SetFolder(name);
  return true;
}

bool TVevozAdFolderMView::PromptForFolder() {
  const size_t keep = fCurrentFolderIndex;
  // Drives and devices normalize to an empty text, so the dialog then starts without a folder.
  // Cancelling leaves the view unchanged.
  std::string folder = NormalizeFolder(FirstFolder());
  fCurrentFolderIndex = keep;
  // The view is no TWinControl: the chooser opens as a top-level dialog.
  if (!IEBrowseForFolder("Select a folder to open", folder, nullptr,
                         TIEOpenFolderOptions{foAllowNewFolder, foDisplayShareable, foValidateFolder, foShowEditBox}))
    return false;
  SetFolder(folder);
  return true;
}

// ---- Reading ----

void TVevozAdFolderMView::ReloadFolder(bool FolderChanged) {
  // Without a folder, the items were added singly and could not be read back after a clear. A
  // plain refresh therefore only drops those whose files are gone.
  if (!FolderChanged && fFolder.empty()) {
    CheckIfFilesDeleted(nullptr);
    return;
  }
  // Progress is reported only for on-demand loading with subfolders. OnFinishWork follows the same
  // condition on both the normal and the failing way out.
  const bool progress = fLoadOnDemand && fIncludeSubFolders;
  // Cleared before the lock is taken, because releasing that lock would otherwise find the flag
  // set and start another reread.
  fNeedRefreshFileList = false;
  TUpdateLock lock(this);
  StopFolderWatch();
  // Remembered by name, since the clear and the sorting change the indexes. A new folder starts
  // without an old selection.
  const std::string selected = FolderChanged ? std::string() : SelectedFilename();
  ClearEx(true, true);
  bool aborted = false;
  try {
    if (!fFolder.empty()) {
      bool anyType = false, videos = false;
      std::string extList;
      IEPrepareFolderFileTypes(fFileTypes, fFileTypesMask, anyType, extList, videos);
      // An abort left over from an earlier operation would otherwise stop this one at once.
      MIO()->SetAborting(false);
      std::vector<std::string> folders;
      const int32_t count = BuildFolderList(folders, progress);
      aborted = count < 0;
      for (size_t i = 0; !aborted && i < folders.size(); ++i) {
        if (progress && OnProgress) {
          // Scanning for subfolders takes the first half of the scale and filling the second:
          // folder index 3 of 10 reports 50 + 15 = 65.
          OnProgress(this, 50 + MulDiv(int32_t(i), 50, int32_t(folders.size())));
        }
        if (MIO()->Aborting()) {
          aborted = true;
          break;
        }
        std::string f = folders[i];
        if (SameText(f, kDesktop)) {
          // The desktop is shown as an entry for the drives followed by the contents of the real
          // desktop directory, which is why f is replaced and falls through to the directory read.
          InsertImageEx(INT_MAX, kDrives, true, iedtNone, iedtNone, iedtNone, false, true);
          f = DesktopFolder();
        } else if (SameText(f, kDevices)) {
          FillWithDevices(true);
          continue;
        } else if (SameText(f, kDrives)) {
          FillWithDrives();
          // Passing false makes missing devices no error here, whereas a folder text that asks for
          // devices explicitly throws.
          if (fShowDevices) FillWithDevices(false);
          continue;
        }
        FillFromDirectory(f, fFileLimit, anyType, fExclusionMask, IOOptionsEx().Contains(ieixLoadOnlyByFileExt),
                          extList, videos, fLoadOnDemand, iedtNone, iedtNone, iedtNone, fShowHiddenFiles, fShowFolders,
                          "");
      }
      // Catches an abort raised while the last folder was being filled, which the test at the head
      // of the loop no longer sees. An aborted list keeps what was read, unsorted.
      if (MIO()->Aborting()) aborted = true;
      if (!aborted) RefreshSorting();
      SetSelectedFilename(selected);
    }
  } catch (...) {
    if (progress && OnFinishWork) OnFinishWork(this);
    lock.Release();
    throw;
  }
  if (progress && OnFinishWork) OnFinishWork(this);
  // Released before the event, so that an OnFolderChanged handler does not run under this method's
  // lock.
  lock.Release();
  if (FolderChanged && OnFolderChanged) OnFolderChanged(this);
  if (fAutoRefresh) StartFolderWatch();
}

int32_t TVevozAdFolderMView::BuildFolderList(std::vector<std::string>& List, bool ReportProgress) {
  // Each listed folder is followed directly by its subfolders, so the view fills in that order.
  // The result is the number of folders, or -1 after an abort, which ReloadFolder tells apart from
  // an empty list.
  List.clear();
  for (std::string f = FirstFolder(); !f.empty() && !MIO()->Aborting(); f = NextFolder()) {
    if (std::find(List.begin(), List.end(), f) != List.end()) break;
    List.push_back(f);
    if (fIncludeSubFolders) ScanSubFolders(f, List, ReportProgress);
  }
  return MIO()->Aborting() ? -1 : int32_t(List.size());
}

void TVevozAdFolderMView::ScanSubFolders(const std::string& F, std::vector<std::string>& List,
                                         bool ReportProgress) {
  // Symbols and device paths are not directories that can be scanned.
  if (SameText(F, kDesktop) || SameText(F, kDrives) || IEIsDevicePath(F)) return;
  // A limit of zero or less means no limit. The count covers the whole list, including the folders
  // named in the text: with a limit of 3 and one folder listed, two subfolders still fit.
  auto full = [this, &List] { return fSubFolderLimit > 0 && int32_t(List.size()) >= fSubFolderLimit; };
  TIEDirContent dir(F + "*.*", true);
  std::string name;
  std::vector<std::string> subs;
  while (dir.GetItem(name, false, true, fShowHiddenFiles)) subs.push_back(F + name + "/");
  for (const std::string& s : subs) {
    if (full()) return;
    if (ReportProgress && OnProgress) {
      // With a limit of 200 and 20 folders found this reports 5. Without a limit the total is
      // unknown, so it stays at 0.
      OnProgress(this, fSubFolderLimit < 1 ? 0 : MulDiv(int32_t(List.size()), 50, fSubFolderLimit));
    }
    // Returning is enough at every depth, because the callers and BuildFolderList test the same
    // flag.
    if (MIO()->Aborting()) return;
    // A subfolder already in the list is skipped together with everything below it, so its files
    // do not appear twice.
    if (std::find(List.begin(), List.end(), s) != List.end()) continue;
    List.push_back(s);
    ScanSubFolders(s, List, ReportProgress);
  }
}

void TVevozAdFolderMView::FillWithDevices(bool ShowErrors) {
  // No portable-device binding exists on this system: the device list is always empty, and
  // asking for it explicitly is an error.
  if (ShowErrors) throw EIEException("Portable devices are not available on this system");
}

// ---- Sorting ----

void TVevozAdFolderMView::RefreshSorting() {
  // Cleared first, because the unlock at the end would otherwise find the sort still pending and
  // run it again.
  fNeedRefreshSorting = false;
  TUpdateLock lock(this);
  // Sorting moves the items, so the selection is carried across by file name and not by index.
  const std::string selected = SelectedFilename();
  if (fSortOrder == iesbCustom && OnCustomSortCompare)
    Sort(OnCustomSortCompare);
  else
    Sort(fSortOrder, fSortOptions);
  if (ImageCount() > 0) SetSelectedFilename(selected);
  lock.Release();
}

bool TVevozAdFolderMView::IsSortColumn(int32_t Column) const {
  if (Column < iemtpTop || Column > iemtpInfo) return false;
  const TIEMTextPos pos = TIEMTextPos(Column);
  // Sorting by a displayed text belongs to one fixed column, and random, custom or no sorting to
  // none. For the remaining orders the column counts if the text it shows by default matches the
  // sort key.
  switch (fSortOrder) {
    case iesbTopText: return pos == iemtpTop;
    case iesbBottomText: return pos == iemtpBottom;
    case iesbInfoText: return pos == iemtpInfo;
    case iesbRandom:
    case iesbCustom:
    case iesbNone: return false;
    default: break;
  }
  switch (GetDefaultText(pos)) {
    case iedtFilePath: return fSortOrder == iesbFilename;
    case iedtImageDimensions:
    case iedtImageDimAndSize: return fSortOrder == iesbImageSize;
    case iedtFilename:
    case iedtFilenameNoExt: return fSortOrder == iesbFilenameWithoutPath;
    case iedtFileExt: return fSortOrder == iesbFileExtension;
    case iedtFileSize: return fSortOrder == iesbFileSize;
    case iedtFileCreateDate:
    case iedtFileCreateDateTime:
    case iedtFileCreateDateAndSize: return fSortOrder == iesbCreateDate;
    case iedtFileEditDate:
    case iedtFileEditDateTime:
    case iedtFileEditDateAndSize: return fSortOrder == iesbEditDate;
    case iedtFileType: return fSortOrder == iesbFileType;
    default: return false;
  }
}

void TVevozAdFolderMView::ColumnHeaderClick(int32_t Column) {
  if (!fFolderInteract.Contains(ieboClickToSortColumns)) return;
  if (Column < iemtpTop || Column > iemtpInfo) return;
  if (IsSortColumn(Column)) {
    // A click on the column already sorted by flips the direction; a click on another one changes
    // the key and keeps the direction.
    SetSortAscending(!SortAscending());
    return;
  }
  TIEVevozAdMViewSortBy key;
  // This mapping has to agree with IsSortColumn. A text known only here would sort on the first
  // click, but a second click would set the same key again and never flip the direction.
  switch (GetDefaultText(TIEMTextPos(Column))) {
    case iedtFilename:
    case iedtFilenameNoExt: key = iesbFilenameWithoutPath; break;
    case iedtFilePath: key = iesbFilename; break;
    case iedtImageDimensions:
    case iedtImageDimAndSize: key = iesbImageSize; break;
    case iedtFileSize: key = iesbFileSize; break;
    case iedtFileCreateDate:
    case iedtFileCreateDateTime:
    case iedtFileCreateDateAndSize: key = iesbCreateDate; break;
    case iedtFileEditDate:
    case iedtFileEditDateTime:
    case iedtFileEditDateAndSize: key = iesbEditDate; break;
    case iedtFileType: key = iesbFileType; break;
    case iedtFileExt: key = iesbFileExtension; break;
    // Texts without a sort key leave the order untouched.
    default: return;
  }
  SetSortOrder(key);
}

void TVevozAdFolderMView::DrawColumnHeaderBackground(TCanvas* Canvas, const TRect& R, TIEMTextPos Position) {
  // The arrow appears only where a click can sort, and only in the column sorted by now.
  if (!fFolderInteract.Contains(ieboClickToSortColumns) || !IsSortColumn(Position)) return;
  DrawSortArrow(Canvas, R, !SortAscending());
}

void TVevozAdFolderMView::DrawSortArrow(TCanvas* Canvas, const TRect& R, bool Descending) {
  const double scale = ScaleFactor();
  // At scale 1 the arrow is 6 wide and 3 high, at 1.5 it is 9 by 5. The lower bounds keep it from
  // vanishing at very small scales.
  const int32_t w = std::max(2, int32_t(6 * scale + 0.5));
  const int32_t h = std::max(1, int32_t(3 * scale + 0.5));
  const int32_t left = R.Left + (R.Right - R.Left - w) / 2;
  const int32_t top = R.Top + 1;
  // The wide side is at the top for a triangle pointing down (ascending), at the bottom for one
  // pointing up (descending).
  const int32_t wideY = Descending ? top + h : top;
  const int32_t tipY = Descending ? top : top + h;
  // Moves the second, lighter line one pixel into the triangle: up from the wide side when it is
  // at the bottom, down when it is at the top. The tip moves the opposite way.
  const int32_t inset = Descending ? -1 : 1;
  Canvas->Pen()->SetColor(clScrollBar);
  Canvas->Polyline({Point(left, wideY), Point(left + w / 2, tipY), Point(left + w, wideY)});
  Canvas->Pen()->SetColor(cl3DLight);
  Canvas->Polyline({Point(left + 1, wideY + inset), Point(left + w / 2, tipY - inset), Point(left + w - 1, wideY + inset)});
}

// ---- Single files ----

bool TVevozAdFolderMView::InsertFile(int32_t idx, const std::string& sFilename, bool bSelectIt, bool bCheckFileType) {
  // Without the delimiter, the lookup finds the folder's own entry.
  const std::string name = WithoutDelimiter(sFilename);
  if (name.empty()) return false;
  TIEDirContent dir(name, true);
  std::string found;
  // Everything is accepted here, hidden entries included, because the filters follow below and
  // apply only on request. A name that does not exist ends the insertion.
  if (!dir.GetItem(found, true, true, true)) return false;
  const bool isFolder = dir.IsFolder();
  if (bCheckFileType) {
    if (dir.IsHiddenFile() && !fShowHiddenFiles) return false;
    // Folders depend on fShowFolders alone; the type and extension tests are for files.
    if (isFolder) {
      if (!fShowFolders) return false;
    } else {
      bool anyType = false, videos = false;
      std::string extList;
      IEPrepareFolderFileTypes(fFileTypes, fFileTypesMask, anyType, extList, videos);
      // With ieixLoadOnlyByFileExt the known formats decide by name, otherwise the general list of
      // readable names does. A type setting that admits everything skips both.
      const bool readable = anyType || (IOOptionsEx().Contains(ieixLoadOnlyByFileExt)
                                            ? FindFileFormat(name, 0) != iofUnknown
                                            : IEIsReadableFileName(name, videos));
      if (!readable) return false;
      const std::string ext = LowerExtension(name);
      const std::vector<std::string> excluded = ExtensionEntries(fExclusionMask);
      // Exclusion comes first, so an extension in both lists is refused.
      if (std::find(excluded.begin(), excluded.end(), ext) != excluded.end()) return false;
      const std::vector<std::string> included = ExtensionEntries(extList);
      // An empty list means no restriction, not that nothing is allowed.
      if (!included.empty() && std::find(included.begin(), included.end(), ext) == included.end()) return false;
    }
  }
  // Positions out of range are moved to the nearest end: -5 inserts at the front, anything above
  // the count appends.
  const int32_t at = std::clamp(idx, 0, ImageCount());
  const int32_t n = InsertImageEx(at, name, fLoadOnDemand, iedtNone, iedtNone, iedtNone, bSelectIt, isFolder);
  // Size and dates come from the directory entry already read, so the file need not be looked up
  // again.
  SetImageFileSize(n, dir.FileSizeBytes());
  SetImageCreateDate(n, dir.CreateDate());
  SetImageEditDate(n, dir.EditDate());
  return true;
}

int32_t TVevozAdFolderMView::AppendFile(const std::string& sFilename, bool bSelectIt, bool bCheckFileType) {
  // Taken before the insertion: the old count is the index the new item will get. A refused file
  // gives -1.
  const int32_t idx = ImageCount();
  return InsertFile(idx, sFilename, bSelectIt, bCheckFileType) ? idx : -1;
}

int32_t TVevozAdFolderMView::RemoveFile(const std::string& sFilename) {
  const int32_t idx = FilenameToIndex(sFilename);
  if (idx >= 0) DeleteImage(idx);
  // This is the index the item had before its removal, or -1 if it was not listed;
  // FolderWatchNotify uses it to tell whether anything changed.
  return idx;
}

void TVevozAdFolderMView::CheckAddFilesToFolder(const std::vector<std::string>& ssFilenames) {
  const size_t keep = fCurrentFolderIndex;
  const std::string folder = IEAddBackSlash(NormalizeFolder(FirstFolder()));
  fCurrentFolderIndex = keep;
  if (folder.empty()) return;
  for (const std::string& n : ssFilenames) {
    // The names are moved into the first folder: "/x/a.jpg" with "/pics/" open becomes
    // "/pics/a.jpg". Stripping the delimiter lets a folder such as "/x/sub/" yield "sub" and not
    // an empty name.
    const std::string target = folder + ExtractFileName(WithoutDelimiter(n));
    if (!(Exists(target) || IEIsDevicePath(target))) continue;
    // Skips items already listed, for instance because the folder watch added them first.
    if (FilenameToIndex(target) >= 0) continue;
    AppendFile(target, true, true);
  }
}

void TVevozAdFolderMView::CheckIfFilesDeleted(const std::vector<std::string>* ssFilenames) {
  fNeedRefreshFileList = false;
  // A null list stands for all items. The names are collected beforehand, because RemoveFile
  // changes the indexes during the walk.
  std::vector<std::string> names;
  if (ssFilenames)
    names = *ssFilenames;
  else
    for (int32_t i = ImageCount() - 1; i >= 0; --i) names.push_back(GetImageFileName(i));
  bool locked = false;
  std::string selected;
  for (const std::string& n : names) {
    // Device paths are not found by a file test, so they are never taken for deleted.
    if (n.empty() || IEIsDevicePath(n) || Exists(n)) continue;
    // The lock is taken at the first missing file, so a check that finds nothing gone leaves the
    // view alone.
    if (!locked) {
      selected = SelectedFilename();
      LockUpdate();
      locked = true;
    }
    RemoveFile(n);
  }
  if (locked) {
    SetSelectedFilename(selected);
    UnlockUpdate();
  }
}

// ---- Watching ----

void TVevozAdFolderMView::SetAutoRefresh(bool Value) {
  if (fAutoRefresh == Value) return;
  if (Value) {
    // Started before the flag is set: if starting throws, the property still reads false and
    // setting it again makes another attempt.
    StartFolderWatch();
    fAutoRefresh = true;
  } else {
    fAutoRefresh = false;
    StopFolderWatch();
  }
}

void TVevozAdFolderMView::StartFolderWatch() {
  const size_t keep = fCurrentFolderIndex;
  // Only the first folder of the list is watched, and its subfolders are not.
  const std::string folder = NormalizeFolder(FirstFolder());
  fCurrentFolderIndex = keep;
  if (folder.empty() || IEIsDevicePath(folder)) return;
  // Created once and reused; later calls only point it at another directory.
  if (!fFolderWatch) {
    fFolderWatch = std::make_unique<TIEFolderWatch>(this);
    fFolderWatch->SetWatchSubTree(false);
    // Only changes of names are watched, so new contents in an existing file do not alter the
    // list.
    fFolderWatch->SetWatchOptions(TWatchOptions{woFileName, woFolderName});
    fFolderWatch->SetWatchActions(TWatchActions{waAdded, waRemoved, waRenamedOld, waRenamedNew});
    fFolderWatch->OnNotify = [this](TObject* Sender, TWatchAction Action, const std::string& Filename) {
      FolderWatchNotify(Sender, Action, Filename);
    };
    fFolderWatch->OnError = [this](TObject* Sender, int32_t ErrorCode, const std::string& ErrorMessage) {
      FolderWatchError(Sender, ErrorCode, ErrorMessage);
    };
  }
  fFolderWatch->Stop();
  fFolderWatch->Start(WithoutDelimiter(folder));
}

void TVevozAdFolderMView::StopFolderWatch() {
  // The watch object is kept for the next start, and calling this before one exists does nothing.
  if (fFolderWatch) fFolderWatch->Stop();
}

void TVevozAdFolderMView::FolderWatchNotify(TObject*, TWatchAction Action, const std::string& Filename) {
  bool changed = false;
  // A rename is handled as two changes: the old name is removed and the new one added. If the new
  // name no longer passes the filters, the file simply disappears from the list.
  switch (Action) {
    case waRemoved:
    case waRenamedOld: changed = RemoveFile(Filename) >= 0; break;
    case waAdded:
    case waRenamedNew:
      if (FilenameToIndex(Filename) < 0) changed = AppendFile(Filename, false, true) >= 0;
      break;
    default: break;
  }
  // The event reports changes to the list, not to the directory: a file that was filtered out or
  // already listed raises none.
  if (changed && OnAutoRefresh) OnAutoRefresh(this, Action, Filename);
}

void TVevozAdFolderMView::FolderWatchError(TObject*, int32_t ErrorCode, const std::string&) {
  // The system dropped changes: only a reread shows the folder as it is now.
  if (ErrorCode != IE_ERROR_NOTIFY_ENUM_DIR) return;
  if (CanReadNow())
    ReloadFolder(false);
  else
    fNeedRefreshFileList = true;
}

// ---- Snapshots ----

namespace {

struct TFolderSnapshotFields {
  std::string ExclusionMask, FileTypesMask, Folder;
  TIEFolderFileTypes FileTypes = iefAllImages;
  TIEMSortOptions SortOptions;
  TIEVevozAdMViewSortBy SortOrder = iesbNone;
  bool ShowFolders = true, ShowHiddenFiles = false;
  // Set once all fields have been read, so a snapshot without usable folder settings leaves the
  // view's own settings in place.
  bool Read = false;
};

uint8_t ReadByte(TStream* S) {
  uint8_t b = 0;
  // A short read throws, so that a truncated stream is not taken for a run of zero settings.
  if (S->Read(&b, 1) != 1) throw EIEException("File stream is corrupt: the folder settings are cut short");
  return b;
}

void WriteByte(TStream* S, uint8_t b) { S->Write(&b, 1); }

}  // namespace

void TVevozAdFolderMView::SaveSnapshot(TStream* Stream, bool SaveCache, bool Compressed, bool SaveParams) {
  SaveSnapshotEx(Stream, FolderSnapshotClassID, SaveCache, Compressed, SaveParams,
                 [this](TObject*, TStream* S, uint8_t) {
                   // The order and width of these fields are the stored format, and LoadSnapshot
                   // reads them in the same sequence. The enumerations go out as plain numbers, so
                   // renumbering them would change the meaning of existing snapshots.
                   IESaveAnsiStringToStream(S, fExclusionMask);
                   WriteByte(S, uint8_t(fFileTypes));
                   IESaveAnsiStringToStream(S, fFileTypesMask);
                   IESaveAnsiStringToStream(S, fFolder);
                   WriteByte(S, SortAscending() ? 1 : 0);
                   WriteByte(S, SortCaseSensitive() ? 1 : 0);
                   WriteByte(S, fSortOptions.Contains(iesNaturalSorting) ? 1 : 0);
                   WriteByte(S, uint8_t(fSortOrder));
                   WriteByte(S, fShowFolders ? 1 : 0);
                   WriteByte(S, fShowHiddenFiles ? 1 : 0);
                 });
}

void TVevozAdFolderMView::SaveSnapshot(const std::string& FileName, bool SaveCache, bool Compressed,
                                       bool SaveParams) {
  TIESafeSaveFile file(FileName);
  SaveSnapshot(file.Stream(), SaveCache, Compressed, SaveParams);
  // Comes last, so that an exception while writing leaves the file uncommitted.
  file.Commit();
}

bool TVevozAdFolderMView::LoadSnapshot(TStream* Stream) {
  // The settings are read aside and applied only once the whole snapshot has been read.
  TFolderSnapshotFields f;
  const bool ok = LoadSnapshotEx(Stream, FolderSnapshotClassID, [&f](TObject*, TStream* S, uint8_t Version) {
    if (Version < 7) return;
    IELoadAnsiStringFromStream(S, f.ExclusionMask);
    const uint8_t types = ReadByte(S);
    // Checked before the cast, so that no value outside the enumeration reaches the settings; the
    // sort order below is treated the same way.
    if (types > iefCustom) throw EIEException("File stream is corrupt: unknown folder file types");
    f.FileTypes = TIEFolderFileTypes(types);
    IELoadAnsiStringFromStream(S, f.FileTypesMask);
    IELoadAnsiStringFromStream(S, f.Folder);
    // The stream holds "ascending" while the option means "descending", so here a zero sets the
    // option.
    if (ReadByte(S) == 0) f.SortOptions.Include(iesDescending);
    if (ReadByte(S) != 0) f.SortOptions.Include(iesCaseSensitive);
    // The version test has to come first: older streams lack this byte, and reading it would shift
    // every field after it.
    if (Version >= 94 && ReadByte(S) != 0) f.SortOptions.Include(iesNaturalSorting);
    const uint8_t order = ReadByte(S);
    if (order > iesbNone) throw EIEException("File stream is corrupt: unknown sort order");
    f.SortOrder = TIEVevozAdMViewSortBy(order);
    f.ShowFolders = ReadByte(S) != 0;
    f.ShowHiddenFiles = ReadByte(S) != 0;
    // These versions carry one more string. It has no use here but must be read to leave the
    // stream at the end of the settings.
    if (Version >= 10 && Version < 90) {
      std::string obsolete;
      IELoadUnicodeStringFromStream(S, obsolete);
    }
    f.Read = true;
  });
  if (ok && f.Read) {
    // Stored directly: a snapshot neither reads the folder nor watches it.
    fExclusionMask = f.ExclusionMask;
    fFileTypes = f.FileTypes;
    fFileTypesMask = f.FileTypesMask;
    fFolder = f.Folder;
    fSortOptions = f.SortOptions;
    fSortOrder = f.SortOrder;
    fShowFolders = f.ShowFolders;
    fShowHiddenFiles = f.ShowHiddenFiles;
    // Any pending work is dropped as well, because the next unlock would otherwise replace or
    // reorder the items just loaded.
    fNeedRefreshFileList = false;
    fNeedRefreshSorting = false;
  }
  return ok;
}

bool TVevozAdFolderMView::LoadSnapshot(const std::string& FileName) {
  // Other readers may open the file meanwhile, but writing to it is denied while it is being
  // loaded.
  TIEWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadSnapshot(&fs);
}
