#pragma once
// The named 3 x 3 filter presets, the user filter file (".flt") and the text form of a
// TGraphFilter.
//
// ".flt": 43 bytes, the bytes 1, 3, 3, then the nine Values row by row and the Divisor, each a
// little-endian signed 32-bit integer. Bytes after offset 42 are not read.
#include <cstdint>
#include <string>

#include "core/defs.h"

// Built-in preset Index (0..8: None, Blur, Edges, Emboss, High Pass 1..3, Low Pass 1..2), the
// table itself: available before and after the preset list exists. Raises EIEException outside.
TGraphFilter IEBuiltinFilterPreset(int32_t Index);

// Makes the process-wide preset list with the nine built-in presets (names from the captions);
// a list that exists is made anew. IEFreeFilterPresets empties it.
void IECreateFilterPresets();
void IEFreeFilterPresets();
// Appends a preset; returns its number.
int32_t IEAddFilterPreset(const TGraphFilter& Filter, const std::string& Name);
// Preset Index (a copy) and its name; an index outside the list raises EIEException
// "Index out of bounds (n)".
TGraphFilter IEGetFilterPreset(int32_t Index);
void IEGetFilterPresetName(int32_t Index, std::string& Name);
int32_t IEFilterPresetCount();
// The caption of built-in preset Index; empty outside 0..8.
void IEFilterPresetCaption(int32_t Index, std::string& Caption);

// Reads a ".flt" file into Filter. A file whose first three bytes are not 1, 3, 3, or that does
// not hold all 40 bytes of the kernel, leaves Filter unchanged. A file that cannot be opened
// raises EIEException.
void IELoadGraphFilter(const std::string& FileName, TGraphFilter& Filter);
// Writes Filter as a ".flt" file through a temporary file renamed into place; raises
// EIEException when it cannot be written (an old file then stays as it was).
void IESaveGraphFilter(const std::string& FileName, const TGraphFilter& Filter);
// Each value followed by "/" and the Divisor, nine times, no separator ("1/91/9...").
void IEGraphFilterToStr(const TGraphFilter& Filter, std::string& S);
