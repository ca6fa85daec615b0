/*
 * Defines the plain types that the imaging code passes around: packed pixels, geometry,
 * enumerations, sets built on them and a few API-shaped records. The pixel records are laid over
 * raw row memory, so their field order and size are part of the contract. TIEPixelFormat selects
 * entries in the tables of defs.cpp, which ties its numbers to them. The enumerations are
 * unscoped, so every enumerator shares one namespace and needs a name unique across the header.
 */
#pragma once
// The shared vocabulary of the imaging layer: pixel records, points and rectangles,
// pointer-addressed arrays, and the widely used enumerations.
#include <cstdint>
#include <string>
#include <vector>

#include "core/iset.h"
#include "platform/rtl/types.h"

// ---- Pixel records: packed, rows are addressed as arrays of them ----
#pragma pack(push, 1)
struct TRGB {
  // Blue comes first in memory, as in Windows bitmaps, so red is at byte offset 2.
  uint8_t b, g, r;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};
struct TRGBA {
  // The same order as TRGB with a fourth byte after it, so the first three bytes of a pixel can be
  // read alike in both.
  uint8_t b, g, r, a;
  friend bool operator==(const TRGBA&, const TRGBA&) = default;
};
struct TRGB48 {
  // Red comes first here, the reverse of TRGB. Converting between them has to go by field name;
  // copying channel by channel in memory order would swap red and blue.
  uint16_t r, g, b;
  friend bool operator==(const TRGB48&, const TRGB48&) = default;
};
struct TCMYK {
  // One byte per ink in the order of the name, four bytes to a pixel like TRGBA, so size alone
  // does not tell the two apart.
  uint8_t c, m, y, k;
  friend bool operator==(const TCMYK&, const TCMYK&) = default;
};
struct TCIELab {
  // The lightness is unsigned and holds L scaled by 2.55, while a and b are signed and centred on
  // 0. Reading a or b as uint8_t would turn -5 into 251.
  uint8_t l;
  int8_t a, b;
  friend bool operator==(const TCIELab&, const TCIELab&) = default;
};
#pragma pack(pop)
// Row code steps by these sizes; a padded or added field would shift every pixel after the first,
// so it stops the build here instead.
static_assert(sizeof(TRGB) == 3 && sizeof(TRGBA) == 4 && sizeof(TRGB48) == 6);
static_assert(sizeof(TCMYK) == 4 && sizeof(TCIELab) == 3);

using PRGB = TRGB*;
using PRGBA = TRGBA*;
using PRGB48 = TRGB48*;
using PCMYK = TCMYK*;
using PCIELab = TCIELab*;
using pboolean = bool*;

// ---- Geometry records ----
struct TIEPoint {
  // Two int32_t with no padding, since arrays of points are reached through a bare pointer.
  int32_t X = 0, Y = 0;
  friend bool operator==(const TIEPoint&, const TIEPoint&) = default;
};
struct TDPoint {
  double X = 0, Y = 0;
  friend bool operator==(const TDPoint&, const TDPoint&) = default;
};
struct TDRect {
  // Nothing orders the sides, so Right may be less than Left; code that needs a width has to allow
  // for a negative one.
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  TDPoint TopLeft() const { return {Left, Top}; }
  TDPoint BottomRight() const { return {Right, Bottom}; }
  // Moves one corner and leaves the other in place, so the size changes. IEOffsetDRect moves the
  // whole rectangle.
  void SetTopLeft(TDPoint p) { Left = p.X; Top = p.Y; }
  void SetBottomRight(TDPoint p) { Right = p.X; Bottom = p.Y; }
  friend bool operator==(const TDRect&, const TDRect&) = default;
};
// A rectangle by origin and size, not by two corners.
struct TIERectangle {
  // The right edge is x + width, not a stored field, so changing x alone moves the rectangle
  // without resizing it, unlike changing Left in TDRect.
  int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const TIERectangle&, const TIERectangle&) = default;
};
struct TIEQuadCoords {
  // Four free corners, each an x and y with the same digit; no field forces them to form a
  // rectangle.
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
  friend bool operator==(const TIEQuadCoords&, const TIEQuadCoords&) = default;
};

// Pointer-addressed arrays: rows and point lists are reached through these, never allocated whole.
using TRGBROW = TRGB;
using PRGBROW = TRGB*;
using pIntegerArray = int32_t*;
using pint64array = int64_t*;
using PDoubleArray = double*;
using PPointerArray = void**;
using PPointArray = TPoint*;
using PIEPointArray = TIEPoint*;
using PDPointArray = TDPoint*;

// Length-counted arrays.
using TIEArrayOfByte = std::vector<uint8_t>;
using TIEArrayOfAnsiChar = std::vector<char>;
using TIEArrayOfInteger = std::vector<int32_t>;
using TIEArrayOfDWord = std::vector<uint32_t>;
using TIEArrayOfPointer = std::vector<void*>;
using TIEArrayOfDouble = std::vector<double>;
using TIEArrayOfSingle = std::vector<float>;
using TIEArrayOfTRGB = std::vector<TRGB>;
using TIEArrayOfTPoint = std::vector<TPoint>;
using TIEDPointArray = std::vector<TDPoint>;
using TDRectArray = std::vector<TDRect>;

// ---- Pixel format ----
enum TIEPixelFormat : int {
  // These numbers index the tables in defs.cpp, so renumbering or inserting a format in the middle
  // would give others the wrong depth and name.
  ieNull = 0,
  ie1g = 1,
  ie8p = 2,
  ie8g = 3,
  ie16g = 4,
  ie24RGB = 5,
  ie32f = 6,
  ieCMYK = 7,
  ie48RGB = 8,
  ieCIELab = 9,
  ie32RGB = 10
};
// One more than the last format. Raising it without filling the tables still compiles: the missing
// entries become 0 bits, 0 channels and a null name.
constexpr int IEPixelFormatCount = 11;
using TIEPixelFormatSet = TIESet<TIEPixelFormat, 16>;

// The enumeration's name ("ie24RGB"), for messages; "pixel format N" for a value outside it.
std::string IEPixelFormatName(TIEPixelFormat pf);
// Bits of the whole pixel, all channels together: 48 for ie48RGB. A value outside the enumeration
// gives 0, the same as ieNull.
int IEBitsPerPixel(TIEPixelFormat pf);
// Counts stored channels, so a palette index in ie8p counts as one, and ie32RGB counts four
// although its name lists three.
int IEChannelsPerPixel(TIEPixelFormat pf);
// Bytes of one whole pixel: 0 for ie1g (its pixels are bits) and ieNull.
int32_t IEPixelBytes(TIEPixelFormat pf);
// Bytes of a row that hold pixels, without padding: ceil(Width x BitCount / 8).
int64_t IEUsedRowBytes(int32_t Width, int32_t BitCount);

// ---- Resampling and zoom filters ----
enum TResampleFilter : int {
  rfNone = 0,
  rfTriangle = 1,
  rfHermite = 2,
  rfBell = 3,
  rfBSpline = 4,
  rfLanczos3 = 5,
  rfMitchell = 6,
  rfNearest = 7,
  rfLinear = 8,
  rfFastLinear = 9,
  rfBilinear = 10,
  rfBicubic = 11,
  rfProjectBW = 12,
  rfProjectWB = 13,
  rfWICNearestNeighbor = 14,
  rfWICLinear = 15,
  rfWICCubic = 16,
  rfWICFant = 17,
  rfWICCubicHQ = 18
};

// ---- Sets with their own element names ----
enum TIEDataAccessItem : int { iedRead, iedWrite };
using TIEDataAccess = TIESet<TIEDataAccessItem, 8>;
// These are channel numbers, not byte offsets: red is 0 here but sits at offset 2 in TRGB.
enum TIEChannel : int { iecRed = 0, iecGreen = 1, iecBlue = 2 };
using TIEChannels = TIESet<TIEChannel, 8>;
enum TIEFileDragDropAction : int { iedaCopy, iedaMove };
using TIEFileDragDropActions = TIESet<TIEFileDragDropAction, 8>;
enum THistogramKindItem : int { hkRed, hkGreen, hkBlue, hkGray, hkHue };
using THistogramKind = TIESet<THistogramKindItem, 8>;
// ppALL is an element with its own value, not a mask of the others, so code testing for one page
// has to test for ppALL as well if it is to count.
enum TPreviewParamsItem : int { ppALL, ppAUTO, ppJPEG, ppTIFF, ppGIF, ppBMP, ppPCX, ppPNG, ppTGA, ppJ2000, ppPDF };
using TPreviewParams = TIESet<TPreviewParamsItem, 16>;
enum TIOPreviewsParamsItems : int { ioppDefaultLockPreview = 0, ioppApplyButton = 1 };
using TIOPreviewsParams = TIESet<TIOPreviewsParamsItems, 8>;
enum TIEListChange : int { ielItems, ielRange, ielCurrentValue };
using TIEListChanges = TIESet<TIEListChange, 8>;

// ---- Other shared enumerations ----
enum TIEMTruncSide : int { iemtsLeft = 0, iemtsRight = 1 };
enum TIEDitherMethod : int { ieOrdered = 0, ieThreshold = 1, ieDithering = 2 };
enum TIEHAlign : int { iehLeft = 0, iehCenter = 1, iehRight = 2 };
enum TIEVAlign : int { ievTop = 0, ievCenter = 1, ievBottom = 2 };
// ieosUnknown has the highest number, so a test such as "at least ieosWin7" also accepts an
// unknown system unless that is ruled out first.
enum TIEOpSys : int {
  ieosWin95 = 0, ieosWin98 = 1, ieosWinME = 2, ieosWinNT4 = 3, ieosWin2000 = 4, ieosWinXP = 5,
  ieosWin2003 = 6, ieosWinVista = 7, ieosWin7 = 8, ieosWin8 = 9, ieosWin10 = 10, ieosUnknown = 11
};
enum TIEAntialiasMode : int { ierNone = 0, ierFast = 1, ierBilinear = 2, ierBicubic = 3 };
// Zero is a horizontal flip, not the absence of one; a zero-filled field therefore asks for a
// flip, and fdNone has to be set explicitly.
enum TFlipDir : int { fdHorizontal = 0, fdVertical = 1, fdNone = 2 };
enum TIEDialogsMeasureUnit : int {
  ieduInches = 0, ieduCm = 1, ieduSelectableDefInches = 2, ieduSelectableDefCm = 3
};
enum TIECropAlgorithm : int { iecaSkewedDocument = 0, iecaAngledPhoto = 1 };
// Three states: enAuto is nonzero, so using the value as a plain condition would treat it like
// enTrue.
enum TIEEnabled : int { enFalse = 0, enTrue = 1, enAuto = 2 };
enum TIEShowFormats : int {
  iesfImagesAndVideos = 0, iesfImagesOnly = 1, iesfVideosOnly = 2, iesfAllOnly = 3,
  iesfLayerFormatsOnly = 4, iesfLayerFormatsPriority = 5, iesfMultiImagesAndVideos = 6,
  iesfMultiImagesOnly = 7
};
enum TIEMagnifyStyle : int { iemRectangle = 0, iemEllipse = 1 };
enum TIEMagnifySource : int { iemBackgroundLayer = 0, iemCanvas = 1 };
enum TIECMSColorSpace : int {
  iecmsRGB = 0, iecmsBGR = 1, iecmsCMYK = 2, iecmsCMYK6 = 3, iecmsCIELab = 4, iecmsGray8 = 5,
  iecmsGray16 = 6, iecmsRGB48 = 7, iecmsRGB48_SE = 8, iecmsYCBCR = 9
};
enum TIELineEndShape : int {
  ieesNone = 0, ieesArrow = 1, ieesCircle = 2, ieesDiamond = 3, ieesArrow2 = 4,
  ieesReverseArrow = 5, ieesBar = 6, ieesDot = 7
};
enum TIELineLabelPos : int {
  ielpHide = 0, ielpAtStart = 1, ielpAtEnd = 2, ielpAbove = 3, ielpBelow = 4,
  ielpAutoAbove = 5, ielpAutoBelow = 6
};
enum TIEAngleMode : int { ieaNormal = 0, ieaInverted = 1, ieaSmallOnly = 2, ieaLargeOnly = 3 };
enum TIETextOverflow : int { ieoTruncate = 0, ieoShrink = 1, ieoHide = 2 };
enum TIEFolderFileTypes : int { iefAllImages = 0, iefAllImagesAndVideos = 1, iefAllFiles = 2, iefCustom = 3 };
enum TIEDefaultFolder : int {
  iedfNone = 0, iedfDesktop = 1, iedfDrives = 2, iedfRootDir = 3, iedfMyDocuments = 4,
  iedfMyPictures = 5, iedfMyVideos = 6, iedfDevices = 7, iedfAppExe = 8, iedfSpecified = 9
};
enum THistogramScale : int { iehsLinear = 0, iehsLinearClipped = 1, iehsLogarithmic = 2 };
enum TIEBackgroundStyle : int {
  iebsSolid = 0, iebsHorizontal = 1, iebsVertical = 2, iebsFDiagonal = 3, iebsBDiagonal = 4,
  iebsCross = 5, iebsDiagCross = 6, iebsChessboard = 7, iebsDiagonals = 8, iebsCropped = 9,
  iebsCropShadow = 10, iebsGradient = 11, iebsSoftShadow = 12, iebsPhotoLike = 13,
  iebsBlurredImage = 14, iebsPaper = 15, iebsMetal = 16
};
enum TIEGradientDir : int { gdHorizontal = 0, gdVertical = 1 };
enum TIEGDIPlusGradient : int {
  gpgNone = 0, gpgHorizontal = 1, gpgVertical = 2, gpgHorzCenter = 3, gpgVertCenter = 4,
  gpgDiagonal = 5, gpgDiagonal2 = 6, gpgDiagCenter = 7, gpgDiagCenter2 = 8, gpgLeft = 9,
  gpgRight = 10, gpgTop = 11, gpgBottom = 12, gpgTopLeft = 13, gpgTopRight = 14,
  gpgBottomLeft = 15, gpgBottomRight = 16
};
enum TIEGPPenStyle : int {
  iegpSolid = 0, iegpDash = 1, iegpDot = 2, iegpDashDot = 3, iegpDashDotDot = 4,
  iegpNarrowDash = 5, iegpWideDash = 6
};
// The order does not follow size, with kilometres before metres and feet after nanometres, so
// comparing two units by number says nothing about which is larger.
enum TIEUnits : int {
  ieuPixels = 0, ieuInches = 1, ieuKM = 2, ieuMeters = 3, ieuCentimeters = 4, ieuMillimeters = 5,
  ieuMicrons = 6, ieuNanometers = 7, ieuFeet = 8, ieuYards = 9, ieuMiles = 10
};
enum TIEFontQuality : int {
  iefqAntialiased = 0, iefqClearType = 1, iefqClearTypeNatural = 2, iefqDefault = 3,
  iefqDraft = 4, iefqNonAntialiased = 5, iefqProof = 6
};
// Right is 1 and centre is 2, the opposite of TIEHAlign; a cast between the two would swap them.
enum TIEAlignment : int { iejLeft = 0, iejRight = 1, iejCenter = 2, iejJustify = 3 };
// Bottom and centre are likewise swapped against TIEVAlign, so convert by name.
enum TIELayout : int { ielTop = 0, ielBottom = 1, ielCenter = 2 };
enum TIECurve : int {
  iecNone = 0, iecEllipse = 1, iecCosine = 2, iecVertical = 3, iecHorizontal = 4, iecArc = 5
};
enum TIEMediaFountationNotifyType : int { iemfnFRAME = 0, iemfnSTARTINGCAPTURE = 1, iemfnENDOFSTREAM = 2 };
enum TIEShadowPosition : int {
  iespTopLeft = 0, iespTopRight = 1, iespBottomLeft = 2, iespBottomRight = 3, iespAll = 4, iespInner = 5
};
// Starts with the combined curve, so each single channel is one higher than in TIEChannel: red is
// 1 here and 0 there.
enum TIECurveChannel : int { ieccRGB = 0, ieccRed = 1, ieccGreen = 2, ieccBlue = 3 };
// As an element of the set below, peAll has the value 0 and is separate from the others. The
// highest value, 23, stays under the 32 given to TIESet.
enum TPreviewEffect : int {
  peAll = 0, peContrast = 1, peHSV = 2, peHSL = 3, peRGB = 4, peUserFilt = 5, peEqualize = 6,
  peBumpMap = 7, peLens = 8, peMorph = 9, peRotate = 10, peFFT = 11, peGamma = 12, peSharpen = 13,
  peResize = 14, peSoftShadow = 15, peAutoEnhance = 16, peCrop = 17, peColorCurve = 18,
  peLevels = 19, peSmoothing = 20, pePixelize = 21, peOtherColor = 22, peOtherEffects = 23
};
using TPreviewEffects = TIESet<TPreviewEffect, 32>;

// ---- Other shared records ----
struct TIELayerMagnification {
  // The defaults are off and a rate of 0, so turning Enabled on does not by itself supply a rate.
  bool Enabled = false;
  double Rate = 0;
  TIEMagnifyStyle Style = iemRectangle;
  TIEMagnifySource Source = iemBackgroundLayer;
};

struct TIEEndShapeDrawInfo {
  TIELineEndShape Shape = ieesNone;
  // The array is fixed at four points, so PointCount has to stay within 0..4.
  TPoint Points[4] = {};
  int32_t PointCount = 0;
};

// The header of a 1-bit DIB (used for masks): the eleven BITMAPINFOHEADER fields and two
// palette entries. Written field by field where it is stored.
struct TIERGBQuad {
  // Blue first, the order in which a DIB stores its palette entries.
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
struct TBitmapInfoHeader256 {
  // 40 is the size of the eleven header fields alone; the palette after them is not counted. The
  // whole record takes 48 bytes.
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  // Starts at 0, so whoever fills the header has to set the depth along with the width and height.
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
  // Two entries, enough for 1-bit pixels, whatever the number in the type's name suggests.
  TIERGBQuad Palette[2];
};

// A 3x3 convolution kernel.
struct TGraphFilter {
  int32_t Values[3][3] = {};
  // Starts at 1 so that dividing by it is defined even for a kernel whose divisor was left alone.
  int32_t Divisor = 1;
};

// The colour union of the colour-management API: 16-bit words per channel in one 8-byte cell.
struct TIECMSRGBCOLOR { uint16_t red, green, blue; };
struct TIECMSCMYKCOLOR { uint16_t cyan, magenta, yellow, black; };
struct TIECMSXYZCOLOR { uint16_t X, Y, Z; };
struct TIECMSYxyCOLOR { uint16_t Y, x, y_; };
struct TIECMSLabCOLOR { uint16_t L, a, b; };
struct TIECMSGENERIC3CHANNEL { uint16_t ch1, ch2, ch3; };
struct TIECMSNAMEDCOLOR { uint32_t dwIndex; };
struct TIECMSHiFiCOLOR { uint8_t channel[8]; };
struct TIECMSAlignment { uint32_t reserved1, reserved2; };
// All members share the same eight bytes, so the one to read is the one last written; the union
// does not record which that is. Writing gray sets only two of the bytes and leaves the rest as
// they were.
union TIECMSCOLOR {
  uint16_t gray;
  TIECMSRGBCOLOR rgb;
  TIECMSCMYKCOLOR cmyk;
  TIECMSXYZCOLOR XYZ;
  TIECMSYxyCOLOR Yxy;
  TIECMSLabCOLOR Lab;
  TIECMSGENERIC3CHANNEL gen3ch;
  TIECMSNAMEDCOLOR named;
  TIECMSHiFiCOLOR hifi;
  TIECMSAlignment align;
};
// Arrays of colours are stepped through by this size, so a larger member must not be added to the
// union.
static_assert(sizeof(TIECMSCOLOR) == 8);

struct TIEGESTURECONFIG {
  uint32_t dwID = 0, dwWant = 0, dwBlock = 0;
};

// ---- Point and rectangle helpers ----
TDPoint IEMakeDPoint(double x, double y);
TPoint IEDPointToPoint(const TDPoint& p);  // rounds each coordinate, halves to even
TDPoint IEPointToDPoint(const TPoint& p);
void IEOffsetDPoint(TDPoint& p, double dx, double dy);
void IEClearDPoint(TDPoint& p);
TDRect IEMakeDRect(double left, double top, double right, double bottom);
// Adds the same distance to opposite sides, so the size is kept apart from double rounding.
void IEOffsetDRect(TDRect& r, double dx, double dy);
void IEClearDRect(TDRect& r);
TRect IEDRectToRect(const TDRect& r);  // rounds each coordinate, halves to even

// Reverses the bit order of a byte in place (bit 7 becomes bit 0), by table.
void IEReverseBitsInByte(uint8_t& b);
