#pragma once
// The font engine that needs no application GUI object: faces found through fontconfig (by family,
// weight, slant and pitch, falling back as fontconfig substitutes) and read with FreeType at a
// pixel size. It measures text and hands out the glyphs' outlines; the drawing layers fill them
// with their own antialiasing, under any transform, clip, brush or pen. Only the system's fonts
// are read. No toolkit or FreeType type is seen here.
//
// When fontconfig finds no usable font at all, opening a face raises EIEException ("No font could
// be found for ..."): text is never left out silently. Faces are shared and may be used from any
// thread (one lock inside).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What to look for. Families are tried in order; fontconfig's substitution picks the face when
// none of them is installed. PixelSize is the em height in device pixels.
struct TIEFontSpec {
  std::vector<std::string> Families;
  double PixelSize = 12;
  bool Bold = false;
  bool Italic = false;
  bool FixedPitch = false;
  // Lines drawn with the text (not part of finding the face).
  bool Underline = false;
  bool StrikeOut = false;
};

// Vertical metrics of a face at its size, in pixels (y down: Ascent and Descent both positive).
struct TIEFaceMetrics {
  double Ascent = 0;
  double Descent = 0;
  double LineSpacing = 0; // ascent + descent + the face's line gap
  double UnderlinePosition = 0; // below the baseline, positive
  double UnderlineThickness = 1;
  std::string Family; // of the face found
  std::string File;
};

// Glyph outlines as a flat path: each verb takes its points from Points in order (Move and Line one
// point, Quad two, Cubic three, Close none). Points are x, y pairs in pixels, y down.
enum class TIEOutlineVerb : uint8_t { Move, Line, Quad, Cubic, Close };
struct TIEOutline {
  std::vector<TIEOutlineVerb> Verbs;
  std::vector<double> Points;
  bool Empty() const { return Verbs.empty(); }
};

// The inked box of a text, relative to its origin on the baseline (y down). Empty: no ink.
struct TIEInkBox {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};

class TIEFontFace {
public:
  struct TImpl;
  explicit TIEFontFace(std::unique_ptr<TImpl> Impl);
  ~TIEFontFace();
  TIEFontFace(const TIEFontFace&) = delete;
  TIEFontFace& operator=(const TIEFontFace&) = delete;

  const TIEFaceMetrics& Metrics() const;
  // The advance of a text on one line (kerning included); control characters advance nothing.
  double Advance(std::u32string_view Text) const;
  // Appends the outlines of Text laid on one line, its baseline starting at (X, Y).
  void AppendOutline(std::u32string_view Text, double X, double Y, TIEOutline& Out) const;
  // The box the outlines of Text cover, from its baseline origin.
  TIEInkBox InkBox(std::u32string_view Text) const;

private:
  std::unique_ptr<TImpl> fImpl;
};

// The face for Spec (kept for reuse). Raises EIEException when no font can be found or read.
std::shared_ptr<const TIEFontFace> IEOpenFontFace(const TIEFontSpec& Spec);

class TFont;
// What a canvas's font asks for at Dpi, as the toolkit sizes it: a negative height is the em height
// in pixels, a positive one the cell (ascent plus descent), 0 the default 8 points. The font's own
// family comes first, then the default face.
TIEFontSpec IEFontSpecOf(const TFont& Font, int32_t Dpi);

// The code points of UTF-8 text (invalid bytes become U+FFFD).
std::u32string IEUtf8ToUtf32(const std::string& Text);
