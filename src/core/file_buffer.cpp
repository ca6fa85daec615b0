#include "core/file_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/rtl/errors.h"
#include "core/ie_streams.h"
#include "core/stream_io.h"
#include "core/string_helpers.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int64_t kCopyBlock = 1048576;

int64_t PageSize() {
  static const int64_t size = [] {
    const long s = ::sysconf(_SC_PAGESIZE);
    return s > 0 ? int64_t(s) : int64_t(4096);
  }();
  return size;
}

void RemoveFile(const std::string& name) {
  if (name.empty()) return;
  std::error_code ec;
  std::filesystem::remove(
      std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size())), ec);
}

} // namespace

TIEFileBuffer::TIEFileBuffer() = default;

TIEFileBuffer::~TIEFileBuffer() {
  try {
    DeAllocate();
  } catch (...) {
    // A failed write-back cannot be reported from here; the storage goes away regardless.
  }
}

int TIEFileBuffer::FileHandle() const {
  auto* file = dynamic_cast<TIETemporaryFileStream*>(fSimFile.get());
  return file ? file->Handle() : -1;
}

int64_t TIEFileBuffer::Size() const {
  return fSimFile ? fSimFile->Size() : 0;
}

void TIEFileBuffer::SetWarmAhead(int64_t Bytes) {
  fWarmAhead = Bytes;
  if (auto* mem = dynamic_cast<TMemoryStream*>(fSimFile.get())) mem->SetWarmAhead(Bytes);
}

bool TIEFileBuffer::AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk) {
  try {
    if (IsAllocated()) DeAllocate();
    if (InSize < 0) return false;
    if (UseDisk) {
      auto file = TIETemporaryFileStream::CreateUnique(Descriptor, "", "");
      fFileName = file->FileName();
      file->SetSize(InSize);
      // Reserve the blocks now: a full disk must show here, not as a fault while writing pages.
      if (InSize > 0 && ::posix_fallocate(file->Handle(), 0, off_t(InSize)) != 0) return false;
      fSimFile = std::move(file);
    } else {
      fFileName = MakeTempFileName(Descriptor, "", "");
      auto mem = std::make_unique<TMemoryStream>();
      mem->SetWarmAhead(fWarmAhead);
      mem->SetSize(InSize);
      fSimFile = std::move(mem);
    }
    return true;
  } catch (...) {
    fSimFile.reset();
    return false;
  }
}

void TIEFileBuffer::ReAllocateFile(int64_t NewSize) {
  if (!fSimFile) throw EIEException("File buffer not allocated");
  if (NewSize < 0) throw EIEException("Invalid file buffer size");
  DetachPastEnd(NewSize);
  const int64_t old = fSimFile->Size();
  fSimFile->SetSize(NewSize);
  const int fd = FileHandle();
  if (fd >= 0 && NewSize > old && ::posix_fallocate(fd, off_t(old), off_t(NewSize - old)) != 0)
    throw EIEException("Unable to extend the temporary file " + fFileName);
}

void TIEFileBuffer::DeAllocate() {
  if (!fSimFile) return;
  try {
    UnMapAll();
  } catch (...) {
    fSimFile.reset();
    RemoveFile(fFileName);
    throw;
  }
  fSimFile.reset();
  RemoveFile(fFileName);
}

// Pages of the file itself: shared when written, private (changes dropped) when only read.
void* TIEFileBuffer::MapFilePages(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess, TMapRecord& rec) {
  const int64_t start = InPos / PageSize() * PageSize();
  const size_t length = size_t(InPos - start + InSize);
  const bool writable = DataAccess.Contains(iedWrite);
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, writable ? MAP_SHARED : MAP_PRIVATE,
                      FileHandle(), off_t(start));
  if (base == MAP_FAILED) return nullptr;
  rec.MapBase = base;
  rec.MapLength = length;
  rec.Block = static_cast<uint8_t*>(base) + (InPos - start);
  return rec.Block;
}

void* TIEFileBuffer::MapCopy(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess, TMapRecord& rec) {
  void* block = IEAutoAlloc(false, InSize);
  if (!block) return nullptr;
  rec.Block = static_cast<uint8_t*>(block);
  if (fSimFile && DataAccess.Contains(iedRead) && InSize > 0) {
    int64_t got = 0;
    if (fSimFile->Seek(InPos, soBeginning) == InPos)
      got = std::max<int64_t>(fSimFile->Read(block, InSize), 0);
    std::memset(rec.Block + got, 0, size_t(InSize - got));
  }
  return block;
}

void* TIEFileBuffer::Map(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess) {
  return MapRegion(InPos, InSize, DataAccess, true);
}

void* TIEFileBuffer::MapAsCopy(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess) {
  return MapRegion(InPos, InSize, DataAccess, false);
}

void* TIEFileBuffer::MapRegion(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess, bool FilePages) {
  if (InPos < 0 || InSize < 0 || InPos > INT64_MAX - InSize) return nullptr;
  TMapRecord rec;
  rec.Pos = InPos;
  rec.Size = InSize;
  rec.Access = DataAccess;
  void* block = nullptr;
  const bool inFile = FilePages && FileHandle() >= 0 && InSize > 0 && InPos + InSize <= fSimFile->Size();
  if (inFile) block = MapFilePages(InPos, InSize, DataAccess, rec);
  if (!block) block = MapCopy(InPos, InSize, DataAccess, rec);
  if (!block) return nullptr;
  fMapped.push_back(rec);
  return block;
}

void TIEFileBuffer::Release(TMapRecord& rec) {
  if (rec.MapBase) {
    ::munmap(rec.MapBase, rec.MapLength);
  } else {
    void* p = rec.Block;
    IEAutoFree(p);
  }
  rec.Block = nullptr;
  rec.MapBase = nullptr;
}

TIEFileBuffer::TMapRecord TIEFileBuffer::TakeRecord(void* ptr) {
  const auto it =
      std::find_if(fMapped.begin(), fMapped.end(), [ptr](const TMapRecord& r) { return r.Block == ptr; });
  if (it == fMapped.end()) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, -1);
  TMapRecord rec = *it;
  fMapped.erase(it);
  return rec;
}

void TIEFileBuffer::Discard(void* ptr) {
  if (!ptr) return;
  TMapRecord rec = TakeRecord(ptr);
  Release(rec);
}

const void* TIEFileBuffer::MemoryAt(int64_t InPos, int64_t InSize) const {
  auto* mem = dynamic_cast<TCustomMemoryStream*>(fSimFile.get());
  if (!mem || !mem->Memory() || InPos < 0 || InSize < 0 || InPos > mem->Size() - InSize) return nullptr;
  return static_cast<const uint8_t*>(mem->Memory()) + InPos;
}

void TIEFileBuffer::UnMap(void* ptr) {
  if (!ptr) return;
  TMapRecord rec = TakeRecord(ptr);
  bool shortWrite = false;
  const bool isCopy = !rec.MapBase || rec.Detached;
  if (isCopy && fSimFile && rec.Access.Contains(iedWrite) && rec.Size > 0) {
    shortWrite =
        fSimFile->Seek(rec.Pos, soBeginning) != rec.Pos || fSimFile->Write(rec.Block, rec.Size) != rec.Size;
  }
  Release(rec);
  if (shortWrite) throw EIEException("Unable to write a mapped region back to " + fFileName);
}

void TIEFileBuffer::UnMapAll() {
  if (!fSimFile) return;
  while (!fMapped.empty())
    UnMap(fMapped.back().Block);
}

// File pages past a new, smaller end would fault when touched. Such regions keep their address
// and bytes but trade the file pages for private memory, so they behave like copies: written
// back on unmap when writable.
void TIEFileBuffer::DetachPastEnd(int64_t NewSize) {
  for (auto& rec : fMapped) {
    if (!rec.MapBase || rec.Detached || rec.Pos + rec.Size <= NewSize) continue;
    std::vector<uint8_t> keep(rec.MapLength);
    std::memcpy(keep.data(), rec.MapBase, rec.MapLength);
    void* again = ::mmap(rec.MapBase, rec.MapLength, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (again == MAP_FAILED) throw EIEException("Out of memory while resizing the file buffer");
    std::memcpy(rec.MapBase, keep.data(), rec.MapLength);
    rec.Detached = true;
  }
}

void TIEFileBuffer::CopyTo(TIEFileBuffer* Dest, int64_t InPos, int64_t InSize) {
  if (!Dest || !IsAllocated() || !Dest->IsAllocated()) return;
  UnMapAll();
  Dest->UnMapAll();
  if (InSize <= 0) return;
  fSimFile->SetPosition(InPos);
  Dest->fSimFile->SetPosition(InPos);
  std::vector<uint8_t> block(size_t(std::min(InSize, kCopyBlock)));
  for (int64_t left = InSize; left > 0;) {
    const int64_t n = std::min<int64_t>(left, int64_t(block.size()));
    fSimFile->ReadBuffer(block.data(), n);
    Dest->fSimFile->WriteBuffer(block.data(), n);
    left -= n;
  }
}

void TIEFileBuffer::CopyTo(TStream* Dest, int64_t InPos, int64_t InSize) {
  if (!Dest || !IsAllocated()) return;
  UnMapAll();
  if (InSize <= 0) return; // the stream copy would take 0 as "everything"
  fSimFile->SetPosition(InPos);
  CopyStreamWithProgress(Dest, fSimFile.get(), nullptr, {}, InSize);
}

void TIEFileBuffer::CopyFrom(int64_t DestPos, const void* Source, int64_t Size) {
  if (!fSimFile || Size <= 0) return;
  fSimFile->SetPosition(DestPos);
  fSimFile->WriteBuffer(Source, Size);
}
