// The canvas stand-in: drawing calls land on the right pixels of a TBitmap in each of its formats,
// the drawing objects, clipping, transforms, copies, raster operations and DIB drawing.
#include "platform/gui/canvas.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gui/canvas_device.h"
#include "platform/gui/graphics.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "support/le_bytes.h"

namespace {

using pixtest::Put32;

// One GUI application object at a time: made for a suite that needs text, removed afterwards, so
// that tests which make their own application object still can.
class CanvasTest : public ::testing::Test {
protected:
  // gtest runs this once before the first test of the CanvasTest suite and the matching teardown
  // once after its last. The suites declared with plain TEST do not pass through here, which lets
  // CanvasWithoutGui run without an application object.
  static void SetUpTestSuite() { sGui.Start("canvas_test"); }
  static void TearDownTestSuite() { sGui.Stop(); }
  static inline pixtest::TSuiteGuiApp sGui;
};

// A bitmap of the format filled with one byte value.
void Make(TBitmap& b, TPixelFormat pf, int32_t w, int32_t h, uint8_t fill = 0) {
  // Also called again on a bitmap already drawn on, to wipe it between two steps of a test. The
  // canvas pointer and the canvas's pen, brush and font settings are used on after that.
  b.SetPixelFormat(pf);
  b.SetSize(w, h);
  // Fills through ScanLine row by row, so nothing is assumed about the order of rows in memory.
  // The byte is raw data: a grey level at 24 bits, an index at 8 bits, and at 32 bits it lands in
  // the fourth byte too.
  for (int32_t y = 0; y < h; ++y)
    std::memset(b.ScanLine(y), fill, size_t(b.RowLength()));
}

// Reads the bitmap's memory instead of asking the canvas, so a clip rectangle or world transform
// cannot change the answer. It steps three bytes per pixel and checks no bounds, so it suits
// 24-bit bitmaps and coordinates inside them.
TColor Px(TBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = static_cast<const uint8_t*>(b.ScanLine(y)) + 3 * x;
  return RGBToTColor(p[2], p[1], p[0]);
}

// The pixels of a 24-bit bitmap equal to c inside [l, r) x [t, bt) and to outside elsewhere.
void ExpectBox(TBitmap& b, int32_t l, int32_t t, int32_t r, int32_t bt, TColor c, TColor outside) {
  // The walk covers the whole bitmap, so a stray pixel outside the box fails as surely as a
  // missing one inside. ASSERT_EQ returns from this helper only; the calling test carries on after
  // a failure.
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const bool in = x >= l && x < r && y >= t && y < bt;
      ASSERT_EQ(Px(b, x, y), in ? c : outside) << "at " << x << ", " << y;
    }
}

TEST_F(CanvasTest, PixelsReadBackInEveryFormat) {
  struct Case {
    TPixelFormat pf;
    TColor set, expected;
  };
  const TColor c = RGBToTColor(200, 101, 51);
  // Expected colours follow from the bits a format keeps. At 15 bits 101 becomes 101 / 8 = 12,
  // read back as 96, and 51 becomes 48; at 16 bits green has six bits, so 101 / 4 = 25 gives 100.
  // At 8 bits (129, 131, 131) has no exact entry and takes grey 130.
  for (const Case& k :
       {Case{pf24bit, c, c}, Case{pfDevice, c, c}, Case{pf32bit, c, c},
        Case{pf15bit, c, RGBToTColor(200, 96, 48)}, Case{pf16bit, c, RGBToTColor(200, 100, 48)},
        Case{pf8bit, RGBToTColor(130, 130, 130), RGBToTColor(130, 130, 130)},
        Case{pf8bit, RGBToTColor(129, 131, 131), RGBToTColor(130, 130, 130)},
        Case{pf1bit, RGBToTColor(200, 200, 200), clWhite}, Case{pf1bit, clNavy, clBlack}}) {
    TBitmap b;
    Make(b, k.pf, 9, 3);
    TCanvas* cv = b.Canvas();
    cv->SetPixels(4, 1, k.set);
    EXPECT_EQ(cv->Pixels(4, 1), k.expected) << k.pf;
    // The left neighbour must stay black, so a write that spills over inside a shared or adjacent
    // byte is caught.
    EXPECT_EQ(cv->Pixels(3, 1), clBlack) << k.pf;
    // Column 9 is the first one past the width of 9, and -1 the last one before the row.
    EXPECT_EQ(cv->Pixels(9, 1), CLR_INVALID) << k.pf;
    EXPECT_EQ(cv->Pixels(-1, 0), CLR_INVALID) << k.pf;
  }
}

TEST_F(CanvasTest, ThirtyTwoBitDrawingKeepsTheFourthByte) {
  TBitmap b;
  Make(b, pf32bit, 4, 2, 0x11);
  b.Canvas()->Brush()->SetColor(RGBToTColor(1, 2, 3));
  b.Canvas()->FillRect(Rect(0, 0, 4, 2));
  const uint8_t* p = static_cast<const uint8_t*>(b.ScanLine(1));
  // Memory order is blue, green, red, so RGB (1, 2, 3) reads back as 3, 2, 1.
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[1], 2);
  EXPECT_EQ(p[2], 1);
  // The fourth byte still holds the 0x11 that Make put there; a fill writing whole 32-bit values
  // would replace it.
  EXPECT_EQ(p[3], 0x11);
}

TEST_F(CanvasTest, IndexedBitmapsKeepUntouchedIndexesAndMatchTheTable) {
  TBitmap b;
  Make(b, pf8bit, 6, 2, 7);
  // Two entries of the same colour: pixels that are not drawn keep the one they have.
  TRGBQuad dup{7, 7, 7, 0};
  // Entry 200 becomes the same grey as entry 7, so the two indexes look alike on screen and only
  // the stored byte tells them apart.
  b.SetDIBColorTable(200, 1, &dup);
  // Row 0 now holds index 200 at column 5. The fill below touches row 1 only, so a canvas that
  // turned the whole bitmap into colours and matched them back could change this byte to 7.
  static_cast<uint8_t*>(b.ScanLine(0))[5] = 200;
  TCanvas* cv = b.Canvas();
  cv->Brush()->SetColor(RGBToTColor(250, 250, 250));
  cv->FillRect(Rect(0, 1, 6, 2));
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[5], 200);
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[0], 7);
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(1))[3], 250);
  // The palette-relative grey of the alpha-channel drawing picks the grey entry.
  cv->Brush()->SetColor(static_cast<TColor>(0x02000000 + 128 * 0x010101));
  // The brush value is 0x02000000 + 0x808080 = 0x02808080. The top byte only marks the kind of
  // colour, so the lookup has to work on grey 128 and store index 128.
  cv->FillRect(Rect(0, 0, 1, 1));
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[0], 128);
}

TEST_F(CanvasTest, FillAndFrameCoverTheirRectangleOnly) {
  TBitmap b;
  Make(b, pf24bit, 10, 8);
  TCanvas* cv = b.Canvas();
  cv->Brush()->SetColor(clRed);
  cv->FillRect(Rect(2, 1, 7, 5));
  ExpectBox(b, 2, 1, 7, 5, clRed, clBlack);
  cv->FillRect(Rect(5, 5, 3, 3)); // reversed: nothing
  ExpectBox(b, 2, 1, 7, 5, clRed, clBlack);

  Make(b, pf24bit, 10, 8);
  cv->Brush()->SetColor(clLime);
  // The frame takes its colour from the brush, not the pen, and is one pixel thick. Right and
  // bottom are exclusive, so Rect(1, 1, 5, 4) frames columns 1 to 4 and rows 1 to 3.
  cv->FrameRect(Rect(1, 1, 5, 4));
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const bool edge = (x >= 1 && x <= 4 && (y == 1 || y == 3)) || (y >= 1 && y <= 3 && (x == 1 || x == 4));
      ASSERT_EQ(Px(b, x, y), edge ? clLime : clBlack) << x << ", " << y;
    }
}

TEST_F(CanvasTest, PatternBrushesTileFromTheOrigin) {
  TBitmap pattern;
  Make(pattern, pf24bit, 2, 1);
  pattern.Canvas()->SetPixels(0, 0, clRed);
  pattern.Canvas()->SetPixels(1, 0, clBlue);
  TBitmap b;
  Make(b, pf24bit, 6, 2);
  TCanvas* cv = b.Canvas();
  cv->Brush()->SetBitmap(&pattern);
  // The fill starts at column 1, yet the pattern counts from column 0 of the bitmap: column x
  // takes pattern column x % 2, so 1 is blue, 2 is red and 5 is blue. Tiling from the rectangle's
  // own left edge would swap the colours.
  cv->FillRect(Rect(1, 0, 6, 2));
  EXPECT_EQ(Px(b, 0, 0), clBlack);
  EXPECT_EQ(Px(b, 1, 0), clBlue);
  EXPECT_EQ(Px(b, 2, 1), clRed);
  EXPECT_EQ(Px(b, 5, 1), clBlue);
  cv->Brush()->SetBitmap(nullptr);
}

TEST_F(CanvasTest, RectangleFramesWithThePenAndFillsWithTheBrush) {
  TBitmap b;
  Make(b, pf24bit, 10, 8);
  TCanvas* cv = b.Canvas();
  cv->Pen()->SetColor(clBlue);
  cv->Brush()->SetColor(clYellow);
  // Right and bottom are exclusive here as well: the shape covers columns 1 to 5 and rows 1 to 4,
  // and the one-pixel frame lies on the outermost of these, not around them.
  cv->Rectangle(1, 1, 6, 5);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const bool in = x >= 1 && x < 6 && y >= 1 && y < 5;
      const bool edge = in && (x == 1 || x == 5 || y == 1 || y == 4);
      ASSERT_EQ(Px(b, x, y), edge ? clBlue : in ? clYellow : clBlack) << x << ", " << y;
    }
  // A clear brush leaves the inside, a clear pen draws no frame.
  Make(b, pf24bit, 10, 8);
  cv->Brush()->SetStyle(bsClear);
  cv->Rectangle(1, 1, 6, 5);
  EXPECT_EQ(Px(b, 3, 3), clBlack);
  EXPECT_EQ(Px(b, 1, 1), clBlue);
  // Only the style is set back; the yellow chosen before bsClear must still be there, as the last
  // check expects it.
  cv->Brush()->SetStyle(bsSolid);
  cv->Pen()->SetStyle(psClear);
  Make(b, pf24bit, 10, 8);
  cv->Rectangle(1, 1, 6, 5);
  // Without a frame the brush reaches the full box, including the outer pixels the pen covered
  // before.
  ExpectBox(b, 1, 1, 6, 5, clYellow, clBlack);
}

TEST_F(CanvasTest, LinesStopBeforeTheirEndPoint) {
  TBitmap b;
  Make(b, pf24bit, 10, 4);
  TCanvas* cv = b.Canvas();
  cv->Pen()->SetColor(clWhite);
  cv->MoveTo(1, 2);
  // Draws columns 1 to 6 and leaves the pen at (7, 2), a point that is still black. The next
  // LineTo starts there and paints it, so joined lines cover each corner once.
  cv->LineTo(7, 2);
  EXPECT_EQ(cv->PenPos(), Point(7, 2));
  ExpectBox(b, 1, 2, 7, 3, clWhite, clBlack);
  cv->LineTo(7, 0); // upwards: rows 2 and 1
  EXPECT_EQ(Px(b, 7, 2), clWhite);
  EXPECT_EQ(Px(b, 7, 1), clWhite);
  EXPECT_EQ(Px(b, 7, 0), clBlack);
  cv->LineTo(4, 0); // leftwards: columns 7 .. 5
  EXPECT_EQ(Px(b, 7, 0), clWhite);
  EXPECT_EQ(Px(b, 5, 0), clWhite);
  EXPECT_EQ(Px(b, 4, 0), clBlack);
  // Polyline: every segment but the last point.
  Make(b, pf24bit, 10, 4);
  // The corner (4, 0) is left out by the first segment and drawn as the start of the second. No
  // segment starts at (4, 3), so that point stays black.
  cv->Polyline({Point(0, 0), Point(4, 0), Point(4, 3)});
  EXPECT_EQ(Px(b, 0, 0), clWhite);
  EXPECT_EQ(Px(b, 4, 0), clWhite);
  EXPECT_EQ(Px(b, 4, 2), clWhite);
  EXPECT_EQ(Px(b, 4, 3), clBlack);
}

TEST_F(CanvasTest, PenModesCombineBits) {
  struct Case {
    TPenMode mode;
    TColor expected; // pen 0x0000FF over 0x00F0F0
  };
  // Red sits in the lowest byte of a TColor, so this pen is 0x0000FF and the ground 0x00F0F0.
  // Channel by channel, xor gives FF ^ F0 = 0F for red and 00 ^ F0 = F0 for green, while mask
  // gives FF & F0 = F0 and 0.
  const TColor under = RGBToTColor(0xF0, 0xF0, 0), pen = RGBToTColor(0xFF, 0, 0);
  for (const Case& k : {Case{pmCopy, pen}, Case{pmXor, RGBToTColor(0x0F, 0xF0, 0)},
                        Case{pmNot, RGBToTColor(0x0F, 0x0F, 0xFF)}, Case{pmMerge, RGBToTColor(0xFF, 0xF0, 0)},
                        Case{pmMask, RGBToTColor(0xF0, 0, 0)}, Case{pmNop, under}, Case{pmBlack, clBlack},
                        Case{pmWhite, clWhite}, Case{pmNotCopy, RGBToTColor(0, 0xFF, 0xFF)}}) {
    TBitmap b;
    Make(b, pf24bit, 6, 3);
    TCanvas* cv = b.Canvas();
    cv->Brush()->SetColor(under);
    // The ground is filled before the mode under test is set, on a canvas new to this case.
    cv->FillRect(Rect(0, 0, 6, 3));
    cv->Pen()->SetColor(pen);
    cv->Pen()->SetMode(k.mode);
    cv->MoveTo(0, 1);
    cv->LineTo(5, 1);
    // The line covers columns 0 to 4 of row 1, so column 2 is well inside it, and row 0 shows that
    // the ground elsewhere is untouched.
    EXPECT_EQ(Px(b, 2, 1), k.expected) << k.mode;
    EXPECT_EQ(Px(b, 2, 0), under) << k.mode;
  }
  // Xor twice puts the pixels back.
  TBitmap b;
  Make(b, pf24bit, 8, 8, 0x5A);
  TCanvas* cv = b.Canvas();
  cv->Pen()->SetMode(pmXor);
  cv->Pen()->SetColor(RGBToTColor(0x12, 0x34, 0x56));
  // A clear brush leaves just the outline to be toggled. The second call restores the ground only
  // if it hits the same pixels with the same value as the first.
  cv->Brush()->SetStyle(bsClear);
  cv->Ellipse(0, 0, 8, 8);
  cv->Ellipse(0, 0, 8, 8);
  // The box is the whole 8 x 8 bitmap, so the last argument is not compared with any pixel.
  ExpectBox(b, 0, 0, 8, 8, RGBToTColor(0x5A, 0x5A, 0x5A), 0);
}

TEST_F(CanvasTest, EllipsesAndPolygonsFillTheirInside) {
  TBitmap b;
  Make(b, pf24bit, 21, 21);
  TCanvas* cv = b.Canvas();
  cv->Pen()->SetStyle(psClear);
  cv->Brush()->SetColor(clWhite);
  cv->Ellipse(0, 0, 21, 21);
  EXPECT_EQ(Px(b, 10, 10), clWhite);
  EXPECT_EQ(Px(b, 10, 1), clWhite);
  EXPECT_EQ(Px(b, 1, 10), clWhite);
  EXPECT_EQ(Px(b, 0, 0), clBlack);
  EXPECT_EQ(Px(b, 20, 20), clBlack);
  // A pentagram: the arms are inside, the centre is outside by the alternate rule.
  Make(b, pf24bit, 21, 21);
  // The points are joined in an order that makes the edges cross. Going right from (10, 11) the
  // outline is met twice, near x = 13 and x = 15; an even count means outside, so the middle stays
  // black.
  const std::vector<TPoint> star = {Point(10, 0), Point(16, 20), Point(0, 7), Point(20, 7), Point(4, 20)};
  cv->Polygon(star);
  EXPECT_EQ(Px(b, 10, 3), clWhite);
  EXPECT_EQ(Px(b, 10, 11), clBlack);
  EXPECT_EQ(Px(b, 0, 20), clBlack);
}

TEST_F(CanvasTest, TextDrawsInsideItsCellAndMovesThePen) {
  TBitmap b;
  Make(b, pf24bit, 120, 40, 0xFF);
  TCanvas* cv = b.Canvas();
  cv->Font()->SetHeight(-20);
  cv->Font()->SetColor(clBlack);
  cv->Brush()->SetStyle(bsClear);
  const TSize ext = cv->TextExtent("Hello");
  EXPECT_GT(ext.cx, 20);
  EXPECT_GE(ext.cy, 20);
  EXPECT_EQ(cv->TextWidth("Hello"), ext.cx);
  EXPECT_GT(cv->TextWidth("HelloHello"), ext.cx);
  cv->TextOut(10, 5, "Hello");
  EXPECT_EQ(cv->PenPos(), Point(10 + ext.cx, 5));
  int dark = 0;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      if (GetRValue(Px(b, x, y)) < 128) {
        ++dark;
        // Ink must stay in the measured cell, except for two columns on the right, where a glyph
        // may lean past its advance width.
        ASSERT_TRUE(x >= 10 && x < 10 + ext.cx + 2 && y >= 5 && y < 5 + ext.cy) << x << ", " << y;
      }
  // Without a minimum of ink the loop above would also pass if nothing had been drawn.
  EXPECT_GT(dark, 30);
  // An opaque brush fills the text cell.
  Make(b, pf24bit, 120, 40, 0xFF);
  cv->Brush()->SetStyle(bsSolid);
  cv->Brush()->SetColor(clRed);
  cv->TextOut(10, 5, "Hello");
  // The cell starts at (10, 5), so (11, 6) is background just inside its corner and (9, 6) is just
  // left of it.
  EXPECT_EQ(Px(b, 11, 6), clRed);
  EXPECT_EQ(Px(b, 9, 6), clWhite);
  // Bigger fonts measure bigger; a clipped text stays in its rectangle.
  cv->Font()->SetSize(24);
  // 24 points at the canvas's 96 dpi are 32 pixels, well above the 20 set before.
  EXPECT_GT(cv->TextHeight("Hello"), ext.cy);
  Make(b, pf24bit, 120, 40, 0xFF);
  cv->Brush()->SetStyle(bsClear);
  // The text starts at column 5 of a rectangle that ends at 15, and four wide letters need more
  // than those ten pixels, so the clip has to cut them.
  cv->TextRect(Rect(0, 0, 15, 40), 5, 0, "WWWW");
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 15; x < 120; ++x)
      ASSERT_EQ(Px(b, x, y), clWhite);
}

// Measures are kept between calls: the same text in another font (height, weight, slant, pitch)
// measures and draws as that font, however the fonts are taken in turn.
TEST_F(CanvasTest, TextMeasuresFollowTheFontAcrossCalls) {
  TBitmap b;
  Make(b, pf24bit, 400, 60, 0xFF);
  TCanvas* cv = b.Canvas();
  cv->Brush()->SetStyle(bsClear);
  cv->Font()->SetColor(clBlack);
  struct TLook {
    int32_t Height;
    TFontStyles Style;
    TFontPitch Pitch;
  };
  // Four looks share height 12 and differ in weight, slant or pitch alone, so a kept measure found
  // by height only would be given to the wrong font.
  const TLook looks[] = {{-12, {}, fpDefault}, {-12, {fsBold}, fpDefault}, {-12, {fsItalic}, fpDefault},
                         {-12, {}, fpFixed},   {-40, {}, fpDefault}};
  const std::string text = "iiiiWWgy";
  // Sets all three properties each time, so nothing of the look used before remains.
  auto use = [&](const TLook& l) {
    cv->Font()->SetHeight(l.Height);
    cv->Font()->SetStyle(l.Style);
    cv->Font()->SetPitch(l.Pitch);
  };
  std::vector<TSize> first;
  for (const TLook& l : looks) {
    use(l);
    first.push_back(cv->TextExtent(text));
  }
  EXPECT_GT(first[1].cx, first[0].cx);  // bold
  EXPECT_GT(first[4].cx, 2 * first[0].cx);
  // The looks are taken backwards and twice, so they are measured after other neighbours than in
  // the first pass and must still give the same widths.
  for (int32_t round = 0; round < 2; ++round)
    for (size_t i = std::size(looks); i-- > 0;) {
      use(looks[i]);
      EXPECT_EQ(cv->TextExtent(text).cx, first[i].cx) << i;
    }
  // The big text drawn after the small one was drawn keeps all its pixels: its far right and
  // its descender.
  use(looks[0]);
  // This small text is drawn only so that the canvas has worked on a small area; Make wipes its
  // pixels before the big one is drawn.
  cv->TextOut(0, 0, text);
  Make(b, pf24bit, 400, 60, 0xFF);
  use(looks[4]);
  cv->TextOut(0, 0, text);
  int32_t right = -1, bottom = -1;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      if (GetRValue(Px(b, x, y)) < 128) {
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
  // The text ends in "gy", so its ink has to come near the right end of the cell and below the
  // baseline. An area still sized for the small text would cut both off.
  EXPECT_GT(right, first[4].cx * 3 / 4);
  EXPECT_GT(bottom, first[4].cy * 3 / 4);
}

// Text on a raster target draws the same pixels as the toolkit's own text drawing with the same
// font, whatever the size, weight, slant, decoration, background or script (fallback fonts
// included), the first time and again.
TEST_F(CanvasTest, TextPixelsMatchTheToolkitsTextDrawing) {
  struct TLook {
    int32_t Height;
    TFontStyles Style;
    bool Opaque;
  };
  const TLook looks[] = {{-9, {}, false},      {-12, {}, false},       {-12, {fsBold}, true},
                         {-16, {fsItalic}, false}, {-27, {}, true}, {-12, {fsUnderline}, false},
                         {-14, {fsStrikeOut}, true}};
  const char* const texts[] = {"Layer 99", "1040,560  400 x 300", "fi ffl AV To W.A.V.E", "Ünïcödé ß",
                               "Ωμέγα Жж \u05e9\u05dc\u05d5\u05dd 日本", "x", "LAYER", " - "};
  for (const TLook& l : looks)
    for (const char* t : texts)
      for (int32_t pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(std::string(t) + " height " + std::to_string(l.Height) + " pass " + std::to_string(pass));
        // Bitmap and canvas are new in each pass, so anything the second pass can reuse from the
        // first is kept outside them.
        TBitmap b;
        Make(b, pf24bit, 260, 50, 0xFF);
        TCanvas* cv = b.Canvas();
        cv->Font()->SetHeight(l.Height);
        cv->Font()->SetStyle(l.Style);
        cv->Font()->SetColor(clNavy);
        cv->Brush()->SetStyle(l.Opaque ? bsSolid : bsClear);
        cv->Brush()->SetColor(clYellow);
        cv->TextOut(7, 9, t);
        // The reference uses the canvas's own font settings and resolution, so a difference in
        // pixels comes from the drawing and not from the choice of font.
        const QFont qf = IEMakeQFont(*cv->Font(), cv->DpiY());
        const QFontMetrics fm(qf);
        QImage ref(260, 50, QImage::Format_RGB32);
        ref.fill(Qt::white);
        {
          QPainter p(&ref);
          p.translate(7, 9);
          const QString q = QString::fromUtf8(t);
          // The opaque background is the text cell, advance width by font height, and goes down
          // first so that the smoothed glyph edges blend with yellow.
          if (l.Opaque) p.fillRect(QRectF(0, 0, fm.horizontalAdvance(q), fm.height()), QColor(255, 255, 0));
          p.setFont(qf);
          p.setPen(QColor(0, 0, 128));
          // TextOut is given the top left of the cell, while drawText takes the baseline, hence
          // the shift down by the ascent.
          p.drawText(QPointF(0, fm.ascent()), q);
        }
        for (int32_t y = 0; y < 50; ++y)
          for (int32_t x = 0; x < 260; ++x)
            ASSERT_EQ(Px(b, x, y), IEQRgbToTColor(ref.pixel(x, y))) << x << ", " << y;
      }
}

TEST_F(CanvasTest, StretchDrawMapsNearestPixelsAndMirrors) {
  TBitmap src;
  Make(src, pf24bit, 2, 2);
  TCanvas* s = src.Canvas();
  s->SetPixels(0, 0, clRed);
  s->SetPixels(1, 0, clLime);
  s->SetPixels(0, 1, clBlue);
  s->SetPixels(1, 1, clWhite);
  TBitmap b;
  Make(b, pf24bit, 6, 6);
  TCanvas* cv = b.Canvas();
  // Two source pixels spread over four columns: 1 and 2 show source column 0, 3 and 4 show column
  // 1, and rows work alike. So (4, 4) is source (1, 1), white, and row and column 5 stay outside.
  cv->StretchDraw(Rect(1, 1, 5, 5), &src);
  EXPECT_EQ(Px(b, 1, 1), clRed);
  EXPECT_EQ(Px(b, 2, 2), clRed);
  EXPECT_EQ(Px(b, 3, 1), clLime);
  EXPECT_EQ(Px(b, 4, 4), clWhite);
  EXPECT_EQ(Px(b, 1, 4), clBlue);
  EXPECT_EQ(Px(b, 5, 5), clBlack);
  EXPECT_EQ(Px(b, 0, 0), clBlack);
  // Reversed corners mirror; Draw keeps the size.
  Make(b, pf24bit, 6, 6);
  // Left 2 and right 0 still cover columns 0 and 1, but source column 0 (red) lands on column 1
  // and source column 1 (lime) on column 0.
  cv->StretchDraw(Rect(2, 0, 0, 2), &src);
  EXPECT_EQ(Px(b, 0, 0), clLime);
  EXPECT_EQ(Px(b, 1, 0), clRed);
  cv->Draw(4, 4, &src);
  EXPECT_EQ(Px(b, 5, 5), clWhite);
  EXPECT_EQ(Px(b, 4, 5), clBlue);
}

TEST_F(CanvasTest, CopyModesCombineSourceAndDevice) {
  struct Case {
    TCopyMode mode;
    TColor expected; // source 0x0000FF over device 0x00F0F0, brush 0x00FF00
  };
  for (const Case& k :
       {Case{cmSrcCopy, RGBToTColor(0xFF, 0, 0)}, Case{cmSrcInvert, RGBToTColor(0x0F, 0xF0, 0)},
        Case{cmSrcAnd, RGBToTColor(0xF0, 0, 0)}, Case{cmSrcPaint, RGBToTColor(0xFF, 0xF0, 0)},
        Case{cmNotSrcCopy, RGBToTColor(0, 0xFF, 0xFF)}, Case{cmDstInvert, RGBToTColor(0x0F, 0x0F, 0xFF)},
        Case{cmBlackness, clBlack}, Case{cmWhiteness, clWhite}, Case{cmPatCopy, clLime},
        Case{cmMergeCopy, RGBToTColor(0, 0, 0)}, Case{cmSrcErase, RGBToTColor(0x0F, 0, 0)}}) {
    // With source (FF, 0, 0), device (F0, F0, 0) and brush (0, FF, 0), cmMergeCopy is source and
    // brush, which share no bit, so black. cmSrcErase is source and not device: FF & 0F = 0F in
    // red.
    TBitmap src;
    Make(src, pf24bit, 1, 1);
    src.Canvas()->SetPixels(0, 0, RGBToTColor(0xFF, 0, 0));
    TBitmap b;
    Make(b, pf24bit, 3, 1);
    TCanvas* cv = b.Canvas();
    cv->Brush()->SetColor(RGBToTColor(0xF0, 0xF0, 0));
    cv->FillRect(Rect(0, 0, 3, 1));
    // The brush has served to paint the ground; lime is now the pattern operand for the modes that
    // use one, such as cmPatCopy.
    cv->Brush()->SetColor(clLime);
    cv->SetCopyMode(k.mode);
    // Draw takes its raster operation from the copy mode. The source is one pixel wide, so only
    // column 1 may change.
    cv->Draw(1, 0, &src);
    EXPECT_EQ(Px(b, 1, 0), k.expected) << std::hex << k.mode;
    EXPECT_EQ(Px(b, 0, 0), RGBToTColor(0xF0, 0xF0, 0));
  }
}

TEST_F(CanvasTest, CopyRectReadsBeforeWriting) {
  TBitmap b;
  Make(b, pf24bit, 6, 1);
  TCanvas* cv = b.Canvas();
  for (int32_t x = 0; x < 6; ++x)
    cv->SetPixels(x, 0, RGBToTColor(uint8_t(x * 10), uint8_t(x * 10), uint8_t(x * 10)));
  // The greys 0, 10, 20, 30, 40, 50 must become 0, 0, 10, 20, 30, 40. Copying left to right in
  // place would read pixels already overwritten and smear the first one along the row.
  cv->CopyRect(Rect(1, 0, 6, 1), cv, Rect(0, 0, 5, 1)); // overlapping, shifted right
  for (int32_t x = 1; x < 6; ++x)
    EXPECT_EQ(GetRValue(Px(b, x, 0)), (x - 1) * 10);
  TBitmap other;
  Make(other, pf8bit, 3, 1);
  // Columns 3 to 5 now hold 20, 30 and 40, so the first copied pixel is grey 20.
  other.Canvas()->CopyRect(Rect(0, 0, 3, 1), cv, Rect(3, 0, 6, 1));
  EXPECT_EQ(other.Canvas()->Pixels(0, 0), RGBToTColor(20, 20, 20)); // through the grey table
}

TEST_F(CanvasTest, ClipRectLimitsEveryCall) {
  TBitmap b;
  Make(b, pf24bit, 10, 10);
  TCanvas* cv = b.Canvas();
  EXPECT_EQ(cv->ClipRect(), Rect(0, 0, 10, 10));
  cv->IntersectClipRect(Rect(2, 2, 6, 6));
  // Clips add up: columns 2 to 5 with 4 to 9 leave 4 and 5, rows 2 to 5 with 0 to 9 leave 2 to 5.
  // The second call narrows the first and does not replace it.
  cv->IntersectClipRect(Rect(4, 0, 10, 10));
  EXPECT_EQ(cv->ClipRect(), Rect(4, 2, 6, 6));
  cv->Brush()->SetColor(clWhite);
  cv->FillRect(Rect(0, 0, 10, 10));
  ExpectBox(b, 4, 2, 6, 6, clWhite, clBlack);
  cv->SetPixels(0, 0, clWhite);
  EXPECT_EQ(Px(b, 0, 0), clBlack);
  // Reading through the canvas is clipped too: the pixel exists in the bitmap, but the answer is
  // CLR_INVALID, as for a point off the bitmap.
  EXPECT_EQ(cv->Pixels(0, 0), CLR_INVALID);
  cv->ResetClipRect();
  cv->FillRect(Rect(0, 0, 10, 10));
  ExpectBox(b, 0, 0, 10, 10, clWhite, clBlack);
}

// Declared ahead because the next test needs it; the definition stands with the device-independent
// bitmap tests.
std::vector<uint8_t> Header(int32_t w, int32_t h, uint16_t bits, uint32_t compression, size_t extra);

TEST_F(CanvasTest, FarAwayCoordinatesAreClippedToTheDevice) {
  TBitmap src;
  Make(src, pf24bit, 2, 2, 0xFF);
  TBitmap b;
  Make(b, pf24bit, 8, 8);
  TCanvas* cv = b.Canvas();
  cv->Brush()->SetColor(clWhite);
  cv->Pen()->SetColor(clWhite);
  // The width, about 2^32, does not fit in 32 signed bits, so right minus left must not be
  // computed in int32_t. Only row 2 crosses the device.
  cv->FillRect(Rect(INT32_MIN + 1, 2, INT32_MAX, 3));
  ExpectBox(b, 0, 2, 8, 3, clWhite, clBlack);
  Make(b, pf24bit, 8, 8);
  // These three shapes miss the 8 x 8 device: the first starts near the largest coordinate, where
  // adding the size 2 would overflow, and the other two end above row 0. None may leave a pixel.
  cv->Draw(INT32_MAX - 1, INT32_MAX - 1, &src);
  cv->StretchDraw(Rect(INT32_MIN, INT32_MIN, INT32_MAX, -1), &src);
  cv->Rectangle(-2000000000, -2000000000, 2000000000, -5);
  cv->MoveTo(-2000000000, 4);
  // The line is four billion pixels long, of which only the eight on row 4 are on the device, and
  // these must all be white.
  cv->LineTo(2000000000, 4);
  cv->TextOut(INT32_MAX - 5, 0, "far");
  // Start plus text width would pass the largest coordinate, so the pen stops at INT32_MAX instead
  // of wrapping to a negative column.
  EXPECT_EQ(cv->PenPos().X, INT32_MAX);
  ExpectBox(b, 0, 4, 8, 5, clWhite, clBlack);
  // A device-independent bitmap whose destination runs past the largest coordinate.
  std::vector<uint8_t> info = Header(1, 1, 24, 0, 0);
  const uint8_t px[4] = {255, 255, 255, 0};
  StretchDIBits(cv, INT32_MAX - 10, 0, 100, 8, 0, 0, 1, 1, px, 4, info.data(), 40, SRCCOPY);
  ExpectBox(b, 0, 4, 8, 5, clWhite, clBlack);
}

TEST_F(CanvasTest, WorldTransformFlipsRows) {
  TBitmap b;
  Make(b, pf24bit, 4, 5);
  TCanvas* cv = b.Canvas();
  TXForm flip;
  flip.eM22 = -1;
  flip.eDy = 4;
  // Row y is mapped to 4 - y, so on this bitmap of five rows row 0 becomes row 4 and row 1 becomes
  // row 3, while columns stay as they are.
  cv->SetWorldTransform(flip);
  cv->SetPixels(1, 0, clWhite);
  EXPECT_EQ(Px(b, 1, 4), clWhite);
  cv->Pen()->SetColor(clRed);
  cv->MoveTo(0, 1);
  cv->LineTo(4, 1);
  EXPECT_EQ(Px(b, 0, 3), clRed);
  EXPECT_EQ(Px(b, 3, 3), clRed);
}

// A canvas keeps its font and a scratch area between calls: after a large shape, later small
// shapes and texts in other fonts land exactly as on a canvas that draws only them.
TEST_F(CanvasTest, ACanvasThatDrewBeforeDrawsAsANewOne) {
  // Each call sets the properties its own drawing depends on, or relies on defaults the others
  // leave alone. It must do so, because one side of the comparison runs it on a canvas with no
  // past.
  const std::vector<std::function<void(TCanvas&)>> calls = {
      [](TCanvas& c) {
        c.Pen()->SetColor(clBlue);
        c.Brush()->SetStyle(bsSolid);
        c.Brush()->SetColor(clYellow);
        // Reaches well beyond the 200 x 120 bitmap on all sides, so the large shape comes before
        // the small ones.
        c.Ellipse(-40, -30, 240, 150);
      },
      [](TCanvas& c) {
        c.Font()->SetHeight(-16);
        c.Font()->SetStyle(TFontStyles{});
        c.Font()->SetColor(clBlack);
        c.Brush()->SetStyle(bsClear);
        // The measured width is written into the text itself, so a wrong measure shows up as
        // different pixels. The "gy" call below does the same with the height.
        c.TextOut(20, 30, "Scratch " + std::to_string(c.TextWidth("Scratch")));
      },
      [](TCanvas& c) {
        c.Font()->SetHeight(-18);
        c.Font()->SetStyle(TFontStyles{fsBold});
        c.Font()->SetColor(clRed);
        c.Brush()->SetStyle(bsClear);
        c.TextRect(Rect(60, 60, 90, 80), 55, 58, "WWWW");
      },
      [](TCanvas& c) {
        c.Font()->SetHeight(-12);
        c.Font()->SetStyle(TFontStyles{});
        c.Font()->SetColor(clWhite);
        c.Brush()->SetStyle(bsSolid);
        c.Brush()->SetColor(clGreen);
        c.TextOut(120, 90, "gy" + std::to_string(c.TextExtent("gy").cy));
      },
      [](TCanvas& c) {
        c.Pen()->SetColor(clFuchsia);
        c.MoveTo(5, 100);
        c.LineTo(150, 10);
      },
  };
  for (TPixelFormat pf : {pf24bit, pf8bit, pf32bit}) {
    TBitmap kept, fresh;
    Make(kept, pf, 200, 120, 0x40);
    Make(fresh, pf, 200, 120, 0x40);
    TCanvas reused(&kept);
    for (const auto& call : calls) {
      call(reused);
      // A new canvas for each call, but on the same bitmap, so the drawings pile up in the same
      // order on both sides.
      TCanvas once(&fresh);
      call(once);
    }
    // Compares the raw bytes of the rows, not colours, so at 8 bits the indexes must agree and at
    // 32 bits the fourth byte as well.
    for (int32_t y = 0; y < 120; ++y)
      ASSERT_EQ(std::memcmp(kept.ScanLine(y), fresh.ScanLine(y), size_t(kept.RowLength())), 0)
          << "format " << int(pf) << ", row " << y;
  }
}

// Text lands on the pixels a painter draws for it on the whole image (the canvas paints only
// the area around it, in a scratch image it keeps).
TEST_F(CanvasTest, TextPixelsAreThePaintersOnTheWholeImage) {
  TBitmap b;
  Make(b, pf24bit, 200, 60, 0x40);
  TCanvas* cv = b.Canvas();
  cv->Brush()->SetColor(clSilver);
  cv->FillRect(Rect(0, 0, 200, 60)); // a larger area first: the scratch image is larger than the text's
  Make(b, pf24bit, 200, 60, 0x40);
  cv->Font()->SetHeight(-17);
  cv->Font()->SetColor(clNavy);
  cv->Brush()->SetStyle(bsClear);
  cv->TextOut(20, 10, "Qg Scratch");
  QImage ref(200, 60, QImage::Format_RGB32);
  ref.fill(QColor(0x40, 0x40, 0x40));
  {
    const QFont f = IEMakeQFont(*cv->Font(), 96);
    QPainter p(&ref);
    p.setTransform(QTransform::fromTranslate(20, 10));
    p.setFont(f);
    p.setPen(QColor(IETColorToQRgb(clNavy)));
    p.drawText(QPointF(0, QFontMetrics(f).ascent()), QStringLiteral("Qg Scratch"));
  }
  int inked = 0;
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      // The alpha byte is dropped, as the bitmap holds only three colour bytes.
      const QRgb want = ref.pixel(x, y) & 0xFFFFFFu;
      // Counts reference pixels that differ from the grey ground; the check at the end makes sure
      // there was text to compare.
      inked += want != 0x404040u;
      ASSERT_EQ(Px(b, x, y), IEQRgbToTColor(want)) << x << ", " << y;
    }
  EXPECT_GT(inked, 50);
}

TEST_F(CanvasTest, FollowsTheBitmapWhenItChanges) {
  TBitmap b;
  Make(b, pf24bit, 2, 2);
  TCanvas* cv = b.Canvas();
  // The canvas was fetched while the bitmap was 2 x 2 at 24 bits. It has to pick up the new size
  // and format on its next call, as callers keep the pointer.
  b.SetSize(5, 5);
  b.SetPixelFormat(pf8bit);
  cv->Brush()->SetColor(clWhite);
  cv->FillRect(Rect(3, 3, 5, 5));
  // White is stored as index 255, at a position the old 2 x 2 bitmap did not have.
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(4))[4], 255);
  EXPECT_EQ(b.Canvas(), cv);
  EXPECT_EQ(GetDeviceCaps(cv, HORZRES), 5);
  EXPECT_EQ(GetDeviceCaps(cv, VERTRES), 5);
  EXPECT_EQ(GetDeviceCaps(cv, BITSPIXEL), 8);
  EXPECT_EQ(GetDeviceCaps(cv, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), 0);
}

// ---- Device-independent bitmaps ----

// A header of 40 bytes plus a colour table or masks.
std::vector<uint8_t> Header(int32_t w, int32_t h, uint16_t bits, uint32_t compression, size_t extra) {
  // Fields are written at their byte offsets in the standard 40-byte header: size at 0, width 4,
  // height 8, planes 12, bit count 14, compression 16. The rest is zero, including the colour
  // count at 32, which stands for the full table. A negative height, passed as uint32_t, keeps its
  // bits.
  std::vector<uint8_t> v(40 + extra, 0);
  Put32(v, 0, 40);
  Put32(v, 4, uint32_t(w));
  Put32(v, 8, uint32_t(h));
  v[12] = 1;
  v[14] = uint8_t(bits);
  Put32(v, 16, compression);
  return v;
}

TEST_F(CanvasTest, StretchDIBitsDrawsEachDepth) {
  // 2 x 2 images: top row red, green; bottom row blue, white.
  struct Case {
    uint16_t bits;
    uint32_t compression;
    std::vector<uint8_t> extra; // table or masks
    std::vector<uint8_t> rows;  // bottom row first, each padded to 4 bytes
  };
  // Entries are blue, green, red, unused: index 0 is red, 1 green, 2 blue and 3 white. At four
  // bits the high half is the left pixel, so 0x23 is blue then white.
  const std::vector<uint8_t> table = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
  const std::vector<Case> cases = {
      {24, 0, {}, {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}},
      {8, 0, table, {2, 3, 0, 0, 0, 1, 0, 0}},
      {4, 0, table, {0x23, 0, 0, 0, 0x01, 0, 0, 0}},
      {32, 0, {}, {255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0}},
      {16, 0, {}, {0x1F, 0, 0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03}},
      {16,
       3,
       {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0},
       {0x1F, 0, 0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07}},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> info = Header(2, 2, k.bits, k.compression, k.extra.size());
    // Table and masks both follow the header directly, at offset 40.
    std::copy(k.extra.begin(), k.extra.end(), info.begin() + 40);
    if (k.bits <= 8) Put32(info, 32, 4); // four colours used
    TBitmap b;
    Make(b, pf24bit, 4, 4);
    const int32_t rows = StretchDIBits(b.Canvas(), 0, 0, 4, 4, 0, 0, 2, 2, k.rows.data(),
                                       int64_t(k.rows.size()), info.data(), int64_t(info.size()), SRCCOPY);
    // The result counts source rows, 2, not the 4 rows painted.
    EXPECT_EQ(rows, 2) << k.bits;
    // Each source pixel covers a 2 x 2 block, and the four checks take one point from each block.
    // Red at the top shows that the rows were turned over, since the bottom row comes first in
    // memory.
    EXPECT_EQ(Px(b, 0, 0), clRed) << k.bits;
    EXPECT_EQ(Px(b, 3, 1), clLime) << k.bits;
    EXPECT_EQ(Px(b, 1, 3), clBlue) << k.bits;
    EXPECT_EQ(Px(b, 2, 2), clWhite) << k.bits;
  }
}

TEST_F(CanvasTest, StretchDIBitsCountsSourceRowsFromTheBottom) {
  // 1 x 3, bottom-up: memory rows are (bottom) red, green, blue (top).
  std::vector<uint8_t> info = Header(1, 3, 24, 0, 0);
  const std::vector<uint8_t> rows = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  TBitmap b;
  Make(b, pf24bit, 1, 1);
  // YSrc 0 with height 1 is the bottom row.
  StretchDIBits(b.Canvas(), 0, 0, 1, 1, 0, 0, 1, 1, rows.data(), 12, info.data(), 40, SRCCOPY);
  // Each row is three bytes padded to four. Source row 0 is the first in memory here, and in an
  // upright picture that is the bottom one.
  EXPECT_EQ(Px(b, 0, 0), clRed);
  // Top-down (negative height): YSrc 0 is the first row in memory.
  Put32(info, 8, uint32_t(-3));
  // Source row 2 of a top-down image is the third row in memory, so blue.
  StretchDIBits(b.Canvas(), 0, 0, 1, 1, 0, 2, 1, 1, rows.data(), 12, info.data(), 40, SRCCOPY);
  EXPECT_EQ(Px(b, 0, 0), clBlue);
}

TEST_F(CanvasTest, StretchDIBitsRefusesBrokenInputAndDrawsNothing) {
  // All bytes are 0xFF, so anything drawn in spite of the exception would show up on the black
  // bitmap.
  const std::vector<uint8_t> rows(64, 0xFF);
  struct Case {
    const char* fault;
    std::vector<uint8_t> info;
    int64_t bitsSize;
  };
  std::vector<Case> cases;
  cases.push_back({"short-header", std::vector<uint8_t>(20, 0), 64});
  {
    auto h = Header(2, 2, 24, 0, 0);
    // The header claims 400 bytes while the info block has 40.
    Put32(h, 0, 400);
    cases.push_back({"header-size-past-info", h, 64});
  }
  // A row of four 24-bit pixels takes 12 bytes, four rows 48, so 47 is one byte short.
  cases.push_back({"rows-cut-short", Header(4, 4, 24, 0, 0), 47});
  cases.push_back({"zero-width", Header(0, 2, 24, 0, 0), 64});
  cases.push_back({"bit-count-7", Header(2, 2, 7, 0, 0), 64});
  // The table is complete, 256 entries of four bytes, which leaves the compression as the only
  // reason to refuse.
  cases.push_back({"run-length", Header(2, 2, 8, 1, 1024), 64});
  {
    // Sixteen bytes hold four entries, but the colour count is zero and so asks for all 256.
    auto h = Header(2, 2, 8, 0, 16);
    cases.push_back({"table-cut-short", h, 64});
    auto h2 = Header(2, 2, 1, 0, 8);
    Put32(h2, 32, 3); // three colours in a two-colour image
    cases.push_back({"colour-count-overflow", h2, 64});
  }
  // Compression 3 needs three masks of four bytes after the header, and there are none.
  cases.push_back({"missing-masks", Header(2, 2, 32, 3, 0), 64});
  for (const Case& k : cases) {
    TBitmap b;
    Make(b, pf24bit, 2, 2);
    EXPECT_THROW(StretchDIBits(b.Canvas(), 0, 0, 2, 2, 0, 0, 2, 2, rows.data(), k.bitsSize, k.info.data(),
                               int64_t(k.info.size()), SRCCOPY),
                 EIEException)
        << k.fault;
    EXPECT_EQ(Px(b, 0, 0), clBlack) << k.fault;
  }
  EXPECT_THROW(StretchDIBits(nullptr, 0, 0, 1, 1, 0, 0, 1, 1, rows.data(), 64, nullptr, 0, SRCCOPY),
               EIEException);
}

// ---- Drawing objects ----

TEST(CanvasObjects, FontsAndPensGoToAndFromTheirDescriptions) {
  TIEFontDesc d;
  d.Name = "DejaVu Serif";
  d.Height = -16;
  d.Color = clRed;
  d.Style = TFontStyles{fsBold, fsUnderline};
  TFont f(d);
  EXPECT_EQ(f.Desc(), d);
  // At 96 dpi 16 pixels are 16 * 72 / 96 = 12 points.
  EXPECT_EQ(f.Size(), 12);
  // On a 300 dpi device the same description keeps its point size.
  TFont printerFont;
  printerFont.SetPixelsPerInch(300);
  printerFont.Assign(d);
  // 16 pixels at 96 dpi are 16 * 300 / 96 = 50 pixels at 300 dpi. Desc converts back, so
  // descriptions compare equal across devices.
  EXPECT_EQ(printerFont.Height(), -50);
  EXPECT_EQ(printerFont.Size(), 12);
  EXPECT_EQ(printerFont.Desc(), d);
  printerFont.SetSize(10);
  // 10 * 300 / 72 = 41.67, rounded to 42; the minus sign is kept.
  EXPECT_EQ(printerFont.Height(), -42);

  TIEPenDesc pd{clBlue, 3, psDash, pmXor};
  TPen p(pd);
  EXPECT_EQ(p.Desc(), pd);
  TPen q;
  q.Assign(&p);
  EXPECT_EQ(q.Desc(), pd);
}

TEST(CanvasObjects, ChangeEventsFireOnlyOnChange) {
  TPen p;
  TBrush b;
  TFont f;
  int changes = 0;
  // All three objects share one handler and so one counter. Red, the first bsClear and italic
  // count; the default colour, the repeated style and the unchanged name do not, which makes
  // three.
  p.OnChange = b.OnChange = f.OnChange = [&](TObject*) { ++changes; };
  p.SetColor(clBlack); // the default: no change
  p.SetColor(clRed);
  b.SetStyle(bsClear);
  b.SetStyle(bsClear);
  f.SetStyle(TFontStyles{fsItalic});
  f.SetName(f.Name());
  EXPECT_EQ(changes, 3);
  // System colours resolve to fixed values here, and a marker in the top byte is dropped, leaving
  // the three colour bytes.
  EXPECT_EQ(ColorToRGB(clWindow), clWhite);
  EXPECT_EQ(ColorToRGB(clNone), clBlack);
  EXPECT_EQ(ColorToRGB(static_cast<TColor>(0x02123456)), 0x123456);
}

// Without the application's GUI object the font engine draws and measures the canvas's text: the
// cell, the ink in the font's colour over the opaque background, the pen moved to its end, the clip
// of TextRect and a turned font.
TEST(CanvasWithoutGui, TextDrawsThroughTheFontEngine) {
  // The choice of text engine depends on whether an application object exists, so with one present
  // this test would not reach the font engine.
  if (QCoreApplication::instance()) GTEST_SKIP() << "an application object exists in this process";
  TBitmap b;
  Make(b, pf24bit, 160, 120, 0xFF);
  TCanvas* c = b.Canvas();
  c->Font()->SetHeight(-20);
  c->Font()->SetColor(clRed);
  c->Brush()->SetColor(clYellow);
  const TSize cell = c->TextExtent("Text");
  EXPECT_GT(cell.cx, 30);
  EXPECT_NEAR(cell.cy, 23, 1); // ascent + descent of a 20-pixel em
  EXPECT_GT(c->TextWidth("Text text"), cell.cx);
  c->TextOut(10, 10, "Text");
  EXPECT_EQ(c->PenPos(), (TPoint{10 + cell.cx, 10}));
  EXPECT_EQ(c->Pixels(10, 10), clYellow) << "the opaque cell";
  EXPECT_EQ(c->Pixels(10 + cell.cx - 1, 10 + cell.cy - 1), clYellow);
  EXPECT_EQ(c->Pixels(10 + cell.cx + 1, 10), clWhite) << "nothing past the cell";
  int red = 0;
  for (int32_t y = 10; y < 10 + cell.cy; ++y)
    for (int32_t x = 10; x < 10 + cell.cx; ++x)
      red += c->Pixels(x, y) == clRed;
  EXPECT_GT(red, 30) << "the glyphs in the font colour";

  // TextRect draws only inside its rectangle.
  c->Brush()->SetStyle(bsClear);
  c->TextRect(TRect{10, 50, 30, 80}, 10, 50, "Clipped text");
  // Starts at row 45, below the first text, and at column 30, the first one right of the
  // rectangle.
  for (int32_t y = 45; y < 85; ++y)
    for (int32_t x = 30; x < 160; ++x)
      ASSERT_EQ(c->Pixels(x, y), clWhite) << x << "," << y;
  bool inside = false;
  for (int32_t y = 50; y < 80; ++y)
    for (int32_t x = 10; x < 30; ++x)
      inside = inside || c->Pixels(x, y) != clWhite;
  // The clip check above would also pass for a text that was not drawn at all.
  EXPECT_TRUE(inside);

  // A font turned 90 degrees runs upwards from the point.
  c->Font()->SetOrientation(900);
  c->TextOut(130, 110, "Up");
  // The start values lie outside the searched area, so if no red pixel is found the check on top
  // fails. The search begins at column 100 to keep clear of the red text drawn earlier.
  int32_t top = 120, left = 160, right = -1;
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 100; x < 160; ++x)
      if (c->Pixels(x, y) == clRed) top = std::min(top, y), left = std::min(left, x), right = std::max(right, x);
  // The text must climb more than 10 pixels above its start, while its columns stay within one
  // cell height right of 130, with two pixels of slack on the left.
  EXPECT_LT(top, 110 - 10);
  EXPECT_GE(left, 128);
  EXPECT_LE(right, 130 + cell.cy);

  // Everything else works as before.
  c->SetPixels(1, 1, clBlue);
  EXPECT_EQ(c->Pixels(1, 1), clBlue);
  // A canvas cannot be made without a bitmap; the constructor throws instead of leaving the error
  // to the first drawing call.
  EXPECT_THROW(TCanvas(static_cast<TBitmap*>(nullptr)), EIEException);
}

} // namespace
