#pragma once
// What the settings ask of the floors above them (core/service_record.h tells how the record
// arrives): the bitmaps, the format registry and the secondary codecs provide these.
#include <cstdint>
#include <functional>
#include <string>

class TImageList;

struct TIECoreServices {
  // The glyphs of the popup menus tinted to Hue, put into List.
  std::function<void(TImageList* List, int32_t Hue)> FillPopupMenuImages;
  // The PDF reader in use: iofPDF (the plug-in), iofPDFPlugIn or iofMagickPDF (registered
  // readers), iofUnknown for none.
  std::function<int32_t()> ActivePDFPlugIn;
  // Registers the ImageMagick plug-in's formats from DLLPath (empty: the default folder) and
  // turns on its flag when the libraries load.
  std::function<void(const std::string& DLLPath)> RegisterImageMagick;
};

// The part the library's start-up handed over (read-only).
const TIECoreServices& IECoreServices();
// For the library's start-up alone (library/init.cpp): Services stays its own and must outlive
// the next hand-over.
void IEHandOverCoreServices(const TIECoreServices* Services);
