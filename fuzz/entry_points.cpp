// The fuzz entry points (see entry_points.h). Each feeds the bytes to one reader the way the
// program does, through a memory stream over the fuzzer's buffer, and throws the result away.
#include "entry_points.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "app/app_files.h"
#include "app/app_settings.h"
#include "app/translation.h"
#include "bitmap/bitmap.h"
#include "bitmap/canvas_helpers.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/mask.h"
#include "bitmap/metafile.h"
#include "io/multi_bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "bitmap/yuv.h"
#include "codecs/bmp.h"
#include "codecs/bmp_format.h"
#include "codecs/ccitt.h"
#include "codecs/exif.h"
#include "codecs/extra/dicom.h"
#include "codecs/extra/jpeg2000.h"
#include "codecs/gif.h"
#include "codecs/ico.h"
#include "codecs/jpeg.h"
#include "codecs/jpeg_high_precision.h"
#include "codecs/jpeg_tools.h"
#include "codecs/jpeg_tools_lossless.h"
#include "codecs/lzw.h"
#include "codecs/pcx.h"
#include "codecs/tga.h"
#include "codecs/psd.h"
#include "layers/image_layer.h"
#include "codecs/wbmp.h"
#include "codecs/bmpraw.h"
#include "codecs/tiff.h"
#include "codecs/tiff_handler.h"
#include "io/tiff_tags.h"
#include "codecs/tiff_write.h"
#include "core/dictionary.h"
#include "layers/layer.h"
#include "layers/layer_factory.h"
#include "core/ie_streams.h"
#include "library/init.h"
#include "core/resource_extractor.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "io/buffered_streams.h"
#include "io/detect.h"
#include "io/gif_frame_reader.h"
#include "io/io_params.h"
#include "io/iptc.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "platform/gui/rtf_text.h"
#include "layers/text_layer.h"
#include "platform/gui/cursors.h"
#include "platform/gui/screens.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/registry.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "view/vectorized_selection.h"
#include "view/vevozad_view.h"

namespace {

namespace fs = std::filesystem;

// ---- Shared helpers ----

// A read-only stream over the fuzzer's bytes (never written through).
class TFuzzStream : public TIEMemStream {
public:
  TFuzzStream(const uint8_t* Data, size_t Size) : TIEMemStream(const_cast<uint8_t*>(Data), int64_t(Size)) {}
};

// Runs Body; a clean refusal (EIEException and the format errors derived from it) ends it quietly.
template <typename F>
void Guarded(F&& Body) {
  try {
    Body();
  } catch (const EIEException&) {
  }
}

fs::path& ScratchDir() {
  static fs::path dir;
  return dir;
}

// The bytes as the file Name in the scratch folder; readers that take a file name read it.
std::string WriteScratch(const std::string& Name, const uint8_t* Data, size_t Size) {
  const fs::path path = ScratchDir() / Name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
  out.close();
  return path.string();
}

// A full load through the I/O component by one of its per-format members, as the program opens a
// file of a known type.
void LoadThrough(bool (TVevozAdIO::*Member)(TStream*), const uint8_t* Data, size_t Size) {
  TVevozAdIO io;
  TFuzzStream s(Data, Size);
  Guarded([&] { (io.*Member)(&s); });
}

// ---- Image readers ----

// Content detection, then a load of whatever the bytes are, through every registered reader.
void FuzzDetect(const uint8_t* Data, size_t Size) {
  {
    TFuzzStream s(Data, Size);
    Guarded([&] { FindFileFormatFromContent(&s); });
  }
  TVevozAdIO io;
  Guarded([&] { io.LoadFromBuffer(Data, int64_t(Size), iofUnknown); });
}

void FuzzBmp(const uint8_t* Data, size_t Size) {
  LoadThrough(&TVevozAdIO::LoadFromStreamBMP, Data, Size);
  // Without "BM" the bytes are a DIB without its file header, as the clipboard and icons hold.
  if (Size >= 2 && Data[0] == 'B' && Data[1] == 'M') return;
  TIEBitmap bitmap;
  TIOParams params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TIEMask> alpha;
  TFuzzStream s(Data, Size);
  Guarded([&] { ReadBMPStream(&s, &bitmap, int64_t(Size), &params, progress, false, true, alpha, false); });
}

void FuzzIco(const uint8_t* Data, size_t Size) {
  // The first image, and the last one of a file with several.
  for (bool cursor : {false, true}) {
    TVevozAdIO io;
    TFuzzStream s(Data, Size);
    auto member = cursor ? &TVevozAdIO::LoadFromStreamCUR : &TVevozAdIO::LoadFromStreamICO;
    Guarded([&] { (io.*member)(&s); });
    const int32_t count = io.Params()->ImageCount();
    if (count > 1) {
      TFuzzStream again(Data, Size);
      Guarded([&] {
        if (cursor)
          io.Params()->SetCUR_ImageIndex(count - 1);
        else
          io.Params()->SetICO_ImageIndex(count - 1);
        (io.*member)(&again);
      });
    }
  }
}

void FuzzPng(const uint8_t* Data, size_t Size) { LoadThrough(&TVevozAdIO::LoadFromStreamPNG, Data, Size); }

void FuzzPnm(const uint8_t* Data, size_t Size) { LoadThrough(&TVevozAdIO::LoadFromStreamPXM, Data, Size); }

// A PCX through the I/O component, then its parameters alone.
void FuzzPcx(const uint8_t* Data, size_t Size) {
  LoadThrough(&TVevozAdIO::LoadFromStreamPCX, Data, Size);
  TIOParams params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TFuzzStream s(Data, Size);
  Guarded([&] { ReadPCXStream(&s, nullptr, &params, true, progress, int64_t(Size)); });
}

// A GIF: its first and last frame as stored (with the mask), then their parameters alone.
void FuzzGif(const uint8_t* Data, size_t Size) {
  int32_t frames = 0;
  for (int32_t pass = 0; pass < 3; ++pass) {
    TIOParams params;
    params.SetGIF_ImageIndex(pass == 1 ? std::max(frames - 1, 0) : 0);
    params.SetNativePixelFormat(pass == 1);
    TIEBitmap bitmap;
    std::unique_ptr<TIEMask> mask;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    TFuzzStream s(Data, Size);
    int32_t count = 0;
    Guarded([&] { ReadGIFStream(&s, &bitmap, count, &params, progress, pass == 2, mask, false); });
    if (pass == 0) frames = count;
  }
}

// The frames of a GIF one after another through the frame reader, as animation playback does,
// and composed by the I/O component up to the last one.
void FuzzGifFrames(const uint8_t* Data, size_t Size) {
  {
    TFuzzStream s(Data, Size);
    Guarded([&] {
      auto reader = OpenGIFFrameReader(&s);
      TIOParams params;
      for (int32_t i = 0; i < 64; ++i) {
        bool aborting = false;
        TProgressRec progress;
        progress.Aborting = &aborting;
        TIEBitmap frame;
        reader->ReadFrame(i, (i & 1) ? nullptr : &frame, &params, progress);
        if (aborting || i + 1 >= params.GIF_ImageCount()) break;
      }
    });
  }
  TVevozAdIO io;
  io.Params()->SetGIF_ImageIndex(-1);
  TFuzzStream s(Data, Size);
  Guarded([&] { io.LoadFromStreamGIF(&s); });
}

// A DCX: its first and last page, then a page inserted into a copy of the document.
void FuzzDcx(const uint8_t* Data, size_t Size) {
  TVevozAdIO io;
  {
    TFuzzStream s(Data, Size);
    Guarded([&] { io.LoadFromStreamDCX(&s); });
  }
  const int32_t count = io.Params()->ImageCount();
  if (count > 1) {
    io.Params()->SetDCX_ImageIndex(count - 1);
    TFuzzStream s(Data, Size);
    Guarded([&] { io.LoadFromStreamDCX(&s); });
  }
  TMemoryStream doc;
  doc.WriteBuffer(Data, int64_t(Size));
  TIEBitmap page(3, 2, ie24RGB);
  TIOParams params;
  params.SetDCX_ImageIndex(1);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  Guarded([&] { WriteDCXStream(&doc, &page, &params, progress); });
}

// A Targa through the I/O component, then without its alpha.
void FuzzTga(const uint8_t* Data, size_t Size) {
  LoadThrough(&TVevozAdIO::LoadFromStreamTGA, Data, Size);
  TIEBitmap bitmap;
  TIOParams params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TFuzzStream s(Data, Size);
  Guarded([&] { ReadTGAStream(&s, &bitmap, &params, progress, false, true); });
}

// A Photoshop document through the I/O component (merged image, or composed layers), then with
// its layers in their stored pixel formats, then its parameters alone.
void FuzzPsd(const uint8_t* Data, size_t Size) {
  LoadThrough(&TVevozAdIO::LoadFromStreamPSD, Data, Size);
  {
    TIEBitmap bitmap;
    TIOParams params;
    params.SetNativePixelFormat(true);
    TPSDLayerList layers;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    TFuzzStream s(Data, Size);
    Guarded([&] { ReadPSDStream(&s, &bitmap, &params, &layers, true, progress); });
  }
  TIOParams params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TFuzzStream s(Data, Size);
  Guarded([&] { ReadPSDStream(&s, nullptr, &params, nullptr, false, progress); });
}

// A WBMP through the I/O component, then its parameters alone.
void FuzzWbmp(const uint8_t* Data, size_t Size) {
  LoadThrough(&TVevozAdIO::LoadFromStreamWBMP, Data, Size);
  TIOParams params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TFuzzStream s(Data, Size);
  Guarded([&] { ReadWBMPStream(&s, nullptr, &params, progress, true); });
}

// Raw pixels: seven bytes choose the bitmap (format, width, height) and the layout (order and
// planes, row alignment, data format, header size); the rest is the data. What was read is
// written back in the same layout.
void FuzzBmpRaw(const uint8_t* Data, size_t Size) {
  if (Size < 7) return;
  static const TIEPixelFormat formats[] = {ie1g, ie8p, ie8g, ie16g, ie32f, ie24RGB, ieCMYK, ie48RGB, ieCIELab};
  static const int32_t aligns[] = {8, 16, 32, 64, 1, 7, 0, 24};
  TIEBitmap bitmap(1 + Data[1] % 64, 1 + Data[2] % 64, formats[Data[0] % 9]);
  TIOParams params;
  params.SetBMPRAW_ChannelOrder(Data[3] & 1 ? coBGR : coRGB);
  params.SetBMPRAW_Planes(TIOBMPRAWPlanes((Data[3] >> 1) % 3));
  params.SetBMPRAW_RowAlign(aligns[Data[4] % 8]);
  params.SetBMPRAW_DataFormat(TIOBMPRAWDataFormat(Data[5] % 3));
  params.SetBMPRAW_HeaderSize(Data[6]);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TFuzzStream s(Data + 7, Size - 7);
  Guarded([&] { ReadBMPRAWStream(&s, &bitmap, &params, progress); });
  TMemoryStream out;
  Guarded([&] { WriteBMPRAWStream(&out, &bitmap, &params, progress); });
}

void FuzzJpeg(const uint8_t* Data, size_t Size) { LoadThrough(&TVevozAdIO::LoadFromStreamJpeg, Data, Size); }

// Both JPEG 2000 forms through the I/O component, then the parameters-only read.
void FuzzJpeg2000(const uint8_t* Data, size_t Size) {
  LoadThrough(&TVevozAdIO::LoadFromStreamJP2, Data, Size);
  LoadThrough(&TVevozAdIO::LoadFromStreamJ2K, Data, Size);
  TIOParams params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TFuzzStream s(Data, Size);
  Guarded([&] { ReadJ2KStream(&s, nullptr, &params, progress, true); });
}

// A DICOM file: its first and last frame through the I/O component, the frame count, and the
// tag injection that copies its pixel data into a new file.
void FuzzDicom(const uint8_t* Data, size_t Size) {
  TVevozAdIO io;
  {
    TFuzzStream s(Data, Size);
    Guarded([&] { io.LoadFromStreamDICOM(&s); });
  }
  const int32_t count = io.Params()->ImageCount();
  if (count > 1) {
    io.Params()->SetImageIndex(count - 1);
    TFuzzStream s(Data, Size);
    Guarded([&] { io.LoadFromStreamDICOM(&s); });
  }
  {
    TFuzzStream s(Data, Size);
    Guarded([&] { GetDICOMImageCount(&s); });
  }
  TFuzzStream s(Data, Size);
  TMemoryStream out;
  TIEDicomTags tags;
  Guarded([&] { tags.SetTagString(0x0010, 0x0010, "Fuzz^Name", true); });
  Guarded([&] { DicomInjectTagsStream(&s, &tags, &out); });
}

// The frame decoders of DICOM pixel data on their own: lossless JPEG (one component and three,
// 8 and 16 bits, sizes from the first bytes), PackBits segments, and the high-precision JPEG
// readers, which refuse before reading.
void FuzzDicomCodings(const uint8_t* Data, size_t Size) {
  if (Size < 3) return;
  const int32_t w = 1 + Data[0] % 64, h = 1 + Data[1] % 64, components = Data[2] & 1 ? 3 : 1;
  const bool eight = Data[2] & 2;
  Data += 3;
  Size -= 3;
  const int64_t samples = int64_t(w) * h * components;
  std::vector<uint16_t> dest16(eight ? 0 : size_t(samples));
  std::vector<uint8_t> dest8(eight ? size_t(samples) : 0);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  {
    TFuzzStream s(Data, Size);
    Guarded([&] {
      DecodeLosslessJPEG(&s, eight ? nullptr : dest16.data(), eight ? dest8.data() : nullptr, samples,
                         int32_t(std::min<size_t>(Size, 1 << 24)), w, h, components, &progress);
    });
  }
  {
    TFuzzStream s(Data, Size);
    std::vector<uint8_t> dest(size_t(w) * h);
    int32_t produced = 0;
    Guarded([&] { DecodePackBitsSegment(&s, dest.data(), int32_t(dest.size()), produced); });
  }
  TIEBitmap bitmap;
  TIOParams params;
  for (auto reader : {&VIZuzReadJPEG12Stream, &VIZuzReadJPEG8Stream}) {
    TFuzzStream s(Data, Size);
    Guarded([&] { reader(&s, &bitmap, &params, &progress, true); });
  }
}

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
      int32_t numi = 0;
      bool aborting = false;
      TProgressRec progress;
      progress.Aborting = &aborting;
      std::unique_ptr<TIEMask> alpha;
      TFuzzStream s(Data, Size);
      Guarded([&] {
        ReadTIFFStream(&bitmap, &s, numi, &params, progress, preview, alpha, false, false, false, false);
      });
    }
  }
}

// An EXIF block: the standard buffer with and without its header, the search of camera raw files
// and the TIFF-structure reader at what the search found.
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
  std::vector<uint8_t> row(rowBytes), ref(rowBytes, 0xFF);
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
    default:
      bit = CCITTDecodeRow2D(row.data(), buf, bufSize, width, ref.data(), bit, fillOrder, mode == 2 || eol);
      break;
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

// Parameters only, as the browser and the open dialog read them: the first byte names the format
// (0: detected from the content), the rest is the file.
void FuzzParamsOnly(const uint8_t* Data, size_t Size) {
  static const int32_t kFormats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 16, 19, 21, 24, 26, 28};
  if (Size < 1) return;
  const int32_t format = kFormats[Data[0] % (sizeof kFormats / sizeof kFormats[0])];
  TVevozAdIO io;
  Guarded([&] { io.ParamsFromBuffer(Data + 1, int64_t(Size - 1), format); });
}

// ---- Stored forms ----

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

// The "MULTIBMPSNAPSHOT" stream of an image collection (in-memory store); every image that loads
// is read out, and the collection is written back.
void FuzzMultiBitmapSnapshot(const uint8_t* Data, size_t Size) {
  TIECustomMultiBitmap mb(false);
  TFuzzStream s(Data, Size);
  bool loaded = false;
  Guarded([&] { loaded = mb.LoadSnapshot(&s); });
  if (!loaded) return;
  for (int32_t i = 0; i < mb.Count(); ++i) {
    TIEBitmap bmp;
    Guarded([&] { mb.CopyToIEBitmap(i, &bmp); });
    Guarded([&] { mb.GetImageHash(i); });
  }
  TMemoryStream out;
  Guarded([&] { mb.SaveSnapshot(&out, TIESaveSnapshotOptions{iessoSaveIOParams}); });
}

// A multi-image document loaded frame by frame into a collection; the first byte chooses the
// format (TIFF, GIF, ICO, CUR, DCX, DICOM), the rest is the document. Every image is read back.
void FuzzMio(const uint8_t* Data, size_t Size) {
  if (Size < 1) return;
  static const int32_t kIds[] = {iofTIFF, iofGIF, iofICO, iofCUR, iofDCX, iofDICOM};
  const int32_t id = kIds[Data[0] % 6];
  TIEMultiBitmap mb;
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  TFuzzStream s(Data + 1, Size - 1);
  Guarded([&] { mio->LoadFromStream(&s, id); });
  for (int32_t i = 0; i < mb.Count(); ++i) {
    TIEBitmap bmp;
    Guarded([&] { mb.CopyToIEBitmap(i, &bmp); });
  }
}

// The points block of a stored selection, both versions; what loads is written back.
void FuzzSelectionPoints(const uint8_t* Data, size_t Size) {
  for (int32_t version : {100000, 100001}) {
    TIEVectorizedSelection sel;
    TFuzzStream s(Data, Size);
    bool loaded = false;
    Guarded([&] {
      sel.LoadPointsFromStream(&s, version);
      loaded = true;
    });
    if (!loaded) continue;
    sel.CountPolygons();
    TMemoryStream out;
    Guarded([&] { sel.SavePointsToStream(&out); });
  }
}

// A polyline's points as text, then the operations that rework them: jagged-edge smoothing of
// whatever outline the numbers make, and simplification to a goal taken from the first byte.
void FuzzPolylinePoints(const uint8_t* Data, size_t Size) {
  TIEPolylineLayer layer(nullptr);
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  Guarded([&] { layer.SetPoints(text, true, Size % 2 == 0); });
  TIEPolylineLayer steps(nullptr);
  steps.Assign(&layer);
  Guarded([&] { steps.SmoothJaggedEdges(); });
  Guarded([&] { layer.SimplifyPolygon(Size > 0 ? int32_t(Data[0] % 8) - 1 : 2); });
  layer.CalculateArea(ieuPixels);
  layer.CalculateCentroid(iepbRange);
}

// A line or polyline layer record (the first byte picks the kind), read whole through the
// common part, then the kind's own part alone at a version taken from the next two bytes; a
// record that was read is drawn once for its geometry and written back.
void FuzzLineRecords(const uint8_t* Data, size_t Size) {
  if (Size < 3) return;
  const bool line = (Data[0] & 1) == 0;
  const int32_t version = 6000 + IEGetLE16(Data + 1) % 7000;
  for (int32_t pass = 0; pass < 2; ++pass) {
    TFuzzStream s(Data + 1, Size - 1);
    std::unique_ptr<TIELayer> layer;
    if (line)
      layer = std::make_unique<TIELineLayer>(nullptr);
    else
      layer = std::make_unique<TIEPolylineLayer>(nullptr);
    bool loaded = false;
    Guarded([&] {
      if (pass == 0) {
        layer->LoadFromStream(&s);
      } else {
        s.SetPosition(2);
        if (line)
          static_cast<TIELineLayer*>(layer.get())->LoadKindPart(&s, version);
        else
          static_cast<TIEPolylineLayer*>(layer.get())->LoadKindPart(&s, version);
      }
      loaded = true;
    });
    if (!loaded) continue;
    Guarded([&] { layer->Update(); });
    TMemoryStream out;
    Guarded([&] { layer->SaveToStream(&out, false, IELayersRawPixels); });
  }
}

// The raw bitmap buffer "TIEBITMAPRAW", from memory of known length and from a stream.
void FuzzRawBuffer(const uint8_t* Data, size_t Size) {
  {
    TIEBitmap bitmap;
    Guarded([&] { bitmap.LoadRAWFromBufferOrStream(Data, int64_t(Size), nullptr); });
  }
  TIEBitmap bitmap;
  TFuzzStream s(Data, Size);
  Guarded([&] { bitmap.LoadRAWFromBufferOrStream(nullptr, 0, &s); });
}

// A stream of bytes that cannot seek or tell its length, as a decompression stream.
class TFuzzForwardStream : public TStream {
public:
  TFuzzForwardStream(const uint8_t* Data, size_t Size) : fData(Data), fSize(int64_t(Size)) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::max<int64_t>(0, std::min(count, fSize - fPos));
    if (n > 0) std::memcpy(buffer, fData + fPos, size_t(n));
    fPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { throw EIEException("The stream cannot seek"); }

private:
  const uint8_t* fData;
  int64_t fSize;
  int64_t fPos = 0;
};

// A stored virtual image list, as the collections' snapshots hold it: from memory, then through a
// stream that cannot tell its length (a decompression stream) into the same list, which each load
// replaces; every image loaded is read back and the list saved again.
void FuzzVirtualImageList(const uint8_t* Data, size_t Size) {
  TIEVirtualImageList list("fuzz", false);
  for (bool forward : {false, true}) {
    Guarded([&] {
      bool loaded = false;
      if (forward) {
        TFuzzForwardStream s(Data, Size);
        loaded = list.LoadFromStream(&s, {}, nullptr);
      } else {
        TFuzzStream s(Data, Size);
        loaded = list.LoadFromStream(&s, {}, nullptr);
      }
      if (!loaded) return;
      for (int32_t i = 0; i < list.ImageCount(); ++i) {
        TIEBitmap bitmap;
        list.CopyToIEBitmap(list.GetImageFromIndex(i), &bitmap);
        TIEBitmapOrigin origin;
        list.GetAlphaBits(list.GetImageFromIndex(i), origin);
      }
      TMemoryStream again;
      list.SaveToStream(&again, {}, nullptr);
    });
  }
}

// A packed DIB (header, palette or masks, pixels), as pasted from the clipboard.
void FuzzDib(const uint8_t* Data, size_t Size) {
  TIEBitmap bitmap;
  const TIEPackedDIB dib(Data, Data + Size);
  Guarded([&] { bitmap.CopyFromDIB(dib); });
}

// A video frame: byte 0 picks the layout, bytes 1 and 2 the size (1..256 a side), byte 3 the
// row order (bit 0) and the NV12 stride (bit 1 clear: the default, else bits 2-7 times 4); the
// rest is the frame.
void FuzzYuv(const uint8_t* Data, size_t Size) {
  static const char* const kCodes[] = {"UYVY", "UYNV", "cyuv", "YVYU", "YUY2", "YUNV", "IYU1", "IYU2",
                                       "Y41P", "Y211", "CLJR", "YVU9", "YV12", "I420", "IYUV", "NV12"};
  if (Size < 4) return;
  const char* code = kCodes[Data[0] % 16];
  const int32_t width = 1 + Data[1];
  const int32_t height = 1 + Data[2];
  const bool topDown = Data[3] & 1;
  const int32_t stride = Data[3] & 2 ? (Data[3] >> 2) * 4 : 0;
  const uint8_t* bits = Data + 4;
  const int64_t bitsSize = int64_t(Size) - 4;
  TIEBitmap bitmap;
  Guarded([&] {
    if (!bitmap.Allocate(width, height, ie24RGB)) return;
    const uint32_t fourCC = IEGetLE32(code);
    if (fourCC == IEFourCC("NV12"))
      _IENV12ToRGB(bits, bitsSize, &bitmap, topDown, stride);
    else
      _IEYUVFrameToRGB(fourCC, bits, bitsSize, &bitmap, topDown);
  });
}

// The dictionary's JSON and XML readers (the first character picks the dialect); what was read
// is written back in both forms.
void FuzzDictionary(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  Guarded([&] {
    TIEDictionaryParser parser(text);
    std::unique_ptr<TIEDictionary> dict = parser.Parse();
    if (!dict) return;
    dict->Dump(ieplJSON);
    dict->Dump(ieplXML);
    dict->Dump(ieplStructure);
  });
}

// Formatted text of a text layer; what reads must survive our own writer unchanged.
void FuzzRtf(const uint8_t* Data, size_t Size) {
  Guarded([&] {
    const TIERtfDocument doc = IEReadRtf(std::string(reinterpret_cast<const char*>(Data), Size));
    if (!(IEReadRtf(IEWriteRtf(doc)) == doc)) std::abort();
  });
}

// A text layer's record (as the layered stream hands it over); what loads must save and load back
// the same.
void FuzzTextLayerRecord(const uint8_t* Data, size_t Size) {
  Guarded([&] {
    TFuzzStream in(Data, Size);
    TIETextLayer layer(nullptr);
    layer.LoadFromStream(&in);
    TMemoryStream out;
    layer.SaveToStream(&out, false, IELayersRawPixels);
    out.SetPosition(0);
    TIETextLayer again(nullptr);
    again.LoadFromStream(&out);
    if (again.Text() != layer.Text() || again.RichText() != layer.RichText()) std::abort();
  });
}

// A settings file through the ini reader, then the same bytes as the registry store.
void FuzzIni(const uint8_t* Data, size_t Size) {
  TStringList sections;
  Guarded([&] {
    const std::string name = WriteScratch("fuzz.ini", Data, Size);
    TIniFile ini(name);
    ini.ReadSections(sections);
    TStringList values;
    for (int32_t i = 0; i < sections.Count() && i < 64; ++i) {
      const std::string section = sections.Strings(i);
      ini.ReadSectionValues(section, values);
      TStringList keys;
      ini.ReadSection(section, keys);
      for (int32_t k = 0; k < keys.Count() && k < 64; ++k) {
        ini.ReadString(section, keys.Strings(k), "");
        ini.ReadInteger(section, keys.Strings(k), 0);
        ini.ReadFloat(section, keys.Strings(k), 0);
      }
    }
  });
  Guarded([&] {
    const std::string store = TRegistry::RegistryFileName();
    fs::create_directories(fs::path(store).parent_path());
    {
      std::ofstream out(store, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
    }
    TRegistry reg;
    for (int32_t i = 0; i < sections.Count() && i < 64; ++i) {
      if (!reg.OpenKeyReadOnly("\\" + sections.Strings(i))) continue;
      TStringList names;
      reg.GetValueNames(names);
      for (int32_t k = 0; k < names.Count() && k < 64; ++k) {
        const std::string name = names.Strings(k);
        reg.GetDataSize(name);
        Guarded([&] { reg.ReadString(name); });
        Guarded([&] { reg.ReadInteger(name); });
        Guarded([&] { reg.ReadFloat(name); });
        Guarded([&] { reg.ReadDateTime(name); });
        uint8_t buffer[256];
        Guarded([&] { reg.ReadBinaryData(name, buffer, int32_t(sizeof(buffer))); });
      }
    }
    reg.CloseKey();
  });
}

// The resource directory of a Windows program file, walked through every query.
void FuzzResources(const uint8_t* Data, size_t Size) {
  const std::string name = WriteScratch("fuzz.exe", Data, Size);
  TIEResourceExtractor res(name);
  for (int32_t t = 0; t < res.TypesCount(); ++t) {
    res.GetFriendlyTypes(t);
    const bool group = res.GetIsGroup(t);
    for (int32_t n = 0; n < res.GetNamesCount(t) && n < 256; ++n) {
      res.GetNames(t, n);
      int64_t length = 0;
      res.GetBuffer(t, n, length);
      int32_t groupType = 0, groupIndex = 0, frameIndex = 0;
      if (res.GetIsGrouped(t)) res.GetGroupAndFrame(t, n, groupType, groupIndex, frameIndex);
      if (!group) continue;
      const int32_t frames = res.GetGroupCountFrames(t, n);
      for (int32_t f = 0; f < frames && f < 256; ++f) {
        res.GetGroupFrameWidth(t, n, f);
        res.GetGroupFrameHeight(t, n, f);
        res.GetGroupFrameDepth(t, n, f);
        res.GetGroupFrameName(t, n, f);
        res.GetFrameBuffer(t, n, f, length);
      }
    }
  }
  int64_t length = 0;
  res.GetBuffer("GroupIcon", "#1", length);
}

// Base64 text and BMP run-length data (byte 0: RLE4 or RLE8 and the row width), plus the
// ASCII85, run-length and Base64 encoders over the same bytes into outputs of their stated bound.
void FuzzCodings(const uint8_t* Data, size_t Size) {
  {
    TFuzzStream s(Data, Size);
    TMemoryStream out;
    Guarded([&] { IEDecodeBase64Stream(&s, &out); });
  }
  if (Size >= 1) {
    struct TRows {
      int32_t Width;
      std::vector<uint8_t> Last;
    } rows{1 + Data[0] % 97, {}};
    TIERLEDecodeTarget target;
    target.Width = rows.Width;
    target.Rows = 1 + (Data[0] >> 2) % 64;
    target.Context = &rows;
    target.PutRow = [](void* Context, int32_t, const uint8_t* Indexes) {
      auto* r = static_cast<TRows*>(Context);
      r->Last.assign(Indexes, Indexes + r->Width);
    };
    Guarded([&] { IEDecodeRLE(Data + 1, int64_t(Size) - 1, Data[0] & 1 ? 4 : 8, target); });
  }
  const int32_t count = int32_t(std::min<size_t>(Size, 1 << 16));
  {
    std::vector<uint8_t> out(size_t(IEASCII85EncodeBound(count)));
    const uint8_t* in = Data;
    uint8_t* o = out.data();
    int32_t total = 0;
    IEASCII85EncodeBuffer(in, count, o, total);
  }
  {
    std::vector<uint8_t> out(size_t(IERunLengthEncodeBound(count)));
    IERunLengthEncode(Data, count, out.data());
  }
  {
    // Encoded and decoded again, the bytes must come back.
    TFuzzStream s(Data, size_t(count));
    TMemoryStream text, back;
    IEEncodeBase64Stream(&s, &text, 76);
    text.SetPosition(0);
    IEDecodeBase64Stream(&text, &back);
    if (back.Size() != count || (count && std::memcmp(back.Memory(), Data, size_t(count)) != 0)) std::abort();
  }
}

// A zlib stream, with the output capped as the PNG and parameter readers cap it.
void FuzzInflate(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> out;
  const int32_t size = int32_t(std::min<size_t>(Size, INT32_MAX));
  Guarded([&] { IEInflateBuffer(Data, size, out, 0, 64 << 20); });
}

// Metafile headers (WMF, placeable WMF, EMF, EMF+): our own parser over the bytes, then a
// metafile opened from a stream as the import does (its header read again).
void FuzzMetafile(const uint8_t* Data, size_t Size) {
  TIEMetafileHeader h;
  IEReadMetafileHeader(Data, int64_t(Size), h);
  Guarded([&] {
    TFuzzStream s(Data, Size);
    TIEMetafile m(&s);
  });
}

// Metafile playback: the bytes, taken as a WMF or EMF, are played by the metafile libraries and
// painted into a small bitmap.
void FuzzMetafilePlay(const uint8_t* Data, size_t Size) {
  IEEnsureGuiApplication();
  Guarded([&] {
    TFuzzStream s(Data, Size);
    TIEMetafile m(&s);
    if (!m.Handle()) return;
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(48, 48);
    TIECanvas c(b.Canvas());
    c.Draw(&m, 0, 0, 48, 48);
  });
}

// The cursor resource reader (the rotation cursor beside the program), then a turn of its masks.
void FuzzCursor(const uint8_t* Data, size_t Size) {
  Guarded([&] {
    const TIECursorImage c = IEReadCursor(Data, int64_t(Size));
    std::vector<uint8_t> out;
    int32_t w = 0, h = 0;
    IERotateMaskBits(c.AndMask.data(), c.Width, c.Height, h, w, out, true, 1, 30, 32, 1);
  });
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

// The layered stream (".pxl" files, layer undo snapshots, the layer clipboard) read into a fresh
// view, replacing its layers and then appended on top of them.
void FuzzLayersStream(const uint8_t* Data, size_t Size) {
  IEEnsureGuiApplication();
  TVevozAdView view;
  for (const bool append : {false, true}) {
    TFuzzStream s(Data, Size);
    Guarded([&] { view.LayersLoadFromStream(&s, append, nullptr); });
  }
}

// The records of shape and angle layers, as the layered stream hands them over: the first byte
// picks the kind; a loaded angle then recomputes its geometry and its label.
void FuzzLayerRecords(const uint8_t* Data, size_t Size) {
  if (Size < 1) return;
  IEEnsureGuiApplication();
  const TIELayerKind kind = (Data[0] & 1) ? ielkAngle : ielkShape;
  TFuzzStream s(Data + 1, Size - 1);
  std::unique_ptr<TIELayer> layer = IECreateLayer(kind, nullptr);
  Guarded([&] {
    layer->LoadFromStream(&s);
    layer->Update();
    (void)layer->GetDescription();
    (void)layer->Width();
  });
}

// A property list (the Name=Value lines GetProperties writes and SetProperties reads) applied to
// a fresh layer of the kind the first byte names, which is then measured and listed again.
void FuzzLayerProperties(const uint8_t* Data, size_t Size) {
  if (Size < 1) return;
  IEEnsureGuiApplication();
  const TIELayerKind kind = TIELayerKind(Data[0] % 6);
  std::unique_ptr<TIELayer> layer = IECreateLayer(kind, nullptr);
  TStringList props;
  props.SetText(std::string(reinterpret_cast<const char*>(Data + 1), Size - 1));
  Guarded([&] {
    layer->SetProperties(&props);
    layer->Update();
    (void)layer->GetDescription();
    (void)layer->Width();
    TStringList back;
    layer->GetProperties(&back);
  });
}

void RemoveScratch() {
  std::error_code ec;
  if (!ScratchDir().empty()) fs::remove_all(ScratchDir(), ec);
}

} // namespace

// The program's own text files (translation table, recent list, extension list) and its settings
// store, read the way the main window reads them at start.
void FuzzAppFiles(const uint8_t* Data, size_t Size) {
  Guarded([&] {
    const std::string name = WriteScratch("transl.dt", Data, Size);
    if (LoadTranslationTable(name)) {
      for (int32_t i = 0; i < LanguageCount(); ++i) LanguageName(i);
      SelectLanguage("de");
      SelectLanguageColumn(LanguageCount() - 1);
      Translate("File");
      Translate("");
    }
    ClearTranslationTable();
    TRecentFiles recent;
    recent.LoadFromFile(name);
    recent.Add("/x/y.png");
    TSupportedExtensions ext;
    ext.LoadFromFile(name);
    ext.Contains("a.png");
  });
  Guarded([&] {
    const std::string store = TRegistry::RegistryFileName();
    fs::create_directories(fs::path(store).parent_path());
    {
      std::ofstream out(store, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
    }
    TAppSettings settings;
    LoadSettings(settings);
  });
}

const std::vector<TIEFuzzTarget>& IEFuzzTargets() {
  static const std::vector<TIEFuzzTarget> targets = {
      {"detect", FuzzDetect},
      {"bmp", FuzzBmp},
      {"ico", FuzzIco},
      {"png", FuzzPng},
      {"pnm", FuzzPnm},
      {"gif", FuzzGif},
      {"gif_frames", FuzzGifFrames},
      {"pcx", FuzzPcx},
      {"dcx", FuzzDcx},
      {"tga", FuzzTga},
      {"psd", FuzzPsd},
      {"wbmp", FuzzWbmp},
      {"bmpraw", FuzzBmpRaw},
      {"jpeg", FuzzJpeg},
      {"jpeg_tools", FuzzJpegTools},
      {"jpeg2000", FuzzJpeg2000},
      {"dicom", FuzzDicom},
      {"dicom_codings", FuzzDicomCodings},
      {"tiff", FuzzTiff},
      {"tiff_pages", FuzzTiffPages},
      {"tiff_handler", FuzzTiffHandler},
      {"exif", FuzzExif},
      {"maker_note", FuzzMakerNote},
      {"ccitt", FuzzCcitt},
      {"lzw", FuzzLzw},
      {"params_stream", FuzzParamsStream},
      {"params_only", FuzzParamsOnly},
      {"multibitmap_snapshot", FuzzMultiBitmapSnapshot},
      {"mio", FuzzMio},
      {"raw_buffer", FuzzRawBuffer},
      {"virtual_image_list", FuzzVirtualImageList},
      {"dib", FuzzDib},
      {"yuv", FuzzYuv},
      {"dictionary", FuzzDictionary},
      {"ini", FuzzIni},
      {"resources", FuzzResources},
      {"codings", FuzzCodings},
      {"inflate", FuzzInflate},
      {"metafile", FuzzMetafile},
      {"metafile_play", FuzzMetafilePlay},
      {"cursor", FuzzCursor},
      {"selection_points", FuzzSelectionPoints},
      {"app_files", FuzzAppFiles},
      {"layers_stream", FuzzLayersStream},
      {"layer_records", FuzzLayerRecords},
      {"layer_properties", FuzzLayerProperties},
      {"polyline_points", FuzzPolylinePoints},
      {"line_records", FuzzLineRecords},
      {"rtf", FuzzRtf},
      {"text_layer_record", FuzzTextLayerRecord},
  };
  return targets;
}

TIEFuzzEntry IEFuzzFind(const std::string& Name) {
  for (const TIEFuzzTarget& t : IEFuzzTargets())
    if (Name == t.Name) return t.Entry;
  return nullptr;
}

void IEFuzzSetUp() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/pixmora-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    ScratchDir() = pattern;
    std::atexit(RemoveScratch);
    // The registry store lives in the scratch folder, never in the user's configuration.
    setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    IEStartUtilityUnit();
    GetGlobalSettings()->SetMaxImagePixels(IEFuzzMaxImagePixels);
    // One thread: a finding must not depend on how bands were scheduled, and the fuzzer's own
    // job count decides how many cores are busy.
    GetGlobalSettings()->SetImageProcMaxThreads(1);
  });
}
