#pragma once
// Message words: the short user-visible texts of the imaging layer, asked for by word id and
// answered in the language chosen in the global settings.
//
// A lookup takes the English text, or the text of the external language library when one is
// loaded, then a custom word stored for the language, then every settings instance's
// OnGetLanguageWord handler. Texts are UTF-8; placeholders (%d, %s, %d%%) are filled by the caller.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/message_words_ids.h"

enum TMsgLanguage : int {
  msSystem = 0,
  msEnglish = 1,
  msItalian = 2,
  msGerman = 3,
  msSpanish = 4,
  msFrench = 5,
  msPortuguese = 6,
  msGreek = 7,
  msRussian = 8,
  msDutch = 9,
  msSwedish = 10,
  msPolish = 11,
  msJapanese = 12,
  msCzech = 13,
  msFinnish = 14,
  msFarsi = 15,
  msChinese = 16,
  msChineseTraditional = 17,
  msDanish = 18,
  msTurkish = 19,
  msKorean = 20,
  msHungarian = 21,
  msArabic = 22,
  msSerbian = 23,
  msNorwegian = 24,
  msSlovenian = 25,
  msUser = 26
};
constexpr int IEMsgLanguageCount = 27;
using TMsgLanguages = std::vector<TMsgLanguage>;

// One custom translation. At most one record exists per (Language, Word).
struct TCustomizedWord {
  TMsgLanguage Language = msSystem;
  TMsgLanguageWords Word = IEMsg_Preview;
  std::string Translation; // UTF-8
};

// Handler type of TIEGlobalSettings::OnGetLanguageWord: may replace Word (UTF-8).
using TIEGetLanguageWordEvent = std::function<void(TMsgLanguageWords msg, std::string& Word)>;

// The built-in English texts, indexed by word id.
extern const char* const IEEnglishWordTable[IEMsgWordCount];

// The text of Word in the master settings' current language. Never raises (a throwing handler
// of OnGetLanguageWord is the one exception). An id outside the table yields an empty text.
std::string LookupMessageWord(TMsgLanguageWords Word);

// Stores (or replaces) the custom word of Language and Word. Words stored for msEnglish take
// effect in the English table at once.
void IESetCustomWord(TMsgLanguage Language, TMsgLanguageWords Word, const std::string& Text);
// The same with an 8-bit text in the ANSI code page of Language (msSystem: the system language's
// code page). Bytes the code page does not define become U+FFFD.
void IESetCustomWordA(TMsgLanguage Language, TMsgLanguageWords Word, const std::string& AnsiText);
// A copy of the custom-word list, in the order the pairs were first stored.
std::vector<TCustomizedWord> IEGetCustomWords();

// The ANSI code page of a language (0 for msSystem: the system's own).
int32_t IEMsgLanguageCodePage(TMsgLanguage Language);
// Converts 8-bit text in a Windows code page (1250-1256, 932, 936, 949, 950) to UTF-8.
// Undefined bytes become U+FFFD; an unknown code page is read as 1252.
std::string IEAnsiToUtf8(const std::string& Text, int32_t CodePage);

// Language of the loaded word table: IENoWordTable until the first lookup builds it (then
// msEnglish). Setting IENoWordTable drops the table, so the next lookup rebuilds it.
constexpr uint8_t IENoWordTable = 255;
uint8_t IEMessageWordTableLanguage();
void IESetMessageWordTableLanguage(uint8_t Language);

// Program end: drops the word table and every custom word.
void IEReleaseMessageWords();

// ---- The external language library ("ielang32.dll") ----
// Its entry "IEMsgWord" answers (language ordinal, word ordinal) with a text, or an empty text
// for "no answer". This platform has no such library; a binding that provides one registers its
// entry here.
using TIEMsgWordEntry = std::function<std::u16string(int32_t Language, int32_t Word)>;
constexpr const char* IELanguageLibraryName = "ielang32.dll";

// Loads the library from Folder (empty: beside the program) unless it is loaded; true when it
// is loaded afterwards. Raises nothing. A successful load adds iepiLanguages to the settings'
// ActivePlugIns.
bool IELoadLanguageLibrary(const std::string& Folder = std::string());
// True when the library is loaded or can be loaded now from its default place.
bool IELanguageLibraryAvailable();
// Installs the entry of a library the platform loaded (counts as loaded).
void IEBindLanguageLibrary(TIEMsgWordEntry Entry);
// Releases the library (library finalisation).
void IEUnloadLanguageLibrary();
