// Dialogs open whole and where the user looks: titled after their command, wide enough for the
// title the platform shows (the program's name after it), centred on the main window with the
// keys in them, and the Open dialog with the preview pane the Save dialog has.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_dialogs.h"
#include "app/batch_converter.h"
#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app_test_support.h"
#include "platform/gui/dialogs.h"
#include "platform/rtl/registry.h"

namespace fs = std::filesystem;

namespace {

class DialogPlacement : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    fDisplayName = QGuiApplication::applicationDisplayName();
    // As the program names itself (the platform adds the name to every title).
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Pixmora"));
  }
  void TearDown() override {
    QGuiApplication::setApplicationDisplayName(fDisplayName);
    apptest::TAppFixture::TearDown();
  }
  static int Distance(QPoint A, QPoint B) { return (A - B).manhattanLength(); }
  QString fDisplayName;
};

TEST_F(DialogPlacement, TheOptionsDialogIsWideEnoughForItsTitleWithTheProgramsName) {
  TFormSaveOptions d(".jpg");
  apptest::TDialogScript script;
  int wide = 0;
  script.Then([&](QDialog* D) {
    wide = D->minimumWidth();
    D->accept();
  });
  IEExecDialog(&d);
  QFont bold = QApplication::font("QMdiSubWindowTitleBar");
  bold.setBold(true);
  const QFontMetrics fm(bold);
  // The whole title as shown, beside its icon and three buttons of a line's height.
  EXPECT_GT(wide, fm.horizontalAdvance(QString::fromUtf8("Options \u2014 Pixmora")) + 4 * fm.height());
}

TEST_F(DialogPlacement, TipsOpenCentredOnTheWindowWithTheirButtonReadyForTheKeys) {
  TRegistry reg;
  reg.DeleteKey("\\Software\\Pixmora");
  TMainForm f;
  f.setGeometry(60, 40, 640, 480);
  f.show();
  f.FormShow();
  apptest::PumpEvents();
  TFormTips* tips = f.Tips();
  ASSERT_TRUE(tips->isVisible());
  EXPECT_LE(Distance(tips->frameGeometry().center(), f.frameGeometry().center()), 4);
  EXPECT_EQ(tips->focusWidget(), tips->Button1);
  tips->close();
}

TEST_F(DialogPlacement, BatchConversionOpensCentredOnTheWindowWithoutAStoredPlace) {
  // A stored size (that fits the test's screen) and no stored place.
  fs::create_directories(fs::path(TfrmBatchConverter::SettingsFileName()).parent_path());
  ASSERT_TRUE(pixtest::WriteFileText(TfrmBatchConverter::SettingsFileName(), "[Window]\nWidth=500\nHeight=400\n"));
  TMainForm f;
  f.setGeometry(60, 40, 640, 480);
  f.show();
  apptest::PumpEvents();
  apptest::TDialogScript script;
  QPoint centre;
  script.Then([&](QDialog* d) {
    centre = d->frameGeometry().center();
    d->reject();
  });
  apptest::TriggerAction(&f, "BatchConversion1");
  EXPECT_EQ(script.Pending(), 0u);
  EXPECT_LE(Distance(centre, f.frameGeometry().center()), 4) << centre.x() << "," << centre.y();
}

TEST_F(DialogPlacement, AdjustColorsIsTitledAfterItsCommand) {
  apptest::WritePng(Dir("a.png"), 40, 30, 1);
  auto f = apptest::ShowForm<TMainForm>({Dir("a.png")});
  apptest::TDialogScript script;
  std::string title;
  script.Then([&](QDialog* d) {
    title = d->windowTitle().toStdString();
    d->reject();
  });
  apptest::TriggerAction(f.get(), "miColorAdjust");
  EXPECT_EQ(title, "Adjust Colors");
  f->close();
}

TEST_F(DialogPlacement, TheOpenDialogHasThePreviewPane) {
  TMainForm f;
  f.show();
  bool preview = false, asked = false;
  IESetDialogScript([&](TObject* d) {
    asked = true;
    if (auto* open = dynamic_cast<TOpenDialog*>(d)) preview = bool(open->Preview);
    return false;
  });
  apptest::TriggerAction(&f, "Open1");
  IESetDialogScript(nullptr);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(preview);
}


// Each dialog opens over the window where it is now. The Resize, Adjust Colors and Effects forms
// remember their place: they reopen there while it lies over the window (the user moved the form
// within it), and centred on the window once it has moved away from there. The Open and Save As
// dialogs come up centred on it, their file list showing whole column titles.
TEST_F(DialogPlacement, DialogsOpenOverTheWindowWhereItIsNow) {
  apptest::WritePng(Dir("a.png"), 40, 30, 1);
  TMainForm f({Dir("a.png")});
  const QRect first(0, 0, 700, 540), moved(100, 60, 700, 540);
  f.setGeometry(first);
  f.show();
  f.FormShow();
  apptest::FinishFileWork(&f);
  ASSERT_NE(f.ActivePage(), nullptr);
  ASSERT_TRUE(f.screen()->availableGeometry().contains(moved)) << "the test's screen is too small";
  apptest::TDialogScript script;
  for (const char* action : {"miResample", "miColorAdjust", "miEffects"}) {
    SCOPED_TRACE(action);
    f.setGeometry(first);
    apptest::PumpEvents();
    // Opened: centred on the window; the user moves it a little and closes it.
    QRect shown;
    script.Then([&](QDialog* d) {
      shown = d->geometry();
      d->move(d->pos() + QPoint(10, 8));
      d->reject();
    });
    apptest::TriggerAction(&f, action);
    ASSERT_EQ(script.Pending(), 0u);
    EXPECT_LE(Distance(shown.center(), f.frameGeometry().center()), 4);
    ASSERT_TRUE(f.frameGeometry().contains(shown.translated(10, 8))) << "the form is larger than the window";
    // Opened again: where the user left it, over the window.
    QRect again;
    script.Then([&](QDialog* d) {
      again = d->geometry();
      d->reject();
    });
    apptest::TriggerAction(&f, action);
    EXPECT_EQ(again.topLeft(), shown.topLeft() + QPoint(10, 8));
    // The window moved away from that place: centred on it where it is now.
    f.setGeometry(moved);
    apptest::PumpEvents();
    script.Then([&](QDialog* d) {
      again = d->geometry();
      d->reject();
    });
    apptest::TriggerAction(&f, action);
    EXPECT_LE(Distance(again.center(), f.frameGeometry().center()), 4)
        << again.x() << "," << again.y() << " " << again.width() << "x" << again.height();
  }

  // The file dialogs, with the window at either place.
  for (const char* action : {"Open1", "miFileSaveToRecentFolder"})
    for (const QRect& place : {first, moved}) {
      SCOPED_TRACE(std::string(action) + (place == first ? " first" : " moved"));
      f.setGeometry(place);
      apptest::PumpEvents();
      bool answered = false;
      QPoint centre;
      std::vector<std::string> cut;
      apptest::AnswerNextFileDialog(answered, [&](QFileDialog* d) {
        centre = d->frameGeometry().center();
        for (QTreeView* list : d->findChildren<QTreeView*>()) {
          const QHeaderView* h = list->header();
          for (int i = 0; i < h->count(); ++i)
            if (!h->isSectionHidden(i) && h->sectionSize(i) < h->sectionSizeHint(i))
              cut.push_back(h->model()->headerData(i, Qt::Horizontal).toString().toStdString());
        }
        d->reject();
      });
      apptest::TriggerAction(&f, action);
      ASSERT_TRUE(answered);
      EXPECT_LE(Distance(centre, f.frameGeometry().center()), 4) << centre.x() << "," << centre.y();
      EXPECT_TRUE(cut.empty()) << cut.front();
    }
  f.close();
}


TEST(FitFrameToScreen, TheWholeWindowTitleBarFirstComesOnTheScreen) {
  const QMargins frame(4, 30, 4, 4);
  struct TCase {
    const char* Name;
    QRect Client, Avail;
    bool Shrink;
    QRect Placed;
  } cases[] = {
      {"inside stays", {100, 100, 400, 300}, {0, 0, 1000, 800}, true, {100, 100, 400, 300}},
      {"title bar above the top", {0, 0, 400, 300}, {0, 0, 1000, 800}, true, {4, 30, 400, 300}},
      {"below a panel at the top", {50, 10, 400, 300}, {0, 24, 1000, 776}, true, {50, 54, 400, 300}},
      {"past the right and bottom", {900, 700, 400, 300}, {0, 0, 1000, 800}, true, {596, 496, 400, 300}},
      {"larger, shrunk", {-50, -20, 1200, 900}, {0, 0, 1000, 800}, true, {4, 30, 992, 766}},
      {"larger, moved only", {-50, -20, 1200, 900}, {0, 0, 1000, 800}, false, {4, 30, 1200, 900}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(IEFitFrameToScreen(c.Client, frame, c.Avail, c.Shrink), c.Placed) << c.Name;
}

}  // namespace
