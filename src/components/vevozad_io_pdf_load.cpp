// TVevozAdIO: PDF pages loaded through the built-in renderer.
#include <string>

#include "bitmap/bitmap.h"
#include "codecs/extra/pdf_render.h"
#include "core/rounding.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "platform/rtl/streams.h"

namespace {

// Renders one PDF page, picked by the image index in the parameters, and copies the page's size,
// paper, resolution and page count into those same parameters. The file and stream entry points
// both end in LoadPDFWithEngine, which has two paths: a parameters-only one that passes no bitmap,
// and a full one inside RunLoader. Both copy the page information before testing it, so a failed
// load also overwrites the parameters.
void ApplyPageInfo(TIOParams* P, const TIEPDFPageInfo& I) {
  P->SetImageCount(I.PageCount);
  P->SetWidth(I.Width);
  P->SetOriginalWidth(I.Width);
  P->SetHeight(I.Height);
  P->SetOriginalHeight(I.Height);
  P->SetPDF_PaperWidth(I.PaperWidth);
  P->SetPDF_PaperHeight(I.PaperHeight);
  P->SetDpiX(IERound(I.DpiX));
  P->SetDpiY(IERound(I.DpiY));
}

} // namespace

bool TVevozAdIO::LoadFromFilePDF(const std::string& FileName, int32_t Width, int32_t Height,
                                 const std::string& Password) {
  CheckBitmap(false);
  return LoadFileWith(FileName, 0, false,
                      [&](TStream* s) { return LoadPDFWithEngine(s, FileName, Width, Height, Password, false); });
}

bool TVevozAdIO::LoadFromStreamPDF(TStream* Stream, int32_t Width, int32_t Height, const std::string& Password) {
  if (!Stream) FailCheck("Invalid Source");
  return LoadPDFWithEngine(Stream, std::string(), Width, Height, Password, false);
}

bool TVevozAdIO::LoadPDFWithEngine(TStream* Stream, const std::string& FileName, int32_t Width, int32_t Height,
                                   const std::string& Password, bool ParamsOnly) {
  // This path does not go through RunLoader, so the file name, the file type and the error have to
  // be set here.
  if (ParamsOnly) {
    TIOParams* p = Params();
    const TIEPDFPageInfo info = IEPDFRenderPage(Stream, p->ImageIndex(), -1, -1, Password, clWhite, nullptr, p);
    ApplyPageInfo(p, info);
    p->SetFileName(FileName);
    p->SetFileType(iofPDF);
    if (info.PageCount < 1) Fail("PDF: the document cannot be opened (damaged, or the password is wrong)");
    return !Aborting();
  }
  TLoadOptions o{iofPDF, "IEPDFRenderPage"};
  return RunLoader(FileName, o, [&](TIEBitmap* B, TProgressRec& P) {
    TIOParams* p = Params();
    const int32_t page = p->ImageIndex();
    const TIEPDFPageInfo info = IEPDFRenderPage(Stream, page, Width, Height, Password, clWhite, B, p);
    ApplyPageInfo(p, info);
    // The page count is tested first, so a document that cannot be opened is not reported as a
    // missing page. With index 4 and a readable three-page file, a width of 0 gives "has no page
    // 5".
    if (info.PageCount < 1)
      IEFail(P, "PDF: the document cannot be opened (damaged, or the password is wrong)");
    else if (info.Width < 1)
      IEFail(P, "PDF: the document has no page " + std::to_string(page + 1));
  });
}
