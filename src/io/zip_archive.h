#pragma once
// Archives read through libarchive (ZIP with ZipCrypto and AES passwords, Zip64, 7z and the other
// formats it knows); the library stays out of this header. Items are numbered in archive order,
// folders included. Extraction refuses item paths that are absolute or climb out with "..": an
// archive never writes outside the folder it is extracted into.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TStream;
struct archive;

// Extraction's progress: first (IsTotal) the bytes to write, then the bytes written so far after
// each item. Answering true stops the extraction.
using TIEZipProgress = std::function<bool(bool IsTotal, int64_t Value)>;

// The items an extraction asks for: std::nullopt for every item, else the listed ones (an empty
// list: none).
using TIEZipItems = std::optional<std::vector<int32_t>>;

// The most memory an item's decoder may take. An LZMA or XZ item (and an XZ compressed archive)
// names the dictionary its decoder allocates whole before it writes a byte, up to 4 GiB whatever
// the item's size: one naming more is refused with the size it asks for. 7-Zip's largest preset
// uses 64 MiB.
constexpr int64_t IEZipMaxDecoderBytes = int64_t(128) << 20;

class TIEZipArchive {
public:
  TIEZipArchive();
  ~TIEZipArchive();
  TIEZipArchive(const TIEZipArchive&) = delete;
  TIEZipArchive& operator=(const TIEZipArchive&) = delete;

  // Reads the item list. The stream form reads the rest of the stream into memory. False (with
  // LastError) when the archive cannot be read. Opened without a password, an archive that needs
  // one asks for it once through TIEGlobalSettings::IERequestPassword.
  bool OpenFile(const std::string& FileName, const std::string& Password);
  bool OpenStream(TStream* Stream, const std::string& Password);
  int32_t EntryCount() const { return int32_t(fPaths.size()); }
  // The stored path of item Index ("" out of range).
  std::string EntryPath(int32_t Index) const;
  // Whether item Index is a folder (false out of range).
  bool EntryIsFolder(int32_t Index) const { return Index >= 0 && Index < EntryCount() && fFolders[size_t(Index)]; }
  // The unpacked size of item Index in bytes, and its creation and modification times in seconds
  // since 1970 (UTC); 0 when the archive does not record them or out of range. A creation time
  // the archive lacks is the modification time.
  int64_t EntrySize(int32_t Index) const { return Index >= 0 && Index < EntryCount() ? fSizes[size_t(Index)] : 0; }
  int64_t EntryCreated(int32_t Index) const { return Index >= 0 && Index < EntryCount() ? fCreated[size_t(Index)] : 0; }
  int64_t EntryModified(int32_t Index) const { return Index >= 0 && Index < EntryCount() ? fModified[size_t(Index)] : 0; }
  // The item whose path equals Path ("/" and "\" alike, letters in any case); -1 when none.
  int32_t IndexOfPath(const std::string& Path) const;
  // Item Index appended to Dest. False when the item does not exist, is a folder, is damaged, the
  // password is wrong, it is larger than MaxBytes (nothing past MaxBytes is written), or its
  // decoder would take more than IEZipMaxDecoderBytes (refused before it starts).
  bool ExtractToStream(int32_t Index, TStream* Dest, int64_t MaxBytes);
  // The listed items written into DestFolder, under their stored folders with UseFullPath, else
  // flat; an empty list writes nothing (and makes no folder). Every item is checked before
  // anything is written: one unsafe path fails the whole extraction. A stop asked through
  // Progress fails it too; the items written before stay.
  bool ExtractToFolder(const std::vector<int32_t>& Indexes, const std::string& DestFolder, bool UseFullPath,
                       const TIEZipProgress& Progress = {});
  // An item whose decoder would take more than IEZipMaxDecoderBytes fails the extraction there.
  // Every item written into DestFolder, as ExtractToFolder writes the listed ones.
  bool ExtractAllToFolder(const std::string& DestFolder, bool UseFullPath, const TIEZipProgress& Progress = {});
  const std::string& LastError() const { return fLastError; }

private:
  struct TReader;
  std::unique_ptr<TReader> Reopen();
  bool ReadList(const std::string& Password);
  // The bytes of the archive from Offset on, at most Count ("" past its end).
  std::string RawBytes(int64_t Offset, size_t Count) const;
  // Why the item the reader has just reached cannot be unpacked within IEZipMaxDecoderBytes; ""
  // when it can, or when its data does not tell (another method, or encrypted).
  std::string DecoderTooLarge(struct archive* A, struct archive_entry* E) const;
  // Why the archive cannot even be opened and listed within IEZipMaxDecoderBytes; "" when it
  // can. Its bytes are read once, when it is opened (fOpeningTooLarge).
  std::string OpeningTooLarge() const;
  std::string ListingTooLarge() const;
  int64_t ArchiveSize() const;
  bool Fail(const std::string& Reason);
  // libarchive's question for a password.
  static const char* AskPassword(struct archive* A, void* Self);

  std::string fFileName;      // the archive file, or empty
  std::vector<char> fMemory;  // the archive read from a stream
  std::string fPassword;
  bool fPasswordAsked = false;
  std::vector<std::string> fPaths;
  std::vector<bool> fFolders;
  std::vector<int64_t> fSizes, fCreated, fModified;
  std::string fLastError;
  std::string fOpeningTooLarge;  // OpeningTooLarge of the archive open
};

// An item path that stays inside the extraction folder: not empty, not absolute ("/x", "\x",
// "C:..."), and without a ".." component (either separator).
bool IEZipEntryPathIsSafe(const std::string& Path);
// A name that points into an archive ("photos.zip/a/b.jpg" or "photos.zip\a.jpg") split into the
// archive and the item path; a name without an item part gives an empty item.
void IESplitZipPath(const std::string& FileName, std::string& Archive, std::string& Item);
// Extraction as both I/O components do it: the archive is Stream when given, else the archive part
// of FileName; when one item is asked for and FileName points at an item, that item is the one.
// False with the reason in Error.
bool IEExtractZipItems(TStream* Stream, const std::string& FileName, TIEZipItems Indexes,
                       const std::string& DestFolder, bool UseFullPath, const std::string& Password,
                       std::string& Error, const TIEZipProgress& Progress = {});
