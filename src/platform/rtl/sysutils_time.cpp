// Date and time functions of sysutils.h.
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <filesystem>

#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr int64_t kMsPerDay = 86400000;
// TDateTime day numbers of 0001-01-01 and 9999-12-31.
constexpr int64_t kMinDay = -693593;
constexpr int64_t kMaxDay = 2958465;

const char* const kMonthShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthLong[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
const char* const kDayShort[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDayLong[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// Rounds toward minus infinity where C++ division truncates toward zero, so FloorDiv(-1, 86400) is
// -1, not 0. With a positive divisor the remainder a - q * b is then never negative, which the
// calendar and Unix conversions rely on for dates before their epochs.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Proleptic Gregorian calendar <-> days since 1970-01-01 (H. Hinnant's civil algorithms).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, so January and February belong to the year before and a leap
  // day falls at the very end. 1970-01-01 gives y = 1969, era 4, yoe 369, doy 306 and doe 135080;
  // 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days before dividing by 365. The last term matters only on
  // the final day of a 400-year era: doe 146096 would otherwise give year 400 instead of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March = 0, so 10 and 11 are January and February, and the year goes back
  // up by one for them below.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// `month` must be 1 to 12, as it indexes the table unchecked; EncodeDate tests it first and relies
// on the short-circuit.
int DaysInMonth(uint16_t year, uint16_t month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A TDateTime as a day number and the milliseconds into that day.
struct TDayAndTime {
  int64_t day;
  int64_t ms;
};

TDayAndTime Split(TDateTime dt) {
  // NaN passes both comparisons, so it needs the isfinite test before the cast to an integer. The
  // extra day at each end admits times on the boundary dates, such as -693593.75; DecodeDate
  // checks the resulting year again.
  if (!std::isfinite(dt) || dt < static_cast<double>(kMinDay - 1) || dt > static_cast<double>(kMaxDay + 1))
    throw EIEException("Invalid date and time value");
  const double whole = std::trunc(dt);
  // The fraction is taken by magnitude, since it counts forwards even for negative values: -1.25
  // gives day -1 and 21600000 ms, which is 06:00.
  TDayAndTime r{static_cast<int64_t>(whole), IERound(std::fabs(dt - whole) * kMsPerDay)};
  // Without this carry a time just short of midnight would decode as hour 24. Date and time both
  // come from here, so they agree on which day it is.
  if (r.ms >= kMsPerDay) { // rounded up to the next midnight
    r.ms -= kMsPerDay;
    ++r.day;
  }
  return r;
}

// Inverse of Split. Before the epoch the fraction is subtracted, to grow away from zero: day -1
// with 21600000 ms becomes -1.25. The range is not checked here.
TDateTime Compose(int64_t day, int64_t ms) {
  const double fraction = static_cast<double>(ms) / kMsPerDay;
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

TDateTime FromLocal(const std::tm& t, int64_t ms) {
  // std::tm counts years from 1900 and months from 0, while DaysFromCivil takes the full year and
  // months from 1.
  const int64_t day = DaysFromCivil(t.tm_year + 1900LL, static_cast<unsigned>(t.tm_mon + 1),
                                    static_cast<unsigned>(t.tm_mday)) +
                      static_cast<int64_t>(UnixDateDelta);
  return Compose(day, (t.tm_hour * 3600LL + t.tm_min * 60LL + t.tm_sec) * 1000 + ms);
}

TDateTime FromUnixLocal(time_t seconds, int64_t ms) {
  std::tm t{};
  if (!localtime_r(&seconds, &t)) throw EIEException("Cannot convert the time to local time");
  return FromLocal(t, ms);
}

// Pads with zeros on the left and never cuts: 7 at width 2 is "07", and a longer number stays
// whole.
std::string Pad(int64_t v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Running past the end of `s` counts as no match, so any position may be tried.
bool StartsWithNoCase(const std::string& s, std::size_t pos, const char* word) {
  for (std::size_t i = 0; word[i]; ++i)
    if (pos + i >= s.size() || Upper(s[pos + i]) != Upper(word[i])) return false;
  return true;
}

} // namespace

bool IsLeapYear(uint16_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    throw EIEException("Invalid argument to date encode");
  // The result has no fraction. A time can be added to it only from day 0 onwards; for earlier
  // dates it has to be subtracted, as Compose does.
  return static_cast<double>(DaysFromCivil(year, month, day) + static_cast<int64_t>(UnixDateDelta));
}

TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec) {
  if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000)
    throw EIEException("Invalid argument to time encode");
  return static_cast<double>((hour * 3600LL + min * 60LL + sec) * 1000 + msec) / kMsPerDay;
}

void DecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day) {
  const TDayAndTime parts = Split(dt);
  int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(parts.day - static_cast<int64_t>(UnixDateDelta), y, m, d);
  // Split lets through up to a day beyond the calendar, which would land in year 0 or 10000. The
  // outputs are assigned after this test, so a raise leaves them unchanged.
  if (y < 1 || y > 9999) throw EIEException("Invalid date and time value");
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
}

void DecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
  const int64_t ms = Split(dt).ms;
  hour = static_cast<uint16_t>(ms / 3600000);
  min = static_cast<uint16_t>(ms / 60000 % 60);
  sec = static_cast<uint16_t>(ms / 1000 % 60);
  msec = static_cast<uint16_t>(ms % 1000);
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Nanoseconds are cut, not rounded, to milliseconds, so ms stays below 1000.
  return FromUnixLocal(ts.tv_sec, ts.tv_nsec / 1000000);
}

TDateTime Date() {
  return std::trunc(Now());
}

TDateTime Time() {
  const TDateTime now = Now();
  return std::fabs(now - std::trunc(now));
}

int64_t DateTimeToUnix(TDateTime dt) {
  const TDayAndTime parts = Split(dt);
  const int64_t days = parts.day - static_cast<int64_t>(UnixDateDelta);
  // Rounding may yield 86400 seconds, as for 23:59:59.600; the sum then simply moves on to the
  // next day's midnight.
  return days * 86400 + IERound(static_cast<double>(parts.ms) / 1000.0);
}

TDateTime UnixToDateTime(int64_t unixSeconds) {
  // Flooring keeps the seconds within 0 to 86399 before 1970 too: -1 becomes day -1 and second
  // 86399, that is 1969-12-31 23:59:59.
  const int64_t days = FloorDiv(unixSeconds, 86400);
  const int64_t seconds = unixSeconds - days * 86400;
  return Compose(days + static_cast<int64_t>(UnixDateDelta), seconds * 1000);
}

bool FileAge(const std::string& fileName, TDateTime& fileDateTime) {
  if (fileName.empty()) return false;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const std::string name = std::filesystem::u8path(fileName).string();
#pragma GCC diagnostic pop
  struct stat st {};
  // stat follows links and accepts folders as well as files; any failure, not just a missing name,
  // returns false.
  if (::stat(name.c_str(), &st) != 0) return false;
  fileDateTime = FromUnixLocal(st.st_mtim.tv_sec, st.st_mtim.tv_nsec / 1000000);
  return true;
}

TDateTime FileGetDateTime(const std::string& fileName) {
  TDateTime dt = 0;
  if (!FileAge(fileName, dt)) throw EIEException("File not found: \"" + fileName + "\"");
  return dt;
}

std::string FormatDateTime(const std::string& format, TDateTime dt) {
  uint16_t year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
  const int64_t dayNumber = Split(dt).day;
  // 1970-01-01 was a Thursday, index 4 in the name tables. Adding 7 lifts the negative remainders
  // of earlier dates: the day before gives (-1 + 7 + 4) % 7 = 3, Wednesday.
  const int weekday = static_cast<int>(((dayNumber - static_cast<int64_t>(UnixDateDelta)) % 7 + 7 + 4) % 7);

  // A 12-hour clock when the format asks for a morning/afternoon marker anywhere.
  bool twelveHour = false;
  for (std::size_t i = 0; i < format.size(); ++i)
    if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p")) twelveHour = true;
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int shownHour = twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;

  std::string out;
  char lastLetter = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    // Quoted text is taken out first so that its letters are not read as patterns. An unclosed
    // quote runs to the end of the format. lastLetter is left alone, so quoted text between hours
    // and minutes does not turn the minutes into a month.
    if (c == '\'' || c == '"') {
      const std::size_t close = format.find(c, i + 1);
      const std::size_t end = close == std::string::npos ? format.size() : close;
      out.append(format, i + 1, end - i - 1);
      i = close == std::string::npos ? end : end + 1;
      continue;
    }
    // Tested before the letter runs, which would copy the "a" and read the "m" as a month. The
    // case of the first letter sets the case of the output.
    if (StartsWithNoCase(format, i, "am/pm")) {
      const bool upper = format[i] == 'A';
      out += hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    if (StartsWithNoCase(format, i, "a/p")) {
      const bool upper = format[i] == 'A';
      out += hour < 12 ? (upper ? 'A' : 'a') : (upper ? 'P' : 'p');
      i += 3;
      continue;
    }
    const char u = Upper(c);
    std::size_t run = 1;
    // A run ignores case, so "Mm" counts as two letters.
    while (i + run < format.size() && Upper(format[i + run]) == u)
      ++run;
    switch (u) {
    case 'Y':
      out += run <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
      break;
    case 'M':
      // In "hh:mm" the colon leaves lastLetter at H, so "mm" means minutes; in "hh:ss mm" the S
      // comes between and it is the month. Three or more letters give a month name even after an
      // hour.
      if (lastLetter == 'H' && run <= 2) {
        out += run == 1 ? std::to_string(min) : Pad(min, 2);
      } else if (run == 1) {
        out += std::to_string(month);
      } else if (run == 2) {
        out += Pad(month, 2);
      } else {
        out += run == 3 ? kMonthShort[month - 1] : kMonthLong[month - 1];
      }
      break;
    case 'D':
      if (run == 1)
        out += std::to_string(day);
      else if (run == 2)
        out += Pad(day, 2);
      else
        out += run == 3 ? kDayShort[weekday] : kDayLong[weekday];
      break;
    case 'H':
      out += run == 1 ? std::to_string(shownHour) : Pad(shownHour, 2);
      break;
    case 'N':
      out += run == 1 ? std::to_string(min) : Pad(min, 2);
      break;
    case 'S':
      out += run == 1 ? std::to_string(sec) : Pad(sec, 2);
      break;
    case 'Z':
      out += run < 3 ? std::to_string(msec) : Pad(msec, 3);
      break;
    default:
      // Unknown characters are copied byte for byte in their own case, which also keeps UTF-8 text
      // intact.
      out.append(format, i, run);
      break;
    }
    // Only letters are remembered, so separators and blanks do not break the link from hours to
    // minutes.
    if (u >= 'A' && u <= 'Z') lastLetter = u;
    i += run;
  }
  return out;
}
