// Metafile images of the antialiased drawing layer: the bytes are kept as they came; drawing
// converts them once to SVG (libwmf for WMF, libemf2svg for EMF and EMF+) and paints that with
// the SVG renderer into the asked rectangle.
#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/gui/gdiplus_internal.h"
#include "platform/rtl/streams.h"

extern "C" {
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
}

namespace {

constexpr int64_t kMaxMetafileBytes = int64_t(256) * 1024 * 1024;

uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t LE16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}

// 1: a WMF (placeable or plain), 2: an EMF (with or without EMF+ records), 0: neither.
int Kind(const uint8_t* d, int64_t n) {
  if (n >= 22 && LE32(d) == 0x9AC6CDD7u) return 1;
  if (n >= 18 && (LE16(d) == 1 || LE16(d) == 2) && LE16(d + 2) == 9 &&
      (LE16(d + 4) == 0x0100 || LE16(d + 4) == 0x0300))
    return 1;
  if (n >= 88 && LE32(d) == 1 && LE32(d + 40) == 0x464D4520u) return 2;
  return 0;
}

// The players are not known to be safe on several threads at once.
std::mutex& PlayerLock() {
  static std::mutex m;
  return m;
}

GpStatus WmfToSvg(const std::vector<uint8_t>& Bytes, std::string& Svg) {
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
      dd->bbox = bbox;
      unsigned int w = 0, h = 0;
      wmf_display_size(api, &w, &h, 96, 96);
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

GpStatus EmfToSvg(const std::vector<uint8_t>& Bytes, std::string& Svg) {
  std::lock_guard<std::mutex> lock(PlayerLock());
  generatorOptions options;
  std::memset(&options, 0, sizeof options);
  options.nameSpace = const_cast<char*>("svg");
  options.emfplus = true;
  options.svgDelimiter = true;
  std::vector<uint8_t> copy = Bytes;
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
