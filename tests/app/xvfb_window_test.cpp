// The real window on a virtual X display: keys drive it and a screenshot of the view matches the
// fitted image; the scanner entries, video playback and the paint tools. The test re-runs this executable under xvfb-run; it skips without xvfb-run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app/effects_dialog.h"
#include "app/form_compare.h"
#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "app_test_support.h"
#include "app_xvfb_support.h"
#include "xvfb_window_manager.h"
#include "bitmap/bitmap.h"
#include "bitmap/bitmap_resources.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "platform/gui/control_host.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/input_state.h"
#include "platform/gui/media_file.h"
#include "platform/gui/media_player.h"
#include "platform/gui/timer.h"
#include "support/image_samples.h"
#include "support/sane_test_backend.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

const char* const kWindowChildFlag = "PIXMORA_XVFB_CHILD";
const std::string kSample = PIXMORA_TESTDATA "/jpeg/commons-imaging/jpg_7_DSC6099.jpg";
const std::string kSecond = PIXMORA_TESTDATA "/jpeg/pillow/iptc_roundUp.jpg";
// Four 2 x 2 frames, one white pixel each, delays 0.25, 0.5, 1 and 2 s.
const std::string kGifSpeed = PIXMORA_TESTDATA "/gif/pygif-suite/animation-speed.gif";
// Three pages without delays: 10 x 10, 10 x 10, 20 x 20.
const std::string kTiffPages = PIXMORA_TESTDATA "/tiff/pillow/multipage-mmap.tiff";

using apptest::Psnr;

using apptest::kDeadlineMs;

// The view shows the zoom that fits its image into its current size.
bool Fitted(TVevozAdView* V) {
  return std::abs(V->Zoom() - V->GetIdealZoom()) < 1e-9;
}

class XvfbWindow : public apptest::TAppFixture {
protected:
  // Outside the display: runs this test again in a child under xvfb-run and checks it passed
  // (true: the test ends here). Inside: false, the test goes on.
  bool RanInChild() {
    return apptest::RanInXvfbChildEchoing(kWindowChildFlag, fSkipped, {"screenshot: ", "skipped: "}, false);
  }
  bool fSkipped = false;
  // Shows the window at Width x Height and waits until it is on screen with its first tab.
  static void Show(TMainForm& F, int Width, int Height) {
    F.resize(Width, Height);
    F.show();
    F.FormShow();
    apptest::FinishFileWork(&F);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&F));
    ASSERT_TRUE(QTest::qWaitFor([&] { return F.ActivePage() != nullptr; }, kDeadlineMs));
  }
  // Frame Index of FileName as the I/O component reads it alone.
  static std::vector<uint8_t> Frame(const std::string& FileName, int32_t Index) {
    TIEBitmap b;
    TVevozAdIO io;
    io.SetAttachedIEBitmap(&b);
    io.Params()->SetImageIndex(Index);
    EXPECT_TRUE(io.LoadFromFile(FileName, true)) << io.LastError();
    return pixtest::PixelBytes(b);
  }
};

TEST_F(XvfbWindow, KeysDriveTheWindowAndTheScreenshotShowsTheFittedImage) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  fs::create_directories(Dir("photos"));
  fs::copy_file(kSample, Dir("photos/a.jpg"));
  fs::copy_file(kSecond, Dir("photos/b.jpg"));
  TMainForm f({Dir("photos/a.jpg")});
  ASSERT_NO_FATAL_FAILURE(Show(f, 900, 700));
  QWidget* vp = f.ActivePage()->Host()->Viewport();
  QApplication::setActiveWindow(&f);
  vp->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return vp->hasFocus(); }, kDeadlineMs));
  // Opened fitted into the window, and the status line says at which zoom.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Fitted(f.ActiveVevozAdView()); }, kDeadlineMs))
      << f.ActiveVevozAdView()->Zoom() << " against " << f.ActiveVevozAdView()->GetIdealZoom();
  auto zoomShown = [&] {
    const std::string s = f.StatusText(), z = "Zoom: " + std::to_string(std::lround(f.ActiveVevozAdView()->Zoom())) + "%";
    return s.size() >= z.size() && s.compare(s.size() - z.size(), z.size(), z) == 0;
  };
  EXPECT_TRUE(zoomShown()) << f.StatusText();

  // Files open on a worker: the page names the file once its image has arrived.
  const auto shows = [&](const std::string& Name) {
    return QTest::qWaitFor([&] { return f.ActivePage()->TheFileName == Dir(Name); }, kDeadlineMs);
  };
  // Right steps to the next file only once the picture fits (with scroll bars it scrolls).
  TVevozAdView* v = f.ActiveVevozAdView();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Fitted(v); }, kDeadlineMs));
  QTest::keyClick(vp, Qt::Key_Right);
  EXPECT_TRUE(shows("photos/b.jpg")) << f.ActivePage()->TheFileName;
  QTest::keyClick(vp, Qt::Key_Left);
  EXPECT_TRUE(shows("photos/a.jpg")) << f.ActivePage()->TheFileName;
  v = f.ActiveVevozAdView();
  // The refit a resize queues has run once the view shows its ideal zoom.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Fitted(v); }, kDeadlineMs));
  EXPECT_TRUE(zoomShown()) << f.StatusText();
  const double fit = v->Zoom();
  QTest::keyClick(vp, Qt::Key_Plus);
  EXPECT_GT(v->Zoom(), fit);
  QTest::keyClick(vp, Qt::Key_Minus);
  const QRect normal = f.geometry();
  QTest::keyClick(vp, Qt::Key_Return);
  EXPECT_TRUE(f.IsFullScreen());
  // Without a window manager the window keeps its size: the state and the refit are what follow.
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.QWidget::isFullScreen() && Fitted(v); }, kDeadlineMs))
      << "the window did not go full screen";
  QTest::keyClick(vp, Qt::Key_Escape);
  EXPECT_FALSE(f.IsFullScreen());
  EXPECT_TRUE(f.ZoomToFit());
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.geometry() == normal && Fitted(v); }, kDeadlineMs))
      << "the window did not come back to its size";

  // The view's image area on screen against the image scaled to the same size: grabs repeat
  // until the screen shows the refitted view or the deadline passes; the checks after say what
  // was missing.
  QImageReader reader(QString::fromStdString(kSample));
  reader.setAutoTransform(true);
  const QImage source = reader.read().convertToFormat(QImage::Format_RGB32);
  QScreen* screen = f.screen();
  QImage shot;
  QRect area;
  double psnr = 0;
  static_cast<void>(QTest::qWaitFor(
      [&] {
        f.ActivePage()->Host()->Sync();
        shot = screen->grabWindow(f.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        area = QRect(vp->mapTo(&f, QPoint(v->OffX(), v->OffY())), QSize(v->ExtentX(), v->ExtentY()));
        if (area.width() <= 100 || !QRect(QPoint(0, 0), shot.size()).contains(area)) return false;
        psnr = Psnr(shot.copy(area),
                    source.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return psnr > 22.0;
      },
      kDeadlineMs));
  // Kept for a person to look at only where PIXMORA_SCREENSHOT_DIR names a folder.
  const std::string shotFile = apptest::ScreenshotFile("app_xvfb_screenshot.png");
  if (!shotFile.empty()) {
    ASSERT_TRUE(shot.save(QString::fromStdString(shotFile)));
    std::cout << "screenshot: " << shotFile << std::endl;
  }
  ASSERT_GT(area.width(), 100);
  ASSERT_TRUE(QRect(QPoint(0, 0), shot.size()).contains(area)) << area.x() << "," << area.y();
  std::cout << "view PSNR " << psnr << " dB over " << area.width() << " x " << area.height() << std::endl;
  EXPECT_GT(psnr, 22.0);

  // Esc with nothing to cancel closes the window.
  QTest::keyClick(vp, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !f.isVisible(); }, kDeadlineMs));
  EXPECT_FALSE(f.isVisible());
}

// A window manager (openbox) decorates the window: the place and size the user left come back at
// the next start, whatever frame the manager draws, and a maximised window un-maximises to its
// normal size.
TEST_F(XvfbWindow, TheWindowComesBackWhereItWasUnderAWindowManager) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  QProcess wm;
  if (!apptest::StartWindowManager(wm, Dir("wm-ready"))) return;
  ASSERT_FALSE(HasFailure());
  // Each start of the program: shown, decorated, then closed as a user closes it.
  auto session = [&](const std::function<void(TMainForm&)>& During) {
    TMainForm f;
    f.show();
    f.FormShow();
    apptest::FinishFileWork(&f);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
    // The manager has framed the window once its frame is larger than the client area.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.frameGeometry().height() > f.geometry().height(); }, kDeadlineMs));
    During(f);
    f.close();
    QApplication::processEvents();
  };
  QRect first, second, third;
  session([&](TMainForm& f) {
    f.setGeometry(QRect(150, 120, 700, 500));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.geometry() == QRect(150, 120, 700, 500); }, kDeadlineMs))
        << f.geometry().x() << "," << f.geometry().y();
    first = f.geometry();
  });
  session([&](TMainForm& f) { second = f.geometry(); });
  session([&](TMainForm& f) { third = f.geometry(); });
  EXPECT_EQ(second, first) << second.x() << "," << second.y() << " " << second.width() << "x" << second.height();
  EXPECT_EQ(third, first) << third.x() << "," << third.y() << " " << third.width() << "x" << third.height();

  // Maximised: the next start is maximised again, and un-maximising gives the normal size back.
  session([&](TMainForm& f) {
    f.showMaximized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.isMaximized() && f.geometry().width() > 1000; }, kDeadlineMs));
  });
  session([&](TMainForm& f) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.isMaximized() && f.geometry().width() > 1000; }, kDeadlineMs));
    f.showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.geometry() == first; }, kDeadlineMs))
        << f.geometry().x() << "," << f.geometry().y() << " " << f.geometry().width() << "x" << f.geometry().height();
  });
  wm.terminate();
  wm.waitForFinished(kDeadlineMs);
}

// Animations play in the window on real timers: each frame stays for its own delay (pages
// without one for a second) and the last frame leads back to the first.
TEST_F(XvfbWindow, AnimationsPlayFrameByFrameWithTheirDelaysAndLoop) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  fs::create_directories(Dir("anim"));
  fs::copy_file(kGifSpeed, Dir("anim/speed.gif"));
  fs::copy_file(kTiffPages, Dir("anim/pages.tif"));
  TMainForm f({Dir("anim/speed.gif")});
  ASSERT_NO_FATAL_FAILURE(Show(f, 600, 500));
  TVevozAdView* v = f.ActiveVevozAdView();
  TIOParams* p = v->IO()->Params();
  ASSERT_EQ(p->ImageCount(), 4);
  EXPECT_TRUE(v->Playing());
  const uint32_t delays[4] = {250, 500, 1000, 2000};
  for (int32_t k : {1, 2, 3, 0, 1}) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->ImageIndex() == k; }, kDeadlineMs));
    EXPECT_EQ(v->PlayInterval(), delays[k]);
    // The frame's own picture (one white pixel, in another place each frame).
    EXPECT_EQ(pixtest::PixelBytes(*v->IEBitmap()), Frame(Dir("anim/speed.gif"), k));
  }

  // A multi-page TIFF in its place steps a page a second.
  ASSERT_TRUE(f.OpenFile(Dir("anim/pages.tif")));
  apptest::FinishFileWork(&f);
  ASSERT_EQ(f.ActiveVevozAdView(), v);
  ASSERT_EQ(p->ImageCount(), 3);
  EXPECT_TRUE(v->Playing());
  const int32_t widths[3] = {10, 10, 20};
  for (int32_t k : {1, 2, 0}) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->ImageIndex() == k; }, kDeadlineMs));
    EXPECT_EQ(v->PlayInterval(), 1000u);
    EXPECT_EQ(v->IEBitmap()->Width(), widths[k]);
    EXPECT_EQ(pixtest::PixelBytes(*v->IEBitmap()), Frame(Dir("anim/pages.tif"), k));
  }
  f.close();
}

// The compare dialog in the real window: the open image is fitted to the size its tab gets on
// screen, each other tab when it is shown and all of them when the dialog is resized; loading
// the second image compares at once, and every way of closing lets both images go, so that the
// next showing compares nothing until both are loaded again.
TEST_F(XvfbWindow, TheCompareDialogFitsItsViewsOnScreenAndStartsAfreshEachShowing) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // White, and the same with its left eighth black: 87.5% alike.
  fs::create_directories(Dir("cmp"));
  const auto png = [&](const std::string& Name, int Black) {
    QImage img(1600, 1200, QImage::Format_RGB888);
    img.fill(Qt::white);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < Black; ++x)
        img.setPixel(x, y, qRgb(0, 0, 0));
    EXPECT_TRUE(img.save(QString::fromStdString(Dir("cmp/" + Name)), "PNG"));
    return Dir("cmp/" + Name);
  };
  const std::string white = png("white.png", 0), dark = png("dark.png", 200);
  TMainForm f({white});
  ASSERT_NO_FATAL_FAILURE(Show(f, 900, 700));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return f.ActiveVevozAdView()->IEBitmap()->Width() == 1600; }, kDeadlineMs));

  apptest::TDialogScript script;
  TFormCompare* c = nullptr;
  // Each showing: the dialog as the command prepares it, on screen (not modal, so the test drives it).
  const auto open = [&] {
    script.Then([&](QDialog* d) {
      c = dynamic_cast<TFormCompare*>(d);
      d->show();
    });
    f.Action("CompareImages1")->trigger();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c));
  };
  const auto load = [&](int n, const std::string& File) {
    IESetDialogScript([File](TObject* d) {
      static_cast<TOpenDialog*>(d)->FileName = File;
      return true;
    });
    QTest::mouseClick(n == 1 ? c->Button1 : c->Button2, Qt::LeftButton);
    IESetDialogScript(nullptr);
  };
  const auto tab = [&](int i) { return c->PageControl1->tabText(i).toStdString(); };
  // View n fills its tab on screen and shows its image fitted into it.
  const auto fills = [&](int n) {
    QWidget* page = c->PageControl1->widget(n - 1);
    TVevozAdView* v = c->View(n);
    return QTest::qWaitFor(
        [&] {
          return page->isVisible() && v->ClientWidth() > page->width() - 30 &&
                 v->ClientHeight() > page->height() - 30 && v->IEBitmap()->Width() > 1 && Fitted(v);
        },
        kDeadlineMs);
  };
  const auto closedEmpty = [&] {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c->isVisible(); }, kDeadlineMs));
    EXPECT_FALSE(c->Loaded(1));
    EXPECT_FALSE(c->Loaded(2));
    for (int n : {1, 2, 3})
      EXPECT_EQ(c->View(n)->IEBitmap()->Width(), 1) << n;
  };

  ASSERT_NO_FATAL_FAILURE(open());
  // Its own size, all of it on the screen.
  EXPECT_GE(c->width(), 640);
  EXPECT_GE(c->height(), 480);
  EXPECT_TRUE(c->screen()->geometry().contains(c->geometry()));
  EXPECT_EQ(tab(0), "  white.png  ");
  EXPECT_TRUE(c->Loaded(1));
  EXPECT_TRUE(fills(1)) << c->View(1)->Zoom() << " against " << c->View(1)->GetIdealZoom();
  load(2, dark);
  EXPECT_EQ(tab(1), "  dark.png  ");
  EXPECT_EQ(tab(2), "  Similarity: 87.5%  ");
  for (int n : {2, 3}) {
    c->PageControl1->setCurrentIndex(n - 1);
    EXPECT_TRUE(fills(n)) << n;
  }
  EXPECT_EQ(c->View(3)->IEBitmap()->Width(), 1600);
  // A larger dialog: the shown view takes the new size and is fitted again.
  const int before = c->View(3)->ClientWidth();
  c->resize(c->width() + 160, c->height() + 120);
  EXPECT_TRUE(QTest::qWaitFor([&] { return c->View(3)->ClientWidth() > before; }, kDeadlineMs));
  EXPECT_TRUE(fills(3));
  // Esc on the window closes it.
  QTest::keyClick(c, Qt::Key_Escape);
  closedEmpty();

  // No image open: image 2 alone compares nothing.
  while (f.PageCount() > 0)
    f.Page(0)->Close();
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(tab(0), "  Image 1 ");
  EXPECT_EQ(tab(1), "  Image 2 ");
  EXPECT_EQ(tab(2), "  Differences  ");
  EXPECT_FALSE(c->Loaded(1));
  load(2, dark);
  EXPECT_TRUE(c->Loaded(2));
  EXPECT_EQ(tab(2), "  Differences  ");
  EXPECT_EQ(c->View(3)->IEBitmap()->Width(), 1);
  // Closed from the window itself.
  c->close();
  closedEmpty();

  // Shown again: the image 2 of the last showing is gone, so image 1 alone compares nothing.
  ASSERT_NO_FATAL_FAILURE(open());
  load(1, white);
  EXPECT_TRUE(c->Loaded(1));
  EXPECT_FALSE(c->Loaded(2));
  EXPECT_EQ(tab(2), "  Differences  ");
  load(2, dark);
  EXPECT_EQ(tab(2), "  Similarity: 87.5%  ");
  QTest::mouseClick(c->Button3, Qt::LeftButton);
  closedEmpty();
  EXPECT_EQ(script.Pending(), 0u);
  f.close();
}

// The effects dialog opened from the menu on the real window: every page of the colour
// adjustments with Shift held, each shown with its preview; OK changes the image, and the
// effects browser opens from its key as one flat page. Screenshots of the pages are written to
// the folder PIXMORA_SCREENSHOT_DIR names, when it is set.
TEST_F(XvfbWindow, TheEffectsDialogShowsEachPageWithItsPreview) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  const char* shots = std::getenv("PIXMORA_SCREENSHOT_DIR");
  fs::create_directories(Dir("photos"));
  fs::copy_file(kSample, Dir("photos/a.jpg"));
  TMainForm f({Dir("photos/a.jpg")});
  ASSERT_NO_FATAL_FAILURE(Show(f, 900, 700));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ActiveVevozAdView()->IEBitmap()->Width() > 1; }, kDeadlineMs));
  TIEBitmap* image = f.ActiveVevozAdView()->IEBitmap();
  const std::vector<uint8_t> before = pixtest::PixelBytes(*image);
  const auto shoot = [&](QWidget* W, const std::string& Name) {
    if (!shots) return;
    fs::create_directories(shots);
    const QImage shot = W->grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString((fs::path(shots) / (Name + ".png")).string()), "PNG")) << Name;
  };
  // The result view shows a preview of the shown part of the source.
  const auto previewed = [&](TfPreviews& d) {
    return QTest::qWaitFor(
        [&] {
          const TIEBitmap* r = d.VevozAd2()->GetIEBitmap();
          return d.findChild<QWidget*>("VevozAd2")->isVisible() && r->Width() > 1 && r->Height() > 1;
        },
        kDeadlineMs);
  };

  apptest::TDialogScript script;
  std::vector<std::string> walked;
  script.Then([&](QDialog* d) {
    auto* p = dynamic_cast<TfPreviews*>(d);
    ASSERT_NE(p, nullptr) << d->metaObject()->className();
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    EXPECT_TRUE(d->screen()->geometry().contains(d->geometry()));
    for (int i = 0; i < p->PageControl1->count(); ++i) {
      p->PageControl1->setCurrentIndex(i);
      const std::string name = p->PageControl1->currentWidget()->objectName().toStdString();
      EXPECT_TRUE(QTest::qWaitFor([&] { return p->PageControl1->currentWidget()->isVisible(); }, kDeadlineMs))
          << name;
      EXPECT_TRUE(previewed(*p)) << name;
      walked.push_back(name);
      shoot(d, "effects_" + name);
    }
    // OK on the Contrast page applies it to the image.
    p->PageControl1->setCurrentWidget(p->findChild<QWidget*>("tabContrast"));
    p->findChild<QSlider*>("trkContrast")->setValue(60);
    QTest::mouseClick(p->OkButton, Qt::LeftButton);
  });
  IESetKeyPressed(VK_SHIFT, true);
  f.Action("miColorAdjust")->trigger();
  IESetKeyPressed(VK_SHIFT, false);
  EXPECT_EQ(script.Pending(), 0u);
  EXPECT_EQ(walked.size(), 23u);
  EXPECT_FALSE(pixtest::PixelBytes(*image) == before);

  // Ctrl+E on the window: the effects browser alone, without tab headers.
  script.Then([&](QDialog* d) {
    auto* p = dynamic_cast<TfPreviews*>(d);
    ASSERT_NE(p, nullptr) << d->metaObject()->className();
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    EXPECT_EQ(p->PageControl1->count(), 1);
    EXPECT_EQ(d->windowTitle().toStdString(), "All Effects");
    EXPECT_TRUE(previewed(*p));
    shoot(d, "effects_browser");
    QTest::mouseClick(p->CancelButton, Qt::LeftButton);
  });
  QApplication::setActiveWindow(&f);
  QTest::keyClick(&f, Qt::Key_E, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return script.Pending() == 0; }, kDeadlineMs));
  shoot(&f, "effects_main_window");
  // The changed image is not kept.
  script.Press("No");
  f.close();
  EXPECT_EQ(script.Pending(), 0u);
}

} // namespace

namespace {

// Where the window tests leave their screenshots for a person to look at: the folder named by
// PIXMORA_SCREENSHOT_DIR, nowhere when it is not set.
void KeepScreenshot(TMainForm& F, const std::string& Name) {
  const std::string file = apptest::ScreenshotFile(Name);
  if (file.empty()) return;
  // What the last change asked to be painted is on the screen first.
  F.ActivePage()->Host()->Sync();
  apptest::PumpEvents();
  apptest::KeepShot(F.screen()->grabWindow(F.winId()), file);
}

} // namespace

// The scanner entries with SANE's test scanner: the device choice lists it, and an acquired page
// replaces the view's image at the scanner's resolution and marks the tab changed.
TEST_F(XvfbWindow, TheScannerEntriesListTheScannerAndAcquireAPage) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  pixtest::TSaneTestBackend sane;
  fs::create_directories(Dir("scan"));
  apptest::WritePng(Dir("scan/a.png"), 60, 40);
  TMainForm f({Dir("scan/a.png")});
  ASSERT_NO_FATAL_FAILURE(Show(f, 800, 600));
  TVevozAdView* v = f.ActiveVevozAdView();
  ASSERT_TRUE(QTest::qWaitFor([&] { return v->IEBitmap()->Width() == 60; }, kDeadlineMs));

  QStringList listed;
  apptest::AnswerNextModal([&](QWidget* w) {
    auto* d = qobject_cast<QInputDialog*>(w);
    if (!d) return;
    listed = d->comboBoxItems();
    d->setTextValue(listed.value(1));
    d->accept();
  });
  f.findChild<QAction*>("SelectScanner1")->trigger();
  ASSERT_EQ(listed.size(), 2) << listed.join(", ").toStdString();
  EXPECT_TRUE(listed[0].contains("test:0")) << listed[0].toStdString();
  EXPECT_EQ(v->IO()->SelectedAcquireSource().Location, "test:1");

  const QString before = f.TabCaption(0);
  // The test scanner's own resolution is a fraction of a dot per inch: 50 makes a page to see.
  v->IO()->AcquireParams()->DeviceOptions = {{"resolution", "50"}, {"test-picture", "Color pattern"}};
  f.findChild<QAction*>("Acquire1")->trigger();
  // The test scanner's page: 80 x 100 mm at 50 dpi.
  EXPECT_EQ(v->IEBitmap()->Width(), 157) << v->IO()->LastError();
  EXPECT_EQ(v->IEBitmap()->Height(), 196);
  EXPECT_EQ(v->IO()->Params()->DpiX(), 50);
  EXPECT_EQ(f.TabCaption(0), before + " *");
  KeepScreenshot(f, "scanner_acquired.png");
  f.ActivePage()->MarkSaved();
  f.close();
}

// Videos play in their tab: the frames reach the view, the play image comes back at the end and
// a click plays again; a slideshow waits for a playing video; a file that cannot be played
// leaves an empty view without a message; dragging an animation's track bar shows its frame
// one second after the drag began.
TEST_F(XvfbWindow, VideosPlayInTheirTab) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  std::string why;
  if (!IEMediaPlaybackAvailable(why)) {
    std::cout << "skipped: " << why << std::endl;
    return;
  }
  ASSERT_TRUE(pixtest::ToolAvailable("ffmpeg", "ffmpeg"));
  // The folder's files the program steps through.
  ASSERT_TRUE(pixtest::WriteFileText(Dir("program/supported-extensions.txt"), ".png\r\n.avi\r\n.mp4\r\n.gif\r\n"));
  fs::create_directories(Dir("video"));
  const auto made = pixtest::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=160x120:rate=25:duration=2", "-c:v", "mjpeg", "-q:v", "3",
                                      Dir("video/a_clip.avi")},
                                     {std::string(), 60000});
  ASSERT_TRUE(made.Ok()) << made.Describe();
  apptest::WritePng(Dir("video/b.png"), 50, 30);
  ASSERT_TRUE(pixtest::WriteFileText(Dir("video/c_broken.mp4"), "not a video at all"));

  TMainForm f({Dir("video/a_clip.avi")});
  ASSERT_NO_FATAL_FAILURE(Show(f, 800, 600));
  TVevozAdView* v = f.ActiveVevozAdView();
  ASSERT_TRUE(QTest::qWaitFor([&] { return v->IEBitmap()->Width() == 160; }, kDeadlineMs));
  EXPECT_EQ(v->IEBitmap()->Height(), 120);
  KeepScreenshot(f, "video_playing.png");
  TIEDirectShow* d = v->IO()->DShowParamsIfMade();
  ASSERT_NE(d, nullptr);
  // The pause image while it plays (a slow machine may already have played the two seconds, and
  // the button follows the player's state change with the next event).
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.PlayPauseImage() == (d->State() == gsRunning ? 0 : 1); }, kDeadlineMs))
      << f.PlayPauseImage() << " while " << d->State();
  // At the end: the play image, stopped at the end (the last frame stays); a click plays it again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.PlayPauseImage() == 1; }, kDeadlineMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return d->State() == gsStopped && d->Position() == d->Duration(); }, kDeadlineMs))
      << d->State() << " at " << d->Position();
  KeepScreenshot(f, "video_ended.png");
  f.findChild<QToolButton*>("btPlayPause")->click();
  EXPECT_EQ(f.PlayPauseImage(), 0);
  EXPECT_EQ(d->State(), gsRunning);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.PlayPauseImage() == 1; }, kDeadlineMs));

  // A slideshow of a second a picture lets the two-second video end before it moves on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return d->State() == gsStopped && d->Position() == d->Duration(); }, kDeadlineMs))
      << d->State() << " at " << d->Position();
  f.Settings().SlideshowDelay = 1;
  f.findChild<QToolButton*>("btPlayPause")->click();
  ASSERT_EQ(d->State(), gsRunning);
  QElapsedTimer clock;
  clock.start();
  f.btnSlideshowClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ActivePage()->TheFileName == Dir("video/b.png"); }, kDeadlineMs));
  EXPECT_GE(clock.elapsed(), 1800);
  f.StopSlideshow();
  f.SetFullScreen(false);

  // A file that cannot be played: an empty view, no message.
  apptest::TDialogScript script;
  ASSERT_TRUE(f.OpenFile(Dir("video/c_broken.mp4")));
  apptest::FinishFileWork(&f);
  EXPECT_TRUE(f.ActiveVevozAdView()->IEBitmap()->IsEmpty());
  apptest::PumpEvents();
  EXPECT_TRUE(script.Messages.empty());

  // An animation of ten frames of five seconds each: the track bar dragged to 50 shows frame 5
  // once the tracking timer's second is over (its tick stands for that second here).
  {
    TVevozAdMIO mio;
    for (int32_t i = 0; i < 10; ++i) {
      TIEBitmap b;
      b.Allocate(8, 8, ie24RGB);
      b.Fill(double(i * 20));
      mio.IEMBitmap()->AppendImage(&b);
      mio.IEMBitmap()->SetImageDelayTime(i, 5000);
    }
    mio.SaveToFileGIF(Dir("video/d_ten.gif"));
    ASSERT_FALSE(mio.Aborting()) << mio.LastError();
  }
  ASSERT_TRUE(f.OpenFile(Dir("video/d_ten.gif")));
  apptest::FinishFileWork(&f);
  TVevozAdView* a = f.ActiveVevozAdView();
  ASSERT_EQ(a->IO()->Params()->ImageCount(), 10);
  QSlider* bar = f.VideoTrackBarControl();
  bar->setSliderDown(true);
  bar->setSliderPosition(50);
  bar->setSliderDown(false);
  EXPECT_TRUE(f.VideoTrackingTimer()->Enabled());
  EXPECT_NE(a->IO()->Params()->ImageIndex(), 5);
  f.VideoTrackingTimer()->Tick();
  EXPECT_FALSE(f.VideoTrackingTimer()->Enabled());
  // The frame is read as a file job; the animation goes on from it afterwards.
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.ActiveVevozAdView()->IO()->Params()->ImageIndex() == 5; }, 20000));
  EXPECT_EQ(pixtest::PixelBytes(*f.ActiveVevozAdView()->IEBitmap()), Frame(Dir("video/d_ten.gif"), 5));
  f.close();
}

// The paint tools on the real window: Ctrl+P opens the panel beside the view, a drag with the brush
// paints, the magic wand brings its tolerance field into the toolbar and the drop-down lists the
// selection kinds. Screenshots go where PIXMORA_SCREENSHOT_DIR says.
TEST_F(XvfbWindow, ThePaintToolsPanelPaintsAndTheSelectionKindsDropDown) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  // The glyphs and the brush picture as an installation has them.
  const fs::path resources = fs::path(PIXMORA_TESTS_DIR) / ".." / "resources";
  for (const auto& e : fs::directory_iterator(resources)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("pt_", 0) == 0 || name.rfind("tb_", 0) == 0) fs::copy_file(e.path(), Dir("program/" + name));
  }
  IESetResourceFolder(resources.string());
  fs::create_directories(Dir("photos"));
  fs::copy_file(kSample, Dir("photos/a.jpg"));
  TMainForm f({Dir("photos/a.jpg")});
  ASSERT_NO_FATAL_FAILURE(Show(f, 1100, 760));
  TVevozAdView* v = f.ActiveVevozAdView();
  ASSERT_TRUE(QTest::qWaitFor([&] { return v->IEBitmap()->Width() > 1; }, kDeadlineMs));
  QApplication::setActiveWindow(&f);
  QTest::keyClick(&f, Qt::Key_P, Qt::ControlModifier);
  TPaintToolsPanel* panel = f.PaintPanel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, kDeadlineMs));
  QWidget* viewport = f.ActivePage()->Host()->Viewport();
  EXPECT_LE(viewport->mapToGlobal(QPoint(viewport->width(), 0)).x(), panel->mapToGlobal(QPoint(0, 0)).x());

  QTest::mouseClick(panel->btnBrushTool, Qt::LeftButton);
  ASSERT_TRUE(v->MouseInteractGeneral().Contains(miBrushTool));
  panel->edtSize->setText("20");
  const std::vector<uint8_t> before = pixtest::PixelBytes(*v->IEBitmap());
  const QPoint c = viewport->rect().center();
  apptest::DragMouse(viewport, c - QPoint(120, 40), c + QPoint(120, 40), 12);
  EXPECT_FALSE(pixtest::PixelBytes(*v->IEBitmap()) == before);
  KeepScreenshot(f, "paint_tools_panel.png");

  f.Action("Enablemagicwandselection1")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.MagicEdit()->isVisible(); }, kDeadlineMs));
  EXPECT_EQ(v->MouseInteractGeneral(), TIEMouseInteract{miSelectMagicWand});
  EXPECT_FALSE(panel->btnBrushTool->isChecked());
  KeepScreenshot(f, "magic_wand_mode.png");

  f.btnSelectDropDownClick();
  QMenu* kinds = f.SelectionKindMenu();
  ASSERT_TRUE(QTest::qWaitFor([&] { return kinds->isVisible(); }, kDeadlineMs));
  EXPECT_EQ(kinds->defaultAction(), f.Action("Enablemagicwandselection1"));
  if (const std::string file = apptest::ScreenshotFile("selection_kinds.png"); !file.empty()) {
    apptest::PumpEvents();
    apptest::KeepShot(f.screen()->grabWindow(0), file);
  }
  kinds->hide();

  // Ctrl+P again closes the panel and goes back to the mode the toolbar shows.
  QTest::keyClick(&f, Qt::Key_P, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, kDeadlineMs));
  EXPECT_TRUE(f.Action("btnSelect")->isChecked());
  apptest::TDialogScript script;
  script.Press("No");
  f.close();
  EXPECT_EQ(script.Pending(), 0u);
  IESetResourceFolder("");
}
