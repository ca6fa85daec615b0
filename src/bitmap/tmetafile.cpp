// TMetafile: bytes and size of a metafile, played through the drawing layer.
#include "bitmap/tmetafile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "bitmap/gdip_binding.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"

namespace {

// A size from a file's numbers, kept within 32 bits.
int32_t Clamped(double V) {
  // The clamp works on doubles and comes before the cast, because converting an out-of-range
  // double to int32_t is undefined.
  return int32_t(std::clamp(V, double(INT32_MIN), double(INT32_MAX)));
}

// An inch is 2540 hundredths of a millimetre, so 192 pixels at 96 dpi give 5080. A resolution of
// zero or below counts as 96, which also avoids dividing by zero.
int32_t HundredthsOfMm(int32_t Pixels, float Dpi) {
  const double dpi = Dpi > 0 ? Dpi : 96.0;
  return Clamped(std::round(double(Pixels) * 2540.0 / dpi));
}

bool LayerOn() {
  TIEGlobalSettings* s = IEGlobalSettings();
  // With no settings object the layer counts as on.
  return s == nullptr || s->UseGDIPlus();
}

} // namespace

TMetafile::TMetafile() { IEGDIPLoadLibrary(); }

TMetafile::~TMetafile() {
  // The image must be disposed of while this object still holds its reference on the drawing
  // layer.
  Clear();
  IEGDIPUnloadLibrary(false);
}

void TMetafile::Clear() {
  if (fHandle) GdipDisposeImage(fHandle);
  fHandle = nullptr;
  fBytes.clear();
  fHeader = TIEMetafileHeader{};
  fWidth = fHeight = fMMWidth = fMMHeight = 0;
}

// Takes ownership of Image: it is either kept in fHandle or disposed of before the exception. The
// stream and memory loaders ignore the creation status and rely on the null check here.
void TMetafile::TakeImage(GpImage* Image) {
  if (!Image) throw EIEException("The data is not a metafile");
  const uint8_t* data = nullptr;
  int64_t size = 0;
  TIEMetafileHeader h;
  if (GdipGetMetafileBytes(Image, &data, &size) != Ok || !IEReadMetafileHeader(data, size, h)) {
    GdipDisposeImage(Image);
    throw EIEException("The data is not a metafile");
  }
  fHandle = Image;
  fBytes.assign(data, data + size);
  fHeader = h;
  fWidth = h.Width;
  fHeight = h.Height;
  // Enhanced() reads fHeader, so the header has to be stored first.
  if (Enhanced()) {
    // Widening to 64 bits keeps the subtraction from overflowing: edges of -2000000000 and
    // 2000000000 differ by 4000000000, which is then clamped to 2147483647.
    fMMWidth = Clamped(double(int64_t(h.Header.rclFrame[2]) - h.Header.rclFrame[0]));
    fMMHeight = Clamped(double(int64_t(h.Header.rclFrame[3]) - h.Header.rclFrame[1]));
  } else {
    fMMWidth = HundredthsOfMm(h.Width, h.DpiX);
    fMMHeight = HundredthsOfMm(h.Height, h.DpiY);
  }
}

void TMetafile::LoadFromFile(const std::string& FileName) {
  // Clearing precedes every check, so a load refused below still drops the previous content.
  Clear();
  if (!LayerOn()) throw EIEException("Metafiles cannot be read while the drawing layer is off");
  GpImage* img = nullptr;
  GdipCreateMetafileFromFile(FileName, &img);
  if (!img) throw EIEException("\"" + FileName + "\" cannot be read as a metafile");
  TakeImage(img);
}

void TMetafile::LoadFromStream(TStream* Stream) {
  Clear();
  if (!Stream) throw EIEException("No stream to read a metafile from");
  if (!LayerOn()) throw EIEException("Metafiles cannot be read while the drawing layer is off");
  GpImage* img = nullptr;
  GdipCreateMetafileFromStream(Stream, &img);
  TakeImage(img);
}

void TMetafile::LoadFromBytes(const uint8_t* Data, int64_t Size) {
  Clear();
  if (!LayerOn()) throw EIEException("Metafiles cannot be read while the drawing layer is off");
  GpImage* img = nullptr;
  // Null data or a size of zero or less leaves img null, and TakeImage then raises.
  if (Data && Size > 0) GdipCreateMetafileFromMemory(Data, Size, &img);
  TakeImage(img);
}

// The scale comes from Rect alone, not from fWidth and fHeight. Right and Bottom are exclusive:
// Left 10 and Right 110 draw 100 wide.
bool TMetafile::Draw(TCanvas* Canvas, const TRect& Rect) const {
  if (!fHandle || !Canvas || !LayerOn()) return false;
  GpGraphics* raw = nullptr;
  if (GdipCreateFromHDC(Canvas, &raw) != Ok || !raw) return false;
  // Released also when playing raises (the players cannot be loaded).
  const std::unique_ptr<GpGraphics, GpStatus (*)(GpGraphics*)> g(raw, GdipDeleteGraphics);
  // Default smoothing: no antialiasing.
  const GpStatus s = GdipDrawImageRect(g.get(), fHandle, float(Rect.Left), float(Rect.Top),
                                       float(int64_t(Rect.Right) - Rect.Left), float(int64_t(Rect.Bottom) - Rect.Top));
  return s == Ok;
}
