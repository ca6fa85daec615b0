// Morphology and noise removal, Shen-Castan edges, pencil sketch, smoothing, pixelize, skew and
// orientation, and every operation under a rectangle selection.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "filters_test_support.h"
#include "platform/rtl/errors.h"
#include "processing/edges.h"
#include "processing/filter_presets.h"
#include "processing/morphology.h"
#include "processing/pencil_sketch.h"
#include "processing/process_random.h"
#include "processing/skew.h"
#include "processing/snn_pixelize.h"
#include "support/pnm_image.h"

using namespace filtertest;

namespace {

// Maximum takes the largest and Minimum the smallest value in a square of the given radius,
// channel by channel. Maximum(1) grows the dot to 3 x 3 and Minimum(1) shrinks it back to one
// pixel.
TEST(Morphology, MaximumThenMinimumRestoresADotOpeningAndClosingClean) {
  auto b = Flat24(11, 11, TRGB{20, 10, 30});
  static_cast<TRGB*>(b->GetScanLine(5))[5] = TRGB{250, 10, 200};
  auto orig = Copy(*b);
  auto proc = TVevozAdProc::CreateFromBitmap(b.get());
  proc->Maximum(1);
  // The range takes in a ring around the expected 3 x 3 block, so growing too far is caught as
  // well as growing too little.
  for (int32_t y = 3; y <= 7; ++y)
    for (int32_t x = 3; x <= 7; ++x)
      EXPECT_EQ(SameRGB(At24(*b, x, y), TRGB{250, 10, 200}), std::abs(x - 5) <= 1 && std::abs(y - 5) <= 1);
  proc->Minimum(1);
  EXPECT_EQ(pixtest::PixelBytes(*b), pixtest::PixelBytes(*orig));
  // Opening starts with the minimum, which wipes out the bright dot before the maximum could grow
  // it.
  proc->Opening(1);
  EXPECT_TRUE(SameRGB(At24(*b, 5, 5), TRGB{20, 10, 30}));
  auto hole = Flat24(11, 11, Grey(220));
  static_cast<TRGB*>(hole->GetScanLine(4))[6] = Grey(3);
  auto p2 = TVevozAdProc::CreateFromBitmap(hole.get());
  // Closing is the reverse order: the maximum fills the dark hole first, and the following minimum
  // finds nothing left of it.
  p2->Closing(1);
  EXPECT_TRUE(SameRGB(At24(*hole, 6, 4), Grey(220)));
  p2->Maximum(0);
  EXPECT_TRUE(SameRGB(At24(*hole, 6, 4), Grey(220)));
}

TEST(Morphology, IsolatedPixelsAndKFill) {
  auto b = std::make_unique<TIEBitmap>(12, 8, ie1g);
  // Set bits are white and cleared bits black, so the false values below draw black groups on a
  // white page.
  b->Fill(1.0);
  SetBit(*b, 1, 1, false); // a pair
  SetBit(*b, 2, 1, false);
  for (int32_t y = 4; y <= 5; ++y) // a 2 x 2 square
    for (int32_t x = 6; x <= 7; ++x)
      SetBit(*b, x, y, false);
  SetBit(*b, 10, 1, false); // two diagonal pixels
  SetBit(*b, 11, 2, false);
  auto keep = Copy(*b);
  auto proc = TVevozAdProc::CreateFromBitmap(b.get());
  // With size 0 no group is small enough, so the page stays byte for byte.
  proc->RemoveIsolatedPixels(0, 0, false);
  EXPECT_EQ(pixtest::PixelBytes(*b), pixtest::PixelBytes(*keep));
  // Size 3 turns groups of up to three black pixels white. The pair goes, the square of four
  // stays, and the diagonal pixels go whether they count as one group or as two.
  proc->RemoveIsolatedPixels(0, 3, false);
  EXPECT_TRUE(Bit(*b, 1, 1) && Bit(*b, 2, 1));
  EXPECT_FALSE(Bit(*b, 6, 4) || Bit(*b, 7, 5));
  EXPECT_TRUE(Bit(*b, 10, 1) && Bit(*b, 11, 2));
  // kFill: one black pixel in white stays, unless the image is worked inverted.
  for (bool invert : {false, true}) {
    auto k = std::make_unique<TIEBitmap>(15, 15, ie1g);
    k->Fill(1.0);
    SetBit(*k, 7, 7, false);
    SetBit(*k, 0, 3, false); // the outermost columns never change
    auto p = TVevozAdProc::CreateFromBitmap(k.get());
    p->RemoveNoise(1, invert);
    // The expected bit equals the flag: the black pixel stays 0 when not inverted and becomes 1,
    // white, when inverted.
    EXPECT_EQ(Bit(*k, 7, 7), invert);
    EXPECT_FALSE(Bit(*k, 0, 3));
  }
}

TEST(EdgesShenCastan, SmallImagesWorkWithWhiteLeftColumnAndBottomRow) {
  auto b = pixtest::RgbBitmap(20, 15, [](int32_t x, int32_t y) { return x > 9 ? Grey(230) : Grey(y * 3); });
  auto proc = TVevozAdProc::CreateFromBitmap(b.get());
  // The method replaces the bitmap's content by the 1-bit edge picture, keeping its size.
  proc->EdgeDetect_ShenCastan(0.9, 0.9, 7, 0, true);
  ASSERT_EQ(b->PixelFormat(), ie1g);
  ASSERT_EQ(b->Width(), 20);
  int black = 0;
  for (int32_t y = 0; y < 15; ++y) {
    EXPECT_TRUE(Bit(*b, 0, y));
    for (int32_t x = 0; x < 20; ++x)
      black += !Bit(*b, x, y);
  }
  for (int32_t x = 0; x < 20; ++x)
    EXPECT_TRUE(Bit(*b, x, 14));
  // Makes sure that edges were drawn at all; a blank result would pass the white column and row
  // checks.
  EXPECT_GT(black, 0);
  auto flat = Flat24(9, 30, Grey(77));
  TProgressRec rec;
  // Source and destination are the same bitmap, so the engine has to finish reading the source
  // before it changes the format. A flat picture gives no edge, hence all white.
  _IEShenCastan(flat.get(), flat.get(), 7, 0.9, 0.9, 0, true, rec);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 9; ++x)
      ASSERT_TRUE(Bit(*flat, x, y));
}

// A grey source gives the edges of the same image in colour; thinning (every ThinFactor-th pixel of
// a chain kept) leaves fewer edge pixels than none, and some.
TEST(EdgesShenCastan, GreySourcesAndThinning) {
  // A dark disc of radius about 12 (the square root of 150) around (24, 20). It lies well inside
  // the picture, so its outline is a closed chain for the thinning to work along.
  auto colour = pixtest::RgbBitmap(48, 40, [](int32_t x, int32_t y) {
    return (x - 24) * (x - 24) + (y - 20) * (y - 20) < 150 ? Grey(40) : Grey(210);
  });
  auto grey = std::make_unique<TIEBitmap>(48, 40, ie8g);
  grey->CopyAndConvertFormat(colour.get());
  auto edges = [](TIEBitmap* Source, int32_t Thin) {
    // The destination starts empty; the engine gives it its size and format.
    auto out = std::make_unique<TIEBitmap>();
    TProgressRec rec;
    _IEShenCastan(Source, out.get(), 7, 0.9, 0.9, Thin, true, rec);
    return out;
  };
  auto black = [](TIEBitmap& b) {
    int32_t n = 0;
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x)
        n += !Bit(b, x, y);
    return n;
  };
  auto fromColour = edges(colour.get(), 0), fromGrey = edges(grey.get(), 0);
  EXPECT_EQ(pixtest::PixelBytes(*fromGrey), pixtest::PixelBytes(*fromColour));
  EXPECT_EQ(grey->PixelFormat(), ie8g) << "the source stays as it is";
  // Factor 1 keeps each pixel of a chain and so must equal factor 0, no thinning. Factor 2 keeps
  // every second one.
  auto whole = edges(colour.get(), 1), thinned = edges(colour.get(), 2);
  EXPECT_EQ(pixtest::PixelBytes(*whole), pixtest::PixelBytes(*fromColour)) << "every pixel kept";
  // The outline needs enough pixels for the thinned count below to mean something.
  EXPECT_GT(black(*whole), 20);
  EXPECT_LT(black(*thinned), black(*whole));
  EXPECT_GT(black(*thinned), 0);
}

TEST(PencilSketch, WhiteLevelsErrorsMemoryAndSeeds) {
  // Fixes all settings but the number of levels and the texture limit, the two that the cases
  // below vary.
  auto sketch = [](TIEBitmap* b, int32_t levels, int32_t maxTextures) {
    _IEPencilSketch(b, false, levels, nullptr, nullptr, maxTextures, 4, 0.5, 1.0, 0.1, 0.1, 0.5, 4.0, false);
  };
  auto white = Flat24(16, 12, Grey(255));
  sketch(white.get(), 2, INT32_MAX);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x)
      ASSERT_TRUE(SameRGB(At24(*white, x, y), Grey(230)));
  auto black = Flat24(16, 12, Grey(0));
  sketch(black.get(), 2, INT32_MAX);
  EXPECT_TRUE(SameRGB(At24(*black, 8, 6), Grey(0)));
  auto two = pixtest::RgbBitmap(24, 16, [](int32_t x, int32_t) { return x < 12 ? TRGB{30, 90, 200} : Grey(240); });
  auto run = [&](uint64_t seed, int32_t levels, int32_t maxTextures) {
    auto c = Copy(*two);
    // Strokes come from the shared random generator, so it must be seeded before each sketch for
    // two results to be comparable.
    IERandomize(seed);
    sketch(c.get(), levels, maxTextures);
    return pixtest::PixelBytes(*c);
  };
  EXPECT_EQ(run(5, 2, INT32_MAX), run(5, 2, INT32_MAX));
  // The limit of one texture cuts 6 levels down to 2. With the same seed the drawing then has to
  // match a plain two-level sketch byte for byte.
  EXPECT_EQ(run(5, 6, 1), run(5, 2, INT32_MAX)) << "MaxTextures 1 drops to two levels";
  auto one = Copy(*two);
  auto proc = TVevozAdProc::CreateFromBitmap(one.get());
  // A try block and not EXPECT_THROW, because the message is compared too. ADD_FAILURE catches the
  // case where no exception comes.
  try {
    proc->PencilSketch(false, 1, INT32_MAX, 4, 0.5, 1, 0.1, 0.1, 0.5, 4, false);
    ADD_FAILURE() << "no error";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Invalid steps value");
  }
  // The level count is checked before any pixel is written.
  EXPECT_EQ(pixtest::PixelBytes(*one), pixtest::PixelBytes(*two));
  // Every colour distinct and 200 levels: terabytes of textures, refused before drawing.
  auto many = Noise(640, 640, ie24RGB, 12);
  auto before = pixtest::PixelBytes(*many);
  // The memory needed must be estimated and refused up front; failing halfway through would leave
  // a partly drawn picture.
  EXPECT_THROW(sketch(many.get(), 200, INT32_MAX), EIEException);
  EXPECT_EQ(pixtest::PixelBytes(*many), before);
}

TEST(Smoothing, RadiusZeroEdgesCornersAndWorkers) {
  auto n = Noise(10, 8, ie24RGB, 13);
  auto before = pixtest::PixelBytes(*n);
  _IESymmetricNearestNeighbour(n.get(), 0, nullptr, nullptr);
  EXPECT_EQ(pixtest::PixelBytes(*n), before);
  // Of two opposite neighbours the filter takes the one closer in colour to the centre. Next to
  // the edge that is the one on the pixel's own side, so the two colours do not mix as they would
  // in a plain blur.
  auto edge = pixtest::RgbBitmap(20, 20, [](int32_t x, int32_t) { return x < 10 ? TRGB{10, 40, 90} : TRGB{200, 180, 20}; });
  _IESymmetricNearestNeighbour(edge.get(), 3, nullptr, nullptr);
  // Three pixels at the borders, the radius, are left out, since neighbours are missing there.
  for (int32_t y = 3; y < 17; ++y)
    for (int32_t x = 3; x < 17; ++x)
      ASSERT_TRUE(SameRGB(At24(*edge, x, y), x < 10 ? TRGB{10, 40, 90} : TRGB{200, 180, 20}));
  auto grey = Flat24(6, 5, Grey(200));
  _IESymmetricNearestNeighbour(grey.get(), 1, nullptr, nullptr);
  // Radius 1 has four pairs of opposite neighbours. At this corner one diagonal pair lies wholly
  // outside and adds nothing, but the sum is still divided by four: 3 * 200 / 4 = 150. Inside the
  // picture all four count and 200 stays.
  EXPECT_TRUE(SameRGB(At24(*grey, 5, 0), Grey(150)));
  EXPECT_TRUE(SameRGB(At24(*grey, 2, 2), Grey(200)));
  // Three rows are fewer than the four workers; 40 rows give each of them a share.
  for (int32_t h : {3, 40}) {
    std::vector<uint8_t> out[2];
    for (int32_t i = 0; i < 2; ++i) {
      TWorkers scope(i == 0 ? 1 : 4);
      auto b = Noise(257, h, ie24RGB, 14);
      _IESymmetricNearestNeighbour(b.get(), 2, nullptr, nullptr);
      out[i] = pixtest::PixelBytes(*b);
    }
    EXPECT_EQ(out[0], out[1]) << h;
  }
}

TEST(Pixelize, BlockSizesAndProgress) {
  auto b = Noise(10, 6, ie24RGB, 15);
  auto orig = Copy(*b);
  auto proc = TVevozAdProc::CreateFromBitmap(b.get());
  TProgressLog log;
  proc->OnProgress = log.Event();
  // An amount of 0.25 with the flag set gives 2 x 2 blocks on this 10 x 6 picture.
  proc->Pixelize(0.25, true);
  for (int32_t y = 0; y < 6; y += 2)
    for (int32_t x = 0; x < 10; x += 2) {
      int32_t r = 0;
      // i % 2 and i / 2 walk the four pixels of a block. Their red sum divided by 4, truncated,
      // must then stand in all four.
      for (int32_t i = 0; i < 4; ++i)
        r += At24(*orig, x + i % 2, y + i / 2).r;
      for (int32_t i = 0; i < 4; ++i)
        ASSERT_EQ(At24(*b, x + i % 2, y + i / 2).r, r / 4) << x << "," << y;
    }
  EXPECT_EQ(log.Max(), 100);
  auto c = Copy(*orig);
  auto p2 = TVevozAdProc::CreateFromBitmap(c.get());
  p2->SetAutoUndo(true);
  // Blocks of one pixel change nothing but still save an undo entry; amount 0 returns before that.
  // Together they leave a count of 1.
  p2->Pixelize(1, false);
  p2->Pixelize(0, false);
  EXPECT_EQ(pixtest::PixelBytes(*c), pixtest::PixelBytes(*orig));
  EXPECT_EQ(p2->UndoCount(), 1) << "Amount 0 opens no frame";
  // 1.5 has to give blocks of at least 2 pixels, so the diagonal neighbours (0, 0) and (1, 1)
  // share one value.
  p2->Pixelize(1.5, false);
  EXPECT_EQ(At24(*c, 0, 0).g, At24(*c, 1, 1).g);
  // A row deep in the picture reports rows done, never above 100.
  TProgressLog l2;
  // The rectangle covers rows 4 and 5. Progress must be counted from its top and not from the top
  // of the picture, or the percentage would pass 100.
  _IEPixelize(c.get(), nullptr, 2, nullptr, l2.Event(), 0, 4, 10, 6);
  EXPECT_EQ(l2.Max(), 100);
}

// A white 1-bit page of long thin black bars (thin and long, so that only the bars' own angle
// puts a whole bar on one line), turned by ImageMagick when Angle is not 0.
std::unique_ptr<TIEBitmap> Page(double Angle, const pixtest::TTempDir& dir) {
  // Seven bars, 820 pixels long, 2 thick and 30 apart. Turned by 3 degrees a bar drops about 43
  // pixels over its length, far more than its thickness, so a line at a wrong angle covers just a
  // short piece of it.
  constexpr int32_t W = 900, H = 300;
  auto b = std::make_unique<TIEBitmap>(W, H, ie8g);
  b->Fill(255.0);
  for (int32_t bar = 0; bar < 7; ++bar)
    for (int32_t y = 60 + bar * 30; y < 60 + bar * 30 + 2; ++y)
      for (int32_t x = 40; x < W - 40; ++x)
        static_cast<uint8_t*>(b->GetScanLine(y))[x] = 0;
  if (Angle != 0) {
    // The header of a binary PGM; the rows follow as W bytes each, without the padding a bitmap
    // row may have.
    std::string pgm = "P5\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    for (int32_t y = 0; y < H; ++y)
      pgm.append(static_cast<const char*>(b->GetScanLine(y)), W);
    pixtest::WriteFileBytes(dir.File("page.pgm"), pgm.data(), pgm.size());
    char a[32];
    std::snprintf(a, sizeof a, "%g", Angle);
    // The turned page is larger than the original, with its new corners filled white, so its size
    // is read back from the result instead of assumed.
    const auto r = pixtest::RunTool({"convert", dir.File("page.pgm"), "-background", "white", "-rotate", a,
                                     "-threshold", "50%", "-depth", "8", dir.File("turned.pgm")});
    EXPECT_TRUE(pixtest::Succeeded(r)) << "ImageMagick (imagemagick) is needed";
    const pixtest::TPnmImage t = pixtest::ReadPnmFile(dir.File("turned.pgm"));
    EXPECT_TRUE(t.Valid());
    b = std::make_unique<TIEBitmap>(t.Width, t.Height, ie8g);
    for (int32_t y = 0; y < t.Height; ++y)
      std::memcpy(b->GetScanLine(y), t.At(0, y), size_t(t.Width));
  }
  auto bits = std::make_unique<TIEBitmap>(b->Width(), b->Height(), ie1g);
  // Set bits are white, so grey levels above 127 become 1 and the bars 0.
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x)
      SetBit(*bits, x, y, At8(*b, x, y) > 127);
  return bits;
}

TEST(Skew, TurnedBarsMeasureAndLevel) {
  pixtest::TTempDir dir("pixmora-skew");
  ASSERT_TRUE(pixtest::ToolAvailable("convert", "imagemagick"));
  auto page = Page(3, dir);
  auto proc = TVevozAdProc::CreateFromBitmap(page.get());
  const double angle = proc->SkewDetection(0, 20, 0.1, false);
  // The search moves in steps of 0.1, so the answer may be one step off; the tiny extra covers
  // floating point error.
  EXPECT_NEAR(angle, 3, 0.1 + 1e-9);
  // Rotate turns the opposite way to ImageMagick's -rotate, so the measured angle levels the page
  // without a change of sign.
  page->Rotate(angle, ierFast, clWhite);
  // The first measurement may be 0.1 off and this one 0.1 more, hence the tolerance of 0.2.
  EXPECT_NEAR(proc->SkewDetection(0, 20, 0.1, false), 0, 0.2 + 1e-9);
  auto again = Page(3, dir);
  auto p2 = TVevozAdProc::CreateFromBitmap(again.get());
  const double coarse = p2->SkewDetection(0, 20, 0.25, false);
  // A requested precision of 0.25 is not used as it stands: the result is a whole multiple of 0.2.
  EXPECT_NEAR(coarse / 0.2, std::round(coarse / 0.2), 1e-9) << "steps of 0.2";
  EXPECT_NEAR(coarse, 3, 0.2 + 1e-9);
  // A precision of 0.05 is too fine for this search and returns 0, although the page is still
  // turned by 3 degrees.
  EXPECT_EQ(p2->SkewDetection(0, 20, 0.05, false), 0);
  // A blank page has nothing to vote: 0.
  auto blank = std::make_unique<TIEBitmap>(50, 40, ie1g);
  blank->Fill(1.0);
  auto p3 = TVevozAdProc::CreateFromBitmap(blank.get());
  EXPECT_EQ(p3->SkewDetection(0, 20, 0.1, false), 0);
  // With either of the two search settings at 0 there is nothing to try, and the starting angle
  // comes back unchanged.
  EXPECT_EQ(p3->SkewDetectionFine(1.5, 0, 4, true), 1.5);
  EXPECT_EQ(p3->SkewDetectionFine(1.5, 1, 0, true), 1.5);
}

TEST(Skew, FineSearchAndOrientation) {
  pixtest::TTempDir dir("pixmora-skew");
  // Angle 0 skips the external tool, so this test runs without ImageMagick.
  auto page = Page(0, dir);
  auto proc = TVevozAdProc::CreateFromBitmap(page.get());
  EXPECT_EQ(proc->CalcOrientation(), 0);
  EXPECT_NEAR(proc->SkewDetectionFine(0, 1, 4, true), 0, 1e-9);
  page->Rotate(90, ierNone, clWhite);
  // The result is the angle the page was turned by, not the one that would bring it back.
  EXPECT_EQ(proc->CalcOrientation(), 90);
}

// ---- Every operation under a rectangle selection of a bare bitmap ----

struct TOpCase {
  const char* Name;
  // The operation runs once per format listed here, on a new picture.
  std::vector<TIEPixelFormat> Formats;
  // A std::function because one entry, Convolve, captures the kernel; a plain function pointer
  // could not hold it.
  std::function<void(TVevozAdProc&)> Run;
};

TEST(FilterOperations, PixelsOutsideTheSelectedRectangleStay) {
  // Captured by reference in the Convolve entry, so it has to be declared before the list and
  // outlive it.
  const std::vector<double> k5(25, 1.0 / 25);
  const std::vector<TOpCase> ops = {
      {"Blur", {ie8g, ie24RGB}, [](TVevozAdProc& p) { p.Blur(2); }},
      {"MotionBlur", {ie8g, ie24RGB}, [](TVevozAdProc& p) { p.MotionBlur(30, 3, 2); }},
      {"Random", {ie1g, ie8g, ie24RGB}, [](TVevozAdProc& p) { p.Random(0.5, 0.2); }},
      {"BumpMapping", {ie24RGB}, [](TVevozAdProc& p) { p.BumpMapping(10, 10, 20, 20, 50, TRGB{255, 255, 255}); }},
      {"Convolve", {ie24RGB}, [&](TVevozAdProc& p) { p.Convolve(k5, 5, 5, 1); }},
      {"ApplyFilter", {ie24RGB}, [](TVevozAdProc& p) { p.ApplyFilter(IEBuiltinFilterPreset(5)); }},
      {"Sharpen", {ie24RGB, ie32RGB}, [](TVevozAdProc& p) { p.Sharpen(20, 4); }},
      {"UnsharpMask", {ie24RGB}, [](TVevozAdProc& p) { p.UnsharpMask(2, 1, 0); }},
      {"AutoSharp", {ie24RGB}, [](TVevozAdProc& p) { p.AutoSharp(20, 0.9); }},
      {"MedianFilter", {ie24RGB}, [](TVevozAdProc& p) { p.MedianFilter(3, 3, 50, 50, 0, 0, mfMedianFilter); }},
      {"WallisFilter", {ie24RGB}, [](TVevozAdProc& p) { p.WallisFilter(0, 0, 50, 50, 50, 50, 50, false); }},
      {"Maximum", {ie1g, ie24RGB}, [](TVevozAdProc& p) { p.Maximum(2); }},
      {"Closing", {ie1g, ie24RGB}, [](TVevozAdProc& p) { p.Closing(1); }},
      {"RemoveIsolatedPixels", {ie1g}, [](TVevozAdProc& p) { p.RemoveIsolatedPixels(0, 4, true); }},
      {"PencilSketch", {ie24RGB}, [](TVevozAdProc& p) { p.PencilSketch(false, 2, INT32_MAX, 4, 0.5, 1, 0.1, 0.1, 0.5, 4, false); }},
      {"Smoothing", {ie24RGB}, [](TVevozAdProc& p) { p.SymmetricNearestNeighbour(2); }},
      {"Pixelize", {ie24RGB}, [](TVevozAdProc& p) { p.Pixelize(3, false); }},
  };
  // Right and bottom are exclusive: 16 x 12 pixels. On 1-bit pictures columns 7 and 23 fall inside
  // a byte, so writing whole bytes would show as a change outside.
  const TRect rect{7, 5, 23, 17};
  for (const TOpCase& op : ops)
    for (TIEPixelFormat pf : op.Formats) {
      // The same seed per run gives each operation the same kind of start, free of what the
      // previous one did.
      auto b = Noise(31, 24, pf, 16);
      auto orig = Copy(*b);
      auto proc = TVevozAdProc::CreateFromBitmap(b.get());
      // Without this an operation might convert the bitmap first, and the comparison with the
      // original in its own format would make no sense.
      proc->SetAutoConvertFormat(false);
      proc->SetSelected(true);
      proc->SetSelectedRect(rect);
      op.Run(*proc);
      ASSERT_EQ(b->PixelFormat(), pf) << op.Name;
      bool changedInside = false;
      // Bits per pixel, from which x * bpp / 8 gives a pixel's byte offset. That works from 8 bits
      // up; 1-bit pixels are compared bit by bit.
      const int32_t bpp = b->BitCount();
      for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 31; ++x) {
          const bool inside = x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
          bool same;
          if (pf == ie1g)
            same = Bit(*b, x, y) == Bit(*orig, x, y);
          else
            same = 0 == std::memcmp(static_cast<uint8_t*>(b->GetScanLine(y)) + x * bpp / 8,
                                    static_cast<uint8_t*>(orig->GetScanLine(y)) + x * bpp / 8, size_t(bpp / 8));
          if (!inside) { ASSERT_TRUE(same) << op.Name << " format " << pf << " changed " << x << "," << y; }
          changedInside |= inside && !same;
        }
      // Guards against an operation that passes the outside check by doing nothing.
      EXPECT_TRUE(changedInside) << op.Name << " format " << pf;
    }
}

} // namespace
