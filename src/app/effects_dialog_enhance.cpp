// The effects dialog's Morph filters, Sharpen, Smoothing, Pixelize, Other Color and Auto-Enhance
// pages.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLocale>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>

#include <algorithm>
#include <initializer_list>
#include <cmath>

#include "app/app_dialogs.h"
#include "app/effects_dialog.h"
#include "app/effects_page_controls.h"
#include "core/numeric.h"
#include "core/message_words.h"
#include "core/settings.h"
#include "platform/rtl/rounding.h"
#include "processing/image_effect.h"

namespace {

using effects_page::Heading;
using effects_page::IntOf;
using effects_page::Named;
using effects_page::UpDownFor;


// The list's items in the current language; the selection stays.
void RefillItems(QComboBox* List, std::initializer_list<TMsgLanguageWords> Words) {
  // Lives until the function returns, so the restored index is silent too and a change of language
  // stores nothing.
  const QSignalBlocker quiet(List);
  const int at = List->currentIndex();
  List->clear();
  for (TMsgLanguageWords word : Words) List->addItem(Q(LookupMessageWord(word)));
  // An empty list reports -1, which becomes the first item; otherwise the same position is
  // selected under its new caption.
  List->setCurrentIndex(std::max(0, at));
}

QSlider* Slider(QWidget* Parent, const char* Name, int Y, int Min, int Max, int Page, int Tick) {
  auto* s = Named<QSlider>(Parent, Name, 100, Y, 220, 24);
  s->setOrientation(Qt::Horizontal);
  s->setRange(Min, Max);
  s->setPageStep(Page);
  s->setTickInterval(Tick);
  s->setTickPosition(QSlider::TicksBelow);
  return s;
}

}  // namespace

// store writes all three sharpen fields and reports the change. The handlers around it decide
// whether anything is new, so a signal that only repeats a stored value ends there.
void TfPreviews::BuildSharpenPage() {
  TPage* p = Page(peSharpen);
  QWidget* w = p->Widget;
  auto* heading = Heading(w, "lblSharpen");
  auto* strengthLabel = Named<QLabel>(w, "lblSharpenStrength", 8, 30, 90, 18);
  auto* trk = Slider(w, "trkSharpenStrength", 28, 1, 100, 1, 2);
  auto* edt = Named<QLineEdit>(w, "edtSharpenStrength", 330, 28, 50, 22);
  auto* sizeLabel = Named<QLabel>(w, "lblSharpenSize", 8, 62, 90, 18);
  auto* size = Named<QLineEdit>(w, "edtSharpenSize", 100, 60, 50, 22);
  auto* upd = UpDownFor(size, "updSharpenSize", 1, 64);
  auto* autoSharp = Named<QCheckBox>(w, "chkAutoSharpen", 8, 92, 200, 20);
  auto store = [this, trk, edt, size, autoSharp] {
    fCurrParams->Sharpen_AutoSharp = autoSharp->isChecked();
    fCurrParams->Sharpen_Sharpen = trk->value();
    // The same second argument is used in changed, so that the comparison and the store read the
    // edit alike.
    fCurrParams->Sharpen_Size = IntOf(size, 4);
    // Keeps the new text from coming back through the edit's own handler.
    const QSignalBlocker quiet(edt);
    edt->setText(QString::number(fCurrParams->Sharpen_Sharpen));
    ParamsChanged(false);
  };
  auto changed = [this, trk, size, store] {
    if (fDoChange && (trk->value() != fCurrParams->Sharpen_Sharpen || IntOf(size, 4) != fCurrParams->Sharpen_Size))
      store();
  };
  connect(trk, &QSlider::valueChanged, this, changed);
  connect(size, &QLineEdit::textChanged, this, changed);
  connect(edt, &QLineEdit::textChanged, this, [this, trk, edt, store] {
    if (!fDoChange) return;
    const int32_t v = IntOf(edt, 10);
    if (v == fCurrParams->Sharpen_Sharpen) return;
    const QSignalBlocker quiet(trk);
    // The slider limits the typed number to 1 to 100. Typing 150 stores 100, and store then writes
    // 100 back into the edit.
    trk->setValue(v);
    store();
  });
  connect(autoSharp, &QCheckBox::clicked, this, [this, autoSharp, sizeLabel, size, upd, store] {
    // Automatic sharpening disables the window size controls but leaves the number in the edit,
    // and store still saves it.
    for (QWidget* x : {static_cast<QWidget*>(sizeLabel), static_cast<QWidget*>(size), static_cast<QWidget*>(upd)})
      x->setEnabled(!autoSharp->isChecked());
    if (fDoChange) store();
  });
  // Assigning the controls emits their change signals; the handlers return at fDoChange while it
  // is off, so half-filled controls are not stored.
  p->Fill = [this, trk, edt, size, autoSharp] {
    trk->setValue(fCurrParams->Sharpen_Sharpen);
    edt->setText(QString::number(fCurrParams->Sharpen_Sharpen));
    size->setText(QString::number(fCurrParams->Sharpen_Size));
    autoSharp->setChecked(fCurrParams->Sharpen_AutoSharp);
  };
  p->Translate = [p, heading, strengthLabel, sizeLabel, autoSharp] {
    p->Caption = LookupMessageWord(IEMsg_Sharpen);
    heading->setText(Q(LookupMessageWord(IEMsg_Sharpen)));
    strengthLabel->setText(Q(LookupMessageWord(IEMsg_Strength) + ":"));
    sizeLabel->setText(Q(LookupMessageWord(IEMsg_WindowSize) + ":"));
    autoSharp->setText(Q(LookupMessageWord(IEMsg_AutoSharpen)));
  };
}

// The combo box index is stored directly as Smooth_Method, so the order of the captions in
// Translate is part of the meaning of the stored number.
void TfPreviews::BuildSmoothingPage() {
  TPage* p = Page(peSmoothing);
  QWidget* w = p->Widget;
  auto* heading = Heading(w, "lblSmoothing");
  auto* strengthLabel = Named<QLabel>(w, "lblSmoothStrength", 8, 30, 90, 18);
  auto* trk = Slider(w, "trkSmoothStrength", 28, 1, 30, 5, 1);
  auto* edt = Named<QLineEdit>(w, "edtSmoothStrength", 330, 28, 50, 22);
  auto* methodLabel = Named<QLabel>(w, "lblSmoothMethod", 8, 62, 90, 18);
  auto* method = Named<QComboBox>(w, "cmbSmoothMethod", 100, 60, 160, 24);
  auto store = [this, trk, edt, method] {
    fCurrParams->Smooth_Method = method->currentIndex();
    fCurrParams->Smooth_Strength = trk->value();
    const QSignalBlocker quiet(edt);
    edt->setText(QString::number(fCurrParams->Smooth_Strength));
    ParamsChanged(false);
  };
  connect(edt, &QLineEdit::textChanged, this, [this, trk, edt, store] {
    if (!fDoChange) return;
    const int32_t v = IntOf(edt, 1);
    if (v == fCurrParams->Smooth_Strength) return;
    // The slider moves silently because store is called right after it; otherwise its signal would
    // store first and the change would be reported twice.
    const QSignalBlocker quiet(trk);
    trk->setValue(v);
    store();
  });
  connect(trk, &QSlider::valueChanged, this, [this, trk, store] {
    if (fDoChange && trk->value() != fCurrParams->Smooth_Strength) store();
  });
  // There is no comparison here: the signal is emitted only when the index really changes, and
  // RefillItems blocks it during translation.
  connect(method, &QComboBox::currentIndexChanged, this, [this, store] {
    if (fDoChange) store();
  });
  p->Fill = [this, trk, edt, method] {
    trk->setValue(fCurrParams->Smooth_Strength);
    edt->setText(QString::number(fCurrParams->Smooth_Strength));
    method->setCurrentIndex(fCurrParams->Smooth_Method);
  };
  p->Translate = [p, heading, strengthLabel, methodLabel, method] {
    p->Caption = LookupMessageWord(IEMsg_Smoothing);
    heading->setText(Q(LookupMessageWord(IEMsg_Smoothing)));
    strengthLabel->setText(Q(LookupMessageWord(IEMsg_Strength) + ":"));
    methodLabel->setText(Q(LookupMessageWord(IEMsg_Method) + ":"));
    // Methods 3 to 7 run through OpenCV (effect_engine_vision.cpp), part of every build.
    RefillItems(method, {IEMsg_Smoothing, IEMsg_Unsharpen, IEMsg_Blur, IEMsg_Denoising, IEMsg_Convolution,
                         IEMsg_Gaussian, IEMsg_Median, IEMsg_Bilateral});
  };
}

void TfPreviews::BuildPixelizePage() {
  TPage* p = Page(pePixelize);
  QWidget* w = p->Widget;
  auto* heading = Heading(w, "lblPixelize");
  auto* label = Named<QLabel>(w, "lblBlockSize", 8, 30, 90, 18);
  auto* edt = Named<QLineEdit>(w, "edtBlockSize", 100, 28, 50, 22);
  auto* upd = UpDownFor(edt, "updBlockSize", 1, 50);
  connect(edt, &QLineEdit::textChanged, this, [this, edt] {
    if (!fDoChange) return;
    // The edit shows whole percent and the field holds a fraction, so 10 is stored as 0.1.
    const double b = IntOf(edt, 1) / 100.0;
    // Exact comparison of doubles works for values stored from here, because the same integer
    // divided by 100 gives the same double again.
    if (b == fCurrParams->Pixelize_BlockSize) return;
    fCurrParams->Pixelize_BlockSize = b;
    ParamsChanged(false);
  });
  p->Fill = [this, upd] {
    // Rounding is needed on the way back: 0.29 * 100 comes out slightly below 29 in binary, and
    // plain truncation would show 28.
    upd->SetPosition(int(IERound(fCurrParams->Pixelize_BlockSize * 100)));
  };
  p->Translate = [p, heading, label] {
    p->Caption = LookupMessageWord(IEMsg_Pixelize);
    heading->setText(Q(LookupMessageWord(IEMsg_Pixelize)));
    label->setText(Q(LookupMessageWord(IEMsg_BlockSize) +
                     (IEGlobalSettings()->MsgLanguage_IsEnglish() ? " (%):" : ":")));
  };
}

void TfPreviews::BuildMorphPage() {
  TPage* p = Page(peMorph);
  QWidget* w = p->Widget;
  auto* heading = Heading(w, "lblMorphing");
  auto* filterLabel = Named<QLabel>(w, "Label37", 8, 26, 150, 18);
  auto* windowLabel = Named<QLabel>(w, "Label38", 170, 26, 150, 18);
  auto* list = Named<QListWidget>(w, "lbxMorph", 8, 46, 150, 90);
  auto* edt = Named<QLineEdit>(w, "edtMorph", 170, 46, 50, 22);
  UpDownFor(edt, "updMorph", 1, 64);
  // Serves both the list and the edit and reads both each time, so filter and window size are
  // stored as a pair.
  auto changed = [this, list, edt] {
    if (!fDoChange) return;
    const int32_t filter = list->currentRow(), window = IntOf(edt, 1);
    if (filter == fCurrParams->Morph_Filter && window == fCurrParams->Morph_WinSize) return;
    fCurrParams->Morph_Filter = filter;
    fCurrParams->Morph_WinSize = window;
    ParamsChanged(false);
  };
  // itemClicked comes from the user alone. Setting the row in Fill or refilling the list in
  // Translate therefore does not start the handler, and no blocker is needed there.
  connect(list, &QListWidget::itemClicked, this, changed);
  connect(edt, &QLineEdit::textChanged, this, changed);
  p->Fill = [this, list, edt] {
    list->setCurrentRow(fCurrParams->Morph_Filter);
    edt->setText(QString::number(fCurrParams->Morph_WinSize));
  };
  p->Translate = [p, heading, filterLabel, windowLabel, list] {
    p->Caption = LookupMessageWord(IEMsg_MorphFilter);
    heading->setText(Q(LookupMessageWord(IEMsg_MorphFilter)));
    filterLabel->setText(Q(LookupMessageWord(IEMsg_Filter) + ":"));
    windowLabel->setText(Q(LookupMessageWord(IEMsg_WindowSize) + ":"));
    const int at = list->currentRow();
    list->clear();
    for (TMsgLanguageWords word : {IEMsg_Maximum, IEMsg_Minimum, IEMsg_Opening, IEMsg_Closing})
      list->addItem(Q(LookupMessageWord(word)));
    // With no row selected, at is -1 and the list again ends up without a selection, unlike the
    // combo boxes, which fall back to their first item.
    list->setCurrentRow(at);
  };
}

// The colour button shows an RGB colour while the parameters keep hue, saturation and luminosity.
// changed converts towards the parameters and Fill converts back, so the scale factors in the two
// must match.
void TfPreviews::BuildOtherColorPage() {
  TPage* p = Page(peOtherColor);
  QWidget* w = p->Widget;
  auto* heading = Heading(w, "lblOtherColor");
  auto* methodLabel = Named<QLabel>(w, "lblOtherColorMethod", 8, 30, 90, 18);
  auto* method = Named<QComboBox>(w, "cmbOtherColorMethod", 100, 28, 160, 24);
  auto* colorLabel = Named<QLabel>(w, "lblColorizeColor", 8, 62, 90, 18);
  auto* color = Named<TColorButton>(w, "btnColorizeColor", 100, 60, 60, 24);
  color->SetColor(0x0000FF);  // red
  color->setEnabled(false);
  colorLabel->setEnabled(false);
  // Colorize alone uses the colour; its hue, saturation and lightness are stored.
  auto changed = [this, method, color, colorLabel] {
    // Index 2 is Colorize in the list that Translate fills; moving that caption means changing
    // this number.
    const bool colorize = method->currentIndex() == 2;
    color->setEnabled(colorize);
    colorLabel->setEnabled(colorize);
    // The test comes after the enabling, so the call at the end of Fill still sets the button and
    // label right without storing anything.
    if (!fDoChange) return;
    double h = 0, s = 0, l = 0;
    IEColorToHSL(TColor(color->Color()), h, s, l);
    // The fractions become 0 to 359 for hue and 0 to 99 for saturation, and lightness is doubled.
    // Pure red, with h 0, s 1 and l 0.5, is stored as 0, 99 and 1.0.
    fCurrParams->Colorize_Hue = int32_t(IERound(359 * h));
    fCurrParams->Colorize_Saturation = int32_t(IERound(99 * s));
    fCurrParams->Colorize_Luminosity = l * 2.0;
    fCurrParams->OtherColor_Method = method->currentIndex();
    ParamsChanged(false);
  };
  connect(method, &QComboBox::currentIndexChanged, this, changed);
  color->OnChange = changed;
  p->Fill = [this, method, color, changed] {
    const TIEImageEffect& e = *fCurrParams;
    // Reverses the scaling in changed: a stored 0, 99 and 1.0 gives 0, 1 and 0.5, which is red
    // again.
    color->SetColor(int32_t(IEHSLToColor(e.Colorize_Hue / 359.0, e.Colorize_Saturation / 99.0, e.Colorize_Luminosity / 2)));
    // The index is set silently and changed is called by hand, so the button's state is updated
    // even when the index was already right and no signal would come.
    const QSignalBlocker quiet(method);
    method->setCurrentIndex(e.OtherColor_Method);
    changed();
  };
  p->Translate = [this, p, heading, methodLabel, colorLabel, method] {
    // The caption depends on which pages the dialog offers: the colour effects name with All
    // Effects or the full set, otherwise the general word.
    const bool effects = PreviewEffects.Contains(peAll) || PreviewEffects.Contains(peOtherEffects);
    p->Caption = LookupMessageWord(effects ? IEMsg_ColorEffects : IEMsg_Other);
    heading->setText(Q(LookupMessageWord(IEMsg_ColorEffects)));
    methodLabel->setText(Q(LookupMessageWord(IEMsg_Method) + ":"));
    colorLabel->setText(Q(LookupMessageWord(IEMsg_Color) + ":"));
    RefillItems(method, {IEMsg_GrayScale, IEMsg_Sepia, IEMsg_Colorize, IEMsg_Negative, IEMsg_GrayWorld});
  };
}

// Only the first two methods have values, each on its own panel. One handler switches the panels,
// reads the edits of the visible one and stores what differs.
void TfPreviews::BuildAutoEnhancePage() {
  TPage* p = Page(peAutoEnhance);
  QWidget* w = p->Widget;
  auto* heading = Heading(w, "lblAutoEnhance");
  auto* methodLabel = Named<QLabel>(w, "lblAutoEnhanceMethod", 8, 30, 90, 18);
  auto* method = Named<QComboBox>(w, "cmbAutoEnhance", 100, 28, 160, 24);
  auto* pnl1 = Named<QFrame>(w, "pnlAutoEnhance1", 8, 60, 300, 90);
  auto* pnl3 = Named<QFrame>(w, "pnlAutoEnhance3", 8, 160, 300, 64);
  // Both stay hidden until changed has seen the method, so that they are never shown together.
  pnl1->hide();
  pnl3->hide();
  QLabel* labels1[3] = {Named<QLabel>(pnl1, "lblAutoEnhance1Slope", 0, 2, 90, 18),
                        Named<QLabel>(pnl1, "lblAutoEnhance1Range", 0, 30, 90, 18),
                        Named<QLabel>(pnl1, "lblAutoEnhance1Quality", 0, 58, 90, 18)};
  QLineEdit* edits1[3] = {Named<QLineEdit>(pnl1, "edtAutoEnhance1Slope", 92, 0, 50, 22),
                          Named<QLineEdit>(pnl1, "edtAutoEnhance1Range", 92, 28, 50, 22),
                          Named<QLineEdit>(pnl1, "edtAutoEnhance1Quality", 92, 56, 50, 22)};
  QLabel* labels3[2] = {Named<QLabel>(pnl3, "lblAutoEnhance3Gamma", 0, 2, 90, 18),
                        Named<QLabel>(pnl3, "lblAutoEnhance3Saturation", 0, 30, 90, 18)};
  auto* gamma = Named<QLineEdit>(pnl3, "edtAutoEnhance3Gamma", 92, 0, 60, 22);
  auto* saturation = Named<QLineEdit>(pnl3, "edtAutoEnhance3Saturation", 92, 28, 50, 22);
  UpDownFor(edits1[0], "updAutoEnhance1Slope", 0, 90);
  UpDownFor(edits1[1], "updAutoEnhance1Range", 0, 100);
  UpDownFor(edits1[2], "updAutoEnhance1Quality", 1, 10);
  UpDownFor(saturation, "updAutoEnhance3Saturation", -100, 100);
  // The gamma is a fraction: its arrows step it by 0.01 within 0.01..1, shown with four
  // significant digits in the regional format.
  auto* gammaArrows = UpDownFor(gamma, "updAutoEnhance3Gamma", 0, 0);
  gammaArrows->OnStep = [gamma](int32_t Direction) {
    // Created at each step, so it follows the default locale in force at that moment, the same one
    // that changed and Fill use for this edit.
    const QLocale here;
    bool ok = false;
    double g = here.toDouble(gamma->text().trimmed(), &ok);
    if (!ok) g = 0.01;
    // One step up from 0.35 gives 0.36, and from 1 it stays at 1. Unreadable text counts as 0.01,
    // so a step up gives 0.02.
    g = std::clamp(g + 0.01 * Direction, 0.01, 1.0);
    // Four digits hide the small binary remainders that repeated steps of 0.01 build up.
    gamma->setText(here.toString(g, 'g', 4));
  };
  auto changed = [this, method, pnl1, pnl3, edits1, gamma, saturation] {
    // The second panel shares the first one's place.
    pnl3->move(pnl1->pos());
    // The panels are switched before the fDoChange test so that Fill can rely on this handler to
    // show the right one.
    pnl1->setVisible(method->currentIndex() == 0);
    pnl3->setVisible(method->currentIndex() == 1);
    if (!fDoChange) return;
    TIEImageEffect& e = *fCurrParams;
    // A new method counts as a change on its own, which is the sole trigger for methods without a
    // panel.
    bool moved = method->currentIndex() != e.AutoEnhance_Method;
    if (method->currentIndex() == 0) {
      bool ok[3];
      const int v[3] = {edits1[0]->text().toInt(&ok[0]), edits1[1]->text().toInt(&ok[1]), edits1[2]->text().toInt(&ok[2])};
      if (!ok[0] || !ok[1] || !ok[2]) {
        // Back to the designed values; the edits' own change events store them.
        edits1[0]->setText("20");
        edits1[1]->setText("25");
        edits1[2]->setText("5");
        // The array v belongs to the old texts, with 0 for each one that failed to parse, so it
        // must not be stored. The nested calls made by setText have read the new texts already.
        return;
      }
      if (v[0] != e.AutoEnhance1_Slope || v[1] != e.AutoEnhance1_Range || v[2] != e.AutoEnhance1_Quality) {
        e.AutoEnhance1_Slope = v[0];
        e.AutoEnhance1_Range = v[1];
        e.AutoEnhance1_Quality = v[2];
        moved = true;
      }
    } else if (method->currentIndex() == 1) {
      bool okG = false, okS = false;
      // Read with the same locale that writes the text, so a decimal comma is accepted where the
      // regional format uses one.
      const double g = QLocale().toDouble(gamma->text(), &okG);
      const int sat = saturation->text().toInt(&okS);
      if (!okG || !okS) {
        gamma->setText(QLocale().toString(0.35));
        saturation->setText("80");
        return;
      }
      if (g != e.AutoEnhance3_Gamma || sat != e.AutoEnhance3_Saturation) {
        e.AutoEnhance3_Gamma = g;
        e.AutoEnhance3_Saturation = sat;
        moved = true;
      }
    }
    // Ends calls in which method and values all match the parameters, such as a retyped number of
    // equal value.
    if (!moved) return;
    e.AutoEnhance_Method = method->currentIndex();
    ParamsChanged(false);
  };
  connect(method, &QComboBox::currentIndexChanged, this, changed);
  // All five edits share the handler, although it stores only those of the current method's panel.
  for (QLineEdit* e : {edits1[0], edits1[1], edits1[2], gamma, saturation}) connect(e, &QLineEdit::textChanged, this, changed);
  p->Fill = [this, method, edits1, gamma, saturation, changed] {
    TIEImageEffect& e = *fCurrParams;
    // Gamma has to be positive, so zero or less is taken as not set. Saturation is replaced with
    // it, because the two start as a pair; these are the same values that an unreadable edit falls
    // back to.
    if (e.AutoEnhance3_Gamma <= 0) {
      e.AutoEnhance3_Gamma = 0.35;
      e.AutoEnhance3_Saturation = 80;
    }
    // Brings an unset quality into the 1 to 10 range of its arrows. Like the gamma above, it is
    // written into the parameters even though the handlers are off.
    if (e.AutoEnhance1_Quality < 1) e.AutoEnhance1_Quality = 5;
    method->setCurrentIndex(e.AutoEnhance_Method);
    edits1[0]->setText(QString::number(e.AutoEnhance1_Slope));
    edits1[1]->setText(QString::number(e.AutoEnhance1_Range));
    edits1[2]->setText(QString::number(e.AutoEnhance1_Quality));
    gamma->setText(QLocale().toString(e.AutoEnhance3_Gamma));
    saturation->setText(QString::number(e.AutoEnhance3_Saturation));
    // Called directly because setCurrentIndex is silent when the index does not change, and the
    // panels would then stay hidden on the first fill with that method.
    changed();
  };
  p->Translate = [p, heading, methodLabel, method, labels1, labels3] {
    p->Caption = LookupMessageWord(IEMsg_AutoEnhance);
    heading->setText(Q(LookupMessageWord(IEMsg_AutoEnhance)));
    methodLabel->setText(Q(LookupMessageWord(IEMsg_Method) + ":"));
    const TMsgLanguageWords words1[3] = {IEMsg_Slope, IEMsg_Range, IEMsg_Quality};
    for (int i = 0; i < 3; ++i) labels1[i]->setText(Q(LookupMessageWord(words1[i]) + ":"));
    labels3[0]->setText(Q(LookupMessageWord(IEMsg_Gamma) + ":"));
    labels3[1]->setText(Q(LookupMessageWord(IEMsg_Saturation) + ":"));
    // The first two positions are tied to the panels through the index tests in changed, so
    // General and ToneMapping must stay in front.
    RefillItems(method, {IEMsg_General, IEMsg_ToneMapping, IEMsg_StretchColors, IEMsg_EnhanceContrast, IEMsg_WhiteBalance});
  };
}
