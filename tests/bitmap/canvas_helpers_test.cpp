// The shared drawing helpers: shadows, dimming, textures, text shortening, shapes in rectangles,
// shape regions, tiling, and the window-free dialog helpers.
#include "bitmap/canvas_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "bitmap/ie_canvas.h"
#include "library/init.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "platform/gui/canvas.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/cursors.h"
#include "platform/gui/image_list.h"
#include "bitmap/bitmap.h"
#include "bitmap/bitmap_resources.h"
#include "platform/rtl/errors.h"
#include "support/temp_files.h"
#include <filesystem>
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "support/gui_app.h"
#include "canvas_test_support.h"

namespace {

using canvastest::Painted;
using canvastest::White;

class Helpers : public pixtest::TGuiSuite<"canvas_helpers_test"> {
protected:
  // GoogleTest constructs a new fixture for each test, so this scope is entered before a test body
  // runs and left after it. Code in a body can therefore rely on it being open.
  TIEImagingLibraryScope fScope;
};

// Reads byte 1 of a 3-byte pixel, the green channel in the blue, green, red order of a 24-bit row.
// It gives wrong bytes for other pixel formats. For the white and grey results here one channel is
// enough.
uint8_t G(TBitmap& b, int32_t x, int32_t y) {
  return static_cast<const uint8_t*>(b.ScanLine(y))[3 * x + 1];
}

TEST_F(Helpers, SoftBandFactorsAndTheBandDrawn) {
  EXPECT_NEAR(IEBandShadowFactor(0, 30), 0.20, 0.005);
  EXPECT_NEAR(IEBandShadowFactor(29, 30), 0.905, 0.005);
  auto b = White(60, 60);
  IEDrawBandShadow(b->Canvas(), b.get(), TRect{5, 5, 40, 40}, 10, 2);
  // The rectangle's Right is exclusive, so x = 40 is the first shadow column, step 0 of 10, and x
  // = 49 is step 9. White 255 is multiplied by the step's factor and cut to a whole number, as the
  // expectation repeats. Columns 39 and 50 lie just outside the band and keep 255.
  EXPECT_EQ(G(*b, 40, 30), uint8_t(IETrunc(255 * IEBandShadowFactor(0, 10))));
  EXPECT_EQ(G(*b, 49, 30), uint8_t(IETrunc(255 * IEBandShadowFactor(9, 10))));
  EXPECT_EQ(G(*b, 39, 30), 255) << "the rectangle itself stays";
  EXPECT_EQ(G(*b, 50, 30), 255);
}

TEST_F(Helpers, BlurredShadowDarkensOnlyAFivePixelBandOutside) {
  auto b = White(60, 60);
  IEDrawBlurredShadow(b.get(), TRect{20, 20, 40, 40});
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      // The rectangle covers 20 to 39 and the band 15 to 44 on both axes, five pixels on each
      // side. The loop demands untouched white elsewhere, and band pixels are judged only by the
      // two samples after it.
      const bool inside = x >= 20 && x < 40 && y >= 20 && y < 40;
      const bool band = x >= 15 && x < 45 && y >= 15 && y < 45;
      if (inside || !band) {
        ASSERT_EQ(G(*b, x, y), 255) << x << "," << y;
      }
    }
  EXPECT_LT(G(*b, 19, 30), 200) << "next to the rectangle: dark";
  EXPECT_GT(G(*b, 15, 30), G(*b, 19, 30)) << "fading outwards";
}

TEST_F(Helpers, DimmingAroundARectangle) {
  auto b = White(40, 40);
  TIECanvas c(b->Canvas());
  // The outer rectangle is one pixel larger than the 40 x 40 bitmap, so the call also covers
  // drawing past the edge. The samples lie above-left of the inner rectangle, to its right, and
  // inside it.
  IEDimAroundRect(&c, TRect{0, 0, 41, 41}, TRect{10, 10, 30, 30});
  EXPECT_NEAR(G(*b, 2, 2), 105, 2);
  EXPECT_NEAR(G(*b, 35, 20), 105, 2);
  EXPECT_EQ(G(*b, 20, 20), 255);
}

TEST_F(Helpers, TexturesRepeat) {
  TBitmap a, b;
  IEDrawMetalBackground(&a, 300, 40);
  IEDrawMetalBackground(&b, 300, 40);
  int32_t distinct = 0;
  for (int32_t y = 0; y < 40; ++y) {
    // 300 pixels of 3 bytes make 900 bytes, the whole visible row. Two separate runs must agree
    // byte for byte, so the brushed texture has to be repeatable.
    ASSERT_EQ(std::memcmp(a.ScanLine(y), b.ScanLine(y), 900), 0) << y;
    // The comparison adds 0 or 1, so this counts the rows whose middle pixel differs from that of
    // row 0.
    distinct += G(a, 150, y) != G(a, 150, 0);
  }
  EXPECT_GT(distinct, 0) << "brushed: rows differ";
  EXPECT_EQ(G(a, 150, 0) - G(a, 0, 0) > 0, true) << "brighter in the middle";
  TBitmap p;
  IEDrawPaperBackground(&p, 10, 8);
  // The paper texture repeats a curve of four values down the rows: row 5 takes v[1]. The values
  // are doubles, cut to int before they are compared.
  const std::vector<double> v = IEBellCurve(4, 130, 255, 0.5);
  for (int32_t y = 0; y < 8; ++y)
    EXPECT_EQ(G(p, 3, y), int(v[size_t(y % 4)]));
}

TEST_F(Helpers, ShorteningText) {
  auto b = White(10, 10);
  TCanvas* c = b->Canvas();
  c->Font()->SetHeight(-14);
  const std::string text = "A fairly long caption for a small list item";
  EXPECT_EQ(IEShortenTextToWidth("Short", 0, c, 1000), "Short");
  // Mode 0 cuts characters from the end and puts the dots last, mode 1 cuts from the start and
  // puts them first.
  for (int32_t mode : {0, 1}) {
    const std::string s = IEShortenTextToWidth(text, mode, c, 120);
    EXPECT_LE(c->TextWidth(s), 120);
    // The same result as cutting one character at a time.
    std::string want = text;
    // The reference cuts k characters from the original text, not from the previous attempt, so
    // the dots do not pile up. It stops at the first length that fits in 120 pixels.
    for (size_t k = 1; c->TextWidth(want) > 120 && want.size() >= 2; ++k) {
      std::string kept = mode == 0 ? text.substr(0, text.size() - k) : text.substr(k);
      // Spaces at either end of the kept part are dropped before the dots are joined on, so "A
      // fairly " becomes "A fairly...". The tested routine has to do the same to match.
      while (!kept.empty() && kept.back() == ' ')
        kept.pop_back();
      while (!kept.empty() && kept.front() == ' ')
        kept.erase(0, 1);
      want = mode == 0 ? kept + "..." : "..." + kept;
      // Leaving here keeps k from passing the text's length, where substr(k) would throw. want has
      // already been set, so it would be the dots alone.
      if (kept.empty()) break;
    }
    EXPECT_EQ(s, want) << mode;
  }
}

TEST_F(Helpers, ShapesInRectangles) {
  {
    // The heart keeps its square, centred in a wide rectangle.
    auto b = White(220, 120);
    TIECanvas c(b->Canvas());
    IEDrawShapeInRect(&c, iesHeart, 10, 10, 200, 100, 2, clNone, 0, 0x0000FF, clNone, gpgNone, true, 0, 0, 255, 255);
    const TRect p = Painted(*b);
    // A 100-pixel square centred in 200 pixels from x = 10 starts at 10 + 50 = 60 and ends at 159.
    // Painted gives an inclusive Right, and both limits allow one pixel of slack.
    EXPECT_GE(p.Left, 59);
    EXPECT_LE(p.Right, 160);
  }
  {
    // No border colour: no border, and the fill takes the whole rectangle.
    auto b = White(220, 120);
    TIECanvas c(b->Canvas());
    IEDrawShapeInRect(&c, iesRectangle, 10, 10, 200, 100, 2, clNone, 4, 0x0000FF, clNone, gpgNone, true, 0, 0, 255,
                      255);
    const TRect p = Painted(*b);
    EXPECT_NEAR(p.Left, 10, 1);
    EXPECT_NEAR(p.Right, 209, 1);
    // The fill 0x0000FF has no green, so G drops from 255 to 0. The point is two pixels from the
    // corner, where a border would have shown.
    EXPECT_EQ(G(*b, 12, 12), 0);
  }
  int32_t x = 0, y = 0, w = 200, h = 100;
  IEAdjustRectToShapeAspect(x, y, w, 0, 2, iesRectangle, h);
  EXPECT_EQ(w, 200) << "no preferred ratio: as given";
  // A quarter turn leaves the sides parallel to the axes, so 90 degrees can stay a plain
  // rectangle, while 45 needs a polygon. Even an unscaled turned square reaches only about 71 in
  // |x - 50| + |y - 50|, and (2, 2) gives 96.
  const TIEShapeRegion turned = IECreateShapeRegion(iesRectangle, 0, 0, 100, 100, 0, 45);
  const TIEShapeRegion square = IECreateShapeRegion(iesRectangle, 0, 0, 100, 100, 0, 90);
  EXPECT_EQ(turned.Kind, TIEShapeRegion::rkPolygon);
  EXPECT_EQ(square.Kind, TIEShapeRegion::rkRectangle);
  EXPECT_TRUE(turned.Contains(50, 50));
  EXPECT_FALSE(turned.Contains(2, 2)) << "a diamond leaves the corners";
  EXPECT_TRUE(square.Contains(2, 2));
}

TEST_F(Helpers, ShapeRegionOfARectangle) {
  // The rectangle's right and bottom are edges, not a width and height.
  const struct {
    TIEShape shape;
    TRect rect;
    int32_t mode, angle;
    TIEShapeRegion::TKind kind;
  } cases[] = {{iesEllipse, {10, 20, 110, 70}, 0, 0, TIEShapeRegion::rkEllipse},
               {iesRectangle, {30, 40, 90, 60}, 0, 180, TIEShapeRegion::rkRectangle},
               {iesRectangle, {30, 40, 90, 100}, 0, 30, TIEShapeRegion::rkPolygon},
               {iesHeart, {0, 0, 200, 100}, 2, 0, TIEShapeRegion::rkPolygon},
               {iesStar5, {50, 50, 150, 150}, 1, 45, TIEShapeRegion::rkPolygon}};
  // Each case builds the region twice, from the edges and from origin plus size, and the two must
  // have the same bounds and points. The ellipse {10, 20, 110, 70} becomes width 100 and height
  // 50.
  for (const auto& c : cases) {
    const TRect& r = c.rect;
    const TIEShapeRegion got = IECreateShapeRegionRect(c.shape, r, c.mode, c.angle);
    const TIEShapeRegion want =
        IECreateShapeRegion(c.shape, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, c.mode, c.angle);
    EXPECT_EQ(got.Kind, c.kind) << int(c.shape);
    EXPECT_TRUE(got.Bounds == want.Bounds) << int(c.shape);
    EXPECT_TRUE(got.Points == want.Points) << int(c.shape);
    const int32_t cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
    EXPECT_TRUE(got.Contains(cx, cy)) << int(c.shape);
    // The outside probes sit two pixels past the edge, which leaves room for rounding in the
    // curved and turned outlines. The plain box below is checked to the exact pixel.
    EXPECT_FALSE(got.Contains(r.Right + 2, cy)) << int(c.shape);
    EXPECT_FALSE(got.Contains(cx, r.Bottom + 2)) << int(c.shape);
  }
  const TIEShapeRegion box = IECreateShapeRegionRect(iesRectangle, TRect{30, 40, 90, 60}, 0, 0);
  // The edges are half-open: with Right = 90 and Bottom = 60, (89, 59) is the last point inside
  // and x = 90 is already out.
  EXPECT_TRUE(box.Contains(89, 59));
  EXPECT_FALSE(box.Contains(90, 59));
}

TEST_F(Helpers, Tiling) {
  // The bitmap routine and the graphic routine with a bitmap or with the picture holding it.
  using TTile = std::function<void(TCanvas*, int32_t, int32_t, TPicture&)>;
  // Each form takes the same TPicture, so one loop can run the three entry points over the same
  // empty and filled inputs.
  const struct {
    const char* Name;
    TTile Tile;
  } forms[] = {
      {"bitmap", [](TCanvas* c, int32_t w, int32_t h, TPicture& p) { IETileBitmap(c, w, h, p.Bitmap()); }},
      {"graphic", [](TCanvas* c, int32_t w, int32_t h, TPicture& p) {
         // The cast picks the graphic overload that takes a const TBitmap pointer, not the one for
         // a picture.
         IETileGraphic(c, w, h, static_cast<const TBitmap*>(p.Bitmap()));
       }},
      {"picture", [](TCanvas* c, int32_t w, int32_t h, TPicture& p) { IETileGraphic(c, w, h, &p); }},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.Name);
    auto b = White(25, 25);
    TPicture empty;
    // A picture with no bitmap content must paint nothing. Painted then keeps its starting Right
    // of -1, which is what the check below looks for.
    form.Tile(b->Canvas(), 25, 25, empty);
    EXPECT_LT(Painted(*b).Right, 0);
    TPicture tile;
    tile.Bitmap()->SetPixelFormat(pf24bit);
    tile.Bitmap()->SetSize(10, 10);
    // The tile's top row is black and the other nine are white, 30 bytes for 10 pixels. Tiling
    // must therefore leave black lines at y = 0, 10 and 20.
    for (int32_t y = 0; y < 10; ++y)
      std::memset(tile.Bitmap()->ScanLine(y), y == 0 ? 0 : 0xFF, 30);
    form.Tile(b->Canvas(), 25, 25, tile);
    // x = 24 lies in the third tile column, which starts at 20 and is cut off by the 25-pixel
    // width. The line at y = 20 likewise belongs to a cut-off tile row.
    for (int32_t y : {0, 10, 20})
      EXPECT_EQ(G(*b, 24, y), 0) << y;
    EXPECT_EQ(G(*b, 5, 5), 255);
  }
  auto b = White(25, 25);
  // The cast is needed to choose an overload for a bare null. The call must return without
  // painting.
  IETileGraphic(b->Canvas(), 25, 25, static_cast<const TPicture*>(nullptr));
  EXPECT_LT(Painted(*b).Right, 0);
}

TEST_F(Helpers, PackedPositionsAndFilterItems) {
  // A coordinate of 16001 is out of range and packs to 0, and 0 unpacks to (0, 0), so such a
  // position comes back as the origin.
  EXPECT_EQ(IEPackPosition(16001, 0), 0);
  // Both start at 1 so that the zeros expected further down must have been written by the call.
  // The -5 shows that negative coordinates keep their sign.
  int32_t x = 1, y = 1;
  IEUnpackPosition(IEPackPosition(-5, 10), x, y);
  EXPECT_EQ(x, -5);
  EXPECT_EQ(y, 10);
  IEUnpackPosition(0, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);

  const std::string filter = "All images (*.jpg;*.png)|*.jpg;*.png|JPEG (*.jpg)|*.jpg|PNG (*.png)|*.png";
  // Indexes count from 1 over the caption and pattern pairs. With the third argument false, ".PNG"
  // gives 3, the entry for PNG alone, although entry 1 lists it too and the case differs; with
  // true it gives 1. An extension in no entry, ".tif", falls back to 1.
  EXPECT_EQ(IEFindFilterIndex(filter, ".PNG", false, true), 3);
  EXPECT_EQ(IEFindFilterIndex(filter, ".png", true, true), 1);
  EXPECT_EQ(IEFindFilterIndex(filter, ".tif", false, true), 1);
  const std::string jpeg = "Bitmap (*.bmp)|*.bmp|JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg";
  EXPECT_EQ(IEGetFilterExtension(jpeg, 2), ".jpg");
  // The filter has entries 1 and 2, so 0 and 5 are out of range and give an empty string, not an
  // error.
  EXPECT_EQ(IEGetFilterExtension(jpeg, 0), "");
  EXPECT_EQ(IEGetFilterExtension(jpeg, 5), "");
  // The extension of the chosen entry is added only when the file name has none. A dot in a folder
  // name, as in "/pic.tures", does not count as an extension.
  EXPECT_EQ(IESaveFileNameWithExtension("/pictures/holiday", jpeg, 2), "/pictures/holiday.jpg");
  EXPECT_EQ(IESaveFileNameWithExtension("/pictures/holiday.png", jpeg, 2), "/pictures/holiday.png");
  EXPECT_EQ(IESaveFileNameWithExtension("/pic.tures/holiday", jpeg, 1), "/pic.tures/holiday.bmp");
}

TEST_F(Helpers, ColourDialogKeepsEditedCustomColoursWhenCancelled) {
  IEGlobalSettings()->SetColorDialogCustomColors("ColorA=0000FF\n");
  // The cancelled pass must come first: it sees the colours set above and replaces them, so the
  // second pass no longer starts from that value.
  for (bool confirm : {false, true}) {
    std::string seen;
    // The script plays the user: it receives the dialog, edits it, and its return value decides
    // between confirming and cancelling.
    IESetDialogScript([&](TObject* d) {
      auto* dlg = static_cast<TColorDialog*>(d);
      seen = dlg->CustomColors;
      dlg->CustomColors = "ColorA=00FF00\nColorB=123456\n";
      dlg->Color = 0x00FFFF;
      return confirm;
    });
    TColor c = 0x111111;
    EXPECT_EQ(IEPromptForColor(c, 0, 0), confirm);
    EXPECT_EQ(c, confirm ? TColor(0x00FFFF) : TColor(0x111111));
    // The edited custom colours are stored in both passes, while the chosen colour reaches c only
    // when the dialog was confirmed.
    EXPECT_EQ(IEGlobalSettings()->ColorDialogCustomColors(), "ColorA=00FF00\nColorB=123456\n");
    if (!confirm) {
      EXPECT_EQ(seen, "ColorA=0000FF\n");
    }
  }
  // The script refers to locals of the loop body, which are gone by now, so it must be removed
  // before another dialog could call it.
  IESetDialogScript(nullptr);
}

TEST_F(Helpers, DibFramesAreDrawnStretched) {
  // A 2 x 2 24-bit bottom-up DIB: rows of 8 bytes (padded), the bottom row first.
  uint8_t info[40] = {};
  // The header fields are little-endian and small, so setting the low byte is enough: size 40,
  // width 2, height 2, one plane, 24 bits. A positive height means bottom-up.
  info[0] = 40;
  info[4] = 2;
  info[8] = 2;
  info[12] = 1;
  info[14] = 24;
  const uint8_t bits[16] = {0, 0, 255, 0, 255, 0, 0, 0, /* top: */ 255, 0, 0, 255, 255, 255, 0, 0};
  auto b = White(8, 8);
  const uintptr_t h = IEDrawDibOpen();
  ASSERT_NE(h, 0u);
  // Each source pixel grows to a 4 x 4 block, so the samples at 1 and 6 fall inside the blocks,
  // away from their borders.
  EXPECT_TRUE(IEDrawDibDraw(h, b->Canvas(), 0, 0, 8, 8, info, sizeof info, bits, sizeof bits, 0, 0, 2, 2, 0));
  EXPECT_TRUE(IEDrawDibClose(h));
  auto rgb = [&](int32_t x, int32_t y) {
    const uint8_t* p = static_cast<const uint8_t*>(b->ScanLine(y)) + 3 * x;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  };
  EXPECT_EQ(rgb(1, 1), 0x0000FFu); // top left: blue
  EXPECT_EQ(rgb(6, 1), 0xFFFFFFu);
  EXPECT_EQ(rgb(1, 6), 0xFF0000u); // bottom left: red
  EXPECT_EQ(rgb(6, 6), 0x00FF00u);
  EXPECT_FALSE(IEDrawDibDraw(0, b->Canvas(), 0, 0, 8, 8, info, sizeof info, bits, sizeof bits, 0, 0, 2, 2, 0));
}

TEST_F(Helpers, GlyphListsFromResourceFiles) {
  // Two fixtures copied from the program's own glyphs; the third id has none.
  pixtest::TTempDir dir;
  // The source folder is read before the resource folder is switched, because afterwards the same
  // call would name the temporary one.
  const std::filesystem::path from = std::filesystem::u8path(IEResourceFolder());
  for (int i : {1, 2})
    std::filesystem::copy_file(from / ("IETB_200" + std::to_string(i) + ".png"),
                               std::filesystem::path(dir.Path()) / ("G_" + std::to_string(i) + ".png"));
  IESetResourceFolder(dir.Path());
  TImageList list;
  int seen = 0;
  try {
    // Glyphs 1 and 2 are added and reported to the callback before number 3 fails. The exception
    // must name the missing glyph and must not undo the two already in the list.
    IEFillImageListFromResources(1, 3, 24, "G_", false, [&](TObject*, int32_t, TIEBitmap*&) { ++seen; }, 0, 24,
                                 &list);
    ADD_FAILURE() << "the missing third glyph raises";
  } catch (const EIEException& e) {
    EXPECT_NE(std::string(e.what()).find("G_3"), std::string::npos) << e.what();
  }
  // The resource folder is shared by the whole program. It is reset before the assertions, so one
  // that ends the test early cannot leave it pointing at the temporary folder.
  IESetResourceFolder("");
  EXPECT_EQ(list.Count(), 2) << "partly filled";
  EXPECT_EQ(seen, 2);
  const TBitmap* g = list.GetBitmap(0);
  ASSERT_NE(g, nullptr);
  auto alpha = [&](int32_t x, int32_t y) {
    return static_cast<const uint8_t*>(const_cast<TBitmap*>(g)->ScanLine(y))[4 * x + 3];
  };
  EXPECT_EQ(alpha(0, 0), 0) << "the tile's round corner is transparent";
  EXPECT_EQ(alpha(12, 3), 255);

  // Without 32-bit alpha the alpha channel becomes a mask.
  TIEBitmap b(4, 4, ie24RGB);
  b.Fill(0.0);
  b.AlphaChannel()->Fill(0.0);
  // Only the left part of the alpha channel is opaque. In the list's 4-byte pixels this must turn
  // up in byte 3: 255 at x = 0 and 0 at x = 3.
  b.AlphaChannel()->FillRect(0, 0, 1, 3, 255.0);
  TImageList masked;
  masked.SetSize(4, 4);
  b.AddToImageList(&masked, false);
  ASSERT_EQ(masked.Count(), 1);
  const uint8_t* row = static_cast<const uint8_t*>(const_cast<TBitmap*>(masked.GetBitmap(0))->ScanLine(0));
  EXPECT_EQ(row[3], 255);
  EXPECT_EQ(row[4 * 3 + 3], 0);
}

TEST_F(Helpers, RotatedMasksAndTheRotationCursor) {
  // One pixel at (6, 3) of an 8 x 8 1-bit mask turns counter-clockwise by 90 degrees to (3, 1).
  std::vector<uint8_t> src(8 * 4, 0);
  // Rows are padded to 4 bytes, so row 3 starts at byte 12, and 0x80 >> 6 = 0x02 is the pixel at x
  // = 6.
  src[3 * 4] = 0x02;
  std::vector<uint8_t> out;
  int32_t w = 0, h = 0;
  IERotateMaskBits(src.data(), 8, 8, h, w, out, true, 0, 90, 32, 1);
  ASSERT_EQ(out.size(), src.size());
  int set = 0;
  // Counting the set bits of the whole result shows that the turn neither loses the pixel nor
  // leaves a second one. The check after it finds the pixel in row 1 at x = 3, as 0x80 >> 3 =
  // 0x10.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      set += (out[size_t(y * 4 + x / 8)] >> (7 - x % 8)) & 1;
  EXPECT_EQ(set, 1);
  EXPECT_EQ(out[1 * 4] & 0x10, 0x10);
  IERotateMaskBits(src.data(), 8, 8, h, w, out, true, 0, 0, 32, 1);
  EXPECT_EQ(out, src) << "no angle: a copy";

  // The angle is cut to whole degrees: 10.9 and 10.4 both mean 10 and share one cursor, while 45
  // replaces it. The returned number stays 1818 throughout, so callers must look the cursor up
  // again after a change.
  EXPECT_EQ(IEGetRotatedCursor(10.9), 1818);
  const auto first = IEScreenCursor(1818);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Width, 32);
  EXPECT_EQ(IEGetRotatedCursor(10.4), 1818);
  EXPECT_EQ(IEScreenCursor(1818), first) << "the same whole degrees: not built again";
  EXPECT_EQ(IEGetRotatedCursor(45), 1818);
  EXPECT_NE(IEScreenCursor(1818), first);

  // A cursor file cut short is refused.
  const std::vector<uint8_t> cur = IEReadResource("44");
  // The lengths run from no data at all to a file lacking just its last byte. Each must raise an
  // exception and not return a partial cursor.
  for (size_t n : {size_t(0), size_t(10), size_t(60), cur.size() - 1}) {
    EXPECT_THROW(IEReadCursor(cur.data(), int64_t(n)), EIEException) << n;
  }
}

} // namespace
