#pragma once
// What the I/O model asks of the floors above it (core/service_record.h tells how the record
// arrives): the TIFF codec and the I/O component provide these.
#include <cstdint>
#include <functional>
#include <string>

class TIOParams;
class TStream;

// The metadata block of the parameter stream is a tag-only TIFF structure, built and read by the
// TIFF codec. Write puts the structure of Params into Stream; Read reads it (parameters only,
// page TIFF_ImageIndex) from Stream's start into Params.
struct TIOParamsMetadataCodec {
  std::function<void(TStream* Stream, TIOParams* Params)> Write;
  std::function<void(TStream* Stream, TIOParams* Params)> Read;
};

struct TIEIOServices {
  TIOParamsMetadataCodec MetadataCodec;
  // Frames of a media file (AVI by our own reader, else through the video framework), 0 when it
  // cannot be opened.
  std::function<int32_t(const std::string& FileName)> CountMediaFrames;
};

// The part the library's start-up handed over (read-only).
const TIEIOServices& IEIOServices();
// For the library's start-up alone (library/init.cpp): Services stays its own and must outlive
// the next hand-over.
void IEHandOverIOServices(const TIEIOServices* Services);
