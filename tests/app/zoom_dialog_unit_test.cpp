// What the zoom dialog's unit offers besides the dialog: the filter list, the special folders and
// reloading the file an I/O component names.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QStandardPaths>

#include "app/app_dialogs.h"
#include "app/app_files.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"

namespace {

class ZoomDialogUnit : public apptest::TAppFixture {};

TEST_F(ZoomDialogUnit, TheFilterListHoldsTheNineteenNamesInOrder) {
  QComboBox combo;
  combo.addItem("left over");
  FillFilterCombo(&combo);
  ASSERT_EQ(combo.count(), 19);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(combo.itemText(i).toStdString(), ResampleFilterName(i)) << i;
  EXPECT_EQ(combo.itemText(18).toStdString(), "High Quality Bicubic (WIC)");
}

TEST_F(ZoomDialogUnit, SpecialFoldersMapToThisSystemsPlaces) {
  struct TCase {
    int32_t CSIDL;
    std::string Expected;
  } cases[] = {
      {38, "/usr/bin"},
      {42, "/usr/bin"},
      {5, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()},
      {39, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString()},
      {16, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString()},
      {26, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString()},
      {36, ""}, // the Windows folder has no counterpart
      {-1, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(GetSpecialFolderPath(c.CSIDL), c.Expected) << c.CSIDL;
}

TEST_F(ZoomDialogUnit, ReloadingReadsTheNamedFileAgainAndFailsQuietly) {
  apptest::TDialogScript script; // any message box would fail the test
  TIEBitmap bmp;
  TVevozAdIO io;
  io.SetAttachedIEBitmap(&bmp);
  EXPECT_FALSE(ReloadCurrentFile(&io)); // no file name
  apptest::WritePng(Dir("a.png"), 30, 20);
  ASSERT_TRUE(io.LoadFromFile(Dir("a.png"), true));
  bmp.Allocate(5, 5, ie24RGB);
  EXPECT_TRUE(ReloadCurrentFile(&io));
  EXPECT_EQ(bmp.Width(), 30);
  EXPECT_EQ(bmp.Height(), 20);
  std::filesystem::remove(Dir("a.png"));
  EXPECT_FALSE(ReloadCurrentFile(&io));
  EXPECT_TRUE(script.Messages.empty());
}

} // namespace
