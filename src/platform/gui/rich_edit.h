#pragma once
// TIERichEdit: formatted text laid out and painted off screen, for text layers. It holds a
// document of runs and paragraphs (the model of layers/rtf_text.h; RTF itself is read and written
// by the caller through that subset) over a hidden Qt text document, measures it and paints it
// onto a canvas with two scale factors. Measures are pixels at 96 per inch before scaling.
// Needs the application's GUI object for measuring and painting (EIEException otherwise).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/rtf_text.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TCanvas;
class TFont;

class TIERichEdit : public TObject {
public:
  TIERichEdit();
  ~TIERichEdit() override;
  TIERichEdit(const TIERichEdit&) = delete;
  TIERichEdit& operator=(const TIERichEdit&) = delete;

  // The content; SetDocument replaces it all.
  void SetDocument(const TIERtfDocument& Doc);
  TIERtfDocument Document() const;
  // Plain text: paragraphs and line breaks as '\n'. SetText gives every line the default font.
  std::string Text() const;
  void SetText(const std::string& Value);
  // The format of text given without one (SetText) and of runs without a font name.
  void SetDefaultFont(const TFont* Font);

  // Lines wrap at the layout width (Paint's rectangle, TextHeight's width) when on.
  bool WordWrap() const { return fWordWrap; }
  void SetWordWrap(bool Value) { fWordWrap = Value; }

  // The width of the longest line unwrapped, and the height laid out at Width (< 1: unwrapped).
  int32_t TextWidth() const;
  int32_t TextHeight(int32_t Width) const;
  // The line height of the first character's font.
  int32_t FontHeight() const;

  // Paints the text into Rect of Canvas; the layout width is Rect's width / ScaleX and the
  // drawing is scaled by ScaleX, ScaleY from Rect's top-left. Only the text is painted: what lies
  // under it shows through (highlights excepted).
  void Paint(TCanvas* Canvas, const TRect& Rect, double ScaleX, double ScaleY) const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
  bool fWordWrap = false;
};
