// The Edit, Image and Effects menus of the main window as a user drives them: the clipboard and
// layer commands with their states, quarter turns that mark the image changed, the prompts of Reduce Colors and Set Alpha, the pages Adjust Colors opens, channel
// swaps and views with their undo steps, and the menus' states without an image.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <set>
#include <string>

#include "app/effects_dialog.h"
#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/previews_dialog.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "platform/gui/input_state.h"
#include "support/image_samples.h"
#include "view/vevozad_view.h"

using apptest::TDialogScript;

namespace {

// Each test gets a fresh main window on a 64 x 48 picture and drives it by triggering named menu
// actions. View() and Image() reach the open picture, whose size, pixels, layers and undo count
// the tests then check. A command that opens a dialog blocks until the dialog is answered, so the
// answer is queued in fScript before the command is triggered.
class EditingCommands : public apptest::TAppFixture {
protected:
  // Loading must be over before a test starts, because View() and Image() go through the active
  // page; the page count at the end confirms that it exists.
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    apptest::WritePng(Dir("img.png"), 64, 48, 1);
    fForm = std::make_unique<TMainForm>(std::vector<std::string>{Dir("img.png")});
    fForm->resize(900, 700);
    fForm->show();
    fForm->FormShow();
    apptest::FinishFileWork(&*fForm);
    Pump();
    ASSERT_EQ(fForm->PageCount(), 1);
  }
  // The simulated Shift state is not part of the window, so it is released here even if a test
  // stopped halfway. "No" is queued only for a changed image, since an unchanged one asks nothing.
  // A test that has already closed its window leaves fForm null, and the closing steps are
  // skipped.
  void TearDown() override {
    IESetKeyPressed(VK_SHIFT, false);
    if (fForm) {
      // No image was saved: the close asks, and the answer is No.
      if (fForm->ActiveVevozAdView()->Modified()) fScript.Press("No");
      fForm->close();
      Pump();
      fForm.reset();
    }
    apptest::TAppFixture::TearDown();
  }
  static void Pump() {
    // Handling one event can post others, so the queue is run several times.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  TVevozAdView* View() { return fForm->ActiveVevozAdView(); }
  TIEBitmap* Image() { return View()->IEBitmap(); }
  void Trigger(const char* Name) { apptest::TriggerAction(fForm.get(), Name); }
  // Answers the next input box with Text (or cancels it with a null Text).
  void Answer(const char* Text) {
    // The function runs later, when the dialog opens, and holds only the pointer: Text must live
    // until then, as a string literal does. Call this before the Trigger that opens the box.
    fScript.Then([Text](QDialog* d) {
      auto* q = dynamic_cast<QInputDialog*>(d);
      ASSERT_NE(q, nullptr);
      if (!Text) {
        q->reject();
        return;
      }
      q->setTextValue(QString::fromUtf8(Text));
      q->accept();
    });
  }
  void FillRed() {
    TRGBA red{};
    red.r = 255;
    red.a = 255;
    Image()->Fill(red);
    View()->Update();
  }

  TDialogScript fScript;
  std::unique_ptr<TMainForm> fForm;
};

// The 64 x 48 picture becomes 48 x 64, then 64 x 48 and with the L key 48 x 64 again. The undo
// count of 3 is absolute: it relies on the fresh window having no entries, and on each turn adding
// one.
TEST_F(EditingCommands, QuarterTurnsMarkTheImageChangedAndTheKeysTurnToo) {
  const QString caption = fForm->TabCaption(0);
  Trigger("RotateLeft1");
  EXPECT_EQ(Image()->Width(), 48);
  EXPECT_EQ(Image()->Height(), 64);
  EXPECT_TRUE(View()->Modified());
  EXPECT_EQ(fForm->TabCaption(0), caption + " *");
  Trigger("btnRotateRightTool");
  EXPECT_EQ(Image()->Width(), 64);
  QTest::keyClick(fForm->ActivePage()->Host()->Viewport(), Qt::Key_L);
  Pump();
  EXPECT_EQ(Image()->Width(), 48);
  EXPECT_EQ(View()->Proc()->UndoCount(), 3);
  EXPECT_TRUE(View()->Modified());
}

TEST_F(EditingCommands, ReduceColorsAndSetAlphaIgnoreWhatIsNotANumber) {
  const int32_t undo = View()->Proc()->UndoCount();
  for (const char* text : {"0", "abc", "-3"}) {
    // The undo count stands in for "nothing happened": a refused number must not leave an entry
    // behind, even though the box was accepted.
    Answer(text);
    Trigger("miReducecolors");
    EXPECT_EQ(View()->Proc()->UndoCount(), undo) << text;
  }
  Answer(nullptr);
  Trigger("miReducecolors");
  EXPECT_EQ(View()->Proc()->UndoCount(), undo);
  Answer("16");
  Trigger("miReducecolors");
  EXPECT_EQ(View()->Proc()->UndoCount(), undo + 1);
  // Each colour is packed into one number, red highest, so the size of the set is the number of
  // different colours among the 3072 pixels.
  std::set<uint32_t> colors;
  for (int32_t y = 0; y < Image()->Height(); ++y)
    for (int32_t x = 0; x < Image()->Width(); ++x) {
      const TRGB c = Image()->Pixels(x, y);
      colors.insert(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
    }
  EXPECT_LE(colors.size(), 16u);

  // These come before the valid values because the check is that no alpha channel exists yet; the
  // first accepted value creates one.
  for (const char* text : {"-1", "x"}) {
    Answer(text);
    Trigger("miSetAlpha");
    EXPECT_FALSE(Image()->HasAlphaChannel()) << text;
  }
  // 300 is limited to 255, and 0 is a valid alpha although Reduce Colors refuses it. The 0 has to
  // stay last: the selection check below expects 0 outside the selected part.
  struct {
    const char* text;
    int expected;
  } alphas[] = {{"100", 100}, {"300", 255}, {"0", 0}};
  for (const auto& a : alphas) {
    Answer(a.text);
    Trigger("miSetAlpha");
    ASSERT_TRUE(Image()->HasAlphaChannel()) << a.text;
    EXPECT_EQ(Image()->AlphaChannel()->GetPixels_ie8(5, 7), a.expected) << a.text;
  }
  // With a selection only the selected part changes.
  View()->SetSelectionBase(iesbBitmap);
  View()->Select(10, 10, 20, 20);
  ASSERT_TRUE(View()->Selected());
  Answer("77");
  Trigger("miSetAlpha");
  EXPECT_EQ(Image()->AlphaChannel()->GetPixels_ie8(15, 15), 77);
  EXPECT_EQ(Image()->AlphaChannel()->GetPixels_ie8(2, 2), 0);
}

TEST_F(EditingCommands, AdjustColorsShowsTenPagesOrEveryPageWithShift) {
  for (const bool shift : {false, true}) {
    IESetKeyPressed(VK_SHIFT, shift);
    // Stays -1 if the dialog never opens, which fails the comparison for both page counts.
    int pages = -1;
    fScript.Then([&pages](QDialog* d) {
      auto* f = dynamic_cast<TfPreviews*>(d);
      ASSERT_NE(f, nullptr);
      pages = f->PageControl1->count();
      f->CancelButton->click();
    });
    Trigger("miColorAdjust");
    EXPECT_EQ(pages, shift ? 23 : 10);
  }
}

TEST_F(EditingCommands, ResizeAfterZoomingShowsTheResultAtFullSize) {
  fForm->btnZoomInClick();
  // Zooming in must have ended the fit mode and left 100 %, or the final check would hold without
  // the resize doing anything.
  ASSERT_FALSE(fForm->ZoomToFit());
  ASSERT_NE(View()->Zoom(), 100.0);
  fScript.Then([](QDialog* d) {
    auto* f = dynamic_cast<TfPreviews*>(d);
    ASSERT_NE(f, nullptr);
    f->OkButton->click();
  });
  Trigger("miResample");
  EXPECT_DOUBLE_EQ(View()->Zoom(), 100.0);
}

TEST_F(EditingCommands, SwapsMoveTheChannelsAndChannelViewsUndoInOneStep) {
  struct {
    const char* item;
    int r, g, b;
  } swaps[] = {{"RGBBGR1", 0, 0, 255}, {"RGBBRG1", 0, 0, 255}, {"RGBGBR1", 0, 255, 0},
               {"RGBRGB1", 255, 0, 0}, {"RGBGRB1", 0, 255, 0}};
  // The picture is filled again for each item, as the previous swap has already moved its red.
  // Pure red (255, 0, 0) shows where the red channel went: RGBBGR1 gives (0, 0, 255), while
  // RGBRGB1 leaves it in place.
  for (const auto& s : swaps) {
    FillRed();
    Trigger(s.item);
    const TRGB c = Image()->Pixels(3, 3);
    EXPECT_EQ(c.r, s.r) << s.item;
    EXPECT_EQ(c.g, s.g) << s.item;
    EXPECT_EQ(c.b, s.b) << s.item;
  }
  // A red-and-blue image: the red channel view is white where it was red.
  FillRed();
  // TRGB lists blue first, so {255, 0, 0} is blue and {0, 0, 255} is red.
  for (int32_t y = 0; y < 10; ++y) // a blue corner
    for (int32_t x = 0; x < 10; ++x) static_cast<TRGB*>(Image()->GetScanLine(y))[x] = TRGB{255, 0, 0};
  const int32_t undo = View()->Proc()->UndoCount();
  Trigger("miChannelRed");
  EXPECT_EQ(View()->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(Image()->Pixels(20, 20), (TRGB{255, 255, 255}));
  // The blue corner has a red value of 0, so it turns black in the red channel's view.
  EXPECT_EQ(Image()->Pixels(3, 3), (TRGB{0, 0, 0}));
  View()->Proc()->Undo();
  EXPECT_EQ(Image()->Pixels(20, 20), (TRGB{0, 0, 255}));
  EXPECT_EQ(Image()->Pixels(3, 3), (TRGB{255, 0, 0}));
  const int32_t before = View()->Proc()->UndoCount();
  Trigger("EdgeDetection1");
  // Unlike a channel view, this command leaves two undo entries.
  EXPECT_EQ(View()->Proc()->UndoCount(), before + 2);
}

// A channel is taken from a 24-bit picture: the view of a black-and-white image is still undone
// in one step, back to the 1-bit image as it was.
TEST_F(EditingCommands, AChannelViewOfABlackAndWhiteImageIsUndoneInOneStep) {
  fScript.Then([](QDialog* d) { d->accept(); });
  Trigger("miConverttoBW");
  ASSERT_EQ(Image()->PixelFormat(), ie1g);
  // A copy of its own, because the commands below change the picture that Image() returns.
  TIEBitmap before(Image());
  const int32_t undo = View()->Proc()->UndoCount();
  Trigger("miChannelGreen");
  EXPECT_EQ(Image()->PixelFormat(), ie24RGB);
  // The picture goes from 1 bit to 24 bits and then to the channel's view, yet only one entry may
  // be added.
  EXPECT_EQ(View()->Proc()->UndoCount(), undo + 1);
  Trigger("miUndo");
  ASSERT_EQ(Image()->PixelFormat(), ie1g);
  EXPECT_EQ(pixtest::PixelBytes(*Image()), pixtest::PixelBytes(before));
  EXPECT_EQ(View()->Proc()->UndoCount(), undo);
}

TEST_F(EditingCommands, EveryEffectRunsAndTheMenusAreOffWithoutAnImage) {
  // Every entry of the Effects menu but the browser runs on a small image without an error box.
  for (QAction* a : fForm->Menu("Effects1")->actions()) {
    if (a->isSeparator() || a->objectName() == QStringLiteral("miEffects")) continue;
    FillRed();
    const int32_t undo = View()->Proc()->UndoCount();
    a->trigger();
    Pump();
    // Greater, not one more: an effect may leave several entries, as EdgeDetection1 does.
    EXPECT_GT(View()->Proc()->UndoCount(), undo) << a->objectName().toStdString();
  }
  fScript.Press("No");
  fForm->ActivePage()->Close();
  Pump();
  // Action states are refreshed by this call, so they are read only after it.
  fForm->UpdateButtonStatus(false);
  EXPECT_FALSE(fForm->Action("miNegative")->isEnabled());
  EXPECT_FALSE(fForm->Action("Blur1")->isEnabled());
  EXPECT_FALSE(fForm->Action("btnRotateLeftTool")->isEnabled());
  fForm->close();
  Pump();
  // With its page closed, the window has no view for TearDown to ask about changes, so it is
  // closed and released here.
  fForm.reset();
}

TEST_F(EditingCommands, PasteMakesTheOnlySelectedTopLayerAndPasteInsteadReplacesTheImage) {
  const TRGB corner = Image()->Pixels(8, 8);
  View()->SetSelectionBase(iesbBitmap);
  View()->Select(8, 8, 24, 20);
  fForm->UpdateButtonStatus(false);
  EXPECT_TRUE(fForm->Action("miCut")->isEnabled());
  Trigger("miCopy");
  EXPECT_TRUE(fForm->Action("btnPaste")->isEnabled());
  EXPECT_TRUE(fForm->Action("miPasteAsLayer")->isEnabled());
  Trigger("btnPaste");
  ASSERT_EQ(View()->LayersCount(), 2);
  EXPECT_FALSE(View()->Selected());
  EXPECT_EQ(View()->LayersCurrent(), 1);
  // The selection ran from 8 to 24, the right edge not included: 16 pixels.
  EXPECT_EQ(View()->CurrentLayer()->Width(), 16);
  EXPECT_FALSE(fForm->Action("miCut")->isEnabled());

  // The copied part, stretched over the whole background.
  View()->LayersSelectEx(0, false);
  // Leaves the fit mode, so that finding it on again afterwards shows that the command set it.
  fForm->btnZoomInClick();
  ASSERT_FALSE(fForm->ZoomToFit());
  Trigger("miPasteAndReplace");
  EXPECT_TRUE(fForm->ZoomToFit());
  // The copied part began at (8, 8), so after stretching its first pixel lies at (0, 0).
  EXPECT_EQ(View()->GetLayer(0)->GetBitmap()->Pixels(0, 0), corner);
}

TEST_F(EditingCommands, CutAndCopyToNewLayerAndAnEmptyLayerOfTheBackgroundsSize) {
  const TRGB inside = Image()->Pixels(12, 12);
  View()->SetSelectionBase(iesbBitmap);
  View()->Select(10, 10, 20, 20);
  Trigger("miCopyToNewLayer");
  ASSERT_EQ(View()->LayersCount(), 2);
  EXPECT_EQ(View()->LayersCurrent(), 1);
  EXPECT_EQ(View()->GetLayer(0)->GetBitmap()->Pixels(12, 12), inside);

  // The copy made the new layer current; the background has to be chosen again for the cut to work
  // on it.
  View()->LayersSelectEx(0, false);
  View()->Select(10, 10, 20, 20);
  fForm->UpdateButtonStatus(false);
  Trigger("miCutToNewLayer");
  ASSERT_EQ(View()->LayersCount(), 3);
  EXPECT_EQ(View()->LayersCurrent(), 2);
  TIEBitmap* source = View()->GetLayer(0)->GetBitmap();
  ASSERT_TRUE(source->HasAlphaChannel());
  // Cutting leaves a hole of alpha 0 in the background and 255 around it, whereas the copy above
  // left its pixels as they were.
  EXPECT_EQ(source->AlphaChannel()->GetPixels_ie8(12, 12), 0);
  EXPECT_EQ(source->AlphaChannel()->GetPixels_ie8(2, 2), 255);

  // The current layer is small; the new one takes the background's size, at the corner.
  Trigger("EmptyLayer1");
  ASSERT_EQ(View()->LayersCount(), 4);
  TIELayer* empty = View()->CurrentLayer();
  EXPECT_EQ(View()->LayersCurrent(), 3);
  EXPECT_EQ(empty->Width(), 64);
  EXPECT_EQ(empty->Height(), 48);
  EXPECT_EQ(empty->PosX(), 0);
  EXPECT_EQ(empty->PosY(), 0);
  EXPECT_EQ(empty->GetBitmap()->AlphaChannel()->GetPixels_ie8(30, 30), 0);
}

TEST_F(EditingCommands, SelectAllTakesTheWholeBitmapAlsoWhenZoomedIn) {
  for (int i = 0; i < 6; ++i) fForm->btnZoomInClick();
  Trigger("SelectAll1");
  ASSERT_TRUE(View()->Selected());
  EXPECT_EQ(View()->SelX1(), 0);
  EXPECT_EQ(View()->SelY1(), 0);
  // The right and bottom edges are exclusive and count in bitmap pixels, so the zoom does not
  // affect them.
  EXPECT_EQ(View()->SelX2(), 64);
  EXPECT_EQ(View()->SelY2(), 48);
  // The hidden "Crop to Selection" entry's command.
  View()->SetSelectionBase(iesbBitmap);
  View()->Select(0, 0, 10, 10);
  fForm->CropToSelClick();
  EXPECT_FALSE(View()->Selected());
  EXPECT_EQ(Image()->Width(), 10);
}

TEST_F(EditingCommands, UndoAndRedoRestoreTheImageAndRefreshTheirStates) {
  fForm->UpdateButtonStatus(false);
  EXPECT_FALSE(fForm->Action("btnUndo")->isEnabled());
  EXPECT_FALSE(fForm->Action("miRedo")->isEnabled());
  const TRGB before = Image()->Pixels(5, 5);
  Trigger("miNegative");
  fForm->UpdateButtonStatus(false);
  ASSERT_TRUE(fForm->Action("btnUndo")->isEnabled());
  // rfind with position 0 tests only the start of the text; the next check makes sure that the
  // name of a change follows "Undo ".
  EXPECT_EQ(fForm->Action("miUndo")->text().toStdString().rfind("Undo ", 0), 0u);
  EXPECT_NE(fForm->Action("miUndo")->text().toStdString(), "Undo ");
  EXPECT_EQ(fForm->Action("btnUndo")->toolTip(), fForm->Action("miUndo")->text());
  Trigger("btnUndo");
  EXPECT_EQ(Image()->Pixels(5, 5), before);
  // No UpdateButtonStatus call comes first here: the undo command has to refresh the states
  // itself, and so does redo below.
  EXPECT_FALSE(fForm->Action("btnUndo")->isEnabled());
  EXPECT_TRUE(fForm->Action("miRedo")->isEnabled());
  EXPECT_EQ(fForm->Action("btnUndo")->toolTip().toStdString(), "Undo last change [Ctrl+Z]");
  Trigger("miRedo");
  EXPECT_NE(Image()->Pixels(5, 5), before);
  EXPECT_TRUE(fForm->Action("btnUndo")->isEnabled());
  EXPECT_FALSE(fForm->Action("miRedo")->isEnabled());
  EXPECT_EQ(fForm->Action("miRedo")->text().toStdString(), "Redo");
}

} // namespace
