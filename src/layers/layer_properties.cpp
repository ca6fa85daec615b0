// Layer properties by name: the value texts, the common keys of every layer, and the text
// commands.
#include "layers/layer_properties.h"

#include <charconv>
#include <cmath>
#include <random>

#include "bitmap/bitmap.h"
#include "core/color_helpers.h"
#include "core/message_words.h"
#include "core/string_helpers.h"
#include "layers/angle_layer.h"
#include "layers/image_layer.h"
#include "layers/layer.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/graphics.h"
#include "platform/gui/text_editor.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "view/layer_owner.h"

// ---- Value texts ----

namespace {
// The exception is caught in SetProperties, which then leaves the property unchanged.
[[noreturn]] void badValue(const std::string& Value) { throw EIEPropertyValue("'" + Value + "' is not a valid value"); }

// Gives Base to Base + Span - 1, so (105, 150) yields 105 to 254. Base + Span - 1 must not pass
// 255 or the cast wraps.
uint8_t randomByte(int32_t Base, int32_t Span) {
  // One generator per thread, seeded on its first use there, so concurrent calls need no lock.
  thread_local std::mt19937 gen{std::random_device{}()};
  return uint8_t(Base + std::uniform_int_distribution<int32_t>(0, Span - 1)(gen));
}
}  // namespace

int32_t IEPropInt(const std::string& Value) {
  const std::string t = Trim(Value);
  // Parsing twice with different defaults shows a failure without a separate flag: "7" gives 7
  // both times, while "x" gives 0 and 1 and is refused.
  const int32_t a = StrToIntDef(t, 0), b = StrToIntDef(t, 1);
  if (a != b) badValue(Value);
  return a;
}

std::string IEPropIntStr(int64_t Value) { return std::to_string(Value); }

// Does not throw: a text other than these three, in either case, counts as false, "yes" and an
// empty text included.
bool IEPropBool(const std::string& Value) {
  const std::string u = UpperCase(Trim(Value));
  return u == "1" || u == "TRUE" || u == "T";
}

std::string IEPropBoolStr(bool Value) { return Value ? "True" : "False"; }

double IEPropFloat(const std::string& Value) {
  std::string t = Trim(Value);
  const char sep = IEGetDecimalSeparator();
  // The locale's separator, and "." (lists written under another locale, or by hand).
  if (sep != '.')
    for (char& c : t)
      if (c == sep) c = '.';
  // The character check keeps out words such as "inf" and "nan", which from_chars would accept.
  if (t.empty() || t.find_first_not_of("+-.0123456789eE") != std::string::npos) badValue(Value);
  // from_chars does not take a leading plus sign, so it is stepped over.
  const char* first = t.data() + (t[0] == '+' ? 1 : 0);
  double v = 0;
  const auto r = std::from_chars(first, t.data() + t.size(), v);
  // The whole text must be used up: "1.5.2" stops at the second point and is refused. "1e999" is
  // refused as out of range.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) badValue(Value);
  return v;
}

// Writes the separator of the current locale, which IEPropFloat turns back into a point.
std::string IEPropFloatStr(double Value) {
  std::string s = FloatToStr(Value);
  const char sep = IEGetDecimalSeparator();
  for (char& c : s)
    if (c == '.') c = sep;
  return s;
}

TColor IEPropColor(const std::string& Value) {
  const std::string t = Trim(Value);
  // The two special texts are tested before the colour parse and give a new random colour at each
  // call. Here each channel is 0 to 254.
  if (t == "-1") return TColor(randomByte(0, 255) | randomByte(0, 255) << 8 | randomByte(0, 255) << 16);
  // Channels from 105 to 254 keep this random colour out of the dark range.
  if (t == "-2") return TColor(randomByte(105, 150) | randomByte(105, 150) << 8 | randomByte(105, 150) << 16);
  // Same two-default test as in IEPropInt: differing results mean that the text is not a colour.
  const TColor a = IEStrToColorDef(t, 0), b = IEStrToColorDef(t, 1);
  if (a != b) badValue(Value);
  return a;
}

std::string IEPropColorStr(TColor Value) { return IEColorToStr(Value); }

// Last is the highest ordinal allowed, not a count, so callers pass the last enumerator or the
// count minus 1.
int32_t IEPropEnum(const std::string& Value, int32_t Last) {
  const int32_t v = IEPropInt(Value);
  // Ordinals index tables elsewhere (unit texts, blend kernels): others are refused.
  if (v < 0 || v > Last) badValue(Value);
  return v;
}

std::string IEPropTextToLine(const std::string& Text) {
  std::string s;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
      s += "/**/";
      ++i;
    } else {
      s += Text[i];
    }
  }
  return s;
}

std::string IEPropLineToText(const std::string& Line) {
  std::string s;
  for (size_t i = 0; i < Line.size(); ++i) {
    // Near the end compare sees fewer than four characters and cannot match, so no bounds check is
    // needed.
    if (Line.compare(i, 4, "/**/") == 0) {
      s += "\r\n";
      // Together with the loop's own step this passes the four characters of the mark.
      i += 3;
    } else {
      s += Line[i];
    }
  }
  return s;
}

std::string IEPropLine(const char* Name, const std::string& Value) { return std::string(Name) + "=" + Value; }

// ---- The common keys ----

namespace {
// A TColor has red in its lowest byte: r = 1, g = 2, b = 3 gives 0x030201.
TColor rgbToColor(TRGB c) { return TColor(c.r | c.g << 8 | c.b << 16); }
TRGB colorToRgb(TColor c) {
  // System colours are resolved to plain RGB first, as their own values hold no channels to split.
  const TColor v = ColorToRGB(c);
  // The braces fill the fields in the order blue, green, red.
  return TRGB{uint8_t((v >> 16) & 0xFF), uint8_t((v >> 8) & 0xFF), uint8_t(v & 0xFF)};
}
bool same(const std::string& a, const char* b) { return UpperCase(a) == UpperCase(b); }
}  // namespace

void TIELayer::GetProperties(TStrings* Props) {
  // BeginUpdate and EndUpdate enclose the whole fill, so the list can report it as one change.
  // What the list held before is dropped.
  Props->BeginUpdate();
  Props->Clear();
  auto add = [&](const char* Name, const std::string& Value) { Props->Add(IEPropLine(Name, Value)); };
  // An angle layer reports its real-valued box, rounded to whole numbers. SetProperties leaves
  // these four keys of an angle layer to the kind's own handler.
  if (fKind == ielkAngle) {
    const auto* a = static_cast<const TIEAngleLayer*>(this);
    add("IELP_Width", IEPropIntStr(IERound(a->RealWidth())));
    add("IELP_Height", IEPropIntStr(IERound(a->RealHeight())));
    add("IELP_PosX", IEPropIntStr(IERound(a->RealPosX())));
    add("IELP_PosY", IEPropIntStr(IERound(a->RealPosY())));
  } else {
    add("IELP_Width", IEPropIntStr(Width()));
    add("IELP_Height", IEPropIntStr(Height()));
    add("IELP_PosX", IEPropIntStr(PosX()));
    add("IELP_PosY", IEPropIntStr(PosY()));
  }
  add("IELP_Visible", IEPropBoolStr(fVisible));
  add("IELP_VisibleBox", IEPropBoolStr(fVisibleBox));
  add("IELP_Selectable", IEPropBoolStr(fSelectable));
  add("IELP_Transparency", IEPropIntStr(fTransparency));
  add("IELP_Opacity", IEPropFloatStr(fOpacity));
  add("IELP_FillOpacity", IEPropFloatStr(fFillOpacity));
  add("IELP_Cropped", IEPropBoolStr(fCropped));
  add("IELP_Locked", IEPropBoolStr(fLocked));
  add("IELP_Operation", IEPropIntStr(fOperation));
  add("IELP_Name", fName);
  add("IELP_Hint", fHint);
  add("IELP_URL", fURL);
  add("IELP_IsMask", IEPropBoolStr(fIsMask));
  add("IELP_MaskInverted", IEPropBoolStr(fMaskInverted));
  add("IELP_DrawOuter", IEPropBoolStr(fDrawOuter));
  add("IELP_AlphaEdgeFeathering", IEPropIntStr(fAlphaEdgeFeathering));
  add("IELP_GroupIndex", IEPropIntStr(fGroupIndex));
  add("IELP_Selected", IEPropBoolStr(fSelected));
  add("IELP_AspectRatioLocked", IEPropBoolStr(fAspectRatioLocked));
  add("IELP_RulerMode", IEPropIntStr(fRulerMode));
  add("IELP_RulerUnits", IEPropIntStr(fRulerUnits));
  // A line's border keys are not common ones; SetProperties makes the same exception, so the two
  // conditions must stay in step.
  if (fKind != ielkLine) {
    add("IELP_BorderColor", IEPropColorStr(fBorderColor));
    add("IELP_BorderWidth", IEPropIntStr(fBorderWidth));
  }
  add("IELP_FillColor", IEPropColorStr(fFillColor));
  add("IELP_FillColor2", IEPropColorStr(fFillColor2));
  add("IELP_FillGradient", IEPropIntStr(fFillGradient));
  add("IELP_AntiAlias", IEPropBoolStr(fAntiAlias));
  // The angle the layer shows (a line's is the direction of its points): written back through
  // the setter, the stored angle alone would turn a line.
  add("IELP_Rotate", IEPropFloatStr(Rotate()));
  // Written for image layers alone, though SetProperties takes the two keys for each kind.
  if (fKind == ielkImage) {
    add("IELP_RotateCenterX", IEPropFloatStr(fRotateCenterX));
    add("IELP_RotateCenterY", IEPropFloatStr(fRotateCenterY));
  }
  add("IELP_Flip", IEPropIntStr(fFlip));
  add("IELP_SoftShadowEnabled", IEPropBoolStr(SoftShadow->Enabled));
  add("IELP_SoftShadowRadius", IEPropFloatStr(SoftShadow->Radius));
  add("IELP_SoftShadowOffsetX", IEPropIntStr(SoftShadow->OffsetX()));
  add("IELP_SoftShadowOffsetY", IEPropIntStr(SoftShadow->OffsetY()));
  add("IELP_SoftShadowIntensity", IEPropIntStr(SoftShadow->Intensity));
  // Effect colours are stored as TRGB and go through TColor, so they have the same text form as
  // the other colours.
  add("IELP_SoftShadowColor", IEPropColorStr(rgbToColor(SoftShadow->ShadowColor)));
  add("IELP_InnerGlowEnabled", IEPropBoolStr(InnerGlow->Enabled));
  add("IELP_InnerGlowRadius", IEPropFloatStr(InnerGlow->Radius));
  add("IELP_InnerGlowOffsetX", IEPropIntStr(InnerGlow->OffsetX()));
  add("IELP_InnerGlowOffsetY", IEPropIntStr(InnerGlow->OffsetY()));
  add("IELP_InnerGlowColor", IEPropColorStr(rgbToColor(InnerGlow->ShadowColor)));
  // Font keys are written when the layer has a font, the same condition under which SetProperties
  // takes them.
  if (fFont) {
    add("IELP_FontName", fFont->Name());
    add("IELP_FontSize", IEPropIntStr(fFont->Size()));
    add("IELP_FontColor", IEPropColorStr(fFont->Color()));
  }
  // The kind's own keys follow the common ones, so when the list is applied from top to bottom
  // they are set last.
  GetKindProperties(Props);
  IEGetDrawnKindProperties(this, Props);
  Props->EndUpdate();
}

void TIELayer::SetProperties(TStrings* Props) {
  const char sep = Props->NameValueSeparator();
  // Lines are applied in list order, one at a time, with a LayerChange after each accepted one. A
  // bad value does not stop the lines after it.
  for (int32_t i = 0; i < Props->Count(); ++i) {
    const std::string line = Props->Strings(i);
    // The split is at the first separator, so a value may contain more of them: with "=",
    // "IELP_URL=a?b=c" gives the value "a?b=c".
    const size_t at = line.find(sep);
    // A line without a separator becomes an empty name, which the other overload ignores.
    if (at == std::string::npos) SetProperties(std::string(), std::string());
    else SetProperties(line.substr(0, at), line.substr(at + 1));
  }
}

void TIELayer::SetProperties(const std::string& PropName, const std::string& Value) {
  // Values are trimmed too, so a name or hint loses spaces at its ends.
  const std::string name = Trim(PropName), v = Trim(Value);
  if (name.empty()) return;
  // Keys match in upper or lower case. The chain below stops at the first match.
  auto is = [&](const char* Key) { return same(name, Key); };
  // In the branches that parse, the value is read before anything is assigned, so a refused value
  // leaves the old one in place. Other exception types pass through to the caller.
  try {
    if (is("IELP_LAYER_CACHE_CLEAR")) {
      // A command rather than a value: its text is ignored and GetProperties does not write it.
      // The bitmap and its valid flag are dropped together.
      fCachedLayerBitmap.reset();
      fLayerCacheValid = false;
    } else if (fKind != ielkAngle && is("IELP_Width")) {
      // Size and position go through the setters, not straight to fields. For an angle layer the
      // four keys fall through to SetKindProperty.
      SetWidth(IEPropInt(v));
    } else if (fKind != ielkAngle && is("IELP_Height")) {
      SetHeight(IEPropInt(v));
    } else if (fKind != ielkAngle && is("IELP_PosX")) {
      SetPosX(IEPropInt(v));
    } else if (fKind != ielkAngle && is("IELP_PosY")) {
      SetPosY(IEPropInt(v));
    } else if (is("IELP_Visible")) {
      fVisible = IEPropBool(v);
    } else if (is("IELP_VisibleBox")) {
      fVisibleBox = IEPropBool(v);
    } else if (is("IELP_Selectable")) {
      fSelectable = IEPropBool(v);
    } else if (is("IELP_Transparency")) {
      fTransparency = IEPropInt(v);
    } else if (is("IELP_Opacity")) {
      fOpacity = IEPropFloat(v);
    } else if (is("IELP_FillOpacity")) {
      fFillOpacity = IEPropFloat(v);
    } else if (is("IELP_Cropped")) {
      fCropped = IEPropBool(v);
    } else if (is("IELP_Locked")) {
      fLocked = IEPropBool(v);
    } else if (is("IELP_Operation")) {
      // IERenderOperationCount is a count, hence the minus 1 to get the last ordinal.
      fOperation = TIERenderOperation(IEPropEnum(v, IERenderOperationCount - 1));
    } else if (is("IELP_Name")) {
      fName = v;
    } else if (is("IELP_Hint")) {
      fHint = v;
    } else if (is("IELP_URL")) {
      fURL = v;
    } else if (is("IELP_IsMask")) {
      fIsMask = IEPropBool(v);
    } else if (is("IELP_MaskInverted")) {
      fMaskInverted = IEPropBool(v);
    } else if (is("IELP_DrawOuter")) {
      fDrawOuter = IEPropBool(v);
    } else if (is("IELP_AlphaEdgeFeathering")) {
      fAlphaEdgeFeathering = IEPropInt(v);
    } else if (is("IELP_GroupIndex")) {
      fGroupIndex = IEPropInt(v);
    } else if (is("IELP_Selected")) {
      fSelected = IEPropBool(v);
    } else if (is("IELP_AspectRatioLocked")) {
      SetAspectRatioLocked(IEPropBool(v));
    } else if (fKind != ielkLine && is("IELP_BorderColor")) {
      fBorderColor = IEPropColor(v);
    } else if (fKind != ielkLine && is("IELP_BorderWidth")) {
      // The parsed width is bounded before it is stored, so the field can differ from the text
      // given.
      fBorderWidth = IEBoundBorderWidth(IEPropInt(v));
    } else if (is("IELP_FillColor")) {
      fFillColor = IEPropColor(v);
    } else if (is("IELP_FillColor2")) {
      fFillColor2 = IEPropColor(v);
    } else if (is("IELP_FillGradient")) {
      fFillGradient = TIEGDIPlusGradient(IEPropEnum(v, gpgBottomRight));
    } else if (is("IELP_AntiAlias")) {
      fAntiAlias = IEPropBool(v);
    } else if (is("IELP_Rotate")) {
      // The setter is needed here because a line's angle comes from its points.
      SetRotate(IEPropFloat(v));
    } else if (is("IELP_Flip")) {
      // fdNone serves as the upper limit, so it has to stay the last flip ordinal.
      fFlip = TFlipDir(IEPropEnum(v, fdNone));
    } else if (is("IELP_RotateCenterX")) {
      fRotateCenterX = IEPropFloat(v);
    } else if (is("IELP_RotateCenterY")) {
      fRotateCenterY = IEPropFloat(v);
    } else if (is("IELP_RestorePreferredAspectRatio")) {
      // The two restore keys are commands; their value text is not looked at.
      RestoreAspectRatio(true);
    } else if (is("IELP_RestoreAspectRatio")) {
      RestoreAspectRatio(false);
    } else if (is("IELP_IsRuler")) {
      SetIsRuler(IEPropBool(v));
    } else if (is("IELP_RulerMode")) {
      fRulerMode = TIERulerMode(IEPropEnum(v, iermLabel));
    } else if (is("IELP_RulerUnits")) {
      fRulerUnits = TIEUnits(IEPropEnum(v, ieuMiles));
    } else if (is("IELP_SoftShadowEnabled")) {
      SoftShadow->Enabled = IEPropBool(v);
    } else if (is("IELP_SoftShadowRadius")) {
      SoftShadow->Radius = IEPropFloat(v);
    } else if (is("IELP_SoftShadowOffsetX")) {
      SoftShadow->SetOffsetX(IEPropInt(v));
    } else if (is("IELP_SoftShadowOffsetY")) {
      SoftShadow->SetOffsetY(IEPropInt(v));
    } else if (is("IELP_SoftShadowIntensity")) {
      SoftShadow->Intensity = IEPropInt(v);
    } else if (is("IELP_SoftShadowColor")) {
      SoftShadow->ShadowColor = colorToRgb(IEPropColor(v));
    } else if (is("IELP_InnerGlowEnabled")) {
      InnerGlow->Enabled = IEPropBool(v);
    } else if (is("IELP_InnerGlowRadius")) {
      InnerGlow->Radius = IEPropFloat(v);
    } else if (is("IELP_InnerGlowOffsetX")) {
      InnerGlow->SetOffsetX(IEPropInt(v));
    } else if (is("IELP_InnerGlowOffsetY")) {
      InnerGlow->SetOffsetY(IEPropInt(v));
    } else if (is("IELP_InnerGlowColor")) {
      InnerGlow->ShadowColor = colorToRgb(IEPropColor(v));
    } else if (fFont && is("IELP_FontName")) {
      // Without a font the three font keys are not taken here and go on to the kind handlers.
      fFont->SetName(v);
    } else if (fFont && is("IELP_FontSize")) {
      fFont->SetSize(IEPropInt(v));
    } else if (fFont && is("IELP_FontColor")) {
      fFont->SetColor(IEPropColor(v));
    } else if (!SetKindProperty(name, v)) {
      // Reached when neither the common keys nor the kind's own take the name. No result is
      // checked, so an unknown key raises no error and LayerChange still follows.
      IESetDrawnKindProperty(this, name, v);
    }
  } catch (const EIEPropertyValue&) {
    return;  // this one property stays as it was
  }
  LayerChange(true, true);
}

void TIELayer::SetTextProperties(TIETextAdjustment Adjust, int32_t Value) {
  // These three concern the text's layout or formatting rather than fFont, so they go to the kind
  // handlers even without a font, and the rest of this method is skipped.
  if (Adjust == ietaSetAlignment || Adjust == ietaSetLayout || Adjust == ietaRemoveFormatting) {
    SetKindTextProperties(Adjust, Value);
    IEDrawnKindTextProperties(this, Adjust, Value);
    return;
  }
  if (!fFont) return;
  switch (Adjust) {
    case ietaSetFontSize:
      fFont->SetSize(Value);
      break;
    case ietaAdjustFontSize: {
      // A negative size is a height in pixels: growing it means going further below zero.
      if (fFont->Size() < 0) Value = -Value;
      // Size 12 with Value 2 becomes 14, and size -12 with Value 2 becomes -14.
      const int32_t size = fFont->Size() + Value;
      // A size of 0 is replaced by 1: 10 with Value -10 would land there.
      fFont->SetSize(size == 0 ? 1 : size);
      break;
    }
    case ietaToggleStyle: {
      // Value is a style ordinal here; one outside the range leaves the font as it is.
      if (Value < fsBold || Value > fsStrikeOut) return;
      // The style set is changed as a copy and handed back through SetStyle.
      TFontStyles st = fFont->Style();
      if (st.Contains(TFontStyle(Value))) st.Exclude(TFontStyle(Value));
      else st.Include(TFontStyle(Value));
      fFont->SetStyle(st);
      break;
    }
    case ietaPromptForFont: {
      // The dialogs are shown just for layers that have an owner.
      if (!fOwner) return;
      TFontDialog dlg;
      // The dialog edits its own copy, so cancelling leaves the layer's font untouched.
      dlg.Font.Assign(fFont.get());
      dlg.Tag = Value;  // 0: placed by default; else the packed screen position
      if (!dlg.Execute()) return;
      fFont->Assign(&dlg.Font);
      break;
    }
    case ietaPromptForColor: {
      if (!fOwner) return;
      TColorDialog dlg;
      dlg.Color = fFont->Color();
      dlg.Tag = Value;
      // Cancelling returns before LayerChange, so nothing is redrawn for it.
      if (!dlg.Execute()) return;
      fFont->SetColor(dlg.Color);
      break;
    }
    case ietaPromptForFontSize: {
      if (!fOwner) return;
      TInputQueryDialog dlg;
      dlg.Caption = LookupMessageWord(IEMsg_FontSize);
      dlg.Prompt = dlg.Caption + ":";
      dlg.Value = std::to_string(fFont->Size());
      if (!dlg.Execute()) return;
      // Only a whole number other than 0 is a size; anything else leaves the font as it was.
      const std::string answer = Trim(dlg.Value);
      int32_t size = 0;
      // The number must fill the whole answer: "12pt" stops at the "p" and is refused, while "-16"
      // is accepted as a pixel height.
      const auto [end, ec] = std::from_chars(answer.data(), answer.data() + answer.size(), size);
      if (ec != std::errc() || end != answer.data() + answer.size() || size == 0) return;
      fFont->SetSize(size);
      break;
    }
    default:
      return;
  }
  LayerChange(true, true);
  // The font of a layer being edited in place shows in its editor at once.
  TIEInPlaceTextEditor* editor = fOwner ? fOwner->LayersTextEditor() : nullptr;
  // The editor belongs to the view, so it is touched when the layer under edit is this one.
  if (editor && fOwner->LayersEditingLayer() == fOwner->IndexOfLayer(this)) {
    // The zoomed height is set on a copy; the layer's own font must keep its unzoomed size.
    TFont f;
    f.Assign(fFont.get());
    // ZoomX is a percentage: a height of -16 at 150 becomes -24. With ieslFont locked the font
    // does not follow the zoom.
    if (!fScaleLocking.Contains(ieslFont)) f.SetHeight(int32_t(IERound(f.Height() * fOwner->ZoomX() / 100)));
    editor->SetFont(f);
  }
}

// ---- The image layer's keys ----

void TIEImageLayer::GetKindProperties(TStrings* Props) {
  Props->Add(IEPropLine("IELP_ImageResampleFilter", IEPropIntStr(fResampleFilter)));
  Props->Add(IEPropLine("IELP_ImageUseResampleFilter", IEPropBoolStr(fUseResampleFilter)));
}

// True means that the name was taken; false lets SetProperties offer it to the drawn kinds. A bad
// value throws out of here and is caught there.
bool TIEImageLayer::SetKindProperty(const std::string& Name, const std::string& Value) {
  if (same(Name, "IELP_ImageResampleFilter")) {
    fResampleFilter = TResampleFilter(IEPropEnum(Value, rfWICCubicHQ));
  } else if (same(Name, "IELP_ImageUseResampleFilter")) {
    fUseResampleFilter = IEPropBool(Value);
  } else if (same(Name, "IELP_RestoreSize")) {
    // Another command key, whose value is ignored.
    RestoreSize();
  } else {
    return false;
  }
  return true;
}
