#pragma once
// The metrics of a canvas's current font in the desktop toolkit's terms: the cell height (ascent
// plus descent), the internal leading (the part of the cell above the character height) and the
// descent, all in device pixels. Without the application's GUI object the font engine
// (font_engine.h) measures the same font; it raises when no font can be found.
#include <cstdint>

#include "platform/rtl/types.h"

class TCanvas;

struct TIEFontMetrics {
  int32_t Height = 0;
  int32_t InternalLeading = 0;
  int32_t Descent = 0;
};

TIEFontMetrics IEGetFontMetrics(const TCanvas* Canvas);

// The black box (the inked part) of character Ch in the canvas's current font, not turned: its
// width and height in device pixels, (0, 0) for a character that leaves no ink.
TSize IEGetGlyphBlackBox(const TCanvas* Canvas, char32_t Ch);
