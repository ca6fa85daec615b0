// The view's layer dialogs over a scripted properties dialog: undo entries, notices, and what
// Cancel leaves.
#include <gtest/gtest.h>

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
    const int32_t undo = d.v->Proc()->UndoCount(), count = d.v->LayersCount();
    EXPECT_EQ(d.v->LayersNewLayerDialog(c.kind, false, -1), c.dialogAnswer && c.openAnswer) << c.kind;
    EXPECT_EQ(d.v->LayersCount(), count + c.added) << c.kind;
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

// The dialog is asked for before anything changes; a library started without it is a
// programming error.
TEST(LayerDialogs, WithoutTheProgramsDialogIsAProgrammingError) {
  DialogView d;
  TIEScopedServices none([](TIEServices& S) { S.View.LayerPropertiesDialog = nullptr; });
  PIXTEST_EXPECT_MISSING_SERVICE(d.v->LayersShowPropertiesDialog(1), "LayerPropertiesDialog");
  PIXTEST_EXPECT_MISSING_SERVICE(d.v->LayersNewLayerDialog(ielkShape), "LayerPropertiesDialog");
}

}  // namespace
