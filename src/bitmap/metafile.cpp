#include "bitmap/metafile.h"

#include <algorithm>
#include <cmath>

#include "bitmap/gdip_binding.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "platform/rtl/endian.h"

namespace {

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int32_t I32(const uint8_t* p) {
  return int32_t(U32(p));
}
uint16_t U16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
int16_t I16(const uint8_t* p) {
  return int16_t(U16(p));
}

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u; // " EMF"
constexpr uint32_t kEmfPlusId = 0x2B464D45u;    // "EMF+"

bool WmfHeaderAt(const uint8_t* d, int64_t n, int64_t at, TIEMetafileHeader& h) {
  if (at + 18 > n) return false;
  const uint16_t type = U16(d + at), hsize = U16(d + at + 2), version = U16(d + at + 4);
  if ((type != 1 && type != 2) || hsize != 9 || (version != 0x0100 && version != 0x0300)) return false;
  h.Version = version;
  h.Size = uint32_t(std::min<uint64_t>(uint64_t(U32(d + at + 6)) * 2 + uint64_t(at), UINT32_MAX));
  return true;
}

// A plain WMF keeps its extent in its records: the last window origin and extent set before any
// drawing. Records are walked within the data only.
void WmfWindow(const uint8_t* d, int64_t n, TIEMetafileHeader& h) {
  int64_t at = 18;
  int32_t ox = 0, oy = 0, ex = 0, ey = 0;
  for (int guard = 0; guard < 100000 && at + 6 <= n; ++guard) {
    const uint32_t words = U32(d + at);
    const uint16_t fn = U16(d + at + 4);
    if (words < 3 || fn == 0) break;
    if (fn == 0x020B && at + 10 <= n) { // SetWindowOrg: y, x
      oy = I16(d + at + 6);
      ox = I16(d + at + 8);
    } else if (fn == 0x020C && at + 10 <= n) { // SetWindowExt: y, x
      ey = I16(d + at + 6);
      ex = I16(d + at + 8);
    }
    at += int64_t(words) * 2;
  }
  h.X = ox;
  h.Y = oy;
  h.Width = std::abs(ex);
  h.Height = std::abs(ey);
  h.DpiX = h.DpiY = 96;
}

void ReadEnh(const uint8_t* d, int64_t n, TIEEnhMetaHeader& e) {
  e.iType = U32(d);
  e.nSize = U32(d + 4);
  for (int i = 0; i < 4; ++i) {
    e.rclBounds[i] = I32(d + 8 + 4 * i);
    e.rclFrame[i] = I32(d + 24 + 4 * i);
  }
  e.dSignature = U32(d + 40);
  e.nVersion = U32(d + 44);
  e.nBytes = U32(d + 48);
  e.nRecords = U32(d + 52);
  e.nHandles = U16(d + 56);
  e.sReserved = U16(d + 58);
  e.nDescription = U32(d + 60);
  e.offDescription = U32(d + 64);
  e.nPalEntries = U32(d + 68);
  e.szlDevice[0] = I32(d + 72);
  e.szlDevice[1] = I32(d + 76);
  e.szlMillimeters[0] = I32(d + 80);
  e.szlMillimeters[1] = I32(d + 84);
  // The later fields exist only in longer headers.
  const int64_t size = std::min<int64_t>(e.nSize, n);
  if (size >= 100) {
    e.cbPixelFormat = U32(d + 88);
    e.offPixelFormat = U32(d + 92);
    e.bOpenGL = U32(d + 96);
  }
  if (size >= 108) {
    e.szlMicrometers[0] = I32(d + 100);
    e.szlMicrometers[1] = I32(d + 104);
  }
}

} // namespace

bool IEReadMetafileHeader(const uint8_t* Data, int64_t Size, TIEMetafileHeader& Header) {
  Header = TIEMetafileHeader{};
  if (!Data || Size <= 0) return false;
  TIEMetafileHeader h;
  if (Size >= 22 && U32(Data) == kPlaceableKey) {
    if (!WmfHeaderAt(Data, Size, 22, h)) return false;
    const int32_t left = I16(Data + 6), top = I16(Data + 8), right = I16(Data + 10), bottom = I16(Data + 12);
    const uint16_t inch = U16(Data + 14);
    h.Type_ = 2;
    h.X = std::min(left, right);
    h.Y = std::min(top, bottom);
    h.Width = std::abs(right - left);
    h.Height = std::abs(bottom - top);
    h.DpiX = h.DpiY = float(inch ? inch : 1440);
    Header = h;
    return true;
  }
  if (WmfHeaderAt(Data, Size, 0, h)) {
    h.Type_ = 1;
    WmfWindow(Data, Size, h);
    Header = h;
    return true;
  }
  if (Size >= 88 && U32(Data) == 1 && U32(Data + 40) == kEmfSignature) {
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
    if (at + 28 <= Size && U32(Data + at) == 70 && U32(Data + at + 12) == kEmfPlusId &&
        U16(Data + at + 16) == 0x4001) {
      const uint16_t flags = U16(Data + at + 18);
      h.Type_ = (flags & 1) ? 5 : 4;
      if (at + 36 <= Size) {
        h.Version = U32(Data + at + 28);
        h.EmfPlusFlags = U32(Data + at + 32);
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
