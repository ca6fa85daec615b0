// Point lists of the drawing engines, and metafiles: their headers read by our own parser from
// fixtures made here, and playback of a small picture into a canvas.
#include "bitmap/metafile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/ie_canvas.h"
#include "bitmap/point_list.h"
#include "core/settings.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/gui_app.h"
#include "support/wmf_records.h"

namespace {

// ---- Point lists ----

TEST(PointList, AllocateKeepsOrReplacesTheRoom) {
  TIEDPointsList l;
  // Room is taken at twice the requested count, so 3 points make room for 6.
  l.Allocate(3);
  EXPECT_EQ(l.PtCount, 3);
  EXPECT_EQ(l.AllocPtCount(), 6);
  l.Pts[0] = TDPoint{1.5, 2.5};
  const TDPoint* room = l.Pts;
  // Five still fits the room of 6, so the pointer has to stay the same. Seven does not fit below,
  // and the room becomes 14.
  l.Allocate(5);
  EXPECT_EQ(l.Pts, room);
  EXPECT_EQ(l.Pts[0].X, 1.5) << "a count within the room keeps the points";
  l.Allocate(7);
  EXPECT_EQ(l.PtCount, 7);
  EXPECT_EQ(l.AllocPtCount(), 14);
  // Allocate(0) drops the count, and Clear is what sets Pts back to null.
  l.Allocate(0);
  EXPECT_EQ(l.PtCount, 0);
  l.Clear();
  EXPECT_EQ(l.Pts, nullptr);
  EXPECT_EQ(l.AllocPtCount(), 0);
}

TEST(PointList, AddPointGrowsAndKeepsThePoints) {
  TIEDPointsList l;
  l.AddPoint(1, 2);
  EXPECT_EQ(l.PtCount, 1);
  EXPECT_EQ(l.AllocPtCount(), 2);
  l.AddPoint(3, 4);
  // The third point no longer fits the room of 2, so new room for 2 * 3 = 6 is taken and the first
  // two points have to be carried over.
  l.AddPoint(5, 6);
  EXPECT_EQ(l.PtCount, 3);
  EXPECT_EQ(l.AllocPtCount(), 6);
  EXPECT_EQ(l.Pts[0], (TDPoint{1, 2}));
  EXPECT_EQ(l.Pts[1], (TDPoint{3, 4}));
  EXPECT_EQ(l.Pts[2], (TDPoint{5, 6}));
}

TEST(PointList, SetPointsAndAssign) {
  TIEDPointsList a, b;
  // The count decides, not the length of the vector: of three points given, two are taken.
  a.SetPoints(std::vector<TPoint>{{1, 2}, {3, 4}, {5, 6}}, 2);
  EXPECT_EQ(a.PtCount, 2);
  EXPECT_EQ(a.Pts[1], (TDPoint{3, 4}));
  b.AddPoint(9, 9);
  b.Assign(&a);
  EXPECT_EQ(b.PtCount, 2);
  EXPECT_EQ(b.Pts[0], (TDPoint{1, 2}));
  TObject other;
  // Both a null source and an object of another class have to end in the same EIEException.
  for (const TObject* bad : {static_cast<const TObject*>(nullptr), static_cast<const TObject*>(&other)}) {
    try {
      b.Assign(bad);
      ADD_FAILURE() << "no error";
    } catch (const EIEException& e) {
      EXPECT_STREQ(e.what(), "Invalid Source");
    }
  }
  EXPECT_EQ(b.PtCount, 2) << "a refused source changes nothing";
}

// ---- Metafile fixtures ----

using pixtest::AppendLE16;
using pixtest::AppendLE32;
using pixtest::WmfRecord;

using pixtest::Emf;
using pixtest::RedRectangleWmf;

class MetafileTest : public pixtest::TGuiSuite<"metafile_test"> {
protected:
  // The setting is global and one test below turns it off. Restoring it here, after every test,
  // keeps a failed assertion from leaving it off for the next one.
  void TearDown() override { IEGlobalSettings()->SetUseGDIPlus(true); }

  // The stream is local and gone when this returns, so the metafile has to take what it needs from
  // it during construction.
  static std::unique_ptr<TIEMetafile> Open(const std::vector<uint8_t>& Bytes) {
    TMemoryStream s;
    if (!Bytes.empty()) s.Write(Bytes.data(), int64_t(Bytes.size()));
    // Writing leaves the position at the end, and reading starts from the current position.
    s.SetPosition(0);
    return std::make_unique<TIEMetafile>(&s);
  }
};

TEST_F(MetafileTest, KindsFromTheirHeaders) {
  // The flags exclude each other except Dual, which comes on top of Plus: an EMF+ file answers
  // false to IsEmf, even when it is dual.
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Wmf, EmfOnly, Plus, Dual;
    int32_t W, H;
  } cases[] = {
      {"placeable WMF", RedRectangleWmf(true), true, false, false, false, 100, 100},
      {"plain WMF", RedRectangleWmf(false), true, false, false, false, 100, 100},
      {"EMF", Emf(-1), false, true, false, false, 100, 50},
      {"EMF+ only", Emf(0), false, false, true, false, 100, 50},
      {"EMF+ dual", Emf(1), false, false, true, true, 100, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto m = Open(c.Bytes);
    EXPECT_EQ(m->IsWmf(), c.Wmf);
    EXPECT_EQ(m->IsEmf(), c.EmfOnly);
    EXPECT_EQ(m->IsEmfPlus(), c.Plus);
    EXPECT_EQ(m->IsEmfPlusDual(), c.Dual);
    EXPECT_NEAR(m->Width(), c.W, 1);
    EXPECT_NEAR(m->Height(), c.H, 1);
  }
}

TEST_F(MetafileTest, GarbageTruncationOrNoLayerGiveAZeroHeader) {
  // Sixty bytes end inside the EMF header record, whose fixed part alone takes 88.
  std::vector<uint8_t> cut = Emf(1);
  cut.resize(60);
  std::vector<uint8_t> lying = RedRectangleWmf(false);
  lying[2] = 7; // header size must be 9
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{}, std::vector<uint8_t>(300, 0xAB), cut, lying}) {
    auto m = Open(bytes);
    EXPECT_EQ(m->Handle(), nullptr);
    EXPECT_EQ(m->Width(), 0);
    EXPECT_EQ(m->Header().Type_, 0u);
    EXPECT_FALSE(m->IsWmf() || m->IsEmf() || m->IsEmfPlus());
  }
  // Without GDI+ even a valid file gets no handle and a zero size, the same state as garbage.
  // TearDown turns it on again.
  IEGlobalSettings()->SetUseGDIPlus(false);
  auto m = Open(RedRectangleWmf(true));
  EXPECT_EQ(m->Handle(), nullptr);
  EXPECT_EQ(m->Width(), 0);
}

// Every prefix of a valid file is read without reading past it.
TEST_F(MetafileTest, HeaderParserStaysInsideItsBytes) {
  for (const std::vector<uint8_t>& full : {RedRectangleWmf(true), RedRectangleWmf(false), Emf(1)}) {
    for (size_t n = 0; n <= full.size(); ++n) {
      // The copy is exactly n bytes long, so a read past the prefix leaves the allocation, where a
      // memory checker can see it. The test expects no result, only that the parser returns.
      std::vector<uint8_t> part(full.begin(), full.begin() + int64_t(n));
      TIEMetafileHeader h;
      IEReadMetafileHeader(part.data(), int64_t(part.size()), h);
    }
  }
}

TEST_F(MetafileTest, DrawPaintsThePictureScaledIntoTheRectangle) {
  for (bool placeable : {true, false}) {
    SCOPED_TRACE(placeable ? "placeable" : "plain");
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(220, 220);
    for (int32_t y = 0; y < 220; ++y)
      std::memset(bmp->ScanLine(y), 0xFF, size_t(bmp->RowLength()));
    auto m = Open(RedRectangleWmf(placeable));
    ASSERT_NE(m->Handle(), nullptr);
    {
      // A picture point p lands at 10 + 2 * p, so the rectangle 20 .. 60 of the fixture becomes 50
      // .. 130. The block ends the canvas before the pixels are read.
      TIECanvas c(bmp->Canvas());
      c.Draw(m.get(), 10, 10, 200, 200); // twice the size: the rectangle covers 50 .. 130
    }
    // Rows hold blue, green, red. The result is 0xRRGGBB.
    auto rgb = [&](int32_t x, int32_t y) {
      const uint8_t* p = static_cast<const uint8_t*>(bmp->ScanLine(y)) + 3 * x;
      return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    };
    // The probes keep 5 or 6 pixels away from the edges at 50 and 130, so rounding in the scaling
    // cannot decide the outcome.
    EXPECT_EQ(rgb(90, 90), 0xFF0000u);
    EXPECT_EQ(rgb(55, 55), 0xFF0000u);
    EXPECT_EQ(rgb(125, 125), 0xFF0000u);
    EXPECT_EQ(rgb(44, 90), 0xFFFFFFu);
    EXPECT_EQ(rgb(136, 90), 0xFFFFFFu);
    EXPECT_EQ(rgb(90, 160), 0xFFFFFFu);
  }
}

// The WMF player sizes its record buffer by the header's largest record: a header that claims more
// than the file holds, or a record larger than the claim, is refused before it gets there.
TEST_F(MetafileTest, WmfWithImpossibleLargestRecordDrawsNothing) {
  // The field counts 16-bit words: 0x18000000 of them would be a buffer of 768 MiB.
  for (uint32_t largest : {0x18000000u, 1000u, 7u}) {
    SCOPED_TRACE(largest);
    std::vector<uint8_t> bytes = RedRectangleWmf(false);
    std::memcpy(bytes.data() + 12, &largest, 4); // 7: smaller than the pen record (8 words)
    auto m = Open(bytes);
    // The file still opens, since the false claim is refused only when it comes to drawing.
    ASSERT_NE(m->Handle(), nullptr);
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(100, 100);
    for (int32_t y = 0; y < 100; ++y)
      std::memset(bmp->ScanLine(y), 0xFF, size_t(bmp->RowLength()));
    {
      TIECanvas c(bmp->Canvas());
      c.Draw(m.get(), 0, 0, 100, 100);
    }
    // At scale 1 the red rectangle covers 20 .. 60, so (40, 40) would be red if the picture had
    // played. The byte read is blue, which is 0 in red and 0xFF in the white background.
    EXPECT_EQ(static_cast<const uint8_t*>(bmp->ScanLine(40))[3 * 40], 0xFF);
  }
}

// In the numbers given to Emf each record starts with its type and its size in bytes, four per
// number: the brush record has six numbers and says 24. A record that is added or changed must
// keep its size in step.
TEST_F(MetafileTest, DrawPlaysAnEnhancedMetafileAlsoWhenCutBeforeItsEnd) {
  // 100 x 50: a red brush, no pen, the rectangle (20, 10) - (60, 40).
  const std::vector<uint8_t> full =
      Emf(-1, {39, 24, 1, 0, 0x0000FF, 0, 37, 12, 1, 38, 28, 2, 5, 0, 0, 0, 37, 12, 2, 43, 24, 20, 10, 60, 40});
  // What is there is shown when the end record is missing, also with a few stray bytes after the
  // last whole record.
  std::vector<uint8_t> cut(full.begin(), full.end() - 20), stray = cut;
  // Three bytes are too few even for the type and size of another record, so playback has to stop
  // before them.
  stray.insert(stray.end(), {1, 2, 3});
  for (const std::vector<uint8_t>& bytes : {full, cut, stray}) {
    SCOPED_TRACE(bytes.size());
    auto m = Open(bytes);
    ASSERT_NE(m->Handle(), nullptr);
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(220, 120);
    for (int32_t y = 0; y < 120; ++y)
      std::memset(bmp->ScanLine(y), 0xFF, size_t(bmp->RowLength()));
    {
      TIECanvas c(bmp->Canvas());
      c.Draw(m.get(), 0, 0, 200, 100); // twice the size: about 40 .. 120 across, 20 .. 80 down
    }
    auto rgb = [&](int32_t x, int32_t y) {
      const uint8_t* p = static_cast<const uint8_t*>(bmp->ScanLine(y)) + 3 * x;
      return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    };
    // The doubled rectangle is 40 .. 120 by 20 .. 80. The inner probes lie 5 pixels or more inside
    // it, the outer ones 5 to 8 pixels outside, which leaves room for rounding.
    EXPECT_EQ(rgb(80, 50), 0xFF0000u);
    EXPECT_EQ(rgb(45, 25), 0xFF0000u);
    EXPECT_EQ(rgb(35, 50), 0xFFFFFFu);
    EXPECT_EQ(rgb(128, 50), 0xFFFFFFu);
    EXPECT_EQ(rgb(80, 88), 0xFFFFFFu);
  }
}

} // namespace
