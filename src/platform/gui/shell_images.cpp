/*
 * Finds pictures and names the desktop shows for files: thumbnails from the shared cache, icons
 * from the installed themes, and the machine's display name. Images pass through Fit, which turns
 * them into ARGB rows in a TIEShellImage. IEGetShellThumbnailBitmap tries the cache, has a missing
 * thumbnail made, then reads the cache again. The names from IEFileIconNames are ordered for
 * IEReadThemeIcon, which takes the first one it can load.
 */
#include "platform/gui/shell_images.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/gui/desktop_thumbnailer.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/xdg_folders.h"

namespace {

// How long the desktop is given to make one thumbnail.
constexpr int32_t kThumbnailerTimeoutMs = 10000;

QString Utf8ToQt(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The image as ARGB rows fitted into W x H.
void Fit(const QImage& Image, int32_t W, int32_t H, TIEShellImage& Out) {
  QImage img = Image.convertToFormat(QImage::Format_ARGB32);
  // A width or height of 0 asks for conversion only, without scaling.
  if (W > 0 && H > 0 && (img.width() != W || img.height() != H) && img.width() > 0 && img.height() > 0) {
    // The smaller ratio keeps the proportions: 400 x 200 into 128 x 128 gives s = 0.32 and 128 x
    // 64. Images smaller than the box are enlarged the same way.
    const double s = std::min(double(W) / img.width(), double(H) / img.height());
    // At least one pixel stays: 1000 x 2 into 100 x 100 would otherwise round to a height of 0.
    const int32_t w = std::max(1, int32_t(img.width() * s + 0.5)), h = std::max(1, int32_t(img.height() * s + 0.5));
    img = img.scaled(std::min(w, W), std::min(h, H), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              .convertToFormat(QImage::Format_ARGB32);
  }
  Out.Width = img.width();
  Out.Height = img.height();
  Out.Pixels.resize(size_t(Out.Width) * size_t(Out.Height));
  for (int32_t y = 0; y < Out.Height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    std::copy(row, row + Out.Width, Out.Pixels.begin() + ptrdiff_t(y) * Out.Width);
  }
}

// Size folders of a theme ("48x48", "scalable") with their pixel size (0 for scalable).
QList<QPair<int, QString>> SizeDirs(const QDir& Theme) {
  // The number before the first "x" is taken as the size; folders that give none, such as
  // "symbolic", are left out.
  QList<QPair<int, QString>> r;
  for (const QString& d : Theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const int x = int(d.indexOf('x'));
    bool ok = false;
    const int n = x > 0 ? d.left(x).toInt(&ok) : 0;
    if (ok && n > 0) r.append({n, d});
    else if (d == "scalable") r.append({0, d});
  }
  return r;
}

}  // namespace

bool IEReadDesktopThumbnail(const std::string& FileName, int32_t Width, int32_t Height, TIEShellImage& Out) {
  struct stat st {};
  if (FileName.empty() || stat(FileName.c_str(), &st) != 0) return false;
  const QString cache = QString::fromStdString(IEXdgCacheHome());
  if (cache.isEmpty()) return false;
  // The cache names a thumbnail after the MD5 of the file's URI, so the path must be absolute and
  // encoded just as the program that stored it did, or the lookup misses.
  const QString uri =
      QUrl::fromLocalFile(QFileInfo(Utf8ToQt(FileName)).absoluteFilePath()).toString(QUrl::FullyEncoded);
  const QString name =
      QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex()) + ".png";
  struct TDir {
    const char* Name;
    int32_t Size;
  };
  static constexpr TDir kDirs[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
  const int32_t want = std::max(Width, Height);
  // The smallest that covers the box first, then the larger ones, then the smaller ones.
  std::vector<const TDir*> order;
  for (const TDir& d : kDirs)
    if (d.Size >= want) order.push_back(&d);
  // Runs backwards so that the largest of the too small ones comes first. For want = 200 the order
  // is large, x-large, xx-large, normal.
  for (auto it = std::rbegin(kDirs); it != std::rend(kDirs); ++it)
    if (it->Size < want) order.push_back(&*it);
  for (const TDir* d : order) {
    QImageReader reader(cache + "/thumbnails/" + d->Name + "/" + name, "png");
    const QImage img = reader.read();
    // A size folder without this thumbnail gives a null image too, and the next one is tried.
    if (img.isNull()) continue;
    // A thumbnail of another file, or of an older state of this one, is not shown.
    if (img.text("Thumb::URI") != uri || img.text("Thumb::MTime") != QString::number(qint64(st.st_mtime))) continue;
    Fit(img, Width, Height, Out);
    return Out.Width > 0;
  }
  return false;
}

bool IEGetShellThumbnailBitmap(const std::string& FileName, TBitmap* Bitmap, int32_t Width, int32_t Height,
                               bool KeepAlpha) {
  TIEShellImage img;
  if (!Bitmap) return false;
  // A thumbnail the cache does not hold yet is asked of the desktop, then read from the cache.
  if (!IEReadDesktopThumbnail(FileName, Width, Height, img) &&
      !(IEMakeDesktopThumbnail(FileName, Width, Height, kThumbnailerTimeoutMs) &&
        IEReadDesktopThumbnail(FileName, Width, Height, img)))
    return false;
  // Reached only with an image in hand; on failure the caller's bitmap is left untouched.
  Bitmap->SetPixelFormat(KeepAlpha ? pf32bit : pf24bit);
  Bitmap->SetSize(img.Width, img.Height);
  for (int32_t y = 0; y < img.Height; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    for (int32_t x = 0; x < img.Width; ++x) {
      const uint32_t p = img.Pixels[size_t(y) * size_t(img.Width) + size_t(x)];
      // Without an alpha channel the colours are blended onto black: 0x80FF0000 has a = 128 and
      // its red becomes 255 * 128 / 255 = 128. With KeepAlpha the factor 255 leaves the colours as
      // they are, and alpha is stored in the fourth byte.
      const uint32_t a = KeepAlpha ? 255 : p >> 24;
      uint8_t* q = row + x * (KeepAlpha ? 4 : 3);
      q[0] = uint8_t((p & 0xFF) * a / 255);
      q[1] = uint8_t(((p >> 8) & 0xFF) * a / 255);
      q[2] = uint8_t(((p >> 16) & 0xFF) * a / 255);
      if (KeepAlpha) q[3] = uint8_t(p >> 24);
    }
  }
  return true;
}

std::vector<std::string> IEFileIconNames(const std::string& FileName) {
  if (QFileInfo(Utf8ToQt(FileName)).isDir()) return {"folder"};
  const QMimeDatabase db;
  const QMimeType type = db.mimeTypeForFile(Utf8ToQt(FileName));
  std::vector<std::string> names;
  for (const QString& n : {type.iconName(), type.genericIconName()})
    if (!n.isEmpty()) names.push_back(n.toStdString());
  // Added for files of every type, so the list always ends in a general name to fall back on.
  names.push_back("text-x-generic");
  return names;
}

bool IEReadThemeIcon(const std::vector<std::string>& Names, int32_t Size, TIEShellImage& Out) {
  const std::vector<std::string> bases = IEXdgDataFolders("icons");
  // Names form the outermost loop: a specific name found in any folder or theme wins over a more
  // general one in an earlier theme.
  for (const std::string& name : Names) {
    for (const std::string& base : bases) {
      const QDir root(QString::fromStdString(base));
      QStringList themes = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
      // hicolor is every theme's fallback: it is searched last.
      if (themes.removeAll("hicolor") > 0) themes.append("hicolor");
      for (const QString& theme : themes) {
        const QDir dir(root.filePath(theme));
        QList<QPair<int, QString>> sizes = SizeDirs(dir);
        // The nearest size at least as large first, then the nearest smaller, scalable last.
        std::sort(sizes.begin(), sizes.end(), [&](const auto& a, const auto& b) {
          // For Size 32 the folder 48 ranks 16, 64 ranks 32, 24 ranks 65544 and scalable 1048576,
          // so they are tried in that order. The two offsets keep the three groups apart.
          auto rank = [&](int n) { return n == 0 ? 1 << 20 : n >= Size ? n - Size : (1 << 16) + Size - n; };
          return rank(a.first) < rank(b.first);
        });
        for (const auto& [px, sizeDir] : sizes) {
          for (const char* context : {"mimetypes", "places", "devices", "apps", "legacy"}) {
            const QString stem = dir.filePath(sizeDir + "/" + context + "/" + Utf8ToQt(name));
            for (const char* ext : {".png", ".svg"}) {
              QImageReader reader(stem + ext);
              // A scalable image is drawn at the wanted size while loading, which avoids blurring
              // it by scaling afterwards.
              if (px == 0) reader.setScaledSize(QSize(Size, Size));
              const QImage img = reader.read();
              if (img.isNull()) continue;
              // Passing 0, 0 keeps the icon's own size, so Out may be larger or smaller than Size.
              Fit(img, 0, 0, Out);
              return Out.Width > 0;
            }
          }
        }
      }
    }
  }
  return false;
}

// A file that cannot be opened yields no lines and so ends at the fixed name below.
std::string IEThisPCNameFrom(const std::string& MachineInfo) {
  std::ifstream in(MachineInfo);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("PRETTY_HOSTNAME=", 0) != 0) continue;
    // 16 is the length of "PRETTY_HOSTNAME=".
    std::string v = line.substr(16);
    // Quotes go only as a matching pair; the length test keeps a lone quote from counting as both
    // ends.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    // An empty value does not end the search; a later line may still give a name.
    if (!v.empty()) return v;
  }
  return "This PC";
}

void IEGetThisPCName(std::string& Name) { Name = IEThisPCNameFrom("/etc/machine-info"); }
