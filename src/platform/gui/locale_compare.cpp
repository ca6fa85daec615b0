#include "platform/gui/locale_compare.h"

#include <QCollator>
#include <QLocale>
#include <QString>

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

// The collator orders by its sort keys; an empty name, which the collator puts before any other,
// has no key and is compared by that rule.
struct TIELocaleSortKeys::TImpl {
  QCollator Collator;
  std::vector<QCollatorSortKey> Keys;
  std::vector<int32_t> KeyOf;  // per name: its key, -1 for an empty name
};

TIELocaleSortKeys::TIELocaleSortKeys(bool CaseSensitive, bool DigitsAsNumbers)
    : fImpl(new TImpl{UserCollator(CaseSensitive, DigitsAsNumbers), {}, {}}) {}

TIELocaleSortKeys::~TIELocaleSortKeys() = default;

int32_t TIELocaleSortKeys::Add(const std::string& Name) {
  if (Name.empty()) {
    fImpl->KeyOf.push_back(-1);
  } else {
    fImpl->KeyOf.push_back(int32_t(fImpl->Keys.size()));
    fImpl->Keys.push_back(fImpl->Collator.sortKey(ToQString(Name)));
  }
  return int32_t(fImpl->KeyOf.size() - 1);
}

int32_t TIELocaleSortKeys::Count() const { return int32_t(fImpl->KeyOf.size()); }

int TIELocaleSortKeys::Compare(int32_t A, int32_t B) const {
  const int32_t a = fImpl->KeyOf[size_t(A)], b = fImpl->KeyOf[size_t(B)];
  if (a < 0 || b < 0) return a < 0 ? (b < 0 ? 0 : -1) : 1;
  return Sign(fImpl->Keys[size_t(a)].compare(fImpl->Keys[size_t(b)]));
}

int IENaturalCompare(const std::string& A, const std::string& B) {
  thread_local QCollator collator = MakeCollator(FixedLocale(), false, true);
  return collator.compare(QString::fromUtf8(A.data(), qsizetype(A.size())), QString::fromUtf8(B.data(), qsizetype(B.size())));
}
