#include "platform/gui/control_host.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QToolBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTimer>
#include <QElapsedTimer>
#include <QTouchEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QPointer>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>
#include <exception>
#include <map>
#include <numbers>

#include "platform/gui/bgr_rows.h"
#include "platform/gui/canvas_device.h"
#include "platform/gui/control.h"
#include "platform/gui/cursors.h"
#include "platform/gui/file_drag.h"
#include "platform/gui/graphics.h"
#include "platform/gui/input_state.h"
#include "platform/gui/line_editor.h"
#include "platform/gui/text_editor.h"

uint16_t IEQtKeyToVirtualKey(int k) {
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return uint16_t('A' + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return uint16_t('0' + (k - Qt::Key_0));
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return uint16_t(VK_F1 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    case Qt::Key_Menu: return VK_APPS;
    default: return 0;
  }
}

namespace {
TShiftState shiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b = Qt::NoButton) {
  TShiftState s;
  if (m.testFlag(Qt::ShiftModifier)) s.Include(ssShift);
  if (m.testFlag(Qt::ControlModifier)) s.Include(ssCtrl);
  if (m.testFlag(Qt::AltModifier)) s.Include(ssAlt);
  if (b.testFlag(Qt::LeftButton)) s.Include(ssLeft);
  if (b.testFlag(Qt::RightButton)) s.Include(ssRight);
  if (b.testFlag(Qt::MiddleButton)) s.Include(ssMiddle);
  return s;
}

bool buttonOf(Qt::MouseButton b, TMouseButton& out, int32_t& vk) {
  switch (b) {
    case Qt::LeftButton: out = mbLeft; vk = VK_LBUTTON; return true;
    case Qt::RightButton: out = mbRight; vk = VK_RBUTTON; return true;
    case Qt::MiddleButton: out = mbMiddle; vk = VK_MBUTTON; return true;
    default: return false;
  }
}

// A cursor the program registered: its PNG, or its 1-bit AND / XOR masks.
bool registeredCursor(TCursor c, QCursor& out) {
  const auto img = IEScreenCursor(c);
  if (!img) return false;
  if (!img->Png.empty()) {
    QImage png;
    if (!png.loadFromData(img->Png.data(), int(img->Png.size()), "PNG")) return false;
    out = QCursor(QPixmap::fromImage(png), img->HotX, img->HotY);
    return true;
  }
  QImage argb(img->Width, img->Height, QImage::Format_ARGB32);
  for (int32_t y = 0; y < img->Height; ++y)
    for (int32_t x = 0; x < img->Width; ++x) {
      const size_t i = size_t(y) * size_t(img->RowBytes) + size_t(x / 8);
      if (i >= img->AndMask.size() || i >= img->XorMask.size()) continue;
      const int bit = 7 - x % 8;
      const bool andBit = (img->AndMask[i] >> bit) & 1, xorBit = (img->XorMask[i] >> bit) & 1;
      argb.setPixel(x, y, andBit ? 0u : (xorBit ? 0xFFFFFFFFu : 0xFF000000u));
    }
  out = QCursor(QPixmap::fromImage(argb), img->HotX, img->HotY);
  return true;
}

// Our own drawing of a cursor id when the program registered one, else the nearest Qt shape.
QCursor cursorOf(TCursor c) {
  QCursor own;
  if (c > 0 && registeredCursor(c, own)) return own;
  switch (c) {
    case -1: return QCursor(Qt::BlankCursor);
    case crCross:
    case 1785: return QCursor(Qt::CrossCursor);
    case crSizeNESW:
    case 1788: return QCursor(Qt::SizeBDiagCursor);
    case crSizeNS:
    case 1787: return QCursor(Qt::SizeVerCursor);
    case crSizeNWSE:
    case 1786: return QCursor(Qt::SizeFDiagCursor);
    case crSizeWE:
    case 1789: return QCursor(Qt::SizeHorCursor);
    case crHSplit: return QCursor(Qt::SplitHCursor);
    case crHourGlass: return QCursor(Qt::WaitCursor);
    case crHandPoint: return QCursor(Qt::PointingHandCursor);
    case crSizeAll:
    case 1790: return QCursor(Qt::SizeAllCursor);
    case 1782: return QCursor(Qt::ClosedHandCursor);
    default: break;
  }
  if (registeredCursor(c, own)) return own;
  return QCursor(Qt::ArrowCursor);
}

// ---- The surface in the window's own pixel format ----

// What the window shows of the control's surface, kept in the format the window's backing store
// holds, so that painting it again (an uncovered window) is a copy and not a conversion. Parts
// are converted as paints ask for them, and all of it again once the surface was written.
class TIEScreenImage {
public:
  // The surface was painted: nothing converted before counts.
  void Invalidate() { fValid = QRegion(); }
  // Draws the part Area of Surface with Painter.
  void Draw(QPainter& Painter, const QImage& Surface, const QRegion& Area) {
    if (Surface.format() != QImage::Format_BGR888) {
      Painter.drawImage(0, 0, Surface);
      return;
    }
    if (Surface.cacheKey() != fKey || Surface.size() != fImage.size()) {
      if (Surface.size() != fImage.size()) fImage = QImage(Surface.size(), QImage::Format_RGB32);
      fKey = Surface.cacheKey();
      fValid = QRegion();
    }
    const QRegion wanted = Area.intersected(QRect(QPoint(0, 0), Surface.size()));
    for (const QRect& r : wanted.subtracted(fValid)) convert(Surface, r);
    fValid += wanted;
    for (const QRect& r : wanted) Painter.drawImage(r.topLeft(), fImage, r);
  }

private:
  void convert(const QImage& Surface, const QRect& R) {
    for (int y = R.top(); y <= R.bottom(); ++y)
      IEBgrRowToRgb32(Surface.constScanLine(y) + 3 * R.left(), reinterpret_cast<uint32_t*>(fImage.scanLine(y)) + R.left(),
                      R.width());
  }
  QImage fImage;
  qint64 fKey = 0;
  QRegion fValid;
};

enum { SB_LINEUP = 0, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_THUMBPOSITION, SB_THUMBTRACK, SB_TOP, SB_BOTTOM,
       SB_ENDSCROLL };
}  // namespace

class TIEHostViewport;

struct TIEControlHost::TImpl {
  TIEControlHost* Owner = nullptr;
  TCustomControl* Control = nullptr;
  QPointer<QWidget> Frame;
  TIEHostViewport* Viewport = nullptr;
  QScrollBar* Bars[2] = {nullptr, nullptr};
  // A sync is queued: further changes before it runs join it.
  bool SyncQueued = false;
  QPointer<QMenu> Menu;
  QPointer<QToolBar> Toolbar;
  int32_t ToolbarId = 0;
  bool Mirroring = false;
  TCursor ShownCursor = 0;
  bool CursorShown = false;
  std::string LastError;

  // Runs one forwarded call; what it raises is reported, never passed on into Qt.
  template <typename F>
  void Guard(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      report(e.what());
    } catch (...) {
      report("unknown error");
    }
    Owner->Sync();
  }
  void report(const std::string& m) {
    LastError = m;
    if (Owner->OnError) Owner->OnError(m);
    else qWarning("control: %s", m.c_str());
  }
  void scrollAction(int Bar, int Action);
  void syncToolbar();
  void queueSync();
};

// The control changed something the host shows: one sync from the event loop, however many
// changes come before it (and one paint of their joined area).
void TIEControlHost::TImpl::queueSync() {
  if (SyncQueued || !Frame) return;
  SyncQueued = true;
  QMetaObject::invokeMethod(
      Frame.data(),
      [this] {
        SyncQueued = false;
        Owner->Sync();
      },
      Qt::QueuedConnection);
}

namespace {
// The hover toolbar shows while the pointer is over it: its entering and leaving ask for a sync.
class TIEHoverWatch : public QObject {
public:
  explicit TIEHoverWatch(TIEControlHost::TImpl* Impl, QObject* Parent) : QObject(Parent), fImpl(Impl) {}

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Enter || Event->type() == QEvent::Leave) fImpl->queueSync();
    return QObject::eventFilter(Watched, Event);
  }

private:
  TIEControlHost::TImpl* fImpl;
};
} // namespace

// ---- Pen and touch input ----

namespace {
constexpr double kPi = std::numbers::pi;

int16_t smallCoord(double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); }
TSmallPoint smallPoint(QPointF p) { return TSmallPoint{smallCoord(p.x()), smallCoord(p.y())}; }

// A rotate message's argument for an angle in degrees (counter-clockwise positive).
uint64_t rotateArgument(double Degrees) {
  const double a = std::clamp((Degrees * kPi / 180 + 2 * kPi) / (4 * kPi) * 65535, 0.0, 65535.0);
  return uint64_t(std::lround(a));
}

bool isTouchDevice(const QInputDevice* d) {
  return d && (d->type() == QInputDevice::DeviceType::TouchScreen || d->type() == QInputDevice::DeviceType::TouchPad);
}
} // namespace

// Turns tablet events into pointer messages and touch gestures into gesture messages for a
// control that takes them. A touch screen's fingers are recognised here (the first clear change
// of spread, angle or place decides between zoom, rotate and pan until the fingers lift); a
// touch pad's gestures arrive recognised already.
class TIETouchTranslator {
public:
  TIETouchTranslator(TIEControlHost::TImpl* Impl, QWidget* Widget)
      : fImpl(Impl), fWidget(Widget), fInertia(new QTimer(Widget)) {
    fInertia->setInterval(kInertiaTick);
    QObject::connect(fInertia, &QTimer::timeout, Widget, [this] { inertiaTick(); });
    fClock.start();
  }
  ~TIETouchTranslator() { fInertia->stop(); }

  void Tablet(QTabletEvent* e) {
    TIETouchInputTarget* t = target();
    if (!t) return;
    TIEPointerPenInfo info;
    const uint16_t flags = penFlags(*e, info);
    const QPoint p = e->position().toPoint();
    fImpl->Guard([&] { t->PointerUpdate(flags, TPoint{p.x(), p.y()}, &info); });
  }

  bool NativeGesture(QNativeGestureEvent* e) {
    if (!isTouchDevice(e->device()) || !target()) return false;
    const QPointF at = e->globalPosition();
    switch (e->gestureType()) {
      case Qt::BeginNativeGesture: return begin(at);
      case Qt::EndNativeGesture: return end();
      case Qt::ZoomNativeGesture:
        fScale *= 1 + e->value();
        return step(IEGestureIdZoom, at, uint64_t(std::lround(kPadSpread * std::max(fScale, 0.0))), at,
                    uint64_t(kPadSpread));
      case Qt::RotateNativeGesture:
        fAngle += e->value();
        return step(IEGestureIdRotate, at, rotateArgument(fAngle), at, rotateArgument(0));
      case Qt::PanNativeGesture:
        fPanAt += e->delta();
        return step(IEGestureIdPan, fPanAt, 0, fBeginAt, 0);
      default: return false;
    }
  }

  // True when the touch sequence is the control's (Qt then makes no mouse events of it).
  bool Touch(QTouchEvent* e) {
    if (e->device() && e->device()->type() != QInputDevice::DeviceType::TouchScreen) return false;
    if (e->type() == QEvent::TouchBegin) {
      fMode = 0;
      fStarted = false;
      const TFingers f = centreOf(*e);
      if (!begin(f.Centre)) return false;
      touchStep(f);
      return true;
    }
    if (!fActive) return false;
    if (e->type() == QEvent::TouchCancel || e->type() == QEvent::TouchEnd) return end();
    touchStep(centreOf(*e));
    return true;
  }

private:
  // A touch pad reports scale, not finger distance: the spread of an imagined pinch stands in.
  static constexpr double kPadSpread = 1000;
  // The glide after a pan: a step every 16 ms, each 10 % slower, from at most 4 pixels a
  // millisecond until it is slower than 0.05.
  static constexpr int kInertiaTick = 16;
  static constexpr double kGlideDecay = 0.9, kGlideMin = 0.05, kGlideMax = 4;
  struct TFingers {
    QPointF Centre;
    double Spread = 0, Angle = 0;
    int Count = 0;
  };

  TIETouchInputTarget* target() const { return dynamic_cast<TIETouchInputTarget*>(fImpl->Control); }

  uint16_t penFlags(const QTabletEvent& e, TIEPointerPenInfo& Info) {
    const QPointingDevice* dev = e.pointingDevice();
    const int64_t id = dev ? dev->uniqueId().numericId() : 0;
    uint16_t f = IEPointerFlagInRange | IEPointerFlagPrimary | IEPointerFlagConfidence;
    if (!fPenSeen || id != fPenId) f |= IEPointerFlagNew;
    fPenSeen = true;
    fPenId = id;
    // The tip down is the first button; barrel buttons come as right and middle.
    const bool contact = e.buttons().testFlag(Qt::LeftButton);
    if (contact) f |= IEPointerFlagInContact | IEPointerFlagFirstButton;
    if (e.buttons().testFlag(Qt::RightButton)) f |= IEPointerFlagSecondButton;
    if (e.buttons().testFlag(Qt::MiddleButton)) f |= IEPointerFlagThirdButton;
    Info.PointerId = uint32_t(id);
    Info.PointerFlags = f;
    const QPoint g = e.globalPosition().toPoint();
    Info.Location = TPoint{g.x(), g.y()};
    if (e.buttons() & (Qt::RightButton | Qt::MiddleButton)) Info.PenFlags |= IEPenFlagBarrel;
    if (e.pointerType() == QPointingDevice::PointerType::Eraser)
      Info.PenFlags |= IEPenFlagInverted | (contact ? IEPenFlagEraser : 0);
    Info.PenMask = IEPenMaskPressure;
    if (dev && dev->capabilities().testFlag(QInputDevice::Capability::Rotation)) Info.PenMask |= IEPenMaskRotation;
    if (dev && dev->capabilities().testFlag(QInputDevice::Capability::XTilt)) Info.PenMask |= IEPenMaskTiltX;
    if (dev && dev->capabilities().testFlag(QInputDevice::Capability::YTilt)) Info.PenMask |= IEPenMaskTiltY;
    Info.Pressure = uint32_t(std::lround(std::clamp(e.pressure(), 0.0, 1.0) * 1024));
    Info.Rotation = uint32_t((std::lround(e.rotation()) % 360 + 360) % 360);
    Info.TiltX = int32_t(std::clamp(std::lround(e.xTilt()), -90L, 90L));
    Info.TiltY = int32_t(std::clamp(std::lround(e.yTilt()), -90L, 90L));
    return f;
  }

  // Asks what the control wants; nothing wanted leaves the input to Qt.
  bool begin(QPointF At) {
    // A glide still under way ends here.
    finish();
    TIETouchInputTarget* t = target();
    if (!t) return false;
    fImpl->Guard([&] { fConfig = t->GestureNotify(); });
    if (fConfig.empty()) return false;
    fActive = true;
    fScale = 1;
    fAngle = 0;
    fPanAt = fBeginAt = At;
    fVelocity = QPointF();
    fSent.clear();
    send(IEGestureIdBegin, IEGestureFlagBegin, At, 0);
    return true;
  }

  // The fingers left: a pan that still moves glides on first.
  bool end() {
    if (!fActive) return false;
    const TIEGestureConfig* pan = wanted(IEGestureIdPan);
    if (fMode == IEGestureIdPan && fSent.count(IEGestureIdPan) && pan && (pan->Want & IEGestureConfigPanInertia) &&
        std::hypot(fVelocity.x(), fVelocity.y()) > kGlideMin) {
      fInertia->start();
      return true;
    }
    finish();
    return true;
  }

  void finish() {
    fInertia->stop();
    if (!fActive) return;
    endGestures();
    send(IEGestureIdEnd, IEGestureFlagEnd, fPanAt, 0);
    fActive = false;
    fMode = 0;
  }

  // One step of the glide after a pan, slower each time; the last one ends the pan.
  void inertiaTick() {
    if (!fActive) return fInertia->stop();
    fPanAt += fVelocity * kInertiaTick;
    fVelocity *= kGlideDecay;
    const bool last = std::hypot(fVelocity.x(), fVelocity.y()) <= kGlideMin;
    send(IEGestureIdPan, IEGestureFlagInertia | (last ? IEGestureFlagEnd : 0), fPanAt, 0);
    if (!last) return;
    fSent.erase(IEGestureIdPan);
    finish();
  }

  // The pan's speed in pixels per millisecond, from its last two places.
  void trackVelocity(QPointF At) {
    const qint64 now = fClock.elapsed();
    if (fSent.count(IEGestureIdPan)) {
      const QPointF v = (At - fLastPanAt) / double(std::max<qint64>(now - fLastPanTime, 1));
      const double speed = std::hypot(v.x(), v.y());
      fVelocity = speed > kGlideMax ? v * (kGlideMax / speed) : v;
    } else {
      fVelocity = QPointF();
    }
    fLastPanAt = At;
    fLastPanTime = now;
  }

  // Each gesture under way gets its end message.
  void endGestures() {
    for (const auto& [id, last] : fSent) send(id, IEGestureFlagEnd, last.first, last.second);
    fSent.clear();
  }

  const TIEGestureConfig* wanted(uint32_t Id) const {
    for (const TIEGestureConfig& c : fConfig)
      if (c.ID == Id && (c.Want & IEGestureConfigAll)) return &c;
    return nullptr;
  }

  // One update of gesture Id; before its first one, a begin message with where it started.
  bool step(uint32_t Id, QPointF At, uint64_t Args, QPointF StartAt, uint64_t StartArgs) {
    if (!fActive || !wanted(Id)) return false;
    if (!fSent.count(Id)) send(Id, IEGestureFlagBegin, StartAt, StartArgs);
    fSent[Id] = {At, Args};
    return send(Id, 0, At, Args);
  }

  bool send(uint32_t Id, uint32_t Flags, QPointF At, uint64_t Args) {
    TIETouchInputTarget* t = target();
    if (!t) return false;
    TIEGestureInfo info;
    info.ID = Id;
    info.Flags = Flags;
    info.Location = smallPoint(At);
    info.Arguments = Args;
    const QPoint o = fWidget->mapToGlobal(QPoint(0, 0));
    bool used = false;
    fImpl->Guard([&] { used = t->Gesture(info, TPoint{o.x(), o.y()}); });
    return used;
  }

  static TFingers centreOf(const QTouchEvent& e) {
    TFingers f;
    std::vector<QPointF> at;
    for (const QEventPoint& p : e.points())
      if (p.state() != QEventPoint::State::Released) at.push_back(p.globalPosition());
    f.Count = int(at.size());
    if (at.empty()) return f;
    if (at.size() == 1) {
      f.Centre = at[0];
      return f;
    }
    const QPointF d = at[1] - at[0];
    f.Centre = (at[0] + at[1]) / 2;
    f.Spread = std::hypot(d.x(), d.y());
    // Screen y grows downwards: counter-clockwise on screen is positive.
    f.Angle = std::atan2(-d.y(), d.x()) * 180 / kPi;
    return f;
  }

  void touchStep(const TFingers& f) {
    if (f.Count == 0) return;
    if (!fStarted || f.Count != fStart.Count) {
      // A finger more or less: the movement is measured from here.
      endGestures();
      fMode = 0;
      fStart = f;
      fStarted = true;
      return;
    }
    if (!fMode) fMode = decide(f);
    const uint64_t spread = uint64_t(std::lround(f.Spread)), startSpread = uint64_t(std::lround(fStart.Spread));
    if (fMode == IEGestureIdZoom) step(fMode, f.Centre, spread, fStart.Centre, startSpread);
    else if (fMode == IEGestureIdRotate)
      step(fMode, f.Centre, rotateArgument(f.Angle - fStart.Angle), fStart.Centre, rotateArgument(0));
    else if (fMode == IEGestureIdPan) {
      fPanAt = panPoint(f);
      trackVelocity(fPanAt);
      step(fMode, fPanAt, spread, fStart.Centre, startSpread);
    }
  }

  uint32_t decide(const TFingers& f) const {
    if (f.Count >= 2 && wanted(IEGestureIdZoom) && fStart.Spread > 0 && std::fabs(f.Spread / fStart.Spread - 1) > 0.1)
      return IEGestureIdZoom;
    double turn = std::fmod(std::fabs(f.Angle - fStart.Angle), 360);
    if (f.Count >= 2 && wanted(IEGestureIdRotate) && std::min(turn, 360 - turn) > 10) return IEGestureIdRotate;
    const QPointF moved = f.Centre - fStart.Centre;
    if (const TIEGestureConfig* pan = wanted(IEGestureIdPan); pan && std::hypot(moved.x(), moved.y()) > 10) {
      if (f.Count >= 2) return IEGestureIdPan;
      if (pan->Want & (IEGestureConfigPanSingleVertically | IEGestureConfigPanSingleHorizontally)) return IEGestureIdPan;
    }
    return 0;
  }

  // One finger pans only along the axes the control allows.
  QPointF panPoint(const TFingers& f) const {
    const TIEGestureConfig* pan = wanted(IEGestureIdPan);
    if (f.Count >= 2 || !pan) return f.Centre;
    QPointF p = f.Centre;
    if (!(pan->Want & IEGestureConfigPanSingleHorizontally)) p.setX(fStart.Centre.x());
    if (!(pan->Want & IEGestureConfigPanSingleVertically)) p.setY(fStart.Centre.y());
    return p;
  }

  TIEControlHost::TImpl* fImpl;
  QWidget* fWidget;
  bool fPenSeen = false;
  int64_t fPenId = 0;
  std::vector<TIEGestureConfig> fConfig;
  bool fActive = false;
  double fScale = 1, fAngle = 0;
  QPointF fPanAt, fBeginAt;
  QTimer* fInertia;
  QElapsedTimer fClock;
  QPointF fVelocity, fLastPanAt;
  qint64 fLastPanTime = 0;
  // The last place and argument of each gesture sent since the begin, for its end message.
  std::map<uint32_t, std::pair<QPointF, uint64_t>> fSent;
  uint32_t fMode = 0;
  bool fStarted = false;
  TFingers fStart;
};

class TIEHostViewport : public QWidget {
public:
  explicit TIEHostViewport(TIEControlHost::TImpl* Impl, QWidget* Parent)
      : QWidget(Parent), fImpl(Impl), fTouch(Impl, this) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
  }

protected:
  void paintEvent(QPaintEvent* e) override {
    TCustomControl* c = fImpl->Control;
    // The paint brings every part invalidated since the last one up to date on the surface, also
    // parts this event does not cover (invalidated after the update this event answers: their
    // sync, still queued, finds nothing left to do).
    const TRect painted = c->InvalidRect();
    try {
      c->PaintInvalid();
    } catch (const std::exception& e) {
      fImpl->report(e.what());
    }
    // The surface is shown whole now, whatever painted it.
    if (c->TakeSurfaceChanged()) fScreen.Invalidate();
    const QImage* img = IETBitmapImage(static_cast<const TBitmap*>(c->Surface()));
    QPainter p(this);
    if (img && !img->isNull()) fScreen.Draw(p, *img, e->region());
    const QRegion rest = QRegion(painted.Left, painted.Top, painted.Width(), painted.Height()).subtracted(e->region());
    if (!rest.isEmpty()) update(rest);
  }
  void resizeEvent(QResizeEvent*) override {
    fImpl->Guard([&] { fImpl->Control->SetBounds(0, 0, width(), height()); });
  }
  void mousePressEvent(QMouseEvent* e) override {
    TMouseButton b;
    int32_t vk;
    if (!buttonOf(e->button(), b, vk)) return;
    IESetKeyPressed(vk, true);
    const QPoint p = e->position().toPoint();
    fImpl->Guard([&] { fImpl->Control->DoMouseDown(b, shiftOf(e->modifiers(), e->buttons()), p.x(), p.y()); });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPoint p = e->position().toPoint();
    fImpl->Guard([&] { fImpl->Control->DoMouseMove(shiftOf(e->modifiers(), e->buttons()), p.x(), p.y()); });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    TMouseButton b;
    int32_t vk;
    if (!buttonOf(e->button(), b, vk)) return;
    IESetKeyPressed(vk, false);
    const QPoint p = e->position().toPoint();
    fImpl->Guard([&] { fImpl->Control->DoMouseUp(b, shiftOf(e->modifiers(), e->buttons()), p.x(), p.y()); });
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    // The second press arrives as a double click: it presses, then the double click follows.
    mousePressEvent(e);
    if (e->button() == Qt::LeftButton) fImpl->Guard([&] { fImpl->Control->DoDblClick(); });
  }
  void wheelEvent(QWheelEvent* e) override {
    fWheelRest += e->angleDelta().y();
    const QPoint p = e->position().toPoint();
    const TShiftState s = shiftOf(e->modifiers(), e->buttons());
    while (fWheelRest >= 120 || fWheelRest <= -120) {
      const int notch = fWheelRest > 0 ? 120 : -120;
      fWheelRest -= notch;
      fImpl->Guard([&] { fImpl->Control->DoMouseWheel(s, notch, p.x(), p.y()); });
    }
    e->accept();
  }
  void keyPressEvent(QKeyEvent* e) override {
    uint16_t vk = IEQtKeyToVirtualKey(e->key());
    if (vk == 0) return QWidget::keyPressEvent(e);
    IESetKeyPressed(vk, true);
    const TShiftState s = shiftOf(e->modifiers());
    bool claimed = false;
    fImpl->Guard([&] { claimed = fImpl->Control->WantSpecialKey(vk, s); });
    fImpl->Guard([&] { fImpl->Control->DoKeyDown(vk, s); });
    const QString text = e->text();
    if (!claimed && !text.isEmpty()) {
      char32_t ch = text.toUcs4().value(0);
      fImpl->Guard([&] { fImpl->Control->DoKeyPress(ch); });
    }
    e->accept();
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    uint16_t vk = IEQtKeyToVirtualKey(e->key());
    if (vk == 0) return QWidget::keyReleaseEvent(e);
    if (!e->isAutoRepeat()) IESetKeyPressed(vk, false);
    fImpl->Guard([&] { fImpl->Control->DoKeyUp(vk, shiftOf(e->modifiers())); });
  }
  // Arrow keys and Tab reach the control instead of moving the focus.
  bool focusNextPrevChild(bool) override { return false; }
  // The pen's samples go to the control; Qt still makes mouse events of them.
  void tabletEvent(QTabletEvent* e) override {
    fTouch.Tablet(e);
    e->ignore();
  }
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::NativeGesture:
        if (!fTouch.NativeGesture(static_cast<QNativeGestureEvent*>(e))) return QWidget::event(e);
        e->accept();
        return true;
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel:
        if (!fTouch.Touch(static_cast<QTouchEvent*>(e))) return QWidget::event(e);
        e->accept();
        return true;
      case QEvent::FontChange: {
        TFont f;
        IEFontFromQFont(font(), f);
        fImpl->Guard([&] { fImpl->Control->DoHostFontChanged(&f); });
        return QWidget::event(e);
      }
      default: return QWidget::event(e);
    }
  }

public:
  void SurfaceChanged() { fScreen.Invalidate(); }

protected:
  void focusInEvent(QFocusEvent*) override {
    fImpl->Guard([&] { if (!fImpl->Control->Focused()) fImpl->Control->DoEnter(); });
  }
  void focusOutEvent(QFocusEvent*) override {
    fImpl->Guard([&] { if (fImpl->Control->Focused()) fImpl->Control->DoExit(); });
  }
  void enterEvent(QEnterEvent*) override { fImpl->queueSync(); }
  void leaveEvent(QEvent*) override { fImpl->Guard([&] { fImpl->Control->DoMouseLeave(); }); }
  void contextMenuEvent(QContextMenuEvent* e) override {
    bool handled = false;
    const QPoint p = e->pos();
    fImpl->Guard([&] { fImpl->Control->DoContextPopup(TPoint{p.x(), p.y()}, handled); });
    if (!handled) return;
    delete fImpl->Menu.data();
    auto* menu = new QMenu(this);
    for (const TIEMenuItem& item : fImpl->Control->PopupMenu().Items) {
      if (item.Caption == IEMenuSeparator) {
        menu->addSeparator();
        continue;
      }
      QAction* a = menu->addAction(QString::fromStdString(item.Caption));
      a->setEnabled(item.Enabled);
      const int32_t cmd = item.Command;
      QObject::connect(a, &QAction::triggered, menu, [this, cmd] {
        fImpl->Guard([&] { fImpl->Control->ExecuteMenuCommand(cmd); });
      });
    }
    fImpl->Menu = menu;
    menu->popup(e->globalPos());
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (TIEDropTarget* t = IEDropTargetOf(fImpl->Control)) {
      int32_t effect = IE_DROPEFFECT_NONE;
      fImpl->Guard([&] { effect = t->DoDragEnter(DragX(e), DragY(e), DragKeys(e)); });
      return AnswerDrag(e, effect);
    }
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (TIEDropTarget* t = IEDropTargetOf(fImpl->Control)) {
      int32_t effect = IE_DROPEFFECT_NONE;
      fImpl->Guard([&] { effect = t->DoDragOver(DragX(e), DragY(e), DragKeys(e)); });
      return AnswerDrag(e, effect);
    }
    QWidget::dragMoveEvent(e);
  }
  void dragLeaveEvent(QDragLeaveEvent* e) override {
    if (TIEDropTarget* t = IEDropTargetOf(fImpl->Control)) fImpl->Guard([&] { t->DoDragLeave(); });
    QWidget::dragLeaveEvent(e);
  }
  void dropEvent(QDropEvent* e) override {
    if (TIEDropTarget* t = IEDropTargetOf(fImpl->Control)) {
      std::vector<std::string> dropped;
      for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) dropped.push_back(u.toLocalFile().toStdString());
      int32_t effect = IE_DROPEFFECT_NONE;
      const bool hasFiles = e->mimeData()->hasUrls();
      fImpl->Guard([&] { effect = t->DoDrop(dropped, hasFiles, DragX(e), DragY(e), DragKeys(e)); });
      return AnswerDrag(e, effect);
    }
    std::vector<std::string> files;
    for (const QUrl& u : e->mimeData()->urls())
      if (u.isLocalFile()) files.push_back(u.toLocalFile().toStdString());
    if (files.empty()) return;
    e->acceptProposedAction();
    fImpl->Guard([&] { fImpl->Control->DoDropFiles(files); });
  }

private:
  // A drag's place on the screen and its key state, for a registered drop target.
  int32_t DragX(const QDropEvent* e) const { return mapToGlobal(e->position().toPoint()).x(); }
  int32_t DragY(const QDropEvent* e) const { return mapToGlobal(e->position().toPoint()).y(); }
  static int32_t DragKeys(const QDropEvent* e) {
    int32_t k = 0;
    const Qt::MouseButtons b = e->buttons();
    const Qt::KeyboardModifiers m = e->modifiers();
    if (b & Qt::LeftButton) k |= IE_MK_LBUTTON;
    if (b & Qt::RightButton) k |= IE_MK_RBUTTON;
    if (b & Qt::MiddleButton) k |= IE_MK_MBUTTON;
    if (m & Qt::ShiftModifier) k |= IE_MK_SHIFT;
    if (m & Qt::ControlModifier) k |= IE_MK_CONTROL;
    if (m & Qt::AltModifier) k |= IE_MK_ALT;
    return k;
  }
  static void AnswerDrag(QDropEvent* e, int32_t Effect) {
    const Qt::DropAction a = Effect & IE_DROPEFFECT_MOVE   ? Qt::MoveAction
                             : Effect & IE_DROPEFFECT_COPY ? Qt::CopyAction
                             : Effect & IE_DROPEFFECT_LINK ? Qt::LinkAction
                                                           : Qt::IgnoreAction;
    if (a == Qt::IgnoreAction) return e->ignore();
    e->setDropAction(a);
    e->accept();
  }

  TIEControlHost::TImpl* fImpl;
  int fWheelRest = 0;
  TIEScreenImage fScreen;
  TIETouchTranslator fTouch;
};

// The control's hover toolbar floats over the top middle of its area, built again only when the
// control asks for another one, and shows while the control has the focus or the pointer.
void TIEControlHost::TImpl::syncToolbar() {
  const TIEMenuModel* model = Control->HoverToolbar();
  // A command of the old bar may be running: it goes once control is back in the event loop.
  auto drop = [this] {
    if (!Toolbar) return;
    Toolbar->hide();
    Toolbar->deleteLater();
    Toolbar = nullptr;
    ToolbarId = 0;
  };
  if (!model) return drop();
  if (!Toolbar || ToolbarId != model->Id) {
    drop();
    auto* bar = new QToolBar(Viewport);
    bar->setAutoFillBackground(true);
    for (const TIEMenuItem& item : model->Items) {
      if (item.Caption == IEMenuSeparator) {
        bar->addSeparator();
        continue;
      }
      QAction* a = bar->addAction(QString::fromStdString(item.Caption));
      a->setEnabled(item.Enabled);
      const int32_t cmd = item.Command;
      QObject::connect(a, &QAction::triggered, bar, [this, cmd] { Guard([&] { Control->ExecuteMenuCommand(cmd); }); });
    }
    bar->adjustSize();
    bar->installEventFilter(new TIEHoverWatch(this, bar));
    Toolbar = bar;
    ToolbarId = model->Id;
  }
  QToolBar* bar = Toolbar.data();
  // The buttons follow the states the control gives its commands now.
  const QList<QAction*> actions = bar->actions();
  for (qsizetype i = 0; i < actions.size() && size_t(i) < model->Items.size(); ++i)
    if (model->Items[size_t(i)].Caption != IEMenuSeparator) actions[i]->setEnabled(model->Items[size_t(i)].Enabled);
  bar->move(std::max((Viewport->width() - bar->width()) / 2, 0), 4);
  const bool wanted = Viewport->hasFocus() || Viewport->underMouse() || bar->underMouse();
  if (bar->isVisible() != wanted) bar->setVisible(wanted);
}

void TIEControlHost::TImpl::scrollAction(int Bar, int Action) {
  if (Mirroring) return;
  int code;
  int32_t pos = 0;
  switch (Action) {
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove:
      code = SB_THUMBTRACK;
      pos = Bars[Bar]->sliderPosition();
      break;
    default: return;
  }
  Guard([&] { Control->DoScroll(Bar == 0 ? sbHorizontal : sbVertical, code, pos); });
}

TIEControlHost::TIEControlHost(TCustomControl* Control, QWidget* Parent) : fImpl(std::make_unique<TImpl>()) {
  fImpl->Owner = this;
  fImpl->Control = Control;
  auto* frame = new QWidget(Parent);
  fImpl->Frame = frame;
  auto* grid = new QGridLayout(frame);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  fImpl->Viewport = new TIEHostViewport(fImpl.get(), frame);
  grid->addWidget(fImpl->Viewport, 0, 0);
  for (int b = 0; b < 2; ++b) {
    auto* bar = new QScrollBar(b == 0 ? Qt::Horizontal : Qt::Vertical, frame);
    bar->hide();
    fImpl->Bars[b] = bar;
    QObject::connect(bar, &QAbstractSlider::actionTriggered, frame, [this, b](int a) { fImpl->scrollAction(b, a); });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, frame, [this, b] {
      if (fImpl->Mirroring) return;
      const int32_t pos = fImpl->Bars[b]->sliderPosition();
      fImpl->Guard([&] { fImpl->Control->DoScroll(b == 0 ? sbHorizontal : sbVertical, SB_THUMBPOSITION, pos); });
    });
  }
  grid->addWidget(fImpl->Bars[0], 1, 0);
  grid->addWidget(fImpl->Bars[1], 0, 1);
  Control->SetHasParent(true);
  Control->SetHostListener([impl = fImpl.get()] { impl->queueSync(); },
                           [impl = fImpl.get()](const std::string& m) { impl->report(m); });
  // The control's in-place editors are widgets over its viewport.
  IESetTextEditorMaker(Control, [impl = fImpl.get()](TIETextEditorKind Kind) {
    return IEMakeWidgetTextEditor(impl->Viewport, Kind, [impl](const std::string& m) { impl->report(m); });
  });
  IESetLineEditorMaker(Control, [impl = fImpl.get()] {
    return IEMakeWidgetLineEditor(impl->Viewport, [impl](const std::string& m) { impl->report(m); });
  });
  // Drops come in screen coordinates: the control's owner needs to know where its client area is.
  IESetControlScreenOrigin(Control, [viewport = QPointer<QWidget>(fImpl->Viewport)] {
    const QPoint o = viewport ? viewport->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    return TPoint{o.x(), o.y()};
  });
  // The desktop may refuse to let a program move the pointer (Wayland): then it stays where it is.
  IESetPointerMover(Control, [viewport = QPointer<QWidget>(fImpl->Viewport)](TPoint p) {
    if (viewport) QCursor::setPos(viewport->mapToGlobal(QPoint(p.X, p.Y)));
  });
  fImpl->Guard([&] { Control->HandleNeeded(); });
}

TIEControlHost::~TIEControlHost() {
  fImpl->Control->SetHostListener(nullptr, nullptr);
  IESetControlScreenOrigin(fImpl->Control, nullptr);
  IESetPointerMover(fImpl->Control, nullptr);
  IESetTextEditorMaker(fImpl->Control, nullptr);
  IESetLineEditorMaker(fImpl->Control, nullptr);
  // The frame takes a queued sync with it.
  delete fImpl->Frame.data();
}

QWidget* TIEControlHost::Widget() const { return fImpl->Frame.data(); }
QWidget* TIEControlHost::Viewport() const { return fImpl->Viewport; }
QWidget* TIEControlHost::HoverToolbarWidget() const { return fImpl->Toolbar.data(); }
QWidget* TIEControlHost::ScrollBarWidget(int Bar) const { return fImpl->Bars[Bar == 0 ? 0 : 1]; }
TCustomControl* TIEControlHost::Control() const { return fImpl->Control; }
const std::string& TIEControlHost::LastError() const { return fImpl->LastError; }

void TIEControlHost::Sync() {
  if (!fImpl->Frame) return;
  TCustomControl* c = fImpl->Control;
  fImpl->Mirroring = true;
  for (int b = 0; b < 2; ++b) {
    const TScrollBarState& s = c->ScrollBar(b == 0 ? sbHorizontal : sbVertical);
    QScrollBar* bar = fImpl->Bars[b];
    // The window system's bar runs Min..Max with a page; Qt's maximum is the last thumb position.
    const int page = std::max(s.Page, 0);
    bar->setRange(s.Min, std::max(s.Min, s.Max - std::max(page - 1, 0)));
    bar->setPageStep(std::max(page, 1));
    bar->setSingleStep(std::max(page / 20, 1));
    bar->setValue(s.Position);
    bar->setEnabled(s.Enabled);
    if (bar->isVisibleTo(fImpl->Frame) != s.Visible) bar->setVisible(s.Visible);
  }
  fImpl->Mirroring = false;
  fImpl->syncToolbar();
  // Set on change only: a drawn cursor is decoded each time it is made.
  if (!fImpl->CursorShown || c->Cursor() != fImpl->ShownCursor) {
    fImpl->Viewport->setCursor(cursorOf(c->Cursor()));
    fImpl->ShownCursor = c->Cursor();
    fImpl->CursorShown = true;
  }
  const TRect r = c->InvalidRect();
  if (c->TakeSurfaceChanged()) {
    fImpl->Viewport->SurfaceChanged();
    fImpl->Viewport->update();
  }
  else if (r.Right > r.Left && r.Bottom > r.Top) fImpl->Viewport->update(r.Left, r.Top, r.Width(), r.Height());
}
