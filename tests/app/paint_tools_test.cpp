// The paint tools panel and the toolbar's mouse modes as a user drives them: the Paint menu's
// entries, the panel's fields with what they hand to the view's tools, the size prompt, the
// colour picker, painting by a drag, the layer tools on the current layer, the selection kinds with
// the magic wand's field, scrolling and the measuring units.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <string>

#include "app/app_dialogs.h"
#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "bitmap/bitmap_resources.h"
#include "bitmap/shapes.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "layers/shape_layer.h"
#include "platform/gui/control_host.h"
#include "view/tool_brush.h"
#include "view/tool_clone.h"
#include "view/tool_fill.h"
#include "view/tool_retouch.h"
#include "view/vevozad_view.h"

using apptest::TDialogScript;

namespace {

// TColor here keeps red in the low byte, green in the next and blue in the third, the order
// FillImage unpacks, so 0x0000FF is pure red and not blue.
constexpr TColor kRed = 0x0000FF;

// Fixture for the tests below: each one gets its own main form with a single page open on a
// freshly written 64 by 48 picture. Actions, clicks and typed text go in through the helpers, and
// the outcome is read back from the view's tools, the panel's controls and the settings. Dialogs
// that open on the way are answered by steps queued in fScript.
class PaintTools : public apptest::TAppFixture {
protected:
  // The order matters: the base fixture is set up first, and the resource folder and the picture
  // must both be in place before Start, because the form opens the picture by its path. The width
  // of 64 is checked again by the layer button test, so the two have to change together.
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    IESetResourceFolder(std::string(PIXMORA_TESTS_DIR) + "/../resources");
    apptest::WritePng(Dir("img.png"), 64, 48, 1);
    Start();
  }
  // The form is closed before the settings around it are put back. The measuring unit and the
  // resource folder are set through global calls and not through the form, so a unit left at
  // inches would otherwise carry over into the next test, and one test checks that pixels are the
  // starting unit.
  void TearDown() override {
    Stop();
    IEGlobalSettings()->SetDefaultMeasureUnit(ieuPixels);
    IESetResourceFolder("");
    apptest::TAppFixture::TearDown();
  }
  // A failed assertion here returns from Start alone. During SetUp that is enough, since
  // GoogleTest then skips the test body, but a test that calls Start itself runs on after the
  // failure.
  void Start() {
    fForm = apptest::ShowForm<TMainForm>({Dir("img.png")});
    ASSERT_EQ(fForm->PageCount(), 1);
  }
  void Stop() {
    apptest::CloseForm(fForm, fScript);
  }
  // The view, the panel and the settings are looked up through the form on each call and not
  // stored, so these helpers keep working after Stop and Start have put another form in place.
  TVevozAdView* View() { return fForm->ActiveVevozAdView(); }
  TPaintToolsPanel* Panel() { return fForm->PaintPanel(); }
  TAppSettings& S() { return fForm->Settings(); }
  void Trigger(const char* Name) { apptest::TriggerAction(fForm.get(), Name); }
  // A real mouse click rather than a call to the button's slot, so a disabled button does not
  // react. Pending events are run before returning, which lets the caller check the result at
  // once.
  void Click(QToolButton* B) {
    QTest::mouseClick(B, Qt::LeftButton);
    apptest::PumpEvents();
  }
  // Replaces the whole text in one go. QLineEdit then sends textChanged but not textEdited or
  // editingFinished, so these tests rely on the panel reacting to the plain change, with no Enter
  // and no loss of focus. Setting the text the field already holds sends no signal.
  static void Type(QLineEdit* E, const char* Text) {
    E->setText(QString::fromUtf8(Text));
    apptest::PumpEvents();
  }
  // Fills the background bitmap with one opaque colour. The bytes are taken from the low end up:
  // 0x0000FF gives r 255, g 0, b 0, and 0xFFFFFF gives 255 for all three. The view is updated
  // afterwards because the fill goes straight to the bitmap.
  void FillImage(TColor C) {
    TRGBA p{};
    p.r = uint8_t(C & 0xFF);
    p.g = uint8_t((C >> 8) & 0xFF);
    p.b = uint8_t((C >> 16) & 0xFF);
    p.a = 255;
    View()->IEBitmap()->Fill(p);
    View()->Update();
  }
  // The widget inside the page's host that takes the mouse events; the tools' hints are read from
  // its tooltip as well.
  QWidget* Viewport() { return fForm->ActivePage()->Host()->Viewport(); }

  // Declared before the form, so that if the form is still alive at destruction it goes first,
  // while the script is still there.
  TDialogScript fScript;
  std::unique_ptr<TMainForm> fForm;
};

// The settings are written before a tool is chosen, because choosing it is the moment at which
// they are handed to the brush tool. Size, feathering and colour are the same for all three
// entries, so only the fill kind may differ between the cases.
TEST_F(PaintTools, BrushEntriesCheckThemselvesAndHandTheSettingsToTheBrushTool) {
  S().CurrentBrushSize = 17;
  S().CurrentBrushFeathering = 3;
  S().CurrentBrushColor = 0x00FF00;
  struct {
    const char* Entry;
    TIEBrushFill Fill;
  } cases[] = {{"miBrushTool0", iebfSolid}, {"miBrushTool2", iebfSpray}, {"miBrushTool6", iebfImage}};
  for (const auto& c : cases) {
    // Going back to scrolling first makes each entry switch from outside the paint tools, so the
    // button states checked below come from this entry and not from the one before it.
    Trigger("btnDefault");
    Trigger(c.Entry);
    EXPECT_TRUE(fForm->Action(c.Entry)->isChecked()) << c.Entry;
    EXPECT_TRUE(Panel()->btnBrushTool->isChecked()) << c.Entry;
    // A panel tool raises the toolbar's mode buttons.
    for (const char* m : {"btnDefault", "btnSelect", "btnSelectZoom", "btnCropTool"})
      EXPECT_FALSE(fForm->Action(m)->isChecked()) << c.Entry << " " << m;
    // The mode is a set, and comparing it with a set of one element also proves that no other mode
    // has stayed on beside the brush.
    EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{miBrushTool}) << c.Entry;
    TIEBrushToolInteraction* b = View()->BrushTool();
    EXPECT_EQ(b->BrushFill(), c.Fill) << c.Entry;
    EXPECT_EQ(b->BrushSize(), 17);
    EXPECT_EQ(b->Feathering(), 3);
    EXPECT_EQ(b->BrushColor(), 0x00FF00);
    // The panel's list must show the same wording as the menu entry, which ties the list's
    // position to the entry that was triggered.
    EXPECT_EQ(Panel()->cmbToolType->currentText().toStdString(),
              fForm->Action(c.Entry)->text().toStdString());
    EXPECT_EQ(Panel()->edtSize->text(), "17");
  }
  // Only the entry of the mode chosen last is checked.
  EXPECT_FALSE(fForm->Action("miBrushTool0")->isChecked());
}

TEST_F(PaintTools, TheBrushPictureIsReadOnceFromItsResource) {
  TIEBitmap* image = View()->BrushTool()->BrushImage();
  // Width 0 marks a brush picture that has not been loaded yet. The first choice of the brush
  // fills it from the resource, which is 100 by 100.
  ASSERT_EQ(image->Width(), 0);
  Click(Panel()->btnBrushTool);
  EXPECT_EQ(image->Width(), 100);
  EXPECT_EQ(image->Height(), 100);
  // A picture the user gave the brush stays when the brush is chosen again.
  image->Allocate(10, 10, ie24RGB);
  // Leaving for the pen makes the next choice a real return to the brush. If the resource were
  // read again, the width would jump from 10 back to 100.
  Click(Panel()->btnPenTool);
  Trigger("miBrushTool6");
  EXPECT_EQ(image->Width(), 10);
}

// The setting and the field hold whole percents while the view's option holds a fraction: 25
// becomes 0.25, and 40 typed into the field becomes 0.4 in the view and 40 in the settings.
TEST_F(PaintTools, TheBackgroundEraserTakesItsToleranceAsAFraction) {
  S().CurrentEraser_Smart_Tolerance = 25;
  Trigger("miSmartEraser");
  EXPECT_TRUE(fForm->Action("miSmartEraser")->isChecked());
  TIEBrushToolInteraction* b = View()->BrushTool();
  EXPECT_EQ(b->BrushFill(), iebfSmartEraser);
  // This eraser works with a tolerance, so feathering is passed as 0. The third field is shared by
  // both erasers, and its label tells which of the two values it edits.
  EXPECT_EQ(b->Feathering(), 0);
  EXPECT_DOUBLE_EQ(View()->ChromaKeyOptions()->Tolerance, 0.25);
  EXPECT_EQ(Panel()->lbThirdParameter->text(), "Tolerance:");
  EXPECT_EQ(Panel()->edtThirdParameter->text(), "25");
  EXPECT_FALSE(Panel()->btnColor->isEnabled());
  Type(Panel()->edtThirdParameter, "40");
  EXPECT_DOUBLE_EQ(View()->ChromaKeyOptions()->Tolerance, 0.4);
  EXPECT_EQ(S().CurrentEraser_Smart_Tolerance, 40);
  // The standard eraser feathers with its own setting.
  S().CurrentEraser_Standard_Feathering = 6;
  // Entry 0 is the standard eraser. Changing the list must relabel the third field and also move
  // the check mark in the Paint menu.
  Panel()->cmbToolType->setCurrentIndex(0);
  apptest::PumpEvents();
  EXPECT_EQ(b->BrushFill(), iebfEraser);
  EXPECT_EQ(b->Feathering(), 6);
  EXPECT_EQ(Panel()->lbThirdParameter->text(), "Feathering:");
  EXPECT_TRUE(fForm->Action("miEraser")->isChecked());
}

TEST_F(PaintTools, FillPercentsBecomeBytesRoundingHalvesToEven) {
  Trigger("miFillTool");
  Panel()->cmbToolType->setCurrentIndex(1);
  apptest::PumpEvents();
  EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{miAlphaFill});
  EXPECT_TRUE(Panel()->edtSize->isEnabled());
  EXPECT_FALSE(Panel()->btnColor->isEnabled());
  TIEFillToolInteraction* f = View()->FillTool();
  struct {
    const char* Percent;
    int32_t Byte;
  } cases[] = {{"50", 128}, {"30", 76}, {"10", 26}, {"70", 178}, {"0", 0}, {"100", 255}, {"33", 84}};
  for (const auto& c : cases) {
    Type(Panel()->edtSize, c.Percent);
    EXPECT_EQ(f->AlphaFillValue(), c.Byte) << c.Percent;
    Type(Panel()->edtThirdParameter, c.Percent);
    EXPECT_EQ(f->Tolerance(), c.Byte) << c.Percent;
  }
  // The settings keep the percent as typed, not the byte. 33 is the last case of the table, so the
  // order of the cases matters here.
  EXPECT_EQ(S().CurrentFillOpacityValue, 33);
  EXPECT_EQ(S().CurrentFillTolerance, 33);
  // Colour fill takes the colour and leaves the opacity field.
  Panel()->cmbToolType->setCurrentIndex(0);
  apptest::PumpEvents();
  EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{miAreaFill});
  EXPECT_FALSE(Panel()->edtSize->isEnabled());
  EXPECT_TRUE(Panel()->btnColor->isEnabled());
}

// Each mode turns the typed number into a stored setting and into the value the retouch tool works
// with, and the two can differ. Mode 9 stores 40 but hands over -40, while mode 8 stores 40 and
// hands over 40 through the same property. Modes 1 and 7 raise 0 and -3 to 1 in both places,
// whereas mode 0 accepts 0.
TEST_F(PaintTools, RetouchParametersAreRaisedOrNegatedAsTheModeSays) {
  Trigger("miRetouchTool0");
  TIERetouchToolInteraction* r = View()->RetouchTool();
  EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{miRetouchTool});
  struct {
    int Mode;
    const char* Typed;
    TIERetouchMode Expected;
    // A function returning double, because the properties differ in type and some are fields while
    // others are methods. It is called after the typing, so it reads the new value.
    std::function<double()> Property;
    double Value;
    // A pointer to member lets each row name its own settings field, which is then read from the
    // form's current settings.
    int32_t TAppSettings::*Setting;
    int32_t Stored;
  } cases[] = {
      {1, "0", iermBlur, [&] { return r->BlurRadius; }, 1.0, &TAppSettings::CurrentRetouch_BlurRadius, 1},
      {9, "40", iermBrightness, [&] { return double(r->BrightnessAdjustment); }, -40.0,
       &TAppSettings::CurrentRetouch_BrightnessAdjustment_Down, 40},
      {8, "40", iermBrightness, [&] { return double(r->BrightnessAdjustment); }, 40.0,
       &TAppSettings::CurrentRetouch_BrightnessAdjustment_Up, 40},
      {11, "20", iermSaturation, [&] { return double(r->SaturationAmount); }, -20.0,
       &TAppSettings::CurrentRetouch_SaturationAmount_Down, 20},
      {7, "-3", iermPixelize, [&] { return double(r->PixelizeBlockSize()); }, 1.0,
       &TAppSettings::CurrentRetouch_PixelizeBlockSize, 1},
      {0, "0", iermSmudge, [&] { return double(r->SmudgePressure()); }, 0.0,
       &TAppSettings::CurrentRetouch_SmudgePressure, 0},
  };
  // Mode 0 is chosen before the loop and comes last in the table, so every step really changes the
  // list's index; setting the index already shown would send no signal. The label checked after
  // the loop also depends on mode 0 being last.
  for (const auto& c : cases) {
    Panel()->cmbToolType->setCurrentIndex(c.Mode);
    apptest::PumpEvents();
    EXPECT_EQ(r->RetouchMode(), c.Expected) << c.Mode;
    EXPECT_TRUE(fForm->Action(("miRetouchTool" + std::to_string(c.Mode)).c_str())->isChecked()) << c.Mode;
    Type(Panel()->edtThirdParameter, c.Typed);
    EXPECT_EQ(S().*(c.Setting), c.Stored) << c.Mode;
    EXPECT_DOUBLE_EQ(c.Property(), c.Value) << c.Mode;
  }
  EXPECT_EQ(Panel()->lbThirdParameter->text(), "Pressure:\r\n(0 .. 20)");
}

TEST_F(PaintTools, TextThatIsNotAWholeNumberChangesNothing) {
  S().CurrentPenSize = 4;
  Trigger("miPenTool");
  EXPECT_EQ(View()->BrushTool()->BrushSize(), 4);
  EXPECT_EQ(View()->BrushTool()->BrushShape(), iecsRectangle);
  // Trailing letters, empty text, a fraction and plain letters are all refused as a whole: 12a
  // does not count as 12, nor 1.5 as 1. Both the setting and the tool stay at 4.
  for (const char* text : {"12a", "", "1.5", "x"}) {
    Type(Panel()->edtSize, text);
    EXPECT_EQ(S().CurrentPenSize, 4) << text;
    EXPECT_EQ(View()->BrushTool()->BrushSize(), 4) << text;
  }
  // A leading space is accepted, so this reads as 9.
  Type(Panel()->edtSize, " 9");
  EXPECT_EQ(S().CurrentPenSize, 9);
  EXPECT_EQ(View()->BrushTool()->BrushSize(), 9);
}

// The prompt reads text differently from the panel's field: -5 is ignored and leaves the starting
// 50, but x counts as 0 and is taken over. The rows run in order on the same setting, so -5 must
// come first to be measured against 50.
TEST_F(PaintTools, TheSizePromptNamesTheToolAndIgnoresNegativeSizes) {
  S().CurrentCloneSize = 50;
  Click(Panel()->btnCloneTool);
  EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{miCloneTool});
  EXPECT_EQ(Viewport()->toolTip().toStdString(),
            "1. Click to select Cloning Source\r\n2. Click elsewhere to begin cloning\r\n3. Press ESC to end current "
            "cloning");
  struct {
    const char* Answer;
    int32_t Size;
  } cases[] = {{"-5", 50}, {"x", 0}, {"30", 30}};
  for (const auto& c : cases) {
    // The answer is queued before the action that opens the dialog. It refers to the current row
    // by reference, which holds because the row outlives the Trigger call that uses it.
    fScript.Then([&](QDialog* d) {
      auto* q = dynamic_cast<QInputDialog*>(d);
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(q->windowTitle().toStdString(), "Tool Size");
      EXPECT_EQ(q->labelText().toStdString(), "Tool Size:");
      q->setTextValue(QString::fromUtf8(c.Answer));
      q->accept();
    });
    Trigger("BrushEraserSize1");
    // One accepted size has to arrive in three places: the setting, the clone tool's cursor and
    // the panel's field.
    EXPECT_EQ(S().CurrentCloneSize, c.Size) << c.Answer;
    EXPECT_EQ(View()->CloneTool()->CursorSize(), c.Size) << c.Answer;
    EXPECT_EQ(Panel()->edtSize->text().toStdString(), std::to_string(c.Size)) << c.Answer;
  }
  // Cancel keeps the size.
  fScript.Then([](QDialog* d) { d->reject(); });
  Trigger("BrushEraserSize1");
  EXPECT_EQ(S().CurrentCloneSize, 30);
}

TEST_F(PaintTools, FillingTheControlsRunsNoChangeHandler) {
  // Filling the font list would otherwise pick its first entry as the font.
  S().CurrentFontName = "No Such Font Installed";
  Click(Panel()->btnTextTool);
  // A font that is not in the list leaves it without a selected entry, and the stored name must
  // survive that.
  EXPECT_EQ(Panel()->cmbToolType->currentIndex(), -1);
  EXPECT_EQ(S().CurrentFontName, "No Such Font Installed");
  ASSERT_GT(Panel()->cmbToolType->count(), 0);
  // Going from no entry to entry 0 is a real change, so this time the handler runs and stores the
  // font's name.
  Panel()->cmbToolType->setCurrentIndex(0);
  apptest::PumpEvents();
  EXPECT_EQ(S().CurrentFontName, Panel()->cmbToolType->itemText(0).toStdString());
  EXPECT_TRUE(View()->MouseInteractLayers().Contains(mlCreateTextLayers));
  EXPECT_EQ(View()->Cursor(), 1785);
}

TEST_F(PaintTools, APickedColourBecomesThePenBrushAndFillColour) {
  FillImage(kRed);
  Trigger("ColorPicker1");
  EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{miColorPicker});
  // The whole picture has one colour, so the exact pixel under the middle of the viewport does not
  // matter.
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, Viewport()->rect().center());
  apptest::PumpEvents();
  EXPECT_EQ(S().CurrentBrushColor, kRed);
  EXPECT_EQ(Panel()->btnColor->Color(), kRed);
  // The tools are chosen one after another because each takes the picked colour over when it is
  // chosen; the picker itself has changed the setting and the panel's colour button.
  Click(Panel()->btnPenTool);
  EXPECT_EQ(View()->BrushTool()->BrushColor(), kRed);
  Click(Panel()->btnBrushTool);
  EXPECT_EQ(View()->BrushTool()->BrushColor(), kRed);
  Click(Panel()->btnFillTool);
  EXPECT_EQ(View()->FillTool()->ColorFillValue(), kRed);
}

TEST_F(PaintTools, ADragWithThePenPaints) {
  FillImage(0xFFFFFF);
  S().CurrentPenSize = 3;
  S().CurrentBrushColor = 0;
  Trigger("miPenTool");
  const QRect r = Viewport()->rect();
  // The stroke runs at half height from a quarter to three quarters of the viewport's width, in 8
  // steps.
  apptest::DragMouse(Viewport(), QPoint(r.width() / 4, r.height() / 2), QPoint(r.width() * 3 / 4, r.height() / 2), 8);
  // The middle of the image lies on the stroke.
  TIEBitmap* b = View()->IEBitmap();
  const TRGB mid = b->Pixels(b->Width() / 2, b->Height() / 2);
  // The sum of three channels is 0 only if each one is 0, so this means pure black. The pixel in
  // row 1 is far from a stroke 3 wide through the middle and must still be white, 765 in sum.
  EXPECT_EQ(mid.r + mid.g + mid.b, 0);
  const TRGB top = b->Pixels(b->Width() / 2, 1);
  EXPECT_EQ(top.r + top.g + top.b, 3 * 255);
}

TEST_F(PaintTools, TheToolSettingsAreKeptForTheNextStart) {
  Click(Panel()->btnBrushTool);
  Type(Panel()->edtSize, "33");
  Panel()->cmbToolType->setCurrentIndex(3);
  apptest::PumpEvents();
  // Closing the form and opening another one stands for a restart. S() then returns the new form's
  // settings, so the values checked must have been stored and read back.
  Stop();
  Start();
  EXPECT_EQ(S().CurrentBrushSize, 33);
  EXPECT_EQ(S().CurrentBrushMode, 3);
}

// ---- Layer tools and the toolbar's modes ----

TEST_F(PaintTools, TheMagicWandShowsItsToleranceFieldAndSelectsByColour) {
  QToolBar* bar = fForm->findChild<QToolBar*>("pnlToolbar");
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(fForm->MagicEdit()->isVisible());
  Trigger("Enablemagicwandselection1");
  EXPECT_TRUE(fForm->MagicEdit()->isVisible());
  const QWidget* arrow = bar->widgetForAction(fForm->Action("btnSelectDropDown"));
  // The tolerance field has to begin at or beyond the right edge of the selection drop-down's
  // button, so it cannot cover it.
  EXPECT_GE(fForm->MagicEdit()->x(), arrow->x() + arrow->width());
  EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{miSelectMagicWand});
  EXPECT_TRUE(fForm->Action("btnSelect")->isChecked());
  EXPECT_EQ(fForm->Action("btnSelect")->toolTip().toStdString(), "Magic Wand");
  EXPECT_EQ(Viewport()->toolTip().toStdString(), "Click to select a color block (Shift-click to expand selection)");
  EXPECT_EQ(View()->Cursor(), 1785);
  Type(fForm->MagicEdit(), "20");
  EXPECT_EQ(View()->MagicWandTolerance(), 20);
  // Text that is not a number leaves the tolerance at the 20 typed before.
  Type(fForm->MagicEdit(), "abc");
  EXPECT_EQ(View()->MagicWandTolerance(), 20);
  // Another kind hides the field; Select All then selects with that kind on.
  Trigger("Enableelipticalselection1");
  EXPECT_FALSE(fForm->MagicEdit()->isVisible());
  EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{miSelectCircle});
  // Scrolling is switched on first, so Select All has to bring back the selection mode by itself,
  // with the ellipse as the kind last chosen.
  Trigger("btnDefault");
  Trigger("SelectAll1");
  EXPECT_TRUE(fForm->Action("btnSelect")->isChecked());
  EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{miSelectCircle});
  EXPECT_TRUE(View()->Selected());
}

TEST_F(PaintTools, ScrollModeRemovesTheSelectionAndShowsTheHand) {
  // A retouch tool is chosen first so that the checks further down, that its button is raised and
  // its entry unchecked, have something to undo.
  Trigger("miRetouchTool3");
  View()->SetSelectionBase(iesbBitmap);
  View()->Select(2, 2, 20, 20, iespReplace);
  // Without this check the test could pass on a selection that was never made.
  ASSERT_TRUE(View()->Selected());
  Trigger("btnDefault");
  EXPECT_FALSE(View()->Selected());
  EXPECT_TRUE(fForm->Action("btnDefault")->isChecked());
  EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{miScroll});
  EXPECT_EQ(View()->Cursor(), 1782);
  // The paint tools are raised and their entries unchecked.
  EXPECT_FALSE(Panel()->btnSmudgeTool->isChecked());
  EXPECT_FALSE(fForm->Action("miRetouchTool3")->isChecked());
  EXPECT_FALSE(Panel()->cmbToolType->isEnabled());
  // Crop by hand: its mode and hint.
  Trigger("miCropManually");
  EXPECT_TRUE(fForm->Action("btnCropTool")->isChecked());
  EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{miCropTool});
  EXPECT_EQ(Viewport()->toolTip().toStdString(), "Select crop area and click Enter to apply, or Esc to cancel");
  Trigger("miRotateManually");
  EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{miRotateTool});
}

TEST_F(PaintTools, HeartTurnsTheCurrentShapeLayerIntoAHeart) {
  Click(Panel()->btnShapeTool);
  // One entry for each shape, numbered 0 to 115, so the index in the list is the shape's number.
  EXPECT_EQ(Panel()->cmbToolType->count(), 116);
  EXPECT_EQ(Panel()->lbColor->text(), "Stroke:");
  // On the image layer only the remembered shape changes.
  Panel()->cmbToolType->setCurrentIndex(40);
  apptest::PumpEvents();
  EXPECT_EQ(S().CurrentShape, 40);
  EXPECT_FALSE(fForm->Action("miAddShape40")->isChecked());
  // Shape 3 is remembered before the layer is made, so the later change to 40 can be told apart
  // from the shape the layer started with.
  Panel()->cmbToolType->setCurrentIndex(3);
  apptest::PumpEvents();
  // A new shape layer takes the remembered shape; the list changes the current one.
  const int32_t idx = View()->LayersAdd(ielkShape, 5, 5, 30, 30);
  View()->SetLayersCurrent(idx);
  auto* shape = dynamic_cast<TIEShapeLayer*>(View()->CurrentLayer());
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Shape(), TIEShape(3));
  Panel()->cmbToolType->setCurrentIndex(40);
  apptest::PumpEvents();
  EXPECT_EQ(shape->Shape(), TIEShape(40));
  EXPECT_EQ(IEShapeToStr(shape->Shape()), "Heart");
  EXPECT_TRUE(fForm->Action("miAddShape40")->isChecked());
  // The menu's shape entry chooses the shape tool with that shape.
  Trigger("btnDefault");
  Trigger("miAddShape7");
  EXPECT_TRUE(Panel()->btnShapeTool->isChecked());
  EXPECT_EQ(Panel()->cmbToolType->currentIndex(), 7);
  EXPECT_TRUE(View()->MouseInteractLayers().Contains(mlCreateShapeLayers));
}

TEST_F(PaintTools, ThePolylineWidthFollowsTheFieldButATextLayerKeepsItsOwn) {
  Trigger("miPolyline");
  EXPECT_TRUE(fForm->Action("miPolyline")->isChecked());
  // The line tool's list holds the polyline at 1 and freehand at 2, and choosing either has to
  // check the matching menu entry.
  EXPECT_EQ(Panel()->cmbToolType->currentIndex(), 1);
  EXPECT_TRUE(View()->MouseInteractLayers().Contains(mlClickCreatePolylineLayers));
  EXPECT_TRUE(View()->MouseInteractLayers().Contains(mlEditLayerPoints));
  EXPECT_EQ(Viewport()->toolTip().toStdString(),
            "1. Click to create new point of polyline\r\n2. Press ENTER to end polyline");
  const int32_t poly = View()->LayersAdd(ielkPolyline, 5, 5, 30, 30);
  View()->SetLayersCurrent(poly);
  Type(Panel()->edtSize, "9");
  EXPECT_EQ(View()->GetLayer(poly)->BorderWidth(), 9);
  // Opacity is typed in percent and kept on the layer as a fraction, so 50 becomes 0.5.
  Type(Panel()->edtThirdParameter, "50");
  EXPECT_DOUBLE_EQ(View()->GetLayer(poly)->Opacity(), 0.5);
  const int32_t text = View()->LayersAdd(ielkText, 5, 5, 30, 30);
  View()->SetLayersCurrent(text);
  // The text layer's own width is noted before typing, since the check is that it does not move
  // while the setting still becomes 12. The polyline is no longer the current layer and keeps its
  // 9.
  const int32_t before = View()->GetLayer(text)->BorderWidth();
  Type(Panel()->edtSize, "12");
  EXPECT_EQ(S().CurrentLineWidth, 12);
  EXPECT_EQ(View()->GetLayer(text)->BorderWidth(), before);
  EXPECT_EQ(View()->GetLayer(poly)->BorderWidth(), 9);
  // Line and freehand show no hint.
  Panel()->cmbToolType->setCurrentIndex(2);
  apptest::PumpEvents();
  EXPECT_TRUE(View()->MouseInteractLayers().Contains(mlDrawCreatePolylineLayers));
  EXPECT_TRUE(fForm->Action("miFreehand")->isChecked());
  EXPECT_TRUE(Viewport()->toolTip().isEmpty());
}

TEST_F(PaintTools, TheMeasuringKindsAndUnits) {
  struct {
    const char* Entry;
    TIEMouseInteractItems Mode;
  } kinds[] = {{"miMesLength", miMeasureLength},
               {"miMesRect", miMeasureRect},
               {"miMesCircle", miMeasureEllipse},
               {"miMesAngle", miMeasureAngle}};
  // The four kinds share the ruler button and differ only in the mode and the checked entry. The
  // size field has no use here and stays disabled.
  for (const auto& k : kinds) {
    Trigger(k.Entry);
    EXPECT_TRUE(fForm->Action(k.Entry)->isChecked()) << k.Entry;
    EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{k.Mode}) << k.Entry;
    EXPECT_TRUE(Panel()->btnRulerTool->isChecked());
    EXPECT_FALSE(Panel()->edtSize->isEnabled());
  }
  struct {
    const char* Entry;
    TIEUnits Unit;
  } units[] = {{"miInches", ieuInches}, {"miMM", ieuMillimeters}, {"miCM", ieuCentimeters}, {"miPixels", ieuPixels}};
  EXPECT_TRUE(fForm->Action("miPixels")->isChecked());
  for (const auto& u : units) {
    Trigger(u.Entry);
    EXPECT_EQ(IEGlobalSettings()->DefaultMeasureUnit(), u.Unit) << u.Entry;
    // Comparing the addresses of the two rows is true for the row just triggered and false for the
    // other three, so exactly one unit may be checked. This needs both loops to go by reference;
    // copies would have addresses of their own.
    for (const auto& o : units) EXPECT_EQ(fForm->Action(o.Entry)->isChecked(), &o == &u) << u.Entry << " " << o.Entry;
  }
  // Choosing a tool keeps the unit checked.
  Trigger("miInches");
  Trigger("miPenTool");
  EXPECT_TRUE(fForm->Action("miInches")->isChecked());
}

// The paint tools show the picture unfiltered: while they are out, Zoom... refuses with a plain
// message and changes no filter; with the panel put away (the same key) the dialog opens again.
TEST_F(PaintTools, ZoomPropertiesRefuseWhileThePaintToolsAreOut) {
  // The window has to be active before the key is sent, because Qt shortcuts are matched against
  // the active window.
  fForm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(fForm.get()));
  QTest::keyClick(fForm.get(), Qt::Key_P, Qt::ControlModifier);
  apptest::PumpEvents();
  ASSERT_TRUE(Panel()->isVisible());
  // Noted before the refusal, to show afterwards that the user's stored filter is unchanged even
  // though the view itself shows the picture without one.
  const int32_t filter = S().ZoomFilter;
  std::string title;
  fScript.Then([&](QDialog* d) {
    auto* box = qobject_cast<QMessageBox*>(d);
    ASSERT_NE(box, nullptr) << d->metaObject()->className();
    title = box->windowTitle().toStdString();
    fScript.Messages.push_back(box->text().toStdString());
    // A plain message has a single button. Clicking it closes the box and lets the action return.
    ASSERT_EQ(box->buttons().size(), 1);
    box->buttons()[0]->click();
  });
  Trigger("miZoomproperties");
  // No step left over means that the message did appear; without this check a missing box would
  // show only in the comparisons below.
  EXPECT_EQ(fScript.Pending(), 0u);
  EXPECT_EQ(fScript.Messages, (std::vector<std::string>{"Cannot use resample filter in painting mode."}));
  EXPECT_EQ(title, "Pixmora");
  EXPECT_EQ(View()->ZoomFilter(), rfNone);
  EXPECT_EQ(S().ZoomFilter, filter);

  QTest::keyClick(fForm.get(), Qt::Key_P, Qt::ControlModifier);
  apptest::PumpEvents();
  ASSERT_FALSE(Panel()->isVisible());
  // With the panel hidden the same action opens the real dialog, and its list of filters must be
  // filled.
  apptest::WithDialog<TfrmZoomProperties>(fScript, fForm.get(), "miZoomproperties", [](TfrmZoomProperties* z) {
    EXPECT_EQ(z->cmbFilter->count(), 19);
  });
}

TEST_F(PaintTools, ShowPaintToolsOpensThePanelAndClosingItGoesBackToScrolling) {
  EXPECT_TRUE(Panel()->isHidden() || !Panel()->isVisible());
  Trigger("ShowPaintTools1");
  EXPECT_TRUE(Panel()->isVisible());
  EXPECT_TRUE(fForm->Action("btnPaintTools")->isChecked());
  EXPECT_EQ(View()->ZoomFilter(), rfNone);
  Click(Panel()->btnCursorTool);
  // The cursor tool allows moving, resizing and rotating layers and nothing else, and the general
  // set is empty, so a drag neither paints nor scrolls.
  EXPECT_EQ(View()->MouseInteractLayers(), (TIEMouseInteractLayers{mlMoveLayers, mlResizeLayers, mlRotateLayers}));
  EXPECT_TRUE(View()->MouseInteractGeneral().Empty());
  // The same action acts as a toggle: triggered while the panel is out, it hides it, unchecks the
  // menu entry and returns to scrolling.
  Trigger("btnPaintTools");
  EXPECT_FALSE(Panel()->isVisible());
  EXPECT_FALSE(fForm->Action("ShowPaintTools1")->isChecked());
  EXPECT_TRUE(fForm->Action("btnDefault")->isChecked());
  EXPECT_EQ(View()->MouseInteractGeneral(), TIEMouseInteract{miScroll});
}

} // namespace

namespace {

TEST_F(PaintTools, TheLayerButtonsDuplicateAndRemoveTheCurrentLayer) {
  Trigger("ShowPaintTools1");
  // The background cannot be removed or duplicated.
  fForm->UpdateButtonStatus(false);
  // Layer 0, the background, is the current one here. The buttons are brought up to date by an
  // explicit UpdateButtonStatus call before they are read.
  EXPECT_FALSE(Panel()->btnLayerRemove->isEnabled());
  EXPECT_FALSE(Panel()->btnLayerDuplicate->isEnabled());
  const int32_t text = View()->LayersAdd(ielkText, 5, 5, 30, 20);
  View()->SetLayersCurrent(text);
  fForm->UpdateButtonStatus(false);
  ASSERT_TRUE(Panel()->btnLayerDuplicate->isEnabled());
  Click(Panel()->btnLayerDuplicate);
  // The background is 0, the text layer 1 and its copy 2. The copy becomes the current layer and
  // takes the selection over from the layer it was made from.
  ASSERT_EQ(View()->LayersCount(), 3);
  EXPECT_EQ(View()->LayersCurrent(), 2);
  EXPECT_EQ(View()->GetLayer(2)->Kind(), ielkText);
  EXPECT_TRUE(View()->GetLayer(2)->Selected());
  EXPECT_FALSE(View()->GetLayer(1)->Selected());
  fForm->UpdateButtonStatus(false);
  // Removes the copy, which is the current layer, and leaves the background and the text layer, so
  // the empty layer added next gets index 2 again.
  Click(Panel()->btnLayerRemove);
  EXPECT_EQ(View()->LayersCount(), 2);
  // A new empty layer: the background's size at the corner, transparent.
  Click(Panel()->btnLayerAdd);
  ASSERT_EQ(View()->LayersCount(), 3);
  TIELayer* added = View()->GetLayer(2);
  EXPECT_EQ(added->Kind(), ielkImage);
  EXPECT_EQ(added->Width(), 64);
  EXPECT_EQ(added->PosX(), 0);
  EXPECT_EQ(added->GetBitmap()->GetAlpha(3, 3), 0);
}

} // namespace

namespace {

// The four values lie outside their lists, three above the range and one below zero. Each tool
// must still be chosen, with no entry shown in its list and no message raised.
TEST_F(PaintTools, DamagedStoredToolValuesSelectNothingAndBreakNothing) {
  S().CurrentShape = 500;
  S().CurrentRetouchMode = 40;
  S().CurrentLineType = -3;
  S().CurrentBrushMode = 9;
  struct {
    const char* Entry;
    // A pointer to member, so the table can name the buttons and the loop looks each one up on the
    // form's current panel.
    QToolButton* TPaintToolsPanel::*Tool;
  } tools[] = {{"shape", &TPaintToolsPanel::btnShapeTool},
               {"retouch", &TPaintToolsPanel::btnSmudgeTool},
               {"line", &TPaintToolsPanel::btnLineTool},
               {"brush", &TPaintToolsPanel::btnBrushTool}};
  for (const auto& t : tools) {
    Click(Panel()->*t.Tool);
    EXPECT_TRUE((Panel()->*t.Tool)->isChecked()) << t.Entry;
    EXPECT_EQ(Panel()->cmbToolType->currentIndex(), -1) << t.Entry;
  }
  EXPECT_TRUE(fScript.Messages.empty());
  // A shape layer made now keeps its own shape.
  const int32_t idx = View()->LayersAdd(ielkShape, 5, 5, 30, 30);
  auto* shape = dynamic_cast<TIEShapeLayer*>(View()->GetLayer(idx));
  ASSERT_NE(shape, nullptr);
  // The stored 500 must not reach the layer: whatever shape it has is one of the valid numbers
  // from 0 to 115.
  EXPECT_GE(int(shape->Shape()), 0);
  EXPECT_LE(int(shape->Shape()), 115);
}

} // namespace
