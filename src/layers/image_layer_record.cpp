// The image layer's part of the layer record: magnifier, resampling, then the pixels, raw
// (plain or zlib) or as an image file of the format registry.
#include <bit>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "layers/layer_record.h"
#include "io/layer_stream_zlib.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Answers at the first alpha byte that is not 255, so one pixel of 254 is enough. A missing or
// empty alpha channel counts as opaque.
bool HasTransparentPixels(TIEBitmap* b) {
  TIEBitmap* a = b->AlphaChannelOpt();
  if (!a || a->IsEmpty()) return false;
  const int32_t w = a->Width(), h = a->Height();
  for (int32_t y = 0; y < h; ++y) {
    const auto* p = static_cast<const uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      if (p[x] != 255) return true;
  }
  return false;
}

// The codec a record stores for the compression format asked for.
int32_t StoredCodec(int32_t CompressionFormat, TIEBitmap* Bitmap) {
  // TIFF layers are kept as zlib dumps.
  if (CompressionFormat == iofTIFF || CompressionFormat == IELayersByTransparency + iofTIFF)
    return IELayersZlibPixels;
  // From here up the picture decides: one with transparent pixels gets the codec left once the
  // offset is subtracted, an opaque one becomes iofJPEG. The TIFF test comes first, so TIFF by
  // transparency stays zlib even for an opaque picture.
  if (CompressionFormat >= IELayersByTransparency + IELayersRawPixels)
    return HasTransparentPixels(Bitmap) ? CompressionFormat - IELayersByTransparency : iofJPEG;
  return CompressionFormat;
}

// Writes a four-byte length and then the block. The length is known only afterwards, so a zero
// holds its place: with lenPos 100 and data ending at 604, len is 604 - 100 - 4 = 500.
void WriteRaw(TIEBitmap* Bitmap, TStream* Stream, int32_t Codec) {
  const int64_t lenPos = Stream->Position();
  IELayerWriteI32(Stream, 0);
  if (Codec == IELayersRawPixels) {
    Bitmap->SaveRAWToBufferOrStream(nullptr, 0, Stream, true);
  } else {
    TIELayerDeflateStream z(Stream);
    Bitmap->SaveRAWToBufferOrStream(nullptr, 0, &z, false);
    // The deflater has to finish before the end position is taken, or the stored length would miss
    // its last bytes.
    z.Finish();
  }
  const int64_t end = Stream->Position();
  const int64_t len = end - lenPos - 4;
  if (len > 0x7FFFFFFF) throw EIEException("Layer pixel data too large: " + std::to_string(len) + " bytes");
  Stream->SetPosition(lenPos);
  IELayerWriteI32(Stream, int32_t(len));
  Stream->SetPosition(end);
}

void ReadRaw(TIEBitmap* Bitmap, TStream* Stream, int32_t Codec) {
  const int32_t len = IELayerReadI32(Stream);
  // The length comes from the stream, so it is checked before it sizes the copy or bounds a read
  // in place.
  IELayerCheckCount(Stream, len, 1, "layer pixel data");
  const int64_t start = Stream->Position();
  // Memory streams are read in place; other streams through one copy of the block.
  std::vector<uint8_t> copy;
  const uint8_t* data = nullptr;
  if (auto* mem = dynamic_cast<TCustomMemoryStream*>(Stream); mem && mem->Memory()) {
    data = static_cast<const uint8_t*>(mem->Memory()) + start;
  } else {
    copy.resize(size_t(len));
    if (len > 0) Stream->ReadBuffer(copy.data(), len);
    data = copy.data();
  }
  bool ok;
  if (Codec == IELayersZlibPixels) {
    TMemoryStream raw;
    IELayerInflate(data, len, &raw);
    ok = Bitmap->LoadRAWFromBufferOrStream(raw.Memory(), raw.Size(), nullptr);
  } else {
    ok = Bitmap->LoadRAWFromBufferOrStream(data, len, nullptr);
  }
  if (!ok) IELayerRaiseCorrupt("layer pixel data is not a raw bitmap");
  // Reading in place does not move the stream, so the position is set from the length: start 200
  // and len 50 give 250.
  Stream->SetPosition(start + len);
}

} // namespace

// The fixed fields take 24 + 1 + 1 + 1 + 4 = 31 bytes; the picture, if there is one, follows.
// LoadKindPart reads the same fields in the same order, so the two methods must change together.
void TIEImageLayer::SaveKindPart(TStream* Stream, bool MetaOnly, int32_t CompressionFormat) {
  // Zeroed first, so the unused bytes 1 to 7 and 18 to 23 are stored as zeros.
  uint8_t mag[24] = {};
  mag[0] = Magnify.Enabled ? 1 : 0;
  IEPutLE64(mag + 8, std::bit_cast<uint64_t>(Magnify.Rate));
  mag[16] = uint8_t(Magnify.Style);
  mag[17] = uint8_t(Magnify.Source);
  Stream->WriteBuffer(mag, 24);
  IELayerWriteU8(Stream, uint8_t(fResampleFilter));
  IELayerWriteU8(Stream, fUseResampleFilter);
  // Any picture is kept, a one-pixel-wide one too.
  const bool hasBitmap = !MetaOnly && fBitmap && !fBitmap->IsEmpty();
  IELayerWriteU8(Stream, hasBitmap);
  // Stored even when no picture follows, because the reader takes this field unconditionally.
  const int32_t codec = fBitmap ? StoredCodec(CompressionFormat, fBitmap) : CompressionFormat;
  IELayerWriteI32(Stream, codec);
  if (hasBitmap) {
    if (codec == IELayersZlibPixels || codec == IELayersRawPixels) {
      WriteRaw(fBitmap, Stream, codec);
    } else {
      auto io = TVevozAdIO::CreateFromBitmap(fBitmap);
      TIOParams* p = io->Params();
      // One-channel pictures are stored with one sample per pixel, every other format as three
      // samples of 8 bits.
      switch (fBitmap->PixelFormat()) {
        case ie1g:
          p->SetBitsPerSample(1);
          p->SetSamplesPerPixel(1);
          break;
        case ie8g:
          p->SetBitsPerSample(8);
          p->SetSamplesPerPixel(1);
          p->SetJPEG_ColorSpace(ioJPEG_GRAYLEV);
          break;
        default:
          p->SetBitsPerSample(8);
          p->SetSamplesPerPixel(3);
          p->SetJPEG_ColorSpace(ioJPEG_YCbCr);
          break;
      }
      io->SaveToStream(Stream, codec);
      if (io->Aborting()) throw EIEException("Cannot store the layer image as file type " + std::to_string(codec));
    }
  }
}

// Settings and pixels go straight into the layer, so the Commit handed back is empty. A record
// without a picture leaves the current bitmap as it is.
TIELayer::TIEKindPartRead TIEImageLayer::LoadKindPart(TStream* Stream, int32_t) {
  uint8_t mag[24];
  Stream->ReadBuffer(mag, 24);
  // Checked before any Magnify field is assigned, so out-of-range bytes leave the magnifier
  // unchanged.
  if (mag[16] > iemEllipse || mag[17] > iemCanvas) IELayerRaiseCorrupt("magnifier style or source out of range");
  Magnify.Enabled = mag[0] != 0;
  Magnify.Rate = std::bit_cast<double>(IEGetLE64(mag + 8));
  Magnify.Style = TIEMagnifyStyle(mag[16]);
  Magnify.Source = TIEMagnifySource(mag[17]);
  fResampleFilter = TResampleFilter(IELayerReadEnum(Stream, rfWICCubicHQ + 1, "resample filter"));
  fUseResampleFilter = IELayerReadBool(Stream);
  const bool hasBitmap = IELayerReadBool(Stream);
  const int32_t codec = IELayerReadI32(Stream);
  if (hasBitmap) {
    if (codec == IELayersZlibPixels || codec == IELayersRawPixels) {
      ReadRaw(fBitmap, Stream, codec);
    } else {
      auto io = TVevozAdIO::CreateFromBitmap(fBitmap);
      if (fIsMask) io->SetNativePixelFormat(true);
      if (!io->LoadFromStream(Stream, codec))
        IELayerRaiseCorrupt("layer image of file type " + std::to_string(codec) + " cannot be read");
    }
  }
  // A file codec may have read past the picture: the size field, not the position, ends the record.
  TIEKindPartRead part;
  part.ReadAhead = hasBitmap && codec >= 0;
  return part;
}
