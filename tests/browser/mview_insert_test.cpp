// The thumbnail view's entries: insertion, deletion, stored pictures and the synchronous load.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_disk_cache.h"
#include "components/vevozad_io.h"
#include "io/multi_bitmap.h"
#include "layers/layer.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/gui_app.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"
#include "view/vevozad_view.h"

namespace {

// A W x H picture whose pixel (x, y) is (x, y, 7), saved as Name in Dir.
std::string SavePicture(const pixtest::TTempDir& Dir, const std::string& Name, int32_t W, int32_t H) {
  TIEBitmap b(W, H, ie24RGB);
  // TRGB lists blue, green, red, so red holds the column and green the row. Both are cut to a
  // byte: column 399 of a wide picture is stored as 399 - 256 = 143.
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) b.SetPixels_ie24RGB(x, y, TRGB{7, uint8_t(y), uint8_t(x)});
  auto io = TVevozAdIO::CreateFromBitmap(&b);
  const std::string path = Dir.File(Name);
  io->SaveToFile(path);
  return path;
}

// The caller owns the returned bitmap. An idx outside the list raises an exception from
// CopyToIEBitmap, so use this only for existing entries.
std::unique_ptr<TIEBitmap> Stored(TIECustomMView& v, int32_t idx) {
  auto out = std::make_unique<TIEBitmap>();
  v.CopyToIEBitmap(idx, out.get(), false);
  return out;
}

}  // namespace

TEST(MViewInsert, AppendingAFileSelectsAndLoadsItAtOnce) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  const std::string f = SavePicture(dir, "a.bmp", 20, 10);
  TVevozAdMView v;
  std::vector<std::string> events;
  v.OnCreateImage = [&](TObject*, int32_t i) { events.push_back("create" + std::to_string(i)); };
  v.OnImageAdded = [&](TObject*, int32_t i) { events.push_back("added" + std::to_string(i)); };
  v.OnChanged = [&](TObject*) { events.push_back("changed"); };
  EXPECT_EQ(v.AppendImage(f), 0);
  EXPECT_EQ(v.SelectedImage(), 0);
  // The handlers are in place before the append, so the list shows the whole sequence: the entry
  // is created, reported as added, and only then is the view reported as changed.
  EXPECT_EQ(events, (std::vector<std::string>{"create0", "added0", "changed"}));
  EXPECT_EQ(v.GetImageWidth(0), 20);
  EXPECT_EQ(v.GetImageHeight(0), 10);
  EXPECT_EQ(v.GetImageFileName(0), f);
  // A frame reference is recorded and loads nothing.
  const int32_t r = v.AppendImage(f, 0);
  // The frame number becomes part of the recorded name. The entry is marked as on demand and its
  // image stays null until something asks for the picture.
  EXPECT_EQ(v.GetImageFileName(r), f + "::0");
  EXPECT_TRUE(v.IEMBitmap()->GetImageInfo(r)->OnDemand);
  EXPECT_EQ(v.IEMBitmap()->GetImageInfo(r)->image, nullptr);
}

TEST(MViewInsert, InsertingPastTheEndAppends) {
  TVevozAdMView v;
  for (int i = 0; i < 3; ++i) v.AppendImage();
  // Three entries exist, so position 50 is cut to 3. The return value is the index really used,
  // and callers should go by it rather than by the one they passed. The file name also becomes the
  // top text, as asked by iedtFilename.
  EXPECT_EQ(v.InsertImageEx(50, "x.bmp", true, iedtFilename, iedtNone, iedtNone, false, false), 3);
  EXPECT_EQ(v.ImageCount(), 4);
  EXPECT_EQ(v.GetImageFileName(3), "x.bmp");
  EXPECT_EQ(v.GetImageTopText(3), "x.bmp");
}

TEST(MViewInsert, DeletionSelectsTheNeighbour) {
  struct Case {
    int32_t selected, deleted, expected;
  };
  // Count 5: the selected last entry, an entry above the selection, the selected one itself,
  // nothing selected.
  for (const Case& c : {Case{4, 4, 3}, Case{3, 1, 2}, Case{2, 2, 2}, Case{-1, 1, -1}}) {
    TVevozAdMView v;
    for (int i = 0; i < 5; ++i) v.AppendImage();
    // Appending selects the new entry, so without this the case with nothing selected would begin
    // with entry 4 selected.
    v.DeselectWithoutUpdate(false);
    if (c.selected >= 0) v.SelectWithoutUpdate(c.selected, false);
    v.DeleteImage(c.deleted);
    EXPECT_EQ(v.ImageCount(), 4);
    // The last entry has no follower, so the selection falls back from 4 to 3. Deleting 1 moves
    // the selected entry from 3 to 2, and the selection moves with it. Deleting the selected 2
    // leaves index 2 selected, now held by its follower. With nothing selected, nothing becomes
    // selected.
    EXPECT_EQ(v.SelectedImage(), c.expected) << c.selected << " " << c.deleted;
  }
}

TEST(MViewInsert, DeletingAMultiSelectionLeavesOneSelected) {
  TVevozAdMView v;
  v.SetEnableMultiSelect(true);
  // Each entry is tagged with its first index, which lets the survivors be recognised after the
  // deletions have shifted them.
  for (int i = 0; i < 10; ++i) v.IEMBitmap()->SetImageTag(v.AppendImage(), i);
  v.BeginSelectImages();
  // The entries are selected out of order on purpose; the deletion must remove exactly 2, 5 and 7
  // although indexes shift as entries go.
  for (int32_t i : {5, 2, 7}) v.SelectWithoutUpdate(i, false);
  v.EndSelectImages();
  v.DeleteSelectedImages();
  ASSERT_EQ(v.ImageCount(), 7);
  std::vector<int32_t> tags;
  for (int32_t i = 0; i < 7; ++i) tags.push_back(v.GetImageTag(i));
  EXPECT_EQ(tags, (std::vector<int32_t>{0, 1, 3, 4, 6, 8, 9}));
  // Each deletion selects the entry that took the deleted one's place: in the end the entry that
  // followed 7.
  EXPECT_EQ(v.MultiSelectedImagesCount(), 1);
  // Tag 8 identifies the entry; by now it sits at index 5.
  EXPECT_EQ(v.GetImageTag(v.SelectedImage()), 8);
}

TEST(MViewInsert, ThumbStoreKeepsSmallPicturesAndFitsLargeOnes) {
  // The image area is 100 x 100. A 50 x 40 picture is kept as it is, or doubled to 100 x 80 when
  // small images are stretched. 1000 x 500 is reduced by ten to 100 x 50 even without stretching,
  // so the proportions hold in every case.
  struct Case {
    int32_t w, h;
    bool stretch;
    int32_t storedW, storedH;
  };
  for (const Case& c : {Case{50, 40, false, 50, 40}, Case{50, 40, true, 100, 80}, Case{1000, 500, false, 100, 50}}) {
    TVevozAdMView v;
    v.SetStoreType(ietThumb);
    TIEMThumbnailOptionsEx o = v.ThumbnailOptionsEx();
    if (c.stretch) o.Include(ietxStretchSmallImages);
    else o.Exclude(ietxStretchSmallImages);
    // The options were changed on a local copy, so they reach the view only through this call,
    // which has to come before the append that stores the picture.
    v.SetThumbnailOptionsEx(o);
    const TPoint area = v.ThumbSizeInfo(itsImage, true);
    ASSERT_EQ(area.X, 100);
    ASSERT_EQ(area.Y, 100);
    TIEBitmap src(c.w, c.h, ie24RGB);
    src.Fill(TRGBA{10, 20, 30, 255});
    const int32_t i = v.AppendImage(&src);
    EXPECT_EQ(v.GetImageWidth(i), c.storedW) << c.w << "x" << c.h;
    EXPECT_EQ(v.GetImageHeight(i), c.storedH) << c.w << "x" << c.h;
    // The original size is that of the source, whatever was stored.
    EXPECT_EQ(v.GetImageOriginalWidth(i), c.w);
    EXPECT_EQ(v.GetImageOriginalHeight(i), c.h);
  }
}

TEST(MViewInsert, ImageRectFromAPlatformBitmapIsClampedToTheSource) {
  TBitmap src;
  src.SetPixelFormat(pf24bit);
  src.SetSize(300, 200);
  for (int32_t y = 0; y < 200; ++y) {
    // A 24 bit row holds blue, green, red for each pixel, so the column lands in red and the row
    // in green. Columns from 256 on wrap, but the corners checked below are at most 100.
    auto* row = static_cast<uint8_t*>(src.ScanLine(y));
    for (int32_t x = 0; x < 300; ++x) {
      row[x * 3] = 7;
      row[x * 3 + 1] = uint8_t(y);
      row[x * 3 + 2] = uint8_t(x);
    }
  }
  // Both corners belong to the rectangle. From 100, 50 to the edges of a 300 x 200 source there
  // are 200 x 150 pixels. From -10, -20 to 9, 4 only columns 0 to 9 and rows 0 to 4 remain, which
  // is 10 x 5.
  struct Case {
    int32_t x1, y1, x2, y2, w, h, firstX, firstY;
  };
  // Past the right and bottom edges; a negative corner starts at the source's first column and
  // row instead of reading before it; a rectangle wholly outside stores nothing.
  for (const Case& c : {Case{100, 50, 999, 999, 200, 150, 100, 50}, Case{-10, -20, 9, 4, 10, 5, 0, 0},
                        Case{-9, -9, -1, -1, 0, 0, 0, 0}}) {
    TVevozAdMView v;
    const int32_t i = v.AppendImage();
    v.SetImageRect(i, &src, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(v.GetImageWidth(i), c.w) << c.x1;
    EXPECT_EQ(v.GetImageHeight(i), c.h) << c.x1;
    // Nothing was stored, so there is no image to copy and the pixel checks must be skipped.
    if (c.w == 0) {
      EXPECT_EQ(v.IEMBitmap()->GetImageInfo(i)->image, nullptr);
      continue;
    }
    // The original size is that of the whole source, not of the rectangle cut from it.
    EXPECT_EQ(v.GetImageOriginalWidth(i), 300);
    EXPECT_EQ(v.GetImageOriginalHeight(i), 200);
    auto out = Stored(v, i);
    const TRGB p = out->GetPixels_ie24RGB(0, 0);
    EXPECT_EQ(p.r, c.firstX);
    EXPECT_EQ(p.g, c.firstY);
  }
}

TEST(MViewInsert, AppendSplitCutsRowByRow) {
  TIEBitmap grid(100, 100, ie24RGB);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 100; ++x) grid.SetPixels_ie24RGB(x, y, TRGB{0, uint8_t(y), uint8_t(x)});
  // 100 / 30 leaves a remainder, and the partial cells at the right and bottom count too: four
  // columns by four rows make 16. A maximum of 0 sets no limit, and 5 stops after five cells.
  for (const auto& [maxCount, expected] : {std::pair{0, 16}, std::pair{5, 5}}) {
    TVevozAdMView v;
    EXPECT_EQ(v.AppendSplit(&grid, 30, 30, maxCount), expected);
    EXPECT_EQ(v.ImageCount(), expected);
  }
  TVevozAdMView v;
  v.AppendSplit(&grid, 30, 30, 0);
  // The fifth cell starts the second row.
  auto cell = Stored(v, 4);
  // With four cells to a row, index 4 begins at column 0, row 30 of the source, which its first
  // pixel shows as red 0 and green 30.
  EXPECT_EQ(cell->Width(), 30);
  EXPECT_EQ(cell->GetPixels_ie24RGB(0, 0).g, 30);
  EXPECT_EQ(cell->GetPixels_ie24RGB(0, 0).r, 0);
}

TEST(MViewInsert, OutsideTheListGettersRaiseAndSettersDoNothing) {
  TVevozAdMView v;
  v.AppendImage();
  v.AppendImage();
  TIEBitmap b;
  // Written out rather than left to a macro because the text of the exception is checked,
  // including the index it names.
  try {
    v.CopyToIEBitmap(-1, &b, false);
    FAIL() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Index out of bounds (-1)");
  }
  // Index 2 is one past the last of the two entries; the setter answers False and adds no entry.
  EXPECT_FALSE(v.SetImageFromFile(2, "whatever.bmp", 0, 0));
  EXPECT_EQ(v.ImageCount(), 2);
  // 2 and -1 lie outside the list and leave the visible frame at 0, while 1 is accepted
  // afterwards.
  for (int32_t frame : {0, 2, -1}) {
    v.SetVisibleFrame(frame);
    EXPECT_EQ(v.VisibleFrame(), 0);
  }
  v.SetVisibleFrame(1);
  EXPECT_EQ(v.VisibleFrame(), 1);
}

class MViewIcons : public pixtest::TGuiSuite<"mview_icons_test"> {};

TEST_F(MViewIcons, AnUnreadableFileShowsADrawnQuestionMark) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  const std::string f = dir.File("broken.bmp");
  // The file opens with the BMP signature but ends after five bytes, before a header could be
  // complete, so it cannot be read as a picture.
  pixtest::WriteFileText(f, "BM\x01\x02\x03");
  TVevozAdMView v;
  const int32_t i = v.AppendImage();
  // False does not mean the entry stays empty: it gets a drawn icon instead, and the source type
  // tells that icon from a real picture.
  EXPECT_FALSE(v.SetImageFromFile(i, f, 0, 0));
  EXPECT_EQ(v.IEMBitmap()->GetImageInfo(i)->SourceType, iestFileIcon);
  auto icon = Stored(v, i);
  ASSERT_EQ(icon->Width(), 100);
  ASSERT_EQ(icon->Height(), 100);
  const TRGB corner = icon->GetPixels_ie24RGB(0, 0);
  EXPECT_EQ((std::vector<int>{corner.r, corner.g, corner.b}), (std::vector<int>{255, 255, 255}));
  // The icon's background is white, so a single pure blue pixel is enough to prove that the mark
  // was drawn; both loops stop at the first one.
  bool blue = false;
  for (int32_t y = 0; y < 100 && !blue; ++y)
    for (int32_t x = 0; x < 100 && !blue; ++x) {
      const TRGB p = icon->GetPixels_ie24RGB(x, y);
      blue = p.b == 255 && p.r == 0 && p.g == 0;
    }
  EXPECT_TRUE(blue);
}

TEST(MViewInsert, ThumbnailsOfJpegFilesLoadReduced) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  const std::string f = SavePicture(dir, "big.jpg", 800, 600);
  TVevozAdMView v;
  v.SetStoreType(ietThumb);
  // This form only records a reference. The file is read when Stored asks for the picture, and the
  // original size of 800 x 600 is known afterwards although a reduced picture is held.
  const int32_t i = v.AppendImage(f, 0);
  auto out = Stored(v, i);
  EXPECT_LE(out->Width(), 100);
  EXPECT_LE(out->Height(), 100);
  EXPECT_EQ(v.GetImageOriginalWidth(i), 800);
  EXPECT_EQ(v.GetImageOriginalHeight(i), 600);
}

TEST(MViewInsert, UnbuiltPartsSaySo) {
  TVevozAdMView v;
  // The disk cache is built: switching it on holds.
  EXPECT_FALSE(v.DiskCache()->Enabled());
  v.DiskCache()->SetEnabled(true);
  EXPECT_TRUE(v.DiskCache()->Enabled());
  // The entry exists, so the False below comes from the address and not from a bad index. The
  // .invalid domain is reserved and never resolves.
  const int32_t i = v.AppendImage();
  // Addresses are downloaded now: one that cannot be reached gives False.
  EXPECT_FALSE(v.SetImageFromFile(i, "http://example.invalid/a.png", 0, 0));
}

TEST(MViewInsert, ThumbStoreGreysTransparentPixelsOnAPrivateCopy) {
  TVevozAdMView v;
  v.SetStoreType(ietThumb);
  TIEBitmap src(200, 200, ie24RGB);
  src.Fill(TRGBA{0, 0, 0, 255});
  // The left half gets alpha 0 and columns 100 to 199 get 255. Halving the picture puts source
  // column 20 at 10 and column 180 at 90, the two points read below.
  TIEBitmap* a = src.AlphaChannel();
  a->Fill(0.0);
  a->FillRect(100, 0, 199, 199, 255);
  const int32_t i = v.AppendImage(&src);
  auto out = Stored(v, i);
  ASSERT_EQ(out->Width(), 100);
  const TRGB left = out->GetPixels_ie24RGB(10, 50), right = out->GetPixels_ie24RGB(90, 50);
  // The source is black throughout, so the 128 can only come from greying the transparent half.
  // Its alpha is still 0, and the opaque half stays black.
  EXPECT_EQ((std::vector<int>{left.r, left.g, left.b}), (std::vector<int>{128, 128, 128}));
  EXPECT_EQ((std::vector<int>{right.r, right.g, right.b}), (std::vector<int>{0, 0, 0}));
  ASSERT_TRUE(out->HasAlphaChannel());
  EXPECT_EQ(out->AlphaChannel()->GetPixels_ie8(10, 50), 0);
  EXPECT_EQ(out->AlphaChannel()->GetPixels_ie8(90, 50), 255);
  // The caller's picture is left as it was.
  EXPECT_EQ(src.GetPixels_ie24RGB(10, 50).r, 0);
}

TEST(MViewInsert, ThumbStoreReducesOneBitPicturesToGrey) {
  TVevozAdMView v;
  v.SetStoreType(ietThumb);
  // A picture with one bit per pixel has no levels between black and white. The reduced entry is
  // therefore expected in 24 bits, with the set bits as 255.
  TIEBitmap src(200, 100, ie1g);
  src.Fill(1.0);
  const int32_t i = v.AppendImage(&src);
  auto out = Stored(v, i);
  EXPECT_EQ(out->PixelFormat(), ie24RGB);
  EXPECT_EQ(out->Width(), 100);
  EXPECT_EQ(out->Height(), 50);
  EXPECT_EQ(out->GetPixels_ie24RGB(50, 25).g, 255);
}

TEST(MViewInsert, FullResolutionGettersOfAThumbStore) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  const std::string f = SavePicture(dir, "wide.bmp", 400, 200);
  TVevozAdMView v;
  v.SetStoreType(ietThumb);
  const int32_t i = v.AppendImage(f);
  EXPECT_EQ(v.GetImageWidth(i), 100);
  EXPECT_EQ(v.GetImageOriginalWidth(i), 400);
  // GetBitmap loads again with the store type in force: the picture stays reduced.
  TBitmap* small = v.GetBitmap(i, true);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->Width(), 100);
  // Each bitmap fetched here is given back before the next one is fetched for the same entry.
  v.ReleaseBitmap(i, false);
  // GetTIEBitmap keeps the whole picture.
  TIEBitmap* whole = v.GetTIEBitmap(i, true);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->Width(), 400);
  // The cast gives 143, the byte SavePicture wrote for column 399.
  EXPECT_EQ(whole->GetPixels_ie24RGB(399, 0).r, uint8_t(399));
  v.ReleaseBitmap(i, false);
  // The entry goes on holding the whole picture after the release, so its width is now 400
  // although the view still stores thumbnails.
  EXPECT_EQ(v.GetImageWidth(i), 400);
  EXPECT_EQ(v.StoreType(), ietThumb);
  // Outside the list these two getters return null, unlike CopyToIEBitmap, which raises.
  EXPECT_EQ(v.GetTIEBitmap(5, true), nullptr);
  EXPECT_EQ(v.GetBitmap(-1, false), nullptr);
}

TEST(MViewInsert, StreamsAndPlatformBitmapsInsertLikeFiles) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  const std::string f = SavePicture(dir, "s.bmp", 12, 8);
  TMemoryStream m;
  m.LoadFromFile(f);
  TVevozAdMView v;
  EXPECT_EQ(v.AppendImage(&m, 0), 0);
  EXPECT_EQ(v.GetImageWidth(0), 12);
  // A stream has no name to record, so the file name stays empty.
  EXPECT_EQ(v.GetImageFileName(0), "");
  TBitmap platform;
  platform.SetPixelFormat(pf24bit);
  platform.SetSize(6, 5);
  EXPECT_EQ(v.AppendImage(&platform), 1);
  EXPECT_EQ(v.GetImageWidth(1), 6);
  EXPECT_EQ(v.GetImageOriginalHeight(1), 5);
}

TEST(MViewInsert, AssignLayersMakesOneCaptionedEntryPerLayer) {
  TVevozAdView src;
  // The view's own picture counts as layer 0, so the two added below become layers 1 and 2. Their
  // different widths identify them later.
  src.GetIEBitmap()->Allocate(60, 50, ie24RGB);
  src.LayersAdd(40, 30, ie24RGB, 0, 0);
  src.LayersAdd(20, 10, ie24RGB, 0, 0);
  src.GetLayer(1)->SetName("Sky");
  src.GetLayer(0)->SetSelected(true);
  // The current layer is the middle one of three, so its entry has index 1 in either order.
  src.SetLayersCurrent(1);
  struct Case {
    bool reversed;
    std::vector<std::string> captions;
    std::vector<int32_t> widths;
    int32_t current;
  };
  for (const Case& c : {Case{false, {"Background", "Sky", "Layer 3"}, {60, 40, 20}, 1},
                        Case{true, {"Layer 3", "Sky", "Background"}, {20, 40, 60}, 1}}) {
    TVevozAdMView v;
    v.SetEnableMultiSelect(true);
    // This entry must be gone afterwards: the count is 3, not 4.
    v.AppendImage();
    v.AssignLayers(&src, true, true, iemtpBottom, c.reversed);
    ASSERT_EQ(v.ImageCount(), 3);
    std::vector<std::string> captions;
    std::vector<int32_t> widths;
    for (int32_t i = 0; i < 3; ++i) {
      captions.push_back(v.GetImageBottomText(i));
      widths.push_back(v.GetImageWidth(i));
    }
    // Layer 0 is captioned Background and layer 1 by its name. The unnamed layer 2 gets a number
    // counted from one, Layer 3, which it keeps when the order is reversed.
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(widths, c.widths);
    EXPECT_EQ(v.SelectedImage(), c.current);
    // Layer 0 was marked as selected; its entry is the first, or the last when reversed, and is
    // selected besides the current one.
    EXPECT_TRUE(v.IsSelected(c.reversed ? 2 : 0));
    // Each lock on updates taken during the assignment has been released.
    EXPECT_EQ(v.LockUpdateCount(), 0);
  }
}
