#pragma once
// The format registry.
//
// Every image format is named by its file-type id (TIOFileType, iofUnknown = 0). The registry is the list
// of TIEFileFormatInfo entries held by the master TIEGlobalSettings; RegisterFileFormats fills it
// with the built-in rows at start-up, in a fixed order that matters for lookups by extension, for
// the plug-in content tests and for the dialog filters. The entries themselves are owned here:
// the settings' list only points at them.
//
// Threads: the registry is written at initialisation and plug-in registration on the GUI thread;
// afterwards it is only read. Lookups never raise: an unknown id or extension gives nullptr, 0 or
// an empty text.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/defs.h"
#include "core/file_types.h"
#include "core/iset.h"
#include "core/progress.h"
#include "platform/rtl/object.h"

class TStream;
class TIEBitmap;
class TIOParams;

// ---- Codec procedures ----
// Reader: fills Bitmap and IOParams from Stream's position; Preview reads the parameters only
// (Bitmap may then be null). Failure is reported by setting *Progress.Aborting.
using TIEReadImageStream = std::function<void(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams,
                                              TProgressRec& Progress, bool Preview)>;
// Writer: writes Bitmap with the options of IOParams at Stream's position.
using TIEWriteImageStream =
    std::function<void(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress)>;
// Content test: whether Stream holds the format TryingFormat (the entry's own id is passed). Must
// leave the stream position unchanged.
using TIETryImageStream = std::function<bool(TStream* Stream, int32_t TryingFormat)>;

// One registry entry. Plain data; the registry owns every entry added to it.
class TIEFileFormatInfo : public TObject {
public:
  int32_t FileType = iofUnknown; // a TIOFileType, or a plug-in's own id
  std::string FullName;              // shown in dialogs
  std::string Extensions;            // upper-case, no dot, ";"-separated; may be empty
  bool InternalFormat = false;       // true for the built-in rows
  TPreviewParams DialogPage;         // pages of the save-options dialog
  TIEReadImageStream ReadFunction;   // empty: the format cannot be read
  TIEWriteImageStream WriteFunction; // empty: the format cannot be written
  TIETryImageStream TryFunction;     // empty: no content test
};

// Metadata kinds a file type can carry.
enum TIEMetaInfoItem : int {
  ierAnnotations,
  ierDicomTags,
  ierEXIF,
  ierICC,
  ierIPTC,
  ierJPEGMarkers,
  ierXMP,
  ierOtherTextMeta
};
using TIEMetaInfoItems = TIESet<TIEMetaInfoItem, 8>;

// ---- Registry lifetime ----
// Frees any entries made before, installs a new list in the settings and appends the built-in
// rows in table order. Readable rows get a placeholder reader, writable rows a placeholder
// writer, every row a test that answers false. The DirectDraw, HD Photo, HEIF, WebP and "other
// system images" rows are not among them: the codec bridge adds those it can read when it
// registers (IEAppendWICFormats).
// A placeholder reader or writer sets the abort flag and raises EIENotAvailable "<format> files is
// not available through the format registry", until the codec installs its procedures (formats
// reached through their own component keep the placeholder).
void RegisterFileFormats();
// Appends the rows of the system codec bridge's formats that Available names and that are not in
// the registry yet, after the rows there (the bridge calls it when it registers).
void IEAppendWICFormats(const std::function<bool(int32_t FileType)>& Available);
// Frees every entry and empties the settings' list.
void IEFreeFileFormats();
// Appends Info (taken over) to the registry; returns it. Null is ignored (returns nullptr).
TIEFileFormatInfo* IEAddFileFormat(std::unique_ptr<TIEFileFormatInfo> Info);
// Removes and frees the first entry of that id, if any.
void IERemoveFileFormat(int32_t FileType);
// A codec installs its procedures on its row: each non-empty procedure replaces the entry's,
// an empty one leaves the entry's as it is. A built-in row keeps the capabilities of the table: a
// procedure it does not have (writing a cursor, say) is refused with EIEException. Returns false
// when no entry has that id.
bool IESetFileFormatProcedures(int32_t FileType, TIEReadImageStream Read, TIEWriteImageStream Write,
                               TIETryImageStream Try = nullptr);
// Whether the entry's reader / writer is still the built-in placeholder.
bool IEHasPlaceholderReader(const TIEFileFormatInfo* Info);
bool IEHasPlaceholderWriter(const TIEFileFormatInfo* Info);

// ---- Lookups ----
// First entry with that id; nullptr for iofUnknown or an unknown id. For iofWIC the entry's
// Extensions are refreshed from the settings' WICFileTypes first.
TIEFileFormatInfo* IEFindFileFormatInfo(int32_t FileType);
// The entry of an extension (with or without its dot, any case); nullptr for "" or an unknown
// one. An extension listed in WICFileTypes gives the entry of iofWIC when that row exists.
TIEFileFormatInfo* IEFindFileFormatInfoByExt(const std::string& Ext);
int32_t IEGetFileFormatExtensionCount(int32_t FileType);
// The Index-th extension (from 0) as stored; "" past the end or for an unknown id.
std::string IEGetFileFormatExtension(int32_t FileType, int32_t Index);
// The first extension of Info in lower case; "" when none (or Info is null).
std::string IEGetFirstExtension(const TIEFileFormatInfo* Info);
// The extensions of iofWIC: WICFileTypes with every "*" and "." removed, upper-cased.
std::string IEWICExtensionList();

// The id of a file name's extension for saving (see the fixed order of lists in the .cpp);
// iofUnknown when the name has no extension or nothing matches. ".avi" gives iofAVI only with
// AllowAVI; UseRegistry adds the registry's own lookup as the last resort.
int32_t ExtensionToFileType(const std::string& FileName, bool AllowAVI = false, bool UseRegistry = true);
// The registry id of an extension, else iofMPEG (MPEG, MPG, MP4), iofWMV or iofUnknown.
int32_t IEFileTypeOfExt(const std::string& Ext);
int32_t IEFileTypeOfFileName(const std::string& FileName);
// Whether the program can read a file of that name (video extensions: AllowVideo).
bool IEIsReadableFileName(const std::string& FileName, bool AllowVideo);
// The metadata kinds of a file type / of a file name's type.
TIEMetaInfoItems IEFileFormatMetaInfo(int32_t FileType);
TIEMetaInfoItems IEFileNameMetaInfo(const std::string& FileName);
// The id through which PDF files are read: iofPDF when the PDF library is loaded, else a registered
// plug-in PDF reader (iofPDFPlugIn, then iofMagickPDF), else iofUnknown.
int32_t IEActivePDFPlugIn();
// Whether the ImageMagick / 7-Zip plug-ins have loaded (their flags in ActivePlugIns).
bool IEImageMagickAvailable();
bool IESevenZipAvailable();

// ---- Dialog texts ----
// "*.ext" patterns of an id, lower case, ";"-joined ("*.AVI", "*.WMV", "*.MPEG;*.MPG;*.MP4" for
// the video ids iofAVI, iofWMV, iofMPEG).
std::string IEFileTypeExtList(int32_t FileType);
// The patterns of every registry entry that can be read (Readable) or written (Writable), in
// registry order, then the video patterns when IncludeVideo; no trailing ";".
std::string IEAllExtList(bool Readable, bool Writable, bool IncludeVideo);
// The ids the multi-image component (TVevozAdMIO) can load (the dialog filters of multi-image
// kinds use these): TIFF, GIF, ICO, AVI, PDF, DCX, WMV, MPEG, DICOM, DDS, HEIF, WebP, WIC and the
// plug-in ids iofMagickPDF, iofZIP and iofPDFPlugIn. Cursors (iofCUR) load through
// LoadFromFile (name, iofCUR) but are not offered.
bool IEMIOCanLoadFileType(int32_t FileType);
// The ids it can save: TIFF, GIF, ICO, AVI, PS, PDF, DCX, DICOM and iofPDFPlugIn (AVI only to
// files).
bool IEMIOCanSaveFileType(int32_t FileType);
// Keeps List up to (not including) its Count-th ";"; appends "..." when AddEllipsis and
// something was cut.
std::string IEShortenExtList(const std::string& List, int32_t Count, bool AddEllipsis);
std::string IEStripTrailingSemicolon(const std::string& List);
// The filter text of open and save dialogs ("description|patterns|..."). ExtendedFilters holds
// further description/pattern pairs; MaxExtensionsInAll limits each format's share of the
// gathering item (0: all). The multi-image kinds of ShowFormats keep the ids the multi-image
// component can load or save (IEMIOCanLoadFileType, IEMIOCanSaveFileType).
void IEBuildDialogFilter(bool ForSave, TIEShowFormats ShowFormats, int32_t DefaultFileType,
                         const std::string& ExtendedFilters, int32_t MaxExtensionsInAll, std::string& Filter);
std::string IEBuildDialogFilter(bool ForSave, TIEShowFormats ShowFormats, int32_t DefaultFileType,
                                const std::string& ExtendedFilters = std::string(),
                                int32_t MaxExtensionsInAll = 0);

