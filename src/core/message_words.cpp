// Message-word lookup, custom words and the language-library bridge.
#include "core/message_words.h"
#include "platform/rtl/unicode.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "core/settings_data.h"

namespace {

// The English table, the custom words and the library entry are shared by the GUI thread and
// by lookups from worker threads; one lock keeps them consistent. Handlers and the library are
// called outside it, so they may look words up themselves.
std::mutex gWordsLock;
std::vector<std::string> gTable; // empty = not built
uint8_t gTableLanguage = IENoWordTable;
std::vector<TCustomizedWord> gCustomWords;
TIEMsgWordEntry gLibraryEntry; // set while a language library is loaded

// Writes the msEnglish custom words over their table entries (lock held).
void ApplyEnglishCustomWords() {
  if (gTable.empty()) return;
  for (const TCustomizedWord& w : gCustomWords)
    if (w.Language == msEnglish && w.Word < IEMsgWordCount) gTable[w.Word] = w.Translation;
}

// Builds the table at the first lookup (lock held).
void EnsureTable() {
  if (!gTable.empty()) return;
  gTable.assign(IEEnglishWordTable, IEEnglishWordTable + IEMsgWordCount);
  gTableLanguage = msEnglish;
  ApplyEnglishCustomWords();
}

const char* IconvName(int32_t codePage) {
  switch (codePage) {
  case 1250:
    return "CP1250";
  case 1251:
    return "CP1251";
  case 1253:
    return "CP1253";
  case 1254:
    return "CP1254";
  case 1256:
    return "CP1256";
  case 932:
    return "CP932";
  case 936:
    return "CP936";
  case 949:
    return "CP949";
  case 950:
    return "CP950";
  default:
    return "CP1252";
  }
}

} // namespace

// ---- Code pages ----

int32_t IEMsgLanguageCodePage(TMsgLanguage Language) {
  switch (Language) {
  case msSystem:
    return 0;
  case msPolish:
  case msCzech:
  case msHungarian:
  case msSerbian:
  case msSlovenian:
    return 1250;
  case msGreek:
    return 1253;
  case msRussian:
    return 1251;
  case msTurkish:
    return 1254;
  case msFarsi:
  case msArabic:
    return 1256;
  case msJapanese:
    return 932;
  case msChinese:
    return 936;
  case msChineseTraditional:
    return 950;
  case msKorean:
    return 949;
  default:
    return 1252; // English and the other Western European languages, msUser
  }
}

std::string IEAnsiToUtf8(const std::string& Text, int32_t CodePage) {
  std::string out;
  if (Text.empty()) return out;
  iconv_t cd = iconv_open("UTF-8", IconvName(CodePage));
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter installed: keep ASCII, mark the rest.
    for (unsigned char c : Text)
      IEAppendUtf8(out, c < 0x80 ? c : IEReplacementChar);
    return out;
  }
  char* in = const_cast<char*>(Text.data());
  size_t inLeft = Text.size();
  char buf[256];
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue; // output buffer full: go on
    // An undefined byte (EILSEQ) or a cut multibyte sequence at the end (EINVAL).
    IEAppendUtf8(out, IEReplacementChar);
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

// ---- Custom words ----

void IESetCustomWord(TMsgLanguage Language, TMsgLanguageWords Word, const std::string& Text) {
  std::lock_guard<std::mutex> lock(gWordsLock);
  auto it = std::find_if(gCustomWords.begin(), gCustomWords.end(),
                         [&](const TCustomizedWord& w) { return w.Language == Language && w.Word == Word; });
  if (it != gCustomWords.end())
    it->Translation = Text;
  else
    gCustomWords.push_back({Language, Word, Text});
  ApplyEnglishCustomWords();
}

void IESetCustomWordA(TMsgLanguage Language, TMsgLanguageWords Word, const std::string& AnsiText) {
  int32_t cp = IEMsgLanguageCodePage(Language);
  if (cp == 0) {
    // The system's code page: the one of the system's language.
    int32_t primary = 0, sub = 0;
    IEGetSystemLanguageId(primary, sub);
    cp = IEMsgLanguageCodePage(IEMsgLanguageFromLangId(primary, sub));
  }
  IESetCustomWord(Language, Word, IEAnsiToUtf8(AnsiText, cp));
}

std::vector<TCustomizedWord> IEGetCustomWords() {
  std::lock_guard<std::mutex> lock(gWordsLock);
  return gCustomWords;
}

// ---- Table state ----

uint8_t IEMessageWordTableLanguage() {
  std::lock_guard<std::mutex> lock(gWordsLock);
  return gTableLanguage;
}

void IESetMessageWordTableLanguage(uint8_t Language) {
  std::lock_guard<std::mutex> lock(gWordsLock);
  gTableLanguage = Language;
  if (Language == IENoWordTable) gTable.clear();
}

void IEReleaseMessageWords() {
  std::lock_guard<std::mutex> lock(gWordsLock);
  gTable.clear();
  gTableLanguage = IENoWordTable;
  gCustomWords.clear();
}

// ---- Language library ----

bool IELoadLanguageLibrary(const std::string& /*Folder*/) {
  std::lock_guard<std::mutex> lock(gWordsLock);
  // "ielang32.dll" is a Windows library: nothing here can load it, so only a library whose
  // entry a platform binding registered counts as loaded.
  return static_cast<bool>(gLibraryEntry);
}

bool IELanguageLibraryAvailable() {
  return IELoadLanguageLibrary();
}

void IEBindLanguageLibrary(TIEMsgWordEntry Entry) {
  const bool loaded = static_cast<bool>(Entry);
  {
    std::lock_guard<std::mutex> lock(gWordsLock);
    gLibraryEntry = std::move(Entry);
  }
  TIEGlobalSettings* s = GetGlobalSettings();
  TIEPlugIns active = s->ActivePlugIns();
  if (loaded)
    active.Include(iepiLanguages);
  else
    active.Exclude(iepiLanguages);
  s->SetActivePlugIns(active);
}

void IEUnloadLanguageLibrary() {
  std::lock_guard<std::mutex> lock(gWordsLock);
  gLibraryEntry = nullptr;
}

// ---- Lookup ----

std::string LookupMessageWord(TMsgLanguageWords Word) {
  const TMsgLanguage lang = GetGlobalSettings()->CurrentMsgLanguage();
  const bool inTable = Word < IEMsgWordCount;
  std::string text;
  TIEMsgWordEntry library;
  {
    std::lock_guard<std::mutex> lock(gWordsLock);
    EnsureTable();
    if (inTable && lang == msEnglish) text = gTable[Word]; // English custom words are in it
    if (lang != msEnglish) library = gLibraryEntry;
  }
  if (inTable && lang != msEnglish) {
    if (library) text = IEUtf16ToUtf8(library(lang, Word));
    std::lock_guard<std::mutex> lock(gWordsLock);
    EnsureTable(); // the table may have been dropped meanwhile
    if (text.empty()) text = gTable[Word];
    for (const TCustomizedWord& w : gCustomWords) {
      if (w.Language == lang && w.Word == Word) {
        text = w.Translation;
        break;
      }
    }
  }
  for (TIEGlobalSettings* s : IEGlobalSettingsInstances())
    if (s->OnGetLanguageWord) s->OnGetLanguageWord(Word, text);
  return text;
}
