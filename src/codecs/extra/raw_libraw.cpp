// The libraw processor behind the camera RAW reader: arguments, development, previews, records.
// libraw lives in the module pixmora-raw.so (codecs/extra/raw_module.h), loaded with the first
// processor made; the arguments and the records work on libraw's structures only.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <typeinfo>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_prefault.h"
#include "codecs/extra/raw_internal.h"
#include "codecs/extra/raw_module.h"
#include "core/ie_streams.h"
#include "core/image_size_limit.h"
#include "core/progress.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

// ---- Arguments ----

namespace {

[[noreturn]] void badArguments(const std::string& Why) {
  throw EIERAWException("Camera RAW: " + Why);
}

// Walks the arguments between the two markers; values are taken by the option that needs them.
class TArgWalk {
public:
  TArgWalk(const std::vector<std::string>& Args, size_t First, size_t End) : fArgs(Args), fPos(First), fEnd(End) {}
  bool Next(std::string& Option) {
    while (fPos < fEnd && fArgs[fPos].empty())
      ++fPos;
    if (fPos >= fEnd) return false;
    Option = fArgs[fPos++];
    return true;
  }
  double Number(const std::string& Option) {
    if (fPos >= fEnd) badArguments("\"" + Option + "\" needs a value");
    const std::string& s = fArgs[fPos++];
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
      badArguments("\"" + s + "\" is not a number (after \"" + Option + "\")");
    return v;
  }
  int32_t Integer(const std::string& Option, int32_t Low, int32_t High) {
    const double v = Number(Option);
    if (v != std::floor(v) || v < Low || v > High)
      badArguments("\"" + Option + "\" takes a whole number from " + std::to_string(Low) + " to " +
                   std::to_string(High));
    return static_cast<int32_t>(v);
  }
  double NonZero(const std::string& Option) {
    const double v = Number(Option);
    if (v == 0) badArguments("\"" + Option + "\" takes no zero value");
    return v;
  }

private:
  const std::vector<std::string>& fArgs;
  size_t fPos;
  size_t fEnd;
};

using TOptionAction = std::function<void(TArgWalk&, const std::string&, libraw_output_params_t&, TIERAWRequest&)>;

void box(TArgWalk& W, const std::string& O, unsigned* Box) {
  for (int i = 0; i < 4; ++i)
    Box[i] = static_cast<unsigned>(W.Integer(O, 0, 1 << 20));
}

// dcraw's options as libraw's parameters name them.
const std::map<std::string, TOptionAction>& optionTable() {
  using P = libraw_output_params_t;
  using R = TIERAWRequest;
  static const std::map<std::string, TOptionAction> table = {
      {"-i", [](TArgWalk&, const std::string&, P&, R& r) { r.IdentifyOnly = true; }},
      {"-e", [](TArgWalk&, const std::string&, P&, R& r) { r.Thumbnail = true; }},
      {"-6", [](TArgWalk&, const std::string&, P& p, R&) { p.output_bps = 16; }},
      {"-4",
       [](TArgWalk&, const std::string&, P& p, R&) {
         p.output_bps = 16;
         p.gamm[0] = p.gamm[1] = 1;
         p.no_auto_bright = 1;
       }},
      {"-h", [](TArgWalk&, const std::string&, P& p, R&) { p.half_size = 1; }},
      {"-q", [](TArgWalk& w, const std::string& o, P& p, R&) { p.user_qual = w.Integer(o, 0, 12); }},
      {"-a", [](TArgWalk&, const std::string&, P& p, R&) { p.use_auto_wb = 1; }},
      {"-w", [](TArgWalk&, const std::string&, P& p, R&) { p.use_camera_wb = 1; }},
      {"-A", [](TArgWalk& w, const std::string& o, P& p, R&) { box(w, o, p.greybox); }},
      {"-B", [](TArgWalk& w, const std::string& o, P& p, R&) { box(w, o, p.cropbox); }},
      {"-b", [](TArgWalk& w, const std::string& o, P& p, R&) { p.bright = static_cast<float>(w.Number(o)); }},
      {"-g",
       [](TArgWalk& w, const std::string& o, P& p, R&) {
         const double power = w.Number(o);
         p.gamm[0] = power != 0 ? 1 / power : 0;
         p.gamm[1] = w.Number(o);
       }},
      {"-C",
       [](TArgWalk& w, const std::string& o, P& p, R&) {
         p.aber[0] = 1 / w.NonZero(o);
         p.aber[2] = 1 / w.NonZero(o);
       }},
      {"-f", [](TArgWalk&, const std::string&, P& p, R&) { p.four_color_rgb = 1; }},
      {"-o", [](TArgWalk& w, const std::string& o, P& p, R&) { p.output_color = w.Integer(o, 0, 6); }},
      {"-r",
       [](TArgWalk& w, const std::string& o, P& p, R&) {
         for (float& m : p.user_mul)
           m = static_cast<float>(w.Number(o));
       }},
      {"-t", [](TArgWalk& w, const std::string& o, P& p, R&) { p.user_flip = w.Integer(o, 0, 7); }},
      {"-H", [](TArgWalk& w, const std::string& o, P& p, R&) { p.highlight = w.Integer(o, 0, 9); }},
      {"-n", [](TArgWalk& w, const std::string& o, P& p, R&) { p.threshold = static_cast<float>(w.Number(o)); }},
      {"-k", [](TArgWalk& w, const std::string& o, P& p, R&) { p.user_black = w.Integer(o, 0, 65535); }},
      {"-S", [](TArgWalk& w, const std::string& o, P& p, R&) { p.user_sat = w.Integer(o, 1, 65535); }},
      {"-m", [](TArgWalk& w, const std::string& o, P& p, R&) { p.med_passes = w.Integer(o, 0, 100); }},
      {"-s", [](TArgWalk& w, const std::string& o, P& p, R&) { p.shot_select = w.Integer(o, 0, 1000); }},
      {"-c",
       [](TArgWalk& w, const std::string& o, P& p, R&) { p.adjust_maximum_thr = static_cast<float>(w.Number(o)); }},
      {"-W", [](TArgWalk&, const std::string&, P& p, R&) { p.no_auto_bright = 1; }},
      {"-j", [](TArgWalk&, const std::string&, P& p, R&) { p.use_fuji_rotate = 0; }},
      {"+M", [](TArgWalk&, const std::string&, P& p, R&) { p.use_camera_matrix = 3; }},
      {"-M", [](TArgWalk&, const std::string&, P& p, R&) { p.use_camera_matrix = 0; }},
      {"-G", [](TArgWalk&, const std::string&, P& p, R&) { p.green_matching = 1; }},
      {"-fbdd", [](TArgWalk& w, const std::string& o, P& p, R&) { p.fbdd_noiserd = w.Integer(o, 0, 2); }},
      {"-dcbi", [](TArgWalk& w, const std::string& o, P& p, R&) { p.dcb_iterations = w.Integer(o, 0, 100); }},
      {"-dcbe", [](TArgWalk&, const std::string&, P& p, R&) { p.dcb_enhance_fl = 1; }},
      {"-disinterp", [](TArgWalk&, const std::string&, P& p, R&) { p.no_interpolation = 1; }},
      {"-aexpo",
       [](TArgWalk& w, const std::string& o, P& p, R&) {
         p.exp_correc = 1;
         p.exp_shift = static_cast<float>(w.Number(o));
         p.exp_preser = static_cast<float>(w.Number(o));
       }},
  };
  return table;
}

} // namespace

void IERAWApplyArguments(const std::vector<std::string>& Args, libraw_output_params_t& Params,
                         TIERAWRequest& Request) {
  if (Args.size() < 2 || Args.front() != "par.000" || Args.back() != "par.111")
    badArguments("the argument list must run from \"par.000\" to \"par.111\"");
  TArgWalk walk(Args, 1, Args.size() - 1);
  const auto& table = optionTable();
  std::string option;
  while (walk.Next(option)) {
    const auto it = table.find(option);
    if (it == table.end()) badArguments("unknown argument \"" + option + "\"");
    it->second(walk, option, Params, Request);
  }
}

// ---- The processor ----

namespace {

int progressHandler(void* Data, enum LibRaw_progress Stage, int, int) {
  auto* p = static_cast<TIERAWProgress*>(Data);
  if (!p || !p->Rec) return 0;
  TProgressRec& rec = *p->Rec;
  if (rec.OnProgress) {
    int32_t percent = 0;
    if (p->ByStage) {
      int32_t bit = 0;
      for (uint32_t s = static_cast<uint32_t>(Stage) & 0x0FFFFFFFu; s > 1; s >>= 1)
        ++bit;
      percent = std::min(100, bit * 100 / 19);
    } else {
      percent = std::min(100, std::max(0, p->Calls * 100 / 15));
      ++p->Calls;
    }
    rec.OnProgress(rec.Sender, percent);
  }
  return rec.Aborting && *rec.Aborting ? 1 : 0;
}

struct TImageRelease {
  void operator()(libraw_processed_image_t* p) const { IERAWModule().FreeImage(p); }
};
using TImagePtr = std::unique_ptr<libraw_processed_image_t, TImageRelease>;

// A developed or preview bitmap into Bitmap: false for layouts the reader does not take.
bool copyImage(const libraw_processed_image_t& Img, TIEBitmap* Bitmap) {
  const int32_t w = Img.width, h = Img.height, colors = Img.colors, bits = Img.bits;
  if (w <= 0 || h <= 0 || (colors != 1 && colors != 3) || (bits != 8 && bits != 16)) return false;
  const size_t rowBytes = size_t(w) * size_t(colors) * size_t(bits / 8);
  if (size_t(Img.data_size) < rowBytes * size_t(h)) return false;
  const TIEPixelFormat f = bits == 16 ? ie48RGB : colors == 3 ? ie24RGB : ie8g;
  if (!Bitmap->Allocate(w, h, f) || Bitmap->IsEmpty()) return false;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Img.data + rowBytes * size_t(y);
    void* row = Bitmap->GetScanLine(y);
    if (f == ie8g) {
      std::memcpy(row, s, size_t(w));
    } else if (f == ie24RGB) {
      auto* d = static_cast<TRGB*>(row);
      for (int32_t x = 0; x < w; ++x)
        d[x] = TRGB{s[3 * x + 2], s[3 * x + 1], s[3 * x]};
    } else {
      auto* d = static_cast<TRGB48*>(row);
      const auto* s16 = reinterpret_cast<const uint16_t*>(s);
      for (int32_t x = 0; x < w; ++x) {
        const int32_t i = x * colors;
        d[x] = colors == 3 ? TRGB48{s16[i], s16[i + 1], s16[i + 2]} : TRGB48{s16[i], s16[i], s16[i]};
      }
    }
  }
  return true;
}

// A JPEG preview through our JPEG reader; JpegParams (may be null) carries the scaling wishes.
bool readJpeg(const libraw_processed_image_t& Img, TIEBitmap* Bitmap, TIOParams* JpegParams) {
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(iofJPEG);
  if (!info || !info->ReadFunction || Img.data_size == 0) return false;
  TIEMemStream s(const_cast<uint8_t*>(Img.data), Img.data_size);
  TIOParams own;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  try {
    info->ReadFunction(&s, Bitmap, JpegParams ? JpegParams : &own, rec, false);
  } catch (const std::exception&) {
    return false;
  }
  return !aborting && !Bitmap->IsEmpty();
}

std::string text(const char* Field, size_t Size) {
  return std::string(Field, strnlen(Field, Size));
}

} // namespace

namespace {

uint32_t read4(const TIERAWBytes& B, size_t At, bool Big) {
  if (At + 4 > B.Size()) return 0xFFFFFFFFu;
  const uint8_t* p = B.Data() + At;
  return Big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
             : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// libraw takes "MMMM" or "IIII" within the first 32 bytes for a Phase One header and walks its
// directory by the stored entry count whatever the file's size: a damaged count (or a directory
// past the end, read as all ones) keeps it busy for billions of steps. Such a header is refused
// before libraw sees it.
bool phaseOneDirectoryFits(const TIERAWBytes& B) {
  const size_t head = std::min<size_t>(B.Size(), 32);
  size_t base = head;
  bool big = false;
  for (const char* mark : {"MMMM", "IIII"}) {
    for (size_t i = 0; i + 4 <= head && base == head; ++i)
      if (std::memcmp(B.Data() + i, mark, 4) == 0) {
        base = i;
        big = mark[0] == 'M';
      }
    if (base != head) break;
  }
  if (base == head || read4(B, base + 4, big) >> 8 != 0x526177) return true; // not a Phase One header
  const uint64_t dir = uint64_t(base) + read4(B, base + 8, big);
  if (dir + 8 > B.Size()) return false;
  const uint64_t entries = read4(B, size_t(dir), big);
  return entries <= (B.Size() - dir - 8) / 16;
}

// The camera RAW back end has no global set-up of libraw's: it loads the module with the first
// processor made, and keeps the table until the process ends.
TIEModuleBackEnd<TIERAWModule> gRaw("Camera RAW", "Camera RAW: the camera RAW library is not available");

// A processor of the module, or an error when it cannot be made.
void* newProcessor(const TIERAWModule& M) {
  void* p = M.Create();
  if (!p) throw EIEException("Camera RAW: the decoder cannot be created");
  return p;
}

} // namespace

const TIERAWModule& IERAWModule() {
  return gRaw.Table();
}

TIERAWProcessor::TIERAWProcessor()
    : fModule(IERAWModule()), fRaw(newProcessor(fModule)), fData(fModule.Data(fRaw)) {}

TIERAWProcessor::~TIERAWProcessor() {
  // libraw lets go of the bytes before they go.
  fModule.Destroy(fRaw);
}

libraw_output_params_t& TIERAWProcessor::Params() {
  return fData->params;
}

const libraw_data_t& TIERAWProcessor::Data() const {
  return *fData;
}

void TIERAWProcessor::SetProgress(TIERAWProgress* Progress) {
  fModule.SetProgress(fRaw, Progress ? progressHandler : nullptr, Progress);
}

TIERAWBytes TIERAWBytes::Borrow(const uint8_t* Data, size_t Size) {
  TIERAWBytes b;
  b.fData = Data;
  b.fSize = Data ? Size : 0;
  return b;
}

TIERAWBytes TIERAWBytes::From(TStream* Stream, int64_t Limit) {
  const int64_t pos = Stream->Position();
  const int64_t n = Stream->Size() - pos;
  if (n <= 0 || n > Limit) return {};
  // A memory stream already holds the file: libraw reads it where it is. Only the plain memory
  // streams: a class derived from them may read differently.
  TStream& s = *Stream;
  const std::type_info& type = typeid(s);
  if (type == typeid(TMemoryStream) || type == typeid(TIEMemStream) || type == typeid(TCustomMemoryStream)) {
    const auto& m = static_cast<const TCustomMemoryStream&>(s);
    if (m.Memory()) {
      Stream->SetPosition(pos + n);
      return Borrow(static_cast<const uint8_t*>(m.Memory()) + pos, size_t(n));
    }
  }
  TIERAWBytes b;
  // Not cleared first: the read fills every byte, and a short read gives nothing back.
  b.fOwn = std::make_unique_for_overwrite<uint8_t[]>(size_t(n));
  if (Stream->Read(b.fOwn.get(), n) != n) return {};
  b.fData = b.fOwn.get();
  b.fSize = size_t(n);
  return b;
}

int32_t TIERAWProcessor::Open(TIERAWBytes Bytes) {
  fModule.Close(fRaw);
  fBytes = std::move(Bytes);
  fOpen = false;
  if (fBytes.Empty()) return LIBRAW_FILE_UNSUPPORTED;
  if (!phaseOneDirectoryFits(fBytes)) return LIBRAW_FILE_UNSUPPORTED;
  fOpen = true;
  const int32_t e = fModule.Open(fRaw, fBytes.Data(), fBytes.Size());
  if (e != LIBRAW_SUCCESS) return e;
  // The sensor's size decides what unpacking allocates: the global pixel limit applies to it.
  const libraw_image_sizes_t& s = fData->sizes;
  try {
    if (s.raw_width > 0 && s.raw_height > 0) IECheckImageSizeLimit(s.raw_width, s.raw_height, "Camera RAW");
  } catch (const EIEException&) {
    return LIBRAW_TOO_BIG;
  }
  return LIBRAW_SUCCESS;
}

int32_t TIERAWProcessor::Width() const {
  const libraw_image_sizes_t& s = fData->sizes;
  return fData->params.half_size ? (s.width + 1) / 2 : s.width;
}

int32_t TIERAWProcessor::Height() const {
  const libraw_image_sizes_t& s = fData->sizes;
  return fData->params.half_size ? (s.height + 1) / 2 : s.height;
}

int32_t TIERAWProcessor::OriginalWidth() const {
  return fData->sizes.raw_width;
}

int32_t TIERAWProcessor::OriginalHeight() const {
  return fData->sizes.raw_height;
}

int32_t TIERAWProcessor::Flip() const {
  return fData->sizes.flip;
}

int32_t TIERAWProcessor::ImageCount() const {
  return static_cast<int32_t>(fData->idata.raw_count);
}

int32_t TIERAWProcessor::ThumbWidth() const {
  return fData->thumbnail.twidth;
}

int32_t TIERAWProcessor::ThumbHeight() const {
  return fData->thumbnail.theight;
}

std::string TIERAWProcessor::Camera() const {
  const libraw_iparams_t& id = fData->idata;
  return text(id.make, sizeof(id.make)) + " " + text(id.model, sizeof(id.model)) + " " +
         text(id.software, sizeof(id.software));
}

bool TIERAWProcessor::LoadThumbnail(TIEBitmap* Bitmap, TIOParams* JpegParams) {
  if (!fOpen) return false;
  int32_t err = 0;
  TImagePtr img(fModule.MakeThumbnail(fRaw, &err));
  if (!img) return false;
  if (img->type == LIBRAW_IMAGE_JPEG) return readJpeg(*img, Bitmap, JpegParams);
  return img->type == LIBRAW_IMAGE_BITMAP && copyImage(*img, Bitmap);
}

namespace {

// Row 0's address and the distance between rows when every row of Bitmap lies in one block at
// an even spacing that libraw's int arithmetic can walk; false for file or fragment storage.
bool evenRows(TIEBitmap* Bitmap, uint8_t*& Row0, int& Step) {
  if (Bitmap->Location() != ieMemory || !Bitmap->Memory() || Bitmap->IsEmpty()) return false;
  const int32_t h = Bitmap->Height();
  auto* first = static_cast<uint8_t*>(Bitmap->GetScanLine(0));
  const int64_t step = h > 1 ? static_cast<uint8_t*>(Bitmap->GetScanLine(1)) - first : Bitmap->RowLen();
  if (step == 0 || (h > 1 && static_cast<uint8_t*>(Bitmap->GetScanLine(h - 1)) != first + step * (h - 1)))
    return false;
  if ((step < 0 ? -step : step) > int64_t(INT32_MAX) / std::max(1, h)) return false;
  Row0 = first;
  Step = static_cast<int>(step);
  return true;
}

// The pixel format of libraw's output, ieNull for one it does not make.
TIEPixelFormat outputFormat(int W, int H, int Colors, int Bits) {
  if (W <= 0 || H <= 0 || (Colors != 1 && Colors != 3) || (Bits != 8 && Bits != 16)) return ieNull;
  return Bits == 16 ? ie48RGB : Colors == 3 ? ie24RGB : ie8g;
}

} // namespace

bool TIERAWProcessor::SensorDataFits() const {
  const int64_t size = int64_t(fBytes.Size());
  const libraw_image_sizes_t& s = fData->sizes;
  int64_t offset = 0, dataSize = 0;
  libraw_decoder_info_t decoder{};
  const int32_t known = fModule.SensorData(fRaw, &offset, &dataSize, &decoder);
  if (offset < 0 || offset >= size) return false;
  if (dataSize > size - offset) return false;
  if (known != LIBRAW_SUCCESS) return true;
  const int64_t samples = int64_t(s.raw_width) * s.raw_height;
  if (decoder.decoder_flags & LIBRAW_DECODER_FLATDATA) return samples <= size - offset;
  // Huffman-coded mosaics spend at least one bit a sample (their tiles may lie anywhere).
  static const std::string_view kHuffman[] = {"canon_load_raw()", "nikon_load_raw()", "lossless_jpeg_load_raw()",
                                              "lossless_dng_load_raw()"};
  const std::string_view name = decoder.decoder_name ? decoder.decoder_name : "";
  if (std::find(std::begin(kHuffman), std::end(kHuffman), name) != std::end(kHuffman)) return samples / 8 <= size;
  return true;
}

int32_t TIERAWProcessor::Develop(TIEBitmap* Bitmap) {
  if (!fOpen) return LIBRAW_OUT_OF_ORDER_CALL;
  if (!SensorDataFits()) return kIERAWSensorDataCutOff;
  // Sensor data that ran short or broke would develop into garbage: a damaged file is refused
  // (the unpacking stops at its first data error), and one whose decoder ran out of bytes is a
  // cut-off file.
  int32_t reachedEnd = 0;
  int32_t e = fModule.Unpack(fRaw, &reachedEnd);
  if (e != LIBRAW_SUCCESS) return reachedEnd ? kIERAWSensorDataCutOff : e;
  // An empty bitmap gets its storage now, at the size libraw announces, and a thread faults it in
  // during the development (libraw's last pass, single-threaded, would otherwise pay for it); a
  // bitmap holding an image keeps it until the development succeeds. Not before the unpacking: a
  // file that fails there costs no picture-sized block.
  constexpr int64_t kTouchFrom = int64_t(8) << 20;
  bool early = false;
  TIEBitmapPrefault toucher;
  {
    int32_t w = 0, h = 0, colors = 0, bits = 0;
    fModule.ImageFormat(fRaw, &w, &h, &colors, &bits);
    const TIEPixelFormat f = outputFormat(w, h, colors, bits);
    if (Bitmap->IsEmpty() && f != ieNull && (colors == 3 || bits == 8) &&
        int64_t(w) * h * colors * (bits / 8) >= kTouchFrom && Bitmap->AllocateToWrite(w, h, f)) {
      early = true;
      toucher.Start(Bitmap);
    }
  }
  e = fModule.Process(fRaw);
  toucher.Join();
  if (e != LIBRAW_SUCCESS) {
    if (early) Bitmap->FreeImage(true);
    return e;
  }
  // libraw writes its output rows straight into the bitmap, in the bitmap's channel order: no
  // intermediate image and no second pass over the pixels.
  int32_t w = 0, h = 0, colors = 0, bits = 0;
  fModule.ImageFormat(fRaw, &w, &h, &colors, &bits);
  const TIEPixelFormat f = outputFormat(w, h, colors, bits);
  if (f == ieNull) {
    if (early) Bitmap->FreeImage(true);
    return LIBRAW_UNSPECIFIED_ERROR;
  }
  if (colors == 3 || bits == 8) {
    if (!Bitmap->AllocateToWrite(w, h, f) || Bitmap->IsEmpty()) return LIBRAW_UNSPECIFIED_ERROR;
    uint8_t* row0 = nullptr;
    int step = 0;
    if (evenRows(Bitmap, row0, step)) {
      const int32_t c = fModule.CopyImage(fRaw, row0, step, f == ie24RGB ? 1 : 0);
      // The rows were not cleared first: a failed copy leaves none of them uninitialised.
      if (c != LIBRAW_SUCCESS) Bitmap->ClearRows(0);
      return c;
    }
  }
  // Rows stored elsewhere (a file, fragments) or one grey channel in 16 bits: through libraw's
  // image in memory.
  int32_t c = LIBRAW_SUCCESS;
  TImagePtr img(fModule.MakeImage(fRaw, &c));
  if (img && (img->type != LIBRAW_IMAGE_BITMAP || !copyImage(*img, Bitmap))) c = LIBRAW_UNSPECIFIED_ERROR;
  if (c != LIBRAW_SUCCESS && !Bitmap->IsEmpty()) Bitmap->ClearRows(0);
  return c;
}

std::string IERAWErrorText(int32_t Code) {
  if (Code == kIERAWSensorDataCutOff) return "Camera RAW: the sensor data is cut off";
  return IEFormatReason("Camera RAW", IERAWModule().ErrorText(Code));
}

// ---- Records ----

namespace {

void copyNames(const libraw_iparams_t& Id, TIOParams* P) {
  if (P->EXIF_Make().empty()) P->SetEXIF_Make(text(Id.make, sizeof(Id.make)));
  if (P->EXIF_Model().empty()) P->SetEXIF_Model(text(Id.model, sizeof(Id.model)));
  if (P->EXIF_Software().empty()) P->SetEXIF_Software(text(Id.software, sizeof(Id.software)));
}

void copyText(const char* Field, size_t Size, TIOParams* P, void (TIOParams::*Set)(const std::string&)) {
  const std::string s = text(Field, Size);
  if (!s.empty()) (P->*Set)(s);
}

void copyLens(const libraw_lensinfo_t& L, TIOParams* P) {
  if (L.EXIF_MaxAp != 0) P->SetEXIF_MaxApertureValue(L.EXIF_MaxAp);
  copyText(L.LensMake, sizeof(L.LensMake), P, &TIOParams::SetEXIF_LensMake);
  copyText(L.Lens, sizeof(L.Lens), P, &TIOParams::SetEXIF_LensModel);
  copyText(L.LensSerial, sizeof(L.LensSerial), P, &TIOParams::SetEXIF_LensSerialNumber);
  if (L.FocalLengthIn35mmFormat != 0) P->SetEXIF_FocalLengthIn35mmFilm(L.FocalLengthIn35mmFormat);
}

void copyShooting(const libraw_shootinginfo_t& S, TIOParams* P) {
  if (S.MeteringMode >= 0) P->SetEXIF_MeteringMode(S.MeteringMode);
  if (S.ExposureMode >= 0) P->SetEXIF_ExposureMode(S.ExposureMode);
  if (S.ExposureProgram != -1) P->SetEXIF_ExposureProgram(S.ExposureProgram);
}

std::string refText(char c) {
  return c ? std::string(1, c) : std::string();
}

void copyGPS(const libraw_gps_info_t& G, TIOParams* P) {
  if (P->EXIF_GPSLatitude() != 0) return;
  P->SetEXIF_GPSLatitudeDegrees(G.latitude[0]);
  P->SetEXIF_GPSLatitudeMinutes(G.latitude[1]);
  P->SetEXIF_GPSLatitudeSeconds(G.latitude[2]);
  P->SetEXIF_GPSLongitudeDegrees(G.longitude[0]);
  P->SetEXIF_GPSLongitudeMinutes(G.longitude[1]);
  P->SetEXIF_GPSLongitudeSeconds(G.longitude[2]);
  P->SetEXIF_GPSTimeStampHour(G.gpstimestamp[0]);
  P->SetEXIF_GPSTimeStampMinute(G.gpstimestamp[1]);
  P->SetEXIF_GPSTimeStampSecond(G.gpstimestamp[2]);
  P->SetEXIF_GPSAltitude(G.altitude);
  P->SetEXIF_GPSAltitudeRef(G.gpsparsed ? std::to_string(static_cast<unsigned char>(G.altref)) : std::string());
  P->SetEXIF_GPSLatitudeRef(refText(G.latref));
  P->SetEXIF_GPSLongitudeRef(refText(G.longref));
  if (P->EXIF_GPSLatitude() != 0 && P->EXIF_GPSLongitude() != 0) P->SetEXIF_GPSVersionID("2.2.0.0");
}

void copyOther(const libraw_imgother_t& O, TIOParams* P) {
  if (O.iso_speed > 0) P->SetEXIF_ISOSpeedRatings(0, static_cast<int32_t>(std::lround(O.iso_speed)));
  if (O.shutter > 0) P->SetEXIF_ShutterSpeedValue(std::log2(1.0 / O.shutter));
  if (O.aperture != 0) P->SetEXIF_ApertureValue(O.aperture);
  if (O.focal_len != 0) P->SetEXIF_FocalLength(O.focal_len);
  if (O.timestamp != 0) {
    P->SetEXIF_DateTime2(UnixToDateTime(static_cast<int64_t>(O.timestamp)));
    P->SetEXIF_DateTimeOriginal(P->EXIF_DateTime());
    P->SetEXIF_DateTimeDigitized(P->EXIF_DateTime());
  }
  copyGPS(O.parsed_gps, P);
  copyText(O.artist, sizeof(O.artist), P, &TIOParams::SetEXIF_Artist);
}

} // namespace

void IECopyRAWRecords(const libraw_data_t& Data, TIOParams* Params) {
  copyNames(Data.idata, Params);
  copyLens(Data.lens, Params);
  copyShooting(Data.shootinginfo, Params);
  copyOther(Data.other, Params);
  Params->CheckHasEXIFData();
}

void IERAWApplyFlip(TIEBitmap* Bitmap, int32_t Flip) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const bool landscape = Bitmap->Width() > Bitmap->Height();
  if (Flip == 3)
    Bitmap->Rotate(180, ierNone, TColor(0));
  else if (Flip == 5 && landscape)
    Bitmap->Rotate(90, ierNone, TColor(0));
  else if (Flip == 6 && landscape)
    Bitmap->Rotate(-90, ierNone, TColor(0));
}
