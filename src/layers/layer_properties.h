#pragma once
// The value texts of layer properties by name ("IELP_" keys), shared by the base layer and the
// kinds' own keys. Readers raise EIEPropertyValue for a text that does not parse; the property
// is then left alone.
#include <cstdint>
#include <string>

#include "layers/layer_types.h"
#include "platform/gui/colors.h"
#include "platform/rtl/errors.h"

class EIEPropertyValue : public EIEException {
public:
  using EIEException::EIEException;
};

// Decimal, or hexadecimal after "$".
int32_t IEPropInt(const std::string& Value);
std::string IEPropIntStr(int64_t Value);
// "1", "TRUE" or "T" in any case are true; anything else is false.
bool IEPropBool(const std::string& Value);
std::string IEPropBoolStr(bool Value);
// Written with the locale's decimal separator; read with it or with ".".
double IEPropFloat(const std::string& Value);
std::string IEPropFloatStr(double Value);
// "-1" a random colour (channels 0..254), "-2" a random light one (105..254), else a colour name
// or a number.
TColor IEPropColor(const std::string& Value);
std::string IEPropColorStr(TColor Value);
// An ordinal from 0 to Last.
int32_t IEPropEnum(const std::string& Value, int32_t Last);
// Texts keep their line breaks as "/**/" on one line.
std::string IEPropTextToLine(const std::string& Text);
std::string IEPropLineToText(const std::string& Line);
// "name=value".
std::string IEPropLine(const char* Name, const std::string& Value);

class TIELayer;
class TStrings;
// The keys of the drawn kinds (shape, line, polyline) and the text styling keys, for the base
// class: lines added after the common ones, and one key applied (true when it is the kind's).
void IEGetDrawnKindProperties(TIELayer* Layer, TStrings* Props);
bool IESetDrawnKindProperty(TIELayer* Layer, const std::string& Name, const std::string& Value);
// The kinds' part of SetTextProperties: alignment (line labels, text), layout and formatting (text).
void IEDrawnKindTextProperties(TIELayer* Layer, TIETextAdjustment Adjust, int32_t Value);
