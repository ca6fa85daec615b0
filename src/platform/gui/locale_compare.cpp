#include "platform/gui/locale_compare.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <unicode/ucol.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <unordered_map>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

QLocale FixedLocale() { return QLocale(QLocale::English, QLocale::UnitedStates); }

QLocale UserLocale() {
  const QLocale l = QLocale::system();
  return l.language() == QLocale::C ? FixedLocale() : l;
}

QCollator MakeCollator(const QLocale& Locale, bool CaseSensitive, bool DigitsAsNumbers) {
  QCollator c(Locale);
  c.setNumericMode(DigitsAsNumbers);
  c.setCaseSensitivity(CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
  return c;
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

QString ToQString(const std::string& S) { return QString::fromUtf8(S.data(), qsizetype(S.size())); }

// One collator of each kind a thread: making one costs far more than a comparison.
const QCollator& UserCollator(bool CaseSensitive, bool DigitsAsNumbers) {
  thread_local QCollator collators[4] = {
      MakeCollator(UserLocale(), false, false), MakeCollator(UserLocale(), false, true),
      MakeCollator(UserLocale(), true, false), MakeCollator(UserLocale(), true, true)};
  return collators[(CaseSensitive ? 2 : 0) + (DigitsAsNumbers ? 1 : 0)];
}

}  // namespace

int IELocaleCompare(const std::string& A, const std::string& B, bool CaseSensitive, bool DigitsAsNumbers) {
  return Sign(UserCollator(CaseSensitive, DigitsAsNumbers).compare(ToQString(A), ToQString(B)));
}

// The keys are the collator's own sort keys, made by ICU with the settings QCollator gives it,
// all in one block of bytes: no allocation per name, and a comparison reads two runs of bytes
// that lie close together. Each key ends in a 0 byte and holds none before it. An empty name,
// which the collator puts before any other, has no key and is compared by that rule. Where ICU
// cannot open the locale's collator, the names are kept and compared by QCollator itself.
namespace {

std::atomic<uint64_t> sCollatorSerial{0};

struct TIcuCollator {
  UCollator* C = nullptr;
  // Tells this collator from any other, also from one made later at the same address.
  uint64_t Serial = ++sCollatorSerial;
  TIcuCollator(const QLocale& Locale, bool CaseSensitive, bool DigitsAsNumbers, bool Normalize) {
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = Locale.bcp47Name().replace('-', '_').toLatin1();
    C = ucol_open(name.constData(), &status);
    if (U_FAILURE(status)) {
      if (C) ucol_close(C);
      C = nullptr;
      return;
    }
    // As QCollator sets them: normalized, case ignored at the second strength, digit runs by
    // value on request, punctuation significant. Text that needs no normalization (ASCII) keys
    // the same without it, only faster.
    const std::pair<UColAttribute, UColAttributeValue> settings[] = {
        {UCOL_NORMALIZATION_MODE, Normalize ? UCOL_ON : UCOL_OFF},
        {UCOL_STRENGTH, CaseSensitive ? UCOL_DEFAULT_STRENGTH : UCOL_SECONDARY},
        {UCOL_NUMERIC_COLLATION, DigitsAsNumbers ? UCOL_ON : UCOL_OFF},
        {UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE}};
    for (const auto& [attribute, value] : settings) {
      status = U_ZERO_ERROR;
      ucol_setAttribute(C, attribute, value, &status);
      if (U_FAILURE(status)) {
        ucol_close(C);
        C = nullptr;
        return;
      }
    }
  }
  ~TIcuCollator() {
    if (C) ucol_close(C);
  }
  TIcuCollator(const TIcuCollator&) = delete;
  TIcuCollator& operator=(const TIcuCollator&) = delete;
};

// One of each kind a thread, for the user's locale.
const TIcuCollator& UserIcuCollator(bool CaseSensitive, bool DigitsAsNumbers, bool Normalize) {
  thread_local TIcuCollator collators[8] = {
      {UserLocale(), false, false, true},  {UserLocale(), false, true, true},  {UserLocale(), true, false, true},
      {UserLocale(), true, true, true},    {UserLocale(), false, false, false}, {UserLocale(), false, true, false},
      {UserLocale(), true, false, false}, {UserLocale(), true, true, false}};
  return collators[(Normalize ? 0 : 4) + (CaseSensitive ? 2 : 0) + (DigitsAsNumbers ? 1 : 0)];
}

// The keys (and the names they were made of) of one list.
struct TKeyList {
  std::vector<char> Bytes;     // the keys one after another
  std::vector<size_t> KeyAt;   // per name: where its key starts in Bytes
  std::vector<uint8_t> Empty;  // per name: 1 for an empty name
  std::string NameBytes;       // the names one after another
  std::vector<size_t> NameAt;  // per name: where it starts in NameBytes, and one past the last

  size_t Count() const { return KeyAt.size(); }
  bool Whole() const { return Empty.size() == KeyAt.size() && NameAt.size() == KeyAt.size() + 1; }
  const char* Key(size_t i) const { return Bytes.data() + KeyAt[i]; }
  size_t KeySize(size_t i) const { return (i + 1 < KeyAt.size() ? KeyAt[i + 1] : Bytes.size()) - KeyAt[i]; }
  std::string_view Name(size_t i) const {
    return std::string_view(NameBytes).substr(NameAt[i], NameAt[i + 1] - NameAt[i]);
  }
  void Clear() {
    Bytes.clear();
    KeyAt.clear();
    Empty.clear();
    NameBytes.clear();
    NameAt.assign(1, 0);
  }
};

}  // namespace

struct TIELocaleSortKeys::TImpl {
  bool CaseSensitive = false, DigitsAsNumbers = false;
  const TIcuCollator* Icu = nullptr;       // not owned; its C is null without ICU
  const TIcuCollator* IcuAscii = nullptr;  // the same for ASCII names, without normalizing; not owned
  QCollator Collator;
  TKeyList Keys;
  std::vector<int32_t> Seen;     // per name: its index in Last, or -1
  std::vector<QString> Names;    // per name, only without ICU
  std::vector<int32_t> Places;   // the result of Ranks, one per name once ranked
  std::u16string Text;           // the name being keyed, in UTF-16
  // The list before this one, its places (when it was ranked whole), and where its names are.
  TKeyList Last;
  std::vector<int32_t> LastPlaces;
  std::unordered_map<std::string_view, int32_t> LastIndex;  // built on the first name out of turn
  size_t LastNext = 0;  // the name of Last expected next: lists mostly come in the same order

  bool HasIcu() const { return Icu->C != nullptr; }
  int CompareNames(size_t a, size_t b) const {
    const std::vector<uint8_t>& e = Keys.Empty;
    if (e[a] || e[b]) return e[a] ? (e[b] ? 0 : -1) : 1;
    if (!HasIcu()) return Sign(Collator.compare(Names[a], Names[b]));
    return Sign(std::strcmp(Keys.Key(a), Keys.Key(b)));
  }
  int32_t FindInLast(std::string_view Name) {
    if (Last.Count() == 0) return -1;
    if (LastNext < Last.Count() && Last.Name(LastNext) == Name) return int32_t(LastNext++);
    if (LastIndex.empty()) {
      LastIndex.reserve(Last.Count());
      for (size_t i = 0; i < Last.Count(); ++i) LastIndex.emplace(Last.Name(i), int32_t(i));
    }
    const auto it = LastIndex.find(Name);
    if (it == LastIndex.end()) return -1;
    LastNext = size_t(it->second) + 1;
    return it->second;
  }
  void DropLast() {
    Last.Clear();
    LastPlaces.clear();
    LastIndex.clear();
    LastNext = 0;
  }
};

TIELocaleSortKeys::TIELocaleSortKeys(bool CaseSensitive, bool DigitsAsNumbers) : fImpl(new TImpl) {
  fImpl->Keys.Clear();
  fImpl->Last.Clear();
  Renew(CaseSensitive, DigitsAsNumbers);
}

TIELocaleSortKeys::~TIELocaleSortKeys() = default;

void TIELocaleSortKeys::Renew(bool CaseSensitive, bool DigitsAsNumbers) {
  TImpl& d = *fImpl;
  const TIcuCollator* icu = &UserIcuCollator(CaseSensitive, DigitsAsNumbers, true);
  const TIcuCollator* ascii = &UserIcuCollator(CaseSensitive, DigitsAsNumbers, false);
  if (!ascii->C) ascii = icu;
  const bool same = d.Icu && d.Icu->Serial == icu->Serial && d.IcuAscii->Serial == ascii->Serial &&
                    d.CaseSensitive == CaseSensitive && d.DigitsAsNumbers == DigitsAsNumbers;
  d.DropLast();
  if (same && d.HasIcu() && d.Keys.Whole() && d.Seen.size() == d.Keys.Count()) {
    // The list so far becomes the last one; its buffers take the new keys, unless they are far
    // larger than it (kept from a much longer list).
    std::swap(d.Last, d.Keys);
    if (d.Places.size() == d.Last.Count()) std::swap(d.LastPlaces, d.Places);
    if (d.Keys.Bytes.capacity() > 2 * d.Last.Bytes.size() + 65536) {
      d.Keys = TKeyList();
      d.LastIndex = {};
    }
  } else {
    d.Keys = TKeyList();
    d.Last = TKeyList();
    d.LastIndex = {};
  }
  if (!same) {
    d.CaseSensitive = CaseSensitive;
    d.DigitsAsNumbers = DigitsAsNumbers;
    d.Icu = icu;
    d.IcuAscii = ascii;
    d.Collator = UserCollator(CaseSensitive, DigitsAsNumbers);
  }
  d.Keys.Clear();
  d.Seen.clear();
  d.Names.clear();
  d.Places.clear();
}

void TIELocaleSortKeys::Reserve(size_t Count) {
  TImpl& d = *fImpl;
  d.Keys.KeyAt.reserve(Count);
  d.Keys.Empty.reserve(Count);
  d.Keys.NameAt.reserve(Count + 1);
  d.Seen.reserve(Count);
  if (d.HasIcu())
    d.Keys.Bytes.reserve(Count * 24);
  else
    d.Names.reserve(Count);
}

int32_t TIELocaleSortKeys::Add(std::string_view Name) {
  TImpl& d = *fImpl;
  TKeyList& k = d.Keys;
  const bool empty = Name.empty();
  const int32_t seen = d.HasIcu() ? d.FindInLast(Name) : -1;
  const size_t at = k.Bytes.size();
  if (!d.HasIcu()) {
    d.Names.push_back(QString::fromUtf8(Name.data(), qsizetype(Name.size())));
  } else if (seen >= 0) {
    const size_t size = d.Last.KeySize(size_t(seen));
    k.Bytes.resize(at + size);
    if (size > 0) std::memcpy(k.Bytes.data() + at, d.Last.Key(size_t(seen)), size);
  } else if (!empty) {
    // ASCII widens as it is; anything else is decoded as the comparison decodes it.
    bool ascii = true;
    for (const char c : Name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      d.Text.assign(Name.begin(), Name.end());
    } else {
      const QString s = QString::fromUtf8(Name.data(), qsizetype(Name.size()));
      d.Text.assign(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
    }
    UCollator* const collator = ascii ? d.IcuAscii->C : d.Icu->C;
    for (size_t room = 16 + d.Text.size() * 3;;) {
      k.Bytes.resize(at + room);
      const int32_t need = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(d.Text.data()), int32_t(d.Text.size()),
                                           reinterpret_cast<uint8_t*>(k.Bytes.data() + at), int32_t(room));
      if (need > 0 && size_t(need) <= room) {
        k.Bytes.resize(at + size_t(need));  // the key with its closing 0
        break;
      }
      if (need <= 0) {  // no key: a lone 0, which sorts before every other key
        k.Bytes.resize(at + 1);
        k.Bytes[at] = 0;
        break;
      }
      room = size_t(need);
    }
  }
  d.Places.clear();
  d.Seen.push_back(seen);
  k.Empty.push_back(empty ? 1 : 0);
  k.KeyAt.push_back(at);
  if (d.HasIcu()) k.NameBytes.append(Name);
  k.NameAt.push_back(k.NameBytes.size());
  return int32_t(k.KeyAt.size() - 1);
}

int32_t TIELocaleSortKeys::Count() const { return int32_t(fImpl->Keys.Count()); }

int TIELocaleSortKeys::Compare(int32_t A, int32_t B) const { return fImpl->CompareNames(size_t(A), size_t(B)); }

namespace {

// Orders key indexes as their keys' bytes do. The first 8 bytes of each key as one number,
// zero-filled after a short key's end, order as the bytes do; only keys that share them are
// compared further.
void SortByKeyBytes(const TKeyList& K, std::vector<int32_t>& Indexes) {
  std::vector<std::pair<uint64_t, int32_t>> heads;
  heads.reserve(Indexes.size());
  for (const int32_t i : Indexes) {
    const unsigned char* k = reinterpret_cast<const unsigned char*>(K.Key(size_t(i)));
    uint64_t h = 0;
    int b = 0;
    for (; b < 8 && k[b]; ++b) h = (h << 8) | k[b];
    heads.emplace_back(b == 0 ? 0 : h << (8 * (8 - b)), i);
  }
  std::sort(heads.begin(), heads.end(), [&K](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return std::strcmp(K.Key(size_t(a.second)), K.Key(size_t(b.second))) < 0;
  });
  for (size_t i = 0; i < heads.size(); ++i) Indexes[i] = heads[i].second;
}

}  // namespace

const std::vector<int32_t>& TIELocaleSortKeys::Ranks() {
  TImpl& d = *fImpl;
  const TKeyList& k = d.Keys;
  const size_t n = k.Count();
  if (d.Places.size() == n && n > 0) return d.Places;
  std::vector<int32_t> byKey;
  byKey.reserve(n);
  // Names ranked in the last list keep their order from it: their keys are the same, and the
  // places found then order them as the keys do. Only the new names are sorted by their keys,
  // then merged in.
  const bool reuse = d.HasIcu() && !d.LastPlaces.empty() && d.LastPlaces.size() == d.Last.Count();
  if (reuse) {
    std::vector<int32_t> known, fresh;
    const int32_t places = d.LastPlaces.empty() ? 0 : *std::max_element(d.LastPlaces.begin(), d.LastPlaces.end()) + 1;
    std::vector<int32_t> start(size_t(places) + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      if (k.Empty[i]) continue;
      if (d.Seen[i] >= 0)
        ++start[size_t(d.LastPlaces[size_t(d.Seen[i])]) + 1];
      else
        fresh.push_back(int32_t(i));
    }
    for (size_t p = 1; p < start.size(); ++p) start[p] += start[p - 1];
    known.resize(size_t(start.back()));
    for (size_t i = 0; i < n; ++i)
      if (!k.Empty[i] && d.Seen[i] >= 0) known[size_t(start[size_t(d.LastPlaces[size_t(d.Seen[i])])]++)] = int32_t(i);
    SortByKeyBytes(k, fresh);
    std::merge(known.begin(), known.end(), fresh.begin(), fresh.end(), std::back_inserter(byKey),
               [&k](int32_t a, int32_t b) { return std::strcmp(k.Key(size_t(a)), k.Key(size_t(b))) < 0; });
  } else {
    for (size_t i = 0; i < n; ++i)
      if (!k.Empty[i]) byKey.push_back(int32_t(i));
    if (d.HasIcu())
      SortByKeyBytes(k, byKey);
    else
      std::sort(byKey.begin(), byKey.end(),
                [&d](int32_t a, int32_t b) { return d.CompareNames(size_t(a), size_t(b)) < 0; });
  }
  // An empty name has place 0, before every key; the keys follow from 1.
  d.Places.assign(n, 0);
  int32_t at = 0;
  for (size_t i = 0; i < byKey.size(); ++i) {
    const size_t a = i == 0 ? 0 : size_t(byKey[i - 1]), b = size_t(byKey[i]);
    bool tie = false;
    if (i > 0) {
      // Two names of the last list tie when they had the same place there.
      tie = reuse && d.Seen[a] >= 0 && d.Seen[b] >= 0
                ? d.LastPlaces[size_t(d.Seen[a])] == d.LastPlaces[size_t(d.Seen[b])]
                : d.CompareNames(a, b) == 0;
    }
    if (!tie) ++at;
    d.Places[b] = at;
  }
  // This list and its places stand for the names now: the last one is no longer needed.
  d.DropLast();
  return d.Places;
}

int IENaturalCompare(const std::string& A, const std::string& B) {
  thread_local QCollator collator = MakeCollator(FixedLocale(), false, true);
  return collator.compare(QString::fromUtf8(A.data(), qsizetype(A.size())), QString::fromUtf8(B.data(), qsizetype(B.size())));
}
