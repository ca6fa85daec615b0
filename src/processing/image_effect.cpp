// TIEImageEffect: defaults, group copies, named properties and the one-line text form.
#include "processing/image_effect.h"

#include <cstdlib>
#include <vector>

#include "core/color_helpers.h"
#include "core/dictionary.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "core/wide_strings.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"
#include "processing/filter_presets.h"

namespace {

// The desktop toolkit's colour parser: a colour name or a number, anything else is refused.
TColor ParseColor(const std::string& Text) {
  // The parser reports failure only by returning the default it was given, so two different
  // defaults expose it: bad text yields 0 and 1, while valid text yields the same colour twice. A
  // single default of 0 could not be told apart from a real colour 0.
  const TColor a = IEStrToColorDef(Text, 0), b = IEStrToColorDef(Text, 1);
  if (a != b) throw EIEException("'" + Text + "' is not a valid integer value");
  return a;
}

// One named property: its text and its parser. Captureless lambdas keep the table constant.
struct TEffectKey {
  // Must be in upper case and without the "IPP_" prefix, since lookups compare it exactly with a
  // key that CleanKey has already normalised.
  const char* Name;
  std::string (*Get)(const TIEImageEffect&);
  // Most setters are lenient: text that does not parse stores the fallback given in the table, not
  // the field's present value. Colours that go through ParseColor throw instead.
  void (*Set)(TIEImageEffect&, const std::string&);
};

// K is the key, F the field and D the fallback for unreadable text. F is pasted after "e.", so a
// nested member such as UserFilter_Values.Divisor works as well.
#define IE_KEY_INT(K, F, D)                                                                                    \
  {K, [](const TIEImageEffect& e) { return std::to_string(e.F); },                                            \
   [](TIEImageEffect& e, const std::string& v) { e.F = StrToIntDef(v, D); }}
// Keeps the low eight bits instead of clamping: "300" stores 44 and "-1" stores 255.
#define IE_KEY_BYTE(K, F, D)                                                                                   \
  {K, [](const TIEImageEffect& e) { return std::to_string(e.F); },                                            \
   [](TIEImageEffect& e, const std::string& v) { e.F = uint8_t(uint32_t(StrToIntDef(v, D)) & 0xFF); }}
// Enums travel as their ordinals, so renumbering one changes the meaning of saved text. The number
// is cast without a range check, and code that indexes by such a value has to check it, as
// TextKeys does.
#define IE_KEY_ENUM(K, F, T, D)                                                                                \
  {K, [](const TIEImageEffect& e) { return std::to_string(int32_t(e.F)); },                                   \
   [](TIEImageEffect& e, const std::string& v) { e.F = T(StrToIntDef(v, D)); }}
#define IE_KEY_BOOL(K, F, D)                                                                                   \
  {K, [](const TIEImageEffect& e) { return IEBoolToStr(e.F); },                                               \
   [](TIEImageEffect& e, const std::string& v) { e.F = IEStrToBool(v, D); }}
#define IE_KEY_RGB(K, F)                                                                                       \
  {K, [](const TIEImageEffect& e) { return IERGBToStr(e.F); },                                                \
   [](TIEImageEffect& e, const std::string& v) { e.F = IEStrToRGB(v); }}
#define IE_KEY_COLOR(K, F)                                                                                     \
  {K, [](const TIEImageEffect& e) { return IEColorToStr(e.F); },                                              \
   [](TIEImageEffect& e, const std::string& v) { e.F = ParseColor(v); }}
// Floats with "." whatever the locale.
#define IE_KEY_DOT(K, F, D)                                                                                    \
  {K, [](const TIEImageEffect& e) { return IEFloatToStr(e.F); },                                              \
   [](TIEImageEffect& e, const std::string& v) { e.F = IEStrToFloatDef(v, D); }}
// Floats in the general format of the program's locale.
#define IE_KEY_LOC(K, F, D)                                                                                    \
  {K, [](const TIEImageEffect& e) { return FloatToStr(e.F); },                                                \
   [](TIEImageEffect& e, const std::string& v) { e.F = IEStrToFloatDef(v, D); }}
// The FFT sides are reached through accessors, here F() and SetF. Setting a side by name therefore
// also drops a saved selection, just as a direct call of the setter does.
#define IE_KEY_FFT(K, F)                                                                                       \
  {K, [](const TIEImageEffect& e) { return std::to_string(e.F()); },                                          \
   [](TIEImageEffect& e, const std::string& v) { e.Set##F(StrToIntDef(v, 0)); }}

// Two pairs of keys share one field: EQUALIZATION_EQUALIZEBUTTON with EQUALIZATION_AUTOEQUALIZE,
// and SMOOTH_RADIUS with SMOOTH_STRENGTH. The text form uses the second name of each pair. A name
// listed here can be read and set at once, but enters the text form only through kTextKeys.
const TEffectKey kKeys[] = {
    IE_KEY_ENUM("OPERATION", Operation, TPreviewEffect, 1),
    IE_KEY_BOOL("ENABLED", Enabled, true),
    IE_KEY_INT("DIALOGWIDTH", DialogWidth, -1),
    IE_KEY_INT("DIALOGHEIGHT", DialogHeight, -1),
    IE_KEY_INT("DIALOGLEFT", DialogLeft, -1),
    IE_KEY_INT("DIALOGTOP", DialogTop, -1),
    IE_KEY_INT("CONTRAST_CONTRAST", Contrast_Contrast, 0),
    IE_KEY_INT("CONTRAST_BRIGHTNESS", Contrast_Brightness, 0),
    IE_KEY_INT("HSV_H", HSV_H, 0),
    IE_KEY_INT("HSV_S", HSV_S, 0),
    IE_KEY_INT("HSV_V", HSV_V, 0),
    IE_KEY_INT("HSL_H", HSL_H, 0),
    IE_KEY_INT("HSL_S", HSL_S, 0),
    IE_KEY_INT("HSL_L", HSL_L, 0),
    IE_KEY_INT("RGB_R", RGB_R, 0),
    IE_KEY_INT("RGB_G", RGB_G, 0),
    IE_KEY_INT("RGB_B", RGB_B, 0),
    IE_KEY_INT("USERFILTER_DIVISOR", UserFilter_Values.Divisor, 0),
    IE_KEY_RGB("EQUALIZATION_THRESHOLDDOWN", Equalization_ThresholdDown),
    IE_KEY_RGB("EQUALIZATION_THRESHOLDUP", Equalization_ThresholdUp),
    IE_KEY_RGB("EQUALIZATION_EQDOWN", Equalization_EqDown),
    IE_KEY_RGB("EQUALIZATION_EQUP", Equalization_EqUp),
    IE_KEY_BOOL("EQUALIZATION_AUTOEQUALIZE", Equalization_AutoEqualize, false),
    IE_KEY_BOOL("EQUALIZATION_EQUALIZEBUTTON", Equalization_AutoEqualize, false),
    IE_KEY_BOOL("EQUALIZATION_GRAY", Equalization_Gray, false),
    IE_KEY_BOOL("EQUALIZATION_BLUE", Equalization_Blue, false),
    IE_KEY_BOOL("EQUALIZATION_GREEN", Equalization_Green, false),
    IE_KEY_BOOL("EQUALIZATION_RED", Equalization_Red, false),
    IE_KEY_INT("BUMPMAP_LEFT", BumpMap_Left, 0),
    IE_KEY_INT("BUMPMAP_TOP", BumpMap_Top, 0),
    IE_KEY_INT("BUMPMAP_WIDTH", BumpMap_Width, 0),
    IE_KEY_INT("BUMPMAP_HEIGHT", BumpMap_Height, 0),
    IE_KEY_RGB("BUMPMAP_COL", BumpMap_Col),
    IE_KEY_INT("BUMPMAP_SRC", BumpMap_Src, 0),
    IE_KEY_BOOL("BUMPMAP_AUTO", BumpMap_Auto, false),
    IE_KEY_INT("LENS_LEFT", Lens_Left, 0),
    IE_KEY_INT("LENS_TOP", Lens_Top, 0),
    IE_KEY_INT("LENS_WIDTH", Lens_Width, 0),
    IE_KEY_INT("LENS_HEIGHT", Lens_Height, 0),
    IE_KEY_DOT("LENS_REF", Lens_Ref, 1.7),
    IE_KEY_BOOL("LENS_AUTO", Lens_Auto, false),
    IE_KEY_INT("MORPH_FILTER", Morph_Filter, 0),
    IE_KEY_INT("MORPH_WINSIZE", Morph_WinSize, 0),
    IE_KEY_DOT("ROTATE_ANGLE", Rotate_Angle, 0.0),
    IE_KEY_BOOL("ROTATE_ANDCROP", Rotate_AndCrop, false),
    IE_KEY_ENUM("ROTATE_CROPALGORITHM", Rotate_CropAlgorithm, TIECropAlgorithm, 1),
    IE_KEY_COLOR("ROTATE_BACKGROUNDCOLOR", Rotate_BackgroundColor),
    IE_KEY_ENUM("ROTATE_ANTIALIAS", Rotate_Antialias, TIEAntialiasMode, 1),
    IE_KEY_BOOL("FLIP_HORZ", Flip_Horz, false),
    IE_KEY_BOOL("FLIP_VERT", Flip_Vert, false),
    IE_KEY_DOT("GAMMACORRECTION_VALUE", GammaCorrection_Value, 0.0),
    IE_KEY_BOOL("GAMMACORRECTION_RED", GammaCorrection_Red, false),
    IE_KEY_BOOL("GAMMACORRECTION_GREEN", GammaCorrection_Green, false),
    IE_KEY_BOOL("GAMMACORRECTION_BLUE", GammaCorrection_Blue, false),
    IE_KEY_INT("SHARPEN_SHARPEN", Sharpen_Sharpen, 0),
    IE_KEY_INT("SHARPEN_SIZE", Sharpen_Size, 0),
    IE_KEY_BOOL("SHARPEN_AUTOSHARP", Sharpen_AutoSharp, false),
    IE_KEY_INT("SMOOTH_METHOD", Smooth_Method, 0),
    IE_KEY_INT("SMOOTH_STRENGTH", Smooth_Strength, 3),
    IE_KEY_INT("SMOOTH_RADIUS", Smooth_Strength, 3),
    IE_KEY_FFT("FFT_LEFT", FFT_Left),
    IE_KEY_FFT("FFT_TOP", FFT_Top),
    IE_KEY_FFT("FFT_RIGHT", FFT_Right),
    IE_KEY_FFT("FFT_BOTTOM", FFT_Bottom),
    IE_KEY_BOOL("FFT_GRAYSCALE", FFT_GrayScale, false),
    IE_KEY_LOC("RESIZE_WIDTH", Resize_Width, 50.0),
    IE_KEY_LOC("RESIZE_HEIGHT", Resize_Height, 50.0),
    IE_KEY_BOOL("RESIZE_MAINTAINAR", Resize_MaintainAR, false),
    IE_KEY_BOOL("RESIZE_BYPERCENT", Resize_ByPercent, false),
    IE_KEY_ENUM("RESIZE_QUALITYFILTER", Resize_QualityFilter, TResampleFilter, 1),
    IE_KEY_INT("SHADOW_RADIUS", Shadow_Radius, 3),
    IE_KEY_INT("SHADOW_OFFSET", Shadow_Offset, 3),
    IE_KEY_ENUM("SHADOW_POSITION", Shadow_Position, TIEShadowPosition, 3),
    IE_KEY_COLOR("SHADOW_COLOR", Shadow_Color),
    IE_KEY_INT("AUTOENHANCE_METHOD", AutoEnhance_Method, 0),
    IE_KEY_INT("AUTOENHANCE1_SLOPE", AutoEnhance1_Slope, 20),
    IE_KEY_INT("AUTOENHANCE1_RANGE", AutoEnhance1_Range, 25),
    IE_KEY_INT("AUTOENHANCE1_QUALITY", AutoEnhance1_Quality, 5),
    IE_KEY_LOC("AUTOENHANCE3_GAMMA", AutoEnhance3_Gamma, 0.0),
    IE_KEY_INT("AUTOENHANCE3_SATURATION", AutoEnhance3_Saturation, 0),
    IE_KEY_INT("CROP_LEFT", Crop_Left, 0),
    IE_KEY_INT("CROP_TOP", Crop_Top, 0),
    IE_KEY_INT("CROP_RIGHT", Crop_Right, 0),
    IE_KEY_INT("CROP_BOTTOM", Crop_Bottom, 0),
    IE_KEY_COLOR("CROP_BACKGROUNDCOLOR", Crop_BackgroundColor),
    IE_KEY_LOC("CROP_LOCKASPECTRATIO", Crop_LockAspectRatio, 0.0),
    {"COLORCURVE_POINTS", [](const TIEImageEffect& e) { return e.ColorCurve_CurvePoints; },
     [](TIEImageEffect& e, const std::string& v) { e.ColorCurve_CurvePoints = v; }},
    IE_KEY_ENUM("COLORCURVE_CHANNEL", ColorCurve_Channel, TIECurveChannel, 0),
    IE_KEY_BYTE("LEVELS_SHADOW", Levels_Shadow, 0),
    IE_KEY_BYTE("LEVELS_MIDTONE", Levels_MidTone, 128),
    IE_KEY_BYTE("LEVELS_HIGHLIGHT", Levels_Highlight, 255),
    IE_KEY_BYTE("LEVELS_OUTSHADOW", Levels_OutShadow, 0),
    IE_KEY_BYTE("LEVELS_OUTHIGHLIGHT", Levels_OutHighlight, 255),
    IE_KEY_DOT("PIXELIZE_BLOCKSIZE", Pixelize_BlockSize, 0.02),
    IE_KEY_INT("OTHERCOLOR_METHOD", OtherColor_Method, 0),
    IE_KEY_INT("COLORIZE_HUE", Colorize_Hue, 0),
    IE_KEY_INT("COLORIZE_SATURATION", Colorize_Saturation, 0),
    IE_KEY_LOC("COLORIZE_LUMINOSITY", Colorize_Luminosity, 1.0),
    IE_KEY_INT("OTHEREFFECT_METHOD", OtherEffect_Method, 0),
    IE_KEY_INT("EF_VALUE1", EfValue1, 0),
    IE_KEY_INT("EF_VALUE2", EfValue2, 0),
    IE_KEY_INT("EF_VALUE3", EfValue3, 0),
    IE_KEY_COLOR("EF_COLOR", EfColor),
};

// The parameters of each kind in the text form, by kind ordinal (user filters are special).
const std::vector<std::vector<const char*>> kTextKeys = {
    {},
    {"CONTRAST_CONTRAST", "CONTRAST_BRIGHTNESS"},
    {"HSV_H", "HSV_S", "HSV_V"},
    {"HSL_H", "HSL_S", "HSL_L"},
    {"RGB_R", "RGB_G", "RGB_B"},
    {},
    {"EQUALIZATION_THRESHOLDDOWN", "EQUALIZATION_THRESHOLDUP", "EQUALIZATION_EQDOWN", "EQUALIZATION_EQUP",
     "EQUALIZATION_AUTOEQUALIZE", "EQUALIZATION_GRAY", "EQUALIZATION_BLUE", "EQUALIZATION_GREEN",
     "EQUALIZATION_RED"},
    {"BUMPMAP_LEFT", "BUMPMAP_TOP", "BUMPMAP_WIDTH", "BUMPMAP_HEIGHT", "BUMPMAP_COL", "BUMPMAP_SRC", "BUMPMAP_AUTO"},
    {"LENS_LEFT", "LENS_TOP", "LENS_WIDTH", "LENS_HEIGHT", "LENS_REF", "LENS_AUTO"},
    {"MORPH_FILTER", "MORPH_WINSIZE"},
    {"ROTATE_ANGLE", "ROTATE_ANDCROP", "ROTATE_CROPALGORITHM", "ROTATE_BACKGROUNDCOLOR", "ROTATE_ANTIALIAS",
     "FLIP_HORZ", "FLIP_VERT"},
    {"FFT_LEFT", "FFT_TOP", "FFT_RIGHT", "FFT_BOTTOM", "FFT_GRAYSCALE"},
    {"GAMMACORRECTION_VALUE", "GAMMACORRECTION_RED", "GAMMACORRECTION_GREEN", "GAMMACORRECTION_BLUE"},
    {"SHARPEN_SHARPEN", "SHARPEN_SIZE", "SHARPEN_AUTOSHARP"},
    {"RESIZE_WIDTH", "RESIZE_HEIGHT", "RESIZE_MAINTAINAR", "RESIZE_QUALITYFILTER", "RESIZE_BYPERCENT"},
    {"SHADOW_RADIUS", "SHADOW_OFFSET", "SHADOW_POSITION", "SHADOW_COLOR"},
    {"AUTOENHANCE_METHOD", "AUTOENHANCE1_SLOPE", "AUTOENHANCE1_RANGE", "AUTOENHANCE1_QUALITY",
     "AUTOENHANCE3_GAMMA", "AUTOENHANCE3_SATURATION"},
    {"CROP_LEFT", "CROP_TOP", "CROP_RIGHT", "CROP_BOTTOM", "CROP_BACKGROUNDCOLOR"},
    {"COLORCURVE_CHANNEL", "COLORCURVE_POINTS"},
    {"LEVELS_SHADOW", "LEVELS_MIDTONE", "LEVELS_HIGHLIGHT", "LEVELS_OUTSHADOW", "LEVELS_OUTHIGHLIGHT"},
    {"SMOOTH_METHOD", "SMOOTH_STRENGTH"},
    {"PIXELIZE_BLOCKSIZE"},
    {"OTHERCOLOR_METHOD", "COLORIZE_HUE", "COLORIZE_SATURATION", "COLORIZE_LUMINOSITY"},
    {"OTHEREFFECT_METHOD", "EF_VALUE1", "EF_VALUE2", "EF_VALUE3", "EF_COLOR"},
};

// The ordinal is the position in kTextKeys, so a new kind needs its list at the matching place. An
// ordinal outside the table, possible after reading foreign text, gets an empty list, and such an
// effect is written as its number and enabled flag alone. The empty list is static because a
// reference to it is returned.
const std::vector<const char*>& TextKeys(TPreviewEffect Kind) {
  static const std::vector<const char*> none;
  return Kind >= 0 && size_t(Kind) < kTextKeys.size() ? kTextKeys[size_t(Kind)] : none;
}

// Tested before the key table, because the digits after it pick a cell. USERFILTER_DIVISOR does
// not start with it and is found in the table like other keys.
const std::string kUserFilterPrefix = "USERFILTER_VALUES";

// Upper-casing comes before the prefix test, so "ipp_hsv_h" also ends up as "HSV_H". Only one
// leading "IPP_" is removed.
std::string CleanKey(const std::string& Prop) {
  std::string key = IEAnsiUpperCase(IERemoveControlChars(Prop));
  if (key.compare(0, 4, "IPP_") == 0) key.erase(0, 4);
  return key;
}

const TEffectKey* FindKey(const std::string& Key) {
  for (const TEffectKey& k : kKeys)
    if (Key == k.Name) return &k;
  return nullptr;
}

// Marked noreturn because callers go on to use the key pointer or digit without a further test.
[[noreturn]] void InvalidProperty() {
  throw EIEException("Invalid Property");
}

// The kernel cell of a "USERFILTER_VALUESrc" key: row and column digits (not a digit reads 0);
// a digit beyond the 3 x 3 kernel addresses no cell and is refused.
int32_t& UserFilterCell(TIEImageEffect& e, const std::string& Key) {
  // For "USERFILTER_VALUES12" the two calls give 1 and 2, the cell Values[1][2]. The bare prefix
  // gives Values[0][0], because a position past the end reads as a blank and so as 0. Characters
  // after the second digit are not looked at.
  auto index = [&](size_t pos) {
    const char c = pos < Key.size() ? Key[pos] : ' ';
    if (c < '0' || c > '9') return 0;
    if (c > '2') InvalidProperty();
    return c - '0';
  };
  const size_t at = kUserFilterPrefix.size();
  // Returning a reference lets GetProperty and SetProperty share this addressing.
  return e.UserFilter_Values.Values[index(at)][index(at + 1)];
}

// A whole 32-bit decimal integer, sign allowed, nothing else.
bool StrictInt(const std::string& S, int32_t& Value) {
  // Eleven characters are enough for "-2147483648", the longest 32-bit value, and short enough
  // that strtoll cannot overflow.
  if (S.empty() || S.size() > 11) return false;
  char* end = nullptr;
  const long long v = std::strtoll(S.c_str(), &end, 10);
  // A lone "-" converts nothing and leaves end at the sign, so it is refused here. strtoll would
  // also skip leading white space and accept "+", which this test and the loop below rule out.
  if (*end != '\0' || S[0] == ' ' || S[0] == '+' || v < INT32_MIN || v > INT32_MAX) return false;
  for (char c : S)
    if (c != '-' && (c < '0' || c > '9')) return false;
  // Value is written only on success; a refused text leaves it as it was.
  Value = int32_t(v);
  return true;
}

} // namespace

// The stream has to exist before the defaults are set, because SetDefaultParams clears it.
TIEImageEffect::TIEImageEffect() : fFFT_Selection(std::make_unique<TMemoryStream>()) {
  SetDefaultParams();
}

TIEImageEffect::~TIEImageEffect() = default;

void TIEImageEffect::SetDefaultParams() {
  // The four crop sides and EfColor survive a reset, so they are saved before the assignment below
  // overwrites them. Crop_BackgroundColor and Crop_LockAspectRatio are not saved and do go back to
  // their defaults.
  const int32_t cropLeft = Crop_Left, cropTop = Crop_Top, cropRight = Crop_Right, cropBottom = Crop_Bottom;
  const TColor efColor = EfColor;
  // Assigns only the base part, which gives each plain field its declared initial value. The FFT
  // sides and the selection stream lie outside that base and are reset separately at the end.
  static_cast<TIEImageEffectFields&>(*this) = TIEImageEffectFields{};
  // These two defaults come from the global settings at the time of the call, so they replace the
  // values the fields were just given.
  Rotate_Antialias = IEGlobalSettings()->DefaultRotateAntiAlias();
  Resize_QualityFilter = IEGlobalSettings()->DefaultResampleFilter();
  Crop_Left = cropLeft;
  Crop_Top = cropTop;
  Crop_Right = cropRight;
  Crop_Bottom = cropBottom;
  EfColor = efColor;
  fFFT_Left = fFFT_Top = fFFT_Right = fFFT_Bottom = -1;
  fFFT_Selection->Clear();
}

// A saved selection wins over the rectangle, so a new rectangle drops it.
void TIEImageEffect::SetFFTSide(int32_t& Side, int32_t v) {
  Side = v;
  // The stream is cleared even when the side gets the value it already had.
  fFFT_Selection->Clear();
}
void TIEImageEffect::SetFFT_Left(int32_t v) { SetFFTSide(fFFT_Left, v); }
void TIEImageEffect::SetFFT_Top(int32_t v) { SetFFTSide(fFFT_Top, v); }
void TIEImageEffect::SetFFT_Right(int32_t v) { SetFFTSide(fFFT_Right, v); }
void TIEImageEffect::SetFFT_Bottom(int32_t v) { SetFFTSide(fFFT_Bottom, v); }

void TIEImageEffect::Assign(const TIEImageEffect* Source) {
  AssignEx(Source, TPreviewEffects{peAll});
}

namespace {

using F = TIEImageEffectFields;

// Copies the named fields of Source into Dest.
template <typename... M> void CopyFields(F& Dest, const F& Source, M... Members) {
  ((Dest.*Members = Source.*Members), ...);
}

} // namespace

void TIEImageEffect::AssignEx(const TIEImageEffect* Source, TPreviewEffects Effects) {
  // Besides saving work, the self test protects the FFT part: clearing the target stream would
  // empty the source before it is copied. A null source leaves this object unchanged.
  if (!Source || Source == this) return;
  const TIEImageEffect& s = *Source;
  const bool all = Effects.Contains(peAll);
  auto has = [&](TPreviewEffect e) { return all || Effects.Contains(e); };
  // These fields belong to no single kind and move only with peAll. Copying just peLens or
  // peBumpMap therefore leaves the target's Lens_Auto or BumpMap_Auto as it was.
  if (all)
    CopyFields(*this, s, &F::Operation, &F::Enabled, &F::DialogHeight, &F::DialogLeft, &F::DialogTop, &F::DialogWidth,
               &F::BumpMap_Auto, &F::Lens_Auto);
  if (has(peContrast)) CopyFields(*this, s, &F::Contrast_Contrast, &F::Contrast_Brightness);
  if (has(peHSV)) CopyFields(*this, s, &F::HSV_H, &F::HSV_S, &F::HSV_V);
  if (has(peHSL)) CopyFields(*this, s, &F::HSL_H, &F::HSL_S, &F::HSL_L);
  if (has(peRGB)) CopyFields(*this, s, &F::RGB_R, &F::RGB_G, &F::RGB_B);
  if (has(peUserFilt)) CopyFields(*this, s, &F::UserFilter_Values);
  if (has(peEqualize))
    CopyFields(*this, s, &F::Equalization_ThresholdDown, &F::Equalization_ThresholdUp, &F::Equalization_EqDown,
               &F::Equalization_EqUp, &F::Equalization_AutoEqualize, &F::Equalization_Gray, &F::Equalization_Blue,
               &F::Equalization_Green, &F::Equalization_Red);
  if (has(peBumpMap))
    CopyFields(*this, s, &F::BumpMap_Left, &F::BumpMap_Top, &F::BumpMap_Width, &F::BumpMap_Height, &F::BumpMap_Col,
               &F::BumpMap_Src);
  if (has(peLens)) CopyFields(*this, s, &F::Lens_Left, &F::Lens_Top, &F::Lens_Width, &F::Lens_Height, &F::Lens_Ref);
  if (has(peMorph)) CopyFields(*this, s, &F::Morph_Filter, &F::Morph_WinSize);
  if (has(peRotate))
    CopyFields(*this, s, &F::Rotate_Angle, &F::Rotate_AndCrop, &F::Rotate_CropAlgorithm, &F::Rotate_BackgroundColor,
               &F::Rotate_Antialias, &F::Flip_Horz, &F::Flip_Vert);
  if (has(peFFT)) {
    // Cleared first so that no old selection remains when the source has none.
    fFFT_Selection->Clear();
    if (s.fFFT_Selection->Size() > 0) fFFT_Selection->CopyFrom(s.fFFT_Selection.get(), 0);
    // The sides are assigned directly, because the setters would clear the stream that was just
    // copied.
    fFFT_Left = s.fFFT_Left;
    fFFT_Top = s.fFFT_Top;
    fFFT_Right = s.fFFT_Right;
    fFFT_Bottom = s.fFFT_Bottom;
    FFT_GrayScale = s.FFT_GrayScale;
  }
  if (has(peGamma))
    CopyFields(*this, s, &F::GammaCorrection_Value, &F::GammaCorrection_Red, &F::GammaCorrection_Green,
               &F::GammaCorrection_Blue);
  if (has(peSharpen)) CopyFields(*this, s, &F::Sharpen_Sharpen, &F::Sharpen_Size, &F::Sharpen_AutoSharp);
  if (has(peResize))
    CopyFields(*this, s, &F::Resize_Width, &F::Resize_Height, &F::Resize_MaintainAR, &F::Resize_QualityFilter,
               &F::Resize_ByPercent);
  if (has(peSoftShadow)) CopyFields(*this, s, &F::Shadow_Radius, &F::Shadow_Offset, &F::Shadow_Position, &F::Shadow_Color);
  if (has(peAutoEnhance))
    CopyFields(*this, s, &F::AutoEnhance_Method, &F::AutoEnhance1_Slope, &F::AutoEnhance1_Range,
               &F::AutoEnhance1_Quality, &F::AutoEnhance3_Gamma, &F::AutoEnhance3_Saturation);
  // The aspect ratio is copied with the crop group although the crop list in kTextKeys does not
  // name it.
  if (has(peCrop))
    CopyFields(*this, s, &F::Crop_Left, &F::Crop_Top, &F::Crop_Right, &F::Crop_Bottom, &F::Crop_BackgroundColor,
               &F::Crop_LockAspectRatio);
  if (has(peColorCurve)) CopyFields(*this, s, &F::ColorCurve_CurvePoints, &F::ColorCurve_Channel);
  if (has(peLevels))
    CopyFields(*this, s, &F::Levels_Shadow, &F::Levels_MidTone, &F::Levels_Highlight, &F::Levels_OutShadow,
               &F::Levels_OutHighlight);
  if (has(peSmoothing)) CopyFields(*this, s, &F::Smooth_Method, &F::Smooth_Strength);
  if (has(pePixelize)) CopyFields(*this, s, &F::Pixelize_BlockSize);
  if (has(peOtherColor))
    CopyFields(*this, s, &F::OtherColor_Method, &F::Colorize_Hue, &F::Colorize_Saturation, &F::Colorize_Luminosity);
  if (has(peOtherEffects))
    CopyFields(*this, s, &F::OtherEffect_Method, &F::EfValue1, &F::EfValue2, &F::EfValue3, &F::EfColor);
}

// Reads a property as text by the same names SetProperty accepts. An unknown name throws, as does
// a kernel digit above 2.
std::string TIEImageEffect::GetProperty(const std::string& Prop) const {
  const std::string key = CleanKey(Prop);
  // The cast is needed because UserFilterCell hands out a writable reference; the cell is only
  // read here.
  if (key.compare(0, kUserFilterPrefix.size(), kUserFilterPrefix) == 0)
    return std::to_string(UserFilterCell(const_cast<TIEImageEffect&>(*this), key));
  const TEffectKey* k = FindKey(key);
  if (!k) InvalidProperty();
  return k->Get(*this);
}

void TIEImageEffect::SetProperty(const std::string& Prop, const std::string& Value) {
  const std::string key = CleanKey(Prop), value = IERemoveControlChars(Value);
  if (key.compare(0, kUserFilterPrefix.size(), kUserFilterPrefix) == 0) {
    // Text that is not a number puts 0 in the cell, unlike DecodeUserFilter, which refuses the
    // whole kernel.
    UserFilterCell(*this, key) = StrToIntDef(value, 0);
    return;
  }
  const TEffectKey* k = FindKey(key);
  if (!k) InvalidProperty();
  // The value has lost its control characters by now, but its case is kept, which matters for free
  // text such as the curve points.
  k->Set(*this, value);
}

// Compares texts, not values: a property that reads "5" does not match "05". Case is ignored, and
// an unknown name throws just as in GetProperty.
bool TIEImageEffect::MatchesProperty(const std::string& Prop, const std::string& Val) const {
  return IEAnsiUpperCase(GetProperty(Prop)) == IEAnsiUpperCase(Val);
}

// Writes the kind's ordinal, the enabled flag and then the values in kTextKeys order, without
// names. Contrast 10 with brightness -5 gives "1/", the flag and "/10/-5". Since positions alone
// identify the values, reordering a key list would make saved text load into the wrong fields.
std::string TIEImageEffect::AsString() const {
  std::string s = std::to_string(int32_t(Operation)) + "/" + IEBoolToStr(Enabled);
  // The kernel has its own text format and an empty key list, so it is appended as one piece that
  // DecodeUserFilter takes apart.
  if (Operation == peUserFilt) {
    std::string filter;
    IEGraphFilterToStr(UserFilter_Values, filter);
    return s + "/" + filter;
  }
  for (const char* key : TextKeys(Operation)) s += "/" + GetProperty(key);
  return s;
}

// Reads the form AsString writes. Only the fields of the kind named in the text are set;
// parameters of other kinds keep their values.
void TIEImageEffect::SetAsString(const std::string& Value) {
  TIEStringSplitter fields(Value, "/");
  // Lets a text with too few fields be read without a range error.
  fields.SetIgnoreRangeErrors(true);
  // Must come first, since the kind decides which keys the remaining fields belong to. An
  // unreadable number counts as kind 1.
  Operation = TPreviewEffect(StrToIntDef(fields.GetString(0), 1));
  SetProperty("ENABLED", fields.GetString(1));
  if (Operation == peUserFilt) {
    // Takes the whole text, because the kernel's own slashes make the usual field positions
    // useless. The result is not used: when the kernel is refused, the previous one stays while
    // the kind and enabled flag are already set.
    DecodeUserFilter(Value);
    return;
  }
  // Fields 0 and 1 were the kind and the enabled flag.
  int32_t index = 2;
  for (const char* key : TextKeys(Operation)) SetProperty(key, fields.GetString(index++));
  // The five crop keys take fields 2 to 6, which makes 7 the next position.
  if (Operation == peCrop) SetProperty("CROP_LOCKASPECTRATIO", fields.GetString(7));
}

// The kernel text is "v0/d" "v1/d" ... "v8/d" run together, so split at "/" it gives v0, then
// d's digits followed by v1 ... v8, then d alone.
bool TIEImageEffect::DecodeUserFilter(const std::string& Text) {
  TIEStringSplitter fields(Text, "/");
  // Twelve fields are the kind, the enabled flag, v0, eight pieces that join a divisor to the next
  // value, and the final divisor.
  if (fields.Count() != 12) return false;
  // Only the last field holds the divisor on its own. Knowing it exactly is what makes the joined
  // pieces readable: "161" is value 1 after divisor 16, but 61 after divisor 1.
  const std::string divisorText = fields.GetString(11);
  TGraphFilter filter;
  if (!StrictInt(divisorText, filter.Divisor) || !StrictInt(fields.GetString(2), filter.Values[0][0])) return false;
  for (int32_t i = 1; i < 9; ++i) {
    const std::string f = fields.GetString(2 + i);
    // Each joined piece has to start with the same divisor. With divisor 16, "16-2" passes and
    // leaves "-2" as the value.
    if (f.compare(0, divisorText.size(), divisorText) != 0) return false;
    // Cells run row by row: i = 5 reads field 7 into Values[1][2].
    if (!StrictInt(f.substr(divisorText.size()), filter.Values[i / 3][i % 3])) return false;
  }
  // Stored only once all nine values and the divisor have been read, so a refused text never
  // leaves a half-changed kernel.
  UserFilter_Values = filter;
  return true;
}

// Hashes the text form, so effects that differ only in parameters of a kind other than Operation
// get the same hash. The remainder keeps the result in 0..0x7FFFFFFE, which also fits a signed
// 32-bit integer.
uint32_t TIEImageEffect::AsHash() const {
  return IEHashStringELF(AsString(), 0) % 0x7FFFFFFFu;
}
