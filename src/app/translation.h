#pragma once
// The interface language: one table of texts ("transl.dt" beside the program), English keys in
// its first column. Translate is a free lookup any window or dialog may call.
#include <cstdint>
#include <string>
#include <vector>

// The text of S in the selected language; S itself for English, an unknown key or an empty
// translation.
std::string Translate(const std::string& S);

// Loads the table (line 1: the number of languages N; then rows of N lines: names, codes, texts).
// A missing file, a first line that is not a positive number or any other error leaves no table
// (English) and returns false.
bool LoadTranslationTable(const std::string& FileName);
// Drops the table (English).
void ClearTranslationTable();
// Selects the column of Code (case ignored); English when it is not in the table.
void SelectLanguage(const std::string& Code);
void SelectLanguageColumn(int32_t Column);
int32_t SelectedLanguageColumn();
int32_t LanguageCount();
// Row 1 and row 2 of a column.
std::string LanguageName(int32_t Column);
std::string LanguageCode(int32_t Column);

// The code of the system's interface language ("en" when it has no column of its own).
std::string DefaultLanguageCode();
// The same for a language name as QLocale gives it ("de", "zh", "ja", ...).
std::string LanguageCodeOfLocaleName(const std::string& LocaleLanguage);
