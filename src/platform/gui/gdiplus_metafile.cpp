// Metafile images of the antialiased drawing layer: the bytes are kept as they came; drawing
// converts them once to SVG (libwmf for WMF, libemf2svg for EMF and EMF+) and paints that with
// the SVG renderer into the asked rectangle. The players live in the module pixmora-metafile.so
// (platform/gui/metafile_module.h), loaded with the first metafile played; what is checked before
// they get the bytes is our own reading.
#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/gui/gdiplus_internal.h"
#include "platform/gui/metafile_module.h"
#include "platform/gui/wmf_header.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// The players' module, loaded with the first metafile played.
TIEModuleBackEnd<TIEMetafileModule>
    gPlayers("Metafile", "Metafiles cannot be played: the metafile players are not available");

const TIEMetafileModule& players() {
  return gPlayers.Table();
}

void TakeText(void* Context, const char* Text, size_t Length) {
  static_cast<std::string*>(Context)->assign(Text, Length);
}

constexpr int64_t kMaxMetafileBytes = int64_t(256) * 1024 * 1024;

// 1: a WMF (placeable or plain), 2: an EMF (with or without EMF+ records), 0: neither.
int Kind(const uint8_t* d, int64_t n) {
  TIEWmfHeader wmf;
  if (IEReadWmfHeader(d, n, wmf)) return 1;
  if (n >= 88 && IEGetLE32(d) == 1 && IEGetLE32(d + 40) == 0x464D4520u) return 2;
  return 0;
}

// The picture's frame of a WMF in the units the player measures in (left, top, right, bottom):
// the placeable header's box in points, else the window a plain file sets before drawing, in its
// logical units. Empty when the file names none (the player's own box of the drawing is used then).
void WmfFrame(const uint8_t* d, int64_t n, const TIEWmfHeader& Wmf, double Frame[4]) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (Wmf.Placeable) {
    const TIEWmfPlaceableHeader& p = Wmf.PlaceableHeader;
    const double inch = p.Inch ? p.Inch : 1440;
    x0 = p.Left * 72 / inch;
    y0 = p.Top * 72 / inch;
    x1 = p.Right * 72 / inch;
    y1 = p.Bottom * 72 / inch;
  } else {
    const TIEWmfWindow w = IEReadWmfWindow(d, n, Wmf);
    x0 = w.OrgX;
    y0 = w.OrgY;
    x1 = double(w.OrgX) + w.ExtX;
    y1 = double(w.OrgY) + w.ExtY;
  }
  Frame[0] = std::min(x0, x1);
  Frame[1] = std::min(y0, y1);
  Frame[2] = std::max(x0, x1);
  Frame[3] = std::max(y0, y1);
}

// The players are not known to be safe on several threads at once.
std::mutex& PlayerLock() {
  static std::mutex m;
  return m;
}

GpStatus WmfToSvg(const std::vector<uint8_t>& Bytes, std::string& Svg) {
  TIEWmfHeader wmf;
  IEReadWmfHeader(Bytes.data(), int64_t(Bytes.size()), wmf);
  if (!IEWmfPlayable(Bytes.data(), int64_t(Bytes.size()), wmf)) return GenericError;
  double frame[4];
  WmfFrame(Bytes.data(), int64_t(Bytes.size()), wmf, frame);
  const TIEMetafileModule& m = players();
  std::lock_guard<std::mutex> lock(PlayerLock());
  std::vector<uint8_t> copy = Bytes;
  return m.WmfToSvg(copy.data(), copy.size(), frame, TakeText, &Svg) ? Ok : GenericError;
}

// How many bytes of an EMF the player can be given: the whole records up to the end record, or
// -1 when it cannot be played. The player trusts record sizes: every record must fit in the file,
// and the EMF+ records a comment carries must tile its data exactly, each holding the data it
// claims. It also reads a record header from any bytes left over, so a tail shorter than one is
// not passed on; and it reads on until an end record, so a file cut short gets one (EmfToSvg).
int64_t EmfPlayableLength(const uint8_t* d, int64_t n, bool& Ended) {
  Ended = false;
  int64_t at = 0;
  while (at + 8 <= n) {
    const int64_t type = IEGetLE32(d + at), size = IEGetLE32(d + at + 4);
    if (size < 8 || size % 4 != 0 || at + size > n) return -1;
    if (type == 14) { // the end record
      Ended = true;
      return at + size;
    }
    // The header's description (UTF-16 characters at an offset of its own) must lie in the record.
    if (type == 1) {
      if (size < 88) return -1;
      const int64_t chars = IEGetLE32(d + at + 60), offset = IEGetLE32(d + at + 64);
      // The player reads at the offset even for an empty description, and reads it as two
      // UTF-16 strings (application and picture name), each up to its terminator, which must lie
      // in the record too.
      if ((chars > 0 || offset > 0) &&
          (offset < 88 || offset > size || std::max<int64_t>(chars, 1) > (size - offset) / 2))
        return -1;
      if (chars > 0 || offset > 0) {
        int64_t p = offset;
        for (int names = 0; names < 2; ++names) {
          while (p + 2 <= size && (d[at + p] != 0 || d[at + p + 1] != 0)) p += 2;
          if (p + 2 > size) return -1;
          p += 2;
        }
      }
    }
    if (type == 70 && size >= 16 && IEGetLE32(d + at + 12) == 0x2B464D45u) { // a comment holding EMF+
      const int64_t data = IEGetLE32(d + at + 8);
      if (data < 4 || 12 + data > size) return -1;
      const int64_t end = at + 12 + data;
      int64_t p = at + 16;
      while (p < end) {
        if (end - p < 12) return -1;
        const int64_t recSize = IEGetLE32(d + p + 4), dataSize = IEGetLE32(d + p + 8);
        if (recSize < 12 || recSize > end - p || dataSize > recSize - 12) return -1;
        p += recSize;
      }
    }
    at += size;
  }
  return at;
}

GpStatus EmfToSvg(const std::vector<uint8_t>& Bytes, std::string& Svg) {
  bool ended = false;
  const int64_t playable = EmfPlayableLength(Bytes.data(), int64_t(Bytes.size()), ended);
  if (playable <= 0) return GenericError;
  const TIEMetafileModule& m = players();
  std::vector<uint8_t> copy(Bytes.begin(), Bytes.begin() + playable);
  if (!ended) {
    // What was read is shown: an end record without palette closes it.
    static constexpr uint8_t kEnd[20] = {14, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0};
    copy.insert(copy.end(), std::begin(kEnd), std::end(kEnd));
  }
  std::lock_guard<std::mutex> lock(PlayerLock());
  return m.EmfToSvg(copy.data(), copy.size(), TakeText, &Svg) ? Ok : GenericError;
}

} // namespace

GpStatus IEPlayMetafileToSvg(const std::vector<uint8_t>& Bytes, bool Wmf, std::string& Svg) {
  Svg.clear();
  return Wmf ? WmfToSvg(Bytes, Svg) : EmfToSvg(Bytes, Svg);
}

GpStatus GdipCreateMetafileFromMemory(const uint8_t* Data, int64_t Size, GpImage** Image) {
  if (!Image) return InvalidParameter;
  *Image = nullptr;
  if (!GdiplusStarted()) return GdiplusNotInitialized;
  if (!Data || Size <= 0 || Size > kMaxMetafileBytes) return InvalidParameter;
  const int kind = Kind(Data, Size);
  if (kind == 0) return InvalidParameter;
  auto* img = new GpImage;
  img->Bytes.assign(Data, Data + Size);
  img->Wmf = kind == 1;
  *Image = img;
  return Ok;
}

GpStatus GdipCreateMetafileFromStream(TStream* Stream, GpImage** Image) {
  if (!Image) return InvalidParameter;
  *Image = nullptr;
  if (!GdiplusStarted()) return GdiplusNotInitialized;
  if (!Stream) return InvalidParameter;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    const int64_t got = Stream->Read(chunk, int64_t(sizeof chunk));
    if (got <= 0) break;
    if (int64_t(bytes.size()) + got > kMaxMetafileBytes) return InvalidParameter;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return GdipCreateMetafileFromMemory(bytes.data(), int64_t(bytes.size()), Image);
}

GpStatus GdipCreateMetafileFromFile(const std::string& FileName, GpImage** Image) {
  if (!Image) return InvalidParameter;
  *Image = nullptr;
  if (!GdiplusStarted()) return GdiplusNotInitialized;
  std::ifstream f(FileName, std::ios::binary);
  if (!f) return InvalidParameter;
  std::vector<uint8_t> bytes;
  char chunk[65536];
  while (f) {
    f.read(chunk, sizeof chunk);
    const std::streamsize got = f.gcount();
    if (got <= 0) break;
    if (int64_t(bytes.size()) + got > kMaxMetafileBytes) return InvalidParameter;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return GdipCreateMetafileFromMemory(bytes.data(), int64_t(bytes.size()), Image);
}

namespace {
GpStatus Prepare(GpImage* Image) {
  if (Image->Tried) return Image->PlayStatus;
  // A player that cannot be loaded raises here; the next draw tries again.
  Image->PlayStatus = IEPlayMetafileToSvg(Image->Bytes, Image->Wmf, Image->Svg);
  Image->Tried = true;
  if (Image->PlayStatus == Ok) {
    Image->Renderer = std::make_unique<QSvgRenderer>(QByteArray::fromStdString(Image->Svg));
    if (!Image->Renderer->isValid()) {
      Image->Renderer.reset();
      Image->PlayStatus = GenericError;
    }
  }
  return Image->PlayStatus;
}
} // namespace

GpStatus GdipMetafileToSvg(GpImage* Image, std::string* Svg) {
  if (!Image || !Svg) return InvalidParameter;
  const GpStatus s = Prepare(Image);
  *Svg = s == Ok ? Image->Svg : std::string();
  return s;
}

// Defined beside the other drawing calls' helpers: paints through the graphics object.
GpStatus IEGdipPaintSvg(GpGraphics* Graphics, QSvgRenderer* Renderer, const QRectF& Target);

GpStatus GdipDrawImageRect(GpGraphics* Graphics, GpImage* Image, float X, float Y, float Width, float Height) {
  if (!Graphics || !Image || !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Width) ||
      !std::isfinite(Height))
    return InvalidParameter;
  const GpStatus s = Prepare(Image);
  if (s != Ok) return s;
  return IEGdipPaintSvg(Graphics, Image->Renderer.get(), QRectF(X, Y, Width, Height));
}
