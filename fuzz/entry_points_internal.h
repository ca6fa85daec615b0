#pragma once
// What the fuzz entry files share (entry_points_<area>.cpp): the stream over the fuzzer's bytes,
// the guard that ends an entry quietly on a clean refusal, the scratch files, and the entries
// themselves, which the table of entry_points.cpp names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ie_streams.h"
#include "platform/rtl/errors.h"

class TStream;
class TVevozAdIO;

namespace fuzzentry {

// A read-only stream over the fuzzer's bytes (never written through).
class TFuzzStream : public TIEMemStream {
public:
  TFuzzStream(const uint8_t* Data, size_t Size) : TIEMemStream(const_cast<uint8_t*>(Data), int64_t(Size)) {}
};

// Runs Body; a clean refusal (EIEException and the format errors derived from it) ends it quietly.
template <typename F>
void Guarded(F&& Body) {
  try {
    Body();
  } catch (const EIEException&) {
  }
}

// The bytes as the file Name in the scratch folder (made by IEFuzzSetUp); readers that take a
// file name read it.
std::string WriteScratch(const std::string& Name, const uint8_t* Data, size_t Size);

// A full load through the I/O component by one of its per-format members, as the program opens a
// file of a known type.
void LoadThrough(bool (TVevozAdIO::*Member)(TStream*), const uint8_t* Data, size_t Size);

// ---- Image readers (entry_points_codecs.cpp) ----
void FuzzDetect(const uint8_t* Data, size_t Size);
void FuzzBmp(const uint8_t* Data, size_t Size);
void FuzzIco(const uint8_t* Data, size_t Size);
void FuzzPng(const uint8_t* Data, size_t Size);
void FuzzPnm(const uint8_t* Data, size_t Size);
void FuzzPcx(const uint8_t* Data, size_t Size);
void FuzzGif(const uint8_t* Data, size_t Size);
void FuzzGifFrames(const uint8_t* Data, size_t Size);
void FuzzDcx(const uint8_t* Data, size_t Size);
void FuzzTga(const uint8_t* Data, size_t Size);
void FuzzPsd(const uint8_t* Data, size_t Size);
void FuzzWbmp(const uint8_t* Data, size_t Size);
void FuzzBmpRaw(const uint8_t* Data, size_t Size);
void FuzzJpeg(const uint8_t* Data, size_t Size);
void FuzzJpeg2000(const uint8_t* Data, size_t Size);
void FuzzWic(const uint8_t* Data, size_t Size);
void FuzzImageMagick(const uint8_t* Data, size_t Size);
void FuzzCrwHeap(const uint8_t* Data, size_t Size);
void FuzzRaw(const uint8_t* Data, size_t Size);
void FuzzDicom(const uint8_t* Data, size_t Size);
void FuzzDicomCodings(const uint8_t* Data, size_t Size);
void FuzzJpegHighPrecision(const uint8_t* Data, size_t Size);
void FuzzAvi(const uint8_t* Data, size_t Size); // entry_points_video.cpp
void FuzzMediaFile(const uint8_t* Data, size_t Size); // entry_points_video.cpp
void FuzzScanPage(const uint8_t* Data, size_t Size); // entry_points_video.cpp
void FuzzDib(const uint8_t* Data, size_t Size);
void FuzzYuv(const uint8_t* Data, size_t Size);

// ---- TIFF structures and their codings (entry_points_tiff.cpp) ----
void FuzzTiff(const uint8_t* Data, size_t Size);
void FuzzTiffPages(const uint8_t* Data, size_t Size);
void FuzzTiffHandler(const uint8_t* Data, size_t Size);
void FuzzCcitt(const uint8_t* Data, size_t Size);
void FuzzLzw(const uint8_t* Data, size_t Size);
void FuzzHiddenData(const uint8_t* Data, size_t Size);

// ---- Metadata and parameters (entry_points_metadata.cpp) ----
void FuzzJpegTools(const uint8_t* Data, size_t Size);
void FuzzPhotoshopResources(const uint8_t* Data, size_t Size);
void FuzzExif(const uint8_t* Data, size_t Size);
void FuzzMakerNote(const uint8_t* Data, size_t Size);
void FuzzParamsOnly(const uint8_t* Data, size_t Size);
void FuzzParamsStream(const uint8_t* Data, size_t Size);

// ---- Documents and archives (entry_points_documents.cpp) ----
void FuzzArchive(const uint8_t* Data, size_t Size);
void FuzzPdf(const uint8_t* Data, size_t Size);

// ---- Stored forms (entry_points_stored.cpp) ----
void FuzzMultiBitmapSnapshot(const uint8_t* Data, size_t Size);
void FuzzPrintPreviewParams(const uint8_t* Data, size_t Size);
void FuzzImagingAnnot(const uint8_t* Data, size_t Size);
void FuzzMio(const uint8_t* Data, size_t Size);
void FuzzRawBuffer(const uint8_t* Data, size_t Size);
void FuzzVirtualImageList(const uint8_t* Data, size_t Size);

// ---- Thumbnail browser (entry_points_browser.cpp) ----
void FuzzDiskCache(const uint8_t* Data, size_t Size);
void FuzzMViewZipFill(const uint8_t* Data, size_t Size);
void FuzzIconHandle(const uint8_t* Data, size_t Size);
void FuzzShellLink(const uint8_t* Data, size_t Size);
void FuzzThumbnailerEntry(const uint8_t* Data, size_t Size);
void FuzzMViewSnapshot(const uint8_t* Data, size_t Size);
void FuzzFileList(const uint8_t* Data, size_t Size);
void FuzzWatchEvents(const uint8_t* Data, size_t Size);
void FuzzFolderMViewSnapshot(const uint8_t* Data, size_t Size);
void FuzzDictionary(const uint8_t* Data, size_t Size);
void FuzzCodings(const uint8_t* Data, size_t Size);
void FuzzInflate(const uint8_t* Data, size_t Size);

// ---- Effect descriptions and tone curves (entry_points_effects.cpp) ----
void FuzzEffectRecord(const uint8_t* Data, size_t Size);
void FuzzEffectChain(const uint8_t* Data, size_t Size);
void FuzzEffectText(const uint8_t* Data, size_t Size);
void FuzzCurveText(const uint8_t* Data, size_t Size);
void FuzzCurveFile(const uint8_t* Data, size_t Size);

// ---- Selections and layers (entry_points_layers.cpp) ----
void FuzzSelectionPoints(const uint8_t* Data, size_t Size);
void FuzzPolylinePoints(const uint8_t* Data, size_t Size);
void FuzzLineRecords(const uint8_t* Data, size_t Size);
void FuzzRtf(const uint8_t* Data, size_t Size);
void FuzzDocx(const uint8_t* Data, size_t Size);
void FuzzDocxXml(const uint8_t* Data, size_t Size);
void FuzzTextLayerRecord(const uint8_t* Data, size_t Size);
void FuzzLayersStream(const uint8_t* Data, size_t Size);
// ---- The vector view's object stream (entry_points_vector.cpp) ----
void FuzzVectorObjects(const uint8_t* Data, size_t Size);
void FuzzTextMemoBlock(const uint8_t* Data, size_t Size);
void FuzzVectClipboardBlock(const uint8_t* Data, size_t Size);
void FuzzDXF(const uint8_t* Data, size_t Size);
void FuzzLayerRecords(const uint8_t* Data, size_t Size);
void FuzzLayerProperties(const uint8_t* Data, size_t Size);
void FuzzSelectionStream(const uint8_t* Data, size_t Size);
void FuzzViewState(const uint8_t* Data, size_t Size);

// ---- Program files, settings and desktop resources (entry_points_app.cpp) ----
void FuzzAppFiles(const uint8_t* Data, size_t Size);
void FuzzIni(const uint8_t* Data, size_t Size);
void FuzzResources(const uint8_t* Data, size_t Size);
void FuzzMetafile(const uint8_t* Data, size_t Size);
void FuzzMetafilePlay(const uint8_t* Data, size_t Size);
void FuzzCursor(const uint8_t* Data, size_t Size);

} // namespace fuzzentry
