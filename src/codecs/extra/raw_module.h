#pragma once
// The table of pixmora-raw.so, the module that holds libraw (platform/rtl/backend_once.h). libraw is
// a C++ class: the module wraps what the camera RAW reader does with it in plain functions over a
// processor of its own (libraw over a memory stream that gives up on reads far past the end, and
// stops unpacking at the first data error). No exception leaves it. The records are libraw's own
// structures (libraw_data_t), read and set in place; only libraw's declarations are included here.
#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>

struct TIERAWModule {
  static constexpr const char* kFileName = "pixmora-raw.so";
  static constexpr uint32_t kVersion = 1;
  using TProgress = int (*)(void* Context, enum LibRaw_progress Stage, int Iteration, int Expected);

  // libraw's version, and its text for an error code.
  const char* (*Version)();
  const char* (*ErrorText)(int32_t Code);
  // A processor; null when it cannot be made. Destroy lets go of it (and of the bytes it reads).
  void* (*Create)();
  void (*Destroy)(void* Proc);
  // The processor's records and parameters, at one address while it lives.
  libraw_data_t* (*Data)(void* Proc);
  // Handler (null: none) is called with Context while libraw works; a non-zero answer stops it.
  void (*SetProgress)(void* Proc, TProgress Handler, void* Context);
  // Forgets the file opened last (libraw's records and its stream).
  void (*Close)(void* Proc);
  // Opens the Size bytes at Bytes, which the caller keeps until Close or Destroy: 0 or libraw's
  // error code.
  int32_t (*Open)(void* Proc, const uint8_t* Bytes, size_t Size);
  // Where the opened file's sensor data lie (offset and size as its directories give them) and
  // libraw's decoder for them; 0, or libraw's error code when it names no decoder (Decoder is then
  // left alone).
  int32_t (*SensorData)(void* Proc, int64_t* Offset, int64_t* Size, libraw_decoder_info_t* Decoder);
  // Unpacks the sensor data, stopping at the first data error (a damaged file gives
  // LIBRAW_DATA_ERROR); *ReachedEnd tells whether a reader asked for bytes past the end.
  int32_t (*Unpack)(void* Proc, int32_t* ReachedEnd);
  // Develops the unpacked data.
  int32_t (*Process)(void* Proc);
  // The size, colours and bits a sample of the developed image.
  void (*ImageFormat)(void* Proc, int32_t* Width, int32_t* Height, int32_t* Colors, int32_t* Bits);
  // Copies the developed image into rows of Stride bytes from Row0 (Bgr: blue first); 0 or an
  // error code.
  int32_t (*CopyImage)(void* Proc, uint8_t* Row0, int32_t Stride, int32_t Bgr);
  // The developed image, or the embedded preview (unpacked first), as a block of libraw's; null
  // with *Error set when it fails. FreeImage lets go of it.
  libraw_processed_image_t* (*MakeImage)(void* Proc, int32_t* Error);
  libraw_processed_image_t* (*MakeThumbnail)(void* Proc, int32_t* Error);
  void (*FreeImage)(libraw_processed_image_t* Image);
};
