// The fill tool: colour and alpha fills, the colour picker, the text stamp, and the mouse modes
// that choose them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "platform/gui/input_state.h"
#include "support/gui_app.h"
#include "view/tool_brush.h"
#include "view/tool_fill.h"
#include "view/tool_rotate.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// A 200 x 150 view showing a W x H ie24RGB picture whose pixels Paint gives, with the fill tool in
// the mode of Item; the pointer works in bitmap pixels.
struct FillFixture {
  std::unique_ptr<TVevozAdView> v;
  TIEFillToolInteraction* fill = nullptr;
  std::vector<std::pair<TIEUserInteractionEvent, int32_t>> events;
  FillFixture(int32_t W, int32_t H, const std::function<TRGB(int32_t, int32_t)>& Paint,
              TIEMouseInteractItems Item = miAreaFill) {
    // Key state is shared by the whole process, so a key left down by an earlier test could turn a
    // click here into another kind of fill.
    IEResetInputState();
    v = viewtest::ShownView(200, 150);
    v->IEBitmap()->Allocate(W, H, ie24RGB);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        v->IEBitmap()->SetPixels_ie24RGB(x, y, Paint(x, y));
    v->Update();
    v->SetMouseInteractGeneral({Item});
    fill = v->FillTool();
    v->Proc()->SetAutoUndo(true);
    // The callback holds this, so a fixture must stay where it was built; moving it would leave
    // the view writing to the old events list.
    v->OnUserInteraction = [this](TObject*, TIEUserInteractionEvent e, int32_t i) {
      events.push_back({e, i});
    };
    v->PaintInvalid();
  }
  // Presses and releases at one point with the same button and shift state. bx and by are bitmap
  // pixels and are converted first, since the mouse handlers take view coordinates.
  void Click(int32_t bx, int32_t by, TShiftState s = {}, TMouseButton b = mbLeft) {
    const int32_t x = v->XBmp2Scr(bx), y = v->YBmp2Scr(by);
    v->DoMouseDown(b, s, x, y);
    v->DoMouseUp(b, s, x, y);
  }
  TRGB At(int32_t x, int32_t y) { return v->IEBitmap()->GetPixels_ie24RGB(x, y); }
  // Counts over everything since construction or the last events.clear(); the comparison adds 1
  // for each match.
  int32_t Count(TIEUserInteractionEvent e) const {
    int32_t n = 0;
    for (const auto& p : events)
      n += p.first == e;
    return n;
  }
};

TRGB Grey(uint8_t g) {
  return TRGB{g, g, g};
}
constexpr TRGB kRed{0, 0, 255};

TEST(FillTool, TheModesShareOneToolAndSetItsMode) {
  FillFixture f(10, 10, [](int32_t, int32_t) { return Grey(0); });
  const struct {
    TIEMouseInteractItems Item;
    TIEFillToolMode Mode;
  } cases[] = {{miAreaFill, ieftmColorFill},
               {miAlphaFill, ieftmAlphaFill},
               {miColorPicker, ieftmColorPicker},
               {miText, ieftmText}};
  for (const auto& c : cases) {
    f.v->SetMouseInteractGeneral({c.Item});
    EXPECT_EQ(f.v->FillTool(), f.fill);
    EXPECT_EQ(f.fill->Mode(), c.Mode);
    EXPECT_TRUE(f.fill->Enabled());
  }
  f.v->SetMouseInteractGeneral({miZoom});
  EXPECT_FALSE(f.fill->Enabled());
  // Four fill modes and zoom have been chosen by now. A separate tool kept for each would make at
  // least five entries, so three shows the sharing.
  EXPECT_EQ(f.v->UserInteractions().size(), 3u);
  EXPECT_TRUE(f.fill->ColorSelectActions() == (TIEColorSelectActions{ieccBrushColor, ieccFillColor}));
}

TEST(FillTool, ToleranceZeroOnAOnePixelCheckerboardFillsOnePixel) {
  // (6 + 6) % 2 is 0, so the clicked pixel is 255 and its four edge neighbours are 0. The diagonal
  // neighbours are 255 too, so a fill that also spread across corners would take more than one
  // pixel.
  FillFixture f(20, 20, [](int32_t x, int32_t y) { return Grey((x + y) % 2 ? 0 : 255); });
  f.fill->SetColorFillValue(clRed);
  f.Click(6, 6);
  int32_t changed = 0;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x)
      changed += f.At(x, y).r == 255 && f.At(x, y).g == 0;
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(f.At(6, 6).r, 255);
  EXPECT_EQ(f.At(6, 6).b, 0);
  EXPECT_EQ(f.v->Proc()->UndoCount(), 1);
  ASSERT_EQ(f.Count(ieiColorFill), 1);
  EXPECT_EQ(f.events.back().second, int32_t(clRed));
}

TEST(FillTool, ShiftAddsTenToTheToleranceAndTurnsOnTheMaxFilter) {
  // Columns 0-9 grey 100, 10-14 grey 112, the rest grey 200.
  auto paint = [](int32_t x, int32_t) { return Grey(x < 10 ? 100 : x < 15 ? 112 : 200); };
  const struct {
    TShiftState Shift;
    int32_t LastFilled;
  } cases[] = {{{}, 9}, {{ssShift}, 15}};
  for (const auto& c : cases) {
    FillFixture f(30, 6, paint);
    // With tolerance 5, grey 112 is 12 away from the clicked 100 and stops the fill at column 9.
    // Shift makes it 15, which takes in columns 10 to 14 but not grey 200. The max filter then
    // widens the area by one pixel, hence 15 and not 14 as the last column.
    f.fill->SetTolerance(5);
    f.fill->SetColorFillValue(clRed);
    f.Click(2, 2, c.Shift);
    for (int32_t x = 0; x < 30; ++x)
      EXPECT_EQ(f.At(x, 3).r == 255 && f.At(x, 3).g == 0, x <= c.LastFilled) << x;
  }
}

TEST(FillTool, AltOrTheAlphaModeFillsTheAlpha) {
  const struct {
    TIEMouseInteractItems Item;
    bool Alt;
  } cases[] = {{miAreaFill, true}, {miAlphaFill, false}};
  for (const auto& c : cases) {
    FillFixture f(
        10, 10, [](int32_t x, int32_t) { return Grey(x < 5 ? 50 : 150); }, c.Item);
    f.fill->SetAlphaFillValue(40);
    // Alt is read from the key state, not from the shift state Click passes, so it has to be down
    // before the click and up again after it.
    IESetKeyPressed(VK_MENU, c.Alt);
    f.Click(1, 1);
    IESetKeyPressed(VK_MENU, false);
    TIEBitmap* b = f.v->IEBitmap();
    ASSERT_TRUE(b->HasAlphaChannel());
    EXPECT_EQ(b->AlphaChannel()->GetPixels_ie8(2, 2), 40);
    EXPECT_EQ(b->AlphaChannel()->GetPixels_ie8(7, 2), 255);
    EXPECT_EQ(f.At(2, 2).r, 50);
    ASSERT_EQ(f.Count(ieiAlphaFill), 1);
    EXPECT_EQ(f.events.back().second, 40);
    EXPECT_EQ(f.Count(ieiColorFill), 0);
  }
}

TEST(FillTool, AnErasedAreaFillsAsOneWhateverColoursLieUnderIt) {
  // Every pixel a colour of its own; a block in the middle erased (alpha 0, colours kept).
  auto paint = [](int32_t x, int32_t y) { return TRGB{uint8_t(x * 20), uint8_t(y * 30), uint8_t(x * y * 7)}; };
  auto erased = [](int32_t x, int32_t y) { return x >= 4 && x <= 9 && y >= 2 && y <= 5; };
  FillFixture f(12, 8, paint);
  TIEBitmap* b = f.v->IEBitmap();
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x)
      b->SetAlpha(x, y, erased(x, y) ? 0 : 255);
  f.fill->SetColorFillValue(clRed);
  // The clicked pixel is (120, 90, 126) and its right neighbour (140, 90, 147), so a fill that
  // went by colour at a low tolerance would stop at once. The shared alpha of 0 is what joins the
  // block.
  f.Click(6, 3);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      EXPECT_EQ(f.At(x, y), erased(x, y) ? (TRGB{0, 0, 255}) : paint(x, y)) << x << "," << y;
      // The filled block becomes opaque again, so after the fill alpha is 255 both in and out of
      // the block.
      EXPECT_EQ(b->GetAlpha(x, y), 255) << x << "," << y;
    }
}

TEST(FillTool, ALeftPickAssignsTheColourAndARightPickOnlyTellsIt) {
  FillFixture f(
      10, 10,
      [](int32_t x, int32_t) {
        // TRGB lists blue first, so this is blue 30, green 20, red 10, while the TColor below
        // carries red in its low byte.
        return x < 5 ? TRGB{30, 20, 10} : Grey(0);
      },
      miColorPicker);
  const TColor picked = 0x1E140A; // red 10, green 20, blue 30
  f.fill->SetColorSelectActions({ieccFillColor, ieccBrushColor, ieccBackground, ieccRotateBackground});
  // The right click comes first, while the targets do not hold the picked colour yet; after a left
  // pick they would, and the checks that nothing was assigned would mean nothing.
  f.Click(2, 2, {}, mbRight);
  ASSERT_EQ(f.Count(ieiColorPickerClick), 1);
  EXPECT_EQ(f.events.back().second, picked);
  EXPECT_EQ(f.fill->ColorFillValue(), TColor(0xFFFFFF));
  EXPECT_NE(f.v->BrushTool()->BrushColor(), picked);
  EXPECT_NE(f.v->Background(), picked);
  f.Click(2, 2);
  EXPECT_EQ(f.Count(ieiColorPickerClick), 2);
  EXPECT_EQ(f.fill->ColorFillValue(), picked);
  EXPECT_EQ(f.v->BrushTool()->BrushColor(), picked);
  EXPECT_EQ(f.v->Background(), picked);
  EXPECT_EQ(f.v->RotateTool()->BackgroundColor(), picked);
  // The image itself is never touched by a pick.
  EXPECT_EQ(f.v->Proc()->UndoCount(), 0);
}

TEST(FillTool, AShapeLayerIsPickedFromItsOwnBitmapButNeverFilled) {
  FillFixture f(
      100, 80, [](int32_t, int32_t) { return Grey(255); }, miColorPicker);
  const int32_t s = f.v->LayersAdd(ielkShape, 20, 20, 40, 30);
  TIELayer* l = f.v->GetLayer(s);
  // Fill and border get the same red, so the picked colour does not depend on which part of the
  // shape lies under the click.
  l->SetFillColor(clRed);
  l->SetBorderColor(clRed);
  // With the white background current, a red pick can only come from the shape under the pointer,
  // which spans 20 to 59 by 20 to 49.
  f.v->SetLayersCurrent(0);
  f.v->PaintInvalid();
  f.fill->SetColorSelectActions({ieccFillColor});
  f.Click(40, 35);
  ASSERT_EQ(f.Count(ieiColorPickerClick), 1);
  EXPECT_EQ(f.events.back().second, int32_t(clRed));

  f.v->SetMouseInteractGeneral({miAreaFill});
  f.fill->SetColorFillValue(clBlue);
  f.events.clear();
  f.Click(40, 35);
  EXPECT_EQ(f.Count(ieiColorFill), 0);
  // White has r 255 and clBlue would bring it to 0, so this is the check that would catch a fill
  // of the background.
  EXPECT_EQ(f.At(40, 35).r, 255);
  EXPECT_EQ(f.At(40, 35).b, 255);
  EXPECT_EQ(f.v->Proc()->UndoCount(), 0);
}

TEST(FillTool, HoveringFiresOncePerPoint) {
  FillFixture f(
      10, 10, [](int32_t x, int32_t) { return Grey(uint8_t(x * 10)); }, miColorPicker);
  const int32_t x = f.v->XBmp2Scr(3), y = f.v->YBmp2Scr(4);
  f.v->DoMouseMove({}, x, y);
  f.v->DoMouseMove({}, x, y);
  ASSERT_EQ(f.Count(ieiColorPickerHover), 1);
  // Column 3 is grey 30, which is 0x1E in each channel.
  EXPECT_EQ(f.events.back().second, 0x1E1E1E);
  f.v->DoMouseMove({}, x + 1, y);
  EXPECT_EQ(f.Count(ieiColorPickerHover), 2);
  // Off the picture nothing is told.
  f.v->DoMouseMove({}, f.v->XBmp2Scr(0) - 5, y);
  EXPECT_EQ(f.Count(ieiColorPickerHover), 2);
}

// Text is measured and drawn through the GUI application's fonts.
class FillToolText : public pixtest::TGuiSuite<"fill_tool_text_test"> {};

TEST_F(FillToolText, TheTextStampWritesTheTextAtTheClick) {
  FillFixture f(
      160, 120, [](int32_t, int32_t) { return Grey(0); }, miText);
  f.fill->TextString = "Hi";
  f.fill->TextFont->SetSize(20);
  f.Click(10, 10);
  EXPECT_EQ(f.Count(ieiColorFill), 1);
  EXPECT_EQ(f.v->Proc()->UndoCount(), 1);
  // Yellow ink right and below the click, nothing above or left of it.
  int32_t ink = 0, stray = 0;
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 160; ++x) {
      const TRGB p = f.At(x, y);
      const bool yellow = p.r > 128 && p.g > 128 && p.b < 64;
      (x >= 10 && y >= 10 ? ink : stray) += yellow;
    }
  EXPECT_GT(ink, 20);
  EXPECT_EQ(stray, 0);
}

} // namespace
