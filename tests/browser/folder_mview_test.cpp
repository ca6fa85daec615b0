// The folder view: setting folders, the parent chain, deferred rereads, reading several folders
// and subfolders, single files, header sorting and snapshots, in temporary folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "browser/folder_mview.h"
#include "browser/mview_entries_test_support.h"
#include "browser/mview_test_support.h"
#include "core/settings.h"
#include "platform/gui/canvas.h"
#include "platform/gui/colors.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/queued_call.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/gui_app.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/use_codecs.h"

namespace fs = std::filesystem;
using pixtest::EntryFileNames;
using pixtest::SortedNames;

namespace {

// The content is filler that no codec reads as a picture, so tests use it where just the name or
// size counts. The stream closes on return, so the full size is on disk before a view looks at the
// file.
void WriteBytes(const std::string& Path, size_t Count) {
  std::ofstream f(Path, std::ios::binary);
  f << std::string(Count, 'x');
}

// GoogleTest builds a new fixture object for each test, so a test may add, rename or delete files
// under fDir and starts with fChanged at 0.
class FolderMView : public pixtest::TGuiSuite<"folder_mview_test"> {
protected:
  void SetUp() override {
    pixtest::UseCodecs();
    // A fatal failure in SetUp keeps the test body from running, so no test works on a folder tree
    // that could not be made.
    ASSERT_TRUE(fDir.Ok());
    fs::create_directories(fDir.File("one/sub"));
    fs::create_directories(fDir.File("two"));
    fs::create_directories(fDir.File("three"));
    pixtest::SaveSolidPicture(fDir, "one/a.png", clRed);
    pixtest::SaveSolidPicture(fDir, "one/b.jpg", clGreen);
    // The dot file stays out of the default listing. Listing "one" gives a.png, b.jpg and sub,
    // which is why tests expect an ImageCount of 3 there.
    pixtest::SaveSolidPicture(fDir, "one/.hidden.png", clBlue);
    pixtest::SaveSolidPicture(fDir, "one/sub/s.png", clBlue);
    pixtest::SaveSolidPicture(fDir, "two/c.png", clRed);
    pixtest::SaveSolidPicture(fDir, "three/d.png", clRed);
  }

  // A view with its window, counting the folders it reads as new ones.
  void Show(TVevozAdFolderMView& v) {
    // The handler has to be set before HandleNeeded, because creating the window already reads the
    // default folder and that read counts as the first change.
    v.OnFolderChanged = [this](TObject*) { ++fChanged; };
    v.SetHasParent(true);
    v.SetBounds(0, 0, 400, 300);
    v.HandleNeeded();
  }

  // The trailing slash matters: Folder() is compared as a string with what was set, while
  // fDir.File(Name) gives the same folder without the slash.
  std::string Dir(const std::string& Name) const { return fDir.File(Name) + "/"; }

  pixtest::TTempDir fDir;
  int fChanged = 0;
};

// fChanged tells a real read from a skipped one: 1 after the window is made, 2 after "one", and
// still 2 when "one" is set again.
TEST_F(FolderMView, SettingAFolderReadsItOnceAndHandlersMayRefuseOrRedirect) {
  TVevozAdFolderMView v;
  Show(v);
  EXPECT_EQ(fChanged, 1);  // the empty default folder
  v.SetFolder(Dir("one"));
  EXPECT_EQ(SortedNames(EntryFileNames(v)), (std::vector<std::string>{"a.png", "b.jpg", "sub"}));
  EXPECT_EQ(fChanged, 2);
  EXPECT_EQ(v.DefaultFolder(), iedfSpecified);
  v.SetFolder(Dir("one"));
  EXPECT_EQ(fChanged, 2);

  // Refusing through Allow leaves both the folder name and the listing alone, so the three entries
  // of "one" remain.
  v.OnFolderChanging = [](TObject*, std::string&, bool& Allow) { Allow = false; };
  v.SetFolder(Dir("two"));
  EXPECT_EQ(v.Folder(), Dir("one"));
  EXPECT_EQ(v.ImageCount(), 3);

  // The handler rewrites the name by reference. "two" is asked for, "three" is read, and the
  // previous folder is "one", so neither the refused nor the redirected request for "two" leaves a
  // trace.
  v.OnFolderChanging = [this](TObject*, std::string& NewFolder, bool&) { NewFolder = Dir("three"); };
  v.SetFolder(Dir("two"));
  EXPECT_EQ(v.Folder(), Dir("three"));
  EXPECT_EQ(EntryFileNames(v), (std::vector<std::string>{"d.png"}));
  EXPECT_EQ(v.PreviousFolder(), Dir("one"));

  // A missing folder is an error that reaches the caller; nothing is reported as read.
  v.OnFolderChanging = nullptr;
  const int before = fChanged;
  EXPECT_THROW(v.SetFolder(fDir.File("missing")), EIEException);
  EXPECT_EQ(fChanged, before);
}

TEST_F(FolderMView, SeveralFoldersAreReadOnceEachUpToARepetition) {
  TVevozAdFolderMView v;
  Show(v);
  // Without this the subfolder "sub" would be listed among the pictures.
  v.SetShowFolders(false);
  v.SetFolder(fDir.File("one") + "|" + fDir.File("two"));
  EXPECT_EQ(SortedNames(EntryFileNames(v)), (std::vector<std::string>{"a.png", "b.jpg", "c.png"}));
  // Both folders share this parent. That the first folder of a list decides is shown by the
  // "/a/b|/c/d/e" case in the parent chain test.
  EXPECT_EQ(v.ParentFolder(), fDir.Path() + "/");

  // The walk ends at the repeated folder: "three" after it is not read.
  v.SetFolder(Dir("one") + "|" + Dir("two") + "|" + Dir("one") + "|" + Dir("three"));
  EXPECT_EQ(SortedNames(EntryFileNames(v)), (std::vector<std::string>{"a.png", "b.jpg", "c.png"}));
}

TEST_F(FolderMView, ParentChainEndsAtTheDrivesWithSpecialFolders) {
  TVevozAdFolderMView v;  // no window: setting folders reads nothing
  struct Case {
    std::string Folder;
    bool Special;
    std::string Parent;
  };
  // A trailing slash makes no difference to the parent. The root leads to the drives only with
  // special folders enabled, whereas a named special folder leads there even without them, in
  // either letter case. The drives folder ends the chain, and a list uses its first folder:
  // "/a/b|/c/d/e" gives "/a/".
  const std::vector<Case> cases = {
      {"/usr/share/", false, "/usr/"},
      {"/usr", false, "/"},
      {"/", false, ""},
      {"/", true, "IEF_DRIVES_FOLDER"},
      {"IEF_DRIVES_FOLDER", true, ""},
      {"IEF_DESKTOP_FOLDER", false, "IEF_DRIVES_FOLDER"},
      {"ief_connected_devices", false, "IEF_DRIVES_FOLDER"},
      {"/a/b|/c/d/e", false, "/a/"},
  };
  for (const Case& c : cases) {
    // The view is reused for every case, so the flag is set each time; otherwise a case would
    // inherit the previous one's setting.
    v.SetEnableSpecialFolders(c.Special);
    v.SetFolder(c.Folder);
    EXPECT_EQ(v.ParentFolder(), c.Parent) << c.Folder;
    EXPECT_EQ(v.CanOpenParentFolder(), !c.Parent.empty()) << c.Folder;
  }
  EXPECT_EQ(v.ImageCount(), 0);
  // Walks the end of the chain by opening: from "/" to the drives, where a further step returns
  // false.
  v.SetFolder("/");
  v.SetEnableSpecialFolders(true);
  EXPECT_TRUE(v.OpenParentFolder());
  EXPECT_EQ(v.Folder(), "IEF_DRIVES_FOLDER");
  EXPECT_FALSE(v.OpenParentFolder());
}

TEST_F(FolderMView, SettingsChangedWhileLockedRereadOnceAtTheLastUnlock) {
  TVevozAdFolderMView v;
  Show(v);
  v.SetFolder(Dir("one"));
  const int before = fChanged;
  // Locks nest. With two taken, the first unlock must neither read nor change the listing; the
  // second does one read for both settings changed in between.
  v.LockUpdate();
  v.LockUpdate();
  v.SetShowFolders(false);
  v.SetShowHiddenFiles(true);
  v.UnlockUpdate();
  EXPECT_EQ(fChanged, before);
  EXPECT_EQ(v.ImageCount(), 3);
  v.UnlockUpdate();
  EXPECT_EQ(fChanged, before + 1);
  // The count is 3 before and after, since .hidden.png comes in as "sub" goes out, so the names
  // have to be compared.
  EXPECT_EQ(SortedNames(EntryFileNames(v)), (std::vector<std::string>{".hidden.png", "a.png", "b.jpg"}));
}

TEST_F(FolderMView, OpeningEntriesEntersFoldersAndArchivesOnlyWithTheArchivePlugIn) {
  // The archive's source lives in its own temporary folder, so "pack" does not turn up in the tree
  // under test.
  pixtest::TTempDir work;
  fs::create_directories(work.File("pack"));
  pixtest::SaveSolidPicture(work, "pack/z.png", clGreen);
  // The arguments after the script become $0 and $1, so paths need no quoting inside it. Changing
  // into the folder first stores the picture as plain z.png, without leading directories.
  ASSERT_TRUE(pixtest::Succeeded(
      pixtest::RunTool({"sh", "-c", "cd \"$0\" && zip -q -r \"$1\" .", work.File("pack"), fDir.File("one/arch.zip")})));
  // The settings are shared by the whole process, so the active plug-ins are kept here and put
  // back once the archive has been opened. The checks in between are EXPECTs, which do not return
  // early and skip that.
  const TIEPlugIns active = GetGlobalSettings()->ActivePlugIns();
  GetGlobalSettings()->SetActivePlugIns(TIEPlugIns());

  TVevozAdFolderMView v;
  Show(v);
  v.SetFileTypes(iefAllFiles);
  v.SetFolder(Dir("one"));
  // Looks the position up by name, so the test does not depend on the sort order. A name that is
  // not listed gives the entry count, one past the last index.
  const auto index = [&v](const std::string& Name) {
    const std::vector<std::string> n = EntryFileNames(v);
    return int32_t(std::find(n.begin(), n.end(), Name) - n.begin());
  };
  EXPECT_FALSE(v.OpenFolder(index("arch.zip")));
  EXPECT_FALSE(v.OpenFolder(index("a.png")));

  GetGlobalSettings()->RegisterPlugIns();
  EXPECT_TRUE(v.OpenFolder(index("arch.zip")));
  EXPECT_EQ(EntryFileNames(v), (std::vector<std::string>{"z.png"}));
  GetGlobalSettings()->SetActivePlugIns(active);

  v.SetFolder(Dir("one"));
  // Without an index OpenFolder acts on the selected entry, so the selection has to be made first.
  v.SetSelectedImage(index("sub"));
  EXPECT_TRUE(v.OpenFolder());
  EXPECT_EQ(EntryFileNames(v), (std::vector<std::string>{"s.png"}));
}

TEST_F(FolderMView, SubFoldersAreCollectedDepthFirstUpToTheLimit) {
  // root/{a/a1, b/b1}: depth first, three folders are the root and one whole branch.
  for (const char* d : {"deep/a/a1", "deep/b/b1"}) fs::create_directories(fDir.File(d));
  for (const char* p : {"deep/r.png", "deep/a/a.png", "deep/a/a1/a1.png", "deep/b/b.png", "deep/b/b1/b1.png"})
    pixtest::SaveSolidPicture(fDir, p, clRed);
  TVevozAdFolderMView v;
  Show(v);
  v.SetShowFolders(false);
  // The limit counts the root itself, so 3 leaves room for two folders below it.
  v.SetSubFolderLimit(3);
  v.SetFolder(Dir("deep"));
  EXPECT_EQ(EntryFileNames(v), (std::vector<std::string>{"r.png"}));
  v.SetIncludeSubFolders(true);
  const std::vector<std::string> got = SortedNames(EntryFileNames(v));
  // Directory order is not fixed, so either branch may come first. A breadth-first walk would give
  // a.png, b.png and r.png, which matches neither list.
  EXPECT_TRUE(got == (std::vector<std::string>{"a.png", "a1.png", "r.png"}) ||
              got == (std::vector<std::string>{"b.png", "b1.png", "r.png"}))
      << ::testing::PrintToString(got);
  // Zero means no limit, not no folders: all five pictures are found.
  v.SetSubFolderLimit(0);
  v.RefreshFileList();
  EXPECT_EQ(v.ImageCount(), 5);
}

TEST_F(FolderMView, TheDesktopStartsWithTheDrivesEntry) {
  const char* oldHome = std::getenv("HOME");
  // Copied into a string because a later setenv may invalidate the pointer that getenv returned.
  const std::string saved = oldHome ? oldHome : "";
  setenv("HOME", fDir.Path().c_str(), 1);
  fDir.UseAsConfigHome();
  fs::create_directories(fDir.File("Desktop"));
  pixtest::SaveSolidPicture(fDir, "Desktop/x.png", clRed);
  TVevozAdFolderMView v;
  Show(v);
  v.SetFolder("IEF_DESKTOP_FOLDER");
  // Put back before the ASSERT below, which could return early and leave the changed HOME to later
  // tests.
  setenv("HOME", saved.c_str(), 1);
  ASSERT_EQ(v.ImageCount(), 2);
  EXPECT_EQ(v.GetImageFileName(0), "IEF_DRIVES_FOLDER");
  EXPECT_EQ(v.GetImageType(0), ieftFolder);
  EXPECT_EQ(v.GetImageFileName(1), fDir.File("Desktop/x.png"));
  EXPECT_EQ(v.ParentFolder(), "IEF_DRIVES_FOLDER");
}

TEST_F(FolderMView, InsertFileChecksTypesExclusionsAndHiddenEntries) {
  for (const char* n : {"x.jpg", "x.JPG", "x.jpeg", "x.pg", ".h.pg"}) WriteBytes(fDir.File(n), 4);
  TVevozAdFolderMView v;
  v.SetFileTypes(iefAllFiles);
  // The mask is compared with the whole extension, ignoring case: x.jpg and x.JPG are refused,
  // while x.jpeg and x.pg pass although they resemble it.
  v.SetExclusionMask("jpg");
  struct Case {
    const char* Name;
    bool Check;
    bool Accepted;
  };
  // Check applies the mask and the hidden rule. With it off, x.jpg and .h.pg are accepted, but a
  // file that does not exist is still refused.
  const std::vector<Case> cases = {
      {"x.jpg", true, false}, {"x.JPG", true, false}, {"x.jpeg", true, true}, {"x.pg", true, true},
      {".h.pg", true, false}, {".h.pg", false, true}, {"x.jpg", false, true}, {"none.pg", false, false},
      {"one", true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(v.InsertFile(0, fDir.File(c.Name), false, c.Check), c.Accepted) << c.Name << " " << c.Check;
  // Each accepted name goes in at 0 and pushes the earlier ones down, so the list ends as one,
  // x.jpg, .h.pg, x.pg, x.jpeg. Index 0 is thus the folder and index 1 a file of 4 bytes.
  EXPECT_EQ(v.GetImageType(0), ieftFolder);
  EXPECT_EQ(v.GetImageFileSize(1), 4);

  const int32_t n = v.ImageCount();
  // x.pg is already listed, but appending does not look for duplicates: it gets a second entry at
  // n, which is 5 here, and that one is selected.
  EXPECT_EQ(v.AppendFile(fDir.File("x.pg"), true, false), n);
  EXPECT_EQ(v.SelectedImage(), n);
  // The index the file has before it goes (the two calls in one EXPECT_EQ run in either order).
  const int32_t at = v.FilenameToIndex(fDir.File("x.pg"));
  // Names match without regard to case, so "X.PG" removes the entry found as "x.pg". A name that
  // is not listed gives -1.
  EXPECT_EQ(v.RemoveFile(fDir.File("X.PG")), at);
  EXPECT_EQ(v.RemoveFile(fDir.File("gone.pg")), -1);

  // Entries whose files are gone are removed; the others stay.
  fs::remove(fDir.File("x.jpeg"));
  v.CheckIfFilesDeleted(nullptr);
  EXPECT_EQ(v.FilenameToIndex(fDir.File("x.jpeg")), -1);
  // One of the two x.pg entries was removed above; the other is still found because its file
  // exists.
  EXPECT_GE(v.FilenameToIndex(fDir.File("x.pg")), 0);
}

TEST_F(FolderMView, FilesNamedAnywhereAreAddedWhenTheyNowExistInTheShownFolder) {
  TVevozAdFolderMView v;
  Show(v);
  v.SetFolder(Dir("one"));
  const int32_t n = v.ImageCount();
  // Saved after the folder was read, so n does not include it.
  pixtest::SaveSolidPicture(fDir, "one/new.png", clRed);
  // Only the last part of each name is looked up in the shown folder. "/elsewhere/new.png" finds
  // one/new.png and adds it, absent.png finds nothing, and a.png is already listed, so the count
  // grows by one.
  v.CheckAddFilesToFolder({"/elsewhere/new.png", "/elsewhere/absent.png", fDir.File("one/a.png")});
  ASSERT_EQ(v.ImageCount(), n + 1);
  EXPECT_EQ(v.GetImageFileName(n), fDir.File("one/new.png"));
  EXPECT_EQ(v.SelectedImage(), n);
}

TEST_F(FolderMView, HeaderClicksSortBySizeAscendingThenDescendingWithTheArrow) {
  fs::create_directories(fDir.File("sizes"));
  // The sizes are chosen against the names: by name the order is l, m, s, so s, m, l after the
  // first click can only come from the size.
  WriteBytes(fDir.File("sizes/m.dat"), 200);
  WriteBytes(fDir.File("sizes/s.dat"), 10);
  WriteBytes(fDir.File("sizes/l.dat"), 3000);
  TVevozAdFolderMView v;
  Show(v);
  v.SetFileTypes(iefAllFiles);
  v.SetStyle(iemsColumns);
  // The header sorts by what its text line shows, so the bottom header needs the file size as its
  // text before a click on it can sort by size.
  v.SetDefaultBottomText(iedtFileSize);
  v.SetFolder(Dir("sizes"));
  v.ColumnHeaderClick(iemtpBottom);
  EXPECT_EQ(v.SortOrder(), iesbFileSize);
  EXPECT_EQ(EntryFileNames(v), (std::vector<std::string>{"s.dat", "m.dat", "l.dat"}));

  // Where the arrow points: +1 down, -1 up, 0 when nothing is drawn. Its tip lies on the
  // header's centre column, at the end it points to.
  const auto arrowDirection = [&v] {
    TBitmap b;
    b.SetSize(40, 12);
    b.Canvas()->Brush()->SetColor(clWhite);
    b.Canvas()->FillRect(Rect(0, 0, 40, 12));
    v.DrawColumnHeaderBackground(b.Canvas(), Rect(0, 0, 40, 12), iemtpBottom);
    double all = 0, centre = 0;
    int nAll = 0, nCentre = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 40; ++x)
        if (b.Canvas()->Pixels(x, y) != clWhite) {
          all += y;
          ++nAll;
          if (x == 20) {
            centre += y;
            ++nCentre;
          }
        }
    // Also keeps the divisions below from dividing by zero.
    if (nAll == 0 || nCentre == 0) return 0;
    // Compares the mean row of the centre column with that of all drawn pixels. For a downward
    // triangle with rows 4, 5, 6 of widths 5, 3, 1 the centre averages 5 and the whole 41/9, about
    // 4.6, so the result is 1. Turned over, the whole averages about 5.4 and the result is -1.
    return centre / nCentre > all / nAll ? 1 : -1;
  };
  EXPECT_EQ(arrowDirection(), 1);

  // A second click on the same header keeps the sort key and reverses the direction.
  v.ColumnHeaderClick(iemtpBottom);
  EXPECT_FALSE(v.SortAscending());
  EXPECT_EQ(EntryFileNames(v), (std::vector<std::string>{"l.dat", "m.dat", "s.dat"}));
  EXPECT_EQ(arrowDirection(), -1);

  // Without click sorting neither the order nor the header changes.
  v.SetFolderInteract(TIEFolderInteractOptions());
  v.ColumnHeaderClick(iemtpBottom);
  EXPECT_FALSE(v.SortAscending());
  EXPECT_EQ(arrowDirection(), 0);
}

TEST_F(FolderMView, SnapshotsCarryTheFolderSettingsWithoutReadingTheFolder) {
  TVevozAdFolderMView v;
  Show(v);
  v.SetExclusionMask("bmp");
  v.SetSortOrderEx(iesbFilenameWithoutPath, TIEMSortOptions{iesDescending, iesNaturalSorting});
  v.SetFolder(Dir("one"));
  TMemoryStream s;
  v.SaveSnapshot(&s, false, true, false);

  // This view gets no window and never has its folder set, so what it lists comes from the
  // snapshot.
  TVevozAdFolderMView w;
  int changed = 0;
  w.OnFolderChanged = [&changed](TObject*) { ++changed; };
  // Writing leaves the position at the end of the stream; without going back to the start there
  // would be nothing to load.
  s.SetPosition(0);
  ASSERT_TRUE(w.LoadSnapshot(&s));
  EXPECT_EQ(w.Folder(), Dir("one"));
  EXPECT_EQ(w.ExclusionMask(), "bmp");
  EXPECT_EQ(w.SortOrder(), iesbFilenameWithoutPath);
  EXPECT_EQ(w.SortOptions(), (TIEMSortOptions{iesDescending, iesNaturalSorting}));
  EXPECT_EQ(EntryFileNames(w), EntryFileNames(v));
  EXPECT_EQ(changed, 0);

  // The two kinds refuse each other's snapshots.
  TVevozAdMView plain;
  s.SetPosition(0);
  EXPECT_FALSE(plain.LoadSnapshot(&s));
  TMemoryStream p;
  plain.SaveSnapshot(&p, false, false, false);
  p.SetPosition(0);
  EXPECT_FALSE(w.LoadSnapshot(&p));
  // A refused snapshot leaves the folder loaded before in place.
  EXPECT_EQ(w.Folder(), Dir("one"));
}

// Runs the queued calls (where the watch's changes arrive) until Done says so; the deadline only
// keeps a broken build from hanging.
template <typename F> bool PumpUntil(F Done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    IEProcessQueuedCalls();
    // Tested after the queue has run and before the deadline is looked at, so a change that
    // arrives in the last round still counts.
    if (Done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(FolderMView, AutoRefreshFollowsCopiesRenamesAndRemovals) {
  TVevozAdFolderMView v;
  Show(v);
  std::vector<std::pair<TWatchAction, std::string>> seen;
  v.OnAutoRefresh = [&](TObject*, TWatchAction A, const std::string& F) { seen.emplace_back(A, F); };
  v.SetSortOrder(iesbFilenameWithoutPath);
  v.SetFolder(Dir("one"));
  v.SetAutoRefresh(true);
  ASSERT_TRUE(v.FolderWatchRunning());
  // Taken before any change on disk, so the expected list can be built as the old order plus the
  // new name.
  const std::vector<std::string> before = EntryFileNames(v);

  // A copied-in picture goes to the end although "0" sorts first; other files are not listed.
  fs::copy_file(fDir.File("two/c.png"), fDir.File("one/0.png"));
  WriteBytes(fDir.File("one/notes.txt"), 3);
  ASSERT_TRUE(PumpUntil([&] { return v.FilenameToIndex(fDir.File("one/0.png")) >= 0; }));
  std::vector<std::string> expected = before;
  expected.push_back("0.png");
  EXPECT_EQ(EntryFileNames(v), expected);
  // A file picked up by the watch is not selected, unlike one added through CheckAddFilesToFolder.
  EXPECT_NE(v.SelectedImage(), v.ImageCount() - 1);

  // A rename replaces the old entry by the new name at the end.
  fs::rename(fDir.File("one/a.png"), fDir.File("one/z.png"));
  // A rename is reported as the old name and then the new one, so once the new name is listed the
  // old entry must already be gone.
  ASSERT_TRUE(PumpUntil([&] { return v.FilenameToIndex(fDir.File("one/z.png")) >= 0; }));
  EXPECT_LT(v.FilenameToIndex(fDir.File("one/a.png")), 0);
  EXPECT_EQ(EntryFileNames(v).back(), "z.png");

  fs::remove(fDir.File("one/b.jpg"));
  ASSERT_TRUE(PumpUntil([&] { return v.FilenameToIndex(fDir.File("one/b.jpg")) < 0; }));
  EXPECT_EQ(SortedNames(EntryFileNames(v)), SortedNames({"0.png", "sub", "z.png"}));
  const std::vector<std::pair<TWatchAction, std::string>> events = {
      {waAdded, fDir.File("one/0.png")},
      {waRenamedOld, fDir.File("one/a.png")},
      {waRenamedNew, fDir.File("one/z.png")},
      {waRemoved, fDir.File("one/b.jpg")}};
  // The whole sequence is compared, so an event for notes.txt or a second one for the copied
  // picture would fail here.
  EXPECT_EQ(seen, events);

  // Another folder is watched instead; turning it off stops following.
  v.SetFolder(Dir("two"));
  EXPECT_TRUE(v.FolderWatchRunning());
  pixtest::SaveSolidPicture(fDir, "two/new.png", clRed);
  ASSERT_TRUE(PumpUntil([&] { return v.FilenameToIndex(fDir.File("two/new.png")) >= 0; }));
  v.SetAutoRefresh(false);
  EXPECT_FALSE(v.FolderWatchRunning());
  pixtest::SaveSolidPicture(fDir, "two/later.png", clRed);
  // There is no condition to wait for when nothing should happen, so the test gives a possible
  // change 100 ms to arrive and then runs the queue once.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  IEProcessQueuedCalls();
  EXPECT_LT(v.FilenameToIndex(fDir.File("two/later.png")), 0);
}

TEST_F(FolderMView, NothingIsWatchedWithoutAFolderOnDisk) {
  TVevozAdFolderMView v;
  // The option is remembered even while there is nothing to watch, so AutoRefresh() and
  // FolderWatchRunning() may differ.
  v.SetAutoRefresh(true);
  EXPECT_TRUE(v.AutoRefresh());
  EXPECT_FALSE(v.FolderWatchRunning());
  Show(v);
  v.SetFolder("IEF_DRIVES_FOLDER");
  EXPECT_FALSE(v.FolderWatchRunning());
}

TEST_F(FolderMView, TheFolderChooserStartsAtTheShownFolderAndOpensTheChoice) {
  TVevozAdFolderMView v;
  Show(v);
  v.SetFolder(Dir("one"));
  std::vector<std::string> asked;
  std::string answer = fDir.File("two");
  // The script stands in for the user: it notes the caption and start folder, fills in the choice
  // and returns true to accept. It reads answer by reference, so clearing that string makes the
  // next dialog a cancelled one.
  IESetDialogScript([&](TObject* d) {
    auto* f = dynamic_cast<TBrowseForFolderDialog*>(d);
    if (!f) return false;
    asked.push_back(f->Caption + "|" + f->Folder);
    f->Folder = answer;
    return !answer.empty();
  });
  EXPECT_TRUE(v.PromptForFolder());
  EXPECT_EQ(v.Folder(), fDir.File("two"));
  EXPECT_EQ(EntryFileNames(v), std::vector<std::string>{"c.png"});
  answer.clear();
  EXPECT_FALSE(v.PromptForFolder());
  // The script refers to locals of this test and is held outside the view, so it must be taken out
  // before they go.
  IESetDialogScript(nullptr);
  EXPECT_EQ(v.Folder(), fDir.File("two"));
  // The choice was stored without a trailing slash, yet the second dialog starts at "two" with
  // one, so the chooser gets the folder in its completed form.
  const std::vector<std::string> expected = {"Select a folder to open|" + Dir("one"),
                                             "Select a folder to open|" + Dir("two")};
  EXPECT_EQ(asked, expected);
}

// The property entries of the folder view's menu: the selected file's needs a selection, the
// folder's is always there (both ask the file manager; tests/core covers the call itself).
TEST_F(FolderMView, ThePropertyEntriesFollowTheSelection) {
  TVevozAdFolderMView v;
  Show(v);
  v.SetFolder(Dir("two"));
  // Clears the selection explicitly, so the check does not depend on what reading the folder
  // selects.
  v.DeselectWithoutUpdate(false);
  EXPECT_FALSE(v.MenuCommandEnabled(iemcmdFileProperties));
  EXPECT_TRUE(v.MenuCommandEnabled(iemcmdFolderProperties));
  v.SetSelectedImage(0);
  EXPECT_TRUE(v.MenuCommandEnabled(iemcmdFileProperties));
}

}  // namespace
