// Back ends set up on their first use. A back end (a codec's outside library, a desktop service)
// registers cheaply with the library: its format rows, content tests and procedures are plain
// records and function pointers. What it must prepare before it can work (a library's global
// set-up, a quiet error handler, ...) runs in TIEBackEnd::Ensure, called at the top of each of its
// entry points: once per process, whichever threads get there first, and never at the library's
// start-up.
//
// The outside libraries of the back ends (poppler, libheif, libcurl, Qt Multimedia, dcmtk, OpenCV,
// libwmf and libemf2svg, libarchive, OpenJPEG, libraw, libwebp, libjxr, libsodium) are not linked
// into the program at all: each sits behind a small shared module of ours (pixmora-pdf.so, ...)
// that links it, and its back end loads the module in its set-up. A module is looked up beside the running executable and, for
// the executables of the build tree (tests, benchmarks, fuzz targets), in the folder the tree builds
// the modules in; never in a folder the environment or a setting names, so no outside input decides
// what code runs. A module hands out the table of its entry points through its one exported C
// function, IE_BACKEND_MODULE_ENTRY, asked for the version and size of the table the caller was
// built with.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/rtl/errors.h"

class TIEBackEnd {
public:
  // Name is a literal ("PDF", "HEIF", ...); SetUp may raise, and then runs again on the next use.
  // Back ends are objects of static storage duration: each adds itself to the list that
  // IEFindBackEnd reads.
  TIEBackEnd(const char* Name, std::function<void()> SetUp);
  TIEBackEnd(const TIEBackEnd&) = delete;
  TIEBackEnd& operator=(const TIEBackEnd&) = delete;

  // Runs the set-up if it has not run yet; the other threads that ask meanwhile wait for it.
  void Ensure() {
    if (!fReady.load(std::memory_order_acquire)) SetUpSlow();
  }
  bool IsSetUp() const { return fReady.load(std::memory_order_acquire); }
  // How often the set-up ran to its end in this process (since the last reset for tests).
  int32_t SetUpCount() const { return fCount.load(std::memory_order_acquire); }
  const char* Name() const { return fName; }

private:
  friend void IEResetBackEndsForTesting();
  void SetUpSlow();

  const char* fName;
  std::function<void()> fSetUp;
  std::mutex fLock;
  std::atomic<bool> fReady{false};
  std::atomic<int32_t> fCount{0};
};

#define IE_BACKEND_MODULE_ENTRY "PixmoraBackEndTable"
// The module's side: extern "C" const void* PixmoraBackEndTable(uint32_t Version, uint32_t Size);
// null when the module's table is of another version or size.
using TIEBackEndModuleEntry = const void* (*)(uint32_t Version, uint32_t Size);
// Defines the module's entry, handing out Table (a constant of the module's table type, which
// carries kVersion) to a loader of the same version and size, and null to any other.
#define IE_BACKEND_MODULE_TABLE(Table)                                                                       \
  extern "C" __attribute__((visibility("default"))) const void* PixmoraBackEndTable(uint32_t Version,        \
                                                                                    uint32_t Size) {         \
    using TTable = std::remove_const_t<decltype(Table)>;                                                     \
    return Version == TTable::kVersion && Size == sizeof(TTable) ? &(Table) : nullptr;                       \
  }

// The file names of the modules the settings report on before any of them is loaded (their tables,
// codecs/extra/pdf_module.h and io/archive_module.h, carry them as kFileName).
inline constexpr const char* kIEPdfModuleFile = "pixmora-pdf.so";
inline constexpr const char* kIEArchiveModuleFile = "pixmora-archive.so";

// The path of module FileName ("pixmora-pdf.so") where it is looked for; empty when it is not there.
std::string IEFindBackEndModule(const std::string& FileName);
// Loads module FileName once (it stays loaded until the process ends) and returns its table of
// Version and Size; raises EIENotAvailable naming the module and the reason when it is missing,
// does not load or hands out no such table.
const void* IELoadBackEndModule(const std::string& FileName, uint32_t Version, uint32_t Size);
// The typed form: TTable carries its kFileName and kVersion.
template <typename TTable> const TTable& IEBackEndModuleTable() {
  return *static_cast<const TTable*>(
      IELoadBackEndModule(TTable::kFileName, TTable::kVersion, static_cast<uint32_t>(sizeof(TTable))));
}
// Whether module FileName is mapped into this process (by us or anyone else).
bool IEBackEndModuleLoaded(const std::string& FileName);

// A back end whose outside library is module TTable::kFileName. Its set-up loads the module, then
// runs Start on the table (the library's own global set-up) when given. A module that cannot be
// loaded raises EIENotAvailable: the text Unavailable, then the loader's reason in brackets.
template <typename TTable> class TIEModuleBackEnd {
public:
  TIEModuleBackEnd(const char* Name, const char* Unavailable, void (*Start)(const TTable&) = nullptr)
      : fBackEnd(Name, [this, Unavailable, Start] {
          const TTable* table = nullptr;
          try {
            table = &IEBackEndModuleTable<TTable>();
          } catch (const EIENotAvailable& e) {
            throw EIENotAvailable(std::string(Unavailable) + " (" + e.what() + ")");
          }
          if (Start) Start(*table);
          fTable.store(table, std::memory_order_release);
        }) {}

  // The module's table; the first call sets the back end up.
  const TTable& Table() {
    fBackEnd.Ensure();
    return *fTable.load(std::memory_order_acquire);
  }
  void Ensure() { fBackEnd.Ensure(); }
  bool IsSetUp() const { return fBackEnd.IsSetUp(); }
  TIEBackEnd& BackEnd() { return fBackEnd; }

private:
  std::atomic<const TTable*> fTable{nullptr};
  TIEBackEnd fBackEnd; // after fTable: its set-up stores there
};

// The back end registered as Name; null when there is none.
TIEBackEnd* IEFindBackEnd(const std::string& Name);
// The names of the back ends set up so far, in the order they registered.
std::vector<std::string> IEBackEndsSetUp();
// Tests only: every back end counts as not set up again (their set-ups may run once more).
void IEResetBackEndsForTesting();
