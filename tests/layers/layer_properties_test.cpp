// Layer properties by name (the list round trip under two locales, value forms, bad values) and
// layers as rulers.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "layers/angle_layer.h"
#include "layers/layer.h"
#include "layers/layer_factory.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "platform/rtl/string_list.h"
#include "view/vevozad_view.h"

namespace {

// Switches the numeric locale for one scope.
class TNumericLocale {
public:
  explicit TNumericLocale(const char* Name) {
    // A null name asks for the current locale without changing it. The answer is copied into a
    // string because the next setlocale call may overwrite the buffer it points to.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    fOld = old ? old : "C";
    // When the name is unknown setlocale returns null and leaves the locale as it was, so the test
    // can carry on after checking Ok.
    fOk = std::setlocale(LC_NUMERIC, Name) != nullptr;
  }
  // The locale belongs to the whole process, so it must be put back here or later tests would read
  // and write numbers in the wrong form.
  ~TNumericLocale() { std::setlocale(LC_NUMERIC, fOld.c_str()); }
  bool Ok() const { return fOk; }

private:
  std::string fOld;
  bool fOk = false;
};

std::string Value(TStrings& l, const std::string& Name) { return l.Values(Name); }

// Sets the keys on one layer, writes them to a list, applies that list to a second new layer and
// writes it again. Equal texts show that what a layer writes it also reads back with the same
// meaning.
TEST(LayerProperties, ListRoundTripsOnAFreshLayerOfEachKindUnderEachLocale) {
  // The values mix the accepted forms on purpose: colour names and $ hex numbers, and "T", "true"
  // and "1". The name holds an equals sign, so a list line must be split at its first one.
  const char* common[][2] = {
      {"IELP_Opacity", "0.35"},        {"IELP_Transparency", "200"},    {"IELP_Name", "Sky = blue"},
      {"IELP_Operation", "11"},        {"IELP_BorderColor", "clRed"},   {"IELP_FillColor", "$00123456"},
      {"IELP_Flip", "1"},              {"IELP_RulerUnits", "4"},        {"IELP_SoftShadowEnabled", "T"},
      {"IELP_SoftShadowRadius", "2.75"}, {"IELP_InnerGlowColor", "$000A0B0C"}, {"IELP_Locked", "true"},
      {"IELP_FillGradient", "3"},      {"IELP_GroupIndex", "$10"},      {"IELP_RotateCenterX", "0.25"}};
  // Own holds keys that matter to the one kind, set after the common ones.
  struct TKind {
    TIELayerKind Kind;
    std::vector<std::pair<const char*, const char*>> Own;
  } kinds[] = {
      {ielkImage, {{"IELP_Rotate", "12.5"}, {"IELP_ImageResampleFilter", "5"}, {"IELP_Width", "30"}}},
      {ielkShape, {{"IELP_Shape", "3"}, {"IELP_ShapeModifier", "5"}, {"IELP_Width", "80"}}},
      {ielkLine,
       {{"IELP_LinePoints", "10,20,110,70"}, {"IELP_LineCurve", "0.5"}, {"IELP_LabelText", "hi"},
        {"IELP_LineEndShape", "1"}, {"IELP_TextBorderWidth", "2"}, {"IELP_LineColor", "clBlue"}}},
      {ielkPolyline, {{"IELP_PolylinePoints", "0,0,1000,0,500,1000"}, {"IELP_PolylineClosed", "True"}}},
      {ielkAngle, {{"IELP_AnglePoints", "100,500,500,500,500,100"}, {"IELP_LabelText", "%s deg"}}},
      {ielkText,
       {{"IELP_Text", "a/**/b"}, {"IELP_BorderShape", "0"}, {"IELP_TextAlignment", "2"},
        {"IELP_HorzMargin", "1.5"}, {"IELP_TextBorderWidth", "1"}}},
  };
  for (const char* loc : {"C", "de_DE.UTF-8"}) {
    TNumericLocale locale(loc);
    // A missing locale counts as a failure and not as a skip, but the loop goes on so the other
    // locale is still tested.
    if (!locale.Ok()) {
      ADD_FAILURE() << "locale " << loc << " is not installed (scripts/setup.sh generates it)";
      continue;
    }
    for (const TKind& k : kinds) {
      SCOPED_TRACE(std::string(loc) + " kind " + std::to_string(int(k.Kind)));
      // The layer has no view, so reading and writing properties must work without an owner.
      auto a = IECreateLayer(k.Kind, nullptr);
      for (auto& c : common) a->SetProperties(c[0], c[1]);
      for (auto& c : k.Own) a->SetProperties(c.first, c.second);
      TStringList first;
      a->GetProperties(&first);
      EXPECT_EQ(Value(first, "IELP_Name"), "Sky = blue");
      // "$10" is read as hexadecimal and written back in decimal, so the list holds 16.
      EXPECT_EQ(Value(first, "IELP_GroupIndex"), "16");
      EXPECT_EQ(Value(first, "IELP_FillColor"), "$00123456");
      // Numbers are written with the decimal sign of the current locale, so the text of a list
      // depends on where it was made.
      EXPECT_EQ(Value(first, "IELP_Opacity"), std::string(loc) == "C" ? "0.35" : "0,35");
      // A line's border keys are its line: it writes its own keys instead.
      EXPECT_EQ(first.IndexOfName("IELP_BorderColor") < 0, k.Kind == ielkLine);
      // The rotation centre was given to each kind above, but just the image layer writes it out.
      EXPECT_EQ(first.IndexOfName("IELP_RotateCenterX") >= 0, k.Kind == ielkImage);

      auto b = IECreateLayer(k.Kind, nullptr);
      b->SetProperties(&first);
      TStringList second;
      b->GetProperties(&second);
      // Comparing the whole text also catches a key that is written but not read back, since the
      // second layer would then show its default.
      EXPECT_EQ(second.Text(), first.Text());
      // The comparison is exact: "0,35" must give the very same double as the literal 0.35.
      EXPECT_EQ(b->Opacity(), 0.35);

      // A list written under the other convention still reads.
      b->SetProperties("IELP_Opacity", "0.5");
      EXPECT_EQ(b->Opacity(), 0.5);
      if (k.Kind == ielkText) {
        EXPECT_EQ(Value(first, "IELP_Text"), "a/**/b");
        EXPECT_EQ(static_cast<TIETextLayer*>(b.get())->Text(), "a\r\nb");
      }
    }
  }
}

TEST(LayerProperties, ValueFormsAndValuesThatDoNotParse) {
  TIEImageLayer l(nullptr, 10, 10);
  // The flag is cleared so that it can show whether a refused value touched the layer.
  l.SetModified(false);
  // These are a number with trailing characters, a word where a number belongs, enumeration values
  // that are refused at both ends, an unknown colour name and an empty key.
  struct TCase {
    const char* Name;
    const char* Value;
  } ignored[] = {{"IELP_Transparency", "12x"}, {"IELP_Opacity", "half"}, {"IELP_RulerUnits", "11"},
                 {"IELP_Operation", "-1"}, {"IELP_FillColor", "clNoSuchColour"}, {"", "1"}};
  for (const TCase& c : ignored) {
    SCOPED_TRACE(c.Name + std::string("=") + c.Value);
    l.SetProperties(c.Name, c.Value);
    // The flag is not cleared between cases, so the first value that is wrongly accepted would
    // make the later ones fail too; the trace names the pair to look at first.
    EXPECT_FALSE(l.Modified());
  }
  EXPECT_EQ(l.Transparency(), 255);
  EXPECT_EQ(l.RulerUnits(), IEGlobalSettings()->DefaultMeasureUnit());

  // Spaces around the key are dropped and case is ignored in both key and value.
  l.SetProperties(" ielp_visible ", "FALSE");
  EXPECT_FALSE(l.Visible());
  EXPECT_TRUE(l.Modified());
  l.SetProperties("IELP_Visible", "t");
  EXPECT_TRUE(l.Visible());
  l.SetProperties("IELP_Shape", "3");  // another kind's key: nothing
  // "-2" does not stand for a fixed colour, so the test repeats it and checks limits alone: each
  // channel is at least 105 and the top byte is 0.
  for (int32_t i = 0; i < 20; ++i) {
    l.SetProperties("IELP_FillColor", "-2");
    const TColor c = l.FillColor();
    EXPECT_GE(c & 0xFF, 105u);
    EXPECT_GE((c >> 8) & 0xFF, 105u);
    EXPECT_GE((c >> 16) & 0xFF, 105u);
    EXPECT_EQ(c >> 24, 0u);
  }
  // A line without a separator is passed over and does not stop the lines after it from being
  // applied.
  TStringList list;
  list.Add("no separator here");
  list.Add("IELP_Width=40");
  l.SetProperties(&list);
  EXPECT_EQ(l.Width(), 40);
}

TEST(LayerProperties, ViewAppliesListsAndDefaults) {
  TVevozAdView v;
  v.GetLayer(0)->GetBitmap()->Allocate(60, 40, ie24RGB);
  // Defaults are applied when a layer is added, so they have to be in the list before the
  // LayersAdd calls.
  v.LayerDefaults()->Add("IELP_Opacity=0.25");
  v.LayerDefaults()->Add("IELP_Name=fresh");
  TIEBitmap b(8, 8, ie24RGB);
  v.LayersAdd(&b, 1, 1, true);
  v.LayersAdd(&b, 2, 2, true);
  EXPECT_EQ(v.GetLayer(2)->Opacity(), 0.25);
  EXPECT_EQ(v.GetLayer(1)->Name(), "fresh");
  // The index -3 reaches all three layers here, the background included, while an index from 0 up
  // names one layer.
  v.LayersSetProperties(-3, "IELP_Locked", true);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(v.GetLayer(i)->Locked());
  v.LayersSetProperties(1, "IELP_Transparency", 77);
  EXPECT_EQ(v.GetLayer(1)->Transparency(), 77);
  EXPECT_EQ(v.GetLayer(2)->Transparency(), 255);
  v.LayersSetProperties(7, "IELP_Transparency", 10);  // no such layer: nothing
}

TEST(LayerRulers, ImageLayerMeasuresItsBox) {
  TVevozAdView v;
  v.GetLayer(0)->GetBitmap()->Allocate(100, 50, ie24RGB);
  TIELayer* l = v.GetLayer(0);
  l->SetRulerUnits(ieuPixels);
  // The default measure of an image layer is its area, 100 * 50 = 5000. Its length is the way
  // round the box, 2 * (100 + 50) = 300.
  EXPECT_EQ(l->RulerValue(ierDefault), 5000);
  EXPECT_EQ(l->RulerValue(ierLength), 300);
  EXPECT_EQ(l->RulerHint(), "Area: 5000 pixels");  // "C" groups no thousands
  EXPECT_EQ(l->FormatRulerValue(2.5, true), "2.5 pixels\u00B2");

  // At 100 pixels per inch the 100 by 50 box is 1 by 0.5 inches, so its area is 0.5.
  v.IO()->Params()->SetDpiX(100);
  v.IO()->Params()->SetDpiY(100);
  l->SetRulerUnits(ieuInches);
  EXPECT_DOUBLE_EQ(l->RulerValue(ierArea), 0.5);
  EXPECT_EQ(l->RulerHint(), "Area: 0.5 inches");
  v.SetScaleX(2);
  // A horizontal scale of 2 halves the measured width from 1 to 0.5 inches and leaves the height
  // alone, which gives a length of 2.
  EXPECT_DOUBLE_EQ(l->RulerValue(ierLength), 2 * (0.5 + 0.5));

  // Image layers draw no label: a ruler is a hint only, and an equal mode is no change.
  l->SetIsRuler(true);
  EXPECT_EQ(l->RulerMode(), iermHintOnly);
  EXPECT_FALSE(l->IsRuler());
  l->SetModified(false);
  l->SetRulerMode(iermHintOnly);
  EXPECT_FALSE(l->Modified());
}

TEST(LayerRulers, EachKindsMeasureAndHint) {
  TVevozAdView v;
  v.GetLayer(0)->GetBitmap()->Allocate(300, 300, ie24RGB);
  auto line = IECreateLayer(ielkLine, &v);
  line->SetRulerUnits(ieuPixels);
  // The ends are 30 apart across and 40 down, so the length is the square root of 900 + 1600,
  // which is 50.
  static_cast<TIELineLayer*>(line.get())->SetPoints(10, 10, 40, 50, iepbBitmap, false, true);
  EXPECT_DOUBLE_EQ(line->RulerValue(ierDefault), 50);
  EXPECT_EQ(line->RulerHint(), "50 pixels");
  line->SetIsRuler(true);
  EXPECT_TRUE(line->IsRuler());

  auto shape = IECreateLayer(ielkShape, &v);
  shape->SetRulerUnits(ieuPixels);
  shape->SetWidth(20);
  shape->SetHeight(10);
  static_cast<TIEShapeLayer*>(shape.get())->SetShape(iesEllipse);
  // The half axes of the 20 by 10 ellipse are 10 and 5, so the area is about 157.08.
  EXPECT_NEAR(shape->RulerValue(ierArea), 3.14159265 * 10 * 5, 1e-6);
  static_cast<TIEShapeLayer*>(shape.get())->SetShape(iesRectangle);
  EXPECT_EQ(shape->RulerValue(ierArea), 200);
  shape->SetIsRuler(true);
  EXPECT_EQ(shape->RulerMode(), iermHintOnly);

  auto poly = IECreateLayer(ielkPolyline, &v);
  poly->SetRulerUnits(ieuPixels);
  auto* p = static_cast<TIEPolylineLayer*>(poly.get());
  p->SetPoints(std::vector<TPoint>{{0, 0}, {30, 0}}, false, iepbBitmap);
  EXPECT_EQ(poly->RulerHint(), "Length: 30 pixels");  // no area: one line
  // Closing the shape adds the slanted side of 50, so the length is 30 + 40 + 50 = 120 and the
  // area 30 * 40 / 2 = 600.
  p->SetPoints(std::vector<TPoint>{{0, 0}, {30, 0}, {30, 40}}, true, iepbBitmap);
  EXPECT_EQ(poly->RulerHint(), "Length: 120 pixels\r\nArea: 600 pixels");

  auto angle = IECreateLayer(ielkAngle, &v);
  auto* a = static_cast<TIEAngleLayer*>(angle.get());
  // A right angle (whichever way it opens), its hint without a unit.
  a->SetPoints(std::vector<TPoint>{{1000, 500}, {500, 500}, {500, 0}}, iepbRange);
  // The measure needs all three points, so the test stops here if they were not taken.
  ASSERT_EQ(a->PointCount(), 3);
  const double right = a->RulerValue(ierDefault);
  // Both 90 and 270 are accepted because the result depends on the side from which the angle is
  // measured.
  EXPECT_TRUE(std::abs(right - 90) < 1e-6 || std::abs(right - 270) < 1e-6) << right;
  a->SetLabelDecimalPlaces(1);
  // One decimal place is allowed, but a whole angle is shown without ".0".
  EXPECT_EQ(a->RulerHint(), "Angle: " + std::to_string(int(std::lround(right))) + "\u00B0");

  auto text = IECreateLayer(ielkText, &v);
  auto* t = static_cast<TIETextLayer*>(text.get());
  t->SetRulerUnits(ieuPixels);
  t->SetBounds(0, 0, 20, 10);
  // Without a border the hint leaves out the perimeter. With the rectangle border set below it
  // adds 2 * (20 + 10) = 60.
  t->SetBorderColor(clNone);
  EXPECT_EQ(t->RulerHint(), "Area: 200 pixels");
  t->SetBorderColor(clBlack);
  t->SetBorderWidth(1);
  t->SetBorderShape(iesRectangle);
  EXPECT_EQ(t->RulerHint(), "Area: 200 pixels\r\nPerimeter: 60 pixels");
  // Formatting is turned on first so that the last check can show that becoming a ruler turns it
  // off.
  t->SetEnableFormatting(true);
  t->SetIsRuler(true);
  EXPECT_TRUE(t->IsRuler());
  EXPECT_FALSE(t->EnableFormatting());  // the label is plain text
}

}  // namespace
