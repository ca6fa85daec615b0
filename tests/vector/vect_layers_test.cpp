// Vector objects and layers both ways, the "VEVOZAD VECT" clipboard block and the object undo list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "core/file_helpers.h"
#include "core/progress.h"
#include "layers/angle_layer.h"
#include "layers/image_layer.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/screens.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "vector/iev_format.h"
#include "vector/vect_view.h"
#include "view/vevozad_view.h"

namespace {

// Takes layers to objects and back again. The source gets six layers besides the one it starts
// with, and five objects are expected, because neither the star nor that first layer yields one.
TEST(VectLayers, LayersBecomeObjects) {
  TVevozAdView src;
  src.IEBitmap()->Allocate(300, 200, ie24RGB);
  auto shape = [&](TIEShape s, bool locked) {
    const int32_t i = src.LayersAdd(ielkShape, 5, 6, 40, 30);
    auto* l = dynamic_cast<TIEShapeLayer*>(src.GetLayer(i));
    l->SetShape(s);
    l->SetLocked(locked);
    return i;
  };
  // The order of these calls fixes the object indexes used below. The skipped star leaves no gap,
  // so the polyline added after it becomes object 3 and the line object 4.
  shape(iesRectangle, true);
  shape(iesRoundRect, false);
  shape(iesEllipse, false);
  shape(iesStar5, false);  // no object kind: skipped
  const int32_t pi = src.LayersAdd(ielkPolyline, 10, 20, 101, 51);
  auto* pl = dynamic_cast<TIEPolylineLayer*>(src.GetLayer(pi));
  pl->SetAutoSize(false);
  // Range points run from 0 to 1000 across the layer's box, so 500 is the middle of it whatever
  // its size. The bounds are set again afterwards so that the pixel check below starts from a
  // known 101 x 51 box.
  pl->SetPoints(std::vector<TPoint>{{0, 0}, {1000, 1000}, {500, 500}}, iepbRange);
  pl->SetBounds(10, 20, 101, 51);
  // Makes sure the layer holds the point unchanged, so that a wrong pixel position later can only
  // come from the conversion to an object.
  ASSERT_EQ(pl->GetPointR(2), (TPoint{500, 500}));
  const int32_t li = src.LayersAdd(ielkLine, 0, 0, 10, 10);
  auto* ll = dynamic_cast<TIELineLayer*>(src.GetLayer(li));
  // A ruler layer in label mode has to arrive as a line with a centred quote as its ruler type,
  // and it keeps its unit. The object's kind may be a line or a line label.
  ll->SetRulerMode(iermLabel);
  ll->SetRulerUnits(ieuCentimeters);
  ll->SetLabelPosition(ielpAtStart);

  TVevozAdVect v;
  v.CopyAllLayersFrom(&src, false, true);
  ASSERT_EQ(v.ObjectsCount(), 5);
  const int32_t box = v.GetObjFromIndex(0), round = v.GetObjFromIndex(1), ell = v.GetObjFromIndex(2);
  EXPECT_EQ(v.GetObjKind(box), iekBOX);
  EXPECT_EQ(v.GetObjKind(round), iekBOX);
  EXPECT_EQ(v.GetObjKind(ell), iekELLIPSE);
  // Locked: neither moveable nor sizeable; unlocked: both.
  EXPECT_FALSE(v.GetObjStyle(box).Contains(ievsMoveable));
  EXPECT_FALSE(v.GetObjStyle(box).Contains(ievsSizeable));
  EXPECT_TRUE(v.GetObjStyle(round).Contains(ievsMoveable));
  EXPECT_TRUE(v.GetObjStyle(round).Contains(ievsSizeable));
  // The layer's position plus its size gives the right and bottom edges: 5 + 40 = 45 and 6 + 30 =
  // 36.
  EXPECT_EQ(v.GetObjRect(box), (TRect{5, 6, 45, 36}));
  // The range point (500, 500) of a 101 x 51 layer at (10, 20): 60.5 and 45.5 round to even.
  const int32_t poly = v.GetObjFromIndex(3);
  EXPECT_EQ(v.GetObjKind(poly), iekPOLYLINE);
  ASSERT_EQ(v.GetObjPolylinePointsCount(poly), 3);
  // Half of 101 is 50.5, plus the offset 10 gives 60.5, which goes down to 60. Half of 51 is 25.5,
  // plus 20 gives 45.5, which goes up to 46.
  EXPECT_EQ(v.GetObjPolylinePoints(poly, 2), (TPoint{60, 46}));
  const int32_t line = v.GetObjFromIndex(4);
  EXPECT_TRUE(v.GetObjKind(line) == iekLINE || v.GetObjKind(line) == iekLINELABEL);
  EXPECT_EQ(v.GetObjRulerType(line), iertQuoteCenter);
  EXPECT_EQ(v.GetObjRulerUnit(line), ieuCentimeters);

  // And back: the locked layer comes back locked, the unlocked one unlocked.
  TVevozAdView back;
  back.IEBitmap()->Allocate(300, 200, ie24RGB);
  v.CopyAllObjectsTo(&back);
  // A plain view already has layer 0, so object n comes back as layer n + 1. The locked box is
  // layer 1 and the ellipse layer 3.
  ASSERT_EQ(back.LayersCount(), 1 + 5);
  EXPECT_TRUE(back.GetLayer(1)->Locked());
  EXPECT_FALSE(back.GetLayer(2)->Locked());
  EXPECT_EQ(back.GetLayer(1)->Kind(), ielkShape);
  EXPECT_EQ(dynamic_cast<TIEShapeLayer*>(back.GetLayer(3))->Shape(), iesEllipse);
  EXPECT_EQ(back.GetLayer(4)->Kind(), ielkPolyline);
}

TEST(VectLayers, ObjectsBecomeLayers) {
  TVevozAdVect v;
  v.IEBitmap()->Allocate(300, 200, ie24RGB);
  const int32_t line = v.AddNewObject(iekLINE, TRect{10, 10, 100, 60}, 0xFF, false);
  // The ruler has the same rectangle and colour as the line, so the differences checked between
  // their two layers come from the kind and from the pen style set below.
  const int32_t ruler = v.AddNewObject(iekRULER, TRect{10, 10, 100, 60}, 0xFF, false);
  const int32_t arc1 = v.AddNewObject(iekARC, TRect{0, 0, 50, 50}, 0, false);
  v.SetObjArcStartingAngle(arc1, 0);
  v.SetObjArcEndingAngle(arc1, M_PI / 2);
  const int32_t arc2 = v.AddNewObject(iekARC, TRect{0, 0, 50, 50}, 0, false);
  v.SetObjArcStartingAngle(arc2, M_PI / 2);
  v.SetObjArcEndingAngle(arc2, 0);
  v.SetObjName(line, "first");
  v.SetObjPenStyle(ruler, psClear);
  // Changes the template for new objects, so the object added next without a kind of its own takes
  // this one.
  v.SetObjKind(IEV_NEW_OBJECT, iekEXTENDED);
  v.AddNewObject(false);  // no layer kind: passed over

  TVevozAdView dest;
  dest.IEBitmap()->Allocate(300, 200, ie24RGB);
  // An object without a layer counterpart is reported by -1 and leaves the destination as it was.
  // That differs from an unknown handle, which raises an exception at the end of this test.
  EXPECT_EQ(v.CopyObjectTo(v.ObjectsCount() - 1, &dest, false), -1);
  EXPECT_EQ(dest.LayersCount(), 1);
  v.CopyAllObjectsTo(&dest);
  // The layer that was there plus the line, the ruler and the two arcs. Copying everything passes
  // over the extended object and does not stop at it.
  ASSERT_EQ(dest.LayersCount(), 5);
  auto* l1 = dynamic_cast<TIELineLayer*>(dest.GetLayer(1));
  auto* l2 = dynamic_cast<TIELineLayer*>(dest.GetLayer(2));
  ASSERT_TRUE(l1 && l2);
  EXPECT_EQ(l1->Name(), "first");
  EXPECT_EQ(l1->LabelPosition(), ielpHide);
  EXPECT_EQ(l2->LabelPosition(), ielpBelow);
  EXPECT_EQ(l2->StartShape(), ieesBar);
  EXPECT_EQ(l2->EndShape(), ieesBar);
  // A clear pen has no counterpart among the line layer's checked settings other than the colour,
  // so it arrives as a border colour of none.
  EXPECT_EQ(l2->BorderColor(), clNone);
  // The ruler's layer is turned half a circle against the line's. Adding 360 before the remainder
  // makes the sign irrelevant: a difference of -180 gives 180, and one of 180 gives 540, which is
  // 180 again.
  EXPECT_NEAR(std::fmod(l2->Rotate() - l1->Rotate() + 360, 360), 180, 1e-6);
  // Arcs become polyline layers with the arc's points: 0..90 degrees is start 0, sweep 270;
  // 90..0 is start -90, sweep 90.
  TVevozAdView ref;
  // Builds a reference arc in a scratch view and compares it point by point. The reference is 51 x
  // 51 because a rectangle from 0 to 50 counts both edges. The tolerance of 15 is in thousandths
  // of the layer, about 0.8 pixel here.
  auto expectArc = [&](int32_t layer, double start, double sweep) {
    auto* got = dynamic_cast<TIEPolylineLayer*>(dest.GetLayer(layer));
    // A failed ASSERT returns from this lambda only, so the test goes on with the next call.
    ASSERT_NE(got, nullptr);
    auto* want = dynamic_cast<TIEPolylineLayer*>(ref.GetLayer(ref.LayersAdd(ielkPolyline, 0, 0, 51, 51)));
    want->SetPoints(start, sweep, 0);
    ASSERT_EQ(got->PointCount(), want->PointCount());
    // The layer of the object has a border of the pen's width, which insets its points a little.
    for (int32_t i = 0; i < got->PointCount(); ++i) {
      EXPECT_NEAR(got->GetPointR(i).X, want->GetPointR(i).X, 15) << i;
      EXPECT_NEAR(got->GetPointR(i).Y, want->GetPointR(i).Y, 15) << i;
    }
  };
  // Both cases follow one rule: the layer starts at minus the object's starting angle and sweeps
  // start minus end, brought into 0 to 360. Here 0 - 90 = -90 becomes 270, and for the next arc 90
  // - 0 stays 90.
  expectArc(3, 0, 270);
  expectArc(4, -90, 90);
  // A handle that names no object raises before anything is made.
  EXPECT_THROW(v.CopyObjectTo(99, &dest, false), EIEException);
  EXPECT_EQ(dest.LayersCount(), 5);
}

// Moves a bitmap object to another view. The source object is gone by the time the copy's picture
// is read, so the copy must not depend on it.
TEST(VectLayers, CopyToAnotherVectorViewOwnsItsBitmap) {
  TVevozAdVect a, b;
  const int32_t h = a.AddNewObject(iekBITMAP, TRect{0, 0, 9, 9}, 0, false);
  TIEBitmap pic(4, 3, ie24RGB);
  a.SetObjBitmap(h, &pic);
  const int32_t n = a.CopyObjectTo(h, &b, true);
  ASSERT_GE(n, 0);
  EXPECT_EQ(a.ObjectsCount(), 0);  // moved
  ASSERT_NE(b.GetObjBitmap(n), nullptr);
  EXPECT_EQ(b.GetObjBitmap(n)->Width(), 4);
}

TEST(VectLayers, SelectedObjectsGoInSelectionOrder) {
  TVevozAdVect v;
  v.IEBitmap()->Allocate(100, 80, ie24RGB);
  const int32_t box = v.AddNewObject(iekBOX, TRect{1, 2, 30, 40}, 0, false);
  v.AddNewObject(iekLINE, TRect{0, 0, 9, 9}, 0, false);
  const int32_t ellipse = v.AddNewObject(iekELLIPSE, TRect{5, 5, 20, 20}, 0, false);
  // The ellipse was created last but is selected first, so it must come out as layer 1, ahead of
  // the box. The line stays unselected and is left out.
  v.AddSelObject(ellipse);
  v.AddSelObject(box);
  TVevozAdView plain;
  v.CopySelectedObjectsTo(&plain);
  ASSERT_EQ(plain.LayersCount(), 3);
  auto* first = dynamic_cast<TIEShapeLayer*>(plain.GetLayer(1));
  auto* second = dynamic_cast<TIEShapeLayer*>(plain.GetLayer(2));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Shape(), iesEllipse);
  EXPECT_EQ(second->Shape(), iesRectangle);
  EXPECT_EQ(second->PosX(), 1);
  // On the way to a layer both edges count: 30 - 1 + 1 = 30.
  EXPECT_EQ(second->Width(), 30);
  EXPECT_EQ(v.ObjectsCount(), 3);  // copied, not moved
  TVevozAdVect other;
  v.CopySelectedObjectsTo(&other);
  ASSERT_EQ(other.ObjectsCount(), 2);
  EXPECT_EQ(other.GetObjKind(other.GetObjFromIndex(0)), iekELLIPSE);
}

TEST(VectLayers, AssignIntoAPlainViewBringsObjectsAsLayers) {
  TVevozAdVect v;
  v.IEBitmap()->Allocate(100, 80, ie24RGB);
  v.AddNewObject(iekBOX, TRect{1, 2, 30, 40}, 0, false);
  v.AddNewObject(iekELLIPSE, TRect{5, 5, 20, 20}, 0, false);
  TVevozAdView plain;
  // Assigning brings the picture as well as the objects: the two objects join the one layer the
  // plain view already has.
  plain.Assign(&v);
  ASSERT_EQ(plain.LayersCount(), 3);
  EXPECT_EQ(plain.IEBitmap()->Width(), 100);
  // Another vector view takes them as objects, not as layers.
  TVevozAdVect other;
  other.Assign(&v);
  EXPECT_EQ(other.LayersCount(), 1);
  EXPECT_EQ(other.ObjectsCount(), 2);
}

TEST(VectLayers, SvgExportShowsObjectsAsLayers) {
  TVevozAdVect v;
  v.IEBitmap()->Allocate(100, 80, ie24RGB);
  // Exports to memory and returns the text. The length is passed explicitly because the stream's
  // buffer is not promised to end in a zero byte.
  auto svg = [&] {
    TMemoryStream m;
    TProgressRec progress;
    v.LayersToSVG("", &m, nullptr, 0, progress);
    return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
  };
  // The export without objects has to be taken first, as the baseline the later one is measured
  // against.
  const std::string plain = svg();
  v.AddNewObject(iekELLIPSE, TRect{5, 5, 40, 30}, 0x0000FF, false);
  const std::string drawn = svg();
  EXPECT_GT(drawn.size(), plain.size());
  EXPECT_NE(drawn.find("ellipse"), std::string::npos);
  EXPECT_EQ(v.LayersCount(), 1);  // the view itself keeps its object
}

// ---- Clipboard ----

class VectClipboard : public ::testing::Test {
protected:
  // The clipboard needs a running GUI application. Each test gets a fresh view, but the system
  // clipboard is shared, so every test puts its own content there before reading it.
  void SetUp() override {
    IEEnsureGuiApplication();
    v.IEBitmap()->Allocate(600, 600, ie24RGB);
  }
  TVevozAdVect v;
};

TEST_F(VectClipboard, BlockRoundTripsThroughTheSystemClipboard) {
  const int32_t a = v.AddNewObject(iekBOX, TRect{10, 10, 50, 40}, 0x0000FF, false);
  const int32_t b = v.AddNewObject(iekBITMAP, TRect{60, 60, 90, 90}, 0, false);
  TIEBitmap pic(5, 4, ie24RGB);
  pic.Fill(TRGBA{10, 20, 30, 255});
  v.SetObjBitmap(b, &pic);
  v.AddNewObject(iekLINE, TRect{0, 0, 5, 5}, 0, false);  // not selected: not copied
  v.AddSelObject(a);
  v.AddSelObject(b);
  v.ObjCopyToClipboard();
  // The block travels as a MIME type of the format's name.
  EXPECT_EQ(IEClipboardFormatMimeType(IERegisterClipboardFormat("VEVOZAD VECT")), "VEVOZAD VECT");
  EXPECT_TRUE(v.ObjIsClipboardAvailable(false));

  TVevozAdVect w;
  w.ObjPasteFromClipboard(10, 20);
  ASSERT_EQ(w.ObjectsCount(), 2);
  EXPECT_EQ(w.SelObjectsCount(), 2);
  const int32_t pa = w.GetObjFromIndex(0), pb = w.GetObjFromIndex(1);
  EXPECT_EQ(w.GetObjKind(pa), iekBOX);
  // The offset (10, 20) is added to both corners of the copied box, so (10, 10, 50, 40) becomes
  // (20, 30, 60, 60).
  EXPECT_EQ(w.GetObjRect(pa), (TRect{20, 30, 60, 60}));
  EXPECT_EQ(w.GetObjPenColor(pa), TColor(0x0000FF));
  ASSERT_NE(w.GetObjBitmap(pb), nullptr);
  EXPECT_EQ(w.GetObjBitmap(pb)->Width(), 5);
  // The first value of the fill colour is the blue one, hence 10.
  EXPECT_EQ(w.GetObjBitmap(pb)->GetPixels_ie24RGB(2, 2).b, 10);
  // -1 in one offset: no offset at all.
  TVevozAdVect x;
  x.ObjPasteFromClipboard(10, -1);
  EXPECT_EQ(x.GetObjRect(x.GetObjFromIndex(0)), (TRect{10, 10, 50, 40}));

  // Nothing selected: a block of the count 0 alone.
  v.UnSelAllObjects();
  v.ObjCopyToClipboard();
  std::vector<uint8_t> data;
  // The raw block is read by hand, so the clipboard must be opened and closed here. Reading it is
  // an EXPECT, so that a failure still reaches the close.
  ASSERT_TRUE(IEOpenClipboard());
  EXPECT_TRUE(IEClipboardGetData(IERegisterClipboardFormat("VEVOZAD VECT"), data));
  IEClipboardClose();
  // The count takes four bytes and is written even when it is zero.
  EXPECT_EQ(data, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(VectClipboard, ImagesPasteCentredAndLimitedToHalfTheView) {
  struct {
    // The view is 600 x 600, so each side is limited to 300 on its own. The 200 x 100 picture fits
    // and starts at (600 - 200) / 2 = 200 and (600 - 100) / 2 = 250. The 1000 x 400 one becomes
    // 300 x 300 and starts at 150.
    int32_t W, H;
    TRect Expected;
  } cases[] = {{200, 100, TRect{200, 250, 400, 350}}, {1000, 400, TRect{150, 150, 450, 450}}};
  for (const auto& c : cases) {
    TIEBitmap pic(c.W, c.H, ie24RGB);
    pic.Fill(TRGBA{0, 128, 255, 255});
    ASSERT_TRUE(IECopyBitmapToClipboard(&pic, true, false, false, 0, 0, 0, 0, nullptr, 0, 0, 0));
    EXPECT_TRUE(v.ObjIsClipboardAvailable(true));
    // The argument says whether a picture counts as pasteable. With only an image on the
    // clipboard, asking for objects alone gives false.
    EXPECT_FALSE(v.ObjIsClipboardAvailable(false));
    v.RemoveAllObjects();
    v.ObjPasteFromClipboard();
    ASSERT_EQ(v.ObjectsCount(), 1) << c.W;
    const int32_t h = v.GetObjFromIndex(0);
    EXPECT_EQ(v.GetObjKind(h), iekBITMAP);
    EXPECT_EQ(v.GetObjRect(h), c.Expected) << c.W;
    ASSERT_NE(v.GetObjBitmap(h), nullptr);
    // Only the object's rectangle is limited; its bitmap keeps the full width, 1000 in the second
    // case.
    EXPECT_EQ(v.GetObjBitmap(h)->Width(), c.W);
  }
}

TEST_F(VectClipboard, CutKeepsTheObjectsWhenTheClipboardCannotBeOpened) {
  const int32_t a = v.AddNewObject(iekBOX, TRect{1, 1, 5, 5}, 0, false);
  v.AddSelObject(a);
  v.SetObjAutoUndo(true);
  // While the test itself holds the clipboard, the cut cannot open it. Removing the objects then
  // would lose them, since no copy was stored.
  ASSERT_TRUE(IEClipboardOpen());  // held by someone else
  v.ObjCutToClipboard();
  IEClipboardClose();
  EXPECT_EQ(v.ObjectsCount(), 1);
  // The undo step is taken before the removal, once.
  EXPECT_TRUE(v.SavedUndo());
  v.ObjCutToClipboard();
  EXPECT_EQ(v.ObjectsCount(), 0);
  ASSERT_EQ(v.ObjUndoCount(), 1);
  v.ObjUndo();
  EXPECT_EQ(v.ObjectsCount(), 1);
}

TEST_F(VectClipboard, CorruptBlocksRaiseAndKeepWhatCameBefore) {
  const int32_t a = v.AddNewObject(iekBOX, TRect{1, 1, 5, 5}, 0, false);
  v.AddSelObject(a);
  TMemoryStream good;
  v.SaveSelectedObjectsBlock(&good);
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(good.Memory()),
                             static_cast<const uint8_t*>(good.Memory()) + good.Size());
  // A count larger than the block can hold, a record cut short, and a count of two records where
  // one follows.
  std::vector<std::vector<uint8_t>> bad;
  // The count is stored low byte first, so these bytes read as 2147483647 with no record behind
  // them.
  bad.push_back({0xFF, 0xFF, 0xFF, 0x7F});
  bad.push_back(std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
  auto two = bytes;
  // Raises the low byte of the count from 1 to 2, while the block still holds a single record.
  two[0] = 2;
  bad.push_back(two);
  for (const auto& b : bad) {
    TVevozAdVect w;
    TMemoryStream s;
    s.WriteBuffer(b.data(), int64_t(b.size()));
    // Writing leaves the position at the end, so without this the loader would find nothing to
    // read.
    s.SetPosition(0);
    EXPECT_THROW(w.LoadObjectsBlock(&s, -1, -1), EIEException) << b.size();
    // Records read before the error may stay in the view. With the count of two, that is the one
    // intact box.
    EXPECT_LE(w.ObjectsCount(), 1);
  }
}

// ---- Undo ----

TEST(VectUndo, LimitAndPositions) {
  TVevozAdVect v;
  EXPECT_EQ(v.ObjUndoLimit(), 1);
  EXPECT_FALSE(v.ObjCanUndo());
  v.ObjUndo();  // nothing to undo: nothing happens
  v.AddNewObject(iekBOX, TRect{0, 0, 9, 9}, 0, false);
  v.ObjSaveUndo();
  v.AddNewObject(iekBOX, TRect{0, 0, 9, 9}, 0, false);
  int saved = 0;
  // Adds one only for an object undo, so a notification with another source would leave the count
  // short of 1.
  v.OnSaveUndo = [&](TObject*, TIEUndoSource s) { saved += s == ieuObject; };
  v.ObjSaveUndo();  // keeps only this one: two objects
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(v.ObjUndoCount(), 1);
  v.AddNewObject(iekBOX, TRect{0, 0, 9, 9}, 0, false);
  // The third box goes. Had the older snapshot of one object been kept instead of the newer one,
  // the count would be 1.
  v.ObjUndo();
  EXPECT_EQ(v.ObjectsCount(), 2);
  v.AddNewObject(iekBOX, TRect{0, 0, 9, 9}, 0, false);
  v.ObjUndo();  // the entry stays: the same snapshot again
  EXPECT_EQ(v.ObjectsCount(), 2);
  // With one entry stored, only position 0 exists. Positions past either end are ignored and raise
  // nothing.
  v.ObjUndoAt(1);
  v.ObjUndoAt(-1);
  EXPECT_EQ(v.ObjectsCount(), 2);
  v.SetObjUndoLimit(3);
  v.ObjSaveUndo();
  v.ObjSaveUndo();
  // Raising the limit keeps the entry already there, so two more make three.
  EXPECT_EQ(v.ObjUndoCount(), 3);
  v.ObjClearUndo();
  EXPECT_EQ(v.ObjUndoCount(), 2);
  v.ObjClearAllUndo();
  EXPECT_FALSE(v.ObjCanUndo());
  v.SetObjUndoLimit(0);
  v.ObjSaveUndo();
  EXPECT_EQ(v.ObjUndoCount(), 0);
}

TEST(VectUndo, SharedModeStoresObjectsInTheProcessingUndo) {
  TVevozAdVect v;
  v.IEBitmap()->Allocate(50, 50, ie24RGB);
  v.AddNewObject(iekBOX, TRect{0, 0, 9, 9}, 0, false);
  v.SetObjUndoMode(ieumShared);
  v.SetObjAutoUndo(true);
  // The removal takes its undo step in the processing component's list.
  v.RemoveAllObjects();
  EXPECT_EQ(v.ObjectsCount(), 0);
  // In shared mode the step lands in the processing component's list, and the view's own object
  // list stays empty.
  ASSERT_EQ(v.Proc()->UndoCount(), 1);
  EXPECT_EQ(v.ObjUndoCount(), 0);
  v.Proc()->Undo();
  EXPECT_EQ(v.ObjectsCount(), 1);
  // Objects and layers in one entry.
  v.SetObjAutoUndo(false);
  // The snapshot is taken with one object and one layer, so a single undo must take back both the
  // box and the layer added after it.
  v.Proc()->SaveUndo(ieuObjectsAndLayers, true);
  v.AddNewObject(iekBOX, TRect{0, 0, 9, 9}, 0, false);
  v.LayersAdd(ielkShape, 0, 0, 10, 10);
  ASSERT_EQ(v.LayersCount(), 2);
  v.Proc()->Undo();
  EXPECT_EQ(v.ObjectsCount(), 1);
  EXPECT_EQ(v.LayersCount(), 1);
}

}  // namespace
