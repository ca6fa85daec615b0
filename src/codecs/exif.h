#pragma once
// EXIF blocks: the TIFF-structured block that JPEG (APP1), PSD and camera raw files carry, read into
// the EXIF group of TIOParams through the TIFF reader; the search for such a block inside a raw
// file, and written from it through the TIFF writer. The copy of
// the EXIF group (IECopyEXIF) and the date conversions (IEEXIFDateToDateTime,
// IEDateTimeToEXIFDate) live with TIOParams (io/io_params.h).
//
// Nothing here raises for bad data: a block that is not one is refused (false, -1) or yields no
// fields; a thumbnail that cannot be read is left empty.
#include <cstdint>
#include <vector>

class TIOParams;
class TStream;

// True when Length is at least 4 and the text up to the first NUL reads "Exif".
bool IEIsEXIFHeader(const void* Buffer, int32_t BufferLength);

// Reads the standard EXIF buffer ("Exif", two NULs, then a TIFF structure; the six header bytes
// only with ReadHeader) into Params: page 0's EXIF, GPS and interoperability fields, and page 1
// as the EXIF thumbnail (EXIF_Bitmap, empty when there is none), turned upright by the image's
// orientation. False, with Params untouched, when ReadHeader is set and the header is missing;
// otherwise true, EXIF_HasEXIFData set even when the structure held nothing.
bool IELoadEXIFFromStandardBuffer(const void* Buffer, int32_t BufferLength, TIOParams* Params, bool ReadHeader);

// The standard EXIF buffer of Params: with WriteHeader "Exif" and two NULs, then a little-endian
// TIFF structure whose page 0 holds the EXIF group (no image) and, when EXIF_Bitmap is not empty,
// page 1 the thumbnail as old-style JPEG. Raises what the writers raise.
std::vector<uint8_t> IESaveEXIFToStandardBuffer(TIOParams* Params, bool WriteHeader);

// The stream position of the TIFF header of the EXIF block in a camera raw file, -1 when none is
// found: a header near the position, else the first "Exif" text followed by one, else the last
// bare header in the file. Only bytes read from the stream are looked at; the position is
// restored.
int64_t IEFindEXIFBlock(TStream* Stream);

// Reads the EXIF group (and with ReadXMP the XMP text) of the TIFF structure at the stream's
// position, and as thumbnail the narrower of its first two images that is neither empty nor all
// black. The position is restored; the answer is true.
bool IELoadEXIFFromTIFFStream(TStream* Stream, TIOParams* Params, bool ReadXMP);
