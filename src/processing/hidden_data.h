#pragma once
// Bytes hidden in the least significant bits of an ie24RGB image. The carrier is every pixel byte
// (b, g, r) of every row, top row first, one bit per byte, least significant bit of each stream
// byte first. The stream is a header of four zero bytes and a 32-bit little-endian count, then the
// data; an all-0xFF header means no data. A carrier byte changes by at most 1. Any later change of
// the pixels (lossy saving, resizing, effects) destroys what is hidden.
#include <cstdint>

class TIEBitmap;

// Data bytes an ie24RGB bitmap can hold: (width x height x 3) div 8 - 8; 0 for a null bitmap,
// another format or an image too small for the header.
int32_t _IEHiddenDataSpace(TIEBitmap* Bitmap);

// Hides Count bytes of Data. Only what fits is stored, and the header counts exactly that; the
// result is the number of bytes stored. Count -1 writes the "no data" header and returns -1.
// Nothing is written (result 0) for another format, a Count below -1, or a null Data with a
// positive Count.
int32_t _IEWriteHiddenData(TIEBitmap* Bitmap, const uint8_t* Data, int32_t Count);

// The count of a valid header (four zero bytes, then a count from 0 to the capacity), else 0.
// Copies up to MaxLen of the hidden bytes into Data; a null Data or a MaxLen of 0 or less only
// reads the header. Never writes more than MaxLen bytes.
int32_t _IEReadHiddenData(TIEBitmap* Bitmap, uint8_t* Data, int32_t MaxLen);
