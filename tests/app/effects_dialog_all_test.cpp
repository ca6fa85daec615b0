// The effects dialog's All Effects page, by object name: each effect's sliders and colour, what a
// choice stores, when the starting values come back, and an empty source.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>

#include <stdexcept>
#include <string>

#include "app/app_dialogs.h"
#include "components/effect_engine.h"
#include "effects_dialog_fixture.h"
#include "processing/image_effect.h"

namespace {

using EffectsAllEffectsPage = effects_test::EffectsDialog;

// Drives the dialog's All Effects page and compares its widgets with the description the dialog
// edits. Each test puts peOtherEffects on the processing component, opens the form through Run,
// picks rows of the method list and reads the sliders, labels, colour button and CurrParams
// straight afterwards. A row change refills the widgets and the description within the call, so
// nothing has to be waited for. Each script ends by clicking OK or Cancel, because Run returns
// only once the form is closed; OK's effect is read from the component's own parameters after
// that.
struct TSliderState {
  bool enabled = false;
  int min = 0, max = 0, position = 0;
};

// Takes a zero-based index although the widgets are numbered from one: i = 0 finds trkParam1 and i
// = 2 finds trkParam3.
QSlider* Slider(TfPreviews& f, int i) {
  return EffectsAllEffectsPage::Find<QSlider>(f, ("trkParam" + std::to_string(i + 1)).c_str());
}

}  // namespace

TEST_F(EffectsAllEffectsPage, EachEffectSetsItsSlidersAndColour) {
  // This assignment destroys the bitmap SetUp attached, so the new one has to be attached before
  // the run. Its size matters below: row 31 expects limits of 100 and 75, a quarter of 400 and of
  // 300.
  fImage = pixtest::RgbBitmap(400, 300, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 50}; });
  fProc->SetAttachedIEBitmap(fImage.get());
  fProc->IPDialogParams()->Operation = peOtherEffects;
  Run(TPreviewEffects{peOtherEffects}, [&](TfPreviews& f) {
    auto* list = Find<QListWidget>(f, "lbxMethods");
    // An ASSERT, because the loop after it dereferences item(i), which is null for a row that does
    // not exist.
    ASSERT_EQ(list->count(), 33);
    for (int i = 0; i < 33; ++i) EXPECT_EQ(list->item(i)->text().toStdString(), OtherEffectNames(i));
    EXPECT_EQ(Find<QLabel>(f, "lblOtherEffects")->text().toStdString(), "Select Effect:");
    EXPECT_EQ(f.windowTitle().toStdString(), "All Effects");
    // Nothing chosen yet: all disabled, the method as it came.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Slider(f, i)->isEnabled());
    // A null caption1 means the caption is not compared, and colourValue counts only when colour
    // is true. A slider given as {false} leaves its range at zero, which is not compared either.
    struct Case {
      int index;
      const char* caption1;
      TSliderState sliders[3];
      bool colour;
      int32_t colourValue;
    } cases[] = {
        {31, "Warp Offset X:", {{true, -100, 100, 50}, {true, -75, 75, 0}, {true, 1, 100, 50}}, false, 0},
        {6, nullptr, {{false}, {false}, {false}}, false, 0},
        {0, "Radius:", {{true, 1, 30, 10}, {false}, {false}}, true, 0x0000FF},
        {2, "Radius:", {{true, 1, 30, 5}, {false}, {false}}, true, 0x00FFFF},
        {12, "Hue:", {{true, 0, 359, 40}, {true, 0, 99, 50}, {true, 1, 200, 110}}, false, 0},
        {28, "Adjustment:", {{true, -1000, 1000, 50}, {false}, {false}}, false, 0},
    };
    // State carries over from case to case on purpose. Row 6 comes right after row 31 and must
    // switch off three enabled sliders; row 0 must then bring the first one back with its own
    // range.
    for (const Case& c : cases) {
      list->setCurrentRow(c.index);
      const TIEImageEffect& e = *f.CurrParams();
      EXPECT_EQ(e.OtherEffect_Method, c.index) << c.index;
      for (int i = 0; i < 3; ++i) {
        const TSliderState& s = c.sliders[i];
        QSlider* trk = Slider(f, i);
        EXPECT_EQ(trk->isEnabled(), s.enabled) << c.index << " slider " << i;
        const std::string label = "lblParam" + std::to_string(i + 1);
        EXPECT_EQ(Find<QLabel>(f, label.c_str())->isEnabled(), s.enabled) << c.index << " " << label;
        if (!s.enabled) continue;
        EXPECT_EQ(trk->minimum(), s.min) << c.index << " slider " << i;
        EXPECT_EQ(trk->maximum(), s.max) << c.index << " slider " << i;
        EXPECT_EQ(trk->value(), s.position) << c.index << " slider " << i;
      }
      if (c.caption1) {
        EXPECT_EQ(Find<QLabel>(f, "lblParam1")->text().toStdString(), c.caption1) << c.index;
      }
      // Checked for disabled sliders too: the stored values match the slider positions even for
      // row 6, which uses none of them.
      EXPECT_EQ(e.EfValue1, Slider(f, 0)->value()) << c.index;
      EXPECT_EQ(e.EfValue2, Slider(f, 1)->value()) << c.index;
      EXPECT_EQ(Find<TColorButton>(f, "btnColor")->isEnabled(), c.colour) << c.index;
      if (c.colour) {
        EXPECT_EQ(Find<TColorButton>(f, "btnColor")->Color(), c.colourValue) << c.index;
        EXPECT_EQ(e.EfColor, TColor(c.colourValue)) << c.index;
      }
    }
    // The rows run from 0 to 32, so 33 is the first index out of range.
    EXPECT_THROW(f.SetupOtherEffect(33), std::runtime_error);
    f.CancelButton->click();
  });
}

TEST_F(EffectsAllEffectsPage, StartingValuesComeBackOnlyAfterAPreview) {
  fProc->IPDialogParams()->Operation = peOtherEffects;
  fProc->IPDialogParams()->OtherEffect_Method = 5;
  TIEImageEffect* in = fProc->IPDialogParams();
  const bool ok = Run(TPreviewEffects{peOtherEffects}, [&](TfPreviews& f) {
    auto* list = Find<QListWidget>(f, "lbxMethods");
    auto* reset = Find<QPushButton>(f, "btnReset");
    list->setCurrentRow(13);  // Contrast, amount 40
    Slider(f, 0)->setValue(-20);
    EXPECT_EQ(f.CurrParams()->EfValue1, -20);
    reset->click();  // no preview since: the position stays
    EXPECT_EQ(Slider(f, 0)->value(), -20);
    const auto before = Result(f);
    f.PreviewButton->click();
    EXPECT_FALSE(Result(f) == before);
    reset->click();  // a preview ran: back to the start
    EXPECT_EQ(Slider(f, 0)->value(), 40);
    EXPECT_EQ(f.CurrParams()->EfValue1, 40);
    // No preview follows this change, so the 70 found after the run shows that OK takes the
    // current value and not the one last previewed.
    Slider(f, 0)->setValue(70);
    f.OkButton->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(in->OtherEffect_Method, 13);
  EXPECT_EQ(in->EfValue1, 70);
}

TEST_F(EffectsAllEffectsPage, AnEmptySourceLeavesEverythingDisabled) {
  fProc->IPDialogParams()->Operation = peOtherEffects;
  Run(TPreviewEffects{peOtherEffects}, [&](TfPreviews& f) {
    // The source is emptied after the form has opened, so the rows chosen next meet it empty. With
    // a picture, the first test expects these same three rows to enable sliders, and row 0 the
    // colour button as well.
    f.VevozAd1()->GetIEBitmap()->Clear();
    ASSERT_TRUE(f.VevozAd1()->GetIEBitmap()->IsEmpty());
    for (int index : {0, 12, 31}) {
      Find<QListWidget>(f, "lbxMethods")->setCurrentRow(index);
      for (int i = 0; i < 3; ++i) EXPECT_FALSE(Slider(f, i)->isEnabled()) << index << " slider " << i;
      EXPECT_FALSE(Find<TColorButton>(f, "btnColor")->isEnabled()) << index;
    }
    f.CancelButton->click();
  });
}
