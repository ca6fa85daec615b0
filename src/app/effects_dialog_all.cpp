// The effects dialog's All Effects page: one-click effects from a list, each with up to three
// value sliders and a colour whose captions, ranges and starting values depend on the effect.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "app/app_dialogs.h"
#include "app/effects_dialog.h"
#include "app/effects_page_controls.h"
#include "app/translation.h"
#include "bitmap/bitmap.h"
#include "components/effect_engine.h"
#include "platform/gui/timer.h"
#include "processing/image_effect.h"
#include "view/vevozad_view.h"

namespace {

using effects_page::Heading;
using effects_page::Named;

// Must agree with the cases of OtherEffectSetup, which cover 0 to 32. A row added without its own
// case makes that function throw when it is selected.
constexpr int32_t kOtherEffects = 33;

// Default values describe an absent slider, so an effect with fewer than three simply leaves the
// rest out of its braces.
struct TSliderSetup {
  const char* Word = nullptr; // no slider without a word
  int Min = 0, Max = 0, Position = 0;
};

struct TEffectSetup {
  std::array<TSliderSetup, 3> Sliders;
  int32_t Color = -1; // 0x00BBGGRR, -1 without a colour
};

// The sliders and colour of effect Index for a Width x Height source ("Invalid Operation" for
// an index beyond the list).
TEffectSetup OtherEffectSetup(int32_t Index, int32_t Width, int32_t Height) {
  // Index is the row in the list and also the number stored in OtherEffect_Method, so cases cannot
  // be renumbered on their own. In each slider the numbers are minimum, maximum and starting
  // position.
  switch (Index) {
  case 0: return {{{{"Radius", 1, 30, 10}}}, 0x0000FF};
  case 1: return {{{{"Radius", 1, 30, 5}, {"Offset", 1, 30, 4}}}, 0x000000};
  case 2: return {{{{"Radius", 1, 30, 5}}}, 0x00FFFF};
  case 3: return {{{{"Temperature", 1, 40, 13}}}};
  case 4: return {{{{"Tint", -180, 180, 60}}}};
  case 5: return {{{{"Radius", 1, 30, 4}}}};
  case 8: return {{{{"Sub Size", 1, 100, 60}, {"Slope", 0, 90, 20}, {"Cut", 0, 100, 25}}}};
  case 9: return {{{{"Gamma", 1, 100, 35}, {"Saturation", -100, 100, 80}}}};
  case 10: return {{{{"Intensity", 0, 100, 68}}}};
  case 11:
  case 14: return {{{{"Window Size", 1, 30, 4}}}};
  case 12: return {{{{"Hue", 0, 359, 40}, {"Saturation", 0, 99, 50}, {"Highlight", 1, 200, 110}}}};
  case 13: return {{{{"Amount", -100, 100, 40}}}};
  case 15: return {{{{"Threshold", 0, 255, 128}}}};
  case 18: return {{{{"Min Color", 0, 255, 156}, {"Max Color", 0, 255, 255}, {"Feathering", 0, 30, 10}}}};
  case 19: return {{{{"Hue", -180, 180, 30}, {"Saturation", -100, 100, 10}, {"Value", -100, 100, 10}}}};
  case 20: return {{{{"Refraction", 1, 8, 6}}}};
  case 21: return {{{{"Horizontal", 1, 10, 3}, {"Vertical", 1, 10, 3}}}};
  case 23: return {{{{"Window Size", 3, 19, 5}, {"Brightness", 0, 100, 50}, {"Contrast", 0, 100, 50}}}};
  case 25: return {{{{"Edge Blur", 2, 20, 4}, {"Line Thickness", 1, 10, 5}, {"Darkening Factor", 0, 100, 1}}}};
  case 26: return {{{{"Edge Blur", 2, 20, 4}, {"Line Thickness", 1, 20, 10}, {"Darkening Factor", 0, 100, 1}}}};
  case 27: return {{{{"Size (%)", 0, 25, 2}}}};
  case 28: return {{{{"Adjustment", -1000, 1000, 50}}}};
  case 30: return {{{{"Intensity", 1, 100, 10}, {"Neighbourhood", 1, 30, 4}}}};
  case 31:
    // The offsets reach a quarter of the source either way: a width of 800 gives -200 to 200. With
    // a width of 100 the range is -25 to 25, and the starting 50 is cut to 25 by the slider.
    return {{{{"Warp Offset X", -(Width / 4), Width / 4, 50},
              {"Warp Offset Y", -(Height / 4), Height / 4, 0},
              {"Brush Size", 1, 100, 50}}}};
  case 32: return {{{{"Amplitude", 0, 50, 10}, {"Wave Length", 0, 50, 10}, {"Phase", 0, 359, 0}}}};
  // These effects have nothing to set. They are listed so that they return an empty setup and do
  // not reach the default branch, which throws.
  case 6:
  case 7:
  case 16:
  case 17:
  case 22:
  case 24:
  case 29: return {};
  default: throw std::runtime_error("Invalid Operation");
  }
}

}  // namespace

// Choosing a row runs choose, which sets up the controls through fSetupOtherEffect, copies their
// values into fCurrParams and reports the change. Later slider or colour moves each store only
// their own field.
void TfPreviews::BuildOtherEffectsPage() {
  TPage* p = Page(peOtherEffects);
  QWidget* w = p->Widget;
  auto* heading = Heading(w, "lblOtherEffects");
  auto* list = Named<QListWidget>(w, "lbxMethods", 8, 26, 170, 130);
  std::array<QLabel*, 3> labels{};
  std::array<QSlider*, 3> sliders{};
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    labels[size_t(i)] = Named<QLabel>(w, ("lblParam" + n).c_str(), 186, 28 + i * 30, 100, 18);
    labels[size_t(i)]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labels[size_t(i)]->setText(Q("Value " + n + ":"));
    auto* s = Named<QSlider>(w, ("trkParam" + n).c_str(), 290, 26 + i * 30, 170, 24);
    s->setOrientation(Qt::Horizontal);
    s->setTickPosition(QSlider::NoTicks);
    sliders[size_t(i)] = s;
  }
  auto* lblColor = Named<QLabel>(w, "lblColor", 186, 120, 100, 18);
  lblColor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* color = new TColorButton(w);
  color->setObjectName("btnColor");
  color->setGeometry(290, 116, 60, 24);
  auto* reset = Named<QPushButton>(w, "btnReset", 386, 116, 75, 25);
  // Keeps Enter in the dialog from pressing Reset just because the button has the focus order of
  // an automatic default.
  reset->setAutoDefault(false);
  auto* result = Named<QLabel>(w, "lblResult", 186, 146, 270, 18);
  result->setText("---");
  result->hide();
  // Nothing can be adjusted until an effect has been chosen; fSetupOtherEffect then enables what
  // that effect uses.
  for (QWidget* c : {static_cast<QWidget*>(labels[0]), static_cast<QWidget*>(labels[1]),
                     static_cast<QWidget*>(labels[2]), static_cast<QWidget*>(sliders[0]),
                     static_cast<QWidget*>(sliders[1]), static_cast<QWidget*>(sliders[2]),
                     static_cast<QWidget*>(lblColor), static_cast<QWidget*>(color)})
    c->setEnabled(false);

  // An effect's sliders and colour; their starting values unless the effect is the one set up
  // last with no preview since.
  fSetupOtherEffect = [this, labels, sliders, lblColor, color](int32_t Index) {
    // Entries 0 to 2 stand for the sliders and entry 3 for the colour. With an empty source they
    // all stay false and every control is disabled.
    std::array<bool, 4> used{};
    const std::string key = std::to_string(Index);
    const TIEBitmap* src = VevozAd1()->GetIEBitmap();
    if (!src->IsEmpty()) {
      const TEffectSetup s = OtherEffectSetup(Index, src->Width(), src->Height());
      for (size_t i = 0; i < 3; ++i) {
        const TSliderSetup& t = s.Sliders[i];
        if (!t.Word) continue;
        labels[i]->setText(Q(Translate(t.Word) + ":"));
        used[i] = true;
        // The same effect set up again keeps the user's slider positions; only caption and
        // enabling are renewed.
        if (key == fCurrentOp) continue;
        // Changing range or position can emit valueChanged with a passing value. When called from
        // choose, that does no lasting harm, as choose copies the final positions into the fields
        // afterwards.
        sliders[i]->setMinimum(t.Min);
        sliders[i]->setMaximum(t.Max);
        sliders[i]->setValue(t.Position);
      }
      if (s.Color >= 0) {
        lblColor->setText(Q(Translate("Color") + ":"));
        used[3] = true;
        if (key != fCurrentOp) color->SetColor(s.Color);
      }
    }
    // Stored only after the comparisons above, which need the previous key.
    fCurrentOp = key;
    for (size_t i = 0; i < 3; ++i) {
      labels[i]->setEnabled(used[i]);
      sliders[i]->setEnabled(used[i]);
    }
    lblColor->setEnabled(used[3]);
    color->setEnabled(used[3]);
  };
  auto choose = [this, list, sliders, color, result] {
    // Stopped before the row is tested, so a pending tick is cancelled even when no row is
    // selected.
    fTimer->SetEnabled(false);
    const int32_t i = list->currentRow();
    if (i < 0) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every way out, including an exception from the setup or from
    // ParamsChanged.
    struct TRestore {
      ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    fSetupOtherEffect(i);
    result->clear();
    result->setToolTip(QString());
    TIEImageEffect& e = *fCurrParams;
    e.OtherEffect_Method = i;
    // All three sliders are read, including disabled ones, which still hold the position left by
    // an earlier effect.
    e.EfValue1 = sliders[0]->value();
    e.EfValue2 = sliders[1]->value();
    e.EfValue3 = sliders[2]->value();
    e.EfColor = TColor(color->Color());
    ParamsChanged(false);
  };
  // The row signal covers keyboard movement, while the click signal covers clicking the row that
  // is already current, which changes no row.
  connect(list, &QListWidget::currentRowChanged, this, choose);
  connect(list, &QListWidget::itemClicked, this, choose);
  connect(reset, &QPushButton::clicked, this, choose);
  int32_t TIEImageEffect::* const fields[3] = {&TIEImageEffect::EfValue1, &TIEImageEffect::EfValue2,
                                               &TIEImageEffect::EfValue3};
  for (size_t i = 0; i < 3; ++i) {
    // The field pointer is copied into each handler, so one lambda body serves all three sliders.
    connect(sliders[i], &QSlider::valueChanged, this, [this, field = fields[i]](int Value) {
      if (!fDoChange) return;
      fCurrParams.get()->*field = Value;
      ParamsChanged(false);
    });
  }
  color->OnChange = [this, color] {
    if (!fDoChange) return;
    fCurrParams->EfColor = TColor(color->Color());
    ParamsChanged(false);
  };

  // An empty key equals no effect index, so the first choice after a fill gets its starting
  // values.
  p->Fill = [this] { fCurrentOp.clear(); };
  p->Translate = [p, heading, list] {
    p->Caption = "All Effects";
    heading->setText("All Effects");
    // Clearing and refilling would otherwise emit row changes and run choose, applying an effect
    // nobody selected.
    const QSignalBlocker quiet(list);
    list->clear();
    for (int32_t i = 0; i < kOtherEffects; ++i) list->addItem(Q(OtherEffectNames(i)));
  };
  p->Shown = [heading, reset] {
    heading->setText(Q(Translate("Select Effect:")));
    reset->setText(Q(Translate("Reset")));
  };
}
