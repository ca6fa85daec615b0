#pragma once
// A canvas over pixel rows that live elsewhere (a DIB's memory block): the rows are not owned and
// must outlive the canvas. Rows are RowLen bytes apart, the top row first or, with BottomUp, last
// in memory. 1-bit pixels are black (0) and white (1), the first pixel in the high bit; 24-bit
// pixels are blue, green, red; 32-bit pixels blue, green, red and a fourth byte drawing keeps.
#include <cstdint>
#include <memory>

class TCanvas;

// Raises EIEException for another bit count, a size below 1 or rows shorter than a row's pixels.
std::unique_ptr<TCanvas> IEMakeRowsCanvas(void* Bits, int32_t Width, int32_t Height, int32_t BitCount,
                                          int64_t RowLen, bool BottomUp);
