// The folder view's file operations and input, in temporary folders: renaming in the caption
// editor and by name, new folders, deleting, copying and moving, the clipboard, the desktop's
// file menu, double clicks and keys, dropping files in and dragging them out.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "app/app_xvfb_support.h"
#include "browser/folder_mview.h"
#include "core/file_clipboard.h"
#include "mview_select_test_support.h"
#include "platform/gui/colors.h"
#include "platform/gui/desktop_shell.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/file_drag.h"
#include "platform/gui/input_state.h"
#include "platform/gui/timer.h"
#include "platform/rtl/string_list.h"
#include "support/gui_app.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/shell_operation_probe.h"
#include "support/use_codecs.h"
#include "support/work_gate.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t VK_F2 = VK_F1 + 1;

// A folder view whose bottom text line sits where a paint would put it (headless runs measure
// no text).
class TFilesView : public TVevozAdFolderMView {
public:
  void PlaceBottomText(const TRect& R) { fBottomTextRect = R; }
};

std::vector<std::string> Names(const TIECustomMView& v) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < v.ImageCount(); ++i) r.push_back(fs::u8path(v.GetImageFileName(i)).filename().string());
  return r;
}

bool Exists(const std::string& Path) { return fs::exists(fs::u8path(Path)); }

void Press(TIECustomMView& v, uint16_t Key, TShiftState Shift = {}) { v.DoKeyDown(Key, Shift); }

// Runs the queued calls until the view's file operations have ended and it has followed them.
void Finish(TVevozAdFolderMView& v) {
  ASSERT_TRUE(pixtest::PumpUntil([&] { return !v.FileOperationRunning(); })) << "a file operation still runs";
}

void DoubleClick(TIECustomMView& v, int32_t idx) {
  const TPoint p = pixtest::CellMiddle(v, idx);
  v.DoMouseDown(mbLeft, {ssLeft}, p.X, p.Y);
  v.DoMouseUp(mbLeft, {}, p.X, p.Y);
  v.DoDblClick();
  v.DoMouseDown(mbLeft, {ssLeft, ssDouble}, p.X, p.Y);
  v.DoMouseUp(mbLeft, {}, p.X, p.Y);
}

// Answers every dialog and records what each showed: message boxes and questions with Answer,
// input boxes with Text, the file menu with MenuItem (-1: dismissed).
struct TDialogs {
  explicit TDialogs(bool AnswerWith = true, std::string TextWith = {}) : Answer(AnswerWith), Text(std::move(TextWith)) {
    IESetDialogScript([this](TObject* d) {
      if (auto* m = dynamic_cast<TMessageBoxDialog*>(d)) {
        Seen.push_back("box:" + m->Text);
        return Answer;
      }
      if (auto* q = dynamic_cast<TInputQueryDialog*>(d)) {
        Seen.push_back("ask:" + q->Caption + "|" + q->Prompt + "|" + q->Value);
        q->Value = Text;
        return Answer;
      }
      if (auto* p = dynamic_cast<TPopupMenuDialog*>(d)) {
        Seen.push_back("menu");
        p->ItemIndex = MenuItem;
        return MenuItem >= 0;
      }
      Seen.push_back("other");
      return false;
    });
  }
  ~TDialogs() { IESetDialogScript(nullptr); }
  bool Answer;
  std::string Text;
  int32_t MenuItem = -1;
  std::vector<std::string> Seen;
};

// Records what the desktop is asked to open instead of opening it.
struct TLaunches {
  TLaunches() {
    IESetDesktopLaunchHook([this](const TIEDesktopLaunch& L) {
      Opened.push_back(L.Args.empty() ? L.Program : L.Args.back());
      return true;
    });
  }
  ~TLaunches() { IESetDesktopLaunchHook(nullptr); }
  std::vector<std::string> Opened;
};

// A folder "one" with a.jpg, b.png and a subfolder, beside "two" with c.png.
class TFolders {
public:
  TFolders() {
    pixtest::UseCodecs();
    fs::create_directories(fDir.File("one/sub"));
    fs::create_directories(fDir.File("two"));
    pixtest::SaveSolidPicture(fDir, "one/a.jpg", clRed);
    pixtest::SaveSolidPicture(fDir, "one/b.png", clGreen);
    pixtest::SaveSolidPicture(fDir, "two/c.png", clBlue);
  }
  std::string File(const std::string& Name) const { return fDir.File(Name); }
  std::string Dir(const std::string& Name) const { return fDir.File(Name) + "/"; }

  // A shown view of Folder, sorted by name (folders first).
  void Show(TVevozAdFolderMView& v, const std::string& Folder) {
    v.SetHasParent(true);
    v.SetBounds(0, 0, 600, 400);
    v.HandleNeeded();
    v.SetSortOrder(iesbFilenameWithoutPath);
    v.SetFolder(Dir(Folder));
    v.Update();
  }
  int32_t Select(TVevozAdFolderMView& v, const std::string& Name) {
    v.SetSelectedFilename(File(Name));
    return v.SelectedImage();
  }

  pixtest::TTempDir fDir;
};

class FolderMViewFiles : public pixtest::TGuiSuite<"folder_mview_files_test"> {
protected:
  TFolders f;
};

TEST_F(FolderMViewFiles, RenamingKeepsTheExtensionAndRefusesNamesThatLeaveTheFolder) {
  TFilesView v;
  f.Show(v, "one");
  ASSERT_EQ(Names(v), (std::vector<std::string>{"sub", "a.jpg", "b.png"}));
  pixtest::TEditors editors(v);
  v.PlaceBottomText(Rect(0, 100, 130, 116));

  // F2 opens the caption editor with the name part selected; typing replaces it.
  f.Select(v, "one/a.jpg");
  Press(v, VK_F2);
  ASSERT_TRUE(editors.Last && editors.Last->Shown);
  editors.Last->Type("holiday");
  editors.Last->Key(VK_RETURN);
  // The rename runs in the background; the entries follow when it has ended.
  EXPECT_TRUE(v.FileOperationRunning());
  Finish(v);
  EXPECT_TRUE(Exists(f.File("one/holiday.jpg")));
  EXPECT_FALSE(Exists(f.File("one/a.jpg")));
  // Without a folder watch the new name ends the view, selected.
  EXPECT_EQ(Names(v), (std::vector<std::string>{"sub", "b.png", "holiday.jpg"}));
  EXPECT_EQ(v.SelectedImage(), 2);

  // The same name in other letter case changes nothing.
  EXPECT_TRUE(v.RenameFile(-999, "HOLIDAY.JPG"));
  EXPECT_TRUE(Exists(f.File("one/holiday.jpg")));
  EXPECT_EQ(Names(v), (std::vector<std::string>{"sub", "b.png", "holiday.jpg"}));

  {
    // Asked by name: trimmed, and the extension stays.
    TDialogs d(true, "  Путешествие ");
    EXPECT_TRUE(v.RenameFile(false));
    Finish(v);
    ASSERT_EQ(d.Seen.size(), 1u);
    EXPECT_EQ(d.Seen[0], "ask:Rename File: holiday.jpg|Specify new name|");
  }
  EXPECT_TRUE(Exists(f.File("one/Путешествие.jpg")));
  EXPECT_EQ(Names(v).back(), "Путешествие.jpg");

  // A line showing the name without extension keeps the extension too.
  v.SetDefaultBottomText(iedtFilenameNoExt);
  v.PlaceBottomText(Rect(0, 100, 130, 116));
  Press(v, VK_F2);
  ASSERT_TRUE(editors.Last && editors.Last->Shown);
  EXPECT_EQ(editors.Last->Value, "Путешествие");
  editors.Last->Type("trip");
  editors.Last->Key(VK_RETURN);
  Finish(v);
  EXPECT_TRUE(Exists(f.File("one/trip.jpg")));

  // Names that would put the file or folder somewhere else are refused with a message.
  const struct {
    std::string From, To;
  } refused[] = {{"one/trip.jpg", "../x.jpg"}, {"one/trip.jpg", "a/b.jpg"}, {"one/sub", ".."}, {"one/sub", "."}};
  for (const auto& c : refused) {
    TDialogs d;
    const int32_t idx = f.Select(v, c.From);
    ASSERT_GE(idx, 0) << c.From;
    EXPECT_FALSE(v.RenameFile(idx, c.To)) << c.To;
    EXPECT_EQ(d.Seen.size(), 1u) << c.To;
    EXPECT_TRUE(Exists(f.File(c.From))) << c.To;
  }
  EXPECT_FALSE(Exists(f.File("x.jpg")));
  EXPECT_FALSE(Exists(f.File("one/a")));
}

TEST_F(FolderMViewFiles, NewFoldersAreMadeInTheShownFolderOnly) {
  TFilesView v;
  f.Show(v, "one");
  EXPECT_TRUE(v.CreateNewFolder("new", false));
  EXPECT_TRUE(fs::is_directory(f.File("one/new")));
  EXPECT_EQ(Names(v).back(), "new");
  EXPECT_EQ(v.SelectedImage(), v.ImageCount() - 1);
  {
    TDialogs d(true, "  Νέος ");
    EXPECT_TRUE(v.CreateNewFolder("", true));
    EXPECT_EQ(d.Seen, std::vector<std::string>{"ask:Create Folder|Name of new folder|"});
    EXPECT_TRUE(fs::is_directory(fs::u8path(f.File("one/Νέος"))));
  }
  {
    // An empty answer makes nothing.
    TDialogs d(true, "   ");
    const std::vector<std::string> before = Names(v);
    EXPECT_FALSE(v.CreateNewFolder("", true));
    EXPECT_EQ(Names(v), before);
  }
  for (const char* bad : {"../escaped", "x/y", "..", "."}) {
    TDialogs d;
    EXPECT_FALSE(v.CreateNewFolder(bad, false)) << bad;
    EXPECT_EQ(d.Seen.size(), 1u) << bad;
  }
  EXPECT_FALSE(Exists(f.File("escaped")));
  EXPECT_FALSE(Exists(f.File("one/x")));
  {
    // A name in use: the reason is shown (verbose errors are on by default).
    TDialogs d;
    EXPECT_FALSE(v.CreateNewFolder("new", false));
    ASSERT_EQ(d.Seen.size(), 1u);
    EXPECT_EQ(d.Seen[0].rfind("box:Unable to create \"new\"\n\n", 0), 0u) << d.Seen[0];
  }
  // The drives list is no place for a folder.
  v.SetFolder("IEF_DRIVES_FOLDER");
  EXPECT_FALSE(v.CreateNewFolder("never", false));
}

TEST_F(FolderMViewFiles, DeletingAsksAndUsesTheTrashUnlessPermanent) {
  ASSERT_TRUE(pixtest::ToolAvailable("trash-list", "trash-cli"));
  pixtest::TScopedEnv data("XDG_DATA_HOME", f.File("data"));
  fs::create_directories(f.File("data"));
  TFilesView v;
  f.Show(v, "one");
  const TIEFileOperationOptions options = v.FileOperationOptions();
  {
    // Answered No: nothing goes.
    TDialogs d(false);
    f.Select(v, "one/b.png");
    EXPECT_FALSE(v.DeleteSelectedFilesFromFolder());
    EXPECT_EQ(d.Seen.size(), 1u);
    EXPECT_TRUE(Exists(f.File("one/b.png")));
  }
  {
    // Permanent: no question, not in the trash, and the options as before.
    TDialogs d(false);
    f.Select(v, "one/b.png");
    EXPECT_TRUE(v.DeleteFiles(true));
    Finish(v);
    EXPECT_TRUE(d.Seen.empty());
    EXPECT_FALSE(Exists(f.File("one/b.png")));
    EXPECT_EQ(v.FileOperationOptions(), options);
    EXPECT_EQ(Names(v), (std::vector<std::string>{"sub", "a.jpg"}));
  }
  EXPECT_EQ(pixtest::RunTool({"trash-list"}).Out.find("b.png"), std::string::npos);
  {
    // The Delete key with the file shortcuts: to the trash, after asking.
    TDialogs d(true);
    v.SetFolderInteract(TIEFolderInteractOptions{ieboEnableFolderShortcuts, ieboEnableFileShortcuts});
    f.Select(v, "one/a.jpg");
    Press(v, VK_DELETE);
    // Asked before the work, inside the key press.
    EXPECT_EQ(d.Seen.size(), 1u);
    Finish(v);
    EXPECT_FALSE(Exists(f.File("one/a.jpg")));
    EXPECT_EQ(Names(v), std::vector<std::string>{"sub"});
  }
  const auto listed = pixtest::RunTool({"trash-list"});
  EXPECT_NE(listed.Out.find(f.File("one/a.jpg")), std::string::npos) << listed.Out << listed.Err;
}

TEST_F(FolderMViewFiles, CopyAndMoveThroughTheClipboardAndToFolders) {
  pixtest::SaveSolidPicture(f.fDir, "one/Φωτογραφία.png", clYellow);
  pixtest::SaveSolidPicture(f.fDir, "one/Фото.png", clAqua);
  fs::create_directories(f.File("three"));
  fs::create_directories(f.File("four"));
  TFilesView v, w, x;
  f.Show(v, "one");
  f.Show(w, "three");
  f.Show(x, "four");
  v.SetEnableMultiSelect(true);
  auto selectUnicode = [&] {
    v.BeginSelectImages();
    v.SelectWithoutUpdate(v.FilenameToIndex(f.File("one/Φωτογραφία.png")), false);
    v.SelectWithoutUpdate(v.FilenameToIndex(f.File("one/Фото.png")), false);
    v.EndSelectImages();
  };

  // Copy, then paste: copies, and the list stays for another paste.
  selectUnicode();
  EXPECT_EQ(v.CopySelectedFilesToClipboard(), 2);
  EXPECT_TRUE(w.CanPasteFilesFromClipboard());
  EXPECT_TRUE(w.PasteFilesFromClipboard());
  Finish(w);
  for (const char* n : {"Φωτογραφία.png", "Фото.png"}) {
    EXPECT_TRUE(pixtest::RunTool({"cmp", f.File(std::string("one/") + n), f.File(std::string("three/") + n)}).Ok()) << n;
    EXPECT_NE(w.FilenameToIndex(f.File(std::string("three/") + n)), -1) << n;
  }
  EXPECT_TRUE(IEClipboardHasFiles(0));

  // Cut, then paste (the keys this time): moves, and empties the clipboard.
  v.SetFolderInteract(TIEFolderInteractOptions{ieboEnableFileShortcuts});
  x.SetFolderInteract(TIEFolderInteractOptions{ieboEnableFileShortcuts});
  selectUnicode();
  const std::string before = pixtest::RunTool({"md5sum", f.File("one/Фото.png")}).Out.substr(0, 32);
  Press(v, 'X', {ssCtrl});
  Press(x, 'V', {ssCtrl});
  // The list is spent as the move starts: a second paste meanwhile moves nothing.
  EXPECT_FALSE(IEClipboardHasFiles(0));
  EXPECT_FALSE(x.PasteFilesFromClipboard());
  Finish(x);
  EXPECT_FALSE(Exists(f.File("one/Фото.png")));
  EXPECT_FALSE(Exists(f.File("one/Φωτογραφία.png")));
  EXPECT_EQ(pixtest::RunTool({"md5sum", f.File("four/Фото.png")}).Out.substr(0, 32), before);
  EXPECT_EQ(Names(x), (std::vector<std::string>{"Φωτογραφία.png", "Фото.png"}));
  EXPECT_FALSE(IEClipboardHasFiles(0));
  EXPECT_FALSE(x.PasteFilesFromClipboard());

  // Moving the selection to another folder takes its entries out of this view.
  f.Select(v, "one/a.jpg");
  EXPECT_TRUE(v.MoveSelectedFilesToFolder(f.Dir("two")));
  Finish(v);
  EXPECT_TRUE(Exists(f.File("two/a.jpg")));
  EXPECT_EQ(v.FilenameToIndex(f.File("one/a.jpg")), -1);
  // Copying files into the shown folder lists them.
  TStringList in;
  in.Add(f.File("two/c.png"));
  EXPECT_TRUE(v.CopyFilesToCurrentFolder(&in));
  Finish(v);
  EXPECT_NE(v.FilenameToIndex(f.File("one/c.png")), -1);
  // A move or copy to nowhere does nothing.
  EXPECT_FALSE(v.CopySelectedFilesToFolder(""));
  EXPECT_FALSE(v.CopySelectedFilesToFolder("IEF_DRIVES_FOLDER"));

  // A device folder has no file clipboard.
  TVevozAdFolderMView device;
  device.SetFolder("WPD:phone/DCIM");
  EXPECT_EQ(device.CutSelectedFilesToClipboard(), 0);
  EXPECT_EQ(device.CopySelectedFilesToClipboard(), 0);
}

TEST_F(FolderMViewFiles, DropsLandInTheFolderEntryOrTheShownFolder) {
  TFilesView v;
  f.Show(v, "one");
  std::vector<std::string> events;
  int32_t forced = -1;
  v.OnDropFiles = [&](TObject*, TStrings* Files, int32_t& Effect) {
    events.push_back(std::to_string(Files->Count()) + ":" + std::to_string(Effect));
    if (forced >= 0) Effect = forced;
  };
  EXPECT_EQ(IEDropTargetOf(&v), nullptr);
  v.SetAutoDropFiles(TIEFileDragDropActions{iedaCopy, iedaMove});
  TIEDropTarget* target = IEDropTargetOf(&v);
  ASSERT_NE(target, nullptr);
  // Without a host the client area sits at the screen's origin.
  const TPoint sub = pixtest::CellMiddle(v, v.FilenameToIndex(f.File("one/sub")));
  const TPoint empty{590, 390};
  ASSERT_EQ(v.ImageAtPosEx(empty.X, empty.Y, true, true), -1);

  // One file of the shown folder dropped on the view itself: nothing happens (the event fires).
  EXPECT_EQ(target->DoDrop({f.File("one/a.jpg")}, true, empty.X, empty.Y, 0), IE_DROPEFFECT_COPY);
  EXPECT_EQ(events, std::vector<std::string>{"1:1"});
  EXPECT_EQ(Names(v), (std::vector<std::string>{"sub", "a.jpg", "b.png"}));

  // On a folder entry the files go into that folder.
  target->DoDrop({f.File("two/c.png")}, true, sub.X, sub.Y, 0);
  Finish(v);
  EXPECT_TRUE(Exists(f.File("one/sub/c.png")));
  EXPECT_TRUE(Exists(f.File("two/c.png")));
  EXPECT_EQ(v.FilenameToIndex(f.File("one/c.png")), -1);

  // Shift moves into the shown folder, whose list shows the file.
  target->DoDrop({f.File("two/c.png")}, true, empty.X, empty.Y, IE_MK_SHIFT);
  Finish(v);
  EXPECT_FALSE(Exists(f.File("two/c.png")));
  EXPECT_TRUE(Exists(f.File("one/c.png")));
  EXPECT_EQ(Names(v).back(), "c.png");

  // The handler may refuse the drop.
  forced = 0;
  target->DoDrop({f.File("one/sub/c.png")}, true, empty.X, empty.Y, 0);
  EXPECT_FALSE(v.FileOperationRunning());
  EXPECT_EQ(events.back(), "1:1");
  EXPECT_EQ(v.FilenameToIndex(f.File("one/c (2).png")), -1);
  EXPECT_EQ(events.size(), 4u);

  // No actions: no more drops.
  v.SetAutoDropFiles({});
  EXPECT_EQ(target->DoDrop({f.File("one/sub/c.png")}, true, empty.X, empty.Y, 0), IE_DROPEFFECT_NONE);
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(FolderMViewFiles, KeysAndDoubleClicksOpenFoldersAndLaunchOnlyWhenAllowed) {
  TLaunches launches;
  TFilesView v;
  f.Show(v, "one");
  // The defaults: Enter on a picture does nothing, Enter on a folder entry opens it, Backspace
  // goes up.
  f.Select(v, "one/a.jpg");
  uint16_t enter = VK_RETURN;
  v.DoKeyDown(enter, {});
  EXPECT_EQ(v.Folder(), f.Dir("one"));
  f.Select(v, "one/sub");
  Press(v, VK_RETURN);
  EXPECT_EQ(v.Folder(), f.File("one/sub"));
  uint16_t back = VK_BACK;
  v.DoKeyDown(back, {});
  EXPECT_EQ(back, 0);
  EXPECT_EQ(v.Folder(), f.Dir("one"));
  EXPECT_TRUE(launches.Opened.empty());

  // A double click on a folder entry opens it; on a picture it launches only when allowed.
  v.SetFolder(f.Dir("one"));
  v.Update();
  DoubleClick(v, v.FilenameToIndex(f.File("one/sub")));
  EXPECT_EQ(v.Folder(), f.File("one/sub"));
  v.SetFolder(f.Dir("one"));
  v.Update();
  DoubleClick(v, v.FilenameToIndex(f.File("one/b.png")));
  EXPECT_TRUE(launches.Opened.empty());
  v.SetFolderInteract(TIEFolderInteractOptions{ieboOpenFoldersOnDblClick, ieboLaunchImagesOnDblClick});
  DoubleClick(v, v.FilenameToIndex(f.File("one/b.png")));
  EXPECT_EQ(launches.Opened, std::vector<std::string>{f.File("one/b.png")});
  // Without the folder shortcuts, Backspace stays where it is.
  Press(v, VK_BACK);
  EXPECT_EQ(v.Folder(), f.Dir("one"));
  // The refresh key rereads: a file made meanwhile shows up.
  v.SetFolderInteract(TIEFolderInteractOptions{ieboEnableFolderShortcuts});
  pixtest::SaveSolidPicture(f.fDir, "one/late.png", clRed);
  Press(v, VK_F1 + 4);
  EXPECT_NE(v.FilenameToIndex(f.File("one/late.png")), -1);
}

TEST_F(FolderMViewFiles, TheFileMenuRenamesInTheCaptionEditorAndOpensFolders) {
  TFilesView v;
  f.Show(v, "one");
  pixtest::TEditors editors(v);
  v.PlaceBottomText(Rect(0, 100, 130, 116));
  const int32_t a = v.FilenameToIndex(f.File("one/a.jpg"));
  const TPoint p = pixtest::CellMiddle(v, a);
  {
    TDialogs d;
    d.MenuItem = 1;  // Rename
    v.DoMouseDown(mbRight, {ssRight}, p.X, p.Y);
    v.DoMouseUp(mbRight, {}, p.X, p.Y);
    EXPECT_EQ(d.Seen, std::vector<std::string>{"menu"});  // no question of the menu's own
    ASSERT_TRUE(editors.Last && editors.Last->Shown);
    EXPECT_EQ(editors.Last->Value, "a.jpg");
    editors.Last->Key(VK_ESCAPE);
  }
  {
    TDialogs d;
    d.MenuItem = 0;  // Open, on the folder entry
    const TPoint s = pixtest::CellMiddle(v, v.FilenameToIndex(f.File("one/sub")));
    v.DoMouseDown(mbRight, {ssRight}, s.X, s.Y);
    v.DoMouseUp(mbRight, {}, s.X, s.Y);
    EXPECT_EQ(v.Folder(), f.File("one/sub"));
  }
  {
    // Paste, on the folder entry: into that folder, in the background.
    TStringList copied;
    copied.Add(f.File("two/c.png"));
    ASSERT_TRUE(IECopyFilesToClipboard(0, &copied));
    TDialogs d;
    d.MenuItem = 4;
    v.SetFolder(f.Dir("one"));
    v.Update();
    const TPoint s = pixtest::CellMiddle(v, v.FilenameToIndex(f.File("one/sub")));
    v.DoMouseDown(mbRight, {ssRight}, s.X, s.Y);
    v.DoMouseUp(mbRight, {}, s.X, s.Y);
    EXPECT_EQ(d.Seen, std::vector<std::string>{"menu"});
    EXPECT_TRUE(v.FileOperationRunning());
    Finish(v);
    EXPECT_TRUE(pixtest::RunTool({"cmp", f.File("two/c.png"), f.File("one/sub/c.png")}).Ok());
    EXPECT_EQ(v.FilenameToIndex(f.File("one/c.png")), -1);
  }
  // A menu of the view's own replaces the file menu.
  v.SetFolder(f.Dir("one"));
  v.Update();
  v.SetPopupMenus(TIEMPopupModes{impDefault});
  TDialogs d;
  v.DoMouseDown(mbRight, {ssRight}, p.X, p.Y);
  v.DoMouseUp(mbRight, {}, p.X, p.Y);
  EXPECT_TRUE(d.Seen.empty());
}

TEST_F(FolderMViewFiles, ACopyRunsInTheBackgroundAndTheViewFollowsWhenItEnds) {
  fs::create_directories(f.File("many"));
  pixtest::SaveSolidPicture(f.fDir, "many/p00.png", clRed);
  TStringList in;
  for (int i = 0; i < 40; ++i) {
    const std::string name = f.File("many/p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png");
    if (i > 0) fs::copy_file(f.File("many/p00.png"), name);
    in.Add(name);
  }
  TFilesView v;
  f.Show(v, "one");
  std::vector<TIEShellOperationResult> ended;
  v.OnFileOperationDone = [&](TObject* Sender, const TIEShellOperationResult& R) {
    EXPECT_EQ(Sender, &v);
    ended.push_back(R);
  };
  const std::vector<std::string> before = Names(v);
  pixtest::TShellProbe probe([&](const std::string& Item, int64_t) { return Item == in.Strings(20); });
  EXPECT_TRUE(v.StartCopyFilesToCurrentFolder(&in));
  ASSERT_TRUE(probe.Gate.WaitArrived());
  // Halfway: the view goes on as it was, and takes a selection.
  EXPECT_TRUE(v.FileOperationRunning());
  EXPECT_EQ(Names(v), before);
  EXPECT_EQ(f.Select(v, "one/b.png"), v.FilenameToIndex(f.File("one/b.png")));
  EXPECT_TRUE(ended.empty());
  probe.Gate.Open();
  Finish(v);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_TRUE(ended[0].Succeeded);
  EXPECT_EQ(ended[0].NewNames.size(), 40u);
  // The copies are listed once it has ended.
  for (int32_t i = 0; i < in.Count(); ++i)
    EXPECT_NE(v.FilenameToIndex(f.File("one/" + fs::u8path(in.Strings(i)).filename().string())), -1) << i;
}

// The plain members do the work and answer its outcome: a file gone from the disk behind the
// view's back makes each of them answer false. Their Start... forms answer that the work began
// and tell the failure when it has ended.
TEST_F(FolderMViewFiles, PlainMembersAnswerTheOutcomeAndStartFormsThatTheWorkBegan) {
  TFilesView v;
  f.Show(v, "one");
  std::vector<bool> ended;
  v.OnFileOperationDone = [&](TObject* Sender, const TIEShellOperationResult& R) {
    EXPECT_EQ(Sender, &v);
    ended.push_back(R.Succeeded);
  };
  const std::string two = f.Dir("two");
  const struct {
    const char* What;
    bool Background;
    std::function<bool(TFilesView&)> Run;
  } cases[] = {
      {"DeleteFiles", false, [](TFilesView& w) { return w.DeleteFiles(true); }},
      {"StartDeleteFiles", true, [](TFilesView& w) { return w.StartDeleteFiles(true); }},
      {"CopySelectedFilesToFolder", false, [&](TFilesView& w) { return w.CopySelectedFilesToFolder(two); }},
      {"StartCopySelectedFilesToFolder", true, [&](TFilesView& w) { return w.StartCopySelectedFilesToFolder(two); }},
      {"MoveSelectedFilesToFolder", false, [&](TFilesView& w) { return w.MoveSelectedFilesToFolder(two); }},
      {"StartMoveSelectedFilesToFolder", true, [&](TFilesView& w) { return w.StartMoveSelectedFilesToFolder(two); }},
      {"RenameFile", false, [](TFilesView& w) { return w.RenameFile(-999, "renamed"); }},
      {"StartRenameFile", true, [](TFilesView& w) { return w.StartRenameFile(-999, "renamed"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    pixtest::SaveSolidPicture(f.fDir, "one/gone.png", clRed);
    ASSERT_GE(v.AppendFile(f.File("one/gone.png"), true, false), 0);
    ASSERT_EQ(v.SelectedFilename(), f.File("one/gone.png"));
    fs::remove(f.File("one/gone.png"));
    const size_t before = ended.size();
    TDialogs d(true);  // the error boxes
    EXPECT_EQ(c.Run(v), c.Background);
    EXPECT_EQ(v.FileOperationRunning(), c.Background);
    Finish(v);
    ASSERT_EQ(ended.size(), before + 1);
    EXPECT_FALSE(ended.back());
    EXPECT_FALSE(Exists(f.File("two/gone.png")));
    EXPECT_FALSE(Exists(f.File("one/renamed.png")));
    // The entry of the missing file goes as the view follows the disk (or stays, to go now).
    v.RemoveFile(f.File("one/gone.png"));
  }
  // Work that succeeds answers true at once, and the view has followed it when the member returns.
  f.Select(v, "one/b.png");
  EXPECT_TRUE(v.CopySelectedFilesToFolder(two));
  EXPECT_TRUE(Exists(f.File("two/b.png")));
  EXPECT_TRUE(ended.back());
  f.Select(v, "one/b.png");
  EXPECT_TRUE(v.RenameFile(-999, "c"));
  EXPECT_FALSE(v.FileOperationRunning());
  EXPECT_NE(v.FilenameToIndex(f.File("one/c.png")), -1);
  EXPECT_EQ(v.FilenameToIndex(f.File("one/b.png")), -1);
}

// The plain members end as their Start... forms do: a copy or a move tells the items it made
// (under a free name after a collision), and a delete the user declined has not begun: it answers
// false and tells nothing, in either form.
TEST_F(FolderMViewFiles, BothFormsTellTheItemsMadeAndNothingOfADeclinedDelete) {
  TFilesView v;
  f.Show(v, "one");
  std::vector<TIEShellOperationResult> ended;
  v.OnFileOperationDone = [&](TObject*, const TIEShellOperationResult& R) { ended.push_back(R); };
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "Start... forms" : "plain members");
    const std::string folder = background ? "later" : "now";
    const std::string to = f.Dir(folder);
    fs::create_directories(to);
    pixtest::SaveSolidPicture(f.fDir, folder + "/b.png", clRed);
    v.SetFileOperationOptions(TIEFileOperationOptions{ieioRenameOnCollision});

    ended.clear();
    f.Select(v, "one/b.png");
    EXPECT_TRUE(background ? v.StartCopySelectedFilesToFolder(to) : v.CopySelectedFilesToFolder(to));
    Finish(v);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].Succeeded);
    EXPECT_EQ(ended[0].NewNames, std::vector<std::string>{to + "b (2).png"});
    EXPECT_TRUE(Exists(to + "b (2).png"));

    ended.clear();
    pixtest::SaveSolidPicture(f.fDir, "one/moved.png", clBlue);
    ASSERT_GE(v.AppendFile(f.File("one/moved.png"), true, false), 0);
    EXPECT_TRUE(background ? v.StartMoveSelectedFilesToFolder(to) : v.MoveSelectedFilesToFolder(to));
    Finish(v);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].Succeeded);
    EXPECT_EQ(ended[0].NewNames, std::vector<std::string>{to + "moved.png"});
    EXPECT_EQ(v.FilenameToIndex(f.File("one/moved.png")), -1);

    ended.clear();
    v.SetFileOperationOptions(TIEFileOperationOptions{ieioShowConfirmation});
    f.Select(v, "one/b.png");
    TDialogs d(false);
    EXPECT_FALSE(background ? v.StartDeleteFiles(false) : v.DeleteFiles(false));
    Finish(v);
    EXPECT_EQ(d.Seen.size(), 1u);
    EXPECT_TRUE(ended.empty()) << "error " << (ended.empty() ? 0 : ended[0].Error);
    EXPECT_TRUE(Exists(f.File("one/b.png")));
    EXPECT_NE(v.FilenameToIndex(f.File("one/b.png")), -1);
  }
}

TEST_F(FolderMViewFiles, AViewDestroyedWhileItsCopyRunsHearsNothingAndLeavesWholeFiles) {
  fs::create_directories(f.File("notes"));
  TStringList in;
  for (int i = 0; i < 8; ++i) {
    in.Add(f.File("notes/n" + std::to_string(i) + ".txt"));
    ASSERT_TRUE(pixtest::WriteFileText(in.Strings(i), std::string(size_t(1000 + i), char('a' + i))));
  }
  const struct {
    const char* What;
    bool Collides; // n3.txt is there: the worker waits for the answer to replace it
  } cases[] = {{"the worker waiting for an answer", true}, {"the work ended, its end not run yet", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string folder = c.Collides ? "asked" : "ended";
    fs::create_directories(f.File(folder));
    if (c.Collides) {
      ASSERT_TRUE(pixtest::WriteFileText(f.File(folder + "/n3.txt"), "old"));
    }
    TDialogs d(true);
    bool heard = false;
    {
      auto v = std::make_unique<TFilesView>();
      f.Show(*v, folder);
      v->OnFileOperationDone = [&](TObject*, const TIEShellOperationResult&) { heard = true; };
      pixtest::PumpUntil([] { return IEQueuedCallCount() == 0; });
      ASSERT_TRUE(v->StartCopyFilesToCurrentFolder(&in));
      // The question, or the end: queued for the GUI thread, which has not run it.
      ASSERT_TRUE(pixtest::WaitForQueuedCall());
    }
    pixtest::PumpUntil([] { return IEQueuedCallCount() == 0; });
    EXPECT_FALSE(heard);
    EXPECT_TRUE(d.Seen.empty());
    for (int32_t i = 0; i < in.Count(); ++i) {
      const std::string target = f.File(folder + "/n" + std::to_string(i) + ".txt");
      const std::string want = !c.Collides || i < 3 ? pixtest::ReadFileText(in.Strings(i)) : i == 3 ? "old" : "";
      EXPECT_EQ(Exists(target), !want.empty()) << i;
      EXPECT_EQ(pixtest::ReadFileText(target), want) << i;
    }
    for (const auto& e : fs::directory_iterator(f.File(folder)))
      EXPECT_EQ(e.path().filename().string().find(".pixmora-"), std::string::npos) << e.path();
  }
}

// The cut list of the view as another program reads it from the X clipboard.
TEST(FolderMViewFilesX11, XclipReadsTheCutSelection) {
  bool skipped = false;
  std::string out;
  if (apptest::RanInXvfbChild("PIXMORA_FOLDER_MVIEW_X11", skipped, out)) {
    if (skipped) GTEST_SKIP() << "xvfb-run is not installed";
    return;
  }
  ASSERT_TRUE(pixtest::ToolAvailable("xclip", "xclip"));
  pixtest::TSuiteGuiApp gui;
  gui.Start("folder_mview_files_x11");
  {
    TFolders f;
    pixtest::SaveSolidPicture(f.fDir, "one/Ελιά.png", clYellow);
    TFilesView v;
    f.Show(v, "one");
    f.Select(v, "one/Ελιά.png");
    EXPECT_EQ(v.CutSelectedFilesToClipboard(), 1);
    auto f2 = std::async(std::launch::async, [] {
      return pixtest::RunTool({"xclip", "-selection", "clipboard", "-t", "x-special/gnome-copied-files", "-o"},
                              {std::string(), 20000});
    });
    while (f2.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) QCoreApplication::processEvents();
    const auto r = f2.get();
    ASSERT_TRUE(r.Ok()) << r.Err;
    EXPECT_EQ(r.Out, "cut\nfile://" + f.fDir.Path() + "/one/%CE%95%CE%BB%CE%B9%CE%AC.png");
  }
  gui.Stop();
}

// Dragging files out: timing and movement rules, on the timers' own clock (no application object).
TEST(FolderMViewDrag, ADragNeedsAPressOnAThumbnailHeldAndMovedFarEnough) {
  TFolders f;
  TFilesView v;
  f.Show(v, "one");
  v.SetAutoDragFiles(TIEFileDragDropActions{iedaCopy});
  v.SetAutoDropFiles(TIEFileDragDropActions{iedaCopy, iedaMove});
  int32_t dropped = 0;
  v.OnDropFiles = [&](TObject*, TStrings*, int32_t&) { ++dropped; };
  std::vector<std::vector<std::string>> drags;
  std::vector<int32_t> allowed;
  std::function<void()> duringDrag;
  IESetDragLoopHook([&](const std::vector<std::string>& Files, int32_t Allowed, bool, int32_t& Effect) {
    drags.push_back(Files);
    allowed.push_back(Allowed);
    if (duringDrag) duringDrag();
    Effect = IE_DROPEFFECT_COPY;
    return iedlDrop;
  });
  const int32_t a = v.FilenameToIndex(f.File("one/a.jpg"));
  const TPoint p = pixtest::CellMiddle(v, a);
  const TPoint empty{590, 390};
  auto pressMove = [&](TPoint From, int64_t Hold, int32_t DX, int32_t DY) {
    v.DoMouseDown(mbLeft, {ssLeft}, From.X, From.Y);
    IEAdvanceTimerClock(Hold);
    v.DoMouseMove({ssLeft}, From.X + DX, From.Y + DY);
    v.DoMouseUp(mbLeft, {}, From.X + DX, From.Y + DY);
  };
  pressMove(empty, 400, -40, -40);  // on empty space
  pressMove(p, 100, 40, 0);         // too soon
  pressMove(p, 400, 11, 7);         // not far enough (12 across or 8 down)
  EXPECT_TRUE(drags.empty());

  // Dropped back on the thumbnail it began on right away: not a drop.
  duringDrag = [&] { IEDropTargetOf(&v)->DoDrop({f.File("one/a.jpg")}, true, p.X, p.Y, 0); };
  pressMove(p, 400, 0, 8);
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0], std::vector<std::string>{f.File("one/a.jpg")});
  EXPECT_EQ(allowed[0], IE_DROPEFFECT_COPY);
  EXPECT_TRUE(v.Dragging());
  EXPECT_EQ(dropped, 0);
  // The same drop much later counts (and, one file of the shown folder, copies nothing).
  IEAdvanceTimerClock(2500);
  IEDropTargetOf(&v)->DoDrop({f.File("one/a.jpg")}, true, p.X, p.Y, 0);
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(Names(v), (std::vector<std::string>{"sub", "a.jpg", "b.png"}));
  // A new press ends the dragging state.
  v.DoMouseDown(mbLeft, {ssLeft}, empty.X, empty.Y);
  v.DoMouseUp(mbLeft, {}, empty.X, empty.Y);
  EXPECT_FALSE(v.Dragging());
  IESetDragLoopHook(nullptr);
}

}  // namespace
