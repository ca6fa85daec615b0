// The fuzz entries of TIFF structures, their editors and the fax and LZW codings (see
// entry_points.h).
#include "entry_points_internal.h"
#include "platform/rtl/endian.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/ccitt.h"
#include "codecs/lzw.h"
#include "codecs/tiff.h"
#include "codecs/tiff_handler.h"
#include "codecs/tiff_write.h"
#include "core/progress.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/streams.h"

namespace fuzzentry {

// Every page of a TIFF structure (at most 8): the page count, the content tests, a full load of
// page 0 through the I/O component, then each page with its parameters only and as an image with
// its alpha, as the multi-page views read them.
void FuzzTiff(const uint8_t* Data, size_t Size) {
  int32_t pages = 0;
  {
    TFuzzStream s(Data, Size);
    pages = GetTIFFImageCount(&s);
    TryTIFFStream(&s);
    TryTIFFRawStream(&s);
    TryHDPStream(&s);
  }
  {
    TVevozAdIO io;
    TFuzzStream s(Data, Size);
    Guarded([&] { io.LoadFromStreamTIFF(&s); });
  }
  for (int32_t page = 0; page < std::min(pages, 8); ++page) {
    for (bool preview : {true, false}) {
      TIEBitmap bitmap;
      TIOParams params;
      params.SetTIFF_ImageIndex(page);
      bool aborting = false;
      TProgressRec progress;
      progress.Aborting = &aborting;
      TFuzzStream s(Data, Size);
      Guarded([&] { ReadTIFFStream(&s, &bitmap, &params, {.Preview = preview, .Progress = &progress}); });
    }
  }
}

// The TIFF structure editors: page deletion (copy and in place) and the insert writer's walk of
// the page chain, over the input as an existing file.
void FuzzTiffPages(const uint8_t* Data, size_t Size) {
  {
    TFuzzStream in(Data, Size);
    TMemoryStream out;
    Guarded([&] { IECopyTIFFPages(&in, &out, {0, 2}); });
  }
  {
    TMemoryStream m;
    m.WriteBuffer(Data, int64_t(Size));
    m.SetPosition(0);
    Guarded([&] { DeleteTIFFStreamPage(&m, 1); });
  }
  TIEBitmap b(3, 2, ie24RGB);
  for (const int32_t index : {0, 1, 100}) {
    TMemoryStream m;
    m.WriteBuffer(Data, int64_t(Size));
    m.SetPosition(0);
    TIOParams p;
    p.SetTIFF_ImageIndex(index);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    Guarded([&] { WriteTIFFStream(&m, true, &b, &p, progress); });
  }
}

// The TIFF editor: every page of an outside TIFF read, its tags queried, pages rearranged and the
// whole written back, which must read again with the same page count.
void FuzzTiffHandler(const uint8_t* Data, size_t Size) {
  TFuzzStream in(Data, Size);
  Guarded([&] {
    TIETIFFHandler h(&in);
    for (int32_t p = 0; p < h.GetPagesCount(); ++p)
      for (int32_t t = 0; t < h.GetTagsCount(p); ++t) {
        h.GetValue(p, t, 0);
        h.GetValue(p, t, 1);
        h.GetTagDescription(p, t);
      }
    h.MovePage(0, h.GetPagesCount() - 1);
    h.ExchangePage(0, 1);
    TMemoryStream out;
    h.WriteStream(&out, -1);
    out.SetPosition(0);
    // Every page written reads back.
    TIETIFFHandler back(&out);
    if (back.GetPagesCount() != h.GetPagesCount()) __builtin_trap();
    h.DeletePage(0);
    TMemoryStream one;
    h.WriteStream(&one, 0);
  });
}

// Fax rows: byte 0 picks the coding (bits 0-1: modified Huffman, Group 3 one- or two-dimensional,
// Group 4), the fill order (bit 2) and EOL-led Group 4 rows (bit 3); bytes 1 and 2 the width
// (1..4096); the rest is the data, decoded row by row as a strip of at most 256 rows.
void FuzzCcitt(const uint8_t* Data, size_t Size) {
  if (Size < 3) return;
  const int32_t mode = Data[0] & 3;
  const int32_t fillOrder = Data[0] & 4 ? 2 : 1;
  const bool eol = Data[0] & 8;
  const int32_t width = 1 + (IEGetLE16(Data + 1) & 4095);
  const uint8_t* buf = Data + 3;
  const int64_t bufSize = int64_t(Size) - 3;
  const size_t rowBytes = size_t(width + 7) / 8;
  std::vector<uint8_t> row(rowBytes), ref(rowBytes, 0xFF), listRow(rowBytes);
  // Two-dimensional rows go through both decoders: the strip decoder, which keeps the reference row
  // as a list of changes, must give the same rows and bit positions as the row-by-row one.
  const bool eolLed = mode == 2 || eol;
  TCCITTRowDecoder strip(width, fillOrder, eolLed);
  int64_t bit = 0, byte = 0;
  for (int32_t y = 0; y < 256; ++y) {
    switch (mode) {
    case 0:
      if (byte >= bufSize) return;
      byte += CCITTDecodeRLERow(row.data(), buf + byte, bufSize - byte, width, fillOrder);
      break;
    case 1:
      bit = CCITTDecodeRow1D(row.data(), buf, bufSize, width, bit, fillOrder);
      break;
    default: {
      const int64_t listBit = strip.DecodeRow(listRow.data(), buf, bufSize, bit);
      bit = CCITTDecodeRow2D(row.data(), buf, bufSize, width, ref.data(), bit, fillOrder, eolLed);
      if (listBit != bit || listRow != row) __builtin_trap();
      break;
    }
    }
    if (bit >= bufSize * 8) return;
  }
}

// LZW data: byte 0 picks the decoder (bit 0: TIFF strips, else GIF image data), the fill order or
// interlacing (bit 1) and the GIF raw mode (bit 2); bytes 1 and 2 the width and height (1..256).
void FuzzLzw(const uint8_t* Data, size_t Size) {
  if (Size < 3) return;
  const int32_t width = 1 + Data[1], height = 1 + Data[2];
  const uint8_t* data = Data + 3;
  const int64_t size = int64_t(Size) - 3;
  if (Data[0] & 1) {
    // Row by row and whole: the two decoders must give the same bytes.
    const int32_t fill = Data[0] & 2 ? 2 : 1;
    std::vector<uint8_t> rows;
    bool failed = false;
    TIELZWDecodeStatePtr state;
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = TIFFLZWDecode(data, size, height, width, state, fill);
      if (!row) {
        failed = true;
        break;
      }
      rows.insert(rows.end(), row, row + width);
    }
    TIFFLZWDecode(nullptr, 0, 0, 0, state, 1);
    std::vector<uint8_t> strip(size_t(width) * size_t(height) + size_t(kTIFFLZWStripSlack));
    bool error = false;
    int64_t n = TIFFLZWDecodeStrip(data, size, height, width, strip.data(), fill, error);
    if (error)
      n = n / width * width;
    else
      std::fill(strip.begin() + n, strip.end(), 0);
    if (error != failed || (failed ? n : int64_t(width) * height) != int64_t(rows.size()) ||
        !std::equal(rows.begin(), rows.end(), strip.begin()))
      std::abort();
    return;
  }
  std::vector<uint8_t> pixels(size_t(width) * size_t(height));
  TFuzzStream s(data, size_t(size));
  GIFLZWDecode(&s, height, width, Data[0] & 2, pixels.data(), Data[0] & 4);
}

} // namespace fuzzentry
