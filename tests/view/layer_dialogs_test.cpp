// The view's layer dialogs over a scripted properties dialog: undo entries, notices, and what
// Cancel leaves.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "library/init.h"
#include "library/services_testing.h"
#include "platform/gui/dialogs.h"
#include "platform/rtl/errors.h"
#include "support/missing_service.h"
#include "support/temp_files.h"
#include "view/layer_dialogs.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// The properties dialog answers Answer and remembers how it was asked; on OK it renames the layer.
struct ScriptedDialog {
  bool Answer = true;
  int32_t Calls = 0, Layer = -9;
  bool Revert = false;
  std::string Caption;
  TIEScopedServices Dialog{[this](TIEServices& S) {
    S.View.LayerPropertiesDialog = [this](TVevozAdView* v, int32_t Idx, bool RevertOnCancel, const std::string& C) {
      ++Calls, Layer = Idx, Revert = RevertOnCancel, Caption = C;
      if (Answer) v->GetLayer(Idx)->SetName("renamed");
      return Answer;
    };
  }};
  ~ScriptedDialog() { IESetDialogScript({}); }
};

struct DialogView {
  std::unique_ptr<TVevozAdView> v = viewtest::ShownView(300, 200);
  int32_t editedProps = -1;
  DialogView() {
    v->IEBitmap()->Allocate(200, 100, ie24RGB);
    v->Proc()->SetAutoUndo(true);
    v->LayersAdd(ielkShape, 10, 10, 50, 50);
    v->OnLayerNotify = [this](TObject*, int32_t l, TIELayerEvent e) {
      if (e == ielEditedProps) editedProps = l;
    };
  }
};

TEST(LayerDialogs, PropertiesGiveOneUndoEntryOnOkAndNoneOnCancel) {
  for (const bool ok : {true, false}) {
    DialogView d;
    ScriptedDialog s;
    s.Answer = ok;
    const int32_t undo = d.v->Proc()->UndoCount();
    EXPECT_EQ(d.v->LayersShowPropertiesDialog(-2), ok);
    EXPECT_EQ(s.Layer, 1);  // not a layer index: the current layer
    EXPECT_TRUE(s.Revert);
    EXPECT_EQ(s.Caption, "");
    EXPECT_EQ(d.v->Proc()->UndoCount(), undo + (ok ? 1 : 0));
    if (ok) {
      EXPECT_EQ(d.v->Proc()->GetUndoCaptions(0), "Layer Properties");
    }
    EXPECT_EQ(d.editedProps, ok ? 1 : -1);
  }
}

// A Cancel leaves the layers as they were before the dialog, also what the dialog changed and did
// not put back, and no entry; also when the undo list is full. An OK keeps one entry, which undo
// and redo step through.
TEST(LayerDialogs, PropertiesCancelledLeaveTheLayersAndNoEntry) {
  struct Case {
    const char* name;
    bool answer;
    int32_t limit;
  } cases[] = {
      {"cancelled", false, 20},
      {"cancelled with a full undo list", false, 2},
      {"confirmed", true, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogView d;
    d.v->Proc()->SetUndoLimit(c.limit);
    d.v->GetLayer(1)->SetName("first");
    for (int i = 0; i < 2; ++i) d.v->Proc()->SaveUndo("a step", ieuObjectsAndLayers, true, 0);
    const int32_t undo = d.v->Proc()->UndoCount();
    std::string caption;
    ScriptedDialog s;
    s.Answer = c.answer;
    // A dialog that changed the layer and leaves it so, whatever the answer.
    TIEScopedServices changing([](TIEServices& S) {
      auto answer = S.View.LayerPropertiesDialog;
      S.View.LayerPropertiesDialog = [answer](TVevozAdView* v, int32_t Idx, bool Revert, const std::string& C) {
        v->GetLayer(Idx)->SetName("changed");
        return answer(v, Idx, Revert, C);
      };
    });
    EXPECT_EQ(d.v->LayersShowPropertiesDialog(1), c.answer);
    ASSERT_EQ(d.v->LayersCount(), 2);
    EXPECT_EQ(d.v->Proc()->RedoCount(), 0);
    if (!c.answer) {
      EXPECT_EQ(d.v->GetLayer(1)->Name(), "first");
      EXPECT_EQ(d.v->Proc()->UndoCount(), undo - (c.limit == 2 ? 1 : 0));
      EXPECT_EQ(d.v->Proc()->GetUndoCaptions(0), "a step");
      continue;
    }
    EXPECT_EQ(d.v->GetLayer(1)->Name(), "renamed");
    ASSERT_EQ(d.v->Proc()->UndoCount(), undo + 1);
    d.v->Proc()->Undo(true);
    EXPECT_EQ(d.v->GetLayer(1)->Name(), "first");
    d.v->Proc()->Redo(true);
    EXPECT_EQ(d.v->GetLayer(1)->Name(), "renamed");
  }
}

TEST(LayerDialogs, CancellingANewLayerLeavesLayersAndUndoAsTheyWere) {
  struct Case {
    TIELayerKind kind;
    bool openAnswer;  // the image prompt
    bool dialogAnswer;
    int32_t added;
    int32_t dialogs;
    std::string caption;
  } cases[] = {
      {ielkText, true, true, 1, 1, "New Text Layer"},
      {ielkText, true, false, 0, 1, "New Text Layer"},
      {ielkLine, true, false, 0, 1, "New Line Layer"},
      {ielkImage, false, true, 0, 0, ""},  // the image prompt cancelled
      {ielkImage, true, false, 0, 1, "New Image Layer"},
      {ielkImage, true, true, 1, 1, "New Image Layer"},
  };
  TIEImagingLibraryScope library;  // the codecs plug in here
  pixtest::TTempDir dir;
  const std::string image = dir.File("layer.bmp");
  {
    TVevozAdView src;
    src.IEBitmap()->Allocate(40, 20, ie24RGB);
    src.IEBitmap()->Fill(double(clRed));
    src.IO()->SaveToFile(image);
  }
  for (const Case& c : cases) {
    DialogView d;
    ScriptedDialog s;
    s.Answer = c.dialogAnswer;
    IESetDialogScript([&](TObject* dlg) {
      auto* open = dynamic_cast<TOpenDialog*>(dlg);
      if (!open) return false;
      open->FileName = image;
      return c.openAnswer;
    });
    d.v->SetLayersCurrent(1);
    d.v->SetModified(false);
    const int32_t undo = d.v->Proc()->UndoCount(), count = d.v->LayersCount();
    EXPECT_EQ(d.v->LayersNewLayerDialog(c.kind, false, -1), c.dialogAnswer && c.openAnswer) << c.kind;
    EXPECT_EQ(d.v->LayersCount(), count + c.added) << c.kind;
    // A cancelled dialog leaves the picture the saved one, nothing to redo, the same layer current.
    EXPECT_EQ(d.v->Modified(), c.added > 0) << c.kind;
    EXPECT_EQ(d.v->Proc()->RedoCount(), 0) << c.kind;
    if (!c.added) EXPECT_EQ(d.v->LayersCurrent(), 1) << c.kind;
    EXPECT_EQ(s.Calls, c.dialogs) << c.kind;
    EXPECT_EQ(s.Caption, c.caption) << c.kind;
    EXPECT_FALSE(s.Revert) << c.kind;
    EXPECT_EQ(d.v->Proc()->UndoCount(), undo + c.added) << c.kind;
    if (c.added) {
      EXPECT_EQ(d.v->LayersCurrent(), 2) << c.kind;
      EXPECT_EQ(d.v->CurrentLayer()->Kind(), c.kind);
      EXPECT_EQ(d.v->CurrentLayer()->Name(), "renamed");
    }
    if (c.added && c.kind == ielkImage) {
      EXPECT_EQ(d.v->CurrentLayer()->GetBitmap()->Width(), 40);
      EXPECT_EQ(d.v->CurrentLayer()->GetBitmap()->Height(), 20);
      EXPECT_DOUBLE_EQ(double(d.v->CurrentLayer()->Width()) / d.v->CurrentLayer()->Height(), 2.0);
    }
  }
}

// The dialog is the program's: a program that uses the library without giving the view one is
// told so before anything changes; it is no programming error.
TEST(LayerDialogs, WithoutTheProgramsDialogTheCallsSaySoAndChangeNothing) {
  DialogView d;
  TIEScopedServices none([](TIEServices& S) { S.View.LayerPropertiesDialog = nullptr; });
  const int32_t layers = d.v->LayersCount(), undo = d.v->Proc()->UndoCount();
  for (const auto& call : std::initializer_list<std::function<void()>>{
           [&] { d.v->LayersShowPropertiesDialog(1); }, [&] { d.v->LayersNewLayerDialog(ielkShape); }})
    pixtest::ExpectProgramDialogMissing(call, "The layer properties dialog", "LayerPropertiesDialog",
                                        "the view services");
  EXPECT_EQ(d.v->LayersCount(), layers);
  EXPECT_EQ(d.v->Proc()->UndoCount(), undo);
  EXPECT_EQ(d.editedProps, -1);
}

}  // namespace
