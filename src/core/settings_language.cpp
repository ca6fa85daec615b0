// The message language of the settings: the chosen language, its resolution from the system's
// language, and the bridge to the message-word store.
#include <cctype>
#include <cstdlib>

#include "core/settings_data.h"

namespace {

// Windows primary-language ids of the ISO 639 codes the message languages cover.
struct LangCode {
  const char* iso;
  // Several codes may share one id: nb, nn and no all give 20; sr, hr and bs all give 26.
  int32_t primary;
};
// Codes must stay lower case, because IELocaleToLangId lowercases the locale's language before
// comparing.
constexpr LangCode kLangCodes[] = {
    {"ar", 1},  {"zh", 4},  {"cs", 5},  {"da", 6},  {"de", 7},  {"el", 8},  {"en", 9},
    {"es", 10}, {"fi", 11}, {"fr", 12}, {"he", 13}, {"hu", 14}, {"is", 15}, {"it", 16},
    {"ja", 17}, {"ko", 18}, {"nl", 19}, {"nb", 20}, {"nn", 20}, {"no", 20}, {"pl", 21},
    {"pt", 22}, {"ro", 24}, {"ru", 25}, {"sr", 26}, {"hr", 26}, {"bs", 26}, {"sk", 27},
    {"sq", 28}, {"sv", 29}, {"th", 30}, {"tr", 31}, {"ur", 32}, {"id", 33}, {"uk", 34},
    {"be", 35}, {"sl", 36}, {"et", 37}, {"lv", 38}, {"lt", 39}, {"fa", 41}, {"vi", 42},
};

// Chinese variants by territory: 1 traditional (Taiwan), 2 simplified (mainland), 3 Hong Kong,
// 4 Singapore, 5 Macao.
int32_t ChineseSubLanguage(const std::string& territory) {
  if (territory == "TW") return 1;
  if (territory == "HK") return 3;
  if (territory == "SG") return 4;
  if (territory == "MO") return 5;
  // Also the answer for a bare "zh", whose territory is empty.
  return 2;
}

} // namespace

// Splits a POSIX-style locale name into language and territory. For example, "zh_TW.UTF-8" gives 4
// and 1, while "pt_BR" gives 22 and leaves Sub at 1, since the territory counts for Chinese alone.
void IELocaleToLangId(const std::string& Locale, int32_t& Primary, int32_t& Sub) {
  Primary = 9;
  Sub = 1;
  const std::string name = Locale.substr(0, Locale.find_first_of(".@"));
  // These names keep the English defaults set above.
  if (name.empty() || name == "C" || name == "POSIX") return;
  const size_t us = name.find_first_of("_-");
  std::string lang = name.substr(0, us);
  // Without the npos test, us + 1 would wrap to 0 and the language would be taken as its own
  // territory.
  std::string territory = us == std::string::npos ? std::string() : name.substr(us + 1);
  // The cast to unsigned char matters: std::tolower is undefined for negative char values other
  // than EOF.
  for (char& c : lang)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : territory)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Stays 0 for an unlisted code, so SystemIsEnglish can tell it from a real 9.
  Primary = 0; // a language no message language covers
  for (const LangCode& lc : kLangCodes)
    if (lang == lc.iso) Primary = lc.primary;
  if (Primary == 4) Sub = ChineseSubLanguage(territory);
}

void IEGetSystemLanguageId(int32_t& Primary, int32_t& Sub) {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // An empty variable counts as unset, so the search moves on; the first non-empty one decides,
    // even if its language is unlisted.
    if (v && *v) {
      IELocaleToLangId(v, Primary, Sub);
      return;
    }
  }
  Primary = 9;
  Sub = 1;
}

// Ids without a case of their own, such as 13 (Hebrew) or 0, fall back to English.
TMsgLanguage IEMsgLanguageFromLangId(int32_t Primary, int32_t Sub) {
  switch (Primary) {
  case 1:
    return msArabic;
  case 4:
    if (Sub == 2) return msChinese;
    if (Sub == 1) return msChineseTraditional;
    // Hong Kong, Singapore and Macao end here, so CurrentMsgLanguage can itself return msSystem.
    return msSystem;
  case 5:
    return msCzech;
  case 6:
    return msDanish;
  case 7:
    return msGerman;
  case 8:
    return msGreek;
  case 10:
    return msSpanish;
  case 11:
    return msFinnish;
  case 12:
    return msFrench;
  case 14:
    return msHungarian;
  case 16:
    return msItalian;
  case 17:
    return msJapanese;
  case 18:
    return msKorean;
  case 19:
    return msDutch;
  case 20:
    return msNorwegian;
  case 21:
    return msPolish;
  case 22:
    return msPortuguese;
  case 25:
    return msRussian;
  case 26:
    return msSerbian;
  case 29:
    return msSwedish;
  case 31:
    return msTurkish;
  case 36:
    return msSlovenian;
  case 41:
    return msFarsi;
  default:
    return msEnglish;
  }
}

namespace {
// Also true when no locale variable is set or the locale is "C", as both yield 9.
bool SystemIsEnglish() {
  int32_t primary = 0, sub = 0;
  IEGetSystemLanguageId(primary, sub);
  return primary == 9;
}
} // namespace

// Gives the stored choice, which may be msSystem; CurrentMsgLanguage resolves it.
TMsgLanguage TIEGlobalSettings::MsgLanguage() const {
  return D().fMsgLanguage;
}

void TIEGlobalSettings::SetMsgLanguage(TMsgLanguage v) {
  TIEGlobalSettingsData& d = D();
  // Setting the same value again neither loads the library nor calls UpdateLanguage.
  if (d.fMsgLanguage == v) return;
  // An English system has no translations of its own: the language library supplies them.
  if (v != msEnglish && v != msSystem && SystemIsEnglish()) IELoadLanguageLibrary();
  // Stored before UpdateLanguage runs, so that the update works from the new choice.
  d.fMsgLanguage = v;
  UpdateLanguage();
}

// Nothing is cached: under msSystem each call reads the environment again.
TMsgLanguage TIEGlobalSettings::CurrentMsgLanguage() const {
  const TMsgLanguage lang = D().fMsgLanguage;
  if (lang != msSystem) return lang;
  int32_t primary = 0, sub = 0;
  IEGetSystemLanguageId(primary, sub);
  return IEMsgLanguageFromLangId(primary, sub);
}

// Under msSystem this tests the system's id, not the resolved language: a Hebrew system gives
// false here although CurrentMsgLanguage returns msEnglish.
bool TIEGlobalSettings::MsgLanguage_IsEnglish() const {
  const TMsgLanguage lang = D().fMsgLanguage;
  return lang == msEnglish || (lang == msSystem && SystemIsEnglish());
}

// Written out by hand, so a new message language must be added here as well as in
// IEMsgLanguageFromLangId and, if its code is absent, kLangCodes.
TMsgLanguages TIEGlobalSettings::GetLanguages() const {
  return {msSystem,   msEnglish, msArabic,    msChinese,   msChineseTraditional,
          msCzech,    msDanish,  msDutch,     msFarsi,     msFinnish,
          msFrench,   msGerman,  msGreek,     msHungarian, msItalian,
          msJapanese, msKorean,  msNorwegian, msPolish,    msPortuguese,
          msRussian,  msSerbian, msSlovenian, msSpanish,   msSwedish,
          msTurkish};
}

void TIEGlobalSettings::SetLanguageWord(TMsgLanguage lang, TMsgLanguageWords msg, const std::string& trans) {
  IESetCustomWord(lang, msg, trans);
}
void TIEGlobalSettings::SetLanguageWordA(TMsgLanguage lang, TMsgLanguageWords msg, const std::string& trans) {
  IESetCustomWordA(lang, msg, trans);
}
// Takes no language, unlike the setters; the choice is left to LookupMessageWord.
std::string TIEGlobalSettings::GetLanguageWord(TMsgLanguageWords msg) const {
  return LookupMessageWord(msg);
}
