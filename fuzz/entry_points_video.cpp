// The AVI reader: the headers and frame list, then a few frames in the order a player asks for
// them (the first, a later one, then back), so that RLE8 deltas and palette changes run too.
#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap.h"
#include "codecs/extra/avi.h"
#include "core/progress.h"
#include "entry_points_internal.h"

using namespace fuzzentry;

void fuzzentry::FuzzAvi(const uint8_t* Data, size_t Size) {
  TFuzzStream s(Data, Size);
  TIEAviReader reader;
  std::string why;
  if (!reader.Open(&s, why)) return;
  const int32_t count = reader.FrameCount();
  for (int32_t i : {0, count - 1, count / 2, 1}) {
    if (i < 0 || i >= count) continue;
    TIEBitmap bitmap;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    Guarded([&] { reader.ReadFrame(i, &bitmap, rec); });
  }
}
