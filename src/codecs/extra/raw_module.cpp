// pixmora-raw.so: libraw behind the table of codecs/extra/raw_module.h. Built as a module of its own,
// loaded with the first camera RAW file opened, so libraw (and the OpenMP run-time it develops
// with) is not loaded with the program.
#include "codecs/extra/raw_module.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/backend_once.h"

namespace {

// A memory stream that gives up once a reader keeps reading past the end: some of libraw's
// directory walks loop on counts taken from the file, and past the end each read just returns
// nothing, so a damaged count would keep them busy for billions of steps. A decoder fed from
// beyond the end (sensor data cut off) is stopped the same way, byte reads counted apart.
class TBoundedStream : public LibRaw_buffer_datastream {
public:
  TBoundedStream(void* Buffer, size_t Size) : LibRaw_buffer_datastream(Buffer, Size) {}
  int read(void* Ptr, size_t Size, size_t Count) override {
    const int got = LibRaw_buffer_datastream::read(Ptr, Size, Count);
    if (size_t(std::max(got, 0)) < Count) {
      fReachedEnd = true;
      if (++fShortReads > kMaxShortReads) giveUp();
    }
    return got;
  }
  int get_char() override {
    const int c = LibRaw_buffer_datastream::get_char();
    if (c < 0) {
      fReachedEnd = true;
      if (++fBytesPastEnd > kMaxBytesPastEnd) giveUp();
    }
    return c;
  }
  // Whether a reader asked for bytes past the end; Restart clears it and the counts.
  bool ReachedEnd() const { return fReachedEnd; }
  void Restart() {
    fShortReads = 0;
    fBytesPastEnd = 0;
    fReachedEnd = false;
  }

private:
  [[noreturn]] static void giveUp() { throw LIBRAW_EXCEPTION_IO_EOF; }
  static constexpr int64_t kMaxShortReads = 100000;
  // A bit reader may fetch a few bytes ahead of the last code; this many is a missing stretch.
  static constexpr int64_t kMaxBytesPastEnd = 65536;
  int64_t fShortReads = 0;
  int64_t fBytesPastEnd = 0;
  bool fReachedEnd = false;
};

struct TProcessor {
  // The stream libraw reads through: declared first, it goes after Raw has let go of it.
  std::unique_ptr<TBoundedStream> Stream;
  LibRaw Raw{LIBRAW_OPTIONS_NONE};
  // Set while Unpack runs: libraw's first data error ends the unpacking.
  bool StopOnDataError = false;
};

TProcessor& proc(void* P) {
  return *static_cast<TProcessor*>(P);
}

// libraw's own handler prints damaged-data notes on standard error. While Unpack runs, the first
// damaged spot ends the unpacking (the development is refused for it anyway, and a decoder run
// over missing data would report millions of them); otherwise the error count is asked.
void dataError(void* StopFlag, const char*, const int Offset) {
  if (*static_cast<const bool*>(StopFlag))
    throw Offset < 0 ? LIBRAW_EXCEPTION_IO_EOF : LIBRAW_EXCEPTION_IO_CORRUPT;
}

const char* Version() {
  return LibRaw::version();
}

const char* ErrorText(int32_t Code) {
  return LibRaw::strerror(Code);
}

void* Create() {
  try {
    auto* p = new TProcessor();
    p->Raw.set_dataerror_handler(dataError, &p->StopOnDataError);
    return p;
  } catch (...) {
    return nullptr;
  }
}

void Destroy(void* P) {
  delete static_cast<TProcessor*>(P);
}

libraw_data_t* Data(void* P) {
  return &proc(P).Raw.imgdata;
}

void SetProgress(void* P, TIERAWModule::TProgress Handler, void* Context) {
  proc(P).Raw.set_progress_handler(Handler, Context);
}

void Close(void* P) {
  TProcessor& p = proc(P);
  p.Raw.recycle();
  p.Stream.reset();
}

int32_t Open(void* P, const uint8_t* Bytes, size_t Size) {
  TProcessor& p = proc(P);
  Close(P);
  try {
    // libraw only reads through the stream; the bytes are not written.
    p.Stream = std::make_unique<TBoundedStream>(const_cast<uint8_t*>(Bytes), Size);
    return p.Raw.open_datastream(p.Stream.get());
  } catch (...) {
    return LIBRAW_UNSPECIFIED_ERROR;
  }
}

int32_t SensorData(void* P, int64_t* Offset, int64_t* Size, libraw_decoder_info_t* Decoder) {
  TProcessor& p = proc(P);
  const auto& unpacker = p.Raw.get_internal_data_pointer()->unpacker_data;
  *Offset = int64_t(unpacker.data_offset);
  *Size = int64_t(unpacker.data_size);
  return p.Raw.get_decoder_info(Decoder);
}

int32_t Unpack(void* P, int32_t* ReachedEnd) {
  TProcessor& p = proc(P);
  if (!p.Stream) return LIBRAW_OUT_OF_ORDER_CALL;
  p.Stream->Restart();
  p.StopOnDataError = true;
  int32_t e = LIBRAW_UNSPECIFIED_ERROR;
  try {
    e = p.Raw.unpack();
  } catch (...) {
  }
  p.StopOnDataError = false;
  if (e == LIBRAW_SUCCESS && p.Raw.error_count() > 0) e = LIBRAW_DATA_ERROR;
  *ReachedEnd = p.Stream->ReachedEnd() ? 1 : 0;
  return e;
}

int32_t Process(void* P) {
  try {
    return proc(P).Raw.dcraw_process();
  } catch (...) {
    return LIBRAW_UNSPECIFIED_ERROR;
  }
}

void ImageFormat(void* P, int32_t* Width, int32_t* Height, int32_t* Colors, int32_t* Bits) {
  int w = 0, h = 0, colors = 0, bits = 0;
  proc(P).Raw.get_mem_image_format(&w, &h, &colors, &bits);
  *Width = w;
  *Height = h;
  *Colors = colors;
  *Bits = bits;
}

int32_t CopyImage(void* P, uint8_t* Row0, int32_t Stride, int32_t Bgr) {
  try {
    return proc(P).Raw.copy_mem_image(Row0, Stride, Bgr);
  } catch (...) {
    return LIBRAW_UNSPECIFIED_ERROR;
  }
}

// A block libraw made, or null with *Error set (a block that came with an error is let go of).
libraw_processed_image_t* checked(libraw_processed_image_t* Image, int Error, int32_t* Out) {
  *Out = Image ? Error : (Error != LIBRAW_SUCCESS ? Error : LIBRAW_UNSPECIFIED_ERROR);
  if (Image && Error != LIBRAW_SUCCESS) {
    LibRaw::dcraw_clear_mem(Image);
    return nullptr;
  }
  return Image;
}

libraw_processed_image_t* MakeImage(void* P, int32_t* Error) {
  int err = LIBRAW_SUCCESS;
  libraw_processed_image_t* img = nullptr;
  try {
    img = proc(P).Raw.dcraw_make_mem_image(&err);
  } catch (...) {
    err = LIBRAW_UNSPECIFIED_ERROR;
  }
  return checked(img, err, Error);
}

libraw_processed_image_t* MakeThumbnail(void* P, int32_t* Error) {
  TProcessor& p = proc(P);
  if (!p.Stream) {
    *Error = LIBRAW_OUT_OF_ORDER_CALL;
    return nullptr;
  }
  // A failed development may have used up the stream's allowance for reads past the end.
  p.Stream->Restart();
  int err = LIBRAW_SUCCESS;
  libraw_processed_image_t* img = nullptr;
  try {
    err = p.Raw.unpack_thumb();
    if (err == LIBRAW_SUCCESS) img = p.Raw.dcraw_make_mem_thumb(&err);
  } catch (...) {
    err = LIBRAW_UNSPECIFIED_ERROR;
  }
  return checked(img, err, Error);
}

void FreeImage(libraw_processed_image_t* Image) {
  LibRaw::dcraw_clear_mem(Image);
}

const TIERAWModule kTable = {&Version,   &ErrorText, &Create,        &Destroy,  &Data,    &SetProgress,
                             &Close,     &Open,      &SensorData,    &Unpack,   &Process, &ImageFormat,
                             &CopyImage, &MakeImage, &MakeThumbnail, &FreeImage};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
