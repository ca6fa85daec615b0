// A folder's images are every file the program opens: Next and Previous step through Photoshop,
// layered and PDF files and ZIP archives as through any other, and on from a file the list leaves
// out; the open dialogs offer the same list, the tree view's strip shows it, and an archive picked
// in the folder panel is browsed as a folder. Names given relative to the current folder are made
// absolute where they come in.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app_test_support.h"
#include "browser/mview.h"
#include "support/tool_runner.h"
#include "support/video_clip.h"
#include "components/vevozad_io.h"
#include "platform/gui/control_host.h"
#include "platform/gui/media_player.h"
#include "platform/gui/timer.h"
#include "platform/gui/dialogs.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

class MainFormFolder : public apptest::TAppFixture {
protected:
  // A picture folder: a.png, b.pdf (one page), c.zip (in1.png, in2.png and a folder), c2.xyz (a
  // PNG under an extension nobody lists), d.png.
  void MakeFolder() {
    fs::create_directories(Dir("pics"));
    apptest::WritePng(Dir("pics/a.png"), 40, 30, 1);
    {
      TVevozAdView v;
      ASSERT_TRUE(v.IO()->LoadFromFile(Dir("pics/a.png"), true));
      v.IO()->SaveToFile(Dir("pics/b.pdf"));
      ASSERT_TRUE(fs::exists(Dir("pics/b.pdf")));
    }
    fs::create_directories(Dir("pack/sub"));
    apptest::WritePng(Dir("pack/in1.png"), 20, 10, 3);
    apptest::WritePng(Dir("pack/in2.png"), 30, 10, 4);
    apptest::WritePng(Dir("pack/sub/deep.png"), 10, 10, 5);
    ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(
        {pixtest::ReferencePython(), "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
         "    for n in ('in1.png', 'sub/deep.png', 'in2.png'): z.write(sys.argv[2] + '/' + n, n)\n",
         Dir("pics/c.zip"), Dir("pack")})));
    fs::copy_file(Dir("pics/a.png"), Dir("pics/c2.xyz"));
    apptest::WritePng(Dir("pics/d.png"), 50, 20, 2);
  }
  static void Step(TMainForm& F, bool Next) {
    if (Next) F.btnNextClick();
    else F.btnPreviousClick();
    apptest::FinishFileWork(&F);
  }
  static std::vector<std::string> StripNames(TMainForm& F) {
    std::vector<std::string> r;
    for (int32_t i = 0; i < F.ThumbnailStrip()->ImageCount(); ++i)
      r.push_back(fs::path(F.ThumbnailStrip()->GetImageFileName(i)).filename().string());
    return r;
  }
  static std::string Selected(TMainForm& F) {
    const int32_t s = F.ThumbnailStrip()->SelectedImage();
    return s < 0 ? std::string() : F.ThumbnailStrip()->GetImageFileName(s);
  }
  apptest::TDialogScript fScript;
};

TEST_F(MainFormFolder, NextAndPreviousStepThroughEveryFileTheProgramOpens) {
  fs::create_directories(Dir("pics"));
  apptest::WritePng(Dir("pics/a.png"), 40, 30, 1);
  fs::copy_file(PIXMORA_TESTDATA "/psd/pillow/hopper.psd", Dir("pics/b.psd"));
  {
    TVevozAdView v;
    ASSERT_TRUE(v.IO()->LoadFromFile(Dir("pics/a.png"), true));
    v.LayersAdd(ielkImage, 5, 5, 10, 10);
    v.LayersSaveToFile(Dir("pics/c.pxl"), -1);
  }
  apptest::WritePng(Dir("pics/d.png"), 50, 20, 2);
  ASSERT_TRUE(pixtest::WriteFileText(Dir("pics/e.txt"), "not an image"));
  const std::vector<std::string> order = {"a.png", "b.psd", "c.pxl", "d.png"};
  // With the installed list of extensions and without one.
  for (bool installedList : {true, false}) {
    if (!installedList) fs::remove(Dir("program/supported-extensions.txt"));
    TMainForm f({Dir("pics/a.png")});
    f.show();
    f.FormShow();
    apptest::FinishFileWork(&f);
    for (size_t i = 1; i < order.size(); ++i) {
      f.btnNextClick();
      apptest::FinishFileWork(&f);
      EXPECT_EQ(f.ActivePage()->TheFileName, Dir("pics/" + order[i])) << installedList;
    }
    f.btnNextClick(); // the last: no wrap-around, and the text file is no image
    apptest::FinishFileWork(&f);
    EXPECT_EQ(f.ActivePage()->TheFileName, Dir("pics/d.png")) << installedList;
    for (size_t i = order.size() - 1; i-- > 0;) {
      f.btnPreviousClick();
      apptest::FinishFileWork(&f);
      EXPECT_EQ(f.ActivePage()->TheFileName, Dir("pics/" + order[i])) << installedList;
    }

    // Both open dialogs gather the same files in their first item.
    std::vector<std::string> filters;
    IESetDialogScript([&](TObject* d) {
      filters.push_back(static_cast<TOpenDialog*>(d)->Filter);
      return false;
    });
    f.Action("Open1")->trigger();
    apptest::FinishFileWork(&f);
    f.Action("OpenPlace1")->trigger();
    apptest::FinishFileWork(&f);
    IESetDialogScript(nullptr);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0], filters[1]);
    const std::string first = filters[0].substr(0, filters[0].find('|', filters[0].find('|') + 1));
    for (const char* p : {"*.png", "*.psd", "*.pxl", "*.jpg", "*.tif"})
      EXPECT_NE(first.find(p), std::string::npos) << p << " in " << first;
    EXPECT_EQ(first.find("*.txt"), std::string::npos) << first;
    f.close();
  }
}

TEST_F(MainFormFolder, DocumentsAndArchivesAreInTheListAndStepsGoOnFromFilesItLeavesOut) {
  MakeFolder();
  auto f = apptest::ShowForm<TMainForm>({Dir("pics/a.png")});
  f->SetViewType(gvtTreeView);
  apptest::PumpEvents();
  // The strip lists what the program opens; a name it does not know stays out.
  EXPECT_EQ(StripNames(*f), (std::vector<std::string>{"a.png", "b.pdf", "c.zip", "d.png"}));
  const std::vector<std::string> order = {"a.png", "b.pdf", "c.zip", "d.png"};
  for (size_t i = 1; i < order.size(); ++i) {
    Step(*f, true);
    EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/" + order[i]));
    EXPECT_EQ(Selected(*f), Dir("pics/" + order[i]));
  }
  // The archive opened on its first picture, the document on its page.
  for (size_t i = order.size() - 1; i-- > 0;) Step(*f, false);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/a.png"));

  // From a file the list leaves out, Next and Previous go on from its place in the order.
  f->OpenFileInCurrentTab(Dir("pics/c2.xyz"), false, 0, 0, 0, 0);
  apptest::FinishFileWork(f.get());
  ASSERT_EQ(f->ActivePage()->TheFileName, Dir("pics/c2.xyz"));
  Step(*f, true);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/d.png"));
  f->OpenFileInCurrentTab(Dir("pics/c2.xyz"), false, 0, 0, 0, 0);
  apptest::FinishFileWork(f.get());
  Step(*f, false);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/c.zip"));
  EXPECT_TRUE(fScript.Messages.empty()) << fScript.Messages[0];
}

// A camera RAW whose sensor data is cut off cannot be opened: Next (the Right key and the toolbar
// button) says so once and then goes on past it, Previous as well, from a picture or a video
// before it; the slideshow passes it too.
TEST_F(MainFormFolder, NextAndPreviousPassAFileThatCannotBeOpened) {
  std::string why;
  const bool video = IEMediaPlaybackAvailable(why);
  for (const char* before : {"2.png", "2.mp4"}) {
    if (std::string(before) == "2.mp4" && !video) {
      std::cout << "no video: " << why << "\n";
      continue;
    }
    SCOPED_TRACE(before);
    fs::remove_all(Dir("pics"));
    fs::create_directories(Dir("pics"));
    ASSERT_TRUE(pixtest::WriteFileText(Dir("program/supported-extensions.txt"), ".png\r\n.mp4\r\n.cr2\r\n"));
    apptest::WritePng(Dir("pics/1.png"), 30, 20, 1);
    if (std::string(before) == "2.mp4") fs::copy_file(pixtest::kVideoClip, Dir("pics/2.mp4"));
    else apptest::WritePng(Dir("pics/2.png"), 40, 30, 2);
    fs::copy_file(PIXMORA_TESTDATA "/raw/exiftool/CanonRaw.cr2", Dir("pics/3.cr2"));
    apptest::WritePng(Dir("pics/4.png"), 50, 20, 3);
    auto f = apptest::ShowForm<TMainForm>({Dir("pics/") + before});
    f->SetViewType(gvtTreeView);
    apptest::PumpEvents();
    ASSERT_EQ(f->ActivePage()->TheFileName, Dir("pics/") + before);
    fScript.Reset();
    QWidget* viewport = f->ActivePage()->Host()->Viewport();
    const auto right = [&] {
      QTest::keyClick(viewport, Qt::Key_Right);
      apptest::FinishFileWork(f.get());
    };

    fScript.Press("OK");
    right();
    ASSERT_EQ(fScript.Messages.size(), 1u);
    EXPECT_NE(fScript.Messages[0].find("3.cr2"), std::string::npos) << fScript.Messages[0];
    EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/") + before);
    right();
    EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/4.png"));
    EXPECT_EQ(Selected(*f), Dir("pics/4.png"));
    EXPECT_EQ(fScript.Messages.size(), 1u);

    fScript.Press("OK");
    apptest::TriggerAction(f.get(), "btnPrevious");
    ASSERT_EQ(fScript.Messages.size(), 2u);
    EXPECT_NE(fScript.Messages[1].find("3.cr2"), std::string::npos) << fScript.Messages[1];
    EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/4.png"));
    apptest::TriggerAction(f.get(), "btnPrevious");
    EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/") + before);
    EXPECT_EQ(Selected(*f), Dir("pics/") + before);
    EXPECT_EQ(fScript.Messages.size(), 2u);

    // The slideshow from the picture (a video is played to its end first).
    if (std::string(before) == "2.png") {
      f->btnSlideshowClick();
      fScript.Press("OK");
      f->TimerSlideshow()->Tick();
      apptest::FinishFileWork(f.get());
      EXPECT_EQ(fScript.Messages.size(), 3u);
      EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/2.png"));
      f->TimerSlideshow()->Tick();
      apptest::FinishFileWork(f.get());
      EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/4.png"));
      EXPECT_EQ(fScript.Messages.size(), 3u);
      f->StopSlideshow();
    }
    EXPECT_EQ(fScript.Pending(), 0u);
    f->close();
  }
}

TEST_F(MainFormFolder, AnArchivePickedInTheFolderPanelIsBrowsedAsAFolder) {
  MakeFolder();
  auto f = apptest::ShowForm<TMainForm>({Dir("pics/a.png")});
  f->SetViewType(gvtTreeView);
  apptest::PumpEvents();
  // The folder tree holds the archive beside the folders, once it has read the folder.
  auto* model = qobject_cast<QFileSystemModel*>(f->FolderTree()->model());
  ASSERT_NE(model, nullptr);
  const QModelIndex pics = model->index(QString::fromStdString(Dir("pics")));
  f->FolderTree()->expand(pics);
  for (int i = 0; i < 500 && model->rowCount(pics) == 0; ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
  std::vector<std::string> inTree;
  for (int r = 0; r < model->rowCount(pics); ++r) inTree.push_back(model->fileName(model->index(r, 0, pics)).toStdString());
  EXPECT_EQ(inTree, std::vector<std::string>{"c.zip"});

  // Picked: the strip shows its pictures and the first opens.
  f->FolderTreeFolderChange(Dir("pics/c.zip"));
  apptest::FinishFileWork(f.get());
  EXPECT_EQ(StripNames(*f), (std::vector<std::string>{"in1.png", "in2.png"}));
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/c.zip/in1.png"));
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Width(), 20);
  // Next and Previous step through the archive, and the strip follows.
  Step(*f, true);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/c.zip/in2.png"));
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Width(), 30);
  EXPECT_EQ(Selected(*f), Dir("pics/c.zip/in2.png"));
  Step(*f, true);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/c.zip/in2.png"));
  Step(*f, false);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/c.zip/in1.png"));

  // Typed in the path field with Return, the archive is a folder too.
  f->FolderTreeFolderChange(Dir("pics"));
  apptest::FinishFileWork(f.get());
  QLineEdit* field = f->DirectoryField();
  field->setFocus();
  field->setText(QString::fromStdString(Dir("pics/c.zip")));
  QTest::keyClick(field, Qt::Key_Return);
  apptest::FinishFileWork(f.get());
  EXPECT_EQ(StripNames(*f), (std::vector<std::string>{"in1.png", "in2.png"}));
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/c.zip/in1.png"));
  EXPECT_TRUE(fScript.Messages.empty()) << fScript.Messages[0];
}

// Started in the picture's folder with its bare name: the tree view, the path field and Next keep
// the folder, not ".".
TEST_F(MainFormFolder, ARelativeNameIsMadeAbsoluteAtTheDoor) {
  MakeFolder();
  const fs::path was = fs::current_path();
  fs::current_path(Dir("pics"));
  struct TBack {
    fs::path To;
    ~TBack() { fs::current_path(To); }
  } back{was};
  auto f = apptest::ShowForm<TMainForm>({"a.png"});
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/a.png"));
  f->SetViewType(gvtTreeView);
  apptest::PumpEvents();
  EXPECT_EQ(f->DirectoryField()->text().toStdString(), Dir("pics"));
  EXPECT_EQ(StripNames(*f).size(), 4u);
  Step(*f, true);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/b.pdf"));
  EXPECT_EQ(f->DirectoryField()->text().toStdString(), Dir("pics"));
  EXPECT_EQ(Selected(*f), Dir("pics/b.pdf"));
  auto* model = qobject_cast<QFileSystemModel*>(f->FolderTree()->model());
  EXPECT_EQ(model->filePath(f->FolderTree()->currentIndex()).toStdString(), Dir("pics"));
  // The recent list and the other doors take the same form.
  f->OpenFileInCurrentTab("./../pics/d.png", false, 0, 0, 0, 0);
  apptest::FinishFileWork(f.get());
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/d.png"));
}

} // namespace
