#include "platform/gui/desktop_thumbnailer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/gui/shell_images.h"
#include "platform/gui/xdg_folders.h"
#include "platform/rtl/run_program.h"

namespace {

QString QStr(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Whether Program can be run: a path that is executable, or a name found so in PATH.
bool Installed(const std::string& Program) {
  if (Program.empty()) return false;
  if (Program.find('/') != std::string::npos) return access(Program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  for (const QString& d : QString::fromUtf8(path ? path : "").split(':', Qt::SkipEmptyParts))
    if (access((d.toStdString() + "/" + Program).c_str(), X_OK) == 0) return true;
  return false;
}

// What a thumbnail of the file is stamped with and named by.
struct TThumbTarget {
  QString Path;   // absolute
  QString Uri;
  QString Name;   // <md5 of the URI>.png
  QString MTime;  // seconds, as text
  QMimeType Mime;
};

bool DescribeFile(const std::string& FileName, TThumbTarget& T) {
  struct stat st {};
  if (FileName.empty() || stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  T.Path = QFileInfo(QStr(FileName)).absoluteFilePath();
  T.Uri = QUrl::fromLocalFile(T.Path).toString(QUrl::FullyEncoded);
  T.Name = QString::fromLatin1(QCryptographicHash::hash(T.Uri.toUtf8(), QCryptographicHash::Md5).toHex()) + ".png";
  T.MTime = QString::number(qint64(st.st_mtime));
  T.Mime = QMimeDatabase().mimeTypeForFile(T.Path);
  return true;
}

// The desktop's thumbnail cache (the folder IEReadDesktopThumbnail reads).
QString ThumbnailsFolder() { return QString::fromStdString(IEXdgCacheHome()) + "/thumbnails"; }

// A failed attempt is written down (as the freedesktop thumbnail standard has it), so that the file is
// not handed to the thumbnailers again until it changes.
QString FailMarker(const TThumbTarget& T) {
  return ThumbnailsFolder() + "/fail/pixmora/" + T.Name;
}

bool FailedBefore(const TThumbTarget& T) {
  QImageReader reader(FailMarker(T), "png");
  const QImage img = reader.read();
  return !img.isNull() && img.text("Thumb::URI") == T.Uri && img.text("Thumb::MTime") == T.MTime;
}

// Image saved with the keys the readers check, through a temporary file renamed into place.
bool SaveStamped(QImage Image, const TThumbTarget& T, const QString& Target) {
  QDir().mkpath(QFileInfo(Target).absolutePath());
  Image.setText("Thumb::URI", T.Uri);
  Image.setText("Thumb::MTime", T.MTime);
  Image.setText("Software", "Pixmora");
  const QString temp = Target + ".part" + QString::number(getpid());
  if (!Image.save(temp, "PNG")) {
    QFile::remove(temp);
    return false;
  }
  QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (std::rename(temp.toLocal8Bit().constData(), Target.toLocal8Bit().constData()) != 0) {
    QFile::remove(temp);
    return false;
  }
  return true;
}

void NoteFailure(const TThumbTarget& T) {
  QImage mark(1, 1, QImage::Format_ARGB32);
  mark.fill(0);
  SaveStamped(mark, T, FailMarker(T));
}

// Whether the entry makes thumbnails of the file's type (or of a type it derives from).
bool Handles(const TIEThumbnailerEntry& Entry, const QMimeType& Mime) {
  for (const std::string& m : Entry.MimeTypes)
    if (Mime.inherits(QStr(m))) return true;
  return false;
}

// The installed entries for the type, in the order of the folders (and by name within one).
std::vector<TIEThumbnailerEntry> EntriesFor(const QMimeType& Mime) {
  std::vector<TIEThumbnailerEntry> found;
  for (const std::string& folder : IEXdgDataFolders("thumbnailers")) {
    const QString dir = QString::fromStdString(folder);
    const QDir d(dir);
    for (const QString& f : d.entryList({"*.thumbnailer"}, QDir::Files | QDir::Readable, QDir::Name)) {
      QFile file(d.filePath(f));
      // An entry is a few lines: a larger file is not one.
      if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly)) continue;
      TIEThumbnailerEntry e;
      if (!IEParseThumbnailerEntry(file.readAll().toStdString(), e) || !Handles(e, Mime)) continue;
      if (!e.TryExec.empty() && !Installed(e.TryExec)) continue;
      if (!Installed(e.Exec.front())) continue;
      found.push_back(std::move(e));
    }
  }
  return found;
}

// Runs the entry into Output; true when it ended well within the time left.
bool RunThumbnailer(const TIEThumbnailerEntry& Entry, const TThumbTarget& T, const QString& Output, int32_t Size,
                    int32_t TimeoutMs) {
  const std::vector<std::string> args =
      IEExpandThumbnailerArgs(Entry.Exec, T.Path.toStdString(), T.Uri.toStdString(), Output.toStdString(), Size);
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  TIESpawnOptions options;
  options.OutputFd = quiet;
  options.OwnGroup = true;
  int error = 0;
  const pid_t pid = IESpawnProgram(args, options, error);
  if (quiet >= 0) close(quiet);
  if (pid < 0) return false;
  const int status = IEWaitOrKill(pid, std::max(TimeoutMs, 1), true);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Through the installed thumbnailers: the first that gives a picture has it stored in the cache.
bool MakeWithThumbnailers(const TThumbTarget& T, const QString& Target, int32_t Size,
                          std::chrono::steady_clock::time_point Deadline) {
  const QString output = ThumbnailsFolder() + "/" + T.Name + ".out" + QString::number(getpid()) + ".png";
  QDir().mkpath(QFileInfo(output).absolutePath());
  for (const TIEThumbnailerEntry& e : EntriesFor(T.Mime)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    QFile::remove(output);
    const bool ran = RunThumbnailer(e, T, output, Size, int32_t(left));
    QImageReader reader(output);
    QImage img = ran ? reader.read() : QImage();
    QFile::remove(output);
    if (img.isNull()) continue;
    if (img.width() > Size || img.height() > Size)
      img = img.scaled(Size, Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (SaveStamped(img, T, Target)) return true;
  }
  return false;
}

}  // namespace

bool IESplitExecLine(const std::string& Line, std::vector<std::string>& Args) {
  Args.clear();
  std::string cur;
  bool have = false, quoted = false;
  for (size_t i = 0; i < Line.size(); ++i) {
    const char c = Line[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < Line.size() && std::string("\"`$\\").find(Line[i + 1]) != std::string::npos) {
        cur += Line[++i];
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = have = true;
    } else if (c == ' ' || c == '\t') {
      if (have) Args.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (quoted) return false;
  if (have) Args.push_back(cur);
  return true;
}

bool IEParseThumbnailerEntry(const std::string& Text, TIEThumbnailerEntry& Entry) {
  Entry = TIEThumbnailerEntry();
  bool inGroup = false, sawGroup = false, sawExec = false;
  size_t pos = 0;
  while (pos <= Text.size()) {
    size_t end = Text.find('\n', pos);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[Thumbnailer Entry]";
      sawGroup = sawGroup || inGroup;
      continue;
    }
    const size_t eq = line.find('=');
    if (!inGroup || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    if (key == "TryExec") {
      Entry.TryExec = value;
    } else if (key == "Exec") {
      if (!IESplitExecLine(value, Entry.Exec)) return false;
      sawExec = !Entry.Exec.empty();
    } else if (key == "MimeType") {
      Entry.MimeTypes.clear();
      size_t s = 0;
      while (s < value.size()) {
        size_t e = value.find(';', s);
        if (e == std::string::npos) e = value.size();
        if (e > s) Entry.MimeTypes.push_back(value.substr(s, e - s));
        s = e + 1;
      }
    }
  }
  return sawGroup && sawExec;
}

std::vector<std::string> IEExpandThumbnailerArgs(const std::vector<std::string>& Exec, const std::string& Input,
                                                 const std::string& Uri, const std::string& Output, int32_t Size) {
  std::vector<std::string> out;
  for (const std::string& a : Exec) {
    std::string r;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != '%' || i + 1 >= a.size()) {
        r += a[i];
        continue;
      }
      switch (a[++i]) {
        case 'i': r += Input; break;
        case 'u': r += Uri; break;
        case 'o': r += Output; break;
        case 's': r += std::to_string(Size); break;
        case '%': r += '%'; break;
        default: break;  // a code thumbnailers do not use
      }
    }
    // An argument that was only a dropped code goes with it.
    if (!r.empty() || a.empty()) out.push_back(r);
  }
  return out;
}

std::string IEThumbnailFlavor(int32_t Size, int32_t& FlavorSize) {
  static constexpr std::pair<int32_t, const char*> kFlavors[] = {
      {128, "normal"}, {256, "large"}, {512, "x-large"}, {1024, "xx-large"}};
  for (const auto& [edge, name] : kFlavors) {
    FlavorSize = edge;
    if (Size <= edge) return name;
  }
  return "xx-large";  // the largest there is
}

bool IEMakeDesktopThumbnail(const std::string& FileName, int32_t Width, int32_t Height, int32_t TimeoutMs) {
  TThumbTarget t;
  if (!DescribeFile(FileName, t) || IEXdgCacheHome().empty() || FailedBefore(t)) return false;
  int32_t size = 0;
  const std::string flavor = IEThumbnailFlavor(std::max(Width, Height), size);
  const QString target = ThumbnailsFolder() + "/" + QStr(flavor) + "/" + t.Name;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 1));
  TIEShellImage img;
  const auto ready = [&] { return IEReadDesktopThumbnail(FileName, Width, Height, img); };
  // The desktop's service writes the thumbnail itself; it is waited for in the cache.
  // It gets half the time: what it cannot do in that, an installed thumbnailer may.
  if (IEDesktopQueueThumbnail(t.Uri.toStdString(), t.Mime.name().toStdString(), flavor)) {
    const auto half = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 1) / 2);
    while (std::chrono::steady_clock::now() < half) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  if (MakeWithThumbnailers(t, target, size, deadline) && ready()) return true;
  NoteFailure(t);
  return false;
}
