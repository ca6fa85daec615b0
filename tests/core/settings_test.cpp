#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/file_helpers.h"
#include "core/settings.h"
#include "platform/gui/image_list.h"
#include "platform/rtl/errors.h"
#include "support/scoped_env.h"

namespace {

using namespace pixtest;

// Each test starts from a fresh master with its defaults.
class Settings : public ::testing::Test {
protected:
  void SetUp() override { IEFreeGlobalSettings(); }
  void TearDown() override { IEFreeGlobalSettings(); }
};

// ---- The master and its proxies ----

TEST_F(Settings, ProxyForwardsToMaster) {
  TIEGlobalSettings* master = IECreateGlobalSettings();
  ASSERT_TRUE(master->IsMaster());
  {
    TIEGlobalSettings proxy;
    EXPECT_FALSE(proxy.IsMaster());
    proxy.SetThumbnailSize(120);
    EXPECT_EQ(master->ThumbnailSize(), 120);
    EXPECT_EQ(proxy.ThumbnailSize(), 120);

    // Every kind of accessor reaches the master's state.
    proxy.SetTempPath("/tmp/work");
    proxy.IOParamDefaults().JPEG_Quality = 90;
    proxy.GridPen().Color = clRed;
    proxy.SetKeyboardShortcuts(iesCopy, 0x4000 | 'K');
    proxy.SetMeasureUnits(ieuFeet, "ft");
    proxy.SetJPEGEngine(ieenNative);
    proxy.SetMsgLanguage(msEnglish);
    proxy.SetDefaultDialogFont(TIEFontDesc{"Sans", 0, clBlack, -12, {}});
    proxy.SetColorDialogCustomColors("ColorA=000000");
    EXPECT_EQ(master->TempPath(), "/tmp/work");
    EXPECT_EQ(master->DefTempPath(), "/tmp/work");
    EXPECT_EQ(master->IOParamDefaults().JPEG_Quality, 90);
    EXPECT_EQ(master->GridPen().Color, clRed);
    EXPECT_EQ(master->KeyboardShortcuts(iesCopy), 0x4000 | 'K');
    EXPECT_EQ(master->MeasureUnits(ieuFeet), "ft");
    EXPECT_EQ(master->JPEGEngine(), ieenNative);
    EXPECT_EQ(master->MsgLanguage(), msEnglish);
    ASSERT_TRUE(master->DefaultDialogFont().has_value());
    EXPECT_EQ(master->DefaultDialogFont()->Name, "Sans");
    EXPECT_EQ(master->ColorDialogCustomColors(), "ColorA=000000");
  }
  // Freeing the proxy leaves the master and its values alone.
  EXPECT_EQ(GetGlobalSettings(), master);
  EXPECT_EQ(master->ThumbnailSize(), 120);
}

TEST_F(Settings, FirstInstanceBecomesMasterLaterOnesAreProxies) {
  {
    TIEGlobalSettings first;
    TIEGlobalSettings second;
    EXPECT_TRUE(first.IsMaster());
    EXPECT_FALSE(second.IsMaster());
    EXPECT_EQ(GetGlobalSettings(), &first);
    EXPECT_EQ(IECreateGlobalSettings(), &first); // an existing master is kept
    const auto list = IEGlobalSettingsInstances();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], &first);
    EXPECT_EQ(list[1], &second);
  }
  // With the application's master gone a new one is made on demand, with the defaults.
  TIEGlobalSettings* m = GetGlobalSettings();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->IsMaster());
  EXPECT_EQ(m->ThumbnailSize(), 250);
}

TEST_F(Settings, ProxyOutlivingTheMasterUsesTheNextOne) {
  TIEGlobalSettings* m = IECreateGlobalSettings();
  m->SetThumbnailSize(99);
  TIEGlobalSettings proxy;
  IEFreeGlobalSettings();
  // The old state went with the old master; the proxy reaches a new one.
  EXPECT_EQ(proxy.ThumbnailSize(), 250);
  EXPECT_FALSE(proxy.IsMaster());
  EXPECT_TRUE(GetGlobalSettings()->IsMaster());
}

TEST_F(Settings, CoreCountAsksTheThreadPool) {
  TIEGlobalSettings* s = GetGlobalSettings();
  EXPECT_GE(s->CoreCount(), 1);
  s->SetDefaultCoresCount(3);  // an application may force it
  EXPECT_EQ(s->CoreCount(), 3);
}

TEST_F(Settings, FreeAndCreateAgainRestoresDefaults) {
  GetGlobalSettings()->SetImageProcMaxThreads(16);
  IEFreeGlobalSettings();
  EXPECT_EQ(GetGlobalSettings()->ImageProcMaxThreads(), 4);
}

// ---- Defaults ----

TEST_F(Settings, PlainDefaults) {
  const TIEGlobalSettings* s = GetGlobalSettings();
#define EXPECT_DEFAULT(Name, ...) EXPECT_EQ(s->Name(), (__VA_ARGS__)) << #Name
  EXPECT_DEFAULT(MsgLanguage, msSystem);
  EXPECT_DEFAULT(DefaultResampleFilter, rfFastLinear);
  EXPECT_DEFAULT(DefaultPreviewsZoomFilter, rfFastLinear);
  EXPECT_DEFAULT(DefaultPreviewHistogramScale, iehsLinearClipped);
  EXPECT_DEFAULT(DefaultRotateAntiAlias, ierFast);
  EXPECT_DEFAULT(PreviewImageBackgroundStyle, iebsSolid);
  EXPECT_DEFAULT(PreviewImageBackgroundColor, clBtnFace);
  EXPECT_DEFAULT(PreviewAdditionalMultipageExts, "mpg,mpeg,wmv,avi");
  EXPECT_DEFAULT(DialogBackgroundStyle, iedbDefault);
  EXPECT_DEFAULT(DialogBackgroundImage, nullptr);
  EXPECT_DEFAULT(DialogMeasureUnit, ieduInches);
  EXPECT_DEFAULT(DefaultDialogFont, std::nullopt);
  EXPECT_DEFAULT(DefaultDialogFont_Height, 0.0);
  EXPECT_DEFAULT(UseButtonGlyphsInDialogs, false);
  EXPECT_DEFAULT(UseWindowsOpenSaveDialogs, false);
  EXPECT_DEFAULT(OpenDialogMaxMultiSelFiles, 1000);
  EXPECT_DEFAULT(IOPreviewsDialogWidth, 0);
  EXPECT_DEFAULT(IOPreviewsDialogLeft, -1);
  EXPECT_DEFAULT(IOPreviewsDialogTop, -1);
  EXPECT_DEFAULT(IOPreviewsDialogHeight, 0);
  EXPECT_DEFAULT(LayerPropertiesAdvancedTab, false);
  EXPECT_DEFAULT(LayerPropertiesDialogWidth, 0);
  EXPECT_DEFAULT(LayerPropertiesDialogLeft, -1);
  EXPECT_DEFAULT(LayerPropertiesDialogTop, -1);
  EXPECT_DEFAULT(LayerPropertiesDialogHeight, 0);
  EXPECT_DEFAULT(PrintDialogMarginsIncrement, 0.01);
  EXPECT_DEFAULT(PrintDialogMarginsMinValue, 0.0);
  EXPECT_DEFAULT(AutoScale, iedsEnabled);
  EXPECT_DEFAULT(EnableTheming, true);
  EXPECT_DEFAULT(CustomHintTimeout, 10000);
  EXPECT_DEFAULT(DefMinFileSize, -1);
  EXPECT_DEFAULT(AutoLocateOnDisk, true);
  EXPECT_DEFAULT(AutoFragmentBitmap, true);
  EXPECT_DEFAULT(TempPath, "");
  EXPECT_DEFAULT(DefTempPath, "");
  EXPECT_DEFAULT(BufferedReadStreamSize, 1024);
  EXPECT_DEFAULT(ImageProcMaxThreads, 4);
  EXPECT_DEFAULT(ImageProcThreadsMinSize, 65536);
  EXPECT_DEFAULT(DefaultCoresCount, -1);
  EXPECT_DEFAULT(ProcessingDelayInterval, 100);
  EXPECT_DEFAULT(MMX, IEIsMMXPresent());
  EXPECT_DEFAULT(UseGDIPlus, true);
  EXPECT_DEFAULT(EnableDLLMode, false);
  EXPECT_DEFAULT(UseCMYKProfile, true);
  EXPECT_DEFAULT(EnableCMS, false);
  EXPECT_DEFAULT(ApplyColorProfileOnRendering, true);
  EXPECT_DEFAULT(RedToGrayCoef, 21);
  EXPECT_DEFAULT(GreenToGrayCoef, 71);
  EXPECT_DEFAULT(BlueToGrayCoef, 8);
  EXPECT_DEFAULT(ColorReductionAlgorithm, -1);
  EXPECT_DEFAULT(ColorReductionQuality, -1);
  EXPECT_DEFAULT(DefaultDpiX, 300);
  EXPECT_DEFAULT(DefaultDpiY, 300);
  EXPECT_DEFAULT(AutoAdjustDPI, false);
  EXPECT_DEFAULT(AutoSetBitDepth, false);
  EXPECT_DEFAULT(UseEXIFDateTime, false);
  EXPECT_DEFAULT(EXIFInteroperabilityIndexUsage, ieiiApplyAndReset);
  EXPECT_DEFAULT(EXIFMakerNotesHandling, iemhDecodeOrDiscardRaw);
  EXPECT_DEFAULT(UTF8EncodeImagingAnnot, true);
  EXPECT_DEFAULT(ObjectsTIFFTag, 40101);
  EXPECT_DEFAULT(UseRelativeStreams, false);
  EXPECT_DEFAULT(UseDefaultFileExists, false);
  EXPECT_DEFAULT(EMFBackgroundColor, clNone);
  EXPECT_DEFAULT(MaxImageEMFSize, 8000);
  EXPECT_DEFAULT(MaxImageEMFMatrixSize, 64000000);
  EXPECT_DEFAULT(DICOMKeepMainImageTag, false);
  EXPECT_DEFAULT(DICOMWindowingStrategy, iewsCalculateFromActualPixels);
  EXPECT_DEFAULT(JPEG2000SliceMemoryThreshold, 300000000);
  EXPECT_DEFAULT(WICFileTypes, "");
  EXPECT_DEFAULT(ClipboardCopyFormats, TIEClipboardCopyFormats{iefVevozAd});
  EXPECT_DEFAULT(FileFormatCount, 0);
  EXPECT_DEFAULT(AutoPromptForPassword, true);
  EXPECT_DEFAULT(ProxyAddress, "");
  EXPECT_DEFAULT(ProxyUser, "");
  EXPECT_DEFAULT(ProxyPassword, "");
  EXPECT_DEFAULT(JPEGEngine, ieenAuto);
  EXPECT_DEFAULT(PNGEngine, ieenAuto);
  EXPECT_DEFAULT(JPEG2000Engine, ieenAuto);
  EXPECT_DEFAULT(CameraRawEngine, ieenAuto);
  EXPECT_DEFAULT(ActivePlugIns, TIEPlugIns());
  EXPECT_DEFAULT(DLLLoadingLog, "");
  EXPECT_DEFAULT(ReleaseTwainResources, false);
  EXPECT_DEFAULT(ReuseTwainWindowHandle, false);
  EXPECT_DEFAULT(TwainTransferBufferSize, 1048576u);
  EXPECT_DEFAULT(TwainCropBufferedTransferedImage, true);
  EXPECT_DEFAULT(ModelessSelectTwainSource, false);
  EXPECT_DEFAULT(IsInsideTwain, false);
  EXPECT_DEFAULT(GridMajorStep, 0);
  EXPECT_DEFAULT(GuidelineCount, 5);
  EXPECT_DEFAULT(MinZoomDisplayGrid, 400);
  EXPECT_DEFAULT(SelectionGridColor, 0xA0A0A0);
  EXPECT_DEFAULT(PolygonAutoCloseDistance, 10);
  EXPECT_DEFAULT(DefaultMeasureUnit, ieuPixels);
  EXPECT_DEFAULT(MeasureDecimalPlaces, 2);
  EXPECT_DEFAULT(ThumbnailSize, 250);
  EXPECT_DEFAULT(MViewExplorerThumbnailExts,
                 "*.AVI;*.MPG;*.MPEG;*.WMV;*.ASF;*.IVF;*.WM;*.MP4;*.MOV;*.QT;*.RM;*.M2TS;*.MTS;*.MOD;");
  EXPECT_DEFAULT(DefaultLayerShape, iesEllipse);
  EXPECT_DEFAULT(DefaultLayerText, "");
  EXPECT_DEFAULT(DefaultLayerEnableFormatting, false);
  EXPECT_DEFAULT(LayerFastDrawingEffects,
                 TIELayerFastDrawingEffects{ieleNoAntiAlias, ieleNoImageFilters, ieleNoFeathering,
                                            ieleNoRotationFilter, ieleNoSoftShadows,
                                            ieleNoUpdateWhileSizing});
  EXPECT_DEFAULT(LayerCurveQuality, 4);
  EXPECT_DEFAULT(LayerShadowAlphaThreshold, 50);
  EXPECT_DEFAULT(LayerRotationGripMaxDist, 70);
  EXPECT_DEFAULT(IEVectBeingUsed, false);
  EXPECT_DEFAULT(ToolbarsAllowExtraControls, true);
  EXPECT_DEFAULT(PopupMenuImageHue, 0);
  EXPECT_DEFAULT(OpSys, ieosUnknown);
  EXPECT_DEFAULT(UnicodeOS, true);
  EXPECT_DEFAULT(PointerDeviceCount, 0);
  EXPECT_DEFAULT(IsRemoteSession, false);
#undef EXPECT_DEFAULT
  EXPECT_FALSE(s->DefDialogCenter());
  EXPECT_FALSE(s->OnPassword);
  EXPECT_FALSE(s->OnGetLanguageWord);
  // The colour converter exists until the colour-space conversions replace it.
  EXPECT_NE(s->ConvertColorFunction(), nullptr);
}

TEST_F(Settings, ButtonSetDefaults) {
  const TIEGlobalSettings* s = GetGlobalSettings();
  using VB = TVevozAdViewButtons;
  using MB = TVevozAdMViewButtons;
  using LB = TVevozAdLayerMViewButtons;
  using RB = TIERichEditButtons;
#define EXPECT_BUTTONS(Name, ...) EXPECT_EQ(s->Name(), (__VA_ARGS__)) << #Name
#define EXPECT_TOOLBAR(Name, ...) EXPECT_EQ(s->Name().Buttons, (__VA_ARGS__)) << #Name
  EXPECT_TOOLBAR(ImageViewingToolbar, VB{ivbImageOpen, ivbImageSave, ivbImageSeek, ivbImagePrint,
                                         ivbImageZoom, ivbMouseZoomAndScroll, ivbMouseMeasure});
  EXPECT_TOOLBAR(ImageEditingToolbar,
                 VB{ivbImageOpen, ivbImageSave, ivbImageZoom, ivbImageClipboard, ivbMouseZoomAndScroll,
                    ivbMouseSelect, ivbImageEditRotate, ivbImageEditFlip, ivbImageEditOther,
                    ivbImageEditDialogPreview, ivbImageEditColors, ivbImageEditColorPreview,
                    ivbImageEditTools, ivbImageEditUndo});
  EXPECT_TOOLBAR(ImageSelectionToolbar, VB{ivbImageClipboard, ivbImageEditOther, ivbImageEditDialogPreview,
                                           ivbImageEditColors, ivbImageEditColorPreview});
  EXPECT_TOOLBAR(LayerEditingToolbar,
                 VB{ivbImageZoom, ivbImageClipboard, ivbMouseZoomAndScroll, ivbMouseLayerEditing,
                    ivbImageEditUndo, ivbLayersOpenSave, ivbLayersEdit, ivbLayersEditCurrent, ivbLayersGroup,
                    ivbLayersStyle, ivbLayersRotate, ivbLayersSize, ivbLayersFont, ivbLayersFontStyle,
                    ivbLayersFontAlignment, ivbLayersProps, ivbLayersPropsDlg, ivbLayersMoveAndAlign});
  EXPECT_TOOLBAR(LayerSelectionToolbar, VB{ivbLayersStyle, ivbLayersRotate, ivbLayersSize, ivbLayersFont,
                                           ivbLayersFontStyle, ivbLayersProps, ivbLayersPropsDlg});
  EXPECT_TOOLBAR(PdfViewingToolbar, VB{ivbImageOpen, ivbImageSeek, ivbImagePrint, ivbImageZoom,
                                       ivbMouseZoomAndScroll, ivbMouseSelect});
  EXPECT_TOOLBAR(PdfEditingToolbar,
                 VB{ivbImageOpen, ivbImageSave, ivbImageSeek, ivbImagePrint, ivbImageZoom, ivbImageClipboard,
                    ivbMouseZoomAndScroll, ivbMouseSelect, ivbImageEditRotate, ivbImageEditOther});
  EXPECT_TOOLBAR(RichEditorToolbar, RB{irbRichEditFont, irbRichEditFontStyle, irbRichEditAlignment,
                                       irbRichEditBullets, irbRichEditSpellChecking});
  EXPECT_BUTTONS(ImageViewingPopupMenu, VB{ivbImagePrint, ivbImageZoom});
  EXPECT_BUTTONS(ImageEditingPopupMenu, VB{ivbImageZoom, ivbImageClipboard, ivbImageEditRotate,
                                           ivbImageEditOther, ivbImageEditUndo});
  EXPECT_BUTTONS(ImageSelectionPopupMenu, VB{ivbImageClipboard, ivbImageEditOther});
  EXPECT_BUTTONS(LayerEditingPopupMenu, VB{ivbImageZoom, ivbImageClipboard, ivbImageEditUndo, ivbLayersEdit});
  EXPECT_BUTTONS(LayerSelectionPopupMenu,
                 VB{ivbLayersStyle, ivbLayersRotate, ivbLayersSize, ivbLayersProps, ivbLayersPropsDlg});
  EXPECT_BUTTONS(PdfViewingPopupMenu, VB{ivbImagePrint, ivbImageZoom});
  EXPECT_BUTTONS(PdfEditingPopupMenu, VB{ivbImagePrint, ivbImageZoom, ivbImageEditRotate, ivbImageEditOther});
  EXPECT_BUTTONS(MViewDefaultPopupMenu, MB{imbViewStyle, imbViewColumns, imbSorting});
  EXPECT_BUTTONS(MViewSelectionPopupMenu, MB{imbSelect, imbImagePrint, imbImageRotate});
  EXPECT_BUTTONS(FolderMViewDefaultPopupMenu, MB{imbViewStyle, imbViewColumns, imbSorting, imbFolderRefresh,
                                                 imbFolderEdit, imbFolderProperties});
  EXPECT_BUTTONS(FolderMViewSelectionPopupMenu,
                 MB{imbImagePrint, imbImageRotate, imbFileExecute, imbFileClipboard, imbFileProperties});
  EXPECT_BUTTONS(LayerMViewDefaultPopupMenu, LB{ilbViewStyle, ilbViewColumns, ilbLayersEdit, ilbLayersUndo});
  EXPECT_BUTTONS(LayerMViewSelectionPopupMenu,
                 LB{ilbLayersEditCurrent, ilbLayersGroup, ilbLayersRename, ilbLayersProps});
  EXPECT_BUTTONS(RichEditorPopupMenu, RB{irbRichEditSelect, irbRichEditClipboard, irbRichEditUndo});
  EXPECT_BUTTONS(TextEditorPopupMenu,
                 RB{irbRichEditSelect, irbRichEditClipboard, irbRichEditOther, irbRichEditUndo});
#undef EXPECT_BUTTONS
#undef EXPECT_TOOLBAR
}

TEST_F(Settings, CompanionRecordDefaults) {
  const TIEGlobalSettings* s = GetGlobalSettings();
  EXPECT_EQ(s->GridPen().Mode, pmNot);
  EXPECT_EQ(s->GridPen().Style, psSolid);
  EXPECT_EQ(s->GridPen().Width, 1);
  EXPECT_EQ(s->GridPen().Color, clBlack);

  EXPECT_EQ(s->HintStyle().BorderColor, cl3DDkShadow);
  EXPECT_EQ(s->HintStyle().FillColor, 0xFFFFFF);
  EXPECT_EQ(s->HintStyle().Transparency, 128);

  const TIOParamDefaults& io = s->IOParamDefaults();
  EXPECT_FALSE(io.EnableAdjustOrientation);
  EXPECT_FALSE(io.RAW_AutoAdjustColors);
  EXPECT_FALSE(io.RAW_HalfSize);
  EXPECT_FALSE(io.RAW_GetEmbeddedJpeg);
  EXPECT_EQ(io.RAW_EmbeddedJpegMinWidth, 800);
  EXPECT_EQ(io.RAW_EmbeddedJpegMinHeight, 800);
  EXPECT_EQ(io.RAW_EmbeddedJpegLoading, ierlDefault);
  EXPECT_EQ(io.RAW_Interpolation, ieRAWInterpolationLinear);
  EXPECT_TRUE(io.RAW_QuickInterpolate);
  EXPECT_FALSE(io.RAW_UseAutoWB);
  EXPECT_FALSE(io.RAW_UseCameraWB);
  EXPECT_EQ(io.JPEG_DCTMethod, ioJPEG_ISLOW);
  EXPECT_EQ(io.JPEG_Quality, 80);
  EXPECT_EQ(io.JPEG_Scale, ioJPEG_FULLSIZE);
  EXPECT_FALSE(io.PSD_LoadLayers);
  EXPECT_EQ(io.DICOM_Range, iedrAdjust);

  const TIEPdfViewerDefaults& pdf = s->PdfViewerDefaults();
  EXPECT_EQ(pdf.SelectionColor, 0xFF901E);
  EXPECT_EQ(pdf.SelectionMerging, 3);
  EXPECT_EQ(pdf.HighlightColor, 0x328EFE);
  EXPECT_EQ(pdf.FormFieldColor, 0xFF901E);
  EXPECT_EQ(pdf.FormFieldAlpha, 25);
  EXPECT_EQ(pdf.Options,
            (TIEPdfViewerOptions{iepoAutoButtons, iepoAnnotations, iepoOptimizeForLCD, iepoPageLinks}));
  EXPECT_EQ(pdf.DPI, s->SystemDpiX() < 2 ? 72 : s->SystemDpiX());

  const TIEVersion& v = s->VevozAdVersion();
  EXPECT_EQ(v.VersionStr, "12.5.0");
  EXPECT_EQ(v.VIZuzVersionStr, "7.1.0.0");
  EXPECT_EQ(v.Version, 1250);
  EXPECT_EQ(v.Day, 24);
  EXPECT_EQ(v.Month, 8);
  EXPECT_EQ(v.Year, 2023);
  EXPECT_FALSE(v.DateStr.empty());
}

TEST_F(Settings, KeyboardShortcutDefaults) {
  constexpr TShortCut Shift = 0x2000, Ctrl = 0x4000, Alt = 0x8000;
  constexpr TShortCut VK_RETURN = 0x0D, VK_SPACE = 0x20, VK_LEFT = 0x25, VK_UP = 0x26, VK_DOWN = 0x28,
                      VK_DELETE = 0x2E, VK_F2 = 0x71, VK_F4 = 0x73, VK_F5 = 0x74, VK_F10 = 0x79,
                      VK_COMMA = 0xBC, VK_PERIOD = 0xBE, VK_LBRACKET = 0xDB, VK_RBRACKET = 0xDD;
  struct Case {
    TIEKeyboardShortcut index;
    TShortCut keys;
  };
  const Case cases[] = {
      {iesLeftAlign, Ctrl | 'L'},
      {iesCenterAlign, Ctrl | 'E'},
      {iesRightAlign, Ctrl | 'R'},
      {iesJustified, Ctrl | 'J'},
      {iesCopy, Ctrl | 'C'},
      {iesCut, Ctrl | 'X'},
      {iesPaste, Ctrl | 'V'},
      {iesFontSelect, Ctrl | 'D'},
      {iesBold, Ctrl | 'B'},
      {iesItalic, Ctrl | 'I'},
      {iesUnderline, Ctrl | 'U'},
      {iesBackColorSelect, Ctrl | 'G'},
      {iesIncreaseFontSize, Ctrl | VK_PERIOD},
      {iesDecreaseFontSize, Ctrl | VK_COMMA},
      {iesClearFormatting, Ctrl | VK_SPACE},
      {iesSelectAll, Ctrl | 'A'},
      {iesProperties, Alt | VK_RETURN},
      {iesDelete, VK_DELETE},
      {iesSendBackward, Ctrl | VK_LBRACKET},
      {iesBringForward, Ctrl | VK_RBRACKET},
      {iesEditText, VK_F2},
      {iesIncreaseBorder, Ctrl | VK_PERIOD},
      {iesDecreaseBorder, Ctrl | VK_COMMA},
      {iesIncreaseCurve, Alt | VK_UP},
      {iesDecreaseCurve, Alt | VK_DOWN},
      {iesInvertAngle, Alt | 'I'},
      {iesFind, Ctrl | 'F'},
      {iesFindNext, Shift | VK_F4},
      {iesReplace, Ctrl | 'H'},
      {iesRename, VK_F2},
      {iesRefresh, VK_F5},
      {iesOpenParent, Alt | VK_LEFT},
      {iesSystemMenu, Shift | VK_F10},
  };
  ASSERT_EQ(std::size(cases), size_t(IEKeyboardShortcutCount));
  const TIEGlobalSettings* s = GetGlobalSettings();
  for (const Case& c : cases)
    EXPECT_EQ(s->KeyboardShortcuts(c.index), c.keys) << c.index;
}

TEST_F(Settings, MeasureUnitDefaults) {
  const char* names[] = {"pixels",  "inches",     "km",   "m",     "cm",   "mm",
                         "microns", "nanometers", "feet", "yards", "miles"};
  const TIEGlobalSettings* s = GetGlobalSettings();
  for (int u = ieuPixels; u <= ieuMiles; ++u)
    EXPECT_EQ(s->MeasureUnits(static_cast<TIEUnits>(u)), names[u]);
}

TEST_F(Settings, IndexedPropertiesRejectIndexesOutsideTheirRange) {
  TIEGlobalSettings* s = GetGlobalSettings();
  EXPECT_THROW(s->KeyboardShortcuts(static_cast<TIEKeyboardShortcut>(IEKeyboardShortcutCount)), EIEException);
  EXPECT_THROW(s->SetKeyboardShortcuts(static_cast<TIEKeyboardShortcut>(-1), 0), EIEException);
  EXPECT_THROW(s->MeasureUnits(static_cast<TIEUnits>(11)), EIEException);
  EXPECT_THROW(s->SetMeasureUnits(static_cast<TIEUnits>(-1), "x"), EIEException);
  EXPECT_THROW(s->GetFileFormat(0), EIEException);
}

TEST_F(Settings, ModulesAreAllButSix) {
  const TVevozAdModules m = GetGlobalSettings()->VevozAdModules();
  EXPECT_EQ(m.Count(), 74u - 6u);
  for (TVevozAdModule off : {iemoCMS, iemoRegisterQR, iemoNeuralNet, iemoRegisterTPicture,
                             iemoTIFFAdditionalChannel, iemoIEUseFileDialogClass})
    EXPECT_FALSE(m.Contains(off)) << off;
  EXPECT_TRUE(m.Contains(iemoIEView));
  EXPECT_TRUE(m.Contains(iemoMetaListView));
  EXPECT_FALSE(m.Contains(static_cast<TVevozAdModule>(74)));
}

TEST_F(Settings, ColorDialogCustomColorsReadsAsBuiltInsWhenEmpty) {
  TIEGlobalSettings* s = GetGlobalSettings();
  const std::string text = s->ColorDialogCustomColors();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
    lines.push_back(text.substr(start, p - start));
  lines.push_back(text.substr(start));
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines.front(), "ColorA=D670DA");
  EXPECT_EQ(lines[9], "ColorJ=7FFF00");
  EXPECT_EQ(lines.back(), "ColorP=1E69D2");
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i][5], char('A' + i));

  s->SetColorDialogCustomColors("ColorA=FFFFFF");
  EXPECT_EQ(s->ColorDialogCustomColors(), "ColorA=FFFFFF");
  s->SetColorDialogCustomColors("");
  EXPECT_EQ(s->ColorDialogCustomColors(), text);
}

TEST_F(Settings, CustomDialogBackgroundNeedsAnImage) {
  TIEGlobalSettings* s = GetGlobalSettings();
  s->SetDialogBackgroundStyle(iedbCustom);
  EXPECT_EQ(s->DialogBackgroundStyle(), iedbDefault);
  s->SetDialogBackgroundStyle(iedbMetal);
  EXPECT_EQ(s->DialogBackgroundStyle(), iedbMetal);
}

// ---- Colour ----

TEST_F(Settings, RGBToGrayTruncates) {
  TIEGlobalSettings* s = GetGlobalSettings();
  struct Case {
    uint8_t r, g, b;
    int32_t gray;
  };
  const Case cases[] = {
      {255, 0, 0, 53},                                  // 53.55
      {0, 255, 0, 181},                                 // 181.05
      {0, 0, 255, 20},                                  // 20.4
      {255, 255, 255, 255}, {0, 0, 0, 0}, {1, 1, 1, 1}, // exactly 1
      {4, 0, 0, 0},                                     // 0.84
  };
  for (const Case& c : cases) {
    TRGB px;
    px.r = c.r;
    px.g = c.g;
    px.b = c.b;
    EXPECT_EQ(s->RGBToGray(px), c.gray) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  // The coefficients are the application's to change; huge ones do not overflow.
  s->SetRedToGrayCoef(100);
  s->SetGreenToGrayCoef(0);
  s->SetBlueToGrayCoef(0);
  EXPECT_EQ(s->RGBToGray(TRGB{0, 0, 200}), 200);
  s->SetRedToGrayCoef(2000000000);
  EXPECT_EQ(s->RGBToGray(TRGB{0, 0, 1}), 20000000);
}

// ---- Imaging engines ----

TEST(SettingsEngines, ResolutionRules) {
  struct Case {
    TIEImagingEngine in;
    bool native, wic, legacy;
    TIEOpSys os;
    bool lib;
    TIEImagingEngine out;
  };
  const Case cases[] = {
      // JPEG (native and WIC engines) on Windows 10
      {ieenWIC, true, true, false, ieosWin10, false, ieenWIC},
      {ieenLegacy, true, true, false, ieosWin10, false, ieenNative},
      {ieenAuto, true, true, false, ieosWin10, false, ieenNative},
      {ieenAuto, true, true, false, ieosWin10, true, ieenDLL},
      {ieenDLL, true, true, false, ieosWin10, false, ieenDLL},
      // older systems prefer the native engine even with the external library
      {ieenAuto, true, true, false, ieosWinXP, true, ieenNative},
      {ieenAuto, true, true, false, ieosWin2000, true, ieenNative},
      {ieenAuto, true, true, false, ieosWin2003, true, ieenNative},
      {ieenAuto, true, true, false, ieosWinVista, true, ieenDLL},
      // camera RAW (WIC and legacy engines)
      {ieenAuto, false, true, true, ieosWin10, false, ieenWIC},
      {ieenNative, false, true, true, ieosWin10, false, ieenWIC},
      {ieenLegacy, false, true, true, ieosWin10, false, ieenLegacy},
      // nothing at all: the external library is the last resort
      {ieenAuto, false, false, true, ieosUnknown, false, ieenDLL},
      {ieenWIC, true, false, false, ieosUnknown, false, ieenNative},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IEResolveImagingEngine(c.in, c.native, c.wic, c.legacy, c.os, c.lib), c.out)
        << c.in << " native=" << c.native << " wic=" << c.wic << " legacy=" << c.legacy << " os=" << c.os
        << " lib=" << c.lib;
}

TEST_F(Settings, ActiveEnginesOnThisSystem) {
  // No WIC and no external library here.
  EXPECT_FALSE(IEWICAvailable());
  EXPECT_FALSE(VIZuzAvailable(false));
  TIEGlobalSettings* s = GetGlobalSettings();
  s->SetJPEGEngine(ieenWIC);
  EXPECT_EQ(s->ActiveJPEGEngine(false), ieenNative);
  s->SetJPEGEngine(ieenLegacy);
  EXPECT_EQ(s->ActiveJPEGEngine(false), ieenNative);
  s->SetJPEGEngine(ieenDLL); // the setter forgets the cached choice
  EXPECT_EQ(s->ActiveJPEGEngine(false), ieenDLL);
  EXPECT_EQ(s->ActiveJPEGEngine(true), ieenDLL);

  EXPECT_EQ(s->ActivePNGEngine(), ieenNative);
  s->SetJPEG2000Engine(ieenWIC);
  EXPECT_EQ(s->ActiveJPEG2000Engine(), ieenNative);
  // Camera RAW has no native engine and WIC is absent: the external library is named.
  EXPECT_EQ(s->ActiveCameraRawEngine(), ieenDLL);
  s->SetCameraRawEngine(ieenLegacy);
  EXPECT_EQ(s->ActiveCameraRawEngine(), ieenLegacy);

  s->SetImagingEngines(ieenNative);
  EXPECT_EQ(s->JPEGEngine(), ieenNative);
  EXPECT_EQ(s->PNGEngine(), ieenNative);
  EXPECT_EQ(s->JPEG2000Engine(), ieenNative);
  EXPECT_EQ(s->CameraRawEngine(), ieenNative);
  EXPECT_EQ(s->ActiveCameraRawEngine(), ieenDLL); // no native RAW engine
}

// Codecs resolve their engine on the loader threads: the cached choice is shared between them.
TEST_F(Settings, ActiveEnginesResolveFromSeveralThreadsAtOnce) {
  TIEGlobalSettings* s = GetGlobalSettings();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (s->ActiveJPEGEngine(i % 7 == 0) != ieenNative) ++wrong;
        if (s->ActivePNGEngine(false) != ieenNative) ++wrong;
        if (s->ActiveCameraRawEngine(false) != ieenDLL) ++wrong;
      }
    });
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(wrong, 0);
}

// ---- Plug-ins and the loading log ----

TEST_F(Settings, AbsentPlugInsLoadNothing) {
  TIEGlobalSettings* s = GetGlobalSettings();
  EXPECT_EQ(s->RegisterPlugIns(), TIEPlugIns());
  EXPECT_EQ(s->RegisterPlugIns("/nonexistent", TIEPlugIns{iepiPDFium, iepiLanguages}), TIEPlugIns());
  EXPECT_EQ(s->ActivePlugIns(), TIEPlugIns());
  EXPECT_EQ(s->ActivePDFPlugIn(), 0);
  // The attempts are logged, one line each.
  const std::string log = s->DLLLoadingLog();
  EXPECT_NE(log.find("PDFium"), std::string::npos);
  EXPECT_NE(log.find("Languages"), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

TEST_F(Settings, LoadingLogStopsPast2000Characters) {
  TIEGlobalSettings* s = GetGlobalSettings();
  s->SetDLLLoadingLog(std::string(2000, 'a'));
  IEAddToDLLLoadingLog("next");
  EXPECT_EQ(s->DLLLoadingLog(), std::string(2000, 'a') + "next\r\n");
  IEAddToDLLLoadingLog("dropped");
  EXPECT_EQ(s->DLLLoadingLog().size(), 2006u);

  s->SetDLLLoadingLog(std::string(2001, 'a'));
  IEAddToDLLLoadingLog("dropped");
  EXPECT_EQ(s->DLLLoadingLog(), std::string(2001, 'a'));

  // Characters, not bytes: 2000 two-byte characters still take a line.
  std::string wide;
  for (int i = 0; i < 2000; ++i)
    wide += "\xC3\xA9";
  s->SetDLLLoadingLog(wide);
  IEAddToDLLLoadingLog("x");
  EXPECT_EQ(s->DLLLoadingLog(), wide + "x\r\n");
}

TEST_F(Settings, LoadingLogKeepsEveryLineFromConcurrentWriters) {
  GetGlobalSettings();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i)
        IEAddToDLLLoadingLog(std::to_string(t));
    });
  for (auto& th : threads)
    th.join();
  const std::string log = GetGlobalSettings()->DLLLoadingLog();
  EXPECT_EQ(log.size(), 200u * 3); // one digit + CR LF each
}

// ---- Passwords ----

TEST_F(Settings, PasswordRequestsAskHandlersInCreationOrder) {
  TIEGlobalSettings* master = GetGlobalSettings();
  TIEGlobalSettings proxy;
  std::vector<std::string> calls;
  master->OnPassword = [&](TObject*, const std::string& file, int32_t type, std::string& pw, bool& handled) {
    calls.push_back("master " + file + " " + std::to_string(type));
    pw = "ignored"; // not handled: the walk goes on
    handled = false;
  };
  proxy.OnPassword = [&](TObject*, const std::string&, int32_t, std::string& pw, bool& handled) {
    calls.push_back("proxy");
    pw = "secret";
    handled = true;
  };
  std::string password = "stale";
  EXPECT_FALSE(master->IERequestPassword(nullptr, "a.gif", 1, password));
  EXPECT_TRUE(password.empty());
  EXPECT_TRUE(calls.empty());

  EXPECT_TRUE(proxy.IERequestPassword(nullptr, "doc.pdf", 18, password));
  EXPECT_EQ(password, "secret");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "master doc.pdf 18");
  EXPECT_EQ(calls[1], "proxy");

  // Handled with an empty password: no password.
  proxy.OnPassword = [](TObject*, const std::string&, int32_t, std::string& pw, bool& handled) {
    pw.clear();
    handled = true;
  };
  EXPECT_FALSE(master->IERequestPassword(nullptr, "a.zip", 8292, password));
}

TEST_F(Settings, PasswordWithoutHandlerOrPrompt) {
  TIEGlobalSettings* s = GetGlobalSettings();
  std::string password;
  s->SetAutoPromptForPassword(false);
  EXPECT_FALSE(s->IERequestPassword(nullptr, "doc.pdf", 18, password));
  // Prompting needs the desktop's input box.
  s->SetAutoPromptForPassword(true);
  EXPECT_THROW(s->IERequestPassword(nullptr, "doc.pdf", 18, password), EIEException);
}

// ---- Language ----

TEST(SettingsLanguage, LanguageIdsResolveToMessageLanguages) {
  struct Case {
    int32_t primary, sub;
    TMsgLanguage lang;
  };
  const Case cases[] = {
      {1, 1, msArabic},     {4, 2, msChinese},    {4, 1, msChineseTraditional},
      {4, 3, msSystem},     {4, 4, msSystem},     {5, 1, msCzech},
      {6, 1, msDanish},     {7, 1, msGerman},     {8, 1, msGreek},
      {9, 1, msEnglish},    {10, 1, msSpanish},   {11, 1, msFinnish},
      {12, 1, msFrench},    {14, 1, msHungarian}, {16, 1, msItalian},
      {17, 1, msJapanese},  {18, 1, msKorean},    {19, 1, msDutch},
      {20, 1, msNorwegian}, {21, 1, msPolish},    {22, 1, msPortuguese},
      {25, 1, msRussian},   {26, 1, msSerbian},   {29, 1, msSwedish},
      {31, 1, msTurkish},   {36, 1, msSlovenian}, {41, 1, msFarsi},
      {0, 0, msEnglish},    {13, 1, msEnglish},   {30, 1, msEnglish},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IEMsgLanguageFromLangId(c.primary, c.sub), c.lang) << c.primary << "/" << c.sub;
}

TEST(SettingsLanguage, LocaleNamesGiveLanguageIds) {
  struct Case {
    const char* locale;
    int32_t primary, sub;
  };
  const Case cases[] = {
      {"it_IT.UTF-8", 16, 1}, {"de_DE@euro", 7, 1},  {"pt_BR", 22, 1},
      {"nb_NO.UTF-8", 20, 1}, {"zh_CN.UTF-8", 4, 2}, {"zh_TW.Big5", 4, 1},
      {"zh_HK.UTF-8", 4, 3},  {"zh", 4, 2},          {"C", 9, 1},
      {"POSIX", 9, 1},        {"C.UTF-8", 9, 1},     {"", 9, 1},
      {"en_GB", 9, 1},        {"th_TH", 30, 1},      {"xx_YY", 0, 1},
      {"RU_ru", 25, 1},
  };
  for (const Case& c : cases) {
    int32_t p = -1, s = -1;
    IELocaleToLangId(c.locale, p, s);
    EXPECT_EQ(p, c.primary) << c.locale;
    EXPECT_EQ(s, c.sub) << c.locale;
  }
}

TEST_F(Settings, CurrentLanguageFollowsTheLocaleForSystem) {
  TIEGlobalSettings* s = GetGlobalSettings();
  {
    TScopedEnv env("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(s->CurrentMsgLanguage(), msGerman);
    EXPECT_FALSE(s->MsgLanguage_IsEnglish());
    s->SetMsgLanguage(msEnglish);
    EXPECT_TRUE(s->MsgLanguage_IsEnglish());
    EXPECT_EQ(s->CurrentMsgLanguage(), msEnglish);
    s->SetMsgLanguage(msSystem);
  }
  {
    TScopedEnv env("LC_ALL", "zh_HK.UTF-8");
    EXPECT_EQ(s->CurrentMsgLanguage(), msSystem);
  }
  {
    TScopedEnv all("LC_ALL", std::nullopt);
    TScopedEnv msgs("LC_MESSAGES", std::nullopt);
    TScopedEnv lang("LANG", "en_US.UTF-8");
    EXPECT_EQ(s->CurrentMsgLanguage(), msEnglish);
    EXPECT_TRUE(s->MsgLanguage_IsEnglish());
    s->SetMsgLanguage(msItalian);
    EXPECT_EQ(s->CurrentMsgLanguage(), msItalian);
    EXPECT_FALSE(s->MsgLanguage_IsEnglish());
  }
}

TEST_F(Settings, LanguagesOffered) {
  const TMsgLanguages langs = GetGlobalSettings()->GetLanguages();
  ASSERT_EQ(langs.size(), 26u);
  EXPECT_EQ(langs[0], msSystem);
  EXPECT_EQ(langs[1], msEnglish);
  EXPECT_EQ(langs[2], msArabic);
  EXPECT_EQ(langs[25], msTurkish);
  const std::set<TMsgLanguage> unique(langs.begin(), langs.end());
  EXPECT_EQ(unique.size(), 26u);
  EXPECT_EQ(unique.count(msUser), 0u);
}

struct CountingComponent : IIELanguageUpdatable {
  int updates = 0;
  void UpdateLanguage() override { ++updates; }
};

TEST_F(Settings, LanguageChangeUpdatesRegisteredComponentsOnce) {
  TIEGlobalSettings* s = GetGlobalSettings();
  CountingComponent a, b;
  IERegisterLanguageUpdatable(&a);
  IERegisterLanguageUpdatable(&b);
  IERegisterLanguageUpdatable(&a); // registered once only
  s->SetMsgLanguage(msItalian);
  s->SetMsgLanguage(msItalian); // no change, no update
  EXPECT_EQ(a.updates, 1);
  EXPECT_EQ(b.updates, 1);
  IEUnregisterLanguageUpdatable(&b);
  s->SetMsgLanguage(msFrench);
  EXPECT_EQ(a.updates, 2);
  EXPECT_EQ(b.updates, 1);
  IEUnregisterLanguageUpdatable(&a);
}

// ---- Toolbars, image list, formats ----

struct FakeToolbar : TIEToolbarBase {
  explicit FakeToolbar(bool autoUpdate) : fAuto(autoUpdate) {}
  bool AutoUpdate() const override { return fAuto; }
  void UpdateButtons(bool full) override { calls.push_back(full); }
  bool fAuto;
  std::vector<bool> calls;
};

TEST_F(Settings, ToolbarRegistry) {
  TIEGlobalSettings* s = GetGlobalSettings();
  TIEGlobalSettings proxy;
  FakeToolbar automatic(true), manual(false);
  s->AddToolbar(&automatic);
  proxy.AddToolbar(&manual); // one registry, through the master
  s->UpdateToolbars(true);
  EXPECT_EQ(automatic.calls, std::vector<bool>{true});
  EXPECT_TRUE(manual.calls.empty());
  s->RemoveToolbar(&automatic);
  s->RemoveToolbar(&automatic); // not registered any more: nothing happens
  s->UpdateToolbars(false);
  EXPECT_EQ(automatic.calls.size(), 1u);
}

TEST_F(Settings, PopupMenuImagesOffAtHueMinus900) {
  TIEGlobalSettings* s = GetGlobalSettings();
  s->SetPopupMenuImageHue(-900);
  EXPECT_EQ(s->PopupMenuImageList(), nullptr);
  s->SetPopupMenuImageHue(0);
  // The toolbar glyphs lie beside the program (the build copies them there).
  TImageList* list = s->PopupMenuImageList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 138);
  EXPECT_EQ(list->Width(), 24);
  EXPECT_EQ(s->PopupMenuImageList(), list) << "built once";
}

TEST_F(Settings, FileFormatRegistryIsShared) {
  TIEGlobalSettings proxy;
  std::vector<TIEFileFormatInfo*> list(3, nullptr);
  proxy.SetFileFormats(list);
  EXPECT_EQ(GetGlobalSettings()->FileFormatCount(), 3);
  EXPECT_EQ(GetGlobalSettings()->GetFileFormat(2), nullptr);
  EXPECT_THROW(proxy.GetFileFormat(3), EIEException);
  EXPECT_THROW(proxy.GetFileFormat(-1), EIEException);
}

TEST_F(Settings, EscapeClosesTheFormOnly) {
  TIEGlobalSettings* s = GetGlobalSettings();
  char key = 'a';
  EXPECT_NO_THROW(s->GenericFormKeyPressEvent(nullptr, key));
  key = 27;
  EXPECT_THROW(s->GenericFormKeyPressEvent(nullptr, key), EIEException);
}

// ---- Font description ----

TEST(FontDesc, SizeAndHeightAtScreenDpi) {
  TIEFontDesc f;
  f.SetSize(10);
  EXPECT_EQ(f.Height, -13);
  EXPECT_EQ(f.Size(), 10);
  f.Height = -16;
  EXPECT_EQ(f.Size(), 12);
  EXPECT_EQ(f.Size(120), 10); // 9.6 rounds up
  f.Height = 20;              // a cell height gives a negative size
  EXPECT_EQ(f.Size(), -15);
  f.Height = 0;
  EXPECT_EQ(f.Size(), 0);
  TIEFontDesc bold = f;
  bold.Style.Include(fsBold);
  EXPECT_FALSE(bold == f);
  EXPECT_EQ(bold.Style.Bits64(), 1u);
}

} // namespace
