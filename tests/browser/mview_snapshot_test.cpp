// The thumbnail view's snapshot stream: a view comes back without its files, the class ids keep
// view kinds apart, the compressed form only deflates what follows the header, parameters are
// optional, an old stream keeps the view's own values for fields it lacks, and damage leaves the
// view as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "browser/mview.h"
#include "browser/mview_entries_test_support.h"
#include "components/vevozad_mio.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "io/layer_stream_zlib.h"
#include "io/multi_bitmap.h"
#include "mview_test_support.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/legacy_caption.h"
#include "support/memory_stream.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"

namespace {

using pixtest::StreamBytes;
using pixtest::TopLeftColor;

// Saves the view into a memory stream and returns the bytes, so a test can compare, cut or reload
// them. ClassID defaults to the view's own id; a test passes another number to write a snapshot of
// a different kind.
std::vector<uint8_t> Snapshot(TIECustomMView& View, bool SaveCache, bool Compressed, bool SaveParams,
                              int32_t ClassID = TIECustomMView::SnapshotClassID) {
  TMemoryStream s;
  View.SaveSnapshotEx(&s, ClassID, SaveCache, Compressed, SaveParams, nullptr);
  return StreamBytes(s);
}

// Feeds raw bytes to LoadSnapshotEx and passes on its verdict. A refusal shows as false, while
// damaged data may also throw, so callers that feed broken bytes must be ready for both.
bool Load(TIECustomMView& View, const std::vector<uint8_t>& Data, int32_t ClassID = TIECustomMView::SnapshotClassID) {
  TMemoryStream s;
  // An empty vector may hand out a null pointer, so nothing is written for it and the loader meets
  // an empty stream.
  if (!Data.empty()) s.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  // Writing leaves the position at the end; without this step the loader would start reading there
  // and find nothing.
  s.SetPosition(0);
  return View.LoadSnapshotEx(&s, ClassID, nullptr);
}

// A view of three loaded pictures (thumbnail store) with texts and layout numbers of its own.
void FillView(TVevozAdMView& V, const pixtest::TTempDir& Dir, std::vector<std::string>& Files) {
  // The gaps and the margin get numbers that differ from each other (3, 4, 5, 6, 2), so two fields
  // swapped between saving and loading would show up.
  V.SetStoreType(ietThumb);
  V.SetThumbWidth(90);
  V.SetThumbHeight(70);
  V.SetUpperGap(3);
  V.SetBottomGap(4);
  V.SetLeftGap(5);
  V.SetRightGap(6);
  V.SetTextMargin(2);
  for (int32_t i = 0; i < 3; ++i)
    Files.push_back(pixtest::SaveSolidPicture(Dir, "p" + std::to_string(i) + ".png", pixtest::PictureColour(i), 40 + i, 30));
  pixtest::AddEntries(V, Files);
  // The pictures are loaded now, so the snapshot can carry their pixels once the files are gone.
  // ASSERT needs a function returning void, which is why Files is filled through a reference
  // instead of being returned.
  for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(V.ObtainImageNow(i, false, false));
  V.SetImageTopText(1, "top of one");
  V.SetImageDelayTime(2, 70);
  // 333 is a marker: finding it after a load tells that the parameters travelled in the stream.
  V.MIO()->GetParams(0)->SetDpiX(333);
}

// A view with entries of its own, to see that a refused or damaged snapshot leaves them.
void Occupy(TVevozAdMView& V) {
  // Two entries of one colour and a gap of 21 form a state that no snapshot in these tests holds.
  // ExpectOccupied checks exactly these values, so the two must change together.
  TIEBitmap b(5, 5, TColor(0x123456), 255);
  V.AppendImage(&b);
  V.AppendImage(&b);
  V.SetUpperGap(21);
}

void ExpectOccupied(TVevozAdMView& V) {
  EXPECT_EQ(V.ImageCount(), 2);
  EXPECT_EQ(V.UpperGap(), 21);
  EXPECT_EQ(TopLeftColor(V, 1), TColor(0x123456));
}

}  // namespace

// Takes the snapshots while the pictures exist, deletes the picture files, then loads into new
// views. Whatever a loaded view shows must therefore have come from the stream.
TEST(MViewSnapshot, RoundTripNeedsNoFilesInEveryForm) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  TVevozAdMView src;
  std::vector<std::string> files;
  FillView(src, dir, files);
  struct Form {
    bool Cache, Compressed, Params;
  };
  // The position in this list matters later: forms 0 and 1 carry parameters, form 2 does not, and
  // the DPI check at the end relies on that with k < 2.
  std::vector<std::vector<uint8_t>> snaps;
  for (Form f : {Form{true, true, true}, Form{false, false, true}, Form{true, false, false}})
    snaps.push_back(Snapshot(src, f.Cache, f.Compressed, f.Params));
  const std::string onDisk = dir.File("view.snap");
  src.SaveSnapshot(onDisk, true, true, true);
  // This has to follow the last save and come before the first load; otherwise a view could still
  // fetch its pictures from disk.
  for (const std::string& f : files) std::remove(f.c_str());
  {
    TVevozAdMView v;
    ASSERT_TRUE(v.LoadSnapshot(onDisk));
    ASSERT_EQ(v.ImageCount(), 3);
    EXPECT_TRUE(pixtest::NearColour(TopLeftColor(v, 2), pixtest::PictureColour(2), 2));
  }

  for (size_t k = 0; k < snaps.size(); ++k) {
    TVevozAdMView v;
    ASSERT_TRUE(Load(v, snaps[k])) << k;
    ASSERT_EQ(v.ImageCount(), 3) << k;
    for (int32_t i = 0; i < 3; ++i) {
      // The names come back although the files they point to no longer exist.
      EXPECT_EQ(v.GetImageFileName(i), files[size_t(i)]);
      EXPECT_EQ(v.GetImageWidth(i), src.GetImageWidth(i));
      EXPECT_TRUE(pixtest::NearColour(TopLeftColor(v, i), pixtest::PictureColour(i), 2)) << k << " " << i;
    }
    EXPECT_EQ(v.GetImageTopText(1), "top of one");
    EXPECT_EQ(v.GetImageDelayTime(2), 70);
    EXPECT_EQ(v.ThumbWidth(), 90);
    EXPECT_EQ(v.ThumbHeight(), 70);
    EXPECT_EQ(v.UpperGap(), 3);
    EXPECT_EQ(v.BottomGap(), 4);
    EXPECT_EQ(v.LeftGap(), 5);
    EXPECT_EQ(v.RightGap(), 6);
    EXPECT_EQ(v.TextMargin(), 2);
    EXPECT_EQ(v.StoreType(), ietThumb);
    EXPECT_GT(v.TopTextHeight(), 0) << "a loaded text switches its band on";
    // Parameters come along only when saved; the flag byte is written either way.
    EXPECT_EQ(v.MIO()->GetParams(0)->DpiX() == 333, k < 2) << k;
  }
}

// Crosses two snapshots of the same view, one with the default id and one with 101. Each is
// refused when the other id is expected, and the occupied view must survive both attempts.
TEST(MViewSnapshot, ClassIdsRefuseEachOtherBeforeChangingAnything) {
  TVevozAdMView src;
  TIEBitmap b(4, 4, TColor(0xFF0000), 255);
  src.AppendImage(&b);
  const auto base = Snapshot(src, false, false, false);
  const auto folder = Snapshot(src, false, false, false, 101);

  TVevozAdMView v;
  Occupy(v);
  EXPECT_FALSE(Load(v, folder));
  ExpectOccupied(v);
  EXPECT_FALSE(Load(v, base, 101));
  ExpectOccupied(v);
  // The same bytes that were refused above load once the ids agree, and the single saved entry
  // replaces the two old ones.
  EXPECT_TRUE(Load(v, folder, 101));
  EXPECT_EQ(v.ImageCount(), 1);
}

TEST(MViewSnapshot, CompressedAndPlainDifferAfterTheFlagOnly) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  TVevozAdMView src;
  std::vector<std::string> files;
  FillView(src, dir, files);
  const auto plain = Snapshot(src, true, false, true);
  const auto packed = Snapshot(src, true, true, true);
  // Magic (4 + 13), version, class id: then the flag.
  const size_t flag = 4 + 13 + 1 + 4;
  // Both sizes are checked first, because the iterators and indexes below reach the flag at offset
  // 22 and the byte after it.
  ASSERT_GT(plain.size(), flag + 1);
  ASSERT_GT(packed.size(), flag + 1);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + flag, packed.begin()));
  // The length of the magic string is stored low byte first: 13 leaves its fourth byte at 0, and
  // the text starts at offset 4.
  EXPECT_EQ(plain[3], 0);
  EXPECT_EQ(plain[4], 'M');
  // 22 - 5 = 17, just after the 4 length bytes and 13 letters, is where the version byte sits.
  EXPECT_EQ(plain[flag - 5], 114);
  EXPECT_EQ(plain[flag], 0);
  EXPECT_EQ(packed[flag], 1);
  TMemoryStream inflated;
  // Inflating starts at offset 23, behind the flag. The result must equal the plain body byte for
  // byte, so both forms share one layout.
  IELayerInflate(packed.data() + flag + 1, int64_t(packed.size() - flag - 1), &inflated);
  EXPECT_EQ(StreamBytes(inflated), std::vector<uint8_t>(plain.begin() + flag + 1, plain.end()));
}

TEST(MViewSnapshot, EmptyViewWritesCountZeroAndEmptiesTheReader) {
  TVevozAdMView empty;
  const auto snap = Snapshot(empty, false, false, false);
  ASSERT_GE(snap.size(), 4u);
  // The entry count closes the snapshot of an empty view, so its last four bytes are the zero
  // count.
  EXPECT_EQ(std::vector<uint8_t>(snap.end() - 4, snap.end()), (std::vector<uint8_t>{0, 0, 0, 0}));
  TVevozAdMView v;
  Occupy(v);
  ASSERT_TRUE(Load(v, snap));
  EXPECT_EQ(v.ImageCount(), 0);
}

// Builds an old stream by hand, field by field. The order of the writes is the format itself, so
// moving one of them shifts whatever is read after it.
TEST(MViewSnapshot, VersionThreeStreamKeepsTheViewsOwnNewerFields) {
  TMemoryStream s;
  auto i32 = [&](int32_t v) {
    // The bytes are split off by hand, low byte first, so the stream comes out the same on any
    // machine.
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    s.WriteBuffer(b, 4);
  };
  auto u8 = [&](uint8_t v) { s.WriteBuffer(&v, 1); };
  IESaveAnsiStringToStream(&s, "MVIEWSNAPSHOT");
  u8(3);     // version: no class id
  u8(0);     // plain
  i32(120);  // ThumbWidth
  i32(90);   // ThumbHeight
  i32(7);    // UpperGap
  i32(8);    // BottomGap
  {
    TIEVirtualImageList none("ILIST", false);
    none.SaveToStream(&s, nullptr, nullptr);
  }
  u8(0);   // no display cache
  i32(1);  // one entry, in the layout of its time
  i32(-1);
  i32(0xFFFFFF);
  IESaveWideStringToStream(&s, "/old/a.png");
  i32(-1);  // ID
  i32(40);  // DTime, whole milliseconds then
  for (const char* text : {"old top", "", ""}) pixtest::WriteLegacyCaption(s, text);
  s.SetPosition(0);

  TVevozAdMView v;
  // These values are set before loading because the stream has no such fields. They must still be
  // there afterwards, while the sizes and gaps written above replace the view's own.
  v.SetLeftGap(11);
  v.SetRightGap(12);
  v.SetTextMargin(5);
  v.SetFilter("keep");
  v.SetStoreType(ietFastThumb);
  ASSERT_TRUE(v.LoadSnapshot(&s));
  EXPECT_EQ(v.ThumbWidth(), 120);
  EXPECT_EQ(v.ThumbHeight(), 90);
  EXPECT_EQ(v.UpperGap(), 7);
  EXPECT_EQ(v.BottomGap(), 8);
  EXPECT_EQ(v.LeftGap(), 11);
  EXPECT_EQ(v.RightGap(), 12);
  EXPECT_EQ(v.TextMargin(), 5);
  EXPECT_EQ(v.Filter(), "keep");
  EXPECT_EQ(v.StoreType(), ietFastThumb);
  ASSERT_EQ(v.ImageCount(), 1);
  EXPECT_EQ(v.GetImageFileName(0), "/old/a.png");
  EXPECT_EQ(v.GetImageTopText(0), "old top");
  EXPECT_EQ(v.GetImageDelayTime(0), 40);
}

// Loads broken snapshots into an occupied view. Returning false and throwing are both accepted,
// but in either case the old entries and gap must remain.
TEST(MViewSnapshot, DamageLeavesTheViewAsItWas) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  TVevozAdMView src;
  std::vector<std::string> files;
  FillView(src, dir, files);
  for (bool compressed : {false, true}) {
    const auto good = Snapshot(src, true, compressed, true);
    std::vector<std::vector<uint8_t>> bad;
    // The cuts fall at different depths: 30 bytes leave only 7 after the flag, and the last one
    // lacks just the final three bytes.
    for (size_t cut : {size_t(30), good.size() / 3, good.size() / 2, good.size() - 3})
      bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(cut));
    if (!compressed) {
      // An image count far beyond what the stream holds: the count ends an empty view's snapshot.
      TVevozAdMView empty;
      auto huge = Snapshot(empty, false, false, false);
      // The count is stored low byte first, so 0x40 in its last byte makes 0x40000000, over a
      // billion entries, with no entry data behind it.
      huge[huge.size() - 1] = 0x40;
      bad.push_back(huge);
    }
    for (size_t k = 0; k < bad.size(); ++k) {
      TVevozAdMView v;
      Occupy(v);
      try {
        EXPECT_FALSE(Load(v, bad[k])) << compressed << " " << k;
      } catch (const std::exception&) {
      }
      // Stands outside the try block, so it runs after a refusal and after an exception alike.
      ExpectOccupied(v);
    }
  }
}

TEST(MViewSnapshot, WithoutParametersOnlyTheirStreamsAreLeftOut) {
  TVevozAdMView v;
  TIEBitmap b(4, 3, TColor(0x00FF00), 255);
  v.AppendImage(&b);
  v.AppendImage(&b);
  v.MIO()->GetParams(1)->SetDpiX(150);
  int64_t params = 0;
  // Each parameter set is saved on its own to learn its size. The sum must be exactly what the
  // snapshot grows by when parameters are included.
  for (int32_t i = 0; i < 2; ++i) {
    TMemoryStream p;
    v.MIO()->GetParams(i)->SaveToStream(&p);
    params += p.Size();
  }
  // Both are uncompressed, since only then do the sizes add up byte for byte.
  const auto with = Snapshot(v, false, false, true), without = Snapshot(v, false, false, false);
  EXPECT_EQ(int64_t(with.size()) - int64_t(without.size()), params);
  // Each entry still ends with its flag: 0 after the last one.
  EXPECT_EQ(without.back(), 0);
}
