// The batch converter opened from the program's File menu under a real X display: a click on a
// thumbnail fills the file-name box, Select All and Start convert the folder into the destination
// while the progress window shows the log; screenshots of both windows when asked for.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/batch_converter.h"
#include "app/main_form.h"
#include "app_test_support.h"
#include "app_xvfb_support.h"
#include "browser/folder_mview.h"
#include "platform/gui/control_host.h"

namespace fs = std::filesystem;

namespace {

// Runs the batch converter by mouse clicks in a child process on a virtual X display, while the
// outer process only reports the child's result. The checks on the dialog sit in a lambda queued
// on the script before the menu action is triggered, and a flag set inside it proves that the
// dialog came up. Paths of screenshots travel from child to outer process as printed lines.
const char* const kBatchChildFlag = "PIXMORA_XVFB_BATCH_CHILD";

class XvfbBatchConverter : public apptest::TAppFixture {
protected:
  // False means that this process is to run the test body itself. True means that the caller must
  // stop there, with fSkipped telling whether the child could not be run.
  bool RanInChild() {
    std::string out;
    if (!apptest::RanInXvfbChild(kBatchChildFlag, fSkipped, out)) return false;
    apptest::EchoChildLines(out, "screenshot: ", true);
    return true;
  }
  static void Settle(int Ms) {
    // Waits in steps of 20 ms, handling events in each: 600 gives 30 rounds, anything below 20
    // gives none.
    for (int i = 0; i < Ms / 20; ++i) {
      QApplication::processEvents();
      QTest::qWait(20);
    }
  }
  static void KeepScreenshot(QWidget* W, const std::string& Name) {
    const char* dir = std::getenv("PIXMORA_SCREENSHOT_DIR");
    if (!dir || !*dir) return;
    fs::create_directories(dir);
    const std::string file = (fs::path(dir) / Name).string();
    // The picture is read from the display, so the window must be on show; the path is printed
    // only if the file was saved.
    if (W->screen()->grabWindow(W->winId()).save(QString::fromStdString(file)))
      std::cout << "screenshot: " << file << std::endl;
  }
  bool fSkipped = false;
};

TEST_F(XvfbBatchConverter, ClickSelectAllAndStartInARealWindow) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  fs::create_directories(Dir("pics"));
  fs::create_directories(Dir("out"));
  for (int i = 0; i < 4; ++i) apptest::WritePng(Dir("pics/p" + std::to_string(i) + ".png"), 120, 90, i);
  auto f = apptest::ShowForm<TMainForm>({});
  apptest::TDialogScript script;
  bool seen = false;
  script.Then([&](QDialog* d) {
    auto* c = dynamic_cast<TfrmBatchConverter*>(d);
    // A failed ASSERT leaves only this lambda, not the test; seen then stays false, and the check
    // after the action fails as well.
    ASSERT_NE(c, nullptr);
    seen = true;
    c->show();
    c->IEFolderMView1->SetFolder(Dir("pics") + "/");
    Settle(600);
    // A click in the middle of the first cell selects it and shows its file.
    QWidget* host = c->findChild<QWidget*>("IEFolderMView1");
    ASSERT_NE(host, nullptr);
    QWidget* target = host->focusProxy() ? host->focusProxy() : host;
    QWidget* viewport = nullptr;
    // The thumbnails' own widget has to get the click, not its container. Thin children such as
    // scroll bars fail the size test, and the last child that passes is taken.
    for (QWidget* w : host->findChildren<QWidget*>())
      if (w->isVisible() && w->width() > 100 && w->height() > 100) viewport = w;
    if (!viewport) viewport = target;
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(60, 55));
    Settle(200);
    const std::string name = c->edtInputFilename->text().toStdString();
    EXPECT_EQ(name.rfind(Dir("pics") + "/p", 0), 0u) << name;
    QTest::mouseClick(c->btnSelectAll, Qt::LeftButton);
    EXPECT_EQ(c->edtInputFilename->text().toStdString(), "*.*");
    Settle(300);
    KeepScreenshot(c, "batch_converter_xvfb.png");
    c->edtOutputFolder->setText(QString::fromStdString(Dir("out")));
    for (int i = 0; i < c->cmbOutputType->count(); ++i)
      if (c->cmbOutputType->itemData(i).toString().startsWith("*.png")) c->cmbOutputType->setCurrentIndex(i);
    QTest::mouseClick(c->btnStart, Qt::LeftButton);
    // An EXPECT, so that after a minute's timeout the checks below still run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c->Running(); }, 60000));
    Settle(200);
    ASSERT_NE(c->StatusForm(), nullptr);
    EXPECT_TRUE(c->StatusForm()->isVisible());
    EXPECT_EQ(c->StatusForm()->Lines().back(), "Processing completed!");
    KeepScreenshot(c->StatusForm(), "batch_converter_progress_xvfb.png");
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists(Dir("out/p" + std::to_string(i) + ".png"))) << i;
    QTest::mouseClick(c->btnClose, Qt::LeftButton);
  });
  apptest::TriggerAction(f.get(), "BatchConversion1");
  EXPECT_TRUE(seen);
  f->close();
  apptest::PumpEvents();
  f.reset();
}

} // namespace
