/*
 * Tests an index against a list of numbers and ranges, and a text against a simple star pattern.
 * The list test cuts its input into items and stops at the first one that matches; the pattern
 * test compares upper-cased copies. Neither keeps state between calls.
 */
#include "browser/mview_filter_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

std::string Upper(std::string s) {
  // std::toupper is undefined for negative values, hence the unsigned char parameter.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return s;
}

// The whole text as a non-negative number; false for anything else (and for overflow).
bool ReadNumber(const std::string& s, int64_t& Value) {
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), Value);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ItemMatches(int64_t Index, const std::string& Item) {
  int64_t a = 0, b = 0;
  if (!Item.empty() && Item.back() == '+') return ReadNumber(Item.substr(0, Item.size() - 1), a) && Index >= a;
  // The search starts at 1 so that a leading minus is not taken for a range: "3-7" splits into 3
  // and 7.
  const size_t dash = Item.find('-', 1);
  if (dash != std::string::npos)
    return ReadNumber(Item.substr(0, dash), a) && ReadNumber(Item.substr(dash + 1), b) && a <= Index && Index <= b;
  return ReadNumber(Item, a) && Index == a;
}

}  // namespace

bool IEIsInIndexList(int32_t Index, const std::string& List) {
  std::string item;
  for (size_t i = 0; i <= List.size(); ++i) {
    // A comma supplied past the end closes the last item, so "1,4" tests 4 too.
    const char c = i < List.size() ? List[i] : ',';
    if (c == ',') {
      if (ItemMatches(Index, item)) return true;
      item.clear();
    } else if (c != ' ' && c != '#' && c != '\t') {
      item += c;
    }
  }
  return false;
}

bool IEMatchFilterText(const std::string& Text, const std::string& Filter) {
  if (Filter.empty() || Filter == "*") return true;
  const std::string t = Upper(Text);
  std::string f = Upper(Filter);
  if (f.size() >= 2 && f.front() == '"' && f.back() == '"') return t == f.substr(1, f.size() - 2);
  const bool lead = f.front() == '*', trail = f.back() == '*';
  f.erase(std::remove(f.begin(), f.end(), '*'), f.end());
  f.erase(std::remove(f.begin(), f.end(), '"'), f.end());
  // Stars at both ends or at neither mean "contains"; a single one anchors the other end.
  if (lead == trail) return t.find(f) != std::string::npos;
  if (trail) return t.starts_with(f);
  return t.ends_with(f);
}
