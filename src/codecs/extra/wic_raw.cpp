// The codec bridge's camera RAW back end: libraw (in the module pixmora-raw.so) through the RAW
// reader's processor route.
#include <memory>
#include <string>

#include "codecs/extra/raw_internal.h"
#include "codecs/extra/raw_module.h"
#include "codecs/extra/wic_source.h"
#include "core/file_types.h"
#include "core/ie_streams.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

class TIERAWDecoder : public TIEWICDecoder {
public:
  TIERAWDecoder(TStream* Stream, int64_t Base, int32_t Count, TIERAWBytes Bytes)
      : fStream(Stream), fBase(Base), fCount(Count), fBytes(std::move(Bytes)) {}
  int32_t FileType() const override { return iofRAW; }
  std::string FriendlyName() const override { return IEWICDecoderName(iofRAW); }
  std::string Version() const override { return IELibRawVersion(); }
  int32_t FrameCount() override { return fCount; }
  void Frame(int32_t, TIEWICImage&) override { IEWICFailure("Error getting frame"); }
  bool DecodeInto(int32_t Index, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress) override {
    TIOParams own;
    TIOParams* p = Params ? Params : &own;
    p->SetImageIndex(Index);
    // The abort flag and the reason stay ours: the bridge turns a failure into its own.
    bool aborting = false;
    std::string reason;
    TProgressRec rec = Progress;
    rec.Aborting = &aborting;
    rec.Reason = &reason;
    // The bytes read when the decoder was opened serve the development: the file is read once.
    TIEMemStream kept(const_cast<uint8_t*>(fBytes.Data()), int64_t(fBytes.Size()));
    TStream* from = fBytes.Owned() ? static_cast<TStream*>(&kept) : fStream;
    from->SetPosition(fBytes.Owned() ? 0 : fBase);
    const bool ok = IEReadRAWProcessed(from, Bitmap, p, {.Progress = &rec});
    if (fBytes.Owned()) fStream->SetPosition(fBase + int64_t(fBytes.Size()));
    if (!ok || aborting) throw EIEException(reason.empty() ? "WIC Failure: Error getting frame" : reason);
    return true;
  }

private:
  TStream* fStream;
  int64_t fBase;
  int32_t fCount;
  // The stream's bytes when they had to be read (a memory stream is used in place).
  TIERAWBytes fBytes;
};

} // namespace

std::string IELibRawVersion() {
  return IERAWModule().Version();
}

std::unique_ptr<TIEWICDecoder> IEOpenRAWDecoder(TStream* Stream) {
  const int64_t base = Stream->Position();
  TIERAWBytes bytes = TIERAWBytes::From(Stream, int64_t(1) << 31);
  Stream->SetPosition(base);
  TIERAWProcessor proc;
  const int32_t e = proc.Open(TIERAWBytes::Borrow(bytes.Data(), bytes.Size()));
  // libraw's reason reaches the bridge's failure text.
  if (e != LIBRAW_SUCCESS) throw EIEException(IERAWErrorText(e));
  if (proc.Width() <= 0 || proc.Height() <= 0) return nullptr;
  return std::make_unique<TIERAWDecoder>(Stream, base, std::max(1, proc.ImageCount()), std::move(bytes));
}
