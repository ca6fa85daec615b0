// What an edit leaves: a crop keeps the part chosen (also once saved and read again) and no
// selection of the picture that is gone; the status line tells the size the picture has now; the
// caption marks unsaved changes in every view mode and names the file the tab shows after a save
// that failed; a picture of several pages shows its playback in the play panel; files dropped on
// the picture open; Next and Previous step through every file the open dialog offers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <string>

#include "app/effects_dialog.h"
#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/previews_dialog.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "components/vevozad_proc.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "platform/gui/control_host.h"
#include "platform/gui/timer.h"
#include "view/tool_crop.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

class MainFormEdits : public apptest::TFormFixture<TMainForm> {
protected:
  void SetUp() override {
    apptest::TFormFixture<TMainForm>::SetUp();
    fs::create_directories(Dir("pics"));
    apptest::WritePng(Dir("pics/a.png"), 64, 48, 1);
    apptest::WritePng(Dir("pics/b.png"), 80, 60, 2);
  }
  void Start(const std::string& File) {
    fForm = apptest::ShowForm<TMainForm>({File});
    ASSERT_EQ(fForm->PageCount(), 1);
  }
  // The picture of File as the I/O component reads it alone.
  static std::unique_ptr<TIEBitmap> Read(const std::string& File) {
    auto b = std::make_unique<TIEBitmap>();
    TVevozAdIO io;
    io.SetAttachedIEBitmap(b.get());
    EXPECT_TRUE(io.LoadFromFile(File, true)) << io.LastError();
    return b;
  }
  // Got is the part of Source at (X, Y) of Got's size.
  static bool IsPartOf(TIEBitmap& Got, TIEBitmap& Source, int32_t X, int32_t Y) {
    for (int32_t y = 0; y < Got.Height(); ++y)
      for (int32_t x = 0; x < Got.Width(); ++x) {
        const TRGB a = Got.Pixels(x, y), b = Source.Pixels(X + x, Y + y);
        if (a.r != b.r || a.g != b.g || a.b != b.b) return false;
      }
    return true;
  }
  // "Size: W x H" at the start of the status line.
  std::string ShownSize() const {
    const std::string s = fForm->StatusText();
    return s.substr(0, s.find(','));
  }
  static std::string Size(int32_t W, int32_t H) {
    return "  Size: " + std::to_string(W) + " x " + std::to_string(H);
  }
};

TEST_F(MainFormEdits, ACropKeepsThePartChosenAndNoSelectionOfThePictureThatIsGone) {
  const auto original = Read(Dir("pics/a.png"));
  struct TPart {
    int32_t X, Y, W, H;
  };
  struct TCrop {
    const char* Name;
    // Crops the image that has a selection; answers the part kept.
    std::function<TPart(TMainForm&, TVevozAdView*)> Run;
  };
  const TCrop crops[] = {
      {"Crop... with a selection",
       [this](TMainForm&, TVevozAdView*) {
         fScript.Then([](QDialog* d) {
           auto* p = dynamic_cast<TfPreviews*>(d);
           ASSERT_NE(p, nullptr);
           p->OkButton->click();
         });
         Trigger("miResize");
         // The selection's box, right and bottom exclusive.
         return TPart{7, 5, 19 - 7, 25 - 5};
       }},
      {"the crop tool",
       [](TMainForm& F, TVevozAdView* V) {
         F.Action("btnCropTool")->trigger();
         V->CropTool()->SetBitmapPolygon(TRect{3, 2, 40, 30});
         EXPECT_TRUE(V->CropTool()->Enact());
         return TPart{3, 2, 40 - 3 + 1, 30 - 2 + 1};
       }},
  };
  for (const TCrop& c : crops) {
    SCOPED_TRACE(c.Name);
    Start(Dir("pics/a.png"));
    TVevozAdView* v = View();
    v->SetSelectionBase(iesbBitmap);
    v->Select(7, 5, 19, 25, iespReplace);
    ASSERT_TRUE(v->Selected());
    const TPart part = c.Run(*fForm, v);
    apptest::PumpEvents();
    TIEBitmap* image = v->IEBitmap();
    ASSERT_EQ(image->Width(), part.W);
    ASSERT_EQ(image->Height(), part.H);
    EXPECT_TRUE(IsPartOf(*image, *original, part.X, part.Y));
    EXPECT_FALSE(v->Selected());
    EXPECT_TRUE(v->Modified());
    EXPECT_EQ(ShownSize(), Size(part.W, part.H));

    // Saved in place and read again: the same part.
    fForm->miFileSaveToRecentFolderClick(TMainForm::ssNone);
    apptest::FinishFileWork(&*fForm);
    EXPECT_FALSE(v->Modified());
    const auto saved = Read(Dir("pics/a.png"));
    ASSERT_EQ(saved->Width(), part.W);
    ASSERT_EQ(saved->Height(), part.H);
    EXPECT_TRUE(IsPartOf(*saved, *original, part.X, part.Y));
    apptest::CloseForm(fForm, fScript);
    apptest::WritePng(Dir("pics/a.png"), 64, 48, 1);
  }
}

TEST_F(MainFormEdits, TheStatusLineTellsTheSizeThePictureHasNow) {
  Start(Dir("pics/b.png"));
  ASSERT_EQ(ShownSize(), Size(80, 60));
  struct TEdit {
    const char* Name;
    std::function<void()> Run;
    int32_t W, H;
  };
  const TEdit edits[] = {
      {"rotate left", [this] { Trigger("RotateLeft1"); }, 60, 80},
      {"rotate right key", [this] { QTest::keyClick(fForm->ActivePage()->Host()->Viewport(), Qt::Key_R); }, 80, 60},
      {"resize", [this] { View()->Proc()->Resample(40, 25, rfNone); }, 40, 25},
      {"crop", [this] { View()->Proc()->Crop(2, 3, 21, 12, clNone); }, 20, 10},
  };
  for (const TEdit& e : edits) {
    e.Run();
    apptest::PumpEvents();
    EXPECT_EQ(View()->IEBitmap()->Width(), e.W) << e.Name;
    EXPECT_EQ(ShownSize(), Size(e.W, e.H)) << e.Name;
  }
}

TEST_F(MainFormEdits, TheCaptionMarksUnsavedChangesInEveryViewMode) {
  for (const TGeneralViewType mode : {gvtSimpleView, gvtTabsView, gvtTreeView}) {
    SCOPED_TRACE(int(mode));
    Start(Dir("pics/b.png"));
    fForm->SetViewType(mode);
    EXPECT_EQ(fForm->windowTitle().toStdString(), "b.png - Pixmora");
    View()->Proc()->Negative();
    apptest::PumpEvents();
    EXPECT_EQ(fForm->windowTitle().toStdString(), "b.png * - Pixmora");
    fForm->miFileSaveToRecentFolderClick(TMainForm::ssNone);
    apptest::FinishFileWork(&*fForm);
    EXPECT_EQ(fForm->windowTitle().toStdString(), "b.png - Pixmora");
    apptest::CloseForm(fForm, fScript);
  }
}

TEST_F(MainFormEdits, APictureOfSeveralPagesShowsItsPlaybackInThePlayPanel) {
  // Three pages told apart by their widths.
  {
    TVevozAdMIO mio;
    for (int32_t i = 0; i < 3; ++i) {
      TIEBitmap b;
      b.Allocate(10 + i * 2, 8, ie24RGB);
      b.Fill(double(0x204080 + i * 0x202020));
      mio.IEMBitmap()->AppendImage(&b);
    }
    mio.SaveToFileTIFF(Dir("pics/pages.tif"));
    ASSERT_FALSE(mio.Aborting()) << mio.LastError();
  }
  Start(Dir("pics/pages.tif"));
  TVevozAdView* v = View();
  TIOParams* p = v->IO()->Params();
  ASSERT_EQ(p->ImageCount(), 3);
  ASSERT_TRUE(v->Playing());
  QSlider* bar = fForm->VideoTrackBarControl();
  auto* frame = fForm->findChild<QLabel*>("lblFrame");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(fForm->PlayPauseImage(), 0); // pause: it plays
  // (On a slow machine the first page may already have turned: the panel shows the page shown.)
  EXPECT_EQ(frame->text().toStdString(), std::to_string(p->ImageIndex() + 1) + " / 3");
  // The pages turn by themselves, a second each; the panel follows them.
  for (const int32_t page : {1, 2}) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->ImageIndex() == page; }, 20000)) << page;
    apptest::PumpEvents();
    EXPECT_EQ(v->IEBitmap()->Width(), 10 + page * 2);
    EXPECT_EQ(bar->value(), page == 1 ? 33 : 67);
    EXPECT_EQ(frame->text().toStdString(), std::to_string(page + 1) + " / 3");
  }
  fForm->btPlayPauseClick();
  EXPECT_FALSE(v->Playing());
  EXPECT_EQ(fForm->PlayPauseImage(), 1);
  // The end of the bar is the last page (its tick stands for the tracking timer's second).
  bar->setValue(100);
  fForm->VideoTrackingTimer()->Tick();
  apptest::PumpEvents();
  EXPECT_EQ(p->ImageIndex(), 2);
  EXPECT_EQ(v->IEBitmap()->Width(), 14);
  EXPECT_EQ(frame->text().toStdString(), "3 / 3");
}

TEST_F(MainFormEdits, FilesDroppedOnThePictureOpen) {
  Start(Dir("pics/a.png"));
  QWidget* vp = fForm->ActivePage()->Host()->Viewport();
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(Dir("pics/b.png")))});
  ASSERT_TRUE(mime.hasFormat("text/uri-list"));
  const QPointF at(vp->width() / 2.0, vp->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &drop);
  apptest::FinishFileWork(&*fForm);
  EXPECT_EQ(fForm->PageCount(), 1);
  EXPECT_EQ(fForm->ActivePage()->TheFileName, Dir("pics/b.png"));
  EXPECT_EQ(View()->IEBitmap()->Width(), 80);
}

TEST_F(MainFormEdits, NextAndPreviousStepThroughEveryExtensionTheOpenDialogOffers) {
  // The list the program ships, and a JPEG 2000 file of the ".jpf" kind between two others.
  fs::copy_file(fs::path(PIXMORA_TESTS_DIR) / ".." / "resources" / "supported-extensions.txt",
                Dir("program/supported-extensions.txt"), fs::copy_options::overwrite_existing);
  {
    const auto b = Read(Dir("pics/b.png"));
    TVevozAdIO io;
    io.SetAttachedIEBitmap(b.get());
    io.SaveToFile(Dir("pics/b.jp2"));
    ASSERT_FALSE(io.Aborting()) << io.LastError();
  }
  fs::rename(Dir("pics/b.jp2"), Dir("pics/b.jpf"));
  fs::remove(Dir("pics/b.png"));
  apptest::WritePng(Dir("pics/c.png"), 40, 30, 3);
  Start(Dir("pics/a.png"));

  // Every extension of the dialog's items is one of the folder's.
  const QStringList items = QString::fromStdString(fForm->OpenDialogFilter()).split('|');
  for (qsizetype i = 1; i < items.size(); i += 2)
    for (const QString& pattern : items[i].split(';')) {
      if (pattern == "*.*") continue;
      EXPECT_TRUE(fForm->SupportedExtensions().Contains("x" + pattern.mid(1).toStdString()))
          << pattern.toStdString() << " of " << items[i - 1].toStdString();
    }

  const std::vector<std::string> order = {"a.png", "b.jpf", "c.png"};
  for (size_t i = 1; i < order.size(); ++i) {
    Trigger("btnNext");
    EXPECT_EQ(fForm->ActivePage()->TheFileName, Dir("pics/" + order[i]));
  }
  EXPECT_EQ(View()->IEBitmap()->Width(), 40);
  for (size_t i = order.size() - 1; i-- > 0;) {
    Trigger("btnPrevious");
    EXPECT_EQ(fForm->ActivePage()->TheFileName, Dir("pics/" + order[i]));
  }
}

} // namespace
