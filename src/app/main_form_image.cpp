// The Image and Effects menus and the toolbar's quarter turns: almost every command is one call to
// the active view's processing component, which frames it with the selection, an undo entry and
// progress. The dialogs some entries open live in color_dialogs.cpp and image_info_form.cpp.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <functional>
#include <string>

#include "app/main_form.h"
#include "codecs/jpeg_tools_lossless.h"
#include "app/message_dlg.h"
#include "app/qt_text.h"
#include "app/translation.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "core/settings.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/sysutils.h"
#include "view/vevozad_view.h"

namespace {

// One "Swap Colors" item: the caption and the code naming, for the blue, green and red places in
// that order, the old channel that moves there.
struct TSwapItem {
  const char* Name;
  const char* Caption;
  const char* Code;
};
const TSwapItem kSwapItems[] = {{"RGBRGB1", "RGB -> RBG", "GBR"},
                                {"RGBBGR1", "RGB -> BGR", "RGB"},
                                {"RGBBRG1", "RGB -> BRG", "RBG"},
                                {"RGBGRB1", "RGB -> GRB", "BRG"},
                                {"RGBGBR1", "RGB -> GBR", "GRB"}};

// One "Show Channel" item: the getter (0 RGB, 1 HSV, 2 CMYK) and its channel.
struct TChannelItem {
  const char* Name;
  const char* Caption;
  int Getter;
  int Tag;
};
const TChannelItem kChannelItems[] = {
    {"miChannelRed", "Red", 0, 0},         {"miChannelGreen", "Green", 0, 1}, {"miChannelBlue", "Blue", 0, 2},
    {"miChannelHue", "Hue", 1, 0},         {"miChannelSaturation", "Saturation", 1, 1},
    {"miChannelValue", "Value", 1, 2},     {"Cyanmi", "Cyan", 2, 0},          {"Magenta1", "Magenta", 2, 1},
    {"Yellow1", "Yellow", 2, 2},           {"Black1", "Black", 2, 3}};

} // namespace

TVevozAdProc& TMainForm::ActiveProc() const { return *ActiveVevozAdView()->Proc(); }

void TMainForm::ProcCommand(const std::string& Name, const std::string& Caption, QMenu* Menu,
                            std::function<void(TVevozAdProc&)> Fn) {
  Menu->addAction(MakeAction(Name, Caption, [this, Fn] { Fn(ActiveProc()); }));
}

QMenu* TMainForm::BuildImageMenu() {
  QMenu* image = MakeMenu("Image1", "Image");
  image->addAction(MakeAction("miHorizontalflip", "Horizontal Flip", [this] {
    TurnActive(kLosslessFlipHorizontal, [](TVevozAdProc& P) { P.Flip(fdHorizontal); });
  }));
  image->addAction(MakeAction("miVerticalflip", "Vertical Flip", [this] {
    TurnActive(kLosslessFlipVertical, [](TVevozAdProc& P) { P.Flip(fdVertical); });
  }));
  QMenu* rotate = MakeMenu("Rotate1", "Rotate", image);
  rotate->addAction(MakeAction("RotateLeft1", "Rotate Left", [this] { QuarterTurn(90.0); }));
  rotate->addAction(MakeAction("RotateRights1", "Rotate Right", [this] { QuarterTurn(-90.0); }));
  ProcCommand("miRotate", "Rotate", rotate, [](TVevozAdProc& P) { P.DoPreviews(TPreviewEffects{peRotate}); });
  fCaptions["miRotate"].second = "...";
  rotate->addAction(MakeAction("miRotateManually", "Rotate Manually", [this] { miRotateManuallyClick(); }));
  QMenu* crop = MakeMenu("Crop1", "Crop", image);
  // With a selection the crop starts from its box; the selection goes with the picture it was on.
  crop->addAction(MakeAction("miResize", "Crop...", [this] {
    TVevozAdView* V = ActiveVevozAdView();
    if (V->Proc()->DoPreviews(TPreviewEffects{peCrop})) V->Deselect();
  }));
  crop->addAction(MakeAction("miCropManually", "Crop Manually", [this] { miCropManuallyClick(); }));
  image->addAction(MakeAction("miResample", "Resize...", [this] { miResampleClick(); }));
  fActions["miResample"]->setShortcut(QKeySequence("Ctrl+R"));
  ProcCommand("miEditImage", "Other", image, [](TVevozAdProc& P) {
    IEGlobalSettings()->SetDefaultRotateAntiAlias(ierBicubic);
    IEGlobalSettings()->SetDefaultResampleFilter(rfLanczos3);
    P.DoPreviews(TPreviewEffects{peRotate, peResize, peCrop});
  });
  fCaptions["miEditImage"].second = "...";
  fActions["miEditImage"]->setVisible(false);
  image->addSeparator();
  image->addAction(MakeAction("miColorAdjust", "Adjust Colors...", [this] { miColorAdjustClick(); }));
  fActions["miColorAdjust"]->setShortcut(QKeySequence("Ctrl+Q"));
  ProcCommand("miRemoveRedEyes", "Remove Red Eyes", image, [](TVevozAdProc& P) { P.RemoveRedEyes(); });
  ProcCommand("miNegative", "Negative", image, [](TVevozAdProc& P) { P.Negative(); });
  ProcCommand("miGrayscale", "Gray-Scale", image, [](TVevozAdProc& P) { P.ConvertToGray(); });
  fActions["miGrayscale"]->setShortcut(QKeySequence("Ctrl+G"));
  image->addAction(MakeAction("miConverttoBW", "Convert to B&&W...", [this] { miConverttoBWClick(); }));
  ProcCommand("miConverttoTruecolor", "Convert to True Color", image, [](TVevozAdProc& P) { P.ConvertTo24Bit(); });
  image->addAction(MakeAction("miReducecolors", "Reduce Colors...", [this] { miReducecolorsClick(); }));
  QMenu* swap = MakeMenu("SwapColors1", "Swap Colors", image);
  for (const TSwapItem& s : kSwapItems) {
    const std::string code = s.Code;
    ProcCommand(s.Name, s.Caption, swap, [code](TVevozAdProc& P) { P.DisposeChannels(code); });
  }
  image->addAction(MakeAction("ReplaceColor1", "Replace Color...", [this] { ReplaceColor1Click(); }));
  image->addAction(MakeAction("miMerge", "Merge...", [this] { miMergeClick(); }));
  image->addSeparator();
  image->addAction(MakeAction("miCalccolornumber", "General/EXIF/IPTC Info", [this] { miCalccolornumberClick(); }));
  fCaptions["miCalccolornumber"].second = "...";
  fActions["miCalccolornumber"]->setShortcut(QKeySequence("Ctrl+I"));
  image->addAction(MakeAction("miHistogram", "Show Histogram...", [this] { miHistogramClick(); }));
  QMenu* channel = MakeMenu("ShowChannel1", "Show Channel", image);
  for (const TChannelItem& c : kChannelItems) {
    const int getter = c.Getter, tag = c.Tag;
    channel->addAction(MakeAction(c.Name, c.Caption, [this, getter, tag] { ShowChannel(getter, tag); }));
    if (getter != 2 && tag == 2) channel->addSeparator();
  }
  image->addAction(MakeAction("miSetAlpha", "Set Alpha...", [this] { miSetAlphaClick(); }));
  image->addSeparator();
  image->addAction(MakeAction("miHiddentext", "Hidden Text...", [this] { miHiddentextClick(); }));
  QMenu* encryption = MakeMenu("Encryption1", "Encryption", image);
  encryption->addAction(MakeAction("Encrypt1", "Encrypt...", [this] { EncryptClick(false); }));
  encryption->addAction(MakeAction("Decrypt1", "Decrypt...", [this] { EncryptClick(true); }));
  return image;
}

QMenu* TMainForm::BuildEffectsMenu() {
  QMenu* effects = MakeMenu("Effects1", "Effects");
  ProcCommand("miEffects", "Effects Browser...", effects,
              [](TVevozAdProc& P) { P.DoPreviews(TPreviewEffects{peOtherEffects}); });
  fActions["miEffects"]->setShortcut(QKeySequence("Ctrl+E"));
  effects->addSeparator();
  ProcCommand("InnerShadow1", "Inner Shadow", effects, [](TVevozAdProc& P) { P.AddInnerShadow(10.0, 0, 0, clBlack); });
  ProcCommand("SoftShadow1", "Soft Shadow", effects,
              [](TVevozAdProc& P) { P.AddSoftShadow(5.0, 4, 4, true, clBlack, 100, 128); });
  ProcCommand("int1", "Tint", effects, [](TVevozAdProc& P) { P.AdjustTint(60); });
  ProcCommand("Blur1", "Blur", effects, [](TVevozAdProc& P) { P.Blur(4.0); });
  // The convolution preset named "Emboss".
  ProcCommand("Emboss1", "Emboss", effects, [](TVevozAdProc& P) { P.ApplyFilterPreset(3); });
  ProcCommand("AutoEnhance11", "Auto-Enhance", effects, [](TVevozAdProc& P) { P.AutoVevozAdhance3(0.35, 80); });
  ProcCommand("Mosaic1", "Mosaic", effects, [](TVevozAdProc& P) { P.Closing(4); });
  ProcCommand("BlackandWhite1", "Black and White", effects, [](TVevozAdProc& P) { P.ConvertToBWThreshold(128); });
  ProcCommand("DisposeChannels1", "Dispose Channels", effects, [](TVevozAdProc& P) { P.DisposeChannels("RGB"); });
  // Two steps, so two undo entries.
  ProcCommand("EdgeDetection1", "Edge Detection", effects, [](TVevozAdProc& P) {
    P.EdgeDetect_Sobel();
    P.Negative();
  });
  effects->addAction(MakeAction("Lens1", "Lens", [this] {
    TVevozAdView* V = ActiveVevozAdView();
    const int32_t w = V->IEBitmap()->Width(), h = V->IEBitmap()->Height();
    V->Proc()->Lens(w / 2, h / 2, w, h, 2.0);
  }));
  ProcCommand("Negative1", "Negative", effects, [](TVevozAdProc& P) { P.Negative(); });
  for (const bool gray : {false, true})
    ProcCommand(gray ? "PencilSketchGrayscale1" : "PencilSketchColor1", gray ? "Pencil Sketch (2)" : "Pencil Sketch (1)",
                effects, [gray](TVevozAdProc& P) {
                  P.PencilSketch(gray, 2, 2147483647, 4, 0.5, 1.0, 0.1, 0.1, 0.5, 4.0, false);
                });
  ProcCommand("Pixelize1", "Pixelize", effects, [](TVevozAdProc& P) { P.Pixelize(0.01, true); });
  ProcCommand("Reflection1", "Reflection", effects, [](TVevozAdProc& P) { P.Reflection(0, 200, 100); });
  ProcCommand("Sharpen1", "Sharpen", effects, [](TVevozAdProc& P) { P.Sharpen(10, 4); });
  ProcCommand("wAVES1", "Waves", effects, [](TVevozAdProc& P) { P.Wave(10, 50, 0, false); });
  return effects;
}

void TMainForm::QuarterTurn(double Angle) {
  TVevozAdView* V = ActiveVevozAdView();
  // A turned picture is a changed one: leaving it asks to save it like any other edit.
  TurnActive(Angle > 0 ? kLosslessRotate270 : kLosslessRotate90, [this, Angle, V](TVevozAdProc& P) {
    P.Rotate(Angle, ierNone, -1);
    MarkModified(V);
  });
  if (fZoomToFit) V->Fit(false, 0);
}

void TMainForm::TurnActive(int32_t Transform, const std::function<void(TVevozAdProc&)>& Apply) {
  TCloseTabSheet* sheet = ActivePage();
  TVevozAdView* V = ActiveVevozAdView();
  TVevozAdProc* P = V->Proc();
  // What the picture was before this step, as a transform of the file: the file itself while
  // nothing changed it, the turns noted for the state shown while only they did.
  int32_t before = -1;
  if (V->LayersCount() == 1) {
    if (!sheet->Modified()) before = 0;
    else if (OnlyTurned(sheet)) before = sheet->Turns;
  }
  const uint64_t state = P->CurrentState();
  const int32_t w = V->IEBitmap()->Width(), h = V->IEBitmap()->Height();
  Apply(*P);
  TIEBitmap* b = V->IEBitmap();
  // A step that did not turn the picture as told (refused, say) notes nothing.
  const bool quarter = Transform == kLosslessRotate90 || Transform == kLosslessRotate270;
  const bool turned = quarter ? b->Width() == h && b->Height() == w : b->Width() == w && b->Height() == h;
  if (before >= 0 && turned && P->CurrentState() != state)
    sheet->TurnedStates[P->CurrentState()] = IEComposeLosslessTransforms(before, Transform);
}

void TMainForm::miResampleClick() {
  TVevozAdView* V = ActiveVevozAdView();
  if (!V->Proc()->DoPreviews(TPreviewEffects{peResize})) return;
  if (fZoomToFit)
    V->Fit(false, 0);
  else
    V->SetZoom(100);
}

void TMainForm::miColorAdjustClick() {
  TVevozAdProc& P = ActiveProc();
  // The dialog of several pages is titled after the command, not with the word "Preview".
  struct TTitled {
    TVevozAdProc& P;
    TIEPreviewEvent Kept;
    TTitled(TVevozAdProc& Proc, const std::string& Title) : P(Proc), Kept(Proc.OnPreview) {
      P.OnPreview = [Kept = Kept, Title](TObject* Sender, TObject* Form) {
        if (Kept) Kept(Sender, Form);
        if (auto* w = dynamic_cast<QWidget*>(Form)) w->setWindowTitle(Q(Title));
      };
    }
    ~TTitled() { P.OnPreview = Kept; }
  } titled(P, Translate("Adjust Colors"));
  if (IEIsKeyPressed(VK_SHIFT))
    P.DoPreviews(TPreviewEffects{peAll});
  else
    P.DoPreviews(TPreviewEffects{peContrast, peHSV, peHSL, peRGB, peEqualize, peGamma, peAutoEnhance, peColorCurve,
                                 peLevels, peOtherColor});
}

void TMainForm::miReducecolorsClick() {
  TVevozAdProc& P = ActiveProc();
  std::string value = "256";
  if (!InputQuery(Translate("Reduce Colors"), Translate("Specify number of colors for image:"), value)) return;
  const int32_t n = StrToIntDef(value, 0);
  if (n > 0) P.ConvertTo(n, ieOrdered);
}

void TMainForm::ShowChannel(int Getter, int Tag) {
  TVevozAdView* V = ActiveVevozAdView();
  TVevozAdProc* P = V->Proc();
  // A channel is taken from a 24-bit picture: the component converts any other first and saves
  // the picture as it was for undo. That entry is this command's one step back.
  const bool converted = V->IEBitmap()->PixelFormat() != ie24RGB && P->AutoUndo();
  std::unique_ptr<TIEBitmap> bmp =
      Getter == 0 ? P->GetRGBChannel(TIEChannel(Tag)) : Getter == 1 ? P->GetHSVChannel(Tag) : P->GetCMYKChannels(Tag);
  if (!bmp) return; // no 24-bit picture to take it from
  if (!converted) P->SaveUndo(ieuImage, false);
  V->IEBitmap()->Assign(bmp.get());
  V->Update();
}

void TMainForm::miSetAlphaClick() {
  TVevozAdView* V = ActiveVevozAdView();
  const bool sel = V->Selected();
  std::string value = "255";
  const std::string prompt = sel ? "Specify Alpha (opacity) for the selection (0 - 255):"
                                 : "Specify Alpha (opacity) for the image (0 - 255):";
  if (!InputQuery(Translate("Alpha Channel"), Translate(prompt), value)) return;
  int32_t alpha = StrToIntDef(value, -1);
  if (alpha < 0) return;
  // The alpha channel holds bytes: more than 255 is fully opaque, not its low byte.
  if (alpha > 255) alpha = 255;
  if (sel)
    V->SetSelectedAreaAlpha(alpha);
  else
    V->IEBitmap()->AlphaChannel()->Fill(double(alpha));
  V->Update();
}
