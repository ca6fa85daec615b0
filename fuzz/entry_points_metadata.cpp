// The fuzz entries of metadata (EXIF, maker notes, IPTC and JPEG markers) and of the image
// parameters (see entry_points.h).
#include "entry_points_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/exif.h"
#include "codecs/jpeg_tools.h"
#include "codecs/jpeg_tools_lossless.h"
#include "io/tiff_tags.h"
#include "core/geometry.h"
#include "core/progress.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "io/imaging_annot.h"
#include "io/iptc.h"
#include "io/marker_list.h"
#include "io/photoshop_resources.h"
#include "components/vevozad_io.h"
#include "platform/rtl/streams.h"

namespace fuzzentry {

// The marker-level tools and the lossless transforms over a JPEG datastream. The last byte (data
// after the end-of-image marker, which decoders ignore) picks the transform and its options.
void FuzzJpegTools(const uint8_t* Data, size_t Size) {
  {
    TFuzzStream s(Data, Size);
    Guarded([&] { FindJpegStart(&s, true); });
    Guarded([&] { GetJpegStreamLength(&s); });
    std::vector<int32_t> qualities;
    s.SetPosition(0);
    Guarded([&] { EstimateJpegQuality(&s, qualities); });
  }
  {
    TIEIPTCInfoList iptc;
    Guarded([&] { iptc.LoadFromStandardBuffer(Data, int32_t(std::min<size_t>(Size, INT32_MAX))); });
    Guarded([&] { iptc.AddStringItem(2, 120, "caption"); });
    TFuzzStream s(Data, Size);
    TMemoryStream out;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    Guarded([&] { InjectJpegIptcMarker(&s, &out, &iptc, progress); });
    // Parameters without EXIF data: the old block is only removed.
    TIOParams params;
    TFuzzStream again(Data, Size);
    TMemoryStream exifOut;
    Guarded([&] { InjectJpegExifMarker(&again, &exifOut, &params, progress); });
  }
  {
    const uint8_t pick = Size ? Data[Size - 1] : 0;
    const uint8_t transform = pick % 9;
    const uint8_t copyMarkers = (pick / 9) % 3;
    const bool gray = (pick / 27) & 1;
    // The thumbnail pass reads the result back, with the EXIF block the marker copy kept, and
    // writes that block again.
    const bool thumbnail = (pick / 54) & 1;
    // A crop that may also lie partly or wholly outside the image.
    const TRect crop{(pick & 7) * 8, (pick >> 3 & 3) * 8, 16 + (pick & 15) * 24, 16 + (pick >> 4) * 16};
    TFuzzStream s(Data, Size);
    TMemoryStream out;
    Guarded([&] { JpegLosslessTransformStreams(&s, &out, transform, gray, copyMarkers, crop, thumbnail); });
  }
}

// The image resources of a JPEG's APP13 segment (the input is its payload): the walk, the
// resolution, the IPTC resource replaced and dropped (a block replaced in must walk to the
// resource given), and a JPEG save of a small image carrying the segment, with a resolution and
// edited IPTC records to bring into it.
void FuzzPhotoshopResources(const uint8_t* Data, size_t Size) {
  double x = 0, y = 0;
  IEReadPhotoshopResolution(Data, Size, x, y);
  TIEPhotoshopResourceWalker walk(Data, Size);
  TIEPhotoshopResource r;
  while (walk.Next(r))
    if (r.At + r.Length > Size || r.End > Size) std::abort();
  TIEIPTCInfoList iptc;
  iptc.AddStringItem(2, 120, "caption");
  const std::vector<uint8_t> block = iptc.SaveToStandardBuffer(true);
  const std::vector<uint8_t> resource(block.begin() + kIEPhotoshopHeaderSize, block.end());
  std::vector<uint8_t> out;
  if (IEReplacePhotoshopResource(Data, Size, kIEPhotoshopIPTCResource, resource, out)) {
    size_t at = 0, n = 0;
    if (!IEFindPhotoshopResource(out.data(), out.size(), kIEPhotoshopIPTCResource, at, n) || n + 12 > resource.size() ||
        !std::equal(out.begin() + int64_t(at), out.begin() + int64_t(at + n), resource.begin() + 12))
      std::abort();
  }
  IEReplacePhotoshopResource(Data, Size, kIEPhotoshopIPTCResource, {}, out);

  if (Size > 65533) return;
  TVevozAdIO io;
  io.IEBitmap()->Allocate(8, 8, ie24RGB);
  TIOParams* p = io.Params();
  Guarded([&] { p->JPEG_MarkerList()->AddMarker(0xED, Data, Size); });
  p->SetDpiX(300);
  p->SetDpiY(150);
  p->WriteIPTCField(2, 120, "an edited caption");
  TMemoryStream saved;
  Guarded([&] { io.SaveToStreamJpeg(&saved); });
}

// An EXIF block: the standard buffer with and without its header, the search of camera raw files
// and the TIFF-structure reader at what the search found.
// The standard annotation buffer of TIFF tag 32932; what was read is written and read again.
void FuzzImagingAnnot(const uint8_t* Data, size_t Size) {
  TIEImagingAnnot a(nullptr);
  if (Size > size_t(INT32_MAX)) return;
  Guarded([&] { a.LoadFromStandardBuffer(Data, int32_t(Size)); });
  std::vector<uint8_t> out;
  Guarded([&] { out = a.SaveToStandardBuffer(); });
  TIEImagingAnnot b(nullptr);
  Guarded([&] { b.LoadFromStandardBuffer(out.data(), int32_t(out.size())); });
}

void FuzzExif(const uint8_t* Data, size_t Size) {
  const int32_t size = int32_t(std::min<size_t>(Size, INT32_MAX));
  for (bool header : {true, false}) {
    TIOParams params;
    Guarded([&] { IELoadEXIFFromStandardBuffer(Data, size, &params, header); });
  }
  TFuzzStream s(Data, Size);
  int64_t at = -1;
  Guarded([&] { at = IEFindEXIFBlock(&s); });
  if (at < 0) return;
  s.SetPosition(at);
  TIOParams params;
  Guarded([&] { IELoadEXIFFromTIFFStream(&s, &params, true); });
}

// Maker notes: the EXIF of a file read under each handling that keeps its maker note and written
// again (raw notes turned to the writer's byte order and their offsets moved, with the values they
// keep after themselves); the raw note is also turned to the other byte order and decoded.
void FuzzMakerNote(const uint8_t* Data, size_t Size) {
  TFuzzStream s(Data, Size);
  int64_t at = -1;
  Guarded([&] { at = IEFindEXIFBlock(&s); });
  if (at < 0) return;
  TIEGlobalSettings* g = GetGlobalSettings();
  const TIEEXIFMakerNotesHandling old = g->EXIFMakerNotesHandling();
  for (const TIEEXIFMakerNotesHandling mode : {iemhDecodeOrMaintainRaw, iemhDecodeAndSaveRaw, iemhMaintainRawOnly}) {
    g->SetEXIFMakerNotesHandling(mode);
    TIOParams params;
    s.SetPosition(at);
    bool ok = false;
    Guarded([&] { ok = IELoadEXIFFromTIFFStream(&s, &params, false); });
    if (!ok) continue;
    Guarded([&] { IESaveEXIFToStandardBuffer(&params, true); });
    const TIETagsHandler* h = params.EXIF_MakerNote();
    for (const bool le : {true, false}) {
      std::vector<uint8_t> note = h->UnparsedData();
      if (note.empty()) break;
      Guarded([&] { IEMakerNoteToByteOrder(note, std::max<int64_t>(h->SourceOffset, 0), le, !le); });
      TMemoryStream m;
      m.WriteBuffer(note.data(), int64_t(note.size()));
      m.SetPosition(0);
      TIETagsHandler back;
      Guarded([&] { back.ReadFromStream(&m, int32_t(note.size()), !le, 0, false); });
      Guarded([&] { TIETagsHandlerRelocator(&m, 0, 100, !le).Relocate(); });
    }
  }
  g->SetEXIFMakerNotesHandling(old);
}

// Parameters only, as the browser and the open dialog read them: the first byte names the format
// (0: detected from the content), the rest is the file.
void FuzzParamsOnly(const uint8_t* Data, size_t Size) {
  static const int32_t kFormats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 16, 19, 21, 24, 26, 28};
  if (Size < 1) return;
  const int32_t format = kFormats[Data[0] % (sizeof kFormats / sizeof kFormats[0])];
  TVevozAdIO io;
  Guarded([&] { io.ParamsFromBuffer(Data + 1, int64_t(Size - 1), format); });
}

// The "IEIOPARAMSMAGIC" parameter stream; what loads is written back.
void FuzzParamsStream(const uint8_t* Data, size_t Size) {
  TIOParams params;
  TFuzzStream s(Data, Size);
  bool loaded = false;
  Guarded([&] {
    params.LoadFromStream(&s, true);
    loaded = true;
  });
  if (!loaded) return;
  TMemoryStream out;
  Guarded([&] { params.SaveToStream(&out); });
}

} // namespace fuzzentry
