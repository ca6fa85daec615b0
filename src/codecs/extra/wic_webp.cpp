// WebP for the codec bridge through libwebp, with its demuxer for frames and the EXIF chunk. The
// frames of an animation are composed on its canvas as a player shows them (offsets, blending
// and disposal) by libwebp's animation decoder, which is kept between calls so that reading the
// frames in order decodes each once. libwebp lives in the module pixmora-webp.so
// (codecs/extra/webp_module.h), loaded with the first WebP file opened.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "codecs/extra/webp_module.h"
#include "codecs/extra/wic_source.h"
#include "core/file_types.h"
#include "core/image_size_limit.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int64_t kMaxFile = int64_t(1) << 31;

TIEModuleBackEnd<TIEWebPModule> gWebP("WebP", "WebP: the WebP library is not available");

// The module's table, loaded on the first call; a decoder keeps the reference it got.
const TIEWebPModule& webp() {
  return gWebP.Table();
}

struct TDemuxFree {
  void operator()(WebPDemuxer* d) const { webp().WebPDemuxDelete(d); }
};

struct TIncrementalFree {
  void operator()(WebPIDecoder* d) const { webp().WebPIDelete(d); }
};

struct TAnimFree {
  void operator()(WebPAnimDecoder* d) const { webp().WebPAnimDecoderDelete(d); }
};

class TIEWebPDecoder : public TIEWICDecoder {
public:
  explicit TIEWebPDecoder(std::vector<uint8_t> Data) : fWebP(webp()), fData(std::move(Data)) {
    WebPData wd{fData.data(), fData.size()};
    fDemux.reset(fWebP.WebPDemux(&wd));
    if (!fDemux) throw EIEException("WebP: the data are cut short or damaged");
  }
  int32_t FileType() const override { return iofWEBP; }
  std::string FriendlyName() const override { return IEWICDecoderName(iofWEBP); }
  std::string Version() const override { return IEWebPLibraryVersion(); }
  int32_t FrameCount() override {
    return static_cast<int32_t>(fWebP.WebPDemuxGetI(fDemux.get(), WEBP_FF_FRAME_COUNT));
  }
  void Frame(int32_t Index, TIEWICImage& Out) override {
    if (fWebP.WebPDemuxGetI(fDemux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG)
      return AnimationFrame(Index, Out);
    const TStill still = StillFrame(Index, Out);
    const size_t total = Out.Pixels.size();
    const int stride = static_cast<int>(Out.Stride);
    const uint8_t* got =
        still.Alpha ? fWebP.WebPDecodeBGRAInto(still.Bytes, still.Size, Out.Pixels.data(), total, stride)
                    : fWebP.WebPDecodeBGRInto(still.Bytes, still.Size, Out.Pixels.data(), total, stride);
    if (!got) throw EIEException("WIC Failure: Error reading rows");
  }
  // A still frame through libwebp's incremental decoder, fed the frame's bytes a step at a time
  // (they are all in memory: nothing is copied), reporting the rows each step finished.
  bool FrameInBands(int32_t Index, TIEWICImage& Out,
                    const std::function<void(int32_t, int32_t)>& Rows) override {
    if (fWebP.WebPDemuxGetI(fDemux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) return false;
    const TStill still = StillFrame(Index, Out);
    const uint8_t* bytes = still.Bytes;
    const size_t size = still.Size;
    WebPDecBuffer buffer;
    if (!fWebP.WebPInitDecBuffer(&buffer)) throw EIEException("WIC Failure: Error reading rows");
    buffer.colorspace = still.Alpha ? MODE_BGRA : MODE_BGR;
    buffer.is_external_memory = 1;
    buffer.u.RGBA.rgba = Out.Pixels.data();
    buffer.u.RGBA.stride = static_cast<int>(Out.Stride);
    buffer.u.RGBA.size = Out.Pixels.size();
    const std::unique_ptr<WebPIDecoder, TIncrementalFree> dec(fWebP.WebPINewDecoder(&buffer));
    if (!dec) throw EIEException("WIC Failure: Error reading rows");
    // About 256 steps: each adds little work for the decoder, and the last band of a large
    // picture, moved after the decode ends, is short.
    const size_t step = std::max<size_t>(size / 256, size_t(16) << 10);
    int32_t done = 0;
    for (size_t n = std::min(step, size);; n = std::min(n + step, size)) {
      const VP8StatusCode status = fWebP.WebPIUpdate(dec.get(), bytes, n);
      if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED)
        throw EIEException("WIC Failure: Error reading rows");
      int lastY = 0;
      if (status == VP8_STATUS_OK)
        lastY = Out.Height;
      else if (!fWebP.WebPIDecGetRGB(dec.get(), &lastY, nullptr, nullptr, nullptr))
        lastY = 0;
      lastY = std::min(lastY, Out.Height);
      if (lastY > done) {
        Rows(done, lastY);
        done = lastY;
      }
      if (status == VP8_STATUS_OK) return true;
      if (n == size) throw EIEException("WIC Failure: Error reading rows"); // cut short
    }
  }
  bool FrameLayout(int32_t Index, int32_t& Width, int32_t& Height, TIEWICPixelFormat& Format) override {
    if (fWebP.WebPDemuxGetI(fDemux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) return false;
    WebPIterator it;
    if (!fWebP.WebPDemuxGetFrame(fDemux.get(), Index + 1, &it)) return false;
    WebPBitstreamFeatures f;
    const bool ok = fWebP.WebPGetFeatures(it.fragment.bytes, it.fragment.size, &f) == VP8_STATUS_OK;
    fWebP.WebPDemuxReleaseIterator(&it);
    if (!ok) return false;
    IECheckImageSizeLimit(f.width, f.height, "WebP");
    Width = f.width;
    Height = f.height;
    Format = f.has_alpha ? wicpf32bppBGRA : wicpf24bppBGR;
    return true;
  }
  std::vector<uint8_t> Exif(int32_t) override {
    WebPChunkIterator c;
    std::vector<uint8_t> r;
    if (fWebP.WebPDemuxGetChunk(fDemux.get(), "EXIF", 1, &c))
      r.assign(c.chunk.bytes, c.chunk.bytes + c.chunk.size);
    fWebP.WebPDemuxReleaseChunkIterator(&c);
    return r;
  }

private:
  // A still frame's bytes (inside the file's data) and whether it has alpha, with Out allocated
  // for its layout; raises for a frame that is missing or whose header is damaged.
  struct TStill {
    const uint8_t* Bytes;
    size_t Size;
    bool Alpha;
  };
  TStill StillFrame(int32_t Index, TIEWICImage& Out) {
    WebPIterator it;
    if (!fWebP.WebPDemuxGetFrame(fDemux.get(), Index + 1, &it))
      throw EIEException("WIC Failure: Error getting frame");
    TStill still{it.fragment.bytes, it.fragment.size, false};
    fWebP.WebPDemuxReleaseIterator(&it);
    WebPBitstreamFeatures f;
    if (fWebP.WebPGetFeatures(still.Bytes, still.Size, &f) != VP8_STATUS_OK)
      throw EIEException("WIC Failure: Error getting frame");
    IECheckImageSizeLimit(f.width, f.height, "WebP");
    // libwebp writes every row before the frame is handed over, or the decode raises.
    Out.AllocateToWrite(f.width, f.height, f.has_alpha ? wicpf32bppBGRA : wicpf24bppBGR);
    still.Alpha = f.has_alpha != 0;
    return still;
  }

  // Frame Index of an animation: the whole canvas after the frames up to it, BGRA when the file
  // has alpha (parts no frame covered are transparent), else BGR.
  void AnimationFrame(int32_t Index, TIEWICImage& Out) {
    const uint32_t w = fWebP.WebPDemuxGetI(fDemux.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t h = fWebP.WebPDemuxGetI(fDemux.get(), WEBP_FF_CANVAS_HEIGHT);
    IECheckImageSizeLimit(w, h, "WebP");
    if (Index < 0 || Index >= FrameCount()) throw EIEException("WIC Failure: Error getting frame");
    if (!fAnim || fAnimNext > Index) {
      WebPAnimDecoderOptions o;
      if (!fWebP.WebPAnimDecoderOptionsInit(&o)) throw EIEException("WIC Failure: Error getting frame");
      o.color_mode = MODE_BGRA;
      o.use_threads = 0;
      const WebPData wd{fData.data(), fData.size()};
      fAnim.reset(fWebP.WebPAnimDecoderNew(&wd, &o));
      fAnimNext = 0;
      if (!fAnim) throw EIEException("WIC Failure: Error getting frame");
    }
    uint8_t* canvas = nullptr;
    while (fAnimNext <= Index) {
      int timestamp = 0;
      if (!fWebP.WebPAnimDecoderGetNext(fAnim.get(), &canvas, &timestamp) || !canvas) {
        fAnim.reset(); // a damaged frame: start again on the next call
        throw EIEException("WIC Failure: Error reading rows");
      }
      ++fAnimNext;
    }
    const bool alpha = (fWebP.WebPDemuxGetI(fDemux.get(), WEBP_FF_FORMAT_FLAGS) & ALPHA_FLAG) != 0;
    Out.AllocateToWrite(int32_t(w), int32_t(h), alpha ? wicpf32bppBGRA : wicpf24bppBGR);
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* src = canvas + size_t(y) * w * 4;
      uint8_t* dst = Out.Row(int32_t(y));
      if (alpha) {
        std::memcpy(dst, src, size_t(w) * 4);
        continue;
      }
      for (uint32_t x = 0; x < w; ++x) std::memcpy(dst + size_t(x) * 3, src + size_t(x) * 4, 3);
    }
  }

  const TIEWebPModule& fWebP;
  std::vector<uint8_t> fData;
  std::unique_ptr<WebPDemuxer, TDemuxFree> fDemux;
  // The animation decoder and the index of the frame it gives next.
  std::unique_ptr<WebPAnimDecoder, TAnimFree> fAnim;
  int32_t fAnimNext = 0;
};

} // namespace

std::string IEWebPLibraryVersion() {
  const int v = webp().WebPGetDecoderVersion();
  return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

std::unique_ptr<TIEWICDecoder> IEOpenWebPDecoder(TStream* Stream) {
  uint8_t sig[12];
  const int64_t base = Stream->Position();
  if (Stream->Read(sig, 12) != 12 || std::string(reinterpret_cast<char*>(sig), 4) != "RIFF" ||
      std::string(reinterpret_cast<char*>(sig + 8), 4) != "WEBP")
    return nullptr;
  Stream->SetPosition(base);
  std::vector<uint8_t> data = IEWICReadRest(Stream, kMaxFile);
  if (data.empty()) return nullptr;
  return std::make_unique<TIEWebPDecoder>(std::move(data));
}
