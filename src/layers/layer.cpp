/*
 * Implements what layers of every kind share: identity, defaults, change tracking, selection,
 * groups, masks, copying and names. Changes are reported through LayerChange, which marks the
 * layer modified, invalidates its cached drawing on request and leaves a pending flag with the
 * owner. Index, selection and mask lookups ask the owner, and a layer without one gets -1, false
 * or null. Assign and Swap handle the common fields themselves and then call AssignKind or
 * SwapKind for the rest. The fields are listed by hand in SetDefaults, Assign and Swap, so a new
 * field needs a decision in each of them.
 */
#include "layers/layer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "components/attached_view.h"
#include "core/assert.h"
#include "core/message_words.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/unicode.h"
#include "layers/text_layer.h"
#include "view/layer_owner.h"

// Builds a random identifier from two 64-bit draws. The generator is shared by all threads, hence
// the lock around the draws.
TGUID IENewGUID() {
  static std::mutex lock;
  static std::mt19937_64 gen{std::random_device{}()};
  TGUID g;
  {
    std::lock_guard<std::mutex> hold(lock);
    const uint64_t a = gen(), b = gen();
    g.D1 = uint32_t(a);
    g.D2 = uint16_t(a >> 32);
    // Twelve random bits stay and the top four become 4: 0xABCD turns into 0x4BCD.
    g.D3 = uint16_t(((a >> 48) & 0x0FFF) | 0x4000);  // version 4
    std::memcpy(g.D4, &b, 8);
  }
  g.D4[0] = uint8_t((g.D4[0] & 0x3F) | 0x80);  // variant
  return g;
}

// SetDefaults is left to the derived constructors, because a virtual call such as SetKindDefaults
// made from here would reach only the base version.
TIELayer::TIELayer(TVevozAdView* Owner)
    : SoftShadow(std::make_unique<TIEVSoftShadow>()),
      InnerGlow(std::make_unique<TIEVSoftShadow>()),
      fGuid(IENewGUID()),
      fOwner(IELayerOwnerOf(Owner)) {
  fModifiedDate = Now();
  fTextStyling = std::make_unique<TIECanvasTextStyling>();
}

// Defined here rather than in the header, where some of the classes held by unique_ptr are only
// declared and could not be deleted.
TIELayer::~TIELayer() = default;

// Every kind has its own SVG element and record part: the base is never reached.
std::string TIELayer::GetAsSVG() {
  IE_ASSERT(!"a layer kind writes its own SVG element");
  return {};
}
void TIELayer::SaveKindPart(TStream*, bool, int32_t) { IE_ASSERT(!"a layer kind writes its own record part"); }
TIELayer::TIEKindPartRead TIELayer::LoadKindPart(TStream*, int32_t) {
  IE_ASSERT(!"a layer kind reads its own record part");
  return {};
}

void TIELayer::ReleaseUserData() {
  fUserData.reset();
  fUserDataLen = 0;
}

// Null Data or a Length below 1 just drops the block, which still counts as a change. The old
// block is freed before the copy, so Data must not point into it.
void TIELayer::SetUserData(const void* Data, int32_t Length) {
  ReleaseUserData();
  if (Data && Length > 0) {
    fUserData = std::make_unique<uint8_t[]>(size_t(Length));
    std::memcpy(fUserData.get(), Data, size_t(Length));
    fUserDataLen = Length;
  }
  LayerChange(false, true);
}

// Writes the common fields directly, without a change notice of its own. Name, Guid, Tag and the
// border and fill colours are not among them.
void TIELayer::SetDefaults() {
  fVisible = fVisibleBox = fSelectable = true;
  fTransparency = 255;
  fOpacity = 1.0;
  fFillOpacity = 1.0;
  fPosX = fPosY = fResizedWidth = fResizedHeight = 0;
  fClientAreaBox = TRect{};
  fDrawingInfo = TIEDrawingInfo{};
  fCropped = fLocked = fIsMask = fMaskInverted = fDrawOuter = fAspectRatioLocked = fSelected = false;
  fOperation = ielNormal;
  // The layer owns its user data: a reset releases it rather than losing it.
  ReleaseUserData();
  fRotate = 0;
  fRotateCenterX = fRotateCenterY = 0.5;
  fFlip = fdNone;
  fAlphaEdgeFeathering = 0;
  fGroupIndex = 0;
  fAntiAlias = true;
  fLayerCacheValid = false;
  fScaleLocking.Clear();
  fRulerMode = iermNone;
  fRulerUnits = IEGlobalSettings()->DefaultMeasureUnit();
  SoftShadow->Enabled = false;
  SoftShadow->Radius = 3.0;
  SoftShadow->fOffsetXD = SoftShadow->fOffsetYD = 0;
  SoftShadow->Intensity = 100;
  SoftShadow->ShadowColor = TRGB{0, 0, 0};
  InnerGlow->Enabled = false;
  InnerGlow->Radius = 3.0;
  InnerGlow->fOffsetXD = InnerGlow->fOffsetYD = 0;
  InnerGlow->Intensity = 0;
  InnerGlow->ShadowColor = TRGB{255, 255, 255};
  fTextStyling->Reset();
  // Last, so that a kind can replace the common defaults set above.
  SetKindDefaults();
}

void TIELayer::LayerChange(bool ResetLayerCache, bool DoSetModified) {
  // Cleared even while fUpdating holds back the rest, since the painted box may no longer match
  // the layer.
  IE_BoxPainted = false;
  if (fUpdating) return;
  if (DoSetModified) {
    fModified = true;
    fModifiedDate = Now();
  }
  if (ResetLayerCache) {
    fLayerCacheValid = false;
    fCachedShapePoints.Clear();
  }
  if (fOwner) fOwner->IE_SetLayerChangePending(true);
}

// Only true drops the cache; the modification time and the owner are left alone either way.
void TIELayer::SetModified(bool Value) {
  fModified = Value;
  if (Value) fLayerCacheValid = false;
}

// ---- Selection, index, group, masks ----

bool TIELayer::Selected() const {
  if (!fOwner) return false;
  if (!fOwner->LayerOptions().Contains(loAllowMultiSelect)) return fOwner->CurrentLayer() == this;
  return fSelected;
}

void TIELayer::SetSelected(bool Value) {
  if (!fOwner || !fOwner->LayerOptions().Contains(loAllowMultiSelect) || Value == fSelected) return;
  fSelected = Value;
  fOwner->CallBitmapChangeEvents(iectGeneral);
  fOwner->Update();
  fOwner->DoLayerSelectionChange(this);
}

void TIELayer::IE_SetOwner(TVevozAdView* Value) { fOwner = IELayerOwnerOf(Value); }

// Every owner is an image view.
TVevozAdView* TIELayer::Owner() const { return fOwner ? fOwner->OwnerView() : nullptr; }

namespace {
void convertInOwner(TIELayerOwner* Owner, int32_t Index, TIELayerKind Kind, double QualityFactor, bool CropAlpha,
                    bool ConvertImages) {
  if (!Owner) return;
  Owner->LayersConvertLayersEx(Index, Kind, QualityFactor, CropAlpha, ConvertImages, Owner->LayersUndoByCode(), false);
}
}  // namespace

void TIELayer::ConvertToImageLayer(double QualityFactor, bool CropAlpha) {
  convertInOwner(fOwner, LayerIndex(), ielkImage, QualityFactor, CropAlpha, true);
}

void TIELayer::ConvertToPolylineLayer() { convertInOwner(fOwner, LayerIndex(), ielkPolyline, 1.0, true, false); }

int32_t TIELayer::LayerIndex() const { return fOwner ? fOwner->IndexOfLayer(this) : -1; }

void TIELayer::SetLayerIndex(int32_t Value) {
  if (fOwner) fOwner->LayersArrange(LayerIndex(), Value, false);
}

void TIELayer::SetGroupIndex(int32_t Value) {
  fGroupIndex = Value;
  if (!fOwner) {
    LayerChange(false, true);
    return;
  }
  if (Value != 0) {
    if (!Selected()) {
      // An unselected layer joining a group takes over the selected state of the first other
      // member found, written straight to fSelected without selection events. A selected one has
      // the owner select by the group index instead.
      for (int32_t i = 0; i < fOwner->LayersCount(); ++i) {
        TIELayer* l = fOwner->GetLayer(i);
        if (l != this && l->fGroupIndex == Value) {
          if (l->Selected()) fSelected = true;
          break;
        }
      }
    } else {
      fOwner->LayersSelectByGroupIndex(Value, true, false);
    }
  }
  fOwner->Update();
  LayerChange(false, true);
}

int32_t TIELayer::GetLayerMaskIndex() const {
  if (!fOwner) return -1;
  const int32_t i = LayerIndex();
  // A mask sits directly above the layer it serves: for index 2 in a stack of four only index 3 is
  // looked at, and the top layer has none.
  if (i < 0 || i + 1 >= fOwner->LayersCount()) return -1;
  return fOwner->GetLayer(i + 1)->IsMask() ? i + 1 : -1;
}

TIELayer* TIELayer::GetLayerMask() const {
  const int32_t i = GetLayerMaskIndex();
  return i < 0 ? nullptr : fOwner->GetLayer(i);
}

void TIELayer::SetMaskInverted(bool Value) {
  // An image layer that is not a mask cannot be inverted, so true is taken as false before the
  // comparison below.
  if (fKind == ielkImage && !fIsMask) Value = false;
  // More than a shortcut: an image mask's pixels are negated on each change, so setting the same
  // value again would undo the inversion.
  if (Value == fMaskInverted) return;
  fMaskInverted = Value;
  if (fKind == ielkImage && fIsMask) {
    TIEBitmap* b = GetBitmap();
    if (b && !b->IsEmpty()) b->Negative();
  }
  LayerChange(true, true);
}

// ---- Copying ----

void TIELayer::Assign(TIELayer* Source) {
  if (!Source || Source == this) return;
  // Silences LayerChange for the setters and AssignKind below; it must be reset before the one
  // notice at the end.
  fUpdating = true;
  // Layers of one kind share the meaning of the raw geometry fields. Between kinds the values go
  // through the virtual getters and the setters, so each kind can translate them.
  if (Source->fKind == fKind) {
    fResizedWidth = Source->fResizedWidth;
    fResizedHeight = Source->fResizedHeight;
    fPosX = Source->fPosX;
    fPosY = Source->fPosY;
  } else {
    SetWidthD(Source->WidthD());
    SetHeightD(Source->HeightD());
    SetPosXD(Source->PosXD());
    SetPosYD(Source->PosYD());
  }
  fVisible = Source->fVisible;
  fVisibleBox = Source->fVisibleBox;
  fSelectable = Source->fSelectable;
  fTransparency = Source->fTransparency;
  fOpacity = Source->fOpacity;
  fClientAreaBox = Source->fClientAreaBox;
  fCropped = Source->fCropped;
  fLocked = Source->fLocked;
  fOperation = Source->fOperation;
  fName = Source->fName;
  fHint = Source->fHint;
  fURL = Source->fURL;
  fIsMask = Source->fIsMask;
  // Copied directly, because SetMaskInverted would negate an image mask's pixels.
  fMaskInverted = Source->fMaskInverted;
  fDrawOuter = Source->fDrawOuter;
  fAlphaEdgeFeathering = Source->fAlphaEdgeFeathering;
  fGroupIndex = Source->fGroupIndex;
  fSelected = Source->fSelected;
  fAspectRatioLocked = Source->fAspectRatioLocked;
  fBorderColor = Source->fBorderColor;
  fBorderWidth = Source->fBorderWidth;
  fFillColor = Source->fFillColor;
  fFillColor2 = Source->fFillColor2;
  fFillGradient = Source->fFillGradient;
  fFillOpacity = Source->fFillOpacity;
  fRotate = Source->fRotate;
  fAntiAlias = Source->fAntiAlias;
  fOriginalAspectRatio = Source->fOriginalAspectRatio;
  fRotateCenterX = Source->fRotateCenterX;
  fRotateCenterY = Source->fRotateCenterY;
  fFlip = Source->fFlip;
  fScaleLocking = Source->fScaleLocking;
  fRulerMode = Source->fRulerMode;
  fRulerUnits = Source->fRulerUnits;
  // User data is not copied; the block this layer held is released, not lost.
  ReleaseUserData();
  if (fFont && Source->fFont) fFont->Assign(Source->fFont.get());
  SoftShadow->Assign(Source->SoftShadow.get());
  InnerGlow->Assign(Source->InnerGlow.get());
  fTextStyling->Assign(Source->fTextStyling.get());
  if (Source->fKind == fKind) AssignKind(Source);
  fUpdating = false;
  LayerChange(true, true);
}

void TIELayer::Swap(TIELayer* OtherLayer) {
  if (!OtherLayer || OtherLayer == this) return;
  // Refused before any field moves, so a failed swap leaves both layers as they were.
  if (OtherLayer->fKind != fKind) throw EIEException("Layers must be of same type");
  TIELayer* o = OtherLayer;
  IE_BoxPainted = o->IE_BoxPainted = false;
  std::swap(fResizedWidth, o->fResizedWidth);
  std::swap(fResizedHeight, o->fResizedHeight);
  std::swap(fVisible, o->fVisible);
  std::swap(fVisibleBox, o->fVisibleBox);
  std::swap(fSelectable, o->fSelectable);
  std::swap(fTransparency, o->fTransparency);
  std::swap(fOpacity, o->fOpacity);
  std::swap(fFillOpacity, o->fFillOpacity);
  std::swap(fPosX, o->fPosX);
  std::swap(fPosY, o->fPosY);
  std::swap(fCropped, o->fCropped);
  std::swap(fLocked, o->fLocked);
  std::swap(fOperation, o->fOperation);
  std::swap(fUserData, o->fUserData);
  std::swap(fUserDataLen, o->fUserDataLen);
  std::swap(fName, o->fName);
  std::swap(fHint, o->fHint);
  std::swap(fURL, o->fURL);
  std::swap(fIsMask, o->fIsMask);
  std::swap(fMaskInverted, o->fMaskInverted);
  std::swap(fDrawOuter, o->fDrawOuter);
  // Unlike in Assign, identity and tag move too: each object takes on the other's Guid.
  std::swap(fGuid, o->fGuid);
  std::swap(fAlphaEdgeFeathering, o->fAlphaEdgeFeathering);
  std::swap(fGroupIndex, o->fGroupIndex);
  std::swap(fSelected, o->fSelected);
  std::swap(fAspectRatioLocked, o->fAspectRatioLocked);
  std::swap(fTag, o->fTag);
  std::swap(fModifiedDate, o->fModifiedDate);
  std::swap(fBorderColor, o->fBorderColor);
  std::swap(fBorderWidth, o->fBorderWidth);
  std::swap(fFillColor, o->fFillColor);
  std::swap(fFillColor2, o->fFillColor2);
  std::swap(fFillGradient, o->fFillGradient);
  std::swap(fRotate, o->fRotate);
  std::swap(fRotateCenterX, o->fRotateCenterX);
  std::swap(fRotateCenterY, o->fRotateCenterY);
  std::swap(fAntiAlias, o->fAntiAlias);
  std::swap(fOriginalAspectRatio, o->fOriginalAspectRatio);
  std::swap(fFlip, o->fFlip);
  std::swap(fRulerMode, o->fRulerMode);
  std::swap(fRulerUnits, o->fRulerUnits);
  std::swap(fScaleLocking, o->fScaleLocking);
  // The pointers change hands, so a reference taken to a layer's shadow earlier now belongs to the
  // other layer.
  std::swap(SoftShadow, o->SoftShadow);
  std::swap(InnerGlow, o->InnerGlow);
  std::swap(fTextStyling, o->fTextStyling);
  if (fFont && o->fFont) std::swap(fFont, o->fFont);
  SwapKind(o);
  // Cached drawings were not exchanged above, so both layers have to drop theirs.
  LayerChange(true, true);
  o->LayerChange(true, true);
}

// ---- Names ----

std::string TIELayer::KindStr() const {
  // Indexed by fKind, so the words must stay in the order of TIELayerKind and a new kind needs its
  // entry.
  static const TMsgLanguageWords words[] = {IEMsg_Image, IEMsg_Shape, IEMsg_Line, IEMsg_Polyline, IEMsg_Text,
                                            IEMsg_Angle};
  const std::string kind = LookupMessageWord(words[fKind]);
  if (!fIsMask) return kind;
  if (fKind == ielkImage) return LookupMessageWord(IEMsg_Mask);
  return LookupMessageWord(IEMsg_Mask) + " (" + kind + ")";
}

std::string TIELayer::GetDefaultName(bool MergeDescription, bool AppendKind) const {
  const int32_t index = LayerIndex();
  if (index == 0) return LookupMessageWord(IEMsg_Background);
  std::string name = LookupMessageWord(IEMsg_LayerX);
  const size_t at = name.find("%d");
  if (at != std::string::npos) name.replace(at, 2, std::to_string(index));
  // Shape names exist in English only.
  if (MergeDescription && fKind == ielkShape && IEGlobalSettings()->CurrentMsgLanguage() == msEnglish)
    return name + ": " + GetDescription();
  if (MergeDescription && fKind == ielkText) {
    const std::string& text = static_cast<const TIETextLayer*>(this)->Text();
    // Very short texts are not merged: "Text" comes back whole and falls through, while "Hello" is
    // cut and therefore appended. The joined name is cut to 25 characters plus the dots.
    if (IECutText(text, 4) != text) return IECutText(name + ": " + text, 25);
  }
  if (AppendKind) name += ": " + KindStr();
  return name;
}

// Counts UTF-8 characters, not bytes, so that none is split. The dots come on top of MaxChars:
// "abcdef" with 4 gives "abcd...", and a text that fits is returned unchanged.
std::string IECutText(const std::string& Text, size_t MaxChars) {
  size_t i = 0, count = 0;
  bool ok = true;
  while (i < Text.size() && count < MaxChars) {
    IENextUtf8(Text, i, ok);
    ++count;
  }
  if (i >= Text.size()) return Text;
  return Text.substr(0, i) + "...";
}

// The base offers borders and rotation; a kind with other features has to override this.
bool TIELayer::SupportsFeature(TIELayerFeatures Feature) const {
  return Feature == ielfBorder || Feature == ielfRotation;
}
