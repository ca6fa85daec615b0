// Edits in the real window: a quarter turn is a change like any other (stepping to the next or
// previous file asks to save it first, and no answer loses it unasked), and a picture pasted as a
// layer is undone and redone by the keys without losing the photograph under it. The tests re-run
// this executable under xvfb-run; they skip without xvfb-run.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main_form.h"
#include "app/up_down.h"
#include "app_test_support.h"
#include "app_xvfb_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "support/image_samples.h"
#include "support/setting_scope.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

const char* const kEditsChildFlag = "PIXMORA_XVFB_EDITS_CHILD";
using apptest::kDeadlineMs;

class XvfbEdits : public apptest::TAppFixture {
protected:
  bool RanInChild() { return apptest::RanInXvfbChildEchoing(kEditsChildFlag, fSkipped, {"skipped: "}, false); }
  bool fSkipped = false;
  // The size of File's picture as the I/O component reads it alone.
  static QSize SizeOnDisk(const std::string& File) {
    TIEBitmap b;
    TVevozAdIO io;
    io.SetAttachedIEBitmap(&b);
    EXPECT_TRUE(io.LoadFromFile(File, true)) << io.LastError();
    return QSize(b.Width(), b.Height());
  }
  // The window on File, shown on the display with its page.
  static std::unique_ptr<TMainForm> ShowOnDisplay(const std::string& File) {
    auto f = apptest::ShowForm<TMainForm>({File});
    EXPECT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->ActivePage() != nullptr; }, kDeadlineMs));
    return f;
  }
};

TEST_F(XvfbEdits, ATurnedPictureIsAskedForBeforeTheNextFileReplacesIt) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  fs::create_directories(Dir("pics"));
  apptest::WritePng(Dir("pics/a.png"), 64, 48, 1);
  apptest::WritePng(Dir("pics/b.png"), 80, 60, 2);
  apptest::TDialogScript script;
  const std::unique_ptr<TMainForm> shown = ShowOnDisplay(Dir("pics/a.png"));
  ASSERT_FALSE(HasFailure());
  TMainForm& f = *shown;
  auto* bar = f.findChild<QToolBar*>("pnlToolbar");
  ASSERT_NE(bar, nullptr);
  auto click = [&](const char* Name) {
    QWidget* button = bar->widgetForAction(f.Action(Name));
    ASSERT_NE(button, nullptr) << Name;
    ASSERT_TRUE(button->isEnabled()) << Name;
    QTest::mouseClick(button, Qt::LeftButton);
    apptest::PumpEvents();
  };
  const auto shows = [&](const std::string& Name) {
    return QTest::qWaitFor([&] { return f.ActivePage()->TheFileName == Dir(Name); }, kDeadlineMs);
  };

  struct TStep {
    const char* Name;
    std::function<void()> Turn; // the toolbar's button or the menu's entry
    const char* Leave;          // the toolbar's step
    const char* Answer;
    const char* Shown;          // the file the tab shows after the answer
    QSize OnDisk;               // the turned file on disk then
  };
  const TStep steps[] = {
      {"toolbar turn, Cancel", [&] { click("btnRotateLeftTool"); }, "btnNext", "Cancel", "pics/a.png", {64, 48}},
      {"and Yes", [] {}, "btnNext", "Yes", "pics/b.png", {48, 64}},
      {"menu turn, No", [&] { f.Action("RotateRights1")->trigger(); }, "btnPrevious", "No", "pics/a.png", {80, 60}},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Name);
    const std::string file = f.ActivePage()->TheFileName;
    const std::string name = fs::u8path(file).filename().string();
    s.Turn();
    TVevozAdView* v = f.ActiveVevozAdView();
    EXPECT_TRUE(v->Modified());
    EXPECT_EQ(f.windowTitle().toStdString(), name + " * - Pixmora");
    script.Reset();
    script.Press(s.Answer);
    click(s.Leave);
    EXPECT_EQ(script.Messages, std::vector<std::string>{"Save changes to file, " + name + "?"});
    EXPECT_TRUE(shows(s.Shown)) << f.ActivePage()->TheFileName;
    EXPECT_EQ(SizeOnDisk(file), s.OnDisk);
    if (std::string(s.Answer) == "Cancel") {
      // Nothing changed: the turned picture stays, still to be saved.
      EXPECT_TRUE(f.ActiveVevozAdView()->Modified());
      EXPECT_EQ(f.ActiveVevozAdView()->IEBitmap()->Width(), 48);
    }
  }
  EXPECT_EQ(script.Pending(), 0u);
  f.close();
}

// Ctrl+C, Ctrl+V (the picture lands as layer 1), Ctrl+Z, Ctrl+Y, Ctrl+Z on a photograph: each
// undo leaves the photograph alone, on screen and in the image, with the paste to redo; a Ctrl+C
// after it copies the photograph. The picture is the window's own copy of the photograph or a PNG
// of another program, with the photograph in memory and in a temporary file.
TEST_F(XvfbEdits, UndoOfAPastedLayerGivesThePhotographBack) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  const std::string photoFile = std::string(PIXMORA_TESTDATA) + "/jpeg/pillow/hopper.jpg";
  QImage other(40, 24, QImage::Format_RGB888);
  for (int y = 0; y < other.height(); ++y)
    for (int x = 0; x < other.width(); ++x) other.setPixel(x, y, qRgb(x * 6, 250 - y * 9, 90));
  QByteArray otherPng;
  QBuffer buffer(&otherPng);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(other.save(&buffer, "PNG"));
  pixtest::TMinFileSizeScope minFileSize;

  for (const bool spilled : {false, true}) {
    SCOPED_TRACE(spilled ? "photograph in a file" : "photograph in memory");
    minFileSize.Set(spilled ? 0 : -1);
    apptest::TDialogScript script;
    auto f = apptest::ShowForm<TMainForm>({photoFile});
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    ASSERT_NE(f->ActivePage(), nullptr);
    QWidget* viewport = f->ActivePage()->Host()->Viewport();
    viewport->setFocus();
    TVevozAdView* v = f->ActiveVevozAdView();
    ASSERT_EQ(v->GetLayer(0)->GetBitmap()->Location(), spilled ? ieFile : ieMemory);
    const std::vector<uint8_t> photo = pixtest::PixelBytes(*v->GetLayer(0)->GetBitmap());
    TIEBitmap photoPicture;
    photoPicture.Assign(v->GetLayer(0)->GetBitmap());
    const int32_t w = photoPicture.Width(), h = photoPicture.Height();
    auto key = [&](Qt::Key K) {
      QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : f.get();
      QTest::keyClick(to, K, Qt::ControlModifier);
      apptest::PumpEvents();
    };
    // What the window shows at bitmap point (X, Y).
    auto shown = [&](int32_t X, int32_t Y) {
      const QImage screen = viewport->grab().toImage();
      return screen.pixel(v->XBmp2Scr(X), v->YBmp2Scr(Y));
    };
    auto showsThePhotograph = [&] {
      for (const auto& [x, y] : {std::pair{w / 4, h / 4}, std::pair{w / 2, h / 2}, std::pair{w - 5, h - 5}}) {
        const TRGB want = photoPicture.GetPixels_ie24RGB(x, y);
        const QRgb got = shown(x, y);
        EXPECT_LE(std::abs(qRed(got) - want.r) + std::abs(qGreen(got) - want.g) + std::abs(qBlue(got) - want.b), 6)
            << "at " << x << "," << y;
      }
    };
    auto undone = [&](const char* Step) {
      SCOPED_TRACE(Step);
      ASSERT_EQ(v->LayersCount(), 1);
      EXPECT_EQ(pixtest::PixelBytes(*v->GetLayer(0)->GetBitmap()), photo);
      TIEBitmap merged;
      v->LayersSaveMergedTo(&merged, false);
      EXPECT_EQ(pixtest::PixelBytes(merged), photo);
      showsThePhotograph();
      EXPECT_FALSE(f->Action("miUndo")->isEnabled());
      EXPECT_TRUE(f->Action("miRedo")->isEnabled());
      EXPECT_EQ(f->Action("miRedo")->text().toStdString(), "Redo Paste");
    };

    for (const bool ownCopy : {true, false}) {
      SCOPED_TRACE(ownCopy ? "own copy" : "PNG of another program");
      if (ownCopy) {
        key(Qt::Key_C);
      } else {
        auto m = std::make_unique<QMimeData>();
        m->setData("image/png", otherPng);
        QGuiApplication::clipboard()->setMimeData(m.release());
        apptest::PumpEvents();
      }
      auto pasted = [&](const char* Step) {
        SCOPED_TRACE(Step);
        ASSERT_EQ(v->LayersCount(), 2);
        EXPECT_EQ(pixtest::PixelBytes(*v->GetLayer(0)->GetBitmap()), photo);
        TIEBitmap* layer = v->GetLayer(1)->GetBitmap();
        ASSERT_EQ(layer->Width(), ownCopy ? w : other.width());
        ASSERT_EQ(layer->Height(), ownCopy ? h : other.height());
        const TRGB corner = layer->GetPixels_ie24RGB(3, 2);
        const QRgb want = ownCopy ? qRgb(photoPicture.GetPixels_ie24RGB(3, 2).r, photoPicture.GetPixels_ie24RGB(3, 2).g,
                                         photoPicture.GetPixels_ie24RGB(3, 2).b)
                                  : other.pixel(3, 2);
        EXPECT_EQ((std::vector<int>{corner.r, corner.g, corner.b}), (std::vector<int>{qRed(want), qGreen(want), qBlue(want)}));
        EXPECT_TRUE(f->Action("miUndo")->isEnabled());
      };
      key(Qt::Key_V);
      pasted("pasted");
      key(Qt::Key_Z);
      undone("undone");
      key(Qt::Key_Y);
      pasted("redone");
      key(Qt::Key_Z);
      undone("undone again");
    }
    // What is copied now is the photograph, not a blank layer.
    QGuiApplication::clipboard()->clear();
    key(Qt::Key_C);
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(m, nullptr);
    QImage copied;
    ASSERT_TRUE(copied.loadFromData(m->data("image/png"), "PNG"));
    ASSERT_EQ(copied.size(), QSize(w, h));
    for (const auto& [x, y] : {std::pair{3, 2}, std::pair{w / 2, h / 2}}) {
      const TRGB want = photoPicture.GetPixels_ie24RGB(x, y);
      const QRgb got = copied.pixel(x, y);
      EXPECT_EQ((std::vector<int>{qRed(got), qGreen(got), qBlue(got)}), (std::vector<int>{want.r, want.g, want.b}));
    }
    if (v->Modified()) script.Press("No");
    f->close();
    apptest::PumpEvents();
    f.reset();
    EXPECT_EQ(script.Pending(), 0u);
  }
}

// Resize by the keys in the real window: Ctrl+R, the scale typed, Tab, Return gives the size the
// dialog showed; the Up key and the arrows step from the scale typed.
TEST_F(XvfbEdits, ResizeGivesTheSizeShownForTheScaleTyped) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  fs::create_directories(Dir("pics"));
  apptest::WritePng(Dir("pics/wide.png"), 200, 100, 1);
  const std::unique_ptr<TMainForm> shown = ShowOnDisplay(Dir("pics/wide.png"));
  ASSERT_FALSE(HasFailure());
  TMainForm& f = *shown;
  TVevozAdView* v = f.ActiveVevozAdView();

  struct TCase {
    const char* Name;
    // After the scale was typed into its field (which has the keys).
    std::function<void(QLineEdit* Scale, TUpDown* Arrows)> Then;
    const char* Scale; // what the field shows before Return
  };
  const TCase cases[] = {
      {"50, Tab", [](QLineEdit* e, TUpDown*) {
         QTest::keyClick(e, Qt::Key_Tab);
         // Tab goes to the next field, not to the arrows.
         EXPECT_EQ(e->window()->focusWidget()->objectName().toStdString(), "edtNewHeightPercent");
       }, "50"},
      {"50, Up key, arrow down, arrow up, arrow up",
       [](QLineEdit* e, TUpDown* a) {
         QTest::keyClick(e, Qt::Key_Up);
         QTest::mouseClick(a->Down(), Qt::LeftButton);
         QTest::mouseClick(a->Up(), Qt::LeftButton);
         QTest::mouseClick(a->Up(), Qt::LeftButton);
       },
       "60"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QSize shown;
    bool answered = false;
    apptest::AnswerNextModal([&](QWidget* d) {
      answered = true;
      auto* scale = d->findChild<QLineEdit*>("edtNewWidthPercent");
      auto* arrows = d->findChild<TUpDown*>("updNewWidthPercent");
      auto* w = d->findChild<QLineEdit*>("edtNewWidth");
      auto* h = d->findChild<QLineEdit*>("edtNewHeight");
      if (!scale || !arrows || !w || !h || !QTest::qWaitForWindowExposed(d)) {
        ADD_FAILURE() << "no resize fields, or the dialog is not shown";
        d->close();
        return;
      }
      QTest::mouseClick(scale, Qt::LeftButton);
      // The keys go to the dialog's field that has the focus (whichever window the X server
      // without a window manager calls active).
      EXPECT_EQ(d->focusWidget(), scale);
      QTest::keyClick(scale, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(scale, "50");
      c.Then(scale, arrows);
      EXPECT_EQ(scale->text().toStdString(), c.Scale);
      shown = QSize(w->text().toInt(), h->text().toInt());
      QWidget* keys = d->focusWidget();
      QTest::keyClick(keys ? keys : d, Qt::Key_Return);
      // Return is OK: the dialog must be gone (else close it, and the sizes below fail).
      if (d->isVisible()) {
        ADD_FAILURE() << "Return did not close the dialog";
        d->close();
      }

    });
    const QSize before(v->IEBitmap()->Width(), v->IEBitmap()->Height());
    // The window's keys reach it while it is the active window.
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    QTest::keyClick(&f, Qt::Key_R, Qt::ControlModifier);

    ASSERT_TRUE(QTest::qWaitFor([&] { return answered && !QApplication::activeModalWidget(); }, kDeadlineMs));
    apptest::PumpEvents();
    const double pct = QString(c.Scale).toDouble();
    EXPECT_EQ(shown, QSize(qRound(before.width() * pct / 100), qRound(before.height() * pct / 100)));
    EXPECT_EQ(QSize(v->IEBitmap()->Width(), v->IEBitmap()->Height()), shown);
  }
  // The resized picture is a change: closing asks, and is told not to save.
  apptest::TDialogScript script;
  script.Press("No");
  f.close();
  EXPECT_EQ(script.Pending(), 0u);
}

} // namespace
