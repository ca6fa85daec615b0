// The tree view's folder panel: a picked folder fills the thumbnail strip, a picked thumbnail opens
// in the active tab, Next and Previous move its selection; the panel's width, the path field, the
// strip's selection with Ctrl and Shift, its order, its pictures' orientation and its wheel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QLocale>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QScrollBar>
#include <QWheelEvent>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/main_form.h"
#include "app_test_support.h"
#include "app_xvfb_support.h"
#include "folder_tree_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "browser/mview.h"
#include "platform/gui/control_host.h"
#include "platform/gui/queued_call.h"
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
  void DriveTheWheelOverTheStrip();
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
  // Runs the strip's pending loads to their end.
  static void WaitForStrip(TMainForm& f) {
    TVevozAdMView* s = f.ThumbnailStrip();
    for (int i = 0; i < 2000; ++i) {
      f.ThumbnailStrip()->Repaint();
      IEProcessQueuedCalls();
      QApplication::processEvents();
      if (s->ThreadRequests().empty() && s->LoaderJobCount() == 0 && s->LoadResultCount() == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Pump();
  }
  // Where the strip's input arrives.
  static QWidget* StripWidget(TMainForm& f) { return f.ThumbnailStripHost()->Viewport(); }
  // Clicks the middle of thumbnail idx with the keys held, scrolled into view first.
  static void ClickThumbnail(TMainForm& f, int32_t idx, Qt::KeyboardModifiers Keys) {
    TVevozAdMView* s = f.ThumbnailStrip();
    const TPoint cell = s->ThumbSizeInfo(itsCell);
    s->SetViewY(s->GetImageY(idx));
    Pump();
    const QPoint at(s->GetImageX(idx) - s->ViewX() + cell.X / 2, s->GetImageY(idx) - s->ViewY() + cell.Y / 2);
    QTest::mouseClick(StripWidget(f), Qt::LeftButton, Keys, at);
    Pump();
  }
  static std::vector<std::string> SelectedNames(TMainForm& f) {
    TVevozAdMView* s = f.ThumbnailStrip();
    std::vector<std::string> r;
    for (int32_t i = 0; i < s->MultiSelectedImagesCount(); ++i)
      r.push_back(fs::path(s->GetImageFileName(s->GetMultiSelectedImages(i))).filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
  // The resident memory of this process, in bytes.
  static int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * int64_t(::sysconf(_SC_PAGESIZE));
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
  apptest::FinishFileWork(&*f);
  Pump();
  EXPECT_EQ(f->DirectoryField()->text().toStdString(), Dir("other"));
  EXPECT_EQ(StripNames(*f), (std::vector<std::string>{"solo.png"}));
  EXPECT_EQ(f->PageCount(), 1);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("other/solo.png"));

  // A thumbnail picked in the strip opens in the active tab.
  f->FolderTreeFolderChange(Dir("pics"));
  apptest::FinishFileWork(&*f);
  Pump();
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img2.png"));
  TVevozAdMView* strip = f->ThumbnailStrip();
  strip->OnImageSelect(strip, 2);
  // The pick is taken up from the event loop: the file work it starts is waited for after that.
  Pump();
  apptest::FinishFileWork(&*f);
  Pump();
  EXPECT_EQ(f->PageCount(), 1);
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img10.png"));
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Width(), 320);
}

// A click in the folder tree hands the keys to the thumbnail strip: the arrows then browse the
// strip's pictures, not the tree's folders.
TEST_F(MainFormStrip, AClickInTheFolderTreeLetsTheArrowsBrowseTheStrip) {
  auto f = Start({Dir("other/solo.png")});
  f->SetViewType(gvtTreeView);
  Pump();
  f->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
  QTreeView* tree = f->FolderTree();
  auto* model = qobject_cast<QFileSystemModel*>(tree->model());
  ASSERT_NE(model, nullptr);
  const QModelIndex pics = model->index(QString::fromStdString(Dir("pics")));
  ASSERT_TRUE(pics.isValid());
  // Until the tree has read the folders on the way and shows the row.
  for (int i = 0; i < 500; ++i) {
    tree->scrollTo(pics);
    Pump();
    if (tree->viewport()->rect().contains(tree->visualRect(pics).center())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(tree->viewport()->rect().contains(tree->visualRect(pics).center()));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(pics).center());
  apptest::FinishFileWork(&*f);
  Pump();
  ASSERT_EQ(f->ActivePage()->TheFileName, Dir("pics/img2.png"));
  EXPECT_EQ(QApplication::focusWidget(), StripWidget(*f));

  // Down steps to a thumbnail below, which opens; the tree stays on the folder.
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  // The pick is opened once the key is over.
  Pump();
  apptest::FinishFileWork(&*f);
  Pump();
  EXPECT_NE(Selected(*f), "img2.png");
  EXPECT_EQ(fs::path(f->ActivePage()->TheFileName).filename().string(), Selected(*f));
  EXPECT_EQ(tree->currentIndex(), pics);
}

TEST_F(MainFormStrip, NextAndPreviousMoveTheStripSelection) {
  auto f = Start({Dir("pics/img2.png")});
  f->SetViewType(gvtTreeView);
  Pump();
  ASSERT_EQ(Selected(*f), "img2.png");
  f->btnNextClick();
  apptest::FinishFileWork(&*f);
  Pump();
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img3.png"));
  EXPECT_EQ(Selected(*f), "img3.png");
  f->btnNextClick();
  apptest::FinishFileWork(&*f);
  Pump();
  EXPECT_EQ(Selected(*f), "img10.png");
  f->btnPreviousClick();
  apptest::FinishFileWork(&*f);
  f->btnPreviousClick();
  apptest::FinishFileWork(&*f);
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
  apptest::FinishFileWork(&*f);
  Pump();
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/arch.zip/inner/z.png"));
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Width(), 64);
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Height(), 48);
}

TEST_F(MainFormStrip, TheFolderPanelOpensAtAUsableWidthOnAFreshProfile) {
  // The settings folder is new and empty: nothing tells the panel's width.
  const std::vector<std::vector<std::string>> starts = {{Dir("pics/img2.png")}, {}};
  for (const auto& args : starts) {
    SCOPED_TRACE(args.empty() ? "no file" : args[0]);
    auto f = Start(args);
    f->SetViewType(gvtTreeView);
    // Settled: the splitter lays its panes out late.
    WaitForStrip(*f);
    // Room for the strip's 150-pixel thumbnails at least.
    EXPECT_GE(f->FolderPanel()->width(), 150);
    EXPECT_TRUE(f->FolderTree()->isVisible());
    // Back from full screen, and from the simple view, it comes at its width again.
    f->SetFullScreen(true);
    Pump();
    f->SetFullScreen(false);
    WaitForStrip(*f);
    EXPECT_GE(f->FolderPanel()->width(), 150);
    f->SetViewType(gvtSimpleView);
    Pump();
    f->SetViewType(gvtTreeView);
    WaitForStrip(*f);
    EXPECT_GE(f->FolderPanel()->width(), 150);
    f->close();
    Pump();
  }
}

TEST_F(MainFormStrip, ReturnInThePathFieldOpensTheTypedPath) {
  auto f = Start({Dir("pics/img2.png")});
  f->SetViewType(gvtTreeView);
  Pump();
  QLineEdit* field = f->DirectoryField();
  auto type = [&](const std::string& Text, int Key) {
    field->setFocus();
    field->setText(QString::fromStdString(Text));
    QTest::keyClick(field, Qt::Key(Key));
    apptest::FinishFileWork(&*f);
    Pump();
  };
  // A folder: the strip shows it and its first picture opens; the window stays as it was.
  type(Dir("other") + "/", Qt::Key_Return);
  EXPECT_FALSE(f->IsFullScreen());
  EXPECT_EQ(field->text().toStdString(), Dir("other"));
  EXPECT_EQ(StripNames(*f), (std::vector<std::string>{"solo.png"}));
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("other/solo.png"));
  // A picture: it opens, its folder around it.
  type(Dir("pics/img3.png"), Qt::Key_Enter);
  EXPECT_FALSE(f->IsFullScreen());
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img3.png"));
  EXPECT_EQ(Selected(*f), "img3.png");
  EXPECT_EQ(field->text().toStdString(), Dir("pics"));
  // Neither: said so, and the panel stays where it was.
  fScript.Press("OK");
  type(Dir("missing"), Qt::Key_Return);
  EXPECT_EQ(fScript.Messages, (std::vector<std::string>{"Folder not found: " + Dir("missing")}));
  EXPECT_FALSE(f->IsFullScreen());
  EXPECT_EQ(field->text().toStdString(), Dir("pics"));
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img3.png"));
  EXPECT_EQ(f->PageCount(), 1);
}

TEST_F(MainFormStrip, CtrlAndShiftClicksSelectSeveralThumbnails) {
  auto f = Start({Dir("pics/img2.png")});
  f->SetViewType(gvtTreeView);
  Pump();
  ASSERT_EQ(StripNames(*f), (std::vector<std::string>{"img2.png", "img3.png", "img10.png"}));
  // Shift takes the range from the open picture's thumbnail; Ctrl takes one away and adds it
  // again. The open picture stays.
  ClickThumbnail(*f, 2, Qt::ShiftModifier);
  EXPECT_EQ(SelectedNames(*f), (std::vector<std::string>{"img10.png", "img2.png", "img3.png"}));
  ClickThumbnail(*f, 1, Qt::ControlModifier);
  EXPECT_EQ(SelectedNames(*f), (std::vector<std::string>{"img10.png", "img2.png"}));
  ClickThumbnail(*f, 1, Qt::ControlModifier);
  EXPECT_EQ(SelectedNames(*f), (std::vector<std::string>{"img10.png", "img2.png", "img3.png"}));
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img2.png"));
  EXPECT_EQ(f->PageCount(), 1);
  // A plain click picks one thumbnail and opens it.
  ClickThumbnail(*f, 1, Qt::NoModifier);
  apptest::FinishFileWork(f.get());
  EXPECT_EQ(SelectedNames(*f), (std::vector<std::string>{"img3.png"}));
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img3.png"));
}

// As in desktop lists: Ctrl+click adds a thumbnail and makes it the anchor, Shift+click takes the
// range from the anchor; neither opens another picture.
TEST_F(MainFormStrip, ShiftExtendsFromTheAnchorWithoutOpening) {
  fs::create_directories(Dir("six"));
  for (int i = 1; i <= 6; ++i) apptest::WritePng(Dir("six/0" + std::to_string(i) + ".png"), 20 + i, 10, i);
  auto f = Start({Dir("six/01.png")});
  f->SetViewType(gvtTreeView);
  Pump();
  WaitForStrip(*f);
  ClickThumbnail(*f, 0, Qt::NoModifier);
  apptest::FinishFileWork(f.get());
  ClickThumbnail(*f, 2, Qt::ControlModifier);
  apptest::FinishFileWork(f.get());
  EXPECT_EQ(SelectedNames(*f), (std::vector<std::string>{"01.png", "03.png"}));
  ClickThumbnail(*f, 5, Qt::ShiftModifier);
  apptest::FinishFileWork(f.get());
  EXPECT_EQ(SelectedNames(*f), (std::vector<std::string>{"03.png", "04.png", "05.png", "06.png"}));
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("six/01.png"));
  EXPECT_EQ(f->PageCount(), 1);
  // A plain click inside the range picks that one thumbnail and opens it.
  ClickThumbnail(*f, 3, Qt::NoModifier);
  apptest::FinishFileWork(f.get());
  EXPECT_EQ(SelectedNames(*f), (std::vector<std::string>{"04.png"}));
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("six/04.png"));
  // The window's Right arrow (Next) opens the next picture, and the strip follows it alone.
  QTest::keyClick(f.get(), Qt::Key_Right);
  apptest::FinishFileWork(f.get());
  Pump();
  EXPECT_EQ(SelectedNames(*f), (std::vector<std::string>{"05.png"}));
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("six/05.png"));
}

// The folder tree shows the open file's folder, and keeps its row where it stands while folders
// come into a parent folder above it.
TEST_F(MainFormStrip, TheFolderTreeShowsTheFolderAndStaysWhileAParentChanges) {
  apptest::MakeBusyFolder(Dir("busy"));
  auto f = Start({Dir("busy/zz/x.png")});
  f->SetViewType(gvtTreeView);
  EXPECT_FALSE(apptest::CheckTreeStaysWhileParentChanges(f->FolderTree(), Dir("busy")).isEmpty());
}

TEST_F(MainFormStrip, SortCommandsReorderTheStrip) {
  // Dates apart and known, newest last: img3, img10, img2.
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(Dir("pics/img3.png"), now - std::chrono::hours(3));
  fs::last_write_time(Dir("pics/img10.png"), now - std::chrono::hours(2));
  fs::last_write_time(Dir("pics/img2.png"), now - std::chrono::hours(1));
  std::vector<std::string> bySize = {"img2.png", "img3.png", "img10.png"};
  std::stable_sort(bySize.begin(), bySize.end(), [&](const std::string& a, const std::string& b) {
    return fs::file_size(Dir("pics/" + a)) < fs::file_size(Dir("pics/" + b));
  });
  auto f = Start({Dir("pics/img2.png")});
  f->SetViewType(gvtTreeView);
  Pump();
  struct TCase {
    const char* Command;
    std::vector<std::string> Order;
  };
  const TCase cases[] = {
      {"FileName1", {"img10.png", "img2.png", "img3.png"}},
      {"DateandTime1", {"img3.png", "img10.png", "img2.png"}},
      {"FileSize1", bySize},
      {"FileNameNaturalLogic1", {"img2.png", "img3.png", "img10.png"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    apptest::TriggerAction(f.get(), c.Command);
    EXPECT_EQ(StripNames(*f), c.Order);
    // The open picture stays open and selected.
    EXPECT_EQ(Selected(*f), "img2.png");
    EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/img2.png"));
  }
}

TEST_F(MainFormStrip, ThumbnailsStandAsTheirExifOrientationSays) {
  if (!pixtest::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  fs::create_directories(Dir("turned"));
  const std::string turned = Dir("turned/wide.jpg");
  {
    TIEBitmap b(96, 48, clRed, 255);
    TVevozAdIO::CreateFromBitmap(&b)->SaveToFile(turned);
  }
  // Orientation 6: the camera was turned, the picture stands 48 x 96.
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool({"exiftool", "-q", "-overwrite_original", "-n",
                                                   "-Orientation=6", turned})));
  auto f = Start({turned});
  f->SetViewType(gvtTreeView);
  Pump();
  TVevozAdMView* s = f->ThumbnailStrip();
  ASSERT_EQ(s->ImageCount(), 1);
  // The strip's picture of it stands as the open picture does.
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Width(), 48);
  TIEBitmap* thumb = s->GetTIEBitmap(0, false);
  ASSERT_NE(thumb, nullptr);
  EXPECT_LT(thumb->Width(), thumb->Height());
  s->ReleaseBitmap(0, false);
}

// 200 wheel notches each way over the strip: the cells stay within the view, memory and time stay
// bounded.
void MainFormStrip::DriveTheWheelOverTheStrip() {
  auto f = Start({Dir("pics/img2.png")});
  f->SetViewType(gvtTreeView);
  Pump();
  WaitForStrip(*f);
  TVevozAdMView* s = f->ThumbnailStrip();
  QWidget* w = StripWidget(*f);
  const int64_t before = ResidentBytes();
  const auto started = std::chrono::steady_clock::now();
  double largest = s->Zoom();
  // 200 notches each way: one of the two zooms in.
  for (const int delta : {120, -120}) {
    for (int i = 0; i < 200; ++i) {
      const QPointF at(w->width() / 2.0, w->height() / 2.0);
      QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
      QApplication::sendEvent(w, &e);
      w->repaint();
      largest = std::max(largest, s->Zoom());
      const TPoint cell = s->ThumbSizeInfo(itsCell);
      ASSERT_LE(cell.X, s->ClientWidth()) << "notch " << i << " zoom " << s->Zoom();
      ASSERT_LE(cell.Y, s->ClientHeight()) << "notch " << i << " zoom " << s->Zoom();
    }
    WaitForStrip(*f);
  }
  EXPECT_GT(largest, 100.0);
  // Generous bounds: the fault took gigabytes and minutes.
  EXPECT_LT(ResidentBytes() - before, int64_t(1) << 30);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
}

TEST_F(MainFormStrip, TheWheelOverTheStripKeepsThumbnailsWithinIt) { DriveTheWheelOverTheStrip(); }

// The same in the real window, where the wheel reaches the strip through the X server's platform.
TEST_F(MainFormStrip, TheWheelOverTheStripInARealWindowKeepsThumbnailsWithinIt) {
  bool skipped = false;
  std::string out;
  if (apptest::RanInXvfbChild("PIXMORA_XVFB_STRIP_WHEEL_CHILD", skipped, out)) {
    if (skipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  DriveTheWheelOverTheStrip();
}

}  // namespace
