// The selection drawn into the view's back buffer: the selected area inverted, or the outside shaded.
#include <gtest/gtest.h>

#include "platform/gui/canvas.h"
#include "platform/gui/colors.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

TEST(SelectionOverlay, FilledInvertsTheSelectionAndMarkOuterShadesTheRest) {
  struct Case {
    const char* name;
    TIESelectionOption option;
    TColor inside, outside;
  } cases[] = {
      {"filled", iesoFilled, clBlack, clWhite},
      {"mark outer", iesoMarkOuter, clWhite, TColor(0x808080)},
  };
  for (const Case& c : cases) {
    auto v = viewtest::SelectionView(100, 80, clWhite);
    v->SetSelectionMarkOuterStyle(128, clBlack, true);
    TIESelectionOptions o = v->SelectionOptions();
    o.Exclude(iesoAnimated);
    o.Include(c.option);
    v->SetSelectionOptions(o);
    v->Select(10, 10, 50, 30, iespReplace);
    v->Repaint();
    TCanvas* s = v->Surface()->Canvas();
    // Well inside and well outside the rectangle, away from the outline and its grips.
    EXPECT_EQ(s->Pixels(v->XBmp2Scr(30), v->YBmp2Scr(20)), c.inside) << c.name;
    const TColor out = s->Pixels(v->XBmp2Scr(80), v->YBmp2Scr(60));
    EXPECT_NEAR(int(out & 0xFF), int(c.outside & 0xFF), 1) << c.name;
    // Hidden, the overlay is not drawn.
    v->SetVisibleSelection(false);
    v->Repaint();
    EXPECT_EQ(s->Pixels(v->XBmp2Scr(30), v->YBmp2Scr(20)), clWhite) << c.name;
  }
}

} // namespace
