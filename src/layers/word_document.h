#pragma once
// Word documents for text layers. A ".docx" file is a ZIP archive of XML parts: its body
// (word/document.xml) gives the paragraphs with their alignment and the runs with the formatting a
// text layer holds (font name, size, bold, italic, underline, strike-out, colour, highlight), its
// styles (word/styles.xml) the formats the paragraphs and runs name. A ".doc" file goes through a
// converter program of the system (catdoc, else antiword) and gives plain text.
//
// Both are outside input: every reader raises EIEException for a damaged, cut or oversized file
// and never reads past what it was given. Parts larger than IEDocxMaxPartBytes unpacked and
// elements nested deeper than IEDocxMaxDepth are refused.
#include <cstdint>
#include <string>

#include "platform/gui/rtf_text.h"

class TStream;

constexpr int64_t IEDocxMaxPartBytes = int64_t(64) << 20;
constexpr int IEDocxMaxDepth = 256;

// The file starts as a ZIP archive does (a ".docx" package, whatever its name says).
bool IEIsDocxPackage(const std::string& FileName);
// The document of the ".docx" file (or archive in Stream).
TIERtfDocument IEReadDocx(const std::string& FileName);
TIERtfDocument IEReadDocxStream(TStream* Stream);
// The document of a body part, with the styles part (empty: none) its names refer to.
TIERtfDocument IEReadDocxXml(const std::string& DocumentXml, const std::string& StylesXml = std::string());

// How long a converter may take before it is stopped.
constexpr int32_t IEWordDocTimeoutMs = 20000;
// The plain text of a ".doc" file as the first converter found in PATH writes it (UTF-8, no line
// wrapping). Raises EIEException when none is installed, or when it fails, is stopped or writes
// nothing.
std::string IEReadWordDocText(const std::string& FileName, int32_t TimeoutMs = IEWordDocTimeoutMs);
