#pragma once
// TStrings / TStringList: an ordered list of UTF-8 strings, each with an optional object,
// and the classic text forms (lines, comma text, delimited text, name=value pairs).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

// Abstract list of strings. Index errors raise EIEException with ImagingErrorMessage(4, index).
class TStrings : public TObject {
public:
  TStrings() = default;
  ~TStrings() override = default;

  // ---- storage, supplied by the concrete list ----
  virtual int32_t Count() const = 0;
  virtual std::string Strings(int32_t index) const = 0;
  virtual void SetStrings(int32_t index, const std::string& s) = 0;
  virtual TObject* Objects(int32_t index) const = 0;
  // Attaches an object to an item; the list does not free the old one.
  virtual void SetObjects(int32_t index, TObject* obj) = 0;
  virtual void Insert(int32_t index, const std::string& s) = 0;
  virtual void InsertObject(int32_t index, const std::string& s, TObject* obj) = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void Clear() = 0;
  // Index of the item, -1 when absent; compares as the list's CaseSensitive says.
  virtual int32_t IndexOf(const std::string& s) const;
  // Appends (a sorted list places the item); returns its index.
  virtual int32_t Add(const std::string& s);
  virtual int32_t AddObject(const std::string& s, TObject* obj);
  // Case sensitivity of IndexOf and of the name lookups; TStrings compares without case.
  virtual bool CaseSensitive() const { return false; }

  int32_t IndexOfObject(const TObject* obj) const;
  // Appends every item (and its object pointer) of `source`.
  void AddStrings(const TStrings& source);
  // Replaces the content by a copy of `source` with its delimiter, quote and separator
  // settings (object pointers are shared, not copied); a list that owns its objects frees
  // its old ones. Do not assign into an owning list from a list that keeps its objects.
  virtual void Assign(const TStrings& source);
  bool Equals(const TStrings& other) const;
  void Exchange(int32_t index1, int32_t index2);
  void Move(int32_t curIndex, int32_t newIndex);

  // ---- batched changes: OnChange fires once when the outermost EndUpdate ends a batch
  //      that changed something ----
  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateCount() const { return fUpdateCount; }

  // ---- text forms ----
  // Every item followed by "\n". Setting accepts "\r\n", "\n" and "\r"; a final line break
  // does not make an empty last item.
  std::string Text() const;
  void SetText(const std::string& text);

  // Items separated by ',' and quoted with '"' when they hold blanks, control characters,
  // commas or quotes (quotes doubled). A single empty item reads as "\"\"". Parsing treats
  // blanks as separators too, unless quoted.
  std::string CommaText() const;
  void SetCommaText(const std::string& text);

  // The same with Delimiter and QuoteChar; with StrictDelimiter only the delimiter separates
  // and blanks are kept (and need no quotes).
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& text);
  char Delimiter() const { return fDelimiter; }
  void SetDelimiter(char c) { fDelimiter = c; }
  char QuoteChar() const { return fQuoteChar; }
  void SetQuoteChar(char c) { fQuoteChar = c; }
  bool StrictDelimiter() const { return fStrictDelimiter; }
  void SetStrictDelimiter(bool v) { fStrictDelimiter = v; }

  // ---- name=value items ----
  char NameValueSeparator() const { return fNameValueSeparator; }
  void SetNameValueSeparator(char c) { fNameValueSeparator = c; }
  // Index of the first item whose name is `name`, -1 when none.
  int32_t IndexOfName(const std::string& name) const;
  // The text after the separator of item `name`; "" when there is no such item.
  std::string Values(const std::string& name) const;
  // Replaces the value of `name`, appends "name=value" when absent; an empty value deletes
  // the item.
  void SetValue(const std::string& name, const std::string& value);
  // The text before the first separator; "" when the item has none.
  std::string Names(int32_t index) const;
  // The text after the first separator; "" when the item has none.
  std::string ValueFromIndex(int32_t index) const;

  // ---- files: UTF-8, a leading byte-order mark is skipped; saving writes a temporary
  //      file that is renamed into place. Errors raise EIEException naming the file. ----
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

  std::function<void(TObject* Sender)> OnChange;
  std::function<void(TObject* Sender)> OnChanging;

protected:
  // Compares two strings as the list's CaseSensitive says (<0, 0, >0).
  virtual int CompareStrings(const std::string& a, const std::string& b) const;
  // Called before and after each change; the list fires its events outside batches.
  void Changing();
  void Changed();
  void CheckIndex(int32_t index, int32_t limit) const;
  // Copies the delimiter, quote, strictness and name-value separator.
  void AssignSettings(const TStrings& source);

private:
  std::string QuoteIfNeeded(const std::string& s, char delimiter, char quote, bool strict) const;
  std::string GetDelimited(char delimiter, char quote, bool strict) const;
  void SetDelimited(const std::string& text, char delimiter, char quote, bool strict);

  char fDelimiter = ',';
  char fQuoteChar = '"';
  bool fStrictDelimiter = false;
  char fNameValueSeparator = '=';
  int32_t fUpdateCount = 0;
  bool fChangedInUpdate = false;
};

enum TDuplicates : int { dupIgnore = 0, dupAccept = 1, dupError = 2 };

class TStringList;
// Ordering of CustomSort: <0 when item index1 goes before item index2.
using TStringListSortCompare = std::function<int(TStringList* List, int32_t Index1, int32_t Index2)>;

// The concrete list. With Sorted set, Add places each item in order and Duplicates decides
// what happens to an equal one; Insert and SetStrings then raise EIEException.
class TStringList : public TStrings {
public:
  TStringList() = default;
  // `ownsObjects`: the list frees the objects of items it deletes, clears or destroys.
  explicit TStringList(bool ownsObjects) : fOwnsObjects(ownsObjects) {}
  ~TStringList() override;

  int32_t Count() const override { return static_cast<int32_t>(fItems.size()); }
  std::string Strings(int32_t index) const override;
  void SetStrings(int32_t index, const std::string& s) override;
  TObject* Objects(int32_t index) const override;
  void SetObjects(int32_t index, TObject* obj) override;
  void Insert(int32_t index, const std::string& s) override;
  void InsertObject(int32_t index, const std::string& s, TObject* obj) override;
  void Delete(int32_t index) override;
  void Clear() override;
  int32_t IndexOf(const std::string& s) const override;
  int32_t Add(const std::string& s) override;
  int32_t AddObject(const std::string& s, TObject* obj) override;
  // From another TStringList also takes its order, Sorted, Duplicates and CaseSensitive.
  void Assign(const TStrings& source) override;

  // Looks `s` up. On a sorted list a binary search: true with the first equal item's index,
  // or false with the index where it would be inserted. On an unsorted list a linear search:
  // false gives Count().
  bool Find(const std::string& s, int32_t& index) const;
  // Sorts by CompareStrings (stable: equal items keep their order). A list that is already
  // Sorted is in order and is left as it is, as is the case for CustomSort.
  virtual void Sort();
  // Sorts an unsorted list by `compare` (stable).
  void CustomSort(const TStringListSortCompare& compare);

  bool Sorted() const { return fSorted; }
  void SetSorted(bool v);
  TDuplicates Duplicates() const { return fDuplicates; }
  void SetDuplicates(TDuplicates v) { fDuplicates = v; }
  bool CaseSensitive() const override { return fCaseSensitive; }
  void SetCaseSensitive(bool v);
  bool OwnsObjects() const { return fOwnsObjects; }
  void SetOwnsObjects(bool v) { fOwnsObjects = v; }

protected:
  int CompareStrings(const std::string& a, const std::string& b) const override;

private:
  struct TStringItem {
    std::string fString;
    TObject* fObject = nullptr;
  };
  void InsertItem(int32_t index, const std::string& s, TObject* obj);
  int32_t AddSorted(const std::string& s, TObject* obj);
  void FreeObject(TObject* obj);

  std::vector<TStringItem> fItems;
  bool fSorted = false;
  TDuplicates fDuplicates = dupIgnore;
  bool fCaseSensitive = false;
  bool fOwnsObjects = false;
};
