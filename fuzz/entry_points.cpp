// The fuzz entry points (see entry_points.h). Each feeds the bytes to one reader the way the
// program does, through a memory stream over the fuzzer's buffer, and throws the result away. The
// entries live in entry_points_<area>.cpp; this file holds their table, the helpers they share and
// the set-up.
#include "entry_points.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "library/init.h"
#include "core/settings.h"
#include "entry_points_internal.h"
#include "components/vevozad_io.h"
#include "lsan_suppressions.h"

using namespace fuzzentry;

// The leaks of outside libraries (fuzz/lsan.supp): every executable with these entries, the fuzzers
// and the replay test, tells LeakSanitizer of them itself, whatever LSAN_OPTIONS says.
extern "C" const char* __lsan_default_suppressions() {
  return kIELsanSuppressions;
}

namespace {

namespace fs = std::filesystem;

fs::path& ScratchDir() {
  static fs::path dir;
  return dir;
}

void RemoveScratch() {
  std::error_code ec;
  if (!ScratchDir().empty()) fs::remove_all(ScratchDir(), ec);
}

} // namespace

std::string fuzzentry::WriteScratch(const std::string& Name, const uint8_t* Data, size_t Size) {
  const fs::path path = ScratchDir() / Name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
  out.close();
  return path.string();
}

void fuzzentry::LoadThrough(bool (TVevozAdIO::*Member)(TStream*), const uint8_t* Data, size_t Size) {
  TVevozAdIO io;
  TFuzzStream s(Data, Size);
  Guarded([&] { (io.*Member)(&s); });
}

const std::vector<TIEFuzzTarget>& IEFuzzTargets() {
  static const std::vector<TIEFuzzTarget> targets = {
      {"detect", FuzzDetect},
      {"bmp", FuzzBmp},
      {"ico", FuzzIco},
      {"png", FuzzPng},
      {"pnm", FuzzPnm},
      {"gif", FuzzGif},
      {"gif_frames", FuzzGifFrames},
      {"pcx", FuzzPcx},
      {"dcx", FuzzDcx},
      {"tga", FuzzTga},
      {"psd", FuzzPsd},
      {"wbmp", FuzzWbmp},
      {"bmpraw", FuzzBmpRaw},
      {"jpeg", FuzzJpeg},
      {"jpeg_tools", FuzzJpegTools},
      {"photoshop_resources", FuzzPhotoshopResources},
      {"jpeg2000", FuzzJpeg2000},
      {"wic", FuzzWic},
      {"imagemagick", FuzzImageMagick},
      {"crw_heap", FuzzCrwHeap},
      {"raw", FuzzRaw},
      {"dicom", FuzzDicom},
      {"dicom_codings", FuzzDicomCodings},
      {"jpeg_high_precision", FuzzJpegHighPrecision},
      {"avi", FuzzAvi},
      {"media_file", FuzzMediaFile},
      {"scan_page", FuzzScanPage},
      {"tiff", FuzzTiff},
      {"tiff_pages", FuzzTiffPages},
      {"tiff_handler", FuzzTiffHandler},
      {"exif", FuzzExif},
      {"maker_note", FuzzMakerNote},
      {"ccitt", FuzzCcitt},
      {"lzw", FuzzLzw},
      {"hidden_data", FuzzHiddenData},
      {"params_stream", FuzzParamsStream},
      {"params_only", FuzzParamsOnly},
      {"multibitmap_snapshot", FuzzMultiBitmapSnapshot},
      {"print_preview_params", FuzzPrintPreviewParams},
      {"imaging_annot", FuzzImagingAnnot},
      {"mio", FuzzMio},
      {"archive", FuzzArchive},
      {"pdf", FuzzPdf},
      {"raw_buffer", FuzzRawBuffer},
      {"virtual_image_list", FuzzVirtualImageList},
      {"disk_cache", FuzzDiskCache},
      {"mview_zip_fill", FuzzMViewZipFill},
      {"icon_handle", FuzzIconHandle},
      {"shell_link", FuzzShellLink},
      {"thumbnailer_entry", FuzzThumbnailerEntry},
      {"mview_snapshot", FuzzMViewSnapshot},
      {"file_list", FuzzFileList},
      {"watch_events", FuzzWatchEvents},
      {"folder_mview_snapshot", FuzzFolderMViewSnapshot},
      {"dib", FuzzDib},
      {"yuv", FuzzYuv},
      {"dictionary", FuzzDictionary},
      {"ini", FuzzIni},
      {"resources", FuzzResources},
      {"codings", FuzzCodings},
      {"inflate", FuzzInflate},
      {"metafile", FuzzMetafile},
      {"metafile_play", FuzzMetafilePlay},
      {"cursor", FuzzCursor},
      {"selection_points", FuzzSelectionPoints},
      {"app_files", FuzzAppFiles},
      {"layers_stream", FuzzLayersStream},
      {"vector_objects", FuzzVectorObjects},
      {"text_memo_block", FuzzTextMemoBlock},
      {"vect_clipboard", FuzzVectClipboardBlock},
      {"dxf", FuzzDXF},
      {"layer_records", FuzzLayerRecords},
      {"layer_properties", FuzzLayerProperties},
      {"polyline_points", FuzzPolylinePoints},
      {"line_records", FuzzLineRecords},
      {"rtf", FuzzRtf},
      {"docx", FuzzDocx},
      {"docx_xml", FuzzDocxXml},
      {"text_layer_record", FuzzTextLayerRecord},
      {"selection_stream", FuzzSelectionStream},
      {"view_state", FuzzViewState},
      {"effect_record", FuzzEffectRecord},
      {"effect_chain", FuzzEffectChain},
      {"effect_text", FuzzEffectText},
      {"curve_text", FuzzCurveText},
      {"curve_file", FuzzCurveFile},
  };
  return targets;
}

TIEFuzzEntry IEFuzzFind(const std::string& Name) {
  for (const TIEFuzzTarget& t : IEFuzzTargets())
    if (Name == t.Name) return t.Entry;
  return nullptr;
}

void IEFuzzSetUp() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/pixmora-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    ScratchDir() = pattern;
    std::atexit(RemoveScratch);
    // The registry store lives in the scratch folder, never in the user's configuration.
    setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    IEStartUtilityUnit();
    GetGlobalSettings()->SetMaxImagePixels(IEFuzzMaxImagePixels);
    GetGlobalSettings()->SetMaxFramesLoadSize(IEFuzzMaxFramesLoadSize);
    // One thread: a finding must not depend on how bands were scheduled, and the fuzzer's own
    // job count decides how many cores are busy.
    GetGlobalSettings()->SetImageProcMaxThreads(1);
  });
}
