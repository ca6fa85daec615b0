#pragma once
// The object record of the vector view and the enumerations around it. A record holds values
// only (texts, the font, points): copying a record copies what it owns, or shares it until
// written. Coordinates are bitmap pixels; x2, y2 are inclusive.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "bitmap/blend.h"
#include "bitmap/dialog_helpers.h"
#include "core/defs.h"
#include "core/utility.h"
#include "layers/layer_types.h"
#include "platform/gui/colors.h"
#include "platform/gui/font_desc.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/iset.h"
#include "platform/rtl/types.h"
#include "vector/vect_heap.h"

class TIEExtendedObject;

enum TIEVObjectKind : int {
  iekNONE = 0, iekLINE = 1, iekBOX = 2, iekELLIPSE = 3, iekARC = 4, iekBITMAP = 5, iekTEXT = 6, iekRULER = 7,
  iekPOLYLINE = 8, iekANGLE = 9, iekMEMO = 10, iekLINELABEL = 11, iekEXTENDED = 12
};
enum TIEVArrowShape : int { iesNone = 0, iesInArrow = 1, iesOutArrow = 2 };
enum TIEVRulerType : int { iertRuler = 0, iertQuoteBegin = 1, iertQuoteCenter = 2, iertQuoteEnd = 3 };
enum TIELabelPos : int { ielBegin = 0, ielEnd = 1 };
enum TIELabelBorder : int { ielNone = 0, ielRectangle = 1, ielRoundRect = 2, ielEllipse = 3 };
enum TIEVValType : int { ievtArea = 0, ievtLength = 1 };
enum TIERotateCenter : int { ierObject = 0, ierImage = 1 };
enum TIEPolylineEndingMode : int { ieemDoubleClick = 0, ieemManual = 1, ieemMouseUp = 2 };
enum TIEVUndoMode : int { ieumSeparated = 0, ieumShared = 1 };
enum TIEVGripping : int {
  iegrNone = 0, iegrTopLeft = 1, iegrBottomRight = 2, iegrTranslation = 3, iegrTopRight = 4, iegrBottomLeft = 5,
  iegrLeft = 6, iegrRight = 7, iegrUpper = 8, iegrBottom = 9, iegrAngle0 = 10, iegrAngle1 = 11, iegrAngle2 = 12
};
enum TIEMouseInteractVtItems : int {
  miArea = 0, miLineLen = 1, miPutLine = 2, miPutBox = 3, miPutEllipse = 4, miPutBitmap = 5, miPutText = 6,
  miObjectSelect = 7, miDragLen = 8, miPutRuler = 9, miPutPolyLine = 10, miPutAngle = 11, miPutMemo = 12,
  miPutLineLabel = 13, miEditPolyline = 14, miUnStampMode = 15, miPutExtendedObject = 16
};
using TIEMouseInteractVt = TIESet<TIEMouseInteractVtItems, 32>;
enum TIEVStyleItem : int { ievsSelectable = 0, ievsMoveable = 1, ievsSizeable = 2, ievsVisible = 3, ievsHideGrips = 4 };
using TIEVStyle = TIESet<TIEVStyleItem, 8>;

// Handles that name no single heap slot.
constexpr int32_t IEV_NEW_OBJECT = -1;
constexpr int32_t IEV_PREVIOUS_INSERTED_OBJECT = -2;
constexpr int32_t IEV_ALL_OBJECTS = -3;
constexpr int32_t IEV_NONE = -4;
constexpr int32_t IEV_ALL_SELECTED_OBJECTS = -9;

// The "not placed yet" coordinate of an angle point, and the empty rectangle of a polyline.
constexpr int32_t IEVUnplaced = -1000000;
constexpr int32_t IEVFarCoord = 1000000;
// Object coordinates on their way to the canvas are held within this of the origin: drawing takes
// sums and differences of two, which then stay in 32 bits. A point beyond it lies a billion pixels
// off any picture.
constexpr int32_t IEVDrawLimit = (1 << 30) - 1;
inline int32_t IEVDrawCoord(int64_t V) {
  return int32_t(std::clamp<int64_t>(V, -IEVDrawLimit, IEVDrawLimit));
}

// One stored character format of a memo (its fields come with the memo editor).
using TIECharInfoBytes = std::array<uint8_t, 280>;

// A shadow held in the record itself, so that a new record costs no allocation for it. Copies go
// through Assign (the offsets round to whole pixels, as the stored form keeps them).
struct TIEVShadowValue {
  TIEVSoftShadow v;
  TIEVSoftShadow* operator->() { return &v; }
  const TIEVSoftShadow* operator->() const { return &v; }
  TIEVShadowValue() = default;
  TIEVShadowValue(const TIEVShadowValue& o) { v.Assign(&o.v); }
  TIEVShadowValue& operator=(const TIEVShadowValue& o) {
    v.Assign(&o.v);
    return *this;
  }
};

// The values of a record that copy as plain bytes. The fields every pass over the heap reads
// (rectangle, kind, style, group) come first, so that a pass touches one cache line a record.
struct TIEVObjectValues {
  int32_t x1 = 0, y1 = 0, x2 = 63, y2 = 63;
  TIEVObjectKind Kind = iekNONE;
  int32_t GroupIndex = 0;
  TIEVStyle Style{ievsSelectable, ievsMoveable, ievsSizeable, ievsVisible};
  int32_t Layer = 0;
  int32_t ID = 0;
  int32_t Transparency = 255;
  int32_t BitmapIdx = -1;
  // The caller's data: not owned while UserDataLength is 0; with a length the record keeps its
  // own copy of that many bytes in OwnedUserData and UserData points at it.
  void* UserData = nullptr;
  int32_t UserDataLength = 0;
  bool AspectRatio = false;
  TIERenderOperation BlendOperation = ielNormal;
  TIEVArrowShape BeginShape = iesNone, EndShape = iesNone;
  int32_t ShapeWidth = 10, ShapeHeight = 20;
  TColor LabelBrushColor = 0xFFFFFF;
  TBrushStyle LabelBrushStyle = bsSolid;
  TIELabelPos LabelPosition = ielEnd;
  TIELabelBorder LabelBorder = ielRectangle;
  TRect DrawnLabelBox{0, 0, 0, 0};
  TColor PenColor = 0xFFFFFF;
  TPenStyle PenStyle = psSolid;
  int32_t PenWidth = 1;
  TColor BrushColor = 0xFFFFFF;
  TBrushStyle BrushStyle = bsClear;
  bool BoxHighlight = false;
  double a1 = 0.0, a2 = 6.283185307179586;
  bool BitmapBorder = false;
  TIEFontQuality FontQuality = iefqAntialiased;
  TIEAlignment TextAlign = iejLeft;
  bool TextAutoSize = false;
  bool FontLocked = true;
  int32_t CurvedCharRot = -10;  // tenths of a degree
  bool CurvedStretch = true;
  bool TextEditable = true;
  bool MaintainTextAlignmentOnRotate = false;
  int32_t LineSpace = 0;
  TColor MemoBorderColor = 0xFFFFFF;
  TPenStyle MemoBorderStyle = psSolid;
  int32_t MemoFixedHeight = 0;
  bool MemoHasBitmap = false;
  double MemoMarginLeft = 0, MemoMarginTop = 0, MemoMarginRight = 0, MemoMarginBottom = 0;
  TBrushStyle MemoCharsBrushStyle = bsSolid;
  TIEUnits RulerUnit = ieuPixels;
  TIEVRulerType RulerType = iertQuoteCenter;
  int32_t PolyBaseX1 = 0, PolyBaseY1 = 0, PolyBaseX2 = 0, PolyBaseY2 = 0;
  bool PolyClosed = false;
  std::array<TPoint, 3> AnglePoints{TPoint{0, 0}, TPoint{50, 0}, TPoint{50, 50}};
  int32_t lx1 = 0, ly1 = 0, lx2 = 0, ly2 = 0;
  TRect plim{0, 0, 0, 0};
  int32_t pwidth = 0;
};
static_assert(std::is_trivially_copyable_v<TIEVObjectValues>);

// The record of one object. The defaults are those of the new-object template after its reset.
// Built from the values alone, the owned parts start empty: adding an object copies only the
// ones its kind keeps.
struct TIEVObject : TIEVObjectValues {
  TIEVObject() = default;
  explicit TIEVObject(const TIEVObjectValues& v) : TIEVObjectValues(v) {}

  std::vector<uint8_t> OwnedUserData;
  // Shared with the template (or the record copied) until written.
  TIEVShared<std::u16string> Text;
  TIEVShared<LOGFONTW> LogFont;
  std::vector<TDPoint> CurvedPos;  // CurvedLen is its size
  TIEVShared<std::vector<int32_t>> TextFormatRef;
  std::vector<TIECharInfoBytes> TextFormat;
  std::string Name;
  // Polyline points in base coordinates (PolyPointsCount is their size).
  std::vector<TPoint> PolyPoints;
  std::vector<TPoint> DrawnPoints;
  TIEVShadowValue softShadow;
  std::shared_ptr<TIEExtendedObject> extendedObject;

  int32_t PolyPointsCount() const { return int32_t(PolyPoints.size()); }
  int32_t CurvedLen() const { return int32_t(CurvedPos.size()); }
};

// The scales from a polyline's stored points to its rectangle, 1 on an axis whose base has no extent
// (a polyline turned by an angle that is not a quarter keeps its points off the line its turned base
// corners lie on).
void IEVPolylineScale(const TIEVObject& o, double& sx, double& sy);
// The shown position of stored polyline point p, unrounded: the points follow the object's
// rectangle. Taken in double: points, bases and rectangles anywhere in the 32-bit range (a stored
// file's) give no overflow.
TDPoint IEVPolylinePointAt(const TIEVObject& o, const TPoint& p);
// The same rounded, held to the 32-bit range.
TPoint IEVPolylinePointShown(const TIEVObject& o, const TPoint& p);
// The rectangle around the vertex of an angle (points 0 and 2 on its arms, 1 the vertex).
TRect IEVAngleRect(const std::array<TPoint, 3>& P);
