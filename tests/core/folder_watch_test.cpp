/*
 * Checks a folder watch whose worker thread reads inotify and queues each change for the main
 * thread. Most tests make real changes in a temporary folder and then run the queued calls through
 * TRecorder, since no event handler is called until the queue is processed. One test compares the
 * outcome with the inotifywait tool. The last feeds hand-made records straight to the parser,
 * which makes cases such as an overflow repeatable.
 */
#include "core/folder_watch.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../support/background_process.h"
#include "../support/temp_files.h"
#include "../support/tool_runner.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"

namespace fs = std::filesystem;

namespace {

// Comparison and printing let whole sequences be searched and compared in one expectation, with
// readable output on failure.
struct TSeen {
  TWatchAction Action;
  std::string Path;
  bool operator==(const TSeen& o) const { return Action == o.Action && Path == o.Path; }
};
std::ostream& operator<<(std::ostream& os, const TSeen& s) {
  return os << int(s.Action) << ":" << s.Path;
}

// A watch that records what reaches its events; Pump runs the queued calls until Done says so or
// a generous deadline passes (the deadline only keeps a broken build from hanging).
struct TRecorder {
  TIEFolderWatch Watch;
  std::vector<TSeen> Seen;
  std::vector<std::pair<int32_t, std::string>> Errors;
  int Changes = 0;
  // The handlers hold this, so a recorder has to stay where it was made; copying or moving it
  // would leave them writing to the old one.
  TRecorder() {
    Watch.OnNotify = [this](TObject*, TWatchAction A, const std::string& F) { Seen.push_back({A, F}); };
    Watch.OnError = [this](TObject*, int32_t C, const std::string& M) { Errors.emplace_back(C, M); };
    Watch.OnChange = [this](TObject*) { ++Changes; };
  }
  // The queue is run before Done is asked, and Done before the deadline, so a condition met by the
  // last batch still counts. The short sleep gives the worker time to queue more.
  template <typename F> bool PumpUntil(F Done, int Ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    for (;;) {
      IEProcessQueuedCalls();
      if (Done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Lets everything that is coming arrive (a quiet period after the last change).
  void Settle() {
    // Ten empty rounds of 20 ms in a row are needed, and one call that arrives sets the count back
    // to zero. The shortest wait is thus about 200 ms.
    for (int quiet = 0; quiet < 10;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      quiet = IEProcessQueuedCalls() == 0 ? quiet + 1 : 0;
    }
  }
  bool Has(TWatchAction A, const std::string& P) const {
    for (const TSeen& s : Seen)
      if (s.Action == A && s.Path == P) return true;
    return false;
  }
};

void Touch(const std::string& Name, const std::string& Text = "x") {
  std::ofstream(fs::u8path(Name), std::ios::binary) << Text;
}

// One inotify record as the system lays it out.
void AddEvent(std::vector<uint8_t>& Out, int32_t Wd, uint32_t Mask, uint32_t Cookie,
              const std::string& Name) {
  inotify_event ev{};
  ev.wd = Wd;
  ev.mask = Mask;
  ev.cookie = Cookie;
  // The length counts the ending NUL and is rounded up to a multiple of 16: "a" gives (1 + 1 + 15)
  // / 16 * 16 = 16, and a name of 16 letters gives 32. A record without a name has length 0.
  ev.len = Name.empty() ? 0 : uint32_t((Name.size() + 1 + 15) / 16 * 16);
  const size_t at = Out.size();
  // The zero fill supplies both the ending NUL and the padding, so only the name itself is copied
  // in.
  Out.resize(at + sizeof ev + ev.len, 0);
  std::memcpy(Out.data() + at, &ev, sizeof ev);
  std::memcpy(Out.data() + at + sizeof ev, Name.data(), Name.size());
}

} // namespace

TEST(FolderWatch, ReportsAddModifyRenameRemoveAsFullPaths) {
  pixtest::TTempDir dir;
  TRecorder r;
  r.Watch.Start(dir.Path());
  ASSERT_TRUE(r.Watch.Running());
  EXPECT_EQ(r.Changes, 1);

  // No pause is needed after Start: the watch has to be in place when it returns, or the addition
  // would be missed.
  Touch(dir.File("a.jpg"));
  fs::rename(dir.File("a.jpg"), dir.File("b.jpg"));
  fs::remove(dir.File("b.jpg"));
  // The removal is the last change made, so once it has arrived the earlier ones are in Seen as
  // well.
  ASSERT_TRUE(r.PumpUntil([&] { return r.Has(waRemoved, dir.File("b.jpg")); }));
  r.Settle();

  EXPECT_TRUE(r.Has(waAdded, dir.File("a.jpg")));
  EXPECT_TRUE(r.Has(waModified, dir.File("a.jpg")));
  // A rename comes as the old then the new name, next to each other.
  const auto old = std::find(r.Seen.begin(), r.Seen.end(), TSeen{waRenamedOld, dir.File("a.jpg")});
  ASSERT_NE(old, r.Seen.end());
  // Checked before the next line reads the entry after the old name, which would otherwise lie
  // past the end.
  ASSERT_NE(old + 1, r.Seen.end());
  EXPECT_EQ(*(old + 1), (TSeen{waRenamedNew, dir.File("b.jpg")}));

  r.Watch.Stop();
  EXPECT_FALSE(r.Watch.Running());
  EXPECT_EQ(r.Changes, 2);
  EXPECT_TRUE(r.Errors.empty());
}

TEST(FolderWatch, AgreesWithInotifywait) {
  ASSERT_TRUE(pixtest::ToolAvailable("inotifywait", "inotify-tools"));
  pixtest::TTempDir dir;
  pixtest::TTempDir out;
  const std::string log = out.File("events.txt");
  // The peer counts as started once it prints that its watches are set. Changes made sooner could
  // be missing from its log and the two lists would differ.
  pixtest::TBackgroundProcess peer({pixtest::FindTool("inotifywait"), "-m", "-e",
                                    "create,moved_from,moved_to,delete", "--format", "%e %w%f", "-o", log,
                                    dir.Path()},
                                   "Watches established");
  ASSERT_TRUE(peer.Started()) << peer.Error();
  TRecorder r;
  // Modifications are left out because the tool is not asked for them either; writing the file
  // would otherwise add entries that the log lacks.
  r.Watch.SetWatchActions({waAdded, waRemoved, waRenamedOld, waRenamedNew});
  r.Watch.Start(dir.Path());
  Touch(dir.File("Ελληνικά.png"));
  fs::rename(dir.File("Ελληνικά.png"), dir.File("кириллица.png"));
  fs::remove(dir.File("кириллица.png"));
  ASSERT_TRUE(r.PumpUntil([&] { return r.Seen.size() >= 4; }));
  r.Settle();
  // Settle covers only our own queue. The tool writes its log in another process and gets this
  // extra time to finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  std::ifstream in(log);
  std::vector<TSeen> theirs;
  for (std::string line; std::getline(in, line);) {
    // Only the first blank separates event and path, so a path with blanks stays whole.
    const size_t sp = line.find(' ');
    const std::string ev = line.substr(0, sp), path = line.substr(sp + 1);
    // The tool was limited to four events, so whatever is none of the first three is MOVED_TO.
    const TWatchAction a = ev == "CREATE"       ? waAdded
                           : ev == "DELETE"     ? waRemoved
                           : ev == "MOVED_FROM" ? waRenamedOld
                                                : waRenamedNew;
    theirs.push_back({a, path});
  }
  // The order has to agree too, not just the set of changes.
  EXPECT_EQ(r.Seen, theirs);
}

TEST(FolderWatch, SubTreeAndTemporaryNames) {
  pixtest::TTempDir dir;
  fs::create_directory(dir.File("sub"));
  TRecorder r;
  r.Watch.SetWatchActions({waAdded});
  r.Watch.SetWatchSubTree(true);
  r.Watch.Start(dir.Path());
  // The only difference between this name and the next is the leading tilde: this one must not be
  // reported, the other must.
  Touch(dir.File("~abc.tmp"));
  Touch(dir.File("abc.tmp"));
  Touch(dir.File("sub/inner.png"));
  fs::create_directory(dir.File("sub/later"));
  // A folder made after the start is watched too.
  ASSERT_TRUE(r.PumpUntil([&] { return r.Has(waAdded, dir.File("sub/later")); }));
  // The file below has to be made after the new folder is being watched; the pause gives the
  // worker time for that.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Touch(dir.File("sub/later/deep.png"));
  fs::remove(dir.File("abc.tmp")); // read, but not reported: only additions are wanted
  ASSERT_TRUE(r.PumpUntil([&] { return r.Has(waAdded, dir.File("sub/later/deep.png")); }));
  r.Settle();
  EXPECT_TRUE(r.Has(waAdded, dir.File("abc.tmp")));
  EXPECT_TRUE(r.Has(waAdded, dir.File("sub/inner.png")));
  for (const TSeen& s : r.Seen) {
    EXPECT_EQ(s.Action, waAdded) << s;
    EXPECT_EQ(s.Path.find('~'), std::string::npos) << s;
  }
}

TEST(FolderWatch, PathSettingAndStartRules) {
  pixtest::TTempDir dir;
  TRecorder r;
  EXPECT_THROW(r.Watch.Start(), EIEException); // "No Path!"
  try {
    r.Watch.Start("   ");
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "No Path!");
  }
  r.Watch.SetPath(dir.Path());
  EXPECT_FALSE(r.Watch.Running()); // AutoStart is off
  EXPECT_EQ(r.Changes, 1);
  // Blanks around the same folder change nothing; another letter case is another folder here.
  r.Watch.SetPath("  " + dir.Path() + " ");
  EXPECT_EQ(r.Changes, 1);
  // The path is stored without the blanks, which is why the padded one counted as the same folder.
  EXPECT_EQ(r.Watch.Path(), dir.Path());
  // With a path already set, turning AutoStart on starts the watch at once.
  r.Watch.SetAutoStart(true);
  EXPECT_TRUE(r.Watch.Running());

  // Start on a file does nothing and raises nothing.
  Touch(dir.File("file.txt"));
  TRecorder f;
  EXPECT_NO_THROW(f.Watch.Start(dir.File("file.txt")));
  EXPECT_FALSE(f.Watch.Running());
  // A refused start leaves the state as it was, so no change is announced.
  EXPECT_EQ(f.Changes, 0);
  EXPECT_NO_THROW(f.Watch.Start(dir.File("missing")));
  EXPECT_FALSE(f.Watch.Running());
}

TEST(FolderWatch, StopWakesTheWorkerAndDropsItsQueuedChanges) {
  pixtest::TTempDir dir;
  TRecorder r;
  r.Watch.Start(dir.Path());
  Touch(dir.File("a.png"));
  // Waits, without pumping, until the worker has queued the addition.
  for (int i = 0; i < 1000 && IEQueuedCallCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GT(IEQueuedCallCount(), 0);
  const auto t0 = std::chrono::steady_clock::now();
  r.Watch.Stop(); // joins the worker: no wait for a time-out
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  // The worker's call was still queued when Stop ran. It has to be taken out of the queue, or a
  // handler would be called for a watch that has stopped.
  EXPECT_EQ(IEProcessQueuedCalls(), 0);
  EXPECT_TRUE(r.Seen.empty());
  // Watching again works.
  r.Watch.Start();
  Touch(dir.File("b.png"));
  EXPECT_TRUE(r.PumpUntil([&] { return r.Has(waAdded, dir.File("b.png")); }));
}

TEST(FolderWatch, RemovedFolderGivesOneError) {
  pixtest::TTempDir dir;
  // A folder inside the temporary one is watched, so that it can be removed while its parent
  // stays.
  fs::create_directory(dir.File("w"));
  TRecorder r;
  r.Watch.Start(dir.File("w"));
  Touch(dir.File("w/a.png"));
  fs::remove_all(dir.File("w"));
  ASSERT_TRUE(r.PumpUntil([&] { return !r.Errors.empty(); }));
  // Changes made afterwards where the folder was are not read; no stream of errors follows.
  fs::create_directory(dir.File("w"));
  Touch(dir.File("w/b.png"));
  r.Settle();
  EXPECT_EQ(r.Errors.size(), 1u);
  EXPECT_NE(r.Errors[0].second.find("no longer available"), std::string::npos);
  // Losing the folder does not end the watch by itself; it counts as running until Stop.
  EXPECT_TRUE(r.Watch.Running());
  r.Watch.Stop();
}

TEST(FolderWatch, ParsesSystemRecords) {
  // Maps each watch descriptor to its folder relative to the watched one: 1 is the root, so its
  // names stand alone, and 2 puts "sub/" in front.
  const std::map<int32_t, std::string> names{{1, ""}, {2, "sub"}};
  const uint32_t all = 0x17F;
  struct TCase {
    const char* What;
    std::vector<std::tuple<int32_t, uint32_t, uint32_t, std::string>> Events;
    std::vector<std::pair<int32_t, std::string>> Expected; // action or error code, name
  };
  // Equal cookies make a rename, 4 for the old name and 5 for the new. With cookies 7 and 8 the
  // halves do not belong together: "a" left and is a removal (2), "sub/b" came in and is an
  // addition (1). Two overflows in a row give one error, the record of unknown descriptor 9 is
  // dropped, and a change of attributes counts as a modification (3).
  const std::vector<TCase> cases = {
      {"rename pair", {{1, IN_MOVED_FROM, 7, "a"}, {1, IN_MOVED_TO, 7, "b"}}, {{4, "a"}, {5, "b"}}},
      {"move out and in", {{1, IN_MOVED_FROM, 7, "a"}, {2, IN_MOVED_TO, 8, "b"}}, {{2, "a"}, {1, "sub/b"}}},
      {"overflow once",
       {{1, IN_CREATE, 0, "a"}, {-1, IN_Q_OVERFLOW, 0, ""}, {-1, IN_Q_OVERFLOW, 0, ""}},
       {{IE_ERROR_NOTIFY_ENUM_DIR, ""}}},
      {"unknown descriptor", {{9, IN_CREATE, 0, "x"}, {2, IN_DELETE, 0, "y"}}, {{2, "sub/y"}}},
      {"folder names filtered",
       {{1, IN_CREATE | IN_ISDIR, 0, "d"}, {1, IN_ATTRIB, 0, "f"}},
       {{1, "d"}, {3, "f"}}},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> buf;
    for (const auto& [wd, mask, cookie, name] : c.Events)
      AddEvent(buf, wd, mask, cookie, name);
    // The state is new for each case, as it can carry a half-finished move from one buffer to the
    // next.
    TIEWatchParseState st;
    std::vector<TIEWatchRecord> got = IEParseWatchEvents(buf.data(), buf.size(), names, all, st);
    // A move out is known to be one only when no partner follows. The flush comes after the last
    // record so that a half still held in the state reaches the result.
    IEFlushPendingMove(st, got);
    // Stops the test on a different count, so that the loop below stays inside both lists.
    ASSERT_EQ(got.size(), c.Expected.size()) << c.What;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Action, c.Expected[i].first) << c.What;
      // For an error the Action field holds the error code, checked above, and the name is left
      // out of the comparison.
      if (!got[i].Error) {
        EXPECT_EQ(got[i].Name, c.Expected[i].second) << c.What;
      }
    }
  }
  // Without woFolderName a folder's creation is not reported, but it is still followed.
  std::vector<uint8_t> buf;
  AddEvent(buf, 1, IN_CREATE | IN_ISDIR, 0, "d");
  TIEWatchParseState st;
  EXPECT_TRUE(IEParseWatchEvents(buf.data(), buf.size(), names, 0x1, st).empty());
  EXPECT_EQ(st.NewFolders, std::vector<std::string>{"d"});
  // A record cut short stops the walk without reading past the bytes.
  buf.clear();
  AddEvent(buf, 1, IN_CREATE, 0, "a");
  AddEvent(buf, 1, IN_CREATE, 0, "longer-name");
  TIEWatchParseState cut;
  // Each record takes 32 bytes, a header of 16 and a name of 16, so 60 of 64 are passed. The
  // second header is whole, but the name length it gives would reach 4 bytes past the end, so only
  // "a" comes out.
  const auto got = IEParseWatchEvents(buf.data(), buf.size() - 4, names, all, cut);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Name, "a");
  // The watched folder's own removal.
  buf.clear();
  AddEvent(buf, 1, IN_DELETE_SELF, 0, "");
  TIEWatchParseState gone;
  // The returned records do not matter here; the loss of the root is told through the state.
  IEParseWatchEvents(buf.data(), buf.size(), names, all, gone);
  EXPECT_TRUE(gone.RootGone);
}
