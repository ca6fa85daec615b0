#pragma once
// A Qt GUI application object for a test suite that paints, measures text or prints. It is made
// only when none exists and removed at the end of the suite, so tests that make their own
// application object still can. Runs on the offscreen platform unless one is chosen already.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

namespace pixtest {

class TSuiteGuiApp {
public:
  TSuiteGuiApp() = default;
  TSuiteGuiApp(const TSuiteGuiApp&) = delete;
  TSuiteGuiApp& operator=(const TSuiteGuiApp&) = delete;

  // Name is the program name the application object sees (argv[0]).
  void Start(const std::string& Name) {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt keeps argc and argv for the application's lifetime: they live in this object.
    fName = Name;
    fArgv[0] = fName.data();
    fArgv[1] = nullptr;
    fArgc = 1;
    fApp = std::make_unique<QGuiApplication>(fArgc, fArgv);
  }
  // Removes the application object Start made (none when one existed already).
  void Stop() { fApp.reset(); }

private:
  std::string fName;
  int fArgc = 1;
  char* fArgv[2] = {nullptr, nullptr};
  std::unique_ptr<QGuiApplication> fApp;
};

// A program name given as a template argument.
template <size_t N>
struct TSuiteName {
  char Text[N];
  constexpr TSuiteName(const char (&Name)[N]) {
    for (size_t i = 0; i < N; ++i) Text[i] = Name[i];
  }
};

// A fixture whose suite runs with a GUI application object of program name Name. A fixture that
// sets up more for its suite calls TGuiSuite::SetUpTestSuite() first.
template <TSuiteName Name, class Base = ::testing::Test>
class TGuiSuite : public Base {
protected:
  static void SetUpTestSuite() { sGui.Start(Name.Text); }
  static void TearDownTestSuite() { sGui.Stop(); }
  static inline TSuiteGuiApp sGui;
};

} // namespace pixtest
