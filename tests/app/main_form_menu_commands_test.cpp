// The context menus of the window's image view and thumbnail strip run the window's own commands
// where it has them, enabled as its menu items are; the rest run the view's own.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "view/vevozad_view.h"
#include "view/view_menus.h"

namespace main_form_menu_commands_test {

namespace fs = std::filesystem;

class WindowMenus : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    fs::create_directories(Dir("pics"));
    apptest::WritePng(Dir("pics/a.png"), 64, 48, 1);
    apptest::WritePng(Dir("pics/b.png"), 30, 20, 2);
    fForm = apptest::ShowForm<TMainForm>({Dir("pics/a.png")});
    ASSERT_EQ(fForm->PageCount(), 1);
  }
  void TearDown() override {
    if (fForm) {
      if (fForm->ActiveVevozAdView()->Modified()) fScript.Press("No");
      fForm->close();
      apptest::PumpEvents();
      fForm.reset();
    }
    apptest::TAppFixture::TearDown();
  }
  std::unique_ptr<TMainForm> fForm;
  apptest::TDialogScript fScript;
};

TEST_F(WindowMenus, TheViewsEntriesAreTheWindowsCommands) {
  TVevozAdView* v = fForm->ActiveVevozAdView();
  // The states are the window's items': Cut waits for a selection, Copy does not.
  for (const auto& [command, item] : std::vector<std::pair<int32_t, const char*>>{
           {iecmdCut, "miCut"}, {iecmdCopy, "miCopy"}, {iecmdUndo, "miUndo"}, {iecmdRotateLeft, "RotateLeft1"}})
    EXPECT_EQ(v->MenuCommandEnabled(command), fForm->Action(item)->isEnabled()) << item;
  EXPECT_FALSE(v->MenuCommandEnabled(iecmdCut));
  apptest::TriggerAction(fForm.get(), "SelectAll1");
  EXPECT_TRUE(v->MenuCommandEnabled(iecmdCut));
  // The window's quarter turn: the picture counts as changed, and the window's Undo follows.
  v->ExecuteMenuCommand(iecmdRotateLeft);
  apptest::FinishFileWork(fForm.get());
  EXPECT_EQ(v->IEBitmap()->Width(), 48);
  EXPECT_TRUE(v->Modified());
  EXPECT_EQ(fForm->windowTitle().toStdString(), "a.png * - Pixmora");
  EXPECT_TRUE(v->MenuCommandEnabled(iecmdUndo));
  // An entry the window has no item for runs the view's own command.
  v->ExecuteMenuCommand(iecmdDeselect);
  EXPECT_FALSE(v->Selected());
}

TEST_F(WindowMenus, TheStripsMenuIsOnAndSortsAsTheWindowDoes) {
  fForm->SyncThumbnailStrip(Dir("pics/a.png"));
  apptest::PumpEvents();
  TVevozAdMView* strip = fForm->ThumbnailStrip();
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->PopupMenus(), (TIEMPopupModes{impDefault, impSelection}));
  ASSERT_EQ(strip->ImageCount(), 2);
  ASSERT_TRUE(strip->MenuCommandEnabled(iemcmdSortByDate));
  strip->ExecuteMenuCommand(iemcmdSortByDate);
  apptest::PumpEvents();
  EXPECT_TRUE(fForm->Action("DateandTime1")->isChecked());
  EXPECT_EQ(fForm->Settings().FileListSorting, 3);
}

}  // namespace main_form_menu_commands_test
