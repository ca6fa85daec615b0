// Whole-structure routines of TIFF: the page count and the content tests of detection.
#include <algorithm>
#include <memory>

#include "bitmap/mask.h"
#include "codecs/tiff.h"
#include "io/tiff_ifd.h"
#include "platform/rtl/endian.h"
#include "core/settings.h"
#include "io/buffered_streams.h"
#include "io/io_params.h"
#include "io/stream_position_guard.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

int32_t GetTIFFImageCount(TStream* Stream) {
  const int64_t start = Stream->Position();
  int32_t numi = 0;
  try {
    TIOParams params;
    ReadTIFFStream(Stream, nullptr, &params,
                   {.Preview = true, .PageCount = &numi, .TranslateBase = true, .IgnoreAlpha = true});
  } catch (const EIEException&) {
    // A page whose metadata cannot be read yet still counts.
  }
  Stream->SetPosition(start);
  return numi;
}

namespace {

// The byte order, BigTIFF setting and first offset of the 16 header bytes H of a structure of
// Size bytes; false when they are no usable header.
bool ReadHeader(const uint8_t* h, int64_t Size, TIETIFFIFDReader& Ifd, int64_t& First) {
  const uint16_t id = IEGetLE16(h);
  if (id != IETIFF_II && id != IETIFF_MM) return false;
  const bool le = id == IETIFF_II;
  const uint16_t ver = IEGet16(h + 2, le);
  Ifd.LittleEndian = le;
  Ifd.IsBigTIFF = ver == IETIFF_BIGVERSION;
  Ifd.DataPosSize = Ifd.IsBigTIFF ? 8 : 4;
  if (Ifd.IsBigTIFF) {
    const uint16_t offSize = IEGet16(h + 4, le);
    const uint16_t reserved = IEGet16(h + 6, le);
    if (offSize != 8 || reserved != 0) return false;
    const uint64_t o = IEGet64(h + 8, le);
    First = o > uint64_t(INT64_MAX) ? -1 : int64_t(o);
  } else {
    First = IEGet32(h + 4, le);
  }
  return First > 0 && First < Size;
}

// Runs Test on the first directory of the structure at Stream's position, read through a
// buffered view; the position is restored and nothing raises.
template <class TTest> bool TestFirstDirectory(TStream* Stream, int64_t MinSize, TTest&& Test) {
  TIEStreamPositionGuard keep(Stream);
  const int64_t start = keep.Start();
  bool result = false;
  try {
    const bool relative = GetGlobalSettings()->UseRelativeStreams();
    {
      TIEBufferedReadStream in(Stream, 1024, relative);
      const int64_t base = relative ? 0 : start;
      if (in.Size() - base >= MinSize) {
        TIETIFFIFDReader ifd;
        ifd.Stream = &in;
        ifd.StreamBase = base;
        int64_t first = 0;
        in.SetPosition(base);
        uint8_t h[16] = {};
        const int64_t got = in.Read(h, 16);
        if (got >= 8 && ReadHeader(h, in.Size() - base, ifd, first)) {
          int32_t count = 0;
          if (ifd.ReadIFD(0, first, count)) result = Test(ifd, h);
        }
      }
    }
  } catch (...) {
    result = false;
  }
  return result;
}

} // namespace

bool TryTIFFStream(TStream* Stream) {
  return TestFirstDirectory(Stream, 21, [](TIETIFFIFDReader& ifd, const uint8_t*) {
    return ifd.FindTAG(IETAG_ImageWidth) >= 0 && ifd.FindTAG(IETAG_ImageLength) >= 0;
  });
}

bool TryTIFFRawStream(TStream* Stream) {
  return TestFirstDirectory(Stream, 8, [](TIETIFFIFDReader& ifd, const uint8_t*) {
    const int32_t dng = ifd.FindTAG(IETAG_DNGVersion);
    if (dng >= 0 && ifd.GetDataType(dng) == ttByte && ifd.GetDataNum(dng) == 4) return true;
    const int32_t ph = ifd.FindTAG(IETAG_Photometric);
    if (ph >= 0 && ifd.GetDataType(ph) == ttShort && ifd.GetDataNum(ph) == 1) {
      const int64_t v = ifd.GetItem(ph, 0);
      if (v == 32803 || v == 34892) return true;
    }
    return ifd.FindTAG(IETAG_SubIFDs) >= 0 && ifd.FindTAG(IETAG_TIFFEPStandardID) >= 0 &&
           ifd.ReadInteger(IETAG_ImageWidth, 0, 0) < 200 && ifd.ReadInteger(IETAG_ImageLength, 0, 0) < 200;
  });
}

bool TryHDPStream(TStream* Stream) {
  return TestFirstDirectory(Stream, 9, [](TIETIFFIFDReader& ifd, const uint8_t* h) {
    if (IEGetLE16(h) != IETIFF_II) return false;
    for (const uint16_t tag :
         {uint16_t(48256), uint16_t(48257), uint16_t(48129), uint16_t(48320), uint16_t(48321)})
      if (ifd.FindTAG(tag) < 0) return false;
    return true;
  });
}
