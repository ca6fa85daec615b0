// TVevozAdIO: the general save entry points, which pick the format (by id, extension or the
// parameters) and hand over to the per-format member or to the registry's writer.
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "io/file_formats.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"

namespace {

// Saves an image when the format is known only at run time. SaveToFile and SaveToStream settle on
// a format id, check the bitmap where needed and try a switch that calls the matching per-format
// member. If the switch returns false, the writer registered for that id is used, and an id
// without one is reported as an error. The dispatch and the registry fallback both run inside
// fLastError.Recorded.
std::string NoWriterReason(const TIEFileFormatInfo* Info, int32_t Id) {
  if (!Info) return "No writer for file type " + std::to_string(Id);
  return Info->FullName + " files cannot be written";
}

} // namespace

// An empty name is ignored without an error. The format comes from the first source that knows
// one: the argument, the file extension, the parameters, then JPEG. So "scan.png" without an id is
// saved as PNG even if the parameters say TIFF.
void TVevozAdIO::SaveToFile(const std::string& FileName, int32_t ImageFormat) {
  if (FileName.empty()) return;
  if (ImageFormat <= iofUnknown) ImageFormat = ExtensionToFileType(FileName, false, true);
  if (ImageFormat == iofWEBP && IEImageMagickAvailable()) ImageFormat = iofMagickWEBP;
  if (ImageFormat == iofUnknown) ImageFormat = Params()->FileType();
  if (ImageFormat == iofUnknown) ImageFormat = iofJPEG;
  // These three formats skip the bitmap check here and go straight to their own members.
  if (ImageFormat != iofPDF && ImageFormat != iofPXL && ImageFormat != iofSVG) CheckBitmap(true);
  fLastError.Recorded([&] {
    if (!SaveToFileDispatch(FileName, ImageFormat)) SaveRegistryFile(FileName, ImageFormat);
  });
}

// True means that a member took the request, not that the save succeeded; false sends the caller
// on to the registry.
bool TVevozAdIO::SaveToFileDispatch(const std::string& FileName, int32_t ImageFormat) {
  switch (ImageFormat) {
  case iofTIFF:
    SaveToFileTIFF(FileName);
    return true;
  case iofGIF:
    SaveToFileGIF(FileName);
    return true;
  case iofJPEG:
    SaveToFileJpeg(FileName);
    return true;
  case iofPCX:
    SaveToFilePCX(FileName);
    return true;
  case iofBMP:
    SaveToFileBMP(FileName);
    return true;
  case iofPNG:
    SaveToFilePNG(FileName);
    return true;
  case iofTGA:
    SaveToFileTGA(FileName);
    return true;
  case iofPXM:
    SaveToFilePXM(FileName);
    return true;
  case iofDCX:
    SaveToFileDCX(FileName);
    return true;
  case iofDICOM:
    SaveToFileDICOM(FileName);
    return true;
  case iofICO:
    SaveToFileICO(FileName);
    return true;
  case iofJP2:
    SaveToFileJP2(FileName);
    return true;
  case iofJ2K:
    SaveToFileJ2K(FileName);
    return true;
  case iofWBMP:
    SaveToFileWBMP(FileName);
    return true;
  case iofBMPRAW:
    SaveToFileBMPRAW(FileName);
    return true;
  case iofPS:
    SaveToFilePS(FileName);
    return true;
  case iofPDF:
  case iofPDFPlugIn:
    SaveToFilePDF(FileName);
    return true;
  case iofPSD:
    SaveToFilePSD(FileName);
    return true;
  case iofPXL:
    SaveToFileIEN(FileName);
    return true;
  case iofHDP:
  case iofDDS:
  case iofWIC:
    // Three formats share this member, so it also needs the id to tell them apart.
    SaveToFileWIC(FileName, ImageFormat);
    return true;
  case iofSVG:
    SaveToFileSVG(FileName);
    return true;
  case iofIEV:
  // The result is passed on rather than a fixed true, because this member may decline and leave
  // the work to the registry.
  case iofALL:
    // The objects of an attached vector view; without one, the registry's writer.
    return SaveToFileVect(FileName, ImageFormat);
  default:
    return false;
  }
}

void TVevozAdIO::SaveRegistryFile(const std::string& FileName, int32_t Id) {
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(Id);
  // The two failures get different messages: an unknown id is named by its number, while a known
  // format that has no writer is named by its full name.
  if (!info || !info->WriteFunction) {
    FailAborted(NoWriterReason(info, Id));
    return;
  }
  // The worker holds the writer itself, not the registry row.
  Dispatch(ieLoadSaveFileFT, [=, this, Write = info->WriteFunction] {
    SaveFileWith(FileName, Id, [&](TIESafeSaveFile* f) {
      RunSaver({Id, "", {ie1g, ie24RGB}, true}, f, [&](TIEBitmap* b, TProgressRec& p) {
        // Name and type are set before the writer is called, since it receives the same
        // parameters.
        Params()->SetFileName(FileName);
        Params()->SetFileType(Id);
        // A built-in row whose codec has not come yet raises here ("Writing ... is not available yet").
        Write(f->Stream(), b, Params(), p);
      });
    });
  });
}

// There is no file name to go by, so an unknown type falls back to the parameters and then to
// JPEG. Unlike an empty file name, a null stream is an error.
void TVevozAdIO::SaveToStream(TStream* Stream, int32_t FileType) {
  if (!Stream) FailCheck("Invalid Destination");
  if (FileType == iofUnknown) FileType = Params()->FileType();
  if (FileType == iofUnknown) FileType = iofJPEG;
  if (FileType != iofPDF && FileType != iofPXL && FileType != iofSVG) CheckBitmap(true);
  fLastError.Recorded([&] {
    if (!SaveToStreamDispatch(Stream, FileType)) SaveRegistryStream(Stream, FileType);
  });
}

// Covers the same ids as the file switch except iofIEV and iofALL, which fall to the default and
// so to the registry's writer.
bool TVevozAdIO::SaveToStreamDispatch(TStream* Stream, int32_t FileType) {
  switch (FileType) {
  case iofTIFF:
    SaveToStreamTIFF(Stream);
    return true;
  case iofGIF:
    SaveToStreamGIF(Stream);
    return true;
  case iofJPEG:
    SaveToStreamJpeg(Stream);
    return true;
  case iofPCX:
    SaveToStreamPCX(Stream);
    return true;
  case iofBMP:
    SaveToStreamBMP(Stream);
    return true;
  case iofPNG:
    SaveToStreamPNG(Stream);
    return true;
  case iofTGA:
    SaveToStreamTGA(Stream);
    return true;
  case iofPXM:
    SaveToStreamPXM(Stream);
    return true;
  case iofDCX:
    SaveToStreamDCX(Stream);
    return true;
  case iofDICOM:
    SaveToStreamDICOM(Stream);
    return true;
  case iofICO:
    SaveToStreamICO(Stream);
    return true;
  case iofJP2:
    SaveToStreamJP2(Stream);
    return true;
  case iofJ2K:
    SaveToStreamJ2K(Stream);
    return true;
  case iofWBMP:
    SaveToStreamWBMP(Stream);
    return true;
  case iofBMPRAW:
    SaveToStreamBMPRAW(Stream);
    return true;
  case iofPS:
    SaveToStreamPS(Stream);
    return true;
  case iofPDF:
  case iofPDFPlugIn:
    SaveToStreamPDF(Stream);
    return true;
  case iofPSD:
    SaveToStreamPSD(Stream);
    return true;
  case iofPXL:
    SaveToStreamIEN(Stream);
    return true;
  case iofHDP:
  case iofDDS:
  case iofWIC:
    SaveToStreamWIC(Stream, FileType);
    return true;
  case iofSVG:
    SaveToStreamSVG(Stream);
    return true;
  default:
    return false;
  }
}

// The registry is searched inside the dispatched call here, so a missing writer is reported from
// there, while SaveRegistryFile looks it up before dispatching. The stream must stay valid until
// that call has finished, as just the pointer is captured.
void TVevozAdIO::SaveRegistryStream(TStream* Stream, int32_t Id) {
  Dispatch(ieLoadSaveStreamFT, [=, this] {
    const TIEFileFormatInfo* info = IEFindFileFormatInfo(Id);
    if (!info || !info->WriteFunction) {
      FailAborted(NoWriterReason(info, Id));
      return;
    }
    TSaveOptions o{Id, "", {ie1g, ie24RGB}, true};
    o.BitDepth = false;
    RunSaver(o, nullptr, [&](TIEBitmap* b, TProgressRec& p) {
      // Only the type is recorded; with no name to store, the parameters keep the file name they
      // had.
      Params()->SetFileType(Id);
      info->WriteFunction(Stream, b, Params(), p);
    });
  });
}
