/*
 * Keeps strings by index and cuts UTF-8 text into parts at delimiter characters. The splitter
 * works ahead of its readers: the constructor, and setters that change the text, delimiters or
 * space handling, rebuild the whole part list through Split, so GetString only looks up finished
 * parts. An index held across such a change may then mean another part.
 */
#include "core/wide_strings.h"

#include "platform/rtl/errors.h"

namespace {

// Bytes of multi-byte UTF-8 characters never match, so trimming byte by byte cannot cut a
// character apart.
bool IsSplitterSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Bytes of the UTF-8 character that starts at `pos`; a stray byte counts as one character.
size_t CharLength(const std::string& s, size_t pos, size_t end) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  size_t n = 1;
  if (lead >= 0xF0 && lead <= 0xF7)
    n = 4;
  else if (lead >= 0xE0)
    n = lead <= 0xEF ? 3 : 1;
  else if (lead >= 0xC0)
    n = 2;
  // A sequence cut short counts only the bytes that belong to it: E2 82 followed by "A" has length
  // 2, and "A" is read as the next character.
  for (size_t k = 1; k < n; ++k)
    if (pos + k >= end || (static_cast<unsigned char>(s[pos + k]) & 0xC0) != 0x80) return k;
  return n;
}

}  // namespace

// ---- TIEWideStrings ----

void TIEWideStrings::CheckIndex(int32_t idx) const {
  if (idx < 0 || idx >= Count()) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, idx);
}

int32_t TIEWideStrings::Add(const std::string& S) {
  fStrings.push_back(S);
  return Count() - 1;
}

std::string TIEWideStrings::GetString(int32_t idx) const {
  CheckIndex(idx);
  return fStrings[size_t(idx)];
}

void TIEWideStrings::SetString(int32_t idx, const std::string& S) {
  CheckIndex(idx);
  fStrings[size_t(idx)] = S;
}

// ---- TIEStringSplitter ----

TIEStringSplitter::TIEStringSplitter(const std::string& Text, const std::string& Delimiters)
    : m_text(Text), m_delimiters(Delimiters) {
  Split();
}

std::string TIEStringSplitter::GetString(int32_t Index) const {
  // Only indexes past the end are forgiven; a negative one still raises below.
  if (Index >= Count() && Index >= 0 && m_IgnoreRangeErrors) return std::string();
  if (Index < 0 || Index >= Count()) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, Index);
  return m_strings[size_t(Index)];
}

void TIEStringSplitter::SetText(const std::string& v) {
  m_text = v;
  Split();
}

void TIEStringSplitter::SetDelimiters(const std::string& v) {
  if (v == m_delimiters) return;
  m_delimiters = v;
  Split();
}

void TIEStringSplitter::SetBypassSpaces(bool v) {
  if (v == m_bypassSpaces) return;
  m_bypassSpaces = v;
  Split();
}

// len is set even when the answer is false, because Split uses it to step over ordinary
// characters.
bool TIEStringSplitter::IsDelimiter(size_t pos, size_t& len) const {
  len = CharLength(m_text, pos, m_text.size());
  for (size_t d = 0; d < m_delimiters.size();) {
    const size_t dlen = CharLength(m_delimiters, d, m_delimiters.size());
    if (dlen == len && m_text.compare(pos, len, m_delimiters, d, dlen) == 0) return true;
    d += dlen;
  }
  return false;
}

void TIEStringSplitter::AddPart(size_t from, size_t to) {
  if (m_bypassSpaces) {
    while (from < to && IsSplitterSpace(m_text[from])) ++from;
    while (to > from && IsSplitterSpace(m_text[to - 1])) --to;
  }
  m_strings.push_back(m_text.substr(from, to - from));
}

void TIEStringSplitter::Split() {
  m_strings.clear();
  size_t len = m_text.size();
  if (m_bypassSpaces)
    while (len > 0 && IsSplitterSpace(m_text[len - 1])) --len;
  size_t i = 0;
  if (m_bypassSpaces)
    while (i < len && IsSplitterSpace(m_text[i])) ++i;
  size_t start = i;
  bool lastWasDelimiter = false;
  while (i < len) {
    size_t clen = 0;
    lastWasDelimiter = IsDelimiter(i, clen);
    if (i + clen > len) clen = len - i;
    if (lastWasDelimiter) {
      AddPart(start, i);
      i += clen;
      if (m_bypassSpaces)
        while (i < len && IsSplitterSpace(m_text[i])) ++i;
      start = i;
    } else {
      i += clen;
    }
  }
  // For "a,b," split at commas, the loop adds "a" and "b" and leaves start at the end, so the
  // empty last part is added here. Text without a closing delimiter adds its remainder instead.
  if (len > start)
    AddPart(start, len);
  else if (!m_text.empty() && lastWasDelimiter)
    m_strings.emplace_back();
}
