// The native JPEG engine over libjpeg, its error, source and destination managers, and the
// engine choice.
//
// libjpeg reports fatal errors by calling error_exit, which must not return. Throwing a C++
// exception through the library's C frames is undefined, so error_exit long-jumps back into
// Call(), the one wrapper around every library call, and Call() raises the exception from our own
// frame. Stream exceptions inside the managers' callbacks take the same road. Nothing between the
// setjmp in Call() and the library has a destructor, so the jump skips no cleanup. Every error
// code takes that road, "too few scanlines" included: Call() then resets the record instead of
// raising.
#include "codecs/jpeg_engine.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include <jerror.h>

#include "codecs/jpeg_format.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

// The message numbers the callers see are those of the 6b library: libjpeg-turbo built with
// API 62 keeps them.
static_assert(JPEG_LIB_VERSION == 62, "the JPEG codec expects the libjpeg API 62");
static_assert(JERR_NO_SOI == 53 && JERR_SOF_UNSUPPORTED == 60 && JERR_TOO_LITTLE_DATA == 67,
              "libjpeg message numbering differs from 6b");

struct TIEJpegErrorMgr {
  jpeg_error_mgr pub{};      // what the library uses: must come first
  bool* aborting = nullptr;  // the caller's abort flag, null when detached
  std::jmp_buf jump{};       // where error_exit returns to (inside Call)
  bool armed = false;        // a Call is running
  j_common_ptr failed = nullptr; // the record whose error jumped back
  std::exception_ptr pending; // a stream exception carried across the library
};

struct TIEJpegStreamSourceMgr {
  jpeg_source_mgr pub{};
  TStream* stream = nullptr;
  bool start_of_file = false;
  bool* aborting = nullptr;
  std::unique_ptr<uint8_t[]> buffer;
  size_t capacity = 0;  // of buffer
  int32_t fills = 0;    // of this datastream
};

struct TIEJpegStreamDestMgr {
  jpeg_destination_mgr pub{};
  TStream* stream = nullptr;
  bool* aborting = nullptr;
  std::unique_ptr<uint8_t[]> buffer;
};

namespace {

TIEJpegErrorMgr* ErrorOf(j_common_ptr c) {
  return reinterpret_cast<TIEJpegErrorMgr*>(c->err);
}

[[noreturn]] void JumpBack(TIEJpegErrorMgr* e) {
  if (!e->armed) std::abort(); // a library call outside Call(): a bug of ours, never input
  std::longjmp(e->jump, 1);
}

// ---- Error manager callbacks ----

// The library must not be returned to from here, whatever the code.
void IEJpegErrorExit(j_common_ptr c) {
  TIEJpegErrorMgr* e = ErrorOf(c);
  if (e->aborting) *e->aborting = true;
  e->failed = c;
  JumpBack(e);
}

void IEJpegEmitMessage(j_common_ptr c, int level) {
  if (level == -1) ++ErrorOf(c)->pub.num_warnings;
}

void IEJpegOutputMessage(j_common_ptr) {}

void IEJpegFormatMessage(j_common_ptr, char* buffer) {
  if (buffer) buffer[0] = 0;
}

void IEJpegResetErrorMgr(j_common_ptr c) {
  ErrorOf(c)->pub.num_warnings = 0;
  ErrorOf(c)->pub.msg_code = 0;
}

// Stream calls that may raise; the exception is parked in the error manager.
int64_t GuardedRead(TIEJpegErrorMgr* e, TStream* s, void* buf, int64_t n) noexcept {
  try {
    return s->Read(buf, n);
  } catch (...) {
    e->pending = std::current_exception();
    return -1;
  }
}

int64_t GuardedWrite(TIEJpegErrorMgr* e, TStream* s, const void* buf, int64_t n) noexcept {
  try {
    return s->Write(buf, n);
  } catch (...) {
    e->pending = std::current_exception();
    return -1;
  }
}

// A parked stream exception leaves the library through error_exit's road.
void LeaveIfPending(j_common_ptr c) {
  TIEJpegErrorMgr* e = ErrorOf(c);
  if (!e->pending) return;
  if (e->aborting) *e->aborting = true;
  JumpBack(e);
}

// ---- Scan limit ----

// The library reports its progress once per scan line group while it takes in scans; a
// datastream past the scan limit is ended as a corrupt one.
void IEJpegScanGuard(j_common_ptr c) {
  if (!c->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number <= kJpegMaxScans) return;
  c->err->msg_code = JERR_BAD_PROGRESSION;
  (*c->err->error_exit)(c);
}

// ---- Source manager callbacks ----

TIEJpegStreamSourceMgr* SourceOf(j_decompress_ptr d) {
  return reinterpret_cast<TIEJpegStreamSourceMgr*>(d->src);
}

void IEJpegInitSource(j_decompress_ptr d) {
  SourceOf(d)->start_of_file = true;
  SourceOf(d)->fills = 0;
}

// How much of the stream the second fill takes at once. The first fill reads the usual buffer,
// which holds the headers of nearly every file: a read of the parameters alone stops there. The
// second one, the image data coming, takes the rest of a file of up to this size in one go, which
// saves the calls and copies of many small reads and lets the library decode from one contiguous
// buffer (its quick Huffman path wants a few kilobytes ahead at every block).
constexpr int64_t kJpegWholeReadLimit = int64_t(64) << 20;

size_t FillSize(TIEJpegStreamSourceMgr* src) {
  if (src->fills != 1) return kJpegStreamBufferSize;
  int64_t left = 0;
  try {
    left = src->stream->Size() - src->stream->Position();
  } catch (...) {
    return kJpegStreamBufferSize;  // a stream that does not know its size is read as it comes
  }
  if (left <= int64_t(kJpegStreamBufferSize) || left > kJpegWholeReadLimit) return kJpegStreamBufferSize;
  return size_t(left);
}

boolean IEJpegFillInputBuffer(j_decompress_ptr d) {
  TIEJpegStreamSourceMgr* src = SourceOf(d);
  const size_t want = FillSize(src);
  if (src->capacity < want) {
    // Not value-initialised: every byte handed to the library is read into it first.
    src->buffer.reset(new (std::nothrow) uint8_t[want]);
    src->capacity = src->buffer ? want : 0;
    if (!src->buffer) {
      src->buffer.reset(new uint8_t[kJpegStreamBufferSize]);
      src->capacity = kJpegStreamBufferSize;
    }
  }
  int64_t n = GuardedRead(ErrorOf(j_common_ptr(d)), src->stream, src->buffer.get(),
                          int64_t(std::min(want, src->capacity)));
  LeaveIfPending(j_common_ptr(d));
  if (n <= 0) {
    if (src->start_of_file && src->aborting) *src->aborting = true;
    // An inserted end of image lets the library finish a truncated file with what it has.
    src->buffer[0] = 0xFF;
    src->buffer[1] = kJpegEOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer.get();
  src->pub.bytes_in_buffer = size_t(n);
  src->start_of_file = false;
  if (src->fills < 2) ++src->fills;
  return TRUE;
}

void IEJpegSkipInputData(j_decompress_ptr d, long count) {
  if (count <= 0) return;
  TIEJpegStreamSourceMgr* src = SourceOf(d);
  size_t left = size_t(count);
  while (left > src->pub.bytes_in_buffer) {
    left -= src->pub.bytes_in_buffer;
    IEJpegFillInputBuffer(d);
  }
  src->pub.next_input_byte += left;
  src->pub.bytes_in_buffer -= left;
}

void IEJpegTermSource(j_decompress_ptr) {}

// ---- Destination manager callbacks ----

TIEJpegStreamDestMgr* DestOf(j_compress_ptr c) {
  return reinterpret_cast<TIEJpegStreamDestMgr*>(c->dest);
}

void WriteOut(j_compress_ptr c, size_t n) {
  TIEJpegStreamDestMgr* dst = DestOf(c);
  const int64_t w = GuardedWrite(ErrorOf(j_common_ptr(c)), dst->stream, dst->buffer.get(), int64_t(n));
  LeaveIfPending(j_common_ptr(c));
  if (w < int64_t(n) && dst->aborting) *dst->aborting = true;
}

void IEJpegInitDestination(j_compress_ptr c) {
  TIEJpegStreamDestMgr* dst = DestOf(c);
  if (!dst->buffer) dst->buffer = std::make_unique<uint8_t[]>(kJpegStreamBufferSize);
  dst->pub.next_output_byte = dst->buffer.get();
  dst->pub.free_in_buffer = kJpegStreamBufferSize;
}

boolean IEJpegEmptyOutputBuffer(j_compress_ptr c) {
  WriteOut(c, kJpegStreamBufferSize);
  TIEJpegStreamDestMgr* dst = DestOf(c);
  dst->pub.next_output_byte = dst->buffer.get();
  dst->pub.free_in_buffer = kJpegStreamBufferSize;
  return TRUE;
}

void IEJpegTermDestination(j_compress_ptr c) {
  TIEJpegStreamDestMgr* dst = DestOf(c);
  const size_t n = kJpegStreamBufferSize - dst->pub.free_in_buffer;
  if (n > 0) WriteOut(c, n);
}

// ---- Colour space mapping ----
// The engine's RGB is B, G, R in memory: libjpeg-turbo's extended BGR space does the swap.
J_COLOR_SPACE ToLibrary(IEJ_COLOR_SPACE cs, bool memoryLayout) {
  if (cs == IEJCS_RGB && memoryLayout) return JCS_EXT_BGR;
  if (cs < IEJCS_UNKNOWN || cs > IEJCS_YCCK) return JCS_UNKNOWN;
  return J_COLOR_SPACE(cs);
}
IEJ_COLOR_SPACE FromLibrary(J_COLOR_SPACE cs) {
  switch (cs) {
  case JCS_GRAYSCALE:
    return IEJCS_GRAYSCALE;
  case JCS_RGB:
  case JCS_EXT_BGR:
    return IEJCS_RGB;
  case JCS_YCbCr:
    return IEJCS_YCbCr;
  case JCS_CMYK:
    return IEJCS_CMYK;
  case JCS_YCCK:
    return IEJCS_YCCK;
  default:
    return IEJCS_UNKNOWN;
  }
}

J_DCT_METHOD ToLibrary(IEJ_DCT_METHOD m) {
  switch (m) {
  case IEJDCT_IFAST:
    return JDCT_IFAST;
  case IEJDCT_FLOAT:
    return JDCT_FLOAT;
  default:
    return JDCT_ISLOW;
  }
}

[[noreturn]] void RaiseLibraryError(int32_t msgCode) {
  const int32_t code = msgCode + 1;
  if (code == JERR_SOF_UNSUPPORTED + 1)
    throw EIEJpegException("Unsupported JPEG process (#" + std::to_string(code) + ")");
  throw EIEJpegException("JPEG Corrupted (#" + std::to_string(code) + ")");
}

} // namespace

TIEJpegTransformModule& IEJpegTransformModule() {
  static TIEJpegTransformModule m;
  return m;
}

void IERaiseJpegLibraryMissing() {
  throw EIEJpegException("A required library file (zuridezo.dll, zezavidi32.dll, vizuz.dll or dedev32.dll) was "
                         "not found, or is outdated (Version expected: 7.1.0.0)");
}

// ---- TIENativeJPEG ----

void TIENativeJPEG::TDecompDeleter::operator()(jpeg_decompress_struct* d) const {
  jpeg_destroy_decompress(d);
  delete d;
}

void TIENativeJPEG::TCompDeleter::operator()(jpeg_compress_struct* c) const {
  jpeg_destroy_compress(c);
  delete c;
}

TIENativeJPEG::TIENativeJPEG() = default;

TIENativeJPEG::~TIENativeJPEG() = default;

template <typename F> void TIENativeJPEG::Call(F&& f) {
  TIEJpegErrorMgr* const e = jerr.get();
  if (!e) throw EIEJpegException("JPEG engine used without an error manager");
  e->failed = nullptr;
  if (setjmp(e->jump) != 0) {
    e->armed = false;
    if (e->pending) {
      std::exception_ptr p = std::move(e->pending);
      e->pending = nullptr;
      std::rethrow_exception(p);
    }
    if (e->pub.msg_code == JERR_TOO_LITTLE_DATA && e->failed) {
      // The caller stopped early on purpose: the image ends here and the record is ready for
      // the next one, as after a complete image.
      jpeg_abort(e->failed);
      if (e->failed == reinterpret_cast<j_common_ptr>(dinfo.get())) markers = nullptr;
      return;
    }
    RaiseLibraryError(e->pub.msg_code);
  }
  e->armed = true;
  try {
    f(); // the transform module is our own code and may raise directly
  } catch (...) {
    e->armed = false;
    throw;
  }
  e->armed = false;
}

void TIENativeJPEG::RequireDecomp() const {
  if (!dinfo) throw EIEJpegException("JPEG engine has no decompression record");
}
void TIENativeJPEG::RequireComp() const {
  if (!cinfo) throw EIEJpegException("JPEG engine has no compression record");
}

void TIENativeJPEG::Decomp_AllocDecompStruct() {
  if (!dinfo) dinfo.reset(new jpeg_decompress_struct{});
}

void TIENativeJPEG::Decomp_FreeDecompStruct() {
  markers = nullptr;
  dinfo.reset();
}

void TIENativeJPEG::CreateErrorManager(bool* aborting) {
  jerr = std::make_unique<TIEJpegErrorMgr>();
  jerr->pub.error_exit = IEJpegErrorExit;
  jerr->pub.emit_message = IEJpegEmitMessage;
  jerr->pub.output_message = IEJpegOutputMessage;
  jerr->pub.format_message = IEJpegFormatMessage;
  jerr->pub.reset_error_mgr = IEJpegResetErrorMgr;
  jerr->aborting = aborting;
}

void TIENativeJPEG::FreeErrorManager() {
  // The records keep pointing at it until they are given another.
  if (dinfo && jerr && dinfo->err == &jerr->pub) dinfo->err = nullptr;
  if (cinfo && jerr && cinfo->err == &jerr->pub) cinfo->err = nullptr;
  jerr.reset();
}

void TIENativeJPEG::Decomp_SetErrorManager() {
  RequireDecomp();
  dinfo->err = jerr ? &jerr->pub : nullptr;
}

void TIENativeJPEG::DisableAbortings() {
  if (jerr) jerr->aborting = nullptr;
}

int32_t TIENativeJPEG::GetNumWarnings() {
  return jerr ? int32_t(std::min<long>(jerr->pub.num_warnings, std::numeric_limits<int32_t>::max())) : 0;
}

int32_t TIENativeJPEG::GetErrMsgCode() {
  return jerr ? jerr->pub.msg_code : 0;
}

void TIENativeJPEG::Decomp_CreateDecompress() {
  RequireDecomp();
  Call([&] { jpeg_CreateDecompress(dinfo.get(), JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct)); });
  fScanGuard.progress_monitor = IEJpegScanGuard;
  dinfo->progress = &fScanGuard;
  // The library's whole-image buffers (progressive and multi-scan files) stay within what the
  // pixel limit allows: 4 components of 2-byte coefficients per pixel. Beyond that it reports
  // an error instead of allocating.
  const int64_t limit = GetGlobalSettings()->MaxImagePixels();
  if (limit > 0) {
    const int64_t cap = std::numeric_limits<long>::max() / 8;
    dinfo->mem->max_memory_to_use = long(std::min(limit, cap) * 8);
  }
}

void TIENativeJPEG::Decomp_DestroyDecompress() {
  markers = nullptr;
  if (dinfo) jpeg_destroy_decompress(dinfo.get());
}

void TIENativeJPEG::Decomp_SetupReadStream(TStream* stream, bool* aborting) {
  RequireDecomp();
  if (!fSource) {
    fSource = std::make_unique<TIEJpegStreamSourceMgr>();
    fSource->buffer.reset(new uint8_t[kJpegStreamBufferSize]);
    fSource->capacity = kJpegStreamBufferSize;
  }
  fSource->pub.init_source = IEJpegInitSource;
  fSource->pub.fill_input_buffer = IEJpegFillInputBuffer;
  fSource->pub.skip_input_data = IEJpegSkipInputData;
  fSource->pub.resync_to_restart = jpeg_resync_to_restart;
  fSource->pub.term_source = IEJpegTermSource;
  fSource->pub.next_input_byte = nullptr;
  fSource->pub.bytes_in_buffer = 0;
  fSource->stream = stream;
  fSource->aborting = aborting;
  dinfo->src = &fSource->pub;
}

void TIENativeJPEG::Decomp_CleanupReadStream() {
  if (dinfo && fSource && dinfo->src == &fSource->pub) dinfo->src = nullptr;
  fSource.reset();
}

void TIENativeJPEG::Decomp_ReadHeader(bool requireImage) {
  RequireDecomp();
  // A header starts a new datastream. A record kept across streams may have been left in the
  // middle of an image (an error, a parameters-only read), where the library would refuse the
  // next header; aborting first resets it and keeps the tables loaded so far.
  markers = nullptr;
  Call([&] {
    jpeg_abort_decompress(dinfo.get());
    jpeg_read_header(dinfo.get(), requireImage ? TRUE : FALSE);
  });
}

void TIENativeJPEG::Decomp_SaveMarkers(int32_t markerCode, uint32_t lengthLimit) {
  RequireDecomp();
  Call([&] { jpeg_save_markers(dinfo.get(), markerCode, lengthLimit); });
}

void TIENativeJPEG::Decomp_StartDecompress() {
  RequireDecomp();
  Call([&] { jpeg_start_decompress(dinfo.get()); });
}

int32_t TIENativeJPEG::Decomp_GetOutputWidth() {
  RequireDecomp();
  return int32_t(dinfo->output_width);
}
int32_t TIENativeJPEG::Decomp_GetOutputHeight() {
  RequireDecomp();
  return int32_t(dinfo->output_height);
}
int32_t TIENativeJPEG::Decomp_GetOutputComponents() {
  RequireDecomp();
  return dinfo->output_components;
}
int32_t TIENativeJPEG::Decomp_GetOutputScanline() {
  RequireDecomp();
  return int32_t(dinfo->output_scanline);
}

uint32_t TIENativeJPEG::Decomp_ReadScanlines(uint8_t** scanlines, uint32_t max_lines) {
  RequireDecomp();
  JDIMENSION n = 0;
  Call([&] { n = jpeg_read_scanlines(dinfo.get(), scanlines, max_lines); });
  return n;
}

void TIENativeJPEG::Decomp_FinishDecompress() {
  RequireDecomp();
  Call([&] { jpeg_finish_decompress(dinfo.get()); });
}

void TIENativeJPEG::Decomp_SetOutColorSpace(IEJ_COLOR_SPACE colorSpace) {
  RequireDecomp();
  dinfo->out_color_space = ToLibrary(colorSpace, true);
}
IEJ_COLOR_SPACE TIENativeJPEG::Decomp_GetOutColorSpace() {
  RequireDecomp();
  return FromLibrary(dinfo->out_color_space);
}
void TIENativeJPEG::Decomp_SetJpegColorSpace(IEJ_COLOR_SPACE colorSpace) {
  RequireDecomp();
  dinfo->jpeg_color_space = ToLibrary(colorSpace, false);
}
IEJ_COLOR_SPACE TIENativeJPEG::Decomp_GetJpegColorSpace() {
  RequireDecomp();
  return FromLibrary(dinfo->jpeg_color_space);
}
void TIENativeJPEG::Decomp_SetDCTMethod(IEJ_DCT_METHOD DCTMethod) {
  RequireDecomp();
  dinfo->dct_method = ToLibrary(DCTMethod);
}
uint8_t TIENativeJPEG::Decomp_GetDensityUnit() {
  RequireDecomp();
  return dinfo->density_unit;
}
uint16_t TIENativeJPEG::Decomp_GetXDensity() {
  RequireDecomp();
  return dinfo->X_density;
}
uint16_t TIENativeJPEG::Decomp_GetYDensity() {
  RequireDecomp();
  return dinfo->Y_density;
}
bool TIENativeJPEG::Decomp_GetProgressiveMode() {
  RequireDecomp();
  return dinfo->progressive_mode != 0;
}
uint32_t TIENativeJPEG::Decomp_GetImageWidth() {
  RequireDecomp();
  return dinfo->image_width;
}
uint32_t TIENativeJPEG::Decomp_GetImageHeight() {
  RequireDecomp();
  return dinfo->image_height;
}
void TIENativeJPEG::Decomp_SetScale(uint32_t num, uint32_t den) {
  RequireDecomp();
  dinfo->scale_num = num;
  dinfo->scale_denom = den;
}

void TIENativeJPEG::Decomp_GetMarkerList() {
  RequireDecomp();
  markers = dinfo->marker_list;
}
uint8_t TIENativeJPEG::GetMarkerID() {
  return markers ? markers->marker : 0;
}
const uint8_t* TIENativeJPEG::GetMarkerData() {
  return markers ? markers->data : nullptr;
}
uint32_t TIENativeJPEG::GetMarkerLength() {
  return markers ? markers->data_length : 0;
}
void TIENativeJPEG::GetMarkerNext() {
  if (markers) markers = markers->next;
}
bool TIENativeJPEG::HasMarkers() {
  return markers != nullptr;
}

void TIENativeJPEG::Comp_AllocCompStruct() {
  if (!cinfo) cinfo.reset(new jpeg_compress_struct{});
}

void TIENativeJPEG::Comp_FreeCompStruct() {
  cinfo.reset();
}

void TIENativeJPEG::Comp_SetErrorManager() {
  RequireComp();
  cinfo->err = jerr ? &jerr->pub : nullptr;
}

void TIENativeJPEG::Comp_CreateCompress() {
  RequireComp();
  Call([&] { jpeg_CreateCompress(cinfo.get(), JPEG_LIB_VERSION, sizeof(jpeg_compress_struct)); });
}

void TIENativeJPEG::Comp_DestroyCompress() {
  if (cinfo) jpeg_destroy_compress(cinfo.get());
}

void TIENativeJPEG::Comp_SetupWriteStream(TStream* stream, bool* aborting) {
  RequireComp();
  if (!fDest) fDest = std::make_unique<TIEJpegStreamDestMgr>();
  fDest->pub.init_destination = IEJpegInitDestination;
  fDest->pub.empty_output_buffer = IEJpegEmptyOutputBuffer;
  fDest->pub.term_destination = IEJpegTermDestination;
  fDest->stream = stream;
  fDest->aborting = aborting;
  cinfo->dest = &fDest->pub;
}

void TIENativeJPEG::Comp_CleanupWriteStream() {
  if (cinfo && fDest && cinfo->dest == &fDest->pub) cinfo->dest = nullptr;
  fDest.reset();
}

void TIENativeJPEG::Comp_SetImageWidth(int32_t imageWidth) {
  RequireComp();
  cinfo->image_width = JDIMENSION(std::max(imageWidth, 0));
}
void TIENativeJPEG::Comp_SetImageHeight(int32_t imageHeight) {
  RequireComp();
  cinfo->image_height = JDIMENSION(std::max(imageHeight, 0));
}
void TIENativeJPEG::Comp_SetInputComponents(int32_t inputComponents) {
  RequireComp();
  cinfo->input_components = inputComponents;
}
void TIENativeJPEG::Comp_SetInColorSpace(IEJ_COLOR_SPACE colorSpace) {
  RequireComp();
  cinfo->in_color_space = ToLibrary(colorSpace, true);
}
void TIENativeJPEG::Comp_SetColorSpace(IEJ_COLOR_SPACE colorSpace) {
  RequireComp();
  Call([&] { jpeg_set_colorspace(cinfo.get(), ToLibrary(colorSpace, false)); });
}
void TIENativeJPEG::Comp_SetDefaults() {
  RequireComp();
  Call([&] { jpeg_set_defaults(cinfo.get()); });
}
void TIENativeJPEG::Comp_SetDensityUnit(uint8_t densityUnit) {
  RequireComp();
  cinfo->density_unit = densityUnit;
}
void TIENativeJPEG::Comp_SetXDensity(uint16_t XDensity) {
  RequireComp();
  cinfo->X_density = XDensity;
}
void TIENativeJPEG::Comp_SetYDensity(uint16_t YDensity) {
  RequireComp();
  cinfo->Y_density = YDensity;
}
void TIENativeJPEG::Comp_SetDCTMethod(IEJ_DCT_METHOD DCTMethod) {
  RequireComp();
  cinfo->dct_method = ToLibrary(DCTMethod);
}
void TIENativeJPEG::Comp_SetOptimizeCoding(bool optimizeCoding) {
  RequireComp();
  cinfo->optimize_coding = optimizeCoding ? TRUE : FALSE;
}
void TIENativeJPEG::Comp_SetSmoothingFactor(int32_t smoothingFactor) {
  RequireComp();
  cinfo->smoothing_factor = std::clamp(smoothingFactor, 0, 100);
}
void TIENativeJPEG::Comp_SetQuality(int32_t quality, bool baseline) {
  RequireComp();
  Call([&] { jpeg_set_quality(cinfo.get(), quality, baseline ? TRUE : FALSE); });
}
void TIENativeJPEG::Comp_SetSampleFactor(int32_t componentIndex, int32_t H, int32_t V) {
  RequireComp();
  // A component the colour space does not have is left alone rather than written past the table.
  if (!cinfo->comp_info || componentIndex < 0 || componentIndex >= cinfo->num_components) return;
  cinfo->comp_info[componentIndex].h_samp_factor = H;
  cinfo->comp_info[componentIndex].v_samp_factor = V;
}
void TIENativeJPEG::Comp_SetWriteJFIFHeader(bool writeJFIFHeader) {
  RequireComp();
  cinfo->write_JFIF_header = writeJFIFHeader ? TRUE : FALSE;
}
void TIENativeJPEG::Comp_SimpleProgression() {
  RequireComp();
  Call([&] { jpeg_simple_progression(cinfo.get()); });
}
void TIENativeJPEG::Comp_StartCompress(bool writeAllTables) {
  RequireComp();
  Call([&] { jpeg_start_compress(cinfo.get(), writeAllTables ? TRUE : FALSE); });
}
void TIENativeJPEG::Comp_WriteMarker(int32_t markerID, const void* markerPtr, uint32_t markerLength) {
  RequireComp();
  Call(
      [&] { jpeg_write_marker(cinfo.get(), markerID, static_cast<const JOCTET*>(markerPtr), markerLength); });
}
uint32_t TIENativeJPEG::Comp_GetNextScanlineIndex() {
  RequireComp();
  return cinfo->next_scanline;
}
uint32_t TIENativeJPEG::Comp_WriteScanlines(uint8_t** scanlines, uint32_t maxLines) {
  RequireComp();
  JDIMENSION n = 0;
  Call([&] { n = jpeg_write_scanlines(cinfo.get(), scanlines, maxLines); });
  return n;
}
void TIENativeJPEG::Comp_FinishCompress() {
  RequireComp();
  Call([&] { jpeg_finish_compress(cinfo.get()); });
}

// ---- Lossless transforms ----

void TIENativeJPEG::JCopyMarkersSetup(int32_t option) {
  RequireDecomp();
  Call([&] {
    if (option >= 1) jpeg_save_markers(dinfo.get(), JPEG_COM, kJpegSaveMarkerLimit);
    if (option >= 2)
      for (int m = 0; m < 16; ++m)
        jpeg_save_markers(dinfo.get(), JPEG_APP0 + m, kJpegSaveMarkerLimit);
  });
}

void TIENativeJPEG::CreateTransformOption(int32_t transform, bool trim, bool forceGrayscale, uint32_t xoffs,
                                          uint32_t yoffs, uint32_t newWidth, uint32_t newHeight) {
  transformoption = std::make_unique<TIEJpegTransformInfo>();
  transformoption->transform = transform;
  transformoption->trim = trim ? 1 : 0;
  transformoption->force_grayscale = forceGrayscale ? 1 : 0;
  transformoption->xoffs = xoffs;
  transformoption->yoffs = yoffs;
  transformoption->newwidth = newWidth;
  transformoption->newheight = newHeight;
}

void TIENativeJPEG::FreeTransformOption() {
  transformoption.reset();
}

void TIENativeJPEG::JTransformRequestWorkspace() {
  RequireDecomp();
  const auto& m = IEJpegTransformModule();
  if (!m.RequestWorkspace) IENotAvailableYet("JTransformRequestWorkspace");
  if (!transformoption) throw EIEJpegException("JPEG transform without options");
  Call([&] { m.RequestWorkspace(dinfo.get(), transformoption.get()); });
}

void* TIENativeJPEG::ReadCoefficients() {
  RequireDecomp();
  jvirt_barray_ptr* r = nullptr;
  Call([&] { r = jpeg_read_coefficients(dinfo.get()); });
  return r;
}

void TIENativeJPEG::CopyCritialParameters() {
  RequireDecomp();
  RequireComp();
  Call([&] { jpeg_copy_critical_parameters(dinfo.get(), cinfo.get()); });
}

void* TIENativeJPEG::JTransformAdjustParameters(void* sourceCoefArrays) {
  RequireDecomp();
  RequireComp();
  const auto& m = IEJpegTransformModule();
  if (!m.AdjustParameters) IENotAvailableYet("JTransformAdjustParameters");
  if (!transformoption) throw EIEJpegException("JPEG transform without options");
  jvirt_barray_ptr* r = nullptr;
  Call([&] {
    r = m.AdjustParameters(dinfo.get(), cinfo.get(), static_cast<jvirt_barray_ptr*>(sourceCoefArrays),
                           transformoption.get());
  });
  return r;
}

void TIENativeJPEG::WriteCoefficients(void* destCoefArrays) {
  RequireComp();
  Call([&] { jpeg_write_coefficients(cinfo.get(), static_cast<jvirt_barray_ptr*>(destCoefArrays)); });
}

void TIENativeJPEG::JCopyMarkersExecute(int32_t /*copyOption*/) {
  RequireDecomp();
  RequireComp();
  Call([&] {
    for (jpeg_saved_marker_ptr m = dinfo->marker_list; m; m = m->next) {
      // The output writes its own JFIF and Adobe markers: the input's would be duplicates.
      if (cinfo->write_JFIF_header && m->marker == JPEG_APP0 && m->data_length >= 5 &&
          std::memcmp(m->data, "JFIF", 5) == 0)
        continue;
      if (cinfo->write_Adobe_marker && m->marker == JPEG_APP0 + 14 && m->data_length >= 5 &&
          std::memcmp(m->data, "Adobe", 5) == 0)
        continue;
      jpeg_write_marker(cinfo.get(), m->marker, m->data, m->data_length);
    }
  });
}

void TIENativeJPEG::JTransformExecuteTransformation(void* sourceCoefArrays) {
  RequireDecomp();
  RequireComp();
  const auto& m = IEJpegTransformModule();
  if (!m.Execute) IENotAvailableYet("JTransformExecuteTransformation");
  if (!transformoption) throw EIEJpegException("JPEG transform without options");
  Call([&] {
    m.Execute(dinfo.get(), cinfo.get(), static_cast<jvirt_barray_ptr*>(sourceCoefArrays),
              transformoption.get());
  });
}

// ---- Engine choice ----

std::unique_ptr<TIEGenericJPEG> IECreateJpegEngine() {
  switch (GetGlobalSettings()->ActiveJPEGEngine(false)) {
  case ieenNative:
  case ieenWIC: // the codec bridge's JPEG back end is this codec
    return std::make_unique<TIENativeJPEG>();
  default:
    if (!VIZuzAvailable(false)) IERaiseJpegLibraryMissing();
    return std::make_unique<TIELibJPEG>();
  }
}
