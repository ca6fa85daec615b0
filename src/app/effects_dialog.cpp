// The effects dialog's frame: the two views, the pages chosen for the run, the preview (delay
// timer, lock, forced runs), OK, Cancel, Reset, copy result to source, the layout and the runner
// the processing component calls.
#include "app/effects_dialog.h"
#include "app/effects_page_controls.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

#include "app/message_dlg.h"
#include "bitmap/bitmap.h"
#include "components/effect_engine.h"
#include "components/previews_dialog.h"
#include "components/vevozad_proc.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/settings.h"
#include "platform/gui/control_host.h"
#include "platform/gui/timer.h"
#include "platform/rtl/string_list.h"
#include "processing/fourier_image.h"
#include "processing/image_effect.h"
#include "view/color_curve_editor.h"
#include "view/vevozad_view.h"

namespace {

using effects_page::Word;

int32_t Trunc(double v) {
  return int32_t(std::trunc(v));
}

// The pages in tab order: object name, designed caption, kind.
struct TPageEntry {
  const char* Name;
  const char* Caption;
  TPreviewEffect Kind;
};
constexpr TPageEntry kPages[] = {
    {"tabContrast", "Contrast", peContrast},         {"tabHSV", "HSV", peHSV},
    {"tabHSL", "HSL", peHSL},                        {"tabRGB", "RGB", peRGB},
    {"tabGamma", "Gamma Correction", peGamma},       {"tabColorCurve", "Color Curve", peColorCurve},
    {"tabEqualization", "Equalization", peEqualize}, {"tabLevels", "Levels", peLevels},
    {"tabAutoEnhance", "Auto-Enhance", peAutoEnhance}, {"tabMorph", "Morph filters", peMorph},
    {"tabFilters", "User filter", peUserFilt},       {"tabBumpMap", "Bump map", peBumpMap},
    {"tabLens", "Lens", peLens},                     {"tabFFT", "FFT", peFFT},
    {"tabRotate", "Rotate", peRotate},               {"tabResize", "Resize", peResize},
    {"tabCrop", "Cropping", peCrop},                 {"tabSharpen", "Sharpen", peSharpen},
    {"tabSNNSmoothing", "Smoothing", peSmoothing},   {"tabPixelize", "Pixelize", pePixelize},
    {"tabSoftShadow", "Soft Shadow", peSoftShadow},  {"tabOtherColor", "Other Color", peOtherColor},
    {"tabOtherEffects", "All Effects", peOtherEffects},
};

// Pages whose effect depends on the whole image: the source view stays fitted there.
bool WholeImagePage(TPreviewEffect k) {
  return k == peBumpMap || k == peLens || k == peRotate || k == peFFT || k == peResize || k == peSoftShadow ||
         k == peCrop || k == peOtherEffects;
}

// The All Effects methods that read a neighbourhood of each pixel: Blur, Edge, Emboss, Auto-Sharp,
// Mosaic, Black and White (1), Edge Detection, Feather Alpha Edges, Edge Extraction, the two
// Pencil Sketches and Sharpen.
bool NeighbourhoodOtherEffect(int32_t Method) {
  switch (Method) {
  case 5: case 6: case 7: case 10: case 11: case 14: case 17: case 18: case 23: case 25: case 26: case 30:
    return true;
  default:
    return false;
  }
}

// Sets a flag for as long as it lives.
class TFlagOn {
public:
  explicit TFlagOn(bool& Flag) : fFlag(Flag) { fFlag = true; }
  ~TFlagOn() { fFlag = false; }
  TFlagOn(const TFlagOn&) = delete;
  TFlagOn& operator=(const TFlagOn&) = delete;

private:
  bool& fFlag;
};

// Source pixels kept around the part a preview at the image's scale shows: the effect reads the
// image there, not an edge the preview made.
constexpr int32_t kPreviewMargin = 64;

// A size in source pixels on a preview of Scale preview pixels per source pixel; a size that is
// not 0 stays at least one pixel.
int32_t ScalePixels(int32_t v, double Scale) {
  if (v == 0) return 0;
  const double r = std::clamp(std::round(v * Scale), -1e9, 1e9);
  return r != 0 ? int32_t(r) : (v > 0 ? 1 : -1);
}

}  // namespace

TfPreviews::TfPreviews(TVevozAdProc* Owner, QWidget* Parent)
    : QDialog(Parent), fOwner(Owner), fCurrParams(std::make_unique<TIEImageEffect>()), fTimer(std::make_unique<TTimer>()) {
  setObjectName("fPreviews");
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  for (size_t i = 0; i < 2; ++i) {
    fViews[i] = std::make_unique<TVevozAdView>();
    fHosts[i] = std::make_unique<TIEControlHost>(fViews[i].get(), this);
    fHosts[i]->Widget()->setObjectName(i == 0 ? "VevozAd1" : "VevozAd2");
    // The dialog works on copies: no undo entries of its own.
    fViews[i]->Proc()->SetAutoUndo(false);
    fViews[i]->Proc()->SetUndoLocation(ieMemory);
    fViews[i]->SetZoomFilter(IEGlobalSettings()->DefaultPreviewsZoomFilter());
  }
  fTimer->SetEnabled(false);
  fTimer->SetInterval(250);
  fTimer->OnTimer = [this](TObject*) { ParamsChanged(true); };
  // The result shows what the source view shows: it follows the source's zoom and scroll.
  fViews[0]->OnViewChange = [this](TObject*, int32_t) {
    if (fHaveActivated && !fApplyingToSource) UpdatePreview();
  };
  BuildFrame();
  BuildPages();
  resize(548, 413);
  LayoutControls();
}

TfPreviews::~TfPreviews() {
  // The hosts refer to the controls: they go first.
  fCurveHost.reset();
  fGammaHost.reset();
  fFFTHost.reset();
  for (auto& h : fHosts) h.reset();
}

double TfPreviews::ScaleFactor() const {
  return std::max(1, logicalDpiX()) / 96.0;
}

void TfPreviews::BuildFrame() {
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label2 = new QLabel(this);
  Label2->setObjectName("Label2");
  auto button = [this](QPushButton*& b, const char* Name) {
    b = new QPushButton(this);
    b->setObjectName(Name);
    b->setAutoDefault(false);
  };
  button(ResultToSourceButton, "ResultToSourceButton");
  ResultToSourceButton->setText(QStringLiteral("<<"));
  button(PreviewButton, "PreviewButton");
  button(ResetButton, "ResetButton");
  button(OkButton, "OkButton");
  button(CancelButton, "CancelButton");
  OkButton->setDefault(true);
  chkLockPreview = new QCheckBox(this);
  chkLockPreview->setObjectName("chkLockPreview");
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  connect(OkButton, &QPushButton::clicked, this, [this] { Ok(); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(PreviewButton, &QPushButton::clicked, this, [this] { ParamsChanged(true); });
  connect(ResetButton, &QPushButton::clicked, this, [this] { Reset(); });
  connect(ResultToSourceButton, &QPushButton::clicked, this, [this] { ResultToSource(); });
  connect(chkLockPreview, &QCheckBox::clicked, this, [this] {
    ParamsChanged(true);
    PreviewButton->setVisible(!chkLockPreview->isChecked());
    PreviewButton->setEnabled(!chkLockPreview->isChecked());
  });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) {
    if (fHaveActivated) PageChanged();
  });
}

void TfPreviews::AddPage(const char* Name, const std::string& Caption, TPreviewEffect Kind) {
  TPage p;
  // Owned by the form: a page this run does not show is freed with it all the same.
  p.Widget = new QWidget(this);
  p.Widget->hide();
  p.Widget->setObjectName(Name);
  p.Widget->setProperty("Tag", int(Kind));
  p.Kind = Kind;
  p.Caption = Caption;
  fPages.push_back(std::move(p));
}

TfPreviews::TPage* TfPreviews::Page(TPreviewEffect Kind) {
  for (auto& p : fPages)
    if (p.Kind == Kind) return &p;
  return nullptr;
}

void TfPreviews::BuildPages() {
  for (const TPageEntry& s : kPages) AddPage(s.Name, s.Caption, s.Kind);
  BuildContrastPage();
  BuildHsvPage();
  BuildHslPage();
  BuildRgbPage();
  BuildGammaPage();
  BuildColorCurvePage();
  BuildScaleMenu();
  BuildLevelsPage();
  BuildEqualizationPage();
  BuildUserFilterPage();
  BuildSharpenPage();
  BuildSmoothingPage();
  BuildPixelizePage();
  BuildMorphPage();
  BuildOtherColorPage();
  BuildAutoEnhancePage();
  BuildRotatePage();
  BuildResizePage();
  BuildCropPage();
  BuildSoftShadowPage();
  BuildBumpMapPage();
  BuildLensPage();
  BuildFFTPage();
  BuildOtherEffectsPage();
}

TPreviewEffect TfPreviews::ActiveEffect() const {
  QWidget* w = PageControl1->currentWidget();
  if (!w) return peContrast;
  return TPreviewEffect(w->property("Tag").toInt());
}

void TfPreviews::FormActivate() {
  if (fHaveActivated) return;
  fResized = false;
  if (OpList) OpList->Clear();
  fDoProgress = false;
  fDoChange = true;
  chkLockPreview->setChecked(DefaultLockPreview);
  PreviewButton->setEnabled(!DefaultLockPreview);
  PreviewButton->setVisible(!DefaultLockPreview);
  ResetButton->setVisible(ShowReset);
  // The visible pages in tab order, and the one to open.
  PageControl1->blockSignals(true);
  while (PageControl1->count() > 0) PageControl1->removeTab(0);
  const bool all = PreviewEffects.Contains(peAll);
  int open = -1;
  for (auto& p : fPages) {
    fTabUndo[size_t(p.Kind)] = IEPreviewEffectName(p.Kind);
    if (!all && !PreviewEffects.Contains(p.Kind)) continue;
    const int idx = PageControl1->addTab(p.Widget, Q(p.Caption));
    if (p.Kind == fActiveTab) open = idx;
  }
  if (open < 0) open = 0;
  if (PageControl1->count() < 2 && !all) {
    // One page: no headers; the form takes the page's caption.
    PageControl1->tabBar()->hide();
    PageControl1->setDocumentMode(true);
    if (PageControl1->count() == 1) setWindowTitle(PageControl1->tabText(0));
  }
  PageControl1->setCurrentIndex(open);
  PageControl1->blockSignals(false);
  if (fFillPresets) fFillPresets();
  for (auto& p : fPages)
    if (p.Shown) p.Shown();
  InitControls(true);
  for (TVevozAdView* v : {VevozAd1(), VevozAd2()}) {
    v->SetBackground(IEGlobalSettings()->PreviewImageBackgroundColor());
    v->SetBackgroundStyle(IEGlobalSettings()->PreviewImageBackgroundStyle());
  }
  VevozAd1()->Update();
  VevozAd1()->Fit();
  fHaveActivated = true;
  PageChanged();
}

void TfPreviews::InitControls(bool ResetUsed) {
  fDoChange = false;
  if (ResetUsed) fTabUsed.fill(false);
  const TPreviewEffect k = ActiveEffect();
  if (!fTabUsed[size_t(k)] && k != peFFT && fIPDialogParams) fCurrParams->AssignEx(fIPDialogParams, TPreviewEffects{k});
  bool filled = false;
  if (!fTabUsed[size_t(k)]) {
    if (TPage* p = Page(k); p && p->Fill) p->Fill();
    fTabUsed[size_t(k)] = true;
    filled = true;
  }
  // Only a freshly filled crop page locks the selection's aspect ratio.
  VevozAd1()->SetSelectionLockAspectRatio(k == peCrop && filled ? fCurrParams->Crop_LockAspectRatio : -1.0);
  fDoChange = true;
}

void TfPreviews::PageChanged() {
  InitControls(SingleEffectOnly);
  UpdatePreview();
  if (ActiveEffect() == peCrop && VevozAd1()->SelectionLockAspectRatio() > -1 && fCropFromSelection)
    fCropFromSelection();
}

void TfPreviews::UpdatePreview() {
  if (fBuildingPreview) {
    fSourceMoved = true;
    return;
  }
  if (VevozAd1()->GetIEBitmap()->IsEmpty()) return;
  const TFlagOn building(fBuildingPreview);
  // A whole-image page fits the source view while its effect is applied: the preview is built
  // once more for the place the source then shows.
  for (int pass = 0; pass < 2; ++pass) {
    fSourceMoved = false;
    TVevozAdView* res = VevozAd2();
    res->LockPaint();
    BuildPreviewBase();
    res->Update();
    // Every re-run starts from this unprocessed copy.
    res->Proc()->ClearAllUndo();
    res->Proc()->SaveUndo(ieuImage, false);
    if (!fFTImage) fFTImage = std::make_unique<TIEFtImage>();
    if (TPage* page = Page(ActiveEffect()); page && page->BeforePreview) page->BeforePreview();
    ApplyAct(res, true);
    res->UnlockPaint();
    if (!fSourceMoved) break;
  }
  if (ActiveEffect() == peColorCurve && fCurve) fCurve->AssignSource(VevozAd1()->GetIEBitmap());
  if (TPage* page = Page(ActiveEffect()); page && page->AfterPreview) page->AfterPreview();
}

bool TfPreviews::PreviewAtImageScale() const {
  switch (ActiveEffect()) {
  case peUserFilt:
  case peMorph:
  case peSharpen:
  case peSmoothing:
    return true;
  case peOtherEffects:
    return NeighbourhoodOtherEffect(fCurrParams->OtherEffect_Method);
  default:
    return false;
  }
}

void TfPreviews::BuildPreviewBase() {
  TVevozAdView* v = VevozAd1();
  TIEBitmap* src = v->GetIEBitmap();
  // The visible part of the source and the size it is shown at: the preview's cost follows the
  // window, not the image.
  const int32_t w = src->Width(), h = src->Height(), cw = v->ClientWidth(), ch = v->ClientHeight();
  int32_t x1 = 0, y1 = 0, x2 = w, y2 = h, ex = w, ey = h;
  if (cw > 0 && ch > 0) {
    x1 = std::clamp(v->XScr2Bmp(0), 0, w - 1);
    y1 = std::clamp(v->YScr2Bmp(0), 0, h - 1);
    x2 = std::clamp(v->XScr2Bmp(cw), x1 + 1, w);
    y2 = std::clamp(v->YScr2Bmp(ch), y1 + 1, h);
    const double z = v->Zoom() / 100.0;
    ex = std::clamp(int32_t(std::lround((x2 - x1) * z)), 1, cw);
    ey = std::clamp(int32_t(std::lround((y2 - y1) * z)), 1, ch);
  }
  fPreviewScale = double(ex) / (x2 - x1);
  fPreviewOneToOne = PreviewAtImageScale();
  TIEBitmap* r = VevozAd2()->GetIEBitmap();
  if (fPreviewOneToOne) {
    // At most a window of the visible part, from its centre, with a margin of source around it.
    const int32_t pw = std::min(x2 - x1, cw > 0 ? cw : w), ph = std::min(y2 - y1, ch > 0 ? ch : h);
    const int32_t px = x1 + (x2 - x1 - pw) / 2, py = y1 + (y2 - y1 - ph) / 2;
    fPreviewRect = TRect{px, py, px + pw, py + ph};
    const int32_t mx1 = std::max(0, px - kPreviewMargin), my1 = std::max(0, py - kPreviewMargin);
    const int32_t mx2 = std::min(w, px + pw + kPreviewMargin), my2 = std::min(h, py + ph + kPreviewMargin);
    fPreviewInner = TRect{px - mx1, py - my1, px - mx1 + pw, py - my1 + ph};
    r->AssignRect(src, TRect{mx1, my1, mx2 - 1, my2 - 1}, false);
    if (r->PixelFormat() != ie24RGB) r->SetPixelFormat(ie24RGB);
  } else {
    fPreviewRect = TRect{x1, y1, x2, y2};
    r->Allocate(ex, ey, ie24RGB);
    src->StretchRectTo(r, 0, 0, ex, ey, x1, y1, x2 - x1, y2 - y1, IEGlobalSettings()->DefaultPreviewsZoomFilter(),
                       255, 1.0);
  }
  if (src->HasAlphaChannel())
    r->AlphaChannel()->SetFull(src->AlphaChannel()->Full());
  else
    r->RemoveAlphaChannel(false, clWhite);
}

void TfPreviews::ScaleToPreview(TIEImageEffect& e) const {
  const double s = fPreviewScale;
  switch (ActiveEffect()) {
  case peSoftShadow:
    e.Shadow_Radius = ScalePixels(e.Shadow_Radius, s);
    e.Shadow_Offset = ScalePixels(e.Shadow_Offset, s);
    return;
  case peOtherEffects:
    switch (e.OtherEffect_Method) {
    case 0: // Inner Shadow: radius
    case 2: // Soft Shadow (2): radius
      e.EfValue1 = ScalePixels(e.EfValue1, s);
      return;
    case 1:  // Soft Shadow (1): radius, offset
    case 32: // Wave: amplitude, wave length
      e.EfValue1 = ScalePixels(e.EfValue1, s);
      e.EfValue2 = ScalePixels(e.EfValue2, s);
      return;
    case 31: // Warp: offsets, brush size
      e.EfValue1 = ScalePixels(e.EfValue1, s);
      e.EfValue2 = ScalePixels(e.EfValue2, s);
      e.EfValue3 = ScalePixels(e.EfValue3, s);
      return;
    default:
      return;
    }
  default:
    return;
  }
}

void TfPreviews::ParamsChanged(bool Force) {
  fTimer->SetEnabled(false);
  if (!Force) {
    if (chkLockPreview->isChecked()) fTimer->SetEnabled(true);
    return;
  }
  // An effect of the other kind of preview needs another unprocessed copy.
  if (PreviewAtImageScale() != fPreviewOneToOne) {
    UpdatePreview();
    return;
  }
  // Back to the unprocessed copy. The entry it comes from stays (an undo that does not move it
  // to redo): it is there for the next run as it is.
  TVevozAdProc* p = VevozAd2()->Proc();
  if (p->UndoCount() > 0) p->Undo(false);
  ApplyAct(VevozAd2(), true);
  VevozAd2()->Update();
  if (TPage* page = Page(ActiveEffect()); page && page->AfterPreview) page->AfterPreview();
}

void TfPreviews::SetWorkImage(TIEBitmap* Image) {
  fWorkProc.reset();
  fWork = Image;
  if (!fWork) return;
  fWorkProc = TVevozAdProc::CreateFromBitmap(fWork);
  ShowWorkImage();
}

void TfPreviews::ShowWorkImage() {
  TIEBitmap* shown = VevozAd1()->GetIEBitmap();
  shown->Assign(fWork);
  if (shown->PixelFormat() != ie24RGB) shown->SetPixelFormat(ie24RGB);
}

void TfPreviews::ApplyAct(TVevozAdView* im, bool IsPreview) {
  // The source's effect goes into the work image where there is one; the source view then shows it.
  const bool onWork = im == VevozAd1() && fWork;
  TIEBitmap* b = onWork ? fWork : im->GetIEBitmap();
  TVevozAdProc* proc = onWork ? fWorkProc.get() : im->Proc();
  if (b->IsEmpty()) return;
  TProgressRec pr = fDoProgress ? Progress : TProgressRec{};
  const TPreviewEffect k = ActiveEffect();
  bool useRect = false;
  TRect rect{};
  if (im != VevozAd1() && (k == peBumpMap || k == peLens)) {
    // The effect's rectangle is in source pixels: map it onto the preview.
    const double z = VevozAd1()->Zoom() / 100.0;
    const TIEImageEffect& e = *fCurrParams;
    const bool bump = k == peBumpMap;
    const int32_t x = bump ? e.BumpMap_Left : e.Lens_Left, y = bump ? e.BumpMap_Top : e.Lens_Top;
    const int32_t wd = bump ? e.BumpMap_Width : e.Lens_Width, ht = bump ? e.BumpMap_Height : e.Lens_Height;
    rect.Left = Trunc(x * z - VevozAd1()->ViewX());
    rect.Top = Trunc(y * z - VevozAd1()->ViewY());
    rect.Right = rect.Left + Trunc(wd * z);
    rect.Bottom = rect.Top + Trunc(ht * z);
    useRect = true;
  }
  if (k == peCrop && IsPreview) b->Assign(VevozAd1()->GetIEBitmap());
  fCurrParams->Operation = k;
  const bool onPreview = im != VevozAd1() && IsPreview;
  // A preview of the whole visible area at another scale gets sizes in its own pixels.
  TIEImageEffect* effect = fCurrParams.get();
  std::unique_ptr<TIEImageEffect> scaled;
  if (onPreview && !fPreviewOneToOne && fPreviewScale != 1.0) {
    scaled = std::make_unique<TIEImageEffect>();
    scaled->Assign(effect);
    ScaleToPreview(*scaled);
    effect = scaled.get();
  }
  TIEFtImage* ft = fFTImage.get();
  const bool ok = ApplyEffectDispatch(b, proc, effect, IsPreview, fFFTWork.get(), ft, fFFTProgressPos, fFFTBar.get(),
                                      k == peColorCurve ? fCurve.get() : nullptr, fMedR, fMedG, fMedB, useRect, rect,
                                      pr);
  if (onWork) ShowWorkImage();
  // The margin the effect read around the part shown goes.
  if (onPreview && fPreviewOneToOne)
    b->Crop(fPreviewInner.Left, fPreviewInner.Top, fPreviewInner.Right - 1, fPreviewInner.Bottom - 1);
  if (ok) fCurrentOp = fCurrParams->Description(true) + (k == peFFT ? FFTZoneText() : std::string());
  if (IsPreview) {
    if (k == peResize)
      im->SetZoom(100);
    else
      im->Fit();
  }
  im->Update();
  UpdateSourceInteraction();
}

void TfPreviews::UpdateSourceInteraction() {
  if (!PageControl1->currentWidget()) return;
  TVevozAdView* v = VevozAd1();
  const TPreviewEffect k = ActiveEffect();
  TIEMouseInteract mi = v->MouseInteractGeneral();
  mi.Exclude(miScroll);
  if (k == peCrop) {
    mi.Include(miSelect);
    if (fCropToSelection) fCropToSelection();
  } else if (v->Selected()) {
    v->Deselect();
  }
  if (WholeImagePage(k)) {
    mi.Exclude(miZoom);
    v->SetMouseInteractGeneral(mi);
    v->Fit();
  } else {
    mi.Include(miZoom);
    v->SetMouseInteractGeneral(mi);
  }
}

void TfPreviews::ApplyActToSource() {
  // The source view moves as its image changes; the preview is built when the change is done.
  const TFlagOn applying(fApplyingToSource);
  ApplyAct(VevozAd1(), false);
  VevozAd1()->Update();
}

void TfPreviews::ApplyToSource() {
  ApplyActToSource();
  UpdatePreview();
}

void TfPreviews::ResultToSource() {
  if (!fCurrentOp.empty() && OpList) OpList->Add(fCurrentOp);
  ApplyToSource();
  InitControls(true);
  UpdatePreview();
  if (!UndoCaption.empty()) UndoCaption += ", ";
  UndoCaption += fTabUndo[size_t(ActiveEffect())];
}

void TfPreviews::Ok() {
  fDoProgress = true;
  ApplyActToSource();
  if (!UndoCaption.empty()) UndoCaption += ", ";
  UndoCaption += fTabUndo[size_t(ActiveEffect())];
  StoreResult();
  DefaultLockPreview = chkLockPreview->isChecked();
  if (!fCurrentOp.empty() && OpList) OpList->Add(fCurrentOp);
  accept();
}

void TfPreviews::StoreResult() {
  if (!fIPDialogParams) return;
  TPreviewEffects used;
  for (const auto& p : fPages)
    if (fTabUsed[size_t(p.Kind)] && p.Kind != peFFT && p.Kind != peColorCurve) used.Include(p.Kind);
  fIPDialogParams->AssignEx(fCurrParams.get(), used);
  if (fTabUsed[peColorCurve] && fCurve) {
    fIPDialogParams->ColorCurve_CurvePoints = fCurve->CurveSpecified() ? fCurve->WriteCurveToStr() : std::string();
    fIPDialogParams->ColorCurve_Channel = fCurve->Channel();
  }
  if (fTabUsed[peFFT]) StoreFFTZone();
}

void TfPreviews::Reset() {
  if (HardReset && fIPDialogParams) fIPDialogParams->SetDefaultParams();
  if (!ResetAllTabs) fTabUsed[size_t(ActiveEffect())] = false;
  InitControls(ResetAllTabs);
  ParamsChanged(true);
}

void TfPreviews::UpdateLanguage() {
  fDoChange = false;
  fCurrentOp.clear();
  setWindowTitle(Q(Word(IEMsg_Preview)));
  Label1->setText(Q(Word(IEMsg_Source) + ":"));
  Label2->setText(Q(Word(IEMsg_Result) + ":"));
  OkButton->setText(Q(Word(IEMsg_OK)));
  CancelButton->setText(Q(Word(IEMsg_Cancel)));
  chkLockPreview->setText(Q(Word(IEMsg_LockPreview)));
  chkLockPreview->setToolTip(Q(Word(IEMsg_LockPreviewHint)));
  ResultToSourceButton->setToolTip(Q(Word(IEMsg_CopyResultToSource)));
  PreviewButton->setText(Q(Word(IEMsg_Preview)));
  ResetButton->setText(Q(Word(IEMsg_Reset)));
  for (auto& p : fPages)
    if (p.Translate) p.Translate();
  for (int i = 0; i < PageControl1->count(); ++i)
    if (TPage* p = Page(TPreviewEffect(PageControl1->widget(i)->property("Tag").toInt())))
      PageControl1->setTabText(i, Q(p->Caption));
  fDoChange = true;
}

void TfPreviews::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  LayoutControls();
}

void TfPreviews::LayoutControls() {
  const double s = ScaleFactor();
  fResized = true;
  setMinimumSize(Trunc(548 * s), Trunc(454 * s));
  const int32_t dx = Trunc((width() - 619 * s) / 2), dy = Trunc(height() - 462 * s);
  const int32_t vw = std::max(1, Trunc(232 * s + dx)), vh = std::max(1, Trunc(188 * s + dy));
  const int32_t left = Trunc(8 * s), top = Trunc(24 * s);
  Label1->setGeometry(left, Trunc(6 * s), vw, Trunc(16 * s));
  Label2->setGeometry(Trunc(275 * s + dx), Trunc(6 * s), vw, Trunc(16 * s));
  fHosts[0]->Widget()->setGeometry(left, top, vw, vh);
  fHosts[1]->Widget()->setGeometry(Trunc(275 * s + dx), top, vw, vh);
  // A hidden dialog gets its resize events only when shown: the views take their size now.
  VevozAd1()->SetSize(vw, vh);
  VevozAd2()->SetSize(vw, vh);
  const int32_t bw = Trunc(75 * s), bh = Trunc(25 * s);
  const int32_t okLeft = width() - bw - Trunc(12 * s);
  ResetButton->setGeometry(okLeft, top + vh - bh, bw, bh);
  PreviewButton->setGeometry(okLeft, ResetButton->y() - bh - Trunc(6 * s), bw, bh);
  OkButton->setGeometry(okLeft, top, bw, bh);
  CancelButton->setGeometry(okLeft, top + bh + Trunc(6 * s), bw, bh);
  ResultToSourceButton->setGeometry(Trunc(249 * s + dx), Trunc(103 * s + (dy / 2)), Trunc(22 * s), Trunc(22 * s));
  const int32_t lockH = Trunc(17 * s);
  chkLockPreview->setGeometry(left, height() - lockH - Trunc(11 * s), Trunc(200 * s), lockH);
  const int32_t pcTop = Trunc(top + vh + 10 * s);
  PageControl1->setGeometry(left, pcTop, Trunc(width() - left - 12 * s),
                            std::max(1, Trunc(chkLockPreview->y() - 7 * s - pcTop)));
  if (fHaveActivated && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) VevozAd1()->Fit();
}

// ---- The runner ----

namespace {

// The view the component works on leaves its canvas to the dialog while the dialog is open.
class TCanvasHold {
public:
  explicit TCanvasHold(TIEAttachedView* View) : fView(dynamic_cast<TVevozAdView*>(View)) {
    if (fView) fView->LockCanvas();
  }
  ~TCanvasHold() {
    if (fView) fView->UnlockCanvas();
  }
  TCanvasHold(const TCanvasHold&) = delete;
  TCanvasHold& operator=(const TCanvasHold&) = delete;

private:
  TVevozAdView* fView;
};

bool RunDialog(TIEPreviewsDialogCall& Call) {
  TVevozAdProc* proc = Call.Proc;
  const TCanvasHold hold(Call.View);
  TfPreviews f(proc, IEDialogParent());
  const double s = f.ScaleFactor();
  const TIEPreviewsPlacement place = IEPreviewsFormPlacement(s, Call);
  if (!Call.IsResizeable) f.setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
  f.resize(std::max(place.Width, f.minimumWidth()), std::max(place.Height, f.minimumHeight()));
  f.LayoutControls();
  // Over the program's window where it is now: at the place remembered while the form lies there
  // over the window, else centred on it.
  const QPoint remembered(place.Left, place.Top);
  IEPlaceDialogAt(&f, place.Centre ? nullptr : &remembered);
  const QPoint centred = f.pos();
  const TPRPreviewsParams o = proc->PreviewsParams();
  f.DefaultLockPreview = o.Contains(prppDefaultLockPreview);
  f.ShowReset = o.Contains(prppShowResetButton);
  f.HardReset = o.Contains(prppHardReset);
  f.SingleEffectOnly = o.Contains(prppSingleEffectOnly);
  f.ResetAllTabs = !o.Contains(prppResetSelectedTab);
  f.PreviewEffects = Call.Effects;
  f.UpdateLanguage();
  f.Progress.OnProgress = proc->OnProgress;
  f.Progress.Sender = proc;
  f.Progress.Aborting = nullptr;
  f.fFiltersInitialDir = proc->FiltersInitialDir();
  for (TVevozAdView* v : {f.VevozAd1(), f.VevozAd2()}) {
    v->SetBackground(proc->Background());
    if (Call.View && Call.View->LayeredView()) v->SetEnableAlphaChannel(Call.View->LayeredView()->EnableAlphaChannel());
  }
  // A source of more than a byte a sample keeps its depth: the form shows a 24-bit copy of it.
  if (IEEffectKeepsDepth(Call.Source->PixelFormat()))
    f.SetWorkImage(Call.Source);
  else
    f.VevozAd1()->GetIEBitmap()->Assign(Call.Source);
  f.VevozAd1()->Update();
  f.fActiveTab = Call.Params->Operation;
  f.fIPDialogParams = Call.Params;
  f.OpList = proc->PreviewsLog();
  if (proc->OnPreview) proc->OnPreview(proc, &f);
  if (Call.View) Call.View->DoShowDialog(iefProcPreview, &f);
  f.FormActivate();
  const bool ok = IEExecDialog(&f) == QDialog::Accepted;
  if (ok) {
    if (!f.WorkImage()) Call.Source->Assign(f.VevozAd1()->GetIEBitmap());
    Call.DefaultLockPreview = f.DefaultLockPreview;
    Call.ActiveEffect = f.ActiveEffect();
    Call.UndoCaption = f.UndoCaption;
  }
  IEStorePreviewsFormPlacement(s, f.x(), f.y(), f.width(), f.height(), place.Centre && f.pos() == centred,
                               Call.Params);
  return ok;
}

}  // namespace

bool IEShowPreviewsDialog(TIEPreviewsDialogCall& Call) { return RunDialog(Call); }
