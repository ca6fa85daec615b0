#pragma once
// PDF pages rendered by poppler (the library stays out of this header). The whole document is read
// from the stream's position to its end; the stream is left where it was.
#include <cstdint>
#include <string>

#include "platform/gui/colors.h"

class TIEBitmap;
class TIOParams;
class TStream;

struct TIEPDFPageInfo {
  int32_t PageCount = 0; // 0: the document could not be opened (damaged, or the password is wrong)
  int32_t Width = 0, Height = 0;  // the page in pixels as rendered (or as it would be)
  double DpiX = 0, DpiY = 0;      // the resolution that gives that size
  int32_t PaperWidth = 0, PaperHeight = 0; // the page in points, turned as it is shown
};

// Renders page Index (0-based) into Dest as ie24RGB on Background. Width x Height is the size
// asked for (a side below 1 follows the other with the page's proportions; both below 1: 72 dpi,
// one pixel a point). Dest null measures only. Params, when given, gets the document information
// (PDF_Title ... PDF_Producer, PDF_CreateDate, PDF_ModifyDate, PDF_FileVersion). A page index
// out of range renders nothing and leaves Width and Height 0. The size passes the global pixel
// limit before anything is allocated (EIEException beyond it). A locked document opened without a
// password asks for one through TIEGlobalSettings::IERequestPassword.
TIEPDFPageInfo IEPDFRenderPage(TStream* Stream, int32_t Index, int32_t Width, int32_t Height,
                               const std::string& Password, TColor Background, TIEBitmap* Dest, TIOParams* Params);
// The number of pages, 0 when the document cannot be opened.
int32_t IEPDFPageCount(TStream* Stream, const std::string& Password);
