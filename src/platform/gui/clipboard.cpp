// The clipboard over QClipboard: one QMimeData per written content, placed when the clipboard is
// closed, so that other programs never see half of a copy. A bitmap placed without a PNG is
// offered as a PNG too.
#include "platform/gui/clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/rtl/endian.h"

namespace {

constexpr uint32_t kFirstRegistered = 0xC000;
constexpr int64_t kFileHeaderSize = 14;
const char* const kDibMime = "image/bmp";
const char* const kEmfMime = "image/emf";
const char* const kEmfMimeOld = "image/x-emf";
const char* const kPngName = "PNG";
const char* const kPngMime = "image/png";

// Registered names; the lock only guards the table (the clipboard itself is GUI-thread only).
struct TFormatNames {
  std::mutex Lock;
  std::vector<std::string> Names; // id kFirstRegistered + i
};
TFormatNames& Registry() {
  static TFormatNames r;
  return r;
}

struct TState {
  bool Open = false;
  bool Emptied = false;                      // a new content is being written
  std::map<std::string, QByteArray> Pending; // MIME type -> bytes of the new content
};
TState& State() {
  static TState s;
  return s;
}

bool HaveGuiApp() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Where the pixels of a packed DIB start, from its header (colour table and bit-field masks
// included); -1 when the header itself is not there.
int64_t PackedPixelOffset(const uint8_t* dib, int64_t size) {
  if (size < 16) return -1;
  const int64_t hdr = IEGetLE32(dib);
  if (hdr < 12 || hdr > size) return -1;
  if (hdr == 12) { // core header: 3-byte table entries
    const int bits = IEGetLE16(dib + 10);
    return hdr + (bits <= 8 ? (int64_t(1) << bits) * 3 : 0);
  }
  if (hdr < 36) return hdr;
  const int bits = IEGetLE16(dib + 14);
  const uint32_t compression = IEGetLE32(dib + 16);
  int64_t colors = IEGetLE32(dib + 32);
  if (colors == 0 && bits <= 8) colors = int64_t(1) << bits;
  colors = std::min<int64_t>(colors, 1 << 16);
  int64_t masks = 0;
  if (hdr == 40 && compression == 3) masks = 12;
  if (hdr == 40 && compression == 6) masks = 16;
  return hdr + masks + colors * 4;
}

QByteArray DibToBmpFile(const void* Data, int64_t Size) {
  const auto* dib = static_cast<const uint8_t*>(Data);
  QByteArray file(qsizetype(kFileHeaderSize + Size), '\0');
  auto* p = reinterpret_cast<uint8_t*>(file.data());
  p[0] = 'B';
  p[1] = 'M';
  IEPutLE32(p + 2, uint32_t(std::min<int64_t>(kFileHeaderSize + Size, 0xFFFFFFFF)));
  const int64_t pix = std::clamp<int64_t>(PackedPixelOffset(dib, Size), 0, Size);
  IEPutLE32(p + 10, uint32_t(kFileHeaderSize + pix));
  if (Size > 0) std::memcpy(p + kFileHeaderSize, dib, size_t(Size));
  return file;
}

// The packed DIB inside a BMP file; a gap between the colour table and the pixels (which other
// programs may leave) is cut out, since a packed DIB has its pixels right after the table.
bool BmpFileToDib(const QByteArray& File, std::vector<uint8_t>& Dib) {
  const int64_t size = File.size();
  const auto* p = reinterpret_cast<const uint8_t*>(File.constData());
  if (size < kFileHeaderSize + 16 || p[0] != 'B' || p[1] != 'M') return false;
  const uint8_t* dib = p + kFileHeaderSize;
  const int64_t dibSize = size - kFileHeaderSize;
  const int64_t packed = PackedPixelOffset(dib, dibSize);
  if (packed < 0) return false;
  const int64_t off = int64_t(IEGetLE32(p + 10)) - kFileHeaderSize;
  if (off > packed && off <= dibSize) {
    Dib.assign(dib, dib + packed);
    Dib.insert(Dib.end(), dib + off, dib + dibSize);
  } else {
    Dib.assign(dib, dib + dibSize);
  }
  return true;
}

// The content this program places: what was written, and a bitmap without its own PNG offered as
// "image/png" too (most desktop programs paste only that), made from the bitmap when a reader
// first asks for it.
class TPlacedContent : public QMimeData {
public:
  explicit TPlacedContent(const std::map<std::string, QByteArray>& Data) {
    for (const auto& [type, bytes] : Data)
      setData(QString::fromStdString(type), bytes);
    fDerivePng = Data.count(kDibMime) && !Data.count(kPngMime);
  }
  QStringList formats() const override {
    QStringList f = QMimeData::formats();
    if (fDerivePng) f << QString::fromLatin1(kPngMime);
    return f;
  }
  bool hasFormat(const QString& Type) const override {
    return (fDerivePng && Type == QLatin1String(kPngMime)) || QMimeData::hasFormat(Type);
  }
  // What was written, without the derived PNG: this program reads back its own formats.
  QStringList Written() const { return QMimeData::formats(); }

protected:
  QVariant retrieveData(const QString& Type, QMetaType Kind) const override {
    if (!fDerivePng || Type != QLatin1String(kPngMime)) return QMimeData::retrieveData(Type, Kind);
    if (fPng.isEmpty()) {
      QImage image;
      if (image.loadFromData(QMimeData::data(QString::fromLatin1(kDibMime)), "BMP")) {
        QBuffer out(&fPng);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "PNG");
      }
    }
    return fPng;
  }

private:
  bool fDerivePng = false;
  mutable QByteArray fPng;
};

// The MIME types a content holds for this program's reads.
QStringList OfferedTypes(const QMimeData* M) {
  if (const auto* own = dynamic_cast<const TPlacedContent*>(M)) return own->Written();
  return M->formats();
}

// The formats of one content, by MIME type.
std::vector<uint32_t> FormatsOf(const QStringList& Types) {
  std::vector<uint32_t> out;
  auto add = [&](uint32_t f) {
    if (f && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
  };
  for (const QString& t : Types)
    if (t == kDibMime) add(CF_DIB);
  for (const QString& t : Types)
    if (t == kEmfMime || t == kEmfMimeOld) add(CF_ENHMETAFILE);
  for (const QString& t : Types) {
    if (t == kDibMime || t == kEmfMime || t == kEmfMimeOld) continue;
    add(IERegisterClipboardFormat(t == kPngMime ? std::string(kPngName) : t.toStdString()));
  }
  return out;
}

// The bytes of one MIME type of the content reads look at.
bool ReadMime(const QString& Type, QByteArray& Out) {
  TState& s = State();
  if (s.Emptied) {
    auto it = s.Pending.find(Type.toStdString());
    if (it == s.Pending.end()) return false;
    Out = it->second;
    return true;
  }
  if (!HaveGuiApp()) return false;
  const QMimeData* m = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!m || !OfferedTypes(m).contains(Type)) return false;
  Out = m->data(Type);
  return true;
}

} // namespace

uint32_t IERegisterClipboardFormat(const std::string& Name) {
  if (Name.empty()) return 0;
  TFormatNames& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  for (size_t i = 0; i < r.Names.size(); ++i)
    if (r.Names[i] == Name) return kFirstRegistered + uint32_t(i);
  r.Names.push_back(Name);
  return kFirstRegistered + uint32_t(r.Names.size() - 1);
}

std::string IEGetClipboardFormatName(uint32_t Format) {
  TFormatNames& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  if (Format < kFirstRegistered || Format - kFirstRegistered >= r.Names.size()) return {};
  return r.Names[Format - kFirstRegistered];
}

std::string IEClipboardFormatMimeType(uint32_t Format) {
  if (Format == CF_DIB) return kDibMime;
  if (Format == CF_ENHMETAFILE) return kEmfMime;
  const std::string name = IEGetClipboardFormatName(Format);
  return name == kPngName ? std::string(kPngMime) : name;
}

bool IEClipboardAvailable() {
  return HaveGuiApp();
}

bool IEClipboardOpen() {
  TState& s = State();
  if (s.Open || !HaveGuiApp()) return false;
  s.Open = true;
  s.Emptied = false;
  s.Pending.clear();
  return true;
}

bool IEClipboardIsOpen() {
  return State().Open;
}

void IEClipboardClose() {
  TState& s = State();
  if (!s.Open) return;
  s.Open = false;
  if (s.Emptied && HaveGuiApp()) {
    auto data = std::make_unique<TPlacedContent>(s.Pending);
    QGuiApplication::clipboard()->setMimeData(data.release(), QClipboard::Clipboard);
  }
  s.Emptied = false;
  s.Pending.clear();
}

bool IEClipboardEmpty() {
  TState& s = State();
  if (!s.Open) return false;
  s.Emptied = true;
  s.Pending.clear();
  return true;
}

bool IEClipboardSetData(uint32_t Format, const void* Data, int64_t Size) {
  TState& s = State();
  if (!s.Open || !s.Emptied || Size < 0 || (Size > 0 && !Data)) return false;
  const std::string type = IEClipboardFormatMimeType(Format);
  if (type.empty() || Format == CF_ENHMETAFILE) return false;
  if (Format == CF_DIB)
    s.Pending[type] = DibToBmpFile(Data, Size);
  else
    s.Pending[type] = QByteArray(static_cast<const char*>(Data), qsizetype(Size));
  return true;
}

std::vector<uint32_t> IEClipboardFormats() {
  TState& s = State();
  QStringList types;
  if (s.Emptied) {
    for (const auto& kv : s.Pending)
      types.push_back(QString::fromStdString(kv.first));
  } else if (HaveGuiApp()) {
    if (const QMimeData* m = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard))
      types = OfferedTypes(m);
  }
  return FormatsOf(types);
}

bool IEClipboardHasFormat(uint32_t Format) {
  const auto f = IEClipboardFormats();
  return Format != 0 && std::find(f.begin(), f.end(), Format) != f.end();
}

bool IEClipboardGetData(uint32_t Format, std::vector<uint8_t>& Data) {
  Data.clear();
  QByteArray bytes;
  bool found = false;
  if (Format == CF_ENHMETAFILE)
    found = ReadMime(kEmfMime, bytes) || ReadMime(kEmfMimeOld, bytes);
  else {
    const std::string type = IEClipboardFormatMimeType(Format);
    found = !type.empty() && ReadMime(QString::fromStdString(type), bytes);
  }
  if (!found || bytes.isEmpty()) return false;
  if (Format == CF_DIB) {
    if (BmpFileToDib(bytes, Data)) return true;
    Data.clear();
    return false;
  }
  Data.assign(bytes.constData(), bytes.constData() + bytes.size());
  return true;
}
