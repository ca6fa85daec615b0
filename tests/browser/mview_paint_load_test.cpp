// The thumbnail view loading in its paint: the icons of entries without a picture, corrupt files,
// the all-displayed event, the display-bitmap cache of deleted and cleared entries, and the
// display properties that clear it. No GUI object exists here: nothing may need one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "browser/mview.h"
#include "browser/mview_icons.h"
#include "components/shell_images.h"
#include "io/multi_bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "mview_test_support.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"

namespace {

// These tests are about the paint's own loads: no background loading.
void Prepare(TIECustomMView& v, int32_t W, int32_t H) {
  // Every cell shows a 100 x 75 thumbnail, so the small views used here have room for only a few
  // of them and longer lists leave entries out of sight.
  pixtest::PrepareShown(v, W, H, 100, 75);
  // With no loader threads, whatever a paint needs is loaded before Repaint returns, so the tests
  // can check entries right after PaintNow without waiting.
  v.SetThreadPoolSize(0);
}

// Update lays the cells out and drops their display bitmaps, and Repaint then draws at once. Each
// call therefore builds the display bitmaps anew from the stored thumbnails, or from the files
// where no thumbnail is held.
void PaintNow(TIECustomMView& v) {
  v.Update();
  v.Repaint();
}

// Reads the back buffer, so the view has to be painted first. The cell's position is in the
// scrolled content: with GetImageY 500, ViewY 400 and a cell 75 high, the row read is 500 - 400 +
// 37 = 137. The mask leaves the three colour bytes for comparing with plain colours.
TColor CellCentre(TIECustomMView& v, int32_t idx) {
  const TPoint cell = v.ThumbSizeInfo(itsCell);
  return v.BackBuffer()->Canvas()->Pixels(v.GetImageX(idx) - v.ViewX() + cell.X / 2,
                                          v.GetImageY(idx) - v.ViewY() + cell.Y / 2) &
         0xFFFFFF;
}

int32_t CountColour(TIEBitmap* b, TRGB c) {
  int32_t n = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TRGB p = b->GetPixels_ie24RGB(x, y);
      // The comparison adds 1 or 0. All three channels have to match exactly, so blended edge
      // pixels are not counted.
      n += p.r == c.r && p.g == c.g && p.b == c.b;
    }
  return n;
}

// Either bitmap is enough: an entry whose stored thumbnail was given up still counts while its
// display bitmap exists.
bool Held(TIECustomMView& v, int32_t idx) {
  const TIEImageInfo* info = v.IEMBitmap()->GetImageInfo(idx);
  return info->image || info->cacheImage;
}

}  // namespace

TEST(MViewItemIcons, DrawnWithoutAGuiObject) {
  // The channels are given as blue, green, red, so {255, 0, 0} is blue.
  const TRGB white{255, 255, 255}, blue{255, 0, 0}, outline{128, 128, 128}, lines{192, 192, 192};
  struct TCase {
    const char* Name;
    int32_t W, H;
    int32_t Kind;  // 0 document, 1 missing file, 2 question mark
    int32_t OutW, OutH;
  };
  // The document icon is a square on the shorter side, so 100 x 75 gives 75 x 75 and 3 x 2 gives 2
  // x 2. The question mark keeps the whole 90 x 60 it is given.
  for (const TCase& c : {TCase{"document", 100, 75, 0, 75, 75}, TCase{"missing", 100, 100, 1, 100, 100},
                         TCase{"mark", 90, 60, 2, 90, 60}, TCase{"tiny", 3, 2, 1, 2, 2}}) {
    SCOPED_TRACE(c.Name);
    TIEBitmap b;
    if (c.Kind == 2) IEDrawQuestionMark(&b, c.W, c.H);
    else IEDrawDocumentIcon(&b, c.W, c.H, c.Kind == 1);
    ASSERT_EQ(b.Width(), c.OutW);
    ASSERT_EQ(b.Height(), c.OutH);
    // The tiny icon is there only to show that such an area can be drawn and gets the right size;
    // it has no room for the details checked below.
    if (c.W < 10) continue;
    const TRGB corner = b.GetPixels_ie24RGB(0, 0);
    // The sum reaches 765 only when all three channels are 255, that is, when the corner is white.
    EXPECT_EQ(corner.r + corner.g + corner.b, 3 * 255);
    // Blue marks the missing file and the question mark; the plain document must have none, which
    // tells the kinds apart.
    EXPECT_EQ(CountColour(&b, blue) > 0, c.Kind != 0);
    EXPECT_EQ(CountColour(&b, outline) > 0, true);  // the page outline or the mark's shadow
    EXPECT_EQ(CountColour(&b, lines) > 0, c.Kind == 0);
    EXPECT_GT(CountColour(&b, white), b.Width() * b.Height() / 3);
  }
}

// Each case loads an entry that has no readable picture and compares the icon stored for it with
// one drawn here by the same functions.
TEST(MViewItemIcons, EntriesWithoutAPictureFollowTheOptions) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  const std::string corrupt = dir.File("corrupt.jpg");
  pixtest::WriteFileText(corrupt, "not a picture at all");
  struct TCase {
    bool UnknownIcon, Internal, Exists;
    int32_t Kind;  // 0 document, 1 missing file, 2 question mark
  };
  // With internal icons a file that exists gives the document and one that is gone the
  // missing-file icon, while asking for the icon of an unknown format changes the first to the
  // second kind. Without internal icons it is the question mark, whether the file exists or not.
  for (const TCase& c : {TCase{false, true, true, 0}, TCase{false, true, false, 1}, TCase{true, true, true, 1},
                         TCase{true, false, true, 2}, TCase{false, false, false, 2}}) {
    SCOPED_TRACE(std::to_string(c.UnknownIcon) + std::to_string(c.Internal) + std::to_string(c.Exists));
    TVevozAdMView v;
    TIEMThumbnailOptionsEx o = v.ThumbnailOptionsEx();
    // Options are only taken out here; a case that says true relies on the set the view starts
    // with.
    if (!c.UnknownIcon) o.Exclude(ietxShowIconForUnknownFormat);
    if (!c.Internal) o.Exclude(ietxEnableInternalIcons);
    v.SetThumbnailOptionsEx(o);
    const int32_t i = pixtest::AddFileEntry(v, c.Exists ? corrupt : dir.File("gone.png"));
    // False reports that no picture was loaded, although the entry now holds an icon in its place.
    EXPECT_FALSE(v.ObtainImageNow(i, false, false));
    EXPECT_EQ(v.IEMBitmap()->GetImageInfo(i)->SourceType, iestFileIcon);
    const TPoint area = v.ThumbSizeInfo(itsImage, true);
    TIEBitmap expected;
    // An existing file shown with the icon of its type gets the desktop's icon when there is one.
    const bool themed = c.UnknownIcon && c.Exists && IEGetFileIconBitmap(corrupt, &expected, SHIL_JUMBO);
    // Kind decides only when the desktop gave no icon for the file; otherwise expected already
    // holds the desktop's icon and neither function draws over it.
    if (!themed && c.Kind == 2) IEDrawQuestionMark(&expected, area.X, area.Y);
    if (!themed && c.Kind != 2) IEDrawDocumentIcon(&expected, area.X, area.Y, c.Kind == 1);
    TIEBitmap stored;
    v.CopyToIEBitmap(i, &stored, false);
    EXPECT_TRUE(pixtest::SameColours(&stored, &expected));
  }
}

// Forty entries are added to a view that shows a few. The first paint has to load exactly the
// visible ones, a second paint none, and a paint at the other end of the list the new ones while
// the first are given up.
TEST(MViewPaintLoad, ThePaintLoadsTheVisibleThumbnails) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  TVevozAdMView v;
  Prepare(v, 300, 200);
  // A small allowance for thumbnails out of view, so that entry 0 is far outside it once the view
  // is scrolled to the end.
  v.SetMaintainInvisibleImages(2);
  int32_t displayed = 0, loaded = 0;
  v.OnAllDisplayed = [&](TObject*) { ++displayed; };
  v.OnImageLoaded = [&](TObject*, int32_t) { ++loaded; };
  for (int32_t i = 0; i < 40; ++i)
    pixtest::AddFileEntry(v, pixtest::SaveSolidPicture(dir, std::to_string(i) + (i % 2 ? ".png" : ".jpg"),
                                                       pixtest::PictureColour(i)));
  // Adding an entry only records its file name; nothing is read before the paint.
  EXPECT_EQ(loaded, 0);
  PaintNow(v);
  int32_t visible = 0;
  for (int32_t i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    if (!v.IsVisible(i)) {
      EXPECT_FALSE(Held(v, i));
      continue;
    }
    ++visible;
    EXPECT_TRUE(Held(v, i));
    EXPECT_EQ(v.IEMBitmap()->GetImageInfo(i)->SourceType, iestDefault);
    // Even entries are JPEG files, whose lossy coding may shift a colour slightly, hence the
    // tolerance.
    EXPECT_TRUE(pixtest::NearColour(CellCentre(v, i), pixtest::PictureColour(i), 6));
  }
  // Guards the loop above, which would prove nothing with hardly any visible cells.
  ASSERT_GT(visible, 3);
  EXPECT_EQ(loaded, visible);
  EXPECT_TRUE(v.AllDisplayed());
  EXPECT_EQ(displayed, 1);
  // A repaint has nothing to load and does not announce it again.
  PaintNow(v);
  EXPECT_EQ(loaded, visible);
  EXPECT_EQ(displayed, 1);
  // Scrolled to the end, the new cells load and the event follows once more; the first cells are
  // dropped (they can be loaded again).
  v.SetViewY(v.MaximumViewY());
  PaintNow(v);
  EXPECT_TRUE(Held(v, 39));
  // Looks at the stored thumbnail alone, since a display bitmap may outlive the thumbnail it was
  // made from.
  EXPECT_FALSE(v.IEMBitmap()->GetImageInfo(0)->image);
  EXPECT_EQ(displayed, 2);
}

TEST(MViewPaintLoad, CorruptFilesStayAsIconsOrAreRemoved) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  const std::string corrupt = dir.File("corrupt.png");
  // The first four bytes are those of a PNG signature, but no image data follows. The hex escape
  // ends at the P, which is not a hex digit.
  pixtest::WriteFileText(corrupt, "\x89PNG but nothing more");
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove);
    TVevozAdMView v;
    Prepare(v, 300, 200);
    if (remove) v.SetIOOptionsEx(TIEMIOOptionsEx{ieixRemoveCorrupted});
    int32_t displayed = 0, changed = 0;
    v.OnAllDisplayed = [&](TObject*) { ++displayed; };
    for (int32_t i = 0; i < 6; ++i) {
      // The corrupt file goes in before picture 1, so the entries are picture 0, the corrupt file,
      // then pictures 1 to 5: seven in all.
      if (i == 1) pixtest::AddFileEntry(v, corrupt);
      pixtest::AddFileEntry(v, pixtest::SaveSolidPicture(dir, std::to_string(i) + ".png", pixtest::PictureColour(i)));
    }
    // Set only after the entries are added, so the count holds just what the paint changes: one
    // removal, or nothing.
    v.OnChanged = [&](TObject*) { ++changed; };
    PaintNow(v);
    ASSERT_EQ(v.ImageCount(), remove ? 6 : 7);
    EXPECT_EQ(changed, remove ? 1 : 0);
    EXPECT_EQ(v.GetImageFileName(1) == corrupt, !remove);
    // The pass started over: the cells after the removed one show their own pictures.
    for (int32_t i = 0; i < v.ImageCount(); ++i) {
      SCOPED_TRACE(i);
      if (!v.IsVisible(i)) continue;
      EXPECT_TRUE(Held(v, i));
      if (v.GetImageFileName(i) == corrupt) {
        EXPECT_EQ(v.IEMBitmap()->GetImageInfo(i)->SourceType, iestFileIcon);
        continue;
      }
      // While the corrupt entry stays at index 1, the later pictures sit one place further on:
      // index 3 shows picture 2. Once it is removed, index and picture agree again.
      const int32_t picture = !remove && i > 1 ? i - 1 : i;
      EXPECT_TRUE(pixtest::NearColour(CellCentre(v, i), pixtest::PictureColour(picture), 6));
    }
    // Announced once, also when the removal made the pass start over.
    EXPECT_EQ(displayed, 1);
  }
}

// Follows the number of cached display bitmaps through each way of changing an entry: 4 after the
// paint, 3 after a deletion, then 2 and 1 after two replacements, and 3 again once the three
// remaining entries are repainted.
TEST(MViewPaintLoad, DeletedAndReplacedEntriesFreeTheirDisplayBitmaps) {
  TVevozAdMView v;
  Prepare(v, 300, 200);
  for (TColor c : {clRed, clLime, clBlue, clYellow}) {
    TIEBitmap b(40, 30, c, 255);
    v.IEMBitmap()->AppendImage(&b);
  }
  PaintNow(v);
  TIEVirtualImageList* cache = v.CacheList();
  ASSERT_EQ(cache->ImageCount(), 4);
  const TPoint first{v.GetImageX(0), v.GetImageY(0)}, second{v.GetImageX(1), v.GetImageY(1)};
  v.DeleteImage(1);
  EXPECT_EQ(cache->ImageCount(), 3);
  // The entries after it move up at once.
  EXPECT_EQ((TPoint{v.GetImageX(1), v.GetImageY(1)}), second);
  TIEBitmap other(20, 20, clBlack, 255);
  v.SetImage(0, &other);
  EXPECT_EQ(cache->ImageCount(), 2);
  // Entry 1 is the former entry 2, moved up by the deletion. Replacing its picture from a part of
  // another one frees its display bitmap too, which leaves only that of the last entry.
  v.SetImageRect(1, &other, 0, 0, 9, 9);
  EXPECT_EQ(cache->ImageCount(), 1);
  PaintNow(v);
  EXPECT_EQ(cache->ImageCount(), 3);
  EXPECT_EQ(CellCentre(v, 0), clBlack);
  v.SelectWithoutUpdate(0, false);
  v.DeleteSelectedImages();
  EXPECT_EQ(cache->ImageCount(), 2);
  // The next entry has taken the place of the deleted first one without a paint in between.
  EXPECT_EQ((TPoint{v.GetImageX(0), v.GetImageY(0)}), first);
  v.DeleteAllImages();
  EXPECT_EQ(cache->ImageCount(), 0);
}

TEST(MViewPaintLoad, ClearingEntriesAndCaches) {
  struct TCase {
    bool ClearImages, ResetCache;
    int32_t Count, Cached;
  };
  // Clearing the images empties the cache whatever the second flag says. With the images kept,
  // that flag alone decides whether the three display bitmaps go.
  for (const TCase& c : {TCase{true, true, 0, 0}, TCase{true, false, 0, 0}, TCase{false, true, 3, 0},
                         TCase{false, false, 3, 3}}) {
    SCOPED_TRACE(std::to_string(c.ClearImages) + std::to_string(c.ResetCache));
    TVevozAdMView v;
    Prepare(v, 300, 200);
    for (int32_t i = 0; i < 3; ++i) {
      TIEBitmap b(40, 30, clRed, 255);
      v.IEMBitmap()->AppendImage(&b);
    }
    // Something must be selected beforehand for the check on SelectedImage to mean anything: the
    // selection goes in all four cases, even when the entries stay.
    v.SelectWithoutUpdate(2, false);
    PaintNow(v);
    int32_t changed = 0;
    v.OnChanged = [&](TObject*) { ++changed; };
    v.ClearEx(c.ClearImages, c.ResetCache);
    EXPECT_EQ(v.ImageCount(), c.Count);
    EXPECT_EQ(v.FilteredCount(), c.Count);
    EXPECT_EQ(v.SelectedImage(), -1);
    EXPECT_EQ(v.CacheList()->ImageCount(), c.Cached);
    EXPECT_EQ(changed, 1);
    for (int32_t i = 0; i < v.ImageCount(); ++i)
      EXPECT_EQ(v.IEMBitmap()->GetImageInfo(i)->cacheImage != nullptr, !c.ResetCache);
  }
  // Moving the image store between memory and disk empties the view; setting it again does not.
  TVevozAdMView v;
  v.AppendImage();
  v.SetImageCacheUseDisk(v.ImageCacheUseDisk());
  EXPECT_EQ(v.ImageCount(), 1);
  v.SetImageCacheUseDisk(!v.ImageCacheUseDisk());
  EXPECT_EQ(v.ImageCount(), 0);
}

TEST(MViewPaintLoad, DisplayPropertiesClearTheCacheOnlyWhenChanged) {
  struct TCase {
    const char* Name;
    // Sets the property to a new value when the flag is true, and to the value it already has when
    // false. The new values must differ from the view's defaults, or the changed case would clear
    // nothing.
    std::function<void(TVevozAdMView&, bool)> Set;
  };
  const std::vector<TCase> cases = {
      {"IconSize", [](TVevozAdMView& v, bool c) { v.SetIconSize(c ? ieicStandardSize : v.IconSize()); }},
      {"DisplayFilter",
       [](TVevozAdMView& v, bool c) { v.SetThumbnailDisplayFilter(c ? rfLanczos3 : v.ThumbnailDisplayFilter()); }},
  };
  for (const TCase& c : cases)
    for (bool change : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (change ? " changed" : " same"));
      TVevozAdMView v;
      Prepare(v, 300, 200);
      TIEBitmap b(40, 30, clRed, 255);
      v.IEMBitmap()->AppendImage(&b);
      PaintNow(v);
      ASSERT_NE(v.IEMBitmap()->GetImageInfo(0)->cacheImage, nullptr);
      // No paint or Update may come between this call and the check, as an Update would drop the
      // display bitmap in both cases.
      c.Set(v, change);
      EXPECT_EQ(v.IEMBitmap()->GetImageInfo(0)->cacheImage == nullptr, change);
    }
}

TEST(MViewPaintLoad, OnlyIconsReplaceTheLoadedThumbnails) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  TVevozAdMView v;
  Prepare(v, 300, 200);
  pixtest::AddFileEntry(v, pixtest::SaveSolidPicture(dir, "a.png", clRed));
  PaintNow(v);
  EXPECT_EQ(CellCentre(v, 0), clRed);
  TIEMThumbnailOptionsEx o = v.ThumbnailOptionsEx();
  o.Include(ietxOnlyShowIcons);
  v.SetThumbnailOptionsEx(o);
  // The loaded picture is given up as soon as the option is set, before any paint.
  EXPECT_FALSE(Held(v, 0));
  PaintNow(v);
  EXPECT_EQ(v.IEMBitmap()->GetImageInfo(0)->SourceType, iestFileIcon);
  EXPECT_NE(CellCentre(v, 0), clRed);
  o.Exclude(ietxOnlyShowIcons);
  v.SetThumbnailOptionsEx(o);
  PaintNow(v);
  // Taking the option out works the other way round: the icon gives way to the picture, read from
  // its file again.
  EXPECT_EQ(CellCentre(v, 0), clRed);
}

TEST(MViewPaintLoad, EntriesWithNothingToShowDrawTheDocumentIcon) {
  struct TCase {
    bool Internal, WhileLoading;
    bool Icon;
  };
  // Internal icons alone decide whether the page is drawn; the option for icons while loading
  // makes no difference to an entry that has nothing to load.
  for (const TCase& c : {TCase{true, true, true}, TCase{true, false, true}, TCase{false, true, false}}) {
    SCOPED_TRACE(std::to_string(c.Internal) + std::to_string(c.WhileLoading));
    TVevozAdMView v;
    Prepare(v, 300, 200);
    TIEMThumbnailOptionsEx o = v.ThumbnailOptionsEx();
    if (!c.Internal) o.Exclude(ietxEnableInternalIcons);
    if (!c.WhileLoading) o.Exclude(ietxShowIconWhileLoading);
    v.SetThumbnailOptionsEx(o);
    // An entry with neither picture nor file name, so it can never count as displayed.
    v.AppendImage();
    PaintNow(v);
    EXPECT_FALSE(v.AllDisplayed());
    const TPoint cell = v.ThumbSizeInfo(itsCell);
    TIEBitmap shown(cell.X, cell.Y, ie24RGB);
    for (int32_t y = 0; y < cell.Y; ++y)
      for (int32_t x = 0; x < cell.X; ++x) {
        const TColor p = v.BackBuffer()->Canvas()->Pixels(v.GetImageX(0) + x, v.GetImageY(0) + y);
        // A TColor keeps red in its lowest byte and blue in its third, so 0xFF0000 becomes {255,
        // 0, 0}, the blue-first order of TRGB.
        shown.SetPixels_ie24RGB(x, y, TRGB{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
      }
    // The page's outline and its lines of text.
    EXPECT_EQ(CountColour(&shown, TRGB{128, 128, 128}) > 0, c.Icon);
    EXPECT_EQ(CountColour(&shown, TRGB{192, 192, 192}) > 0, c.Icon);
  }
}


TEST(MViewPaintLoad, FastThumbnailsKeepOnlyTheDisplayBitmapOfFiles) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  TVevozAdMView v;
  Prepare(v, 300, 200);
  v.SetStoreType(ietFastThumb);
  pixtest::AddFileEntry(v, pixtest::SaveSolidPicture(dir, "a.png", clRed));
  TIEBitmap b(40, 30, clBlue, 255);
  // This picture comes from memory and has no file to be read from again, so its stored thumbnail
  // has to stay.
  v.AppendImage(&b);
  PaintNow(v);
  // The file can be loaded again: its stored thumbnail went; the set picture stays.
  const TIEImageInfo* file = v.IEMBitmap()->GetImageInfo(0);
  const TIEImageInfo* set = v.IEMBitmap()->GetImageInfo(1);
  EXPECT_EQ(file->image, nullptr);
  EXPECT_NE(file->cacheImage, nullptr);
  EXPECT_NE(set->image, nullptr);
  // The Update in here drops both display bitmaps, so the red cell can only come back by loading
  // its file a second time.
  PaintNow(v);
  EXPECT_EQ(CellCentre(v, 0), clRed);
  EXPECT_EQ(CellCentre(v, 1), clBlue);
  EXPECT_TRUE(v.AllDisplayed());
}

TEST(MViewPaintLoad, IconStylesReadTheDimensionsTheyShow) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  const std::string a = pixtest::SaveSolidPicture(dir, "a.png", clRed, 64, 48);
  const std::string b = pixtest::SaveSolidPicture(dir, "b.png", clBlue, 33, 21);
  for (TIEMStyle style : {iemsFlatAndWide, iemsColumns}) {
    SCOPED_TRACE(int(style));
    TVevozAdMView v;
    Prepare(v, 400, 300);
    v.SetStyleEx(style, iedtFilename, iedtImageDimensions, iedtImageDimAndSize, 0, true, true, false, true);
    TIEMThumbnailOptionsEx o = v.ThumbnailOptionsEx();
    // Only icons are drawn, so the pictures are never needed for the cells and their sizes must
    // come from the files' parameters.
    o.Include(ietxOnlyShowIcons);
    v.SetThumbnailOptionsEx(o);
    v.SetIOOptionsEx({ieixWantParams});
    pixtest::AddFileEntry(v, a);
    pixtest::AddFileEntry(v, b);
    // Asked before anything is loaded, the text reads the file's parameters.
    EXPECT_EQ(v.ImageGetDisplayText(1, iedtImageDimensions), "33 x 21");
    // The whole paint runs; the cells show icons, the texts the files' sizes.
    ASSERT_NO_THROW(PaintNow(v));
    EXPECT_EQ(v.ImageGetDisplayText(0, iedtImageDimensions), "64 x 48");
    EXPECT_EQ(v.GetImageOriginalWidth(1), 33);
    EXPECT_NE(CellCentre(v, 0), clRed);
  }
}

// The wheel zooms a view of fast thumbnails in as far as it goes and back: the stores give back
// what the larger sizes held and hold again what they held before.
TEST(MViewPaintLoad, ZoomingInAndBackGivesBackWhatTheLargerSizesHeld) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  TVevozAdMView v;
  Prepare(v, 300, 200);
  v.SetStoreType(ietFastThumb);
  v.MouseWheelParams().Action = iemwZoom;
  v.MouseWheelParams().Variation = iemwPercentage;
  v.MouseWheelParams().Value = 8;
  // The pictures are far larger than the 100 x 75 thumbnails, so growing cells really hold more
  // pixels.
  for (int32_t i = 0; i < 12; ++i)
    pixtest::AddFileEntry(v, pixtest::SaveSolidPicture(dir, std::to_string(i) + ".jpg", pixtest::PictureColour(i), 800,
                                                       600));
  PaintNow(v);
  TIEVirtualImageList* store = v.IEMBitmap()->ImageList();
  TIEVirtualImageList* cache = v.CacheList();
  const int64_t storeBefore = store->StorageSize(), cacheBefore = cache->StorageSize();
  const double zoom = v.Zoom();
  int64_t largest = 0;
  for (int i = 0; i < 15; ++i) {
    v.DoMouseWheel({}, -120, 10, 10);
    PaintNow(v);
    largest = std::max(largest, store->StorageSize() + cache->StorageSize());
  }
  ASSERT_GT(v.Zoom(), 2 * zoom);
  // The larger pictures took more room (the test sees the sizes it is about).
  ASSERT_GT(largest, storeBefore + cacheBefore);
  // Stops as soon as the zoom is back at the start or just below it. The limit of 30 turns a zoom
  // that no longer falls into a failed check instead of an endless loop.
  for (int i = 0; i < 30 && v.Zoom() > zoom; ++i) {
    v.DoMouseWheel({}, 120, 10, 10);
    PaintNow(v);
  }
  ASSERT_LE(v.Zoom(), zoom);
  // The way back may end slightly under the first zoom, so the stores may hold less than before
  // but not more.
  EXPECT_LE(store->StorageSize(), storeBefore);
  EXPECT_LE(cache->StorageSize(), cacheBefore);
  // Every thumbnail shows again.
  for (int32_t i = 0; i < v.ImageCount(); ++i)
    if (v.IsVisible(i)) EXPECT_TRUE(pixtest::NearColour(CellCentre(v, i), pixtest::PictureColour(i), 6)) << i;
}
