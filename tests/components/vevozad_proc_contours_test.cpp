// The processing component's transition frames (made without a view) and its separation of
// objects: frame sizes and placement, the blend of a cross-dissolve, the caller's bitmaps left as
// they were, the errors, and the analysis frame around SeparateObjects.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "platform/gui/tbitmap.h"
#include "proc_color_fixture.h"
#include "support/image_samples.h"
#include "support/raised_message.h"

namespace {

using pixtest::PixelBytes;
using pixtest::RaisedMessage;

class ProcTransitions : public TProcColorFixture {};

// Where Inside holds and only there, the frame shows In; elsewhere Out.
::testing::AssertionResult Shows(TIEBitmap& Frame, const TRect& Inside, TRGB In, TRGB Out) {
  // The rectangle is half open, with Right and Bottom outside it. The first wrong pixel ends the
  // search and is reported, since one failure per pixel could mean 480,000 lines for an 800 x 600
  // frame. The message prints red first, although TRGB literals start with blue.
  for (int32_t y = 0; y < Frame.Height(); ++y)
    for (int32_t x = 0; x < Frame.Width(); ++x) {
      const bool in = x >= Inside.Left && x < Inside.Right && y >= Inside.Top && y < Inside.Bottom;
      const TRGB got = Frame.GetPixels_ie24RGB(x, y);
      if (got != (in ? In : Out))
        return ::testing::AssertionFailure()
               << "pixel " << x << "," << y << " is " << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
  return ::testing::AssertionSuccess();
}

TEST_F(ProcTransitions, EndsMeetInOneFrameSizeAndAreCentredOnTheBackground) {
  const TRGB s{10, 20, 30}, e{200, 150, 100}, bg{0, 0, 255};
  // TColor keeps red in its low byte and TRGB lists it last, so this and bg are the same colour.
  const TColor bgColor = 0x0000FF; // red
  // W and H of -1 let the frame take the larger width and the larger height of the two ends: 640 x
  // 480 and 200 x 900 give 640 x 900. An end is then scaled to fit and centred: 640 x 400 grows by
  // 1.25 to 800 x 500 and starts at row (600 - 500) / 2 = 50. StretchSmall true keeps a smaller
  // end at its own size, false enlarges it, as the last two cases show.
  struct Case {
    const char* Name;
    int32_t StartW, StartH, EndW, EndH, W, H;
    bool StretchSmall;
    int32_t FrameW, FrameH;
    TRect StartAt, EndAt; // where each end shows in its frame
  } cases[] = {
      {"larger start", 800, 600, 640, 480, -1, -1, false, 800, 600, {0, 0, 800, 600}, {0, 0, 800, 600}},
      {"wider end", 800, 600, 640, 400, -1, -1, false, 800, 600, {0, 0, 800, 600}, {0, 50, 800, 550}},
      {"larger end", 640, 480, 200, 900, -1, -1, false, 640, 900, {0, 210, 640, 690}, {220, 0, 420, 900}},
      {"small kept", 320, 240, 800, 600, 800, 600, true, 800, 600, {240, 180, 560, 420}, {0, 0, 800, 600}},
      {"small stretched", 320, 240, 800, 600, 800, 600, false, 800, 600, {0, 0, 800, 600}, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto start = Flat(c.StartW, c.StartH, s);
    auto end = Flat(c.EndW, c.EndH, e);
    // The bytes are saved before the preparation, to show below that scaling touched copies and
    // not the caller's bitmaps.
    const auto startBytes = PixelBytes(*start), endBytes = PixelBytes(*end);
    TVevozAdProc p;
    // The two empty rectangles have no part in a cross-dissolve; the pan and zoom test fills them.
    p.PrepareTransitionBitmaps(start.get(), end.get(), iettCrossDissolve, TRect{}, TRect{}, true, c.W, c.H,
                               c.StretchSmall, bgColor, rfNone, nullptr);
    // The caller's bitmaps are copied, not resized.
    EXPECT_EQ(start->Width(), c.StartW);
    EXPECT_EQ(end->Height(), c.EndH);
    EXPECT_EQ(PixelBytes(*start), startBytes);
    EXPECT_EQ(PixelBytes(*end), endBytes);
    TIEBitmap first, last;
    // Position 0 shows the start alone and position 100 the end alone, so each placement can be
    // checked without any blending.
    p.CreateTransitionBitmap(0, &first);
    p.CreateTransitionBitmap(100, &last);
    ASSERT_EQ(first.Width(), c.FrameW);
    ASSERT_EQ(first.Height(), c.FrameH);
    EXPECT_EQ(first.PixelFormat(), ie24RGB);
    EXPECT_TRUE(Shows(first, c.StartAt, s, bg));
    EXPECT_TRUE(Shows(last, c.EndAt, e, bg));
  }
}

TEST_F(ProcTransitions, HalfwayACrossDissolveIsTheMeanOfBothEnds) {
  auto start = pixtest::RgbBitmap(800, 600, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(255 - y)};
  });
  auto end = pixtest::RgbBitmap(640, 480, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(x + y * 3), uint8_t(x * y), uint8_t(x)};
  });
  TVevozAdProc p;
  // Without a given size the frame takes the start's 800 x 600, and the end, of the same 4:3
  // shape, fills it without a border.
  p.PrepareTransitionBitmaps(start.get(), end.get(), iettCrossDissolve, -1, -1, clBlack, rfNone, nullptr);
  TIEBitmap half, last;
  p.CreateTransitionBitmap(50, &half);
  p.CreateTransitionBitmap(100, &last);
  ASSERT_EQ(half.Width(), 800);
  ASSERT_EQ(half.Height(), 600);
  // Steps of 7 rows and 3 columns sample about 23,000 of the 480,000 pixels, spread over the whole
  // frame.
  for (int32_t y = 0; y < 600; y += 7)
    for (int32_t x = 0; x < 800; x += 3) {
      // The end's share is read from the last frame, because the end itself is 640 x 480 and has
      // no pixel for each place in the frame.
      const TRGB a = start->GetPixels_ie24RGB(x, y), b = last.GetPixels_ie24RGB(x, y),
                 m = half.GetPixels_ie24RGB(x, y);
      // Both ends weigh 512 of 1024, and the shift cuts the fraction: 255 and 0 give 130560 >> 10
      // = 127.
      ASSERT_EQ(m.r, (a.r * 512 + b.r * 512) >> 10) << x << "," << y;
      ASSERT_EQ(m.g, (a.g * 512 + b.g * 512) >> 10) << x << "," << y;
      ASSERT_EQ(m.b, (a.b * 512 + b.b * 512) >> 10) << x << "," << y;
    }
  // The last frame is the end enlarged to the frame.
  EXPECT_EQ(last.GetPixels_ie24RGB(0, 0), end->GetPixels_ie24RGB(0, 0));
  // Enlarging keeps the corners: the last pixel of the frame is the last pixel of the end.
  EXPECT_EQ(last.GetPixels_ie24RGB(799, 599), end->GetPixels_ie24RGB(639, 479));
}

TEST_F(ProcTransitions, RefusesWhatItCannotMake) {
  auto img = Flat(8, 8, TRGB{1, 2, 3});
  TVevozAdProc p;
  TIEBitmap frame;
  TBitmap vcl;
  // Both output forms, TIEBitmap and TBitmap, must refuse with the same message while nothing is
  // prepared.
  EXPECT_EQ(RaisedMessage([&] { p.CreateTransitionBitmap(50, &frame); }),
            "Transition has not been prepared!");
  EXPECT_EQ(RaisedMessage([&] { p.CreateTransitionBitmap(50, &vcl); }), "Transition has not been prepared!");
  // A cross-dissolve needs an end bitmap; pan and zoom is the effect that accepts null here.
  EXPECT_EQ(RaisedMessage([&] {
              p.PrepareTransitionBitmaps(img.get(), nullptr, iettCrossDissolve, 8, 8, clBlack, rfNone,
                                         nullptr);
            }),
            "EndBitmap not assigned");
  // The failed preparation must leave the component unprepared, not half set up.
  EXPECT_EQ(RaisedMessage([&] { p.CreateTransitionBitmap(50, &frame); }),
            "Transition has not been prepared!");
  TIEBitmap empty;
  // The empty bitmap is the start here and no size is given, so the real 8 x 8 end must not stand
  // in for it.
  EXPECT_EQ(RaisedMessage([&] {
              p.PrepareTransitionBitmaps(&empty, img.get(), iettCrossDissolve, -1, -1, clBlack, rfNone,
                                         nullptr);
            }),
            "Invalid size");
  // A size of 0 is refused although both bitmaps are usable; it is not read as a request to choose
  // the size, as -1 is.
  EXPECT_EQ(RaisedMessage([&] {
              p.PrepareTransitionBitmaps(img.get(), img.get(), iettCrossDissolve, 0, 5, clBlack, rfNone,
                                         nullptr);
            }),
            "Invalid size");
  // A valid frame size does not make up for an empty end bitmap.
  EXPECT_EQ(RaisedMessage([&] {
              p.PrepareTransitionBitmaps(img.get(), &empty, iettCrossDissolve, 8, 8, clBlack, rfNone,
                                         nullptr);
            }),
            "Invalid size");
}

TEST_F(ProcTransitions, ADefaultBackgroundIsTheComponents) {
  auto start = Flat(100, 100, TRGB{9, 9, 9});
  auto end = Flat(100, 50, TRGB{99, 99, 99});
  TVevozAdProc p;
  p.SetBackground(TColor(0x00FF00));
  // TColor(-1) stands for the component's own background, the green set above.
  p.PrepareTransitionBitmaps(start.get(), end.get(), iettCrossDissolve, -1, -1, TColor(-1), rfNone, nullptr);
  TIEBitmap last;
  p.CreateTransitionBitmap(100, &last);
  // The end is 100 x 50 in a 100 x 100 frame, so it sits in rows 25 to 74 with a green band of 25
  // rows above and below.
  EXPECT_TRUE(Shows(last, TRect{0, 25, 100, 75}, TRGB{99, 99, 99}, TRGB{0, 255, 0}));
}

TEST_F(ProcTransitions, PanAndZoomMovesOverTheStartImageAlone) {
  // Black on the left half, white on the right.
  auto full = pixtest::RgbBitmap(40, 10, [](int32_t x, int32_t) {
    return x < 20 ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
  });
  TVevozAdProc p;
  // The first window covers columns 0 to 9 in the black half, the second columns 30 to 39 in the
  // white half. No end bitmap is passed, since both frames are cut from the start image.
  p.PrepareTransitionBitmaps(full.get(), nullptr, iettPanZoom, TRect{0, 0, 10, 10}, TRect{30, 0, 40, 10},
                             false, 10, 10, false, clBlack, rfNone, 255, iettLinear);
  TIEBitmap first, last;
  p.CreateTransitionBitmap(0, &first);
  p.CreateTransitionBitmap(100, &last);
  // The rectangle covers the whole frame, so the last colour given to Shows is not used.
  EXPECT_TRUE(Shows(first, TRect{0, 0, 10, 10}, TRGB{0, 0, 0}, TRGB{}));
  EXPECT_TRUE(Shows(last, TRect{0, 0, 10, 10}, TRGB{255, 255, 255}, TRGB{}));
  EXPECT_EQ(full->Width(), 40);
  // Rectangles kept to the frame's aspect: a 10 x 5 window becomes 10 x 10 about its centre.
  p.PrepareTransitionBitmaps(full.get(), nullptr, iettPanZoom, TRect{25, 3, 35, 8}, TRect{25, 3, 35, 8}, true,
                             10, 10, false, clBlack, rfNone, 255, iettLinear);
  // The same component is prepared a second time, and the new windows replace the old ones. Both
  // are equal and lie in the white half, so the frame halfway has to be all white.
  p.CreateTransitionBitmap(50, &first);
  EXPECT_TRUE(Shows(first, TRect{0, 0, 10, 10}, TRGB{255, 255, 255}, TRGB{}));
}

TEST_F(ProcTransitions, TBitmapEndsAreCopiedToo) {
  auto a = Flat(60, 40, TRGB{50, 60, 70});
  auto b = Flat(30, 20, TRGB{150, 160, 170});
  TBitmap start, end;
  a->CopyToTBitmap(&start);
  b->CopyToTBitmap(&end);
  TVevozAdProc p;
  // The ends share the shape 3:2, so the 30 x 20 end fills the 60 x 40 frame without a border.
  p.PrepareTransitionBitmaps(&start, &end, iettCrossDissolve, -1, -1, clBlack, rfNone);
  EXPECT_EQ(end.Width(), 30);
  TBitmap frame;
  p.CreateTransitionBitmap(100, &frame);
  EXPECT_EQ(frame.Width(), 60);
  EXPECT_EQ(frame.Height(), 40);
  TIEBitmap last;
  // Shows reads a TIEBitmap, so the TBitmap frame is converted back first.
  last.CopyFromTBitmap(&frame);
  EXPECT_TRUE(Shows(last, TRect{0, 0, 60, 40}, TRGB{150, 160, 170}, TRGB{}));
}

class ProcSeparateObjects : public TProcColorFixture {};

TEST_F(ProcSeparateObjects, AnalysesTheImageOrTheSelectedRectangle) {
  auto page = pixtest::RgbBitmap(10, 10, [](int32_t x, int32_t y) {
    const bool black = (x >= 2 && x <= 4 && y >= 2 && y <= 4) || (x >= 7 && x <= 8 && y >= 6 && y <= 8);
    return black ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
  });
  const auto before = PixelBytes(*page);
  auto p = Proc(*page);
  int finished = 0;
  // The counter shows that each completed analysis raises the event once.
  p->OnFinishWork = [&](TObject*) { ++finished; };
  auto objects = p->SeparateObjects(4, false, 0);
  ASSERT_TRUE(objects);
  // These rectangles include their last pixel, unlike a selection: the block in columns and rows 2
  // to 4 comes back as {2, 2, 4, 4}.
  EXPECT_EQ(*objects, (std::vector<TRect>{{2, 2, 4, 4}, {7, 6, 8, 8}}));
  EXPECT_EQ(finished, 1);
  // The analysis only reads the image, so it leaves no undo entry and no changed byte.
  EXPECT_EQ(p->UndoCount(), 0);
  EXPECT_EQ(PixelBytes(*page), before);
  // In the selection's coordinates.
  p->SetSelected(true);
  p->SetSelectedRect(TRect{1, 1, 6, 6});
  objects = p->SeparateObjects(4, false, 0);
  ASSERT_TRUE(objects);
  // The selection starts at (1, 1), so the first object moves from {2, 2, 4, 4} to {1, 1, 3, 3}.
  // The second lies beyond column 5 and is not reported.
  EXPECT_EQ(*objects, (std::vector<TRect>{{1, 1, 3, 3}}));
  EXPECT_EQ(RaisedMessage([&] { p->SeparateObjects(0, false, 0); }), "Invalid scale");
  // The call with scale 0 raises its error without a finish event, so the count stays at the two
  // analyses that completed.
  EXPECT_EQ(finished, 2);
}

TEST_F(ProcSeparateObjects, TheRangeFormTakesTheRangeAsBackground) {
  // Light grey objects on white: the range of white and near-white is the background.
  auto page = pixtest::RgbBitmap(12, 8, [](int32_t x, int32_t y) {
    return (x >= 3 && x <= 5 && y >= 2 && y <= 5) ? TRGB{200, 200, 200} : TRGB{250, 255, 245};
  });
  auto p = Proc(*page);
  // The page's {250, 255, 245} lies between 240 and 255 in all three channels and counts as
  // background; the block's 200 falls below and becomes an object.
  auto objects = p->SeparateObjects(4, true, TRGB{240, 240, 240}, TRGB{255, 255, 255}, 0);
  ASSERT_TRUE(objects);
  EXPECT_EQ(*objects, (std::vector<TRect>{{3, 2, 5, 5}}));
}

} // namespace
