// The object heap of the vector view: handles, the template, adding, removing, the drawing order,
// the selection with groups, and the per-object accessors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "library/init.h"
#include "platform/rtl/errors.h"
#include "support/raised_message.h"
#include "vector/vect_view.h"

namespace {

// Drives a TVevozAdVect through its handle-based calls and checks the results with googletest. A
// non-negative handle is a slot number, and negative constants name special targets such as the
// template (IEV_NEW_OBJECT) or the selection. AddNewObject copies the template into a slot, so
// tests often write the template first, add, then compare both. Each test builds its own view, so
// heap, template and selection start fresh; what the tests share is the library scope, opened by
// this environment before the first test and closed after the last. Calls expected to raise are
// wrapped in a lambda for RaisedMessage, and the message text is compared.
class TLibraryEnvironment : public ::testing::Environment {
public:
  void SetUp() override { fScope = std::make_unique<TIEImagingLibraryScope>(); }
  void TearDown() override { fScope.reset(); }

private:
  // Held only between SetUp and TearDown. The explicit reset closes the library while googletest
  // is still running, not later when the environment object itself is destroyed.
  std::unique_ptr<TIEImagingLibraryScope> fScope;
};
// The call runs during static initialisation, so the environment is registered before the tests
// start. Googletest takes ownership of the pointer; deleting it here would free it twice.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new TLibraryEnvironment);

// Counts the repaints the view asks for.
class TCountingVect : public TVevozAdVect {
public:
  // Starts at 0 once construction is over: a call to Update from the base constructor can't reach
  // this override. Tests that set it to 0 again measure only the calls after that point.
  int Updates = 0;
  void Update() override {
    ++Updates;
    TVevozAdVect::Update();
  }
};

using pixtest::RaisedMessage;

TEST(VectHandles, LookupErrorsByHeapState) {
  TVevozAdVect v;
  struct TCase {
    int32_t Objects;
    int32_t Handle;
    std::string Error;
  };
  // With an empty heap, 0, 5 and -2 report the heap, but -5 reports the index, so a negative
  // handle outside the known constants is refused before the heap is looked at. With two objects
  // the valid slots are 0 and 1, which makes 2 the first handle past the end.
  const TCase cases[] = {
      {0, 0, "Invalid Object Heap"},  {0, 5, "Invalid Object Heap"}, {0, -2, "Invalid Object Heap"},
      {0, -1, ""},                    {0, -5, "Invalid object index"}, {2, 2, "Invalid object index"},
      {2, -9, "Invalid object index"}, {2, 1, ""},                      {2, -2, ""},
      {2, -3, ""},                    {2, -4, ""},
  };
  for (const TCase& c : cases) {
    // Clearing for each row restarts the slots at 0, so a row with two objects has handles 0 and 1
    // whatever the row before it added.
    v.RemoveAllObjects();
    for (int32_t i = 0; i < c.Objects; ++i) v.AddNewObject();
    EXPECT_EQ(RaisedMessage([&] { v.GetObjPenColor(c.Handle); }), c.Error) << c.Objects << " " << c.Handle;
    // The setter must refuse a handle with the same message as the getter, so both are run on each
    // row.
    EXPECT_EQ(RaisedMessage([&] { v.SetObjPenWidth(c.Handle, 3); }), c.Error) << c.Objects << " " << c.Handle;
  }
}

TEST(VectHandles, TemplateIsWrittenWithoutRepaintAndObjectsWithOne) {
  TCountingVect v;
  v.Updates = 0;
  v.SetObjKind(IEV_NEW_OBJECT, iekTEXT);
  v.SetObjPenColor(IEV_NEW_OBJECT, 0x123456);
  v.SetObjFontName(IEV_NEW_OBJECT, u"DejaVu Sans Mono");
  EXPECT_EQ(v.Updates, 0);
  EXPECT_EQ(v.GetObjPenColor(IEV_NEW_OBJECT), 0x123456);
  // Passing false leaves the template as it was after the copy. With true the pen colour would be
  // reset, and the last check of this test would no longer find 0x123456.
  const int32_t h = v.AddNewObject(false);
  EXPECT_EQ(v.GetObjPenColor(h), 0x123456);
  EXPECT_EQ(v.GetObjFontName(h), u"DejaVu Sans Mono");
  // Cleared again because adding the object may itself have asked for a repaint; the count of 1
  // below belongs to the pen colour alone.
  v.Updates = 0;
  v.SetObjPenColor(h, 0x654321);
  EXPECT_EQ(v.Updates, 1);
  EXPECT_EQ(v.GetObjPenColor(IEV_NEW_OBJECT), 0x123456);
}

TEST(VectHandles, LastSlotIsReusedOthersStay) {
  TVevozAdVect v;
  const int32_t a = v.AddNewObject(), b = v.AddNewObject(), c = v.AddNewObject();
  EXPECT_EQ((std::vector<int32_t>{a, b, c}), (std::vector<int32_t>{0, 1, 2}));
  v.SetObjID(c, 7);
  // The constant resolves to the object added last, here c, so the ID written through c is read
  // back through it.
  EXPECT_EQ(v.GetObjID(IEV_PREVIOUS_INSERTED_OBJECT), 7);
  v.RemoveObject(c);  // the last slot: the heap shrinks
  EXPECT_EQ(v.AddNewObject(), 2);
  v.RemoveObject(a);  // any other: its slot stays
  EXPECT_EQ(v.ObjectsCount(), 2);
  // Slots 1 and 2 are in use and slot 0 is vacant, yet the new handle is 3, not 0 and not the
  // object count 2. A handle therefore can't be worked out from ObjectsCount.
  EXPECT_EQ(v.AddNewObject(), 3);
  EXPECT_EQ(v.GetIndexFromObj(a), -1);
  // An index is a position in the drawing order, not a slot: with a gone, b moves to index 0 while
  // its handle stays 1.
  EXPECT_EQ(v.GetObjFromIndex(0), b);
}

TEST(VectHandles, RemoveAllRestartsAtZeroAndKeepsTheIcon) {
  TVevozAdVect v;
  v.SetObjKind(IEV_NEW_OBJECT, iekBITMAP);
  for (int i = 0; i < 3; ++i) v.AddNewObject(false);
  TIEBitmap other(8, 8, ie24RGB);
  other.Fill(255.0);
  // Gives object 1 a picture other than the template's, so that RemoveAllObjects has a pool entry
  // to drop. The single entry expected afterwards is the one the template still holds.
  v.SetObjBitmap(1, &other);
  v.RemoveAllObjects();
  EXPECT_EQ(v.ObjectsCount(), 0);
  EXPECT_EQ(v.BitmapPoolCount(), 1);
  EXPECT_EQ(RaisedMessage([&] { v.GetObjKind(0); }), "Invalid Object Heap");
  EXPECT_EQ(v.AddNewObject(false), 0);
  ASSERT_NE(v.GetObjBitmap(0), nullptr);
  // The same pointer, not just an equal picture: a new bitmap object shares the template's pool
  // entry.
  EXPECT_EQ(v.GetObjBitmap(0), v.GetObjBitmap(IEV_NEW_OBJECT));
  EXPECT_EQ(v.GetObjBitmap(0)->Width(), 64);
}

TEST(VectTemplate, DefaultsAfterConstruction) {
  TVevozAdVect v;
  EXPECT_EQ(v.GetObjKind(IEV_NEW_OBJECT), iekNONE);
  const TRect r = v.GetObjRect(IEV_NEW_OBJECT);
  // The edges are inclusive, so 0 to 63 spans 64 pixels, the size of the icon checked below.
  EXPECT_EQ((std::vector<int32_t>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int32_t>{0, 0, 63, 63}));
  EXPECT_EQ(v.GetObjBrushStyle(IEV_NEW_OBJECT), bsClear);
  EXPECT_EQ(v.GetObjFontName(IEV_NEW_OBJECT), u"Arial");
  EXPECT_EQ(v.GetObjPenColor(IEV_NEW_OBJECT), v.Font().Color);
  EXPECT_EQ(v.GetObjStyle(IEV_NEW_OBJECT),
            (TIEVStyle{ievsSelectable, ievsMoveable, ievsSizeable, ievsVisible}));
  EXPECT_EQ(v.GetObjSoftShadow(IEV_NEW_OBJECT)->OffsetX(), 0);
  TIEBitmap* icon = v.GetObjBitmap(IEV_NEW_OBJECT);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Width(), 64);
  EXPECT_EQ(icon->Height(), 64);
  EXPECT_EQ(icon->PixelFormat(), ie24RGB);
  // Our icon: a red disc with a white cross on the black picture.
  const TRGB corner = icon->GetPixels_ie24RGB(0, 0), centre = icon->GetPixels_ie24RGB(32, 32);
  // On the vertical centre line, 24 pixels above the centre: still inside the disc but past the
  // arm of the cross. The colour checks use thresholds, so slight blending at the edges doesn't
  // matter.
  const TRGB disc = icon->GetPixels_ie24RGB(32, 8);
  EXPECT_EQ((std::vector<int>{corner.r, corner.g, corner.b}), (std::vector<int>{0, 0, 0}));
  EXPECT_GT(centre.r + centre.g + centre.b, 600);
  EXPECT_GT(disc.r, 150);
  EXPECT_LT(disc.g, 100);
}

TEST(VectObjects, AddNewObjectResetsTheTemplateButKeepsKindFontAndBitmap) {
  TVevozAdVect v;
  v.SetObjKind(IEV_NEW_OBJECT, iekBITMAP);
  v.SetObjPenColor(IEV_NEW_OBJECT, 0x0000FF);
  v.SetObjBrushStyle(IEV_NEW_OBJECT, bsSolid);
  v.SetObjFontName(IEV_NEW_OBJECT, u"DejaVu Sans Mono");
  // The copy is made before the reset, so first gets the red pen and solid brush and second gets
  // the defaults. The declarators are evaluated in order, which guarantees that first is the
  // earlier one.
  const int32_t first = v.AddNewObject(true), second = v.AddNewObject(true);
  EXPECT_EQ(v.GetObjPenColor(first), 0x0000FF);
  EXPECT_EQ(v.GetObjBrushStyle(first), bsSolid);
  EXPECT_EQ(v.GetObjPenColor(second), 0xFFFFFF);
  EXPECT_EQ(v.GetObjBrushStyle(second), bsClear);
  EXPECT_EQ(v.GetObjKind(second), iekBITMAP);
  EXPECT_EQ(v.GetObjBitmap(second), v.GetObjBitmap(IEV_NEW_OBJECT));
  // The reset leaves the template's font: a text made from it has it.
  EXPECT_EQ(v.GetObjFontName(IEV_NEW_OBJECT), u"DejaVu Sans Mono");
  v.SetObjKind(IEV_NEW_OBJECT, iekTEXT);
  EXPECT_EQ(v.GetObjFontName(v.AddNewObject(true)), u"DejaVu Sans Mono");
}

TEST(VectObjects, NewObjectsTakeFromTheTemplateWhatTheirKindKeeps) {
  // Tells for each kind which of the template's points, font and text reach the new object. The
  // three are independent: a ruler takes the font but no text.
  const struct {
    TIEVObjectKind Kind;
    bool Points, Font, Text;
  } cases[] = {
      {iekPOLYLINE, true, false, false}, {iekBOX, false, false, false}, {iekTEXT, false, true, true},
      {iekMEMO, false, true, true},      {iekRULER, false, true, false},
  };
  for (const auto& c : cases) {
    TVevozAdVect v;
    v.SetObjName(IEV_NEW_OBJECT, "shared name");
    v.SetObjID(IEV_NEW_OBJECT, 9);
    v.SetObjPolylinePoints(IEV_NEW_OBJECT, {{1, 1}, {5, 1}, {5, 5}});
    v.SetObjText(IEV_NEW_OBJECT, u"hello");
    v.SetObjFontName(IEV_NEW_OBJECT, u"DejaVu Sans");
    // Set after the points, text and font, so the template has been given all three whatever the
    // kind. The filtering happens in the copy: even for a box, the template still has its text at
    // the end of the loop.
    v.SetObjKind(IEV_NEW_OBJECT, c.Kind);
    const int32_t h = v.AddNewObject(false);
    EXPECT_EQ(v.GetObjName(h), "shared name") << c.Kind;
    EXPECT_EQ(v.GetObjID(h), 9);
    EXPECT_EQ(v.GetObjPolylinePointsCount(h), c.Points ? 3 : 0) << c.Kind;
    EXPECT_EQ(v.GetObjFontName(h), c.Font ? u"DejaVu Sans" : u"") << c.Kind;
    EXPECT_EQ(v.GetObjText(h), c.Text ? u"hello" : u"") << c.Kind;
    // The copy is its own: writing it leaves the template.
    v.SetObjName(h, "mine");
    v.SetObjText(h, u"bye");
    EXPECT_EQ(v.GetObjName(IEV_NEW_OBJECT), "shared name");
    EXPECT_EQ(v.GetObjText(IEV_NEW_OBJECT), u"hello");
  }
}

TEST(VectObjects, AddNewObjectOfAKind) {
  TVevozAdVect v;
  // Left 30 is greater than Right 10 on purpose: the rectangle isn't sorted, so the direction in
  // which it was given is kept.
  const int32_t h = v.AddNewObject(iekTEXT, TRect{30, 40, 10, 20}, 0x00FF00, false);
  EXPECT_EQ(v.GetObjKind(h), iekTEXT);
  EXPECT_EQ(v.GetObjText(h), u"");
  EXPECT_EQ(v.GetObjName(h), "");
  EXPECT_EQ(v.GetObjFontName(h), u"Arial");
  EXPECT_EQ(v.GetObjPenColor(h), 0x00FF00);
  EXPECT_EQ(v.GetObjLeft(h), 30);  // stored as given
}

TEST(VectObjects, AddNewObjectOfAKindMatchesTheThreeSettersWithOneRepaint) {
  const struct {
    TIEVObjectKind Kind;
    TRect Rect;
  } cases[] = {
      {iekBOX, {1, 2, 30, 40}}, {iekLINE, {30, 40, 1, 2}}, {iekTEXT, {5, 5, 9, 9}},
      {iekRULER, {0, 0, 100, 0}}, {iekMEMO, {3, 4, 50, 60}}, {iekELLIPSE, {9, 8, 7, 6}},
  };
  for (const auto& c : cases) {
    TCountingVect v;
    v.Updates = 0;
    const int32_t fast = v.AddNewObject(c.Kind, c.Rect, 0x102030, false);
    EXPECT_EQ(v.Updates, 1) << c.Kind;
    // Starts with the template's kind, iekNONE, and takes its real kind only through SetObjKind.
    // The font and text comparisons below thus check that changing the kind later ends in the same
    // state as creating the object with it.
    const int32_t slow = v.AddNewObject(false);
    v.SetObjKind(slow, c.Kind);
    v.SetObjRect(slow, c.Rect, false);
    v.SetObjPenColor(slow, 0x102030);
    const TRect a = v.GetObjRect(fast), b = v.GetObjRect(slow);
    EXPECT_EQ((std::vector<int32_t>{a.Left, a.Top, a.Right, a.Bottom}),
              (std::vector<int32_t>{b.Left, b.Top, b.Right, b.Bottom}))
        << c.Kind;
    EXPECT_EQ(v.GetObjKind(fast), v.GetObjKind(slow));
    EXPECT_EQ(v.GetObjPenColor(fast), v.GetObjPenColor(slow));
    EXPECT_EQ(v.GetObjFontName(fast), v.GetObjFontName(slow)) << c.Kind;
    EXPECT_EQ(v.GetObjFontHeight(fast), v.GetObjFontHeight(slow)) << c.Kind;
    EXPECT_EQ(v.GetObjText(fast), v.GetObjText(slow)) << c.Kind;
  }
}

TEST(VectObjects, ShadowsAreCopiedAndStayPutWhileTheHeapGrows) {
  TVevozAdVect v;
  TIEVSoftShadow* tpl = v.GetObjSoftShadow(IEV_NEW_OBJECT);
  tpl->Enabled = true;
  tpl->Radius = 7;
  tpl->SetOffsetX(4);
  const int32_t h = v.AddNewObject(false);
  // Callers may keep this pointer, so its address must survive the growth of the heap. The
  // object's shadow is separate from the template's: Radius 2 here and 7 there.
  TIEVSoftShadow* mine = v.GetObjSoftShadow(h);
  ASSERT_NE(mine, tpl);
  mine->Radius = 2;
  // h is 0, so these take handles 1 to 2000. Passing false keeps the template's shadow, which is
  // why object 2000 still has radius 7.
  for (int32_t i = 0; i < 2000; ++i) v.AddNewObject(iekBOX, TRect{i, i, i + 5, i + 5}, 0, false);
  EXPECT_EQ(v.GetObjSoftShadow(h), mine);
  EXPECT_EQ(mine->Radius, 2);
  EXPECT_TRUE(mine->Enabled);
  EXPECT_EQ(mine->OffsetX(), 4);
  EXPECT_EQ(tpl->Radius, 7);
  EXPECT_EQ(v.GetObjSoftShadow(2000)->Radius, 7);
  EXPECT_EQ(v.GetObjSoftShadow(IEV_PREVIOUS_INSERTED_OBJECT), v.GetObjSoftShadow(2000));
}

TEST(VectObjects, FindingByNameAndIdTakesTheLaterDrawn) {
  TVevozAdVect v;
  const int32_t a = v.AddNewObject(), b = v.AddNewObject();
  v.SetObjName(a, "same");
  v.SetObjName(b, "same");
  v.SetObjID(a, 5);
  v.SetObjID(b, 5);
  EXPECT_EQ(v.GetObjFromName("same"), b);
  EXPECT_EQ(v.GetObjFromID(5), b);
  // Puts b beneath a, which makes a the later drawn of the two. The search result follows the
  // drawing order, not the handles or the order of insertion.
  v.SetObjBackTo(b, IEV_NEW_OBJECT);
  EXPECT_EQ(v.GetObjFromName("same"), a);
  EXPECT_EQ(v.GetObjFromName("Same"), -1);
}

TEST(VectObjects, DrawingOrderMoves) {
  struct TCase {
    const char* What;
    bool Front;
    int32_t Moved, Ref;
    std::vector<int32_t> Order;
  };
  // Order lists handles from bottom to top. A Ref of -2 means one step, -1 with Front the top, -4
  // without it the bottom, and a non-negative Ref is the handle to go next to. For "above
  // another", 0 leaves the bottom of 0 1 2 3 and lands just above 2, giving 1 2 0 3.
  const TCase cases[] = {
      {"top one step up", true, 3, -2, {0, 1, 2, 3}},
      {"bottom one step down", false, 0, -2, {0, 1, 2, 3}},
      {"one step up", true, 1, -2, {0, 2, 1, 3}},
      {"one step down", false, 2, -2, {0, 2, 1, 3}},
      {"to the top", true, 0, -1, {1, 2, 3, 0}},
      {"to the bottom", false, 3, -4, {3, 0, 1, 2}},
      {"above another", true, 0, 2, {1, 2, 0, 3}},
      {"below another", false, 3, 1, {0, 3, 1, 2}},
      {"above itself: bottom", true, 2, 2, {2, 0, 1, 3}},
      {"below itself: no change", false, 2, 2, {0, 1, 2, 3}},
      {"below a removed one: no change", false, 1, 4, {0, 1, 2, 3}},
  };
  for (const TCase& c : cases) {
    TVevozAdVect v;
    // Slots 0 .. 5, then 4 and 5 removed: the order is 0 1 2 3 and slot 4 names a removed object.
    for (int i = 0; i < 6; ++i) v.AddNewObject();
    // Slot 4 must go first. While 5 is still in use, 4 isn't the last slot and stays behind as a
    // vacant one; removed after 5 it would be the last, and the heap would shrink past it.
    v.RemoveObject(4);
    v.RemoveObject(5);
    ASSERT_EQ(v.ObjectsCount(), 4);
    if (c.Front)
      v.SetObjFrontOf(c.Moved, c.Ref);
    else
      v.SetObjBackTo(c.Moved, c.Ref);
    std::vector<int32_t> order;
    for (int32_t i = 0; i < v.ObjectsCount(); ++i) order.push_back(v.GetObjFromIndex(i));
    EXPECT_EQ(order, c.Order) << c.What;
  }
}

TEST(VectObjects, RemovingTheSelectionRemovesWholeGroups) {
  TVevozAdVect v;
  for (int i = 0; i < 3; ++i) v.AddNewObject();
  v.SetObjGroupIndex(0, 1000);
  v.SetObjGroupIndex(2, 1000);
  // Selecting one member brings in the whole group: 0 is added and 2 comes with it, while 1 has no
  // group and stays out.
  v.AddSelObject(0);
  EXPECT_EQ(v.SelObjectsCount(), 2);
  EXPECT_TRUE(v.IsSelObject(2));
  v.RemoveObject(IEV_ALL_SELECTED_OBJECTS);
  EXPECT_EQ(v.ObjectsCount(), 1);
  EXPECT_EQ(v.GetObjFromIndex(0), 1);
  EXPECT_EQ(v.SelObjectsCount(), 0);
}

TEST(VectObjects, SelectAllSkipsOutOfRangeAndUnselectableObjects) {
  TVevozAdVect v;
  struct TCase {
    TRect Rect;
    bool Selectable;
    bool Selected;
  };
  // Coordinates from 0 to 1000000 count as in range, both ends included, so -1 and 1000001 are
  // left out. A reversed rectangle is still selectable.
  const TCase cases[] = {
      {{0, 0, 10, 10}, true, true},          {{-1, 5, 10, 10}, true, false},
      {{5, 5, 1000000, 7}, true, true},      {{5, 5, 1000001, 7}, true, false},
      {{20, 20, 30, 30}, false, false},      {{30, 30, 20, 20}, true, true},
  };
  for (const TCase& c : cases) {
    // The heap starts empty, so the handle equals the row number; the loop at the end relies on
    // this.
    const int32_t h = v.AddNewObject(iekLINE, c.Rect, 0, true);
    if (!c.Selectable) v.SetObjStyle(h, TIEVStyle{ievsVisible});
  }
  int events = 0;
  // Attached after the objects are added, so it counts only what SelAllObjects fires: one event
  // for the whole call, though three objects become selected.
  v.OnSelectObject = [&](TObject*) { ++events; };
  v.SelAllObjects();
  EXPECT_EQ(events, 1);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(v.IsSelObject(int32_t(i)), cases[i].Selected) << i;
}

TEST(VectObjects, UnselectableStyleUnselectsTheGroup) {
  TVevozAdVect v;
  for (int i = 0; i < 3; ++i) v.AddNewObject();
  // Nothing is selected at this point, and all three objects end up in one group, as the count of
  // 3 after selecting object 1 shows.
  v.GroupObjects(false);
  EXPECT_EQ(v.GetObjGroupIndex(1), 1000);
  v.AddSelObject(1);
  EXPECT_EQ(v.SelObjectsCount(), 3);
  v.SetObjStyle(1, TIEVStyle{ievsVisible});
  EXPECT_EQ(v.SelObjectsCount(), 0);
  v.AddSelObject(0);
  EXPECT_EQ(v.SelObjectsCount(), 2);  // the unselectable member stays out
}

TEST(VectObjects, TextAndFontAccessors) {
  TVevozAdVect v;
  const int32_t h = v.AddNewObject(iekTEXT, TRect{0, 0, 10, 10}, 0, true);
  // A CR LF pair is stored as a single LF, so the text read back can be shorter than the text
  // written.
  v.SetObjText(h, u"a\r\nb");
  EXPECT_EQ(v.GetObjText(h), u"a\nb");
  const std::u16string longName(40, u'x');
  v.SetObjFontName(h, longName);
  // Font names are cut to 31 characters, with no error raised for a longer one.
  EXPECT_EQ(v.GetObjFontName(h), longName.substr(0, 31));
  v.SetObjFontStyles(h, TFontStyles{fsBold, fsUnderline});
  EXPECT_EQ(v.GetObjFontStyles(h), (TFontStyles{fsBold, fsUnderline}));
  // Angles are kept in tenths of a degree: 12.34 is 123.4 tenths, stored as 123 and read back as
  // 12.3.
  v.SetObjFontAngle(h, 12.34);
  EXPECT_DOUBLE_EQ(v.GetObjFontAngle(h), 12.3);
  v.SetObjTextCurveCharRot(h, -2.25);
  EXPECT_DOUBLE_EQ(v.GetObjTextCurveCharRot(h), -2.2);  // tenths, halves to even
  // A box has no font: the font setters leave it without one.
  const int32_t box = v.AddNewObject(iekBOX, TRect{0, 0, 10, 10}, 0, true);
  v.SetObjFontName(box, u"Other");
  v.SetObjFontHeight(box, 20);
  EXPECT_EQ(v.GetObjFontName(box), u"");
  EXPECT_EQ(v.GetObjFontHeight(box), 0);
  // Texts made from one template share its font until one is changed: the others keep theirs.
  v.SetObjFontName(IEV_NEW_OBJECT, u"Shared");
  const int32_t t1 = v.AddNewObject(iekTEXT, TRect{0, 0, 10, 10}, 0, false);
  const int32_t t2 = v.AddNewObject(iekTEXT, TRect{0, 0, 10, 10}, 0, false);
  // Each of the next four writes goes to one sharer of the font and must stay with it: the name
  // with t1, the height and angle with t2, the italic style with the template.
  v.SetObjFontName(t1, u"Mine");
  v.SetObjFontHeight(t2, 33);
  v.SetObjFontStyles(IEV_NEW_OBJECT, TFontStyles{fsItalic});
  v.SetObjFontAngle(t2, 90);
  EXPECT_EQ((std::vector<std::u16string>{v.GetObjFontName(t1), v.GetObjFontName(t2), v.GetObjFontName(IEV_NEW_OBJECT)}),
            (std::vector<std::u16string>{u"Mine", u"Shared", u"Shared"}));
  EXPECT_NE(v.GetObjFontHeight(t1), 33);
  EXPECT_EQ(v.GetObjFontHeight(t2), 33);
  EXPECT_EQ(v.GetObjFontStyles(t1), TFontStyles());
  EXPECT_EQ(v.GetObjFontStyles(IEV_NEW_OBJECT), TFontStyles{fsItalic});
  EXPECT_DOUBLE_EQ(v.GetObjFontAngle(t1), 0);
  EXPECT_DOUBLE_EQ(v.GetObjFontAngle(t2), 90);
  EXPECT_DOUBLE_EQ(v.GetObjFontAngle(IEV_NEW_OBJECT), 0);
}

TEST(VectObjects, PolylinePoints) {
  TVevozAdVect v;
  const int32_t h = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 0, 0}, 0, true);
  // With no points the rectangle is inside out, minimum at 1000000 and maximum at -1000000. Code
  // that reads the rectangle of an empty polyline must expect Left greater than Right.
  v.SetObjPolylinePoints(h, {});
  EXPECT_EQ(v.GetObjPolylinePointsCount(h), 0);
  TRect r = v.GetObjRect(h);
  EXPECT_EQ((std::vector<int32_t>{r.Left, r.Top, r.Right, r.Bottom}),
            (std::vector<int32_t>{1000000, 1000000, -1000000, -1000000}));
  v.AddPolyLinePoint(h, 10, 10);
  // A point equal to the one just added is dropped, so the count stays 1.
  v.AddPolyLinePoint(h, 10, 10);
  EXPECT_EQ(v.GetObjPolylinePointsCount(h), 1);
  v.AddPolyLinePoint(h, 30, 20);
  v.AddPolyLinePoint(h, 20, 40);
  struct TCase {
    int32_t Index;
    TPoint Shown;
  };
  // Doubling the rectangle's size moves the shown points with it.
  v.SetObjRect(h, TRect{10, 10, 50, 70});
  // An index outside 0 to 2 yields (-1, -1) and raises nothing, unlike GetObjAnglePoints, which
  // raises for a bad index.
  const TCase cases[] = {{0, {10, 10}}, {1, {50, 30}}, {2, {30, 70}}, {3, {-1, -1}}, {-1, {-1, -1}}};
  for (const TCase& c : cases) {
    const TPoint p = v.GetObjPolylinePoints(h, c.Index);
    EXPECT_EQ(p.X, c.Shown.X) << c.Index;
    EXPECT_EQ(p.Y, c.Shown.Y) << c.Index;
  }
  v.RemovePolyLinePoint(h, 1);
  EXPECT_EQ(v.GetObjPolylinePointsCount(h), 2);
}

TEST(VectObjects, AnglePoints) {
  TVevozAdVect v;
  const int32_t h = v.AddNewObject(iekANGLE, TRect{0, 0, 0, 0}, 0, true);
  v.SetObjAnglePoints(h, {{0, 0}, {50, 0}, {50, 50}});
  const TRect r = v.GetObjRect(h);
  // Not the bounding box of the three points, which would be 0, 0, 50, 50. An angle's rectangle
  // can't be used to recover its points.
  EXPECT_EQ((std::vector<int32_t>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int32_t>{50, -50, 50, 50}));
  EXPECT_EQ(v.GetObjAnglePoints(h, 2).Y, 50);
  EXPECT_EQ(RaisedMessage([&] { v.GetObjAnglePoints(h, 3); }), "Index out of bounds (3)");
  EXPECT_EQ(RaisedMessage([&] { v.SetObjAnglePoints(h, {{0, 0}, {1, 1}}); }), "Invalid Points array size");
  EXPECT_EQ(v.GetObjAnglePoints(h, 0).X, 0);
}

TEST(VectObjects, ExtentsAndGeometry) {
  TVevozAdVect v;
  EXPECT_EQ(v.ObjectsExtents().Right, 0);
  const int32_t h = v.AddNewObject(iekLINE, TRect{10, 20, 30, 5}, 0, true);
  TRect e = v.ObjectsExtents();
  // The extents start at the origin, not at the object, and end one past the largest coordinates:
  // 30 + 1 and 20 + 1.
  EXPECT_EQ((std::vector<int32_t>{e.Left, e.Top, e.Right, e.Bottom}), (std::vector<int32_t>{0, 0, 31, 21}));
  EXPECT_EQ(v.GetObjWidth(h), 21);
  // Sizes count both edges and ignore direction: from 20 up to 5 is 15 + 1 = 16.
  EXPECT_EQ(v.GetObjHeight(h), 16);
  // Setting an edge moves the object without resizing it. Left goes from 10 to 0 and takes Right
  // from 30 to 20; Bottom goes from 5 to 0 and takes Top from 20 to 15.
  v.SetObjLeft(h, 0);
  v.SetObjBottom(h, 0);
  e = v.GetObjRect(h);
  EXPECT_EQ((std::vector<int32_t>{e.Left, e.Top, e.Right, e.Bottom}), (std::vector<int32_t>{0, 15, 20, 0}));
  v.SetObjWidth(h, 5);
  // The left edge stays at 0, so a width of 5 puts the right edge at 0 + 5 - 1 = 4.
  EXPECT_EQ(v.GetObjRight(h), 4);
}

TEST(VectObjects, BitmapsShareASlotAndBadFilesLeaveTheRecord) {
  TVevozAdVect v;
  const int32_t a = v.AddNewObject(iekBITMAP, TRect{0, 0, 9, 9}, 0, true);
  const int32_t b = v.AddNewObject(iekBITMAP, TRect{0, 0, 9, 9}, 0, true);
  TIEBitmap pic(4, 2, ie24RGB);
  pic.Fill(128.0);
  v.SetObjBitmap(a, &pic);
  v.SetObjBitmap(b, &pic);
  EXPECT_EQ(v.GetObjBitmap(a), v.GetObjBitmap(b));
  v.SetObjRect(a, TRect{0, 0, 100, 100}, true);  // a 2:1 picture fitted in the square
  // One is taken off each side because the sizes count both edges; the 2:1 ratio holds for the
  // distance between the edges.
  EXPECT_EQ(v.GetObjWidth(a) - 1, 2 * (v.GetObjHeight(a) - 1));
  TIEBitmap* before = v.GetObjBitmap(a);
  // A failed load is reported by the return value, and the object keeps the picture it had.
  EXPECT_FALSE(v.SetObjBitmapFromFile(a, u"/nonexistent/none.png"));
  EXPECT_EQ(v.GetObjBitmap(a), before);
  v.SetObjBitmap(a, nullptr);
  EXPECT_EQ(v.GetObjBitmap(a), nullptr);
}

TEST(VectObjects, PolygonsFromAnEmptySelection) {
  TVevozAdVect v;
  v.AddNewObject();
  EXPECT_EQ(v.CreatePolygonsFromSelection(), 0);
  EXPECT_EQ(v.ObjectsCount(), 1);
}

TEST(VectObjects, LayersRemoveTakesItsObjectsAndShiftsTheLayersAbove) {
  TVevozAdVect v;
  v.IEBitmap()->Allocate(50, 50, ie24RGB);
  for (int i = 0; i < 3; ++i) v.LayersAdd(ielkImage, 0, 0, 10, 10);
  // Four, not three: the view already had one layer, number 0, before the additions.
  ASSERT_EQ(v.LayersCount(), 4);
  const int32_t layers[] = {1, 2, 3, 2, 0};
  for (int32_t l : layers) v.SetObjLayer(v.AddNewObject(), l);
  v.LayersRemove(2);
  std::vector<int32_t> left;
  // Goes through the drawing order because the removed objects leave vacant slots, so handles
  // can't simply be counted up. Of the layers 1, 2, 3, 2, 0 both objects on 2 are gone and the one
  // on 3 is now on 2, leaving 1, 2, 0.
  for (int32_t i = 0; i < v.ObjectsCount(); ++i) left.push_back(v.GetObjLayer(v.GetObjFromIndex(i)));
  EXPECT_EQ(left, (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(v.LayersCount(), 3);
}

} // namespace
