// Screen capture of windows on a virtual X display: a window of known content, captured by its
// handle (whole, its client part, from the screen) and as the foreground window. The test re-runs
// this executable under xvfb-run; it skips without xvfb-run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "app_xvfb_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "platform/gui/screen_capture.h"

namespace {

const char* const kCaptureChildFlag = "PIXMORA_XVFB_CAPTURE_CHILD";

const QColor kWindowGrey(128, 128, 128), kClientRed(255, 0, 0);

void Fill(QWidget* W, const QColor& C) {
  QPalette p = W->palette();
  p.setColor(QPalette::Window, C);
  W->setPalette(p);
  W->setAutoFillBackground(true);
}

// Whether Image is the 160 x 120 window: grey, with the 100 x 60 red part at (10, 20).
void ExpectWindow(TIEBitmap* Image) {
  ASSERT_EQ(Image->Width(), 160);
  ASSERT_EQ(Image->Height(), 120);
  for (int32_t y = 0; y < 120; ++y) {
    const auto* row = static_cast<const TRGB*>(Image->GetScanLine(y));
    for (int32_t x = 0; x < 160; ++x) {
      const bool red = x >= 10 && x < 110 && y >= 20 && y < 80;
      ASSERT_EQ(row[x], red ? (TRGB{0, 0, 255}) : (TRGB{128, 128, 128})) << x << "," << y;
    }
  }
}

TEST(XvfbCapture, WindowsOfKnownContent) {
  bool skipped = false;
  std::string out;
  if (apptest::RanInXvfbChild(kCaptureChildFlag, skipped, out)) {
    if (skipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  std::string why;
  ASSERT_TRUE(IEDesktopWindowsAvailable(why)) << why;

  // A grey window with a native red child: the child is the client part asked for by its handle.
  QWidget window;
  window.setWindowFlag(Qt::FramelessWindowHint);
  Fill(&window, kWindowGrey);
  window.setGeometry(100, 80, 160, 120);
  auto* client = new QWidget(&window);
  client->setAttribute(Qt::WA_NativeWindow);
  Fill(client, kClientRed);
  client->setGeometry(10, 20, 100, 60);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::qWait(200);
  const uintptr_t clientId = client->winId(), windowId = window.winId();

  TIEWindowPlace place;
  ASSERT_TRUE(IEWindowPlace(clientId, place));
  EXPECT_EQ(place.FrameId, windowId);
  EXPECT_EQ(place.Client.Left, 110);
  EXPECT_EQ(place.Client.Top, 100);
  EXPECT_EQ(place.Window.Right - place.Window.Left, 160);
  EXPECT_EQ(IEForegroundWindow(), windowId);

  struct TCase {
    TIECSSource Source;
    uintptr_t Window;
    bool WholeWindow; // else the red client part alone
  } cases[] = {
      {iecsSpecifiedWindow, clientId, true},  {iecsSpecifiedWindowClient, clientId, false},
      {iecsSpecifiedWindow2, clientId, true}, {iecsForegroundWindow, 0, true},
      {iecsForegroundWindowClient, 0, true},  {iecsForegroundWindow2, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    TVevozAdIO io;
    ASSERT_TRUE(io.CaptureFromScreen(c.Source, crNone, c.Window)) << io.LastError();
    TIEBitmap* b = io.IEBitmap();
    ASSERT_EQ(b->PixelFormat(), ie24RGB);
    if (c.WholeWindow) {
      ExpectWindow(b);
      continue;
    }
    ASSERT_EQ(b->Width(), 100);
    ASSERT_EQ(b->Height(), 60);
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 100; ++x)
        ASSERT_EQ(static_cast<const TRGB*>(b->GetScanLine(y))[x], (TRGB{0, 0, 255})) << x << "," << y;
  }

  // A window hidden, or a handle that names none, cannot be read.
  window.hide();
  QTest::qWait(100);
  for (uintptr_t w : {windowId, uintptr_t(0x7ffffff0)}) {
    TVevozAdIO io;
    EXPECT_FALSE(io.CaptureFromScreen(iecsSpecifiedWindow, crNone, w));
    EXPECT_NE(io.LastError().find("the window cannot be read"), std::string::npos) << io.LastError();
  }
}

} // namespace
