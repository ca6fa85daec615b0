#pragma once
// The settings of selecting by colour: how the magic wand grows its selection and what the chroma
// key selects.
#include <cstdint>

#include "platform/gui/colors.h"

// Inclusive: the outline of the connected region becomes a polygon; Exclusive: the connected
// region's pixels go into the mask; Global: every similar pixel of the image.
enum TIEMagicWandMode : int { iewInclusive = 0, iewExclusive = 1, iewGlobal = 2 };

// Subject: the pixels unlike the key (the foreground); Background: the key-coloured backdrop.
enum TIEChromaKeySelectionMode : int { iecSubject = 0, iecBackground = 1 };

// KeyColor clNone: the key is guessed from the image's borders. Tolerance and Saturation as the
// chroma-key engine takes them (processing/chroma_key.h).
struct TIEChromaKeyOptions {
  TIEChromaKeySelectionMode Mode = iecSubject;
  TColor KeyColor = clNone;
  double Tolerance = 0.21;
  int32_t Saturation = 30;
};
