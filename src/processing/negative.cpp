// The negative engine: one clamp of the rectangle, then one row kernel per pixel format.
#include "processing/negative.h"

#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/color_convert.h"
#include "core/clip_rect.h"
#include "core/color_helpers.h"
#include "processing/row_progress.h"

namespace {

// XOR with 0xFF equals 255 - v (200 becomes 55), so a second call restores the bytes.
void InvertBytes(uint8_t* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    p[i] ^= 0xFF;
}

// Inverts the chosen channels of Count b, g, r pixels Step bytes apart.
void InvertBGR(uint8_t* p, int64_t Count, int32_t Step, bool R, bool G, bool B) {
  // Only the first three bytes of a step are touched; with Step 4 the fourth keeps its value.
  for (int64_t i = 0; i < Count; ++i, p += Step) {
    if (B) p[0] ^= 0xFF;
    if (G) p[1] ^= 0xFF;
    if (R) p[2] ^= 0xFF;
  }
}

// Both ends are inclusive. Single bits run up to a byte boundary, then whole bytes, then the
// remaining bits: for 5..18 that is 5..7, byte 1, and 16..18. The x2 test in the first loop
// matters when the range ends inside its first byte.
void InvertBits(uint8_t* row, int32_t x1, int32_t x2) {
  int32_t x = x1;
  for (; x <= x2 && (x & 7); ++x)
    row[x >> 3] ^= uint8_t(0x80 >> (x & 7));
  for (; x + 7 <= x2; x += 8)
    row[x >> 3] ^= 0xFF;
  for (; x <= x2; ++x)
    row[x >> 3] ^= uint8_t(0x80 >> (x & 7));
}

} // namespace

void _IENegative(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 const TIEProgressEvent& OnProgress, TObject* Sender, TIEChannels Ch) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  // An empty set stands for all three channels, so a default TIEChannels gives the full negative.
  if (Ch.Empty()) Ch = TIEChannels{iecRed, iecGreen, iecBlue};
  const bool R = Ch.Contains(iecRed), G = Ch.Contains(iecGreen), B = Ch.Contains(iecBlue);
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf == ie8p) {
    // The palette is the picture: the rectangle and the channel set do not apply.
    for (int32_t i = 0; i < Bitmap->GetPaletteLen(); ++i) {
      TRGB c = Bitmap->GetPalette(i);
      Bitmap->SetPalette(i, TRGB{uint8_t(255 - c.b), uint8_t(255 - c.g), uint8_t(255 - c.r)});
    }
    return;
  }
  // Turns x2 and y2 into the last column and row, so the loops below include them.
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return;
  const int64_t n = int64_t(x2) - x1 + 1;
  TIERowProgress progress(Sender, OnProgress, int64_t(y2) - y1 + 1);
  // Scratch row for CMYK, kept outside the loop so its storage is reused.
  std::vector<TRGB> rgb;
  for (int32_t y = y1; y <= y2; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    switch (pf) {
    case ie1g:
      InvertBits(row, x1, x2);
      break;
    case ie8g:
      InvertBytes(row + x1, n);
      break;
    case ie16g: {
      // The cast comes before the offset, so x1 counts 16-bit samples and not bytes.
      auto* w = reinterpret_cast<uint16_t*>(row) + x1;
      for (int64_t i = 0; i < n; ++i)
        w[i] = uint16_t(65535 - w[i]);
      break;
    }
    case ie24RGB:
      // With all channels chosen the pixels are plain bytes and need no test per channel.
      if (R && G && B)
        InvertBytes(row + int64_t(x1) * 3, n * 3);
      else
        InvertBGR(row + int64_t(x1) * 3, n, 3, R, G, B);
      break;
    case ie32RGB:
      InvertBGR(row + int64_t(x1) * 4, n, 4, R, G, B);
      break;
    case ie32f: {
      // Mirrors around 0.5 without a clamp: 0.25 becomes 0.75, and 1.5 becomes -0.5.
      auto* f = reinterpret_cast<float*>(row) + x1;
      for (int64_t i = 0; i < n; ++i)
        f[i] = 1.0f - f[i];
      break;
    }
    case ie48RGB: {
      auto* p = reinterpret_cast<TRGB48*>(row) + x1;
      for (int64_t i = 0; i < n; ++i) {
        if (R) p[i].r = uint16_t(65535 - p[i].r);
        if (G) p[i].g = uint16_t(65535 - p[i].g);
        if (B) p[i].b = uint16_t(65535 - p[i].b);
      }
      break;
    }
    case ieCMYK: {
      // The channel set names red, green and blue, so the row is inverted as RGB and then
      // converted back.
      auto* p = reinterpret_cast<TCMYK*>(row) + x1;
      rgb.resize(size_t(n));
      IECMYKToRGBRow(p, rgb.data(), n);
      InvertBGR(reinterpret_cast<uint8_t*>(rgb.data()), n, 3, R, G, B);
      IERGBToCMYKRow(rgb.data(), p, n);
      break;
    }
    case ieCIELab: {
      auto* p = reinterpret_cast<TCIELab*>(row) + x1;
      for (int64_t i = 0; i < n; ++i) {
        TRGB c = IECIELabToRGB(p[i]);
        InvertBGR(reinterpret_cast<uint8_t*>(&c), 1, 3, R, G, B);
        p[i] = IERGBToCIELab(c);
      }
      break;
    }
    // Other formats leave at the first row, before any pixel is changed or progress reported.
    default:
      return;
    }
    progress.Row(int64_t(y) - y1 + 1);
  }
}
