// Photoshop writer: header, colour table, image resources, layer records, channel data and the
// merged image. Every length that precedes its data is written as zero first and patched once the
// data is out.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "bitmap/icc.h"
#include "codecs/exif.h"
#include "codecs/jpeg.h"
#include "codecs/psd.h"
#include "codecs/psd_format.h"
#include "codecs/psd_write_internal.h"
#include "codecs/sample_form.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/unicode.h"
#include "io/io_params.h"
#include "io/iptc.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "processing/resample_bitmap.h"

// ---- output ----

void TPSDOut::Put(const void* P, int64_t N) {
  // The whole block goes into fBuf before the size is looked at, so one large Put can take the
  // buffer well past kFlushSize, and Flush then empties it completely. Bytes of one Put are
  // therefore never split between stream and buffer.
  const auto* b = static_cast<const uint8_t*>(P);
  fBuf.insert(fBuf.end(), b, b + N);
  if (fBuf.size() >= kFlushSize) Flush();
}

// fWritten moves on only after a complete write. It marks the border between bytes already in the
// stream and bytes still in fBuf, and PatchBytes relies on it to find a field. A short write
// throws with fBuf and fWritten unchanged.
void TPSDOut::Flush() {
  if (fBuf.empty()) return;
  const int64_t n = int64_t(fBuf.size());
  if (fStream->Write(fBuf.data(), n) != n) throw EIEException("PSD: the stream took fewer bytes than written");
  fWritten += n;
  fBuf.clear();
}

void TPSDOut::U16(uint16_t V) {
  uint8_t b[2];
  IEPutBE16(b, V);
  Put(b, 2);
}
void TPSDOut::U32(uint32_t V) {
  uint8_t b[4];
  IEPutBE32(b, V);
  Put(b, 4);
}
void TPSDOut::U64(uint64_t V) {
  uint8_t b[8];
  IEPutBE64(b, V);
  Put(b, 8);
}
// The field is 8 bytes wide in the large document form and 4 otherwise. A placeholder written here
// must be filled with PatchLen, which picks the same width; Patch32 would fill only half of it in
// the large form.
void TPSDOut::Len(uint64_t V) {
  if (fPSB)
    U64(V);
  else
    U32(uint32_t(V));
}

// Pos counts from the start of the document, not of the stream, and the N bytes there must have
// been put already. With fWritten at 1000, a patch at 1010 goes to fBuf[10], while one at 900 goes
// to stream position fStart + 900.
void TPSDOut::PatchBytes(int64_t Pos, const void* P, int64_t N) {
  // Still in the buffer: patch there; otherwise seek back, write, return to the end.
  if (Pos >= fWritten) {
    std::memcpy(fBuf.data() + (Pos - fWritten), P, size_t(N));
    return;
  }
  // After this the stream stands at the end of the document, so the position saved next is the
  // place where later output must continue. Without the return to it, the next Flush would
  // overwrite data behind the patched field.
  Flush();
  const int64_t here = fStream->Position();
  fStream->SetPosition(fStart + Pos);
  if (fStream->Write(P, N) != N) throw EIEException("PSD: the stream took fewer bytes than written");
  fStream->SetPosition(here);
}

// For fields that stay 4 bytes wide in both document forms: the length of the image resources and
// that of a layer record's extra data.
void TPSDOut::Patch32(int64_t Pos, uint32_t V) {
  uint8_t b[4];
  IEPutBE32(b, V);
  PatchBytes(Pos, b, 4);
}
void TPSDOut::PatchLen(int64_t Pos, uint64_t V) {
  uint8_t b[8];
  if (fPSB) {
    IEPutBE64(b, V);
    PatchBytes(Pos, b, 8);
  } else {
    IEPutBE32(b, uint32_t(V));
    PatchBytes(Pos, b, 4);
  }
}

// ---- modes ----

bool PSDModeOf(TIEPixelFormat Format, uint16_t& Mode, int32_t& Depth) {
  // On false, Mode and Depth are left as they were. Formats that can be written only after
  // conversion, such as ie32f, are refused here, so WritePSDStream converts them before the writer
  // asks.
  switch (Format) {
  case ie1g: Mode = psdBitmap; Depth = 1; return true;
  case ie8p: Mode = psdIndexed; Depth = 8; return true;
  case ie8g: Mode = psdGrayscale; Depth = 8; return true;
  case ie16g: Mode = psdGrayscale; Depth = 16; return true;
  case ie24RGB: case ie32RGB: Mode = psdRGB; Depth = 8; return true;
  case ie48RGB: Mode = psdRGB; Depth = 16; return true;
  case ieCMYK: Mode = psdCMYK; Depth = 8; return true;
  case ieCIELab: Mode = psdLab; Depth = 8; return true;
  default: return false;
  }
}

namespace {

// Scales B in place the way the image processing component's Resample does: into a new bitmap of
// B's pixel format, alpha included, which B then takes over (its handlers are told).
void ResampleInPlace(TIEBitmap* B, int32_t Width, int32_t Height, TResampleFilter Filter) {
  if (B->IsEmpty()) return;
  TIEBitmap scaled;
  scaled.Allocate(Width, Height, B->PixelFormat());
  _IEResampleBitmapTo(B, &scaled, Filter, {}, nullptr);
  B->AssignEx(&scaled, false);
  B->Changed();
}

} // namespace

// Brings a layer to the form the channel writer expects, changing the caller's bitmap in place.
// Depth is read for grey and RGB and set for the other known modes: psdRGB at depth 16 asks for
// ie48RGB, while psdCMYK forces depth 8. A layer without a bitmap is left alone.
void PSDPrepareLayerBitmap(TPSDLayer& Layer, uint16_t Mode, int32_t& Depth) {
  TIEBitmap* b = Layer.Bitmap;
  if (!b) return;
  // A mask keeps its pixel format here, since WriteLayer makes a grey copy when it needs one. It
  // still takes part in the scaling below.
  if (!Layer.IsMask) {
    TIEPixelFormat want = b->PixelFormat();
    switch (Mode) {
    case psdBitmap: Depth = 1; want = ie1g; break;
    case psdGrayscale: want = Depth == 16 ? ie16g : ie8g; break;
    case psdIndexed: Depth = 8; want = ie8p; break;
    case psdRGB: want = Depth == 16 ? ie48RGB : ie24RGB; break;
    case psdCMYK: Depth = 8; want = ieCMYK; break;
    case psdLab: Depth = 8; want = ieCIELab; break;
    default: break;
    }
    if (b->PixelFormat() != want) b->SetPixelFormat(want);
  }
  // A width or height of zero or less means no target size was given, and the bitmap keeps its
  // own.
  if ((b->Width() != Layer.Width || b->Height() != Layer.Height) && Layer.Width > 0 && Layer.Height > 0)
    ResampleInPlace(b, Layer.Width, Layer.Height, Layer.Filter);
  // Bitmap mode is left out because GatherPlane throws when asked for a transparency plane at 1
  // bit. The returned channel is not used here; WriteLayerRecord and WriteLayer look at it later.
  if (Mode != psdBitmap && !Layer.IsMask) b->AlphaChannel();
}

namespace {

constexpr const char* kWriterName = "VevozAd 12.5.0";
constexpr const char* kReaderName = "VevozAd 12.5.0 2023";

// Writes one document. Run settles mode, depth, transparency and the layer list first, since the
// header, the layer records and the merged image must agree on them, and then puts out the
// sections in file order.
class TPSDWriter {
public:
  TPSDWriter(TStream* S, TIOParams* P, TProgressRec& Progress, TPSDLayerList& Layers, TIEBitmap* B)
      : fOut(S, P->PSD_LargeDocumentFormat()), fParams(P), fProgress(Progress), fBitmap(B), fLayers(&Layers) {}

  void Run() {
    // Without layers the merged image is the only picture in the document, so the caller's setting
    // is overruled, and changed in the caller's parameters. This has to come before
    // MergedAlphaInUse, which reads the same setting.
    if (fLayers->empty()) fParams->SetPSD_HasMergedImage(true);
    if (!PSDModeOf(fBitmap->PixelFormat(), fMode, fDepth)) {
      IEFail(fProgress, "PSD: cannot write pixel format " + IEPixelFormatName(fBitmap->PixelFormat()));
      return;
    }
    for (TPSDLayer& l : *fLayers)
      PSDPrepareLayerBitmap(l, fMode, fDepth);
    // The preparation takes fDepth by reference and can write to it, so mode and depth are taken
    // from the main bitmap once more before anything depends on them.
    PSDModeOf(fBitmap->PixelFormat(), fMode, fDepth);
    fMergedAlpha = MergedAlphaInUse();
    if (fLayers->empty() && fMergedAlpha) AddTransparentLayer();
    // Checked after the layers have been scaled, or the picture's own layer added, so that final
    // sizes are judged, and before the first byte is put, so that a refusal leaves the stream
    // without a partial document.
    const std::string refusal = PSDWriteRefusal(fBitmap, fLayers, fOut.PSB());
    if (!refusal.empty()) {
      IEFail(fProgress, IEFormatReason("PSD", refusal));
      return;
    }
    WriteHeader();
    WriteColorTable();
    WriteImageResources();
    WriteLayerAndMask();
    WriteMerged();
    // Put empties the buffer only once it reaches kFlushSize, so the tail of the document is
    // usually still waiting here.
    fOut.Flush();
  }

private:
  TPSDOut fOut;
  TIOParams* fParams;
  TProgressRec& fProgress;
  TIEBitmap* fBitmap;
  // Keeps the layer made by AddTransparentLayer alive while fLayers points here, so the caller's
  // list is not touched.
  TPSDLayerList fOwnLayer;
  TPSDLayerList* fLayers; // the given layers, or the picture's own one
  uint16_t fMode = 0;
  int32_t fDepth = 8;
  // Starts at a value no percentage takes, so that a first report of 0 gets through.
  int32_t fLastPer = -1;
  bool fMergedAlpha = false; // the merged image carries a transparency channel

  // A picture without layers whose transparency is in use goes as Photoshop keeps such a picture:
  // one layer with its colours as they are and its transparency channel, over the whole canvas.
  // The merged image beside it carries the transparency as well, its colours composed over white
  // (what readers of the merged image alone take out again, within the rounding of 8 bits), so
  // the layer is what keeps the colours exact.
  void AddTransparentLayer() {
    TPSDLayer l;
    l.Owned = std::make_unique<TIEBitmap>();
    l.Owned->Assign(fBitmap);
    l.Bitmap = l.Owned.get();
    l.Name = "Layer 0";
    l.Width = fBitmap->Width();
    l.Height = fBitmap->Height();
    PSDPrepareLayerBitmap(l, fMode, fDepth);
    // Moving the layer hands over ownership of the bitmap without moving the bitmap itself, so the
    // plain pointer in l.Bitmap stays valid inside the list.
    fOwnLayer.push_back(std::move(l));
    fLayers = &fOwnLayer;
  }

  // Modes with channels of their own take the merged image's transparency as one more channel;
  // bitmap and indexed documents have no room for it.
  bool MergedAlphaInUse() const {
    // Without a merged image of its own the document gets a plain white one, which has no
    // transparency to carry.
    if (fMode == psdBitmap || fMode == psdIndexed || !fParams->PSD_HasMergedImage()) return false;
    return IEAlphaInUse(fBitmap);
  }

  void Report(int32_t Per) {
    if (fProgress.OnProgress && Per != fLastPer) {
      fLastPer = Per;
      fProgress.OnProgress(fProgress.Sender, Per);
    }
  }

  void WriteHeader() {
    TPSDHeader h;
    h.Version = fOut.PSB() ? kPSBVersion : kPSDVersion;
    // Must match the planes WriteMerged puts out, because readers split the data by this count:
    // ie24RGB with transparency in use gives 3 + 1 = 4.
    h.Channels = uint16_t(fBitmap->ChannelCount() + (fMergedAlpha ? 1 : 0));
    h.Rows = uint32_t(fBitmap->Height());
    h.Columns = uint32_t(fBitmap->Width());
    h.Depth = uint16_t(fDepth);
    h.Mode = fMode;
    uint8_t b[kPSDHeaderSize];
    h.Write(b);
    fOut.Put(b, kPSDHeaderSize);
  }

  void WriteColorTable() {
    if (fBitmap->PixelFormat() != ie8p) {
      fOut.U32(0);
      return;
    }
    fOut.U32(uint32_t(kPSDColorTableSize));
    // The table is stored by component, not by entry: 256 reds, then 256 greens, then 256 blues.
    // Entry 10 has its red at 10, its green at 266 and its blue at 522.
    uint8_t t[kPSDColorTableSize];
    for (int i = 0; i < 256; ++i) {
      const TRGB c = fBitmap->GetPalette(i);
      t[i] = c.r;
      t[256 + i] = c.g;
      t[512 + i] = c.b;
    }
    fOut.Put(t, kPSDColorTableSize);
  }

  void Resource(uint16_t Id, const void* Data, int64_t Size) {
    // A resource starts at an even position, so the padding byte owed by the one before is put
    // here and is not counted in that one's Size. After 5 bytes of data, one zero precedes the
    // next signature.
    if (fOut.Position() & 1) fOut.U8(0);
    fOut.Put(kPSDResourceSignature, 4);
    fOut.U16(Id);
    fOut.U16(0); // empty name
    fOut.U32(uint32_t(Size));
    fOut.Put(Data, Size);
  }

  // The count is in UTF-16 units, not characters, so a character outside the basic plane counts as
  // two. No terminating zero is added.
  static void PutUnicode(std::vector<uint8_t>& D, const std::string& S) {
    const std::u16string w = IEUtf8ToUtf16(S);
    uint8_t b[4];
    IEPutBE32(b, uint32_t(w.size()));
    D.insert(D.end(), b, b + 4);
    for (char16_t c : w) {
      IEPutBE16(b, c);
      D.insert(D.end(), b, b + 2);
    }
  }

  std::vector<uint8_t> ThumbnailResource() {
    TIEBitmap* t = fParams->EXIF_Bitmap();
    TMemoryStream jpeg;
    TIOParams jp;
    // The encoder gets an abort flag of its own. A failure is turned into an exception below, and
    // WritePSDStream then marks the document itself as aborted.
    bool aborting = false;
    TProgressRec pr;
    pr.Aborting = &aborting;
    WriteJpegToStream(&jpeg, t, &jp, pr);
    if (aborting) throw EIEException("PSD: the thumbnail could not be encoded");
    std::vector<uint8_t> d(static_cast<size_t>(kPSDThumbnailHeaderSize), 0);
    const uint32_t w = uint32_t(t->Width()), h = uint32_t(t->Height());
    IEPutBE32(&d[0], 1);
    IEPutBE32(&d[4], w);
    IEPutBE32(&d[8], h);
    IEPutBE32(&d[12], w * 3);
    IEPutBE32(&d[16], w * h * 3);
    IEPutBE32(&d[20], uint32_t(jpeg.Size()));
    IEPutBE16(&d[24], 24);
    IEPutBE16(&d[26], 1);
    const auto* m = static_cast<const uint8_t*>(jpeg.Memory());
    d.insert(d.end(), m, m + jpeg.Size());
    return d;
  }

  void WriteImageResources() {
    const int64_t p = fOut.Position();
    fOut.U32(0);
    uint8_t res[16];
    // Resolution is a fixed-point number with 16 fraction bits, of which only the whole part is
    // used: 72 becomes 72 * 65536 = 4718592.
    IEPutBE32(res, uint32_t(fParams->DpiX()) * 65536u);
    IEPutBE16(res + 4, 1);
    IEPutBE16(res + 6, 1);
    IEPutBE32(res + 8, uint32_t(fParams->DpiY()) * 65536u);
    IEPutBE16(res + 12, 1);
    IEPutBE16(res + 14, 1);
    Resource(kPSDResResolution, res, 16);
    if (fBitmap->PixelFormat() == ie8p) {
      uint8_t ti[2];
      IEPutBE16(ti, 255);
      Resource(kPSDResTransparencyIndex, ti, 2);
    }
    if (fParams->IPTC_Info()) {
      const std::vector<uint8_t> iptc = fParams->IPTC_Info()->SaveToStandardBuffer(false);
      if (!iptc.empty()) Resource(kPSDResIPTC, iptc.data(), int64_t(iptc.size()));
    }
    if (fParams->InputICCProfile_Assigned() && fParams->InputICCProfile()->RawLength() > 0)
      Resource(kPSDResICCProfile, fParams->InputICCProfile()->Raw(), fParams->InputICCProfile()->RawLength());
    if (fParams->EXIF_Bitmap() && !fParams->EXIF_Bitmap()->IsEmpty()) {
      const std::vector<uint8_t> th = ThumbnailResource();
      Resource(kPSDResThumbnail, th.data(), int64_t(th.size()));
    }
    std::vector<uint8_t> vi = {0, 0, 0, 1, uint8_t(fParams->PSD_HasMergedImage() ? 1 : 0)};
    PutUnicode(vi, kWriterName);
    PutUnicode(vi, kReaderName);
    vi.insert(vi.end(), {0, 0, 0, 1});
    Resource(kPSDResVersionInfo, vi.data(), int64_t(vi.size()));
    if (!fParams->XMP_Info().empty())
      Resource(kPSDResXMP, fParams->XMP_Info().data(), int64_t(fParams->XMP_Info().size()));
    if (fParams->EXIF_HasEXIFData()) {
      const std::vector<uint8_t> exif = IESaveEXIFToStandardBuffer(fParams, false);
      Resource(kPSDResEXIF, exif.data(), int64_t(exif.size()));
    }
    // The last resource has no successor to pad it, so it is done here, and the byte counts
    // towards the section length. The 4 taken off below is the length field itself.
    if (fOut.Position() & 1) fOut.U8(0);
    fOut.Patch32(p, uint32_t(fOut.Position() - p - 4));
  }

  // Index of the bottom layer, the first entry that gets a record. Masks ahead of it follow no
  // layer and are passed over; a list of masks alone gives the list's size.
  size_t FirstRecord() const {
    size_t i = 0;
    while (i < fLayers->size() && (*fLayers)[i].IsMask)
      ++i;
    return i;
  }

  // A mask belongs to the layer directly before it in the list. The bound check lets callers ask
  // for i + 1 on the last layer.
  bool IsMaskAt(size_t i) const { return i < fLayers->size() && (*fLayers)[i].IsMask; }

  void WriteLayerAndMask() {
    const int64_t p = fOut.Position();
    fOut.Len(0);
    // The zero length just written is then the complete section, and nothing needs patching.
    if (fLayers->empty() && !fMergedAlpha) return;
    if (fLayers->empty())
      fOut.Len(0); // no layer info
    else
      WriteLayerSection();
    fOut.U32(0); // global layer mask info
    if (fMergedAlpha) {
      // Other readers take the merged image's extra channel for its transparency only when told.
      fOut.Put(kPSDResourceSignature, 4);
      fOut.Put(fDepth == 16 ? "Mt16" : "Mtrn", 4);
      fOut.Len(0);
    }
    fOut.PatchLen(p, uint64_t(fOut.Position() - p - (fOut.PSB() ? 8 : 4)));
  }

  void WriteLayerSection() {
    const int64_t p = fOut.Position();
    fOut.Len(0);
    // Layers of 1 bit are not written: the zero length stays as it is, and the picture is carried
    // by the merged image alone.
    if (fLayers->front().Bitmap->PixelFormat() == ie1g) return;
    // Masks are not counted, since each goes out as a channel of its layer. Three layers beside a
    // transparent merged image are stored as -3, which is 65533 in the 16-bit field.
    int32_t count = 0;
    for (const TPSDLayer& l : *fLayers)
      if (!l.IsMask) ++count;
    // Negative: the merged image's first channel past its colours is its transparency.
    fOut.U16(uint16_t(fMergedAlpha ? -count : count));
    // Records for the whole list come before any channel data, so two passes are needed. The first
    // notes, for each layer, where its channel length fields lie; the second fills them in as the
    // data is packed. Entries of masks stay empty.
    std::vector<std::vector<int64_t>> table(fLayers->size());
    for (size_t i = 0; i < fLayers->size(); ++i)
      if (!(*fLayers)[i].IsMask) WriteLayerRecord(i, table[i]);
    for (size_t i = 0; i < fLayers->size(); ++i) {
      if (!(*fLayers)[i].IsMask) {
        TIEBitmap* mask = IsMaskAt(i + 1) ? (*fLayers)[i + 1].Bitmap : nullptr;
        TPSDChannelWriter(fOut, fMode, fDepth).WriteLayer((*fLayers)[i].Bitmap, mask, table[i]);
      }
      Report(int32_t(int64_t(i) * 100 / int64_t(fLayers->size())));
    }
    fOut.PatchLen(p, uint64_t(fOut.Position() - p - (fOut.PSB() ? 8 : 4)));
  }

  // Table receives the positions of the length fields in the order transparency, colours, mask.
  // TPSDChannelWriter::WriteLayer takes them in that same order, so both must change together.
  void WriteLayerRecord(size_t i, std::vector<int64_t>& Table) {
    const TPSDLayer& l = (*fLayers)[i];
    TIEBitmap* b = l.Bitmap;
    const TPSDLayer* mask = IsMaskAt(i + 1) ? &(*fLayers)[i + 1] : nullptr;
    // Top, left, bottom, right, with the last two just past the edge. The bitmap's own size is
    // used because that many rows are written. Negative positions go out as two's complement: PosY
    // -10 with height 100 gives bottom 90.
    fOut.U32(uint32_t(l.PosY));
    fOut.U32(uint32_t(l.PosX));
    fOut.U32(uint32_t(l.PosY + b->Height()));
    fOut.U32(uint32_t(l.PosX + b->Width()));
    const bool alpha = b->HasAlphaChannel();
    // This count must equal the number of channel() calls below, or a reader would take the
    // following fields for channel entries.
    fOut.U16(uint16_t(b->ChannelCount() + (alpha ? 1 : 0) + (mask ? 1 : 0)));
    auto channel = [&](int16_t Id) {
      fOut.U16(uint16_t(Id));
      Table.push_back(fOut.Position());
      fOut.Len(0);
    };
    if (alpha) channel(kPSDChannelTransparency);
    for (int c = 0; c < b->ChannelCount(); ++c)
      channel(int16_t(c));
    if (mask) channel(kPSDChannelUserMask);
    fOut.Put(kPSDResourceSignature, 4);
    fOut.Put(OperationToBlendKey(l.Operation), 4);
    // Out-of-range opacity is brought to the nearest end first, as the conversion to a byte needs
    // it. The fraction is then dropped: 0.5 gives 127.
    const double op = std::clamp(l.Opacity, 0.0, 1.0);
    fOut.U8(uint8_t(op * 255));
    // Nothing lies below the bottom layer to clip it to: other readers reject or misdraw that.
    fOut.U8(l.Cropped || i == FirstRecord() ? 0 : 1);
    fOut.U8(l.Visible ? 0 : kPSDLayerHidden);
    fOut.U8(0);
    const int64_t extra = fOut.Position();
    fOut.U32(0);
    if (mask) {
      TIEBitmap* mb = mask->Bitmap;
      // Size of what follows: four 4-byte edges, two single bytes and a 2-byte filler, 16 + 2 + 2
      // = 20. A layer without a mask has a zero here and nothing more.
      fOut.U32(20);
      fOut.U32(uint32_t(mask->PosY));
      fOut.U32(uint32_t(mask->PosX));
      fOut.U32(uint32_t(mask->PosY + mb->Height()));
      fOut.U32(uint32_t(mask->PosX + mb->Width()));
      fOut.U8(mask->MaskDefaultColor);
      fOut.U8(mask->MaskDisabled ? kPSDMaskDisabled : 0);
      fOut.U16(0);
    } else {
      fOut.U32(0);
    }
    fOut.U32(0); // blending ranges
    const std::string name = PSDLayerNameBytes(l.Name);
    // The length has a single byte, so the name must come back from PSDLayerNameBytes with no more
    // than 255 bytes.
    fOut.U8(uint8_t(name.size()));
    fOut.Put(name.data(), int64_t(name.size()));
    // Fills the extra data to a multiple of four, measured from after its length field. Without a
    // mask, a 5-byte name gives 4 + 4 + 1 + 5 = 14, so two bytes are added; a 7-byte name gives 16
    // and needs none.
    while ((fOut.Position() - extra - 4) % 4 != 0)
      fOut.U8(1);
    fOut.Patch32(extra, uint32_t(fOut.Position() - extra - 4));
  }

  void WriteMerged() {
    TPSDChannelWriter w(fOut, fMode, fDepth);
    if (!fLayers->empty()) w.OnProgress = [this](int32_t per) { Report(per); };
    if (fParams->PSD_HasMergedImage()) {
      w.WriteMerged(fBitmap, fMergedAlpha);
      return;
    }
    // The merged section is written even when the caller wants no merged image, as a blank picture
    // of the same size and format, so that it still fits the header.
    TIEBitmap white;
    if (!white.Allocate(fBitmap->Width(), fBitmap->Height(), fBitmap->PixelFormat()))
      throw EIEException("PSD: no memory for the merged image");
    if (fBitmap->PixelFormat() == ie8p) fBitmap->CopyPaletteTo(&white);
    switch (white.PixelFormat()) {
    case ie1g: white.Fill(1); break;
    case ie8g: case ie8p: white.Fill(255); break;
    case ie16g: white.Fill(65535); break;
    default: white.Fill(16777215); break;
    }
    w.OnProgress = [this](int32_t per) { Report(per); };
    // No transparency is asked for, in step with the header: fMergedAlpha is false whenever the
    // merged image is switched off.
    w.WriteMerged(&white);
  }
};

} // namespace

// Returns an empty string when the document can be written, otherwise the reason. It writes
// nothing and accepts a null Bitmap, which is refused, and null Layers, which are skipped.
std::string PSDWriteRefusal(TIEBitmap* Bitmap, const TPSDLayerList* Layers, bool LargeDocument) {
  uint16_t mode = 0;
  int32_t depth = 0;
  if (!Bitmap || !PSDModeOf(Bitmap->PixelFormat(), mode, depth))
    return "PSD: the pixel format " + IEPixelFormatName(Bitmap ? Bitmap->PixelFormat() : ieNull) +
           " cannot be written";
  const int64_t limit = LargeDocument ? kPSBMaxSide : kPSDMaxSide;
  // One side over the limit is enough: with 30,000 a side, 30,001 x 10 is refused and 30,000 x
  // 30,000 is not.
  auto tooBig = [&](int64_t w, int64_t h) { return w > limit || h > limit; };
  auto message = [&](int64_t w, int64_t h, const char* what) {
    std::string m = "PSD: " + std::string(what) + " of " + std::to_string(w) + " x " + std::to_string(h) +
                    " pixels is beyond " + std::to_string(limit) + " a side";
    // The advice is given only in the small form, where changing to the large one raises the
    // limit.
    if (!LargeDocument) m += "; save it as \".psb\" (large document format)";
    return m;
  };
  if (tooBig(Bitmap->Width(), Bitmap->Height())) return message(Bitmap->Width(), Bitmap->Height(), "an image");
  if (Layers)
    for (const TPSDLayer& l : *Layers) {
      TIEBitmap* b = l.Bitmap;
      if (b && tooBig(b->Width(), b->Height())) return message(b->Width(), b->Height(), "a layer");
    }
  return {};
}

void WritePSDStream(TStream* Stream, TIOParams* IOParams, TProgressRec& Progress, TPSDLayerList* Layers,
                    TIEBitmap* Bitmap) {
  TAbortFlagScope scope(Progress);
  if (!Stream || !IOParams || !Bitmap) {
    IEFail(Progress, "PSD: there is no image to write");
    return;
  }
  // An empty list for the writer to refer to when the caller passes none. It has to outlive the
  // writer, which keeps a pointer to it.
  TPSDLayerList none;
  // Indexed and bitmap documents keep no transparency of their own: a palette image that uses
  // some is written in colour, a black and white one in grey. Float grey has no document mode: it
  // goes as 16-bit grey, alpha and all.
  std::unique_ptr<TIEBitmap> colours;
  try {
    // Only a picture without layers is converted for its transparency. With layers the palette or
    // 1-bit format stays and sets the document's mode, while float grey is converted either way.
    // The copy is owned by colours, declared outside the try block, so Bitmap stays valid through
    // Run.
    const bool flat = !Layers || Layers->empty();
    if (flat && Bitmap->PixelFormat() == ie8p && IEAlphaInUse(Bitmap))
      Bitmap = (colours = IEConvertedCopy(Bitmap, ie24RGB)).get();
    else if (flat && Bitmap->PixelFormat() == ie1g && IEAlphaInUse(Bitmap))
      Bitmap = (colours = IEConvertedCopy(Bitmap, ie8g)).get();
    else if (Bitmap->PixelFormat() == ie32f)
      Bitmap = (colours = IEConvertedCopy(Bitmap, ie16g)).get();
    TPSDWriter(Stream, IOParams, Progress, Layers ? *Layers : none, Bitmap).Run();
  } catch (...) {
    // Stream and encoder errors reach the caller; the document is not complete.
    *Progress.Aborting = true;
    throw;
  }
}

// The registry has no layers to pass on, so an image with transparency in use gets the single
// layer that Run adds, unless its mode has no room for one.
void PSDRegistryWrite(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  WritePSDStream(Stream, IOParams, Progress, nullptr, Bitmap);
}
