// The effects dialog's Bump map, Lens and FFT pages: the first two act on a region the user
// places with the edits or a click on the result, FFT clears the zone selected on the
// frequency view.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/effects_dialog.h"
#include "app/effects_page_controls.h"
#include "app/effects_widgets.h"
#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/effect_engine.h"
#include "components/vevozad_proc.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "platform/gui/control_host.h"
#include "platform/rtl/streams.h"
#include "processing/fourier_image.h"
#include "processing/image_effect.h"
#include "view/vevozad_view.h"
#include "view/view_layer_services.h"

namespace {

using effects_page::EditWithUpDown;
using effects_page::Heading;
using effects_page::IntOf;
using effects_page::Named;
using effects_page::SetQuietly;
using effects_page::Word;

// Lets effect code that knows only the TIEEffectProgressBar interface drive a Qt progress bar.
// Values go straight to the bar, without the fFFTProgressPos offset that the page's OnProgress
// handler adds.
class TFFTProgressBar : public TIEEffectProgressBar {
public:
  explicit TFFTProgressBar(QProgressBar* Bar) : fBar(Bar) {}
  void SetPosition(int32_t Value) override { fBar->setValue(Value); }
  void Hide() override { fBar->hide(); }

private:
  // Borrowed, not owned: the FFT page's group box is the Qt parent of the bar, so the bar must
  // outlive this adapter's last call.
  QProgressBar* fBar;
};

// Left, top, width, height edits with their labels (0..32767, step 10), a row each from Y.
std::array<QLineEdit*, 4> PlaceEdits(QWidget* Page, const char* const Edits[4], const char* const Labels[4], int Y) {
  std::array<QLineEdit*, 4> e{};
  for (int i = 0; i < 4; ++i) {
    // The spin control's name comes from the edit's by swapping the three-letter prefix:
    // "edtBumpL" gives "updBumpL". Every name in Edits therefore needs a prefix of exactly three
    // characters.
    const std::string edit = Edits[i], upDown = "upd" + edit.substr(3);
    Named<QLabel>(Page, Labels[i], 8, Y + 2 + i * 26, 90, 18);
    e[size_t(i)] = EditWithUpDown(Page, Edits[i], upDown.c_str(), 100, Y + i * 26, 0, 32767, 10);
  }
  return e;
}

// The place edits into the four fields; true when one of them changes.
bool ReadPlace(const std::array<QLineEdit*, 4>& Edits, const std::array<int32_t*, 4>& Fields) {
  bool changed = false;
  for (size_t i = 0; i < 4; ++i) {
    // No early exit once a change is found: all four fields must be stored even if the first one
    // already differs.
    const int32_t v = IntOf(Edits[i], 0);
    changed = changed || v != *Fields[i];
    *Fields[i] = v;
  }
  return changed;
}

void ShowPlace(const std::array<QLineEdit*, 4>& Edits, int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  // The order left, top, width, height matches PlaceEdits and the field lists given to ReadPlace;
  // the edits carry no other hint of which side they hold.
  const int32_t v[4] = {Left, Top, Width, Height};
  for (size_t i = 0; i < 4; ++i) Edits[i]->setText(QString::number(v[i]));
}

// The place a description starts at when it asks to be centred: the middle of the source, half
// its larger side wide and high.
void AutoPlace(const TIEBitmap* Source, int32_t& Left, int32_t& Top, int32_t& Width, int32_t& Height) {
  // An 800 x 600 source gives left 400, top 300 and a 400 x 400 region. Left and Top hold the
  // centre, not a corner, which is also how a click on the result fills them.
  const int32_t w = Source->Width(), h = Source->Height();
  Left = w / 2;
  Top = h / 2;
  Width = Height = std::max(w, h) / 2;
}

void SetLabels(QWidget* Page, const char* const Names[], const TMsgLanguageWords Words[], size_t Count) {
  // Names and Words run in parallel, and a name with no label on the page is skipped.
  for (size_t i = 0; i < Count; ++i)
    if (auto* l = Page->findChild<QLabel*>(Names[i])) l->setText(Q(Word(Words[i]) + ":"));
}

}  // namespace

// Builds the controls once and wires both directions: an edit or the colour box writes into
// fCurrParams and calls ParamsChanged, while Fill copies the parameters back into the controls.
// Visible texts are left to Translate, so they can be set again without rebuilding the page.
void TfPreviews::BuildBumpMapPage() {
  TPage* p = Page(peBumpMap);
  QWidget* w = p->Widget;
  auto* light = Heading(w, "lblLight");
  const char* const edits[4] = {"edtBumpL", "edtBumpT", "edtBumpW", "edtBumpH"};
  const char* const labels[4] = {"Label27", "Label28", "Label23", "Label24"};
  const std::array<QLineEdit*, 4> place = PlaceEdits(w, edits, labels, 26);
  auto* lblSrc = Named<QLabel>(w, "Label25", 200, 28, 170, 18);
  auto* src = EditWithUpDown(w, "edtBumpSrc", "updBumpSrc", 200, 48, 0, 100, 10);
  Named<QLabel>(w, "Label26", 200, 80, 90, 18);
  hsvBumpMap = new THSVBox(w);
  hsvBumpMap->setObjectName("hsvBumpMap");
  hsvBumpMap->setGeometry(290, 80, 100, 84);

  auto changed = [this, place, src] {
    // The code clears fDoChange while it writes to controls itself; without this test those writes
    // would be taken for user input and come back as parameter changes.
    if (!fDoChange) return;
    TIEImageEffect& e = *fCurrParams;
    const int32_t amount = IntOf(src, 0);
    // ReadPlace runs first and on its own, because behind a short-circuiting || it could be
    // skipped and the new place never stored.
    bool moved = ReadPlace(place, {&e.BumpMap_Left, &e.BumpMap_Top, &e.BumpMap_Width, &e.BumpMap_Height});
    // The comparison has to come before the assignment below, or a changed amount would never
    // count as a change.
    moved = moved || amount != e.BumpMap_Src;
    e.BumpMap_Src = amount;
    if (moved) ParamsChanged(false);
  };
  for (QLineEdit* e : place) connect(e, &QLineEdit::textChanged, this, changed);
  connect(src, &QLineEdit::textChanged, this, changed);
  hsvBumpMap->OnChange = [this](THSVBox* Box) {
    if (!fDoChange) return;
    fCurrParams->BumpMap_Col = MakeRGB(Box->Red(), Box->Green(), Box->Blue());
    ParamsChanged(false);
  };

  p->Fill = [this, place, src] {
    TIEImageEffect& e = *fCurrParams;
    // The auto flag is read from the caller's parameters when there are any, but the computed
    // place goes into the working copy in fCurrParams.
    const TIEImageEffect* in = fIPDialogParams ? fIPDialogParams : &e;
    if (in->BumpMap_Auto) AutoPlace(VevozAd1()->GetIEBitmap(), e.BumpMap_Left, e.BumpMap_Top, e.BumpMap_Width,
                                    e.BumpMap_Height);
    // Copies are taken before any edit is written. Should the change handler be live, the first
    // setText would make it read all four edits into the fields, and the remaining sides would
    // then come from stale text.
    const int32_t l = e.BumpMap_Left, t = e.BumpMap_Top, wd = e.BumpMap_Width, ht = e.BumpMap_Height;
    ShowPlace(place, l, t, wd, ht);
    src->setText(QString::number(e.BumpMap_Src));
    hsvBumpMap->SetColor(e.BumpMap_Col.r, e.BumpMap_Col.g, e.BumpMap_Col.b);
  };
  p->Translate = [p, w, light, lblSrc] {
    p->Caption = Word(IEMsg_BumpMap);
    light->setText(Q(Word(IEMsg_Light) + ":"));
    const char* const names[5] = {"Label27", "Label28", "Label23", "Label24", "Label26"};
    const TMsgLanguageWords words[5] = {IEMsg_Left, IEMsg_Top, IEMsg_Width, IEMsg_Height, IEMsg_Color};
    SetLabels(w, names, words, 5);
    lblSrc->setText(Q(Word(IEMsg_SourceImageQuantity) + " (%):"));
  };
}

// Besides its own controls, this installs the click handling for the bump map page as well, so
// clicks on the result place neither effect until this has run.
void TfPreviews::BuildLensPage() {
  TPage* p = Page(peLens);
  QWidget* w = p->Widget;
  auto* heading = Heading(w, "lblLens");
  const char* const edits[4] = {"edtLensL", "edtLensT", "edtLensW", "edtLensH"};
  const char* const labels[4] = {"Label32", "Label33", "Label29", "Label30"};
  const std::array<QLineEdit*, 4> place = PlaceEdits(w, edits, labels, 26);
  Named<QLabel>(w, "Label31", 200, 28, 90, 18);
  auto* ref = EditWithUpDown(w, "edtLensRef", "updLensRef", 200, 48, 0, 32767, 1);

  auto changed = [this, place, ref] {
    if (!fDoChange) return;
    TIEImageEffect& e = *fCurrParams;
    // The edit counts tenths above 1: 0 means a refraction of 1.0, and 5 means 5 / 10 + 1 = 1.5.
    // Fill uses the inverse, and the two formulas must change together.
    const double r = IntOf(ref, 0) / 10.0 + 1.0;
    bool moved = ReadPlace(place, {&e.Lens_Left, &e.Lens_Top, &e.Lens_Width, &e.Lens_Height});
    moved = moved || r != e.Lens_Ref;
    e.Lens_Ref = r;
    if (moved) ParamsChanged(false);
  };
  for (QLineEdit* e : place) connect(e, &QLineEdit::textChanged, this, changed);
  connect(ref, &QLineEdit::textChanged, this, changed);

  p->Fill = [this, place, ref] {
    TIEImageEffect& e = *fCurrParams;
    const TIEImageEffect* in = fIPDialogParams ? fIPDialogParams : &e;
    if (in->Lens_Auto) AutoPlace(VevozAd1()->GetIEBitmap(), e.Lens_Left, e.Lens_Top, e.Lens_Width, e.Lens_Height);
    const int32_t l = e.Lens_Left, t = e.Lens_Top, wd = e.Lens_Width, ht = e.Lens_Height;
    const double r = e.Lens_Ref;
    ShowPlace(place, l, t, wd, ht);
    // Inverse of the formula in the change handler: 1.5 * 10 - 10 shows as 5. Digits finer than a
    // tenth are cut off, so 1.57 also shows as 5.
    ref->setText(QString::number(int32_t(std::trunc(r * 10 - 10))));
  };
  p->Translate = [p, w, heading] {
    p->Caption = Word(IEMsg_Lens);
    heading->setText(Q(Word(IEMsg_Lens)));
    const char* const names[5] = {"Label32", "Label33", "Label29", "Label30", "Label31"};
    const TMsgLanguageWords words[5] = {IEMsg_Left, IEMsg_Top, IEMsg_Width, IEMsg_Height, IEMsg_Refraction};
    SetLabels(w, names, words, 5);
  };

  // A click on the result places the bump map's or the lens's centre there.
  fPlaceToEdits = [this] {
    // The page is looked up at each call, since one function serves both effects. Whatever is not
    // the bump map is treated as the lens, so the caller must rule out other pages first, as
    // ResultViewClicked does.
    const bool bump = ActiveEffect() == peBumpMap;
    const TPage* page = Page(bump ? peBumpMap : peLens);
    const int32_t x = bump ? fCurrParams->BumpMap_Left : fCurrParams->Lens_Left;
    const int32_t y = bump ? fCurrParams->BumpMap_Top : fCurrParams->Lens_Top;
    // The edits are found by object name because the bump map's were created in another method;
    // renaming them there means renaming them here.
    SetQuietly(page->Widget->findChild<QLineEdit*>(bump ? "edtBumpL" : "edtLensL"), QString::number(x));
    SetQuietly(page->Widget->findChild<QLineEdit*>(bump ? "edtBumpT" : "edtLensT"), QString::number(y));
  };
  // The other pages' handlers of the result view (the HSV page picks a colour) keep running.
  for (auto* event : {&VevozAd2()->OnMouseDown, &VevozAd2()->OnMouseUp}) {
    *event = [this, before = *event](TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
      // The earlier handler was captured before being replaced, and it runs first. The same chain
      // sits on press and release, so after a drag the place ends where the button was let go.
      if (before) before(Sender, Button, Shift, X, Y);
      ResultViewClicked(X, Y);
    };
  }
}

void TfPreviews::ResultViewClicked(int32_t X, int32_t Y) {
  const TPreviewEffect k = ActiveEffect();
  if (k != peBumpMap && k != peLens) return;
  // The click arrives from the result view but is converted with the source view's zoom, offset
  // and scroll, so the point is right as long as both views show the same area.
  const TVevozAdView* v = VevozAd1();
  const double z = v->Zoom();
  // Zoom divides below, so a view without a positive zoom gives no place.
  if (z <= 0) return;
  // Zoom is a percentage and the scroll position is added unscaled, in bitmap pixels. With X 250,
  // OffX 10, zoom 50 and ViewX 30: 240 * 2 + 30 = 510.
  const int32_t left = int32_t(std::trunc((X - v->OffX()) * (100 / z))) + v->ViewX();
  const int32_t top = int32_t(std::trunc((Y - v->OffY()) * (100 / z))) + v->ViewY();
  TIEImageEffect& e = *fCurrParams;
  (k == peBumpMap ? e.BumpMap_Left : e.Lens_Left) = left;
  (k == peBumpMap ? e.BumpMap_Top : e.Lens_Top) = top;
  // Both edits are rewritten with the handlers held off, so the click causes one ParamsChanged,
  // after both coordinates are in place.
  fDoChange = false;
  fPlaceToEdits();
  fDoChange = true;
  ParamsChanged(false);
}

// Embeds a second image view that shows the transform and takes the selection. BeforePreview
// builds the transform from the source, the user's selection there triggers ParamsChanged, and
// StoreFFTZone later hands the zone to the caller's parameters.
void TfPreviews::BuildFFTPage() {
  TPage* p = Page(peFFT);
  QWidget* w = p->Widget;
  auto* group = Named<QGroupBox>(w, "GroupBox8", 8, 4, 260, 150);
  fFFTView = std::make_unique<TVevozAdView>();
  fFFTHost = std::make_unique<TIEControlHost>(fFFTView.get(), group);
  fFFTHost->Widget()->setObjectName("ienFFT");
  fFFTHost->Widget()->setGeometry(8, 20, 244, 110);
  fFFTView->SetSize(244, 110);
  fFFTView->SetBorderStyle(bsNone);
  fFFTView->SetMouseInteractGeneral(TIEMouseInteract{miSelect});
  // Selection coordinates follow the bitmap rather than the window, and these are the numbers
  // StoreFFTZone saves.
  fFFTView->SetSelectionBase(iesbBitmap);
  fFFTView->Proc()->SetAutoUndo(false);
  auto* bar = Named<QProgressBar>(group, "pbrFFT", 8, 132, 244, 12);
  bar->setRange(0, 100);
  bar->hide();
  fFFTWork = IEEffectWorkViewOf(*fFFTView);
  fFFTBar = std::make_unique<TFFTProgressBar>(bar);
  auto* clear = Named<QPushButton>(w, "btnFFTClear", 280, 20, 75, 25);
  auto* reset = Named<QPushButton>(w, "btnFFTReset", 280, 52, 75, 25);
  auto* gray = Named<QCheckBox>(w, "chkFFTGray", 280, 88, 120, 20);
  // Ticked before the toggled handler is connected, so this default does not reach fCurrParams.
  gray->setChecked(true);
  // Push buttons in a Qt dialog are auto-default, so Enter typed in an edit could otherwise press
  // one of them.
  for (QPushButton* b : {clear, reset}) b->setAutoDefault(false);

  fFFTView->Proc()->OnProgress = [this, bar](TObject*, int32_t Percent) {
    // fFFTProgressPos is the base for the current stage. The bar spans 0 to 100, and QProgressBar
    // ignores values outside its range.
    bar->setValue(fFFTProgressPos + Percent);
    bar->show();
  };
  fFFTView->OnSelectionChange = [this](TObject*) { ParamsChanged(true); };
  connect(clear, &QPushButton::clicked, this, [this] {
    // The button changes no parameter itself; it asks for the effect to be applied again with the
    // zone as it stands.
    if (fDoChange) ParamsChanged(true);
  });
  connect(reset, &QPushButton::clicked, this, [this] {
    fFFTView->Deselect();
    UpdatePreview();
  });
  connect(gray, &QCheckBox::toggled, this, [this](bool Checked) {
    if (!fDoChange) return;
    // The flag decides how BeforePreview builds the transform, so the preview is updated as a
    // whole.
    fCurrParams->FFT_GrayScale = Checked;
    UpdatePreview();
  });

  p->Fill = [this, gray] {
    TIEImageEffect* in = fIPDialogParams ? fIPDialogParams : fCurrParams.get();
    // Stored before the box is set, so a toggled handler that happened to run would only write the
    // same value again.
    fCurrParams->FFT_GrayScale = in->FFT_GrayScale;
    gray->setChecked(in->FFT_GrayScale);
    const TIEBitmap* src = VevozAd1()->GetIEBitmap();
    PrepareFFTWorkView(fFFTWork.get(), in, src->Width(), src->Height());
  };
  // The transform is built once per rebuilt preview, from the source reduced to a workable size.
  p->BeforePreview = [this, bar] {
    TIEBitmap* src = VevozAd1()->GetIEBitmap();
    int32_t w = 0, h = 0;
    TIEFtImage::CalcSuitableSourceSize(src->Width(), src->Height(), w, h);
    TIEBitmap reduced;
    VevozAd1()->Proc()->ResampleTo(&reduced, w, h, IEGlobalSettings()->DefaultResampleFilter(), false);
    fFFTProgressPos = 0;
    // Borrows the handler given to the view's Proc when the page was built, so building the
    // transform moves the same bar.
    fFTImage->SetOnProgress(fFFTView->Proc()->OnProgress);
    fFTImage->BuildFT(&reduced, fCurrParams->FFT_GrayScale ? ieitGrayscale : ieitRGB);
    // Progress reports make the bar visible, so it has to be reset and hidden once the transform
    // is done.
    bar->setValue(0);
    bar->hide();
  };
  p->Translate = [p, group, clear, reset, gray] {
    p->Caption = Word(IEMsg_FFT);
    group->setTitle(Q(" " + Word(IEMsg_SelectTheRegionToClear) + " "));
    clear->setText(Q(Word(IEMsg_Clear)));
    reset->setText(Q(Word(IEMsg_Reset)));
    gray->setText(Q(Word(IEMsg_GrayScale)));
  };
}

// Moves the zone selected on the frequency view into the caller's parameters. fIPDialogParams must
// be set: unlike Fill, this has no fallback to fCurrParams.
void TfPreviews::StoreFFTZone() {
  TIEImageEffect* e = fIPDialogParams;
  TVevozAdView* v = fFFTView.get();
  // The sides first: writing one empties the saved selection.
  if (v->Selected()) {
    e->SetFFT_Left(v->SelX1());
    e->SetFFT_Top(v->SelY1());
    e->SetFFT_Right(v->SelX2());
    e->SetFFT_Bottom(v->SelY2());
    e->FFT_Selection()->Clear();
    v->SaveSelectionToStream(e->FFT_Selection());
    // Deselecting comes last, because the sides and the saved stream are both read from the live
    // selection.
    v->Deselect();
  } else {
    // Four sides of -1 together with an empty selection stream stand for no zone.
    e->SetFFT_Left(-1);
    e->SetFFT_Top(-1);
    e->SetFFT_Right(-1);
    e->SetFFT_Bottom(-1);
    e->FFT_Selection()->Clear();
  }
  e->FFT_GrayScale = fCurrParams->FFT_GrayScale;
}

// A mask from (10,20) to (50,60) gives " (10,20,50,60)", with a leading blank so it can follow
// other text; no selection gives an empty string. StoreFFTZone drops the selection, so ask for
// this text before calling it.
std::string TfPreviews::FFTZoneText() const {
  const TIEMask* m = fFFTView->SelectionMask();
  if (!m || m->IsEmpty()) return {};
  return " (" + std::to_string(m->X1()) + "," + std::to_string(m->Y1()) + "," + std::to_string(m->X2()) + "," +
         std::to_string(m->Y2()) + ")";
}
