#pragma once
// Formats read and written through ImageMagick 6 (MagickWand and MagickCore), loaded at run time
// from the system library folder: ids 8193-8224 of the format registry and the codec bridge's
// "other images" row. Nothing here links against ImageMagick; every entry point is looked up by
// name when first called, with our own prototypes of the library's C interface.
//
// The library only ever sees bytes: file contents are handed over as memory blobs, never as
// names, so a file name is never read as an ImageMagick instruction (format prefixes, "|"
// commands, "@" lists, frame suffixes). Loading never changes the current folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;

// Values as ImageMagick 6 defines them.
enum TIEImageMagick_StorageType : int {
  imck_UndefinedPixel = 0,
  imck_CharPixel = 1,
  imck_DoublePixel = 2,
  imck_FloatPixel = 3,
  imck_IntegerPixel = 4,
  imck_LongPixel = 5,
  imck_QuantumPixel = 6,
  imck_ShortPixel = 7
};
enum TIEImageMagick_ColorspaceType : int {
  imck_UndefinedColorspace = 0,
  imck_RGBColorspace = 1,
  imck_GRAYColorspace = 2,
  imck_CMYKColorspace = 12,
  imck_sRGBColorspace = 13,
  imck_YDbDrColorspace = 33
};
enum TIEImageMagick_ResolutionType : int {
  imck_UndefinedResolution = 0,
  imck_PixelsPerInchResolution = 1,
  imck_PixelsPerCentimeterResolution = 2
};
enum TIEImageMagick_ImageType : int {
  imck_UndefinedType = 0,
  imck_BilevelType = 1,
  imck_GrayscaleType = 2,
  imck_GrayscaleAlphaType = 3,
  imck_PaletteType = 4,
  imck_PaletteAlphaType = 5,
  imck_TrueColorType = 6,
  imck_TrueColorAlphaType = 7,
  imck_ColorSeparationType = 8,
  imck_ColorSeparationAlphaType = 9,
  imck_OptimizeType = 10,
  imck_PaletteBilevelAlphaType = 11
};

// Opaque handles of the library.
struct TIEMagickWand;
struct TIEPixelWand;
struct TIEMagickException;
struct TIEMagickMagicInfo;

// The library's progress monitor: text, offset, span, client data; false stops the operation.
using TIEImageMagick_MagickProgressMonitor = int (*)(const char*, int64_t, uint64_t, void*);

// One row of the format table.
struct TIEImageMagickFormat {
  int32_t FileType;
  const char* Description;
  const char* Extensions;
  bool CanRead;
  bool CanWrite;
};
// The 32 rows, ids 8193 to 8224 in order.
const TIEImageMagickFormat* ImageMagickFormatTable(int32_t& Count);

// The binding: class methods only.
class TIEMiscPluginsImageMagick {
public:
  TIEMiscPluginsImageMagick() = delete;

  // Registers the table's formats (8196 and 8211 only with IncludeGhostScript, 8196 not while a
  // PDF plug-in is active), turns on the plug-in flag when the libraries load, adds the bridge's
  // "other images" row, and removes the rows 33 and 34 whose extensions the table now serves.
  static void RegisterPlugin(const std::string& DllPath, bool IncludeGhostScript);
  // Loads the libraries when needed; true when both are loaded. ExeFolderOnly: only the default
  // library folder is tried.
  static bool IsAvailable(bool ExeFolderOnly);
  static bool IsAvailable(const std::string& DLLPath);
  // Loads the libraries under the lock from DLLPath (empty: the default folder).
  static void Initialize(bool Reinitialize, bool ExeFolderOnly, const std::string& DLLPath);
  // Unloads them and forgets their entry points.
  static void Finalize();
  // The folder the libraries are loaded from when no path is given: the system library folder,
  // or the folder in the environment variable PIXMORA_IMAGEMAGICK_DIR when it is set.
  static std::string DefaultLibraryFolder();

  // The library's functions (the same names; a missing entry point raises EIEException).
  static void MagickWandGenesis();
  static void MagickWandTerminus();
  static TIEMagickWand* NewMagickWand();
  static TIEMagickWand* DestroyMagickWand(TIEMagickWand* wand);
  static TIEPixelWand* NewPixelWand();
  static TIEPixelWand* DestroyPixelWand(TIEPixelWand* wand);
  static bool PixelSetColor(TIEPixelWand* wand, const char* color);
  static bool MagickSetBackgroundColor(TIEMagickWand* wand, const TIEPixelWand* background);
  static bool MagickSetOption(TIEMagickWand* wand, const char* key, const char* value);
  static bool MagickSetFilename(TIEMagickWand* wand, const char* name);
  static void MagickSetProgressMonitor(TIEMagickWand* wand, TIEImageMagick_MagickProgressMonitor monitor,
                                       void* clientData);
  // The file form reads the named file itself (its header only, as the blob form).
  static bool MagickPingImage(TIEMagickWand* wand, const char* filename);
  static bool MagickPingImageBlob(TIEMagickWand* wand, const void* blob, size_t length);
  static bool MagickReadImageBlob(TIEMagickWand* wand, const void* blob, size_t length);
  static size_t MagickGetNumberImages(TIEMagickWand* wand);
  static bool MagickSetIteratorIndex(TIEMagickWand* wand, int64_t index);
  static size_t MagickGetImageWidth(TIEMagickWand* wand);
  static size_t MagickGetImageHeight(TIEMagickWand* wand);
  static size_t MagickGetImageDepth(TIEMagickWand* wand);
  static bool MagickGetImageAlphaChannel(TIEMagickWand* wand);
  static bool MagickGetImageResolution(TIEMagickWand* wand, double* x, double* y);
  static TIEImageMagick_ResolutionType MagickGetImageUnits(TIEMagickWand* wand);
  // The type the pixels need (bilevel, grey, palette, true colour, with or without alpha).
  static TIEImageMagick_ImageType MagickIdentifyImageType(TIEMagickWand* wand);
  static bool MagickSetImageType(TIEMagickWand* wand, TIEImageMagick_ImageType type);
  static TIEImageMagick_ColorspaceType MagickGetImageColorspace(TIEMagickWand* wand);
  static bool MagickSetImageColorspace(TIEMagickWand* wand, TIEImageMagick_ColorspaceType space);
  static bool MagickTransformImageColorspace(TIEMagickWand* wand, TIEImageMagick_ColorspaceType space);
  static bool MagickExportImagePixels(TIEMagickWand* wand, int64_t x, int64_t y, size_t columns, size_t rows,
                                      const char* map, TIEImageMagick_StorageType storage, void* pixels);
  static bool MagickNewImage(TIEMagickWand* wand, size_t columns, size_t rows, const TIEPixelWand* background);
  static bool MagickSetImageUnits(TIEMagickWand* wand, TIEImageMagick_ResolutionType units);
  static bool MagickSetResolution(TIEMagickWand* wand, double x, double y);
  static bool MagickSetImageResolution(TIEMagickWand* wand, double x, double y);
  static bool MagickSetDepth(TIEMagickWand* wand, size_t depth);
  static bool MagickSetImageDepth(TIEMagickWand* wand, size_t depth);
  static bool MagickSetColorspace(TIEMagickWand* wand, TIEImageMagick_ColorspaceType space);
  static bool MagickSetImageCompressionQuality(TIEMagickWand* wand, size_t quality);
  static bool MagickSetFormat(TIEMagickWand* wand, const char* format);
  static bool MagickSetImageFormat(TIEMagickWand* wand, const char* format);
  static bool MagickImportImagePixels(TIEMagickWand* wand, int64_t x, int64_t y, size_t columns, size_t rows,
                                      const char* map, TIEImageMagick_StorageType storage, const void* pixels);
  static unsigned char* MagickGetImageBlob(TIEMagickWand* wand, size_t* length);
  static void* MagickRelinquishMemory(void* memory);
  static TIEMagickException* AcquireExceptionInfo();
  static TIEMagickException* DestroyExceptionInfo(TIEMagickException* exception);
  static const TIEMagickMagicInfo* GetMagicInfo(const unsigned char* header, size_t length,
                                                TIEMagickException* exception);
  static const char* GetMagicName(const TIEMagickMagicInfo* info);
};

// The format procedures of the registry (see io/file_formats.h for their contracts). Without the
// libraries the reader sets the abort flag, the writer writes nothing and the test answers false.
void ImageMagickReadStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                           bool Preview);
void ImageMagickWriteStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);
bool ImageMagickTryStream(TStream* Stream, int32_t TryingFormat);
// Pages (frames) of the content from the stream's position, counted in process; 0 without the
// libraries or when the library does not take the content. The position is restored.
int32_t ImageMagickImageCount(TStream* Stream);
// The progress monitor handed to the library (ClientData is the read's TProgressRec).
int ImageMagickProgressCallback(const char* Text, int64_t Offset, uint64_t Span, void* ClientData);
