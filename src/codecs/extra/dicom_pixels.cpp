// DICOM pixel data: locating a frame, decoding it by transfer syntax into native samples, and
// turning native samples into a displayable bitmap (palette, YCbCr, rescale, VOI window).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "bitmap/bitmap.h"
#include "codecs/extra/dicom.h"
#include "codecs/extra/dicom_format.h"
#include "codecs/extra/jpeg2000.h"
#include "codecs/jpeg.h"
#include "codecs/jpeg_high_precision.h"
#include "core/color_helpers.h"
#include "core/ie_streams.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/buffered_streams.h"
#include "io/io_params.h"
#include "core/image_size_limit.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

using namespace dicomfmt;

// How the samples of one decoded or stored frame are laid out.
struct TDicomSampleLayout {
  int32_t Samples = 1;
  int32_t BitsAllocated = 8;
  // How many of the allocated bits carry the sample; they are taken as the lowest ones, so 12
  // stored in 16 allocated leaves the top 4 outside the value.
  int32_t BitsStored = 8;
  int32_t PixelRepresentation = 0;
  // 0 when the samples of a pixel lie side by side, 1 when each colour has a plane of its own. It
  // matters only with three samples.
  int32_t Planar = 0;
  // Byte order of the stream given to DecodeNative. The decoders that rebuild samples in their own
  // buffer set it to true whatever the file uses.
  bool LittleEndian = true;
  bool Float = false; // 32-bit samples are floats
  // The colour meaning of the samples at hand, which can differ from the tag in C: it becomes
  // "RGB" when a codec has already converted the colours. Window16 and InvertMono1_8 look at the
  // tag instead.
  std::string Photometric;
};

// Decodes one frame into W. Run settles the window, lets Locate position the stream or gather the
// encapsulated bytes, and picks a decoder. RLE, lossless JPEG, JPEG 2000 and JPEG above 8 bits are
// unpacked into a buffer of plain samples that goes through DecodeNative, so they share its
// palette, sign and window handling; DecodeJpeg writes 8-bit frames to W directly and calls the
// window steps itself. The context, the parameters and the bitmap are borrowed and must outlive
// the object.
class TDicomFrameDecoder {
public:
  TDicomFrameDecoder(TDicomReadContext& C, TIOParams* P, TIEBitmap* Work) : C(C), P(P), W(Work) {}
  void Run(int32_t Index);

private:
  bool Locate(int32_t Index, bool& Encapsulated, std::vector<uint8_t>& Frame);
  void DecodeNative(TStream* S, const TDicomSampleLayout& L);
  void NativeBilevel(TStream* S, const TDicomSampleLayout& L);
  void NativePacked12(TStream* S, const TDicomSampleLayout& L);
  void NativeGrey8(TStream* S, const TDicomSampleLayout& L);
  void NativeGrey16(TStream* S, const TDicomSampleLayout& L);
  void NativeWide(TStream* S, const TDicomSampleLayout& L);
  void NativeRGB16(TStream* S, const TDicomSampleLayout& L);
  void NativeYbr422(TStream* S, const TDicomSampleLayout& L);
  void NativePlanarRGB8(TStream* S, const TDicomSampleLayout& L);
  void NativeRGB8(TStream* S, const TDicomSampleLayout& L);
  bool ReadRow(TStream* S, uint8_t* Dest, int64_t Count);
  bool RowProgress(int32_t Row, int32_t Rows);
  void DecodeRle(const std::vector<uint8_t>& Frame);
  void DecodeLossless(const std::vector<uint8_t>& Frame);
  void DecodeJpeg(const std::vector<uint8_t>& Frame);
  void DecodeJpegSamples(const std::vector<uint8_t>& Frame);
  void DecodeJ2K(const std::vector<uint8_t>& Frame);
  void Window8();
  void Window16(int32_t BitsStored);
  void ComputeWindow(bool SixteenBit, int32_t BitsStored, double& Cw, double& Ww);
  void InvertMono1_8();
  void NormaliseFloat();
  TDicomSampleLayout NativeLayout() const;

  TDicomReadContext& C;
  TIOParams* P;
  TIEBitmap* W;
  // The last percentage reported; -1 makes the first report, 0, count as a change.
  int32_t fLastProgress = -1;
  // Set when samples were missing and zeros took their place. Run turns it into a failure only
  // after decoding, so the partial image is in the bitmap by then.
  bool fSawShortData = false;
};

namespace {

// The products are made in 64 bits because width times height can pass the 32-bit range. 512 x 512
// single samples of 12 bits give 393216 bytes.
int64_t FrameBytes(const TDicomSampleLayout& L, int32_t Width, int32_t Height) {
  const int64_t samples = int64_t(Width) * Height * L.Samples;
  return (samples * L.BitsAllocated + 7) / 8;
}

uint16_t Sample16(const uint8_t* p, bool LittleEndian) {
  return IEGet16(p, LittleEndian);
}

// The palette's entry for sample V of one colour (0 red, 1 green, 2 blue): values below the
// first one mapped take the first entry, values past the end the last.
uint16_t PaletteEntry(const TDicomReadContext& C, const std::vector<uint16_t>& Map, int32_t Colour,
                      int64_t V) {
  // An empty map would make the upper clamp bound below -1 + 1, under the lower one, so it is
  // answered first.
  if (Map.empty()) return 0;
  // With a first mapped value of 100 and 256 entries, sample 90 takes entry 0, sample 150 entry 50
  // and sample 400 entry 255.
  const int64_t i = std::clamp<int64_t>(V - C.PaletteFirstMapped[Colour], 0, int64_t(Map.size()) - 1);
  return Map[size_t(i)];
}

// Every 16-bit sample of B through Of, which must depend on the sample alone: when the frame has
// more samples than its values span, through a table of the results for the span (a frame's
// samples rarely use more than 12 bits), indexed by the sample itself (entries below the span
// are never read).
template <class F> void MapWords(TIEBitmap* B, F&& Of) {
  const int32_t w = B->Width(), h = B->Height();
  // The bounds start reversed, so a bitmap without pixels leaves lo above hi and no table is made.
  uint16_t lo = 65535, hi = 0;
  for (int32_t y = 0; y < h; ++y) {
    const auto* r = static_cast<const uint16_t*>(B->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      lo = std::min(lo, r[x]);
      hi = std::max(hi, r[x]);
    }
  }
  std::vector<uint16_t> table;
  // The table is worth it only when it needs fewer calls of Of than the pixels would: 512 x 512
  // samples spanning 0 to 4095 take 4096 calls rather than 262144.
  if (lo <= hi && int64_t(w) * h > int64_t(hi - lo) + 1) {
    table.resize(size_t(hi) + 1);
    for (uint32_t v = lo; v <= hi; ++v)
      table[v] = Of(uint16_t(v));
  }
  const uint16_t* t = table.data();
  for (int32_t y = 0; y < h; ++y) {
    auto* r = static_cast<uint16_t*>(B->GetScanLine(y));
    if (!t)
      for (int32_t x = 0; x < w; ++x)
        r[x] = Of(r[x]);
    else
      for (int32_t x = 0; x < w; ++x)
        r[x] = t[r[x]];
  }
}

} // namespace

TDicomSampleLayout TDicomFrameDecoder::NativeLayout() const {
  TDicomSampleLayout L;
  L.Samples = C.SamplesPerPixel;
  L.BitsAllocated = C.BitsAllocated;
  L.BitsStored = C.BitsStored;
  L.PixelRepresentation = C.PixelRepresentation;
  L.Planar = C.PlanarConfiguration;
  L.LittleEndian = C.LittleEndian;
  L.Float = C.FloatPixelData;
  L.Photometric = C.PhotometricInterpretation;
  // Float pixel data are 32 bits wide whatever the bit tags say.
  if (C.FloatPixelData) L.BitsAllocated = L.BitsStored = 32;
  return L;
}

// Gives the share of rows done as a percentage, 25 for row 50 of 200, and returns false when
// decoding should stop. Zero rows count as 0 instead of dividing by zero.
bool TDicomFrameDecoder::RowProgress(int32_t Row, int32_t Rows) {
  const int32_t per = Rows > 0 ? int32_t(IETrunc(double(Row) / Rows * 100)) : 0;
  return IEDoProgressIfChanged(C.Progress, per, fLastProgress);
}

bool TDicomFrameDecoder::ReadRow(TStream* S, uint8_t* Dest, int64_t Count) {
  // A negative result of Read counts as no bytes. The rest of Dest is zeroed and decoding goes on,
  // so a cut file still gives an image. The callers leave the return value unused and depend on
  // fSawShortData.
  const int64_t got = std::max<int64_t>(S->Read(Dest, Count), 0);
  if (got < Count) {
    std::memset(Dest + got, 0, size_t(Count - got));
    fSawShortData = true;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- locating

bool TDicomFrameDecoder::Locate(int32_t Index, bool& Encapsulated, std::vector<uint8_t>& Frame) {
  TStream* S = C.Stream.get();
  // The pixel data position is preferred; ThumbPos serves only when there is none.
  S->SetPosition(C.ImagePos != -1 ? C.ImagePos : C.ThumbPos);
  const int64_t size = C.StreamSize;
  auto readTag = [&](uint16_t& g, uint16_t& e, uint32_t& len) {
    uint8_t b[8];
    if (S->Read(b, 8) != 8) return false;
    g = IEGetLE16(b);
    e = IEGetLE16(b + 2);
    len = IEGetLE32(b + 4);
    return true;
  };
  const int64_t start = S->Position();
  uint16_t g = 0, e = 0;
  uint32_t len = 0;
  const bool haveTag = readTag(g, e, len);
  // Encapsulated items are little endian whatever the data set's byte order.
  Encapsulated = haveTag && g == kItemGroup && e == kItem && C.ImagePos != -1;
  if (!Encapsulated) {
    // The 8 bytes just read were not an item header but the start of the data, so they have to be
    // read again.
    S->SetPosition(start);
    if (C.ThumbPos != -1 && C.ImagePos == -1) {
      // A JPEG stream stored directly as the value: up to the stream end.
      Frame.resize(size_t(size - start));
      Frame.resize(size_t(std::max<int64_t>(S->Read(Frame.data(), size - start), 0)));
      Encapsulated = true;
      return true;
    }
    const int64_t frameBytes = FrameBytes(NativeLayout(), C.Width, C.Height);
    const int64_t skip = frameBytes * Index;
    // Only a frame that starts at or past the end is refused here. One that starts inside the file
    // but is cut off passes, and ReadRow fills in what is missing.
    if (start + skip >= size) {
      C.Fail("DICOM: frame " + std::to_string(Index) + " lies beyond the end of the file");
      return false;
    }
    S->SetPosition(start + skip);
    return true;
  }
  // The Basic Offset Table, then every fragment item up to the sequence delimiter.
  std::vector<uint32_t> offsets;
  if (len > 0 && len != 0xFFFFFFFFu) {
    // The entries read are bounded by the bytes left in the stream and by the frame count, so a
    // wrong item length cannot make the vector grow without limit.
    const int64_t n = std::min<int64_t>(len, size - S->Position()) / 4;
    for (int64_t i = 0; i < n && i < int64_t(C.FrameCount) + 1; ++i) {
      uint8_t b[4];
      if (S->Read(b, 4) != 4) break;
      offsets.push_back(IEGetLE32(b));
    }
    // The table is passed by its stated length and not by the entries read, because the loop above
    // can stop before its end. The 8 is the item's own header.
    S->SetPosition(std::min<int64_t>(start + 8 + len, size));
  } else if (len == 0xFFFFFFFFu) {
    C.Fail("DICOM: the offset table item has no length");
    return false;
  }
  // Table entries count from the item tag of the first fragment, and TFragment.Offset is measured
  // the same way: after a first fragment of 1000 bytes, the second has offset 1008, since the
  // 8-byte header counts too.
  const int64_t firstFragment = S->Position();
  struct TFragment {
    int64_t Pos, Len, Offset;
  };
  std::vector<TFragment> frags;
  while (S->Position() + 8 <= size) {
    const int64_t at = S->Position();
    if (!readTag(g, e, len)) break;
    // The sequence delimiter, like any other tag that is not an item, ends the list.
    if (g != kItemGroup || e != kItem) break;
    const int64_t avail = size - S->Position();
    // A length that reaches past the stream is cut to the bytes left, and the test of l below then
    // ends the list with that fragment.
    const int64_t l = std::min<int64_t>(len == 0xFFFFFFFFu ? avail : int64_t(len), avail);
    frags.push_back({S->Position(), l, at - firstFragment});
    S->SetPosition(S->Position() + l);
    if (l < int64_t(len)) break;
  }
  if (frags.empty()) {
    C.Fail("DICOM: no pixel data fragment");
    return false;
  }
  std::vector<size_t> chosen;
  // The size test has to come first: begin() + FrameCount would lie past the end of a shorter
  // vector. A table with falling entries is not used either.
  const bool tableUsable = int64_t(offsets.size()) >= int64_t(C.FrameCount) && C.FrameCount > 1 &&
                           std::is_sorted(offsets.begin(), offsets.begin() + C.FrameCount);
  if (C.FrameCount <= 1) {
    // A single frame owns all fragments, however many it was split into, so the offset table is
    // not consulted.
    for (size_t i = 0; i < frags.size(); ++i)
      chosen.push_back(i);
  } else if (tableUsable) {
    // A frame takes the fragments from its own entry up to, but not including, the next frame's.
    // With entries 0, 1008 and 2016, frame 1 gets offsets 1008 to 2015; the last frame has no next
    // entry and takes the rest.
    const int64_t from = offsets[size_t(Index)];
    const int64_t to = Index + 1 < C.FrameCount ? int64_t(offsets[size_t(Index) + 1]) : INT64_MAX;
    for (size_t i = 0; i < frags.size(); ++i)
      if (frags[i].Offset >= from && frags[i].Offset < to) chosen.push_back(i);
  } else if (size_t(Index) < frags.size()) {
    // No usable table: one fragment a frame.
    chosen.push_back(size_t(Index));
  }
  if (chosen.empty()) {
    C.Fail("DICOM: frame " + std::to_string(Index) + " has no fragment");
    return false;
  }
  int64_t total = 0;
  for (size_t i : chosen)
    total += frags[i].Len;
  Frame.resize(size_t(total));
  int64_t at = 0;
  for (size_t i : chosen) {
    S->SetPosition(frags[i].Pos);
    // The fragments are joined without their headers into one code stream. at advances by the
    // bytes really received, and Frame is cut to that sum afterwards.
    at += std::max<int64_t>(S->Read(Frame.data() + at, frags[i].Len), 0);
  }
  Frame.resize(size_t(at));
  return true;
}

// ---------------------------------------------------------------- GetImage

void TDicomReadContext::GetImage(TIEBitmap* DstBitmap, TIOParams* Params, bool Preview, TMemoryStream* ImageStream) {
  // The parameters are filled before the first return, so a preview or a file without an image
  // still reports its size and window.
  IOParams = Params;
  Params->SetBitsPerSample(BitsStored);
  Params->SetSamplesPerPixel(SamplesPerPixel);
  Params->SetWidth(Width);
  Params->SetHeight(Height);
  Params->SetOriginalWidth(Width);
  Params->SetOriginalHeight(Height);
  Params->SetImageCount(FrameCount);
  Params->SetDICOM_RescaleIntercept(RescaleIntercept);
  Params->SetDICOM_RescaleSlope(RescaleSlope);
  Params->SetDICOM_WindowCenter(WindowCenter);
  Params->SetDICOM_WindowWidth(WindowWidth);
  const bool contains = ImagePos != -1 || ThumbPos != -1;
  Params->SetDICOM_ContainsImage(contains);
  if (!contains) Params->SetImageCount(0);
  if (Preview) return;
  if (!contains) {
    if (DstBitmap) DstBitmap->FreeImage(true);
    // A file cut short before its pixel data is damage; a tag-only file has no image to load
    // (its tags stay in the parameters).
    if (Truncated) Fail("DICOM: the file ends before its pixel data");
    if (DstBitmap) Fail("DICOM: no pixel data (the file holds tags only)");
    return;
  }
  if (!DstBitmap) return;
  // One gate before any allocation.
  if (Width < 1 || Height < 1) return Fail("DICOM: no image size (" + std::to_string(Width) + " x " + std::to_string(Height) + ")");
  if (SamplesPerPixel != 1 && SamplesPerPixel != 3)
    return Fail("DICOM: " + std::to_string(SamplesPerPixel) + " samples per pixel are not supported");
  if (BitsAllocated < 1 || BitsAllocated > 32 || BitsStored < 1 || BitsStored > BitsAllocated)
    return Fail("DICOM: bits allocated " + std::to_string(BitsAllocated) + ", stored " + std::to_string(BitsStored) +
                " are not supported");
  IECheckImageSizeLimit(Width, Height, "DICOM");
  std::unique_ptr<TIEBitmap> temp;
  TIEBitmap* work = DstBitmap;
  // For this kind of destination the decoders work in a temporary bitmap, which can take the
  // 16-bit, 48-bit and float formats, and the result is converted at the end.
  if (DstBitmap->Location() == ieTBitmap) {
    temp = std::make_unique<TIEBitmap>();
    work = temp.get();
  }
  Bitmap = work;
  // A request outside the file's frames is moved to the nearest one, and the index is written back
  // so that the caller sees which frame was loaded.
  const int32_t index = std::clamp(Params->ImageIndex(), 0, FrameCount - 1);
  Params->SetImageIndex(index);
  // Window8 and Window16 set this only in their black and white mode, so a value left from an
  // earlier load has to be cleared here.
  Params->SetDICOM_WindowCenterOffset(0);
  TDicomFrameDecoder dec(*this, Params, work);
  dec.Run(index);
  // A layout no decoder took leaves no image, which must not pass for a loaded one.
  if (!Aborted() && work->IsEmpty()) Fail("DICOM: frame " + std::to_string(index) + " could not be decoded");
  (void)ImageStream;
  // This does not depend on success: what was decoded before a failure is copied too. One-bit
  // images stay ie1g, all other formats become ie24RGB.
  if (temp && !work->IsEmpty()) {
    const TIEPixelFormat pf = work->PixelFormat() == ie1g ? ie1g : ie24RGB;
    DstBitmap->Allocate(work->Width(), work->Height(), pf);
    DstBitmap->CopyAndConvertFormat(work);
  }
  // The temporary bitmap is destroyed on return, so Bitmap must not keep pointing at it.
  Bitmap = DstBitmap;
}

// The window is settled before anything is decoded, because ComputeWindow reads it from C while
// the decoders run.
void TDicomFrameDecoder::Run(int32_t Index) {
  bool encapsulated = false;
  std::vector<uint8_t> frame;
  // A Softcopy VOI LUT window replaces the image's own.
  if (const TIEDicomItems* voi = P->DICOM_Tags()->GetTagChildren(0x0028, 0x3110)) {
    // Only C changes here; the window that GetImage put into the parameters stays the image's own.
    int32_t i;
    if (const TIEDicomTags* s = TIEDicomTags::FindNestedTag(0x0028, 0x1050, i, *voi))
      C.WindowCenter = ParseDicomDS(s->GetTagString(i), IEDicomNotSet);
    if (const TIEDicomTags* s = TIEDicomTags::FindNestedTag(0x0028, 0x1051, i, *voi))
      C.WindowWidth = ParseDicomDS(s->GetTagString(i), IEDicomNotSet);
  }
  // Locate has already recorded the reason when it returns false.
  if (!Locate(Index, encapsulated, frame)) return;
  const std::string& ts = C.TransferSyntax;
  // For native data Locate left the stream at the frame's first sample. Bytes taken from ThumbPos
  // are treated as JPEG whatever the transfer syntax, provided at least 8 bits are allocated.
  if (!encapsulated) {
    DecodeNative(C.Stream.get(), NativeLayout());
  } else if ((ts == kJpegBaseline || ts == kJpegExtended || C.ImagePos == -1) && C.BitsAllocated >= 8) {
    DecodeJpeg(frame);
  } else if (ts == kJ2KLossless || ts == kJ2K) {
    DecodeJ2K(frame);
  } else if (ts == kJpegLossless || ts == kJpegLosslessSV1) {
    DecodeLossless(frame);
  } else if (ts.rfind("1.2.840.10008.1.2.4.10", 0) == 0) {
    C.Fail("DICOM: MPEG pixel data (" + ts + ") cannot be decoded");
  } else if (ts == kRle) {
    DecodeRle(frame);
  } else if (ts.rfind("1.2.840.10008.1.2.4.8", 0) == 0) {
    C.Fail("DICOM: JPEG-LS pixel data (" + ts + ") cannot be decoded");
  } else {
    C.Fail("DICOM: encapsulated pixel data of transfer syntax \"" + ts + "\" cannot be decoded");
  }
  if (fSawShortData) C.Fail("DICOM: the pixel data end before the frame does");
}

// ---------------------------------------------------------------- native samples

// Native samples by their count and size; other layouts leave the work bitmap as it is.
void TDicomFrameDecoder::DecodeNative(TStream* S, const TDicomSampleLayout& L) {
  // Rounded up, so 10 allocated bits count as two bytes. Samples of 1 and 12 bits are singled out
  // before this is used, since they are packed without regard to byte boundaries.
  const int32_t bytesPer = (L.BitsAllocated + 7) / 8;
  if (L.Samples == 1) {
    if (L.BitsAllocated == 1)
      NativeBilevel(S, L);
    else if (L.BitsAllocated == 12)
      NativePacked12(S, L);
    else if (bytesPer == 1 || (bytesPer == 2 && L.BitsStored <= 8))
      NativeGrey8(S, L);
    else if (bytesPer == 2)
      NativeGrey16(S, L);
    else if (bytesPer == 3 || bytesPer == 4)
      NativeWide(S, L);
    else
      C.Fail("DICOM: samples of " + std::to_string(L.BitsAllocated) + " bits are not read");
    return;
  }
  // Three samples.
  if (L.BitsAllocated == 16 && L.Planar == 0)
    NativeRGB16(S, L);
  else if (L.BitsAllocated != 8)
    return C.Fail("DICOM: three samples of " + std::to_string(L.BitsAllocated) + " bits" +
                  (L.Planar != 0 && L.BitsAllocated == 16 ? " in separate planes" : "") + " are not read");
  else if (L.Photometric == "YBR_FULL_422" && L.Planar == 0 && L.BitsStored == 8)
    NativeYbr422(S, L);
  else if (L.Planar == 1)
    NativePlanarRGB8(S, L);
  else
    NativeRGB8(S, L);
}

// One bit a sample: bits follow each other across rows, the first pixel in the lowest bit.
void TDicomFrameDecoder::NativeBilevel(TStream* S, const TDicomSampleLayout& L) {
  const int32_t w = C.Width, h = C.Height;
  W->Allocate(w, h, ie1g);
  const int64_t total = (int64_t(w) * h + 7) / 8;
  std::vector<uint8_t> bits(static_cast<size_t>(total));
  ReadRow(S, bits.data(), total);
  // Counts bits over the whole frame: with a width of 10, row 1 starts at bit 2 of byte 1. The
  // source runs from the lowest bit up and ie1g from the highest down, hence the two different
  // masks.
  int64_t bit = 0;
  for (int32_t y = 0; y < h; ++y) {
    auto* d = static_cast<uint8_t*>(W->GetScanLine(y));
    // The loop below only sets bits, so the row must start out as zeros.
    std::memset(d, 0, size_t((w + 7) / 8));
    for (int32_t x = 0; x < w; ++x, ++bit)
      if (bits[size_t(bit >> 3)] & (1u << (bit & 7))) d[x >> 3] |= uint8_t(0x80u >> (x & 7));
    if (!RowProgress(y, h)) break;
  }
  if (L.Photometric == "MONOCHROME1")
    for (int32_t y = 0; y < h; ++y) {
      // This path calls no window step, so the inversion is done here and applies whatever range
      // the parameters ask for.
      auto* d = static_cast<uint8_t*>(W->GetScanLine(y));
      for (int32_t i = 0; i < (w + 7) / 8; ++i)
        d[i] = uint8_t(~d[i]);
    }
}

// Twelve bits a sample, packed: three bytes hold two samples.
void TDicomFrameDecoder::NativePacked12(TStream* S, const TDicomSampleLayout& L) {
  const int32_t w = C.Width, h = C.Height;
  W->AllocateToWrite(w, h, ie16g);
  // Samples are packed across row ends too, so n runs on from row to row. An odd count ends with a
  // half-used byte: one sample needs (3 + 1) / 2 = 2 bytes.
  const int64_t total = (int64_t(w) * h * 3 + 1) / 2;
  std::vector<uint8_t> packed(size_t(total) + 2, 0);
  ReadRow(S, packed.data(), total);
  int64_t n = 0;
  for (int32_t y = 0; y < h; ++y) {
    auto* d = static_cast<uint16_t*>(W->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x, ++n) {
      // The bytes BC FA DE hold the samples ABC, from BC and the low half of FA, and DEF, from the
      // high half of FA and DE.
      const uint8_t* b = &packed[size_t(n / 2 * 3)];
      d[x] = (n & 1) ? uint16_t((b[1] >> 4) | (b[2] << 4)) : uint16_t(b[0] | ((b[1] & 15) << 8));
    }
  }
  Window16(L.BitsStored);
}

// Up to eight bits stored in one or two bytes: grey, or palette indexes.
void TDicomFrameDecoder::NativeGrey8(TStream* S, const TDicomSampleLayout& L) {
  const int32_t w = C.Width, h = C.Height, bytesPer = (L.BitsAllocated + 7) / 8;
  const bool palette = L.Photometric == "PALETTE COLOR";
  // Grey samples are moved to the top of the byte: with 6 stored bits the shift is 2 and 63
  // becomes 252. Palette indexes are used unshifted.
  const int32_t shift = std::max(0, 8 - L.BitsStored);
  // In a two-byte sample of this path only the low byte matters, and big-endian order puts it
  // second.
  const int32_t pick = bytesPer == 2 && !L.LittleEndian ? 1 : 0;
  std::vector<uint8_t> row(size_t(int64_t(w) * bytesPer));
  W->AllocateToWrite(w, h, palette ? ie24RGB : ie8g);
  for (int32_t y = 0; y < h; ++y) {
    ReadRow(S, row.data(), int64_t(row.size()));
    auto* d = static_cast<uint8_t*>(W->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = row[size_t(x * bytesPer + pick)];
      if (palette) {
        // Map entries have 16 bits, and dividing by 257 takes 65535 to exactly 255. ie24RGB keeps
        // blue first, so red goes to offset 2.
        d[3 * x + 2] = uint8_t(PaletteEntry(C, C.RMap, 0, v) / 257);
        d[3 * x + 1] = uint8_t(PaletteEntry(C, C.GMap, 1, v) / 257);
        d[3 * x + 0] = uint8_t(PaletteEntry(C, C.BMap, 2, v) / 257);
      } else {
        d[x] = uint8_t(v << shift);
      }
    }
    if (!RowProgress(y, h)) {
      // Row y is already written but the rows after it are not, so they are cleared before
      // stopping.
      W->ClearRows(y + 1);
      break;
    }
  }
  Window8();
  if (!palette) InvertMono1_8();
}

// Two bytes a sample: grey, or palette indexes.
void TDicomFrameDecoder::NativeGrey16(TStream* S, const TDicomSampleLayout& L) {
  const int32_t w = C.Width, h = C.Height;
  const bool palette = L.Photometric == "PALETTE COLOR";
  // Only palette indexes need a buffer, because their output is three times as wide as the input;
  // grey rows are read in place.
  std::vector<uint8_t> row(palette ? size_t(int64_t(w) * 2) : 0);
  W->AllocateToWrite(w, h, palette ? ie48RGB : ie16g);
  for (int32_t y = 0; y < h; ++y) {
    auto* d = static_cast<uint16_t*>(W->GetScanLine(y));
    if (!palette) {
      // Grey samples go straight into the row, turned to the host's order.
      ReadRow(S, reinterpret_cast<uint8_t*>(d), int64_t(w) * 2);
      if (L.LittleEndian != IEHostIsLE) IESwapUnits(d, int64_t(w) * 2, 2);
    } else {
      ReadRow(S, row.data(), int64_t(row.size()));
      for (int32_t x = 0; x < w; ++x) {
        const uint16_t v = Sample16(&row[size_t(2 * x)], L.LittleEndian);
        // ie48RGB words run red, green, blue (unlike the bytes of ie24RGB).
        d[3 * x + 0] = PaletteEntry(C, C.RMap, 0, v);
        d[3 * x + 1] = PaletteEntry(C, C.GMap, 1, v);
        d[3 * x + 2] = PaletteEntry(C, C.BMap, 2, v);
      }
    }
    if (!RowProgress(y, h)) {
      W->ClearRows(y + 1);
      break;
    }
  }
  // Palette entries are finished colours, so only grey samples go through the window.
  if (!palette) Window16(L.BitsStored);
}

// Three or four bytes a sample into floats: integers by value (two's complement with
// PixelRepresentation 1), floats as floats.
void TDicomFrameDecoder::NativeWide(TStream* S, const TDicomSampleLayout& L) {
  const int32_t w = C.Width, h = C.Height, bytesPer = (L.BitsAllocated + 7) / 8;
  const int32_t bits = std::clamp(L.BitsStored, 1, bytesPer * 8);
  // Shifting a 32-bit value by 32 is undefined, so the full width gets its mask directly.
  const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
  std::vector<uint8_t> row(size_t(int64_t(w) * bytesPer));
  W->AllocateToWrite(w, h, ie32f);
  for (int32_t y = 0; y < h; ++y) {
    ReadRow(S, row.data(), int64_t(row.size()));
    auto* d = static_cast<float*>(W->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = &row[size_t(x * bytesPer)];
      uint32_t u = bytesPer == 4 ? IEGet32(p, L.LittleEndian) : IEGet24(p, L.LittleEndian);
      if (L.Float && bytesPer == 4) {
        float f;
        std::memcpy(&f, &u, 4);
        // Infinities and NaN become 0; otherwise they would upset the bounds that NormaliseFloat
        // takes from the samples.
        d[x] = std::isfinite(f) ? f : 0.0f;
      } else {
        uint32_t v = u & mask;
        // Extends the sign by hand: with 24 stored bits, FFFFFE has bit 23 set, the bits above the
        // mask are filled in and the value is -2. With 32 bits the cast below is enough.
        if (L.PixelRepresentation == 1 && bits < 32 && (v & (1u << (bits - 1)))) v |= ~mask;
        d[x] = L.PixelRepresentation == 1 ? float(int32_t(v)) : float(v);
      }
    }
    if (!RowProgress(y, h)) {
      W->ClearRows(y + 1);
      break;
    }
  }
  // The result lies between 0 and 1 and does not use the window settings.
  NormaliseFloat();
}

void TDicomFrameDecoder::NativeRGB16(TStream* S, const TDicomSampleLayout& L) {
  const int32_t w = C.Width, h = C.Height;
  // No window step follows for this format; the 16-bit colours stay as they were stored.
  W->AllocateToWrite(w, h, ie48RGB);
  std::vector<uint8_t> row(size_t(int64_t(w) * 6));
  for (int32_t y = 0; y < h; ++y) {
    ReadRow(S, row.data(), int64_t(row.size()));
    auto* d = static_cast<uint16_t*>(W->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      // Stored red, green, blue, as ie48RGB keeps them.
      for (int32_t k = 0; k < 3; ++k)
        d[3 * x + k] = Sample16(&row[size_t(6 * x + 2 * k)], L.LittleEndian);
    }
    if (!RowProgress(y, h)) {
      W->ClearRows(y + 1);
      break;
    }
  }
}

// Y0 Y1 Cb Cr gives two pixels; an odd width ends with a group whose second pixel is not in the
// image.
void TDicomFrameDecoder::NativeYbr422(TStream* S, const TDicomSampleLayout&) {
  const int32_t w = C.Width, h = C.Height;
  W->AllocateToWrite(w, h, ie24RGB);
  // Rounding up gives an odd width its last group: 5 pixels need 3 groups, which is 12 bytes.
  std::vector<uint8_t> row(size_t((int64_t(w) + 1) / 2 * 4));
  for (int32_t y = 0; y < h; ++y) {
    ReadRow(S, row.data(), int64_t(row.size()));
    auto* d = static_cast<TRGB*>(W->GetScanLine(y));
    for (int32_t x = 0; x < w; x += 2) {
      const uint8_t* g = &row[size_t(x / 2 * 4)];
      IEYCbCrToRGB(d[x], g[0], g[2], g[3]);
      if (x + 1 < w) IEYCbCrToRGB(d[x + 1], g[1], g[2], g[3]);
    }
    if (!RowProgress(y, h)) {
      W->ClearRows(y + 1);
      break;
    }
  }
  Window8();
  InvertMono1_8();
}

// Eight-bit planes one after the other (red, green, blue or Y, Cb, Cr).
void TDicomFrameDecoder::NativePlanarRGB8(TStream* S, const TDicomSampleLayout& L) {
  const int32_t w = C.Width, h = C.Height;
  const int32_t shift = std::max(0, 8 - L.BitsStored);
  W->Allocate(w, h, ie24RGB);
  std::vector<uint8_t> row(static_cast<size_t>(w));
  // Each pass fills one colour of the whole bitmap. Pass 0 goes to offset 2 and pass 2 to offset
  // 0, because ie24RGB keeps blue first.
  for (int32_t pass = 0; pass < 3; ++pass)
    for (int32_t y = 0; y < h; ++y) {
      ReadRow(S, row.data(), w);
      auto* d = static_cast<uint8_t*>(W->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        d[3 * x + 2 - pass] = uint8_t(row[size_t(x)] << shift);
      if (!RowProgress((h / 3) * pass + y / 3, h)) break;
    }
  // Y, Cb and Cr were put where red, green and blue go, so the pixel's r, g and b are the inputs
  // here. The conversion has to wait until all three planes are in.
  if (L.Photometric == "YBR_FULL")
    for (int32_t y = 0; y < h; ++y) {
      auto* d = static_cast<TRGB*>(W->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        IEYCbCrToRGB(d[x], d[x].r, d[x].g, d[x].b);
    }
  Window8();
}

// Eight-bit samples side by side: RGB, or full-range YCbCr.
void TDicomFrameDecoder::NativeRGB8(TStream* S, const TDicomSampleLayout& L) {
  const int32_t w = C.Width, h = C.Height;
  const int32_t shift = std::max(0, 8 - L.BitsStored);
  // Only full 8-bit samples are converted; with fewer stored bits the three values are moved to
  // the top of their bytes and kept as colours.
  const bool ybr = L.Photometric == "YBR_FULL" && L.BitsStored == 8;
  W->AllocateToWrite(w, h, ie24RGB);
  std::vector<uint8_t> row(size_t(int64_t(w) * 3));
  for (int32_t y = 0; y < h; ++y) {
    ReadRow(S, row.data(), int64_t(row.size()));
    auto* d = static_cast<TRGB*>(W->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = &row[size_t(3 * x)];
      if (ybr) {
        IEYCbCrToRGB(d[x], p[0], p[1], p[2]);
      } else {
        d[x].r = uint8_t(p[0] << shift);
        d[x].g = uint8_t(p[1] << shift);
        d[x].b = uint8_t(p[2] << shift);
      }
    }
    if (!RowProgress(y, h)) {
      W->ClearRows(y + 1);
      break;
    }
  }
  Window8();
  if (ybr) InvertMono1_8();
}

// ---------------------------------------------------------------- RLE

void TDicomFrameDecoder::DecodeRle(const std::vector<uint8_t>& Frame) {
  const int64_t size = int64_t(Frame.size());
  // The header takes 64 bytes: the segment count and 15 offsets, each 4 bytes in little-endian
  // order.
  if (size < 64) return C.Fail("DICOM: the RLE header is cut short");
  const uint32_t segments = IEGetLE32(Frame.data());
  TDicomSampleLayout L = NativeLayout();
  const int32_t bytesPer = (L.BitsAllocated + 7) / 8;
  // There is one segment for each byte of a pixel: 2 for 16-bit grey, 3 for 8-bit RGB.
  const int64_t need = int64_t(bytesPer) * L.Samples;
  if (segments < 1 || segments > uint32_t(kMaxRleSegments) || int64_t(segments) != need)
    return C.Fail("DICOM: the RLE frame has " + std::to_string(segments) + " segments, " + std::to_string(need) +
                  " expected");
  const int64_t plane = int64_t(C.Width) * C.Height;
  // Where each segment lies; the work is sized by what the segments can fill, not by the frame
  // the header claims: a run of PackBits gives at most 128 bytes from 2 (64 a byte), so a short
  // segment reaches only the first part of its plane.
  std::vector<int64_t> from(segments), to(segments);
  int64_t reach = 0;
  for (uint32_t s = 0; s < segments; ++s) {
    from[s] = IEGetLE32(Frame.data() + 4 + 4 * s);
    // A segment ends where the next one starts, and the last one ends with the frame.
    to[s] = s + 1 < segments ? int64_t(IEGetLE32(Frame.data() + 4 + 4 * (s + 1))) : size;
    // The memory streams and the buffer size below are built on these bounds: a segment may not
    // start inside the header, end before it starts or leave the frame.
    if (from[s] < 64 || from[s] > size || to[s] < from[s] || to[s] > size)
      return C.Fail("DICOM: RLE segment " + std::to_string(s) + " lies outside the frame");
    // The largest output possible for any segment, capped at one plane: a segment of 100 bytes can
    // fill at most 6400 bytes.
    reach = std::max(reach, std::min(plane, (to[s] - from[s]) * kPackBitsMostPerByte));
  }
  // Segments decoded into one native little-endian interleaved buffer (planar 0) of the pixels
  // they reach; the frame's pixels past them read as zero (short data) below.
  std::vector<uint8_t> native(size_t(reach * need), 0);
  std::vector<uint8_t> seg(static_cast<size_t>(reach));
  for (uint32_t s = 0; s < segments; ++s) {
    TIEMemStream ms(const_cast<uint8_t*>(Frame.data()) + from[s], to[s] - from[s]);
    int32_t produced = 0;
    std::fill(seg.begin(), seg.end(), 0);
    DecodePackBitsSegment(&ms, seg.data(), int32_t(std::min<int64_t>(reach, INT32_MAX)), produced);
    // This has to be noted here, because ReadRow cannot see a short segment when a longer one has
    // already made the shared buffer large enough.
    if (produced < plane) fSawShortData = true;
    // Segment s: sample s / bytesPer, byte (most significant first) s % bytesPer.
    const int64_t sampleIdx = s / bytesPer;
    // Segments come with the high byte first, while the buffer keeps the low byte first. For
    // 16-bit grey, segment 0 goes to byte 1 of each sample and segment 1 to byte 0; for 8-bit RGB,
    // segments 0 to 2 are samples 0 to 2 at byte 0.
    const int64_t byteIdx = bytesPer - 1 - int64_t(s % uint32_t(bytesPer));
    for (int64_t i = 0; i < produced; ++i)
      native[size_t((i * L.Samples + sampleIdx) * bytesPer + byteIdx)] = seg[size_t(i)];
  }
  // From here the layout describes the rebuilt buffer and not the file.
  L.LittleEndian = true;
  L.Planar = 0;
  TIEMemStream ns(native.data(), int64_t(native.size()));
  DecodeNative(&ns, L);
}

// Unpacks until Count bytes are written or the stream ends, and returns how many stream bytes were
// consumed. Produced is also right after an early end, so it tells the caller how much of Dest was
// written.
int32_t DecodePackBitsSegment(TStream* Stream, uint8_t* Dest, int32_t Count, int32_t& Produced) {
  const int64_t start = Stream->Position();
  const int64_t size = Stream->Size();
  Produced = 0;
  uint8_t buf[128];
  while (Produced < Count && Stream->Position() < size) {
    int8_t n;
    if (Stream->Read(&n, 1) != 1) break;
    // 0 to 127: the next n + 1 bytes are copied, at most 128, which is the size of buf. Bytes
    // beyond Count are still read from the stream but dropped.
    if (n >= 0) {
      const int32_t len = n + 1;
      const int32_t got = int32_t(std::max<int64_t>(Stream->Read(buf, len), 0));
      const int32_t put = std::min(got, Count - Produced);
      std::memcpy(Dest + Produced, buf, size_t(put));
      Produced += put;
      if (got < len) break;
    } else if (n != -128) {
      uint8_t v;
      if (Stream->Read(&v, 1) != 1) break;
      // -1 to -127: the byte is repeated 1 - n times, so -3 gives 4 copies and -127 gives 128. The
      // value -128 produces nothing and is passed over.
      const int32_t put = std::min(1 - n, Count - Produced);
      std::memset(Dest + Produced, v, size_t(put));
      Produced += put;
    }
  }
  return int32_t(Stream->Position() - start);
}

// ---------------------------------------------------------------- JPEG

void TDicomFrameDecoder::DecodeLossless(const std::vector<uint8_t>& Frame) {
  const int32_t w = C.Width, h = C.Height, n = C.SamplesPerPixel;
  const bool eight = C.BitsAllocated <= 8;
  // Our own decoder takes one sample of any precision and three of up to 8 bits.
  if (n == 3 && !eight) return DecodeJpegSamples(Frame);
  // Counts samples over all components, not bytes; DecodeLosslessJPEG refuses a frame that needs
  // more.
  const int64_t count = int64_t(w) * h * n;
  // Only the array of the width in use gets memory; the other stays empty and its pointer is
  // passed as null.
  std::vector<uint8_t> d8(eight ? size_t(count) : 0);
  std::vector<uint16_t> d16(eight ? 0 : size_t(count));
  TIEMemStream ms(const_cast<uint8_t*>(Frame.data()), int64_t(Frame.size()));
  std::string why;
  if (Frame.size() > size_t(INT32_MAX) ||
      !DecodeLosslessJPEG(&ms, eight ? nullptr : d16.data(), eight ? d8.data() : nullptr, count,
                          int32_t(Frame.size()), w, h, n, &C.Progress, &why))
    return C.Fail("DICOM: lossless JPEG: " + why);
  TDicomSampleLayout L = NativeLayout();
  L.LittleEndian = true;
  L.Planar = 0;
  // The buffer holds whole units of 8 or 16 bits, so the allocation follows the buffer, while
  // BitsStored keeps the tag's value for the window.
  L.BitsAllocated = eight ? 8 : 16;
  if (eight) {
    TIEMemStream ns(d8.data(), count);
    DecodeNative(&ns, L);
  } else {
    TIEMemStream ns(d16.data(), count * 2);
    DecodeNative(&ns, L);
  }
}

// An 8-bit frame is decoded straight into W and does not pass through DecodeNative, so the window
// and the inversion have to be called here.
void TDicomFrameDecoder::DecodeJpeg(const std::vector<uint8_t>& Frame) {
  if (C.BitsAllocated > 8) return DecodeJpegSamples(Frame);
  TIEMemStream ms(const_cast<uint8_t*>(Frame.data()), int64_t(Frame.size()));
  // The JPEG reader gets parameters of its own, which keeps what it sets apart from the DICOM
  // values in P.
  TIOParams fresh(P->AttachedTo());
  *C.Progress.Aborting = false;
  ReadJpegFromStream(&ms, W, &fresh,
                     {.ReleaseColorTransform = false, .NativePixelFormat = true, .Progress = &C.Progress});
  if (C.Aborted()) return C.Fail("DICOM: the JPEG frame cannot be decoded");
  Window8();
  if (C.SamplesPerPixel == 1) InvertMono1_8();
}

// Frames above 8 bits (12-bit extended JPEG, three-sample lossless JPEG) through the IJG decoders,
// their samples then taken as native data.
void TDicomFrameDecoder::DecodeJpegSamples(const std::vector<uint8_t>& Frame) {
  TIEJpegSamples s;
  std::string why;
  if (!IEDecodeJpegSamples(Frame.data(), Frame.size(), s, why)) return C.Fail("DICOM: " + why);
  const TIEJpegFrameHeader& h = s.Header;
  // DecodeNative walks the buffer by the size and sample count of the tags, so a frame of another
  // shape would be read with its rows displaced.
  if (h.Width != C.Width || h.Height != C.Height || h.Components != C.SamplesPerPixel)
    return C.Fail("DICOM: the JPEG frame is " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
                  " with " + std::to_string(h.Components) + " samples a pixel, the tags say " +
                  std::to_string(C.Width) + " x " + std::to_string(C.Height) + " with " +
                  std::to_string(C.SamplesPerPixel));
  TDicomSampleLayout L = NativeLayout();
  L.LittleEndian = true;
  L.Planar = 0;
  // The decoder turned lossy YCbCr into RGB; lossless samples are as the tags say.
  if (s.ConvertedToRGB) L.Photometric = "RGB";
  std::vector<uint8_t> native;
  // The precision of the code stream, not the tag, decides how wide the rebuilt samples are.
  if (h.Precision <= 8) {
    L.BitsAllocated = 8;
    native.assign(s.Samples.begin(), s.Samples.end());
  } else {
    L.BitsAllocated = 16;
    native.resize(s.Samples.size() * 2);
    // Written low byte first on any host, to agree with LittleEndian above.
    for (size_t i = 0; i < s.Samples.size(); ++i) IEPutLE16(native.data() + 2 * i, s.Samples[i]);
  }
  // Keeps the stored bits within the new allocation: tags of 12 bits in 16 with an 8-bit frame
  // become 8 in 8.
  L.BitsStored = std::min(L.BitsStored, L.BitsAllocated);
  TIEMemStream ns(native.data(), int64_t(native.size()));
  DecodeNative(&ns, L);
}

// ---------------------------------------------------------------- JPEG 2000

void TDicomFrameDecoder::DecodeJ2K(const std::vector<uint8_t>& Frame) {
  TIEMemStream ms(const_cast<uint8_t*>(Frame.data()), int64_t(Frame.size()));
  TIOParams fresh;
  fresh.SetNativePixelFormat(true);
  TIEBitmap decoded;
  std::string why;
  ReadJ2KStream(&ms, &decoded, &fresh, C.Progress, false, &why);
  if (C.Aborted()) return C.Fail("DICOM: JPEG 2000 frame: " + why);
  if (decoded.Width() != C.Width || decoded.Height() != C.Height)
    return C.Fail("DICOM: the JPEG 2000 frame is " + std::to_string(decoded.Width()) + " x " +
                  std::to_string(decoded.Height()) + ", the tags say " + std::to_string(C.Width) + " x " +
                  std::to_string(C.Height));
  const int32_t w = C.Width, h = C.Height;
  // The range 1 to 16 keeps the shift of 16 - bits below between 0 and 15.
  const int32_t bits = std::clamp(fresh.BitsPerSample(), 1, 16);
  TDicomSampleLayout L = NativeLayout();
  L.LittleEndian = true;
  L.Planar = 0;
  L.BitsStored = std::min(bits, L.BitsAllocated);
  // The code stream did the colour transform; only YBR_FULL samples are still YCbCr.
  if (L.Photometric != "YBR_FULL" && L.Samples == 3) L.Photometric = "RGB";
  std::vector<uint8_t> native;
  const TIEPixelFormat pf = decoded.PixelFormat();
  if (pf == ie16g && L.Samples == 1) {
    // top16 put the samples in the high bits: shift them back (arithmetically when signed).
    L.BitsAllocated = 16;
    native.resize(size_t(int64_t(w) * h * 2));
    const int32_t shift = 16 - bits;
    for (int32_t y = 0; y < h; ++y) {
      const auto* s = static_cast<const uint16_t*>(decoded.GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        // With 12 bits the shift is 4: the word FFF0 gives -1 when signed, kept as FFFF with its
        // sign bits, and 4095 when unsigned.
        const int32_t v = C.PixelRepresentation == 1 ? int32_t(int16_t(s[x])) >> shift : int32_t(s[x] >> shift);
        IEPutLE16(native.data() + 2 * (int64_t(y) * w + x), uint16_t(v));
      }
    }
  } else if (pf == ie8g && L.Samples == 1) {
    L.BitsAllocated = 8;
    // NativeGrey8 moves samples up by 8 minus this value, which is why they are moved down by the
    // same amount below.
    L.BitsStored = std::min(L.BitsStored, 8);
    native.resize(size_t(int64_t(w) * h));
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(&native[size_t(int64_t(y) * w)], decoded.GetScanLine(y), size_t(w));
    // The top bits hold the samples; give the stored bits back.
    if (L.BitsStored < 8)
      for (auto& b : native)
        b = uint8_t(b >> (8 - L.BitsStored));
  } else if (pf == ie24RGB) {
    L.BitsAllocated = 8;
    L.BitsStored = 8;
    // The decoded bitmap can be colour although the tags give one sample a pixel; then only the
    // red value is kept.
    const int32_t n = L.Samples;
    native.resize(size_t(int64_t(w) * h * n));
    for (int32_t y = 0; y < h; ++y) {
      const auto* s = static_cast<const TRGB*>(decoded.GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* d = &native[size_t((int64_t(y) * w + x) * n)];
        if (n == 3) {
          d[0] = s[x].r;
          d[1] = s[x].g;
          d[2] = s[x].b;
        } else {
          d[0] = s[x].r;
        }
      }
    }
  } else if (pf == ie1g) {
    L.BitsAllocated = 8;
    L.BitsStored = 8;
    // Bits turn into whole bytes of 0 or 255, matching the 8 allocated and stored bits set above.
    native.resize(size_t(int64_t(w) * h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        native[size_t(int64_t(y) * w + x)] = decoded.GetPixels_ie1g(x, y) ? 255 : 0;
  } else {
    return C.Fail("DICOM: the JPEG 2000 frame does not match the image's samples");
  }
  TIEMemStream ns(native.data(), int64_t(native.size()));
  DecodeNative(&ns, L);
}

// ---------------------------------------------------------------- windows

void TDicomFrameDecoder::ComputeWindow(bool SixteenBit, int32_t BitsStored, double& Cw, double& Ww) {
  // Goes through the sources in turn: the window in C, then, if the strategy asks for it, the
  // smallest and largest pixel values or the stored bits, and last a scan of the bitmap. Each step
  // runs only while the centre or the width is unset, so the scan also serves a strategy whose
  // tags are absent.
  TIEGlobalSettings* g = GetGlobalSettings();
  const TIEDICOMWindowingStrategy strategy = g->DICOMWindowingStrategy();
  Cw = C.WindowCenter;
  Ww = C.WindowWidth;
  // A width of 0 counts as no window. Measuring the actual pixels overrides a given window only
  // for 8-bit images; 16-bit ones keep it.
  if (Ww == 0 || (!SixteenBit && strategy == iewsCalculateFromActualPixels)) Cw = Ww = IEDicomNotSet;
  auto notSet = [&] { return Cw == IEDicomNotSet || Ww == IEDicomNotSet; };
  if (notSet() && strategy == iewsUseProvidedPixelRanges && C.SmallestImagePixelValue != 2147483647 &&
      C.LargestImagePixelValue != 2147483647) {
    // Limits of 100 and 199 give centre 150 and width 100. The value 2147483647 tested above marks
    // a limit that is not set.
    Cw = (double(C.SmallestImagePixelValue) + C.LargestImagePixelValue + 1) / 2;
    Ww = double(C.LargestImagePixelValue) - C.SmallestImagePixelValue + 1;
  }
  if (notSet() && strategy == iewsCalculateFromBitsStored) {
    // 12 stored bits give centre 2048 and width 4096.
    Cw = std::ldexp(1.0, BitsStored - 1);
    Ww = std::ldexp(1.0, BitsStored);
  }
  if (notSet()) {
    int64_t lo = 2147483647, hi = 0;
    const int32_t w = W->Width(), h = W->Height();
    const int32_t mask = BitsStored >= 31 ? 0x7FFFFFFF : (1 << BitsStored) - 1;
    for (int32_t y = 0; y < h; ++y) {
      if (SixteenBit) {
        const auto* r = static_cast<const uint16_t*>(W->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
          int64_t s = r[x];
          // Signed samples get their value back from the stored bits: with 12 bits, FFF is 4095 -
          // 4096 = -1.
          if (C.PixelRepresentation == 1 && BitsStored <= 16 && (s & (int64_t(1) << (BitsStored - 1))))
            s = (s & mask) - (int64_t(1) << BitsStored);
          lo = std::min(lo, s);
          hi = std::max(hi, s);
        }
      } else {
        const auto* r = static_cast<const uint8_t*>(W->GetScanLine(y));
        // The bytes of all three colours are measured together, so one range serves the whole
        // pixel.
        const int32_t n = w * (W->PixelFormat() == ie24RGB ? 3 : 1);
        for (int32_t x = 0; x < n; ++x) {
          lo = std::min<int64_t>(lo, r[x]);
          hi = std::max<int64_t>(hi, r[x]);
        }
      }
    }
    // The scan finds stored values while the window is in rescaled units. 0 to 4095 with slope 1
    // and intercept -1024 becomes -1024 to 3071, which gives width 4096 and centre 1024.
    const double l = double(lo) * C.RescaleSlope + C.RescaleIntercept;
    const double u = double(hi) * C.RescaleSlope + C.RescaleIntercept;
    Ww = u - l + 1;
    Cw = l + Ww / 2;
  }
}

// iedrAdjust rewrites the pixels through a table. iedrSetBlackWhite touches them only for sign or
// slope and hands the window to the bitmap as black and white values. Other ranges change nothing.
void TDicomFrameDecoder::Window8() {
  if (W->IsEmpty() || (W->PixelFormat() != ie8g && W->PixelFormat() != ie24RGB)) return;
  const TIEDicomRange range = P->DICOM_Range();
  if (range != iedrAdjust && range != iedrSetBlackWhite) return;
  double cw, ww;
  ComputeWindow(false, std::min(C.BitsStored, 8), cw, ww);
  const double m = C.RescaleSlope, b = C.RescaleIntercept;
  const int32_t w = W->Width(), h = W->Height();
  const int32_t n = w * (W->PixelFormat() == ie24RGB ? 3 : 1);
  if (range == iedrAdjust) {
    // The rescaled values from lo to hi are spread over 0 to 255. Centre 128 and width 256 give 0
    // and 255; centre 40 and width 400 give -160 and 239.
    const int64_t lo = IETrunc(cw - 0.5 - (ww - 1) / 2), hi = IETrunc(cw - 0.5 + (ww - 1) / 2);
    // A width of 1 makes both bounds equal, and the 2 avoids a division by zero.
    const double d = hi - lo == 0 ? 2 : double(hi - lo);
    uint8_t lut[256];
    for (int32_t v = 0; v < 256; ++v) {
      const double x = std::clamp(v * m + b, double(lo), double(hi));
      lut[v] = uint8_t(std::clamp<int64_t>(IETrunc((x - lo) / d * 255), 0, 255));
    }
    for (int32_t y = 0; y < h; ++y) {
      auto* r = static_cast<uint8_t*>(W->GetScanLine(y));
      for (int32_t x = 0; x < n; ++x)
        r[x] = lut[r[x]];
    }
    return;
  }
  const int32_t bits = std::min(C.BitsStored, 8);
  const double hh = std::ldexp(1.0, bits - 1);
  if (C.PixelRepresentation == 1 || m != 1.0) {
    for (int32_t y = 0; y < h; ++y) {
      auto* r = static_cast<uint8_t*>(W->GetScanLine(y));
      for (int32_t x = 0; x < n; ++x) {
        // Signed bytes are moved up by hh to fit an unsigned byte: with 8 stored bits, FF is -1
        // and becomes 127.
        double v = C.PixelRepresentation == 1 ? double(int8_t(r[x])) + hh : double(r[x]);
        if (C.PixelRepresentation == 1 && v >= hh * 2) v -= hh * 2;
        r[x] = uint8_t(std::clamp<int64_t>(IETrunc(v * m), 0, 255));
      }
    }
  }
  // The intercept was not added to the pixels, so it is taken off the centre instead. For signed
  // samples the centre moves up by hh, as the samples did.
  const double offset = C.PixelRepresentation == 1 ? hh - b : -b;
  P->SetDICOM_WindowCenterOffset(offset);
  cw += offset;
  // Centre 128 and width 256 give black 0 and white 255.
  W->SetBlackValue(cw - ww / 2);
  W->SetWhiteValue(cw + ww / 2 - 1);
}

// Works on ie16g bitmaps only and deals with MONOCHROME1 itself, so its callers do not call
// InvertMono1_8 afterwards.
void TDicomFrameDecoder::Window16(int32_t BitsStored) {
  if (W->IsEmpty() || W->PixelFormat() != ie16g) return;
  const TIEDicomRange range = P->DICOM_Range();
  const bool mono1 = C.PhotometricInterpretation == "MONOCHROME1";
  const int32_t bits = std::clamp(BitsStored, 1, 16);
  const int32_t w = W->Width(), h = W->Height();
  if (range != iedrAdjust && range != iedrSetBlackWhite) return;
  const double m = C.RescaleSlope, b = C.RescaleIntercept;
  const int32_t mask = (1 << bits) - 1;
  // The inversion stays within the stored bits: with 12 of them, 100 becomes 3995. It comes before
  // ComputeWindow, so limits measured from the pixels are those of the inverted image.
  if (range == iedrSetBlackWhite && mono1)
    for (int32_t y = 0; y < h; ++y) {
      auto* r = static_cast<uint16_t*>(W->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        r[x] = uint16_t(mask - (r[x] & mask));
    }
  double cw, ww;
  ComputeWindow(true, bits, cw, ww);
  if (range == iedrAdjust) {
    const int64_t lo = IETrunc(cw - 0.5 - (ww - 1) / 2), hi = IETrunc(cw - 0.5 + (ww - 1) / 2);
    const double d = hi - lo == 0 ? 2 : double(hi - lo);
    // The result depends on Raw and on values fixed for the frame, as MapWords requires.
    MapWords(W, [&](uint16_t Raw) {
      int64_t s = Raw;
      if (C.PixelRepresentation == 1 && (s & (int64_t(1) << (bits - 1)))) s = (s & mask) - (int64_t(1) << bits);
      const double v = std::clamp(double(s) * m + b, double(lo), double(hi));
      // The window is stretched over the full 16 bits: with bounds -160 and 239, a rescaled value
      // of 40 lies at 200 / 399 of the range and gives 32849.
      uint16_t o = uint16_t(std::clamp<int64_t>(IETrunc((v - lo) / d * 65535), 0, 65535));
      // In this mode the finished grey value is inverted, after the window, and not the stored
      // sample.
      if (mono1) o = uint16_t(65535 - o);
      return o;
    });
    return;
  }
  const double hh = std::ldexp(1.0, bits - 1);
  if (!(C.PixelRepresentation == 0 && m == 1.0)) {
    MapWords(W, [&](uint16_t Raw) {
      double v;
      if (C.PixelRepresentation == 1) {
        v = double(int16_t(Raw)) + hh;
        if (v >= hh) v -= hh;
      } else {
        v = Raw;
      }
      return uint16_t(std::clamp<int64_t>(IETrunc(v * m), -32768, 65535));
    });
  }
  const double offset = C.PixelRepresentation == 1 ? hh - b : -b;
  P->SetDICOM_WindowCenterOffset(offset);
  cw += offset;
  W->SetBlackValue(cw - ww / 2);
  W->SetWhiteValue(cw + ww / 2 - 1);
}

// Goes by the tag and not by the layout's Photometric, and acts only for the two ranges that
// Window8 handles; for others the stored values stay.
void TDicomFrameDecoder::InvertMono1_8() {
  if (C.PhotometricInterpretation != "MONOCHROME1" || W->IsEmpty()) return;
  const TIEDicomRange range = P->DICOM_Range();
  if (range != iedrAdjust && range != iedrSetBlackWhite) return;
  const int32_t n = W->Width() * (W->PixelFormat() == ie24RGB ? 3 : 1);
  for (int32_t y = 0; y < W->Height(); ++y) {
    auto* r = static_cast<uint8_t*>(W->GetScanLine(y));
    for (int32_t x = 0; x < n; ++x)
      r[x] = uint8_t(255 - r[x]);
  }
}

void TDicomFrameDecoder::NormaliseFloat() {
  if (W->IsEmpty() || W->PixelFormat() != ie32f) return;
  const int32_t w = W->Width(), h = W->Height();
  // Every sample is compared with both bounds; the largest starts from the lowest float.
  double lo = DBL_MAX, hi = -DBL_MAX;
  for (int32_t y = 0; y < h; ++y) {
    const auto* r = static_cast<const float*>(W->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      lo = std::min(lo, double(r[x]));
      hi = std::max(hi, double(r[x]));
    }
  }
  const double m = C.RescaleSlope, b = C.RescaleIntercept;
  // The bounds in the rescaled units, so slope and intercept cancel out of the result.
  double a = lo * m + b, z = hi * m + b;
  // A negative slope turns the bounds round; the largest stored sample then ends at 0 and the
  // smallest at 1.
  if (a > z) std::swap(a, z);
  double range = z - a;
  // When all samples are equal the numerator below is 0, so any divisor other than zero gives 0
  // for the whole image.
  if (range == 0) range = 2.0;
  for (int32_t y = 0; y < h; ++y) {
    auto* r = static_cast<float*>(W->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      // With bounds 10 and 30, a rescaled value of 20 becomes 0.5.
      const double v = std::clamp(double(r[x]) * m + b, a, z);
      r[x] = float((v - a) / range);
    }
  }
}
