#pragma once
// Text helpers private to the dictionary: ASCII case folding, strict Integer text and class
// names for dumps.
#include <cstdint>
#include <string>

#include "platform/rtl/object.h"

char IEDictUpperAscii(char c);
std::string IEDictUpperAscii(const std::string& s);

// Integer text as the platform reads it (decimal, or hexadecimal with "$" or "0x"); false
// when the text is no Integer.
bool IEDictTryStrToInt(const std::string& s, int32_t& v);
// Raises EIEException "'text' is not a valid integer value" when the text is not an Integer.
int32_t IEDictStrToInt(const std::string& s);

// The class name of an object as the program spells it ("TIEDictionary").
std::string IEDictClassName(const TObject* obj);
