#pragma once
// Canon CRW files: a CIFF heap of records (texts, numbers, sub-heaps, embedded JPEGs) after a
// 14-byte header ("II" or "MM", the root heap's offset, "HEAPCCDR").
//
// Both walks take at most 256 records per heap, stop a heap at a table or record that lies past
// the end of the stream, go at most 16 heaps deep and never enter a heap they are already inside
// or have walked (a heap that contains itself ends). A record smaller than its tag needs is
// skipped.
#include <cstdint>

class TIEBitmap;
class TIOParams;
class TStream;

// True when the stream (from position 0) starts with a CRW header.
bool IsCRWStream(TStream* Stream);

// For a CRW file: the EXIF fields of its records (description, make and model, software, ISO,
// focal length, date, image size, shutter and aperture), the Canon maker note (tag 1 from record
// 0x102D, tag 4 from 0x102A; a big-endian file's values turned little-endian) and the smallest
// embedded JPEG as EXIF_Bitmap. Other streams are left alone (false).
bool ReadCRWMetadata(TStream* Stream, TIOParams* IOParams);

// Loads the largest embedded JPEG of a CRW file into Bitmap; false (Bitmap untouched) for other
// streams or a file without one.
bool ReadCRWJpegStream(TIEBitmap* Bitmap, TStream* Stream);
