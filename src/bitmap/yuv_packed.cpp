// Packed YUV frames: every row is a run of groups of a few pixels, rows one after another.
#include <cstring>

#include "bitmap/yuv.h"
#include "bitmap/yuv_internal.h"
#include "platform/rtl/endian.h"

namespace {

// Converts a packed frame whose groups hold GP pixels in GB bytes. Group(s, d) writes the GP
// pixels of the group at s to d (3 GP bytes). A last group that reaches past the row is written
// to a scratch group and only its pixels inside the row are kept. Layouts of two-pixel groups
// (Vector not null) run their leading blocks through the vector kernel.
template <int GP, int GB, typename Fn>
void ConvertPacked(const char* Name, uint32_t Code, const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap,
                   bool TopDown, Fn Group, const TYUVPacked2* Vector = nullptr, bool Decimal = true) {
  _IEInitYUVClampTables();
  TYUVTarget t(Bitmap, TopDown);
  IECheckYUVFrame(Name, Bits, BitsSize, IEYUVFrameSize(Code, t.W, t.H), t.W, t.H);
  const int64_t rowBytes = IEYUVPackedRowBytes(Code, t.W);
  const int32_t whole = t.W / GP, rest = t.W % GP;
  const uint8_t* base = static_cast<const uint8_t*>(Bits);
  t.Run(1, [&](int32_t r0, int32_t r1) {
    for (int32_t r = r0; r < r1; ++r) {
      const uint8_t* s = base + r * rowBytes;
      uint8_t* d = t.Row(r);
      // The vector kernel stops on a group boundary (a multiple of 8 pixels).
      const int32_t done = Vector ? IEYUVPackedRowSimd(*Vector, Decimal, s, d, t.W) / GP : 0;
      s += int64_t(done) * GB;
      d += int64_t(done) * 3 * GP;
      for (int32_t g = done; g < whole; ++g, s += GB, d += 3 * GP)
        Group(s, d);
      if (rest) {
        uint8_t tail[3 * GP];
        Group(s, tail);
        std::memcpy(d, tail, size_t(3 * rest));
      }
    }
  });
}

// Byte offsets of Y0, Y1, U and V in the two-pixel groups.
constexpr TYUVPacked2 kUYVY{1, 3, 0, 2}, kYVYU{0, 2, 3, 1}, kYUY2{0, 2, 1, 3};

} // namespace

void _IEUYVYToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown) {
  ConvertPacked<2, 4>(
      "UYVY", IEFourCC("UYVY"), Bits, BitsSize, Bitmap, TopDown,
      [](const uint8_t* s, uint8_t* d) {
        const TChromaExact c = IEChromaExact(s[0], s[2]);
        IEPutExact(d, s[1], c);
        IEPutExact(d + 3, s[3], c);
      },
      &kUYVY);
}

void _IEYVYUToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown) {
  ConvertPacked<2, 4>(
      "YVYU", IEFourCC("YVYU"), Bits, BitsSize, Bitmap, TopDown,
      [](const uint8_t* s, uint8_t* d) {
        const TChromaExact c = IEChromaExact(s[3], s[1]);
        IEPutExact(d, s[0], c);
        IEPutExact(d + 3, s[2], c);
      },
      &kYVYU);
}

void _IEYUY2ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown) {
  ConvertPacked<2, 4>(
      "YUY2", IEFourCC("YUY2"), Bits, BitsSize, Bitmap, TopDown,
      [](const uint8_t* s, uint8_t* d) {
        const TChromaInt c = IEChromaInt(s[1], s[3]);
        IEPutInt(d, s[0], c);
        IEPutInt(d + 3, s[2], c);
      },
      &kYUY2, false);
}

void _IEIYU1ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown) {
  ConvertPacked<4, 6>("IYU1", IEFourCC("IYU1"), Bits, BitsSize, Bitmap, TopDown,
                      [](const uint8_t* s, uint8_t* d) {
                        const TChromaExact c = IEChromaExact(s[0], s[3]);
                        IEPutExact(d, s[1], c);
                        IEPutExact(d + 3, s[2], c);
                        IEPutExact(d + 6, s[4], c);
                        IEPutExact(d + 9, s[5], c);
                      });
}

void _IEIYU2ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown) {
  ConvertPacked<1, 3>("IYU2", IEFourCC("IYU2"), Bits, BitsSize, Bitmap, TopDown,
                      [](const uint8_t* s, uint8_t* d) { IEPutExact(d, s[1], IEChromaExact(s[0], s[2])); });
}

void _IEY41PToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown) {
  ConvertPacked<8, 12>("Y41P", IEFourCC("Y41P"), Bits, BitsSize, Bitmap, TopDown,
                       [](const uint8_t* s, uint8_t* d) {
                         const TChromaExact c0 = IEChromaExact(s[0], s[2]), c4 = IEChromaExact(s[4], s[6]);
                         IEPutExact(d, s[1], c0);
                         IEPutExact(d + 3, s[3], c0);
                         IEPutExact(d + 6, s[5], c0);
                         IEPutExact(d + 9, s[7], c0);
                         for (int i = 0; i < 4; ++i)
                           IEPutExact(d + 12 + 3 * i, s[8 + i], c4);
                       });
}

void _IEY211ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown) {
  ConvertPacked<4, 4>("Y211", IEFourCC("Y211"), Bits, BitsSize, Bitmap, TopDown,
                      [](const uint8_t* s, uint8_t* d) {
                        const TChromaExact c = IEChromaExact(s[1], s[3]);
                        IEPutExact(d, s[0], c);
                        std::memcpy(d + 3, d, 3);
                        IEPutExact(d + 6, s[2], c);
                        std::memcpy(d + 9, d + 6, 3);
                      });
}

void _IECLJRToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown) {
  ConvertPacked<4, 4>(
      "CLJR", IEFourCC("CLJR"), Bits, BitsSize, Bitmap, TopDown, [](const uint8_t* s, uint8_t* d) {
        const uint32_t w = IEGetLE32(s);
        // The fields are 5-bit luma and 6-bit chroma: widened to 8 bits (chroma 32 stays the
        // neutral 128) before they mean what the colour form expects.
        auto luma = [w](int shift) { return uint8_t((((w >> shift) & 31u) * 33u) >> 2); };
        const TChromaExact c = IEChromaExact(int32_t(((w >> 6) & 63u) << 2), int32_t((w & 63u) << 2));
        IEPutExact(d, luma(12), c);
        IEPutExact(d + 3, luma(17), c);
        IEPutExact(d + 6, luma(22), c);
        IEPutExact(d + 9, luma(27), c);
      });
}
