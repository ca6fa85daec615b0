// Contours of masks, the chain codes they are traced into, and the separation of objects (boxes
// checked against scipy.ndimage's labelling, tests/processing/reference/find_objects_ref.py).
#include "processing/contours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "platform/rtl/errors.h"
#include "support/tool_runner.h"

namespace {

constexpr TPoint kBreak{IEPolygonBreakValue, IEPolygonBreakValue};

std::string Codes(const TIEChainCode& C) {
  return std::string(C.code(), size_t(C.alength()));
}

TEST(ChainCode, GrowsByDoublingAndKeepsItsCodes) {
  TIEChainCode c(1);
  EXPECT_EQ(c.length(), 512);
  std::string added;
  for (int32_t i = 0; i < 511; ++i) {
    c.add(char('0' + i % 8));
    added += char('0' + i % 8);
  }
  EXPECT_EQ(c.length(), 512);
  c.add('7');
  added += '7';
  EXPECT_EQ(c.length(), 1024);
  EXPECT_EQ(c.alength(), 512);
  EXPECT_EQ(std::string(c.code()), added); // still zero-terminated
}

TEST(ChainCode, ShrinksRunsOfTheScale) {
  struct Case {
    int32_t Scale;
    std::string In, Out;
  } cases[] = {
      {4, "00000006666", "06"},                                      // a run of three is dropped
      {4, "0000000066667", "0067"},                                  // the last code alone is copied
      {4, "00000000777", "00"},     {1, "0123456701", "0123456701"}, // one cell per pixel: every code
      {2, "00112", "01"},           {3, "000", "0"},
  };
  for (const Case& c : cases) {
    TIEChainCode in(c.Scale);
    for (char ch : c.In)
      in.add(ch);
    const auto out = in.postProcess();
    EXPECT_EQ(Codes(*out), c.Out) << c.Scale << " " << c.In;
    EXPECT_EQ(out->SCALE(), c.Scale);
  }
}

// A 12 x 12 mask set everywhere but a 3 x 3 hole at (3, 3) - (5, 5): the page of a 10 x 10 image
// with one black square, framed.
TEST(MaskToPolygons, TracesTheFrameAndTheHole) {
  TIEMask m;
  m.AllocateBits(12, 12, 8);
  m.Fill(255);
  m.SetRectangle(3, 3, 5, 5, 0);
  const std::vector<TPoint> expected = {kBreak, {0, 0}, {11, 0}, {11, 11}, {0, 11}, {0, 1}, kBreak, {3, 2},
                                        {5, 2}, {6, 3}, {6, 5},  {5, 6},   {3, 6},  {2, 5}, {2, 3}, kBreak};
  EXPECT_EQ(_IEMaskToPolygons(&m, 0, 0, 11, 11, 4), expected);
  // The same as 1-bit mask.
  TIEMask bits;
  bits.AllocateBits(12, 12, 1);
  bits.SetRectangle(0, 0, 11, 11, 1);
  bits.SetRectangle(3, 3, 5, 5, 0);
  EXPECT_EQ(_IEMaskToPolygons(&bits, 0, 0, 11, 11, 4), expected);
}

TEST(MaskToPolygons, PlacesPolygonsInTheRectangleAndHandlesEmptyInput) {
  TIEMask m;
  m.AllocateBits(20, 20, 8);
  m.SetRectangle(5, 6, 8, 9, 255); // a 4 x 4 square
  const std::vector<TPoint> square = _IEMaskToPolygons(&m, 2, 3, 15, 15, 1);
  ASSERT_GE(square.size(), 3u);
  EXPECT_EQ(square.front(), kBreak);
  EXPECT_EQ(square[1], (TPoint{5, 6}));
  EXPECT_EQ(square.back(), kBreak);
  for (size_t i = 1; i + 1 < square.size(); ++i) {
    EXPECT_GE(square[i].X, 5);
    EXPECT_LE(square[i].X, 8);
    EXPECT_GE(square[i].Y, 6);
    EXPECT_LE(square[i].Y, 9);
  }
  TIEMask empty;
  empty.AllocateBits(8, 8, 8);
  EXPECT_EQ(_IEMaskToPolygons(&empty, 0, 0, 7, 7, 4), std::vector<TPoint>{kBreak});
  EXPECT_EQ(_IEMaskToPolygons(&m, 5, 5, 4, 4, 4), std::vector<TPoint>{kBreak}); // inverted rectangle
  EXPECT_THROW(_IEMaskToPolygons(&m, 0, 0, 7, 7, 0), EIEException);
}

std::unique_ptr<TIEBitmap> Page(int32_t w, int32_t h, const std::vector<TRect>& Black) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  b->Fill(double(clWhite));
  for (const TRect& r : Black)
    b->FillRect(r.Left, r.Top, r.Right, r.Bottom, double(clBlack));
  return b;
}

TEST(SeparateObjects, FindsTheBoxesOfDarkObjects) {
  struct Case {
    const char* Name;
    std::vector<TRect> Black;
    bool Merge;
    int32_t MinSize;
    std::vector<TRect> Expected;
  } cases[] = {
      {"one square", {{2, 2, 4, 4}}, false, 0, {{2, 2, 4, 4}}},
      {"two squares", {{1, 1, 2, 2}, {5, 6, 8, 8}}, false, 0, {{1, 1, 2, 2}, {5, 6, 8, 8}}},
      {"blank page", {}, false, 0, {}},
      {"reaches MinSize", {{2, 2, 4, 4}}, false, 4, {{2, 2, 4, 4}}},
      {"below MinSize", {{2, 2, 4, 4}}, false, 5, {}},
      // A square inside the box of an L joins it even without merging common areas.
      {"L and square", {{1, 1, 1, 8}, {1, 8, 8, 8}, {5, 2, 6, 3}}, false, 0, {{1, 1, 8, 8}}},
  };
  for (const Case& c : cases) {
    auto page = Page(10, 10, c.Black);
    std::vector<TRect> got = _IESeparateObjects(page.get(), 4, c.Merge, false, TRGB{}, TRGB{}, c.MinSize);
    std::vector<TRect> expected = c.Expected;
    auto order = [](const TRect& a, const TRect& b) {
      return std::tie(a.Top, a.Left, a.Right, a.Bottom) < std::tie(b.Top, b.Left, b.Right, b.Bottom);
    };
    std::sort(got.begin(), got.end(), order);
    std::sort(expected.begin(), expected.end(), order);
    EXPECT_EQ(got, expected) << c.Name;
  }
}

TEST(SeparateObjects, MergesOverlappingBoxesOnlyWhenAsked) {
  // Two objects whose boxes overlap but neither holds the other.
  auto page = Page(20, 20, {{2, 2, 9, 3}, {2, 2, 3, 9}, {6, 6, 15, 7}, {14, 6, 15, 15}});
  EXPECT_EQ(_IESeparateObjects(page.get(), 4, false, false, TRGB{}, TRGB{}, 0).size(), 2u);
  EXPECT_EQ(_IESeparateObjects(page.get(), 4, true, false, TRGB{}, TRGB{}, 0),
            (std::vector<TRect>{{2, 2, 15, 15}}));
  EXPECT_THROW(_IESeparateObjects(page.get(), 0, false, false, TRGB{}, TRGB{}, 0), EIEException);
}

// Blobs of random shape in the cells of a grid (two pixels apart at least, none inside another).
std::vector<std::string> RandomBlobs(int32_t W, int32_t H, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::vector<std::string> rows(size_t(H), std::string(size_t(W), '0'));
  const int32_t cell = 24;
  for (int32_t cy = 0; cy + cell <= H; cy += cell)
    for (int32_t cx = 0; cx + cell <= W; cx += cell) {
      if (rng() % 4 == 0) continue; // some cells stay empty
      // A union of a few rectangles and discs inside the cell's inner 20 x 20.
      const int32_t parts = 1 + int32_t(rng() % 4);
      for (int32_t p = 0; p < parts; ++p) {
        const int32_t x0 = cx + 2 + int32_t(rng() % 12), y0 = cy + 2 + int32_t(rng() % 12);
        const int32_t w = 1 + int32_t(rng() % 8), h = 1 + int32_t(rng() % 8);
        const bool disc = rng() % 2 == 0;
        for (int32_t y = y0; y < y0 + h; ++y)
          for (int32_t x = x0; x < x0 + w; ++x) {
            const double dx = (x - x0 + 0.5) / w - 0.5, dy = (y - y0 + 0.5) / h - 0.5;
            if (!disc || dx * dx + dy * dy <= 0.25) rows[size_t(y)][size_t(x)] = '1';
          }
        // Each part joined to the cell's centre keeps the blob in one piece.
        const int32_t px = x0 + w / 2, py = y0 + h / 2, mid = 12;
        for (int32_t x = std::min(px, cx + mid); x <= std::max(px, cx + mid); ++x)
          rows[size_t(py)][size_t(x)] = '1';
        for (int32_t y = std::min(py, cy + mid); y <= std::max(py, cy + mid); ++y)
          rows[size_t(y)][size_t(cx + mid)] = '1';
      }
    }
  return rows;
}

// Boxes as text, sorted, for readable comparisons.
std::string Text(std::vector<TRect> Boxes) {
  std::sort(Boxes.begin(), Boxes.end(), [](const TRect& a, const TRect& b) {
    return std::tie(a.Left, a.Top, a.Right, a.Bottom) < std::tie(b.Left, b.Top, b.Right, b.Bottom);
  });
  std::string s;
  for (const TRect& r : Boxes)
    s += std::to_string(r.Left) + "," + std::to_string(r.Top) + "-" + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom) + " ";
  return s;
}

std::vector<TRect> ReferenceBoxes(const std::vector<std::string>& Rows) {
  std::string input = std::to_string(Rows[0].size()) + " " + std::to_string(Rows.size()) + "\n";
  for (const std::string& r : Rows)
    input += r + "\n";
  pixtest::TToolOptions options;
  options.Input = input;
  const std::string script = std::string(PIXMORA_TESTS_DIR) + "/processing/reference/find_objects_ref.py";
  const pixtest::TToolResult r = pixtest::RunTool({pixtest::ReferencePython(), script}, options);
  EXPECT_TRUE(pixtest::Succeeded(r)) << " (python3-scipy is needed)";
  std::vector<TRect> boxes;
  std::istringstream in(r.Out);
  for (TRect b; in >> b.Left >> b.Top >> b.Right >> b.Bottom;)
    boxes.push_back(b);
  return boxes;
}

TEST(SeparateObjects, BoxesOfSeparateBlobsEqualTheReferenceLabelling) {
  const int32_t W = 24 * 9, H = 24 * 7;
  // The page in three forms; object pixels are '1' of the grid.
  enum Form { kDarkOnLight, kBilevel, kOutsideRange };
  for (uint32_t seed : {1u, 2u, 3u})
    for (Form form : {kDarkOnLight, kBilevel, kOutsideRange}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " form " + std::to_string(int(form)));
      const std::vector<std::string> rows = RandomBlobs(W, H, seed);
      TIEBitmap page(W, H, form == kBilevel ? ie1g : ie24RGB);
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const bool object = rows[size_t(y)][size_t(x)] == '1';
          if (form == kBilevel) page.SetPixels_ie1g(x, y, !object);
          // Outside the range: red on a green background of varying shade.
          else if (form == kOutsideRange)
            page.SetPixels_ie24RGB(x, y,
                                   object ? TRGB{40, 60, 200} : TRGB{30, uint8_t(180 + (x + y) % 40), 20});
          else
            page.SetPixels_ie24RGB(x, y, object ? TRGB{20, 20, 20} : TRGB{235, 235, 235});
        }
      const std::vector<TRect> got =
          _IESeparateObjects(&page, 4, false, form == kOutsideRange, TRGB{0, 150, 0}, TRGB{60, 255, 60}, 0);
      const std::vector<TRect> expected = ReferenceBoxes(rows);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(Text(got), Text(expected));
    }
}

} // namespace
