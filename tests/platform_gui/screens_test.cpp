// The primary screen's rotation as the display helpers report it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "core/file_helpers.h"
#include "platform/gui/screens.h"

namespace {

TEST(Screens, UnturnedScreenHasRotationZero) {
  IEEnsureGuiApplication();
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  EXPECT_EQ(IEPrimaryScreenRotation(), 0);
  EXPECT_EQ(IEGetDisplayOrientation(), 0);
}

} // namespace
