#pragma once
// Small routines that codecs of several formats share: TIFF field sizes, turning a bitmap upright
// by its EXIF orientation, the XMP packet of a JPEG APP1 segment, the colour table of a system
// bitmap, metadata text clean-up and two choice helpers.
#include <cstdint>
#include <string>
#include <vector>

class TBitmap;
class TIEBitmap;
class TIOParams;

// The XMP namespace identifier that opens an XMP APP1 segment of a JPEG file (28 characters,
// followed in the segment by a 0 byte).
constexpr char IEXMPJpegIdentifier[] = "http://ns.adobe.com/xap/1.0/";

// Bytes of one value of a TIFF field type: 1 for BYTE, ASCII, SBYTE, UNDEFINED and the types 14
// and 15; 2 for SHORT and SSHORT; 4 for LONG, SLONG, FLOAT and IFD; 8 for RATIONAL, SRATIONAL,
// DOUBLE, LONG8, SLONG8 and IFD8; 0 for any other type (0 included).
int32_t IETIFFTagTypeSize(int32_t TagType);

// Turns Bitmap (and its alpha channel) upright by an EXIF orientation value: 2 mirror, 3 half
// turn, 4 upside down, 5 transpose, 6 quarter turn clockwise, 7 transverse, 8 quarter turn
// counter-clockwise; 1 and anything outside 2..8 leave it. Pixels move exactly (no resampling);
// every pixel format is handled. A null or empty bitmap is left alone.
void IEAdjustEXIFOrientation(TIEBitmap* Bitmap, int32_t Orientation);

// The XMP packet inside a JPEG APP1 block: nullptr when Length is below 30, when the block does
// not start with the identifier's first 24 bytes, or when it has no 0 byte; otherwise the address
// just past the block's first 0 byte (possibly Block + Length: an empty packet).
const uint8_t* IEFindXMPPacket(const void* Block, int32_t Length);
// Stores the packet of an XMP APP1 block in Params->XMP_Info; false (Params untouched) when the
// block holds none.
bool IELoadXMPFromJpegSegment(const void* Block, int32_t Length, TIOParams* Params);
// An XMP APP1 block: the identifier, its 0 byte, then Params->XMP_Info.
std::vector<uint8_t> IESaveXMPToJpegSegment(TIOParams* Params);

// When Source is an 8-bit bitmap with a colour table and Target is ie8p, copies the table (up to
// 256 entries) into Target's palette; otherwise does nothing.
void IECopyDIBColorTable(const TBitmap* Source, TIEBitmap* Target);

inline int32_t IEIfThenInt(bool Condition, int32_t A, int32_t B) {
  return Condition ? A : B;
}
inline double IEIfThenDouble(bool Condition, double A, double B) {
  return Condition ? A : B;
}

// Text with blanks and control characters (zero characters included) removed at both ends.
std::string IETrimTrailingNul(const std::string& Text);

// Whether an embedded thumbnail of W x H may stand for the picture under Params: it fills
// ThumbnailMinWidth x ThumbnailMinHeight (fitted, keeping its proportions) without being
// enlarged. True when no such size is set.
bool IEThumbnailCoversLoadSize(const TIOParams* Params, int32_t W, int32_t H);
