// The Image menu's small dialogs as a user drives them in the main window: the colour selector
// (and the background colours and colour buttons that open it), colour replacement, merge, the
// histogram window and the black-and-white conversion.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPoint>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_dialogs.h"
#include "app/color_dialogs.h"
#include "app/effects_widgets.h"
#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "platform/gui/colors.h"
#include "view/vevozad_view.h"

using apptest::TDialogScript;

namespace {

// Drives the small image dialogs through the main window's actions and checks the pixels, settings
// and undo steps they leave. Expect queues a step in the dialog script, and the Trigger that
// follows opens the dialog, during which the step runs; the order therefore has to be Expect
// first, Trigger second. Image and View follow the active tab, so a test with two tabs selects one
// before it relies on them. TearDown answers the save prompts, closes the window and fails the
// test if a scripted step was never used.
class ImageDialogs : public apptest::TAppFixture {
protected:
  void Open(const std::vector<std::string>& Files) {
    fForm = apptest::ShowForm<TMainForm>({Files.front()});
    // The view type is switched only when there are further files to open in tabs of their own.
    if (Files.size() > 1) fForm->SetViewType(gvtTabsView);
    for (size_t i = 1; i < Files.size(); ++i) {
      fForm->OpenFileInNewTab(Files[i], false, 0, 0, 0, 0);
      // The new tab's file has to finish loading before the pages are counted; after Files[1] the
      // count must be 2.
      apptest::FinishFileWork(&*fForm);
      ASSERT_EQ(fForm->PageCount(), int(i) + 1) << Files[i];
    }
    apptest::PumpEvents();
    ASSERT_EQ(fForm->PageCount(), int(Files.size()));
  }
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    apptest::WritePng(Dir("a.png"), 32, 24, 1);
    // The last argument differs from that of a.png so that the two pictures differ, which the
    // merge test checks before it relies on it.
    apptest::WritePng(Dir("b.png"), 32, 24, 9);
  }
  void TearDown() override {
    if (fForm) {
      // Each modified view gets one "No" in the script. They must be queued before close, which
      // asks the questions.
      for (int i = fForm->PageCount() - 1; i >= 0; --i)
        if (fForm->GetVevozAdView(i)->Modified()) fScript.Press("No");
      fForm->close();
      apptest::PumpEvents();
      fForm.reset();
    }
    // Checked after the window is gone, so the answers queued above count too: one that was not
    // asked for is reported here.
    EXPECT_EQ(fScript.Pending(), 0u);
    apptest::TAppFixture::TearDown();
  }
  TVevozAdView* View() { return fForm->ActiveVevozAdView(); }
  TIEBitmap* Image() { return View()->IEBitmap(); }
  void Trigger(const char* Name) { apptest::TriggerAction(fForm.get(), Name); }
  // The next dialog must be a D; Fn works it (and closes it, or it is cancelled).
  template <class D> void Expect(std::function<void(D*)> Fn) {
    // Fn is captured by value because the step runs later, when this call has already returned.
    fScript.Then([Fn](QDialog* d) {
      auto* dlg = dynamic_cast<D*>(d);
      ASSERT_NE(dlg, nullptr) << d->metaObject()->className();
      Fn(dlg);
      // Closes the dialog unless Fn accepted it. This also holds when an ASSERT inside Fn returned
      // early, so a failed check does not leave the dialog open.
      if (dlg->result() != QDialog::Accepted) dlg->reject();
    });
  }
  // Fills the image with one grey level per column: 255, 229, 228, 0.
  void PaintColumns() {
    // Replaces the loaded picture by one of 4 x 2 pixels. The levels 229 and 228 lie on either
    // side of the tolerance limit used with white in the replacement test.
    Image()->Allocate(4, 2, ie24RGB);
    const uint8_t levels[4] = {255, 229, 228, 0};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) Image()->SetPixels_ie24RGB(x, y, TRGB{levels[x], levels[x], levels[x]});
    View()->Update();
  }
  std::unique_ptr<TMainForm> fForm;
  TDialogScript fScript;
};

TEST_F(ImageDialogs, ColorSelectorFieldsHoldTheirRanges) {
  TfrmColorSelector dlg;
  // Sets red, green and blue at once; Edit1 and Edit3 are the first and last of these.
  dlg.SetColor(RGBToTColor(10, 20, 30));
  EXPECT_EQ(dlg.Edit1->text(), "10");
  EXPECT_EQ(dlg.Edit3->text(), "30");
  // 300 does not fit a byte: the field and the picker hold 255, not the low byte 44.
  dlg.Edit1->setText("300");
  EXPECT_EQ(dlg.HSVBox1->Red(), 255);
  EXPECT_EQ(dlg.Edit1->text(), "255");
  EXPECT_EQ(dlg.Color(), RGBToTColor(255, 20, 30));
  // Text that is not a number counts as 0; the other fields follow the picker.
  dlg.Edit2->setText("x");
  EXPECT_EQ(dlg.Edit2->text(), "0");
  EXPECT_EQ(dlg.Color(), RGBToTColor(255, 0, 30));
  EXPECT_EQ(dlg.Edit4->text().toInt(), dlg.HSVBox1->Hue());
  // The hue field is limited as well: 400 becomes 359, the highest hue, and does not wrap round to
  // 40.
  dlg.Edit4->setText("400");
  EXPECT_EQ(dlg.HSVBox1->Hue(), 359);
  // The change travels from this field to the colour and back to the others: the colour turns
  // black, and Edit1 follows to 0.
  dlg.Edit6->setText("0");
  EXPECT_EQ(dlg.Color(), RGBToTColor(0, 0, 0));
  EXPECT_EQ(dlg.Edit1->text(), "0");
}

TEST_F(ImageDialogs, BackgroundColorsAndColorButtonsUseTheSelector) {
  Open({Dir("a.png"), Dir("b.png")});
  auto pick = [&](TColor Start, TColor Chosen) {
    // Start and Chosen are copied into the step, since they are parameters of pick and are gone
    // when the dialog opens.
    Expect<TfrmColorSelector>([=](TfrmColorSelector* d) {
      EXPECT_EQ(d->Color(), Start);
      d->Edit1->setText(QString::number(GetRValue(Chosen)));
      d->Edit2->setText(QString::number(GetGValue(Chosen)));
      d->Edit3->setText(QString::number(GetBValue(Chosen)));
      d->Button1->click();
    });
  };
  const TColor normal = TColor(fForm->Settings().BackgroundNormal);
  const TColor full = TColor(fForm->Settings().BackgroundFullScreen);
  pick(normal, RGBToTColor(1, 2, 3));
  Trigger("InWindowMode1");
  EXPECT_EQ(fForm->Settings().BackgroundNormal, int32_t(RGBToTColor(1, 2, 3)));
  // The new colour reaches every open tab, not just the active one.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(fForm->GetVevozAdView(i)->BackgroundOuter(), RGBToTColor(1, 2, 3));
  pick(full, RGBToTColor(200, 100, 50));
  Trigger("InFullScreenMode1");
  EXPECT_EQ(fForm->Settings().BackgroundFullScreen, int32_t(RGBToTColor(200, 100, 50)));
  EXPECT_EQ(View()->BackgroundOuter(), RGBToTColor(1, 2, 3)) << "shown at the next full screen only";
  // Cancel changes nothing.
  Expect<TfrmColorSelector>([](TfrmColorSelector* d) { d->Edit1->setText("9"); });
  Trigger("InWindowMode1");
  EXPECT_EQ(fForm->Settings().BackgroundNormal, int32_t(RGBToTColor(1, 2, 3)));

  TColorButton button;
  button.SetColor(int32_t(RGBToTColor(5, 6, 7)));
  int changes = 0;
  button.OnChange = [&] { ++changes; };
  // The first colour is what the selector must open with, namely the button's current one.
  pick(RGBToTColor(5, 6, 7), RGBToTColor(70, 80, 90));
  button.click();
  EXPECT_EQ(button.Color(), int32_t(RGBToTColor(70, 80, 90)));
  // Three fields were edited in the selector, yet the button reports a single change.
  EXPECT_EQ(changes, 1);
}

TEST_F(ImageDialogs, ReplaceColorTakesToleranceInPercentOfTheRange) {
  Open({Dir("a.png")});
  PaintColumns();
  // A tool down before: the window raises it and the view picks colours instead of painting.
  fForm->btnBrushToolClick();
  ASSERT_TRUE(fForm->PaintPanel()->btnBrushTool->isChecked());
  Trigger("ReplaceColor1");
  TFormColorReplacement* f = fForm->ColorReplacementForm();
  ASSERT_TRUE(f->isVisible());
  EXPECT_FALSE(fForm->PaintPanel()->btnBrushTool->isChecked());
  EXPECT_TRUE(View()->MouseInteractGeneral().Contains(miColorPicker));
  ASSERT_TRUE(View()->OnUserInteraction);
  // Calls the view's handler directly in place of a mouse click: the picked colour must arrive in
  // the first colour button, the one to be replaced.
  View()->OnUserInteraction(nullptr, ieiColorPickerClick, int32_t(clWhite));
  EXPECT_EQ(f->IEColorButton1->Color(), int32_t(clWhite));
  f->IEColorButton2->SetColor(int32_t(RGBToTColor(255, 0, 0)));

  // Text that is not a number: the conversion error, nothing replaced.
  f->Edit1->setText("abc");
  // Queued before the click, because the message box waits for its answer inside it.
  fScript.Press("OK");
  f->Button2->click();
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_EQ(Image()->GetPixels(0, 0), (TRGB{255, 255, 255}));

  // 10 % of 255 is 25.5, which rounds to 26: 229 lies inside the box, 228 outside.
  f->Edit1->setText("10");
  EXPECT_EQ(f->Tolerance(), 26);
  f->Button2->click();
  for (int y = 0; y < 2; ++y) {
    // TRGB lists blue first and red last, so {0, 0, 255} is the red chosen above.
    EXPECT_EQ(Image()->GetPixels(0, y), (TRGB{0, 0, 255}));
    EXPECT_EQ(Image()->GetPixels(1, y), (TRGB{0, 0, 255}));
    // White to 228 is a distance of 27, one more than the tolerance of 26; 229 is at exactly 26
    // and was replaced.
    EXPECT_EQ(Image()->GetPixels(2, y), (TRGB{228, 228, 228}));
  }
  f->Button1->click(); // Undo
  // One undo restores the column that the replacement had changed.
  EXPECT_EQ(Image()->GetPixels(1, 0), (TRGB{229, 229, 229}));
  // The window and its settings stay for the next showing.
  f->hide();
  Trigger("ReplaceColor1");
  EXPECT_EQ(f->Edit1->text(), "10");
  f->hide();
}

// The share the dialog shows, 100 - the slider's position, is the weight the merge takes: the
// part of the image that stays.
TEST_F(ImageDialogs, MergeTakesTheWeightTheSliderShows) {
  Open({Dir("a.png"), Dir("b.png")});
  // Makes a.png the active image, so that View and Image mean the first tab and the second
  // supplies the other picture.
  fForm->TabControl()->setCurrentIndex(0);
  apptest::PumpEvents();
  TIEBitmap original;
  // A copy taken before merging; Image itself is changed by the merges below.
  original.Assign(Image());
  TIEBitmap* other = fForm->GetVevozAdView(1)->IEBitmap();
  // If both pictures had the same value here, the blend checks would pass for any weight.
  ASSERT_NE(other->GetPixels(5, 5), original.GetPixels(5, 5));
  // No image chosen: nothing merges.
  Expect<TfrmMergeDialog>([](TfrmMergeDialog* d) {
    // The slider starts in the middle, at 50.
    EXPECT_EQ(d->GroupBox2->title(), " Merge 50%");
    d->Button1->click();
  });
  Trigger("miMerge");
  EXPECT_EQ(View()->Proc()->UndoCount(), 0);

  // Runs one merge with the slider at Position and the second list entry chosen. The list also
  // holds the active image, so row 1 is b.png.
  const auto merge = [&](int Position, const QString& Caption) {
    Expect<TfrmMergeDialog>([=](TfrmMergeDialog* d) {
      ASSERT_EQ(d->ListBox1->count(), 2);
      EXPECT_EQ(d->ListBox1->item(0)->text(), "a.png");
      EXPECT_EQ(d->ListBox1->item(1)->text(), "b.png");
      d->TrackBar1->setValue(Position);
      EXPECT_EQ(d->GroupBox2->title(), Caption);
      d->ListBox1->setCurrentRow(1);
      d->Button1->click();
    });
    Trigger("miMerge");
  };
  // At the top: " Merge 100%", weight 100, the image as it was (one undo step taken).
  merge(0, " Merge 100%");
  EXPECT_EQ(View()->Proc()->UndoCount(), 1);
  EXPECT_EQ(Image()->GetPixels(5, 5), original.GetPixels(5, 5));
  // Position 30: weight 70 of the image, 30 of the other.
  merge(30, " Merge 70%");
  // The expected blend starts from the untouched original. That works because the merge at
  // position 0 left the pixels as they were, so this is the first one that changes them. The 0.51
  // leaves room for rounding to whole levels: 200 and 101 give 170.3, stored as 170.
  for (const QPoint p : {QPoint(5, 5), QPoint(20, 11)}) {
    const TRGB a = original.GetPixels(p.x(), p.y()), b = other->GetPixels(p.x(), p.y()), m = Image()->GetPixels(p.x(), p.y());
    EXPECT_NEAR(m.r, a.r * 0.7 + b.r * 0.3, 0.51);
    EXPECT_NEAR(m.g, a.g * 0.7 + b.g * 0.3, 0.51);
    EXPECT_NEAR(m.b, a.b * 0.7 + b.b * 0.3, 0.51);
  }
}

TEST_F(ImageDialogs, HistogramOfAGreyImageStartsOnGrayCombined) {
  Open({Dir("a.png")});
  // The image is made grey first, as the dialog's starting choice is checked for a grey image.
  View()->Proc()->ConvertToGray();
  Expect<TfrmHistogram>([&](TfrmHistogram* d) {
    EXPECT_EQ(d->ComboBox1->currentText(), "RGB (Gray)");
    EXPECT_EQ(d->ComboBox2->currentText(), "Combined");
    EXPECT_EQ(d->HistogramBox1->HistogramKind, THistogramKind{hkGray});
    EXPECT_EQ(d->HistogramBox1->HistogramStyle, hsFilledLines);
    uint64_t counted = 0;
    for (uint32_t n : d->HistogramBox1->Bins(hkGray)) counted += n;
    // Each pixel falls into exactly one grey bin, so the bins add up to 32 * 24 = 768.
    EXPECT_EQ(counted, uint64_t(Image()->Width()) * uint64_t(Image()->Height()));
    const struct {
      int Index;
      THistogramKind Kind;
    } channels[] = {{1, THistogramKind{hkRed, hkGreen, hkBlue}}, {4, THistogramKind{hkBlue}}, {5, THistogramKind{hkHue}}};
    // Index 1 selects three channels together, while 4 and 5 select a single one.
    for (const auto& c : channels) {
      d->ComboBox1->setCurrentIndex(c.Index);
      EXPECT_EQ(d->HistogramBox1->HistogramKind, c.Kind) << c.Index;
    }
    d->ComboBox2->setCurrentIndex(1);
    EXPECT_EQ(d->HistogramBox1->HistogramStyle, hsLines);
    // Renders the widget into a pixmap, which forces its painting code to run with the settings
    // just chosen.
    d->HistogramBox1->grab(); // every style and channel paints
    d->Button1->click();
  });
  Trigger("miHistogram");
}

TEST_F(ImageDialogs, ConvertToBlackAndWhiteChoices) {
  Open({Dir("a.png")});
  TIEBitmap original;
  original.Assign(Image());
  // Each case pairs what the user enters with Reference, the direct call on the processor that
  // must give the same pixels.
  struct TCase {
    const char* What;
    int Item;
    bool Auto;
    const char* Threshold;
    std::function<void(TVevozAdProc&)> Reference;
  };
  // A threshold of -1 asks the processor for the automatic one; the typed 100 must then have no
  // effect.
  const TCase cases[] = {
      {"typed threshold", 0, false, "100", [](TVevozAdProc& P) { P.ConvertToBWThreshold(100); }},
      {"text threshold takes 0", 0, false, "abc", [](TVevozAdProc& P) { P.ConvertToBWThreshold(0); }},
      {"automatic", 0, true, "100", [](TVevozAdProc& P) { P.ConvertToBWThreshold(-1); }},
      {"ordered", 1, false, "", [](TVevozAdProc& P) { P.ConvertToBWOrdered(); }},
  };
  for (const TCase& c : cases) {
    // Undoes the conversion of the previous case, so that every case starts from the same picture.
    Image()->Assign(&original);
    TIEBitmap expected;
    expected.Assign(&original);
    TVevozAdProc reference;
    // The processor works on a bitmap of its own, declared before it and therefore destroyed after
    // it.
    reference.SetAttachedIEBitmap(&expected);
    c.Reference(reference);
    Expect<TfrmConvertBW>([&](TfrmConvertBW* d) {
      // The dialog opens with its defaults in every round, so the choices of the last case are not
      // carried over.
      EXPECT_EQ(d->ItemIndex(), 0);
      EXPECT_TRUE(d->Edit1->text().isEmpty());
      EXPECT_FALSE(d->SpeedButton1->isChecked());
      (c.Item == 1 ? d->rbOrdered : d->rbThreshold)->click();
      // The threshold group is usable only while the threshold method is chosen.
      EXPECT_EQ(d->GroupBox1->isEnabled(), c.Item == 0);
      d->Edit1->setText(c.Threshold);
      if (c.Auto) d->SpeedButton1->click();
      if (c.Item == 0) {
        EXPECT_EQ(d->Edit1->isEnabled(), !c.Auto);
      }
      d->Button1->click();
    });
    Trigger("miConverttoBW");
    // The formats have to agree before the pixels are compared, so a mismatch ends the test here.
    ASSERT_EQ(Image()->PixelFormat(), expected.PixelFormat()) << c.What;
    int differences = 0;
    // Adds 1 for each differing pixel, which gives one failure with a count, not one for each
    // pixel.
    for (int y = 0; y < Image()->Height(); ++y)
      for (int x = 0; x < Image()->Width(); ++x) differences += Image()->GetPixels(x, y) != expected.GetPixels(x, y);
    EXPECT_EQ(differences, 0) << c.What;
  }
  // Cancel converts nothing.
  Image()->Assign(&original);
  Expect<TfrmConvertBW>([](TfrmConvertBW* d) { d->Button2->click(); });
  Trigger("miConverttoBW");
  // The picture was restored just before, so an unchanged format shows that the cancelled dialog
  // did not convert it.
  EXPECT_EQ(Image()->PixelFormat(), original.PixelFormat());
}

} // namespace
