#pragma once
// A modal preview window of one bitmap, for the program's "show this image" commands and the
// I/O component: a dialog "FM1" filled by a vector view "IEV" that shows a copy of the bitmap.
#include <cstdint>
#include <string>

class TIEBitmap;

// Caption empty: the bitmap's file name without its folder, else "Preview". Width and Height below
// 100 take the bitmap's size plus the border; the client area is at least 200 x 200 and the
// window at most 0.8 of the screen's work area. Escape closes it. Returns when it is closed.
void IEShowImageWindow(TIEBitmap* Bitmap, const std::string& Caption = "", bool AutoShrink = true,
                       bool AutoStretch = false, int32_t Height = 0, int32_t Width = 0, bool Maximized = false);
