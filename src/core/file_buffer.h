#pragma once
// TIEFileBuffer: one large byte array kept in a temporary file (or, on request, in memory), for
// images too large for memory. Callers never address the file: they map a region, work on the
// returned block and unmap it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"

class TIEFileBuffer : public TObject {
public:
  TIEFileBuffer();
  // Unmaps everything (writing back writable regions) and deletes the temporary file.
  ~TIEFileBuffer() override;

  // Makes storage of InSize bytes: a temporary file named after Descriptor (MakeTempFileName,
  // default folder; "" gives "~ietemp") with its disk space reserved at once when UseDisk, else a
  // memory stream. Drops any previous storage first. False, with nothing allocated, on any
  // failure (no room on the disk, the file cannot be created, a negative size). The disk keeps
  // a reserve: storage that would leave less free space than IEFileBufferDiskReserve fails too.
  // The file's name carries this process's id (IERemoveStaleFileBuffers finds it by that); a
  // file still present when the program ends (normally, or by an exception nobody catches) is
  // deleted then.
  bool AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk);
  // Sets the storage size; requires allocated storage (EIEException otherwise, and when a
  // temporary file cannot grow, the disk reserve included). Regions that reach past a smaller
  // size stay valid; the storage past it is given back (memory to the system, a file cut).
  void ReAllocateFile(int64_t NewSize);
  // Unmaps everything, closes and deletes the storage.
  void DeAllocate();
  bool IsAllocated() const { return fSimFile != nullptr; }
  // Whether the storage is a temporary file (else a memory stream).
  bool IsOnDisk() const { return FileHandle() >= 0; }
  const std::string& FileName() const { return fFileName; }
  int64_t Size() const;
  // Storage in memory that grows at its end keeps this many bytes past the end present, made so
  // on a thread of its own (TMemoryStream::SetWarmAhead); for this and later memory storage.
  void SetWarmAhead(int64_t Bytes);

  // A block of InSize bytes standing for the bytes at InPos. With iedRead it holds their content
  // (bytes past the end of the storage read as 0); without it the content is undefined. With
  // iedWrite the block's bytes reach the storage (at the latest when it is unmapped). Inside a
  // temporary file the block is the file's own pages (mmap), so regions that overlap share
  // bytes; elsewhere it is a copy. nullptr for a negative position or size or when memory
  // cannot be had.
  void* Map(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess);
  // Map, but the block is a copy inside a temporary file too (regions that overlap do not share
  // bytes): for small regions mapped and released often, where a fault per page and the flush at
  // unmapping cost far more than copying the bytes.
  void* MapAsCopy(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess);
  // Releases a block of Map (nullptr does nothing). An unknown pointer raises EIEException
  // (index out of bounds). A short write-back raises EIEException after releasing the block.
  void UnMap(void* ptr);
  // Releases a block of Map without writing it back: its bytes are no longer wanted (the
  // region was freed). File pages written through a shared mapping have reached the file
  // already. nullptr does nothing; an unknown pointer raises EIEException as UnMap does.
  void Discard(void* ptr);
  // Unmaps every region, the most recent first.
  void UnMapAll();
  // The storage's own bytes at InPos when it is held in memory and [InPos, InPos + InSize) lies
  // inside it: reading them costs no copy. nullptr for a temporary file or a range outside.
  // Valid until the storage is allocated, resized or freed again; mapped copies not yet
  // unmapped are not seen in it.
  const void* MemoryAt(int64_t InPos, int64_t InSize) const;
  int32_t MappedCount() const { return int32_t(fMapped.size()); }

  // Copies InSize bytes at InPos to the same position of Dest (both allocated, else nothing).
  // Unmaps all regions of both first. A range past the end raises EIEException.
  void CopyTo(TIEFileBuffer* Dest, int64_t InPos, int64_t InSize);
  // Copies InSize bytes at InPos (at most what the storage has there) to Dest's position
  // (allocated, else nothing; InSize <= 0 copies nothing). Unmaps all regions first.
  void CopyTo(TStream* Dest, int64_t InPos, int64_t InSize);
  // Writes Size bytes from Source at DestPos (when a stream exists). Mapped copies are not
  // consulted.
  void CopyFrom(int64_t DestPos, const void* Source, int64_t Size);

private:
  struct TMapRecord {
    int64_t Pos = 0;
    int64_t Size = 0;
    uint8_t* Block = nullptr; // what Map returned
    TIEDataAccess Access;
    void* MapBase = nullptr; // the mmap'ed pages holding Block; nullptr for a copy
    size_t MapLength = 0;
    bool Detached = false; // pages no longer backed by the file: written back like a copy
  };
  void* MapFilePages(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess, TMapRecord& rec);
  void* MapCopy(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess, TMapRecord& rec);
  void* MapRegion(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess, bool FilePages);
  void Release(TMapRecord& rec);
  TMapRecord TakeRecord(void* ptr);
  void DetachPastEnd(int64_t NewSize);
  int FileHandle() const;

  std::unique_ptr<TStream> fSimFile;
  std::string fFileName;
  int64_t fWarmAhead = 0;
  std::vector<TMapRecord> fMapped;
};

// The free space a temporary file of TIEFileBuffer leaves on its disk: 1 GiB, or a twentieth of
// the disk when that is smaller.
int64_t IEFileBufferDiskReserve(int64_t DiskSize);

// The folder temporary files of TIEFileBuffer go to: that of MakeTempFileName's names by default
// (the TempPath setting, else the system's).
std::string IEFileBufferFolder();
// The bytes temporary files of TIEFileBuffer may still take in Folder ("" : IEFileBufferFolder):
// its disk's free space less the reserve, 0 at the least; -1 when the disk does not tell.
int64_t IEFileBufferRoom(const std::string& Folder = std::string());

// Deletes the temporary files of TIEFileBuffer storage that processes of this user left in
// Folder ("" : the folder MakeTempFileName uses by default) because they ended without their
// clean-up (killed, crashed). A file whose process still runs stays. Returns how many went.
int32_t IERemoveStaleFileBuffers(const std::string& Folder = std::string());
