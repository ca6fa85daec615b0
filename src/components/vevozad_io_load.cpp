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
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "io/zip_archive.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

namespace {

// The archive part of a name into a ZIP archive (as IESplitZipPath finds it), else the whole name.
std::string ArchivePart(const std::string& FileName) {
  // The item name is split off and dropped: format detection needs the name of the archive itself.
  std::string archive, item;
  IESplitZipPath(FileName, archive, item);
  return archive;
}

// Portable-device names ("WPD:...") belong to a Windows device binding this system does not have.
bool IsPortableDeviceName(const std::string& FileName) {
  // The comparison ignores case, so "wpd:x" matches, while the three characters "WPD" are too
  // short.
  return FileName.size() >= 4 && UpperCase(FileName.substr(0, 4)) == "WPD:";
}

std::string PortableDeviceReason(const std::string& FileName) {
  return "\"" + FileName + "\": portable devices cannot be reached on this system";
}

// PNG qualifies at once, JPEG only at full size: a load with any other JPEG_Scale goes on to the
// regular JPEG reader. The availability of WIC is asked last, only for a load that could use it.
bool WicFastPath(bool WicFastLoading, int32_t FileFormat, TIOParams* Params) {
  return WicFastLoading &&
         (FileFormat == iofPNG || (FileFormat == iofJPEG && Params->JPEG_Scale() == ioJPEG_FULLSIZE)) &&
         IEWICAvailable();
}

} // namespace

// Finds the reason by really opening the file: the text of the exception is the answer, and the
// file is closed again on return.
std::string IEUnreadableFileReason(const std::string& FileName) {
  try {
    TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    if (file.Size() == 0) return "\"" + FileName + "\" is empty";
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::string();
}

// A file that cannot be opened or is empty is reported as such, since calling its format unknown
// would hide the real cause.
std::string IEUnknownFormatReason(const std::string& FileName) {
  const std::string unreadable = IEUnreadableFileReason(FileName);
  return unreadable.empty() ? "The format of \"" + FileName + "\" is unknown" : unreadable;
}

// The work is in LoadFromFileFound, which has many early returns; wrapping the call here puts all
// of them inside one Recorded call.
bool TVevozAdIO::LoadFromFile(const std::string& FileName, int32_t FileFormat) {
  return fLastError.Recorded([&] { return LoadFromFileFound(FileName, FileFormat); });
}

bool TVevozAdIO::LoadFromFileFound(const std::string& FileName, int32_t FileFormat) {
  // This case only notes the reason, whereas the failures below go through FailAborted.
  if (!fIEBitmap) {
    fLastError.Note("There is no bitmap to load into");
    return false;
  }
  if (FileName.empty()) {
    FailAborted("No file name");
    return false;
  }
  // URLs and device names are sorted out before detection, which would otherwise treat them as
  // local paths.
  if (IEGetURLType(FileName) != 0) return LoadFromURL(FileName);
  if (IsPortableDeviceName(FileName)) {
    FailAborted(PortableDeviceReason(FileName));
    return false;
  }
  if (FileFormat == iofUnknown) {
    FileFormat = FindFileFormat(ArchivePart(FileName), 0);
    if (FileFormat == iofUnknown) {
      FailAborted(IEUnknownFormatReason(FileName));
      return false;
    }
  }
  // iofPXL is left out because a layered file fills the view's layer stack, not just the current
  // bitmap.
  if (FileFormat != iofPXL) CheckBitmap(false);
  // Archives have no registry row: their reader is the component's own.
  if (FileFormat == iofZIP) return LoadFromFileZIP(FileName);
  if (FileFormat == iofAVI) return LoadAVIFrameFile(FileName);
  if (WicFastPath(fWicFastLoading, FileFormat, Params())) return LoadFromFileWIC(FileName, FileFormat);
  // Plain SVG is mapped to a registered plug-in, iofMagickSVG before iofSVGPlugIn. With neither
  // registered the id stays iofSVG and the lookup below decides.
  if (FileFormat == iofSVG) {
    if (IEFindFileFormatInfo(iofMagickSVG))
      FileFormat = iofMagickSVG;
    else if (IEFindFileFormatInfo(iofSVGPlugIn))
      FileFormat = iofSVGPlugIn;
  }
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(FileFormat);
  if (!info) {
    // The extension counts only when the format id has no registry row, so a registered format is
    // never taken for a media file because of its name.
    if (IEFileExtInList(FileName, "*.MPEG;*.MPG;*.MP4;*.WMV")) return LoadMediaFrameFile(FileName);
    FailAborted("No reader for file type " + std::to_string(FileFormat));
    return false;
  }
  // A view that loads in the background: a load into its background layer goes to the worker
  // (one still running is stopped first). Layered files fill the view's stack on this thread.
  TIELayeredView* view = IsInsideAsyncThreads() ? nullptr : LayeredView();
  if (view && FileFormat != iofPXL && !AsyncMode() && view->AsyncLoading() && view->LayersCurrent() == 0) {
    WaitThreads(true);
    SetAsyncMode(true);
    // Async mode was off when this branch was entered, so switching it off restores the old state.
    // The destructor runs after the dispatch call has returned, and also when an exception leaves
    // it.
    struct TRestore {
      TVevozAdIO* IO;
      ~TRestore() { IO->SetAsyncMode(false); }
    } restore{this};
    return LoadFromFileDispatch(FileName, info);
  }
  return LoadFromFileDispatch(FileName, info);
}

bool TVevozAdIO::LoadFromFileDispatch(const std::string& FileName, const TIEFileFormatInfo* Info) {
  // The TIFF and GIF members return nothing, so their result is derived. For a load handed to a
  // worker the outcome is not known yet and true means only that it was started; otherwise
  // Aborting tells whether it failed.
  const bool async = WouldHandOff();
  if (Info->InternalFormat) {
    switch (Info->FileType) {
    case iofTIFF:
      LoadFromFileTIFF(FileName);
      return async || !Aborting();
    case iofGIF:
      LoadFromFileGIF(FileName);
      return async || !Aborting();
    case iofJPEG:
      return LoadFromFileJpeg(FileName);
    case iofPCX:
      return LoadFromFilePCX(FileName);
    case iofBMP:
      return LoadFromFileBMP(FileName);
    case iofICO:
      return LoadFromFileICO(FileName);
    case iofCUR:
      return LoadFromFileCUR(FileName);
    case iofPNG:
      return LoadFromFilePNG(FileName);
    case iofTGA:
      return LoadFromFileTGA(FileName);
    case iofPXM:
      return LoadFromFilePXM(FileName);
    case iofDCX:
      return LoadFromFileDCX(FileName);
    case iofDICOM:
      return LoadFromFileDICOM(FileName);
    case iofWMF:
    case iofEMF:
      return ImportMetafile(FileName, -1, -1, false, clNone, true);
    case iofJP2:
      return LoadFromFileJP2(FileName);
    case iofJ2K:
      return LoadFromFileJ2K(FileName);
    case iofWBMP:
      return LoadFromFileWBMP(FileName);
    case iofPDF:
    case iofMagickPDF:
    case iofPDFPlugIn:
      return LoadFromFilePDF(FileName);
    case iofRAW:
      return LoadFromFileRAW(FileName);
    case iofBMPRAW:
      return LoadFromFileBMPRAW(FileName);
    case iofPSD:
      return LoadFromFilePSD(FileName);
    case iofIEV:
    case iofALL:
      return LoadFromFileVect(FileName, Info->FileType);
    case iofPXL:
      return LoadFromFileIEN(FileName, false);
    case iofHDP:
    case iofDDS:
    case iofHEIF:
    case iofWEBP:
    case iofWIC:
      return LoadFromFileWIC(FileName, Info->FileType);
    case iofZIP:
      return LoadFromFileZIP(FileName);
    default:
      break; // the raw bitmap (iofBMPRAW) and the rest take the registry's reader
    }
  }
  // Reached by plug-in formats and also by internal formats that have no case above.
  return LoadRegistryFile(FileName, Info);
}

bool TVevozAdIO::LoadRegistryFile(const std::string& FileName, const TIEFileFormatInfo* Info) {
  const int32_t id = Info->FileType;
  TIOParams* p = Params();
  // The failed state is set and the old file's information cleared on the calling thread, before
  // anything is dispatched. A load that stops early then cannot leave the previous file's name and
  // type behind.
  SetAborting(true);
  p->ResetInfo();
  p->SetFileName(std::string());
  p->SetFileType(iofUnknown);
  if (!Info->ReadFunction) {
    fLastError.Note(Info->FullName + " files cannot be read");
    FinishWork(ieftAborted);
    return false;
  }
  // The worker holds the reader itself, not the registry row.
  return Dispatch(ieLoadSaveFileFTRetBool, true, [=, this, Read = Info->ReadFunction] {
    return fLastError.Recorded([&] {
      TIEOpProgress op(this);
      TIEFinishGuard fin(this, ieftAfterLoad);
      // If the bitmap cannot be prepared, no start notification is sent and the file is not
      // opened, but the finish notification below still follows.
      if (!PrepareBitmap(TIEPixelFormatSet())) {
        Fail("The bitmap cannot take the image");
      } else {
        DoWorkStart(ieftBeforeLoad);
        // Aborting stays true while the file is being opened and is cleared only once that has
        // worked. The name and type are set after this too, so a failed open leaves them empty and
        // unknown.
        SetAborting(true);
        TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
        SetAborting(false);
        p->SetFileName(FileName);
        p->SetFileType(id);
        Read(&file, fIEBitmap, p, op.Rec, false);
        // Must come before Aborting is read below: the codec reports failure in the operation's
        // own flag, and without this step a failed read would count as loaded.
        op.Commit();
        RequireImage(id);
        if (fAutoAdjustDPI) AdjustDPI();
        Update();
        ClearModified(false);
      }
      // Taken before the finish notification, so that nothing done in response to it can change
      // the result.
      const bool loaded = !Aborting();
      fin.Finish();
      return loaded;
    });
  });
}

// Tries the format named by the extension first and, if that fails and bCheckUnknown is set, the
// format found in the content. The calls with id and detected pass an int32_t and so reach the
// other overload, not this one.
bool TVevozAdIO::LoadFromFile(const std::string& FileName, bool bCheckUnknown) {
  return fLastError.Recorded([&] {
    SetAborting(true);
    if (IEGetURLType(FileName) != 0) return LoadFromURL(FileName);
    if (IsPortableDeviceName(FileName)) {
      FailAborted(PortableDeviceReason(FileName));
      return false;
    }
    const int32_t id = IEFileExtInList(FileName, "*.AVI") ? iofAVI : IEFileTypeOfFileName(ArchivePart(FileName));
    bool result = false;
    if (id != iofUnknown) result = LoadFromFile(FileName, id);
    int32_t detected = iofUnknown;
    if (!result && bCheckUnknown) {
      // The extension may lie: try what the content says.
      detected = FindFileFormat(FileName, 0);
      // The same format is not tried twice. For a PNG named "x.jpg", id is iofJPEG; if that load
      // fails, detected is iofPNG and a second load follows. If both are unknown, nothing is
      // loaded and the block below reports it.
      if (detected != id) result = LoadFromFile(FileName, detected);
    }
    // True exactly when no load was attempted. An attempted load has its own reporting, so a
    // finish notification is sent here only if none was tried.
    if (id == iofUnknown && !(bCheckUnknown && detected != iofUnknown)) {
      fLastError.Note(bCheckUnknown ? IEUnknownFormatReason(FileName)
                              : "The extension of \"" + FileName + "\" names no known format");
      FinishWork(ieftAborted);
    }
    return result;
  });
}

bool TVevozAdIO::LoadFromFileAuto(const std::string& FileName) {
  // If detection finds nothing, iofUnknown is passed on, and for a local file LoadFromFileFound
  // detects again with 0 as the second argument.
  return LoadFromFile(FileName, FindFileFormat(ArchivePart(FileName), 2));
}

bool TVevozAdIO::LoadFromFileFormat(const std::string& FileName, int32_t FileFormat) {
  SetAborting(true);
  // Here iofUnknown is an error, while LoadFromFile takes it as a request to detect the format.
  // The old reason is cleared by hand because this branch runs outside Recorded.
  if (FileFormat == iofUnknown) {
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
    if (FileFormat == iofUnknown) {
      // Detection moves the stream, so the position is put back for the reader. The image may
      // start anywhere in the stream, not only at 0.
      const int64_t pos = Stream->Position();
      FileFormat = FindFileFormatFromContent(Stream);
      Stream->SetPosition(pos);
      if (FileFormat == iofUnknown) {
        // Emptiness is judged from the starting position: a 100-byte stream standing at 100 has
        // 100 - 100 = 0 bytes left and counts as empty.
        FailAborted(Stream->Size() - pos <= 0 ? "The stream is empty" : "The format of the stream is unknown");
        return false;
      }
    }
    if (FileFormat != iofPXL) CheckBitmap(false);
    if (WicFastPath(fWicFastLoading, FileFormat, Params())) return LoadFromStreamWIC(Stream, FileFormat);
    const TIEFileFormatInfo* info = IEFindFileFormatInfo(FileFormat);
    if (!info) {
      FailAborted("No reader for file type " + std::to_string(FileFormat));
      return false;
    }
    return LoadFromStreamDispatch(Stream, info);
  });
}

bool TVevozAdIO::LoadFromStreamDispatch(TStream* Stream, const TIEFileFormatInfo* Info) {
  // As in the file form, true from TIFF or GIF means only "started" when a worker takes the load.
  const bool async = WouldHandOff();
  if (Info->InternalFormat) {
    switch (Info->FileType) {
    case iofTIFF:
      LoadFromStreamTIFF(Stream);
      return async || !Aborting();
    case iofGIF:
      LoadFromStreamGIF(Stream);
      return async || !Aborting();
    case iofJPEG:
      return LoadFromStreamJpeg(Stream);
    case iofPCX:
      return LoadFromStreamPCX(Stream);
    case iofBMP:
      return LoadFromStreamBMP(Stream);
    case iofICO:
      return LoadFromStreamICO(Stream);
    case iofCUR:
      return LoadFromStreamCUR(Stream);
    case iofPNG:
      return LoadFromStreamPNG(Stream);
    case iofTGA:
      return LoadFromStreamTGA(Stream);
    case iofPXM:
      return LoadFromStreamPXM(Stream);
    case iofDCX:
      return LoadFromStreamDCX(Stream);
    case iofDICOM:
      return LoadFromStreamDICOM(Stream);
    case iofWMF:
    case iofEMF:
      return ImportMetafile(Stream, -1, -1, false, clNone, true);
    case iofJP2:
      return LoadFromStreamJP2(Stream);
    case iofJ2K:
      return LoadFromStreamJ2K(Stream);
    case iofWBMP:
      return LoadFromStreamWBMP(Stream);
    case iofPDF:
    case iofMagickPDF:
    case iofPDFPlugIn:
      return LoadFromStreamPDF(Stream);
    case iofRAW:
      return LoadFromStreamRAW(Stream);
    case iofBMPRAW:
      return LoadFromStreamBMPRAW(Stream);
    case iofPSD:
      return LoadFromStreamPSD(Stream);
    case iofIEV:
    case iofALL:
      return LoadFromStreamVect(Stream, Info->FileType);
    case iofPXL:
      return LoadFromStreamIEN(Stream, false);
    case iofHDP:
    case iofDDS:
    case iofHEIF:
    case iofWEBP:
    case iofWIC:
      return LoadFromStreamWIC(Stream, Info->FileType);
    case iofZIP:
      return LoadFromStreamZIP(Stream);
    default:
      // PostScript and SVG can be written but not read: a clear failure, not a silent False.
      FailAborted(Info->FullName + " files cannot be read");
      return false;
    }
  }
  // Only formats not marked internal get here, because the default case above returns. The file
  // form differs: there an internal format without a case does go on to the registry.
  return LoadRegistryStream(Stream, Info);
}

bool TVevozAdIO::LoadRegistryStream(TStream* Stream, const TIEFileFormatInfo* Info) {
  const int32_t id = Info->FileType;
  // The reader and the format's name are copied into the task, so it does not need the registry
  // row later. The stream is captured as a pointer and must stay alive until the load has ended.
  return Dispatch(ieLoadSaveStreamFTRetBool, true, [=, this, Read = Info->ReadFunction, Name = Info->FullName] {
    TIOParams* p = Params();
    // Unlike in LoadRegistryFile, the reset and the check for a missing reader are part of the
    // dispatched task.
    p->ResetInfo();
    p->SetFileName(std::string());
    p->SetFileType(iofUnknown);
    if (!Read) {
      FailAborted(Name + " files cannot be read");
      return false;
    }
    return fLastError.Recorded([&] {
      // The stream is already open, so Aborting can be cleared at once, with no failed state to
      // hold during an open.
      SetAborting(false);
      TIEOpProgress op(this);
      TIEFinishGuard fin(this, ieftAfterLoad);
      bool loaded = false;
      if (!PrepareBitmap(TIEPixelFormatSet())) {
        Fail("The bitmap cannot take the image");
      } else {
        DoWorkStart(ieftBeforeLoad);
        p->SetFileType(id);
        Read(Stream, fIEBitmap, p, op.Rec, false);
        op.Commit();
        RequireImage(id);
        if (fAutoAdjustDPI) AdjustDPI();
        // Read after Commit has passed on a codec failure and before Update and the finish
        // notification. When the bitmap could not be prepared, loaded keeps its initial false.
        loaded = !Aborting();
        Update();
        ClearModified(false);
      }
      fin.Finish();
      return loaded;
    });
  });
}

bool TVevozAdIO::LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format) {
  // Null, zero and negative sizes are refused before any stream is built. The error is cleared by
  // hand since this runs outside Recorded.
  if (!Buffer || BufferSize <= 0) {
    fLastError.Clear();
    FailAborted("No data to read");
    return false;
  }
  // Here the bytes are read where they are; a worker reads its own copy, since the caller may free
  // its memory as soon as we return.
  std::shared_ptr<TStream> data;
  if (WouldHandOff()) {
    auto copy = std::make_shared<TMemoryStream>();
    copy->WriteBuffer(Buffer, BufferSize);
    // Writing left the position at the end, where LoadFromStream would find no bytes to read.
    copy->SetPosition(0);
    data = std::move(copy);
  } else {
    data = std::make_shared<TIEMemStream>(const_cast<void*>(Buffer), BufferSize);
  }
  // The captured shared_ptr keeps the stream alive for as long as the task exists, even after this
  // method has returned. The result comes from Aborting, not from the value LoadFromStream
  // returns.
  return Dispatch(ieLoadSaveStreamFTRetBool, true, [this, data, Format] {
    LoadFromStream(data.get(), Format);
    return !Aborting();
  });
}
