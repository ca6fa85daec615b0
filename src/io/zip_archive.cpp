// Archives through libarchive. libarchive lives in the module pixmora-archive.so
// (io/archive_module.h), loaded with the first archive opened.
#include "io/zip_archive.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/file_types.h"
#include "core/settings.h"
#include "io/archive_module.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/endian.h"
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

// ---- The dictionaries of LZMA and XZ data ----
// liblzma allocates an LZMA or LZMA2 dictionary whole, of the size the data names, before it
// writes a byte, and libarchive gives it no memory limit: the size is read from the data's own
// header first. Each reader answers the dictionary in bytes, or nothing when the bytes do not
// tell (too short, or not the header they should be: the decoder then refuses them itself).

uint16_t LE16(const std::string& B, size_t At) {
  return IEGetLE16(B.data() + At);
}

uint32_t LE32(const std::string& B, size_t At) {
  return IEGetLE32(B.data() + At);
}

// A ZIP item of method 14: a version (2 bytes), the size of the properties (2 bytes, 5) and the
// properties of an LZMA stream (lc/lp/pb, then the dictionary).
std::optional<uint64_t> ZipLzmaDictionary(const std::string& B) {
  if (B.size() < 9 || B[2] != 5 || B[3] != 0) return std::nullopt;
  return LE32(B, 5);
}

// An xz stream: the first blocks' LZMA2 filters (a block's properties byte gives its dictionary);
// blocks after one that does not give its compressed size cannot be found without decoding, and
// the header of a block is at most 1024 bytes, so B holds the stream's start.
std::optional<uint64_t> XzDictionary(const std::string& B) {
  static const char kMagic[6] = {'\xFD', '7', 'z', 'X', 'Z', '\0'};
  if (B.size() < 12 || B.compare(0, 6, kMagic, 6) != 0) return std::nullopt;
  // The size of the check after each block, by the check type of the stream flags.
  static const uint8_t kCheckSize[16] = {0, 4, 4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64};
  const size_t check = kCheckSize[uint8_t(B[7]) & 0x0F];
  size_t at = 12;
  std::optional<uint64_t> largest;
  // A variable-length integer of at most 9 bytes; false when cut off.
  auto vli = [&](size_t& p, size_t end, uint64_t& v) {
    v = 0;
    for (int i = 0; i < 9 && p < end; ++i) {
      const uint8_t b = uint8_t(B[p++]);
      v |= uint64_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) return true;
    }
    return false;
  };
  while (at < B.size()) {
    const uint8_t size = uint8_t(B[at]);
    if (size == 0) break; // the index: no more blocks
    const size_t end = at + (size_t(size) + 1) * 4;
    if (end > B.size()) break;
    const uint8_t flags = uint8_t(B[at + 1]);
    size_t p = at + 2;
    uint64_t packed = 0, unpacked = 0;
    if ((flags & 0x40) && !vli(p, end, packed)) break;
    if ((flags & 0x80) && !vli(p, end, unpacked)) break;
    for (int f = 0; f <= (flags & 3); ++f) {
      uint64_t id = 0, props = 0;
      if (!vli(p, end, id) || !vli(p, end, props) || props > end - p) return largest;
      if (id == 0x21 && props == 1) {
        const uint8_t bits = uint8_t(B[p]);
        if (bits > 40) return largest;
        const uint64_t dict = bits == 40 ? 0xFFFFFFFFull : uint64_t(2 | (bits & 1)) << (bits / 2 + 11);
        largest = std::max(largest.value_or(0), dict);
      }
      p += size_t(props);
    }
    // The next block only where this one says how long it is.
    if (!(flags & 0x40) || packed > B.size()) break;
    at = end + ((size_t(packed) + 3) & ~size_t(3)) + check;
  }
  return largest;
}

// An lzip member: "LZIP", a version, and the dictionary as a power of two less sixteenths of it.
std::optional<uint64_t> LzipDictionary(const std::string& B) {
  if (B.size() < 6 || B.compare(0, 4, "LZIP") != 0) return std::nullopt;
  const uint8_t code = uint8_t(B[5]);
  const uint64_t whole = uint64_t(1) << (code & 0x1F);
  return whole - whole / 16 * (code >> 5);
}

// Why a dictionary of Dict bytes is not unpacked; "" when it may be.
std::string DictionaryTooLarge(std::optional<uint64_t> Dict, const std::string& What) {
  if (!Dict || *Dict <= uint64_t(IEZipMaxDecoderBytes)) return std::string();
  return "Archive: " + What + " needs " + std::to_string((*Dict + (1 << 20) - 1) >> 20) +
         " MB to unpack (its dictionary), more than the limit of " + std::to_string(IEZipMaxDecoderBytes >> 20) +
         " MB";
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

std::string TIEZipArchive::RawBytes(int64_t Offset, size_t Count) const {
  if (Offset < 0) return std::string();
  if (fFileName.empty()) {
    if (uint64_t(Offset) >= fMemory.size()) return std::string();
    return std::string(fMemory.data() + Offset, std::min(Count, size_t(fMemory.size() - uint64_t(Offset))));
  }
  std::ifstream f(std::filesystem::u8path(fFileName), std::ios::binary);
  std::string b(Count, '\0');
  if (!f.seekg(Offset)) return std::string();
  f.read(b.data(), std::streamsize(Count));
  b.resize(size_t(std::max<std::streamsize>(f.gcount(), 0)));
  return b;
}

// How far ahead of an item's data the dictionaries are looked for.
constexpr size_t kDictionaryLookAhead = 64 * 1024;

int64_t TIEZipArchive::ArchiveSize() const {
  if (fFileName.empty()) return int64_t(fMemory.size());
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(fFileName), ec);
  return ec ? 0 : int64_t(size);
}

std::string TIEZipArchive::OpeningTooLarge() const {
  // An archive compressed whole with xz or lzip is unpacked as it is opened.
  const std::string start = RawBytes(0, kDictionaryLookAhead);
  std::string why = DictionaryTooLarge(XzDictionary(start), "the archive");
  if (why.empty()) why = DictionaryTooLarge(LzipDictionary(start), "the archive");
  return why.empty() ? ListingTooLarge() : why;
}

std::string TIEZipArchive::ListingTooLarge() const {
  // libarchive unpacks some ZIP items while it lists the archive, before their entry is handed
  // over: a link's target (a link in the central directory), and, in an archive without a central
  // directory, an item whose compressed size follows its data (it is unpacked to find its end).
  // Their headers are read here before it opens the archive.
  static const std::string kLocal("PK\x03\x04", 4), kCentral("PK\x01\x02", 4), kEnd("PK\x05\x06", 4);
  auto itemWhy = [&](int64_t Local, const std::string& Name) {
    const std::string h = RawBytes(Local, 30);
    if (h.size() < 30 || h.compare(0, 4, kLocal) != 0) return std::string();
    // libarchive keeps the low byte of the method, and unpacks these items' bytes as they stand
    // whatever their encryption flag says.
    const uint16_t method = LE16(h, 8) & 0xFF;
    if (method != 14 && method != 95) return std::string();
    const std::string d = RawBytes(Local + 30 + LE16(h, 26) + LE16(h, 28), method == 14 ? 9 : kDictionaryLookAhead);
    return DictionaryTooLarge(method == 14 ? ZipLzmaDictionary(d) : XzDictionary(d), "the item \"" + Name + "\"");
  };
  const int64_t size = ArchiveSize();
  // The end of the central directory lies in the last 64 KiB and 22 bytes.
  const int64_t tailFrom = std::max<int64_t>(0, size - 65557);
  const std::string tail = RawBytes(tailFrom, size_t(size - tailFrom));
  const size_t end = tail.rfind(kEnd);
  if (end != std::string::npos && end + 22 <= tail.size()) {
    // libarchive takes the directory from just before its end record when its offset is off (bytes
    // before the archive), and moves every item's offset as far.
    int64_t at = LE32(tail, end + 16), shift = 0;
    const int64_t before = tailFrom + int64_t(end) - int64_t(LE32(tail, end + 12));
    if (before >= 0 && before != at && RawBytes(before, 4) == kCentral) shift = before - at, at = before;
    for (uint32_t i = 0, n = LE16(tail, end + 10); i < n; ++i) {
      const std::string c = RawBytes(at, 46);
      if (c.size() < 46 || c.compare(0, 4, kCentral) != 0) break;
      const uint16_t name = LE16(c, 28);
      // Made on Unix (the system in the high byte of "made by"), with the mode of a link.
      if (uint8_t(c[5]) == 3 && ((LE32(c, 38) >> 16) & 0xF000) == 0xA000) {
        const std::string why = itemWhy(LE32(c, 42) + shift, RawBytes(at + 46, name));
        if (!why.empty()) return why;
      }
      at += 46 + name + LE16(c, 30) + LE16(c, 32);
    }
    return std::string();
  }
  // Without one, the items one after another: past an item by its size, or, where the size follows
  // the data, at the next item's signature (as libarchive looks for it).
  for (int64_t at = 0; at < size;) {
    const std::string h = RawBytes(at, 30);
    if (h.size() < 30 || h.compare(0, 4, kLocal) != 0) break;
    const int64_t data = at + 30 + int64_t(LE16(h, 26)) + LE16(h, 28);
    if (!(LE16(h, 6) & 8)) {
      at = data + LE32(h, 18);
      continue;
    }
    const std::string why = itemWhy(at, RawBytes(at + 30, LE16(h, 26)));
    if (!why.empty()) return why;
    at = -1;
    constexpr size_t kPiece = 1 << 20;
    for (int64_t from = data; from < size && at < 0; from += int64_t(kPiece) - 3) {
      const size_t found = RawBytes(from, kPiece).find(kLocal);
      if (found != std::string::npos) at = from + int64_t(found);
    }
    if (at < 0) break;
  }
  return std::string();
}

std::string TIEZipArchive::DecoderTooLarge(archive* A, archive_entry* E) const {
  const TIEArchiveModule& a = archiveLib();
  // Offsets in the archive's own bytes: a ZIP that no outer compression wraps.
  if ((a.archive_format(A) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP || a.archive_filter_count(A) != 1)
    return std::string();
  const int64_t data = a.archive_filter_bytes(A, 0);
  // An encrypted item's header is encrypted with its data: the item's own flags say whether it
  // is (libarchive counts other flags as encryption too, and unpacks such items as they are). Its
  // local header ends where the data starts.
  bool encrypted = a.archive_entry_is_data_encrypted(E) != 0;
  const int64_t from = std::max<int64_t>(0, data - 30 - 65535 - 65535);
  const std::string before = RawBytes(from, size_t(data - from));
  static const std::string kLocal("PK\x03\x04", 4);
  for (size_t at = before.rfind(kLocal); at != std::string::npos; at = at ? before.rfind(kLocal, at - 1) : std::string::npos) {
    if (at + 30 <= before.size() && int64_t(at) + 30 + LE16(before, at + 26) + LE16(before, at + 28) == data - from) {
      encrypted = (LE16(before, at + 6) & 1) != 0;
      break;
    }
  }
  if (encrypted) return std::string();
  // libarchive names the item's method in the format's name ("ZIP 6.3 (lzma)"), and has read
  // the item's header up to its data.
  const char* format = a.archive_format_name(A);
  const std::string method = format ? format : "";
  const bool lzma = method.ends_with("(lzma)"), xz = method.ends_with("(xz)");
  if (!lzma && !xz) return std::string();
  const std::string head = RawBytes(data, lzma ? 9 : kDictionaryLookAhead);
  return DictionaryTooLarge(lzma ? ZipLzmaDictionary(head) : XzDictionary(head), "the item");
}

std::unique_ptr<TIEZipArchive::TReader> TIEZipArchive::Reopen() {
  // A module that is missing or does not load is this archive's failure, said as such.
  try {
    gArchiveBackEnd.Ensure();
  } catch (const EIEException& e) {
    Fail(e.what());
    return nullptr;
  }
  // Every reading of the archive lists it up to the item it wants.
  if (!fOpeningTooLarge.empty()) {
    Fail(fOpeningTooLarge);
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
  fOpeningTooLarge = OpeningTooLarge();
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

// Positions the reader at item Index's data; E is its entry.
static bool SeekItem(archive* A, int32_t Index, archive_entry*& E) {
  const TIEArchiveModule& a = archiveLib();
  for (int32_t i = 0; i <= Index; ++i) {
    const int rc = a.archive_read_next_header(A, &E);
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
  archive_entry* e = nullptr;
  if (!SeekItem(r->A, Index, e)) return Fail(ArchiveError(r->A, "the item cannot be reached"));
  const std::string tooLarge = DecoderTooLarge(r->A, e);
  if (!tooLarge.empty()) return Fail(tooLarge);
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
    const std::string tooLarge = DecoderTooLarge(r->A, e);
    if (!tooLarge.empty()) return Fail(tooLarge + " (\"" + fPaths[size_t(i)] + "\")");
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
