// The Qt host of a control: input reaches the image view, scroll bars mirror it, drops load.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QToolBar>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <stdexcept>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_resources.h"
#include "core/file_drag_drop.h"
#include "library/init.h"
#include "platform/gui/control_host.h"
#include "platform/gui/input_state.h"
#include "platform/rtl/string_list.h"
#include "support/widget_app.h"
#include "view/vevozad_view.h"
#include "view/view_menus.h"

namespace {

const ::testing::Environment* const gApp =
    ::testing::AddGlobalTestEnvironment(new pixtest::TWidgetAppEnvironment("test_gui"));


struct THosted {
  std::unique_ptr<TVevozAdView> View = std::make_unique<TVevozAdView>();
  std::unique_ptr<TIEControlHost> Host;
  THosted(int32_t bw, int32_t bh) {
    IEResetInputState();
    View->IEBitmap()->Allocate(bw, bh, ie24RGB);
    View->IEBitmap()->Fill(double(clWhite));
    Host = std::make_unique<TIEControlHost>(View.get());
    Host->Widget()->resize(220, 170);
    Host->Widget()->show();
    View->Update();
    Pump();
  }
  ~THosted() { Host.reset(); }
  QWidget* Vp() const { return Host->Viewport(); }
  void Pump() {
    QApplication::processEvents();
    Host->Sync();
    QApplication::processEvents();
  }
};

TEST(Host, WheelZoomsAtThePointer) {
  THosted h(400, 300);
  h.View->MouseWheelParams().Action = iemwZoom;
  h.View->MouseWheelParams().Variation = iemwAbsolute;
  h.View->MouseWheelParams().Value = 100;
  h.View->MouseWheelParams().ZoomPosition = iemwMouse;
  h.View->SetViewXY(30, 20);
  const QPoint at(60, 50);
  const int32_t bx = h.View->XScr2Bmp(at.x()), by = h.View->YScr2Bmp(at.y());
  QWheelEvent e(QPointF(at), h.Vp()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(h.Vp(), &e);
  EXPECT_EQ(h.View->Zoom(), 200);
  EXPECT_NEAR(h.View->XScr2Bmp(at.x()), bx, 1);
  EXPECT_NEAR(h.View->YScr2Bmp(at.y()), by, 1);
}

TEST(Host, ArrowKeysScrollOnlyWhenTheViewAllowsIt) {
  THosted h(800, 600);
  h.View->SetViewXY(50, 50);
  QTest::keyClick(h.Vp(), Qt::Key_Right);
  EXPECT_EQ(h.View->ViewX(), 51);
  QTest::keyClick(h.Vp(), Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(h.View->ViewX(), 61);
  h.View->SetSelectionOptions(TIESelectionOptions{});
  QTest::keyClick(h.Vp(), Qt::Key_Right);
  EXPECT_EQ(h.View->ViewX(), 61);
  int special = 0;
  h.View->OnSpecialKey = [&](TObject*, uint16_t key, TShiftState, bool& handled) {
    ++special;
    handled = key == VK_RETURN;
  };
  std::vector<uint16_t> keys;
  h.View->OnVirtualKey = [&](TObject*, uint16_t key, uint32_t, bool down) {
    if (down) keys.push_back(key);
  };
  QTest::keyClick(h.Vp(), Qt::Key_Return);
  EXPECT_EQ(special, 1);
  EXPECT_EQ(keys, std::vector<uint16_t>{VK_RETURN});
}

TEST(Host, ScrollBarsShowTheViewsRangeAndMoveIt) {
  THosted h(1000, 800);
  h.View->SetViewXY(300, 100);
  h.Pump();
  const TScrollBarState& s = h.View->ScrollBar(sbHorizontal);
  auto* bar = static_cast<QScrollBar*>(h.Host->ScrollBarWidget(0));
  ASSERT_TRUE(s.Visible);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(s.Min, 0);
  EXPECT_EQ(s.Max, 65535);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->pageStep(), s.Page);
  EXPECT_EQ(bar->maximum(), 65535 - s.Page + 1);
  EXPECT_EQ(bar->value(), s.Position);
  EXPECT_GT(s.Position, 0);
  const int32_t before = h.View->ViewX();
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  h.Pump();
  EXPECT_EQ(h.View->ViewX(), before + h.View->ClientWidth());
  EXPECT_EQ(bar->value(), h.View->ScrollBar(sbHorizontal).Position);
}

TEST(Host, ADroppedFileLoadsUnlessRefused) {
  TIEImagingLibraryScope library;
  THosted h(10, 10);
  h.View->SetAllowDrop(true);
  const QString png = QString(PIXMORA_TESTS_DIR) + "/data/samples/png/pngsuite/basn2c08.png";
  auto drop = [&] {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(png)});
    QDropEvent e(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the widget: the application's dispatch expects a drag under way.
    static_cast<QObject*>(h.Vp())->event(&e);
  };
  h.View->OnDropFile = [](TObject*, const std::string&, bool& allow) { allow = false; };
  drop();
  EXPECT_EQ(h.View->IEBitmap()->Width(), 10);
  std::string offered;
  h.View->OnDropFile = [&](TObject*, const std::string& f, bool&) { offered = f; };
  drop();
  EXPECT_EQ(offered, png.toStdString());
  EXPECT_EQ(h.Host->LastError(), "");
  EXPECT_EQ(h.View->IEBitmap()->Width(), 32);
}

TEST(Host, ARegisteredDropTargetTakesTheDrag) {
  TIEImagingLibraryScope library;
  THosted h(10, 10);
  TIEFileDragDrop dd;
  dd.SetDropControl(h.View.get());
  dd.SetEnableDropping(true);
  std::vector<std::string> dropped;
  int32_t effect = -1;
  dd.OnFileDrop = [&](TObject*, int32_t, int32_t, TStrings* F, int32_t E) {
    for (int32_t i = 0; i < F->Count(); ++i)
      dropped.push_back(F->Strings(i));
    effect = E;
  };
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/x/a b.png")});
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  static_cast<QObject*>(h.Vp())->event(&enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ShiftModifier);
  static_cast<QObject*>(h.Vp())->event(&drop);
  EXPECT_EQ(dropped, std::vector<std::string>{"/x/a b.png"});
  EXPECT_EQ(effect, IE_DROPEFFECT_MOVE); // Shift moves
  EXPECT_EQ(drop.dropAction(), Qt::MoveAction);
  // The image view's own file drop is not used while a target is registered.
  EXPECT_EQ(h.View->IEBitmap()->Width(), 10);
}

TEST(Host, AMouseDragPans) {
  THosted h(800, 600);
  h.View->SetMouseInteractGeneral({miScroll});
  h.View->SetViewXY(100, 100);
  QTest::mousePress(h.Vp(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  QTest::mouseMove(h.Vp(), QPoint(80, 90));
  QTest::mouseMove(h.Vp(), QPoint(60, 70));
  QTest::mouseRelease(h.Vp(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 70));
  EXPECT_EQ(h.View->ViewX(), 140);
  EXPECT_EQ(h.View->ViewY(), 130);
  EXPECT_FALSE(IEIsPrimaryMouseButtonDown());
}

TEST(Host, ExceptionsOfTheControlAreReportedNotThrownIntoQt) {
  THosted h(100, 100);
  h.View->OnMouseDown = [](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
    throw std::runtime_error("press failed");
  };
  std::string reported;
  h.Host->OnError = [&](const std::string& m) { reported = m; };
  QTest::mousePress(h.Vp(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QTest::mouseRelease(h.Vp(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(reported, "press failed");
}

TEST(Host, QtKeysBecomeVirtualKeys) {
  EXPECT_EQ(IEQtKeyToVirtualKey(Qt::Key_A), 'A');
  EXPECT_EQ(IEQtKeyToVirtualKey(Qt::Key_7), '7');
  EXPECT_EQ(IEQtKeyToVirtualKey(Qt::Key_F5), VK_F1 + 4);
  EXPECT_EQ(IEQtKeyToVirtualKey(Qt::Key_Left), VK_LEFT);
  EXPECT_EQ(IEQtKeyToVirtualKey(Qt::Key_Enter), VK_RETURN);
  EXPECT_EQ(IEQtKeyToVirtualKey(Qt::Key_Launch0), 0);
}

TEST(Host, TheViewsOwnCursorsShowFromTheirPngs) {
  IESetResourceFolder(std::string(PIXMORA_TESTS_DIR) + "/../resources");
  IELoadViewCursors();
  IESetResourceFolder("");
  THosted h(100, 100);
  h.View->SetCursor(1785);  // the selection cross, drawn by us
  h.Pump();
  const QCursor cross = h.Vp()->cursor();
  EXPECT_EQ(cross.shape(), Qt::BitmapCursor);
  EXPECT_EQ(cross.pixmap().size(), QSize(32, 32));
  EXPECT_EQ(cross.hotSpot(), QPoint(15, 15));
  // The middle of the cross is see-through, its arms are black.
  const QImage img = cross.pixmap().toImage();
  EXPECT_EQ(qAlpha(img.pixel(15, 15)), 0);
  EXPECT_EQ(img.pixel(15, 24), qRgba(0, 0, 0, 255));
  h.View->SetCursor(1783);  // no file: the stock arrow
  h.Pump();
  EXPECT_EQ(h.Vp()->cursor().shape(), Qt::ArrowCursor);
  h.View->SetCursor(crSizeAll);
  h.Pump();
  EXPECT_EQ(h.Vp()->cursor().shape(), Qt::SizeAllCursor);
}

TEST(Host, TheHoverToolbarFollowsTheViewsModeAndRunsItsCommands) {
  THosted h(400, 300);
  EXPECT_EQ(h.Host->HoverToolbarWidget(), nullptr);
  h.View->SetAutoToolbars(TIEViewModes{ievViewing, ievSelection});
  h.Pump();
  auto* bar = qobject_cast<QToolBar*>(h.Host->HoverToolbarWidget());
  ASSERT_NE(bar, nullptr);
  auto action = [&](QToolBar* b, const char* text) -> QAction* {
    for (QAction* a : b->actions())
      if (a->text() == text) return a;
    return nullptr;
  };
  ASSERT_NE(action(bar, "Zoom In"), nullptr);
  EXPECT_TRUE(action(bar, "Zoom In")->isEnabled());
  ASSERT_NE(action(bar, "Open..."), nullptr);
  EXPECT_TRUE(action(bar, "Open...")->isEnabled());
  const double zoom = h.View->Zoom();
  action(bar, "Zoom In")->trigger();
  EXPECT_GT(h.View->Zoom(), zoom);
  // The buttons follow the state of their commands, on the bar already shown.
  h.View->OnMenuCommandState = [](TObject*, int32_t Command, bool& Enabled) { Enabled = Command != iecmdZoomIn; };
  h.View->UpdateHoverToolbar();
  h.Pump();
  ASSERT_EQ(h.Host->HoverToolbarWidget(), bar);
  EXPECT_FALSE(action(bar, "Zoom In")->isEnabled());
  h.View->OnMenuCommandState = nullptr;
  // Shown while the view has the focus.
  h.Host->Widget()->activateWindow();
  h.Vp()->setFocus();
  h.Pump();
  EXPECT_EQ(bar->isVisible(), h.Vp()->hasFocus() || h.Vp()->underMouse());
  // A selection brings the selection's bar in place of the viewing one.
  h.View->SetSelectionBase(iesbBitmap);
  h.View->SelectRect(10, 10, 40, 40, iespReplace, false, false);
  h.View->EndSelect();
  h.View->UpdateHoverToolbar();
  h.Pump();
  auto* selBar = qobject_cast<QToolBar*>(h.Host->HoverToolbarWidget());
  ASSERT_NE(selBar, nullptr);
  ASSERT_NE(action(selBar, "Deselect"), nullptr);
  EXPECT_EQ(action(selBar, "Zoom In"), nullptr);
  action(selBar, "Deselect")->trigger();  // the bar that ran it goes away under it
  h.Pump();
  EXPECT_FALSE(h.View->Selected());
  EXPECT_EQ(h.Host->LastError(), "");
}

// A control that counts its paints and raises from a queued message on request.
class TCountingControl : public TCustomControl {
public:
  int Paints = 0;
  void Raise(const std::string& Message) {
    fRaise = Message;
    PostMessage(1, 0, 0);
  }

protected:
  void Paint() override { ++Paints; }
  void MessageReceived(uint32_t, intptr_t, intptr_t) override { throw std::runtime_error(fRaise); }

private:
  std::string fRaise;
};

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
public:
  int Paints = 0;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) ++Paints;
    return QObject::eventFilter(Watched, Event);
  }
};

struct TCountingHost {
  TCountingControl Control;
  TIEControlHost Host{&Control};
  TPaintCounter Shown;
  TCountingHost() {
    Host.Widget()->resize(200, 150);
    Host.Widget()->show();
    Host.Viewport()->installEventFilter(&Shown);
    Settle();
    Control.Paints = 0;
    Shown.Paints = 0;
  }
  // Runs the event loop until nothing is left to do (a few rounds: a sync queues a paint).
  static void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
};

TEST(Host, ChangesOfTheControlReachTheScreenWithoutPollingSeveralInOnePaint) {
  TCountingHost h;
  h.Settle();
  EXPECT_EQ(h.Shown.Paints, 0);  // nothing changed: nothing is painted, however long we wait
  h.Control.InvalidateRect(Rect(0, 0, 10, 10));
  h.Control.InvalidateRect(Rect(50, 50, 60, 60));
  h.Control.InvalidateRect(Rect(100, 20, 120, 40));
  h.Settle();
  EXPECT_EQ(h.Control.Paints, 1);
  EXPECT_EQ(h.Shown.Paints, 1);
  EXPECT_EQ(h.Control.InvalidRect(), TRect{});
  // The state the host mirrors follows without Sync from outside.
  h.Control.SetScrollInfo(sbVertical, 0, 500, 100, 200, false);
  h.Control.ShowScrollBar(sbVertical, true);
  h.Control.SetCursor(crSizeAll);
  h.Settle();
  auto* bar = static_cast<QScrollBar*>(h.Host.ScrollBarWidget(1));
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->value(), 200);
  EXPECT_EQ(h.Host.Viewport()->cursor().shape(), Qt::SizeAllCursor);
  // A control that painted on its own gets its new surface shown, as it is.
  h.Control.Repaint();
  h.Control.Paints = 0;
  h.Shown.Paints = 0;
  h.Settle();
  EXPECT_EQ(h.Shown.Paints, 1);
  EXPECT_EQ(h.Control.Paints, 0);
}

TEST(Host, ErrorsOfTheControlsQueuedMessagesReachOnError) {
  TCountingHost h;
  std::vector<std::string> reported;
  h.Host.OnError = [&](const std::string& m) { reported.push_back(m); };
  h.Control.Raise("message failed");
  h.Settle();
  EXPECT_EQ(reported, std::vector<std::string>{"message failed"});
  EXPECT_EQ(h.Host.LastError(), "message failed");
}

}  // namespace

// A control whose paint fills the invalid part of its surface with one colour.
class TColourControl : public TCustomControl {
public:
  TColor Colour = clWhite;

protected:
  void Paint() override {
    TBitmap* s = Surface();
    const TRect r = InvalidRect();
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      auto* row = static_cast<uint8_t*>(s->ScanLine(y));
      for (int32_t x = r.Left; x < r.Right; ++x) {
        row[3 * x] = GetBValue(Colour);
        row[3 * x + 1] = GetGValue(Colour);
        row[3 * x + 2] = GetRValue(Colour);
      }
    }
  }
};

TEST(Host, TheWindowShowsTheSurfaceAsItIsNow) {
  TColourControl control;
  TIEControlHost host(&control);
  host.Widget()->resize(203, 77);  // rows whose width is no multiple of the converted groups
  host.Widget()->show();
  TCountingHost::Settle();
  QWidget* vp = host.Viewport();
  auto shown = [&](QPoint p) { return vp->grab().toImage().pixel(p) & 0xFFFFFF; };
  struct TCase {
    const char* What;
    std::function<void()> Change;
    QPoint Changed;
    QRgb Want;
    QPoint Kept;  // a pixel the change leaves as it was
  };
  const TCase cases[] = {
      {"a whole paint", [&] { control.Colour = TColor(0x563412); control.Invalidate(); }, {202, 76}, 0x123456, {-1, -1}},
      {"a part painted", [&] { control.Colour = TColor(0x80FF00); control.InvalidateRect(Rect(10, 10, 30, 20)); },
       {29, 19}, 0x00FF80, {31, 21}},
      {"the surface written outside a paint",
       [&] {
         auto* row = static_cast<uint8_t*>(control.Surface()->ScanLine(40));
         row[3 * 150] = 0x33;
         row[3 * 150 + 1] = 0x22;
         row[3 * 150 + 2] = 0x11;
         vp->update();
       },
       {150, 40}, 0x112233, {151, 40}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const QRgb kept = c.Kept.x() >= 0 ? shown(c.Kept) : 0;
    c.Change();
    TCountingHost::Settle();
    EXPECT_EQ(shown(c.Changed), c.Want);
    if (c.Kept.x() >= 0) {
      EXPECT_EQ(shown(c.Kept), kept);
    }
  }
}

// A part invalidated after the update a paint answers is painted on the surface by that paint;
// its own sync, still queued, then finds nothing left to do. The window shows it all the same.
TEST(Host, APaintShowsEveryPartItPainted) {
  TColourControl control;
  TIEControlHost host(&control);
  host.Widget()->resize(200, 120);
  host.Widget()->show();
  TCountingHost::Settle();
  QWidget* vp = host.Viewport();
  // What the window system shows, not a new paint of the widget.
  auto onScreen = [&](QPoint p) {
    return vp->screen()->grabWindow(vp->window()->winId()).toImage().pixel(vp->mapTo(vp->window(), p)) & 0xFFFFFF;
  };
  control.Colour = TColor(0x563412);
  control.InvalidateRect(Rect(10, 10, 30, 30));
  host.Sync();  // asks the window for the first part
  control.InvalidateRect(Rect(150, 80, 170, 100));
  vp->repaint(QRect(10, 10, 20, 20));  // the window paints the part it was asked for
  TCountingHost::Settle();
  EXPECT_EQ(onScreen({20, 20}), QRgb(0x123456));
  EXPECT_EQ(onScreen({160, 90}), QRgb(0x123456));
  // The control's paint filled the box of both parts: all of it is shown.
  EXPECT_EQ(onScreen({100, 50}), QRgb(0x123456));
}
