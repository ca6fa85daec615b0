// DICOM writer (explicit VR, native or encapsulated frames) and tag injection.
#include <algorithm>
#include <cstring>

#include "bitmap/bitmap.h"
#include "codecs/extra/dicom.h"
#include "codecs/extra/dicom_format.h"
#include "codecs/extra/jpeg2000.h"
#include "codecs/jpeg.h"
#include "core/ie_streams.h"
#include "io/buffered_streams.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

using namespace dicomfmt;

// Writes DICOM files: a zeroed preamble, the "DICM" mark, the tag list in explicit form, then one
// pixel element holding the frames. BeginDICOMStream writes everything up to the pixels and
// returns the context, WriteDICOMFrame adds frames, and EndDICOMStream closes the pixel element
// and frees the context, so the calls must come in that order. Lengths not known in advance are
// first written as 0 and patched by seeking back, at positions kept in the context.
// DicomInjectTagsStream uses the same start and end calls with zero frames and copies the pixel
// bytes of an existing file between them.
struct TIEDicomWriteContext {
  std::unique_ptr<TIEBufferedWriteStream> Stream;
  TProgressRec Progress;
  int32_t LProgress = -1;
  TIOParams* Params = nullptr;
  int32_t ImagesCount = 0;
  int32_t AddedImages = 0;
  bool LittleEndian = true;
  std::string TransferSyntax;
  bool IsCompressed = false;
  // Position of the 32-bit length of the pixel element; EndDICOMStream fills it in.
  int64_t ImageTagLengthPos = 0;
  // Start of the per-frame offset table, used only when frames are encapsulated.
  int64_t FrameIndexPos = 0;
  // Position just after the offset table; table entries count from here, so the first frame has
  // offset 0.
  int64_t FirstImagePos = 0;
  // Position of the value of tag 0002,0000 while that value still has to be patched; 0 means
  // nothing is pending.
  int64_t GroupLengthPos = 0;
  // Stands in for the abort flag when the caller's progress record has none; it lives as long as
  // the context.
  bool OwnAborting = false;
};

namespace {

void Put(TIEDicomWriteContext* C, const void* p, int64_t n) {
  C->Stream->WriteBuffer(p, n);
}
// With Swap the high byte goes first: 0x0028 is stored as 00 28, otherwise as 28 00.
void PutU16(TIEDicomWriteContext* C, uint16_t v, bool Swap) {
  uint8_t b[2];
  IEPut16(b, v, !Swap);
  Put(C, b, 2);
}
void PutU32(TIEDicomWriteContext* C, uint32_t v, bool Swap) {
  uint8_t b[4];
  IEPut32(b, v, !Swap);
  Put(C, b, 4);
}
// Overwrites four bytes at an earlier position and returns to where writing stood, so callers can
// go on appending.
void PatchU32(TIEDicomWriteContext* C, int64_t At, uint32_t v, bool Swap) {
  const int64_t end = C->Stream->Position();
  C->Stream->SetPosition(At);
  PutU32(C, v, Swap);
  C->Stream->SetPosition(end);
}

// Any syntax not listed here makes WriteDICOMFrame wrap each frame in an item and makes
// EndDICOMStream write a closing delimiter.
bool IsNative(const std::string& ts) {
  return ts == kImplicitLE || ts == kExplicitLE || ts == kExplicitBE;
}

// The pad byte of an odd-length value: 0 for UIDs and bytes, a blank for texts.
uint8_t PadByte(TIEDicomTagType t) {
  return IEIsDicomStringType(t) && t != dvUI ? ' ' : 0;
}

// Elements with a 16-bit length cannot hold more than 65535 bytes (after padding).
void CheckLengths(const TIEDicomTags* Tags) {
  for (int32_t i = 0; i < Tags->Count(); ++i) {
    const TIEDicomTag* t = Tags->GetTag(i);
    // Elements with children are exempt because WriteElement gives them a 32-bit length. The
    // padding counts: 65534 bytes pass, but 65535 would be padded to 65536 and is refused.
    if (!HasLongLength(t->DataType) && t->Children.empty() && t->DataLen + (t->DataLen & 1) > 65535) {
      char buf[120];
      std::snprintf(buf, sizeof buf, "DICOM saving: the value of tag %04X,%04X (%d bytes) is too long for its type %s",
                    t->Group, t->Element, t->DataLen, IEDicomTagTypeName(t->DataType));
      throw EIEException(buf);
    }
    // Tags inside sequence items go through the same 16-bit length field, so they are checked too.
    for (const auto& c : t->Children)
      CheckLengths(c.get());
  }
}

// Writes one element and, for a sequence, calls itself for the tags of each item. Elements of
// group 0002 must come before the others, because the first element of another group closes that
// group's length.
void WriteElement(TIEDicomWriteContext* C, const TIEDicomTag& E) {
  // Group 0002 stays little-endian even in a big-endian file, since a reader learns the byte order
  // from it.
  const bool swap = E.Group != 0x0002 && !C->LittleEndian;
  if (E.Group != 0x0002 && C->GroupLengthPos > 0) {
    // The group length counts the bytes after its own 4-byte value, hence the 4 taken off.
    const int64_t len = C->Stream->Position() - C->GroupLengthPos - 4;
    PatchU32(C, C->GroupLengthPos, uint32_t(len), false);
    C->GroupLengthPos = 0;
  }
  // Explicit VR needs one concrete type code, so the ambiguous "US or SS" is written as SS.
  const TIEDicomTagType type = E.DataType == dvUSorSS ? dvSS : E.DataType;
  const char* name = type == dvUnknown ? "UN" : IEDicomTagTypeName(type);
  const bool isSeq = !E.Children.empty();
  // The last byte of Data is not counted as value, and DataLen is never trusted beyond the buffer:
  // with 5 bytes in Data and DataLen 8, 4 bytes are written. An empty buffer gives length 0.
  const int32_t valueLen = isSeq ? 0 : std::min<int32_t>(E.DataLen, int32_t(E.Data.empty() ? 0 : E.Data.size() - 1));
  const int32_t padded = valueLen + (valueLen & 1);
  PutU16(C, E.Group, swap);
  PutU16(C, E.Element, swap);
  Put(C, name, 2);
  int64_t lengthPos;
  const bool longLen = HasLongLength(type) || isSeq;
  if (longLen) {
    // The long form has two reserved zero bytes between the type code and the 32-bit length.
    PutU16(C, 0, false);
    lengthPos = C->Stream->Position();
    PutU32(C, uint32_t(padded), swap);
  } else {
    lengthPos = C->Stream->Position();
    // The cast loses nothing because CheckLengths has refused longer values before any output.
    PutU16(C, uint16_t(padded), swap);
  }
  // Must come after the length field is written, so that the position kept is that of the value
  // itself.
  if (E.Group == 0x0002 && E.Element == 0x0000) C->GroupLengthPos = C->Stream->Position();
  if (isSeq) {
    const int64_t seqStart = C->Stream->Position();
    for (const auto& item : E.Children) {
      // An item header has no type code, just the tag and a 32-bit length. Items and sequences get
      // real lengths patched in afterwards, so no delimiters are written.
      PutU16(C, kItemGroup, swap);
      PutU16(C, kItem, swap);
      const int64_t itemLenPos = C->Stream->Position();
      PutU32(C, 0, swap);
      for (int32_t i = 0; i < item->Count(); ++i)
        WriteElement(C, *item->GetTag(i));
      PatchU32(C, itemLenPos, uint32_t(C->Stream->Position() - itemLenPos - 4), swap);
    }
    PatchU32(C, lengthPos, uint32_t(C->Stream->Position() - seqStart), swap);
    return;
  }
  if (valueLen > 0) {
    // Only big-endian output needs swapping, and a width of 0 means the type has no units to swap.
    // The swap is done on a copy because the element is const and must keep its value.
    const int32_t w = swap ? SwapWidth(type) : 0;
    if (w > 0) {
      std::vector<uint8_t> v(E.Data.begin(), E.Data.begin() + valueLen);
      IESwapUnits(v.data(), valueLen, w);
      Put(C, v.data(), valueLen);
    } else {
      Put(C, E.Data.data(), valueLen);
    }
  }
  if (valueLen & 1) {
    const uint8_t pad = PadByte(type);
    Put(C, &pad, 1);
  }
}

// Brings the caller's own tag set in line with what will be written, so Params is changed by a
// save. With ImagesCount 0 the image description is left alone and only the general tags are set.
void PrepareTags(TIEDicomWriteContext* C, int32_t ImagesCount) {
  TIOParams* P = C->Params;
  TIEDicomTags* T = P->DICOM_Tags();
  // A placeholder: WriteElement notes where this value lands, and the real group length is patched
  // in later.
  T->SetTagNumeric(0x0002, 0x0000, 0, true);
  const uint8_t version[2] = {0x00, 0x01};
  T->SetTagByteBuffer(0x0002, 0x0001, version, 2, true);
  const std::string& ts = C->TransferSyntax;
  // A syntax that cannot be written here, implicit VR included, is replaced by explicit
  // little-endian, in both the tag and the context, so that the header and the data agree.
  if (ts != kExplicitLE && ts != kExplicitBE && ts != kJpegBaseline && ts != kJ2KLossless && ts != kJ2K && ts != kRle) {
    T->SetTagString(0x0002, 0x0010, kExplicitLE, true);
    C->TransferSyntax = kExplicitLE;
  }
  if (ImagesCount > 0) {
    const std::string& s = C->TransferSyntax;
    // Lossy compression flag: "01" for the lossy syntaxes, "00" for the rest.
    T->SetTagString(0x0028, 0x2110, s == kJpegBaseline || s == kJpegExtended || s == kJ2K ? "01" : "00", true);
    const int32_t spp = P->SamplesPerPixel(), bps = P->BitsPerSample();
    T->SetTagNumeric(0x0028, 0x0002, spp, true);
    // Sets the tags of a grey image. A negative high removes the high bit tag and leaves 0028,0101
    // to the caller; a null c removes the window centre and width, which may remain from an
    // earlier image.
    auto mono = [&](int32_t bits, int32_t high, const char* c, const char* w) {
      T->SetTagString(0x0028, 0x0004, "MONOCHROME2", true);
      T->SetTagNumeric(0x0028, 0x0100, bits, true);
      if (high >= 0) {
        T->SetTagNumeric(0x0028, 0x0101, bits, true);
        T->SetTagNumeric(0x0028, 0x0102, high, true);
      } else {
        T->DeleteTag(0x0028, 0x0102, true);
      }
      // Planar configuration belongs to colour images only; validators reject it on grey ones.
      T->DeleteTag(0x0028, 0x0006, true);
      if (c) {
        T->SetTagString(0x0028, 0x1050, c, true);
        T->SetTagString(0x0028, 0x1051, w, true);
      } else {
        T->DeleteTag(0x0028, 0x1050, true);
        T->DeleteTag(0x0028, 0x1051, true);
      }
    };
    if (spp == 3 && bps == 8) {
      // libjpeg codes colour as subsampled YCbCr; labelled RGB, other readers would show the
      // YCbCr samples as they are.
      T->SetTagString(0x0028, 0x0004, s == kJpegBaseline ? "YBR_FULL_422" : "RGB", true);
      T->SetTagNumeric(0x0028, 0x0100, 8, true);
      T->SetTagNumeric(0x0028, 0x0101, 8, true);
      T->SetTagNumeric(0x0028, 0x0102, 7, true);
      // WriteRle stores red, green and blue as separate planes, so RLE needs planar configuration
      // 1; in the other syntaxes the value is 0, for interleaved samples.
      T->SetTagNumeric(0x0028, 0x0006, s == kRle ? 1 : 0, true);
      T->SetTagString(0x0028, 0x1050, "128", true);
      T->SetTagString(0x0028, 0x1051, "255", true);
    } else if (spp == 1 && bps == 1) {
      mono(1, -1, nullptr, nullptr);
      T->SetTagNumeric(0x0028, 0x0101, 1, true);
    } else if (spp == 1 && bps == 8) {
      mono(8, 7, "128", "255");
    } else if (spp == 1 && bps == 16) {
      mono(16, 15, "32768", "65535");
    } else if (spp == 1 && bps == 32) {
      // Float Pixel Data has no stored bits, high bit or pixel representation.
      mono(32, -1, "0.5", "1");
      T->DeleteTag(0x0028, 0x0101, true);
    } else {
      throw EIEException("DICOM saving: unsupported SamplesPerPixel and/or BitsPerSample");
    }
    T->SetTagString(0x0028, 0x0008, std::to_string(ImagesCount), true);
    T->SetTagNumeric(0x0028, 0x0011, P->Width(), true);
    T->SetTagNumeric(0x0028, 0x0010, P->Height(), true);
    if (spp == 1 && bps == 32)
      T->DeleteTag(0x0028, 0x0103, true);
    else
      T->SetTagNumeric(0x0028, 0x0103, 0, true);
    if (P->DICOM_Range() == iedrSetBlackWhite)
      throw EIEException("DICOM_Range = iedrSetBlackWhite not supported for saving");
    // Rescale and palette tags left from a loaded file would make readers transform samples that
    // are written as they are.
    for (uint16_t e : {0x1052, 0x1053, 0x1201, 0x1202, 0x1203})
      T->DeleteTag(0x0028, e, true);
  }
  // The pixel element and its items are written by WriteDICOMFrame; copies left in the tag list
  // would put them in the file twice.
  T->DeleteTag(kPixelGroup, kPixelData, true);
  T->DeleteTag(kPixelGroup, kFloatPixelData, true);
  T->DeleteTag(kItemGroup, kItem, true);
  T->DeleteTag(kItemGroup, kItemDelimitation, true);
  T->DeleteTag(kItemGroup, kSequenceDelimitation, true);
  // A class UID already present is kept; Secondary Capture is only the default.
  if (T->IndexOf(0x0008, 0x0016) < 0) T->SetTagString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7", true);
}

// Maps a row to a percentage within one of D passes, with B as the start of the pass: row 50 of
// 100 in the second of three RLE segments gives 50 / 3 + 33 = 49. The row loops stop when this
// returns false.
bool Progress(TIEDicomWriteContext* C, int32_t Row, int32_t Rows, int32_t D, int32_t B) {
  const int32_t per = (Rows > 0 ? int32_t(int64_t(Row) * 100 / Rows) : 0) / D + B;
  return IEDoProgressIfChanged(C->Progress, per, C->LProgress);
}

// PackBits over N bytes: replicate runs of 3 to 128 equal bytes, literal runs of up to 128.
void PackBits(const uint8_t* s, int64_t n, std::vector<uint8_t>& out) {
  int64_t i = 0;
  while (i < n) {
    int64_t run = 1;
    while (i + run < n && run < 128 && s[i + run] == s[i])
      ++run;
    if (run >= 3) {
      // A run is stored as 1 minus its length, then the byte: four 7s become FD 07. The limit of
      // 128 gives -127, which still fits in one signed byte.
      out.push_back(uint8_t(1 - run));
      out.push_back(s[i]);
      i += run;
      continue;
    }
    const int64_t start = i;
    while (i < n && i - start < 128) {
      // A literal ends where three equal bytes begin, while pairs stay inside it. At the first
      // byte this cannot happen, as the run test above has just failed, so a literal holds at
      // least one byte.
      if (i + 2 < n && s[i] == s[i + 1] && s[i] == s[i + 2]) break;
      ++i;
    }
    // The literal header is its length minus 1, so 7 7 7 7 1 2 packs to FD 07 01 01 02.
    out.push_back(uint8_t(i - start - 1));
    out.insert(out.end(), s + start, s + i);
  }
}

// Writes the samples of one frame with no framing, row after row and without the padding a scan
// line may have.
void WriteNative(TIEDicomWriteContext* C, TIEBitmap* B) {
  const int32_t w = B->Width(), h = B->Height();
  const bool swap = !C->LittleEndian;
  std::vector<uint8_t> row;
  switch (B->PixelFormat()) {
  case ie1g: {
    // DICOM packs bits across rows, the first pixel in the lowest bit.
    std::vector<uint8_t> bits(size_t((int64_t(w) * h + 7) / 8), 0);
    int64_t bit = 0;
    for (int32_t y = 0; y < h; ++y) {
      const auto* r = static_cast<const uint8_t*>(B->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x, ++bit)
        if (r[x >> 3] & (0x80 >> (x & 7))) bits[size_t(bit >> 3)] |= uint8_t(1u << (bit & 7));
      if (!Progress(C, y, h, 1, 0)) break;
    }
    Put(C, bits.data(), int64_t(bits.size()));
    return;
  }
  case ie8g:
    for (int32_t y = 0; y < h; ++y) {
      Put(C, B->GetScanLine(y), w);
      if (!Progress(C, y, h, 1, 0)) break;
    }
    return;
  case ie16g:
  case ie32f: {
    const int32_t bytes = B->PixelFormat() == ie16g ? 2 : 4;
    row.resize(size_t(int64_t(w) * bytes));
    for (int32_t y = 0; y < h; ++y) {
      // The row is copied first so that swapping does not alter the bitmap.
      std::memcpy(row.data(), B->GetScanLine(y), row.size());
      if (swap) IESwapUnits(row.data(), int64_t(row.size()), bytes);
      Put(C, row.data(), int64_t(row.size()));
      if (!Progress(C, y, h, 1, 0)) break;
    }
    return;
  }
  case ie24RGB:
    row.resize(size_t(int64_t(w) * 3));
    for (int32_t y = 0; y < h; ++y) {
      const auto* s = static_cast<const TRGB*>(B->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        row[size_t(3 * x)] = s[x].r;
        row[size_t(3 * x + 1)] = s[x].g;
        row[size_t(3 * x + 2)] = s[x].b;
      }
      Put(C, row.data(), int64_t(row.size()));
      if (!Progress(C, y, h, 1, 0)) break;
    }
    return;
  default:
    IERaise(IEERR_UNSUPPORTED_PIXEL_FORMAT, 0);
  }
}

// Writes a 64-byte header and then one PackBits segment per byte plane: one for grey, two for
// 16-bit, three for colour.
void WriteRle(TIEDicomWriteContext* C, TIEBitmap* B) {
  const int32_t w = B->Width(), h = B->Height();
  int32_t segments;
  switch (B->PixelFormat()) {
  case ie1g:
  case ie8g:
    segments = 1;
    break;
  case ie16g:
    segments = 2;
    break;
  case ie24RGB:
    segments = 3;
    break;
  default:
    IERaise(IEERR_UNSUPPORTED_PIXEL_FORMAT, 0);
  }
  const int64_t header = C->Stream->Position();
  // The header is a segment count and 15 offsets, and unused offsets stay 0. It is little-endian,
  // as is all encapsulated data.
  PutU32(C, uint32_t(segments), false);
  for (int32_t i = 0; i < 15; ++i)
    PutU32(C, 0, false);
  std::vector<uint8_t> plane, out;
  for (int32_t s = 0; s < segments; ++s) {
    // Offsets count from the start of the header, so the first segment is at 64.
    PatchU32(C, header + 4 + 4 * s, uint32_t(C->Stream->Position() - header), false);
    // Shares the progress range among the segments: they start at 0 and 50 for two, at 0, 33 and
    // 66 for three.
    const int32_t D = segments == 1 ? 1 : segments, Bs = segments == 3 ? 33 * s : segments == 2 ? 50 * s : 0;
    for (int32_t y = 0; y < h; ++y) {
      const auto* r = static_cast<const uint8_t*>(B->GetScanLine(y));
      plane.clear();
      switch (B->PixelFormat()) {
      case ie1g:
        plane.assign(r, r + (w + 7) / 8);
        break;
      case ie8g:
        plane.assign(r, r + w);
        break;
      case ie16g:
        // Segment 0 takes the byte at offset 1, the high one in memory, because RLE wants the most
        // significant byte plane first.
        for (int32_t x = 0; x < w; ++x)
          plane.push_back(r[2 * x + (s == 0 ? 1 : 0)]);
        break;
      default:
        // Pixels lie in memory as blue, green, red, so segments 0, 1 and 2 read offsets 2, 1 and 0
        // to give red, green, blue.
        for (int32_t x = 0; x < w; ++x)
          plane.push_back(r[3 * x + 2 - s]);
        break;
      }
      out.clear();
      // Each row is packed by itself, so no run crosses a row boundary.
      PackBits(plane.data(), int64_t(plane.size()), out);
      Put(C, out.data(), int64_t(out.size()));
      if (!Progress(C, y, h, D, Bs)) break;
    }
  }
}

} // namespace

// Returns a context that the caller must hand to EndDICOMStream, which frees it. If anything
// throws here, the context is freed on the way out.
TIEDicomWriteContext* BeginDICOMStream(TStream* Stream, TIOParams* Params, int32_t ImagesCount, TProgressRec& Progress,
                                       bool PrepareTagsToo) {
  auto C = std::make_unique<TIEDicomWriteContext>();
  C->Progress = Progress;
  if (!C->Progress.Aborting) C->Progress.Aborting = &C->OwnAborting;
  C->Params = Params;
  C->ImagesCount = ImagesCount;
  C->TransferSyntax = Trim(Params->DICOM_Tags()->GetTagString(0x0002, 0x0010));
  // UIDs of odd length are padded with a zero byte, which would make the comparisons with the
  // syntax constants fail.
  while (!C->TransferSyntax.empty() && C->TransferSyntax.back() == '\0')
    C->TransferSyntax.pop_back();
  if (PrepareTagsToo) PrepareTags(C.get(), ImagesCount);
  // Runs after PrepareTags, to cover the tags it sets, and before the output stream is created, so
  // an oversized value fails with nothing written.
  CheckLengths(Params->DICOM_Tags());
  C->Stream = std::make_unique<TIEBufferedWriteStream>(Stream, 8192);
  const uint8_t zeros[128] = {};
  Put(C.get(), zeros, 128);
  Put(C.get(), "DICM", 4);
  // Read only now because PrepareTags may have replaced the transfer syntax.
  C->LittleEndian = C->TransferSyntax != kExplicitBE;
  C->IsCompressed = !IsNative(C->TransferSyntax);
  const TIEDicomTags* T = Params->DICOM_Tags();
  for (int32_t i = 0; i < T->Count(); ++i)
    WriteElement(C.get(), *T->GetTag(i));
  return C.release();
}

// Adds one frame, taken from EncodedStream if given, otherwise encoded from Bitmap according to
// the transfer syntax. Frames beyond the ImagesCount given at the start are ignored without an
// error.
void WriteDICOMFrame(TIEDicomWriteContext* C, TIEBitmap* Bitmap, TStream* EncodedStream) {
  if (!C || C->AddedImages >= C->ImagesCount) return;
  ++C->AddedImages;
  const bool swap = !C->LittleEndian;
  if (C->AddedImages == 1) {
    // Needed when the tag list held nothing after group 0002, so WriteElement had no occasion to
    // patch the group length.
    if (C->GroupLengthPos > 0) {
      PatchU32(C, C->GroupLengthPos, uint32_t(C->Stream->Position() - C->GroupLengthPos - 4), false);
      C->GroupLengthPos = 0;
    }
    const bool isFloat = !C->IsCompressed && Bitmap && Bitmap->PixelFormat() == ie32f;
    const bool wide = !C->IsCompressed && Bitmap && Bitmap->PixelFormat() == ie16g;
    PutU16(C, kPixelGroup, swap);
    PutU16(C, isFloat ? kFloatPixelData : kPixelData, swap);
    // Float samples use OF and uncompressed 16-bit samples OW; everything else, encapsulated
    // frames included, uses OB.
    Put(C, isFloat ? "OF" : wide ? "OW" : "OB", 2);
    PutU16(C, 0, false);
    C->ImageTagLengthPos = C->Stream->Position();
    PutU32(C, 0, false);
    if (C->IsCompressed) {
      // The first item is the offset table with 4 bytes per frame, so three frames need 12. It is
      // sized from ImagesCount, and entries of frames that are never added stay 0.
      PutU16(C, kItemGroup, false);
      PutU16(C, kItem, false);
      PutU32(C, uint32_t(4 * C->ImagesCount), false);
      C->FrameIndexPos = C->Stream->Position();
      for (int32_t i = 0; i < C->ImagesCount; ++i)
        PutU32(C, 0, false);
    }
    C->FirstImagePos = C->Stream->Position();
  }
  int64_t itemLenPos = 0;
  if (C->IsCompressed) {
    // The offset points at the frame's item tag, so it must be taken before that tag is written.
    PatchU32(C, C->FrameIndexPos + 4 * (C->AddedImages - 1), uint32_t(C->Stream->Position() - C->FirstImagePos), false);
    PutU16(C, kItemGroup, false);
    PutU16(C, kItem, false);
    itemLenPos = C->Stream->Position();
    PutU32(C, 0, false);
  }
  const int64_t dataStart = C->Stream->Position();
  const std::string& ts = C->TransferSyntax;
  if (EncodedStream) {
    // Already encoded data are copied unchanged from the start of the stream; they must match the
    // transfer syntax, as nothing here checks it.
    EncodedStream->SetPosition(0);
    std::vector<uint8_t> buf(1 << 20);
    for (;;) {
      const int64_t n = EncodedStream->Read(buf.data(), int64_t(buf.size()));
      if (n <= 0) break;
      Put(C, buf.data(), n);
    }
  } else if (!Bitmap) {
    // Nothing to write.
  } else if (ts == kJpegBaseline) {
    TIOParams jp;
    jp.SetJPEG_Quality(C->Params->DICOM_JPEGQuality());
    if (Bitmap->PixelFormat() == ie8g) {
      jp.SetBitsPerSample(8);
      jp.SetSamplesPerPixel(1);
      jp.SetJPEG_ColorSpace(ioJPEG_GRAYLEV);
    } else if (Bitmap->PixelFormat() != ie24RGB) {
      IERaise(IEERR_UNSUPPORTED_PIXEL_FORMAT, 0);
    }
    C->Stream->Flush();
    WriteJpegToStream(C->Stream.get(), Bitmap, &jp, C->Progress);
  } else if (ts == kJ2KLossless || ts == kJ2K) {
    TIOParams jp;
    jp.SetJ2000_Rate(ts == kJ2KLossless ? 1.0 : C->Params->DICOM_J2000Rate());
    const TIEPixelFormat pf = Bitmap->PixelFormat();
    if (pf == ie8g || pf == ie16g) {
      jp.SetBitsPerSample(pf == ie8g ? 8 : 16);
      jp.SetSamplesPerPixel(1);
      jp.SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
    } else if (pf != ie24RGB) {
      IERaise(IEERR_UNSUPPORTED_PIXEL_FORMAT, 0);
    }
    WriteJ2KStream(C->Stream.get(), Bitmap, &jp, C->Progress, 1);
  } else if (ts == kRle) {
    WriteRle(C, Bitmap);
  } else {
    WriteNative(C, Bitmap);
  }
  if (C->IsCompressed) {
    int64_t len = C->Stream->Position() - dataStart;
    // Items need an even length, and the pad byte is counted in it: 1001 bytes are stored as 1002.
    if (len & 1) {
      const uint8_t z = 0;
      Put(C, &z, 1);
      ++len;
    }
    PatchU32(C, itemLenPos, uint32_t(len), false);
  }
}

// Closes the pixel element and flushes the buffer. The context is gone afterwards, even if a write
// throws, and a null context is ignored.
void EndDICOMStream(TIEDicomWriteContext* C) {
  if (!C) return;
  std::unique_ptr<TIEDicomWriteContext> own(C);
  if (C->AddedImages > 0) {
    uint32_t len;
    if (C->IsCompressed) {
      PutU16(C, kItemGroup, false);
      PutU16(C, kSequenceDelimitation, false);
      PutU32(C, 0, false);
      // Encapsulated pixel data have an undefined length, so the delimiter written above marks
      // their end.
      len = 0xFFFFFFFFu;
    } else {
      // The length covers all native frames together, without the 4 bytes of the length field
      // itself.
      int64_t n = C->Stream->Position() - C->ImageTagLengthPos - 4;
      // Pixel data of odd length get a 0 byte, so the element keeps an even length.
      if (n & 1) {
        const uint8_t z = 0;
        Put(C, &z, 1);
        ++n;
      }
      len = uint32_t(n);
    }
    PatchU32(C, C->ImageTagLengthPos, len, !C->LittleEndian);
  }
  C->Stream->Flush();
}

void WriteDICOMStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress) {
  // The tags describe the bitmap being written.
  if (Bitmap) {
    Params->UpdateBPSAndSPP(Bitmap->PixelFormat());
    Params->SetWidth(Bitmap->Width());
    Params->SetHeight(Bitmap->Height());
  }
  TIEDicomWriteContext* c = BeginDICOMStream(Stream, Params, 1, Progress, true);
  try {
    WriteDICOMFrame(c, Bitmap, nullptr);
  } catch (...) {
    // Ending the stream here frees the context before the error is passed on.
    EndDICOMStream(c);
    throw;
  }
  EndDICOMStream(c);
}

// ---------------------------------------------------------------- tag injection

bool DicomInjectTagsStream(TStream* InputStream, const TIEDicomTags* NewTags, TStream* OutputStream) {
  bool aborting = false;
  TProgressRec rec;
  IEInitProgressRecNoEvent(&aborting, true, rec);
  TIOParams inParams;
  TIOParams newParams;
  TMemoryStream pixels;
  TDicomReadContext ctx(InputStream, rec);
  ctx.ReadHeader();
  ctx.ReadTags(&inParams);
  if (ctx.ImagePos != -1) {
    // Everything from LastTagPos to the end of the input is held in memory and later written back
    // byte for byte.
    ctx.Stream->SetPosition(ctx.LastTagPos);
    const int64_t n = ctx.StreamSize - ctx.LastTagPos;
    if (n > 0) {
      std::vector<uint8_t> buf(size_t(std::min<int64_t>(n, 1 << 20)));
      int64_t left = n;
      while (left > 0) {
        const int64_t got = ctx.Stream->Read(buf.data(), std::min<int64_t>(left, int64_t(buf.size())));
        if (got <= 0) break;
        pixels.WriteBuffer(buf.data(), got);
        left -= got;
      }
    }
    if (pixels.Size() == 0) throw EIEException("Image content could not be read");
  }
  if (aborting) return false;
  TIEDicomTags* nt = newParams.DICOM_Tags();
  // A null NewTags gives an empty set, to which the tags below are added.
  if (NewTags) nt->Assign(NewTags);
  nt->SetTagNumeric(0x0002, 0x0000, 0, true);
  const uint8_t version[2] = {0x00, 0x01};
  nt->SetTagByteBuffer(0x0002, 0x0001, version, 2, true);
  const TIEDicomTags* it = inParams.DICOM_Tags();
  static const uint16_t kCopied[][2] = {{0x0002, 0x0010}, {0x0028, 0x2110}, {0x0028, 0x0002}, {0x0028, 0x0004},
                                        {0x0028, 0x0100}, {0x0028, 0x0101}, {0x0028, 0x0006}, {0x0028, 0x0008},
                                        {0x0028, 0x0011}, {0x0028, 0x0010}, {0x0028, 0x0103}, {0x0028, 0x1050},
                                        {0x0028, 0x1051}, {0x0028, 0x1052}, {0x0028, 0x1053}, {0x0028, 0x1201},
                                        {0x0028, 0x1202}, {0x0028, 0x1203}, {0x0008, 0x0016}, {0xFFFE, 0xE000},
                                        {0xFFFE, 0xE00D}, {0xFFFE, 0xE0DD}, {0x5200, 0x9229}};
  // Copied after Assign, so for these tags the input file takes precedence over NewTags: the pixel
  // bytes stay as they were and must still be described correctly.
  for (const auto& tag : kCopied)
    nt->CopyTag(it, tag[0], tag[1]);
  if (ctx.ImagePos == -1 && nt->IndexOf(0x0040, 0xA730) < 0)
    throw EIEException("Tag-only Dicom files require \"Content Sequence\" attribute");
  TProgressRec wrec;
  bool wab = false;
  IEInitProgressRecNoEvent(&wab, true, wrec);
  // With zero images and no tag preparation, only the preamble and the tags as they stand are
  // written. EndDICOMStream then adds no delimiter and patches no pixel length, since no frame was
  // added.
  TIEDicomWriteContext* c = BeginDICOMStream(OutputStream, &newParams, 0, wrec, false);
  if (pixels.Size() > 0) c->Stream->WriteBuffer(pixels.Memory(), pixels.Size());
  EndDICOMStream(c);
  return !aborting;
}
