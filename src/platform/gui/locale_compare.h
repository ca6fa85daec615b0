#pragma once
// Names compared the way a user reads them: letters in the order of the locale, with or without
// regard to case, and runs of digits either as text or by their value ("img2" before "img10").
// Plain C++ (Qt stays inside the .cpp).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// <0 when A comes first, 0 when they tie, >0 when B comes first. The order is that of the
// user's locale; the C (POSIX) locale orders as American English, since its collator has no
// numeric mode.
int IELocaleCompare(const std::string& A, const std::string& B, bool CaseSensitive, bool DigitsAsNumbers);

// Natural order of names: numbers compare by value, case ignored (<0, 0, >0). The order is that
// of American English whatever the user's locale, so that it never changes between runs.
int IENaturalCompare(const std::string& A, const std::string& B);

// The sort keys of a list of names: each made once, then compared as often as a sort needs,
// much faster than comparing the names themselves. Two keys compare exactly as IELocaleCompare
// compares their names with the same options (an empty name included).
class TIELocaleSortKeys {
public:
  TIELocaleSortKeys(bool CaseSensitive, bool DigitsAsNumbers);
  ~TIELocaleSortKeys();
  TIELocaleSortKeys(const TIELocaleSortKeys&) = delete;
  TIELocaleSortKeys& operator=(const TIELocaleSortKeys&) = delete;
  // Starts a new list of keys with the given options. With the same options and the same
  // collator, the keys of the list so far are kept until this new list is ranked: a name added
  // again gets its key copied instead of made again, and the places found by the last Ranks
  // order the names seen before without comparing their keys. Names that were not added again
  // are forgotten, so that no more than one list's keys are ever kept. With other options (or
  // another collator, as on another thread) everything is dropped.
  void Renew(bool CaseSensitive, bool DigitsAsNumbers);
  // Room for Count keys, made without growing the list.
  void Reserve(size_t Count);
  // Makes the key of Name (UTF-8); returns its index.
  int32_t Add(std::string_view Name);
  int32_t Count() const;
  // <0 when key A comes first, 0 when they tie, >0 when B comes first.
  int Compare(int32_t A, int32_t B) const;
  // The place of each key among the distinct keys, by index: 0 for the first, tied keys share
  // theirs. Two keys compare as their places do, so that a sort that compares often can compare
  // two numbers instead.
  const std::vector<int32_t>& Ranks();

private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};
