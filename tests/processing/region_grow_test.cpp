// The magic wand: the region's outline, its mask and the global colour range, the connected
// regions checked against SciPy's labelling of the similar pixels.
#include "processing/region_grow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using namespace pixtest;
using TPixelFn = std::function<TRGB(int32_t x, int32_t y)>;

constexpr TRGB kWhite{255, 255, 255}, kBlack{0, 0, 0};

// Fn is called once per pixel, row by row from the top left, so a function that draws from a
// random generator gives the same picture on every run. Pixels go through SetPixels in TRGB
// whatever Format is.
std::unique_ptr<TIEBitmap> Image(int32_t w, int32_t h, const TPixelFn& Fn, TIEPixelFormat Format = ie24RGB) {
  auto b = std::make_unique<TIEBitmap>(w, h, Format);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixels(x, y, Fn(x, y));
  return b;
}

// Black pixels where Rows holds '#', white elsewhere.
std::unique_ptr<TIEBitmap> Drawn(const std::vector<std::string>& Rows) {
  // The first string sets the width, so Rows must not be empty and no later row may be shorter
  // than the first. The lambda holds Rows by reference, which is enough because Image calls it
  // before returning.
  return Image(int32_t(Rows[0].size()), int32_t(Rows.size()),
               [&](int32_t x, int32_t y) { return Rows[size_t(y)][size_t(x)] == '#' ? kBlack : kWhite; });
}

// The mask as rows of '1' (selected) and '0'.
std::vector<std::string> Rows(TIEMask& m) {
  std::vector<std::string> out;
  for (int32_t y = 0; y < m.Height(); ++y) {
    std::string r;
    // Any nonzero value counts as selected, so masks of 1 and 8 bits produce the same strings and
    // can share one expected result.
    for (int32_t x = 0; x < m.Width(); ++x)
      r += m.GetPixel(x, y) != 0 ? '1' : '0';
    out.push_back(r);
  }
  return out;
}

std::vector<std::string> AllRows(int32_t w, int32_t h, char c) {
  return std::vector<std::string>(size_t(h), std::string(size_t(w), c));
}

// The outline of an axis-aligned rectangle as the tracer gives it: a point where each side starts
// and ends.
std::vector<TPoint> Square(int32_t x, int32_t y, int32_t w, int32_t h) {
  // Corners are listed in the order top left, top right, bottom right, bottom left, with each one
  // shared by two sides appearing twice. Square(3, 2, 1, 1) runs (3,2) (4,2), (4,2) (4,3), (4,3)
  // (3,3), (3,3) (3,2): coordinates name pixel corners, so the right and bottom sides lie one past
  // the last pixel.
  return {{x, y}, {x + w, y}, {x + w, y}, {x + w, y + h}, {x + w, y + h}, {x, y + h}, {x, y + h}, {x, y}};
}

enum TWand { wExclusive, wGrown, wGlobal };

// Runs one selection on a new mask of the image's size and returns it as strings, so no selection
// carries over between calls. wExclusive and wGrown both go to _IERegionGrow and differ in its
// last argument; wGlobal goes to _IESelectColorRange, which ignores connectivity.
std::vector<std::string> Wand(TIEBitmap& b, TWand Mode, int32_t x, int32_t y, int32_t Tolerance,
                              int32_t MaskBits = 8, int32_t Size = 1) {
  TIEMask m;
  m.AllocateBits(b.Width(), b.Height(), MaskBits);
  if (Mode == wGlobal)
    _IESelectColorRange(&b, x, y, Size, 255, &m, Tolerance);
  else
    _IERegionGrow(&b, x, y, Size, 255, &m, Tolerance, Mode == wGrown);
  return Rows(m);
}

TEST(RegionGrow, AUniformImageIsTakenWholeFromAnySeedInAnyFormat) {
  // The width of 17 puts the last column alone in a third byte in ie1g images and 1-bit masks, and
  // the seed (16, 8) lies in exactly that column.
  for (TIEPixelFormat f : {ie24RGB, ie8g, ie1g, ie48RGB, ie32RGB})
    for (const TPoint seed : {TPoint{0, 0}, TPoint{16, 8}, TPoint{5, 3}}) {
      SCOPED_TRACE(testing::Message() << "format " << int(f) << " seed " << seed.X << ", " << seed.Y);
      auto b = Image(
          17, 9,
          [](int32_t, int32_t) {
            return TRGB{40, 40, 40};
          },
          f);
      EXPECT_EQ(_IETraceRegionOutline(b.get(), seed.X, seed.Y, 1, 0, false), Square(0, 0, 17, 9));
      // The grown outline equals the plain one here, because a region that fills the image has
      // nothing left to grow into.
      EXPECT_EQ(_IETraceRegionOutline(b.get(), seed.X, seed.Y, 1, 0, true), Square(0, 0, 17, 9));
      for (int32_t bits : {1, 8})
        for (TWand mode : {wExclusive, wGrown, wGlobal})
          EXPECT_EQ(Wand(*b, mode, seed.X, seed.Y, 0, bits), AllRows(17, 9, '1')) << bits << " " << mode;
    }
}

TEST(RegionGrow, OutlinesFollowTheOuterBorderOnPixelCorners) {
  struct TCase {
    const char* What;
    std::vector<std::string> Picture;
    TPoint Seed;
    // Passed as the last argument of _IETraceRegionOutline: true traces the region after it has
    // been grown.
    bool MaxFilter;
    std::vector<TPoint> Want;
  };
  // In "one pixel in the other corner" the outline reaches x = 4 and y = 3, the image's own width
  // and height. In "grown L" the region is (1,1), (1,2) and (2,2); growing fills the missing (2,1)
  // and the result is cut to the 2 x 2 bounding box, hence a square.
  const TCase cases[] = {
      {"one pixel", {"......", "......", "...#..", "......"}, {3, 2}, false, Square(3, 2, 1, 1)},
      {"one pixel in a corner", {"#...", "....", "...."}, {0, 0}, false, Square(0, 0, 1, 1)},
      {"one pixel in the other corner", {"....", "....", "...#"}, {3, 2}, false, Square(3, 2, 1, 1)},
      {"a ring: its hole stays out",
       {".....", ".###.", ".#.#.", ".###.", "....."},
       {1, 1},
       false,
       Square(1, 1, 3, 3)},
      {"a block", {".......", "..###..", "..###..", "......."}, {3, 2}, false, Square(2, 1, 3, 2)},
      // The grown region stays inside its own bounding box.
      {"grown L", {".....", ".#...", ".##..", "....."}, {1, 1}, true, Square(1, 1, 2, 2)},
      {"grown pixel", {"...", ".#.", "..."}, {1, 1}, true, Square(1, 1, 1, 1)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto b = Drawn(c.Picture);
    EXPECT_EQ(_IETraceRegionOutline(b.get(), c.Seed.X, c.Seed.Y, 1, 0, c.MaxFilter), c.Want);
  }
}

TEST(RegionGrow, RegionsAreFourConnectedAndTheGlobalModeTakesEverySimilarPixel) {
  // The two black blocks touch only diagonally, at (1,1) and (2,2). A region connected through
  // corners would take both, so the seed (0,1) tells the two kinds of connectivity apart.
  const std::vector<std::string> corner = {"##...", "##...", "..##.", "..##.", "....."};
  auto b = Drawn(corner);
  const std::vector<std::string> seedArea = {"11000", "11000", "00000", "00000", "00000"};
  const std::vector<std::string> both = {"11000", "11000", "00110", "00110", "00000"};
  // The grown mask goes beyond the region's bounding box, unlike the grown outline traced in the
  // test above: the 2 x 2 block becomes 3 x 3. This also picks up (2,2) from the other block, but
  // the rest of that block stays out.
  for (int32_t bits : {1, 8}) {
    EXPECT_EQ(Wand(*b, wExclusive, 0, 1, 0, bits), seedArea);
    EXPECT_EQ(Wand(*b, wGlobal, 0, 1, 0, bits), both);
    // Grown by one pixel in every direction, cut at the image's edge.
    EXPECT_EQ(Wand(*b, wGrown, 0, 1, 0, bits),
              (std::vector<std::string>{"11100", "11100", "11100", "00000", "00000"}));
  }
}

struct TQuery {
  const char* Mode; // as the SciPy script names it
  TWand Wand;
  int32_t Tolerance;
  TPoint Seed;
};

// Hands the pixels to the script through a file in a temporary directory that belongs to the
// fixture, and sends all the queries in a single run.
class RegionGrowReference : public ::testing::Test {
protected:
  // What the SciPy script selects for each query on the colours GetPixels gives.
  std::vector<std::vector<std::string>> Reference(TIEBitmap& b, const std::vector<TQuery>& Queries) {
    const std::string path = fDir.File("pixels.rgb");
    {
      // The enclosing braces close the stream before the script starts; otherwise buffered bytes
      // might not have reached the file yet.
      std::ofstream f(path, std::ios::binary);
      for (int32_t r = 0; r < b.Height(); ++r)
        for (int32_t c = 0; c < b.Width(); ++c) {
          // The colours are read back from the bitmap rather than taken from the picture function,
          // so the script sees what the format really stores, such as the greys of ie8g. The file
          // has no header, three bytes per pixel in the order b, g, r; its dimensions travel as
          // arguments.
          const TRGB p = b.GetPixels(c, r);
          f.put(char(p.b)).put(char(p.g)).put(char(p.r));
        }
    }
    std::vector<std::string> args = {ReferencePython(),
                                     std::string(PIXMORA_TESTS_DIR) + "/processing/reference/region_label.py",
                                     std::to_string(b.Width()), std::to_string(b.Height()), path};
    // One argument per query in the form mode:tolerance:x:y, for example "grown:5:20:13".
    for (const TQuery& q : Queries)
      args.push_back(std::string(q.Mode) + ":" + std::to_string(q.Tolerance) + ":" +
                     std::to_string(q.Seed.X) + ":" + std::to_string(q.Seed.Y));
    const TToolResult r = RunTool(args);
    // A fatal ASSERT cannot be used in a function that returns a value. If the script prints
    // nothing, the result is an empty list, and the caller's size check ends the test.
    EXPECT_TRUE(Succeeded(r)) << "the SciPy reference failed (it needs python3-numpy and python3-scipy)";
    // Parsing starts with one open group, and each blank line closes a group and opens the next.
    // Two results, each followed by a blank line, leave three groups, the last one empty; pop_back
    // removes it.
    std::vector<std::vector<std::string>> out(1);
    std::istringstream in(r.Out);
    for (std::string line; std::getline(in, line);)
      if (line.empty())
        out.emplace_back();
      else
        out.back().push_back(line);
    out.pop_back();
    return out;
  }
  TTempDir fDir{"pixmora-wand"};
};

TEST_F(RegionGrowReference, ConnectedGrownAndGlobalSelectionsMatchSciPy) {
  // Three colours, the first two within 5 of each other: tolerance 0 tells them apart, 5 not.
  const TRGB colours[] = {{10, 20, 30}, {14, 22, 27}, {100, 20, 30}};
  std::mt19937 rng(7);
  std::vector<int> pick(41 * 27);
  for (int& p : pick)
    p = int(rng() % 3);
  const TPixelFn fn = [&](int32_t x, int32_t y) { return colours[pick[size_t(y * 41 + x)]]; };
  // Four seeds, three tolerances and three modes give 36 queries. At tolerance 90 the third colour
  // joins in as well: its first component is 90 above the first colour's and 86 above the
  // second's.
  std::vector<TQuery> queries;
  for (const TPoint seed : {TPoint{0, 0}, TPoint{20, 13}, TPoint{40, 26}, TPoint{7, 19}})
    for (int32_t tol : {0, 5, 90})
      for (const auto& [mode, wand] :
           {std::pair{"connected", wExclusive}, {"grown", wGrown}, {"similar", wGlobal}})
        queries.push_back({mode, wand, tol, seed});
  for (TIEPixelFormat f : {ie24RGB, ie8g}) {
    auto b = Image(41, 27, fn, f);
    const auto want = Reference(*b, queries);
    // Fatal, because the loop below indexes want by query number.
    ASSERT_EQ(want.size(), queries.size());
    for (size_t i = 0; i < queries.size(); ++i)
      for (int32_t bits : {1, 8}) {
        const TQuery& q = queries[i];
        EXPECT_EQ(Wand(*b, q.Wand, q.Seed.X, q.Seed.Y, q.Tolerance, bits), want[i])
            << "format " << int(f) << " " << q.Mode << " seed " << q.Seed.X << ", " << q.Seed.Y
            << " tolerance " << q.Tolerance << " mask bits " << bits;
      }
  }
}

TEST(RegionGrow, AnAveragedReferenceMayMatchNothingAndEvenSizesUseTheNextOddSquare) {
  // A fine checkerboard averages to a grey that neither square matches.
  auto checker = Image(12, 12, [](int32_t x, int32_t y) { return (x + y) % 2 ? kWhite : kBlack; });
  // The 5 x 5 square around (6, 6) holds 13 black and 12 white pixels, a mean of about 122, far
  // outside a tolerance of 10 from both 0 and 255. The seed does not match its own reference
  // colour, so the outline is empty.
  EXPECT_TRUE(_IETraceRegionOutline(checker.get(), 6, 6, 5, 10, false).empty());
  for (TWand mode : {wExclusive, wGlobal})
    EXPECT_EQ(Wand(*checker, mode, 6, 6, 10, 8, 5), AllRows(12, 12, '0')) << mode;
  // With Size 1 the seed's own colour is the reference.
  EXPECT_EQ(Wand(*checker, wExclusive, 6, 6, 10, 8, 1)[6], "000000100000");

  std::mt19937 rng(3);
  auto noise = Image(9, 9, [&](int32_t, int32_t) {
    // Braces evaluate their elements from left to right, so the three rng() calls keep a fixed
    // order and the picture does not depend on the compiler.
    return TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  });
  // The seeds are the centre, a corner and a pixel on the right edge; around the last two, part of
  // the averaging square falls outside the image.
  for (const TPoint seed : {TPoint{4, 4}, TPoint{0, 0}, TPoint{8, 3}}) {
    // An even size counts as the next odd one, 4 as 5, which gives the square a centre pixel to
    // put on the seed.
    EXPECT_EQ(IERegionReferenceColor(noise.get(), seed.X, seed.Y, 4),
              IERegionReferenceColor(noise.get(), seed.X, seed.Y, 5));
    EXPECT_EQ(IERegionReferenceColor(noise.get(), seed.X, seed.Y, 1), noise->GetPixels(seed.X, seed.Y));
  }
}

TEST(RegionGrow, SubtractingClearsTheRegionAndBadSeedsOrTolerancesChangeNothing) {
  auto b = Drawn({"##..", "##..", "...."});
  struct TCase {
    const char* What;
    TPoint Seed;
    int32_t Tolerance;
    std::vector<std::string> Want;
  };
  // In the first case the black 2 x 2 block is cleared from a full mask. In the others the call
  // must return without touching the mask: x = -1 lies before the first column, and y = 3 is one
  // past the last of three rows.
  const TCase cases[] = {
      {"subtract", {0, 0}, 0, {"0011", "0011", "1111"}},
      {"seed left of the image", {-1, 0}, 0, AllRows(4, 3, '1')},
      {"seed below the image", {0, 3}, 0, AllRows(4, 3, '1')},
      {"negative tolerance", {0, 0}, -1, AllRows(4, 3, '1')},
  };
  for (const TCase& c : cases)
    for (int32_t bits : {1, 8})
      for (bool global : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.What << " bits " << bits << " global " << global);
        TIEMask m;
        m.AllocateBits(4, 3, bits);
        // The corners are inclusive, so (0, 0) to (3, 2) selects all of the 4 x 3 mask. Starting
        // from a full selection makes both clearing and leaving alone visible.
        m.SetRectangle(0, 0, 3, 2, bits == 1 ? 1 : 255);
        // A selection value of 0 removes the matching pixels from the mask, where Wand passes 255
        // to add them.
        if (global)
          _IESelectColorRange(b.get(), c.Seed.X, c.Seed.Y, 1, 0, &m, c.Tolerance);
        else
          _IERegionGrow(b.get(), c.Seed.X, c.Seed.Y, 1, 0, &m, c.Tolerance, false);
        EXPECT_EQ(Rows(m), c.Want);
        // The outline must be empty in exactly those cases that leave the mask full, so tracing
        // and selecting have to reject the same seeds and tolerances.
        EXPECT_TRUE(_IETraceRegionOutline(b.get(), c.Seed.X, c.Seed.Y, 1, c.Tolerance, false).empty() ==
                    (c.Want == AllRows(4, 3, '1')));
      }
}

} // namespace
