#include "bitmap/bitmap_prefault.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"

namespace {

// The one block of a bitmap's rows; an empty span for other storage.
std::pair<uint8_t*, int64_t> blockOf(TIEBitmap* B) {
  if (!B || B->IsEmpty() || B->IsVirtual() || B->Location() != ieMemory || B->FragmentsCount() != 0 ||
      !B->Memory())
    return {nullptr, 0};
  return {static_cast<uint8_t*>(B->Memory()), B->RowLen() * B->Height()};
}

} // namespace

void TIEBitmapPrefault::Start(TIEBitmap* Bitmap) {
  Join();
  std::vector<std::pair<uint8_t*, int64_t>> blocks;
  for (TIEBitmap* b : {Bitmap, Bitmap && Bitmap->HasAlphaChannel() ? Bitmap->AlphaChannel() : nullptr}) {
    const auto block = blockOf(b);
    if (block.first && block.second > 0) blocks.push_back(block);
  }
  if (blocks.empty()) return;
  // Without a worker to spare the first write faults the pages in itself.
  fJob.Start(iewcProcessing, [blocks = std::move(blocks)] {
    // The rows are written whole afterwards: what is stored here only makes each page present.
    for (const auto& [p, size] : blocks) {
      for (int64_t i = 0; i < size; i += 4096)
        p[i] = 0;
      p[size - 1] = 0;
    }
  });
}

void TIEBitmapPrefault::Join() {
  fJob.Wait();
}
