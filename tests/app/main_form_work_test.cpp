// The main window's file work: failed opens, places, reloads and saves say why and change
// nothing; a file read in part says so; the window stays responsive while a big file or a layered
// file opens and Cancel leaves the old view; errors of views and hosts reach a message box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "platform/gui/tbitmap.h"
#include "job_test_files.h"
#include "layered_file_support.h"
#include "layers/layer.h"
#include "platform/gui/control_host.h"
#include "platform/gui/dialogs.h"
#include "platform/rtl/errors.h"
#include "view/ie_view.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

class MainFormWork : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    fs::create_directories(Dir("pics"));
    apptest::WritePng(Dir("pics/shown.png"), 64, 48, 3);
  }
  // A window showing pics/shown.png.
  std::unique_ptr<TMainForm> Start() {
    auto f = std::make_unique<TMainForm>(std::vector<std::string>{Dir("pics/shown.png")});
    f->resize(800, 600);
    f->show();
    f->FormShow();
    apptest::FinishFileWork(&*f);
    QApplication::processEvents();
    return f;
  }
  // What must not change when a file fails: the tab, its file, its picture, the recent list.
  void ExpectUnchanged(TMainForm& f, const std::string& Context) {
    EXPECT_EQ(f.PageCount(), 1) << Context;
    ASSERT_NE(f.ActivePage(), nullptr) << Context;
    EXPECT_EQ(f.ActivePage()->TheFileName, Dir("pics/shown.png")) << Context;
    TIEBitmap* b = f.ActiveVevozAdView()->IEBitmap();
    EXPECT_EQ(b->Width(), 64) << Context;
    EXPECT_EQ(b->Height(), 48) << Context;
    EXPECT_EQ(f.ActiveVevozAdView()->LayersCount(), 1) << Context;
    // apptest::WritePng's gradient with seed 3.
    const TRGB px = b->GetPixels_ie24RGB(10, 7);
    EXPECT_EQ(int(px.r), 13) << Context;
    EXPECT_EQ(int(px.g), 14) << Context;
    EXPECT_EQ(int(px.b), 38) << Context;
    EXPECT_EQ(f.Recent().Items().front(), Dir("pics/shown.png")) << Context;
    EXPECT_EQ(f.StatusText().rfind("  Size: 64 x 48, ", 0), 0u) << Context << ": " << f.StatusText();
    EXPECT_FALSE(f.FileWorkRunning()) << Context;
  }
  apptest::TDialogScript fScript;
};

TEST_F(MainFormWork, AFileThatCannotBeOpenedSaysWhyAndChangesNothing) {
  apptest::WriteTiffCutInItsFirstDirectory(Dir("pics/cut.tif"));
  ASSERT_TRUE(pixtest::WriteFileText(Dir("pics/text.png"), "not an image"));
  auto f = Start();
  struct TCase {
    const char* File;
    const char* Reason;
  } cases[] = {
      {"gone.png", "No such file or directory"},
      {"cut.tif", "TIFF: no page (the file ends inside its first directory)"},
      {"text.png", ""},
  };
  for (const TCase& c : cases) {
    fScript.Reset();
    fScript.Press("OK");
    EXPECT_TRUE(f->OpenFile(Dir(std::string("pics/") + c.File)));
    apptest::FinishFileWork(&*f);
    ASSERT_EQ(fScript.Messages.size(), 1u) << c.File;
    const std::string& m = fScript.Messages[0];
    // The heading, the path on a line of its own, and why on the next.
    EXPECT_EQ(m.rfind("Unable to open file:\n" + Dir(std::string("pics/") + c.File) + "\n", 0), 0u) << m;
    EXPECT_NE(m.find(c.Reason), std::string::npos) << m;
    ExpectUnchanged(*f, c.File);
  }
  // In the selected language, through the table the program ships.
  ASSERT_TRUE(LoadTranslationTable(PIXMORA_TESTS_DIR "/../resources/transl.dt"));
  SelectLanguage("de");
  fScript.Reset();
  fScript.Press("OK");
  f->OpenFile(Dir("pics/gone.png"));
  apptest::FinishFileWork(&*f);
  SelectLanguage("en");
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_EQ(fScript.Messages[0].rfind("Datei kann nicht geöffnet werden:\n" + Dir("pics/gone.png") + "\n", 0), 0u)
      << fScript.Messages[0];
  EXPECT_NE(fScript.Messages[0].find("No such file or directory"), std::string::npos) << fScript.Messages[0];
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/shown.png"));
  // A part of the program not built yet is named as such, not blamed on the file.
  apptest::TPendingDrawingClass pending;
  apptest::WritePendingDrawing(Dir("pics/pic.iev"));
  fScript.Reset();
  fScript.Press("OK");
  f->OpenFile(Dir("pics/pic.iev"));
  apptest::FinishFileWork(&*f);
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_EQ(fScript.Messages[0].find("Unable to open"), std::string::npos) << fScript.Messages[0];
  EXPECT_NE(fScript.Messages[0].find("is not available yet"), std::string::npos) << fScript.Messages[0];
  ExpectUnchanged(*f, "iev");
  // In tabs a failed file opens no tab.
  f->SetViewType(gvtTabsView);
  fScript.Reset();
  fScript.Press("OK");
  f->OpenFile(Dir("pics/cut.tif"));
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->PageCount(), 1);
}

TEST_F(MainFormWork, PlaceReloadAndSaveNameWhatFailed) {
  auto f = Start();
  // Open & Place: a file that cannot be read adds no layer; a good one adds its picture.
  std::string chosen = Dir("pics/gone.png");
  IESetDialogScript([&](TObject* d) {
    static_cast<TOpenDialog*>(d)->FileName = chosen;
    return true;
  });
  fScript.Press("OK");
  f->OpenPlace1Click();
  apptest::FinishFileWork(&*f);
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_EQ(fScript.Messages[0].rfind("Cannot place " + chosen + ": ", 0), 0u) << fScript.Messages[0];
  EXPECT_EQ(f->ActiveVevozAdView()->LayersCount(), 1);
  apptest::WritePng(Dir("pics/stamp.png"), 20, 10);
  chosen = Dir("pics/stamp.png");
  f->OpenPlace1Click();
  apptest::FinishFileWork(&*f);
  IESetDialogScript(nullptr);
  ASSERT_EQ(f->ActiveVevozAdView()->LayersCount(), 2);
  EXPECT_EQ(f->ActiveVevozAdView()->GetLayer(1)->GetBitmap()->Width(), 20);
  f->ActiveVevozAdView()->LayersRemove(1);
  f->ActiveVevozAdView()->SetModified(false);

  // Reload of a file gone meanwhile: the picture stays.
  fs::rename(Dir("pics/shown.png"), Dir("pics/moved.png"));
  fScript.Reset();
  fScript.Press("OK");
  f->Reopen1Click();
  apptest::FinishFileWork(&*f);
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_EQ(fScript.Messages[0].rfind("Unable to open file:\n" + Dir("pics/shown.png") + "\n", 0), 0u)
      << fScript.Messages[0];
  fs::rename(Dir("pics/moved.png"), Dir("pics/shown.png"));
  ExpectUnchanged(*f, "reload");

  // Save into a folder that does not exist: the reason, the image still modified under its name.
  f->ActiveVevozAdView()->SetModified(true);
  const std::string target = Dir("pics/none/x.png");
  IESetDialogScript([&](TObject* d) {
    static_cast<TSaveDialog*>(d)->FileName = target;
    return true;
  });
  fScript.Reset();
  fScript.Then([](QDialog* d) { d->accept(); }); // the PNG options page
  fScript.Press("OK");
  f->Action("miFileSaveToOriginalFolder")->trigger();
  apptest::FinishFileWork(&*f);
  IESetDialogScript(nullptr);
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_EQ(fScript.Messages[0].rfind("Cannot save " + target + ": ", 0), 0u) << fScript.Messages[0];
  EXPECT_NE(fScript.Messages[0].find("No such file or directory"), std::string::npos) << fScript.Messages[0];
  EXPECT_TRUE(f->ActiveVevozAdView()->Modified());
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/shown.png"));
  f->ActiveVevozAdView()->SetModified(false);
}

TEST_F(MainFormWork, AFileReadInPartIsShownAndTheStatusLineSaysSo) {
  apptest::WriteTruncatedImage(Dir("pics/cut.png"), 300, 200);
  auto f = Start();
  EXPECT_TRUE(f->OpenFile(Dir("pics/cut.png")));
  apptest::FinishFileWork(&*f);
  EXPECT_TRUE(fScript.Messages.empty());
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/cut.png"));
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Width(), 300);
  const std::string s = f->StatusText();
  EXPECT_EQ(s.rfind("  incomplete: PNG: ", 0), 0u) << s;
  EXPECT_NE(s.find("; Size: 300 x 200, "), std::string::npos) << s;
  // A whole file clears the mark.
  EXPECT_TRUE(f->OpenFile(Dir("pics/shown.png")));
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->StatusText().rfind("  Size: 64 x 48, ", 0), 0u) << f->StatusText();
}

TEST_F(MainFormWork, TheWindowStaysResponsiveWhileABigFileOpensAndCancelKeepsTheOldView) {
  apptest::WriteBigTiff(Dir("pics/big.tif"));
  auto f = Start();
  // The timer fires from the window's event loop while the file is being read.
  bool fired = false, running = false, progressShown = false, commandRefused = false;
  std::string status;
  QTimer::singleShot(0, [&] {
    fired = true;
    running = f->FileWorkRunning();
    progressShown = f->WorkProgressBar()->isVisible() && f->CancelWorkButton()->isVisible();
    status = f->StatusText();
    // Commands wait for the work: Next would replace the image being read for.
    f->Action("btnNext")->trigger();
    commandRefused = f->FileWorkRunning() && f->ActivePage()->TheFileName == Dir("pics/shown.png");
    QTest::mouseClick(f->CancelWorkButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(f->OpenFile(Dir("pics/big.tif")));
  apptest::FinishFileWork(&*f);
  EXPECT_TRUE(fired);
  EXPECT_TRUE(running);
  EXPECT_TRUE(progressShown);
  EXPECT_TRUE(commandRefused);
  EXPECT_EQ(status, "  Reading big.tif...");
  // Cancelled: no message, and everything as it was.
  EXPECT_TRUE(fScript.Messages.empty());
  EXPECT_FALSE(f->WorkProgressBar()->isVisible());
  EXPECT_FALSE(f->CancelWorkButton()->isVisible());
  ExpectUnchanged(*f, "cancelled");
  // Without Cancel the same file opens.
  EXPECT_TRUE(f->OpenFile(Dir("pics/big.tif")));
  apptest::FinishFileWork(&*f);
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Width(), 3500);
}

TEST_F(MainFormWork, ALayeredFileOpensWhileTheWindowGoesOnAndCancelKeepsTheOldView) {
  apptest::WriteManyLayerFile(Dir("back.png"), Dir("pics/many.pxl"), 12, 900, 700);
  auto f = Start();
  bool fired = false, running = false, progressShown = false;
  std::string status;
  QTimer::singleShot(0, [&] {
    fired = true;
    running = f->FileWorkRunning();
    progressShown = f->WorkProgressBar()->isVisible() && f->CancelWorkButton()->isVisible();
    status = f->StatusText();
    QTest::mouseClick(f->CancelWorkButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(f->OpenFile(Dir("pics/many.pxl")));
  // The call returned while the layers are being read.
  EXPECT_TRUE(f->FileWorkRunning());
  apptest::FinishFileWork(&*f);
  EXPECT_TRUE(fired);
  EXPECT_TRUE(running);
  EXPECT_TRUE(progressShown);
  EXPECT_EQ(status, "  Reading many.pxl...");
  EXPECT_TRUE(fScript.Messages.empty());
  ExpectUnchanged(*f, "cancelled");
  // Without Cancel its layers come.
  EXPECT_TRUE(f->OpenFile(Dir("pics/many.pxl")));
  apptest::FinishFileWork(&*f);
  EXPECT_TRUE(fScript.Messages.empty());
  EXPECT_EQ(f->ActivePage()->TheFileName, Dir("pics/many.pxl"));
  EXPECT_EQ(f->ActiveVevozAdView()->LayersCount(), 13);
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Width(), 900);
  EXPECT_FALSE(f->ActiveVevozAdView()->Modified());
}

TEST_F(MainFormWork, ALayeredFileIsSavedOnAWorkerAndCancelOrClosingLeaveTheFileAsItWas) {
  apptest::WriteManyLayerFile(Dir("back.png"), Dir("pics/many.pxl"), 12, 900, 700);
  auto f = Start();
  EXPECT_TRUE(f->OpenFile(Dir("pics/many.pxl")));
  apptest::FinishFileWork(&*f);
  TVevozAdView* v = f->ActiveVevozAdView();
  ASSERT_EQ(v->LayersCount(), 13);
  const std::vector<uint8_t> held = pixtest::ReadFileBytes(Dir("pics/many.pxl"));
  v->LayersRemove(12);
  v->SetModified(true);

  apptest::PumpEvents();
  // The call returns while the layers are being written, with the work's progress and its Cancel
  // on show; Cancel, pressed at once, stops the write before its end.
  f->miFileSaveToRecentFolderClick(TMainForm::ssNone);
  EXPECT_TRUE(f->FileWorkRunning());
  EXPECT_TRUE(f->WorkProgressBar()->isVisible());
  EXPECT_TRUE(f->CancelWorkButton()->isVisible());
  EXPECT_EQ(f->StatusText(), "  Writing many.pxl...");
  QTest::mouseClick(f->CancelWorkButton(), Qt::LeftButton);
  apptest::FinishFileWork(&*f);
  EXPECT_TRUE(fScript.Messages.empty());
  EXPECT_EQ(pixtest::ReadFileBytes(Dir("pics/many.pxl")), held);
  EXPECT_TRUE(v->Modified());

  // Left alone, the save writes the layers the view holds.
  f->miFileSaveToRecentFolderClick(TMainForm::ssNone);
  apptest::FinishFileWork(&*f);
  EXPECT_TRUE(fScript.Messages.empty());
  EXPECT_FALSE(v->Modified());
  {
    TVevozAdView back;
    ASSERT_TRUE(back.IO()->LoadFromFile(Dir("pics/many.pxl"), true));
    EXPECT_EQ(back.LayersCount(), 12);
  }

  // Closing the window while a save runs: the save stops, the window closes once it has, and
  // the file stays as the last whole save left it.
  const std::vector<uint8_t> saved = pixtest::ReadFileBytes(Dir("pics/many.pxl"));
  v->LayersRemove(11);
  v->SetModified(true);
  apptest::PumpEvents();
  f->miFileSaveToRecentFolderClick(TMainForm::ssNone);
  f->close();
  EXPECT_TRUE(f->isVisible());
  fScript.Press("No"); // the changes, asked when the window closes after the work
  apptest::FinishFileWork(&*f);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f->isVisible(); }, 20000));
  EXPECT_EQ(fScript.Messages, std::vector<std::string>{"Save changes to file, many.pxl?"});
  EXPECT_EQ(pixtest::ReadFileBytes(Dir("pics/many.pxl")), saved);
}

TEST_F(MainFormWork, AStepToABigJpegShowsItReducedFirstAndThenWhole) {
  for (const char* n : {"pics/t1.jpg", "pics/t2.jpg"}) apptest::WriteImageFile(Dir(n), 1600, 1200);
  // What the whole file decodes to.
  TIEBitmap whole;
  auto io = TVevozAdIO::CreateFromBitmap(&whole);
  io->Params()->SetEnableAdjustOrientation(true);
  ASSERT_TRUE(io->LoadFromFile(Dir("pics/t1.jpg"), true));
  auto f = Start();
  TVevozAdView* v = f->ActiveVevozAdView();
  struct TCase {
    const char* What;
    std::string File;
    std::function<void()> Then;  // what the user does next
  };
  // The whole picture is what the window shows at 100 %.
  auto showsWhole = [&] {
    ASSERT_EQ(v->Zoom(), 100.0);
    v->Repaint();
    const auto* shown = static_cast<const uint8_t*>(static_cast<const TBitmap*>(v->Surface())->ScanLine(50));
    for (int32_t x = 0; x < 200; x += 7) {
      const TRGB want = whole.GetPixels_ie24RGB(v->XScr2Bmp(x), v->YScr2Bmp(50));
      ASSERT_EQ(shown[3 * x], want.b) << x;
      ASSERT_EQ(shown[3 * x + 1], want.g) << x;
      ASSERT_EQ(shown[3 * x + 2], want.r) << x;
    }
  };
  const TCase cases[] = {
      {"zoomed to 100 % at once", Dir("pics/t1.jpg"),
       [&] {
         // The command is taken and runs once the whole image is there.
         f->Action("btnZoom100")->trigger();
         ASSERT_TRUE(QTest::qWaitFor([&] { return !f->FullImagePending(); }, 20000));
         showsWhole();
       }},
      {"left alone", Dir("pics/t2.jpg"),
       [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return !f->FullImagePending(); }, 20000)); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    f->Action("btnNext")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f->FileWorkRunning(); }, 20000));
    ASSERT_EQ(f->ActivePage()->TheFileName, c.File);
    // Decoded at the window's size: at least halved, still covering the fitted picture.
    EXPECT_TRUE(f->FullImagePending());
    EXPECT_LE(v->IEBitmap()->Width(), 800);
    EXPECT_LE(v->Zoom(), 100.0);
    c.Then();
    EXPECT_FALSE(f->FullImagePending());
    EXPECT_EQ(v->IEBitmap()->Width(), 1600);
    EXPECT_EQ(v->IEBitmap()->Height(), 1200);
    EXPECT_EQ(v->IO()->Params()->Width(), 1600);
    EXPECT_FALSE(v->Modified());
    EXPECT_TRUE(fScript.Messages.empty());
  }
  // Fitted as before, now from the whole image.
  EXPECT_DOUBLE_EQ(v->Zoom(), v->GetIdealZoom());
}

TEST_F(MainFormWork, AWholeImageThatCannotBeReadLeavesTheReducedPictureMarkedAndSaysWhy) {
  apptest::WriteImageFile(Dir("pics/t1.jpg"), 1600, 1200);
  auto f = Start();
  // Room for the reduced picture, not for the whole one.
  struct TLimit {
    int64_t Was = IEGlobalSettings()->MaxImagePixels();
    TLimit() { IEGlobalSettings()->SetMaxImagePixels(1000000); }
    ~TLimit() { IEGlobalSettings()->SetMaxImagePixels(Was); }
  } limit;
  fScript.Press("OK");
  f->Action("btnNext")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f->FileWorkRunning(); }, 20000));
  ASSERT_EQ(f->ActivePage()->TheFileName, Dir("pics/t1.jpg"));
  const int32_t reduced = f->ActiveVevozAdView()->IEBitmap()->Width();
  EXPECT_LT(reduced, 1600);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !f->FullImagePending(); }, 20000));
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_EQ(fScript.Messages[0].rfind("Unable to open file:\n" + Dir("pics/t1.jpg") + "\n", 0), 0u)
      << fScript.Messages[0];
  EXPECT_EQ(f->ActiveVevozAdView()->IEBitmap()->Width(), reduced);
  EXPECT_EQ(f->StatusText().rfind("  incomplete: reduced picture: ", 0), 0u) << f->StatusText();
  // Save does not write the reduced picture over the file: it says why, and the file keeps all it held.
  const std::vector<uint8_t> held = pixtest::ReadFileBytes(Dir("pics/t1.jpg"));
  f->ActiveVevozAdView()->SetModified(true);
  fScript.Reset();
  fScript.Press("OK");
  f->miFileSaveToRecentFolderClick(TMainForm::ssNone);
  apptest::FinishFileWork(&*f);
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_NE(fScript.Messages[0].find("reduced decode"), std::string::npos) << fScript.Messages[0];
  EXPECT_EQ(pixtest::ReadFileBytes(Dir("pics/t1.jpg")), held);
  EXPECT_TRUE(f->ActiveVevozAdView()->Modified());
}

TEST_F(MainFormWork, ErrorsOfTheViewAndItsHostReachAMessageBox) {
  auto f = Start();
  TVevozAdView* v = f->ActiveVevozAdView();
  v->OnMouseDown = [](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { throw EIEException("press failed"); };
  fScript.Press("OK");
  QTest::mouseClick(f->ActivePage()->Host()->Viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fScript.Pending() == 0; }, 10000));
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_EQ(fScript.Messages[0], "press failed");
  // A message the view posted to itself whose handler failed.
  fScript.Press("OK");
  v->OnMediaFoundationNotify = [](TObject*, TObject*, int32_t) { throw EIEException("notification failed"); };
  v->PostMessage(IEViewMsgMediaFoundation, 0, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fScript.Pending() == 0; }, 10000));
  ASSERT_EQ(fScript.Messages.size(), 2u);
  EXPECT_EQ(fScript.Messages[1], "notification failed");
}

} // namespace
