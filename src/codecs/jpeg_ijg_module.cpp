// pixmora-jpeg-ijg.so: dcmtk's wrappers of the IJG decoders behind the table of
// codecs/jpeg_ijg_module.h. Built as a module of its own, loaded with the first 12-bit or lossless
// JPEG datastream, so dcmtk and what it links (libxml2, its logger) are not loaded with the program.
#include "codecs/jpeg_ijg_module.h"

#include <memory>

// dcmtk's wrappers of the IJG decoders (the IJG headers themselves are not installed).
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmjpeg/djcparam.h"
#include "dcmtk/dcmjpeg/djdijg12.h"
#include "dcmtk/dcmjpeg/djdijg16.h"
#include "dcmtk/dcmjpeg/djdijg8.h"
#include "platform/rtl/backend_once.h"

namespace {

// A decoder that counts the library's warnings instead of logging them.
template <class TDecoder>
class TCountingDecoder final : public TDecoder {
public:
  using TDecoder::TDecoder;
  void emitMessage(int Level) const override {
    if (Level < 0) ++Warnings;
  }
  mutable int32_t Warnings = 0;
};

std::unique_ptr<DJDecoder> MakeDecoder(int32_t Precision, const DJCodecParameter& Params, int32_t*& Warnings) {
  auto make = [&](auto* d) -> std::unique_ptr<DJDecoder> {
    Warnings = &d->Warnings;
    return std::unique_ptr<DJDecoder>(d);
  };
  if (Precision <= 8) return make(new TCountingDecoder<DJDecompressIJG8Bit>(Params, OFFalse));
  if (Precision <= 12) return make(new TCountingDecoder<DJDecompressIJG12Bit>(Params, OFFalse));
  return make(new TCountingDecoder<DJDecompressIJG16Bit>(Params, OFFalse));
}

bool Decode(int32_t Precision, uint8_t* In, uint32_t InSize, uint8_t* Dest, uint32_t DestSize,
            int32_t* Warnings, bool* ConvertedToRGB, std::string* Why) {
  *Warnings = 0;
  *ConvertedToRGB = false;
  try {
    // Lossy colour goes to RGB when the markers say YCbCr (or say nothing); lossless is never converted.
    DJCodecParameter params(ECC_lossyYCbCr, EDC_guessLossyOnly, EUC_never, EPC_colorByPixel);
    int32_t* warnings = nullptr;
    std::unique_ptr<DJDecoder> dec = MakeDecoder(Precision, params, warnings);
    OFCondition c = dec->init();
    if (c.good()) c = dec->decode(In, InSize, Dest, DestSize, OFFalse);
    *Warnings = *warnings;
    if (c.bad()) {
      *Why = c == EJ_Suspension ? "the datastream ends before its first rows" : c.text();
      return false;
    }
    *ConvertedToRGB = dec->getDecompressedColorModel() == EPI_RGB;
    return true;
  } catch (const std::exception& e) {
    *Why = e.what();
    return false;
  }
}

const TIEJpegIJGModule kTable = {&Decode};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
