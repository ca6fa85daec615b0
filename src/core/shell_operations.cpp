#include "core/shell_operations.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/file_clipboard.h"
#include "core/file_helpers.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "platform/gui/desktop_shell.h"
#include "platform/gui/dialogs.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/file_move.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace fs = std::filesystem;

namespace {

fs::path P(const std::string& s) {
  return fs::u8path(s);
}
std::string U(const fs::path& p) {
  return p.string(); // the file system's names are UTF-8 bytes here
}

std::string StripTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/')
    s.pop_back();
  return s;
}

// A free name beside Target: "name (2).ext", "name (3).ext", ...
fs::path FreeName(const fs::path& Target) {
  const fs::path dir = Target.parent_path();
  const std::string stem = U(Target.stem()), ext = U(Target.extension());
  std::error_code ec;
  for (int n = 2;; ++n) {
    fs::path candidate = dir / P(stem + " (" + std::to_string(n) + ")" + ext);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool SameEntry(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// True when Inner lies inside (or is) Outer.
bool IsInside(const fs::path& Inner, const fs::path& Outer) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(Inner, ec), b = fs::weakly_canonical(Outer, ec);
  auto ia = a.begin();
  for (auto ib = b.begin(); ib != b.end(); ++ib, ++ia) {
    if (ib->empty()) continue; // the empty last element of a trailing '/'
    if (ia == a.end() || *ia != *ib) return false;
  }
  return true;
}

// The state of one file operation: its switches, progress, and what went wrong.
struct TOperation {
  bool RenameOnCollision = false;
  bool ShowConfirmation = false;
  bool VerboseErrors = false;
  bool Aborted = false; // the user said no, or cancelled
  bool Failed = false;  // an item could not be handled
  bool ReplaceAll = false;
  std::unique_ptr<TIEDesktopProgress> Progress;
  int64_t Done = 0;

  void Fail(const std::string& Text) {
    Failed = true;
    if (VerboseErrors) IEShowMessageBox(iemkError, Text);
  }
  bool Step(const std::string& Name) {
    if (Progress && !Progress->Step(Done, Name)) {
      Aborted = true;
      return false;
    }
    ++Done;
    return true;
  }

  // Where Source goes in the destination folder: the target itself, a free name, or nothing
  // (skipped) when the user keeps the existing item.
  bool ResolveCollision(const fs::path& Source, fs::path& Target, bool Moving) {
    if (!Exists(Target)) return true;
    if (SameEntry(Source, Target)) {
      if (Moving) return false; // already in place: nothing to do
      if (!RenameOnCollision) {
        Fail("Cannot copy \"" + U(Source) + "\": the source and the destination are the same file");
        return false;
      }
      Target = FreeName(Target);
      return true;
    }
    if (RenameOnCollision) {
      Target = FreeName(Target);
      return true;
    }
    if (ShowConfirmation && !ReplaceAll) {
      TMessageBoxDialog box;
      box.Caption = "Pixmora";
      box.Kind = iemkConfirmation;
      box.AllowCancel = true;
      box.Text = "\"" + U(Target.filename()) + "\" already exists in \"" + U(Target.parent_path()) +
                 "\".\nDo you want to replace it?";
      box.Execute();
      if (box.Result != 1) {
        Aborted = true;
        return false;
      }
    }
    return true;
  }
};

// Copies an item (a file, a link, or a folder with all it holds) to Target.
bool CopyItem(const fs::path& From, const fs::path& To, TOperation& Op) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(From, ec);
  if (ec) {
    Op.Fail("Cannot copy \"" + U(From) + "\": " + ec.message());
    return false;
  }
  if (fs::is_symlink(st)) {
    if (Exists(To)) fs::remove_all(To, ec);
    if (!ec) fs::copy_symlink(From, To, ec);
  } else if (fs::is_directory(st)) {
    if (Exists(To) && !fs::is_directory(fs::symlink_status(To, ec))) {
      Op.Fail("Cannot replace the file \"" + U(To) + "\" by a folder");
      return false;
    }
    fs::create_directories(To, ec);
    if (!ec) {
      fs::directory_iterator it(From, ec), end;
      for (; !ec && it != end; it.increment(ec)) {
        if (!Op.Step(U(it->path()))) return false;
        if (!CopyItem(it->path(), To / it->path().filename(), Op)) return false;
      }
    }
  } else {
    if (fs::is_directory(fs::symlink_status(To, ec))) {
      Op.Fail("Cannot replace the folder \"" + U(To) + "\" by a file");
      return false;
    }
    const int e = IECopyFileSafely(From, To, true);
    ec = e ? std::error_code(e, std::generic_category()) : std::error_code();
  }
  if (ec) {
    Op.Fail("Cannot copy \"" + U(From) + "\" to \"" + U(To) + "\": " + ec.message());
    return false;
  }
  return true;
}

bool MoveItem(const fs::path& From, const fs::path& To, TOperation& Op) {
  std::error_code ec;
  // rename() replaces a file, or an empty folder, in one step.
  if (Exists(To) &&
      fs::is_directory(fs::symlink_status(To, ec)) != fs::is_directory(fs::symlink_status(From, ec))) {
    Op.Fail("Cannot replace \"" + U(To) + "\" by \"" + U(From) + "\": one is a folder, the other a file");
    return false;
  }
  fs::rename(From, To, ec);
  if (!ec) return true;
  if (ec == std::errc::cross_device_link || ec == std::errc::directory_not_empty ||
      ec == std::errc::file_exists) {
    // Another file system, or a folder merged into an existing one: copy, then remove the source.
    if (!CopyItem(From, To, Op)) return false;
    fs::remove_all(From, ec);
    if (!ec) return true;
  }
  Op.Fail("Cannot move \"" + U(From) + "\" to \"" + U(To) + "\": " + ec.message());
  return false;
}

bool DeleteItem(const fs::path& Item, bool ToTrash, TOperation& Op) {
  if (!Exists(Item)) {
    Op.Fail("Cannot delete \"" + U(Item) + "\": it does not exist");
    return false;
  }
  if (ToTrash) {
    std::string error;
    if (IEDesktopMoveToTrash(U(Item), error)) return true;
    Op.Fail(error);
    return false;
  }
  std::error_code ec;
  fs::remove_all(Item, ec);
  if (!ec) return true;
  Op.Fail("Cannot delete \"" + U(Item) + "\": " + ec.message());
  return false;
}

} // namespace

// ---- Shell execution ----

void IEShellExecute(uintptr_t Handle, const std::string& FileName, TShellExecuteVerb Verb) {
  if (Verb == sevProperties) {
    IEShellExecuteProperties(Handle, FileName, "properties");
    return;
  }
  const bool exists = IEFileExists(FileName) || IEDirectoryExists(FileName);
  int32_t error = 0;
  if (!exists) {
    error = 2;
  } else if (Verb == sevPrint) {
    if (!IEDesktopStartProgram("lp", {"--", FileName})) error = 31;
  } else {
    const std::string target =
        Verb == sevExplore && !IEDirectoryExists(FileName) ? IEExtractFileDirW(FileName) : FileName;
    if (!IEDesktopOpenPath(target)) error = 31;
  }
  if (error) throw EIEException("Shell execute error #" + std::to_string(error));
}

void IEShellExecuteProperties(uintptr_t, const std::string&, const std::string&) {
  throw EIEException("The properties sheet of a file is not available on this system");
}

// ---- Folders ----

std::string IEGetWindowsTempFolder() {
  std::string t = IEDesktopFolderPath(iedkTemp);
  if (t.empty()) t = "/tmp";
  return IEAddBackSlash(t);
}

void IEGetSpecialFolderPath(int32_t CSIDL, std::string& Path) {
  Path.clear();
  try {
    switch (CSIDL) {
    case 0:
      Path = IEDesktopFolderPath(iedkDesktop);
      break;
    case 5:
      Path = IEDesktopFolderPath(iedkDocuments);
      break;
    case 14:
      Path = IEDesktopFolderPath(iedkMovies);
      break;
    case 39:
      Path = IEDesktopFolderPath(iedkPictures);
      break;
    case 40:
      Path = IEDesktopFolderPath(iedkHome);
      break;
    default:
      break;
    }
  } catch (...) {
    Path.clear();
  }
}

static std::string SpecialFolder(int32_t CSIDL) {
  std::string p;
  IEGetSpecialFolderPath(CSIDL, p);
  return IEAddBackSlash(p);
}
std::string IEGetMyDocumentsFolder() {
  return SpecialFolder(5);
}
std::string IEGetMyPicturesFolder() {
  return SpecialFolder(39);
}
std::string IEGetMyVideosFolder() {
  return SpecialFolder(14);
}
std::string IEGetDesktopFolder() {
  return SpecialFolder(0);
}

static bool IsMountRoot(const std::string& Path, bool WantNetwork) {
  if (Path.empty()) return false;
  const std::string p = StripTrailingSlash(Path);
  std::string root;
  bool network = false;
  if (!IEDesktopMountRoot(p, root, network)) return false;
  return StripTrailingSlash(root) == p && network == WantNetwork;
}
bool IEIsDriveRoot(const std::string& Path) {
  return IsMountRoot(Path, false);
}
bool IEIsNetworkRoot(const std::string& Path) {
  return IsMountRoot(Path, true);
}

// ---- File operations ----

bool IEShellFileOperation(uintptr_t, int32_t Operation, const std::vector<std::string>& Source,
                          const std::string& Destination, bool RenameOnCollision, bool SendToRecycleBin,
                          bool ShowConfirmation, bool ShowProgress, bool VerboseErrors) {
  if (Source.empty()) return false;
  TOperation op;
  op.RenameOnCollision = RenameOnCollision && Operation != FO_DELETE;
  op.ShowConfirmation = ShowConfirmation;
  op.VerboseErrors = VerboseErrors;

  if (Operation == FO_DELETE && ShowConfirmation) {
    const std::string what = Source.size() == 1 ? "\"" + U(P(Source[0]).filename()) + "\""
                                                : std::to_string(Source.size()) + " items";
    const std::string question = SendToRecycleBin ? "Do you want to move " + what + " to the trash?"
                                                  : "Do you want to delete " + what + " permanently?";
    if (!IEShowMessageBox(iemkConfirmation, question)) return false;
  }
  if (ShowProgress) {
    const char* caption = Operation == FO_COPY     ? "Copying"
                          : Operation == FO_MOVE   ? "Moving"
                          : Operation == FO_DELETE ? "Deleting"
                                                   : "Renaming";
    op.Progress = std::make_unique<TIEDesktopProgress>(caption, int64_t(Source.size()));
  }

  if (Operation == FO_RENAME) {
    const fs::path from = P(StripTrailingSlash(Source[0]));
    fs::path to = P(Destination);
    if (!Exists(from)) {
      op.Fail("Cannot rename \"" + U(from) + "\": it does not exist");
      return false;
    }
    if (from == to) return true;
    if (Exists(to) && !SameEntry(from, to) && !op.ResolveCollision(from, to, true)) return false;
    return MoveItem(from, to, op) && !op.Failed && !op.Aborted;
  }

  fs::path dest;
  if (Operation == FO_COPY || Operation == FO_MOVE) {
    if (Destination.empty()) return false;
    dest = P(StripTrailingSlash(Destination));
    std::error_code ec;
    if (Exists(dest) && !fs::is_directory(dest, ec)) {
      op.Fail("\"" + U(dest) + "\" is not a folder");
      return false;
    }
    fs::create_directories(dest, ec);
    if (ec) {
      op.Fail("Cannot make the folder \"" + U(dest) + "\": " + ec.message());
      return false;
    }
  } else if (Operation != FO_DELETE) {
    return false;
  }

  for (const std::string& name : Source) {
    if (op.Aborted) break;
    const fs::path from = P(StripTrailingSlash(name));
    if (!op.Step(name)) break;
    if (Operation == FO_DELETE) {
      DeleteItem(from, SendToRecycleBin, op);
      continue;
    }
    if (!Exists(from)) {
      op.Fail("Cannot " + std::string(Operation == FO_COPY ? "copy" : "move") + " \"" + U(from) +
              "\": it does not exist");
      continue;
    }
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(from, ec)) && IsInside(dest, from)) {
      op.Fail("Cannot put the folder \"" + U(from) + "\" inside itself");
      continue;
    }
    fs::path to = dest / from.filename();
    if (!op.ResolveCollision(from, to, Operation == FO_MOVE)) continue;
    if (Operation == FO_COPY)
      CopyItem(from, to, op);
    else
      MoveItem(from, to, op);
  }
  return !op.Failed && !op.Aborted;
}

bool IEShellFileListOperation(uintptr_t Handle, int32_t Operation, const TStrings* Files,
                              const std::string& Destination, bool RenameOnCollision, bool SendToRecycleBin,
                              bool ShowConfirmation, bool ShowProgress, bool VerboseErrors) {
  if (Operation != FO_DELETE && Destination.empty()) return false;
  if (!Files || Files->Count() == 0) return false;
  std::vector<std::string> source;
  for (int32_t i = 0; i < Files->Count(); ++i)
    source.push_back(Files->Strings(i));
  return IEShellFileOperation(Handle, Operation, source, Destination, RenameOnCollision, SendToRecycleBin,
                              ShowConfirmation, ShowProgress, VerboseErrors);
}

bool IEShellCopyFiles(uintptr_t Handle, const TStrings* Files, const std::string& DestFolder,
                      bool RenameOnCollision, bool ShowConfirmation, bool ShowProgress, bool VerboseErrors) {
  return IEShellFileListOperation(Handle, FO_COPY, Files, DestFolder, RenameOnCollision, false,
                                  ShowConfirmation, ShowProgress, VerboseErrors);
}

bool IEShellMoveFiles(uintptr_t Handle, const TStrings* Files, const std::string& DestFolder,
                      bool RenameOnCollision, bool ShowConfirmation, bool ShowProgress, bool VerboseErrors) {
  return IEShellFileListOperation(Handle, FO_MOVE, Files, DestFolder, RenameOnCollision, false,
                                  ShowConfirmation, ShowProgress, VerboseErrors);
}

bool IEShellDeleteFiles(uintptr_t Handle, const TStrings* Files, bool SendToRecycleBin, bool ShowConfirmation,
                        bool ShowProgress, bool VerboseErrors) {
  return IEShellFileListOperation(Handle, FO_DELETE, Files, "", false, SendToRecycleBin, ShowConfirmation,
                                  ShowProgress, VerboseErrors);
}

bool IEShellDeleteFile(uintptr_t Handle, const std::string& Name, bool SendToRecycleBin,
                       bool ShowConfirmation, bool ShowProgress, bool VerboseErrors) {
  if (Name.empty()) return false;
  return IEShellFileOperation(Handle, FO_DELETE, {Name}, "", false, SendToRecycleBin, ShowConfirmation,
                              ShowProgress, VerboseErrors);
}

bool IEIsValidBareFileName(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
         Name.find('\0') == std::string::npos;
}

bool IEShellRenameFile(uintptr_t Handle, const std::string& OldName, const std::string& NewName,
                       bool RenameOnCollision, bool ShowConfirmation, bool VerboseErrors, bool FailIfExists) {
  if (OldName.empty() || NewName.empty()) return false;
  if (!IEIsValidBareFileName(NewName)) {
    // Joined to the folder as given, such a name would put the item somewhere else.
    IEShowMessageBox(iemkError, "\"" + NewName +
                                    "\" is not a valid name: a name cannot hold \"/\" or be \".\" or \"..\"");
    return false;
  }
  const std::string newFull = IEAddBackSlash(IEExtractFileDirW(StripTrailingSlash(OldName))) + NewName;
  if (FailIfExists && IEFileExists(newFull)) {
    if (VerboseErrors)
      IEShowMessageBox(iemkInformation, "A file already exists of the name, \"" + NewName + "\"");
    return false;
  }
  return IEShellFileOperation(Handle, FO_RENAME, {OldName}, newFull, RenameOnCollision, false,
                              ShowConfirmation, false, VerboseErrors);
}

// ---- Folder chooser ----

bool IEBrowseForFolder(const std::string& Caption, std::string& Folder, TWinControl*,
                       TIEOpenFolderOptions Options, const std::string& RootFolder) {
  try {
    TSelectDirCallback selection(IEDirectoryExists(Folder) ? Folder : std::string());
    TBrowseForFolderDialog d;
    d.Caption = Caption.empty() ? LookupMessageWord(IEMsg_SelectAFolderToOpen) : Caption;
    d.Folder = selection.fDirectory;
    d.RootFolder = RootFolder;
    d.AllowNewFolder = Options.Contains(foAllowNewFolder);
    d.ShowFiles = Options.Contains(foDisplayFiles);
    for (;;) {
      if (!d.Execute()) return false;
      if (!Options.Contains(foValidateFolder) || IEDirectoryExists(d.Folder)) break;
      std::string text = LookupMessageWord(IEMsg_XIsNotAValidFolder);
      const size_t at = text.find("%s");
      if (at != std::string::npos) text.replace(at, 2, d.Folder);
      IEShowMessageBox(iemkError, text);
    }
    Folder = d.Folder;
    return true;
  } catch (...) {
    return false;
  }
}

// ---- Context menu ----

std::vector<std::string> IEShellContextMenuVerbs() {
  return {"open", "rename", "cut", "copy", "paste", "delete"};
}

bool IEPopupShellContextMenu(uintptr_t Handle, const TStrings* Files, int32_t, int32_t, uint32_t Flags,
                             const TIEShellVerbEvent& OnVerb) {
  if (!Files || Files->Count() == 0) return false;
  try {
    const uint32_t flags = Flags == 0 ? 0x14u : Flags;
    const bool one = Files->Count() == 1;
    const std::string first = Files->Strings(0);
    const bool pasteInto = one && IEDirectoryExists(first) && IEClipboardHasFiles(Handle);
    const std::vector<std::string> verbs = IEShellContextMenuVerbs();
    TPopupMenuDialog menu;
    menu.Items = {"Open", "Rename", "Cut", "Copy", "Paste", "Delete"};
    menu.Enabled = {true, one && (flags & 0x10) != 0, true, true, pasteInto, true};
    if (!menu.Execute()) return false;
    const std::string verb = verbs[size_t(menu.ItemIndex)];
    if (OnVerb) {
      bool handled = false;
      OnVerb(Handle, Files, verb, handled);
      if (handled) return true;
    }
    if (verb == "open") {
      for (int32_t i = 0; i < Files->Count(); ++i)
        IEShellExecute(Handle, Files->Strings(i), sevDefault);
    } else if (verb == "rename") {
      TInputQueryDialog ask;
      ask.Caption = "Rename";
      ask.Prompt = "New name:";
      ask.Value = IEExtractFileNameW(StripTrailingSlash(first));
      if (ask.Execute()) IEShellRenameFile(Handle, first, ask.Value, false, true, true, false);
    } else if (verb == "cut") {
      IECutFilesToClipboard(Handle, Files);
    } else if (verb == "copy") {
      IECopyFilesToClipboard(Handle, Files);
    } else if (verb == "paste") {
      IEPasteFilesFromClipboard(Handle, first, false, true, true, true);
    } else if (verb == "delete") {
      IEShellDeleteFiles(Handle, Files, true, true, true, true);
    }
    return true;
  } catch (...) {
    return false;
  }
}
