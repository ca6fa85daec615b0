// A folder's images are every file the program opens: Next and Previous step through Photoshop and
// layered files as through any other, and the open dialogs offer the same list.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>

#include <filesystem>

#include "app/main_form.h"
#include "app_test_support.h"
#include "components/vevozad_io.h"
#include "platform/gui/dialogs.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

class MainFormFolder : public apptest::TAppFixture {};

TEST_F(MainFormFolder, NextAndPreviousStepThroughEveryFileTheProgramOpens) {
  fs::create_directories(Dir("pics"));
  apptest::WritePng(Dir("pics/a.png"), 40, 30, 1);
  fs::copy_file(PIXMORA_TESTDATA "/psd/pillow/hopper.psd", Dir("pics/b.psd"));
  {
    TVevozAdView v;
    ASSERT_TRUE(v.IO()->LoadFromFile(Dir("pics/a.png"), true));
    v.LayersAdd(ielkImage, 5, 5, 10, 10);
    v.LayersSaveToFile(Dir("pics/c.pxl"), -1);
  }
  apptest::WritePng(Dir("pics/d.png"), 50, 20, 2);
  ASSERT_TRUE(pixtest::WriteFileText(Dir("pics/e.txt"), "not an image"));
  const std::vector<std::string> order = {"a.png", "b.psd", "c.pxl", "d.png"};
  // With the installed list of extensions and without one.
  for (bool installedList : {true, false}) {
    if (!installedList) fs::remove(Dir("program/supported-extensions.txt"));
    TMainForm f({Dir("pics/a.png")});
    f.show();
    f.FormShow();
    apptest::FinishFileWork(&f);
    for (size_t i = 1; i < order.size(); ++i) {
      f.btnNextClick();
      apptest::FinishFileWork(&f);
      EXPECT_EQ(f.ActivePage()->TheFileName, Dir("pics/" + order[i])) << installedList;
    }
    f.btnNextClick(); // the last: no wrap-around, and the text file is no image
    apptest::FinishFileWork(&f);
    EXPECT_EQ(f.ActivePage()->TheFileName, Dir("pics/d.png")) << installedList;
    for (size_t i = order.size() - 1; i-- > 0;) {
      f.btnPreviousClick();
      apptest::FinishFileWork(&f);
      EXPECT_EQ(f.ActivePage()->TheFileName, Dir("pics/" + order[i])) << installedList;
    }

    // Both open dialogs gather the same files in their first item.
    std::vector<std::string> filters;
    IESetDialogScript([&](TObject* d) {
      filters.push_back(static_cast<TOpenDialog*>(d)->Filter);
      return false;
    });
    f.Action("Open1")->trigger();
    apptest::FinishFileWork(&f);
    f.Action("OpenPlace1")->trigger();
    apptest::FinishFileWork(&f);
    IESetDialogScript(nullptr);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0], filters[1]);
    const std::string first = filters[0].substr(0, filters[0].find('|', filters[0].find('|') + 1));
    for (const char* p : {"*.png", "*.psd", "*.pxl", "*.jpg", "*.tif"})
      EXPECT_NE(first.find(p), std::string::npos) << p << " in " << first;
    EXPECT_EQ(first.find("*.txt"), std::string::npos) << first;
    f.close();
  }
}

} // namespace
