// The wallpaper through the desktop portal (over D-Bus when Qt has it) and default applications
// through xdg-mime.
#include "platform/gui/desktop_settings.h"

#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <mutex>

#ifdef PIXMORA_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>
#endif

namespace {

std::mutex gWallpaperMutex;
TIEWallpaperCall gWallpaperCall;

const char* const kNoPortal =
    "Setting the wallpaper through the desktop portal is not available on this system";

bool PortalSetWallpaper(const std::string& Uri, std::string& Error) {
#ifdef PIXMORA_HAVE_QTDBUS
  // A connection of our own, closed after the call.
  const QString name = QStringLiteral("pixmora-wallpaper");
  bool ok = false;
  {
    // The address named now, when there is one (the bus library keeps the first it read).
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                            : QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    if (!bus.isConnected()) {
      Error.assign(kNoPortal).append(" (no session bus).");
    } else {
      QDBusMessage call = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
          QStringLiteral("org.freedesktop.portal.Wallpaper"), QStringLiteral("SetWallpaperURI"));
      QVariantMap options;
      options.insert(QStringLiteral("show-preview"), false);
      options.insert(QStringLiteral("set-on"), QStringLiteral("background"));
      call << QString() << QString::fromStdString(Uri) << options;
      const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
      if (reply.type() == QDBusMessage::ReplyMessage) {
        ok = true;
      } else {
        const QString e = reply.errorName();
        // No portal at all, or one without the wallpaper interface.
        if (e == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
            e == QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface") ||
            e == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod") ||
            e == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner") ||
            e.startsWith(QStringLiteral("org.freedesktop.DBus.Error.Spawn.")))
          Error.assign(kNoPortal).append(".");
        else
          Error = (reply.errorMessage().isEmpty() ? e : reply.errorMessage()).toStdString();
      }
    }
  }
  QDBusConnection::disconnectFromBus(name);
  return ok;
#else
  (void)Uri;
  Error.assign(kNoPortal).append(".");
  return false;
#endif
}

} // namespace

TIEWallpaperCall IESetWallpaperCall(TIEWallpaperCall Call) {
  std::lock_guard<std::mutex> lock(gWallpaperMutex);
  std::swap(gWallpaperCall, Call);
  return Call;
}

bool IESetDesktopWallpaper(const std::string& Path, std::string& Error) {
  Error.clear();
  if (Path.empty()) {
    Error = "No file to set as the wallpaper.";
    return false;
  }
  const std::string uri =
      QUrl::fromLocalFile(QString::fromStdString(Path)).toString(QUrl::FullyEncoded).toStdString();
  TIEWallpaperCall call;
  {
    std::lock_guard<std::mutex> lock(gWallpaperMutex);
    call = gWallpaperCall;
  }
  return call ? call(uri, Error) : PortalSetWallpaper(uri, Error);
}

std::vector<std::string> IEMimeTypesOfExtensions(const std::vector<std::string>& Extensions) {
  std::vector<std::string> types;
  const QMimeDatabase db;
  for (const std::string& e : Extensions) {
    if (e.empty()) continue;
    const QString name = QStringLiteral("file") + QString::fromStdString(e[0] == '.' ? e : "." + e);
    const QMimeType t = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!t.isValid() || t.isDefault()) continue;
    const std::string s = t.name().toStdString();
    if (std::find(types.begin(), types.end(), s) == types.end()) types.push_back(s);
  }
  return types;
}

bool IESetDefaultApplication(const std::string& DesktopFile, const std::vector<std::string>& MimeTypes,
                             std::string& Error) {
  Error.clear();
  for (const std::string& type : MimeTypes) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // An argument list: nothing reaches a shell.
    p.start(QStringLiteral("xdg-mime"),
            {QStringLiteral("default"), QString::fromStdString(DesktopFile), QString::fromStdString(type)});
    if (!p.waitForStarted(10000)) {
      Error = "xdg-mime could not be started: setting file associations is not available on this system.";
      return false;
    }
    if (!p.waitForFinished(30000)) {
      p.kill();
      p.waitForFinished(1000);
      Error = "xdg-mime did not finish for " + type + ".";
      return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      const std::string out = QString::fromLocal8Bit(p.readAll()).trimmed().toStdString();
      Error = "xdg-mime failed for " + type + (out.empty() ? std::string(".") : ": " + out);
      return false;
    }
  }
  return true;
}
