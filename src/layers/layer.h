#pragma once
// TIELayer: what every layer of a view has — position and size in layer 0's pixels, rotation,
// opacity and blending, shadow and glow, masks, selection and identity — and the operations its
// kinds override. A layer belongs to one TVevozAdView (its owner) or stands alone (owner null):
// without an owner every view-bound answer is the neutral one (-1, false, 0).
//
// Sizes: PosXD/PosYD/WidthD/HeightD are doubles; PosX/PosY truncate, Width/Height round (halves to
// even) and are at least 1.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/defs.h"
#include "core/utility.h"
#include "bitmap/blend.h"
#include "layers/layer_types.h"
#include "platform/gui/colors.h"
#include "platform/gui/graphics.h"
#include "bitmap/point_list.h"
#include "platform/rtl/object.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/types.h"

class TCanvas;
class TIEBitmap;
class TIECanvasTextStyling;
class TIEPDFBuilder;
class TStream;
class TStrings;
class TIELayerOwner;
class TVevozAdView;


// The bitmap that layers without a cache render into, one per thread; freed per thread.
TIEBitmap* IESharedLayerBitmap();
void IEFreeSharedLayerBitmap();

// The widest border or line a layer takes, in pixels: a border widens the box of polylines and
// angles, and a box as wide as a stored value could ask for would never be drawn. Setters, layer
// records and property lists bound every width to 0..IELayerMaxBorderWidth.
constexpr int32_t IELayerMaxBorderWidth = 1000;
inline int32_t IEBoundBorderWidth(int32_t v) {
  return v < 0 ? 0 : v > IELayerMaxBorderWidth ? IELayerMaxBorderWidth : v;
}

class TIELayer : public TObject {
public:
  // A new identity and the owner; the kinds set their kind and call SetDefaults.
  explicit TIELayer(TVevozAdView* Owner);
  ~TIELayer() override;

  // ---- Kind operations ----
  // The layer drawn into a bitmap (image layers: their own bitmap).
  virtual TIEBitmap* GetBitmap();
  // Draws the content into Dest (made when null), CreateWidth x CreateHeight (< 1: the natural size).
  // Purpose: 0 painting, 1 copying, 2 measuring, 3 geometry only.
  virtual void RenderLayerBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                                 bool FastOutput, bool EnableAlpha, bool UseDisplayAR, uint8_t Purpose,
                                 bool LastFlag) = 0;
  virtual void CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                            bool EnableAlpha, bool UseDisplayAR) = 0;
  // The layer as an SVG element (empty when it draws nothing).
  virtual std::string GetAsSVG();
  // Draws the layer on Dest's current page where GetPDFPlacement puts it, as vector content where
  // the kind allows; false when nothing was drawn (no owner view, nothing to draw).
  virtual bool AddToPDF(TIEPDFBuilder* Dest);
  // Bmp as an ie24RGB bitmap of Width x Height filled with Colour, without alpha channel; a
  // bitmap of another format or size is replaced, one that fits is kept and refilled.
  static void EnsureFilledRGBBitmap(std::unique_ptr<TIEBitmap>& Bmp, int32_t Width, int32_t Height, TColor Colour);
  // The same as ie32RGB: white, every pixel transparent.
  static void EnsureTransparentRGBABitmap(std::unique_ptr<TIEBitmap>& Bmp, int32_t Width, int32_t Height);
  // The layer's record of the layered stream: the common part, then the kind's own part
  // (layer_record.h). The writer patches the record size and leaves the stream at the record's
  // end; the reader goes to the end its size field gives and leaves the layer unmodified.
  void LoadFromStream(TStream* Stream);
  void SaveToStream(TStream* Stream, bool MetaOnly, int32_t CompressionFormat);
  // Kinds recompute their derived data.
  virtual void Update() {}
  // Draws the layer into DstBitmap (ie24RGB), the view's back buffer. The tables map destination
  // columns and rows from (xDst, yDst) to layer 0's pixels; the rectangles are those of the view's
  // visible part. The base renders non-image kinds through their cache or the shared bitmap.
  virtual void PaintTo(TIEBitmap* DstBitmap, int32_t LyrIdx, int32_t* XLUT, int32_t* YLUT, const TRect* UpdRect,
                       int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
                       int32_t dxSrc, int32_t dySrc, bool EnableAlpha, bool SolidBackground, TResampleFilter Filter,
                       TIEAntialiasMode RotationFilter, bool ResizingLayer);
  // The layer as CopyToBitmap gives it at DrawWidth x DrawHeight (alpha enabled), drawn onto
  // Dest at (0, 0).
  void DrawToCanvas(TCanvas* Dest, int32_t DrawWidth, int32_t DrawHeight, bool UseDisplayAR);
  // The colour an inner shadow of one pixel blends into the layer's edge, clNone for none.
  virtual TColor EdgeSmoothingColor() const { return clNone; }

  // ---- Construction state ----
  void IE_SetOwner(TVevozAdView* Value);
  TVevozAdView* Owner() const;
  TIELayerKind Kind() const { return fKind; }
  // Every common setting to its default, then the kind's own.
  void SetDefaults();
  // Records a change: modified and its time (DoSetModified), the cache dropped (ResetLayerCache),
  // and the owner told that its next Update reports a layer change. Nothing while Assign copies.
  void LayerChange(bool ResetLayerCache, bool DoSetModified);

  virtual bool Modified() const { return fModified; }
  virtual void SetModified(bool Value);
  TDateTime ModifiedDate() const { return fModifiedDate; }
  void SetModifiedDate(TDateTime Value) { fModifiedDate = Value; }

  // ---- Plain properties ----
  bool Visible() const { return fVisible; }
  void SetVisible(bool v) { fVisible = v; LayerChange(false, true); }
  bool VisibleBox() const { return fVisibleBox; }
  void SetVisibleBox(bool v) { fVisibleBox = v; LayerChange(false, true); }
  int32_t Transparency() const { return fTransparency; }
  void SetTransparency(int32_t v) { fTransparency = v; LayerChange(false, true); }
  double Opacity() const { return fOpacity; }
  void SetOpacity(double v) { fOpacity = v; LayerChange(false, true); }
  bool Cropped() const { return fCropped; }
  void SetCropped(bool v) { fCropped = v; LayerChange(false, true); }
  bool Locked() const { return fLocked; }
  void SetLocked(bool v) { fLocked = v; LayerChange(false, true); }
  bool Selectable() const { return fSelectable; }
  void SetSelectable(bool v) { fSelectable = v; LayerChange(false, true); }
  TIERenderOperation Operation() const { return fOperation; }
  void SetOperation(TIERenderOperation v) { fOperation = v; LayerChange(false, true); }
  const std::string& Name() const { return fName; }
  void SetName(const std::string& v) { fName = v; LayerChange(false, true); }
  const std::string& Hint() const { return fHint; }
  void SetHint(const std::string& v) { fHint = v; LayerChange(false, true); }
  const std::string& URL() const { return fURL; }
  void SetURL(const std::string& v) { fURL = v; LayerChange(false, true); }
  bool DrawOuter() const { return fDrawOuter; }
  void SetDrawOuter(bool v) { fDrawOuter = v; LayerChange(false, true); }
  int32_t Tag() const { return fTag; }
  void SetTag(int32_t v) { fTag = v; LayerChange(false, true); }
  TFlipDir Flip() const { return fFlip; }
  void SetFlip(TFlipDir v) { fFlip = v; LayerChange(false, true); }
  const TGUID& Guid() const { return fGuid; }
  void SetGuid(const TGUID& v) { fGuid = v; LayerChange(false, true); }

  bool IsMask() const { return fIsMask; }
  void SetIsMask(bool v) { fIsMask = v; LayerChange(true, true); }
  double RotateCenterX() const { return fRotateCenterX; }
  void SetRotateCenterX(double v) { fRotateCenterX = v; LayerChange(true, true); }
  double RotateCenterY() const { return fRotateCenterY; }
  void SetRotateCenterY(double v) { fRotateCenterY = v; LayerChange(true, true); }
  TColor FillColor2() const { return fFillColor2; }
  void SetFillColor2(TColor v) { fFillColor2 = v; LayerChange(true, true); }
  TIEGDIPlusGradient FillGradient() const { return fFillGradient; }
  void SetFillGradient(TIEGDIPlusGradient v) { fFillGradient = v; LayerChange(true, true); }
  double FillOpacity() const { return fFillOpacity; }
  void SetFillOpacity(double v) { fFillOpacity = v; LayerChange(true, true); }
  TIEScaleLocking ScaleLocking() const { return fScaleLocking; }
  void SetScaleLocking(TIEScaleLocking v) { SetField(fScaleLocking, v, true); }
  int32_t AlphaEdgeFeathering() const { return fAlphaEdgeFeathering; }
  virtual void SetAlphaEdgeFeathering(int32_t v) { fAlphaEdgeFeathering = v; LayerChange(false, true); }
  virtual TColor BorderColor() const { return fBorderColor; }
  virtual void SetBorderColor(TColor v) { fBorderColor = v; LayerChange(true, true); }
  virtual int32_t BorderWidth() const { return fBorderWidth; }
  // Bounded to 0..IELayerMaxBorderWidth.
  virtual void SetBorderWidth(int32_t v) { fBorderWidth = IEBoundBorderWidth(v); LayerChange(true, true); }
  virtual TColor FillColor() const { return fFillColor; }
  virtual void SetFillColor(TColor v) { fFillColor = v; LayerChange(true, true); }

  TResampleFilter ResampleFilter() const { return fResampleFilter; }
  void SetResampleFilter(TResampleFilter v) { fResampleFilter = v; }
  bool UseResampleFilter() const { return fUseResampleFilter; }
  void SetUseResampleFilter(bool v) { fUseResampleFilter = v; }
  bool AntiAlias() const { return fAntiAlias; }
  void SetAntiAlias(bool v) { fAntiAlias = v; }
  bool ForceLayerCaching() const { return fForceLayerCaching; }
  void SetForceLayerCaching(bool v) { fForceLayerCaching = v; }
  double OriginalAspectRatio() const { return fOriginalAspectRatio; }
  void SetOriginalAspectRatio(double v) { fOriginalAspectRatio = v; }
  // ---- Ruler and measurement ----
  TIERulerMode RulerMode() const { return fRulerMode; }
  // Kinds that draw no label (image, shape, polyline) keep iermHintOnly for iermLabel.
  virtual void SetRulerMode(TIERulerMode Value);
  bool IsRuler() const { return fRulerMode == iermLabel; }
  void SetIsRuler(bool Value) { SetRulerMode(Value ? iermLabel : iermNone); }
  TIEUnits RulerUnits() const { return fRulerUnits; }
  void SetRulerUnits(TIEUnits Value);
  // The measure in RulerUnits at the owner view's resolution times its scale (a layer without a
  // view measures in pixels). The base measures its box (0, 0, Width, Height) as a rectangle:
  // ierLength its perimeter, ierArea and ierDefault its area.
  virtual double RulerValue(TIERulerAspect Aspect);
  // The grouped number (at most MeasureDecimalPlaces decimals, trailing zeros gone), a blank and
  // the unit's text; IsArea appends a superscript two right after it.
  std::string FormatRulerValue(double Value, bool IsArea) const;
  // What the measure shows while a ruler is dragged; the base gives "Area: <area>".
  virtual std::string RulerHint();
  bool IE_SelectedEx() const { return fSelected; }
  void SetIE_SelectedEx(bool v) { fSelected = v; }
  int32_t IE_GroupIndexEx() const { return fGroupIndex; }
  void SetIE_GroupIndexEx(int32_t v) { fGroupIndex = v; }
  TRect IE_ClientAreaBoxEx() const { return fClientAreaBox; }
  // Whether the box (and a turned image layer's corners) is what the owner view's painting of its
  // screen left; a change of the layer clears it. Until then hit tests place the layer by its
  // geometry (PlaceForHitTest).
  bool IE_BoxPainted = false;
  // The box in client coordinates, from the layer's geometry and the owner's mapping, as painting
  // would leave it: an image layer drawn turned gets its turned corners too.
  virtual void PlaceForHitTest() { CalcClientAreaBox(true); }
  // Where the layers go on a PDF page: scale from pixels to points, the page margin and the shift
  // that brings the layers' box to the origin. The page is the I/O parameters' paper, or without
  // one the layers' size at 110 pixels per inch. Scale 1 and zeros without an owner view.
  void GetPDFPlacement(double& Scale, int32_t& Margin, int32_t& OffsetX, int32_t& OffsetY);
  // The drawing is turned (its outline is four rotated corners, not the client box).
  virtual bool DrawingIsRotated() const { return false; }
  void SetIE_ClientAreaBoxEx(const TRect& v) { fClientAreaBox = v; }
  TFont* IE_Font() const { return fFont.get(); }
  const TIEDrawingInfo& DrawingInfo() const { return fDrawingInfo; }
  double ResizedWidth() const { return fResizedWidth; }
  double ResizedHeight() const { return fResizedHeight; }

  // User data: a block the layer owns; setting the length only records it.
  int32_t UserDataLen() const { return fUserDataLen; }
  void SetUserDataLen(int32_t v) { fUserDataLen = v; LayerChange(false, true); }
  uint8_t* UserData() const { return fUserData.get(); }
  // Gives the layer a block of Length bytes (copied), releasing the one it held.
  void SetUserData(const void* Data, int32_t Length);

  // ---- Properties by name ("IELP_" keys, one "name=value" line each) ----
  // Clears Props and writes every key that applies to the kind, in a fixed order; floats use the
  // locale's decimal separator.
  void GetProperties(TStrings* Props);
  // Applies one key (name and value trimmed, the name's case ignored; another kind's key or an
  // unknown one changes nothing), then records the change. A value that does not parse leaves
  // the layer as it was and records nothing.
  void SetProperties(const std::string& PropName, const std::string& Value);
  // Each line's name (before the list's name-value separator) and value, in turn.
  void SetProperties(TStrings* Props);
  // Font and text attributes by command; the font commands need a layer with a font.
  void SetTextProperties(TIETextAdjustment Adjust, int32_t Value);

  // ---- Selection, index, group, masks ----
  bool Selected() const;
  void SetSelected(bool Value);
  int32_t LayerIndex() const;
  void SetLayerIndex(int32_t Value);
  int32_t GroupIndex() const { return fGroupIndex; }
  void SetGroupIndex(int32_t Value);
  bool MaskInverted() const { return fMaskInverted; }
  void SetMaskInverted(bool Value);
  int32_t GetLayerMaskIndex() const;
  TIELayer* GetLayerMask() const;

  // ---- Copying ----
  // Copies geometry and the common properties (not Guid, Tag, Kind, Modified, caches, owner);
  // same kinds also copy their own part. A user data block is released, not copied.
  virtual void Assign(TIELayer* Source);
  // Exchanges everything but Modified, the caches, the client box and the owner. Kinds differ:
  // EIEException "Layers must be of same type", nothing exchanged.
  void Swap(TIELayer* OtherLayer);
  // The owner view replaces this layer in its stack by an image (or polyline) layer made of it;
  // this object is freed then, so the caller must not use it afterwards. Without an owner nothing
  // happens.
  void ConvertToImageLayer(double QualityFactor = 1, bool CropAlpha = true);
  void ConvertToPolylineLayer();

  // ---- Names ----
  std::string KindStr() const;
  std::string GetDefaultName(bool MergeDescription, bool AppendKind) const;
  virtual std::string GetDescription() const = 0;
  virtual bool SupportsFeature(TIELayerFeatures Feature) const;

  // ---- Geometry ----
  virtual double PosXD() const { return fPosX; }
  virtual double PosYD() const { return fPosY; }
  void SetPosXD(double v) { SetPosition(true, false, v, 0); }
  void SetPosYD(double v) { SetPosition(false, true, 0, v); }
  int32_t PosX() const;
  int32_t PosY() const;
  // Values from MaxInt - 11 to MaxInt - 9 align with layer 0 (start, centre, end); higher
  // values change nothing; without an owner all of them set 0.
  void SetPosX(int32_t v);
  void SetPosY(int32_t v);
  virtual double WidthD() const { return fResizedWidth; }
  virtual double HeightD() const { return fResizedHeight; }
  void SetWidthD(double v) { SetSize(true, false, v, 0); }
  void SetHeightD(double v) { SetSize(false, true, 0, v); }
  int32_t Width() const;
  int32_t Height() const;
  void SetWidth(int32_t v) { SetWidthD(v); }
  void SetHeight(int32_t v) { SetHeightD(v); }
  virtual int32_t OriginalWidth() const { return Width(); }
  virtual int32_t OriginalHeight() const { return Height(); }
  virtual bool IsOriginalSize() const { return true; }
  TRect LayerRect() const;
  void SetLayerRect(const TRect& R);
  void SetBounds(double NewPosX, double NewPosY, double NewWidth, double NewHeight);
  virtual int32_t MinWidth() const { return 2; }
  virtual int32_t MinHeight() const { return 2; }

  virtual double PreferredAspectRatio() const { return 0; }
  void RecordAspectRatio();
  void RestoreAspectRatio(bool PreferredOnly);
  bool AspectRatioLocked() const { return fAspectRatioLocked; }
  void SetAspectRatioLocked(bool Value);

  // In [0, 360).
  virtual double Rotate() const;
  void SetRotate(double Value);
  // The angle the user interface shows turned: a text layer whose owner turns only borders
  // answers its border's, an angle layer its start (Alternative) or end angle, others Rotate.
  double GetUIRotateValue(bool Alternative) const;
  // A rotation made through the user interface: Change is added to the angle the kind turns
  // (a text layer: its border, its text or both by the owner's LayersTextRotateMode). With the
  // owner's loResizeOnRotate an aspect-locked shape, polyline or text layer takes the box of its
  // unrotated size turned.
  void SetUIRotateChange(double Change, bool Alternative);
  // An image layer drawn turned (its rotated corners are known).
  bool ImageDrawingIsRotated() const { return fKind == ielkImage && DrawingIsRotated(); }
  // Records the size the layer has without its rotation (before an interactive rotation); the
  // aspect-locked shape, polyline and text layers record their drawing's unrotated size.
  void IE_SaveUnrotatedSize();
  TSize UnrotatedSize() const { return fUnrotatedSize; }

  TRect ClientAreaBox();
  void SetClientAreaBox(const TRect& R);
  void CalcClientAreaBox(bool Force);
  // The points a line, polyline or angle layer drew last (0 without an owner view or points),
  // and point Index of them in client coordinates (the layer's drawing is zoomed unless its size
  // is locked). An index outside them raises "Index out of bounds (Index)".
  int32_t DrawnPointCount() const { return fOwner && fDrawnPoints.Pts ? fDrawnPoints.PtCount : 0; }
  TPoint GetDrawnPoints(int32_t Index);
  // Destination and source rectangles for a source of SrcW x SrcH; stored in DrawingInfo.
  TIEDrawingInfo CalcDrawingRects(int32_t SrcW, int32_t SrcH);

  int32_t ConvXScr2Bmp(int32_t x) const;
  int32_t ConvYScr2Bmp(int32_t y) const;
  int32_t ConvXBmp2Scr(int32_t x) const;
  int32_t ConvYBmp2Scr(int32_t y) const;

  // Converts (X, Y) between point bases; the reference box is (OX, OY, RW, RH), sizes at least 1.
  // A target that the conversion cannot reach raises EIEException "Base Conversion Error".
  void ConvertPointBase(double& X, double& Y, double OX, double OY, double RW, double RH, TIEPointBase From,
                        TIEPointBase To) const;

  // Whether the client point lies over the layer (the box widened by PtTolerance, or the
  // rotated outline), and, unless CanSelectAlpha, over a pixel that shows.
  bool PointOverLayer(int32_t ScrX, int32_t ScrY, bool CanSelectAlpha, int32_t PtTolerance);

  // ---- Owned settings ----
  std::unique_ptr<TIEVSoftShadow> SoftShadow;
  std::unique_ptr<TIEVSoftShadow> InnerGlow;
  TIELayerMagnification Magnify;

protected:
  friend class TVevozAdView;
  // The angle the drawing shows turned: a text layer whose border alone turns, its border's.
  double turnedAngle() const;
  // The setters' common step: Field takes Value and the change is recorded (ResetCache drops the
  // cache). A field that holds Value already changes nothing; answers whether it changed.
  template <class T>
  bool SetField(T& Field, const std::type_identity_t<T>& Value, bool ResetCache) {
    if (Field == Value) return false;
    Field = Value;
    LayerChange(ResetCache, true);
    return true;
  }
  // Common setters of position and size; a move keeps the cache.
  void SetPosition(bool ChangeX, bool ChangeY, double NewX, double NewY);
  virtual void SetSize(bool ChangeW, bool ChangeH, double NewW, double NewH);
  // Stores the asked sides and answers whether a rounded size changed (dw, dh: the rounded steps).
  bool StoreSize(bool ChangeW, bool ChangeH, double NewW, double NewH, int64_t& dw, int64_t& dh);
  // The kind's own defaults (called at the end of SetDefaults).
  virtual void SetKindDefaults() {}
  // A kind whose drawing turns its own way follows a stored rotation here (after the change).
  virtual void RotateKind(double) {}
  // A kind with points of its own takes them along when the box moves by whole pixels (dx, dy:
  // the rounded steps, not both 0), before the change is recorded.
  virtual void MoveKind(int64_t, int64_t) {}
  // The kind's own part of Assign and Swap (same kinds only).
  virtual void AssignKind(TIELayer*) {}
  virtual void SwapKind(TIELayer*) {}
  // The kind's own keys: the lines it adds after the common ones, and one of its keys applied
  // (true when Name, already trimmed, is the kind's). A value that does not parse raises
  // EIEPropertyValue (see layer_properties.h) before anything changes.
  virtual void GetKindProperties(TStrings*) {}
  virtual bool SetKindProperty(const std::string&, const std::string&) { return false; }
  // The kind's part of SetTextProperties (alignment, layout, formatting).
  virtual void SetKindTextProperties(TIETextAdjustment, int32_t) {}
  // The box (0, 0, Width, Height) measured as a rectangle or as the ellipse inscribed in it.
  double RulerBoxValue(TIERulerAspect Aspect, bool Ellipse);
  // Horizontal and vertical resolution of the measures (0 without an owner view: pixels).
  void RulerResolution(double& DpiX, double& DpiY) const;
  // The bitmap that the hit test reads alpha from, or null to answer the box test alone.
  virtual TIEBitmap* HitTestBitmap();
  virtual bool PointInRotatedOutline(int32_t, int32_t) const { return false; }
  // Whether the layer paints through its cache for layer index Index.
  bool UsesCache(int32_t Index) const;
  // The effects of the drawing step in force for layer index LyrIdx (fast drawing may leave some
  // out; the background casts no shadow).
  struct TDrawingEffects {
    bool Feather = false, Shadow = false, Glow = false, Smoothing = false;
  };
  TDrawingEffects DrawingEffects(int32_t LyrIdx) const;
  // The common drawing step: flip, feathering, glow, shadow or edge smoothing, then composition
  // with the layer's transparency, opacity and blend. A bitmap that may not be modified is
  // worked on through a copy.
  void DrawLayerBitmap(TIEBitmap* DstBitmap, int32_t LyrIdx, TIEBitmap* Bitmap, bool CanModify, int32_t* XLUT,
                       int32_t* YLUT, const TRect* UpdRect, TIEDrawingInfo d, bool EnableAlpha, bool SolidBackground,
                       TResampleFilter Filter);
  void ReleaseUserData();

  bool fUpdating = false;
  std::unique_ptr<TIEBitmap> fCachedLayerBitmap;
  bool fLayerCacheValid = false;
  bool fLayerCacheFastDrawn = false;
  bool fForceLayerCaching = false;
  TIELayerKind fKind = ielkImage;
  bool fIsMask = false;
  bool fMaskInverted = false;
  double fRotate = 0;
  double fRotateCenterX = 0.5, fRotateCenterY = 0.5;
  TFlipDir fFlip = fdNone;
  bool fAntiAlias = true;
  double fPosX = 0, fPosY = 0;
  double fResizedWidth = 0, fResizedHeight = 0;
  bool fAspectRatioLocked = false;
  int32_t fGroupIndex = 0;
  TColor fBorderColor = clNone;
  int32_t fBorderWidth = 1;
  TColor fFillColor = clNone, fFillColor2 = clNone;
  TIEGDIPlusGradient fFillGradient = gpgVertical;
  double fFillOpacity = 1.0;
  TIEScaleLocking fScaleLocking;
  int32_t fLayerSize = 0;
  bool fModified = false;
  TDateTime fModifiedDate = 0;
  std::string fName;
  bool fDrawOuter = false;
  TGUID fGuid;
  int32_t fTag = 0;
  std::string fHint, fURL;
  bool fVisible = true;
  bool fVisibleBox = true;
  int32_t fTransparency = 255;
  double fOpacity = 1.0;
  int32_t fAlphaEdgeFeathering = 0;
  bool fCropped = false;
  bool fLocked = false;
  bool fSelectable = true;
  TIERenderOperation fOperation = ielNormal;
  int32_t fUserDataLen = 0;
  std::unique_ptr<uint8_t[]> fUserData;
  TIERulerMode fRulerMode = iermNone;
  TIEUnits fRulerUnits = ieuPixels;
  TIEDrawingInfo fDrawingInfo;
  TIEDPointsList fCachedShapePoints;
  TIEDPointsList fDrawnPoints;
  TResampleFilter fResampleFilter = rfFastLinear;
  bool fUseResampleFilter = false;
  // What the layer asks of its view (view/layer_owner.h); null for a layer on its own.
  TIELayerOwner* fOwner = nullptr;
  bool fSelected = false;
  TSize fUnrotatedSize;
  double fOriginalAspectRatio = 0;
  TRect fClientAreaBox;
  std::unique_ptr<TFont> fFont;

public:
  std::unique_ptr<TIEBitmap> IE_CachedLayerMask;

  // ---- Layer record ----
  // Text outline and fill styling (owned); stored in every record, drawn by the text kinds.
  TIECanvasTextStyling* IE_TextStyling() const { return fTextStyling.get(); }
  // The size of the record last written or read.
  int32_t IE_LayerSize() const { return fLayerSize; }

protected:
  // What a kind's reader hands back to the record's frame.
  struct TIEKindPartRead {
    // Stores what was read, once the record's size field is found sound; empty when the part is
    // in place already.
    std::function<void()> Commit;
    // A file codec may have read past the part: the record may end before the stream's position.
    bool ReadAhead = false;
  };
  // The kind's part of the record, after the common part. The reader runs with change notices
  // off; damage raises EIEException.
  virtual void SaveKindPart(TStream* Stream, bool MetaOnly, int32_t CompressionFormat);
  virtual TIEKindPartRead LoadKindPart(TStream* Stream, int32_t Version);
  // First thing when a record is written or read (image layers wait for the picture their view
  // is still loading).
  virtual void PrepareRecord() {}
  // The first record version with the kind's part (0: every version); an older record is refused
  // with "Unexpected version" before any field is read.
  virtual int32_t FirstRecordVersion() const { return 0; }
  // Whether reading the common part tells the owner view of a change (line and polyline records
  // are read silently).
  virtual bool TellsOwnerOnRead() const { return true; }

  std::unique_ptr<TIECanvasTextStyling> fTextStyling;
  friend void LayerWriteCommon(TIELayer* Layer, TStream* Stream);
  friend int32_t LayerReadCommon(TIELayer* Layer, TStream* Stream);
  friend void LoadFromLegacyStream(TIELayer* Layer, TStream* Stream, int32_t HdrVersion, int32_t FileFormat);
};
