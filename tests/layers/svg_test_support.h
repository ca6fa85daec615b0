#pragma once
// The SVG document tests: our own drawing of a view's layers, and the drawing rsvg-convert makes
// of a document, both as ie24RGB over white for comparison.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "layers/layer.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace svgtest {

inline bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// The view's layers drawn by us onto white: every visible layer's copy composed at its place.
inline std::unique_ptr<TIEBitmap> OurDrawing(TVevozAdView* view) {
  const TIERectangle r = view->LayersRect();
  auto canvas = std::make_unique<TIEBitmap>();
  canvas->Allocate(r.width, r.height, ie24RGB);
  canvas->Fill(double(clWhite));
  for (int32_t i = 0; i < view->LayersCount(); ++i) {
    TIELayer* l = view->GetLayer(i);
    if (!l->Visible()) continue;
    std::unique_ptr<TIEBitmap> b;
    l->CopyToBitmap(b, l->Width(), l->Height(), true, false);
    canvas->MergeWithAlpha(b.get(), l->PosX() - r.x, l->PosY() - r.y, -1, -1, l->Transparency(), rfNone,
                           ielNormal, false, 0, 0, l->Opacity());
  }
  canvas->RemoveAlphaChannel(true, clWhite);
  return canvas;
}

// What rsvg-convert draws of the document Svg (through the PNG file Png), put over white as
// ie24RGB into Theirs. Fails the test (fatally) when the tool or the loading fails: call it inside
// ASSERT_NO_FATAL_FAILURE.
inline void RsvgDrawing(const std::string& Svg, const std::string& Png, TIEBitmap& Theirs) {
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool({"rsvg-convert", "-o", Png, Svg})));
  TVevozAdIO io;
  io.SetAttachedIEBitmap(&Theirs);
  ASSERT_TRUE(io.LoadFromFile(Png));
  io.SetAttachedIEBitmap(nullptr);
  Theirs.RemoveAlphaChannel(true, clWhite);
  Theirs.SetPixelFormat(ie24RGB);
}

} // namespace svgtest
