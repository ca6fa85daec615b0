#pragma once
// Names compared the way a user reads them: letters in the order of the locale, with or without
// regard to case, and runs of digits either as text or by their value ("img2" before "img10").
// Plain C++ (Qt stays inside the .cpp).
#include <string>

// <0 when A comes first, 0 when they tie, >0 when B comes first. The order is that of the
// user's locale; the C (POSIX) locale orders as American English, since its collator has no
// numeric mode.
int IELocaleCompare(const std::string& A, const std::string& B, bool CaseSensitive, bool DigitsAsNumbers);

// Natural order of names: numbers compare by value, case ignored (<0, 0, >0). The order is that
// of American English whatever the user's locale, so that it never changes between runs.
int IENaturalCompare(const std::string& A, const std::string& B);
