#pragma once
// The documents an I/O component holds open between calls: a PDF or PostScript document that
// gets one page a call until it is closed, and the archive item extracted last.
#include <memory>
#include <string>

class TIEPDFBuilder;
class TIESafeSaveFile;
class TMemoryStream;
struct TIEPSContext;

struct TIEIODocuments {
  TIEIODocuments();
  // Drops what is open without finishing it (the component closes its documents first).
  ~TIEIODocuments();
  TIEIODocuments(const TIEIODocuments&) = delete;
  TIEIODocuments& operator=(const TIEIODocuments&) = delete;

  // The open multi-page PDF document and its file (null when none is open).
  std::unique_ptr<TIEPDFBuilder> PDF;
  std::unique_ptr<TIESafeSaveFile> PDFFile;
  // The open multi-page PostScript document and its file (null when none is open).
  std::unique_ptr<TIEPSContext> PS;
  std::unique_ptr<TIESafeSaveFile> PSFile;
  // The archive item extracted last, and its key (the archive name and the item index).
  std::unique_ptr<TMemoryStream> ZipItem;
  std::string ZipItemKey;
};
