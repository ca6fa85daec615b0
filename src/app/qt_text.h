#pragma once
// The program's text (UTF-8 std::string) as Qt's.
#include <QString>

#include <string>

inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
