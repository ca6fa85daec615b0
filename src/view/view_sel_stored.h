#pragma once
// A selection stream read whole, before the view takes it, and the number fields of the selection
// and view state streams (view_sel_stream.cpp).
#include <cstdint>

#include "bitmap/mask.h"
#include "view/vectorized_selection.h"

class TStream;

// Little-endian numbers of Bytes (1 to 8) bytes; a short stream raises "Stream read error".
void IEStoredPut(TStream* s, uint64_t v, int32_t Bytes);
uint64_t IEStoredGet(TStream* s, int32_t Bytes);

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
