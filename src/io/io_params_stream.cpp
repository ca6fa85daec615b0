// TIOParams: the "IEIOPARAMSMAGIC" stream form. One routine describes the layout for both
// directions, so writer and reader cannot drift apart; the reader takes an item only from the
// version that introduced it and leaves the fields of items the stream lacks unchanged.
#include <cstring>

#include "bitmap/icc.h"
#include "core/checked_math.h"
#include "core/dictionary.h"
#include "core/service_record.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "io/io_params_stream_io.h"
#include "io/io_services.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr char kMagic[] = "IEIOPARAMSMAGIC";
// Version 115 is the first without the i32 that MediaPsPdf() takes from versions 18 to 114, so a
// lower number here would make the reader expect four bytes the writer never wrote. A new item
// needs a higher number here and a From() with that same number.
constexpr int32_t kVersion = 115;

TIEServiceSlot<TIEIOServices> gServices;

} // namespace

const TIEIOServices& IEIOServices() { return gServices.Get(); }
void IEHandOverIOServices(const TIEIOServices* Services) { gServices.HandOver(Services); }

// Borrows the parameters and the stream for a single pass over the layout. The item helpers take
// each field by reference, assigning it when reading and writing it out otherwise, so the sequence
// of helper calls is the format itself.
class TIOParamsStreamer {
public:
  TIOParamsStreamer(TIOParams& P, TStream* S, bool Reading, int32_t Version)
      : p(P), s(S), reading(Reading), ver(Version) {}

  // Items 5 to 103 of the layout.
  void Items() {
    // The order of these calls is the byte order of the stream. Items carry no tag to
    // resynchronise on, so moving a call, or adding one without its version check, shifts
    // everything read after it.
    General();
    Tiff();
    Gif();
    Jpeg();
    SmallFormats();
    Dicom();
    PsdTga();
    MediaPsPdf();
    Profiles();
    Raw();
    Rest();
  }

private:
  // Whether the stream holds an item introduced in version v (the writer writes every item).
  bool From(int32_t v) const { return !reading || ver >= v; }

  void I32(int32_t& v) {
    if (reading)
      v = IEPReadI32(s);
    else
      IEPWriteI32(s, v);
  }
  // One byte; any nonzero value reads as true, but only 0 and 1 are written.
  void Bool(bool& v) {
    if (reading)
      v = IEPReadU8(s) != 0;
    else
      IEPWriteU8(s, v ? 1 : 0);
  }
  // An enumeration travels as one byte holding its number, so enumerators have to fit 0 to 255,
  // and renumbering them changes the meaning of streams already stored.
  template <typename E> void Enum(E& v) {
    if (reading)
      v = E(IEPReadU8(s));
    else
      IEPWriteU8(s, uint8_t(v));
  }
  void F64(double& v) {
    if (reading)
      v = IEPReadF64(s);
    else
      IEPWriteF64(s, v);
  }
  void RGB(TRGB& v) {
    if (reading)
      v = IEPReadRGB(s);
    else
      IEPWriteRGB(s, v);
  }
  // The shared string readers take a count cut off by the stream's end as an empty value; a
  // parameter stream that ends early is damaged, so the count must be there in full.
  void RequireCount() {
    // A negative result means the stream cannot tell its size, and the check is then left out.
    // Only the four bytes of the count are asked for here: with 3 bytes left this raises, with 4
    // it passes whatever the count says.
    const int64_t left = IEStreamBytesLeft(s);
    if (left >= 0 && left < 4) throw EIEException("Stream read error");
  }
  void AStr(std::string& v) {
    if (!reading) return IESaveAnsiStringToStream(s, v);
    RequireCount();
    IELoadAnsiStringFromStream(s, v);
  }
  void WStr(std::string& v) {
    if (!reading) return IESaveWideStringToStream(s, v);
    RequireCount();
    IELoadWideStringFromStream(s, v);
  }
  void SList(TStringList* v) {
    if (!reading) return IESaveStringListToStream(s, v);
    // Walk the list once to see that every item is there, then let the shared reader take it.
    if (IEStreamBytesLeft(s) >= 0) {
      // The walk reads ahead and has to come back, so the start is kept; streams that cannot tell
      // their size skip the walk altogether.
      const int64_t start = s->Position();
      const int32_t n = IEPReadI32(s);
      // Each string takes at least its 4-byte length, which bounds the count before the loop runs:
      // a count of 1000 with 200 bytes left needs 4000 and raises at once.
      IEPCheckCount(s, n, 4, "a string list");
      for (int32_t i = 0; i < n; ++i) {
        const int32_t len = IEPReadI32(s);
        if (len > 0) IEPSkip(s, len, "a string");
      }
      // The shared reader takes the count itself, so the position must return to just before it.
      s->SetPosition(start);
    }
    IELoadStringListFromStream(s, v);
  }
  // An i32 byte count followed by the bytes. A count of 0 is valid and replaces the field with an
  // empty array; a negative or too large one raises in IEPReadBytes before the field is assigned.
  void Blob(TIEArrayOfByte& v) {
    if (reading) {
      const int32_t n = IEPReadI32(s);
      v = IEPReadBytes(s, n, "a parameter block");
    } else {
      IEPWriteI32(s, int32_t(v.size()));
      IEPWriteBytes(s, v.data(), int64_t(v.size()));
    }
  }
  // An Integer item that older streams stored as an i32 and newer ones as a double.
  void DelayTime(double& v, int32_t doubleFrom) {
    // From() is true for the writer, so the double is the only form written and the i32 branch
    // runs for old streams alone. With doubleFrom 45, a version 44 stream gives up 4 bytes here
    // and a version 45 stream 8.
    if (From(doubleFrom)) {
      F64(v);
    } else {
      v = IEPReadI32(s);
    }
  }

  void ColorMap() {
    if (!reading) {
      int32_t n = p.ColorMapCount();
      I32(n);
      // Entries are copied as raw memory, here and in the memcpy below, so the element type of
      // fColorMap must stay exactly three bytes with no padding.
      if (n > 0) IEPWriteBytes(s, p.fColorMap.data(), int64_t(n) * 3);
      return;
    }
    // The old map goes first, so a stream with a count of 0 leaves the parameters without a map
    // instead of keeping the previous one.
    p.FreeColorMap();
    const int32_t n = IEPReadI32(s);
    IEPCheckCount(s, n, 3, "the colour map");
    if (n == 0) return;
    // A map of 256 entries takes 768 bytes, read in full before fColorMap is resized.
    const std::vector<uint8_t> bytes = IEPReadBytes(s, IECheckedMul(n, 3, "the colour map size"), "the colour map");
    p.fColorMap.resize(size_t(n));
    std::memcpy(p.fColorMap.data(), bytes.data(), bytes.size());
  }

  void General() {
    AStr(p.fFileName);
    // Versions 0 and 1 kept the file type in a single byte; reading four there would swallow three
    // bytes of the bits per sample that follow.
    if (reading && ver < 2) {
      p.fFileType = IEPReadU8(s);
    } else {
      I32(p.fFileType);
    }
    I32(p.fBitsPerSample);
    I32(p.fSamplesPerPixel);
    I32(p.fWidth);
    I32(p.fHeight);
    // A version 99 stream goes straight from the height to the resolution, and the three fields
    // here keep the values they had before loading.
    if (From(100)) {
      I32(p.fLoadToWidth);
      I32(p.fLoadToHeight);
      Bool(p.fAutoScaleImport);
    }
    I32(p.fDpiX);
    I32(p.fDpiY);
    // The stream keeps the resolution, not where it came from: read, it is the image's own.
    if (reading) p.fDpiIsDefault = false;
    ColorMap();
    if (From(25)) {
      I32(p.fImageIndex);
      I32(p.fImageCount);
      Bool(p.fGetThumbnail);
    }
    // Version numbers need not ascend, because an item's place is fixed by the layout and not by
    // its age. A version 50 stream has the two flags below but not this one.
    if (From(80)) Bool(p.fGetMetaData);
    if (From(38)) Bool(p.fEnableAdjustOrientation);
    if (From(44)) Bool(p.fIsResource);
  }

  void Tiff() {
    Enum(p.fTIFF_Compression);
    I32(p.fTIFF_ImageIndex);
    Enum(p.fTIFF_PhotometInterpret);
    I32(p.fTIFF_PlanarConf);
    if (From(47)) I32(p.fTIFF_NewSubfileType);
    I32(p.fTIFF_XPos);
    I32(p.fTIFF_YPos);
    AStr(p.fTIFF_DocumentName);
    AStr(p.fTIFF_ImageDescription);
    AStr(p.fTIFF_PageName);
    I32(p.fTIFF_PageNumber);
    I32(p.fTIFF_PageCount);
    if (From(4)) I32(p.fTIFF_ImageCount);
    if (From(6)) I32(p.fTIFF_Orientation);
    if (From(10)) I32(p.fTIFF_JPEGQuality);
    if (From(16)) Enum(p.fTIFF_JPEGColorSpace);
    if (From(26)) I32(p.fTIFF_FillOrder);
    if (From(30)) I32(p.fTIFF_ZIPCompression);
    if (From(31)) I32(p.fTIFF_SubIndex);
    if (From(32)) Enum(p.fTIFF_ByteOrder);
    if (From(40)) I32(p.fTIFF_GetTile);
    if (From(46)) I32(p.fTIFF_StripCount);
    if (From(51)) Bool(p.fTIFF_BigTIFF);
    if (From(90)) Bool(p.fTIFF_Normalize32fImages);
    // Two newer flags stand before these blocks, so a version 50 stream passes from the strip
    // count directly to them.
    if (From(50)) {
      Blob(p.fTIFF_PhotoshopImageResources);
      Blob(p.fTIFF_PhotoshopImageSourceData);
    }
  }

  void Gif() {
    AStr(p.fGIF_Version);
    I32(p.fGIF_ImageIndex);
    I32(p.fGIF_XPos);
    I32(p.fGIF_YPos);
    I32(p.fGIF_DelayTime);
    Bool(p.fGIF_FlagTranspColor);
    RGB(p.fGIF_TranspColor);
    Bool(p.fGIF_Interlaced);
    I32(p.fGIF_WinWidth);
    I32(p.fGIF_WinHeight);
    RGB(p.fGIF_Background);
    I32(p.fGIF_Ratio);
    if (From(4)) I32(p.fGIF_ImageCount);
    if (From(9)) SList(p.fGIF_Comments.get());
    if (From(12)) Enum(p.fGIF_Action);
    if (From(49)) Bool(p.fGIF_RAWLoad);
  }

  void Jpeg() {
    Enum(p.fJPEG_ColorSpace);
    I32(p.fJPEG_Quality);
    Enum(p.fJPEG_DCTMethod);
    Bool(p.fJPEG_OptimalHuffman);
    I32(p.fJPEG_Smooth);
    Bool(p.fJPEG_Progressive);
    if (From(1)) Enum(p.fJPEG_Scale);
    // The marker list writes its own layout with no length around it here, so its loader must
    // consume exactly what its saver wrote or the items behind it are misread.
    if (From(4)) {
      if (reading)
        p.fJPEG_MarkerList->LoadFromStream(s);
      else
        p.fJPEG_MarkerList->SaveToStream(s);
    }
    if (From(7)) {
      I32(p.fOriginalWidth);
      I32(p.fOriginalHeight);
    }
    if (From(20)) {
      Bool(p.fJPEG_EnableAdjustOrientation);
      Bool(p.fJPEG_GetExifThumbnail);
    }
    if (From(39)) Enum(p.fJPEG_CromaSubsampling);
    if (From(8)) {
      Enum(p.fJ2000_ColorSpace);
      F64(p.fJ2000_Rate);
      Enum(p.fJ2000_ScalableBy);
    }
    if (From(83)) {
      I32(p.fJ2000_SubSamplingH);
      I32(p.fJ2000_SubSamplingV);
      I32(p.fJ2000_Reduce);
      F64(p.fJ2000_Quality);
    }
  }

  void SmallFormats() {
    I32(p.fPCX_Version);
    Enum(p.fPCX_Compression);
    Enum(p.fBMP_Version);
    Enum(p.fBMP_Compression);
    if (From(28)) Bool(p.fBMP_HandleTransparency);
    // The writer takes the first branch, since From() is true for it; the other branch consumes
    // the eight bytes of a version 0 stream to stay aligned.
    if (From(1)) {
      I32(p.fICO_ImageIndex);
    } else {
      // The first streams kept two numbers here that no longer mean anything.
      (void)IEPReadI32(s);
      (void)IEPReadI32(s);
      p.fICO_ImageIndex = 0;
    }
    if (From(3)) RGB(p.fICO_Background);
    if (From(11)) {
      // No count is stored for these two arrays, so their lengths are part of the format, and
      // changing either would shift every later item.
      for (TSize& sz : p.fICO_Sizes) {
        I32(sz.cx);
        I32(sz.cy);
      }
      for (int32_t& bc : p.fICO_BitCount)
        I32(bc);
    }
    if (From(87)) Enum(p.fICO_Format);
    // Version 0 has two numbers here where later versions have three, hence the separate branch
    // that skips them and zeroes all three fields.
    if (From(1)) {
      I32(p.fCUR_ImageIndex);
      I32(p.fCUR_XHotSpot);
      I32(p.fCUR_YHotSpot);
    } else {
      (void)IEPReadI32(s);
      (void)IEPReadI32(s);
      p.fCUR_ImageIndex = p.fCUR_XHotSpot = p.fCUR_YHotSpot = 0;
    }
    if (From(3)) RGB(p.fCUR_Background);
    Bool(p.fPNG_Interlaced);
    RGB(p.fPNG_Background);
    Enum(p.fPNG_Filter);
    I32(p.fPNG_Compression);
    if (From(23)) {
      SList(p.fPNG_TextKeys.get());
      SList(p.fPNG_TextValues.get());
    }
  }

  void Dicom() {
    // The tags come before the compression below, whose setter also updates the transfer-syntax
    // tag; loaded in the other order, the tag list could undo that update.
    if (From(37)) {
      if (reading)
        p.DICOM_Tags()->LoadFromStream(s);
      else
        p.DICOM_Tags()->SaveToStream(s);
    }
    if (From(48)) {
      F64(p.fDICOM_WindowCenterOffset);
      Enum(p.fDICOM_Range);
    }
    if (From(50)) {
      // Through the getter and setter: the transfer-syntax tag and the field stay in step.
      TIEDicomCompression c = p.DICOM_Compression();
      // Enum() needs a variable to refer to, so a local copy stands in for the property; it goes
      // back through the setter only when reading.
      Enum(c);
      if (reading) p.SetDICOM_Compression(c);
      I32(p.fDICOM_JPEGQuality);
      F64(p.fDICOM_J2000Rate);
    }
    if (From(52)) {
      F64(p.fDICOM_RescaleIntercept);
      F64(p.fDICOM_RescaleSlope);
    }
    if (From(62)) {
      F64(p.fDICOM_WindowCenter);
      F64(p.fDICOM_WindowWidth);
    }
    if (From(91)) Bool(p.fDICOM_ContainsImage);
  }

  void PsdTga() {
    if (From(27)) Bool(p.fPSD_LoadLayers);
    if (From(34)) Bool(p.fPSD_ReplaceLayers);
    if (From(36)) Bool(p.fPSD_HasPremultipliedAlpha);
    if (From(51)) {
      Bool(p.fPSD_LargeDocumentFormat);
      AStr(p.fPSD_SelectLayer);
    }
    if (From(76)) Bool(p.fPSD_HasMergedImage);
    // The HDP pair sits between the PSD and TGA items, and its place has to stay even though it
    // belongs to neither group.
    if (From(41)) {
      F64(p.fHDP_ImageQuality);
      Bool(p.fHDP_Lossless);
    }
    if (From(3)) {
      I32(p.fTGA_XPos);
      I32(p.fTGA_YPos);
      Bool(p.fTGA_Compressed);
      AStr(p.fTGA_Descriptor);
      AStr(p.fTGA_Author);
      F64(p.fTGA_Date);
      AStr(p.fTGA_ImageName);
      RGB(p.fTGA_Background);
      F64(p.fTGA_AspectRatio);
      F64(p.fTGA_Gamma);
      Bool(p.fTGA_GrayLevel);
    }
    if (From(4)) {
      if (reading)
        p.fIPTC_Info->LoadFromStream(s);
      else
        p.fIPTC_Info->SaveToStream(s);
    }
    if (From(5)) SList(p.fPXM_Comments.get());
  }

  void MediaPsPdf() {
    if (From(6)) {
      I32(p.fAVI_FrameCount);
      DelayTime(p.fAVI_FrameDelayTime, 45);
    }
    if (From(14)) {
      I32(p.fPS_PaperWidth);
      I32(p.fPS_PaperHeight);
      Enum(p.fPS_Compression);
      AStr(p.fPS_Title);
      I32(p.fPDF_PaperWidth);
      I32(p.fPDF_PaperHeight);
    }
    // The margin was put between two version 14 items, which is why that check appears twice: a
    // version 14 stream has the compression right after the paper height.
    if (From(76)) I32(p.fPDF_PageMargin);
    if (From(14)) Enum(p.fPDF_Compression);
    // Three cases: from version 101 all eight texts are wide strings, versions 15 to 100 hold the
    // first six as ANSI strings, and older ones hold none. A version 100 stream therefore sets
    // title to producer and leaves both dates unchanged.
    if (From(101)) {
      for (std::string* t : PdfTexts())
        WStr(*t);
    } else if (From(15)) {
      for (std::string* t : PdfTexts()) {
        if (t == &p.fPDF_CreateDate) break; // the dates came with the Unicode texts
        AStr(*t);
      }
    }
    // The writer has no counterpart to this read. The four bytes must still be consumed at this
    // point, or the annotations after them would start too early.
    if (reading && ver >= 18 && ver <= 114) (void)IEPReadI32(s); // a value no longer used
    if (From(13)) {
      if (reading)
        p.ImagingAnnot()->LoadFromStream(s);
      else
        p.ImagingAnnot()->SaveToStream(s);
    }
    if (From(51)) {
      if (reading)
        p.fVevozAdAnnot->LoadFromStream(s);
      else
        p.fVevozAdAnnot->SaveToStream(s);
    }
  }

  // The order is that of the stream, and the two dates must stay last because the ANSI branch
  // stops at fPDF_CreateDate. A text added to this list would be expected in existing streams too,
  // so it needs its own version check elsewhere.
  std::vector<std::string*> PdfTexts() {
    return {&p.fPDF_Title,   &p.fPDF_Author,   &p.fPDF_Subject,    &p.fPDF_Keywords,
            &p.fPDF_Creator, &p.fPDF_Producer, &p.fPDF_CreateDate, &p.fPDF_ModifyDate};
  }

  void Profile(TIEICC* icc) {
    // The check used for strings applies here too: a stream that ends within the first four bytes
    // of a profile raises before the loader is called.
    if (reading) RequireCount();
    if (reading)
      icc->LoadFromStream(s, false);
    else
      icc->SaveToStream(s, false);
  }

  void Profiles() {
    if (From(17)) {
      Profile(p.InputICCProfile());
      Profile(p.OutputICCProfile());
    }
    if (From(33)) Profile(p.DefaultICCProfile());
  }

  void Raw() {
    // Later items are woven between the version 18 ones, so that check recurs. A version 18 stream
    // reads as one run: half size, gamma, brightness, red and blue scale, four flags, camera and
    // the thumbnail flag.
    if (From(18)) {
      Bool(p.fRAW_HalfSize);
      F64(p.fRAW_Gamma);
    }
    if (From(76)) F64(p.fRAW_GammaToeSlope);
    if (From(18)) F64(p.fRAW_Bright);
    if (From(76)) {
      Bool(p.fRAW_AutoBright);
      Enum(p.fRAW_Highlight);
    }
    if (From(18)) {
      F64(p.fRAW_RedScale);
      F64(p.fRAW_BlueScale);
    }
    if (From(76)) Enum(p.fRAW_Interpolation);
    if (From(18)) {
      Bool(p.fRAW_QuickInterpolate);
      Bool(p.fRAW_UseAutoWB);
      Bool(p.fRAW_UseCameraWB);
      Bool(p.fRAW_FourColorRGB);
    }
    if (From(80)) {
      Enum(p.fRAW_OutputColorSpace);
      Bool(p.fRAW_GetEmbeddedJpeg);
      // Like the icon arrays, these values have no stored count, so the array's length is fixed by
      // the format.
      for (double& wb : p.fRAW_UserWhiteBalance)
        F64(wb);
    }
    if (From(91)) {
      I32(p.fRAW_EmbeddedJpegMinWidth);
      I32(p.fRAW_EmbeddedJpegMinHeight);
      Enum(p.fRAW_EmbeddedJpegLoading);
    }
    if (From(18)) {
      AStr(p.fRAW_Camera);
      Bool(p.fRAW_GetExifThumbnail);
    }
    if (From(22)) Bool(p.fRAW_AutoAdjustColors);
    if (From(35)) AStr(p.fRAW_ExtraParams);
    if (From(103)) Bool(p.fRAW_FallbackToEmbeddedJpeg);
  }

  void Rest() {
    if (From(21)) {
      I32(p.fMEDIAFILE_FrameCount);
      // Uses the same switch as the AVI delay: an i32 in versions 21 to 44, a double from 45 on.
      DelayTime(p.fMEDIAFILE_FrameDelayTime, 45);
    }
    if (From(23)) {
      Enum(p.fBMPRAW_ChannelOrder);
      Enum(p.fBMPRAW_Planes);
      I32(p.fBMPRAW_RowAlign);
      I32(p.fBMPRAW_HeaderSize);
    }
    if (From(42)) Enum(p.fBMPRAW_DataFormat);
    if (From(70)) {
      I32(p.fIEN_Compression);
      WStr(p.fIEN_Description);
      I32(p.fIEN_LayerCount);
      I32(p.fIEN_Version);
      Bool(p.fIEN_GetThumbnail);
    }
    if (From(81)) Bool(p.fIEN_StoreBackground);
    if (From(70)) I32(p.fSVG_ImageCompression);
    if (From(82)) {
      WStr(p.fWIC_CodecInfo.Name);
      WStr(p.fWIC_CodecInfo.Author);
      WStr(p.fWIC_CodecInfo.Version);
    }
  }

  TIOParams& p;
  TStream* s;
  bool reading;
  // The version found in the stream when reading; From() does not consult it when writing.
  int32_t ver;
};

// ---- The metadata block (a tag-only TIFF structure of the EXIF data) ----

namespace {

std::vector<uint8_t> BuildMetadataBlock(TIOParams* p) {
  TMemoryStream ms;
  IERequireService(IEIOServices().MetadataCodec.Write, "MetadataCodec.Write")(&ms, p);
  const auto* data = static_cast<const uint8_t*>(ms.Memory());
  // The bytes are copied out because the memory stream that owns them ends with this function.
  return std::vector<uint8_t>(data, data + ms.Size());
}

void ReadMetadataBlock(TStream* s, TIOParams* p) {
  const int32_t size = IEPReadI32(s);
  // The whole block is taken from the parameter stream before it is parsed, so the next item
  // starts at the right place however much of the block the codec reads.
  std::vector<uint8_t> block = IEPReadBytes(s, size, "the metadata block");
  // An empty block (written when no EXIF data existed) holds nothing to read.
  if (block.empty()) return;
  // The codec is asked for only once there is something to parse, so a stream with an empty block
  // does not need one.
  const auto& read = IERequireService(IEIOServices().MetadataCodec.Read, "MetadataCodec.Read");
  TMemoryStream ms;
  ms.WriteBuffer(block.data(), int64_t(block.size()));
  // Writing left the position at the end, while the codec reads from the start.
  ms.SetPosition(0);
  read(&ms, p);
}

} // namespace

void TIOParams::SaveToStream(TStream* Stream) {
  // Everything that can fail comes before the first byte is written.
  const std::vector<uint8_t> block = BuildMetadataBlock(this);
  const std::string dict = Dict()->Dump(ieplJSON);

  // Header order, mirrored by LoadFromStream: magic, version, dictionary as JSON, metadata block
  // with its length, then the items.
  IESaveAnsiStringToStream(Stream, kMagic);
  IEPWriteI32(Stream, kVersion);
  IESaveWideStringToStream(Stream, dict);
  IEPWriteI32(Stream, int32_t(block.size()));
  IEPWriteBytes(Stream, block.data(), int64_t(block.size()));
  TIOParamsStreamer(*this, Stream, false, kVersion).Items();
}

// With CheckMagicString false nothing is skipped, so the stream must already stand on the version
// number. If a read raises midway, the values taken up to then stay in the parameters.
void TIOParams::LoadFromStream(TStream* Stream, bool CheckMagicString) {
  if (CheckMagicString) {
    std::string magic;
    IELoadAnsiStringFromStream(Stream, magic);
    if (magic != kMagic)
      throw EIEException(
          "Invalid TIOParams stream. Do not use TIOParams.LoadFromStream or LoadFromFile to load "
          "parameters from image files");
  }
  const int32_t version = IEPReadI32(Stream);
  if (version < 0) IEPRaiseCorrupt("parameter stream version " + std::to_string(version));
  fPendingXMPMerge = false;
  // Cleared for every version, so loading a stream older than 51, which carries no dictionary,
  // does not leave the previous entries behind.
  fDict->Clear();
  if (version >= 51) {
    std::string json;
    if (IEStreamBytesLeft(Stream) >= 0 && IEStreamBytesLeft(Stream) < 4)
      throw EIEException("Stream read error");
    IELoadWideStringFromStream(Stream, json);
    fDict->Parse(json);
  }
  // Comes before the items, so where the block and an item set the same field, the item's value is
  // the one that remains.
  if (version >= 43) ReadMetadataBlock(Stream, this);
  // Stored parameters are the caller's settings, whatever form they hold.
  fSampleFormFromLoad = false;
  // Passes the stream's own version, not kVersion, because From() decides by it which items are
  // there.
  TIOParamsStreamer(*this, Stream, true, version).Items();
}

void TIOParams::SaveToFile(const std::string& FileName) {
  // The stream is completed in memory first, so a failure while building it leaves an existing
  // file untouched.
  TMemoryStream ms;
  SaveToStream(&ms);
  IEWriteFileAtomic(FileName, std::string(static_cast<const char*>(ms.Memory()), size_t(ms.Size())));
}

void TIOParams::LoadFromFile(const std::string& FileName, bool CheckMagicString) {
  // Others may read the file during the load but not write to it.
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs, CheckMagicString);
}
