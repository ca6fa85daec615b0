#pragma once
// The image resources of a "Photoshop 3.0" block, as a JPEG's APP13 segment carries them: the
// text "Photoshop 3.0" and its zero byte, then resources of a 4-byte signature ("8BIM"), a 2-byte
// id, a name (a length byte and its text, padded to an even length), a 4-byte size and the data,
// padded to an even length. All numbers big-endian.
#include <cstddef>
#include <cstdint>

// The id of the resolution resource: horizontal resolution (16.16 fixed point, pixels per inch),
// its display unit, the width's display unit, then the same three for the vertical.
constexpr uint16_t kIEPhotoshopResolutionResource = 0x03ED;
// The bytes of the resolution resource's data.
constexpr size_t kIEPhotoshopResolutionSize = 16;

// Finds the first "8BIM" resource Id of the block Data (Size bytes): the offset of its data in
// Data and the size of its data (held to what Data has). False when the block holds none, or is
// damaged before it (no "Photoshop 3.0" text, a resource running past the end).
bool IEFindPhotoshopResource(const uint8_t* Data, size_t Size, uint16_t Id, size_t& At, size_t& Length);

// The block's resolution resource as pixels per inch: false when there is none or its data are
// shorter than 16 bytes, or a resolution is not above 0.
bool IEReadPhotoshopResolution(const uint8_t* Data, size_t Size, double& X, double& Y);
