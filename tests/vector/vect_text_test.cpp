// Text objects of the vector view: where a straight text stands (the column rule of turned
// texts), the box under it, lfHeight 0, curved texts and the ready-made curves, memos, in-place
// editing with a stand-in line editor, and rulers, angles and line labels drawn. Text drawn by
// the platform cannot match another rasteriser pixel for pixel: the drawing tests use a
// fixed-pitch font and check geometry (where ink lands, equal pictures for equal fonts).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "core/geometry.h"
#include "platform/gui/input_state.h"
#include "platform/gui/line_editor.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "vector/text_control.h"
#include "vector/vect_text.h"
#include "vector/vect_view.h"
#include "vect_test_support.h"

namespace {

using namespace vecttest;

constexpr double kPi = 3.14159265358979323846;


bool Dark(TIEBitmap& b, int32_t x, int32_t y) {
  const TRGB p = b.GetPixels_ie24RGB(x, y);
  return p.r < 128 && p.g < 128 && p.b < 128;
}

// The box (inclusive) of the pixels that are not white; Left > Right when there are none.
TRect Ink(TIEBitmap& b) {
  TRect r{b.Width(), b.Height(), -1, -1};
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGB p = b.GetPixels_ie24RGB(x, y);
      if (p.r == 255 && p.g == 255 && p.b == 255) continue;
      r.Left = std::min(r.Left, x), r.Top = std::min(r.Top, y);
      r.Right = std::max(r.Right, x), r.Bottom = std::max(r.Bottom, y);
    }
  return r;
}

bool EqualPictures(TIEBitmap& a, TIEBitmap& b) {
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) {
      const TRGB p = a.GetPixels_ie24RGB(x, y), q = b.GetPixels_ie24RGB(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
    }
  return true;
}

class VectText : public pixtest::TGuiSuite<"vect_text_test"> {
protected:
  // A black text in the fixed-pitch font, no frame, no box.
  int32_t AddText(TVevozAdVect& v, const TRect& R, const std::u16string& Text, int32_t Height) {
    const int32_t h = v.AddNewObject(iekTEXT, R, clBlack);
    v.SetObjFontName(h, u"DejaVu Sans Mono");
    v.SetObjFontHeight(h, Height);
    v.SetObjPenStyle(h, psClear);
    v.SetObjBrushStyle(h, bsClear);
    v.SetObjText(h, Text);
    return h;
  }
};

// ---------------------------------------------------------------- straight texts

TEST(VectTextGeometry, StraightTextPlacement) {
  // tw 100, th 20 in the box (10, 10)-(210, 50).
  const double turned = IEDegToRad(1800 / 10.0);
  struct TCase {
    const char* Name;
    double Theta;
    TIEAlignment Align;
    bool Maintain, PenInset;
    int32_t XOff;
  } cases[] = {
      {"left", 0, iejLeft, false, false, 0},
      {"right", 0, iejRight, false, false, 100},
      {"centre", 0, iejCenter, false, false, 50},
      // Half a turn falls in the column from π: -tw cos θ - th sin θ, which is tw; with the
      // alignment kept on rotation, mirrored in the box.
      {"left at 180", turned, iejLeft, false, false, 100},
      {"right at 180", turned, iejRight, false, false, 200},
      {"left, framed", 0, iejLeft, false, true, 3},
      {"right, framed", 0, iejRight, false, true, 97},
      {"centre, framed", 0, iejCenter, false, true, 50},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TIEVTextPlacement p =
        IEVStraightTextPlacement(10, 10, 210, 50, 100, 20, c.Theta, c.Align, false, c.Maintain, c.PenInset, 2, 1.0);
    EXPECT_EQ(p.XOff, c.XOff);
    EXPECT_EQ(p.R, 210);
    EXPECT_EQ(p.B, 50);
  }
  EXPECT_EQ(IEVStraightTextPlacement(10, 10, 210, 50, 60, 20, turned, iejLeft, false, false, false, 1, 1).XOff, 60);
  EXPECT_EQ(IEVStraightTextPlacement(10, 10, 210, 50, 60, 20, turned, iejLeft, false, true, false, 1, 1).XOff, 140);
  EXPECT_EQ(IEVStraightTextPlacement(10, 10, 210, 50, 100, 20, 0, iejLeft, false, false, false, 1, 1).YOff, 10);
  // Auto-sized, a quarter turn: the box stands upright around the text, which starts at its foot.
  const TIEVTextPlacement up =
      IEVStraightTextPlacement(10, 10, 210, 50, 100, 20, kPi / 2, iejLeft, true, false, false, 1, 1);
  EXPECT_EQ(up.R, 30);
  EXPECT_EQ(up.B, 110);
  EXPECT_EQ(up.YOff, 100);
}

TEST_F(VectText, HeightZeroTakesTheObjectsHeight) {
  TVevozAdVect v;
  const int32_t a = AddText(v, TRect{10, 10, 150, 40}, u"Mx", 0);
  const int32_t b = AddText(v, TRect{10, 10, 150, 40}, u"Mx", 30);
  auto ba = White(200, 60), bb = White(200, 60);
  ASSERT_TRUE(v.DrawObject(a, ba.get()));
  ASSERT_TRUE(v.DrawObject(b, bb.get()));
  EXPECT_TRUE(EqualPictures(*ba, *bb));
  const TRect ink = Ink(*ba);
  ASSERT_LE(ink.Left, ink.Right);
  // A 30-pixel cell: the capital stands well over half of it, inside the box.
  EXPECT_GE(ink.Bottom - ink.Top, 15);
  EXPECT_GE(ink.Top, 10);
  EXPECT_LE(ink.Bottom, 40);
  // Twice as large when the drawing is scaled by two.
  TDrawVect w;
  const int32_t c = AddText(w, TRect{10, 10, 150, 40}, u"Mx", 0);
  auto big = White(400, 120);
  ASSERT_TRUE(w.DrawObjectEx(c, big.get(), false, false, 2, false, true, -1, false));
  const TRect ink2 = Ink(*big);
  EXPECT_NEAR(ink2.Bottom - ink2.Top, 2 * (ink.Bottom - ink.Top), 3);
}

TEST_F(VectText, BoxUnderTheTextOnlyWithPenOrBrush) {
  struct TCase {
    TPenStyle Pen;
    TBrushStyle Brush;
    bool Frame, Fill;
  } cases[] = {{psClear, bsClear, false, false}, {psSolid, bsClear, true, false}, {psClear, bsSolid, false, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Pen) * 10 + int(c.Brush));
    TVevozAdVect v;
    v.SetObjAntialias(false);
    const int32_t h = AddText(v, TRect{10, 10, 150, 40}, u"i", 20);
    v.SetObjPenStyle(h, c.Pen);
    v.SetObjPenColor(h, clBlack);
    v.SetObjBrushStyle(h, c.Brush);
    v.SetObjBrushColor(h, clRed);
    auto b = White(200, 60);
    ASSERT_TRUE(v.DrawObject(h, b.get()));
    EXPECT_EQ(Dark(*b, 80, 10), c.Frame);
    EXPECT_EQ(Dark(*b, 150, 25), c.Frame);
    const TRGB inside = b->GetPixels_ie24RGB(140, 35);
    EXPECT_EQ(inside.r == 255 && inside.g == 0 && inside.b == 0, c.Fill);
  }
}

TEST_F(VectText, TurnedTextStaysInItsColumn) {
  // Left-aligned and turned half round: the text reads backwards from the box's right end, or
  // from its left end without the mirror.
  for (bool maintain : {false, true}) {
    SCOPED_TRACE(maintain);
    TVevozAdVect v;
    const int32_t h = AddText(v, TRect{10, 10, 290, 50}, u"MMMM", 20);
    v.SetObjFontAngle(h, 180);
    v.SetObjTextMaintainAlignmentOnRotate(h, maintain);
    auto b = White(300, 60);
    ASSERT_TRUE(v.DrawObject(h, b.get()));
    const TRect ink = Ink(*b);
    ASSERT_LE(ink.Left, ink.Right);
    EXPECT_GE(ink.Left, 10);
    EXPECT_LE(ink.Right, 290);
    if (maintain)
      EXPECT_GT(ink.Right, 200);
    else
      EXPECT_LT(ink.Right, 120);
  }
}

TEST_F(VectText, StretchTextRectFitsTheText) {
  TVevozAdVect v;
  const int32_t h = AddText(v, TRect{10, 10, 20, 20}, u"", 20);
  v.SetObjTextAutoSize(h, true);
  v.SetObjText(h, u"MMMM");
  const TRect r = v.GetObjRect(h);
  v.SetObjText(h, u"MMMMMMMM");
  const TRect r2 = v.GetObjRect(h);
  EXPECT_EQ(r.Left, 10);
  EXPECT_GT(r.Right - r.Left, 20);
  EXPECT_EQ(r2.Right - r2.Left, 2 * (r.Right - r.Left));
  EXPECT_EQ(r2.Bottom, r.Bottom);
}

TEST_F(VectText, TransparentTextIsComposedAtItsOpacity) {
  for (bool curved : {false, true}) {
    SCOPED_TRACE(curved);
    TVevozAdVect v;
    const int32_t h = AddText(v, TRect{10, 10, 190, 50}, u"MMMM", 40);
    if (curved) v.SetObjTextCurveShape(h, iecHorizontal, 0, true);
    v.SetObjTransparency(h, 128);
    auto b = White(200, 60);
    v.DrawObjectsToBitmap(b.get(), false);
    // The darkest ink is about half way from white to black.
    int32_t darkest = 255;
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 200; ++x) darkest = std::min<int32_t>(darkest, b->GetPixels_ie24RGB(x, y).g);
    EXPECT_GT(darkest, 100);
    EXPECT_LT(darkest, 160);
  }
}

// ---------------------------------------------------------------- curved texts

TEST(VectTextGeometry, CurveShapes) {
  const struct {
    TIECurve Shape;
    bool Forward;
    size_t Count;
  } cases[] = {{iecEllipse, false, 361}, {iecEllipse, true, 361}, {iecArc, false, 181}, {iecCosine, false, 361},
               {iecVertical, true, 2},   {iecHorizontal, false, 2}, {iecNone, false, 0}, {TIECurve(9), false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Shape));
    const std::vector<TDPoint> p = IEVTextCurveShape(c.Shape, 0, c.Forward);
    ASSERT_EQ(p.size(), c.Count);
    for (const TDPoint& q : p) ASSERT_TRUE(std::isfinite(q.X) && std::isfinite(q.Y));
  }
  const std::vector<TDPoint> e = IEVTextCurveShape(iecEllipse, 0, false);
  EXPECT_NEAR(e.front().X, e.back().X, 1e-9);
  EXPECT_NEAR(e.front().Y, e.back().Y, 1e-9);
  EXPECT_NEAR(IEVTextCurveShape(iecCosine, 0, false).back().X, 361.0 / 360, 1e-9);
  const std::vector<TDPoint> v = IEVTextCurveShape(iecVertical, 0, true);
  EXPECT_EQ(v[0].X, 0.5);
  EXPECT_EQ(v[0].Y, 0.0);
  EXPECT_EQ(v[1].Y, 1.0);
}

TEST(VectTextGeometry, CharactersAlongACurve) {
  const std::vector<TDPoint> line{{0, 0.5}, {1, 0.5}};
  // Ten characters over a text 200 wide on a curve 200 wide: one every 20 pixels.
  const std::vector<TIEVCurvedPlace> p = IEVCurvedPlaces(line, 200, 40, 10, 200);
  ASSERT_EQ(p.size(), 10u);
  for (int32_t k = 0; k < 10; ++k) {
    EXPECT_EQ(p[size_t(k)].Index, k);
    EXPECT_DOUBLE_EQ(p[size_t(k)].Prev.X, 20.0 * k);
    EXPECT_DOUBLE_EQ(p[size_t(k)].Cur.X, 20.0 * (k + 1));
    EXPECT_DOUBLE_EQ(p[size_t(k)].Prev.Y, 20.0);
  }
  // The same text on a curve half as long: the characters that do not fit are dropped.
  EXPECT_EQ(IEVCurvedPlaces(line, 100, 40, 10, 200).size(), 5u);
  EXPECT_TRUE(IEVCurvedPlaces({}, 100, 40, 10, 200).empty());
  EXPECT_DOUBLE_EQ(IEVCurveLength(line, 200, 40), 200.0);
  // Each character turns with the curve: straight down 2700, up 900, right 0, left 1800.
  EXPECT_EQ(IEVCurvedCharRotation({5, 5}, {5, 25}, -10), 2700);
  EXPECT_EQ(IEVCurvedCharRotation({5, 25}, {5, 5}, -10), 900);
  EXPECT_EQ(IEVCurvedCharRotation({5, 5}, {25, 5}, -10), 0);
  EXPECT_EQ(IEVCurvedCharRotation({25, 5}, {5, 5}, -10), 1800);
  EXPECT_EQ(IEVCurvedCharRotation({25, 5}, {5, 5}, 450), 450);
}

TEST_F(VectText, CurvesOfAView) {
  TVevozAdVect v;
  const int32_t t = AddText(v, TRect{0, 0, 100, 100}, u"abc", 12);
  v.SetObjTextCurveShape(t, iecEllipse, 0, false);
  EXPECT_EQ(v.GetObjTextCurveLen(t), 361);
  v.SetObjTextCurveShape(t, iecNone, 0, false);
  EXPECT_EQ(v.GetObjTextCurveLen(t), 0);
  v.SetObjTextCurve(t, 0.25, 0.75);
  EXPECT_EQ(v.GetObjTextCurveLen(t), 1);
  EXPECT_EQ(v.GetObjTextCurvePoint(t, 0).Y, 0.75);
  // From a polyline whose base has no height: the points lie at 0 on that axis.
  const int32_t p = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 100, 0}, clBlack);
  v.SetObjPolylinePoints(p, {TPoint{0, 0}, TPoint{50, 0}, TPoint{100, 0}});
  v.SetObjTextCurveFromPolyline(t, p);
  ASSERT_EQ(v.GetObjTextCurveLen(t), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const TDPoint q = v.GetObjTextCurvePoint(t, i);
    EXPECT_TRUE(std::isfinite(q.X) && std::isfinite(q.Y));
    EXPECT_EQ(q.Y, 0.0);
  }
  EXPECT_DOUBLE_EQ(v.GetObjTextCurvePoint(t, 1).X, 0.5);
}

TEST_F(VectText, CurvedTextIsDrawnAlongItsCurveAndMeasured) {
  TVevozAdVect v;
  const int32_t t = AddText(v, TRect{20, 20, 220, 60}, u"MMMMMMMMMM", 16);
  v.SetObjTextCurveShape(t, iecHorizontal, 0, true);
  auto b = White(260, 80);
  ASSERT_TRUE(v.DrawObject(t, b.get()));
  // Characters from the curve's start, their baselines on the middle row (y 40).
  const TRect ink = Ink(*b);
  ASSERT_LE(ink.Left, ink.Right);
  EXPECT_LT(ink.Bottom, 44);
  EXPECT_GT(ink.Top, 20);
  EXPECT_LT(ink.Left, 30);
  EXPECT_GT(ink.Right, 150);
  // Along a whole ellipse the characters reach past the rectangle: the extent says how far.
  v.SetObjTextCurveShape(t, iecEllipse, 0, false);
  const TRect e = v.GetObjExtent(t);
  EXPECT_LT(e.Top, 20);
  EXPECT_GT(e.Bottom, 60);
  // A text of no characters draws nothing.
  v.SetObjText(t, u"");
  auto empty = White(260, 80);
  v.DrawObject(t, empty.get());
  EXPECT_GT(Ink(*empty).Left, Ink(*empty).Right);
}

// A character of a curved text measures its ink, not its whole cell.
TEST_F(VectText, GlyphBoxIsTheInkedPart) {
  TVevozAdVect v;
  auto b = White(10, 10);
  TIECanvas c(b->Canvas(), false, false);
  c.Font()->SetName("DejaVu Sans Mono");
  c.Font()->SetHeight(-40);
  const TSize cell = c.GDITextExtent("M"), m = v.GetGlyphBox(&c, u'M'), dot = v.GetGlyphBox(&c, u'.');
  EXPECT_GT(m.cx, 0);
  EXPECT_LE(m.cx, cell.cx);
  EXPECT_LT(m.cy, cell.cy);
  EXPECT_LT(dot.cx, m.cx);
  EXPECT_LT(dot.cy, m.cy / 2);
  EXPECT_EQ(v.GetGlyphBox(&c, u' '), TSize{});
}

// ---------------------------------------------------------------- memos

TEST_F(VectText, MemoDrawsAndLaysOutItsLines) {
  TVevozAdVect v;
  const int32_t m = v.AddNewObject(iekMEMO, TRect{10, 10, 109, 109}, clBlack);
  v.SetObjFontName(m, u"DejaVu Sans Mono");
  v.SetObjFontHeight(m, -12);
  v.SetObjBrushStyle(m, bsClear);
  v.SetObjMemoBorderStyle(m, psClear);
  v.SetObjText(m, u"one two three four five six seven eight");
  const std::u16string lines = v.GetMemoFormattedString(m);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), u'\n');
  EXPECT_GE(std::count(lines.begin(), lines.end(), u'\n'), 3);
  EXPECT_EQ(lines.substr(0, 3), u"one");
  // The same lines whatever the view's zoom.
  v.SetZoom(250);
  EXPECT_EQ(v.GetMemoFormattedString(m), lines);
  auto b = White(130, 130);
  ASSERT_TRUE(v.DrawObject(m, b.get()));
  const TRect ink = Ink(*b);
  ASSERT_LE(ink.Left, ink.Right);
  EXPECT_GE(ink.Left, 10);
  EXPECT_LE(ink.Right, 109);
  EXPECT_GE(ink.Top, 10);
}

// ---------------------------------------------------------------- in-place editing

// A memo box that is not filled solid shows, while edited, the picture the view shows under it.
TEST_F(VectText, MemoEditorShowsThePictureUnderAnOpenBox) {
  auto v = ShownVect();
  v->IEBitmap()->Fill(double(TColor(0x3080C0)));
  v->Update();
  v->Repaint();
  const int32_t m = v->AddNewObject(iekMEMO, TRect{20, 20, 119, 59}, clBlack);
  TIETextControl* e = v->MemoEdit();
  auto editorPixel = [&](int32_t x, int32_t y) {
    const uint8_t* row = static_cast<const uint8_t*>(e->BackBuffer()->ScanLine(y));
    return TRGB{row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
  };
  const TRGB under = v->BackBuffer()->GetPixels_ie24RGB(60, 45);
  ASSERT_EQ(under.r, 0xC0);
  for (const TBrushStyle style : {bsClear, bsSolid}) {
    SCOPED_TRACE(int(style));
    v->SetObjBrushStyle(m, style);
    v->SetObjBrushColor(m, clWhite);
    v->SetObjTextEditMode(m);
    e->Repaint();
    EXPECT_TRUE(editorPixel(40, 25) == (style == bsClear ? under : TRGB{255, 255, 255}));
    v->CancelInteracts();
  }
}

// A line editor as a host would make it, without a window: typing sets the text and reports
// the change.
class TFakeLineEditor : public TIEInPlaceLineEditor {
public:
  std::string Text() const override { return fText; }
  void SetText(const std::string& Value) override { fText = Value; }
  void SelectAll() override {}
  void SetSelection(int32_t, int32_t) override {}
  std::string SelectedText() const override { return {}; }
  void SetFont(const TFont& Font) override { FontHeight = Font.Height(); }
  TRect BoundsRect() const override { return fBounds; }
  void SetBoundsRect(const TRect& Value) override { fBounds = Value; }
  bool Visible() const override { return fVisible; }
  void SetVisible(bool Value) override { fVisible = Value; }
  void SetFocus() override { ++FocusCalls; }
  void SetColors(TColor Text, TColor Background) override { TextColor = Text, BackColor = Background; }
  void Type(const std::string& More) {
    fText += More;
    if (OnChange) OnChange();
  }
  void Press(uint16_t Key) {
    if (OnKeyDown) OnKeyDown(Key, TShiftState());
  }
  int32_t FontHeight = 0;
  int32_t FocusCalls = 0;
  TColor TextColor = 0, BackColor = 0;

private:
  std::string fText;
  TRect fBounds{};
  bool fVisible = false;
};

class VectTextEdit : public VectText {
protected:
  void SetUp() override {
    IESetLineEditorMaker(&fView, [this] {
      auto e = std::make_unique<TFakeLineEditor>();
      fEditor = e.get();
      return e;
    });
    fView.SetBounds(0, 0, 300, 200);
    fView.GetIEBitmap()->Allocate(300, 200, ie24RGB);
    fView.Update();
    fView.OnVectorialChanged = [this](TObject*) { ++fChanged; };
  }
  void TearDown() override { IESetLineEditorMaker(&fView, nullptr); }
  TVevozAdVect fView;
  TFakeLineEditor* fEditor = nullptr;
  int32_t fChanged = 0;
};

TEST_F(VectTextEdit, EnterCommitsWithTwoChanges) {
  const int32_t t = AddText(fView, TRect{10, 10, 200, 40}, u"old", 20);
  int32_t activated = 0, deactivated = 0;
  fView.OnActivateTextEdit = [&](TObject*) { ++activated; };
  fView.OnDeactivateTextEdit = [&](TObject*) { ++deactivated; };
  fView.SetObjTextEditMode(t);
  ASSERT_NE(fEditor, nullptr);
  EXPECT_TRUE((fView.ObjTextEditMode() >= 0));
  EXPECT_TRUE(fEditor->Visible());
  EXPECT_EQ(fEditor->Text(), "old");
  EXPECT_EQ(fEditor->BoundsRect(), (TRect{10, 10, 200, 40}));
  EXPECT_EQ(activated, 1);
  fEditor->SetText("");
  fEditor->Type("new");
  fChanged = 0;
  fEditor->Press(VK_RETURN);
  EXPECT_EQ(fView.GetObjText(t), u"new");
  EXPECT_EQ(fChanged, 2);
  EXPECT_EQ(deactivated, 1);
  EXPECT_FALSE((fView.ObjTextEditMode() >= 0));
  EXPECT_FALSE(fEditor->Visible());
}

TEST_F(VectTextEdit, EscapeTakesBackTheLastChangeThenCommits) {
  const int32_t t = AddText(fView, TRect{10, 10, 200, 40}, u"a", 20);
  fView.SetObjTextEditMode(t);
  fEditor->Type("b");
  fEditor->Type("c");
  fChanged = 0;
  fEditor->Press(VK_ESCAPE);
  EXPECT_EQ(fView.GetObjText(t), u"ab");
  EXPECT_EQ(fChanged, 1);
  EXPECT_FALSE((fView.ObjTextEditMode() >= 0));
  // A handler that swallows the key keeps the editing on.
  fView.SetObjTextEditMode(t);
  fView.OnTextKeyDown = [](TObject*, uint16_t& Key, TShiftState) { Key = 0; };
  fEditor->Press(VK_RETURN);
  EXPECT_TRUE((fView.ObjTextEditMode() >= 0));
}

TEST_F(VectTextEdit, F2OpensAndEscOnTheViewCommits) {
  const int32_t t = AddText(fView, TRect{10, 10, 200, 40}, u"one", 20);
  fView.AddSelObject(t);
  uint16_t f2 = 0x71;
  fView.DoKeyDown(f2, TShiftState());
  ASSERT_EQ(fView.ObjTextEditMode(), t);
  fEditor->Type(" two");
  uint16_t esc = VK_ESCAPE;
  fView.DoKeyDown(esc, TShiftState());
  EXPECT_EQ(fView.ObjTextEditMode(), -1);
  EXPECT_EQ(fView.GetObjText(t), u"one two");
  // While a text is edited, drawing shows only a frame around the editor.
  fView.SetObjTextEditMode(t);
  fView.SetObjPenStyle(t, psSolid);
  fView.SetObjAntialias(false);
  auto b = White(220, 60);
  ASSERT_TRUE(fView.DrawObject(t, b.get()));
  EXPECT_TRUE(Dark(*b, 100, 9));
  EXPECT_FALSE(Dark(*b, 15, 25));
  const TRect ink = Ink(*b);
  EXPECT_EQ(ink.Left, 9);
  EXPECT_EQ(ink.Top, 9);
}

TEST_F(VectTextEdit, AutoSizeWhileTypingAndOnCommit) {
  const int32_t t = AddText(fView, TRect{10, 10, 20, 40}, u"", 20);
  fView.SetObjTextAutoSize(t, true);
  fView.SetObjRect(t, TRect{10, 10, 20, 40});
  fView.SetObjTextEditMode(t);
  fEditor->Type("MM");
  const int32_t typing = fView.GetObjRight(t) - 10;
  fEditor->Type("MM");
  const int32_t typing4 = fView.GetObjRight(t) - 10;
  // Two characters more widen it by two characters; one spare "M" stays free while typing.
  const int32_t m = (typing4 - typing) / 2;
  EXPECT_GT(m, 0);
  EXPECT_NEAR(typing, 3 * m, 1);
  fEditor->Press(VK_RETURN);
  EXPECT_NEAR(fView.GetObjRight(t) - 10, 4 * m, 1);
  EXPECT_LT(fView.GetObjRight(t) - 10, typing4);
}

TEST_F(VectTextEdit, EditorsFollowTheObject) {
  const int32_t t = AddText(fView, TRect{10, 10, 200, 40}, u"x", 0);
  fView.SetObjBrushStyle(t, bsSolid);
  fView.SetObjBrushColor(t, clYellow);
  fView.SetObjPenColor(t, clRed);
  fView.SetObjTextEditMode(t);
  EXPECT_EQ(fEditor->FontHeight, 30);
  EXPECT_EQ(fEditor->BackColor, TColor(clYellow));
  EXPECT_EQ(fEditor->TextColor, TColor(clRed));
  fView.CancelInteracts();
  // Not editable: nothing opens.
  fView.SetObjTextEditable(t, false);
  fView.SetObjTextEditMode(t);
  EXPECT_FALSE((fView.ObjTextEditMode() >= 0));
  // A view without a host that makes editors says so.
  TVevozAdVect bare;
  const int32_t u = AddText(bare, TRect{0, 0, 50, 20}, u"x", 10);
  EXPECT_THROW(bare.SetObjTextEditMode(u), EIEException);
  EXPECT_FALSE((bare.ObjTextEditMode() >= 0));
}

TEST_F(VectTextEdit, MemoEditingAndItsAutoSize) {
  const int32_t m = fView.AddNewObject(iekMEMO, TRect{10, 10, 109, 49}, clBlack);
  fView.SetObjText(m, u"memo");
  fView.SetObjTextAutoSize(m, true);
  fView.SetObjTextEditMode(m);
  TIETextControl* e = fView.MemoEdit();
  EXPECT_TRUE(e->Visible());
  EXPECT_EQ(e->TextWide(), u"memo");
  EXPECT_EQ(e->Left(), 10);
  EXPECT_EQ(e->Width(), 100);
  // Enter belongs to the memo; the editor grew to the text; Esc commits.
  uint16_t enter = VK_RETURN;
  e->DoKeyDown(enter, TShiftState());
  EXPECT_TRUE((fView.ObjTextEditMode() >= 0));
  fView.SetZoom(200);
  e->SetSize(100, 80);
  fChanged = 0;
  uint16_t esc = VK_ESCAPE;
  e->DoKeyDown(esc, TShiftState());
  EXPECT_FALSE((fView.ObjTextEditMode() >= 0));
  EXPECT_EQ(fChanged, 1);
  EXPECT_EQ(fView.GetObjBottom(m), 10 + 40);
  EXPECT_EQ(fView.GetObjText(m), u"\nmemo");
}

TEST_F(VectTextEdit, DoubleClickOnATextOrMemoEditsIt) {
  fView.SetMouseInteractVt(TIEMouseInteractVt{miObjectSelect});
  const int32_t t = AddText(fView, TRect{10, 10, 200, 40}, u"old", 20);
  const int32_t m = fView.AddNewObject(iekMEMO, TRect{10, 100, 109, 149}, clBlack);
  fView.SetObjText(m, u"memo");
  const int32_t box = fView.AddNewObject(iekBOX, TRect{220, 10, 280, 60}, clBlack);
  fView.SetObjBrushStyle(box, bsSolid);
  std::vector<int32_t> dbl, sel, desel;
  fView.OnObjectDblClick = [&](TObject*, int32_t h) { dbl.push_back(h); };
  fView.OnUserSelectObject = [&](TObject*, int32_t h) { sel.push_back(h); };
  fView.OnUserDeselectObject = [&](TObject*, int32_t h) { desel.push_back(h); };
  const auto doubleClick = [&](int32_t x, int32_t y) {
    fView.DoMouseDown(mbLeft, TShiftState{ssLeft, ssDouble}, x, y);
    fView.DoMouseUp(mbLeft, TShiftState{}, x, y);
  };
  fView.UnSelAllObjects();
  fView.AddSelObject(box);
  doubleClick(50, 25);
  EXPECT_EQ(dbl, std::vector<int32_t>{t});
  EXPECT_EQ(desel, std::vector<int32_t>{box});
  EXPECT_EQ(sel, std::vector<int32_t>{t});
  EXPECT_EQ(fView.SelObjectsCount(), 1);
  EXPECT_TRUE(fView.IsSelObject(t));
  EXPECT_EQ(fView.ObjTextEditMode(), t);
  ASSERT_NE(fEditor, nullptr);
  EXPECT_TRUE(fEditor->Visible());
  EXPECT_EQ(fEditor->Text(), "old");
  // The next press commits; a double click on a memo opens the memo editor.
  doubleClick(50, 120);
  EXPECT_FALSE(fEditor->Visible());
  EXPECT_EQ(fView.ObjTextEditMode(), m);
  EXPECT_TRUE(fView.MemoEdit()->Visible());
  // Near a text but not on it, or on a box: the event only.
  dbl.clear();
  doubleClick(50, 60);
  doubleClick(250, 30);
  EXPECT_EQ(dbl, (std::vector<int32_t>{t, box}));
  EXPECT_EQ(fView.ObjTextEditMode(), -1);
}

TEST_F(VectTextEdit, TheFocusGoesOnToTheShownEditor) {
  const int32_t t = AddText(fView, TRect{10, 10, 200, 40}, u"old", 20);
  fView.SetObjTextEditMode(t);
  ASSERT_NE(fEditor, nullptr);
  const int32_t calls = fEditor->FocusCalls;
  fView.DoExit();
  fView.DoEnter();
  EXPECT_EQ(fEditor->FocusCalls, calls + 1);
  // Once the edit is over the view keeps the focus.
  fEditor->Press(VK_RETURN);
  fView.DoExit();
  fView.DoEnter();
  EXPECT_EQ(fEditor->FocusCalls, calls + 1);
  EXPECT_TRUE(fView.Focused());
  // A memo's editor takes it the same way.
  const int32_t m = fView.AddNewObject(iekMEMO, TRect{10, 100, 109, 149}, clBlack);
  fView.SetObjTextEditMode(m);
  TIETextControl* e = fView.MemoEdit();
  ASSERT_TRUE(e->Visible());
  e->DoExit();
  fView.DoExit();
  fView.DoEnter();
  EXPECT_TRUE(e->Focused());
  // Losing the focus repaints the view.
  fView.PaintInvalid();
  fView.DoExit();
  EXPECT_EQ(fView.InvalidRect(), fView.ClientRect());
}

TEST_F(VectTextEdit, MaxTextLengthLimitsBothEditors) {
  fView.SetMaxTextLength(3);
  EXPECT_EQ(fView.MaxTextLength(), 3);
  EXPECT_EQ(fView.MemoEdit()->MaxLength(), 3);
  const int32_t t = AddText(fView, TRect{10, 10, 200, 40}, u"ab", 20);
  fView.SetObjTextEditMode(t);
  fEditor->Type("cd");
  EXPECT_EQ(fEditor->Text(), "abc");
  fEditor->Press(VK_RETURN);
  EXPECT_EQ(fView.GetObjText(t), u"abc");
  // A character outside the basic plane is not cut in half.
  fView.SetObjText(t, u"a");
  fView.SetObjTextEditMode(t);
  fEditor->Type("b\xF0\x9F\x98\x80");
  EXPECT_EQ(fEditor->Text(), "ab");
  int32_t moved = 0;
  fView.SetOnTextEditCursorMoved([&](TObject*) { ++moved; });
  ASSERT_TRUE(fView.MemoEdit()->OnCursorMoved);
  fView.MemoEdit()->OnCursorMoved(&fView);
  EXPECT_EQ(moved, 1);
}

TEST_F(VectTextEdit, GreekAndRussianSystemsEditInTheirCharset) {
  const char* keep = std::getenv("LC_ALL");
  const std::string saved = keep ? keep : "";
  const int32_t t = AddText(fView, TRect{10, 10, 200, 40}, u"abc", 20);
  const struct {
    const char* Locale;
    TFontCharset Charset;
  } cases[] = {{"en_US.UTF-8", DEFAULT_CHARSET}, {"el_GR.UTF-8", 161}, {"ru_RU.UTF-8", 204}};
  for (const auto& c : cases) {
    setenv("LC_ALL", c.Locale, 1);
    fView.SetObjTextEditMode(t);
    EXPECT_EQ(fView.Font().Charset, c.Charset) << c.Locale;
    fView.CancelInteracts();
  }
  if (keep)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

// ---------------------------------------------------------------- rulers, angles, labels

TEST_F(VectText, RulersAnglesAndLabelsDraw) {
  TVevozAdVect v;
  v.SetObjAntialias(false);
  auto b = White(300, 200);
  // A scale ruler: the line and its ticks below and above it.
  const int32_t r = v.AddNewObject(iekRULER, TRect{20, 50, 220, 50}, clBlack);
  v.SetObjRulerType(r, iertRuler);
  ASSERT_TRUE(v.DrawObject(r, b.get()));
  EXPECT_TRUE(Dark(*b, 120, 50));
  EXPECT_TRUE(Dark(*b, 20, 45));
  // A dimension line with its length written along it.
  auto d = White(300, 200);
  const int32_t q = v.AddNewObject(iekRULER, TRect{20, 100, 220, 100}, clBlack);
  v.SetObjRulerType(q, iertQuoteCenter);
  std::string presented;
  v.OnPresentMeasure = [&](TObject*, std::string& Text, double, TIEVValType) { presented = Text; };
  ASSERT_TRUE(v.DrawObject(q, d.get()));
  EXPECT_EQ(presented.substr(0, 6), "200.00");
  const TRect ink = Ink(*d);
  EXPECT_LT(ink.Top, 95);
  // A ruler of no length draws nothing.
  auto z = White(300, 200);
  const int32_t n = v.AddNewObject(iekRULER, TRect{30, 30, 30, 30}, clBlack);
  v.DrawObject(n, z.get());
  EXPECT_GT(Ink(*z).Left, Ink(*z).Right);
  // An angle: its arms and its value at the vertex.
  auto a = White(300, 200);
  const int32_t g = v.AddNewObject(iekANGLE, TRect{0, 0, 10, 10}, clBlack);
  v.SetObjAnglePoints(g, {TPoint{200, 150}, TPoint{100, 150}, TPoint{100, 50}});
  ASSERT_TRUE(v.DrawObject(g, a.get()));
  EXPECT_TRUE(Dark(*a, 150, 150));
  EXPECT_TRUE(Dark(*a, 100, 80));
  const TRect ge = v.GetObjExtent(g);
  EXPECT_LE(ge.Left, 100);
  EXPECT_GE(ge.Right, 200);
  // A line label hangs its box at the labelled end, away from the other end.
  auto l = White(300, 200);
  const int32_t lab = v.AddNewObject(iekLINELABEL, TRect{50, 50, 150, 120}, clBlack);
  v.SetObjText(lab, u"label");
  v.SetObjLabelPos(lab, ielEnd);
  ASSERT_TRUE(v.DrawObject(lab, l.get()));
  const TRect e = v.GetObjExtent(lab);
  EXPECT_GE(e.Right, 150 + 10);
  EXPECT_GE(e.Bottom, 120 + 5);
}

} // namespace
