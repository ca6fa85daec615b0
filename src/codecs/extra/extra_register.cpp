// The secondary codecs' rows of the format registry and their detection hooks.
#include "codecs/extra/dicom.h"
#include "codecs/extra/jpeg2000.h"
#include "codecs/extra/pdf_render.h"
#include "codecs/extra/raw.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/zip_archive.h"

// Fills in two shared tables for the JPEG 2000, DICOM and RAW codecs: a row of read, write and
// test procedures per format, and the detection hooks, which run the same stream tests. The PDF
// and zip engines get hooks only. The lambdas capture nothing and just adapt argument lists, so
// registering opens no stream; work starts when a caller goes through a row or hook.
void IERegisterJpeg2000Codec() {
  auto read = [](TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress, bool Preview) {
    ReadJ2KStream(Stream, Bitmap, Params, Progress, Preview);
  };
  IESetFileFormatProcedures(
      iofJP2, read,
      [](TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress) {
        // The last argument is all that separates the two writers: 0 for the iofJP2 row, 1 for
        // iofJ2K. Both rows share one reader.
        WriteJ2KStream(Stream, Bitmap, Params, Progress, 0);
      },
      [](TStream* Stream, int32_t) { return TryJP2Stream(Stream); });
  IESetFileFormatProcedures(
      iofJ2K, read,
      [](TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress) {
        WriteJ2KStream(Stream, Bitmap, Params, Progress, 1);
      },
      [](TStream* Stream, int32_t) { return TryJ2KStream(Stream); });
  TIEDetectionHooks& h = IEDetectionHooks();
  h.TryJP2Stream = [](TStream* Stream) { return TryJP2Stream(Stream); };
  h.TryJ2KStream = [](TStream* Stream) { return TryJ2KStream(Stream); };
}

void IERegisterDicomCodec() {
  IESetFileFormatProcedures(
      iofDICOM,
      [](TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress, bool Preview) {
        // ReadDICOMStream takes Params before Bitmap, the reverse of the row's order, hence the
        // wrapper; WriteDICOMStream fits the row and is passed as it is.
        ReadDICOMStream(Stream, Params, Bitmap, Progress, Preview);
      },
      WriteDICOMStream, [](TStream* Stream, int32_t) { return TryDICOMStream(Stream); });
  TIEDetectionHooks& h = IEDetectionHooks();
  h.TryDICOMStream = [](TStream* Stream) { return TryDICOMStream(Stream); };
  h.GetDICOMFileImageCount = [](const std::string& FileName) { return GetDICOMFileImageCount(FileName); };
}

void IERegisterDocumentEngines() {
  TIEDetectionHooks& h = IEDetectionHooks();
  h.PDFLibraryPageCount = [](TStream* Stream, const std::string& Password) {
    return IEPDFPageCount(Stream, Password);
  };
  h.ZipEntryCount = [](const std::string& FileName) {
    TIEZipArchive z;
    // The archive is opened afresh for each call and lives only that long. A file that does not
    // open counts as 0 entries.
    return z.OpenFile(FileName, std::string()) ? z.EntryCount() : 0;
  };
}

void IERegisterRAWCodec() {
  // The null in the writer's place leaves this row with reading and testing only.
  IESetFileFormatProcedures(
      iofRAW,
      [](TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress, bool Preview) {
        ReadRAWStream(Stream, Bitmap, Params, Progress, Preview);
      },
      nullptr, [](TStream* Stream, int32_t) { return TryRAWStream(Stream); });
  IEDetectionHooks().TryRAWStream = [](TStream* Stream) { return TryRAWStream(Stream); };
}
