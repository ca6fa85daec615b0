// The brush properties dialog reached through the view: what OK writes, what Cancel leaves, and
// the shared settings ApplyAll hands to the retouch and clone tools.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QSpinBox>

#include <memory>

#include "app/brush_dialog.h"
#include "library/services_testing.h"
#include "support/missing_service.h"
#include "app/translation.h"
#include "bitmap/bitmap.h"
#include "support/temp_files.h"
#include "app_test_support.h"
#include "platform/rtl/errors.h"
#include "view/tool_brush.h"
#include "view/tool_clone.h"
#include "view/tool_retouch.h"
#include "view/vevozad_view.h"

namespace {

// Drives the brush properties dialog through a real view and checks the values that reach its
// tools. A test queues a form-filling step on a dialog script, then makes the view's blocking
// call, during which that step runs against the open dialog. The script must therefore exist and
// be loaded before the call. Other cases remove the dialog hook from the services, or load a
// translation table and provoke a brush error.
class BrushDialog : public apptest::TAppFixture {
protected:
  // Fills the form and presses OK (or Cancel).
  static void Fill(apptest::TDialogScript& Script, bool Ok) {
    Script.Then([Ok](QDialog* d) {
      auto* f = dynamic_cast<TfBrushProperties*>(d);
      // ASSERT_NE returns from this lambda only, so a wrong dialog type records a failure without
      // ending the test itself.
      ASSERT_NE(f, nullptr);
      f->findChild<QSpinBox*>("edtWidth")->setValue(30);
      f->findChild<QSpinBox*>("edtHeight")->setValue(20);
      f->findChild<QComboBox*>("cmbFill")->setCurrentIndex(iebfSpray);
      f->findChild<QSpinBox*>("edtFeathering")->setValue(3);
      f->findChild<QSpinBox*>("edtTransparency")->setValue(128);
      f->findChild<QCheckBox*>("chkAntiAlias")->setChecked(false);
      // The same values are entered either way, so only the dialog's result separates the OK run
      // from the Cancel run.
      Ok ? f->accept() : f->reject();
    });
  }
  std::unique_ptr<TVevozAdView> fView = std::make_unique<TVevozAdView>();
};

TEST_F(BrushDialog, OkWritesTheBrushAndCancelLeavesIt) {
  TIEBrushToolInteraction* b = fView->BrushTool();
  {
    apptest::TDialogScript script;
    Fill(script, false);
    EXPECT_FALSE(fView->BrushShowPropertiesDialog(false));
    // Nothing pending means the form really was filled before Cancel; otherwise unchanged settings
    // would prove little.
    EXPECT_EQ(script.Pending(), 0u);
  }
  EXPECT_EQ(b->BrushSize(), 10);
  EXPECT_EQ(b->BrushFill(), iebfSolid);
  {
    apptest::TDialogScript script;
    Fill(script, true);
    EXPECT_TRUE(fView->BrushShowPropertiesDialog(false));
  }
  // Width and height share one integer, width * 10000 + height: 30 and 20 give 300020.
  EXPECT_EQ(b->BrushSize(), 300020);
  EXPECT_EQ(b->BrushFill(), iebfSpray);
  EXPECT_EQ(b->Feathering(), 3);
  EXPECT_EQ(b->Transparency(), 128);
  EXPECT_FALSE(b->AntiAlias());
  EXPECT_EQ(fView->RetouchTool()->BrushSize(), 50);  // not without ApplyAll
}

TEST_F(BrushDialog, ApplyAllSharesTheSizeWithTheOtherTools) {
  apptest::TDialogScript script;
  Fill(script, true);
  EXPECT_TRUE(fView->BrushShowPropertiesDialog(true));
  EXPECT_EQ(fView->RetouchTool()->BrushSize(), 300020);
  EXPECT_EQ(fView->CloneTool()->CursorSize(), 300020);
  EXPECT_EQ(fView->CloneTool()->Feathering(), 3);
}

// A program that uses the library without giving the view this dialog is told so; it is no
// programming error.
TEST_F(BrushDialog, WithoutTheProgramsDialogTheCallSaysSo) {
  TIEScopedServices none([](TIEServices& S) { S.View.BrushPropertiesDialog = nullptr; });
  // Read before the failing call, so the last check can show that the brush kept its size.
  const int32_t size = fView->BrushTool()->BrushSize();
  pixtest::ExpectProgramDialogMissing([&] { fView->BrushShowPropertiesDialog(false); }, "The brush properties dialog",
                                      "BrushPropertiesDialog", "the view services");
  EXPECT_EQ(fView->BrushTool()->BrushSize(), size);
}

TEST_F(BrushDialog, TheToolsSpeakTheSelectedLanguage) {
  ASSERT_TRUE(pixtest::WriteFileText(Dir("transl.dt"), "2\r\nEnglish\r\nDeutsch\r\nen\r\nde\r\n"
                                                       "Please select image layer\r\nBitte Bildebene waehlen\r\n"));
  ASSERT_TRUE(LoadTranslationTable(Dir("transl.dt")));
  SelectLanguage("de");
  fView->IEBitmap()->Allocate(40, 40, ie24RGB);
  fView->SetMouseInteractGeneral({miBrushTool});
  // The layer covers x 5 to 25 and y 5 to 15, so the click at 10, 10 lands on a text layer, not an
  // image layer.
  fView->SetLayersCurrent(fView->LayersAdd(ielkText, 5, 5, 20, 10));
  try {
    fView->DoMouseDown(mbLeft, {ssLeft}, 10, 10);
    // Without this line the test would pass when the click throws nothing.
    FAIL() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "Bitte Bildebene waehlen");
  }
}

} // namespace
