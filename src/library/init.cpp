#include "library/init.h"
#include "library/services.h"
#include "library/services_testing.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

#include "bitmap/canvas_helpers.h"
#include "bitmap/gdip_binding.h"
#include "bitmap/pixel_convert.h"
#include "codecs/codecs_register.h"
#include "codecs/extra/imagemagick.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/executor.h"
#include "core/message_words.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "codecs/codec_services.h"
#include "processing/filter_presets.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "platform/gui/image_list.h"
#include "view/view_layer_services.h"
#include "vector/extended_object.h"
#include "vector/text_control.h"
#include "vector/vect_services.h"

namespace {

// One lock serialises start, end and the readers of their state, whichever threads get there
// first. It is made on first use (thread-safe) and never destroyed, so a finaliser that runs
// during static destruction still finds it.
std::recursive_mutex& initLock() {
  static auto* lock = new std::recursive_mutex();
  return *lock;
}
int32_t gCount = 0;           // guarded by initLock()
int32_t gUtilityUnitRuns = 0; // guarded by initLock()

std::vector<std::string>& trace() {
  static auto* t = new std::vector<std::string>(); // outlives static destruction, like the lock
  return *t;
}

// A step of the start or end sequence. Steps of subsystems that are not part of the program yet
// are empty; they are still listed so the order stays visible.
void step(const char* name, void (*fn)() = nullptr) {
  trace().push_back(name);
  if (fn) fn();
}

void initHyieutils() {
  IEGlobalSettings();  // make sure the master exists
  IEBuildCosineTable();
}

void finalizeHyieutils() {
  if (auto* s = IEGlobalSettings()) s->SetDefaultDialogFont(std::nullopt);
}

void freeSettings() { IEFreeGlobalSettings(); }
void createSettings() { IECreateGlobalSettings(); }
void unloadLanguageLibrary() { IEUnloadLanguageLibrary(); }
void registerTextMemoFormat() { IETextMemoClipboardFormat(); }

// The record the floors hold now, and the start-up's own copy of the record it was given. Both
// are written only by a start-up (and by test overrides) while no library work runs; the copy is
// made on first use and never destroyed, so a reader during static destruction still finds it.
const TIEServices* gCurrent = nullptr; // guarded by initLock() for writers; readers take no lock
TIEServices& started() {
  static auto* s = new TIEServices();
  return *s;
}

// Null leaves every floor with an empty part.
void handOver(const TIEServices* S) {
  gCurrent = S;
  IEHandOverCoreServices(S ? &S->Core : nullptr);
  IEHandOverBitmapServices(S ? &S->Bitmap : nullptr);
  IEHandOverIOServices(S ? &S->IO : nullptr);
  IEHandOverCodecServices(S ? &S->Codecs : nullptr);
  IEHandOverComponentServices(S ? &S->Components : nullptr);
  IEHandOverViewServices(S ? &S->View : nullptr);
}

void runInitializers(const TIEServices& Services) {
  trace().clear();
  // What the floors ask of each other comes first: every step below may need it.
  started() = Services;
  handOver(&started());
  step("IECreateGlobalSettings", createSettings);
  step("IEGDIPInitialize", IEGDIPInitialize);
  step("IEInitialize_hyiedefs");
  step("IEInitialize_hyieutils", initHyieutils);
  step("IEInitialize_ievect", IEInitialize_ievect);
  step("IEInitialize_ietextc", registerTextMemoFormat);
  step("IEInitialize_vevozadio");
  step("IEInitialize_iexBitmaps", IERegisterLibraryFormats);
  step("IEInitialize_iexWindowsFunctions");
  step("IEInitialize_vevozadproc", IEInitialize_vevozadproc);
  step("IEVevozAdViewInitialize");
  step("IEInitialize_tifccitt");
  step("IELoadTouchGestureAPI", IELoadTouchGestureAPI);
}

void runFinalizers() {
  step("IEUnloadTouchGestureAPI", IEUnloadTouchGestureAPI);
  step("IEFinalize_tifccitt");
  step("IEVevozAdViewFinalize");
  step("IEFinalize_vevozadproc", IEFreeFilterPresets);
  step("IEFinalize_vevozadio");
  step("IEFinalize_iexWindowsFunctions");
  step("IEFinalize_iexBitmaps", IEFreeFileFormats);
  step("IEFinalize_ietextc");
  step("IEFinalize_ievect", IEFinalize_ievect);
  step("IEFinalize_iej2000");
  step("IEFinalize_hyieutils", finalizeHyieutils);
  step("IEFinalize_hyiedefs");
  step("IEGDIPFinalize", IEGDIPFinalize);
  step("IEUnloadExternalEngines");
  step("TIEMiscPluginsImageMagick.Finalize", TIEMiscPluginsImageMagick::Finalize);
  step("IEUnloadLanguageLibrary", unloadLanguageLibrary);
  step("IEFreeGlobalSettings", freeSettings);
}

}  // namespace

TIEServices IELibraryServices() {
  TIEServices s;
  // The settings sit below the bitmaps: the glyphs of their popup menus come from here.
  s.Core.FillPopupMenuImages = [](TImageList* List, int32_t Hue) {
    IEFillImageListFromResources(2000, 2137, 24, "IETB_", false, nullptr, Hue, 24, List);
  };
  // The format registry knows which PDF reader is active, the secondary codecs the ImageMagick
  // plug-in, the TIFF codec the parameter stream's metadata block, the I/O component the frames
  // of media files.
  s.Core.ActivePDFPlugIn = IEActivePDFPlugIn;
  s.Core.RegisterImageMagick = [](const std::string& DLLPath) {
    TIEMiscPluginsImageMagick::RegisterPlugin(DLLPath, false);
  };
  s.IO.MetadataCodec = IETiffMetadataCodec();
  s.IO.CountMediaFrames = IECountMediaFrames;
  // Without a program the display texts stay English.
  s.Components.Translate = [](const std::string& English) { return English; };
  s.View.ToolText = s.Components.Translate;
  IEProvideViewServices(s);
  IEProvideVectorServices(s);
  return s;
}

const TIEServices& IECurrentServices() {
  std::lock_guard<std::recursive_mutex> hold(initLock());
  if (!gCurrent) {
    started() = IELibraryServices();
    return started();
  }
  return *gCurrent;
}

TIEScopedServices::TIEScopedServices(const std::function<void(TIEServices& Services)>& Change)
    : fPrevious(gCurrent), fRecord(IECurrentServices()) {
  Change(fRecord);
  std::lock_guard<std::recursive_mutex> hold(initLock());
  handOver(&fRecord);
}

TIEScopedServices::~TIEScopedServices() {
  std::lock_guard<std::recursive_mutex> hold(initLock());
  handOver(fPrevious);
}

void IERegisterLibraryFormats() {
  // The codecs install their procedures on the registry rows as soon as those exist.
  RegisterFileFormats();
  IERegisterCodecs();
  IERegisterVectorFormats();
}

void InitializeImagingLibrary() {
  std::lock_guard<std::recursive_mutex> hold(initLock());
  if (gCount == 0) runInitializers(IELibraryServices());
  ++gCount;
}

void InitializeImagingLibrary(const TIEServices& Services) {
  std::lock_guard<std::recursive_mutex> hold(initLock());
  if (gCount == 0) runInitializers(Services);
  ++gCount;
}

void FinalizeImagingLibrary() {
  std::lock_guard<std::recursive_mutex> hold(initLock());
  if (gCount <= 0) return;
  if (--gCount > 0) return;
  // Nothing runs off the calling thread past this point: the work still under way (loads,
  // writes, watches) is stopped and every worker joined before what it uses goes away.
  IEStopWorkers();
  runFinalizers();
}

void IEStartUtilityUnit() {
  std::lock_guard<std::recursive_mutex> hold(initLock());
  if (gUtilityUnitRuns++ > 0) return;
  IESetMessageWordTableLanguage(IENoWordTable);
  InitializeImagingLibrary();
}

void IEStartUtilityUnit(const TIEServices& Services) {
  std::lock_guard<std::recursive_mutex> hold(initLock());
  if (gUtilityUnitRuns++ > 0) return;
  IESetMessageWordTableLanguage(IENoWordTable);
  InitializeImagingLibrary(Services);
}

void IEFinalizeUtilityUnit() {
  std::lock_guard<std::recursive_mutex> hold(initLock());
  if (gUtilityUnitRuns <= 0 || --gUtilityUnitRuns > 0) return;
  try {
    FinalizeImagingLibrary();
  } catch (...) {
    // program exit goes on whatever a finaliser raised
  }
  // The definitions' own end: the custom word texts go with the program.
  IEReleaseMessageWords();
}

bool IEImagingLibraryInitialized() {
  std::lock_guard<std::recursive_mutex> hold(initLock());
  return gCount > 0;
}
int32_t IEImagingLibraryInitCount() {
  std::lock_guard<std::recursive_mutex> hold(initLock());
  return gCount;
}
std::vector<std::string> IEInitializationTrace() {
  std::lock_guard<std::recursive_mutex> hold(initLock());
  return trace();
}
