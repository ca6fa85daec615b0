/*
 * Turns raw inotify bytes into folder-change records and carries them from a worker to the
 * component on the GUI thread. Start creates an eventfd and a worker object; the worker's loop
 * polls that eventfd and the inotify descriptor, has the parser decode each read, and queues the
 * results as calls to Notify or DoError. What must survive between two reads, such as a half-seen
 * rename or new subfolders, lives in a parse state kept by the loop. Stop has to signal, wait,
 * destroy the worker and only then close the eventfd, because the worker borrows that descriptor.
 */
#include "core/folder_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/file_helpers.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/executor.h"
#include "platform/rtl/sysutils.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFilterFileName = 0x1, kFilterDirName = 0x2, kFilterAttributes = 0x4, kFilterSize = 0x8,
                   kFilterLastWrite = 0x10, kFilterLastAccess = 0x20, kFilterCreation = 0x40,
                   kFilterSecurity = 0x100;

// One inotify record with room for a full name.
constexpr size_t kRecordRoom = sizeof(inotify_event) + NAME_MAX + 1;

// An empty side adds no delimiter, so entries of the watched folder itself, whose relative name is
// "", stay plain: "" and "a.txt" give "a.txt", "sub" and "a.txt" give "sub/a.txt".
std::string Join(const std::string& Dir, const std::string& Name) {
  if (Dir.empty()) return Name;
  if (Name.empty()) return Dir;
  return Dir + "/" + Name;
}

// Returned as a string of its own, since a later strerror call may overwrite the C library's text.
std::string SystemErrorText(int Code) {
  return std::strerror(Code);
}

const char* kOverflowText =
    "A notify change request is being completed and the information is not being returned in the caller's "
    "buffer. The caller now needs to enumerate the files to find the changes.";

} // namespace

uint32_t IEWatchOptionsFilter(TWatchOptions Options) {
  // Indexed by the TWatchOption value. The table is needed because the bits are not simply 1 <<
  // option: woSecurity is 7 but stands for 0x100, not 0x80.
  static const uint32_t bits[8] = {kFilterFileName,  kFilterDirName,    kFilterAttributes, kFilterSize,
                                   kFilterLastWrite, kFilterLastAccess, kFilterCreation,   kFilterSecurity};
  uint32_t filter = 0;
  for (int i = 0; i < 8; ++i)
    if (Options.Contains(TWatchOption(i))) filter |= bits[i];
  return filter;
}

uint32_t IEWatchFilterToInotifyMask(uint32_t Filter) {
  // IN_ONLYDIR makes adding a watch fail for anything but a folder, and IN_EXCL_UNLINK silences
  // entries already unlinked from it. These flags do not depend on the filter.
  uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;
  // Folders appearing must always be seen, so a subtree watch can follow them.
  mask |= IN_CREATE | IN_MOVED_TO;
  // Example: filter 0x11 (file names and last write) adds IN_DELETE, IN_MOVED_FROM and IN_MODIFY,
  // but neither IN_ATTRIB nor IN_ACCESS.
  if (Filter & (kFilterFileName | kFilterDirName)) mask |= IN_DELETE | IN_MOVED_FROM;
  if (Filter & (kFilterSize | kFilterLastWrite)) mask |= IN_MODIFY;
  if (Filter & (kFilterAttributes | kFilterCreation | kFilterSecurity)) mask |= IN_ATTRIB;
  if (Filter & kFilterLastAccess) mask |= IN_ACCESS;
  return mask;
}

void IEFlushPendingMove(TIEWatchParseState& State, std::vector<TIEWatchRecord>& Out) {
  if (!State.HasPendingMove) return;
  // The waiting move is cleared either way, but reported only if the filter wanted name changes
  // for that kind of entry when it was seen.
  if (State.PendingAllowed) Out.push_back({false, IE_FILE_ACTION_REMOVED, State.PendingMoveFrom});
  State.HasPendingMove = false;
  State.PendingMoveFrom.clear();
  State.PendingCookie = 0;
}

std::vector<TIEWatchRecord> IEParseWatchEvents(const uint8_t* Data, size_t Size,
                                               const std::map<int32_t, std::string>& Names, uint32_t Filter,
                                               TIEWatchParseState& State) {
  std::vector<TIEWatchRecord> out;
  bool overflow = false;
  size_t pos = 0;
  // Size - pos cannot wrap below zero: pos only advances over records already checked to fit.
  while (Data && Size - pos >= sizeof(inotify_event)) {
    inotify_event ev;
    // Copied out rather than cast, because the byte buffer promises no alignment for the struct.
    std::memcpy(&ev, Data + pos, sizeof ev);
    if (ev.len > Size - pos - sizeof ev) break; // a record running past the bytes read
    const char* rawName = reinterpret_cast<const char*>(Data + pos + sizeof ev);
    // ev.len counts the NUL padding after the name, so the real length is found with strnlen; a
    // length of 0 gives an empty name.
    const std::string name(rawName, strnlen(rawName, ev.len));
    pos += sizeof ev + ev.len;

    // Tested before the descriptor lookup, because an overflow event carries wd -1 and would be
    // skipped as unknown. The walk goes on to the end, so folders that appear later in the same
    // bytes still reach NewFolders.
    if (ev.mask & IN_Q_OVERFLOW) {
      overflow = true;
      continue;
    }
    const auto dir = Names.find(ev.wd);
    if (dir == Names.end()) continue;
    const bool isRoot = dir->second.empty();
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
      // For a subfolder only IN_IGNORED counts, as it says the system has dropped the watch. A
      // mere move leaves the descriptor alive, so its entry must stay in Names.
      if (isRoot)
        State.RootGone = true;
      else if (ev.mask & IN_IGNORED)
        State.GoneWatches.push_back(ev.wd);
      continue;
    }
    if (name.empty()) continue; // a watched folder's own change: its parent reports it by name
    const std::string rel = Join(dir->second, name);
    const bool isDir = (ev.mask & IN_ISDIR) != 0;
    const bool nameChanges = (Filter & (isDir ? kFilterDirName : kFilterFileName)) != 0;

    if (ev.mask & IN_MOVED_FROM) {
      // Only one move can wait at a time. A second move-from means the earlier one found no
      // partner, so it goes out as a removal first, keeping the order of events.
      IEFlushPendingMove(State, out);
      State.HasPendingMove = true;
      State.PendingCookie = ev.cookie;
      State.PendingMoveFrom = rel;
      // Decided now because a later flush no longer knows whether the entry was a file or a
      // folder.
      State.PendingAllowed = nameChanges;
      continue;
    }
    if (ev.mask & IN_MOVED_TO) {
      // Listed even for a rename inside the tree, since the folder's relative name has changed and
      // the caller must record the new one.
      if (isDir) State.NewFolders.push_back(rel);
      // Example: renaming a.txt to b.txt gives a move-from and a move-to with one cookie, and so
      // action 4 with "a.txt" followed by action 5 with "b.txt".
      if (State.HasPendingMove && State.PendingCookie == ev.cookie) {
        if (nameChanges) {
          out.push_back({false, IE_FILE_ACTION_RENAMED_OLD_NAME, State.PendingMoveFrom});
          out.push_back({false, IE_FILE_ACTION_RENAMED_NEW_NAME, rel});
        }
        State.HasPendingMove = false;
        State.PendingMoveFrom.clear();
        continue;
      }
      IEFlushPendingMove(State, out);
      if (nameChanges) out.push_back({false, IE_FILE_ACTION_ADDED, rel});
      continue;
    }
    // Any other event ends the chance of pairing a waiting move-from.
    IEFlushPendingMove(State, out);
    if (ev.mask & IN_CREATE) {
      if (isDir) State.NewFolders.push_back(rel);
      // The inotify mask asks for creations whatever the filter says, so unwanted ones have to be
      // held back here.
      if (nameChanges) out.push_back({false, IE_FILE_ACTION_ADDED, rel});
    } else if (ev.mask & IN_DELETE) {
      if (nameChanges) out.push_back({false, IE_FILE_ACTION_REMOVED, rel});
    } else if (ev.mask & IN_MODIFY) {
      if (Filter & (kFilterSize | kFilterLastWrite)) out.push_back({false, IE_FILE_ACTION_MODIFIED, rel});
    } else if (ev.mask & IN_ATTRIB) {
      if (Filter & (kFilterAttributes | kFilterCreation | kFilterSecurity))
        out.push_back({false, IE_FILE_ACTION_MODIFIED, rel});
    } else if (ev.mask & IN_ACCESS) {
      if (Filter & kFilterLastAccess) out.push_back({false, IE_FILE_ACTION_MODIFIED, rel});
    }
  }
  if (overflow) {
    // The system lost changes: what this read held is no longer the whole story, so only the
    // error goes out and the owner reads the folder again.
    out.clear();
    // A waiting move is forgotten too: its partner may be among the lost events, and a removal
    // reported for it could be false.
    State.HasPendingMove = false;
    State.PendingMoveFrom.clear();
    out.push_back({true, IE_ERROR_NOTIFY_ENUM_DIR, kOverflowText});
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The worker

struct TIEFolderWatchThread::Impl {
  std::string Path;
  TIEFolderWatch* Window = nullptr;
  int AbortEvent = -1;
  uint32_t Filter = 0;
  uint32_t Mask = 0;
  bool WatchSubTree = false;
  int Notify = -1;
  std::vector<uint8_t> Buffer;
  // Filled by the constructor before the job starts and touched only by the worker afterwards, so
  // it needs no lock.
  std::map<int32_t, std::string> Names;
  TIEJob Job;

  void Post(const TIEWatchRecord& R) {
    // The queued calls capture the component and copies of the fields, not this Impl or the
    // record, because both may be gone when the GUI thread runs them. The component is also the
    // key by which IECancelQueuedCalls drops them.
    TIEFolderWatch* w = Window;
    if (R.Error)
      IEQueueCall(w, [w, code = R.Action, text = R.Name] { w->DoError(code, text); });
    else
      IEQueueCall(w, [w, action = R.Action, name = R.Name] { w->Notify(action, name); });
  }
  void PostError(int Code, const std::string& Text) { Post({true, Code, Text}); }

  // Watches one folder (relative name); false when the system refuses.
  bool AddWatch(const std::string& Rel) {
    const std::string full = Rel.empty() ? Path : Join(Path, Rel);
    const int wd = inotify_add_watch(Notify, full.c_str(), Mask);
    // errno is left as the system set it; callers read it for their message.
    if (wd < 0) return false;
    // The system returns the same descriptor for a folder it already watches, so after a rename
    // this assignment replaces the old relative name.
    Names[wd] = Rel;
    return true;
  }
  // Watches the subfolders below Rel (links are not followed, so a loop cannot form).
  void AddSubFolders(const std::string& Rel) {
    std::error_code ec;
    const fs::path base = fs::u8path(Rel.empty() ? Path : Join(Path, Rel));
    fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code typeError;
      // is_directory follows links, so a link to a folder needs the separate symlink test to be
      // passed over.
      if (!it->is_directory(typeError) || it->is_symlink(typeError)) continue;
      // Names holds paths relative to the watched folder: with Path "/data", "/data/a/b" is stored
      // as "a/b".
      const std::string sub = fs::relative(it->path(), fs::u8path(Path), typeError).string();
      if (!typeError && !AddWatch(sub)) PostError(errno, SystemErrorText(errno) + ": " + Join(Path, sub));
    }
  }

  void Execute() {
    TIEWatchParseState state;
    bool reading = true;
    for (;;) {
      // poll ignores a negative descriptor, so once reading is false only the abort event can wake
      // the worker.
      pollfd fds[2] = {{reading ? Notify : -1, POLLIN, 0}, {AbortEvent, POLLIN, 0}};
      // A move-from may be the last event of a read, so its partner gets 20 ms to arrive;
      // otherwise the wait has no limit.
      const int timeout = state.HasPendingMove ? 20 : -1;
      const int r = poll(fds, 2, timeout);
      if (r < 0) {
        if (errno == EINTR) continue;
        PostError(errno, SystemErrorText(errno));
        return; // cannot wait any more: posting again would repeat the same error forever
      }
      // Checked before the changes, so a stop wins over events not yet read. The eventfd is not
      // read here and stays signalled, so a stop given before the worker reaches poll is seen as
      // well.
      if (fds[1].revents) return;
      std::vector<TIEWatchRecord> records;
      if (r == 0) {
        // The time ran out without a partner: the entry left the watched area and counts as
        // removed.
        IEFlushPendingMove(state, records);
      } else if (fds[0].revents & POLLIN) {
        const ssize_t n = read(Notify, Buffer.data(), Buffer.size());
        if (n < 0) {
          if (errno == EAGAIN || errno == EINTR) continue;
          PostError(errno, SystemErrorText(errno));
          // Further polls of a failing descriptor could return at once and repeat the error
          // endlessly, so it is taken out of the wait.
          reading = false;
          continue;
        }
        records = IEParseWatchEvents(Buffer.data(), size_t(n), Names, Filter, state);
      } else if (fds[0].revents) {
        PostError(EIO, SystemErrorText(EIO));
        reading = false;
        continue;
      }
      for (const TIEWatchRecord& rec : records)
        Post(rec);
      for (int32_t wd : state.GoneWatches)
        Names.erase(wd);
      state.GoneWatches.clear();
      if (WatchSubTree)
        for (const std::string& rel : state.NewFolders)
          if (AddWatch(rel)) AddSubFolders(rel);
      state.NewFolders.clear();
      if (state.RootGone && reading) {
        // One error for the folder's removal; from then on only the abort is awaited.
        IEFlushPendingMove(state, records);
        PostError(ENOENT, "The watched folder \"" + Path + "\" is no longer available");
        reading = false;
      }
    }
  }
};

TIEFolderWatchThread::TIEFolderWatchThread(const std::string& Path, TIEFolderWatch* WndHandle,
                                           int32_t BufferSize, int AbortEvent, uint32_t TypeFilter,
                                           bool aWatchSubTree)
    : fImpl(std::make_unique<Impl>()) {
  Impl& d = *fImpl;
  // "/data/" becomes "/data" so that joined names get a single delimiter; the root "/" is kept as
  // it is.
  d.Path = Path.size() > 1 && Path.back() == '/' ? Path.substr(0, Path.size() - 1) : Path;
  d.Window = WndHandle;
  d.AbortEvent = AbortEvent;
  d.Filter = TypeFilter;
  d.Mask = IEWatchFilterToInotifyMask(TypeFilter);
  d.WatchSubTree = aWatchSubTree;
  d.Notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (d.Notify < 0 || !d.AddWatch("")) {
    // Saved before close, which may change errno. The destructor does not run when a constructor
    // throws, so the descriptor must be closed here.
    const int code = errno;
    if (d.Notify >= 0) close(d.Notify);
    throw EIEException("Error trying to create file handle for \"" + Path +
                       "\". Error code: " + std::to_string(code));
  }
  if (aWatchSubTree) d.AddSubFolders("");
  // At least one full record always fits, as a read into too small a buffer fails. With 16 bytes
  // of header and 256 for the name, the default of 32 gives 32 * 272 = 8704 bytes.
  d.Buffer.resize(size_t(std::max<int32_t>(1, BufferSize)) * kRecordRoom);
  // Stopped through the abort event, by the owner or by the executor's shut-down. It waits for
  // the folder's changes most of its life: it takes no place from the background work.
  const bool started = d.Job.Start(
      iewcBackground, [&d] { d.Execute(); },
      [fd = AbortEvent] {
        // An eventfd takes writes of exactly 8 bytes; the value is added to its counter, which
        // makes it readable.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = write(fd, &one, sizeof one);
      },
      ietlWaiting);
  if (!started) {
    close(d.Notify);
    throw EIEException("Cannot watch \"" + Path + "\": no worker thread can be had");
  }
}

void TIEFolderWatchThread::WaitFor() {
  fImpl->Job.Wait();
}

void TIEFolderWatchThread::Stop() {
  fImpl->Job.RequestStop();
}

TIEFolderWatchThread::~TIEFolderWatchThread() {
  // The job uses the Impl by reference, so it must have ended before the descriptor is closed and
  // the Impl freed. Without an earlier stop signal this wait would not return.
  WaitFor();
  if (fImpl->Notify >= 0) close(fImpl->Notify);
}

// ---------------------------------------------------------------------------------------------
// The component

TIEFolderWatch::TIEFolderWatch(TObject*) {}

TIEFolderWatch::~TIEFolderWatch() {
  const bool running = Running();
  // Must come before Stop, which ends by calling Change.
  OnChange = nullptr; // nobody to tell while going away
  if (running) Stop();
  // Queued calls hold a bare pointer to this component, so none may outlive it.
  IECancelQueuedCalls(this);
}

void TIEFolderWatch::Start(const std::string& WatchPath) {
  const std::string trimmed = Trim(WatchPath);
  if (!trimmed.empty()) fPath = trimmed;
  if (fPath.empty()) throw EIEException("No Path!");
  if (!IEDirectoryExists(fPath) || Running()) return;
  const int abortEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (abortEvent < 0)
    throw EIEException("Error trying to create file handle for \"" + fPath +
                       "\". Error code: " + std::to_string(errno));
  try {
    fWatchThread = std::make_unique<TIEFolderWatchThread>(fPath, this, BufferSize, abortEvent,
                                                          IEWatchOptionsFilter(fWatchOptions), fWatchSubTree);
  } catch (...) {
    // The worker object does not own the eventfd, so a failed constructor leaves it to be closed
    // here. fWatchThread is still null then, and Running stays false.
    close(abortEvent);
    throw;
  }
  fAbortEvent = abortEvent;
  Change();
}

void TIEFolderWatch::Stop() {
  if (!Running()) return;
  // The eventfd wakes the worker at once: it ends by itself and is waited for, never killed.
  fWatchThread->Stop();
  fWatchThread->WaitFor();
  fWatchThread.reset();
  // Closed only after the worker has ended and its object is gone, since both the poll loop and
  // the stop callback use this descriptor.
  close(fAbortEvent);
  fAbortEvent = -1;
  // Changes still queued belong to the watch that ended.
  IECancelQueuedCalls(this);
  Change();
}

void TIEFolderWatch::Restart() {
  Stop();
  // Start without an argument keeps fPath. If that folder does not exist, Start returns quietly
  // and the watch stays stopped.
  if (!fPath.empty()) Start();
}

void TIEFolderWatch::SetPath(const std::string& Value) {
  const std::string trimmed = Trim(Value);
  if (trimmed == fPath) return;
  fPath = trimmed;
  if (Running())
    Restart();
  else if (fAutoStart && !fPath.empty())
    Start();
  // Stop and Start call Change as well, so moving a running watch to another existing folder
  // reports three times.
  Change();
}

void TIEFolderWatch::SetAutoStart(bool Value) {
  if (Value == fAutoStart) return;
  fAutoStart = Value;
  // Switching AutoStart off does not stop a watch that is running.
  if (Value && !fPath.empty()) Start();
}

void TIEFolderWatch::SetWatchOptions(TWatchOptions Value) {
  if (Value == fWatchOptions) return;
  fWatchOptions = Value;
  // The worker got its filter as a plain value when it was created, so new options need a new
  // worker.
  if (Running()) Restart();
  Change();
}

void TIEFolderWatch::SetWatchActions(TWatchActions Value) {
  if (Value == fWatchActions) return;
  fWatchActions = Value;
  // The actions are tested in Notify on the GUI thread; the restart also drops changes queued
  // under the old set.
  if (Running()) Restart();
  Change();
}

void TIEFolderWatch::SetWatchSubTree(bool Value) {
  if (Value == fWatchSubTree) return;
  fWatchSubTree = Value;
  if (Running()) Restart();
  Change();
}

void TIEFolderWatch::Change() {
  if (OnChange) OnChange(this);
}

void TIEFolderWatch::Notify(int32_t Action, const std::string& FileName) {
  // The extension comes back in lower case, so "~AB.TMP" is dropped too. The "~" may stand
  // anywhere in the relative name, a folder part included.
  if (IEExtractFileExt(FileName) == ".tmp" && FileName.find('~') != std::string::npos) return;
  // The range test comes before the cast, so that only 1..5 become a TWatchAction: 4, for example,
  // is waRenamedOld (3).
  if (!OnNotify || Action < 1 || Action > 5 || !fWatchActions.Contains(TWatchAction(Action - 1))) return;
  OnNotify(this, TWatchAction(Action - 1), IEAddBackSlash(fPath) + FileName);
}

void TIEFolderWatch::DoError(int32_t ErrorCode, const std::string& ErrorMessage) {
  if (OnError) OnError(this, ErrorCode, ErrorMessage);
}
