#pragma once
// A selection stream read whole, before the view takes it (view_sel_stream.cpp).
#include <cstdint>

#include "bitmap/mask.h"
#include "view/vectorized_selection.h"

class TStream;

struct TIEStoredSelection {
  int32_t Version = 0, W = 0, H = 0;
  TIEVectorizedSelection Points;
  bool Selected = false;
  int32_t LayerX = 0, LayerY = 0, Layout = 0;
  TIEMask Mask;

  // Raises EIEException for a stream that ends early or holds what no writer makes (a depth
  // other than 1 or 8, a mask beyond the pixel limit or the bytes left, a box outside the mask).
  void Read(TStream* s);
};
