#pragma once
// TfPreviews: the effects and adjustment dialog. The processing component's runner
// (TVevozAdProc::DoPreviews) hands it a copy of the image to work on; the source view VevozAd1
// shows it, the result view VevozAd2 shows the visible part at screen size with the active page
// applied, and a tab widget holds one page per effect kind. A page edits the working description
// fCurrParams; OK applies the active page to the whole source and writes the pages the user
// opened into the input description. Controls carry their designed names as object names.
//
// Pages are built in effects_dialog_adjust.cpp (Contrast, HSV, HSL, RGB, Gamma, Color Curve),
// effects_dialog_tone.cpp (Equalization, Levels), effects_dialog_filters.cpp (User filter) and
// effects_dialog_enhance.cpp (Morph filters, Sharpen, Smoothing, Pixelize, Other Color,
// Auto-Enhance), effects_dialog_geometry.cpp (Rotate, Resize, Cropping, Soft Shadow),
// effects_dialog_regions.cpp (Bump map, Lens, FFT) and effects_dialog_all.cpp (All Effects).
#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/defs.h"
#include "components/previews_dialog.h"
#include "core/progress.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QTabWidget;
class QWidget;
class TIEBitmap;
class TIEColorCurveEditor;
class THistogramBox;
class THSVBox;
class TIEControlHost;
class TIEEffectProgressBar;
class TIEEffectWorkView;
class TIEFtImage;
class TIEImageEffect;
class TStringList;
class TTimer;
class TVevozAdProc;
class TVevozAdView;

class TfPreviews : public QDialog, public TIEPreviewsForm {
public:
  explicit TfPreviews(TVevozAdProc* Owner, QWidget* Parent = nullptr);
  ~TfPreviews() override;

  // ---- What the OnPreview event's handler sees ----
  TPreviewEffects PreviewPages() const override { return PreviewEffects; }
  TPreviewEffect OpeningPage() const override { return fActiveTab; }
  void* NativeWindow() override { return static_cast<QWidget*>(this); }

  // ---- Set by the runner before the first activation ----
  TPreviewEffects PreviewEffects{peAll};
  bool DefaultLockPreview = false;
  bool SingleEffectOnly = false;
  bool ShowReset = false;
  bool HardReset = false;
  bool ResetAllTabs = true;
  TProgressRec Progress;
  std::string fFiltersInitialDir;
  TPreviewEffect fActiveTab = peContrast;
  TIEImageEffect* fIPDialogParams = nullptr; // not owned
  TStringList* OpList = nullptr;              // not owned
  // ---- Read by the runner after the dialog closes ----
  std::string UndoCaption;

  // The image OK and the copy button apply the effects to when the source view shows a 24-bit copy
  // of it: a picture of more than a byte a sample, which keeps its depth (not owned; null: the
  // source view's own image is the one).
  void SetWorkImage(TIEBitmap* Image);
  TIEBitmap* WorkImage() const { return fWork; }

  TVevozAdView* VevozAd1() const { return fViews[0].get(); }
  TVevozAdView* VevozAd2() const { return fViews[1].get(); }
  TIEImageEffect* CurrParams() const { return fCurrParams.get(); }
  TTimer* tmrUpdatePreview() const { return fTimer.get(); }
  // The source pixels the result view shows, and how many preview pixels stand for one of them
  // (1 where the active effect is computed at the image's own scale).
  TRect PreviewSourceRect() const { return fPreviewRect; }
  double PreviewScale() const { return fPreviewOneToOne ? 1.0 : fPreviewScale; }
  // The page's kind; peContrast when no page is open.
  TPreviewEffect ActiveEffect() const;
  double ScaleFactor() const;

  // The first activation: chooses the pages, fills the open one and builds the preview.
  void FormActivate();
  void UpdateLanguage();
  void ApplyAct(TVevozAdView* im, bool IsPreview);
  void UpdatePreview();
  void ParamsChanged(bool Force);
  // The All Effects page's sliders and colour for effect Index: captions, enabled state and,
  // unless Index was the last set up with no preview since, the starting values.
  void SetupOtherEffect(int32_t Index) { fSetupOtherEffect(Index); }
  // Places the controls for the form's size (also before the form is first shown, when Qt has
  // not sent its resize yet).
  void LayoutControls();

  // Page hooks (effects_dialog_adjust.cpp).
  bool fDoChange = false;
  bool fDoFilters = true; // the user-filter edits may store (false while they are filled)
  int32_t fMedR = 0, fMedG = 0, fMedB = 0;

protected:
  void resizeEvent(QResizeEvent* Event) override;

private:
  struct TPage {
    QWidget* Widget = nullptr;
    TPreviewEffect Kind = peContrast;
    std::string Caption;
    std::function<void()> Fill;      // controls from fCurrParams
    std::function<void()> Translate; // captions
    std::function<void()> AfterPreview; // a preview was made on this page
    std::function<void()> BeforePreview; // the preview is rebuilt from the source, before it is applied
    std::function<void()> Shown;         // the form is shown (texts set once per run)
  };
  void BuildFrame();
  void BuildPages();
  void AddPage(const char* Name, const std::string& Caption, TPreviewEffect Kind);
  TPage* Page(TPreviewEffect Kind);
  void InitControls(bool ResetUsed);
  void PageChanged();
  // The preview of an effect that reaches across neighbouring pixels is computed on a part of the
  // source at its own scale: on a reduced copy it would reach several times as far.
  bool PreviewAtImageScale() const;
  // The pixel sizes of the active effect (shadow radius and offset, wave, warp) scaled to a preview
  // of the whole visible area.
  void ScaleToPreview(TIEImageEffect& Effect) const;
  void BuildPreviewBase();
  void ApplyActToSource();
  // The source view shows the work image as it is now, 24-bit.
  void ShowWorkImage();
  void ApplyToSource();
  void StoreResult();
  void UpdateSourceInteraction();
  void ResultToSource();
  void Ok();
  void Reset();
  // The adjustment pages (effects_dialog_adjust.cpp).
  void BuildContrastPage();
  void BuildHsvPage();
  void BuildHslPage();
  void BuildRgbPage();
  void BuildGammaPage();
  void BuildColorCurvePage();
  // The histogram pages (effects_dialog_tone.cpp).
  void BuildScaleMenu();
  void PopupScaleMenu(QWidget* Below);
  void BuildLevelsPage();
  void BuildEqualizationPage();
  // The filter pages (effects_dialog_filters.cpp).
  void BuildUserFilterPage();
  std::function<void()> fFillPresets;
  // The enhancement pages (effects_dialog_enhance.cpp).
  void BuildSharpenPage();
  void BuildSmoothingPage();
  void BuildPixelizePage();
  void BuildMorphPage();
  void BuildOtherColorPage();
  void BuildAutoEnhancePage();
  void DrawGammaCurve(double Gamma);
  // The geometry pages (effects_dialog_geometry.cpp).
  void BuildRotatePage();
  void BuildResizePage();
  void BuildCropPage();
  void BuildSoftShadowPage();
  bool fUpdatingSize = false; // the resize page's linked edits are being set
  bool fDoSelecting = false;  // the crop page itself is setting the source view's selection
  std::function<void()> fCropToSelection; // the crop edits, drawn as the source view's selection
  std::function<void()> fCropFromSelection; // the source view's selection, into the crop edits
  // The Bump map, Lens and FFT pages (effects_dialog_regions.cpp).
  void BuildBumpMapPage();
  void BuildLensPage();
  void BuildFFTPage();
  void ResultViewClicked(int32_t X, int32_t Y);
  std::function<void()> fPlaceToEdits; // the bump map's or lens's left and top, into its edits
  // The frequency view's zone into the description on OK.
  void StoreFFTZone();
  std::string FFTZoneText() const;
  // The All Effects page (effects_dialog_all.cpp).
  void BuildOtherEffectsPage();
  std::function<void(int32_t)> fSetupOtherEffect;

  TVevozAdProc* fOwner;
  TIEBitmap* fWork = nullptr;
  std::unique_ptr<TVevozAdProc> fWorkProc; // attached to fWork
  bool fHaveActivated = false;
  // The preview's base: the source rectangle it shows, its scale, and (computed at the image's
  // scale) the part of the base shown, a margin of source pixels around it feeding the effect.
  TRect fPreviewRect{};
  double fPreviewScale = 1.0;
  bool fPreviewOneToOne = false;
  TRect fPreviewInner{};
  bool fBuildingPreview = false; // UpdatePreview runs
  bool fSourceMoved = false;     // the source view moved meanwhile: the preview is built again
  bool fApplyingToSource = false; // the active page goes into the source image
  std::unique_ptr<TIEImageEffect> fCurrParams;
  bool fDoProgress = false;
  bool fResized = false;
  std::unique_ptr<TIEFtImage> fFTImage;
  int32_t fFFTProgressPos = 0;
  std::array<bool, 24> fTabUsed{};
  std::array<std::string, 24> fTabUndo;
  std::string fCurrentOp;
  std::array<std::unique_ptr<TVevozAdView>, 2> fViews;
  std::array<std::unique_ptr<TIEControlHost>, 2> fHosts;
  std::unique_ptr<TTimer> fTimer;
  std::vector<TPage> fPages;
  std::unique_ptr<TIEColorCurveEditor> fCurve;
  std::unique_ptr<TIEControlHost> fCurveHost;
  std::unique_ptr<TVevozAdView> fGammaView;
  std::unique_ptr<TIEControlHost> fGammaHost;
  // The gamma curve the small view shows, with the size and colours it was drawn in (0: none).
  struct TGammaCurveDrawn {
    double Gamma = 0;
    int32_t W = 0, H = 0;
    int32_t Face = 0, Line = 0; // the colours, resolved
  } fGammaCurveDrawn;
  std::unique_ptr<TVevozAdView> fFFTView;
  std::unique_ptr<TIEControlHost> fFFTHost;
  std::unique_ptr<TIEEffectWorkView> fFFTWork;
  std::unique_ptr<TIEEffectProgressBar> fFFTBar;

public:
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* ResultToSourceButton = nullptr;
  QPushButton* PreviewButton = nullptr;
  QPushButton* ResetButton = nullptr;
  QCheckBox* chkLockPreview = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QMenu* popScale = nullptr;
  THistogramBox* hstLevels = nullptr;
  THistogramBox* hstEqualize = nullptr;
  THSVBox* HsvBaseColor = nullptr;
  THSVBox* HsvNewColor = nullptr;
  THSVBox* hsvBumpMap = nullptr;
  TIEColorCurveEditor* IEColorCurve1() const { return fCurve.get(); }
  TVevozAdView* ienFFT() const { return fFFTView.get(); }
  TVevozAdView* ienGamma() const { return fGammaView.get(); }
};

// Shows the dialog for the processing component (the program's effects dialog service); true on OK.
bool IEShowPreviewsDialog(TIEPreviewsDialogCall& Call);
