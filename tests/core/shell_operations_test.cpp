/*
 * Exercises copying, moving, renaming, deleting, launching, folder choosing and context menus on
 * real files in temporary folders, first through blocking calls and then through operations that
 * run on a worker thread. Dialogs never wait for a person: a script installed with
 * IESetDialogScript answers them and records their text, and a hook takes the place of desktop
 * launches. The background tests hold the worker at a gate in a probe, act on the caller's thread,
 * open the gate and pump queued calls until the end arrives. Script and hook are global, so a test
 * must clear them before the locals they refer to go away.
 */
#include "core/shell_operations.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/gui/desktop_shell.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"
#include "support/scoped_env.h"
#include "support/shell_operation_probe.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/work_gate.h"

namespace fs = std::filesystem;

namespace {

void Write(const std::string& Name, const std::string& Text) {
  std::ofstream(fs::u8path(Name), std::ios::binary) << Text;
}
std::string Read(const std::string& Name) {
  std::ifstream in(fs::u8path(Name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Lets a test write the file list as a braced list, in the TStringList type that the shell calls
// take by pointer.
struct TList : TStringList {
  TList(std::initializer_list<std::string> Items) {
    for (const std::string& s : Items)
      Add(s);
  }
};

// Answers every dialog with Answer and records what was asked.
struct TScript {
  std::vector<std::string> Asked;
  // The script captures this, so the object must stay where it is while installed; the destructor
  // takes the script out again. Because the slot is global, two of these cannot be active at once,
  // which is why the tests put each one in its own block.
  explicit TScript(int32_t Answer, std::string Folder = "") {
    IESetDialogScript([this, Answer, Folder](TObject* d) {
      if (auto* box = dynamic_cast<TMessageBoxDialog*>(d)) {
        Asked.push_back(box->Text);
        box->Result = Answer;
        // Only an answer of 1 accepts the dialog. With 0 or -1 the result is still stored in the
        // box, but the script reports it as not accepted.
        return Answer == 1;
      }
      if (auto* f = dynamic_cast<TBrowseForFolderDialog*>(d)) {
        // The folder is recorded before it is overwritten, so the entry shows what was preselected
        // when the chooser opened, as in "Pick|/some/folder". An empty Folder in the script plays
        // the user cancelling.
        Asked.push_back(f->Caption + "|" + f->Folder);
        f->Folder = Folder;
        return !Folder.empty();
      }
      return false;
    });
  }
  ~TScript() { IESetDialogScript(nullptr); }
};

} // namespace

TEST(ShellFiles, CopyAndMoveKeepUtf8NamesAndBytes) {
  pixtest::TTempDir dir;
  const std::string greek = dir.File("Φωτογραφία.jpg"), cyr = dir.File("Снимок экрана.png");
  // The length is no multiple of 256 and the pattern i * 7 + 3 runs through all byte values, zero
  // included: 3, 10, 17 and so on, 255 at i = 36, then 6. A copy that stops at a zero byte,
  // translates text or loses a tail would differ.
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = char(i * 7 + 3);
  Write(greek, bytes);
  Write(cyr, "кириллица");
  fs::create_directories(fs::u8path(dir.File("Папка/вложенная")));
  Write(dir.File("Папка/вложенная/ένα.txt"), "1");

  // The folder is listed with a trailing slash and must still arrive under its own name, as
  // "копия/Папка", not have its contents spilled into the destination.
  TList files{greek, cyr, dir.File("Папка/")};
  ASSERT_TRUE(IEShellCopyFiles(0, &files, dir.File("копия"), false, false, false, false));
  for (const char* name : {"Φωτογραφία.jpg", "Снимок экрана.png", "Папка/вложенная/ένα.txt"}) {
    const auto r = pixtest::RunTool({"cmp", dir.File(std::string("копия/") + name), dir.File(name)});
    EXPECT_TRUE(r.Ok()) << name << ": " << r.Out << r.Err;
  }
  // The same list is used again, so the copy must have left its sources in place. After the move
  // the originals are gone, and the earlier copies serve as the reference for comparing bytes.
  ASSERT_TRUE(IEShellMoveFiles(0, &files, dir.File("moved"), false, false, false, false));
  EXPECT_FALSE(fs::exists(fs::u8path(greek)));
  EXPECT_FALSE(fs::exists(fs::u8path(dir.File("Папка"))));
  EXPECT_TRUE(
      pixtest::RunTool({"cmp", dir.File("moved/Φωτογραφία.jpg"), dir.File("копия/Φωτογραφία.jpg")}).Ok());
  EXPECT_EQ(Read(dir.File("moved/Папка/вложенная/ένα.txt")), "1");
  // No temporary copies are left behind.
  for (const auto& e : fs::recursive_directory_iterator(fs::u8path(dir.File("копия"))))
    EXPECT_EQ(e.path().filename().string().find(".pixmora-copy"), std::string::npos) << e.path();
}

TEST(ShellFiles, ListAndDestinationRules) {
  pixtest::TTempDir dir;
  Write(dir.File("a.txt"), "a");
  TList files{dir.File("a.txt")};
  TStringList none;
  EXPECT_FALSE(IEShellCopyFiles(0, &files, "", false, true, true, true));
  EXPECT_FALSE(IEShellMoveFiles(0, &files, "", false, true, true, true));
  EXPECT_FALSE(IEShellCopyFiles(0, &none, dir.File("x"), false, false, false, false));
  EXPECT_FALSE(IEShellCopyFiles(0, nullptr, dir.File("x"), false, false, false, false));
  EXPECT_FALSE(fs::exists(dir.File("x")));
  // A missing source fails; the others are still handled.
  TList mixed{dir.File("missing.txt"), dir.File("a.txt")};
  // False means that at least one item failed, not that nothing was done: the missing file comes
  // first in the list and a.txt is copied all the same.
  EXPECT_FALSE(IEShellCopyFiles(0, &mixed, dir.File("x"), false, false, false, false));
  EXPECT_EQ(Read(dir.File("x/a.txt")), "a");
  // A folder cannot go inside itself.
  fs::create_directory(dir.File("f"));
  TList folder{dir.File("f")};
  EXPECT_FALSE(IEShellCopyFiles(0, &folder, dir.File("f/sub"), false, false, false, false));
  EXPECT_FALSE(fs::exists(dir.File("f/sub/f")));
}

TEST(ShellFiles, Collisions) {
  pixtest::TTempDir dir;
  fs::create_directory(dir.File("dst"));
  Write(dir.File("a.txt"), "new");
  Write(dir.File("dst/a.txt"), "old");
  TList files{dir.File("a.txt")};
  {
    // With confirmation on, answering No asks exactly once, keeps the old content and makes the
    // call return false. The next block gives the same call a Yes and the file is replaced.
    TScript no(0);
    EXPECT_FALSE(IEShellCopyFiles(0, &files, dir.File("dst"), false, true, false, false));
    EXPECT_EQ(no.Asked.size(), 1u);
    EXPECT_EQ(Read(dir.File("dst/a.txt")), "old");
  }
  {
    TScript yes(1);
    EXPECT_TRUE(IEShellCopyFiles(0, &files, dir.File("dst"), false, true, false, false));
    EXPECT_EQ(Read(dir.File("dst/a.txt")), "new");
  }
  // The old content is put back so that the two outcomes can be told apart: the new file goes to
  // "a (2).txt" while "a.txt" still reads "old". Confirmation is on here but no script is
  // installed, since a collision solved by a new name raises no question.
  Write(dir.File("dst/a.txt"), "old");
  EXPECT_TRUE(IEShellCopyFiles(0, &files, dir.File("dst"), true, true, false, false));
  EXPECT_EQ(Read(dir.File("dst/a.txt")), "old");
  EXPECT_EQ(Read(dir.File("dst/a (2).txt")), "new");
  // Without confirmation the existing file is replaced.
  EXPECT_TRUE(IEShellCopyFiles(0, &files, dir.File("dst"), false, false, false, false));
  EXPECT_EQ(Read(dir.File("dst/a.txt")), "new");
  // Onto itself: a move does nothing, a copy needs a new name.
  EXPECT_TRUE(IEShellMoveFiles(0, &files, dir.Path(), false, false, false, false));
  EXPECT_FALSE(IEShellCopyFiles(0, &files, dir.Path(), false, false, false, false));
  // The same folder as in the two calls before, now with a trailing slash and with renaming on
  // collision allowed, so the copy lands beside its source as "a (2).txt".
  EXPECT_TRUE(IEShellCopyFiles(0, &files, dir.Path() + "/", true, false, false, false));
  EXPECT_EQ(Read(dir.File("a (2).txt")), "new");
}

TEST(ShellFiles, RenameRefusesNamesThatLeaveTheFolder) {
  pixtest::TTempDir dir;
  fs::create_directory(dir.File("sub"));
  Write(dir.File("sub/a.jpg"), "a");
  Write(dir.File("sub/b.jpg"), "b");
  {
    TScript seen(1);
    // Names with a separator, and the two dot names, would lead out of the folder or to no new
    // name in it. Each attempt must show one message, hence five entries for five names, and leave
    // a.jpg where it is.
    for (const char* bad : {"../x.jpg", "c/d.jpg", ".", "..", "/x.jpg"}) {
      EXPECT_FALSE(IEShellRenameFile(0, dir.File("sub/a.jpg"), bad, false, false, true, false)) << bad;
    }
    EXPECT_EQ(seen.Asked.size(), 5u);
    EXPECT_NE(seen.Asked[0].find("is not a valid name"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(dir.File("sub/a.jpg")));
  EXPECT_FALSE(fs::exists(dir.File("x.jpg")));
  EXPECT_FALSE(IEShellRenameFile(0, "", "x", false, false, false, false));
  {
    TScript seen(1);
    // With the last argument true an existing target is an error, not a question: although the
    // script answers 1 to everything, the call fails and b.jpg is kept.
    EXPECT_FALSE(IEShellRenameFile(0, dir.File("sub/a.jpg"), "b.jpg", false, false, true, true));
    ASSERT_EQ(seen.Asked.size(), 1u);
    EXPECT_EQ(seen.Asked[0], "A file already exists of the name, \"b.jpg\"");
  }
  EXPECT_TRUE(IEShellRenameFile(0, dir.File("sub/a.jpg"), "holiday.jpg", false, false, false, false));
  EXPECT_EQ(Read(dir.File("sub/holiday.jpg")), "a");
  // Renaming onto a taken name with collision renaming on succeeds under the next free name, "b
  // (2).jpg", and leaves the existing b.jpg alone.
  EXPECT_TRUE(IEShellRenameFile(0, dir.File("sub/holiday.jpg"), "b.jpg", true, false, false, false));
  EXPECT_EQ(Read(dir.File("sub/b (2).jpg")), "a");
  EXPECT_EQ(Read(dir.File("sub/b.jpg")), "b");
}

TEST(ShellFiles, DeleteToTheTrashOrForGood) {
  ASSERT_TRUE(pixtest::ToolAvailable("trash-list", "trash-cli"));
  pixtest::TTempDir dir;
  // The home trash lives below XDG_DATA_HOME, so pointing that into the temporary folder keeps the
  // test out of the user's real trash. The trash-list tool is run under the same setting and gives
  // a view of the result that does not depend on the code under test.
  pixtest::TScopedEnv data("XDG_DATA_HOME", dir.File("data"));
  fs::create_directories(dir.File("data"));
  Write(dir.File("Корзина.txt"), "t");
  Write(dir.File("gone.txt"), "g");
  {
    TScript no(0);
    EXPECT_FALSE(IEShellDeleteFile(0, dir.File("Корзина.txt"), true, true, false, false));
    EXPECT_TRUE(fs::exists(fs::u8path(dir.File("Корзина.txt"))));
  }
  EXPECT_TRUE(IEShellDeleteFile(0, dir.File("Корзина.txt"), true, false, false, false));
  EXPECT_FALSE(fs::exists(fs::u8path(dir.File("Корзина.txt"))));
  const auto listed = pixtest::RunTool({"trash-list"});
  EXPECT_NE(listed.Out.find(dir.File("Корзина.txt")), std::string::npos) << listed.Out << listed.Err;

  TList files{dir.File("gone.txt")};
  // The first flag is false here, so the file is removed for good. That it is gone from the folder
  // does not prove this, so the trash listing is checked for its absence too.
  EXPECT_TRUE(IEShellDeleteFiles(0, &files, false, false, false, false));
  EXPECT_FALSE(fs::exists(dir.File("gone.txt")));
  EXPECT_EQ(pixtest::RunTool({"trash-list"}).Out.find("gone.txt"), std::string::npos);
  EXPECT_FALSE(IEShellDeleteFiles(0, &files, false, false, false, false)); // nothing left to delete
}

TEST(ShellFiles, FoldersRootsAndExecution) {
  EXPECT_FALSE(IEGetWindowsTempFolder().empty());
  EXPECT_EQ(IEGetWindowsTempFolder().back(), '/');
  std::string p = "unchanged";
  // An unknown folder number must clear the string; a caller that ignored this would otherwise go
  // on with a stale path.
  IEGetSpecialFolderPath(12345, p);
  EXPECT_EQ(p, "");
  const std::string pictures = IEGetMyPicturesFolder();
  EXPECT_TRUE(pictures.empty() || pictures.back() == '/');

  EXPECT_TRUE(IEIsDriveRoot("/"));
  EXPECT_FALSE(IEIsDriveRoot("/usr/share"));
  EXPECT_FALSE(IEIsDriveRoot(""));
  EXPECT_FALSE(IEIsNetworkRoot("/"));
  EXPECT_FALSE(IEIsNetworkRoot("/usr/share"));
  // A mounted file system's root, with or without its trailing delimiter.
  if (fs::exists("/dev/shm")) {
    EXPECT_TRUE(IEIsDriveRoot("/dev/shm/"));
    EXPECT_TRUE(IEIsDriveRoot("/dev/shm"));
  }

  pixtest::TTempDir dir;
  Write(dir.File("a b.png"), "x");
  std::vector<TIEDesktopLaunch> launches;
  // The hook keeps a reference to launches, so it is cleared before the test ends. It returns true
  // for each launch, and the calls below go on as if the launch had worked.
  IESetDesktopLaunchHook([&](const TIEDesktopLaunch& L) {
    launches.push_back(L);
    return true;
  });
  // The order of these three calls fixes the indexes checked at the end: 0 opens the file, 1
  // prints it, 2 opens the folder that holds it. The two failing calls that follow must add
  // nothing, so the count stays 3.
  IEShellExecute(0, dir.File("a b.png"), sevDefault);
  IEShellExecute(0, dir.File("a b.png"), sevPrint);
  IEShellExecute(0, dir.File("a b.png"), sevExplore);
  {
    // No session bus, so no file manager to show the properties.
    pixtest::TScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.File("no-bus"));
    try {
      IEShellExecute(0, dir.File("a b.png"), sevProperties);
      // Reached only if no exception came; without it a call that quietly succeeds would pass the
      // test.
      ADD_FAILURE();
    } catch (const EIEException& e) {
      EXPECT_NE(std::string(e.what()).find("not available on this system"), std::string::npos) << e.what();
    }
  }
  try {
    IEShellExecute(0, dir.File("missing.png"), sevOpen);
    ADD_FAILURE();
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Shell execute error #2");
  }
  IESetDesktopLaunchHook(nullptr);
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_TRUE(launches[0].OpenPath);
  EXPECT_EQ(launches[0].Args, std::vector<std::string>{dir.File("a b.png")});
  // The name reaches the spooler as one argument, never through a shell.
  EXPECT_EQ(launches[1].Program, "lp");
  EXPECT_EQ(launches[1].Args, (std::vector<std::string>{"--", dir.File("a b.png")}));
  EXPECT_EQ(launches[2].Args, std::vector<std::string>{dir.Path()});
}

TEST(ShellFiles, BrowseForFolder) {
  pixtest::TTempDir dir;
  std::string folder = dir.File("missing");
  {
    TScript pick(1, dir.Path());
    EXPECT_TRUE(IEBrowseForFolder("", folder));
    ASSERT_EQ(pick.Asked.size(), 1u);
    // The default caption; a folder that does not exist is not preselected.
    EXPECT_EQ(pick.Asked[0], "Select a folder to open|");
    EXPECT_EQ(folder, dir.Path());
  }
  {
    TScript cancel(1, "");
    // A cancelled chooser must leave the caller's string as it was, though the existing folder in
    // it was offered as the preselection.
    std::string kept = dir.Path();
    EXPECT_FALSE(IEBrowseForFolder("Pick", kept));
    EXPECT_EQ(cancel.Asked[0], "Pick|" + dir.Path());
    EXPECT_EQ(kept, dir.Path());
  }
  // With validation a name that is no folder is refused and the chooser comes back.
  int round = 0;
  std::vector<std::string> errors;
  // Plays two rounds. The first chooser returns "nope", which does not exist, so an error box is
  // shown and recorded; the chooser then opens again and gets the real folder. That makes round 2
  // with a single error, and only the valid folder reaches chosen.
  IESetDialogScript([&](TObject* d) {
    if (auto* box = dynamic_cast<TMessageBoxDialog*>(d)) {
      errors.push_back(box->Text);
      return true;
    }
    auto* f = dynamic_cast<TBrowseForFolderDialog*>(d);
    f->Folder = ++round == 1 ? dir.File("nope") : dir.Path();
    return true;
  });
  std::string chosen;
  EXPECT_TRUE(IEBrowseForFolder("", chosen, nullptr, {foValidateFolder}));
  IESetDialogScript(nullptr);
  EXPECT_EQ(round, 2);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "\"" + dir.File("nope") + "\" is not a valid folder");
  EXPECT_EQ(chosen, dir.Path());
}

TEST(ShellFiles, ContextMenuVerbs) {
  pixtest::TTempDir dir;
  Write(dir.File("a.png"), "a");
  TList files{dir.File("a.png")};
  TStringList none;
  EXPECT_FALSE(IEPopupShellContextMenu(0, &none, 0, 0, 0, nullptr));

  std::vector<std::string> items;
  std::vector<bool> enabled;
  TPoint at{-1, -1};
  // Index into the menu's items, counted from 0: Open is 0, Delete 5 and Properties 6. The script
  // reads it by reference, so assigning it later changes what the next menu picks.
  int32_t choose = 5; // delete
  std::vector<std::string> messages;
  IESetDialogScript([&](TObject* d) {
    if (auto* m = dynamic_cast<TPopupMenuDialog*>(d)) {
      items = m->Items;
      enabled = m->Enabled;
      at = m->AtPoint ? TPoint{m->X, m->Y} : TPoint{-1, -1};
      m->ItemIndex = choose;
      return true;
    }
    if (auto* box = dynamic_cast<TMessageBoxDialog*>(d)) messages.push_back(box->Text);
    return false; // the delete's confirmation: no
  });
  std::string verb;
  // Setting Handled takes the verb over from the built-in action: "delete" is reported here and
  // the file must still exist afterwards.
  const TIEShellVerbEvent handle = [&](uintptr_t, const TStrings*, const std::string& V, bool& Handled) {
    verb = V;
    Handled = true;
  };
  EXPECT_TRUE(IEPopupShellContextMenu(0, &files, 1, 2, 0, handle));
  EXPECT_EQ(verb, "delete");
  EXPECT_TRUE(fs::exists(dir.File("a.png")));
  EXPECT_EQ(items, (std::vector<std::string>{"Open", "Rename", "Cut", "Copy", "Paste", "Delete", "Properties"}));
  // The menu opens where it was asked for, not at the pointer.
  EXPECT_EQ(at.X, 1);
  EXPECT_EQ(at.Y, 2);
  EXPECT_TRUE(enabled[1]);  // one item: rename
  EXPECT_FALSE(enabled[4]); // a file, not a folder: no paste
  // Not handled: the delete is carried out, and asks first (answered no here).
  EXPECT_TRUE(IEPopupShellContextMenu(0, &files, 1, 2, 0, nullptr));
  EXPECT_TRUE(fs::exists(dir.File("a.png")));
  // Two items cannot be renamed; flags without the rename bit neither.
  TList two{dir.File("a.png"), dir.File("a.png")};
  IEPopupShellContextMenu(0, &two, 0, 0, 0, handle);
  EXPECT_FALSE(enabled[1]);
  // Flags of 0 left Rename enabled for this same file above; 0x4 is not zero and lacks the rename
  // bit, so the entry is disabled.
  IEPopupShellContextMenu(0, &files, 0, 0, 0x4, handle);
  EXPECT_FALSE(enabled[1]);
  // Properties without a file manager: the reason is shown.
  choose = 6;
  {
    pixtest::TScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.File("no-bus"));
    // The failure does not escape as an exception, as it does from IEShellExecute: the menu call
    // returns true and the reason arrives in a message box.
    EXPECT_TRUE(IEPopupShellContextMenu(0, &files, 0, 0, 0, nullptr));
  }
  EXPECT_TRUE(enabled[6]);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("not available on this system"), std::string::npos) << messages.back();
  IESetDialogScript(nullptr);
}

// ---- In the background ----

namespace {

// Files "f000.txt" ... in Dir/src, each holding its own name; their full names in order.
std::vector<std::string> MakeFiles(const pixtest::TTempDir& Dir, int Count) {
  fs::create_directories(Dir.File("src"));
  std::vector<std::string> names;
  for (int i = 0; i < Count; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "f%03d.txt", i);
    names.push_back(Dir.File(std::string("src/") + n));
    // Each file is 37 bytes longer than the one before, so no two have the same size or content:
    // f000.txt holds its 8 characters of name, f012.txt has 8 + 12 * 37 = 452 bytes. A mix-up
    // between files shows when they are compared.
    Write(names.back(), std::string(n) + std::string(size_t(i) * 37, 'x'));
  }
  return names;
}

// Leftovers of a copy that did not end: temporaries beside their targets.
std::vector<std::string> Temporaries(const std::string& Folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(fs::u8path(Folder)))
    if (e.path().filename().string().find(".pixmora-") != std::string::npos)
      found.push_back(e.path().string());
  return found;
}

// The end of one operation, as its OnDone saw it.
struct TEnd {
  // Empty until the end is told, so it also answers whether an end came at all, which several
  // tests need to rule out.
  std::optional<TIEShellOperationResult> Result;
  std::thread::id Thread;
  // The handler writes into this object through its address, so a TEnd must not move and has to
  // outlive the operation. The tests therefore declare it before the operation, which makes it go
  // away later.
  TIEShellOperation::TDoneEvent Handler() {
    return [this](const TIEShellOperationResult& R) {
      Result = R;
      Thread = std::this_thread::get_id();
    };
  }
  // Pumps instead of just blocking, because the end is delivered on the caller's thread; a plain
  // wait there would keep it from ever arriving.
  bool Wait() {
    return pixtest::PumpUntil([this] { return Result.has_value(); });
  }
};

} // namespace

TEST(ShellOperation, ACopyOfManyFilesRunsOnAWorkerWhileTheCallerGoesOn) {
  pixtest::TTempDir dir;
  const std::vector<std::string> files = MakeFiles(dir, 80);
  // The worker waits halfway for something only the caller's thread does: a queued call it runs.
  pixtest::TShellProbe probe([&](const std::string& Item, int64_t) { return Item == files[40]; });
  TEnd end;
  auto op = TIEShellOperation::Start(FO_COPY, files, dir.File("dst"), false, false, true, true, true,
                                     end.Handler());
  ASSERT_NE(op, nullptr);
  // The end is never told inside the call.
  EXPECT_FALSE(end.Result);
  EXPECT_TRUE(op->Running());
  ASSERT_TRUE(probe.Gate.WaitArrived());
  EXPECT_NE(probe.Thread, std::this_thread::get_id());
  bool ran = false;
  // The call runs only once end.Wait() pumps, and only it opens the gate for the worker held at
  // item 40. If the copy needed the caller's thread, or the caller were blocked by the copy,
  // neither side could go on and the waits would fail.
  IEQueueCall(nullptr, [&] {
    ran = true;
    probe.Gate.Open();
  });
  ASSERT_TRUE(end.Wait());
  EXPECT_TRUE(ran);
  EXPECT_FALSE(op->Running());
  EXPECT_EQ(end.Thread, std::this_thread::get_id());
  EXPECT_TRUE(end.Result->Succeeded);
  EXPECT_FALSE(end.Result->Cancelled);
  // New names come back in the order of the source list, so index i of one belongs to index i of
  // the other.
  ASSERT_EQ(end.Result->NewNames.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(end.Result->NewNames[i], dir.File("dst/" + fs::u8path(files[i]).filename().string()));
    EXPECT_EQ(Read(end.Result->NewNames[i]), Read(files[i])) << i;
  }
}

TEST(ShellOperation, CancelStopsTheWorkAndLeavesNothingHalfDone) {
  struct TCase {
    const char* What;
    int32_t Operation;
    int64_t PieceSize; // > 0: one big file copied in pieces, stopped inside it
  } cases[] = {
      {"copy between items", FO_COPY, 0},
      {"move between items", FO_MOVE, 0},
      {"delete between items", FO_DELETE, 0},
      {"copy inside a big file", FO_COPY, 4096},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    pixtest::TTempDir dir;
    std::vector<std::string> files;
    if (c.PieceSize > 0) {
      fs::create_directories(dir.File("src"));
      files = {dir.File("src/big.bin"), dir.File("src/after.txt")};
      Write(files[0], std::string(1 << 20, 'b'));
      Write(files[1], "after");
      // The target's old content stays until a whole copy replaces it.
      fs::create_directories(dir.File("dst"));
      Write(dir.File("dst/big.bin"), "old");
      IESetShellCopyPieceSize(c.PieceSize);
    } else {
      files = MakeFiles(dir, 30);
    }
    // Stopping at index 12 leaves items 0 to 11 done and 12 to 29 untouched. The gate is reached
    // before the item itself is handled, so f012.txt must count as untouched.
    const std::string stopAt = c.PieceSize > 0 ? files[0] : files[12];
    pixtest::TShellProbe probe([&](const std::string& Item, int64_t Copied) {
      // For the big file the gate closes only after three pieces, 12288 of 1048576 bytes, so the
      // cancel falls inside the data and not before the file.
      return Item == stopAt && (c.PieceSize == 0 || Copied >= 3 * c.PieceSize);
    });
    TEnd end;
    auto op = TIEShellOperation::Start(c.Operation, files, dir.File("dst"), false, false, false, true, true,
                                       end.Handler());
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(probe.Gate.WaitArrived());
    // Cancel comes before the gate opens. The other way round the worker could finish more items,
    // or all of them, before it saw the request, and the counts below would vary.
    op->Cancel();
    probe.Gate.Open();
    ASSERT_TRUE(end.Wait());
    EXPECT_TRUE(end.Result->Cancelled);
    EXPECT_FALSE(end.Result->Succeeded);
    if (c.PieceSize > 0) {
      // Stopped inside the file: the old target whole, no temporary, nothing after it.
      EXPECT_LT(probe.Pieces.load(), (1 << 20) / c.PieceSize);
      EXPECT_EQ(Read(dir.File("dst/big.bin")), "old");
      EXPECT_FALSE(fs::exists(dir.File("dst/after.txt")));
      EXPECT_TRUE(end.Result->NewNames.empty());
    } else {
      // The items before the stop are done and whole; the rest untouched.
      EXPECT_EQ(end.Result->NewNames.size(), c.Operation == FO_DELETE ? 0u : 12u);
      for (size_t i = 0; i < files.size(); ++i) {
        const std::string target = dir.File("dst/" + fs::u8path(files[i]).filename().string());
        const bool handled = i < 12;
        // A copy keeps all its sources. A move or a delete has removed those before index 12 and
        // must have kept the rest.
        EXPECT_EQ(fs::exists(files[i]), c.Operation == FO_COPY || !handled) << i;
        if (c.Operation == FO_DELETE) continue;
        EXPECT_EQ(fs::exists(target), handled) << i;
        if (handled) {
          // Names such as "f007.txt" have 8 characters and each file starts with its own name, so
          // the first 8 bytes show that the right file went to this target.
          EXPECT_EQ(Read(target).substr(0, 8), fs::u8path(files[i]).filename().string()) << i;
        }
      }
    }
    if (fs::exists(dir.File("dst"))) {
      EXPECT_TRUE(Temporaries(dir.File("dst")).empty());
    }
  }
}

TEST(ShellOperation, QuestionsInTheMiddleAreAskedOnTheCallersThreadWhileTheWorkerWaits) {
  pixtest::TTempDir dir;
  fs::create_directories(dir.File("src"));
  fs::create_directories(dir.File("dst"));
  const std::vector<std::string> files = {dir.File("src/a.txt"), dir.File("src/missing.txt"),
                                          dir.File("src/b.txt"), dir.File("src/c.txt"),
                                          dir.File("src/d.txt")};
  for (const char* n : {"a", "b", "c", "d"}) {
    Write(dir.File(std::string("src/") + n + ".txt"), std::string("new ") + n);
    // The file d gets no old version, so it would be copied without a question. Its absence at the
    // end shows that the cancel at c stopped the whole list.
    if (*n != 'd') Write(dir.File(std::string("dst/") + n + ".txt"), std::string("old ") + n);
  }
  // Replace a, the missing file's error, keep b (No goes on), Cancel at c.
  std::vector<int32_t> answers = {1, 1, 0, -1};
  std::vector<std::string> asked;
  std::vector<bool> onCaller;
  const std::thread::id caller = std::this_thread::get_id();
  IESetDialogScript([&](TObject* d) {
    auto* box = dynamic_cast<TMessageBoxDialog*>(d);
    if (!box || answers.empty()) return false;
    asked.push_back(box->Text);
    onCaller.push_back(std::this_thread::get_id() == caller);
    box->Result = answers.front();
    answers.erase(answers.begin());
    return box->Result == 1;
  });
  TEnd end;
  auto op = TIEShellOperation::Start(FO_COPY, files, dir.File("dst"), false, false, true, false, true,
                                     end.Handler());
  ASSERT_NE(op, nullptr);
  EXPECT_TRUE(asked.empty()); // none before the work
  ASSERT_TRUE(end.Wait());
  IESetDialogScript(nullptr);
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0], "\"a.txt\" already exists in \"" + dir.File("dst") + "\".\nDo you want to replace it?");
  EXPECT_EQ(asked[1], "Cannot copy \"" + dir.File("src/missing.txt") + "\": it does not exist");
  EXPECT_EQ(asked[3].rfind("\"c.txt\" already exists", 0), 0u) << asked[3];
  EXPECT_EQ(onCaller, std::vector<bool>(4, true));
  EXPECT_TRUE(end.Result->Cancelled);
  EXPECT_FALSE(end.Result->Succeeded);
  // A file kept by answering No is not an error that stops the work, but it gets no new name
  // either, so only a.txt is listed.
  EXPECT_EQ(end.Result->NewNames, std::vector<std::string>{dir.File("dst/a.txt")});
  EXPECT_EQ(Read(dir.File("dst/a.txt")), "new a");
  EXPECT_EQ(Read(dir.File("dst/b.txt")), "old b");
  EXPECT_EQ(Read(dir.File("dst/c.txt")), "old c");
  EXPECT_FALSE(fs::exists(dir.File("dst/d.txt")));
}

TEST(ShellOperation, QuestionsBeforeTheWorkEndItAtOnce) {
  pixtest::TTempDir dir;
  Write(dir.File("a.txt"), "a");
  Write(dir.File("b.txt"), "b");
  TEnd end;
  {
    // The delete's confirmation is asked inside the call; No: nothing starts, no end follows.
    TScript no(0);
    EXPECT_EQ(TIEShellOperation::Start(FO_DELETE, {dir.File("a.txt")}, "", false, false, true, true, true,
                                       end.Handler()),
              nullptr);
    EXPECT_EQ(no.Asked, std::vector<std::string>{"Do you want to delete \"a.txt\" permanently?"});
  }
  {
    // A refused name, an existing one with FailIfExists, no items, no destination.
    TScript seen(1);
    EXPECT_EQ(TIEShellOperation::StartRename(dir.File("a.txt"), "../x.txt", false, true, true, false,
                                             end.Handler()),
              nullptr);
    EXPECT_EQ(
        TIEShellOperation::StartRename(dir.File("a.txt"), "b.txt", false, true, true, true, end.Handler()),
        nullptr);
    EXPECT_EQ(seen.Asked.size(), 2u);
  }
  EXPECT_EQ(
      TIEShellOperation::Start(FO_COPY, {}, dir.File("x"), false, false, false, false, false, end.Handler()),
      nullptr);
  EXPECT_EQ(TIEShellOperation::Start(FO_MOVE, {dir.File("a.txt")}, "", false, false, false, false, false,
                                     end.Handler()),
            nullptr);
  // Drains the queue before checking that no end came. Without this an end queued by mistake would
  // go unseen, simply because it had not run yet.
  pixtest::PumpUntil([] { return IEQueuedCallCount() == 0; });
  EXPECT_FALSE(end.Result);
  EXPECT_EQ(Read(dir.File("a.txt")), "a");
  // A rename that goes ahead names the new file; a collision there takes a free name.
  auto op =
      TIEShellOperation::StartRename(dir.File("a.txt"), "b.txt", true, false, false, false, end.Handler());
  ASSERT_NE(op, nullptr);
  ASSERT_TRUE(end.Wait());
  EXPECT_TRUE(end.Result->Succeeded);
  EXPECT_EQ(end.Result->NewNames, std::vector<std::string>{dir.File("b (2).txt")});
  EXPECT_EQ(Read(dir.File("b (2).txt")), "a");
}

// One file to a full name: an existing target is replaced only when told, and a failure names
// its error number.
TEST(ShellOperation, AMoveOfOneFileReplacesOnlyWhenToldAndTellsItsError) {
  // Each row sets up source and target, then gives the expected outcome. Error holds an errno
  // value, 0 when the move worked; the collision and the missing source are told apart by it and
  // not by a message.
  struct TCase {
    const char* What;
    bool SourceThere, TargetThere, Replace;
    bool Moved;
    int Error;
  } cases[] = {
      {"to a free name", true, false, false, true, 0},
      {"onto a file, not replacing", true, true, false, false, EEXIST},
      {"onto a file, replacing", true, true, true, true, 0},
      {"of a file that is gone", false, false, false, false, ENOENT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    pixtest::TTempDir dir;
    fs::create_directories(dir.File("out"));
    const std::string source = dir.File("a.txt"), target = dir.File("out/b.txt");
    if (c.SourceThere) Write(source, "moving");
    if (c.TargetThere) Write(target, "there");
    TEnd end;
    auto op = TIEShellOperation::StartMoveFile(source, target, c.Replace, false, end.Handler());
    // Even a move that must fail returns an operation: a taken target or a missing source is found
    // by the work and told through the end, unlike the refused renames, which give nullptr at
    // once.
    ASSERT_NE(op, nullptr);
    EXPECT_FALSE(end.Result);
    ASSERT_TRUE(end.Wait());
    EXPECT_EQ(end.Result->Succeeded, c.Moved);
    EXPECT_FALSE(end.Result->Cancelled);
    EXPECT_EQ(end.Result->Error, c.Error);
    EXPECT_EQ(end.Result->NewNames, c.Moved ? std::vector<std::string>{target} : std::vector<std::string>{});
    EXPECT_EQ(fs::exists(source), c.SourceThere && !c.Moved);
    // Read gives an empty string for a file that cannot be opened, so the last case also covers a
    // target that was never made.
    EXPECT_EQ(Read(target), c.Moved ? "moving" : c.TargetThere ? "there" : "");
  }
  // The error of a list operation: the first failure's.
  pixtest::TTempDir dir;
  TEnd end;
  auto op = TIEShellOperation::Start(FO_DELETE, {dir.File("gone.txt")}, "", false, false, false, false, false,
                                     end.Handler());
  ASSERT_TRUE(end.Wait());
  EXPECT_FALSE(end.Result->Succeeded);
  EXPECT_EQ(end.Result->Error, ENOENT);
}

// Across file systems the file is copied in pieces; a cancel inside it leaves the source whole
// where it was, and neither the target nor a temporary.
TEST(ShellOperation, AMoveOfOneFileAcrossFileSystemsCanBeCancelledInsideTheFile) {
  pixtest::TTempDir dir;
  std::string shm = "/dev/shm/pixmora-test-XXXXXX";
  struct stat here {}, there{};
  // The order matters: mkdtemp comes last and runs only when both folders could be examined and
  // have different device numbers, so a skipped test leaves no folder behind. It fills in the X
  // characters of shm in place.
  if (::stat(dir.Path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
      !::mkdtemp(shm.data()))
    GTEST_SKIP() << "no second file system at hand";
  // Declared before the operation, so it is destroyed after it, also when an assertion ends the
  // test early. The folder is removed only once no operation can still be writing there.
  struct TCleanUp {
    std::string Dir;
    ~TCleanUp() { fs::remove_all(Dir); }
  } cleanUp{shm};
  const std::string source = dir.File("big.bin"), target = shm + "/big.bin";
  Write(source, std::string(1 << 20, 'b'));
  IESetShellCopyPieceSize(4096);
  pixtest::TShellProbe probe([](const std::string&, int64_t Copied) { return Copied >= 3 * 4096; });
  TEnd end;
  auto op = TIEShellOperation::StartMoveFile(source, target, false, true, end.Handler());
  ASSERT_NE(op, nullptr);
  ASSERT_TRUE(probe.Gate.WaitArrived());
  EXPECT_NE(probe.Thread, std::this_thread::get_id());
  op->Cancel();
  probe.Gate.Open();
  ASSERT_TRUE(end.Wait());
  EXPECT_TRUE(end.Result->Cancelled);
  EXPECT_FALSE(end.Result->Succeeded);
  // A cancel is not a failure with a number: Cancelled is set, Succeeded is not, and Error stays
  // 0.
  EXPECT_EQ(end.Result->Error, 0);
  EXPECT_EQ(Read(source), std::string(1 << 20, 'b'));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(Temporaries(shm).empty());
}

TEST(ShellOperation, DestroyingARunningOperationStopsItAndDropsItsEnd) {
  pixtest::TTempDir dir;
  const std::vector<std::string> files = MakeFiles(dir, 10);
  fs::create_directories(dir.File("dst"));
  // Only f004.txt collides. The worker copies f000 to f003 without asking, then stops at this
  // question, which places the destruction at a known point in the list.
  Write(dir.File("dst/f004.txt"), "old");
  int asked = 0;
  IESetDialogScript([&](TObject*) {
    ++asked;
    return true;
  });
  TEnd end;
  auto op = TIEShellOperation::Start(FO_COPY, files, dir.File("dst"), false, false, true, false, true,
                                     end.Handler());
  ASSERT_NE(op, nullptr);
  // The worker asks about f004.txt and waits for the answer, which nobody pumps for: the
  // question goes with the operation, and so does the end.
  ASSERT_TRUE(pixtest::WaitForQueuedCall());
  ASSERT_EQ(IEQueuedCallCount(), 1);
  // The worker is still waiting for an answer at this point, so destroying the operation has to
  // release it as well as take the question out of the queue; otherwise this line would hang.
  op.reset();
  EXPECT_EQ(IEQueuedCallCount(), 0);
  // Runs whatever might still be queued, so that the checks below prove that neither question nor
  // end survived, not merely that they were late.
  IEProcessQueuedCalls();
  IESetDialogScript(nullptr);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(end.Result);
  EXPECT_EQ(Read(dir.File("dst/f003.txt")), Read(files[3]));
  EXPECT_EQ(Read(dir.File("dst/f004.txt")), "old");
  EXPECT_FALSE(fs::exists(dir.File("dst/f005.txt")));
  EXPECT_TRUE(Temporaries(dir.File("dst")).empty());
}
