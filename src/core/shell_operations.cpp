/*
 * Copies, moves, deletes and renames files, on the caller's thread or on a worker, and adds
 * program launching, folder lookups, a folder chooser and a context menu around that. Both forms
 * fill one TOperation, whose Run does the work and records failures, a cancel and the new names.
 * The background form replaces the operation's Ask and StopRequested hooks: questions are queued
 * for the GUI thread while the worker waits in TAnswers for the reply. The worker's last act is to
 * queue Finish, which waits for the job before it reads the result and calls the handler.
 */
#include "core/shell_operations.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/file_clipboard.h"
#include "core/file_helpers.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "platform/gui/desktop_shell.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/executor.h"
#include "platform/rtl/file_move.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/thread_annotations.h"

namespace fs = std::filesystem;

namespace {

fs::path P(const std::string& s) {
  return fs::u8path(s);
}
std::string U(const fs::path& p) {
  return p.string(); // the file system's names are UTF-8 bytes here
}

std::string StripTrailingSlash(std::string s) {
  // The size test keeps the root: "/a//" becomes "/a", but "/" stays "/".
  while (s.size() > 1 && s.back() == '/')
    s.pop_back();
  return s;
}

// A free name beside Target: "name (2).ext", "name (3).ext", ...
fs::path FreeName(const fs::path& Target) {
  const fs::path dir = Target.parent_path();
  const std::string stem = U(Target.stem()), ext = U(Target.extension());
  std::error_code ec;
  // Only the last extension is split off, so "a.tar.gz" becomes "a.tar (2).gz". symlink_status
  // makes a dangling link count as a taken name.
  for (int n = 2;; ++n) {
    fs::path candidate = dir / P(stem + " (" + std::to_string(n) + ")" + ext);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

// Looks at the entry itself and does not follow links, so a link whose target is gone still exists
// here and takes part in collisions.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Follows links: a link and its target are the same entry, as are two hard links to one file. An
// error, such as a missing path, gives false.
bool SameEntry(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// True when Inner lies inside (or is) Outer.
bool IsInside(const fs::path& Inner, const fs::path& Outer) {
  std::error_code ec;
  // weakly_canonical resolves links in the part that exists and accepts a rest that does not, so a
  // link cannot hide that one path lies in the other. Comparing whole elements keeps "/a/bc" from
  // counting as inside "/a/b".
  const fs::path a = fs::weakly_canonical(Inner, ec), b = fs::weakly_canonical(Outer, ec);
  auto ia = a.begin();
  for (auto ib = b.begin(); ib != b.end(); ++ib, ++ia) {
    if (ib->empty()) continue; // the empty last element of a trailing '/'
    if (ia == a.end() || *ia != *ib) return false;
  }
  return true;
}

// The hooks tests set.
struct TTestHooks {
  TIEMutex Lock;
  TIEShellOperationProbe Probe GUARDED_BY(Lock);
  // Zero selects the default in the PieceSize function.
  std::atomic<int64_t> PieceSize{0};
};
TTestHooks& TestHooks() {
  static TTestHooks h;
  return h;
}
// Tells the test hook about an item: Copied is -1 when the item is about to start, and the amount
// copied so far while a file is being copied.
void Probe(const std::string& Item, int64_t Copied) {
  TIEShellOperationProbe probe;
  {
    TTestHooks& h = TestHooks();
    // The hook is copied under the lock and called after it is released, so a hook that blocks or
    // sets another hook does not hold up or deadlock other threads.
    TIELock hold(h.Lock);
    probe = h.Probe;
  }
  if (probe) probe(Item, Copied);
}
int64_t PieceSize() {
  const int64_t n = TestHooks().PieceSize.load();
  // The default piece is 1 << 20 = 1048576 bytes.
  return n > 0 ? n : int64_t(1) << 20;
}

// One file operation: what it is asked to do, and how it went. Run does the work on whatever
// thread runs it; questions go through Ask, which the background form sends to the GUI thread.
struct TOperation {
  int32_t Operation = 0;
  std::vector<std::string> Source;
  // The target folder for a copy or move, but the full new name for a rename and for OneFile. A
  // delete does not use it.
  std::string Destination;
  bool RenameOnCollision = false;
  bool SendToRecycleBin = false;
  bool ShowConfirmation = false;
  bool VerboseErrors = false;
  // StartMoveFile's one file: Source[0] to the full name Destination, over a file there only with
  // Replace.
  bool OneFile = false;
  bool Replace = false;
  // Not owned; null when no window is shown. Whoever sets it must keep the window alive until Run
  // has returned.
  TIEDesktopProgress* Progress = nullptr;
  // Runs a question where dialogs may be shown and returns its answer (a message box's Result:
  // 1 yes, 0 no, -1 cancel).
  std::function<int32_t(const std::function<int32_t()>&)> Ask = [](const std::function<int32_t()>& Q) {
    return Q();
  };
  // True once the work was asked to stop.
  std::function<bool()> StopRequested = [] { return false; };

  bool Cancelled = false; // stopped before the end
  bool Failed = false;    // an item could not be handled, or was skipped
  int Error = 0;          // the error number of the first failure
  // What the progress window is told: the items started, or the bytes copied in the OneFile form.
  int64_t Done = 0;
  // Full names of the items that were copied, moved or renamed, with any free name picked on a
  // collision. Items skipped or already in place are missing, and a delete adds none.
  std::vector<std::string> NewNames;

  bool Succeeded() const { return !Failed && !Cancelled; }

  void Set(int32_t Operation_, const std::vector<std::string>& Source_, const std::string& Destination_,
           bool RenameOnCollision_, bool SendToRecycleBin_, bool ShowConfirmation_, bool VerboseErrors_) {
    Operation = Operation_;
    Source = Source_;
    Destination = Destination_;
    RenameOnCollision = RenameOnCollision_ && Operation_ != FO_DELETE;
    SendToRecycleBin = SendToRecycleBin_;
    ShowConfirmation = ShowConfirmation_;
    VerboseErrors = VerboseErrors_;
  }

  // The questions before the work, on the calling thread: false ends the operation there.
  bool Prepare() {
    if (Source.empty()) return false;
    // The range test relies on FO_MOVE being the lowest and FO_RENAME the highest of the operation
    // constants.
    if (Operation < FO_MOVE || Operation > FO_RENAME) return false;
    if ((Operation == FO_COPY || Operation == FO_MOVE) && Destination.empty()) return false;
    if (Operation == FO_DELETE && ShowConfirmation) {
      const std::string what = Source.size() == 1 ? "\"" + U(P(Source[0]).filename()) + "\""
                                                  : std::to_string(Source.size()) + " items";
      const std::string question = SendToRecycleBin ? "Do you want to move " + what + " to the trash?"
                                                    : "Do you want to delete " + what + " permanently?";
      // Asked directly and not through Ask: Prepare runs on the calling thread, before Launch has
      // put its own hook in place.
      if (!IEShowMessageBox(iemkConfirmation, question)) return false;
    }
    return true;
  }
  const char* Caption() const {
    return Operation == FO_COPY     ? "Copying"
           : Operation == FO_MOVE   ? "Moving"
           : Operation == FO_DELETE ? "Deleting"
                                    : "Renaming";
  }

  // Keeps the first error number; later failures do not overwrite it. A failure without a number
  // becomes EIO, so whenever Failed is set, Error is not zero. A cancel alone leaves Error at 0.
  void NoteFailure(int Err) {
    Failed = true;
    if (!Error) Error = Err ? Err : EIO;
  }
  // The failure is recorded in any case, and VerboseErrors only decides whether it is shown. The
  // question holds its own copy of Text because a queued message box can outlive this call.
  void Fail(const std::string& Text, int Err = 0) {
    NoteFailure(Err);
    if (VerboseErrors) Ask([Text] { return IEShowMessageBox(iemkError, Text) ? 1 : 0; });
  }
  // Whether the work goes on: not asked to stop, and the progress window (showing Name) not
  // cancelled.
  bool GoOn(const std::string& Name) {
    // Cancelled is never cleared here, so after the first refusal each later call is false without
    // asking again. The stop request is tested first, and the window is then not stepped any more.
    if (!Cancelled && (StopRequested() || (Progress && !Progress->Step(Done, Name)))) Cancelled = true;
    return !Cancelled;
  }
  // The next item.
  bool Step(const std::string& Name) {
    Probe(Name, -1);
    if (!GoOn(Name)) return false;
    // Counted after the check, so the window is given the number of items before this one: 0 for
    // the first, 1 for the second.
    ++Done;
    return true;
  }

  // Where Source goes in the destination folder: the target itself or a free name; false when
  // it is not handled (in place already, kept, or the operation cancelled).
  bool ResolveCollision(const fs::path& Source, fs::path& Target, bool Moving) {
    if (!Exists(Target)) return true;
    if (SameEntry(Source, Target)) {
      // This is no failure: the operation can still succeed, and NewNames does not list the item.
      if (Moving) return false; // already in place: nothing to do
      if (!RenameOnCollision) {
        // No error number is passed, so the result carries EIO if this is the first failure.
        Fail("Cannot copy \"" + U(Source) + "\": the source and the destination are the same file");
        return false;
      }
      Target = FreeName(Target);
      return true;
    }
    // A free name is taken before any question is considered, so with RenameOnCollision the user
    // is never asked about replacing.
    if (RenameOnCollision) {
      Target = FreeName(Target);
      return true;
    }
    // Without confirmation the existing target is kept as the goal: a file there is replaced, and
    // a folder copied onto a folder is merged into it.
    if (!ShowConfirmation) return true;
    const std::string text = "\"" + U(Target.filename()) + "\" already exists in \"" +
                             U(Target.parent_path()) + "\".\nDo you want to replace it?";
    // In the background form this blocks the worker until the user answers. It also gives -1 when
    // a stop was requested or the question raised, and both are then treated as a cancel.
    const int32_t answer = Ask([text] {
      TMessageBoxDialog box;
      box.Caption = "Pixmora";
      box.Kind = iemkConfirmation;
      box.AllowCancel = true;
      box.Text = text;
      box.Execute();
      return box.Result;
    });
    if (answer == 1) return true;
    // No keeps the existing item and goes on; Cancel stops. Either makes the result False.
    if (answer == 0)
      NoteFailure(EEXIST);
    else
      Cancelled = true;
    return false;
  }

  bool CopyItem(const fs::path& From, const fs::path& To);
  bool MoveItem(const fs::path& From, const fs::path& To);
  bool DeleteItem(const fs::path& Item);
  void Run();
  void RunRename();
  void RunMoveFile();
};

// Copies an item (a file, a link, or a folder with all it holds) to Target.
bool TOperation::CopyItem(const fs::path& From, const fs::path& To) {
  // Works by recursion: a link is recreated, a folder is made and its entries copied one after the
  // other, and anything else goes through the piecewise file copy.
  std::error_code ec;
  // The entry itself is examined, not what a link points at. A link to a folder is therefore
  // copied as a link, and the recursion cannot follow it out of the tree or round in a circle.
  const fs::file_status st = fs::symlink_status(From, ec);
  if (ec) {
    Fail("Cannot copy \"" + U(From) + "\": " + ec.message(), ec.value());
    return false;
  }
  if (fs::is_symlink(st)) {
    // copy_symlink does not replace an existing entry, so what stands there has to go first. If
    // the removal fails, ec stays set, the copy is skipped and the message at the end reports it.
    if (Exists(To)) fs::remove_all(To, ec);
    if (!ec) fs::copy_symlink(From, To, ec);
  } else if (fs::is_directory(st)) {
    if (Exists(To) && !fs::is_directory(fs::symlink_status(To, ec))) {
      Fail("Cannot replace the file \"" + U(To) + "\" by a folder", ENOTDIR);
      return false;
    }
    // A folder that exists already is no error, which is what merges the source into it; entries
    // with other names stay.
    fs::create_directories(To, ec);
    if (!ec) {
      fs::directory_iterator it(From, ec), end;
      // The increment that takes an error code does not throw. A read error ends the loop and
      // falls through to the message below.
      for (; !ec && it != end; it.increment(ec)) {
        // A cancel takes effect between two entries. The first entry that fails or is refused ends
        // the whole folder, at every level, and what was copied before it stays in the target. The
        // failure was reported where it happened, so no second message follows.
        if (!Step(U(it->path()))) return false;
        if (!CopyItem(it->path(), To / it->path().filename())) return false;
      }
    }
  } else {
    if (fs::is_directory(fs::symlink_status(To, ec))) {
      Fail("Cannot replace the folder \"" + U(To) + "\" by a file", EISDIR);
      return false;
    }
    // In pieces, so that a cancel need not wait for the end of a big file.
    const std::string name = U(From);
    // The callback's false asks the copy to stop. By then GoOn has set Cancelled, which is how a
    // stop is told from a real error below.
    const int e = IECopyFileSafely(
        From, To, true,
        [this, &name](int64_t Copied) {
          Probe(name, Copied);
          return GoOn(name);
        },
        PieceSize());
    // Only a cancel recorded by this operation ends quietly. ECANCELED without it is reported like
    // any other error.
    if (e == ECANCELED && Cancelled) return false;
    // Assigned on success too: the symlink_status call above may have left an error in ec because
    // the target does not exist yet, and a good copy would then be reported as failed.
    ec = e ? std::error_code(e, std::generic_category()) : std::error_code();
  }
  if (ec) {
    Fail("Cannot copy \"" + U(From) + "\" to \"" + U(To) + "\": " + ec.message(), ec.value());
    return false;
  }
  return true;
}

bool TOperation::MoveItem(const fs::path& From, const fs::path& To) {
  std::error_code ec;
  // rename() replaces a file, or an empty folder, in one step.
  if (Exists(To) &&
      fs::is_directory(fs::symlink_status(To, ec)) != fs::is_directory(fs::symlink_status(From, ec))) {
    Fail("Cannot replace \"" + U(To) + "\" by \"" + U(From) + "\": one is a folder, the other a file");
    return false;
  }
  // Tried first because within one file system it moves a whole folder without copying its
  // contents.
  fs::rename(From, To, ec);
  if (!ec) return true;
  // A target folder that is not empty may be reported by rename() as either of the last two
  // errors, so both lead to the merge. Any other error goes straight to the message.
  if (ec == std::errc::cross_device_link || ec == std::errc::directory_not_empty ||
      ec == std::errc::file_exists) {
    // Another file system, or a folder merged into an existing one: copy, then remove the source.
    if (!CopyItem(From, To)) return false;
    // Reached only when the copy was complete. After a failure or a cancel the source is still
    // whole, and the target holds the part copied so far.
    fs::remove_all(From, ec);
    if (!ec) return true;
  }
  Fail("Cannot move \"" + U(From) + "\" to \"" + U(To) + "\": " + ec.message(), ec.value());
  return false;
}

bool TOperation::DeleteItem(const fs::path& Item) {
  // Needed because remove_all treats a missing path as success, and the item would count as
  // deleted.
  if (!Exists(Item)) {
    Fail("Cannot delete \"" + U(Item) + "\": it does not exist", ENOENT);
    return false;
  }
  // A trash that refuses the item is a failure; there is no falling back to permanent deletion.
  if (SendToRecycleBin) {
    std::string error;
    if (IEDesktopMoveToTrash(U(Item), error)) return true;
    Fail(error);
    return false;
  }
  std::error_code ec;
  // Removes a folder with all it holds. A link is removed itself and its target is left alone.
  fs::remove_all(Item, ec);
  if (!ec) return true;
  Fail("Cannot delete \"" + U(Item) + "\": " + ec.message(), ec.value());
  return false;
}

void TOperation::RunRename() {
  const fs::path from = P(StripTrailingSlash(Source[0]));
  fs::path to = P(Destination);
  if (!Exists(from)) {
    Fail("Cannot rename \"" + U(from) + "\": it does not exist", ENOENT);
    return;
  }
  // The same name needs no work: the operation succeeds and NewNames stays empty.
  if (from == to) return;
  // Two spellings of one entry, such as "a.txt" and "A.txt" where case is ignored, must still
  // reach the rename. ResolveCollision would call them already in place, so it is asked only about
  // a different entry.
  if (Exists(to) && !SameEntry(from, to) && !ResolveCollision(from, to, true)) return;
  if (MoveItem(from, to)) NewNames.push_back(U(to));
}

void TOperation::RunMoveFile() {
  const std::string& name = Source[0];
  // Step is not used here because it would add an item to Done, which counts bytes in this form.
  Probe(name, -1);
  if (!GoOn(name)) return;
  // The progress counts the bytes copied.
  const int e = IEMoveFile(
      P(name), P(Destination), Replace,
      [this, &name](int64_t Copied) {
        Probe(name, Copied);
        // Set before GoOn, which passes Done on to the progress window.
        Done = Copied;
        return GoOn(name);
      },
      PieceSize());
  // A recorded cancel adds neither a name nor a failure. Any other error number, including
  // ECANCELED without a recorded cancel, goes to Fail.
  if (e == 0)
    NewNames.push_back(Destination);
  else if (e != ECANCELED || !Cancelled)
    Fail("Cannot move \"" + name + "\" to \"" + Destination + "\": " + std::strerror(e), e);
}

// Hands the single-file move and the rename to their own methods; copy, move and delete share the
// loop. A failed item is recorded and the loop goes on with the next source, while a cancel ends
// it.
void TOperation::Run() {
  if (OneFile) {
    RunMoveFile();
    return;
  }
  if (Operation == FO_RENAME) {
    RunRename();
    return;
  }
  fs::path dest;
  if (Operation != FO_DELETE) {
    dest = P(StripTrailingSlash(Destination));
    std::error_code ec;
    // is_directory follows links here, so a link to a folder is accepted as the destination.
    if (Exists(dest) && !fs::is_directory(dest, ec)) {
      Fail("\"" + U(dest) + "\" is not a folder", ENOTDIR);
      return;
    }
    // Makes the missing parents as well, before the first source is looked at. The folder
    // therefore exists even if each item fails afterwards.
    fs::create_directories(dest, ec);
    if (ec) {
      Fail("Cannot make the folder \"" + U(dest) + "\": " + ec.message(), ec.value());
      return;
    }
  }
  for (const std::string& name : Source) {
    if (Cancelled || !Step(name)) break;
    // With its slash left on, "/a/b/" would have an empty filename(), and the target below would
    // become the destination folder itself.
    const fs::path from = P(StripTrailingSlash(name));
    if (Operation == FO_DELETE) {
      DeleteItem(from);
      continue;
    }
    if (!Exists(from)) {
      Fail("Cannot " + std::string(Operation == FO_COPY ? "copy" : "move") + " \"" + U(from) +
               "\": it does not exist",
           ENOENT);
      continue;
    }
    std::error_code ec;
    // Copying "/a" into "/a/b" would meet its own copy while still reading the folder. A link to a
    // folder is exempt, because only the link is copied.
    if (fs::is_directory(fs::symlink_status(from, ec)) && IsInside(dest, from)) {
      Fail("Cannot put the folder \"" + U(from) + "\" inside itself", EINVAL);
      continue;
    }
    fs::path to = dest / from.filename();
    // May change the target to a free name, so NewNames records the name really used.
    if (!ResolveCollision(from, to, Operation == FO_MOVE)) continue;
    if (Operation == FO_COPY ? CopyItem(from, to) : MoveItem(from, to)) NewNames.push_back(U(to));
  }
}

// The answers the worker of a background operation waits for, shared with the questions queued
// for the GUI thread (a question may still be on the screen when its operation has gone).
struct TAnswers : std::enable_shared_from_this<TAnswers> {
  TIEMutex Lock;
  TIECondition Changed;
  // Stays true once set, since an operation that was stopped is not resumed.
  bool Stop GUARDED_BY(Lock) = false;
  // Tells an answer that arrived from the value Answer still holds from before.
  bool Answered GUARDED_BY(Lock) = false;
  int32_t Answer GUARDED_BY(Lock) = -1;

  void RequestStop() {
    TIELock hold(Lock);
    Stop = true;
    Changed.NotifyAll();
  }
  bool StopRequested() {
    TIELock hold(Lock);
    return Stop;
  }
  // On the worker: Question runs on the GUI thread, its call tagged with Owner; the answer, or
  // Cancel (-1) once a stop was asked.
  int32_t Ask(const void* Owner, const std::function<int32_t()>& Question) {
    {
      TIELock hold(Lock);
      // After a stop no further question is queued, so a late reply to an abandoned question
      // cannot be taken for the answer to a later one.
      if (Stop) return -1;
      // Cleared before the call is queued. Cleared afterwards, it could wipe out an answer that
      // had already come, and the worker would wait on.
      Answered = false;
    }
    // The call holds a share of this object and its own copy of the question, so both survive if
    // the worker gives up waiting. The Owner tag lets the destructor of the operation drop calls
    // that have not run.
    IEQueueCall(Owner, [self = shared_from_this(), Question] {
      int32_t answer = -1;
      try {
        // Runs without the lock: the dialog may stay open for long, and RequestStop and
        // StopRequested must get through meanwhile.
        answer = Question();
      } catch (...) {
        answer = -1; // a question that cannot be asked is not answered yes
      }
      TIELock hold(self->Lock);
      self->Answer = answer;
      self->Answered = true;
      self->Changed.NotifyAll();
    });
    // The user may take long: the worker leaves its place to other background work meanwhile.
    TIEWorkerWait waiting;
    // Taken after the waiting has begun and released before it ends, so the worker does not hold
    // the lock while it takes its place back.
    TIELock hold(Lock);
    // The loop tests the state again after each wake-up, because a condition may wake without a
    // change. An answer that came before the worker wakes wins over a stop.
    while (!Answered && !Stop)
      Changed.Wait(Lock);
    return Answered ? Answer : -1;
  }
};

// A background operation's own result when the work raised (it keeps its own failures).
void NoteUnexpected(TOperation& Op, const std::exception* E) {
  // Makes a raised exception look like an ordinary failed item, keeping an error number noted
  // earlier.
  Op.NoteFailure(EIO);
  if (Op.VerboseErrors) {
    // Copied out now, since the exception object ends with the handler that caught it and the
    // question may run later.
    const std::string text = E ? E->what() : "The file operation failed";
    Op.Ask([text] { return IEShowMessageBox(iemkError, text) ? 1 : 0; });
  }
}

} // namespace

// ---- Shell execution ----

void IEShellExecute(uintptr_t Handle, const std::string& FileName, TShellExecuteVerb Verb) {
  if (Verb == sevProperties) {
    IEShellExecuteProperties(Handle, FileName, "properties");
    return;
  }
  // Checked up front so that a missing name raises error 2 for printing, exploring and opening
  // alike; 31 means that the program or the desktop could not take the name.
  const bool exists = IEFileExists(FileName) || IEDirectoryExists(FileName);
  int32_t error = 0;
  if (!exists) {
    error = 2;
  } else if (Verb == sevPrint) {
    // The "--" ends the options, so a file name beginning with '-' is not read as one.
    if (!IEDesktopStartProgram("lp", {"--", FileName})) error = 31;
  } else {
    // Exploring a file opens the folder that holds it; a folder is opened itself.
    const std::string target =
        Verb == sevExplore && !IEDirectoryExists(FileName) ? IEExtractFileDirW(FileName) : FileName;
    if (!IEDesktopOpenPath(target)) error = 31;
  }
  if (error) throw EIEException("Shell execute error #" + std::to_string(error));
}

void IEShellExecuteProperties(uintptr_t, const std::string& FileName, const std::string&) {
  // The handle and the verb are not used. A missing name raises the same text as in
  // IEShellExecute, and a refusal by the desktop raises the desktop's own text.
  if (!IEFileExists(FileName) && !IEDirectoryExists(FileName)) throw EIEException("Shell execute error #2");
  std::string error;
  if (!IEDesktopShowItemProperties(FileName, error)) throw EIEException(error);
}

// ---- Folders ----

std::string IEGetWindowsTempFolder() {
  std::string t = IEDesktopFolderPath(iedkTemp);
  // The result is never empty: without a folder from the desktop it is "/tmp" with a separator
  // added.
  if (t.empty()) t = "/tmp";
  return IEAddBackSlash(t);
}

void IEGetSpecialFolderPath(int32_t CSIDL, std::string& Path) {
  // Cleared first, so an unknown number gives an empty path. A lookup that throws gives the same,
  // and callers need no handler.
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
  // A path is a root only if it is the root of its own mount. If "/mnt/disk/a" belongs to
  // "/mnt/disk", the two differ and the answer is false; "/mnt/disk/" matches once its slash is
  // off.
  return StripTrailingSlash(root) == p && network == WantNetwork;
}
bool IEIsDriveRoot(const std::string& Path) {
  return IsMountRoot(Path, false);
}
bool IEIsNetworkRoot(const std::string& Path) {
  return IsMountRoot(Path, true);
}

// ---- File operations ----

std::optional<TIEShellOperationResult> IEShellFileOperationResult(int32_t Operation,
                                                                  const std::vector<std::string>& Source,
                                                                  const std::string& Destination,
                                                                  bool RenameOnCollision, bool SendToRecycleBin,
                                                                  bool ShowConfirmation, bool ShowProgress,
                                                                  bool VerboseErrors) {
  TOperation op;
  op.Set(Operation, Source, Destination, RenameOnCollision, SendToRecycleBin, ShowConfirmation,
         VerboseErrors);
  // No value means that the work never began, because the arguments were refused or the user
  // declined. Once Run has started there is a result, even a failed one.
  if (!op.Prepare()) return std::nullopt;
  std::unique_ptr<TIEDesktopProgress> progress;
  // Declared after op but used only inside Run, so the raw pointer in op is valid for as long as
  // it is needed.
  if (ShowProgress) progress = std::make_unique<TIEDesktopProgress>(op.Caption(), int64_t(Source.size()));
  op.Progress = progress.get();
  op.Run();
  TIEShellOperationResult r;
  r.Succeeded = op.Succeeded();
  r.Cancelled = op.Cancelled;
  r.NewNames = std::move(op.NewNames);
  r.Error = op.Error;
  return r;
}

bool IEShellFileOperation(uintptr_t, int32_t Operation, const std::vector<std::string>& Source,
                          const std::string& Destination, bool RenameOnCollision, bool SendToRecycleBin,
                          bool ShowConfirmation, bool ShowProgress, bool VerboseErrors) {
  const std::optional<TIEShellOperationResult> r = IEShellFileOperationResult(
      Operation, Source, Destination, RenameOnCollision, SendToRecycleBin, ShowConfirmation, ShowProgress,
      VerboseErrors);
  // Work that never began, failed items and a cancel all become false here;
  // IEShellFileOperationResult tells them apart.
  return r && r->Succeeded;
}

bool IEShellFileListOperation(uintptr_t Handle, int32_t Operation, const TStrings* Files,
                              const std::string& Destination, bool RenameOnCollision, bool SendToRecycleBin,
                              bool ShowConfirmation, bool ShowProgress, bool VerboseErrors) {
  // Delete alone works without a destination.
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
  // A slash would make the name a path, and the system ends a name at a zero byte, so what follows
  // one would be lost.
  return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
         Name.find('\0') == std::string::npos;
}

// IEShellRenameFile's checks: the new full name, or "" when the rename ends here.
static std::string RenameTarget(const std::string& OldName, const std::string& NewName, bool VerboseErrors,
                                bool FailIfExists) {
  if (OldName.empty() || NewName.empty()) return std::string();
  // This message appears even without VerboseErrors, unlike the one about an existing file.
  if (!IEIsValidBareFileName(NewName)) {
    // Joined to the folder as given, such a name would put the item somewhere else.
    IEShowMessageBox(iemkError, "\"" + NewName +
                                    "\" is not a valid name: a name cannot hold \"/\" or be \".\" or \"..\"");
    return std::string();
  }
  // The slash comes off first: renaming "/a/b/" to "c" must give "/a/c" and not a name inside
  // "/a/b".
  const std::string newFull = IEAddBackSlash(IEExtractFileDirW(StripTrailingSlash(OldName))) + NewName;
  // Ends the rename here, before ResolveCollision could ask about replacing or pick a free name.
  if (FailIfExists && IEFileExists(newFull)) {
    if (VerboseErrors)
      IEShowMessageBox(iemkInformation, "A file already exists of the name, \"" + NewName + "\"");
    return std::string();
  }
  return newFull;
}

bool IEShellRenameFile(uintptr_t Handle, const std::string& OldName, const std::string& NewName,
                       bool RenameOnCollision, bool ShowConfirmation, bool VerboseErrors, bool FailIfExists) {
  const std::string newFull = RenameTarget(OldName, NewName, VerboseErrors, FailIfExists);
  if (newFull.empty()) return false;
  return IEShellFileOperation(Handle, FO_RENAME, {OldName}, newFull, RenameOnCollision, false,
                              ShowConfirmation, false, VerboseErrors);
}

// ---- File operations in the background ----

struct TIEShellOperation::Impl {
  TOperation Work;
  std::shared_ptr<TAnswers> Answers = std::make_shared<TAnswers>();
  std::unique_ptr<TIEDesktopProgress> Progress;
  TIEJob Job;
  TDoneEvent OnDone;
  // True from Launch until Finish, so it stays true after a cancel until the end has been handled.
  bool Running = false;
};

TIEShellOperation::TIEShellOperation() : fImpl(std::make_unique<Impl>()) {}

std::unique_ptr<TIEShellOperation>
TIEShellOperation::Start(int32_t Operation, const std::vector<std::string>& Source,
                         const std::string& Destination, bool RenameOnCollision, bool SendToRecycleBin,
                         bool ShowConfirmation, bool ShowProgress, bool VerboseErrors, TDoneEvent OnDone) {
  std::unique_ptr<TIEShellOperation> op(new TIEShellOperation);
  TOperation& w = op->fImpl->Work;
  w.Set(Operation, Source, Destination, RenameOnCollision, SendToRecycleBin, ShowConfirmation, VerboseErrors);
  // Arguments and the delete confirmation are settled on the calling thread before a worker
  // exists. With nullptr, OnDone is not called.
  if (!w.Prepare()) return nullptr;
  return Launch(std::move(op), ShowProgress, int64_t(Source.size()), std::move(OnDone));
}

std::unique_ptr<TIEShellOperation> TIEShellOperation::StartMoveFile(const std::string& Source,
                                                                    const std::string& Target, bool Replace,
                                                                    bool ShowProgress, TDoneEvent OnDone) {
  if (Source.empty() || Target.empty()) return nullptr;
  std::unique_ptr<TIEShellOperation> op(new TIEShellOperation);
  TOperation& w = op->fImpl->Work;
  // With all flags off this form asks nothing and shows no error box; a failure is found only in
  // the result. Replace alone decides about an existing target.
  w.Set(FO_MOVE, {Source}, Target, false, false, false, false);
  w.OneFile = true;
  w.Replace = Replace;
  std::error_code ec;
  // The progress counts bytes, so the total is the file's size. If that cannot be read the total
  // is 1, and the move itself reports what is wrong.
  const uintmax_t size = fs::file_size(P(Source), ec);
  return Launch(std::move(op), ShowProgress, ec ? 1 : int64_t(size), std::move(OnDone));
}

std::unique_ptr<TIEShellOperation> TIEShellOperation::Launch(std::unique_ptr<TIEShellOperation> Op,
                                                             bool ShowProgress, int64_t Total, TDoneEvent OnDone) {
  Impl& m = *Op->fImpl;
  TOperation& w = m.Work;
  // The window is the GUI thread's; the worker steps it.
  if (ShowProgress) m.Progress = std::make_unique<TIEDesktopProgress>(w.Caption(), Total);
  // The window, the handler and the hooks are all set before the job starts, because the worker
  // may read them at once.
  w.Progress = m.Progress.get();
  m.OnDone = std::move(OnDone);
  m.Running = true;
  // Stays valid when Op is moved to the caller, since only the owner changes and not the object.
  TIEShellOperation* self = Op.get();
  const std::shared_ptr<TAnswers> answers = m.Answers;
  w.StopRequested = [answers] { return answers->StopRequested(); };
  w.Ask = [answers, self](const std::function<int32_t()>& Question) { return answers->Ask(self, Question); };
  // Uses the object through plain pointers, which holds because the destructor waits for the job.
  // Exceptions are turned into a failed result, so the call to Finish is queued after them as
  // well.
  auto body = [self, &w] {
    try {
      w.Run();
    } catch (const std::exception& e) {
      NoteUnexpected(w, &e);
    } catch (...) {
      NoteUnexpected(w, nullptr);
    }
    // The last thing the worker does: the GUI thread waits for the job before it reads the work.
    IEQueueCall(self, [self] { self->Finish(); });
  };
  if (!m.Job.Start(iewcBackground, body, [answers] { answers->RequestStop(); })) {
    // No worker can be had: the work runs here, and its end is told from the event loop all the same.
    w.Ask = [](const std::function<int32_t()>& Question) { return Question(); };
    // With the queued form of Ask this thread would wait for a call that only it could run. Finish
    // is queued here too, so the handler does not run before the caller has received the
    // operation.
    body();
  }
  return Op;
}

std::unique_ptr<TIEShellOperation> TIEShellOperation::StartRename(const std::string& OldName,
                                                                  const std::string& NewName,
                                                                  bool RenameOnCollision,
                                                                  bool ShowConfirmation, bool VerboseErrors,
                                                                  bool FailIfExists, TDoneEvent OnDone) {
  const std::string newFull = RenameTarget(OldName, NewName, VerboseErrors, FailIfExists);
  if (newFull.empty()) return nullptr;
  // A rename is a single item and is started without a progress window.
  return Start(FO_RENAME, {OldName}, newFull, RenameOnCollision, false, ShowConfirmation, false,
               VerboseErrors, std::move(OnDone));
}

TIEShellOperation::~TIEShellOperation() {
  // The stop also wakes a worker waiting for an answer; the questions and the end it queued go.
  fImpl->Answers->RequestStop();
  // The wait comes before anything is freed, because the worker uses the work and the window
  // through plain pointers.
  try {
    fImpl->Job.Wait();
  } catch (...) {
    // Nobody asks for the outcome any more.
  }
  // Only after the wait, when the worker can queue nothing more. Otherwise a later Finish could
  // arrive for a destroyed object.
  IECancelQueuedCalls(this);
  fImpl->Progress.reset();
}

void TIEShellOperation::Cancel() {
  // Only asks for the stop and returns at once. The worker notices it at its next check, items
  // already handled stay as they are, and the handler is still called through Finish.
  if (fImpl->Running) fImpl->Answers->RequestStop();
}

bool TIEShellOperation::Running() const {
  return fImpl->Running;
}

void TIEShellOperation::Finish() {
  Impl& m = *fImpl;
  try {
    // The worker queued this call from inside its body and may still be leaving it. After the wait
    // the GUI thread can read the work without a lock.
    m.Job.Wait();
  } catch (...) {
    // The body keeps its own failures.
  }
  m.Progress.reset();
  // Cleared before the handler runs, so the handler sees an operation that has ended.
  m.Running = false;
  TIEShellOperationResult result;
  result.Succeeded = m.Work.Succeeded();
  result.Cancelled = m.Work.Cancelled;
  result.NewNames = std::move(m.Work.NewNames);
  result.Error = m.Work.Error;
  // Copies: the handler may destroy the operation.
  const TDoneEvent done = m.OnDone;
  // Nothing of the object may be touched after this call.
  if (done) done(result);
}

void IESetShellOperationProbe(TIEShellOperationProbe Probe) {
  TTestHooks& h = TestHooks();
  // A worker may be copying the hook at the same moment.
  TIELock hold(h.Lock);
  h.Probe = std::move(Probe);
}

void IESetShellCopyPieceSize(int64_t Bytes) {
  // A negative size becomes 0 and so brings back the default. The value is read when a file's copy
  // starts, so a copy under way keeps its piece size.
  TestHooks().PieceSize.store(std::max<int64_t>(0, Bytes));
}

// ---- Folder chooser ----

bool IEBrowseForFolder(const std::string& Caption, std::string& Folder, TWinControl*,
                       TIEOpenFolderOptions Options, const std::string& RootFolder) {
  try {
    // A starting folder that does not exist is replaced by an empty one.
    TSelectDirCallback selection(IEDirectoryExists(Folder) ? Folder : std::string());
    TBrowseForFolderDialog d;
    d.Caption = Caption.empty() ? LookupMessageWord(IEMsg_SelectAFolderToOpen) : Caption;
    d.Folder = selection.fDirectory;
    d.RootFolder = RootFolder;
    d.AllowNewFolder = Options.Contains(foAllowNewFolder);
    d.ShowFiles = Options.Contains(foDisplayFiles);
    // With foValidateFolder a bad choice shows the message and opens the dialog again, until the
    // folder exists or the user cancels.
    for (;;) {
      if (!d.Execute()) return false;
      if (!Options.Contains(foValidateFolder) || IEDirectoryExists(d.Folder)) break;
      std::string text = LookupMessageWord(IEMsg_XIsNotAValidFolder);
      const size_t at = text.find("%s");
      // Only the first "%s" is filled in; a text without one is shown as it is.
      if (at != std::string::npos) text.replace(at, 2, d.Folder);
      IEShowMessageBox(iemkError, text);
    }
    // Written only on acceptance, so after a cancel the caller's folder is unchanged.
    Folder = d.Folder;
    return true;
  } catch (...) {
    return false;
  }
}

// ---- Context menu ----

std::vector<std::string> IEShellContextMenuVerbs() {
  // The order must match the menu's Items and Enabled lists, as the chosen index is looked up
  // here.
  return {"open", "rename", "cut", "copy", "paste", "delete", "properties"};
}

bool IEPopupShellContextMenu(uintptr_t Handle, const TStrings* Files, int32_t X, int32_t Y, uint32_t Flags,
                             const TIEShellVerbEvent& OnVerb) {
  if (!Files || Files->Count() == 0) return false;
  try {
    // Zero stands for 0x14, which includes bit 0x10, so Rename is available by default for a
    // single file. A caller passing 0x04 gets it greyed out; no other bit is looked at.
    const uint32_t flags = Flags == 0 ? 0x14u : Flags;
    const bool one = Files->Count() == 1;
    const std::string first = Files->Strings(0);
    // Paste needs one clear destination: a single selected folder, and files on the clipboard.
    const bool pasteInto = one && IEDirectoryExists(first) && IEClipboardHasFiles(Handle);
    const std::vector<std::string> verbs = IEShellContextMenuVerbs();
    TPopupMenuDialog menu;
    menu.Items = {"Open", "Rename", "Cut", "Copy", "Paste", "Delete", "Properties"};
    menu.Enabled = {true, one && (flags & 0x10) != 0, true, true, pasteInto, true, true};
    menu.AtPoint = true;
    menu.X = X;
    menu.Y = Y;
    if (!menu.Execute()) return false;
    const std::string verb = verbs[size_t(menu.ItemIndex)];
    if (OnVerb) {
      bool handled = false;
      // The handler gets each verb first. Setting handled replaces the built-in action; otherwise
      // the action below runs as well.
      OnVerb(Handle, Files, verb, handled);
      if (handled) return true;
    }
    // The first file that cannot be opened raises, which skips the rest and makes the whole call
    // false.
    if (verb == "open") {
      for (int32_t i = 0; i < Files->Count(); ++i)
        IEShellExecute(Handle, Files->Strings(i), sevDefault);
    } else if (verb == "rename") {
      TInputQueryDialog ask;
      ask.Caption = "Rename";
      ask.Prompt = "New name:";
      ask.Value = IEExtractFileNameW(StripTrailingSlash(first));
      // Asks before replacing an existing item and shows errors. The outcome is not passed on, so
      // a failed rename still counts as a handled menu.
      if (ask.Execute()) IEShellRenameFile(Handle, first, ask.Value, false, true, true, false);
    } else if (verb == "cut") {
      IECutFilesToClipboard(Handle, Files);
    } else if (verb == "copy") {
      IECopyFilesToClipboard(Handle, Files);
    } else if (verb == "paste") {
      IEPasteFilesFromClipboard(Handle, first, false, true, true, true);
    } else if (verb == "delete") {
      // Goes to the trash, after a confirmation.
      IEShellDeleteFiles(Handle, Files, true, true, true, true);
    } else if (verb == "properties") {
      // Has its own handler so that the user sees the reason; the outer one would swallow it and
      // return false.
      try {
        for (int32_t i = 0; i < Files->Count(); ++i) IEShellExecuteProperties(Handle, Files->Strings(i), verb);
      } catch (const std::exception& e) {
        IEShowMessageBox(iemkError, e.what());
      }
    }
    // True means that a verb was chosen and carried through without an exception, not that each
    // file operation succeeded.
    return true;
  } catch (...) {
    return false;
  }
}
