#pragma once
// Exact palettes, refining a palette to an image, and mapping colours to the nearest palette
// entry.
//
// A quantiser's palette (NeuQuant, box splitting) is a first guess: a few rounds of k-means over
// the image's colours, each entry moved to the mean of the colours nearest it, lower the error of
// the mapped image. The colours are gathered into a histogram of 6 bits a channel (each cell
// standing at the mean of its pixels), so a round costs the occupied cells, not the pixels.
#include <cstdint>
#include <span>
#include <vector>

#include "core/defs.h"

class TIEBitmap;

// The distinct colours of Source (ie24RGB) in scan order when there are at most MaxColours of
// them; false (Colours cleared) when there are more or the format is another.
bool IEExactColours(TIEBitmap* Source, int32_t MaxColours, std::vector<TRGB>& Colours);

// Moves the entries of Palette towards the colours of Source (ie24RGB) in Rounds rounds of
// k-means; entries no colour is nearest stay as they are. Other pixel formats leave it alone.
void IERefinePalette(TIEBitmap* Source, std::span<TRGB> Palette, int32_t Rounds);

// The nearest entry of a palette (least squared RGB distance, first of equals) by a search
// outward from the entries of the closest green: images repeat colours, so the last answer is
// kept too. One object per thread.
class TIENearestColour {
public:
  explicit TIENearestColour(std::span<const TRGB> Palette);
  int32_t Find(TRGB C);
  // Find of Count pixels into Dst (palettes of at most 256 entries).
  void MapRow(const TRGB* Src, uint8_t* Dst, int64_t Count);

private:
  std::vector<TRGB> fPalette;       // sorted by green
  std::vector<int32_t> fIndex;      // position in the sorted palette -> entry
  std::vector<int32_t> fGreenStart; // green value -> first sorted position at or above it
  uint32_t fLastKey = 0;            // colour + 1 of the last answer, 0 none
  int32_t fLast = 0;
};
