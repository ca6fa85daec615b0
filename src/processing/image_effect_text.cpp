// Descriptions of an effect for people, logs and undo captions.
#include <string>

#include "core/color_helpers.h"
#include "core/message_words.h"
#include "core/rounding.h"
#include "core/string_helpers.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"
#include "processing/filter_presets.h"
#include "processing/image_effect.h"

namespace {

// Turns the settings of an effect into a short caption, in translated words for people and in
// mostly fixed English for logs. Description first has IEPreviewEffectName check the kind, then
// answers directly for kinds whose wording depends on their settings. The rest reach a common
// tail: the display name for people, LogText for logs, and the display name again where LogText
// has nothing. The helpers only read the effect and keep no state, so the order of calls does not
// matter.
std::string Word(TMsgLanguageWords Id) {
  return LookupMessageWord(Id);
}

std::string Int(int64_t v) {
  return std::to_string(v);
}

std::string ContrastText(const TIEImageEffect& e, bool Logging) {
  // Logs give both numbers even when they are zero. The form for people leaves zeros out: contrast
  // 10 with brightness 0 shows only the contrast word and "+10", and two zeros give the plain name
  // of the kind.
  if (Logging) return "Contrast " + Int(e.Contrast_Contrast) + " Brightness " + Int(e.Contrast_Brightness);
  const std::string c = Word(IEMsg_Contrast) + " " + IEIntToSignedStr(e.Contrast_Contrast);
  const std::string b = Word(IEMsg_Brightness) + " " + IEIntToSignedStr(e.Contrast_Brightness);
  if (e.Contrast_Contrast != 0 && e.Contrast_Brightness != 0) return c + "/" + b;
  if (e.Contrast_Contrast != 0) return c;
  if (e.Contrast_Brightness != 0) return b;
  return IEPreviewEffectName(peContrast);
}

std::string RotateText(const TIEImageEffect& e, bool Logging) {
  if (Logging) {
    std::string s = "Rotate " + FloatToStr(e.Rotate_Angle);
    if (e.Flip_Horz) s += " Flip Horizontal";
    if (e.Flip_Vert) s += " Flip Vertical";
    return s;
  }
  std::string s;
  // The test is on the unrounded angle, while the text shows whole degrees. The log form above
  // keeps the angle as it is.
  if (e.Rotate_Angle != 0) s = Word(IEMsg_Rotate) + " " + Int(IERound(e.Rotate_Angle)) + "\u00B0";
  // Each flip brings its own leading separator, so either may come first when there is no angle.
  // The extra ", " is cut off below.
  if (e.Flip_Horz) s += ", " + Word(IEMsg_FlipHorizontal);
  if (e.Flip_Vert) s += ", " + Word(IEMsg_FlipVertical);
  if (s.empty()) s = Word(IEMsg_Rotate);
  // s cannot be empty here because the line above filled it, so s[0] exists. With only a
  // horizontal flip, ", X" becomes "X".
  if (s[0] == ',') s.erase(0, 2);
  return s;
}

std::string ResizeSuffix(const TIEImageEffect& e) {
  const int64_t w = IERound(e.Resize_Width), h = IERound(e.Resize_Height);
  if (!e.Resize_ByPercent) return " - " + Int(w) + "x" + Int(h);
  // Two percentages appear only when the sides really differ and the aspect ratio is not kept, as
  // in " - 50% / 75%". With the ratio kept, the width alone stands for both.
  if (!e.Resize_MaintainAR && e.Resize_Width != e.Resize_Height) return " - " + Int(w) + "% / " + Int(h) + "%";
  return " - " + Int(w) + "%";
}

// Method is unsigned so that a negative setting turns into a huge number and one comparison covers
// both ends of the table. SmoothingText and OtherColorText rely on the same conversion.
std::string AutoEnhanceMethod(uint32_t Method) {
  static const TMsgLanguageWords words[] = {IEMsg_General, IEMsg_ToneMapping, IEMsg_StretchColors,
                                            IEMsg_EnhanceContrast, IEMsg_WhiteBalance};
  return Method < 5 ? Word(words[Method]) : std::string();
}

std::string SmoothingText(uint32_t Method) {
  static const TMsgLanguageWords words[] = {IEMsg_Smoothing, IEMsg_Unsharpen, IEMsg_Blur, IEMsg_Denoising,
                                            IEMsg_Blur, IEMsg_Gaussian, IEMsg_Median, IEMsg_Bilateral};
  if (Method >= 8) return IEPreviewEffectName(peSmoothing);
  // The first four words stand alone, the other four follow the smoothing word. Methods 2 and 4
  // share the blur word and are told apart only by that prefix.
  if (Method < 4) return Word(words[Method]);
  return Word(IEMsg_Smoothing) + " - " + Word(words[Method]);
}

std::string OtherColorText(uint32_t Method) {
  static const TMsgLanguageWords words[] = {IEMsg_GrayScale, IEMsg_Sepia, IEMsg_Colorize, IEMsg_Negative,
                                            IEMsg_GrayWorld};
  return Method < 5 ? Word(words[Method]) : IEPreviewEffectName(peOtherColor);
}

std::string EqualizeLog(const TIEImageEffect& e) {
  std::string s = "Threshold " + IERGBToStr(e.Equalization_ThresholdDown) + " " + IERGBToStr(e.Equalization_ThresholdUp) +
                  " HistEqualize " + IERGBToStr(e.Equalization_EqDown) + " " + IERGBToStr(e.Equalization_EqUp);
  if (e.Equalization_AutoEqualize) s += " (Equalize)";
  return s;
}

// The log text of the kinds whose log form does not depend on anything but their fields; empty
// for the kinds handled elsewhere.
std::string LogText(const TIEImageEffect& e) {
  switch (e.Operation) {
    case peHSV: return "HSV " + Int(e.HSV_H) + " " + Int(e.HSV_S) + " " + Int(e.HSV_V);
    case peHSL: return "HSL " + Int(e.HSL_H) + " " + Int(e.HSL_S) + " " + Int(e.HSL_L);
    case peRGB: return "RGB " + Int(e.RGB_R) + " " + Int(e.RGB_G) + " " + Int(e.RGB_B);
    case peUserFilt: {
      std::string filter;
      IEGraphFilterToStr(e.UserFilter_Values, filter);
      return "Filter " + filter;
    }
    case peEqualize: return EqualizeLog(e);
    case peBumpMap:
      return "Bumpmap " + Int(e.BumpMap_Left) + " " + Int(e.BumpMap_Top) + " " + Int(e.BumpMap_Width) + " " +
             Int(e.BumpMap_Height) + " " + Int(e.BumpMap_Src) + " " + IERGBToStr(e.BumpMap_Col);
    case peLens:
      return "Lens " + Int(e.Lens_Left) + " " + Int(e.Lens_Top) + " " + Int(e.Lens_Width) + " " + Int(e.Lens_Height) +
             " " + IEFloatToStr(e.Lens_Ref);
    case peMorph: return "Morph " + Int(e.Morph_WinSize) + " " + Int(e.Morph_Filter);
    case peFFT: return e.FFT_GrayScale ? "FFT  GRAYSCALE " : "FFT  RGB ";
    case peGamma: {
      std::string s = "GammaCorrection " + FloatToStr(e.GammaCorrection_Value) + " ";
      if (e.GammaCorrection_Red) s += "R";
      if (e.GammaCorrection_Green) s += "G";
      if (e.GammaCorrection_Blue) s += "B";
      return s;
    }
    case peSharpen:
      return e.Sharpen_AutoSharp ? Word(IEMsg_AutoSharpen) : "Sharpen " + Int(e.Sharpen_Sharpen) + " " + Int(e.Sharpen_Size);
    case peResize: return "Resize" + ResizeSuffix(e);
    case peSoftShadow:
      return (e.Shadow_Position == iespInner ? "Add Inner Shadow " : "Add Soft Shadow ") + Int(e.Shadow_Radius) + " " +
             Int(e.Shadow_Offset);
    case peCrop:
      return "Crop " + Int(e.Crop_Left) + "," + Int(e.Crop_Top) + "," + Int(e.Crop_Right) + "," + Int(e.Crop_Bottom);
    case peColorCurve: return "Color curve adjustment";
    case peLevels:
      return "AdjustLevels, In " + Int(e.Levels_Shadow) + " " + Int(e.Levels_MidTone) + " " + Int(e.Levels_Highlight) +
             ", Out " + Int(e.Levels_OutShadow) + " " + Int(e.Levels_OutHighlight);
    case peSmoothing: return "Smoothing " + Int(e.Smooth_Strength);
    // The block size is a fraction: the default 0.02 is logged as "Pixelize 2%".
    case pePixelize: return "Pixelize " + Int(IERound(e.Pixelize_BlockSize * 100)) + "%";
    // The empty result is a signal, not a caption: Description replaces it with the display name.
    // A new kind without a case here is therefore still logged by name.
    default: return {};
  }
}

} // namespace

std::string IEIntToSignedStr(int32_t Value) {
  return (Value >= 0 ? "+" : "") + std::to_string(Value);
}

std::string IEPreviewEffectName(TPreviewEffect Effect) {
  // Indexed directly by the enumeration value, so the words must stand in the order of
  // TPreviewEffect from peAll to peOtherEffects. A new kind needs its entry at the matching place.
  static const TMsgLanguageWords words[] = {
      IEMsg_All,        IEMsg_Contrast,     IEMsg_AdjustHsv,     IEMsg_AdjustHsl,       IEMsg_AdjustRgb,
      IEMsg_ConvolutionFilter, IEMsg_AdjustHistogram, IEMsg_BumpMap, IEMsg_Lens,     IEMsg_MorphFilter,
      IEMsg_Rotate,     IEMsg_FFT,          IEMsg_GammaCorrection, IEMsg_Sharpen,      IEMsg_Resize,
      IEMsg_AddSoftShadow, IEMsg_AutoEnhance, IEMsg_Crop,        IEMsg_ColorCurve,      IEMsg_Levels,
      IEMsg_Smoothing,  IEMsg_Pixelize,     IEMsg_ColorEffects,  IEMsg_ImageEffects};
  // Checked before the table is touched, because an Operation outside the range would index beyond
  // it.
  if (Effect < peAll || Effect > peOtherEffects) throw EIEException(ImagingErrorMessage(IEERR_UNEXPECTED, 11025));
  if (Effect == peContrast) return Word(IEMsg_Contrast) + "/" + Word(IEMsg_Brightness);
  return Word(words[Effect]);
}

std::string TIEImageEffect::Description(bool LoggingStr) const {
  // Fetched before the switch even though several cases do not use it: this call raises the error
  // for an Operation out of range.
  const std::string name = IEPreviewEffectName(Operation);
  switch (Operation) {
    case peContrast: return ContrastText(*this, LoggingStr);
    case peRotate: return RotateText(*this, LoggingStr);
    case peOtherEffects: return "Effect";
    // LoggingStr plays no part for this kind, so logs carry the translated words too.
    case peOtherColor: return OtherColorText(uint32_t(OtherColor_Method));
    case peSmoothing: return LoggingStr ? LogText(*this) : SmoothingText(uint32_t(Smooth_Method));
    case peSharpen:
      if (Sharpen_AutoSharp) return Word(IEMsg_AutoSharpen);
      // A break leads to the common tail below the switch, where the manual settings are logged or
      // the plain name is returned.
      break;
    case peResize:
      if (!LoggingStr) return name + ResizeSuffix(*this);
      break;
    case peSoftShadow:
      if (!LoggingStr) return Word(Shadow_Position == iespInner ? IEMsg_AddInnerShadow : IEMsg_AddSoftShadow);
      break;
    case peAutoEnhance: {
      const uint32_t method = uint32_t(AutoEnhance_Method);
      // Methods 0 and 1 share one fixed log text. From 2 to 4 logs and people get the same name
      // with the method, and a stored -1, huge once unsigned, leaves just the name.
      if (LoggingStr && method <= 1) return "Auto-Enhancement";
      return method < 5 ? name + " - " + AutoEnhanceMethod(method) : name;
    }
    default: break;
  }
  if (!LoggingStr) return name;
  const std::string log = LogText(*this);
  // Kinds such as peAll have no log text and fall back to the name.
  return log.empty() ? name : log;
}
