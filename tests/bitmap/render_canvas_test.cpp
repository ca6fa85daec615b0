// Drawing bitmaps on canvases and printing: the print path into a PDF (read back with pdftoppm and
// compared by PSNR), the unscaled and scaled paths on bitmap canvases, strips, gamma, alpha over a
// background, and the canvas of a TIEBitmap.
#include "bitmap/render_canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap_test_support.h"
#include "core/debug_log.h"
#include "platform/gui/canvas.h"
#include "platform/gui/printer.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "processing/resample.h"
#include "support/gui_app.h"
#include "support/image_samples.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "canvas_test_support.h"

namespace {

using namespace pixtest;
using canvastest::Blank;

// A page that shows the image: a misplaced, rescaled or recoloured image stays far below.
constexpr double kMinPsnr = 35.0;

// PSNR in dB between the top-left part of a rendered page and an ie24RGB bitmap; 0 when the page
// is smaller than the bitmap.
double PagePsnr(const TPnmImage& page, TIEBitmap& b) {
  if (page.Channels != 3 || page.Width < b.Width() || page.Height < b.Height()) return 0.0;
  std::vector<uint8_t> shown, source;
  for (int32_t y = 0; y < b.Height(); ++y) {
    shown.insert(shown.end(), page.At(0, y), page.At(0, y) + 3 * size_t(b.Width()));
    const uint8_t* s = static_cast<const uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x)
      source.insert(source.end(), {s[3 * x + 2], s[3 * x + 1], s[3 * x]});
  }
  return pixtest::Psnr(shown, source);
}

// A picture with smooth gradients and hard edges.
void Picture(TIEBitmap& b, int32_t w, int32_t h) {
  b.Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const bool box = x > w / 4 && x < w / 2 && y > h / 4 && y < h / 2;
      p[3 * x] = uint8_t(box ? 20 : (x * 255) / w);
      p[3 * x + 1] = uint8_t(box ? 230 : (y * 255) / h);
      p[3 * x + 2] = uint8_t(((x + y) * 255) / (w + h));
    }
  }
}

class RenderCanvasTest : public pixtest::TGuiSuite<"render_canvas_test", BitmapTest> {
protected:
  void TearDown() override {
    IESetDebugLogFile("");
    BitmapTest::TearDown();
  }

  // A PDF printer of W x H pixels at Dpi.
  void SetUpPage(TPrinter& pr, int32_t W, int32_t H, int32_t Dpi) {
    pr.SetOutputFileName(dir + "print.pdf");
    pr.SetResolution(Dpi);
    pr.SetPaperSize(double(W) / Dpi, double(H) / Dpi);
  }
  TPnmImage RenderPdf(int32_t Dpi) {
    EXPECT_TRUE(ToolAvailable("pdftoppm", "poppler-utils"));
    const TToolResult r =
        RunTool({"pdftoppm", "-r", std::to_string(Dpi), "-singlefile", dir + "print.pdf", dir + "page"});
    EXPECT_TRUE(Succeeded(r));
    return ReadPnmFile(dir + "page.ppm");
  }
};

TColor CanvasPx(TBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = static_cast<const uint8_t*>(b.ScanLine(y)) + 3 * x;
  return RGBToTColor(p[2], p[1], p[0]);
}

TEST_F(RenderCanvasTest, PrintsTheImageIntoAPdf) {
  TIEBitmap src;
  Picture(src, 240, 160);
  TPrinter pr;
  SetUpPage(pr, 240, 160, 72); // whole points: the page is exactly 240 x 160 pixels
  pr.BeginDoc();
  RenderToCanvas(&src, pr.Canvas(), 0, 0, 240, 160, rfNone, 0, clWhite, false);
  pr.EndDoc();
  // The image is stored without loss; poppler smooths images slightly when it draws them, so the
  // page comes back close to the source, not equal.
  EXPECT_EQ(ReadFileText(dir + "print.pdf").find("/DCTDecode"), std::string::npos);
  const TPnmImage page = RenderPdf(72);
  ASSERT_EQ(page.Width, 240);
  ASSERT_EQ(page.Height, 160);
  EXPECT_GE(PagePsnr(page, src), kMinPsnr);
}

TEST_F(RenderCanvasTest, PrintsAScaledImageInStrips) {
  TIEBitmap src;
  Picture(src, 120, 80);
  // 16 rows of 240 pixels per strip: the picture goes out in 10 strips.
  src.SetMinFileSize(int64_t(4) * 720 * 16);
  EXPECT_EQ(IERenderToCanvasStripHeight(src.MinFileSize(), 240, 160, src.BitAlignment()), 16);
  IESetDebugLogFile(dir + "debug.log");
  TPrinter pr;
  SetUpPage(pr, 240, 160, 72);
  pr.BeginDoc();
  RenderToCanvas(&src, pr.Canvas(), 0, 0, 240, 160, rfFastLinear, 0, clWhite, false);
  pr.EndDoc();
  IESetDebugLogFile("");
  // What was printed is the resampler's picture.
  TIEBitmap expected;
  expected.Allocate(240, 160, ie24RGB);
  _IEResampleEngine(&src, &expected, nullptr, rfFastLinear, TIEProgressEvent(), nullptr, nullptr);
  const TPnmImage page = RenderPdf(72);
  ASSERT_EQ(page.Width, 240);
  EXPECT_GE(PagePsnr(page, expected), kMinPsnr);

  const std::string log = ReadFileText(dir + "debug.log");
  for (const char* text :
       {"TIEBitmap.RenderToCanvas: begin", "TIEBitmap.RenderToCanvas: stripHeight=16",
        "TIEBitmap.RenderToCanvas: allocating 240x160", "TIEBitmap.RenderToCanvas: _ResampleEx",
        "TIEBitmap.RenderToCanvas: PrintPict y=0", "TIEBitmap.RenderToCanvas: PrintPict y=144",
        "PrintPict: calling _DIBDrawTo", "TIEBitmap.RenderToCanvas: end"})
    EXPECT_NE(log.find(text), std::string::npos) << text;
  EXPECT_EQ(log.find("PrintPict y=160"), std::string::npos);
}

TEST_F(RenderCanvasTest, StripHeights) {
  struct Case {
    int64_t minFileSize;
    int32_t dx, dy, expected;
  };
  for (const Case& k : {Case{4, 1000, 50, 1},                      // row of 3000 bytes: lines 0
                        Case{int64_t(1) << 40, 10000, 5000, 1398}, // 40 MiB of 30000-byte rows
                        Case{int64_t(1) << 40, 10, 1, 1},          // one row to print
                        Case{int64_t(32) << 20, 100, 7, 7}})
    EXPECT_EQ(IERenderToCanvasStripHeight(k.minFileSize, k.dx, k.dy, 32), k.expected) << k.dx;
}

TEST_F(RenderCanvasTest, DrawToCanvasCoversItsRectangleOnly) {
  TIEBitmap src(4, 3, ie24RGB);
  src.Fill(double(RGBToTColor(10, 20, 30)));
  TBitmap b;
  Blank(b, 10, 8, 0);
  DrawToCanvas(&src, b.Canvas(), 5, 2);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const bool in = x >= 5 && x <= 8 && y >= 2 && y <= 4;
      ASSERT_EQ(CanvasPx(b, x, y), in ? RGBToTColor(10, 20, 30) : clBlack) << x << ", " << y;
    }
}

TEST_F(RenderCanvasTest, UnscaledPathMapsNearestPixels) {
  TIEBitmap src;
  Picture(src, 100, 100);
  TBitmap b;
  Blank(b, 200, 200, 0);
  RenderToCanvas(&src, b.Canvas(), 0, 0, 200, 200, rfNone, 0, clWhite, false);
  for (int32_t y = 0; y < 200; y += 7)
    for (int32_t x = 0; x < 200; x += 3) {
      const TRGB s = src.GetPixels(x / 2, y / 2);
      ASSERT_EQ(CanvasPx(b, x, y), RGBToTColor(s.r, s.g, s.b)) << x << ", " << y;
    }
  // The same through the rectangle form, into part of the canvas.
  Blank(b, 200, 200, 0);
  RenderToCanvas(&src, b.Canvas(), Rect(50, 50, 100, 100), rfNone, 0, clWhite, false);
  const TRGB s = src.GetPixels(98, 98);
  EXPECT_EQ(CanvasPx(b, 99, 99), RGBToTColor(s.r, s.g, s.b));
  EXPECT_EQ(CanvasPx(b, 100, 100), clBlack);
  EXPECT_EQ(CanvasPx(b, 49, 49), clBlack);
}

TEST_F(RenderCanvasTest, GammaMapsChannelsOnBothPaths) {
  const std::array<uint8_t, 256> t = IEGammaTable(2);
  EXPECT_EQ(t[64], 128);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 255);
  const std::array<uint8_t, 256> one = IEGammaTable(1);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(one[size_t(i)], i);
  struct Case {
    double gamma;
    TResampleFilter filter;
    int32_t size;
    uint8_t expected;
  };
  for (const Case& k : {Case{2, rfNone, 8, 128}, Case{2, rfTriangle, 16, 128}, Case{0, rfNone, 8, 64},
                        Case{1, rfTriangle, 16, 64}, Case{0, rfTriangle, 16, 64}}) {
    TIEBitmap src(8, 8, ie24RGB);
    src.Fill(double(RGBToTColor(64, 64, 64)));
    TBitmap b;
    Blank(b, 16, 16, 0);
    RenderToCanvas(&src, b.Canvas(), 0, 0, k.size, k.size, k.filter, k.gamma, clWhite, false);
    EXPECT_EQ(CanvasPx(b, k.size - 1, k.size - 1), RGBToTColor(k.expected, k.expected, k.expected))
        << k.gamma << " " << k.filter;
  }
}

TEST_F(RenderCanvasTest, PartialAlphaIsComposedOntoTheBackgroundWithoutChangingTheImage) {
  TIEBitmap src(4, 4, ie24RGB);
  src.Fill(double(clWhite));
  src.AlphaChannel()->Fill(128.0);
  src.AlphaChannel()->SetFull(false);
  src.SetAlpha(0, 0, 0);
  src.SetAlpha(3, 3, 255);
  TBitmap b;
  Blank(b, 4, 4, 0);
  RenderToCanvas(&src, b.Canvas(), 0, 0, 4, 4, rfNone, 0, clRed, false);
  EXPECT_EQ(CanvasPx(b, 2, 2), RGBToTColor(255, 128, 128));
  EXPECT_EQ(CanvasPx(b, 0, 0), clRed);
  EXPECT_EQ(CanvasPx(b, 3, 3), clWhite); // an opaque pixel keeps its colour
  // Printing twice gives the same picture: the image kept its pixels and its alpha.
  const TRGB s = src.GetPixels(2, 2);
  EXPECT_EQ(RGBToTColor(s.r, s.g, s.b), clWhite);
  EXPECT_EQ(src.GetAlpha(2, 2), 128);
  RenderToCanvas(&src, b.Canvas(), 0, 0, 4, 4, rfNone, 0, clRed, false);
  EXPECT_EQ(CanvasPx(b, 2, 2), RGBToTColor(255, 128, 128));
}

TEST_F(RenderCanvasTest, MaintainAspectRatioCentresTheFit) {
  TIEBitmap src(200, 100, ie24RGB);
  src.Fill(double(clWhite));
  TBitmap b;
  Blank(b, 100, 100, 0);
  RenderToCanvas(&src, b.Canvas(), 0, 0, 100, 100, rfTriangle, 0, clWhite, true);
  EXPECT_EQ(CanvasPx(b, 50, 10), clBlack);
  EXPECT_EQ(CanvasPx(b, 50, 24), clBlack);
  EXPECT_EQ(CanvasPx(b, 50, 25), clWhite);
  EXPECT_EQ(CanvasPx(b, 0, 50), clWhite);
  EXPECT_EQ(CanvasPx(b, 99, 74), clWhite);
  EXPECT_EQ(CanvasPx(b, 50, 75), clBlack);
}

TEST_F(RenderCanvasTest, ScaledPathServesOtherFormats) {
  // ie1g: greys through the 1-bit resampler, or black and white by the projections.
  TIEBitmap bw(4, 4, ie1g);
  bw.Fill(1.0);
  bw.SetPixels_ie1g(0, 0, false);
  TBitmap b;
  Blank(b, 8, 8, 0x40);
  RenderToCanvas(&bw, b.Canvas(), 0, 0, 8, 8, rfFastLinear, 0, clWhite, false);
  EXPECT_EQ(CanvasPx(b, 7, 7), clWhite);
  Blank(b, 8, 8, 0x40);
  RenderToCanvas(&bw, b.Canvas(), 0, 0, 2, 2, rfProjectBW, 0, clWhite, false);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x)
      EXPECT_TRUE(CanvasPx(b, x, y) == clBlack || CanvasPx(b, x, y) == clWhite) << x << ", " << y;
  EXPECT_EQ(CanvasPx(b, 0, 0), clBlack);
  EXPECT_EQ(CanvasPx(b, 2, 2), RGBToTColor(0x40, 0x40, 0x40));
  // ie8g: nearest pixels, drawn through an 8-bit device-independent bitmap.
  TIEBitmap grey(2, 1, ie8g);
  grey.SetPixels_ie8(0, 0, 30);
  grey.SetPixels_ie8(1, 0, 200);
  Blank(b, 8, 8, 0);
  RenderToCanvas(&grey, b.Canvas(), 0, 0, 4, 2, rfTriangle, 0, clWhite, false);
  EXPECT_EQ(CanvasPx(b, 1, 1), RGBToTColor(30, 30, 30));
  EXPECT_EQ(CanvasPx(b, 2, 0), RGBToTColor(200, 200, 200));
  EXPECT_EQ(CanvasPx(b, 4, 0), clBlack);
}

TEST_F(RenderCanvasTest, EmptySizesDrawNothingAndNullArgumentsRaise) {
  TIEBitmap src(4, 4, ie24RGB);
  src.Fill(double(clWhite));
  TBitmap b;
  Blank(b, 4, 4, 0);
  for (const TRect& r : {Rect(0, 0, 0, 4), Rect(0, 0, 4, 0), Rect(4, 4, 0, 0)})
    RenderToCanvas(&src, b.Canvas(), r, rfTriangle, 0, clWhite, false);
  TIEBitmap empty;
  DrawToCanvas(&empty, b.Canvas(), 0, 0);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      ASSERT_EQ(CanvasPx(b, x, y), clBlack);
  EXPECT_THROW(RenderToCanvas(nullptr, b.Canvas(), 0, 0, 4, 4, rfNone, 0, clWhite, false), EIEException);
  EXPECT_THROW(DrawToCanvas(&src, nullptr, 0, 0), EIEException);
  EXPECT_THROW(_DIBDrawTo(b.Canvas(), TIEPackedDIB{}, 0, 0, 1, 1, 0, 0, 1, 1), EIEException);
  // A printer that is not printing raises through the whole path.
  TPrinter pr;
  EXPECT_THROW(RenderToCanvas(&src, pr.Canvas(), 0, 0, 4, 4, rfNone, 0, clWhite, false), EIEException);
}

// ---- The canvas of a TIEBitmap ----

TEST_F(RenderCanvasTest, TheBitmapCanvasDrawsOnItsPixels) {
  TIEBitmap b(6, 4, ie24RGB);
  b.Fill(0.0);
  TCanvas* cv = b.Canvas();
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(b.Location(), ieTBitmap);
  cv->Brush()->SetColor(clRed);
  cv->FillRect(Rect(1, 1, 3, 2));
  const TRGB p = b.GetPixels(2, 1);
  EXPECT_EQ(RGBToTColor(p.r, p.g, p.b), clRed);
  const TRGB q = b.GetPixels(3, 1);
  EXPECT_EQ(RGBToTColor(q.r, q.g, q.b), clBlack);
  EXPECT_EQ(b.Canvas(), cv);
  // An image without format becomes ie24RGB first.
  TIEBitmap none;
  EXPECT_NE(none.Canvas(), nullptr);
  EXPECT_EQ(none.PixelFormat(), ie24RGB);
}

TEST_F(RenderCanvasTest, ACanvasOnAFormatTBitmapsCannotHoldRaisesAndKeepsTheImage) {
  TIEBitmap b(5, 3, ieCMYK);
  EXPECT_THROW(b.Canvas(), EIEException);
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.PixelFormat(), ieCMYK);
}

TEST_F(RenderCanvasTest, TopLeftOriginDrawsOnTheRowsAsNumbered) {
  TIEBitmap b(4, 4, ie24RGB);
  b.Fill(0.0);
  b.SetLocation(ieTBitmap);
  b.SetOrigin(ieboTOPLEFT);
  b.Canvas()->SetPixels(1, 0, clRed);
  const TRGB p = b.GetPixels(1, 0);
  EXPECT_EQ(RGBToTColor(p.r, p.g, p.b), clRed);
}

TEST_F(RenderCanvasTest, TheTBitmapsOwnCanvasDrawsOnTheRowsAsNumberedWhateverTheOrigin) {
  // Drawing straight on VclBitmap's canvas, with no call of Canvas() to orient it first.
  struct Case {
    const char* what;
    TIEBitmapOrigin before, after;
    bool canvasBefore;  // the canvas was asked for under the first origin
  } cases[] = {
      {"top-left from the start", ieboTOPLEFT, ieboTOPLEFT, false},
      {"turned top-left after the canvas was made", ieboBOTTOMLEFT, ieboTOPLEFT, true},
      {"turned back to bottom-left", ieboTOPLEFT, ieboBOTTOMLEFT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIEBitmap b(4, 5, ie24RGB);
    b.Fill(0.0);
    b.SetLocation(ieTBitmap);
    b.SetOrigin(c.before);
    if (c.canvasBefore) ASSERT_NE(b.Canvas(), nullptr);
    b.SetOrigin(c.after);
    b.VclBitmap()->Canvas()->SetPixels(2, 1, clRed);
    const TRGB p = b.GetPixels(2, 1);
    EXPECT_EQ(RGBToTColor(p.r, p.g, p.b), clRed);
    const TRGB mirrored = b.GetPixels(2, 3);
    EXPECT_EQ(RGBToTColor(mirrored.r, mirrored.g, mirrored.b), clBlack);
  }
}

TEST_F(RenderCanvasTest, CanvasCurrentAlphaDrawsGreyOnTheAlphaChannel) {
  TIEBitmap b(8, 8, ie24RGB);
  TIEBitmap* alpha = b.AlphaChannel();
  alpha->SetCanvasCurrentAlpha(128);
  EXPECT_EQ(alpha->CanvasCurrentAlpha(), 128);
  EXPECT_EQ(alpha->Location(), ieTBitmap);
  EXPECT_EQ(alpha->PixelFormat(), ie8g);
  TCanvas* cv = alpha->Canvas();
  cv->Pen()->SetStyle(psClear);
  cv->Rectangle(0, 0, 4, 4);
  EXPECT_EQ(alpha->GetPixels_ie8(1, 1), 128);
  EXPECT_EQ(alpha->GetPixels_ie8(5, 5), 255);
}

} // namespace
