/*
 * Converts icons in both directions. A handle is written as an ICO stream in memory and read back
 * into a bitmap, whose alpha channel is filled from the mask the reader returns; 32-bit pixels
 * become an icon image with colour rows and a one-bit mask.
 */
#include "components/icon_handle.h"

#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/ico.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"

bool IEIconToBitmap(HICON Icon, TIEBitmap* Bitmap, int32_t LargeIconCheck) {
  if (!Bitmap) return false;
  TMemoryStream stream;
  try {
    IEWriteIconStream(&stream, Icon);
  } catch (const std::exception&) {
    // What was written so far is read; the reader fails on a cut stream.
  }
  stream.SetPosition(0);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  // Old alpha must not survive beside the new image; it is gone even when the call then returns
  // false.
  Bitmap->RemoveAlphaChannel(false);
  if (stream.Size() == 0) return false;
  TIOParams params;
  std::unique_ptr<TIEMask> mask;
  ReadICOStream(&stream, Bitmap, &params,
                {.Progress = &progress, .AlphaMask = &mask, .LargeIconCheck = LargeIconCheck});
  if (aborting) return false;
  if (mask) Bitmap->AlphaChannel()->CopyFromTIEMask(mask.get());
  return true;
}

TIEIconImage IEIconFromARGB(int32_t Width, int32_t Height, const uint32_t* Pixels) {
  TIEIconImage icon;
  if (Width < 1 || Height < 1 || !Pixels) return icon;
  icon.Width = Width;
  icon.Height = Height;
  icon.BitCount = 32;
  const int64_t maskRow = IEIconRowBytes(Width, 1);
  // Widened to 64 bits before multiplying, since the product can exceed int32_t.
  icon.Color.resize(size_t(int64_t(Width) * Height * 4));
  icon.Mask.assign(size_t(maskRow * Height), 0);
  for (int32_t y = 0; y < Height; ++y) {
    // Bottom-up rows.
    const uint32_t* src = Pixels + int64_t(Height - 1 - y) * Width;
    // With a height of 3, output row 0 comes from source row 2.
    uint8_t* dst = icon.Color.data() + int64_t(y) * Width * 4;
    for (int32_t x = 0; x < Width; ++x) {
      const uint32_t p = src[x];
      // Low byte first: 0xFF112233 is stored as 33 22 11 FF.
      dst[4 * x] = uint8_t(p);
      dst[4 * x + 1] = uint8_t(p >> 8);
      dst[4 * x + 2] = uint8_t(p >> 16);
      dst[4 * x + 3] = uint8_t(p >> 24);
      // Only fully transparent pixels set a mask bit, leftmost pixel highest: x = 10 sets 0x20 in
      // byte 1.
      if ((p >> 24) == 0) icon.Mask[size_t(y * maskRow + x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return icon;
}
