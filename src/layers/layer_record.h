#pragma once
// The layer record of the layered stream ("pxl" files, layer undo snapshots, the layer clipboard):
// every record is a common part written and read here, then the kind's own part. A kind's
// SaveToStream frames the record: it remembers the start, calls LayerWriteCommon, writes its part,
// then patches the size field and stores the size in the layer.
#include <cstdint>

#include "layers/layer_types.h"
#include "core/string_helpers.h"

class TIELayer;
class TStream;

// The current record version.
constexpr int32_t IELayerRecordVersion = 12200;

// Writes the common part at the stream's position; the size field holds a placeholder.
void LayerWriteCommon(TIELayer* Layer, TStream* Stream);
// Reads the common part into Layer and answers the record's version, for the kind's reader.
int32_t LayerReadCommon(TIELayer* Layer, TStream* Stream);
// Patches the size of the record that began at Start into its size field, leaves the stream at
// the record's end and stores the size in the layer.
void LayerFinishRecord(TIELayer* Layer, TStream* Stream, int64_t Start);
// Peeks at a record's head: its size, GUID and kind; with SeekBack the stream returns to the start.
void IEReadLayerHeader(TStream* Stream, bool SeekBack, int32_t& Size, TGUID& Guid, TIELayerKind& Kind);
