/*
 * Turns frame counts and sizes into byte totals, compares them with the tightest limit that
 * applies, and returns either an empty string or the reason for refusal. Check fixes the limit for
 * a whole load and Take then measures each arriving frame against it; without a Check, the first
 * Take fixes it. Take adds to a running total, so it has to be called once per frame, in order.
 * CheckEntries stands apart and changes none of that state.
 */
#include "components/frame_load_room.h"

#include <algorithm>
#include <utility>

#include "bitmap/bitmap_storage_limits.h"
#include "bitmap/virtual_image_list.h"
#include "core/checked_math.h"
#include "core/file_buffer.h"
#include "core/file_helpers.h"
#include "core/settings.h"
#include "io/multi_bitmap.h"

namespace {

// Negative factors count as 0, and a product too large for 64 bits becomes INT64_MAX, so an
// overflow shows up as too much and not as a small or negative total.
int64_t RoomMul(int64_t A, int64_t B) {
  int64_t r = 0;
  return IETryMul(std::max<int64_t>(A, 0), std::max<int64_t>(B, 0), r) ? r : INT64_MAX;
}

int64_t RoomAdd(int64_t A, int64_t B) {
  int64_t r = 0;
  return IETryAdd(A, B, r) ? r : INT64_MAX;
}

std::string ByteText(int64_t N) {
  return std::to_string(N) + " bytes";
}

} // namespace

TIEFrameLoadRoom::TIEFrameLoadRoom(std::string What, TIECustomMultiBitmap* Target)
    : fWhat(std::move(What)), fTarget(Target) {}

TIEFrameLoadRoom::TBound TIEFrameLoadRoom::Bound(int64_t Need, bool Stored) const {
  TBound b;
  const int64_t limit = GetGlobalSettings()->MaxFramesLoadSize();
  if (limit > 0) b = {limit, "the limit of " + ByteText(limit) + " (MaxFramesLoadSize)"};
  // Only a strictly smaller room replaces the bound, so the words always belong to the limit that
  // holds. A negative room counts as 0.
  auto tighter = [&b](int64_t Room, const std::string& Words) {
    if (Room < b.Bytes) b = {std::max<int64_t>(Room, 0), Words};
  };
  const int64_t memory = IEGetPhysicalMemory(true);
  auto inMemory = [&] {
    if (memory > 0) tighter(memory, "the " + ByteText(memory) + " of memory available");
  };
  if (!Stored) {
    inMemory();
    return b;
  }
  TIEVirtualImageList* store = fTarget ? fTarget->ImageList() : nullptr;
  if (!store) return b;
  const int64_t used = store->StorageSize();
  const int64_t disk = IEFileBufferRoom();
  auto inFolder = [&](int64_t Room) {
    if (disk >= 0)
      tighter(Room, "the " + ByteText(std::max<int64_t>(Room, 0)) + " left in the temporary folder \"" +
                        IEFileBufferFolder() + "\"");
  };
  // What the store holds is already in its file, so the whole free room is left for new frames.
  if (store->StorageOnDisk()) {
    inFolder(disk);
  } else if (!fTarget->ImageCacheUseDisk()) {
    inMemory();
  } else {
    // The store grows in memory up to the MinFileSize of stores, then moves whole into a file.
    const int64_t growInMemory = std::max<int64_t>(IEDefaultMinFileSize() - used, 0);
    // With a MinFileSize of 100 MB and 30 MB used, 70 MB can still grow in memory. If only 50 MB
    // are available, memory is the bound. Otherwise a need of 60 MB adds no bound, while 90 MB
    // moves the store into a file, whose room is the disk's less the 30 MB that move with it.
    if (memory > 0 && growInMemory > memory)
      inMemory();
    else if (Need > growInMemory)
      inFolder(disk - used);
  }
  return b;
}

std::string TIEFrameLoadRoom::Check(int64_t Count, int32_t Width, int32_t Height, int64_t FrameBytes) {
  fCount = std::max<int64_t>(Count, 0);
  fFrameBytes = std::max<int64_t>(FrameBytes, 0);
  // Each Check starts a new count, so frames taken before it no longer matter.
  fTaken = 0;
  fChecked = true;
  const int64_t total = RoomMul(fCount, fFrameBytes);
  fBound = Bound(total, true);
  fBounded = true;
  if (total <= fBound.Bytes) return {};
  return fWhat + ": " + std::to_string(fCount) + " frames of " + std::to_string(Width) + " x " +
         std::to_string(Height) + " pixels take " + ByteText(fFrameBytes) + " each, " + ByteText(total) +
         " in all, more than " + fBound.Words;
}

std::string TIEFrameLoadRoom::Take(int64_t Index, int32_t Width, int32_t Height, int64_t Bytes) {
  // Without a frame count, the store may have to hold any number of frames: the room it has at
  // the first frame, wherever it would grow, bounds them.
  if (!fBounded) {
    // A need of INT64_MAX exceeds what can grow in memory, so a store that may spill is measured
    // against the folder unless memory is the tighter place.
    fBound = Bound(INT64_MAX, true);
    fBounded = true;
  }
  fTaken = RoomAdd(fTaken, std::max<int64_t>(Bytes, 0));
  const std::string frame = fWhat + ": frame " + std::to_string(Index) + " is " + std::to_string(Width) + " x " +
                            std::to_string(Height) + " pixels (" + ByteText(Bytes) + "): the ";
  if (!fChecked) {
    if (fTaken <= fBound.Bytes) return {};
    return frame + std::to_string(std::max<int64_t>(Index, 0) + 1) + " frames up to it take " + ByteText(fTaken) +
           ", more than " + fBound.Words;
  }
  // With 10 frames of 100 bytes and a bound of 1000, frame 0 at 100 bytes projects to 1000 and
  // fits; frame 1 at 150 projects to 250 + 8 * 100 = 1050 and is refused. Frames beyond the
  // announced count add nothing still to come.
  const int64_t projected = RoomAdd(fTaken, RoomMul(fCount - Index - 1, fFrameBytes));
  if (projected <= fBound.Bytes) return {};
  return frame + std::to_string(fCount) + " frames would take " + ByteText(projected) + ", more than " + fBound.Words;
}

std::string TIEFrameLoadRoom::CheckEntries(int64_t Count, int64_t EntryBytes) {
  const int64_t total = RoomMul(Count, EntryBytes);
  // The listing is held in memory and not in the store, so the store's room is not asked for.
  const TBound b = Bound(total, false);
  if (total <= b.Bytes) return {};
  return fWhat + ": listing its " + std::to_string(std::max<int64_t>(Count, 0)) + " frames takes " +
         ByteText(std::max<int64_t>(EntryBytes, 0)) + " an entry, " + ByteText(total) +
         " in all, more than " + b.Words;
}
