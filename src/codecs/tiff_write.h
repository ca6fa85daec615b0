#pragma once
// TIFF writing (file-type id 1): one page of a little-endian classic TIFF structure, chunky
// samples in strips, the compressions none, modified Huffman, Group 3 and 4 fax, LZW (with the
// horizontal predictor), PackBits, Deflate and JPEG (a page asked for in old-style JPEG is written
// as JPEG: only the EXIF thumbnail keeps that form); and the EXIF group (EXIF, GPS and
// interoperability directories, user comment, maker note) that pages and EXIF blocks carry.
//
// Short writes set *Progress.Aborting (or the Aborting argument): the work stops at the next row
// and no directory is written. The caller's bitmap is never changed; the caller's parameters keep
// the adjustments of the form actually written (sample form, photometric, compression).
#include <cstdint>
#include <string>
#include <vector>

#include "core/progress.h"
#include "io/exif_extra_tags.h"

class TIEBitmap;
class TIETagsHandler;
class TIETIFFIFDWriter;
class TIOParams;
class TStream;

// Writes Bitmap (with IOParams) as one page.
//   IsInsert false: a new structure at Stream's position (offsets count from there); the result
//     is 1. Bitmap null: a tags-only structure (header, directory at offset 8, then the values),
//     the form in which EXIF data travel inside other formats.
//   IsInsert true: Stream holds a little-endian TIFF starting at position 0; the page is appended
//     at the end and linked in at IOParams.TIFF_ImageIndex (0 = first; past the last page: at the
//     end). The result is the new page count; 0 (Aborting set, nothing written) when the stream is
//     no little-endian TIFF or its chain of pages is broken or loops.
int32_t WriteTIFFStream(TStream* Stream, bool IsInsert, TIEBitmap* Bitmap, TIOParams* IOParams,
                        TProgressRec& Progress);

// The EXIF thumbnail: Thumbnail appended to the little-endian TIFF structure at position 0 of
// Stream as its second directory, in the old-style JPEG form EXIF prescribes (compression 6, the
// interchange stream named by tags 513 and 514), marked as a reduced-resolution image
// (NewSubfileType 1) at 72 dpi; its directory holds only the tags EXIF allows a JPEG thumbnail.
// Returns the directory count, 0 on failure (Aborting set).
int32_t WriteTIFFExifThumbnail(TStream* Stream, TIEBitmap* Thumbnail, TProgressRec& Progress);

// The PackBits code of one row of Length bytes, appended to Stream, or to Out.
void PackBitsEncodeRow(const uint8_t* Row, int64_t Length, TStream* Stream, bool& Aborting);
void PackBitsEncodeRow(const uint8_t* Row, int64_t Length, std::vector<uint8_t>& Out);

// ---- The EXIF group (values that do not fit an entry go to Stream at even positions; offsets
// are Stream positions) ----

// The main directory's EXIF fields, the EXIF directory (with its interoperability directory,
// user comment and maker note) and, when IOParams has a GPS version, the GPS directory.
void WriteTIFFEXIFTags(TIETIFFIFDWriter* IFD, TStream* Stream, TIOParams* IOParams, bool& Aborting);
// The EXIF entries of Params kept as read (EXIF_ExtraTags) that belong to Directory and that IFD
// does not hold yet. The TIFF writer adds those of the main directory after all its own tags.
void WriteTIFFEXIFExtraTags(TIETIFFIFDWriter* IFD, TStream* Stream, TIOParams* IOParams, TIEEXIFDirectory Directory,
                            bool& Aborting);
// The GPS directory into Stream, tag 34853 into Parent.
void WriteTIFFGPSIFD(TIETIFFIFDWriter* Parent, TStream* Stream, TIOParams* IOParams, bool& Aborting);
// The interoperability directory into Stream, tag 40965 into Parent.
void WriteTIFFInteropIFD(TIETIFFIFDWriter* Parent, TStream* Stream, TIOParams* IOParams, bool& Aborting);
// Tag 37510: Code (8 bytes; empty means "UNICODE" and a NUL) then Comment (UTF-8; stored as
// UTF-16 little-endian for "UNICODE", else one byte per character). Nothing for an empty comment
// or a code of another length.
void WriteTIFFUserComment(TIETIFFIFDWriter* IFD, TStream* Stream, const std::string& Code,
                          const std::string& Comment, bool& Aborting);
// The maker note under Tag, kept raw or rebuilt as the global EXIFMakerNotesHandling says.
void WriteTIFFMakerNote(TIETIFFIFDWriter* IFD, TStream* Stream, uint16_t Tag, TIETagsHandler* MakerNote,
                        bool& Aborting);
// Adds Delta to the offsets of the little-endian directory at IFDPosition of Stream: values
// outside their entries, and the EXIF, GPS and interoperability directories and the maker note
// they point to, which lie in DataStream (relocated first, recursively). The position is restored.
void RelocateTIFFIFD(TStream* Stream, TStream* DataStream, bool LittleEndian, int64_t IFDPosition, int64_t Delta);

// The registry's writer of file type 1.
void IETiffRegistryWrite(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress);
// The parameter stream's metadata block: a tags-only structure of Params' EXIF group.
void IETiffWriteMetadataBlock(TStream* Stream, TIOParams* Params);

// ---- Page deletion ----
// Copies the pages of the TIFF structure at In's position, but those whose 0-based numbers are
// listed in Drop (ascending), to a new structure of the same byte order at Out's position: strips,
// tiles, values and the directories they point to (EXIF, GPS, interoperability, sub-images; the
// maker note relocated) come along, offsets renumbered. Chains that loop end; blocks and values
// are bounded by the bytes In holds. Returns the pages kept, -1 when In is no classic TIFF.
int32_t IECopyTIFFPages(TStream* In, TStream* Out, const std::vector<int32_t>& Drop);
// Removes the listed pages from the TIFF structure at Stream's position (rewritten from there on);
// returns the pages kept, 0 (nothing changed) when the stream is no TIFF.
int32_t DeleteTIFFPages(TStream* Stream, const std::vector<int32_t>& Indices);
int32_t DeleteTIFFStreamPage(TStream* Stream, int32_t Index);

// Copies the EXIF fields of Params (Make, Model, DateTime, Orientation, the resolutions, Software,
// Artist, the colour fields, Copyright, the Windows texts and rating, and the EXIF and GPS
// directories) into page PageIndex of the TIFF structure at InStream's position, written whole to
// OutStream (which may be InStream: it is then rewritten from that position) in the input's byte
// order. The other pages and all image data are copied unchanged. False, nothing written, when the
// input is no classic TIFF.
bool InjectTIFFExifTags(TStream* InStream, TStream* OutStream, int32_t PageIndex, TIOParams* Params);
