#pragma once
// TIEViewRulerParams: the rulers of the image view. The horizontal ruler stands at the top (or the
// bottom), the vertical one at the left (or the right); each reserves its area at that edge of the
// client area, counts in a measuring unit from the image's first pixel (or, inverted, from its
// last), follows the zoom and the scroll position, and carries grips the user drags along it. The
// view asks them for their areas, hands them the mouse and the arrow keys first, and paints them
// after the picture (view_overlay.cpp draws the ruler guides from the same label positions).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/gui/control.h"
#include "platform/rtl/types.h"
#include "view/view_types.h"

class TCanvas;
class TFont;
class TVevozAdView;

// A press on a ruler outside its grips: the value under the pointer.
using TIERulerClickEvent = std::function<void(TObject* Sender, TRulerDir Ruler, double Value)>;
// The label of Value; the handler may replace Text.
using TIERulerGetTextEvent = std::function<void(TObject* Sender, TRulerDir Ruler, double Value, std::string& Text)>;
// A grip pressed and released without moving, or double-clicked.
using TIERulerGripClickEvent = std::function<void(TObject* Sender, TRulerDir Ruler, int32_t Grip)>;
// A grip dragged (or moved by an arrow key) to Value.
using TIERulerGripPosChangeEvent = std::function<void(TObject* Sender, TRulerDir Ruler, int32_t Grip, double Value)>;

struct TIERulerGrip {
  double Pos = 0;  // in the ruler's unit
  TColor Color = clRed;
};

// One ruler's settings.
struct TIEViewRuler {
  // The bottom edge for the horizontal ruler, the right edge for the vertical one.
  bool FarSide = false;
  // Thickness in pixels.
  int32_t Size = 22;
  TIEUnits Units = ieuPixels;
  // Units from one label to the next before the spacing rule.
  double LabelFrequency = 1;
  // The label step doubles until labels stand at least this many pixels apart (0: never).
  int32_t MinLabelSpacing = 50;
  // Small ticks between two labels.
  int32_t TickCount = 4;
  // Counts from the image's right (bottom) edge leftwards (upwards).
  bool Inverted = false;
  // Values before the image's start and past its end are labelled too.
  bool DisplayNegativeValues = true;
  TColor Color = TColor(0xF0F0F0);
  TColor LineColor = clBlack;
  std::vector<TIERulerGrip> Grips;
};

class TIEViewRulerParams {
public:
  explicit TIEViewRulerParams(TVevozAdView& View);
  ~TIEViewRulerParams();

  TIEViewRuler& Ruler(TRulerDir Dir) { return fRulers[Dir]; }
  const TIEViewRuler& Ruler(TRulerDir Dir) const { return fRulers[Dir]; }
  // The labels' font; with ParentFont the view's host font replaces it when that changes.
  TFont* Font() const { return fFont.get(); }
  bool ParentFont = true;
  // The view showed the default cursor over a ruler (it brings its own back when the pointer leaves).
  bool CursorShown = false;

  // ---- Areas (pixels reserved at each client edge; 0 where no ruler is shown) ----
  int32_t RulerAreaLeft() const { return fAreaLeft; }
  int32_t RulerAreaTop() const { return fAreaTop; }
  int32_t RulerAreaRight() const { return fAreaRight; }
  int32_t RulerAreaBottom() const { return fAreaBottom; }
  // The rectangle a shown ruler covers (empty when hidden). The horizontal ruler spans the whole
  // width, the vertical one the height between the horizontal rulers.
  TRect RulerRect(TRulerDir Dir) const;
  // Recomputes the areas from the rulers shown; DoInvalidate repaints the rulers.
  void Update(bool DoInvalidate);
  // Invalidates both rulers' rectangles.
  void Repaint();

  // ---- Scale ----
  // Screen pixels per unit at the view's zoom (the image's DPI and measuring scale for units
  // other than pixels).
  double PixelsPerUnit(TRulerDir Dir) const;
  // The value at the start of the ruler's span (inverted: at its end); it follows the scroll.
  double StartValue(TRulerDir Dir) const;
  // LabelFrequency doubled until labels stand MinLabelSpacing pixels apart.
  double LabelStep(TRulerDir Dir) const;
  // The image's size along the ruler, in units.
  double ImageSize(TRulerDir Dir) const;
  // Client coordinate of a value along the ruler, and back.
  int32_t ValueToClient(TRulerDir Dir, double Value) const;
  double ClientToValue(TRulerDir Dir, int32_t Pos) const;
  // The label positions across the client area: a whole number of steps from the start value
  // on, inside the image or (DisplayNegativeValues) anywhere.
  std::vector<double> LabelPositions(TRulerDir Dir) const;
  // The text of a label: the value with the decimals its step needs, or OnRulerGetText's.
  std::string LabelText(TRulerDir Dir, double Value) const;

  // ---- Grips ----
  int32_t AddGrip(TRulerDir Dir, double Pos, TColor Color = clRed);
  void DeleteGrip(TRulerDir Dir, int32_t Index);
  void ClearGrips(TRulerDir Dir);
  int32_t GripCount(TRulerDir Dir) const { return int32_t(fRulers[Dir].Grips.size()); }
  double GripPos(TRulerDir Dir, int32_t Index) const;
  // Moves a grip without telling OnRulerGripPosChange.
  void SetGripPos(TRulerDir Dir, int32_t Index, double Pos);
  // The grip last pressed (-1: none); the arrow keys move it.
  int32_t ActiveGrip(TRulerDir Dir) const { return fActive[Dir]; }
  // The grip of Dir's ruler at a client point, -1 for none.
  int32_t GripAt(TRulerDir Dir, int32_t X, int32_t Y) const;

  // ---- Input (true when the rulers took it) ----
  bool HandleMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  bool HandleMouseMove(TShiftState Shift, int32_t X, int32_t Y);
  bool HandleMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  bool HandleDblClick(int32_t X, int32_t Y);
  // An arrow key moves the active grip of the ruler along its direction by a pixel (Shift: ten).
  bool HandleKey(uint16_t Key, TShiftState Shift);

  // ---- Painting ----
  void Paint(TCanvas* Canvas) const;

  TIERulerClickEvent OnRulerClick;
  TIERulerGetTextEvent OnRulerGetText;
  TIERulerGripClickEvent OnRulerGripClick;
  TIERulerGripClickEvent OnRulerGripDblClick;
  TIERulerGripPosChangeEvent OnRulerGripPosChange;

private:
  bool shown(TRulerDir Dir) const;
  // Client coordinates of the span the ruler measures (between the other ruler's areas).
  int32_t spanStart(TRulerDir Dir) const;
  int32_t spanEnd(TRulerDir Dir) const;
  // Client coordinate of the image's first pixel along the ruler.
  double imageOrigin(TRulerDir Dir) const;
  TRulerDir rulerAt(int32_t X, int32_t Y, bool& Found) const;
  void moveGrip(TRulerDir Dir, int32_t Index, double Pos);
  void paintRuler(TCanvas* Canvas, TRulerDir Dir) const;

  TVevozAdView& fView;
  TIEViewRuler fRulers[2];
  std::unique_ptr<TFont> fFont;
  int32_t fAreaLeft = 0, fAreaTop = 0, fAreaRight = 0, fAreaBottom = 0;
  int32_t fActive[2] = {-1, -1};
  // The grip being dragged.
  bool fDragging = false, fDragMoved = false;
  TRulerDir fDragDir = rdHorizontal;
  int32_t fDragGrip = -1;
  // A press on a ruler outside its grips, waiting for its release.
  bool fPressed = false;
};
