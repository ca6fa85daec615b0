#pragma once
// Small builders the effects dialog's files share: our text as a QString, a message word, a named
// control at a place, a bold page heading, an edit with its up-down, a quiet text change and an
// edit's integer with a fallback.
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

#include "app/qt_text.h"
#include "app/up_down.h"
#include "core/message_words.h"

namespace effects_page {

// A message word in the current language.
inline std::string Word(TMsgLanguageWords w) {
  return LookupMessageWord(w);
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

// The up-down (named Name) right beside Edit, stepping its number by Step within Min..Max.
inline TUpDown* UpDownFor(QLineEdit* Edit, const char* Name, int Min, int Max, int Step = 1) {
  auto* u = new TUpDown(Edit, Min, Max, Edit->parentWidget(), Step);
  u->setObjectName(Name);
  u->setGeometry(Edit->x() + Edit->width() + 2, Edit->y(), 20, Edit->height());
  return u;
}

// An edit with its up-down (named UpDown, beside it): the arrows step the number in the edit.
inline QLineEdit* EditWithUpDown(QWidget* Parent, const char* Edit, const char* UpDown, int X, int Y, int Min,
                                 int Max, int Step) {
  auto* e = Named<QLineEdit>(Parent, Edit, X, Y, 60, 22);
  UpDownFor(e, UpDown, Min, Max, Step);
  return e;
}

// The text without its change handlers running.
inline void SetQuietly(QLineEdit* e, const QString& Text) {
  const QSignalBlocker quiet(e);
  e->setText(Text);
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
