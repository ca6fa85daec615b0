// The object stream: round trips of every kind through IEV and ALL, the byte layout of the header
// and the object block, streams of the older versions built by hand, the bitmap pool across a
// load, the content tests, objects in a TIFF page, and damaged input.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/codec_pixels.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "support/byte_writer.h"
#include "support/memory_stream.h"
#include "support/raised_message.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "vector/extended_object.h"
#include "vector/vect_view.h"

namespace {

using pixtest::RaisedMessage;
using pixtest::SetStreamBytes;
using pixtest::StreamBytes;
using pixtest::TByteWriter;

// Every stored field of every object, as the writer puts them.
std::vector<uint8_t> records(TVevozAdVect& v) {
  TMemoryStream m;
  // Writes no header, object count or compression: for a single object the bytes are exactly one
  // record, which lets a test compare them with the output of writeMemoRecord.
  v.SaveObjectToStream(&m, IEV_ALL_OBJECTS);
  return StreamBytes(m);
}

// Builds a picture whose pixels depend only on its size and position, so two calls with the same
// arguments give equal bitmaps and a test can make the expected picture afresh.
std::unique_ptr<TIEBitmap> pattern(int32_t w, int32_t h, bool alpha) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    // x counts bytes here, three to a pixel, and the sum wraps at 256: byte 7 of row 0 is 280,
    // stored as 24.
    for (int32_t x = 0; x < 3 * w; ++x) row[x] = uint8_t(x * 40 + y * 7);
    if (alpha) {
      auto* a = static_cast<uint8_t*>(b->AlphaChannel()->GetScanLine(y));
      // Falls by 30 for each pixel and by 1 for each row. In the 7 by 5 picture the last value is
      // 255 - 180 - 4 = 71, so nothing wraps at the sizes used with alpha.
      for (int32_t x = 0; x < w; ++x) a[x] = uint8_t(255 - x * 30 - y);
    }
  }
  // The rows were filled through raw pointers, so the channel has to be told separately that it is
  // not fully opaque.
  if (alpha) b->AlphaChannel()->SetFull(false);
  return b;
}

// A view with one object of every kind, each with values of its own.
void fillEveryKind(TVevozAdVect& v) {
  // A new view's template comes with an icon. Taking it away keeps that picture out of the pool
  // and out of the objects made below.
  v.SetObjBitmap(IEV_NEW_OBJECT, nullptr);
  // The order matters: a fresh view hands out handles from 0, and the calls after the loop use
  // them as numbers. 4 is the bitmap, 5 the text, 7 the polyline, 8 the angle, 9 the memo and 10
  // the label.
  const TIEVObjectKind kinds[] = {iekLINE, iekBOX,    iekELLIPSE, iekARC,  iekBITMAP,    iekTEXT,
                                  iekRULER, iekPOLYLINE, iekANGLE, iekMEMO, iekLINELABEL, iekEXTENDED};
  int32_t i = 0;
  for (TIEVObjectKind k : kinds) {
    // The corners grow at different rates so that swapped or repeated fields show up: object 8
    // gets 18, 28, 134, 106.
    const int32_t h = v.AddNewObject(k, TRect{10 + i, 20 + i, 110 + 3 * i, 90 + 2 * i}, TColor(0x102030 + i));
    v.SetObjName(h, "object " + std::to_string(i));
    v.SetObjID(h, 1000 + i);
    v.SetObjPenWidth(h, 1 + i % 4);
    v.SetObjBrushColor(h, TColor(0x405060 + i));
    v.SetObjBrushStyle(h, i % 2 ? bsSolid : bsClear);
    v.SetObjTransparency(h, 200 - i);
    v.SetObjLayer(h, 0);
    v.GetObjSoftShadow(h)->Enabled = i % 3 == 0;
    v.GetObjSoftShadow(h)->Radius = 2.5 + i;
    // Runs from -4 for object 0 to 7 for object 11, so negative offsets are stored too. Object 8
    // gets the 4 that the round trip test looks for.
    v.GetObjSoftShadow(h)->SetOffsetX(i - 4);
    ++i;
  }
  v.SetObjText(5, u"Héllo wörld");
  v.SetObjText(9, u"memo\nsecond line");
  v.SetObjText(10, u"label");
  v.SetObjFontName(5, u"DejaVu Sans");
  v.SetObjFontHeight(5, -17);
  v.SetObjBitmap(4, pattern(7, 5, true).get());
  v.SetObjPolylinePoints(7, {TPoint{0, 0}, TPoint{30, 5}, TPoint{12, 40}});
  v.SetObjAnglePoints(8, {TPoint{5, 5}, TPoint{50, 50}, TPoint{90, 10}});
  v.SetObjBeginShape(0, iesInArrow);
  v.SetObjUserData(1, const_cast<char*>("12345"));
  // Five bytes leave out the literal's closing zero; the data is a counted block, not a string.
  v.SetObjUserDataLength(1, 5);
}

TEST(IEVStream, EveryKindRoundTripsThroughIEVAndALL) {
  TVevozAdVect a;
  fillEveryKind(a);
  const std::vector<uint8_t> want = records(a);
  // Each case pairs a writer with its reader, so both formats go through the same checks.
  struct TCase {
    const char* Name;
    std::function<void(TMemoryStream&)> Save;
    std::function<bool(TVevozAdVect&, TMemoryStream&)> Load;
  } cases[] = {
      {"IEV", [&](TMemoryStream& m) { a.SaveToStreamIEV(&m, IEV_ALL_OBJECTS); },
       [](TVevozAdVect& b, TMemoryStream& m) { return b.LoadFromStreamIEV(&m, false); }},
      {"ALL", [&](TMemoryStream& m) { a.SaveToStreamAll(&m, -1); },
       [](TVevozAdVect& b, TMemoryStream& m) { return b.LoadFromStreamAll(&m); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream m;
    c.Save(m);
    m.SetPosition(0);
    TVevozAdVect b;
    b.SetObjBitmap(IEV_NEW_OBJECT, nullptr);
    b.AddNewObject(iekBOX, TRect{0, 0, 1, 1}, 0);  // replaced by the load
    ASSERT_TRUE(c.Load(b, m));
    // Twelve and not thirteen: the box added before the load is gone.
    ASSERT_EQ(b.ObjectsCount(), 12);
    // Compares every stored field at once. The getters below check values from fillEveryKind
    // directly, because a field that the writer left out would be missing on both sides here.
    EXPECT_EQ(records(b), want);
    EXPECT_EQ(b.GetObjText(5), u"Héllo wörld");
    EXPECT_EQ(b.GetObjFontName(5), u"DejaVu Sans");
    EXPECT_EQ(b.GetObjFontHeight(5), -17);
    EXPECT_EQ(b.GetObjPolylinePointsCount(7), 3);
    EXPECT_EQ(b.GetObjAnglePoints(8, 2).X, 90);
    EXPECT_EQ(b.GetObjName(11), "object 11");
    EXPECT_EQ(b.GetObjUserDataLength(1), 5);
    EXPECT_EQ(std::memcmp(b.GetObjUserData(1), "12345", 5), 0);
    EXPECT_EQ(b.GetObjSoftShadow(8)->OffsetX(), 4);
    TIEBitmap* bmp = b.GetObjBitmap(4);
    ASSERT_NE(bmp, nullptr);
    // The pictures live in the pool, outside the records, so they need a comparison of their own.
    EXPECT_TRUE(_IEBitmapsEqual(bmp, a.GetObjBitmap(4)));
    ASSERT_TRUE(bmp->HasAlphaChannel());
    // The last alpha value of the pattern, 71, read from the loaded copy.
    EXPECT_EQ(static_cast<uint8_t*>(bmp->AlphaChannel()->GetScanLine(4))[6], 255 - 6 * 30 - 4);
  }
}

// The object block of a stream that begins at Bytes[0], inflated.
std::vector<uint8_t> inflateFrom(const std::vector<uint8_t>& Bytes, size_t At) {
  // Room for 64 KB. A block that inflates to more makes uncompress fail, and with it the test.
  std::vector<uint8_t> out(1 << 16);
  uLongf n = out.size();
  // n goes in as the size of the buffer and comes back as the number of bytes written, to which
  // the result is then cut.
  EXPECT_EQ(uncompress(out.data(), &n, Bytes.data() + At, uLong(Bytes.size() - At)), Z_OK);
  out.resize(n);
  return out;
}

TEST(IEVStream, EmptyViewWritesHeaderAndAZlibBlockOfZero) {
  TVevozAdVect v;
  v.SetObjBitmap(IEV_NEW_OBJECT, nullptr);
  v.SetScaleFactor(2.5);
  TMemoryStream m;
  v.SaveToStreamIEV(&m, IEV_ALL_OBJECTS);
  const std::vector<uint8_t> b = StreamBytes(m);
  // The fixed part takes 20 bytes: four of signature and version, the length at 4, the scale at 8
  // and the slot count at 16. The zlib block starts at 20, and this check keeps the reads below
  // inside the data.
  ASSERT_GE(b.size(), 22u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "IEVW");
  // The field holds the length of the whole stream, its own header included.
  EXPECT_EQ(IEGetLE32(b.data() + 4), b.size());
  double scale;
  std::memcpy(&scale, b.data() + 8, 8);
  EXPECT_EQ(scale, 2.5);
  EXPECT_EQ(IEGetLE32(b.data() + 16), 0u);
  // The block is a zlib stream, as an independent tool reads it.
  ASSERT_TRUE(pixtest::ToolAvailable("zlib-flate", "qpdf"));
  const pixtest::TToolResult r =
      pixtest::RunTool({"zlib-flate", "-uncompress"}, {std::string(b.begin() + 20, b.end()), 0});
  ASSERT_TRUE(pixtest::Succeeded(r));
  // The inflated block is the object count alone, a four-byte 0.
  EXPECT_EQ(r.Out, std::string(4, '\0'));

  // Reading it back empties a view, unless appending.
  for (bool append : {false, true}) {
    TVevozAdVect w;
    w.AddNewObject(iekBOX, TRect{0, 0, 5, 5}, 0);
    m.SetPosition(0);
    ASSERT_TRUE(w.LoadFromStreamIEV(&m, append));
    EXPECT_EQ(w.ObjectsCount(), append ? 1 : 0);
    // The scale factor is taken from the stream in both rounds, even when the objects are only
    // appended.
    EXPECT_EQ(w.ScaleFactor(), 2.5);
  }
}

TEST(IEVStream, TemplateBitmapIsStoredWithoutDataAndSurvivesALoad) {
  TVevozAdVect v;  // the template holds its icon, no object uses it
  ASSERT_NE(v.GetObjBitmap(IEV_NEW_OBJECT), nullptr);
  TMemoryStream m;
  v.SaveToStreamIEV(&m, IEV_ALL_OBJECTS);
  const std::vector<uint8_t> b = StreamBytes(m);
  EXPECT_EQ(IEGetLE32(b.data() + 16), 1u);  // one slot
  EXPECT_EQ(IEGetLE32(b.data() + 20), 0u);  // count 0, and the zlib block follows at once
  // The 20 fixed bytes and the slot's four-byte count put the block at 24. It inflates to an
  // object count of 0.
  EXPECT_EQ(inflateFrom(b, 24), std::vector<uint8_t>(4, 0));

  TVevozAdVect w;
  auto icon = std::make_unique<TIEBitmap>();
  // A copy of the pixels, so that the comparison after the load doesn't lean on a pointer taken
  // before it.
  icon->AssignEx(w.GetObjBitmap(IEV_NEW_OBJECT), false);
  m.SetPosition(0);
  ASSERT_TRUE(w.LoadFromStreamIEV(&m, false));
  TIEBitmap* after = w.GetObjBitmap(IEV_NEW_OBJECT);
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(_IEBitmapsEqual(after, icon.get()));
}

TEST(IEVStream, LoadedBitmapSharesWithEqualTemplateAndAppendShiftsIndexes) {
  TVevozAdVect a;
  a.SetObjBitmap(IEV_NEW_OBJECT, nullptr);
  const int32_t h = a.AddNewObject(iekBITMAP, TRect{0, 0, 9, 9}, 0);
  a.SetObjBitmap(h, pattern(4, 4, false).get());
  TMemoryStream m;
  a.SaveToStreamIEV(&m, IEV_ALL_OBJECTS);

  TVevozAdVect b;
  b.SetObjBitmap(IEV_NEW_OBJECT, pattern(4, 4, false).get());  // equal to the stored one
  const int32_t other = b.AddNewObject(iekBITMAP, TRect{0, 0, 3, 3}, 0);
  b.SetObjBitmap(other, pattern(2, 2, false).get());
  // The pool as it is before the append, with the template's picture and the one of the other
  // object.
  const int32_t before = b.BitmapPoolCount();
  m.SetPosition(0);
  ASSERT_TRUE(b.LoadFromStreamIEV(&m, true));
  ASSERT_EQ(b.ObjectsCount(), 2);
  // The appended object comes second in order; its handle is looked up, not assumed.
  const int32_t loaded = b.GetObjFromIndex(1);
  // The loaded object names the first slot added after the pool's earlier ones.
  EXPECT_EQ(b.GetObjBitmap(loaded), b.GetObjBitmap(IEV_NEW_OBJECT));
  EXPECT_TRUE(_IEBitmapsEqual(b.GetObjBitmap(loaded), a.GetObjBitmap(h)));
  // The stored index 0 counts from the stream's own pool. Unless it is shifted on appending it
  // would name one of the pictures already here; this object must also keep its own.
  EXPECT_TRUE(_IEBitmapsEqual(b.GetObjBitmap(other), pattern(2, 2, false).get()));
  EXPECT_LE(b.BitmapPoolCount(), before + 1);
}

// ---- Streams of the older versions, built field by field ----

struct TOldFont {
  // The older-version tests use these values as they stand and look for the face name after
  // loading.
  int32_t Height = -13, Weight = 700;
  uint8_t Italic = 1;
  std::string Face = "Arial";
};

// Writes a leading 1, five integers, eight single bytes and a face of fixed length. That makes 61
// bytes before version 'U' and 93 from it on.
void writeFont(TByteWriter& W, uint8_t v, const TOldFont& f) {
  W.U8(1);
  W.I32(f.Height), W.I32(0), W.I32(0), W.I32(0), W.I32(f.Weight);
  W.U8(f.Italic), W.U8(0), W.U8(0), W.U8(1), W.U8(0), W.U8(0), W.U8(0), W.U8(0);
  for (int i = 0; i < 32; ++i) {
    const char16_t c = i < int(f.Face.size()) ? char16_t(uint8_t(f.Face[size_t(i)])) : 0;
    // The face always fills 32 places, padded with zeros. A place is one byte before 'U' and two,
    // low byte first, from 'U' on.
    W.U8(uint8_t(c));
    if (v >= 'U') W.U8(uint8_t(c >> 8));
  }
}

void writeText(TByteWriter& W, uint8_t v, const std::u16string& s) {
  // Before 'U' a text is a count followed by one byte for each character, so the samples stay
  // within U+00FF: the u-umlaut of the sample is the single byte FC.
  if (v >= 'U') return W.Str(s);
  W.I32(int32_t(s.size()));
  for (char16_t c : s) W.U8(uint8_t(c));
}

// Writes the fields that begin a record of every kind. Versions compare by character code: the
// digits come first, then : ; < = > ? @ and then the letters, so '<' is newer than '9' and older
// than 'C'. The fields stand in stream order, not in the order in which versions added them. A
// value written under a version test must equal what the loader assumes when the field is absent,
// or OlderVersionsLoadIntoTheSameObjects fails.
void writeCommon(TByteWriter& W, uint8_t v, int32_t kind, int32_t handle) {
  if (v >= '<') W.I32(handle);
  // The first and last numbers move with the handle, so the records of one stream differ: handle 2
  // gives 7, 6, 70, 82.
  W.I32(5 + handle), W.I32(6), W.I32(70), W.I32(80 + handle);
  W.U8(uint8_t(kind));
  if (v >= 'M') W.U8(0);
  if (v >= 'R') W.U8(0);
  if (v >= 'S') W.I32(0);
  if (v >= 'V') W.I32(0);
  if (v >= '=') W.U8(0), W.F64(3.0), W.I32(2), W.I32(2);
  if (v >= 'O') W.I32(100), W.U8(0), W.U8(0), W.U8(0);
  // The name "obj" as a four-byte length and its characters, one byte each in every version,
  // unlike the texts that go through writeText.
  W.I32(3), W.U8('o'), W.U8('b'), W.U8('j');
  W.I32(77);                              // ID
  W.I32(0x0000FF), W.U8(psDash), W.I32(3);  // pen
  W.I32(0x00FF00), W.U8(bsSolid);           // brush
  W.U8(1 | 2 | 4 | 8);                      // style
  if (v >= '=') W.I32(255);
  if (v >= '@') W.U8(0);
  if (v >= 'Q') W.U8(0);
  if (v >= 'I') W.I32(0);
}

// The common fields, then the text and its font. The closing fields depend on the version, which
// the cut record test relies on when it takes bytes off the end.
void writeTextRecord(TByteWriter& W, uint8_t v, int32_t handle) {
  writeCommon(W, v, iekTEXT, handle);
  if (v >= '4') W.U8(iejLeft);
  if (v >= '9') W.U8(0);
  writeText(W, v, u"Gr\u00fc\u00dfe");
  writeFont(W, v, TOldFont{});
  if (v >= '?') W.I32(0);
  if (v >= 'T') W.U8(0);
  if (v >= 'J') W.U8(1);
}

// Refs holds one format number for each character. The text has three characters, so callers must
// pass three numbers, or every later field shifts.
void writeMemoRecord(TByteWriter& W, uint8_t v, int32_t handle, const std::vector<int32_t>& Refs, int32_t Formats) {
  writeCommon(W, v, iekMEMO, handle);
  writeText(W, v, u"ab\u00e9");
  writeFont(W, v, TOldFont{});
  // Records from 'C' on have this extra byte before the references; older ones go straight from
  // the font to the references.
  if (v >= 'C') W.U8(1);
  for (int32_t r : Refs) W.I32(r);
  W.I32(Formats);
  for (int32_t i = 0; i < Formats; ++i) {
    // One entry is 280 bytes, zero except for those set here. The name is counted, with 5 at
    // offset 4 and its letters from offset 5. The loop number at 268 makes each entry differ from
    // the others.
    std::vector<uint8_t> ci(280, 0);
    ci[0] = 1, ci[4] = 5, std::memcpy(&ci[5], "Arial", 5), ci[260] = 12, ci[264] = 1, ci[268] = uint8_t(i);
    W.Append(ci);
  }
  W.U8(1), W.U8(0), W.I32(2), W.I32(0x808080), W.U8(psSolid), W.U8(iejCenter), W.I32(0);
  if (v >= 'I') W.U8(0);
  if (v >= 'H') W.F64(0), W.F64(0), W.F64(0), W.F64(0);
  if (v >= 'L') W.U8(bsSolid);
  if (v >= 'J') W.U8(1);
}

void writeBitmapRecord(TByteWriter& W, uint8_t v, int32_t handle, int32_t Index) {
  writeCommon(W, v, iekBITMAP, handle);
  // The picture's slot, counted from 0 within the stream's own pool.
  W.I32(Index);
  if (v >= 'B') W.U8(0);
  if (v >= 'F') writeText(W, v, u"");
  if (v >= 'J') W.U8(1);
}

// Encodes the picture with the library's own writers, through an I/O component attached to it for
// this call.
std::vector<uint8_t> imageBytes(TIEBitmap* B, bool Bmp) {
  TVevozAdIO io;
  io.SetAttachedIEBitmap(B);
  TMemoryStream m;
  if (Bmp)
    io.SaveToStreamBMP(&m);
  else
    io.SaveToStreamPNG(&m);
  return StreamBytes(m);
}

std::vector<uint8_t> deflate(const std::vector<uint8_t>& In) {
  // compressBound gives the largest size the result can have, so compress can't run out of room; n
  // then holds the size really used.
  std::vector<uint8_t> out(compressBound(uLong(In.size())));
  uLongf n = out.size();
  EXPECT_EQ(compress(out.data(), &n, In.data(), uLong(In.size())), Z_OK);
  out.resize(n);
  return out;
}

// A stream of version v holding a text, a memo and a bitmap object (one picture slot).
std::vector<uint8_t> handMade(uint8_t v, TIEBitmap* Picture) {
  TByteWriter W;
  W.U8('I'), W.U8('E'), W.U8('V'), W.U8(v);
  // The length field stays 0 here, although the writer stores the stream's length in it. The tests
  // expect such a stream to load.
  W.I32(0);
  if (v == '1')
    W.I32(3);
  else
    W.F64(3.0);
  // One slot, followed by that slot's own count of 1, which means that picture data follows. A
  // slot without data has 0 there.
  W.I32(1);
  W.I32(1);
  // Covers '7', '8', '9', ':', ';' and '<'. In these versions the picture is stored without its
  // alpha, which follows as a compressed block of its own.
  const bool separateAlpha = v >= '7' && v <= '<';
  if (separateAlpha) {
    auto rgb = std::make_unique<TIEBitmap>();
    rgb->AssignEx(Picture, false);
    rgb->RemoveAlphaChannel();
    W.Append(imageBytes(rgb.get(), false));
    std::vector<uint8_t> rows;
    // The alpha rows go bottom row first, each at its full stored length with any padding.
    for (int32_t y = Picture->Height() - 1; y >= 0; --y) {
      const auto* a = static_cast<const uint8_t*>(Picture->AlphaChannel()->GetScanLine(y));
      rows.insert(rows.end(), a, a + Picture->AlphaChannel()->Rowlen());
    }
    const std::vector<uint8_t> z = deflate(rows);
    // The compressed size comes first so that a reader can tell where the block ends and the
    // object block begins.
    W.I32(int32_t(z.size()));
    W.Append(z);
  } else {
    // Up to '2' the picture is a BMP, in the other versions a PNG.
    W.Append(imageBytes(Picture, v <= '2'));
  }
  TByteWriter R;
  R.I32(3);
  writeTextRecord(R, v, 0);
  // Two formats with the references 0, 0, 1: the third character uses the second format, so
  // mixed-up references would show.
  writeMemoRecord(R, v, 1, {0, 0, 1}, 2);
  writeBitmapRecord(R, v, 2, 0);
  W.Append(deflate(R.b));
  return W.b;
}

// Loads the same content once as version 'W' and once as an older version, then compares what each
// view would store. A field the old stream lacks must therefore be filled with the value that the
// 'W' stream spells out.
TEST(IEVStream, OlderVersionsLoadIntoTheSameObjects) {
  TVevozAdVect current;
  current.SetObjBitmap(IEV_NEW_OBJECT, nullptr);
  // The versions sit around changes of the layout: '1' has an integer scale, '2' still has a BMP,
  // '7' and '<' are the first and last with separate alpha, 'C' adds the memo's extra byte, and
  // 'T' and 'U' lie on either side of the change to two-byte text.
  for (uint8_t v : {'1', '2', '7', ';', '<', 'C', 'T', 'U'}) {
    SCOPED_TRACE(std::string(1, char(v)));
    // The pictures for '1' and '2' are made without alpha.
    const bool alpha = v >= '7';
    auto picture = pattern(6, 4, alpha);
    TMemoryStream ref, old;
    SetStreamBytes(ref, handMade('W', picture.get()));
    SetStreamBytes(old, handMade(v, picture.get()));
    // This view is reused in each round; loading without append drops the objects of the round
    // before.
    ASSERT_TRUE(current.LoadFromStreamIEV(&ref, false));
    TVevozAdVect w;
    w.SetObjBitmap(IEV_NEW_OBJECT, nullptr);
    ASSERT_TRUE(w.LoadFromStreamIEV(&old, false));
    ASSERT_EQ(w.ObjectsCount(), 3);
    EXPECT_EQ(records(w), records(current));
    // Version '1' stores the integer 3 and must give the same scale as the 3.0 of the others.
    EXPECT_EQ(w.ScaleFactor(), 3.0);
    EXPECT_EQ(w.GetObjText(0), u"Gr\u00fc\u00dfe");
    EXPECT_EQ(w.GetObjFontName(0), u"Arial");
    TIEBitmap* b = w.GetObjBitmap(2);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(_IEBitmapsEqual(b, picture.get()));
    if (alpha) {
      ASSERT_TRUE(b->HasAlphaChannel());
      for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(b->AlphaChannel()->GetScanLine(y), picture->AlphaChannel()->GetScanLine(y), 6), 0);
    }
  }
}

// The stream of one record of version v with no pictures.
std::vector<uint8_t> oneRecordStream(uint8_t v, const std::function<void(TByteWriter&)>& Record, int32_t Count = 1) {
  // Count is what the block claims to hold and need not match what Record writes, which is how a
  // test builds a false count. The scale is written as a double, so v must not be '1'.
  TByteWriter W;
  W.U8('I'), W.U8('E'), W.U8('V'), W.U8(v);
  // Length 0, scale 1 and no picture slots, so the object block follows at offset 20.
  W.I32(0), W.F64(1.0), W.I32(0);
  TByteWriter R;
  R.I32(Count);
  Record(R);
  W.Append(deflate(R.b));
  return W.b;
}

TEST(IEVStream, MemoBeforeCCarriesFormatRefsAndBadRefsTakeTheFirst) {
  TMemoryStream m;
  // '?' comes before 'C', so the record lacks the extra byte. With one format only reference 0 is
  // valid; 5 and -1 lie on either side of the range.
  SetStreamBytes(m, oneRecordStream('?', [](TByteWriter& R) { writeMemoRecord(R, '?', 0, {0, 5, -1}, 1); }));
  TVevozAdVect v;
  ASSERT_TRUE(v.LoadFromStreamIEV(&m, false));
  ASSERT_EQ(v.ObjectsCount(), 1);
  // Stored again, the record carries the flag and three references to the one format.
  TByteWriter want;
  // The expected bytes are those of a 'W' record in which both bad references have become 0.
  writeMemoRecord(want, 'W', 0, {0, 0, 0}, 1);
  EXPECT_EQ(records(v), want.b);
}

TEST(IEVStream, UncurvedTextReadsDefaultRotationAndStretch) {
  TMemoryStream m;
  SetStreamBytes(m, oneRecordStream('W', [](TByteWriter& R) { writeTextRecord(R, 'W', 0); }));
  TVevozAdVect v;
  // Gives the template a rotation that must not show up in the loaded object: the -1 expected
  // below is the loader's default, not a value inherited from the template.
  v.SetObjTextCurveCharRot(IEV_NEW_OBJECT, 45.0);
  ASSERT_TRUE(v.LoadFromStreamIEV(&m, false));
  EXPECT_EQ(v.GetObjTextCurveCharRot(0), -1.0);
  EXPECT_TRUE(v.GetObjTextCurveStretch(0));
}

TEST(IEVStream, UnacceptedVersionsAreRefusedAfterTheFourBytes) {
  // The nearest characters outside the accepted range, one after 'W' and one before '1'.
  for (char v : {'X', '0'}) {
    TMemoryStream m;
    std::vector<uint8_t> b = oneRecordStream('W', [](TByteWriter& R) { writeTextRecord(R, 'W', 0); });
    // Only the version byte changes. The rest is a valid stream, so the refusal can come from
    // nothing else.
    b[3] = uint8_t(v);
    SetStreamBytes(m, b);
    TVevozAdVect w;
    w.AddNewObject();
    EXPECT_FALSE(TryIEVStream(&m));
    EXPECT_FALSE(w.LoadFromStreamIEV(&m, false));
    // The test function leaves the position at 0, while the refused load has read the signature
    // and version and stops there. The object added before must survive.
    EXPECT_EQ(m.Position(), 4);
    EXPECT_EQ(w.ObjectsCount(), 1);
  }
}

TEST(IEVStream, ContentTestsNeverMoveThePosition) {
  TVevozAdVect v;
  v.AddNewObject(iekBOX, TRect{1, 1, 9, 9}, 0);
  TMemoryStream all, iev;
  v.SaveToStreamAll(&all, -1);
  v.SaveToStreamIEV(&iev, IEV_ALL_OBJECTS);
  const std::vector<uint8_t> allBytes = StreamBytes(all);
  // The offset of the IEV part is written at position 0 and names where it starts.
  const uint32_t P = IEGetLE32(allBytes.data());
  // Checked first because the next line reads the stream from P on.
  ASSERT_LT(P, allBytes.size());
  EXPECT_EQ(std::string(allBytes.begin() + P, allBytes.begin() + P + 3), "IEV");
  // The 13 letters follow the four-byte offset directly, at 4 to 16.
  EXPECT_EQ(std::string(allBytes.begin() + 4, allBytes.begin() + 17), "VEVOZADLAYERS");

  // It begins at the stream's start or not at all.
  TMemoryStream shifted;
  // One byte moves the position to 1. Saving must then raise before it writes anything, which the
  // unchanged size of 1 shows.
  shifted.WriteBuffer("x", 1);
  EXPECT_NE(RaisedMessage([&] { v.SaveToStreamAll(&shifted, -1); }), "");
  EXPECT_EQ(shifted.Size(), 1);

  std::vector<uint8_t> past = allBytes, negative = allBytes, inside = allBytes;
  // Three copies of a good stream, each with only its first four bytes replaced: an offset one
  // past the length, an offset that is negative when read as signed, and 2, which points into the
  // offset field itself.
  IEPutLE32(past.data(), uint32_t(allBytes.size() + 1));
  IEPutLE32(negative.data(), uint32_t(-8));
  IEPutLE32(inside.data(), 2);
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool IEV, ALL;
  } cases[] = {
      {"iev", StreamBytes(iev), true, false},
      {"all", allBytes, false, true},
      {"offset past the end", past, false, false},
      {"negative offset", negative, false, false},
      {"offset inside the Integer", inside, false, false},
      {"empty", {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream m;
    SetStreamBytes(m, c.Bytes);
    m.SetPosition(c.Bytes.empty() ? 0 : 1);
    m.SetPosition(0);
    EXPECT_EQ(TryIEVStream(&m), c.IEV);
    EXPECT_EQ(m.Position(), 0);
    EXPECT_EQ(TryALLStream(&m), c.ALL);
    EXPECT_EQ(m.Position(), 0);
    // The search by content must agree with the two tests above and, like them, leave the position
    // at 0.
    EXPECT_EQ(FindFileFormatFromContent(&m), c.IEV ? iofIEV : c.ALL ? iofALL : iofUnknown);
    EXPECT_EQ(m.Position(), 0);
  }
}

TEST(IEVStream, ObjectsInATIFFPage) {
  pixtest::TTempDir dir;
  const std::string file = dir.File("page.tif");
  {
    // The inner scope ends the I/O component once the page is written, before other code opens the
    // file.
    TVevozAdIO io;
    auto b = pattern(8, 8, false);
    io.SetAttachedIEBitmap(b.get());
    io.SaveToFileTIFF(file);
    ASSERT_FALSE(io.Aborting());
  }
  TVevozAdVect plain;
  plain.AddNewObject(iekELLIPSE, TRect{0, 0, 4, 4}, 0);
  // A page without the tag is not an error, and the view keeps the object it had.
  plain.LoadObjectsFromTIFF(file, 0);  // no tag yet: nothing changes
  EXPECT_EQ(plain.ObjectsCount(), 1);

  TVevozAdVect v;
  fillEveryKind(v);
  v.SaveObjectsToTIFF(file, 0);
  ASSERT_TRUE(pixtest::ToolAvailable("tiffdump", "libtiff-tools"));
  const pixtest::TToolResult r = pixtest::RunTool({"tiffdump", file});
  ASSERT_TRUE(pixtest::Succeeded(r));
  // tiffdump prints the tag in decimal and hex: 0x9ca5 is 40101, so this also pins down the number
  // held in the settings, and the type BYTE.
  EXPECT_NE(r.Out.find(std::to_string(GetGlobalSettings()->ObjectsTIFFTag()) + " (0x9ca5) BYTE"), std::string::npos)
      << r.Out;
  TVevozAdVect w;
  w.LoadObjectsFromTIFF(file, 0);
  EXPECT_EQ(records(w), records(v));
  // The page is still an image our reader opens.
  TVevozAdIO io;
  TIEBitmap back;
  io.SetAttachedIEBitmap(&back);
  // Adding the objects rewrote the file, so the picture is read again to see that it survived.
  EXPECT_EQ(io.LoadFromFileTIFF(file), 1);
  EXPECT_EQ(back.Width(), 8);
}

// ---- Damaged input ----

TEST(IEVStream, DamagedRecordsAreRefusedOrMended) {
  const std::string corrupt = "File stream is corrupt";
  // Writes Depth group headers in a row, each announcing Count members. With a Count of 1 every
  // header is the only member of the one before, and the record written after them belongs to the
  // innermost group.
  auto group = [](TByteWriter& R, int32_t Depth, int32_t Count) {
    for (int32_t d = 0; d < Depth; ++d) {
      writeCommon(R, 'W', iekNONE, 0);
      R.I32(Count);
      R.U8(1);
    }
  };
  const struct {
    const char* Name;
    std::function<void(TByteWriter&)> Record;
    int32_t Count;
    // The beginning of the expected error text; empty where the load should succeed.
    std::string Message;
    int32_t Objects;  // kept after the load
  } cases[] = {
      {"object count beyond the block", [](TByteWriter& R) { writeTextRecord(R, 'W', 0); }, 0x7FFFFFFF, corrupt, 0},
      {"text longer than the block",
       [](TByteWriter& R) {
         writeCommon(R, 'W', iekTEXT, 0);
         // Announces 0x40000000 characters and then ends. The length has to be checked against the
         // bytes that are left before room is made for it.
         R.U8(0), R.U8(0), R.I32(0x40000000);
       },
       1, corrupt, 0},
      {"group of more than 100000", [&](TByteWriter& R) { group(R, 1, 100001); }, 1, "File stream is corrupt", 0},
      {"groups nested too deep",
       [&](TByteWriter& R) {
         // 40 levels are refused while the 5 of the next case load, so the limit lies somewhere
         // between.
         group(R, 40, 1);
         writeTextRecord(R, 'W', 0);
       },
       1, "File stream is corrupt", 0},
      {"groups nested within the limit",
       [&](TByteWriter& R) {
         // Six records, five groups and a text, count as one object: the members of a group are
         // not counted by ObjectsCount.
         group(R, 5, 1);
         writeTextRecord(R, 'W', 0);
       },
       1, "", 1},
      {"unregistered extended class",
       [](TByteWriter& R) {
         writeCommon(R, 'W', iekEXTENDED, 0);
         R.U8(0), R.U8(0), R.Str(u""), R.U8(0), R.I32(0), R.U8(0), R.U8(1), R.U8(1);
         // The class name with its length, followed by the start of the object's data. No class of
         // that name is registered, so nothing could read the data.
         R.I32(7);
         for (char c : std::string("Missing")) R.U8(uint8_t(c));
         R.I32(123);
       },
       1, "File stream is corrupt", 0},
      {"unknown kind", [](TByteWriter& R) { writeCommon(R, 'W', 40, 0); }, 1, corrupt, 0},
      {"cut record",
       [](TByteWriter& R) {
         writeTextRecord(R, 'W', 0);
         // A 'W' text record ends with a four-byte integer and two single bytes. Dropping three
         // bytes takes both single bytes and the last byte of the integer, so the data stops
         // inside a field.
         R.b.resize(R.b.size() - 3);
       },
       1, corrupt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream m;
    SetStreamBytes(m, oneRecordStream('W', c.Record, c.Count));
    TVevozAdVect v;
    const std::string msg = RaisedMessage([&] { v.LoadFromStreamIEV(&m, false); });
    // Only as much of the message as the case expects is compared, so the loader may add details
    // after it.
    EXPECT_EQ(msg.substr(0, c.Message.size()), c.Message);
    EXPECT_EQ(v.ObjectsCount(), c.Objects);
    // The template keeps its picture whatever happened.
    EXPECT_NE(v.GetObjBitmap(IEV_NEW_OBJECT), nullptr);
  }
}

TEST(IEVStream, BitmapIndexOutsideThePoolNamesNoPicture) {
  // The stream brings no pictures, so none of these names one: 1 and 99 are too high and -7 is
  // negative. The largest 32-bit integer would overflow if a pool size were added to it without a
  // check first.
  for (int32_t idx : {1, 99, -7, 0x7FFFFFFF}) {
    SCOPED_TRACE(idx);
    TMemoryStream m;
    SetStreamBytes(m, oneRecordStream('W', [&](TByteWriter& R) { writeBitmapRecord(R, 'W', 0, idx); }));
    TVevozAdVect v;
    v.SetObjBitmap(IEV_NEW_OBJECT, nullptr);
    // Unlike the damaged records, a bad index is not an error: the object loads and simply has no
    // picture.
    ASSERT_TRUE(v.LoadFromStreamIEV(&m, false));
    EXPECT_EQ(v.GetObjBitmap(0), nullptr);
  }
}

TEST(IEVStream, PoolCountBeyondTheStreamIsRefused) {
  TByteWriter W;
  W.U8('I'), W.U8('E'), W.U8('V'), W.U8('W');
  // Claims 0x10000000 slots with only four bytes left after the claim.
  W.I32(0), W.F64(1.0), W.I32(0x10000000), W.I32(0);
  TMemoryStream m;
  SetStreamBytes(m, W.b);
  TVevozAdVect v;
  EXPECT_EQ(RaisedMessage([&] { v.LoadFromStreamIEV(&m, false); }).substr(0, 22), "File stream is corrupt");
  // The pool must not have been grown to the claimed count before the refusal.
  EXPECT_LT(v.BitmapPoolCount(), 4);
}

// An extended class with data of its own, as a caller registers one.
class TStamp : public TIEExtendedObject {
public:
  int32_t Value = 0;
  // Makes the copy itself instead of calling the base, so it has to carry over ClassName too. A
  // stream record names its class, and reading looks that name up in the registry.
  std::unique_ptr<TIEExtendedObject> Clone() const override {
    auto c = std::make_unique<TStamp>();
    c->Value = Value;
    c->ClassName = ClassName;
    return c;
  }
  void SaveToStream(TStream* S) const override { S->WriteBuffer(&Value, 4); }
  bool LoadFromStream(TStream* S) override {
    S->ReadBuffer(&Value, 4);
    return true;
  }
};

TEST(IEVStream, ExtendedObjectsKeepTheirOwnData) {
  // Registers a function that makes the instance, where the other tests of extended objects use
  // the template form of the call.
  IERegisterExtendedObject("Stamp", [] { return std::make_unique<TStamp>(); });
  TVevozAdVect v;
  v.SetExtendedObjectToPut("Stamp");
  v.SetObjKind(IEV_NEW_OBJECT, iekEXTENDED);
  const int32_t h = v.AddNewObject(false);
  static_cast<TStamp*>(v.GetObjExtendedObject(h))->Value = 4242;
  // A second object after the extended one: if reading the stamp took too many or too few bytes,
  // this record would start in the wrong place and the kind check below would fail.
  v.AddNewObject(iekBOX, TRect{0, 0, 3, 3}, 0);
  TMemoryStream m;
  v.SaveToStreamIEV(&m, IEV_ALL_OBJECTS);
  m.SetPosition(0);
  TVevozAdVect w;
  ASSERT_TRUE(w.LoadFromStreamIEV(&m, false));
  ASSERT_EQ(w.ObjectsCount(), 2);
  auto* x = dynamic_cast<TStamp*>(w.GetObjExtendedObject(0));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->Value, 4242);
  EXPECT_EQ(w.GetObjKind(1), iekBOX);
  // The registry outlives the test, so the entry is removed by hand.
  IEUnregisterExtendedObject("Stamp");
}

TEST(IEVStream, FilesNoteTheirNameAndType) {
  pixtest::TTempDir dir;
  TVevozAdVect v;
  v.AddNewObject(iekLINE, TRect{0, 0, 20, 20}, 0);
  const struct {
    std::string File;
    int32_t Type;
    std::function<void()> Save;
    std::function<bool(TVevozAdVect&)> Load;
  } cases[] = {
      {dir.File("a.iev"), iofIEV, [&] { v.SaveToFileIEV(dir.File("a.iev"), IEV_ALL_OBJECTS); },
       [&](TVevozAdVect& w) { return w.LoadFromFileIEV(dir.File("a.iev")); }},
      {dir.File("a.all"), iofALL, [&] { v.SaveToFileAll(dir.File("a.all"), -1); },
       [&](TVevozAdVect& w) { return w.LoadFromFileAll(dir.File("a.all")); }},
  };
  for (const auto& c : cases) {
    // The file is written when its case is reached; the lambdas only hold the calls.
    c.Save();
    TVevozAdVect w;
    ASSERT_TRUE(c.Load(w));
    EXPECT_EQ(w.ObjectsCount(), 1);
    EXPECT_EQ(w.IO()->Params()->FileName(), c.File);
    // The type is noted by the direct load as well, not just when the format is found from the
    // content.
    EXPECT_EQ(w.IO()->Params()->FileType(), c.Type);
    // Through the I/O component of a vector view, by content.
    TVevozAdVect x;
    EXPECT_TRUE(x.IO()->LoadFromFile(c.File));
    EXPECT_EQ(x.ObjectsCount(), 1);
  }
  // An empty name gives false and raises nothing.
  EXPECT_FALSE(v.LoadFromFileIEV(""));
}

TEST(IEVStream, TheIOComponentGoesThroughTheVectorView) {
  pixtest::TTempDir dir;
  TVevozAdVect v;
  v.AddNewObject(iekBOX, TRect{2, 3, 40, 50}, 0);
  for (const char* name : {"a.iev", "a.all"}) {
    SCOPED_TRACE(name);
    const std::string file = dir.File(name);
    v.IO()->SaveToFile(file);
    ASSERT_FALSE(v.IO()->Aborting()) << v.IO()->LastError();
    TVevozAdVect w;
    ASSERT_TRUE(w.IO()->LoadFromFile(file));
    EXPECT_EQ(records(w), records(v));
    if (std::string(name) == "a.iev") {
      // The background is white and clear, as large as the objects reach.
      TIEBitmap* b = w.GetIEBitmap();
      // The box reaches 40 across and 50 down, and both edges are part of it, so the background is
      // 41 by 51.
      EXPECT_EQ(b->Width(), 41);
      EXPECT_EQ(b->Height(), 51);
      ASSERT_TRUE(b->HasAlphaChannel());
      // Column 10 of row 10 has alpha 0, although it lies inside the box: the background itself
      // stays clear under the objects.
      EXPECT_EQ(static_cast<uint8_t*>(b->AlphaChannel()->GetScanLine(10))[10], 0);
      // Byte 30 belongs to pixel 10, at three bytes a pixel.
      EXPECT_EQ(static_cast<uint8_t*>(b->GetScanLine(10))[30], 255);
    }
    // Into a plain image the drawing is flattened. The IEV file's background is white and clear:
    // the box's left side shows in black over it, its inside stays clear.
    TIEBitmap plain;
    TVevozAdIO io;
    io.SetAttachedIEBitmap(&plain);
    ASSERT_TRUE(io.LoadFromFile(file)) << io.LastError();
    ASSERT_GE(plain.Width(), 41);
    ASSERT_GE(plain.Height(), 51);
    if (std::string(name) == "a.iev") {
      ASSERT_TRUE(plain.HasAlphaChannel());
      int32_t darkest = 255;
      // Looks at the columns on both sides of the box's left edge at 2 and takes the darkest, so
      // the check doesn't hang on the exact column or on a smoothed edge.
      for (int32_t x = 1; x <= 3; ++x) darkest = std::min<int32_t>(darkest, plain.GetPixels_ie24RGB(x, 30).g);
      EXPECT_LT(darkest, 128);
      // On row 30 the alpha is set at column 2, on the left side, and still 0 at column 20, inside
      // the box.
      EXPECT_GT(static_cast<uint8_t*>(plain.AlphaChannel()->GetScanLine(30))[2], 0);
      EXPECT_EQ(static_cast<uint8_t*>(plain.AlphaChannel()->GetScanLine(30))[20], 0);
    }
    // A plain image holds no objects to write: refused with the reason, the file untouched.
    plain.Allocate(4, 4, ie24RGB);
    const std::string other = dir.File(std::string("plain-") + name);
    io.SaveToFile(other);
    // The refusal is reported through Aborting and LastError, not raised, so a caller has to look
    // at them after saving.
    EXPECT_TRUE(io.Aborting());
    EXPECT_NE(io.LastError().find("written from a vector view"), std::string::npos) << io.LastError();
    EXPECT_FALSE(std::filesystem::exists(other));
  }
}

} // namespace
