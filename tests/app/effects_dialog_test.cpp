// The effects dialog driven through the processing component, by object name: the pages a run
// shows, the preview flow with and without the lock (the delay timer ticked by hand), OK, Reset,
// copy result to source, the size rules, and the adjustment, curve and geometry pages.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_dialogs.h"
#include "app/effects_dialog.h"
#include "app/effects_widgets.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "platform/gui/canvas.h"
#include "app_test_support.h"
#include "effects_dialog_fixture.h"
#include "bitmap/bitmap.h"
#include "components/effect_engine.h"
#include "components/previews_dialog.h"
#include "components/vevozad_proc.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/timer.h"
#include "processing/filter_presets.h"
#include "support/temp_files.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/string_list.h"
#include "processing/image_effect.h"
#include "support/image_samples.h"
#include "view/color_curve_editor.h"
#include "view/vevozad_view.h"

namespace {

using pixtest::PixelBytes;

using effects_test::EffectsDialog;

// Runs the dialog as a user would and follows a value from widget to picture. Starting values go
// into the component's parameters; during a run each edit changes CurrParams at once, a preview
// brings the result view up to date, and OK carries the opened pages into the parameters and the
// active effect into the attached bitmap. The scripts find widgets by object name and must close
// the form themselves. Many tests walk a table inside a single run, so a row starts from the state
// the previous one left and the order of rows counts.
TEST_F(EffectsDialog, ThePagesOfARun) {
  // active is the page the parameters ask for and open is the one that must show. They differ in
  // the last row: peGamma is not among the pages of that run, so the HSL page opens instead.
  struct Case {
    const char* name;
    TPreviewEffects effects;
    TPreviewEffect active;
    int pages;
    const char* open;
    bool headers;
  } cases[] = {
      {"rotate alone", TPreviewEffects{peRotate}, peRotate, 1, "tabRotate", false},
      {"all", TPreviewEffects{peAll}, peLevels, 23, "tabLevels", true},
      {"all with another", TPreviewEffects{peAll, peRGB}, peContrast, 23, "tabContrast", true},
      {"hidden active page", TPreviewEffects{peHSL, peRGB}, peGamma, 2, "tabHSL", true},
  };
  for (const Case& c : cases) {
    // Operation is set again for each row, since it is what selects the opening page and it
    // belongs to the component, which all four runs share.
    fProc->IPDialogParams()->Operation = c.active;
    Run(c.effects, [&](TfPreviews& f) {
      EXPECT_EQ(f.PageControl1->count(), c.pages) << c.name;
      EXPECT_EQ(f.PageControl1->currentWidget()->objectName().toStdString(), c.open) << c.name;
      EXPECT_EQ(f.PageControl1->tabBar()->isVisibleTo(&f), c.headers) << c.name;
      // A run with a single page hides the tab headers, so the window title has to name the page.
      if (!c.headers) {
        EXPECT_EQ(f.windowTitle().toStdString(), "Rotate") << c.name;
      }
      f.CancelButton->click();
    });
  }
}

TEST_F(EffectsDialog, PreviewWaitsForThePreviewButtonOrTheLockTimer) {
  Run(TPreviewEffects{peContrast}, [&](TfPreviews& f) {
    ASSERT_FALSE(f.chkLockPreview->isChecked());
    EXPECT_TRUE(f.PreviewButton->isVisibleTo(&f));
    const auto before = Result(f);
    Find<QSlider>(f, "trkContrast")->setValue(60);
    EXPECT_EQ(f.CurrParams()->Contrast_Contrast, 60);
    EXPECT_EQ(Find<QLineEdit>(f, "edtContrast")->text().toStdString(), "60");
    // Moving the slider has already updated the description and the edit, but the result view
    // keeps its pixels until a preview is asked for.
    EXPECT_TRUE(Result(f) == before);
    f.PreviewButton->click();
    const auto first = Result(f);
    EXPECT_FALSE(first == before);

    f.chkLockPreview->click();  // a click forces a preview and hides the button
    EXPECT_FALSE(f.PreviewButton->isVisibleTo(&f));
    // Two changes in a row while the lock is on: neither previews by itself, they only leave the
    // delay timer running.
    Find<QSlider>(f, "trkContrast")->setValue(-40);
    Find<QSlider>(f, "trkContrast")->setValue(-50);
    EXPECT_TRUE(Result(f) == first);
    ASSERT_TRUE(f.tmrUpdatePreview()->Enabled());
    EXPECT_EQ(f.tmrUpdatePreview()->Interval(), 250u);
    // Ticking by hand runs the timer's work without waiting the 250 ms. The timer must switch
    // itself off in the tick, so one burst of edits leads to one preview.
    f.tmrUpdatePreview()->Tick();
    EXPECT_FALSE(f.tmrUpdatePreview()->Enabled());
    EXPECT_FALSE(Result(f) == first);
    f.OkButton->click();
  });
  // OK keeps the state of the lock box as the default for later runs.
  EXPECT_TRUE(fProc->PreviewsParams().Contains(prppDefaultLockPreview));
}

TEST_F(EffectsDialog, OkStoresTheOpenedPagesAndAppliesTheActiveOne) {
  TIEImageEffect* in = fProc->IPDialogParams();
  // A marker for the RGB page, which is among the run's pages but is not opened. OK must leave the
  // 7 alone.
  in->RGB_R = 7;
  in->Operation = peContrast;
  TIEImageEffect hsl;
  hsl.Operation = peHSL;
  hsl.HSL_H = 30;
  // The expected picture is made before the run because OK changes fImage itself. Only HSL is
  // applied to it: the contrast of 20 typed on the first page is stored as a parameter but must
  // not reach the pixels.
  TIEBitmap want;
  want.Assign(fImage.get());
  TProgressRec pr;
  ApplyEffectToBitmap(&want, &hsl, pr);
  const bool ok = Run(TPreviewEffects{peContrast, peHSL, peRGB}, [&](TfPreviews& f) {
    Find<QLineEdit>(f, "edtContrast")->setText("20");
    Open(f, "tabHSL");
    Find<QLineEdit>(f, "edtHslH")->setText("30");
    f.OkButton->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(in->Contrast_Contrast, 20);
  EXPECT_EQ(in->HSL_H, 30);
  EXPECT_EQ(in->RGB_R, 7);  // never opened
  EXPECT_EQ(in->Operation, peHSL);
  EXPECT_TRUE(PixelBytes(*fImage) == PixelBytes(want));
  int32_t code = 0, index = 0;
  TIEUndoSource src;
  std::string caption;
  // Index 0 asks for the undo entry that OK has just added; its caption must be the name of the
  // effect applied, not of the first page.
  fProc->GetUndoInfo(0, src, code, caption, index);
  EXPECT_EQ(caption, IEPreviewEffectName(peHSL));
}

TEST_F(EffectsDialog, ResetReReadsTheActivePage) {
  // The first flag makes the Reset button visible, which is checked below; the second goes with a
  // reset of the selected page.
  fProc->SetPreviewsParams(TPRPreviewsParams{prppShowResetButton, prppResetSelectedTab});
  fProc->IPDialogParams()->Contrast_Contrast = 5;
  Run(TPreviewEffects{peContrast, peRGB}, [&](TfPreviews& f) {
    EXPECT_TRUE(f.ResetButton->isVisibleTo(&f));
    // Taken as the page opens with contrast 5, so an equal result after the reset shows that the
    // preview was redone and not just the widgets.
    const auto start = Result(f);
    Find<QLineEdit>(f, "edtContrast")->setText("45");
    f.PreviewButton->click();
    EXPECT_FALSE(Result(f) == start);
    f.ResetButton->click();
    EXPECT_EQ(Find<QSlider>(f, "trkContrast")->value(), 5);
    EXPECT_EQ(f.CurrParams()->Contrast_Contrast, 5);
    EXPECT_TRUE(Result(f) == start);  // the preview was forced
    f.CancelButton->click();
  });
}

TEST_F(EffectsDialog, CopyResultToSourceTwice) {
  const auto before = PixelBytes(*fImage);
  Run(TPreviewEffects{peContrast, peRGB}, [&](TfPreviews& f) {
    // A copy of the bytes, because the button below changes the dialog's source in place.
    const auto source = PixelBytes(*f.VevozAd1()->GetIEBitmap());
    Find<QLineEdit>(f, "edtContrast")->setText("25");
    // The Preview button was not pressed, so this click has to apply the typed 25 on its own.
    f.ResultToSourceButton->click();
    EXPECT_FALSE(PixelBytes(*f.VevozAd1()->GetIEBitmap()) == source);
    EXPECT_EQ(Find<QSlider>(f, "trkContrast")->value(), 0);  // read again from the input
    Open(f, "tabRGB");
    Find<QLineEdit>(f, "edtRgbG")->setText("40");
    f.ResultToSourceButton->click();
    // The caption collects the effects in the order they were copied, joined by a comma, and the
    // log gets one entry for each copy.
    EXPECT_EQ(f.UndoCaption, IEPreviewEffectName(peContrast) + ", " + IEPreviewEffectName(peRGB));
    EXPECT_EQ(fProc->PreviewsLog()->Count(), 2);
    f.CancelButton->click();
  });
  EXPECT_TRUE(PixelBytes(*fImage) == before);  // Cancel drops the copies
  // The copies were made on the dialog's own source, so after Cancel the attached bitmap is
  // unchanged and has nothing to undo.
  EXPECT_EQ(fProc->UndoCount(), 0);
}

TEST_F(EffectsDialog, SizeRulesAndThePreviewsExtent) {
  fImage = pixtest::RgbBitmap(1600, 1200, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 9}; });
  fProc->SetAttachedIEBitmap(fImage.get());
  Run(TPreviewEffects{peRGB}, [&](TfPreviews& f) {
    const double s = f.ScaleFactor();
    // The minimum size is 548 x 454 at 96 dpi, scaled and then cut to whole pixels. At a factor of
    // 1.25 that is 685 x 567, the height coming down from 567.5.
    EXPECT_EQ(f.minimumWidth(), int(std::trunc(548 * s)));
    EXPECT_EQ(f.minimumHeight(), int(std::trunc(454 * s)));
    TVevozAdView* src = f.VevozAd1();
    TIEBitmap* r = f.VevozAd2()->GetIEBitmap();
    ASSERT_GT(src->ClientWidth(), 0);
    EXPECT_LE(r->Width(), src->ClientWidth());
    EXPECT_LE(r->Height(), src->ClientHeight());
    // The preview has the size at which the source view shows the whole picture: at a zoom of 25,
    // 1600 becomes 400.
    EXPECT_EQ(r->Width(), int(std::lround(1600 * src->Zoom() / 100)));
    f.CancelButton->click();
  });
  // Size and place are kept in 96-dpi units.
  const TIEImageEffect* p = fProc->IPDialogParams();
  // The run ended with Cancel, so the size of the window is kept whichever way the dialog closes.
  EXPECT_GT(p->DialogWidth, 0);
  EXPECT_GT(p->DialogHeight, 0);
}

TEST_F(EffectsDialog, AdjustmentEdits) {
  fProc->IPDialogParams()->Contrast_Contrast = 30;
  Run(TPreviewEffects{peContrast, peRGB, peGamma}, [&](TfPreviews& f) {
    EXPECT_EQ(Find<QSlider>(f, "trkContrast")->value(), 30);
    // Text that is not a number counts as 0; it does not bring back the 30 the page opened with.
    Find<QLineEdit>(f, "edtContrast")->setText("abc");
    EXPECT_EQ(Find<QSlider>(f, "trkContrast")->value(), 0);
    EXPECT_EQ(f.CurrParams()->Contrast_Contrast, 0);

    Open(f, "tabRGB");
    // A value past the end is held at 255 in the slider and the description, and the edit's own
    // text is corrected to match.
    Find<QLineEdit>(f, "edtRgbR")->setText("300");
    EXPECT_EQ(Find<QSlider>(f, "trkRgbR")->value(), 255);
    EXPECT_EQ(f.CurrParams()->RGB_R, 255);
    EXPECT_EQ(Find<QLineEdit>(f, "edtRgbR")->text().toStdString(), "255");

    Open(f, "tabGamma");
    auto* trk = Find<QSlider>(f, "trkGamma");
    // The slider counts tenths: position 1 is a gamma of 0.1 and position 10 is 1.0.
    trk->setValue(1);
    EXPECT_DOUBLE_EQ(f.CurrParams()->GammaCorrection_Value, 0.1);
    const auto steep = PixelBytes(*f.ienGamma()->GetIEBitmap());
    trk->setValue(10);
    EXPECT_DOUBLE_EQ(f.CurrParams()->GammaCorrection_Value, 1.0);
    EXPECT_EQ(Find<QLineEdit>(f, "edtGamma")->text().toStdString(), "1");
    // The identity: the line runs from the bottom left corner to the top right one.
    TIEBitmap* curve = f.ienGamma()->GetIEBitmap();
    ASSERT_EQ(curve->Width(), 100);
    ASSERT_EQ(curve->Height(), 100);
    // Rows count downwards, so (0, 99) is the bottom left corner, where the line starts. The check
    // on the bottom right corner makes sure that this colour differs from the background;
    // otherwise the loop would prove nothing.
    const TRGB line = curve->GetPixels_ie24RGB(0, 99);
    EXPECT_FALSE(line == curve->GetPixels_ie24RGB(99, 99));
    // The line may lie one pixel lower than the exact diagonal, so two rows are accepted for each
    // column. Column 0 is left out because its second row would be 100, outside the bitmap.
    for (int32_t x = 1; x < 99; ++x)
      EXPECT_TRUE(curve->GetPixels_ie24RGB(x, 99 - x) == line || curve->GetPixels_ie24RGB(x, 100 - x) == line) << x;
    const auto identity = PixelBytes(*curve);
    EXPECT_FALSE(identity == steep);
    // Drawn again for each value, the same for the same value.
    trk->setValue(1);
    EXPECT_TRUE(PixelBytes(*curve) == steep);
    trk->setValue(10);
    EXPECT_TRUE(PixelBytes(*curve) == identity);
    f.CancelButton->click();
  });
}

TEST_F(EffectsDialog, ColorCurvePage) {
  // With no stored points the editor must open on straight lines.
  fProc->IPDialogParams()->ColorCurve_CurvePoints.clear();
  Run(TPreviewEffects{peColorCurve}, [&](TfPreviews& f) {
    TIEColorCurveEditor* c = f.IEColorCurve1();
    ASSERT_NE(c, nullptr);
    // Four curves separated by bars, each a list of x,y pairs. A straight curve has just its two
    // ends, 0,0 and 255,255, and counts as not specified.
    EXPECT_EQ(c->WriteCurveToStr(), "0,0,255,255|0,0,255,255|0,0,255,255|0,0,255,255");
    EXPECT_FALSE(c->CurveSpecified());
    // The point goes into the first curve and is placed between its ends by x, which gives
    // 0,0,128,200,255,255 after OK. The other three curves stay straight.
    c->AddCurvePoint({128, 200});
    f.OkButton->click();
  });
  EXPECT_EQ(fProc->IPDialogParams()->ColorCurve_CurvePoints, "0,0,128,200,255,255|0,0,255,255|0,0,255,255|0,0,255,255");
  EXPECT_EQ(fProc->IPDialogParams()->Operation, peColorCurve);
}

TEST_F(EffectsDialog, LevelsKeepTheirOrderAndStayBytes) {
  // low, mid and high are the texts of the three edits, edited names the one whose handler runs,
  // and s, m, h are the stored shadow, midtone and highlight. In the second row the midtone 5 lies
  // below the new shadow 10, so it ends in the middle, (10 + 200) / 2 = 105.
  struct InCase {
    const char* edited;
    const char* low;
    const char* mid;
    const char* high;
    int s, m, h;
  } in[] = {
      {"edtInputMid", "10", "5", "200", 5, 5, 200},     // the shadow follows the midtone down
      {"edtInputLow", "10", "5", "200", 10, 105, 200},  // the midtone follows, then is centred
      {"edtInputLow", "300", "128", "255", 255, 255, 255},  // held at 255, not wrapped to 44
  };
  // When the two outputs cross, the one just edited wins and the other follows. Low 200 over high
  // 100 gives 200 for both; high 100 under low 200 gives 100 for both.
  struct OutCase {
    const char* edited;
    const char* low;
    const char* high;
    int lo, hi;
  } out[] = {{"edtOutputLow", "200", "100", 200, 200}, {"edtOutputHigh", "200", "100", 100, 100}};
  Run(TPreviewEffects{peLevels}, [&](TfPreviews& f) {
    auto* low = Find<QLineEdit>(f, "edtInputLow");
    auto* mid = Find<QLineEdit>(f, "edtInputMid");
    auto* high = Find<QLineEdit>(f, "edtInputHigh");
    for (const InCase& c : in) {
      // The other edits take their text quietly, the edited one last.
      for (auto [e, t] : {std::pair{low, c.low}, std::pair{mid, c.mid}, std::pair{high, c.high}}) {
        if (e->objectName() == c.edited) continue;
        // Blocking the signals keeps the handlers from correcting a half-filled set of values.
        // When the edited field is set last, its handler sees all three texts as the table gives
        // them.
        const QSignalBlocker quiet(e);
        e->setText(t);
      }
      auto* e = Find<QLineEdit>(f, c.edited);
      e->setText(e == low ? c.low : e == mid ? c.mid : c.high);
      const TIEImageEffect& p = *f.CurrParams();
      EXPECT_EQ(p.Levels_Shadow, c.s) << c.edited << " " << c.low;
      EXPECT_EQ(p.Levels_MidTone, c.m) << c.edited << " " << c.low;
      EXPECT_EQ(p.Levels_Highlight, c.h) << c.edited << " " << c.low;
      // Grip 1 is the midtone's, and the ruler must follow a midtone that was moved by another
      // edit.
      EXPECT_EQ(Find<TRulerBox>(f, "rulLevelsIn")->GripsPos(1), c.m);
    }
    for (const OutCase& c : out) {
      auto* lo = Find<QLineEdit>(f, "edtOutputLow");
      auto* hi = Find<QLineEdit>(f, "edtOutputHigh");
      auto* other = lo->objectName() == c.edited ? hi : lo;
      {
        // The block lasts only for this scope, so the handler runs once, for the edited field
        // below.
        const QSignalBlocker quiet(other);
        other->setText(other == lo ? c.low : c.high);
      }
      auto* e = Find<QLineEdit>(f, c.edited);
      e->setText(e == lo ? c.low : c.high);
      EXPECT_EQ(f.CurrParams()->Levels_OutShadow, c.lo) << c.edited;
      EXPECT_EQ(f.CurrParams()->Levels_OutHighlight, c.hi) << c.edited;
    }
    f.CancelButton->click();
  });
}

TEST_F(EffectsDialog, TheHistogramScaleCarriesToTheNextRun) {
  // The scale is a global setting that outlives a test, so the starting value is set here and not
  // assumed.
  IEGlobalSettings()->SetDefaultPreviewHistogramScale(iehsLinear);
  Run(TPreviewEffects{peLevels}, [&](TfPreviews& f) {
    EXPECT_EQ(f.hstLevels->Scale, iehsLinear);
    Find<QAction>(f, "piLogarithmic")->trigger();
    EXPECT_EQ(f.hstLevels->Scale, iehsLogarithmic);
    f.CancelButton->click();
  });
  // The choice reaches the global settings although the run was cancelled, and the next run reads
  // it from there.
  EXPECT_EQ(IEGlobalSettings()->DefaultPreviewHistogramScale(), iehsLogarithmic);
  Run(TPreviewEffects{peLevels}, [&](TfPreviews& f) {
    EXPECT_EQ(f.hstLevels->Scale, iehsLogarithmic);
    uint32_t total = 0;
    // Each pixel falls into exactly one gray bin, so the bins add up to the pixel count. Comparing
    // with the result view tells whether the histogram belongs to the preview or to the larger
    // source.
    for (uint32_t v : f.hstLevels->Bins(hkGray)) total += v;
    const TIEBitmap* r = f.VevozAd2()->GetIEBitmap();
    EXPECT_EQ(total, uint32_t(r->Width() * r->Height()));  // the preview's histogram
    f.CancelButton->click();
  });
  // Leaves a fixed value behind, so tests that run later in the same process do not inherit the
  // logarithmic scale.
  IEGlobalSettings()->SetDefaultPreviewHistogramScale(iehsLinearClipped);
}

TEST_F(EffectsDialog, UserFilterPresetsAndFiles) {
  const std::string flt = Dir("sharp.flt"), junk = Dir("junk.flt");
  ASSERT_TRUE(pixtest::WriteFileText(junk, "not a filter at all, just some text"));
  std::string answer;  // the file the next file dialog picks
  // Replaces the file dialogs of both Save and Load. answer is captured by reference, so assigning
  // it before a click decides which file that click uses; returning true accepts the dialog.
  IESetDialogScript([&](TObject* d) {
    static_cast<TOpenDialog*>(d)->FileName = answer;
    return true;
  });
  // The script is built here and not through Run because a second dialog has to be answered: the
  // message about the file that is not a filter.
  apptest::TDialogScript script;
  script.Then([&](QDialog* d) {
    auto& f = *dynamic_cast<TfPreviews*>(d);
    auto* list = Find<QListWidget>(f, "lbxFilter");
    ASSERT_EQ(list->count(), IEFilterPresetCount());
    // A preset fills all ten edits; the edits' handlers store nothing meanwhile.
    f.CurrParams()->UserFilter_Values.Values[0][0] = 99;
    list->setCurrentRow(2);
    // Selecting a row from code does not raise itemClicked, which Qt sends for mouse clicks, so
    // the signal is emitted by hand.
    emit list->itemClicked(list->item(2));
    const TGraphFilter preset = IEGetFilterPreset(2);
    // t runs through the matrix row by row: t = 5 is row 1, column 2.
    for (int t = 0; t < 9; ++t)
      EXPECT_EQ(f.CurrParams()->UserFilter_Values.Values[t / 3][t % 3], preset.Values[t / 3][t % 3]) << t;
    EXPECT_EQ(Find<QLineEdit>(f, "edtFilterD")->text().toInt(), preset.Divisor);
    // No preset chosen: nothing.
    list->setCurrentRow(-1);
    emit list->itemClicked(nullptr);
    EXPECT_EQ(f.CurrParams()->UserFilter_Values.Values[1][1], preset.Values[1][1]);

    // The edits are numbered down the columns: edtFilter4 is row 0, column 1 and edtFilter5 is row
    // 1, column 1, the centre. An empty edit counts as 0.
    Find<QLineEdit>(f, "edtFilter5")->setText("");
    EXPECT_EQ(f.CurrParams()->UserFilter_Values.Values[1][1], 0);
    Find<QLineEdit>(f, "edtFilter4")->setText("-3");  // row 0, column 1
    Find<QLineEdit>(f, "edtFilterD")->setText("7");
    // A copy, so the edits and loads below do not change it; it is the yardstick after the failed
    // load.
    const TGraphFilter saved = f.CurrParams()->UserFilter_Values;
    answer = flt;
    Find<QPushButton>(f, "btnFilterSave")->click();
    // Overwrites the saved -3, so finding it again after the load proves that it came from the
    // file.
    Find<QLineEdit>(f, "edtFilter4")->setText("50");
    Find<QPushButton>(f, "btnFilterLoad")->click();
    EXPECT_EQ(f.CurrParams()->UserFilter_Values.Values[0][1], -3);
    EXPECT_EQ(Find<QLineEdit>(f, "edtFilter4")->text().toStdString(), "-3");
    EXPECT_EQ(f.CurrParams()->UserFilter_Values.Divisor, 7);

    // A file that is not a filter file changes nothing and says so.
    answer = junk;
    Find<QPushButton>(f, "btnFilterLoad")->click();
    for (int t = 0; t < 9; ++t)
      EXPECT_EQ(f.CurrParams()->UserFilter_Values.Values[t / 3][t % 3], saved.Values[t / 3][t % 3]) << t;
    f.CancelButton->click();
  });
  // Answers the message box that the failed load opens on top of the form. It has to be queued
  // before DoPreviews, which does not return until both dialogs are closed.
  script.Press("OK");
  fProc->DoPreviews(TPreviewEffects{peUserFilt});
  // Exactly one message: the good file loads without a word and only the bad one is reported.
  ASSERT_EQ(script.Messages.size(), 1u);
  EXPECT_NE(script.Messages[0].find("not a filter file"), std::string::npos);
  // The handler refers to the local variable answer, so it must be removed before this function
  // ends.
  IESetDialogScript(nullptr);
}

TEST_F(EffectsDialog, HsvPickersSetTheSliders) {
  Run(TPreviewEffects{peHSV, peRGB}, [&](TfPreviews& f) {
    f.HsvBaseColor->SetHue(10);
    f.HsvNewColor->SetHue(30);
    // The slider holds the new colour's hue less the base's: 30 - 10 = 20.
    EXPECT_EQ(Find<QSlider>(f, "trkHsvH")->value(), 20);
    EXPECT_EQ(f.CurrParams()->HSV_H, 20);
    EXPECT_EQ(Find<QLineEdit>(f, "edtHsvH")->text().toStdString(), "20");
    f.HsvNewColor->SetVal(49);
    // Worked out as a difference too: 49 less a base value of 99 is -50.
    EXPECT_EQ(f.CurrParams()->HSV_V, -50);

    // A left click on the result picks the base colour under the mouse; the right button does not.
    TVevozAdView* r = f.VevozAd2();
    // The surface has to be painted first, because the expected colour is read from it.
    r->HandleNeeded();
    r->Repaint();
    const TColor under = r->Surface()->Canvas()->Pixels(5, 5);
    int32_t h = 0, sat = 0, v = 0;
    IEColorToHSV(under, h, sat, v);
    // Moves the base hue away from the one under the mouse, to 1 if that is 0 and to 0 otherwise,
    // so that a click which does nothing cannot pass for one that picks the colour.
    f.HsvBaseColor->SetHue(h == 0 ? 1 : 0);
    // The right button comes first, while the hue is still the wrong one. After the left click the
    // two could no longer be told apart.
    r->DoMouseDown(mbRight, TShiftState{ssRight}, 5, 5);
    EXPECT_NE(f.HsvBaseColor->Hue(), h);
    r->DoMouseDown(mbLeft, TShiftState{ssLeft}, 5, 5);
    EXPECT_EQ(f.HsvBaseColor->Hue(), h);
    EXPECT_EQ(f.HsvBaseColor->Sat(), sat);
    EXPECT_EQ(f.HsvBaseColor->Val(), v);
    f.CancelButton->click();
  });
}

TEST_F(EffectsDialog, EqualizationThresholds) {
  TIEImageEffect* in = fProc->IPDialogParams();
  in->Equalization_Gray = true;
  in->Equalization_Red = in->Equalization_Green = in->Equalization_Blue = false;
  Run(TPreviewEffects{peEqualize}, [&](TfPreviews& f) {
    auto* r = Find<TRulerBox>(f, "rulThreshold");
    EXPECT_EQ(r->GripsPos(0), 0);
    EXPECT_EQ(r->GripsPos(1), 255);
    // Gray alone: all three components of both thresholds.
    r->SetGripsPos(1, 180.7);
    // The tests call the ruler's handler themselves after moving a grip from code, with the index
    // of the grip that moved.
    r->OnRulerPosChange(r, 1);
    r->SetGripsPos(0, 20);
    r->OnRulerPosChange(r, 0);
    EXPECT_TRUE(f.CurrParams()->Equalization_ThresholdDown == (TRGB{20, 20, 20}));
    EXPECT_TRUE(f.CurrParams()->Equalization_ThresholdUp == (TRGB{180, 180, 180}));
    // The low grip pushed past the high one carries it along; only the moved grip's label changes.
    Find<QLabel>(f, "lblThresHi")->setText("x");
    r->SetGripsPos(0, 200);
    r->OnRulerPosChange(r, 0);
    EXPECT_EQ(r->GripsPos(1), 200);
    EXPECT_EQ(Find<QLabel>(f, "lblThresLow")->text().toStdString(), "200");
    EXPECT_EQ(Find<QLabel>(f, "lblThresHi")->text().toStdString(), "x");
    EXPECT_TRUE(f.CurrParams()->Equalization_ThresholdUp == (TRGB{200, 200, 200}));
    // Red alone: only red moves.
    Find<QCheckBox>(f, "chkEqualGray")->click();
    // Gray has just been switched off, so red is now the only component chosen. The histogram
    // below and the thresholds must both narrow to it.
    Find<QCheckBox>(f, "chkEqualRed")->click();
    EXPECT_TRUE(f.hstEqualize->HistogramKind == THistogramKind{hkRed});
    r->SetGripsPos(0, 5);
    r->OnRulerPosChange(r, 0);
    // Red is the last of the three members. Blue and green keep the 200 from the step before, when
    // gray still moved all of them.
    EXPECT_TRUE(f.CurrParams()->Equalization_ThresholdDown == (TRGB{200, 200, 5}));
    f.CancelButton->click();
  });
}

TEST_F(EffectsDialog, EnhancementPages) {
  TIEImageEffect* in = fProc->IPDialogParams();
  in->Smooth_Method = 5;  // Gaussian, one of the OpenCV methods the list offers
  in->Operation = peSmoothing;
  Run(TPreviewEffects{peSmoothing, pePixelize, peSharpen}, [&](TfPreviews& f) {
    EXPECT_EQ(Find<QComboBox>(f, "cmbSmoothMethod")->count(), 8);
    // The position in the list is the method number itself, so the stored 5 must select entry 5.
    EXPECT_EQ(Find<QComboBox>(f, "cmbSmoothMethod")->currentIndex(), 5);
    EXPECT_EQ(f.CurrParams()->Smooth_Method, 5);
    Find<QLineEdit>(f, "edtSmoothStrength")->setText("12");
    EXPECT_EQ(Find<QSlider>(f, "trkSmoothStrength")->value(), 12);
    EXPECT_EQ(f.CurrParams()->Smooth_Strength, 12);

    Open(f, "tabPixelize");
    Find<QLineEdit>(f, "edtBlockSize")->setText("25");
    // The edit is in percent and the field a fraction, so 25 is stored as 0.25.
    EXPECT_DOUBLE_EQ(f.CurrParams()->Pixelize_BlockSize, 0.25);

    Open(f, "tabSharpen");
    Find<QLineEdit>(f, "edtSharpenStrength")->setText("x");  // not a number: 10
    EXPECT_EQ(f.CurrParams()->Sharpen_Sharpen, 10);
    Find<QLineEdit>(f, "edtSharpenStrength")->setText("40");
    EXPECT_EQ(Find<QSlider>(f, "trkSharpenStrength")->value(), 40);
    EXPECT_EQ(f.CurrParams()->Sharpen_Sharpen, 40);
    Find<QCheckBox>(f, "chkAutoSharpen")->click();
    EXPECT_TRUE(f.CurrParams()->Sharpen_AutoSharp);
    // Automatic sharpening leaves the size edit without a use, so it is greyed out.
    EXPECT_FALSE(Find<QLineEdit>(f, "edtSharpenSize")->isEnabled());
    f.OkButton->click();
  });
  // Pixelize was neither the first page nor the last one open; its value is stored because the
  // page was opened during the run.
  EXPECT_DOUBLE_EQ(in->Pixelize_BlockSize, 0.25);
  EXPECT_EQ(in->Smooth_Strength, 12);
  EXPECT_EQ(in->Sharpen_Sharpen, 40);
}

TEST_F(EffectsDialog, OtherColorAndMorph) {
  Run(TPreviewEffects{peOtherColor, peMorph}, [&](TfPreviews& f) {
    EXPECT_EQ(f.PageControl1->tabText(1).toStdString(), "Other");
    Open(f, "tabOtherColor");
    auto* color = Find<TColorButton>(f, "btnColorizeColor");
    EXPECT_FALSE(color->isEnabled());
    // The colour is set while the button is still disabled, so choosing Colorize afterwards has to
    // read it from there. Pure red gives hue 0, saturation 99, the top of its scale, and
    // luminosity 1.
    color->SetColor(0x0000FF);  // pure red
    Find<QComboBox>(f, "cmbOtherColorMethod")->setCurrentIndex(2);  // Colorize
    EXPECT_TRUE(color->isEnabled());
    EXPECT_EQ(f.CurrParams()->OtherColor_Method, 2);
    EXPECT_EQ(f.CurrParams()->Colorize_Hue, 0);
    EXPECT_EQ(f.CurrParams()->Colorize_Saturation, 99);
    EXPECT_DOUBLE_EQ(f.CurrParams()->Colorize_Luminosity, 1.0);

    Open(f, "tabMorph");
    auto* list = Find<QListWidget>(f, "lbxMorph");
    ASSERT_EQ(list->count(), 4);
    list->setCurrentRow(3);
    // Emitted by hand, because setCurrentRow does not raise itemClicked.
    emit list->itemClicked(list->item(3));
    Find<QLineEdit>(f, "edtMorph")->setText("5");
    EXPECT_EQ(f.CurrParams()->Morph_Filter, 3);
    EXPECT_EQ(f.CurrParams()->Morph_WinSize, 5);
    f.CancelButton->click();
  });
}

TEST_F(EffectsDialog, AutoEnhancePanels) {
  Run(TPreviewEffects{peAutoEnhance}, [&](TfPreviews& f) {
    auto* method = Find<QComboBox>(f, "cmbAutoEnhance");
    auto* pnl1 = Find<QWidget>(f, "pnlAutoEnhance1");
    auto* pnl3 = Find<QWidget>(f, "pnlAutoEnhance3");
    EXPECT_TRUE(pnl1->isVisibleTo(&f));
    Find<QLineEdit>(f, "edtAutoEnhance1Slope")->setText("nope");  // back to the designed values
    EXPECT_EQ(Find<QLineEdit>(f, "edtAutoEnhance1Slope")->text().toStdString(), "20");
    method->setCurrentIndex(1);
    EXPECT_TRUE(pnl3->isVisibleTo(&f));
    // The panels share one place on the page, so the third must be moved to where the first one
    // was.
    EXPECT_EQ(pnl3->pos(), pnl1->pos());
    method->setCurrentIndex(2);  // Stretch Colors
    // Stretch Colors shows neither of the two panels, so both must be gone and not just the one
    // shown last.
    EXPECT_FALSE(pnl1->isVisibleTo(&f));
    EXPECT_FALSE(pnl3->isVisibleTo(&f));
    EXPECT_EQ(f.CurrParams()->AutoEnhance_Method, 2);
    f.CancelButton->click();
  });
}

}  // namespace

TEST_F(EffectsDialog, RotatePage) {
  TIEImageEffect* in = fProc->IPDialogParams();
  in->Operation = peRotate;
  const bool ok = Run(TPreviewEffects{peRotate}, [&](TfPreviews& f) {
    auto* trk = Find<QSlider>(f, "trkRotate");
    auto* edt = Find<QLineEdit>(f, "edtRotate");
    auto* andCrop = Find<QCheckBox>(f, "chkRotateAndCrop");
    // The slider counts hundredths of a degree, so 18000 is 180. Angles are stored as whole
    // degrees: 12.5 goes to the even 12 and -7.6 to -8. The quality and background options appear
    // only for a slanted angle that is not cropped, so 90 and 180 hide them, and so does 45 with
    // cropping.
    struct Case {
      const char* what;
      int slider;         // set on the slider when not 0, else the text goes into the edit
      const char* text;
      bool crop;
      double angle;
      bool options;       // quality and background options shown
    } cases[] = {
        {"slider half way, halves to even", 1250, nullptr, false, 12, true},
        {"typed with a fraction", 0, "12.5", false, 12, true},
        {"comma as the separator", 0, "-7,6", false, -8, true},
        {"a right angle", 0, "90", false, 90, false},
        {"a slanted angle", 0, "45", false, 45, true},
        {"slanted and cropped", 0, "45", true, 45, false},
        {"slider to 180", 18000, nullptr, false, 180, false},
    };
    for (const Case& c : cases) {
      // Cropping is set before the angle, so the angle's handler already sees it when it decides
      // which options to show.
      andCrop->setChecked(c.crop);
      if (c.slider)
        trk->setValue(c.slider);
      else
        edt->setText(c.text);
      EXPECT_DOUBLE_EQ(f.CurrParams()->Rotate_Angle, c.angle) << c.what;
      // The edit is rewritten with the stored angle: after typing 12.5 it reads 12.
      EXPECT_EQ(edt->text().toStdString(), QString::number(c.angle).toStdString()) << c.what;
      EXPECT_EQ(Find<QCheckBox>(f, "chkRotateHighQuality")->isVisibleTo(&f), c.options) << c.what;
      EXPECT_EQ(Find<QCheckBox>(f, "chkRotateBackground")->isVisibleTo(&f), c.options) << c.what;
      EXPECT_EQ(Find<QComboBox>(f, "cmbCropType")->isEnabled(), c.crop) << c.what;
      EXPECT_EQ(f.CurrParams()->Rotate_AndCrop, c.crop) << c.what;
    }
    andCrop->setChecked(false);
    Find<QCheckBox>(f, "chkFlipHorz")->click();
    EXPECT_TRUE(f.CurrParams()->Flip_Horz);
    Find<QCheckBox>(f, "chkRotateBackground")->setChecked(false);
    // Without a background the colour is stored as clNone, not as the last colour chosen.
    EXPECT_EQ(f.CurrParams()->Rotate_BackgroundColor, clNone);
    // A quarter turn previews with the preview's sides swapped.
    edt->setText("90");
    // Measured before the preview is asked for, so w and h are still those of the picture as it
    // stood.
    const int32_t w = f.VevozAd2()->GetIEBitmap()->Width(), h = f.VevozAd2()->GetIEBitmap()->Height();
    f.PreviewButton->click();
    EXPECT_EQ(f.VevozAd2()->GetIEBitmap()->Width(), h);
    EXPECT_EQ(f.VevozAd2()->GetIEBitmap()->Height(), w);
    f.OkButton->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_DOUBLE_EQ(in->Rotate_Angle, 90);
  EXPECT_TRUE(in->Flip_Horz);
  // The attached picture was 60 x 40; a quarter turn on OK swaps its sides.
  EXPECT_EQ(fImage->Width(), 40);
  EXPECT_EQ(fImage->Height(), 60);
}

TEST_F(EffectsDialog, ResizePage) {
  // The quality box picks Lanczos 3 over the library's default filter of the fast kind; the
  // program's main window sets another default, and a window test before this one leaves it set.
  const TResampleFilter savedFilter = IEGlobalSettings()->DefaultResampleFilter();
  IEGlobalSettings()->SetDefaultResampleFilter(rfFastLinear);
  // The destructor puts the filter back on every way out of the test, including the early return
  // of ASSERT_TRUE(ok).
  struct TRestore {
    TResampleFilter F;
    ~TRestore() { IEGlobalSettings()->SetDefaultResampleFilter(F); }
  } restore{savedFilter};
  TIEImageEffect* in = fProc->IPDialogParams();
  in->Operation = peResize;
  // Sizes in pixels are turned into percentages when the page opens: 30 of 60 is 50 %.
  in->Resize_ByPercent = false;
  in->Resize_Width = 30;
  // Deliberately out of proportion. With the aspect ratio kept, the height must come from the
  // width, so the page opens with 50 % of 40, which is 20, and ignores 999.
  in->Resize_Height = 999;
  in->Resize_MaintainAR = true;
  const bool ok = Run(TPreviewEffects{peResize}, [&](TfPreviews& f) {
    auto text = [&](const char* Name) { return Find<QLineEdit>(f, Name)->text().toStdString(); };
    EXPECT_EQ(text("edtOldWidth"), "60");
    EXPECT_EQ(text("edtOldHeight"), "40");
    EXPECT_EQ(text("edtNewWidthPercent"), "50");
    EXPECT_EQ(text("edtNewHeight"), "20");
    EXPECT_TRUE(f.CurrParams()->Resize_ByPercent);
    auto* keepAR = Find<QCheckBox>(f, "chkMaintainAR");
    // newW and newH are the texts in pixels, pctW and pctH those in percent. The stored sizes are
    // percentages throughout, since the page turned ByPercent on when it opened. Typing a height
    // of 10 is 10 / 40 = 25 %, so the width becomes 25 % of 60, which is 15.
    struct Case {
      const char* what;
      bool aspect;
      const char* edit;
      const char* typed;
      const char* newW;
      const char* newH;
      const char* pctW;
      const char* pctH;
      double storedW, storedH;
    } cases[] = {
        {"half the width, aspect kept", true, "edtNewWidthPercent", "50", "30", "20", "50", "50", 50, 50},
        {"pixels, aspect kept", true, "edtNewHeight", "10", "15", "10", "25", "25", 25, 25},
        {"a negative percent resets both pairs", true, "edtNewWidthPercent", "-5", "60", "40", "100", "100", 100,
         100},
        {"width alone", false, "edtNewWidth", "15", "15", "40", "25", "100", 25, 100},
        {"letters reset the edited pair", false, "edtNewWidth", "abc", "60", "40", "100", "100", 100, 100},
        {"no pixels left resets the pair", false, "edtNewHeightPercent", "0", "60", "40", "100", "100", 100, 100},
        {"height alone", false, "edtNewHeightPercent", "200", "60", "80", "100", "200", 100, 200},
    };
    // The rows with one free side rely on the row before: "width alone" finds the height at 40
    // because the negative percent has just reset both pairs.
    for (const Case& c : cases) {
      keepAR->setChecked(c.aspect);
      Find<QLineEdit>(f, c.edit)->setText(c.typed);
      EXPECT_EQ(text("edtNewWidth"), c.newW) << c.what;
      EXPECT_EQ(text("edtNewHeight"), c.newH) << c.what;
      EXPECT_EQ(text("edtNewWidthPercent"), c.pctW) << c.what;
      EXPECT_EQ(text("edtNewHeightPercent"), c.pctH) << c.what;
      EXPECT_DOUBLE_EQ(f.CurrParams()->Resize_Width, c.storedW) << c.what;
      EXPECT_DOUBLE_EQ(f.CurrParams()->Resize_Height, c.storedH) << c.what;
    }
    // The quality box opens unchecked for the fast filter.
    auto* quality = Find<QCheckBox>(f, "chkResizeHighQuality");
    EXPECT_FALSE(quality->isChecked());
    quality->click();
    EXPECT_EQ(f.CurrParams()->Resize_QualityFilter, rfLanczos3);
    quality->click();
    EXPECT_EQ(f.CurrParams()->Resize_QualityFilter, rfFastLinear);
    // The last row left the aspect ratio off, so this click turns it on.
    keepAR->click();
    EXPECT_TRUE(f.CurrParams()->Resize_MaintainAR);
    // The preview shows the resized view of the source at 100 % (each side on its own, as a
    // kept aspect ratio lets the resampler fit the sides within a pixel).
    Find<QLineEdit>(f, "edtNewWidthPercent")->setText("100");
    f.PreviewButton->click();
    // The size at 100 % is the base for the comparison below; the 100 typed into the width also
    // set the height while the aspect ratio was kept.
    const int32_t w = f.VevozAd2()->GetIEBitmap()->Width(), h = f.VevozAd2()->GetIEBitmap()->Height();
    // Turned off again, so that the two edits below each set their own side.
    keepAR->click();
    Find<QLineEdit>(f, "edtNewWidthPercent")->setText("50");
    Find<QLineEdit>(f, "edtNewHeightPercent")->setText("50");
    f.PreviewButton->click();
    EXPECT_EQ(f.VevozAd2()->GetIEBitmap()->Width(), int32_t(IERound(w * 0.5)));
    EXPECT_EQ(f.VevozAd2()->GetIEBitmap()->Height(), int32_t(IERound(h * 0.5)));
    // The resized result is shown pixel for pixel, not fitted to the view; otherwise the change in
    // size could not be seen.
    EXPECT_DOUBLE_EQ(f.VevozAd2()->Zoom(), 100);
    f.OkButton->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_DOUBLE_EQ(in->Resize_Width, 50);
  EXPECT_DOUBLE_EQ(in->Resize_Height, 50);
  EXPECT_TRUE(in->Resize_ByPercent);
  // OK resizes the full 60 x 40 picture by 50 %, whatever the preview's size was.
  EXPECT_EQ(fImage->Width(), 30);
  EXPECT_EQ(fImage->Height(), 20);
}

TEST_F(EffectsDialog, CropPage) {
  fImage = pixtest::RgbBitmap(100, 80, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 7}; });
  fProc->SetAttachedIEBitmap(fImage.get());
  TIEImageEffect* in = fProc->IPDialogParams();
  in->Operation = peCrop;
  const bool ok = Run(TPreviewEffects{peCrop}, [&](TfPreviews& f) {
    TVevozAdView* v = f.VevozAd1();
    const char* names[4] = {"edtCropLeft", "edtCropTop", "edtCropRight", "edtCropBottom"};
    // amounts are the pixels cut from each side, and selected is the rectangle kept, with its last
    // column and row included. On the 100 x 80 picture, 10 from the right leaves 99 - 10 = 89 as
    // the last column, and 4 from the bottom leaves 79 - 4 = 75 as the last row. A negative amount
    // adds a border.
    struct Case {
      const char* what;
      const char* amounts[4];
      int32_t stored[4];
      TRect selected;
      bool border;
    } cases[] = {
        {"ten each side", {"10", "10", "10", "10"}, {10, 10, 10, 10}, TRect{10, 10, 89, 69}, false},
        {"uneven", {"1", "2", "3", "4"}, {1, 2, 3, 4}, TRect{1, 2, 96, 75}, false},
        {"a border on the left", {"-5", "0", "0", "0"}, {-5, 0, 0, 0}, TRect{0, 0, 99, 79}, true},
        {"letters reset all four", {"7", "7", "7", "x"}, {0, 0, 0, 0}, TRect{0, 0, 99, 79}, false},
    };
    for (const Case& c : cases) {
      // The edits are typed one after another, so in the last row three 7s are already stored when
      // the letter arrives and sets all four back to 0.
      for (int i = 0; i < 4; ++i) Find<QLineEdit>(f, names[i])->setText(c.amounts[i]);
      const TIEImageEffect& e = *f.CurrParams();
      EXPECT_EQ(e.Crop_Left, c.stored[0]) << c.what;
      EXPECT_EQ(e.Crop_Top, c.stored[1]) << c.what;
      EXPECT_EQ(e.Crop_Right, c.stored[2]) << c.what;
      EXPECT_EQ(e.Crop_Bottom, c.stored[3]) << c.what;
      if (!c.border) {  // a border lies outside the bitmap
        EXPECT_TRUE(v->Selected()) << c.what;
        EXPECT_EQ(v->SelX1(), c.selected.Left) << c.what;
        EXPECT_EQ(v->SelY1(), c.selected.Top) << c.what;
        EXPECT_EQ(v->SelX2(), c.selected.Right) << c.what;
        EXPECT_EQ(v->SelY2(), c.selected.Bottom) << c.what;
      }
      // The background option has a use only when a border has to be filled.
      EXPECT_EQ(Find<QCheckBox>(f, "chkCropBackground")->isVisibleTo(&f), c.border) << c.what;
    }
    // A selection drawn on the source becomes the four amounts.
    v->Select(5, 6, 49, 59);
    v->OnSelectionChange(v);  // as the mouse does on release
    // The way back uses the same inclusive count: a last column of 49 leaves 99 - 49 = 50 on the
    // right, and a last row of 59 leaves 79 - 59 = 20 at the bottom.
    EXPECT_EQ(Find<QLineEdit>(f, "edtCropRight")->text().toStdString(), "50");
    EXPECT_EQ(f.CurrParams()->Crop_Left, 5);
    EXPECT_EQ(f.CurrParams()->Crop_Top, 6);
    EXPECT_EQ(f.CurrParams()->Crop_Right, 50);
    EXPECT_EQ(f.CurrParams()->Crop_Bottom, 20);
    // The preview is the whole source cut.
    for (int i = 0; i < 4; ++i) Find<QLineEdit>(f, names[i])->setText("10");
    f.PreviewButton->click();
    // Ten from each side: 100 - 20 = 80 and 80 - 20 = 60.
    EXPECT_EQ(f.VevozAd2()->GetIEBitmap()->Width(), 80);
    EXPECT_EQ(f.VevozAd2()->GetIEBitmap()->Height(), 60);
    f.OkButton->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(in->Crop_Left, 10);
  EXPECT_EQ(in->Crop_Bottom, 10);
  EXPECT_EQ(fImage->Width(), 80);
  EXPECT_EQ(fImage->Height(), 60);
  // The first pixel of the result is the old pixel (10, 10), whose colour holds its own
  // coordinates, so a cut from the wrong side would show here.
  EXPECT_EQ(fImage->Pixels(0, 0), (TRGB{10, 10, 7}));
}

TEST_F(EffectsDialog, SoftShadowPage) {
  TIEImageEffect* in = fProc->IPDialogParams();
  in->Operation = peSoftShadow;
  // An offset of 0 overrides the stored position: the page opens with iespAll in place of
  // iespTopLeft, and the offset edit shows its default of 3.
  in->Shadow_Offset = 0;  // opens as a glow
  in->Shadow_Position = iespTopLeft;
  in->Shadow_Radius = 4;
  const bool ok = Run(TPreviewEffects{peSoftShadow}, [&](TfPreviews& f) {
    auto* offset = Find<QLineEdit>(f, "edtShadowOffset");
    auto* position = Find<QComboBox>(f, "cmbShadowPosition");
    EXPECT_EQ(offset->text().toStdString(), "3");
    EXPECT_EQ(position->currentIndex(), int(iespAll));
    EXPECT_EQ(f.CurrParams()->Shadow_Position, iespAll);
    EXPECT_EQ(Find<QLineEdit>(f, "edtShadowRadius")->text().toStdString(), "4");
    // The position can be chosen only if the source view has an alpha channel enabled, so the test
    // follows the view and does not assume either state.
    EXPECT_EQ(position->isEnabled(), f.VevozAd1()->EnableAlphaChannel());
    EXPECT_FALSE(offset->isEnabled());
    // Text that is not a number gives 3 for both radius and offset. iespAll stores 0 whatever the
    // edit says, while iespInner stores the -4 although its edit is disabled.
    struct Case {
      const char* what;
      TIEShadowPosition pos;
      const char* radius;
      const char* offset;
      int32_t storedRadius, storedOffset;
      bool offsetEnabled;
    } cases[] = {
        {"bottom right", iespBottomRight, "6", "5", 6, 5, true},
        {"letters: the defaults", iespTopRight, "r", "o", 3, 3, true},
        {"a glow has no offset", iespAll, "2", "9", 2, 0, false},
        {"an inner glow keeps it", iespInner, "2", "-4", 2, -4, false},
    };
    for (const Case& c : cases) {
      // The position is set before the texts because it decides how the offset is stored.
      position->setCurrentIndex(int(c.pos));
      Find<QLineEdit>(f, "edtShadowRadius")->setText(c.radius);
      offset->setText(c.offset);
      EXPECT_EQ(f.CurrParams()->Shadow_Position, c.pos) << c.what;
      EXPECT_EQ(f.CurrParams()->Shadow_Radius, c.storedRadius) << c.what;
      EXPECT_EQ(f.CurrParams()->Shadow_Offset, c.storedOffset) << c.what;
      // Two conditions have to hold: the kind of shadow must use an offset, and the position box
      // itself must be enabled.
      EXPECT_EQ(offset->isEnabled(), c.offsetEnabled && position->isEnabled()) << c.what;
    }
    // The preview is the engine's result on the preview-sized copy, its radius and offset in
    // preview pixels.
    position->setCurrentIndex(int(iespBottomRight));
    offset->setText("5");
    f.PreviewButton->click();
    const TVevozAdView* v = f.VevozAd1();
    const int32_t ex = std::min<int32_t>(int32_t(std::lround(60 * v->Zoom() / 100)), v->ClientWidth());
    const int32_t ey = std::min<int32_t>(int32_t(std::lround(40 * v->Zoom() / 100)), v->ClientHeight());
    // Never filled with a picture, as only the sizes are compared and the growth depends on radius
    // and offset.
    TIEBitmap plain;
    plain.Allocate(ex, ey, ie24RGB);
    TIEImageEffect scaled;
    scaled.Assign(f.CurrParams());
    // The description holds source pixels while the preview works on a scaled copy. At a scale of
    // 4, a radius of 2 becomes 8 and an offset of 5 becomes 20.
    scaled.Shadow_Radius = int32_t(std::lround(f.CurrParams()->Shadow_Radius * f.PreviewScale()));
    scaled.Shadow_Offset = int32_t(std::lround(f.CurrParams()->Shadow_Offset * f.PreviewScale()));
    EXPECT_GT(scaled.Shadow_Offset, 5);  // the picture is shown enlarged
    TProgressRec pr;
    ASSERT_TRUE(ApplyEffectToBitmap(&plain, &scaled, pr));
    EXPECT_GT(plain.Width(), ex);  // the shadow widens the image
    EXPECT_EQ(f.VevozAd2()->GetIEBitmap()->Width(), plain.Width());
    EXPECT_EQ(f.VevozAd2()->GetIEBitmap()->Height(), plain.Height());
    f.OkButton->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(in->Shadow_Position, iespBottomRight);
  // Stored in source pixels: the scaling for the preview must not leak into the parameters. The
  // radius of 2 is the one typed in the last row of the table.
  EXPECT_EQ(in->Shadow_Offset, 5);
  EXPECT_EQ(in->Shadow_Radius, 2);
}
