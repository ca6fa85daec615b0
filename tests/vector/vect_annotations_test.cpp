// Annotations as objects of a vector view: the standard annotations one object each and back, and
// the program's own block as an object stream through the JPEG and TIFF writers.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "io/imaging_annot.h"
#include "io/io_params.h"
#include "io/io_params_containers.h"
#include "platform/rtl/errors.h"
#include "support/annotation_objects.h"
#include "support/raised_message.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"
#include "layers/layer.h"
#include "vector/vect_view.h"

namespace {

using pixtest::AnnotationObject;
using pixtest::RaisedMessage;

// Moves annotations between three forms: the standard annotation list (TIEImagingAnnot), the
// program's own block (TIEVevozAdAnnot) and the objects of a vector view. Most tests fill one
// side, copy it across and inspect the result, often copying back to see what survives the round
// trip. The own block is also taken through buffers and JPEG and TIFF files, into a layered image
// view, and onto a bitmap. Further tests cover null targets, a block that is too large and data
// that cannot be read. These colours are the annotation form of the view's clRed, clBlue and
// clLime.
constexpr auto kRed = pixtest::kAnnotRed, kBlue = pixtest::kAnnotBlue, kGreen = pixtest::kAnnotGreen;

// The bytes are stored as given, so the caller must encode them to match the current text setting.
// Blue and green are set as first and second colour to show which of them each type uses.
TIEImagingObject Text(uint32_t Type, const std::string& Bytes) {
  TIEImagingObject o = AnnotationObject(Type, {5, 6, 120, 40}, kBlue);
  o.attrib.rgbColor2 = kGreen;
  o.attrib.lfFont.lfHeight = 157; // -trunc(157 * 1000 / 7500) = -20
  o.attrib.lfFont.lfWeight = 700;
  o.attrib.lfFont.lfItalic = 1;
  const std::string face = "Arial";
  std::copy(face.begin(), face.end(), o.attrib.lfFont.lfFaceName.begin());
  o.text = Bytes;
  return o;
}

// Restores the text encoding setting a test changes.
struct TUtf8Setting {
  // The member initialiser runs before the constructor's body, so this holds the value from before
  // the change. The destructor restores it even when a failed ASSERT leaves the test early.
  bool Old = IEGlobalSettings()->UTF8EncodeImagingAnnot();
  explicit TUtf8Setting(bool v) { IEGlobalSettings()->SetUTF8EncodeImagingAnnot(v); }
  ~TUtf8Setting() { IEGlobalSettings()->SetUTF8EncodeImagingAnnot(Old); }
};

TEST(VectAnnotations, StandardAnnotationsBecomeObjects) {
  TIEImagingAnnot a(nullptr);
  a.AddObject(AnnotationObject(5, {10, 20, 60, 50}, kRed, 3));
  a.AddObject(AnnotationObject(6, {70, 10, 90, 30}, kBlue, 0, true));
  TIEImagingObject line = AnnotationObject(3, {30, 40, 80, 90}, kRed, 2, true);
  // Points count from the top left corner of the bounds: (50, 50) is (80, 90) on the page and (0,
  // 0) is (30, 40), so this line runs backwards, up to the left.
  line.points = {{50, 50}, {0, 0}};
  a.AddObject(line);
  TIEImagingObject free = AnnotationObject(4, {30, 40, 80, 90}, kGreen, 4);
  free.points = {{0, 0}, {10, 5}, {20, 0}, {30, 15}, {40, 40}};
  a.AddObject(free);
  auto img = std::make_shared<TIEBitmap>(7, 5, ie24RGB);
  img->Fill(0.0);
  TIEImagingObject picture = AnnotationObject(1, {1, 2, 8, 7}, kRed);
  picture.image = img;
  a.AddObject(picture);
  a.AddObject(AnnotationObject(2, {0, 0, 5, 5}, kRed)); // kept in the list, no object

  TVevozAdVect v;
  a.CopyToTVevozAdVect(&v);
  // Six annotations went in, but type 2 has no counterpart among the objects.
  ASSERT_EQ(v.ObjectsCount(), 5);
  const int32_t hollow = v.GetObjFromIndex(0), filled = v.GetObjFromIndex(1), l = v.GetObjFromIndex(2),
                poly = v.GetObjFromIndex(3), bmp = v.GetObjFromIndex(4);
  EXPECT_EQ(v.GetObjKind(hollow), iekBOX);
  EXPECT_EQ(v.GetObjPenColor(hollow), clRed);
  EXPECT_EQ(v.GetObjPenWidth(hollow), 3);
  EXPECT_EQ(v.GetObjPenStyle(hollow), psSolid);
  EXPECT_EQ(v.GetObjBrushStyle(hollow), bsClear);
  EXPECT_FALSE(v.GetObjBoxHighLight(hollow));
  EXPECT_EQ(v.GetObjRect(hollow), (TRect{10, 20, 60, 50}));
  EXPECT_EQ(v.GetObjBrushColor(filled), clBlue);
  EXPECT_EQ(v.GetObjBrushStyle(filled), bsSolid);
  // A filled box has no outline: the annotation's colour goes to the brush and the pen is clear,
  // the reverse of the hollow one.
  EXPECT_EQ(v.GetObjPenStyle(filled), psClear);
  EXPECT_TRUE(v.GetObjBoxHighLight(filled));
  EXPECT_EQ(v.GetObjKind(l), iekLINE);
  // The rectangle of a line keeps its direction: start (80, 90), end (30, 40), not sorted into
  // left, top, right, bottom.
  EXPECT_EQ(v.GetObjRect(l), (TRect{80, 90, 30, 40}));
  // Highlighting turns into half transparency on a line, while a box has a flag of its own for it.
  // The polyline below is not highlighted and stays at 255.
  EXPECT_EQ(v.GetObjTransparency(l), 127);
  EXPECT_EQ(v.GetObjBeginShape(l), iesNone);
  EXPECT_EQ(v.GetObjEndShape(l), iesNone);
  EXPECT_EQ(v.GetObjKind(poly), iekPOLYLINE);
  ASSERT_EQ(v.GetObjPolylinePointsCount(poly), 5);
  // Point 3 is (30, 15) from the corner (30, 40), which makes (60, 55).
  EXPECT_EQ(v.GetObjPolylinePoints(poly, 3), (TPoint{60, 55}));
  EXPECT_EQ(v.GetObjTransparency(poly), 255);
  EXPECT_EQ(v.GetObjPenWidth(poly), 4);
  EXPECT_EQ(v.GetObjKind(bmp), iekBITMAP);
  ASSERT_NE(v.GetObjBitmap(bmp), nullptr);
  EXPECT_EQ(v.GetObjBitmap(bmp)->Width(), 7);

  // And back: the same annotations, the line's corners ordered.
  TIEImagingAnnot back(nullptr);
  back.CopyFromTVevozAdVect(&v);
  ASSERT_EQ(back.ObjectsCount(), 5);
  const std::array<uint32_t, 5> types{5, 6, 3, 4, 1};
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const OIAN_MARK_ATTRIBUTES& at = back.GetObject(i)->attrib;
    EXPECT_EQ(at.uType, types[size_t(i)]);
    EXPECT_EQ(at.dwReserved4, 0x000FF83Fu);
    EXPECT_EQ(at.bVisible, 1);
  }
  const TIEImagingObject& h = *back.GetObject(0);
  EXPECT_EQ(h.attrib.rgbColor1, kRed);
  EXPECT_EQ(h.attrib.uLineSize, 3u);
  EXPECT_EQ(h.attrib.lrBounds, (TRect{10, 20, 60, 50}));
  EXPECT_EQ(back.GetObject(1)->attrib.rgbColor1, kBlue);
  EXPECT_EQ(back.GetObject(1)->attrib.bHighlighting, 1);
  const TIEImagingObject& bl = *back.GetObject(2);
  EXPECT_EQ(bl.attrib.lrBounds, (TRect{30, 40, 80, 90}));
  // The bounds are sorted again, yet the points keep the direction: 80 - 30 and 90 - 40 give (50,
  // 50) for the start.
  EXPECT_EQ(bl.points, (std::vector<TPoint>{{50, 50}, {0, 0}}));
  EXPECT_EQ(bl.attrib.bHighlighting, 1);
  EXPECT_EQ(back.GetObject(3)->points, free.points);
  EXPECT_EQ(back.GetObject(3)->attrib.uLineSize, 4u);
  ASSERT_NE(back.GetObject(4)->image, nullptr);
  // The annotation must hold a bitmap of its own, not the one belonging to the view.
  EXPECT_NE(back.GetObject(4)->image.get(), v.GetObjBitmap(bmp));
}

TEST(VectAnnotations, TextsBecomeMemosAndComeBackWithCrLf) {
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8);
    TUtf8Setting setting(utf8);
    TIEImagingAnnot a(nullptr);
    // "Café" then a line: UTF-8 bytes or a Windows-1252 byte by the setting.
    const std::string cafe = utf8 ? "Caf\xC3\xA9\r\n\xE2\x82\xAC" : "Caf\xE9\r\n\x80";
    a.AddObject(Text(7, cafe));
    a.AddObject(Text(10, "note"));
    TVevozAdVect v;
    a.CopyToTVevozAdVect(&v);
    ASSERT_EQ(v.ObjectsCount(), 2);
    const int32_t t = v.GetObjFromIndex(0), n = v.GetObjFromIndex(1);
    EXPECT_EQ(v.GetObjKind(t), iekMEMO);
    // CR LF becomes a single line feed in the memo, and both encodings yield the same UTF-16 text.
    EXPECT_EQ(v.GetObjText(t), u"Caf\u00E9\n\u20AC");
    EXPECT_EQ(v.GetObjFontHeight(t), -20);
    EXPECT_EQ(v.GetObjFontName(t), u"Arial");
    EXPECT_EQ(v.GetObjFontStyles(t), (TFontStyles{fsBold, fsItalic}));
    EXPECT_EQ(v.GetObjPenColor(t), clBlue);
    EXPECT_EQ(v.GetObjBrushStyle(t), bsClear);
    EXPECT_EQ(v.GetObjBrushColor(t), clWhite);
    EXPECT_EQ(v.GetObjMemoBorderStyle(t), psClear);
    EXPECT_EQ(v.GetObjTextAlign(t), iejLeft);
    EXPECT_TRUE(v.GetObjFontLocked(t));
    // The roles of the colours depend on the type: type 7 writes in its first colour on a clear
    // background, whereas type 10 fills with the first and writes in the second.
    EXPECT_EQ(v.GetObjPenColor(n), clLime);
    EXPECT_EQ(v.GetObjBrushColor(n), clBlue);
    EXPECT_EQ(v.GetObjBrushStyle(n), bsSolid);

    TIEImagingAnnot back(nullptr);
    back.CopyFromTVevozAdVect(&v);
    ASSERT_EQ(back.ObjectsCount(), 2);
    const TIEImagingObject& bt = *back.GetObject(0);
    EXPECT_EQ(bt.attrib.uType, 7u);
    EXPECT_EQ(bt.text, cafe);
    EXPECT_EQ(bt.attrib.rgbColor1, kBlue);
    // The height does not survive exactly: 157 gives 20.93, cut to 20, and 20 * 7.5 is 150.
    EXPECT_EQ(bt.attrib.lfFont.lfHeight, 150); // -trunc(-20 * 7500 / 1000)
    EXPECT_EQ(bt.attrib.lfFont.lfWeight, 700);
    EXPECT_EQ(bt.attrib.lfFont.lfItalic, 1);
    EXPECT_STREQ(bt.attrib.lfFont.lfFaceName.data(), "Arial");
    const TIEImagingObject& bn = *back.GetObject(1);
    EXPECT_EQ(bn.attrib.uType, 10u);
    EXPECT_EQ(bn.attrib.rgbColor1, kBlue);
    EXPECT_EQ(bn.attrib.rgbColor2, kGreen);
  }
}

TEST(VectAnnotations, KindsWithoutAnAnnotationAreSkipped) {
  TVevozAdVect v;
  v.AddNewObject(iekELLIPSE, TRect{0, 0, 10, 10}, clRed);
  v.AddNewObject(iekARC, TRect{0, 0, 10, 10}, clRed);
  v.AddNewObject(iekRULER, TRect{0, 0, 10, 10}, clRed);
  v.AddNewObject(iekANGLE, TRect{0, 0, 10, 10}, clRed);
  // Given with its corners swapped, so that the sorting of the bounds is checked as well.
  v.AddNewObject(iekBOX, TRect{40, 30, 10, 5}, clRed);
  TIEImagingAnnot a(nullptr);
  // This earlier annotation has to vanish: copying from a view replaces the list, which is why one
  // entry is expected at the end and not two.
  a.AddObject(AnnotationObject(5, {1, 1, 2, 2}, kRed));
  a.CopyFromTVevozAdVect(&v);
  ASSERT_EQ(a.ObjectsCount(), 1);
  EXPECT_EQ(a.GetObject(0)->attrib.lrBounds, (TRect{10, 5, 40, 30}));
}

TEST(VectAnnotations, WrongTargetsAreRefused) {
  TIEImagingAnnot a(nullptr);
  TIEVevozAdAnnot b(nullptr);
  for (const auto& f : std::vector<std::function<void()>>{
           [&] { a.CopyToTVevozAdVect(nullptr); }, [&] { a.CopyFromTVevozAdVect(nullptr); },
           [&] { b.CopyToTVevozAdVect(nullptr); }, [&] { b.CopyFromTVevozAdVect(nullptr); }})
    EXPECT_EQ(RaisedMessage(f), "Target not a TVevozAdVect");
}

// Without a target the annotations of an I/O component's parameters work on the vector view
// attached to that component; an image view there is of the wrong class.
TEST(VectAnnotations, WithoutATargetTheVectorViewOfTheOwningIOComponentIsUsed) {
  TVevozAdVect v;
  v.AddNewObject(iekBOX, TRect{10, 20, 60, 50}, clRed);
  TVevozAdVect other;

  TIEVevozAdAnnot* block = v.IO()->Params()->VevozAdAnnot();
  block->CopyFromTVevozAdVect(nullptr);
  ASSERT_FALSE(block->IsEmpty());
  EXPECT_TRUE(block->HasVectorialObjects());
  // Assign carries the block from one component's parameters to the other's, so the copy after it
  // finds its target through the second component.
  other.IO()->Params()->VevozAdAnnot()->Assign(block);
  other.IO()->Params()->VevozAdAnnot()->CopyToTVevozAdVect(nullptr);
  ASSERT_EQ(other.ObjectsCount(), 1);
  EXPECT_EQ(other.GetObjKind(other.GetObjFromIndex(0)), iekBOX);

  TIEImagingAnnot* standard = v.IO()->Params()->ImagingAnnot();
  standard->CopyFromTVevozAdVect(nullptr);
  ASSERT_EQ(standard->ObjectsCount(), 1);
  standard->CopyToTVevozAdVect(nullptr);
  // Standard annotations are added to what the view already holds, so the box is now there twice.
  // The own block replaces the objects instead.
  EXPECT_EQ(v.ObjectsCount(), 2);

  // Two ways to lack a vector view: a component attached to an image view, and one attached to no
  // view at all. Both must give the same message as an explicit null target.
  TVevozAdView image;
  TVevozAdIO alone;
  for (TIOParams* params : {image.IO()->Params(), alone.Params()}) {
    EXPECT_EQ(RaisedMessage([&] { params->VevozAdAnnot()->CopyFromTVevozAdVect(nullptr); }),
              "Target not a TVevozAdVect");
    EXPECT_EQ(RaisedMessage([&] { params->ImagingAnnot()->CopyToTVevozAdVect(nullptr); }),
              "Target not a TVevozAdVect");
  }
}

TEST(VectAnnotations, TheOwnBlockCarriesTheObjectsThroughJpegAndTiff) {
  pixtest::UseCodecs();
  TVevozAdVect v;
  v.AddNewObject(iekBOX, TRect{10, 20, 60, 50}, clRed);
  const int32_t m = v.AddNewObject(iekLINE, TRect{5, 5, 90, 70}, clBlue);
  v.SetObjEndShape(m, iesOutArrow);
  TIEBitmap img(200, 100, ie24RGB);
  img.Fill(255.0);
  // This component works on a bare bitmap, so there is no vector view to fall back on and the
  // copies below name their view.
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  TIEVevozAdAnnot* block = io->Params()->VevozAdAnnot();
  block->CopyFromTVevozAdVect(&v);
  ASSERT_FALSE(block->IsEmpty());
  EXPECT_TRUE(block->HasVectorialObjects());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->SaveToBuffer().data()), 12), "VEVOZADANNOT");
  pixtest::TTempDir dir{"pixmora-annot-vect"};
  for (const char* name : {"a.jpg", "a.tif"}) {
    SCOPED_TRACE(name);
    const std::string file = dir.File(name);
    io->SaveToFile(file);
    ASSERT_FALSE(io->Aborting()) << io->LastError();
    // A new bitmap and a new component for reading, so the annotations found can only have come
    // from the file.
    TIEBitmap back;
    auto in = TVevozAdIO::CreateFromBitmap(&back);
    ASSERT_TRUE(in->LoadFromFile(file));
    TIEVevozAdAnnot* read = in->Params()->VevozAdAnnot();
    ASSERT_TRUE(read->HasVectorialObjects());
    TVevozAdVect w;
    w.AddNewObject(iekELLIPSE, TRect{0, 0, 3, 3}, clRed); // replaced by the block's objects
    read->CopyToTVevozAdVect(&w);
    ASSERT_EQ(w.ObjectsCount(), 2);
    const int32_t box = w.GetObjFromIndex(0), line = w.GetObjFromIndex(1);
    EXPECT_EQ(w.GetObjKind(box), iekBOX);
    EXPECT_EQ(w.GetObjRect(box), (TRect{10, 20, 60, 50}));
    EXPECT_EQ(w.GetObjPenColor(box), clRed);
    EXPECT_EQ(w.GetObjKind(line), iekLINE);
    EXPECT_EQ(w.GetObjEndShape(line), iesOutArrow);
    // Into a plain view the objects come as layers: a rectangle shape and a line.
    TVevozAdView plain;
    read->CopyToTVevozAdView(&plain);
    // Layer 0 is the background, which leaves the two objects at 1 and 2 in their original order.
    ASSERT_EQ(plain.LayersCount(), 3);
    EXPECT_EQ(plain.GetLayer(1)->Kind(), ielkShape);
    EXPECT_EQ(plain.GetLayer(1)->PosX(), 10);
    EXPECT_EQ(plain.GetLayer(2)->Kind(), ielkLine);
  }
  EXPECT_TRUE(TIEVevozAdAnnot::TIFFContainsVevozAdAnnot(dir.File("a.tif"), 0));
}

TEST(VectAnnotations, ABlockOf64KiBOrMoreIsRefused) {
  TVevozAdVect v;
  // A picture of noise does not compress: about 70,000 bytes of object stream.
  TIEBitmap noise(160, 146, ie24RGB);
  // A fixed seed makes the noise the same on every run. The bitmap has 160 * 146 * 3 = 70,080
  // bytes of pixels, just above 64 KiB.
  uint32_t state = 12345;
  for (int32_t y = 0; y < noise.Height(); ++y) {
    auto* row = static_cast<uint8_t*>(noise.GetScanLine(y));
    for (int32_t x = 0; x < noise.Width() * 3; ++x)
      row[x] = uint8_t((state = state * 1103515245u + 12345u) >> 24);
  }
  const int32_t h = v.AddNewObject(iekBITMAP, TRect{0, 0, 159, 145}, clBlack);
  v.SetObjBitmap(h, &noise);
  TMemoryStream m;
  v.SaveToStreamIEV(&m, IEV_ALL_OBJECTS);
  // Confirms the premise before the refusal is tested: the stream really exceeds 64 KiB, and the
  // upper bound shows that it is little larger than the raw pixels.
  ASSERT_GT(m.Size(), 65536);
  ASSERT_LT(m.Size(), 80000);
  TIEVevozAdAnnot block(nullptr);
  TVevozAdVect one;
  one.AddNewObject(iekBOX, TRect{0, 0, 9, 9}, clRed);
  // The block is filled first, so that its being empty at the end shows that the refused copy
  // drops the old content instead of keeping it.
  block.CopyFromTVevozAdVect(&one);
  ASSERT_FALSE(block.IsEmpty());
  EXPECT_EQ(RaisedMessage([&] { block.CopyFromTVevozAdVect(&v); }), "Annotation block too large");
  EXPECT_TRUE(block.IsEmpty());
}

TEST(VectAnnotations, TheOwnBlockDrawsItsObjects) {
  TVevozAdVect v;
  const int32_t h = v.AddNewObject(iekBOX, TRect{5, 5, 15, 15}, clRed);
  v.SetObjBrushColor(h, clRed);
  // The solid brush matters here: the pixel tested at (10, 10) lies inside the box, away from its
  // outline.
  v.SetObjBrushStyle(h, bsSolid);
  TIEVevozAdAnnot block(nullptr);
  block.CopyFromTVevozAdVect(&v);
  TIEBitmap page(30, 20, ie24RGB);
  page.Fill(double(clWhite));
  block.DrawToBitmap(&page, true);
  EXPECT_EQ(page.Width(), 30);
  // Red is the last of the three values, so clRed reads as {0, 0, 255}. The pixel at (25, 10) lies
  // outside the box and must keep the page's white.
  EXPECT_EQ(page.GetPixels_ie24RGB(10, 10), (TRGB{0, 0, 255}));
  EXPECT_EQ(page.GetPixels_ie24RGB(25, 10), (TRGB{255, 255, 255}));
}

TEST(VectAnnotations, TheOwnBlockCountsTheObjectsOrLayersItHolds) {
  TIEVevozAdAnnot block(nullptr);
  EXPECT_EQ(block.ObjectsCount(), 0);
  TVevozAdVect v;
  for (int32_t i = 0; i < 3; ++i)
    v.AddNewObject(iekBOX, TRect{i * 10, 0, i * 10 + 5, 5}, clRed);
  block.CopyFromTVevozAdVect(&v);
  EXPECT_EQ(block.ObjectsCount(), 3);
  // Through the buffer form, as the readers hand it over.
  const std::vector<uint8_t> buffer = block.SaveToBuffer();
  TIEVevozAdAnnot read(nullptr);
  read.LoadFromBuffer(buffer.data(), int32_t(buffer.size()));
  EXPECT_EQ(read.ObjectsCount(), 3);

  // A layers block counts the layers of its header: the background and two more.
  TVevozAdView view;
  view.GetIEBitmap()->Allocate(40, 30, clWhite, 255);
  view.LayersAdd(ielkShape);
  view.LayersAdd(ielkLine);
  ASSERT_EQ(view.LayersCount(), 3);
  block.CopyFromTVevozAdView(&view);
  // Copying from an image view replaces the objects in the block, which now holds layers instead.
  ASSERT_FALSE(block.HasVectorialObjects());
  EXPECT_EQ(block.ObjectsCount(), 3);

  // Data that do not read as their kind hold nothing.
  for (const std::string& bytes : {std::string("VEVOZADANNOTnot an object stream"),
                                  std::string("IENVIEWANNOTnot a layers stream")}) {
    SCOPED_TRACE(bytes);
    block.LoadFromBuffer(bytes.data(), int32_t(bytes.size()));
    // Loading accepts the data by its leading signature and does not parse what follows. Such a
    // block is therefore not empty, but it counts no objects.
    ASSERT_FALSE(block.IsEmpty());
    EXPECT_EQ(block.ObjectsCount(), 0);
  }
}

TEST(VectAnnotations, ABlockThatIsNoObjectStreamIsRefused) {
  const std::string bytes = "VEVOZADANNOTnot an object stream";
  TIEVevozAdAnnot block(nullptr);
  block.LoadFromBuffer(bytes.data(), int32_t(bytes.size()));
  ASSERT_FALSE(block.IsEmpty());
  TVevozAdVect v;
  // The damage shows only when the objects are read out, and the view must then be left without
  // any partly read ones.
  EXPECT_EQ(RaisedMessage([&] { block.CopyToTVevozAdVect(&v); }), "File stream is corrupt");
  EXPECT_EQ(v.ObjectsCount(), 0);
}

} // namespace
