#pragma once
// A Qt GUI application object for a test suite that paints, measures text or prints. It is made
// only when none exists and removed at the end of the suite, so tests that make their own
// application object still can. Runs on the offscreen platform unless one is chosen already.
#include <QCoreApplication>
#include <QGuiApplication>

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

} // namespace pixtest
