// pixmora-metafile.so: the metafile players, libwmf and libemf2svg, behind the table of
// platform/gui/metafile_module.h. Built as a module of its own, loaded on the first metafile
// played, so neither player (nor what only they link) is loaded with the program.
extern "C" {
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/gui/metafile_module.h"
#include "platform/rtl/backend_once.h"

namespace {

// Hands the document to Sink; false when the sink failed (it may allocate).
bool deliver(TIEMetafileModule::TTextSink Sink, void* Context, const char* Text, size_t Length) noexcept {
  try {
    Sink(Context, Text, Length);
    return true;
  } catch (...) {
    return false;
  }
}

int32_t wmfToSvg(uint8_t* Bytes, size_t Size, const double Frame[4], TIEMetafileModule::TTextSink Sink,
                 void* Context) noexcept {
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.function = wmf_svg_function;
  wmfAPI* api = nullptr;
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    return 0;
  }
  int32_t result = 0;
  if (wmf_mem_open(api, Bytes, long(Size)) == wmf_E_None) {
    wmfD_Rect bbox;
    if (wmf_scan(api, 0, &bbox) == wmf_E_None) {
      wmf_svg_t* dd = WMF_SVG_GetData(api);
      dd->out = wmf_stream_create(api, nullptr);
      dd->Description = const_cast<char*>("Pixmora");
      unsigned int w = 0, h = 0;
      wmf_display_size(api, &w, &h, 96, 96);
      // The picture is its frame, not the box of what it draws, so drawn into a rectangle each
      // part lands where the frame puts it.
      wmfD_Rect frame;
      frame.TL.x = float(Frame[0]);
      frame.TL.y = float(Frame[1]);
      frame.BR.x = float(Frame[2]);
      frame.BR.y = float(Frame[3]);
      if (frame.BR.x > frame.TL.x && frame.BR.y > frame.TL.y) {
        const double sx = bbox.BR.x > bbox.TL.x ? w / double(bbox.BR.x - bbox.TL.x) : 1;
        const double sy = bbox.BR.y > bbox.TL.y ? h / double(bbox.BR.y - bbox.TL.y) : 1;
        w = unsigned(std::clamp(std::lround((frame.BR.x - frame.TL.x) * sx), 1L, 65535L));
        h = unsigned(std::clamp(std::lround((frame.BR.y - frame.TL.y) * sy), 1L, 65535L));
        bbox = frame;
      }
      dd->bbox = bbox;
      dd->width = w ? w : 1;
      dd->height = h ? h : 1;
      const wmf_error_t played = dd->out ? wmf_play(api, 0, &bbox) : wmf_E_Glitch;
      char* buffer = nullptr;
      unsigned long length = 0;
      if (dd->out) wmf_stream_destroy(api, dd->out, &buffer, &length);
      // The buffer belongs to the player's memory, freed with it below.
      if (played == wmf_E_None && buffer && length > 0 && deliver(Sink, Context, buffer, length)) result = 1;
    }
    wmf_mem_close(api);
  }
  wmf_api_destroy(api);
  return result;
}

int32_t emfToSvg(uint8_t* Bytes, size_t Size, TIEMetafileModule::TTextSink Sink, void* Context) noexcept {
  generatorOptions options;
  std::memset(&options, 0, sizeof options);
  // No namespace prefix: the player never frees the prefix it builds for one, and plain SVG
  // elements are what the renderer reads anyway.
  options.nameSpace = nullptr;
  options.emfplus = true;
  options.svgDelimiter = true;
  char* out = nullptr;
  size_t length = 0;
  const int ok = emf2svg(reinterpret_cast<char*>(Bytes), Size, &out, &length, &options);
  const int32_t result = ok && out && length > 0 && deliver(Sink, Context, out, length) ? 1 : 0;
  std::free(out);
  return result;
}

const TIEMetafileModule kTable = {wmfToSvg, emfToSvg};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
