#pragma once
// TIEDictionary: a string-keyed tree of typed values (strings, integers, doubles, booleans,
// nested dictionaries and lists), read from a permissive JSON or XML subset and written back
// as JSON, XML or an indented structure listing. Keys and strings are UTF-8.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/lists_object_list.h"
#include "platform/rtl/object.h"

// ---- Value objects (the dictionary owns them) ----

class TIEDictionaryValueWideString : public TObject {
public:
  explicit TIEDictionaryValueWideString(std::string v) : value(std::move(v)) {}
  std::string value;
};

class TIEDictionaryValueInteger : public TObject {
public:
  explicit TIEDictionaryValueInteger(int32_t v) : value(v) {}
  int32_t value;
};

class TIEDictionaryValueDouble : public TObject {
public:
  explicit TIEDictionaryValueDouble(double v) : value(v) {}
  double value;
};

class TIEDictionaryValueBoolean : public TObject {
public:
  explicit TIEDictionaryValueBoolean(bool v) : value(v) {}
  bool value;
};

// ---- Hashes (over the UTF-16 code units of the text) ----

// Bucket index of a key: a plain function of (key, bucket count), below the bucket count.
using TIEStrHashFunction = uint32_t (*)(const std::string& str, uint32_t bucketCount);

// ELF hash modulo `bucketCount`; an empty text gives 0. A bucket count of 0 gives the hash
// itself.
uint32_t IEHashStringELF(const std::string& str, uint32_t bucketCount);
// MurmurHash2 variant of the thumbnail and effect identifiers (callers pass 0x9747B28C).
// Only the first two UTF-16 units of each group of four enter the hash; stored identifiers
// depend on exactly this.
uint32_t IEMurmurHash2(const std::string& str, uint32_t seed);

// Odd primality by trial division (2 counts as not odd-prime) and the prime search of the
// bucket count.
bool IEIsOddPrime(uint32_t n);
uint32_t IENextPrime(uint32_t n);

enum TIEDictionaryParserLang : int { ieplJSON = 0, ieplXML = 1, ieplStructure = 2 };

class TIEDictionary;

// One entry of a chain. The dictionary owns it and its value.
class TIEDictionaryBucket {
public:
  TIEDictionaryBucket(std::string key_, std::unique_ptr<TObject> value_, std::unique_ptr<TIEDictionaryBucket> next_)
      : key(std::move(key_)), value(std::move(value_)), next(std::move(next_)) {}
  std::string key;
  std::unique_ptr<TObject> value;
  std::unique_ptr<TIEDictionaryBucket> next;
};

// The cursor of GetNext: starts at bucket 0 with no item; `item` is the current entry.
struct TIEStrStrEnumerator {
  uint32_t bucket = 0;
  TIEDictionaryBucket* item = nullptr;
};

class TIEDictionary : public TObject {
public:
  // 103 buckets, ELF hash, keys compared without regard to ASCII case. No storage is
  // allocated until first use; then a bucket count with an odd divisor becomes the next prime.
  TIEDictionary();
  TIEDictionary(uint32_t buckets, bool caseSensitive);
  TIEDictionary(uint32_t buckets, TIEStrHashFunction hashFunction, bool caseSensitive);
  ~TIEDictionary() override;

  // Frees every entry and value; the bucket array stays.
  void Clear();
  bool IsEmpty() const { return m_count == 0; }
  int32_t Count() const { return m_count; }
  uint32_t BucketCount() const { return m_bucketCount; }
  bool CaseSensitive() const { return m_caseSensitive; }
  TIEStrHashFunction HashFunction() const { return m_hashFunction; }

  // Inserts or replaces (the old value is freed). Objects are taken over. A dictionary cannot
  // be inserted into itself (EIEException).
  void Insert(const std::string& key, std::unique_ptr<TObject> value);
  void Insert(const std::string& key, const std::string& value);
  void Insert(const std::string& key, const char* value) { Insert(key, std::string(value)); }
  void Insert(const std::string& key, int32_t value);
  void Insert(const std::string& key, double value);
  void Insert(const std::string& key, bool value);

  // The value of `key` or nullptr. With `recursive`, an absent key is looked for in nested
  // dictionaries and in the dictionaries held by lists, in GetNext order; the first found wins.
  // When nothing is found and `silent` is false: EIEException "Key "key" not found".
  TObject* Get(const std::string& key, bool silent = false, bool recursive = false) const;
  bool HasKey(const std::string& key, bool recursive = false) const { return Get(key, true, recursive) != nullptr; }

  // Typed reads. The forms without a default raise for an absent key; the others return
  // `Def` (GetInteger and GetDouble treat the default -919191 as "none given" and raise).
  // A nested dictionary reads as its "#text" entry. Conversions:
  // - GetString: Integer in decimal, double with ".", Boolean "true"/"false".
  // - GetInteger: a double is truncated toward zero (outside the Integer range: EIEException);
  //   a string must be an Integer ("'12x' is not a valid integer value"); a Boolean raises
  //   "Value not integer".
  // - GetDouble: a string with "." or "," as separator, 0 when it is no number.
  // - GetBoolean: numbers are true when not 0 (NaN too); a string is true when it is "1",
  //   "TRUE" or "T" in any case.
  // Any other mismatch of kinds raises EIEException "Invalid class typecast".
  std::string GetString(const std::string& key, bool recursive = false) const;
  std::string GetString(const std::string& key, const std::string& Def, bool recursive = false) const;
  std::string GetString(const std::string& key, const char* Def, bool recursive = false) const {
    return GetString(key, std::string(Def), recursive);
  }
  int32_t GetInteger(const std::string& key, bool recursive = false) const;
  int32_t GetInteger(const std::string& key, int32_t Def, bool recursive = false) const;
  double GetDouble(const std::string& key, bool recursive = false) const;
  double GetDouble(const std::string& key, double Def, bool recursive = false) const;
  bool GetBoolean(const std::string& key, bool recursive = false) const;
  // `Def` when the other form raises anything.
  bool GetBoolean(const std::string& key, bool Def, bool recursive) const;
  // The nested dictionary or list stored under `key` (not owned by the caller).
  TIEDictionary* GetDictionary(const std::string& key, bool recursive = false) const;
  TObjectList* GetList(const std::string& key, bool recursive = false) const;

  // Removes the entry; false when absent. With `freeValue` false the value is not freed: the
  // caller, who must hold it already (from Get), becomes its owner.
  bool Erase(const std::string& key, bool freeValue = true);
  // Removes the entry and hands its value to the caller; nullptr when absent.
  std::unique_ptr<TObject> Extract(const std::string& key);

  // Steps `current` to the next entry (bucket order, then chain order). At the end it resets
  // the cursor and returns false, so the same cursor can walk again.
  bool GetNext(TIEStrStrEnumerator& current) const;

  // Deep copy of `Source` (this dictionary keeps its bucket count and hash function; it takes
  // the case sensitivity of a non-empty source). Unknown value classes raise EIEException.
  void Assign(const TIEDictionary* Source);

  // JSON ({"k":v,...}, no blanks), XML (<k>v</k>..., no root) or the structure listing (one
  // CR LF line per node). Only double quotes are escaped, with a backslash. Numbers use ".".
  std::string Dump(TIEDictionaryParserLang dumpType = ieplJSON) const;
  // Adds what `text` holds (JSON or XML) to this dictionary; false when reading stopped on bad
  // syntax (what was read before stays).
  bool Parse(const std::string& text);

  // Used by the parser: adds `value` under `key`, turning repeated keys into a list.
  void AddParsed(const std::string& key, std::unique_ptr<TObject> value);

private:
  void Init();
  uint32_t BucketOf(const std::string& key) const;
  bool SameKey(const std::string& a, const std::string& b) const;
  TIEDictionaryBucket* Find(const std::string& key) const;
  TObject* FindRecursive(const std::string& key) const;

  bool m_initDone = false;
  uint32_t m_bucketCount;
  std::vector<std::unique_ptr<TIEDictionaryBucket>> m_buckets;
  TIEStrHashFunction m_hashFunction;
  bool m_caseSensitive;
  int32_t m_count = 0;
};

// Text of a value: Integer in decimal, double with "." as separator, Boolean "true"/"false",
// a nested dictionary its "#text" entry (searched recursively; absent raises), a string as is.
std::string IEDictionaryValueToString(const TObject* value);
// Deep copy of a value object; an unknown class raises EIEException "Cannot clone object "X"".
std::unique_ptr<TObject> IEDictionaryCloneValue(const TObject* value);
// A backslash before every double quote and every backslash. Back, backslash-quote and
// backslash-backslash are decoded and any other backslash is kept as it is, so dumps made before
// backslashes were escaped read as they did.
std::string IEDictionaryEscapeQuotes(const std::string& s);
std::string IEDictionaryUnescapeQuotes(const std::string& s);
// XML text: "&", "<", ">" and double quotes as entities; back, the five standard entities are
// decoded and anything else (an unknown or unterminated "&...") is kept as it is.
std::string IEDictionaryEscapeXML(const std::string& s);
std::string IEDictionaryDecodeXML(const std::string& s);

// Reads the JSON subset (text starting with "{") or the XML subset (starting with "<") into a
// dictionary. Bad syntax never raises: reading stops, Aborted() turns true and what was read
// so far stays. Nesting deeper than IEDictionaryMaxDepth levels also aborts.
class TIEDictionaryParser : public TObject {
public:
  explicit TIEDictionaryParser(const std::string& Text);

  // Parses into `mergeWith` and returns it.
  TIEDictionary* Parse(TIEDictionary* mergeWith);
  // Parses into a new dictionary (nullptr only for an unreadable dialect).
  std::unique_ptr<TIEDictionary> Parse();
  bool Aborted() const { return m_abort; }
  // Why reading stopped, for messages ("" while not aborted).
  const std::string& AbortReason() const { return m_abortReason; }

private:
  char NextNonBlank();
  char PeekNonBlank();
  void Abort(const char* reason);
  std::string ReadName();
  std::string ReadQuoted();
  bool EnterLevel(int depth);

  void ReadJSONObject(TIEDictionary& dict, int depth);
  std::unique_ptr<TObject> ReadJSONValue(int depth);
  std::unique_ptr<TObjectList> ReadJSONArray(int depth);
  std::unique_ptr<TObject> ReadJSONBareToken();

  void ReadXMLLevel(TIEDictionary& dict, int depth);
  void ReadXMLElement(TIEDictionary& dict, int depth);
  void ReadXMLAttributes(TIEDictionary& attrs);

  std::string m_text;
  size_t m_textLen;
  size_t m_textPos = 0;  // 0-based
  bool m_abort = false;
  std::string m_abortReason;
  TIEDictionaryParserLang m_lang = ieplJSON;
};

// Deepest nesting the parser follows (objects, arrays and elements count one level each).
inline constexpr int IEDictionaryMaxDepth = 256;
