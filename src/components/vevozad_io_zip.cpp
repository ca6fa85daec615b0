// TVevozAdIO: images loaded out of archives, and archive items extracted into a folder.
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/zip_archive.h"
#include "components/io_documents.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "platform/rtl/streams.h"

// The byte limit for one unpacked item: four bytes for each pixel the settings allow, so 1,000,000
// pixels give 4,000,000 bytes. A pixel setting of 0 or less gives -1.
int64_t IEZipItemLimit() {
  const int64_t pixels = GetGlobalSettings()->MaxImagePixels();
  return pixels > 0 ? pixels * 4 : -1;
}

// The content decides; the path's extension is used only when the content is not recognised or the
// detection throws. The item is left at position 0, ready for the reader.
int32_t IEZipItemFormat(TStream* Item, const std::string& Path) {
  Item->SetPosition(0);
  int32_t id = iofUnknown;
  try {
    id = FindFileFormatFromContent(Item);
  } catch (const std::exception&) {
    id = iofUnknown;
  }
  Item->SetPosition(0);
  return id != iofUnknown ? id : ExtensionToFileType(Path, false, false);
}

// An empty optional stands for all items, and -1 asks for it. Any other index becomes a list of
// one.
TIEZipItems IEZipOneOrAll(int32_t FileIndex) {
  if (FileIndex == -1) return std::nullopt;
  return std::vector<int32_t>{FileIndex};
}

// A negative Count means all items, while 0 gives an empty list, which is not the same. Count is
// also held to the vector's size: 5 with three indexes gives three. An index such as 3000000000
// does not fit int32_t and becomes -1 instead of wrapping to some other negative number.
TIEZipItems IEZipListed(const std::vector<uint32_t>& FileIndexes, int32_t Count) {
  if (Count < 0) return std::nullopt;
  std::vector<int32_t> r;
  for (int32_t i = 0; i < Count && size_t(i) < FileIndexes.size(); ++i)
    r.push_back(FileIndexes[size_t(i)] > uint32_t(INT32_MAX) ? -1 : int32_t(FileIndexes[size_t(i)]));
  return r;
}

bool TVevozAdIO::LoadFromFileZIP(const std::string& FileName, int32_t FileIndex, const std::string& Password) {
  return LoadZIP(nullptr, FileName, FileIndex, Password, false);
}

bool TVevozAdIO::LoadFromStreamZIP(TStream* Stream, int32_t FileIndex, const std::string& Password) {
  // LoadZIP takes a null stream as the order to open a file by name, so null has to be stopped
  // here.
  if (!Stream) FailCheck("Invalid Source");
  return LoadZIP(Stream, std::string(), FileIndex, Password, false);
}

// Opens the archive, picks one entry, unpacks it into fDocs->ZipItem and reads the image from
// there. Failures after the opening do not return at once: they go through Fail, and later steps
// test Aborting(). With ParamsOnly nothing is unpacked and only the entry count and name are
// filled in.
bool TVevozAdIO::LoadZIP(TStream* Stream, const std::string& FileName, int32_t FileIndex,
                         const std::string& Password, bool ParamsOnly) {
  return fLastError.Recorded([&] {
    SetAborting(false);
    CheckBitmap(false);
    TIEFinishGuard fin(this, ieftAfterLoad);
    if (!PrepareBitmap(TIEPixelFormatSet())) {
      Fail("The bitmap cannot take the image");
      fin.Finish();
      return false;
    }
    DoWorkStart(ieftBeforeLoad);
    TIOParams* p = Params();
    p->ResetInfo();
    std::string archiveName, itemPath;
    // A name such as "photos.zip/a.png" is split into the archive and the item inside it.
    IESplitZipPath(FileName, archiveName, itemPath);
    TIEZipArchive z;
    if (!(Stream ? z.OpenStream(Stream, Password) : z.OpenFile(archiveName, Password))) {
      Fail(z.LastError());
      fin.Finish();
      return false;
    }
    p->SetImageCount(z.EntryCount());
    // Clears the sizes so that a parameters-only read does not show those of an earlier image.
    p->SetWidth(0);
    p->SetHeight(0);
    p->SetOriginalWidth(0);
    p->SetOriginalHeight(0);
    p->SetFileType(iofUnknown);
    // An item path in the name wins over FileIndex; with neither, the params' ImageIndex chooses
    // the entry.
    const int32_t index = !itemPath.empty() ? z.IndexOfPath(itemPath) : (FileIndex == -1 ? p->ImageIndex() : FileIndex);
    if (!ParamsOnly) {
      // The unpacked item is kept under the name plus the index ("a.zip" and 3 give "a.zip3"), so
      // loading the same entry again skips the extraction.
      const std::string key = FileName + std::to_string(index);
      if (FileName.empty() || key != fDocs->ZipItemKey) {
        fDocs->ZipItem.reset();
        fDocs->ZipItemKey.clear();
      }
      if (!fDocs->ZipItem) {
        fDocs->ZipItem = std::make_unique<TMemoryStream>();
        if (!z.ExtractToStream(index, fDocs->ZipItem.get(), IEZipItemLimit())) {
          // A partly filled stream must not stay, or the next load would take it for an unpacked
          // item.
          fDocs->ZipItem.reset();
          Fail(z.LastError());
        }
      }
      if (!Aborting()) {
        // The key is stored only after a successful extraction, so it never names an item that is
        // not there.
        fDocs->ZipItemKey = key;
        const int32_t id = IEZipItemFormat(fDocs->ZipItem.get(), z.EntryPath(index));
        if (id == iofZIP) {
          Fail("Archives inside archives are not read");
        } else {
          TIOParams* keep = p;
          if (!fIEBitmap->Read(fDocs->ZipItem.get(), id == iofUnknown ? iofDefault : id, keep))
            Fail("The archive item \"" + z.EntryPath(index) + "\" is not an image that can be read");
          // The reader was given the same params and may have stored the item's own count. Here
          // ImageCount has to remain the number of archive entries.
          p->SetImageCount(z.EntryCount());
          Update();
          ClearModified(false);
        }
      }
      // Stream sources are never cached.
      if (FileName.empty()) {
        fDocs->ZipItem.reset();
        fDocs->ZipItemKey.clear();
      }
    }
    p->SetFileName(FileName);
    // Taken before Finish, so nothing that Finish sets off can change the result.
    const bool loaded = !Aborting();
    fin.Finish();
    return loaded;
  });
}

// Shared by the four public overloads. A null Stream means the archive is opened by FileName, and
// an empty Indexes means every item.
bool TVevozAdIO::ExtractZIP(TStream* Stream, const std::string& FileName, TIEZipItems Indexes,
                            const std::string& DestFolder, bool UseFullPath, const std::string& Password) {
  return fLastError.Recorded([&] {
    SetAborting(false);
    TIEFinishGuard fin(this, ieftAfterLoad);
    DoWorkStart(ieftBeforeLoad);
    DoIntProgress(this, 0);
    std::string why;
    if (!IEExtractZipItems(Stream, FileName, std::move(Indexes), DestFolder, UseFullPath, Password, why)) Fail(why);
    const bool done = !Aborting();
    fin.Finish();
    return done;
  });
}

bool TVevozAdIO::ExtractFromFileZIP(const std::string& FileName, int32_t FileIndex, const std::string& DestFolder,
                                    bool UseFullPath, const std::string& Password) {
  return ExtractZIP(nullptr, FileName, IEZipOneOrAll(FileIndex), DestFolder, UseFullPath, Password);
}

bool TVevozAdIO::ExtractFromFileZIP(const std::string& FileName, const std::vector<uint32_t>& FileIndexes,
                                    int32_t Count, const std::string& DestFolder, bool UseFullPath,
                                    const std::string& Password) {
  return ExtractZIP(nullptr, FileName, IEZipListed(FileIndexes, Count), DestFolder, UseFullPath, Password);
}

bool TVevozAdIO::ExtractFromStreamZIP(TStream* Stream, int32_t FileIndex, const std::string& DestFolder,
                                      bool UseFullPath, const std::string& Password) {
  // Without this check a null stream would be taken as a request to open a file with an empty
  // name.
  if (!Stream) FailCheck("Invalid Source");
  return ExtractZIP(Stream, std::string(), IEZipOneOrAll(FileIndex), DestFolder, UseFullPath, Password);
}

bool TVevozAdIO::ExtractFromStreamZIP(TStream* Stream, const std::vector<uint32_t>& FileIndexes, int32_t Count,
                                      const std::string& DestFolder, bool UseFullPath, const std::string& Password) {
  if (!Stream) FailCheck("Invalid Source");
  return ExtractZIP(Stream, std::string(), IEZipListed(FileIndexes, Count), DestFolder, UseFullPath, Password);
}
