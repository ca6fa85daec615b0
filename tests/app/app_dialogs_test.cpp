// The program's small dialogs as a user meets them: the keys they answer to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/app_dialogs.h"
#include "app_test_support.h"

namespace {

class AppDialogs : public apptest::TAppFixture {};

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

} // namespace
