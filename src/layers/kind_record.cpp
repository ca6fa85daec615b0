#include "layers/kind_record.h"

#include <string>

#include "layers/layer_record.h"
#include "platform/rtl/streams.h"

void IELayerSkip(TStream* Stream, int64_t Count) {
  uint8_t b[16];
  while (Count > 0) {
    const int64_t n = Count < 16 ? Count : 16;
    Stream->ReadBuffer(b, n);
    Count -= n;
  }
}

void IELayerSeekRecordEnd(TStream* Stream, int64_t Start, int32_t Size) {
  const int64_t end = Start + int64_t(Size);
  const int64_t size = Stream->Size();
  if (Size <= 0 || (size >= 0 && end > size) || end < Stream->Position())
    IELayerRaiseCorrupt("layer record size " + std::to_string(Size));
  Stream->SetPosition(end);
}
