// Metafile images of the antialiased drawing layer: the bytes are kept as they came; drawing
// converts them once to SVG (libwmf for WMF, libemf2svg for EMF and EMF+) and paints that with
// the SVG renderer into the asked rectangle.
#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <mutex>

#include "platform/gui/gdiplus_internal.h"
#include "platform/gui/wmf_header.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"

extern "C" {
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
}

namespace {

constexpr int64_t kMaxMetafileBytes = int64_t(256) * 1024 * 1024;

// 1: a WMF (placeable or plain), 2: an EMF (with or without EMF+ records), 0: neither.
int Kind(const uint8_t* d, int64_t n) {
  TIEWmfHeader wmf;
  if (IEReadWmfHeader(d, n, wmf)) return 1;
  if (n >= 88 && IEGetLE32(d) == 1 && IEGetLE32(d + 40) == 0x464D4520u) return 2;
  return 0;
}

// The picture's frame of a WMF in the units the player measures in: the placeable header's box in
// points, else the window a plain file sets before drawing, in its logical units. Empty when the
// file names none (the player's own box of the drawing is used then).
wmfD_Rect WmfFrame(const uint8_t* d, int64_t n, const TIEWmfHeader& Wmf) {
  wmfD_Rect r{};
  if (Wmf.Placeable) {
    const TIEWmfPlaceableHeader& p = Wmf.PlaceableHeader;
    const double inch = p.Inch ? p.Inch : 1440;
    r.TL.x = float(std::min(p.Left, p.Right) * 72 / inch);
    r.TL.y = float(std::min(p.Top, p.Bottom) * 72 / inch);
    r.BR.x = float(std::max(p.Left, p.Right) * 72 / inch);
    r.BR.y = float(std::max(p.Top, p.Bottom) * 72 / inch);
    return r;
  }
  const TIEWmfWindow w = IEReadWmfWindow(d, n, Wmf);
  const double ox = w.OrgX, oy = w.OrgY, ex = w.ExtX, ey = w.ExtY;
  r.TL.x = float(std::min(ox, ox + ex));
  r.TL.y = float(std::min(oy, oy + ey));
  r.BR.x = float(std::max(ox, ox + ex));
  r.BR.y = float(std::max(oy, oy + ey));
  return r;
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
  std::lock_guard<std::mutex> lock(PlayerLock());
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.function = wmf_svg_function;
  wmfAPI* api = nullptr;
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    return GenericError;
  }
  GpStatus status = GenericError;
  // The player reads the buffer only; its interface takes a non-const pointer.
  std::vector<uint8_t> copy = Bytes;
  if (wmf_mem_open(api, copy.data(), long(copy.size())) == wmf_E_None) {
    wmfD_Rect bbox;
    if (wmf_scan(api, 0, &bbox) == wmf_E_None) {
      wmf_svg_t* dd = WMF_SVG_GetData(api);
      dd->out = wmf_stream_create(api, nullptr);
      dd->Description = const_cast<char*>("Pixmora");
      unsigned int w = 0, h = 0;
      wmf_display_size(api, &w, &h, 96, 96);
      // The picture is its frame, not the box of what it draws, so drawn into a rectangle each
      // part lands where the frame puts it.
      const wmfD_Rect frame = WmfFrame(Bytes.data(), int64_t(Bytes.size()), wmf);
      if (frame.BR.x > frame.TL.x && frame.BR.y > frame.TL.y) {
        const double sx = bbox.BR.x > bbox.TL.x ? w / double(bbox.BR.x - bbox.TL.x) : 1;
        const double sy = bbox.BR.y > bbox.TL.y ? h / double(bbox.BR.y - bbox.TL.y) : 1;
        w = unsigned(std::clamp(std::lround((frame.BR.x - frame.TL.x) * sx), 1L, 65535L));
        h = unsigned(std::clamp(std::lround((frame.BR.y - frame.TL.y) * sy), 1L, 65535L));
        bbox = frame;
      }
      dd->bbox = bbox;
      dd->width = w ? w : 1;
      dd->height = h ? h : 1;
      const wmf_error_t played = dd->out ? wmf_play(api, 0, &bbox) : wmf_E_Glitch;
      char* buffer = nullptr;
      unsigned long length = 0;
      if (dd->out) wmf_stream_destroy(api, dd->out, &buffer, &length);
      if (played == wmf_E_None && buffer && length > 0) {
        Svg.assign(buffer, length);
        status = Ok;
      }
    }
    wmf_mem_close(api);
  }
  wmf_api_destroy(api);
  return status;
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
  std::lock_guard<std::mutex> lock(PlayerLock());
  generatorOptions options;
  std::memset(&options, 0, sizeof options);
  // No namespace prefix: the player never frees the prefix it builds for one, and plain SVG
  // elements are what the renderer reads anyway.
  options.nameSpace = nullptr;
  options.emfplus = true;
  options.svgDelimiter = true;
  std::vector<uint8_t> copy(Bytes.begin(), Bytes.begin() + playable);
  if (!ended) {
    // What was read is shown: an end record without palette closes it.
    static constexpr uint8_t kEnd[20] = {14, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0};
    copy.insert(copy.end(), std::begin(kEnd), std::end(kEnd));
  }
  char* out = nullptr;
  size_t length = 0;
  const int ok = emf2svg(reinterpret_cast<char*>(copy.data()), copy.size(), &out, &length, &options);
  GpStatus status = GenericError;
  if (ok && out && length > 0) {
    Svg.assign(out, length);
    status = Ok;
  }
  std::free(out);
  return status;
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
  Image->Tried = true;
  Image->PlayStatus = IEPlayMetafileToSvg(Image->Bytes, Image->Wmf, Image->Svg);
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
