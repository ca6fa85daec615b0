// The codec bridge's camera RAW back end: libraw through the RAW reader's processor route.
#include <memory>
#include <string>

#include "codecs/extra/raw_internal.h"
#include "codecs/extra/wic_source.h"
#include "core/file_types.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

class TIERAWDecoder : public TIEWICDecoder {
public:
  TIERAWDecoder(TStream* Stream, int64_t Base, int32_t Count) : fStream(Stream), fBase(Base), fCount(Count) {}
  int32_t FileType() const override { return iofRAW; }
  std::string FriendlyName() const override { return "Camera RAW Decoder"; }
  std::string Version() const override { return LibRaw::version(); }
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
    fStream->SetPosition(fBase);
    if (!IEReadRAWProcessed(fStream, Bitmap, p, rec, false, false) || aborting)
      throw EIEException(reason.empty() ? "WIC Failure: Error getting frame" : reason);
    return true;
  }

private:
  TStream* fStream;
  int64_t fBase;
  int32_t fCount;
};

} // namespace

std::unique_ptr<TIEWICDecoder> IEOpenRAWDecoder(TStream* Stream) {
  const int64_t base = Stream->Position();
  TIERAWProcessor proc;
  const int32_t e = proc.Open(IEWICReadRest(Stream, int64_t(1) << 31));
  Stream->SetPosition(base);
  // libraw's reason reaches the bridge's failure text.
  if (e != LIBRAW_SUCCESS) throw EIEException(IERAWErrorText(e));
  if (proc.Width() <= 0 || proc.Height() <= 0) return nullptr;
  return std::make_unique<TIERAWDecoder>(Stream, base, std::max(1, proc.ImageCount()));
}
