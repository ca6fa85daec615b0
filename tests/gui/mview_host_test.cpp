// The thumbnail view shown in the Qt host: the window shows the view's back buffer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <string>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "platform/gui/canvas.h"
#include "platform/gui/control_host.h"
#include "platform/gui/tbitmap.h"

TEST(MViewHost, TheWindowShowsTheBackBuffer) {
  TVevozAdMView view;
  for (TColor c : {clRed, clBlue, clLime}) {
    TIEBitmap bmp(60, 40, c, 255);
    const int32_t i = view.IEMBitmap()->AppendImage(&bmp);
    view.SetImageBottomText(i, "pic" + std::to_string(i) + ".png");
    if (i == 1) view.SetImageTopText(i, "a long top text that must be cut");
  }
  TIEControlHost host(&view);
  host.Widget()->resize(260, 150);
  host.Widget()->show();
  view.Update();
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    host.Sync();
  }
  TBitmap* b = view.BackBuffer();
  const QImage shown = host.Viewport()->grab().toImage();
  ASSERT_EQ(shown.width(), b->Width());
  ASSERT_EQ(shown.height(), b->Height());
  ASSERT_GT(b->Width(), 0);
  int32_t differing = 0, red = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TColor c = b->Canvas()->Pixels(x, y) & 0xFFFFFF;
      const QRgb q = shown.pixel(x, y);
      if (c != TColor(qRed(q) | qGreen(q) << 8 | qBlue(q) << 16)) ++differing;
      if (c == clRed) ++red;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(red, 0);  // the thumbnails are in it
}

// The caption editor over the hosted view is a real one-line edit: F2 opens it over the file name
// with the name before the extension selected, a colon is refused, Escape closes it.
TEST(MViewHost, TheCaptionEditorIsALineEditOverTheText) {
  TVevozAdMView view;
  for (int32_t i = 0; i < 3; ++i) {
    TIEBitmap bmp(60, 40, clBlue, 255);
    view.SetImageFileName(view.IEMBitmap()->AppendImage(&bmp), "/p/photo" + std::to_string(i) + ".jpg");
  }
  view.SetDefaultBottomText(iedtFilename);
  TIEControlHost host(&view);
  host.Widget()->resize(400, 200);
  host.Widget()->show();
  view.Update();
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    host.Sync();
  }
  view.SetSelectedImage(1);
  uint16_t key = 0x71;  // F2
  view.DoKeyDown(key, {});
  auto* edit = host.Viewport()->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isVisible());
  EXPECT_EQ(edit->text().toStdString(), "photo1.jpg");
  EXPECT_EQ(edit->selectedText().toStdString(), "photo1");
  QTest::keyClicks(edit, "a:b");
  EXPECT_EQ(edit->text().toStdString(), "ab.jpg");
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_FALSE(view.TextEditorShown());
  EXPECT_EQ(view.GetImageFileName(1), "/p/photo1.jpg");
}
