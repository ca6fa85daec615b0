// pixmora-pdf.so: poppler's C++ interface behind the table of codecs/extra/pdf_module.h. Built as a
// module of its own, loaded on the first PDF opened, so poppler and what it links are not loaded
// with the program.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <memory>
#include <string>
#include <utility>

#include "codecs/extra/pdf_module.h"
#include "platform/rtl/backend_once.h"

namespace {

// poppler reports damage on standard error; our callers get it as a failed load instead.
void quietErrors(const std::string&, void*) {}

// D must be a handle that open returned; any other pointer makes the cast back from void*
// undefined.
poppler::document* doc(void* D) {
  return static_cast<poppler::document*>(D);
}

// Runs F, turning anything it throws (poppler's allocations) into Failed.
template <typename F, typename R> R guarded(F&& Fn, R Failed) noexcept {
  // R comes from Failed alone, which is why callers spell out int32_t(0) or a void* null: a bare
  // nullptr would make R a type that cannot hold the result.
  try {
    return std::forward<F>(Fn)();
  } catch (...) {
    return Failed;
  }
}

void setUp() {
  poppler::set_debug_error_function(quietErrors, nullptr);
}

void* open(const char* Bytes, int32_t Size, const char* Password, int32_t* Locked) {
  *Locked = 0;
  return guarded(
      [&]() -> void* {
        const std::string pw(Password ? Password : "");
        // The one password is tried as both the owner's and the user's, so either opens the file.
        std::unique_ptr<poppler::document> d(poppler::document::load_from_raw_data(Bytes, Size, pw, pw));
        // A locked document is still an object, not null. It is freed here by d, so the caller has
        // nothing to close and only *Locked tells this case from damaged bytes.
        if (d && d->is_locked()) {
          *Locked = 1;
          return nullptr;
        }
        return d.release();
      },
      static_cast<void*>(nullptr));
}

void close(void* D) {
  delete doc(D);
}

int32_t pageCount(void* D) {
  return guarded([&] { return int32_t(doc(D)->pages()); }, int32_t(0));
}

void info(void* D, const char* Key, TIEPDFModule::TTextSink Sink, void* Context) {
  guarded(
      [&] {
        const poppler::byte_array b = doc(D)->info_key(Key).to_utf8();
        // The bytes die with b, so Sink must copy them. For an empty entry Sink is not called and
        // the caller's text stays as it was.
        if (!b.empty()) Sink(Context, b.data(), b.size());
        return 0;
      },
      0);
}

void fileVersion(void* D, int32_t* Major, int32_t* Minor) {
  int major = 0, minor = 0;
  doc(D)->get_pdf_version(&major, &minor);
  *Major = major;
  *Minor = minor;
}

int32_t pageBox(void* D, int32_t Index, double* Width, double* Height) {
  return guarded(
      [&] {
        std::unique_ptr<poppler::page> page(doc(D)->create_page(Index));
        if (!page) return 0;
        const poppler::rectf box = page->page_rect(poppler::media_box);
        double w = box.width(), h = box.height();
        const poppler::page::orientation_enum o = page->orientation();
        // The media box ignores the page's rotation: a 612 x 792 box shown in landscape gives 792
        // x 612. Upside down needs no swap.
        if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(w, h);
        *Width = w;
        *Height = h;
        return 1;
      },
      0);
}

int32_t render(void* D, int32_t Index, double DpiX, double DpiY, int32_t Width, int32_t Height,
               uint32_t Paper, TIEPDFModule::TRowsSink Sink, void* Context) {
  return guarded(
      [&] {
        std::unique_ptr<poppler::page> page(doc(D)->create_page(Index));
        if (!page) return 0;
        poppler::page_renderer r;
        r.set_render_hint(poppler::page_renderer::antialiasing, true);
        r.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        r.set_image_format(poppler::image::format_bgr24);
        r.set_paper_color(Paper);
        // The resolution sets the scale, and Width x Height only cuts: a page 612 points wide at
        // 144 dpi spans 1224 pixels, so a Width of 612 gets its left half.
        const poppler::image img = r.render_page(page.get(), DpiX, DpiY, 0, 0, Width, Height);
        if (!img.is_valid() || img.format() != poppler::image::format_bgr24) return 0;
        // The rows belong to img and are gone after the return. An exception from Sink ends in
        // guarded as 0.
        Sink(Context, reinterpret_cast<const uint8_t*>(img.const_data()), img.width(), img.height(),
             img.bytes_per_row());
        return 1;
      },
      0);
}

// Filled by position, so the order must match the members of TIEPDFModule.
const TIEPDFModule kTable = {setUp, open, close, pageCount, info, fileVersion, pageBox, render};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
