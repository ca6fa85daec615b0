// TIOParams: life cycle, defaults, resets, metadata queries and the lazily created members.
#include "io/io_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitmap/bitmap.h"
#include "bitmap/icc.h"
#include "core/dictionary.h"
#include "core/lists.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "core/utility.h"
#include "platform/rtl/string_list.h"

// Builds, resets and queries the parameters of one image. Construction creates the containers that
// live as long as the object, then runs the full reset, which clears them without null checks, so
// any new container of that kind must exist before that call. Imaging annotations, DICOM tags and
// ICC profiles are instead made on first request and freed by resets, so pointers to them must not
// be kept across one. Resets write many fields directly because the setters also change coupled
// values. XMP text is stored at once but parsed into the dictionary only when that is next
// requested.
TIOParams::TIOParams(TObject* AttachTo) {
  if (dynamic_cast<TIEBitmap*>(AttachTo) || dynamic_cast<IIEIOParamsOwner*>(AttachTo)) fAttachedTo = AttachTo;
  fDict = std::make_unique<TIEDictionary>();
  fJPEG_MarkerList = std::make_unique<TIEMarkerList>();
  fIPTC_Info = std::make_unique<TIEIPTCInfoList>();
  fVevozAdAnnot = std::make_unique<TIEVevozAdAnnot>(this);
  fEXIF_MakerNote = std::make_unique<TIETagsHandler>();
  fEXIF_Tags = std::make_unique<TIEIntegerList>();
  fGIF_Comments = std::make_unique<TStringList>();
  fPNG_TextKeys = std::make_unique<TStringList>();
  fPNG_TextValues = std::make_unique<TStringList>();
  fPXM_Comments = std::make_unique<TStringList>();
  SetDefaultParams();
}

TIOParams::~TIOParams() = default;

TObject* TIOParams::VevozAdIO() const {
  return OwnerIO() ? fAttachedTo : nullptr;
}

// A cross-cast: the interface is not derived from TObject, so only the run-time type can tell. A
// null owner or a plain bitmap gives null.
IIEIOParamsOwner* TIOParams::OwnerIO() const {
  return dynamic_cast<IIEIOParamsOwner*>(fAttachedTo);
}

// ---- Defaults ----

void TIOParams::ApplyDefaultDpi() { SetDefaultDpi(); }

void TIOParams::SetDefaultParams() {
  // Read once: the settings may change while a codec runs, the three flags must agree.
  const TIOParamDefaults def = GetGlobalSettings()->IOParamDefaults();

  fDict->Clear();
  FreeColorMap();

  // Size of the owner's image, as plain stores (LoadTo* are zeroed with the plain fields).
  if (IIEIOParamsOwner* io = OwnerIO()) {
    // The owner may raise while it supplies its bitmap; the reset must still complete, so the size
    // falls back to 0 x 0. Without a bitmap the previous size stays.
    try {
      if (TIEBitmap* bmp = io->IOParamsBitmap()) {
        fWidth = bmp->Width();
        fHeight = bmp->Height();
      }
    } catch (...) {
      fWidth = fHeight = 0;
    }
  } else if (auto* bmp = dynamic_cast<TIEBitmap*>(fAttachedTo)) {
    try {
      fWidth = bmp->Width();
      fHeight = bmp->Height();
    } catch (...) {
      fWidth = fHeight = 0;
    }
  }
  // A bitmap keeps the resolution it had; everything else starts from the settings.
  if (!dynamic_cast<TIEBitmap*>(fAttachedTo)) ApplyDefaultDpi();
  // Through the setter, so that the TIFF, GIF, ICO and CUR indexes return to 0 together with the
  // general one.
  SetImageIndex(0);
  SetImageCount(0);

#define IE_SET_DEFAULT(T, Name, Def) f##Name = Def;
  IE_IOPARAMS_PLAIN(IE_SET_DEFAULT)
#undef IE_SET_DEFAULT
  fSampleFormFromLoad = false;
  fEnableAdjustOrientation = def.EnableAdjustOrientation;
  fGetThumbnail = false;
  fJPEG_GetExifThumbnail = false;
  fTIFF_Orientation = 1;
  fTGA_Date = Date();
  fRAW_UserWhiteBalance = {};
  fIEN_LayerCount = 0;
  fIEN_Version = 0;
  fDICOM_Compression = iedcUncompressed;

  fGIF_Comments->Clear();
  fJPEG_MarkerList->Clear();
  fPNG_TextKeys->Clear();
  fPNG_TextValues->Clear();
  // Freed rather than cleared: DICOM_Tags_Assigned answers false again and the next getter call
  // builds a new set.
  fDICOM_Tags.reset();
  fIPTC_Info->Clear();
  fImagingAnnot.reset();
  fVevozAdAnnot->Clear();
  fPXM_Comments->Clear();
  // The marker list is already empty here, so the marker search inside finds nothing to delete.
  ResetEXIF();
  fInputICCProfile.reset();
  fOutputICCProfile.reset();
  fDefaultICCProfile.reset();
  // A plain store: the pending merge flag and Dict stay as they are.
  fXMP_Info.clear();
}

// Returns the EXIF group to its unset values, which come from the field lists, so a field added
// there is reset without a change here. DpiX, DpiY and TIFF_Orientation keep their values.
void TIOParams::ResetEXIF() {
  fEXIF_Tags->Clear();
  fEXIF_Bitmap.reset();
#define IE_RESET_EXIF(T, Name, Unset) f##Name = Unset;
  IE_IOPARAMS_EXIF(IE_RESET_EXIF)
#undef IE_RESET_EXIF
#define IE_RESET_TAGGED(T, Name, Unset, Tag) f##Name = Unset;
  IE_IOPARAMS_EXIF_TAGGED(IE_RESET_TAGGED)
#undef IE_RESET_TAGGED
#define IE_RESET_ARRAY(T, Name, Len, Unset) f##Name.fill(Unset);
  IE_IOPARAMS_EXIF_ARRAYS(IE_RESET_ARRAY)
#undef IE_RESET_ARRAY
  fEXIF_Orientation = 0;
  // Direct stores: SetEXIF_XResolution(0) would also set DpiX to 0.
  fEXIF_XResolution = 0;
  fEXIF_YResolution = 0;
  fEXIF_MakerNote->Clear();
  fEXIF_ExtraTags.clear();

  // The EXIF block kept among the JPEG markers is stale now.
  TIEMarkerList* ml = fJPEG_MarkerList.get();
  for (int32_t i = 0; i < ml->Count(); ++i) {
    // 0xE1 is APP1, which carries EXIF but also XMP, so the type alone does not decide. Blocks
    // under 4 bytes cannot hold the signature.
    if (ml->GetMarkerType(i) != 0xE1 || ml->GetMarkerLength(i) < 4) continue;
    const uint8_t* d = ml->GetMarkerData(i);
    const size_t len = ml->GetMarkerLength(i);
    // The signature ends at the first zero byte, or at the block's end if there is none, so the
    // search stays inside the data. "Exif" followed by two zeros gives 4 and matches; an XMP block
    // starts with a longer text and is kept.
    const size_t textLen = std::find(d, d + len, uint8_t(0)) - d;
    if (textLen == 4 && std::memcmp(d, "Exif", 4) == 0) {
      // Deleting shifts the later markers down, which is harmless only because the loop ends here.
      ml->DeleteMarker(i);
      break;
    }
  }
}

void TIOParams::ResetInfo(TIEMetaInfoItems ResetItems) {
  const bool all = ResetItems.Empty();
  auto has = [&](TIEMetaInfoItem i) { return all || ResetItems.Contains(i); };
  if (has(ierIPTC)) fIPTC_Info->Clear();
  if (has(ierAnnotations)) {
    fImagingAnnot.reset();
    fVevozAdAnnot->Clear();
  }
  // ICC chunks go only when the profile is reset too: {ierJPEGMarkers} keeps type 0xE2, while
  // {ierJPEGMarkers, ierICC} or the empty set removes every marker.
  if (has(ierJPEGMarkers)) {
    if (has(ierICC))
      fJPEG_MarkerList->Clear();
    else
      fJPEG_MarkerList->ClearExcept({0xE2}); // the ICC profile chunks stay with the profile
  }
  if (has(ierEXIF)) ResetEXIF();
  if (has(ierDicomTags)) {
    fDICOM_Tags.reset();
    // Slope 1 and intercept 0 leave pixel values unchanged when the rescale is applied.
    fDICOM_RescaleIntercept = 0;
    fDICOM_RescaleSlope = 1.0;
    fDICOM_WindowCenter = 0;
    fDICOM_WindowWidth = 0;
  }
  if (has(ierOtherTextMeta)) {
    fGIF_Comments->Clear();
    fPNG_TextKeys->Clear();
    fPNG_TextValues->Clear();
    fPXM_Comments->Clear();
    // Wider than the test in ContainsInfo: PS_Title, RAW_Camera and the PDF dates and version are
    // cleared here but do not count as text there.
    for (std::string* s : {&fTIFF_DocumentName, &fTIFF_ImageDescription, &fTIFF_PageName, &fTGA_Descriptor,
                           &fTGA_Author, &fTGA_ImageName, &fIEN_Description, &fPS_Title, &fPDF_Title,
                           &fPDF_Author, &fPDF_Subject, &fPDF_Keywords, &fPDF_Creator, &fPDF_Producer,
                           &fPDF_CreateDate, &fPDF_ModifyDate, &fPDF_FileVersion, &fRAW_Camera})
      s->clear();
    fWIC_CodecInfo = TIEWicCodecInfo();
  }
  // The setter, unlike a plain clear, also empties the "XMP" dictionary entry and cancels a
  // pending merge.
  if (has(ierXMP)) SetXMP_Info("");
  if (has(ierICC)) fInputICCProfile.reset();
}

TIEMetaInfoItems TIOParams::ContainsInfo() {
  TIEMetaInfoItems r;
  // Tests the member itself, since ImagingAnnot() would create the object just by asking.
  if (!fVevozAdAnnot->IsEmpty() || (fImagingAnnot && fImagingAnnot->ObjectsCount() > 0))
    r.Include(ierAnnotations);
  // A lone tag is the transfer syntax the parameters write themselves.
  if (fDICOM_Tags && fDICOM_Tags->Count() > 1) r.Include(ierDicomTags);
  if (fEXIF_HasEXIFData) r.Include(ierEXIF);
  // Existence is enough, even for an empty profile. Calling InputICCProfile() creates one, so
  // check InputICCProfile_Assigned() first.
  if (fInputICCProfile) r.Include(ierICC);
  if (fIPTC_Info->Count() > 0) r.Include(ierIPTC);
  const TIEMarkerList* ml = fJPEG_MarkerList.get();
  if (ml->Count() >= 2 || (ml->Count() == 1 && ml->GetMarkerType(0) != 0xE2)) r.Include(ierJPEGMarkers);
  if (!fXMP_Info.empty()) r.Include(ierXMP);
  bool text;
  // For a PDF only its own document fields count; text left in the GIF, PNG, PXM, TIFF, TGA or IEN
  // fields is ignored.
  if (fFileType == iofPDF) {
    text = !(fPDF_Title.empty() && fPDF_Author.empty() && fPDF_Subject.empty() && fPDF_Keywords.empty() &&
             fPDF_Creator.empty() && fPDF_Producer.empty());
  } else {
    text = fGIF_Comments->Count() > 0 || fPNG_TextKeys->Count() > 0 || fPNG_TextValues->Count() > 0 ||
           fPXM_Comments->Count() > 0 || !fTIFF_DocumentName.empty() || !fTIFF_ImageDescription.empty() ||
           !fTIFF_PageName.empty() || !fIEN_Description.empty() || !fTGA_Descriptor.empty() ||
           !fTGA_Author.empty() || !fTGA_ImageName.empty();
  }
  if (text) r.Include(ierOtherTextMeta);
  return r;
}

TIEMetaInfoItems TIOParams::SupportsInfo() const {
  return IEFileFormatMetaInfo(fFileType);
}

double TIOParams::EXIF_GPSLatitude() const {
  return IEGPSToDecimalDegrees(fEXIF_GPSLatitudeRef, fEXIF_GPSLatitudeDegrees, fEXIF_GPSLatitudeMinutes,
                               fEXIF_GPSLatitudeSeconds);
}

double TIOParams::EXIF_GPSLongitude() const {
  return IEGPSToDecimalDegrees(fEXIF_GPSLongitudeRef, fEXIF_GPSLongitudeDegrees, fEXIF_GPSLongitudeMinutes,
                               fEXIF_GPSLongitudeSeconds);
}

// Only ever raises the flag; ResetInfo or ResetEXIF is the way to start again.
void TIOParams::CheckHasEXIFData() {
  if (fEXIF_HasEXIFData) return;
  int count = 0;
  for (const std::string* s : {&fEXIF_Make, &fEXIF_Model, &fEXIF_Software, &fEXIF_LensMake, &fEXIF_LensModel,
                               &fEXIF_LensSerialNumber, &fEXIF_DateTime, &fEXIF_Artist})
    if (!s->empty()) ++count;
  auto filled = [](int64_t v) { return v != 0 && v != -1; };
  if (filled(fEXIF_FocalLengthIn35mmFilm)) ++count;
  if (filled(fEXIF_MeteringMode)) ++count;
  // Rounded before the test, so 4.25 becomes 4 and counts, while 0.3 becomes 0 and does not.
  if (filled(int64_t(IERound(fEXIF_FocalLength)))) ++count;
  if (filled(int64_t(IETrunc(EXIF_GPSLatitude())))) ++count;
  if (filled(int64_t(IETrunc(EXIF_GPSLongitude())))) ++count;
  if (!EXIF_MaxApertureValue2().empty()) ++count;
  if (!EXIF_ApertureValue2().empty()) ++count;
  // For example make, model, software, date and a focal length of 4.25 reach 5; without the date
  // the flag stays false.
  if (count >= 5) fEXIF_HasEXIFData = true;
}

// ---- Colour map ----

void TIOParams::InitColorMap(int32_t cnt, const TRGB* SourceMap) {
  // Emptying first makes resize zero every entry, so no old colours survive when SourceMap is
  // null. SourceMap must therefore not point into this map.
  fColorMap.clear();
  if (cnt < 1) return;
  fColorMap.resize(size_t(cnt));
  if (SourceMap) std::memcpy(fColorMap.data(), SourceMap, size_t(cnt) * sizeof(TRGB));
}

// ---- Lazily created members ----

TIEImagingAnnot* TIOParams::ImagingAnnot() {
  if (!fImagingAnnot) fImagingAnnot = std::make_unique<TIEImagingAnnot>(this);
  return fImagingAnnot.get();
}

TIEICC* TIOParams::InputICCProfile() {
  if (!fInputICCProfile) fInputICCProfile = std::make_unique<TIEICC>();
  return fInputICCProfile.get();
}

TIEICC* TIOParams::OutputICCProfile() {
  if (!fOutputICCProfile) {
    fOutputICCProfile = std::make_unique<TIEICC>();
    // Done only at creation, so a profile the caller loads later is not overwritten by further
    // calls.
    fOutputICCProfile->Assign_sRGBProfile();
  }
  return fOutputICCProfile.get();
}

TIEICC* TIOParams::DefaultICCProfile() {
  if (!fDefaultICCProfile) fDefaultICCProfile = std::make_unique<TIEICC>();
  return fDefaultICCProfile.get();
}

// Takes ownership and frees the previous thumbnail; null leaves none.
void TIOParams::SetEXIF_Bitmap(std::unique_ptr<TIEBitmap> v) {
  fEXIF_Bitmap = std::move(v);
}

// ---- XMP and the dictionary ----

void TIOParams::SetXMP_Info(const std::string& v) {
  // Setting the same text again must not schedule a new parse, which would replace changes made to
  // the "XMP" entry since.
  if (v == fXMP_Info) return;
  fXMP_Info = v;
  if (v.empty()) {
    fPendingXMPMerge = false;
    if (auto* xmp = dynamic_cast<TIEDictionary*>(fDict->Get("XMP", true))) xmp->Clear();
  } else {
    fPendingXMPMerge = true;
  }
}

TIEDictionary* TIOParams::Dict() {
  // Both tests are needed: SetDefaultParams empties the text but leaves the flag as it was.
  if (fPendingXMPMerge && !fXMP_Info.empty()) {
    // Lowered before parsing, so a packet that yields nothing is not parsed again on each call.
    fPendingXMPMerge = false;
    auto xmp = std::make_unique<TIEDictionary>();
    xmp->Parse(fXMP_Info);
    if (!xmp->IsEmpty()) fDict->Insert("XMP", std::move(xmp));
  }
  return fDict.get();
}
