#include "platform/gui/screens.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex& MonitorListLock() {
  static std::mutex m;
  return m;
}
std::optional<std::vector<TIEMonitor>>& FixedMonitorList() {
  static std::optional<std::vector<TIEMonitor>> f;
  return f;
}

int64_t Overlap(const TRect& a, const TRect& b) {
  const int64_t w = int64_t(std::min(a.Right, b.Right)) - std::max(a.Left, b.Left);
  const int64_t h = int64_t(std::min(a.Bottom, b.Bottom)) - std::max(a.Top, b.Top);
  return w > 0 && h > 0 ? w * h : 0;
}
// Squared distance between the two rectangles (0 when they touch or overlap).
int64_t Gap(const TRect& a, const TRect& b) {
  const int64_t dx = std::max<int64_t>({0, int64_t(b.Left) - a.Right, int64_t(a.Left) - b.Right});
  const int64_t dy = std::max<int64_t>({0, int64_t(b.Top) - a.Bottom, int64_t(a.Top) - b.Bottom});
  return dx * dx + dy * dy;
}

} // namespace

int32_t IEPrimaryScreenRotation() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
  const QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return 0;
  return ((s->angleBetween(s->nativeOrientation(), s->orientation()) % 360) + 360) % 360;
}

std::vector<TIEMonitor> IEMonitors() {
  {
    std::lock_guard<std::mutex> guard(MonitorListLock());
    if (FixedMonitorList()) return *FixedMonitorList();
  }
  std::vector<TIEMonitor> out;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return out;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    TIEMonitor m;
    m.BoundsRect = TRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    m.PixelsPerInch = std::max(1, int32_t(s->logicalDotsPerInch() + 0.5));
    m.Primary = s == primary;
    out.push_back(m);
  }
  std::stable_partition(out.begin(), out.end(), [](const TIEMonitor& m) { return m.Primary; });
  return out;
}

void IESetMonitors(std::optional<std::vector<TIEMonitor>> Monitors) {
  std::lock_guard<std::mutex> guard(MonitorListLock());
  FixedMonitorList() = std::move(Monitors);
}

std::optional<TIEMonitor> IEPrimaryMonitor() {
  const std::vector<TIEMonitor> all = IEMonitors();
  if (all.empty()) return std::nullopt;
  for (const TIEMonitor& m : all)
    if (m.Primary) return m;
  return all.front();
}

std::optional<TIEMonitor> IEMonitorFromRect(const TRect& R) {
  const std::vector<TIEMonitor> all = IEMonitors();
  if (all.empty()) return std::nullopt;
  if (R.Right <= R.Left || R.Bottom <= R.Top) return IEPrimaryMonitor();
  const TIEMonitor* best = nullptr;
  int64_t bestOverlap = 0;
  for (const TIEMonitor& m : all) {
    const int64_t o = Overlap(R, m.BoundsRect);
    if (o > bestOverlap) {
      bestOverlap = o;
      best = &m;
    }
  }
  if (!best) {
    int64_t bestGap = INT64_MAX;
    for (const TIEMonitor& m : all) {
      const int64_t g = Gap(R, m.BoundsRect);
      if (g < bestGap) {
        bestGap = g;
        best = &m;
      }
    }
  }
  return *best;
}

TRect IEVirtualScreenRect() {
  const std::vector<TIEMonitor> all = IEMonitors();
  if (all.empty()) return TRect{};
  TRect r = all.front().BoundsRect;
  for (const TIEMonitor& m : all) {
    r.Left = std::min(r.Left, m.BoundsRect.Left);
    r.Top = std::min(r.Top, m.BoundsRect.Top);
    r.Right = std::max(r.Right, m.BoundsRect.Right);
    r.Bottom = std::max(r.Bottom, m.BoundsRect.Bottom);
  }
  return r;
}

namespace {
// The application made here: never deleted (its destructor at exit would run after statics of the
// toolkit it uses are gone), and held here so that it stays reachable to the end.
QGuiApplication* gOwnApp = nullptr;
}

void IEEnsureGuiApplication() {
  static std::mutex m;
  std::lock_guard<std::mutex> guard(m);
  // Asked again each time: an application someone else made may be gone by now.
  if (QCoreApplication::instance()) return;
  // Without a platform named in QT_QPA_PLATFORM, off screen: told on the application's command
  // line, since other threads may read the environment now (a change to it is safe only before
  // any thread starts). The application keeps argc and argv to its end.
  static char name[] = "pixmora";
  static char option[] = "-platform";
  static char offscreen[] = "offscreen";
  static char* argv[4];
  static int argc;
  // Set afresh each time: the application takes the options it reads out of them.
  const char* named = std::getenv("QT_QPA_PLATFORM");
  argv[0] = name;
  argv[1] = option;
  argv[2] = offscreen;
  argv[3] = nullptr;
  argc = named && *named ? 1 : 3;
  if (argc == 1) argv[1] = nullptr;
  gOwnApp = new QGuiApplication(argc, argv);
}
