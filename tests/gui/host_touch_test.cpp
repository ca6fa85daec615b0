// The Qt host turns tablet events into the view's pen samples and touch-pad gestures into its
// gesture messages. (The widget application comes from host_test.cpp's environment.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "library/init.h"
#include "platform/gui/control_host.h"
#include "platform/gui/input_state.h"
#include "support/touch_gestures.h"
#include "view/vevozad_view.h"

namespace {

struct THostedView {
  std::unique_ptr<TVevozAdView> View = std::make_unique<TVevozAdView>();
  std::unique_ptr<TIEControlHost> Host;
  THostedView() {
    IEResetInputState();
    View->IEBitmap()->Allocate(400, 300, ie24RGB);
    View->IEBitmap()->Fill(double(clWhite));
    Host = std::make_unique<TIEControlHost>(View.get());
    Host->Widget()->resize(220, 170);
    Host->Widget()->show();
    View->Update();
    QApplication::processEvents();
  }
  ~THostedView() { Host.reset(); }
  QWidget* Vp() const { return Host->Viewport(); }
};

TEST(HostTouch, ATabletPressBecomesAPenSampleWithItsPressure) {
  THostedView h;
  std::vector<std::string> seen;
  TIEPointerFlags flags;
  TIEPointerPenInfo info;
  h.View->OnPointer = [&](TObject*, TIEPointerEventType e, TMouseButton b, TShiftState, int32_t x, int32_t y,
                          int32_t p) {
    seen.push_back(std::to_string(e) + " " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y) +
                   " " + std::to_string(p));
  };
  h.View->OnPointerEx = [&](TObject*, TIEPointerEventType&, TMouseButton&, TShiftState&, int32_t, int32_t, int32_t,
                            TIEPointerFlags f, const TIEPointerPenInfo& i) {
    flags = f;
    info = i;
  };
  QPointingDevice pen("pen", 4242, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                      QInputDevice::Capability::Position | QInputDevice::Capability::Pressure |
                          QInputDevice::Capability::XTilt | QInputDevice::Capability::YTilt,
                      1, 3);
  const QPointF at(30, 40);
  const QPointF global = h.Vp()->mapToGlobal(at);
  QTabletEvent press(QEvent::TabletPress, &pen, at, global, 0.5, 20, -10, 0, 0, 0, Qt::NoModifier, Qt::LeftButton,
                     Qt::LeftButton);
  QApplication::sendEvent(h.Vp(), &press);
  QTabletEvent release(QEvent::TabletRelease, &pen, at, global, 0, 0, 0, 0, 0, 0, Qt::NoModifier, Qt::LeftButton,
                       Qt::NoButton);
  QApplication::sendEvent(h.Vp(), &release);
  EXPECT_EQ(seen, (std::vector<std::string>{"0 0 30,40 512", "2 2 30,40 0"}));
  // The release keeps the pen in range.
  EXPECT_TRUE(flags.Contains(ptrInRange));
  EXPECT_FALSE(flags.Contains(ptrContact));
  EXPECT_TRUE(flags.Contains(ptrPrimaryPointer));
  EXPECT_EQ(info.Location.X, int32_t(global.x()));
  EXPECT_EQ(info.PenMask, IEPenMaskPressure | IEPenMaskTiltX | IEPenMaskTiltY);
}

// A pinch on a touch pad, as the toolkit reports it: the fingers spread to 1.25 times, then
// 1.6 times that.
void Pinch(THostedView& h, const QPointingDevice& Pad, QPointF At) {
  const QPointF global = h.Vp()->mapToGlobal(At);
  auto send = [&](Qt::NativeGestureType type, double value) {
    QNativeGestureEvent e(type, &Pad, 2, At, At, global, value, QPointF());
    QApplication::sendEvent(h.Vp(), &e);
  };
  send(Qt::BeginNativeGesture, 0);
  send(Qt::ZoomNativeGesture, 0.25);
  send(Qt::ZoomNativeGesture, 0.6);
  send(Qt::EndNativeGesture, 0);
}

TEST(HostTouch, ATouchPadPinchZoomsTheViewAboutTheFingers) {
  pixtest::TTouchGestures touch;
  THostedView h;
  h.View->Gestures()->Zoom()->SetEnabled(true);
  std::vector<int32_t> ids;
  h.View->OnVevozAdGesture = [&](TObject*, TIEGestureFlags, TIEGestureID id, TSmallPoint, int32_t, int32_t, int32_t,
                                 int32_t, bool&) { ids.push_back(id); };
  QPointingDevice pad("pad", 4243, QInputDevice::DeviceType::TouchPad, QPointingDevice::PointerType::Finger,
                      QInputDevice::Capability::Position, 5, 0);
  const int32_t bx = h.View->XScr2Bmp(100);
  Pinch(h, pad, QPointF(100, 80));
  EXPECT_DOUBLE_EQ(h.View->Zoom(), 200);  // 1.25 * 1.6
  // Each of the two zoom steps keeps the point within a pixel.
  EXPECT_NEAR(h.View->XScr2Bmp(100), bx, 2);
  EXPECT_EQ(ids, (std::vector<int32_t>{iegiBegin, iegiZoom, iegiZoom, iegiZoom, iegiZoom, iegiEnd}));
}

TEST(HostTouch, TouchScreenFingersPinchAndPan) {
  pixtest::TTouchGestures touch;
  static QPointingDevice* screen = QTest::createTouchDevice();
  {
    THostedView h;
    h.View->Gestures()->Zoom()->SetEnabled(true);
    QTest::touchEvent(h.Vp(), screen).press(0, QPoint(80, 80)).press(1, QPoint(120, 80));
    QTest::touchEvent(h.Vp(), screen).move(0, QPoint(60, 80)).move(1, QPoint(140, 80));
    QTest::touchEvent(h.Vp(), screen).release(0, QPoint(60, 80)).release(1, QPoint(140, 80));
    EXPECT_DOUBLE_EQ(h.View->Zoom(), 200);  // the fingers spread from 40 to 80 pixels
  }
  {
    // One finger pans when the options let it.
    THostedView h;
    h.View->Gestures()->Pan()->SetEnabled(true);
    h.View->SetViewXY(50, 50);
    bool glided = false, ended = false;
    h.View->OnVevozAdGesture = [&](TObject*, TIEGestureFlags f, TIEGestureID id, TSmallPoint, int32_t, int32_t,
                                   int32_t, int32_t, bool&) {
      glided = glided || (id == iegiPan && f.Contains(iegfInertia));
      ended = ended || id == iegiEnd;
    };
    QTest::touchEvent(h.Vp(), screen).press(0, QPoint(100, 100));
    QTest::touchEvent(h.Vp(), screen).move(0, QPoint(80, 90));
    QTest::touchEvent(h.Vp(), screen).move(0, QPoint(60, 70));
    QTest::touchEvent(h.Vp(), screen).release(0, QPoint(60, 70));
    EXPECT_EQ(h.View->ViewX(), 90);
    EXPECT_EQ(h.View->ViewY(), 80);
    // The view glides on the way the finger went until the gesture ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
    EXPECT_TRUE(glided);
    EXPECT_GT(h.View->ViewX(), 90);
    EXPECT_GT(h.View->ViewY(), 80);
  }
}

// The view takes gestures only while the system offers them: from the library's start to its end,
// and while a touch device is there. Otherwise the pinch is the toolkit's and the view's handler
// hears nothing of it.
TEST(HostTouch, GesturesReachTheViewOnlyWhileTheSystemOffersThem) {
  ASSERT_EQ(IEImagingLibraryInitCount(), 0);
  QPointingDevice pad("pad", 4244, QInputDevice::DeviceType::TouchPad, QPointingDevice::PointerType::Finger,
                      QInputDevice::Capability::Position, 5, 0);
  THostedView h;
  h.View->Gestures()->Zoom()->SetEnabled(true);
  int32_t heard = 0;
  h.View->OnVevozAdGesture = [&](TObject*, TIEGestureFlags, TIEGestureID, TSmallPoint, int32_t, int32_t, int32_t,
                                 int32_t, bool&) { ++heard; };
  struct Step {
    const char* what;
    bool started, device;
  };
  // A touch screen another test registered stays for the run: without one, the library alone
  // brings no gestures either.
  std::vector<Step> steps = {{"not started", false, true}};
  if (!IETouchDevicePresent()) steps.push_back({"no touch device", true, false});
  steps.push_back({"started with a touch pad", true, true});
  steps.push_back({"ended", false, true});
  std::unique_ptr<TIEImagingLibraryScope> library;
  std::unique_ptr<QPointingDevice> device;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    library.reset();
    device.reset();
    if (s.started) library = std::make_unique<TIEImagingLibraryScope>();
    if (s.device) device.reset(QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad));
    const bool offered = s.started && s.device;
    ASSERT_EQ(IETouchGesturesAvailable(), offered);
    EXPECT_EQ(h.View->GestureNotify().empty(), !offered);
    h.View->SetZoom(100);
    heard = 0;
    Pinch(h, pad, QPointF(100, 80));
    EXPECT_DOUBLE_EQ(h.View->Zoom(), offered ? 200 : 100);
    EXPECT_EQ(heard > 0, offered);
  }
}

// The settings count the pens and touch devices the toolkit reports. Touch gestures are there
// once a touch device is (a pen alone brings none), from the library's start to its end.
TEST(HostTouch, PensAndTouchDevicesAreCountedAndTouchBringsGesturesWhileTheLibraryRuns) {
  // Another test's touch screen may still be registered.
  const bool touchBefore = IETouchDevicePresent();
  std::unique_ptr<QPointingDevice> pad(QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad));
  ASSERT_EQ(IEImagingLibraryInitCount(), 0);
  EXPECT_FALSE(IETouchGesturesAvailable());  // not started: no gestures, whatever the devices
  auto library = std::make_unique<TIEImagingLibraryScope>();
  EXPECT_TRUE(IETouchGesturesAvailable());
  pad.reset();
  EXPECT_EQ(IETouchGesturesAvailable(), touchBefore);
  const int32_t before = GetGlobalSettings()->PointerDeviceCount();
  std::unique_ptr<QPointingDevice> pen(QTest::createTouchDevice(QInputDevice::DeviceType::Stylus));
  EXPECT_EQ(GetGlobalSettings()->PointerDeviceCount(), before + 1);
  EXPECT_EQ(IETouchGesturesAvailable(), touchBefore);
  pad.reset(QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad));
  EXPECT_EQ(GetGlobalSettings()->PointerDeviceCount(), before + 2);
  EXPECT_TRUE(IETouchGesturesAvailable());
  // The library's end takes them away; a new start brings them back.
  library.reset();
  EXPECT_FALSE(IETouchGesturesAvailable());
  library = std::make_unique<TIEImagingLibraryScope>();
  EXPECT_TRUE(IETouchGesturesAvailable());
  // Devices that go are not counted any more.
  pad.reset();
  pen.reset();
  EXPECT_EQ(GetGlobalSettings()->PointerDeviceCount(), before);
  EXPECT_EQ(IETouchGesturesAvailable(), touchBefore);
}

} // namespace
