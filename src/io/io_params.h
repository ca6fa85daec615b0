#pragma once
// TIOParams: everything about one image that is not pixels — geometry and bit depth, the file
// type, the options codecs read when writing, the values they fill when reading, and the
// metadata (EXIF with GPS, IPTC, XMP, ICC profiles, DICOM tags, annotations, JPEG markers,
// comments). One instance belongs to each single-image I/O component and to each bitmap with
// ParamsEnabled. It has its own versioned stream form ("IEIOPARAMSMAGIC", version 115) and can be
// copied whole (Assign) or as writing options only (AssignCompressionInfo).
//
// Strings are UTF-8 in memory; the 8-bit strings of the stream (AnsiString fields) keep their
// bytes. Not thread-safe: a worker that fills the parameters of the image it loads owns them
// until it finishes.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/defs.h"
#include "core/file_types.h"
#include "core/iset.h"
#include "core/settings_types.h"
#include "io/exif_extra_tags.h"
#include "io/file_formats.h"
#include "io/io_params_containers.h"
#include "io/io_params_fields.h"
#include "io/layer_stream.h"
#include "platform/rtl/object.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/types.h"

class TIEBitmap;
class TIEDictionary;
class TIEICC;
class TIEIntegerList;
class TStream;
class TStringList;
class TStrings;

// ---- Enumerations (ordinals are stored in the parameter stream) ----
// clang-format off
enum TIOTIFFCompression : int {
  ioTIFF_UNCOMPRESSED, ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D, ioTIFF_G4FAX, ioTIFF_LZW,
  ioTIFF_OLDJPEG, ioTIFF_JPEG, ioTIFF_PACKBITS, ioTIFF_ZIP, ioTIFF_DEFLATE, ioTIFF_UNKNOWN
};
enum TIOTIFFPhotometInterpret : int {
  ioTIFF_WHITEISZERO, ioTIFF_BLACKISZERO, ioTIFF_RGB, ioTIFF_RGBPALETTE, ioTIFF_TRANSPMASK,
  ioTIFF_CMYK, ioTIFF_YCBCR, ioTIFF_CIELAB
};
enum TIOJPEGColorspace : int { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
enum TIOJPEGCromaSubsampling : int { ioJPEG_MEDIUM, ioJPEG_HIGH, ioJPEG_NONE };
enum TIOJ2000ColorSpace : int { ioJ2000_GRAYLEV, ioJ2000_RGB, ioJ2000_YCbCr };
enum TIOJ2000ScalableBy : int { ioJ2000_Rate, ioJ2000_Resolution };
enum TIOBMPVersion : int { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2, ioBMP_V3, ioBMP_V4, ioBMP_V5 };
enum TIOBMPCompression : int { ioBMP_UNCOMPRESSED, ioBMP_RLE };
enum TIOPCXCompression : int { ioPCX_UNCOMPRESSED, ioPCX_RLE };
enum TIOPNGFilter : int {
  ioPNG_FILTER_NONE, ioPNG_FILTER_SUB, ioPNG_FILTER_PAETH, ioPNG_FILTER_UP, ioPNG_FILTER_AVG, ioPNG_FILTER_ALL
};
enum TIEGIFAction : int { ioGIF_None, ioGIF_DontRemove, ioGIF_DrawBackground, ioGIF_RestorePrev };
enum TIOICOFormat : int { ieifICO, ieifPNG };
enum TIOByteOrder : int { ioBigEndian, ioLittleEndian };
enum TIOBMPRAWChannelOrder : int { coRGB, coBGR };
enum TIOBMPRAWPlanes : int { plInterleaved, plPlanar };
enum TIOBMPRAWDataFormat : int { dfBinary, dfTextDecimal, dfTextHex };
enum TIEDicomCompression : int {
  iedcUncompressed_Implicit, iedcUncompressed, iedcUncompressed_BE, iedcRLE, iedcLSJPEG1, iedcLSJPEG2,
  iedcJPEG, iedcJPEG12Bit, iedcJPEG2000, iedcLosslessJPEG2000, iedcMPEG
};
enum TIERAWHighlight : int {
  ieRAWHighlightClip, ieRAWHighlightUnclip, ieRAWHighlightBlend, ieRAWHighlightRebuild1,
  ieRAWHighlightRebuild2, ieRAWHighlightRebuild3, ieRAWHighlightRebuild4, ieRAWHighlightRebuild5,
  ieRAWHighlightRebuild6, ieRAWHighlightRebuild7
};
enum TIERAWOutputColorSpace : int { iercsRAW, iercsSRGB, iercsADOBE, iercsWIDE, iercsPROPHOTO, iercsXYZ };
enum TIOPSCompression : int { ioPS_RLE, ioPS_G4FAX, ioPS_G3FAX2D, ioPS_JPEG };
enum TIOPDFCompression : int { ioPDF_UNCOMPRESSED, ioPDF_RLE, ioPDF_G4FAX, ioPDF_G3FAX2D, ioPDF_JPEG, ioPDF_LZW };
enum TIOPDFImageOption : int { iepioShrinkOnly, iepioCentered };
using TIOPDFImageOptions = TIESet<TIOPDFImageOption, 8>;
enum TIOPDFPaperSize : int {
  iepA0, iepA1, iepA2, iepA3, iepA4, iepA5, iepA6, iepB5, iepLetter, iepLegal, iepLedger, iepTabloid,
  iepAuto, iepUnknown
};
enum TIEPageLayout : int { ielPortrait, ielLandscape };
// clang-format on

struct TIEWicCodecInfo {
  std::string Name, Author, Version;
  friend bool operator==(const TIEWicCodecInfo&, const TIEWicCodecInfo&) = default;
};
using TIOICOSizes = std::array<TSize, 32>;
using TIOICOBitCount = std::array<int32_t, 32>;
// All 0 but the first entry, 8.
inline TIOICOBitCount IEDefaultICOBitCount() {
  TIOICOBitCount r{};
  r[0] = 8;
  return r;
}

inline constexpr TRGB IEIOBlack{0, 0, 0};
inline constexpr TRGB IEIOWhite{255, 255, 255};

// Getters hand out scalars by value and everything else by reference.
template <typename T> using TIEParamGet = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

// What parameters owned by the single-image I/O component ask of it. The component implements
// this beside its TObject base, which is how the parameters recognise such an owner.
class IIEIOParamsOwner {
public:
  virtual ~IIEIOParamsOwner() = default;
  // The component's current bitmap, or null. May raise; the caller then takes the size as 0.
  virtual TIEBitmap* IOParamsBitmap() = 0;
  // DpiX or DpiY was set: a vector view attached to the component refreshes (UpdateDpi).
  virtual void IOParamsDpiChanged() = 0;
};

class TIOParams : public TObject {
public:
  // AttachTo is kept as owner only when it is a TIEBitmap or an IIEIOParamsOwner; the owner is
  // not owned and must outlive the parameters. Runs SetDefaultParams.
  explicit TIOParams(TObject* AttachTo = nullptr);
  ~TIOParams() override;

  // ---- Owner ----
  // The owning TIEBitmap or I/O component, null for none.
  TObject* AttachedTo() const { return fAttachedTo; }
  // The owner when it is the I/O component, else null.
  TObject* VevozAdIO() const;

  // ---- Coupled properties ----
  // The setters also store the value in LoadToWidth / LoadToHeight.
  int32_t Width() const { return fWidth; }
  void SetWidth(int32_t v);
  int32_t Height() const { return fHeight; }
  void SetHeight(int32_t v);
  // DpiX also sets EXIF_XResolution (DpiY EXIF_YResolution), then lets an owning I/O
  // component refresh its vector view. Dpi reads DpiX and sets both.
  int32_t DpiX() const { return fDpiX; }
  void SetDpiX(int32_t v);
  int32_t DpiY() const { return fDpiY; }
  void SetDpiY(int32_t v);
  int32_t Dpi() const { return fDpiX; }
  void SetDpi(int32_t v);
  // Sets DpiX and DpiY to the settings' defaults as a resolution the image does not have: what
  // fresh parameters and a reader of a file without one set. A writer whose format can leave the
  // resolution out (PNG) then stores none. DpiIsDefault holds until DpiX or DpiY is set.
  void SetDefaultDpi();
  bool DpiIsDefault() const { return fDpiIsDefault; }
  // EXIF_XResolution sets DpiX to the value truncated toward zero, then stores the exact value.
  double EXIF_XResolution() const { return fEXIF_XResolution; }
  void SetEXIF_XResolution(double v);
  double EXIF_YResolution() const { return fEXIF_YResolution; }
  void SetEXIF_YResolution(double v);
  // Stores both EXIF resolutions as read, DpiX and DpiY left as they are (a reader that rounds
  // them its own way).
  void SetEXIFResolutionKeepDpi(double X, double Y) {
    fEXIF_XResolution = X;
    fEXIF_YResolution = Y;
  }

  // The page or frame to read: one setter for all five; each getter reads its own field.
  int32_t ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int32_t v);
  int32_t DCX_ImageIndex() const { return fImageIndex; }
  void SetDCX_ImageIndex(int32_t v) { SetImageIndex(v); }
  int32_t IE_ImageIndexEx() const { return fImageIndex; }
  int32_t TIFF_ImageIndex() const { return fTIFF_ImageIndex; }
  void SetTIFF_ImageIndex(int32_t v) { SetImageIndex(v); }
  int32_t GIF_ImageIndex() const { return fGIF_ImageIndex; }
  void SetGIF_ImageIndex(int32_t v) { SetImageIndex(v); }
  int32_t ICO_ImageIndex() const { return fICO_ImageIndex; }
  void SetICO_ImageIndex(int32_t v) { SetImageIndex(v); }
  int32_t CUR_ImageIndex() const { return fCUR_ImageIndex; }
  void SetCUR_ImageIndex(int32_t v) { SetImageIndex(v); }

  // The page or frame count: one setter for all five.
  int32_t ImageCount() const { return fImageCount; }
  void SetImageCount(int32_t v);
  int32_t TIFF_ImageCount() const { return fTIFF_ImageCount; }
  void SetTIFF_ImageCount(int32_t v) { SetImageCount(v); }
  int32_t GIF_ImageCount() const { return fGIF_ImageCount; }
  void SetGIF_ImageCount(int32_t v) { SetImageCount(v); }
  int32_t AVI_FrameCount() const { return fAVI_FrameCount; }
  void SetAVI_FrameCount(int32_t v) { SetImageCount(v); }
  int32_t MEDIAFILE_FrameCount() const { return fMEDIAFILE_FrameCount; }
  void SetMEDIAFILE_FrameCount(int32_t v) { SetImageCount(v); }

  // Also sets TIFF_EnableAdjustOrientation and JPEG_EnableAdjustOrientation.
  bool EnableAdjustOrientation() const { return fEnableAdjustOrientation; }
  void SetEnableAdjustOrientation(bool v);
  // GetThumbnail also sets JPEG_GetExifThumbnail, RAW_GetExifThumbnail and IEN_GetThumbnail;
  // JPEG_GetExifThumbnail also sets GetThumbnail.
  bool GetThumbnail() const { return fGetThumbnail; }
  void SetGetThumbnail(bool v);
  bool JPEG_GetExifThumbnail() const { return fJPEG_GetExifThumbnail; }
  void SetJPEG_GetExifThumbnail(bool v);
  // Each orientation setter also sets the other one.
  int32_t TIFF_Orientation() const { return fTIFF_Orientation; }
  void SetTIFF_Orientation(int32_t v);
  int32_t EXIF_Orientation() const { return fEXIF_Orientation; }
  void SetEXIF_Orientation(int32_t v);
  int32_t JPEG_OriginalWidth() const { return fOriginalWidth; }
  void SetJPEG_OriginalWidth(int32_t v) { fOriginalWidth = v; }
  int32_t JPEG_OriginalHeight() const { return fOriginalHeight; }
  void SetJPEG_OriginalHeight(int32_t v) { fOriginalHeight = v; }

  // ---- Other hand-made properties ----
  TDateTime TGA_Date() const { return fTGA_Date; }
  void SetTGA_Date(TDateTime v) { fTGA_Date = v; }
  // Indexes outside 0..3: reading answers 0, writing changes nothing.
  double RAW_UserWhiteBalance(int32_t index) const;
  void SetRAW_UserWhiteBalance(int32_t index, double v);
  // Set by the layered-format reader only.
  int32_t IEN_LayerCount() const { return fIEN_LayerCount; }
  int32_t IEN_Version() const { return fIEN_Version; }
  void IE_UpdateIENProps(int32_t Ver, int32_t LayerCnt);

  // The XMP packet text. Setting a different text stores it; an empty text also empties the
  // "XMP" entry of Dict, a non-empty one is parsed into Dict when Dict is next read.
  const std::string& XMP_Info() const { return fXMP_Info; }
  void SetXMP_Info(const std::string& v);
  // General key/value metadata; holds the parsed XMP under "XMP". Never null.
  TIEDictionary* Dict();

  // From the transfer syntax (0002,0010) of the tag set when one exists and names a known
  // syntax, else the stored value. Setting stores it and rewrites that tag of an existing set.
  TIEDicomCompression DICOM_Compression() const;
  void SetDICOM_Compression(TIEDicomCompression v);

  // ---- Owned members ----
  TStringList* GIF_Comments() const { return fGIF_Comments.get(); }
  TStringList* PNG_TextKeys() const { return fPNG_TextKeys.get(); }
  TStringList* PNG_TextValues() const { return fPNG_TextValues.get(); }
  TStringList* PXM_Comments() const { return fPXM_Comments.get(); }
  TIEMarkerList* JPEG_MarkerList() const { return fJPEG_MarkerList.get(); }
  TIEIPTCInfoList* IPTC_Info() const { return fIPTC_Info.get(); }
  TIEVevozAdAnnot* VevozAdAnnot() const { return fVevozAdAnnot.get(); }
  TIETagsHandler* EXIF_MakerNote() const { return fEXIF_MakerNote.get(); }
  // The EXIF tag numbers that count as present (the EXIF writer consults it); GPSTimeStamp (7)
  // among them when it was read, since midnight equals its unset zeros.
  TIEIntegerList* EXIF_Tags() const { return fEXIF_Tags.get(); }
  // The EXIF thumbnail; null when none. Set by codecs.
  TIEBitmap* EXIF_Bitmap() const { return fEXIF_Bitmap.get(); }
  void SetEXIF_Bitmap(std::unique_ptr<TIEBitmap> v);
  // The EXIF entries read that no field holds, written back as they were (emptied by ResetEXIF).
  const TIEEXIFRawTags& EXIF_ExtraTags() const { return fEXIF_ExtraTags; }
  void SetEXIF_ExtraTags(TIEEXIFRawTags v) { fEXIF_ExtraTags = std::move(v); }

  // Created on first read, freed by SetDefaultParams and the matching ResetInfo item.
  // The tag set is created holding the transfer syntax of DICOM_Compression. The output
  // profile is created holding sRGB, the others empty.
  TIEImagingAnnot* ImagingAnnot();
  TIEDicomTags* DICOM_Tags();
  TIEICC* InputICCProfile();
  TIEICC* OutputICCProfile();
  TIEICC* DefaultICCProfile();
  bool ImagingAnnot_Assigned() const { return fImagingAnnot != nullptr; }
  bool DICOM_Tags_Assigned() const { return fDICOM_Tags != nullptr; }
  bool InputICCProfile_Assigned() const { return fInputICCProfile != nullptr; }
  bool OutputICCProfile_Assigned() const { return fOutputICCProfile != nullptr; }
  bool DefaultICCProfile_Assigned() const { return fDefaultICCProfile != nullptr; }

  // ---- Colour map (the palette of a palette image as read) ----
  // Null when there is none.
  TRGB* ColorMap() { return fColorMap.empty() ? nullptr : fColorMap.data(); }
  int32_t ColorMapCount() const { return int32_t(fColorMap.size()); }
  // Replaces the map with cnt entries copied from SourceMap (zero when null); cnt < 1 frees it.
  void InitColorMap(int32_t cnt, const TRGB* SourceMap);
  void FreeColorMap() { fColorMap.clear(); }

  // ---- Resets and queries ----
  // Every field to its default (defaults of the settings' IOParamDefaults read now).
  void SetDefaultParams();
  // The EXIF group to its unset values; the thumbnail freed; the first EXIF APP1 marker dropped.
  void ResetEXIF();
  // Clears the chosen kinds of metadata; the empty set means all eight (and frees the input
  // profile).
  void ResetInfo(TIEMetaInfoItems ResetItems = TIEMetaInfoItems());
  // The kinds of metadata held.
  TIEMetaInfoItems ContainsInfo();
  // The kinds the format FileType can store.
  TIEMetaInfoItems SupportsInfo() const;
  // Sets EXIF_HasEXIFData when at least five of the main EXIF fields are filled.
  void CheckHasEXIFData();
  // Decimal degrees of the GPS position, negative south and west.
  double EXIF_GPSLatitude() const;
  double EXIF_GPSLongitude() const;
  // The aperture values as "f/" text; empty when unset.
  std::string EXIF_ApertureValue2() const;
  std::string EXIF_MaxApertureValue2() const;

  // ---- Derived properties and operations (io_params_derived*.cpp) ----
  // IPTC text by record and data set. Values come back without trailing zero bytes and with
  // carriage returns as blanks. The keywords (2:25) read as every matching record from the first
  // on, joined by ", ", and are written from a comma-separated text, one trimmed record each.
  // Other fields: an empty value deletes the first matching record, another value replaces its
  // text or is added.
  std::string ReadIPTCField(int32_t iRecNo, int32_t iFieldIndex);
  void ReadIPTCField(int32_t iRecNo, int32_t iFieldIndex, TStrings* Dest);
  void WriteIPTCField(int32_t iRecNo, int32_t iFieldIndex, const std::string& Value);
  // Clears the field, then adds each non-empty line as a record.
  void WriteIPTCField(int32_t iRecNo, int32_t iFieldIndex, TStrings* ssValues);
  void ClearIPTCField(int32_t iRecNo, int32_t iFieldIndex);
  // Record 2 (the application record).
  std::string GetIPTC_Photoshop(int32_t FieldID);
  void SetIPTC_Photoshop(int32_t FieldID, const std::string& Value);

  // EXIF dates as TDateTime ("yyyy:mm:dd hh:mm:ss"); 0 for an empty, zero or invalid text, and
  // writing 0 stores the empty text. PDF dates ("D:YYYYMMDDHHmmSS") likewise, read only.
  TDateTime EXIF_DateTime2() const;
  void SetEXIF_DateTime2(TDateTime v);
  TDateTime EXIF_DateTimeOriginal2() const;
  void SetEXIF_DateTimeOriginal2(TDateTime v);
  TDateTime EXIF_DateTimeDigitized2() const;
  void SetEXIF_DateTimeDigitized2(TDateTime v);
  TDateTime PDF_CreateDate2() const;
  TDateTime PDF_ModifyDate2() const;
  // EXIF values as text ("1/300", "1/250", "f/2.8", ...). Setters take the same forms (units such
  // as " inch" or " seconds" allowed at the end) and raise EIEException "Not a fraction" for a
  // text that must start with "1/" and does not, or for a text that is not a number; nothing is
  // stored then.
  std::string EXIF_XResolution2() const;
  void SetEXIF_XResolution2(const std::string& v);
  std::string EXIF_YResolution2() const;
  void SetEXIF_YResolution2(const std::string& v);
  std::string EXIF_ExposureTime2() const;
  void SetEXIF_ExposureTime2(const std::string& v);
  std::string EXIF_FNumber2() const;
  void SetEXIF_FNumber2(const std::string& v);
  // APEX values: shutter speed as 2^v ("1/256"), apertures as sqrt(2)^v ("f/4").
  std::string EXIF_ShutterSpeedValue2() const;
  void SetEXIF_ShutterSpeedValue2(const std::string& v);
  void SetEXIF_ApertureValue2(const std::string& v);
  void SetEXIF_MaxApertureValue2(const std::string& v);
  // Decimal degrees split into degrees, minutes, seconds and N/S (E/W); a non-zero value also
  // sets EXIF_GPSVersionID "2.2.0.0" when it is empty.
  void SetEXIF_GPSLatitude(double v);
  void SetEXIF_GPSLongitude(double v);
  // "12° 34' 30.5\" N"; empty when the degrees are 0 and the reference empty.
  std::string EXIF_GPSLatitude_Str() const;
  std::string EXIF_GPSLongitude_Str() const;
  // Normalises latitude, longitude and the destination pair (fractional degrees and minutes).
  void AdjustGPSCoordinates();

  // Frame delay in ms of the current FileType (GIF, AVI, WMV/MPEG, DICOM); 0 and no change for
  // other types.
  int32_t ImageDelayTime();
  void SetImageDelayTime(int32_t v);
  // "Full name (EXT detail)", empty when the registry has no such type.
  std::string FileTypeStr() const;
  // "640 x 480 pixels, 16M Colors" from the original size and the bit depth.
  std::string ImageInfoStr() const;
  // The tag set's (0008,0005); empty without a tag set. Setting creates the tag set.
  std::string DICOM_CharacterSet() const;
  void SetDICOM_CharacterSet(const std::string& v);
  // Milliseconds per frame from Cine Rate, Recommended Display Frame Rate or Frame Time (the tag
  // set is created when missing); 0 when none holds a number.
  double DICOM_FrameTime();
  void SetDICOM_FrameTime(double v);
  // Paper sizes in points from the fixed paper table.
  TIOPDFPaperSize PS_PaperSize() const;
  void SetPS_PaperSize(TIOPDFPaperSize v);
  TIOPDFPaperSize PDF_PaperSize() const;
  void SetPDF_PaperSize(TIOPDFPaperSize v);
  TIEPageLayout PDF_PaperLayout() const;
  void SetPDF_PaperLayout(TIEPageLayout v);

  // Reading options for a display area (0 x 0: the defaults, no thumbnails).
  void OptimizeLoadingParams(int32_t DisplayWidth, int32_t DisplayHeight, bool AllowThumbnails);
  // What a saver records of the pixel format it writes when AutoSetBitDepth is set:
  // BitsPerSample, SamplesPerPixel, JPEG_ColorSpace (also into TIFF_JPEGColorSpace),
  // J2000_ColorSpace and TIFF_PhotometInterpret (ie32RGB also turns BMP_HandleTransparency on).
  // OutputFileType 2 (GIF) and 4 (PCX) cap the result at 8 bits and 3 samples. ieNull: nothing.
  void UpdateBitDepth(TIEPixelFormat PixelFormat, int32_t OutputFileType);
  // BitsPerSample and SamplesPerPixel only (ie8g also makes JPEG_ColorSpace grey). ieNull: nothing.
  void UpdateBPSAndSPP(TIEPixelFormat PixelFormat);
  // Rebuilds EXIF_Bitmap from the owner's bitmap (the I/O component's or the owning TIEBitmap),
  // at most Width x Height (aspect ratio kept when asked); without an owner or with an empty
  // bitmap only creates an empty EXIF_Bitmap when there is none.
  void UpdateEXIFThumbnail(int32_t Width, int32_t Height, TResampleFilter ResampleFilter, bool MaintainAspectRatio);
  // Fill these parameters from a file, stream or buffer (parameters-only read) through a TVevozAdIO
  // of their own, which starts from these parameters (the frame or page to read); true on success.
  // See TVevozAdIO::ParamsFromFile.
  bool Read(const std::string& FileName, int32_t Format);
  bool Read(const std::string& FileName, bool bUseExtension);
  bool Read(TStream* Stream, int32_t Format);
  bool Read(const void* Buffer, int32_t BufferSize, int32_t Format);

  // ---- Stream form and copy ----
  // Writes magic, version 115 and every item at the stream's position; creates the lazily
  // created members on the way. EXIF data are written through the TIFF codec's metadata block.
  void SaveToStream(TStream* Stream);
  // Reads every item the stream's version holds; items it lacks keep their values. A wrong
  // magic raises EIEException; a corrupt count raises "File stream is corrupt" before anything
  // is allocated for it; a stream that ends early raises the stream's read error, keeping the
  // items read before. CheckMagicString false: the stream is positioned at the version.
  void LoadFromStream(TStream* Stream, bool CheckMagicString = true);
  void SaveToFile(const std::string& FileName);
  void LoadFromFile(const std::string& FileName, bool CheckMagicString = true);
  // Copies every parameter but the owner and the JPEG warnings. Null does nothing.
  void Assign(const TIOParams* Source);

  // ---- The sample form a load leaves ----
  // Readers set BitsPerSample and SamplesPerPixel to the form of the file they read. Saving to
  // another format must not take that for the caller's choice when the image holds more than
  // it can store (colour in a grey form, alpha in a form without it): writers may widen a form
  // that is still the one a load left. True from the end of a load (the I/O component marks
  // it) until SetBitsPerSample, SetSamplesPerPixel, SetDefaultParams or LoadFromStream; Assign
  // and AssignCompressionInfo copy it with the form.
  bool SampleFormFromLoad() const { return fSampleFormFromLoad; }
  void MarkSampleFormFromLoad() { fSampleFormFromLoad = true; }
  // Copies the options that decide how an image is written. Null does nothing.
  void AssignCompressionInfo(const TIOParams* Source, bool IncludePDFInfo);

  // ---- Plain fields (io_params_fields.h) ----
  // clang-format off
#define IE_DECLARE_PLAIN(T, Name, Def)                                                                       \
  TIEParamGet<T> Name() const { return f##Name; }                                                            \
  void Set##Name(const T& v) { f##Name = v; }
#define IE_DECLARE_SAMPLE_FORM(T, Name, Def)                                                                 \
  TIEParamGet<T> Name() const { return f##Name; }                                                            \
  void Set##Name(const T& v) {                                                                               \
    f##Name = v;                                                                                             \
    fSampleFormFromLoad = false;                                                                             \
  }
  IE_IOPARAMS_PLAIN_WITH(IE_DECLARE_SAMPLE_FORM, IE_DECLARE_PLAIN)
#undef IE_DECLARE_SAMPLE_FORM
  IE_IOPARAMS_UNRESET(IE_DECLARE_PLAIN)
  IE_IOPARAMS_EXIF(IE_DECLARE_PLAIN)
#undef IE_DECLARE_PLAIN
#define IE_DECLARE_TAGGED(T, Name, Unset, Tag)                                                               \
  T Name() const { return f##Name; }                                                                         \
  void Set##Name(T v);
  IE_IOPARAMS_EXIF_TAGGED(IE_DECLARE_TAGGED)
#undef IE_DECLARE_TAGGED
#define IE_DECLARE_ARRAY(T, Name, Len, Unset)                                                                \
  T Name(int32_t index) const;                                                                               \
  void Set##Name(int32_t index, T v);
  IE_IOPARAMS_EXIF_ARRAYS(IE_DECLARE_ARRAY)
#undef IE_DECLARE_ARRAY
  // clang-format on

private:
  friend class TIOParamsStreamer;
  friend void IECopyEXIF(const TIOParams* Source, TIOParams* Dest, bool CopyBitmap);
  void ApplyDefaultDpi();
  void SetTaggedValue(int32_t Tag, bool IsUnset);
  IIEIOParamsOwner* OwnerIO() const;

  TObject* fAttachedTo = nullptr;
  std::unique_ptr<TIEDictionary> fDict;
  bool fPendingXMPMerge = false;
  std::string fXMP_Info;
  bool fSampleFormFromLoad = false;

#define IE_FIELD_PLAIN(T, Name, Def) T f##Name{};
  IE_IOPARAMS_PLAIN(IE_FIELD_PLAIN)
  IE_IOPARAMS_UNRESET(IE_FIELD_PLAIN)
  IE_IOPARAMS_EXIF(IE_FIELD_PLAIN)
#undef IE_FIELD_PLAIN
#define IE_FIELD_TAGGED(T, Name, Unset, Tag) T f##Name{};
  IE_IOPARAMS_EXIF_TAGGED(IE_FIELD_TAGGED)
#undef IE_FIELD_TAGGED
#define IE_FIELD_ARRAY(T, Name, Len, Unset) std::array<T, Len> f##Name{};
  IE_IOPARAMS_EXIF_ARRAYS(IE_FIELD_ARRAY)
#undef IE_FIELD_ARRAY

  int32_t fWidth = 0, fHeight = 0;
  int32_t fDpiX = 0, fDpiY = 0;
  bool fDpiIsDefault = false;
  double fEXIF_XResolution = 0, fEXIF_YResolution = 0;
  int32_t fImageIndex = 0, fTIFF_ImageIndex = 0, fGIF_ImageIndex = 0, fICO_ImageIndex = 0,
          fCUR_ImageIndex = 0;
  int32_t fImageCount = 0, fTIFF_ImageCount = 0, fGIF_ImageCount = 0, fAVI_FrameCount = 0,
          fMEDIAFILE_FrameCount = 0;
  bool fEnableAdjustOrientation = false;
  bool fGetThumbnail = false;
  bool fJPEG_GetExifThumbnail = false;
  int32_t fTIFF_Orientation = 1;
  int32_t fEXIF_Orientation = 0;
  TDateTime fTGA_Date = 0;
  std::array<double, 4> fRAW_UserWhiteBalance{};
  int32_t fIEN_LayerCount = 0, fIEN_Version = 0;
  TIEDicomCompression fDICOM_Compression = iedcUncompressed;
  std::vector<TRGB> fColorMap;

  std::unique_ptr<TStringList> fGIF_Comments, fPNG_TextKeys, fPNG_TextValues, fPXM_Comments;
  std::unique_ptr<TIEMarkerList> fJPEG_MarkerList;
  std::unique_ptr<TIEIPTCInfoList> fIPTC_Info;
  std::unique_ptr<TIEVevozAdAnnot> fVevozAdAnnot;
  std::unique_ptr<TIETagsHandler> fEXIF_MakerNote;
  std::unique_ptr<TIEIntegerList> fEXIF_Tags;
  std::unique_ptr<TIEBitmap> fEXIF_Bitmap;
  TIEEXIFRawTags fEXIF_ExtraTags;
  std::unique_ptr<TIEImagingAnnot> fImagingAnnot;
  std::unique_ptr<TIEDicomTags> fDICOM_Tags;
  std::unique_ptr<TIEICC> fInputICCProfile, fOutputICCProfile, fDefaultICCProfile;
};

// Copies the whole EXIF group (present-tag list, every EXIF and GPS field, the maker note, the
// entries kept as read) from Source to Dest; fields with coupled setters go through them. With
// CopyBitmap, Dest's thumbnail becomes a copy of Source's (or none).
void IECopyEXIF(const TIOParams* Source, TIOParams* Dest, bool CopyBitmap);
// EXIF date text ("yyyy:mm:dd hh:mm:ss") to a date-time: 0 for an empty, zero ("0000:00:00
// 00:00:00") or invalid text. And back: 0 gives the empty text.
TDateTime IEEXIFDateToDateTime(const std::string& Text);
std::string IEDateTimeToEXIFDate(TDateTime Value);
// PDF date text ("D:YYYYMMDDHHmmSS", the prefix and any zone suffix optional; spaces around it
// ignored) to a date-time; 0 for text that is short, not a number or out of range.
TDateTime PDFDateToDateTime(const std::string& Text);

// The paper table of the PDF and PostScript writers (points, portrait). The name of a size ("A4",
// "US Letter"; iepAuto in the current language), empty for iepUnknown.
std::string IEPaperSizeToStr(TIOPDFPaperSize Size);
// The first paper of exactly Width x Height (no orientation tried; 0 x 0 is iepAuto), else iepUnknown.
TIOPDFPaperSize IEPointsToPaperSize(int32_t Width, int32_t Height);
// The paper's width and height (0 x 0 for iepAuto and iepUnknown), exchanged for ielLandscape.
void IEPaperSizeToPoints(TIOPDFPaperSize Size, TIEPageLayout Layout, int32_t& Width, int32_t& Height);

// The settings' default colour converter (TIEGlobalSettings::ConvertColorFunction): converts
// ImageWidth pixels of InputScanline in InputColorSpace into OutputScanline in
// OutputColorSpace. With the setting EnableCMS and IOParams, the image's input profile converts
// the row towards the output profile first; otherwise, or when that fails, the built-in
// conversions (IEConvertColorWithProfiles of the bitmap model): RGB, BGR, CMYK, CMYK6, Lab, gray 8 and 16, RGB48 (native or big-endian words)
// and YCbCr to BGR; BGR to CMYK, Lab, gray 8 and gray 16. Any other pair writes nothing.
// The input row is never changed. Grey is (r * RedToGrayCoef + g * GreenToGrayCoef +
// b * BlueToGrayCoef) div 100 with the settings' weights, kept within 0..255.
void DefaultConvertColor(const void* InputScanline, TIECMSColorSpace InputColorSpace, void* OutputScanline,
                         TIECMSColorSpace OutputColorSpace, int32_t ImageWidth, TIOParams* IOParams);
