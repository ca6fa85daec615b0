// Flip and deinterlace engines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "processing/flip.h"
#include "support/temp_files.h"

namespace {

// These formats range from one bit per pixel to several bytes, so the flip is tried on packed bits
// as well as on whole-byte pixels.
const TIEPixelFormat kAllFormats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                      ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};

uint8_t* Row(TIEBitmap& b, int32_t y) {
  return static_cast<uint8_t*>(b.GetScanLine(y));
}

// Distinct bytes everywhere, padding included.
void FillPattern(TIEBitmap& b, uint8_t seed) {
  // The sum wraps modulo 256: seed 3, y = 1, i = 4 gives 3 + 53 + 116 + 2 = 174. The squared term
  // makes the step between neighbouring bytes vary.
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int64_t i = 0; i < b.RowLen(); ++i)
      Row(b, y)[i] = uint8_t(seed + y * 53 + i * 29 + (i * i >> 3));
}

// Takes deep copies of the full rows, padding included, so the snapshot survives flips made in
// place.
std::vector<std::vector<uint8_t>> Rows(TIEBitmap& b) {
  std::vector<std::vector<uint8_t>> r;
  for (int32_t y = 0; y < b.Height(); ++y)
    r.emplace_back(Row(b, y), Row(b, y) + b.RowLen());
  return r;
}

// Works on a bare row so that it can read both a live bitmap and a saved snapshot. The highest bit
// is the leftmost pixel.
bool Bit(const uint8_t* row, int32_t x) {
  return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
}

TEST(Flip, EveryFormatMirrorsWholePixels) {
  for (TIEPixelFormat pf : kAllFormats) {
    SCOPED_TRACE(int(pf));
    TIEBitmap b(13, 5, pf);
    FillPattern(b, uint8_t(pf));
    const auto before = Rows(b);
    // This is 0 for ie1g, where a pixel is smaller than a byte, so that format is compared bit by
    // bit below.
    const int32_t n = b.BitCount() / 8;
    _IEFlip(&b, fdHorizontal);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 13; ++x) {
        if (pf == ie1g)
          ASSERT_EQ(Bit(Row(b, y), x), Bit(before[size_t(y)].data(), 12 - x)) << x << "," << y;
        else
          ASSERT_EQ(0, std::memcmp(Row(b, y) + x * n, before[size_t(y)].data() + (12 - x) * n, size_t(n)));
      }
    // The second flip must restore the start, which also lets the vertical check below use the
    // same snapshot.
    _IEFlip(&b, fdHorizontal);
    EXPECT_EQ(Rows(b), before) << "twice horizontally, padding included";

    // A vertical flip moves whole rows, so padding travels with its row: row 0 must now hold the
    // old row 4.
    _IEFlip(&b, fdVertical);
    for (int32_t y = 0; y < 5; ++y)
      ASSERT_EQ(std::vector<uint8_t>(Row(b, y), Row(b, y) + b.RowLen()), before[size_t(4 - y)]);
    _IEFlip(&b, fdVertical);
    EXPECT_EQ(Rows(b), before);
  }
}

TEST(Flip, OneBitRowsFlipBitExactlyAtEveryWidth) {
  // Widths 1 to 33 cover each remainder modulo 8 and step over the byte and 32-bit boundaries,
  // where shifting packed bits is most delicate.
  for (int32_t w = 1; w <= 33; ++w) {
    TIEBitmap b(w, 3, ie1g);
    FillPattern(b, uint8_t(w));
    const auto before = Rows(b);
    _IEFlip(&b, fdHorizontal);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(Bit(Row(b, y), x), Bit(before[size_t(y)].data(), w - 1 - x)) << "width " << w << " x " << x;
      // The bits after the picture keep their values.
      for (int32_t x = w; x < int32_t(b.RowLen() * 8); ++x)
        ASSERT_EQ(Bit(Row(b, y), x), Bit(before[size_t(y)].data(), x)) << "width " << w << " padding " << x;
    }
  }
}

TEST(Flip, TenPixelWideOneBitRow) {
  TIEBitmap b(10, 1, ie1g);
  b.Fill(0.0);
  // Only the leftmost pixel is set. At width 10 its mirror is x = 9, the second bit of the second
  // byte, so a mirror of whole bytes would put it elsewhere.
  b.SetPixels_ie1g(0, 0, true);
  _IEFlip(&b, fdHorizontal);
  for (int32_t x = 0; x < 10; ++x)
    EXPECT_EQ(b.GetPixels_ie1g(x, 0), x == 9) << x;
  _IEFlip(&b, fdHorizontal);
  for (int32_t x = 0; x < 10; ++x)
    EXPECT_EQ(b.GetPixels_ie1g(x, 0), x == 0) << x;
}

TEST(Flip, AlphaChannelAndPaletteFollow) {
  TIEBitmap b(6, 4, ie8p);
  FillPattern(b, 3);
  b.SetPalette(7, TRGB{1, 2, 3});
  // The pointer taken here is read again after both flips, so flipping has to work on this alpha
  // bitmap and not replace it.
  TIEBitmap* a = b.AlphaChannel();
  for (int32_t x = 0; x < 6; ++x)
    a->SetPixels_ie8(x, 0, uint8_t(x * 40));
  _IEFlip(&b, fdHorizontal);
  EXPECT_EQ(b.GetPalette(7), (TRGB{1, 2, 3}));
  for (int32_t x = 0; x < 6; ++x)
    EXPECT_EQ(a->GetPixels_ie8(x, 0), uint8_t((5 - x) * 40));
  // The marked alpha row 0 moves to row 3 and keeps its mirrored order, since the two flips add
  // up.
  _IEFlip(&b, fdVertical);
  for (int32_t x = 0; x < 6; ++x)
    EXPECT_EQ(a->GetPixels_ie8(x, 3), uint8_t((5 - x) * 40));
}

TEST(Flip, NoneEmptyAndSinglePixelImagesAreLeftAlone) {
  TIEBitmap b(5, 5, ie24RGB);
  FillPattern(b, 9);
  const auto before = Rows(b);
  _IEFlip(&b, fdNone);
  EXPECT_EQ(Rows(b), before);
  // A direction value of 7 must change nothing, just like fdNone.
  _IEFlip(&b, TFlipDir(7));
  EXPECT_EQ(Rows(b), before);
  // The empty bitmap and the null pointer have no result to compare; the calls only have to return
  // normally.
  TIEBitmap empty;
  _IEFlip(&empty, fdHorizontal);
  _IEFlip(nullptr, fdVertical);
  TIEBitmap one(1, 1, ie48RGB);
  FillPattern(one, 5);
  const auto single = Rows(one);
  _IEFlip(&one, fdHorizontal);
  _IEFlip(&one, fdVertical);
  EXPECT_EQ(Rows(one), single);
}

TEST(Flip, FileStoredImage) {
  pixtest::TTempDir temp("pixmora-flip");
  ASSERT_TRUE(temp.Ok());
  TIEGlobalSettings* s = IEGlobalSettings();
  const std::string oldTemp = s->TempPath();
  // The path is switched before the file-stored bitmap is created, and restored only after the
  // inner scope has destroyed both bitmaps.
  s->SetTempPath(temp.Path() + "/");
  {
    TIEBitmap mem(21, 17, ie24RGB);
    FillPattern(mem, 1);
    TIEBitmap file;
    // With a minimum of 0 even this 21 x 17 picture qualifies for file storage. The location check
    // after Assign confirms it, as otherwise two memory bitmaps would be compared.
    file.SetMinFileSize(0);
    file.SetLocation(ieFile);
    file.Assign(&mem);
    ASSERT_EQ(file.Location(), ieFile);
    // The flips accumulate, so the second round compares pictures that are mirrored both ways.
    for (TFlipDir dir : {fdHorizontal, fdVertical}) {
      _IEFlip(&mem, dir);
      _IEFlip(&file, dir);
      EXPECT_EQ(Rows(file), Rows(mem)) << int(dir);
    }
  }
  s->SetTempPath(oldTemp);
}

// ---- Deinterlace ----

// A grey ie24RGB image whose row y has the value Values[y] everywhere.
std::unique_ptr<TIEBitmap> RowsOf(const std::vector<uint8_t>& values, int32_t w = 4) {
  // Setting all three bytes of a pixel to one value makes it grey. Only the w * 3 picture bytes
  // are written, not the padding.
  auto b = std::make_unique<TIEBitmap>(w, int32_t(values.size()), ie24RGB);
  for (int32_t y = 0; y < b->Height(); ++y)
    std::memset(Row(*b, y), values[size_t(y)], size_t(w) * 3);
  return b;
}

// One byte per row is enough, because RowsOf fills each row with a single value.
std::vector<uint8_t> RowValues(TIEBitmap& b) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < b.Height(); ++y)
    v.push_back(Row(b, y)[0]);
  return v;
}

TEST(Deinterlace, DiscardRepeatsEveryOtherRowUpwards) {
  // Copying starts at the bottom and moves up two rows at a time. With six rows, row 5 overwrites
  // row 4 and row 3 overwrites row 2; with five, row 4 overwrites row 3 and row 2 overwrites row
  // 1. It stops before row 0 would be written, so one or two rows stay as they are.
  struct {
    std::vector<uint8_t> in, out;
  } cases[] = {
      {{0, 1, 2, 3, 4, 5}, {0, 1, 3, 3, 5, 5}}, // rows 0 and 1 are left
      {{0, 1, 2, 3, 4}, {0, 2, 2, 4, 4}},       // row 0 is never written
      {{0, 1}, {0, 1}},
      {{7}, {7}},
  };
  for (const auto& c : cases) {
    auto b = RowsOf(c.in);
    _IEDeinterlace(b.get(), iedDiscard);
    EXPECT_EQ(RowValues(*b), c.out);
  }
}

TEST(Deinterlace, IntelliMergeRepairsOnlyAboveFive) {
  // W = 1, H = 4: only the pair (0, 1) is compared, and the sum is divided by 4.
  struct {
    uint8_t row1;
    bool repaired;
  } cases[] = {{100, false}, {120, false} /* exactly 5.0 */, {121, true}, {0, true}};
  for (const auto& c : cases) {
    auto b = RowsOf({100, c.row1, 50, 60}, 1);
    EXPECT_EQ(_IEDeinterlace(b.get(), iedIntelliMerge), c.repaired) << int(c.row1);
    // A repair is the same row repetition as in discard mode: row 3 overwrites row 2, and rows 0
    // and 1 stay.
    const std::vector<uint8_t> want =
        c.repaired ? std::vector<uint8_t>{100, c.row1, 60, 60} : std::vector<uint8_t>{100, c.row1, 50, 60};
    EXPECT_EQ(RowValues(*b), want);
  }
  EXPECT_DOUBLE_EQ(_IEDeinterlaceDifference(RowsOf({100, 120, 50, 60}, 1).get()), 5.0);
}

TEST(Deinterlace, IntelliMergeLeavesEqualFieldsAndTinyImages) {
  // The rows are equal within each pair, so the difference is 0 even though neighbouring pairs
  // differ by up to 190.
  auto same = RowsOf({10, 10, 200, 200, 30, 30});
  EXPECT_FALSE(_IEDeinterlace(same.get(), iedIntelliMerge));
  EXPECT_EQ(RowValues(*same), (std::vector<uint8_t>{10, 10, 200, 200, 30, 30}));
  auto two = RowsOf({0, 255});
  EXPECT_EQ(_IEDeinterlaceDifference(two.get()), 0.0); // no pair lies above H - 2
  EXPECT_FALSE(_IEDeinterlace(two.get(), iedIntelliMerge));
  EXPECT_EQ(RowValues(*two), (std::vector<uint8_t>{0, 255}));
}

TEST(Deinterlace, GreyWeightsComeFromTheSettings) {
  TIEGlobalSettings* s = IEGlobalSettings();
  // All three weights are saved and put back at the end, because the settings are shared with the
  // other tests.
  const int32_t r = s->RedToGrayCoef(), g = s->GreenToGrayCoef(), bl = s->BlueToGrayCoef();
  TIEBitmap b(1, 3, ie24RGB);
  b.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 0});
  b.SetPixels_ie24RGB(0, 1, TRGB{0, 0, 100}); // only red differs
  b.SetPixels_ie24RGB(0, 2, TRGB{0, 0, 0});
  // The expected value relies on the red weight in force at the start turning 100 into grey 21.
  // Only rows 0 and 1 are compared, so the step back to black in row 2 adds nothing.
  EXPECT_DOUBLE_EQ(_IEDeinterlaceDifference(&b), 21.0 / 3); // grey 21 over 3 pixels
  s->SetRedToGrayCoef(0);
  EXPECT_DOUBLE_EQ(_IEDeinterlaceDifference(&b), 0.0);
  s->SetRedToGrayCoef(r);
  s->SetGreenToGrayCoef(g);
  s->SetBlueToGrayCoef(bl);
}

TEST(Deinterlace, OnlyColourImagesAreChanged) {
  TIEBitmap g(3, 4, ie8g);
  for (int32_t y = 0; y < 4; ++y)
    std::memset(Row(g, y), y * 10, 3);
  // For a grey bitmap the call returns false and leaves row 2 at 20. The direct call further down
  // skips that format check, so row 3 overwrites row 2 with 30.
  EXPECT_FALSE(_IEDeinterlace(&g, iedDiscard));
  EXPECT_EQ(Row(g, 2)[0], 20);
  EXPECT_EQ(_IEDeinterlaceDifference(&g), 0.0);
  // The row repetition itself works on any format.
  _IEDeinterlaceDiscard(&g);
  EXPECT_EQ(Row(g, 2)[0], 30);
}

} // namespace

namespace {

// Flips split into bands over 1, 3 and 4 threads give the same bytes as the plain mirror, wide
// enough for the vector paths of 3- and 4-byte pixels and their middle pixels.
TEST(Flip, BandsAndVectorPathsMatchThePixelByPixelMirror) {
  TIEGlobalSettings* s = IEGlobalSettings();
  const int32_t oldMax = s->ImageProcMaxThreads(), oldCores = s->DefaultCoresCount();
  const int64_t oldMin = s->ImageProcThreadsMinSize();
  // The lower threshold lets these small pictures be split. Their 61 rows divide evenly by neither
  // 3 nor 4, so the bands cannot all have the same height.
  s->SetImageProcThreadsMinSize(100);
  for (int32_t threads : {1, 3, 4})
    for (TIEPixelFormat pf : {ie24RGB, ie32RGB, ie8g, ie1g})
      for (int32_t w : {1, 7, 8, 9, 16, 17, 203}) {
        s->SetImageProcMaxThreads(threads);
        s->SetDefaultCoresCount(threads);
        TIEBitmap b(w, 61, pf);
        FillPattern(b, uint8_t(w + threads));
        const auto before = Rows(b);
        // As before, this is 0 for ie1g, which takes the bit comparison. For the other formats it
        // is the number of bytes that must move together.
        const int32_t n = b.BitCount() / 8;
        _IEFlip(&b, fdHorizontal);
        for (int32_t y = 0; y < 61; ++y)
          for (int32_t x = 0; x < w; ++x) {
            if (pf == ie1g)
              ASSERT_EQ(Bit(Row(b, y), x), Bit(before[size_t(y)].data(), w - 1 - x));
            else
              ASSERT_EQ(0, std::memcmp(Row(b, y) + x * n, before[size_t(y)].data() + (w - 1 - x) * n, size_t(n)))
                  << "format " << int(pf) << " width " << w << " threads " << threads << " at " << x << "," << y;
          }
        // Flipping back first restores the original rows, so the vertical result can be held
        // against the same snapshot: row 0 must equal old row 60.
        _IEFlip(&b, fdHorizontal);
        _IEFlip(&b, fdVertical);
        for (int32_t y = 0; y < 61; ++y)
          ASSERT_EQ(std::vector<uint8_t>(Row(b, y), Row(b, y) + b.RowLen()), before[size_t(60 - y)]);
      }
  s->SetImageProcMaxThreads(oldMax);
  s->SetDefaultCoresCount(oldCores);
  s->SetImageProcThreadsMinSize(oldMin);
}

} // namespace
