// The desktop's services over the session bus: the thumbnailer (org.freedesktop.thumbnails.
// Thumbnailer1), the file manager's properties window (org.freedesktop.FileManager1) and the
// portal's wallpaper (org.freedesktop.portal.Wallpaper). Each call opens a connection of its own,
// so that any thread may call; without a session bus, or without the service on it, the calls say
// no.
#include <string>

#include "platform/gui/desktop_settings.h"
#include "platform/gui/desktop_shell.h"
#include "platform/gui/desktop_thumbnailer.h"

namespace {
constexpr const char* kNoFileManager = "The properties window of a file is not available on this system";
constexpr const char* kNoPortal = "Setting the wallpaper through the desktop portal is not available on this system";
} // namespace

#ifdef PIXMORA_HAVE_QTDBUS

#include <sys/stat.h>

#include <QDBusConnection>
#include <QFileInfo>
#include <QUrl>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the user's bus socket of
// $XDG_RUNTIME_DIR; empty when there is none (no bus is started for us).
QString SessionBusAddress() {
  const char* named = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (named && *named) return QString::fromUtf8(named);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return QString();
  const std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  return stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? QString::fromStdString("unix:path=" + socket)
                                                                 : QString();
}

// Sends Call on a connection of this call's own and waits up to TimeoutMs for the answer; the
// answer's error name, empty when it succeeded, "no bus" without a bus (or with one that cannot be
// joined).
//
// The connection is opened as a peer connection and joins the bus by its own Hello call: Qt's bus
// connection drops a private connection whose Hello failed (a socket that closes at once, an
// authentication refused) without closing it, and libdbus aborts the process for that. A peer
// connection is always closed as libdbus requires when it is let go, whatever failed.
QString CallOnSessionBus(QDBusMessage Call, int32_t TimeoutMs, QDBusMessage* Reply = nullptr) {
  const QString address = SessionBusAddress();
  if (address.isEmpty()) return QStringLiteral("no bus");
  // A name of its own for every call: a closed connection is freed later, and a new one of the
  // same name must not meet it.
  static std::atomic<uint64_t> calls{0};
  const QString name = QStringLiteral("pixmora-desktop-%1").arg(++calls);
  QString error;
  {
    QDBusConnection bus = QDBusConnection::connectToPeer(address, name);
    const QDBusMessage hello = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("Hello"));
    if (!bus.isConnected() || bus.call(hello, QDBus::Block, TimeoutMs).type() != QDBusMessage::ReplyMessage) {
      error = QStringLiteral("no bus");
    } else {
      const QDBusMessage reply = bus.call(Call, QDBus::Block, TimeoutMs);
      if (reply.type() != QDBusMessage::ReplyMessage) error = reply.errorName().isEmpty() ? QStringLiteral("no reply") : reply.errorName();
      if (Reply) *Reply = reply;
    }
  }
  QDBusConnection::disconnectFromPeer(name);
  return error;
}

// An error that says nobody offers the service.
bool NoService(const QString& Error) {
  return Error == QStringLiteral("no bus") || Error == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
         Error == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner") ||
         Error == QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface") ||
         Error == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod") ||
         Error == QStringLiteral("org.freedesktop.DBus.Error.UnknownObject") ||
         Error == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
         Error == QStringLiteral("org.freedesktop.DBus.Error.Timeout") || Error == QStringLiteral("no reply") ||
         Error.startsWith(QStringLiteral("org.freedesktop.DBus.Error.Spawn."));
}

} // namespace

bool IEDesktopQueueThumbnail(const std::string& Uri, const std::string& Mime, const std::string& Flavor) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.thumbnails.Thumbnailer1"), QStringLiteral("/org/freedesktop/thumbnails/Thumbnailer1"),
      QStringLiteral("org.freedesktop.thumbnails.Thumbnailer1"), QStringLiteral("Queue"));
  call << QStringList{QString::fromStdString(Uri)} << QStringList{QString::fromStdString(Mime)}
       << QString::fromStdString(Flavor) << QStringLiteral("foreground") << uint32_t(0);
  return CallOnSessionBus(call, 5000).isEmpty();
}

bool IEDesktopShowItemProperties(const std::string& Path, std::string& Error) {
  const QString uri = QUrl::fromLocalFile(QFileInfo(QString::fromStdString(Path)).absoluteFilePath()).toString(QUrl::FullyEncoded);
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
  call << QStringList{uri} << QString();
  QDBusMessage reply;
  const QString e = CallOnSessionBus(call, 10000, &reply);
  if (e.isEmpty()) return true;
  Error = NoService(e) ? kNoFileManager : (reply.errorMessage().isEmpty() ? e : reply.errorMessage()).toStdString();
  return false;
}

bool IEDesktopPortalSetWallpaper(const std::string& Uri, std::string& Error) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Wallpaper"), QStringLiteral("SetWallpaperURI"));
  QVariantMap options;
  options.insert(QStringLiteral("show-preview"), false);
  options.insert(QStringLiteral("set-on"), QStringLiteral("background"));
  call << QString() << QString::fromStdString(Uri) << options;
  QDBusMessage reply;
  const QString e = CallOnSessionBus(call, 10000, &reply);
  if (e.isEmpty()) return true;
  // No portal at all, or one without the wallpaper interface.
  const bool noPortal = e == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
                        e == QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface") ||
                        e == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod") ||
                        e == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner") ||
                        e.startsWith(QStringLiteral("org.freedesktop.DBus.Error.Spawn."));
  if (e == QStringLiteral("no bus"))
    Error.assign(kNoPortal).append(" (no session bus).");
  else if (noPortal)
    Error.assign(kNoPortal).append(".");
  else
    Error = (reply.errorMessage().isEmpty() ? e : reply.errorMessage()).toStdString();
  return false;
}

#else

bool IEDesktopQueueThumbnail(const std::string&, const std::string&, const std::string&) { return false; }

bool IEDesktopPortalSetWallpaper(const std::string&, std::string& Error) {
  Error.assign(kNoPortal).append(".");
  return false;
}

bool IEDesktopShowItemProperties(const std::string&, std::string& Error) {
  Error = kNoFileManager;
  return false;
}

#endif
