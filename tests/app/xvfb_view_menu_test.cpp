// The image view's context menu in the real window: a right click shows the editing menu with the
// entries enabled as the window's own menu items are, and an entry runs the window's command.
// The test re-runs this executable under xvfb-run; it skips without xvfb-run.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/main_form.h"
#include "app_test_support.h"
#include "app_xvfb_support.h"
#include "bitmap/bitmap.h"
#include "platform/gui/control_host.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace xvfb_view_menu_test {

const char* const kViewMenuChildFlag = "PIXMORA_XVFB_VIEW_MENU_CHILD";
using apptest::kDeadlineMs;

class XvfbViewMenu : public apptest::TAppFixture {
protected:
  bool RanInChild() { return apptest::RanInXvfbChildEchoing(kViewMenuChildFlag, fSkipped, {"skipped: "}, false); }
  bool fSkipped = false;
};

QAction* Entry(QMenu* Menu, const char* Caption) {
  for (QAction* a : Menu->actions())
    if (a->text() == Caption) return a;
  return nullptr;
}

// A right click at At in View through the window system, which turns it into the context-menu
// request, and the menu it shows (null when none shows).
QMenu* RightClick(TMainForm& F, QWidget* View, QPoint At) {
  QTest::mouseClick(F.windowHandle(), Qt::RightButton, {}, View->mapTo(&F, At));
  apptest::PumpEvents();
  QMenu* shown = nullptr;
  const bool up = QTest::qWaitFor(
      [&] {
        shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return shown && shown->isVisible();
      },
      kDeadlineMs);
  return up ? shown : nullptr;
}

TEST_F(XvfbViewMenu, RotateLeftFromTheContextMenuTurnsThePicture) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  fs::create_directories(Dir("pics"));
  apptest::WritePng(Dir("pics/a.png"), 64, 48, 1);
  apptest::TDialogScript script;
  TMainForm f({Dir("pics/a.png")});
  ASSERT_TRUE(apptest::ShowOnScreen(f));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ActivePage() != nullptr; }, kDeadlineMs));
  TVevozAdView* v = f.ActiveVevozAdView();
  const TIEBitmap* before = v->IEBitmap();
  ASSERT_EQ(before->Width(), 64);
  const uint32_t corner = v->IEBitmap()->GetPixels_ie24RGB(63, 0).r;

  QWidget* vp = f.ActivePage()->Host()->Viewport();
  // A right click in the middle of the picture.
  const auto rightClick = [&] { return RightClick(f, vp, vp->rect().center()); };
  QMenu* menu = rightClick();
  ASSERT_NE(menu, nullptr);
  // The editing menu, its entries as the window's items: Cut needs a selection.
  QAction* rotate = Entry(menu, "Rotate Left");
  ASSERT_NE(rotate, nullptr);
  EXPECT_TRUE(rotate->isEnabled());
  ASSERT_NE(Entry(menu, "Cut"), nullptr);
  EXPECT_FALSE(Entry(menu, "Cut")->isEnabled());
  EXPECT_TRUE(Entry(menu, "Copy")->isEnabled());
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(rotate).center());
  apptest::FinishFileWork(&f);
  ASSERT_TRUE(QTest::qWaitFor([&] { return v->IEBitmap()->Width() == 48; }, kDeadlineMs));
  EXPECT_EQ(v->IEBitmap()->Height(), 64);
  // A quarter turn to the left: the top-right corner comes to the top left.
  EXPECT_EQ(v->IEBitmap()->GetPixels_ie24RGB(0, 0).r, corner);
  // The window's own command ran: the picture counts as changed.
  EXPECT_TRUE(v->Modified());
  EXPECT_EQ(f.windowTitle().toStdString(), "a.png * - Pixmora");
  // Undo in the next menu is the window's Undo, enabled now.
  menu = rightClick();
  ASSERT_NE(menu, nullptr);
  QAction* undo = Entry(menu, "Undo");
  ASSERT_NE(undo, nullptr);
  EXPECT_TRUE(undo->isEnabled());
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(undo).center());
  apptest::FinishFileWork(&f);
  EXPECT_TRUE(QTest::qWaitFor([&] { return v->IEBitmap()->Width() == 64; }, kDeadlineMs));
  // The picture is not saved on the way out.
  script.Press("No");
  f.close();
}


// A selection dragged out with the Select tool: the selection's menu offers Crop enabled, as the
// window's Crop to Selection is, and it crops the picture to the selection; Undo from the next menu
// brings every pixel back.
TEST_F(XvfbViewMenu, CropFromTheSelectionsMenuCropsToTheSelection) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  fs::create_directories(Dir("pics"));
  apptest::WritePng(Dir("pics/a.png"), 64, 48, 1);
  apptest::TDialogScript script;
  TMainForm f({Dir("pics/a.png")});
  ASSERT_TRUE(apptest::ShowOnScreen(f));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ActivePage() != nullptr; }, kDeadlineMs));
  TVevozAdView* v = f.ActiveVevozAdView();
  TIEBitmap before;
  before.Assign(v->IEBitmap());
  QWidget* vp = f.ActivePage()->Host()->Viewport();

  // Crop is greyed while there is nothing selected.
  QMenu* menu = RightClick(f, vp, vp->rect().center());
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(Entry(menu, "Crop"), nullptr);
  EXPECT_FALSE(Entry(menu, "Crop")->isEnabled());
  menu->close();
  apptest::PumpEvents();

  apptest::TriggerAction(&f, "btnSelect");
  apptest::DragMouse(vp, QPoint(v->XBmp2Scr(10), v->YBmp2Scr(8)), QPoint(v->XBmp2Scr(40), v->YBmp2Scr(28)), 6);
  ASSERT_TRUE(v->Selected());
  const int w = v->SelX2() - v->SelX1(), h = v->SelY2() - v->SelY1();
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  menu = RightClick(f, vp, QPoint(v->XBmp2Scr(25), v->YBmp2Scr(18)));
  ASSERT_NE(menu, nullptr);
  QAction* crop = Entry(menu, "Crop");
  ASSERT_NE(crop, nullptr);
  EXPECT_TRUE(crop->isEnabled());
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(crop).center());
  apptest::FinishFileWork(&f);
  ASSERT_TRUE(QTest::qWaitFor([&] { return v->IEBitmap()->Width() == w; }, kDeadlineMs));
  EXPECT_EQ(v->IEBitmap()->Height(), h);
  EXPECT_FALSE(v->Selected());
  EXPECT_TRUE(v->Modified());

  menu = RightClick(f, vp, vp->rect().center());
  ASSERT_NE(menu, nullptr);
  QAction* undo = Entry(menu, "Undo");
  ASSERT_NE(undo, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(undo).center());
  apptest::FinishFileWork(&f);
  ASSERT_TRUE(QTest::qWaitFor([&] { return v->IEBitmap()->Width() == 64; }, kDeadlineMs));
  ASSERT_EQ(v->IEBitmap()->Height(), 48);
  for (int32_t y = 0; y < 48; ++y)
    ASSERT_EQ(std::memcmp(v->IEBitmap()->GetScanLine(y), before.GetScanLine(y), 64 * 3), 0) << y;
  script.Press("No");
  f.close();
}

}  // namespace xvfb_view_menu_test
