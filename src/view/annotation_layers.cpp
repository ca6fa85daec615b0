// The two annotation kinds of the image parameters as layers of an image view: the standard
// annotations (tag 32932) one layer each, the program's own block as a whole layers stream.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "bitmap/bitmap.h"
#include "components/params_view.h"
#include "io/annot_convert.h"
#include "io/imaging_annot.h"
#include "io/io_params_containers.h"
#include "io/layer_stream.h"
#include "layers/image_layer.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"
#include "view/vector_objects.h"

namespace {

using ieannot::BlockOf;
using ieannot::FromColor;
using ieannot::Ordered;
using ieannot::ToColor;

// Target, or for none the view attached to the I/O component that owns Params.
TVevozAdView* RequireView(TVevozAdView* Target, const TIOParams* Params) {
  // An explicit Target wins; only without one is the attached view looked up. The cast gives null
  // both for no view and for a view of another class, so callers that get past the throw hold a
  // usable pointer.
  if (!Target) Target = dynamic_cast<TVevozAdView*>(IEParamsAttachedView(Params));
  if (!Target) throw EIEException("Target not a TVevozAdView");
  return Target;
}


// Types 7 to 10 all end here, but only type 10 has a background: its rgbColor1 is the fill and
// rgbColor2 the text colour. For the others rgbColor1 is the text colour and the layer gets no
// fill.
void AddText(TVevozAdView* V, const TIEImagingObject& O) {
  const OIAN_MARK_ATTRIBUTES& a = O.attrib;
  auto* t = static_cast<TIETextLayer*>(V->GetLayer(V->LayersAdd(ielkText, Ordered(a.lrBounds))));
  t->SetText(O.text);
  TFont* f = t->Font();
  // Stored heights are scaled by 1000/7500 and cut to whole numbers, so 100 becomes 13 with the
  // sign turned: -13. FromLayer applies the inverse factor.
  f->SetHeight(-int32_t(std::trunc(a.lfFont.lfHeight * 1000.0 / 7500)));
  // The length is bounded because a face name may fill its 32 bytes without a terminator. An empty
  // name keeps the font the layer came with.
  const std::string face(a.lfFont.lfFaceName.data(), strnlen(a.lfFont.lfFaceName.data(), 32));
  if (!face.empty()) f->SetName(face);
  TFontStyles st;
  if (a.lfFont.lfWeight >= 700) st.Include(fsBold);
  if (a.lfFont.lfItalic) st.Include(fsItalic);
  if (a.lfFont.lfUnderline) st.Include(fsUnderline);
  if (a.lfFont.lfStrikeOut) st.Include(fsStrikeOut);
  f->SetStyle(st);
  f->SetColor(ToColor(a.uType == 10 ? a.rgbColor2 : a.rgbColor1));
  // Comes after the last change to the font, so that one notice covers height, name, style and
  // colour.
  t->NotifyFontChange();
  t->SetBorderColor(clNone);
  t->SetFillColor(a.uType == 10 ? ToColor(a.rgbColor1) : clNone);
}

// Appends at most one layer for the annotation. Unknown types, an image mark without an image and
// lines with too few points add nothing.
void AddLayer(TVevozAdView* V, const TIEImagingObject& O) {
  const OIAN_MARK_ATTRIBUTES& a = O.attrib;
  const TRect r = Ordered(a.lrBounds);
  // FromLayer takes a line or polyline below 200 as highlighted, so 127 and 255 both read back as
  // they were.
  const int32_t alpha = a.bHighlighting ? 127 : 255;
  switch (a.uType) {
  case 1:
    if (O.image) V->LayersAdd(O.image.get(), r.Left, r.Top, true);
    return;
  case 3: {
    // Checked before LayersAdd, so a short record leaves no half-built layer behind.
    if (O.points.size() < 2) return;
    auto* l = static_cast<TIELineLayer*>(V->GetLayer(V->LayersAdd(ielkLine, r)));
    // Points are stored relative to the left and top of the bounds as recorded, hence a.lrBounds
    // and not the ordered r. With Left 100, a point at 5 lands on 105.
    const TPoint p1{a.lrBounds.Left + O.points[0].X, a.lrBounds.Top + O.points[0].Y};
    const TPoint p2{a.lrBounds.Left + O.points[1].X, a.lrBounds.Top + O.points[1].Y};
    l->SetPoints(p1.X, p1.Y, p2.X, p2.Y, iepbBitmap, false, false);
    l->SetLineColor(ToColor(a.rgbColor1));
    // The limit is applied while the width is still unsigned; a huge value cast first could turn
    // negative and slip under it.
    l->SetLineWidth(int32_t(std::min<uint32_t>(a.uLineSize, IELayerMaxBorderWidth)));
    l->SetTransparency(alpha);
    return;
  }
  case 4: {
    if (O.points.empty()) return;
    auto* l = static_cast<TIEPolylineLayer*>(V->GetLayer(V->LayersAdd(ielkPolyline, r)));
    std::vector<TPoint> pts;
    for (const TPoint& p : O.points)
      pts.push_back({a.lrBounds.Left + p.X, a.lrBounds.Top + p.Y});
    l->SetPoints(pts, iepbBitmap);
    l->SetLineColor(ToColor(a.rgbColor1));
    l->SetLineWidth(int32_t(std::min<uint32_t>(a.uLineSize, IELayerMaxBorderWidth)));
    l->SetTransparency(alpha);
    return;
  }
  case 5:
  case 6: {
    auto* s = static_cast<TIEShapeLayer*>(V->GetLayer(V->LayersAdd(ielkShape, r)));
    s->SetShape(iesRectangle);
    // Type 5 is an outline without fill, type 6 a fill without outline.
    if (a.uType == 5) {
      s->SetBorderColor(ToColor(a.rgbColor1));
      s->SetBorderWidth(int32_t(std::min<uint32_t>(a.uLineSize, IELayerMaxBorderWidth)));
      s->SetFillColor(clNone);
    } else {
      s->SetBorderColor(clNone);
      s->SetBorderWidth(0);
      s->SetFillColor(ToColor(a.rgbColor1));
    }
    if (a.bHighlighting) s->SetOpacity(0.5);
    return;
  }
  case 7:
  case 8:
  case 9:
  case 10:
    AddText(V, O);
    return;
  default:
    return;
  }
}

// The annotation of one layer; false for layers no annotation stands for.
bool FromLayer(TIELayer* L, TIEImagingObject& O) {
  // O is partly filled even when the result is false, so the caller must then drop it.
  OIAN_MARK_ATTRIBUTES& a = O.attrib;
  a.dwReserved4 = 0x000FF83F;
  a.bVisible = 1;
  a.lrBounds = Ordered(L->LayerRect());
  switch (L->Kind()) {
  case ielkImage:
    a.uType = 1;
    O.image = std::make_shared<TIEBitmap>();
    O.image->Assign(static_cast<TIEImageLayer*>(L)->Bitmap());
    return true;
  case ielkShape:
    // The fill alone decides the type. For type 6 the fill colour takes rgbColor1 and the border
    // colour is not kept.
    a.uType = L->FillColor() == clNone ? 5 : 6;
    a.rgbColor1 = FromColor(a.uType == 5 ? L->BorderColor() : L->FillColor());
    a.uLineSize = uint32_t(L->BorderWidth());
    a.bHighlighting = L->Opacity() <= 0.5;
    return true;
  case ielkLine: {
    auto* l = static_cast<TIELineLayer*>(L);
    a.uType = 3;
    const TPoint p1 = l->LinePoint1(), p2 = l->LinePoint2();
    // The bounds are taken from the end points instead of the layer's rectangle, and the points
    // are then made relative to them: (20,10) to (50,40) is stored as (0,0) and (30,30).
    a.lrBounds = Ordered({p1.X, p1.Y, p2.X, p2.Y});
    O.points = {{p1.X - a.lrBounds.Left, p1.Y - a.lrBounds.Top},
                {p2.X - a.lrBounds.Left, p2.Y - a.lrBounds.Top}};
    a.rgbColor1 = FromColor(l->LineColor());
    a.uLineSize = uint32_t(l->LineWidth());
    a.bHighlighting = l->Transparency() < 200;
    return true;
  }
  case ielkPolyline: {
    auto* l = static_cast<TIEPolylineLayer*>(L);
    a.uType = 4;
    for (int32_t i = 0; i < l->PointCount(); ++i) {
      // Positions come as fractions and are rounded before the offset is taken off: 12.6 with Left
      // 10 gives 3.
      const TDPoint p = l->GetPointEx(i, iepbBitmap);
      O.points.push_back(
          {int32_t(std::lround(p.X)) - a.lrBounds.Left, int32_t(std::lround(p.Y)) - a.lrBounds.Top});
    }
    a.rgbColor1 = FromColor(l->LineColor());
    a.uLineSize = uint32_t(l->LineWidth());
    a.bHighlighting = l->Transparency() < 200;
    return true;
  }
  case ielkText: {
    auto* t = static_cast<TIETextLayer*>(L);
    const TFont* f = t->Font();
    a.uType = t->FillColor() == clNone ? 7 : 10;
    a.rgbColor1 = FromColor(a.uType == 10 ? t->FillColor() : f->Color());
    if (a.uType == 10) a.rgbColor2 = FromColor(f->Color());
    // A font height of 12, of either sign, is stored as -90.
    a.lfFont.lfHeight = -int32_t(std::trunc(std::abs(f->Height()) * 7500.0 / 1000));
    a.lfFont.lfWeight = f->Style().Contains(fsBold) ? 700 : 400;
    a.lfFont.lfItalic = f->Style().Contains(fsItalic);
    a.lfFont.lfUnderline = f->Style().Contains(fsUnderline);
    a.lfFont.lfStrikeOut = f->Style().Contains(fsStrikeOut);
    const std::string& name = f->Name();
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 31), a.lfFont.lfFaceName.begin());
    O.text = t->Text();
    return true;
  }
  default:
    return false;
  }
}

} // namespace

void TIEImagingAnnot::CopyToTVevozAdView(TVevozAdView* Target) const {
  Target = RequireView(Target, fParent);
  for (const TIEImagingObject& o : fObjects)
    AddLayer(Target, o);
}

// Replaces the list with what the view's layers give. Layer 0 is left out, and so are layers
// FromLayer has no annotation for. The view is resolved first, so a throw there leaves the old
// list intact.
void TIEImagingAnnot::CopyFromTVevozAdView(TVevozAdView* Target) {
  Target = RequireView(Target, fParent);
  fObjects.clear();
  for (int32_t i = 1; i < Target->LayersCount(); ++i) {
    TIEImagingObject o;
    if (FromLayer(Target->GetLayer(i), o)) fObjects.push_back(std::move(o));
  }
}

// Works through a temporary view: the target's picture goes in as its image, the annotations are
// laid over it and the merged result is written back to target.
void TIEImagingAnnot::DrawToBitmap(TIEBitmap* target, bool /*Antialias*/) const {
  if (!target || fObjects.empty()) return;
  TVevozAdView view;
  view.IEBitmap()->Assign(target);
  CopyToTVevozAdView(&view);
  view.LayersSaveMergedTo(target, false);
}

void TIEVevozAdAnnot::CopyFromTVevozAdView(TVevozAdView* Target) {
  Target = RequireView(Target, fParent);
  TMemoryStream m;
  // Saving comes before fData is cleared, so an exception here keeps the previous block.
  Target->LayersSaveToStream(&m, IELayersZlibPixels, false, false, false, false, nullptr);
  fData.clear();
  // The new block is a layers stream, and this flag is what makes CopyToTVevozAdView read it as
  // one.
  fIEVectObjects = false;
  fData = BlockOf(m);
}

void TIEVevozAdAnnot::CopyToTVevozAdView(TVevozAdView* Target) const {
  Target = RequireView(Target, fParent);
  if (fData.empty()) return;
  TMemoryStream m;
  m.WriteBuffer(fData.data(), int64_t(fData.size()));
  // Writing leaves the position at the end, so the stream is rewound before either reader starts.
  m.SetPosition(0);
  if (fIEVectObjects) {
    // The objects go through a hidden vector view whose objects become layers of the target.
    if (!IEVectorStreamToLayers(&m, Target)) throw EIEException("File stream is corrupt");
    Target->Update();
    return;
  }
  Target->LayersLoadFromStream(&m, false, nullptr);
}

