// Old-style JPEG in TIFF (compression 6): a complete interchange stream, one stream per strip
// behind a shared header, or bare entropy-coded data whose tables sit in their own tags. Each form
// becomes one complete JPEG stream for the JPEG reader. Every offset and length from the file is
// held to the stream and to the strip it belongs to.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/jpeg.h"
#include "codecs/jpeg_tools.h"
#include "codecs/tiff_read_internal.h"
#include "core/checked_math.h"
#include "core/rounding.h"
#include "io/io_params.h"
#include "core/image_size_limit.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"

namespace {

// Copies up to Count bytes at Offset (of the structure) into Dest; bytes past the stream's end
// are not copied. Returns the bytes copied.
int64_t CopyRange(TTIFFReaderContext& C, int64_t Offset, int64_t Count, TMemoryStream& Dest) {
  int64_t pos = 0;
  if (Offset < 0 || Count <= 0 || !IETryAdd(C.MainIFD.StreamBase, Offset, pos) || pos >= C.StreamSize())
    return 0;
  Count = std::min(Count, C.StreamSize() - pos);
  std::vector<uint8_t> buf(static_cast<size_t>(Count));
  C.Stream()->SetPosition(pos);
  const int64_t got = C.Stream()->Read(buf.data(), Count);
  if (got > 0) Dest.WriteBuffer(buf.data(), got);
  return std::max<int64_t>(got, 0);
}

std::vector<uint8_t> ReadRange(TTIFFReaderContext& C, int64_t Offset, int64_t Count) {
  TMemoryStream m;
  CopyRange(C, Offset, Count, m);
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  return std::vector<uint8_t>(p, p + m.Size());
}

void WriteJpegSegment(TMemoryStream& Dest, uint8_t Code, const std::vector<uint8_t>& Data) {
  const uint8_t head[2] = {0xFF, Code};
  Dest.WriteBuffer(head, 2);
  if (Data.empty()) return;
  uint8_t l[2];
  IEPutBE16(l, uint16_t(Data.size() + 2));
  Dest.WriteBuffer(l, 2);
  Dest.WriteBuffer(Data.data(), int64_t(Data.size()));
}

} // namespace

int32_t JpegHuffmanCodeCount(const uint8_t* Bits) {
  int32_t n = 0;
  for (int32_t i = 0; i < 16; ++i)
    n += Bits[i];
  return n;
}

namespace {

// A complete baseline JPEG from the table tags and the first tile's entropy-coded data. False when
// the tables cannot be read.
bool BuildOldJpegStream(TTIFFReaderContext& C, TMemoryStream& Dest) {
  WriteJpegSegment(Dest, 0xD8, {});
  WriteJpegSegment(Dest, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, 0, 0});
  int32_t n = 0;
  for (int32_t t = 0; t < 4 && C.JPEGQTables[size_t(t)] > 0; ++t) {
    std::vector<uint8_t> q = ReadRange(C, C.JPEGQTables[size_t(t)], 64);
    if (q.size() != 64) return false;
    q.insert(q.begin(), uint8_t(t));
    WriteJpegSegment(Dest, 0xDB, q);
    ++n;
  }
  if (n == 0) return false;
  std::vector<uint8_t> sof = {8, 0, 0, 0, 0, uint8_t(n)};
  IEPutBE16(sof.data() + 1, uint16_t(C.ImageHeight));
  IEPutBE16(sof.data() + 3, uint16_t(C.ImageWidth));
  // The luminance of YCbCr data carries the chroma subsampling.
  const bool ycc = C.PhotometricInterpretation == 6 && n == 3;
  const int32_t h = std::clamp(C.YCbCrSubSampling[0], 1, 4), v = std::clamp(C.YCbCrSubSampling[1], 1, 4);
  for (int32_t i = 0; i < n; ++i) {
    sof.push_back(uint8_t(i + 1));
    sof.push_back(ycc && i == 0 ? uint8_t((h << 4) | v) : uint8_t(0x11));
    sof.push_back(uint8_t(i));
  }
  WriteJpegSegment(Dest, 0xC0, sof);
  for (int32_t kind = 0; kind < 2; ++kind) {
    const auto& tables = kind == 0 ? C.JPEGDCTables : C.JPEGACTables;
    for (int32_t i = 0; i < n; ++i) {
      const std::vector<uint8_t> bits = ReadRange(C, tables[size_t(i)], 16);
      if (bits.size() != 16) return false;
      const int32_t count = JpegHuffmanCodeCount(bits.data());
      // A table's values fit one segment and lie inside the stream.
      if (count > 256) return false;
      const std::vector<uint8_t> values = ReadRange(C, tables[size_t(i)] + 16, count);
      if (int32_t(values.size()) != count) return false;
      std::vector<uint8_t> dht;
      dht.push_back(uint8_t(kind * 0x10 + i));
      dht.insert(dht.end(), bits.begin(), bits.end());
      dht.insert(dht.end(), values.begin(), values.end());
      WriteJpegSegment(Dest, 0xC4, dht);
    }
  }
  std::vector<uint8_t> sos = {uint8_t(n)};
  for (int32_t i = 0; i < n; ++i) {
    sos.push_back(uint8_t(i + 1));
    sos.push_back(uint8_t(i * 16 + i));
  }
  sos.insert(sos.end(), {0, 63, 0});
  WriteJpegSegment(Dest, 0xDA, sos);
  CopyRange(C, C.TileOffsets.empty() ? -1 : C.TileOffsets[0],
            C.TileByteCounts.empty() ? 0 : C.TileByteCounts[0], Dest);
  WriteJpegSegment(Dest, 0xD9, {});
  return true;
}

int32_t DecodeJpeg(TMemoryStream& Jpeg, TIEBitmap* Bitmap, TProgressRec& Progress, int32_t MaxRows,
                   bool Icc) {
  TIOParams params;
  params.SetNativePixelFormat(false);
  Jpeg.SetPosition(0);
  try {
    return ReadJpegFromStream(&Jpeg, Bitmap, &params,
                              {.ReadICCProfile = Icc, .MaxRows = MaxRows, .Progress = &Progress});
  } catch (const EIEException& e) {
    IEFail(Progress, "TIFF: old-style JPEG: " + std::string(e.what()));
    return 0;
  }
}

void ReadStripForm(TTIFFReaderContext& C, TIEBitmap* Bitmap, TProgressRec& Progress) {
  if (C.ImageWidth <= 0 || C.ImageHeight <= 0) {
    IEFail(Progress, "TIFF: the page has no size");
    return;
  }
  IECheckImageSizeLimit(C.ImageWidth, C.ImageHeight, "TIFF");
  if (!Bitmap->Allocate(C.ImageWidth, C.ImageHeight, ie24RGB)) {
    IEFail(Progress, "TIFF: no memory for " + std::to_string(C.ImageWidth) + " x " + std::to_string(C.ImageHeight) +
                         " pixels");
    return;
  }
  const size_t strips = C.StripOffsets.size();
  const int32_t rps = std::max(C.RowsPerStrip, 1);
  // The marker segment strip 0 begins with, held to strip 0's bytes.
  std::vector<uint8_t> first;
  if (strips > 1 && !C.StripByteCounts.empty()) {
    const std::vector<uint8_t> head = ReadRange(C, C.StripOffsets[0], 4);
    if (head.size() == 4) {
      const int64_t length = int64_t(IEGetBE16(head.data() + 2)) + 2;
      first = ReadRange(C, C.StripOffsets[0], std::min(length, C.StripByteCounts[0]));
    }
  }
  // A shared header must be a JPEG header: one that does not start with a start-of-image marker
  // (a wrong offset) is left out.
  bool header = C.JPEGInterchangeFormatLength > 0;
  if (header) {
    const std::vector<uint8_t> soi = ReadRange(C, C.JPEGInterchangeFormat, 2);
    header = soi.size() == 2 && soi[0] == 0xFF && soi[1] == 0xD8;
  }
  TMemoryStream jpeg;
  TIEBitmap temp;
  int32_t last = -1;
  for (size_t s = 0; s < strips; ++s) {
    const int64_t row = int64_t(s) * rps;
    if (row >= C.ImageHeight) break;
    jpeg.Clear();
    if (header) CopyRange(C, C.JPEGInterchangeFormat, C.JPEGInterchangeFormatLength, jpeg);
    if (s > 0 && !first.empty()) jpeg.WriteBuffer(first.data(), int64_t(first.size()));
    if (s < C.StripByteCounts.size()) CopyRange(C, C.StripOffsets[s], C.StripByteCounts[s], jpeg);
    const bool wasAborting = *Progress.Aborting;
    TProgressRec local;
    TProgressRec* rec = &Progress;
    if (strips > 1) {
      IEInitProgressRecNoEvent(Progress.Aborting, false, local);
      rec = &local;
    }
    const int32_t rows = DecodeJpeg(jpeg, &temp, *rec, rps, false);
    // A strip more than half decoded counts as decoded.
    if (rows > rps / 2 && !wasAborting) *Progress.Aborting = false;
    const int32_t w = std::min(C.ImageWidth, temp.Width());
    const int32_t h = int32_t(std::min<int64_t>({int64_t(rps), int64_t(temp.Height()), C.ImageHeight - row}));
    if (w > 0 && h > 0 && temp.PixelFormat() == ie24RGB) temp.CopyRectTo(Bitmap, 0, 0, 0, int32_t(row), w, h);
    IEDoProgressIfChanged(Progress, int32_t(IETrunc(double(s) / double(strips) * 100)), last);
  }
}

} // namespace

void ReadTIFFOldJpeg(TTIFFReaderContext& C, TIEBitmap* Bitmap, TProgressRec& Progress) {
  if (!C.StripByteCounts.empty()) {
    ReadStripForm(C, Bitmap, Progress);
    return;
  }
  TMemoryStream jpeg;
  int64_t start = C.JPEGInterchangeFormat;
  if (C.JPEGInterchangeFormat == 0 && !C.StripOffsets.empty()) {
    start = C.StripOffsets[0];
  } else if (C.JPEGInterchangeFormat == 0 && !C.TileOffsets.empty() && C.JPEGQTables[0] != 0 &&
             C.JPEGDCTables[0] != 0 && C.JPEGACTables[0] != 0) {
    if (BuildOldJpegStream(C, jpeg)) DecodeJpeg(jpeg, Bitmap, Progress, -1, true);
    return;
  }
  int64_t pos = 0;
  if (start < 0 || !IETryAdd(C.MainIFD.StreamBase, start, pos) || pos >= C.StreamSize()) return;
  C.Stream()->SetPosition(pos);
  const int64_t length = GetJpegStreamLength(C.Stream());
  if (length < 0 || pos + length > C.StreamSize()) return;
  CopyRange(C, start, length, jpeg);
  DecodeJpeg(jpeg, Bitmap, Progress, -1, true);
}
