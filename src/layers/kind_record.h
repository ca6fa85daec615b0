#pragma once
// Small steps the kinds' record readers share beyond the common field helpers.
#include <cstdint>

class TStream;

// Reads and drops Count bytes (fields of older records); a short stream raises its read error.
void IELayerSkip(TStream* Stream, int64_t Count);
// Moves to the end of the record that began at Start with the stored Size: a size that does not
// reach past what was read, or reaches beyond the stream, raises "File stream is corrupt: ...".
void IELayerSeekRecordEnd(TStream* Stream, int64_t Start, int32_t Size);
