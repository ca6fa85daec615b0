// Aids drawn over the image, the context menu and hover toolbar by mode, and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "platform/gui/canvas.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// Checks what the view paints over its bitmap and how it answers right clicks, hovering and keys.
// Every test starts from WhiteView, which clears the shared input state, sizes the control (w, h)
// and the bitmap (bw, bh) separately and makes both white, so that a drawn line or dot stands out.
// The grid tests set a kind, repaint and probe single pixels, since a changed setting has to be
// painted before ShownPixel can see it. The menu tests read the menu model instead, and one of
// them borrows the global settings for a moment.
std::unique_ptr<TVevozAdView> WhiteView(int32_t w, int32_t h, int32_t bw, int32_t bh) {
  IEResetInputState();
  auto v = viewtest::ShownView(w, h);
  v->SetBackground(clWhite);
  v->IEBitmap()->Allocate(bw, bh, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  v->Update();
  return v;
}

using viewtest::ShownPixel;

TEST(ViewOverlays, PixelGridFollowsThePixelsAndMarksMajorLines) {
  auto v = WhiteView(100, 100, 10, 10);
  // On white, an inverted line and a black major line would both come out black. On black only the
  // inverted one turns white, so the two kinds can be told apart.
  v->IEBitmap()->Fill(double(clBlack));
  v->SetZoom(400);
  v->SetDisplayGridKind(iedgPixelGrid);
  v->SetGridMajorStep(2);
  v->Repaint();
  EXPECT_EQ(ShownPixel(*v, 4, 2), clWhite);  // line 1 at round(0 + 1 * 40 / 10), inverted
  EXPECT_EQ(ShownPixel(*v, 5, 2), clBlack);
  EXPECT_EQ(ShownPixel(*v, 8, 2), clBlack);  // line 2 is a major one: copied in the pen's colour
  EXPECT_EQ(ShownPixel(*v, 2, 12), clWhite);
  v->SetZoom(300);  // below the grid's zoom: nothing
  v->Repaint();
  EXPECT_EQ(ShownPixel(*v, 3, 1), clBlack);
}

TEST(ViewOverlays, AutoGridSwitchesAtTheMinimumZoom) {
  auto v = WhiteView(100, 100, 10, 10);
  v->SetDisplayGridKind(iedgAuto);
  v->SetZoom(399);
  EXPECT_EQ(v->GetEffectiveGridKind(), iedgGuideLines);
  v->SetZoom(400);
  EXPECT_EQ(v->GetEffectiveGridKind(), iedgPixelGrid);
  // Switching the grid on keeps a kind already chosen, but switching it off overwrites the kind
  // with iedgNone, so iedgAuto has to be set again below.
  v->SetDisplayGridKind(iedgGuideLines);
  v->SetDisplayGrid(true);
  EXPECT_EQ(v->DisplayGridKind(), iedgGuideLines);
  v->SetDisplayGrid(false);
  EXPECT_EQ(v->DisplayGridKind(), iedgNone);
  v->SetDisplayGridKind(iedgAuto);
  v->SetZoom(100);
  // At 399 % auto meant guide lines; with a ruler shown, the same choice below 400 % becomes ruler
  // guides.
  v->SetShowRulers(TRulerDirs{rdHorizontal});
  EXPECT_EQ(v->GetEffectiveGridKind(), iedgRulerGuides);
}

TEST(ViewOverlays, SnapPointsLieOnMultiplesOfTheSnapDistance) {
  for (int32_t dist : {10, 4}) {
    auto v = WhiteView(60, 60, 60, 60);
    v->SetDisplayGridKind(iedgSnapPoints);
    v->SetLayersSnapDist(dist);
    v->Repaint();
    int32_t dots = 0;
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 60; ++x)
        if (ShownPixel(*v, x, y) == clBlack) {
          ++dots;
          EXPECT_EQ(x % dist, 0);
          EXPECT_EQ(y % dist, 0);
        }
    // The loop's checks also pass on an empty picture, so the count is what proves that dots were
    // drawn: 10, 20, 30, 40 and 50 each way make 5 * 5 = 25. 0 is a multiple as well but gets no
    // dot.
    EXPECT_EQ(dots, dist == 10 ? 25 : 0);  // 10..50 both ways; a distance under 5 shows none
  }
}

TEST(ViewOverlays, GuideLinesSplitTheImageArea) {
  auto v = WhiteView(120, 120, 120, 120);
  v->SetDisplayGridKind(iedgGuideLines);
  v->Repaint();
  // The lines fall on 20, 40, 60, 80 and 100. The other coordinate, 7, lies between them, so each
  // probe meets one line at most.
  EXPECT_EQ(ShownPixel(*v, 20, 7), clBlack);  // 5 lines at round(i * 120 / 6)
  EXPECT_EQ(ShownPixel(*v, 21, 7), clWhite);
  EXPECT_EQ(ShownPixel(*v, 7, 100), clBlack);
}

TEST(ViewMenus, RightClickOffersTheMenuOfTheMode) {
  auto v = WhiteView(100, 100, 100, 100);
  v->SetPopupMenus(TIEViewModes{ievEditing, ievSelection});
  bool handled = false;
  v->DoContextPopup(TPoint{50, 50}, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(v->PopupMenu().Id, 11000 + ievEditing);
  v->SetSelectionBase(iesbBitmap);
  v->SelectRect(10, 10, 40, 40, iespReplace, false, false);
  v->EndSelect();
  // (20, 20) lies inside the 10..40 selection and (60, 60) outside it: the clicked point picks the
  // menu, not the mere existence of a selection.
  v->DoContextPopup(TPoint{20, 20}, handled);
  EXPECT_EQ(v->PopupMenu().Id, 11000 + ievSelection);
  v->DoContextPopup(TPoint{60, 60}, handled);
  EXPECT_EQ(v->PopupMenu().Id, 11000 + ievEditing);
  // Each entry is enabled as its command can run now: Cut with the selection, Undo without an edit not.
  const auto& items = v->PopupMenu().Items;
  const auto enabled = [&](const char* Caption) {
    const auto i = std::find_if(items.begin(), items.end(), [&](const TIEMenuItem& i) { return i.Caption == Caption; });
    // A missing caption makes the lambda return false, which would satisfy the check on Undo; this
    // expectation makes it fail instead.
    EXPECT_NE(i, items.end()) << Caption;
    return i != items.end() && i->Enabled;
  };
  EXPECT_TRUE(enabled("Cut"));
  EXPECT_TRUE(enabled("Rotate Left"));
  EXPECT_FALSE(enabled("Undo"));
  v->SetHasOwnPopupMenu(true);
  v->DoContextPopup(TPoint{60, 60}, handled);
  EXPECT_FALSE(handled);
}

TEST(ViewMenus, MenusAndToolbarsAreBuiltFromTheSettingsButtonLists) {
  TIEGlobalSettings* s = IEGlobalSettings();
  // A copy, because the setter below replaces the list in settings that other tests share.
  const TVevozAdViewButtons saved = s->ImageViewingPopupMenu();
  s->SetImageViewingPopupMenu(TVevozAdViewButtons{ivbMouseMeasure, ivbImageZoom});
  auto v = WhiteView(100, 100, 100, 100);
  const TIEMenuModel m = v->MenuModel(ievViewing);
  // Restored as soon as the model is built and before any check, so that the toolbar below and
  // later tests get the usual lists.
  s->SetImageViewingPopupMenu(saved);
  std::vector<std::string> captions;
  std::vector<bool> enabled;
  for (const TIEMenuItem& i : m.Items) {
    captions.push_back(i.Caption);
    enabled.push_back(i.Enabled);
  }
  // Measure is named first in the list yet comes last here: the menu has its own order. One button
  // can bring several entries, and the "-" between groups counts as a disabled item.
  EXPECT_EQ(captions, (std::vector<std::string>{"Zoom In", "Zoom Out", "Fit", "Actual Size", "-", "Measure"}));
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, true, false, true}));
  const TIEMenuModel t = v->ToolbarModel(ievEditing);
  EXPECT_EQ(t.Id, 12000 + ievEditing);
  ASSERT_FALSE(t.Items.empty());
  EXPECT_EQ(t.Items.front().Caption, "Open...");
  // The view's own commands act.
  for (const TIEMenuItem& i : t.Items)
    if (i.Caption == "Zoom In") v->ExecuteMenuCommand(i.Command);
  EXPECT_GT(v->Zoom(), 100);
}

TEST(ViewMenus, HoverToolbarPrefersLayersThenSelectionThenTheViewModes) {
  auto v = WhiteView(100, 100, 100, 100);
  v->SetAutoToolbars(TIEViewModes{ievViewing, ievEditing, ievSelection, ievLayerSelection});
  // Viewing and editing are both allowed and nothing is selected, so editing goes before viewing.
  EXPECT_EQ(v->HoverToolbarMode(), ievEditing);
  v->SetSelectionBase(iesbBitmap);
  v->SelectRect(10, 10, 40, 40, iespReplace, false, false);
  v->EndSelect();
  v->UpdateHoverToolbar();
  EXPECT_EQ(v->HoverToolbarMode(), ievSelection);
  TIEBitmap pic(20, 20, ie24RGB);
  v->LayersAdd(&pic, 30, 30, true);
  // The bitmap selection stays in place, so the result below shows that a selected layer outranks
  // it.
  v->GetLayer(1)->SetIE_SelectedEx(true);
  v->UpdateHoverToolbar();
  EXPECT_EQ(v->HoverToolbarMode(), ievLayerSelection);
}

TEST(ViewKeys, ArrowsScrollOnlyWhenAllowedAndHandlersMayClaimKeys) {
  auto v = WhiteView(100, 100, 400, 400);
  v->SetViewXY(50, 50);
  // The 400 pixel bitmap leaves room to scroll in a 100 pixel view. A plain arrow moves by 1 (50
  // to 51), one with Shift by 10 (51 to 61).
  IESetKeyPressed(VK_RIGHT, true);
  EXPECT_TRUE(v->WantSpecialKey(VK_RIGHT, {}));
  EXPECT_EQ(v->ViewX(), 51);
  EXPECT_TRUE(v->WantSpecialKey(VK_RIGHT, {ssShift}));
  EXPECT_EQ(v->ViewX(), 61);
  // An empty option set takes the arrows' scrolling away, so the position stays at 61.
  v->SetSelectionOptions(TIESelectionOptions{});
  v->WantSpecialKey(VK_RIGHT, {});
  EXPECT_EQ(v->ViewX(), 61);
  IESetKeyPressed(VK_RIGHT, false);
  EXPECT_FALSE(v->WantSpecialKey(VK_RETURN, {}));
  v->OnSpecialKey = [](TObject*, uint16_t key, TShiftState, bool& handled) { handled = key == VK_RETURN; };
  EXPECT_TRUE(v->WantSpecialKey(VK_RETURN, {}));

  std::vector<std::pair<uint16_t, bool>> seen;
  v->OnVirtualKey = [&](TObject*, uint16_t key, uint32_t, bool down) { seen.push_back({key, down}); };
  uint16_t k = 'A';
  v->DoKeyDown(k, {});
  v->DoKeyUp(k, {});
  EXPECT_EQ(seen, (std::vector<std::pair<uint16_t, bool>>{{'A', true}, {'A', false}}));
}

TEST(ViewKeys, LeavingTheControlErasesTheZoneCursor) {
  auto v = WhiteView(100, 100, 100, 100);
  // Painting first clears what the setup invalidated, so that the rectangle checked below is the
  // cursor's alone.
  v->Repaint();
  v->IE_SetZoneCursorRect(TRect{10, 10, 30, 30});
  v->DoMouseLeave();
  EXPECT_EQ(v->InvalidRect(), (TRect{10, 10, 30, 30}));
  EXPECT_EQ(v->ZoneCursorRect(), TRect{});
}

}  // namespace
