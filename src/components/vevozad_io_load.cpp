// TVevozAdIO: the general load entry points, which find the format (by id, extension or content)
// and hand over to the per-format member or, for plug-in formats, to the registry's reader.
#include <exception>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "core/file_helpers.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

namespace {

// The archive part of a name into a ZIP archive (up to and including its first ".ZIP"), else
// the whole name.
std::string ArchivePart(const std::string& FileName) {
  const size_t p = UpperCase(FileName).find(".ZIP");
  return p == std::string::npos ? FileName : FileName.substr(0, p + 4);
}

// Portable-device names ("WPD:...") belong to a Windows device binding this system does not have.
bool IsPortableDeviceName(const std::string& FileName) {
  return FileName.size() >= 4 && UpperCase(FileName.substr(0, 4)) == "WPD:";
}

std::string PortableDeviceReason(const std::string& FileName) {
  return "\"" + FileName + "\": portable devices cannot be reached on this system";
}

bool WicFastPath(bool WicFastLoading, int32_t FileFormat, TIOParams* Params) {
  return WicFastLoading && (FileFormat == 8 || (FileFormat == 3 && Params->JPEG_Scale() == ioJPEG_FULLSIZE)) &&
         IEWICAvailable();
}

} // namespace

std::string IEUnknownFormatReason(const std::string& FileName) {
  try {
    TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    if (file.Size() == 0) return "\"" + FileName + "\" is empty";
  } catch (const std::exception& e) {
    return e.what();
  }
  return "The format of \"" + FileName + "\" is unknown";
}

bool TVevozAdIO::LoadFromFile(const std::string& FileName, int32_t FileFormat) {
  return fLastError.Recorded([&] { return LoadFromFileFound(FileName, FileFormat); });
}

bool TVevozAdIO::LoadFromFileFound(const std::string& FileName, int32_t FileFormat) {
  if (!fIEBitmap) {
    fLastError.Note("There is no bitmap to load into");
    return false;
  }
  if (FileName.empty()) {
    FailAborted("No file name");
    return false;
  }
  if (IEGetURLType(FileName) != 0) IENotAvailableYet("TVevozAdIO.LoadFromURL");
  if (IsPortableDeviceName(FileName)) {
    FailAborted(PortableDeviceReason(FileName));
    return false;
  }
  if (FileFormat == 0) {
    FileFormat = FindFileFormat(ArchivePart(FileName), 0);
    if (FileFormat == 0) {
      FailAborted(IEUnknownFormatReason(FileName));
      return false;
    }
  }
  if (FileFormat != 26) CheckBitmap(false);
  if (FileFormat == 15) IENotAvailableYet("TVevozAdIO.OpenAVIFile");
  if (WicFastPath(fWicFastLoading, FileFormat, Params())) IENotAvailableYet("TVevozAdIO.LoadFromFileWIC");
  if (FileFormat == 31) {
    if (IEFindFileFormatInfo(8214))
      FileFormat = 8214;
    else if (IEFindFileFormatInfo(4118))
      FileFormat = 4118;
  }
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(FileFormat);
  if (!info) {
    if (IEFileExtInList(FileName, "*.MPEG;*.MPG;*.MP4;*.WMV")) IENotAvailableYet("TVevozAdIO.OpenMediaFile");
    FailAborted("No reader for file type " + std::to_string(FileFormat));
    return false;
  }
  return LoadFromFileDispatch(FileName, info);
}

bool TVevozAdIO::LoadFromFileDispatch(const std::string& FileName, const TIEFileFormatInfo* Info) {
  const bool async = WouldHandOff();
  if (Info->InternalFormat) {
    switch (Info->FileType) {
    case 1:
      LoadFromFileTIFF(FileName);
      return async || !Aborting();
    case 2:
      LoadFromFileGIF(FileName);
      return async || !Aborting();
    case 3:
      return LoadFromFileJpeg(FileName);
    case 4:
      return LoadFromFilePCX(FileName);
    case 5:
      return LoadFromFileBMP(FileName);
    case 6:
      return LoadFromFileICO(FileName);
    case 7:
      return LoadFromFileCUR(FileName);
    case 8:
      return LoadFromFilePNG(FileName);
    case 11:
      return LoadFromFileTGA(FileName);
    case 12:
      return LoadFromFilePXM(FileName);
    case 19:
      return LoadFromFileDCX(FileName);
    case 28:
      return LoadFromFileDICOM(FileName);
    case 9:
    case 10:
      IENotAvailableYet("TVevozAdIO.ImportMetafile");
    case 13:
      return LoadFromFileJP2(FileName);
    case 14:
      return LoadFromFileJ2K(FileName);
    case 16:
      return LoadFromFileWBMP(FileName);
    case 18:
    case 8196:
    case 9222:
      IENotAvailableYet("TVevozAdIO.LoadFromFilePDF");
    case 20:
      IENotAvailableYet("TVevozAdIO.LoadFromFileRAW");
    case 21:
      return LoadFromFileBMPRAW(FileName);
    case 24:
      return LoadFromFilePSD(FileName);
    case 25:
    case 27:
      IENotAvailableYet("TVevozAdVect");
    case 26:
      return LoadFromFileIEN(FileName, false);
    case 29:
    case 32:
    case 33:
    case 34:
    case 99:
      IENotAvailableYet("TVevozAdIO.LoadFromFileWIC");
    case 8292:
      IENotAvailableYet("TVevozAdIO.LoadFromFileZIP");
    default:
      break; // the raw bitmap (21) and the rest take the registry's reader
    }
  }
  return LoadRegistryFile(FileName, Info);
}

bool TVevozAdIO::LoadRegistryFile(const std::string& FileName, const TIEFileFormatInfo* Info) {
  const int32_t id = Info->FileType;
  TIOParams* p = Params();
  SetAborting(true);
  p->ResetInfo();
  p->SetFileName(std::string());
  p->SetFileType(0);
  if (!Info->ReadFunction) {
    fLastError.Note(Info->FullName + " files cannot be read");
    FinishWork(ieftAborted);
    return false;
  }
  if (WouldHandOff()) {
    HandOff(ieLoadSaveFileFTRetBool, [this, FileName, id] { LoadFromFile(FileName, id); });
    return true;
  }
  return fLastError.Recorded([&] {
    TIEOpProgress op(this);
    TIEFinishGuard fin(this, ieftAfterLoad);
    if (!PrepareBitmap(TIEPixelFormatSet())) {
      Fail("The bitmap cannot take the image");
    } else {
      DoWorkStart(ieftBeforeLoad);
      SetAborting(true);
      TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
      SetAborting(false);
      p->SetFileName(FileName);
      p->SetFileType(id);
      // A built-in row whose codec has not come yet raises here ("Reading ... is not available yet").
      Info->ReadFunction(&file, fIEBitmap, p, op.Rec, false);
      op.Commit();
      RequireImage(id);
      if (fAutoAdjustDPI) AdjustDPI();
      Update();
      ClearModified(false);
    }
    const bool loaded = !Aborting();
    fin.Finish();
    return loaded;
  });
}

bool TVevozAdIO::LoadFromFile(const std::string& FileName, bool bCheckUnknown) {
  return fLastError.Recorded([&] {
    SetAborting(true);
    if (IEGetURLType(FileName) != 0) IENotAvailableYet("TVevozAdIO.LoadFromURL");
    if (IsPortableDeviceName(FileName)) {
      FailAborted(PortableDeviceReason(FileName));
      return false;
    }
    const int32_t id = IEFileExtInList(FileName, "*.AVI") ? 15 : IEFileTypeOfFileName(ArchivePart(FileName));
    bool result = false;
    if (id != 0) result = LoadFromFile(FileName, id);
    int32_t detected = 0;
    if (!result && bCheckUnknown) {
      // The extension may lie: try what the content says.
      detected = FindFileFormat(FileName, 0);
      if (detected != id) result = LoadFromFile(FileName, detected);
    }
    if (id == 0 && !(bCheckUnknown && detected != 0)) {
      fLastError.Note(bCheckUnknown ? IEUnknownFormatReason(FileName)
                              : "The extension of \"" + FileName + "\" names no known format");
      FinishWork(ieftAborted);
    }
    return result;
  });
}

bool TVevozAdIO::LoadFromFileAuto(const std::string& FileName) {
  return LoadFromFile(FileName, FindFileFormat(ArchivePart(FileName), 2));
}

bool TVevozAdIO::LoadFromFileFormat(const std::string& FileName, int32_t FileFormat) {
  SetAborting(true);
  if (FileFormat == 0) {
    fLastError.Clear();
    fLastError.Note("No file format given");
    FinishWork(ieftAborted);
    return false;
  }
  return LoadFromFile(FileName, FileFormat);
}

bool TVevozAdIO::LoadFromStream(TStream* Stream, int32_t FileFormat) {
  return fLastError.Recorded([&] {
    if (!Stream) {
      FailAborted("No stream to read");
      return false;
    }
    if (FileFormat == 0) {
      const int64_t pos = Stream->Position();
      FileFormat = FindFileFormatFromContent(Stream);
      Stream->SetPosition(pos);
      if (FileFormat == 0) {
        FailAborted(Stream->Size() - pos <= 0 ? "The stream is empty" : "The format of the stream is unknown");
        return false;
      }
    }
    if (FileFormat != 26) CheckBitmap(false);
    if (WicFastPath(fWicFastLoading, FileFormat, Params())) IENotAvailableYet("TVevozAdIO.LoadFromStreamWIC");
    const TIEFileFormatInfo* info = IEFindFileFormatInfo(FileFormat);
    if (!info) {
      FailAborted("No reader for file type " + std::to_string(FileFormat));
      return false;
    }
    return LoadFromStreamDispatch(Stream, info);
  });
}

bool TVevozAdIO::LoadFromStreamDispatch(TStream* Stream, const TIEFileFormatInfo* Info) {
  const bool async = WouldHandOff();
  if (Info->InternalFormat) {
    switch (Info->FileType) {
    case 1:
      LoadFromStreamTIFF(Stream);
      return async || !Aborting();
    case 2:
      LoadFromStreamGIF(Stream);
      return async || !Aborting();
    case 3:
      return LoadFromStreamJpeg(Stream);
    case 4:
      return LoadFromStreamPCX(Stream);
    case 5:
      return LoadFromStreamBMP(Stream);
    case 6:
      return LoadFromStreamICO(Stream);
    case 7:
      return LoadFromStreamCUR(Stream);
    case 8:
      return LoadFromStreamPNG(Stream);
    case 11:
      return LoadFromStreamTGA(Stream);
    case 12:
      return LoadFromStreamPXM(Stream);
    case 19:
      return LoadFromStreamDCX(Stream);
    case 28:
      return LoadFromStreamDICOM(Stream);
    case 9:
    case 10:
      IENotAvailableYet("TVevozAdIO.ImportMetafile");
    case 13:
      return LoadFromStreamJP2(Stream);
    case 14:
      return LoadFromStreamJ2K(Stream);
    case 16:
      return LoadFromStreamWBMP(Stream);
    case 18:
    case 8196:
    case 9222:
      IENotAvailableYet("TVevozAdIO.LoadFromStreamPDF");
    case 20:
      IENotAvailableYet("TVevozAdIO.LoadFromStreamRAW");
    case 21:
      return LoadFromStreamBMPRAW(Stream);
    case 24:
      return LoadFromStreamPSD(Stream);
    case 25:
    case 27:
      IENotAvailableYet("TVevozAdVect");
    case 26:
      return LoadFromStreamIEN(Stream, false);
    case 29:
    case 32:
    case 33:
    case 34:
    case 99:
      IENotAvailableYet("TVevozAdIO.LoadFromStreamWIC");
    case 8292:
      IENotAvailableYet("TVevozAdIO.LoadFromStreamZIP");
    default:
      // PostScript and SVG can be written but not read: a clear failure, not a silent False.
      FailAborted(Info->FullName + " files cannot be read");
      return false;
    }
  }
  return LoadRegistryStream(Stream, Info);
}

bool TVevozAdIO::LoadRegistryStream(TStream* Stream, const TIEFileFormatInfo* Info) {
  const int32_t id = Info->FileType;
  if (WouldHandOff()) {
    HandOff(ieLoadSaveStreamFTRetBool, [this, Stream, id] { LoadFromStream(Stream, id); });
    return true;
  }
  TIOParams* p = Params();
  p->ResetInfo();
  p->SetFileName(std::string());
  p->SetFileType(0);
  if (!Info->ReadFunction) {
    FailAborted(Info->FullName + " files cannot be read");
    return false;
  }
  return fLastError.Recorded([&] {
    SetAborting(false);
    TIEOpProgress op(this);
    TIEFinishGuard fin(this, ieftAfterLoad);
    bool loaded = false;
    if (!PrepareBitmap(TIEPixelFormatSet())) {
      Fail("The bitmap cannot take the image");
    } else {
      DoWorkStart(ieftBeforeLoad);
      p->SetFileType(id);
      Info->ReadFunction(Stream, fIEBitmap, p, op.Rec, false);
      op.Commit();
      RequireImage(id);
      if (fAutoAdjustDPI) AdjustDPI();
      loaded = !Aborting();
      Update();
      ClearModified(false);
    }
    fin.Finish();
    return loaded;
  });
}

bool TVevozAdIO::LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format) {
  if (!Buffer || BufferSize <= 0) {
    fLastError.Clear();
    FailAborted("No data to read");
    return false;
  }
  if (WouldHandOff()) {
    // The caller may free its memory as soon as we return: the worker reads its own copy.
    auto copy = std::make_shared<TMemoryStream>();
    copy->WriteBuffer(Buffer, BufferSize);
    copy->SetPosition(0);
    HandOff(ieLoadSaveStreamFTRetBool, [this, copy, Format] { LoadFromStream(copy.get(), Format); });
    return true;
  }
  TIEMemStream stream(const_cast<void*>(Buffer), BufferSize);
  LoadFromStream(&stream, Format);
  return !Aborting();
}
