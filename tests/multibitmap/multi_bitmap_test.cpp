// Image collections: entries and their neutral values, images listed by name and loaded on first
// use, hashes, parameters kept in step, virtual mode, and the snapshot stream.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "io/multi_bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "codecs/codecs_register.h"
#include "core/dictionary.h"
#include "core/stream_io.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/multi_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/legacy_caption.h"
#include "support/raised_message.h"
#include "support/temp_files.h"

namespace {

// Registers the file formats and codecs once, before the first test runs, since the tests read and
// write real files.
class CodecsEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    RegisterFileFormats();
    IERegisterCodecs();
  }
};
// Runs during static initialisation, ahead of the test run. GoogleTest owns the object from here
// on and deletes it; the variable exists only to make the call.
const auto* const kCodecs = ::testing::AddGlobalTestEnvironment(new CodecsEnvironment);

// A w x h ie24RGB picture of one colour, with a marker pixel so that sizes and colours tell
// pictures apart.
std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h, uint8_t c) {
  // The colour depends on c alone: 70 gives the values 70, 35 and 185. Pictures with different c
  // therefore differ in content even at equal size.
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, TRGB{c, uint8_t(c / 2), uint8_t(255 - c)});
  // Set after the fill, which would overwrite it. A single odd pixel in one corner also makes a
  // flip visible.
  b->SetPixels_ie24RGB(0, 0, TRGB{1, 2, 3});
  return b;
}

using pixtest::RaisedMessage;

// A TIFF of Pages pages written by our writer; page i is (10 + i) x 8.
std::string WriteTIFF(const pixtest::TTempDir& Dir, const std::string& Name, int32_t Pages) {
  const std::string f = Dir.File(Name);
  // Each round inserts one page at index i, the current end of the file, so the returned page
  // count must be i + 1. The widths 10, 11, 12 and so on later identify the page that was loaded.
  for (int32_t i = 0; i < Pages; ++i) {
    TVevozAdIO io;
    io.IEBitmap()->Assign(Picture(10 + i, 8, uint8_t(40 * i)).get());
    io.Params()->SetTIFF_ImageIndex(i);
    EXPECT_EQ(io.InsertToFileTIFF(f), i + 1);
  }
  return f;
}

TEST(MultiBitmap, InsertBeyondCountAppendsAndParametersFollow) {
  TIECustomMultiBitmap mb(false);
  EXPECT_EQ(mb.AppendImage(Picture(4, 4, 10).get()), 0);
  // Index 7 is past the single entry, so the picture is appended at 1. The insertion at 0 below
  // then shifts both, which gives the widths 6, 4, 5.
  mb.InsertImage(7, Picture(5, 4, 20).get());
  mb.InsertImage(0, Picture(6, 4, 30).get());
  ASSERT_EQ(mb.Count(), 3);
  EXPECT_EQ(mb.ParamsList()->Count(), 3);
  EXPECT_EQ(mb.GetImageWidth(0), 6);
  EXPECT_EQ(mb.GetImageWidth(1), 4);
  EXPECT_EQ(mb.GetImageWidth(2), 5);
  EXPECT_EQ(mb.GetImageBitCount(2), 24);

  // Marks the parameters of the picture 4 wide. Deleting entry 0 moves picture and parameters to
  // index 0 together.
  mb.GetParams(1)->SetJPEG_Quality(33);
  mb.DeleteImage(0);
  EXPECT_EQ(mb.ParamsList()->Count(), 2);
  EXPECT_EQ(mb.GetParams(0)->JPEG_Quality(), 33);
  EXPECT_EQ(mb.GetImageWidth(0), 4);
  mb.Clear();
  EXPECT_EQ(mb.Count(), 0);
  EXPECT_EQ(mb.ParamsList()->Count(), 0);
}

TEST(MultiBitmap, InvalidIndexesGiveNeutralValues) {
  TIECustomMultiBitmap mb(false);
  // One entry without an image, so index 0 is valid and index 1 is the first invalid one.
  mb.AppendImage();
  EXPECT_EQ(mb.GetImageTag(-1), -1);
  EXPECT_EQ(mb.GetImageBackground(-1), 0);
  EXPECT_EQ(mb.GetImageWidth(5), 0);
  EXPECT_EQ(mb.GetImageFileName(1), "");
  EXPECT_EQ(mb.GetTIEBitmap(-1), nullptr);
  EXPECT_EQ(mb.GetParams(1), nullptr);
  EXPECT_EQ(mb.GetImageInfo(1), nullptr);
  mb.SetImageTag(3, 9);  // ignored
  mb.SetImageDelayTime(-1, 5);
  // A valid entry has the window colour as its default, which differs from the 0 given for a bad
  // index.
  EXPECT_EQ(mb.GetImageBackground(0), clWindow);

  TIEBitmap out;
  // Operations that need pixels raise where the getters above stay neutral, and the text tells a
  // bad index from an entry that has no image.
  EXPECT_EQ(RaisedMessage([&] { mb.CopyToIEBitmap(1, &out); }), "Index out of bounds (1)");
  EXPECT_EQ(RaisedMessage([&] { mb.CopyToIEBitmap(0, &out); }), "Bitmap is unavailable");
  EXPECT_EQ(RaisedMessage([&] { mb.Flip(0, fdHorizontal); }), "Bitmap is unavailable");
  EXPECT_EQ(mb.GetTIEBitmap(0), nullptr);  // an entry without image
}

TEST(MultiBitmap, ParseFilenameAndIndex) {
  pixtest::TTempDir dir;
  // A file that really exists under a name containing "::2"; the last two cases depend on finding
  // it on disk.
  const std::string colonFile = dir.File("odd::2");
  const char one = 0;
  pixtest::WriteFileBytes(colonFile, &one, 1);
  struct Case {
    std::string name, file;
    int32_t index;
  };
  // The split is at the first "::" unless a longer part of the name is an existing file:
  // "/x/a::b::4" becomes "/x/a", and "b::4" is no number, so the index is 0. Text, nothing, a
  // negative number and one too large for 32 bits all give 0 as well.
  const std::vector<Case> cases = {
      {"/x/a.tif::3", "/x/a.tif", 3},
      {"/x/a.tif::x", "/x/a.tif", 0},
      {"/x/a.tif::", "/x/a.tif", 0},
      {"/x/a.tif::-2", "/x/a.tif", 0},
      {"/x/a.tif::99999999999", "/x/a.tif", 0},
      {"/x/a::b::4", "/x/a", 0},
      {"/x/a.tif", "/x/a.tif", 0},
      {"", "", 0},
      {colonFile, colonFile, 0},  // an existing file keeps its whole name
      {colonFile + "::1", colonFile, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Start values that no case expects, so an output left unwritten shows, even for the empty
    // name.
    std::string f = "junk";
    int32_t i = -7;
    IEParseFilenameAndIndex(c.name, f, i);
    EXPECT_EQ(f, c.file);
    EXPECT_EQ(i, c.index);
  }
}

TEST(MultiBitmap, ReadOnDemandListsPagesAndLoadsOnFirstUse) {
  pixtest::TTempDir dir;
  const std::string f = WriteTIFF(dir, "five.tif", 5);
  TIECustomMultiBitmap mb(false);
  // The last argument asks for reading on demand: the pages are counted and listed by name, but
  // none is decoded.
  ASSERT_TRUE(mb.Read(f, nullptr, false, true));
  ASSERT_EQ(mb.Count(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(mb.GetImageFileName(i), f + "::" + std::to_string(i));
    EXPECT_TRUE(mb.GetImageInfo(i)->OnDemand);
    EXPECT_EQ(mb.GetImageInfo(i)->image, nullptr);  // no pixels yet
  }
  EXPECT_EQ(mb.ImageList()->ImageCount(), 0);
  // Cleared so that the check further down sees only what loading does.
  mb.SetModified(false);

  // The first request for the bitmap loads page 3, which is 10 + 3 wide.
  TIEBitmap* b = mb.GetTIEBitmap(3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), 13);
  EXPECT_EQ(b->Height(), 8);
  // Gives back what GetTIEBitmap lent; false says that the pixels were not changed.
  mb.ReleaseBitmap(3, false);
  EXPECT_EQ(mb.GetImageFileName(3), f);  // the suffix is gone once loaded
  EXPECT_EQ(mb.GetImageOriginalWidth(3), 13);
  // Asking for a width is enough to load a page, which is why the store holds two images on the
  // next line.
  EXPECT_EQ(mb.GetImageWidth(1), 11);
  EXPECT_EQ(mb.ImageList()->ImageCount(), 2);
  EXPECT_FALSE(mb.Modified());  // loading what was listed is no edit

  // A file no reader recognises goes to the media engine, which finds no frames in it: nothing
  // is listed.
  mb.Read(dir.File("missing.tif"), nullptr, false, true);
  // The failed read leaves the five listed pages as they were.
  EXPECT_EQ(mb.Count(), 5);
}

TEST(MultiBitmap, NamesLoadOnDemandAndFailuresKeepTheName) {
  pixtest::TTempDir dir;
  const std::string f = WriteTIFF(dir, "three.tif", 3);
  TIECustomMultiBitmap mb(false);
  mb.AppendImage();
  // Setting a name marks the entry for loading; the pixels come when the width is asked for.
  // Suffix 2 is the third page, so that width is 12.
  mb.SetImageFileName(0, f + "::2");
  EXPECT_TRUE(mb.GetImageInfo(0)->OnDemand);
  EXPECT_EQ(mb.GetImageInfo(0)->ID, -1);
  EXPECT_EQ(mb.GetImageWidth(0), 12);
  EXPECT_EQ(mb.GetImageFileName(0), f);

  mb.AppendImage();
  // The file has pages 0 to 2. The failed load raises and keeps the full name with its suffix, so
  // the entry still says which page was wanted.
  mb.SetImageFileName(1, f + "::7");  // no such page
  EXPECT_EQ(RaisedMessage([&] { mb.GetImageWidth(1); }), "Read Error");
  EXPECT_EQ(mb.GetImageFileName(1), f + "::7");

  // A file whose own name has "::N" is that file.
  const std::string odd = dir.File("page::1");
  {
    TVevozAdIO io;
    io.IEBitmap()->Assign(Picture(7, 3, 90).get());
    io.SaveToFile(odd, iofJPEG);
    ASSERT_FALSE(io.Aborting());
  }
  // The name exists as a whole, so "::1" is not taken for a page number and the picture 7 wide is
  // loaded.
  const int32_t k = mb.AppendImage(odd);
  EXPECT_EQ(mb.GetImageWidth(k), 7);
  // The page can also be given as a number, without a suffix in the name. The return value is the
  // new entry's index.
  EXPECT_EQ(mb.AppendImage(f, 1), 3);
  EXPECT_EQ(mb.GetImageWidth(3), 11);
}

TEST(MultiBitmap, HashesCompareImagesAndFollowChanges) {
  TIECustomMultiBitmap mb(false);
  mb.AppendImage(Picture(6, 5, 50).get());
  mb.AppendImage(Picture(6, 5, 60).get());
  mb.AppendImage(Picture(6, 5, 50).get());
  const std::string h0 = mb.GetImageHash(0);
  EXPECT_EQ(h0.size(), 32u);
  EXPECT_EQ(mb.GetImageHash(2), h0);
  EXPECT_NE(mb.GetImageHash(1), h0);
  // The lookup ignores the case of the hash text.
  std::string upper = h0;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_EQ(mb.IndexOf(upper), 0);
  // An empty hash must match nothing, since an entry whose hash has not been computed holds an
  // empty one too.
  EXPECT_EQ(mb.IndexOf(std::string()), -1);
  // A newly made picture is found by its content, not by its address.
  EXPECT_EQ(mb.IndexOf(Picture(6, 5, 60).get()), 1);

  TIEBitmap* b = mb.GetTIEBitmap(2);
  b->SetPixels_ie24RGB(3, 3, TRGB{9, 9, 9});
  // True reports the pixels as changed, which drops the stored hash; the next request computes a
  // new one. Without it the entry would keep the hash of the old picture.
  mb.ReleaseBitmap(2, true);
  EXPECT_TRUE(mb.GetImageInfo(2)->Hash.empty());
  EXPECT_NE(mb.GetImageHash(2), h0);
  // Replacing the image must drop the hash as well. Equal content brings back the first value. The
  // cast picks the overload for a base bitmap.
  mb.SetImage(2, static_cast<TIEBaseBitmap*>(Picture(6, 5, 50).get()));
  EXPECT_EQ(mb.GetImageHash(2), h0);
}

TEST(MultiBitmap, ChangesAreNotified) {
  TIECustomMultiBitmap mb(false);
  std::vector<int32_t> seen;
  mb.OnChanged = [&](TObject* s, int32_t idx) {
    EXPECT_EQ(s, &mb);
    seen.push_back(idx);
  };
  mb.AppendImage(Picture(3, 3, 1).get());
  EXPECT_TRUE(mb.Modified());
  mb.SetModified(false);
  mb.SetImageDelayTime(0, 120);
  mb.DeleteImage(0);
  // -1 reports a change to the list as a whole, such as adding or deleting, and other values name
  // the entry. The order of the reports is part of the check.
  EXPECT_EQ(seen, (std::vector<int32_t>{-1, 0, 0, -1}));
  EXPECT_TRUE(mb.Modified());
}

TEST(MultiBitmap, TransformsWriteBack) {
  TIECustomMultiBitmap mb(false);
  mb.AppendImage(Picture(8, 4, 70).get());
  mb.AppendImage(Picture(2, 6, 70).get());
  mb.Flip(0, fdHorizontal);
  TIEBitmap out;
  mb.CopyToIEBitmap(0, &out);
  // The flip moves the marker from column 0 to column 7 of a picture 8 wide. Its r is 3 because r
  // is the third value of a TRGB.
  EXPECT_EQ(out.GetPixels_ie24RGB(7, 0).r, 3);
  std::vector<int32_t> progress;
  mb.OnProgress = [&](TObject*, int32_t p) { progress.push_back(p); };
  // Scales both entries by two: width 8 becomes 16 and height 6 becomes 12.
  mb.ResampleAll(2.0);
  EXPECT_EQ(mb.GetImageWidth(0), 16);
  EXPECT_EQ(mb.GetImageHeight(1), 12);
  EXPECT_EQ(progress.front(), 0);
  // Locks taken during the run must all be given back.
  EXPECT_EQ(mb.LockUpdateCount(), 0);
}

TEST(MultiBitmap, VirtualModeAsksTheEvent) {
  TIECustomMultiBitmap mb(false);
  int32_t asked = 0;
  // Stands in for stored entries: the size follows from the index, as 10 + idx by 5. img and p may
  // be null when the caller wants only part of the answer, so each is tested before it is filled.
  mb.OnGetVirtual = [&](TObject*, int32_t idx, int32_t& w, int32_t& h, TIEBitmap* img, TIOParams* p) {
    ++asked;
    w = 10 + idx;
    h = 5;
    if (img) img->Assign(Picture(w, h, 11).get());
    if (p) p->SetJPEG_Quality(40 + idx);
  };
  mb.SetIsVirtual(true);
  mb.SetVirtualCount(3);
  ASSERT_EQ(mb.Count(), 3);
  EXPECT_EQ(mb.GetImageWidth(2), 12);
  // The event delivers no bit count, so it stays 0.
  EXPECT_EQ(mb.GetImageBitCount(2), 0);
  EXPECT_EQ(mb.GetParams(1)->JPEG_Quality(), 41);
  TIEBitmap* b = mb.GetTIEBitmap(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), 11);
  mb.ReleaseBitmap(1, false);
  TIEBitmap out;
  mb.CopyToIEBitmap(0, &out);
  EXPECT_EQ(out.Width(), 10);
  EXPECT_NE(mb.GetImageInfo(1), nullptr);
  // In virtual mode there is no picture to store, so inserting only raises the virtual count.
  mb.InsertImage(0);
  EXPECT_EQ(mb.VirtualCount(), 4);
  EXPECT_EQ(mb.Count(), 4);
  EXPECT_EQ(RaisedMessage([&] { mb.Read("x.tif", nullptr, false, true); }),
            "Unsupported operation for virtual multi-bitmap");
  EXPECT_EQ(mb.GetImageHash(0), "");
  // Leaving virtual mode empties the collection, as there were no stored images behind the count.
  mb.SetIsVirtual(false);
  EXPECT_EQ(mb.Count(), 0);
}

TEST(MultiBitmap, DocumentsGoThroughTheMultiImageComponent) {
  pixtest::TTempDir dir;
  TIECustomMultiBitmap mb(false);
  mb.AppendImage(Picture(9, 4, 70).get());
  mb.AppendImage(Picture(5, 3, 20).get());
  const std::string file = dir.File("doc.tif");
  EXPECT_TRUE(mb.Write(file));
  TIECustomMultiBitmap back(false);
  TIOMultiParams params;
  // Read without the on-demand argument. The parameter list passed in receives one set for each
  // page.
  EXPECT_TRUE(back.Read(file, &params));
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.GetImageWidth(0), 9);
  EXPECT_EQ(back.GetImageWidth(1), 5);
  EXPECT_EQ(params.Count(), 2);
  // Filling a collection from a file does not count as an edit.
  EXPECT_FALSE(back.Modified());
  // A format without a multi-image writer writes nothing.
  EXPECT_FALSE(mb.Write(dir.File("doc.png")));
}

TEST(MultiBitmap, AReadThatListsNothingSaysWhy) {
  pixtest::TTempDir dir;
  const std::string good = WriteTIFF(dir, "two.tif", 2);
  ASSERT_TRUE(pixtest::WriteFileText(dir.File("empty.tif"), ""));
  ASSERT_TRUE(pixtest::WriteFileText(dir.File("junk.tif"), std::string(64, 'j')));
  // One row for each way a read can list nothing. On demand the three bad files give false; loaded
  // at once, the missing one raises while the unreadable one gives false. Says is a part of the
  // text that LastIOError must hold in every case.
  struct TCase {
    const char* File;
    bool OnDemand;
    bool Raises; // the multi-image component's error for a file it cannot open
    const char* Says;
  } cases[] = {
      {"missing.tif", true, false, "No such file"},
      {"empty.tif", true, false, "is empty"},
      {"junk.tif", true, false, "holds no image that can be read"},
      {"missing.tif", false, true, "No such file"},
      {"junk.tif", false, false, "TIFF: no TIFF header"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.File) + (c.OnDemand ? " on demand" : ""));
    TIECustomMultiBitmap mb(false);
    // A successful read first, so that the error found later comes from the failing read.
    ASSERT_TRUE(mb.Read(good));
    EXPECT_EQ(mb.LastIOError(), "");
    // Emptied so that a count of 0 afterwards means nothing was listed.
    mb.Clear();
    // Stays true when the call raises; the check after it therefore looks at the result only for
    // rows that return one.
    bool read = true;
    if (c.Raises)
      EXPECT_THROW(mb.Read(dir.File(c.File), nullptr, false, c.OnDemand), EIEException);
    else
      read = mb.Read(dir.File(c.File), nullptr, false, c.OnDemand);
    EXPECT_FALSE(read && !c.Raises);
    EXPECT_EQ(mb.Count(), 0);
    EXPECT_NE(mb.LastIOError().find(c.Says), std::string::npos) << mb.LastIOError();
  }
  // A write that fails says why as well (a format without a multi-image writer); one that
  // succeeds clears it.
  TIECustomMultiBitmap mb(false);
  mb.AppendImage(Picture(9, 4, 70).get());
  EXPECT_FALSE(mb.Write(dir.File("x.png")));
  EXPECT_FALSE(mb.LastIOError().empty());
  EXPECT_TRUE(mb.Write(dir.File("x.tif")));
  EXPECT_EQ(mb.LastIOError(), "");
}

TEST(MultiBitmap, ImagesGoOutThroughTheSingleImageComponent) {
  pixtest::TTempDir dir;
  TIECustomMultiBitmap mb(false);
  mb.AppendImage(Picture(9, 4, 70).get());
  mb.GetParams(0)->SetTIFF_Compression(ioTIFF_PACKBITS);
  mb.GetImageToFile(0, dir.File("one.tif"));
  TIEBitmap back;
  TIOParams p;
  ASSERT_TRUE(back.Read(dir.File("one.tif"), &p));
  EXPECT_EQ(back.Width(), 9);
  EXPECT_EQ(p.TIFF_Compression(), ioTIFF_PACKBITS);  // the entry's parameters were used
  mb.AppendImage();
  EXPECT_EQ(RaisedMessage([&] { mb.GetImageToFile(1, dir.File("two.tif")); }), "Bitmap is unavailable");
  EXPECT_THROW(mb.GetImageToFile(0, dir.File("no/such/dir/x.tif")), EIEException);
  // Both failed calls above must leave the store intact: its one image is back and can be borrowed
  // again below.
  EXPECT_EQ(mb.ImageList()->ImageCount(), 1);  // the image went back to the store
  EXPECT_NE(mb.GetTIEBitmap(0), nullptr);
  mb.ReleaseBitmap(0, false);
}

// ---- Snapshots ----

class Snapshot : public ::testing::Test {
protected:
  // Three entries that differ in what they carry, so a value restored to the wrong entry shows.
  // Only the first two have images, and one text has a letter outside ASCII to cover the encoding.
  void SetUp() override {
    src.AppendImage(Picture(12, 7, 30).get());
    src.AppendImage(Picture(5, 9, 200).get());
    src.AppendImage();  // an entry without image
    src.SetImageTag(0, 42);
    src.SetImageDelayTime(1, 150);
    src.GetImageInfo(0)->TopText = "top ä";
    src.GetImageInfo(1)->InfoText = "info";
    src.GetImageInfo(2)->BottomText = "bottom";
    // Written directly into the entry: SetImageFileName would mark it for loading, and this file
    // does not exist.
    src.GetImageInfo(2)->Filename = "/pics/a.tif::4";
    src.GetImageInfo(1)->Checked = true;
    src.GetImageDictionary(1)->Insert("author", "me");
    src.GetParams(1)->SetJPEG_Quality(61);
    src.GetParams(1)->SetTIFF_Compression(ioTIFF_LZW);
  }
  TIECustomMultiBitmap src{false};
};

TEST_F(Snapshot, RoundTripRestoresImagesEntriesAndParameters) {
  for (bool compressed : {true, false}) {
    SCOPED_TRACE(compressed);
    TMemoryStream s;
    TIESaveSnapshotOptions o{iessoSaveIOParams};
    if (compressed) o += iessoCompressed;
    src.SaveSnapshot(&s, o);
    // Saving leaves the position at the end, so the stream is rewound before loading.
    s.SetPosition(0);
    TIECustomMultiBitmap dst(false);
    // The target starts with a picture of its own and with parameters off; loading has to replace
    // the one and switch on the other.
    dst.AppendImage(Picture(3, 3, 3).get());
    dst.SetParamsEnabled(false);
    ASSERT_TRUE(dst.LoadSnapshot(&s));
    ASSERT_EQ(dst.Count(), 3);
    EXPECT_TRUE(dst.ParamsEnabled());
    EXPECT_EQ(dst.ParamsList()->Count(), 3);
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(dst.GetImageHash(i), src.GetImageHash(i));
    EXPECT_EQ(dst.GetImageInfo(2)->image, nullptr);
    EXPECT_EQ(dst.GetImageTag(0), 42);
    EXPECT_EQ(dst.GetImageDelayTime(1), 150);
    EXPECT_EQ(dst.GetImageInfo(0)->TopText, "top ä");
    EXPECT_EQ(dst.GetImageInfo(1)->InfoText, "info");
    EXPECT_EQ(dst.GetImageInfo(2)->BottomText, "bottom");
    EXPECT_EQ(dst.GetImageFileName(2), "/pics/a.tif::4");
    EXPECT_TRUE(dst.GetImageInfo(1)->Checked);
    EXPECT_EQ(dst.GetImageDictionary(1)->GetString("author"), "me");
    EXPECT_EQ(dst.GetParams(1)->JPEG_Quality(), 61);
    EXPECT_EQ(dst.GetParams(1)->TIFF_Compression(), ioTIFF_LZW);
    // The entries must belong to the collection that loaded them, not to the one that saved them.
    EXPECT_EQ(dst.GetImageInfo(0)->parent, &dst);
  }
}

TEST_F(Snapshot, FilesAreReplacedWhole) {
  pixtest::TTempDir dir;
  const std::string f = dir.File("shot.mbs");
  const char old[3] = {'o', 'l', 'd'};
  // The file already exists with other content, which the snapshot has to replace.
  pixtest::WriteFileBytes(f, old, 3);
  src.SaveSnapshot(f);
  TIECustomMultiBitmap dst(false);
  ASSERT_TRUE(dst.LoadSnapshot(f));
  EXPECT_EQ(dst.Count(), 3);
  EXPECT_EQ(dst.GetImageHash(1), src.GetImageHash(1));
  EXPECT_THROW(src.SaveSnapshot(dir.File("no/such/folder/shot.mbs")), EIEException);
  EXPECT_THROW(dst.LoadSnapshot(dir.File("missing.mbs")), EIEException);
  // The failed load above must not have emptied the collection.
  EXPECT_EQ(dst.Count(), 3);
}

TEST_F(Snapshot, RefusedOrDamagedSnapshotsKeepTheCollection) {
  TMemoryStream good;
  src.SaveSnapshot(&good, TIESaveSnapshotOptions{iessoCompressed});
  const auto* g = static_cast<const uint8_t*>(good.Memory());
  const std::vector<uint8_t> bytes(g, g + good.Size());

  // Puts the bytes into a stream set to its start. An empty vector skips the write and gives an
  // empty stream.
  auto withBytes = [&](std::vector<uint8_t> b) {
    auto s = std::make_unique<TMemoryStream>();
    if (!b.empty()) s->WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    s->SetPosition(0);
    return s;
  };
  // Magic: 4 + 16 bytes, then version at 20, check value at 21..24, compressed flag at 25.
  auto oldCheck = bytes;
  oldCheck[20] = 100;
  oldCheck[21] = 101;
  auto wrongMagic = bytes;
  wrongMagic[5] = 'X';
  auto hugeMagic = bytes;
  // Byte 3 is the highest of the little-endian length, so 16 turns into more than two billion. It
  // has to be refused before anything of that size is read.
  hugeMagic[3] = 0x7F;
  auto truncated = bytes;
  truncated.resize(bytes.size() - 10);
  auto flipped = bytes;
  // Byte 40 lies behind the header, so the snapshot is recognised and fails only when its content
  // is read.
  flipped[40] ^= 0xFF;

  TIECustomMultiBitmap dst(false);
  dst.AppendImage(Picture(4, 4, 77).get());
  const std::string keep = dst.GetImageHash(0);
  // A header that is not accepted gives false, while damage behind an accepted header raises. In
  // both cases the collection keeps its one picture, which the hash confirms at the end.
  EXPECT_FALSE(dst.LoadSnapshot(withBytes(oldCheck).get()));
  EXPECT_FALSE(dst.LoadSnapshot(withBytes(wrongMagic).get()));
  EXPECT_FALSE(dst.LoadSnapshot(withBytes(hugeMagic).get()));
  EXPECT_FALSE(dst.LoadSnapshot(withBytes({}).get()));
  EXPECT_THROW(dst.LoadSnapshot(withBytes(truncated).get()), EIEException);
  EXPECT_THROW(dst.LoadSnapshot(withBytes(flipped).get()), EIEException);
  ASSERT_EQ(dst.Count(), 1);
  EXPECT_EQ(dst.GetImageHash(0), keep);
}

TEST_F(Snapshot, TwoEntriesNamingOneImageAreRefused) {
  TMemoryStream s;
  // Saved uncompressed and without parameters: the entries are then plain bytes that can be
  // patched, and they close the stream.
  src.SaveSnapshot(&s, TIESaveSnapshotOptions{});
  // Make entry 1 name image 0: find its stored index (1) right after entry 0's dictionary text.
  TMemoryStream probe;
  src.GetImageInfo(1)->SaveToStream(&probe, false, src.ImageList(), nullptr);
  const auto* all = static_cast<uint8_t*>(s.Memory());
  const auto* e1 = static_cast<const uint8_t*>(probe.Memory());
  // Entries 1 and 2 are the last things written, so entry 1 begins at the total size less the
  // sizes of both. Each is saved again on its own to learn its size.
  const int64_t at = s.Size() - probe.Size() - [&] {
    TMemoryStream p2;
    src.GetImageInfo(2)->SaveToStream(&p2, false, src.ImageList(), nullptr);
    return p2.Size();
  }();
  // Confirms that the offset is right before the byte is changed; otherwise the patch could hit
  // something else and the load would fail for another reason.
  ASSERT_EQ(std::memcmp(all + at, e1, 4), 0);
  // The low byte of the stored index goes from 1 to 0, so entries 0 and 1 both name image 0.
  static_cast<uint8_t*>(s.Memory())[at] = 0;
  s.SetPosition(0);
  TIECustomMultiBitmap dst(false);
  EXPECT_EQ(RaisedMessage([&] { dst.LoadSnapshot(&s); }),
            "File stream is corrupt: image collection snapshot lists one image twice");
  EXPECT_EQ(dst.Count(), 0);
}

TEST(SnapshotEntry, OldLayoutsAreRead) {
  // Version 4: 8-bit-free wide name, Int32 delay, no tag, legacy caption records, no tick.
  TMemoryStream s;
  // Writes four raw bytes, the form of each number in this layout.
  auto i32 = [&](int32_t v) { s.WriteBuffer(&v, 4); };
  // The order of the writes is the layout: image index, background, name, ID, delay, then the
  // three captions. An index of -1 means an entry without an image, so no image list is needed to
  // read it.
  i32(-1);
  i32(0x123456);
  IESaveWideStringToStream(&s, "name.png");
  i32(7);
  i32(250);
  for (const char* text : {"T", "I", "B"}) pixtest::WriteLegacyCaption(s, text);
  s.SetPosition(0);
  auto info = TIEImageInfo::CreateFromStream(nullptr, &s, 4, false, nullptr, nullptr);
  EXPECT_EQ(info->Background, 0x123456u);
  EXPECT_EQ(info->Filename, "name.png");
  EXPECT_EQ(info->ID, 7);
  EXPECT_EQ(info->DTime, 250);
  EXPECT_EQ(info->TopText, "T");
  EXPECT_EQ(info->InfoText, "I");
  EXPECT_EQ(info->BottomText, "B");
  // The record must be consumed to its last byte, or the next entry in a real stream would be read
  // from the wrong place.
  EXPECT_EQ(s.Position(), s.Size());
}

}  // namespace
