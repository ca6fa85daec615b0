// The navigation buttons over the image: where and how they are drawn, hover and press, what a
// click does, and the route Seek and CanSeek take through a click handler.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "library/init.h"
#include "view/tool_buttons.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

const std::string kIcon = std::string(PIXMORA_TESTS_DIR) + "/data/samples/ico/pillow/python.ico";
const TRGB kWhite{255, 255, 255};
const TRGB kFace{0x40, 0x40, 0x40};

std::unique_ptr<TVevozAdView> WhiteView() {
  auto v = viewtest::ShownView(200, 150);
  v->IEBitmap()->Allocate(400, 300, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  v->Update();
  return v;
}

TRGB Pixel(TVevozAdView& v, int32_t x, int32_t y) { return v.BackBuffer()->GetPixels_ie24RGB(x, y); }

// A point of the button's face beside its glyph, and its middle (on the glyph).
TPoint FacePoint(const TRect& r) { return TPoint{r.Left + 4, (r.Top + r.Bottom) / 2}; }
TPoint Middle(const TRect& r) { return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

bool SameBackBuffer(TVevozAdView& v, const TIEBitmap& Other) {
  TIEBitmap* b = v.BackBuffer();
  if (b->Width() != Other.Width() || b->Height() != Other.Height()) return false;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x)
      if (!(b->GetPixels_ie24RGB(x, y) == const_cast<TIEBitmap&>(Other).GetPixels_ie24RGB(x, y))) return false;
  return true;
}

void Click(TVevozAdView& v, TIEVButton Button, TShiftState Shift = {}) {
  const TPoint p = Middle(v.ButtonParams()->ButtonRect(Button));
  TShiftState down = Shift;
  down.Include(ssLeft);
  v.DoMouseMove(TShiftState{}, p.X, p.Y);
  v.DoMouseDown(mbLeft, down, p.X, p.Y);
  v.DoMouseUp(mbLeft, Shift, p.X, p.Y);
}

const TIEVButtons kAll{iebtPrevious, iebtNext, iebtZoomIn, iebtZoomOut};

} // namespace

TEST(NavButtons, ShowButtonsMakesSwitchesAndReportsTheObject) {
  auto v = WhiteView();
  // Reading makes nothing.
  EXPECT_TRUE(v->ShowButtons().Empty());
  EXPECT_EQ(v->UserInteractions().size(), 2u);
  v->SetInteractionHint("hint", 10, 10, "");
  v->SetShowButtons({iebtNext, iebtZoomIn});
  ASSERT_EQ(v->UserInteractions().size(), 3u);
  TIEButtonInteraction* b = v->ButtonParams();
  EXPECT_EQ(v->UserInteractions()[0].get(), b) << "a press reaches the buttons before the tools below them";
  EXPECT_TRUE(v->ShowButtons() == (TIEVButtons{iebtNext, iebtZoomIn}));
  EXPECT_TRUE(b->Enabled());
  EXPECT_EQ(v->InteractionHint(), "");
  v->SetShowButtons({});
  EXPECT_FALSE(b->Enabled());
  EXPECT_EQ(v->ButtonParams(), b);
  EXPECT_EQ(v->UserInteractions().size(), 3u);
}

TEST(NavButtons, AreDrawnInARowAtTheBottomAndGoAgainWithTheSet) {
  auto v = WhiteView();
  v->Repaint();
  TIEBitmap plain;
  plain.Assign(v->BackBuffer());
  // The object alone, or an empty set, draws nothing.
  v->ButtonParams();
  v->Repaint();
  EXPECT_TRUE(SameBackBuffer(*v, plain));

  v->SetShowButtons(kAll);
  v->Repaint();
  TIEButtonInteraction* b = v->ButtonParams();
  // 4 x 32 and 3 x 6 between: 146 wide, centred in 200; 12 above the bottom.
  const int32_t left = (200 - 146) / 2, top = 150 - 12 - 32;
  const TIEVButton order[] = {iebtPrevious, iebtZoomOut, iebtZoomIn, iebtNext};
  for (int32_t i = 0; i < 4; ++i) {
    const TRect r = b->ButtonRect(order[i]);
    EXPECT_TRUE(r == (TRect{left + i * 38, top, left + i * 38 + 32, top + 32})) << i;
    const TPoint f = FacePoint(r);
    EXPECT_TRUE(Pixel(*v, f.X, f.Y) == kFace) << i;
    EXPECT_EQ(b->ButtonAt(f.X, f.Y), order[i]);
  }
  // A single frame: nowhere to step, the arrows are greyed; the zoom glyphs are white.
  EXPECT_EQ(b->ButtonState(iebtPrevious), iebstDisabled);
  EXPECT_EQ(b->ButtonState(iebtNext), iebstDisabled);
  EXPECT_EQ(b->ButtonState(iebtZoomIn), iebstNormal);
  const TPoint in = Middle(b->ButtonRect(iebtZoomIn)), next = Middle(b->ButtonRect(iebtNext));
  EXPECT_TRUE(Pixel(*v, in.X, in.Y) == kWhite);
  const TRGB greyed = Pixel(*v, next.X, next.Y);
  EXPECT_FALSE(greyed == kWhite);
  EXPECT_FALSE(greyed == kFace);
  EXPECT_EQ(b->ButtonAt(left - 2, top + 10), -1);

  // Fewer buttons close up; the picture comes back where a button was.
  const TPoint wasPrevious = FacePoint(b->ButtonRect(iebtPrevious));
  v->SetShowButtons({iebtNext});
  v->Repaint();
  EXPECT_TRUE(b->ButtonRect(iebtNext) == (TRect{84, top, 116, top + 32}));
  EXPECT_TRUE(b->ButtonRect(iebtPrevious) == TRect{});
  EXPECT_TRUE(Pixel(*v, wasPrevious.X, wasPrevious.Y) == kWhite);
  const TPoint f = FacePoint(b->ButtonRect(iebtNext));
  EXPECT_TRUE(Pixel(*v, f.X, f.Y) == kFace);

  v->SetShowButtons({});
  v->Repaint();
  EXPECT_TRUE(SameBackBuffer(*v, plain));
}

TEST(NavButtons, AButtonHiddenByItsStateIsNotDrawnAndKeepsItsPlace) {
  auto v = WhiteView();
  TIEButtonInteraction* b = v->ButtonParams();
  bool nextVisible = true;
  b->OnButtonState = [&](TObject* Sender, TIEVButton Button, bool& Visible) {
    EXPECT_EQ(Sender, v.get());
    if (Button == iebtNext) Visible = nextVisible;
  };
  v->SetShowButtons(kAll);
  v->Repaint();
  const TRect r = b->ButtonRect(iebtNext);
  const TPoint f = FacePoint(r);
  EXPECT_TRUE(Pixel(*v, f.X, f.Y) == kFace);
  nextVisible = false;
  v->Invalidate();
  v->PaintInvalid();
  EXPECT_EQ(b->ButtonState(iebtNext), iebstHidden);
  EXPECT_TRUE(b->ButtonRect(iebtNext) == r);
  EXPECT_TRUE(Pixel(*v, f.X, f.Y) == kWhite);
  EXPECT_EQ(b->ButtonAt(f.X, f.Y), -1);
  const TPoint in = FacePoint(b->ButtonRect(iebtZoomIn));
  EXPECT_TRUE(Pixel(*v, in.X, in.Y) == kFace);
}

TEST(NavButtons, HoverAndPressChangeTheLook) {
  auto v = WhiteView();
  v->SetShowButtons(kAll);
  v->Repaint();
  TIEButtonInteraction* b = v->ButtonParams();
  const TRect r = b->ButtonRect(iebtZoomIn);
  const TPoint f = FacePoint(r), m = Middle(r);
  const TRGB normal = Pixel(*v, f.X, f.Y);

  v->DoMouseMove(TShiftState{}, m.X, m.Y);
  v->PaintInvalid();
  EXPECT_EQ(b->ButtonState(iebtZoomIn), iebstHot);
  const TRGB hot = Pixel(*v, f.X, f.Y);
  EXPECT_FALSE(hot == normal);
  EXPECT_FALSE(hot == kWhite);
  // Only the button under the pointer.
  const TPoint out = FacePoint(b->ButtonRect(iebtZoomOut));
  EXPECT_TRUE(Pixel(*v, out.X, out.Y) == normal);

  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, m.X, m.Y);
  v->PaintInvalid();
  EXPECT_EQ(b->ButtonState(iebtZoomIn), iebstPressed);
  const TRGB pressed = Pixel(*v, f.X, f.Y);
  EXPECT_FALSE(pressed == hot);
  EXPECT_FALSE(pressed == normal);
  // Dragged off the button it looks released, and letting go there does not click.
  const double zoom = v->Zoom();
  v->DoMouseMove(TShiftState{ssLeft}, 20, 20);
  v->PaintInvalid();
  EXPECT_TRUE(Pixel(*v, f.X, f.Y) == normal);
  v->DoMouseUp(mbLeft, TShiftState{}, 20, 20);
  EXPECT_EQ(v->Zoom(), zoom);

  // A disabled button does not light up.
  const TPoint next = Middle(b->ButtonRect(iebtNext));
  v->DoMouseMove(TShiftState{}, next.X, next.Y);
  EXPECT_EQ(b->ButtonState(iebtNext), iebstDisabled);
  // Leaving the control leaves no button hot.
  v->DoMouseMove(TShiftState{}, m.X, m.Y);
  EXPECT_EQ(b->ButtonState(iebtZoomIn), iebstHot);
  v->DoMouseLeave();
  v->PaintInvalid();
  EXPECT_EQ(b->ButtonState(iebtZoomIn), iebstNormal);
  EXPECT_TRUE(Pixel(*v, f.X, f.Y) == normal);
}

TEST(NavButtons, EachClickDoesItsAction) {
  TIEImagingLibraryScope library;
  auto v = viewtest::ShownView(200, 150);
  ASSERT_TRUE(v->IO()->LoadFromFile(kIcon));
  const int32_t frames = v->IO()->Params()->ImageCount();
  ASSERT_GE(frames, 3);
  v->SetShowButtons(kAll);
  v->Repaint();
  const TIEVButtons shown = v->ShowButtons();
  EXPECT_TRUE(shown == kAll);
  struct Step {
    TIEVButton Button;
    TShiftState Shift;
    int32_t Frame;  // -1: the zoom changes instead
    int32_t ZoomDirection;
  };
  const Step steps[] = {{iebtNext, {}, 1, 0},         {iebtNext, {}, 2, 0},       {iebtPrevious, {}, 1, 0},
                        {iebtNext, {ssShift}, frames - 1, 0}, {iebtPrevious, {ssShift}, 0, 0},
                        {iebtZoomIn, {}, -1, 1},      {iebtZoomOut, {}, -1, -1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "button " << int(s.Button) << " shift " << s.Shift.Contains(ssShift));
    const int32_t frame = v->IO()->Params()->ImageIndex();
    const double zoom = v->Zoom();
    Click(*v, s.Button, s.Shift);
    if (s.Frame >= 0) {
      EXPECT_EQ(v->IO()->Params()->ImageIndex(), s.Frame);
    } else {
      EXPECT_EQ(v->IO()->Params()->ImageIndex(), frame);
      EXPECT_EQ(s.ZoomDirection > 0 ? v->Zoom() > zoom : v->Zoom() < zoom, true) << v->Zoom();
    }
  }
  // On the first frame Previous is greyed; a press on it does nothing and starts no selection
  // in the picture below.
  v->SetMouseInteractGeneral({miSelect});
  v->SetZoom(2000);
  ASSERT_EQ(v->IO()->Params()->ImageIndex(), 0);
  const TRect r = v->ButtonParams()->ButtonRect(iebtPrevious);
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, r.Left + 2, r.Top + 16);
  v->DoMouseMove(TShiftState{ssLeft}, r.Left + 120, r.Top - 60);
  v->DoMouseUp(mbLeft, TShiftState{}, r.Left + 120, r.Top - 60);
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), 0);
  EXPECT_FALSE(v->Selected());
}

TEST(NavButtons, AClickHandlerTakesTheClicksAndTheViewsSteps) {
  TIEImagingLibraryScope library;
  auto v = viewtest::ShownView(200, 150);
  ASSERT_TRUE(v->IO()->LoadFromFile(kIcon));
  const int32_t frames = v->IO()->Params()->ImageCount();
  TIEButtonInteraction* b = v->ButtonParams();
  struct Got {
    TIEVButton Button;
    bool Shift;
  };
  std::vector<Got> got;
  bool take = true;
  b->OnButtonClick = [&](TObject* Sender, TIEVButton Button, TShiftState Shift, bool& Handled) {
    EXPECT_EQ(Sender, v.get());
    got.push_back({Button, Shift.Contains(ssShift)});
    Handled = take && (Button == iebtPrevious || Button == iebtNext);
  };
  // Without buttons shown, Seek still goes through the handler.
  v->Seek(ieioSeekLast);
  v->Seek(ieioSeekPrior);
  v->Seek(ieioSeekNext, true);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Button, iebtNext);
  EXPECT_TRUE(got[0].Shift);
  EXPECT_EQ(got[1].Button, iebtPrevious);
  EXPECT_FALSE(got[1].Shift);
  EXPECT_EQ(got[2].Button, iebtNext);
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), 0) << "the handler took the steps";
  // A step the handler leaves alone is the view's own.
  take = false;
  v->Seek(ieioSeekNext);
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), 1);
  // So is a click: a zoom button the handler does not take zooms.
  take = true;
  v->SetShowButtons(kAll);
  v->Repaint();
  const double zoom = v->Zoom();
  Click(*v, iebtZoomIn);
  EXPECT_GT(v->Zoom(), zoom);
  Click(*v, iebtNext);
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), 1);
  EXPECT_EQ(got.back().Button, iebtNext);

  // CanSeek asks the buttons: without a state handler they follow the file's frames.
  v->Seek(ieioSeekFirst);  // taken by the handler: still on frame 1
  take = false;
  v->Seek(ieioSeekFirst);
  ASSERT_EQ(v->IO()->Params()->ImageIndex(), 0);
  EXPECT_FALSE(v->CanSeek(ieioSeekPrior));
  EXPECT_TRUE(v->CanSeek(ieioSeekNext));
  // A state handler decides.
  b->OnButtonState = [](TObject*, TIEVButton Button, bool& Visible) { Visible = Button == iebtPrevious; };
  EXPECT_TRUE(v->CanSeek(ieioSeekFirst));
  EXPECT_FALSE(v->CanSeek(ieioSeekLast));
  // Without a click handler Seek and CanSeek are the file's again.
  b->OnButtonClick = nullptr;
  EXPECT_FALSE(v->CanSeek(ieioSeekPrior));
  EXPECT_TRUE(v->CanSeek(ieioSeekNext));
  v->Seek(ieioSeekLast);
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), frames - 1);
}

TEST(NavButtons, TheViewHasNoDocumentViewer) {
  auto v = WhiteView();
  EXPECT_FALSE(v->IsPdfViewerEnabled());
  EXPECT_EQ(v->PdfViewer(), nullptr);
  v->SetShowButtons(kAll);
  EXPECT_FALSE(v->IsPdfViewerEnabled());
}
