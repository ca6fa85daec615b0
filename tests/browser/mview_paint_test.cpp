// The thumbnail view's paint: cells read back from the back buffer, the display-bitmap cache,
// dropped thumbnails, invalidation and the version overlay.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "browser/mview.h"
#include "browser/mview_icon_cache.h"
#include "components/vevozad_io.h"
#include "io/imaging_annot.h"
#include "io/io_params.h"
#include "mview_test_support.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "support/gui_app.h"

namespace {

// A view whose selection tests set directly (selecting by input lives elsewhere).
class TPaintView : public TVevozAdMView {
public:
  // Writes the field directly, so the view does not scroll to the entry and no selection event is
  // sent.
  void Select(int32_t idx) { fSel.SelectedImage = idx; }
  // Runs f as if the user had caused it: the flag is set only for the time of the call, and the
  // selection notices depend on it.
  template <typename F> void AsUser(F f) {
    fUserAction = true;
    f();
    fUserAction = false;
  }
  // Changes the style alone, leaving the other display settings as they are. The Update is needed
  // to lay the cells out for the new style.
  void SetStyleForTest(TIEMStyle Value) {
    fStyle = Value;
    Update();
  }
};

// A shown view whose cells are exactly the picture area: no texts, no gaps.
void Prepare(TPaintView& v, int32_t W, int32_t H, int32_t ThumbW, int32_t ThumbH) {
  pixtest::PrepareShown(v, W, H, ThumbW, ThumbH);
}

// Appends a W x H picture: left half Left, right half Right.
int32_t AddPicture(TPaintView& v, int32_t W, int32_t H, TColor Left, TColor Right, const std::string& Name = "") {
  // The whole picture is filled with Left first, then the right half is painted over. FillRect
  // includes its last column and row: for a width of 10, columns 0 to 4 stay Left and 5 to 9
  // become Right.
  TIEBitmap bmp(W, H, Left, 255);
  bmp.FillRect(W / 2, 0, W - 1, H - 1, double(Right));
  const int32_t idx = v.IEMBitmap()->AppendImage(&bmp);
  // Without a name the entry has no file it could be loaded from again.
  if (!Name.empty()) v.SetImageFileName(idx, Name);
  return idx;
}

// The mask leaves the three colour bytes, so the result compares directly with constants such as
// clRed.
TColor At(TBitmap* b, int32_t x, int32_t y) { return b->Canvas()->Pixels(x, y) & 0xFFFFFF; }

// Drops the display bitmaps and draws everything anew. Tests about what the cache still holds call
// Repaint alone instead.
void PaintNow(TPaintView& v) {
  v.Update();
  v.Repaint();
}

// Two small pictures painted, nothing left to repaint.
void PaintedPair(TPaintView& v) {
  Prepare(v, 300, 200, 100, 75);
  AddPicture(v, 10, 10, clRed, clRed);
  AddPicture(v, 10, 10, clRed, clRed);
  // Update marks the view for repainting and PaintInvalid uses that up, so InvalidRect afterwards
  // shows only what a test itself invalidates.
  v.Update();
  v.PaintInvalid();
}

// Bitmaps of different sizes are never the same. Rows are compared one at a time over three bytes
// per pixel, so padding at the end of a scan line does not count.
bool SamePixels(TBitmap* a, TBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height()) return false;
  for (int32_t y = 0; y < a->Height(); ++y)
    if (std::memcmp(a->ScanLine(y), b->ScanLine(y), size_t(a->Width()) * 3) != 0) return false;
  return true;
}

}  // namespace

TEST(MViewPaint, SmallPicturesAreCentredOrStretched) {
  struct TCase {
    bool Stretch;
    TRect Picture;  // relative to the cell
  };
  // Centred, a 40 x 30 picture starts at (100 - 40) / 2 = 30 and (75 - 30) / 2 = 22, rounded down.
  // Stretched by 2.5 it becomes 100 x 75 and fills the cell.
  const TCase cases[] = {{false, Rect(30, 22, 70, 52)}, {true, Rect(0, 0, 100, 75)}};
  for (const TCase& c : cases) {
    TPaintView v;
    Prepare(v, 300, 200, 100, 75);
    v.SetThumbnailsBorderWidth(0);
    TIEMThumbnailOptionsEx o = v.ThumbnailOptionsEx();
    if (c.Stretch) o.Include(ietxStretchSmallImages);
    else o.Exclude(ietxStretchSmallImages);
    v.SetThumbnailOptionsEx(o);
    AddPicture(v, 40, 30, clRed, clRed);
    PaintNow(v);
    TBitmap* b = v.BackBuffer();
    const int32_t x = v.GetImageX(0), y = v.GetImageY(0);
    const TRect& r = c.Picture;
    SCOPED_TRACE(c.Stretch);
    EXPECT_EQ(At(b, x + r.Left, y + r.Top), clRed);
    // Right and Bottom lie just outside the picture, so its last pixel is one before them.
    EXPECT_EQ(At(b, x + r.Right - 1, y + r.Bottom - 1), clRed);
    // A stretched picture reaches the cell's edges, so only the centred one has cell background
    // around it to check.
    if (!c.Stretch) {
      EXPECT_NE(At(b, x + r.Left - 1, y + r.Top), clRed);
      EXPECT_NE(At(b, x + r.Right, y + r.Bottom - 1), clRed);
      EXPECT_NE(At(b, x + r.Left, y + r.Bottom), clRed);
    }
  }
}

TEST(MViewPaint, ClippingFillsTheHeightOfAPanorama) {
  // 240 x 150 into 100 x 75: fitted whole it is 100 x 63; cutting 17% fills the height.
  struct TCase {
    int32_t Clipping;
    bool FillsHeight;
  };
  // At the full height of 75 the picture would be 120 wide, 20 columns too many: about 17% of it.
  // A limit of 20 allows that cut, a limit of 0 does not.
  for (const TCase& c : {TCase{0, false}, TCase{20, true}}) {
    TPaintView v;
    Prepare(v, 300, 200, 100, 75);
    v.SetThumbnailsBorderWidth(0);
    v.SetThumbnailClipping(c.Clipping);
    AddPicture(v, 240, 150, clRed, clBlue);
    PaintNow(v);
    TBitmap* b = v.BackBuffer();
    const int32_t x = v.GetImageX(0), y = v.GetImageY(0);
    SCOPED_TRACE(c.Clipping);
    EXPECT_EQ(At(b, x + 1, y + 37), clRed);
    EXPECT_EQ(At(b, x + 98, y + 37), clBlue);
    // Fitted whole, the picture covers 63 of the 75 rows and leaves about 6 free above and below,
    // so rows 1 and 73 show it only when it was clipped.
    EXPECT_EQ(At(b, x + 1, y + 1) == clRed, c.FillsHeight);
    EXPECT_EQ(At(b, x + 98, y + 73) == clBlue, c.FillsHeight);
  }
}

TEST(MViewPaint, SelectedBorderWidth) {
  struct TCase {
    int32_t SelectionWidth;
    int32_t Drawn;
  };
  // A selection width of -1 falls back to the border width of 3; other values are taken as they
  // are, and 0 draws no border.
  for (const TCase& c : {TCase{-1, 3}, TCase{2, 2}, TCase{0, 0}}) {
    TPaintView v;
    Prepare(v, 300, 200, 100, 75);
    v.SetThumbnailsBorderWidth(3);
    v.SetThumbnailsBorderCurved(false);
    v.SetSelectionWidth(c.SelectionWidth);
    v.SetSelectionColor(clLime);
    AddPicture(v, 40, 30, clRed, clRed);
    v.Select(0);
    PaintNow(v);
    TBitmap* b = v.BackBuffer();
    const int32_t x = v.GetImageX(0), y = v.GetImageY(0) + 37;
    SCOPED_TRACE(c.SelectionWidth);
    // The border grows outwards from the cell's left edge: a width of 3 colours x, x - 1 and x -
    // 2, and x - 3 is already free. With a width of 0 the loop does nothing and x itself must be
    // free.
    for (int32_t i = 0; i < c.Drawn; ++i) EXPECT_EQ(At(b, x - i, y), clLime);
    EXPECT_NE(At(b, x - c.Drawn, y), clLime);
  }
}

TEST(MViewPaint, IconsAreDoubledOrStretched) {
  struct TCase {
    TIEVevozAdMViewIconSize Size;
    int32_t Side;  // of the icon
    int32_t Want;
  };
  // In a 100 x 75 area an icon of 32 doubles to 64, but 48 and 40 would become 96 and 80, more
  // than the height, and are fitted to 75 instead. Stretching all icons takes 32 straight to 75,
  // and the standard size leaves it alone.
  const TCase cases[] = {{ieicStretchHD, 32, 64},  {ieicStretchHD, 48, 75}, {ieicStretchAll, 32, 75},
                         {ieicStandardSize, 32, 32}, {ieicStretchHD, 40, 75}};
  for (const TCase& c : cases) {
    TPaintView v;
    Prepare(v, 300, 200, 100, 75);
    v.SetIconSize(c.Size);
    const int32_t idx = AddPicture(v, c.Side, c.Side, clRed, clRed);
    TIEImageInfo* info = v.IEMBitmap()->GetImageInfo(idx);
    // The plain picture is turned into an icon by its source type, which is what selects the icon
    // sizing.
    info->SourceType = iestFileIcon;
    int32_t w = 0, h = 0;
    // Called without a paint: the bitmap comes back with its size in w and h.
    const auto bmp = v.CreateThumbnailBitmap(idx, info, w, h, 100, 75);
    SCOPED_TRACE(c.Side);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(w, c.Want);
    EXPECT_EQ(h, c.Want);
    EXPECT_EQ(bmp->Width(), c.Want);
  }
}

TEST(MViewPaint, CacheCapacityFollowsTheVisibleCells) {
  // The two sizes lie on either side of a limit: 99 is kept as it is, while from 100 on the
  // capacity grows with the number of cells the view can show.
  for (int32_t size : {99, 100}) {
    TPaintView v;
    Prepare(v, 600, 400, 20, 20);
    v.SetImageCacheSize(size);
    for (int32_t i = 0; i < 3; ++i) AddPicture(v, 10, 10, clRed, clRed);
    PaintNow(v);
    const TPoint outer = v.ThumbSizeInfo(itsOuter);
    // Rounds up, so a cell that is only partly in view counts too: with an outer width of 32, (600
    // + 31) / 32 = 19 columns.
    const int32_t cells = ((600 + outer.X - 1) / outer.X) * ((400 + outer.Y - 1) / outer.Y);
    // With fewer cells the growth beyond 100 could not be seen.
    ASSERT_GT(cells, 100);
    EXPECT_EQ(v.CacheList()->MaxImagesInMemory(), size == 99 ? 99 : cells);
  }
}

TEST(MViewPaint, DisplayBitmapsAreCachedAndCleared) {
  TPaintView v;
  Prepare(v, 300, 200, 100, 75);
  AddPicture(v, 40, 30, clRed, clBlue);
  PaintNow(v);
  TIEImageInfo* info = v.IEMBitmap()->GetImageInfo(0);
  ASSERT_NE(info->cacheImage, nullptr);
  // The stored thumbnail gone, the cached display bitmap still paints the cell.
  v.IEMBitmap()->ImageList()->Delete(info->image);
  info->image = nullptr;
  // Blackens the old pixels, so the colours found below can only come from the new paint.
  v.BackBuffer()->Canvas()->Brush()->SetColor(clBlack);
  v.BackBuffer()->Canvas()->FillRect(Rect(0, 0, 300, 200));
  v.Repaint();  // an Update would drop the display bitmaps as well
  const int32_t x = v.GetImageX(0), y = v.GetImageY(0);
  // Both columns lie inside the picture whether it is centred, covering columns 30 to 69, or
  // stretched over the cell.
  EXPECT_EQ(At(v.BackBuffer(), x + 31, y + 30), clRed);
  EXPECT_EQ(At(v.BackBuffer(), x + 68, y + 30), clBlue);
  v.ClearImageCache(0);
  EXPECT_EQ(info->cacheImage, nullptr);
}

TEST(MViewPaint, OnlyThumbnailsShownAsHeldAreBorrowed) {
  // In 100 x 75 cells a picture of that size is shown as it is held; a larger one is made smaller,
  // a smaller one larger, and an annotated one gets its annotation drawn in: those are the cache's
  // own bitmaps.
  struct TCase {
    const char* Name;
    int32_t W, H;
    bool Annotated, Lent;
  };
  for (const TCase& c : {TCase{"as held", 100, 75, false, true}, TCase{"made smaller", 400, 300, false, false},
                         TCase{"stretched", 40, 30, false, false}, TCase{"annotated", 100, 75, true, false}}) {
    SCOPED_TRACE(c.Name);
    TPaintView v;
    Prepare(v, 300, 200, 100, 75);
    // This store keeps pictures at their own size, which the annotated case depends on: a reduced
    // thumbnail shows no annotation.
    v.SetStoreType(ietNormal);
    AddPicture(v, c.W, c.H, clRed, clBlue);
    if (c.Annotated) {
      TIEImagingObject box;
      box.attrib.uType = 6;
      box.attrib.lrBounds = {0, 0, 20, 15};
      box.attrib.rgbColor1 = {0, 255, 0, 0};
      v.IEMBitmap()->GetParams(0)->ImagingAnnot()->AddObject(box);
      v.SetAnnotationsVisible(true);
    }
    PaintNow(v);
    const TIEImageInfo* info = v.IEMBitmap()->GetImageInfo(0);
    ASSERT_NE(info->cacheImage, nullptr);
    // A loan means that the cache entry uses the store's bitmap instead of one of its own.
    EXPECT_EQ(v.CacheList()->IsLoan(info->cacheImage), c.Lent);
  }
}

TEST(MViewPaint, ACachedCellKeepsItsPictureWhenTheStoreChangesOrDropsIt) {
  struct TCase {
    const char* Name;
    int32_t W, H; // of the picture put in its place; 0: the picture is removed
  };
  for (const TCase& c : {TCase{"replaced", 100, 75}, TCase{"replaced by another size", 60, 20}, TCase{"removed", 0, 0}}) {
    SCOPED_TRACE(c.Name);
    TPaintView v;
    Prepare(v, 300, 200, 100, 75);
    AddPicture(v, 100, 75, clRed, clBlue);
    PaintNow(v);
    TIEImageInfo* info = v.IEMBitmap()->GetImageInfo(0);
    // The case starts from a borrowed bitmap; with one of the cache's own, a change in the store
    // would test nothing.
    ASSERT_TRUE(v.CacheList()->IsLoan(info->cacheImage));
    TIEVirtualImageList* store = v.IEMBitmap()->ImageList();
    // The store is changed directly, behind the view's back, so the view has no reason yet to drop
    // its display bitmap.
    if (c.W > 0) {
      TIEBitmap green(c.W, c.H, clLime, 255);
      store->CopyFromIEBitmap(info->image, &green);
    } else {
      store->Delete(info->image);
      info->image = nullptr;
    }
    // Once the lender changes or goes, the cache must own the pixels, or the cell would show the
    // new picture or none.
    EXPECT_FALSE(v.CacheList()->IsLoan(info->cacheImage));
    // Repainted without an update: the cell shows the display bitmap it had.
    v.BackBuffer()->Canvas()->Brush()->SetColor(clBlack);
    v.BackBuffer()->Canvas()->FillRect(Rect(0, 0, 300, 200));
    v.Repaint();
    const int32_t x = v.GetImageX(0), y = v.GetImageY(0);
    EXPECT_EQ(At(v.BackBuffer(), x + 31, y + 30), clRed);
    EXPECT_EQ(At(v.BackBuffer(), x + 68, y + 30), clBlue);
    // A removed picture leaves nothing new to show, so that case ends here.
    if (c.W == 0) continue;
    // Told of the change, the view shows the new picture.
    v.UpdateImage(0);
    v.Repaint();
    EXPECT_EQ(At(v.BackBuffer(), x + 50, y + 37), clLime);
  }
}

TEST(MViewPaint, CellsPaintTheSameAfterScrollingAwayAndBack) {
  // Pictures of the cells' size, shown as held, in colours of their own; even entries can be
  // loaded again (their names are of no file, so a reload would show nothing): far away their
  // thumbnails are dropped, and the cache must hold their pixels. Odd entries keep theirs.
  TPaintView v;
  Prepare(v, 200, 120, 30, 30);
  v.SetMaintainInvisibleImages(2);
  v.SetLookAhead(0);
  const TPoint area = v.ThumbSizeInfo(itsImage);
  constexpr int32_t kCount = 3000;
  // Holds back the updates until all 3000 entries are in.
  v.LockUpdate();
  for (int32_t i = 0; i < kCount; ++i) {
    // The unsigned product wraps and its low 24 bits are kept. As the factor is odd, no two
    // entries share a colour, so a cell that shows another entry's picture is noticed.
    const TColor colour = TColor((uint32_t(i) * 2654435761u) & 0xFFFFFF);
    TIEBitmap pic(area.X, area.Y, colour, 255);
    // The right half gets the opposite colour, so a shifted picture shows as well.
    pic.FillRect(area.X / 2, 0, area.X - 1, area.Y - 1, double(colour ^ 0xFFFFFF));
    v.AppendImage(&pic);
    v.IEMBitmap()->GetImageInfo(i)->Filename = "/p/" + std::to_string(i) + ".png";
    v.IEMBitmap()->GetImageInfo(i)->OnDemand = i % 2 == 0;
  }
  v.UnlockUpdate();
  // The unlock brought the selected (last added) entry into view; the test starts at the top.
  v.SetViewY(0);
  PaintNow(v);
  TBitmap first;
  // Keeps a copy of the first paint, since the later ones draw into the same back buffer.
  first.Assign(v.BackBuffer());
  int32_t last = 0;
  while (last + 1 < kCount && v.IsVisible(last + 1)) ++last;
  ASSERT_GT(last, 4);
  // Each visible cell must begin as a loan, so that the cache has something to take over when the
  // thumbnails are dropped.
  for (int32_t i = 0; i <= last; ++i) ASSERT_TRUE(v.CacheList()->IsLoan(v.IEMBitmap()->GetImageInfo(i)->cacheImage)) << i;
  const int32_t row = v.ThumbSizeInfo(itsOuter).Y;
  // Two short steps keep some of the first cells near the view; 200 rows down they are far enough
  // away for their thumbnails to be dropped, and 0 returns to the start.
  for (int32_t rows : {1, 3, 200, 0}) {
    SCOPED_TRACE(rows);
    v.SetViewY(rows * row);
    // Repaint alone, because an Update would drop the display bitmaps, and the even entries could
    // not be made again.
    v.Repaint();
  }
  EXPECT_TRUE(SamePixels(v.BackBuffer(), &first));
  for (int32_t i = 0; i <= last; ++i) {
    SCOPED_TRACE(i);
    const TIEImageInfo* info = v.IEMBitmap()->GetImageInfo(i);
    EXPECT_EQ(info->image == nullptr, i % 2 == 0);
    ASSERT_NE(info->cacheImage, nullptr);
    // The dropped thumbnails' pixels are the cache's own; the held ones are borrowed again.
    EXPECT_EQ(v.CacheList()->IsLoan(info->cacheImage), i % 2 == 1);
  }
}

TEST(MViewPaint, ACellLargerThanTheViewGetsNoPictureLargerThanTheView) {
  TPaintView v;
  Prepare(v, 300, 200, 100, 75);
  TIEMThumbnailOptionsEx o = v.ThumbnailOptionsEx();
  o.Include(ietxStretchSmallImages);
  v.SetThumbnailOptionsEx(o);
  AddPicture(v, 40, 30, clRed, clBlue);
  // Cells of 3000 x 2250 pixels, ten times the view each way.
  v.SetZoom(3000);
  TRect drawn{};
  // The event reports the rectangle the picture is drawn in, which is compared with the view's 300
  // x 200.
  v.OnImageDraw2 = [&](TObject*, int32_t, int32_t, int32_t, const TRect& Picture, TCanvas*) { drawn = Picture; };
  PaintNow(v);
  // Fails when the event never came, as the rectangle starts out empty.
  EXPECT_GT(drawn.Right - drawn.Left, 0);
  EXPECT_LE(drawn.Right - drawn.Left, 300);
  EXPECT_LE(drawn.Bottom - drawn.Top, 200);
}

TEST(MViewPaint, AnInsertedEntryIsPlacedAtOnceAndAnUpdateDropsDisplayBitmaps) {
  TPaintView v;
  Prepare(v, 300, 200, 100, 75);
  AddPicture(v, 40, 30, clRed, clBlue);
  PaintNow(v);
  ASSERT_NE(v.IEMBitmap()->GetImageInfo(0)->cacheImage, nullptr);
  const int32_t idx = v.AppendImage();
  // The new entry has its place without an Update, and the first one keeps its display bitmap,
  // which only the Update further down takes away.
  EXPECT_GT(v.GetImageX(idx), v.GetImageX(0));
  EXPECT_NE(v.IEMBitmap()->GetImageInfo(0)->cacheImage, nullptr);
  v.Update();
  EXPECT_EQ(v.IEMBitmap()->GetImageInfo(0)->cacheImage, nullptr);
}

TEST(MViewPaint, ThumbnailsFarFromViewAreDropped) {
  TPaintView v;
  Prepare(v, 300, 200, 100, 75);
  // With both allowances at 0, as little as possible is kept outside the view.
  v.SetMaintainInvisibleImages(0);
  v.SetLookAhead(0);
  for (int32_t i = 0; i < 40; ++i) {
    AddPicture(v, 10, 10, clRed, clRed, "/p/" + std::to_string(i) + ".jpg");
    // Odd entries cannot be loaded again: they keep their thumbnails.
    v.IEMBitmap()->GetImageInfo(i)->OnDemand = i % 2 == 0;
  }
  PaintNow(v);
  int32_t last = -1;
  for (int32_t i = 0; i < 40; ++i)
    if (v.IsVisible(i)) last = i;
  ASSERT_GT(last, 0);
  // Makes sure that entries remain beyond the one kept after the last visible, among them an even
  // one that can be dropped.
  ASSERT_LT(last + 2, 39);
  for (int32_t i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    // One entry past the last visible one still keeps its thumbnail. With last at 5, entries 0 to
    // 6 stay, then only the odd ones.
    const bool kept = i <= last + 1 || i % 2 == 1;
    EXPECT_EQ(v.IEMBitmap()->GetImageInfo(i)->image != nullptr, kept);
  }
}

// The display bitmaps and the icons drawn go (to be made anew when next shown); the thumbnails stay.
TEST(MViewPaint, ClearingTheThumbnailCachesDropsTheDisplayBitmapsAndIcons) {
  TPaintView v;
  PaintedPair(v);
  v.SetStoreType(ietFastThumb);  // the icon cache is kept in this store only
  TIEBitmap icon(16, 16, clRed, 255);
  // An icon is put into the cache by hand, as these two pictures would not cause one to be drawn.
  v.IconCache()->SaveToCache(&icon, citFullDraw, "/p/a.jpg", false);
  ASSERT_EQ(v.IconCache()->Count(), 1);
  for (int32_t i = 0; i < 2; ++i) ASSERT_NE(v.IEMBitmap()->GetImageInfo(i)->cacheImage, nullptr);
  v.ClearThumbnailCaches();
  EXPECT_EQ(v.IconCache()->Count(), 0);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(v.IEMBitmap()->GetImageInfo(i)->cacheImage, nullptr);
    EXPECT_NE(v.IEMBitmap()->GetImageInfo(i)->image, nullptr);
  }
}

// The last unlock, of updates or of painting, updates the view: the display thumbnails go and,
// when the view keeps the selected entry in sight, it is scrolled there.
TEST(MViewPaint, TheLastUnlockUpdatesAndBringsTheSelectedEntryIntoView) {
  struct Kind {
    const char* name;
    void (TIECustomMView::*lock)();
    int32_t (TIECustomMView::*unlock)();
  };
  // Each unlock is paired with the lock it counts down, so one loop body covers all three.
  const Kind kinds[] = {{"UnlockUpdateEx", &TIECustomMView::LockUpdate, &TIECustomMView::UnlockUpdateEx},
                        {"UnlockUpdate", &TIECustomMView::LockUpdate, &TIECustomMView::UnlockUpdate},
                        {"UnlockPaint", &TIECustomMView::LockPaint, &TIECustomMView::UnlockPaint}};
  for (const Kind& k : kinds) {
    for (const bool alwaysVisible : {true, false}) {
      SCOPED_TRACE(std::string(k.name) + (alwaysVisible ? " always visible" : ""));
      TPaintView v;
      Prepare(v, 300, 200, 100, 75);
      for (int32_t i = 0; i < 40; ++i) AddPicture(v, 10, 10, clRed, clBlue);
      v.SetSelectedImageAlwaysVisible(alwaysVisible);
      // Setting the selection directly does not scroll, so entry 30 is still out of sight after
      // the paint and the unlock has something to bring into view.
      v.Select(30);
      PaintNow(v);
      ASSERT_EQ(v.ViewY(), 0);
      ASSERT_FALSE(v.IsVisible(30));
      ASSERT_NE(v.IEMBitmap()->GetImageInfo(0)->cacheImage, nullptr);
      (v.*k.lock)();
      (v.*k.lock)();
      // The unlock returns the locks still held: two locks, one taken off, leaves 1.
      EXPECT_EQ((v.*k.unlock)(), 1);
      EXPECT_NE(v.IEMBitmap()->GetImageInfo(0)->cacheImage, nullptr);  // still locked: no update
      EXPECT_EQ((v.*k.unlock)(), 0);
      EXPECT_EQ(v.IEMBitmap()->GetImageInfo(0)->cacheImage, nullptr);
      EXPECT_EQ(v.IsVisible(30), alwaysVisible);
      // Without a lock left the unlock stays at 0 and updates again.
      v.SetViewY(0);
      EXPECT_EQ((v.*k.unlock)(), 0);
      EXPECT_EQ(v.IsVisible(30), alwaysVisible);
    }
  }
}

// NPUnlockPaint only counts down: the view keeps its display thumbnails and its scroll position.
TEST(MViewPaint, TheUnlockWithoutPaintLeavesTheViewAsItIs) {
  TPaintView v;
  Prepare(v, 300, 200, 100, 75);
  for (int32_t i = 0; i < 40; ++i) AddPicture(v, 10, 10, clRed, clBlue);
  v.SetSelectedImageAlwaysVisible(true);
  v.Select(30);
  PaintNow(v);
  ASSERT_NE(v.IEMBitmap()->GetImageInfo(0)->cacheImage, nullptr);
  v.LockPaint();
  EXPECT_EQ(v.NPUnlockPaint(), 0);
  EXPECT_NE(v.IEMBitmap()->GetImageInfo(0)->cacheImage, nullptr);
  EXPECT_EQ(v.ViewY(), 0);
}

TEST(MViewPaint, UnlockWithoutLockStaysAtZero) {
  TPaintView v;
  EXPECT_EQ(v.UnlockPaint(), 0);
  EXPECT_EQ(v.NPUnlockPaint(), 0);
  EXPECT_EQ(v.UnlockUpdate(), 0);
  EXPECT_EQ(v.LockPaintCount(), 0);
  v.LockPaint();
  v.LockPaint();
  // Both kinds of unlock count down the same paint locks: from 2 to 1 here, then to 0.
  EXPECT_EQ(v.UnlockPaint(), 1);
  EXPECT_EQ(v.NPUnlockPaint(), 0);
}

TEST(MViewPaint, InvalidationCoversTheSelectionBorder) {
  for (int32_t width : {1, 4}) {
    TPaintView v;
    PaintedPair(v);
    v.SetSelectionWidth(width);
    // Uses up whatever the new width itself invalidated, so the rectangle below comes from
    // InvalidateImage alone.
    v.PaintInvalid();
    v.InvalidateImage(1);
    // The border's first pixel lies on the cell's edge and the rest outside, so a width of 4
    // widens the 100 x 75 cell by 3 on each side and a width of 1 by nothing.
    const int32_t m = width - 1, x = v.GetImageX(1), y = v.GetImageY(1);
    EXPECT_EQ(v.InvalidRect(), Rect(x - m, y - m, x + 100 + m, y + 75 + m));
    v.PaintInvalid();
    v.InvalidateImage(2);  // no such image
    EXPECT_EQ(v.InvalidRect(), Rect(0, 0, 0, 0));
  }
}

// Text needs the GUI application object.
class MViewPaintText : public pixtest::TGuiSuite<"test_browser"> {};

TEST_F(MViewPaintText, VersionOverlayNamesTheSelectedImage) {
  TPaintView v;
  Prepare(v, 600, 300, 100, 75);
  for (int32_t i = 0; i < 3; ++i) AddPicture(v, 40, 30, clRed, clBlue);
  v.Select(0);
  IESetDebugOverlay(true);
  v.SetDrawVersion(true);
  PaintNow(v);
  // The switch is not a member of the view, so it is turned off again before anything else is
  // painted.
  IESetDebugOverlay(false);
  // Draws the overlay with the given text onto a copy of the back buffer, which does not contain
  // it, and compares that with the surface, which does.
  auto expect = [&](const std::string& Debug) {
    TBitmap ref;
    ref.Assign(v.BackBuffer());
    IESetDebugOverlay(true);
    v.DrawVersionInfo(ref.Canvas(), Debug, 0);
    IESetDebugOverlay(false);
    return SamePixels(&ref, v.Surface());
  };
  EXPECT_TRUE(expect("Image 0 of 3 (100%)"));
  // The counter-check: a text that differs in one digit must give other pixels, or the comparison
  // above would prove nothing.
  EXPECT_FALSE(expect("Image 1 of 3 (100%)"));
}

TEST(MViewPaint, CellColours) {
  struct TCase {
    bool Selected, Hide, Focused, Hover;
    TColor Background, Border;
  };
  const TColor window = clWindow;
  // A selection hidden on losing the focus turns grey, and having the focus brings its colours
  // back. Hovering tints only an unselected cell; a selected one keeps the selection's colours.
  const TCase cases[] = {
      {false, false, false, false, window, clBtnFace},
      {true, false, false, false, TColor(0xFCEADA), TColor(0xCEA27D)},
      {true, true, false, false, cl3DLight, clBtnShadow},
      {true, true, true, false, TColor(0xFCEADA), TColor(0xCEA27D)},
      {false, false, false, true, TColor(0xFFF3E5), clBtnFace},
      {true, false, false, true, TColor(0xFCEADA), TColor(0xCEA27D)},
  };
  for (const TCase& c : cases) {
    TPaintView v;
    Prepare(v, 300, 200, 100, 75);
    AddPicture(v, 10, 10, clRed, clRed);
    v.SetHideSelectionOnDefocus(c.Hide);
    if (c.Focused) v.SetFocus();
    v.SetHoverIndex(c.Hover ? 0 : -1);
    // Neither value is expected in a case, so the checks fail if the event is not called.
    TColor bg = clNone, border = clNone;
    v.OnGetColors = [&](TObject*, int32_t, bool, bool, TColor& B, TIEBackgroundStyle&, TColor& C, int32_t&) {
      bg = B;
      border = C;
    };
    // The cell is drawn directly with the selected state passed in, so nothing has to be selected
    // in the view.
    v.DrawThumbnailCell(v.BackBuffer(), v.IEMBitmap()->GetImageInfo(0), 0, c.Selected);
    SCOPED_TRACE(::testing::Message() << c.Selected << c.Hide << c.Focused << c.Hover);
    EXPECT_EQ(bg, c.Background);
    EXPECT_EQ(border, c.Border);
  }
}

TEST(MViewPaint, ColourEventCanRemoveTheBorder) {
  for (int32_t width : {3, 0}) {
    TPaintView v;
    Prepare(v, 300, 200, 100, 75);
    v.SetThumbnailsBorderCurved(false);
    v.SetThumbnailsBorderColor(clLime);
    AddPicture(v, 10, 10, clRed, clRed);
    // The last argument is a reference to the border width: 3 leaves a border to be seen, 0
    // removes it.
    v.OnGetColors = [&](TObject*, int32_t, bool, bool, TColor&, TIEBackgroundStyle&, TColor&, int32_t& W) { W = width; };
    PaintNow(v);
    const int32_t x = v.GetImageX(0), y = v.GetImageY(0) + 37;
    EXPECT_EQ(At(v.BackBuffer(), x, y) == clLime, width > 0) << width;
  }
}

TEST(MViewPaint, InternalBorderFramesThePicture) {
  TPaintView v;
  Prepare(v, 300, 200, 100, 75);
  v.SetThumbnailsInternalBorder(true);
  v.SetThumbnailsInternalBorderColor(clLime);
  TIEMThumbnailOptionsEx o = v.ThumbnailOptionsEx();
  o.Exclude(ietxStretchSmallImages);
  v.SetThumbnailOptionsEx(o);
  AddPicture(v, 40, 30, clRed, clRed);
  PaintNow(v);
  // The 40 x 30 picture is centred in the cell, so its first pixel is at (30, 22) and its last one
  // 39 and 29 further on.
  const int32_t x = v.GetImageX(0) + 30, y = v.GetImageY(0) + 22;
  // The line runs over the picture's outer pixels.
  EXPECT_EQ(At(v.BackBuffer(), x, y), clLime);
  EXPECT_EQ(At(v.BackBuffer(), x + 39, y + 29), clLime);
  // One pixel further in the picture shows again: the line is a single pixel wide.
  EXPECT_EQ(At(v.BackBuffer(), x + 1, y + 1), clRed);
  EXPECT_NE(At(v.BackBuffer(), x + 40, y + 29), clLime);
}

TEST_F(MViewPaintText, TextsArePlacedInTheirBands) {
  struct TCase {
    TIEMStyle Style;
    const char* Top;
    const char* Bottom;
    bool TopShown;     // a top rectangle is recorded
    bool BottomShown;  // a bottom rectangle is recorded
    bool BottomCentred;
  };
  // With two texts the bottom one has its own band in the lower half of the cell. A text on its
  // own is centred in the cell's height, and its place is recorded as the bottom rectangle even
  // when it was set as the top text.
  const TCase cases[] = {
      {iemsFlat, "top", "bottom", true, true, false},
      {iemsFilenames, "only", "", false, true, true},
      {iemsFlatAndWide, "", "alone", false, true, true},
  };
  for (const TCase& c : cases) {
    TPaintView v;
    Prepare(v, 900, 300, 100, 75);
    v.SetShowText(true);
    v.SetStyleForTest(c.Style);
    AddPicture(v, 40, 30, clRed, clRed);
    v.SetImageTopText(0, c.Top);
    v.SetImageBottomText(0, c.Bottom);
    PaintNow(v);
    SCOPED_TRACE(c.Style);
    const TRect top = v.TopTextRect(), bottom = v.BottomTextRect();
    EXPECT_EQ(top.Bottom > top.Top, c.TopShown);
    ASSERT_EQ(bottom.Bottom > bottom.Top, c.BottomShown);
    const int32_t ch = v.ThumbSizeInfo(itsCell).Y;
    // The band is centred when the space above it is half of what its height leaves free, rounded
    // down.
    if (c.BottomCentred) EXPECT_EQ(bottom.Top, (ch - (bottom.Bottom - bottom.Top)) / 2);
    else EXPECT_GT(bottom.Top, ch / 2);
  }
}

TEST_F(MViewPaintText, TextEventCanHideAText) {
  TPaintView v;
  Prepare(v, 300, 200, 100, 75);
  v.SetShowText(true);
  AddPicture(v, 40, 30, clRed, clRed);
  v.SetImageTopText(0, "top");
  v.SetImageBottomText(0, "bottom");
  v.OnGetTextEx = [](TObject*, int32_t, TIEMTextPos Position, std::string& Text, TFont*, TBrushStyle&, TColor&,
                     TIEMTruncSide&) {
    // The text is passed by reference; emptying it hides the text, and no rectangle is recorded
    // for it.
    if (Position == iemtpTop) Text.clear();
  };
  PaintNow(v);
  EXPECT_EQ(v.TopTextRect(), TRect{});
  EXPECT_GT(v.BottomTextRect().Bottom, v.BottomTextRect().Top);
}

TEST(MViewPaint, ChessboardBackgrounds) {
  // The view's background and a cell's background in two colours, checked on two squares.
  TPaintView v;
  Prepare(v, 300, 200, 100, 75);
  v.SetChessboardStyle(8, bsSolid, clRed, clBlue);
  v.SetBackgroundStyle(iebsChessboard);
  v.SetThumbnailsBackgroundStyle(iebsChessboard);
  v.SetThumbnailsBorderWidth(0);
  AddPicture(v, 4, 4, clLime, clLime);
  TIEMThumbnailOptionsEx o = v.ThumbnailOptionsEx();
  o.Exclude(ietxStretchSmallImages);
  v.SetThumbnailOptionsEx(o);
  PaintNow(v);
  TBitmap* b = v.BackBuffer();
  // Points 8 pixels apart in a row lie in neighbouring squares, so their colours must differ.
  // Which of the two comes first is left open.
  const TColor far1 = At(b, 290, 190), far2 = At(b, 290 - 8, 190);
  EXPECT_TRUE((far1 == clRed && far2 == clBlue) || (far1 == clBlue && far2 == clRed));
  const int32_t x = v.GetImageX(0), y = v.GetImageY(0);
  // The 4 x 4 picture covers only the middle of the cell, so these points near the top show the
  // cell's own background.
  const TColor in1 = At(b, x + 20, y + 4), in2 = At(b, x + 28, y + 4);
  EXPECT_TRUE((in1 == clRed && in2 == clBlue) || (in1 == clBlue && in2 == clRed));
}

TEST(MViewPaint, LookAheadListsTheImagesAfterTheVisibleOnes) {
  TPaintView v;
  Prepare(v, 300, 200, 100, 75);
  for (int32_t i = 0; i < 30; ++i) pixtest::AddEntry(v, "/p/" + std::to_string(i) + ".jpg");
  v.SetLookAhead(3);
  std::vector<int32_t> progress;
  v.OnDrawProgress = [&](TObject*, int32_t per, int32_t) { progress.push_back(per); };
  PaintNow(v);
  int32_t last = -1;
  for (int32_t i = 0; i < 30; ++i)
    if (v.IsVisible(i)) last = i;
  // With 3 entries ahead and entry 5 the last visible, just 6, 7 and 8 are asked for.
  for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(v.IsLookAheadRequest(i), i > last && i <= last + 3) << i;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  // The paint asked the loader for the visible entries; once loaded (their fake files show the
  // missing-file icon) the next paint finds them all.
  EXPECT_FALSE(v.AllDisplayed());
  // The loads run on other threads, so the next paint may find all entries only after they have
  // ended.
  pixtest::WaitForLoads(v);
  PaintNow(v);
  EXPECT_TRUE(v.AllDisplayed());
  // Without a loader pool nothing is asked ahead.
  TPaintView w;
  Prepare(w, 300, 200, 100, 75);
  for (int32_t i = 0; i < 30; ++i) pixtest::AddEntry(w, "/p/" + std::to_string(i) + ".jpg");
  w.SetLookAhead(3);
  w.SetThreadPoolSize(0);
  PaintNow(w);
  for (int32_t i = 0; i < 30; ++i) EXPECT_FALSE(w.IsLookAheadRequest(i));
}

TEST(MViewPaint, ReloadAndCachingSwitch) {
  struct TCase {
    bool OnDemand;
    bool Dropped;
  };
  // Only an entry that can be loaded again gives up its bitmaps on a reload; for the other one
  // that would lose the picture for good.
  for (const TCase& c : {TCase{true, true}, TCase{false, false}}) {
    TPaintView v;
    Prepare(v, 300, 200, 100, 75);
    AddPicture(v, 40, 30, clRed, clRed, "/p/a.jpg");
    v.IEMBitmap()->GetImageInfo(0)->OnDemand = c.OnDemand;
    PaintNow(v);
    TIEImageInfo* info = v.IEMBitmap()->GetImageInfo(0);
    ASSERT_NE(info->cacheImage, nullptr);
    v.ReloadImage(0);
    EXPECT_EQ(info->image == nullptr, c.Dropped);
    EXPECT_EQ(info->cacheImage == nullptr, c.Dropped);
  }
  TPaintView v;
  Prepare(v, 300, 200, 100, 75);
  AddPicture(v, 40, 30, clRed, clRed);
  v.SetStoreType(ietFastThumb);
  PaintNow(v);
  ASSERT_NE(v.IEMBitmap()->GetImageInfo(0)->cacheImage, nullptr);
  // The fast store lives on its display bitmaps, so switching the caching off also moves the view
  // to the plain thumbnail store.
  v.SetEnableImageCaching(false);
  EXPECT_EQ(v.StoreType(), ietThumb);
  EXPECT_EQ(v.IEMBitmap()->GetImageInfo(0)->cacheImage, nullptr);
  PaintNow(v);
  EXPECT_EQ(v.IEMBitmap()->GetImageInfo(0)->cacheImage, nullptr);
  // The cell is still painted, now from the stored thumbnail, and no display bitmap is left
  // behind.
  EXPECT_EQ(At(v.BackBuffer(), v.GetImageX(0) + 50, v.GetImageY(0) + 37), clRed);
}

TEST(MViewPaint, LeavingTheControlRepaintsTheHoveredCell) {
  TPaintView v;
  PaintedPair(v);
  v.SetHoverIndex(1);
  v.DoMouseLeave();
  const int32_t x = v.GetImageX(1), y = v.GetImageY(1);
  // Just the cell that was hovered is to be repainted, not the whole view; the pair was painted
  // before, so nothing else is pending.
  EXPECT_EQ(v.InvalidRect(), Rect(x, y, x + 100, y + 75));
  EXPECT_EQ(v.HoverIndex(), -1);
}

TEST(MViewNotify, ButtonLookAndGestureDefaults) {
  TPaintView v;
  TIEMButtonParams* b = v.ButtonParams();
  int32_t changes = 0;
  b->OnChange = [&](TObject*) { ++changes; };
  EXPECT_EQ(b->Size(), iebsSmall);
  EXPECT_EQ(b->ButtonWidth(), 16);
  b->SetSize(iebsMedium);
  EXPECT_EQ(b->Size(), iebsMedium);
  EXPECT_EQ(b->ButtonHeight(), 20);
  b->SetSize(iebsMedium);
  b->SetSpacing(4);  // unchanged
  b->SetHorzMargin(9);
  // Only the first SetSize and the new margin count. Setting the same size again, or the spacing
  // it already has, is no change.
  EXPECT_EQ(changes, 2);
  TIEViewerGestures* g = v.Gestures();
  EXPECT_FALSE(g->Enabled());
  double zoom = 0;
  struct TCase {
    uint32_t Distance;
    double Want;
  };
  // A pinch from 100% ending at 101% snaps to 100%; one at 106% stays.
  for (const TCase& c : {TCase{101, 100.0}, TCase{106, 106.0}}) {
    // With 100 as the distance and the zoom at the start, the new distance reads as a percentage:
    // 101 is close enough to 100 to snap, 106 is not.
    ASSERT_TRUE(IEGestureZoomValue(*g->Zoom(), c.Distance, 100, 100.0, zoom));
    EXPECT_DOUBLE_EQ(zoom, c.Want);
  }
  EXPECT_TRUE(g->Pan()->Inertia());
  EXPECT_FALSE(g->Pan()->SnapValues());
}

TEST(MViewNotify, SelectionNoticesOnlyForTheUser) {
  TPaintView v;
  std::vector<int32_t> selected, deselected;
  v.OnImageSelect = [&](TObject*, int32_t idx) { selected.push_back(idx); };
  v.OnImageDeselect = [&](TObject*, int32_t idx) { deselected.push_back(idx); };
  // Called outside a user action, both pass without a notice; the same calls inside AsUser each
  // send one.
  v.DoImageSelect(3);
  v.DoImageDeselect(3);
  EXPECT_TRUE(selected.empty());
  EXPECT_TRUE(deselected.empty());
  v.AsUser([&] {
    v.DoImageSelect(4);
    v.DoImageDeselect(5);
  });
  EXPECT_EQ(selected, std::vector<int32_t>{4});
  EXPECT_EQ(deselected, std::vector<int32_t>{5});
}

TEST(MViewPaint, RoundedCornersShowTheCell) {
  for (int32_t rounded : {0, 4}) {
    TPaintView v;
    Prepare(v, 300, 200, 100, 75);
    v.SetThumbnailsBorderWidth(0);
    v.SetThumbsRounded(rounded);
    AddPicture(v, 100, 75, clRed, clRed);
    PaintNow(v);
    const int32_t x = v.GetImageX(0), y = v.GetImageY(0);
    SCOPED_TRACE(rounded);
    // The pixel next to the corner is cut away by a rounding of 4 and belongs to the picture
    // without it; the centre is red either way.
    EXPECT_EQ(At(v.BackBuffer(), x + 1, y + 1) == clRed, rounded == 0);
    EXPECT_EQ(At(v.BackBuffer(), x + 50, y + 37), clRed);
  }
}

TEST(MViewPaint, FramesAndMovedThumbnailRectangles) {
  struct TCase {
    bool Selected, Frames, MoveEvent;
    TColor Corner;  // at the cell's (2, 2)
    TPoint Red;     // a picture pixel relative to the cell
    TPoint NotRed;
  };
  // The frame leaves an area of 80 x 55 for the picture. Fitted to it, 40 x 30 becomes about 73 x
  // 55 and starts near column 10 + (80 - 73) / 2 = 13, so (14, 12) is red and (12, 10) is not.
  const TCase cases[] = {
      {false, true, false, clLime, {14, 12}, {12, 10}},
      {true, true, false, clBlue, {14, 12}, {12, 10}},
      // Moved 20 pixels right by the event: the cell's background and picture follow (the view's
      // white shows at the corner), no border is drawn.
      {false, false, true, TColor(0xFFFFFF), {70, 37}, {10, 37}},
  };
  for (const TCase& c : cases) {
    TPaintView v;
    Prepare(v, 300, 200, 100, 75);
    v.SetThumbnailsBorderCurved(false);
    v.SetThumbnailsBorderColor(clBlack);
    v.SetThumbnailsBackground(clYellow);
    if (c.Frames) {
      TIEBitmap normal(100, 75, clLime, 255), selected(100, 75, clBlue, 255);
      v.SetThumbnailFrame(&normal);
      v.SetThumbnailFrameSelected(&selected);
      // Set for both frames: the picture stays inside this rectangle, and the frame shows around
      // it.
      v.SetThumbnailFrameRect(Rect(10, 10, 90, 65));
    }
    if (c.MoveEvent)
      v.OnBeforeImageDrawEx = [](TObject*, int32_t, int32_t, int32_t, TBitmap*, TRect& R) { R.Left += 20; };
    AddPicture(v, 40, 30, clRed, clRed);
    if (c.Selected) v.Select(0);
    PaintNow(v);
    const int32_t x = v.GetImageX(0), y = v.GetImageY(0);
    SCOPED_TRACE(::testing::Message() << c.Selected << c.Frames << c.MoveEvent);
    EXPECT_EQ(At(v.BackBuffer(), x + 2, y + 2), c.Corner);
    EXPECT_EQ(At(v.BackBuffer(), x + c.Red.X, y + c.Red.Y), clRed);
    EXPECT_NE(At(v.BackBuffer(), x + c.NotRed.X, y + c.NotRed.Y), clRed);
    // Black is the border colour, and neither a framed nor a moved cell may show it at its left
    // edge.
    EXPECT_NE(At(v.BackBuffer(), x, y + 37), clBlack);
  }
}

TEST(MViewPaint, AnnotationsAreDrawnIntoThumbnailsWhenVisible) {
  struct TCase {
    bool Visible;
    TIEStoreType Store;
    TColor TopLeft;
  };
  // The picture is red; its annotation fills its top-left quarter with blue. A reduced thumbnail
  // (ietThumb) has other pixels than the annotation's coordinates and shows none.
  const TCase cases[] = {{false, ietNormal, clRed}, {true, ietNormal, clBlue}, {true, ietThumb, clRed}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Visible) + " " + std::to_string(int(c.Store)));
    TPaintView v;
    Prepare(v, 300, 200, 100, 75);
    v.SetThumbnailsBorderWidth(0);
    v.SetStoreType(c.Store);
    AddPicture(v, 80, 60, clRed, clRed);
    TIEImagingObject box;
    box.attrib.uType = 6;
    // Half the width and half the height of the 80 x 60 picture, which makes the top-left quarter.
    box.attrib.lrBounds = {0, 0, 40, 30};
    box.attrib.rgbColor1 = {255, 0, 0, 0};
    v.IEMBitmap()->GetParams(0)->ImagingAnnot()->AddObject(box);
    v.SetAnnotationsVisible(c.Visible);
    EXPECT_EQ(v.AnnotationsVisible(), c.Visible);
    PaintNow(v);
    TBitmap* b = v.BackBuffer();
    const TRect r = v.IEMBitmap()->GetImageInfo(0)->InternalRect;
    // The picture is centred in its 100 x 75 cell, so half of the space it leaves free, taken from
    // its recorded rectangle, leads to its corner.
    const int32_t x = v.GetImageX(0) + (100 - (r.Right - r.Left)) / 2, y = v.GetImageY(0) + (75 - (r.Bottom - r.Top)) / 2;
    // Five pixels in from the corner is inside the annotated quarter, and the opposite corner
    // below is outside it, so only the first may change colour.
    EXPECT_EQ(At(b, x + 5, y + 5), c.TopLeft);
    EXPECT_EQ(At(b, x + r.Right - r.Left - 5, y + r.Bottom - r.Top - 5), clRed);
    // The annotation leaves the picture as stored alone.
    TIEBitmap stored;
    v.CopyToIEBitmap(0, &stored, true);
    const TRGB p = stored.GetPixels_ie24RGB(2, 2);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.b, 0);
  }
}
