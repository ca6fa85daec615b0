// TVevozAdMIO: every image of an archive loaded into the collection, and archive items extracted
// into a folder.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "io/zip_archive.h"
#include "components/vevozad_io_internal.h"
#include "components/vevozad_mio.h"
#include "components/vevozad_mio_internal.h"
#include "platform/rtl/streams.h"

// Loads the images of a zip archive as frames of the collection and extracts archive items into a
// folder. The load methods end in LoadZIP, which gives LoadFrames three callbacks to list, decode
// and describe the items. These share LoadZIP's locals, so listing must come first and describing
// right after reading. The extract methods turn their choice of items into a TIEZipItems and end
// in ExtractZIP, with progress passing through ZipProgress. In both paths a null stream means that
// the archive is opened by file name.
bool TVevozAdMIO::LoadFromFileZIP(const std::string& FileName, const std::string& Password) {
  fLastFilename = FileName;
  return LoadZIP(nullptr, FileName, Password);
}

// Null has to be stopped here, because LoadZIP takes a null stream as the order to open FileName,
// which is empty on this path. LoadFrames is not reached, so the work is finished by hand.
bool TVevozAdMIO::LoadFromStreamZIP(TStream* Stream, const std::string& Password) {
  if (!Stream) {
    fLastError.Clear();
    Fail("No stream to read");
    DoFinishWork();
    return false;
  }
  return LoadZIP(Stream, std::string(), Password);
}

// Frame i of the load is the i-th item that is not a folder (folders hold no image); a name that
// points at an item loads that item alone.
bool TVevozAdMIO::LoadZIP(TStream* Stream, const std::string& FileName, const std::string& Password) {
  TIEZipArchive z;
  std::vector<int32_t> items;
  int32_t itemType = iofUnknown;
  std::string itemName; // what FileName of the stored image becomes
  // Fills LoadFrames' stream argument on a file load; the callbacks ignore that argument and read
  // through z.
  TMemoryStream none;
  TFrameSource src;
  src.Id = iofZIP;
  src.CountFrames = [&](TStream*) {
    std::string archiveName, itemPath;
    IESplitZipPath(FileName, archiveName, itemPath);
    if (!(Stream ? z.OpenStream(Stream, Password) : z.OpenFile(archiveName, Password))) {
      Fail(z.LastError());
      return 0;
    }
    if (!itemPath.empty()) {
      // A name that points into the archive stays whole in FileName, as a single image load keeps it.
      itemName = FileName;
      const int32_t i = z.IndexOfPath(itemPath);
      if (i < 0) Fail("The archive \"" + archiveName + "\" holds no item \"" + itemPath + "\"");
      if (i >= 0) items.push_back(i);
    } else {
      // Archive positions and frame numbers part ways at the first folder: entries folder, a.png,
      // folder, b.png give the list 1, 3, so frame 1 is entry 3.
      for (int32_t i = 0; i < z.EntryCount(); ++i)
        if (!z.EntryIsFolder(i)) items.push_back(i);
    }
    return int32_t(items.size());
  };
  int32_t index = -1; // the archive item of the frame read last
  src.ReadFrame = [&](TStream*, TIEBitmap* B, TIOParams* P, TProgressRec& R, std::unique_ptr<TIEMask>&, int32_t&) {
    index = items[size_t(P->ImageIndex())];
    const std::string path = z.EntryPath(index);
    // The name stays whole just when CountFrames set it to FileName; otherwise each frame takes
    // its own path. A stream load needs the empty test, since itemName and FileName both start out
    // empty there and would pass for equal.
    if (FileName.empty() || itemName != FileName) itemName = path;
    TMemoryStream item;
    if (!z.ExtractToStream(index, &item, IEZipItemLimit())) return IEFail(R, z.LastError());
    itemType = IEZipItemFormat(&item, path);
    if (itemType == iofZIP) return IEFail(R, "The archive item \"" + path + "\" is an archive: archives inside archives are not read");
    if (!B->Read(&item, itemType == iofUnknown ? iofDefault : itemType, P))
      IEFail(R, "The archive item \"" + path + "\" is not an image that can be read");
  };
  // Relies on index, itemName and itemType as the ReadFrame call for the same frame left them.
  src.Describe = [&](int32_t Idx, TIOParams* P) {
    P->SetFileName(itemName);
    P->SetFileType(itemType);
    fIEMBitmap->SetImageDelayTime(Idx, 100);
    if (fMViewList)
      fMViewList->MViewSetArchiveItem(Idx, itemName, z.EntrySize(index), z.EntryCreated(index),
                                      z.EntryModified(index), index);
  };
  return LoadFrames(Stream ? Stream : &none, src);
}

bool TVevozAdMIO::ExtractZIP(TStream* Stream, const std::string& FileName, TIEZipItems Indexes,
                             const std::string& DestFolder, bool UseFullPath, const std::string& Password) {
  // A flag left set by an earlier call would make ZipProgress report an abort at once and this
  // call return false.
  fAborting = false;
  fZipProgressMax = 0;
  fLastError.Clear();
  SetProgressTask(ietLoading);
  if (OnProgress) OnProgress(this, 0);
  std::string why;
  try {
    const TIEZipProgress progress = [this](bool IsTotal, int64_t Value) { return ZipProgress(IsTotal, Value); };
    if (!IEExtractZipItems(Stream, FileName, std::move(Indexes), DestFolder, UseFullPath, Password, why, progress))
      Fail(why);
  } catch (...) {
    // The failed path finishes the work too, then passes the exception on. The normal DoFinishWork
    // stands outside the try, so an exception from it does not run it twice.
    fLastError.NoteCurrent();
    fAborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return !fAborting;
}

// Takes two kinds of call: a total, which is kept, and a position, which becomes a percentage of
// it. With a total of 2000, position 500 reports 25. While the total is 0 nothing is reported,
// which also avoids dividing by zero.
bool TVevozAdMIO::ZipProgress(bool IsTotal, int64_t Value) {
  if (IsTotal)
    fZipProgressMax = Value;
  else if (fZipProgressMax > 0 && OnProgress)
    OnProgress(this, int32_t(std::clamp<int64_t>(Value * 100 / fZipProgressMax, 0, 100)));
  return fAborting;
}

bool TVevozAdMIO::ExtractFromFileZIP(const std::string& FileName, int32_t FileIndex, const std::string& DestFolder,
                                     bool UseFullPath, const std::string& Password) {
  return ExtractZIP(nullptr, FileName, IEZipOneOrAll(FileIndex), DestFolder, UseFullPath, Password);
}

bool TVevozAdMIO::ExtractFromFileZIP(const std::string& FileName, const std::vector<uint32_t>& FileIndexes,
                                     int32_t Count, const std::string& DestFolder, bool UseFullPath,
                                     const std::string& Password) {
  return ExtractZIP(nullptr, FileName, IEZipListed(FileIndexes, Count), DestFolder, UseFullPath, Password);
}

// With SelectedOnly and a view, the items whose index the selected images carry as their tag (none
// when no image is selected); otherwise every item.
TIEZipItems TVevozAdMIO::SelectedZipItems(bool SelectedOnly) const {
  // The optional carries the difference between the two cases: no value asks for every item, an
  // empty vector for none.
  if (!SelectedOnly || !fMViewList) return std::nullopt;
  std::vector<int32_t> items;
  for (int32_t i : MViewSelection(true)) items.push_back(fMViewList->MViewImageTag(i));
  return items;
}

bool TVevozAdMIO::ExtractFromFileZIP(const std::string& FileName, bool SelectedOnly, const std::string& DestFolder,
                                     bool UseFullPath, const std::string& Password) {
  return ExtractZIP(nullptr, FileName, SelectedZipItems(SelectedOnly), DestFolder, UseFullPath, Password);
}

bool TVevozAdMIO::ExtractFromStreamZIP(TStream* Stream, int32_t FileIndex, const std::string& DestFolder,
                                       bool UseFullPath, const std::string& Password) {
  return ExtractZIP(Stream, std::string(), IEZipOneOrAll(FileIndex), DestFolder, UseFullPath, Password);
}

bool TVevozAdMIO::ExtractFromStreamZIP(TStream* Stream, const std::vector<uint32_t>& FileIndexes, int32_t Count,
                                       const std::string& DestFolder, bool UseFullPath, const std::string& Password) {
  return ExtractZIP(Stream, std::string(), IEZipListed(FileIndexes, Count), DestFolder, UseFullPath, Password);
}

bool TVevozAdMIO::ExtractFromStreamZIP(TStream* Stream, bool SelectedOnly, const std::string& DestFolder,
                                       bool UseFullPath, const std::string& Password) {
  return ExtractZIP(Stream, std::string(), SelectedZipItems(SelectedOnly), DestFolder, UseFullPath, Password);
}
