#pragma once
// Enumerations and small records the global settings hold. Several of them are owned by later
// subsystems (the I/O parameters, the shape geometry, the toolbars of the component pack); they
// are declared here until those subsystems take them over.
#include <cstdint>
#include <functional>
#include <string>

#include "core/defs.h"
#include "core/iset.h"
#include "platform/gui/colors.h"
#include "platform/rtl/object.h"

class TIEBitmap;
class TIOParams;

// ---- Imaging engines and plug-ins ----
enum TIEImagingEngine : int { ieenAuto = 0, ieenNative = 1, ieenDLL = 2, ieenWIC = 3, ieenLegacy = 4 };

enum TIEPlugIn : int {
  iepiVIZuz = 0,
  iepiZURidezo = 1,
  iepiLanguages = 2,
  iepiPDFium = 3,
  iepiImageMagick = 4,
  iepiSevenZip = 5
};
using TIEPlugIns = TIESet<TIEPlugIn, 8>;

// ---- Dialogs and display ----
enum TIEDPIScaling : int {
  iedsDisabled = 0,
  iedsEnabled = 1,
  iedsDisabledInternalEx = 2,
  iedsDisabledInternalFontEx = 3
};
enum TIEDialogBackgroundStyle : int { iedbDefault = 0, iedbPaper = 1, iedbMetal = 2, iedbCustom = 3 };

// ---- Input and output ----
enum TIEEXIFInteroperabilityIndexUsage : int { ieiiNone = 0, ieiiApplyOnly = 1, ieiiApplyAndReset = 2 };
enum TIEEXIFMakerNotesHandling : int {
  iemhDiscard = 0,
  iemhDecodeOrDiscardRaw = 1,
  iemhDecodeOrMaintainRaw = 2,
  iemhDecodeAndSaveRaw = 3,
  iemhMaintainRawOnly = 4
};
enum TIEDICOMWindowingStrategy : int {
  iewsUseProvidedPixelRanges = 0,
  iewsCalculateFromBitsStored = 1,
  iewsCalculateFromActualPixels = 2
};
enum TIEClipboardCopyFormat : int { iefVevozAd = 0, iefPNG = 1 };
using TIEClipboardCopyFormats = TIESet<TIEClipboardCopyFormat, 8>;

enum TIERAWEmbeddedJpegLoading : int { ierlDefault = 0, ierlScaled = 1, ierlWIC = 2 };
enum TIERAWInterpolation : int {
  ieRAWInterpolationLinear = 0,
  ieRAWInterpolationVNG = 1,
  ieRAWInterpolationPPG = 2,
  ieRAWInterpolationAHD = 3,
  ieRAWInterpolationDCB = 4
};
enum TIOJPEGDctMethod : int { ioJPEG_ISLOW = 0, ioJPEG_IFAST = 1, ioJPEG_FLOAT = 2 };
enum TIOJPEGScale : int {
  ioJPEG_AUTOCALC = 0,
  ioJPEG_FULLSIZE = 1,
  ioJPEG_HALF = 2,
  ioJPEG_QUARTER = 3,
  ioJPEG_EIGHTH = 4
};
enum TIEDicomRange : int { iedrAdjust = 0, iedrSetBlackWhite = 1 };

// The values a new set of I/O parameters starts from.
struct TIOParamDefaults {
  bool EnableAdjustOrientation = false;
  bool RAW_AutoAdjustColors = false;
  bool RAW_HalfSize = false;
  bool RAW_GetEmbeddedJpeg = false;
  int32_t RAW_EmbeddedJpegMinWidth = 800;
  int32_t RAW_EmbeddedJpegMinHeight = 800;
  TIERAWEmbeddedJpegLoading RAW_EmbeddedJpegLoading = ierlDefault;
  TIERAWInterpolation RAW_Interpolation = ieRAWInterpolationLinear;
  bool RAW_QuickInterpolate = true;
  bool RAW_UseAutoWB = false;
  bool RAW_UseCameraWB = false;
  TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;
  int32_t JPEG_Quality = 80;
  TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
  bool PSD_LoadLayers = false;
  TIEDicomRange DICOM_Range = iedrAdjust;
  friend bool operator==(const TIOParamDefaults&, const TIOParamDefaults&) = default;
};

// ---- PDF viewing ----
enum TIEPdfViewerOption : int {
  iepoAutoButtons = 0,
  iepoAnnotations = 1,
  iepoOptimizeForLCD = 2,
  iepoPageLinks = 3
};
using TIEPdfViewerOptions = TIESet<TIEPdfViewerOption, 8>;

// Starting values of the PDF viewer. DPI is the screen's pixels per inch (72 when below 2); it
// is filled in when the master settings are created.
struct TIEPdfViewerDefaults {
  TColor SelectionColor = 0xFF901E;
  int32_t SelectionMerging = 3;
  TColor HighlightColor = 0x328EFE;
  TColor FormFieldColor = 0xFF901E;
  int32_t FormFieldAlpha = 25;
  TIEPdfViewerOptions Options{iepoAutoButtons, iepoAnnotations, iepoOptimizeForLCD, iepoPageLinks};
  int32_t DPI = 72;
  friend bool operator==(const TIEPdfViewerDefaults&, const TIEPdfViewerDefaults&) = default;
};

// ---- Hints ----
struct TIEHintStyle {
  TColor BorderColor = cl3DDkShadow;
  TColor FillColor = 0xFFFFFF;
  int32_t Transparency = 128;
  friend bool operator==(const TIEHintStyle&, const TIEHintStyle&) = default;
};

// ---- Version of the imaging layer (read-only values) ----
struct TIEVersion {
  std::string VersionStr = "12.5.0";
  std::string DateStr;                     // 24 August 2023 in the process's short date format
  std::string VIZuzVersionStr = "7.1.0.0"; // the version the external imaging library must report
  int32_t Version = 1250;
  int32_t Day = 24;
  int32_t Month = 8;
  int32_t Year = 2023;
};

// ---- Layers ----
enum TIELayerFastDrawingEffect : int {
  ieleNoAntiAlias = 0,
  ieleNoImageFilters = 1,
  ieleNoFeathering = 2,
  ieleNoMasks = 3,
  ieleNoRotationFilter = 4,
  ieleNoSoftShadows = 5,
  ieleNoTextSmoothing = 6,
  ieleNoUpdateWhileSizing = 7
};
using TIELayerFastDrawingEffects = TIESet<TIELayerFastDrawingEffect, 8>;

// The ready-made shapes; ordinals are stored in layer files.
enum TIEShape : int {
  iesEllipse = 0,
  iesHalfEllipse = 1,
  iesQuarterEllipse = 2,
  iesEllipseSegment = 3,
  iesRectangle = 4,
  iesRoundRect = 5,
  iesTriangle = 6,
  iesCorner = 7,
  iesDiamond = 8,
  iesPentagon = 9,
  iesHexagon = 10,
  iesHeptagon = 11,
  iesOctagon = 12,
  iesCustomShape = 13,
  iesStar5 = 14,
  iesStar6 = 15,
  iesCustomStar = 16,
  iesArrowLeft = 17,
  iesArrowRight = 18,
  iesArrowUp = 19,
  iesArrowDown = 20,
  iesArrowLeftRight = 21,
  iesArrowUpDown = 22,
  iesArrowNW = 23,
  iesArrowNE = 24,
  iesArrowSW = 25,
  iesArrowSE = 26,
  iesFatArrowLeft = 27,
  iesFatArrowRight = 28,
  iesFatArrowUp = 29,
  iesFatArrowDown = 30,
  iesShootingArrowNW = 31,
  iesShootingArrowNE = 32,
  iesShootingArrowSW = 33,
  iesShootingArrowSE = 34,
  iesLightningLeft = 35,
  iesLightningRight = 36,
  iesExplosion = 37,
  iesCustomExplosion = 38,
  iesCross = 39,
  iesHeart = 40,
  iesDoubleHeart = 41,
  iesCloud = 42,
  iesMoon = 43,
  iesSpeechBubbleLeftInShort = 44,
  iesSpeechBubbleLeftOutShort = 45,
  iesSpeechBubbleRightInShort = 46,
  iesSpeechBubbleRightOutShort = 47,
  iesSpeechBubbleLeftInLong = 48,
  iesSpeechBubbleLeftOutLong = 49,
  iesSpeechBubbleRightInLong = 50,
  iesSpeechBubbleRightOutLong = 51,
  iesThoughtBubbleLeft = 52,
  iesThoughtBubbleRight = 53,
  iesShield = 54,
  iesBadge = 55,
  iesNamePlate = 56,
  iesFrame = 57,
  iesNarrowFrame = 58,
  iesFatFrame = 59,
  iesCircularFrame = 60,
  iesPinLeft = 61,
  iesPinRight = 62,
  iesMarker = 63,
  iesRainDrop = 64,
  iesBanner = 65,
  iesFemale = 66,
  iesMale = 67,
  iesMusic = 68,
  iesPower = 69,
  iesSmile = 70,
  iesRainbow = 71,
  iesCandy = 72,
  iesSun = 73,
  iesBrooch = 74,
  iesCog = 75,
  iesCog2 = 76,
  iesCustomCog = 77,
  iesAsterisk = 78,
  iesCustomAsterisk = 79,
  iesClover = 80,
  iesFlower = 81,
  iesFlower2 = 82,
  iesCustomFlower = 83,
  iesRadiance = 84,
  iesCustomRadiance = 85,
  iesCustomRadiance2 = 86,
  iesSplat = 87,
  iesCrown = 88,
  iesEnvelope = 89,
  iesHandPointLeft = 90,
  iesHandPointRight = 91,
  iesTagLeft = 92,
  iesTagRight = 93,
  iesTagUp = 94,
  iesTagDown = 95,
  iesTag2Left = 96,
  iesTag2Right = 97,
  iesTag2Up = 98,
  iesTag2Down = 99,
  iesChevronLeft = 100,
  iesChevronRight = 101,
  iesChevronUp = 102,
  iesChevronDown = 103,
  iesSimpleArrowLeft = 104,
  iesSimpleArrowRight = 105,
  iesSimpleArrowUp = 106,
  iesSimpleArrowDown = 107,
  iesSimpleArrowNW = 108,
  iesSimpleArrowNE = 109,
  iesSimpleArrowSW = 110,
  iesSimpleArrowSE = 111,
  iesFlag = 112,
  iesDinosaur = 113,
  iesPineTree = 114,
  iesPalmTree = 115
};
constexpr int IEShapeCount = 116;

// ---- Keyboard shortcuts ----
// A shortcut: virtual-key code in the low byte, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
using TShortCut = uint16_t;
enum TIEKeyboardShortcut : int {
  iesLeftAlign = 0,
  iesCenterAlign = 1,
  iesRightAlign = 2,
  iesJustified = 3,
  iesCopy = 4,
  iesCut = 5,
  iesPaste = 6,
  iesFontSelect = 7,
  iesBold = 8,
  iesItalic = 9,
  iesUnderline = 10,
  iesBackColorSelect = 11,
  iesIncreaseFontSize = 12,
  iesDecreaseFontSize = 13,
  iesClearFormatting = 14,
  iesSelectAll = 15,
  iesProperties = 16,
  iesDelete = 17,
  iesSendBackward = 18,
  iesBringForward = 19,
  iesEditText = 20,
  iesIncreaseBorder = 21,
  iesDecreaseBorder = 22,
  iesIncreaseCurve = 23,
  iesDecreaseCurve = 24,
  iesInvertAngle = 25,
  iesFind = 26,
  iesFindNext = 27,
  iesReplace = 28,
  iesRename = 29,
  iesRefresh = 30,
  iesOpenParent = 31,
  iesSystemMenu = 32
};
constexpr int IEKeyboardShortcutCount = 33;

// ---- Modules of the component pack ----
enum TVevozAdModule : int {
  iemoIEView = 0,
  iemoIEVect = 1,
  iemoIEIntegrateIEVect = 2,
  iemoMultiView = 3,
  iemoFolderMView = 4,
  iemoMViewAnimation = 5,
  iemoShellComponents = 6,
  iemoLayers = 7,
  iemoLayerProps = 8,
  iemoInteractiveTools = 9,
  iemoPdfViewer = 10,
  iemoAcquisition = 11,
  iemoWPD = 12,
  iemoDB = 13,
  iemoIPDialog = 14,
  iemoOpenSaveDialogs = 15,
  iemoIODialog = 16,
  iemoPrinting = 17,
  iemoPrintDialogs = 18,
  iemoWIC = 19,
  iemoDirectShow = 20,
  iemoMMF = 21,
  iemoCMS = 22,
  iemoTransitionEffects = 23,
  iemoExtraTransitionEffects = 24,
  iemoPresetImages = 25,
  iemoRegisterQR = 26,
  iemoBufferedStream = 27,
  iemoNeuralNet = 28,
  iemoResourceExtractor = 29,
  iemoImagingAnnot = 30,
  iemoVevozAdAnnot = 31,
  iemoTiffHandler = 32,
  iemoFFT = 33,
  iemoRFBProtocol = 34,
  iemoUseGdiPlus = 35,
  iemoSlippyMap = 36,
  iemoShellThumbnails = 37,
  iemoActions = 38,
  iemoEquirectangularRenderer = 39,
  iemoHashing = 40,
  iemoVFW = 41,
  iemoRichText = 42,
  iemoRichEditObjectSupport = 43,
  iemoRichEditFindAndReplace = 44,
  iemoToolbars = 45,
  iemoPopups = 46,
  iemoExtraControls = 47,
  iemoTGraphic = 48,
  iemoCanRegisterTPicture = 49,
  iemoIEPenSupport = 50,
  iemoRawFormats = 51,
  iemoDicom = 52,
  iemoIEN = 53,
  iemoMetaFiles = 54,
  iemoICOWriting = 55,
  iemoSVGWriting = 56,
  iemoPSD = 57,
  iemoZLib = 58,
  iemoAVI = 59,
  iemoMiscPlugins = 60,
  iemoNativeJPEG = 61,
  iemoPNG = 62,
  iemoNativePNG = 63,
  iemoJPEG2000 = 64,
  iemoNativeJPEG2000 = 65,
  iemoPDF = 66,
  iemoTwainTaskWindows = 67,
  iemoRegisterTPicture = 68,
  iemoCheckVIZuzVersion = 69,
  iemoTIFFAdditionalChannel = 70,
  iemoIEUseFileDialogClass = 71,
  iemoOptimizeIEMView = 72,
  iemoMetaListView = 73
};
using TVevozAdModules = TIESet<TVevozAdModule, 128>;

// ---- Toolbars and context menus of the component pack ----
// The pack builds the bars; the settings only hold which buttons they start with.
enum TVevozAdViewButton : int {
  ivbImageOpen = 0,
  ivbImageSave = 1,
  ivbImageSeek = 2,
  ivbImagePrint = 3,
  ivbImageZoom = 4,
  ivbImageClipboard = 5,
  ivbImageEditRotate = 6,
  ivbImageEditFlip = 7,
  ivbImageEditOther = 8,
  ivbImageEditDialogPreview = 9,
  ivbImageEditColors = 10,
  ivbImageEditColorPreview = 11,
  ivbImageEditTools = 12,
  ivbImageEditUndo = 13,
  ivbMouseZoomAndScroll = 14,
  ivbMouseSelect = 15,
  ivbMouseMeasure = 16,
  ivbMouseLayerEditing = 17,
  ivbLayersOpenSave = 18,
  ivbLayersEdit = 19,
  ivbLayersEditCurrent = 20,
  ivbLayersGroup = 21,
  ivbLayersStyle = 22,
  ivbLayersRotate = 23,
  ivbLayersSize = 24,
  ivbLayersFont = 25,
  ivbLayersFontStyle = 26,
  ivbLayersFontAlignment = 27,
  ivbLayersProps = 28,
  ivbLayersPropsDlg = 29,
  ivbLayersMoveAndAlign = 30
};
using TVevozAdViewButtons = TIESet<TVevozAdViewButton, 64>;

enum TVevozAdMViewButton : int {
  imbViewStyle = 0,
  imbViewColumns = 1,
  imbSorting = 2,
  imbSelect = 3,
  imbImagePrint = 4,
  imbImageRotate = 5,
  imbFolderRefresh = 6,
  imbFolderEdit = 7,
  imbFolderProperties = 8,
  imbFileExecute = 9,
  imbFileClipboard = 10,
  imbFileProperties = 11
};
using TVevozAdMViewButtons = TIESet<TVevozAdMViewButton, 32>;

enum TVevozAdLayerMViewButton : int {
  ilbViewStyle = 0,
  ilbViewColumns = 1,
  ilbLayersEdit = 2,
  ilbLayersUndo = 3,
  ilbLayersEditCurrent = 4,
  ilbLayersGroup = 5,
  ilbLayersRename = 6,
  ilbLayersProps = 7
};
using TVevozAdLayerMViewButtons = TIESet<TVevozAdLayerMViewButton, 32>;

enum TIERichEditButton : int {
  irbRichEditFont = 0,
  irbRichEditFontStyle = 1,
  irbRichEditAlignment = 2,
  irbRichEditBullets = 3,
  irbRichEditSpellChecking = 4,
  irbRichEditSelect = 5,
  irbRichEditClipboard = 6,
  irbRichEditOther = 7,
  irbRichEditUndo = 8
};
using TIERichEditButtons = TIESet<TIERichEditButton, 32>;

struct TVevozAdViewToolbarParams {
  TVevozAdViewButtons Buttons;
  friend bool operator==(const TVevozAdViewToolbarParams&, const TVevozAdViewToolbarParams&) = default;
};
struct TIERichEditToolbarParams {
  TIERichEditButtons Buttons;
  friend bool operator==(const TIERichEditToolbarParams&, const TIERichEditToolbarParams&) = default;
};

// A toolbar registered with the settings. UpdateToolbars rebuilds those whose AutoUpdate is on.
class TIEToolbarBase : public TObject {
public:
  virtual bool AutoUpdate() const = 0;
  virtual void UpdateButtons(bool FullUpdate) = 0;
};

// ---- Events and hooks ----
// Asked for the password of an encrypted PDF (iofPDF) or ZIP (iofZIP) file.
using TIEPasswordEvent = std::function<void(TObject* Sender, const std::string& Filename, int32_t FileType,
                                            std::string& Password, bool& Handled)>;
// Toolbar and menu hooks of the component pack: the sender, the button id, and whether to go on.
using TIEAddButtonEvent = std::function<void(TObject* Sender, int32_t ButtonID, bool& Allow)>;
using TIEAddCustomButtonEvent = std::function<void(TObject* Sender, int32_t Index, bool& Allow)>;
using TIEActionEvent = std::function<void(TObject* Sender, int32_t ButtonID, bool& Handled)>;
// May replace the glyph of a toolbar button (the list's owner, the resource id, the bitmap).
using TIEAddButtonImageEvent = std::function<void(TObject* Sender, int32_t ID, TIEBitmap*& Bitmap)>;
// Positions a dialog form before it is shown.
using TIEDialogCenter = std::function<void(TObject* Form)>;
// Converts one row of ImageWidth pixels between two colour spaces; IOParams may be null.
using TIEConvertColorFunction = void (*)(const void* InputScanline, TIECMSColorSpace InputColorSpace,
                                         void* OutputScanline, TIECMSColorSpace OutputColorSpace,
                                         int32_t ImageWidth, TIOParams* IOParams);
// The settings' default converter. It reads the image parameters' colour profiles, so the I/O
// model defines it (io/io_params_color.cpp); the settings only hold its address.
void DefaultConvertColor(const void* InputScanline, TIECMSColorSpace InputColorSpace, void* OutputScanline,
                         TIECMSColorSpace OutputColorSpace, int32_t ImageWidth, TIOParams* IOParams);
