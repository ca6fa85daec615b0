// Name comparison in the locale's order and the places a drives listing shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/drives.h"
#include "platform/gui/locale_compare.h"
#include "support/gui_app.h"

namespace {

class LocaleCompare : public pixtest::TGuiSuite<"locale_compare_test"> {};

TEST_F(LocaleCompare, DigitsByValueAndCaseOnlyWhenAsked) {
  struct TCase {
    const char *A, *B;
    bool CaseSensitive, Digits;
    int Sign;
  };
  const TCase cases[] = {
      {"img2.jpg", "img10.jpg", false, true, -1},  {"img2.jpg", "img10.jpg", false, false, 1},
      {"a.jpg", "B.jpg", false, false, -1},        {"a.jpg", "B.jpg", true, false, -1},
      {"photo.JPG", "photo.jpg", false, false, 0}, {"photo.JPG", "photo.jpg", true, false, 1},
      {"x", "x", true, true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " / " + c.B);
    const int r = IELocaleCompare(c.A, c.B, c.CaseSensitive, c.Digits);
    EXPECT_EQ(r < 0 ? -1 : (r > 0 ? 1 : 0), c.Sign);
    EXPECT_EQ(-IELocaleCompare(c.B, c.A, c.CaseSensitive, c.Digits), r);
  }
  EXPECT_LT(IENaturalCompare("file2", "FILE10"), 0);
  EXPECT_EQ(IENaturalCompare("File", "file"), 0);
}

// Sort keys, and their places, must order exactly as the comparison they stand in for, whatever
// the options.
TEST_F(LocaleCompare, SortKeysOrderAsTheComparisonOfTheirNames) {
  const std::vector<std::string> names = {
      "", "img2.png", "img10.png", "IMG2.png", "img02.png", "img2a.png", "img 2.png", "Img10.PNG", "a.jpg",
      "A.jpg", "b.jpg", "B.JPG", "ab", "a b", "a-b", "a_b", "a.b", "café.jpg", "cafe.jpg", "Café.jpg",
      "cafè.jpg", "ćafe.jpg", "résumé", "resume", "Résumé", "naïve", "Ærø", "straße", "strasse", "Ωμέγα.png",
      "άλφα.png", "Άλφα.png", "αλφα10.png", "αλφα9.png", "Фото.png", "фото2.png", "фото10.png", "Ёлка", "ёлка",
      "елка", "日本.png", "0.png", "00.png", "007.png", "7.png", "1e3.png", "x1000000000000000000000.png",
      "x999999999999999999999.png", "~tmp", ".hidden", "Z", "z", "ζ", "Ζ",
      // Bytes that are no UTF-8: keyed as the comparison reads them.
      "\xff\xfe.png", "a\xc3", "a\xc3.png", "\xe2\x82"};
  for (const bool caseSensitive : {false, true}) {
    for (const bool digits : {false, true}) {
      SCOPED_TRACE(std::to_string(caseSensitive) + "/" + std::to_string(digits));
      // Names in one folder order as their names alone do (sorts key only what follows it).
      for (size_t i = 1; i < names.size(); ++i)
        EXPECT_EQ(IELocaleCompare("/home/Δ 2/" + names[i - 1], "/home/Δ 2/" + names[i], caseSensitive, digits),
                  IELocaleCompare(names[i - 1], names[i], caseSensitive, digits))
            << names[i - 1] << " / " << names[i];
      TIELocaleSortKeys keys(caseSensitive, digits);
      for (const std::string& n : names) keys.Add(n);
      ASSERT_EQ(keys.Count(), int32_t(names.size()));
      const std::vector<int32_t> ranks = keys.Ranks();
      ASSERT_EQ(ranks.size(), names.size());
      for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = 0; j < names.size(); ++j) {
          const int k = keys.Compare(int32_t(i), int32_t(j));
          const int sign = k < 0 ? -1 : (k > 0 ? 1 : 0);
          const int expected = IELocaleCompare(names[i], names[j], caseSensitive, digits);
          EXPECT_EQ(sign, expected) << "\"" << names[i] << "\" / \"" << names[j] << "\"";
          EXPECT_EQ(ranks[i] < ranks[j] ? -1 : (ranks[i] > ranks[j] ? 1 : 0), expected)
              << "places of \"" << names[i] << "\" / \"" << names[j] << "\"";
        }
    }
  }
}

// A renewed list copies the keys of names it saw last time and takes their order from the last
// places: its keys and places must be those of a list made from nothing.
TEST_F(LocaleCompare, RenewedSortKeysMatchNewOnes) {
  using TNames = std::vector<std::string>;
  const TNames first = {"img2.png", "img10.png", "IMG2.png", "", "a.jpg", "A.jpg", "café.jpg", "cafe.jpg", "Фото.png", "7"};
  struct TCase {
    const char* What;
    TNames Then;
    bool Ranked;  // whether the first list was ranked before the renewal
    bool CaseSensitive, Digits;
  };
  const TCase cases[] = {
      {"same names", first, true, false, true},
      {"same names, not ranked before", first, false, false, true},
      {"renamed, added, removed and repeated",
       {"img3.png", "img10.png", "A.jpg", "img2.png", "b.jpg", "img2.png", "", "Фото2.png", "cafe.jpg", "07"},
       true,
       false,
       true},
      {"other options", first, true, true, false},
      {"no name seen before", {"x", "y10", "y9"}, true, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TIELocaleSortKeys renewed(false, true);
    for (const std::string& n : first) renewed.Add(n);
    if (c.Ranked) renewed.Ranks();
    renewed.Renew(c.CaseSensitive, c.Digits);
    TIELocaleSortKeys fresh(c.CaseSensitive, c.Digits);
    for (const std::string& n : c.Then) {
      renewed.Add(n);
      fresh.Add(n);
    }
    ASSERT_EQ(renewed.Count(), int32_t(c.Then.size()));
    EXPECT_EQ(renewed.Ranks(), fresh.Ranks());
    for (size_t i = 0; i < c.Then.size(); ++i)
      for (size_t j = 0; j < c.Then.size(); ++j)
        EXPECT_EQ(renewed.Compare(int32_t(i), int32_t(j)), fresh.Compare(int32_t(i), int32_t(j)))
            << c.Then[i] << " / " << c.Then[j];
    // A third list after the renewed one still starts from the right keys.
    renewed.Renew(false, false);
    TIELocaleSortKeys third(false, false);
    for (const std::string& n : first) {
      renewed.Add(n);
      third.Add(n);
    }
    EXPECT_EQ(renewed.Ranks(), third.Ranks());
  }
}

TEST_F(LocaleCompare, DrivePlacesAreExistingFoldersOfRealFileSystems) {
  const auto places = IEListDrivePlaces();
  ASSERT_FALSE(places.empty());
  bool root = false, mounts = false;
  for (const TIEDrivePlace& p : places) {
    SCOPED_TRACE(p.Path);
    EXPECT_TRUE(std::filesystem::is_directory(p.Path));
    // Named folders come first.
    if (!p.NamedFolder) mounts = true;
    else EXPECT_FALSE(mounts);
    EXPECT_NE(p.Path, "/proc");
    EXPECT_NE(p.Path, "/sys");
    root = root || p.Path == "/";
  }
  EXPECT_TRUE(root);
}

}  // namespace
