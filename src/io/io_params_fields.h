/*
 * Holds lists of rows that do nothing until a user passes in a macro for X; the user decides
 * whether a row becomes a declaration, an assignment or a test. The group tables are joined by
 * IE_IOPARAMS_PLAIN_WITH, and IE_IOPARAMS_EXIF takes in the GPS rows the same way, so a row added
 * to a group reaches every user of the joined table in row order. Rows have no separators, so X
 * must bring its own semicolons. The tagged and indexed EXIF tables pass four arguments and need
 * an X of their own. Types and constants must be known where a table is expanded.
 */
#pragma once
// The plain fields of TIOParams as X-macro tables: X(Type, Name, Default). One table declares
// the field fName with Name() and SetName(v), SetDefaultParams (or ResetEXIF) stores the
// default, Assign copies it, and the tests walk the same tables. `def` in a default is the
// settings' TIOParamDefaults, read once per SetDefaultParams.
//
// Fields whose setters write more than themselves (sizes, resolutions, page indexes and counts,
// orientation, thumbnail flags, the EXIF values that keep the present-tag list) are declared by
// hand in io_params.h, not here.

// ---- General ----
// The sample form: plain fields whose setters also tell that the caller chose the form
// (TIOParams::SampleFormFromLoad).
#define IE_IOPARAMS_SAMPLE_FORM(X)                                                                           \
  X(int32_t, BitsPerSample, 8)                                                                               \
  X(int32_t, SamplesPerPixel, 3)

#define IE_IOPARAMS_GENERAL(X)                                                                               \
  X(std::string, FileName, "")                                                                               \
  X(bool, AutoScaleImport, false)                                                                            \
  X(int32_t, LoadToWidth, 0)                                                                                 \
  X(int32_t, LoadToHeight, 0)                                                                                \
  X(int32_t, ThumbnailMinWidth, 0)                                                                           \
  X(int32_t, ThumbnailMinHeight, 0)                                                                          \
  X(int32_t, FileType, iofUnknown)                                                                           \
  X(bool, GetMetaData, true)                                                                                 \
  X(bool, IsResource, false)                                                                                 \
  X(int32_t, OriginalWidth, 0)                                                                               \
  X(int32_t, OriginalHeight, 0)                                                                              \
  X(bool, NativePixelFormat, false)

// ---- TIFF ----
#define IE_IOPARAMS_TIFF(X)                                                                                  \
  X(TIOTIFFCompression, TIFF_Compression, ioTIFF_UNCOMPRESSED)                                               \
  X(int32_t, TIFF_SubIndex, -1)                                                                              \
  X(int32_t, TIFF_NewSubfileType, 0)                                                                         \
  X(TIOTIFFPhotometInterpret, TIFF_PhotometInterpret, ioTIFF_RGB)                                            \
  X(int32_t, TIFF_PlanarConf, 1)                                                                             \
  X(int32_t, TIFF_XPos, 0)                                                                                   \
  X(int32_t, TIFF_YPos, 0)                                                                                   \
  X(int32_t, TIFF_GetTile, -1)                                                                               \
  X(std::string, TIFF_DocumentName, "")                                                                      \
  X(std::string, TIFF_ImageDescription, "")                                                                  \
  X(std::string, TIFF_PageName, "")                                                                          \
  X(int32_t, TIFF_PageNumber, -1)                                                                            \
  X(int32_t, TIFF_PageCount, -1)                                                                             \
  X(bool, TIFF_EnableAdjustOrientation, def.EnableAdjustOrientation)                                         \
  X(int32_t, TIFF_JPEGQuality, def.JPEG_Quality)                                                             \
  X(TIOJPEGColorspace, TIFF_JPEGColorSpace, ioJPEG_YCbCr)                                                    \
  X(int32_t, TIFF_ZIPCompression, 1)                                                                         \
  X(int32_t, TIFF_StripCount, 0)                                                                             \
  X(int32_t, TIFF_FillOrder, 1)                                                                              \
  X(TIOByteOrder, TIFF_ByteOrder, ioLittleEndian)                                                            \
  X(TIEArrayOfByte, TIFF_PhotoshopImageResources, TIEArrayOfByte())                                          \
  X(TIEArrayOfByte, TIFF_PhotoshopImageSourceData, TIEArrayOfByte())                                         \
  X(bool, TIFF_BigTIFF, false)                                                                               \
  X(bool, TIFF_Normalize32fImages, true)

// ---- GIF ----
#define IE_IOPARAMS_GIF(X)                                                                                   \
  X(std::string, GIF_Version, "GIF89a")                                                                      \
  X(int32_t, GIF_XPos, 0)                                                                                    \
  X(int32_t, GIF_YPos, 0)                                                                                    \
  X(int32_t, GIF_DelayTime, 0)                                                                               \
  X(bool, GIF_FlagTranspColor, false)                                                                        \
  X(TRGB, GIF_TranspColor, IEIOBlack)                                                                        \
  X(bool, GIF_Interlaced, false)                                                                             \
  X(int32_t, GIF_WinWidth, 0)                                                                                \
  X(int32_t, GIF_WinHeight, 0)                                                                               \
  X(TRGB, GIF_Background, IEIOBlack)                                                                         \
  X(int32_t, GIF_Ratio, 0)                                                                                   \
  X(TIEGIFAction, GIF_Action, ioGIF_DrawBackground)                                                          \
  X(bool, GIF_RAWLoad, false)

// ---- JPEG and JPEG 2000 ----
#define IE_IOPARAMS_JPEG(X)                                                                                  \
  X(TIOJPEGColorspace, JPEG_ColorSpace, ioJPEG_YCbCr)                                                        \
  X(int32_t, JPEG_Quality, def.JPEG_Quality)                                                                 \
  X(TIOJPEGDctMethod, JPEG_DCTMethod, def.JPEG_DCTMethod)                                                    \
  X(TIOJPEGCromaSubsampling, JPEG_CromaSubsampling, ioJPEG_HIGH)                                             \
  X(bool, JPEG_OptimalHuffman, false)                                                                        \
  X(int32_t, JPEG_Smooth, 0)                                                                                 \
  X(bool, JPEG_Progressive, false)                                                                           \
  X(TIOJPEGScale, JPEG_Scale, def.JPEG_Scale)                                                                \
  X(int32_t, JPEG_Scale_Used, 1)                                                                             \
  X(bool, JPEG_EnableAdjustOrientation, def.EnableAdjustOrientation)                                         \
  /* The unit of the JFIF density the resolution was read from: 1 dots per inch, 2 dots per */               \
  /* centimetre. A save writes the density in it when DpiX and DpiY come back the same. */                   \
  X(int32_t, JPEG_DensityUnit, 1)                                                                            \
  X(TIOJ2000ColorSpace, J2000_ColorSpace, ioJ2000_RGB)                                                       \
  X(double, J2000_Rate, 0.95)                                                                                \
  X(TIOJ2000ScalableBy, J2000_ScalableBy, ioJ2000_Rate)                                                      \
  X(int32_t, J2000_SubSamplingH, 1)                                                                          \
  X(int32_t, J2000_SubSamplingV, 1)                                                                          \
  X(int32_t, J2000_Reduce, 0)                                                                                \
  X(double, J2000_Quality, 100.0)

// ---- PCX, BMP, ICO, CUR, PNG ----
#define IE_IOPARAMS_SMALLFORMATS(X)                                                                          \
  X(int32_t, PCX_Version, 5)                                                                                 \
  X(TIOPCXCompression, PCX_Compression, ioPCX_RLE)                                                           \
  X(TIOBMPVersion, BMP_Version, ioBMP_BM3)                                                                   \
  X(TIOBMPCompression, BMP_Compression, ioBMP_UNCOMPRESSED)                                                  \
  X(bool, BMP_HandleTransparency, false)                                                                     \
  X(TRGB, ICO_Background, IEIOWhite)                                                                         \
  X(TIOICOFormat, ICO_Format, ieifICO)                                                                       \
  X(int32_t, CUR_XHotSpot, 0)                                                                                \
  X(int32_t, CUR_YHotSpot, 0)                                                                                \
  X(TRGB, CUR_Background, IEIOWhite)                                                                         \
  X(bool, PNG_Interlaced, false)                                                                             \
  X(TRGB, PNG_Background, IEIOBlack)                                                                         \
  X(TIOPNGFilter, PNG_Filter, ioPNG_FILTER_NONE)                                                             \
  X(int32_t, PNG_Compression, 5)

// ---- DICOM (DICOM_Compression and the tag set are by hand) ----
#define IE_IOPARAMS_DICOM(X)                                                                                 \
  X(double, DICOM_WindowCenterOffset, 0.0)                                                                   \
  X(TIEDicomRange, DICOM_Range, def.DICOM_Range)                                                             \
  X(int32_t, DICOM_JPEGQuality, def.JPEG_Quality)                                                            \
  X(double, DICOM_J2000Rate, 0.07)                                                                           \
  X(double, DICOM_RescaleIntercept, 0.0)                                                                     \
  X(double, DICOM_RescaleSlope, 1.0)                                                                         \
  X(double, DICOM_WindowCenter, 0.0)                                                                         \
  X(double, DICOM_WindowWidth, 0.0)                                                                          \
  X(bool, DICOM_ContainsImage, true)

// ---- Targa (TGA_Date, today's date, is by hand) ----
#define IE_IOPARAMS_TGA(X)                                                                                   \
  X(int32_t, TGA_XPos, 0)                                                                                    \
  X(int32_t, TGA_YPos, 0)                                                                                    \
  X(bool, TGA_Compressed, true)                                                                              \
  X(std::string, TGA_Descriptor, "")                                                                         \
  X(std::string, TGA_Author, "")                                                                             \
  X(std::string, TGA_ImageName, "")                                                                          \
  X(TRGB, TGA_Background, IEIOBlack)                                                                         \
  X(double, TGA_AspectRatio, 1.0)                                                                            \
  X(double, TGA_Gamma, 2.2)                                                                                  \
  X(bool, TGA_GrayLevel, false)

// ---- Video and media frames, PostScript, PDF ----
#define IE_IOPARAMS_MEDIA(X)                                                                                 \
  X(double, AVI_FrameDelayTime, 0.0)                                                                         \
  X(double, MEDIAFILE_FrameDelayTime, 0.0)                                                                   \
  X(int32_t, PS_PaperWidth, 595)                                                                             \
  X(int32_t, PS_PaperHeight, 842)                                                                            \
  X(TIOPSCompression, PS_Compression, ioPS_G4FAX)                                                            \
  X(std::string, PS_Title, "No Title")                                                                       \
  X(int32_t, PDF_PaperWidth, 595)                                                                            \
  X(int32_t, PDF_PaperHeight, 842)                                                                           \
  X(int32_t, PDF_PageMargin, 0)                                                                              \
  X(TIOPDFImageOptions, PDF_ImageOptions, TIOPDFImageOptions())                                              \
  X(TIOPDFCompression, PDF_Compression, ioPDF_G4FAX)                                                         \
  X(std::string, PDF_Title, "")                                                                              \
  X(std::string, PDF_Author, "")                                                                             \
  X(std::string, PDF_Subject, "")                                                                            \
  X(std::string, PDF_Keywords, "")                                                                           \
  X(std::string, PDF_Creator, "")                                                                            \
  X(std::string, PDF_Producer, "")                                                                           \
  X(std::string, PDF_CreateDate, "")                                                                         \
  X(std::string, PDF_ModifyDate, "")                                                                         \
  X(std::string, PDF_FileVersion, "")

// ---- Camera RAW and raw bitmaps (RAW_UserWhiteBalance is by hand) ----
#define IE_IOPARAMS_RAW(X)                                                                                   \
  X(bool, RAW_HalfSize, def.RAW_HalfSize)                                                                    \
  X(double, RAW_Gamma, 2.222)                                                                                \
  X(double, RAW_GammaToeSlope, 4.5)                                                                          \
  X(double, RAW_Bright, 1.0)                                                                                 \
  X(double, RAW_RedScale, 1.0)                                                                               \
  X(double, RAW_BlueScale, 1.0)                                                                              \
  X(bool, RAW_QuickInterpolate, def.RAW_QuickInterpolate)                                                    \
  X(TIERAWInterpolation, RAW_Interpolation, def.RAW_Interpolation)                                           \
  X(bool, RAW_UseAutoWB, def.RAW_UseAutoWB)                                                                  \
  X(bool, RAW_UseCameraWB, def.RAW_UseCameraWB)                                                              \
  X(bool, RAW_FourColorRGB, false)                                                                           \
  X(TIERAWOutputColorSpace, RAW_OutputColorSpace, iercsSRGB)                                                 \
  X(bool, RAW_GetEmbeddedJpeg, def.RAW_GetEmbeddedJpeg)                                                      \
  X(TIERAWEmbeddedJpegLoading, RAW_EmbeddedJpegLoading, def.RAW_EmbeddedJpegLoading)                         \
  X(int32_t, RAW_EmbeddedJpegMinWidth, def.RAW_EmbeddedJpegMinWidth)                                         \
  X(int32_t, RAW_EmbeddedJpegMinHeight, def.RAW_EmbeddedJpegMinHeight)                                       \
  X(std::string, RAW_Camera, "")                                                                             \
  X(bool, RAW_GetExifThumbnail, false)                                                                       \
  X(bool, RAW_AutoAdjustColors, def.RAW_AutoAdjustColors)                                                    \
  X(std::string, RAW_ExtraParams, "")                                                                        \
  X(bool, RAW_AutoBright, true)                                                                              \
  X(TIERAWHighlight, RAW_Highlight, ieRAWHighlightClip)                                                      \
  X(bool, RAW_FallbackToEmbeddedJpeg, true)                                                                  \
  X(TIOBMPRAWChannelOrder, BMPRAW_ChannelOrder, coRGB)                                                       \
  X(TIOBMPRAWPlanes, BMPRAW_Planes, plInterleaved)                                                           \
  X(int32_t, BMPRAW_RowAlign, 8)                                                                             \
  X(int32_t, BMPRAW_HeaderSize, 0)                                                                           \
  X(TIOBMPRAWDataFormat, BMPRAW_DataFormat, dfBinary)

// ---- Photoshop, HD Photo, layered format, SVG, WIC, icon table ----
#define IE_IOPARAMS_OTHER(X)                                                                                 \
  X(bool, PSD_LoadLayers, def.PSD_LoadLayers)                                                                \
  X(bool, PSD_ReplaceLayers, true)                                                                           \
  X(bool, PSD_HasPremultipliedAlpha, false)                                                                  \
  X(bool, PSD_HasMergedImage, true)                                                                          \
  X(bool, PSD_LargeDocumentFormat, false)                                                                    \
  X(std::string, PSD_SelectLayer, "")                                                                        \
  X(double, HDP_ImageQuality, 0.9)                                                                           \
  X(bool, HDP_Lossless, false)                                                                               \
  X(int32_t, IEN_Compression, IELayersZlibPixels)                                                            \
  X(std::string, IEN_Description, "")                                                                        \
  X(bool, IEN_GetThumbnail, false)                                                                           \
  X(bool, IEN_StoreBackground, true)                                                                         \
  X(int32_t, SVG_ImageCompression, 8)                                                                        \
  X(TIEWicCodecInfo, WIC_CodecInfo, TIEWicCodecInfo())                                                       \
  X(TIOICOSizes, ICO_Sizes, TIOICOSizes())                                                                   \
  X(TIOICOBitCount, ICO_BitCount, IEDefaultICOBitCount())

// All plain fields that SetDefaultParams puts to their defaults; the _WITH form hands the
// sample form to XS and the rest to X.
#define IE_IOPARAMS_PLAIN_WITH(XS, X)                                                                        \
  IE_IOPARAMS_SAMPLE_FORM(XS)                                                                                \
  IE_IOPARAMS_GENERAL(X)                                                                                     \
  IE_IOPARAMS_TIFF(X)                                                                                        \
  IE_IOPARAMS_GIF(X)                                                                                         \
  IE_IOPARAMS_JPEG(X)                                                                                        \
  IE_IOPARAMS_SMALLFORMATS(X)                                                                                \
  IE_IOPARAMS_DICOM(X)                                                                                       \
  IE_IOPARAMS_TGA(X)                                                                                         \
  IE_IOPARAMS_MEDIA(X)                                                                                       \
  IE_IOPARAMS_RAW(X)                                                                                         \
  IE_IOPARAMS_OTHER(X)
// For users that treat all plain fields alike: the same macro serves the sample form and the rest.
// Code that must tell them apart, such as the setters, needs the _WITH form. A new group has to be
// added there to be declared, reset and copied; the EXIF tables and the JPEG warning results are
// not part of it. Rows whose default mentions def need a variable of that name in scope only if X
// uses its third argument, so a macro that just declares or copies fields can do without one.
#define IE_IOPARAMS_PLAIN(X) IE_IOPARAMS_PLAIN_WITH(X, X)

// Results of the last JPEG read: never reset, never copied, not in the stream.
#define IE_IOPARAMS_UNRESET(X)                                                                               \
  X(int32_t, JPEG_WarningTot, 0)                                                                             \
  X(int32_t, JPEG_WarningCode, 0)

// ---- EXIF: X(Type, Name, Unset). A field equal to its unset value means the tag is absent. ----
#define IE_IOPARAMS_EXIF(X)                                                                                  \
  X(bool, EXIF_HasEXIFData, false)                                                                           \
  X(std::string, EXIF_ImageDescription, "")                                                                  \
  X(std::string, EXIF_Make, "")                                                                              \
  X(std::string, EXIF_Model, "")                                                                             \
  X(int32_t, EXIF_ResolutionUnit, 0)                                                                         \
  X(std::string, EXIF_Software, "")                                                                          \
  X(std::string, EXIF_Artist, "")                                                                            \
  X(std::string, EXIF_DateTime, "")                                                                          \
  X(int32_t, EXIF_YCbCrPositioning, -1)                                                                      \
  X(std::string, EXIF_Copyright, "")                                                                         \
  X(std::string, EXIF_ExifVersion, "")                                                                       \
  X(std::string, EXIF_DateTimeOriginal, "")                                                                  \
  X(std::string, EXIF_DateTimeDigitized, "")                                                                 \
  X(std::string, EXIF_SubsecTime, "")                                                                        \
  X(std::string, EXIF_SubsecTimeOriginal, "")                                                                \
  X(std::string, EXIF_SubsecTimeDigitized, "")                                                               \
  X(std::string, EXIF_FlashPixVersion, "")                                                                   \
  X(std::string, EXIF_RelatedSoundFile, "")                                                                  \
  X(std::string, EXIF_UserComment, "")                                                                       \
  X(std::string, EXIF_UserCommentCode, "")                                                                   \
  X(int32_t, EXIF_XPRating, -1)                                                                              \
  X(std::string, EXIF_XPTitle, "")                                                                           \
  X(std::string, EXIF_XPComment, "")                                                                         \
  X(std::string, EXIF_XPAuthor, "")                                                                          \
  X(std::string, EXIF_XPKeywords, "")                                                                        \
  X(std::string, EXIF_XPSubject, "")                                                                         \
  X(int32_t, EXIF_ExposureMode, -1)                                                                          \
  X(int32_t, EXIF_WhiteBalance, -1)                                                                          \
  X(double, EXIF_DigitalZoomRatio, -1.0)                                                                     \
  X(int32_t, EXIF_FocalLengthIn35mmFilm, -1)                                                                 \
  X(int32_t, EXIF_SceneCaptureType, -1)                                                                      \
  X(int32_t, EXIF_GainControl, -1)                                                                           \
  X(int32_t, EXIF_Contrast, -1)                                                                              \
  X(int32_t, EXIF_Saturation, -1)                                                                            \
  X(int32_t, EXIF_Sharpness, -1)                                                                             \
  X(int32_t, EXIF_SubjectDistanceRange, -1)                                                                  \
  X(std::string, EXIF_ImageUniqueID, "")                                                                     \
  IE_IOPARAMS_EXIF_GPS(X)                                                                                    \
  X(std::string, EXIF_InteropIndex, "")                                                                      \
  X(std::string, EXIF_InteropVersion, "")                                                                    \
  X(std::string, EXIF_CameraOwnerName, "")                                                                   \
  X(std::string, EXIF_BodySerialNumber, "")                                                                  \
  X(std::string, EXIF_LensMake, "")                                                                          \
  X(std::string, EXIF_LensModel, "")                                                                         \
  X(std::string, EXIF_LensSerialNumber, "")                                                                  \
  X(double, EXIF_Gamma, -1.0)                                                                                \
  X(int32_t, EXIF_SubjectLocationX, -1)                                                                      \
  X(int32_t, EXIF_SubjectLocationY, -1)

// IE_IOPARAMS_EXIF uses this table above its definition, which works because macro names are
// looked up when a table is expanded; both must be defined by then. Numbers here are unset at 0.0,
// where most other EXIF numbers use -1, so code that tests for absence must take the unset value
// from the row and not assume one. An angle is spread over three rows: 45, 30 and 0 stand for 45 +
// 30/60 + 0/3600 = 45.5 degrees. Its direction is in the matching Ref text, not in a sign, so the
// four values belong together when they are copied or cleared.
#define IE_IOPARAMS_EXIF_GPS(X)                                                                              \
  X(std::string, EXIF_GPSVersionID, "")                                                                      \
  X(std::string, EXIF_GPSLatitudeRef, "")                                                                    \
  X(double, EXIF_GPSLatitudeDegrees, 0.0)                                                                    \
  X(double, EXIF_GPSLatitudeMinutes, 0.0)                                                                    \
  X(double, EXIF_GPSLatitudeSeconds, 0.0)                                                                    \
  X(std::string, EXIF_GPSLongitudeRef, "")                                                                   \
  X(double, EXIF_GPSLongitudeDegrees, 0.0)                                                                   \
  X(double, EXIF_GPSLongitudeMinutes, 0.0)                                                                   \
  X(double, EXIF_GPSLongitudeSeconds, 0.0)                                                                   \
  X(std::string, EXIF_GPSAltitudeRef, "")                                                                    \
  X(double, EXIF_GPSAltitude, 0.0)                                                                           \
  X(double, EXIF_GPSTimeStampHour, 0.0)                                                                      \
  X(double, EXIF_GPSTimeStampMinute, 0.0)                                                                    \
  X(double, EXIF_GPSTimeStampSecond, 0.0)                                                                    \
  X(std::string, EXIF_GPSSatellites, "")                                                                     \
  X(std::string, EXIF_GPSStatus, "")                                                                         \
  X(std::string, EXIF_GPSMeasureMode, "")                                                                    \
  X(double, EXIF_GPSDOP, 0.0)                                                                                \
  X(std::string, EXIF_GPSSpeedRef, "")                                                                       \
  X(double, EXIF_GPSSpeed, 0.0)                                                                              \
  X(std::string, EXIF_GPSTrackRef, "")                                                                       \
  X(double, EXIF_GPSTrack, 0.0)                                                                              \
  X(std::string, EXIF_GPSImgDirectionRef, "")                                                                \
  X(double, EXIF_GPSImgDirection, 0.0)                                                                       \
  X(std::string, EXIF_GPSMapDatum, "")                                                                       \
  X(std::string, EXIF_GPSDestLatitudeRef, "")                                                                \
  X(double, EXIF_GPSDestLatitudeDegrees, 0.0)                                                                \
  X(double, EXIF_GPSDestLatitudeMinutes, 0.0)                                                                \
  X(double, EXIF_GPSDestLatitudeSeconds, 0.0)                                                                \
  X(std::string, EXIF_GPSDestLongitudeRef, "")                                                               \
  X(double, EXIF_GPSDestLongitudeDegrees, 0.0)                                                               \
  X(double, EXIF_GPSDestLongitudeMinutes, 0.0)                                                               \
  X(double, EXIF_GPSDestLongitudeSeconds, 0.0)                                                               \
  X(std::string, EXIF_GPSDestBearingRef, "")                                                                 \
  X(double, EXIF_GPSDestBearing, 0.0)                                                                        \
  X(std::string, EXIF_GPSDestDistanceRef, "")                                                                \
  X(double, EXIF_GPSDestDistance, 0.0)                                                                       \
  X(std::string, EXIF_GPSDateStamp, "")

// EXIF values whose setter keeps EXIF_Tags in step: X(Type, Name, Unset, Tag). Setting the unset
// value (exact comparison) removes the tag, any other value adds it once.
#define IE_IOPARAMS_EXIF_TAGGED(X)                                                                           \
  X(double, EXIF_ExposureTime, -1.0, 0x829A)                                                                 \
  X(double, EXIF_FNumber, -1.0, 0x829D)                                                                      \
  X(int32_t, EXIF_ExposureProgram, -1, 0x8822)                                                               \
  X(double, EXIF_CompressedBitsPerPixel, 0.0, 0x9102)                                                        \
  X(double, EXIF_ShutterSpeedValue, -1.0, 0x9201)                                                            \
  X(double, EXIF_ApertureValue, -1.0, 0x9202)                                                                \
  X(double, EXIF_BrightnessValue, -1000.0, 0x9203)                                                           \
  X(double, EXIF_ExposureBiasValue, -1000.0, 0x9204)                                                         \
  X(double, EXIF_MaxApertureValue, -1000.0, 0x9205)                                                          \
  X(double, EXIF_SubjectDistance, -1.0, 0x9206)                                                              \
  X(int32_t, EXIF_MeteringMode, -1, 0x9207)                                                                  \
  X(int32_t, EXIF_LightSource, -1, 0x9208)                                                                   \
  X(int32_t, EXIF_Flash, -1, 0x9209)                                                                         \
  X(double, EXIF_FocalLength, -1.0, 0x920A)                                                                  \
  X(int32_t, EXIF_ColorSpace, -1, 0xA001)                                                                    \
  X(int32_t, EXIF_ExifImageWidth, 0, 0xA002)                                                                 \
  X(int32_t, EXIF_ExifImageHeight, 0, 0xA003)                                                                \
  X(double, EXIF_FocalPlaneXResolution, -1.0, 0xA20E)                                                        \
  X(double, EXIF_FocalPlaneYResolution, -1.0, 0xA20F)                                                        \
  X(int32_t, EXIF_FocalPlaneResolutionUnit, -1, 0xA210)                                                      \
  X(double, EXIF_ExposureIndex, -1.0, 0xA215)                                                                \
  X(int32_t, EXIF_SensingMethod, -1, 0xA217)                                                                 \
  X(int32_t, EXIF_FileSource, -1, 0xA300)                                                                    \
  X(int32_t, EXIF_SceneType, -1, 0xA301)

// Indexed EXIF values: X(Type, Name, Length, Unset). Reading an index outside 0..Length-1
// answers the unset value; writing one changes nothing.
#define IE_IOPARAMS_EXIF_ARRAYS(X)                                                                           \
  X(double, EXIF_WhitePoint, 2, -1.0)                                                                        \
  X(double, EXIF_PrimaryChromaticities, 6, -1.0)                                                             \
  X(double, EXIF_YCbCrCoefficients, 3, -1.0)                                                                 \
  X(double, EXIF_ReferenceBlackWhite, 6, -1.0)                                                               \
  X(int32_t, EXIF_ISOSpeedRatings, 2, 0)                                                                     \
  X(int32_t, EXIF_SubjectArea, 4, -1)
