// Transition frames and timing on the test clock, pan-and-zoom movements, transitions around loads
// and frame playback.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "library/init.h"
#include "components/vevozad_io.h"
#include "platform/gui/canvas.h"
#include "platform/gui/queued_call.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "view/transition_effects.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

const std::string kIcoSample = std::string(PIXMORA_TESTS_DIR) + "/data/samples/ico/pillow/python.ico";
// Four 2x2 frames, one white pixel each, delays 0.25, 0.5, 1 and 2 s.
const std::string kGifSpeed = std::string(PIXMORA_TESTS_DIR) + "/data/samples/gif/pygif-suite/animation-speed.gif";
// Three pages: 10x10, 10x10, 20x20.
const std::string kTiffPages = std::string(PIXMORA_TESTS_DIR) + "/data/samples/tiff/pillow/multipage-mmap.tiff";

void FillTBitmap(TBitmap& b, int32_t w, int32_t h, uint8_t (*f)(int32_t x, int32_t y, int c)) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    auto* r = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) r[x * 3 + c] = f(x, y, c);
  }
}

uint8_t TBitmapByte(TBitmap& b, int32_t x, int32_t y, int c) {
  return static_cast<uint8_t*>(b.ScanLine(y))[x * 3 + c];
}

TEST(Transitions, CrossDissolveFramesBlendInTwelfthsOfAThousand) {
  TBitmap src, dst, out;
  FillTBitmap(src, 7, 5, [](int32_t x, int32_t y, int c) { return uint8_t(x * 30 + y * 7 + c); });
  FillTBitmap(dst, 7, 5, [](int32_t x, int32_t y, int c) { return uint8_t(255 - x * 11 - y * 3 - c * 40); });
  TIETransitionEffects t(nullptr);
  t.SetTransition(iettCrossDissolve);
  t.PrepareBitmap(&src, &dst);
  ASSERT_TRUE(t.Running());
  t.CreateBitmap(50, &out);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(TBitmapByte(out, x, y, c),
                  (TBitmapByte(src, x, y, c) * 512 + TBitmapByte(dst, x, y, c) * 512) >> 10);
  t.CreateBitmap(150, &out);
  EXPECT_EQ(TBitmapByte(out, 3, 2, 1), TBitmapByte(dst, 3, 2, 1));
  t.CreateBitmap(-5, &out);
  EXPECT_EQ(TBitmapByte(out, 3, 2, 1), TBitmapByte(src, 3, 2, 1));
  t.SetTransition(TIETransitionType(17));
  EXPECT_THROW(
      {
        try {
          t.CreateBitmap(50, &out);
        } catch (const EIEException& e) {
          EXPECT_EQ(std::string(e.what()), "Unknown Transition!");
          throw;
        }
      },
      EIEException);
}

TEST(Transitions, CrossDissolveFramesIntoOneBitmapStayExactAndAreTheCurrentView) {
  // Rows of 37 pixels: whole groups of bytes and a rest.
  TBitmap src, dst, out;
  FillTBitmap(src, 37, 4, [](int32_t x, int32_t y, int c) { return uint8_t(x * 53 + y * 101 + c * 7); });
  FillTBitmap(dst, 37, 4, [](int32_t x, int32_t y, int c) { return uint8_t(255 - x * 29 - y * 13 + c * 90); });
  // Read without writing: a write would give the reader pixels of its own.
  auto px = [](const TBitmap& b, int32_t x, int32_t y, int c) { return static_cast<const uint8_t*>(b.ScanLine(y))[x * 3 + c]; };
  TIETransitionEffects t(nullptr);
  t.SetTransition(iettCrossDissolve);
  t.PrepareBitmap(&src, &dst);
  for (const float progress : {0.0f, 0.1f, 33.3f, 50.0f, 99.9f, 100.0f}) {
    SCOPED_TRACE(progress);
    t.CreateBitmap(progress, &out);
    const int32_t s = t.Step();
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 37; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(px(out, x, y, c),
                    (TBitmapByte(src, x, y, c) * (1024 - s) + TBitmapByte(dst, x, y, c) * s) >> 10)
              << x << "," << y;
    EXPECT_EQ(px(*t.CurrentView(), 36, 3, 2), px(out, 36, 3, 2));
  }
  // What is drawn on the frame afterwards is the frame's own.
  const uint8_t shown = px(*t.CurrentView(), 0, 0, 0);
  static_cast<uint8_t*>(out.ScanLine(0))[0] = uint8_t(shown ^ 0xFF);
  EXPECT_EQ(px(*t.CurrentView(), 0, 0, 0), shown);
}

TEST(Transitions, TimingCurvesStayWithinTheirRange) {
  EXPECT_EQ(TIETransitionEffects::StepAt(1, 1000, iettExponential), 6);
  EXPECT_EQ(TIETransitionEffects::StepAt(1000, 1000, iettExponential), 1003);
  EXPECT_EQ(TIETransitionEffects::StepAt(500, 1000, iettLinear), 512);
  // No time yet (ln 0) and the negative start of the logarithm both give step 0.
  EXPECT_EQ(TIETransitionEffects::StepAt(0, 1000, iettLogarithmic), 0);
  for (int64_t e = 0; e <= 1000; e += 1) {
    const int32_t s = TIETransitionEffects::StepAt(e, 1000, iettLogarithmic);
    ASSERT_GE(s, 0) << e;
    ASSERT_LE(s, 1024) << e;
  }
  EXPECT_EQ(TIETransitionEffects::StepAt(990, 1000, iettLogarithmic), 1024);
  // A duration below 1 ms counts as 1.
  EXPECT_EQ(TIETransitionEffects::StepAt(1, 0, iettLinear), 1024);
  TIETransitionEffects t(nullptr);
  t.SetDuration(0);
  EXPECT_EQ(t.Duration(), 1);
}

TEST(Transitions, TheAlternativeStyleTimesTheNamedGroupsAlike) {
  const struct {
    TIETransitionType kind;
    int32_t value;
    TIETransitionTiming timing;
  } cases[] = {{iettCrossDissolve, 1, iettExponential},
               {iettFadeIn, 3, iettExponential},
               {iettExpandInFromLeft, 39, iettLogarithmic},
               {iettExpandInToHorizon, 44, iettLogarithmic},
               {iettBuildUpFromLeft, 57, iettLogarithmic},
               {iettBuildUpFromBottom, 60, iettLogarithmic},
               {iettShrinkToTopLeft, 69, iettLogarithmic},
               {iettShrinkToCenter, 73, iettLogarithmic},
               {iettUnevenBlindsFromLeft, 161, iettExponential},
               {iettUnevenBlindsFromBottom, 164, iettExponential},
               // Their neighbours keep the chosen timing.
               {TIETransitionType(4), 4, iettLinear},
               {TIETransitionType(38), 38, iettLinear},
               {TIETransitionType(45), 45, iettLinear},
               {TIETransitionType(56), 56, iettLinear},
               {TIETransitionType(61), 61, iettLinear},
               {TIETransitionType(68), 68, iettLinear},
               {TIETransitionType(74), 74, iettLinear},
               {TIETransitionType(160), 160, iettLinear},
               {TIETransitionType(165), 165, iettLinear},
               {iettPanZoom, 250, iettLinear}};
  TIETransitionEffects t(nullptr);
  for (const auto& c : cases) {
    EXPECT_EQ(int32_t(c.kind), c.value);
    t.SetTransition(c.kind);
    t.Params()->Timing = iettLinear;
    t.Params()->AlternativeStyle = true;
    EXPECT_EQ(t.EffectiveTiming(), c.timing) << c.value;
    // Without the alternative style every kind keeps the chosen timing.
    t.Params()->AlternativeStyle = false;
    t.Params()->Timing = iettLogarithmic;
    EXPECT_EQ(t.EffectiveTiming(), iettLogarithmic) << c.value;
  }
}

TEST(Transitions, ARunStepsEvery20msAndEndsShowingTheTarget) {
  auto v = viewtest::ShownView(40, 30);
  v->IEBitmap()->Allocate(40, 30, ie24RGB);
  v->IEBitmap()->Fill(double(clBlack));
  v->Update();
  v->PrepareTransition();
  v->IEBitmap()->Fill(double(clWhite));
  std::vector<int32_t> steps;
  v->RunTransition(iettCrossDissolve, 1000);
  TIETransitionEffects* t = v->TransitionEngine();
  ASSERT_NE(t, nullptr);
  t->OnTransitionStep = [&](TObject*, int32_t s) { steps.push_back(s); };
  int stops = 0;
  t->OnTransitionStop = [&](TObject*) { ++stops; };
  EXPECT_TRUE(v->TransitionRunning());
  EXPECT_GT(v->LockPaintCount(), 0);
  for (int i = 0; i < 60 && v->TransitionRunning(); ++i) IEAdvanceTimerClock(20);
  EXPECT_FALSE(v->TransitionRunning());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(v->LockPaintCount(), 0);
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps[0], 0);
  EXPECT_EQ(steps[1], 20 * 1024 / 1000);
  EXPECT_EQ(steps.size(), 50u);  // the tick at 1000 ms is the last one
  EXPECT_EQ(v->Surface()->Canvas()->Pixels(20, 15), clWhite);
}

TEST(Transitions, TheViewsEventsMayBeSetBeforeItsFirstTransition) {
  auto v = viewtest::ShownView(40, 30);
  EXPECT_FALSE(v->OnTransitionStop());  // no engine yet: nothing to read
  EXPECT_FALSE(v->OnTransitionStep());
  EXPECT_FALSE(v->OnTransitionPaint());
  EXPECT_EQ(v->TransitionEngine(), nullptr);
  int stops = 0, steps = 0, frames = 0, finalFrames = 0;
  bool senderIsView = true;
  v->SetOnTransitionStop([&](TObject* s) {
    ++stops;
    senderIsView = senderIsView && s == v.get();
  });
  v->SetOnTransitionStep([&](TObject* s, int32_t) {
    ++steps;
    senderIsView = senderIsView && s == v.get();
  });
  v->SetOnTransitionPaint([&](TObject* s, TBitmap* Frame, TIETransitionEffects* t, int32_t Step) {
    ++frames;
    senderIsView = senderIsView && s == v.get() && Frame && t == v->TransitionEngine();
    if (Step == 1024) ++finalFrames;
  });
  EXPECT_TRUE(v->OnTransitionStop());
  v->IEBitmap()->Allocate(40, 30, ie24RGB);
  v->IEBitmap()->Fill(double(clBlack));
  v->Update();
  v->PrepareTransition();
  v->IEBitmap()->Fill(double(clWhite));
  v->RunTransition(iettCrossDissolve, 200);
  for (int i = 0; i < 30 && v->TransitionRunning(); ++i) IEAdvanceTimerClock(20);
  EXPECT_FALSE(v->TransitionRunning());
  EXPECT_EQ(stops, 1);
  EXPECT_GE(steps, 10);
  EXPECT_EQ(frames, steps + 1);  // each step's frame, and the target at the end
  EXPECT_EQ(finalFrames, 1);
  EXPECT_TRUE(senderIsView);
}

TEST(Transitions, TheViewHandsItsSettingsToTheEngine) {
  TIETransitionParams defaults;
  EXPECT_EQ(defaults.TransitionShape, iesStar6);
  EXPECT_TRUE(defaults.WordTransFontStyle == TFontStyles{fsBold});
  auto v = viewtest::ShownView(40, 30);
  v->IEBitmap()->Allocate(40, 30, ie24RGB);
  v->Update();
  TIETransitionParams* p = v->TransitionParams();
  p->AlternativeStyle = true;
  p->TransitionShape = iesEllipse;
  p->WipeLineColor = clGreen;
  p->WipeLineWidth = 5;
  p->Timing = iettLogarithmic;
  p->PanZoomSmoothing = 12;
  p->PanZoomFilter = rfTriangle;
  p->WordTransWord = "Go";
  p->WordTransFontName = "Serif";
  p->WordTransFontStyle = TFontStyles{fsItalic, fsUnderline};
  p->WordTransQuality = 90;
  v->PrepareTransition();
  v->RunTransition(iettCrossDissolve, 100);
  const TIETransitionParams* e = v->TransitionEngine()->Params();
  EXPECT_TRUE(e->AlternativeStyle);
  EXPECT_EQ(e->TransitionShape, iesEllipse);
  EXPECT_EQ(e->WipeLineColor, clGreen);
  EXPECT_EQ(e->WipeLineWidth, 5);
  EXPECT_EQ(e->Timing, iettLogarithmic);
  EXPECT_EQ(e->PanZoomSmoothing, 12);
  EXPECT_EQ(e->PanZoomFilter, rfTriangle);
  EXPECT_EQ(e->WordTransWord, "Go");
  EXPECT_EQ(e->WordTransFontName, "Serif");
  EXPECT_TRUE(e->WordTransFontStyle == (TFontStyles{fsItalic, fsUnderline}));
  EXPECT_EQ(e->WordTransQuality, 90);
  v->AbortTransition();
}

TEST(Transitions, PanZoomRectanglesFollowTheirNames) {
  struct Case {
    TIEPanZoomType Kind;
    TRect Start, End;
  } cases[] = {
      {iepzPanTopLeftToBottomRight, {0, 0, 200, 150}, {200, 150, 400, 300}},
      {iepzPanRightToLeft, {200, 75, 400, 225}, {0, 75, 200, 225}},
      {iepzPanCenterToTop, {100, 75, 300, 225}, {100, 0, 300, 150}},
      {iepzZoomInToBottomRight, {0, 0, 400, 300}, {200, 150, 400, 300}},
      {iepzZoomOutFromCenter, {100, 75, 300, 225}, {0, 0, 400, 300}},
  };
  for (const auto& c : cases) {
    TRect s, e;
    IEGetPanZoomRects(c.Kind, 200, 400, 300, 800, 600, s, e);
    EXPECT_EQ(s, c.Start) << int(c.Kind);
    EXPECT_EQ(e, c.End) << int(c.Kind);
  }
  // Every movement stays inside the image and keeps the view's aspect.
  for (int k = 0; k < IEPanZoomTypeCount; ++k) {
    TRect s, e;
    IEGetPanZoomRects(TIEPanZoomType(k), 150, 640, 200, 100, 100, s, e);
    for (const TRect& r : {s, e}) {
      EXPECT_GE(r.Left, 0) << k;
      EXPECT_LE(r.Right, 640) << k;
      EXPECT_GE(r.Top, 0) << k;
      EXPECT_LE(r.Bottom, 200) << k;
      EXPECT_NEAR(double(r.Width()) / r.Height(), 1.0, 0.02) << k;
    }
    EXPECT_NE(s, e) << k;
  }
}

TEST(Transitions, PanZoomFramesStepTheRectangle) {
  TIEBitmap full(40, 10, ie24RGB);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 40; ++x) full.SetPixels_ie24RGB(x, y, x < 20 ? TRGB{0, 0, 0} : TRGB{255, 255, 255});
  TBitmap src, out;
  FillTBitmap(src, 10, 10, [](int32_t, int32_t, int) { return uint8_t(0); });
  TIETransitionEffects t(nullptr);
  t.SetTransition(iettPanZoom);
  t.PrepareBitmap(&src, &src);
  t.SetFullImage(&full);
  t.StartRect = TRect{0, 0, 10, 10};
  t.EndRect = TRect{30, 0, 40, 10};
  t.CreateBitmap(0, &out);
  EXPECT_EQ(TBitmapByte(out, 9, 5, 0), 0);
  t.CreateBitmap(100, &out);
  EXPECT_EQ(TBitmapByte(out, 0, 5, 0), 255);
  t.CreateBitmap(50, &out);  // the rectangle 15..25 straddles the edge
  EXPECT_EQ(TBitmapByte(out, 2, 5, 0), 0);
  EXPECT_EQ(TBitmapByte(out, 8, 5, 0), 255);
  TObject notABitmap;
  EXPECT_THROW(t.SetFullImage(&notABitmap), EIEException);
}

TEST(Transitions, ALoadFadesFromWhatTheWindowShowed) {
  TIEImagingLibraryScope library;
  auto v = viewtest::ShownView(40, 30);
  v->SetHasParent(true);
  v->SetBackground(TColor(0xFF0000));  // blue
  v->SetTransitionEffect(iettCrossDissolve);
  v->IEBitmap()->Allocate(40, 30, ie24RGB);
  v->IEBitmap()->Fill(double(TColor(0x0000FF)));  // red
  v->Update();
  v->Repaint();  // on the screen
  // As the program replaces a picture: the old one is given back and the layers cleared before
  // the load is announced; none of that has been painted.
  TIEBitmap old;
  v->IEBitmap()->Swap(&old);
  v->LayersClear(true);
  v->DoIONotify(ieftBeforeLoad);
  v->IEBitmap()->Allocate(40, 30, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  v->Update();
  v->DoIONotify(ieftAfterLoad);
  TIETransitionEffects* t = v->TransitionEngine();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(v->TransitionRunning());
  EXPECT_EQ(t->SourceShot()->Canvas()->Pixels(20, 15), TColor(0x0000FF));
  EXPECT_EQ(t->TargetShot()->Canvas()->Pixels(20, 15), clWhite);
  v->AbortTransition();
  // A window not painted at its size yet starts from the view as it is now.
  auto fresh = viewtest::ShownView(40, 30);
  fresh->SetHasParent(true);
  fresh->IEBitmap()->Allocate(40, 30, ie24RGB);
  fresh->IEBitmap()->Fill(double(clBlack));
  fresh->Update();
  fresh->PrepareTransition();
  ASSERT_NE(fresh->TransitionEngine(), nullptr);
  EXPECT_EQ(fresh->TransitionEngine()->SourceShot()->Canvas()->Pixels(20, 15), clBlack);
}

TEST(Transitions, LoadsAnimateOnlyWithoutAsyncLoading) {
  TIEImagingLibraryScope library;
  for (bool async : {false, true}) {
    auto v = viewtest::ShownView(40, 30);
    v->SetHasParent(true);
    v->SetTransitionEffect(iettCrossDissolve);
    v->IO()->SetAsyncMode(async);
    v->DoIONotify(ieftBeforeLoad);
    v->DoIONotify(ieftAfterLoad);
    EXPECT_EQ(v->TransitionRunning(), !async);
    v->AbortTransition();
  }
  // A view that loads in the background does not animate its loads either.
  auto v = viewtest::ShownView(40, 30);
  v->SetHasParent(true);
  v->SetTransitionEffect(iettCrossDissolve);
  v->SetAsyncLoading(true);
  v->DoIONotify(ieftBeforeLoad);
  v->DoIONotify(ieftAfterLoad);
  EXPECT_FALSE(v->TransitionRunning());
}

TEST(Playback, FramesFollowTheirDelaysAndStopWithoutLoop) {
  TIEImagingLibraryScope library;
  auto v = viewtest::ShownView(64, 64);
  v->SetHasParent(true);
  ASSERT_TRUE(v->IO()->LoadFromFile(kIcoSample));
  const int32_t frames = v->IO()->Params()->ImageCount();
  ASSERT_GE(frames, 3);
  v->SetPlaying(true);
  EXPECT_EQ(v->PlayInterval(), 100u);  // no delay stored: 100 ms
  IEAdvanceTimerClock(100);
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), 1);
  v->SetPlaySpeed(2);
  IEAdvanceTimerClock(100);
  EXPECT_EQ(v->PlayInterval(), 50u);
  v->SetPlaySpeed(-3);  // the shortest interval
  IEAdvanceTimerClock(50);
  EXPECT_EQ(v->PlayInterval(), 1u);
  v->SetPlayLoop(false);
  IEAdvanceTimerClock(10);
  EXPECT_FALSE(v->Playing());
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), 0);  // back on the first frame
  v->SetPlaySpeed(0);
  v->SetPlaying(true);
  EXPECT_EQ(v->PlaySpeed(), 1);
  v->SetPlaying(false);
  EXPECT_EQ(v->PlayInterval(), 0u);
}

TEST(Playback, AGifShowsEachFrameForItsOwnDelay) {
  TIEImagingLibraryScope library;
  auto v = viewtest::ShownView(64, 64);
  v->SetHasParent(true);
  ASSERT_TRUE(v->IO()->LoadFromFile(kGifSpeed));
  ASSERT_EQ(v->IO()->Params()->ImageCount(), 4);
  const TPoint white[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const uint32_t delays[4] = {250, 500, 1000, 2000};
  v->SetPlaying(true);
  // Two rounds: after the last frame the first comes back.
  for (int32_t step = 0; step < 8; ++step) {
    const int32_t k = step % 4;
    SCOPED_TRACE(step);
    ASSERT_EQ(v->IO()->Params()->ImageIndex(), k);
    EXPECT_EQ(v->PlayInterval(), delays[k]);
    TIEBitmap* b = v->IEBitmap();
    ASSERT_EQ(b->Width(), 2);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 2; ++x) {
        const uint8_t want = x == white[k].X && y == white[k].Y ? 255 : 0;
        EXPECT_EQ(b->GetPixels(x, y), (TRGB{want, want, want})) << x << "," << y;
      }
    // Nothing moves before the delay is over.
    IEAdvanceTimerClock(delays[k] - 1);
    EXPECT_EQ(v->IO()->Params()->ImageIndex(), k);
    IEAdvanceTimerClock(1);
  }
  v->SetPlaying(false);
}

// With auto-fit on, the zoom the user chose while frames play holds from frame to frame; a new
// picture read afterwards is fitted again.
TEST(Playback, TheUsersZoomHoldsWhileFramesPlay) {
  TIEImagingLibraryScope library;
  auto v = viewtest::ShownView(64, 64);
  v->SetHasParent(true);
  v->SetAutoFit(true);
  ASSERT_TRUE(v->IO()->LoadFromFile(kGifSpeed));
  v->Update();
  const double fitted = v->Zoom();
  ASSERT_GT(fitted, 1000);  // 2 x 2 pixels stretched over the view
  v->SetPlaying(true);
  v->SetZoom(400);
  for (const uint32_t delay : {250u, 500u, 1000u}) {
    IEAdvanceTimerClock(delay);
    v->Update();
    EXPECT_EQ(v->Zoom(), 400) << "frame " << v->IO()->Params()->ImageIndex();
  }
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), 3);
  v->SetPlaying(false);
  ASSERT_TRUE(v->IO()->LoadFromFile(kGifSpeed));
  v->Update();
  EXPECT_EQ(v->Zoom(), fitted);
}

// A change of the image while a frame is shown shows the frame for its whole delay again.
TEST(Playback, AChangeOfTheImageRestartsTheFramesDelay) {
  TIEImagingLibraryScope library;
  auto v = viewtest::ShownView(64, 64);
  v->SetHasParent(true);
  ASSERT_TRUE(v->IO()->LoadFromFile(kGifSpeed));
  v->SetPlaying(true);
  IEAdvanceTimerClock(200);
  v->IEBitmap()->Fill(0.0);
  v->ImageChange(iechgImage);
  IEAdvanceTimerClock(200);
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), 0);
  IEAdvanceTimerClock(50);
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), 1);
  v->SetPlaying(false);
}

TEST(Playback, TiffPagesTurnEverySecond) {
  TIEImagingLibraryScope library;
  auto v = viewtest::ShownView(64, 64);
  v->SetHasParent(true);
  ASSERT_TRUE(v->IO()->LoadFromFile(kTiffPages));
  ASSERT_EQ(v->IO()->Params()->ImageCount(), 3);
  v->SetPlayLoop(false);
  v->SetPlaying(true);
  const int32_t sizes[3] = {10, 10, 20};
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(v->IO()->Params()->ImageIndex(), k);
    EXPECT_EQ(v->IEBitmap()->Width(), sizes[k]);
    EXPECT_EQ(v->PlayInterval(), 1000u); // pages store no delay
    IEAdvanceTimerClock(1000);
  }
  // Without looping the last page ends the play on the first one.
  EXPECT_FALSE(v->Playing());
  EXPECT_EQ(v->IO()->Params()->ImageIndex(), 0);
  EXPECT_EQ(v->IEBitmap()->Width(), 10);
}

TEST(PostFrames, TheTargetShowsTheSourcesFramesTheDelayLate) {
  auto src = viewtest::ShownView(8, 8);
  auto dst = viewtest::ShownView(8, 8);
  dst->IEBitmap()->Allocate(99, 1, ie24RGB);
  src->BeginPostFrames(dst.get(), 1000, 100);
  src->BeginPostFrames(dst.get(), 1000, 100);  // again: started anew, not twice
  ASSERT_EQ(src->PostFramesCount(), 1);
  ASSERT_NE(src->PostFramesTimer(dst.get()), nullptr);
  EXPECT_EQ(src->PostFramesTimer(dst.get())->Interval(), 100u);
  // Frame k is k pixels wide; it reaches the target ten ticks (one second) later, also once the
  // ring has wrapped.
  for (int32_t tick = 1; tick <= 30; ++tick) {
    src->IEBitmap()->Allocate(tick, 1, ie24RGB);
    IEAdvanceTimerClock(100);
    EXPECT_EQ(dst->IEBitmap()->Width(), tick <= 10 ? 99 : tick - 10) << tick;
  }
  src->EndPostFrames(dst.get());
  EXPECT_EQ(src->PostFramesCount(), 0);
  src->EndPostFrames(dst.get());  // not registered: nothing
  // A target that goes away ends its copy.
  src->BeginPostFrames(dst.get(), 300, 100);
  dst.reset();
  EXPECT_EQ(src->PostFramesCount(), 0);
  IEAdvanceTimerClock(500);
}

TEST(AsyncLoading, LoadsRunOnTheWorkerAndTheViewUpdatesWhenTheImageArrives) {
  TIEImagingLibraryScope library;
  auto v = viewtest::ShownView(64, 64);
  v->IEBitmap()->Allocate(5, 5, ie24RGB);
  EXPECT_FALSE(v->AsyncLoading());
  v->SetAsyncLoading(true);
  EXPECT_TRUE(v->AsyncLoading());
  int changes = 0;
  v->OnImageChange = [&](TObject*) { ++changes; };
  ASSERT_TRUE(v->IO()->LoadFromFile(kTiffPages, true));
  // The worker has the load; the view waits for it before anyone reads the picture.
  v->WaitForImageReady();
  EXPECT_FALSE(v->AsyncLoadRunning());
  EXPECT_EQ(v->IO()->AsyncRunning(), 0);
  EXPECT_TRUE(v->IO()->LastError().empty()) << v->IO()->LastError();
  EXPECT_EQ(v->IEBitmap()->Width(), 10);
  // A load on this thread would have told the view already: the refresh after the worker's load
  // reaches it from the queued calls.
  EXPECT_EQ(changes, 0);
  IEProcessQueuedCalls();
  EXPECT_GT(changes, 0);
  EXPECT_FALSE(v->IO()->AsyncMode());  // the mode was for that load only

  // Not while playing, nor over a bitmap the view does not own.
  v->SetHasParent(true);
  v->SetPlaying(true);
  EXPECT_FALSE(v->AsyncLoading());
  v->SetPlaying(false);
  TIEBitmap external(3, 3, ie24RGB);
  v->SetExternalBitmap(&external);
  EXPECT_FALSE(v->AsyncLoading());
  v->SetExternalBitmap(nullptr);
  EXPECT_TRUE(v->AsyncLoading());
  v->SetAsyncLoading(false);
  EXPECT_FALSE(v->AsyncLoading());
}

}  // namespace
