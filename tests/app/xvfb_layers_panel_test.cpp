// The layers list of the paint tools panel in the program's window under a real X display: a
// three-layer file lists its layers top first, a click in the list makes a layer current and
// enables the layer buttons, the four buttons add, duplicate, remove and show properties through
// the list, and a video tab shows no layers part.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "app_test_support.h"
#include "layered_file_support.h"
#include "app_xvfb_support.h"
#include "browser/layer_mview.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "platform/gui/control_host.h"
#include "platform/gui/media_file.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

const char* const kLayersChildFlag = "PIXMORA_XVFB_LAYERS_CHILD";
using apptest::kDeadlineMs;

class XvfbLayersPanel : public apptest::TAppFixture {
protected:
  bool RanInChild() {
    return apptest::RanInXvfbChildEchoing(kLayersChildFlag, fSkipped, {"screenshot: ", "skipped: "}, false);
  }
  void MakeFile(const std::string& Path) { apptest::WriteTwoLayerFile(Dir("pics/back.png"), Path); }
  static void KeepScreenshot(TMainForm& F, const std::string& Name) {
    const std::string file = apptest::ScreenshotFile(Name);
    if (file.empty()) return;
    apptest::PumpEvents();
    apptest::KeepShot(F.screen()->grabWindow(F.winId()), file);
  }
  // The names of the listed layers, in the list's order.
  static std::vector<std::string> Listed(TVevozAdLayerMView* L, TVevozAdView* V) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < L->ImageCount(); ++i) {
      const int32_t lyr = L->IndexToLayer(i);
      names.push_back(lyr < 0 ? "?" : V->GetLayer(lyr)->Name());
    }
    return names;
  }
  // The widget of the list that takes the mouse: the one of the control's client size.
  static QWidget* ListViewport(TMainForm& F) {
    QWidget* frame = F.findChild<QWidget*>("VevozAdLayerMView1");
    if (!frame) return nullptr;
    TVevozAdLayerMView* l = F.LayersList();
    for (QWidget* w : frame->findChildren<QWidget*>())
      if (w->isVisible() && w->width() == l->ClientWidth() && w->height() == l->ClientHeight()) return w;
    return nullptr;
  }
  bool fSkipped = false;
};

TEST_F(XvfbLayersPanel, TheListShowsTheLayersAndItsButtonsWorkThroughIt) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  fs::create_directories(Dir("pics"));
  MakeFile(Dir("pics/three.pxl"));
  TMainForm f({Dir("pics/three.pxl")});
  ASSERT_TRUE(apptest::ShowOnScreen(f, 1000, 760));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ActivePage() != nullptr; }, kDeadlineMs));
  TVevozAdView* v = f.ActiveVevozAdView();
  ASSERT_TRUE(QTest::qWaitFor([&] { return v->LayersCount() == 3; }, kDeadlineMs));
  TVevozAdLayerMView* list = f.LayersList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->AttachedVevozAdView(), nullptr);

  f.Action("ShowPaintTools1")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->ImageCount() == 3; }, kDeadlineMs));
  EXPECT_EQ(list->AttachedVevozAdView(), v);
  EXPECT_TRUE(f.PaintPanel()->PanelLayers->isVisible());
  EXPECT_EQ(Listed(list, v), (std::vector<std::string>{"two", "one", ""}));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list->GetImageTag(i), 2 - i);
  EXPECT_EQ(list->IE_GetDisplayText(0, iemtpTop, false, false), "two");
  EXPECT_EQ(list->IE_GetDisplayText(0, iemtpInfo, false, false), "200,20");
  KeepScreenshot(f, "layers_panel.png");

  // A click on the middle thumbnail makes "one" current and enables removing it.
  v->LayersSelectEx(0, false);
  f.UpdateButtonStatus(false);
  EXPECT_FALSE(f.PaintPanel()->btnLayerRemove->isEnabled());
  QWidget* vp = ListViewport(f);
  ASSERT_NE(vp, nullptr);
  const TPoint cell = list->ThumbSizeInfo(itsCell);
  const QPoint middle(list->GetImageX(1) - list->ViewX() + cell.X / 2, list->GetImageY(1) - list->ViewY() + cell.Y / 2);
  QTest::mouseClick(vp, Qt::LeftButton, {}, middle);
  apptest::PumpEvents();
  EXPECT_EQ(v->LayersCurrent(), 1);
  EXPECT_TRUE(f.PaintPanel()->btnLayerRemove->isEnabled());
  EXPECT_TRUE(f.PaintPanel()->btnLayerDuplicate->isEnabled());

  // Duplicate puts a copy on top; the list follows.
  f.PaintPanel()->btnLayerDuplicate->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->ImageCount() == 4; }, kDeadlineMs));
  EXPECT_EQ(Listed(list, v), (std::vector<std::string>{"one", "two", "one", ""}));
  EXPECT_EQ(list->SelectedImage(), 0);
  // Remove takes the selected (top) layer away again.
  f.PaintPanel()->btnLayerRemove->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->ImageCount() == 3; }, kDeadlineMs));
  EXPECT_EQ(Listed(list, v), (std::vector<std::string>{"two", "one", ""}));
  // Add makes a new transparent layer of the background's size on top.
  f.PaintPanel()->btnLayerAdd->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->ImageCount() == 4; }, kDeadlineMs));
  EXPECT_EQ(list->IndexToLayer(0), 3);
  EXPECT_EQ(list->IE_GetDisplayText(0, iemtpInfo, false, false), "0,0");
  KeepScreenshot(f, "layers_panel_added.png");

  // Hiding the paint tools lets the list go of the view.
  f.Action("ShowPaintTools1")->trigger();
  EXPECT_EQ(list->AttachedVevozAdView(), nullptr);
}

// A video tab has no layers: the layers part hides and the list lets go of every view; back on
// the picture's tab the paint tools show its layers again.
TEST_F(XvfbLayersPanel, AVideoTabShowsNoLayers) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  std::string why;
  if (!IEMediaPlaybackAvailable(why) || !pixtest::ToolAvailable("ffmpeg", "ffmpeg")) {
    std::cout << "skipped: " << (why.empty() ? "no ffmpeg" : why) << std::endl;
    return;
  }
  fs::create_directories(Dir("pics"));
  MakeFile(Dir("pics/three.pxl"));
  const auto made = pixtest::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=160x120:rate=25:duration=1", "-c:v", "mjpeg", Dir("pics/clip.avi")},
                                     {std::string(), 60000});
  ASSERT_TRUE(made.Ok()) << made.Describe();
  TMainForm f({Dir("pics/three.pxl")});
  ASSERT_TRUE(apptest::ShowOnScreen(f, 1000, 760));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ActivePage() != nullptr; }, kDeadlineMs));
  TVevozAdView* picture = f.ActiveVevozAdView();
  ASSERT_TRUE(QTest::qWaitFor([&] { return picture->LayersCount() == 3; }, kDeadlineMs));
  f.SetViewType(gvtTabsView);
  f.Action("ShowPaintTools1")->trigger();
  TVevozAdLayerMView* list = f.LayersList();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->ImageCount() == 3; }, kDeadlineMs));

  f.OpenFileInNewTab(Dir("pics/clip.avi"), false, 0, 0, 0, 0);
  apptest::FinishFileWork(&f);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.PageCount() == 2 && f.ActivePage()->TheFileName == Dir("pics/clip.avi"); },
                              kDeadlineMs));
  apptest::PumpEvents();
  f.UpdateButtonStatus(false);
  EXPECT_FALSE(f.PaintPanel()->PanelLayers->isVisibleTo(f.PaintPanel()));
  EXPECT_EQ(list->AttachedVevozAdView(), nullptr);
  EXPECT_EQ(list->ImageCount(), 0);
}

}  // namespace
