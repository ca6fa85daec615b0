// Canon CRW (CIFF heap) records: the metadata walk and the walk for the largest embedded JPEG.
#include "codecs/extra/crw_heap.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/jpeg.h"
#include "io/io_params.h"
#include "io/tiff_tags.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

// Walks the nested heaps of a CRW file and hands each plain record to a callback. readHeader finds
// the byte order and the root heap, TCIFFWalker::Walk descends from there, and the callback
// decides what to keep. ReadCRWMetadata stores field values, gathers maker-note records and looks
// for a small JPEG; ReadCRWJpegStream looks for a large one. Both only note a picture's place
// during the walk and decode it afterwards. The walker and its callbacks share one stream, so each
// read seeks first.
constexpr int32_t kMaxRecords = 256;
constexpr int32_t kMaxDepth = 16;
// Values other than embedded pictures are short; a bigger record is read only this far.
constexpr int64_t kMaxValueBytes = 65536;

// Expects a tag with its storage bits already masked off. A heap whose tag is not listed here goes
// to the callback as an ordinary record and is not entered.
bool isSubHeap(uint16_t Tag) {
  switch (Tag) {
  case 0x2800:
  case 0x2807:
  case 0x3000:
  case 0x3002:
  case 0x3003:
  case 0x3004:
  case 0x300A:
  case 0x300B:
    return true;
  default:
    return false;
  }
}

class TCIFFWalker {
public:
  using TRecordFunc = std::function<void(uint16_t Tag, int64_t Pos, int64_t Size)>;

  TCIFFWalker(TStream* Stream, bool BigEndian, TRecordFunc OnRecord)
      : fStream(Stream), fBig(BigEndian), fSize(Stream->Size()), fOnRecord(std::move(OnRecord)) {}

  void Walk(int64_t O, int64_t L, int32_t Depth) {
    // Six bytes are the least a heap can hold: a two-byte record count and the four-byte table
    // offset at its end. The bound is written as a subtraction so that it cannot overflow, and
    // fVisited keeps a heap start from being walked twice, which ends cycles.
    if (Depth > kMaxDepth || O < 0 || L < 6 || O > fSize - L || !fVisited.insert(O).second) return;
    uint8_t b[10];
    if (!readAt(O + L - 4, b, 4)) return;
    // The last four bytes of a heap give the table's offset from the heap's start. With O = 26 and
    // L = 1000 they lie at 1022; a value of 900 puts the table at 926 and record 2 at 926 + 2 + 20
    // = 948.
    const int64_t table = O + u32(b);
    if (!readAt(table, b, 2)) return;
    const int32_t n = std::min<int32_t>(u16(b), kMaxRecords);
    for (int32_t i = 0; i < n; ++i) {
      const int64_t rec = table + 2 + 10 * int64_t(i);
      if (!readAt(rec, b, 10)) return;
      const uint16_t type = u16(b);
      const uint16_t tag = type & 0x3FFF;
      // The top two bits tell where the value is. Type 0x5029 is tag 0x1029 with the value inside
      // the record: the eight bytes after the type, where size and offset would otherwise stand.
      // Other values of these bits are read as a size and an offset from the heap's start.
      const bool inRecord = (type & 0xC000) == 0x4000;
      const int64_t pos = inRecord ? rec + 2 : O + u32(b + 6);
      const int64_t size = inRecord ? 8 : u32(b + 2);
      if (pos >= fSize) return;
      // A sub-heap's size is passed on uncut, and Walk refuses one that runs past the end; for a
      // plain record the size is cut to the bytes left in the stream.
      if (isSubHeap(tag))
        Walk(pos, size, Depth + 1);
      else
        fOnRecord(tag, pos, std::min(size, fSize - pos));
    }
  }

  // The record's bytes, at most Limit of them.
  std::vector<uint8_t> Bytes(int64_t Pos, int64_t Size, int64_t Limit) const {
    std::vector<uint8_t> v(static_cast<size_t>(std::min(Size, Limit)));
    // A failed or short read gives an empty vector, which the size checks in storeValue then skip.
    if (!v.empty() && !readAt(Pos, v.data(), int64_t(v.size()))) v.clear();
    return v;
  }
  uint16_t u16(const uint8_t* p) const { return fBig ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]); }
  uint32_t u32(const uint8_t* p) const {
    return fBig ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  float f32(const uint8_t* p) const {
    // The bits are put in order as an integer first and then copied, which avoids an unaligned or
    // wrongly typed read.
    const uint32_t v = u32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }

private:
  bool readAt(int64_t Pos, void* Buffer, int64_t Count) const {
    // Writing the bound as fSize - Count also refuses a count larger than the whole stream.
    if (Pos < 0 || Pos > fSize - Count) return false;
    fStream->SetPosition(Pos);
    return fStream->Read(Buffer, Count) == Count;
  }

  TStream* fStream;
  bool fBig;
  int64_t fSize;
  TRecordFunc fOnRecord;
  std::set<int64_t> fVisited;
};

// The header: byte order and root heap offset; false for other streams.
bool readHeader(TStream* Stream, bool& BigEndian, int64_t& Root) {
  uint8_t h[14];
  if (Stream->Size() < 14) return false;
  Stream->SetPosition(0);
  if (Stream->Read(h, 14) != 14) return false;
  const bool ii = h[0] == 'I' && h[1] == 'I', mm = h[0] == 'M' && h[1] == 'M';
  if ((!ii && !mm) || std::memcmp(h + 6, "HEAPCCDR", 8) != 0) return false;
  BigEndian = mm;
  // The offset follows the two order letters: bytes 1A 00 00 00 in an "II" file give 26. Its range
  // is not checked here; Walk refuses a root outside the stream.
  Root = mm ? int64_t(h[2]) << 24 | h[3] << 16 | h[4] << 8 | h[5] : int64_t(h[5]) << 24 | h[4] << 16 | h[3] << 8 | h[2];
  return true;
}

std::string text(const std::vector<uint8_t>& v, size_t From = 0) {
  std::string s;
  // Stops at the first NUL or at the end of the bytes, so text without a terminator is accepted,
  // and so is a start beyond the end, which gives an empty string.
  for (size_t i = From; i < v.size() && v[i]; ++i) s += char(v[i]);
  return s;
}

// An embedded JPEG as a stream of its own bytes.
std::unique_ptr<TMemoryStream> jpegAt(const TCIFFWalker& W, int64_t Pos, int64_t Size) {
  auto ms = std::make_unique<TMemoryStream>();
  // No limit is needed, as Walk has already cut Size to what the stream holds.
  const std::vector<uint8_t> v = W.Bytes(Pos, Size, std::numeric_limits<int64_t>::max());
  if (!v.empty()) ms->WriteBuffer(v.data(), int64_t(v.size()));
  ms->SetPosition(0);
  return ms;
}

// Reads the JPEG's size (Bitmap null) or the picture itself; false when it cannot.
bool readJpeg(TStream* Jpeg, TIEBitmap* Bitmap, int32_t& W, int32_t& H) {
  // The reader fills parameters of its own, so the size of an embedded picture does not end up in
  // the caller's TIOParams.
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  try {
    ReadJpegFromStream(Jpeg, Bitmap, &p, {.ParamsOnly = !Bitmap, .Progress = &rec});
  } catch (const std::exception&) {
    return false;
  }
  W = p.Width();
  H = p.Height();
  return !aborting && W > 0 && H > 0;
}

bool jpegSize(TStream* Jpeg, int32_t& W, int32_t& H) {
  return readJpeg(Jpeg, nullptr, W, H);
}

bool decodeJpeg(TStream* Jpeg, TIEBitmap* Bitmap) {
  int32_t w = 0, h = 0;
  return readJpeg(Jpeg, Bitmap, w, h);
}

// Pos stays -1 until a picture is accepted; both callers test it before decoding.
struct TCandidate {
  int64_t Pos = -1, Size = 0;
  int32_t W = 0, H = 0;
};

// A maker-note entry: the tag and the record's bytes as they stand in the file.
struct TNoteEntry {
  uint16_t Tag;
  std::vector<uint8_t> Values;
};

void writeMakerNote(TIETagsHandler* Note, const std::vector<TNoteEntry>& Entries) {
  Note->Clear();
  std::vector<uint8_t> out;
  auto put16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  put16(uint32_t(Entries.size()));
  // Values start behind the two-byte count and the 12-byte entries. Two entries of 8 and 6 bytes
  // get the offsets 26 and 34, counted from the start of the note.
  uint32_t at = uint32_t(2 + 12 * Entries.size());
  for (const TNoteEntry& e : Entries) {
    put16(e.Tag);
    // Type 3 is TIFF's 16-bit unsigned value, so the count is half the byte length; the caller has
    // trimmed the bytes to an even number.
    put16(3);
    put32(uint32_t(e.Values.size() / 2));
    put32(at);
    at += uint32_t(e.Values.size());
  }
  for (const TNoteEntry& e : Entries) out.insert(out.end(), e.Values.begin(), e.Values.end());
  Note->Data()->Clear();
  Note->Data()->WriteBuffer(out.data(), int64_t(out.size()));
  Note->Update();
}

void storeValue(const TCIFFWalker& W, uint16_t Tag, const std::vector<uint8_t>& v, TIOParams* P) {
  switch (Tag) {
  case 0x0805:
    P->SetEXIF_ImageDescription(text(v));
    break;
  case 0x080A: {
    const std::string make = text(v);
    P->SetEXIF_Make(make);
    // Make and model share one record, divided by a NUL: for "AB", NUL, "C1" the model starts at 2
    // + 1 = 3. Without a NUL the start lies past the end and the model is empty.
    P->SetEXIF_Model(text(v, make.size() + 1));
    break;
  }
  case 0x080B:
    P->SetEXIF_Software(text(v));
    break;
  case 0x101C:
    if (v.size() >= 2) P->SetEXIF_ISOSpeedRatings(0, W.u16(v.data()));
    break;
  case 0x1029:
    // The second value is the focal length in millimetres (exiftool reads it so too); a division
    // by 32 would fit only the compacts that store 1/32 mm units, which CRW cameras are not.
    if (v.size() >= 4) P->SetEXIF_FocalLength(W.u16(v.data() + 2));
    break;
  case 0x180E:
    if (v.size() >= 4) P->SetEXIF_DateTime2(UnixToDateTime(W.u32(v.data())));
    break;
  case 0x1810:
    if (v.size() >= 8) {
      P->SetEXIF_ExifImageWidth(int32_t(W.u32(v.data())));
      P->SetEXIF_ExifImageHeight(int32_t(W.u32(v.data() + 4)));
    }
    break;
  case 0x1818:
    if (v.size() >= 12) {
      P->SetEXIF_ShutterSpeedValue(W.f32(v.data() + 4));
      P->SetEXIF_ApertureValue(W.f32(v.data() + 8));
    }
    break;
  default:
    break;
  }
}

} // namespace

bool IsCRWStream(TStream* Stream) {
  bool big = false;
  int64_t root = 0;
  if (!Stream) return false;
  // The position is put back because this is only a probe; the two read functions below leave it
  // where their last read ended.
  const int64_t at = Stream->Position();
  const bool ok = readHeader(Stream, big, root);
  Stream->SetPosition(at);
  return ok;
}

bool ReadCRWMetadata(TStream* Stream, TIOParams* IOParams) {
  bool big = false;
  int64_t root = 0;
  if (!Stream || !IOParams || !readHeader(Stream, big, root)) return false;
  // Starting just below the largest integer lets the first readable picture win.
  TCandidate best{-1, 0, std::numeric_limits<int32_t>::max() - 1, std::numeric_limits<int32_t>::max() - 1};
  std::vector<TNoteEntry> notes;
  // The callback needs the walker that it is itself passed to, so it reaches it through this
  // pointer, which must be set before Walk runs.
  TCIFFWalker* self = nullptr;
  TCIFFWalker walker(Stream, big, [&](uint16_t Tag, int64_t Pos, int64_t Size) {
    if (Tag == 0x2007 || Tag == 0x2008) {
      auto jpeg = jpegAt(*self, Pos, Size);
      int32_t w = 0, h = 0;
      // Both sides must be smaller to replace the choice: after 160 x 120, a 120 x 160 picture is
      // ignored.
      if (jpegSize(jpeg.get(), w, h) && w < best.W && h < best.H) best = {Pos, Size, w, h};
    } else if (Tag == 0x102A || Tag == 0x102D) {
      std::vector<uint8_t> v = self->Bytes(Pos, Size, kMaxValueBytes);
      // An odd last byte is dropped, since the note stores 16-bit values.
      v.resize(v.size() & ~size_t(1));
      // The maker note holds little-endian values; a big-endian file's values are turned around.
      if (big)
        for (size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
      notes.push_back({uint16_t(Tag == 0x102A ? 4 : 1), std::move(v)});
    } else {
      storeValue(*self, Tag, self->Bytes(Pos, Size, kMaxValueBytes), IOParams);
    }
  });
  self = &walker;
  walker.Walk(root, Stream->Size() - root, 0);
  if (!IOParams->EXIF_Bitmap()) IOParams->SetEXIF_Bitmap(std::make_unique<TIEBitmap>());
  // A thumbnail left from an earlier read is cleared, so a file without a usable JPEG ends with an
  // empty bitmap.
  IOParams->EXIF_Bitmap()->FreeImage(true);
  // Offset 0 holds the file header, so a real picture lies above it.
  if (best.Pos > 0) {
    auto jpeg = jpegAt(walker, best.Pos, best.Size);
    // A decode that fails midway may leave part of an image, which is discarded; the metadata read
    // still succeeds.
    if (!decodeJpeg(jpeg.get(), IOParams->EXIF_Bitmap())) IOParams->EXIF_Bitmap()->FreeImage(true);
  }
  writeMakerNote(IOParams->EXIF_MakerNote(), notes);
  return true;
}

bool ReadCRWJpegStream(TIEBitmap* Bitmap, TStream* Stream) {
  bool big = false;
  int64_t root = 0;
  if (!Bitmap || !Stream || !readHeader(Stream, big, root)) return false;
  // Zero sizes let the first readable picture win; after that both sides must be larger to replace
  // it.
  TCandidate best;
  TCIFFWalker* self = nullptr;
  TCIFFWalker walker(Stream, big, [&](uint16_t Tag, int64_t Pos, int64_t Size) {
    if (Tag != 0x2007 && Tag != 0x2008) return;
    auto jpeg = jpegAt(*self, Pos, Size);
    int32_t w = 0, h = 0;
    if (jpegSize(jpeg.get(), w, h) && w > best.W && h > best.H) best = {Pos, Size, w, h};
  });
  self = &walker;
  walker.Walk(root, Stream->Size() - root, 0);
  // Leaving here keeps Bitmap untouched, as the walk read only picture sizes.
  if (best.Pos <= 0) return false;
  auto jpeg = jpegAt(walker, best.Pos, best.Size);
  return decodeJpeg(jpeg.get(), Bitmap);
}
