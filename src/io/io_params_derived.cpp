// TIOParams: text access to IPTC records and the human forms of EXIF values (dates, fractions,
// APEX values, GPS coordinates).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/rounding.h"
#include "core/string_helpers.h"
#include "core/utility.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr int32_t kApplicationRecord = 2;
constexpr int32_t kKeywords = 25;

// ---- IPTC ----

// Trailing zero characters go and carriage returns become blanks.
std::string CleanIPTC(std::string S) {
  // Zeros inside the text stay: "A\rB" followed by two zeros becomes "A B".
  while (!S.empty() && S.back() == '\0')
    S.pop_back();
  for (char& c : S)
    if (c == '\r') c = ' ';
  return S;
}

// Keywords are the one field treated as a list: the text forms of reading and writing join and
// split its records at commas.
bool IsKeywords(int32_t RecNo, int32_t Field) {
  return RecNo == kApplicationRecord && Field == kKeywords;
}

// ---- Text parsing for the setters ----

[[noreturn]] void RaiseNotAFraction() {
  throw EIEException("Not a fraction");
}

double ParseFloat(const std::string& S) {
  // NaN serves as the default because it cannot be confused with an ordinary number in the text,
  // as 0 or -1 could.
  const double v = StrToFloatDef(S, std::numeric_limits<double>::quiet_NaN());
  if (std::isnan(v)) throw EIEException("'" + S + "' is not a valid floating point value");
  return v;
}

int32_t ParseInt(const std::string& S) {
  // StrToIntDef cannot tell a bad text from its default: try two defaults.
  const int32_t a = StrToIntDef(S, 0), b = StrToIntDef(S, 1);
  // "12" gives 12 both times, while "x" gives 0 and then 1, so a difference marks bad text.
  if (a != b) throw EIEException("'" + S + "' is not a valid integer value");
  return a;
}

// Removes Suffix when its first case-insensitive occurrence ends exactly at the end of S.
std::string RemoveSuffix(const std::string& S, const std::string& Suffix) {
  const std::string u = UpperCase(S);
  const size_t at = u.find(UpperCase(Suffix));
  // In "5 SECONDS" the suffix " SECOND" is found at 1 but ends at 8, not at the length 9, so
  // nothing is removed. Callers therefore try the plural and the singular form separately.
  if (at != std::string::npos && at + Suffix.size() == S.size()) return S.substr(0, at);
  return S;
}

bool StartsWithText(const std::string& S, const std::string& Prefix) {
  return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

// "1/x" (x a float): x.
double AfterOneSlash(const std::string& S) {
  // "1/300" gives 300. Any other start, an empty text included, raises the error.
  if (S.compare(0, 2, "1/") != 0) RaiseNotAFraction();
  return ParseFloat(S.substr(2));
}

// ---- APEX values ----

// Prefix and Base^Value with at most one decimal; empty when unset.
std::string ApexText(const std::string& Prefix, double Value, double Base) {
  // -1 is the unset mark, and the upper limit keeps the power from growing out of hand. A shutter
  // value of 7 with base 2 gives 128, shown as "1/128"; an aperture value of 4 with base √2 gives
  // "f/4".
  if (Base == 0 || Value == -1 || Value >= 10000) return {};
  const double p = std::pow(Base, Value);
  const std::string num = IEFloatToGroupedStr(1, true, p);
  // With the value 0 the power is 1, and the text is "1" rather than "1/1".
  if (Prefix == "1/" && p > 0 && p <= 1) return num;
  return Prefix + num;
}

std::string ApertureText(double Value) {
  const std::string s = ApexText("f/", Value, std::sqrt(2.0));
  // A strongly negative value gives a power that rounds to zero at one decimal; that is shown as
  // no aperture at all.
  return s == "f/0" ? std::string() : s;
}

// The inverse of ApexText: the exponent is the logarithm of the number to the given base. "1/128"
// loses its prefix and gives log2(128) = 7, and "f/4" gives 4 for base √2.
double ApexParse(const std::string& Text, const std::string& Prefix, double Base) {
  double v;
  if (Prefix == "1/" && Text.find("1/") == std::string::npos) {
    // A shutter time written without a fraction is in seconds, so its reciprocal is taken first:
    // "0.5" becomes 2, which gives the value 1.
    v = 1.0 / ParseFloat(Text);
  } else {
    std::string t = Text;
    if (StartsWithText(t, Prefix)) t = t.substr(Prefix.size());
    v = ParseFloat(t);
  }
  return std::log(v) / std::log(Base);
}

// ---- EXIF dates ("yyyy:mm:dd hh:mm:ss") ----

bool DigitsAt(const std::string& S, size_t Pos, size_t Count, int32_t& Value) {
  // Value may hold a partial number after a failure, so it counts only when the result is true.
  if (Pos + Count > S.size()) return false;
  Value = 0;
  for (size_t i = Pos; i < Pos + Count; ++i) {
    if (S[i] < '0' || S[i] > '9') return false;
    Value = Value * 10 + (S[i] - '0');
  }
  return true;
}

// A valid date and time from its parts, or 0.
TDateTime EncodeDateTimeOrZero(int32_t Y, int32_t Mo, int32_t D, int32_t H, int32_t Mi, int32_t S) {
  // Hours, minutes and seconds have no lower check because the parts come from DigitsAt, which
  // cannot yield a negative number.
  if (Y < 1 || Y > 9999 || Mo < 1 || Mo > 12 || D < 1 || H > 23 || Mi > 59 || S > 59) return 0;
  static const int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int32_t monthDays = days[Mo - 1] + (Mo == 2 && IsLeapYear(uint16_t(Y)) ? 1 : 0);
  // 29 February 2023 ends here, since that month has 28 days; for 2024 the leap day raises the
  // limit to 29.
  if (D > monthDays) return 0;
  const TDateTime date = EncodeDate(uint16_t(Y), uint16_t(Mo), uint16_t(D));
  const TDateTime time = EncodeTime(uint16_t(H), uint16_t(Mi), uint16_t(S), 0);
  // In a TDateTime before day 0 the fraction still counts forward through the day, so it is
  // subtracted: noon on day -2 is -2.5, whereas adding would give -1.5, noon on day -1.
  return date >= 0 ? date + time : date - time;
}

TDateTime EXIFDateToDateTime(const std::string& Text) {
  const std::string t = Trim(Text);
  if (t.empty() || t == "0000:00:00 00:00:00") return 0;
  int32_t y, mo, d, h, mi, s;
  // Only the digit positions are tested, not the separators between them, so "2024-03-05T10:20:30"
  // is read as well. Text after the seconds is ignored.
  if (!DigitsAt(t, 0, 4, y) || !DigitsAt(t, 5, 2, mo) || !DigitsAt(t, 8, 2, d) || !DigitsAt(t, 11, 2, h) ||
      !DigitsAt(t, 14, 2, mi) || !DigitsAt(t, 17, 2, s))
    return 0;
  return EncodeDateTimeOrZero(y, mo, d, h, mi, s);
}

std::string DateTimeToEXIFDate(TDateTime Value) {
  // 0 stands for "no date" in both directions, so setting a date property to 0 empties its text.
  if (Value == 0) return {};
  return FormatDateTime("yyyy:mm:dd hh:nn:ss", Value);
}

} // namespace

TDateTime IEEXIFDateToDateTime(const std::string& Text) {
  return EXIFDateToDateTime(Text);
}

std::string IEDateTimeToEXIFDate(TDateTime Value) {
  return DateTimeToEXIFDate(Value);
}

// "D:YYYYMMDDHHmmSS..." (the prefix optional).
TDateTime PDFDateToDateTime(const std::string& Text) {
  std::string t = Trim(Text);
  if (t.compare(0, 2, "D:") == 0) t = t.substr(2);
  int32_t y, mo, d, h, mi, s;
  // All 14 digits are needed; a text that stops after the day or the minutes gives 0. What follows
  // them, such as a time-zone offset, is not read, so the result is the local time as written.
  if (!DigitsAt(t, 0, 4, y) || !DigitsAt(t, 4, 2, mo) || !DigitsAt(t, 6, 2, d) || !DigitsAt(t, 8, 2, h) ||
      !DigitsAt(t, 10, 2, mi) || !DigitsAt(t, 12, 2, s))
    return 0;
  return EncodeDateTimeOrZero(y, mo, d, h, mi, s);
}

// ---- IPTC ----

std::string TIOParams::ReadIPTCField(int32_t iRecNo, int32_t iFieldIndex) {
  const TIEIPTCInfoList* l = fIPTC_Info.get();
  const int32_t first = l->IndexOf(iRecNo, iFieldIndex);
  if (first < 0) return {};
  // Other fields return their first record only, even when several are stored; the overload with a
  // string list returns them all.
  if (!IsKeywords(iRecNo, iFieldIndex)) return CleanIPTC(l->Strings(first));
  std::string r;
  for (int32_t i = first; i < l->Count(); ++i)
    if (l->RecordNumber(i) == iRecNo && l->DataSet(i) == iFieldIndex) r += CleanIPTC(l->Strings(i)) + ", ";
  // The first match has already added at least one text and separator, so the subtraction cannot
  // go below zero. "cat" and "dog" build "cat, dog, ", and 10 - 2 characters leave "cat, dog".
  return r.substr(0, r.size() - 2);
}

// Dest is emptied even when the field has no records, so results of an earlier call do not linger.
void TIOParams::ReadIPTCField(int32_t iRecNo, int32_t iFieldIndex, TStrings* Dest) {
  Dest->Clear();
  const TIEIPTCInfoList* l = fIPTC_Info.get();
  const int32_t first = l->IndexOf(iRecNo, iFieldIndex);
  if (first < 0) return;
  for (int32_t i = first; i < l->Count(); ++i)
    if (l->RecordNumber(i) == iRecNo && l->DataSet(i) == iFieldIndex) Dest->Add(CleanIPTC(l->Strings(i)));
}

void TIOParams::WriteIPTCField(int32_t iRecNo, int32_t iFieldIndex, const std::string& Value) {
  TIEIPTCInfoList* l = fIPTC_Info.get();
  if (IsKeywords(iRecNo, iFieldIndex)) {
    TStringList lines;
    size_t start = 0;
    for (;;) {
      const size_t comma = Value.find(',', start);
      // "a, ,b" gives "a", an empty line and "b"; the list overload skips the empty one. An empty
      // Value gives a single empty line, so writing it removes all keywords. A keyword containing
      // a comma is split and needs the list overload to stay whole.
      lines.Add(Trim(Value.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    WriteIPTCField(iRecNo, iFieldIndex, &lines);
    return;
  }
  // Only the first matching record is changed or deleted; further ones of the same field stay. An
  // empty value means deletion, and an unchanged one is not written again.
  const int32_t i = l->IndexOf(iRecNo, iFieldIndex);
  if (i >= 0) {
    if (Value.empty())
      l->DeleteItem(i);
    else if (Value != l->Strings(i))
      l->SetStrings(i, Value);
  } else if (!Value.empty()) {
    l->AddStringItem(iRecNo, iFieldIndex, Value);
  }
}

void TIOParams::WriteIPTCField(int32_t iRecNo, int32_t iFieldIndex, TStrings* ssValues) {
  // The new values replace the whole field, so an empty list, or one of empty strings, simply
  // clears it.
  ClearIPTCField(iRecNo, iFieldIndex);
  for (int32_t i = 0; i < ssValues->Count(); ++i) {
    const std::string s = ssValues->Strings(i);
    if (!s.empty()) fIPTC_Info->AddStringItem(iRecNo, iFieldIndex, s);
  }
}

void TIOParams::ClearIPTCField(int32_t iRecNo, int32_t iFieldIndex) {
  TIEIPTCInfoList* l = fIPTC_Info.get();
  const int32_t first = l->IndexOf(iRecNo, iFieldIndex);
  if (first < 0) return;
  // Runs backwards because a deletion moves the later records down, and a forward loop would step
  // over the next one. It can stop at the first match, since no record before that belongs to the
  // field.
  for (int32_t i = l->Count() - 1; i >= first; --i)
    if (l->RecordNumber(i) == iRecNo && l->DataSet(i) == iFieldIndex) l->DeleteItem(i);
}

std::string TIOParams::GetIPTC_Photoshop(int32_t FieldID) {
  return ReadIPTCField(kApplicationRecord, FieldID);
}

void TIOParams::SetIPTC_Photoshop(int32_t FieldID, const std::string& Value) {
  WriteIPTCField(kApplicationRecord, FieldID, Value);
}

// ---- EXIF and PDF dates ----

TDateTime TIOParams::EXIF_DateTime2() const {
  // The text is what is stored; the date is worked out at each call and is 0 when the text cannot
  // be read.
  return EXIFDateToDateTime(fEXIF_DateTime);
}
void TIOParams::SetEXIF_DateTime2(TDateTime v) {
  fEXIF_DateTime = DateTimeToEXIFDate(v);
}
TDateTime TIOParams::EXIF_DateTimeOriginal2() const {
  return EXIFDateToDateTime(fEXIF_DateTimeOriginal);
}
void TIOParams::SetEXIF_DateTimeOriginal2(TDateTime v) {
  fEXIF_DateTimeOriginal = DateTimeToEXIFDate(v);
}
TDateTime TIOParams::EXIF_DateTimeDigitized2() const {
  return EXIFDateToDateTime(fEXIF_DateTimeDigitized);
}
void TIOParams::SetEXIF_DateTimeDigitized2(TDateTime v) {
  fEXIF_DateTimeDigitized = DateTimeToEXIFDate(v);
}
TDateTime TIOParams::PDF_CreateDate2() const {
  return PDFDateToDateTime(fPDF_CreateDate);
}
TDateTime TIOParams::PDF_ModifyDate2() const {
  return PDFDateToDateTime(fPDF_ModifyDate);
}

// ---- EXIF fractions and APEX values ----

namespace {
std::string ResolutionText(double v) {
  // Both 0 and -1 count as unset and give an empty text; 300 gives "1/300".
  return v == 0 || v == -1 ? std::string() : "1/" + FloatToStr(v);
}
double ParseResolution(const std::string& Text) {
  // "1/300 inch" and "1/300" both give 300; a plain "300" raises "Not a fraction".
  return AfterOneSlash(RemoveSuffix(Text, " INCH"));
}
} // namespace

std::string TIOParams::EXIF_XResolution2() const {
  return ResolutionText(fEXIF_XResolution);
}
void TIOParams::SetEXIF_XResolution2(const std::string& v) {
  // This is a coupled setter, so the DPI of the parameters can change along with the EXIF value.
  SetEXIF_XResolution(ParseResolution(v));
}
std::string TIOParams::EXIF_YResolution2() const {
  return ResolutionText(fEXIF_YResolution);
}
void TIOParams::SetEXIF_YResolution2(const std::string& v) {
  SetEXIF_YResolution(ParseResolution(v));
}

std::string TIOParams::EXIF_ExposureTime2() const {
  const double v = fEXIF_ExposureTime;
  // Times above one second are rounded to whole seconds. Shorter ones become a fraction: 0.008
  // gives 1 / 0.008 = 125 and so "1/125", and exactly 1 gives "1/1". The unset value -1 and 0 give
  // an empty text.
  if (v > 1) return IntToStr(IERound(v));
  if (v > 0) return "1/" + IntToStr(IERound(1.0 / v));
  return {};
}

void TIOParams::SetEXIF_ExposureTime2(const std::string& v) {
  const std::string t = RemoveSuffix(RemoveSuffix(v, " SECONDS"), " SECOND");
  // Without "1/" a whole number of seconds is expected: "4 seconds" gives 4, while "2.5" raises an
  // error. "1/125 second" gives 1 / 125 = 0.008.
  if (t.find("1/") == std::string::npos)
    SetEXIF_ExposureTime(ParseInt(t));
  else
    SetEXIF_ExposureTime(1.0 / AfterOneSlash(t));
}

std::string TIOParams::EXIF_FNumber2() const {
  const double v = fEXIF_FNumber;
  return v == 0 || v == -1 ? std::string() : "f/" + FloatToStr(v);
}

void TIOParams::SetEXIF_FNumber2(const std::string& v) {
  std::string t = UpperCase(v);
  // The letter and the slash are each optional, so "f/2.8", "F2.8" and "2.8" all give 2.8.
  if (!t.empty() && t[0] == 'F') t.erase(0, 1);
  if (!t.empty() && t[0] == '/') t.erase(0, 1);
  SetEXIF_FNumber(ParseFloat(t));
}

std::string TIOParams::EXIF_ShutterSpeedValue2() const {
  return ApexText("1/", fEXIF_ShutterSpeedValue, 2);
}

void TIOParams::SetEXIF_ShutterSpeedValue2(const std::string& v) {
  // The unit is removed first because the number parser rejects trailing words; "1/128 second" is
  // stored as 7.
  SetEXIF_ShutterSpeedValue(ApexParse(RemoveSuffix(RemoveSuffix(v, " SECONDS"), " SECOND"), "1/", 2));
}

std::string TIOParams::EXIF_ApertureValue2() const {
  return ApertureText(fEXIF_ApertureValue);
}

std::string TIOParams::EXIF_MaxApertureValue2() const {
  return ApertureText(fEXIF_MaxApertureValue);
}

void TIOParams::SetEXIF_ApertureValue2(const std::string& v) {
  SetEXIF_ApertureValue(ApexParse(v, "f/", std::sqrt(2.0)));
}

void TIOParams::SetEXIF_MaxApertureValue2(const std::string& v) {
  SetEXIF_MaxApertureValue(ApexParse(v, "f/", std::sqrt(2.0)));
}

// ---- GPS ----

void TIOParams::SetEXIF_GPSLatitude(double v) {
  IEDecimalDegreesToGPS("SN", v, fEXIF_GPSLatitudeDegrees, fEXIF_GPSLatitudeMinutes, fEXIF_GPSLatitudeSeconds,
                        fEXIF_GPSLatitudeRef);
  // The version is filled in when a non-zero coordinate is set and none is present yet. A version
  // already there is kept, and setting 0 does not add one.
  if (v != 0 && fEXIF_GPSVersionID.empty()) fEXIF_GPSVersionID = "2.2.0.0";
}

void TIOParams::SetEXIF_GPSLongitude(double v) {
  IEDecimalDegreesToGPS("WE", v, fEXIF_GPSLongitudeDegrees, fEXIF_GPSLongitudeMinutes, fEXIF_GPSLongitudeSeconds,
                        fEXIF_GPSLongitudeRef);
  if (v != 0 && fEXIF_GPSVersionID.empty()) fEXIF_GPSVersionID = "2.2.0.0";
}

std::string TIOParams::EXIF_GPSLatitude_Str() const {
  return IEGPSCoordinateToString(fEXIF_GPSLatitudeRef, fEXIF_GPSLatitudeDegrees, fEXIF_GPSLatitudeMinutes,
                                 fEXIF_GPSLatitudeSeconds);
}

std::string TIOParams::EXIF_GPSLongitude_Str() const {
  return IEGPSCoordinateToString(fEXIF_GPSLongitudeRef, fEXIF_GPSLongitudeDegrees, fEXIF_GPSLongitudeMinutes,
                                 fEXIF_GPSLongitudeSeconds);
}

void TIOParams::AdjustGPSCoordinates() {
  auto normalise = [](const char* Pair, std::string& Ref, double& D, double& M, double& S) {
    // A coordinate the image has not (no reference, no value) stays absent rather than becoming
    // 0 degrees north or east, which the writer would store as a position.
    if (Ref.empty() && D == 0 && M == 0 && S == 0) return;
    // The way through decimal degrees gives parts stored in another split, such as 45 degrees and
    // 30.5 minutes, the same form that the coordinate setters produce. The results overwrite the
    // fields in place, the reference letter included.
    const double v = IEGPSToDecimalDegrees(Ref, D, M, S);
    IEDecimalDegreesToGPS(Pair, v, D, M, S, Ref);
  };
  // The image position and the destination are both handled. Unlike the setters, this does not
  // fill in the GPS version.
  normalise("SN", fEXIF_GPSLatitudeRef, fEXIF_GPSLatitudeDegrees, fEXIF_GPSLatitudeMinutes, fEXIF_GPSLatitudeSeconds);
  normalise("WE", fEXIF_GPSLongitudeRef, fEXIF_GPSLongitudeDegrees, fEXIF_GPSLongitudeMinutes,
            fEXIF_GPSLongitudeSeconds);
  normalise("SN", fEXIF_GPSDestLatitudeRef, fEXIF_GPSDestLatitudeDegrees, fEXIF_GPSDestLatitudeMinutes,
            fEXIF_GPSDestLatitudeSeconds);
  normalise("WE", fEXIF_GPSDestLongitudeRef, fEXIF_GPSDestLongitudeDegrees, fEXIF_GPSDestLongitudeMinutes,
            fEXIF_GPSDestLongitudeSeconds);
}
