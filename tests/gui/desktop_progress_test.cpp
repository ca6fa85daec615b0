// The desktop's progress window of a file operation run on a worker: the worker's steps reach the
// window through the event loop, and the window's Cancel reaches the worker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/thread_pool.h"
#include "platform/gui/desktop_shell.h"

namespace {

// Steps through Count items, a little while each, until the window says it was cancelled.
class TDesktopProgressSteps : public TIEExecutor {
public:
  TDesktopProgressSteps(TIEDesktopProgress& Progress, std::atomic<int>& Reached, std::atomic<bool>& Stopped)
      : TIEExecutor(true), fProgress(Progress), fReached(Reached), fStopped(Stopped) {}
  void Execute() override {
    for (int i = 0; i < 3000; ++i) {
      if (!fProgress.Step(i, "item " + std::to_string(i))) {
        fStopped = true;
        return;
      }
      fReached = i;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

private:
  TIEDesktopProgress& fProgress;
  std::atomic<int>& fReached;
  std::atomic<bool>& fStopped;
};

QDialog* ShownProgressWindow(const QString& Title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == Title) return d;
  return nullptr;
}

TEST(DesktopProgress, AWorkersStepsReachTheWindowAndItsCancelStopsTheWorker) {
  auto progress = std::make_unique<TIEDesktopProgress>("Copying", 3000);
  std::atomic<int> reached{-1};
  std::atomic<bool> stopped{false};
  TIEThreadPool pool;
  pool.Add(std::make_unique<TDesktopProgressSteps>(*progress, reached, stopped));
  // The window shows itself once the work has gone on for a while, and follows the steps.
  QDialog* window = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        window = ShownProgressWindow("Copying");
        if (!window) return false;
        auto* bar = window->findChild<QProgressBar*>();
        auto* label = window->findChild<QLabel*>();
        return bar && bar->value() > 0 && label && label->text().startsWith("item ");
      },
      20000));
  EXPECT_FALSE(stopped.load());
  auto* cancel = window->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.load(); }, 20000));
  pool.Join();
  EXPECT_LT(reached.load(), 2999);
  progress.reset();
  EXPECT_EQ(ShownProgressWindow("Copying"), nullptr);
}

} // namespace
