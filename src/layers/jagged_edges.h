#pragma once
// Jagged-edge removal: a closed outline made of unit pixel steps (as traced around the pixels of
// a region) becomes a polygon of straight segments. A segment grows while one straight line from
// its start can pass strictly within half a pixel of the middle of every step it covers.
// Coordinates of the result are in 1/32 pixel.
#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

// One step of the chain: the pixel position it starts from and its direction: +1 right, -1
// left, +2 down, -2 up.
struct TIEJaggedStep {
  int32_t X = 0, Y = 0, Code = 0;
};

// The step code from P towards Q: +-1 when their x differ, else +-2.
int32_t IEPolylineStepCode(TPoint P, TPoint Q);

// Writes the polygon's vertices (1/32 pixel) into Vertices (room for Capacity) and returns their
// number, or -1 when the vertices reach Capacity (outlines too small or with one-pixel spikes).
// A straight run longer than 2000 steps is split into segments of at most that many.
int32_t IERemoveJaggedEdges(const std::vector<TIEJaggedStep>& Chain, TPoint* Vertices, int32_t Capacity);
