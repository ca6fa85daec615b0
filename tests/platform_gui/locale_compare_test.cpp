// Name comparison in the locale's order and the places a drives listing shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
