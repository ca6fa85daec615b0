// TIEBitmap model: construction defaults, allocation of every pixel format, emptiness.
#include "bitmap_test_support.h"

#include "components/effects_chain.h"
#include "core/file_buffer.h"
#include "platform/rtl/errors.h"

namespace {

using Model = BitmapTest;

// Pins down the state a TIEBitmap starts in and what allocation, clearing and the constructors do
// to it. Pixel storage appears only when Allocate succeeds, and a refused size or format leaves
// the bitmap empty at 0 x 0. The alpha channel and the effect chain are made on demand, so the
// tests use AlphaChannelOpt and EffectsChain_Enabled to look without asking for them. Expected row
// lengths follow from the default 32-bit alignment checked in the first test.
TEST_F(Model, NewBitmapIsEmptyNullAndFileLocated) {
  TIEBitmap b;
  EXPECT_EQ(b.Location(), ieFile);
  EXPECT_EQ(b.PixelFormat(), ieNull);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Origin(), ieboBOTTOMLEFT);
  EXPECT_EQ(b.BitAlignment(), 32);
  EXPECT_EQ(b.PaletteUsed(), 256);
  EXPECT_EQ(b.MemoryAllocator(), iemaAuto);
  EXPECT_EQ(b.DefaultDitherMethod(), ieThreshold);
  EXPECT_EQ(b.CanvasCurrentAlpha(), -1);
  EXPECT_TRUE(b.Access().Contains(iedRead) && b.Access().Contains(iedWrite));
  EXPECT_FALSE(b.Modified());
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  EXPECT_FALSE(b.ParamsEnabled());
}

TEST_F(Model, MinFileSizeComesFromTheSettingOrThePhysicalMemory) {
  IEGlobalSettings()->SetDefMinFileSize(12345);
  // The setting is read when a bitmap is constructed, so each check makes a new one. Zero is taken
  // as a real limit; only -1 asks for a computed one.
  EXPECT_EQ(TIEBitmap().MinFileSize(), 12345);
  IEGlobalSettings()->SetDefMinFileSize(0);
  EXPECT_EQ(TIEBitmap().MinFileSize(), 0);
  IEGlobalSettings()->SetDefMinFileSize(-1);
  const int64_t m = TIEBitmap().MinFileSize();
  EXPECT_GT(m, 0); // most of the physical memory, or 32 MB when unknown
}

// Every real format allocates with its bits, channels and 32-bit aligned rows.
TEST_F(Model, AllocatesEveryPixelFormat) {
  struct Case {
    TIEPixelFormat pf;
    int bits, channels;
    int64_t rowLen; // for width 10
  };
  // Row lengths are 10 pixels rounded up to 4 bytes: ie1g needs 10 bits and gets 4 bytes, ie24RGB
  // goes from 30 to 32, and ie48RGB needs 60 and stays there.
  const Case cases[] = {
      {ie1g, 1, 1, 4},       {ie8p, 8, 1, 12},     {ie8g, 8, 1, 12},    {ie16g, 16, 1, 20},
      {ie24RGB, 24, 3, 32},  {ie32f, 32, 1, 40},   {ieCMYK, 32, 4, 40}, {ie48RGB, 48, 3, 60},
      {ieCIELab, 24, 3, 32}, {ie32RGB, 32, 4, 40},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    ASSERT_TRUE(b.Allocate(10, 10, c.pf)) << c.pf;
    EXPECT_EQ(b.Location(), ieMemory) << c.pf;
    EXPECT_EQ(b.PixelFormat(), c.pf);
    EXPECT_EQ(b.BitCount(), c.bits) << c.pf;
    EXPECT_EQ(b.ChannelCount(), c.channels) << c.pf;
    EXPECT_EQ(b.RowLen(), c.rowLen) << c.pf;
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_EQ(b.GetPaletteLen(), c.pf == ie8p ? 256 : 0) << c.pf;
    // 64-byte aligned first pixel, every byte of a fresh image zero
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Memory()) % 64, 0u) << c.pf;
    for (uint8_t v : PixelBytes(b))
      ASSERT_EQ(v, 0) << c.pf;
  }
}

TEST_F(Model, NullFormatAndBadSizesNeverAllocate) {
  struct Case {
    int32_t w, h;
    TIEPixelFormat pf;
  };
  // One case for the null format, one for each zero dimension and one for a negative width; the
  // requested size must not linger after the refusal.
  for (const Case& c : {Case{10, 10, ieNull}, Case{0, 10, ie24RGB}, Case{10, 0, ie8g}, Case{-3, 5, ie8g}}) {
    TIEBitmap b;
    EXPECT_FALSE(b.Allocate(c.w, c.h, c.pf));
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_TRUE(b.IsEmpty());
  }
}

TEST_F(Model, ReallocatingTheSameGeometryKeepsThePixelsAndNotifies) {
  TIEBitmap b(4, 3, ie24RGB);
  FillPattern(b);
  const auto before = PixelBytes(b);
  int changes = 0;
  // Attached after FillPattern, so the count covers the Allocate call alone.
  b.OnChanged = [&](TObject* sender) {
    EXPECT_EQ(sender, &b);
    ++changes;
  };
  EXPECT_TRUE(b.Allocate(4, 3, ie24RGB));
  EXPECT_EQ(PixelBytes(b), before);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(b.Modified());
  b.SetModified(false);
  EXPECT_FALSE(b.Modified());
}

TEST_F(Model, ChangingTheAllocatorDiscardsTheImage) {
  for (TIEMemoryAllocator a : {iemaVCL, iemaSystem, iemaAuto}) {
    TIEBitmap b(8, 8, ie8g);
    b.AlphaChannel();
    // Even iemaAuto, which a new bitmap already has, discards the image: setting the same value is
    // not skipped.
    b.SetMemoryAllocator(a);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
    ASSERT_TRUE(b.Allocate(8, 8, ie8g)); // each allocator gives a zeroed block
    EXPECT_EQ(PixelBytes(b), std::vector<uint8_t>(64, 0));
  }
}

TEST_F(Model, ClearKeepsFormatAndLeavesAnEmptyAlphaChannel) {
  TIEBitmap b(6, 4, ie24RGB);
  b.AlphaChannel();
  // The channel object outlives the call but loses its storage, whereas a change of allocator
  // removes the object too.
  b.Clear();
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_TRUE(b.AlphaChannelOpt()->IsEmpty());
}

TEST_F(Model, FillColorConstructorMakesAlphaForTransparencyOnly) {
  TIEBitmap opaque(3, 2, clRed, 255);
  EXPECT_EQ(opaque.PixelFormat(), ie24RGB);
  // TRGB lists blue, green, red, so pure red is {0, 0, 255}.
  EXPECT_EQ(opaque.GetPixels_ie24RGB(2, 1), (TRGB{0, 0, 255}));
  EXPECT_EQ(opaque.AlphaChannelOpt(), nullptr);
  EXPECT_FALSE(opaque.Modified());

  TIEBitmap half(3, 2, clBlue, 100);
  ASSERT_NE(half.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(half.GetAlpha(1, 1), 100);

  // clNone overrides the alpha argument: 255 is passed, yet the pixels read fully transparent.
  TIEBitmap none(3, 2, clNone, 255);
  EXPECT_EQ(none.GetAlpha(0, 0), 0);
}

TEST_F(Model, RectangleConstructorCopiesTheInclusiveRectangleWithAlpha) {
  TIEBitmap src(5, 5, ie8g);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      src.SetPixels_ie8(x, y, uint8_t(y * 10 + x));
  src.SetAlpha(2, 3, 77);
  // Both corners belong to the rectangle, giving 3 - 1 + 1 = 3 columns. Part (0, 0) is source (1,
  // 2), value 2 x 10 + 1 = 21, and the alpha at (2, 3) moves to (1, 1).
  TIEBitmap part(&src, TRect{1, 2, 3, 4});
  EXPECT_EQ(part.Width(), 3);
  EXPECT_EQ(part.Height(), 3);
  EXPECT_EQ(part.GetPixels_ie8(0, 0), 21);
  EXPECT_EQ(part.GetPixels_ie8(2, 2), 43);
  EXPECT_EQ(part.GetAlpha(1, 1), 77);
}

TEST_F(Model, TheEffectChainIsMadeOnFirstUse) {
  TIEBitmap b(2, 2, ie24RGB);
  // Asked before the chain exists: the answer is false, with no chain needed.
  EXPECT_FALSE(b.EffectsChain_Enabled());
  TIEImageEffectsList* chain = b.EffectsChain();
  ASSERT_NE(chain, nullptr);
  // A second call must return the same chain, or effects added through the first pointer would be
  // lost.
  EXPECT_EQ(b.EffectsChain(), chain);
  EXPECT_FALSE(chain->Enabled()); // attached chains start off
  b.SetEffectsChain_Enabled(true);
  EXPECT_TRUE(chain->Enabled());
  EXPECT_EQ(b.Width(), 2); // nothing lost
}

} // namespace
