#pragma once
// The desktop's file services the views and the program use: opening a file with a verb, copying,
// moving, deleting (to the trash or for good) and renaming files with our own collision,
// confirmation and progress handling, the user's special folders, drive and network roots, the
// folder chooser and a context menu of the file verbs we can carry out.
//
// Paths are UTF-8 with '/' as the delimiter. Handle is the window that owns the dialogs (0 for
// none); dialogs and questions go through platform/gui/dialogs.h (scriptable in tests). GUI
// thread only; nothing here keeps state but a running TIEShellOperation.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/iset.h"
#include "platform/rtl/object.h"

class TStrings;
class TWinControl;

enum TShellExecuteVerb : int {
  sevDefault = 0,
  sevEdit = 1,
  sevExplore = 2,
  sevOpen = 3,
  sevPrint = 4,
  sevProperties = 5
};

enum TIEFileOperationOption : int {
  ieioShowConfirmation = 0,
  ieioShowProgress = 1,
  ieioVerboseErrors = 2,
  ieioSendToRecycleBin = 3,
  ieioRenameOnCollision = 4
};
using TIEFileOperationOptions = TIESet<TIEFileOperationOption, 8>;

enum TIEOpenFolderOption : int {
  foAllowNewFolder = 0,
  foDisplayShareable = 1,
  foDisplayFiles = 2,
  foValidateFolder = 3,
  foFileSystemFoldersOnly = 4,
  foShowEditBox = 5
};
using TIEOpenFolderOptions = TIESet<TIEOpenFolderOption, 8>;

// The folder the folder chooser preselects, held for the time of one dialog.
class TSelectDirCallback : public TObject {
public:
  explicit TSelectDirCallback(const std::string& Directory) : fDirectory(Directory) {}
  std::string fDirectory;
};

// The operations of IEShellFileOperation.
constexpr int32_t FO_MOVE = 1;
constexpr int32_t FO_COPY = 2;
constexpr int32_t FO_DELETE = 3;
constexpr int32_t FO_RENAME = 4;

// ---- Shell execution ----
// sevDefault, sevOpen and sevEdit open FileName with the desktop's default application;
// sevExplore opens the folder (a file's own folder) in the file manager; sevPrint sends the file
// to the print spooler ("lp"); sevProperties goes to IEShellExecuteProperties. A failure raises
// "Shell execute error #%d" (2: the file does not exist, 31: nothing to open it with).
void IEShellExecute(uintptr_t Handle, const std::string& FileName, TShellExecuteVerb Verb);
// The file manager's properties window of FileName (a file or folder), asked over the session bus
// (IEDesktopShowItemProperties); raises "Shell execute error #2" for a path that does not exist,
// and that it is not available on this system when no file manager answers. Verb is not used.
void IEShellExecuteProperties(uintptr_t Handle, const std::string& FileName, const std::string& Verb);

// ---- Folders ----
// The temporary folder with a trailing '/'.
std::string IEGetWindowsTempFolder();
// The special folder numbered CSIDL (0 desktop, 5 documents, 14 videos, 39 pictures, 40 home);
// Path is left empty for other numbers and failures, and nothing is raised.
void IEGetSpecialFolderPath(int32_t CSIDL, std::string& Path);
// The user's folders, each with a trailing '/' ("" when the desktop names none).
std::string IEGetMyDocumentsFolder();
std::string IEGetMyPicturesFolder();
std::string IEGetMyVideosFolder();
std::string IEGetDesktopFolder();
// A drive root is a mount point of a local file system ("/", "/media/usb"); a network root the
// mount point of a network file system. A path below a root is neither.
bool IEIsDriveRoot(const std::string& Path);
bool IEIsNetworkRoot(const std::string& Path);

// ---- File operations (true on success) ----
// These run the whole operation on the calling thread and pump nothing: on the GUI thread the
// progress window they show neither repaints nor takes its Cancel before they return, and the
// program's windows stand still. They stay for the library's callers; the program runs its file
// operations as a TIEShellOperation (below).
// Copies or moves each of Files (files or folders) into DestFolder, made when missing. An empty
// DestFolder or list gives False at once. A name that exists in DestFolder: with
// RenameOnCollision the item gets a free name ("name (2).ext"); else with ShowConfirmation the
// user is asked to replace it (No skips it, Cancel stops; either makes the result False); else it
// is replaced. A copied file is written under a temporary name and renamed into place, so a
// failure leaves the old file. Moving an item onto itself does nothing; copying it onto itself
// needs RenameOnCollision. ShowProgress shows a progress window (its Cancel stops: False);
// VerboseErrors shows each failure in an error box.
bool IEShellCopyFiles(uintptr_t Handle, const TStrings* Files, const std::string& DestFolder,
                      bool RenameOnCollision, bool ShowConfirmation, bool ShowProgress, bool VerboseErrors);
bool IEShellMoveFiles(uintptr_t Handle, const TStrings* Files, const std::string& DestFolder,
                      bool RenameOnCollision, bool ShowConfirmation, bool ShowProgress, bool VerboseErrors);
// Deletes the files and folders: to the desktop's trash with SendToRecycleBin, else for good.
// ShowConfirmation asks first (No: False, nothing deleted).
bool IEShellDeleteFiles(uintptr_t Handle, const TStrings* Files, bool SendToRecycleBin, bool ShowConfirmation,
                        bool ShowProgress, bool VerboseErrors);
bool IEShellDeleteFile(uintptr_t Handle, const std::string& Name, bool SendToRecycleBin,
                       bool ShowConfirmation, bool ShowProgress, bool VerboseErrors);
// Renames OldName (a full path) to NewName (a bare name) in its folder. Empty names give False.
// A name holding '/' or equal to "." or ".." would leave the folder: it is refused with a
// message. With FailIfExists and an existing file of the new name: False, and with VerboseErrors
// "A file already exists of the name, "%s"". Otherwise a collision follows the rules of the copy.
bool IEShellRenameFile(uintptr_t Handle, const std::string& OldName, const std::string& NewName,
                       bool RenameOnCollision, bool ShowConfirmation, bool VerboseErrors, bool FailIfExists);
// True for a name the user typed for an item of a folder (a rename, a new folder): not empty,
// no '/' or NUL, and neither "." nor "..", so that joined to the folder it stays there.
bool IEIsValidBareFileName(const std::string& Name);
// The common path of copy, move and delete of a list: copy and move need a destination; an
// empty list gives False.
bool IEShellFileListOperation(uintptr_t Handle, int32_t Operation, const TStrings* Files,
                              const std::string& Destination, bool RenameOnCollision, bool SendToRecycleBin,
                              bool ShowConfirmation, bool ShowProgress, bool VerboseErrors);
// One operation on a list of sources (FO_RENAME: one source, Destination the new full name).
bool IEShellFileOperation(uintptr_t Handle, int32_t Operation, const std::vector<std::string>& Source,
                          const std::string& Destination, bool RenameOnCollision, bool SendToRecycleBin,
                          bool ShowConfirmation, bool ShowProgress, bool VerboseErrors);

// ---- File operations in the background ----

// What a file operation ended with.
struct TIEShellOperationResult {
  // What the synchronous function returns: every item handled, none failed or skipped, not
  // cancelled.
  bool Succeeded = false;
  // Stopped early: by the progress window's Cancel, a Cancel answer, or TIEShellOperation::Cancel.
  // The items handled before stay as they are; a file being copied is not left half-written.
  bool Cancelled = false;
  // The items made, as full paths in the order they were made: each copied or moved item in the
  // destination folder (under its free name after a collision), or the new name of a rename.
  std::vector<std::string> NewNames;
  // The system's error number of the first failure (EIO for a failure that has none of its own);
  // 0 when nothing failed.
  int Error = 0;
};

// IEShellFileOperation with all it ended with: the items it made and its first failure. Nothing
// when it ended before it began (no items, no destination, the confirmation answered No), as the
// factories of TIEShellOperation below return null then.
std::optional<TIEShellOperationResult> IEShellFileOperationResult(int32_t Operation,
                                                                  const std::vector<std::string>& Source,
                                                                  const std::string& Destination,
                                                                  bool RenameOnCollision, bool SendToRecycleBin,
                                                                  bool ShowConfirmation, bool ShowProgress,
                                                                  bool VerboseErrors);

// One copy, move, delete or rename, with the rules of the synchronous functions above, run as a
// background job of the executor while the GUI thread goes on. Start, cancel and destroy it on
// the GUI thread.
//
// The questions before the work (a delete's confirmation, a rename's refused name or existing
// file) are asked by the factory on the calling thread. The work then runs on a background
// worker. The progress window (ShowProgress) follows it, and its Cancel stops it before the next
// item or the next piece of a file being copied. A question in the middle (replacing an item; an
// error box with VerboseErrors) is asked on the GUI thread through a queued call while the worker
// waits for the answer. The result reaches OnDone on the GUI thread from the event loop (or the
// queued-call pump), once, never inside the factory; OnDone may destroy the operation.
//
// A factory returns null when the operation ended before it began (no items, no destination, the
// confirmation answered No, a refused name): the result is then False and OnDone never runs.
// Destroying a running operation cancels it, waits for its worker and drops OnDone.
class TIEShellOperation {
public:
  using TDoneEvent = std::function<void(const TIEShellOperationResult& Result)>;
  // The operation of IEShellFileOperation on Source: FO_COPY, FO_MOVE and FO_DELETE of a list (a
  // copy or move into the folder Destination), FO_RENAME of one item to the full name Destination.
  static std::unique_ptr<TIEShellOperation> Start(int32_t Operation, const std::vector<std::string>& Source,
                                                  const std::string& Destination, bool RenameOnCollision,
                                                  bool SendToRecycleBin, bool ShowConfirmation,
                                                  bool ShowProgress, bool VerboseErrors, TDoneEvent OnDone);
  // IEShellRenameFile's rename, its checks made here.
  static std::unique_ptr<TIEShellOperation> StartRename(const std::string& OldName,
                                                        const std::string& NewName, bool RenameOnCollision,
                                                        bool ShowConfirmation, bool VerboseErrors,
                                                        bool FailIfExists, TDoneEvent OnDone);
  // One file moved to the full name Target (in another folder, or under another name): a rename
  // where one file system holds both, else IEMoveFile's copy in pieces (the progress window shows
  // its bytes; a cancel leaves the source and Target as they were), then the source's removal. An
  // existing Target is replaced only with Replace, else the move fails with EEXIST. It asks
  // nothing and shows no error box: Result.Error tells why it failed. Null for an empty name.
  static std::unique_ptr<TIEShellOperation> StartMoveFile(const std::string& Source, const std::string& Target,
                                                          bool Replace, bool ShowProgress, TDoneEvent OnDone);
  ~TIEShellOperation();
  TIEShellOperation(const TIEShellOperation&) = delete;
  TIEShellOperation& operator=(const TIEShellOperation&) = delete;

  // Asks the work to stop before its next item or piece of a file; OnDone then says Cancelled.
  // A question being asked is answered Cancel. Nothing once the work has ended.
  void Cancel();
  // Started and OnDone not run yet.
  bool Running() const;

private:
  struct Impl;
  TIEShellOperation();
  // Starts the work Op was prepared for; its progress window counts up to Total.
  static std::unique_ptr<TIEShellOperation> Launch(std::unique_ptr<TIEShellOperation> Op, bool ShowProgress,
                                                   int64_t Total, TDoneEvent OnDone);
  void Finish();
  std::unique_ptr<Impl> fImpl;
};

// For tests: Probe runs on the thread doing the work before each item (Copied -1) and after each
// piece of a file copy (the bytes copied so far), with the item's name; empty: none.
using TIEShellOperationProbe = std::function<void(const std::string& Item, int64_t Copied)>;
void IESetShellOperationProbe(TIEShellOperationProbe Probe);
// For tests: the size of the pieces a file is copied in (at most 8 MiB); 0 restores 1 MiB.
void IESetShellCopyPieceSize(int64_t Bytes);

// ---- Folder chooser and context menu ----
// Lets the user choose a folder. An empty Caption shows "Select a folder to open"; a Folder that
// is not an existing folder is not preselected. With foValidateFolder a chosen name that is no
// folder shows ""%s" is not a valid folder" and the chooser comes back. True with Folder set when
// a folder was chosen; exceptions give False.
bool IEBrowseForFolder(const std::string& Caption, std::string& Folder, TWinControl* Owner = nullptr,
                       TIEOpenFolderOptions Options = {}, const std::string& RootFolder = "");

// Carries out a verb the context menu chose; setting Handled stops the default action.
using TIEShellVerbEvent =
    std::function<void(uintptr_t Handle, const TStrings* Files, const std::string& Verb, bool& Handled)>;
// The verbs of the context menu, in its order: "open", "rename", "cut", "copy", "paste", "delete",
// "properties".
std::vector<std::string> IEShellContextMenuVerbs();
// Shows a menu of the verbs we can carry out on Files at (X, Y) on the screen: open, rename (one
// item, when Flags is 0 or holds 0x10), cut, copy, paste (into a single folder, when the clipboard
// holds files), delete (to the trash, asking first) and properties (the file manager's window of
// each, IEShellExecuteProperties; its failure is shown in a message box). The chosen verb goes to
// OnVerb first; when it does not handle it, it is carried out here (rename asks for the new name).
// No files, no choice or an exception: False.
bool IEPopupShellContextMenu(uintptr_t Handle, const TStrings* Files, int32_t X, int32_t Y, uint32_t Flags,
                             const TIEShellVerbEvent& OnVerb);
