// The preview window of a bitmap: a modal dialog holding a vector view, closed by Escape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "platform/gui/control_form.h"
#include "support/widget_app.h"
#include "vector/image_window.h"
#include "vector/vect_view.h"

namespace {

// Opens the preview dialog on bitmaps of chosen sizes and checks its caption, client size, image
// placement and closing by Escape. The modal call holds up its caller, so ShowAndClose queues a
// callback first; that runs inside the dialog's event loop, copies what it finds into a TSeen and
// types Escape. The tests compare the returned record once the dialog has gone. The environment is
// registered during static initialisation, so it is set up before the first test runs.
const ::testing::Environment* const gApp =
    ::testing::AddGlobalTestEnvironment(new pixtest::TWidgetAppEnvironment("test_vector"));

// What the running window looked like; it is closed by Escape typed into the view.
struct TSeen {
  bool Shown = false;
  std::string Name, Caption, ControlName;
  int32_t ClientW = 0, ClientH = 0, FormW = 0, ViewW = 0, ViewH = 0, ImageLeft = 0, ImageTop = 0;
  bool Maximized = false;
  int32_t Result = -1;
};

TSeen ShowAndClose(TIEBitmap* Bitmap, const std::string& Caption, int32_t Height, int32_t Width, bool Maximized) {
  TSeen seen;
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TIEControlForm*>(Screen()->ActiveForm());
    if (!form) return;
    QApplication::processEvents();
    auto* view = dynamic_cast<TVevozAdVect*>(form->Control());
    // Shown stays false both when no such form is active and when its control is of another class,
    // so one assertion in the test covers both.
    seen.Shown = view != nullptr;
    seen.Name = form->Name();
    seen.Caption = form->Caption();
    seen.ControlName = form->ControlName();
    seen.ClientW = form->ClientWidth();
    seen.ClientH = form->ClientHeight();
    seen.Maximized = form->Maximized();
    if (view) {
      view->Update();
      seen.ViewW = view->ClientWidth();
      seen.ViewH = view->ClientHeight();
      seen.ImageLeft = view->XBmp2Scr(0);
      seen.ImageTop = view->YBmp2Scr(0);
    }
    // The key goes to the focused widget, as real typing would; the modal window is the fallback
    // when nothing has the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeModalWidget();
    if (target) QTest::keyClick(target, Qt::Key_Escape);
  });
  // Never hang the suite: a window Escape did not close is closed here and the test fails.
  bool forced = false;
  QTimer::singleShot(10000, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      forced = true;
      w->close();
    }
  });
  IEShowImageWindow(Bitmap, Caption, true, false, Height, Width, Maximized);
  EXPECT_FALSE(forced) << "Escape did not close the window";
  return seen;
}

TEST(VectImageWindow, SmallBitmapIsCentredIn200By200AndEscapeCloses) {
  TIEBitmap bmp(50, 50, ie24RGB);
  bmp.Fill(double(clRed));
  const TSeen s = ShowAndClose(&bmp, "", 0, 0, false);
  ASSERT_TRUE(s.Shown);
  EXPECT_EQ(s.Name, "FM1");
  EXPECT_EQ(s.ControlName, "IEV");
  EXPECT_EQ(s.Caption, "Preview");
  EXPECT_EQ(s.ClientW, 200);
  EXPECT_EQ(s.ClientH, 200);
  EXPECT_EQ(s.ViewW, 200);
  EXPECT_EQ(s.ViewH, 200);
  // The 50 pixel image in a 200 pixel view leaves 150, half on each side: 75.
  EXPECT_EQ(s.ImageLeft, 75);
  EXPECT_EQ(s.ImageTop, 75);
}

TEST(VectImageWindow, CaptionSizeAndMaximized) {
  const TRect work = TIEControlForm::ScreenWorkArea();
  ASSERT_GT(work.Right - work.Left, 300);
  // A bitmap 100 pixels wider than the work area forces the width limit of 80 percent, while its
  // height of 60 still gets the minimum of 200.
  TIEBitmap wide(work.Right - work.Left + 100, 60, ie24RGB);
  wide.Fill(0.0);
  TSeen s = ShowAndClose(&wide, "Given", 0, 0, false);
  EXPECT_EQ(s.Caption, "Given");
  EXPECT_LE(s.ClientW, int32_t(0.8 * (work.Right - work.Left)) + 1);
  EXPECT_GE(s.ClientW, int32_t(0.8 * (work.Right - work.Left)) - 40);  // less the frame, if any
  EXPECT_EQ(s.ClientH, 200);
  // An asked size counts from 100 on.
  s = ShowAndClose(&wide, "x", 250, 300, false);
  EXPECT_EQ(s.ClientW, 300);
  EXPECT_EQ(s.ClientH, 250);
  s = ShowAndClose(&wide, "x", 0, 0, true);
  EXPECT_TRUE(s.Maximized);
  // With an empty caption the bitmap's file name is shown without its folder; the first test, with
  // no name set, gets "Preview".
  wide.SetFilename("/some/folder/photo.png");
  s = ShowAndClose(&wide, "", 0, 0, false);
  EXPECT_EQ(s.Caption, "photo.png");
}

} // namespace
