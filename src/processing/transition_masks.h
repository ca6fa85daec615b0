#pragma once
// Where the inner picture shows in the shaped transitions: through an outline of the shape
// library grown out of the frame's centre, or through the letters of a word that grows and is
// then zoomed into until one of its strokes fills the frame. A mask holds one byte a pixel
// (0 .. 255: how much of the inner picture shows), Width x Height, rows top first, edges smoothed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/settings_types.h"
#include "platform/gui/font_desc.h"

class TIEBitmap;

class TIEShapeMask {
public:
  TIEShapeMask();
  ~TIEShapeMask();
  TIEShapeMask(const TIEShapeMask&) = delete;
  TIEShapeMask& operator=(const TIEShapeMask&) = delete;

  // Shape centred on the frame (its preferred aspect kept) and filled solid (its holes, as the
  // opening of a frame, open with it), its box Fraction (0 .. 1) of the size at which it covers
  // the whole frame; nothing at 0. An outline beside its centre (a crescent) grows to twice the
  // frame's size instead.
  void Render(TIEShape Shape, int32_t Width, int32_t Height, double Fraction, std::vector<uint8_t>& Mask);
  // The part of that full-size box the frame takes on each side (0 .. 1); 0.5 for an outline
  // beside its centre. Measured once for each shape and frame aspect.
  double Reach(TIEShape Shape, int32_t Width, int32_t Height);

private:
  // The outline measured in a box of the frame's aspect: its reach and its holes.
  void measure(TIEShape Shape, int32_t Width, int32_t Height);
  std::unique_ptr<TIEBitmap> fCanvas;
  TIEShape fShape = iesEllipse;
  int32_t fAspectWidth = 0, fAspectHeight = 0;
  double fReach = 0;
  int32_t fHolesWidth = 0, fHolesHeight = 0;
  std::vector<uint8_t> fHoles;  // 255 inside a hole of the measured outline
  bool fHasHoles = false;
};

// The look of the word: the text, the font's name and style, and the height (pixels) at which its
// letters are measured (the sharpness of their edges once zoomed into).
struct TIEWordLook {
  std::string Word;
  std::string FontName;
  TFontStyles FontStyle;
  int32_t Quality = 200;
  bool operator==(const TIEWordLook&) const = default;
};

class TIEWordMask {
public:
  // False when the word leaves no mark (empty, or only blanks).
  bool HasInk(const TIEWordLook& Look);
  // Fraction 0 .. 0.5: the word grows from nothing to most of the frame; 0.5 .. 1: it is zoomed
  // into until the largest box of the frame's aspect inside one of its strokes fills the frame.
  // Nothing at 0 or without ink.
  void Render(const TIEWordLook& Look, int32_t Width, int32_t Height, double Fraction, std::vector<uint8_t>& Mask);

private:
  // Draws the word (once for each look) and finds its ink.
  void prepare(const TIEWordLook& Look);
  // The stroke box for a frame of Width x Height (once for each frame aspect).
  void findBox(int32_t Width, int32_t Height);
  TIEWordLook fLook;
  bool fDrawn = false;
  int32_t fW = 0, fH = 0;            // the drawn word
  std::vector<uint8_t> fLetters;      // its coverage, fW x fH
  int32_t fInkLeft = 0, fInkTop = 0, fInkRight = -1, fInkBottom = -1;  // inclusive
  int32_t fBoxWidth = 0, fBoxHeight = 0;  // the frame aspect the stroke box was found for
  double fBoxX = 0, fBoxY = 0, fBoxW = 0, fBoxH = 0;  // the stroke box (in the drawn word)
};
