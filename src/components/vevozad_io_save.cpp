// TVevozAdIO: the general save entry points, which pick the format (by id, extension or the
// parameters) and hand over to the per-format member or to the registry's writer.
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "io/file_formats.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "platform/rtl/errors.h"

namespace {

std::string NoWriterReason(const TIEFileFormatInfo* Info, int32_t Id) {
  if (!Info) return "No writer for file type " + std::to_string(Id);
  return Info->FullName + " files cannot be written";
}

} // namespace

void TVevozAdIO::SaveToFile(const std::string& FileName, int32_t ImageFormat) {
  if (FileName.empty()) return;
  if (ImageFormat <= 0) ImageFormat = ExtensionToFileType(FileName, false, true);
  if (ImageFormat == 34 && IEImageMagickAvailable()) ImageFormat = 8202;
  if (ImageFormat == 0) ImageFormat = Params()->FileType();
  if (ImageFormat == 0) ImageFormat = 3;
  if (ImageFormat != 18 && ImageFormat != 26 && ImageFormat != 31) CheckBitmap(true);
  fLastError.Recorded([&] {
    if (!SaveToFileDispatch(FileName, ImageFormat)) SaveRegistryFile(FileName, ImageFormat);
  });
}

bool TVevozAdIO::SaveToFileDispatch(const std::string& FileName, int32_t ImageFormat) {
  switch (ImageFormat) {
  case 1:
    SaveToFileTIFF(FileName);
    return true;
  case 2:
    SaveToFileGIF(FileName);
    return true;
  case 3:
    SaveToFileJpeg(FileName);
    return true;
  case 4:
    SaveToFilePCX(FileName);
    return true;
  case 5:
    SaveToFileBMP(FileName);
    return true;
  case 8:
    SaveToFilePNG(FileName);
    return true;
  case 11:
    SaveToFileTGA(FileName);
    return true;
  case 12:
    SaveToFilePXM(FileName);
    return true;
  case 19:
    SaveToFileDCX(FileName);
    return true;
  case 28:
    SaveToFileDICOM(FileName);
    return true;
  case 6:
    IENotAvailableYet("TVevozAdIO.SaveToFileICO");
  case 13:
    SaveToFileJP2(FileName);
    return true;
  case 14:
    SaveToFileJ2K(FileName);
    return true;
  case 16:
    SaveToFileWBMP(FileName);
    return true;
  case 21:
    SaveToFileBMPRAW(FileName);
    return true;
  case 17:
    IENotAvailableYet("TVevozAdIO.SaveToFilePS");
  case 18:
  case 9222:
    IENotAvailableYet("TVevozAdIO.SaveToFilePDF");
  case 24:
    SaveToFilePSD(FileName);
    return true;
  case 26:
    SaveToFileIEN(FileName);
    return true;
  case 29:
  case 32:
  case 99:
    IENotAvailableYet("TVevozAdIO.SaveToFileWIC");
  case 31:
    SaveToFileSVG(FileName);
    return true;
  default:
    // 25 and 27 go to an attached vector view when there is one (views come later); they and the
    // rest take the registry's writer.
    return false;
  }
}

void TVevozAdIO::SaveRegistryFile(const std::string& FileName, int32_t Id) {
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(Id);
  if (!info || !info->WriteFunction) {
    FailAborted(NoWriterReason(info, Id));
    return;
  }
  if (WouldHandOff()) {
    HandOff(ieLoadSaveFileFT, [this, FileName, Id] { SaveToFile(FileName, Id); });
    return;
  }
  SaveFileWith(FileName, Id, [&](TIESafeSaveFile* f) {
    RunSaver({Id, "", {ie1g, ie24RGB}, true}, f, [&](TIEBitmap* b, TProgressRec& p) {
      Params()->SetFileName(FileName);
      Params()->SetFileType(Id);
      // A built-in row whose codec has not come yet raises here ("Writing ... is not available yet").
      info->WriteFunction(f->Stream(), b, Params(), p);
    });
  });
}

void TVevozAdIO::SaveToStream(TStream* Stream, int32_t FileType) {
  if (!Stream) FailCheck("Invalid Destination");
  if (FileType == 0) FileType = Params()->FileType();
  if (FileType == 0) FileType = 3;
  if (FileType != 18 && FileType != 26 && FileType != 31) CheckBitmap(true);
  fLastError.Recorded([&] {
    if (!SaveToStreamDispatch(Stream, FileType)) SaveRegistryStream(Stream, FileType);
  });
}

bool TVevozAdIO::SaveToStreamDispatch(TStream* Stream, int32_t FileType) {
  switch (FileType) {
  case 1:
    SaveToStreamTIFF(Stream);
    return true;
  case 2:
    SaveToStreamGIF(Stream);
    return true;
  case 3:
    SaveToStreamJpeg(Stream);
    return true;
  case 4:
    SaveToStreamPCX(Stream);
    return true;
  case 5:
    SaveToStreamBMP(Stream);
    return true;
  case 8:
    SaveToStreamPNG(Stream);
    return true;
  case 11:
    SaveToStreamTGA(Stream);
    return true;
  case 12:
    SaveToStreamPXM(Stream);
    return true;
  case 19:
    SaveToStreamDCX(Stream);
    return true;
  case 28:
    SaveToStreamDICOM(Stream);
    return true;
  case 6:
    IENotAvailableYet("TVevozAdIO.SaveToStreamICO");
  case 13:
    SaveToStreamJP2(Stream);
    return true;
  case 14:
    SaveToStreamJ2K(Stream);
    return true;
  case 16:
    SaveToStreamWBMP(Stream);
    return true;
  case 21:
    SaveToStreamBMPRAW(Stream);
    return true;
  case 17:
    IENotAvailableYet("TVevozAdIO.SaveToStreamPS");
  case 18:
  case 9222:
    IENotAvailableYet("TVevozAdIO.SaveToStreamPDF");
  case 24:
    SaveToStreamPSD(Stream);
    return true;
  case 26:
    SaveToStreamIEN(Stream);
    return true;
  case 29:
  case 32:
  case 99:
    IENotAvailableYet("TVevozAdIO.SaveToStreamWIC");
  case 31:
    SaveToStreamSVG(Stream);
    return true;
  default:
    return false;
  }
}

void TVevozAdIO::SaveRegistryStream(TStream* Stream, int32_t Id) {
  if (WouldHandOff()) {
    HandOff(ieLoadSaveStreamFT, [this, Stream, Id] { SaveToStream(Stream, Id); });
    return;
  }
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(Id);
  if (!info || !info->WriteFunction) {
    FailAborted(NoWriterReason(info, Id));
    return;
  }
  TSaveOptions o{Id, "", {ie1g, ie24RGB}, true};
  o.BitDepth = false;
  RunSaver(o, nullptr, [&](TIEBitmap* b, TProgressRec& p) {
    Params()->SetFileType(Id);
    info->WriteFunction(Stream, b, Params(), p);
  });
}
