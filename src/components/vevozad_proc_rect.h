#pragma once
// For operations whose engine filters a whole bitmap: under a rectangle selection without a box
// of the frame's (no mask), the rectangle is filtered as a bitmap of its own, as a box would be,
// so that nothing outside it changes and nothing outside it is read.
#include <algorithm>
#include <cstdint>

#include "bitmap/bitmap.h"

template <typename F>
void IERunOnRect(TIEBitmap* Proc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool WithAlpha, F&& Engine) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Proc->Width());
  y2 = std::min(y2, Proc->Height());
  if (x1 == 0 && y1 == 0 && x2 == Proc->Width() && y2 == Proc->Height()) {
    Engine(Proc);
    return;
  }
  if (x2 <= x1 || y2 <= y1) return;
  TIEBitmap box(x2 - x1, y2 - y1, Proc->PixelFormat());
  if (Proc->PixelFormat() == ie8p) Proc->CopyPaletteTo(&box);
  const bool alpha = WithAlpha && Proc->AlphaChannelOpt();
  Proc->CopyRectTo(&box, x1, y1, 0, 0, box.Width(), box.Height(), alpha);
  Engine(&box);
  box.CopyRectTo(Proc, 0, 0, x1, y1, box.Width(), box.Height(), alpha);
}

// Inside a TVevozAdProc method: runs Engine (a statement that sees proc, mask, x1, y1, x2, y2)
// inside the processing frame; returns when the frame refuses the image.
#define IE_FRAMED(Formats, Word, Code, Engine)                                                                  \
  do {                                                                                                         \
    int32_t x1, y1, x2, y2;                                                                                    \
    TIEBitmap* proc = nullptr;                                                                                 \
    TIEMask* mask = nullptr;                                                                                   \
    if (!BeginImageProcessing(Formats, x1, y1, x2, y2, LookupMessageWord(Word), proc, mask, Code)) return;     \
    Engine;                                                                                                    \
    EndImageProcessing(proc, mask);                                                                            \
    DoFinishWork();                                                                                            \
  } while (0)
