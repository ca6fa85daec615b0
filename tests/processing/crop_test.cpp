// Crop engines: the rotated crop, the perspective crop (byte-exact against an independent NumPy
// reference written from the description, tests/processing/reference/crop_ref.py), automatic
// crop bounds and the crop sizes of rotate-and-crop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/geometry.h"
#include "processing/crop.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using namespace pixtest;

// Every pixel a different colour, so that a moved pixel is told apart.
std::unique_ptr<TIEBitmap> Pattern(int32_t w, int32_t h) {
  return RgbBitmap(w, h, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 7 + y), uint8_t(y * 13 + 3), uint8_t((x * 31) ^ (y * 17))};
  });
}

// ---- Rotated crop ----

TEST(CropRotated, StraightensTheTurnedRectangleAndLeavesOutsidePartsTransparent) {
  // Rotation 0: the rectangle itself; the part reaching past the left and top edges is clear.
  auto b = Pattern(12, 9);
  auto original = Pattern(12, 9);
  _IECropRotated(b.get(), TRect{-2, -1, 5, 4}, 0, ierFast);
  ASSERT_EQ(b->Width(), 8);
  ASSERT_EQ(b->Height(), 6);
  ASSERT_TRUE(b->HasAlphaChannel());
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool outside = x < 2 || y < 1;
      EXPECT_EQ(b->GetAlpha(x, y), outside ? 0 : 255) << x << "," << y;
      if (!outside) {
        EXPECT_EQ(b->GetPixels_ie24RGB(x, y), original->GetPixels_ie24RGB(x - 2, y - 1));
      }
    }

  // A square turned a quarter counter-clockwise comes back as the region turned clockwise, whole
  // and opaque (the alpha channel made on the way is dropped).
  auto s = Pattern(12, 9);
  _IECropRotated(s.get(), TRect{3, 2, 7, 6}, 90, ierFast);
  ASSERT_EQ(s->Width(), 5);
  ASSERT_EQ(s->Height(), 5);
  EXPECT_FALSE(s->HasAlphaChannel());
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x)
      EXPECT_EQ(s->GetPixels_ie24RGB(x, y), original->GetPixels_ie24RGB(3 + y, 2 + 4 - x)) << x << "," << y;

  // An alpha channel on its own is cut like any grey image (it has no channel to carry).
  auto channel = TIEBitmap::CreateAsAlphaChannel(10, 8, ieMemory);
  channel->SetPixels_ie8(4, 3, 77);
  _IECropRotated(channel.get(), TRect{4, 3, 8, 6}, 0, ierFast);
  ASSERT_EQ(channel->Width(), 5);
  EXPECT_EQ(channel->GetPixels_ie8(0, 0), 77);
  EXPECT_EQ(channel->GetPixels_ie8(4, 3), 255);

  // An inverted rectangle changes nothing.
  auto c = Pattern(6, 5);
  const auto before = PixelBytes(*c);
  _IECropRotated(c.get(), TRect{4, 1, 2, 3}, 10, ierFast);
  EXPECT_EQ(PixelBytes(*c), before);
}

// ---- Perspective crop ----

class CropPerspective : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(fDir.Ok()); }

  static void WriteRaw(const std::string& path, TIEBitmap& b) {
    std::ofstream f(path, std::ios::binary);
    const bool alpha = b.AlphaChannelOpt() != nullptr;
    const int32_t n = b.BitCount() / 8;
    const int32_t head[3] = {b.Width(), b.Height(), n + (alpha ? 1 : 0)};
    f.write(reinterpret_cast<const char*>(head), sizeof head);
    for (int32_t y = 0; y < b.Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
      for (int32_t x = 0; x < b.Width(); ++x) {
        f.write(reinterpret_cast<const char*>(row + int64_t(x) * n), n);
        if (alpha) f.put(char(b.GetAlpha(x, y)));
      }
    }
  }

  static std::vector<uint8_t> ReadRaw(const std::string& path, int32_t& w, int32_t& h) {
    std::ifstream f(path, std::ios::binary);
    int32_t head[3] = {0, 0, 0};
    f.read(reinterpret_cast<char*>(head), sizeof head);
    w = head[0];
    h = head[1];
    std::vector<uint8_t> px(size_t(w) * size_t(h) * size_t(head[2]));
    f.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()));
    return px;
  }

  // Our pixels in the reference's layout (the alpha after each pixel's channels).
  static std::vector<uint8_t> Interleaved(TIEBitmap& b, bool alpha) {
    std::vector<uint8_t> v;
    const int32_t n = b.BitCount() / 8;
    for (int32_t y = 0; y < b.Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
      for (int32_t x = 0; x < b.Width(); ++x) {
        v.insert(v.end(), row + int64_t(x) * n, row + int64_t(x + 1) * n);
        if (alpha) v.push_back(b.GetAlpha(x, y));
      }
    }
    return v;
  }

  TTempDir fDir{"pixmora-crop"};
};

struct TQuadCase {
  const char* what;
  TIEPixelFormat format;
  bool alpha;
  std::vector<TDPoint> corners;
};

// The source of a case: pseudo-random bytes, and an alpha ramp when the case has alpha.
void MakeSource(TIEBitmap& b, const TQuadCase& c, uint32_t seed) {
  b.Allocate(36, 26, c.format);
  uint32_t s = 77 + seed;
  FillPixelBytes(b, [&] { return uint8_t((s = s * 1103515245u + 12345u) >> 16); });
  if (c.alpha)
    for (int32_t y = 0; y < 26; ++y)
      for (int32_t x = 0; x < 36; ++x)
        b.SetAlpha(x, y, uint8_t(x * 7 + y * 3));
}

TEST_F(CropPerspective, MatchesTheReferenceByteForByte) {
  const TQuadCase cases[] = {
      {"axis-aligned", ie24RGB, false, {{4, 3}, {20, 3}, {20, 11}, {4, 11}}},
      {"trapezoid", ie24RGB, true, {{6, 2}, {30, 4}, {34, 25}, {1, 21}}},
      {"general", ie24RGB, false, {{3.5, 1.25}, {33, 6}, {27.5, 23}, {5, 20}}},
      {"reaching outside", ie24RGB, true, {{-6, -3}, {38, 1}, {41, 30}, {-2, 27}}},
      {"grey parallelogram", ie8g, false, {{2, 2}, {22, 5}, {28, 20}, {8, 17}}},
      {"ie32RGB", ie32RGB, false, {{1, 1}, {30, 2}, {33, 24}, {2, 23}}},
  };
  std::string jobs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TQuadCase& c = cases[i];
    TIEBitmap b;
    MakeSource(b, c, uint32_t(i));
    const std::string in = fDir.File("in" + std::to_string(i)), out = fDir.File("out" + std::to_string(i));
    WriteRaw(in, b);
    jobs += in + " " + out;
    for (const TDPoint& p : c.corners) {
      char t[80];
      std::snprintf(t, sizeof t, " %.17g %.17g", p.X, p.Y);
      jobs += t;
    }
    jobs += "\n";
  }
  {
    std::ofstream f(fDir.File("jobs.txt"));
    f << jobs;
  }
  const std::string script = std::string(PIXMORA_TESTS_DIR) + "/processing/reference/crop_ref.py";
  const TToolResult r = RunTool({ReferencePython(), script, "--batch", fDir.File("jobs.txt")});
  ASSERT_TRUE(Succeeded(r)) << "the reference script needs python3 with numpy";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TQuadCase& c = cases[i];
    TIEBitmap b;
    MakeSource(b, c, uint32_t(i));
    ASSERT_TRUE(_IECropPerspective(&b, c.corners)) << c.what;
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> want = ReadRaw(fDir.File("out" + std::to_string(i)), w, h);
    ASSERT_EQ(b.Width(), w) << c.what;
    ASSERT_EQ(b.Height(), h) << c.what;
    EXPECT_EQ(Interleaved(b, c.alpha), want) << c.what;
    EXPECT_EQ(b.PixelFormat(), c.format) << c.what;
  }
}

TEST_F(CropPerspective, AnAxisAlignedQuadrilateralShowsItsRectangleWithoutTheFarEdges) {
  auto b = Pattern(30, 20);
  auto original = Pattern(30, 20);
  ASSERT_TRUE(_IECropPerspective(b.get(), std::vector<TDPoint>{{4, 3}, {20, 3}, {20, 11}, {4, 11}}));
  ASSERT_EQ(b->Width(), 16);
  ASSERT_EQ(b->Height(), 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x)
      ASSERT_EQ(b->GetPixels_ie24RGB(x, y), original->GetPixels_ie24RGB(4 + x, 3 + y)) << x << "," << y;
}

TEST_F(CropPerspective, QuadrilateralsThatGiveNoPictureChangeNothing) {
  const std::vector<TDPoint> refused[] = {
      {},
      {{1, 1}, {10, 1}, {10, 8}},             // three corners
      {{1, 1}, {5, 5}, {9, 9}, {13, 13}},     // all on one line
      {{2, 2}, {2, 2}, {2, 2}, {2, 2}},       // one point
      {{0, 0}, {10, 0}, {10, NAN}, {0, 8}},   // not a number
      {{1, 1}, {10, 1}, {10, 1.5}, {1, 1.5}}, // below one row high
  };
  for (size_t i = 0; i < std::size(refused); ++i) {
    auto b = Pattern(16, 12);
    const auto before = PixelBytes(*b);
    int32_t w = -1, h = -1;
    EXPECT_FALSE(_IEPerspectiveCropSize(b.get(), refused[i], w, h)) << i;
    EXPECT_FALSE(_IECropPerspective(b.get(), refused[i])) << i;
    EXPECT_EQ(b->Width(), 16) << i;
    EXPECT_EQ(PixelBytes(*b), before) << i;
  }
  // Formats of more than one byte per channel are not sampled.
  TIEBitmap wide(8, 8, ie48RGB);
  EXPECT_FALSE(_IECropPerspective(&wide, std::vector<TDPoint>{{0, 0}, {6, 0}, {6, 6}, {0, 6}}));
}

// ---- Automatic crop bounds ----

TEST(AutoCropBounds, FindThePictureInsideItsBorder) {
  const TRGB white{255, 255, 255};
  struct TCase {
    const char* what;
    int32_t tolerance;
    TRGB speckle; // every other border pixel
    TRect photo;  // inclusive; inverted for none
    TRect want;
  } cases[] = {
      {"photo in a white border", 0, white, {5, 3, 14, 9}, {5, 3, 14, 9}},
      {"touching the corner", 0, white, {0, 0, 3, 2}, {0, 0, 3, 2}},
      {"speckles are picture without tolerance", 0, {253, 254, 255}, {1, 1, 0, 0}, {0, 0, 19, 14}},
      {"speckles are border within tolerance", 3, {253, 254, 255}, {6, 4, 8, 5}, {6, 4, 8, 5}},
      // Nothing but background: the whole image, so that a crop cuts nothing away.
      {"all background", 0, white, {1, 1, 0, 0}, {0, 0, 19, 14}},
  };
  for (const TCase& c : cases) {
    auto b = RgbBitmap(20, 15, [&](int32_t x, int32_t y) {
      if (x >= c.photo.Left && x <= c.photo.Right && y >= c.photo.Top && y <= c.photo.Bottom)
        return TRGB{uint8_t(x * 9), 40, uint8_t(y * 11)};
      return (x + y) % 2 ? c.speckle : white;
    });
    TRect got;
    _IEAutoCropBounds(b.get(), c.tolerance, white, got.Left, got.Top, got.Right, got.Bottom);
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(AutoCropBounds, BrightMarginsAreFoundByTheirSums) {
  // A dark picture in a bright margin of 3 columns and 2 rows: the margins are untypical.
  auto b = RgbBitmap(24, 16, [](int32_t x, int32_t y) {
    const bool margin = x < 3 || x >= 21 || y < 2 || y >= 14;
    return margin ? TRGB{250, 250, 250} : TRGB{uint8_t(60 + (x * y) % 9), 70, 80};
  });
  EXPECT_EQ(_IEAutoCrop2Bounds(b.get(), 4.0), (TRect{3, 2, 20, 13}));
}

// ---- Rotate-and-crop sizes ----

TEST(RotateAndCropSize, KeepsTheDocumentOrThePhotoWithinTheTurnedPicture) {
  struct TCase {
    double angle;
    TIECropAlgorithm algorithm;
    int32_t w, h;
  } cases[] = {
      {90, iecaAngledPhoto, 100, 50},
      {90, iecaSkewedDocument, 100, 200},
      {0, iecaSkewedDocument, 200, 100},
      {180, iecaSkewedDocument, 200, 100},
      {-180, iecaAngledPhoto, 200, 100},
      // Wrapped to -160 first: the sign of the turn picks the document's quadrant.
      {200, iecaSkewedDocument, 200, 33},
      {-160, iecaSkewedDocument, 200, 33},
      // At 45 degrees the document's proportions come from Rate (1 here): a square of side
      // Trunc(sqrt(2) x 200 / 2).
      {45, iecaSkewedDocument, 141, 141},
  };
  for (const TCase& c : cases) {
    int32_t rw = 0, rh = 0, w = 0, h = 0;
    IEGetRotatedSize(200, 100, IEWrapAngle180(c.angle), rw, rh);
    _IERotateAndCropSize(200, 100, c.angle, 1.0, c.algorithm, rw, rh, w, h);
    EXPECT_EQ(w, c.w) << c.angle << " " << c.algorithm;
    EXPECT_EQ(h, c.h) << c.angle << " " << c.algorithm;
  }
  // Close to 45 and 135 degrees the document formula divides by almost 0: the sizes stay within
  // 1 .. the turned picture.
  for (double angle : {44.9, 45.05, -44.99, 134.9, 135.02, -135.1, 44.0})
    for (TIECropAlgorithm a : {iecaSkewedDocument, iecaAngledPhoto}) {
      int32_t rw = 0, rh = 0, w = 0, h = 0;
      IEGetRotatedSize(200, 100, angle, rw, rh);
      _IERotateAndCropSize(200, 100, angle, 2.0, a, rw, rh, w, h);
      EXPECT_GE(w, 1) << angle;
      EXPECT_GE(h, 1) << angle;
      EXPECT_LE(w, rw) << angle;
      EXPECT_LE(h, rh) << angle;
    }
}

// ---- Colour match ----

TEST(MatchColors, TheBitmapTakesTheReferenceHistogram) {
  // A reference of two levels per channel and a bitmap with the same split at other levels.
  auto ref = RgbBitmap(10, 10, [](int32_t x, int32_t) {
    return x < 5 ? TRGB{40, 60, 80} : TRGB{200, 180, 160};
  });
  auto b = RgbBitmap(10, 10, [](int32_t x, int32_t) {
    return x < 5 ? TRGB{10, 20, 30} : TRGB{90, 100, 110};
  });
  _IEMatchColorsToReference(ref.get(), b.get());
  EXPECT_EQ(b->GetPixels_ie24RGB(0, 0), (TRGB{40, 60, 80}));
  EXPECT_EQ(b->GetPixels_ie24RGB(9, 9), (TRGB{200, 180, 160}));
}

} // namespace
