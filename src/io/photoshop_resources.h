#pragma once
// The image resources of a "Photoshop 3.0" block, as a JPEG's APP13 segment carries them: the
// text "Photoshop 3.0" and its zero byte, then resources of a 4-byte signature ("8BIM"), a 2-byte
// id, a name (a length byte and its text, padded to an even length), a 4-byte size and the data,
// padded to an even length. All numbers big-endian.
#include <cstddef>
#include <cstdint>
#include <vector>

// The id of the resolution resource: horizontal resolution (16.16 fixed point, pixels per inch),
// its display unit, the width's display unit, then the same three for the vertical.
constexpr uint16_t kIEPhotoshopResolutionResource = 0x03ED;
// The bytes of the resolution resource's data.
constexpr size_t kIEPhotoshopResolutionSize = 16;
// The id of the IPTC-NAA records resource.
constexpr uint16_t kIEPhotoshopIPTCResource = 0x0404;
// The bytes of the "Photoshop 3.0" text and its zero byte, where the resources start.
constexpr size_t kIEPhotoshopHeaderSize = 14;

// One resource of a block, as offsets into the block.
struct TIEPhotoshopResource {
  bool Ours = false; // signed "8BIM"
  uint16_t Id = 0;
  size_t Start = 0;  // its signature
  size_t At = 0;     // its data
  size_t Length = 0; // the size of its data, held to what the block has
  size_t End = 0;    // past its data and padding, held to the block's end
  bool Whole = true; // its data are all there (only the last resource's padding byte may be missing)
};

// Walks the resources of a block (Data, Size bytes) in their order. The walk stops at the block's
// end, or where the block is damaged: a resource whose signature, id, name and size run past the
// end is not given; one whose data run past it is given with what there is (Whole false) and
// ends the walk. Reads nothing outside Data.
class TIEPhotoshopResourceWalker {
public:
  TIEPhotoshopResourceWalker(const uint8_t* Data, size_t Size);
  // The block starts with "Photoshop 3.0" and its zero byte.
  bool Valid() const { return fValid; }
  // The next resource; false at the end of the walk.
  bool Next(TIEPhotoshopResource& R);
  // Where the whole resources end: the block's size after a walk to its end, less after damage.
  size_t WholeEnd() const { return fWholeEnd; }

private:
  const uint8_t* fData;
  size_t fSize;
  size_t fPos;
  size_t fWholeEnd;
  bool fValid;
  bool fDone;
};

// Finds the first "8BIM" resource Id of the block Data (Size bytes): the offset of its data in
// Data and the size of its data (held to what Data has). False when the block holds none, or is
// damaged before it (no "Photoshop 3.0" text, a resource running past the end).
bool IEFindPhotoshopResource(const uint8_t* Data, size_t Size, uint16_t Id, size_t& At, size_t& Length);

// The block's resolution resource as pixels per inch: false when there is none or its data are
// shorter than 16 bytes, or a resolution is not above 0.
bool IEReadPhotoshopResolution(const uint8_t* Data, size_t Size, double& X, double& Y);

// The block Data (Size bytes) with its "8BIM" resources Id replaced by Resource (one whole
// resource: signature, id, name, size, data and padding), put where the first of them was, or
// after the last whole resource when there was none; with them dropped when Resource is empty.
// Every other resource stays as it was, where it was (a last one missing its padding byte gets
// it); so do the bytes from where the block is damaged on (a resource there is left as it is,
// whatever its id). False, Out untouched, when Data is no "Photoshop 3.0" block. Out is empty
// when the block keeps nothing past its text.
bool IEReplacePhotoshopResource(const uint8_t* Data, size_t Size, uint16_t Id, const std::vector<uint8_t>& Resource,
                                std::vector<uint8_t>& Out);
