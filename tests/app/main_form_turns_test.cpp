// A JPEG only turned or flipped, saved at the question of Next: its file is turned losslessly, as
// jpegtran turns it, with its metadata; when that cannot give the very picture the options are
// asked as Save As asks them; any other change is saved as before.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

#include <filesystem>
#include <functional>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_dialogs.h"
#include "app/image_info_form.h"
#include "app/main_form.h"
#include "app_test_support.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "platform/gui/control_host.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

using pixtest::RunTool;
using pixtest::TToolResult;

class MainFormTurns : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    for (const auto& [tool, package] : {std::pair{"cjpeg", "libjpeg-turbo-progs"}, {"djpeg", "libjpeg-turbo-progs"},
                                        {"jpegtran", "libjpeg-turbo-progs"}, {"exiftool", "libimage-exiftool-perl"}})
      ASSERT_TRUE(pixtest::ToolAvailable(tool, package));
    fs::create_directories(Dir("pics"));
    apptest::WritePng(Dir("pics/z.png"), 20, 10, 3); // where Next goes
  }
  void TearDown() override {
    apptest::CloseForm(fForm, fScript);
    EXPECT_EQ(fScript.Pending(), 0u);
    apptest::TAppFixture::TearDown();
  }

  // A JPEG of W x H at quality 92 (not the program's 85) with an EXIF block, a comment and IPTC
  // records; Orientation is the EXIF orientation stored.
  void WriteJpeg(const std::string& Path, int W, int H, int Orientation = 1) {
    std::string ppm = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        ppm += char((x * 255) / W);
        ppm += char((y * 255) / H);
        ppm += char((x * 7 + y * 13) & 255);
      }
    ASSERT_TRUE(pixtest::WriteFileText(Path + ".ppm", ppm));
    ASSERT_TRUE(pixtest::Succeeded(RunTool({"cjpeg", "-quality", "92", "-outfile", Path, Path + ".ppm"})));
    fs::remove(Path + ".ppm");
    ASSERT_TRUE(pixtest::Succeeded(RunTool({"exiftool", "-q", "-overwrite_original", "-Artist=Ada",
                                            "-Copyright=Pixmora tests", "-Comment=a kept comment",
                                            "-IPTC:Caption-Abstract=seen from the hill",
                                            "-Orientation#=" + std::to_string(Orientation), Path})));
  }

  void Start(const std::string& File) {
    fForm = apptest::ShowForm<TMainForm>({File});
    ASSERT_TRUE(fForm->ActivePage());
  }
  QWidget* Viewport() { return fForm->ActivePage()->Host()->Viewport(); }
  void Key(Qt::Key K) {
    QTest::keyClick(Viewport(), K);
    apptest::FinishFileWork(fForm.get());
  }
  // Right arrow: Next, whose question is answered Yes; the file work ends.
  void NextAndSave() {
    fScript.Press("Yes");
    Key(Qt::Key_Right);
  }

  // The decoded pixels (PPM) of a JPEG file, by libjpeg's own decoder.
  static std::string Pixels(const std::string& File) {
    const TToolResult r = RunTool({"djpeg", "-ppm", File});
    EXPECT_TRUE(r.Ok()) << r.Describe();
    return r.Out;
  }
  // The file as jpegtran turns it, one run per step.
  std::string Jpegtran(const std::string& File, const std::vector<std::vector<std::string>>& Steps) {
    std::string in = File;
    for (size_t i = 0; i < Steps.size(); ++i) {
      const std::string out = Dir("expected" + std::to_string(i) + ".jpg");
      std::vector<std::string> args = {"jpegtran", "-copy", "all"};
      args.insert(args.end(), Steps[i].begin(), Steps[i].end());
      args.insert(args.end(), {"-outfile", out, in});
      EXPECT_TRUE(pixtest::Succeeded(RunTool(args)));
      in = out;
    }
    return in;
  }
  // exiftool's tags of a file, "group:name" to value.
  static std::map<std::string, std::string> Tags(const std::string& File) {
    return pixtest::ExiftoolTags(File, {"-S", "-G1", "-a"});
  }
  // The tags that describe the picture's content and its making, which a turn leaves as they are.
  static void ExpectTagsKept(const std::string& Before, const std::string& After) {
    const auto before = Tags(Before), after = Tags(After);
    for (const char* tag : {"IFD0:Artist", "IFD0:Copyright", "File:Comment", "IPTC:Caption-Abstract",
                            "IFD0:XResolution", "JFIF:JFIFVersion"}) {
      ASSERT_TRUE(before.count(tag)) << tag;
      EXPECT_EQ(after.count(tag) ? after.at(tag) : "(missing)", before.at(tag)) << tag;
    }
  }

  std::unique_ptr<TMainForm> fForm;
  apptest::TDialogScript fScript;
};

// Turns and flips by key and by menu, alone and one after the other, undone and redone: the file
// becomes what jpegtran makes of it (the same coefficients, so the same decoded pixels), keeps its
// tags, and Next then shows the next file.
TEST_F(MainFormTurns, OnlyTurnedJpegIsTurnedLosslesslyInItsFile) {
  using TSteps = std::vector<std::vector<std::string>>;
  struct TCase {
    const char* Name;
    std::function<void()> Do;
    TSteps Jpegtran;
  };
  auto action = [this](const char* Name) { apptest::TriggerAction(fForm.get(), Name); };
  const TCase cases[] = {
      {"R", [&] { Key(Qt::Key_R); }, {{"-rotate", "90"}}},
      {"L", [&] { Key(Qt::Key_L); }, {{"-rotate", "270"}}},
      {"R, R", [&] { Key(Qt::Key_R), Key(Qt::Key_R); }, {{"-rotate", "180"}}},
      {"Horizontal Flip", [&] { action("miHorizontalflip"); }, {{"-flip", "horizontal"}}},
      {"L, Vertical Flip",
       [&] {
         Key(Qt::Key_L);
         action("miVerticalflip");
       },
       {{"-rotate", "270"}, {"-flip", "vertical"}}},
      {"R, undone, redone",
       [&] {
         Key(Qt::Key_R);
         action("miUndo");
         action("miRedo");
       },
       {{"-rotate", "90"}}},
      // Undo comes back to a state the turns made: the turns that made it.
      {"R, R, one undone",
       [&] {
         Key(Qt::Key_R);
         Key(Qt::Key_R);
         action("miUndo");
       },
       {{"-rotate", "90"}}},
      {"R, Negative undone",
       [&] {
         Key(Qt::Key_R);
         action("miNegative");
         action("miUndo");
       },
       {{"-rotate", "90"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Dir("pics/a.jpg"), original = Dir("original.jpg");
    WriteJpeg(original, 64, 48);
    fs::copy_file(original, file, fs::copy_options::overwrite_existing);
    const std::string expected = Jpegtran(original, c.Jpegtran);
    Start(file);
    c.Do();
    ASSERT_TRUE(fForm->ActiveVevozAdView()->Modified());
    fScript.Reset();
    NextAndSave();
    EXPECT_EQ(fScript.Messages, std::vector<std::string>{"Save changes to file, a.jpg?"});
    EXPECT_EQ(fForm->ActivePage()->TheFileName, Dir("pics/z.png"));
    EXPECT_EQ(Pixels(file), Pixels(expected));
    ExpectTagsKept(original, file);
    fForm->close();
    apptest::PumpEvents();
    fForm.reset();
  }
}

// A turn saved is in the file: undone and redone after the save, a further turn is saved as the
// turn since the save, not on top of the turn the file already holds.
TEST_F(MainFormTurns, ATurnAlreadySavedIsNotAppliedAgain) {
  const std::string file = Dir("pics/a.jpg"), original = Dir("original.jpg");
  WriteJpeg(original, 64, 64);
  fs::copy_file(original, file);
  Start(file);
  Key(Qt::Key_R);
  bool saved = false;
  fForm->SaveActive(TMainForm::ssNone, [&](bool Saved) { saved = Saved; });
  apptest::FinishFileWork(fForm.get());
  ASSERT_TRUE(saved);
  EXPECT_EQ(Pixels(file), Pixels(Jpegtran(original, {{"-rotate", "90"}})));
  apptest::TriggerAction(fForm.get(), "miUndo");
  apptest::TriggerAction(fForm.get(), "miRedo");
  Key(Qt::Key_R);
  fScript.Reset();
  NextAndSave();
  EXPECT_EQ(fScript.Messages, std::vector<std::string>{"Save changes to file, a.jpg?"});
  EXPECT_EQ(fForm->ActivePage()->TheFileName, Dir("pics/z.png"));
  EXPECT_EQ(Pixels(file), Pixels(Jpegtran(original, {{"-rotate", "180"}})));
}

// A file whose EXIF orientation the load applied: the saved file holds the picture as it was
// shown and turned, upright, with orientation 1.
TEST_F(MainFormTurns, TheFilesOwnOrientationComesFirst) {
  const std::string file = Dir("pics/a.jpg"), original = Dir("original.jpg");
  WriteJpeg(original, 64, 48, 6); // shown turned right
  fs::copy_file(original, file);
  Start(file);
  EXPECT_EQ(fForm->ActiveVevozAdView()->IEBitmap()->Width(), 48);
  Key(Qt::Key_R);
  NextAndSave();
  EXPECT_EQ(Pixels(file), Pixels(Jpegtran(original, {{"-rotate", "180"}})));
  EXPECT_EQ(Tags(file)["IFD0:Orientation"], "Horizontal (normal)");
  ExpectTagsKept(original, file);
}

// A turn the blocks cannot make without cutting a partial row off (70 x 50 in 16 x 16 blocks)
// asks for the options, as Save As does; the picture is then written whole at that quality.
TEST_F(MainFormTurns, ATurnThatWouldCutThePictureAsksForTheOptions) {
  const std::string file = Dir("pics/a.jpg");
  WriteJpeg(file, 70, 50);
  Start(file);
  Key(Qt::Key_R);
  fScript.Press("Yes");
  bool asked = false;
  fScript.Then([&](QDialog* d) {
    auto* options = dynamic_cast<TFormSaveOptions*>(d);
    ASSERT_NE(options, nullptr);
    ASSERT_NE(options->JpegQuality, nullptr);
    asked = true;
    options->JpegQuality->setValue(97);
    options->accept();
  });
  Key(Qt::Key_Right);
  EXPECT_TRUE(asked);
  EXPECT_EQ(fForm->ActivePage()->TheFileName, Dir("pics/z.png"));
  const TToolResult id = RunTool({"identify", "-format", "%w %h %Q", file});
  ASSERT_TRUE(id.Ok()) << id.Describe();
  EXPECT_EQ(id.Out, "50 70 97");
}

// The turn goes to the file as every save goes, as file work: the window goes on meanwhile and
// tells what it writes; the file is turned once the work has ended.
TEST_F(MainFormTurns, TheTurnedSaveRunsAsFileWork) {
  const std::string file = Dir("pics/a.jpg"), original = Dir("original.jpg");
  WriteJpeg(original, 64, 48);
  fs::copy_file(original, file);
  Start(file);
  Key(Qt::Key_R);
  fScript.Press("Yes");
  QTest::keyClick(Viewport(), Qt::Key_Right);
  EXPECT_TRUE(fForm->FileWorkRunning());
  EXPECT_EQ(fForm->StatusText(), "  Writing a.jpg...");
  apptest::FinishFileWork(fForm.get());
  EXPECT_FALSE(fForm->FileWorkRunning());
  EXPECT_EQ(fForm->ActivePage()->TheFileName, Dir("pics/z.png"));
  EXPECT_EQ(Pixels(file), Pixels(Jpegtran(original, {{"-rotate", "90"}})));
}

// When the file cannot be turned in its blocks, the options say why above them: the size the
// turn would give, or what the file's reading or transform said.
TEST_F(MainFormTurns, TheOptionsSayWhyTheFileIsNotTurnedInItsBlocks) {
  struct TCase {
    const char* Name;
    int W, H;
    std::function<void(const std::string& File)> Spoil; // after the picture was read
    std::string Why;
  };
  const TCase cases[] = {
      {"a side of a partial block", 70, 50, nullptr,
       "Turned in its blocks the picture would be 48 x 70 pixels, not 50 x 70: a side that is no whole number "
       "of blocks loses its last partial row"},
      {"a file that is no JPEG any more", 64, 48,
       [](const std::string& File) { ASSERT_TRUE(pixtest::WriteFileText(File, "no longer a picture")); },
       "JPEG"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Dir("pics/a.jpg");
    WriteJpeg(file, c.W, c.H);
    Start(file);
    Key(Qt::Key_R);
    if (c.Spoil) c.Spoil(file);
    fScript.Press("Yes");
    std::string note;
    fScript.Then([&](QDialog* d) {
      auto* options = dynamic_cast<TFormSaveOptions*>(d);
      ASSERT_NE(options, nullptr);
      ASSERT_NE(options->Note, nullptr);
      EXPECT_FALSE(options->Note->isHidden());
      note = options->Note->text().toStdString();
      options->accept();
    });
    Key(Qt::Key_Right);
    const std::string first = "Not turned in the file without coding it anew: ";
    EXPECT_EQ(note.substr(0, first.size()), first);
    EXPECT_NE(note.find(c.Why, first.size()), std::string::npos) << note;
    // Coded anew, the turned picture is in the file all the same.
    EXPECT_EQ(fForm->ActivePage()->TheFileName, Dir("pics/z.png"));
    const TToolResult id = RunTool({"identify", "-format", "%w %h", file});
    ASSERT_TRUE(id.Ok()) << id.Describe();
    EXPECT_EQ(id.Out, std::to_string(c.H) + " " + std::to_string(c.W));
    fForm->close();
    apptest::PumpEvents();
    fForm.reset();
  }
}

// The options cancelled: the file and the picture stay, and so does the tab.
TEST_F(MainFormTurns, CancelledOptionsKeepTheFileAndThePicture) {
  const std::string file = Dir("pics/a.jpg");
  WriteJpeg(file, 70, 50);
  const std::string before = pixtest::ReadFileText(file);
  Start(file);
  Key(Qt::Key_R);
  fScript.Press("Yes");
  fScript.Then([](QDialog* d) { d->reject(); });
  Key(Qt::Key_Right);
  EXPECT_EQ(pixtest::ReadFileText(file), before);
  EXPECT_EQ(fForm->ActivePage()->TheFileName, file);
  EXPECT_TRUE(fForm->ActiveVevozAdView()->Modified());
}

// Any other change after a turn is a change of the pixels: the picture is coded anew, with that
// change, and nothing is asked beyond the question.
TEST_F(MainFormTurns, AnotherChangeAfterTheTurnIsSavedAsTheChangedPicture) {
  const std::string file = Dir("pics/a.jpg"), original = Dir("original.jpg");
  WriteJpeg(original, 64, 48);
  fs::copy_file(original, file);
  Start(file);
  Key(Qt::Key_R);
  fForm->ActiveVevozAdView()->Proc()->Negative();
  NextAndSave();
  EXPECT_EQ(fForm->ActivePage()->TheFileName, Dir("pics/z.png"));
  // The negative of the turned picture, within the coding's loss (on average: the fine blue
  // pattern is more than the colour sampling keeps), and far from the turned picture itself.
  const std::string turned = Pixels(Jpegtran(original, {{"-rotate", "90"}})), saved = Pixels(file);
  ASSERT_EQ(saved.size(), turned.size());
  const size_t header = saved.size() - 64 * 48 * 3;
  double toNegative = 0, toTurned = 0;
  for (size_t i = header; i < saved.size(); ++i) {
    toNegative += std::abs((255 - uint8_t(turned[i])) - int(uint8_t(saved[i])));
    toTurned += std::abs(int(uint8_t(turned[i])) - int(uint8_t(saved[i])));
  }
  const double n = double(saved.size() - header);
  EXPECT_LT(toNegative / n, 6.0);
  EXPECT_GT(toTurned / n, 50.0);
}

// Metadata written after the turn (the information dialog's IPTC, say) is no part of the file's
// turn: the picture is saved with it, coded anew.
TEST_F(MainFormTurns, MetadataWrittenAfterTheTurnIsSavedWithThePicture) {
  const std::string file = Dir("pics/a.jpg");
  WriteJpeg(file, 64, 48);
  Start(file);
  Key(Qt::Key_R);
  fForm->ActiveVevozAdView()->IO()->Params()->WriteIPTCField(2, 120, "a caption of our own");
  fForm->ImageInfoForm()->OnWritten();
  NextAndSave();
  EXPECT_EQ(Tags(file)["IPTC:Caption-Abstract"], "a caption of our own");
  const TToolResult id = RunTool({"identify", "-format", "%w %h", file});
  ASSERT_TRUE(id.Ok()) << id.Describe();
  EXPECT_EQ(id.Out, "48 64");
}

} // namespace
