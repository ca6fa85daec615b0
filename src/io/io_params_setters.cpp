// TIOParams: the setters that write more than their own field, the indexed values and the
// DICOM transfer syntax.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "core/lists.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "platform/rtl/sysutils.h"

// ---- Size and resolution ----

void TIOParams::SetWidth(int32_t v) {
  // Overwrites any load-to width stored earlier, so a caller that wants the two to differ has to
  // set the load-to width after this call.
  fWidth = v;
  fLoadToWidth = v;
}

void TIOParams::SetHeight(int32_t v) {
  fHeight = v;
  fLoadToHeight = v;
}

void TIOParams::SetDpiX(int32_t v) {
  fDpiX = v;
  // An explicit resolution ends the default state. SetDefaultDpi goes through this setter too and
  // has to raise the flag again afterwards.
  fDpiIsDefault = false;
  fEXIF_XResolution = v;
  // The owner is told last, when the resolution, the flag and the EXIF copy already agree. Without
  // an owner the call is skipped.
  if (IIEIOParamsOwner* io = OwnerIO()) io->IOParamsDpiChanged();
}

void TIOParams::SetDpiY(int32_t v) {
  fDpiY = v;
  fDpiIsDefault = false;
  fEXIF_YResolution = v;
  if (IIEIOParamsOwner* io = OwnerIO()) io->IOParamsDpiChanged();
}

void TIOParams::SetDpi(int32_t v) {
  // Each axis notifies the owner separately, so during the first notification the vertical
  // resolution still holds its previous value.
  SetDpiX(v);
  SetDpiY(v);
}

void TIOParams::SetDefaultDpi() {
  const TIEGlobalSettings* gs = GetGlobalSettings();
  SetDpiX(gs->DefaultDpiX());
  SetDpiY(gs->DefaultDpiY());
  // Must stay after both setters, since each of them clears the flag. Owner notifications sent
  // from those setters therefore still see it as false.
  fDpiIsDefault = true;
}

namespace {
// The resolution as whole dots per inch: truncated toward zero, held to the Integer range.
int32_t DpiOf(double v) {
  // The clamp works on 64 bits before narrowing, so 3000000000.0 becomes 2147483647 instead of
  // wrapping, and 72.9 becomes 72.
  const int64_t t = IETrunc(v);
  return int32_t(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}
} // namespace

void TIOParams::SetEXIF_XResolution(double v) {
  SetDpiX(DpiOf(v));
  // SetDpiX has just put the whole number into the EXIF field, so the exact value is restored
  // here. For 72.5, fDpiX ends as 72 and fEXIF_XResolution as 72.5. Swapping the two lines would
  // lose the fraction.
  fEXIF_XResolution = v;
}

void TIOParams::SetEXIF_YResolution(double v) {
  SetDpiY(DpiOf(v));
  fEXIF_YResolution = v;
}

// ---- Page index and count, shared by every format ----

void TIOParams::SetImageIndex(int32_t v) {
  // The index is stored as given, with no check against the image count.
  fImageIndex = v;
  fTIFF_ImageIndex = v;
  fGIF_ImageIndex = v;
  fICO_ImageIndex = v;
  fCUR_ImageIndex = v;
}

void TIOParams::SetImageCount(int32_t v) {
  fImageCount = v;
  fTIFF_ImageCount = v;
  fGIF_ImageCount = v;
  fAVI_FrameCount = v;
  fMEDIAFILE_FrameCount = v;
}

// ---- Flags that travel together ----

void TIOParams::SetEnableAdjustOrientation(bool v) {
  fEnableAdjustOrientation = v;
  fTIFF_EnableAdjustOrientation = v;
  fJPEG_EnableAdjustOrientation = v;
}

void TIOParams::SetGetThumbnail(bool v) {
  fGetThumbnail = v;
  fJPEG_GetExifThumbnail = v;
  fRAW_GetExifThumbnail = v;
  fIEN_GetThumbnail = v;
}

// Writes back to the general flag but leaves the RAW and IEN flags alone, whereas SetGetThumbnail
// sets all four.
void TIOParams::SetJPEG_GetExifThumbnail(bool v) {
  fJPEG_GetExifThumbnail = v;
  fGetThumbnail = v;
}

void TIOParams::SetTIFF_Orientation(int32_t v) {
  // Both orientation setters write the two fields directly. If each called the other instead, they
  // would recurse without end.
  fTIFF_Orientation = v;
  fEXIF_Orientation = v;
}

void TIOParams::SetEXIF_Orientation(int32_t v) {
  fEXIF_Orientation = v;
  fTIFF_Orientation = v;
}

void TIOParams::IE_UpdateIENProps(int32_t Ver, int32_t LayerCnt) {
  fIEN_Version = Ver;
  fIEN_LayerCount = LayerCnt;
}

// ---- EXIF values that keep the present-tag list ----

void TIOParams::SetTaggedValue(int32_t Tag, bool IsUnset) {
  TIEIntegerList* tags = fEXIF_Tags.get();
  if (IsUnset) {
    // Walks backwards because Delete moves later items down: with the tag at positions 1 and 2, a
    // forward loop would skip the second. Going on to the start removes duplicates as well.
    for (int32_t i = tags->Count() - 1; i >= 0; --i)
      if (tags->GetItem(i) == Tag) tags->Delete(i);
  } else if (tags->IndexOf(Tag) < 0) {
    // Reached only when the tag is absent, so setting a value repeatedly lists its tag once.
    tags->Add(Tag);
  }
}

// Builds a setter that stores the value and then updates the tag list. Unset is converted to T
// first, so the comparison is made in the field's own type; assigning the unset value removes the
// tag.
#define IE_DEFINE_TAGGED(T, Name, Unset, Tag)                                                                \
  void TIOParams::Set##Name(T v) {                                                                           \
    f##Name = v;                                                                                             \
    SetTaggedValue(Tag, v == T(Unset));                                                                      \
  }
IE_IOPARAMS_EXIF_TAGGED(IE_DEFINE_TAGGED)
#undef IE_DEFINE_TAGGED

// ---- Indexed values: an index outside the array is answered with the unset value and a write
//      to it is dropped, so a file with more values than the tag allows cannot reach past it ----

#define IE_DEFINE_ARRAY(T, Name, Len, Unset)                                                                 \
  T TIOParams::Name(int32_t index) const {                                                                   \
    return index >= 0 && index < Len ? f##Name[size_t(index)] : T(Unset);                                    \
  }                                                                                                          \
  void TIOParams::Set##Name(int32_t index, T v) {                                                            \
    if (index >= 0 && index < Len) f##Name[size_t(index)] = v;                                               \
  }
IE_IOPARAMS_EXIF_ARRAYS(IE_DEFINE_ARRAY)
#undef IE_DEFINE_ARRAY

double TIOParams::RAW_UserWhiteBalance(int32_t index) const {
  // Valid indexes are 0 to 3; any other reads as 0.0.
  return index >= 0 && index <= 3 ? fRAW_UserWhiteBalance[size_t(index)] : 0.0;
}

void TIOParams::SetRAW_UserWhiteBalance(int32_t index, double v) {
  if (index >= 0 && index <= 3) fRAW_UserWhiteBalance[size_t(index)] = v;
}

// ---- DICOM transfer syntax ----

namespace {
// The position in this table is the numeric value of TIEDicomCompression, in both directions:
// entry 1 is "1.2.840.10008.1.2.1" and is returned as TIEDicomCompression(1). Reordering the table
// or the enum alone would pair syntaxes with the wrong UIDs.
const char* const kTransferSyntax[] = {
    "1.2.840.10008.1.2",      "1.2.840.10008.1.2.1",    "1.2.840.10008.1.2.2",    "1.2.840.10008.1.2.5",
    "1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51",
    "1.2.840.10008.1.2.4.91", "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.100"};
constexpr int32_t kTransferSyntaxCount = int32_t(std::size(kTransferSyntax));

} // namespace

TIEDicomCompression TIOParams::DICOM_Compression() const {
  if (fDICOM_Tags) {
    // When tags exist, their transfer syntax takes precedence over the stored field. Trimming
    // keeps surrounding blanks from defeating the exact comparison.
    const std::string uid = Trim(fDICOM_Tags->GetTagString(0x0002, 0x0010));
    for (int32_t i = 0; i < kTransferSyntaxCount; ++i)
      if (uid == kTransferSyntax[i]) return TIEDicomCompression(i);
  }
  // Fallback when there is no tag set, or when its UID is empty or not in the table.
  return fDICOM_Compression;
}

void TIOParams::SetDICOM_Compression(TIEDicomCompression v) {
  fDICOM_Compression = v;
  // The range check guards the table lookup: a value without an entry is kept in the field only,
  // and no UID is written.
  if (fDICOM_Tags && v >= 0 && v < kTransferSyntaxCount)
    fDICOM_Tags->SetTagString(0x0002, 0x0010, kTransferSyntax[v], true);
}

TIEDicomTags* TIOParams::DICOM_Tags() {
  // The tag set is created on first request, and this object keeps ownership of the returned
  // pointer.
  if (!fDICOM_Tags) {
    fDICOM_Tags = std::make_unique<TIEDicomTags>();
    // Copies the compression chosen earlier into the new tags. It has to follow the creation,
    // because SetDICOM_Compression writes the UID only when the tag set exists.
    SetDICOM_Compression(fDICOM_Compression);
  }
  return fDICOM_Tags.get();
}
