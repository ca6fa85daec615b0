#pragma once
// File-type ids: the number that names an image format in the format registry, in the I/O
// parameters (FileType) and in every load and save call. The numbers are stored in files (layer
// records, parameter streams) and in settings, so a constant never changes its value.
//
// The ids belong to the I/O model (io/file_formats.h and io/io_params.h include this header); they
// sit on the core floor because the settings (password requests) and the bitmap's Read and Write
// name file types too.
#include <cstdint>

enum TIOFileType : int32_t {
  // No particular type: the file name's extension when saving, detection when reading, no
  // preselected format in the file dialogs.
  iofDefault = -1,
  iofUnknown = 0, // not known; as an argument: detect from the content (or the extension)

  // The built-in rows of the registry.
  iofTIFF = 1,
  iofGIF = 2,
  iofJPEG = 3,
  iofPCX = 4,
  iofBMP = 5,
  iofICO = 6,
  iofCUR = 7,
  iofPNG = 8,
  iofWMF = 9,
  iofEMF = 10,
  iofTGA = 11,
  iofPXM = 12, // PBM, PGM, PPM
  iofJP2 = 13,
  iofJ2K = 14, // JPEG 2000 code stream
  iofWBMP = 16,
  iofPS = 17,
  iofPDF = 18, // through the PDF library
  iofDCX = 19,
  iofRAW = 20, // camera raw
  iofBMPRAW = 21,
  iofPSD = 24,
  iofIEV = 25, // vector objects
  iofPXL = 26, // Pixmora layers
  iofALL = 27, // vector objects with the image
  iofDICOM = 28,
  iofHDP = 29, // HD Photo / JPEG XR
  iofSVG = 31,
  iofDDS = 32,
  iofHEIF = 33,
  iofWEBP = 34,
  iofWIC = 99, // other images of the system imaging component

  // Video, read frame by frame; no registry row.
  iofAVI = 15,
  iofWMV = 22,
  iofMPEG = 23,

  // Formats of plug-ins, registered at run time.
  iofSVGPlugIn = 4118, // SVG through a plug-in library other than ImageMagick
  iofMagickPDF = 8196, // the ImageMagick plug-in's formats
  iofMagickHEIF = 8197,
  iofMagickWEBP = 8202,
  iofMagickSVG = 8214,
  iofZIP = 8292, // archives through 7-Zip
  iofPDFPlugIn = 9222, // a PDF reader plug-in
};
