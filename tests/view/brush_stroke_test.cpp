// Brush strokes: dab placement, the step grid, the paint modes, transparency, the undo entry, and
// the commit into images that are not 24-bit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "platform/rtl/errors.h"
#include "brush_test_support.h"

using namespace brushtest;

TEST(BrushStroke, AMoveLaysOneDabPerPixelFromThePreviousDabAndLeavesOneUndoEntry) {
  BrushView b;
  Press(*b.View, 10, 10);
  b.View->PaintInvalid();
  const int64_t afterPress = b.Tool->DabCount();
  EXPECT_EQ(afterPress, 1);
  Move(*b.View, 20, 13);
  // The move's area waits for the next paint.
  EXPECT_LE(b.View->InvalidRect().Left, 8);
  EXPECT_GE(b.View->InvalidRect().Right, 23);
  EXPECT_EQ(b.Tool->DabCount() - afterPress, 11);
  ASSERT_NE(b.Tool->CurrentOverlay(), nullptr);
  Release(*b.View, 20, 13);
  EXPECT_EQ(b.Tool->CurrentOverlay(), nullptr);
  // Dab corners run from (8, 8) to (18, 11): 5 x 5 dabs cover x 8..22 and y 8..15.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{8, 8}, {12, 10}, {22, 15}, {20, 12}})
    EXPECT_TRUE(IsBlack(b.At(x, y))) << x << "," << y;
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{7, 10}, {23, 12}, {10, 7}, {20, 16}})
    EXPECT_TRUE(IsWhite(b.At(x, y))) << x << "," << y;
  TVevozAdProc* p = b.View->Proc();
  ASSERT_EQ(p->UndoCount(), 1);
  EXPECT_EQ(p->GetUndoCaptions(0), "Paint Brush");
  p->Undo();
  EXPECT_TRUE(IsWhite(b.At(12, 10)));
}

TEST(BrushStroke, APositiveStepPutsDabsOnTheGridOneDabPerMove) {
  BrushView b;
  b.Tool->SetBrushStep(8);
  Press(*b.View, 30, 30);  // corner 28 = 8 * 3 + 4
  for (int x : {31, 35, 41}) {
    const int64_t before = b.Tool->DabCount();
    Move(*b.View, x, 30);
    EXPECT_EQ(b.Tool->DabCount() - before, 1) << x;
  }
  Release(*b.View, 41, 30);
  // Dab corners only at 28 and 36 (8k + 4): black 28..32 and 36..40, white 33..35 and 27.
  for (int x : {28, 32, 36, 40}) EXPECT_TRUE(IsBlack(b.At(x, 30))) << x;
  for (int x : {27, 33, 35, 41}) EXPECT_TRUE(IsWhite(b.At(x, 30))) << x;
}

TEST(BrushStroke, ANegativeStepHoldsTheDabUntilThePointerIsFurtherAway) {
  BrushView b;
  b.Tool->SetBrushStep(-8);
  Press(*b.View, 50, 50);
  Move(*b.View, 55, 50);
  Move(*b.View, 58, 50);
  EXPECT_GT(b.OverlayAlphaAt(50, 50), 0);
  EXPECT_EQ(b.OverlayAlphaAt(55, 50), 0);
  Move(*b.View, 59, 50);  // 9 pixels away: still the held dab, then let go
  EXPECT_EQ(b.OverlayAlphaAt(57, 50), 0);
  Move(*b.View, 60, 50);  // anchors at its own point
  EXPECT_GT(b.OverlayAlphaAt(62, 50), 0);
}

TEST(BrushStroke, StampAndDiscreteStrokesCommitAtThePress) {
  for (TIEPaintMode mode : {iepmStamp, iepmDiscrete}) {
    BrushView b;
    b.Tool->SetPaintMode(mode);
    Press(*b.View, 20, 20);
    EXPECT_EQ(b.Tool->CurrentOverlay(), nullptr) << mode;
    EXPECT_TRUE(IsBlack(b.At(20, 20))) << mode;
    Move(*b.View, 60, 20);
    EXPECT_EQ(IsBlack(b.At(60, 20)), mode == iepmDiscrete) << mode;  // stamp paints nothing while dragging
    EXPECT_TRUE(IsWhite(b.At(40, 20))) << mode;
    EXPECT_FALSE(b.View->BrushTool()->EndPainting().Right != 0) << mode;  // release finds no overlay
    Release(*b.View, 60, 20);
    EXPECT_EQ(b.View->Proc()->UndoCount(), 1) << mode;  // the moves of a discrete stroke save none
  }
}

TEST(BrushStroke, HalfTransparencyShowsAndCommitsAtHalfStrength) {
  BrushView b;
  b.Tool->SetTransparency(128);
  Press(*b.View, 100, 100);
  b.View->PaintRect(TRect{0, 0, 200, 200});
  const TRGB live = b.View->BackBuffer()->GetPixels(100, 100);
  Release(*b.View, 100, 100);
  const TRGB done = b.At(100, 100);
  EXPECT_NEAR(live.g, 127, 1);
  EXPECT_NEAR(done.g, 127, 1);
  EXPECT_TRUE(IsWhite(b.At(110, 100)));
}

TEST(BrushStroke, AnEmptyImageBrushPaintsNothingAndSavesNoUndo) {
  BrushView b;
  b.Tool->SetBrushFill(iebfImage);
  Press(*b.View, 50, 50);
  Move(*b.View, 60, 50);
  Release(*b.View, 60, 50);
  EXPECT_FALSE(b.Tool->Active());
  EXPECT_TRUE(IsWhite(b.At(50, 50)));
  EXPECT_EQ(b.View->Proc()->UndoCount(), 0);
}

TEST(BrushStroke, OnATextLayerAStrokeRaises) {
  BrushView b;
  b.View->SetLayersCurrent(b.View->LayersAdd(ielkText, 10, 10, 50, 20));
  try {
    Press(*b.View, 5, 5);
    FAIL() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "Please select image layer");
  }
  EXPECT_FALSE(b.Tool->Active());
}

TEST(BrushStroke, ThePenPaintsThroughTheViewsSamples) {
  BrushView b;
  const struct {
    uint16_t Bits;
    int32_t X, Y;
  } samples[] = {{0x0016, 30, 40}, {0x0016, 40, 40}, {0x0002, 40, 40}};
  for (const auto& s : samples) {
    TIEPointerPenInfo pen;
    pen.Pressure = 1024;
    b.View->PointerUpdate(s.Bits, TPoint{s.X, s.Y}, &pen);
  }
  EXPECT_TRUE(b.Tool->PenMode());
  EXPECT_TRUE(IsBlack(b.At(35, 40)));
  EXPECT_EQ(b.Tool->CurrentOverlay(), nullptr);
}

// The commit changes only the stroke's pixels: a palette image keeps its palette and its other
// indices, a 48-bit image every other 16-bit value.
TEST(BrushStroke, TheCommitWritesBackOnlyTheStrokesPixels) {
  {
    BrushView b(64, 48, clWhite, ie48RGB);
    TIEBitmap* bmp = b.View->IEBitmap();
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x)
        bmp->SetPixels_ie48RGB(x, y, TRGB48{uint16_t(x * 1000 + 7), uint16_t(y * 1000 + 3), 12345});
    Press(*b.View, 30, 20);
    Release(*b.View, 30, 20);
    int changed = 0;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const TRGB48 p = bmp->GetPixels_ie48RGB(x, y);
        const bool inDab = x >= 28 && x < 33 && y >= 18 && y < 23;
        if (inDab) {
          EXPECT_EQ(p.r, 0) << x << "," << y;
        } else if (p.r != uint16_t(x * 1000 + 7) || p.g != uint16_t(y * 1000 + 3) || p.b != 12345) {
          ++changed;
        }
      }
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(bmp->PixelFormat(), ie48RGB);
  }
  {
    BrushView b(64, 48, clWhite, ie24RGB);
    TIEBitmap* bmp = b.View->IEBitmap();
    // Two stripes of colours no quantiser would keep as they are, then to a palette.
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x)
        bmp->SetPixels_ie24RGB(x, y, x < 32 ? TRGB{10, 200, 30} : TRGB{250, 20, 90});
    bmp->SetPixelFormat(ie8p);
    std::vector<TRGB> palette;
    for (int32_t i = 0; i < bmp->GetPaletteLen(); ++i) palette.push_back(bmp->GetPalette(i));
    std::vector<uint8_t> before;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) before.push_back(bmp->GetPixels_ie8(x, y));
    b.Tool->SetBrushColor(TColor(0x0CC620));  // r 32, g 198, b 12: near the first stripe's colour
    Press(*b.View, 50, 20);
    Release(*b.View, 50, 20);
    ASSERT_EQ(bmp->PixelFormat(), ie8p);
    for (int32_t i = 0; i < int32_t(palette.size()); ++i) {
      const TRGB p = bmp->GetPalette(i);
      EXPECT_TRUE(p.r == palette[size_t(i)].r && p.g == palette[size_t(i)].g && p.b == palette[size_t(i)].b) << i;
    }
    int others = 0;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const bool inDab = x >= 48 && x < 53 && y >= 18 && y < 23;
        if (!inDab) others += bmp->GetPixels_ie8(x, y) != before[size_t(y * 64 + x)];
      }
    EXPECT_EQ(others, 0);
    // The painted pixel takes the palette entry nearest to the brush colour: the first stripe's.
    EXPECT_EQ(bmp->GetPixels_ie8(50, 20), before[size_t(20 * 64 + 10)]);
  }
}

TEST(BrushStroke, TheMouseModesEnableTheBrushLikeToolsTheyName) {
  auto v = PaintView(100, 100);
  EXPECT_FALSE(v->IsAnyCursorToolEnabled());
  const struct {
    TIEMouseInteractItems Item;
    TIECursorToolInteraction* (*Tool)(TVevozAdView&);
  } rows[] = {{miBrushTool, [](TVevozAdView& w) -> TIECursorToolInteraction* { return w.BrushTool(); }},
              {miRetouchTool, [](TVevozAdView& w) -> TIECursorToolInteraction* { return w.RetouchTool(); }},
              {miCloneTool, [](TVevozAdView& w) -> TIECursorToolInteraction* { return w.CloneTool(); }}};
  for (const auto& r : rows) {
    v->SetMouseInteractGeneral({r.Item});
    EXPECT_TRUE(r.Tool(*v)->Enabled()) << r.Item;
    EXPECT_EQ(v->FirstEnabledCursorTool(), r.Tool(*v)) << r.Item;
    EXPECT_TRUE(v->IsAnyCursorToolEnabled()) << r.Item;
  }
  v->SetMouseInteractGeneral({miScroll});
  for (const auto& r : rows) EXPECT_FALSE(r.Tool(*v)->Enabled()) << r.Item;
  EXPECT_FALSE(v->IsAnyCursorToolEnabled());
  EXPECT_EQ(v->FirstEnabledCursorTool(), nullptr);
  EXPECT_EQ(v->CurrZoneCursor(), iecsDefault);  // the last tool to go cleared the brush cursor
}

TEST(BrushStroke, TheCommitTouchesTheAlphaChannelOnlyWhereItMust) {
  {
    BrushView b;
    Press(*b.View, 50, 50);
    Release(*b.View, 50, 50);
    EXPECT_FALSE(b.View->IEBitmap()->HasAlphaChannel());  // an opaque stroke on an opaque image
  }
  BrushView b;
  b.View->IEBitmap()->AlphaChannel()->Fill(100.0);
  Press(*b.View, 50, 50);
  Release(*b.View, 50, 50);
  EXPECT_EQ(b.AlphaAt(50, 50), 255);
  EXPECT_EQ(b.AlphaAt(60, 50), 100);
  EXPECT_FALSE(b.View->IEBitmap()->AlphaChannel()->Full());
}

// A continuous stroke mixes each dab into the overlay by the dab's alpha as the renderer draws:
// white laid by alpha a over black shows a, and a pixel the dab covers fully takes its colour.
TEST(BrushStroke, EachDabMixesIntoTheOverlayByItsAlpha) {
  BrushView b;
  b.Tool->SetPaintMode(iepmContinuous);
  b.Tool->SetBrushFill(iebfImage);
  // Columns: white at alpha 64, black, white at alpha 32, black, black (the last three opaque).
  TIEBitmap* img = b.Tool->BrushImage();
  img->Allocate(5, 5, ie24RGB);
  TIEBitmap* a = img->AlphaChannel();
  const uint8_t grey[5] = {255, 0, 255, 0, 0}, alpha[5] = {64, 255, 32, 255, 255};
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      img->SetPixels_ie24RGB(x, y, TRGB{grey[x], grey[x], grey[x]});
      a->SetPixels_ie8(x, y, alpha[x]);
    }
  a->SetFull(false);
  b.Tool->BrushImageChanged();
  Press(*b.View, 50, 50);  // the dab's corner at (48, 48)
  Move(*b.View, 51, 50);   // one more, a pixel to the right
  TIEBitmap* o = b.Tool->CurrentOverlay();
  ASSERT_NE(o, nullptr);
  auto at = [&](int32_t x) {
    return o->GetPixels_ie24RGB(x - b.Tool->CurrentOverlayPos().X, 50 - b.Tool->CurrentOverlayPos().Y);
  };
  // The second dab's columns over the first's one column further.
  EXPECT_EQ(at(49), (TRGB{64, 64, 64}));  // white by 64 over black
  EXPECT_EQ(at(50), (TRGB{0, 0, 0}));     // opaque black over white by 32
  EXPECT_EQ(at(51), (TRGB{32, 32, 32}));  // white by 32 over black
  EXPECT_EQ(at(52), (TRGB{0, 0, 0}));
  EXPECT_EQ(b.OverlayAlphaAt(49, 50), 255);  // the larger of the two alphas
  EXPECT_EQ(b.OverlayAlphaAt(51, 50), 255);
  Release(*b.View, 51, 50);
}
