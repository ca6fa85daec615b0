// The cached file-type icons of the thumbnail view: keys, the files never served, the
// least-recently-used limit and the soft-shadow reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_icon_cache.h"
#include "core/utility.h"

namespace {

// Tests tell icons apart by width alone, since that is all Served reports; the height is fixed and
// no test checks the colour.
std::unique_ptr<TIEBitmap> Icon(int32_t W, TColor Color) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(W, 4, Color, 255);
  return b;
}

// Width of what the list serves for the name, or -1 when it serves nothing.
int32_t Served(TIECachedIconList& L, TCachedIconType Type, const std::string& Name) {
  // Starts null and is not freed here: with the last argument false the list supplies the bitmap
  // through this reference, while with true it fills the one the caller passes in.
  TIEBitmap* got = nullptr;
  return L.RetrieveFromCache(Type, Name, false, got, false) ? got->Width() : -1;
}

}  // namespace

TEST(CachedIcons, Keys) {
  // Only the part after the last dot counts, so a.tar.gz gives .gz, and a folder's own dot is
  // ignored. A name without an extension gives an empty key. Both sides are upper-cased below
  // because letter case is not part of what is checked.
  struct Case {
    TCachedIconType Type;
    const char* Name;
    bool Folder;
    const char* Key;
  } cases[] = {
      {citFullDraw, "/p/photo.JPG", false, ".jpg~F"}, {citIconOnly, "/p/a.tar.gz", false, ".gz~I"},
      {citFullDraw, "/p/README", false, ""},          {citFullDraw, "/p/sub", true, "~FOLDER~F"},
      {citIconOnly, "/p/sub.d", true, "~FOLDER~I"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(UpperCase(TIECachedIconList::MakeKey(k.Type, k.Name, k.Folder)), UpperCase(k.Key)) << k.Name;
}

TEST(CachedIcons, SharedByExtensionSeparateByKindAndCopied) {
  TIECachedIconList L(nullptr, 50);
  auto full = Icon(10, clRed), bare = Icon(6, clBlue);
  L.SaveToCache(full.get(), citFullDraw, "/a/photo.JPG", false);
  EXPECT_EQ(L.Count(), 0) << "nothing is stored while disabled";
  L.SetEnabled(true);
  L.SaveToCache(full.get(), citFullDraw, "/a/photo.JPG", false);
  L.SaveToCache(bare.get(), citIconOnly, "/a/photo.jpg", false);
  // Shares the .jpg~F key with the icon of width 10, so a lookup must still give 10 and not 12.
  L.SaveToCache(Icon(12, clRed).get(), citFullDraw, "/b/other.jpg", false); // present: not replaced
  L.SaveToCache(Icon(1, clRed).get(), citFullDraw, "/b/x.png", false);      // too narrow
  L.SaveToCache(full.get(), citFullDraw, "/b/README", false);               // no key
  EXPECT_EQ(L.Count(), 2);
  EXPECT_EQ(Served(L, citFullDraw, "/z/other.jpg"), 10);
  EXPECT_EQ(Served(L, citIconOnly, "/z/OTHER.JPG"), 6);
  EXPECT_EQ(Served(L, citFullDraw, "/z/a.png"), -1);

  // Resizing the source to 3 x 3 after it was saved would show up in the width of 10 expected
  // below if the list shared the bitmap.
  full->Allocate(3, 3, clRed, 255); // the list keeps its own copy
  auto dest = std::make_unique<TIEBitmap>();
  TIEBitmap* d = dest.get();
  ASSERT_TRUE(L.RetrieveFromCache(citFullDraw, "q.jpg", false, d, true));
  EXPECT_EQ(d, dest.get());
  EXPECT_EQ(dest->Width(), 10);
  L.SetEnabled(false);
  EXPECT_EQ(Served(L, citFullDraw, "q.jpg"), 10) << "retrieval does not depend on Enabled";
}

TEST(CachedIcons, OwnIconFilesAndFoldersAreNeverServed) {
  TIECachedIconList L(nullptr, 50);
  L.SetEnabled(true);
  for (const char* name : {"a.exe", "b.LNK", "c.ico"}) {
    L.SaveToCache(Icon(8, clRed).get(), citFullDraw, name, false);
    EXPECT_EQ(Served(L, citFullDraw, name), -1) << name;
  }
  // The three files above were stored too, though none is served, hence 3 + 1 = 4.
  L.SaveToCache(Icon(8, clRed).get(), citFullDraw, "/p/sub", true);
  EXPECT_EQ(L.Count(), 4) << "a folder is stored";
  TIEBitmap* got = nullptr;
  EXPECT_FALSE(L.RetrieveFromCache(citFullDraw, "/p/sub", true, got, false));
  EXPECT_EQ(got, nullptr);
}

TEST(CachedIcons, LeastRecentlyUsedIsEvicted) {
  TIECachedIconList L(nullptr, 50);
  L.SetEnabled(true);
  // Fills the list to its limit of 50 with widths 2 to 51; starting at 2 keeps clear of the width
  // 1 that is refused.
  for (int i = 0; i < 50; ++i) L.SaveToCache(Icon(2 + i, clRed).get(), citFullDraw, "f.e" + std::to_string(i), false);
  // A lookup counts as a use, so e0 becomes the newest and e1 is next to go when the 51st icon
  // arrives.
  EXPECT_EQ(Served(L, citFullDraw, "x.e0"), 2); // the oldest, now protected
  L.SaveToCache(Icon(99, clRed).get(), citFullDraw, "f.new", false);
  EXPECT_EQ(L.Count(), 50);
  EXPECT_EQ(Served(L, citFullDraw, "x.e0"), 2);
  EXPECT_EQ(Served(L, citFullDraw, "x.e1"), -1) << "the least recently used went";
  EXPECT_EQ(Served(L, citFullDraw, "x.new"), 99);
}

TEST(CachedIcons, SoftShadowChangeEmptiesTheList) {
  TVevozAdMView view;
  TIECachedIconList L(&view, 50);
  L.SetEnabled(true);
  L.SaveToCache(Icon(8, clRed).get(), citFullDraw, "a.jpg", false);
  EXPECT_EQ(Served(L, citFullDraw, "a.jpg"), 8) << "the owner's present shadow keeps it";
  view.SoftShadow()->Enabled = true;
  // Nothing tells L about the change, yet this lookup misses and leaves the list empty.
  EXPECT_EQ(Served(L, citFullDraw, "a.jpg"), -1);
  EXPECT_EQ(L.Count(), 0);
  // Stored again under the new shadow, so that the last miss comes from the radius change and not
  // from a list that was already empty.
  L.SaveToCache(Icon(8, clRed).get(), citFullDraw, "a.jpg", false);
  view.SoftShadow()->Radius = 5;
  EXPECT_EQ(Served(L, citFullDraw, "a.jpg"), -1);
}
