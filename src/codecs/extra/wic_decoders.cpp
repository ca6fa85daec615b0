// Which back end takes a stream, and our own codecs behind the bridge.
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "codecs/extra/wic_source.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "codecs/extra/wic.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// The formats whose content our own codecs read for the bridge, in the order they are asked.
constexpr TIOFileType kOwnFormats[] = {iofBMP, iofPNG, iofICO, iofJPEG, iofGIF, iofTIFF, iofCUR};

bool isOwnFormat(TIOFileType FileType) {
  for (TIOFileType id : kOwnFormats)
    if (id == FileType) return true;
  return false;
}

// Runs a back end's opener from the stream's start; a refusal or an exception gives null, and
// Why (when given) the reason.
template <typename Open>
std::unique_ptr<TIEWICDecoder> attempt(TStream* Stream, int64_t Base, Open open, std::string* Why = nullptr) {
  std::unique_ptr<TIEWICDecoder> d;
  try {
    // Rewinding here lets one opener be tried after another, however far the previous one has
    // read.
    Stream->SetPosition(Base);
    d = open(Stream);
    if (!d && Why) *Why = "the data are not in this format";
  } catch (const std::exception& e) {
    // Keeps the promise that a failure gives null.
    d.reset();
    if (Why) *Why = e.what();
  }
  return d;
}

// Presents a reader from the file format registry as a bridge decoder. Pixels come out through
// DecodeInto, straight into a bitmap, while Frame throws. The start position is taken on
// construction, so the stream must stand at the image data then, and it must outlive the decoder.
class TIERegistryDecoder : public TIEWICDecoder {
public:
  TIERegistryDecoder(TStream* Stream, TIOFileType FileType) : fStream(Stream), fBase(Stream->Position()), fType(FileType) {}
  int32_t FileType() const override { return fType; }
  std::string FriendlyName() const override { return IEWICDecoderName(fType); }
  int32_t FrameCount() override {
    const TIEDetectionHooks& h = IEDetectionHooks();
    // Points at the hook itself, so both a type without a counter and a counter that was never
    // installed end in a count of 1.
    const std::function<int32_t(TStream*)>* counter = fType == iofTIFF  ? &h.GetTIFFImageCount
                                                      : fType == iofICO ? &h.GetICOImageCount
                                                      : fType == iofCUR ? &h.GetCURImageCount
                                                                        : nullptr;
    if (!counter || !*counter) return 1;
    fStream->SetPosition(fBase);
    const int32_t n = (*counter)(fStream);
    // Counting moves the stream, so it is put back on the image start for whoever reads next.
    fStream->SetPosition(fBase);
    return n;
  }
  void Frame(int32_t, TIEWICImage&) override { throw EIEException("WIC Failure: Error getting frame"); }
  bool DecodeInto(int32_t Index, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec&) override {
    const TIEFileFormatInfo* info = IEFindFileFormatInfo(fType);
    // The registry can list a format without a usable reader; that is reported as a failed frame
    // before the caller's Params are changed.
    if (!info || !info->ReadFunction || IEHasPlaceholderReader(info))
      throw EIEException("WIC Failure: Error getting frame");
    TIOParams own;
    TIOParams* p = Params ? Params : &own;
    // This writes into the caller's Params when they are given, so their image index is changed
    // after the call.
    p->SetImageIndex(Index);
    bool aborting = false;
    TProgressRec progress;
    // The reader signals failure through this flag instead of a return value, so it needs a
    // variable to point at and is tested below together with an empty bitmap.
    progress.Aborting = &aborting;
    fStream->SetPosition(fBase);
    info->ReadFunction(fStream, Bitmap, p, progress, false);
    if (aborting || Bitmap->IsEmpty()) throw EIEException("WIC Failure: Error getting frame");
    return true;
  }

private:
  TStream* fStream;
  int64_t fBase;
  TIOFileType fType;
};

// Asks the format's own test function whether the content fits. An exception during the test
// counts as no, and the stream is back at Base after the test either way.
bool ownContent(TStream* Stream, int64_t Base, TIOFileType FileType) {
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(FileType);
  if (!info || !info->TryFunction || IEHasPlaceholderReader(info)) return false;
  bool ok = false;
  try {
    Stream->SetPosition(Base);
    ok = info->TryFunction(Stream, FileType);
  } catch (const std::exception&) {
    ok = false;
  }
  Stream->SetPosition(Base);
  return ok;
}

} // namespace

// Returns null for a foreign type or for content that fails the test. The decoder records the
// current position as its start, which works because ownContent has rewound the stream.
std::unique_ptr<TIEWICDecoder> IEOpenRegistryDecoder(TStream* Stream, TIOFileType FileType) {
  const int64_t base = Stream->Position();
  if (!isOwnFormat(FileType) || !ownContent(Stream, base, FileType)) return nullptr;
  return std::make_unique<TIERegistryDecoder>(Stream, FileType);
}

// A known type is tried with its own back end and nothing else, so a wrong type gives null and no
// search. Any other type starts a search in a fixed order: the bridge's back ends, our own codecs,
// then ImageMagick. The first to accept wins, so the order decides when several could read the
// same data.
std::unique_ptr<TIEWICDecoder> IECreateWICDecoder(TStream* Stream, TIOFileType FileType, std::string* Why) {
  if (!Stream) return nullptr;
  const int64_t base = Stream->Position();
  switch (FileType) {
  case iofDDS:
    return attempt(Stream, base, IEOpenDDSDecoder, Why);
  case iofHEIF:
    return attempt(Stream, base, IEOpenHEIFDecoder, Why);
  case iofWEBP:
    return attempt(Stream, base, IEOpenWebPDecoder, Why);
  case iofHDP:
    return attempt(Stream, base, IEOpenHDPDecoder, Why);
  case iofRAW:
    return attempt(Stream, base, IEOpenRAWDecoder, Why);
  default:
    break;
  }
  if (isOwnFormat(FileType)) return IEOpenRegistryDecoder(Stream, FileType);
  // The openers must share one signature, or the type of this list cannot be deduced. The camera
  // RAW opener is not in it and is used when the caller names iofRAW.
  for (auto open : {IEOpenDDSDecoder, IEOpenHDPDecoder, IEOpenWebPDecoder, IEOpenHEIFDecoder})
    if (auto d = attempt(Stream, base, open)) return d;
  for (TIOFileType id : kOwnFormats) {
    Stream->SetPosition(base);
    // Needs no attempt() around it, because a refusal is already null and ownContent catches what
    // the test function throws.
    if (auto d = IEOpenRegistryDecoder(Stream, id)) return d;
  }
  // Last, whatever the ImageMagick plug-in reads.
  if (auto d = attempt(Stream, base, IEOpenMagickDecoder)) return d;
  // After a failed search the caller finds the stream where it was handed over.
  Stream->SetPosition(base);
  if (Why) *Why = "no decoder takes the data";
  return nullptr;
}

// The bridge's back ends have fixed names, while our own formats take theirs from the registry,
// with "Image Decoder" if the entry is absent. Other types give an empty string.
std::string IEWICDecoderName(TIOFileType FileType) {
  switch (FileType) {
  case iofHDP:
    return "WMP Decoder";
  case iofDDS:
    return "DDS Decoder";
  case iofHEIF:
    return "HEIF Decoder";
  case iofWEBP:
    return "WebP Decoder";
  case iofRAW:
    return "Camera RAW Decoder";
  case iofWIC:
    return "ImageMagick Decoder";
  default:
    break;
  }
  if (!isOwnFormat(FileType)) return {};
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(FileType);
  return (info ? info->FullName : std::string("Image")) + " Decoder";
}

std::string IEWICDecoderVersion(TIOFileType FileType) {
  // Asking for a version can fail with an exception, which must not reach a caller that merely
  // wants to show the text.
  try {
    switch (FileType) {
    case iofHEIF:
      return IEHEIFLibraryVersion();
    case iofWEBP:
      return IEWebPLibraryVersion();
    case iofRAW:
      return IELibRawVersion();
    default:
      return {};
    }
  } catch (const EIEException&) {
    // The library's module is missing or does not set up: no version to tell.
    return {};
  }
}

// Tests by really setting up the back end, so a first call may load a library. Formats outside the
// switch count as available without a look at the registry.
bool IEWICDecoderAvailable(TIOFileType FileType) {
  // The back ends of the decoders whose library sits in a module, by the names they register.
  const char* backEnd = nullptr;
  switch (FileType) {
  case iofHEIF:
    backEnd = "HEIF";
    break;
  case iofWEBP:
    backEnd = "WebP";
    break;
  case iofHDP:
    // Decoded by its helper program; the module of libjxr is the encoder's.
    return IEHDPDecoderAvailable();
  case iofRAW:
    backEnd = "Camera RAW";
    break;
  default:
    return true;
  }
  TIEBackEnd* b = IEFindBackEnd(backEnd);
  if (!b) return false;
  try {
    // Throws when the module cannot be set up, which is turned into a plain no.
    b->Ensure();
  } catch (const EIEException&) {
    return false;
  }
  // For HEIF a working module is not enough: the library must also report a decoder.
  return FileType != iofHEIF || IEHEIFDecoderAvailable();
}

// Class identifiers as text, braces included, for comparison or display. They are fixed values and
// must not be edited; a type without one gives an empty string.
std::string IEWICDecoderClassId(TIOFileType FileType) {
  switch (FileType) {
  case iofBMP:
    return "{6B462062-7CBF-400D-9FDB-813DD10F2778}";
  case iofPNG:
    return "{389EA17B-5078-4CDE-B6EF-25C15175C751}";
  case iofICO:
    return "{C61BFCDF-2E0F-4AAD-A8D7-E06BAFEBCDFE}";
  case iofJPEG:
    return "{9456A480-E88B-43EA-9E73-0B2D9B71B1CA}";
  case iofGIF:
    return "{381DDA3C-9CE9-4834-A23E-1F98F8FC52BE}";
  case iofTIFF:
    return "{B54E85D9-FE23-499F-8B88-6ACEA713752B}";
  case iofHDP:
    return "{A26CEC36-234C-4950-AE16-E34AACE71D0D}";
  case iofDDS:
    return "{9053699F-A341-429D-9E90-EE437CF80C73}";
  case iofHEIF:
    return "{E9A4A80A-44FE-4DE4-8971-7150B10A5199}";
  case iofWEBP:
    return "{7693E886-51C9-4070-8419-9F70738EC8FA}";
  case iofRAW:
    return "{5FDD51E2-A9D0-44CE-8C8D-162BA0C591A0}";
  case iofCUR:
    return "{22696B76-881B-48D7-88F0-DC6111FF9F0B}";
  default:
    return {};
  }
}

// Differs from IEWICDecoderName in its fallback: types without a name here, BMP and PNG among
// them, are all called "WIC".
std::string IEWICFormatName(TIOFileType FileType) {
  switch (FileType) {
  case iofHDP:
    return "HD Photo";
  case iofDDS:
    return "DDS";
  case iofHEIF:
    return "HEIF";
  case iofWEBP:
    return "WebP";
  case iofRAW:
    return "Camera RAW";
  default:
    return "WIC";
  }
}
