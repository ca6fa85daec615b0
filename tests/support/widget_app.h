#pragma once
// One widget application (offscreen unless a platform is chosen) for a whole test program, gone
// before the exit handlers run. Register it once: AddGlobalTestEnvironment(new TWidgetAppEnvironment("name")).
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>

namespace pixtest {

class TWidgetAppEnvironment : public ::testing::Environment {
public:
  explicit TWidgetAppEnvironment(const std::string& Name) : fName(Name) { fArgv[0] = fName.data(); }
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fApp = std::make_unique<QApplication>(fArgc, fArgv);
  }
  void TearDown() override { fApp.reset(); }

private:
  std::string fName;
  int fArgc = 1;
  char* fArgv[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> fApp;
};

} // namespace pixtest
