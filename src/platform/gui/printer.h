#pragma once
// TPrinter: a print job and the canvas of its pages. Output goes to a PDF file when an output
// file is named (saved safely: written beside it and renamed into place by EndDoc, so an aborted
// or failed job leaves an old file as it was), else to the system's default printer. The canvas draws in device pixels at
// Resolution pixels per inch; the whole sheet is drawable (no margins are kept back).
//
// Use: BeginDoc, draw on Canvas, NewPage between pages, EndDoc (or Abort). Drawing on the canvas
// while no job runs raises EIEException "Printer is not currently printing". Printing needs the
// application's GUI object; runs on the GUI thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/object.h"

class TCanvas;

enum TPrinterOrientation : int { poPortrait = 0, poLandscape = 1 };

class TPrinter : public TObject {
public:
  TPrinter();
  // Ends a running job first (as EndDoc, errors ignored).
  ~TPrinter() override;

  // The settings below raise EIEException while a job runs (they shape the document).
  // UTF-8 path of the PDF file to write; empty = the system's default printer.
  const std::string& OutputFileName() const;
  void SetOutputFileName(const std::string& Value);
  // Pixels per inch of the canvas (default 300; values below 1 raise).
  int32_t Resolution() const;
  void SetResolution(int32_t Value);
  // Sheet size in inches, portrait (default A4: 8.27 x 11.69); sizes at or below 0 raise.
  double PaperWidth() const;
  double PaperHeight() const;
  void SetPaperSize(double WidthInches, double HeightInches);
  TPrinterOrientation Orientation() const;
  void SetOrientation(TPrinterOrientation Value);
  // The document's name (shown by print queues and stored in the PDF).
  const std::string& Title() const;
  void SetTitle(const std::string& Value);
  int32_t Copies() const;
  void SetCopies(int32_t Value);

  // The drawable page in device pixels (as the orientation turns the sheet).
  int32_t PageWidth() const;
  int32_t PageHeight() const;
  // 1 for the first page while a job runs, 0 otherwise.
  int32_t PageNumber() const;
  bool Printing() const;
  // True after Abort until the next BeginDoc.
  bool Aborted() const;

  // Starts a job on its first page. Raises EIEException when a job runs already, without the GUI
  // object, or when the output cannot be opened.
  void BeginDoc();
  // Finishes the job; raises EIEException when none runs or the document could not be completed
  // or saved.
  void EndDoc();
  // Starts the next page; raises EIEException when no job runs or the page cannot be started.
  void NewPage();
  // Drops the running job and its output file (nothing when none runs).
  void Abort();

  // The canvas of the current page (owned by the printer). Its device is the page; it can be
  // measured (fonts, DPI) while no job runs, but not drawn on.
  TCanvas* Canvas();

  struct TImpl;

private:
  std::unique_ptr<TImpl> fImpl;
};

// The program's printer, made on first use (GUI thread).
TPrinter* Printer();
