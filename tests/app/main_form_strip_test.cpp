// The tree view's thumbnail strip: a picked folder fills it, a picked thumbnail opens in the active
// tab, and Next and Previous move its selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QTabWidget>

#include <filesystem>

#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "browser/mview.h"
#include "view/vevozad_view.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;

class MainFormStrip : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    fs::create_directories(Dir("pics"));
    apptest::WritePng(Dir("pics/img10.png"), 320, 200, 2);
    apptest::WritePng(Dir("pics/img2.png"), 640, 480, 1);
    apptest::WritePng(Dir("pics/img3.png"), 100, 80, 3);
    EXPECT_TRUE(pixtest::WriteFileText(Dir("pics/readme.txt"), "not an image"));
    fs::create_directories(Dir("other"));
    apptest::WritePng(Dir("other/solo.png"), 50, 40, 4);
  }
  std::unique_ptr<TMainForm> Start(const std::vector<std::string>& Args) {
    return apptest::ShowForm<TMainForm>(Args);
  }
  static void Pump() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  static std::vector<std::string> StripNames(TMainForm& f) {
    std::vector<std::string> r;
    for (int32_t i = 0; i < f.ThumbnailStrip()->ImageCount(); ++i)
      r.push_back(fs::path(f.ThumbnailStrip()->GetImageFileName(i)).filename().string());
    return r;
  }
  static std::string Selected(TMainForm& f) {
    const int32_t s = f.ThumbnailStrip()->SelectedImage();
    return s < 0 ? std::string() : fs::path(f.ThumbnailStrip()->GetImageFileName(s)).filename().string();
  }
  apptest::TDialogScript fScript;
};

TEST_F(MainFormStrip, FolderPickFillsTheStripAndThumbnailsOpenInTheActiveTab) {
  auto f = Start({Dir("pics/img2.png")});
  f->SetViewType(gvtTreeView);
  Pump();
  // The open file's folder in natural order, the open file selected.
  EXPECT_EQ(StripNames(*f), (std::vector<std::string>{"img2.png", "img3.png", "img10.png"}));
  EXPECT_EQ(Selected(*f), "img2.png");

  // Picking another folder fills the strip and opens its first image in the same tab.
  f->FolderTreeFolderChange(Dir("other"));
  Pump();
  EXPECT_EQ(f->DirectoryField()->text().toStdString(), Dir("other"));
  EXPECT_EQ(StripNames(*f), (std::vector<std::string>{"solo.png"}));
  EXPECT_EQ(f->PageCount(), 1);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("other/solo.png"));

  // A thumbnail picked in the strip opens in the active tab.
  f->FolderTreeFolderChange(Dir("pics"));
  Pump();
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img2.png"));
  TVevozAdMView* strip = f->ThumbnailStrip();
  strip->OnImageSelect(strip, 2);
  Pump();
  EXPECT_EQ(f->PageCount(), 1);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img10.png"));
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Width(), 320);
}

TEST_F(MainFormStrip, NextAndPreviousMoveTheStripSelection) {
  auto f = Start({Dir("pics/img2.png")});
  f->SetViewType(gvtTreeView);
  Pump();
  ASSERT_EQ(Selected(*f), "img2.png");
  f->btnNextClick();
  Pump();
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img3.png"));
  EXPECT_EQ(Selected(*f), "img3.png");
  f->btnNextClick();
  Pump();
  EXPECT_EQ(Selected(*f), "img10.png");
  f->btnPreviousClick();
  f->btnPreviousClick();
  Pump();
  EXPECT_EQ(Selected(*f), "img2.png");
  EXPECT_EQ(StripNames(*f).size(), 3u);
}

TEST_F(MainFormStrip, PicturesInsideZipArchivesOpen) {
  // Made outside the listed folder, then packed.
  fs::create_directories(Dir("pack/inner"));
  apptest::WritePng(Dir("pack/inner/z.png"), 64, 48, 5);
  ASSERT_TRUE(pixtest::Succeeded(
      pixtest::RunTool({"sh", "-c", "cd \"$0\" && zip -r -q \"$1\" .", Dir("pack"), Dir("pics/arch.zip")})));
  auto f = Start({Dir("pics/img2.png")});
  // The program registers the archive reader at start-up: a name inside the archive loads.
  EXPECT_TRUE(IEGlobalSettings()->ActivePlugIns().Contains(iepiSevenZip));
  f->OpenFileInCurrentTab(Dir("pics/arch.zip/inner/z.png"), false, 0, 0, 0, 0);
  Pump();
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/arch.zip/inner/z.png"));
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Width(), 64);
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Height(), 48);
}

}  // namespace
