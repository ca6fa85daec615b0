#pragma once
// Small builders the effects dialog's files share: our text as a QString, a named control at a
// place, a bold page heading, and an edit's integer with a fallback.
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

namespace effects_page {

inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

template <class T>
T* Named(QWidget* Parent, const char* Name, int X, int Y, int W, int H) {
  auto* w = new T(Parent);
  w->setObjectName(Name);
  w->setGeometry(X, Y, W, H);
  return w;
}

inline QLabel* Heading(QWidget* Parent, const char* Name) {
  auto* l = Named<QLabel>(Parent, Name, 8, 4, 200, 18);
  QFont bold = l->font();
  bold.setBold(true);
  l->setFont(bold);
  return l;
}

// Text that is not an integer leaves Value and answers false.
inline bool ParseInt(const QLineEdit* e, int32_t& Value) {
  bool ok = false;
  const int v = e->text().trimmed().toInt(&ok);
  if (ok) Value = v;
  return ok;
}

inline int32_t IntOf(const QLineEdit* e, int32_t Default) {
  int32_t v = Default;
  return ParseInt(e, v) ? v : Default;
}

}  // namespace effects_page
