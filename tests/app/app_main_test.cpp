// The program's test executable: one widget application and the imaging layer for every test.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "app/app_services.h"
#include "library/init.h"
#include "platform/gui/media_player.h"

namespace {

class TAppEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // As the program starts: the players' back end is named before any thread.
    IEChooseMediaBackEnd();
    // As the program starts: its dialogs and translation behind the lower floors.
    IEStartUtilityUnit(IEProgramServices());
    fApp = std::make_unique<QApplication>(fArgc, fArgv);
  }
  void TearDown() override {
    fApp.reset();
    IEFinalizeUtilityUnit();
  }

private:
  int fArgc = 1;
  char fName[9] = "test_app";
  char* fArgv[2] = {fName, nullptr};
  std::unique_ptr<QApplication> fApp;
};
const ::testing::Environment* const gApp = ::testing::AddGlobalTestEnvironment(new TAppEnvironment);

} // namespace
