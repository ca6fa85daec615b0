// Screen capture of the component: the primary screen's size at the system DPI, the arrow pointer
// drawn where the pointer is, and the sources that cannot be read here.
#include <gtest/gtest.h>

#include <algorithm>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "platform/gui/screen_capture.h"
#include "platform/gui/screens.h"

namespace {

TEST(ScreenCapture, PrimaryScreenWithAndWithoutThePointer) {
  IEEnsureGuiApplication();
  const auto primary = IEPrimaryMonitor();
  ASSERT_TRUE(primary.has_value());
  const TRect r = primary->BoundsRect;
  TVevozAdIO plain, pointed;
  ASSERT_TRUE(plain.CaptureFromScreen(iecsPrimary, crNone, 0)) << plain.LastError();
  ASSERT_TRUE(pointed.CaptureFromScreen(iecsPrimary, crDefault, 0)) << pointed.LastError();
  TIEBitmap* a = plain.IEBitmap();
  TIEBitmap* b = pointed.IEBitmap();
  EXPECT_EQ(a->PixelFormat(), ie24RGB);
  EXPECT_EQ(a->Width(), r.Right - r.Left);
  EXPECT_EQ(a->Height(), r.Bottom - r.Top);
  EXPECT_EQ(plain.Params()->DpiX(), GetGlobalSettings()->SystemDpiX());
  EXPECT_EQ(plain.Params()->DpiY(), GetGlobalSettings()->SystemDpiY());

  // The two captures differ only inside the arrow's box at the pointer, whose tip is black and
  // whose inside is white.
  TPoint p;
  ASSERT_TRUE(IEPointerPos(p));
  const int32_t px = p.X - r.Left, py = p.Y - r.Top;
  ASSERT_TRUE(px >= 0 && py >= 0 && px + 2 < a->Width() && py + 2 < a->Height());
  for (int32_t y = 0; y < a->Height(); ++y) {
    const auto* ra = static_cast<const TRGB*>(a->GetScanLine(y));
    const auto* rb = static_cast<const TRGB*>(b->GetScanLine(y));
    for (int32_t x = 0; x < a->Width(); ++x) {
      const bool inArrow = x >= px && x < px + 12 && y >= py && y < py + 19;
      if (!inArrow) {
        ASSERT_EQ(ra[x], rb[x]) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(static_cast<const TRGB*>(b->GetScanLine(py))[px], (TRGB{0, 0, 0}));
  EXPECT_EQ(static_cast<const TRGB*>(b->GetScanLine(py + 2))[px + 1], (TRGB{255, 255, 255}));
}

TEST(ScreenCapture, SourcesThatCannotBeReadFail) {
  IEEnsureGuiApplication();
  // The offscreen display has no windows of other programs (an X display has: tests/app).
  struct TCase {
    TIECSSource Source;
    uintptr_t Window;
    const char* Reason;
  } cases[] = {{iecsForegroundWindow, 0, "not available on this system"},
               {iecsSpecifiedWindowClient, 1234, "not available on this system"},
               {iecsForegroundWindow2, 0, "not available on this system"},
               {iecsSpecifiedMonitor, 99, "there is no monitor 99"}};
  for (const TCase& c : cases) {
    TVevozAdIO io;
    EXPECT_FALSE(io.CaptureFromScreen(c.Source, crNone, c.Window)) << c.Source;
    EXPECT_TRUE(io.Aborting());
    EXPECT_NE(io.LastError().find(c.Reason), std::string::npos) << io.LastError();
  }
  TVevozAdIO monitor;
  EXPECT_TRUE(monitor.CaptureFromScreen(iecsSpecifiedMonitor, crNone, 0)) << monitor.LastError();
}

} // namespace
