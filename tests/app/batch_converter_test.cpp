// The batch converter as a user meets it: the window's defaults and "converter.ini", the chain of
// effects its options make, the source information, and conversion runs with their log, progress,
// overwrite questions, cancelling and refusals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileSystemModel>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/batch_converter.h"
#include "app/main_form.h"
#include "app/translation.h"
#include "app/up_down.h"
#include "app_test_support.h"
#include "folder_tree_support.h"
#include "bitmap/bitmap.h"
#include "browser/folder_mview.h"
#include "components/effects_chain.h"
#include "components/previews_dialog.h"
#include "library/services_testing.h"
#include "platform/gui/dialogs.h"
#include "platform/rtl/ini_file.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/string_list.h"
#include "processing/image_effect.h"
#include "support/shell_operation_probe.h"
#include "support/temp_files.h"
#include "support/work_gate.h"
#include "view/vevozad_view.h"

namespace {

namespace fs = std::filesystem;

// A run test follows one path through these helpers: MakeSources fills "src", Open puts the folder
// view on it, ChooseFormat and Select set up the run, Start carries it out, and Log and Text show
// what came of it. Each test gets its own fixture object, so folders, window and scripted answers
// are not carried from one test to the next.
class BatchConverter : public apptest::TAppFixture {
protected:
  // The base goes first: it makes the scratch folder the settings and the source and output
  // folders live in. "src" and "out" are siblings, so a run from one to the other is not refused
  // as having the same input and output path.
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    fs::create_directories(Dir("src"));
    fs::create_directories(Dir("out"));
  }
  // The window closes while the scratch settings folder and the dialog script are still in place.
  // The count of unused answers comes after that, so an answer queued for a dialog that did not
  // come fails the test, and the base cleans up last.
  void TearDown() override {
    if (fConv) {
      fConv->done(QDialog::Rejected);
      fConv.reset();
    }
    EXPECT_EQ(fScript.Pending(), 0u);
    apptest::TAppFixture::TearDown();
  }
  // A converter shown as the program shows it, its folder view on Folder.
  TfrmBatchConverter& Open(const std::string& Folder = std::string()) {
    // The window is made once per test, so a second call shows the same object again with whatever
    // settings it holds. An empty Folder leaves the folder view where it stands.
    if (!fConv) fConv = std::make_unique<TfrmBatchConverter>();
    fConv->FormShow();
    if (!Folder.empty()) fConv->IEFolderMView1->SetFolder(Folder);
    apptest::PumpEvents();
    return *fConv;
  }
  // Closes and shows the same object again, so references from Open stay valid. What a test finds
  // afterwards is what closing and FormShow kept or reset, both in the controls and in
  // "converter.ini".
  void Reopen() {
    fConv->done(QDialog::Rejected);
    fConv->FormShow();
  }
  // Selects the entries of these names only.
  static void Select(TfrmBatchConverter& c, const std::vector<std::string>& Names) {
    TVevozAdFolderMView* v = c.IEFolderMView1.get();
    // Index -1 stands for the whole selection here, so an empty Names leaves nothing selected.
    v->Deselect(-1);
    for (const std::string& n : Names) {
      // The view looks files up by full path, and its Folder() ends with the separator, so the
      // bare name can simply be appended. A name the view does not list ends this helper only; the
      // test itself goes on with the failure recorded.
      const int32_t i = v->FilenameToIndex(v->Folder() + n);
      ASSERT_GE(i, 0) << n;
      v->SelectImage(i);
    }
    // Called directly, so the file name and the count of selected files are up to date when the
    // helper returns.
    c.UpdateSourceInfo();
  }
  // The output format whose mask starts with Mask.
  static void ChooseFormat(TfrmBatchConverter& c, const std::string& Mask) {
    // The mask is kept as the item's data, apart from the text the user reads. Only its start is
    // compared, so "*.png" would also find "*.png;*.x", and the first match wins. Without a match
    // the choice stays as it was and the test fails.
    for (int i = 0; i < c.cmbOutputType->count(); ++i)
      if (c.cmbOutputType->itemData(i).toString().toStdString().rfind(Mask, 0) == 0) {
        c.cmbOutputType->setCurrentIndex(i);
        return;
      }
    ADD_FAILURE() << "no format " << Mask;
  }
  // Needs an earlier press of Start, because the progress window that holds the lines is made by
  // the first one and StatusForm() is null until then.
  std::vector<std::string> Log() const { return fConv->StatusForm()->Lines(); }
  // Start as a click gives it, then the run to its end.
  static void Start(TfrmBatchConverter& c) {
    // The click returns while a worker still converts, so the helper waits until Running() is
    // false, at most a minute. Dialogs the run opens are answered by the script meanwhile, so
    // their answers must be queued before this call. A refused run is not running when the click
    // returns, and the wait ends at once.
    c.btnStart->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.Running(); }, 60000));
    apptest::PumpEvents();
  }
  // The source folder with Count PNGs "img0.png" ...
  void MakeSources(int Count) {
    // The index is also the seed of the gradient, so the pictures differ in their pixels and not
    // just in their names.
    for (int i = 0; i < Count; ++i) apptest::WritePng(Dir("src/img" + std::to_string(i) + ".png"), 24, 16, i);
  }
  std::string SrcFolder() const { return Dir("src") + "/"; }
  std::string OutFolder() const { return Dir("out") + "/"; }
  // Reads the file as raw bytes. One that cannot be opened gives an empty string, so a missing
  // file does not compare equal to "old" in the overwrite tests.
  static std::string Text(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // Members go in reverse order, so the script would be destroyed before the window. TearDown has
  // already destroyed the window by then, and it closes with its dialogs still scripted.
  std::unique_ptr<TfrmBatchConverter> fConv;
  apptest::TDialogScript fScript;
};

TEST_F(BatchConverter, OpensWithItsDefaultsWithoutSettingsAndFromTheFileMenu) {
  // With no settings file in the scratch folder, the values checked below can only come from the
  // window's own defaults.
  ASSERT_FALSE(fs::exists(Config("converter.ini")));
  TfrmBatchConverter& c = Open();
  EXPECT_EQ(c.windowTitle().toStdString(), "Batch Conversion");
  EXPECT_EQ(c.updJPEGQuality->Position(), 80);
  EXPECT_EQ(c.edtJPEGQuality->text().toStdString(), "80");
  EXPECT_EQ(c.edtScale->text().toStdString(), "50");
  EXPECT_EQ(c.updBorderWidth->Position(), 5);
  EXPECT_EQ(c.cmbFilter->currentText().toStdString(), "Fast Linear");
  // The size to resize to starts as that of the primary screen, so it is asked for here instead of
  // being written as a number: the platform the test runs on decides it.
  const QSize screen = QApplication::primaryScreen()->size();
  EXPECT_EQ(c.updResizeWidth->Position(), screen.width());
  EXPECT_EQ(c.edtHeight->text().toInt(), screen.height());
  EXPECT_TRUE(c.chkAspectRatio->isChecked());
  EXPECT_TRUE(c.rdbResizeNone->isChecked());
  EXPECT_EQ(c.BorderColor(), clBlack);
  // The border's colour and width can be edited only while the border itself is switched on, and
  // it starts off.
  EXPECT_FALSE(c.btnBorderColor->isEnabled());
  EXPECT_FALSE(c.edtBorderWidth->isEnabled());
  for (QComboBox* b : {c.cmbOutputType, c.cmbPNGCompression, c.cmbTIFFCompression, c.cmbDicomCompression,
                       c.cmbOutputColor})
    EXPECT_EQ(b->currentIndex(), 0) << b->objectName().toStdString();
  EXPECT_EQ(c.RotationIndex(), 0);
  EXPECT_EQ(c.rgpRotationItems[1]->text().toStdString(), "Auto Rotate (using Camera fields)");
  EXPECT_EQ(c.cmbOutputColor->itemText(1).toStdString(), "Black and White");
  EXPECT_EQ(c.grpAdjust->title().toStdString(), "Brightness/Contrast");
  // The writable formats, JPEG first, each with its mask.
  EXPECT_EQ(c.OutputMask().rfind("*.jpeg;*.jpg", 0), 0u) << c.OutputMask();
  ChooseFormat(c, "*.png");
  // The window carries the control names as object names.
  for (const char* n : {"edtOutputFolder", "btnStart", "cmbOutputType", "IEFolderMView1", "IEFolderTree1",
                        "chkStripMetaData", "updScale"})
    EXPECT_NE(c.findChild<QWidget*>(n), nullptr) << n;
  const char* shots = std::getenv("PIXMORA_SCREENSHOT_DIR");
  // A picture for a person to look at, made only when the variable names a folder. It comes after
  // the checks of the defaults because it fills the source folder and selects its files.
  if (shots && *shots) {
    fs::create_directories(shots);
    MakeSources(6);
    c.IEFolderMView1->SetFolder(SrcFolder());
    c.btnSelectAllClick();
    c.show();
    // Twenty rounds of at least 20 ms give the window some 400 ms of event loop to finish its
    // painting before it is grabbed.
    for (int i = 0; i < 20; ++i) {
      QApplication::processEvents();
      QTest::qWait(20);
    }
    EXPECT_TRUE(c.grab().save(QString::fromStdString(std::string(shots) + "/batch_converter.png")));
    c.hide();
  }

  // The File menu's command shows the same window.
  fConv->done(QDialog::Rejected);
  // The test's own converter goes first, so the dialog the menu command opens below is the one the
  // program makes for itself.
  fConv.reset();
  auto f = apptest::ShowForm<TMainForm>({});
  bool seen = false;
  // The answer is queued before the action is triggered, since the dialog opens inside the
  // trigger. It checks the class of the window and rejects it, and the flag shows afterwards that
  // the dialog really came.
  fScript.Then([&](QDialog* d) {
    auto* b = dynamic_cast<TfrmBatchConverter*>(d);
    ASSERT_NE(b, nullptr);
    seen = true;
    EXPECT_EQ(b->windowTitle().toStdString(), "Batch Conversion");
    b->reject();
  });
  EXPECT_EQ(f->Action("BatchConversion1")->text().toStdString(), "Batch Conversion...");
  apptest::TriggerAction(f.get(), "BatchConversion1");
  EXPECT_TRUE(seen);
  f->close();
  apptest::PumpEvents();
  f.reset();
  EXPECT_TRUE(fs::exists(Config("converter.ini")));
}

// The source tree shows the folder the view shows, and keeps its row where it stands while
// folders come into a parent above it: a click where the user saw that folder opens it.
TEST_F(BatchConverter, TheFolderTreeStaysOnItsFolderWhileAParentChanges) {
  apptest::MakeBusyFolder(Dir("busy"));
  TfrmBatchConverter& c = Open(Dir("busy/zz") + "/");
  // The rows need a real layout for the rectangle and the click below to mean anything, so the
  // window gets a fixed size and is shown.
  c.resize(900, 560);
  c.show();
  QTreeView* tree = c.IEFolderTree1;
  // Ten folders come before it in the parent; the user clicks where the folder was.
  const QRect shown = apptest::CheckTreeStaysWhileParentChanges(tree, Dir("busy"));
  ASSERT_FALSE(shown.isEmpty());
  // Checked before the click: the place where the folder's row was seen must still hold the
  // current row. The click then has to leave the view on "busy/zz"; had the rows moved, it would
  // open one of the new folders instead.
  EXPECT_EQ(tree->indexAt(shown.center()), tree->currentIndex());
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, shown.center());
  apptest::PumpEvents();
  EXPECT_EQ(c.IEFolderMView1->Folder(), Dir("busy/zz") + "/");
  c.hide();
}

// Two groups of options are set away from their defaults and the window is closed and shown again.
// Folder, format, custom effect, resize and border must come back; grey, negative, enhance,
// sharpen, shadow and stripping the metadata must be off again.
TEST_F(BatchConverter, ReopeningKeepsTheSettingsButNotTheOneRunOptions) {
  TfrmBatchConverter& c = Open();
  c.edtOutputFolder->setText(QString::fromStdString(OutFolder()));
  c.cmbOutputType->setCurrentIndex(2);
  c.CustomEffect()->Operation = peRotate;
  c.CustomEffect()->Rotate_Angle = 45;
  c.chkCustomEffect->setChecked(true);
  c.rdbResizeScale->setChecked(true);
  c.chkAddBorder->setChecked(true);
  c.SetBorderColor(TColor(0x123456));
  for (QCheckBox* b : {c.chkGrayScale, c.chkNegative, c.chkAutoEnhance, c.chkAutoSharpen, c.chkSoftShadow,
                       c.chkStripMetaData})
    b->setChecked(true);
  Reopen();
  EXPECT_EQ(c.edtOutputFolder->text().toStdString(), OutFolder());
  EXPECT_EQ(c.cmbOutputType->currentIndex(), 2);
  EXPECT_TRUE(c.chkCustomEffect->isChecked());
  EXPECT_EQ(c.CustomEffect()->Operation, peRotate);
  EXPECT_EQ(c.CustomEffect()->Rotate_Angle, 45);
  EXPECT_TRUE(c.rdbResizeScale->isChecked());
  EXPECT_TRUE(c.chkAddBorder->isChecked());
  EXPECT_TRUE(c.btnBorderColor->isEnabled());
  EXPECT_EQ(c.BorderColor(), TColor(0x123456));
  for (QCheckBox* b : {c.chkGrayScale, c.chkNegative, c.chkAutoEnhance, c.chkAutoSharpen, c.chkSoftShadow,
                       c.chkStripMetaData})
    EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
  TIniFile ini(Config("converter.ini"));
  // A colour without a name is stored as a dollar sign and eight hexadecimal digits, so 0x123456
  // is padded to "$00123456". Grey is stored as "0" although its box was ticked when the window
  // closed.
  EXPECT_EQ(ini.ReadString("Settings", "BorderColor", ""), "$00123456");
  EXPECT_EQ(ini.ReadString("Settings", "GrayScale", ""), "0");
}

TEST_F(BatchConverter, ClosedMaximisedKeepsTheStoredBounds) {
  // Config with an empty name is the settings folder itself. It has to exist, and the file has to
  // be in it, before Open, as the window takes its stored settings from there.
  fs::create_directories(Config(""));
  ASSERT_TRUE(pixtest::WriteFileText(Config("converter.ini"),
                                     "[Window]\nLeft=11\nTop=12\nWidth=900\nHeight=600\nMaximized=0\n"));
  TfrmBatchConverter& c = Open();
  // These bounds differ from the stored ones on purpose: if closing wrote the live size of a
  // maximised window, Width would read 1200 and not 900. Only the Maximized flag may change, from
  // 0 to 1, so that the window still has a normal size to return to.
  c.setGeometry(0, 0, 1200, 900);
  c.setWindowState(Qt::WindowMaximized);
  Reopen();
  TIniFile ini(Config("converter.ini"));
  EXPECT_EQ(ini.ReadInteger("Window", "Left", -1), 11);
  EXPECT_EQ(ini.ReadInteger("Window", "Width", -1), 900);
  EXPECT_EQ(ini.ReadInteger("Window", "Height", -1), 600);
  EXPECT_EQ(ini.ReadString("Window", "Maximized", ""), "1");
  EXPECT_TRUE(c.windowState() & Qt::WindowMaximized);
}

// Accepted texts are a colour name, a dollar sign with hexadecimal digits, or a plain decimal
// number. An empty text, an unknown name, a lone dollar sign and ten hexadecimal digits, more than
// 32 bits can hold, are refused.
TEST_F(BatchConverter, BorderColourTextsAndABadOneGivesBlack) {
  struct {
    const char* Text;
    bool Ok;
    TColor Color;
  } cases[] = {{"clBlack", true, clBlack},     {"clRed", true, clRed},   {"$00FF8040", true, TColor(0xFF8040)},
               {"255", true, TColor(255)},      {"", false, 0},           {"bright pink", false, 0},
               {"$", false, 0},                 {"$1234567890", false, 0}};
  for (const auto& k : cases) {
    // The start value matches none of the expected colours, so a call that returns true without
    // setting the colour is caught. After a refusal the colour is not looked at.
    TColor col = 0x777777;
    EXPECT_EQ(IEConverterTextToColor(k.Text, col), k.Ok) << k.Text;
    if (k.Ok) {
      EXPECT_EQ(col, k.Color) << k.Text;
    }
  }
  EXPECT_EQ(IEConverterColorToText(clWhite), "clWhite");
  // The value is one off from the $00FF8040 read above and has no name, so the hexadecimal form is
  // written; white, just before, gives its name.
  EXPECT_EQ(IEConverterColorToText(TColor(0x00FF8041)), "$00FF8041");

  fs::create_directories(Config(""));
  ASSERT_TRUE(pixtest::WriteFileText(Config("converter.ini"),
                                     "[Settings]\nBorderColor=bright pink\nJPEGQuality=abc\nOutputType=999\n"));
  // Each bad entry falls back by itself: the unknown colour to black, the quality "abc" to 80, and
  // the format index 999, past the end of the list, to the first format.
  TfrmBatchConverter& c = Open();
  EXPECT_EQ(c.BorderColor(), clBlack);
  EXPECT_EQ(c.updJPEGQuality->Position(), 80);
  EXPECT_EQ(c.cmbOutputType->currentIndex(), 0);
}

TEST_F(BatchConverter, OptionsBuildTheChainInItsOrder) {
  TfrmBatchConverter& c = Open();
  TIEImageEffectsList list;
  // Builds the chain anew from the controls and returns its operations in order. The list is
  // shared with the test, so the GetItem checks that follow a call look at that latest build, and
  // steps of an earlier build must not remain in it.
  auto ops = [&] {
    c.BuildEffectsList(list);
    std::vector<int> r;
    for (int32_t i = 0; i < list.Count(); ++i) r.push_back(list.GetItem(i)->Operation);
    return r;
  };
  EXPECT_TRUE(ops().empty());
  // "Resize to:" with an empty width, "Resize by:" 0: no step.
  c.rdbResizeDimensions->setChecked(true);
  c.edtWidth->setText("");
  EXPECT_TRUE(ops().empty());
  c.rdbResizeScale->setChecked(true);
  c.edtScale->setText("0");
  EXPECT_TRUE(ops().empty());
  c.edtScale->setText("25");
  ASSERT_EQ(ops(), std::vector<int>{peResize});
  // In percent mode the width field carries the percentage itself, 25 here, and not a number of
  // pixels.
  EXPECT_TRUE(list.GetItem(0)->Resize_ByPercent);
  EXPECT_EQ(list.GetItem(0)->Resize_Width, 25);
  EXPECT_EQ(list.GetItem(0)->Resize_QualityFilter, rfFastLinear);
  c.rdbResizeDimensions->setChecked(true);
  c.edtWidth->setText("640");
  c.edtHeight->setText("480");
  c.chkAspectRatio->setChecked(false);
  ASSERT_EQ(ops(), std::vector<int>{peResize});
  EXPECT_FALSE(list.GetItem(0)->Resize_ByPercent);
  EXPECT_EQ(list.GetItem(0)->Resize_Height, 480);
  EXPECT_FALSE(list.GetItem(0)->Resize_MaintainAR);
  c.rdbResizeNone->setChecked(true);

  // Brightness and contrast: one step carrying both, only when either is not 0.
  c.updBrightness->SetPosition(0);
  c.updContrast->SetPosition(0);
  EXPECT_TRUE(ops().empty());
  c.updBrightness->SetPosition(20);
  ASSERT_EQ(ops(), std::vector<int>{peContrast});
  EXPECT_EQ(list.GetItem(0)->Contrast_Brightness, 20);
  EXPECT_EQ(list.GetItem(0)->Contrast_Contrast, 0);
  c.updBrightness->SetPosition(0);

  // Grey, then negative.
  c.chkGrayScale->setChecked(true);
  c.chkNegative->setChecked(true);
  ASSERT_EQ(ops(), (std::vector<int>{peOtherColor, peOtherColor}));
  // Both steps are the same operation, so the method number is what tells them apart: 0 for the
  // grey step and 3 for the negative one.
  EXPECT_EQ(list.GetItem(0)->OtherColor_Method, 0);
  EXPECT_EQ(list.GetItem(1)->OtherColor_Method, 3);

  // Everything, in the order the run applies it.
  c.rdbResizeScale->setChecked(true);
  c.SetRotationIndex(2);
  c.updContrast->SetPosition(-30);
  c.chkAutoEnhance->setChecked(true);
  c.chkAutoSharpen->setChecked(true);
  c.chkSoftShadow->setChecked(true);
  c.CustomEffect()->Operation = peHSV;
  c.chkCustomEffect->setChecked(true);
  c.chkAddBorder->setChecked(true);
  c.updBorderWidth->SetPosition(7);
  c.SetBorderColor(clRed);
  // The order matters to the picture: the custom effect (peHSV) follows the built-in ones, and the
  // border comes last, so that it is neither resized nor rotated nor recoloured by the other
  // steps.
  EXPECT_EQ(ops(), (std::vector<int>{peResize, peRotate, peContrast, peOtherColor, peOtherColor, peAutoEnhance,
                                     peSharpen, peSoftShadow, peHSV, peCrop}));
  EXPECT_EQ(list.GetItem(1)->Rotate_Angle, 270);
  EXPECT_EQ(list.GetItem(1)->Rotate_BackgroundColor, clBlack);
  EXPECT_EQ(list.GetItem(5)->AutoEnhance_Method, 1);
  EXPECT_TRUE(list.GetItem(6)->Sharpen_AutoSharp);
  EXPECT_EQ(list.GetItem(7)->Shadow_Radius, 3);
  // The border is a crop with negative margins: a left edge at -7 lies 7 pixels outside the
  // picture, and the strip gained there takes the background colour. A width of 7 so gives -7 at
  // the edges checked here.
  EXPECT_EQ(list.GetItem(9)->Crop_Left, -7);
  EXPECT_EQ(list.GetItem(9)->Crop_Bottom, -7);
  EXPECT_EQ(list.GetItem(9)->Crop_BackgroundColor, clRed);
  // The flips keep angle 0; "Auto Rotate" adds nothing.
  struct {
    int Index;
    double Angle;
    bool H, V;
  } rot[] = {{3, 180, false, false}, {4, 90, false, false}, {5, 0, true, false}, {6, 0, false, true}};
  for (const auto& r : rot) {
    // The resize step is still on and stays item 0, so the rotation or flip is item 1. Index 2
    // gave 270 degrees above; 3 gives 180, 4 gives 90, 5 a horizontal flip and 6 a vertical one.
    c.SetRotationIndex(r.Index);
    c.BuildEffectsList(list);
    EXPECT_EQ(list.GetItem(1)->Rotate_Angle, r.Angle) << r.Index;
    EXPECT_EQ(list.GetItem(1)->Flip_Horz, r.H) << r.Index;
    EXPECT_EQ(list.GetItem(1)->Flip_Vert, r.V) << r.Index;
  }
  c.SetRotationIndex(1);
  // With no rotation step in the chain, the contrast step moves up to item 1, right after the
  // resize.
  EXPECT_EQ(ops()[1], peContrast);
}

// The file name box has three states: empty with nothing selected, the full path with one file,
// and "*.*" with several. The count label follows the selection in each case, whether it is
// changed by the helper or by the Select All button.
TEST_F(BatchConverter, SourceInformationFollowsTheSelection) {
  MakeSources(3);
  TfrmBatchConverter& c = Open(SrcFolder());
  Select(c, {});
  EXPECT_EQ(c.edtInputFilename->text().toStdString(), "");
  EXPECT_EQ(c.SelectedFilesLabel->text().toStdString(), "Selected files: 0");
  EXPECT_EQ(c.InputFolderLabel->text().toStdString(), "Source folder: " + SrcFolder());
  Select(c, {"img1.png"});
  EXPECT_EQ(c.edtInputFilename->text().toStdString(), SrcFolder() + "img1.png");
  EXPECT_EQ(c.SelectedFilesLabel->text().toStdString(), "Selected files: 1");
  Select(c, {"img0.png", "img2.png"});
  EXPECT_EQ(c.edtInputFilename->text().toStdString(), "*.*");
  c.btnSelectAll->click();
  EXPECT_EQ(c.SelectedFilesLabel->text().toStdString(), "Selected files: 3");
}

TEST_F(BatchConverter, BrowseSetsTheOutputFolderWithItsSeparator) {
  TfrmBatchConverter& c = Open();
  c.edtOutputFolder->setText(QString::fromStdString(Dir("src")));
  std::string caption, start;
  // The platform's folder dialog has a hook of its own, apart from fScript. Returning true stands
  // for OK with the Folder the function left in the dialog, false for Cancel.
  IESetDialogScript([&](TObject* d) {
    auto* b = static_cast<TBrowseForFolderDialog*>(d);
    caption = b->Caption;
    start = b->Folder;
    b->Folder = Dir("out");
    return true;
  });
  c.btnBrowse->click();
  EXPECT_EQ(caption, "Select Output Folder:");
  // The dialog starts at the folder typed in the box. The chosen one comes back without a
  // separator, and the box shows it with "/" added.
  EXPECT_EQ(start, Dir("src"));
  EXPECT_EQ(c.edtOutputFolder->text().toStdString(), OutFolder());
  // Cancel changes nothing.
  IESetDialogScript([](TObject*) { return false; });
  c.btnBrowse->click();
  // The hook is global, so it is taken away before the test ends and does not answer dialogs of
  // later tests.
  IESetDialogScript(nullptr);
  EXPECT_EQ(c.edtOutputFolder->text().toStdString(), OutFolder());
}

TEST_F(BatchConverter, CustomEffectAndPreviewNeedASelectedImage) {
  MakeSources(2);
  TfrmBatchConverter& c = Open(SrcFolder());
  Select(c, {});
  // Each message box opens inside the click, so its answer has to be queued before it. Both
  // buttons must give the same message while nothing is selected.
  fScript.Press("OK");
  c.btnPreview->click();
  fScript.Press("OK");
  c.btnCustomEffect->click();
  ASSERT_EQ(fScript.Messages.size(), 2u);
  EXPECT_EQ(fScript.Messages[0], "Please select an image");
  EXPECT_EQ(fScript.Messages[1], "Please select an image");

  // The effects dialog chooses the custom effect.
  Select(c, {"img1.png"});
  TIEScopedServices effects([](TIEServices& S) {
    S.Components.PreviewsDialog = [](TIEPreviewsDialogCall& Call) {
      Call.ActiveEffect = peHSL;
      Call.Params->HSL_L = 12;
      return true;
    };
  });
  c.btnCustomEffect->click();
  EXPECT_TRUE(c.chkCustomEffect->isChecked());
  EXPECT_EQ(c.CustomEffect()->Operation, peHSL);
  EXPECT_EQ(c.CustomEffect()->HSL_L, 12);

  // The preview shows the selected image with the chain applied: a 3-pixel border around 24 x 16.
  c.chkAddBorder->setChecked(true);
  c.updBorderWidth->SetPosition(3);
  // Turns the effect chosen above off again, which leaves the border as the step set for the
  // preview.
  c.chkCustomEffect->setChecked(false);
  bool seen = false;
  fScript.Then([&](QDialog* d) {
    seen = true;
    EXPECT_EQ(d->windowTitle().toStdString(), "Effects Preview");
    auto* v = d->findChild<QWidget*>();
    EXPECT_NE(v, nullptr);
    d->reject();
  });
  c.btnPreview->click();
  EXPECT_TRUE(seen);
}

// ---- Runs ----

TEST_F(BatchConverter, RefusesAMissingOrSameOutputFolderBeforeTouchingAFile) {
  MakeSources(2);
  TfrmBatchConverter& c = Open(SrcFolder());
  c.btnSelectAllClick();
  fScript.Press("OK");
  Start(c);
  EXPECT_EQ(fScript.Messages.back(), "Output path not specified!");
  // A refused run has made the progress window but must not show it, and the wait cursor must be
  // gone as well.
  ASSERT_NE(c.StatusForm(), nullptr);
  EXPECT_FALSE(c.StatusForm()->isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // The source folder, as written, without the trailing separator, or by another way to it.
  fs::create_directory_symlink(Dir("src"), Dir("link"));
  // Four spellings of one folder: with the separator, without it, through ".." and through a
  // symbolic link. Comparing the texts alone would let the last two pass, so the check has to find
  // out where each path leads.
  for (const std::string& out : {SrcFolder(), Dir("src"), Dir("out/../src/"), Dir("link")}) {
    c.edtOutputFolder->setText(QString::fromStdString(out));
    fScript.Press("OK");
    Start(c);
    EXPECT_EQ(fScript.Messages.back(), "Input path and output path are the same!") << out;
  }
  EXPECT_FALSE(c.StatusForm()->isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(fs::exists(Dir("src/img0.jpg")));

  // Letter case makes another folder on this file system: the run converts into it.
  fs::create_directories(Dir("SRC"));
  c.edtOutputFolder->setText(QString::fromStdString(Dir("SRC") + "/"));
  ChooseFormat(c, "*.png");
  Start(c);
  EXPECT_TRUE(fs::exists(Dir("SRC/img0.png")));
  EXPECT_EQ(Log().back(), "Processing completed!");
}

TEST_F(BatchConverter, ThreeOfTenShowTheirCountAndEndWithAFullBar) {
  MakeSources(10);
  TfrmBatchConverter& c = Open(SrcFolder());
  c.edtOutputFolder->setText(QString::fromStdString(Dir("out")));
  ChooseFormat(c, "*.png");
  // A first run with nothing selected makes the progress window.
  Select(c, {});
  // Connecting to the progress window needs the object to exist, which this empty run sees to. It
  // converts nothing and logs just the closing line.
  Start(c);
  ASSERT_NE(c.StatusForm(), nullptr);
  EXPECT_EQ(Log(), std::vector<std::string>{"Processing completed!"});
  std::vector<std::string> captions;
  QObject::connect(c.StatusForm(), &QWidget::windowTitleChanged,
                   [&](const QString& t) { captions.push_back(t.toStdString()); });
  Select(c, {"img2.png", "img5.png", "img7.png"});
  Start(c);
  // The captions count the three selected files and not the ten in the folder.
  EXPECT_EQ(captions, (std::vector<std::string>{"Processing Image 1 of 3", "Processing Image 2 of 3",
                                                "Processing Image 3 of 3"}));
  EXPECT_EQ(c.StatusForm()->ProgressBar1->value(), c.StatusForm()->ProgressBar1->maximum());
  // The bar counts files from 0, so three files run from 0 to 2 and the full bar stands at 2.
  EXPECT_EQ(c.StatusForm()->ProgressBar1->maximum(), 2);
  EXPECT_FALSE(c.StatusForm()->btnCancel->isEnabled());
  EXPECT_TRUE(c.StatusForm()->btnClose->isEnabled());
  EXPECT_TRUE(c.btnStart->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(Dir("out"))) made.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no fixed order, so the names are sorted before they
  // are compared.
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"img2.png", "img5.png", "img7.png"}));
  TIEBitmap b;
  ASSERT_TRUE(b.Read(Dir("out/img5.png")));
  EXPECT_EQ(b.Width(), 24);
}

TEST_F(BatchConverter, AGoodFileLogsFiveLinesAndTheWriterDecidesWhetherItWasSaved) {
  MakeSources(1);
  TfrmBatchConverter& c = Open(SrcFolder());
  c.edtOutputFolder->setText(QString::fromStdString(OutFolder()));
  ChooseFormat(c, "*.png");
  Select(c, {"img0.png"});
  Start(c);
  // One file gives five lines, the last of them empty, and the run adds its closing line as the
  // sixth.
  EXPECT_EQ(Log(), (std::vector<std::string>{"Loading " + SrcFolder() + "img0.png ...", "Loaded image: img0.png",
                                             "Saving  " + OutFolder() + "img0.png ...", "File saved!", "",
                                             "Processing completed!"}));

  // A folder in the way of the destination: the writer's error ends the run in the error box;
  // nothing claims the file was saved.
  fs::remove(Dir("out/img0.png"));
  fs::create_directories(Dir("out/img0.png"));
  // One answer is queued, for the error box: a folder with the destination's name must not bring
  // the overwrite question as well. The log then ends at the "Saving" line, without even the
  // closing line.
  fScript.Press("OK");
  Start(c);
  EXPECT_NE(fScript.Messages.back().find("img0.png"), std::string::npos);
  const auto log = Log();
  EXPECT_EQ(log.back(), "Saving  " + OutFolder() + "img0.png ...");
  EXPECT_EQ(std::find(log.begin(), log.end(), "File saved!"), log.end());
  EXPECT_TRUE(c.StatusForm()->btnCancel->isEnabled());
  EXPECT_FALSE(c.StatusForm()->btnClose->isEnabled());
  EXPECT_TRUE(c.btnStart->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(BatchConverter, TheLogSpeaksTheLanguageTheRunStartedIn) {
  // The language changes right after the click, while the worker converts: its lines stay in the
  // language of the start (the worker must not read the language tables this thread changes).
  ASSERT_TRUE(pixtest::WriteFileText(Dir("transl.dt"), "2\r\nEnglish\r\nDeutsch\r\nen\r\nde\r\n"
                                                       "Loading %s ...\r\nLade %s ...\r\n"
                                                       "Loaded image:\r\nGeladen:\r\n"
                                                       "Saving  %s ...\r\nSpeichere %s ...\r\n"
                                                       "File saved!\r\nGespeichert!\r\n"));
  // The table gives the number of languages, their names, their codes, and then each text in
  // English followed by its German form. "Processing completed!" has no entry, so that line is
  // expected in English below.
  ASSERT_TRUE(LoadTranslationTable(Dir("transl.dt")));
  SelectLanguage("de");
  MakeSources(1);
  TfrmBatchConverter& c = Open(SrcFolder());
  c.edtOutputFolder->setText(QString::fromStdString(OutFolder()));
  ChooseFormat(c, "*.png");
  Select(c, {"img0.png"});
  c.btnStart->click();
  // Switched after the click has returned and before the event loop runs again, so every line of
  // the file reaches the log after the change.
  SelectLanguage("en");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !c.Running(); }, 60000));
  apptest::PumpEvents();
  ClearTranslationTable();
  EXPECT_EQ(Log(), (std::vector<std::string>{"Lade " + SrcFolder() + "img0.png ...", "Geladen: img0.png",
                                             "Speichere " + OutFolder() + "img0.png ...", "Gespeichert!", "",
                                             "Processing completed!"}));
}

TEST_F(BatchConverter, OverwriteQuestionNoYesToAllAndCancel) {
  MakeSources(4);
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(pixtest::WriteFileText(Dir("out/img" + std::to_string(i) + ".png"), "old"));
  TfrmBatchConverter& c = Open(SrcFolder());
  c.edtOutputFolder->setText(QString::fromStdString(OutFolder()));
  ChooseFormat(c, "*.png");
  c.btnSelectAllClick();
  // No skips the first only; the second still asks; Yes to all answers the rest. Start stays
  // disabled while the run goes on.
  std::string skipped;
  // The order in which the run takes the files is not assumed. The name of the skipped one is cut
  // out of the question, between its fixed beginning and its fixed end, and used in the checks
  // below.
  fScript.Then([&](QDialog* d) {
    EXPECT_FALSE(c.btnStart->isEnabled());
    auto* box = qobject_cast<QMessageBox*>(d);
    ASSERT_NE(box, nullptr);
    const std::string text = box->text().toStdString();
    const std::string head = "The file " + OutFolder();
    const std::string tail = " already exists in the output folder. Rewrite the file?";
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    ASSERT_GT(text.size(), head.size() + tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    skipped = text.substr(head.size(), text.size() - head.size() - tail.size());
    std::vector<std::string> names;
    for (QAbstractButton* b : box->buttons()) names.push_back(b->text().toStdString());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Cancel", "No", "Yes", "Yes to all"}));
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "No") b->click();
  });
  fScript.Press("Yes to all");
  Start(c);
  EXPECT_EQ(fScript.Pending(), 0u);
  int old = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "img" + std::to_string(i) + ".png";
    // Must hold both ways: the skipped file still reads "old" and the other three do not.
    EXPECT_EQ(Text(Dir("out/" + name)) == "old", name == skipped) << name;
    old += Text(Dir("out/" + name)) == "old";
  }
  EXPECT_EQ(old, 1);
  EXPECT_EQ(Log().back(), "Processing completed!");
  EXPECT_TRUE(c.btnStart->isEnabled());

  // Yes converts that file; Cancel ends the run with its closing line.
  fScript.Press("Yes");
  fScript.Press("Cancel");
  Start(c);
  EXPECT_NE(Text(Dir("out/" + skipped)), "old");
  const auto log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "File saved!"), 1);
  EXPECT_EQ(log.back(), "Processing completed!");
}

TEST_F(BatchConverter, MaskWithoutDotBlackAndWhiteAndANonImage) {
  MakeSources(1);
  ASSERT_TRUE(pixtest::WriteFileText(Dir("src/notes.txt"), "plain text"));
  TfrmBatchConverter& c = Open(SrcFolder());
  c.edtOutputFolder->setText(QString::fromStdString(OutFolder()));
  // A format whose mask has no dot: the destination has no extension at all.
  c.cmbOutputType->addItem("No extension", "*");
  // The new entry is the last one, so count - 1 selects it.
  c.cmbOutputType->setCurrentIndex(c.cmbOutputType->count() - 1);
  c.cmbOutputColor->setCurrentIndex(1);
  // The folder view lists pictures only; the text file is added the way a user's drop adds it.
  ASSERT_GE(c.IEFolderMView1->AppendFile(Dir("src/notes.txt"), false, false), 0);
  Select(c, {"notes.txt", "img0.png"});
  Start(c);
  const auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "Converted to black & white"), log.end());
  // The text file is passed over with a line in the log instead of ending the run, and the picture
  // selected with it is still converted.
  EXPECT_NE(std::find(log.begin(), log.end(), "Skipping non-image: notes.txt"), log.end());
  ASSERT_TRUE(fs::exists(Dir("out/img0")));
  EXPECT_FALSE(fs::exists(Dir("out/notes")));
  TIEBitmap b;
  ASSERT_TRUE(b.Read(Dir("out/img0"), nullptr, true));
  EXPECT_EQ(b.PixelFormat(), ie1g);
}

TEST_F(BatchConverter, CancelLetsTheFileFinishThenStops) {
  MakeSources(3);
  TfrmBatchConverter& c = Open(SrcFolder());
  c.edtOutputFolder->setText(QString::fromStdString(OutFolder()));
  ChooseFormat(c, "*.png");
  Select(c, {});
  // The empty run makes the progress window, so that there is a Cancel button to queue the press
  // for.
  Start(c);
  c.btnSelectAllClick();
  // The press waits in the queue while the first file converts.
  QMetaObject::invokeMethod(c.StatusForm()->btnCancel, "click", Qt::QueuedConnection);
  Start(c);
  const auto log = Log();
  // Five lines for the finished file, the last one empty, then "Cancelled!" and the closing line
  // make seven.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[3], "File saved!");
  EXPECT_EQ(log[5], "Cancelled!");
  EXPECT_EQ(log[6], "Processing completed!");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir("out")), fs::directory_iterator()), 1);
}

TEST_F(BatchConverter, ARunConvertsOnAWorkerWhileTheWindowsGoOnAndShowsItsProgressAndCancel) {
  MakeSources(6);
  TfrmBatchConverter& c = Open(SrcFolder());
  c.edtOutputFolder->setText(QString::fromStdString(OutFolder()));
  ChooseFormat(c, "*.png");
  c.btnSelectAllClick();
  std::vector<int> progress;
  bool timerRan = false, runningThen = false;
  c.btnStart->click();
  ASSERT_NE(c.StatusForm(), nullptr);
  // Connected after the click, when the bar already stands at 0, so the six files show as the
  // changes 1 to 5.
  QObject::connect(c.StatusForm()->ProgressBar1, &QProgressBar::valueChanged, [&](int v) { progress.push_back(v); });
  // The click returned with the run under way: the windows' event loop goes on meanwhile.
  EXPECT_TRUE(c.Running());
  EXPECT_FALSE(c.btnStart->isEnabled());
  EXPECT_TRUE(c.StatusForm()->isVisible());
  EXPECT_EQ(c.StatusForm()->windowTitle().toStdString(), "Processing Image 1 of 6");
  // A timer of 0 ms fires from the event loop and not here. That it fires while the run is still
  // on shows that the conversion does not hold up this thread.
  QTimer::singleShot(0, [&] {
    timerRan = true;
    runningThen = c.Running();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !c.Running(); }, 60000));
  EXPECT_TRUE(timerRan);
  EXPECT_TRUE(runningThen);
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Log().back(), "Processing completed!");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir("out")), fs::directory_iterator()), 6);

  // Cancel once the second file is done: the run stops there and says so.
  for (const auto& e : fs::directory_iterator(Dir("out"))) fs::remove(e.path());
  progress.clear();
  // The earlier connection is still there and is called first, so 1 is noted before this one
  // presses Cancel. The bar stood at 5 after the first run, so this time its return to 0 is a
  // change too and the list is {0, 1}.
  QObject::connect(c.StatusForm()->ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
    if (v == 1) c.StatusForm()->btnCancel->click();
  });
  Start(c);
  EXPECT_EQ(progress, (std::vector<int>{0, 1}));
  const auto log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Cancelled!");
  EXPECT_EQ(log.back(), "Processing completed!");
  EXPECT_EQ(std::count(log.begin(), log.end(), "File saved!"), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir("out")), fs::directory_iterator()), 2);
  EXPECT_TRUE(c.btnStart->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The converter's folder view copies in the background: the window goes on, the progress window
// takes its Cancel between two files, and the view lists what was copied.
TEST_F(BatchConverter, ItsFolderViewCopiesInTheBackgroundAndTheProgressWindowCancels) {
  MakeSources(1);
  fs::create_directories(Dir("more"));
  TStringList in;
  for (int i = 0; i < 30; ++i) {
    // The numbers are padded to two digits, so m00 to m29 sort by name in the order they are
    // listed.
    in.Add(Dir("more/m" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png"));
    fs::copy_file(Dir("src/img0.png"), in.Strings(i));
  }
  TfrmBatchConverter& c = Open(SrcFolder());
  TVevozAdFolderMView* v = c.IEFolderMView1.get();
  std::optional<TIEShellOperationResult> ended;
  v->OnFileOperationDone = [&](TObject*, const TIEShellOperationResult& R) { ended = R; };
  // Holds the worker when it comes to m10, the eleventh file, until the gate opens. Exactly m00 to
  // m09 are copied by then, whatever the speed of the machine.
  pixtest::TShellProbe probe([&](const std::string& Item, int64_t) { return Item == in.Strings(10); });
  ASSERT_TRUE(v->StartCopyFilesToCurrentFolder(&in));
  ASSERT_TRUE(probe.Gate.WaitArrived());
  // Ten files in: a timer fires meanwhile, and the progress window is there.
  bool fired = false;
  QTimer::singleShot(0, [&] { fired = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 10000));
  // A QPointer becomes null when its dialog is destroyed, which is how the end of the progress
  // window is checked below.
  QPointer<QDialog> progress;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->windowTitle() == "Copying") progress = d;
  ASSERT_TRUE(progress);
  QPushButton* cancel = nullptr;
  for (QPushButton* b : progress->findChildren<QPushButton*>())
    if (b->text() == "Cancel") cancel = b;
  ASSERT_NE(cancel, nullptr);
  // Pressed while the worker is still held, so the request is in place before the gate opens. In
  // the other order the worker could copy m10 and more before it saw the cancel.
  cancel->click();
  probe.Gate.Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v->FileOperationRunning(); }, 60000));
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->Cancelled);
  EXPECT_FALSE(ended->Succeeded);
  EXPECT_EQ(ended->NewNames.size(), 10u);
  EXPECT_TRUE(progress.isNull());
  const std::string bytes = Text(Dir("src/img0.png"));
  for (int32_t i = 0; i < in.Count(); ++i) {
    const std::string name = fs::u8path(in.Strings(i)).filename().string();
    // The disk and the view must agree: the first ten files are in both and the rest in neither.
    EXPECT_EQ(fs::exists(Dir("src/" + name)), i < 10) << name;
    EXPECT_EQ(v->FilenameToIndex(SrcFolder() + name) >= 0, i < 10) << name;
    if (i < 10) {
      EXPECT_EQ(Text(Dir("src/" + name)), bytes) << name;
    }
  }
}

// Closing the converter while its folder view copies stops the copy where it is: the worker
// waiting for the answer to a question is let go, the question never shows.
TEST_F(BatchConverter, ClosingTheWindowWhileItsFolderViewCopiesStopsTheCopy) {
  fs::create_directories(Dir("notes"));
  TStringList in;
  for (int i = 0; i < 8; ++i) {
    in.Add(Dir("notes/n" + std::to_string(i) + ".txt"));
    // Each file has its own length and letter, 500 times "a" up to 507 times "h", so a mixed-up or
    // cut-off copy would differ from its source.
    ASSERT_TRUE(pixtest::WriteFileText(in.Strings(i), std::string(size_t(500 + i), char('a' + i))));
  }
  ASSERT_TRUE(pixtest::WriteFileText(Dir("src/n3.txt"), "old"));
  TfrmBatchConverter& c = Open(SrcFolder());
  TVevozAdFolderMView* v = c.IEFolderMView1.get();
  // Without the progress window, the question about n3.txt is the only call the work queues.
  TIEFileOperationOptions o = v->FileOperationOptions();
  o.Exclude(ieioShowProgress);
  v->SetFileOperationOptions(o);
  // The count must be 0 before the copy starts; otherwise the wait below could end on some older
  // call and the window would be closed before the worker has come to its question.
  ASSERT_TRUE(pixtest::PumpUntil([] { return IEQueuedCallCount() == 0; }));
  ASSERT_TRUE(v->StartCopyFilesToCurrentFolder(&in));
  ASSERT_TRUE(pixtest::WaitForQueuedCall());
  // The event loop has not run since the question was queued, so the worker is still waiting for
  // its answer. Destroying the window must release it, or this thread and the worker would wait
  // for each other.
  fConv->done(QDialog::Rejected);
  fConv.reset();
  apptest::PumpEvents();
  EXPECT_EQ(IEQueuedCallCount(), 0);
  for (int32_t i = 0; i < in.Count(); ++i) {
    const std::string target = Dir("src/n" + std::to_string(i) + ".txt");
    // The worker stopped at n3: the three files before it are complete, n3 keeps its old content,
    // and n4 to n7 were not begun.
    if (i < 3) {
      EXPECT_EQ(Text(target), Text(in.Strings(i))) << i;
    } else {
      EXPECT_EQ(fs::exists(target), i == 3) << i;
    }
  }
  EXPECT_EQ(Text(Dir("src/n3.txt")), "old");
  for (const auto& e : fs::directory_iterator(Dir("src")))
    EXPECT_EQ(e.path().filename().string().find(".pixmora-"), std::string::npos) << e.path();
}

} // namespace
