/*
 * Loads and saves a TAppSettings record as named values under one registry key. LoadSettings reads
 * over the record the caller hands in, so a value that is missing or of the wrong type leaves the
 * field as it was; a few numbers are then checked and replaced when out of range. The tool values
 * go through ForEachToolValue in both directions, so their names exist once. The other names are
 * spelled out in both functions and must stay the same in both, or a saved value is not found
 * again.
 */
#include "app/app_settings.h"

#include <type_traits>
#include <utility>

#include "platform/rtl/errors.h"
#include "platform/rtl/registry.h"

namespace {

const char* const kKey = "\\Software\\Pixmora";

// The tool values in their stored order.
template <class S, class F>
void ForEachToolValue(S& s, F&& f) {
// The member's own name becomes the stored name: T(CurrentPenSize) calls f("CurrentPenSize",
// s.CurrentPenSize). Renaming such a member therefore loses the value users have stored under the
// old name.
#define T(Name) f(#Name, s.Name)
  T(CurrentBrushMode); T(CurrentBrushColor); T(CurrentBrushFeathering); T(CurrentBrushSize); T(CurrentPenSize);
  T(CurrentCloneSize); T(CurrentCloneFeathering); T(CurrentEraser); T(CurrentEraserSize);
  T(CurrentEraser_Standard_Feathering); T(CurrentEraser_Smart_Tolerance); T(CurrentRetouchMode);
  T(CurrentRetouchSize); T(CurrentRetouch_SmudgePressure); T(CurrentRetouch_BlurRadius);
  T(CurrentRetouch_MotionBlurRadius); T(CurrentRetouch_AutosharpenIntensity); T(CurrentRetouch_SharpenIntensity);
  T(CurrentRetouch_UnsharpenAmount); T(CurrentRetouch_SmoothRadius); T(CurrentRetouch_PixelizeBlockSize);
  T(CurrentRetouch_BrightnessAdjustment_Up); T(CurrentRetouch_BrightnessAdjustment_Down);
  T(CurrentRetouch_SaturationAmount_Up); T(CurrentRetouch_SaturationAmount_Down); T(CurrentRetouch_WaveAmplitude);
  T(CurrentShape); T(CurrentShapeBorderColor); T(CurrentShapeBorderWidth); T(CurrentShapeOpacity);
  T(CurrentPictureBorderColor); T(CurrentPictureBorderWidth); T(CurrentPictureOpacity); T(CurrentLineType);
  T(CurrentLineColor); T(CurrentLineWidth); T(CurrentLineOpacity); T(CurrentFontName); T(CurrentFontSize);
  T(CurrentFontColor); T(CurrentFontOpacity); T(CurrentFillMode); T(CurrentFillOpacityValue);
  T(CurrentFillTolerance); T(CurrentRuler);
#undef T
}

// Readers that keep the default when the value is missing or of another type.
struct TReader {
  // A reference, so the reader must not outlive the registry object it was made from.
  TRegistry& R;
  bool Has(const char* n) { return R.ValueExists(n); }
  void Int(const char* n, int32_t& v) {
    if (!Has(n)) return;
    // When ReadInteger raises EIEException the assignment never happens, which is how v keeps its
    // default. Other exceptions pass on to the handler in LoadSettings.
    try { v = R.ReadInteger(n); } catch (const EIEException&) {}
  }
  void Str(const char* n, std::string& v) {
    if (!Has(n)) return;
    try { v = R.ReadString(n); } catch (const EIEException&) {}
  }
  void Float(const char* n, double& v) {
    if (!Has(n)) return;
    try { v = R.ReadFloat(n); } catch (const EIEException&) {}
  }
  // "1 or more" booleans.
  void Bool(const char* n, bool& v) {
    int32_t i = v ? 1 : 0;
    if (!Has(n)) return;
    // A stored 2 reads as true, 0 and -1 as false.
    try { i = R.ReadInteger(n); v = IntToBool(i); } catch (const EIEException&) {}
  }
  // Booleans that are true only for exactly 1.
  void Bool1(const char* n, bool& v) {
    if (!Has(n)) return;
    // Here a stored 2 reads as false, unlike in Bool.
    try { v = R.ReadInteger(n) == 1; } catch (const EIEException&) {}
  }
  // Overloads on the field's type, which let the one lambda in LoadSettings serve numbers and
  // strings. A tool value of a third type needs its own overload here and a matching branch in
  // SaveSettings.
  void Any(const char* n, int32_t& v) { Int(n, v); }
  void Any(const char* n, std::string& v) { Str(n, v); }
};

} // namespace

bool IntToBool(int32_t Value) { return Value >= 1; }
int32_t BoolToInt(bool Value) { return Value ? 1 : 0; }

bool LoadSettings(TAppSettings& S) {
  try {
    TRegistry reg;
    if (!reg.KeyExists(kKey)) return false;
    if (!reg.OpenKeyReadOnly(kKey)) return false;
    TReader r{reg};
    // One stored coordinate is enough to set the flag. With just window_x stored as 40,
    // HasWindowPos is true and WindowY keeps the caller's value.
    if (r.Has("window_x") || r.Has("window_y")) S.HasWindowPos = true;
    r.Int("window_x", S.WindowX);
    r.Int("window_y", S.WindowY);
    if (r.Has("window_w") || r.Has("window_h")) S.HasWindowSize = true;
    r.Int("window_w", S.WindowW);
    r.Int("window_h", S.WindowH);
    // Goes through a number that starts from the present state, so a missing value changes
    // nothing; a stored value other than 1 means not maximized.
    int32_t m = S.Maximized ? 1 : 0;
    r.Int("window_m", m);
    S.Maximized = m == 1;
    r.Bool("showtips", S.ShowTips);
    r.Int("viewtype", S.ViewType);
    // Keeps ViewType a valid enumerator: a stored 7 becomes the simple view.
    if (S.ViewType < gvtSimpleView || S.ViewType > gvtTreeView) S.ViewType = gvtSimpleView;
    r.Int("background_normal", S.BackgroundNormal);
    r.Int("background_fullscreen", S.BackgroundFullScreen);
    r.Int("zoomfilter", S.ZoomFilter);
    if (S.ZoomFilter < 0 || S.ZoomFilter > 18) S.ZoomFilter = rfFastLinear;
    r.Bool("delayzoomfilter", S.DelayZoomFilter);
    r.Int("slideshowdelay", S.SlideshowDelay);
    // Zero and negative delays go back to the default 5, not up to 1.
    if (S.SlideshowDelay < 1) S.SlideshowDelay = 5;
    // The stored name of the language is "en", the same text as the default value. SaveSettings
    // uses it too.
    r.Str("en", S.Language);
    r.Str("SaveFile_RecentExtension", S.SaveFile_RecentExtension);
    r.Str("SaveFile_RecentFolder", S.SaveFile_RecentFolder);
    r.Str("OpenFile_RecentFolder", S.OpenFile_RecentFolder);
    r.Int("JPEG_Quality", S.JPEG_Quality);
    r.Int("BMP_Compression", S.BMP_Compression);
    r.Int("PNG_Compression", S.PNG_Compression);
    r.Float("J2000_Rate", S.J2000_Rate);
    r.Int("PCX_Compression", S.PCX_Compression);
    r.Bool1("ShowToolbar", S.ShowToolbar);
    r.Bool1("ShowStatusbar", S.ShowStatusBar);
    r.Bool1("FoldersTreeVisible", S.ShowFoldersTree);
    r.Bool1("StayOnTop", S.StayOnTop);
    ForEachToolValue(S, [&](const char* n, auto& v) { r.Any(n, v); });
    r.Int("NewImageWidth", S.NewImageWidth);
    r.Int("NewImageHeight", S.NewImageHeight);
    r.Int("NewImageBodyType", S.NewImageBodyType);
    r.Int("NewImageCustomBodyColor", S.NewImageCustomBodyColor);
    r.Int("FileListSorting", S.FileListSorting);
    r.Str("ExternalEditor1", S.ExternalEditor1);
    r.Str("ExternalEditor2", S.ExternalEditor2);
    r.Str("ExternalEditor3", S.ExternalEditor3);
    // True means the key was opened, not that each value was found.
    return true;
  } catch (const std::exception&) {
    // An unreadable store keeps the defaults.
    return false;
  }
}

bool SaveSettings(const TAppSettings& S, std::string* Error) {
  try {
    TRegistry reg;
    if (!reg.OpenKey(kKey, true)) {
      if (Error) *Error = "The settings key cannot be opened";
      return false;
    }
    reg.WriteInteger("window_x", S.WindowX);
    reg.WriteInteger("window_y", S.WindowY);
    reg.WriteInteger("window_w", S.WindowW);
    reg.WriteInteger("window_h", S.WindowH);
    reg.WriteInteger("window_m", S.Maximized ? 1 : 0);
    reg.WriteInteger("showtips", BoolToInt(S.ShowTips));
    reg.WriteInteger("viewtype", S.ViewType);
    reg.WriteInteger("background_normal", S.BackgroundNormal);
    reg.WriteInteger("background_fullscreen", S.BackgroundFullScreen);
    reg.WriteInteger("zoomfilter", S.ZoomFilter);
    reg.WriteInteger("delayzoomfilter", BoolToInt(S.DelayZoomFilter));
    reg.WriteInteger("slideshowdelay", S.SlideshowDelay);
    reg.WriteString("en", S.Language);
    reg.WriteString("SaveFile_RecentExtension", S.SaveFile_RecentExtension);
    reg.WriteString("SaveFile_RecentFolder", S.SaveFile_RecentFolder);
    reg.WriteString("OpenFile_RecentFolder", S.OpenFile_RecentFolder);
    reg.WriteInteger("JPEG_Quality", S.JPEG_Quality);
    reg.WriteInteger("BMP_Compression", S.BMP_Compression);
    reg.WriteInteger("PNG_Compression", S.PNG_Compression);
    reg.WriteFloat("J2000_Rate", S.J2000_Rate);
    reg.WriteInteger("PCX_Compression", S.PCX_Compression);
    reg.WriteInteger("ShowToolbar", BoolToInt(S.ShowToolbar));
    reg.WriteInteger("ShowStatusbar", BoolToInt(S.ShowStatusBar));
    reg.WriteInteger("FoldersTreeVisible", BoolToInt(S.ShowFoldersTree));
    // The branch is chosen while compiling, so WriteString is never tried with a number. The decay
    // is needed because v is a const reference, which would not compare equal to plain
    // std::string.
    ForEachToolValue(S, [&](const char* n, const auto& v) {
      if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
        reg.WriteString(n, v);
      else
        reg.WriteInteger(n, v);
    });
    reg.WriteInteger("NewImageWidth", S.NewImageWidth);
    reg.WriteInteger("NewImageHeight", S.NewImageHeight);
    reg.WriteInteger("NewImageBodyType", S.NewImageBodyType);
    reg.WriteInteger("NewImageCustomBodyColor", S.NewImageCustomBodyColor);
    reg.WriteInteger("FileListSorting", S.FileListSorting);
    reg.WriteString("ExternalEditor1", S.ExternalEditor1);
    reg.WriteString("ExternalEditor2", S.ExternalEditor2);
    reg.WriteString("ExternalEditor3", S.ExternalEditor3);
    reg.WriteInteger("StayOnTop", BoolToInt(S.StayOnTop));
    reg.CloseKey();
    return true;
  } catch (const std::exception& e) {
    // Error is touched on failure alone; after a success it still holds whatever the caller had in
    // it.
    if (Error) *Error = e.what();
    return false;
  }
}
