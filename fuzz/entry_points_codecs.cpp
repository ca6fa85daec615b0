// The fuzz entries of the image readers (see entry_points.h).
#include "entry_points_internal.h"
#include "platform/rtl/endian.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/codec_pixels.h"
#include "bitmap/mask.h"
#include "bitmap/yuv.h"
#include "codecs/bmp.h"
#include "codecs/bmpraw.h"
#include "codecs/extra/crw_heap.h"
#include "codecs/extra/dicom.h"
#include "codecs/extra/imagemagick.h"
#include "codecs/extra/jpeg2000.h"
#include "codecs/extra/raw.h"
#include "codecs/extra/wic.h"
#include "codecs/gif.h"
#include "codecs/jpeg_high_precision.h"
#include "codecs/pcx.h"
#include "codecs/psd.h"
#include "codecs/tga.h"
#include "codecs/wbmp.h"
#include "core/file_types.h"
#include "core/progress.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/dicom_tags.h"
#include "io/gif_frame_reader.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/psd_layers.h"
#include "layers/image_layer.h" // the layers of TPSDLayerList
#include "platform/rtl/streams.h"

namespace fuzzentry {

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
  TFuzzStream s(Data, Size);
  Guarded([&] {
    ReadBMPStream(&s, &bitmap, &params,
                  {.BlockSize = int64_t(Size), .NoFileHeader = true, .Progress = &progress});
  });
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
  Guarded([&] { ReadPCXStream(&s, nullptr, &params, {.Preview = true, .Progress = &progress}); });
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
    Guarded([&] {
      ReadGIFStream(
          &s, &bitmap, &params,
          {.ParamsOnly = pass == 2, .Progress = &progress, .FrameCount = &count, .AlphaMask = &mask});
    });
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
// its layers in their stored pixel formats made into the view's layers (masks over their layers),
// then its parameters alone.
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
    Guarded([&] { PSDLayersFromRecords(layers); });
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

// Frames 0 and 1 of a multi-image reader, the second in the native pixel format: Read gets a fresh
// bitmap, parameters and progress for each, and the index.
template <typename F>
void ReadFramesZeroAndOne(F&& Read) {
  for (int32_t index : {0, 1}) {
    TIEBitmap bitmap;
    TIOParams params;
    params.SetImageIndex(index);
    params.SetNativePixelFormat(index == 1);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    Read(bitmap, params, progress, index);
  }
}

// The codec bridge: the content test, the frame count, frames 0 and 1 in both pixel-format modes
// (DDS, HD Photo, HEIF and AVIF, WebP and our own formats behind it), and the component's load.
void FuzzWic(const uint8_t* Data, size_t Size) {
  for (int32_t id : {iofDDS, iofHDP, iofHEIF, iofWEBP, iofWIC}) {
    TFuzzStream s(Data, Size);
    Guarded([&] { TryWICStream(&s, id); });
  }
  {
    TFuzzStream s(Data, Size);
    Guarded([&] { GetWICImageCount(&s, 0); });
  }
  ReadFramesZeroAndOne([&](TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress, int32_t) {
    TFuzzStream s(Data, Size);
    Guarded([&] { ReadWICStream(&s, 0, &bitmap, &params, progress, false); });
  });
  TVevozAdIO io;
  TFuzzStream s(Data, Size);
  Guarded([&] { io.LoadFromStreamWIC(&s, 0); });
}

// The ImageMagick plug-in (when the library is installed): the content tests, the page count, and
// the parameters-only and full reads of frames 0 and 1 (the library parses; this covers our
// handing over of the bytes and our use of what it answers).
void FuzzImageMagick(const uint8_t* Data, size_t Size) {
  if (!TIEMiscPluginsImageMagick::IsAvailable(false)) return;
  for (int32_t id : {8193, 8206, 8220, 8221, 8222}) {
    TFuzzStream s(Data, Size);
    Guarded([&] { ImageMagickTryStream(&s, id); });
  }
  {
    TFuzzStream s(Data, Size);
    Guarded([&] { ImageMagickImageCount(&s); });
  }
  ReadFramesZeroAndOne([&](TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress, int32_t index) {
    TFuzzStream s(Data, Size);
    Guarded([&] { ImageMagickReadStream(&s, &bitmap, &params, progress, index == 1); });
    TFuzzStream s2(Data, Size);
    Guarded([&] { ImageMagickReadStream(&s2, &bitmap, &params, progress, false); });
  });
}

// A Canon CRW heap: the metadata walk and the walk for the largest stored JPEG.
void FuzzCrwHeap(const uint8_t* Data, size_t Size) {
  {
    TIOParams params;
    TFuzzStream s(Data, Size);
    Guarded([&] { ReadCRWMetadata(&s, &params); });
  }
  TIEBitmap bitmap;
  TFuzzStream s(Data, Size);
  Guarded([&] { ReadCRWJpegStream(&bitmap, &s); });
}

// Camera RAW through libraw from memory: the content test, the parameters-only read and the
// image in both engines that reach libraw (the bridge's processor route and the argument-driven
// decoder, in 8 and 16 bits, the second with an embedded preview asked for), and the component.
void FuzzRaw(const uint8_t* Data, size_t Size) {
  TIEGlobalSettings* g = GetGlobalSettings();
  const TIEImagingEngine configured = g->CameraRawEngine();
  for (TIEImagingEngine engine : {ieenAuto, ieenLegacy}) {
    g->SetCameraRawEngine(engine);
    {
      TFuzzStream s(Data, Size);
      Guarded([&] { TryRAWStream(&s); });
    }
    for (int32_t pass : {0, 1, 2}) {
      TIEBitmap bitmap;
      TIOParams params;
      params.SetNativePixelFormat(pass == 2);
      params.SetRAW_GetEmbeddedJpeg(pass == 2);
      params.SetRAW_HalfSize(pass != 1);
      bool aborting = false;
      TProgressRec progress;
      progress.Aborting = &aborting;
      TFuzzStream s(Data, Size);
      Guarded([&] { ReadRAWStream(&s, &bitmap, &params, progress, pass == 0); });
    }
  }
  g->SetCameraRawEngine(configured);
  TVevozAdIO io;
  TFuzzStream s(Data, Size);
  Guarded([&] { io.LoadFromStreamRAW(&s); });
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
// readers.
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

// 12-bit and lossless JPEG through dcmtk's IJG decoders: the samples alone, then the JPEG reader's
// path (native formats and RGB), as a file and as a DICOM frame would reach them.
void FuzzJpegHighPrecision(const uint8_t* Data, size_t Size) {
  TIEJpegSamples samples;
  std::string why;
  Guarded([&] { IEDecodeJpegSamples(Data, Size, samples, why); });
  for (bool native : {true, false}) {
    TFuzzStream s(Data, Size);
    TIEBitmap bitmap;
    TIOParams params;
    TProgressRec progress;
    Guarded([&] { IEReadHighPrecisionJpeg(&s, &bitmap, &params, progress, native, false); });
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

} // namespace fuzzentry
