// Video and capture input: the AVI reader (the headers and frame list, then a few frames in the
// order a player asks for them: the first, a later one, then back, so that RLE8 deltas and
// palette changes run too), video files through the media reader (FFmpeg's demuxers and
// decoders behind our checks), and the pages a scanner's frames make.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/extra/avi.h"
#include "components/acquire_params.h"
#include "components/io_media.h"
#include "components/vevozad_io.h"
#include "core/progress.h"
#include "entry_points_internal.h"
#include "platform/gui/scanner.h"
#include "platform/rtl/endian.h"

using namespace fuzzentry;

namespace {

// Reads the frames of Indices that Reader has, each into a bitmap of its own.
template <class TReader>
void ReadFrames(TReader& Reader, std::initializer_list<int32_t> Indices) {
  for (int32_t i : Indices) {
    if (i < 0 || i >= Reader.FrameCount()) continue;
    TIEBitmap bitmap;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    Guarded([&] { Reader.ReadFrame(i, &bitmap, rec); });
  }
}

} // namespace

void fuzzentry::FuzzAvi(const uint8_t* Data, size_t Size) {
  TFuzzStream s(Data, Size);
  TIEAviReader reader;
  std::string why;
  if (!reader.Open(&s, why)) return;
  const int32_t count = reader.FrameCount();
  ReadFrames(reader, {0, count - 1, count / 2, 1});
}

// A video file as the program reads one: the component opens it as a media file and reads its
// first, middle and last frames and one past them; the same bytes as an AVI file go through the
// AVI frames (the media reader decodes the compressions our reader does not).
void fuzzentry::FuzzMediaFile(const uint8_t* Data, size_t Size) {
  const std::string path = WriteScratch("fuzz.video", Data, Size);
  {
    TVevozAdIO io;
    const int32_t count = io.OpenMediaFile(path);
    for (int32_t i : {0, count - 1, count / 2, count}) Guarded([&] { io.LoadFromMediaFile(i); });
  }
  TFuzzStream s(Data, Size);
  TIEAviFrames frames;
  std::string why;
  if (!frames.Open(&s, path, why)) return;
  const int32_t count = frames.FrameCount();
  ReadFrames(frames, {0, count - 1, count / 2});
}

// A scanned page: one flag byte (bit 0: native pixel format; bits 1-2: frames minus one), then
// for each frame a 16-byte description (format, depth, pixels a row as LE16, bytes a row as LE32,
// rows as signed LE32, data size as LE32) followed by its data, cut to the bytes that are left.
void fuzzentry::FuzzScanPage(const uint8_t* Data, size_t Size) {
  if (Size < 1) return;
  const bool native = (Data[0] & 1) != 0;
  const size_t count = std::min<size_t>(3, size_t((Data[0] >> 1) & 3) + 1);
  size_t p = 1;
  std::vector<TIEScanFrame> frames;
  for (size_t i = 0; i < count && p + 16 <= Size; ++i) {
    const uint8_t* h = Data + p;
    TIEScanFrame f;
    f.Format = h[0];
    f.Depth = h[1];
    f.PixelsPerLine = IEGetLE16(h + 2);
    f.BytesPerLine = IEGetLE32(h + 4);
    f.Lines = int32_t(IEGetLE32(h + 8));
    p += 16;
    f.Size = std::min<size_t>(IEGetLE32(h + 12), Size - p);
    f.Data = Data + p;
    p += f.Size;
    frames.push_back(f);
  }
  Guarded([&] {
    TIEScannedPage page;
    IEAssembleScannedPage(frames, page);
    TIEBitmap bitmap;
    IEScannedPageToBitmap(page, native, &bitmap);
  });
}
