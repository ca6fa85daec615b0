#include "platform/gui/locale_compare.h"

#include <QCollator>
#include <QLocale>
#include <QString>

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

}  // namespace

int IELocaleCompare(const std::string& A, const std::string& B, bool CaseSensitive, bool DigitsAsNumbers) {
  // One collator of each kind a thread: making one costs far more than a comparison.
  thread_local QCollator collators[4] = {
      MakeCollator(UserLocale(), false, false), MakeCollator(UserLocale(), false, true),
      MakeCollator(UserLocale(), true, false), MakeCollator(UserLocale(), true, true)};
  const QCollator& c = collators[(CaseSensitive ? 2 : 0) + (DigitsAsNumbers ? 1 : 0)];
  return Sign(c.compare(QString::fromUtf8(A.data(), qsizetype(A.size())), QString::fromUtf8(B.data(), qsizetype(B.size()))));
}

int IENaturalCompare(const std::string& A, const std::string& B) {
  thread_local QCollator collator = MakeCollator(FixedLocale(), false, true);
  return collator.compare(QString::fromUtf8(A.data(), qsizetype(A.size())), QString::fromUtf8(B.data(), qsizetype(B.size())));
}
