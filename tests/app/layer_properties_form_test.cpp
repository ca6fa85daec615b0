// The layer properties dialog the program gives the image view: OK writes the fields, Apply then
// Cancel puts the layer back, and the new-layer dialog leaves nothing behind when cancelled.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <memory>
#include <string>

#include "app/layer_properties_form.h"
#include "app_test_support.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "view/layer_dialogs.h"
#include "view/vevozad_view.h"

namespace {

class LayerPropertiesForm : public apptest::TAppFixture {
protected:
  void SetUp() override {
    TAppFixture::SetUp();
    View->IEBitmap()->Allocate(200, 100, ie24RGB);
    View->Proc()->SetAutoUndo(true);
    // As the program keeps them: a cancelled dialog's own entry pushes out none of the older ones.
    View->Proc()->SetUndoLimit(20);
    View->LayersAdd(ielkShape, 10, 10, 50, 40);
    View->GetLayer(1)->SetName("Shape");
  }
  // The next dialog gets Name typed into its name field, then Finish.
  void TypeName(const std::string& Name, std::function<void(TFormLayerProperties*)> Finish) {
    Script.Then([this, Name, Finish](QDialog* d) {
      auto* f = dynamic_cast<TFormLayerProperties*>(d);
      ASSERT_NE(f, nullptr);
      Title = f->windowTitle().toStdString();
      ASSERT_NE(f->Field("IELP_Name"), nullptr);
      EXPECT_EQ(f->Field("IELP_Nothing"), nullptr);
      f->Field("IELP_Name")->setText(QString::fromStdString(Name));
      Finish(f);
    });
  }
  std::unique_ptr<TVevozAdView> View = std::make_unique<TVevozAdView>();
  apptest::TDialogScript Script;
  std::string Title;
};

TEST_F(LayerPropertiesForm, OkWritesTheFieldsWithOneUndoEntry) {
  const int32_t undo = View->Proc()->UndoCount();
  TypeName("Box", [](TFormLayerProperties* f) { f->accept(); });
  EXPECT_TRUE(View->LayersShowPropertiesDialog(1));
  EXPECT_EQ(Title, "Layer Properties");
  EXPECT_EQ(View->GetLayer(1)->Name(), "Box");
  ASSERT_EQ(View->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(View->Proc()->GetUndoCaptions(0), "Layer Properties");
}

TEST_F(LayerPropertiesForm, CancelPutsBackWhatApplyWrote) {
  const int32_t undo = View->Proc()->UndoCount();
  std::string applied;
  TypeName("Box", [&](TFormLayerProperties* f) {
    f->Apply();
    applied = View->GetLayer(1)->Name();
    f->reject();
  });
  EXPECT_FALSE(View->LayersShowPropertiesDialog(1));
  EXPECT_EQ(applied, "Box");
  EXPECT_EQ(View->GetLayer(1)->Name(), "Shape");
  EXPECT_EQ(View->Proc()->UndoCount(), undo);
}

TEST_F(LayerPropertiesForm, ANewLayerIsKeptOnOkAndGoneOnCancel) {
  for (const bool ok : {true, false}) {
    const int32_t undo = View->Proc()->UndoCount(), count = View->LayersCount();
    TypeName("Label", [ok](TFormLayerProperties* f) { ok ? f->accept() : f->reject(); });
    EXPECT_EQ(View->LayersNewLayerDialog(ielkText, false, -1), ok);
    EXPECT_EQ(Title, "New Text Layer");
    EXPECT_EQ(View->LayersCount(), count + (ok ? 1 : 0));
    EXPECT_EQ(View->Proc()->UndoCount(), undo + (ok ? 1 : 0));
    if (ok) {
      EXPECT_EQ(View->CurrentLayer()->Name(), "Label");
    }
  }
  // Cancel in the image prompt: no form at all.
  IESetDialogScript([](TObject*) { return false; });
  const int32_t count = View->LayersCount();
  EXPECT_FALSE(View->LayersNewLayerDialog(ielkImage, true, -1));
  IESetDialogScript({});
  EXPECT_EQ(View->LayersCount(), count);
  EXPECT_EQ(Script.Pending(), 0u);
}

}  // namespace
