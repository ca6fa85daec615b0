#pragma once
// The dots per inch of an EXIF (or TIFF) resolution: the one conversion every reader of those
// tags uses.
#include <cstdint>

class TIOParams;

// Inches per resolution unit: 2.54 for centimetres (unit 3), 1 for inches and anything else.
double IEResolutionUnitFactor(int32_t ResolutionUnit);

// A resolution per inch as whole dots per inch: rounded to the nearest integer, halves to even,
// held to the int32_t range. 0, and a value that is not a number, give Default.
int32_t IEResolutionToDpi(double PerInch, int32_t Default);

// DpiX and DpiY from the parameters' EXIF_XResolution, EXIF_YResolution and EXIF_ResolutionUnit,
// with the global default resolution where a value gives 0. The EXIF fields stay as they are.
// For the fields as a tag reader fills them, in the unit the tags have.
void IESetDpiFromEXIFResolution(TIOParams* Params);

// DpiX and DpiY from EXIF_XResolution and EXIF_YResolution as a loaded EXIF block leaves them
// (IELoadEXIFFromStandardBuffer, IELoadEXIFFromTIFFStream): already per inch, whatever
// EXIF_ResolutionUnit says the block holds. The global default where a value gives 0; the EXIF
// fields stay as they are.
void IESetDpiFromLoadedEXIF(TIOParams* Params);
