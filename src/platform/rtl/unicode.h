#pragma once
// UTF-8 in memory, UTF-16 at the boundaries that store it (streams, profiles, resources). Ill-formed
// input never fails: each bad sequence becomes one U+FFFD.
#include <cstddef>
#include <string>

constexpr char32_t IEReplacementChar = 0xFFFD;

// Appends code point c as UTF-8.
void IEAppendUtf8(std::string& out, char32_t c);
// Decodes the code point at s[i] and advances i; ok is false (and the result U+FFFD) for an
// ill-formed sequence, whose longest valid prefix is consumed. i must be below s.size().
char32_t IENextUtf8(const std::string& s, size_t& i, bool& ok);
bool IEIsValidUtf8(const std::string& s);

std::u16string IEUtf8ToUtf16(const std::string& s);
// Pairs surrogates; a lone surrogate becomes U+FFFD.
std::string IEUtf16ToUtf8(const std::u16string& w);
std::string IEUtf16ToUtf8(const char16_t* p, size_t count);

// Text valid as UTF-8 is kept; anything else is taken as Windows-1252 (the ANSI code page of
// files written on western Windows systems).
std::string IEUtf8OrWindows1252(const std::string& s);
