#pragma once
// SVG export of layers: element writers, one element (or a few) each, that the layer kinds call
// from GetAsSVG, and LayersToSvg, which wraps the layers' elements of a view, or a lone bitmap,
// in an SVG 1.1 document. Raster content is embedded as Base64 data URIs.
//
// Conventions of the writers:
// - Coordinates and sizes are integer pixels of the view's layer 0.
// - Colours are TColor (red in the low byte); clNone is "none".
// - Opacity below 10 is a fraction (1 opaque), 10 or more is on the 0..255 scale.
// - Angles are degrees counter-clockwise (as layers keep Rotate); SVG turns clockwise, so
//   rotations are written negated, rounded to whole degrees (halves to even).
// - Title (the layer's hint) and Id (its name) are left out when empty.
// - Texts are UTF-8; markup characters are escaped, characters XML does not allow are dropped.
// An empty result means nothing to write.
#include <cstdint>
#include <string>
#include <vector>

#include "core/defs.h"
#include "core/settings_types.h"
#include "platform/gui/colors.h"
#include "platform/rtl/types.h"

class TFont;
class TIEBitmap;
class TStream;
class TIELayerOwner;
struct TProgressRec;

std::string SvgEscapeText(const std::string& Text);
// "none" or "#RRGGBB"; the top byte is ignored (system colours are not resolved).
std::string SvgColor(TColor Color);
std::string SvgTitle(const std::string& Title);
// A blank and an id attribute.
std::string SvgIdAttribute(const std::string& Id);
// A transform attribute with a leading blank; empty for an angle of exactly 0.
std::string SvgRotation(TPoint Centre, double Angle);
// An opacity attribute with a leading blank; empty for exactly 1.
std::string SvgOpacity(double Opacity);

std::string SvgLine(TPoint P1, TPoint P2, int32_t LineWidth, TColor LineColor, double Opacity,
                    const std::string& Title, const std::string& Id);
// The first Count points as an open polyline or a closed polygon, turned by Angle about Centre.
std::string SvgPolyline(const TDPoint* Points, int32_t Count, bool Closed, int32_t LineWidth,
                        TColor LineColor, TColor FillColor, double Angle, TPoint Centre, double Opacity,
                        const std::string& Title, const std::string& Id);
std::string SvgPolyline(const TPoint* Points, int32_t Count, bool Closed, int32_t LineWidth, TColor LineColor,
                        TColor FillColor, double Angle, TPoint Centre, double Opacity,
                        const std::string& Title, const std::string& Id);
// An ellipse, rectangle, rounded rectangle or, for the other shapes, their outline as a polygon,
// turned by Angle about the box's centre. Empty without a visible border and without a fill.
std::string SvgShape(TIEShape Shape, int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t BorderWidth,
                     TColor BorderColor, TColor FillColor, double Angle, double Opacity,
                     int32_t ShapeModifier, const std::string& Title, const std::string& Id);
// The bitmap as an embedded picture (ImageFormat a file format id; 0 or less: PNG when the
// alpha channel shows something transparent, else JPEG), then its frame. Empty for a bitmap
// narrower or lower than 2 pixels.
std::string SvgImage(TIEBitmap* Bitmap, int32_t ImageFormat, int32_t X, int32_t Y, int32_t Width,
                     int32_t Height, int32_t BorderWidth, TColor BorderColor, double Angle, double Opacity,
                     const std::string& Title, const std::string& Id);
// One text element at the anchor the alignment and layout give inside the box.
std::string SvgTextLine(const std::string& Text, TFont* Font, int32_t Left, int32_t Top, int32_t Width,
                        int32_t Height, TIEAlignment Alignment, TIELayout Layout, double Angle, TPoint Centre,
                        int32_t Inset, double Opacity, const std::string& Title, const std::string& Id);
// The text broken into lines by measuring it in Font (SVG does not wrap), one text element each.
// A text that fits on one line is placed by Alignment and Layout in the whole rectangle; wrapped
// lines run from the top. Lines past the bottom are written all the same.
std::string SvgText(const std::string& Text, TFont* Font, const TRect& Rect, TIEAlignment Alignment,
                    TIELayout Layout, double Angle, int32_t Inset, double Opacity, const std::string& Title,
                    const std::string& Id);
// Element inside a link to URL; Element itself for an empty URL.
std::string SvgLink(const std::string& Element, const std::string& URL);

// Writes the document of Source's visible, non-mask layers (bottom first), or without a view of
// Bitmap alone, to Stream, or when Stream is null to the file FileName (through a temporary, so a
// failure keeps the old file). The document is UTF-8 with an XML declaration, lines ended by
// CR LF. Progress goes by layer. When nothing gives an element, *Progress.Aborting is set (if
// the record has a flag) and nothing is written. Stream and file errors pass as EIEException.
void LayersToSvg(const std::string& FileName, TStream* Stream, TIELayerOwner* Source, TIEBitmap* Bitmap,
                 int32_t ImageFormat, TProgressRec& Progress);
