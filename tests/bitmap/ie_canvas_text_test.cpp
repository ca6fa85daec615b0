// Text of the drawing canvas without the application's GUI object, as a command-line or server
// program draws it: through the font engine (fontconfig and FreeType). Ink, colour, size, styles,
// rotation, outlines, transparency, fallback of a missing family, the error when no font exists at
// all, and how close it comes to what the toolkit draws with the GUI object.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "bitmap/ie_canvas.h"
#include "core/settings.h"
#include "platform/gui/font_metrics.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "support/temp_files.h"
#include "canvas_test_support.h"

namespace {

using canvastest::Painted;
using canvastest::Rgb;
using canvastest::White;

class HeadlessText : public ::testing::Test {
protected:
  void SetUp() override {
    if (QCoreApplication::instance()) GTEST_SKIP() << "an application object exists in this process";
  }
  void TearDown() override { IEGlobalSettings()->SetUseGDIPlus(true); }
};

bool Empty(const TRect& r) {
  return r.Right < r.Left;
}

// Counts the pixels of B for which Pick holds.
int32_t Count(const TBitmap& B, const std::function<bool(uint32_t)>& Pick) {
  int32_t n = 0;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x)
      n += Pick(Rgb(B, x, y));
  return n;
}

uint8_t Red(uint32_t c) {
  return uint8_t(c >> 16);
}
uint8_t Green(uint32_t c) {
  return uint8_t(c >> 8);
}
uint8_t Blue(uint32_t c) {
  return uint8_t(c);
}

// Text drawn by each entry point lands, in the font's colour and inside the size measured for it.
TEST_F(HeadlessText, DrawsInkInTheFontColourInsideItsMeasuredSize) {
  struct TCase {
    const char* Name;
    bool Layer; // the antialiased layer, else the toolkit canvas
    std::function<void(TIECanvas&)> Draw;
  };
  const TCase cases[] = {
      {"DrawText at a point", true, [](TIECanvas& c) { c.DrawText("Hello, Wg", 10, 12, 0); }},
      {"TextOut", true, [](TIECanvas& c) { c.TextOut(10, 12, "Hello, Wg"); }},
      {"DrawText in a box", true, [](TIECanvas& c) { c.DrawText("Hello, Wg", TRect{10, 12, 199, 79}); }},
      {"TextOut without the layer", false, [](TIECanvas& c) { c.TextOut(10, 12, "Hello, Wg"); }},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    IEGlobalSettings()->SetUseGDIPlus(k.Layer);
    auto b = White(200, 80);
    TIECanvas c(b->Canvas());
    ASSERT_EQ(c.UseGDIPlus(), k.Layer);
    c.Brush()->SetStyle(bsClear);
    c.Font()->SetHeight(-24);
    c.Font()->SetColor(0x0000FF); // red
    const TSize size = c.TextExtent("Hello, Wg");
    k.Draw(c);
    const TRect p = Painted(*b);
    ASSERT_FALSE(Empty(p)) << "text leaves ink";
    EXPECT_GT(size.cx, 24 * 4);
    EXPECT_GE(size.cy, 24);
    // Within the measured cell from the drawing point (a pixel of antialiasing either side).
    EXPECT_GE(p.Left, 10 - 1);
    EXPECT_GE(p.Top, 12 - 1);
    EXPECT_LE(p.Right, 10 + size.cx + 1);
    EXPECT_LE(p.Bottom, 12 + size.cy + 1);
    EXPECT_GT(p.Right - p.Left, size.cx * 3 / 4) << "the ink runs over most of the advance";
    // Pure red in the strokes; the edges blend red into white, never another hue.
    EXPECT_GT(Count(*b, [](uint32_t c) { return c == 0xFF0000; }), 40);
    EXPECT_EQ(Count(*b, [](uint32_t c) { return Red(c) != 0xFF || Green(c) != Blue(c); }), 0);
  }
}

TEST_F(HeadlessText, SizeGrowsWithTheTextAndTheHeight) {
  TIEEmptyCanvas c;
  struct TCase {
    int32_t Height;
    const char* Text;
  };
  // Ordered: each entry is longer or taller than the one before.
  const TCase cases[] = {{-12, "a"}, {-12, "aaaa"}, {-24, "aaaa"}, {-48, "aaaa"}, {-48, "aaaa aaaa"}};
  TSize before{};
  for (const TCase& k : cases) {
    SCOPED_TRACE(std::string(k.Text) + " at " + std::to_string(k.Height));
    c.Font()->SetHeight(k.Height);
    const TSize s = c.MeasureText(k.Text, 0);
    EXPECT_GT(s.cx, before.cx);
    EXPECT_GE(s.cy, before.cy);
    EXPECT_GE(s.cy, -k.Height);
    EXPECT_LE(s.cy, -k.Height * 3 / 2);
    // The toolkit canvas measures the same text alike.
    const TSize g = c.GDITextExtent(k.Text);
    EXPECT_NEAR(g.cx, s.cx, 2 + s.cx / 10);
    before = s;
  }
  // A second line doubles the height.
  c.Font()->SetHeight(-20);
  const TSize one = c.MeasureText("line", 0), two = c.MeasureText("line\nline", 0);
  EXPECT_EQ(two.cx, one.cx);
  EXPECT_NEAR(two.cy, 2 * one.cy, 2);
}

// Bold thickens the strokes, italic leans them, underline and strike-out add a line across the
// text: each changes the ink the way it should.
TEST_F(HeadlessText, StylesChangeTheInk) {
  const auto draw = [](TFontStyles Style, int32_t& Ink) {
    auto b = White(240, 80);
    TIECanvas c(b->Canvas());
    c.Font()->SetHeight(-32);
    c.Font()->SetColor(0);
    c.Font()->SetStyle(Style);
    c.DrawText("Ilium", 10, 10, 0);
    Ink = Count(*b, [](uint32_t c) { return c != 0xFFFFFF; });
    return Painted(*b);
  };
  int32_t plainInk = 0, ink = 0;
  const TRect plain = draw(TFontStyles{}, plainInk);
  ASSERT_FALSE(Empty(plain));
  const TRect bold = draw(TFontStyles{fsBold}, ink);
  EXPECT_GT(ink, plainInk * 5 / 4) << "bold";
  EXPECT_GT(bold.Right, plain.Right);
  const TRect italic = draw(TFontStyles{fsItalic}, ink);
  EXPECT_NE(italic.Left, plain.Left) << "italic leans";
  const TRect under = draw(TFontStyles{fsUnderline}, ink);
  EXPECT_GT(under.Bottom, plain.Bottom) << "the underline lies below the baseline";
  EXPECT_GT(ink, plainInk);
  draw(TFontStyles{fsStrikeOut}, ink);
  EXPECT_GT(ink, plainInk) << "strike-out";
}

TEST_F(HeadlessText, RotatedTextStaysInItsBoxAndRunsAlongTheAngle) {
  TIEEmptyCanvas m;
  m.Font()->SetHeight(-16);
  const TSize flat = m.MeasureText("Pixmora", 0), turned = m.MeasureText("Pixmora", 90);
  EXPECT_NEAR(turned.cx, flat.cy, 1);
  EXPECT_NEAR(turned.cy, flat.cx, 1);

  auto b = White(120, 120);
  TIECanvas c(b->Canvas());
  c.Font()->SetHeight(-16);
  c.Font()->SetColor(0);
  c.DrawText("Rotated text", TRect{30, 10, 60, 110}, 90);
  const TRect p = Painted(*b);
  ASSERT_FALSE(Empty(p));
  EXPECT_GE(p.Left, 30);
  EXPECT_GE(p.Top, 10);
  EXPECT_LE(p.Right, 60);
  EXPECT_LE(p.Bottom, 110);
  EXPECT_GT(p.Bottom - p.Top, 2 * (p.Right - p.Left)) << "upright: taller than wide";

  // At a point: inside the turned text's extent, the corner at the point, running diagonally.
  auto n = White(200, 200);
  TIECanvas d(n->Canvas());
  d.Font()->SetHeight(-16);
  d.Font()->SetColor(0);
  const TSize diag = d.MeasureText("Free text", 45);
  d.DrawText("Free text", 50, 60, 45);
  const TRect q = Painted(*n);
  ASSERT_FALSE(Empty(q));
  EXPECT_GE(q.Left, 50);
  EXPECT_GE(q.Top, 60);
  EXPECT_LE(q.Right, 50 + diag.cx);
  EXPECT_LE(q.Bottom, 60 + diag.cy);
  EXPECT_GT(q.Right - q.Left, diag.cx / 2);
  EXPECT_GT(q.Bottom - q.Top, diag.cy / 2);
}

TEST_F(HeadlessText, OutlinedGradientAndTransparentText) {
  {
    auto b = White(200, 80);
    TIECanvas c(b->Canvas());
    c.Font()->SetHeight(-48);
    c.Font()->SetColor(0xFF0000); // blue
    c.TextStyling()->SetBorderWidth(4);
    c.TextStyling()->BorderColor = 0x0000FF; // red
    const TSize styled = c.MeasureText("HI", 0);
    c.DrawText("HI", 10, 10, 0);
    EXPECT_GT(Count(*b, [](uint32_t c) { return Red(c) > 200 && Blue(c) < 60; }), 40) << "the outline";
    EXPECT_GT(Count(*b, [](uint32_t c) { return Blue(c) > 200 && Red(c) < 60; }), 40) << "the fill";
    const TRect p = Painted(*b);
    EXPECT_LE(p.Right - p.Left + 1, styled.cx + 2);
    EXPECT_LE(p.Bottom - p.Top + 1, styled.cy + 2);
  }
  {
    // A vertical gradient from the font colour to the second colour.
    auto b = White(200, 80);
    TIECanvas c(b->Canvas());
    c.Font()->SetHeight(-60);
    c.Font()->SetColor(0x0000FF); // red
    c.TextStyling()->FillColor2 = 0xFF0000; // blue
    c.TextStyling()->FillGradient = gpgVertical;
    c.DrawText("III", 10, 5, 0);
    const TRect p = Painted(*b);
    ASSERT_FALSE(Empty(p));
    int32_t topRed = 0, bottomBlue = 0;
    for (int32_t x = p.Left; x <= p.Right; ++x) {
      topRed += Red(Rgb(*b, x, p.Top + 2)) > Blue(Rgb(*b, x, p.Top + 2)) + 60;
      bottomBlue += Blue(Rgb(*b, x, p.Bottom - 2)) > Red(Rgb(*b, x, p.Bottom - 2)) + 60;
    }
    EXPECT_GT(topRed, 3);
    EXPECT_GT(bottomBlue, 3);
  }
  {
    // Half-transparent black over white: grey, never black.
    auto b = White(200, 80);
    TIECanvas c(b->Canvas());
    c.Font()->SetHeight(-48);
    c.Font()->SetColor(0);
    c.TextStyling()->FillTransparency1 = 128;
    c.DrawText("HI", 10, 10, 0);
    ASSERT_FALSE(Empty(Painted(*b)));
    uint8_t darkest = 255;
    Count(*b, [&](uint32_t c) { return (darkest = std::min(darkest, Green(c))), false; });
    EXPECT_NEAR(darkest, 127, 4);
  }
}

TEST_F(HeadlessText, MissingFamilyFallsBackToAnInstalledFace) {
  TIEEmptyCanvas c;
  c.Font()->SetHeight(-20);
  c.Font()->SetName("DejaVu Sans");
  const TSize known = c.MeasureText("Fallback", 0);
  c.Font()->SetName("No Such Family Pixmora");
  const TSize missing = c.MeasureText("Fallback", 0);
  EXPECT_GT(missing.cx, 40);
  EXPECT_EQ(missing, known) << "the default face stands in";
  const TIEFontMetrics m = IEGetFontMetrics(c.GDICanvas());
  EXPECT_NEAR(m.Height, 23, 1);
  EXPECT_GT(m.Descent, 2);
  EXPECT_EQ(m.InternalLeading, m.Height - 20);
  const TSize w = IEGetGlyphBlackBox(c.GDICanvas(), U'W'), dot = IEGetGlyphBlackBox(c.GDICanvas(), U'.');
  EXPECT_GT(w.cx, 10);
  EXPECT_GT(w.cy, 10);
  EXPECT_LT(dot.cx, w.cx / 2);
  EXPECT_EQ(IEGetGlyphBlackBox(c.GDICanvas(), U' '), TSize{}) << "a space leaves no ink";
}

// With no font anywhere (a font configuration that lists no folder) text raises, in a process of
// its own: the configuration is read once a process.
TEST_F(HeadlessText, NoFontAtAllRaisesAClearError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  pixtest::TTempDir dir;
  const std::string conf = dir.Path() + "/fonts.conf";
  {
    FILE* f = std::fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" , f);
    std::fputs((dir.Path() + "/cache").c_str(), f);
    std::fputs("</cachedir></fontconfig>\n", f);
    std::fclose(f);
  }
  const auto drawWithoutFonts = [&conf](bool Layer) {
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    IEGlobalSettings()->SetUseGDIPlus(Layer);
    auto b = White(40, 20);
    TIECanvas c(b->Canvas());
    c.Font()->SetName("Pixmora Face");
    try {
      c.TextOut(1, 1, "x");
    } catch (const EIEException& e) {
      std::fprintf(stderr, "%s\n", e.what());
      std::exit(Empty(Painted(*b)) ? 3 : 4);
    }
    std::exit(0);
  };
  EXPECT_EXIT(drawWithoutFonts(true), ::testing::ExitedWithCode(3), "No font could be found for \"Pixmora Face\", \"DejaVu Sans\"");
  EXPECT_EXIT(drawWithoutFonts(false), ::testing::ExitedWithCode(3), "No font could be found");
}

// The same canvas calls with and without the GUI object: the toolkit and the font engine read the
// same font file (fontconfig picks it for both), so the ink lands within a couple of pixels.
TEST_F(HeadlessText, InkMatchesTheToolkitsWithinAPixelOrTwo) {
  struct TCase {
    const char* Name;
    std::function<void(TIECanvas&)> Draw;
  };
  const TCase cases[] = {
      {"plain", [](TIECanvas& c) { c.DrawText("Pixmora draws text", 6, 8, 0); }},
      {"bold", [](TIECanvas& c) {
         c.Font()->SetStyle(TFontStyles{fsBold});
         c.DrawText("Bold type", 6, 8, 0);
       }},
      {"outlined", [](TIECanvas& c) {
         c.TextStyling()->SetBorderWidth(2);
         c.TextStyling()->BorderColor = 0x00FF00;
         c.DrawText("Edged", 6, 8, 0);
       }},
      {"turned", [](TIECanvas& c) { c.DrawText("Turned", 6, 8, 30); }},
      {"toolkit canvas", [](TIECanvas& c) { c.GDITextOut(6, 8, "Plain canvas"); }},
  };
  const auto render = [](const TCase& k, TSize& Measured) {
    auto b = White(300, 140);
    TIECanvas c(b->Canvas());
    c.Brush()->SetStyle(bsClear);
    c.Font()->SetName("DejaVu Sans");
    c.Font()->SetHeight(-28);
    c.Font()->SetColor(0);
    Measured = c.MeasureText("Pixmora draws text", 0);
    k.Draw(c);
    return Painted(*b);
  };
  std::vector<TRect> headless;
  std::vector<TSize> headlessSize;
  for (const TCase& k : cases) {
    TSize s;
    headless.push_back(render(k, s));
    headlessSize.push_back(s);
  }
  pixtest::TSuiteGuiApp gui;
  gui.Start("ie_canvas_text_test");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Name);
    TSize s;
    const TRect q = render(cases[i], s), p = headless[i];
    ASSERT_FALSE(Empty(p));
    ASSERT_FALSE(Empty(q));
    EXPECT_NEAR(p.Left, q.Left, 2);
    EXPECT_NEAR(p.Top, q.Top, 2);
    EXPECT_NEAR(p.Right, q.Right, 2);
    EXPECT_NEAR(p.Bottom, q.Bottom, 2);
    EXPECT_NEAR(headlessSize[i].cx, s.cx, 2);
    EXPECT_NEAR(headlessSize[i].cy, s.cy, 2);
  }
  gui.Stop();
}

} // namespace
