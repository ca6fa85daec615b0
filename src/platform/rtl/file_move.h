#pragma once
// Copying and moving one file so that nothing is lost on the way, also across file systems.
#include <cstdint>
#include <filesystem>
#include <functional>

// rename(2) that never replaces an existing To, where the file system can tell (else a hard link
// and the removal of From). 0, or -1 with errno set.
int IERenameNoReplace(const std::filesystem::path& From, const std::filesystem::path& To);

// Told after each piece of a copy with the bytes copied so far; false stops the copy.
using TIECopyProgress = std::function<bool(int64_t Copied)>;
// The piece a copy reads and writes at a time when the caller names none (also the largest).
constexpr int64_t kIECopyPieceSize = int64_t(8) << 20;

// Copies the file Source to Target through a temporary beside Target, in pieces of ChunkSize
// bytes (at least 1, at most kIECopyPieceSize), asking Progress (when given) after each: the copy
// gets Source's permissions and modification time and is flushed to disk before it is renamed
// into place. Without Replace an existing Target is never touched (EEXIST); with it Target is
// replaced in one step, so it is never missing. 0 or the error number; a copy Progress stops
// gives ECANCELED. On failure or a stop Target is as it was and no temporary is left.
int IECopyFileSafely(const std::filesystem::path& Source, const std::filesystem::path& Target, bool Replace,
                     const TIECopyProgress& Progress = nullptr, int64_t ChunkSize = kIECopyPieceSize);

// Moves the file Source to Target: a rename where one file system holds both, else
// IECopyFileSafely (with Progress and ChunkSize) and only then the removal of Source, which a
// stopped or failed copy leaves as it was. Replace as for IECopyFileSafely. 0 or the error number.
int IEMoveFile(const std::filesystem::path& Source, const std::filesystem::path& Target, bool Replace,
               const TIECopyProgress& Progress = nullptr, int64_t ChunkSize = kIECopyPieceSize);
