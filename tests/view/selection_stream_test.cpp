// The selection stream: a save read back whole, the older layouts built by hand, fitting a stored
// selection to another bitmap, the stack of saved selections, merging, and damaged streams that
// must raise and leave the selection as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "layers/layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "view/vectorized_selection.h"
#include "view/vevozad_view.h"
#include "../support/byte_writer.h"
#include "../support/memory_stream.h"
#include "../support/raised_message.h"
#include "../support/temp_files.h"
#include "view_test_support.h"

namespace {

using pixtest::RaisedMessage;
using pixtest::SetStreamBytes;
using pixtest::StreamBytes;
using V = TVevozAdView;

std::unique_ptr<V> ImageView(int32_t W, int32_t H) {
  auto v = std::make_unique<V>();
  v->GetIEBitmap()->Allocate(W, H, ie24RGB);
  v->SetSelectionBase(iesbBitmap);
  return v;
}

// A rectangle selection in bitmap pixels, rasterised.
void SelectBox(V& v, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  v.SelectRect(x1, y1, x2, y2, iespReplace, false, true);
  v.EndSelect();
}

std::vector<uint8_t> Saved(V& v) {
  TMemoryStream m;
  v.SaveSelectionToStream(&m);
  return StreamBytes(m);
}

bool Load(V& v, const std::vector<uint8_t>& Bytes, V::TIERSOptions Options = V::iersNone) {
  TMemoryStream m;
  SetStreamBytes(m, Bytes);
  return v.LoadSelectionFromStream(&m, Options);
}

// A stored selection written field by field: Version 0 leaves the version field out; before
// 100001 the points block has no values and there is no layout. The mask holds the rectangle
// Box (inclusive) at Depth.
std::vector<uint8_t> Stored(int32_t Version, int32_t W, int32_t H, int32_t Depth, const TRect& Box,
                            int32_t Layout = 1) {
  pixtest::TByteWriter b;
  if (Version) b.I32(Version);
  b.I32(W);
  b.I32(H);
  b.I32(4);
  for (TPoint p : {TPoint{Box.Left, Box.Top}, TPoint{Box.Right + 1, Box.Top}, TPoint{Box.Right + 1, Box.Bottom + 1},
                   TPoint{Box.Left, Box.Bottom + 1}}) {
    b.I32(p.X);
    b.I32(p.Y);
  }
  for (int32_t v : {Box.Left, Box.Top, Box.Right + 1, Box.Bottom + 1}) b.I32(v);
  if (Version >= 100001) {
    b.I32(1);
    b.I32(200);
  }
  b.U8(1);
  b.I32(0);
  b.I32(0);
  if (Version >= 100001) b.I32(Layout);
  b.I32(Depth);
  for (int32_t v : {Box.Left, Box.Top, Box.Right, Box.Bottom}) b.I32(v);
  b.U8(0);
  TIEMask m;
  m.AllocateBits(W, H, Depth);
  m.SetRectangle(Box.Left, Box.Top, Box.Right, Box.Bottom, Depth == 1 ? 1 : 200);
  const uint8_t* bits = m.Bits();
  b.b.insert(b.b.end(), bits, bits + m.Rowlen() * H);
  return b.b;
}

TEST(SelectionStream, SaveThenLoadGivesTheSameSelection) {
  for (int32_t depth : {1, 8}) {
    SCOPED_TRACE(depth);
    auto v = ImageView(50, 40);
    SelectBox(*v, 5, 7, 30, 21);
    v->SetSelectionMaskDepth(depth);
    const std::vector<uint8_t> saved = Saved(*v);
    const std::vector<TPoint> points = v->VectorizedSelection()->Points;
    v->Deselect();
    ASSERT_FALSE(v->Selected());
    EXPECT_TRUE(Load(*v, saved));
    EXPECT_TRUE(v->Selected());
    EXPECT_EQ(v->VectorizedSelection()->Points, points);
    EXPECT_EQ(v->VectorizedSelection()->Layout, 1);
    EXPECT_EQ(v->SelectionMaskDepth(), depth);
    TIEMask* m = v->SelectionMask();
    EXPECT_EQ((TRect{m->X1(), m->Y1(), m->X2(), m->Y2()}), (TRect{5, 7, 29, 20}));
    EXPECT_EQ(Saved(*v), saved);  // points, box, flags and every row
    // The file forms carry the same stream.
    pixtest::TTempDir dir;
    v->SaveSelectionToFile(dir.File("sel.bin"));
    v->Deselect();
    EXPECT_TRUE(v->LoadSelectionFromFile(dir.File("sel.bin")));
    EXPECT_EQ(Saved(*v), saved);
  }
}

TEST(SelectionStream, OlderLayoutsGiveEachPolygonValueOneAndLayoutZero) {
  const TRect box{10, 20, 59, 39};
  // A first number of 100000 is a version without values and layout; 640 is the width of a
  // stream without version field.
  for (int32_t version : {100000, 0}) {
    SCOPED_TRACE(version);
    auto v = ImageView(640, 480);
    EXPECT_TRUE(Load(*v, Stored(version, 640, 480, 1, box)));
    EXPECT_TRUE(v->Selected());
    EXPECT_EQ(v->VectorizedSelection()->Values, std::vector<int32_t>{1});
    EXPECT_EQ(v->VectorizedSelection()->Layout, 0);
    EXPECT_EQ(v->VectorizedSelection()->PointsCount(), 4);
    TIEMask* m = v->SelectionMask();
    EXPECT_EQ((TRect{m->X1(), m->Y1(), m->X2(), m->Y2()}), box);
    EXPECT_NE(m->GetPixel(59, 39), 0);
    EXPECT_EQ(m->GetPixel(60, 39), 0);
  }
}

TEST(SelectionStream, AFullFlagIsBelievedOnlyWhereTheRowsAgree) {
  const struct {
    const char* Name;
    TRect Box;
    bool Full;
  } cases[] = {{"whole mask", {0, 0, 39, 29}, true}, {"part", {0, 0, 38, 29}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> b = Stored(100001, 40, 30, 1, c.Box);
    b[105] = 1;  // the stored full flag
    auto v = ImageView(40, 30);
    Load(*v, b);
    EXPECT_EQ(v->SelectionMask()->Full(), c.Full);
  }
}

TEST(SelectionStream, ASelectionForALargerImageIsMovedInsideOrCut) {
  const std::vector<uint8_t> stored = Stored(100001, 640, 480, 8, TRect{450, 100, 600, 149});
  const struct {
    V::TIERSOptions Options;
    int32_t X1, X2;
  } cases[] = {{V::iersMoveToAdapt, 349, 499}, {V::iersNone, 450, 499}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Options));
    auto v = ImageView(500, 480);
    EXPECT_TRUE(Load(*v, stored, c.Options));
    TIEMask* m = v->SelectionMask();
    EXPECT_EQ(m->Width(), 500);
    EXPECT_EQ(m->Height(), 480);
    EXPECT_EQ((TRect{m->X1(), m->Y1(), m->X2(), m->Y2()}), (TRect{c.X1, 100, c.X2, 149}));
    EXPECT_EQ(m->GetPixel(c.X1, 100), 200);
    EXPECT_EQ(m->GetPixel(c.X1 - 1, 100), 0);
  }
}

TEST(SelectionStream, ASelectionFollowsTheCurrentLayer) {
  // Stored while the layer was at (0, 0); the layer is now at (-10, 5): the mask moves by
  // (10, -5).
  auto v = ImageView(100, 80);
  SelectBox(*v, 20, 30, 40, 50);
  const std::vector<uint8_t> saved = Saved(*v);
  v->CurrentLayer()->SetPosX(-10);
  v->CurrentLayer()->SetPosY(5);
  EXPECT_TRUE(Load(*v, saved, V::iersSyncLayers));
  TIEMask* m = v->SelectionMask();
  EXPECT_EQ((TRect{m->X1(), m->Y1(), m->X2(), m->Y2()}), (TRect{30, 25, 49, 44}));
  EXPECT_TRUE(v->VectorizedSelection()->IsEmpty());
}

TEST(SelectionStream, SavedSelectionsFormAStack) {
  auto v = ImageView(60, 60);
  EXPECT_FALSE(v->RestoreSelection(true, V::iersNone));
  EXPECT_FALSE(v->DiscardSavedSelection());
  SelectBox(*v, 1, 1, 10, 10);
  v->SaveSelection();
  SelectBox(*v, 20, 20, 40, 30);
  const std::vector<uint8_t> second = Saved(*v);
  v->SaveSelection();
  v->Deselect();
  EXPECT_TRUE(v->RestoreSelection(false, V::iersNone));  // kept: can come back again
  EXPECT_EQ(v->SavedSelectionsCount(), 2);
  v->Deselect();
  EXPECT_TRUE(v->RestoreSelection(true, V::iersNone));
  EXPECT_EQ(Saved(*v), second);
  EXPECT_EQ(v->SavedSelectionsCount(), 1);
  EXPECT_TRUE(v->DiscardSavedSelection());
  EXPECT_EQ(v->SavedSelectionsCount(), 0);
}

TEST(SelectionStream, MergeAddsTheStoredMaskInsideBothMasks) {
  // Into an empty selection: the stored mask, mask-only.
  auto v = ImageView(80, 60);
  SelectBox(*v, 10, 10, 30, 20);
  const std::vector<uint8_t> stored = Saved(*v);
  v->Deselect();
  TMemoryStream m;
  SetStreamBytes(m, stored);
  EXPECT_TRUE(v->MergeSelectionFromStream(&m));
  EXPECT_TRUE(v->Selected());
  EXPECT_TRUE(v->VectorizedSelection()->IsEmpty());
  TIEMask* mask = v->SelectionMask();
  EXPECT_EQ((TRect{mask->X1(), mask->Y1(), mask->X2(), mask->Y2()}), (TRect{10, 10, 29, 19}));
  // Into a full mask: still all selected, but not full, as the stored mask was not.
  SelectBox(*v, 0, 0, 80, 60);
  v->SelectionMask()->SetRectangle(0, 0, 79, 59, 1);
  ASSERT_TRUE(v->SelectionMask()->SyncFull());
  SetStreamBytes(m, stored);
  v->MergeSelectionFromStream(&m);
  EXPECT_FALSE(v->SelectionMask()->Full());
  EXPECT_NE(v->SelectionMask()->GetPixel(79, 59), 0);
  // A selection stored for a larger image adds only what lies inside the view's mask.
  auto small = ImageView(40, 30);
  SetStreamBytes(m, Stored(100001, 640, 480, 8, TRect{20, 15, 600, 400}));
  EXPECT_TRUE(small->MergeSelectionFromStream(&m));
  mask = small->SelectionMask();
  EXPECT_EQ((TRect{mask->X1(), mask->Y1(), mask->X2(), mask->Y2()}), (TRect{20, 15, 39, 29}));
  EXPECT_EQ(mask->GetPixel(39, 29), 200);
}

TEST(SelectionStream, DamagedStreamsRaiseAndKeepTheSelection) {
  const std::vector<uint8_t> good = Stored(100001, 64, 48, 8, TRect{4, 4, 20, 20});
  auto patched = [&](size_t At, int32_t Value) {
    std::vector<uint8_t> b = good;
    for (int i = 0; i < 4; ++i) b[At + i] = uint8_t(uint32_t(Value) >> (8 * i));
    return b;
  };
  // Offsets: version 0, width 4, height 8, points from 12 (count, 4 points, box, 1 value: 60
  // bytes), selected 72, layer 73, layout 81, depth 85, box 89.
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"depth 24", patched(85, 24)},
      {"depth 0", patched(85, 0)},
      {"beyond the pixel limit", patched(4, 1 << 30)},
      {"rows past the end", patched(8, 4800)},
      {"negative height", patched(8, -3)},
      {"box outside", patched(89 + 8, 64)},
      {"box reversed", patched(89, 30)},
      {"layout", patched(81, 7)},
      {"point count", patched(12, 1 << 28)},
  };
  auto v = ImageView(64, 48);
  SelectBox(*v, 30, 30, 40, 40);
  const std::vector<uint8_t> before = Saved(*v);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_NE(RaisedMessage([&] { Load(*v, c.Bytes); }), "");
    EXPECT_EQ(Saved(*v), before);
  }
  // Every stream cut short, for loading and merging alike.
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> cut(good.begin(), good.begin() + int64_t(n));
    EXPECT_NE(RaisedMessage([&] { Load(*v, cut); }), "");
    TMemoryStream m;
    SetStreamBytes(m, cut);
    EXPECT_NE(RaisedMessage([&] { v->MergeSelectionFromStream(&m); }), "");
    ASSERT_EQ(Saved(*v), before);
  }
}

TEST(SelectionStream, TheZoomRectangleGivesBackTheSelectionInForce) {
  auto v = viewtest::ShownView(200, 150);
  v->IEBitmap()->Allocate(400, 300, ie24RGB);
  v->Update();
  v->SetSelectionBase(iesbBitmap);
  SelectBox(*v, 30, 40, 90, 80);
  v->SetSelectionBase(iesbClientArea);
  const std::vector<uint8_t> before = Saved(*v);
  v->SetMouseInteractGeneral({miSelectZoom});
  v->DoMouseDown(mbLeft, {ssLeft}, 20, 20);
  v->DoMouseMove({ssLeft}, 120, 70);
  v->DoMouseUp(mbLeft, {}, 120, 70);
  EXPECT_DOUBLE_EQ(v->ZoomX(), 200);
  EXPECT_TRUE(v->Selected());
  EXPECT_EQ(Saved(*v), before);
  EXPECT_EQ(v->SavedSelectionsCount(), 0);
}

} // namespace
