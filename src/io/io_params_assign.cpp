// TIOParams: the whole copy, the copy of the writing options, and the EXIF group copy.
#include "bitmap/bitmap.h"
#include "bitmap/icc.h"
#include "core/dictionary.h"
#include "core/lists.h"
#include "io/io_params.h"
#include "platform/rtl/string_list.h"

// Nothing happens when either side is null or both are the same object. With CopyBitmap false the
// destination keeps the thumbnail it has, while its tags and values are still replaced.
void IECopyEXIF(const TIOParams* Source, TIOParams* Dest, bool CopyBitmap) {
  if (!Source || !Dest || Source == Dest) return;
  Dest->fEXIF_Tags->Assign(Source->fEXIF_Tags.get());
  if (CopyBitmap) {
    // The old thumbnail goes first, so a source without one leaves the destination without one as
    // well. Otherwise the destination gets a bitmap object of its own, built from the source's,
    // and neither side depends on the other's lifetime.
    Dest->fEXIF_Bitmap.reset();
    if (Source->fEXIF_Bitmap) Dest->fEXIF_Bitmap = std::make_unique<TIEBitmap>(Source->fEXIF_Bitmap.get());
  }
// The field lists are macros that apply IE_COPY to each entry, so a field added to one of them is
// copied here without another edit. The Unset argument is not used for copying.
#define IE_COPY(T, Name, Unset) Dest->f##Name = Source->f##Name;
  IE_IOPARAMS_EXIF(IE_COPY)
#undef IE_COPY
#define IE_COPY_TAGGED(T, Name, Unset, Tag) Dest->Set##Name(Source->f##Name);
  IE_IOPARAMS_EXIF_TAGGED(IE_COPY_TAGGED)
#undef IE_COPY_TAGGED
#define IE_COPY_ARRAY(T, Name, Len, Unset) Dest->f##Name = Source->f##Name;
  IE_IOPARAMS_EXIF_ARRAYS(IE_COPY_ARRAY)
#undef IE_COPY_ARRAY
  // Through the coupled setters: the orientation and the resolution follow.
  Dest->SetEXIF_Orientation(Source->fEXIF_Orientation);
  Dest->SetEXIF_XResolution(Source->fEXIF_XResolution);
  Dest->SetEXIF_YResolution(Source->fEXIF_YResolution);
  Dest->fEXIF_MakerNote->Assign(Source->fEXIF_MakerNote.get());
  Dest->fEXIF_ExtraTags = Source->fEXIF_ExtraTags;
  // The setters above drop the tags of values equal to their unset value; a tag read with such a
  // value (an EXIF image width of 0, say) is present all the same.
  Dest->fEXIF_Tags->Assign(Source->fEXIF_Tags.get());
}

// Works in three stages: plain fields, then the coupled setters and the owned containers, then the
// EXIF group. What the setters of a later stage disturb is written back directly at the end, so a
// new coupled field needs a place in that order. A null source or the object itself changes
// nothing.
void TIOParams::Assign(const TIOParams* Source) {
  if (!Source || Source == this) return;
  const TIOParams& s = *Source;

  // Plain fields first; the coupled ones follow in the order their side effects need.
#define IE_COPY(T, Name, Def) f##Name = s.f##Name;
  IE_IOPARAMS_PLAIN(IE_COPY)
#undef IE_COPY
  fDict->Assign(s.fDict.get());
  fSampleFormFromLoad = s.fSampleFormFromLoad;
  fWidth = s.fWidth;
  fHeight = s.fHeight;
  // These values are not final: the EXIF copy further down sets the resolution again, and the DPI
  // fields are rewritten after it.
  SetDpiX(s.fDpiX);
  SetDpiY(s.fDpiY);
  fColorMap = s.fColorMap;

  fImageIndex = s.fImageIndex;
  fImageCount = s.fImageCount;
  fGetThumbnail = s.fGetThumbnail;
  fEnableAdjustOrientation = s.fEnableAdjustOrientation;

  SetImageIndex(s.fTIFF_ImageIndex);
  SetTIFF_Orientation(s.fTIFF_Orientation);
  fTIFF_ImageCount = s.fTIFF_ImageCount;
  SetImageIndex(s.fGIF_ImageIndex);
  // The list object stays the same and only its contents are replaced, as with the PNG text lists
  // below.
  fGIF_Comments->Assign(*s.fGIF_Comments);
  fJPEG_MarkerList->Assign(s.fJPEG_MarkerList.get());
  SetJPEG_GetExifThumbnail(s.fJPEG_GetExifThumbnail);
  SetImageIndex(s.fICO_ImageIndex);
  SetImageIndex(s.fCUR_ImageIndex);
  fPNG_TextKeys->Assign(*s.fPNG_TextKeys);
  fPNG_TextValues->Assign(*s.fPNG_TextValues);

  // The source's field is tested directly, and the accessor is used on this side, where the object
  // may not exist yet. A source without tags drops ours, so that "no tag set" does not turn into
  // an old or an empty one.
  if (s.fDICOM_Tags)
    DICOM_Tags()->Assign(s.fDICOM_Tags.get());
  else
    fDICOM_Tags.reset();
  SetDICOM_Compression(s.DICOM_Compression());

  fTGA_Date = s.fTGA_Date;
  SetImageCount(s.fAVI_FrameCount);
  fIPTC_Info->Assign(s.fIPTC_Info.get());

  if (s.fImagingAnnot)
    ImagingAnnot()->Assign(s.fImagingAnnot.get());
  else
    fImagingAnnot.reset();
  fVevozAdAnnot->Assign(s.fVevozAdAnnot.get());

  // The three profiles follow the same pattern. Dropping the ones the source lacks matters for
  // colour conversion: DefaultConvertColor asks whether an input or default profile is assigned,
  // and a profile left from before would still be picked up.
  if (s.fInputICCProfile)
    InputICCProfile()->Assign(s.fInputICCProfile.get());
  else
    fInputICCProfile.reset();
  if (s.fOutputICCProfile)
    OutputICCProfile()->Assign(s.fOutputICCProfile.get());
  else
    fOutputICCProfile.reset();
  if (s.fDefaultICCProfile)
    DefaultICCProfile()->Assign(s.fDefaultICCProfile.get());
  else
    fDefaultICCProfile.reset();

  fPXM_Comments->Assign(*s.fPXM_Comments);
  // Must stay ahead of the lines that restore orientation and DPI, since it runs the setters they
  // correct.
  IECopyEXIF(Source, this, true);

  // The EXIF copy went through the coupled setters: the source's own orientation and
  // resolution are put back, so that every parameter ends as the source has it.
  fTIFF_Orientation = s.fTIFF_Orientation;
  fDpiX = s.fDpiX;
  fDpiY = s.fDpiY;
  fDpiIsDefault = s.fDpiIsDefault;
  // The DPI fields were written without their setters, so the owner, if there is one, is told
  // here, once both axes and the default flag are final.
  if (IIEIOParamsOwner* io = OwnerIO()) io->IOParamsDpiChanged();
  fRAW_UserWhiteBalance = s.fRAW_UserWhiteBalance;
  fXMP_Info = s.fXMP_Info;
  fPendingXMPMerge = s.fPendingXMPMerge;
  fIEN_LayerCount = s.fIEN_LayerCount;
  fIEN_Version = s.fIEN_Version;
}

// Copies how an image is to be written, without its metadata, dimensions or DPI. The fields are
// listed by hand, not taken from the macro lists, so a new writing option has to be added here
// too. A null source or the object itself changes nothing.
void TIOParams::AssignCompressionInfo(const TIOParams* Source, bool IncludePDFInfo) {
  if (!Source || Source == this) return;
  const TIOParams& s = *Source;
  fBitsPerSample = s.fBitsPerSample;
  fSamplesPerPixel = s.fSamplesPerPixel;
  fSampleFormFromLoad = s.fSampleFormFromLoad;
  fTIFF_Compression = s.fTIFF_Compression;
  fTIFF_PhotometInterpret = s.fTIFF_PhotometInterpret;
  fTIFF_PlanarConf = s.fTIFF_PlanarConf;
  // This is a coupled setter, and unlike Assign this method puts nothing back afterwards: what
  // follows from the new orientation stays in force.
  SetTIFF_Orientation(s.fTIFF_Orientation);
  fTIFF_EnableAdjustOrientation = s.fTIFF_EnableAdjustOrientation;
  fTIFF_JPEGQuality = s.fTIFF_JPEGQuality;
  fTIFF_JPEGColorSpace = s.fTIFF_JPEGColorSpace;
  fTIFF_FillOrder = s.fTIFF_FillOrder;
  fTIFF_ZIPCompression = s.fTIFF_ZIPCompression;
  fTIFF_StripCount = s.fTIFF_StripCount;
  fTIFF_Normalize32fImages = s.fTIFF_Normalize32fImages;
  fGIF_Interlaced = s.fGIF_Interlaced;
  fJPEG_ColorSpace = s.fJPEG_ColorSpace;
  fJPEG_Quality = s.fJPEG_Quality;
  fJPEG_DCTMethod = s.fJPEG_DCTMethod;
  fJPEG_CromaSubsampling = s.fJPEG_CromaSubsampling;
  fJPEG_OptimalHuffman = s.fJPEG_OptimalHuffman;
  fJPEG_Smooth = s.fJPEG_Smooth;
  fJPEG_Progressive = s.fJPEG_Progressive;
  fJ2000_ColorSpace = s.fJ2000_ColorSpace;
  fJ2000_Rate = s.fJ2000_Rate;
  fJ2000_ScalableBy = s.fJ2000_ScalableBy;
  fJ2000_SubSamplingH = s.fJ2000_SubSamplingH;
  fJ2000_SubSamplingV = s.fJ2000_SubSamplingV;
  fJ2000_Reduce = s.fJ2000_Reduce;
  fJ2000_Quality = s.fJ2000_Quality;
  fPCX_Version = s.fPCX_Version;
  fPCX_Compression = s.fPCX_Compression;
  fBMP_Version = s.fBMP_Version;
  fBMP_Compression = s.fBMP_Compression;
  fBMP_HandleTransparency = s.fBMP_HandleTransparency;
  fICO_Format = s.fICO_Format;
  fPNG_Interlaced = s.fPNG_Interlaced;
  fPNG_Filter = s.fPNG_Filter;
  fPNG_Compression = s.fPNG_Compression;
  fTGA_Compressed = s.fTGA_Compressed;
  fTGA_GrayLevel = s.fTGA_GrayLevel;
  fPS_Compression = s.fPS_Compression;
  fPDF_Compression = s.fPDF_Compression;
  // Without IncludePDFInfo the destination keeps its own image options, paper size and margin; the
  // PDF compression above is copied in both cases.
  if (IncludePDFInfo) {
    fPDF_ImageOptions = s.fPDF_ImageOptions;
    fPDF_PaperWidth = s.fPDF_PaperWidth;
    fPDF_PageMargin = s.fPDF_PageMargin;
    fPDF_PaperHeight = s.fPDF_PaperHeight;
  }
  fDICOM_Range = s.fDICOM_Range;
  SetDICOM_Compression(s.DICOM_Compression());
  fDICOM_JPEGQuality = s.fDICOM_JPEGQuality;
  fDICOM_J2000Rate = s.fDICOM_J2000Rate;
  fIEN_Compression = s.fIEN_Compression;
  fSVG_ImageCompression = s.fSVG_ImageCompression;
  fPSD_LargeDocumentFormat = s.fPSD_LargeDocumentFormat;
  fHDP_ImageQuality = s.fHDP_ImageQuality;
  fHDP_Lossless = s.fHDP_Lossless;
}
