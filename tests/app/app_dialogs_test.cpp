// The program's small dialogs and messages as a user meets them: the keys they answer to, their
// size in both languages the program ships, and what the help entries say without a browser.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "app/app_dialogs.h"
#include "app/main_form.h"
#include "app/status_label.h"
#include "app_test_support.h"
#include "platform/rtl/registry.h"

namespace fs = std::filesystem;

namespace {

class AppDialogs : public apptest::TAppFixture {
protected:
  // The translation table the program ships, German chosen or not.
  void UseShippedTable(bool German) {
    fs::copy_file(PIXMORA_TESTS_DIR "/../resources/transl.dt", Dir("program/transl.dt"),
                  fs::copy_options::overwrite_existing);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Pixmora", true));
    reg.WriteString("en", German ? "de" : "en");
    reg.CloseKey();
  }
  std::unique_ptr<TMainForm> Start(const std::vector<std::string>& Args) {
    auto f = std::make_unique<TMainForm>(Args);
    f->resize(1012, 717);
    f->show();
    f->FormShow();
    apptest::FinishFileWork(&*f);
    QApplication::processEvents();
    return f;
  }
  // The whole text fits the label (on as many lines as it wraps to).
  static bool ShowsAll(const QLabel* L) {
    const QRect room = L->contentsRect();
    const QRect need = QFontMetrics(L->font()).boundingRect(room, Qt::TextWordWrap | int(L->alignment()), L->text());
    return need.width() <= room.width() && need.height() <= room.height();
  }
  apptest::TDialogScript fScript;
};

TEST_F(AppDialogs, EnterInTheTipsPressesOkWhicheverArrowWasUsed) {
  // The arrows as a user clicks them (each click leaves the focus where the mouse was).
  const std::vector<std::vector<int>> clicks = {{}, {2}, {2, 2}, {2, 2, 1}, {2, 1}};
  for (const auto& seq : clicks) {
    TFormTips t;
    t.Prepare();
    t.show();
    QApplication::setActiveWindow(&t);
    for (int b : seq) QTest::mouseClick(b == 1 ? t.SpeedButton1 : t.SpeedButton2, Qt::LeftButton);
    const int page = t.Page();
    QWidget* focus = t.focusWidget() ? t.focusWidget() : &t;
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_FALSE(t.isVisible()) << "after " << seq.size() << " clicks";
    EXPECT_EQ(t.result(), QDialog::Accepted) << "after " << seq.size() << " clicks";
    EXPECT_EQ(t.Page(), page) << "after " << seq.size() << " clicks";
  }
}

TEST_F(AppDialogs, DialogTitlesAndTheStatusLineAreShownWholeInBothLanguages) {
  fs::create_directories(Dir("pics"));
  apptest::WritePng(Dir("pics/a.png"), 64, 48);
  for (bool german : {false, true}) {
    UseShippedTable(german);
    auto f = Start({Dir("pics/a.png")});
    ASSERT_EQ(f->Settings().Language, german ? "de" : "en");
    QLabel* status = f->StatusLabel();
    EXPECT_NE(status->text().indexOf(german ? "Dateigröße" : "File Size"), -1) << status->text().toStdString();
    // Narrower than the text on one line: the line stays one line, cut with an ellipsis.
    auto* line = dynamic_cast<TStatusLabel*>(status);
    ASSERT_NE(line, nullptr);
    for (int width : {1012, 640}) {
      f->resize(width, 600);
      QApplication::processEvents();
      EXPECT_TRUE(ShowsAll(status) || line->Elided()) << status->text().toStdString() << " in " << status->width();
      EXPECT_LT(status->height(), 2 * status->fontMetrics().height());
    }
    EXPECT_TRUE(line->Elided());
    EXPECT_TRUE(line->ShownText().endsWith(QChar(0x2026))) << line->ShownText().toStdString();

    // Every dialog the window opens is at least as wide as its title needs.
    std::vector<std::string> seen;
    auto check = [&](QDialog* d) {
      QFont bold = QApplication::font("QMdiSubWindowTitleBar");
      bold.setBold(true);
      const int title = QFontMetrics(bold).horizontalAdvance(d->windowTitle());
      seen.push_back(d->windowTitle().toStdString());
      EXPECT_GT(d->minimumWidth(), title + 60) << d->windowTitle().toStdString();
      d->reject();
    };
    const std::function<void()> opens[] = {
        [&] { f->New1Click(); },
        [&] { f->SetEditorsClick(); },
        [&] { f->miZoompropertiesClick(); },
        [&] { f->SlideshowProperties1Click(); },
        [&] { f->AboutClick(); },
    };
    for (const auto& open : opens) {
      fScript.Then(check);
      open();
    }
    TFormSaveOptions options(".jpg");
    fScript.Then(check);
    IEExecDialog(&options);
    EXPECT_EQ(seen.size(), std::size(opens) + 1);
    EXPECT_EQ(fScript.Pending(), 0u);
    f->OpenTipsClick();
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    EXPECT_GT(f->Tips()->width(), QFontMetrics(bold).horizontalAdvance(f->Tips()->windowTitle()) + 60);
    f->close();
  }
}

TEST_F(AppDialogs, AHelpEntryWithoutABrowserSaysSoWithTheAddress) {
  fs::create_directories(Dir("bin"));
  const std::string opener = Dir("bin/xdg-open");
  struct TCase {
    const char* Name;
    const char* Script; // the desktop's opener in this case; null: there is none
    bool Fails;
  } cases[] = {
      // First: a message its end would bring arrives while a later case waits for its own.
      // The address is written under another name and then renamed (by full path: PATH holds only
      // the test's folder), so the file the test waits for appears whole.
      {"a browser", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.part\" && /bin/mv \"$0.part\" \"$0.got\"\n", false},
      {"no opener", nullptr, true},
      {"no browser", "#!/bin/sh\nexit 3\n", true},
  };
  auto f = Start({});
  f->Tips()->close();
  const std::pair<const char*, std::string> entries[] = {
      {"OnlineManual1", IEWebSite() + "manual/"},
      {"Checkforupdate1", IEWebSite() + "check-version.php?version=28"},
      {"ContactUs1", IEWebSite() + "contact.html"},
      {"Donate1", IEWebSite() + "donate.html"},
      {"VisitWebsite1", IEWebSite()},
  };
  for (const TCase& c : cases) {
    fs::remove(opener);
    if (c.Script) {
      ASSERT_TRUE(pixtest::WriteFileText(opener, c.Script));
      chmod(opener.c_str(), 0755);
    }
    pixtest::TScopedEnv path("PATH", Dir("bin"));
    for (const auto& [action, url] : entries) {
      const std::string what = std::string(c.Name) + ", " + action;
      fScript.Reset();
      fs::remove(opener + ".got");
      if (c.Fails) fScript.Press("OK");
      f->Action(action)->trigger();
      if (c.Fails) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return fScript.Pending() == 0; }, 10000)) << what;
        ASSERT_EQ(fScript.Messages.size(), 1u) << what;
        EXPECT_EQ(fScript.Messages[0], "No web browser could open the address:\n" + url) << what;
      } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(opener + ".got"); }, 10000)) << what;
        EXPECT_EQ(pixtest::ReadFileText(opener + ".got"), url) << what;
      }
    }
  }
  f->close();
}

// The donation entry sits in the Help menu without being shown there; switched on, it opens the
// donation page like the other help entries open theirs.
TEST_F(AppDialogs, TheDonateEntryIsAHiddenHelpEntryForTheDonationPage) {
  auto f = Start({});
  f->Tips()->close();
  QAction* donate = f->Action("Donate1");
  ASSERT_NE(donate, nullptr);
  EXPECT_TRUE(f->Menu("Help1")->actions().contains(donate));
  EXPECT_FALSE(donate->isVisible());
  EXPECT_EQ(donate->text().toStdString(), "Donate");
  std::vector<std::string> urls;
  f->OpenUrl = [&](const std::string& Url) { urls.push_back(Url); };
  donate->trigger();
  EXPECT_EQ(urls, (std::vector<std::string>{IEWebSite() + "donate.html"}));
  f->close();
}

} // namespace
