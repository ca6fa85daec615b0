// Standard annotations (tag 32932) through the TIFF writer and reader, checked with tiffdump.
#include <gtest/gtest.h>

#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/use_codecs.h"

namespace {

using namespace pixtest;

TEST(TiffAnnotations, AreWrittenAsTheirTagAndReadBack) {
  UseCodecs();
  TTempDir dir{"pixmora-tiff-annot"};
  ASSERT_TRUE(dir.Ok());
  TIEBitmap img;
  img.Allocate(20, 10, clWhite, 255);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  // The two objects carry different data, a line width here and a string in the next, so the
  // read-back covers both numeric and text fields. The order of adding matters, as the checks
  // below go by index.
  TIEImagingObject rect;
  rect.attrib.uType = 5;
  rect.attrib.lrBounds = {2, 2, 12, 8};
  rect.attrib.uLineSize = 3;
  io->Params()->ImagingAnnot()->AddObject(rect);
  TIEImagingObject text;
  text.attrib.uType = 7;
  text.text = "page note";
  io->Params()->ImagingAnnot()->AddObject(text);
  const std::string file = dir.File("annot.tif");
  io->SaveToFile(file);
  ASSERT_FALSE(io->Aborting());

  ASSERT_TRUE(ToolAvailable("tiffdump", "libtiff-tools"));
  // An outside tool looks for the tag number, since a writer and reader sharing the same mistake
  // would still agree with each other.
  const TToolResult dump = RunTool({"tiffdump", file});
  ASSERT_TRUE(Succeeded(dump));
  EXPECT_NE(dump.Out.find("32932"), std::string::npos) << dump.Out;

  TIEBitmap back;
  auto in = TVevozAdIO::CreateFromBitmap(&back);
  ASSERT_TRUE(in->LoadFromFile(file));
  TIEImagingAnnot* a = in->Params()->ImagingAnnot();
  // Fatal on a wrong count, because the next lines index objects 0 and 1.
  ASSERT_EQ(a->ObjectsCount(), 2);
  EXPECT_EQ(a->GetObject(0)->attrib.uLineSize, 3u);
  EXPECT_EQ(a->GetObject(1)->text, "page note");

  // A page without the tag leaves no annotations behind.
  in->Params()->ImagingAnnot()->AddObject(rect);
  auto plain = TVevozAdIO::CreateFromBitmap(&img);
  plain->SaveToFile(dir.File("plain.tif"));
  // The reader holds three objects by now, two loaded and one added, so a count of 0 shows that
  // loading clears old ones.
  ASSERT_TRUE(in->LoadFromFile(dir.File("plain.tif")));
  EXPECT_EQ(in->Params()->ImagingAnnot()->ObjectsCount(), 0);
}

} // namespace
