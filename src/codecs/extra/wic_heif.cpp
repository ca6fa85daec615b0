// HEIF and AVIF for the codec bridge through libheif: the top-level images are the frames, their
// stored thumbnails the thumbnails, their "Exif" blocks the EXIF. libheif lives in the module
// pixmora-heif.so (codecs/extra/heif_module.h), loaded with the first HEIF file opened.
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/extra/heif_module.h"
#include "codecs/extra/wic_source.h"
#include "core/file_types.h"
#include "core/image_size_limit.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int64_t kMaxFile = int64_t(1) << 31;

void check(heif_error e, const char* Step) {
  if (e.code == heif_error_Ok) return;
  throw EIEException(std::string("HEIF: ") + Step + (e.message && *e.message ? std::string(" (") + e.message + ")" : ""));
}

// libheif's global set-up (its plug-ins) runs with the first HEIF file opened, once the module is
// loaded; the library stays set up until the process ends.
TIEModuleBackEnd<TIEHEIFModule> gHeif("HEIF", "HEIF: the HEIF library is not available",
                                      [](const TIEHEIFModule& m) {
                                        check(m.heif_init(nullptr), "initialising libheif");
                                      });

const TIEHEIFModule& heif() {
  return gHeif.Table();
}

struct THeifFree {
  void operator()(heif_context* c) const { heif().heif_context_free(c); }
  void operator()(heif_image_handle* h) const { heif().heif_image_handle_release(h); }
  void operator()(heif_image* i) const { heif().heif_image_release(i); }
};
using THandle = std::unique_ptr<heif_image_handle, THeifFree>;
using TImage = std::unique_ptr<heif_image, THeifFree>;

// Widens a sample of Bits bits to 16 bits by shifting it to the top, as a 16-bit PNG of the image
// holds it.
inline uint16_t widen(uint16_t v, int Bits) {
  return static_cast<uint16_t>(uint32_t(v) << (16 - Bits));
}

// Decodes an image handle as 8-bit RGB, or RGBA when it has alpha. Opaque images of more than 8
// bits a sample keep them: 16-bit RGB (48bppRGB), the samples shifted to the top bits.
void decodeHandle(heif_image_handle* H, TIEWICImage& Out) {
  const bool alpha = heif().heif_image_handle_has_alpha_channel(H) != 0;
  const int lumaBits = heif().heif_image_handle_get_luma_bits_per_pixel(H);
  const bool deep = !alpha && lumaBits > 8 && lumaBits <= 16;
  IECheckImageSizeLimit(heif().heif_image_handle_get_width(H), heif().heif_image_handle_get_height(H),
                        "HEIF");
  heif_image* raw = nullptr;
  const heif_chroma chroma = deep    ? heif_chroma_interleaved_RRGGBB_LE
                             : alpha ? heif_chroma_interleaved_RGBA
                                     : heif_chroma_interleaved_RGB;
  check(heif().heif_decode_image(H, &raw, heif_colorspace_RGB, chroma, nullptr), "Error reading rows");
  TImage img(raw);
  const int w = heif().heif_image_get_width(img.get(), heif_channel_interleaved);
  const int h = heif().heif_image_get_height(img.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* p = heif().heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
  if (!p || w <= 0 || h <= 0) throw EIEException("WIC Failure: Error reading rows");
  if (!deep) {
    // The rows are read where libheif left them: the frame keeps its image until it is done.
    Out.Borrow(w, h, alpha ? wicpf32bppRGBA : wicpf24bppRGB, p, stride,
               std::shared_ptr<heif_image>(img.release(), THeifFree()));
    return;
  }
  Out.AllocateToWrite(w, h, wicpf48bppRGB);
  if (int64_t(stride) < Out.Stride) throw EIEException("WIC Failure: Error reading rows");
  const int bits = heif().heif_image_get_bits_per_pixel_range(img.get(), heif_channel_interleaved);
  if (bits <= 8 || bits > 16) throw EIEException("WIC Failure: Error reading rows");
  const int64_t samples = int64_t(w) * 3;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = p + int64_t(stride) * y;
    auto* d = reinterpret_cast<uint16_t*>(Out.Row(y));
    for (int64_t i = 0; i < samples; ++i) {
      const uint16_t v = static_cast<uint16_t>(s[2 * i] | s[2 * i + 1] << 8);
      d[i] = widen(v, bits);
    }
  }
}

class TIEHEIFDecoder : public TIEWICDecoder {
public:
  explicit TIEHEIFDecoder(std::vector<uint8_t> Data)
      : fData(std::move(Data)), fContext(heif().heif_context_alloc()) {
    if (!fContext) throw EIEException("HEIF: the library cannot start");
    check(heif().heif_context_read_from_memory_without_copy(fContext.get(), fData.data(), fData.size(),
                                                            nullptr),
          "Error getting frame");
    const int n = heif().heif_context_get_number_of_top_level_images(fContext.get());
    if (n <= 0) throw EIEException("HEIF: no image");
    fIds.resize(static_cast<size_t>(n));
    heif().heif_context_get_list_of_top_level_image_IDs(fContext.get(), fIds.data(), n);
  }
  int32_t FileType() const override { return iofHEIF; }
  std::string FriendlyName() const override { return IEWICDecoderName(iofHEIF); }
  std::string Version() const override { return IEHEIFLibraryVersion(); }
  int32_t FrameCount() override { return static_cast<int32_t>(fIds.size()); }
  void Frame(int32_t Index, TIEWICImage& Out) override { decodeHandle(handle(Index).get(), Out); }
  bool FrameLayout(int32_t Index, int32_t& Width, int32_t& Height, TIEWICPixelFormat& Format) override {
    if (Index < 0 || Index >= FrameCount()) return false;
    THandle h = handle(Index);
    const bool alpha = heif().heif_image_handle_has_alpha_channel(h.get()) != 0;
    const int lumaBits = heif().heif_image_handle_get_luma_bits_per_pixel(h.get());
    if (!alpha && lumaBits > 8) return false;
    Width = heif().heif_image_handle_get_width(h.get());
    Height = heif().heif_image_handle_get_height(h.get());
    IECheckImageSizeLimit(Width, Height, "HEIF");
    Format = alpha ? wicpf32bppRGBA : wicpf24bppRGB;
    return true;
  }
  bool Thumbnail(int32_t Index, TIEWICImage& Out) override {
    THandle h = handle(Index);
    heif_item_id id = 0;
    if (heif().heif_image_handle_get_list_of_thumbnail_IDs(h.get(), &id, 1) < 1) return false;
    heif_image_handle* raw = nullptr;
    check(heif().heif_image_handle_get_thumbnail(h.get(), id, &raw), "Error getting frame");
    THandle thumb(raw);
    decodeHandle(thumb.get(), Out);
    return true;
  }
  std::vector<uint8_t> Exif(int32_t Index) override {
    THandle h = handle(Index);
    heif_item_id id = 0;
    if (heif().heif_image_handle_get_list_of_metadata_block_IDs(h.get(), "Exif", &id, 1) < 1) return {};
    std::vector<uint8_t> block(heif().heif_image_handle_get_metadata_size(h.get(), id));
    if (block.size() < 4 ||
        heif().heif_image_handle_get_metadata(h.get(), id, block.data()).code != heif_error_Ok)
      return {};
    // The block starts with the big-endian offset of the TIFF header behind these four bytes.
    const uint32_t skip = uint32_t(block[0]) << 24 | uint32_t(block[1]) << 16 | uint32_t(block[2]) << 8 | block[3];
    if (skip > block.size() - 4) return {};
    return std::vector<uint8_t>(block.begin() + 4 + skip, block.end());
  }

private:
  THandle handle(int32_t Index) {
    if (Index < 0 || Index >= static_cast<int32_t>(fIds.size())) throw EIEException("WIC Failure: Error getting frame");
    heif_image_handle* raw = nullptr;
    check(heif().heif_context_get_image_handle(fContext.get(), fIds[static_cast<size_t>(Index)], &raw),
          "Error getting frame");
    return THandle(raw);
  }

  std::vector<uint8_t> fData;
  std::unique_ptr<heif_context, THeifFree> fContext;
  std::vector<heif_item_id> fIds;
};

} // namespace

std::string IEHEIFLibraryVersion() {
  return heif().heif_get_version();
}

std::unique_ptr<TIEWICDecoder> IEOpenHEIFDecoder(TStream* Stream) {
  uint8_t head[12];
  const int64_t base = Stream->Position();
  if (Stream->Read(head, 12) != 12) return nullptr;
  // Every HEIF file opens with its "ftyp" box: other data are turned away without loading libheif.
  if (std::memcmp(head + 4, "ftyp", 4) != 0) return nullptr;
  const heif_filetype_result kind = heif().heif_check_filetype(head, 12);
  if (kind == heif_filetype_no || kind == heif_filetype_yes_unsupported) return nullptr;
  Stream->SetPosition(base);
  std::vector<uint8_t> data = IEWICReadRest(Stream, kMaxFile);
  if (data.empty()) return nullptr;
  return std::make_unique<TIEHEIFDecoder>(std::move(data));
}

bool IEHEIFDecoderAvailable() {
  // Asked when the format registry is made: until the first HEIF file the module is only looked
  // for, not loaded (one that is there but does not load says why at that file).
  if (!gHeif.IsSetUp()) return !IEFindBackEndModule(TIEHEIFModule::kFileName).empty();
  return heif().heif_have_decoder_for_format(heif_compression_HEVC) != 0 ||
         heif().heif_have_decoder_for_format(heif_compression_AV1) != 0;
}
