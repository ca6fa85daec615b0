#pragma once
// The layer record of the layered stream ("pxl" files, layer undo snapshots, the layer clipboard):
// every record is a common part written and read here, then the kind's own part. TIELayer's
// SaveToStream and LoadFromStream frame the record (the size field patched after writing, the
// reader sent to the end it gives); a kind writes and reads its own part (SaveKindPart,
// LoadKindPart).
//
// Readers trust nothing in a record: a count (strings, user data, a kind's lists) that needs more
// bytes than the stream has left, an enumeration byte outside its range, or a position outside
// the stream raises EIEException "File stream is corrupt: ..." before anything is allocated for
// it; a stream that ends inside a fixed field raises the stream's read error.
#include <cstdint>
#include <string>

#include "core/string_helpers.h"
#include "io/layer_stream.h"
#include "layers/layer_types.h"

class TIELayer;
class TStream;

// The current record version.
constexpr int32_t IELayerRecordVersion = 12200;
// The oldest record version of the current layout.
constexpr int32_t IELayerRecordMinVersion = 6400;

// Writes the common part at the stream's position; the size field holds a placeholder (the low
// 32 bits of the start position).
void LayerWriteCommon(TIELayer* Layer, TStream* Stream);
// Reads the common part into Layer and answers the record's version, for the kind's reader.
// Versions above 12200 (up to 50000) raise "Unsupported IEN file version. Update software to
// newer version"; below 6400 or above 50000 "File stream is corrupt". Fields an older version
// lacks keep the layer's values. The stored modification date is kept.
int32_t LayerReadCommon(TIELayer* Layer, TStream* Stream);
// Peeks at a record's head: its size, GUID and kind; with SeekBack the stream returns to the start.
void IEReadLayerHeader(TStream* Stream, bool SeekBack, int32_t& Size, TGUID& Guid, TIELayerKind& Kind);
// Reads a record of a container older than 6400 (HdrVersion) into an image layer of a view: the
// record's fields, then the pixels at the absolute position the record names (FileFormat
// IELayersZlibPixels, IELayersRawPixels, else a file-type id). Raises "Owner not assigned"
// without an owner.
void LoadFromLegacyStream(TIELayer* Layer, TStream* Stream, int32_t HdrVersion, int32_t FileFormat);

