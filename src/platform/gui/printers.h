#pragma once
// The printers the system offers, as the printer helpers see them: the print system's list unless
// a fixed one was installed (tests; machines without printers give an empty list).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TIEPrinterInfo {
  std::string Name;
  // The printer's default sheet, portrait, in inches (A4 when the printer names none).
  double PaperWidth = 8.27, PaperHeight = 11.69;
  bool Default = false;
};

// The printers; raises EIEException when the print system cannot be asked.
std::vector<TIEPrinterInfo> IEPrinterList();
void IESetPrinterList(std::optional<std::vector<TIEPrinterInfo>> Printers);
