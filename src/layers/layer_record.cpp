/*
 * Stores a layer as a binary record and reads it back. A record opens with its size, version, kind
 * and GUID, goes on with the fields common to all layers and ends with the part its kind writes.
 * Saving writes a provisional size and patches it once the end is known; loading gates fields by
 * version, then uses the size to find the next record. An older layout, whose fields depend on a
 * file header version and whose pixels lie elsewhere in the stream, has its own loader. Writer and
 * reader must keep the same field order.
 */
#include "layers/layer_record.h"

#include <bit>
#include <cstring>
#include <limits>

#include "bitmap/bitmap.h"
#include "bitmap/blend.h"
#include "bitmap/ie_canvas.h"
#include "core/stream_io.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "layers/layer.h"
#include "io/layer_stream_zlib.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/streams.h"

// ---- Common part ----

namespace {

// Separates a newer format from garbage: a version above the current one but no higher than this
// asks for an update, anything beyond counts as corruption.
constexpr int32_t kMaxKnownVersion = 50000;

// Lays the GUID out as 4 + 2 + 2 + 8 = 16 bytes, the three numbers in little-endian order and the
// last eight bytes as they are, so the result does not depend on the machine's byte order.
void WriteGuid(TStream* Stream, const TGUID& g) {
  uint8_t b[16];
  IEPutLE32(b, g.D1);
  IEPutLE16(b + 4, g.D2);
  IEPutLE16(b + 6, g.D3);
  std::memcpy(b + 8, g.D4, 8);
  Stream->WriteBuffer(b, 16);
}

// Must mirror the offsets in WriteGuid: 0, 4, 6 and 8.
TGUID ReadGuid(TStream* Stream) {
  uint8_t b[16];
  Stream->ReadBuffer(b, 16);
  TGUID g;
  g.D1 = IEGetLE32(b);
  g.D2 = IEGetLE16(b + 4);
  g.D3 = IEGetLE16(b + 6);
  std::memcpy(g.D4, b + 8, 8);
  return g;
}

// Reads a string stored as a UTF-16 count and code units; the count is checked by the reader.
std::string ReadString(TStream* Stream) {
  std::string s;
  IELoadUnicodeStringFromStream(Stream, s);
  return s;
}

// Called before the version decides which fields to read, since a wrong version would shift every
// later field.
void CheckVersion(int32_t V) {
  if (V > IELayerRecordVersion && V <= kMaxKnownVersion)
    throw EIEException("Unsupported IEN file version. Update software to newer version");
  if (V < IELayerRecordMinVersion || V > kMaxKnownVersion) IERaise(IEERR_STREAM_CORRUPT, 0);
}

// Reads an int32 byte count and the bytes of a user data block into Layer's block (the old block
// is released first).
void ReadUserData(TIELayer* Layer, TStream* Stream, std::unique_ptr<uint8_t[]>& Block, int32_t& Len) {
  (void)Layer;
  // Pointer and length are cleared together first, so a failure further down leaves the layer with
  // no user data instead of a length that does not match its block.
  Block.reset();
  Len = 0;
  const int32_t n = IELayerReadI32(Stream);
  // A count of zero or less means that no bytes follow.
  if (n <= 0) return;
  // The count comes from the stream, so it is checked before memory is allocated for it.
  IELayerCheckCount(Stream, n, 1, "user data");
  auto data = std::make_unique<uint8_t[]>(size_t(n));
  Stream->ReadBuffer(data.get(), n);
  Block = std::move(data);
  Len = n;
}

} // namespace

// Writes the current layout without conditions; LayerReadCommon must read the same order for this
// version. A field added here needs a higher record version and a matching version test there, or
// existing records would be read out of step.
void LayerWriteCommon(TIELayer* L, TStream* Stream) {
  const int64_t start = Stream->Position();
  // Only holds the place: the low 32 bits of the start position stand here until SaveToStream
  // patches in the real size, which is what the reader expects.
  IELayerWriteI32(Stream, int32_t(uint32_t(uint64_t(start))));
  IELayerWriteI32(Stream, IELayerRecordVersion);
  IELayerWriteI32(Stream, int32_t(L->fKind));
  WriteGuid(Stream, L->fGuid);
  // Size and position are stored as 32-bit integers, the size through the rounding helper and the
  // position through the truncating one, so fractions do not survive a save and load.
  IELayerWriteI32(Stream, IELayerRoundI32(L->fResizedWidth));
  IELayerWriteI32(Stream, IELayerRoundI32(L->fResizedHeight));
  IELayerWriteU8(Stream, L->fVisible);
  IELayerWriteU8(Stream, L->fVisibleBox);
  IELayerWriteU8(Stream, L->fSelectable);
  IELayerWriteI32(Stream, L->fTransparency);
  IELayerWriteF64(Stream, L->fOpacity);
  IELayerWriteF64(Stream, L->fFillOpacity);
  IELayerWriteI32(Stream, IELayerTruncI32(L->fPosX));
  IELayerWriteI32(Stream, IELayerTruncI32(L->fPosY));
  IELayerWriteI32(Stream, L->fClientAreaBox.Left);
  IELayerWriteI32(Stream, L->fClientAreaBox.Top);
  IELayerWriteI32(Stream, L->fClientAreaBox.Right);
  IELayerWriteI32(Stream, L->fClientAreaBox.Bottom);
  IELayerWriteU8(Stream, L->fCropped);
  IELayerWriteU8(Stream, L->fLocked);
  IELayerWriteU8(Stream, uint8_t(L->fOperation));
  // A length without a block would make the record unreadable: it is stored as no user data.
  const bool hasData = L->fUserData && L->fUserDataLen > 0;
  IELayerWriteI32(Stream, hasData ? L->fUserDataLen : 0);
  if (hasData) Stream->WriteBuffer(L->fUserData.get(), L->fUserDataLen);
  IESaveUnicodeStringToStream(Stream, L->fName);
  IESaveUnicodeStringToStream(Stream, L->fHint);
  IESaveUnicodeStringToStream(Stream, L->fURL);
  IELayerWriteU8(Stream, L->fIsMask);
  IELayerWriteU8(Stream, L->fMaskInverted);
  IELayerWriteU8(Stream, L->fDrawOuter);
  IELayerWriteF64(Stream, L->fRotate);
  IELayerWriteF64(Stream, L->fRotateCenterX);
  IELayerWriteF64(Stream, L->fRotateCenterY);
  IELayerWriteU8(Stream, uint8_t(L->fFlip));
  IELayerWriteI32(Stream, L->fAlphaEdgeFeathering);
  IELayerWriteU8(Stream, L->fSelected);
  IELayerWriteI32(Stream, L->fGroupIndex);
  IELayerWriteU8(Stream, L->fAspectRatioLocked);
  IELayerWriteU8(Stream, L->fAntiAlias);
  IELayerWriteF64(Stream, L->fOriginalAspectRatio);
  IELayerWriteI32(Stream, L->fTag);
  IELayerWriteI32(Stream, int32_t(L->fBorderColor));
  IELayerWriteI32(Stream, L->fBorderWidth);
  IELayerWriteI32(Stream, int32_t(L->fFillColor));
  IELayerWriteI32(Stream, int32_t(L->fFillColor2));
  IELayerWriteU8(Stream, uint8_t(L->fFillGradient));
  // The first flag matches what the reader derives as "doubles" for versions from 10101 on.
  L->SoftShadow->WriteToStream(Stream, true, true);
  L->InnerGlow->WriteToStream(Stream, true, true);
  // Written for every kind, whether or not it draws text, so that the common part keeps one
  // layout; the styling object must therefore exist.
  const TIECanvasTextStyling* ts = L->fTextStyling.get();
  IELayerWriteI32(Stream, ts->BorderWidth());
  IELayerWriteI32(Stream, int32_t(ts->BorderColor));
  IELayerWriteU8(Stream, uint8_t(ts->BorderLineJoin));
  IELayerWriteI32(Stream, ts->FillTransparency1);
  IELayerWriteI32(Stream, ts->FillTransparency2);
  IELayerWriteI32(Stream, int32_t(ts->FillColor2));
  IELayerWriteU8(Stream, uint8_t(ts->FillGradient));
  IELayerWriteU8(Stream, uint8_t(L->fRulerMode));
  IELayerWriteU8(Stream, uint8_t(L->fRulerUnits));
  // One bit for each lock: border 1, font 2, size 4. Border and size locked together give 5.
  uint8_t lock = 0;
  if (L->fScaleLocking.Contains(ieslBorder)) lock |= 1;
  if (L->fScaleLocking.Contains(ieslFont)) lock |= 2;
  if (L->fScaleLocking.Contains(ieslSize)) lock |= 4;
  IELayerWriteU8(Stream, lock);
  IELayerWriteF64(Stream, L->fModifiedDate);
}

// Reads the common part and answers the record's version, which the kind's part needs for its own
// tests. A field the version lacks is not touched, so the layer keeps the value it had before.
int32_t LayerReadCommon(TIELayer* L, TStream* Stream) {
  // Kept in the layer because LoadFromStream needs it afterwards to find the record's end.
  L->fLayerSize = IELayerReadI32(Stream);
  const int32_t V = IELayerReadI32(Stream);
  CheckVersion(V);
  IELayerReadI32(Stream); // the kind: the layer object has its own
  L->fGuid = ReadGuid(Stream);
  L->fResizedWidth = IELayerReadI32(Stream);
  L->fResizedHeight = IELayerReadI32(Stream);
  L->fVisible = IELayerReadBool(Stream);
  L->fVisibleBox = IELayerReadBool(Stream);
  L->fSelectable = IELayerReadBool(Stream);
  L->fTransparency = IELayerReadI32(Stream);
  L->fOpacity = IELayerReadF64(Stream);
  // In a record below 8003 the position follows the opacity directly; reading eight bytes too many
  // here would misplace all that comes after.
  if (V >= 8003) L->fFillOpacity = IELayerReadF64(Stream);
  L->fPosX = IELayerReadI32(Stream);
  L->fPosY = IELayerReadI32(Stream);
  TRect box;
  box.Left = IELayerReadI32(Stream);
  box.Top = IELayerReadI32(Stream);
  box.Right = IELayerReadI32(Stream);
  box.Bottom = IELayerReadI32(Stream);
  L->fClientAreaBox = box;
  L->fCropped = IELayerReadBool(Stream);
  L->fLocked = IELayerReadBool(Stream);
  L->fOperation = TIERenderOperation(IELayerReadEnum(Stream, IERenderOperationCount, "layer operation"));
  ReadUserData(L, Stream, L->fUserData, L->fUserDataLen);
  L->fName = ReadString(Stream);
  // The hint precedes the URL although it needs the higher version: a record of version 10000 has
  // a URL but no hint.
  if (V >= 10100) L->fHint = ReadString(Stream);
  if (V >= 10000) L->fURL = ReadString(Stream);
  L->fIsMask = IELayerReadBool(Stream);
  if (V >= 8003) L->fMaskInverted = IELayerReadBool(Stream);
  L->fDrawOuter = IELayerReadBool(Stream);
  L->fRotate = IELayerReadF64(Stream);
  L->fRotateCenterX = IELayerReadF64(Stream);
  L->fRotateCenterY = IELayerReadF64(Stream);
  if (V >= 9000) L->fFlip = TFlipDir(IELayerReadEnum(Stream, fdNone + 1, "layer flip"));
  L->fAlphaEdgeFeathering = IELayerReadI32(Stream);
  L->fSelected = IELayerReadBool(Stream);
  L->fGroupIndex = IELayerReadI32(Stream);
  L->fAspectRatioLocked = IELayerReadBool(Stream);
  L->fAntiAlias = IELayerReadBool(Stream);
  L->fOriginalAspectRatio = IELayerReadF64(Stream);
  if (V >= 7001) L->fTag = IELayerReadI32(Stream);
  L->fBorderColor = TColor(IELayerReadI32(Stream));
  // The stored width is bounded before it reaches the layer, as the stream may hold any integer.
  L->fBorderWidth = IEBoundBorderWidth(IELayerReadI32(Stream));
  L->fFillColor = TColor(IELayerReadI32(Stream));
  L->fFillColor2 = TColor(IELayerReadI32(Stream));
  if (V >= 10000) {
    L->fFillGradient = TIEGDIPlusGradient(IELayerReadEnum(Stream, gpgBottomRight + 1, "fill gradient"));
  } else {
    // The older numbering had no "none" at 0: 8 was none, every other value one below today's.
    const int32_t g = IELayerReadEnum(Stream, gpgBottomRight, "fill gradient");
    // A stored 0 becomes ordinal 1 and a stored 3 becomes 4. The limit given to the reader is one
    // lower than in the newer branch, so that adding one cannot pass gpgBottomRight.
    L->fFillGradient = g == 8 ? gpgNone : TIEGDIPlusGradient(g + 1);
  }
  // Tells the shadow and glow readers which number format the record uses; both effects change
  // over at the same version.
  const bool doubles = V >= 10101;
  L->SoftShadow->ReadFromStream(Stream, doubles, true);
  if (V >= 9010) L->InnerGlow->ReadFromStream(Stream, doubles, true);
  if (V >= 10000) {
    TIECanvasTextStyling* ts = L->fTextStyling.get();
    ts->SetBorderWidth(IELayerReadI32(Stream));
    ts->BorderColor = TColor(IELayerReadI32(Stream));
    ts->BorderLineJoin = TIECanvasPenLineJoin(IELayerReadEnum(Stream, ieljMiterClipped + 1, "text border join"));
    ts->FillTransparency1 = IELayerReadI32(Stream);
    ts->FillTransparency2 = IELayerReadI32(Stream);
    ts->FillColor2 = TColor(IELayerReadI32(Stream));
    ts->FillGradient = TIEGDIPlusGradient(IELayerReadEnum(Stream, gpgBottomRight + 1, "text fill gradient"));
  }
  if (V >= 10101) {
    L->fRulerMode = TIERulerMode(IELayerReadEnum(Stream, iermLabel + 1, "ruler mode"));
    L->fRulerUnits = TIEUnits(IELayerReadEnum(Stream, ieuMiles + 1, "ruler units"));
  }
  if (V >= 11310) {
    const uint8_t lock = IELayerReadU8(Stream);
    TIEScaleLocking s;
    if (lock & 1) s.Include(ieslBorder);
    if (lock & 2) s.Include(ieslFont);
    if (lock & 4) s.Include(ieslSize);
    L->fScaleLocking = s;
  } else if (V >= 10310) {
    // Versions from 10310 up to 11309 have a byte here too. It is read and dropped to keep the
    // stream in step, and the layer's scale locking stays as it was.
    IELayerReadU8(Stream);
  }
  // Starts with the layer's present date, which remains in force for records below 11450 that
  // carry none.
  TDateTime stored = L->fModifiedDate;
  if (V >= 11450) stored = IELayerReadF64(Stream);
  L->LayerChange(false, true);
  // The change mark must not overwrite the date the record carries.
  L->fModifiedDate = stored;
  return V;
}

// ---- The record's frame ----

namespace {

// Patches the size of the record that began at Start into its size field, leaves the stream at
// the record's end and answers the size.
int32_t PatchRecordSize(TStream* Stream, int64_t Start) {
  // Needs a seekable stream. A record from 1000 to 1250 gets 250 written at 1000, and the stream
  // then stands at 1250 again, ready for the next record.
  const int64_t end = Stream->Position();
  const int64_t size = end - Start;
  if (size < 0 || size > std::numeric_limits<int32_t>::max())
    throw EIEException("Layer record too large: " + std::to_string(size) + " bytes");
  Stream->SetPosition(Start);
  IELayerWriteI32(Stream, int32_t(size));
  Stream->SetPosition(Start + size);
  return int32_t(size);
}

// The size field says where the next record starts: inside the stream and past what was read (a
// newer writer may have added fields this reader skips), unless the kind read ahead.
void SeekRecordEnd(TStream* Stream, int64_t Start, int32_t Size, bool ReadAhead) {
  // Summed in 64 bits, so a large size field cannot overflow.
  const int64_t end = Start + int64_t(Size);
  const int64_t size = Stream->Size();
  // A negative stream size counts as unknown and skips the test against the end. For a record at
  // 1000 with size 250, having read to 1240 is fine and moves on to 1250; having read to 1260 is
  // corruption unless the kind read ahead.
  if (Size <= 0 || (size >= 0 && end > size) || (!ReadAhead && end < Stream->Position()))
    IELayerRaiseCorrupt("layer record size " + std::to_string(Size));
  Stream->SetPosition(end);
}

// Gives a flag its value back on the way out, exceptions included.
struct TFlagRestore {
  // Flag is a reference to the live variable and Value a copy taken at construction, so
  // initialising both from the same variable saves its state.
  bool& Flag;
  const bool Value;
  ~TFlagRestore() { Flag = Value; }
};

} // namespace

// The size can be patched only after the kind's part is written. The start is taken after Update,
// directly before the first byte of the record.
void TIELayer::SaveToStream(TStream* Stream, bool MetaOnly, int32_t CompressionFormat) {
  PrepareRecord();
  // Kinds with derived geometry settle it first, so the stored box matches their stored points.
  Update();
  const int64_t start = Stream->Position();
  LayerWriteCommon(this, Stream);
  SaveKindPart(Stream, MetaOnly, CompressionFormat);
  fLayerSize = PatchRecordSize(Stream, start);
}

// Reads the common part, then the kind's part, checks the record's end and only then commits. An
// exception leaves fields already read in the layer, but the kind's commit step does not run.
void TIELayer::LoadFromStream(TStream* Stream) {
  PrepareRecord();
  const int64_t start = Stream->Position();
  // Looks ahead at the version for kinds that exist only from a certain version on, then goes back
  // to the start. An older record is thus refused before any field of the layer changes.
  if (const int32_t first = FirstRecordVersion(); first > 0) {
    IELayerReadI32(Stream);
    const int32_t stored = IELayerReadI32(Stream);
    Stream->SetPosition(start);
    if (stored < first) throw EIEException("Unexpected version");
  }
  const TFlagRestore restore{fUpdating, fUpdating};
  // LayerReadCommon ends with a LayerChange call, so the flag is raised beforehand unless the kind
  // wants its owner told. For the kind's part it is raised in either case.
  if (!TellsOwnerOnRead()) fUpdating = true;
  const int32_t version = LayerReadCommon(this, Stream);
  fUpdating = true;
  const TIEKindPartRead part = LoadKindPart(Stream, version);
  // Comes before the commit, so a record with an impossible size does not get its kind's part
  // applied.
  SeekRecordEnd(Stream, start, fLayerSize, part.ReadAhead);
  if (part.Commit) part.Commit();
  SetModified(false);
}

// Reads the 28 bytes at the front of a record (three 4-byte integers and the GUID) without needing
// a layer object, for example to learn which kind to create. The version is not checked here.
void IEReadLayerHeader(TStream* Stream, bool SeekBack, int32_t& Size, TGUID& Guid, TIELayerKind& Kind) {
  const int64_t start = Stream->Position();
  Size = IELayerReadI32(Stream);
  IELayerReadI32(Stream); // version
  const int32_t kind = IELayerReadI32(Stream);
  // Only the low byte is the kind: a stored 0x0102 gives 2.
  Kind = TIELayerKind(kind & 0xFF);
  Guid = ReadGuid(Stream);
  // Without SeekBack the stream stays just after the GUID, which is not where LoadFromStream can
  // start.
  if (SeekBack) Stream->SetPosition(start);
}

// ---- Legacy records ----

namespace {

// Loads the raw dump of Bytes (plain or zlib) into Bitmap.
void LoadRawInto(TIEBitmap* Bitmap, TStream* Stream, int32_t FileFormat) {
  // The pixel block is a byte count followed by that many bytes; a count of zero leaves an empty
  // buffer for the bitmap loader to judge.
  const int32_t len = IELayerReadI32(Stream);
  IELayerCheckCount(Stream, len, 1, "layer pixel data");
  std::vector<uint8_t> data(size_t(len > 0 ? len : 0));
  if (len > 0) Stream->ReadBuffer(data.data(), len);
  bool ok;
  if (FileFormat == IELayersZlibPixels) {
    TMemoryStream raw;
    IELayerInflate(data.data(), int64_t(data.size()), &raw);
    // Inflating leaves the position at the end of the written data, so it is set back before the
    // bitmap reads.
    raw.SetPosition(0);
    ok = Bitmap->LoadRAWFromBufferOrStream(nullptr, 0, &raw);
  } else {
    ok = Bitmap->LoadRAWFromBufferOrStream(data.data(), int64_t(data.size()), nullptr);
  }
  if (!ok) IELayerRaiseCorrupt("layer pixel data");
}

// How deep layer images may hold layered files of their own.
constexpr int32_t kMaxLegacyImageNesting = 4;

} // namespace

// Reads the older layout, where HdrVersion decides which fields are present; absent ones keep the
// layer's values. The pixels are not stored inline: the fields end with a position, and the stream
// returns to just after it once the image is loaded.
void LoadFromLegacyStream(TIELayer* L, TStream* Stream, int32_t HdrVersion, int32_t FileFormat) {
  if (!L->fOwner) throw EIEException("Owner not assigned");
  L->fVisible = IELayerReadBool(Stream);
  L->fVisibleBox = IELayerReadBool(Stream);
  L->fTransparency = IELayerReadI32(Stream);
  if (HdrVersion >= 7) L->fOpacity = IELayerReadF64(Stream);
  L->fPosX = IELayerReadI32(Stream);
  L->fPosY = IELayerReadI32(Stream);
  L->fCropped = IELayerReadBool(Stream);
  L->fLocked = IELayerReadBool(Stream);
  L->Magnify.Enabled = IELayerReadBool(Stream);
  L->Magnify.Rate = IELayerReadF64(Stream);
  L->Magnify.Style = TIEMagnifyStyle(IELayerReadEnum(Stream, iemEllipse + 1, "magnifier style"));
  if (HdrVersion >= 3)
    L->Magnify.Source = TIEMagnifySource(IELayerReadEnum(Stream, iemCanvas + 1, "magnifier source"));
  L->fOperation = TIERenderOperation(IELayerReadEnum(Stream, IERenderOperationCount, "layer operation"));
  const int32_t w = IELayerReadI32(Stream);
  const int32_t h = IELayerReadI32(Stream);
  // Both dimensions are read before either is applied, as they are adjacent in the stream.
  L->SetWidthD(w);
  L->SetHeightD(h);
  if (HdrVersion >= 3) {
    L->fResampleFilter = TResampleFilter(IELayerReadEnum(Stream, rfWICCubicHQ + 1, "resample filter"));
    L->fUseResampleFilter = IELayerReadBool(Stream);
    // The name is an ANSI string in this layout, unlike the UTF-16 strings of the newer records.
    IELoadAnsiStringFromStream(Stream, L->fName);
    ReadUserData(L, Stream, L->fUserData, L->fUserDataLen);
    L->fIsMask = IELayerReadBool(Stream);
  }
  if (HdrVersion >= 4) L->fSelectable = IELayerReadBool(Stream);
  if (HdrVersion >= 6) L->fDrawOuter = IELayerReadBool(Stream);
  if (HdrVersion >= 8) L->fAlphaEdgeFeathering = IELayerReadI32(Stream);
  if (HdrVersion >= 9) {
    L->fRotateCenterX = IELayerReadF64(Stream);
    L->fRotateCenterY = IELayerReadF64(Stream);
    L->fRotate = IELayerReadF64(Stream);
    L->fGroupIndex = IELayerReadI32(Stream);
    L->fSelected = IELayerReadBool(Stream);
  }
  // This layout stores no client area, so one left from earlier use of the layer is cleared.
  L->fClientAreaBox = TRect{};
  const uint32_t lo = uint32_t(IELayerReadI32(Stream));
  const uint32_t hi = uint32_t(IELayerReadI32(Stream));
  // The position is stored low half first. Going through uint32_t prevents sign extension: low 16
  // and high 1 give 4294967312.
  const uint64_t P = (uint64_t(hi) << 32) | lo;
  // Remembered because loading the image moves the stream to another place.
  const int64_t Q = Stream->Position();
  const int64_t size = Stream->Size();
  // The test of the high half catches positions that would turn negative as int64_t. Neither test
  // is made when the stream does not know its size.
  if (size >= 0 && (P > uint64_t(size) || hi >= 0x80000000u))
    IELayerRaiseCorrupt("layer image position " + std::to_string(P) + " beyond the stream's " +
                        std::to_string(size) + " bytes");
  TIEBitmap* bitmap = L->Kind() == ielkImage ? static_cast<TIEImageLayer*>(L)->Bitmap() : nullptr;
  if (!bitmap) IELayerRaiseCorrupt("legacy record of a layer without a bitmap");
  Stream->SetPosition(int64_t(P));
  if (FileFormat == IELayersZlibPixels || FileFormat == IELayersRawPixels) {
    LoadRawInto(bitmap, Stream, FileFormat);
  } else {
    // A layer's image stored as a layered file loads layers again, which may point back at the
    // same bytes: a damaged file must not recurse without end.
    static thread_local int32_t nesting = 0;
    // Depths 0 to 3 may go on, so four levels can be open at once on a thread and a fifth raises.
    if (nesting >= kMaxLegacyImageNesting) IELayerRaiseCorrupt("layer images nested in layered files");
    ++nesting;
    // The destructor lowers the count on every way out, exceptions included; otherwise one damaged
    // file would use up the levels for later loads on the same thread.
    struct TLeave {
      ~TLeave() { --nesting; }
    } leave;
    auto io = TVevozAdIO::CreateFromBitmap(bitmap);
    // Has to be set before the load, since it governs how the mask's pixels are taken over.
    if (L->fIsMask) io->SetNativePixelFormat(true);
    if (!io->LoadFromStream(Stream, FileFormat)) IELayerRaiseCorrupt("layer image");
  }
  L->fModified = false;
  // Back to the byte after the position field, where the caller can continue with the next record.
  Stream->SetPosition(Q);
}
