// TVevozAdIO: screen capture.
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "core/settings.h"
#include "platform/gui/control.h"
#include "platform/gui/screen_capture.h"
#include "platform/gui/screens.h"

namespace {

// What a capture reads: the area's place on the desktop (Origin, Width x Height), where the
// pixels come from (a window's own drawing from (X, Y) of it, or the screen when Window is 0),
// and the borders cut off afterwards.
struct TCapturePlan {
  TPoint Origin;
  int32_t Width = 0, Height = 0;
  uintptr_t Window = 0;
  int32_t X = 0, Y = 0;
  int32_t CutX = 0, CutY = 0;
};

// The plan of Source; false, with Why, when it names nothing that can be read here.
bool PlanCapture(TIECSSource Source, uintptr_t Window, TCapturePlan& P, std::string& Why) {
  const std::vector<TIEMonitor> monitors = IEMonitors();
  if (monitors.empty()) {
    Why = "Screen capture: there is no screen";
    return false;
  }
  TRect r;
  switch (Source) {
  case iecsScreen:
    r = IEVirtualScreenRect();
    break;
  case iecsPrimary:
    r = monitors.front().BoundsRect;
    break;
  case iecsSpecifiedMonitor:
    if (Window >= monitors.size()) {
      Why = "Screen capture: there is no monitor " + std::to_string(Window);
      return false;
    }
    r = monitors[Window].BoundsRect;
    break;
  default: {
    if (!IEDesktopWindowsAvailable(Why)) {
      Why = "Screen capture: the source is not available on this system (" + Why + ")";
      return false;
    }
    const bool foreground = Source == iecsForegroundWindow || Source == iecsForegroundWindowClient ||
                            Source == iecsForegroundWindow2;
    const uintptr_t w = foreground ? IEForegroundWindow() : Window;
    TIEWindowPlace place;
    if (w == 0 || !IEWindowPlace(w, place)) {
      Why = foreground ? "Screen capture: there is no foreground window" : "Screen capture: the window cannot be read";
      return false;
    }
    if (Source == iecsForegroundWindowClient || Source == iecsSpecifiedWindowClient) {
      P.Window = w;
      r = place.Client;
    } else if (Source == iecsForegroundWindow || Source == iecsSpecifiedWindow) {
      P.Window = place.FrameId;
      P.X = place.FrameAt.X;
      P.Y = place.FrameAt.Y;
      r = place.Window;
      // A maximized window's borders lie off the screen.
      if (place.Maximized) {
        P.CutX = place.BorderX;
        P.CutY = place.BorderY;
      }
    } else {
      // Without the side and bottom borders (and the top one too when maximized), read from the
      // screen: whatever is shown there is captured.
      const TRect R = place.Window;
      const int32_t cx = place.BorderX, cy = place.BorderY;
      r = TRect{R.Left + cx, place.Maximized ? R.Top + cy : R.Top, R.Right - cx, R.Bottom - cy};
    }
    break;
  }
  }
  if (r.Width() <= 0 || r.Height() <= 0) {
    Why = "Screen capture: the area is empty";
    return false;
  }
  P.Origin = TPoint{r.Left, r.Top};
  P.Width = r.Width();
  P.Height = r.Height();
  return true;
}

} // namespace

bool TVevozAdIO::CaptureFromScreen(TIECSSource Source, TCursor MouseCursor, uintptr_t Window) {
  return Dispatch(ieCaptureFromScreen, false, [=, this] {
    if (!PrepareBitmap(TIEPixelFormatSet())) return false;
    return fLastError.Recorded([&] {
      SetAborting(false);
      TIEFinishGuard fin(this, ieftAfterOther);
      DoWorkStart(ieftBeforeOther);
      TCapturePlan plan;
      std::string why;
      std::vector<uint8_t> pixels;
      if (!PlanCapture(Source, Window, plan, why)) {
        Fail(why);
      } else if (plan.Window ? !IEGrabWindowRect(plan.Window, plan.X, plan.Y, plan.Width, plan.Height, pixels)
                             : !IEGrabScreenRect(TRect{plan.Origin.X, plan.Origin.Y, plan.Origin.X + plan.Width,
                                                       plan.Origin.Y + plan.Height},
                                                 pixels)) {
        Fail("Screen capture: the screen cannot be read");
      } else {
        TPoint pointer;
        if (MouseCursor != crNone && IEPointerPos(pointer))
          IEDrawArrowPointer(pixels, plan.Width, plan.Height, pointer.X - plan.Origin.X, pointer.Y - plan.Origin.Y);
        fIEBitmap->Allocate(plan.Width, plan.Height, ie24RGB);
        for (int32_t y = 0; y < plan.Height; ++y)
          std::memcpy(fIEBitmap->GetScanLine(y), &pixels[size_t(y) * size_t(plan.Width) * 3], size_t(plan.Width) * 3);
        if (plan.CutX > 0 || plan.CutY > 0)
          fIEBitmap->Resize(-plan.CutX, -plan.CutY, -plan.CutX, -plan.CutY, double(0xFFFFFF), 255);
        Params()->SetDpiX(GetGlobalSettings()->SystemDpiX());
        Params()->SetDpiY(GetGlobalSettings()->SystemDpiY());
        Update();
      }
      const bool ok = !Aborting();
      fin.Finish();
      return ok;
    });
  });
}
