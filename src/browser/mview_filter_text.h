#pragma once
// The text tests of the thumbnail filter.
#include <cstdint>
#include <string>

// Whether Index is in List: items separated by ",", blanks and "#" ignored; "n" matches n,
// "a-b" matches a..b, "n+" matches n and above. Items that are no numbers match nothing.
bool IEIsInIndexList(int32_t Index, const std::string& List);
// Case-insensitive: "*" or "" matches all; "\"t\"" exactly t; "t*" starts with t; "*t" ends
// with t; "*t*" or "t" contains t.
bool IEMatchFilterText(const std::string& Text, const std::string& Filter);
