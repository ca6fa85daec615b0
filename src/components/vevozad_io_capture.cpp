// TVevozAdIO: screen capture.
#include <cstring>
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

// The desktop area of Source: false when it names nothing that can be read here.
bool CaptureRect(TIECSSource Source, uintptr_t Window, TRect& R) {
  const std::vector<TIEMonitor> monitors = IEMonitors();
  if (monitors.empty()) return false;
  switch (Source) {
  case iecsScreen:
    R = IEVirtualScreenRect();
    return true;
  case iecsPrimary:
    R = monitors.front().BoundsRect;
    return true;
  case iecsSpecifiedMonitor:
    if (Window >= monitors.size()) return false;
    R = monitors[Window].BoundsRect;
    return true;
  default:
    return false; // windows are not reachable by handle on this system
  }
}

} // namespace

bool TVevozAdIO::CaptureFromScreen(TIECSSource Source, TCursor MouseCursor, uintptr_t Window) {
  return Dispatch(ieCaptureFromScreen, false, [=, this] {
    if (!PrepareBitmap(TIEPixelFormatSet())) return false;
    return fLastError.Recorded([&] {
      SetAborting(false);
      TIEFinishGuard fin(this, ieftAfterOther);
      DoWorkStart(ieftBeforeOther);
      TRect r;
      std::vector<uint8_t> pixels;
      if (!CaptureRect(Source, Window, r)) {
        Fail("Screen capture: the source is not available on this system");
      } else if (!IEGrabScreenRect(r, pixels)) {
        Fail("Screen capture: the screen cannot be read");
      } else {
        const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
        TPoint pointer;
        if (MouseCursor != crNone && IEPointerPos(pointer))
          IEDrawArrowPointer(pixels, w, h, pointer.X - r.Left, pointer.Y - r.Top);
        fIEBitmap->Allocate(w, h, ie24RGB);
        for (int32_t y = 0; y < h; ++y)
          std::memcpy(fIEBitmap->GetScanLine(y), &pixels[size_t(y) * size_t(w) * 3], size_t(w) * 3);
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
