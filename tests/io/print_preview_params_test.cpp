// The print-preview settings: the "IEPP" stream byte by byte, old versions and short streams, and
// the properties by name.
#include "io/print_preview_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"
#include "support/le_bytes.h"
#include "support/memory_stream.h"
#include "support/temp_files.h"

namespace {

using namespace pixtest;

std::vector<uint8_t> Saved(const TIOPrintPreviewParams& P) {
  TMemoryStream m;
  P.SaveToStream(&m);
  return StreamBytes(m);
}

// Loads over whatever P already holds, which lets the tests see which fields a stream leaves
// alone.
void Load(TIOPrintPreviewParams& P, const std::vector<uint8_t>& Bytes) {
  TMemoryStream m;
  SetStreamBytes(m, Bytes);
  P.LoadFromStream(&m);
}

// Puts the double together from two 32-bit halves, the low one first, and copies the bits, so the
// offset needs no alignment; Width, for one, starts at byte 46.
double GetF64(const std::vector<uint8_t>& b, size_t at) {
  const uint64_t bits = uint64_t(Get32(b, at)) | uint64_t(Get32(b, at + 4)) << 32;
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

TEST(PrintPreviewParams, TheStreamHoldsEveryFieldAtItsOffset) {
  TIOPrintPreviewParams p;
  // The size is the same for untouched settings as for the filled ones below: no field is left out
  // for holding its default.
  EXPECT_EQ(Saved(p).size(), 132u);
  // Neighbouring fields of one type get different values, so two of them swapped in the stream
  // would show up at their offsets.
  p.SetMarginTop(0.25), p.SetMarginLeft(0.5), p.SetMarginRight(0.75), p.SetMarginBottom(1.25);
  p.SetPosition(ppBottomRight), p.SetSize(psMultiplePages), p.SetWidth(3.5), p.SetHeight(4.5),
      p.SetGamma(2.2);
  p.SetPrintThumbnails(true), p.SetThumbnailColumns(6), p.SetThumbnailRows(7), p.SetThumbnailSpacing(0.3);
  p.SetThumbnailStyle(ptCellBorder), p.SetThumbnailShowText(false), p.SetDlgWidth(640), p.SetDlgHeight(480);
  p.SetPrintSelected(true), p.SetContactSheetWidth(1000), p.SetContactSheetHeight(900);
  p.SetContactSheetMargins(11), p.SetContactSheetSpacing(13), p.SetHeadingSize(9),
      p.SetHeadingColor(0x123456);
  p.SetDlgMaximized(true), p.SetMaxiDlgWidth(1024), p.SetMaxiDlgHeight(768), p.SetMaxiDlgMaximized(false);
  const std::vector<uint8_t> b = Saved(p);
  ASSERT_EQ(b.size(), 132u);
  // The magic is stored with its length in front: 4, then the four letters, then the version at
  // byte 8. The fields start at 12.
  EXPECT_EQ(Get32(b, 0), 4u);
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 8), "IEPP");
  EXPECT_EQ(Get32(b, 8), 81u);
  const std::pair<size_t, double> doubles[] = {{12, 0.25}, {20, 0.5}, {28, 0.75}, {36, 1.25},
                                               {46, 3.5},  {54, 4.5}, {62, 2.2},  {79, 0.3}};
  for (const auto& [at, v] : doubles)
    EXPECT_EQ(GetF64(b, at), v) << at;
  const std::pair<size_t, uint32_t> ints[] = {{71, 6},    {75, 7},         {89, 640},   {93, 480},
                                              {98, 1000}, {102, 900},      {106, 11},   {110, 13},
                                              {114, 9},   {118, 0x123456}, {123, 1024}, {127, 768}};
  for (const auto& [at, v] : ints)
    EXPECT_EQ(Get32(b, at), v) << at;
  // Enums and flags take one byte each, which is why the numbers after them sit at odd places:
  // PrintThumbnails at 70 puts ThumbnailColumns at 71.
  const std::pair<size_t, uint8_t> bytes[] = {{44, 8}, {45, 5}, {70, 1},  {87, 3},
                                              {88, 0}, {97, 1}, {122, 1}, {131, 0}};
  for (const auto& [at, v] : bytes)
    EXPECT_EQ(b[at], v) << at;

  TIOPrintPreviewParams back;
  Load(back, b);
  // Comparing the saved bytes covers every field in the stream at once, without a getter for each.
  EXPECT_EQ(Saved(back), b);
}

TEST(PrintPreviewParams, OlderAndShortStreamsKeepWhatTheyLack) {
  TIOPrintPreviewParams source;
  source.SetDlgWidth(500), source.SetDlgHeight(400), source.SetPrintSelected(true), source.SetMarginTop(2);
  source.SetContactSheetWidth(99), source.SetMaxiDlgMaximized(false);
  std::vector<uint8_t> v80 = Saved(source);
  // Only the version number is changed; the later fields are still in the bytes. The reader must
  // go by the version and stop after PrintSelected at byte 97, so the 99 stored for
  // ContactSheetWidth must not replace the 777.
  Put32(v80, 8, 80);
  TIOPrintPreviewParams p;
  p.SetContactSheetWidth(777);
  Load(p, v80);
  EXPECT_EQ(p.DlgWidth(), 500);
  EXPECT_EQ(p.DlgHeight(), 400);
  EXPECT_TRUE(p.PrintSelected());
  EXPECT_EQ(p.ContactSheetWidth(), 777);
  EXPECT_TRUE(p.MaxiDlgMaximized());

  // Without the magic: the fields from MarginTop to PrintSelected at once.
  TIOPrintPreviewParams old;
  // Bytes 12 to 97 are the 86 bytes of fields that follow the version, up to and including
  // PrintSelected.
  Load(old, std::vector<uint8_t>(v80.begin() + 12, v80.begin() + 98));
  EXPECT_EQ(old.MarginTop(), 2);
  EXPECT_EQ(old.DlgWidth(), 500);
  EXPECT_TRUE(old.PrintSelected());

  // Cut inside ThumbnailColumns: the margins come in, the rest stays.
  TIOPrintPreviewParams cut;
  cut.SetThumbnailColumns(9);
  cut.SetGamma(3);
  // ThumbnailColumns lies at bytes 71 to 74, so 73 bytes hold only half of it. A half-read number
  // must not get in: the 9 set before has to survive.
  std::vector<uint8_t> shortStream(v80.begin(), v80.begin() + 73);
  Put32(shortStream, 8, 81);
  Load(cut, shortStream);
  EXPECT_EQ(cut.MarginTop(), 2);
  // Gamma lies before the cut, at 62 to 69, so the stream's 1.0 replaces the 3 set above.
  EXPECT_EQ(cut.Gamma(), 1.0);
  EXPECT_EQ(cut.ThumbnailColumns(), 9);
  EXPECT_EQ(cut.DlgWidth(), 0);
  // An empty stream raises nothing and changes nothing.
  Load(cut, {});
  EXPECT_EQ(cut.MarginTop(), 2);
}

TEST(PrintPreviewParams, PropertiesByName) {
  TIOPrintPreviewParams p;
  EXPECT_EQ(p.GetProperty("PRINTSELECTED"), "0");
  EXPECT_EQ(p.GetProperty("nothing"), "");
  // Setting an unknown name is ignored without an error, just as reading one gives an empty
  // string.
  p.SetProperty("nothing", "1");
  // Names match in any case, and a decimal comma is accepted; reading back gives a point.
  p.SetProperty("marginleft", "0,5");
  EXPECT_EQ(p.MarginLeft(), 0.5);
  EXPECT_EQ(p.GetProperty("MarginLeft"), "0.5");
  struct Case {
    const char* Name;
    const char* Value;
    const char* Read;
  };
  // The rows run in order on the same object, so a later one sees what an earlier one set. "no
  // colour" comes after clRed and must give clBlack: a bad colour falls back instead of keeping
  // the last good one. The last row has a tab inside the name and a line break after the value,
  // and both must be tolerated.
  const Case cases[] = {
      {"THUMBNAILCOLUMNS", "many", "4"},
      {"THUMBNAILROWS", "x", "5"},
      {"CONTACTSHEETWIDTH", "x", "12"},
      {"CONTACTSHEETHEIGHT", "x", "800"},
      {"CONTACTSHEETSPACING", "x", "12"},
      {"CONTACTSHEETMARGINS", "x", "6"},
      {"HEADINGSIZE", "x", "5"},
      {"DLGWIDTH", "x", "0"},
      {"THUMBNAILCOLUMNS", "7", "7"},
      {"POSITION", "2", "2"},
      {"GAMMA", "1.5", "1.5"},
      {"WIDTH", "abc", "0"},
      {"PRINTTHUMBNAILS", "True", "1"},
      {"THUMBNAILSHOWTEXT", "0", "0"},
      {"HEADINGCOLOR", "clRed", "clRed"},
      {"HEADINGCOLOR", "no colour", "clBlack"},
      {"DLG\tMAXIMIZED", "1\n", "1"},
  };
  for (const Case& c : cases) {
    p.SetProperty(c.Name, c.Value);
    EXPECT_EQ(p.GetProperty(c.Name), c.Read) << c.Name << " = " << c.Value;
  }
}

TEST(PrintPreviewParams, FilesRoundTripAndAMissingOneRaises) {
  TTempDir dir{"pixmora-iepp"};
  TIOPrintPreviewParams p;
  p.SetThumbnailRows(3);
  p.SaveToFile(dir.File("pp.dat"));
  // A second object that never had its rows set, so the 3 is not left over from p.
  TIOPrintPreviewParams q;
  q.LoadFromFile(dir.File("pp.dat"));
  EXPECT_EQ(q.ThumbnailRows(), 3);
  EXPECT_ANY_THROW(q.LoadFromFile(dir.File("none.dat")));
  // Saving does not create missing folders; it raises, as loading a missing file does.
  EXPECT_ANY_THROW(p.SaveToFile(dir.File("no/such/folder.dat")));
}

} // namespace
