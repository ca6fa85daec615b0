#pragma once
// Start and end of the imaging layer: one reference-counted pair of routines sets up and tears
// down its global state (the master settings, the format registry, decoding tables, bindings) in
// a fixed order, whichever caller asks first; and the small debug log of the printing and
// rendering paths.
#include <cstdint>
#include <string>
#include <vector>

// Safe to call any number of times; only the first call does the work.
void InitializeImagingLibrary();
// Undoes one InitializeImagingLibrary; the last one does the work. Does nothing when the layer
// was never initialised.
void FinalizeImagingLibrary();

// Program start and end of the utility unit. The program (and each test executable that needs
// the layer) calls them once; they are the only callers of the two routines above.
void IEStartUtilityUnit();
void IEFinalizeUtilityUnit();

// Keeps the imaging layer initialised for the lifetime of the object.
class TIEImagingLibraryScope {
public:
  TIEImagingLibraryScope() { IEStartUtilityUnit(); }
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

// The debug log. The file is named by the I/O component's class-wide print log setting; setting a
// non-empty name creates (truncates) the file. With no name DebugLogWrite touches no file.
void IESetDebugLogFile(const std::string& FileName);
std::string IEDebugLogFile();
// Appends "date time : Msg". Raises EIEException when the file cannot be opened or written.
void DebugLogWrite(const std::string& Msg);
