// PDF pages through poppler-cpp, which lives in the module pixmora-pdf.so (codecs/extra/pdf_module.h).
#include "codecs/extra/pdf_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/extra/pdf_module.h"
#include "core/file_types.h"
#include "core/image_size_limit.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Set up on the first document opened, not at the library's start-up: the module is loaded then.
TIEModuleBackEnd<TIEPDFModule> gPoppler("PDF", "PDF: the PDF library is not available",
                                        [](const TIEPDFModule& m) { m.SetUp(); });

const TIEPDFModule& pdf() {
  return gPoppler.Table();
}

struct TCloseDocument {
  void operator()(void* Doc) const { pdf().Close(Doc); }
};

// The document bytes: poppler keeps pointing at them while the document lives.
struct TOpenDocument {
  std::vector<char> Bytes;
  std::unique_ptr<void, TCloseDocument> Doc;
  bool Locked = false; // a password is needed and the one given is not it
};

TOpenDocument Open(TStream* Stream, const std::string& Password) {
  const TIEPDFModule& m = pdf();
  TOpenDocument d;
  const int64_t at = Stream->Position();
  const int64_t size = Stream->Size() - at;
  if (size <= 0 || size > int64_t(INT32_MAX)) return d;
  d.Bytes.resize(size_t(size));
  Stream->ReadBuffer(d.Bytes.data(), size);
  Stream->SetPosition(at);
  int32_t locked = 0;
  d.Doc.reset(m.Open(d.Bytes.data(), int32_t(size), Password.c_str(), &locked));
  d.Locked = locked != 0;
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

// The raw text keeps the "D:..." form the parameters store.
std::string InfoText(void* Doc, const char* Key) {
  std::string r;
  pdf().Info(
      Doc, Key,
      [](void* Context, const char* Utf8, size_t Length) {
        static_cast<std::string*>(Context)->assign(Utf8, Length);
      },
      &r);
  return r;
}

void FillInfo(void* Doc, TIOParams* P) {
  P->SetPDF_Title(InfoText(Doc, "Title"));
  P->SetPDF_Author(InfoText(Doc, "Author"));
  P->SetPDF_Subject(InfoText(Doc, "Subject"));
  P->SetPDF_Keywords(InfoText(Doc, "Keywords"));
  P->SetPDF_Creator(InfoText(Doc, "Creator"));
  P->SetPDF_Producer(InfoText(Doc, "Producer"));
  P->SetPDF_CreateDate(InfoText(Doc, "CreationDate"));
  P->SetPDF_ModifyDate(InfoText(Doc, "ModDate"));
  int32_t major = 0, minor = 0;
  pdf().FileVersion(Doc, &major, &minor);
  P->SetPDF_FileVersion(std::to_string(major) + "." + std::to_string(minor));
}

// The rendered rows are blue, green, red already: ie24RGB's order.
struct TRenderTarget {
  TIEBitmap* Dest;
  bool Copied = false;
};
void CopyRows(void* Context, const uint8_t* Rows, int32_t Width, int32_t Height, int32_t Stride) {
  auto* t = static_cast<TRenderTarget*>(Context);
  if (Width < 1 || Height < 1 || int64_t(Stride) < int64_t(Width) * 3) return;
  t->Dest->Allocate(Width, Height, ie24RGB);
  for (int32_t y = 0; y < Height; ++y)
    std::memcpy(t->Dest->GetScanLine(y), Rows + int64_t(y) * Stride, size_t(Width) * 3);
  t->Copied = true;
}

} // namespace

int32_t IEPDFPageCount(TStream* Stream, const std::string& Password) {
  TOpenDocument d = Open(Stream, Password);
  return d.Doc ? pdf().PageCount(d.Doc.get()) : 0;
}

TIEPDFPageInfo IEPDFRenderPage(TStream* Stream, int32_t Index, int32_t Width, int32_t Height,
                               const std::string& Password, TColor Background, TIEBitmap* Dest, TIOParams* Params) {
  TIEPDFPageInfo info;
  TOpenDocument d = OpenAsking(Stream, Password);
  if (!d.Doc) return info;
  const TIEPDFModule& m = pdf();
  info.PageCount = m.PageCount(d.Doc.get());
  if (Params) FillInfo(d.Doc.get(), Params);
  if (Index < 0 || Index >= info.PageCount) return info;
  double pw = 0, ph = 0;
  if (!m.PageBox(d.Doc.get(), Index, &pw, &ph)) return info;
  if (!(pw > 0) || !(ph > 0)) return info;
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
  // The page is drawn on paper of the background colour, straight into rows of our order.
  const uint32_t paper = 0xFF000000u | (uint32_t(GetRValue(Background)) << 16) |
                         (uint32_t(GetGValue(Background)) << 8) | GetBValue(Background);
  TRenderTarget target{Dest};
  if (!m.Render(d.Doc.get(), Index, info.DpiX, info.DpiY, Width, Height, paper, CopyRows, &target) ||
      !target.Copied)
    throw EIEException("PDF: the page could not be rendered");
  return info;
}
