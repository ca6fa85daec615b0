#pragma once
// The byte layouts every persisted stream of the imaging layer shares (strings, string lists,
// fonts; all integers little-endian), the write that reports a short write through an abort
// flag, the chunked copy with progress, the ASCII85 / run-length / Base64 encoders of the
// PostScript, PDF and text writers, and a growable byte array.
#include <cstdint>
#include <string>

#include "core/progress.h"
#include "platform/gui/font_desc.h"
#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"

class TStrings;

// ---- strings, lists and fonts ----
// Layouts: 8-bit string = int32 N + N bytes. Unicode string = int32 N + N UTF-16LE code units.
// String list = int32 C + C 8-bit strings. Font = Unicode name, charset byte, int32 colour,
// int32 height, style byte (bit 0 bold, 1 italic, 2 underline, 3 strike-out).
//
// Writers ignore short writes. Readers: at the end of the stream, or for a count of 0 or less,
// the value is empty (a list: cleared and empty). A count that needs more bytes than the stream
// has left is damage: EIEException "File stream is corrupt: ..." and nothing is allocated for it.
// Text in memory is UTF-8: Unicode strings are converted at the stream boundary (surrogate
// pairs included; an ill-formed sequence either way becomes U+FFFD).

void IESaveAnsiStringToStream(TStream* Stream, const std::string& S);
void IELoadAnsiStringFromStream(TStream* Stream, std::string& S);

void IESaveUnicodeStringToStream(TStream* Stream, const std::string& S);
void IELoadUnicodeStringFromStream(TStream* Stream, std::string& S);
// The same layout under the names of the wide-string form.
void IESaveWideStringToStream(TStream* Stream, const std::string& S);
void IELoadWideStringFromStream(TStream* Stream, std::string& S);
void IELoadStringFromStream(TStream* Stream, std::string& S);

// Items are stored as 8-bit strings in the system code page, which is UTF-8 here; an item read
// back that is not valid UTF-8 (written by a Windows-1252 system) is taken as Windows-1252.
void IESaveStringListToStream(TStream* Stream, const TStrings* Strings);
void IELoadStringListFromStream(TStream* Stream, TStrings* Strings);

// A font record is 4 + 2 * (UTF-16 length of the name) + 10 bytes; reading one that the stream
// cuts short raises the stream's read error ("Stream read error"; a name longer than the stream
// is damage as above) and leaves Font as it was.
void IESaveFontToStream(TStream* Stream, const TIEFontDesc& Font);
void IELoadFontFromStream(TStream* Stream, TIEFontDesc& Font);

// ---- writes ----

// Writes Count bytes; sets Aborting to true when fewer were written (never sets it to false).
void IESafeStreamWrite(TStream* Stream, bool& Aborting, const void* Buffer, int64_t Count);
// Writes the bytes of S and CR LF.
void IEStreamWriteLine(TStream* Stream, const std::string& S);

// Copies Count bytes from Source's position to Dest's position and returns the bytes copied.
// Count 0 copies the whole source from its start; a larger Count than the source has left is cut
// to what is left. Sources that cannot tell their size (an unbuffered hash stream) are copied as
// asked. OnProgress (may be empty) gets the percentage in 10 MB steps, each value once; a copy
// under 10 MB reports nothing. A short read or write raises the stream's error.
int64_t CopyStreamWithProgress(TStream* Dest, TStream* Source, TObject* Sender,
                               const TIEProgressEvent& OnProgress, int64_t Count);

// The bytes a stream has after its position; -1 when it cannot tell (for example an unbuffered
// hash stream). Readers check counts from a file against this before allocating.
int64_t IEStreamBytesLeft(TStream* Stream);

// ---- encoders (memory to memory; the caller sizes the output with the bound functions) ----

// ASCII85 of N (1..4) bytes at InPtr: writes "z" for four zero bytes, else N + 1 characters.
// Returns the characters written and advances both pointers.
int32_t IEASCII85EncodeGroup(const uint8_t*& InPtr, int32_t N, uint8_t*& OutPtr);
// ASCII85 of Count bytes, CR LF after the group that brings a line to 75 characters or more,
// then "~>" CR LF. Returns the bytes written (line ends and trailer included) and adds the
// group characters to Total. Count 0 or less writes only the trailer.
int32_t IEASCII85EncodeBuffer(const uint8_t*& InPtr, int32_t Count, uint8_t*& OutPtr, int32_t& Total);
// Output size sufficient for IEASCII85EncodeBuffer of Count bytes.
int64_t IEASCII85EncodeBound(int64_t Count);

// The RunLengthDecode format: runs of 2..128 as (257 - length, byte), literals of up to 128 as
// (length - 1, bytes), end byte 128. Returns the bytes written.
int32_t IERunLengthEncode(const uint8_t* Src, int32_t Count, uint8_t* Dest);
// Output size sufficient for IERunLengthEncode of Count bytes.
int64_t IERunLengthEncodeBound(int64_t Count);

// Base64 text of Source (from its position to its end) into Dest: groups of four characters of
// the standard alphabet with "=" padding, CR LF after LineLength / 4 groups (one group a line for
// LineLength <= 0) and after the last group. An empty source writes nothing.
void IEEncodeBase64Stream(TStream* Source, TStream* Dest, int32_t LineLength);
// Decodes Base64 text from Source's position to its end into Dest. Blanks, backspaces, CR and LF
// are skipped; other characters outside the alphabet count as 0. A final group cut short by the
// end of the text yields the bytes its characters complete.
void IEDecodeBase64Stream(TStream* Source, TStream* Dest);
// Four Base64 characters for N (1..3) bytes at In, padded with "=".
void IEBase64EncodeGroup(const uint8_t* In, char* Out, int32_t N);

// ---- growable byte buffer ----

// Data always points to a block of the allocated size (also when Size is 0); the block grows and
// shrinks in steps of BlockSize. Allocation failure raises EIEException.
class TIEByteArray : public TObject {
public:
  explicit TIEByteArray(int64_t InitBlockSize);
  ~TIEByteArray() override;

  int64_t Size() const { return fSize; }
  // Negative sizes raise EIEException.
  void SetSize(int64_t v);
  int64_t BlockSize() const { return fBlockSize; }
  void SetBlockSize(int64_t v);
  // Bytes allocated.
  int64_t RSize() const { return fRSize; }

  void AddByte(uint8_t v);
  void Clear();
  // Appends up to Count bytes read from Stream (never more than the stream has left); returns
  // the bytes appended.
  int64_t AppendFromStream(TStream* Stream, int64_t Count);

  uint8_t* Data = nullptr;

private:
  void Reallocate(int64_t newRSize);
  int64_t fSize = 0;
  int64_t fRSize = 0;
  int64_t fBlockSize = 0;
};
