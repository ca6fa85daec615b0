#pragma once
// A list of Unicode strings and a splitter of delimited text. Strings are UTF-8.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

// An indexed list of strings, each kept as its own copy.
// An index outside 0..Count-1 raises EIEException "Index out of bounds (i)".
class TIEWideStrings : public TObject {
public:
  TIEWideStrings() = default;
  ~TIEWideStrings() override = default;

  void Clear() { fStrings.clear(); }
  // Returns the index of the new string.
  int32_t Add(const std::string& S);
  std::string GetString(int32_t idx) const;
  void SetString(int32_t idx, const std::string& S);
  int32_t Count() const { return static_cast<int32_t>(fStrings.size()); }

private:
  void CheckIndex(int32_t idx) const;
  std::vector<std::string> fStrings;
};

// Splits Text at every character of Delimiters. Every delimiter ends a part, so empty parts
// are kept and a text ending in a delimiter has an empty last part; an empty text has none.
// With BypassSpaces, whitespace (32, 9, 10, 11, 12, 13) around the parts is dropped.
// Delimiters may be any Unicode characters (compared whole, not byte by byte).
class TIEStringSplitter : public TObject {
public:
  TIEStringSplitter(const std::string& Text, const std::string& Delimiters);
  ~TIEStringSplitter() override = default;

  // Part `Index`. Outside 0..Count-1 raises EIEException "Index out of bounds (i)", except
  // that with IgnoreRangeErrors an index at or past Count gives "".
  std::string GetString(int32_t Index) const;
  int32_t Count() const { return static_cast<int32_t>(m_strings.size()); }

  const std::string& Text() const { return m_text; }
  // Always splits again.
  void SetText(const std::string& v);
  const std::string& Delimiters() const { return m_delimiters; }
  // Splits again when the value changes.
  void SetDelimiters(const std::string& v);
  bool BypassSpaces() const { return m_bypassSpaces; }
  // Splits again when the value changes.
  void SetBypassSpaces(bool v);
  bool IgnoreRangeErrors() const { return m_IgnoreRangeErrors; }
  void SetIgnoreRangeErrors(bool v) { m_IgnoreRangeErrors = v; }

private:
  void Split();
  void AddPart(size_t from, size_t to);
  bool IsDelimiter(size_t pos, size_t& len) const;

  std::string m_text;
  std::vector<std::string> m_strings;
  std::string m_delimiters;
  bool m_bypassSpaces = false;
  bool m_IgnoreRangeErrors = false;
};
