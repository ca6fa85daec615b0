// The effects dialog's adjustment and curve pages: Contrast, HSL, RGB and Gamma Correction (each
// value a slider with an edit beside it) and Color Curve (the curve editor).
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/effects_dialog.h"
#include "app/effects_page_controls.h"
#include "app/effects_widgets.h"
#include "bitmap/bitmap.h"
#include "core/line_walk.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/numeric.h"
#include "platform/gui/canvas.h"
#include "platform/gui/control_host.h"
#include "platform/gui/graphics.h"
#include "platform/gui/tbitmap.h"
#include "core/settings.h"
#include "processing/average_color.h"
#include "processing/image_effect.h"
#include "view/color_curve_editor.h"
#include "view/vevozad_view.h"

namespace {


// One value of a slider-and-edit page.
struct TValueControl {
  const char* Slider;
  const char* Edit;
  const char* Label;
  // A pointer to member lets one set of handlers read and write any parameter of the effect:
  // e.*Field picks the row's value out of whichever parameter block is current.
  int32_t TIEImageEffectFields::*Field;
  // Page 0 means no page step of its own: BuildValueRows then leaves the slider's default. The
  // field's range is enforced by the slider alone, through Min and Max.
  int32_t Min, Max, Page, Tick;
};

// The built widgets of one value together with the field they show. It holds plain pointers, so
// rows are copied freely into the handlers; the widgets belong to their Qt parent.
struct TValueRow {
  QSlider* Slider;
  QLineEdit* Edit;
  QLabel* Label;
  int32_t TIEImageEffectFields::*Field;
};

// The parent widget owns the result, so callers keep the raw pointer and never delete it.
template <class T>
T* Named(QWidget* Parent, const char* Name) {
  auto* w = new T(Parent);
  w->setObjectName(Name);
  return w;
}

// Text that is not an integer counts as 0.
int32_t ParseInt(const QLineEdit* e) {
  bool ok = false;
  // An edit that is cleared or holds just "-" on the way to "-20" lands here as 0 instead of
  // failing.
  const int v = e->text().trimmed().toInt(&ok);
  return ok ? v : 0;
}

}  // namespace

// The slider-and-edit pattern: a slider stores every slider of the page when one differs from
// its field; an edit moves the sliders (clamped by them) and hands on to the sliders' handler.
static std::vector<TValueRow> BuildValueRows(TfPreviews* Dlg, QWidget* PageWidget, const std::vector<TValueControl>& Controls,
                                             std::function<void()>* SliderHandler = nullptr) {
  std::vector<TValueRow> rows;
  int y = 12;
  for (const TValueControl& s : Controls) {
    TValueRow r{Named<QSlider>(PageWidget, s.Slider), Named<QLineEdit>(PageWidget, s.Edit),
                Named<QLabel>(PageWidget, s.Label), s.Field};
    r.Slider->setOrientation(Qt::Horizontal);
    r.Slider->setRange(s.Min, s.Max);
    // The RGB rows pass 0 here and keep Qt's own page step.
    if (s.Page > 0) r.Slider->setPageStep(s.Page);
    r.Slider->setTickInterval(s.Tick);
    r.Slider->setTickPosition(QSlider::TicksBelow);
    r.Label->setGeometry(8, y, 90, 20);
    r.Slider->setGeometry(100, y, 220, 24);
    r.Edit->setGeometry(330, y, 50, 22);
    // Matches the slider's initial 0. It is set before the signals are connected, so building a
    // page stores nothing.
    r.Edit->setText(QStringLiteral("0"));
    rows.push_back(r);
    y += 34;
  }
  // Rows are captured by value, since the local vector is gone long before the first signal
  // arrives. The widgets behind the copied pointers are the same.
  auto sliderChanged = [Dlg, rows] {
    if (!Dlg->fDoChange) return;
    TIEImageEffect& e = *Dlg->CurrParams();
    // Stops calls that bring no change, so the effect is not reported as changed when every slider
    // already agrees with its field.
    const bool same = std::all_of(rows.begin(), rows.end(), [&](const TValueRow& r) { return e.*r.Field == r.Slider->value(); });
    if (same) return;
    for (const TValueRow& r : rows) {
      e.*r.Field = r.Slider->value();
      // Without the blocker, setText would start editChanged in the middle of this loop, while
      // later rows still hold old field values.
      const QSignalBlocker quiet(r.Edit);
      r.Edit->setText(QString::number(e.*r.Field));
    }
    Dlg->ParamsChanged(false);
  };
  auto editChanged = [Dlg, rows, sliderChanged] {
    if (!Dlg->fDoChange) return;
    TIEImageEffect& e = *Dlg->CurrParams();
    // Compares the parsed text, so "7" and "07" count as the same value and typing the zero
    // changes nothing.
    const bool same = std::all_of(rows.begin(), rows.end(), [&](const TValueRow& r) { return e.*r.Field == ParseInt(r.Edit); });
    if (same) return;
    for (const TValueRow& r : rows) {
      // The sliders move silently so that sliderChanged runs once, after all of them are in place.
      // A signal from the first would rewrite every edit from sliders not yet moved. Typing 150 in
      // a -100 to 100 row with 20 stored puts the slider at 100; sliderChanged then stores 100 and
      // shows it in the edit.
      const QSignalBlocker quiet(r.Slider);
      r.Slider->setValue(ParseInt(r.Edit));
    }
    sliderChanged();
  };
  // Hands the store step to a caller that moves the sliders itself with their signals blocked, as
  // the HSV page does for its colour boxes.
  if (SliderHandler) *SliderHandler = sliderChanged;
  for (const TValueRow& r : rows) {
    QObject::connect(r.Slider, &QSlider::valueChanged, Dlg, sliderChanged);
    QObject::connect(r.Edit, &QLineEdit::textChanged, Dlg, editChanged);
  }
  return rows;
}

// Sliders, then edits, from the fields (while filling: handlers do nothing).
static void FillValueRows(TfPreviews* Dlg, const std::vector<TValueRow>& Rows) {
  for (const TValueRow& r : Rows) {
    r.Slider->setValue(Dlg->CurrParams()->*r.Field);
    r.Edit->setText(QString::number(Dlg->CurrParams()->*r.Field));
  }
}

// English labels end in ":", others name the channel letter.
static std::string ValueCaption(TMsgLanguageWords Word, const char* Letter) {
  // For a word with the letter R, English gives the word and ":", another language the word and "
  // (R):". The letter keeps the channel recognizable when the translated word starts differently.
  return LookupMessageWord(Word) + (IEGlobalSettings()->MsgLanguage_IsEnglish() ? std::string(":")
                                                                                 : std::string(" (") + Letter + "):");
}

void TfPreviews::BuildContrastPage() {
  TPage* p = Page(peContrast);
  const auto rows = BuildValueRows(this, p->Widget,
                                   {{"trkContrast", "edtContrast", "Label3", &TIEImageEffectFields::Contrast_Contrast, -100, 100, 10, 10},
                                    {"trkBrightness", "edtBrightness", "Label22", &TIEImageEffectFields::Contrast_Brightness, -100, 100, 10, 10}});
  // The average is computed at each fill, not once when the page is built, so it follows the
  // bitmap that VevozAd1 holds at that time.
  p->Fill = [this, rows] {
    // The contrast pivot: the source's average colour.
    _IEAverageRGB(VevozAd1()->GetIEBitmap(), fMedR, fMedG, fMedB);
    FillValueRows(this, rows);
  };
  p->Translate = [p, rows] {
    p->Caption = LookupMessageWord(IEMsg_Contrast);
    // Rows keep the order of the list given to BuildValueRows, so index 0 is contrast and index 1
    // brightness. Reordering that list means reordering these captions.
    rows[0].Label->setText(Q(LookupMessageWord(IEMsg_Contrast) + ":"));
    rows[1].Label->setText(Q(LookupMessageWord(IEMsg_Brightness) + ":"));
  };
}

// A page of three values whose labels name the channel (HSL, RGB).
struct TLetteredValue {
  TValueControl Control;
  TMsgLanguageWords Word;
  const char* Letter;
};
// Builds the rows and writes the page's Fill and Translate through the references. Translate keeps
// a reference to Caption, so the string must live as long as that function; callers pass members
// of the same page for both.
static std::vector<TValueRow> BuildLetteredPage(TfPreviews* Dlg, QWidget* PageWidget, std::string& Caption,
                                                TMsgLanguageWords CaptionWord, const std::vector<TLetteredValue>& Values,
                                                std::function<void()>& Fill, std::function<void()>& Translate,
                                                std::function<void()>* SliderHandler = nullptr) {
  std::vector<TValueControl> controls;
  for (const TLetteredValue& v : Values) controls.push_back(v.Control);
  const auto rows = BuildValueRows(Dlg, PageWidget, controls, SliderHandler);
  Fill = [Dlg, rows] { FillValueRows(Dlg, rows); };
  Translate = [&Caption, CaptionWord, rows, Values] {
    Caption = LookupMessageWord(CaptionWord);
    // Rows and Values run in parallel, because the rows were built from Values in the same order.
    for (size_t i = 0; i < rows.size(); ++i) rows[i].Label->setText(Q(ValueCaption(Values[i].Word, Values[i].Letter)));
  };
  return rows;
}

void TfPreviews::BuildHsvPage() {
  TPage* p = Page(peHSV);
  QWidget* w = p->Widget;
  // Must be filled by BuildLetteredPage before pickersChanged copies it below. A copy taken
  // earlier would be an empty function, and calling that throws.
  std::function<void()> slidersChanged;
  const auto rows = BuildLetteredPage(
      this, w, p->Caption, IEMsg_HSV,
      {{{"trkHsvH", "edtHsvH", "Label10", &TIEImageEffectFields::HSV_H, -180, 180, 10, 20}, IEMsg_Hue, "H"},
       {{"trkHsvS", "edtHsvS", "Label11", &TIEImageEffectFields::HSV_S, -100, 100, 10, 10}, IEMsg_Saturation, "S"},
       {{"trkHsvV", "edtHsvV", "Label12", &TIEImageEffectFields::HSV_V, -100, 100, 10, 10}, IEMsg_Value, "V"}},
      p->Fill, p->Translate, &slidersChanged);
  auto* baseLabel = new QLabel(w);
  baseLabel->setObjectName("Label13");
  baseLabel->setGeometry(400, 4, 100, 18);
  auto* newLabel = new QLabel(w);
  newLabel->setObjectName("Label14");
  newLabel->setGeometry(510, 4, 100, 18);
  HsvBaseColor = new THSVBox(w);
  HsvBaseColor->setObjectName("HsvBaseColor");
  HsvBaseColor->setGeometry(400, 24, 100, 84);
  HsvNewColor = new THSVBox(w);
  HsvNewColor->setObjectName("HsvNewColor");
  HsvNewColor->setGeometry(510, 24, 100, 84);
  // The sliders take New minus Base.
  auto pickersChanged = [this, rows, slidersChanged](THSVBox*) {
    // With saturation 40 in the base box and 65 in the new one, the S slider gets 25. A difference
    // outside a slider's range is cut to its limit by setValue.
    const int32_t d[3] = {HsvNewColor->Hue() - HsvBaseColor->Hue(), HsvNewColor->Sat() - HsvBaseColor->Sat(),
                          HsvNewColor->Val() - HsvBaseColor->Val()};
    for (size_t i = 0; i < 3; ++i) {
      // All three sliders move silently, and slidersChanged then stores them in one step.
      // Otherwise one colour pick could report up to three changes, the first ones with mixed old
      // and new values.
      const QSignalBlocker quiet(rows[i].Slider);
      rows[i].Slider->setValue(d[i]);
    }
    slidersChanged();
  };
  // Both boxes share the handler. It reads the two of them afresh each time, so it does not matter
  // which one changed.
  HsvBaseColor->OnChange = pickersChanged;
  HsvNewColor->OnChange = pickersChanged;
  // The function made by BuildLetteredPage is copied out before p->Translate is replaced, and the
  // new one calls that copy. Calling p->Translate from inside would recurse without end.
  const auto translateValues = p->Translate;
  p->Translate = [translateValues, baseLabel, newLabel] {
    translateValues();
    baseLabel->setText(Q(LookupMessageWord(IEMsg_BaseColor) + ":"));
    newLabel->setText(Q(LookupMessageWord(IEMsg_NewColor) + ":"));
  };
  // A left click on the result picks the base colour there.
  auto pick = [this](TObject*, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
    // The handlers stay on the result view whichever page is showing, so the page has to be tested
    // on every click.
    if (ActiveEffect() != peHSV || Button != mbLeft) return;
    TBitmap* s = VevozAd2()->Surface();
    // X and Y index the surface directly; a click beside the bitmap must be dropped before Pixels
    // is called.
    if (X < 0 || Y < 0 || X >= s->Width() || Y >= s->Height()) return;
    const TColor c = s->Canvas()->Pixels(X, Y);
    HsvBaseColor->SetColor(GetRValue(c), GetGValue(c), GetBValue(c));
  };
  // Picking on release as well as on press means that a drag ends with the colour under the point
  // where the button is let go.
  VevozAd2()->OnMouseDown = pick;
  VevozAd2()->OnMouseUp = pick;
}

void TfPreviews::BuildHslPage() {
  TPage* p = Page(peHSL);
  BuildLetteredPage(this, p->Widget, p->Caption, IEMsg_HSL,
                    {{{"trkHslH", "edtHslH", "Label4", &TIEImageEffectFields::HSL_H, -180, 180, 10, 20}, IEMsg_Hue, "H"},
                     {{"trkHslS", "edtHslS", "Label5", &TIEImageEffectFields::HSL_S, -100, 100, 10, 10}, IEMsg_Saturation, "S"},
                     {{"trkHslL", "edtHslL", "Label6", &TIEImageEffectFields::HSL_L, -100, 100, 10, 10}, IEMsg_Luminosity, "L"}},
                    p->Fill, p->Translate);
}

// The range of -255 to 255 is wide enough to move a channel value from either end to the other.
void TfPreviews::BuildRgbPage() {
  TPage* p = Page(peRGB);
  BuildLetteredPage(this, p->Widget, p->Caption, IEMsg_RGB,
                    {{{"trkRgbR", "edtRgbR", "Label7", &TIEImageEffectFields::RGB_R, -255, 255, 0, 15}, IEMsg_Red, "R"},
                     {{"trkRgbG", "edtRgbG", "Label8", &TIEImageEffectFields::RGB_G, -255, 255, 0, 15}, IEMsg_Green, "G"},
                     {{"trkRgbB", "edtRgbB", "Label9", &TIEImageEffectFields::RGB_B, -255, 255, 0, 15}, IEMsg_Blue, "B"}},
                    p->Fill, p->Translate);
}

// The slider counts tenths of gamma, so 22 stands for 2.2. The slider and check boxes write to
// fCurrParams and redraw the curve, while Fill goes the other way and sets the controls from the
// fields.
void TfPreviews::BuildGammaPage() {
  TPage* p = Page(peGamma);
  QWidget* w = p->Widget;
  auto* heading = Named<QLabel>(w, "lblGammaHeading");
  heading->setGeometry(8, 8, 200, 20);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  auto* trk = Named<QSlider>(w, "trkGamma");
  trk->setOrientation(Qt::Horizontal);
  // Covers gamma 0.1 to 10.0. A lowest step of 1 rather than 0 matters because DrawGammaCurve
  // divides by gamma.
  trk->setRange(1, 100);
  trk->setPageStep(10);
  trk->setTickInterval(5);
  trk->setTickPosition(QSlider::TicksBelow);
  trk->setGeometry(8, 34, 220, 24);
  auto* edt = Named<QLineEdit>(w, "edtGamma");
  // The edit only displays the value, so it needs no handler and no parsing.
  edt->setReadOnly(true);
  edt->setGeometry(236, 34, 50, 22);
  auto* group = Named<QGroupBox>(w, "GroupBox9");
  group->setGeometry(8, 66, 150, 96);
  QCheckBox* boxes[3] = {Named<QCheckBox>(group, "chkGammaRed"), Named<QCheckBox>(group, "chkGammaGreen"),
                         Named<QCheckBox>(group, "chkGammaBlue")};
  for (int i = 0; i < 3; ++i) boxes[i]->setGeometry(10, 20 + 24 * i, 130, 20);
  fGammaView = std::make_unique<TVevozAdView>();
  fGammaView->SetBackground(TColor(0xEEEEEE));
  // The host receives a bare pointer to the view, so fGammaView has to be created first and must
  // not be replaced while the host uses it.
  fGammaHost = std::make_unique<TIEControlHost>(fGammaView.get(), w);
  fGammaHost->Widget()->setObjectName("ienGamma");
  fGammaHost->Widget()->setGeometry(300, 8, 100, 100);
  fGammaView->SetSize(100, 100);
  const char* axis[4] = {"0", "255", "0", "255"};
  for (int i = 0; i < 4; ++i) {
    auto* l = Named<QLabel>(w, ("Label" + std::to_string(40 + i)).c_str());
    l->setText(QString::fromLatin1(axis[i]));
    // The first two labels go under the curve at x 300 and 380. The other two stand to its right,
    // "0" at y 92 and "255" at y 8, since output grows upwards.
    l->setGeometry(i < 2 ? 300 + 80 * i : 404, i < 2 ? 110 : 8 + 84 * (3 - i), 24, 16);
  }
  connect(trk, &QSlider::valueChanged, this, [this, trk, edt] {
    // The text is updated before the fDoChange test, so it follows the slider even during a fill.
    edt->setText(QString::number(trk->value() / 10.0));
    if (!fDoChange) return;
    fCurrParams->GammaCorrection_Value = trk->value() / 10.0;
    DrawGammaCurve(fCurrParams->GammaCorrection_Value);
    ParamsChanged(false);
  });
  // clicked is emitted for user clicks and not for setChecked, so filling the boxes does not come
  // through here.
  for (QCheckBox* b : boxes)
    connect(b, &QCheckBox::clicked, this, [this, boxes] {
      if (!fDoChange) return;
      fCurrParams->GammaCorrection_Red = boxes[0]->isChecked();
      fCurrParams->GammaCorrection_Green = boxes[1]->isChecked();
      fCurrParams->GammaCorrection_Blue = boxes[2]->isChecked();
      DrawGammaCurve(fCurrParams->GammaCorrection_Value);
      ParamsChanged(false);
    });
  p->Fill = [this, trk, edt, boxes] {
    // Gamma 2.25 puts the slider at 22 and the edit at 2.2. While handlers are off, the field
    // itself keeps 2.25.
    trk->setValue(int(std::trunc(fCurrParams->GammaCorrection_Value * 10)));
    // Set explicitly because setValue emits nothing when the slider already stands at that value,
    // which would leave the edit with old text.
    edt->setText(QString::number(trk->value() / 10.0));
    // Drawn from the field rather than from the slider, so the curve keeps the digits that the
    // slider's tenths drop.
    DrawGammaCurve(fCurrParams->GammaCorrection_Value);
    boxes[0]->setChecked(fCurrParams->GammaCorrection_Red);
    boxes[1]->setChecked(fCurrParams->GammaCorrection_Green);
    boxes[2]->setChecked(fCurrParams->GammaCorrection_Blue);
  };
  p->Translate = [p, heading, group, boxes] {
    p->Caption = LookupMessageWord(IEMsg_Gamma);
    heading->setText(Q(LookupMessageWord(IEMsg_GammaCorrection) + ":"));
    group->setTitle(Q(" " + LookupMessageWord(IEMsg_Channels) + " "));
    boxes[0]->setText(Q(LookupMessageWord(IEMsg_Red)));
    boxes[1]->setText(Q(LookupMessageWord(IEMsg_Green)));
    boxes[2]->setText(Q(LookupMessageWord(IEMsg_Blue)));
  };
}

// The transfer curve of gamma g over the small view, input to the right, output up.
// Drawn again only when the curve, the view's size or the colours changed.
void TfPreviews::DrawGammaCurve(double Gamma) {
  // At least one pixel each way. The clamps below use W - 1 and H - 1 as upper bounds, which must
  // not fall under 0.
  const int32_t W = std::max(1, fGammaView->ClientWidth()), H = std::max(1, fGammaView->ClientHeight());
  TIEBitmap* b = fGammaView->GetIEBitmap();
  // Holds everything the picture depends on. The system colours are resolved to RGB first, so a
  // change of colour scheme counts as a difference.
  const TGammaCurveDrawn now{Gamma, W, H, ColorToRGB(clBtnFace), ColorToRGB(clWindowFrame)};
  const TGammaCurveDrawn& was = fGammaCurveDrawn;
  if (now.Gamma == was.Gamma && now.W == was.W && now.H == was.H && now.Face == was.Face &&
      now.Line == was.Line && b->Width() == W && b->Height() == H && b->PixelFormat() == ie24RGB)
    return;
  // Cleared before drawing and set only at the end, so a drawing cut short by an exception is not
  // taken for a finished one.
  fGammaCurveDrawn = TGammaCurveDrawn{};
  b->Allocate(W, H, ie24RGB);
  b->Fill(double(now.Face));
  std::vector<TPoint> pts;
  pts.reserve(256);
  for (int32_t v = 0; v < 256; ++v) {
    // For gamma 2 and v 64, the root of 64/255 is about 0.501, so out is 128 and y 127. In a 100
    // by 100 view that point is (25, 49).
    const int32_t out = std::clamp(int32_t(std::lround(std::pow(v / 255.0, 1.0 / Gamma) * 255)), 0, 255);
    const int32_t y = 255 - out;
    // The clamp is needed at the ends: v 255 gives exactly W, one column past the last.
    pts.push_back(TPoint{std::clamp(int32_t(v / 255.0 * W), 0, W - 1), std::clamp(int32_t(y / 255.0 * H), 0, H - 1)});
  }
  // One-pixel segments straight into the rows: the canvas would wrap the whole bitmap for a
  // hundred short lines on every slider step.
  const TRGB ink = ColorToRGBRecord(TColor(now.Line));
  // Writes without a bounds check of its own, relying on the end points having been clamped into
  // the bitmap.
  const auto plot = [&](int32_t x, int32_t y) { *b->GetPPixels_ie24RGB(x, y) = ink; };
  for (size_t i = 1; i < pts.size(); ++i)
    IEWalkLine<int32_t>(pts[i - 1].X, pts[i - 1].Y, pts[i].X, pts[i].Y, plot);
  fGammaCurveDrawn = now;
  fGammaView->Update();
}

void TfPreviews::BuildColorCurvePage() {
  TPage* p = Page(peColorCurve);
  QWidget* w = p->Widget;
  fCurve = std::make_unique<TIEColorCurveEditor>();
  fCurve->ParentColor = true;
  fCurve->Color = clBtnFace;
  fCurve->BackgroundColor = clWindow;
  fCurve->CurveColor = clWindowText;
  fCurve->GuidelineColor = cl3DLight;
  fCurveHost = std::make_unique<TIEControlHost>(fCurve.get(), w);
  fCurveHost->Widget()->setObjectName("IEColorCurve1");
  fCurveHost->Widget()->setGeometry(8, 8, 272, 272);
  auto* channelLabel = Named<QLabel>(w, "lblChannel");
  channelLabel->setGeometry(290, 8, 120, 18);
  auto* channel = Named<QComboBox>(w, "cmbChannel");
  channel->setGeometry(290, 28, 120, 24);
  auto* reset = Named<QPushButton>(w, "btnResetCurve");
  reset->setGeometry(290, 60, 120, 25);
  auto* resetAll = Named<QPushButton>(w, "btnResetAllCurves");
  resetAll->setGeometry(290, 90, 120, 25);
  // Only reports the change; the edited points stay in fCurve and are not copied into fCurrParams
  // here.
  fCurve->OnChange = [this](TObject*) {
    if (fDoChange) ParamsChanged(false);
  };
  connect(channel, &QComboBox::currentIndexChanged, this, [this](int i) {
    // A combo box reports index -1 when it has no current item, which is no channel. Other indices
    // are cast directly, so the item order in Translate must match TIECurveChannel.
    if (i >= 0) fCurve->SetChannel(TIECurveChannel(i));
  });
  connect(reset, &QPushButton::clicked, this, [this] { fCurve->ResetChannelCurve(fCurve->Channel()); });
  connect(resetAll, &QPushButton::clicked, this, [this] { fCurve->ResetAllCurves(); });
  p->Fill = [this, channel] {
    fCurve->SetErrorAction(ieeaBeep);
    // Reset comes first so that an effect without stored points shows fresh curves and not those
    // of the previous fill.
    fCurve->ResetAllCurves();
    if (!fCurrParams->ColorCurve_CurvePoints.empty()) fCurve->ReadCurveFromStr(fCurrParams->ColorCurve_CurvePoints);
    channel->setCurrentIndex(int(fCurrParams->ColorCurve_Channel));
    // Set directly as well, because setCurrentIndex emits no signal when the index stays the same.
    fCurve->SetChannel(fCurrParams->ColorCurve_Channel);
  };
  p->Translate = [p, channelLabel, channel, reset, resetAll] {
    p->Caption = LookupMessageWord(IEMsg_ColorCurve);
    channelLabel->setText(Q(LookupMessageWord(IEMsg_Channels)));
    // Clearing and refilling the list would otherwise emit index changes and switch the editor to
    // another channel.
    const QSignalBlocker quiet(channel);
    const int at = channel->currentIndex();
    channel->clear();
    channel->addItems({Q(LookupMessageWord(IEMsg_All)), Q(LookupMessageWord(IEMsg_Red)),
                       Q(LookupMessageWord(IEMsg_Green)), Q(LookupMessageWord(IEMsg_Blue))});
    // On the first translation the list is empty and the index is -1, so the first item is chosen.
    channel->setCurrentIndex(std::max(0, at));
    reset->setText(Q(LookupMessageWord(IEMsg_Reset)));
    resetAll->setText(Q(LookupMessageWord(IEMsg_ResetAll)));
  };
}
