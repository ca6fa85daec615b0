#pragma once
// The folder view: a thumbnail view bound to one or several folders. Setting Folder lists that
// folder's pictures (and, by the settings, its subfolders, other files and the drives); the user
// moves around by opening folder entries and going up. Reading, sorting and single-file
// maintenance live in folder_mview.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/mview.h"
#include "browser/mview_fill_types.h"
#include "core/defs.h"
#include "core/file_drag_drop.h"
#include "core/folder_watch.h"
#include "core/shell_operations.h"
#include "platform/rtl/iset.h"

class TStrings;

// What the user may do in a folder view: a double click (or Enter) opens folder entries, starts
// pictures or other files with their default program; the folder keys (Enter, Backspace, the
// parent and refresh shortcuts) and the file keys (delete, cut, copy, paste, the menu and
// properties shortcuts); a click on a column header sorts by it.
enum TIEFolderInteractOption : int {
  ieboOpenFoldersOnDblClick = 0,
  ieboLaunchImagesOnDblClick = 1,
  ieboLaunchFilesOnDblClick = 2,
  ieboEnableFolderShortcuts = 3,
  ieboEnableFileShortcuts = 4,
  ieboClickToSortColumns = 5
};
using TIEFolderInteractOptions = TIESet<TIEFolderInteractOption, 8>;

class TVevozAdFolderMView : public TVevozAdMView {
public:
  TVevozAdFolderMView();
  ~TVevozAdFolderMView() override;

  // ---- The folder and how it is chosen ----
  // The shown folder; several folders are separated by "|". Symbols: "IEF_DESKTOP_FOLDER",
  // "IEF_DRIVES_FOLDER", "IEF_CONNECTED_DEVICES" stay as they are; "IEF_ROOT_DIRECTORY",
  // "IEF_MYDOCUMENTS_FOLDER", "IEF_MYPICTURES_FOLDER", "IEF_MYVIDEOS_FOLDER" and
  // "IEF_APPEXE_FOLDER" become paths when set. Setting the current text again does nothing.
  const std::string& Folder() const { return fFolder; }
  void SetFolder(const std::string& Value) { SetFolderInternal(Value, false); }
  // Folder, file types, mask, exclusions and the view's filter in one go, then one reread.
  void SetFolderEx(const std::string& sFolder, TIEFolderFileTypes xFileTypes, const std::string& sFileTypesMask,
                   const std::string& sExclusionMask, const std::string& sFilter);
  TIEDefaultFolder DefaultFolder() const { return fDefaultFolder; }
  void SetDefaultFolder(TIEDefaultFolder Value) { fDefaultFolder = Value; }
  // The folder text DefaultFolder stands for ("" for iedfNone).
  std::string DefaultFolderPath() const;
  // The folder shown before the last change.
  const std::string& PreviousFolder() const { return fPreviousFolder; }
  // The desktop symbol becomes the desktop's path, the drives and devices symbols become "".
  std::string NormalizeFolder(const std::string& sFolder) const;
  // Parent of the first folder of the list; "" when there is none.
  std::string ParentFolder() const;
  bool CanOpenParentFolder() const { return !ParentFolder().empty(); }
  bool OpenParentFolder();
  // Opens a folder entry (idx -999: the current entry); a ZIP file entry opens as a folder while
  // the archive plug-in is active. False when the entry is neither.
  bool OpenFolder(int32_t idx = -999);
  // Lets the user choose a folder, starting at the shown one; a confirmed choice becomes Folder.
  // False when the user cancels.
  bool PromptForFolder();

  // ---- What is listed ----
  TIEFolderFileTypes FileTypes() const { return fFileTypes; }
  void SetFileTypes(TIEFolderFileTypes Value);
  // For iefCustom: "*.jpg;*.png".
  const std::string& FileTypesMask() const { return fFileTypesMask; }
  void SetFileTypesMask(const std::string& Value);
  // Comma-separated extensions never listed ("jpg,png").
  const std::string& ExclusionMask() const { return fExclusionMask; }
  void SetExclusionMask(const std::string& Value);
  bool IncludeSubFolders() const { return fIncludeSubFolders; }
  void SetIncludeSubFolders(bool Value);
  // Most folders collected with IncludeSubFolders (< 1: no limit).
  int32_t SubFolderLimit() const { return fSubFolderLimit; }
  void SetSubFolderLimit(int32_t Value) { fSubFolderLimit = Value; }
  // Most entries per folder (-1: no limit).
  int32_t FileLimit() const { return fFileLimit; }
  void SetFileLimit(int32_t Value) { fFileLimit = Value; }
  bool ShowFolders() const { return fShowFolders; }
  void SetShowFolders(bool Value);
  bool ShowHiddenFiles() const { return fShowHiddenFiles; }
  void SetShowHiddenFiles(bool Value);
  bool ShowDevices() const { return fShowDevices; }
  void SetShowDevices(bool Value);
  // "IEF_DRIVES_FOLDER" above the root in the parent chain.
  bool EnableSpecialFolders() const { return fEnableSpecialFolders; }
  void SetEnableSpecialFolders(bool Value) { fEnableSpecialFolders = Value; }
  bool LoadOnDemand() const { return fLoadOnDemand; }
  void SetLoadOnDemand(bool Value) { fLoadOnDemand = Value; }

  // ---- Sorting ----
  TIEVevozAdMViewSortBy SortOrder() const { return fSortOrder; }
  void SetSortOrder(TIEVevozAdMViewSortBy Value);
  TIEMSortOptions SortOptions() const { return fSortOptions; }
  void SetSortOptions(TIEMSortOptions Value);
  bool SortAscending() const { return !fSortOptions.Contains(iesDescending); }
  void SetSortAscending(bool Value);
  bool SortCaseSensitive() const { return fSortOptions.Contains(iesCaseSensitive); }
  void SetSortCaseSensitive(bool Value);
  // Key and options in one go (natural sorting kept), then one resort.
  void SetSortOrderEx(TIEVevozAdMViewSortBy xSortOrder, bool bSortAscending, bool bSortCaseSensitive);
  void SetSortOrderEx(TIEVevozAdMViewSortBy xSortOrder, TIEMSortOptions xSortOptions);
  // Sorts by SortOrder and SortOptions (iesbCustom through OnCustomSortCompare), keeping the
  // selected file selected.
  void RefreshSorting();
  // Whether the text column at Column (a TIEMTextPos) shows the current sort key.
  bool IsSortColumn(int32_t Column) const;
  // A click on a column header: the sort column toggles descending order, another column sorts
  // by what it shows.
  void ColumnHeaderClick(int32_t Column) override;
  // The sort column's header carries an etched triangle: pointing down for ascending, up for
  // descending.
  void DrawColumnHeaderBackground(TCanvas* Canvas, const TRect& R, TIEMTextPos Position) override;

  // ---- User actions ----
  TIEFolderInteractOptions FolderInteract() const { return fFolderInteract; }
  void SetFolderInteract(TIEFolderInteractOptions Value) { fFolderInteract = Value; }
  TIEFileDragDropActions AutoDragFiles() const { return fAutoDragFiles; }
  void SetAutoDragFiles(TIEFileDragDropActions Value) { fAutoDragFiles = Value; }
  TIEFileDragDropActions AutoDropFiles() const { return fAutoDropFiles; }
  // A non-empty value makes the view a drop target for files (with those actions); empty stops
  // taking drops.
  void SetAutoDropFiles(TIEFileDragDropActions Value);
  // A right click (or the menu shortcut) shows the desktop's file menu of the selection when the
  // view has no menu of its own.
  bool PopupMenuUseSystem() const { return fPopupMenuUseSystem; }
  void SetPopupMenuUseSystem(bool Value) { fPopupMenuUseSystem = Value; }
  TIEFileOperationOptions FileOperationOptions() const { return fFileOperationOptions; }
  void SetFileOperationOptions(TIEFileOperationOptions Value) { fFileOperationOptions = Value; }
  // Set by a folder tree that drives this view.
  bool AttachedToFolderTree() const { return fAttachedToFolderTree; }
  void SetAttachedToFolderTree(bool Value) { fAttachedToFolderTree = Value; }

  // ---- File operations (folder_mview_files.cpp) ----
  // Entry index -999 is the current entry: the visible frame in single display mode, else the
  // selected entry.
  //
  // Renames, deletes, copies, moves and pastes come in two forms. The plain members do the work
  // before they return, and their result is its outcome (true only when every item was handled);
  // the entries follow the disk before they return. The Start... members run it as a background
  // file operation (TIEShellOperation): the view goes on meanwhile, the questions before the work
  // are asked at once, and the result tells only whether it started (false: nothing to do, or
  // refused or declined before the work); when it ends, the entries follow the disk. Either way
  // OnFileOperationDone tells the outcome, with the items a copy or move made; work that ended
  // before it began (a delete the user declined) tells nothing, and the member answers false. The view's own input (keys, drops, its menus and the
  // caption editor) starts background operations. Destroying the view cancels the running ones
  // and waits for their workers.
  // Runs a desktop verb on the entry's file (shortcuts resolved). False for no file or a device
  // path; a verb that fails raises.
  bool ExecuteFile(int32_t idx, TShellExecuteVerb Verb);
  // The same on the first shown folder.
  bool ExecuteFolder(TShellExecuteVerb Verb);
  // Renames the entry's file to NewName (a bare name; without extension it keeps the old one).
  // The same name in other letter case changes nothing and gives true. Without a running folder
  // watch the entry is replaced by one at the end, selected, once the rename is done.
  bool RenameFile(int32_t idx, const std::string& NewName);
  // Renames the selected file: in the caption editor (InplaceEditing) or by asking for the name.
  bool RenameFile(bool InplaceEditing);
  // Editing a file-name line renames the file.
  bool IE_SetDisplayText(int32_t Idx, TIEMTextPos Position, const std::string& NewText) override;
  // Makes a subfolder of the shown folder, named FolderName or, with PromptForName, as the user
  // answers. True when the folder was made.
  bool CreateNewFolder(const std::string& FolderName, bool PromptForName);
  bool DeleteSelectedFilesFromFolder() { return DeleteFiles(false); }
  // Deletes the selected files as FileOperationOptions say; Permanent deletes for good without
  // asking.
  bool DeleteFiles(bool Permanent);
  bool MoveSelectedFilesToFolder(const std::string& sDestFolder);
  bool CopySelectedFilesToFolder(const std::string& sDestFolder);
  bool MoveFilesToCurrentFolder(const TStrings* ssFiles);
  bool CopyFilesToCurrentFolder(const TStrings* ssFiles);
  // The background forms of the members above.
  bool StartRenameFile(int32_t idx, const std::string& NewName);
  bool StartDeleteFiles(bool Permanent);
  bool StartMoveSelectedFilesToFolder(const std::string& sDestFolder);
  bool StartCopySelectedFilesToFolder(const std::string& sDestFolder);
  bool StartMoveFilesToCurrentFolder(const TStrings* ssFiles);
  bool StartCopyFilesToCurrentFolder(const TStrings* ssFiles);
  bool StartPasteFilesFromClipboard();
  // The selected files onto the clipboard: how many went there (0 on failure).
  int32_t CutSelectedFilesToClipboard();
  int32_t CopySelectedFilesToClipboard();
  // Moves cut files (emptying the clipboard as the move starts) or copies copied ones into the
  // shown folder.
  bool PasteFilesFromClipboard();
  bool CanPasteFilesFromClipboard();
  // The desktop's file menu of the selected files at the client point (X, Y).
  void PopupSystemMenu(int32_t X, int32_t Y, uint32_t Flags);
  // A file operation of the view is running.
  bool FileOperationRunning() const { return !fFileOperations.empty(); }
  // A file operation of the view ended, and the entries followed it: its result.
  std::function<void(TObject* Sender, const TIEShellOperationResult& Result)> OnFileOperationDone;

  // Files dropped on the view, before they are copied or moved: the handler may change
  // DropEffect (1 copies, 2 moves, anything else drops nothing).
  std::function<void(TObject* Sender, TStrings* ssFiles, int32_t& DropEffect)> OnDropFiles;
  // The drop target and drag source of the view (null until first needed).
  TIEFileDragDrop* FileDragDrop() const { return fDragDrop.get(); }
  // Files dropped at the screen point (X, Y) with the effect the drop target chose.
  void FilesDropped(TObject* Sender, int32_t X, int32_t Y, TStrings* ssFiles, int32_t DropEffect);
  // The entry a double click opens: the one under the last release (-1 for none).
  int32_t ClickedFrameIndex() const { return fClickedFrameIndex; }

  // ---- Reading and single files ----
  void RefreshFileList() { ReloadFolder(false); }
  // Rereads every folder of the list (FolderChanged: as a new folder, the selection not kept).
  void ReloadFolder(bool FolderChanged);
  // Inserts one existing file or folder at idx; with bCheckFileType only what a reread would
  // list. False when it does not exist or is not accepted.
  bool InsertFile(int32_t idx, const std::string& sFilename, bool bSelectIt, bool bCheckFileType);
  // InsertFile at the end: the new index, or -1.
  int32_t AppendFile(const std::string& sFilename, bool bSelectIt, bool bCheckFileType);
  // Removes the entry of that file (name compared ignoring case): its index, or -1.
  int32_t RemoveFile(const std::string& sFilename);
  // Appends the named files (their name part, in the current folder) that now exist there.
  void CheckAddFilesToFolder(const std::vector<std::string>& ssFilenames);
  // Removes the entries of the named files (null: of every entry) that no longer exist.
  void CheckIfFilesDeleted(const std::vector<std::string>* ssFilenames);

  // ---- Watching ----
  // Follows the shown (first) folder on disk: files added or moved in are appended at the end
  // (unsorted, not selected, only what a reread would list), removed ones lose their entry, a
  // rename replaces the old entry by one at the end. When the system dropped changes the folder
  // is read again. A folder that cannot be watched raises and leaves AutoRefresh off.
  bool AutoRefresh() const { return fAutoRefresh; }
  void SetAutoRefresh(bool Value);
  // Whether a watch is following the folder now.
  bool FolderWatchRunning() const { return fFolderWatch && fFolderWatch->Running(); }

  // The final unlock applies a pending reread or resort first.
  int32_t UnlockUpdate() override;

  // Snapshots carry the folder settings under their own class id.
  static constexpr int32_t FolderSnapshotClassID = 101;
  void SaveSnapshot(TStream* Stream, bool SaveCache, bool Compressed, bool SaveParams) override;
  void SaveSnapshot(const std::string& FileName, bool SaveCache, bool Compressed, bool SaveParams) override;
  bool LoadSnapshot(TStream* Stream) override;
  bool LoadSnapshot(const std::string& FileName) override;

  // Before a folder change: the handler may change NewFolder or refuse (Allow false).
  std::function<void(TObject* Sender, std::string& NewFolder, bool& Allow)> OnFolderChanging;
  // After the view has read a new folder.
  std::function<void(TObject* Sender)> OnFolderChanged;
  // After a watched change added or removed an entry: the action and the file's full name.
  std::function<void(TObject* Sender, TWatchAction Action, const std::string& Filename)> OnAutoRefresh;
  // The comparison of SortOrder iesbCustom.
  TIEVevozAdMViewSortCompareEx OnCustomSortCompare;

  // The folders of the list, in order: entries ending with '/', the desktop, drives and devices symbols
  // as they are.
  std::string FirstFolder();
  std::string NextFolder();
  // The parent of one folder entry ("" for none).
  std::string GetParentOf(const std::string& sFolder) const;

protected:
  // ---- Input and file operations (folder_mview_input.cpp, folder_mview_files.cpp) ----
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void CreateWnd() override;
  int32_t ResolveIndex(int32_t idx);
  // Opens an entry as a double click does: enters a folder (or an archive while the archive
  // plug-in is active), starts a picture or another file when FolderInteract allows it.
  void OpenItem(int32_t idx);
  bool InDeviceFolder();
  // The work of the public members; Background chooses the form (see above).
  bool DoRenameFile(int32_t idx, const std::string& NewName, bool Background);
  bool DoDeleteFiles(bool Permanent, bool Background);
  // The one transfer behind moves, copies, pastes and drops.
  bool TransferFiles(const TStrings* Files, bool FromView, std::string Dest, bool ToCurrentFolder, bool Move,
                     bool SkipIfSameFolder, bool Background);
  bool TransferSelectedFiles(const std::string& Dest, bool Move, bool Background);
  // Pastes the clipboard's files into Folder ("": the shown folder).
  bool PasteFilesInto(const std::string& Folder, bool Background);
  // Background: keeps the operation Start makes (given the end it must report to), and answers
  // whether it started. Otherwise runs Now, whose result is the outcome (nothing: it ended before
  // it began, and the answer is false). Either way, once the work has ended, Then follows its
  // result and OnFileOperationDone fires.
  bool RunFileOperation(bool Background,
                        const std::function<std::unique_ptr<TIEShellOperation>(TIEShellOperation::TDoneEvent)>& Start,
                        const std::function<std::optional<TIEShellOperationResult>()>& Now,
                        std::function<void(const TIEShellOperationResult&)> Then);
  // The desktop menu's verbs the view carries out itself.
  void SystemMenuCommand(const TStrings* Files, const std::string& Verb, bool& Handled);
  // Drops the names that cannot be dragged out: device paths, entries inside archives, and
  // names too short to be paths.
  void FilterDragFiles(std::vector<std::string>& Files);
  void InitFileDragDrop();
  void UpdateDragPreview();
  bool DragPreviewWanted() const;
  bool UsesSystemMenu() const;
  uintptr_t WindowHandle() const { return reinterpret_cast<uintptr_t>(this); }

  void InitializeView() override;
  bool IsFolderView() const override { return true; }
  void SetFolderInternal(const std::string& Value, bool Force);
  // A pending reread (as a new folder) or else a pending resort.
  void ApplyPendingRefresh();
  // A setter changed what is listed: reread now when possible, else later.
  void FileListSettingChanged();
  // The folders to read; -1 when aborted.
  int32_t BuildFolderList(std::vector<std::string>& List, bool ReportProgress);
  void ScanSubFolders(const std::string& F, std::vector<std::string>& List, bool ReportProgress);
  // Portable devices have no binding on this system.
  void FillWithDevices(bool ShowErrors);
  void StartFolderWatch();
  void StopFolderWatch();
  // A change the watch saw, on the GUI thread.
  void FolderWatchNotify(TObject* Sender, TWatchAction Action, const std::string& Filename);
  void FolderWatchError(TObject* Sender, int32_t ErrorCode, const std::string& ErrorMessage);
  void DrawSortArrow(TCanvas* Canvas, const TRect& R, bool Descending);
  bool CanReadNow() const { return HandleAllocated() && LockUpdateCount() == 0; }

  std::string fFolder, fPreviousFolder;
  TIEDefaultFolder fDefaultFolder = iedfNone;
  TIEFolderFileTypes fFileTypes = iefAllImages;
  std::string fFileTypesMask, fExclusionMask;
  bool fIncludeSubFolders = false;
  int32_t fSubFolderLimit = 1000;
  int32_t fFileLimit = -1;
  bool fShowFolders = true, fShowHiddenFiles = false, fShowDevices = false, fEnableSpecialFolders = false;
  bool fLoadOnDemand = true;
  TIEVevozAdMViewSortBy fSortOrder = iesbNone;
  TIEMSortOptions fSortOptions;
  TIEFolderInteractOptions fFolderInteract{ieboOpenFoldersOnDblClick, ieboEnableFolderShortcuts,
                                           ieboClickToSortColumns};
  TIEFileDragDropActions fAutoDragFiles, fAutoDropFiles;
  bool fPopupMenuUseSystem = true;
  TIEFileOperationOptions fFileOperationOptions{ieioShowConfirmation, ieioShowProgress, ieioVerboseErrors,
                                                ieioSendToRecycleBin};
  std::unique_ptr<TIEFileDragDrop> fDragDrop;
  int32_t fClickedFrameIndex = -1;
  bool fOpeningFolder = false;
  TPoint fMouseClickPos{0, 0};
  uint32_t fMouseClickTime = 0;
  uint32_t fLastDragTime = 0;
  bool fAutoRefresh = false;
  std::unique_ptr<TIEFolderWatch> fFolderWatch;
  bool fAttachedToFolderTree = false;
  bool fNeedRefreshFileList = true, fNeedRefreshSorting = true;
  size_t fCurrentFolderIndex = 0;
  // The file operations running; each goes once it has ended.
  std::vector<std::unique_ptr<TIEShellOperation>> fFileOperations;
};
