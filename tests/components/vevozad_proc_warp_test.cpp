// The processing component's warps, perspective drawing, text output, merging and marks: the
// frame's undo entries, selections, sizes and what measuring leaves alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "platform/gui/graphics.h"
#include "platform/gui/tbitmap.h"
#include "proc_color_fixture.h"
#include "support/gui_app.h"
#include "support/image_samples.h"

namespace {

using pixtest::PixelBytes;

// Text is measured and drawn through Qt: the suite runs with a GUI application object.
class ProcWarps : public pixtest::TGuiSuite<"proc_warps_test", TProcColorFixture> {
protected:
  // The text measured on a plain image of the same size (nothing drawn).
  TSize Measure(const std::string& Text, int32_t Angle = 0) {
    // The 400 x 300 size matches the bitmaps the callers draw on. The last argument asks TextOut
    // to measure only, and the one before it keeps automatic enlarging off, so the returned
    // rectangle's sides are the text's size at the given angle.
    auto b = Flat(400, 300, TRGB{255, 255, 255});
    auto p = Proc(*b);
    const TRect r =
        p->TextOut(0, 0, Text, "DejaVu Sans", 14, clBlack, TFontStyles{}, Angle, true, false, true);
    return TSize{r.Width(), r.Height()};
  }
};

// Runs each command once and compares the caption and code of the newest undo entry with the
// table. A changed caption or code fails here even when the pixels are right.
TEST_F(ProcWarps, EachCommandSavesItsEntry) {
  struct Case {
    std::string Caption;
    int32_t Code;
    std::function<void(TVevozAdProc&, TIEBitmap& src)> Run;
  };
  const std::vector<Case> cases = {
      {"Lens", 58, [](TVevozAdProc& p, TIEBitmap&) { p.Lens(10, 10, 11, 11, 2); }},
      {"Wave", 102, [](TVevozAdProc& p, TIEBitmap&) { p.Wave(2, 5, 0, false); }},
      {"Radial Stretch", 75,
       [](TVevozAdProc& p, TIEBitmap&) { p.RadialStretch(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1); }},
      {"Round Image", 86, [](TVevozAdProc& p, TIEBitmap&) { p.RoundImage(4, 4); }},
      {"Warp", 137,
       [](TVevozAdProc& p, TIEBitmap&) {
         p.Warp(TPoint{10, 10}, 2, 1, 3);
       }},
      {"Reflection", 77, [](TVevozAdProc& p, TIEBitmap&) { p.Reflection(0, 255, 50); }},
      {"Perspective Draw", 72,
       [](TVevozAdProc& p, TIEBitmap& s) { p.PerspectiveDraw(&s, 0, 0, 9, 1, 9, 9, 1, 8, -1, -1, false); }},
      {"Project Draw", 74,
       [](TVevozAdProc& p, TIEBitmap& s) {
         p.ProjectDraw(&s, 10, 10, 8, 8, 1000.0, 0, 0, 0.0, 0.0, -1, -1, false);
       }},
      {"Merge 50%", 64, [](TVevozAdProc& p, TIEBitmap& s) { p.Merge(&s, 50); }},
      {"Paint Mark", 70,
       [](TVevozAdProc& p, TIEBitmap&) {
         p.PaintMark(2, TRGB{0, 0, 255});
       }},
      {"Insert Text", 93,
       [](TVevozAdProc& p, TIEBitmap&) { p.TextOut(1, 1, "A", "DejaVu Sans", 8, clBlack, TFontStyles{}); }},
  };
  for (const Case& c : cases) {
    // A new bitmap and processor for each case, so the entry read below can't be left over from
    // the command before.
    auto b = Noise(20, 20);
    auto src = Noise(10, 10, 4);
    auto p = Proc(*b);
    c.Run(*p, *src);
    // Zero is no case's code, so a code that NewestCaption doesn't fill in fails the comparison.
    int32_t code = 0;
    EXPECT_EQ(NewestCaption(*p, code), c.Caption);
    EXPECT_EQ(code, c.Code) << c.Caption;
  }
}

TEST_F(ProcWarps, MergeWithMaskAndFromTBitmap) {
  auto b = Flat(4, 2, TRGB{0, 0, 0});
  auto src = Flat(4, 2, TRGB{100, 100, 100});
  // A mask of 255 everywhere lets the source through at full strength, so the target ends at
  // exactly 100 and not at a blend with its black.
  TIEBitmap mask(4, 2, ie8g);
  mask.Fill(255.0);
  auto p = Proc(*b);
  p->Merge(src.get(), &mask);
  int32_t code = 0;
  EXPECT_EQ(NewestCaption(*p, code), "Merge with Mask");
  EXPECT_EQ(code, 65);
  EXPECT_EQ(At(*b, 3, 1), (TRGB{100, 100, 100}));
  // A TBitmap source: pcf 0 takes it whole.
  TBitmap vcl;
  vcl.SetPixelFormat(pf24bit);
  vcl.SetSize(2, 1);
  auto* row = static_cast<uint8_t*>(vcl.ScanLine(0));
  for (int i = 0; i < 6; ++i)
    row[i] = 40;
  // The source is 2 x 1 and the target 4 x 2, so the 40 found at the far corner (3, 1) shows that
  // the source is stretched over the whole bitmap, not laid at the top left.
  p->Merge(&vcl, 0);
  EXPECT_EQ(At(*b, 0, 0), (TRGB{40, 40, 40}));
  EXPECT_EQ(At(*b, 3, 1), (TRGB{40, 40, 40}));
}

TEST_F(ProcWarps, ReflectionDoublesTheWholeImageAndUndoes) {
  auto b = Noise(12, 9);
  const auto before = PixelBytes(*b);
  auto p = Proc(*b);
  // The selection is there to be ignored: the size afterwards is 12 x 18, the full width and twice
  // the full height, not something derived from the 4 x 4 selection.
  p->SetSelected(true);
  p->SetSelectedRect(TRect{2, 2, 6, 6});
  p->Reflection(0, 255, 50);
  EXPECT_EQ(b->Width(), 12);
  EXPECT_EQ(b->Height(), 18);
  // Rows mirror about the old bottom edge, so row y of the picture returns at row 17 - y: the last
  // row, 17, shows row 0.
  EXPECT_EQ(At(*b, 5, 17), At(*b, 5, 0));
  // The undo entry has to bring back the old size as well as the pixels, since the command changed
  // both.
  p->Undo();
  EXPECT_EQ(b->Height(), 9);
  EXPECT_EQ(PixelBytes(*b), before);
}

TEST_F(ProcWarps, SelectionBoundsTheDotGrid) {
  auto b = Flat(12, 10, TRGB{0, 0, 0});
  auto p = Proc(*b);
  p->SetSelected(true);
  p->SetSelectedRect(TRect{2, 3, 9, 8});
  // TRGB lists blue first, so this is pure red.
  const TRGB red{0, 0, 255};
  p->PaintMark(2, red);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      // Dots stand 3 pixels apart, one more than the 2 passed in, counted from the selection's
      // corner and not the bitmap's. Right and bottom are exclusive: x is 2, 5 or 8 and y is 3 or
      // 6, six dots in all.
      const bool dot = x >= 2 && x < 9 && y >= 3 && y < 8 && (x - 2) % 3 == 0 && (y - 3) % 3 == 0;
      EXPECT_EQ(At(*b, x, y) == red, dot) << x << "," << y;
    }
}

TEST_F(ProcWarps, ProjectDrawFitsTheSourceIntoTheBox) {
  auto b = Flat(200, 100, TRGB{0, 0, 0});
  auto src = Noise(40, 20);
  auto p = Proc(*b);
  // 40 x 20 fitted into 80 x 80 keeps its proportions: 80 x 40.
  const TIEQuadCoords q = p->ProjectDraw(src.get(), 100, 50, 80, 80, 100000.0, 0, 0, 0.0, 0.0, -1, -1, false);
  // The scale is the smaller of 80 / 40 and 80 / 20, so 2. Centred on (100, 50), 80 x 40 spans x
  // 60 to 140 and y 30 to 70. With zero angles the corners form a plain rectangle, listed
  // clockwise from the top left.
  EXPECT_EQ(q, (TIEQuadCoords{60, 30, 140, 30, 140, 70, 60, 70}));
  // This overload takes a zoom in place of a box: 0.5 makes 40 x 20 into 20 x 10 around the same
  // centre.
  const TIEQuadCoords s = p->ProjectDraw(src.get(), 100, 50, 0.5, 100000.0, 0, 0, 0.0, 0.0, -1, -1, false);
  EXPECT_EQ(s, (TIEQuadCoords{90, 45, 110, 45, 110, 55, 90, 55}));
}

TEST_F(ProcWarps, PenMarkerKeepsDarkTextAndSavesNoEntry) {
  // Every fourth column is dark: 16 is a text column and 17 a paper column, both close to the
  // marker's centre at 15.
  auto b = pixtest::RgbBitmap(30, 30, [](int32_t x, int32_t) {
    return x % 4 == 0 ? TRGB{10, 10, 10} : TRGB{255, 255, 255};
  });
  auto p = Proc(*b);
  p->PaintPenMarker(15, 15, 10, 0x00FFFF, clWhite, 50);
  EXPECT_EQ(At(*b, 17, 15), (TRGB{0, 255, 255}));
  EXPECT_EQ(At(*b, 16, 16), (TRGB{10, 10, 10}));
  EXPECT_EQ(p->UndoCount(), 0);
  const auto before = PixelBytes(*b);
  // Column 30 is one past the right edge. A marker centred there changes nothing, though its size
  // of 10 is more than the distance to the nearest pixels.
  p->PaintPenMarker(30, 15, 10, 0x0000FF, clWhite, 255);
  EXPECT_EQ(PixelBytes(*b), before);
}

TEST_F(ProcWarps, TextPositionCodesPlaceTheMeasuredText) {
  const std::string text = "Pixmora text";
  const TSize t = Measure(text);
  // Without a real text size the positions below would hardly differ from each other, so the test
  // stops here.
  ASSERT_GT(t.cx, 10);
  ASSERT_GT(t.cy, 5);
  struct Case {
    int32_t Code, WantX, WantY;
  };
  // The same code goes in as X and Y. -901 leaves a margin of a twentieth of each side (20 and
  // 15), -902 centres, -903 keeps those margins at the right and bottom, and -904 sits flush in
  // that corner. 37 stands for an ordinary coordinate, used as it is.
  for (Case c :
       {Case{-901, 400 / 20, 300 / 20}, Case{-902, (400 - t.cx) / 2, (300 - t.cy) / 2},
        Case{-903, 400 - t.cx - 20, 300 - t.cy - 15}, Case{-904, 400 - t.cx, 300 - t.cy}, Case{37, 37, 37}}) {
    auto b = Flat(400, 300, TRGB{255, 255, 255});
    auto p = Proc(*b);
    const TRect r = p->TextOut(c.Code, c.Code, text, "DejaVu Sans", 14, clBlack, TFontStyles{});
    EXPECT_EQ(r, (TRect{c.WantX, c.WantY, c.WantX + t.cx, c.WantY + t.cy})) << c.Code;
    // Something is drawn, and only from the text's position on.
    bool drawn = false;
    for (int32_t y = 0; y < 300; ++y)
      for (int32_t x = 0; x < 400; ++x)
        if (!(At(*b, x, y) == TRGB{255, 255, 255})) {
          drawn = true;
          ASSERT_GE(x, c.WantX) << c.Code;
          ASSERT_GE(y, c.WantY) << c.Code;
        }
    EXPECT_TRUE(drawn) << c.Code;
  }
}

TEST_F(ProcWarps, TextDrawsOnEveryFormat) {
  for (TIEPixelFormat pf : {ie1g, ie8g, ie8p, ie24RGB, ie32RGB, ie48RGB, ieCMYK, ie16g}) {
    TIEBitmap b(120, 40, ie24RGB);
    // White is filled in while the bitmap is still ie24RGB and then converted, so each format
    // starts from its own form of white. The bytes for comparison are taken after that conversion;
    // otherwise the conversion alone could pass for drawing.
    b.Fill(double(clWhite));
    b.SetPixelFormat(pf);
    const auto before = PixelBytes(b);
    auto p = Proc(b);
    p->TextOut(5, 5, "Format", "DejaVu Sans", 14, clBlack, TFontStyles{});
    EXPECT_EQ(b.PixelFormat(), pf);
    EXPECT_NE(PixelBytes(b), before) << int(pf);
  }
}

TEST_F(ProcWarps, TextWithoutAntialiasingHasNoInBetweenShades) {
  for (bool antiAlias : {false, true}) {
    auto b = Flat(200, 60, TRGB{255, 255, 255});
    auto p = Proc(*b);
    p->TextOut(5, 5, "Sharp edges", "DejaVu Sans", 18, clBlack, TFontStyles{}, 0, antiAlias);
    int32_t between = 0, black = 0;
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        const TRGB c = At(*b, x, y);
        black += c == TRGB{0, 0, 0};
        between += !(c == TRGB{0, 0, 0}) && !(c == TRGB{255, 255, 255});
      }
    EXPECT_GT(black, 0) << antiAlias;
    // With antialiasing on, shades must appear. That pass proves the text has edges that would
    // show them, so finding none in the other pass means something.
    EXPECT_EQ(between == 0, !antiAlias) << antiAlias;
  }
}

TEST_F(ProcWarps, TextAngleNinetySwapsTheSides) {
  const TSize t = Measure("Turned"), turned = Measure("Turned", 90);
  EXPECT_EQ(turned.cx, t.cy);
  EXPECT_EQ(turned.cy, t.cx);
  // The turned text is drawn inside the rectangle returned.
  auto b = Flat(400, 300, TRGB{255, 255, 255});
  auto p = Proc(*b);
  const TRect r = p->TextOut(50, 40, "Turned", "DejaVu Sans", 14, clBlack, TFontStyles{}, 90);
  int32_t drawn = 0;
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 400; ++x)
      if (!(At(*b, x, y) == TRGB{255, 255, 255})) {
        ++drawn;
        // The right and bottom sides are exclusive, as in the widths and heights computed from the
        // rectangle.
        EXPECT_TRUE(x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) << x << "," << y;
      }
  EXPECT_GT(drawn, 0);
}

TEST_F(ProcWarps, AutoEnlargeGrowsToHoldTheText) {
  const TSize t = Measure("Wide text here");
  auto b = Flat(400, 300, TRGB{255, 255, 255});
  auto p = Proc(*b);
  p->SetBackground(0x0000FF);
  // Starting at 380, the text has 20 columns before the right edge. The bitmap widens to exactly
  // 380 plus the text's width, while the height stays because the text fits there.
  p->TextOut(380, 10, "Wide text here", "DejaVu Sans", 14, clBlack, TFontStyles{}, 0, true, true);
  EXPECT_EQ(b->Width(), 380 + t.cx);
  EXPECT_EQ(b->Height(), 300);
  // The bottom right pixel lies in the added strip, below the text, so it shows the background
  // colour set above.
  EXPECT_EQ(At(*b, b->Width() - 1, 299), (TRGB{0, 0, 255}));
}

// Measuring leaves the pixels and the undo list as they are: at a limit of one entry the
// measure's own entry used to push out the real one.
TEST_F(ProcWarps, MeasureOnlyChangesNothingAndKeepsUndo) {
  auto b = Noise(400, 300);
  const auto original = PixelBytes(*b);
  auto p = Proc(*b);
  // With room for one entry, a stray entry from measuring would replace the one Negative saves.
  p->SetUndoLimit(1);
  p->Negative();
  const auto negated = PixelBytes(*b);
  const TRect measured =
      p->TextOut(-902, -902, "Measure me", "DejaVu Sans", 14, clBlack, TFontStyles{}, 0, true, false, true);
  EXPECT_EQ(PixelBytes(*b), negated);
  const TSize ex = p->TextOutEx(5, 5, 200, 50, "Measure me", nullptr, 0, iejLeft, ielTop, 0, 0, 255, 255, 255,
                                gpgNone, false, false, true, true);
  EXPECT_GT(ex.cx, 0);
  EXPECT_EQ(PixelBytes(*b), negated);
  ASSERT_EQ(p->UndoCount(), 1);
  int32_t code = 0;
  // The count alone would be 1 even if measuring had replaced the entry; the caption tells the two
  // apart.
  EXPECT_EQ(NewestCaption(*p, code), "Negative");
  p->Undo();
  EXPECT_EQ(PixelBytes(*b), original);
  // Drawing gives the same rectangle as measuring.
  const TRect drawn = p->TextOut(-902, -902, "Measure me", "DejaVu Sans", 14, clBlack, TFontStyles{});
  EXPECT_EQ(drawn, measured);
  EXPECT_NE(PixelBytes(*b), original);
}

TEST_F(ProcWarps, TextOutExDrawsInsideTheBitmap) {
  auto b = Flat(200, 80, TRGB{255, 255, 255});
  auto p = Proc(*b);
  TFont font;
  font.SetName("DejaVu Sans");
  font.SetHeight(-16);
  font.SetColor(clBlack);
  const TSize s = p->TextOutEx(10, 10, 180, 60, "Framed", &font, 0, iejLeft, ielTop, iesRectangle, 2, clBlack,
                               clNone, clNone, gpgNone, 0.0, 0.0, false, false, true, false);
  EXPECT_GT(s.cx, 0);
  // The box's top left pixel belongs to the rectangular frame, so it is no longer white, while (5,
  // 5) outside the box keeps its colour.
  EXPECT_NE(At(*b, 10, 10), (TRGB{255, 255, 255}));
  EXPECT_EQ(At(*b, 5, 5), (TRGB{255, 255, 255}));
  EXPECT_EQ(p->UndoCount(), 1);
}

} // namespace
