// Icon handles to bitmaps: the icon stream written from a record and read back by the icon reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/ico.h"
#include "components/icon_handle.h"
#include "io/icon_stream.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

// ARGB pixels of W x H: colour from the position, alpha from Alpha(x, y).
template <typename F> std::vector<uint32_t> Pixels(int32_t W, int32_t H, F Alpha) {
  std::vector<uint32_t> p;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      p.push_back(uint32_t(Alpha(x, y)) << 24 | uint32_t(x * 7 % 256) << 16 | uint32_t(y * 5 % 256) << 8 | 0x40);
  return p;
}

// A 24-bit record whose AND mask is set where Transparent(x, y).
template <typename F> TIEIconImage OldIcon(int32_t W, int32_t H, F Transparent) {
  TIEIconImage icon;
  icon.Width = W;
  icon.Height = H;
  icon.BitCount = 24;
  const int64_t row = IEIconRowBytes(W, 24), maskRow = IEIconRowBytes(W, 1);
  icon.Color.assign(size_t(row * H), 0x80);
  icon.Mask.assign(size_t(maskRow * H), 0);
  for (int32_t y = 0; y < H; ++y)  // bottom-up: stored row y is picture row H - 1 - y
    for (int32_t x = 0; x < W; ++x)
      if (Transparent(x, H - 1 - y)) icon.Mask[size_t(y * maskRow + x / 8)] |= uint8_t(0x80 >> (x % 8));
  return icon;
}

}  // namespace

TEST(IconHandle, AlphaComesFromTheAlphaBytesOrTheAndMask) {
  // A 32-bit icon with alpha: the alpha channel is the icon's, the colours its own.
  const std::vector<uint32_t> argb = Pixels(32, 32, [](int32_t x, int32_t y) { return (x * 8 + y) % 256; });
  const TIEIconImage modern = IEIconFromARGB(32, 32, argb.data());
  TIEBitmap b;
  ASSERT_TRUE(IEIconToBitmap(&modern, &b, ieLargeIconNone));
  ASSERT_EQ(b.Width(), 32);
  ASSERT_EQ(b.Height(), 32);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  ASSERT_TRUE(b.HasAlphaChannel());
  int32_t wrong = 0;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const uint32_t p = argb[size_t(y * 32 + x)];
      wrong += b.AlphaChannel()->GetPixels_ie8(x, y) != (p >> 24);
      const TRGB c = b.GetPixels_ie24RGB(x, y);
      if (p >> 24) wrong += c.r != uint8_t(p >> 16) || c.g != uint8_t(p >> 8) || c.b != uint8_t(p);
    }
  EXPECT_EQ(wrong, 0);
  // An old icon: 0 where the mask bit is 1, 255 elsewhere.
  auto corner = [](int32_t x, int32_t y) { return x < 10 && y < 6; };
  const TIEIconImage old = OldIcon(48, 48, corner);
  TIEBitmap o;
  ASSERT_TRUE(IEIconToBitmap(&old, &o, ieLargeIconNone));
  ASSERT_EQ(o.Width(), 48);
  ASSERT_TRUE(o.HasAlphaChannel());
  wrong = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 48; ++x) wrong += o.AlphaChannel()->GetPixels_ie8(x, y) != (corner(x, y) ? 0 : 255);
  EXPECT_EQ(wrong, 0);
}

TEST(IconHandle, WhatGivesFalse) {
  // A 256 x 256 icon whose visible pixels lie in its top-left 48 x 48 is a small icon in a large
  // frame: the large-icon check refuses it, without the check it is read.
  const std::vector<uint32_t> framed = Pixels(256, 256, [](int32_t x, int32_t y) { return x < 48 && y < 48 ? 255 : 0; });
  const TIEIconImage large = IEIconFromARGB(256, 256, framed.data());
  TIEIconImage cut = IEIconFromARGB(16, 16, framed.data());
  cut.Mask.resize(3);
  TIEIconImage tooWide = cut;
  tooWide.Width = 300;
  struct TCase {
    const char* Name;
    HICON Icon;
    int32_t Check;
    bool Read;
  };
  for (const TCase& c : {TCase{"large, checked", &large, ieLargeIconFail, false},
                         TCase{"large, unchecked", &large, ieLargeIconNone, true}, TCase{"handle 0", nullptr, 0, false},
                         TCase{"mask cut short", &cut, 0, false}, TCase{"wider than an icon", &tooWide, 0, false}}) {
    SCOPED_TRACE(c.Name);
    TIEBitmap b(5, 4, TColor(0x102030), 255);
    EXPECT_EQ(IEIconToBitmap(c.Icon, &b, c.Check), c.Read);
    if (!c.Read && c.Check == 0) {
      EXPECT_EQ(b.Width(), 5);  // nothing read: the bitmap keeps its pixels
      EXPECT_FALSE(b.HasAlphaChannel());
    }
  }
}

TEST(IconHandle, TheStreamIsAnIconFileToOtherTools) {
  ASSERT_TRUE(pixtest::ToolAvailable("icotool", "icoutils"));
  pixtest::TTempDir dir("pixmora-icon-stream");
  struct TCase {
    int32_t Size, Bits;
    std::string Listed;
  };
  for (const TCase& c : {TCase{32, 32, "--width=32 --height=32 --bit-depth=32"},
                         TCase{48, 24, "--width=48 --height=48 --bit-depth=24"},
                         TCase{256, 32, "--width=256 --height=256 --bit-depth=32"}}) {
    SCOPED_TRACE(c.Listed);
    const std::vector<uint32_t> argb = Pixels(c.Size, c.Size, [](int32_t, int32_t) { return 255; });
    TIEIconImage icon = c.Bits == 32 ? IEIconFromARGB(c.Size, c.Size, argb.data())
                                     : OldIcon(c.Size, c.Size, [](int32_t, int32_t) { return false; });
    TMemoryStream s;
    ASSERT_TRUE(IEWriteIconStream(&s, &icon));
    const std::string path = dir.File("icon" + std::to_string(c.Size) + ".ico");
    s.SetPosition(0);
    std::string bytes(size_t(s.Size()), '\0');
    s.ReadBuffer(bytes.data(), s.Size());
    ASSERT_TRUE(pixtest::WriteFileText(path, bytes));
    const pixtest::TToolResult r = pixtest::RunTool({"icotool", "-l", path});
    ASSERT_TRUE(pixtest::Succeeded(r));
    EXPECT_NE(r.Out.find("--icon --index=1 " + c.Listed), std::string::npos) << r.Out;
  }
}
