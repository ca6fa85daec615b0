// Rendering a TIEBitmap into ie24RGB bitmaps and TBitmaps: clipping, index tables, update
// rectangles, the per-format kernels, transparency and alpha, display adjustments, the filtered
// path and StretchRectTo.
#include "bitmap_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/blend.h"
#include "bitmap/color_convert.h"
#include "bitmap/icc.h"
#include "bitmap/mask.h"
#include "bitmap/render.h"
#include "bitmap/render_internal.h"
#include "bitmap/virtual_bitmaps.h"
#include "core/color_helpers.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "processing/resample.h"
#include "processing/resample_fast.h"

namespace {

// Fixture that keeps one global setting from leaking between tests: tests here switch
// UseCMYKProfile off, and IEGlobalSettings outlives each of them.
class Render : public BitmapTest {
protected:
  void SetUp() override {
    BitmapTest::SetUp();
    oldCmykProfile = IEGlobalSettings()->UseCMYKProfile();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed ASSERT has left the test body, so the setting
    // comes back on that way out too.
    IEGlobalSettings()->SetUseCMYKProfile(oldCmykProfile);
    BitmapTest::TearDown();
  }
  bool oldCmykProfile = true;
};

// TRGB is initialised blue first, so TRGB{0, 0, 255} in the checks below is red, the colour that
// Fill(double(clRed)) leaves.
TRGB Px(TIEBitmap& b, int32_t x, int32_t y) {
  return b.GetPixels_ie24RGB(x, y);
}

// A 24-bit image whose every pixel tells its position: b = x, g = y, r = (x * 7 + y * 13) & 255.
std::unique_ptr<TIEBitmap> Positions(int32_t w, int32_t h) {
  // Blue and green carry the column and the row in one byte each, so a position is unambiguous as
  // long as width and height stay within 256; the largest image made here is 160 x 120. A wrong
  // column therefore shows up in blue and a wrong row in green.
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixels_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t((x * 7 + y * 13) & 255)});
  return b;
}

std::unique_ptr<TIEBitmap> Filled(int32_t w, int32_t h, TRGB c) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixels_ie24RGB(x, y, c);
  return b;
}

// The plain call the view makes: no tables kept, no solid background.
void Draw(TIEBitmap& src, TIEBitmap& dst, int32_t xd, int32_t yd, int32_t dxd, int32_t dyd, int32_t xs,
          int32_t ys, int32_t dxs, int32_t dys, const TRect* upd = nullptr, int32_t transparency = 255,
          TResampleFilter filter = rfNone, TIERenderOperation op = ielNormal, double opacity = 1.0,
          bool enableAlpha = true, bool solid = false) {
  // Both table pointers start as null, so the call builds its own index tables. The true passed
  // after the filter keeps them from being handed back; with false, as in
  // TablesAreHandedBackAndReused, the caller receives arrays it has to release with
  // IEFreeRenderTable, and nothing here would do so.
  int32_t* xl = nullptr;
  int32_t* yl = nullptr;
  src.RenderToTIEBitmap(&dst, &xl, &yl, upd, xd, yd, dxd, dyd, xs, ys, dxs, dys, enableAlpha, solid,
                        transparency, filter, true, op, opacity);
}

// d moved toward v by a / 255 of the way, to the nearest level (never a tie: 255 is odd).
uint8_t Mix(int32_t d, int32_t v, int32_t a) {
  // Worked in double so that it stays independent of the integer mixing it checks. Mix(128, 191,
  // 128) is 128 + 63 * 128 / 255 = 159.6, which gives 160; a v below d works as well: Mix(100, 0,
  // 128) is 49.8, which gives 50.
  return uint8_t(std::lround(d + double(v - d) * a / 255.0));
}

// ---- Geometry ----

TEST_F(Render, DoublingMapsEachDestinationPixelToHalfItsPosition) {
  auto src = Positions(100, 100);
  TIEBitmap dst(200, 200, ie24RGB);
  Draw(*src, dst, 0, 0, 200, 200, 0, 0, 100, 100);
  for (int32_t y = 0; y < 200; y += 7)
    for (int32_t x = 0; x < 200; ++x)
      ASSERT_EQ(Px(dst, x, y), Px(*src, x / 2, y / 2)) << x << "," << y;
  // The loop's last row is 196, so the bottom row gets a check of its own: 199 / 2 = 99 in both
  // directions.
  EXPECT_EQ(Px(dst, 199, 199), Px(*src, 99, 99));
}

TEST_F(Render, ScaledPositionsFollowTheExactRatio) {
  // 1:3 enlarging and 3:1 shrinking: destination x shows Trunc(x * dxSrc / dxDst) + xSrc.
  struct Case {
    int32_t dxd, dxs, xs;
  } cases[] = {{90, 30, 0}, {30, 90, 5}, {100, 33, 10}, {33, 100, 0}, {7, 7, 3}};
  auto src = Positions(120, 4);
  for (const Case& c : cases) {
    TIEBitmap dst(c.dxd, 4, ie24RGB);
    Draw(*src, dst, 0, 0, c.dxd, 4, c.xs, 0, c.dxs, 4);
    // Blue alone gives the source column. For {100, 33, 10} the last column is 99 * 33 / 100 = 32
    // plus 10, so 42; for {33, 100, 0} it is 32 * 100 / 33 = 96. The integer division truncates as
    // the renderer must; rounding would give 43 and 97.
    for (int32_t x = 0; x < c.dxd; ++x)
      ASSERT_EQ(Px(dst, x, 1).b, int64_t(x) * c.dxs / c.dxd + c.xs) << c.dxd << "/" << c.dxs << " x=" << x;
  }
}

TEST_F(Render, ClippingAgainstBothBitmaps) {
  auto src = Positions(50, 40);
  {
    // Starting 10 columns left of the destination at 1:1: columns 0..9 show xSrc + 10 ...
    TIEBitmap dst(30, 30, ie24RGB);
    dst.Fill(double(clRed));
    // The drawn area covers columns -10 to 9. The ten columns cut off on the left must also be
    // skipped in the source, so column 0 shows 5 + 10 = 15, and column 10 is already past the
    // right edge.
    Draw(*src, dst, -10, 0, 20, 20, 5, 0, 20, 20);
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(Px(dst, x, 3), Px(*src, x + 15, 3));
    EXPECT_EQ(Px(dst, 10, 3), (TRGB{0, 0, 255})); // untouched
  }
  {
    // A source rectangle reaching outside the source: only the part inside is drawn, in place.
    TIEBitmap dst(30, 30, ie24RGB);
    dst.Fill(double(clRed));
    // Of source columns 40 to 59 only 40 to 49 exist, and rows -5 to -1 do not. The remaining 10 x
    // 15 pixels keep their place instead of being stretched over the area: source row 0 lands on
    // destination row 5, and column 10 and row 4 stay red.
    Draw(*src, dst, 0, 0, 20, 20, 40, -5, 20, 20);
    EXPECT_EQ(Px(dst, 0, 5), Px(*src, 40, 0));
    EXPECT_EQ(Px(dst, 9, 19), Px(*src, 49, 14));
    EXPECT_EQ(Px(dst, 10, 10), (TRGB{0, 0, 255}));
    EXPECT_EQ(Px(dst, 0, 4), (TRGB{0, 0, 255}));
  }
  // Nothing at all for rectangles wholly outside, or empty sizes.
  struct Case {
    int32_t xd, yd, dxd, dyd, xs, ys, dxs, dys;
  } none[] = {{-40, 0, 20, 20, 0, 0, 20, 20}, {0, -25, 20, 20, 0, 0, 20, 20}, {30, 0, 20, 20, 0, 0, 20, 20},
              {0, 0, 20, 20, 60, 0, 20, 20},  {0, 0, 0, 20, 0, 0, 20, 20},    {0, 0, 20, 20, 0, 0, 20, 0},
              {0, 0, -5, 20, 0, 0, 20, 20}};
  // The cases in turn: left of the destination, above it, starting at column 30 just after the
  // last one, a source rectangle beyond the 50 source columns, then a zero width, a zero source
  // height and a negative width. The whole pixel buffer is compared, so a stray write anywhere in
  // it is caught.
  for (const Case& c : none) {
    TIEBitmap dst(30, 30, ie24RGB);
    dst.Fill(double(clRed));
    const auto before = PixelBytes(dst);
    Draw(*src, dst, c.xd, c.yd, c.dxd, c.dyd, c.xs, c.ys, c.dxs, c.dys);
    EXPECT_EQ(PixelBytes(dst), before) << c.xd << "," << c.yd << "," << c.xs;
  }
}

TEST_F(Render, UpdateRectangleRepaintEqualsFullRepaint) {
  auto src = Positions(160, 120);
  struct Case {
    int32_t xd, yd, dxd, dyd, xs, ys, dxs, dys;
    int32_t transparency;
  } cases[] = {{0, 0, 300, 200, 0, 0, 100, 70, 255},
               {-13, -7, 400, 300, 3, 2, 150, 110, 255},
               {5, 9, 53, 40, 0, 0, 160, 120, 255},
               {-31, 0, 250, 190, 20, 10, 71, 53, 128},
               {0, 0, 160, 120, 0, 0, 160, 120, 255}};
  // Right and Bottom belong to the rectangle, so {0, 0, 0, 0} is a single pixel and {33, 17, 34,
  // 150} is two columns wide. {199, 50, 260, 120} reaches one column past the 260-pixel
  // destination and has to be clipped.
  const TRect updates[] = {{10, 10, 40, 30}, {0, 0, 0, 0}, {199, 50, 260, 120}, {33, 17, 34, 150}};
  for (const Case& c : cases) {
    auto full = Filled(260, 180, TRGB{9, 8, 7});
    // The reference is one full repaint. The translucent case can be compared the same way because
    // both bitmaps start from the same colour and are mixed exactly once.
    Draw(*src, *full, c.xd, c.yd, c.dxd, c.dyd, c.xs, c.ys, c.dxs, c.dys, nullptr, c.transparency);
    for (const TRect& u : updates) {
      auto part = Filled(260, 180, TRGB{9, 8, 7});
      // Scaling must still be counted from xd and yd, not from the corner of the update rectangle.
      // In the first case column 10 shows source column 10 * 100 / 300 = 3; counting from the
      // rectangle would show column 0 there and leave a visible seam after a partial repaint.
      Draw(*src, *part, c.xd, c.yd, c.dxd, c.dyd, c.xs, c.ys, c.dxs, c.dys, &u, c.transparency);
      for (int32_t y = 0; y < 180; ++y)
        for (int32_t x = 0; x < 260; ++x) {
          const bool in = x >= u.Left && x <= u.Right && y >= u.Top && y <= u.Bottom;
          const TRGB expect = in ? Px(*full, x, y) : TRGB{9, 8, 7};
          ASSERT_EQ(Px(*part, x, y), expect) << "case " << c.xd << "," << c.dxd << " at " << x << "," << y;
        }
    }
  }
}

TEST_F(Render, UpdateRectangleOutsideTheDestinationDrawsNothing) {
  auto src = Positions(20, 20);
  auto dst = Filled(20, 20, TRGB{1, 2, 3});
  const auto before = PixelBytes(*dst);
  // The rows overlap the destination but the columns start at 25, past the last column 19, so the
  // intersection is empty.
  const TRect u{25, 0, 40, 30};
  Draw(*src, *dst, 0, 0, 20, 20, 0, 0, 20, 20, &u);
  EXPECT_EQ(PixelBytes(*dst), before);
}

TEST_F(Render, DestinationMustBe24Bit) {
  auto src = Positions(10, 10);
  TIEBitmap dst(10, 10, ie32RGB);
  dst.Fill(TRGBA{1, 2, 3, 4});
  const auto before = PixelBytes(dst);
  // A try block instead of EXPECT_THROW, because the message is checked as well. The bytes
  // compared afterwards show that the format is refused before any pixel is written.
  try {
    Draw(*src, dst, 0, 0, 10, 10, 0, 0, 10, 10);
    FAIL() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Dest bitmap must be ie24RGB");
  }
  EXPECT_EQ(PixelBytes(dst), before);
}

TEST_F(Render, TablesAreHandedBackAndReused) {
  auto src = Positions(40, 30);
  TIEBitmap a(80, 60, ie24RGB), b(80, 60, ie24RGB);
  int32_t* xl = nullptr;
  int32_t* yl = nullptr;
  // Null pointers together with false after the filter make the call allocate both tables and
  // store them in xl and yl. The entries are source positions: xl[79] = 79 * 40 / 80 = 39 and
  // yl[59] = 59 * 30 / 60 = 29.
  src->RenderToTIEBitmap(&a, &xl, &yl, nullptr, 0, 0, 80, 60, 0, 0, 40, 30, false, false, 255, rfNone, false,
                         ielNormal, 1.0);
  ASSERT_NE(xl, nullptr);
  ASSERT_NE(yl, nullptr);
  EXPECT_EQ(xl[79], 39);
  EXPECT_EQ(yl[59], 29);
  // A supplied table is used as it is and stays the caller's.
  int32_t* keepX = xl;
  src->RenderToTIEBitmap(&b, &xl, &yl, nullptr, 0, 0, 80, 60, 0, 0, 40, 30, false, false, 255, rfNone, false,
                         ielNormal, 1.0);
  EXPECT_EQ(xl, keepX);
  EXPECT_EQ(PixelBytes(a), PixelBytes(b));
  // Entries pointing past the source are not followed.
  xl[10] = 100000;
  xl[11] = -7;
  // The argument after the filter is true this time, yet tables that were passed in still belong
  // to the test, which frees them at the end. A call that released them itself would lead to a
  // double free.
  src->RenderToTIEBitmap(&b, &xl, &yl, nullptr, 0, 0, 80, 60, 0, 0, 40, 30, false, false, 255, rfNone, true,
                         ielNormal, 1.0);
  // Bad entries are clamped to the source columns 0 to 39: 100000 reads column 39 and -7 reads
  // column 0.
  EXPECT_EQ(Px(b, 10, 0), Px(*src, 39, 0));
  EXPECT_EQ(Px(b, 11, 0), Px(*src, 0, 0));
  IEFreeRenderTable(xl);
  IEFreeRenderTable(yl);
}

TEST_F(Render, SourceAccessIsRestoredAndSourceUnchanged) {
  auto src = Positions(30, 30);
  src->SetAccess(TIEDataAccess{iedWrite});
  const auto before = PixelBytes(*src);
  TIEBitmap dst(60, 60, ie24RGB);
  // Transparency 100 with ielMul makes the renderer compute new colours, so adjusting the source
  // rows in place would show up in the byte comparison below.
  Draw(*src, dst, 0, 0, 60, 60, 0, 0, 30, 30, nullptr, 100, rfNone, ielMul);
  // The caller's access mode has to survive the call, whatever the renderer sets while it reads
  // the rows.
  EXPECT_EQ(src->Access(), TIEDataAccess{iedWrite});
  src->SetAccess(TIEDataAccess{iedRead, iedWrite});
  EXPECT_EQ(PixelBytes(*src), before);
}

TEST_F(Render, SolidBackgroundRowReuseGivesTheSamePixels) {
  auto src = Positions(30, 20);
  src->SetContrast(5);
  for (int32_t t : {255, 77}) {
    // Twenty source rows spread over 90 make four or five destination rows share each source row.
    // With a solid background a finished row can be repeated, which is right for the translucent
    // round only because the destination has one colour throughout. Contrast is set so that the
    // repeated rows carry adjusted colours.
    auto a = Filled(120, 90, TRGB{50, 60, 70});
    auto b = Filled(120, 90, TRGB{50, 60, 70});
    Draw(*src, *a, 0, 0, 120, 90, 0, 0, 30, 20, nullptr, t, rfNone, ielNormal, 1.0, true, false);
    Draw(*src, *b, 0, 0, 120, 90, 0, 0, 30, 20, nullptr, t, rfNone, ielNormal, 1.0, true, true);
    EXPECT_EQ(PixelBytes(*a), PixelBytes(*b)) << t;
  }
}

// ---- Transparency, opacity and alpha ----

// The mix itself, for every destination byte d, drawn byte v and alpha a: the vector path (whole
// 16-byte blocks), the scalar one (the rest of a row) and the per-pixel IEMix all give the nearest
// level to (v a + d (255 - a)) / 255, so a = 255 draws v and a = 0 keeps d.
TEST(RenderMix, EveryByteAndAlphaGivesTheNearestLevel) {
  auto exact = [](int32_t d, int32_t v, int32_t a) {
    const int32_t x = v * a + d * (255 - a);
    // The divisor is odd, so no remainder is exactly half: 127 rounds down and 128 rounds up. For
    // d = 100, v = 0, a = 128 the sum is 12700 = 49 * 255 + 205, which gives 50.
    return uint8_t(x / 255 + (x % 255 >= 128 ? 1 : 0));
  };
  // Every (d, v) pair once: byte i holds d = i >> 8, v = i & 255.
  std::vector<uint8_t> src(65536), dst0(65536), alpha(65536), one(65536), by(65536);
  for (int32_t i = 0; i < 65536; ++i) {
    dst0[size_t(i)] = uint8_t(i >> 8);
    src[size_t(i)] = uint8_t(i & 255);
  }
  const uint8_t* S = src.data();
  const uint8_t* D0 = dst0.data();
  int32_t wrong = 0;
  for (int32_t a = 0; a < 256; ++a) {
    // One alpha for the row, and a different alpha for each byte (all of them within each block).
    std::copy(dst0.begin(), dst0.end(), one.begin());
    // Mixing happens in place, so both rows have to be refilled from dst0 for each alpha;
    // otherwise the second round would mix into the results of the first.
    std::copy(dst0.begin(), dst0.end(), by.begin());
    // The step 37 is odd, so any 256 neighbouring bytes get 256 different alphas, and the 16 bytes
    // of a block all differ. Since a runs from 0 to 255, each byte position also meets each alpha
    // once, so the per-byte form is tried with all combinations of d, v and alpha.
    for (int32_t i = 0; i < 65536; ++i)
      alpha[size_t(i)] = uint8_t(a + i * 37);
    IEMixBytes(one.data(), S, 65536, a);
    IEMixBytesBy(by.data(), S, alpha.data(), 65536);
    const uint8_t* O = one.data();
    const uint8_t* B = by.data();
    const uint8_t* A = alpha.data();
    for (int32_t i = 0; i < 65536; ++i) {
      const uint8_t want = exact(D0[i], S[i], a), wantBy = exact(D0[i], S[i], A[i]);
      const uint8_t scalar = IEMix(D0[i], S[i], a);
      // The counter is raised on each mismatch, but only the first five are printed; a broken
      // kernel could otherwise report millions of lines. The check after the loops uses the full
      // count.
      if ((O[i] != want || scalar != want || B[i] != wantBy) && ++wrong <= 5)
        ADD_FAILURE() << "d " << int(D0[i]) << " v " << int(S[i]) << " a " << a << ": " << int(O[i]) << " / "
                      << int(scalar) << " (want " << int(want) << "); alpha " << int(A[i]) << ": " << int(B[i])
                      << " (want " << int(wantBy) << ")";
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(IEMix(0, 255, 255), 255);
  EXPECT_EQ(IEMix(17, 200, 0), 17);
  // A row that ends inside a block: its last bytes mix the scalar way, nothing past it is written.
  std::copy(dst0.begin(), dst0.end(), one.begin());
  std::fill(alpha.begin(), alpha.end(), uint8_t(200));
  std::copy(dst0.begin(), dst0.end(), by.begin());
  IEMixBytes(one.data(), S, 65536 - 13, 200);
  IEMixBytesBy(by.data(), S, alpha.data(), 65536 - 13);
  // The row is 65523 bytes long, so its last whole block ends at 65520 and bytes 65520 to 65522
  // are left for the scalar code. Starting at 65504 covers one whole block, that remainder, and
  // the 13 bytes behind the row, which must still hold d.
  for (int32_t i = 65536 - 32; i < 65536; ++i) {
    const uint8_t want = i < 65536 - 13 ? exact(D0[i], S[i], 200) : D0[i];
    EXPECT_EQ(one[size_t(i)], want) << i;
    EXPECT_EQ(by[size_t(i)], want) << i;
  }
}

TEST_F(Render, TranslucentWhiteOverBlack) {
  // White over black by alpha a gives a; a = Trunc(Trunc(Transparency x Opacity) x Opacity).
  auto white = Filled(4, 4, TRGB{255, 255, 255});
  // Opacity counts twice when there is no alpha channel. 200 at 0.5 becomes 100 and then 50; 255
  // at 0.999 becomes 254 (from 254.7) and then 253 (from 253.7), so truncating once at the end
  // would give 254.
  struct Case {
    int32_t transparency;
    double opacity;
    uint8_t expect;
  } cases[] = {{128, 1.0, 128}, {200, 0.5, 50}, {0, 1.0, 0}, {255, 0.999, 253}};
  for (const Case& c : cases) {
    auto dst = Filled(4, 4, TRGB{0, 0, 0});
    Draw(*white, *dst, 0, 0, 4, 4, 0, 0, 4, 4, nullptr, c.transparency, rfNone, ielNormal, c.opacity);
    EXPECT_EQ(Px(*dst, 2, 2), (TRGB{c.expect, c.expect, c.expect})) << c.transparency << " " << c.opacity;
  }
}

TEST_F(Render, AlphaChannelMixesEachPixel) {
  auto white = Filled(4, 1, TRGB{255, 255, 255});
  TIEBitmap* a = white->AlphaChannel();
  const uint8_t alphas[] = {255, 128, 0, 64};
  for (int32_t x = 0; x < 4; ++x)
    a->SetPixels_ie8(x, 0, alphas[x]);
  // The channel takes part only while it is not marked full. Without this call the pixels would be
  // drawn opaque whatever alphas were stored, as the last part of this test checks.
  a->SetFull(false);
  auto dst = Filled(4, 1, TRGB{0, 0, 0});
  Draw(*white, *dst, 0, 0, 4, 1, 0, 0, 4, 1);
  // White over black by alpha a gives a: an opaque pixel keeps its 255.
  EXPECT_EQ(Px(*dst, 0, 0).r, 255);
  EXPECT_EQ(Px(*dst, 1, 0).r, 128);
  EXPECT_EQ(Px(*dst, 2, 0).r, 0);
  EXPECT_EQ(Px(*dst, 3, 0).r, 64);
  // Transparency limits the alpha: min(100, 255) over black.
  dst = Filled(4, 1, TRGB{0, 0, 0});
  // Transparency is an upper limit, not a factor: alphas 255 and 128 both come out as 100, where
  // multiplying would make the second one about 50.
  Draw(*white, *dst, 0, 0, 4, 1, 0, 0, 4, 1, nullptr, 100);
  EXPECT_EQ(Px(*dst, 0, 0).r, Mix(0, 255, 100));
  EXPECT_EQ(Px(*dst, 1, 0).r, Mix(0, 255, 100));
  // EnableAlpha off, or a full alpha channel: drawn opaque.
  dst = Filled(4, 1, TRGB{0, 0, 0});
  Draw(*white, *dst, 0, 0, 4, 1, 0, 0, 4, 1, nullptr, 255, rfNone, ielNormal, 1.0, false);
  EXPECT_EQ(Px(*dst, 2, 0).r, 255);
  a->SetFull(true);
  dst = Filled(4, 1, TRGB{0, 0, 0});
  Draw(*white, *dst, 0, 0, 4, 1, 0, 0, 4, 1);
  EXPECT_EQ(Px(*dst, 2, 0).r, 255);
}

// ---- Display adjustments and blend operations ----

// Rows with an alpha channel under a blend operation, 1:1 and enlarged (so the rows are read
// through the column table), against the blend and mix of each pixel on its own.
TEST_F(Render, AlphaRowsUnderABlendMatchThePixelByPixelResult) {
  // The fixed seed makes the sequence the same on each run and platform, so a failing pixel can be
  // reproduced. Inserting or reordering rng() calls changes all the data after them.
  std::mt19937 rng(7);
  struct Case {
    int32_t w;
    TIERenderOperation op;
    int32_t transparency;
    double opacity;
    int32_t scale;
  } cases[] = {{1, ielMul, 255, 1.0, 1},     {5, ielMul, 255, 1.0, 1},     {17, ielScreen, 200, 1.0, 1},
               {33, ielAdd, 255, 0.7, 1},    {101, ielMul, 128, 1.0, 1},   {7, ielMul, 255, 1.0, 2},
               {23, ielOverlay, 255, 1.0, 2}, {50, ielColorEdge, 90, 0.5, 3}};
  for (const Case& c : cases) {
    // x0 leaves three columns free on either side of the drawn area, which are expected to stay as
    // they were; this catches rows written too wide or started too early.
    const int32_t h = 3, dw = c.w * c.scale, dh = h * c.scale, x0 = 3;
    TIEBitmap src(c.w, h, ie24RGB);
    TIEBitmap* a = src.AlphaChannel();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < c.w; ++x) {
        src.SetPixels_ie24RGB(x, y, TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
        // A third of the pixels fully clear or fully opaque.
        const uint32_t k = rng() % 6;
        a->SetPixels_ie8(x, y, k == 0 ? 0 : k == 1 ? 255 : uint8_t(rng()));
      }
    a->SetFull(false);
    TIEBitmap dst(dw + 2 * x0, dh, ie24RGB);
    for (int32_t y = 0; y < dh; ++y)
      for (int32_t x = 0; x < dw + 2 * x0; ++x)
        dst.SetPixels_ie24RGB(x, y, TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    // Both the blend and the mix need the destination as it was, so it is copied before drawing
    // overwrites it.
    TIEBitmap before(&dst);
    Draw(src, dst, x0, 0, dw, dh, 0, 0, c.w, h, nullptr, c.transparency, rfNone, c.op, c.opacity);
    for (int32_t y = 0; y < dh; ++y)
      for (int32_t x = 0; x < dw + 2 * x0; ++x) {
        TRGB expect = before.GetPixels_ie24RGB(x, y);
        if (x >= x0 && x < x0 + dw) {
          const int32_t sx = (x - x0) / c.scale, sy = y / c.scale;
          // IEBlendRGB takes the destination pixel in its second argument and replaces it with the
          // result, so blended starts as the old pixel, while expect keeps that pixel for the mix
          // afterwards.
          TRGB blended = expect;
          const TRGB s = src.GetPixels_ie24RGB(sx, sy);
          IEBlendRGB(&s, &blended, c.op, y);
          // With an alpha channel opacity is applied once, after the smaller of transparency and
          // alpha is taken: transparency 90, alpha 200 and opacity 0.5 give 45. This differs from
          // TranslucentWhiteOverBlack, where opacity counts twice.
          const int32_t f = int32_t(std::trunc(std::min<int32_t>(c.transparency, a->GetPixels_ie8(sx, sy)) * c.opacity));
          expect = TRGB{Mix(expect.b, blended.b, f), Mix(expect.g, blended.g, f), Mix(expect.r, blended.r, f)};
        }
        ASSERT_EQ(dst.GetPixels_ie24RGB(x, y), expect) << c.w << " op " << c.op << " at " << x << "," << y;
      }
  }
}



TEST_F(Render, ContrastAndOffsetsApplyWhileRendering) {
  struct Case {
    uint8_t in;
    int32_t contrast, offset;
    uint8_t out;
  } cases[] = {{100, 10, 0, 72}, {200, 10, 0, 255}, {100, 0, 0, 100},
               {37, 0, 0, 37},   {100, 0, 20, 120}, {100, -25, 0, 114}};
  // Contrast scales the distance from 128, by 2 for 10 and by one half for -25: 100 gives (100 -
  // 128) * 2 + 128 = 72 or 114, and 200 gives 272, clamped to 255. The case with an offset has no
  // contrast, so its red must equal the input.
  for (const Case& c : cases) {
    auto src = Filled(3, 3, TRGB{c.in, c.in, c.in});
    src->SetContrast(c.contrast);
    // Offsets number the channels red first, so index 2 is blue, although TRGB stores blue first.
    src->SetChannelOffset(2, c.offset); // blue
    auto dst = Filled(3, 3, TRGB{0, 0, 0});
    Draw(*src, *dst, 0, 0, 3, 3, 0, 0, 3, 3);
    EXPECT_EQ(Px(*dst, 1, 1).b, c.out) << int(c.in) << " contrast " << c.contrast << " offset " << c.offset;
    // Channel 0 (red) has no offset.
    EXPECT_EQ(Px(*dst, 1, 1).r, c.offset ? c.in : c.out);
  }
  // The stored pixels are not changed.
  auto src = Filled(3, 3, TRGB{100, 100, 100});
  src->SetContrast(10);
  TIEBitmap dst(3, 3, ie24RGB);
  Draw(*src, dst, 0, 0, 3, 3, 0, 0, 3, 3);
  EXPECT_EQ(Px(*src, 0, 0), (TRGB{100, 100, 100}));
}

TEST_F(Render, LevelsStretchTheWindow) {
  // With black at 50 and white at 150 a level v becomes (v - 50) * 255 / 100: 100 gives 127.5,
  // rounded to 128. The values 20 and 151 lie just outside the window and are clamped to 0 and
  // 255.
  const uint8_t in[] = {50, 100, 150, 151, 20};
  const uint8_t out[] = {0, 128, 255, 255, 0};
  for (TIEPixelFormat pf : {ie24RGB, ie8g}) {
    TIEBitmap src(5, 1, pf);
    for (int32_t x = 0; x < 5; ++x)
      src.SetPixels(x, 0, TRGB{in[x], in[x], in[x]});
    src.SetBlackValue(50);
    src.SetWhiteValue(150);
    TIEBitmap dst(5, 1, ie24RGB);
    Draw(src, dst, 0, 0, 5, 1, 0, 0, 5, 1);
    for (int32_t x = 0; x < 5; ++x)
      EXPECT_EQ(Px(dst, x, 0).g, out[x]) << pf << " " << int(in[x]);
  }
}

TEST_F(Render, AdjustmentsMaskKeepsOutsidePixelsPlain) {
  auto src = Filled(4, 4, TRGB{100, 100, 100});
  src->SetContrast(10);
  TIEMask* m = src->AdjustmentsMask();
  m->AllocateBits(4, 4, 1);
  // One selected pixel is enough: the check at (2, 2) relies on the rest of a newly allocated mask
  // counting as outside. The mask governs the blend operation as well as the contrast.
  m->SetPixel(1, 1, 1);
  auto dst = Filled(4, 4, TRGB{200, 200, 200});
  Draw(*src, *dst, 0, 0, 4, 4, 0, 0, 4, 4, nullptr, 255, rfNone, ielMul);
  // Inside: contrast (72), then multiplied with the destination: 72 * 200 >> 8 = 56.
  EXPECT_EQ(Px(*dst, 1, 1).r, 56);
  // Outside: the source colour itself, no contrast and no multiplication.
  EXPECT_EQ(Px(*dst, 2, 2).r, 100);
}

TEST_F(Render, BlendOperationUsesTheDestination) {
  auto src = Filled(2, 2, TRGB{128, 128, 128});
  auto dst = Filled(2, 2, TRGB{128, 128, 128});
  Draw(*src, *dst, 0, 0, 2, 2, 0, 0, 2, 2, nullptr, 255, rfNone, ielScreen);
  EXPECT_EQ(Px(*dst, 0, 0).g, 191);
  // Translucent: the blended colour is mixed in by the alpha.
  dst = Filled(2, 2, TRGB{128, 128, 128});
  // The blend comes first and the mix second: 191 is mixed into 128 by 128 / 255, giving 159.6 and
  // so 160.
  Draw(*src, *dst, 0, 0, 2, 2, 0, 0, 2, 2, nullptr, 128, rfNone, ielScreen);
  EXPECT_EQ(Px(*dst, 0, 0).g, Mix(128, 191, 128));
}

TEST_F(Render, ColorMapReplacesFinishedPixels) {
  TIEArrayOfTRGB map(256);
  for (int32_t i = 0; i < 256; ++i)
    map[size_t(i)] = TRGB{uint8_t(i), 0, uint8_t(255 - i)};
  TIEBitmap src(2, 1, ie1g);
  src.SetPixels_ie1g(0, 0, true);
  src.SetPixels_ie1g(1, 0, false);
  src.AssignColorMap(map);
  TIEBitmap dst(2, 1, ie24RGB);
  Draw(src, dst, 0, 0, 2, 1, 0, 0, 2, 1);
  // The map is indexed by the finished 8-bit level, not by the stored bit: a set bit is drawn as
  // 255 and takes map[255], pure blue, while a clear bit takes map[0], pure red.
  EXPECT_EQ(Px(dst, 0, 0), map[255]);
  EXPECT_EQ(Px(dst, 1, 0), map[0]);
}

TEST_F(Render, AdjustmentsOfGreyAndWideFormats) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TIEBitmap>()> make;
    int32_t transparency;
    uint8_t expect; // green channel of the drawn pixel (0, 0), over black
  };
  // Builds a 2 x 1 bitmap and lets the case fill and adjust it. Each case makes its image when its
  // turn comes, so no adjustment carries over to the next.
  auto one = [](TIEPixelFormat pf, auto set) {
    auto b = std::make_unique<TIEBitmap>(2, 1, pf);
    set(*b);
    return b;
  };
  const Case cases[] = {
      {"48-bit contrast",
       [&] {
         // 25600 is 100 * 256, so the result matches the 8-bit case: 100 at contrast 10 gives 72.
         return one(ie48RGB, [](TIEBitmap& b) {
           b.Fill(0.0);
           b.SetPixels_ie48RGB(0, 0, TRGB48{25600, 25600, 25600});
           b.SetContrast(10);
         });
       },
       255, 72},
      {"48-bit offset",
       [&] {
         return one(ie48RGB, [](TIEBitmap& b) {
           b.SetPixels_ie48RGB(0, 0, TRGB48{0, 25600, 0});
           // For 48-bit images the offset is in 16-bit units: 25600 + 5120 = 30720, whose high
           // byte is 120. An offset of plain 20 would not change the drawn level.
           b.SetChannelOffset(1, 20 * 256);
         });
       },
       255, 120},
      {"48-bit levels",
       [&] {
         return one(ie48RGB, [](TIEBitmap& b) {
           b.SetPixels_ie48RGB(0, 0, TRGB48{0, 16384, 0});
           // The black value is left alone, so 16384 lies halfway up to the white value and is
           // drawn as 128 instead of its plain 64.
           b.SetWhiteValue(32768);
         });
       },
       255, 128},
      // Levels belong to the opaque 48-bit kernel only.
      {"48-bit levels, translucent",
       [&] {
         // Transparency 254 is the smallest step away from opaque and already selects the other
         // kernel, which ignores the white value: the high byte 64 mixed by 254 stays 64, where
         // levels would have given about 128.
         return one(ie48RGB, [](TIEBitmap& b) {
           b.SetPixels_ie48RGB(0, 0, TRGB48{0, 16384, 0});
           b.SetWhiteValue(32768);
         });
       },
       254, uint8_t(Mix(0, 64, 254))},
      {"16-bit levels",
       [&] {
         return one(ie16g, [](TIEBitmap& b) {
           b.SetPixels_ie16g(0, 0, 30000);
           // 30000 is halfway between 10000 and 50000, so it is drawn as 127.5 rounded to 128; the
           // float case below has the same proportions.
           b.SetBlackValue(10000);
           b.SetWhiteValue(50000);
         });
       },
       255, 128},
      {"float levels",
       [&] {
         return one(ie32f, [](TIEBitmap& b) {
           b.SetPixels_ie32f(0, 0, 0.4f);
           b.SetBlackValue(0.2);
           b.SetWhiteValue(0.6);
         });
       },
       255, 128},
      {"grey levels outside the mask",
       [&] {
         return one(ie8g, [](TIEBitmap& b) {
           b.Fill(100);
           b.SetBlackValue(50);
           b.SetWhiteValue(150);
           b.AdjustmentsMask()->AllocateBits(2, 1, 8);
           // Pixel 1 is selected and the check looks at pixel 0, outside the mask. It has to keep
           // 100; with the levels applied it would be 128.
           b.AdjustmentsMask()->SetPixel(1, 0, 255);
         });
       },
       255, 100},
  };
  for (const Case& c : cases) {
    auto src = c.make();
    auto dst = Filled(2, 1, TRGB{0, 0, 0});
    Draw(*src, *dst, 0, 0, 2, 1, 0, 0, 2, 1, nullptr, c.transparency);
    EXPECT_EQ(Px(*dst, 0, 0).g, c.expect) << c.name;
  }
}

TEST_F(Render, FileStoredBitmapsDrawLikeMemoryOnes) {
  auto memSrc = Positions(60, 40);
  TIEBitmap fileSrc, fileDst;
  // The threshold has to be 0 before Allocate, because that is when the storage is chosen. The two
  // ASSERTs on Location make sure the test really runs on file storage and not in memory.
  fileSrc.SetMinFileSize(0);
  fileDst.SetMinFileSize(0);
  fileSrc.Allocate(60, 40, ie24RGB);
  fileDst.Allocate(150, 100, ie24RGB);
  ASSERT_EQ(fileSrc.Location(), ieFile);
  ASSERT_EQ(fileDst.Location(), ieFile);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x)
      fileSrc.SetPixels_ie24RGB(x, y, Px(*memSrc, x, y));
  fileSrc.SetContrast(3);
  memSrc->SetContrast(3);
  for (int32_t t : {255, 90}) {
    // Both destinations are refilled in each round with the same colour, clNavy being blue 128.
    // The solid background promised to Draw would not hold over the previous round's picture.
    fileDst.Fill(double(clNavy));
    auto memDst = Filled(150, 100, TRGB{128, 0, 0});
    // Solid background: rows are reused, which on file storage means from a kept copy.
    Draw(fileSrc, fileDst, -5, 3, 180, 120, 0, 0, 60, 40, nullptr, t, rfNone, ielNormal, 1.0, true, true);
    // 60 x 40 is enlarged three times, so each source row is drawn up to three times. The area
    // runs from -5 to 174 across and from 3 to 122 down, so it is clipped on the left, right and
    // bottom of the 150 x 100 destination.
    Draw(*memSrc, *memDst, -5, 3, 180, 120, 0, 0, 60, 40, nullptr, t, rfNone, ielNormal, 1.0, true, true);
    EXPECT_EQ(PixelBytes(fileDst), PixelBytes(*memDst)) << t;
  }
}

// ---- The per-format kernels ----

struct FormatCase {
  TIEPixelFormat pf;
  std::function<void(TIEBitmap&)> fill; // fills a 4 x 2 source
  std::function<TRGB(int32_t x, int32_t y)> expect;
};

// One entry per pixel format. fill and expect repeat the same formula, one in the stored form and
// one as the drawn colour, so they have to be changed together; a new kernel is covered by adding
// an entry here.
std::vector<FormatCase> FormatCases() {
  std::vector<FormatCase> v;
  v.push_back({ie24RGB,
               [](TIEBitmap& b) {
                 for (int32_t y = 0; y < 2; ++y)
                   for (int32_t x = 0; x < 4; ++x)
                     b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 60), uint8_t(y * 90), 33});
               },
               [](int32_t x, int32_t y) {
                 return TRGB{uint8_t(x * 60), uint8_t(y * 90), 33};
               }});
  v.push_back({ie32RGB,
               [](TIEBitmap& b) {
                 // The fourth byte varies with x but is missing from the expected colour: it must
                 // not be taken for transparency or leak into a channel.
                 for (int32_t y = 0; y < 2; ++y)
                   for (int32_t x = 0; x < 4; ++x)
                     b.SetPixels_ie32RGB(x, y, TRGBA{uint8_t(x * 60), uint8_t(y * 90), 33, uint8_t(x * 11)});
               },
               [](int32_t x, int32_t y) {
                 return TRGB{uint8_t(x * 60), uint8_t(y * 90), 33};
               }});
  v.push_back({ie1g,
               [](TIEBitmap& b) {
                 for (int32_t y = 0; y < 2; ++y)
                   for (int32_t x = 0; x < 4; ++x)
                     b.SetPixels_ie1g(x, y, (x + y) % 2 == 0);
               },
               [](int32_t x, int32_t y) {
                 const uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
                 return TRGB{v, v, v};
               }});
  v.push_back({ie8g,
               [](TIEBitmap& b) {
                 for (int32_t y = 0; y < 2; ++y)
                   for (int32_t x = 0; x < 4; ++x)
                     b.SetPixels_ie8(x, y, uint8_t(x * 50 + y * 20));
               },
               [](int32_t x, int32_t y) {
                 const uint8_t v = uint8_t(x * 50 + y * 20);
                 return TRGB{v, v, v};
               }});
  v.push_back({ie8p,
               [](TIEBitmap& b) {
                 for (int32_t i = 0; i < 8; ++i)
                   b.SetPalette(i, TRGB{uint8_t(i * 30), uint8_t(200 - i * 20), 7});
                 // The indexes x + y * 4 run from 0 to 7 and so use each of the eight palette
                 // entries set above exactly once.
                 for (int32_t y = 0; y < 2; ++y)
                   for (int32_t x = 0; x < 4; ++x)
                     b.SetPixels_ie8(x, y, uint8_t(x + y * 4));
               },
               [](int32_t x, int32_t y) {
                 const int32_t i = x + y * 4;
                 return TRGB{uint8_t(i * 30), uint8_t(200 - i * 20), 7};
               }});
  v.push_back({ie16g,
               [](TIEBitmap& b) {
                 for (int32_t y = 0; y < 2; ++y)
                   for (int32_t x = 0; x < 4; ++x)
                     b.SetPixels_ie16g(x, y, uint16_t(40000 + x * 3000 + y * 7));
               },
               [](int32_t x, int32_t y) {
                 // The low byte is dropped, not rounded. Pixel (1, 1) holds 43007, one below 168 *
                 // 256, and has to be drawn as 167.
                 const uint8_t v = uint8_t((40000 + x * 3000 + y * 7) >> 8);
                 return TRGB{v, v, v};
               }});
  v.push_back({ie32f,
               [](TIEBitmap& b) {
                 const float f[] = {1.5f, -0.2f, 0.5f, 0.25f};
                 for (int32_t y = 0; y < 2; ++y)
                   for (int32_t x = 0; x < 4; ++x)
                     b.SetPixels_ie32f(x, y, f[x]);
               },
               [](int32_t x, int32_t) {
                 // 1.5 and -0.2 are clamped to 255 and 0; 0.5 * 255 = 127.5 and 0.25 * 255 = 63.75
                 // are truncated to 127 and 63.
                 const uint8_t v[] = {255, 0, 127, 63};
                 return TRGB{v[x], v[x], v[x]};
               }});
  v.push_back(
      {ieCMYK,
       [](TIEBitmap& b) {
         // The black component is fixed at 255, so the product with it divided by 255 leaves each
         // other component unchanged, and the three can be read straight off as red, green and
         // blue.
         for (int32_t y = 0; y < 2; ++y)
           for (int32_t x = 0; x < 4; ++x)
             b.SetPixels_ieCMYK(x, y, TCMYK{uint8_t(255 - x * 40), uint8_t(200), uint8_t(100 + y * 50), 255});
       },
       [](int32_t x, int32_t y) {
         // The stored form keeps 255 minus the ink: r = c * k div 255 ...
         return TRGB{uint8_t(100 + y * 50), 200, uint8_t(255 - x * 40)};
       }});
  v.push_back(
      {ieCIELab,
       [](TIEBitmap& b) {
         for (int32_t y = 0; y < 2; ++y)
           for (int32_t x = 0; x < 4; ++x)
             b.SetPixels_ieCIELab(x, y, TCIELab{uint8_t(40 + x * 40), int8_t(y * 30 - 10), int8_t(-x * 8)});
       },
       [](int32_t x, int32_t y) {
         // Uses the library's own conversion, so this entry checks that the kernel applies it to
         // the right pixel, not that the conversion itself is correct.
         return IECIELabToRGB(TCIELab{uint8_t(40 + x * 40), int8_t(y * 30 - 10), int8_t(-x * 8)});
       }});
  v.push_back({ie48RGB,
               [](TIEBitmap& b) {
                 for (int32_t y = 0; y < 2; ++y)
                   for (int32_t x = 0; x < 4; ++x)
                     b.SetPixels_ie48RGB(x, y, TRGB48{uint16_t(x * 15000 + 255), uint16_t(y * 40000), 513});
               },
               [](int32_t x, int32_t y) {
                 // TRGB48 is initialised red first and TRGB blue first, hence the reversed order.
                 // 513 gives 2, and the 255 added to red fills the low byte, so a kernel that
                 // rounded would draw 1 instead of 0 at x = 0.
                 return TRGB{2, uint8_t((y * 40000) >> 8), uint8_t((x * 15000 + 255) >> 8)};
               }});
  return v;
}

// Every kernel pair, opaque and translucent, at 1:1 and enlarged (through the tables).
TEST_F(Render, EachFormatKernelDrawsItsPixels) {
  // The expected CMYK colours come from the plain formula, which holds only while no profile is
  // applied. The fixture restores the setting.
  IEGlobalSettings()->SetUseCMYKProfile(false);
  for (const FormatCase& fc : FormatCases()) {
    TIEBitmap src(4, 2, fc.pf);
    fc.fill(src);
    for (int32_t scale : {1, 3}) {
      auto dst = Filled(4 * scale, 2 * scale, TRGB{0, 0, 0});
      Draw(src, *dst, 0, 0, 4 * scale, 2 * scale, 0, 0, 4, 2);
      // The three background levels differ from each other, so mixing a channel with the wrong
      // background byte shows up too.
      auto mixed = Filled(4 * scale, 2 * scale, TRGB{100, 110, 120});
      Draw(src, *mixed, 0, 0, 4 * scale, 2 * scale, 0, 0, 4, 2, nullptr, 128);
      for (int32_t y = 0; y < 2 * scale; ++y)
        for (int32_t x = 0; x < 4 * scale; ++x) {
          const TRGB e = fc.expect(x / scale, y / scale);
          ASSERT_EQ(Px(*dst, x, y), e) << "format " << fc.pf << " scale " << scale << " at " << x << "," << y;
          const TRGB m{Mix(100, e.b, 128), Mix(110, e.g, 128), Mix(120, e.r, 128)};
          ASSERT_EQ(Px(*mixed, x, y), m) << "translucent format " << fc.pf << " at " << x << "," << y;
        }
    }
  }
}

// A CMYK image with a profile of its own is shown through it (towards sRGB) unless the settings
// turn that off; the profile travels with the image when it is assigned and goes with FreeImage.
TEST_F(Render, CMYKImagesWithAProfileAreShownThroughIt) {
  IEGlobalSettings()->SetUseCMYKProfile(false);
  // The fixture does not look after this setting, so the test restores it itself. The checks
  // between the first change and the restore are EXPECTs, which do not leave the test early.
  const bool oldApply = IEGlobalSettings()->ApplyColorProfileOnRendering();
  TIEBitmap src(4, 1, ieCMYK);
  for (int32_t x = 0; x < 4; ++x) src.SetPixels_ieCMYK(x, 0, TCMYK{uint8_t(60 * x), 180, 90, 230});
  src.ColorProfile()->Assign_CMYKProfile();
  ASSERT_TRUE(src.ColorProfile()->IsValid());

  std::vector<TCMYK> row(4);
  for (int32_t x = 0; x < 4; ++x) row[size_t(x)] = src.GetPixels_ieCMYK(x, 0);
  TIEICC screen(true);
  screen.Assign_sRGBProfile();
  TIEICC press(true);
  press.Assign_CMYKProfile();
  // The output order has to be BGR because the rows are written straight into TRGB, whose first
  // byte is blue.
  ASSERT_TRUE(press.InitTransform(&screen, iecmsCMYK, iecmsBGR, 0, 0));
  std::vector<TRGB> viaProfile(4), viaFormula(4);
  IECMYKToRGBRowICC(row.data(), viaProfile.data(), 4, &press);
  IECMYKToRGBRow(row.data(), viaFormula.data(), 4);
  // If both ways gave the same colours, the loop below could not tell which one the renderer used.
  ASSERT_NE(viaProfile, viaFormula);

  TIEBitmap copy;
  copy.Assign(&src);
  for (const bool apply : {true, false}) {
    IEGlobalSettings()->SetApplyColorProfileOnRendering(apply);
    auto dst = Filled(4, 1, TRGB{0, 0, 0});
    // The copy is drawn, not src, so the profile result also proves that Assign took the profile
    // along.
    Draw(copy, *dst, 0, 0, 4, 1, 0, 0, 4, 1);
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(Px(*dst, x, 0), apply ? viaProfile[size_t(x)] : viaFormula[size_t(x)]) << apply << " " << x;
  }
  IEGlobalSettings()->SetApplyColorProfileOnRendering(oldApply);
  // Only the copy's profile goes; src keeps a valid one, so Assign must have given the copy a
  // profile of its own.
  copy.FreeImage(true);
  EXPECT_FALSE(copy.ColorProfile()->IsValid());
  EXPECT_TRUE(src.ColorProfile()->IsValid());
}

TEST_F(Render, VirtualSourcesDrawThroughTheirEvent) {
  TIEBitmap src;
  // The event supplies one pixel at a time by writing its three bytes to p, in the blue, green,
  // red order of TRGB.
  src.SetOnRenderVirtualPixel([](TIEBitmap*, int32_t x, void* p, int32_t y) {
    const TRGB c{uint8_t(x * 20), uint8_t(y * 30), 7};
    std::memcpy(p, &c, 3);
  });
  // No storage is allocated, so the fields that Allocate would set are filled in by hand. The row
  // length 15 is 5 pixels of 3 bytes, without padding.
  src.SetPixelFormat(ie24RGB);
  src.SetWidth(5);
  src.SetHeight(4);
  src.SetBitCount(24);
  src.SetRowLen(15);
  ASSERT_TRUE(src.IsVirtual());
  auto dst = Filled(10, 8, TRGB{0, 0, 0});
  Draw(src, *dst, 0, 0, 10, 8, 0, 0, 5, 4);
  // Doubled in size, (9, 7) asks the event for source pixel (4, 3), which is 4 * 20 = 80 and 3 *
  // 30 = 90; (2, 3) asks for (1, 1).
  EXPECT_EQ(Px(*dst, 9, 7), (TRGB{80, 90, 7}));
  EXPECT_EQ(Px(*dst, 2, 3), (TRGB{20, 30, 7}));
  auto mixed = Filled(10, 8, TRGB{0, 0, 0});
  Draw(src, *mixed, 0, 0, 10, 8, 0, 0, 5, 4, nullptr, 128);
  EXPECT_EQ(Px(*mixed, 9, 7), (TRGB{Mix(0, 80, 128), Mix(0, 90, 128), Mix(0, 7, 128)}));
  // Contrast and the blend operation apply to the supplied pixels too.
  src.SetContrast(10);
  auto adj = Filled(10, 8, TRGB{255, 255, 255});
  Draw(src, *adj, 0, 0, 10, 8, 0, 0, 5, 4, nullptr, 255, rfNone, ielMul);
  // b: 80 -> (80 - 128) * 2 + 128 = 32, times 255 >> 8 = 31.
  EXPECT_EQ(Px(*adj, 9, 7).b, 31);
}

// A palette image whose palette has no entries.
class TNoPalette : public TIEBitmap {
public:
  // During this base constructor call the overrides below are not yet in effect, so the image is
  // set up as an ordinary palette bitmap; the palette disappears once construction is done.
  TNoPalette() : TIEBitmap(3, 3, ie8p) {}
  TRGB* GetPaletteBuffer() override { return nullptr; }
  int32_t GetPaletteLen() const override { return 0; }
};

TEST_F(Render, EmptyPaletteDrawsNothing) {
  TNoPalette src;
  // Every pixel has index 1, which no entry answers to. The renderer has to leave the destination
  // alone instead of reading through the null palette.
  src.Fill(1);
  auto dst = Filled(3, 3, TRGB{9, 9, 9});
  Draw(src, *dst, 0, 0, 3, 3, 0, 0, 3, 3);
  EXPECT_EQ(Px(*dst, 1, 1), (TRGB{9, 9, 9}));
}

// ---- The filtered path ----

TEST_F(Render, FilteredPathEqualsResamplingTheSource) {
  auto src = Positions(120, 90);
  for (TResampleFilter f : {rfTriangle, rfFastLinear, rfBilinear}) {
    TIEBitmap expect(50, 40, ie24RGB);
    // The resampler is run directly over the whole source into a bitmap of the same size. Opaque
    // and without adjustments, the rendering must match it byte for byte, so the filtered path may
    // add nothing of its own.
    _IEResampleEngine(src.get(), &expect, nullptr, f, nullptr, nullptr, nullptr);
    TIEBitmap dst(50, 40, ie24RGB);
    Draw(*src, dst, 0, 0, 50, 40, 0, 0, 120, 90, nullptr, 255, f);
    EXPECT_EQ(PixelBytes(dst), PixelBytes(expect)) << f;
  }
}

TEST_F(Render, FilteredRepaintOfAnUpdateRectangleMatches) {
  auto src = Positions(80, 60);
  TIEBitmap full(200, 150, ie24RGB);
  Draw(*src, full, 0, 0, 200, 150, 0, 0, 80, 60, nullptr, 255, rfFastLinear);
  const TRect u{30, 20, 90, 70};
  TIEBitmap part(200, 150, ie24RGB);
  // The filter's sample positions must follow from the full 200 x 150 area; filtering the
  // rectangle as a picture of its own would shift them and change the pixels along its edges.
  Draw(*src, part, 0, 0, 200, 150, 0, 0, 80, 60, &u, 255, rfFastLinear);
  for (int32_t y = u.Top; y <= u.Bottom; ++y)
    for (int32_t x = u.Left; x <= u.Right; ++x)
      ASSERT_EQ(Px(part, x, y), Px(full, x, y)) << x << "," << y;
  // Outside the update rectangle the new bitmap is expected to be still black.
  EXPECT_EQ(Px(part, 10, 10), (TRGB{0, 0, 0}));
}

TEST_F(Render, FilteredPathCarriesAlphaAndAdjustments) {
  auto src = Filled(40, 40, TRGB{100, 100, 100});
  src->SetContrast(10);
  src->AlphaChannel()->Fill(128);
  src->AlphaChannel()->SetFull(false);
  auto dst = Filled(20, 20, TRGB{0, 0, 0});
  Draw(*src, *dst, 0, 0, 20, 20, 0, 0, 40, 40, nullptr, 255, rfTriangle);
  // 100 with contrast 10 is 72, mixed over black with alpha 128 (the filter may move a level).
  EXPECT_NEAR(Px(*dst, 10, 10).g, Mix(0, 72, 128), 1);
}

TEST_F(Render, OneBitShrinkReducesToGrey) {
  TIEBitmap src(40, 40, ie1g);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x)
      src.SetPixels_ie1g(x, y, (x + y) % 2 == 0);
  TIEBitmap dst(10, 10, ie24RGB);
  Draw(src, dst, 0, 0, 10, 10, 0, 0, 40, 40, nullptr, 255, rfTriangle);
  TIEBitmap expect(10, 10, ie24RGB);
  // Shrinking a 1-bit image is expected to go through this reduction whichever filter was asked
  // for; rfTriangle is passed above. The corners are inclusive, so 39, 39 covers all 40 x 40
  // pixels.
  _IEReduce1bitToGray(&src, 0, 0, 39, 39, &expect);
  EXPECT_EQ(PixelBytes(dst), PixelBytes(expect));
  // A checkerboard becomes a middle grey.
  EXPECT_GT(Px(dst, 5, 5).g, 100);
  // Each result pixel covers 4 x 4 source pixels, 8 of them white, so it should lie near 127; the
  // wide limits leave room for the rounding of the reduction.
  EXPECT_LT(Px(dst, 5, 5).g, 160);
}

// ---- DrawToTIEBitmap, TBitmaps and canvases ----

TEST_F(Render, DrawToTIEBitmapForms) {
  auto src = Positions(20, 10);
  TIEBitmap dst(30, 30, ie24RGB);
  src->DrawToTIEBitmap(&dst, 5, 6);
  EXPECT_EQ(Px(dst, 5, 6), Px(*src, 0, 0));
  EXPECT_EQ(Px(dst, 24, 15), Px(*src, 19, 9));
  TIEBitmap d2(30, 30, ie24RGB);
  // The source rectangle reaches far past the 20 x 10 image. What exists from (3, 2) on is 17 x 8
  // pixels, drawn at 1:1, so the last one, (19, 9), lands on (16, 7).
  src->DrawToTIEBitmap(&d2, 0, 0, TIERectangle{3, 2, 100, 100});
  EXPECT_EQ(Px(d2, 0, 0), Px(*src, 3, 2));
  EXPECT_EQ(Px(d2, 16, 7), Px(*src, 19, 9));
  TIEBitmap d3(40, 20, ie24RGB);
  src->DrawToTIEBitmap(&d3, TIERectangle{0, 0, 40, 20}, TIERectangle{0, 0, 20, 10}, rfNone);
  EXPECT_EQ(Px(d3, 39, 19), Px(*src, 19, 9));
  const auto before = PixelBytes(d3);
  // A destination width of 0 has to return without drawing, before any scale is worked out from
  // it.
  src->DrawToTIEBitmap(&d3, TIERectangle{0, 0, 0, 20}, TIERectangle{0, 0, 20, 10}, rfNone);
  EXPECT_EQ(PixelBytes(d3), before);
}

TEST_F(Render, RenderToTBitmap) {
  auto src = Positions(20, 10);
  TBitmap tb;
  tb.SetPixelFormat(pf24bit);
  tb.SetSize(40, 20);
  int32_t* xl = nullptr;
  int32_t* yl = nullptr;
  src->RenderToTBitmap(&tb, &xl, &yl, nullptr, 0, 0, 40, 20, 0, 0, 20, 10, false, false, 255, rfNone, true,
                       ielNormal, 1.0);
  const auto* row = static_cast<const uint8_t*>(tb.ScanLine(19));
  const TRGB p = Px(*src, 19, 9);
  // The row is read as raw bytes, three per pixel in blue, green, red order; column 39 of row 19
  // is the last pixel of the doubled 20 x 10 image.
  EXPECT_EQ(row[39 * 3 + 0], p.b);
  EXPECT_EQ(row[39 * 3 + 1], p.g);
  EXPECT_EQ(row[39 * 3 + 2], p.r);
}

TEST_F(Render, RenderToTBitmapExBlockCopyMovesTheImageToTBitmapStorage) {
  auto src = Positions(20, 10);
  TBitmap tb;
  tb.SetPixelFormat(pf24bit);
  tb.SetSize(30, 30);
  // Opaque and unscaled, so the pixels can be copied as a block, which as a side effect moves the
  // source into a TBitmap. The area starts at row 25 of 30, so just five source rows fit, and row
  // 29 shows source row 4.
  src->RenderToTBitmapEx(&tb, 4, 25, 20, 10, 0, 0, 20, 10);
  EXPECT_EQ(src->Location(), ieTBitmap);
  const auto* row = static_cast<const uint8_t*>(tb.ScanLine(29));
  EXPECT_EQ(row[4 * 3 + 0], Px(*src, 0, 4).b);
  EXPECT_EQ(row[4 * 3 + 1], Px(*src, 0, 4).g);
  // Translucent: through the pipeline; the image stays where it is.
  auto other = Positions(20, 10);
  other->RenderToTBitmapEx(&tb, 0, 0, 20, 10, 0, 0, 20, 10, 128);
  EXPECT_NE(other->Location(), ieTBitmap);
  EXPECT_EQ(static_cast<const uint8_t*>(tb.ScanLine(0))[0], Mix(0, Px(*other, 0, 0).b, 128));
}

TEST_F(Render, RenderToCanvasWithAlphaComposesOverTheCanvas) {
  TBitmap tb;
  tb.SetPixelFormat(pf24bit);
  tb.SetSize(10, 10);
  TCanvas canvas(&tb);
  canvas.Brush()->SetColor(RGBToTColor(0, 0, 200));
  canvas.FillRect(TRect{0, 0, 10, 10});
  auto white = Filled(4, 4, TRGB{255, 255, 255});
  white->RenderToCanvasWithAlpha(&canvas, 2, 2, 4, 4, 0, 0, 4, 4, 128);
  // White at alpha 128 over blue 200 gives 200 + 55 * 128 / 255 = 227.6, so 228, and 128 in red
  // and green. Had the canvas content been ignored, blue would have been 128 as well.
  EXPECT_EQ(canvas.Pixels(3, 3), RGBToTColor(Mix(0, 255, 128), Mix(0, 255, 128), Mix(200, 255, 128)));
  EXPECT_EQ(canvas.Pixels(0, 0), RGBToTColor(0, 0, 200));
}

// ---- StretchRectTo ----

TEST_F(Render, StretchRectToCopiesAndWritesAlpha) {
  auto src = Positions(10, 10);
  auto dst = Filled(20, 20, TRGB{1, 1, 1});
  // Colours are copied without mixing, and transparency ends up in the destination's alpha channel
  // instead: 200 * 0.5 = 100. Writing it must also clear the channel's full mark, or rendering
  // would ignore the new alphas.
  src->StretchRectTo(dst.get(), 0, 0, 20, 20, 0, 0, 10, 10, rfNone, 200, 0.5);
  EXPECT_EQ(Px(*dst, 19, 19), Px(*src, 9, 9));
  EXPECT_EQ(Px(*dst, 3, 2), Px(*src, 1, 1));
  EXPECT_EQ(dst->AlphaChannel()->GetPixels_ie8(5, 5), 100);
  EXPECT_FALSE(dst->AlphaChannel()->Full());
  // With a source alpha channel: min(Transparency, alpha) x Opacity.
  src->AlphaChannel()->Fill(60);
  src->AlphaChannel()->SetFull(false);
  // min(255, 60) * 0.5 = 30: the source's own alpha is the smaller value, and opacity is applied
  // once.
  src->StretchRectTo(dst.get(), 0, 0, 10, 10, 0, 0, 10, 10, rfNone, 255, 0.5);
  EXPECT_EQ(dst->AlphaChannel()->GetPixels_ie8(5, 5), 30);
}

TEST_F(Render, StretchRectToFromGreyWritesOnlyAlpha) {
  TIEBitmap src(5, 5, ie8g);
  src.Fill(77);
  auto dst = Filled(5, 5, TRGB{1, 2, 3});
  // A grey source leaves the colours of the destination alone and contributes only the alpha, 90 *
  // 1.0 = 90.
  src.StretchRectTo(dst.get(), 0, 0, 5, 5, 0, 0, 5, 5, rfNone, 90, 1.0);
  EXPECT_EQ(Px(*dst, 2, 2), (TRGB{1, 2, 3}));
  EXPECT_EQ(dst->AlphaChannel()->GetPixels_ie8(2, 2), 90);
}

TEST_F(Render, StretchRectToClampsASourceRectangleOutsideTheSource) {
  // The source rectangle reaches past the bottom right: it is clipped as rendering clips it,
  // never read outside the source's rows.
  auto src = Positions(10, 10);
  auto dst = Filled(20, 20, TRGB{1, 2, 3});
  // Drawn at 1:1 from (5, 5), where five rows and columns are left, so the destination is filled
  // up to (4, 4) and keeps its colour from (5, 5) on.
  src->StretchRectTo(dst.get(), 0, 0, 20, 20, 5, 5, 20, 20, rfNone, 255, 1.0);
  EXPECT_EQ(Px(*dst, 0, 0), Px(*src, 5, 5));
  EXPECT_EQ(Px(*dst, 4, 4), Px(*src, 9, 9));
  EXPECT_EQ(Px(*dst, 5, 5), (TRGB{1, 2, 3}));
  // Negative origins likewise.
  auto d2 = Filled(20, 20, TRGB{1, 2, 3});
  // The missing four columns and three rows leave a gap instead of moving the picture: source (0,
  // 0) lands on (4, 3).
  src->StretchRectTo(d2.get(), 0, 0, 10, 10, -4, -3, 10, 10, rfNone, 255, 1.0);
  EXPECT_EQ(Px(*d2, 4, 3), Px(*src, 0, 0));
  EXPECT_EQ(Px(*d2, 0, 0), (TRGB{1, 2, 3}));
  // And through a filter.
  auto d3 = Filled(20, 20, TRGB{1, 2, 3});
  src->StretchRectTo(d3.get(), 0, 0, 20, 20, 5, 5, 40, 40, rfTriangle, 255, 1.0);
  EXPECT_EQ(Px(*d3, 19, 19), (TRGB{1, 2, 3}));
}

TEST_F(Render, StretchRectToRejectsOtherDestinationFormats) {
  auto src = Positions(4, 4);
  TIEBitmap dst(4, 4, ie8g);
  EXPECT_THROW(src->StretchRectTo(&dst, 0, 0, 4, 4, 0, 0, 4, 4), EIEException);
}

// ---- Channel offsets ----

TEST_F(Render, ChannelOffsetAccessors) {
  TIEBitmap b(2, 2, ie24RGB);
  int changes = 0;
  b.OnChanged = [&](TObject*) { ++changes; };
  // The valid channel numbers end below 5. An offset for channel 5 is not stored and reads back as
  // 0, yet the change event still fires once.
  b.SetChannelOffset(5, 10);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(b.EnableChannelOffset());
  EXPECT_EQ(b.GetChannelOffset(-1), 0);
  EXPECT_EQ(b.GetChannelOffset(5), 0);
  b.SetChannelOffset(3, 4);
  EXPECT_TRUE(b.EnableChannelOffset());
  EXPECT_EQ(b.GetChannelOffset(3), 4);
  b.SetChannelOffset(1, -2);
  // EnableChannelOffset depends on the whole set of offsets: clearing channel 3 leaves it on
  // because channel 1 still holds -2, and it goes off when the last offset returns to 0.
  b.SetChannelOffset(3, 0);
  EXPECT_TRUE(b.EnableChannelOffset());
  b.SetChannelOffset(1, 0);
  EXPECT_FALSE(b.EnableChannelOffset());
}

} // namespace
