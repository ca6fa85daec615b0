// The alerts of neutral controls: the hook takes every alert with its text, the previous hook
// comes back, and without a hook and without a widget application nothing is shown.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "platform/gui/control_alerts.h"

namespace {

TEST(ControlAlerts, HookReceivesEveryAlertAndIsRestored) {
  // Nothing to show to: no hook, no widget application.
  if (!QCoreApplication::instance()) {
    IEControlBeep();
    IEControlErrorBox("nobody sees this");
  }
  std::vector<std::pair<TIEControlAlert, std::string>> seen;
  const TIEControlAlertHook before =
      IESetControlAlertHook([&](TIEControlAlert a, const std::string& t) { seen.emplace_back(a, t); });
  EXPECT_FALSE(before);
  IEControlBeep(3);
  IEControlErrorBox("You cannot delete the first and last points.");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, iecaBeep);
  EXPECT_EQ(seen[1].first, iecaErrorBox);
  EXPECT_EQ(seen[1].second, "You cannot delete the first and last points.");
  const TIEControlAlertHook mine = IESetControlAlertHook({});
  EXPECT_TRUE(mine);
  IEControlBeep();
  EXPECT_EQ(seen.size(), 2u);
}

} // namespace
