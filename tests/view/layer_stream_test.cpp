// The view's layered stream: the container layout, the options of a save, loading in place and in
// append mode, the thumbnail, older container versions built by hand, and damaged streams that
// must leave the stack as it was.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "platform/rtl/endian.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "layers/layer_record.h"
#include "io/layer_stream.h"
#include "platform/rtl/string_list.h"
#include "layers/text_layer.h"
#include "layers/angle_layer.h"
#include "layers/polyline_layer.h"
#include "layers/line_layer.h"
#include "layers/shape_layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"
#include "../support/image_samples.h"
#include "../support/temp_files.h"
#include "../support/tool_runner.h"
#include "../support/raised_message.h"
#include "../support/byte_writer.h"
#include "../support/memory_stream.h"
#include "../support/use_codecs.h"

namespace {

using pixtest::RaisedMessage;
using pixtest::StreamBytes;
using pixtest::SetStreamBytes;
using pixtest::UseCodecs;

// The seed shifts red and blue, so layers made with different seeds differ in their pixels and a
// mix-up between them shows. Values past 255 wrap in the cast to a byte.
std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h, int seed) {
  return pixtest::RgbBitmap(w, h, [seed](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 3 + seed), uint8_t(y * 5), uint8_t(x ^ y ^ seed)};
  });
}

// A view with a 40 x 30 background and N more image layers at their own places.
void Fill(TVevozAdView& v, int32_t N) {
  // Layer i is 10 + i wide at (3i, 2i), so layer 2 is 12 x 8 at (6, 4). Size, place, name and
  // pixels all differ from layer to layer, which lets a test notice a wrong order.
  v.GetIEBitmap()->Assign(Picture(40, 30, 0).get());
  for (int32_t i = 1; i <= N; ++i) {
    auto pic = Picture(10 + i, 8, i);
    TIELayer* l = v.GetLayer(v.LayersAdd(pic.get(), 3 * i, 2 * i, true));
    l->SetName("layer " + std::to_string(i));
  }
}

std::vector<uint8_t> PixelsOf(TVevozAdView& v, int32_t i) { return pixtest::PixelBytes(*v.GetLayer(i)->GetBitmap()); }

TEST(LayerStream, StackRoundTripsWithEachCompression) {
  UseCodecs();
  for (int32_t format : {IELayersRawPixels, IELayersZlibPixels, IELayersByTransparency + iofPNG, int32_t(iofJPEG)}) {
    SCOPED_TRACE(format);
    TVevozAdView a;
    Fill(a, 2);
    TMemoryStream s;
    a.LayersSaveToStream(&s, format, false, false, false, false, nullptr);
    const std::vector<uint8_t> b = StreamBytes(s);
    // Guards the reads at fixed offsets below.
    ASSERT_GE(b.size(), 45u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 13), "VEVOZADLAYERS");
    EXPECT_EQ(IEGetLE32(b.data() + 13), 12200u);
    EXPECT_EQ(int32_t(IEGetLE32(b.data() + 17)), format);
    // The background counts as a layer too: one plus the two added.
    EXPECT_EQ(IEGetLE32(b.data() + 21), 3u);
    EXPECT_EQ(IEGetLE32(b.data() + 25), 40u);  // the layers' box
    // description (empty), background flag, thumbnail flag; then each size field reaches the next.
    size_t at = 25 + 8 + 4;
    // Offset 37: 13 bytes of signature, three 32-bit fields for version, format and count, two for
    // the box and one for the empty description. The first record follows the two flag bytes, at
    // 39.
    EXPECT_EQ(b[at], 1);
    EXPECT_EQ(b[at + 1], 0);
    at += 2;
    // A record opens with its own size, and that size includes the field itself, so adding it
    // lands on the next record. Ending exactly at the stream's end shows that nothing follows the
    // last one.
    for (int i = 0; i < 3; ++i) at += IEGetLE32(b.data() + at);
    EXPECT_EQ(at, b.size());

    TVevozAdView c;
    Fill(c, 4);  // replaced entirely
    // Saving left the position at the end, and loading reads from where the stream stands.
    s.SetPosition(0);
    ASSERT_TRUE(c.LayersLoadFromStream(&s, false, nullptr));
    ASSERT_EQ(c.LayersCount(), 3);
    // A load in place makes the background current, whereas an append ends on the last layer
    // added.
    EXPECT_EQ(c.LayersCurrent(), 0);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(c.GetLayer(i)->Name(), a.GetLayer(i)->Name());
      EXPECT_EQ(c.GetLayer(i)->PosX(), a.GetLayer(i)->PosX());
      // The identifier is stored with the layer: a loaded layer keeps it and doesn't get a new
      // one.
      EXPECT_EQ(c.GetLayer(i)->Guid().D1, a.GetLayer(i)->Guid().D1);
      if (format < 0) {  // opaque pictures go to JPEG otherwise
        EXPECT_EQ(PixelsOf(c, i), PixelsOf(a, i));
      }
      EXPECT_EQ(c.GetLayer(i)->GetBitmap()->Width(), a.GetLayer(i)->GetBitmap()->Width());
    }
    // Layer 0 is still the view's working bitmap.
    EXPECT_EQ(c.IEBitmap(), c.GetLayer(0)->GetBitmap());
  }
}

TEST(LayerStream, ExcludedBackgroundKeepsTheViewsOwnAndAppendAddsAbove) {
  TVevozAdView a;
  Fill(a, 2);
  TMemoryStream s;
  // The fourth argument leaves the background out, so the stream holds two records.
  a.LayersSaveToStream(&s, IELayersRawPixels, false, true, false, false, nullptr);

  TVevozAdView c;
  Fill(c, 3);
  const std::vector<uint8_t> background = PixelsOf(c, 0);
  s.SetPosition(0);
  ASSERT_TRUE(c.LayersLoadFromStream(&s, false, nullptr));
  // The three layers added to c are gone, but its background stays: one kept plus two loaded.
  ASSERT_EQ(c.LayersCount(), 3);
  EXPECT_EQ(PixelsOf(c, 0), background);
  EXPECT_EQ(PixelsOf(c, 1), PixelsOf(a, 1));

  // Append: a stored background becomes an image layer on top; the last added is current.
  TMemoryStream all;
  a.LayersSaveToStream(&all, IELayersRawPixels, false, false, false, false, nullptr);
  all.SetPosition(0);
  ASSERT_TRUE(c.LayersLoadFromStream(&all, true, nullptr));
  // Three layers were there and three are stored, so the stored background lands at index 3 and
  // the last record at index 5.
  ASSERT_EQ(c.LayersCount(), 6);
  EXPECT_EQ(PixelsOf(c, 3), PixelsOf(a, 0));
  EXPECT_EQ(c.LayersCurrent(), 5);
}

TEST(LayerStream, SelectedOnlyAndProgressOfAHalfSave) {
  TVevozAdView a;
  Fill(a, 9);
  // Without multiple selection only the current layer counts as selected.
  TIELayerOptions o = a.LayerOptions();
  o.Exclude(loAllowMultiSelect);
  a.SetLayerOptions(o);
  TMemoryStream one;
  a.SetLayersCurrent(4);
  a.LayersSaveToStream(&one, IELayersRawPixels, true, false, false, false, nullptr);
  // Offset 21 is the record count: layer 4 alone.
  EXPECT_EQ(IEGetLE32(StreamBytes(one).data() + 21), 1u);

  o.Include(loAllowMultiSelect);
  a.SetLayerOptions(o);
  // Selects layers 1, 3, 5, 7 and 9, which is the five records counted below.
  for (int32_t i = 0; i < 10; ++i) a.GetLayer(i)->SetIE_SelectedEx(i % 2 == 1);
  std::vector<int32_t> steps;
  TMemoryStream s;
  a.LayersSaveToStream(&s, IELayersRawPixels, true, false, false, false,
                       [&](TObject*, int32_t per) { steps.push_back(per); });
  // The steps are k * 100 / 6 rounded, for k from 0 to 5: 16.7 gives 17 and 66.7 gives 67. A final
  // 100 is not reported.
  EXPECT_EQ(steps, (std::vector<int32_t>{0, 17, 33, 50, 67, 83}));
  EXPECT_EQ(IEGetLE32(StreamBytes(s).data() + 21), 5u);
}

// ---- Thumbnail ----

struct TThumbSize {
  int32_t saved;
  // The thumbnail size is a global setting that other tests share. The destructor puts the old
  // value back even when an ASSERT leaves the test early, and nested objects unwind in reverse
  // order.
  explicit TThumbSize(int32_t v) : saved(IEGlobalSettings()->ThumbnailSize()) { IEGlobalSettings()->SetThumbnailSize(v); }
  ~TThumbSize() { IEGlobalSettings()->SetThumbnailSize(saved); }
};

TEST(LayerStream, ThumbnailIsAJpegOfTheShorterSideAndCanBeSkipped) {
  UseCodecs();
  TThumbSize size(160);
  // The shorter side is brought down to 160: 1000 x 400 becomes 400 x 160, because 1000 * 160 /
  // 400 = 400. A picture of 100 x 120 is already below that and keeps its size; 4 x 100 gets no
  // thumbnail at all, written here as 0 x 0.
  struct Case {
    int32_t w, h, tw, th;
  } cases[] = {{1000, 400, 400, 160}, {300, 600, 160, 320}, {100, 120, 100, 120}, {4, 100, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    TVevozAdView v;
    v.GetIEBitmap()->Assign(Picture(c.w, c.h, 1).get());
    TMemoryStream s;
    v.LayersSaveToStream(&s, IELayersRawPixels, false, false, false, true, nullptr);
    s.SetPosition(0);
    TIEBitmap thumb;
    TIELayersStreamHeader h;
    ASSERT_TRUE(IEReadLayersStreamHeader(&s, true, &thumb, h));
    EXPECT_EQ(h.HasThumbnail, c.tw > 0);
    EXPECT_EQ(thumb.Width(), c.tw);
    EXPECT_EQ(thumb.Height(), c.th);
    const int64_t firstRecord = s.Position();
    // A reader without a bitmap lands on the same first record.
    s.SetPosition(0);
    // Without a bitmap to fill, the reader still has to step over the thumbnail block, or the
    // record read next would start inside the JPEG.
    ASSERT_TRUE(IEReadLayersStreamHeader(&s, true, nullptr, h));
    EXPECT_EQ(s.Position(), firstRecord);
    int32_t recSize = 0;
    TGUID g;
    // Starts as a kind the stream doesn't hold, so the image kind checked below can only have come
    // from the record.
    TIELayerKind kind = ielkText;
    IEReadLayerHeader(&s, true, recSize, g, kind);
    EXPECT_EQ(kind, ielkImage);
    // The size counts from the record's first byte, and the only record reaches to the end of the
    // stream.
    EXPECT_EQ(firstRecord + recSize, s.Size());
    if (c.w == 1000) {
      // The block is a JPEG file djpeg reads.
      const std::vector<uint8_t> b = StreamBytes(s);
      const size_t at = 25 + 8 + 4 + 2;
      // The block's size field counts its own 4 bytes, so the JPEG itself is block - 4 bytes long
      // and starts 4 bytes further on.
      const uint32_t block = IEGetLE32(b.data() + at);
      pixtest::TTempDir dir;
      const std::string jpg = dir.File("thumb.jpg");
      ASSERT_TRUE(pixtest::WriteFileBytes(jpg, b.data() + at + 4, block - 4));
      // An outside decoder confirms that the block is an ordinary JPEG. The check is left out
      // where the tool isn't available.
      if (pixtest::ToolAvailable("djpeg", "libjpeg-turbo-progs")) {
        const pixtest::TToolResult r = pixtest::RunTool({"djpeg", "-pnm", "-outfile", dir.File("t.ppm"), jpg});
        EXPECT_TRUE(pixtest::Succeeded(r));
        // The first 11 characters are the PPM signature and the size line, enough to compare the
        // decoded size.
        EXPECT_EQ(pixtest::ReadFileText(dir.File("t.ppm")).substr(0, 11), "P6\n400 160\n");
      }
    }
  }
  // A size of 0 turns thumbnails off: the save below asks for one, yet the flag byte at offset 38
  // stays 0.
  TThumbSize none(0);
  TVevozAdView v;
  TMemoryStream s;
  v.LayersSaveToStream(&s, IELayersRawPixels, false, false, false, true, nullptr);
  EXPECT_EQ(StreamBytes(s)[25 + 8 + 4 + 1], 0);
}

// ---- Older containers, built by hand ----

struct TContainer : pixtest::TByteWriter {
  // Starts the buffer afresh with the 13 signature bytes, leaving out any terminator, then the
  // three fields that open each container version built here. What comes after them depends on the
  // version, so each case adds it itself.
  void Head(int32_t version, int32_t format, int32_t count) {
    b.assign(IELayersStreamMagic, IELayersStreamMagic + 13);
    I32(version), I32(format), I32(count);
  }
};

// Saves a layer alone, with raw pixels. The containers built below wrap these records, so what
// varies from case to case is the container around them.
std::vector<uint8_t> Record(TIELayer* l) {
  TMemoryStream s;
  l->SaveToStream(&s, false, IELayersRawPixels);
  return StreamBytes(s);
}

std::vector<uint8_t> PngOf(TIEBitmap& pic) {
  TMemoryStream s;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and won't compile in a
  // function that has to return one.
  EXPECT_TRUE(pic.Write(&s, iofPNG));
  return StreamBytes(s);
}

TEST(LayerStream, OlderContainerVersionsAreRead) {
  UseCodecs();
  TVevozAdView src;
  Fill(src, 1);
  const std::vector<uint8_t> r0 = Record(src.GetLayer(0)), r1 = Record(src.GetLayer(1));
  auto thumb = Picture(12, 9, 4);
  const std::vector<uint8_t> png = PngOf(*thumb);

  struct Case {
    const char* name;
    std::function<void(TContainer&)> build;
    int32_t thumbW;
  } cases[] = {
      {"6400: records right after the count",
       [&](TContainer& c) {
         // This version stores neither box nor description nor flags: the first record starts at
         // offset 25.
         c.Head(6400, -2, 2);
         c.Append(r0), c.Append(r1);
       },
       0},
      {"7001: PNG thumbnail right after the flag, no background flag",
       [&](TContainer& c) {
         c.Head(7001, -2, 2);
         // Box width, box height and a description count of 0.
         c.I32(40), c.I32(30), c.I32(0);
         c.U8(1);
         // No size stands before the PNG, so the reader has to stop exactly at the picture's end
         // to find the first record.
         c.Append(png);
         c.Append(r0), c.Append(r1);
       },
       12},
      {"8000: sized PNG thumbnail, background flag absent (taken as set)",
       [&](TContainer& c) {
         c.Head(8000, -2, 2);
         c.I32(40), c.I32(30), c.I32(0);
         c.U8(1);
         // The size includes its own 4 bytes, as it does for the JPEG block of the present
         // version.
         c.I32(int32_t(png.size() + 4));
         c.Append(png);
         c.Append(r0), c.Append(r1);
       },
       12},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TContainer c;
    k.build(c);
    TMemoryStream s;
    SetStreamBytes(s, c.b);
    TIEBitmap t;
    TIELayersStreamHeader h;
    ASSERT_TRUE(IEReadLayersStreamHeader(&s, true, &t, h));
    EXPECT_EQ(t.Width(), k.thumbW);
    // None of the three versions built here stores this flag, so a reader has to take it as set;
    // otherwise the first record would not replace the view's background.
    EXPECT_TRUE(h.HasBackground);
    // Reading the header moved the position to the first record, while the view wants the whole
    // container from its signature on.
    s.SetPosition(0);
    TVevozAdView v;
    v.IO();  // parameters are updated when the view has an I/O component
    ASSERT_TRUE(v.LayersLoadFromStream(&s, false, nullptr));
    ASSERT_EQ(v.LayersCount(), 2);
    EXPECT_EQ(PixelsOf(v, 0), PixelsOf(src, 0));
    EXPECT_EQ(PixelsOf(v, 1), PixelsOf(src, 1));
    EXPECT_EQ(v.IO()->Params()->Width(), 40);
  }
}

TEST(LayerStream, LegacyContainerRecordsAreImageLayers) {
  auto pic = Picture(6, 5, 2);
  TMemoryStream raw;
  // The pixel block is made apart from the container because its length has to be written in front
  // of it.
  pic->SaveRAWToBufferOrStream(nullptr, 0, &raw, false);
  TContainer c;
  c.Head(4, -2, 1);
  // HdrVersion 4: visibility, transparency, position, flags, magnifier, operation, size, the
  // version-3 block, selectable, then the image position.
  c.U8(1), c.U8(1);
  c.I32(255);
  c.I32(2), c.I32(3);
  c.U8(0), c.U8(0);
  c.U8(0);
  for (int i = 0; i < 8; ++i) c.U8(0);
  c.U8(0), c.U8(0);
  c.U8(0);
  c.I32(6), c.I32(5);
  c.U8(0), c.U8(0);
  c.I32(0), c.I32(0);
  c.U8(0);
  c.U8(1);
  // The position is absolute in the stream and takes 8 bytes, low half first. Here 73 bytes are
  // written so far, 25 of header and 48 of fields, so the image starts at 81, right behind the
  // position itself.
  const int32_t imagePos = int32_t(c.b.size()) + 8;
  c.I32(imagePos), c.I32(0);
  // The byte length of the pixel block, at the place the position above points to.
  c.I32(int32_t(raw.Size()));
  c.Append(StreamBytes(raw));
  TMemoryStream s;
  SetStreamBytes(s, c.b);
  TVevozAdView v;
  ASSERT_TRUE(v.LayersLoadFromStream(&s, false, nullptr));
  ASSERT_EQ(v.LayersCount(), 1);
  EXPECT_EQ(PixelsOf(v, 0), pixtest::PixelBytes(*pic));
  EXPECT_EQ(v.GetLayer(0)->PosX(), 2);
}

// ---- Damage ----

TEST(LayerStream, NoLayeredStreamMeansFalseAndNoChange) {
  TContainer bad;
  bad.Head(0, -2, 1);
  TContainer wrong;
  wrong.Head(12200, -2, 1);
  wrong.b[0] = 'X';
  // Version 0, a wrong first letter, and a stream too short to hold the signature. All three mean
  // "not a layered stream", answered with false and not with an exception.
  for (const auto& b : {bad.b, wrong.b, std::vector<uint8_t>{'V', 'E'}}) {
    TMemoryStream s;
    SetStreamBytes(s, b);
    TVevozAdView v;
    Fill(v, 1);
    EXPECT_FALSE(v.LayersLoadFromStream(&s, false, nullptr));
    EXPECT_EQ(v.LayersCount(), 2);
    EXPECT_FALSE(IEIsLayersStream(&s));
    // The position is back at the start, so a caller can go on and try another format on the same
    // stream.
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(LayerStream, DamagedStreamsRaiseAndLeaveTheStackAsItWas) {
  TVevozAdView a;
  Fill(a, 2);
  TMemoryStream s;
  a.LayersSaveToStream(&s, IELayersZlibPixels, false, false, false, false, nullptr);
  const std::vector<uint8_t> good = StreamBytes(s);

  std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged;
  {
    std::vector<uint8_t> b = good;
    IEPutLE32(b.data() + 21, 0x7FFFFFFF);  // far more records than bytes
    damaged.push_back({"count", b});
  }
  {
    std::vector<uint8_t> b = good;
    IEPutLE32(b.data() + 33, 0x7FFFFFFF);  // description count
    damaged.push_back({"description", b});
  }
  {
    std::vector<uint8_t> b = good;
    b[good.size() - 3] ^= 0xFF;  // the zlib checksum of the last layer's pixels
    damaged.push_back({"pixels", b});
  }
  // Cuts at 30, 67, 104 and so on end the stream at many different places, the first of them
  // inside the header at the box's height.
  for (size_t cut = 30; cut < good.size(); cut += 37)
    damaged.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + cut)});

  for (const auto& [what, b] : damaged) {
    SCOPED_TRACE(what);
    TVevozAdView v;
    Fill(v, 1);
    const std::vector<uint8_t> before0 = PixelsOf(v, 0), before1 = PixelsOf(v, 1);
    // The address is kept as well as the pixels: a load that fails must leave the very same bitmap
    // object in place, since callers may hold on to it.
    TIEBitmap* working = v.IEBitmap();
    TMemoryStream t;
    SetStreamBytes(t, b);
    // Signature and version are intact in each of these, so the stream is recognised and the
    // damage raises, unlike the false for a foreign stream above.
    EXPECT_THROW(v.LayersLoadFromStream(&t, false, nullptr), EIEException);
    ASSERT_EQ(v.LayersCount(), 2);
    EXPECT_EQ(PixelsOf(v, 0), before0);
    EXPECT_EQ(PixelsOf(v, 1), before1);
    EXPECT_EQ(v.IEBitmap(), working);
  }
}

TEST(LayerStream, RecordsOfUnknownOrMissingKindsSayWhy) {
  TVevozAdView a;
  TMemoryStream s;
  a.LayersSaveToStream(&s, IELayersRawPixels, false, false, false, false, nullptr);
  std::vector<uint8_t> b = StreamBytes(s);
  // The offset of the first record: signature, header fields, empty description and two flags,
  // with no thumbnail asked for. The layer kind sits 8 bytes into the record.
  const size_t rec = 25 + 8 + 4 + 2;
  // Every kind exists once all of them are merged: only an unknown kind is left to refuse.
  for (auto [kind, message] : {std::pair<uint32_t, std::string>{9, "Layer insertion error - Invalid Type: 9"}}) {
    // Changes nothing but the kind, so the rest of the record stays well formed and the message
    // has to name the number found.
    IEPutLE32(b.data() + rec + 8, kind);
    TMemoryStream t;
    SetStreamBytes(t, b);
    TVevozAdView v;
    EXPECT_EQ(RaisedMessage([&] { v.LayersLoadFromStream(&t, false, nullptr); }), message);
  }
}

TEST(LayerStream, FileFormsRoundTrip) {
  pixtest::TTempDir dir;
  TVevozAdView a;
  Fill(a, 1);
  const std::string name = dir.File("stack.pxl");
  a.LayersSaveToFile(name, IELayersZlibPixels);
  TVevozAdView c;
  ASSERT_TRUE(c.LayersLoadFromFile(name, false));
  ASSERT_EQ(c.LayersCount(), 2);
  EXPECT_EQ(PixelsOf(c, 1), PixelsOf(a, 1));
  // A file that can't be opened raises; false is kept for content that isn't a layered stream.
  EXPECT_THROW(c.LayersLoadFromFile(dir.File("missing.pxl"), false), EIEException);
}

// One layer of each kind through every compression: the properties by name (every field, with
// the record's rounding of position and size) come back the same in a fresh view; a polyline's
// points keep their exact place within its box.
TEST(LayerStream, OneLayerOfEachKindRoundTrips) {
  UseCodecs();
  TVevozAdView a;
  a.GetIEBitmap()->Assign(Picture(160, 120, 0).get());
  // The index is kept because this layer's alpha channel is compared separately at the end.
  const int32_t img = a.LayersAdd(std::string(PIXMORA_TESTS_DIR) + "/data/samples/png/pngsuite/basn6a08.png", 5, 6);
  ASSERT_TRUE(a.GetLayer(img)->GetBitmap()->HasAlphaChannel());
  auto* star = static_cast<TIEShapeLayer*>(a.GetLayer(a.LayersAdd(ielkShape, 40, 10, 50, 40)));
  star->SetShape(iesStar5);
  star->SetFillColor(TColor(0x3080F0));
  auto* line = static_cast<TIELineLayer*>(a.GetLayer(a.LayersAdd(ielkLine, 0, 0, 0, 0)));
  line->SetPoints(10, 80, 120, 100, iepbBitmap, false, false);
  line->SetCurve(0.4);
  line->SetEndShape(ieesArrow);
  line->SetLabelText("label");
  auto* poly = static_cast<TIEPolylineLayer*>(a.GetLayer(a.LayersAdd(ielkPolyline, 0, 0, 0, 0)));
  // Fractional points: rounding them to whole pixels on the way through the stream would show in
  // the properties.
  poly->SetPointsD({TDPoint{20.25, 20}, TDPoint{60, 25.5}, TDPoint{50, 70.75}, TDPoint{15, 55}}, 4, iepbBitmap);
  poly->SetPolylineClosed(true);
  auto* angle = static_cast<TIEAngleLayer*>(a.GetLayer(a.LayersAdd(ielkAngle, 0, 0, 0, 0)));
  angle->SetPoints(std::vector<TPoint>{{100, 20}, {80, 50}, {130, 60}}, iepbBitmap);
  auto* text = static_cast<TIETextLayer*>(a.GetLayer(a.LayersAdd(ielkText, 90, 70, 60, 30)));
  text->SetRichText("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                    "\\pard\\qc\\f0\\fs24 plain \\b bold\\b0 \\cf1\\i red\\par}");
  // The background, the image and one each of shape, line, polyline, angle and text.
  ASSERT_EQ(a.LayersCount(), 7);
  // Lossless forms only, since the alpha channel is compared byte for byte. JPEG is left to the
  // first test, which skips the pixel comparison for it.
  for (int32_t format : {IELayersRawPixels, IELayersZlibPixels, IELayersByTransparency + iofPNG}) {
    SCOPED_TRACE(format);
    TMemoryStream s;
    a.LayersSaveToStream(&s, format, false, false, false, false, nullptr);
    TVevozAdView c;
    s.SetPosition(0);
    ASSERT_TRUE(c.LayersLoadFromStream(&s, false, nullptr));
    ASSERT_EQ(c.LayersCount(), a.LayersCount());
    for (int32_t i = 0; i < a.LayersCount(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.GetLayer(i)->Kind(), a.GetLayer(i)->Kind());
      TStringList before, after;
      a.GetLayer(i)->GetProperties(&before);
      c.GetLayer(i)->GetProperties(&after);
      // Stops the test if the lists differ in length, so the loop below can use one index for
      // both.
      ASSERT_EQ(after.Count(), before.Count());
      for (int32_t k = 0; k < before.Count(); ++k) {
        const std::string b = before.Strings(k), f = after.Strings(k);
        // Selection is the view's own state.
        if (b.rfind("IELP_Selected=", 0) == 0) continue;
        EXPECT_EQ(f, b);
      }
    }
    // The partial alpha survives the lossless forms and chooses PNG in the automatic one.
    EXPECT_EQ(pixtest::PixelBytes(*c.GetLayer(img)->GetBitmap()->AlphaChannel()),
              pixtest::PixelBytes(*a.GetLayer(img)->GetBitmap()->AlphaChannel()));
  }
}

} // namespace
