#pragma once
// Copying and moving one file so that nothing is lost on the way, also across file systems.
#include <filesystem>

// rename(2) that never replaces an existing To, where the file system can tell (else a hard link
// and the removal of From). 0, or -1 with errno set.
int IERenameNoReplace(const std::filesystem::path& From, const std::filesystem::path& To);

// Copies the file Source to Target through a temporary beside Target: the copy gets Source's
// permissions and modification time and is flushed to disk before it is renamed into place.
// Without Replace an existing Target is never touched (EEXIST); with it Target is replaced in one
// step, so it is never missing. 0 or the error number; on failure no temporary is left.
int IECopyFileSafely(const std::filesystem::path& Source, const std::filesystem::path& Target, bool Replace);

// Moves the file Source to Target: a rename where one file system holds both, else
// IECopyFileSafely and only then the removal of Source. Replace as for IECopyFileSafely.
// 0 or the error number.
int IEMoveFile(const std::filesystem::path& Source, const std::filesystem::path& Target, bool Replace);
