// The processing component's crops, tiles, joins, rotation, rotate-and-crop, flips and
// deinterlace: sizes and pixels, undo entries (caption and code), and the requests that must
// change nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "core/geometry.h"
#include "proc_color_fixture.h"
#include "processing/crop.h"
#include "support/image_samples.h"

namespace {

using pixtest::PixelBytes;

// What the tests compare of an undo entry; the source and the index that GetUndoInfo also reports
// are dropped.
struct TEntry {
  std::string caption;
  int32_t code = 0;
};

// Every undo entry, the newest first.
std::vector<TEntry> Entries(TVevozAdProc& p) {
  std::vector<TEntry> v;
  for (int32_t i = 0; i < p.UndoCount(); ++i) {
    TIEUndoSource src = ieuUnknown;
    int32_t idx = 0;
    TEntry e;
    p.GetUndoInfo(i, src, e.code, e.caption, idx);
    v.push_back(e);
  }
  return v;
}

// Adds a deeper undo history and a position-coded test picture to the shared colour fixture.
class Geometry : public TProcColorFixture {
protected:
  std::unique_ptr<TVevozAdProc> Proc(TIEBitmap& B) {
    auto p = TProcColorFixture::Proc(B);
    // One command here can save three entries, so the limit has to leave room for the counts to be
    // exact.
    p->SetUndoLimit(10);
    return p;
  }
  // Every pixel its own colour.
  static std::unique_ptr<TIEBitmap> Pattern(int32_t w, int32_t h) {
    return pixtest::RgbBitmap(w, h, [](int32_t x, int32_t y) {
      // The second channel fixes y, because 11 is odd and y * 11 does not repeat modulo 256; x ^ y
      // then fixes x. Colours are therefore unique up to 256 x 256, and one matching pixel proves
      // its source position.
      return TRGB{uint8_t(x * 5 + y), uint8_t(y * 11), uint8_t(x ^ y)};
    });
  }
};

// ---- Crops ----

TEST_F(Geometry, CropKeepsTheInclusiveRectangle) {
  auto b = Pattern(30, 20);
  auto original = Pattern(30, 20);
  auto p = Proc(*b);
  // The rectangle is inclusive, so 0..29 by 0..19 is the whole image and there is nothing to cut.
  p->Crop(TRect{0, 0, 29, 19});
  // Left 12 is beyond right 11, which makes the rectangle empty. It is refused without an undo
  // entry.
  p->Crop(TRect{12, 4, 11, 9});
  EXPECT_EQ(b->Width(), 30);
  EXPECT_EQ(p->UndoCount(), 0);
  p->Crop(TRect{10, 10, 19, 19});
  ASSERT_EQ(b->Width(), 10);
  ASSERT_EQ(b->Height(), 10);
  EXPECT_EQ(At(*b, 0, 0), At(*original, 10, 10));
  EXPECT_EQ(At(*b, 9, 9), At(*original, 19, 19));
  const auto e = Entries(*p);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].caption, "Crop Image");
  EXPECT_EQ(e[0].code, 38);
  // Outside the image the fill is Background (-1) or the colour given.
  p->SetBackground(clRed);
  // The image is 10 x 10 by now, so 8..11 reaches two pixels past each far edge. Result pixel (3,
  // 3) is source (11, 11) and takes the background, red, written blue first below.
  p->Crop(8, 8, 11, 11);
  EXPECT_EQ(At(*b, 3, 3), (TRGB{0, 0, 255}));
}

TEST_F(Geometry, RotatedAndPerspectiveCrops) {
  auto b = Pattern(40, 30);
  auto original = Pattern(40, 30);
  auto p = Proc(*b);
  // Columns -3..9 inclusive are 13 wide. The first three lie left of the image and come out
  // transparent, so result (3, 0) is source (0, 5).
  p->Crop(TRect{-3, 5, 9, 14}, 0.0, ierFast);
  ASSERT_EQ(b->Width(), 13);
  EXPECT_EQ(b->GetAlpha(2, 0), 0);
  EXPECT_EQ(b->GetAlpha(3, 0), 255);
  EXPECT_EQ(At(*b, 3, 0), At(*original, 0, 5));

  auto q = Pattern(40, 30);
  auto pq = Proc(*q);
  // Three corners do not make a quadrilateral, and four points on one line enclose no area.
  const std::vector<std::vector<TDPoint>> refused{{{1, 1}, {20, 1}, {20, 9}},
                                                  {{0, 0}, {4, 4}, {8, 8}, {12, 12}}};
  for (const auto& quad : refused)
    pq->Crop(quad);
  EXPECT_EQ(q->Width(), 40);
  EXPECT_EQ(pq->UndoCount(), 0);
  // Corner points are edges here, not inclusive pixels: 36 - 4 = 32 wide and 19 - 3 = 16 high, and
  // the last source pixel is (35, 18).
  pq->Crop(std::vector<TDPoint>{{4, 3}, {36, 3}, {36, 19}, {4, 19}});
  ASSERT_EQ(q->Width(), 32);
  ASSERT_EQ(q->Height(), 16);
  EXPECT_EQ(At(*q, 0, 0), At(*original, 4, 3));
  EXPECT_EQ(At(*q, 31, 15), At(*original, 35, 18));
  ASSERT_EQ(pq->UndoCount(), 1);
  EXPECT_EQ(Entries(*pq)[0].code, 38);
}

TEST_F(Geometry, CropSelCutsToTheSelectionOrMakesTheRestTransparent) {
  // Both modes share the caption and the code; they differ in whether the image is cut or just its
  // alpha changes.
  for (bool transparencyOnly : {false, true}) {
    auto b = Pattern(20, 16);
    auto original = Pattern(20, 16);
    auto p = Proc(*b);
    p->SetSelected(true);
    p->SetSelectedRect(TRect{4, 3, 12, 9}); // right and bottom exclusive
    p->CropSel(transparencyOnly);
    if (transparencyOnly) {
      ASSERT_EQ(b->Width(), 20);
      EXPECT_EQ(b->GetAlpha(3, 3), 0);
      EXPECT_EQ(b->GetAlpha(4, 3), 255);
      EXPECT_EQ(b->GetAlpha(11, 8), 255);
      EXPECT_EQ(b->GetAlpha(12, 8), 0);
      // Only the alpha is cleared outside the selection. The colours underneath stay.
      EXPECT_EQ(At(*b, 0, 0), At(*original, 0, 0));
    } else {
      ASSERT_EQ(b->Width(), 8);
      ASSERT_EQ(b->Height(), 6);
      EXPECT_EQ(At(*b, 0, 0), At(*original, 4, 3));
      EXPECT_EQ(At(*b, 7, 5), At(*original, 11, 8));
      // Cutting to a plain rectangle must not add an alpha channel.
      EXPECT_FALSE(b->HasAlphaChannel());
    }
    const auto e = Entries(*p);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].caption, "Crop to Selection");
    EXPECT_EQ(e[0].code, 39);
  }
  // Nothing selected: the entry is saved, the image stays.
  auto b = Pattern(8, 8);
  auto p = Proc(*b);
  p->CropSel(false);
  EXPECT_EQ(b->Width(), 8);
  // Unlike a refused Crop, this request leaves an entry behind even though the image is unchanged.
  EXPECT_EQ(p->UndoCount(), 1);
}

TEST_F(Geometry, AutoCropFindsThePhotoAndCutsNothingFromPlainBackground) {
  auto b = pixtest::RgbBitmap(50, 40, [](int32_t x, int32_t y) {
    return x >= 7 && x <= 41 && y >= 5 && y <= 30 ? TRGB{uint8_t(x), uint8_t(y), 9} : TRGB{255, 255, 255};
  });
  auto p = Proc(*b);
  // The returned rectangle is inclusive and in the old coordinates: 7..41 is 35 columns and 5..30
  // is 26 rows. Tolerance 0 is enough, since no photo pixel is white.
  EXPECT_EQ(p->AutoCrop(0, clWhite, true), (TRect{7, 5, 41, 30}));
  EXPECT_EQ(b->Width(), 35);
  EXPECT_EQ(b->Height(), 26);
  EXPECT_EQ(At(*b, 0, 0), (TRGB{7, 5, 9}));
  EXPECT_EQ(p->UndoCount(), 1);

  auto plain = Flat(12, 9, TRGB{255, 255, 255});
  auto q = Proc(*plain);
  // With nothing but background the whole image comes back as the rectangle, and no entry is
  // saved.
  EXPECT_EQ(q->AutoCrop(0, TRGB{255, 255, 255}, true), (TRect{0, 0, 11, 8}));
  EXPECT_EQ(plain->Width(), 12);
  EXPECT_EQ(q->UndoCount(), 0);
  // On the same plain image this variant answers with an empty rectangle instead.
  EXPECT_EQ(q->AutoCrop2(0, true), TRect{});
  EXPECT_EQ(q->UndoCount(), 0);
}

TEST_F(Geometry, CropTransparentBorderSavesNoEntry) {
  auto b = Pattern(10, 8);
  b->AlphaChannel()->Fill(0);
  b->SetAlpha(3, 2, 200);
  // Any alpha above 0 counts as content, so the box spans columns 3..6 and rows 2..5, which is 4 x
  // 4.
  b->SetAlpha(6, 5, 90);
  auto p = Proc(*b);
  p->CropTransparentBorder();
  EXPECT_EQ(b->Width(), 4);
  EXPECT_EQ(b->Height(), 4);
  EXPECT_EQ(p->UndoCount(), 0);
  // The missing entry must not be paid for by leaving automatic undo switched off.
  EXPECT_TRUE(p->AutoUndo());
  auto clear = Pattern(5, 5);
  // With no visible pixel there is no box to cut to, so the size has to stay.
  clear->AlphaChannel()->Fill(0);
  auto q = Proc(*clear);
  q->CropTransparentBorder();
  EXPECT_EQ(clear->Width(), 5);
}

// ---- Tiles and joins ----

TEST_F(Geometry, MakeTileRepeatsTheImageAndRefusesEmptyGrids) {
  auto b = Pattern(100, 50);
  auto original = Pattern(100, 50);
  // One marked pixel shows whether the alpha channel is tiled along with the colours.
  b->SetAlpha(1, 1, 33);
  auto p = Proc(*b);
  // A zero or negative count on either axis is refused without an undo entry.
  for (auto [c, r] : {std::pair{0, 2}, {3, 0}, {-1, -1}})
    p->MakeTile(c, r);
  EXPECT_EQ(b->Width(), 100);
  EXPECT_EQ(p->UndoCount(), 0);
  p->MakeTile(3, 2);
  ASSERT_EQ(b->Width(), 300);
  ASSERT_EQ(b->Height(), 100);
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t r = 0; r < 2; ++r) {
      EXPECT_EQ(At(*b, c * 100 + 17, r * 50 + 23), At(*original, 17, 23));
      EXPECT_EQ(b->GetAlpha(c * 100 + 1, r * 50 + 1), 33);
    }
  const auto e = Entries(*p);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].caption, "Tile Image");
  EXPECT_EQ(e[0].code, 59);
}

TEST_F(Geometry, JoinBitmapsBuildsTheImageFromItsSources) {
  auto own = Flat(100, 80, TRGB{1, 2, 3});
  auto second = Flat(120, 60, TRGB{4, 5, 6});
  auto p = Proc(*own);
  // A null first source stands for the component's own bitmap. The widths add up to 100 + 120 =
  // 220 and the height is the larger, 80. The 60-row picture is centred, starting at row (80 - 60)
  // / 2 = 10, with black above it.
  EXPECT_EQ(p->JoinBitmaps(nullptr, second.get(), false, clBlack), 0);
  ASSERT_EQ(own->Width(), 220);
  ASSERT_EQ(own->Height(), 80);
  EXPECT_EQ(At(*own, 150, 10), (TRGB{4, 5, 6}));
  EXPECT_EQ(At(*own, 150, 9), (TRGB{0, 0, 0}));
  EXPECT_EQ(At(*own, 0, 0), (TRGB{1, 2, 3}));
  EXPECT_EQ(second->Width(), 120);
  // Joining replaces the component's image without saving an entry.
  EXPECT_EQ(p->UndoCount(), 0);
}

// ---- Rotation ----

TEST_F(Geometry, RotateSavesTheTurnAsTheUserSeesIt) {
  auto b = Flat(60, 40, TRGB{9, 9, 9});
  auto p = Proc(*b);
  p->Rotate(0.0);
  EXPECT_EQ(p->UndoCount(), 0);
  // The caption shows the angle with its sign reversed. With clNone the corners that the turn
  // uncovers become transparent.
  p->Rotate(30, ierFast, clNone);
  const auto e = Entries(*p);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].caption, "Rotate -30\u00B0");
  EXPECT_EQ(e[0].code, 84);
  // The turned width is about 60 x 0.866 + 40 x 0.5 = 72.
  EXPECT_GT(b->Width(), 60);
  EXPECT_EQ(b->GetAlpha(0, 0), 0);
  EXPECT_EQ(b->GetAlpha(b->Width() / 2, b->Height() / 2), 255);
  // The older form: no antialiasing means nearest sampling.
  auto c = Pattern(9, 5);
  auto pc = Proc(*c);
  pc->Rotate(90, false, ierBicubic, clBlack);
  EXPECT_EQ(c->Width(), 5);
  EXPECT_EQ(Entries(*pc)[0].caption, "Rotate -90\u00B0");
}

TEST_F(Geometry, RotateAndCropKeepsTheCentreTheRuleGives) {
  // Expected size and caption for each angle and rule. At 90 degrees the turned picture is 100 x
  // 200: the photo rule cuts it to the original 2:1 shape, 100 x 50, and the document rule keeps
  // all of it.
  struct {
    double angle;
    TIECropAlgorithm algorithm;
    int32_t w, h;
    const char* caption;
  } cases[] = {
      {90, iecaAngledPhoto, 100, 50, "Rotate and Crop -90\u00B0"},
      {90, iecaSkewedDocument, 100, 200, "Rotate and Crop -90\u00B0"},
      // Wrapped to -160 before the turn and the rule.
      {200, iecaSkewedDocument, 200, 33, "Rotate and Crop 160\u00B0"},
  };
  for (const auto& c : cases) {
    auto b = Pattern(200, 100);
    auto p = Proc(*b);
    p->RotateAndCrop(c.angle, ierFast, 1.0, c.algorithm);
    EXPECT_EQ(b->Width(), c.w) << c.angle;
    EXPECT_EQ(b->Height(), c.h) << c.angle;
    const auto e = Entries(*p);
    ASSERT_EQ(e.size(), c.w == 100 && c.h == 200 ? 2u : 3u) << c.angle; // no resize when nothing is cut
    // The list runs newest first, so the back is the command's own entry; the turn comes next and
    // the resize, if there is one, is at the front. The caption for 200 follows from the wrap: 200
    // becomes -160, shown as 160.
    EXPECT_EQ(e.back().caption, c.caption);
    EXPECT_EQ(e.back().code, 85);
    EXPECT_EQ(e[e.size() - 2].code, 84);
  }
  // A quarter turn is exact: the kept centre is the picture's centre, turned.
  auto b = Pattern(200, 100);
  auto original = Pattern(200, 100);
  auto p = Proc(*b);
  p->RotateAndCrop(90, ierFast, 1.0, iecaAngledPhoto);
  // Turned: (x, y) shows (199 - y, x); the kept 100 x 50 starts 75 rows down.
  EXPECT_EQ(At(*b, 0, 0), At(*original, 199 - 75, 0));
  // Kept row 49 is turned row 75 + 49 = 124, and column 99 of the turned picture is source row 99.
  EXPECT_EQ(At(*b, 99, 49), At(*original, 199 - 124, 99));
  // Near 45 degrees the document crop stays within the turned picture.
  auto n = Pattern(200, 100);
  auto pn = Proc(*n);
  pn->RotateAndCrop(44.99, ierFast, 2.0, iecaSkewedDocument);
  EXPECT_GE(n->Width(), 1);
  // At 44.99 degrees both turned sides measure about 200 x 0.707 + 100 x 0.707 = 212, so 213
  // bounds them after rounding up.
  EXPECT_LE(n->Width(), 213);
  EXPECT_LE(n->Height(), 213);
}

// The turned picture cut to its centre by a plain crop, against the command's own crop: the
// same pixels, the alpha channel included, at every angle and with both rules.
TEST_F(Geometry, RotateAndCropEqualsTheTurnThenACentredCrop) {
  struct {
    double angle;
    TIEAntialiasMode mode;
    bool alpha;
  } cases[] = {{7.5, ierBilinear, false}, {30, ierBilinear, true},    {-45, ierFast, false},
               {90, ierFast, true},       {135.2, ierBicubic, false}, {200, ierNone, true},
               {-170, ierBilinear, false}};
  for (const auto& c : cases)
    for (TIECropAlgorithm rule : {iecaAngledPhoto, iecaSkewedDocument}) {
      auto b = Pattern(61, 37);
      if (c.alpha)
        for (int32_t y = 0; y < 37; ++y)
          for (int32_t x = 0; x < 61; ++x)
            b->SetAlpha(x, y, uint8_t(x * 4 + y));
      // The copy has to be taken before the command changes b, and after the alpha values are set.
      TIEBitmap want(b.get());
      auto p = Proc(*b);
      p->RotateAndCrop(c.angle, c.mode, 1.0, rule);

      // The turn and the size rule both need the wrapped angle, -160 for 200, as the command uses
      // it.
      const double a = IEWrapAngle180(c.angle);
      want.RotateEx(a, c.mode, p->Background(), {}, nullptr);
      int32_t nw = 0, nh = 0;
      _IERotateAndCropSize(61, 37, a, 1.0, rule, want.Width(), want.Height(), nw, nh);
      // Integer division leaves an odd spare row or column at the bottom or right. Rounding the
      // other way would shift the whole picture by one pixel against the command's result.
      const int32_t x1 = (want.Width() - nw) / 2, y1 = (want.Height() - nh) / 2;
      // Crop takes inclusive corners, hence the - 1.
      want.Crop(x1, y1, x1 + nw - 1, y1 + nh - 1, clBlack);
      ASSERT_EQ(b->Width(), want.Width()) << c.angle << " " << rule;
      ASSERT_EQ(b->Height(), want.Height()) << c.angle << " " << rule;
      EXPECT_EQ(PixelBytes(*b), PixelBytes(want)) << c.angle << " " << rule;
      // The command must keep an existing alpha channel and must not add one to a picture that had
      // none.
      ASSERT_EQ(b->HasAlphaChannel(), c.alpha) << c.angle << " " << rule;
      if (c.alpha) {
        EXPECT_EQ(PixelBytes(*b->AlphaChannel()), PixelBytes(*want.AlphaChannel())) << c.angle;
      }
    }
}

// ---- Flip and deinterlace ----

TEST_F(Geometry, FlipSavesOneEntryPerDirection) {
  auto b = Pattern(7, 4);
  auto original = Pattern(7, 4);
  auto p = Proc(*b);
  int finished = 0;
  p->OnFinishWork = [&](TObject*) { ++finished; };
  p->Flip(fdNone);
  EXPECT_EQ(p->UndoCount(), 0);
  // Even a flip that does nothing reports the end of the work once, so a caller waiting for the
  // event is not left hanging.
  EXPECT_EQ(finished, 1);
  p->Flip(fdHorizontal);
  EXPECT_EQ(At(*b, 0, 1), At(*original, 6, 1));
  p->Flip(fdVertical);
  // The flips add up: after both, the top left pixel is the old bottom right one, (6, 3).
  EXPECT_EQ(At(*b, 0, 0), At(*original, 6, 3));
  const auto e = Entries(*p);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].caption, "Flip Vertical");
  EXPECT_EQ(e[0].code, 49);
  EXPECT_EQ(e[1].caption, "Flip Horizontal");
  EXPECT_EQ(e[1].code, 48);
}

TEST_F(Geometry, DeinterlaceRepairsOnlyCombedImages) {
  // Odd rows white, even rows black: the fields differ by far more than 5 on average.
  auto combed = pixtest::RgbBitmap(8, 6, [](int32_t, int32_t y) {
    return y % 2 ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
  });
  auto p = Proc(*combed);
  p->Deinterlace(iedIntelliMerge);
  const auto e = Entries(*p);
  // One call saves two entries with the same caption and code when the image is repaired, and one
  // when the fields are found equal.
  ASSERT_EQ(e.size(), 2u);
  for (const TEntry& x : e) {
    EXPECT_EQ(x.caption, "Deinterlace");
    EXPECT_EQ(x.code, 41);
  }
  EXPECT_EQ(At(*combed, 3, 4), (TRGB{255, 255, 255})); // row 5 repeated into row 4
  EXPECT_EQ(At(*combed, 3, 0), (TRGB{0, 0, 0}));       // row 0 is never written
  // Equal fields: one entry, nothing changes.
  auto calm = Pattern(8, 6);
  for (int32_t y = 1; y < 6; y += 2)
    for (int32_t x = 0; x < 8; ++x)
      calm->SetPixels_ie24RGB(x, y, calm->GetPixels_ie24RGB(x, y - 1));
  const auto before = PixelBytes(*calm);
  auto q = Proc(*calm);
  q->Deinterlace(iedIntelliMerge);
  EXPECT_EQ(q->UndoCount(), 1);
  EXPECT_EQ(PixelBytes(*calm), before);
}

} // namespace
