// The layers' setters that store a value only when it is new: the common step (SetField) and the
// setters of every kind built on it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "layers/angle_layer.h"
#include "layers/layer.h"
#include "layers/layer_factory.h"
#include "layers/line_layer.h"
#include "layers/text_layer.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"
#include "../support/gui_app.h"

namespace {

// Texts and labels are measured: a GUI application object for the suite.
class LayerSetters : public pixtest::TGuiSuite<"layer_setters_test"> {};

// A plain kind that lets the test reach the common step and the cache flag.
class TFieldLayer : public TIELayer {
public:
  // SetField and fLayerCacheValid are out of a test's reach from outside a layer, so this subclass
  // forwards to them. The kind is assigned before SetDefaults runs, so the defaults are filled in
  // with it already in place.
  explicit TFieldLayer(TVevozAdView* Owner) : TIELayer(Owner) {
    fKind = ielkShape;
    SetDefaults();
  }
  void RenderLayerBitmap(std::unique_ptr<TIEBitmap>&, int32_t, int32_t, bool, bool, bool, uint8_t, bool) override {}
  void CopyToBitmap(std::unique_ptr<TIEBitmap>&, int32_t, int32_t, bool, bool) override {}
  std::string GetDescription() const override { return "fields"; }
  // The result of SetField is passed straight back, so a test can compare the return value with
  // the traces the call leaves on the layer and its view.
  bool SetTag(int32_t v, bool ResetCache) { return SetField(fTag, v, ResetCache); }
  bool SetName(const std::string& v, bool ResetCache) { return SetField(fName, v, ResetCache); }
  // Puts the layer in a state where every trace of a change shows: flag down, cache marked valid,
  // and a modification date of 1 as a marker that a real time stamp would replace.
  void Settle() {
    fModified = false;
    fModifiedDate = 1;
    fLayerCacheValid = true;
  }
  bool CacheValid() const { return fLayerCacheValid; }
};

// Every case starts from tag 5 and name "a" on its own view and layer, so no case sees what an
// earlier one changed.
TEST_F(LayerSetters, SetFieldRecordsOnlyANewValue) {
  // ResetCache is the argument handed to the setter. New is the expected return value and,
  // equally, the expected answer to whether the layer and the view noticed a change.
  struct Case {
    const char* What;
    std::function<bool(TFieldLayer&, bool)> Set;
    bool ResetCache;
    bool New;
  } cases[] = {
      {"same number", [](TFieldLayer& l, bool r) { return l.SetTag(5, r); }, true, false},
      {"new number, cache kept", [](TFieldLayer& l, bool r) { return l.SetTag(6, r); }, false, true},
      {"new number, cache dropped", [](TFieldLayer& l, bool r) { return l.SetTag(6, r); }, true, true},
      {"same text", [](TFieldLayer& l, bool r) { return l.SetName("a", r); }, true, false},
      {"new text", [](TFieldLayer& l, bool r) { return l.SetName("b", r); }, true, true},
  };
  for (const Case& c : cases) {
    TVevozAdView view;
    TFieldLayer l(&view);
    l.SetTag(5, false);
    l.SetName("a", false);
    l.Settle();
    // The preparing SetTag and SetName went through the same step and could have left the view's
    // flag up. It is lowered last, so that only the call under test can raise it.
    view.IE_SetLayerChangePending(false);
    EXPECT_EQ(c.Set(l, c.ResetCache), c.New) << c.What;
    EXPECT_EQ(l.Modified(), c.New) << c.What;
    EXPECT_EQ(l.ModifiedDate() != 1, c.New) << c.What;
    EXPECT_EQ(view.LayerChangePending(), c.New) << c.What;
    // The cache falls only when both conditions hold. Setting tag 5 again with a reset asked keeps
    // it, tag 6 without a reset keeps it as well, and tag 6 with a reset drops it.
    EXPECT_EQ(l.CacheValid(), !(c.New && c.ResetCache)) << c.What;
  }
}

// Each setter: the value it has leaves the layer unmodified; another value marks it modified.
TEST_F(LayerSetters, KindSettersChangeOnlyOnANewValue) {
  struct Case {
    const char* What;
    TIELayerKind Kind;
    std::function<void(TIELayer&, bool)> Set;  // the second value when true
  };
  // These casts are unchecked: they are right only because the Kind of each row names the class
  // its setter casts to. A new row must keep the two in step.
  auto text = [](TIELayer& l) -> TIETextLayer& { return static_cast<TIETextLayer&>(l); };
  auto line = [](TIELayer& l) -> TIELineLayer& { return static_cast<TIELineLayer&>(l); };
  auto angle = [](TIELayer& l) -> TIEAngleLayer& { return static_cast<TIEAngleLayer&>(l); };
  const Case cases[] = {
      {"scale locking", ielkShape,
       [](TIELayer& l, bool b) {
         // The two values here are the empty set and a set holding ieslFont, so the comparison has
         // to work on whole sets.
         TIEScaleLocking s;
         if (b) s.Include(ieslFont);
         l.SetScaleLocking(s);
       }},
      {"ruler units", ielkShape, [](TIELayer& l, bool b) { l.SetRulerUnits(b ? ieuInches : ieuCentimeters); }},
      {"angle label", ielkAngle, [&](TIELayer& l, bool b) { angle(l).SetLabelText(b ? "%s deg" : "%s"); }},
      {"angle decimals", ielkAngle, [&](TIELayer& l, bool b) { angle(l).SetLabelDecimalPlaces(b ? 3 : 0); }},
      {"angle mode", ielkAngle, [&](TIELayer& l, bool b) { angle(l).SetAngleMode(b ? ieaInverted : ieaNormal); }},
      {"line start", ielkLine, [&](TIELayer& l, bool b) { line(l).SetStartShape(b ? ieesArrow : ieesNone); }},
      {"line end", ielkLine, [&](TIELayer& l, bool b) { line(l).SetEndShape(b ? ieesCircle : ieesNone); }},
      {"line end size", ielkLine, [&](TIELayer& l, bool b) { line(l).SetShapeSize(b ? 30 : 20); }},
      {"line label", ielkLine, [&](TIELayer& l, bool b) { line(l).SetLabelText(b ? "x" : ""); }},
      {"line label place", ielkLine,
       [&](TIELayer& l, bool b) { line(l).SetLabelPosition(b ? ielpBelow : ielpAbove); }},
      {"text", ielkText, [&](TIELayer& l, bool b) { text(l).SetText(b ? "two" : "one"); }},
      {"text formatting", ielkText, [&](TIELayer& l, bool b) { text(l).SetEnableFormatting(b); }},
      {"text frame", ielkText,
       [&](TIELayer& l, bool b) { text(l).SetBorderShape(b ? iesEllipse : iesRectangle); }},
      {"text auto size", ielkText, [&](TIELayer& l, bool b) { text(l).SetAutoSize(b); }},
      {"text horizontal margin", ielkText, [&](TIELayer& l, bool b) { text(l).SetHorzMargin(b ? 0.25 : 0.5); }},
      {"text vertical margin", ielkText, [&](TIELayer& l, bool b) { text(l).SetVertMargin(b ? 0.25 : 0.5); }},
      {"text frame turn", ielkText, [&](TIELayer& l, bool b) { text(l).SetBorderRotate(b ? 30 : 10); }},
      {"text offset x", ielkText, [&](TIELayer& l, bool b) { text(l).SetTextOffsetX(b ? 0.25 : 0.5); }},
      {"text offset y", ielkText, [&](TIELayer& l, bool b) { text(l).SetTextOffsetY(b ? 0.25 : 0.5); }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TIELayer> l = IECreateLayer(c.Kind, nullptr);
    // The first call brings the setter to its first value whatever the kind's default is, and may
    // mark the layer. With the flag then cleared, the repeated call must leave it down and the
    // second value must raise it.
    c.Set(*l, false);
    l->SetModified(false);
    c.Set(*l, false);
    EXPECT_FALSE(l->Modified()) << c.What;
    c.Set(*l, true);
    EXPECT_TRUE(l->Modified()) << c.What;
  }
}

// Border and line widths are bounded to 0..IELayerMaxBorderWidth whichever way they arrive: a
// setter, a property list or a layer record.
TEST_F(LayerSetters, BorderWidthsAreBounded) {
  // Walks the kinds by number, from ielkImage up to ielkAngle. A kind numbered outside that range
  // would not be covered.
  for (int32_t kind = ielkImage; kind <= ielkAngle; ++kind) {
    SCOPED_TRACE(kind);
    auto l = IECreateLayer(TIELayerKind(kind), nullptr);
    // INT32_MAX comes down to the maximum, -5 comes up to 0, and 12 passes unchanged.
    for (const auto& [asked, kept] : {std::pair{INT32_MAX, IELayerMaxBorderWidth}, {-5, 0}, {12, 12}}) {
      l->SetBorderWidth(asked);
      EXPECT_EQ(l->BorderWidth(), kept);
    }
    // 2000000000 still fits a signed 32-bit number, so it is the bound that is tried here and not
    // the parsing of an oversized number.
    l->SetProperties("IELP_BorderWidth", "2000000000");
    EXPECT_EQ(l->BorderWidth(), IELayerMaxBorderWidth);
    // 777 is 3 * 256 + 9, stored low byte first as 09 03 00 00. It serves as a pattern to find the
    // width in the saved bytes, so it must itself lie within the bounds.
    l->SetBorderWidth(777);
    TMemoryStream s;
    l->SaveToStream(&s, true, 0);
    std::string bytes(static_cast<const char*>(s.Memory()), size_t(s.Size()));
    // The common record's width made huge; a line keeps its own besides it, which its reader takes
    // up to a pen's limit: 1500 there.
    const std::string width("\x09\x03\0\0", 4), huge("\xFF\xFF\xFF\x7F", 4), wide("\xDC\x05\0\0", 4);
    // The first match is taken as the common record's width. The patterns are built with an
    // explicit length of 4, as their zero bytes would otherwise end them early.
    size_t at = bytes.find(width);
    ASSERT_NE(at, std::string::npos);
    // Each replacement is as long as what it replaces, so the record's sizes and the places of the
    // later fields stay right.
    bytes.replace(at, 4, huge);
    for (at = bytes.find(width); at != std::string::npos; at = bytes.find(width, at + 4))
      bytes.replace(at, 4, wide);
    TMemoryStream back;
    back.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    // Writing leaves the position at the end of the stream; without going back to 0 the reader
    // would find nothing.
    back.SetPosition(0);
    auto r = IECreateLayer(TIELayerKind(kind), nullptr);
    r->LoadFromStream(&back);
    EXPECT_EQ(r->BorderWidth(), IELayerMaxBorderWidth);
  }
}

}  // namespace
