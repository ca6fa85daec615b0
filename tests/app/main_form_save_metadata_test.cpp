// What a file read carries goes back into it when the changed picture is saved at the question of
// Next: a JPEG keeps every block exiftool lists (the Photoshop image resources of its APP13 among
// them) and the resolutions it was read with, each block in its own unit, and a PNG without a
// resolution gets none.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app_test_support.h"
#include "components/vevozad_proc.h"
#include "platform/gui/control_host.h"
#include "support/jpeg_resolution_files.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

using pixtest::RunTool;
using pixtest::TToolResult;

class MainFormSaveMetadata : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    fs::create_directories(Dir("pics"));
    apptest::WritePng(Dir("pics/z.png"), 20, 10, 3); // where Next goes
  }
  void TearDown() override {
    apptest::CloseForm(fForm, fScript);
    EXPECT_EQ(fScript.Pending(), 0u);
    apptest::TAppFixture::TearDown();
  }
  // Opens File, changes its picture (Negative), then Right arrow: Next, whose question is answered
  // Yes.
  void ChangeAndSaveAtNext(const std::string& File) {
    fForm = apptest::ShowForm<TMainForm>({File});
    ASSERT_TRUE(fForm->ActivePage());
    fForm->ActiveVevozAdView()->Proc()->Negative();
    fScript.Press("Yes");
    QTest::keyClick(fForm->ActivePage()->Host()->Viewport(), Qt::Key_Right);
    apptest::FinishFileWork(fForm.get());
    EXPECT_EQ(fScript.Messages, std::vector<std::string>{"Save changes to file, " + fs::path(File).filename().string() + "?"});
    EXPECT_EQ(fForm->ActivePage()->TheFileName, Dir("pics/z.png"));
  }
  std::unique_ptr<TMainForm> fForm;
  apptest::TDialogScript fScript;
};

// exiftool's tags of a file by family-0 group, "group:name" to value.
std::map<std::string, std::string> Tags(const std::string& File) {
  return pixtest::ExiftoolTags(File, {"-G0", "-a", "-s", "-u"});
}

TEST_F(MainFormSaveMetadata, AChangedJpegKeepsEveryBlockExiftoolLists) {
  ASSERT_TRUE(pixtest::ToolAvailable("exiftool", "libimage-exiftool-perl"));
  const std::string original = std::string(PIXMORA_TESTDATA) + "/jpeg/commons-imaging/jpg_7_DSC6099.jpg";
  const std::string file = Dir("pics/a.jpg");
  fs::copy_file(original, file);
  ChangeAndSaveAtNext(file);
  const auto before = Tags(original), after = Tags(file);
  std::set<std::string> groups;
  for (const auto& [key, value] : before) groups.insert(key.substr(0, key.find(':')));
  ASSERT_TRUE(groups.count("Photoshop"));
  for (const std::string& g : groups) {
    if (g == "File" || g == "Composite" || g == "ExifTool") continue;
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const auto& kv) { return kv.first.rfind(g + ":", 0) == 0; }))
        << "block " << g << " is gone";
  }
  for (const auto& [key, value] : before)
    if ((key.rfind("Photoshop:", 0) == 0 || key.rfind("IPTC:", 0) == 0) && key.find("Resolution") == std::string::npos)
      EXPECT_EQ(after.count(key) ? after.at(key) : "(missing)", value) << key;
}

// The resolution layouts of jpeg_resolution_files.h saved by the program: each block keeps the
// resolution read, in its own unit (EXIF in centimetres is not taken for centimetres a second
// time; a Photoshop resolution alone is not replaced by the default).
TEST_F(MainFormSaveMetadata, AChangedJpegKeepsTheResolutionsItRead) {
  ASSERT_TRUE(pixtest::ToolAvailable("exiftool", "libimage-exiftool-perl"));
  ASSERT_TRUE(pixtest::ToolAvailable("convert", "imagemagick"));
  fs::create_directories(Dir("made"));
  const std::string file = Dir("pics/a.jpg");
  for (const pixtest::TJpegResolutionFile& f : pixtest::MakeJpegResolutionFiles(Dir("made"))) {
    SCOPED_TRACE(f.Name);
    fScript.Messages.clear();
    fs::copy_file(f.File, file, fs::copy_options::overwrite_existing);
    ChangeAndSaveAtNext(file);
    pixtest::ExpectResolutionsKept(f, file);
    apptest::CloseForm(fForm, fScript);
  }
}

// The chunk types of a PNG file in order.
std::vector<std::string> Chunks(const std::string& File) {
  const std::string b = pixtest::ReadFileText(File);
  std::vector<std::string> types;
  for (size_t p = 8; p + 8 <= b.size();) {
    const uint32_t n = uint32_t(uint8_t(b[p])) << 24 | uint32_t(uint8_t(b[p + 1])) << 16 |
                       uint32_t(uint8_t(b[p + 2])) << 8 | uint8_t(b[p + 3]);
    types.push_back(b.substr(p + 4, 4));
    p += 12 + size_t(n);
  }
  return types;
}

TEST_F(MainFormSaveMetadata, AChangedPngWithoutAResolutionGetsNone) {
  const std::string original = std::string(PIXMORA_TESTDATA) + "/png/pngsuite/basn2c08.png";
  const std::string file = Dir("pics/a.png");
  fs::copy_file(original, file);
  const std::vector<std::string> before = Chunks(original);
  ASSERT_EQ(std::count(before.begin(), before.end(), "pHYs"), 0);
  const std::string unchanged = pixtest::ReadFileText(file);
  ChangeAndSaveAtNext(file);
  EXPECT_NE(pixtest::ReadFileText(file), unchanged);
  const std::vector<std::string> after = Chunks(file);
  EXPECT_EQ(after.front(), "IHDR");
  EXPECT_EQ(std::count(after.begin(), after.end(), "pHYs"), 0);
}

} // namespace
