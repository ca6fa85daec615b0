#pragma once
// TIEFolderWatch: follows the changes made to one folder (and, optionally, its subfolders) by any
// program: items added, removed, modified, and renamed with their old and new names.
//
// A background job of the executor per watch waits on an inotify descriptor and on an eventfd
// that Stop (or the executor's shut-down) signals; it never touches the component: every change and error is handed to the GUI thread through the
// queued-call service (platform/gui/queued_call.h), where OnNotify and OnError run. Without an
// event loop the calls wait until the GUI thread pumps the queue (IEProcessQueuedCalls).
//
// Change kinds follow the folder-change filter bits (woFileName 0x1, woFolderName 0x2,
// woAttributes 0x4, woSize 0x8, woLastWrite 0x10, woLastAccess 0x20, woCreation 0x40,
// woSecurity 0x100); actions are reported as the change numbers 1..5 (added, removed, modified,
// renamed old, renamed new), Action - 1 being the TWatchAction.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/iset.h"
#include "platform/rtl/object.h"

enum TWatchOption : int {
  woFileName = 0,
  woFolderName = 1,
  woAttributes = 2,
  woSize = 3,
  woLastWrite = 4,
  woLastAccess = 5,
  woCreation = 6,
  woSecurity = 7
};
using TWatchOptions = TIESet<TWatchOption, 8>;

enum TWatchAction : int { waAdded = 0, waRemoved = 1, waModified = 2, waRenamedOld = 3, waRenamedNew = 4 };
using TWatchActions = TIESet<TWatchAction, 8>;

using TFileChangeNotifyEvent =
    std::function<void(TObject* Sender, TWatchAction Action, const std::string& FileName)>;
using TOnError = std::function<void(TObject* Sender, int32_t ErrorCode, const std::string& ErrorMessage)>;

// The change numbers a watch reports (Notify's Action).
constexpr int32_t IE_FILE_ACTION_ADDED = 1;
constexpr int32_t IE_FILE_ACTION_REMOVED = 2;
constexpr int32_t IE_FILE_ACTION_MODIFIED = 3;
constexpr int32_t IE_FILE_ACTION_RENAMED_OLD_NAME = 4;
constexpr int32_t IE_FILE_ACTION_RENAMED_NEW_NAME = 5;
// The error a watch reports when the system dropped changes (its queue overflowed): the folder
// must be read again.
constexpr int32_t IE_ERROR_NOTIFY_ENUM_DIR = 1022;

// The folder-change filter of a set of options (the OR of their bits).
uint32_t IEWatchOptionsFilter(TWatchOptions Options);
// The inotify event mask that covers a filter (always with the watched folder's own removal).
uint32_t IEWatchFilterToInotifyMask(uint32_t Filter);

// One change found in a read of the inotify descriptor, before it goes to the GUI thread.
struct TIEWatchRecord {
  bool Error = false; // an error instead of a change
  int32_t Action = 0; // the change number, or the error code
  std::string Name;   // relative to the watched folder, or the error text
};

// Turns the bytes of one inotify read into the changes a watch reports. Names maps watch
// descriptors to their folder relative to the watched one ("" for the watched folder itself,
// "sub/deeper" below it); events of unknown descriptors are skipped. Filter is the change
// filter: name changes of files need woFileName, of folders woFolderName.
//  - IN_MOVED_FROM/IN_MOVED_TO with the same cookie give renamed-old then renamed-new; a move
//    out alone is a removal, a move in alone an addition. An unpaired IN_MOVED_FROM that ends
//    the bytes is left in PendingMoveFrom (its cookie and relative name) so that the next read
//    can pair it; FlushPendingMove turns it into a removal.
//  - A read that holds IN_Q_OVERFLOW gives one error IE_ERROR_NOTIFY_ENUM_DIR and no changes.
//  - The watched folder's own removal (IN_DELETE_SELF, IN_MOVE_SELF or IN_IGNORED on its
//    descriptor) sets RootGone.
//  - Folders created or moved in below a watched one are listed in NewFolders (relative
//    names) so the caller can watch them too.
// Bytes that do not hold together (a record running past the end) stop the walk; the records
// before it count. Never reads outside Data.
struct TIEWatchParseState {
  uint32_t PendingCookie = 0;
  bool HasPendingMove = false;
  std::string PendingMoveFrom;
  bool PendingAllowed = false;
  bool RootGone = false;
  std::vector<std::string> NewFolders;
  std::vector<int32_t> GoneWatches; // descriptors of subfolders the system stopped watching
};
std::vector<TIEWatchRecord> IEParseWatchEvents(const uint8_t* Data, size_t Size,
                                               const std::map<int32_t, std::string>& Names, uint32_t Filter,
                                               TIEWatchParseState& State);
// An unpaired move-from waiting in State, as a removal (nothing when none waits).
void IEFlushPendingMove(TIEWatchParseState& State, std::vector<TIEWatchRecord>& Out);

class TIEFolderWatch;

// The worker of one running watch, a background job of the executor. It watches Path (and, with
// WatchSubTree, each subfolder, including those that appear later), waits on the inotify
// descriptor and on AbortEvent (an eventfd Stop signals, not owned) and hands each change to
// Window's Notify and each error to its OnError on the GUI thread. The constructor raises when
// the folder cannot be watched or no worker can be had.
class TIEFolderWatchThread : public TObject {
public:
  TIEFolderWatchThread(const std::string& Path, TIEFolderWatch* WndHandle, int32_t BufferSize, int AbortEvent,
                       uint32_t TypeFilter, bool aWatchSubTree);
  // Waits for the worker (the owner has called Stop first) and closes the descriptor.
  ~TIEFolderWatchThread() override;
  // Signals the abort event.
  void Stop();
  // Returns once the worker has ended.
  void WaitFor();

private:
  struct Impl;
  std::unique_ptr<Impl> fImpl;
};

class TIEFolderWatch : public TObject {
public:
  explicit TIEFolderWatch(TObject* AOwner = nullptr);
  // Stops a running watch; queued changes of it are dropped.
  ~TIEFolderWatch() override;

  // Path (trimmed) becomes the watched folder when not empty. An empty Path raises "No Path!".
  // A path that is not an existing folder is ignored without a message. When the folder cannot
  // be watched, raises "Error trying to create file handle for "%s". Error code: %d" and stays
  // stopped.
  void Start(const std::string& WatchPath = "");
  // Signals the worker through its eventfd, joins it, drops its queued changes, calls Change.
  void Stop();
  bool Running() const { return fWatchThread != nullptr; }

  const std::string& Path() const { return fPath; }
  // Trimmed; the same folder (letter case counts) changes nothing. A running watch restarts on
  // the new folder, a stopped one with AutoStart starts; Change is called.
  void SetPath(const std::string& Value);
  bool AutoStart() const { return fAutoStart; }
  void SetAutoStart(bool Value);
  TWatchOptions WatchOptions() const { return fWatchOptions; }
  void SetWatchOptions(TWatchOptions Value);
  TWatchActions WatchActions() const { return fWatchActions; }
  void SetWatchActions(TWatchActions Value);
  bool WatchSubTree() const { return fWatchSubTree; }
  void SetWatchSubTree(bool Value);
  // Changes one read can hold; a new size counts at the next start.
  int32_t BufferSize = 32;

  TOnError OnError;
  std::function<void(TObject* Sender)> OnChange;
  TFileChangeNotifyEvent OnNotify;

  // Called on the GUI thread for each change: Action is the change number (1..5), FileName
  // relative to the folder. Names holding "~" with the extension ".tmp" are ignored; others
  // reach OnNotify as a full path when Action - 1 is among WatchActions.
  virtual void Notify(int32_t Action, const std::string& FileName);
  // Called on the GUI thread for each error of the worker.
  void DoError(int32_t ErrorCode, const std::string& ErrorMessage);

protected:
  virtual void Change();

private:
  void Restart();

  bool fAutoStart = false;
  TWatchOptions fWatchOptions{woFileName,  woFolderName, woAttributes, woSize,
                              woLastWrite, woLastAccess, woCreation,   woSecurity};
  TWatchActions fWatchActions{waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew};
  bool fWatchSubTree = false;
  std::unique_ptr<TIEFolderWatchThread> fWatchThread;
  std::string fPath;
  int fAbortEvent = -1;
};
