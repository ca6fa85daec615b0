// Archives through libarchive. libarchive lives in the module pixmora-archive.so
// (io/archive_module.h), loaded with the first archive opened.
#include "io/zip_archive.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/file_types.h"
#include "core/settings.h"
#include "io/archive_module.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

TIEModuleBackEnd<TIEArchiveModule> gArchiveBackEnd("Archive",
                                                   "Archive: the archive library is not available");

// libarchive's entry points; the module is loaded on the first call.
const TIEArchiveModule& archiveLib() {
  return gArchiveBackEnd.Table();
}

} // namespace

struct TIEZipArchive::TReader {
  archive* A = nullptr;
  ~TReader() {
    if (A) archiveLib().archive_read_free(A);
  }
};

TIEZipArchive::TIEZipArchive() = default;
TIEZipArchive::~TIEZipArchive() = default;

namespace {

std::string Normalised(const std::string& Path) {
  std::string s = Path;
  std::replace(s.begin(), s.end(), '\\', '/');
  while (!s.empty() && s.back() == '/') s.pop_back();
  return UpperCase(s);
}

std::string ArchiveError(archive* A, const char* What) {
  const char* e = archiveLib().archive_error_string(A);
  return std::string("Archive: ") + What + (e ? std::string(": ") + e : std::string());
}

} // namespace

bool IEZipEntryPathIsSafe(const std::string& Path) {
  if (Path.empty() || Path[0] == '/' || Path[0] == '\\') return false;
  if (Path.size() >= 2 && Path[1] == ':') return false;
  size_t start = 0;
  while (start <= Path.size()) {
    const size_t end = Path.find_first_of("/\\", start);
    const std::string part = Path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

void IESplitZipPath(const std::string& FileName, std::string& Archive, std::string& Item) {
  // The first ".zip/" whose leading part is an existing file: a folder named like an archive
  // ("photos.zip/") is no archive. Without such a file, the first ".zip/".
  const std::string up = UpperCase(FileName);
  size_t first = std::string::npos;
  for (size_t p = up.find(".ZIP"); p != std::string::npos; p = up.find(".ZIP", p + 1)) {
    const size_t after = p + 4;
    if (after < FileName.size() && (FileName[after] == '/' || FileName[after] == '\\')) {
      if (first == std::string::npos) first = after;
      std::error_code ec;
      if (std::filesystem::is_regular_file(std::filesystem::u8path(FileName.substr(0, after)), ec)) {
        first = after;
        break;
      }
    }
  }
  if (first == std::string::npos) {
    Archive = FileName;
    Item.clear();
    return;
  }
  Archive = FileName.substr(0, first);
  Item = FileName.substr(first + 1);
}

bool TIEZipArchive::Fail(const std::string& Reason) {
  fLastError = Reason;
  return false;
}

const char* TIEZipArchive::AskPassword(struct archive*, void* Self) {
  auto* z = static_cast<TIEZipArchive*>(Self);
  if (z->fPasswordAsked) return nullptr;
  z->fPasswordAsked = true;
  std::string answer;
  if (!GetGlobalSettings()->IERequestPassword(nullptr, z->fFileName, iofZIP, answer)) return nullptr;
  z->fPassword = answer;
  return z->fPassword.c_str();
}

std::unique_ptr<TIEZipArchive::TReader> TIEZipArchive::Reopen() {
  // A module that is missing or does not load is this archive's failure, said as such.
  try {
    gArchiveBackEnd.Ensure();
  } catch (const EIEException& e) {
    Fail(e.what());
    return nullptr;
  }
  const TIEArchiveModule& a = archiveLib();
  auto r = std::make_unique<TReader>();
  r->A = a.archive_read_new();
  if (!r->A) {
    Fail("Archive: the archive reader cannot be made");
    return nullptr;
  }
  a.archive_read_support_format_all(r->A);
  a.archive_read_support_filter_all(r->A);
  if (!fPassword.empty())
    a.archive_read_add_passphrase(r->A, fPassword.c_str());
  else if (!fPasswordAsked)
    a.archive_read_set_passphrase_callback(r->A, this, AskPassword);
  const int rc = fFileName.empty() ? a.archive_read_open_memory(r->A, fMemory.data(), fMemory.size())
                                   : a.archive_read_open_filename(r->A, fFileName.c_str(), 65536);
  if (rc != ARCHIVE_OK) {
    Fail(ArchiveError(r->A, "cannot open the archive"));
    return nullptr;
  }
  return r;
}

bool TIEZipArchive::ReadList(const std::string& Password) {
  fPassword = Password;
  fPasswordAsked = false;
  fPaths.clear();
  fFolders.clear();
  fSizes.clear();
  fCreated.clear();
  fModified.clear();
  fLastError.clear();
  std::unique_ptr<TReader> r = Reopen();
  if (!r) return false;
  const TIEArchiveModule& a = archiveLib();
  archive_entry* e = nullptr;
  int rc;
  while ((rc = a.archive_read_next_header(r->A, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    const char* p = a.archive_entry_pathname(e);
    fPaths.push_back(p ? p : "");
    fFolders.push_back(a.archive_entry_filetype(e) == AE_IFDIR);
    fSizes.push_back(a.archive_entry_size_is_set(e) ? int64_t(a.archive_entry_size(e)) : 0);
    const int64_t modified = a.archive_entry_mtime_is_set(e) ? int64_t(a.archive_entry_mtime(e)) : 0;
    fModified.push_back(modified);
    fCreated.push_back(a.archive_entry_birthtime_is_set(e) ? int64_t(a.archive_entry_birthtime(e)) : modified);
  }
  if (rc != ARCHIVE_EOF) return Fail(ArchiveError(r->A, "the item list is damaged"));
  return true;
}

bool TIEZipArchive::OpenFile(const std::string& FileName, const std::string& Password) {
  if (FileName.empty()) return Fail("Archive: no file name");
  fFileName = FileName;
  fMemory.clear();
  return ReadList(Password);
}

bool TIEZipArchive::OpenStream(TStream* Stream, const std::string& Password) {
  fFileName.clear();
  const int64_t left = Stream->Size() - Stream->Position();
  if (left <= 0) return Fail("Archive: the stream is empty");
  fMemory.resize(static_cast<size_t>(left));
  Stream->ReadBuffer(fMemory.data(), left);
  return ReadList(Password);
}

std::string TIEZipArchive::EntryPath(int32_t Index) const {
  return Index >= 0 && Index < EntryCount() ? fPaths[size_t(Index)] : std::string();
}

int32_t TIEZipArchive::IndexOfPath(const std::string& Path) const {
  const std::string want = Normalised(Path);
  for (size_t i = 0; i < fPaths.size(); ++i)
    if (Normalised(fPaths[i]) == want) return int32_t(i);
  return -1;
}

// Positions the reader at item Index's data.
static bool SeekItem(archive* A, int32_t Index) {
  const TIEArchiveModule& a = archiveLib();
  archive_entry* e = nullptr;
  for (int32_t i = 0; i <= Index; ++i) {
    const int rc = a.archive_read_next_header(A, &e);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return false;
  }
  return true;
}

// Copies the data of the item Reader stands at into Dest: 0 done, 1 the data cannot be read, 2
// more than MaxBytes (when not negative).
static int CopyItemData(archive* Reader, TStream* Dest, int64_t MaxBytes) {
  const TIEArchiveModule& a = archiveLib();
  char buf[65536];
  int64_t total = 0;
  for (;;) {
    const la_ssize_t n = a.archive_read_data(Reader, buf, sizeof(buf));
    if (n == 0) return 0;
    if (n < 0) return 1;
    total += n;
    if (MaxBytes >= 0 && total > MaxBytes) return 2;
    Dest->WriteBuffer(buf, n);
  }
}

bool TIEZipArchive::ExtractToStream(int32_t Index, TStream* Dest, int64_t MaxBytes) {
  if (Index < 0 || Index >= EntryCount()) return Fail("Archive: there is no item " + std::to_string(Index));
  if (fFolders[size_t(Index)]) return Fail("Archive: item " + std::to_string(Index) + " is a folder");
  std::unique_ptr<TReader> r = Reopen();
  if (!r) return false;
  if (!SeekItem(r->A, Index)) return Fail(ArchiveError(r->A, "the item cannot be reached"));
  switch (CopyItemData(r->A, Dest, MaxBytes)) {
  case 1:
    return Fail(ArchiveError(r->A, "the item cannot be extracted (damaged, or a wrong password)"));
  case 2:
    return Fail("Archive: the item is larger than the limit of " + std::to_string(MaxBytes) + " bytes");
  default:
    return true;
  }
}

bool TIEZipArchive::ExtractAllToFolder(const std::string& DestFolder, bool UseFullPath,
                                       const TIEZipProgress& Progress) {
  std::vector<int32_t> items(static_cast<size_t>(EntryCount()));
  for (int32_t i = 0; i < EntryCount(); ++i) items[size_t(i)] = i;
  if (items.empty()) {
    // An archive without items still gets its folder, as any extraction of every item does.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(DestFolder), ec);
    return true;
  }
  return ExtractToFolder(items, DestFolder, UseFullPath, Progress);
}

bool TIEZipArchive::ExtractToFolder(const std::vector<int32_t>& Indexes, const std::string& DestFolder,
                                    bool UseFullPath, const TIEZipProgress& Progress) {
  const std::vector<int32_t>& items = Indexes;
  std::vector<bool> wanted(size_t(EntryCount()), false);
  for (const int32_t i : items) {
    if (i < 0 || i >= EntryCount()) return Fail("Archive: there is no item " + std::to_string(i));
    if (!IEZipEntryPathIsSafe(fPaths[size_t(i)]))
      return Fail("Archive: the item path \"" + fPaths[size_t(i)] + "\" leads out of the destination folder");
    wanted[size_t(i)] = true;
  }
  int64_t total = 0, done = 0;
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (wanted[size_t(i)]) total += std::max<int64_t>(fSizes[size_t(i)], 0);
  if (Progress && Progress(true, total)) return Fail("Archive: the extraction was stopped");
  // Nothing asked for: nothing is written, no folder made, the archive not read again.
  if (items.empty()) return true;
  namespace fs = std::filesystem;
  const fs::path root = fs::u8path(DestFolder);
  std::error_code ec;
  fs::create_directories(root, ec);
  // One pass through the archive in its order: reopening it for every item would read its
  // directory once per item.
  std::unique_ptr<TReader> r = Reopen();
  if (!r) return false;
  const TIEArchiveModule& a = archiveLib();
  archive_entry* e = nullptr;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    const int rc = a.archive_read_next_header(r->A, &e);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return Fail(ArchiveError(r->A, "the item cannot be reached"));
    if (!wanted[size_t(i)]) continue;
    std::string rel = fPaths[size_t(i)];
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const fs::path stored = fs::u8path(rel);
    if (fFolders[size_t(i)]) {
      if (UseFullPath) fs::create_directories(root / stored, ec);
      continue;
    }
    const fs::path target = UseFullPath ? root / stored : root / stored.filename();
    if (UseFullPath) fs::create_directories(target.parent_path(), ec);
    TFileStream out(target.string(), fmCreate);
    if (CopyItemData(r->A, &out, -1) != 0)
      return Fail(ArchiveError(r->A, "the item cannot be extracted (damaged, or a wrong password)"));
    done += std::max<int64_t>(fSizes[size_t(i)], 0);
    if (Progress && Progress(false, done)) return Fail("Archive: the extraction was stopped");
  }
  return true;
}

bool IEExtractZipItems(TStream* Stream, const std::string& FileName, TIEZipItems Indexes,
                       const std::string& DestFolder, bool UseFullPath, const std::string& Password,
                       std::string& Error, const TIEZipProgress& Progress) {
  std::string archiveName, itemPath;
  IESplitZipPath(FileName, archiveName, itemPath);
  TIEZipArchive z;
  bool ok = Stream ? z.OpenStream(Stream, Password) : z.OpenFile(archiveName, Password);
  if (ok && !Stream && Indexes && Indexes->size() == 1 && !itemPath.empty()) (*Indexes)[0] = z.IndexOfPath(itemPath);
  if (ok) ok = Indexes ? z.ExtractToFolder(*Indexes, DestFolder, UseFullPath, Progress)
                       : z.ExtractAllToFolder(DestFolder, UseFullPath, Progress);
  if (!ok) Error = z.LastError();
  return ok;
}
