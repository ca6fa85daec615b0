/*
 * Implements a chained hash table that owns its values and finds out their kind at run time with
 * dynamic_cast. Every keyed access hashes the key to a bucket and walks that bucket's chain, and
 * the typed reads all go through Get before converting what it returns. The bucket array is
 * created on the first insertion, and its size must stay fixed from then on because entry
 * positions depend on it. Parsed text arrives through AddParsed, which gathers repeated keys into
 * lists. Copying is mutually recursive: Assign clones each value, and cloning a nested dictionary
 * calls Assign again.
 */
#include "core/dictionary.h"

#include <cmath>
#include <cstring>

#include "core/dictionary_text.h"
#include "platform/rtl/unicode.h"
#include "platform/rtl/errors.h"
#include "core/rounding.h"
#include "core/string_helpers.h"

namespace {

constexpr int32_t kIntegerSentinel = -919191;
constexpr double kDoubleSentinel = -919191.0;
// A prime, so Init keeps it unchanged.
constexpr uint32_t kDefaultBuckets = 103;
// A bucket array larger than this is a fault of the caller, not a wish.
constexpr uint32_t kMaxBuckets = 1u << 24;

// Tries odd divisors up to the square root; for an odd n above 1, false therefore means prime. The
// 64-bit d keeps d * d from wrapping when n is near the 32-bit limit.
bool HasOddDivisor(uint32_t n) {
  for (uint64_t d = 3; d * d <= n; d += 2)
    if (n % d == 0) return true;
  return false;
}

[[noreturn]] void InvalidCast() { throw EIEException("Invalid class typecast"); }

// The value of a string as a Boolean: "1", "TRUE" or "T" in any case; anything else is false.
bool StringToBoolean(const std::string& s) { return IEStrToBool(s, false); }

// The limits are one past the integer range on both sides because the fraction is dropped
// afterwards: 2147483647.9 still gives 2147483647 and -2147483648.9 gives -2147483648. NaN needs
// its own test since it fails both comparisons, and casting it or an out-of-range double to
// int32_t is undefined.
int32_t TruncToInteger(double v) {
  if (std::isnan(v) || v >= 2147483648.0 || v <= -2147483649.0)
    throw EIEException("Value out of integer range (" + IEFloatToStr(v) + ")");
  return static_cast<int32_t>(IETrunc(v));
}

}  // namespace

// ---- Hashes ----

uint32_t IEHashStringELF(const std::string& str, uint32_t bucketCount) {
  uint32_t h = 0;
  for (char16_t c : IEUtf8ToUtf16(str)) {
    h = (h << 4) + c;
    const uint32_t high = h & 0xF0000000u;
    // Folds the top four bits back into bits 4 to 7 and clears them, so h stays below 2^28 and the
    // next shift by 4 loses nothing. For "AB", h goes 0x41, then 0x410 + 0x42 = 0x452 = 1106,
    // which with 103 buckets gives index 76.
    if (high != 0) h = (h ^ (high >> 24)) & ~high;
  }
  return bucketCount == 0 ? h : h % bucketCount;
}

uint32_t IEMurmurHash2(const std::string& str, uint32_t seed) {
  const uint32_t m = 0x5BD1E995u;
  const std::u16string units = IEUtf8ToUtf16(str);
  size_t n = units.size();
  uint32_t h = seed ^ static_cast<uint32_t>(n);
  size_t i = 0;
  // Each round consumes four units, though k is built from two of them. Six units make one round
  // and leave n = 2, with i at the first unit of the tail.
  while (n >= 4) {
    uint32_t k = uint32_t(units[i]) | (uint32_t(units[i + 1]) << 16);
    k *= m;
    k ^= k >> 24;
    k *= m;
    h = (h * m) ^ k;
    i += 4;
    n -= 4;
  }
  // The tail cases are cumulative: three left-over units pass through all three tests. Units are
  // 16 bits wide but shifted by 8 and 16, so neighbours overlap in h; changing the shifts would
  // change the resulting identifiers.
  if (n == 3) h ^= uint32_t(units[i + 2]) << 16;
  if (n >= 2) h ^= uint32_t(units[i + 1]) << 8;
  if (n >= 1) {
    h ^= units[i];
    h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

// The n >= 3 test is needed because HasOddDivisor also answers false for 1.
bool IEIsOddPrime(uint32_t n) { return n >= 3 && (n & 1) != 0 && !HasOddDivisor(n); }

// The result is strictly greater than n, even when n is prime itself: 103 skips 105 (3 * 35) and
// gives 107. The candidate is 64 bits wide so the search can run past the 32-bit limit without
// wrapping; n comes back unchanged if no prime is left below it.
uint32_t IENextPrime(uint32_t n) {
  if (n < 2) return 2;
  // Only odd candidates can be the next prime above 2.
  uint64_t c = (n & 1) ? uint64_t(n) + 2 : uint64_t(n) + 1;
  while (c <= 0xFFFFFFFFull && !IEIsOddPrime(static_cast<uint32_t>(c))) c += 2;
  return c > 0xFFFFFFFFull ? n : static_cast<uint32_t>(c);
}

// ---- Value helpers ----

std::string IEDictionaryEscapeQuotes(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    // Comparing single bytes is enough for UTF-8, because the bytes of a multi-byte character are
    // all 0x80 or above and cannot match a quote or backslash.
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r;
}

std::string IEDictionaryUnescapeQuotes(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Only the two pairs the writer makes are decoded; a lone backslash is the text's own, as in
    // dumps made before backslashes were escaped.
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
    r += s[i];
  }
  return r;
}

// One pass over the source, so the ampersands of the entities added here are not escaped again.
std::string IEDictionaryEscapeXML(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    switch (c) {
    case '&':
      r += "&amp;";
      break;
    case '<':
      r += "&lt;";
      break;
    case '>':
      r += "&gt;";
      break;
    case '"':
      r += "&quot;";
      break;
    default:
      r += c;
    }
  }
  return r;
}

std::string IEDictionaryDecodeXML(const std::string& s) {
  static const struct {
    const char* name;
    char c;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    bool decoded = false;
    if (s[i] == '&') {
      for (const auto& e : kEntities) {
        const size_t n = std::strlen(e.name);
        // compare shortens its range at the end of the text, so a cut-off entity there does not
        // match and is copied literally.
        if (s.compare(i, n, e.name) == 0) {
          r += e.c;
          // The loop's own increment adds the last step. Decoded output is not scanned again, so
          // an escaped ampersand followed by "lt;" yields the entity's text, not a less-than sign.
          i += n - 1;
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) r += s[i];
  }
  return r;
}

// A null pointer fails every cast and ends in InvalidCast, as does a list.
std::string IEDictionaryValueToString(const TObject* value) {
  if (const auto* v = dynamic_cast<const TIEDictionaryValueWideString*>(value)) return v->value;
  if (const auto* v = dynamic_cast<const TIEDictionaryValueInteger*>(value)) return std::to_string(v->value);
  if (const auto* v = dynamic_cast<const TIEDictionaryValueDouble*>(value)) return IEFloatToStr(v->value);
  if (const auto* v = dynamic_cast<const TIEDictionaryValueBoolean*>(value)) return v->value ? "true" : "false";
  if (const auto* v = dynamic_cast<const TIEDictionary*>(value)) return v->GetString("#text", true);
  InvalidCast();
}

std::unique_ptr<TObject> IEDictionaryCloneValue(const TObject* value) {
  if (const auto* v = dynamic_cast<const TIEDictionaryValueWideString*>(value))
    return std::make_unique<TIEDictionaryValueWideString>(v->value);
  if (const auto* v = dynamic_cast<const TIEDictionaryValueInteger*>(value))
    return std::make_unique<TIEDictionaryValueInteger>(v->value);
  if (const auto* v = dynamic_cast<const TIEDictionaryValueDouble*>(value))
    return std::make_unique<TIEDictionaryValueDouble>(v->value);
  if (const auto* v = dynamic_cast<const TIEDictionaryValueBoolean*>(value))
    return std::make_unique<TIEDictionaryValueBoolean>(v->value);
  if (const auto* v = dynamic_cast<const TObjectList*>(value)) {
    auto list = std::make_unique<TObjectList>(true);
    for (int32_t i = 0; i < v->Count(); ++i) list->Add(IEDictionaryCloneValue(v->Items(i)));
    return list;
  }
  if (const auto* v = dynamic_cast<const TIEDictionary*>(value)) {
    // The case rule is passed here because Assign takes it over from a non-empty source; without
    // this, the clone of an empty dictionary could lose it.
    auto dict = std::make_unique<TIEDictionary>(v->BucketCount(), v->HashFunction(), v->CaseSensitive());
    dict->Assign(v);
    return dict;
  }
  throw EIEException("Cannot clone object \"" + IEDictClassName(value) + "\"");
}

// ---- TIEDictionary ----

TIEDictionary::TIEDictionary() : TIEDictionary(kDefaultBuckets, IEHashStringELF, false) {}

TIEDictionary::TIEDictionary(uint32_t buckets, bool caseSensitive)
    : TIEDictionary(buckets, IEHashStringELF, caseSensitive) {}

// A null hash function falls back to the ELF hash. Nothing is allocated here, so the limit is
// checked before Init can size the array.
TIEDictionary::TIEDictionary(uint32_t buckets, TIEStrHashFunction hashFunction, bool caseSensitive)
    : m_bucketCount(buckets), m_hashFunction(hashFunction ? hashFunction : IEHashStringELF),
      m_caseSensitive(caseSensitive) {
  if (buckets > kMaxBuckets) throw EIEException("Too many dictionary buckets (" + std::to_string(buckets) + ")");
}

TIEDictionary::~TIEDictionary() { Clear(); }

// Insert calls this before its first hash, so BucketCount() may change at that moment: a requested
// 100 becomes 101, while 64 stays 64. Later calls must leave the count alone, since BucketOf
// reduces by it and existing entries would no longer be found.
void TIEDictionary::Init() {
  if (m_initDone) return;
  // An empty array could hold nothing: zero buckets become the smallest prime.
  if (m_bucketCount == 0 || HasOddDivisor(m_bucketCount)) m_bucketCount = IENextPrime(m_bucketCount);
  m_buckets.resize(m_bucketCount);
  m_initDone = true;
}

// Pointers obtained from Get and cursors standing on an entry dangle after this. The table stays
// initialised and can be filled again.
void TIEDictionary::Clear() {
  // Chains are unlinked one entry at a time, so a long chain cannot exhaust the stack.
  for (auto& head : m_buckets) {
    std::unique_ptr<TIEDictionaryBucket> p = std::move(head);
    while (p) p = std::move(p->next);
  }
  m_count = 0;
}

// Needs a non-zero m_bucketCount, so callers either run Init first or check m_initDone. The key is
// folded to upper case before hashing so that keys SameKey treats as equal land in the same
// bucket; the two must keep folding alike.
uint32_t TIEDictionary::BucketOf(const std::string& key) const {
  const uint32_t h = m_hashFunction(m_caseSensitive ? key : IEDictUpperAscii(key), m_bucketCount);
  return h % m_bucketCount;  // a custom hash may answer out of range
}

bool TIEDictionary::SameKey(const std::string& a, const std::string& b) const {
  if (m_caseSensitive) return a == b;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (IEDictUpperAscii(a[i]) != IEDictUpperAscii(b[i])) return false;
  return true;
}

TIEDictionaryBucket* TIEDictionary::Find(const std::string& key) const {
  // Before the first insertion m_buckets is empty and must not be indexed.
  if (!m_initDone) return nullptr;
  for (TIEDictionaryBucket* b = m_buckets[BucketOf(key)].get(); b != nullptr; b = b->next.get())
    if (SameKey(b->key, key)) return b;
  return nullptr;
}

void TIEDictionary::Insert(const std::string& key, std::unique_ptr<TObject> value) {
  if (value.get() == this) throw EIEException("Cannot insert a dictionary into itself");
  Init();
  // link points at the pointer that holds the current entry, first the bucket head and then each
  // next field. If no key matches, it ends on the empty last link, so a new entry joins the end of
  // its chain.
  std::unique_ptr<TIEDictionaryBucket>* link = &m_buckets[BucketOf(key)];
  for (; *link; link = &(*link)->next) {
    // Replacing keeps the stored spelling of the key: without case sensitivity, inserting "KEY"
    // over "Key" leaves "Key" in place.
    if (SameKey((*link)->key, key)) {
      (*link)->value = std::move(value);
      return;
    }
  }
  *link = std::make_unique<TIEDictionaryBucket>(key, std::move(value), nullptr);
  ++m_count;
}

void TIEDictionary::Insert(const std::string& key, const std::string& value) {
  Insert(key, std::make_unique<TIEDictionaryValueWideString>(value));
}

void TIEDictionary::Insert(const std::string& key, int32_t value) {
  Insert(key, std::make_unique<TIEDictionaryValueInteger>(value));
}

void TIEDictionary::Insert(const std::string& key, double value) {
  Insert(key, std::make_unique<TIEDictionaryValueDouble>(value));
}

void TIEDictionary::Insert(const std::string& key, bool value) {
  Insert(key, std::make_unique<TIEDictionaryValueBoolean>(value));
}

// The first value of a key is stored plainly, the second turns the entry into a list of both, and
// later ones are appended. A value that is already a list takes the new one as an item: [1,2]
// followed by 3 becomes [1,2,3]. Entries present before parsing are treated the same way, so they
// are extended and not replaced.
void TIEDictionary::AddParsed(const std::string& key, std::unique_ptr<TObject> value) {
  TIEDictionaryBucket* b = Find(key);
  if (b == nullptr) {
    Insert(key, std::move(value));
    return;
  }
  if (auto* list = dynamic_cast<TObjectList*>(b->value.get())) {
    list->Add(std::move(value));
    return;
  }
  auto list = std::make_unique<TObjectList>(true);
  // The old value has to move into the list before b->value is overwritten, or it would be freed.
  list->Add(std::move(b->value));
  list->Add(std::move(value));
  b->value = std::move(list);
}

// Searches depth first: a match deep inside an earlier entry beats a shallower one in a later
// entry. Within a list, dictionaries are searched but lists held directly by it are not. Each
// nested dictionary applies its own case rule.
TObject* TIEDictionary::FindRecursive(const std::string& key) const {
  TIEStrStrEnumerator e;
  while (GetNext(e)) {
    TObject* v = e.item->value.get();
    if (const auto* d = dynamic_cast<const TIEDictionary*>(v)) {
      // The silent flag lets a miss in one branch return nullptr, so the walk goes on to the next
      // entry.
      if (TObject* found = d->Get(key, true, true)) return found;
    } else if (const auto* list = dynamic_cast<const TObjectList*>(v)) {
      for (int32_t i = 0; i < list->Count(); ++i)
        if (const auto* item = dynamic_cast<const TIEDictionary*>(list->Items(i)))
          if (TObject* found = item->Get(key, true, true)) return found;
    }
  }
  return nullptr;
}

// An entry of this dictionary wins over nested ones. The returned object stays owned by the
// dictionary and is valid until its entry is replaced, erased or cleared.
TObject* TIEDictionary::Get(const std::string& key, bool silent, bool recursive) const {
  if (TIEDictionaryBucket* b = Find(key)) return b->value.get();
  TObject* found = recursive ? FindRecursive(key) : nullptr;
  if (found == nullptr && !silent) throw EIEException("Key \"" + key + "\" not found");
  return found;
}

std::string TIEDictionary::GetString(const std::string& key, bool recursive) const {
  return IEDictionaryValueToString(Get(key, false, recursive));
}

// Def covers an absent key only; a list, or a nested dictionary without "#text", still raises.
std::string TIEDictionary::GetString(const std::string& key, const std::string& Def, bool recursive) const {
  const TObject* v = Get(key, true, recursive);
  return v ? IEDictionaryValueToString(v) : Def;
}

int32_t TIEDictionary::GetInteger(const std::string& key, bool recursive) const {
  return GetInteger(key, kIntegerSentinel, recursive);
}

int32_t TIEDictionary::GetInteger(const std::string& key, int32_t Def, bool recursive) const {
  // The sentinel as Def turns silent off, so Get raises for an absent key. With another Def a
  // missing key returns it, but a value that cannot be converted still raises.
  const TObject* v = Get(key, Def != kIntegerSentinel, recursive);
  if (v == nullptr) return Def;
  if (const auto* i = dynamic_cast<const TIEDictionaryValueInteger*>(v)) return i->value;
  if (const auto* d = dynamic_cast<const TIEDictionaryValueDouble*>(v)) return TruncToInteger(d->value);
  if (const auto* s = dynamic_cast<const TIEDictionaryValueWideString*>(v)) return IEDictStrToInt(s->value);
  // The "#text" value passes through its text form, so it follows the rules for strings: a double
  // 2.5 stored directly reads as 2, but inside "#text" it reaches the integer parser as "2.5".
  if (const auto* n = dynamic_cast<const TIEDictionary*>(v)) return IEDictStrToInt(IEDictionaryValueToString(n));
  if (dynamic_cast<const TIEDictionaryValueBoolean*>(v)) throw EIEException("Value not integer");
  InvalidCast();
}

double TIEDictionary::GetDouble(const std::string& key, bool recursive) const {
  return GetDouble(key, kDoubleSentinel, recursive);
}

double TIEDictionary::GetDouble(const std::string& key, double Def, bool recursive) const {
  const TObject* v = Get(key, Def != kDoubleSentinel, recursive);
  if (v == nullptr) return Def;
  if (const auto* i = dynamic_cast<const TIEDictionaryValueInteger*>(v)) return i->value;
  if (const auto* d = dynamic_cast<const TIEDictionaryValueDouble*>(v)) return d->value;
  // Text that is no number gives 0 and not Def.
  if (const auto* s = dynamic_cast<const TIEDictionaryValueWideString*>(v)) return IEStrToFloatDef(s->value, 0);
  if (const auto* n = dynamic_cast<const TIEDictionary*>(v)) return IEStrToFloatDef(IEDictionaryValueToString(n), 0);
  InvalidCast();
}

bool TIEDictionary::GetBoolean(const std::string& key, bool recursive) const {
  const TObject* v = Get(key, false, recursive);
  if (const auto* b = dynamic_cast<const TIEDictionaryValueBoolean*>(v)) return b->value;
  if (const auto* i = dynamic_cast<const TIEDictionaryValueInteger*>(v)) return i->value != 0;
  if (const auto* d = dynamic_cast<const TIEDictionaryValueDouble*>(v)) return d->value != 0;  // NaN: true
  if (const auto* s = dynamic_cast<const TIEDictionaryValueWideString*>(v)) return StringToBoolean(s->value);
  if (const auto* n = dynamic_cast<const TIEDictionary*>(v)) return StringToBoolean(IEDictionaryValueToString(n));
  InvalidCast();
}

// Unlike the other reads with a default, this one also returns Def when the conversion fails. All
// three arguments must be given: a call with a key and one bool selects the other overload, where
// that bool means recursive.
bool TIEDictionary::GetBoolean(const std::string& key, bool Def, bool recursive) const {
  try {
    return GetBoolean(key, recursive);
  } catch (const std::exception&) {
    return Def;
  }
}

// Does not return nullptr: an absent key raises in Get and a value of another kind raises here.
TIEDictionary* TIEDictionary::GetDictionary(const std::string& key, bool recursive) const {
  auto* d = dynamic_cast<TIEDictionary*>(Get(key, false, recursive));
  if (d == nullptr) InvalidCast();
  return d;
}

TObjectList* TIEDictionary::GetList(const std::string& key, bool recursive) const {
  auto* l = dynamic_cast<TObjectList*>(Get(key, false, recursive));
  if (l == nullptr) InvalidCast();
  return l;
}

std::unique_ptr<TObject> TIEDictionary::Extract(const std::string& key) {
  if (!m_initDone) return nullptr;
  std::unique_ptr<TIEDictionaryBucket>* link = &m_buckets[BucketOf(key)];
  while (*link && !SameKey((*link)->key, key)) link = &(*link)->next;
  if (!*link) return nullptr;
  // Taking the entry out first and then moving its successor into the link keeps the rest of the
  // chain; otherwise the tail would be freed together with the entry. Going through link makes the
  // head of a bucket no special case.
  std::unique_ptr<TIEDictionaryBucket> entry = std::move(*link);
  *link = std::move(entry->next);
  --m_count;
  return std::move(entry->value);
}

bool TIEDictionary::Erase(const std::string& key, bool freeValue) {
  // Checked separately because Extract also returns nullptr for an entry whose stored value is
  // null.
  if (Find(key) == nullptr) return false;
  std::unique_ptr<TObject> value = Extract(key);
  if (!freeValue) (void)value.release();  // the caller owns it now
  return true;
}

// With a chain of A and B in bucket 5 and C in bucket 9, a fresh cursor yields A, B, C and then
// false. The next step reads through current.item, so the entry under the cursor must not be
// removed during a walk.
bool TIEDictionary::GetNext(TIEStrStrEnumerator& current) const {
  if (m_initDone) {
    if (current.item != nullptr && current.item->next) {
      current.item = current.item->next.get();
      return true;
    }
    // After the last entry of a chain the search resumes one bucket further; a cursor without an
    // item still has to look at its own bucket.
    uint64_t b = current.item != nullptr ? uint64_t(current.bucket) + 1 : current.bucket;
    for (; b < m_bucketCount; ++b) {
      if (m_buckets[size_t(b)]) {
        current.bucket = static_cast<uint32_t>(b);
        current.item = m_buckets[size_t(b)].get();
        return true;
      }
    }
  }
  current = TIEStrStrEnumerator();
  return false;
}

// Source must not be a value held inside this dictionary, because Clear frees those before copying
// starts. A null or empty source leaves this dictionary empty with its own case rule. If a value
// cannot be cloned, the exception leaves the entries copied so far.
void TIEDictionary::Assign(const TIEDictionary* Source) {
  if (Source == this) return;
  Clear();
  if (Source == nullptr || Source->IsEmpty()) return;
  // The case rule may change only while the table is empty, since it decides which bucket a key
  // belongs to.
  m_caseSensitive = Source->m_caseSensitive;
  TIEStrStrEnumerator e;
  while (Source->GetNext(e)) Insert(e.item->key, IEDictionaryCloneValue(e.item->value.get()));
}

// Each call uses a new parser, so an earlier abort has no effect on this one.
bool TIEDictionary::Parse(const std::string& text) {
  TIEDictionaryParser parser(text);
  parser.Parse(this);
  return !parser.Aborted();
}
