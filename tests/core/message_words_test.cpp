/*
 * Checks how a message id becomes UTF-8 text. A custom word for the current language wins, then a
 * non-empty answer from the bound language library, then the English table, and the handlers of
 * the settings instances may rewrite the result last. Words, library, table and settings are
 * shared state behind free functions, so the fixture clears them around each test. The tests then
 * pick a language, add words or a stub library in either order, and look up ids. Other cases cover
 * code page conversion and the numbering of the ids.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/message_words.h"
#include "core/settings.h"

namespace {

// Fresh settings, no word table, no custom words and no language library for every test.
class MessageWords : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Runs from both SetUp and TearDown: the first call removes what earlier tests in the same
  // process left behind, the second keeps a bound stub or a custom word from reaching later ones.
  static void Reset() {
    IEUnloadLanguageLibrary();
    IEReleaseMessageWords();
    IEFreeGlobalSettings();
  }
  // The choice lives in the global settings, which Reset frees, so a test that depends on a
  // language has to choose it itself.
  static void UseLanguage(TMsgLanguage lang) { GetGlobalSettings()->SetMsgLanguage(lang); }
};

TEST_F(MessageWords, EnglishTexts) {
  UseLanguage(msEnglish);
  struct Case {
    TMsgLanguageWords id;
    const char* text;
  };
  // The sample favours texts that are easily damaged: format placeholders that must come back
  // unexpanded, the degree sign as its two UTF-8 bytes, and blanks at the start or end that must
  // not be trimmed.
  const Case cases[] = {
      {IEMsg_Preview, "Preview"},
      {IEMsg_Source, "Original"},
      {IEMsg_LockPreview, "Lock preview"},
      {IEMsg_AdjustBrightnessContrastSaturation, "Adjust Brightness/Contrast/Saturation"},
      {IEMsg_16M, "16M"},
      {IEMsg_ResizeCanvasXX, "Resize Canvas to %dx%d"},
      {IEMsg_XIsNotAValidFolder, "\"%s\" is not a valid folder"},
      {IEMsg_Rotate180, "Rotate 180\xC2\xB0"},
      {IEMsg_ZoomToX, "Zoom to %d%%"},
      {IEMsg_AlignSelectedLayersToTheEdgeOfTheLeftmostLayer,
       " Align selected layers to the edge of the left-most layer"},
      {IEMsg_AlignTextToCenter, "Align text to center "},
      {IEMsg_SpecifyPasswordFor_File, "Specify Password for %s File"},
      {IEMsg_SpecifyPassword, "Specify Password"},
      {IEMsg_UseMouseToWarpTheImage, "Use mouse to warp the image"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LookupMessageWord(c.id), c.text) << c.id;
}

TEST_F(MessageWords, IdsAndTable) {
  // Ids run from 0 to 927 and index the table directly. Fixed numbers at several places catch a
  // word inserted or removed in the middle, which would shift every later id against its text.
  EXPECT_EQ(IEMsgWordCount, 928);
  EXPECT_EQ(IEMsg_Preview, 0);
  EXPECT_EQ(IEMsg_Source, 1);
  EXPECT_EQ(IEMsg_ResizeCanvasXX, 212);
  EXPECT_EQ(IEMsg_XIsNotAValidFolder, 302);
  EXPECT_EQ(IEMsg_Rotate180, 440);
  EXPECT_EQ(IEMsg_SpecifyPasswordFor_File, 918);
  EXPECT_EQ(IEMsg_UseMouseToWarpTheImage, 927);
  for (int i = 0; i < IEMsgWordCount; ++i) {
    // The assertion stops the test here, because strlen on a null entry would crash.
    ASSERT_NE(IEEnglishWordTable[i], nullptr) << i;
    EXPECT_GT(std::strlen(IEEnglishWordTable[i]), 0u) << i;
  }
  // Exactly the eight texts 624 to 631 begin with a blank, and only 686 ends with one.
  for (int i = 0; i < IEMsgWordCount; ++i) {
    const std::string t = IEEnglishWordTable[i];
    // Comparing two truth values checks both directions: 624 must begin with a blank, and 623 must
    // not.
    EXPECT_EQ(t.front() == ' ', i >= 624 && i <= 631) << i;
    EXPECT_EQ(t.back() == ' ', i == 686) << i;
  }
}

TEST_F(MessageWords, OtherLanguageWithoutLibraryIsEnglish) {
  UseLanguage(msItalian);
  EXPECT_FALSE(IELanguageLibraryAvailable());
  for (int i = 0; i < IEMsgWordCount; ++i)
    ASSERT_EQ(LookupMessageWord(static_cast<TMsgLanguageWords>(i)), IEEnglishWordTable[i]) << i;
  // msUser without any custom words ends at the English text too.
  UseLanguage(msUser);
  EXPECT_EQ(LookupMessageWord(IEMsg_Cancel), "Cancel");
}

TEST_F(MessageWords, CustomWordWinsOverLibraryAndEnglish) {
  UseLanguage(msItalian);
  // The stub stands in for a real library. It answers two Italian words and returns an empty
  // string otherwise, which counts as no answer, so the lookup moves on to English.
  IEBindLanguageLibrary([](int32_t lang, int32_t word) -> std::u16string {
    if (lang != msItalian) return u"";
    if (word == IEMsg_Preview) return u"Anteprima";
    if (word == IEMsg_OK) return u"Va bene";
    return u""; // no answer
  });
  EXPECT_TRUE(IELanguageLibraryAvailable());
  EXPECT_TRUE(GetGlobalSettings()->ActivePlugIns().Contains(iepiLanguages));
  EXPECT_EQ(LookupMessageWord(IEMsg_OK), "Va bene");
  EXPECT_EQ(LookupMessageWord(IEMsg_Cancel), "Cancel"); // empty answer: English

  // The stub still offers "Anteprima" for this id, so getting the longer text back proves that the
  // custom word is asked first.
  GetGlobalSettings()->SetLanguageWord(msItalian, IEMsg_Preview, "Anteprima mia");
  EXPECT_EQ(LookupMessageWord(IEMsg_Preview), "Anteprima mia");
  // Custom words of other languages are ignored.
  GetGlobalSettings()->SetLanguageWord(msGerman, IEMsg_Cancel, "Abbrechen");
  EXPECT_EQ(LookupMessageWord(IEMsg_Cancel), "Cancel");
  EXPECT_EQ(GetGlobalSettings()->GetLanguageWord(IEMsg_Cancel), "Cancel");
}

TEST_F(MessageWords, LibraryTextIsConvertedFromUtf16) {
  UseLanguage(msRussian);
  IEBindLanguageLibrary([](int32_t, int32_t word) -> std::u16string {
    // Eight UTF-16 units, each a Cyrillic letter that takes two bytes in UTF-8, so 16 bytes are
    // expected.
    if (word == IEMsg_Preview) return u"\u041F\u0440\u043E\u0441\u043C\u043E\u0442\u0440";
    if (word == IEMsg_OK) return u"\U0001F600";                           // a surrogate pair
    // Built by count and value. Half a pair has no UTF-8 form, so U+FFFD, the bytes EF BF BD,
    // takes its place.
    if (word == IEMsg_Cancel) return std::u16string(1, char16_t(0xD800)); // a lone surrogate
    return u"";
  });
  EXPECT_EQ(LookupMessageWord(IEMsg_Preview),
            "\xD0\x9F\xD1\x80\xD0\xBE\xD1\x81\xD0\xBC\xD0\xBE\xD1\x82\xD1\x80");
  EXPECT_EQ(LookupMessageWord(IEMsg_OK), "\xF0\x9F\x98\x80");
  EXPECT_EQ(LookupMessageWord(IEMsg_Cancel), "\xEF\xBF\xBD");
  IEUnloadLanguageLibrary();
  EXPECT_EQ(LookupMessageWord(IEMsg_Preview), "Preview");
}

TEST_F(MessageWords, EnglishCustomWordBeforeAndAfterTheTableIsBuilt) {
  // Nothing is built until a lookup needs it. The custom word below is therefore stored before the
  // table exists, and the first lookup has to merge it in.
  EXPECT_EQ(IEMessageWordTableLanguage(), IENoWordTable);
  IESetCustomWord(msEnglish, IEMsg_Cancel, "Abort");
  UseLanguage(msEnglish);
  EXPECT_EQ(LookupMessageWord(IEMsg_Cancel), "Abort");
  EXPECT_EQ(IEMessageWordTableLanguage(), msEnglish);
  // Once the table exists, a new English word shows at once.
  IESetCustomWord(msEnglish, IEMsg_OK, "Fine");
  EXPECT_EQ(LookupMessageWord(IEMsg_OK), "Fine");
  // Dropping the table rebuilds it with the custom words on the next lookup.
  IESetMessageWordTableLanguage(IENoWordTable);
  EXPECT_EQ(IEMessageWordTableLanguage(), IENoWordTable);
  EXPECT_EQ(LookupMessageWord(IEMsg_OK), "Fine");
  EXPECT_EQ(LookupMessageWord(IEMsg_Preview), "Preview");
  // English custom words also stand in for other languages' missing texts.
  UseLanguage(msSpanish);
  // Spanish has no custom word and no library here, so the lookup reaches the English text, which
  // by now is "Abort" and not "Cancel".
  EXPECT_EQ(LookupMessageWord(IEMsg_Cancel), "Abort");
}

TEST_F(MessageWords, StoringTwiceKeepsOneRecord) {
  IESetCustomWord(msItalian, IEMsg_Hue, "Tinta");
  IESetCustomWord(msGerman, IEMsg_Hue, "Farbton");
  // Language and word together form the key. This third call replaces the text of the first record
  // in place, so two records remain and the Italian one stays in front of the German one.
  IESetCustomWord(msItalian, IEMsg_Hue, "Tonalita");
  const auto words = IEGetCustomWords();
  // Must be an assertion, since the lines below index the vector.
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].Language, msItalian);
  EXPECT_EQ(words[0].Word, IEMsg_Hue);
  EXPECT_EQ(words[0].Translation, "Tonalita");
  EXPECT_EQ(words[1].Language, msGerman);
  UseLanguage(msItalian);
  EXPECT_EQ(LookupMessageWord(IEMsg_Hue), "Tonalita");
}

TEST_F(MessageWords, AnsiCustomWordsUseTheLanguageCodePage) {
  TIEGlobalSettings* s = GetGlobalSettings();
  // Five languages hold a text for the same word at once. Each is converted with the code page of
  // the language it is stored under, not of the one in use, as no language has been chosen yet.
  s->SetLanguageWordA(msRussian, IEMsg_Preview, "\xCF\xF0\xE8\xE2\xE5\xF2");
  s->SetLanguageWordA(msPolish, IEMsg_Preview, "\xB9");
  // Two bytes that form one double-byte character, so a byte-by-byte conversion would give the
  // wrong text.
  s->SetLanguageWordA(msJapanese, IEMsg_Preview, "\x82\xA0");
  s->SetLanguageWordA(msGreek, IEMsg_Preview, "\xE1");
  s->SetLanguageWordA(msGerman, IEMsg_Preview, "\xFC\x80");
  UseLanguage(msRussian);
  EXPECT_EQ(LookupMessageWord(IEMsg_Preview), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
  UseLanguage(msPolish);
  EXPECT_EQ(LookupMessageWord(IEMsg_Preview), "\xC4\x85"); // a with ogonek
  UseLanguage(msJapanese);
  EXPECT_EQ(LookupMessageWord(IEMsg_Preview), "\xE3\x81\x82"); // hiragana a
  UseLanguage(msGreek);
  EXPECT_EQ(LookupMessageWord(IEMsg_Preview), "\xCE\xB1"); // alpha
  UseLanguage(msGerman);
  EXPECT_EQ(LookupMessageWord(IEMsg_Preview), "\xC3\xBC\xE2\x82\xAC"); // u-umlaut, euro
}

TEST_F(MessageWords, BadAnsiBytesBecomeReplacementCharacters) {
  // 0x98 is undefined in code page 1251; a lead byte at the end of Shift-JIS text is cut short.
  EXPECT_EQ(IEAnsiToUtf8("a\x98"
                         "b",
                         1251),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(IEAnsiToUtf8("a\x82", 932), "a\xEF\xBF\xBD");
  EXPECT_EQ(IEAnsiToUtf8("", 1252), "");
  EXPECT_EQ(IEAnsiToUtf8("\xE9", 12345), "\xC3\xA9"); // unknown code page: 1252
  // Each of the 1000 bytes grows to two, so the output must be able to become longer than the
  // input.
  std::string longText(1000, '\xE9');
  EXPECT_EQ(IEAnsiToUtf8(longText, 1252).size(), 2000u);
}

TEST_F(MessageWords, CodePages) {
  struct Case {
    TMsgLanguage lang;
    int32_t cp;
  };
  const Case cases[] = {
      {msSystem, 0},       {msEnglish, 1252}, {msItalian, 1252},
      {msNorwegian, 1252}, {msUser, 1252},    {msPolish, 1250},
      {msSlovenian, 1250}, {msGreek, 1253},   {msRussian, 1251},
      {msTurkish, 1254},   {msFarsi, 1256},   {msArabic, 1256},
      {msJapanese, 932},   {msChinese, 936},  {msChineseTraditional, 950},
      {msKorean, 949},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IEMsgLanguageCodePage(c.lang), c.cp) << c.lang;
}

TEST_F(MessageWords, HandlersRunInInstanceOrder) {
  UseLanguage(msEnglish);
  TIEGlobalSettings* master = GetGlobalSettings();
  // Created after the master, so its handler runs second. As a local it is gone before TearDown
  // frees the global settings.
  TIEGlobalSettings second;
  master->OnGetLanguageWord = [](TMsgLanguageWords msg, std::string& word) {
    if (msg == IEMsg_OK) word += "!";
  };
  second.OnGetLanguageWord = [](TMsgLanguageWords msg, std::string& word) {
    if (msg == IEMsg_OK) word = "[" + word + "]";
    if (msg == IEMsg_Cancel) word.clear(); // an empty text is returned as it is
  };
  // "OK" becomes "OK!" in the master's handler and "[OK!]" in the second. The opposite order would
  // give "[OK]!".
  EXPECT_EQ(LookupMessageWord(IEMsg_OK), "[OK!]");
  EXPECT_EQ(LookupMessageWord(IEMsg_Cancel), "");
  EXPECT_EQ(LookupMessageWord(IEMsg_Hue), "Hue");
}

TEST_F(MessageWords, IdsOutsideTheTableGiveEmptyText) {
  UseLanguage(msEnglish);
  // 928 is the first id past the end, the usual off-by-one case.
  EXPECT_EQ(LookupMessageWord(static_cast<TMsgLanguageWords>(928)), "");
  UseLanguage(msItalian);
  // The path for other languages needs the range check as well, because it falls back to the same
  // English table.
  EXPECT_EQ(LookupMessageWord(static_cast<TMsgLanguageWords>(65535)), "");
  IESetCustomWord(msEnglish, static_cast<TMsgLanguageWords>(1000), "out of range"); // ignored by the table
  UseLanguage(msEnglish);
  EXPECT_EQ(LookupMessageWord(static_cast<TMsgLanguageWords>(1000)), "");
}

TEST_F(MessageWords, LanguageLibraryIsAbsentHere) {
  EXPECT_FALSE(IELanguageLibraryAvailable());
  // A path that does not exist must give a plain false and leave the lookup working.
  EXPECT_FALSE(IELoadLanguageLibrary("/nonexistent"));
  TIEGlobalSettings* s = GetGlobalSettings();
  EXPECT_FALSE(s->RegisterPlugIns(TIEPlugIns{iepiLanguages}).Contains(iepiLanguages));
  // Choosing a language on an English system tries the library and carries on without it.
  s->SetMsgLanguage(msFrench);
  EXPECT_EQ(LookupMessageWord(IEMsg_Preview), "Preview");
  EXPECT_FALSE(s->ActivePlugIns().Contains(iepiLanguages));
}

} // namespace
