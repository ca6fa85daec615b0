#pragma once
// Start and end of the imaging library: one reference-counted pair of routines sets up and tears
// down its global state (the master settings, the format registry, decoding tables, bindings) in
// a fixed order, whichever caller asks first. It sits at the top of the library, so it is the one
// unit that sees every floor: it hands each floor its part of the services record
// (library/services.h), what lower floors ask of higher ones, before anything else runs.
#include <cstdint>
#include <string>
#include <vector>

struct TIEServices;

// Safe to call any number of times; only the first call does the work. Without a record the
// library's own services (IELibraryServices) are handed over; only the first call's record counts.
void InitializeImagingLibrary();
void InitializeImagingLibrary(const TIEServices& Services);
// Undoes one InitializeImagingLibrary; the last one does the work. Does nothing when the layer
// was never initialised.
void FinalizeImagingLibrary();

// The format registry made afresh with every codec, and what formats need of the layers floor
// (the layered format, SVG, the layers of Photoshop documents). Part of the start-up; a test
// that registers the formats again after a library scope ended calls it too.
void IERegisterLibraryFormats();

// Program start and end of the utility unit. The program (and each test executable that needs
// the layer) calls them once; they are the only callers of the two routines above.
void IEStartUtilityUnit();
void IEStartUtilityUnit(const TIEServices& Services);
void IEFinalizeUtilityUnit();

// Keeps the imaging layer initialised for the lifetime of the object.
class TIEImagingLibraryScope {
public:
  TIEImagingLibraryScope() { IEStartUtilityUnit(); }
  explicit TIEImagingLibraryScope(const TIEServices& Services) { IEStartUtilityUnit(Services); }
  ~TIEImagingLibraryScope() { IEFinalizeUtilityUnit(); }
  TIEImagingLibraryScope(const TIEImagingLibraryScope&) = delete;
  TIEImagingLibraryScope& operator=(const TIEImagingLibraryScope&) = delete;
};

// Whether the layer is initialised, and the current count.
bool IEImagingLibraryInitialized();
int32_t IEImagingLibraryInitCount();

// The names of the initialisation and finalisation steps in the order they last ran, for
// diagnostics; steps of subsystems that are not present still appear, as empty steps.
std::vector<std::string> IEInitializationTrace();
