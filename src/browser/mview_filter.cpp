// The thumbnail view's filter: "#" index lists, "<", "=", ">" comparisons and text patterns.
#include <charconv>
#include <cmath>

#include "browser/mview.h"
#include "browser/mview_filter_text.h"
#include "core/file_helpers.h"
#include "platform/gui/shell_file_info.h"

namespace {

// A whole decimal integer with an optional sign, blanks around it allowed.
bool ReadInt64(std::string s, int64_t& Value) {
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // std::from_chars accepts a leading minus but no plus, so the plus is dropped first: "+12" reads
  // as 12.
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), Value);
  // Requiring the parse to end at the last character refuses "12KB"; a number too large for
  // int64_t comes back with an error code.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

enum class TCompare { Less, LessEqual, Equal, Greater, GreaterEqual };

template <typename T> bool Compare(TCompare Op, T A, T B) {
  switch (Op) {
    case TCompare::Less: return A < B;
    case TCompare::LessEqual: return A <= B;
    case TCompare::Equal: return A == B;
    case TCompare::Greater: return A > B;
    case TCompare::GreaterEqual: return A >= B;
  }
  return false;
}

// Splits "<=value" and the like into the operator and the value.
TCompare ParseOperator(const std::string& F, std::string& Value) {
  // F must not be empty, since F[0] is read; FilterRejects passes at least two characters. "<=10"
  // gives LessEqual and "10", "<10" gives Less and "10".
  const bool eq = F.size() > 1 && F[1] == '=';
  Value = F.substr(eq ? 2 : 1);
  switch (F[0]) {
    case '<': return eq ? TCompare::LessEqual : TCompare::Less;
    case '>': return eq ? TCompare::GreaterEqual : TCompare::Greater;
    default: return TCompare::Equal;
  }
}

}  // namespace

bool TIECustomMView::ComparisonMatches(int32_t idx, const std::string& F) {
  std::string text;
  const TCompare op = ParseOperator(F, text);
  int64_t number = 0;
  TDateTime date = 0;
  switch (fFilterField) {
    case iesbImageSize:
      if (!ReadInt64(text, number)) return true;  // an unreadable value hides nothing
      // Widening before the multiplication matters: 50000 x 50000 pixels is 2500000000, more than
      // an int32_t holds.
      return Compare<int64_t>(op, int64_t(GetImageOriginalWidth(idx)) * GetImageOriginalHeight(idx), number);
    case iesbFileSize:
      // The whole 64-bit size: files of 4 GiB and more compare by their real size.
      if (!ReadInt64(text, number)) return true;
      return Compare<int64_t>(op, GetImageFileSize(idx), number);
    case iesbCreateDate:
    case iesbEditDate: {
      if (!IELocaleStrToDate(text, date)) return true;
      const TDateTime own = fFilterField == iesbCreateDate ? GetImageCreateDate(idx) : GetImageEditDate(idx);
      // The whole part of a TDateTime counts days, so dropping the fraction lets "=" match
      // whatever the time of day: 45000.75 and 45000 compare equal.
      return Compare<double>(op, std::trunc(own), std::trunc(date));
    }
    // A field that is neither a number nor a date fails the comparison, so its entry counts as no
    // match.
    default: return false;
  }
}

// The first character picks the test, provided more follows: a lone "#" or "<" is matched as text.
// An empty filter also reaches the text test, which accepts it.
bool TIECustomMView::FilterRejects(const std::string& FileName, int32_t idx) {
  const std::string& f = fFilter;
  bool match = true;
  if (f.size() > 1 && f[0] == '#') {
    match = IEIsInIndexList(idx, f.substr(1));
  } else if (f.size() > 1 && (f[0] == '<' || f[0] == '=' || f[0] == '>')) {
    match = ComparisonMatches(idx, f);
  } else {
    const std::string text = fFilterField == iesbFilenameWithoutPath ? IEExtractFileNameW(FileName)
                                                                      : ImageGetDisplayText(idx, fFilterField);
    match = IEMatchFilterText(text, f);
  }
  if (OnFilter) OnFilter(this, idx, FileName, match);
  return !match;
}
