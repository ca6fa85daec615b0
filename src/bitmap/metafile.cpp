#include "bitmap/metafile.h"

#include <algorithm>
#include <cmath>

#include "bitmap/gdip_binding.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "platform/gui/wmf_header.h"
#include "platform/rtl/endian.h"

namespace {

constexpr uint32_t kEmfSignature = 0x464D4520u; // " EMF"
constexpr uint32_t kEmfPlusId = 0x2B464D45u;    // "EMF+"

// The metafile header of a WMF: its version and size from the standard header; the position and
// size from the placeable header's box and inch, else from the window the records set (96 DPI).
void WmfHeader(const uint8_t* d, int64_t n, const TIEWmfHeader& w, TIEMetafileHeader& h) {
  h.Version = w.Header.Version;
  h.Size = uint32_t(std::min<uint64_t>(uint64_t(w.Header.Size) * 2 + uint64_t(w.HeaderOffset), UINT32_MAX));
  if (w.Placeable) {
    const TIEWmfPlaceableHeader& p = w.PlaceableHeader;
    h.Type_ = 2;
    h.X = std::min(p.Left, p.Right);
    h.Y = std::min(p.Top, p.Bottom);
    h.Width = std::abs(int32_t(p.Right) - p.Left);
    h.Height = std::abs(int32_t(p.Bottom) - p.Top);
    h.DpiX = h.DpiY = float(p.Inch ? p.Inch : 1440);
    return;
  }
  const TIEWmfWindow window = IEReadWmfWindow(d, n, w);
  h.Type_ = 1;
  h.X = window.OrgX;
  h.Y = window.OrgY;
  h.Width = std::abs(window.ExtX);
  h.Height = std::abs(window.ExtY);
  h.DpiX = h.DpiY = 96;
}

void ReadEnh(const uint8_t* d, int64_t n, TIEEnhMetaHeader& e) {
  e.iType = IEGetLE32(d);
  e.nSize = IEGetLE32(d + 4);
  for (int i = 0; i < 4; ++i) {
    e.rclBounds[i] = int32_t(IEGetLE32(d + 8 + 4 * i));
    e.rclFrame[i] = int32_t(IEGetLE32(d + 24 + 4 * i));
  }
  e.dSignature = IEGetLE32(d + 40);
  e.nVersion = IEGetLE32(d + 44);
  e.nBytes = IEGetLE32(d + 48);
  e.nRecords = IEGetLE32(d + 52);
  e.nHandles = IEGetLE16(d + 56);
  e.sReserved = IEGetLE16(d + 58);
  e.nDescription = IEGetLE32(d + 60);
  e.offDescription = IEGetLE32(d + 64);
  e.nPalEntries = IEGetLE32(d + 68);
  e.szlDevice[0] = int32_t(IEGetLE32(d + 72));
  e.szlDevice[1] = int32_t(IEGetLE32(d + 76));
  e.szlMillimeters[0] = int32_t(IEGetLE32(d + 80));
  e.szlMillimeters[1] = int32_t(IEGetLE32(d + 84));
  // The later fields exist only in longer headers.
  const int64_t size = std::min<int64_t>(e.nSize, n);
  if (size >= 100) {
    e.cbPixelFormat = IEGetLE32(d + 88);
    e.offPixelFormat = IEGetLE32(d + 92);
    e.bOpenGL = IEGetLE32(d + 96);
  }
  if (size >= 108) {
    e.szlMicrometers[0] = int32_t(IEGetLE32(d + 100));
    e.szlMicrometers[1] = int32_t(IEGetLE32(d + 104));
  }
}

} // namespace

bool IEReadMetafileHeader(const uint8_t* Data, int64_t Size, TIEMetafileHeader& Header) {
  Header = TIEMetafileHeader{};
  if (!Data || Size <= 0) return false;
  TIEMetafileHeader h;
  TIEWmfHeader wmf;
  if (IEReadWmfHeader(Data, Size, wmf)) {
    WmfHeader(Data, Size, wmf, h);
    Header = h;
    return true;
  }
  // A placeable header before anything but a WMF header is no metafile.
  if (wmf.Placeable) return false;
  if (Size >= 88 && IEGetLE32(Data) == 1 && IEGetLE32(Data + 40) == kEmfSignature) {
    ReadEnh(Data, Size, h.Header);
    const TIEEnhMetaHeader& e = h.Header;
    if (e.nSize < 88) return false;
    h.Type_ = 3;
    h.Size = e.nBytes;
    h.Version = e.nVersion;
    const double dpiX = e.szlMillimeters[0] > 0 ? e.szlDevice[0] * 25.4 / e.szlMillimeters[0] : 96;
    const double dpiY = e.szlMillimeters[1] > 0 ? e.szlDevice[1] * 25.4 / e.szlMillimeters[1] : 96;
    h.DpiX = float(dpiX);
    h.DpiY = float(dpiY);
    // The frame (0.01 mm, inclusive) in device pixels.
    auto px = [](int64_t v, double dpi) { return int32_t(std::clamp<int64_t>(IERound(v * dpi / 2540.0), INT32_MIN, INT32_MAX)); };
    h.X = px(e.rclFrame[0], dpiX);
    h.Y = px(e.rclFrame[1], dpiY);
    h.Width = px(int64_t(e.rclFrame[2]) - e.rclFrame[0], dpiX);
    h.Height = px(int64_t(e.rclFrame[3]) - e.rclFrame[1], dpiY);
    // EMF+: the first record after the header is a comment holding the EMF+ header record.
    const int64_t at = e.nSize;
    if (at + 28 <= Size && IEGetLE32(Data + at) == 70 && IEGetLE32(Data + at + 12) == kEmfPlusId &&
        IEGetLE16(Data + at + 16) == 0x4001) {
      const uint16_t flags = IEGetLE16(Data + at + 18);
      h.Type_ = (flags & 1) ? 5 : 4;
      if (at + 36 <= Size) {
        h.Version = IEGetLE32(Data + at + 28);
        h.EmfPlusFlags = IEGetLE32(Data + at + 32);
      }
    }
    Header = h;
    return true;
  }
  return false;
}

// Without the antialiased layer a metafile stays empty (zero header), as its users expect.
bool LayerInUse() {
  TIEGlobalSettings* s = IEGlobalSettings();
  return s == nullptr || s->UseGDIPlus();
}

TIEMetafile::TIEMetafile(const std::string& FileName) {
  IEGDIPLoadLibrary();
  if (LayerInUse()) GdipCreateMetafileFromFile(FileName, &fHandle);
  ReadHeader();
}

TIEMetafile::TIEMetafile(TStream* Stream) {
  IEGDIPLoadLibrary();
  if (LayerInUse()) GdipCreateMetafileFromStream(Stream, &fHandle);
  ReadHeader();
}

TIEMetafile::~TIEMetafile() {
  if (fHandle) GdipDisposeImage(fHandle);
  IEGDIPUnloadLibrary(false);
}

void TIEMetafile::ReadHeader() {
  fHeader = TIEMetafileHeader{};
  if (!fHandle) return;
  const uint8_t* data = nullptr;
  int64_t size = 0;
  if (GdipGetMetafileBytes(fHandle, &data, &size) != Ok) return;
  // Bytes the drawing layer took but the header parser refuses: no metafile at all.
  if (!IEReadMetafileHeader(data, size, fHeader)) {
    GdipDisposeImage(fHandle);
    fHandle = nullptr;
  }
}
