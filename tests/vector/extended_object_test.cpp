// Extended object classes: the base class's defaults, the registry's order, the lifecycle a
// registered class goes through in a view (template, adding, drawing, streaming), clones, and the
// font helpers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/dialog_helpers.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/streams.h"
#include "support/gui_app.h"
#include "vector/extended_object.h"
#include "vector/vect_view.h"
#include "vect_test_support.h"

namespace {

// What every instance of the test classes was asked, in order.
std::vector<std::string>* gLog = nullptr;

// Appends to the running test's log. The pointer is null outside the span from SetUp to TearDown,
// and calls made then are dropped.
void note(const std::string& s) {
  if (gLog) gLog->push_back(s);
}

// Overrides nothing and is never registered, so it shows the base class's own behaviour and has
// neither a class name nor a clone.
class TPlain : public TIEExtendedObject {};

// A class that records its calls and draws a filled square of its own colour.
class TSquare : public TIEExtendedObject {
public:
  // InitParent keeps Parent as it was during this call, so a test can tell a Parent set before
  // initialising from one set afterwards.
  void Initialize() override { note("Initialize"), ++Initialized, InitParent = Parent; }
  void Instance(int32_t h) override {
    // The base has to get the handle as well: the tests read it back through HOBJ().
    TIEExtendedObject::Instance(h);
    note("Instance " + std::to_string(h));
  }
  std::unique_ptr<TIEExtendedObject> Clone() const override {
    note("Clone");
    // The base makes the new instance from the registry entry of the class, so the class must be
    // registered when this runs; without an entry there is no instance to give the colour to.
    // Color is the one field carried over. Initialized and InitParent belong to the new instance.
    std::unique_ptr<TIEExtendedObject> c = TIEExtendedObject::Clone();
    static_cast<TSquare*>(c.get())->Color = Color;
    return c;
  }
  void SaveToStream(TStream* S) const override { S->WriteBuffer(&Color, 4); }
  bool LoadFromStream(TStream* S) override {
    note("Load");
    // A short read gives false, so a stream with fewer than four bytes left is reported as a
    // failed load.
    return S->Read(&Color, 4) == 4;
  }
  // Both corners belong to the rectangle: 5 to 14 fills ten pixels each way. Pixels outside the
  // bitmap are skipped, and a call with isAlpha set is logged but writes nothing.
  void Draw(TIEBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool isAlpha, double, double) override {
    note("Draw");
    for (int32_t y = y1; y <= y2; ++y)
      for (int32_t x = x1; x <= x2; ++x)
        if (x >= 0 && y >= 0 && x < B->Width() && y < B->Height() && !isAlpha)
          B->SetPixels_ie24RGB(x, y, TRGB{uint8_t(Color >> 16), uint8_t(Color >> 8), uint8_t(Color)});
  }
  void MouseDown(TMouseButton, TShiftState, int32_t X, int32_t Y) override { note(at("Mouse down", X, Y)); }
  void MouseUp(TMouseButton, TShiftState, int32_t X, int32_t Y) override { note(at("Mouse up", X, Y)); }
  void MouseMove(TShiftState, int32_t X, int32_t Y) override { note(at("Mouse move", X, Y)); }
  // The base keeps the MouseOver state in this call and in MouseLeave, so both overrides pass the
  // call on before logging it.
  void MouseEnter() override {
    TIEExtendedObject::MouseEnter();
    note("Mouse enter");
  }
  void MouseLeave() override {
    TIEExtendedObject::MouseLeave();
    note("Mouse leave");
  }
  static std::string at(const char* what, int32_t X, int32_t Y) {
    return std::string(what) + " " + std::to_string(X) + "," + std::to_string(Y);
  }
  uint32_t Color = 0x0000FF;
  // Counts the Initialize calls of this instance alone. Clone does not copy it, so a clone that
  // was set up once shows 1 whatever its source shows.
  int32_t Initialized = 0;
  TVevozAdVect* InitParent = nullptr;
};

// A second class to register under a name that TSquare already holds.
class TOther : public TIEExtendedObject {};

// Gives each test an empty log and takes its class names out of the registry again, since entries
// outlive the test that made them and RegistryOrder begins by expecting "Square" to be unknown.
class ExtendedObjects : public pixtest::TGuiSuite<"extended_object_test"> {
protected:
  void SetUp() override { gLog = &fLog; }
  void TearDown() override {
    // The pointer is cleared while fLog still exists; anything destroyed or called later must not
    // write into it.
    gLog = nullptr;
    IEUnregisterExtendedObject("Square");
    IEUnregisterExtendedObject("Twin");
  }
  std::vector<std::string> fLog;
};

TEST_F(ExtendedObjects, BaseDefaults) {
  TPlain p;
  EXPECT_EQ(p.Parent, nullptr);
  EXPECT_EQ(p.HOBJ(), -1);
  EXPECT_FALSE(p.MouseOver());
  p.MouseEnter();
  // Entering twice and leaving once ends with MouseOver false: the state is a flag, not a count.
  p.MouseEnter();
  EXPECT_TRUE(p.MouseOver());
  p.MouseLeave();
  EXPECT_FALSE(p.MouseOver());
  TMemoryStream m;
  p.SaveToStream(&m);
  // The base stores no bytes, and its load succeeds on an empty stream without moving the
  // position, so a class with no data needs neither override.
  EXPECT_EQ(m.Size(), 0);
  EXPECT_TRUE(p.LoadFromStream(&m));
  EXPECT_EQ(m.Position(), 0);
  // Without a view nothing is repainted; made outside the registry there is nothing to clone.
  p.Repaint();
  EXPECT_EQ(p.Clone(), nullptr);
}

TEST_F(ExtendedObjects, RegistryOrder) {
  // An unknown name gives null and an unknown class gives an empty string; neither raises.
  EXPECT_EQ(IECreateExtendedObject("Square"), nullptr);
  EXPECT_EQ(IEExtendedObjectClassName(typeid(TSquare)), "");
  // Three entries in this order: Twin for TSquare, Twin for TOther, Square for TSquare. Creating
  // "Twin" therefore finds TSquare, and of TSquare's two names the earlier one, Twin, is reported.
  IERegisterExtendedObjectClass<TSquare>("Twin");
  IERegisterExtendedObjectClass<TOther>("Twin");
  IERegisterExtendedObjectClass<TSquare>("Square");
  // The first entry of a name wins, and a class's name is its first entry's.
  EXPECT_NE(dynamic_cast<TSquare*>(IECreateExtendedObject("Twin").get()), nullptr);
  EXPECT_EQ(IEExtendedObjectClassName(typeid(TSquare)), "Twin");
  // TOther's entry can't be reached by creating "Twin", yet it still gives the class its name.
  EXPECT_EQ(IEExtendedObjectClassName(typeid(TOther)), "Twin");
  EXPECT_EQ(IEExtendedObjectClassName(typeid(TPlain)), "");
  // Names are compared with regard to case.
  EXPECT_EQ(IECreateExtendedObject("square"), nullptr);
  // The library's end frees every entry.
  IEFinalize_ievect();
  EXPECT_EQ(IECreateExtendedObject("Twin"), nullptr);
  EXPECT_EQ(IEExtendedObjectClassName(typeid(TSquare)), "");
}

TEST_F(ExtendedObjects, LifecycleInAView) {
  IERegisterExtendedObjectClass<TSquare>("Square");
  TVevozAdVect v;
  fLog.clear();
  v.SetExtendedObjectToPut("Square");
  // IEV_NEW_OBJECT addresses the view's template, which holds an instance of its own. It has its
  // Parent already, but its handle stays -1 because it is not a placed object.
  auto* tpl = static_cast<TSquare*>(v.GetObjExtendedObject(IEV_NEW_OBJECT));
  ASSERT_NE(tpl, nullptr);
  EXPECT_EQ(tpl->Parent, &v);
  EXPECT_EQ(tpl->HOBJ(), -1);
  // Changed on the template only, so finding this colour on the added object proves that it came
  // through Clone.
  tpl->Color = 0x00FF00;
  v.SetObjKind(IEV_NEW_OBJECT, iekEXTENDED);
  v.SetObjRect(IEV_NEW_OBJECT, TRect{5, 5, 14, 14});
  const int32_t h = v.AddNewObject(false);
  // The first Initialize is the template's. Adding the object then clones the template,
  // initialises the clone and last tells it its handle.
  EXPECT_EQ(fLog, (std::vector<std::string>{"Initialize", "Clone", "Initialize", "Instance " + std::to_string(h)}));
  auto* sq = static_cast<TSquare*>(v.GetObjExtendedObject(h));
  ASSERT_NE(sq, nullptr);
  EXPECT_NE(sq, tpl);
  EXPECT_EQ(sq->Parent, &v);
  EXPECT_EQ(sq->HOBJ(), h);
  EXPECT_EQ(sq->Initialized, 1);
  EXPECT_EQ(sq->Color, 0x00FF00u);
  // Drawn by the instance onto the object's rectangle.
  TIEBitmap b(20, 20, ie24RGB);
  b.Fill(double(clWhite));
  fLog.clear();
  ASSERT_TRUE(v.DrawObject(h, &b));
  EXPECT_EQ(fLog, (std::vector<std::string>{"Draw"}));
  EXPECT_EQ(v.GetObjRect(h), (TRect{5, 5, 14, 14}));
  EXPECT_EQ(b.GetPixels_ie24RGB(5, 5).g, 255);
  EXPECT_EQ(b.GetPixels_ie24RGB(5, 5).r, 0);
  // 15 is one past the inclusive edge at 14, so this pixel still has the white fill.
  EXPECT_EQ(b.GetPixels_ie24RGB(15, 15).r, 255);
  // Streamed inside IEV: read by a new instance, kept as its clone.
  TMemoryStream m;
  v.SaveToStreamIEV(&m, IEV_ALL_OBJECTS);
  // Saving leaves the position at the end, and loading reads from wherever the position is.
  m.SetPosition(0);
  TVevozAdVect w;
  fLog.clear();
  ASSERT_TRUE(w.LoadFromStreamIEV(&m, false));
  ASSERT_EQ(w.ObjectsCount(), 1);
  auto* loaded = dynamic_cast<TSquare*>(w.GetObjExtendedObject(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Color, 0x00FF00u);
  EXPECT_EQ(loaded->HOBJ(), 0);
  EXPECT_EQ(loaded->Parent, &w);
  // The first Initialize and Load belong to the instance that reads the data. The one kept in the
  // view is its clone, which never sees Load, so whatever Clone leaves out is lost on loading.
  EXPECT_EQ(fLog, (std::vector<std::string>{"Initialize", "Load", "Clone", "Initialize", "Instance 0"}));
  // Repainting asks the view for the object's area.
  loaded->Repaint();
}

TEST_F(ExtendedObjects, CopiesBelongToTheViewThatHoldsThem) {
  IERegisterExtendedObjectClass<TSquare>("Square");
  // Held by pointer so that the source view can be destroyed in the middle of the test.
  auto src = std::make_unique<TVevozAdVect>();
  src->SetExtendedObjectToPut("Square");
  src->SetObjKind(IEV_NEW_OBJECT, iekEXTENDED);
  const int32_t h = src->AddNewObject(false);
  // Set on the placed object after it was added, so the copy must take its data from that object
  // and not from a template.
  static_cast<TSquare*>(src->GetObjExtendedObject(h))->Color = 0x123456;
  // Copied into another view (as Assign does), the instance initialises with that view as Parent
  // and keeps it once the source view is gone.
  TVevozAdVect dst;
  dst.Assign(src.get());
  ASSERT_EQ(dst.ObjectsCount(), 1);
  auto* copy = static_cast<TSquare*>(dst.GetObjExtendedObject(0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Parent, &dst);
  // Parent alone could have been corrected later; InitParent shows that it already named the new
  // view when Initialize ran.
  EXPECT_EQ(copy->InitParent, &dst);
  EXPECT_EQ(copy->Color, 0x123456u);
  EXPECT_EQ(src->GetObjExtendedObject(h)->Parent, src.get());
  src.reset();
  // With the source view gone, a Parent still naming it would make this call use a destroyed view.
  copy->Repaint();
  // An instance made outside the registry clones through the entry of its class.
  TSquare loose;
  // No view holds this instance, so Parent is set by hand to see that the clone takes it over.
  loose.Parent = &dst;
  std::unique_ptr<TIEExtendedObject> c = loose.Clone();
  ASSERT_NE(dynamic_cast<TSquare*>(c.get()), nullptr);
  EXPECT_EQ(c->Parent, &dst);
  EXPECT_EQ(static_cast<TSquare*>(c.get())->Initialized, 1);
}

TEST_F(ExtendedObjects, CreateFontKeepsTheRecordsHeight) {
  IERegisterExtendedObjectClass<TSquare>("Square");
  TVevozAdVect v;
  v.SetExtendedObjectToPut("Square");
  v.SetObjKind(IEV_NEW_OBJECT, iekEXTENDED);
  const int32_t h = v.AddNewObject(false);
  v.SetObjFontHeight(h, 12);
  v.SetObjFontName(h, u"DejaVu Sans Mono");
  v.SetObjFontQuality(h, iefqNonAntialiased);
  TIEExtendedObject* x = v.GetObjExtendedObject(h);
  TBitmap bmp;
  bmp.SetSize(10, 10);
  TCanvas* c = bmp.Canvas();
  const int32_t before = c->Font()->Height();
  // The height of 20 goes to the canvas font only, while name and quality come from the object.
  // The object's own height must still be 12 afterwards.
  x->CreateFont(c, 20);
  EXPECT_EQ(c->Font()->Height(), 20);
  EXPECT_EQ(c->Font()->Name(), "DejaVu Sans Mono");
  EXPECT_EQ(v.GetObjFontHeight(h), 12);
  EXPECT_EQ(x->Object->LogFont->lfQuality, 3);
  // Pairs with CreateFont: the canvas has its earlier font height back after this.
  x->DestroyFont(c);
  EXPECT_EQ(c->Font()->Height(), before);
}

TEST_F(ExtendedObjects, MouseReachesTheObjectUnderIt) {
  IERegisterExtendedObjectClass<TSquare>("Square");
  auto v = vecttest::ShownVect();
  v->SetMouseInteractVt(TIEMouseInteractVt{miObjectSelect});
  v->SetExtendedObjectToPut("Square");
  v->SetObjKind(IEV_NEW_OBJECT, iekEXTENDED);
  v->SetObjRect(IEV_NEW_OBJECT, TRect{20, 20, 60, 60});
  const int32_t h = v->AddNewObject(false);
  // Returns the logged entries that begin with "Mouse" and empties the whole log, so each
  // expectation covers just the calls since the one before. The filter keeps entries such as Draw
  // out of the comparison.
  const auto mouseCalls = [&] {
    std::vector<std::string> r;
    for (const std::string& s : fLog)
      if (s.rfind("Mouse", 0) == 0) r.push_back(s);
    fLog.clear();
    return r;
  };
  fLog.clear();
  v->DoMouseMove(TShiftState{}, 40, 40);
  v->DoMouseMove(TShiftState{}, 41, 40);
  EXPECT_TRUE(v->GetObjExtendedObject(h)->MouseOver());
  // Lies outside the rectangle of 20 to 60, so the object is told that the mouse left but gets no
  // move.
  v->DoMouseMove(TShiftState{}, 100, 100);
  EXPECT_EQ(mouseCalls(), (std::vector<std::string>{"Mouse enter", "Mouse move 40,40", "Mouse move 41,40",
                                                    "Mouse leave"}));
  EXPECT_FALSE(v->GetObjExtendedObject(h)->MouseOver());
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 30, 30);
  v->DoMouseUp(mbLeft, TShiftState{}, 30, 30);
  EXPECT_EQ(mouseCalls(), (std::vector<std::string>{"Mouse down 30,30", "Mouse up 30,30"}));
  // A press beside it reaches nothing; while placing objects a press reaches no object.
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 100, 100);
  v->DoMouseUp(mbLeft, TShiftState{}, 100, 100);
  EXPECT_EQ(mouseCalls(), std::vector<std::string>{});
  // The press at 30,30 reached the object in select mode; only the mode differs now.
  v->SetMouseInteractVt(TIEMouseInteractVt{miPutBox});
  v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 30, 30);
  EXPECT_EQ(mouseCalls(), std::vector<std::string>{});
}

} // namespace
