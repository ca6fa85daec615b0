/*
 * Keeps ordered lists of strings, each with an optional object pointer. TStrings builds searching,
 * bulk edits, change events and the text, delimited and name=value forms on basic item operations,
 * and TStringList carries those out on a vector of string and object pairs. Edits call Changing
 * before and Changed after; between BeginUpdate and EndUpdate these merge into one pair of events,
 * and the bulk edits here lean on that. A sorted TStringList is searched by halving, so its items
 * must stay in the order CompareStrings gives, and inserting or replacing a string at a chosen
 * index is refused.
 */
#include "platform/rtl/string_list.h"

#include <algorithm>
#include <numeric>

#include "platform/rtl/blank_char.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

namespace {

// Text files of string lists are small; a bigger one is not a list we wrote.
constexpr int64_t kMaxListFileSize = 256LL * 1024 * 1024;

// Raised when a string would be inserted or replaced by index, which could break the order that
// Find depends on.
const char* const kSortedListError = "Operation not allowed on sorted list";
const char* const kDuplicateError = "String list does not allow duplicates";

} // namespace

// ---------------------------------------------------------------------------------------------
// TStrings

void TStrings::CheckIndex(int32_t index, int32_t limit) const {
  // The limit is exclusive: access passes Count(), while insertion passes Count() + 1 so that the
  // place just after the last item is valid.
  if (index < 0 || index >= limit) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, index);
}

// Searches by string and by name both compare through this, so TStringList changes the case rule
// for all of them by supplying its own version.
int TStrings::CompareStrings(const std::string& a, const std::string& b) const {
  return CompareText(a, b);
}

void TStrings::Changing() {
  // Inside an update the outermost BeginUpdate has already raised OnChanging, so nothing more is
  // sent.
  if (fUpdateCount == 0 && OnChanging) OnChanging(this);
}

void TStrings::Changed() {
  if (fUpdateCount > 0) {
    // Only remembered here; the EndUpdate that closes the outermost update raises OnChange once,
    // however many edits were made.
    fChangedInUpdate = true;
    return;
  }
  if (OnChange) OnChange(this);
}

void TStrings::BeginUpdate() {
  if (fUpdateCount == 0) {
    fChangedInUpdate = false;
    // Runs before the count goes up, so a handler that throws leaves no update open.
    if (OnChanging) OnChanging(this);
  }
  ++fUpdateCount;
}

void TStrings::EndUpdate() {
  // A call without a matching BeginUpdate is ignored, which keeps the count from going negative
  // and muting later events.
  if (fUpdateCount == 0) return;
  // Without a recorded change the update ends silently, although OnChanging was raised at its
  // start.
  if (--fUpdateCount == 0 && fChangedInUpdate) {
    fChangedInUpdate = false;
    if (OnChange) OnChange(this);
  }
}

int32_t TStrings::IndexOf(const std::string& s) const {
  const int32_t n = Count();
  for (int32_t i = 0; i < n; ++i)
    if (CompareStrings(Strings(i), s) == 0) return i;
  return -1;
}

int32_t TStrings::Add(const std::string& s) {
  const int32_t index = Count();
  Insert(index, s);
  return index;
}

int32_t TStrings::AddObject(const std::string& s, TObject* obj) {
  // The index must come from Add, not from Count(): a sorted list puts the string where it
  // belongs, and the object has to land on that same item.
  const int32_t index = Add(s);
  SetObjects(index, obj);
  return index;
}

int32_t TStrings::IndexOfObject(const TObject* obj) const {
  const int32_t n = Count();
  for (int32_t i = 0; i < n; ++i)
    if (Objects(i) == obj) return i;
  return -1;
}

void TStrings::AddStrings(const TStrings& source) {
  const int32_t n = source.Count(); // fixed first: a list may add itself
  BeginUpdate();
  try {
    for (int32_t i = 0; i < n; ++i)
      AddObject(source.Strings(i), source.Objects(i));
  } catch (...) {
    // The update must be closed on failure too, or the count would stay raised and the list would
    // never report a change again.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(const TStrings& source) {
  // Clearing the list would also empty the source if both were the same.
  if (&source == this) return;
  BeginUpdate();
  try {
    Clear();
    AssignSettings(source);
    AddStrings(source);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::AssignSettings(const TStrings& source) {
  fDelimiter = source.fDelimiter;
  fQuoteChar = source.fQuoteChar;
  fStrictDelimiter = source.fStrictDelimiter;
  fNameValueSeparator = source.fNameValueSeparator;
}

// Compares strings exactly, whatever case rule CompareStrings uses, and leaves objects out.
bool TStrings::Equals(const TStrings& other) const {
  const int32_t n = Count();
  if (n != other.Count()) return false;
  for (int32_t i = 0; i < n; ++i)
    if (Strings(i) != other.Strings(i)) return false;
  return true;
}

void TStrings::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1, Count());
  CheckIndex(index2, Count());
  if (index1 == index2) return;
  BeginUpdate();
  try {
    const std::string s1 = Strings(index1);
    TObject* o1 = Objects(index1);
    // A sorted TStringList throws here, before either item has been altered.
    SetStrings(index1, Strings(index2));
    SetObjects(index1, Objects(index2));
    SetStrings(index2, s1);
    SetObjects(index2, o1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Move(int32_t curIndex, int32_t newIndex) {
  CheckIndex(curIndex, Count());
  CheckIndex(newIndex, Count());
  if (curIndex == newIndex) return;
  // Walk the item along by exchanges so no object is ever detached from the list.
  const int32_t step = newIndex > curIndex ? 1 : -1;
  BeginUpdate();
  try {
    // Moving 0 to 2 in a, b, c gives b, a, c and then b, c, a. The updates inside Exchange nest in
    // this one, so listeners see a single change.
    for (int32_t i = curIndex; i != newIndex; i += step)
      Exchange(i, i + step);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---- text forms ----

std::string TStrings::Text() const {
  std::string result;
  const int32_t n = Count();
  for (int32_t i = 0; i < n; ++i) {
    result += Strings(i);
    // The last string gets a line break as well, so SetText can tell a final empty string from no
    // string.
    result += '\n';
  }
  return result;
}

void TStrings::SetText(const std::string& text) {
  BeginUpdate();
  try {
    Clear();
    std::size_t pos = 0;
    const std::size_t len = text.size();
    while (pos < len) {
      std::size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string::npos) end = len;
      Add(text.substr(pos, end - pos));
      pos = end;
      // CR LF counts as one break, a lone CR or LF also as one. "a\r\n\nb" gives a, an empty
      // string and b; a break at the very end adds no extra item.
      if (pos < len) pos += (text[pos] == '\r' && pos + 1 < len && text[pos + 1] == '\n') ? 2 : 1;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::QuoteIfNeeded(const std::string& s, char delimiter, char quote, bool strict) const {
  bool needs = false;
  for (char c : s) {
    // Blanks need quotes only when not strict, because SetDelimited then treats them as
    // separators. With a double quote as the quote character, a "b" becomes "a ""b""".
    if ((!strict && IsBlankChar(c)) || c == quote || c == delimiter) {
      needs = true;
      break;
    }
  }
  if (!needs) return s;
  std::string r(1, quote);
  for (char c : s) {
    r += c;
    if (c == quote) r += quote;
  }
  r += quote;
  return r;
}

std::string TStrings::GetDelimited(char delimiter, char quote, bool strict) const {
  const int32_t n = Count();
  // A single empty string is written as two quotes, since an empty result already stands for a
  // list without items.
  if (n == 1 && Strings(0).empty()) return std::string(2, quote);
  std::string result;
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) result += delimiter;
    result += QuoteIfNeeded(Strings(i), delimiter, quote, strict);
  }
  return result;
}

// Reads what GetDelimited writes when given the same delimiter, quote and strict setting. In
// CommaText form, the text a, "b ""c""", gives three items: a, then b "c", then an empty one for
// the trailing comma.
void TStrings::SetDelimited(const std::string& text, char delimiter, char quote, bool strict) {
  BeginUpdate();
  try {
    Clear();
    const std::size_t len = text.size();
    std::size_t p = 0;
    auto skipBlanks = [&] {
      if (!strict)
        while (p < len && IsBlankChar(text[p]))
          ++p;
    };
    skipBlanks();
    while (p < len) {
      std::string item;
      if (text[p] == quote) {
        // Quoted item: a doubled quote is one quote; an unclosed quote runs to the end.
        ++p;
        while (p < len) {
          if (text[p] == quote) {
            if (p + 1 < len && text[p + 1] == quote) {
              item += quote;
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          item += text[p++];
        }
      } else {
        const std::size_t start = p;
        // When not strict a blank ends the item just as a delimiter does, so a b,c gives a, b and
        // c; in strict mode it gives a b and c.
        while (p < len && text[p] != delimiter && (strict || !IsBlankChar(text[p])))
          ++p;
        item.assign(text, start, p - start);
      }
      Add(item);
      skipBlanks();
      if (p < len && text[p] == delimiter) {
        if (p + 1 == len) Add(std::string()); // a trailing delimiter ends with an empty item
        ++p;
        skipBlanks();
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::CommaText() const {
  return GetDelimited(',', '"', false);
}
void TStrings::SetCommaText(const std::string& text) {
  SetDelimited(text, ',', '"', false);
}
std::string TStrings::DelimitedText() const {
  return GetDelimited(fDelimiter, fQuoteChar, fStrictDelimiter);
}
void TStrings::SetDelimitedText(const std::string& text) {
  SetDelimited(text, fDelimiter, fQuoteChar, fStrictDelimiter);
}

// ---- name=value items ----

int32_t TStrings::IndexOfName(const std::string& name) const {
  const int32_t n = Count();
  for (int32_t i = 0; i < n; ++i) {
    const std::string s = Strings(i);
    const std::size_t sep = s.find(fNameValueSeparator);
    // Only the first separator splits an item: a=b=c has the name a and the value b=c. Items
    // without a separator never match, and the first match wins.
    if (sep != std::string::npos && CompareStrings(s.substr(0, sep), name) == 0) return i;
  }
  return -1;
}

std::string TStrings::Values(const std::string& name) const {
  const int32_t i = IndexOfName(name);
  // A missing name and an item with an empty value both give an empty string; IndexOfName tells
  // them apart.
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValue(const std::string& name, const std::string& value) {
  const int32_t i = IndexOfName(name);
  // Setting an empty value removes the first item of that name, or does nothing when there is
  // none.
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  const std::string item = name + fNameValueSeparator + value;
  if (i < 0)
    Add(item);
  else
    SetStrings(i, item);
}

std::string TStrings::Names(int32_t index) const {
  const std::string s = Strings(index);
  const std::size_t sep = s.find(fNameValueSeparator);
  return sep == std::string::npos ? std::string() : s.substr(0, sep);
}

std::string TStrings::ValueFromIndex(int32_t index) const {
  const std::string s = Strings(index);
  const std::size_t sep = s.find(fNameValueSeparator);
  return sep == std::string::npos ? std::string() : s.substr(sep + 1);
}

// ---- files ----

void TStrings::LoadFromFile(const std::string& fileName) {
  // The file is read before SetText clears the list, so an exception while reading leaves the old
  // items in place.
  std::string data = IEReadFileBytes(fileName, kMaxListFileSize);
  // A UTF-8 byte order mark would otherwise become part of the first string and spoil comparisons
  // with it.
  if (data.size() >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
  SetText(data);
}

void TStrings::SaveToFile(const std::string& fileName) const {
  IEWriteFileAtomic(fileName, Text());
}

// ---------------------------------------------------------------------------------------------
// TStringList

TStringList::~TStringList() {
  // Handlers are dropped first, so freeing the objects cannot raise events from a list that is
  // going away.
  OnChange = nullptr;
  OnChanging = nullptr;
  for (auto& item : fItems)
    FreeObject(item.fObject);
}

void TStringList::FreeObject(TObject* obj) {
  if (fOwnsObjects) delete obj; // the list was given ownership of its objects
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
  return fCaseSensitive ? CompareStr(a, b) : CompareText(a, b);
}

std::string TStringList::Strings(int32_t index) const {
  CheckIndex(index, Count());
  return fItems[static_cast<std::size_t>(index)].fString;
}

void TStringList::SetStrings(int32_t index, const std::string& s) {
  if (fSorted) throw EIEException(kSortedListError);
  CheckIndex(index, Count());
  Changing();
  fItems[static_cast<std::size_t>(index)].fString = s;
  Changed();
}

TObject* TStringList::Objects(int32_t index) const {
  CheckIndex(index, Count());
  return fItems[static_cast<std::size_t>(index)].fObject;
}

void TStringList::SetObjects(int32_t index, TObject* obj) {
  CheckIndex(index, Count());
  Changing();
  // The replaced object is not freed, even by an owning list: Exchange moves objects between items
  // through this method and still holds the one it took out.
  fItems[static_cast<std::size_t>(index)].fObject = obj;
  Changed();
}

// Checks neither the index nor the sort order; InsertObject, AddObject and AddSorted settle both
// before calling.
void TStringList::InsertItem(int32_t index, const std::string& s, TObject* obj) {
  Changing();
  fItems.insert(fItems.begin() + index, TStringItem{s, obj});
  Changed();
}

void TStringList::Insert(int32_t index, const std::string& s) {
  InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(int32_t index, const std::string& s, TObject* obj) {
  if (fSorted) throw EIEException(kSortedListError);
  CheckIndex(index, Count() + 1);
  InsertItem(index, s, obj);
}

void TStringList::Delete(int32_t index) {
  CheckIndex(index, Count());
  Changing();
  TObject* obj = fItems[static_cast<std::size_t>(index)].fObject;
  // The item leaves the list before its object is freed, so the list never holds a pointer to a
  // deleted object.
  fItems.erase(fItems.begin() + index);
  FreeObject(obj);
  Changed();
}

void TStringList::Clear() {
  if (fItems.empty()) return;
  Changing();
  std::vector<TStringItem> old;
  // Swapped out first, so the list is already empty while the objects are being freed.
  old.swap(fItems);
  for (auto& item : old)
    FreeObject(item.fObject);
  Changed();
}

// Returns whether s is present and sets index either way: to the first match, or, when absent, to
// the place where s belongs in a sorted list and to Count() in an unsorted one.
bool TStringList::Find(const std::string& s, int32_t& index) const {
  if (!fSorted) {
    const int32_t i = TStrings::IndexOf(s);
    index = i < 0 ? Count() : i;
    return i >= 0;
  }
  auto it = std::lower_bound(
      fItems.begin(), fItems.end(), s,
      [this](const TStringItem& item, const std::string& v) { return CompareStrings(item.fString, v) < 0; });
  index = static_cast<int32_t>(it - fItems.begin());
  return it != fItems.end() && CompareStrings(it->fString, s) == 0;
}

int32_t TStringList::IndexOf(const std::string& s) const {
  if (!fSorted) return TStrings::IndexOf(s);
  int32_t index = 0;
  return Find(s, index) ? index : -1;
}

// Find gives the first equal item or the insertion place. With duplicates accepted, adding b to a,
// b, b, c starts at 1, steps past both equal items and inserts at 3. With dupIgnore the existing
// index is returned and obj is not stored.
int32_t TStringList::AddSorted(const std::string& s, TObject* obj) {
  int32_t index = 0;
  if (Find(s, index)) {
    if (fDuplicates == dupIgnore) return index;
    if (fDuplicates == dupError) throw EIEException(kDuplicateError);
    // Equal items keep the order in which they were added.
    while (index < Count() && CompareStrings(fItems[static_cast<std::size_t>(index)].fString, s) == 0)
      ++index;
  }
  InsertItem(index, s, obj);
  return index;
}

int32_t TStringList::Add(const std::string& s) {
  return AddObject(s, nullptr);
}

int32_t TStringList::AddObject(const std::string& s, TObject* obj) {
  if (fSorted) return AddSorted(s, obj);
  const int32_t index = Count();
  InsertItem(index, s, obj);
  return index;
}

void TStringList::Assign(const TStrings& source) {
  if (&source == this) return;
  const auto* list = dynamic_cast<const TStringList*>(&source);
  if (!list) {
    TStrings::Assign(source);
    return;
  }
  // The source's own order and flags come along, so a sorted source needs no re-sorting.
  BeginUpdate();
  Clear();
  AssignSettings(source);
  Changing();
  fItems = list->fItems;
  // The flags must travel with the items: the copied order only holds under the same case rule,
  // and Find trusts fSorted without checking.
  fSorted = list->fSorted;
  fDuplicates = list->fDuplicates;
  fCaseSensitive = list->fCaseSensitive;
  Changed();
  EndUpdate();
}

void TStringList::Sort() {
  // A list marked sorted is taken to be in order already, so callers that need a new sort must
  // clear fSorted first.
  if (fSorted || fItems.size() < 2) return;
  Changing();
  std::stable_sort(fItems.begin(), fItems.end(), [this](const TStringItem& a, const TStringItem& b) {
    return CompareStrings(a.fString, b.fString) < 0;
  });
  Changed();
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  // A sorted list is left alone, because another order would break the binary search in Find.
  if (fSorted || fItems.size() < 2 || !compare) return;
  // The comparer takes indexes: sort a permutation while the list stays untouched.
  std::vector<int32_t> order(fItems.size());
  std::iota(order.begin(), order.end(), 0);
  // Each entry is an old index in its new place: for c, a, b in alphabetical order the permutation
  // is 1, 2, 0. Items that compare equal keep their order.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return compare(this, a, b) < 0; });
  Changing();
  std::vector<TStringItem> sorted;
  // Room is made before any string is moved out, so running out of memory here leaves the list
  // whole.
  sorted.reserve(fItems.size());
  for (int32_t i : order)
    sorted.push_back(std::move(fItems[static_cast<std::size_t>(i)]));
  fItems.swap(sorted);
  Changed();
}

void TStringList::SetSorted(bool v) {
  if (v == fSorted) return;
  // Has to run before the flag is set, since Sort does nothing on a sorted list. Equal strings
  // already present stay, whatever fDuplicates says.
  if (v) Sort();
  fSorted = v;
}

void TStringList::SetCaseSensitive(bool v) {
  if (v == fCaseSensitive) return;
  fCaseSensitive = v;
  if (fSorted) {
    // Changing the case rule can change the order, so the flag is lowered to let Sort run and then
    // raised again.
    fSorted = false;
    Sort();
    fSorted = true;
  }
}
