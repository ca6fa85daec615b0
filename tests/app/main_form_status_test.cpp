// The status line tells what the view shows: its zoom after every change the view reports (open,
// view mode, tab switch, window size, wheel, an animation's frames) and the size and colours of
// the picture on show, never those of the one before.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "support/temp_files.h"
#include "platform/gui/control_host.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

const std::string kSamples = PIXMORA_TESTDATA;

class MainFormStatus : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    fs::create_directories(Dir("pics"));
    // Every extension the program reads counts for the folder: no list of our own.
    fs::remove(Dir("program/supported-extensions.txt"));
  }
  std::unique_ptr<TMainForm> Start(const std::string& File) {
    auto f = std::make_unique<TMainForm>(std::vector<std::string>{File});
    f->resize(900, 700);
    f->show();
    f->FormShow();
    apptest::FinishFileWork(&*f);
    QApplication::processEvents();
    return f;
  }
  // "Zoom: N%" of the view's zoom now, and the size shown first.
  static std::string Expected(TMainForm& f, int W, int H) {
    return "Size: " + std::to_string(W) + " x " + std::to_string(H) + ", ... Zoom: " +
           std::to_string(std::lround(f.ActiveVevozAdView()->Zoom())) + "%";
  }
  static std::string Shown(TMainForm& f) {
    const std::string s = f.StatusText();
    const size_t comma = s.find(',');
    const size_t zoom = s.rfind("Zoom: ");
    if (s.rfind("  Size: ", 0) != 0 || comma == std::string::npos || zoom == std::string::npos) return s;
    return s.substr(2, comma + 1 - 2) + " ... " + s.substr(zoom);
  }
  // The view has settled at the zoom that fits it (a refit after a resize runs queued).
  static bool Fitted(TMainForm& f) {
    TVevozAdView* v = f.ActiveVevozAdView();
    return std::abs(v->Zoom() - v->GetIdealZoom()) < 1e-9;
  }
  apptest::TDialogScript fScript;
};

TEST_F(MainFormStatus, TheZoomShownFollowsEveryViewChange) {
  // Wide: its width decides the fit, so every change of the view's width changes the zoom.
  apptest::WritePng(Dir("pics/wide.png"), 3000, 600, 2);
  apptest::WritePng(Dir("pics/big.png"), 2000, 1500, 1);
  auto f = Start(Dir("pics/wide.png"));
  f->SetViewType(gvtTabsView);
  f->OpenFile(Dir("pics/big.png"));
  apptest::FinishFileWork(&*f);
  ASSERT_EQ(f->PageCount(), 2);
  auto wheel = [&](int Delta) {
    QWidget* vp = f->ActivePage()->Host()->Viewport();
    const QPointF at(vp->width() / 2.0, vp->height() / 2.0);
    QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
  };
  struct TTrigger {
    const char* Name;
    std::function<void()> Run;
    int W, H;     // the picture then on show
    bool Refits;  // the window fits the picture anew (queued after a resize)
  };
  const TTrigger triggers[] = {
      {"open", [] {}, 2000, 1500, true},
      {"tab switch", [&] { f->TabControl()->setCurrentIndex(0); }, 3000, 600, true},
      {"tree view", [&] { f->SetViewType(gvtTreeView); }, 3000, 600, true},
      {"simple view", [&] { f->SetViewType(gvtSimpleView); }, 3000, 600, true},
      {"window size", [&] { f->resize(640, 480); }, 3000, 600, true},
      {"wheel in", [&] { wheel(-120); }, 3000, 600, false},
      {"wheel out", [&] { wheel(120); }, 3000, 600, false},
      {"zoom in", [&] { f->btnZoomInClick(); }, 3000, 600, false},
      {"100%", [&] { f->btnZoom100Click(); }, 3000, 600, false},
  };
  for (const TTrigger& t : triggers) {
    const double before = f->ActiveVevozAdView()->Zoom();
    t.Run();
    // What the window does next on its own is waited for, then compared.
    if (t.Refits) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return Fitted(*f); }, 10000)) << t.Name;
    }
    QApplication::processEvents();
    EXPECT_EQ(Shown(*f), Expected(*f, t.W, t.H)) << t.Name << " (zoom before " << before << ")";
    // Each trigger after the first two changes the zoom: a stale status would show.
    if (&t - triggers >= 2) {
      EXPECT_NE(f->ActiveVevozAdView()->Zoom(), before) << t.Name;
    }
  }
  fScript.Press("No");
  f->close();
}

TEST_F(MainFormStatus, AWheelZoomEndsFittingSoAResizeKeepsIt) {
  apptest::WritePng(Dir("pics/wide.png"), 3000, 600, 2);
  auto f = Start(Dir("pics/wide.png"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Fitted(*f); }, 10000));
  ASSERT_TRUE(f->ZoomToFit());
  QWidget* vp = f->ActivePage()->Host()->Viewport();
  const QPointF at(vp->width() / 2.0, vp->height() / 2.0);
  QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(vp, &e);
  QApplication::processEvents();
  const double zoomed = f->ActiveVevozAdView()->Zoom();
  EXPECT_FALSE(Fitted(*f));
  EXPECT_FALSE(f->ZoomToFit());
  // A resize (and the refit it would queue while fitting) leaves the chosen zoom alone.
  f->resize(640, 480);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(f->ActiveVevozAdView()->Zoom(), zoomed);
  EXPECT_EQ(Shown(*f), Expected(*f, 3000, 600));
  // Zoom to fit turns fitting on again.
  f->ZoomClick(-99);
  EXPECT_TRUE(f->ZoomToFit());
  EXPECT_TRUE(Fitted(*f));
  fScript.Press("No");
  f->close();
}

TEST_F(MainFormStatus, AnAnimationShowsTheZoomOfItsFramesAndTheNextPictureItsOwnSize) {
  const std::string gif = kSamples + "/gif/pillow/dispose_none_load_end.gif";
  fs::copy_file(gif, Dir("pics/a.gif"));
  fs::copy_file(kSamples + "/tiff/pillow/copyleft.tiff", Dir("pics/b.tiff"));
  {
    // A layered file of a picture and a layer.
    TVevozAdView v;
    apptest::WritePng(Dir("c.png"), 90, 70, 3);
    ASSERT_TRUE(v.IO()->LoadFromFile(Dir("c.png"), true));
    v.LayersAdd(ielkImage, 5, 5, 30, 20);
    v.LayersSaveToFile(Dir("pics/c.pxl"), -1);
  }
  auto f = Start(Dir("pics/a.gif"));
  TVevozAdView* v = f->ActiveVevozAdView();
  ASSERT_TRUE(v->Playing());
  // Frames change the picture: each change is told with the zoom it is shown at.
  const int first = v->IO()->Params()->ImageIndex();
  ASSERT_TRUE(QTest::qWaitFor([&] { return v->IO()->Params()->ImageIndex() != first; }, 10000));
  QApplication::processEvents();
  const std::string s = f->StatusText();
  EXPECT_EQ(s.substr(s.rfind("Zoom: ")), "Zoom: " + std::to_string(std::lround(v->Zoom())) + "%") << s;

  // What follows in the same tab shows its own size and colours.
  struct TNext {
    const char* Name;
    std::function<void()> Run;
    std::string Starts;
  };
  const TNext next[] = {
      {"next file (TIFF)", [&] {
         f->btnNextClick();
         apptest::FinishFileWork(&*f);
       }, "  Size: 220 x 220, 24 bit color; File Size: "},
      {"layered file", [&] {
         f->OpenFile(Dir("pics/c.pxl"));
         apptest::FinishFileWork(&*f);
       }, "  Size: 90 x 70, 24 bit color; File Size: "},
      {"new image", [&] {
         fScript.Then([](QDialog* d) { d->accept(); });
         f->New1Click();
       }, "  Size: 1024 x 768, 24 bit color; Zoom: "},
  };
  for (const TNext& n : next) {
    f->OpenFile(Dir("pics/a.gif"));
    apptest::FinishFileWork(&*f);
    n.Run();
    EXPECT_EQ(f->StatusText().rfind(n.Starts, 0), 0u) << n.Name << ": " << f->StatusText();
    EXPECT_EQ(f->PageCount(), 1) << n.Name;
  }
  fScript.Press("No");
  f->close();
}

TEST_F(MainFormStatus, APictureStretchedToSquarePixelsIsReportedAtTheFileSize) {
  // 239 x 157 at 640 x 350 DPI, written by our PCX writer, the resolution patched into the header.
  {
    TIEBitmap b(239, 157, ie24RGB);
    b.Fill(double(0x336699));
    TVevozAdIO io;
    io.SetAttachedIEBitmap(&b);
    io.SaveToFile(Dir("pics/wide.pcx"));
    ASSERT_FALSE(io.Aborting());
    std::fstream pcx(Dir("pics/wide.pcx"), std::ios::in | std::ios::out | std::ios::binary);
    pcx.seekp(12);
    const char dpi[4] = {char(640 & 255), char(640 >> 8), char(350 & 255), char(350 >> 8)};
    pcx.write(dpi, 4);
  }
  auto f = Start(Dir("pics/wide.pcx"));
  ASSERT_EQ(f->PageCount(), 1);
  TVevozAdView* v = f->ActiveVevozAdView();
  // Shown with square pixels: the height grows by 640 / 350.
  EXPECT_EQ(v->IEBitmap()->Width(), 239);
  EXPECT_EQ(v->IEBitmap()->Height(), 287);
  EXPECT_EQ(f->StatusText().rfind("  Size: 239 x 157, 24 bit color; ", 0), 0u) << f->StatusText();
  f->close();
}

// A file with a video's extension that does not play: its tab stays empty and says nothing, and
// the status line tells no size (no "Size:  x ;"), only the file's own facts and the zoom.
TEST_F(MainFormStatus, AVideoThatDoesNotPlayShowsNoSize) {
  ASSERT_TRUE(pixtest::WriteFileText(Dir("pics/broken.mp4"), "not a video at all"));
  auto f = Start(Dir("pics/broken.mp4"));
  ASSERT_EQ(f->PageCount(), 1);
  const std::string s = f->StatusText();
  EXPECT_EQ(s.find("Size:  x"), std::string::npos) << s;
  EXPECT_EQ(s.rfind("  File Size: ", 0), 0u) << s;
  EXPECT_EQ(s.substr(s.rfind("Zoom: ")),
            "Zoom: " + std::to_string(std::lround(f->ActiveVevozAdView()->Zoom())) + "%") << s;
  f->close();
}

} // namespace
