#include "platform/gui/locale_compare.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <unicode/ucol.h>

#include <algorithm>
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

struct TIcuCollator {
  UCollator* C = nullptr;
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
UCollator* UserIcuCollator(bool CaseSensitive, bool DigitsAsNumbers, bool Normalize) {
  thread_local TIcuCollator collators[8] = {
      {UserLocale(), false, false, true},  {UserLocale(), false, true, true},  {UserLocale(), true, false, true},
      {UserLocale(), true, true, true},    {UserLocale(), false, false, false}, {UserLocale(), false, true, false},
      {UserLocale(), true, false, false}, {UserLocale(), true, true, false}};
  return collators[(Normalize ? 0 : 4) + (CaseSensitive ? 2 : 0) + (DigitsAsNumbers ? 1 : 0)].C;
}

}  // namespace

struct TIELocaleSortKeys::TImpl {
  UCollator* Icu = nullptr;       // not owned
  UCollator* IcuAscii = nullptr;  // the same for ASCII names, without normalizing; not owned
  QCollator Collator;
  std::vector<char> Bytes;      // the keys one after another
  std::vector<size_t> KeyAt;     // per name: where its key starts in Bytes
  std::vector<uint8_t> Empty;   // per name: 1 for an empty name
  std::vector<QString> Names;   // per name, only without ICU
  std::u16string Text;          // the name being keyed, in UTF-16

  const char* Key(size_t i) const { return Bytes.data() + KeyAt[i]; }
  int CompareNames(size_t a, size_t b) const {
    if (Empty[a] || Empty[b]) return Empty[a] ? (Empty[b] ? 0 : -1) : 1;
    if (!Icu) return Sign(Collator.compare(Names[a], Names[b]));
    return Sign(std::strcmp(Key(a), Key(b)));
  }
};

TIELocaleSortKeys::TIELocaleSortKeys(bool CaseSensitive, bool DigitsAsNumbers)
    : fImpl(new TImpl{UserIcuCollator(CaseSensitive, DigitsAsNumbers, true),
                      UserIcuCollator(CaseSensitive, DigitsAsNumbers, false),
                      UserCollator(CaseSensitive, DigitsAsNumbers), {}, {}, {}, {}, {}}) {
  if (!fImpl->IcuAscii) fImpl->IcuAscii = fImpl->Icu;
}

TIELocaleSortKeys::~TIELocaleSortKeys() = default;

void TIELocaleSortKeys::Reserve(size_t Count) {
  fImpl->KeyAt.reserve(Count);
  fImpl->Empty.reserve(Count);
  if (fImpl->Icu)
    fImpl->Bytes.reserve(Count * 24);
  else
    fImpl->Names.reserve(Count);
}

int32_t TIELocaleSortKeys::Add(std::string_view Name) {
  TImpl& d = *fImpl;
  const bool empty = Name.empty();
  d.Empty.push_back(empty ? 1 : 0);
  d.KeyAt.push_back(d.Bytes.size());
  if (!d.Icu) {
    d.Names.push_back(QString::fromUtf8(Name.data(), qsizetype(Name.size())));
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
    UCollator* const collator = ascii ? d.IcuAscii : d.Icu;
    const size_t at = d.Bytes.size();
    for (size_t room = 16 + d.Text.size() * 3;;) {
      d.Bytes.resize(at + room);
      const int32_t need = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(d.Text.data()), int32_t(d.Text.size()),
                                           reinterpret_cast<uint8_t*>(d.Bytes.data() + at), int32_t(room));
      if (need > 0 && size_t(need) <= room) {
        d.Bytes.resize(at + size_t(need));  // the key with its closing 0
        break;
      }
      if (need <= 0) {  // no key: a lone 0, which sorts before every other key
        d.Bytes.resize(at + 1);
        d.Bytes[at] = 0;
        break;
      }
      room = size_t(need);
    }
  }
  return int32_t(d.KeyAt.size() - 1);
}

int32_t TIELocaleSortKeys::Count() const { return int32_t(fImpl->KeyAt.size()); }

int TIELocaleSortKeys::Compare(int32_t A, int32_t B) const { return fImpl->CompareNames(size_t(A), size_t(B)); }

std::vector<int32_t> TIELocaleSortKeys::Ranks() const {
  const TImpl& d = *fImpl;
  const size_t n = d.KeyAt.size();
  std::vector<int32_t> ranks(n, 0);
  std::vector<int32_t> byKey;
  byKey.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (!d.Empty[i]) byKey.push_back(int32_t(i));
  if (d.Icu) {
    // The first 8 bytes of each key as one number, zero-filled after a short key's end, order
    // as the bytes do; only keys that share them are compared further.
    std::vector<std::pair<uint64_t, int32_t>> heads;
    heads.reserve(byKey.size());
    for (const int32_t i : byKey) {
      const unsigned char* k = reinterpret_cast<const unsigned char*>(d.Key(size_t(i)));
      uint64_t h = 0;
      int b = 0;
      for (; b < 8 && k[b]; ++b) h = (h << 8) | k[b];
      heads.emplace_back(b == 0 ? 0 : h << (8 * (8 - b)), i);
    }
    std::sort(heads.begin(), heads.end(), [&d](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return std::strcmp(d.Key(size_t(a.second)), d.Key(size_t(b.second))) < 0;
    });
    for (size_t i = 0; i < heads.size(); ++i) byKey[i] = heads[i].second;
  } else {
    std::sort(byKey.begin(), byKey.end(),
              [&d](int32_t a, int32_t b) { return d.CompareNames(size_t(a), size_t(b)) < 0; });
  }
  // An empty name has place 0, before every key; the keys follow from 1.
  int32_t at = 0;
  for (size_t i = 0; i < byKey.size(); ++i) {
    if (i == 0 || d.CompareNames(size_t(byKey[i - 1]), size_t(byKey[i])) != 0) ++at;
    ranks[size_t(byKey[i])] = at;
  }
  return ranks;
}

int IENaturalCompare(const std::string& A, const std::string& B) {
  thread_local QCollator collator = MakeCollator(FixedLocale(), false, true);
  return collator.compare(QString::fromUtf8(A.data(), qsizetype(A.size())), QString::fromUtf8(B.data(), qsizetype(B.size())));
}
