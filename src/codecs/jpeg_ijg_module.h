#pragma once
// The table of pixmora-jpeg-ijg.so, the module that holds dcmtk's IJG decoders of 8, 12 and 16 bits
// (platform/rtl/backend_once.h): plain C types across, no exception leaves it.
#include <cstdint>
#include <string>

struct TIEJpegIJGModule {
  static constexpr const char* kFileName = "pixmora-jpeg-ijg.so";
  static constexpr uint32_t kVersion = 1;

  // Decodes the whole datastream In (InSize bytes, ending in its end-of-image marker; the decoder
  // takes it as writable) with the decoder of Precision bits into Dest: DestSize bytes, one a
  // sample up to 8 bits, else two (native order), interleaved, top row first. Lossy colour goes to RGB when the markers say YCbCr (or say
  // nothing): *ConvertedToRGB tells. *Warnings counts the decoder's corrupt-data warnings. False,
  // with Why, when the decoder fails.
  bool (*Decode)(int32_t Precision, uint8_t* In, uint32_t InSize, uint8_t* Dest, uint32_t DestSize,
                 int32_t* Warnings, bool* ConvertedToRGB, std::string* Why);
};
