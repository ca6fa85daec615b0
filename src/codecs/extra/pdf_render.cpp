// PDF pages through poppler-cpp.
#include "codecs/extra/pdf_render.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/file_types.h"
#include "core/image_size_limit.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// The document bytes: poppler keeps pointing at them while the document lives.
struct TOpenDocument {
  std::vector<char> Bytes;
  std::unique_ptr<poppler::document> Doc;
  bool Locked = false; // a password is needed and the one given is not it
};

// poppler reports damage on standard error; our callers get it as a failed load instead.
void QuietErrors(const std::string&, void*) {}

// Set up on the first document opened, not at the library's start-up.
TIEBackEnd gPoppler("PDF", [] { poppler::set_debug_error_function(QuietErrors, nullptr); });

TOpenDocument Open(TStream* Stream, const std::string& Password) {
  gPoppler.Ensure();
  TOpenDocument d;
  const int64_t at = Stream->Position();
  const int64_t size = Stream->Size() - at;
  if (size <= 0 || size > int64_t(INT32_MAX)) return d;
  d.Bytes.resize(size_t(size));
  Stream->ReadBuffer(d.Bytes.data(), size);
  Stream->SetPosition(at);
  d.Doc.reset(poppler::document::load_from_raw_data(d.Bytes.data(), int(size), Password, Password));
  // A locked document is one whose password was not given or is wrong.
  if (d.Doc && d.Doc->is_locked()) {
    d.Doc.reset();
    d.Locked = true;
  }
  return d;
}

// Without a password, a locked document asks for one (the settings' OnPassword handlers, then
// the user) and is opened again with the answer.
TOpenDocument OpenAsking(TStream* Stream, const std::string& Password) {
  TOpenDocument d = Open(Stream, Password);
  std::string asked;
  if (d.Locked && Password.empty() && GetGlobalSettings()->IERequestPassword(nullptr, std::string(), iofPDF, asked))
    d = Open(Stream, asked);
  return d;
}

std::string Utf8(const poppler::ustring& S) {
  const poppler::byte_array b = S.to_utf8();
  return std::string(b.begin(), b.end());
}

// The raw text keeps the "D:..." form the parameters store.
std::string DateText(poppler::document* Doc, const std::string& Key) {
  return Utf8(Doc->info_key(Key));
}

void FillInfo(poppler::document* Doc, TIOParams* P) {
  P->SetPDF_Title(Utf8(Doc->info_key("Title")));
  P->SetPDF_Author(Utf8(Doc->info_key("Author")));
  P->SetPDF_Subject(Utf8(Doc->info_key("Subject")));
  P->SetPDF_Keywords(Utf8(Doc->info_key("Keywords")));
  P->SetPDF_Creator(Utf8(Doc->info_key("Creator")));
  P->SetPDF_Producer(Utf8(Doc->info_key("Producer")));
  P->SetPDF_CreateDate(DateText(Doc, "CreationDate"));
  P->SetPDF_ModifyDate(DateText(Doc, "ModDate"));
  int major = 0, minor = 0;
  Doc->get_pdf_version(&major, &minor);
  P->SetPDF_FileVersion(std::to_string(major) + "." + std::to_string(minor));
}

// The rendered rows are blue, green, red already: ie24RGB's order.
void CopyImage(const poppler::image& Img, TIEBitmap* Dest) {
  const int32_t w = Img.width(), h = Img.height();
  Dest->Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(Dest->GetScanLine(y), Img.const_data() + int64_t(y) * Img.bytes_per_row(), size_t(w) * 3);
}

} // namespace

int32_t IEPDFPageCount(TStream* Stream, const std::string& Password) {
  TOpenDocument d = Open(Stream, Password);
  return d.Doc ? d.Doc->pages() : 0;
}

TIEPDFPageInfo IEPDFRenderPage(TStream* Stream, int32_t Index, int32_t Width, int32_t Height,
                               const std::string& Password, TColor Background, TIEBitmap* Dest, TIOParams* Params) {
  TIEPDFPageInfo info;
  TOpenDocument d = OpenAsking(Stream, Password);
  if (!d.Doc) return info;
  info.PageCount = d.Doc->pages();
  if (Params) FillInfo(d.Doc.get(), Params);
  if (Index < 0 || Index >= info.PageCount) return info;
  std::unique_ptr<poppler::page> page(d.Doc->create_page(Index));
  if (!page) return info;
  const poppler::rectf box = page->page_rect(poppler::media_box);
  double pw = box.width(), ph = box.height();
  const poppler::page::orientation_enum o = page->orientation();
  if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(pw, ph);
  if (pw <= 0 || ph <= 0) return info;
  info.PaperWidth = IERound(pw);
  info.PaperHeight = IERound(ph);
  if (Width < 1 && Height < 1) {
    Width = std::max(1, int32_t(IERound(pw)));
    Height = std::max(1, int32_t(IERound(ph)));
  } else if (Width < 1) {
    Width = std::max(1, int32_t(IERound(Height * pw / ph)));
  } else if (Height < 1) {
    Height = std::max(1, int32_t(IERound(Width * ph / pw)));
  }
  IECheckImageSizeLimit(Width, Height, "PDF");
  info.Width = Width;
  info.Height = Height;
  info.DpiX = Width * 72.0 / pw;
  info.DpiY = Height * 72.0 / ph;
  if (!Dest) return info;
  poppler::page_renderer r;
  r.set_render_hint(poppler::page_renderer::antialiasing, true);
  r.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  // The page is drawn on paper of the background colour, straight into rows of our order.
  r.set_image_format(poppler::image::format_bgr24);
  r.set_paper_color(0xFF000000u | (uint32_t(GetRValue(Background)) << 16) | (uint32_t(GetGValue(Background)) << 8) |
                    GetBValue(Background));
  const poppler::image img = r.render_page(page.get(), info.DpiX, info.DpiY, 0, 0, Width, Height);
  if (!img.is_valid() || img.format() != poppler::image::format_bgr24)
    throw EIEException("PDF: the page could not be rendered");
  CopyImage(img, Dest);
  return info;
}
