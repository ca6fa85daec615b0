// Loading ImageMagick's MagickWand and MagickCore libraries by absolute path and calling their
// entry points, each looked up by name on first use and kept until the libraries are unloaded.
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "codecs/extra/imagemagick.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"

namespace {

// The library names tried in pairs by index: the plain 16-bit build, then the HDRI one.
constexpr const char* kWandNames[] = {"libMagickWand-6.Q16.so.6", "libMagickWand-6.Q16HDRI.so.6"};
// Index i here belongs with index i of kWandNames, because Initialize carries its index over from
// the wand search to the core search. A further build has to be added to both arrays and to the
// loop bounds of 2.
constexpr const char* kCoreNames[] = {"libMagickCore-6.Q16.so.6", "libMagickCore-6.Q16HDRI.so.6"};

// The folder the system's package installs its libraries in.
#if defined(__x86_64__)
constexpr const char* kSystemFolder = "/usr/lib/x86_64-linux-gnu/";
#elif defined(__aarch64__)
constexpr const char* kSystemFolder = "/usr/lib/aarch64-linux-gnu/";
#elif defined(__i386__)
constexpr const char* kSystemFolder = "/usr/lib/i386-linux-gnu/";
#else
// The trailing slash matters: IsAvailable adds one to the caller's folder and then compares the
// result with this text.
constexpr const char* kSystemFolder = "/usr/lib/";
#endif

// Guards loading and unloading. The mutex is not recursive, so code that already holds it calls
// unloadLibraries rather than Finalize or IsAvailable.
std::mutex& loadLock() {
  static std::mutex m;
  return m;
}

// Null while the library is not loaded. It is written under the load lock but read without it by
// entry and IsAvailable, which is why it is atomic.
std::atomic<void*> gWand{nullptr};
// Items marked true in the list below are looked up through this handle, the others through gWand.
std::atomic<void*> gCore{nullptr};

// Entry points, in the order of this list.
#define IE_MAGICK_FUNCTIONS(X)                                                                                     \
  X(MagickWandGenesis, false)                                                                                      \
  X(MagickWandTerminus, false)                                                                                     \
  X(NewMagickWand, false)                                                                                          \
  X(DestroyMagickWand, false)                                                                                      \
  X(NewPixelWand, false)                                                                                           \
  X(DestroyPixelWand, false)                                                                                       \
  X(PixelSetColor, false)                                                                                          \
  X(MagickSetBackgroundColor, false)                                                                               \
  X(MagickSetOption, false)                                                                                        \
  X(MagickSetFilename, false)                                                                                      \
  X(MagickSetProgressMonitor, false)                                                                               \
  X(MagickPingImage, false)                                                                                        \
  X(MagickPingImageBlob, false)                                                                                    \
  X(MagickReadImageBlob, false)                                                                                    \
  X(MagickGetNumberImages, false)                                                                                  \
  X(MagickSetIteratorIndex, false)                                                                                 \
  X(MagickGetImageWidth, false)                                                                                    \
  X(MagickGetImageHeight, false)                                                                                   \
  X(MagickGetImageDepth, false)                                                                                    \
  X(MagickGetImageAlphaChannel, false)                                                                             \
  X(MagickGetImageResolution, false)                                                                               \
  X(MagickGetImageUnits, false)                                                                                    \
  X(GetImageFromMagickWand, false)                                                                                 \
  X(MagickSetImageType, false)                                                                                     \
  X(MagickGetImageColorspace, false)                                                                               \
  X(MagickSetImageColorspace, false)                                                                               \
  X(MagickTransformImageColorspace, false)                                                                         \
  X(MagickExportImagePixels, false)                                                                                \
  X(MagickNewImage, false)                                                                                         \
  X(MagickSetImageUnits, false)                                                                                    \
  X(MagickSetResolution, false)                                                                                    \
  X(MagickSetImageResolution, false)                                                                               \
  X(MagickSetDepth, false)                                                                                         \
  X(MagickSetImageDepth, false)                                                                                    \
  X(MagickSetColorspace, false)                                                                                    \
  X(MagickSetImageCompressionQuality, false)                                                                       \
  X(MagickSetFormat, false)                                                                                        \
  X(MagickSetImageFormat, false)                                                                                   \
  X(MagickImportImagePixels, false)                                                                                \
  X(MagickGetImageBlob, false)                                                                                     \
  X(MagickRelinquishMemory, false)                                                                                 \
  X(AcquireExceptionInfo, true)                                                                                    \
  X(DestroyExceptionInfo, true)                                                                                    \
  X(GetMagicInfo, true)                                                                                            \
  X(GetMagicName, true)                                                                                            \
  X(IdentifyImageType, true)

// Each enumerator before fnCount is an index into both kFnNames and gEntries. Names, numbers and
// slots all come from the one list, so a new entry point needs one new line there and they stay in
// step.
enum TFn : int {
// The first item, X(MagickWandGenesis, false), becomes fnMagickWandGenesis with the value 0;
// fnCount follows the last item and so equals the length of the list.
#define IE_ENUM(Name, Core) fn##Name,
  IE_MAGICK_FUNCTIONS(IE_ENUM)
#undef IE_ENUM
      fnCount
};

struct TFnName {
  // The exported symbol, passed to dlsym as it stands and quoted in the error texts.
  const char* Name;
  // True when the symbol is looked up through the core library's handle, false for the wand
  // library's.
  bool Core;
};
// The names are made from the list by the preprocessor, so a wrong spelling there still compiles
// and shows only as an exception when that entry point is first used.
constexpr TFnName kFnNames[] = {
#define IE_NAME(Name, Core) {#Name, Core},
    IE_MAGICK_FUNCTIONS(IE_NAME)
#undef IE_NAME
};

// One cached address per enumerator, null until a lookup succeeds. A failed lookup is not stored,
// so the next call tries it again.
std::array<std::atomic<void*>, fnCount> gEntries{};

// Has to run when the handles are dropped: entry uses a cached address without looking at the
// handles, so after a reload from another folder the old slots would still lead to the earlier
// copy.
void forgetEntries() {
  for (auto& e : gEntries) e.store(nullptr);
}

// The entry point of F, looked up in the library that exports it on first use.
template <typename F>
F entry(TFn Fn) {
  // No lock is taken here. Two threads may both find the slot empty and both call dlsym; they get
  // the same address, so the second store changes nothing. Unloading must not overlap with calls
  // made through here.
  void* p = gEntries[Fn].load(std::memory_order_acquire);
  if (!p) {
    void* lib = kFnNames[Fn].Core ? gCore.load() : gWand.load();
    // Each wrapper below goes through this function, so callers test IsAvailable first if they do
    // not want to meet this exception.
    if (!lib) throw EIEException(std::string("ImageMagick is not loaded (") + kFnNames[Fn].Name + ")");
    p = dlsym(lib, kFnNames[Fn].Name);
    // A library that lacks one symbol still loads; only the call that needs the symbol fails, and
    // it names the symbol.
    if (!p) throw EIEException(std::string("ImageMagick has no entry point ") + kFnNames[Fn].Name);
    gEntries[Fn].store(p, std::memory_order_release);
  }
  // F has to match the C signature exactly. The cast checks nothing, and a wrong parameter width
  // or return type is undefined behaviour at the call.
  return reinterpret_cast<F>(p);
}

// ImageMagick's Boolean is an int-sized enumeration (0 false, 1 true).
using TBool = int;

// Makes folders ready for appending a file name and for comparison: "/opt/im" and "/opt/im/" both
// give "/opt/im/". An empty folder stays empty, since a slash added to it would name the root.
std::string withDelimiter(const std::string& Folder) {
  if (Folder.empty() || Folder.back() == '/') return Folder;
  return Folder + "/";
}

void* loadFrom(const std::string& Path) {
  // Only absolute paths: the dynamic linker's search order never picks the library. The code stays
  // mapped after dlclose: the library's OpenMP workers and the state its terminus keeps must not
  // lose their code, and a later load starts again on the same copy.
  if (Path.empty() || Path.front() != '/') return nullptr;
  // RTLD_NOW resolves all symbols during the load, so a missing dependency fails here instead of
  // in the middle of a later call. RTLD_LOCAL keeps the library's symbols out of the lookups of
  // libraries loaded afterwards.
  return dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

// Unloads both libraries (the caller holds the load lock); the entry points go with them.
void unloadLibraries() {
  // The exchange clears the handle in the same step that reads it, so IsAvailable stops answering
  // from the old pair before the wand library is taken down.
  if (void* c = gCore.exchange(nullptr)) dlclose(c);
  if (void* w = gWand.load()) {
    // The terminus has to run while gWand is still set: if its address is not cached yet, entry
    // looks it up through that handle and would throw on a null one.
    entry<void (*)()>(fnMagickWandTerminus)();
    gWand.store(nullptr);
    dlclose(w);
  }
  forgetEntries();
}

} // namespace

std::string TIEMiscPluginsImageMagick::DefaultLibraryFolder() {
  // The environment variable wins over the system folder. If it is set but empty, the folder is
  // empty too, and loadFrom then refuses the relative path that results.
  if (const char* env = std::getenv("PIXMORA_IMAGEMAGICK_DIR")) return withDelimiter(env);
  return kSystemFolder;
}

// Loads whichever of the two libraries is missing and leaves one that is already held alone,
// whatever folder is asked for; only Reinitialize drops both first. There is no result: the
// outcome is in the two handles and in the loading log.
void TIEMiscPluginsImageMagick::Initialize(bool Reinitialize, bool ExeFolderOnly, const std::string& DLLPath) {
  // A second thread that waited here finds the handles set by the first and skips the loops.
  std::lock_guard<std::mutex> lock(loadLock());
  if (Reinitialize) unloadLibraries();
  // DLLPath counts only when it is not empty and ExeFolderOnly is false; in the other cases the
  // default folder is used.
  const std::string folder = withDelimiter(ExeFolderOnly || DLLPath.empty() ? DefaultLibraryFolder() : DLLPath);
  // Shared by both loops to keep the builds paired. If the plain wand library is missing and the
  // HDRI one loads, index stays 1 and the core search starts at the HDRI name. If neither loads,
  // index ends at 2 and the core is not tried. If the wand was loaded earlier, index is still 0.
  size_t index = 0;
  if (!gWand.load()) {
    IEAddToDLLLoadingLog("IMAGEMAGICK INITIALIZATION...");
    for (; index < 2; ++index) {
      const std::string path = folder + kWandNames[index];
      // Tested apart from the load so that the log can tell a missing file from one the dynamic
      // linker refused.
      if (!std::filesystem::exists(path)) {
        IEAddToDLLLoadingLog("Not found: " + path);
        continue;
      }
      if (void* h = loadFrom(path)) {
        // The handle is stored before the genesis call because entry reads it from gWand. Genesis
        // sets up the library's environment and so comes before the other wand calls.
        gWand.store(h);
        entry<void (*)()>(fnMagickWandGenesis)();
        IEAddToDLLLoadingLog(path + ": Loaded");
        break;
      }
      IEAddToDLLLoadingLog(path + ": FAILED");
    }
  }
  if (!gCore.load() && index < 2) {
    for (; index < 2; ++index) {
      const std::string path = folder + kCoreNames[index];
      // This loop makes no separate test for the file, so a missing core library is logged as
      // FAILED as well.
      if (void* h = loadFrom(path)) {
        gCore.store(h);
        IEAddToDLLLoadingLog(path + ": Loaded");
        break;
      }
      IEAddToDLLLoadingLog(path + ": FAILED");
    }
  }
}

// Wands, blobs and exception records have to be given back to the library before this call, since
// the terminus ends its environment. A later IsAvailable loads the libraries again.
void TIEMiscPluginsImageMagick::Finalize() {
  std::lock_guard<std::mutex> lock(loadLock());
  unloadLibraries();
}

bool TIEMiscPluginsImageMagick::IsAvailable(bool ExeFolderOnly) {
  // The first question triggers the load. A failure is not remembered, so each call repeats the
  // search until both handles are set.
  if (!gWand.load() || !gCore.load()) Initialize(false, ExeFolderOnly, std::string());
  // Read again after the attempt, because Initialize returns nothing. A wand library without its
  // core counts as unavailable.
  return gWand.load() && gCore.load();
}

// The folder matters only while a library is missing; once both are loaded the answer is true for
// whatever folder is passed.
bool TIEMiscPluginsImageMagick::IsAvailable(const std::string& DLLPath) {
  if (!gWand.load() || !gCore.load()) {
    if (DLLPath.empty() || withDelimiter(DLLPath) == DefaultLibraryFolder())
      Initialize(false, true, std::string());
    else
      Initialize(false, false, DLLPath);
  }
  return gWand.load() && gCore.load();
}

// ---- The entry points ----

void TIEMiscPluginsImageMagick::MagickWandGenesis() {
  // Initialize already makes this call right after loading the wand library.
  entry<void (*)()>(fnMagickWandGenesis)();
}
void TIEMiscPluginsImageMagick::MagickWandTerminus() {
  // unloadLibraries calls the terminus itself, so unloading through Finalize needs no call here.
  entry<void (*)()>(fnMagickWandTerminus)();
}
TIEMagickWand* TIEMiscPluginsImageMagick::NewMagickWand() {
  // The caller owns the new wand and gives it back through DestroyMagickWand.
  return entry<TIEMagickWand* (*)()>(fnNewMagickWand)();
}
TIEMagickWand* TIEMiscPluginsImageMagick::DestroyMagickWand(TIEMagickWand* wand) {
  // The library returns null once the wand is destroyed, so the result can be assigned to the
  // caller's pointer to clear it.
  return entry<TIEMagickWand* (*)(TIEMagickWand*)>(fnDestroyMagickWand)(wand);
}
TIEPixelWand* TIEMiscPluginsImageMagick::NewPixelWand() {
  return entry<TIEPixelWand* (*)()>(fnNewPixelWand)();
}
TIEPixelWand* TIEMiscPluginsImageMagick::DestroyPixelWand(TIEPixelWand* wand) {
  return entry<TIEPixelWand* (*)(TIEPixelWand*)>(fnDestroyPixelWand)(wand);
}
bool TIEMiscPluginsImageMagick::PixelSetColor(TIEPixelWand* wand, const char* color) {
  // The function type says TBool and not bool, because the library returns a whole int; the
  // comparison with zero then makes it a C++ bool. The other wrappers that return bool do the
  // same.
  return entry<TBool (*)(TIEPixelWand*, const char*)>(fnPixelSetColor)(wand, color) != 0;
}
bool TIEMiscPluginsImageMagick::MagickSetBackgroundColor(TIEMagickWand* wand, const TIEPixelWand* background) {
  return entry<TBool (*)(TIEMagickWand*, const TIEPixelWand*)>(fnMagickSetBackgroundColor)(wand, background) != 0;
}
bool TIEMiscPluginsImageMagick::MagickSetOption(TIEMagickWand* wand, const char* key, const char* value) {
  return entry<TBool (*)(TIEMagickWand*, const char*, const char*)>(fnMagickSetOption)(wand, key, value) != 0;
}
bool TIEMiscPluginsImageMagick::MagickSetFilename(TIEMagickWand* wand, const char* name) {
  return entry<TBool (*)(TIEMagickWand*, const char*)>(fnMagickSetFilename)(wand, name) != 0;
}
void TIEMiscPluginsImageMagick::MagickSetProgressMonitor(TIEMagickWand* wand,
                                                         TIEImageMagick_MagickProgressMonitor monitor,
                                                         void* clientData) {
  using TMonitor = TIEImageMagick_MagickProgressMonitor;
  // The library returns the monitor that was set before, which is dropped here. clientData goes
  // back to the monitor untouched, so what it points to has to outlive the wand's work.
  entry<TMonitor (*)(TIEMagickWand*, TMonitor, void*)>(fnMagickSetProgressMonitor)(wand, monitor, clientData);
}
bool TIEMiscPluginsImageMagick::MagickPingImage(TIEMagickWand* wand, const char* filename) {
  return entry<TBool (*)(TIEMagickWand*, const char*)>(fnMagickPingImage)(wand, filename) != 0;
}
bool TIEMiscPluginsImageMagick::MagickPingImageBlob(TIEMagickWand* wand, const void* blob, size_t length) {
  // A ping fetches properties such as size, resolution and the number of images without delivering
  // pixels to export.
  return entry<TBool (*)(TIEMagickWand*, const void*, size_t)>(fnMagickPingImageBlob)(wand, blob, length) != 0;
}
bool TIEMiscPluginsImageMagick::MagickReadImageBlob(TIEMagickWand* wand, const void* blob, size_t length) {
  return entry<TBool (*)(TIEMagickWand*, const void*, size_t)>(fnMagickReadImageBlob)(wand, blob, length) != 0;
}
size_t TIEMiscPluginsImageMagick::MagickGetNumberImages(TIEMagickWand* wand) {
  return entry<size_t (*)(TIEMagickWand*)>(fnMagickGetNumberImages)(wand);
}
bool TIEMiscPluginsImageMagick::MagickSetIteratorIndex(TIEMagickWand* wand, int64_t index) {
  // The library's index type is signed and pointer-sized, hence ptrdiff_t; on a 32-bit target the
  // cast narrows the 64-bit argument.
  return entry<TBool (*)(TIEMagickWand*, ptrdiff_t)>(fnMagickSetIteratorIndex)(wand, static_cast<ptrdiff_t>(index)) !=
         0;
}
size_t TIEMiscPluginsImageMagick::MagickGetImageWidth(TIEMagickWand* wand) {
  return entry<size_t (*)(TIEMagickWand*)>(fnMagickGetImageWidth)(wand);
}
size_t TIEMiscPluginsImageMagick::MagickGetImageHeight(TIEMagickWand* wand) {
  return entry<size_t (*)(TIEMagickWand*)>(fnMagickGetImageHeight)(wand);
}
size_t TIEMiscPluginsImageMagick::MagickGetImageDepth(TIEMagickWand* wand) {
  return entry<size_t (*)(TIEMagickWand*)>(fnMagickGetImageDepth)(wand);
}
bool TIEMiscPluginsImageMagick::MagickGetImageAlphaChannel(TIEMagickWand* wand) {
  return entry<TBool (*)(TIEMagickWand*)>(fnMagickGetImageAlphaChannel)(wand) != 0;
}
bool TIEMiscPluginsImageMagick::MagickGetImageResolution(TIEMagickWand* wand, double* x, double* y) {
  return entry<TBool (*)(TIEMagickWand*, double*, double*)>(fnMagickGetImageResolution)(wand, x, y) != 0;
}
TIEImageMagick_ResolutionType TIEMiscPluginsImageMagick::MagickGetImageUnits(TIEMagickWand* wand) {
  // Enumerations cross the boundary as plain int, so the numbers in our declarations have to agree
  // with the library's.
  return static_cast<TIEImageMagick_ResolutionType>(entry<int (*)(TIEMagickWand*)>(fnMagickGetImageUnits)(wand));
}
TIEImageMagick_ImageType TIEMiscPluginsImageMagick::MagickIdentifyImageType(TIEMagickWand* wand) {
  // The type the pixels need (not the one recorded in the image): the core's identification of
  // the wand's current image.
  struct TImage;
  // The image still belongs to the wand and must not be destroyed here.
  TImage* image = entry<TImage* (*)(TIEMagickWand*)>(fnGetImageFromMagickWand)(wand);
  if (!image) return imck_UndefinedType;
  // The core function reports through an exception record that its caller supplies. The record is
  // only scratch space: its content is not looked at before it is destroyed.
  TIEMagickException* exception = AcquireExceptionInfo();
  const int type = entry<int (*)(const TImage*, TIEMagickException*)>(fnIdentifyImageType)(image, exception);
  DestroyExceptionInfo(exception);
  return static_cast<TIEImageMagick_ImageType>(type);
}
bool TIEMiscPluginsImageMagick::MagickSetImageType(TIEMagickWand* wand, TIEImageMagick_ImageType type) {
  return entry<TBool (*)(TIEMagickWand*, int)>(fnMagickSetImageType)(wand, type) != 0;
}
TIEImageMagick_ColorspaceType TIEMiscPluginsImageMagick::MagickGetImageColorspace(TIEMagickWand* wand) {
  return static_cast<TIEImageMagick_ColorspaceType>(
      entry<int (*)(TIEMagickWand*)>(fnMagickGetImageColorspace)(wand));
}
bool TIEMiscPluginsImageMagick::MagickSetImageColorspace(TIEMagickWand* wand, TIEImageMagick_ColorspaceType space) {
  return entry<TBool (*)(TIEMagickWand*, int)>(fnMagickSetImageColorspace)(wand, space) != 0;
}
bool TIEMiscPluginsImageMagick::MagickTransformImageColorspace(TIEMagickWand* wand,
                                                               TIEImageMagick_ColorspaceType space) {
  // Converts the pixel values, whereas MagickSetImageColorspace sets the colourspace recorded for
  // the image.
  return entry<TBool (*)(TIEMagickWand*, int)>(fnMagickTransformImageColorspace)(wand, space) != 0;
}
bool TIEMiscPluginsImageMagick::MagickExportImagePixels(TIEMagickWand* wand, int64_t x, int64_t y, size_t columns,
                                                        size_t rows, const char* map,
                                                        TIEImageMagick_StorageType storage, void* pixels) {
  // The buffer needs columns × rows × letters in map × bytes per sample: a row of 100 pixels takes
  // 400 bytes as "BGRA" with char samples, and 200 as "I" with short samples.
  return entry<TBool (*)(TIEMagickWand*, ptrdiff_t, ptrdiff_t, size_t, size_t, const char*, int, void*)>(
             fnMagickExportImagePixels)(wand, static_cast<ptrdiff_t>(x), static_cast<ptrdiff_t>(y), columns, rows,
                                        map, storage, pixels) != 0;
}
bool TIEMiscPluginsImageMagick::MagickNewImage(TIEMagickWand* wand, size_t columns, size_t rows,
                                               const TIEPixelWand* background) {
  return entry<TBool (*)(TIEMagickWand*, size_t, size_t, const TIEPixelWand*)>(fnMagickNewImage)(wand, columns, rows,
                                                                                                background) != 0;
}
bool TIEMiscPluginsImageMagick::MagickSetImageUnits(TIEMagickWand* wand, TIEImageMagick_ResolutionType units) {
  return entry<TBool (*)(TIEMagickWand*, int)>(fnMagickSetImageUnits)(wand, units) != 0;
}
bool TIEMiscPluginsImageMagick::MagickSetResolution(TIEMagickWand* wand, double x, double y) {
  // Applies to the wand, while MagickSetImageResolution changes the current image; writeImage sets
  // both.
  return entry<TBool (*)(TIEMagickWand*, double, double)>(fnMagickSetResolution)(wand, x, y) != 0;
}
bool TIEMiscPluginsImageMagick::MagickSetImageResolution(TIEMagickWand* wand, double x, double y) {
  return entry<TBool (*)(TIEMagickWand*, double, double)>(fnMagickSetImageResolution)(wand, x, y) != 0;
}
bool TIEMiscPluginsImageMagick::MagickSetDepth(TIEMagickWand* wand, size_t depth) {
  return entry<TBool (*)(TIEMagickWand*, size_t)>(fnMagickSetDepth)(wand, depth) != 0;
}
bool TIEMiscPluginsImageMagick::MagickSetImageDepth(TIEMagickWand* wand, size_t depth) {
  return entry<TBool (*)(TIEMagickWand*, size_t)>(fnMagickSetImageDepth)(wand, depth) != 0;
}
bool TIEMiscPluginsImageMagick::MagickSetColorspace(TIEMagickWand* wand, TIEImageMagick_ColorspaceType space) {
  return entry<TBool (*)(TIEMagickWand*, int)>(fnMagickSetColorspace)(wand, space) != 0;
}
bool TIEMiscPluginsImageMagick::MagickSetImageCompressionQuality(TIEMagickWand* wand, size_t quality) {
  return entry<TBool (*)(TIEMagickWand*, size_t)>(fnMagickSetImageCompressionQuality)(wand, quality) != 0;
}
bool TIEMiscPluginsImageMagick::MagickSetFormat(TIEMagickWand* wand, const char* format) {
  return entry<TBool (*)(TIEMagickWand*, const char*)>(fnMagickSetFormat)(wand, format) != 0;
}
bool TIEMiscPluginsImageMagick::MagickSetImageFormat(TIEMagickWand* wand, const char* format) {
  return entry<TBool (*)(TIEMagickWand*, const char*)>(fnMagickSetImageFormat)(wand, format) != 0;
}
bool TIEMiscPluginsImageMagick::MagickImportImagePixels(TIEMagickWand* wand, int64_t x, int64_t y, size_t columns,
                                                        size_t rows, const char* map,
                                                        TIEImageMagick_StorageType storage, const void* pixels) {
  // The buffer is laid out as for MagickExportImagePixels, and the library only reads from it.
  return entry<TBool (*)(TIEMagickWand*, ptrdiff_t, ptrdiff_t, size_t, size_t, const char*, int, const void*)>(
             fnMagickImportImagePixels)(wand, static_cast<ptrdiff_t>(x), static_cast<ptrdiff_t>(y), columns, rows,
                                        map, storage, pixels) != 0;
}
unsigned char* TIEMiscPluginsImageMagick::MagickGetImageBlob(TIEMagickWand* wand, size_t* length) {
  // The returned memory belongs to the library's allocator: release it with
  // MagickRelinquishMemory, not with free or delete.
  return entry<unsigned char* (*)(TIEMagickWand*, size_t*)>(fnMagickGetImageBlob)(wand, length);
}
void* TIEMiscPluginsImageMagick::MagickRelinquishMemory(void* memory) {
  return entry<void* (*)(void*)>(fnMagickRelinquishMemory)(memory);
}
TIEMagickException* TIEMiscPluginsImageMagick::AcquireExceptionInfo() {
  return entry<TIEMagickException* (*)()>(fnAcquireExceptionInfo)();
}
TIEMagickException* TIEMiscPluginsImageMagick::DestroyExceptionInfo(TIEMagickException* exception) {
  return entry<TIEMagickException* (*)(TIEMagickException*)>(fnDestroyExceptionInfo)(exception);
}
const TIEMagickMagicInfo* TIEMiscPluginsImageMagick::GetMagicInfo(const unsigned char* header, size_t length,
                                                                  TIEMagickException* exception) {
  // The record returned is the library's own and is not released by the caller; it is null when no
  // signature matches.
  return entry<const TIEMagickMagicInfo* (*)(const unsigned char*, size_t, TIEMagickException*)>(fnGetMagicInfo)(
      header, length, exception);
}
const char* TIEMiscPluginsImageMagick::GetMagicName(const TIEMagickMagicInfo* info) {
  return entry<const char* (*)(const TIEMagickMagicInfo*)>(fnGetMagicName)(info);
}
