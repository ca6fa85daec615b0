// The file and shell commands of the main window, driven as a user would: remove, rename and move
// the shown file, set it as the wallpaper, and the file associations.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/main_form.h"
#include "app_test_support.h"
#include "browser/mview.h"
#include "components/vevozad_proc.h"
#include "core/shell_operations.h"
#include "platform/gui/control_host.h"
#include "platform/gui/desktop_settings.h"
#include "support/scoped_env.h"
#include "support/shell_operation_probe.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& Path) {
  return pixtest::ReadFileText(Path);
}

// A PNG of noise, which compression cannot make small.
void WriteNoisyPng(const std::string& Path, int Width, int Height) {
  QImage img(Width, Height, QImage::Format_RGB888);
  uint32_t r = 12345;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      r = r * 1103515245u + 12345u;
      img.setPixel(x, y, qRgb(int(r >> 24), int(r >> 16) & 255, int(r >> 8) & 255));
    }
  ASSERT_TRUE(img.save(QString::fromStdString(Path), "PNG"));
}

class MainFormShell : public apptest::TAppFixture {
protected:
  void TearDown() override {
    apptest::CloseForm(fForm, fScript);
    EXPECT_EQ(fScript.Pending(), 0u);
    apptest::TAppFixture::TearDown();
  }
  // a.png, b.png and c.png in pics/.
  void Pictures() {
    fs::create_directories(Dir("pics"));
    for (int i = 0; i < 3; ++i)
      apptest::WritePng(Dir(std::string("pics/") + char('a' + i) + ".png"), 40, 30, i);
  }
  void Start(const std::string& File) { fForm = apptest::ShowForm<TMainForm>({File}); }
  std::string Shown() const { return fForm->ActivePage() ? fForm->ActivePage()->TheFileName : std::string(); }
  void Trigger(const char* Name) { apptest::TriggerAction(fForm.get(), Name); }
  // The rename box gets Answer.
  void Rename(const std::string& Answer) {
    fScript.Then([Answer](QDialog* d) {
      auto* box = qobject_cast<QInputDialog*>(d);
      ASSERT_NE(box, nullptr);
      box->setTextValue(QString::fromStdString(Answer));
      box->accept();
    });
  }
  // The folder dialog chooses Folder.
  void ChooseFolder(const std::string& Folder) {
    fScript.Then([Folder](QDialog* d) {
      auto* box = qobject_cast<QFileDialog*>(d);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle().toStdString(), "Select Output Folder");
      box->setDirectory(QString::fromStdString(Folder));
      static_cast<QDialog*>(box)->accept(); // the dialog's own check of the folder runs
    });
  }
  // A new folder on a file system other than the test's folder (/dev/shm on most systems: rename(2)
  // cannot cross to it), removed after the test; empty when there is none.
  std::string OtherFileSystemFolder() {
    struct stat here {
    }, there{};
    std::string out = "/dev/shm/pixmora-move-XXXXXX";
    if (::stat(Dir("").c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
        !::mkdtemp(out.data()))
      return std::string();
    fCleanUp.push_back(out);
    return out;
  }
  std::unique_ptr<TMainForm> fForm;
  apptest::TDialogScript fScript;

private:
  struct TCleanUp : std::vector<std::string> {
    ~TCleanUp() {
      for (const std::string& d : *this) {
        std::error_code ec;
        fs::remove_all(d, ec);
      }
    }
  } fCleanUp;
};

TEST_F(MainFormShell, CommandsFollowTheViewAndTheImageAndTheirKeys) {
  Pictures();
  fForm = apptest::ShowForm<TMainForm>({});
  for (const char* n : {"RemoveFile1", "btnRemove", "RenameFile1", "MoveFile1", "SetAsWallpaper1"})
    EXPECT_FALSE(fForm->Action(n)->isEnabled()) << n;
  EXPECT_TRUE(fForm->Action("SetFileAssociations1")->isEnabled());
  ASSERT_TRUE(fForm->OpenFile(Dir("pics/b.png")));
  apptest::FinishFileWork(&*fForm);
  for (const char* n : {"RemoveFile1", "btnRemove", "RenameFile1", "MoveFile1", "SetAsWallpaper1"})
    EXPECT_TRUE(fForm->Action(n)->isEnabled()) << n;

  // The keys reach their commands: each one's first dialog is answered Cancel.
  std::vector<std::string> uris;
  IESetWallpaperCall([&](const std::string& Uri, std::string&) {
    uris.push_back(Uri);
    return true;
  });
  fForm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(fForm.get()));
  fForm->ActivePage()->Host()->Viewport()->setFocus();
  auto key = [&](int k, Qt::KeyboardModifiers m) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : fForm.get(), Qt::Key(k), m);
    apptest::PumpEvents();
  };
  std::vector<std::string> seen;
  auto cancel = [&](QDialog* d) {
    seen.push_back(d->metaObject()->className());
    d->reject();
  };
  for (int i = 0; i < 3; ++i)
    fScript.Then(cancel);
  key(Qt::Key_Delete, Qt::ControlModifier);
  key(Qt::Key_F2, Qt::NoModifier);
  key(Qt::Key_F3, Qt::NoModifier);
  key(Qt::Key_W, Qt::ControlModifier);
  IESetWallpaperCall(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"QMessageBox", "QInputDialog", "QFileDialog"}));
  EXPECT_EQ(uris.size(), 1u);
  EXPECT_TRUE(fs::exists(Dir("pics/b.png")));
  EXPECT_EQ(Shown(), Dir("pics/b.png"));
}

TEST_F(MainFormShell, RemoveAsksThenOpensANeighbourOrClosesTheTab) {
  Pictures();
  Start(Dir("pics/c.png"));
  // Cancel keeps the file.
  fScript.Press("Cancel");
  Trigger("RemoveFile1");
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_EQ(fScript.Messages[0], "Are you sure to remove c.png?");
  EXPECT_TRUE(fs::exists(Dir("pics/c.png")));
  // The last file of the folder, earlier ones present: the previous one opens in the tab.
  fScript.Press("Yes");
  Trigger("btnRemove");
  EXPECT_FALSE(fs::exists(Dir("pics/c.png")));
  EXPECT_EQ(Shown(), Dir("pics/b.png"));
  EXPECT_EQ(fForm->PageCount(), 1);

  // A deletion that fails says why and keeps the tab.
  fs::remove(Dir("pics/b.png"));
  fScript.Reset();
  fScript.Press("Yes");
  fScript.Press("OK");
  Trigger("RemoveFile1");
  ASSERT_EQ(fScript.Messages.size(), 2u);
  EXPECT_NE(fScript.Messages[1].find("Cannot remove b.png: No such file or directory"), std::string::npos)
      << fScript.Messages[1];
  EXPECT_EQ(Shown(), Dir("pics/b.png"));

  // The only file, in full screen and with unsaved changes: full screen ends before the tab
  // closes, and nothing asks to save a file that is gone.
  ASSERT_TRUE(fForm->OpenFile(Dir("pics/a.png")));
  apptest::FinishFileWork(&*fForm);
  fForm->ActiveVevozAdView()->Proc()->Negative();
  fForm->SetFullScreen(true);
  ASSERT_TRUE(fForm->IsFullScreen());
  bool fullAtClose = true;
  QObject::connect(fForm->ActivePage(), &QObject::destroyed, [&] { fullAtClose = fForm->IsFullScreen(); });
  fScript.Reset();
  fScript.Press("Yes");
  Trigger("RemoveFile1");
  EXPECT_EQ(fScript.Messages.size(), 1u);
  EXPECT_FALSE(fs::exists(Dir("pics/a.png")));
  EXPECT_EQ(fForm->PageCount(), 0);
  EXPECT_FALSE(fullAtClose);
  EXPECT_FALSE(fForm->IsFullScreen());
}

TEST_F(MainFormShell, RemoveClosesTheTabInTheTabsViewAndRefillsTheStripInTheTreeView) {
  Pictures();
  Start(Dir("pics/a.png"));
  fForm->SetViewType(gvtTreeView);
  apptest::PumpEvents();
  ASSERT_EQ(fForm->ThumbnailStrip()->ImageCount(), 3);
  fScript.Press("Yes");
  Trigger("RemoveFile1");
  EXPECT_EQ(Shown(), Dir("pics/b.png"));
  TVevozAdMView* strip = fForm->ThumbnailStrip();
  ASSERT_EQ(strip->ImageCount(), 2);
  EXPECT_EQ(strip->GetImageFileName(0), Dir("pics/b.png"));
  EXPECT_EQ(strip->GetImageFileName(1), Dir("pics/c.png"));
  EXPECT_EQ(strip->GetImageFileName(strip->SelectedImage()), Dir("pics/b.png"));

  fForm->SetViewType(gvtTabsView);
  fForm->OpenFiles({Dir("pics/c.png")});
  apptest::FinishFileWork(&*fForm);
  ASSERT_EQ(fForm->PageCount(), 2);
  fScript.Press("Yes");
  Trigger("RemoveFile1");
  EXPECT_FALSE(fs::exists(Dir("pics/c.png")));
  EXPECT_EQ(fForm->PageCount(), 1);
  EXPECT_EQ(Shown(), Dir("pics/b.png"));
}

TEST_F(MainFormShell, RenameKeepsTheExtensionAndRefusesTakenNamesAndPaths) {
  fs::create_directories(Dir("pics/sub"));
  QImage img(30, 20, QImage::Format_RGB888);
  img.fill(Qt::darkGreen);
  ASSERT_TRUE(img.save(QString::fromStdString(Dir("pics/photo.jpg")), "JPG"));
  Start(Dir("pics/photo.jpg"));
  fScript.Then([](QDialog* d) {
    auto* box = qobject_cast<QInputDialog*>(d);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle().toStdString(), "Rename File");
    EXPECT_EQ(box->labelText().toStdString(), "New file name:");
    EXPECT_EQ(box->textValue().toStdString(), "photo");
    box->setTextValue(QStringLiteral("trip"));
    box->accept();
  });
  Trigger("RenameFile1");
  EXPECT_FALSE(fs::exists(Dir("pics/photo.jpg")));
  EXPECT_TRUE(fs::exists(Dir("pics/trip.jpg")));
  EXPECT_EQ(Shown(), Dir("pics/trip.jpg"));
  EXPECT_EQ(fForm->TabControl()->tabText(0).toStdString(), "trip.jpg");

  // A name that is taken, and names that would leave the folder: nothing changes.
  ASSERT_TRUE(img.save(QString::fromStdString(Dir("pics/photo.jpg")), "JPG"));
  const std::string before = ReadAll(Dir("pics/photo.jpg"));
  struct TCase {
    const char* Answer;
    const char* Message;
  };
  for (const TCase& c :
       {TCase{"photo", "The file photo.jpg already exists in the folder."},
        TCase{"sub/x", "\"sub/x\" is not a valid file name."},
        TCase{"../x", "\"../x\" is not a valid file name."}, TCase{"", "\"\" is not a valid file name."}}) {
    fScript.Reset();
    Rename(c.Answer);
    fScript.Press("OK");
    Trigger("RenameFile1");
    ASSERT_EQ(fScript.Messages.size(), 1u) << c.Answer;
    EXPECT_EQ(fScript.Messages[0], c.Message);
    EXPECT_TRUE(fs::exists(Dir("pics/trip.jpg"))) << c.Answer;
    EXPECT_EQ(ReadAll(Dir("pics/photo.jpg")), before) << c.Answer;
    EXPECT_TRUE(fs::is_empty(Dir("pics/sub"))) << c.Answer;
    EXPECT_EQ(Shown(), Dir("pics/trip.jpg"));
  }

  // A rename the system refuses says why.
  fs::rename(Dir("pics/trip.jpg"), Dir("pics/elsewhere.jpg"));
  fScript.Reset();
  Rename("gone");
  fScript.Press("OK");
  Trigger("RenameFile1");
  EXPECT_EQ(fScript.Messages,
            (std::vector<std::string>{"Cannot rename trip.jpg: No such file or directory"}));
  EXPECT_FALSE(fs::exists(Dir("pics/gone.jpg")));
  fs::rename(Dir("pics/elsewhere.jpg"), Dir("pics/trip.jpg"));

  // Unsaved changes are asked for first: Cancel renames nothing, No renames and drops them.
  fForm->ActiveVevozAdView()->Proc()->Negative();
  fScript.Reset();
  Rename("day");
  fScript.Press("Cancel");
  Trigger("RenameFile1");
  EXPECT_EQ(fScript.Messages, (std::vector<std::string>{"Save changes to file, trip.jpg?"}));
  EXPECT_TRUE(fs::exists(Dir("pics/trip.jpg")));
  EXPECT_TRUE(fForm->ActiveVevozAdView()->Modified());
  Rename("day");
  fScript.Press("No");
  Trigger("RenameFile1");
  EXPECT_TRUE(fs::exists(Dir("pics/day.jpg")));
  EXPECT_EQ(Shown(), Dir("pics/day.jpg"));
  EXPECT_FALSE(fForm->ActiveVevozAdView()->Modified());
}

TEST_F(MainFormShell, MoveReplacesAFileInTheWayOnlyOnYes) {
  fs::create_directories(Dir("pics"));
  fs::create_directories(Dir("out"));
  apptest::WritePng(Dir("pics/a.png"), 40, 30, 1);
  apptest::WritePng(Dir("out/a.png"), 20, 10, 2);
  const std::string moving = ReadAll(Dir("pics/a.png")), there = ReadAll(Dir("out/a.png"));
  Start(Dir("pics/a.png"));
  // Cancel at the question: both files stay as they were.
  ChooseFolder(Dir("out"));
  fScript.Press("Cancel");
  Trigger("MoveFile1");
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_EQ(fScript.Messages[0], "The file a.png already exists in the output folder. Rewrite the file?");
  EXPECT_EQ(ReadAll(Dir("pics/a.png")), moving);
  EXPECT_EQ(ReadAll(Dir("out/a.png")), there);
  // The question closed by its close box is a Cancel too.
  ChooseFolder(Dir("out"));
  fScript.Then([](QDialog* d) { d->reject(); });
  Trigger("MoveFile1");
  EXPECT_EQ(ReadAll(Dir("pics/a.png")), moving);
  EXPECT_EQ(ReadAll(Dir("out/a.png")), there);
  // Its own folder: nothing to do.
  ChooseFolder(Dir("pics"));
  Trigger("MoveFile1");
  EXPECT_EQ(ReadAll(Dir("pics/a.png")), moving);
  // Yes: the moved file takes the place of the other and opens in the tab.
  ChooseFolder(Dir("out"));
  fScript.Press("Yes");
  Trigger("MoveFile1");
  EXPECT_FALSE(fs::exists(Dir("pics/a.png")));
  EXPECT_EQ(ReadAll(Dir("out/a.png")), moving);
  EXPECT_EQ(Shown(), Dir("out/a.png"));
  EXPECT_EQ(fForm->PageCount(), 1);

  // Unsaved changes are asked for before the file leaves: Cancel moves nothing.
  fForm->ActiveVevozAdView()->Proc()->Negative();
  fScript.Reset();
  ChooseFolder(Dir("pics"));
  fScript.Press("Cancel");
  Trigger("MoveFile1");
  EXPECT_EQ(fScript.Messages, (std::vector<std::string>{"Save changes to file, a.png?"}));
  EXPECT_TRUE(fs::exists(Dir("out/a.png")));
  EXPECT_FALSE(fs::exists(Dir("pics/a.png")));
}

TEST_F(MainFormShell, MoveToAnotherFileSystemCopiesThenRemovesTheSource) {
  const std::string out = OtherFileSystemFolder();
  if (out.empty()) GTEST_SKIP() << "no second file system at hand";
  fs::create_directories(Dir("pics"));
  apptest::WritePng(Dir("pics/a.png"), 40, 30, 1);
  apptest::WritePng(out + "/a.png", 20, 10, 2);
  const std::string moving = ReadAll(Dir("pics/a.png"));
  const auto time = fs::last_write_time(Dir("pics/a.png"));
  Start(Dir("pics/a.png"));
  ChooseFolder(out);
  fScript.Press("Yes");
  Trigger("MoveFile1");
  EXPECT_FALSE(fs::exists(Dir("pics/a.png")));
  EXPECT_EQ(ReadAll(out + "/a.png"), moving);
  EXPECT_EQ(fs::last_write_time(out + "/a.png"), time);
  EXPECT_EQ(Shown(), out + "/a.png");
  // No temporary is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

// Across file systems the move copies on a worker: the command returns with the copy halfway, the
// window goes on meanwhile (its events run, its other commands wait), and the moved file opens at
// the end. A cancel, or closing the window, leaves the file whole where it was, and nothing
// follows.
TEST_F(MainFormShell, AMoveAcrossFileSystemsRunsInTheBackground) {
  enum TEnding { eFinish, eCancel, eCloseWindow };
  struct TCase {
    const char* What;
    TEnding Ending;
  } cases[] = {{"left to finish", eFinish}, {"cancelled", eCancel}, {"window closed", eCloseWindow}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string out = OtherFileSystemFolder();
    if (out.empty()) GTEST_SKIP() << "no second file system at hand";
    fs::create_directories(Dir("pics"));
    WriteNoisyPng(Dir("pics/a.png"), 100, 100);
    const std::string moving = ReadAll(Dir("pics/a.png"));
    ASSERT_GT(moving.size(), 4096u);
    Start(Dir("pics/a.png"));
    // The worker waits after the first piece of the copy until the gate opens.
    IESetShellCopyPieceSize(1024);
    pixtest::TShellProbe probe([](const std::string&, int64_t Copied) { return Copied > 0; });
    fScript.Reset();
    ChooseFolder(out);
    fForm->Action("MoveFile1")->trigger();
    ASSERT_TRUE(probe.Gate.WaitArrived());
    EXPECT_TRUE(fForm->FileWorkRunning());
    bool ran = false;
    QTimer::singleShot(0, fForm.get(), [&] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 60000));
    fForm->repaint();
    // No question comes: the command waits for the work's end.
    fForm->Action("RemoveFile1")->trigger();
    apptest::PumpEvents();
    EXPECT_EQ(Shown(), Dir("pics/a.png"));
    EXPECT_FALSE(fs::exists(out + "/a.png"));
    if (c.Ending == eCancel) fForm->CancelFileWork();
    if (c.Ending == eCloseWindow) {
      fForm->close();
      EXPECT_TRUE(fForm->isVisible()); // once the work has stopped
    }
    probe.Gate.Open();
    apptest::FinishFileWork(&*fForm);
    EXPECT_TRUE(fScript.Messages.empty());
    if (c.Ending == eFinish) {
      EXPECT_FALSE(fs::exists(Dir("pics/a.png")));
      EXPECT_EQ(ReadAll(out + "/a.png"), moving);
      EXPECT_EQ(Shown(), out + "/a.png");
    } else {
      EXPECT_EQ(ReadAll(Dir("pics/a.png")), moving);
      EXPECT_FALSE(fs::exists(out + "/a.png"));
      EXPECT_EQ(fForm->isVisible(), c.Ending == eCancel);
      if (c.Ending == eCancel) {
        EXPECT_EQ(Shown(), Dir("pics/a.png"));
      }
    }
    // No temporary is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), c.Ending == eFinish ? 1 : 0);
    fForm->close();
    apptest::PumpEvents();
    fForm.reset();
    fs::remove_all(Dir("pics"));
  }
}

// A remove whose tab shows another file by the end of its work (a pick in the folder panel, say)
// leaves that tab as it is.
TEST_F(MainFormShell, ARemoveLeavesTheTabAloneWhenItShowsAnotherFileByTheEnd) {
  Pictures();
  Start(Dir("pics/a.png"));
  pixtest::TShellProbe probe([](const std::string&, int64_t Copied) { return Copied < 0; });
  fScript.Press("Yes");
  fForm->Action("RemoveFile1")->trigger();
  ASSERT_TRUE(probe.Gate.WaitArrived());
  EXPECT_TRUE(fs::exists(Dir("pics/a.png")));
  fForm->OpenFile(Dir("pics/c.png"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown() == Dir("pics/c.png"); }, 60000));
  probe.Gate.Open();
  apptest::FinishFileWork(&*fForm);
  EXPECT_FALSE(fs::exists(Dir("pics/a.png")));
  EXPECT_EQ(Shown(), Dir("pics/c.png"));
  EXPECT_EQ(fForm->PageCount(), 1);
}

TEST_F(MainFormShell, WallpaperGoesThroughThePortalOrSaysItIsNotAvailable) {
  fs::create_directories(Dir("my pics"));
  apptest::WritePng(Dir("my pics/sea #1.png"), 40, 30);
  Start(Dir("my pics/sea #1.png"));
  std::vector<std::string> uris;
  IESetWallpaperCall([&](const std::string& Uri, std::string&) {
    uris.push_back(Uri);
    return true;
  });
  Trigger("SetAsWallpaper1");
  IESetWallpaperCall(nullptr);
  ASSERT_EQ(uris.size(), 1u);
  EXPECT_EQ(uris[0], "file://" + Dir("my%20pics/sea%20%231.png"));

  // No session bus, so no portal.
  pixtest::TScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Dir("no-bus"));
  fScript.Press("OK");
  Trigger("SetAsWallpaper1");
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_NE(fScript.Messages[0].find("not available on this system"), std::string::npos)
      << fScript.Messages[0];
}

TEST_F(MainFormShell, TheWallpaperRequestReachesTheSessionBus) {
  // A bus of our own without a portal, and a monitor that writes down what crosses it.
  if (pixtest::FindTool("dbus-daemon").empty() || pixtest::FindTool("dbus-monitor").empty())
    GTEST_SKIP() << "no dbus-daemon or dbus-monitor";
  const std::string address = "unix:path=" + Dir("bus");
  ASSERT_TRUE(pixtest::WriteFileText(Dir("bus.conf"), "<busconfig><type>session</type><listen>" + address +
                                                          "</listen><policy context=\"default\"><allow "
                                                          "send_destination=\"*\" eavesdrop=\"true\"/><allow "
                                                          "eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                                          "</busconfig>\n"));
  QProcess daemon, monitor;
  daemon.start("dbus-daemon",
               {"--config-file=" + QString::fromStdString(Dir("bus.conf")), "--nofork", "--print-address"});
  ASSERT_TRUE(daemon.waitForReadyRead(10000));
  monitor.setStandardOutputFile(QString::fromStdString(Dir("monitor.txt")));
  monitor.start("dbus-monitor", {"--address", QString::fromStdString(address)});
  // The monitor is in place once it has said its first words.
  for (int i = 0; i < 100 && (!fs::exists(Dir("monitor.txt")) || fs::file_size(Dir("monitor.txt")) == 0); ++i)
    QTest::qWait(50);
  fs::create_directories(Dir("my pics"));
  apptest::WritePng(Dir("my pics/sea #1.png"), 40, 30);
  Start(Dir("my pics/sea #1.png"));
  {
    pixtest::TScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
    fScript.Press("OK");
    Trigger("SetAsWallpaper1");
  }
  QTest::qWait(300);
  monitor.terminate();
  monitor.waitForFinished(5000);
  daemon.terminate();
  daemon.waitForFinished(5000);
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_NE(fScript.Messages[0].find("not available on this system"), std::string::npos)
      << fScript.Messages[0];
  const std::string seen = ReadAll(Dir("monitor.txt"));
  EXPECT_NE(seen.find("interface=org.freedesktop.portal.Wallpaper; member=SetWallpaperURI"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("string \"file://" + Dir("my%20pics/sea%20%231.png") + "\""), std::string::npos)
      << seen;
}

TEST_F(MainFormShell, AssociationsRunXdgMimeForEachTypeOnYesOnly) {
  // A stand-in xdg-mime on PATH writes down its arguments.
  fs::create_directories(Dir("bin"));
  const std::string log = Dir("xdg-mime.log");
  ASSERT_TRUE(pixtest::WriteFileText(Dir("bin/xdg-mime"), "#!/bin/sh\necho \"$@\" >> '" + log +
                                                              "'\n[ \"$3\" = image/png ] && [ -e '" +
                                                              Dir("fail") + "' ] && exit 3\nexit 0\n"));
  fs::permissions(Dir("bin/xdg-mime"), fs::perms::owner_all);
  pixtest::TScopedEnv path("PATH",
                           Dir("bin") + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""));
  // The user's applications hold no entry of the program yet.
  pixtest::TScopedEnv data("XDG_DATA_HOME", Dir("data"));
  const bool installed =
      !QStandardPaths::locate(QStandardPaths::ApplicationsLocation, "pixmora.desktop").isEmpty();
  fs::copy_file(PIXMORA_TESTS_DIR "/../resources/pixmora.desktop", Dir("program/pixmora.desktop"));
  // The question speaks the selected language.
  ASSERT_TRUE(pixtest::WriteFileText(Dir("program/transl.dt"), "2\r\nEnglish\r\nDeutsch\r\nen\r\nde\r\n"
                                                               "Confirm\r\nBestaetigen\r\nYes\r\nJa\r\n"
                                                               "Cancel\r\nAbbrechen\r\n"));
  ASSERT_TRUE(LoadTranslationTable(Dir("program/transl.dt")));
  SelectLanguage("de");
  fForm = apptest::ShowForm<TMainForm>({});
  SelectLanguage("de");
  std::string caption;
  std::vector<std::string> buttons;
  fScript.Then([&](QDialog* d) {
    auto* box = qobject_cast<QMessageBox*>(d);
    ASSERT_NE(box, nullptr);
    fScript.Messages.push_back(box->text().toStdString());
    caption = box->windowTitle().toStdString();
    for (QAbstractButton* b : box->buttons())
      buttons.push_back(b->text().toStdString());
    box->reject();
  });
  Trigger("SetFileAssociations1");
  EXPECT_EQ(fScript.Messages,
            (std::vector<std::string>{
                "Do you want to set Pixmora as default application for all supported image formats?"}));
  EXPECT_EQ(caption, "Bestaetigen");
  std::sort(buttons.begin(), buttons.end());
  EXPECT_EQ(buttons, (std::vector<std::string>{"Abbrechen", "Ja"}));
  EXPECT_FALSE(fs::exists(log));

  SelectLanguage("en");
  fScript.Press("Yes");
  Trigger("SetFileAssociations1");
  // The installation's list holds .jpg, .jpeg and .png: two types, each set once.
  EXPECT_EQ(ReadAll(log), "default pixmora.desktop image/jpeg\ndefault pixmora.desktop image/png\n");
  // The entry the types went to is there for the user, starting this program (unless this
  // system has one installed).
  if (!installed) {
    const std::string entry = ReadAll(Dir("data/applications/pixmora.desktop"));
    EXPECT_NE(entry.find("\nName=Pixmora\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=\"" + QCoreApplication::applicationFilePath().toStdString() + "\" %F\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nMimeType=image/jpeg;"), std::string::npos) << entry;
  }

  // A failure of the tool is told.
  ASSERT_TRUE(pixtest::WriteFileText(Dir("fail"), "1"));
  fs::remove(log);
  fScript.Press("Yes");
  fScript.Press("OK");
  Trigger("SetFileAssociations1");
  ASSERT_EQ(fScript.Messages.size(), 4u);
  EXPECT_NE(fScript.Messages[3].find("image/png"), std::string::npos) << fScript.Messages[3];
}

} // namespace
