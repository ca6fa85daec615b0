/*
 * Turns the code into source indices before touching a pixel, so a bad one leaves the bitmap
 * intact, then rewrites each row in place through one template for both sample widths.
 */
#include "processing/dispose_channels.h"

#include <cctype>

#include "bitmap/bitmap.h"

namespace {

// Source index in the old (blue, green, red) triple, 3 for zero, -1 for a foreign character.
int32_t SourceOf(char c) {
  // The cast is needed because toupper is undefined for negative char values.
  switch (std::toupper(static_cast<unsigned char>(c))) {
  case 'B':
    return 0;
  case 'G':
    return 1;
  case 'R':
    return 2;
  case '0':
    return 3;
  default:
    return -1;
  }
}

template <typename T> void Reorder(TIEBitmap* B, const int32_t* src, const TIEProgressEvent& OnProgress, TObject* Sender) {
  const int32_t w = B->Width(), h = B->Height();
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    T* p = static_cast<T*>(B->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) {
      // Copied first because a source may already be overwritten or be used twice; slot 3 supplies
      // zero. "RG0" gives src {2, 1, 3}, turning (10, 20, 30) into (30, 20, 0).
      const T old[4] = {p[0], p[1], p[2], 0};
      p[0] = old[src[0]];
      p[1] = old[src[1]];
      p[2] = old[src[2]];
    }
    ReportProgress(Sender, int32_t(int64_t(y) * 100 / h), last, OnProgress);
  }
}

} // namespace

void _IEDisposeChannels(TIEBitmap* Bitmap, const std::string& newDispo, const TIEProgressEvent& OnProgress,
                        TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || newDispo.size() < 3) return;
  int32_t src[3];
  // Characters after the third are ignored.
  for (int32_t i = 0; i < 3; ++i)
    if ((src[i] = SourceOf(newDispo[size_t(i)])) < 0) return;
  if (Bitmap->PixelFormat() == ie24RGB)
    Reorder<uint8_t>(Bitmap, src, OnProgress, Sender);
  else if (Bitmap->PixelFormat() == ie48RGB)
    Reorder<uint16_t>(Bitmap, src, OnProgress, Sender);
}
