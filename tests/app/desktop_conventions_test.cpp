// What a desktop user expects of the main window beyond its own commands: the common redo key,
// images on the clipboard as PNG both ways, dialogs centred on the window with the keys in their
// first field, a paint tools panel and a status bar that keep their size, and a recent-files list
// of absolute names in plain UTF-8.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_dialogs.h"
#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "app/status_label.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "layers/layer.h"
#include "platform/rtl/registry.h"
#include "support/image_samples.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

class DesktopConventions : public apptest::TFormFixture<TMainForm> {
protected:
  void Open(const std::vector<std::string>& Args) {
    fForm = apptest::ShowForm<TMainForm>(Args);
    fForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fForm.get()));
  }
  void OpenImage() {
    apptest::WritePng(Dir("img.png"), 64, 48, 3);
    ASSERT_NO_FATAL_FAILURE(Open({Dir("img.png")}));
    ASSERT_EQ(fForm->PageCount(), 1);
  }
  void Key(int K, Qt::KeyboardModifiers Mods) {
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : fForm.get();
    QTest::keyClick(to, Qt::Key(K), Mods);
    apptest::PumpEvents();
  }
  void CheckPanelAndStatusBar();
  // The clipboard's bytes of Type ("" when absent).
  static QByteArray Clip(const char* Type) {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    return m && m->hasFormat(QString::fromLatin1(Type)) ? m->data(QString::fromLatin1(Type)) : QByteArray();
  }
};

TEST_F(DesktopConventions, CtrlShiftZRedoesAsCtrlYDoes) {
  ASSERT_NO_FATAL_FAILURE(OpenImage());
  fForm->ActivePage()->Host()->Viewport()->setFocus();
  const std::vector<uint8_t> before = pixtest::PixelBytes(*View()->IEBitmap());
  Trigger("miNegative");
  const std::vector<uint8_t> negative = pixtest::PixelBytes(*View()->IEBitmap());
  ASSERT_NE(negative, before);
  for (const QKeySequence& redo : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}) {
    SCOPED_TRACE(redo.toString().toStdString());
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pixtest::PixelBytes(*View()->IEBitmap()), before);
    EXPECT_TRUE(fForm->Action("miRedo")->isEnabled());
    Key(redo[0].key(), redo[0].keyboardModifiers());
    EXPECT_EQ(pixtest::PixelBytes(*View()->IEBitmap()), negative);
    EXPECT_FALSE(fForm->Action("miRedo")->isEnabled());
  }
}

// Other programs on the desktop paste PNG: a copy offers it beside the bitmap (with the alpha
// channel of a translucent image), and a PNG they placed pastes as a layer.
TEST_F(DesktopConventions, ImagesTravelAsPngBesideTheBitmap) {
  ASSERT_NO_FATAL_FAILURE(OpenImage());
  TIEBitmap* image = View()->IEBitmap();
  for (bool translucent : {false, true}) {
    SCOPED_TRACE(translucent ? "translucent" : "opaque");
    if (translucent) {
      image->AlphaChannel()->SetPixels_ie8(3, 4, 0);
      image->AlphaChannel()->SetFull(false);
    }
    QGuiApplication::clipboard()->clear();
    Trigger("miCopy");
    EXPECT_FALSE(Clip("image/bmp").isEmpty());
    QImage png;
    ASSERT_TRUE(png.loadFromData(Clip("image/png"), "PNG"));
    ASSERT_EQ(png.size(), QSize(64, 48));
    for (const QPoint at : {QPoint(0, 0), QPoint(3, 4), QPoint(40, 30)}) {
      const TRGB c = image->GetPixels_ie24RGB(at.x(), at.y());
      const QRgb p = png.pixel(at);
      EXPECT_EQ((std::vector<int>{qRed(p), qGreen(p), qBlue(p)}), (std::vector<int>{c.r, c.g, c.b}))
          << at.x() << "," << at.y();
    }
    EXPECT_EQ(qAlpha(png.pixel(3, 4)), translucent ? 0 : 255);
    EXPECT_EQ(qAlpha(png.pixel(5, 4)), 255);
  }

  // Only a PNG on the clipboard, as a browser or a paint program leaves it.
  QImage theirs(20, 10, QImage::Format_ARGB32);
  theirs.fill(qRgba(10, 200, 30, 255));
  theirs.setPixel(2, 3, qRgba(250, 5, 5, 255));
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  ASSERT_TRUE(theirs.save(&out, "PNG"));
  auto data = std::make_unique<QMimeData>();
  data->setData(QStringLiteral("image/png"), bytes);
  QGuiApplication::clipboard()->setMimeData(data.release());
  fForm->UpdateButtonStatus(false);
  Trigger("btnPaste");
  ASSERT_EQ(View()->LayersCount(), 2);
  TIEBitmap* layer = View()->CurrentLayer()->GetBitmap();
  ASSERT_EQ(layer->Width(), 20);
  ASSERT_EQ(layer->Height(), 10);
  const TRGB red = layer->GetPixels_ie24RGB(2, 3), green = layer->GetPixels_ie24RGB(9, 9);
  EXPECT_EQ((std::vector<int>{red.r, red.g, red.b}), (std::vector<int>{250, 5, 5}));
  EXPECT_EQ((std::vector<int>{green.r, green.g, green.b}), (std::vector<int>{10, 200, 30}));
}

// The focused control or the field it belongs to (a spin box hands its keys to its inner edit).
bool Holds(const QWidget* Field, const QWidget* Focus) {
  return Focus && Field && (Focus == Field || Field->isAncestorOf(Focus) || Focus->focusProxy() == Field);
}

TEST_F(DesktopConventions, DialogsOpenCentredOnTheWindowWithTheKeysInTheirFirstField) {
  ASSERT_NO_FATAL_FAILURE(OpenImage());
  fForm->setGeometry(60, 40, 700, 500);
  apptest::PumpEvents();
  struct TCase {
    const char* Name;
    std::function<void()> Open;
    // The control that takes the keys (null: none of the dialog's fields).
    std::function<QWidget*(QDialog*)> First;
  };
  TFormSaveOptions options(".jpg", fForm.get());
  const TCase cases[] = {
      {"new image", [&] { fForm->New1Click(); },
       [](QDialog* d) -> QWidget* { return dynamic_cast<TFormNewImage*>(d)->Edit1; }},
      {"editors", [&] { fForm->SetEditorsClick(); },
       [](QDialog* d) -> QWidget* { return dynamic_cast<TFormExternalEditors*>(d)->Edit[0]; }},
      {"zoom properties", [&] { fForm->miZoompropertiesClick(); },
       [](QDialog* d) -> QWidget* { return dynamic_cast<TfrmZoomProperties*>(d)->cmbFilter; }},
      {"slideshow delay", [&] { fForm->SlideshowProperties1Click(); },
       [](QDialog* d) -> QWidget* { return d->findChild<QLineEdit*>(); }},
      {"save options", [&] { IEExecDialog(&options); },
       [](QDialog* d) -> QWidget* { return dynamic_cast<TFormSaveOptions*>(d)->JpegQuality; }},
      {"about", [&] { fForm->AboutClick(); }, [](QDialog*) -> QWidget* { return nullptr; }},
  };
  const QPoint centre = fForm->frameGeometry().center();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    bool seen = false;
    fScript.Then([&](QDialog* d) {
      seen = true;
      QWidget* first = c.First(d);
      d->show();
      d->activateWindow();
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == d; }));
      const QPoint at = d->frameGeometry().center();
      EXPECT_LE((at - centre).manhattanLength(), 4) << at.x() << "," << at.y() << " against " << centre.x() << ","
                                                    << centre.y();
      if (first) {
        ASSERT_TRUE(first->isVisible());
        EXPECT_TRUE(Holds(first, QApplication::focusWidget()))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
      } else {
        EXPECT_TRUE(d->isAncestorOf(QApplication::focusWidget()));
      }
      d->reject();
    });
    c.Open();
    EXPECT_TRUE(seen);
  }
}

// Choosing tools (and their kinds) never changes the panel's width, so the image beside it keeps
// its place; a status text longer than the window keeps the status bar one line high.
TEST_F(DesktopConventions, ThePaintPanelAndTheStatusBarKeepTheirSize) {
  // In German too, whose labels are longer.
  fs::copy_file(PIXMORA_TESTS_DIR "/../resources/transl.dt", Dir("program/transl.dt"));
  for (const char* language : {"de", "en"}) {
    SCOPED_TRACE(language);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
    reg.WriteString("en", language);
    reg.CloseKey();
    ASSERT_NO_FATAL_FAILURE(OpenImage());
    ASSERT_EQ(fForm->Settings().Language, language);
    ASSERT_NO_FATAL_FAILURE(CheckPanelAndStatusBar());
    apptest::CloseForm(fForm, fScript);
  }
}

void DesktopConventions::CheckPanelAndStatusBar() {
  Trigger("ShowPaintTools1");
  TPaintToolsPanel* panel = fForm->PaintPanel();
  ASSERT_TRUE(panel->isVisible());
  const int width = panel->width();
  const int viewWidth = fForm->ActivePage()->Host()->Viewport()->width();
  for (QToolButton* tool : panel->Tools()) {
    SCOPED_TRACE(tool->objectName().toStdString());
    QTest::mouseClick(tool, Qt::LeftButton);
    apptest::PumpEvents();
    ASSERT_TRUE(tool->isChecked());
    for (int kind = 0; kind < std::max(1, panel->cmbToolType->count()); ++kind) {
      if (panel->cmbToolType->isEnabled() && panel->cmbToolType->count() > 0) panel->cmbToolType->setCurrentIndex(kind);
      apptest::PumpEvents();
      EXPECT_EQ(panel->width(), width) << panel->cmbToolType->currentText().toStdString() << " / "
                                       << panel->lbThirdParameter->text().toStdString();
      EXPECT_EQ(fForm->ActivePage()->Host()->Viewport()->width(), viewWidth);
    }
  }

  QStatusBar* bar = fForm->statusBar();
  const int height = bar->height();
  auto* status = dynamic_cast<TStatusLabel*>(fForm->StatusLabel());
  ASSERT_NE(status, nullptr);
  const QString longText = QStringLiteral("  ") + QString(QStringLiteral("Size: 64 x 48, 24 bit color; ")).repeated(12);
  fForm->resize(520, 500);
  apptest::PumpEvents();
  status->setText(longText);
  apptest::PumpEvents();
  EXPECT_EQ(bar->height(), height);
  EXPECT_TRUE(status->Elided());
  EXPECT_EQ(status->text(), longText);
  fForm->UpdateStatusText(false);
  apptest::PumpEvents();
  EXPECT_EQ(bar->height(), height);
}

// The list keeps absolute names whatever the program was given, written as plain UTF-8 lines.
TEST_F(DesktopConventions, RecentFilesAreAbsoluteAndPlainUtf8) {
  fs::create_directories(Dir("pics"));
  const std::string accented = "\xC3\xA9t\xC3\xA9 \xE5\x86\x99.png"; // "été 写.png"
  apptest::WritePng(Dir("pics/" + accented), 16, 12);
  apptest::WritePng(Dir("-x.png"), 16, 12, 5);
  struct TBackHome {
    fs::path Was = fs::current_path();
    ~TBackHome() { fs::current_path(Was); }
  } home;
  fs::current_path(Dir(""));
  const fs::path here = fs::current_path();
  ASSERT_NO_FATAL_FAILURE(Open({"pics/" + accented}));
  ASSERT_EQ(fForm->PageCount(), 1);
  ASSERT_TRUE(fForm->OpenFile("./-x.png"));
  apptest::FinishFileWork(&*fForm);
  ASSERT_TRUE(fForm->OpenFile("pics/../pics/" + accented));
  apptest::FinishFileWork(&*fForm);
  fForm->close();
  apptest::PumpEvents();
  fForm.reset();
  const std::string expected = (here / "pics" / accented).string() + "\n" + (here / "-x.png").string() + "\n";
  EXPECT_EQ(pixtest::ReadFileText(Config("recent.txt")), expected);
}

} // namespace
