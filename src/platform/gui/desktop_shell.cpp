/*
 * Carries out file and program requests on the desktop through Qt, taking and returning UTF-8
 * strings. Opening a path and starting a program first consult one shared hook, which is copied
 * under a mutex and then replaces the real launch entirely. The progress window splits its work
 * between threads: Step records the newest state under a lock and queues a refresh, and the GUI
 * thread copies that state into the widgets. Cancelling travels the other way through an atomic
 * flag that the next Step reports. Construction and destruction from a worker are queued to the
 * GUI thread as well.
 */
#include "platform/gui/desktop_shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/gui/queued_call.h"

namespace {

std::mutex& HookLock() {
  static std::mutex m;
  return m;
}
TIEDesktopLaunchHook& LaunchHook() {
  static TIEDesktopLaunchHook h;
  return h;
}
// Returns a copy, so the hook runs without the lock held and may replace itself.
TIEDesktopLaunchHook CurrentHook() {
  std::lock_guard<std::mutex> lock(HookLock());
  return LaunchHook();
}

QString QText(const std::string& s) {
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
std::string S(const QString& s) {
  return s.toUtf8().toStdString();
}

} // namespace

TIEDesktopLaunchHook IESetDesktopLaunchHook(TIEDesktopLaunchHook H) {
  std::lock_guard<std::mutex> lock(HookLock());
  TIEDesktopLaunchHook old = std::move(LaunchHook());
  LaunchHook() = std::move(H);
  return old;
}

// The hook's answer is returned as it is, before any check for an application object, so hooked
// calls work without a GUI.
bool IEDesktopOpenPath(const std::string& Path) {
  if (const TIEDesktopLaunchHook h = CurrentHook()) return h({true, "", {Path}});
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QText(Path)));
}

bool IEDesktopStartProgram(const std::string& Program, const std::vector<std::string>& Args) {
  // The hook also sees an empty Program, since the check for that comes after it.
  if (const TIEDesktopLaunchHook h = CurrentHook()) return h({false, Program, Args});
  if (Program.empty()) return false;
  QStringList args;
  for (const std::string& a : Args)
    args << QText(a);
  // True means the program was started; how it ends is not known here.
  return QProcess::startDetached(QText(Program), args);
}

bool IEDesktopMoveToTrash(const std::string& Path, std::string& Error) {
  Error.clear();
  const QString p = QText(Path);
  // exists() follows links and is false for a dangling one. The second test lets such a link still
  // go to the trash.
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
  // A lone "/" is kept, as is an empty path; "/tmp/" becomes "/tmp".
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  return p;
}

bool IEDesktopMountRoot(const std::string& Path, std::string& Root, bool& Network) {
  Root.clear();
  Network = false;
  const QString p = QText(Path);
  if (!QFileInfo::exists(p)) return false;
  const QStorageInfo info(p);
  if (!info.isValid()) return false;
  Root = S(info.rootPath());
  // Names are compared whole, which is why "nfs" and "nfs4" are both listed. A type outside the
  // list, such as "ext4", counts as local.
  static const char* const kNetwork[] = {"nfs",   "nfs4", "cifs", "smb3",  "smbfs",           "fuse.sshfs",
                                         "sshfs", "9p",   "afs",  "ncpfs", "fuse.gvfsd-fuse", "fuse.rclone",
                                         "davfs"};
  const std::string type = info.fileSystemType().toStdString();
  Network = std::any_of(std::begin(kNetwork), std::end(kNetwork), [&](const char* t) { return type == t; });
  return true;
}

// The window is the GUI thread's; Step may come from any thread. Step keeps the state and queues
// one refresh at a time; the window shows itself after half a second of work, as a progress
// window of the desktop does.
struct TIEDesktopProgress::Impl {
  std::mutex Lock;
  // Set in the constructor before any call is queued and at least 1, so Refresh can read it
  // without the lock and divide by it.
  int64_t Total = 1;
  int64_t Done = 0;       // under Lock
  std::string Text;       // under Lock
  bool RefreshQueued = false; // under Lock
  std::atomic<bool> Canceled{false};
  // GUI thread only.
  QPointer<QDialog> Dialog;
  QLabel* Label = nullptr;
  QProgressBar* Bar = nullptr;

  void Build(const std::string& Caption) {
    auto* d = new QDialog;
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    d->setWindowTitle(QText(Caption));
    d->setWindowModality(Qt::ApplicationModal);
    auto* l = new QVBoxLayout(d);
    Label = new QLabel(QText(Caption), d);
    Bar = new QProgressBar(d);
    // The bar counts in thousandths because 64-bit totals, such as byte counts, may not fit its
    // int range.
    Bar->setRange(0, 1000);
    auto* cancel = new QPushButton(QObject::tr("Cancel"), d);
    l->addWidget(Label);
    l->addWidget(Bar);
    l->addWidget(cancel, 0, Qt::AlignRight);
    // Only the flag is set: the operation goes on until its next Step returns false.
    QObject::connect(cancel, &QPushButton::clicked, d, [this] { Canceled.store(true); });
    QObject::connect(d, &QDialog::rejected, d, [this] { Canceled.store(true); });
    Dialog = d;
    // With the dialog as the timer's context, a window deleted within the 500 ms is not shown.
    QTimer::singleShot(500, d, [d] { d->show(); });
  }
  void Refresh() {
    std::string text;
    int64_t done = 0;
    {
      std::lock_guard<std::mutex> lock(Lock);
      // Cleared under the same lock as the copy, so a Step arriving after it queues another
      // refresh and its state is not lost.
      RefreshQueued = false;
      text = Text;
      done = Done;
    }
    if (!Dialog) return;
    Label->setText(QText(text));
    // With Total 2000, Done 250 gives 125 of 1000; Done 3000 gives 1500 and is clamped to 1000.
    Bar->setValue(int(std::clamp<int64_t>(done * 1000 / Total, 0, 1000)));
  }
};

TIEDesktopProgress::TIEDesktopProgress(const std::string& Caption, int64_t Total)
    : fImpl(std::make_unique<Impl>()) {
  fImpl->Total = std::max<int64_t>(1, Total);
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  Impl* impl = fImpl.get();
  if (IEIsGUIThread()) impl->Build(Caption);
  else IEQueueCall(impl, [impl, Caption] { impl->Build(Caption); });
}

TIEDesktopProgress::~TIEDesktopProgress() {
  Impl* impl = fImpl.get();
  if (IEIsGUIThread()) {
    // Queued calls hold the raw Impl pointer, so they are dropped before the Impl is freed.
    IECancelQueuedCalls(impl);
    delete impl->Dialog.data();
    return;
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // From a worker: the window goes on the GUI thread, after what was queued for it.
  IEQueueCall(impl, [owned = std::shared_ptr<Impl>(std::move(fImpl))] { delete owned->Dialog.data(); });
}

bool TIEDesktopProgress::Step(int64_t Done, const std::string& Text) {
  Impl* impl = fImpl.get();
  bool queue = false;
  {
    std::lock_guard<std::mutex> lock(impl->Lock);
    impl->Done = Done;
    impl->Text = Text;
    // While a refresh is waiting, further steps only overwrite the state it will read, so a fast
    // loop does not flood the event queue.
    queue = !impl->RefreshQueued;
    impl->RefreshQueued = true;
  }
  if (queue && qobject_cast<QApplication*>(QCoreApplication::instance()))
    IEQueueCall(impl, [impl] { impl->Refresh(); });
  return !impl->Canceled.load();
}
