/*
 * Connects the codecs to the format registry and to content detection. A codec's procedures go to
 * its registry row, while detection calls through a set of hooks in which each function here
 * assigns only its own members. IERegisterCodecs runs every registration in a fixed order.
 */
#include "codecs/codecs_register.h"

#include <cstdint>
#include <vector>

#include "codecs/jpeg.h"
#include "codecs/jpeg_tools.h"
#include "codecs/metafile_content.h"
#include "io/detect.h"
#include "io/file_formats.h"

void IERegisterJpegCodec() {
  IESetFileFormatProcedures(iofJPEG, IEJpegRegistryRead, IEJpegRegistryWrite, IEJpegRegistryTry);
  // Held by reference, since hooks assigned to a copy would be lost.
  TIEDetectionHooks& h = IEDetectionHooks();
  h.FindJpegStart = [](TStream* Stream, bool Search) { return FindJpegStart(Stream, Search); };
  h.EstimateJpegQuality = [](TStream* Stream, std::vector<int32_t>& Qualities) {
    return EstimateJpegQuality(Stream, Qualities);
  };
}

void IERegisterMetafileContentTests() {
  TIEDetectionHooks& h = IEDetectionHooks();
  h.TryWMFStream = TryWMFStream;
  h.TryEMFStream = TryEMFStream;
}

void IERegisterCodecs() {
  IERegisterTiffCodec();
  IERegisterJpegCodec();
  IERegisterGifCodec();
  IERegisterBmpCodec();
  IERegisterIcoCodec();
  IERegisterPngCodec();
  IERegisterPnmCodec();
  IERegisterPcxCodec();
  IERegisterTgaCodec();
  IERegisterWbmpCodec();
  IERegisterBmpRawCodec();
  IERegisterJpeg2000Codec();
  IERegisterDicomCodec();
  IERegisterPsdCodec();
  IERegisterWICCodec();
  IERegisterRAWCodec();
  IERegisterImageMagickPlugIn();
  IERegisterDocumentEngines();
  IERegisterMetafileContentTests();
}
