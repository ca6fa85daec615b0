// The main window driven as a user would: start and close, status line, folder stepping, save
// prompts, saving, settings, translation, full screen, slideshow, zoom, keys and dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <sys/stat.h>

#include <filesystem>

#include "app/app_dialogs.h"
#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/gui/control_host.h"
#include "platform/gui/timer.h"
#include "platform/rtl/registry.h"
#include "components/vevozad_proc.h"
#include "support/tool_runner.h"
#include "view/transition_effects.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;
using apptest::TDialogScript;

namespace {

// Fixture for tests that drive a whole main window. Each test queues its answers in fScript before
// the step that opens the dialogs, in the order the dialogs will come. File work is run to its end
// with FinishFileWork before results are read, since opening and saving are not finished when the
// command returns. Paths come from Dir and Config, so the windows of one test share the same
// stored settings and a later window reads what an earlier one wrote.
class MainForm : public apptest::TAppFixture {
protected:
  // The base set-up comes first. The default locale is then pinned, so text built through QLocale
  // does not follow the settings of the machine the tests run on.
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  // A window as the program makes it, shown, with Args as its command line.
  std::unique_ptr<TMainForm> Start(const std::vector<std::string>& Args = {}) {
    // The caller owns the window. Closing it only hides it, so a test can still ask for its pages,
    // messages and visibility after close().
    return apptest::ShowForm<TMainForm>(Args);
  }
  // Several passes, because handling one event can queue further work that a single pass might
  // leave for later.
  static void Pump() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // img2.png, img10.png and a text file in a folder of their own.
  std::string Folder() {
    fs::create_directories(Dir("pics"));
    apptest::WritePng(Dir("pics/img2.png"), 640, 480, 1);
    // The two names tell the sort orders apart: natural order puts img2.png before img10.png,
    // plain character order puts img10.png first because '1' comes before '2'. The stepping tests
    // count on natural order.
    apptest::WritePng(Dir("pics/img10.png"), 320, 200, 2);
    // Sorts after both pictures, so a folder list that wrongly took it in would show up as one
    // step too many at the last picture.
    EXPECT_TRUE(pixtest::WriteFileText(Dir("pics/readme.txt"), "not an image"));
    return Dir("pics/");
  }
  // Closes the window (answers come from the script); true when it closed.
  static bool CloseWindow(TMainForm& f) {
    // The save prompts run inside close(), so their answers must be queued before this call. A
    // refused close leaves the window visible, which is what the result is read from.
    f.close();
    Pump();
    return !f.isVisible();
  }
  TDialogScript fScript; // no tips dialog is modal; every modal dialog must be expected
};

// Three starts on one settings folder. The first two windows stand in blocks of their own, so each
// is closed and destroyed before the next starts; the third must read the tips choice that the
// second stored.
TEST_F(MainForm, AnArgumentOpensATabWithoutTipsWhileNoArgumentShowsTipsByTheSetting) {
  Folder();
  {
    auto f = Start({Dir("pics/img2.png")});
    EXPECT_EQ(f->PageCount(), 1);
    EXPECT_FALSE(f->Tips()->isVisible());
    EXPECT_FALSE(f->TabHeadersVisible()); // simple view
    EXPECT_TRUE(CloseWindow(*f));
  }
  {
    auto f = Start();
    EXPECT_EQ(f->PageCount(), 0);
    EXPECT_TRUE(f->Tips()->isVisible());
    // Unticking the box and pressing the button changes the setting in memory; closing the window
    // below then stores it for the third start.
    f->Tips()->CheckBox1->setChecked(false);
    f->Tips()->Button1->click();
    EXPECT_FALSE(f->Settings().ShowTips);
    EXPECT_TRUE(CloseWindow(*f));
  }
  auto f = Start();
  EXPECT_FALSE(f->Tips()->isVisible());
  EXPECT_TRUE(f->SettingsLoaded());
  EXPECT_TRUE(CloseWindow(*f));
}

TEST_F(MainForm, CancelAtTheSecondPromptOfThreeKeepsTheFirstAndStillWritesSettings) {
  Folder();
  apptest::WritePng(Dir("pics/third.png"), 50, 40);
  auto f = Start();
  f->SetViewType(gvtTabsView);
  f->OpenFiles({Dir("pics/img2.png"), Dir("pics/img10.png"), Dir("pics/third.png")});
  apptest::FinishFileWork(&*f);
  ASSERT_EQ(f->PageCount(), 3);
  EXPECT_EQ(fScript.Pending(), 0u); // opening in tabs asks nothing
  // Each page is marked as changed, so each one would ask. The pages are closed from the last to
  // the first: third.png, img10.png, then img2.png, which Cancel keeps from being asked at all.
  for (int i = 0; i < 3; ++i) f->GetVevozAdView(i)->Proc()->Negative();
  fScript.Press("No");     // third.png: closed without saving
  fScript.Press("Cancel"); // img10.png: stops the close
  EXPECT_FALSE(CloseWindow(*f));
  ASSERT_EQ(fScript.Messages.size(), 2u);
  EXPECT_EQ(fScript.Messages[0], "Save changes to file, third.png?");
  EXPECT_EQ(fScript.Messages[1], "Save changes to file, img10.png?");
  // Only third.png is gone. What was closed before the Cancel is not brought back, and the pages
  // before it keep their places.
  ASSERT_EQ(f->PageCount(), 2);
  EXPECT_EQ(f->Page(0)->TheFileName, Dir("pics/img2.png"));
  // Settings and the recent list are written even though the close was refused. The newest file
  // comes first in the list, so third.png, opened last, is its first line.
  EXPECT_TRUE(fs::exists(Config("registry.ini")));
  const std::string recent = pixtest::ReadFileText(Config("recent.txt"));
  EXPECT_EQ(recent.rfind(Dir("pics/third.png") + "\n", 0), 0u);
  // The unsaved images stay unsaved.
  fScript.Press("No");
  // One answer for each page left: img10.png, where the close was cancelled, is asked about again,
  // then img2.png.
  fScript.Press("No");
  EXPECT_TRUE(CloseWindow(*f));
}

TEST_F(MainForm, StatusLineCaptionAndCommandStates) {
  Folder();
  auto f = Start();
  // With no page open only the two-space indent is left of the status text.
  EXPECT_EQ(f->StatusText(), "  ");
  EXPECT_EQ(f->windowTitle().toStdString(), "Pixmora");
  EXPECT_FALSE(f->Action("btnNext")->isEnabled());
  EXPECT_FALSE(f->Action("miFileSaveToOriginalFolder")->isEnabled());
  EXPECT_FALSE(f->Action("ZoomtoFit1")->isEnabled());
  EXPECT_TRUE(f->Action("SimpleView1")->isEnabled());
  EXPECT_TRUE(f->Action("btnOpen")->isEnabled());
  // Without a page there is no active view to return, and the call throws instead of giving null.
  // Code that may run with no tab open has to check PageCount first.
  EXPECT_THROW(f->ActiveVevozAdView(), EIEException);

  ASSERT_TRUE(f->OpenFile(Dir("pics/img2.png")));
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->windowTitle().toStdString(), "img2.png - Pixmora");
  const std::string s = f->StatusText();
  EXPECT_EQ(s.rfind("  Size: 640 x 480, 24 bit color; File Size: ", 0), 0u) << s;
  EXPECT_NE(s.find(" KB; Created: "), std::string::npos) << s;
  EXPECT_NE(s.find("; Modified: "), std::string::npos) << s;
  // The zoom is a fraction when the picture is fitted. The status shows it rounded with lround, so
  // the test has to round the same way before it compares the end of the text.
  const std::string zoom = std::to_string(std::lround(f->ActiveVevozAdView()->Zoom())) + "%";
  EXPECT_EQ(s.substr(s.size() - zoom.size()), zoom);
  EXPECT_TRUE(f->Action("btnNext")->isEnabled());
  EXPECT_TRUE(f->Action("miFileSaveToOriginalFolder")->isEnabled());
  EXPECT_TRUE(f->Action("ZoomtoFit1")->isEnabled());
  EXPECT_TRUE(f->Action("PrintPreview1")->isEnabled());
  f->ActiveVevozAdView()->SetZoom(50);
  f->UpdateStatusText(true);
  // Nine characters is the length of "Zoom: 50%", so this compares the end of the line and leaves
  // out the dates, which change from run to run.
  EXPECT_EQ(f->StatusText().substr(f->StatusText().size() - 9), "Zoom: 50%");

  // A new image: the short form.
  fScript.Then([](QDialog* d) { static_cast<QDialog*>(d)->accept(); });
  // In tabs view the new image gets a tab of its own, which makes two pages; in simple view it
  // would take the place of the open picture.
  f->SetViewType(gvtTabsView);
  f->New1Click();
  ASSERT_EQ(f->PageCount(), 2);
  EXPECT_EQ(f->StatusText().rfind("  Size: 1024 x 768, ", 0), 0u) << f->StatusText();
  EXPECT_EQ(f->StatusText().find("File Size"), std::string::npos);
  EXPECT_EQ(f->windowTitle().toStdString(), "New - Pixmora");
  fScript.Press("No");
  EXPECT_TRUE(CloseWindow(*f));
}

// Walks the folder in one tab. The order is img2.png, img10.png, with a stop at both ends, and
// each step away from a changed picture must first get an answer: Cancel stays, No drops the
// change, Yes writes it.
TEST_F(MainForm, NextAndPreviousFollowTheFolderAndAskBeforeReplacingAModifiedImage) {
  Folder();
  auto f = Start({Dir("pics/img2.png")});
  f->btnPreviousClick(); // the first file: nothing
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img2.png"));
  f->btnNextClick();
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img10.png"));
  EXPECT_EQ(f->PageCount(), 1);
  f->btnNextClick(); // the last: no wrap-around
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img10.png"));

  f->ActiveVevozAdView()->Proc()->Negative();
  // Switched only so that the tab captions can be checked. Previous and Next still replace the
  // picture in the same tab, as the caption of tab 0 shows further down.
  f->SetViewType(gvtTabsView);
  EXPECT_TRUE(f->TabCaption(0).endsWith(" *"));
  fScript.Press("Cancel");
  f->btnPreviousClick();
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img10.png"));
  EXPECT_TRUE(f->ActiveVevozAdView()->Modified());
  fScript.Press("No");
  f->btnPreviousClick();
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img2.png"));
  EXPECT_EQ(f->TabCaption(0).toStdString(), "img2.png");
  // One prompt for each of the two attempts: the Cancel did not settle the question, so the same
  // file is asked about again.
  ASSERT_EQ(fScript.Messages.size(), 2u);
  EXPECT_EQ(fScript.Messages[1], "Save changes to file, img10.png?");

  // Yes saves in place first (no dialog for an existing file).
  const auto before = pixtest::ReadFileBytes(Dir("pics/img2.png"));
  // The inverted picture differs from the bytes read just before, so a changed file on disk proves
  // that Yes wrote it before Next moved on to img10.png.
  f->ActiveVevozAdView()->Proc()->Negative();
  fScript.Press("Yes");
  f->btnNextClick();
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img10.png"));
  EXPECT_NE(pixtest::ReadFileBytes(Dir("pics/img2.png")), before);

  // Reopen reads the file again and drops changes without asking.
  f->ActiveVevozAdView()->Proc()->Negative();
  f->Reopen1Click();
  apptest::FinishFileWork(&*f);
  EXPECT_FALSE(f->ActiveVevozAdView()->Modified());
  EXPECT_EQ(f->Recent().Items().front(), Dir("pics/img10.png"));

  // A missing file is reported with the system's reason, not shown as an empty image under its
  // name: no tab, no recent entry.
  fScript.Press("OK");
  // The null result comes back from the call itself. The answer for the error box is queued
  // beforehand, so the test holds whether the box comes during the call or during the file work
  // after it.
  EXPECT_EQ(f->OpenFileInNewTab(Dir("pics/gone.png"), false, 0, 0, 0, 0), nullptr);
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(fScript.Messages.back().rfind("Unable to open file:\n" + Dir("pics/gone.png") + "\n", 0), 0u)
      << fScript.Messages.back();
  EXPECT_NE(fScript.Messages.back().find("No such file or directory"), std::string::npos) << fScript.Messages.back();
  EXPECT_EQ(f->PageCount(), 1);
  EXPECT_EQ(f->Recent().Items().front(), Dir("pics/img10.png"));
  EXPECT_TRUE(CloseWindow(*f));
}

TEST_F(MainForm, TwoFilesOpenInTabsUnpromptedAndTheFolderPanelFollows) {
  Folder();
  auto f = Start({Dir("pics/img2.png")});
  // The open picture is changed, so opening two files in its place would have to ask. The window
  // turns to tabs view instead, and the changed picture stays in its own tab.
  f->ActiveVevozAdView()->Proc()->Negative();
  f->OpenFiles({Dir("pics/img10.png"), Dir("pics/img2.png")});
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->ViewType(), gvtTabsView);
  // One page from the start plus two opened now. img2.png is open twice: a file that is already
  // open still gets another tab.
  EXPECT_EQ(f->PageCount(), 3);
  EXPECT_TRUE(f->TabHeadersVisible());
  EXPECT_TRUE(fScript.Messages.empty());
  f->SetViewType(gvtSimpleView);
  EXPECT_FALSE(f->TabHeadersVisible());
  // Simple view hides the tab headers but keeps the pages. The one on show is the file opened
  // last, the second img2.png.
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img2.png"));

  f->SetViewType(gvtTreeView);
  EXPECT_TRUE(f->FolderPanel()->isVisible());
  EXPECT_EQ(f->DirectoryField()->text().toStdString(), Dir("pics"));
  f->FolderTreeFolderChange(fDir.Path());
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->DirectoryField()->text().toStdString(), fDir.Path());
  f->ToggleFoldersTree(false);
  EXPECT_FALSE(f->Settings().ShowFoldersTree);
  // The recent list: its items and Clear.
  ASSERT_GE(f->RecentMenu()->actions().size(), 3);
  // Newest first: img2.png was opened again after img10.png, so it stands on top.
  EXPECT_EQ(f->RecentMenu()->actions()[0]->text().toStdString(), Dir("pics/img2.png"));
  f->ClearRecentItemsClick();
  EXPECT_TRUE(f->Recent().Items().empty());
  // One answer is enough for three pages, as only the first was changed.
  fScript.Press("No");
  EXPECT_TRUE(CloseWindow(*f));
}

// Follows one picture through three kinds of save: to the layered format, to a flat format that
// needs the layers merged (first failing, then written), and as a single layer to JPEG. After a
// good save the tab shows the written file under its new name; after a failed one it must show
// what it showed before.
TEST_F(MainForm, SavingKeepsLayersUntilAMergedCopyIsWrittenAndRemembersTheQuality) {
  Folder();
  auto f = Start({Dir("pics/img2.png")});
  TVevozAdView* v = f->ActiveVevozAdView();
  v->LayersAdd(ielkImage, 10, 10, 40, 30);
  v->LayersAdd(ielkImage, 50, 50, 40, 30);
  // The picture itself counts as a layer, so two added ones make three.
  ASSERT_EQ(v->LayersCount(), 3);
  f->SetViewType(gvtTabsView);
  f->UpdateActiveTabCaption();
  EXPECT_TRUE(v->Modified());

  // The layered format keeps every layer, and reloading it gives them back.
  IESetDialogScript([&](TObject* d) {
    // This callback takes the place of the file dialog: it gets the dialog, fills in the name as a
    // user would, and returns true to accept it.
    static_cast<TSaveDialog*>(d)->FileName = Dir("pics/layers.pxl");
    return true;
  });
  f->Action("miFileSaveToOriginalFolder")->trigger();
  apptest::FinishFileWork(&*f);
  // Taken away again, so that a later file dialog is not answered with this name.
  IESetDialogScript(nullptr);
  ASSERT_TRUE(fs::exists(Dir("pics/layers.pxl")));
  // The saved file is loaded again into the tab, so the view is asked for anew instead of keeping
  // the pointer from before the save.
  v = f->ActiveVevozAdView();
  EXPECT_EQ(v->LayersCount(), 3);
  EXPECT_FALSE(v->Modified());
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/layers.pxl"));

  // Another format asks the merge question. A write that fails keeps the layers and the mark.
  f->ActiveVevozAdView()->SetModified(true);
  f->UpdateActiveTabCaption();
  fs::create_directories(Dir("locked"));
  chmod(Dir("locked").c_str(), 0500);
  // A user such as root may write despite mode 0500, which access() reveals. The target is then
  // put below layers.pxl, a plain file and not a folder, so the write fails for that user too.
  const std::string target = access(Dir("locked").c_str(), W_OK) == 0 ? Dir("pics/layers.pxl/x.png") : Dir("locked/x.png");
  fScript.Reset();
  IESetDialogScript([&](TObject* d) {
    static_cast<TSaveDialog*>(d)->FileName = target;
    return true;
  });
  fScript.Then([](QDialog* d) { d->accept(); }); // the PNG options page
  fScript.Press("Yes");                          // merge question
  fScript.Press("OK");                           // the error of the failed write
  f->Action("miFileSaveToOriginalFolder")->trigger();
  apptest::FinishFileWork(&*f);
  IESetDialogScript(nullptr);
  chmod(Dir("locked").c_str(), 0700);
  // The options page is answered by a callback and leaves no text here, so entry 0 is the merge
  // question and entry 1 the error, although the page came up first.
  ASSERT_GE(fScript.Messages.size(), 2u);
  EXPECT_NE(fScript.Messages[0].find("Warning! All layers will be merged with background"), std::string::npos);
  EXPECT_NE(fScript.Messages[0].find("save in \".png\" format?"), std::string::npos);
  EXPECT_NE(fScript.Messages[1].find("x.png"), std::string::npos) << fScript.Messages[1]; // the error names the file
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(v->LayersCount(), 3);
  EXPECT_TRUE(f->TabCaption(0).endsWith(" *"));
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/layers.pxl"));

  // Written: a flat PNG of the merged layers, reloaded as one layer.
  fScript.Reset();
  IESetDialogScript([&](TObject* d) {
    static_cast<TSaveDialog*>(d)->FileName = Dir("pics/flat.png");
    return true;
  });
  fScript.Then([](QDialog* d) { d->accept(); });
  fScript.Press("Yes");
  f->Action("miFileSaveToOriginalFolder")->trigger();
  apptest::FinishFileWork(&*f);
  IESetDialogScript(nullptr);
  ASSERT_TRUE(fs::exists(Dir("pics/flat.png")));
  // An independent tool judges the file, so a PNG that only our own reader accepts would not pass.
  const auto check = pixtest::RunTool({"pngcheck", "-v", Dir("pics/flat.png")});
  EXPECT_TRUE(check.Ok()) << check.Describe();
  EXPECT_EQ(f->ActiveVevozAdView()->LayersCount(), 1);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/flat.png"));
  EXPECT_FALSE(f->TabCaption(0).endsWith(" *"));

  // A single layer saves directly: a flat PNG, reloaded, with the quality page's value kept.
  fScript.Reset();
  fScript.Press("No");
  f->OpenFileInCurrentTab(Dir("pics/img10.png"), false, 0, 0, 0, 0);
  apptest::FinishFileWork(&*f);
  f->ActiveVevozAdView()->Proc()->Negative();
  IESetDialogScript([&](TObject* d) {
    static_cast<TSaveDialog*>(d)->FileName = Dir("pics/out.jpg");
    return true;
  });
  fScript.Reset();
  fScript.Then([](QDialog* d) {
    auto* o = static_cast<TFormSaveOptions*>(d);
    ASSERT_NE(o->JpegQuality, nullptr);
    // 85 is what the page offers before the user has chosen a quality. 42 differs from it, so
    // wherever 42 turns up below, it can only have come from this page: the settings in memory,
    // the stored settings and the parameters of a second window.
    EXPECT_EQ(o->JpegQuality->value(), 85);
    o->JpegQuality->setValue(42);
    d->accept();
  });
  f->miFileSaveToRecentFolderClick(TMainForm::ssRecentFolder);
  apptest::FinishFileWork(&*f);
  IESetDialogScript(nullptr);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/out.jpg"));
  EXPECT_FALSE(f->ActiveVevozAdView()->Modified());
  EXPECT_EQ(f->Settings().JPEG_Quality, 42);
  // The folder of the chosen file is remembered with its closing slash.
  EXPECT_EQ(f->Settings().SaveFile_RecentFolder, Dir("pics/"));
  EXPECT_EQ(f->ActiveVevozAdView()->LayersCount(), 1);
  ASSERT_TRUE(fs::exists(Dir("pics/out.jpg")));
  EXPECT_TRUE(CloseWindow(*f));
  {
    // Read from the store and not from the window, which shows that closing wrote the value.
    TAppSettings s;
    ASSERT_TRUE(LoadSettings(s));
    EXPECT_EQ(s.JPEG_Quality, 42);
  }
  auto g = Start({Dir("pics/img10.png")});
  // A new window knows the quality from the stored settings. This call passes it on to the active
  // view's parameters, which are what the next line reads.
  g->ApplySaveParams();
  EXPECT_EQ(g->ActiveVevozAdView()->IO()->Params()->JPEG_Quality(), 42);
  EXPECT_TRUE(CloseWindow(*g));
}

// The same picture is saved twice: once to a name that can be written, then to one that cannot.
// The second save must leave the tab, its name and its change mark as they were.
TEST_F(MainForm, AFlatPngIsWrittenAndAFailedWriteKeepsTheChangeMarked) {
  Folder();
  auto f = Start({Dir("pics/img10.png")});
  f->SetViewType(gvtTabsView);
  f->ActiveVevozAdView()->Proc()->Negative();
  IESetDialogScript([&](TObject* d) {
    static_cast<TSaveDialog*>(d)->FileName = Dir("pics/flat.png");
    return true;
  });
  fScript.Then([](QDialog* d) { d->accept(); });
  f->miFileSaveToRecentFolderClick(TMainForm::ssOriginalFolder);
  apptest::FinishFileWork(&*f);
  ASSERT_TRUE(fs::exists(Dir("pics/flat.png")));
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/flat.png"));
  const auto check = pixtest::RunTool({"pngcheck", "-v", Dir("pics/flat.png")});
  EXPECT_TRUE(check.Ok()) << check.Describe();
  EXPECT_NE(check.Out.find("320 x 200 image"), std::string::npos) << check.Out;

  // A folder that cannot be written (read-only; for a user who writes anywhere, a "folder" that is
  // a file): the error is shown, the image stays modified under its old name.
  fs::create_directories(Dir("locked"));
  chmod(Dir("locked").c_str(), 0500);
  const std::string target = access(Dir("locked").c_str(), W_OK) == 0 ? Dir("pics/flat.png/x.png") : Dir("locked/x.png");
  // The good save cleared the change mark, so the picture is changed again; only then does the
  // mark found after the failed write mean anything.
  f->ActiveVevozAdView()->Proc()->Negative();
  IESetDialogScript([&](TObject* d) {
    static_cast<TSaveDialog*>(d)->FileName = target;
    return true;
  });
  // Two answers, the options page and the error. With a single layer there is nothing to merge, so
  // the merge question does not come.
  fScript.Then([](QDialog* d) { d->accept(); });
  fScript.Press("OK");
  f->Action("miFileSaveToOriginalFolder")->trigger();
  apptest::FinishFileWork(&*f);
  IESetDialogScript(nullptr);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(f->ActiveVevozAdView()->Modified());
  EXPECT_TRUE(f->TabCaption(0).endsWith(" *"));
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/flat.png"));
  // The caption names the file the tab shows, not the one that was not written.
  EXPECT_EQ(f->windowTitle().toStdString(), "flat.png * - Pixmora");
  chmod(Dir("locked").c_str(), 0700);
  fScript.Press("No");
  EXPECT_TRUE(CloseWindow(*f));
}

TEST_F(MainForm, StoredOptionsApplyAtStart) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
    // Stored before the window is made, as it reads its options at the start. A stored 2 does not
    // act alike everywhere: the toolbar is hidden with it, while the tips are still shown.
    reg.WriteInteger("ShowToolbar", 2);
    reg.WriteInteger("showtips", 2);
    reg.WriteInteger("viewtype", 1);
    reg.WriteInteger("FileListSorting", 2);
    reg.CloseKey();
  }
  auto f = Start();
  EXPECT_FALSE(f->findChild<QToolBar*>("pnlToolbar")->isVisible());
  EXPECT_TRUE(f->Tips()->isVisible());
  EXPECT_EQ(f->ViewType(), gvtTabsView);
  EXPECT_TRUE(f->Action("FileName1")->isChecked());
  EXPECT_TRUE(CloseWindow(*f));
  // Read back after the close, which shows that the values taken at the start survive being
  // written again.
  TAppSettings s;
  ASSERT_TRUE(LoadSettings(s));
  EXPECT_FALSE(s.ShowToolbar);
  EXPECT_EQ(s.ViewType, 1);

  // A maximised window is stored as such and comes back maximised.
  auto g = Start();
  g->showMaximized();
  // Lets the change of window state arrive before the close stores it.
  Pump();
  EXPECT_TRUE(CloseWindow(*g));
  TAppSettings m;
  ASSERT_TRUE(LoadSettings(m));
  EXPECT_TRUE(m.Maximized);
  // Made but not shown: the maximised state has to be set by the constructor already, before any
  // show call.
  auto h = std::make_unique<TMainForm>();
  EXPECT_TRUE(h->windowState() & Qt::WindowMaximized);
}

TEST_F(MainForm, AFailedSettingsSaveIsReported) {
  {
    TRegistry reg; // settings stored before: a failed save must leave them
    ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
    // Any stored value will do. It makes registry.ini exist, so that its text can be compared
    // after the failed saves.
    reg.WriteInteger("viewtype", 1);
    reg.CloseKey();
  }
  auto f = Start();
  // A settings folder that cannot be written (read-only; for a user who writes anywhere, a
  // "folder" that is a file).
  const std::string folder = Dir("config/Pixmora");
  const std::string stored = pixtest::ReadFileText(Config("registry.ini"));
  chmod(folder.c_str(), 0500);
  // Mode 0500 does not stop every user. If the folder can still be written, it is replaced by a
  // plain file of the same name, and no file can be made below that.
  const bool asFile = access(folder.c_str(), W_OK) == 0;
  if (asFile) {
    fs::remove_all(folder);
    ASSERT_TRUE(pixtest::WriteFileText(folder, "not a folder"));
  }
  fScript.Press("OK");
  f->Action("AlwaysonTop1")->trigger(); // this option is saved at once
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_EQ(fScript.Messages[0].rfind("Unable to save the settings:\n", 0), 0u) << fScript.Messages[0];
  EXPECT_NE(fScript.Messages[0].find("registry.ini"), std::string::npos) << fScript.Messages[0];
  // Closing saves them too: reported again, and the window still closes.
  fScript.Press("OK");
  EXPECT_TRUE(CloseWindow(*f));
  EXPECT_EQ(fScript.Messages.size(), 2u);
  EXPECT_EQ(fScript.Pending(), 0u);
  // Undoes whichever block was used. Only the read-only folder still holds the old registry.ini,
  // so only there can its text be compared.
  if (asFile) {
    fs::remove(folder);
  } else {
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(pixtest::ReadFileText(Config("registry.ini")), stored);
  }
}

TEST_F(MainForm, TranslationCaptionsLanguageMenuAndMessages) {
  // The first line gives the number of languages, here 2, and each row is then two lines, English
  // and German: the language names, their codes, and then the texts. Cancel has an empty
  // translation and must keep its English text in the prompt below.
  ASSERT_TRUE(pixtest::WriteFileText(Dir("program/transl.dt"),
                                     "2\nEnglish\nDeutsch\nen\nde\nFile\nDatei\nOpen... [Ctrl+O]\nÖffnen... [Strg+O]\n"
                                     "Save changes to file, %s?\n%s speichern?\nYes\nJa\nNo\nNein\nCancel\n\nView\n"));
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
    // DE has to find the code de although the case differs; the checked second item of the
    // language menu shows that it did.
    reg.WriteString("en", "DE");
    reg.CloseKey();
  }
  Folder();
  auto f = Start({Dir("pics/img2.png")});
  EXPECT_EQ(f->Menu("File1")->title().toStdString(), "Datei");
  EXPECT_EQ(f->Menu("View1")->title().toStdString(), "View"); // the short last row is ignored
  EXPECT_EQ(f->Action("btnOpen")->toolTip().toStdString(), "Öffnen... [Strg+O]");
  QList<QAction*> langs = f->LanguageMenu()->actions();
  ASSERT_EQ(langs.size(), 4); // two languages, a separator, "Add Language..."
  EXPECT_EQ(langs[0]->text().toStdString(), "English");
  EXPECT_TRUE(langs[1]->isChecked());
  EXPECT_TRUE(langs[2]->isSeparator());

  f->ActiveVevozAdView()->Proc()->Negative();
  fScript.Then([](QDialog* d) {
    auto* box = qobject_cast<QMessageBox*>(d);
    ASSERT_NE(box, nullptr);
    // The %s is filled in after the translation is looked up: the table holds the text with its
    // placeholder, not with a file name.
    EXPECT_EQ(box->text().toStdString(), "img2.png speichern?");
    QStringList texts;
    for (QAbstractButton* b : box->buttons()) texts << b->text();
    EXPECT_TRUE(texts.contains("Ja") && texts.contains("Nein") && texts.contains("Cancel")) << texts.join(",").toStdString();
    d->close(); // the close box answers Cancel
  });
  EXPECT_FALSE(CloseWindow(*f));
  EXPECT_EQ(f->PageCount(), 1);

  // Languages are picked by their place in the menu, and the captions change at once without a
  // restart. Going back to "File" needs the original text, as "Datei" is not an entry the table is
  // looked up by.
  f->LanguageItemClick(0);
  EXPECT_EQ(f->Menu("File1")->title().toStdString(), "File");
  EXPECT_EQ(f->Settings().Language, "en");
  fScript.Press("No");
  EXPECT_TRUE(CloseWindow(*f));
}

// Runs on timers ticked by hand and a mouse position the test sets, so nothing depends on real
// time or on the real pointer. The folder order is img2.png, img10.png, img30.png.
TEST_F(MainForm, FullScreenSlideshowAndKeys) {
  Folder();
  apptest::WritePng(Dir("pics/img30.png"), 64, 64);
  auto f = Start({Dir("pics/img2.png")});
  QPoint mouse(100, 100);
  f->CursorPosSource = [&] { return mouse; };
  QWidget* vp = f->ActivePage()->Host()->Viewport();
  vp->setFocus();

  QTest::keyClick(vp, Qt::Key_Return);
  EXPECT_TRUE(f->IsFullScreen());
  EXPECT_FALSE(f->menuBar()->isVisible());
  EXPECT_TRUE(f->CursorHidden());
  // The position is now (105, 95), five pixels from the start on each axis, which is still within
  // the limit.
  mouse += QPoint(5, -5);
  f->TimerCursorPosChecker()->Tick();
  EXPECT_TRUE(f->CursorHidden());
  // Now (106, 95), six pixels off in x. This step was a single pixel, so the distance is measured
  // from where full screen began and not from the last tick.
  mouse += QPoint(1, 0);
  f->TimerCursorPosChecker()->Tick();
  EXPECT_FALSE(f->CursorHidden());
  mouse -= QPoint(6, 0); // back near the start: the cursor stays
  f->TimerCursorPosChecker()->Tick();
  EXPECT_FALSE(f->CursorHidden());
  QTest::keyClick(vp, Qt::Key_F11);
  EXPECT_FALSE(f->IsFullScreen());
  EXPECT_TRUE(f->menuBar()->isVisible());

  // Slideshow: cross-dissolve only above two seconds; it ends windowed after the last file.
  f->Settings().SlideshowDelay = 2;
  f->btnSlideshowClick();
  EXPECT_EQ(f->ActiveVevozAdView()->TransitionEffect(), iettNone);
  // The setting is in seconds and the timer in milliseconds. Two seconds is the last delay without
  // the effect.
  EXPECT_EQ(f->TimerSlideshow()->Interval(), 2000u);
  f->StopSlideshow();
  f->SetFullScreen(false);
  // A delay the timer never reaches while the test runs (a slow machine may take seconds to open a
  // file): the test ticks it.
  f->Settings().SlideshowDelay = 600;
  f->btnSlideshowClick();
  EXPECT_EQ(f->ActiveVevozAdView()->TransitionEffect(), iettCrossDissolve);
  EXPECT_TRUE(f->IsFullScreen());
  f->TimerSlideshow()->Tick();
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img10.png"));
  // A modified image is not replaced unasked; Cancel ends the show.
  f->ActiveVevozAdView()->Proc()->Negative();
  fScript.Press("Cancel");
  f->TimerSlideshow()->Tick();
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(fScript.Messages.back(), "Save changes to file, img10.png?");
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img10.png"));
  EXPECT_FALSE(f->SlideshowRunning());
  EXPECT_FALSE(f->IsFullScreen());
  // The Cancel left img10.png changed, so the first tick of the restarted show asks again, and
  // this answer lets it go on to img30.png.
  fScript.Press("No");
  f->btnSlideshowClick();
  f->TimerSlideshow()->Tick();
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img30.png"));
  // img30.png is the last file. With nothing to step to, this tick ends the show and leaves full
  // screen.
  f->TimerSlideshow()->Tick();
  apptest::FinishFileWork(&*f);
  EXPECT_FALSE(f->SlideshowRunning());
  EXPECT_FALSE(f->IsFullScreen());

  // The delay box keeps the old value for 0, negatives and text.
  for (const char* typed : {"0", "-4", "abc", "7"}) {
    fScript.Then([typed](QDialog* d) {
      static_cast<QInputDialog*>(d)->setTextValue(typed);
      d->accept();
    });
    f->SlideshowProperties1Click();
  }
  EXPECT_EQ(f->Settings().SlideshowDelay, 7);

  // Esc in full screen leaves it; in a window with nothing to cancel it closes the program.
  f->SetFullScreen(true);
  QTest::keyClick(vp, Qt::Key_Escape);
  EXPECT_FALSE(f->IsFullScreen());
  EXPECT_TRUE(f->isVisible());
  QTest::keyClick(vp, Qt::Key_Escape);
  // Gives the close started by the key time to finish. The picture on show is unchanged, so no
  // prompt needs an answer.
  Pump();
  EXPECT_FALSE(f->isVisible());
}

TEST_F(MainForm, ZoomCommandsMouseModesAndTheViewMenu) {
  Folder();
  apptest::WritePng(Dir("pics/big.png"), 2000, 1500);
  auto f = Start({Dir("pics/big.png")});
  TVevozAdView* v = f->ActiveVevozAdView();
  const double fit = v->Zoom();
  EXPECT_TRUE(f->ZoomToFit());
  EXPECT_LT(fit, 50);
  EXPECT_NEAR(fit, v->GetIdealZoom(), 0.01);
  f->btnZoom100Click();
  EXPECT_EQ(v->Zoom(), 100);
  EXPECT_FALSE(f->ZoomToFit());
  // The same command works as a switch: at 100% it goes back to the fitted zoom and turns fitting
  // on again, so a later resize would refit the picture.
  f->btnZoom100Click();
  EXPECT_DOUBLE_EQ(v->Zoom(), fit);
  EXPECT_TRUE(f->ZoomToFit());
  // The check marks are brought up to date when the menu is about to show, so this must run before
  // they are read.
  f->ViewMenuShow();
  EXPECT_TRUE(f->Action("ZoomtoFit1")->isChecked());
  EXPECT_FALSE(f->Action("Zoom100")->isChecked());

  QWidget* vp = f->ActivePage()->Host()->Viewport();
  QTest::keyClick(vp, Qt::Key_Plus);
  EXPECT_GT(v->Zoom(), fit);
  EXPECT_FALSE(f->ZoomToFit());
  QTest::keyClick(vp, Qt::Key_Minus);
  f->ZoomClick(200);
  f->ViewMenuShow();
  EXPECT_TRUE(f->Action("Zoom200")->isChecked());
  EXPECT_FALSE(f->Action("ZoomtoFit1")->isChecked());

  // A drag pans in the default (scroll) mode.
  f->ActivePage()->Host()->Sync();
  // At 200% the picture measures 4000 x 3000, which leaves room to pan. The drag goes left and up,
  // from (300, 300) to (200, 220); the picture follows the mouse, so both view offsets grow.
  const int x0 = v->ViewX(), y0 = v->ViewY();
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(300, 300));
  QTest::mouseMove(vp, QPoint(250, 260));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(200, 220));
  EXPECT_GT(v->ViewX(), x0);
  EXPECT_GT(v->ViewY(), y0);

  // Zoom-select clears fit and zooms to the dragged rectangle.
  f->ZoomClick(-99);
  EXPECT_TRUE(f->ZoomToFit());
  // Choosing the mode already turns fitting off, before anything is dragged.
  f->Action("btnSelectZoom")->trigger();
  EXPECT_FALSE(f->ZoomToFit());
  EXPECT_TRUE(v->MouseInteractGeneral().Contains(miSelectZoom));
  const double before = v->Zoom();
  // The dragged rectangle is 60 x 40 pixels, a small part of the view. Enlarging it to fill the
  // view must at least double the zoom.
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(vp, QPoint(130, 120));
  QTest::mouseMove(vp, QPoint(160, 140));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(160, 140));
  EXPECT_GT(v->Zoom(), before * 2);
  EXPECT_TRUE(CloseWindow(*f));
}

TEST_F(MainForm, NewImageDialogChecksSizesAndZoomPropertiesReachEveryTab) {
  auto f = Start();
  f->SetViewType(gvtTabsView);
  // The colour button only for a custom colour; sizes are checked before anything is made.
  fScript.Then([](QDialog* d) {
    auto* n = static_cast<TFormNewImage*>(d);
    EXPECT_FALSE(n->IEColorButton1->isEnabled());
    n->ComboBox1->setCurrentIndex(2);
    EXPECT_TRUE(n->IEColorButton1->isEnabled());
    n->ComboBox1->setCurrentIndex(1);
    EXPECT_FALSE(n->IEColorButton1->isEnabled());
    n->Edit2->setText("0");
    d->accept();
  });
  // Answers the message about the bad size. The dialog was accepted, yet no page is made.
  fScript.Press("OK");
  f->New1Click();
  EXPECT_EQ(f->PageCount(), 0);
  for (const char* w : {"70000", "-5", "abc"}) {
    fScript.Then([w](QDialog* d) {
      auto* n = static_cast<TFormNewImage*>(d);
      n->Edit2->setText(w);
      n->Edit3->setText("70000");
      d->accept();
    });
    fScript.Press("OK");
    f->New1Click();
  }
  EXPECT_EQ(f->PageCount(), 0);
  fScript.Then([](QDialog* d) {
    auto* n = static_cast<TFormNewImage*>(d);
    n->Edit2->setText("30");
    n->Edit3->setText("20");
    n->ComboBox1->setCurrentIndex(1);
    d->accept();
  });
  f->New1Click();
  ASSERT_EQ(f->PageCount(), 1);
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Width(), 30);
  // Entry 1 of the list gives a white background, and the choice is kept in the settings for the
  // next new image.
  EXPECT_EQ(f->ActiveVevozAdView()->Background(), clWhite);
  EXPECT_EQ(f->Settings().NewImageBodyType, 1);
  // Accepted as it comes up, only to get a second tab: the zoom properties must reach both, not
  // just the active one.
  fScript.Then([](QDialog* d) { d->accept(); });
  f->New1Click();
  ASSERT_EQ(f->PageCount(), 2);

  fScript.Then([](QDialog* d) {
    auto* z = static_cast<TfrmZoomProperties*>(d);
    // The list's position is what gets stored, and position 5 has to mean rfLanczos3. Adding,
    // removing or reordering filters would change the meaning of stored settings.
    EXPECT_EQ(z->cmbFilter->count(), 19);
    z->cmbFilter->setCurrentIndex(5);
    z->chkDelayed->setChecked(true);
    d->accept();
  });
  f->miZoompropertiesClick();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(f->GetVevozAdView(i)->ZoomFilter(), rfLanczos3);
    EXPECT_TRUE(f->GetVevozAdView(i)->DelayZoomFilter());
  }
  EXPECT_EQ(f->Settings().ZoomFilter, 5);
  fScript.Press("No");
  fScript.Press("No");
  EXPECT_TRUE(CloseWindow(*f));
}

TEST_F(MainForm, TipsAboutAndExternalEditors) {
  Folder();
  auto f = Start();
  TFormTips* t = f->Tips();
  // The pages run from 1 to 3. SpeedButton1 steps back and is disabled on the first, SpeedButton2
  // steps forward and is disabled on the last.
  EXPECT_EQ(t->Page(), 1);
  EXPECT_FALSE(t->SpeedButton1->isEnabled());
  t->SpeedButton2->click();
  t->SpeedButton2->click();
  EXPECT_EQ(t->Page(), 3);
  EXPECT_FALSE(t->SpeedButton2->isEnabled());
  t->SpeedButton1->click();
  EXPECT_EQ(t->Page(), 2);
  EXPECT_NE(t->Label3->text().indexOf("Tabs View"), -1);
  t->Button1->click();
  EXPECT_TRUE(f->Settings().ShowTips);

  fScript.Then([](QDialog* d) {
    auto* a = static_cast<TfrmAboutBox*>(d);
    EXPECT_EQ(a->windowTitle().toStdString(), "About Pixmora");
    EXPECT_EQ(a->lblVersion->text().toStdString(), "Version: 2.8");
    d->accept();
  });
  f->AboutClick();

  std::vector<std::vector<std::string>> started;
  // Takes the place of starting a real program and records the program and its arguments as
  // separate strings.
  f->StartProgram = [&](const std::string& p, const std::vector<std::string>& a) {
    started.push_back({p});
    started.back().insert(started.back().end(), a.begin(), a.end());
    return true;
  };
  fScript.Then([](QDialog* d) {
    auto* e = static_cast<TFormExternalEditors*>(d);
    EXPECT_EQ(e->BrowseFolder(0), "/usr/bin");
    e->Edit[0]->setText("/opt/my editor/bin/edit");
    e->Edit[2]->setText("/usr/bin/gimp");
    d->accept();
  });
  f->SetEditorsClick();
  // The caption is the editor's number and the file name from its path, without the folder. A
  // place with no editor keeps its number alone.
  EXPECT_EQ(f->Action("ExternalEditor1")->text().toStdString(), "1. edit");
  EXPECT_EQ(f->Action("ExternalEditor2")->text().toStdString(), "2. ");
  EXPECT_EQ(f->Action("ExternalEditor3")->text().toStdString(), "3. gimp");
  // Quotes, spaces and $( ) would be changed or run by a shell. The name must reach the editor
  // unaltered as one argument, and the editor's own path, which holds a space, must stay in one
  // piece as well.
  const std::string odd = Dir("pics/it's \"odd\" $(x).png");
  apptest::WritePng(odd, 8, 8);
  ASSERT_TRUE(f->OpenFile(odd));
  apptest::FinishFileWork(&*f);
  f->ExternalEditorClick(0);
  f->ExternalEditorClick(1); // no editor set: nothing
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"/opt/my editor/bin/edit", odd}));
  EXPECT_TRUE(CloseWindow(*f));
  TAppSettings s;
  ASSERT_TRUE(LoadSettings(s));
  EXPECT_EQ(s.ExternalEditor1, "/opt/my editor/bin/edit");
}

TEST_F(MainForm, DesktopKeysReachTheirCommandsAndOurOwnKeysStayOurs) {
  Folder();
  apptest::WritePng(Dir("pics/big.png"), 2000, 1500);
  auto f = Start({Dir("pics/big.png")});
  f->OpenFiles({Dir("pics/img2.png"), Dir("pics/img10.png")});
  apptest::FinishFileWork(&*f);
  ASSERT_EQ(f->PageCount(), 3);
  std::vector<std::string> urls;
  f->OpenUrl = [&](const std::string& u) { urls.push_back(u); };
  f->activateWindow();
  // Shortcuts act only in an active window, so keys sent earlier could be lost.
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
  QWidget* vp = f->ActivePage()->Host()->Viewport();
  vp->setFocus();
  auto key = [&](int k, Qt::KeyboardModifiers m) {
    // The widget with the focus is looked up for each key, since changing tabs can move the focus;
    // the window itself is used when nothing has it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.get(), Qt::Key(k), m);
  };

  // Tabs step forward and back, wrapping.
  struct TStep {
    int Key;
    Qt::KeyboardModifiers Mods;
    int Index;
  };
  // The file opened last is active, so the steps begin at index 2: forward wraps to 0, then 1;
  // back gives 0, then wraps to 2.
  for (const TStep& s : {TStep{Qt::Key_Tab, Qt::ControlModifier, 0},
                         TStep{Qt::Key_Tab, Qt::ControlModifier, 1},
                         TStep{Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
                         TStep{Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2}}) {
    key(s.Key, s.Mods);
    EXPECT_EQ(f->TabControl()->currentIndex(), s.Index);
  }

  // Zoom in and out, then fit (our own Ctrl+F fits as well).
  f->TabControl()->setCurrentIndex(0);
  TVevozAdView* v = f->ActiveVevozAdView();
  const double fit = v->Zoom();
  key(Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_GT(v->Zoom(), fit);
  EXPECT_FALSE(f->ZoomToFit());
  const double in = v->Zoom();
  key(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_LT(v->Zoom(), in);
  key(Qt::Key_0, Qt::ControlModifier);
  EXPECT_TRUE(f->ZoomToFit());
  EXPECT_DOUBLE_EQ(v->Zoom(), fit);
  f->ZoomClick(200);
  key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(f->ZoomToFit());

  // F1 is the manual's own key: it opens the page once.
  key(Qt::Key_F1, Qt::NoModifier);
  EXPECT_EQ(urls, (std::vector<std::string>{IEWebSite() + "manual/"}));
  // Compares the keys of each standard command with those of our own commands. Qt runs neither
  // action when two enabled ones share a shortcut in the same window, so an overlap would silence
  // both.
  for (const char* n : {"CloseTab", "NextTab", "PreviousTab", "ZoomIn", "ZoomOut", "Fit", "Help"}) {
    ASSERT_NE(f->StandardKeyAction(n), nullptr) << n;
    for (const QKeySequence& k : f->StandardKeyAction(n)->shortcuts())
      for (const char* own : {"OnlineManual1", "ZoomtoFit1", "Open1", "New1", "ExternalEditor1", "RemoveFile1",
                              "RenameFile1", "MoveFile1", "SetAsWallpaper1"})
        EXPECT_FALSE(f->Action(own)->shortcuts().contains(k)) << n << " " << k.toString().toStdString();
  }

  // Ctrl+F4 closes the active tab (asking first for a modified image); Ctrl+W is Set As Wallpaper's.
  EXPECT_FALSE(f->StandardKeyAction("CloseTab")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W)));
  // The active page is big.png, where only the zoom was changed. That does not count as a
  // modification, so it closes without a prompt.
  key(Qt::Key_F4, Qt::ControlModifier);
  EXPECT_EQ(f->PageCount(), 2);
  f->ActiveVevozAdView()->Proc()->Negative();
  fScript.Press("Cancel");
  key(Qt::Key_F4, Qt::ControlModifier);
  EXPECT_EQ(f->PageCount(), 2);
  EXPECT_EQ(fScript.Messages.size(), 1u);
  fScript.Press("No");
  EXPECT_TRUE(CloseWindow(*f));
}

} // namespace
