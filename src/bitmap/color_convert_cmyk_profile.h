#pragma once
// The built-in CMYK press profile, kept deflated (zlib) in the program so that it never depends
// on a file outside its own tree. TIEICC::Assign_CMYKProfile inflates it.
#include <cstdint>

// Length of the inflated profile in bytes.
inline constexpr uint32_t IECMYKProfileSize = 155156;
// Length of the deflated data.
inline constexpr uint32_t IECMYKProfileDeflatedSize = 61984;
extern const uint8_t IECMYKProfileDeflated[IECMYKProfileDeflatedSize];
