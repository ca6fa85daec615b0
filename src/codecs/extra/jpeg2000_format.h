#pragma once
// Private to the JPEG 2000 codec: signatures, OpenJPEG's table and the stream glue over our
// TStream.
#include "codecs/extra/jpeg2000_module.h"

#include <cstdint>
#include <string>

class TStream;

namespace j2kfmt {

// The JP2 signature box: length 12, type "jP  ", content 0D 0A 87 0A.
constexpr uint32_t kJP2BoxLength = 12;
constexpr uint32_t kJP2BoxType = 0x6A502020;
constexpr uint32_t kJP2BoxContent = 0x0D0A870A;
// Start of code stream and image size markers.
constexpr uint16_t kSOC = 0xFF4F;
constexpr uint16_t kSIZ = 0xFF51;
// Stream traffic goes through buffers of this size.
constexpr int32_t kBufferSize = 8192;

// OpenJPEG's entry points, from the module pixmora-jpeg2000.so loaded with the first JPEG 2000 file
// read or written (the table is kept: one pointer load a call). Raises EIENotAvailable, saying
// why, when the module is missing or of another build.
const TIEJPEG2000Module& OpenJPEG();

// An OpenJPEG stream reading (or writing) Stream from its position; positions are relative to
// that start. The stream object does not own Stream.
opj_stream_t* CreateReadStream(TStream* Stream);
opj_stream_t* CreateWriteStream(TStream* Stream);

// Owners of OpenJPEG's objects.
struct TCodecDeleter {
  void operator()(opj_codec_t* c) const { OpenJPEG().opj_destroy_codec(c); }
};
struct TStreamDeleter {
  void operator()(opj_stream_t* s) const { OpenJPEG().opj_stream_destroy(s); }
};
struct TImageDeleter {
  void operator()(opj_image_t* i) const { OpenJPEG().opj_image_destroy(i); }
};

// Collects OpenJPEG's error messages (the last one is kept) and drops warnings and notes.
struct TMessages {
  std::string LastError;
};
void AttachMessages(opj_codec_t* Codec, TMessages& Messages);

} // namespace j2kfmt
