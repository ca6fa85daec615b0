#pragma once
// Small pictures drawn by the desktop's widget style, for controls that paint themselves.
#include "platform/gui/tbitmap.h"

// Makes Bitmap (24 bits) the size of the style's check box and draws the box in it, ticked when
// Checked; false, Bitmap untouched, when no widget style is at hand (no widget application).
bool IEDrawStyleCheckBox(TBitmap* Bitmap, bool Checked);
