#pragma once
// Formatted text of text layers as a small subset of RTF: runs of characters with one format each,
// grouped into paragraphs with an alignment. The reader takes what other programs write (skipping
// pictures, document information and every group it does not know); the writer emits only the
// words the reader knows, so our own text always reads back the same.
//
// Text is UTF-8. Inside a run, '\t' is a tab and '\n' a line break within the paragraph; paragraphs
// are separate entries. No Qt here: the rich-edit control converts between this and its document.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/colors.h"

enum TIERtfAlignment : int { ieraLeft = 0, ieraCenter = 1, ieraRight = 2, ieraJustify = 3 };

struct TIERtfCharFormat {
  std::string FontName;     // empty: the reader of the document chooses
  double Size = 12;         // points; stored in half points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  TColor Color = clNone;     // clNone: the automatic (default) colour
  TColor Highlight = clNone; // clNone: no background

  bool operator==(const TIERtfCharFormat&) const = default;
};

struct TIERtfRun {
  std::string Text;
  TIERtfCharFormat Format;

  bool operator==(const TIERtfRun&) const = default;
};

struct TIERtfParagraph {
  TIERtfAlignment Alignment = ieraLeft;
  // An empty paragraph holds one run with empty text: its format sizes the empty line.
  std::vector<TIERtfRun> Runs;

  bool operator==(const TIERtfParagraph&) const = default;
};

struct TIERtfDocument {
  std::vector<TIERtfParagraph> Paragraphs;

  bool operator==(const TIERtfDocument&) const = default;
};

// Deepest group nesting the reader accepts.
constexpr int IERtfMaxDepth = 256;
// The most paragraphs, and runs of all paragraphs together, a document read from outside may make
// (RTF here, Word documents in layers/word_document.h): one holding more is refused. A book of a
// few hundred pages has some ten thousand paragraphs, more than a text layer can show.
constexpr int32_t IERtfMaxParagraphs = 16384;
constexpr int32_t IERtfMaxRuns = 65536;

// Reads RTF. Raises EIEException for anything that is not RTF or is damaged (no "{\rtf" start,
// unbalanced or too deep groups, a cut-off escape or binary block) or holds more paragraphs or runs
// than the limits above, so a caller can keep what it had. Adjacent runs of equal format are
// merged.
TIERtfDocument IEReadRtf(const std::string& Rtf);

// Writes the document as RTF (ASCII only; other characters as \uN with a '?' fallback).
std::string IEWriteRtf(const TIERtfDocument& Doc);

// The plain text: paragraphs joined by '\n', line breaks as '\n'.
std::string IERtfPlainText(const TIERtfDocument& Doc);

// A document of plain text in one format: one paragraph per line ('\n', "\r\n" or '\r').
TIERtfDocument IERtfFromPlainText(const std::string& Text, const TIERtfCharFormat& Format,
                                  TIERtfAlignment Alignment = ieraLeft);

// The character that \'hh stands for in a Windows code page (1250 to 1258; any other page is taken
// as 1252). Bytes a page leaves undefined give U+FFFD.
char32_t IERtfCodePageChar(int CodePage, uint8_t Byte);
