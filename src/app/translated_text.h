#pragma once
// The selected interface language's text of an English key, as Qt's text.
#include <QString>

#include "app/qt_text.h"
#include "app/translation.h"

inline QString TranslatedQ(const char* English) {
  return Q(Translate(English));
}
