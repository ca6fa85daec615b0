/*
 * Answers questions about a file name from Qt's MIME database and converts dates between TDateTime
 * day counts and the system locale's text. The functions keep no state; both date functions shift
 * by the same Julian day constant, so a date written by one has the same day number when read by
 * the other.
 */
#include "platform/gui/shell_file_info.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// The Julian day of 1899-12-30, the day TDateTime 0 stands for.
constexpr qint64 DateTimeZeroJulianDay = 2415019;

// A dot before the last slash belongs to a folder: "/a.d/readme" has no extension.
std::string UpperExtension(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  const size_t dot = FileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = FileName.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return ext;
}

}  // namespace

std::string IEGetFileTypeName(const std::string& FileName, bool UseDefault) {
  // Matching by extension goes by the name alone, so the file need not exist. The default type
  // stands for "unknown".
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(FileName), QMimeDatabase::MatchExtension);
  if (mime.isValid() && !mime.isDefault()) {
    const std::string comment = mime.comment().toStdString();
    if (!comment.empty()) return comment;
  }
  return UseDefault ? UpperExtension(FileName) + " File" : "";
}

std::string IEGetShellDisplayName(const std::string& FileName) {
  std::string path = FileName;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") return path;
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string IELocaleDateToStr(TDateTime Value, bool WithTime) {
  // The whole part is the day, the rest the time: 1.5 is 1899-12-31 at 43200000 ms, noon.
  const double day = std::floor(Value);
  const QDate date = QDate::fromJulianDay(DateTimeZeroJulianDay + static_cast<qint64>(day));
  const QLocale locale = QLocale::system();
  if (!WithTime) return locale.toString(date, QLocale::ShortFormat).toStdString();
  const int ms = static_cast<int>(std::lround((Value - day) * 86400000.0));
  // Rounding can reach 86400000, which is no valid time of day; the cap keeps it at the last
  // millisecond of the same day.
  const QTime time = QTime::fromMSecsSinceStartOfDay(std::min(ms, 86399999));
  return locale.toString(QDateTime(date, time), QLocale::ShortFormat).toStdString();
}

bool IELocaleStrToDate(const std::string& Text, TDateTime& Value) {
  const QString text = QString::fromStdString(Text).trimmed();
  QDate date = QLocale::system().toDate(text, QLocale::ShortFormat);
  if (!date.isValid()) date = QDate::fromString(text, Qt::ISODate);
  if (!date.isValid()) return false;
  // A whole number, so the time is midnight. Value stays unchanged when the text is refused.
  Value = static_cast<double>(date.toJulianDay() - DateTimeZeroJulianDay);
  return true;
}
