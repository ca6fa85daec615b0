// The drawings of the vector view (its objects file, its combined file, DXF drawings) become layers
// of a view, read through a hidden vector view.
#include "view/vevozad_view.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "io/detect.h"
#include "platform/rtl/streams.h"
#include "vector/vect_view.h"

namespace {

constexpr int32_t kDXFFormat = 9001;

bool endsWithDxf(const std::string& Name) {
  if (Name.size() < 4) return false;
  std::string ext = Name.substr(Name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".dxf";
}

}  // namespace

int32_t TVevozAdView::LayersImport(const std::string& FileName, TStream* Stream, int32_t FileFormat, bool Append) {
  TVevozAdView* View = this;
  View->WaitForImageReady();
  std::unique_ptr<TVevozAdVect> v = TVevozAdVect::CreateInternal();
  int32_t format = FileFormat;
  if (format == 0) {
    if (endsWithDxf(FileName)) {
      format = kDXFFormat;
    } else if (Stream) {
      const int64_t at = Stream->Position();
      format = FindFileFormatFromContent(Stream);
      Stream->SetPosition(at);
    } else {
      format = FindFileFormat(FileName, 2);
    }
  }
  if (format == 0) return -1;

  // A DXF drawing is fitted into the view's client area, or onto the image it is added to.
  auto prepareDXF = [&] {
    const bool ownSize = Append && !View->IsEmpty() && View->IEBitmap();
    const int32_t w = ownSize ? View->IEBitmap()->Width() : View->ClientWidth();
    const int32_t h = ownSize ? View->IEBitmap()->Height() : View->ClientHeight();
    v->IEBitmap()->Allocate(std::max(1, w), std::max(1, h), ie24RGB);
    v->IEBitmap()->Fill(TRGBA{255, 255, 255, 255});
  };
  auto readDrawing = [&] {
    if (Stream) {
      if (format == iofIEV) return v->LoadFromStreamIEV(Stream, false);
      if (format == iofALL) return v->LoadFromStreamAll(Stream);
      if (format == kDXFFormat) {
        prepareDXF();
        return v->ImportDXFStream(Stream);
      }
      return v->IO()->LoadFromStream(Stream, format);
    }
    if (format == iofIEV) return v->LoadFromFileIEV(FileName, false);
    if (format == iofALL) return v->LoadFromFileAll(FileName);
    if (format == kDXFFormat) {
      prepareDXF();
      return v->ImportDXF(FileName);
    }
    return v->IO()->LoadFromFile(FileName, format);
  };
  bool read = false;
  try {
    read = readDrawing();
  } catch (const std::exception&) {
    // A file that cannot be opened or read is a failed read like any other.
    read = false;
  }
  if (!read) return -1;

  View->LockUpdate();
  int32_t before = 0;
  try {
    if (!Append) {
      View->Clear();
      // The drawing's image (and its own layers) come first; Assign brings its objects as layers.
      View->Assign(v.get());
      before = v->LayersCount();
    } else {
      before = View->LayersCount();
      v->CopyAllObjectsTo(View);
    }
  } catch (...) {
    View->UnlockUpdate();
    throw;
  }
  View->UnlockUpdate();
  return View->LayersCount() - before;
}
