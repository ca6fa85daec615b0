/*
 * Gathers places from QStandardPaths and then from QStorageInfo into one list, built afresh on
 * each call. Both sources go through the same path clean-up before the duplicate check, so a
 * trailing slash cannot make a second entry. Nothing is kept between calls.
 */
#include "platform/gui/drives.h"

#include <QDir>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// File systems that hold no user files: kernel interfaces, memory-backed scratch space, snaps.
bool PseudoFileSystem(const QByteArray& Type) {
  static constexpr std::array<std::string_view, 27> kPseudo{
      "proc",     "sysfs",   "devtmpfs", "devpts",     "tmpfs",     "ramfs",     "cgroup",
      "cgroup2",  "securityfs", "pstore", "debugfs",   "tracefs",   "configfs",  "fusectl",
      "mqueue",   "hugetlbfs", "bpf",    "autofs",     "binfmt_misc", "efivarfs", "rpc_pipefs",
      "nsfs",     "squashfs", "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "nfsd"};
  const std::string_view t(Type.constData(), size_t(Type.size()));
  // Whole names are compared, so "fuse.portal" is left out but "fuse.sshfs" stays.
  return std::find(kPseudo.begin(), kPseudo.end(), t) != kPseudo.end();
}

std::string Clean(const QString& Path) {
  std::string s = QDir::cleanPath(Path).toStdString();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::vector<TIEDrivePlace> IEListDrivePlaces() {
  std::vector<TIEDrivePlace> r;
  // The first entry for a path wins: a home directory that is also a mount point stays a named
  // folder. Paths are compared as text, so a symbolic link and its target count as two.
  auto add = [&](const std::string& Path, bool Named) {
    if (Path.empty()) return;
    for (const TIEDrivePlace& p : r)
      if (p.Path == Path) return;
    r.push_back(TIEDrivePlace{Path, Named});
  };
  for (auto loc : {QStandardPaths::HomeLocation, QStandardPaths::DesktopLocation, QStandardPaths::PicturesLocation}) {
    const QString p = QStandardPaths::writableLocation(loc);
    if (!p.isEmpty() && QDir(p).exists()) add(Clean(p), true);
  }
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    if (!v.isValid() || !v.isReady() || PseudoFileSystem(v.fileSystemType())) continue;
    add(Clean(v.rootPath()), false);
  }
  return r;
}
