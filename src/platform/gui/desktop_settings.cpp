// The wallpaper through the desktop portal (over D-Bus when Qt has it: desktop_dbus.cpp) and
// default applications through xdg-mime.
#include "platform/gui/desktop_settings.h"

#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <mutex>

namespace {

std::mutex gWallpaperMutex;
TIEWallpaperCall gWallpaperCall;

} // namespace

// The swap leaves the previous call in the by-value parameter, so a caller can keep it and put it
// back later.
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
    // The lock covers the copy alone. The call runs outside it, so a replacement may itself use
    // IESetWallpaperCall without deadlocking on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(gWallpaperMutex);
    call = gWallpaperCall;
  }
  return call ? call(uri, Error) : IEDesktopPortalSetWallpaper(uri, Error);
}

std::vector<std::string> IEMimeTypesOfExtensions(const std::vector<std::string>& Extensions) {
  std::vector<std::string> types;
  const QMimeDatabase db;
  for (const std::string& e : Extensions) {
    if (e.empty()) continue;
    // The lookup goes by name alone, so no such file has to exist. Both ".png" and "png" become
    // "file.png".
    const QString name = QStringLiteral("file") + QString::fromStdString(e[0] == '.' ? e : "." + e);
    const QMimeType t = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!t.isValid() || t.isDefault()) continue;
    const std::string s = t.name().toStdString();
    // Several extensions can share a type: ".jpg" and ".jpeg" both give image/jpeg, which is
    // listed once.
    if (std::find(types.begin(), types.end(), s) == types.end()) types.push_back(s);
  }
  return types;
}

// Types handled before a failing one keep their new default, as nothing is rolled back. An empty
// list succeeds without starting anything.
bool IESetDefaultApplication(const std::string& DesktopFile, const std::vector<std::string>& MimeTypes,
                             std::string& Error) {
  Error.clear();
  for (const std::string& type : MimeTypes) {
    QProcess p;
    // Error output is merged in so that readAll below can quote it in the reason.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // An argument list: nothing reaches a shell.
    p.start(QStringLiteral("xdg-mime"),
            {QStringLiteral("default"), QString::fromStdString(DesktopFile), QString::fromStdString(type)});
    if (!p.waitForStarted(10000)) {
      Error = "xdg-mime could not be started: setting file associations is not available on this system.";
      return false;
    }
    if (!p.waitForFinished(30000)) {
      // The killed process gets a second to end before p is destroyed.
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
