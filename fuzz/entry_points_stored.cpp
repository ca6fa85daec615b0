// The fuzz entries of stored forms: image collections, raw bitmap buffers, dictionaries and
// the codings of the streams (see entry_points.h).
#include "entry_points_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "io/multi_bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "codecs/bmp_format.h"
#include "core/dictionary.h"
#include "core/stream_io.h"
#include "io/buffered_streams.h"
#include "io/print_preview_params.h"
#include "components/vevozad_mio.h"
#include "platform/rtl/streams.h"

namespace fuzzentry {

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

// The "IEPP" print-preview settings; what was read is written back and read by name.
void FuzzPrintPreviewParams(const uint8_t* Data, size_t Size) {
  TIOPrintPreviewParams p;
  TFuzzStream s(Data, Size);
  Guarded([&] { p.LoadFromStream(&s); });
  TMemoryStream out;
  p.SaveToStream(&out);
  for (const char* name : {"POSITION", "HEADINGCOLOR", "GAMMA", "PRINTSELECTED"})
    p.SetProperty(name, p.GetProperty(name));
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

} // namespace fuzzentry
