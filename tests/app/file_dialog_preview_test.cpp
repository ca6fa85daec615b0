// The I/O component's open dialog on screen, driven as a user would: a file under the cursor shows
// its picture and text in the preview pane, an animated file plays there, the frame chosen in the
// pane is the one opened, and a still file hides the frame choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "bitmap/bitmap.h"
#include "app_test_support.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "support/image_samples.h"
#include "support/picture_files.h"
#include "support/temp_files.h"

namespace {

// The colour at the middle of what a label shows.
QColor Middle(const QLabel* L) {
  const QImage img = L->pixmap().toImage();
  return img.isNull() ? QColor() : img.pixelColor(img.width() / 2, img.height() / 2);
}

TEST(FileDialogPreview, OpenDialogShowsTheFileAndOpensTheFrameChosen) {
  pixtest::TTempDir dir("pixmora-dialog-preview");
  // Three frames, 40 ms apart: red, green, blue.
  const std::string gif = dir.File("anim.gif");
  ASSERT_NO_FATAL_FAILURE(pixtest::WriteColourFramesGif(gif, 40, 30, {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}, 4));
  auto still = pixtest::RgbBitmap(24, 16, [](int32_t, int32_t) { return TRGB{200, 200, 200}; });
  const std::string png = dir.File("still.png");
  ASSERT_NO_FATAL_FAILURE(pixtest::WritePicture(png, *still));

  bool answered = false;
  apptest::AnswerNextFileDialog(answered, [&](QFileDialog* d) {
    [&] {
      auto* picture = d->findChild<QLabel*>("FilePreviewPicture");
      auto* text = d->findChild<QLabel*>("FilePreviewText");
      auto* frame = d->findChild<QSpinBox*>("FilePreviewFrame");
      ASSERT_TRUE(picture && text && frame);
      EXPECT_EQ(d->findChild<QPushButton*>("FileOptionsButton"), nullptr); // the open dialog has no options

      // The still picture: its size, depth and format; no frame choice. The pane makes it off the
      // GUI thread: it shows once it is there.
      emit d->currentChanged(QString::fromStdString(png));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !text->text().isEmpty(); }, 10000));
      EXPECT_EQ(text->text().toStdString().find("24 x 16 pixels, 24 bit\nPortable Network Graphics"), 0u)
          << text->text().toStdString();
      EXPECT_EQ(Middle(picture), QColor(200, 200, 200));
      EXPECT_FALSE(frame->isVisibleTo(d));

      // The animated file plays: the pane's picture changes colour by itself.
      emit d->currentChanged(QString::fromStdString(gif));
      ASSERT_TRUE(QTest::qWaitFor([&] { return text->text().contains(QStringLiteral("40 x 30")); }, 10000))
          << text->text().toStdString();
      EXPECT_NE(text->text().toStdString().find("40 x 30 pixels"), std::string::npos)
          << text->text().toStdString();
      EXPECT_TRUE(frame->isVisibleTo(d));
      EXPECT_EQ(frame->maximum(), 3);
      const QColor first = Middle(picture);
      EXPECT_EQ(first, QColor(255, 0, 0));
      EXPECT_TRUE(QTest::qWaitFor([&] { return Middle(picture) != first; }, 5000));

      // Frame 2 chosen, the file's name typed, then the dialog accepted.
      frame->setValue(2);
      auto* name = d->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromStdString(gif));
      static_cast<QDialog*>(d)->accept(); // the dialog's own check of the file runs
    }();
    if (d->isVisible()) d->reject(); // a check above failed
  });
  TVevozAdIO io;
  const std::string chosen = io.ExecuteOpenDialog(dir.Path(), std::string(), true, 0, std::string(), "Open",
                                                  std::string(), iofDefault, iofDefault, iesfImagesOnly);
  EXPECT_TRUE(answered);
  EXPECT_EQ(chosen, gif);
  EXPECT_EQ(io.Params()->ImageIndex(), 1);
  ASSERT_TRUE(io.LoadFromFile(chosen)) << io.LastError();
  const auto* px = static_cast<const TRGB*>(io.IEBitmap()->GetScanLine(15));
  EXPECT_EQ(px[20], (TRGB{0, 255, 0}));
}

// The save dialog's options button shows the program's save-options dialog on the pages of the
// format of the name typed; cancelling the save dialog then gives no name.
TEST(FileDialogPreview, SaveDialogOptionsShowTheProgramsOptionsDialog) {
  pixtest::TTempDir dir("pixmora-dialog-options");
  auto picture = pixtest::RgbBitmap(24, 16, [](int32_t x, int32_t) { return TRGB{uint8_t(x * 10), 90, 30}; });
  TVevozAdIO io;
  io.SetAttachedIEBitmap(picture.get());
  apptest::TDialogScript options;
  std::string page;
  options.Then([&](QDialog* d) {
    EXPECT_EQ(d->objectName().toStdString(), "fIOPreviews");
    if (auto* pages = d->findChild<QTabWidget*>())
      page = pages->tabText(pages->currentIndex()).toStdString();
    d->reject();
  });
  bool answered = false;
  apptest::AnswerNextFileDialog(answered, [&](QFileDialog* d) {
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    auto* button = d->findChild<QPushButton*>("FileOptionsButton");
    if (name && button) {
      name->setText(QString::fromStdString(dir.File("picture.jpg")));
      button->click();
    } else {
      ADD_FAILURE() << "no file name or options button";
    }
    d->reject();
  });
  EXPECT_EQ(io.ExecuteSaveDialog(dir.Path(), std::string(), false, 0, std::string(), "Save", std::string(),
                                 iofDefault, iofDefault, iesfImagesOnly, true),
            "");
  EXPECT_TRUE(answered);
  EXPECT_EQ(options.Pending(), 0u);
  EXPECT_EQ(page, "JPEG");
  EXPECT_EQ(picture->PixelFormat(), ie24RGB);
}

} // namespace
