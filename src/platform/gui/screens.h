#pragma once
// The monitors of the desktop, as the placement helpers see them. They come from the windowing
// system (the screens of the GUI application; none without one) unless a fixed set was installed,
// which is how placement is checked without a display.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/rtl/types.h"

struct TIEMonitor {
  TRect BoundsRect;           // screen coordinates, right and bottom exclusive
  int32_t PixelsPerInch = 96; // logical resolution
  bool Primary = false;
};

// The monitors, the primary one first. Empty when there is no display.
std::vector<TIEMonitor> IEMonitors();
// Installs a fixed set of monitors (std::nullopt goes back to the windowing system's).
void IESetMonitors(std::optional<std::vector<TIEMonitor>> Monitors);
// The monitor that holds most of R (the one nearest to it when none overlaps); the primary one
// for an empty rectangle. std::nullopt when there are no monitors.
std::optional<TIEMonitor> IEMonitorFromRect(const TRect& R);
// The primary monitor (std::nullopt when there are none).
std::optional<TIEMonitor> IEPrimaryMonitor();
// How far the primary screen is turned from its native orientation, in degrees (0, 90, 180 or
// 270); 0 without a display.
int32_t IEPrimaryScreenRotation();
// The box around every monitor (the virtual screen); (0, 0, 0, 0) without monitors.
TRect IEVirtualScreenRect();

// Makes an offscreen GUI application object when the process has none, for headless runs that
// paint text or metafiles (fuzz targets, tools); it lives until the process ends and is never
// deleted: at exit the toolkit's own statics may already be gone, and the application's
// destructor would use them.
void IEEnsureGuiApplication();
