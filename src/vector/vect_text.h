#pragma once
// The geometry of text objects apart from the canvas: where a straight text stands in its box,
// where the characters of a curved text go, and the ready-made text curves. Plain functions, so
// the drawing code and the tests see the same numbers.
#include <cstdint>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/types.h"

class TFont;
class TIETextControl;
struct LOGFONTW;
struct TIEVObject;

// The box (X1, Y1)-(R, B) of a straight text tw x th turned by Theta radians (counter-clockwise)
// and the offset of the text's reference corner from (X1, Y1). AutoSize grows the box to the
// turned text; PenInset (a framed box whose pen follows the zoom) keeps left and right aligned
// texts Round((PenWidth + 1) * zx) off the frame.
struct TIEVTextPlacement {
  int32_t R = 0, B = 0;
  int32_t XOff = 0, YOff = 0;
};
TIEVTextPlacement IEVStraightTextPlacement(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t tw, int32_t th,
                                           double Theta, TIEAlignment Align, bool AutoSize,
                                           bool MaintainAlignmentOnRotate, bool PenInset, int32_t PenWidth, double zx);

// One character of a curved text: drawn with its baseline centre on Prev, turned towards Cur.
// Points are relative to the object's first corner, in target pixels.
struct TIEVCurvedPlace {
  int32_t Index = 0;  // the character's position in the text
  TDPoint Prev, Cur;
};
// The length of a curve of normalised points over a w x h box.
double IEVCurveLength(const std::vector<TDPoint>& Curve, double w, double h);
// The places of n characters spread every Trunc(L / n) pixels along the curve; characters that
// do not fit before its last point are left out.
std::vector<TIEVCurvedPlace> IEVCurvedPlaces(const std::vector<TDPoint>& Curve, double w, double h, int32_t n,
                                             double L);
// The turn of a character in tenths of a degree: Rot, or with Rot -10 the direction from Prev
// to Cur (counter-clockwise as seen on the screen).
int32_t IEVCurvedCharRotation(const TDPoint& Prev, const TDPoint& Cur, int32_t Rot);

// The normalised points of a ready-made curve; none for iecNone (and unknown shapes).
std::vector<TDPoint> IEVTextCurveShape(TIECurve Shape, int32_t Phase, bool Forward);

// Character sets of the system's language: Greek (primary language 8) and Russian (25) texts are
// edited in their own character set; 0 for every other language.
constexpr uint8_t IEV_GREEK_CHARSET = 161, IEV_RUSSIAN_CHARSET = 204;
uint8_t IEVSystemTextCharset();

// The lfQuality byte a font quality stands for.
uint8_t IEVFontQualityByte(TIEFontQuality Quality);
// Font takes the face, style, character set and turn of LogFont, at Height.
void IEVApplyLogFont(TFont* Font, const LOGFONTW& LogFont, int32_t Height);
// The memo editor's box, margins, fonts, colours and layout settings from a memo record, at Zoom.
void IEVSetupMemoControl(TIETextControl& tc, const TIEVObject& o, double Zoom);
