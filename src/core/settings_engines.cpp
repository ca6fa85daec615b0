// Imaging engines per format, the PDF plug-in choice and the loading of external plug-ins.
#include <filesystem>

#include "core/file_types.h"
#include "core/settings_data.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"

// ---- Engine resolution ----

TIEImagingEngine IEResolveImagingEngine(TIEImagingEngine Engine, bool NativeAvailable, bool WICAvailable,
                                        bool LegacyAvailable, TIEOpSys OpSys, bool ExternalLibraryAvailable) {
  if ((Engine == ieenNative && !NativeAvailable) || (Engine == ieenWIC && !WICAvailable) ||
      (Engine == ieenLegacy && !LegacyAvailable))
    Engine = ieenAuto;
  if (Engine != ieenAuto) return Engine;
  const bool oldWindows = OpSys == ieosWin2000 || OpSys == ieosWinXP || OpSys == ieosWin2003;
  if (oldWindows && NativeAvailable) return ieenNative;
  if (ExternalLibraryAvailable) return ieenDLL;
  if (NativeAvailable) return ieenNative;
  if (WICAvailable) return ieenWIC;
  return ieenDLL;
}

// The system codec bridge (codecs/extra/wic.h) is part of every build: its own formats go
// through libjxr, libheif, libwebp and our DDS code, and the JPEG and PNG it is asked for go to
// those codecs themselves, so choosing it as their engine reads and writes as the native one does.
bool IEWICAvailable() {
  return true;
}

// The external engine library is a Windows DLL; no binding loads it on this platform.
bool VIZuzAvailable(bool) {
  return false;
}

// Workers resolve engines while they load: the cache is atomic, and two threads that resolve at
// once store the same answer.
TIEImagingEngine TIEGlobalSettings::ResolveActive(std::atomic<TIEImagingEngine>& cache,
                                                  TIEImagingEngine configured, bool nativeEngine,
                                                  bool wicEngine, bool legacyEngine, bool recheck) {
  TIEImagingEngine e = cache.load(std::memory_order_relaxed);
  if (recheck || e == ieenAuto) e = configured;
  e = IEResolveImagingEngine(e, nativeEngine, wicEngine && IEWICAvailable(), legacyEngine, D().fOpSys,
                             VIZuzAvailable(false));
  cache.store(e, std::memory_order_relaxed);
  return e;
}

TIEImagingEngine TIEGlobalSettings::JPEGEngine() const {
  return D().fJPEGEngine;
}
void TIEGlobalSettings::SetJPEGEngine(TIEImagingEngine v) {
  D().fJPEGEngine = v;
  D().fActiveJPEGEngine = ieenAuto;
}
TIEImagingEngine TIEGlobalSettings::PNGEngine() const {
  return D().fPNGEngine;
}
void TIEGlobalSettings::SetPNGEngine(TIEImagingEngine v) {
  D().fPNGEngine = v;
  D().fActivePNGEngine = ieenAuto;
}
TIEImagingEngine TIEGlobalSettings::JPEG2000Engine() const {
  return D().fJPEG2000Engine;
}
void TIEGlobalSettings::SetJPEG2000Engine(TIEImagingEngine v) {
  D().fJPEG2000Engine = v;
  D().fActiveJPEG2000Engine = ieenAuto;
}
TIEImagingEngine TIEGlobalSettings::CameraRawEngine() const {
  return D().fRawEngine;
}
void TIEGlobalSettings::SetCameraRawEngine(TIEImagingEngine v) {
  D().fRawEngine = v;
  D().fActiveRawEngine = ieenAuto;
}

// Which engines exist per format: native, WIC, legacy.
TIEImagingEngine TIEGlobalSettings::ActiveJPEGEngine(bool Recheck) {
  TIEGlobalSettingsData& d = D();
  return ResolveActive(d.fActiveJPEGEngine, d.fJPEGEngine, true, true, false, Recheck);
}
TIEImagingEngine TIEGlobalSettings::ActivePNGEngine(bool Recheck) {
  TIEGlobalSettingsData& d = D();
  return ResolveActive(d.fActivePNGEngine, d.fPNGEngine, true, true, false, Recheck);
}
TIEImagingEngine TIEGlobalSettings::ActiveJPEG2000Engine(bool Recheck) {
  TIEGlobalSettingsData& d = D();
  return ResolveActive(d.fActiveJPEG2000Engine, d.fJPEG2000Engine, true, false, false, Recheck);
}
TIEImagingEngine TIEGlobalSettings::ActiveCameraRawEngine(bool Recheck) {
  TIEGlobalSettingsData& d = D();
  return ResolveActive(d.fActiveRawEngine, d.fRawEngine, false, true, true, Recheck);
}

void TIEGlobalSettings::SetImagingEngines(TIEImagingEngine Engine) {
  SetCameraRawEngine(Engine);
  SetJPEGEngine(Engine);
  SetPNGEngine(Engine);
  SetJPEG2000Engine(Engine);
}

// ---- Plug-ins ----

int32_t TIEGlobalSettings::ActivePDFPlugIn() const {
  // The registry knows which PDF reader (if any) is registered.
  if (D().fFileFormats.empty()) return iofUnknown;
  return IERequireService(IECoreServices().ActivePDFPlugIn, "ActivePDFPlugIn")();
}

namespace {

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

const char* PlugInName(TIEPlugIn p) {
  switch (p) {
  case iepiVIZuz:
    return "VIZuz";
  case iepiZURidezo:
    return "ZURidezo";
  case iepiLanguages:
    return "Languages";
  case iepiPDFium:
    return "PDFium";
  case iepiImageMagick:
    return "ImageMagick";
  case iepiSevenZip:
    return "7-Zip";
  }
  return "?";
}

} // namespace

TIEPlugIns TIEGlobalSettings::RegisterPlugIns(TIEPlugIns PlugIns, bool ExeFolderOnly) {
  return RegisterPlugIns(ExeFolderOnly ? ProgramFolder() : std::string(), PlugIns);
}

TIEPlugIns TIEGlobalSettings::RegisterPlugIns(const std::string& DLLPath, TIEPlugIns PlugIns) {
  if (PlugIns.Empty())
    PlugIns = {iepiVIZuz, iepiZURidezo, iepiLanguages, iepiPDFium, iepiImageMagick, iepiSevenZip};
  const TIEPlugIn order[] = {iepiZURidezo, iepiVIZuz,       iepiLanguages,
                             iepiPDFium,   iepiImageMagick, iepiSevenZip};
  for (TIEPlugIn p : order) {
    if (!PlugIns.Contains(p) || ActivePlugIns().Contains(p)) continue;
    // The language library adds its flag itself when it loads; the others are Windows
    // libraries with no binding on this platform.
    if (p == iepiLanguages && IELoadLanguageLibrary(DLLPath)) continue;
    // PDF pages (poppler) and archives (libarchive) come in modules of ours installed beside the
    // program: active when the module is there.
    if (p == iepiPDFium || p == iepiSevenZip) {
      const std::string module = p == iepiPDFium ? kIEPdfModuleFile : kIEArchiveModuleFile;
      const char* library = p == iepiPDFium ? "poppler" : "libarchive";
      if (IEFindBackEndModule(module).empty()) {
        IEAddToDLLLoadingLog(std::string(PlugInName(p)) + ": not available (" + module +
                             " is not installed beside the program)");
        continue;
      }
      TIEPlugIns active = ActivePlugIns();
      active.Include(p);
      SetActivePlugIns(active);
      IEAddToDLLLoadingLog(std::string(PlugInName(p)) + ": " + module + " (" + library + ")");
      continue;
    }
    if (p == iepiImageMagick) {
      // The registrar adds the flag itself when the libraries load.
      IERequireService(IECoreServices().RegisterImageMagick, "RegisterImageMagick")(
          DLLPath == ProgramFolder() ? std::string() : DLLPath);
      if (!ActivePlugIns().Contains(p)) IEAddToDLLLoadingLog(std::string(PlugInName(p)) + ": not available");
      continue;
    }
    IEAddToDLLLoadingLog(std::string(PlugInName(p)) + ": not available on this system");
  }
  return ActivePlugIns();
}

TVevozAdModules TIEGlobalSettings::VevozAdModules() const {
  TVevozAdModules all;
  for (int m = iemoIEView; m <= iemoMetaListView; ++m)
    all.Include(static_cast<TVevozAdModule>(m));
  return all - TVevozAdModules{iemoCMS,
                               iemoRegisterQR,
                               iemoNeuralNet,
                               iemoRegisterTPicture,
                               iemoTIFFAdditionalChannel,
                               iemoIEUseFileDialogClass};
}

const TIEVersion& TIEGlobalSettings::VevozAdVersion() const {
  return D().fVersion;
}
