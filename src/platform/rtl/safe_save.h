#pragma once
// The one way a file is saved: written under a temporary name beside its final name, flushed to
// the disk and renamed into place, so a failure at any point leaves the old file as it was. Image
// saves, in-place edits, ini files, the registry store, the recent-files list, parameter files
// and printed PDF files all go through it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TStream;
class THandleStream;

// A file being saved. Until Commit the old file (if any) is untouched; destruction without Commit
// removes the temporary. Writing through a symbolic link replaces the file it points to, not the
// link. The temporary keeps the old file's permission bits (it is made private first, so the new
// contents are never open to more users than the old file was).
class TIESafeSaveFile {
public:
  // With CopyExisting the temporary starts as a copy of the existing file (for in-place edits),
  // positioned at 0. Raises EIEException "Cannot create file "<full name>". <system text>".
  explicit TIESafeSaveFile(const std::string& FileName, bool CopyExisting = false);
  ~TIESafeSaveFile();
  TIESafeSaveFile(const TIESafeSaveFile&) = delete;
  TIESafeSaveFile& operator=(const TIESafeSaveFile&) = delete;

  // The temporary's stream (null after Commit or Discard).
  TStream* Stream();
  // Writes all Count bytes at the stream's position; raises EIEException "Cannot write file ..."
  // with the system's reason when they do not all go.
  void WriteAll(const void* Buffer, int64_t Count);
  // Flushes the temporary to the disk and renames it over the target (the folder is flushed too,
  // so the new name survives a crash). Raises EIEException "Cannot write file ..." and removes the
  // temporary on failure; the old file is then still there.
  void Commit();
  // Drops the temporary; the old file stays.
  void Discard();

  // The file that Commit replaces (a link resolved) and the temporary beside it.
  const std::string& TargetName() const { return fTarget; }
  const std::string& TempName() const { return fTemp; }

private:
  [[noreturn]] void RaiseWriteError(int err);

  std::string fTarget;
  std::string fTemp;
  int fHandle = -1;
  std::unique_ptr<THandleStream> fStream;
};

// The name of a temporary beside Target: Target's folder, then its name with Tag appended. A name
// that would pass NameMax bytes is cut first (never inside a UTF-8 character), so long file names
// still get a temporary the file system accepts.
std::string IETempNameBeside(const std::string& Target, const std::string& Tag, std::size_t NameMax);

// The longest start of a UTF-8 text that fits MaxBytes bytes and ends on a character boundary.
std::string IEUtf8Prefix(const std::string& Text, std::size_t MaxBytes);
