// The effects dialog's Rotate, Resize, Cropping and Soft Shadow pages.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <iterator>

#include "app/app_dialogs.h"
#include "app/effects_dialog.h"
#include "app/effects_page_controls.h"
#include "bitmap/bitmap.h"
#include "components/attached_view.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "platform/gui/colors.h"
#include "platform/rtl/rounding.h"
#include "processing/image_effect.h"
#include "view/vevozad_view.h"

namespace {

using effects_page::EditWithUpDown;
using effects_page::Heading;
using effects_page::IntOf;
using effects_page::Named;
using effects_page::ParseInt;
using effects_page::SetQuietly;

using effects_page::Word;

void SetVisible(std::initializer_list<QWidget*> Widgets, bool Visible) {
  for (QWidget* w : Widgets) w->setVisible(Visible);
}

}  // namespace

// The stored angle is in degrees while the slider counts hundredths of a degree. Edit and slider
// both end in sliderChanged, the one place where the user's angle is stored. The other controls
// have handlers of their own, which first refresh the dependent options and store only while
// fDoChange is set.
void TfPreviews::BuildRotatePage() {
  TPage* p = Page(peRotate);
  QWidget* w = p->Widget;
  auto* heading = Named<QLabel>(w, "lblRotate", 8, 8, 90, 18);
  auto* trk = Named<QSlider>(w, "trkRotate", 100, 6, 220, 24);
  trk->setOrientation(Qt::Horizontal);
  // Hundredths of a degree, so the range is -180 to 180 degrees, with a single step of 1 degree
  // and a page step of 10.
  trk->setRange(-18000, 18000);
  trk->setSingleStep(100);
  trk->setPageStep(1000);
  trk->setTickInterval(2000);
  trk->setTickPosition(QSlider::TicksBelow);
  auto* edt = Named<QLineEdit>(w, "edtRotate", 330, 6, 60, 22);
  auto* flipLabel = Named<QLabel>(w, "lblFlip", 8, 40, 90, 18);
  auto* flipH = Named<QCheckBox>(w, "chkFlipHorz", 100, 38, 110, 20);
  auto* flipV = Named<QCheckBox>(w, "chkFlipVert", 220, 38, 110, 20);
  auto* andCrop = Named<QCheckBox>(w, "chkRotateAndCrop", 8, 66, 120, 20);
  auto* cropType = Named<QComboBox>(w, "cmbCropType", 130, 64, 120, 24);
  // The item order must follow TIECropAlgorithm, because the index is cast to that type and back.
  cropType->addItems({"Document", "Photo"});
  cropType->setEnabled(false);
  auto* quality = Named<QCheckBox>(w, "chkRotateHighQuality", 8, 94, 200, 20);
  quality->setChecked(true);
  quality->hide();
  auto* back = Named<QCheckBox>(w, "chkRotateBackground", 8, 120, 120, 20);
  back->setChecked(true);
  back->hide();
  auto* backColor = new TColorButton(w);
  backColor->setObjectName("btnRotateBackground");
  backColor->setGeometry(130, 118, 60, 24);
  backColor->SetColor(0);
  backColor->hide();

  auto updateOptions = [this, edt, andCrop, cropType, quality, back, backColor] {
    cropType->setEnabled(andCrop->isChecked());
    const int64_t a = IERound(IEStrToFloatDef(edt->text().toStdString(), 0));
    // Multiples of 90 degrees leave no slanted edges to smooth and no corners to fill, so the
    // extra options show only for other angles, and not when the result is cropped. The angle is
    // rounded first: 90.3 counts as 90 and hides them, 45 shows them.
    const bool show = a % 90 != 0 && !andCrop->isChecked();
    quality->setVisible(show);
    TIEBitmap* src = VevozAd1()->GetIEBitmap();
    // When the view uses alpha and the bitmap has an alpha channel, the background controls are
    // left untouched; they start out hidden.
    if (!(VevozAd1()->EnableAlphaChannel() && src->HasAlphaChannel())) SetVisible({back, backColor}, show);
  };
  auto sliderChanged = [this, trk, edt, updateOptions] {
    updateOptions();
    // A slider that already matches the stored angle is no change, which keeps Fill and repeated
    // signals from reporting one. Slider value 1250 means 12.5 degrees and is stored below as 12.
    if (!fDoChange || trk->value() / 100.0 == fCurrParams->Rotate_Angle) return;
    // Whole degrees, halves to the even neighbour.
    fCurrParams->Rotate_Angle = double(IERound(trk->value() / 100.0));
    SetQuietly(edt, QString::number(fCurrParams->Rotate_Angle));
    updateOptions();
    ParamsChanged(false);
  };
  connect(trk, &QSlider::valueChanged, this, sliderChanged);
  connect(edt, &QLineEdit::textChanged, this, [this, trk, edt, updateOptions, sliderChanged] {
    updateOptions();
    if (!fDoChange) return;
    const double a = IEStrToFloatDef(edt->text().toStdString(), 0);
    // Text that still means the stored angle, such as "12." after "12", stops here, so it is not
    // rewritten while the user types.
    if (a == fCurrParams->Rotate_Angle) return;
    {
      // sliderChanged is called by hand below. Blocking the slider's signal avoids a second run,
      // and the direct call also works when the slider's value does not move and it would send no
      // signal.
      const QSignalBlocker quiet(trk);
      // The slider limits the value to its range: with a stored angle of 0, typing 270 asks for
      // 27000, gets 18000 and ends up as 180 degrees.
      trk->setValue(int(std::trunc(a * 100)));
    }
    sliderChanged();
  });
  auto cropChanged = [this, andCrop, cropType, updateOptions] {
    updateOptions();
    // A combo box without a current item reports -1, which is taken as the first algorithm.
    const auto alg = TIECropAlgorithm(std::max(0, cropType->currentIndex()));
    // Both values are compared with the stored ones, so setting the controls to what is already
    // stored reports no change.
    if (!fDoChange || (andCrop->isChecked() == fCurrParams->Rotate_AndCrop && alg == fCurrParams->Rotate_CropAlgorithm))
      return;
    fCurrParams->Rotate_AndCrop = andCrop->isChecked();
    fCurrParams->Rotate_CropAlgorithm = alg;
    ParamsChanged(false);
  };
  connect(andCrop, &QCheckBox::toggled, this, cropChanged);
  connect(cropType, &QComboBox::currentIndexChanged, this, cropChanged);
  auto flipChanged = [this, flipH, flipV, updateOptions] {
    updateOptions();
    if (!fDoChange || (flipH->isChecked() == fCurrParams->Flip_Horz && flipV->isChecked() == fCurrParams->Flip_Vert))
      return;
    fCurrParams->Flip_Horz = flipH->isChecked();
    fCurrParams->Flip_Vert = flipV->isChecked();
    ParamsChanged(false);
  };
  connect(flipH, &QCheckBox::toggled, this, flipChanged);
  connect(flipV, &QCheckBox::toggled, this, flipChanged);
  auto qualityChanged = [this, quality, back, backColor, updateOptions] {
    updateOptions();
    // Done before the fDoChange test, so the colour button follows its check box even when nothing
    // may be stored.
    backColor->setEnabled(back->isChecked());
    if (!fDoChange) return;
    const TIEAntialiasMode global = IEGlobalSettings()->DefaultRotateAntiAlias();
    // Fill ticks the quality box only for bilinear and bicubic. A global mode other than these two
    // is therefore replaced by bicubic, or a ticked box would come back unticked the next time the
    // page is filled.
    fCurrParams->Rotate_Antialias = !quality->isChecked()                              ? ierFast
                                    : (global == ierBilinear || global == ierBicubic) ? global
                                                                                      : ierBicubic;
    // clNone stands for an unticked background box; Fill reads it back that way.
    fCurrParams->Rotate_BackgroundColor = back->isChecked() ? TColor(backColor->Color()) : clNone;
    ParamsChanged(false);
  };
  connect(quality, &QCheckBox::toggled, this, qualityChanged);
  connect(back, &QCheckBox::toggled, this, qualityChanged);
  backColor->OnChange = qualityChanged;

  p->Fill = [this, trk, edt, flipH, flipV, andCrop, cropType, quality, back, backColor] {
    // This refers to the live parameters, not a copy: a handler that stored something during the
    // fill would change what the following lines read. The handlers test fDoChange before they
    // store.
    const TIEImageEffect& e = *fCurrParams;
    edt->setText(QString::number(e.Rotate_Angle));
    back->setChecked(e.Rotate_BackgroundColor != clNone);
    // With clNone the button keeps its previous colour, ready for when the box is ticked again.
    if (e.Rotate_BackgroundColor != clNone) backColor->SetColor(int32_t(e.Rotate_BackgroundColor));
    quality->setChecked(e.Rotate_Antialias == ierBilinear || e.Rotate_Antialias == ierBicubic);
    // The edit's handler returns early when its text equals the stored angle, so the slider needs
    // setting on its own.
    trk->setValue(int(std::trunc(e.Rotate_Angle * 100)));
    andCrop->setChecked(e.Rotate_AndCrop);
    cropType->setCurrentIndex(int(e.Rotate_CropAlgorithm));
    flipH->setChecked(e.Flip_Horz);
    flipV->setChecked(e.Flip_Vert);
  };
  p->Translate = [p, heading, flipLabel, flipH, flipV, andCrop, cropType, quality, back] {
    p->Caption = Word(IEMsg_Rotate);
    heading->setText(Q(Word(IEMsg_Rotate) + ":"));
    flipLabel->setText(Q(" " + Word(IEMsg_Flip) + ":"));
    flipH->setText(Q(Word(IEMsg_Horizontal)));
    flipV->setText(Q(Word(IEMsg_Vertical)));
    andCrop->setText(Q(Word(IEMsg_AndCropAs) + ":"));
    // New captions are no change of the crop type, so the combo box stays silent while its items
    // are renamed.
    const QSignalBlocker quiet(cropType);
    cropType->setItemText(0, Q(Word(IEMsg_Document)));
    cropType->setItemText(1, Q(Word(IEMsg_Photo)));
    quality->setText(Q(Word(IEMsg_HighestQuality)));
    quality->setToolTip(Q(Word(IEMsg_UseAFilterToImproveTheQualityOfTheOperation)));
    back->setText(Q(" " + Word(IEMsg_Background) + ":"));
  };
}

// The size is kept as percentages of the source, whichever edit the user types in. The four edits
// and two check boxes all go through one handler, which recomputes the matching edits and stores
// the result; fUpdatingSize keeps it from answering its own updates.
void TfPreviews::BuildResizePage() {
  TPage* p = Page(peResize);
  QWidget* w = p->Widget;
  auto* heading = Heading(w, "lblResize");
  auto* lblCurrent = Named<QLabel>(w, "lblCurrentSize", 100, 26, 80, 18);
  auto* lblNew = Named<QLabel>(w, "lblNewSize", 190, 26, 80, 18);
  auto* lblScale = Named<QLabel>(w, "lblNewScale", 290, 26, 80, 18);
  auto* lblWidth = Named<QLabel>(w, "lblWidth", 8, 48, 90, 18);
  auto* lblHeight = Named<QLabel>(w, "lblHeight", 8, 76, 90, 18);
  auto* oldW = Named<QLineEdit>(w, "edtOldWidth", 100, 46, 60, 22);
  auto* oldH = Named<QLineEdit>(w, "edtOldHeight", 100, 74, 60, 22);
  oldW->setReadOnly(true);
  oldH->setReadOnly(true);
  auto* newW = EditWithUpDown(w, "edtNewWidth", "updNewWidth", 190, 46, 1, 32767, 100);
  auto* newH = EditWithUpDown(w, "edtNewHeight", "updNewHeight", 190, 74, 1, 32767, 100);
  auto* pctW = EditWithUpDown(w, "edtNewWidthPercent", "updNewWidthPercent", 290, 46, 1, 10000, 5);
  auto* pctH = EditWithUpDown(w, "edtNewHeightPercent", "updNewHeightPercent", 290, 74, 1, 10000, 5);
  auto* keepAR = Named<QCheckBox>(w, "chkMaintainAR", 8, 104, 200, 20);
  keepAR->setChecked(true);
  auto* quality = Named<QCheckBox>(w, "chkResizeHighQuality", 8, 128, 200, 20);
  quality->setChecked(true);

  // Stores percentages whatever edit they came from, along with the two check boxes. When the
  // quality box is ticked, a global filter of rfNone or rfFastLinear gives way to rfLanczos3,
  // since Fill shows exactly those two as an unticked box.
  auto store = [this, keepAR, quality](double WidthPercent, double HeightPercent) {
    TIEImageEffect& e = *fCurrParams;
    e.Resize_ByPercent = true;
    e.Resize_Width = WidthPercent;
    e.Resize_Height = HeightPercent;
    e.Resize_MaintainAR = keepAR->isChecked();
    const TResampleFilter global = IEGlobalSettings()->DefaultResampleFilter();
    e.Resize_QualityFilter = !quality->isChecked()                             ? rfFastLinear
                             : (global == rfNone || global == rfFastLinear) ? rfLanczos3
                                                                            : global;
  };
  // One handler for the four edits: Width tells the axis edited, Pixels whether the pixel edit
  // (rather than the percent edit) changed. Text that is no number, and sizes that would leave
  // no pixel, put the edited pair (with the aspect box, both pairs) back to the source's size.
  auto changed = [this, newW, newH, pctW, pctH, keepAR, store](bool Width, bool Pixels) {
    // Texts set further down can bring the handler back in here; the flag ends such a nested call
    // before it stores half-updated values.
    if (fUpdatingSize) return;
    fUpdatingSize = true;
    TIEBitmap* src = VevozAd1()->GetIEBitmap();
    const int32_t size[2] = {src->Width(), src->Height()};
    QLineEdit* pixel[2] = {newW, newH};
    QLineEdit* percent[2] = {pctW, pctH};
    const int a = Width ? 0 : 1, o = 1 - a;
    // Starts from the stored percentages, so with the aspect box off the axis not edited keeps its
    // own.
    double pct[2] = {fCurrParams->Resize_Width, fCurrParams->Resize_Height};
    int32_t v = 0;
    // Zero and negative numbers count as invalid, and the test of the source size also guards the
    // division in the next step.
    const bool valid = ParseInt(Pixels ? pixel[a] : percent[a], v) && v > 0 && size[a] > 0;
    // A width of 400 typed for a source 800 pixels wide gives 400 * 100.0 / 800 = 50 percent.
    const double p = !valid ? 100.0 : Pixels ? v * 100.0 / size[a] : double(v);
    // The edit being typed in is rewritten only when its text is invalid, so the user's typing is
    // not disturbed; its partner always is. The other axis gets both texts: for an 800 x 600
    // source with the aspect kept, typing width 400 shows 50 percent on both axes and a height of
    // 300.
    auto show = [&](int Axis, bool Both) {
      if (Pixels || !valid || Axis != a)
        SetQuietly(percent[Axis], QString::number(IERound(p)));
      if (!Pixels || !valid || Axis != a)
        SetQuietly(pixel[Axis], QString::number(IERound(size[Axis] * p / 100)));
      // The unrounded percentage is what gets stored. A width of 333 out of 800 is 41.625 percent,
      // although the percent edit shows 42.
      if (Both) pct[Axis] = p;
    };
    show(a, true);
    if (keepAR->isChecked()) show(o, true);
    store(pct[0], pct[1]);
    fUpdatingSize = false;
    ParamsChanged(false);
  };
  connect(newW, &QLineEdit::textChanged, this, [changed] { changed(true, true); });
  connect(newH, &QLineEdit::textChanged, this, [changed] { changed(false, true); });
  connect(pctW, &QLineEdit::textChanged, this, [changed] { changed(true, false); });
  connect(pctH, &QLineEdit::textChanged, this, [changed] { changed(false, false); });
  // A click on either check box reruns the handler as if the width in pixels had been edited, so
  // ticking the aspect box gives the height the width's scale. The clicked signal is not sent by
  // setChecked, so Fill does not set this off.
  connect(keepAR, &QCheckBox::clicked, this, [changed] { changed(true, true); });
  connect(quality, &QCheckBox::clicked, this, [changed] { changed(true, true); });

  p->Fill = [this, oldW, oldH, pctW, pctH, keepAR, quality, changed] {
    TIEImageEffect& e = *fCurrParams;
    TIEBitmap* src = VevozAd1()->GetIEBitmap();
    const int32_t w = src->Width(), h = src->Height();
    fUpdatingSize = true;
    keepAR->setChecked(e.Resize_MaintainAR);
    quality->setChecked(e.Resize_QualityFilter != rfNone && e.Resize_QualityFilter != rfFastLinear);
    fUpdatingSize = false;
    // Parameters given in pixels are converted in place: a width of 400 for a source of 800
    // becomes 50. An empty source is skipped, as it would divide by zero, and setting
    // Resize_ByPercent stops a second conversion.
    if (!e.Resize_ByPercent && w > 0 && h > 0) {
      e.Resize_Width = e.Resize_Width / w * 100;
      // Resize_Width is already a percentage here, so with the aspect kept the height can simply
      // copy it; the order of these two lines matters.
      e.Resize_Height = e.Resize_MaintainAR ? e.Resize_Width : e.Resize_Height / h * 100;
      e.Resize_ByPercent = true;
    }
    oldW->setText(QString::number(w));
    oldH->setText(QString::number(h));
    // Their handlers fill the pixel edits and store the parameters (run even when the texts
    // stay, as the source may have changed size since).
    SetQuietly(pctW, QString::number(IERound(e.Resize_Width)));
    SetQuietly(pctH, QString::number(IERound(e.Resize_Height)));
    // One call for each axis, both reading the percent edits. With the aspect box off, a single
    // call would leave the other axis's pixel edit unfilled.
    changed(true, false);
    changed(false, false);
  };
  p->Translate = [p, heading, lblCurrent, lblNew, lblScale, lblWidth, lblHeight, oldW, keepAR, quality] {
    p->Caption = Word(IEMsg_Resize);
    heading->setText(Q(Word(IEMsg_ResizeImage)));
    lblCurrent->setText(Q(Word(IEMsg_Current)));
    lblNew->setText(Q(Word(IEMsg_New)));
    lblScale->setText(Q(Word(IEMsg_Scale)));
    const std::string pixels = " (" + Word(IEMsg_Pixels) + "):";
    lblWidth->setText(Q(Word(IEMsg_Width) + pixels));
    lblHeight->setText(Q(Word(IEMsg_Height) + pixels));
    // If the longer caption would run into the edit beside it, both labels drop the unit together.
    // The test needs the text already set, because sizeHint() depends on it.
    if (lblWidth->x() + lblWidth->sizeHint().width() > oldW->x()) {
      lblWidth->setText(Q(Word(IEMsg_Width) + ":"));
      lblHeight->setText(Q(Word(IEMsg_Height) + ":"));
    }
    keepAR->setText(Q(Word(IEMsg_MaintainAspectRatio)));
    keepAR->setToolTip(Q(Word(IEMsg_MaintainAspectRatio_Hint)));
    quality->setText(Q(Word(IEMsg_HighestQuality)));
    quality->setToolTip(Q(Word(IEMsg_UseAFilterToImproveTheQualityOfTheOperation)));
  };
}

// The four numbers are margins: a positive one cuts into the image, a negative one adds a border.
// They are tied to the view's selection in both directions, so typing moves the selection and
// dragging a selection fills the edits. fDoSelecting and fDoChange keep either direction from
// setting off the other.
void TfPreviews::BuildCropPage() {
  TPage* p = Page(peCrop);
  QWidget* w = p->Widget;
  auto* heading = Heading(w, "lblCropImage");
  const char* labelNames[4] = {"lblCropLeft", "lblCropTop", "lblCropRight", "lblCropBottom"};
  const char* editNames[4] = {"edtCropLeft", "edtCropTop", "edtCropRight", "edtCropBottom"};
  const char* upDownNames[4] = {"updCropLeft", "updCropTop", "updCropRight", "updCropBottom"};
  std::array<QLabel*, 4> labels{};
  std::array<QLineEdit*, 4> edits{};
  for (int i = 0; i < 4; ++i) {
    const int y = 28 + i * 28;
    labels[size_t(i)] = Named<QLabel>(w, labelNames[i], 8, y + 2, 90, 18);
    edits[size_t(i)] = EditWithUpDown(w, editNames[i], upDownNames[i], 100, y, -32767, 16960, 1);
    // Set before the handlers are connected, so it triggers nothing.
    edits[size_t(i)]->setText("0");
  }
  auto* back = Named<QCheckBox>(w, "chkCropBackground", 200, 28, 120, 20);
  back->hide();
  auto* backColor = new TColorButton(w);
  backColor->setObjectName("btnCropBackground");
  backColor->setGeometry(320, 26, 60, 24);
  backColor->SetColor(0);
  backColor->hide();

  // Sender: the source view when its selection changed, null from the page's set-up.
  auto changed = [this, edits, back, backColor](TObject* Sender, bool FromSetUp) {
    // The view's selection can change while another effect is active; the crop values must not
    // follow it then.
    if (ActiveEffect() != peCrop) return;
    int32_t v[4] = {0, 0, 0, 0};
    bool valid = true;
    // ParseInt stands on the left of && so that it runs for each of the four edits, even after one
    // has failed.
    for (size_t i = 0; i < 4; ++i) valid = ParseInt(edits[i], v[i]) && valid;
    // One unreadable edit resets all four margins to 0, which selects the whole image.
    if (!valid) {
      for (size_t i = 0; i < 4; ++i) {
        SetQuietly(edits[i], "0");
        v[i] = 0;
      }
    }
    // Only a negative margin adds area that needs a colour, so the background controls appear just
    // for that.
    const bool border = std::any_of(std::begin(v), std::end(v), [](int32_t x) { return x < 0; });
    SetVisible({back, backColor}, border);
    backColor->setEnabled(back->isChecked());
    TVevozAdView* view = VevozAd1();
    // A change that came from the view is not sent back to it. FromSetUp lets the page draw its
    // selection even while fDoChange is off.
    if (Sender != view && (fDoChange || FromSetUp)) {
      TIEBitmap* src = view->GetIEBitmap();
      // Select can raise the view's selection event, and fCropFromSelection ignores it while this
      // flag is set.
      fDoSelecting = true;
      view->SetSelectionBase(iesbBitmap);
      // The right and bottom corners are inclusive, hence the -1: a right margin of 10 in an image
      // 800 wide selects up to column 789, which leaves 790 columns.
      view->Select(v[0], v[1], src->Width() - v[2] - 1, src->Height() - v[3] - 1, iespReplace);
      fDoSelecting = false;
    }
    const TColor color = back->isChecked() ? TColor(backColor->Color()) : clNone;
    TIEImageEffect& e = *fCurrParams;
    if (!fDoChange || (v[0] == e.Crop_Left && v[1] == e.Crop_Top && v[2] == e.Crop_Right && v[3] == e.Crop_Bottom &&
                       color == e.Crop_BackgroundColor))
      return;
    e.Crop_Left = v[0];
    e.Crop_Top = v[1];
    e.Crop_Right = v[2];
    e.Crop_Bottom = v[3];
    e.Crop_BackgroundColor = color;
    ParamsChanged(false);
  };
  for (QLineEdit* e : edits) connect(e, &QLineEdit::textChanged, this, [changed] { changed(nullptr, false); });
  connect(back, &QCheckBox::toggled, this, [changed] { changed(nullptr, false); });
  backColor->OnChange = [changed] { changed(nullptr, false); };
  fCropToSelection = [changed] { changed(nullptr, true); };
  fCropFromSelection = [this, edits, changed] {
    TVevozAdView* view = VevozAd1();
    if (ActiveEffect() != peCrop || fDoSelecting || !view->Selected()) return;
    TIEBitmap* src = view->GetIEBitmap();
    // While this is off, the texts set below neither move the selection nor store anything.
    // Otherwise the first of them would reselect with one new margin and three old ones.
    fDoChange = false;
    // The reverse of the sum used for Select: a selection ending at column 789 of 800 gives 800 -
    // 789 - 1 = 10.
    const int32_t v[4] = {view->SelX1(), view->SelY1(), src->Width() - view->SelX2() - 1,
                          src->Height() - view->SelY2() - 1};
    for (size_t i = 0; i < 4; ++i) edits[i]->setText(QString::number(v[i]));
    fDoChange = true;
    // Stores all four margins as one change; passing the view as sender leaves its selection
    // alone.
    changed(view, false);
  };
  VevozAd1()->OnSelectionChange = [this](TObject*) { fCropFromSelection(); };

  p->Fill = [this, w, edits, back, backColor] {
    const TIEImageEffect& e = *fCurrParams;
    const int32_t v[4] = {e.Crop_Left, e.Crop_Top, e.Crop_Right, e.Crop_Bottom};
    TIEBitmap* src = VevozAd1()->GetIEBitmap();
    // Each margin may take at most the image's size less one, so the arrows of one edge alone
    // always leave a row or column.
    const int32_t max[4] = {src->Width() - 1, src->Height() - 1, src->Width() - 1, src->Height() - 1};
    for (size_t i = 0; i < 4; ++i) {
      edits[i]->setText(QString::number(v[i]));
      // The up-down is found by swapping "edt" for "upd" in the edit's name, so the two name lists
      // must keep matching. The lower limit stays as built.
      if (auto* u = w->findChild<TUpDown*>(edits[i]->objectName().replace("edt", "upd"))) u->SetRange(u->Min(), max[i]);
    }
    back->setChecked(e.Crop_BackgroundColor != clNone);
    if (e.Crop_BackgroundColor != clNone) backColor->SetColor(int32_t(e.Crop_BackgroundColor));
  };
  p->Translate = [p, heading, labels, back] {
    p->Caption = Word(IEMsg_Crop);
    heading->setText(Q(Word(IEMsg_CropImage)));
    // The same order as the label array: left, top, right, bottom.
    const TMsgLanguageWords words[4] = {IEMsg_Left, IEMsg_Top, IEMsg_Right, IEMsg_Bottom};
    for (size_t i = 0; i < 4; ++i) labels[i]->setText(Q(Word(words[i]) + ":"));
    back->setText(Q(" " + Word(IEMsg_Background) + ":"));
  };
}

// One handler reads all the controls, decides whether an offset makes sense and stores the values.
// A stored offset of 0 goes with the glow all around, and Fill relies on that when it reads the
// parameters back.
void TfPreviews::BuildSoftShadowPage() {
  TPage* p = Page(peSoftShadow);
  QWidget* w = p->Widget;
  auto* heading = Heading(w, "lblAddSoftShadow");
  auto* lblRadius = Named<QLabel>(w, "lblShadowRadius", 8, 30, 90, 18);
  auto* radius = EditWithUpDown(w, "edtShadowRadius", "updShadowRadius", 100, 28, 1, 100, 1);
  radius->setText("3");
  auto* lblOffset = Named<QLabel>(w, "lblShadowOffset", 8, 58, 90, 18);
  auto* offset = EditWithUpDown(w, "edtShadowOffset", "updShadowOffset", 100, 56, -30, 30, 1);
  offset->setText("3");
  auto* lblColor = Named<QLabel>(w, "lblShadowColor", 8, 86, 90, 18);
  auto* color = new TColorButton(w);
  color->setObjectName("btnShadowColor");
  color->setGeometry(100, 84, 60, 24);
  color->SetColor(0);
  auto* lblPosition = Named<QLabel>(w, "lblShadowPosition", 8, 116, 90, 18);
  auto* position = Named<QComboBox>(w, "cmbShadowPosition", 100, 114, 140, 24);
  // The order has to match TIEShadowPosition, as the index is cast to it; Translate later replaces
  // the texts by the same indexes.
  position->addItems({"Top Left", "Top Right", "Bottom Left", "Bottom Right", "All (Glow)", "Inner (Glow)"});
  // EditWithUpDown hands back only the edit, so its up-down is looked up by name.
  auto* updRadius = w->findChild<TUpDown*>("updShadowRadius");
  auto* updOffset = w->findChild<TUpDown*>("updShadowOffset");

  auto changed = [this, lblOffset, offset, updOffset, radius, color, position] {
    const auto pos = TIEShadowPosition(std::max(0, position->currentIndex()));
    // A glow has no direction: no offset to set.
    const bool directed = position->isEnabled() && pos != iespAll && pos != iespInner;
    for (QWidget* x : {static_cast<QWidget*>(lblOffset), static_cast<QWidget*>(offset),
                       static_cast<QWidget*>(updOffset)})
      x->setEnabled(directed);
    if (!fDoChange) return;
    // The glow all around stores an offset of 0, whatever the disabled edit still shows; the inner
    // glow stores the edit's number.
    const int32_t r = IntOf(radius, 3), o = pos == iespAll ? 0 : IntOf(offset, 3);
    const TColor c = TColor(color->Color());
    TIEImageEffect& e = *fCurrParams;
    if (r == e.Shadow_Radius && o == e.Shadow_Offset && pos == e.Shadow_Position && c == e.Shadow_Color) return;
    e.Shadow_Radius = r;
    e.Shadow_Offset = o;
    e.Shadow_Position = pos;
    e.Shadow_Color = c;
    ParamsChanged(false);
  };
  connect(radius, &QLineEdit::textChanged, this, changed);
  connect(offset, &QLineEdit::textChanged, this, changed);
  connect(position, &QComboBox::currentIndexChanged, this, changed);
  color->OnChange = changed;

  p->Fill = [this, heading, lblRadius, radius, updRadius, lblColor, color, lblPosition, position, offset, changed] {
    TIEImageEffect& e = *fCurrParams;
    // An offset of 0 is read as the glow all around, and the position is corrected before the
    // combo box is set from it. The edit shows 3 instead, so that switching to a corner starts
    // with a visible offset.
    if (e.Shadow_Offset != 0) {
      offset->setText(QString::number(e.Shadow_Offset));
    } else {
      offset->setText("3");
      e.Shadow_Position = iespAll;
    }
    radius->setText(QString::number(e.Shadow_Radius));
    position->setCurrentIndex(int(e.Shadow_Position));
    // The shadow is drawn into the alpha channel: without one the page has nothing to set.
    const bool alpha = VevozAd1()->EnableAlphaChannel();
    // The offset controls are missing from this list because the handler called at the end decides
    // about them.
    for (QWidget* x : {static_cast<QWidget*>(heading), static_cast<QWidget*>(lblRadius),
                       static_cast<QWidget*>(radius), static_cast<QWidget*>(updRadius),
                       static_cast<QWidget*>(lblColor), static_cast<QWidget*>(color),
                       static_cast<QWidget*>(lblPosition), static_cast<QWidget*>(position)})
      x->setEnabled(alpha);
    color->SetColor(int32_t(e.Shadow_Color));
    // Called directly because the controls send no signal when their values stay the same, and the
    // offset controls depend on whether the position box has just been enabled or disabled.
    changed();
  };
  p->Translate = [p, heading, lblRadius, lblOffset, lblColor, lblPosition, position] {
    p->Caption = Word(IEMsg_SoftShadow);
    heading->setText(Q(Word(IEMsg_AddSoftShadow)));
    lblRadius->setText(Q(Word(IEMsg_Radius) + ":"));
    lblOffset->setText(Q(Word(IEMsg_Offset) + ":"));
    lblColor->setText(Q(Word(IEMsg_Color) + ":"));
    lblPosition->setText(Q(Word(IEMsg_Position) + ":"));
    // Renaming the items is no change of position, so the box's signals are held back meanwhile.
    const QSignalBlocker quiet(position);
    const TMsgLanguageWords words[6] = {IEMsg_TopLeft,    IEMsg_TopRight, IEMsg_BottomLeft,
                                        IEMsg_BottomRight, IEMsg_All_Glow, IEMsg_Inner_Glow_B};
    for (int i = 0; i < 6; ++i) position->setItemText(i, Q(Word(words[i])));
  };
}
