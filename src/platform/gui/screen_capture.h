#pragma once
// Reading the pixels on the screen and the pointer's place, for screen capture. The pixels come
// from the windowing system's screens (none without a display).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/types.h"

// The pixels of R (desktop coordinates, right and bottom exclusive) as rows top first of
// R's width x 3 bytes (blue, green, red). Parts of R that no screen covers stay black. False
// without a display or when R is empty.
bool IEGrabScreenRect(const TRect& R, std::vector<uint8_t>& BGR);
// The pointer's place on the desktop; false without a display.
bool IEPointerPos(TPoint& P);
// Draws the standard arrow pointer (hot spot at its tip) with its tip at (X, Y) into BGR rows
// of Width x Height; what falls outside is cut off.
void IEDrawArrowPointer(std::vector<uint8_t>& BGR, int32_t Width, int32_t Height, int32_t X, int32_t Y);

// ---- Windows of the desktop (X11; a Wayland desktop hands out no other program's windows) ----

// A window as capture sees it: desktop coordinates, right and bottom exclusive.
struct TIEWindowPlace {
  TRect Window;                 // the window with the frame its window manager draws around it
  TRect Client;                 // the window itself, without that frame
  uintptr_t FrameId = 0;        // the window that holds the frame (the window itself without one)
  TPoint FrameAt;               // Window's top-left corner in FrameId's coordinates
  int32_t BorderX = 0;          // the frame's width left and right
  int32_t BorderY = 0;          // the frame's height at the bottom
  bool Maximized = false;
};
// Whether windows of the desktop can be reached here; Why says why not.
bool IEDesktopWindowsAvailable(std::string& Why);
// The window that has the keyboard (the window manager's active window, else the input focus's
// top-level window); 0 when none.
uintptr_t IEForegroundWindow();
// False when Window is no window of the display or is not shown.
bool IEWindowPlace(uintptr_t Window, TIEWindowPlace& Place);
// The pixels Window draws into its area (X, Y, W, H) of its own coordinates, rows top first of
// W x 3 bytes (blue, green, red). False when it cannot be read.
bool IEGrabWindowRect(uintptr_t Window, int32_t X, int32_t Y, int32_t W, int32_t H, std::vector<uint8_t>& BGR);
