#pragma once
// What the program's tests share: one widget application, a scratch "installation" (program
// folder with transl.dt and the extension list) and settings folder per test, PNG files made on
// the fly, and scripted answers to the program's dialogs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_files.h"
#include "app/message_dlg.h"
#include "app/translation.h"
#include "library/init.h"
#include "platform/gui/dialogs.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"

namespace apptest {

// A PNG of Width x Height, 24-bit, a gradient so that scaling shows.
inline void WritePng(const std::string& Path, int Width, int Height, int Seed = 0) {
  QImage img(Width, Height, QImage::Format_RGB888);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) img.setPixel(x, y, qRgb((x + Seed) & 255, (y * 2) & 255, (x + y + Seed * 7) & 255));
  ASSERT_TRUE(img.save(QString::fromStdString(Path), "PNG"));
}

// Lets the event loop run what the last input queued.
inline void PumpEvents() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Lets a window's file work (reads and writes on a worker, and what follows them) end, then the
// events it queued run. Windows without file work only pump.
template <class TForm>
inline void FinishFileWork(TForm* Form) {
  if constexpr (requires { Form->FileWorkRunning(); }) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form->FileWorkRunning(); }, 60000)) << "file work still running";
  }
  PumpEvents();
}

// Triggers the main window's action Name, which must exist and be enabled, then the events it
// queued and the file work it started.
template <class TForm>
inline void TriggerAction(TForm* Form, const char* Name) {
  auto* a = Form->Action(Name);
  ASSERT_NE(a, nullptr) << Name;
  ASSERT_TRUE(a->isEnabled()) << Name;
  a->trigger();
  FinishFileWork(Form);
}

// A main window as the program makes it with Args as its command line, at 900 x 700, shown and
// settled.
template <class TForm>
inline std::unique_ptr<TForm> ShowForm(const std::vector<std::string>& Args) {
  auto f = std::make_unique<TForm>(Args);
  f->resize(900, 700);
  f->show();
  f->FormShow();
  FinishFileWork(f.get());
  return f;
}

// Sizes and shows a main window as the program does at its start, lets its file work end and
// waits until the window system has put it on the screen.
template <class TForm>
inline bool ShowOnScreen(TForm& F, int Width = 900, int Height = 700) {
  F.resize(Width, Height);
  F.show();
  F.FormShow();
  FinishFileWork(&F);
  return QTest::qWaitForWindowExposed(&F);
}

// The same, made the active window, where the keys go as when the user works in it.
template <class TForm>
inline bool ShowActive(TForm& F, int Width = 900, int Height = 700) {
  F.resize(Width, Height);
  F.show();
  F.FormShow();
  FinishFileWork(&F);
  F.activateWindow();
  return QTest::qWaitForWindowActive(&F);
}

// A left-button drag from From to To in Steps moves, then the events it queued.
inline void DragMouse(QWidget* W, QPoint From, QPoint To, int Steps) {
  QTest::mousePress(W, Qt::LeftButton, {}, From);
  for (int k = 1; k <= Steps; ++k) QTest::mouseMove(W, From + (To - From) * k / Steps);
  QTest::mouseRelease(W, Qt::LeftButton, {}, To);
  PumpEvents();
}

// The answers the next dialogs get, in order; a dialog with no answer left fails the test and is
// cancelled.
class TDialogScript {
public:
  TDialogScript() {
    IESetAppDialogScript([this](QDialog* d) { Answer(d); });
  }
  ~TDialogScript() { IESetAppDialogScript(nullptr); }
  // A message box: press the button with this (English) text; Texts receives the message.
  void Press(const std::string& Button) {
    fQueue.push_back([this, Button](QDialog* d) {
      auto* box = qobject_cast<QMessageBox*>(d);
      ASSERT_NE(box, nullptr) << "expected a message box";
      Messages.push_back(box->text().toStdString());
      for (QAbstractButton* b : box->buttons())
        if (b->text().toStdString() == Button) {
          b->click();
          return;
        }
      ADD_FAILURE() << "no button " << Button << " in: " << box->text().toStdString();
      box->reject();
    });
  }
  // Any dialog: a function fills and closes it.
  void Then(std::function<void(QDialog*)> Fn) { fQueue.push_back(std::move(Fn)); }
  size_t Pending() const { return fQueue.size(); }
  void Reset() {
    fQueue.clear();
    Messages.clear();
  }
  TDialogScript(const TDialogScript&) = delete;
  TDialogScript& operator=(const TDialogScript&) = delete;
  std::vector<std::string> Messages;

private:
  void Answer(QDialog* d) {
    if (fQueue.empty()) {
      std::string text;
      if (auto* box = qobject_cast<QMessageBox*>(d)) text = box->text().toStdString();
      ADD_FAILURE() << "unexpected dialog " << d->metaObject()->className() << " " << text;
      d->reject();
      return;
    }
    auto fn = std::move(fQueue.front());
    fQueue.pop_front();
    fn(d);
  }
  std::deque<std::function<void(QDialog*)>> fQueue;
};

// Closes a window ShowForm made, if there is one: a modified active page is not saved (the
// question is answered No), then the events run and the window goes.
template <class TForm>
inline void CloseForm(std::unique_ptr<TForm>& Form, TDialogScript& Script) {
  if (!Form) return;
  if (Form->ActivePage() && Form->ActivePage()->Modified()) Script.Press("No");
  Form->close();
  PumpEvents();
  Form.reset();
}

// Triggers the window's action Action, expects it to open a dialog of class TDialog, lets Fn work
// that dialog and then closes it (rejected).
template <class TDialog, class TForm>
inline void WithDialog(TDialogScript& Script, TForm* Form, const char* Action, const std::function<void(TDialog*)>& Fn) {
  bool seen = false;
  Script.Then([&](QDialog* d) {
    auto* t = dynamic_cast<TDialog*>(d);
    ASSERT_NE(t, nullptr) << Action;
    seen = true;
    Fn(t);
    t->reject();
  });
  TriggerAction(Form, Action);
  EXPECT_TRUE(seen) << Action;
}

// A scratch installation and settings folder; English unless a test loads its own table.
class TAppFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    fDir.UseAsConfigHome();
    std::filesystem::create_directories(fDir.File("program"));
    std::filesystem::create_directories(fDir.File("tmp"));
    setenv("TMPDIR", fDir.File("tmp").c_str(), 1);
    ASSERT_TRUE(pixtest::WriteFileText(fDir.File("program/supported-extensions.txt"), ".png\r\n.jpg\r\n.JPEG\n"));
    IESetProgramFolder(fDir.File("program"));
    ClearTranslationTable();
  }
  void TearDown() override {
    IESetProgramFolder(std::string());
    ClearTranslationTable();
    unsetenv("TMPDIR");
  }
  std::string Dir(const std::string& Name) const { return fDir.File(Name); }
  std::string Config(const std::string& Name) const { return fDir.File("config/Pixmora/" + Name); }
  pixtest::TTempDir fDir{"pixmora-app"};
};

// A scratch installation with one main window of class TForm (opened by the test) and the script
// of its dialogs; the window is closed without saving, and every scripted answer must be used.
template <class TForm>
class TFormFixture : public TAppFixture {
protected:
  void TearDown() override {
    CloseForm(fForm, fScript);
    EXPECT_EQ(fScript.Pending(), 0u);
    TAppFixture::TearDown();
  }
  auto* View() { return fForm->ActiveVevozAdView(); }
  void Trigger(const char* Name) { TriggerAction(fForm.get(), Name); }
  std::unique_ptr<TForm> fForm;
  TDialogScript fScript;
};

// Runs Answer on the next modal dialog once it is shown (the platform's own dialogs are not
// scripted through the program's dialog hook).
inline void AnswerNextModal(std::function<void(QWidget*)> Answer) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, Answer] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    poll->stop();
    poll->deleteLater();
    Answer(w);
  });
  poll->start(20);
}

// Runs Answer on the next modal dialog, which must be a file dialog (else the test fails and the
// dialog closes); Answered says that a dialog came.
inline void AnswerNextFileDialog(bool& Answered, std::function<void(QFileDialog*)> Answer) {
  AnswerNextModal([&Answered, Answer](QWidget* w) {
    Answered = true;
    auto* d = qobject_cast<QFileDialog*>(w);
    if (!d) {
      ADD_FAILURE() << w->metaObject()->className();
      w->close();
      return;
    }
    Answer(d);
  });
}

} // namespace apptest
