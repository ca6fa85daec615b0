#pragma once
// The size gate every reader passes before it allocates an image.
#include <cstdint>
#include <string>

// The global pixel limit (TIEGlobalSettings::MaxImagePixels; 0 or less: none). Raises EIEException
// "<What>: <W> x <H> pixels exceed the limit of <N> pixels (MaxImagePixels)" when Width x Height is
// above it, and "<What>: invalid size <W> x <H>" for a side below 1 or above the 32-bit range.
void IECheckImageSizeLimit(int64_t Width, int64_t Height, const std::string& What);
