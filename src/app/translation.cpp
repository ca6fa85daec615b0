/*
 * Holds one table of texts in memory and looks up English keys in it for the selected column.
 * Loading resets the selection to English, so a language has to be selected after the load. The
 * lookups read the same two globals, and without a table they fall back to the key or an empty
 * string.
 */
#include "app/translation.h"

#include <QLocale>
#include <QString>

#include <cstdlib>
#include <exception>

#include "app/app_files.h"

namespace {

// A loaded table has columns of equal length with at least two rows, so rows 0 and 1 can be read
// unchecked once the column is known to exist.
std::vector<std::vector<std::string>> gTable; // [column][row]
int32_t gSelected = 0;

} // namespace

std::string Translate(const std::string& S) {
  if (gSelected <= 0 || gSelected >= int32_t(gTable.size())) return S;
  const auto& keys = gTable[0];
  const auto& col = gTable[size_t(gSelected)];
  // A linear search: the first row with an equal key decides, case included.
  for (size_t r = 0; r < keys.size(); ++r) {
    if (keys[r] == S) return col[r].empty() ? S : col[r];
  }
  return S;
}

bool LoadTranslationTable(const std::string& FileName) {
  ClearTranslationTable();
  try {
    std::vector<std::string> lines;
    if (!IELoadLines(FileName, lines) || lines.empty()) return false;
    const std::string& first = lines[0];
    char* end = nullptr;
    const long n = std::strtol(first.c_str(), &end, 10);
    if (end == first.c_str() || n <= 0 || n > 1000) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    // Integer division drops an incomplete last row: with N = 3 and 12 lines, R is 11 / 3 = 3 and
    // the last two lines are unused.
    const size_t N = size_t(n), R = (lines.size() - 1) / N;
    if (R < 2) return false;
    std::vector<std::vector<std::string>> table(N, std::vector<std::string>(R));
    // With N = 3, row 2 of column 1 is lines[1 + 6 + 1], that is lines[8].
    for (size_t r = 0; r < R; ++r)
      for (size_t i = 0; i < N; ++i) table[i][r] = lines[1 + r * N + i];
    gTable = std::move(table);
    return true;
  } catch (const std::exception&) {
    ClearTranslationTable();
    return false;
  }
}

void ClearTranslationTable() {
  gTable.clear();
  gSelected = 0;
}

void SelectLanguage(const std::string& Code) {
  // Reset first, so an unknown code ends in English rather than in the previous language.
  gSelected = 0;
  const QString code = QString::fromStdString(Code);
  for (size_t i = 0; i < gTable.size(); ++i)
    if (QString::fromStdString(gTable[i][1]).compare(code, Qt::CaseInsensitive) == 0) {
      gSelected = int32_t(i);
      return;
    }
}

void SelectLanguageColumn(int32_t Column) { gSelected = Column >= 0 && Column < int32_t(gTable.size()) ? Column : 0; }
int32_t SelectedLanguageColumn() { return gSelected; }
int32_t LanguageCount() { return int32_t(gTable.size()); }
std::string LanguageName(int32_t Column) {
  return Column >= 0 && Column < int32_t(gTable.size()) ? gTable[size_t(Column)][0] : std::string();
}
std::string LanguageCode(int32_t Column) {
  return Column >= 0 && Column < int32_t(gTable.size()) ? gTable[size_t(Column)][1] : std::string();
}

std::string LanguageCodeOfLocaleName(const std::string& L) {
  struct TMap {
    const char* Locale;
    const char* Code;
  };
  // The table's codes are not all locale names: "ja" gives "jp", "zh" gives "cn" and "ko" gives
  // "kr".
  static const TMap map[] = {{"ar", "ar"}, {"zh", "cn"}, {"cs", "cs"}, {"de", "de"}, {"el", "el"},
                             {"es", "es"}, {"fr", "fr"}, {"hu", "hu"}, {"it", "it"}, {"ja", "jp"},
                             {"ko", "kr"}, {"nl", "nl"}, {"pl", "pl"}, {"pt", "pt"}, {"tr", "tr"}};
  for (const auto& m : map)
    if (L == m.Locale) return m.Code;
  return "en";
}

std::string DefaultLanguageCode() {
  const QString name = QLocale::system().name(); // "de_DE"
  return LanguageCodeOfLocaleName(name.section('_', 0, 0).toStdString());
}
