// Photoshop reader: header, colour mode data, image resources, the merged image and the colour
// handling of what was read.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bitmap/alpha_compose.h"
#include "bitmap/bitmap.h"
#include "bitmap/icc.h"
#include "codecs/exif.h"
#include "codecs/jpeg.h"
#include "codecs/psd_read_internal.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "io/iptc.h"
#include "io/stream_position_guard.h"
#include "core/image_size_limit.h"
#include "platform/rtl/streams.h"

// Compares exactly four bytes, so Key needs no terminating zero but must have four readable bytes,
// blanks included: "mul " matches and "mul" followed by a zero byte does not.
TIERenderOperation BlendKeyToOperation(const char* Key) {
  for (const TPSDBlendKey& k : kPSDBlendKeys)
    if (std::memcmp(k.Key, Key, 4) == 0) return k.Operation;
  return ielNormal;
}

bool TryPSDStream(TStream* Stream) {
  if (!Stream) return false;
  bool ok = false;
  try {
    TIEStreamPositionGuard keep(Stream);
    uint8_t b[kPSDHeaderSize];
    // A stream with fewer than 26 bytes left gives a short count and so the answer false. The
    // sides are not looked at here, which means ReadHeader can still refuse a document that passes
    // this test.
    if (Stream->Read(b, kPSDHeaderSize) == kPSDHeaderSize) {
      TPSDHeader h;
      h.Read(b);
      ok = h.Acceptable();
    }
  } catch (...) {
    ok = false;
  }
  return ok;
}

namespace {

void ReadHeader(TPSDReaderContext& C) {
  uint8_t b[kPSDHeaderSize];
  C.In->Read(b, kPSDHeaderSize, "the header");
  C.header.Read(b);
  const TPSDHeader& h = C.header;
  if (!h.Acceptable())
    throw EPSDFailure("PSD: not a Photoshop header (version " + PSDNum(h.Version) + ", " + PSDNum(h.Channels) +
                      " channels, depth " + PSDNum(h.Depth) + ", mode " + PSDNum(h.Mode) + ")");
  // The limit depends on the version, so the header is decoded and accepted first. Once this check
  // has passed, rows and columns fit an int32_t, which the casts in SetParams rely on.
  const int64_t maxSide = C.MaxSide();
  if (h.Rows < 1 || h.Columns < 1 || h.Rows > maxSide || h.Columns > maxSide)
    throw EPSDFailure("PSD: " + PSDNum(h.Columns) + " x " + PSDNum(h.Rows) + " pixels (sides of 1 to " +
                      PSDNum(maxSide) + (h.IsPSB() ? " in a PSB)" : " in a PSD)"));
}

// Runs before the image resources are read: the 96 dpi set here is a default that a resolution
// resource replaces later.
void SetParams(TPSDReaderContext& C) {
  TIOParams* p = C.IOParams;
  const TPSDHeader& h = C.header;
  p->SetImageCount(1);
  p->SetWidth(int32_t(h.Columns));
  p->SetOriginalWidth(int32_t(h.Columns));
  p->SetHeight(int32_t(h.Rows));
  p->SetOriginalHeight(int32_t(h.Rows));
  p->SetBitsPerSample(h.Depth);
  p->SetSamplesPerPixel(h.Channels);
  p->SetDpiX(96);
  p->SetDpiY(96);
}

void ReadColorModeData(TPSDReaderContext& C) {
  const int64_t len = C.In->Length(false, "the colour mode data");
  // Only a block of exactly 768 bytes is kept as a palette; data of any other length are skipped,
  // which leaves the stream at the image resources either way.
  if (len == kPSDColorTableSize) {
    C.colormap.resize(size_t(len));
    C.In->Read(C.colormap.data(), len, "the colour table");
  } else {
    C.In->Skip(len, "the colour mode data");
  }
  // -1 stands for no transparent palette entry. It has to be set before ReadResources, where the
  // transparency index resource may replace it.
  C.transpindex = -1;
}

// Decodes the JPEG behind the 28-byte thumbnail header into EXIF_Bitmap; the caller has checked
// that Size covers that header. The decoder gets parameters and an abort flag of its own, so the
// thumbnail neither overwrites the document's values nor aborts the whole read when it is damaged.
void LoadThumbnail(TPSDReaderContext& C, const uint8_t* Data, int64_t Size) {
  TIOParams* p = C.IOParams;
  TMemoryStream ms;
  ms.Write(Data + kPSDThumbnailHeaderSize, Size - kPSDThumbnailHeaderSize);
  ms.SetPosition(0);
  if (!p->EXIF_Bitmap()) p->SetEXIF_Bitmap(std::make_unique<TIEBitmap>());
  TIOParams tmp;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  ReadJpegFromStream(&ms, p->EXIF_Bitmap(), &tmp, {.Progress = &rec});
  if (aborting) return;
  // Only when a thumbnail was asked for does it become the result. The two flags then make Read
  // pass over the merged image and keep it from forcing the layers to load.
  if (p->GetThumbnail() && C.MergedBitmap) {
    C.LoadLayers = false;
    C.MergedBitmap->Assign(p->EXIF_Bitmap());
    C.thumbnailLoaded = true;
  }
}

void HandleResource(TPSDReaderContext& C, uint16_t Id, const std::vector<uint8_t>& D) {
  TIOParams* p = C.IOParams;
  const int64_t size = int64_t(D.size());
  switch (Id) {
  case kPSDResResolution:
    if (size >= 16) {
      // Resolutions are 16.16 fixed-point numbers, and the division drops the fraction: 4718592 /
      // 65536 is 72, and a stored 72.5 also gives 72. The vertical value starts at byte 8.
      p->SetDpiX(int32_t(IEGetBE32(D.data()) / 65536));
      p->SetDpiY(int32_t(IEGetBE32(D.data() + 8) / 65536));
    }
    break;
  case kPSDResIPTC:
    p->IPTC_Info()->LoadFromStandardBuffer(D.data(), int32_t(size));
    break;
  case kPSDResThumbnail:
    if (size >= kPSDThumbnailHeaderSize) LoadThumbnail(C, D.data(), size);
    break;
  case kPSDResICCProfile:
    p->InputICCProfile()->LoadFromBuffer(D.data(), int32_t(size));
    // Records only that a profile resource was present. Whether the profile can be used is checked
    // in ConvertColors, before any conversion.
    C.hasICC = true;
    break;
  case kPSDResTransparencyIndex:
    if (size >= 2) C.transpindex = IEGetBE16(D.data());
    break;
  case kPSDResAlphaIdentifiers:
    C.alphaIds.clear();
    // Reads whole 4-byte identifiers and ignores a remainder: 10 bytes give two entries. Their
    // order matters, because ReadMergedImage derives the alpha channel from the position of the
    // entry 0.
    for (int64_t i = 0; i + 4 <= size; i += 4)
      C.alphaIds.push_back(IEGetBE32(D.data() + i));
    break;
  case kPSDResVersionInfo:
    if (size >= 5) p->SetPSD_HasMergedImage(D[4] != 0);
    break;
  case kPSDResEXIF:
    if (p->GetMetaData()) {
      // Loading EXIF data may change the resolution, so the values held before are put back and
      // the document's own resolution wins.
      const int32_t dx = p->DpiX(), dy = p->DpiY();
      if (IELoadEXIFFromStandardBuffer(D.data(), int32_t(size), p, false)) {
        p->SetDpiX(dx);
        p->SetDpiY(dy);
      }
    }
    break;
  case kPSDResXMP:
    p->SetXMP_Info(std::string(D.begin(), D.end()));
    break;
  default:
    break;
  }
}

void ReadResources(TPSDReaderContext& C) {
  TPSDInput& in = *C.In;
  const int64_t len = in.Length(false, "the image resources");
  const int64_t end = in.Position() + len;
  // 12 bytes is the smallest block: signature 4, id 2, an empty name with its pad 2, size 4.
  while (in.Position() + 12 <= end) {
    // Blocks start at even positions of the file.
    if (in.Position() & 1) in.Skip(1, "a resource pad");
    char sig[4];
    in.Read(sig, 4, "a resource signature");
    if (std::memcmp(sig, kPSDResourceSignature, 4) != 0) break;
    const uint16_t id = in.U16("a resource id");
    const uint8_t nameLen = in.U8("a resource name");
    // The length byte and the name together fill an even number of bytes. An empty name skips 1
    // pad byte; a name of 3 needs none, since 1 + 3 is already even.
    in.Skip(nameLen + ((nameLen + 1) & 1), "a resource name");
    const int64_t size = in.U32("a resource size");
    // The size is checked against the rest of the section before the buffer is allocated, so a
    // false length cannot ask for more memory than the section is long.
    if (size <= 0 || size > end - in.Position()) break;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    in.Read(data.data(), size, "a resource");
    try {
      HandleResource(C, id, data);
    } catch (const EPSDFailure&) {
      // A failure of the document itself must reach Read and end the reading; only the errors of
      // the metadata parsers are dropped.
      throw;
    } catch (const std::exception&) {
      // Metadata that its own parser refuses leaves the picture readable.
    }
  }
  // Goes to the end given by the section length however the loop ended, because the layer section
  // is read from exactly this position.
  in.Seek(end, "the end of the image resources");
}

// The merged image of a document with transparency is stored composed over white; the colours
// are taken back to what they were under their alpha, as other readers show them.
void RemoveWhiteMatte(TIEBitmap& B) {
  TIEBitmap* alpha = B.AlphaChannelOpt();
  if (!alpha || B.PixelFormat() != ie24RGB) return;
  for (int32_t y = 0; y < B.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(B.GetScanLine(y));
    const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(y));
    for (int32_t x = 0; x < B.Width(); ++x) {
      // With alpha 0 nothing of the colour is left and the formula would divide by zero; with 255
      // the stored colour is already the true one.
      if (a[x] == 0 || a[x] == 255) continue;
      for (int k = 0; k < 3; ++k) {
        // Solves stored = colour * alpha / 255 + 255 - alpha for the colour. With alpha 128 and a
        // stored 177 it is (177 + 128 - 255) * 255 / 128 = 99. A stored 100 is darker than that
        // alpha allows over white and comes out negative, hence the clamp.
        const int32_t v = (int32_t(p[3 * x + k]) + a[x] - 255) * 255 / a[x];
        p[3 * x + k] = uint8_t(std::clamp(v, 0, 255));
      }
    }
  }
}

// The merged image composed over white loses colour under low alpha. A document whose one layer
// is that very picture (over the whole canvas, shown as it is: normal, opaque, visible) keeps the
// colours exact there, as Photoshop and our writer store a picture with transparency: the layer is
// taken when its alpha is the merged image's and its colours composed over white are the merged
// colours (within one level: writers round their own way). True when it was taken.
bool TakeWholeLayer(TPSDReaderContext& C, TIEBitmap& Merged) {
  // Needs the layer still in the format it was read in, so it has to run before Read converts the
  // layers' colours. Any difference returns false before Merged is changed, and the caller then
  // falls back on RemoveWhiteMatte.
  if (!C.layers || C.layers->size() != 1) return false;
  const TPSDLayer& l = C.layers->front();
  TIEBitmap* b = l.Bitmap;
  TIEBitmap* la = b ? b->AlphaChannelOpt() : nullptr;
  TIEBitmap* ma = Merged.AlphaChannelOpt();
  if (l.IsMask || !b || !la || !ma || !l.Visible || l.Operation != ielNormal || l.Opacity < 1.0 || l.PosX != 0 ||
      l.PosY != 0 || b->Width() != Merged.Width() || b->Height() != Merged.Height() ||
      b->PixelFormat() != Merged.PixelFormat() || Merged.PixelFormat() != ie24RGB)
    return false;
  for (int32_t y = 0; y < Merged.Height(); ++y) {
    const auto* lc = static_cast<const uint8_t*>(b->GetScanLine(y));
    const auto* mc = static_cast<const uint8_t*>(Merged.GetScanLine(y));
    const auto* lal = static_cast<const uint8_t*>(la->GetScanLine(y));
    const auto* mal = static_cast<const uint8_t*>(ma->GetScanLine(y));
    for (int32_t x = 0; x < Merged.Width(); ++x) {
      if (lal[x] != mal[x]) return false;
      const int32_t a = mal[x];
      for (int k = 0; k < 3; ++k) {
        // Where alpha is 0 the composed value is white whatever the layer holds, so such pixels
        // always agree in colour if the merged image is white there. These are the colours only
        // the layer can supply.
        const int32_t over = IEComposeOnBackground(lc[3 * x + k], 255, a);
        if (std::abs(over - int32_t(mc[3 * x + k])) > 1) return false;
      }
    }
  }
  Merged.AssignEx(b, false);
  return true;
}

void ReadMergedImage(TPSDReaderContext& C, TProgressRec& Progress) {
  TPSDInput& in = *C.In;
  const TPSDHeader& h = C.header;
  const uint16_t compression = in.U16("the merged image compression");
  const int64_t rows = h.Rows, cols = h.Columns;
  const int64_t rowLen = PSDRowLength(cols, h.Depth);
  // The channels follow one another, each with all its rows, so the row source and the progress
  // count rows over all channels: 1000 rows of 4 channels make 4000.
  const int64_t allRows = rows * h.Channels;
  if (PSDPixelFormat(h.Depth, h.Mode) == ieNull)
    throw EPSDFailure("PSD: depth " + PSDNum(h.Depth) + " in colour mode " + PSDNum(h.Mode) + " is not read");
  // Both this test and the size limit come before the row source and the pixels are set up, so a
  // small file with huge sides in its header fails early.
  if (!PSDDataCanHold(compression, in.Left(), rows, rowLen))
    throw EPSDFailure("PSD: " + PSDNum(cols) + " x " + PSDNum(rows) + " pixels cannot be held by the " +
                      PSDNum(in.Left()) + " bytes left");
  IECheckImageSizeLimit(cols, rows, "PSD");
  auto source = PSDCreateRowSource(in, in.Size(), compression, allRows, rowLen, h.Depth, h.IsPSB());
  Progress.val = 0;
  Progress.tot = int32_t(allRows);
  Progress.per1 = 0;
  int32_t last = -1;
  TPSDChannelTarget t;
  t.Bitmap = C.MergedBitmap;
  t.Width = cols;
  t.Height = rows;
  t.Depth = h.Depth;
  t.Mode = h.Mode;
  t.ColorMap = &C.colormap;
  t.TranspIndex = C.transpindex;
  // Extra channels are transparency unless their identifiers say otherwise (0 names it).
  const int32_t extra = h.Channels - PSDColorChannels(h.Mode);
  bool transparency = extra > 0;
  if (transparency && !C.alphaIds.empty()) {
    const auto zero = std::find(C.alphaIds.begin(), C.alphaIds.end(), 0u);
    transparency = zero != C.alphaIds.end();
    // The identifiers belong to the last channels of the image. With 5 channels and the
    // identifiers 7 and 0 the alpha channel is 5 - 2 + 1 = 4, counted from 0.
    if (transparency) t.AlphaId = int32_t(h.Channels - int64_t(C.alphaIds.size()) + (zero - C.alphaIds.begin()));
  }
  if (!transparency) t.AlphaId = -99; // no channel besides -1, which the merged image never has
  // 16-bit RGB that will end as 24-bit without a colour profile is read as 24-bit at once: the
  // same high bytes, without a 48-bit image to convert.
  if (h.Mode == psdRGB && h.Depth == 16 && !C.IOParams->NativePixelFormat() &&
      !(C.hasICC && GetGlobalSettings()->EnableCMS()))
    t.Format = ie24RGB;
  PSDReadChannels(t, *source, h.Channels, Progress, last);
  // The order of the conditions matters: TakeWholeLayer comes last and does its work as a side
  // effect, and only when it declines are the colours computed back from the white background.
  if (h.Mode == psdRGB && h.Depth == 8 && transparency && !TakeWholeLayer(C, *C.MergedBitmap))
    RemoveWhiteMatte(*C.MergedBitmap);
}

void ConvertColors(TPSDReaderContext& C, TIEBitmap* B) {
  if (!B || B->IsEmpty() || B->PixelFormat() == ie1g) return;
  TIOParams* p = C.IOParams;
  // In native mode the pixels stay as read and the bitmap receives the document's profile instead,
  // so that the colours can still be interpreted later.
  if (p->NativePixelFormat()) {
    B->ColorProfile()->Assign(p->InputICCProfile());
    return;
  }
  // ConvertBitmap stands last, so it runs only when both profiles are valid. If it reports
  // failure, the plain conversion to ie24RGB below still gives the promised format.
  if (C.hasICC && GetGlobalSettings()->EnableCMS() && p->InputICCProfile()->IsValid() &&
      !p->InputICCProfile()->IsApplied() && p->OutputICCProfile()->IsValid() &&
      p->InputICCProfile()->ConvertBitmap(B, ie24RGB, p->OutputICCProfile()))
    return;
  B->SetPixelFormat(ie24RGB);
}

// The calls follow the order of the sections in the file, each starting where the previous one
// stopped. Exceptions become text in Failure, so the second half still converts what was read.
void Read(TPSDReaderContext& C, TProgressRec& Progress, std::string& Failure) {
  TIOParams* p = C.IOParams;
  try {
    ReadColorModeData(C);
    ReadResources(C);
    // Without a merged image the layers are the only picture there is, so they are loaded even if
    // the caller did not want them, unless a requested thumbnail already serves as the result.
    if (!p->PSD_HasMergedImage() && !(p->GetThumbnail() && C.thumbnailLoaded)) C.LoadLayers = true;
    PSDReadLayerSection(C);
    const bool layersRead = C.LoadLayers && C.layers && !C.layers->empty();
    if (!(layersRead || !C.MergedBitmap || (p->GetThumbnail() && C.thumbnailLoaded) || !p->PSD_SelectLayer().empty()))
      ReadMergedImage(C, Progress);
  } catch (const std::exception& e) {
    Failure = e.what();
  }
  // What was read is handed over in its final form also after a failure.
  try {
    if (C.layers)
      for (TPSDLayer& l : *C.layers)
        if (!l.IsMask) ConvertColors(C, l.Bitmap);
    if (!C.thumbnailLoaded) ConvertColors(C, C.MergedBitmap);
  } catch (const std::exception& e) {
    // The first failure is kept, since a later conversion error may only be its consequence.
    if (Failure.empty()) Failure = e.what();
  }
}

} // namespace

void ReadPSDStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TPSDLayerList* Layers, bool LoadLayers,
                   TProgressRec& Progress) {
  TAbortFlagScope scope(Progress);
  if (!Stream || !IOParams) {
    IEFail(Progress, "PSD: no stream or parameters");
    return;
  }
  std::string failure;
  try {
    TPSDInput in(Stream);
    TPSDReaderContext C;
    C.In = &in;
    C.IOParams = IOParams;
    C.layers = Layers;
    C.LoadLayers = LoadLayers;
    C.XProgress = Progress;
    C.MergedBitmap = Bitmap;
    int32_t last = -1;
    IEDoProgressIfChanged(Progress, 0, last);
    // Comes before SetParams, so a refused header leaves the caller's parameters untouched.
    ReadHeader(C);
    std::unique_ptr<TIEBitmap> temp;
    // A bitmap that wraps a TBitmap is not decoded into directly: the picture is built in a
    // temporary one and copied over at the end. The copy also happens after a failure inside Read,
    // which hands over the rows read so far.
    if (Bitmap && Bitmap->EncapsulatedFromTBitmap()) {
      temp = std::make_unique<TIEBitmap>();
      C.MergedBitmap = temp.get();
    }
    SetParams(C);
    Read(C, Progress, failure);
    if (temp && !temp->IsEmpty()) Bitmap->AssignEx(temp.get(), false);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The one place where a read failure is reported, after the temporary bitmap has been handed
  // over. Every exception caught above ends up here as text instead of reaching the caller.
  if (!failure.empty()) IEFail(Progress, IEFormatReason("PSD", failure));
}
