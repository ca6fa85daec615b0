#pragma once
// TIEImageEffect: one processing operation (an effect kind of TPreviewEffect) with the parameters
// of every kind side by side, so a description can switch kinds without losing the others'
// settings. The batch converter, the effects dialog and effect chains keep their effects in it.
//
// Three outward forms: the one-line text (AsString, "13/1/10/4/0"), named properties (keys in any
// case, optionally prefixed "IPP_"), and the stream record "IEPREVS" (image_effect_stream.cpp),
// plus Description for people and logs (image_effect_text.cpp). Applying a description to a
// bitmap is the effect engine's work, not this class's.
#include <cstdint>
#include <memory>
#include <string>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"

// The plain parameter fields of a description with their construction defaults (the rotation
// filter and the resize filter then come from the global settings).
struct TIEImageEffectFields {
  bool Enabled = true;
  TPreviewEffect Operation = peContrast;
  int32_t DialogHeight = -1, DialogLeft = -1, DialogTop = -1, DialogWidth = -1;
  int32_t Contrast_Contrast = 0, Contrast_Brightness = 0;
  int32_t HSV_H = 0, HSV_S = 0, HSV_V = 0;
  int32_t HSL_H = 0, HSL_S = 0, HSL_L = 0;
  int32_t RGB_R = 0, RGB_G = 0, RGB_B = 0;
  TGraphFilter UserFilter_Values{{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 0};
  TRGB Equalization_ThresholdDown{0, 0, 0}, Equalization_ThresholdUp{255, 255, 255};
  TRGB Equalization_EqDown{0, 0, 0}, Equalization_EqUp{255, 255, 255};
  bool Equalization_AutoEqualize = false;
  bool Equalization_Gray = true, Equalization_Blue = false, Equalization_Green = false, Equalization_Red = false;
  int32_t BumpMap_Left = 0, BumpMap_Top = 0, BumpMap_Width = 150, BumpMap_Height = 150;
  TRGB BumpMap_Col{255, 255, 255};
  int32_t BumpMap_Src = 0;
  bool BumpMap_Auto = true;
  int32_t Lens_Left = 0, Lens_Top = 0, Lens_Width = 150, Lens_Height = 150;
  double Lens_Ref = 1.7;
  bool Lens_Auto = true;
  int32_t Morph_Filter = 0, Morph_WinSize = 1;
  double Rotate_Angle = 0.0;
  bool Rotate_AndCrop = false;
  TIECropAlgorithm Rotate_CropAlgorithm = iecaAngledPhoto;
  TColor Rotate_BackgroundColor = 0x00FFFFFF;
  TIEAntialiasMode Rotate_Antialias = ierFast;
  bool Flip_Horz = false, Flip_Vert = false;
  bool GammaCorrection_Red = true, GammaCorrection_Green = true, GammaCorrection_Blue = true;
  double GammaCorrection_Value = 1.0;
  int32_t Sharpen_Sharpen = 10, Sharpen_Size = 4;
  bool Sharpen_AutoSharp = false;
  int32_t Smooth_Method = 0, Smooth_Strength = 3;
  bool Resize_MaintainAR = true;
  TResampleFilter Resize_QualityFilter = rfFastLinear;
  double Resize_Height = 100.0, Resize_Width = 100.0;
  bool Resize_ByPercent = true;
  TColor Shadow_Color = 0;
  TIEShadowPosition Shadow_Position = iespBottomRight;
  int32_t Shadow_Radius = 3, Shadow_Offset = 3;
  int32_t AutoEnhance_Method = 0;
  int32_t AutoEnhance1_Slope = 20, AutoEnhance1_Range = 25, AutoEnhance1_Quality = 5;
  double AutoEnhance3_Gamma = 0.35;
  int32_t AutoEnhance3_Saturation = 80;
  int32_t Crop_Left = 0, Crop_Top = 0, Crop_Right = 0, Crop_Bottom = 0;
  TColor Crop_BackgroundColor = 0x00FFFFFF;
  double Crop_LockAspectRatio = -1.0; // dialog state; not stored in the stream
  std::string ColorCurve_CurvePoints;  // 8-bit curve text of TIEColorCurve::WriteCurveToStr
  TIECurveChannel ColorCurve_Channel = ieccRGB;
  uint8_t Levels_Shadow = 0, Levels_MidTone = 128, Levels_Highlight = 255, Levels_OutShadow = 0,
          Levels_OutHighlight = 255;
  double Pixelize_BlockSize = 0.02;
  int32_t OtherColor_Method = 0;
  int32_t Colorize_Hue = 0, Colorize_Saturation = 99;
  double Colorize_Luminosity = 0.99;
  int32_t OtherEffect_Method = 0;
  int32_t EfValue1 = 0, EfValue2 = 0, EfValue3 = 0;
  TColor EfColor = 0;
  bool FFT_GrayScale = true;
};

class TIEImageEffect : public TObject, public TIEImageEffectFields {
public:
  TIEImageEffect();
  ~TIEImageEffect() override;
  TIEImageEffect(const TIEImageEffect&) = delete;
  TIEImageEffect& operator=(const TIEImageEffect&) = delete;

  // Every field back to its default; the crop margins and EfColor keep their values.
  void SetDefaultParams();
  // AssignEx with [peAll]; a null Source does nothing.
  void Assign(const TIEImageEffect* Source);
  // Copies the field groups of the kinds in Effects; peAll copies every group plus Operation,
  // Enabled, the dialog place and size, BumpMap_Auto and Lens_Auto.
  void AssignEx(const TIEImageEffect* Source, TPreviewEffects Effects);

  // The record "IEPREVS" at the stream's position. Loading reads records of every version and
  // changes nothing when it raises: "Invalid TIEImageEffect stream" for a wrong magic, "File stream
  // is corrupt" for a bad trailer, a size beyond the stream, an enumeration out of range or a
  // record cut short. Files are saved through a temporary name.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);
  void SaveToFile(const std::string& FileName) const;
  void LoadFromFile(const std::string& FileName);

  // Named access to one field. Keys: control characters dropped, any case, optional "IPP_".
  // An unknown key raises EIEException "Invalid Property"; values that do not parse take the
  // key's default; a colour key with text that is no colour raises EIEException.
  std::string GetProperty(const std::string& Prop) const;
  void SetProperty(const std::string& Prop, const std::string& Value);
  bool MatchesProperty(const std::string& Prop, const std::string& Val) const;

  // A short text for people (LoggingStr false) or for logs and undo captions (true). An
  // Operation above peOtherEffects raises EIEException "Unexpected Error (#11025)".
  std::string Description(bool LoggingStr) const;

  // "Operation/Enabled/parameters of the kind". Setting reads it back; a user-filter text
  // decodes its kernel (a text that does not decode sets only Operation and Enabled).
  std::string AsString() const;
  void SetAsString(const std::string& Value);
  // ELF hash of AsString modulo 0x7FFFFFFF: chains see whether an effect changed.
  uint32_t AsHash() const;

  // The FFT rectangle; writing any side empties FFT_Selection.
  int32_t FFT_Left() const { return fFFT_Left; }
  int32_t FFT_Top() const { return fFFT_Top; }
  int32_t FFT_Right() const { return fFFT_Right; }
  int32_t FFT_Bottom() const { return fFFT_Bottom; }
  void SetFFT_Left(int32_t v);
  void SetFFT_Top(int32_t v);
  void SetFFT_Right(int32_t v);
  void SetFFT_Bottom(int32_t v);
  // A saved view selection that picks the zone to clear; owned, never null.
  TMemoryStream* FFT_Selection() const { return fFFT_Selection.get(); }


private:
  void ReadRecord(TStream* Stream);
  void SetFFTSide(int32_t& Side, int32_t v);
  bool DecodeUserFilter(const std::string& Text);

  int32_t fFFT_Left = -1, fFFT_Top = -1, fFFT_Right = -1, fFFT_Bottom = -1;
  std::unique_ptr<TMemoryStream> fFFT_Selection;
};

// The display name of an effect kind ("Contrast/Brightness", "Rotate", ...); kinds above
// peOtherEffects raise EIEException "Unexpected Error (#11025)".
std::string IEPreviewEffectName(TPreviewEffect Effect);
// Decimal text with "+" before values of 0 or more.
std::string IEIntToSignedStr(int32_t Value);
