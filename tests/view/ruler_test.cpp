// The view's rulers: the room they take from the image area, their count following zoom and
// scroll, the label step, inversion and values outside the image, grips under the mouse and the
// arrow keys, labels a handler rewrites, the ruler guides; the hint box on the painted view.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/input_state.h"
#include "view/vevozad_view.h"
#include "view/view_rulers.h"
#include "view_test_support.h"

namespace {

// A frameless 200 x 150 view over a white Width x Height image, at 100 %, centred, both rulers
// shown.
std::unique_ptr<TVevozAdView> RulerView(int32_t Width, int32_t Height, TRulerDirs Rulers = {rdHorizontal, rdVertical}) {
  IEResetInputState();
  auto v = viewtest::ShownView(200, 150, false);
  v->SetBackground(clWhite);
  v->IEBitmap()->Allocate(Width, Height, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  v->SetCenter(true);
  v->SetShowRulers(Rulers);
  return v;
}

using viewtest::ShownPixel;

TEST(ViewRulers, ShownRulersTakeTheirAreaFromTheImageArea) {
  auto v = RulerView(400, 300);
  const int32_t s = v->RulerParams()->Ruler(rdHorizontal).Size;
  EXPECT_EQ(v->RulerAreaTop(), s);
  EXPECT_EQ(v->RulerAreaLeft(), s);
  EXPECT_EQ(v->RulerAreaRight(), 0);
  EXPECT_EQ(v->GetExtentX(), 200 - s);
  EXPECT_EQ(v->GetExtentY(), 150 - s);
  EXPECT_EQ(v->GetClientWidthEx(), 200);
  EXPECT_EQ(v->OffX(), s);  // the image starts beside the ruler
  EXPECT_EQ(v->OffY(), s);
  int32_t mx, my;
  v->GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 401 - (200 - s));  // one more bitmap column of slack past the client
  // The image area centres across its own width, but down the whole client height.
  v->CenterImage();
  EXPECT_EQ(v->ViewX(), (400 - (200 - s)) / 2);
  EXPECT_EQ(v->ViewY(), (300 - 150) / 2);
  // A small image centres inside the area between the rulers.
  auto small = RulerView(100, 50);
  EXPECT_EQ(small->OffX(), s + (200 - s - 100) / 2);
  EXPECT_EQ(small->OffY(), s + (150 - s - 50) / 2);
  // The horizontal ruler moved to the bottom, the vertical one hidden.
  small->RulerParams()->Ruler(rdHorizontal).FarSide = true;
  small->SetShowRulers({rdHorizontal});
  EXPECT_EQ(small->RulerAreaTop(), 0);
  EXPECT_EQ(small->RulerAreaBottom(), s);
  EXPECT_EQ(small->RulerAreaLeft(), 0);
  EXPECT_EQ(small->OffY(), (150 - s - 50) / 2);
  const TRect r = small->RulerParams()->RulerRect(rdHorizontal);
  EXPECT_EQ(r.Top, 150 - s);
  EXPECT_EQ(r.Bottom, 150);
  small->SetShowRulers({});
  EXPECT_EQ(small->GetExtentY(), 150);
  EXPECT_EQ(small->OffX(), (200 - 100) / 2);
}

TEST(ViewRulers, TheStartValueFollowsScrollZoomAndUnit) {
  auto v = RulerView(400, 300);
  TIEViewRulerParams* r = v->RulerParams();
  r->Ruler(rdHorizontal).Units = ieuPixels;
  EXPECT_DOUBLE_EQ(r->StartValue(rdHorizontal), 0);
  v->SetViewX(50);
  EXPECT_DOUBLE_EQ(r->StartValue(rdHorizontal), 50);
  v->SetViewY(30);
  EXPECT_DOUBLE_EQ(r->StartValue(rdVertical), 30);
  // A value lands where its bitmap column is shown.
  EXPECT_EQ(r->ValueToClient(rdHorizontal, 120), v->XBmp2Scr(120));
  EXPECT_DOUBLE_EQ(r->ClientToValue(rdHorizontal, v->XBmp2Scr(120)), 120);
  v->SetZoom(200);
  v->SetViewX(100);
  EXPECT_DOUBLE_EQ(r->PixelsPerUnit(rdHorizontal), 2);
  EXPECT_DOUBLE_EQ(r->StartValue(rdHorizontal), 50);
  // Inches at 100 DPI: 200 screen pixels per inch at 200 %.
  v->SetDPI(100, 100);
  r->Ruler(rdHorizontal).Units = ieuInches;
  EXPECT_DOUBLE_EQ(r->PixelsPerUnit(rdHorizontal), 200);
  EXPECT_DOUBLE_EQ(r->StartValue(rdHorizontal), 0.5);
  EXPECT_DOUBLE_EQ(r->ImageSize(rdHorizontal), 4);
}

TEST(ViewRulers, TheLabelStepDoublesUntilTheLabelsStandApart) {
  struct Case {
    double zoom, frequency;
    int32_t spacing;
    TIEUnits units;
    double step;
  } cases[] = {
      {100, 1, 50, ieuPixels, 64}, {400, 1, 50, ieuPixels, 16}, {100, 1, 0, ieuPixels, 1},
      {100, 10, 50, ieuPixels, 80}, {100, 25, 20, ieuPixels, 25}, {100, 1, 50, ieuInches, 1},
      {25, 0.5, 30, ieuInches, 2},
  };
  for (const Case& c : cases) {
    auto v = RulerView(400, 300);
    v->SetDPI(100, 100);
    v->SetZoom(c.zoom);
    TIEViewRuler& ru = v->RulerParams()->Ruler(rdHorizontal);
    ru.LabelFrequency = c.frequency;
    ru.MinLabelSpacing = c.spacing;
    ru.Units = c.units;
    EXPECT_DOUBLE_EQ(v->RulerParams()->LabelStep(rdHorizontal), c.step) << c.zoom << " " << c.frequency;
  }
}

TEST(ViewRulers, InvertedRulersCountFromTheFarEdgeAndOutsideValuesAreOptional) {
  auto v = RulerView(400, 300);
  TIEViewRulerParams* r = v->RulerParams();
  const int32_t s = r->Ruler(rdHorizontal).Size;
  r->Ruler(rdHorizontal).Inverted = true;
  // The image's right edge is at s + 400; the span ends at the client's right edge.
  EXPECT_DOUBLE_EQ(r->StartValue(rdHorizontal), s + 400 - 200);
  EXPECT_EQ(r->ValueToClient(rdHorizontal, 0), s + 400);
  EXPECT_EQ(r->ValueToClient(rdHorizontal, 400), s);
  EXPECT_DOUBLE_EQ(r->ClientToValue(rdHorizontal, 150), s + 400 - 150);
  v->SetViewX(100);
  EXPECT_EQ(r->ValueToClient(rdHorizontal, 0), s + 300);

  // A 100 x 50 image centred: the ruler reaches past both of its ends.
  auto small = RulerView(100, 50);
  TIEViewRulerParams* q = small->RulerParams();
  TIEViewRuler& ru = q->Ruler(rdHorizontal);
  ru.Units = ieuPixels;
  ru.LabelFrequency = 20;
  ru.MinLabelSpacing = 0;
  const double start = q->StartValue(rdHorizontal);
  EXPECT_LT(start, 0);
  const std::vector<double> all = q->LabelPositions(rdHorizontal);
  ASSERT_FALSE(all.empty());
  EXPECT_LT(all.front(), 0);
  EXPECT_GT(all.back(), 100);
  EXPECT_EQ(q->LabelText(rdHorizontal, -20), "-20");
  ru.DisplayNegativeValues = false;
  EXPECT_EQ(q->LabelPositions(rdHorizontal), (std::vector<double>{0, 20, 40, 60, 80, 100}));
  ru.Inverted = true;
  EXPECT_EQ(q->LabelPositions(rdHorizontal), (std::vector<double>{0, 20, 40, 60, 80, 100}));
  EXPECT_EQ(q->ValueToClient(rdHorizontal, 0), small->OffX() + 100);
}

struct GripLog {
  std::vector<std::string> events;
  void Attach(TVevozAdView& v) {
    v.SetOnRulerGripPosChange([this](TObject*, TRulerDir d, int32_t g, double pos) {
      events.push_back("pos " + std::to_string(d) + " " + std::to_string(g) + " " + std::to_string(int(pos)));
    });
    v.SetOnRulerGripClick([this](TObject*, TRulerDir d, int32_t g) {
      events.push_back("click " + std::to_string(d) + " " + std::to_string(g));
    });
    v.SetOnRulerGripDblClick([this](TObject*, TRulerDir d, int32_t g) {
      events.push_back("dblclick " + std::to_string(d) + " " + std::to_string(g));
    });
    v.SetOnRulerClick([this](TObject*, TRulerDir d, double value) {
      events.push_back("ruler " + std::to_string(d) + " " + std::to_string(int(value)));
    });
  }
};

TEST(ViewRulers, GripsFollowTheMouseAndTheArrowKeysAndFireTheirEvents) {
  auto v = RulerView(400, 300);
  v->SetMouseInteractGeneral({miSelect});
  TIEViewRulerParams* r = v->RulerParams();
  r->Ruler(rdHorizontal).Units = ieuPixels;
  r->Ruler(rdVertical).Units = ieuPixels;
  const int32_t s = r->Ruler(rdHorizontal).Size;
  EXPECT_EQ(r->AddGrip(rdHorizontal, 50), 0);
  EXPECT_EQ(r->AddGrip(rdVertical, 40), 0);
  GripLog log;
  log.Attach(*v);
  // Drag the horizontal grip from s + 50 to s + 80.
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, s + 50 + 2, 10);
  v->DoMouseMove(TShiftState{ssLeft}, s + 70, 10);
  v->DoMouseMove(TShiftState{ssLeft}, s + 80, 140);  // off the ruler: the grip still follows along it
  v->DoMouseUp(mbLeft, TShiftState{}, s + 80, 140);
  EXPECT_EQ(log.events, (std::vector<std::string>{"pos 0 0 70", "pos 0 0 80"}));
  EXPECT_DOUBLE_EQ(r->GripPos(rdHorizontal, 0), 80);
  EXPECT_FALSE(v->Selected());  // the view itself saw no press
  // Press and release in place: a click; a double click on it.
  log.events.clear();
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, s + 80, 5);
  v->DoMouseUp(mbLeft, TShiftState{}, s + 80, 5);
  v->DoDblClick();
  EXPECT_EQ(log.events, (std::vector<std::string>{"click 0 0", "dblclick 0 0"}));
  // Away from the grips: the value under the pointer.
  log.events.clear();
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, s + 130, 5);
  v->DoMouseUp(mbLeft, TShiftState{}, s + 130, 5);
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 5, s + 40);  // the vertical grip
  v->DoMouseUp(mbLeft, TShiftState{}, 5, s + 40);
  EXPECT_EQ(log.events, (std::vector<std::string>{"ruler 0 130", "click 1 0"}));
  // The arrow keys move the grip last pressed on their ruler: one pixel, ten with Shift.
  log.events.clear();
  for (auto [key, shift] : {std::pair{VK_RIGHT, false}, std::pair{VK_DOWN, true}}) {
    IESetKeyPressed(key, true);
    EXPECT_TRUE(v->WantSpecialKey(uint16_t(key), shift ? TShiftState{ssShift} : TShiftState{}));
    IESetKeyPressed(key, false);
  }
  EXPECT_EQ(log.events, (std::vector<std::string>{"pos 0 0 81", "pos 1 0 50"}));
  // A press in the image is the view's again.
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 60, 60);
  v->DoMouseMove(TShiftState{ssLeft}, 120, 120);
  v->DoMouseUp(mbLeft, TShiftState{}, 120, 120);
  EXPECT_TRUE(v->Selected());
}

TEST(ViewRulers, RulersPaintTheirLabelsThroughTheTextHandler) {
  auto v = RulerView(400, 300);
  TIEViewRulerParams* r = v->RulerParams();
  r->Ruler(rdHorizontal).Units = ieuPixels;
  EXPECT_EQ(r->LabelText(rdHorizontal, 128), "128");
  std::vector<double> asked;
  v->SetOnRulerGetText([&](TObject*, TRulerDir d, double value, std::string& text) {
    if (d == rdHorizontal) asked.push_back(value);
    if (value == 128) text = "mark";
  });
  EXPECT_EQ(r->LabelText(rdHorizontal, 128), "mark");
  EXPECT_EQ(r->LabelText(rdHorizontal, 64), "64");
  asked.clear();
  v->Repaint();
  EXPECT_EQ(asked, (std::vector<double>{0, 64, 128}));  // the labels shown across 178 pixels
  // The corner and the ruler's face in its colour, the image white beside them.
  const TColor face = r->Ruler(rdHorizontal).Color;
  EXPECT_EQ(ShownPixel(*v, 3, 3), face);
  EXPECT_EQ(ShownPixel(*v, 3, 140), face);
  EXPECT_EQ(ShownPixel(*v, 100, 100), clWhite);
  // The host's font reaches rulers that follow it.
  TFont font;
  font.SetName("DejaVu Serif");
  font.SetHeight(-14);
  v->DoHostFontChanged(&font);
  EXPECT_EQ(r->Font()->Name(), "DejaVu Serif");
  EXPECT_EQ(r->Font()->Height(), -14);
  r->ParentFont = false;
  font.SetName("DejaVu Sans");
  v->DoHostFontChanged(&font);
  EXPECT_EQ(r->Font()->Name(), "DejaVu Serif");
}

TEST(ViewRulers, RulerGuidesStandAtTheLabels) {
  auto v = RulerView(400, 300);
  TIEViewRulerParams* r = v->RulerParams();
  for (TRulerDir d : {rdHorizontal, rdVertical}) r->Ruler(d).Units = ieuPixels;
  const int32_t s = r->Ruler(rdHorizontal).Size;
  v->SetDisplayGridKind(iedgAuto);
  EXPECT_EQ(v->GetEffectiveGridKind(), iedgRulerGuides);
  v->Repaint();
  // Step 64 from 0: vertical lines at s, s + 64, s + 128; horizontal ones likewise.
  EXPECT_EQ(ShownPixel(*v, s + 64, 100), clBlack);
  EXPECT_EQ(ShownPixel(*v, s + 65, 100), clWhite);
  EXPECT_EQ(ShownPixel(*v, 100, s + 64), clBlack);
  EXPECT_EQ(ShownPixel(*v, 100, s + 63), clWhite);
  // They follow the scroll.
  v->SetViewX(32);
  v->Repaint();
  EXPECT_EQ(ShownPixel(*v, s + 32, 100), clBlack);
  EXPECT_EQ(ShownPixel(*v, s + 64, 101), clWhite);
  v->SetShowRulers({});
  EXPECT_EQ(v->GetEffectiveGridKind(), iedgGuideLines);
}

TEST(ViewHintBox, ThePaintedViewShowsTheBoxWhileALayerMoves) {
  IEResetInputState();
  auto v = viewtest::ShownView(300, 200, false);
  v->SetBackground(clWhite);
  v->IEBitmap()->Allocate(300, 200, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  v->LayersAdd(ielkShape, 20, 20, 40, 30);
  v->SetMouseInteractLayers({mlMoveLayers});
  v->PaintInvalid();
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 30, 30);
  for (int32_t x = 33; x <= 60; x += 3) v->DoMouseMove(TShiftState{ssLeft}, x, 30);
  ASSERT_FALSE(v->InteractionHint().empty());
  const TPoint p = v->InteractionHintPt();
  // The box's area as painted during the drag and after the release (the layer stays put).
  auto area = [&] {
    std::vector<TColor> px;
    for (int32_t y = p.Y + 1; y < p.Y + 12; ++y)
      for (int32_t x = p.X + 1; x < p.X + 40; ++x) px.push_back(ShownPixel(*v, x, y));
    return px;
  };
  v->PaintInvalid();
  const std::vector<TColor> during = area();
  v->DoMouseUp(mbLeft, TShiftState{}, 60, 30);
  v->PaintInvalid();
  EXPECT_TRUE(v->InteractionHint().empty());
  const std::vector<TColor> after = area();
  int32_t differing = 0;
  for (size_t i = 0; i < during.size(); ++i) differing += during[i] != after[i];
  EXPECT_GT(differing, 200);
  // Hints switched off show no box.
  v->SetEnableInteractionHints(false);
  v->SetInteractionHint("X:1  Y:2", 150, 150, "");
  v->Repaint();
  EXPECT_EQ(ShownPixel(*v, 155, 153), clWhite);
}

}  // namespace
