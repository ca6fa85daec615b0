#include "platform/gui/desktop_shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <mutex>

namespace {

std::mutex& HookLock() {
  static std::mutex m;
  return m;
}
TIEDesktopLaunchHook& Hook() {
  static TIEDesktopLaunchHook h;
  return h;
}
TIEDesktopLaunchHook CurrentHook() {
  std::lock_guard<std::mutex> lock(HookLock());
  return Hook();
}

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
std::string S(const QString& s) {
  return s.toUtf8().toStdString();
}

} // namespace

TIEDesktopLaunchHook IESetDesktopLaunchHook(TIEDesktopLaunchHook H) {
  std::lock_guard<std::mutex> lock(HookLock());
  TIEDesktopLaunchHook old = std::move(Hook());
  Hook() = std::move(H);
  return old;
}

bool IEDesktopOpenPath(const std::string& Path) {
  if (const TIEDesktopLaunchHook h = CurrentHook()) return h({true, "", {Path}});
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(Path)));
}

bool IEDesktopStartProgram(const std::string& Program, const std::vector<std::string>& Args) {
  if (const TIEDesktopLaunchHook h = CurrentHook()) return h({false, Program, Args});
  if (Program.empty()) return false;
  QStringList args;
  for (const std::string& a : Args)
    args << Q(a);
  return QProcess::startDetached(Q(Program), args);
}

bool IEDesktopMoveToTrash(const std::string& Path, std::string& Error) {
  Error.clear();
  const QString p = Q(Path);
  if (!QFileInfo::exists(p) && !QFileInfo(p).isSymLink()) {
    Error = "\"" + Path + "\" does not exist";
    return false;
  }
  QFile f(p);
  if (f.moveToTrash()) return true;
  Error = "cannot move \"" + Path + "\" to the trash: " + S(f.errorString());
  return false;
}

std::string IEDesktopFolderPath(TIEDesktopFolder Folder) {
  QStandardPaths::StandardLocation loc = QStandardPaths::HomeLocation;
  switch (Folder) {
  case iedkDocuments:
    loc = QStandardPaths::DocumentsLocation;
    break;
  case iedkPictures:
    loc = QStandardPaths::PicturesLocation;
    break;
  case iedkMovies:
    loc = QStandardPaths::MoviesLocation;
    break;
  case iedkDesktop:
    loc = QStandardPaths::DesktopLocation;
    break;
  case iedkTemp:
    loc = QStandardPaths::TempLocation;
    break;
  case iedkHome:
    loc = QStandardPaths::HomeLocation;
    break;
  }
  std::string p = S(QStandardPaths::writableLocation(loc));
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  return p;
}

bool IEDesktopMountRoot(const std::string& Path, std::string& Root, bool& Network) {
  Root.clear();
  Network = false;
  const QString p = Q(Path);
  if (!QFileInfo::exists(p)) return false;
  const QStorageInfo info(p);
  if (!info.isValid()) return false;
  Root = S(info.rootPath());
  static const char* const kNetwork[] = {"nfs",   "nfs4", "cifs", "smb3",  "smbfs",           "fuse.sshfs",
                                         "sshfs", "9p",   "afs",  "ncpfs", "fuse.gvfsd-fuse", "fuse.rclone",
                                         "davfs"};
  const std::string type = info.fileSystemType().toStdString();
  Network = std::any_of(std::begin(kNetwork), std::end(kNetwork), [&](const char* t) { return type == t; });
  return true;
}

struct TIEDesktopProgress::Impl {
  std::unique_ptr<QProgressDialog> Dialog;
  int64_t Total = 0;
};

TIEDesktopProgress::TIEDesktopProgress(const std::string& Caption, int64_t Total)
    : fImpl(std::make_unique<Impl>()) {
  fImpl->Total = std::max<int64_t>(1, Total);
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  fImpl->Dialog = std::make_unique<QProgressDialog>(Q(Caption), QObject::tr("Cancel"), 0, 1000);
  fImpl->Dialog->setWindowTitle(Q(Caption));
  fImpl->Dialog->setWindowModality(Qt::ApplicationModal);
  fImpl->Dialog->setMinimumDuration(500);
}

TIEDesktopProgress::~TIEDesktopProgress() = default;

bool TIEDesktopProgress::Step(int64_t Done, const std::string& Text) {
  QProgressDialog* d = fImpl->Dialog.get();
  if (!d) return true;
  d->setLabelText(Q(Text));
  d->setValue(int(std::clamp<int64_t>(Done * 1000 / fImpl->Total, 0, 1000)));
  QCoreApplication::processEvents();
  return !d->wasCanceled();
}
