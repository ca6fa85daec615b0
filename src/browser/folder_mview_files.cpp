// The folder view's file operations: opening entries with the desktop, renaming, new folders,
// deleting, copying and moving, the clipboard and the desktop's file menu. After each operation
// the entries follow the disk: the folder watch does it while it runs, else the operation adds
// and removes the entries itself. Renames, deletes, copies and moves run before the member returns
// or, in their Start... forms and from the view's own input, in the background; the entries follow
// once they have ended.
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "browser/folder_mview.h"
#include "core/file_clipboard.h"
#include "core/file_helpers.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/numeric.h"
#include "io/file_formats.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/file_drag.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace {

// Shared by the operations here that refuse a device path by raising, whatever their options say
// about showing errors.
constexpr const char* kDevicesNotAvailable = "Portable devices are not available on this system";

// The size test keeps the root: "/" stays "/", while "/a/b//" becomes "/a/b". An empty name comes
// back empty.
std::string WithoutTrailingSlashes(std::string F) {
  while (F.size() > 1 && F.back() == '/') F.pop_back();
  return F;
}

// The folder part of a full name, with a trailing '/'.
std::string FolderOf(const std::string& Name) {
  // The slash goes first so that a folder entry yields its parent: "/a/b/" becomes "/a/b" and then
  // "/a/", just as "/a/c.jpg" gives "/a/".
  return IEAddBackSlash(IEExtractFileDirW(WithoutTrailingSlashes(Name)));
}

void FillList(TStringList& List, const std::vector<std::string>& Names) {
  for (const std::string& n : Names) List.Add(n);
}

std::vector<std::string> ListNames(const TStrings* List) {
  // A null list gives an empty vector. The names are copied, so a background operation does not
  // depend on how long the caller's list lives.
  std::vector<std::string> r;
  if (List)
    for (int32_t i = 0; i < List->Count(); ++i) r.push_back(List->Strings(i));
  return r;
}

void EmptyClipboard() {
  // When the clipboard cannot be opened its contents stay as they are, and the caller is not told.
  if (!IEClipboardOpen()) return;
  IEClipboardEmpty();
  IEClipboardClose();
}

}  // namespace

// ---- Entries and the desktop ----

int32_t TVevozAdFolderMView::ResolveIndex(int32_t idx) {
  // Any other index passes through unchecked, and the current entry may be none at all, so callers
  // test the result against 0 and ImageCount() before using it.
  if (idx == -999) return DisplayMode() == mdSingle ? VisibleFrame() : SelectedImage();
  return idx;
}

bool TVevozAdFolderMView::InDeviceFolder() {
  // FirstFolder and NextFolder share fCurrentFolderIndex as their position in the list. Saving and
  // restoring it lets this question be asked in the middle of someone else's walk over the
  // folders.
  const size_t keep = fCurrentFolderIndex;
  const std::string first = FirstFolder();
  fCurrentFolderIndex = keep;
  // The test needs the folder as listed: NormalizeFolder would turn the devices symbol into "",
  // which no longer shows that it stood for devices.
  return IEIsDevicePath(first);
}

bool TVevozAdFolderMView::ExecuteFile(int32_t idx, TShellExecuteVerb Verb) {
  idx = ResolveIndex(idx);
  if (idx < 0 || idx >= ImageCount()) return false;
  const std::string name = GetImageFileNameEx(idx, true);
  // The device test looks at the resolved name, the one that would really be handed to the
  // desktop.
  if (name.empty() || IEIsDevicePath(name)) return false;
  IEShellExecute(WindowHandle(), name, Verb);
  return true;
}

bool TVevozAdFolderMView::ExecuteFolder(TShellExecuteVerb Verb) {
  const size_t keep = fCurrentFolderIndex;
  const std::string folder = NormalizeFolder(FirstFolder());
  fCurrentFolderIndex = keep;
  // The drives and devices symbols normalize to "", so those lists end here with false; the
  // desktop symbol has become a real path by now.
  if (folder.empty() || IEIsDevicePath(folder)) return false;
  IEShellExecute(WindowHandle(), WithoutTrailingSlashes(folder), Verb);
  return true;
}

void TVevozAdFolderMView::OpenItem(int32_t idx) {
  // Unlike ExecuteFile, this takes a real index only: -999 is not resolved and does nothing.
  if (idx < 0 || idx >= ImageCount()) return;
  TIEFolderImageType type = GetImageType(idx);
  // The type is changed before the switch, so while archives can be opened a ZIP entry obeys
  // ieboOpenFoldersOnDblClick and not ieboLaunchFilesOnDblClick, even if it is listed as a plain
  // file.
  if (IESevenZipAvailable() && IEMatchFileMaskText(ExtractFileName(GetImageFileName(idx)), "*.ZIP"))
    type = ieftFolder;
  switch (type) {
    case ieftSupportedImage:
      if (fFolderInteract.Contains(ieboLaunchImagesOnDblClick)) ExecuteFile(idx, sevDefault);
      break;
    case ieftFile:
      if (fFolderInteract.Contains(ieboLaunchFilesOnDblClick)) ExecuteFile(idx, sevDefault);
      break;
    case ieftFolder:
      if (fFolderInteract.Contains(ieboOpenFoldersOnDblClick)) {
        // Raised before the call, so that code running during the folder change already sees it;
        // it is not lowered here.
        fOpeningFolder = true;
        OpenFolder(idx);
      }
      break;
  }
}

// ---- Renaming ----

bool TVevozAdFolderMView::RenameFile(int32_t idx, const std::string& NewName) {
  return DoRenameFile(idx, NewName, false);
}

bool TVevozAdFolderMView::StartRenameFile(int32_t idx, const std::string& NewName) {
  return DoRenameFile(idx, NewName, true);
}

bool TVevozAdFolderMView::DoRenameFile(int32_t idx, const std::string& NewName, bool Background) {
  idx = ResolveIndex(idx);
  if (idx < 0 || idx >= ImageCount()) return false;
  // The name is copied now because the index may point at another entry by the time a background
  // rename ends; the follow-up finds the old entry by name.
  const std::string old = GetImageFileName(idx);
  if (old.empty() || NewName.empty() || IEIsDevicePath(old)) return false;
  // For the file "/p/a.jpg", "b" becomes "b.jpg" while "b.png" is kept and changes the extension.
  std::string name = NewName;
  // A file keeps its type when the new name names none; a folder's name is taken as typed.
  if (ExtractFileExt(name).empty() && GetImageType(idx) != ieftFolder) name += ExtractFileExt(old);
  // The comparison ignores case, and the slash is stripped because a folder entry ending in '/'
  // would otherwise have no name part. This path starts no operation, so OnFileOperationDone does
  // not fire.
  if (SameText(name, ExtractFileName(WithoutTrailingSlashes(old)))) return true;
  // The first two callbacks may capture locals by reference since they run before RunFileOperation
  // returns. The last one may run long afterwards, so it holds its own copies of the old name and
  // the folder.
  return RunFileOperation(
      Background,
      [&](TIEShellOperation::TDoneEvent Done) {
        return TIEShellOperation::StartRename(old, name, false, true, true, true, std::move(Done));
      },
      [&] {
        TIEShellOperationResult r;
        r.Succeeded = IEShellRenameFile(WindowHandle(), old, name, false, true, true, true);
        // The rename call answers only yes or no, so the result is put together here: "/p/a.jpg"
        // renamed to "b.jpg" reports "/p/b.jpg", and a failure carries the general code EIO.
        if (r.Succeeded) r.NewNames.push_back(FolderOf(old) + name);
        else r.Error = EIO;
        return std::optional<TIEShellOperationResult>(r);
      },
      [this, old, shown = fFolder](const TIEShellOperationResult& Result) {
        // The user may have gone to another folder while a background rename ran. Adding the new
        // name then would put a foreign entry into that folder's list, so the entries are touched
        // only if the folder text is still the one from the start.
        if (!Result.Succeeded || FolderWatchRunning() || fFolder != shown) return;
        // The new name ends the view, selected; the old entry goes whether or not the new name is
        // one this view lists, since its file is gone.
        for (const std::string& n : Result.NewNames) AppendFile(n, true, true);
        RemoveFile(old);
      });
}

bool TVevozAdFolderMView::RenameFile(bool InplaceEditing) {
  if (InplaceEditing) {
    // The result true means only that the editor was asked for. The rename itself comes later
    // through IE_SetDisplayText, in the background.
    ShowTextEditor(false);
    return true;
  }
  const std::string selected = SelectedFilename();
  if (selected.empty()) return false;
  TInputQueryDialog ask;
  ask.Caption =
      LookupMessageWord(IEMsg_RenameFile) + ": " + ExtractFileName(WithoutTrailingSlashes(selected));
  ask.Prompt = LookupMessageWord(IEMsg_SpecifyNewName);
  if (!ask.Execute()) return false;
  std::string answer = Trim(ask.Value);
  // An answer of blanks only is trimmed to nothing and counts as a cancel.
  if (answer.empty()) return false;
  const int32_t idx = ResolveIndex(-999);
  if (ExtractFileExt(answer).empty() && !(idx >= 0 && GetImageType(idx) == ieftFolder))
    answer += ExtractFileExt(selected);
  return RenameFile(-999, answer);
}

bool TVevozAdFolderMView::IE_SetDisplayText(int32_t Idx, TIEMTextPos Position, const std::string& NewText) {
  switch (GetDefaultText(Position)) {
    case iedtFilename:
      // The outcome of the start is not passed on: true says that this line was dealt with here,
      // not that the file has its new name.
      StartRenameFile(Idx, NewText);
      return true;
    // This line shows the name without its extension, so the old one is always put back for a
    // file: typing "b.old" for "a.jpg" gives "b.old.jpg". Left to DoRenameFile, ".old" would count
    // as the new extension.
    case iedtFilenameNoExt: {
      const std::string ext = Idx >= 0 && Idx < ImageCount() && GetImageType(Idx) != ieftFolder
                                  ? ExtractFileExt(GetImageFileName(Idx))
                                  : std::string();
      StartRenameFile(Idx, NewText + ext);
      return true;
    }
    default: return TVevozAdMView::IE_SetDisplayText(Idx, Position, NewText);
  }
}

// ---- New folders ----

bool TVevozAdFolderMView::CreateNewFolder(const std::string& FolderName, bool PromptForName) {
  const size_t keep = fCurrentFolderIndex;
  const std::string folder = NormalizeFolder(FirstFolder());
  fCurrentFolderIndex = keep;
  // The drives and devices lists normalize to "" and cannot hold a new folder; leaving here also
  // spares the user the question for a name.
  if (folder.empty()) return false;
  std::string name = FolderName;
  if (PromptForName) {
    TInputQueryDialog ask;
    ask.Caption = LookupMessageWord(IEMsg_CreateFolder);
    ask.Prompt = LookupMessageWord(IEMsg_NameOfNewFolder);
    if (!ask.Execute()) return false;
    name = Trim(ask.Value);
    if (name.empty()) return false;
  }
  if (IEIsDevicePath(folder)) throw EIEException(kDevicesNotAvailable);
  // Checked for a name passed in as well as for a typed one, and reported even without
  // ieioVerboseErrors.
  if (!IEIsValidBareFileName(name)) {
    // Joined to the folder as given, such a name would make the folder somewhere else.
    IEShowMessageBox(iemkError,
                     "\"" + name + "\" is not a valid name: a name cannot hold \"/\" or be \".\" or \"..\"");
    return false;
  }
  const std::string path = IEAddBackSlash(folder) + name;
  // Only the last level is made, and a name that already exists is a failure, so true means a
  // folder that was not there before. The process's umask narrows the 0777.
  if (::mkdir(path.c_str(), 0777) != 0) {
    // Saved at once, because building the message may make calls that overwrite errno.
    const int error = errno;
    if (fFileOperationOptions.Contains(ieioVerboseErrors))
      IEShowMessageBox(iemkError, "Unable to create \"" + name + "\"\n\n" + RtlSysErrorMessage(error));
    return false;
  }
  // The type check applies here too: in a view that does not list folders the entry is not added,
  // yet the result is true since the folder exists on disk.
  if (!FolderWatchRunning()) AppendFile(path, true, true);
  return true;
}

// ---- Deleting ----

bool TVevozAdFolderMView::DeleteFiles(bool Permanent) { return DoDeleteFiles(Permanent, false); }

bool TVevozAdFolderMView::StartDeleteFiles(bool Permanent) { return DoDeleteFiles(Permanent, true); }

bool TVevozAdFolderMView::DoDeleteFiles(bool Permanent, bool Background) {
  // The options of this call only: FileOperationOptions stay as they are.
  TIEFileOperationOptions options = fFileOperationOptions;
  if (Permanent) {
    options.Exclude(ieioShowConfirmation);
    options.Exclude(ieioSendToRecycleBin);
  }
  std::vector<std::string> names;
  if (SelectedFilenames(names) == 0) return false;
  // Raised in both forms, before any work or confirmation; an empty selection has already answered
  // false.
  if (InDeviceFolder()) throw EIEException(kDevicesNotAvailable);
  const bool trash = options.Contains(ieioSendToRecycleBin), confirm = options.Contains(ieioShowConfirmation),
             progress = options.Contains(ieioShowProgress), verbose = options.Contains(ieioVerboseErrors);
  return RunFileOperation(
      Background,
      [&](TIEShellOperation::TDoneEvent Done) {
        return TIEShellOperation::Start(FO_DELETE, names, "", false, trash, confirm, progress, verbose,
                                        std::move(Done));
      },
      [&] { return IEShellFileOperationResult(FO_DELETE, names, "", false, trash, confirm, progress, verbose); },
      [this, names](const TIEShellOperationResult&) {
        // The result is not consulted, since a delete may fail halfway. The disk decides for each
        // name: of three files with one left undeleted, two entries go and one stays.
        if (!FolderWatchRunning()) CheckIfFilesDeleted(&names);
      });
}

// ---- Copying and moving ----

bool TVevozAdFolderMView::TransferFiles(const TStrings* Files, bool FromView, std::string Dest, bool ToCurrentFolder,
                                        bool Move, bool SkipIfSameFolder, bool Background) {
  const size_t keep = fCurrentFolderIndex;
  const std::string first = FirstFolder();
  fCurrentFolderIndex = keep;
  // Both forms are kept: the normalized one is compared with the destination, while the raw one
  // still shows a devices symbol to the tests below.
  const std::string current = NormalizeFolder(first);
  // The desktop symbol stands for its folder; the drives and devices lists are no destination.
  Dest = ToCurrentFolder ? current : NormalizeFolder(Dest);
  if (Dest.empty() || !Files || Files->Count() == 0) return false;
  const std::vector<std::string> names = ListNames(Files);
  // Letter case counts in names here: "Photos" and "photos" are two folders.
  if (SkipIfSameFolder && names.size() == 1 && FolderOf(names[0]) == IEAddBackSlash(Dest)) return false;
  // A destination given as a path may turn out to be the shown folder, "/a" against "/a/".
  // Noticing it here lets the new files get their entries afterwards.
  if (!ToCurrentFolder)
    ToCurrentFolder = !current.empty() && WithoutTrailingSlashes(Dest) == WithoutTrailingSlashes(current);
  if (IEIsDevicePath(Dest)) {
    // Tested before the general case so that a transfer within a device gets its own message.
    if (FromView && IEIsDevicePath(first)) throw EIEException("Files cannot be moved to other folders on a device");
    throw EIEException(kDevicesNotAvailable);
  }
  if (FromView && IEIsDevicePath(first)) throw EIEException(kDevicesNotAvailable);
  const TIEFileOperationOptions o = fFileOperationOptions;
  const bool rename = o.Contains(ieioRenameOnCollision);
  const int32_t op = Move ? FO_MOVE : FO_COPY;
  const bool confirm = o.Contains(ieioShowConfirmation), progress = o.Contains(ieioShowProgress),
             verbose = o.Contains(ieioVerboseErrors);
  return RunFileOperation(
      Background,
      [&](TIEShellOperation::TDoneEvent Done) {
        return TIEShellOperation::Start(op, names, Dest, rename, false, confirm, progress, verbose, std::move(Done));
      },
      [&] { return IEShellFileOperationResult(op, names, Dest, rename, false, confirm, progress, verbose); },
      [this, names, Move, FromView, ToCurrentFolder, rename, shown = fFolder](const TIEShellOperationResult&) {
        if (FolderWatchRunning()) return;
        // Files moved out are judged by the disk alone, so no check of the shown folder is needed;
        // added files do need it, because their entries belong only to the folder they went into.
        if (Move && FromView) {
          CheckIfFilesDeleted(&names);
        } else if (ToCurrentFolder && fFolder == shown) {
          // Renamed copies have names the list does not know: only a reread finds them.
          if (rename)
            ReloadFolder(false);
          else
            CheckAddFilesToFolder(names);
        }
      });
}

bool TVevozAdFolderMView::TransferSelectedFiles(const std::string& Dest, bool Move, bool Background) {
  std::vector<std::string> names;
  SelectedFilenames(names);
  TStringList list;
  FillList(list, names);
  // With nothing selected the list is empty and TransferFiles answers false.
  return TransferFiles(&list, true, Dest, false, Move, false, Background);
}

bool TVevozAdFolderMView::MoveSelectedFilesToFolder(const std::string& sDestFolder) {
  return TransferSelectedFiles(sDestFolder, true, false);
}

bool TVevozAdFolderMView::CopySelectedFilesToFolder(const std::string& sDestFolder) {
  return TransferSelectedFiles(sDestFolder, false, false);
}

bool TVevozAdFolderMView::MoveFilesToCurrentFolder(const TStrings* ssFiles) {
  // The empty destination is ignored because ToCurrentFolder is set; TransferFiles puts the shown
  // folder in its place.
  return TransferFiles(ssFiles, false, "", true, true, false, false);
}

bool TVevozAdFolderMView::CopyFilesToCurrentFolder(const TStrings* ssFiles) {
  return TransferFiles(ssFiles, false, "", true, false, false, false);
}

bool TVevozAdFolderMView::StartMoveSelectedFilesToFolder(const std::string& sDestFolder) {
  return TransferSelectedFiles(sDestFolder, true, true);
}

bool TVevozAdFolderMView::StartCopySelectedFilesToFolder(const std::string& sDestFolder) {
  return TransferSelectedFiles(sDestFolder, false, true);
}

bool TVevozAdFolderMView::StartMoveFilesToCurrentFolder(const TStrings* ssFiles) {
  return TransferFiles(ssFiles, false, "", true, true, false, true);
}

bool TVevozAdFolderMView::StartCopyFilesToCurrentFolder(const TStrings* ssFiles) {
  return TransferFiles(ssFiles, false, "", true, false, false, true);
}

// ---- The clipboard ----

int32_t TVevozAdFolderMView::CutSelectedFilesToClipboard() {
  if (InDeviceFolder()) return 0;
  std::vector<std::string> names;
  SelectedFilenames(names);
  TStringList list;
  FillList(list, names);
  return IECutFilesToClipboard(WindowHandle(), &list) ? list.Count() : 0;
}

int32_t TVevozAdFolderMView::CopySelectedFilesToClipboard() {
  if (InDeviceFolder()) return 0;
  std::vector<std::string> names;
  SelectedFilenames(names);
  TStringList list;
  FillList(list, names);
  return IECopyFilesToClipboard(WindowHandle(), &list) ? list.Count() : 0;
}

bool TVevozAdFolderMView::PasteFilesFromClipboard() { return PasteFilesInto(std::string(), false); }

bool TVevozAdFolderMView::StartPasteFilesFromClipboard() { return PasteFilesInto(std::string(), true); }

bool TVevozAdFolderMView::PasteFilesInto(const std::string& Folder, bool Background) {
  TStringList list;
  bool cut = false;
  if (!IEGetFilesFromClipboard(WindowHandle(), &list, cut) || list.Count() == 0) return false;
  const bool here = Folder.empty();
  // Copied files stay on the clipboard and can be pasted again; only a cut goes on to the emptying
  // below.
  if (!cut) return TransferFiles(&list, false, Folder, here, false, false, Background);
  bool ok = false;
  try {
    ok = TransferFiles(&list, false, Folder, here, true, false, Background);
  } catch (...) {
    // A refused destination raises out of TransferFiles. The cut is spent in that case too, and
    // the caller still gets the exception.
    EmptyClipboard();
    throw;
  }
  // Cut files are spent once their move has started (or was given up): a second paste must not
  // move them again.
  EmptyClipboard();
  return ok;
}

bool TVevozAdFolderMView::CanPasteFilesFromClipboard() {
  const size_t keep = fCurrentFolderIndex;
  const std::string folder = NormalizeFolder(FirstFolder());
  fCurrentFolderIndex = keep;
  // Looks only at whether there is a folder to paste into and whether files are waiting; a device
  // path still passes here and is refused by the paste itself.
  return !folder.empty() && IEClipboardHasFiles(WindowHandle());
}

// ---- The desktop's file menu ----

bool TVevozAdFolderMView::UsesSystemMenu() const {
  return fPopupMenuUseSystem && !HasOwnPopupMenu() && PopupMenus().Empty();
}

void TVevozAdFolderMView::PopupSystemMenu(int32_t X, int32_t Y, uint32_t Flags) {
  if (InDeviceFolder()) return;
  std::vector<std::string> names;
  if (SelectedFilenames(names) == 0) return;
  TStringList list;
  FillList(list, names);
  // The menu opens where it was asked for, on the screen.
  const TPoint origin = IEControlScreenOrigin(this);
  // X and Y are client coordinates, so the view's origin is added: (30, 40) in a view at (200,
  // 100) opens the menu at (230, 140).
  IEPopupShellContextMenu(WindowHandle(), &list, origin.X + X, origin.Y + Y, Flags,
                          [this](uintptr_t, const TStrings* Files, const std::string& Verb, bool& Handled) {
                            SystemMenuCommand(Files, Verb, Handled);
                          });
  // Catches files removed by a verb the desktop carried out itself. A background delete started
  // from the menu updates the entries again when it ends.
  if (!FolderWatchRunning()) CheckIfFilesDeleted(&names);
}

void TVevozAdFolderMView::SystemMenuCommand(const TStrings* Files, const std::string& Verb, bool& Handled) {
  if (SameText(Verb, "RENAME")) {
    ShowTextEditor(false);
    Handled = true;
  } else if (SameText(Verb, "OPEN")) {
    // When the option is off or the first name is no folder, Handled is left alone and the verb
    // stays with the desktop.
    if (fFolderInteract.Contains(ieboOpenFoldersOnDblClick) && Files && Files->Count() > 0 &&
        IEDirectoryExists(Files->Strings(0))) {
      OpenFolder(-999);
      Handled = true;
    }
  } else if (SameText(Verb, "DELETE")) {
    StartDeleteFiles(false);
    Handled = true;
  } else if (SameText(Verb, "PASTE")) {
    // Into the one folder the menu was shown for, in the background as every transfer.
    if (Files && Files->Count() == 1) PasteFilesInto(Files->Strings(0), true);
    // Set even when several names were given and nothing was pasted, so the desktop does not carry
    // out the verb instead.
    Handled = true;
  }
}

// ---- Running file operations ----

bool TVevozAdFolderMView::RunFileOperation(
    bool Background, const std::function<std::unique_ptr<TIEShellOperation>(TIEShellOperation::TDoneEvent)>& Start,
    const std::function<std::optional<TIEShellOperationResult>()>& Now,
    std::function<void(const TIEShellOperationResult&)> Then) {
  if (!Background) {
    // Work that ended before it began (a confirmation answered No) tells nothing, as in the
    // background.
    const std::optional<TIEShellOperationResult> result = Now();
    if (!result) return false;
    // The entries are brought up to date first, so a handler of OnFileOperationDone already sees
    // the new list.
    Then(*result);
    if (OnFileOperationDone) OnFileOperationDone(this, *result);
    return result->Succeeded;
  }
  // The end comes from the event loop while the view lives: the view owns the operation, and an
  // operation destroyed with it drops its end.
  std::unique_ptr<TIEShellOperation> op =
      Start([this, Then = std::move(Then)](const TIEShellOperationResult& Result) {
        // Ended operations leave the list before the event fires, so FileOperationRunning() tells
        // the handler only about those still at work.
        std::erase_if(fFileOperations, [](const std::unique_ptr<TIEShellOperation>& o) { return !o->Running(); });
        Then(Result);
        if (OnFileOperationDone) OnFileOperationDone(this, Result);
      });
  // Nothing was started, so neither Then nor OnFileOperationDone will run.
  if (!op) return false;
  // Stored only after Start has returned. This is in time because the end arrives through the
  // event loop, not from within Start.
  fFileOperations.push_back(std::move(op));
  return true;
}
