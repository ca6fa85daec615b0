// The remembered settings and the interface language table.
#include <gtest/gtest.h>

#include "app/app_settings.h"
#include "app/translation.h"
#include "app_test_support.h"
#include "platform/rtl/registry.h"

namespace {

// Checks that settings survive a save and a load, that bad stored values are not taken over, and
// that text stays English when no translation applies. The settings tests fill the store through
// SaveSettings, through TRegistry or as raw text, and then load it into a fresh structure. The
// translation functions share one loaded table and one selected column, so a test loads a table,
// selects a language and only then translates.
class AppSettings : public apptest::TAppFixture {};

TEST_F(AppSettings, FirstStartKeepsDefaultsAndValuesRoundTrip) {
  TAppSettings s;
  // With nothing stored yet the load answers False and leaves the defaults in place.
  EXPECT_FALSE(LoadSettings(s));
  EXPECT_EQ(s.JPEG_Quality, 85);
  EXPECT_EQ(s.FileListSorting, 1);
  EXPECT_EQ(s.BackgroundNormal, 13027019);
  EXPECT_TRUE(s.ShowTips);

  s.JPEG_Quality = 40;
  s.J2000_Rate = 0.5;
  s.CurrentFontName = "DejaVu Sans";
  s.CurrentRuler = 3;
  s.ExternalEditor2 = "/usr/bin/gimp";
  s.StayOnTop = true;
  s.Maximized = true;
  ASSERT_TRUE(SaveSettings(s));
  TAppSettings r;
  ASSERT_TRUE(LoadSettings(r));
  EXPECT_EQ(r.JPEG_Quality, 40);
  EXPECT_DOUBLE_EQ(r.J2000_Rate, 0.5);
  EXPECT_EQ(r.CurrentFontName, "DejaVu Sans");
  EXPECT_EQ(r.CurrentRuler, 3);
  EXPECT_EQ(r.ExternalEditor2, "/usr/bin/gimp");
  EXPECT_TRUE(r.StayOnTop);
  EXPECT_TRUE(r.Maximized);
}

TEST_F(AppSettings, ExactlyOneTurnsWindowOptionsOnWhileOneOrMoreTurnsTipsOn) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
    // The value 2 separates the two rules: the toolbar needs exactly 1 and reads as off, while the
    // tips need 1 or more and read as on.
    reg.WriteInteger("ShowToolbar", 2);
    reg.WriteInteger("showtips", 2);
    reg.WriteInteger("delayzoomfilter", 0);
    reg.WriteString("JPEG_Quality", "high"); // another type keeps the default
    reg.WriteInteger("window_m", 3);
    reg.CloseKey();
  }
  TAppSettings s;
  ASSERT_TRUE(LoadSettings(s));
  EXPECT_FALSE(s.ShowToolbar);
  EXPECT_TRUE(s.ShowTips);
  EXPECT_FALSE(s.DelayZoomFilter);
  EXPECT_EQ(s.JPEG_Quality, 85);
  EXPECT_FALSE(s.Maximized);
}

TEST_F(AppSettings, CorruptStoreKeepsDefaults) {
  // The file is written directly and not through SaveSettings, so its folder has to exist first.
  std::filesystem::create_directories(Config(""));
  ASSERT_TRUE(pixtest::WriteFileText(TRegistry::RegistryFileName(),
                                     "[Software\\Pixmora]\nJPEG_Quality=int:zz\n\x01\x02garbage\nslideshowdelay=int:-4\n"
                                     "zoomfilter=int:77\n"));
  TAppSettings s;
  LoadSettings(s);
  EXPECT_EQ(s.JPEG_Quality, 85);
  // The stored -4 and 77 are numbers, but neither is taken as it stands.
  EXPECT_EQ(s.SlideshowDelay, 5);
  EXPECT_EQ(s.ZoomFilter, 9);
}

class Translation : public apptest::TAppFixture {
protected:
  std::string Table(const std::string& Body) {
    const std::string f = Dir("transl.dt");
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(pixtest::WriteFileText(f, Body));
    return f;
  }
};

TEST_F(Translation, LooksUpTheSelectedColumnFirstKeyWinsShortRowIgnored) {
  // After the count come the names, the codes and then the rows, with one line per language in
  // each. The byte order mark is a separate literal because its last hex escape would otherwise
  // swallow the 2.
  ASSERT_TRUE(LoadTranslationTable(Table("\xEF\xBB\xBF" "2\r\nEnglish\r\nDeutsch\r\nen\r\nde\r\nFile\r\nDatei\r\n"
                                         "Open\r\n\r\nFile\r\nAkte\r\nLonely\r\n")));
  EXPECT_EQ(LanguageCount(), 2);
  EXPECT_EQ(LanguageName(1), "Deutsch");
  EXPECT_EQ(Translate("File"), "File"); // English: no lookup
  // Language codes match in any case, unlike the keys.
  SelectLanguage("DE");
  EXPECT_EQ(SelectedLanguageColumn(), 1);
  EXPECT_EQ(Translate("File"), "Datei");   // the first of two rows
  EXPECT_EQ(Translate("Open"), "Open");    // empty translation
  EXPECT_EQ(Translate("Lonely"), "Lonely"); // the incomplete last row is not a row
  EXPECT_EQ(Translate("en"), "de");        // the code row takes part like any other
  EXPECT_EQ(Translate("file"), "file");    // case-sensitive keys
  SelectLanguage("xx");
  EXPECT_EQ(SelectedLanguageColumn(), 0);
}

TEST_F(Translation, MissingOrMalformedTablesLeaveEnglish) {
  EXPECT_FALSE(LoadTranslationTable(Dir("none.dt")));
  // The count line in turn is a word, missing, zero, negative and a number with text after it.
  for (const char* body : {"two\nEnglish\nDeutsch\nen\nde\n", "", "0\n", "-3\na\nb\n", "2 x\nA\nB\nen\nde\n"}) {
    EXPECT_FALSE(LoadTranslationTable(Table(body))) << body;
    SelectLanguage("de");
    EXPECT_EQ(Translate("File"), "File");
    EXPECT_EQ(LanguageCount(), 0);
  }
  EXPECT_EQ(LanguageCodeOfLocaleName("de"), "de");
  // A locale's language is not always the table's code: zh becomes cn, while ru and uk fall back
  // to en.
  EXPECT_EQ(LanguageCodeOfLocaleName("zh"), "cn");
  EXPECT_EQ(LanguageCodeOfLocaleName("ru"), "en");
  EXPECT_EQ(LanguageCodeOfLocaleName("uk"), "en");
}

} // namespace
