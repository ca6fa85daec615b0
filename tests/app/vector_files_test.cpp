// Vector objects in the program's files: a TIFF page carrying a vector-objects annotation block
// opens by File > Open and keeps the block when saved again; an IEV file opens with its drawing
// flattened onto the image, texts drawn in their boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/io_params.h"
#include "io/io_params_containers.h"
#include "platform/gui/dialogs.h"
#include "platform/rtl/streams.h"
#include "support/tool_runner.h"
#include "vector/vect_view.h"

namespace fs = std::filesystem;

namespace {

// Builds vector objects in a view that needs no window, writes them to a TIFF or IEV file and
// opens that file through the main window's Open1 action. The drawing left in memory is the
// reference, compared through its stored records or by drawing it onto a bitmap again. Dialog
// answers are set up before the action that needs them, and fScript's message list must still be
// empty after an open.
class VectorFiles : public apptest::TAppFixture {
protected:
  // Every stored field of every object of a view.
  static std::vector<uint8_t> Records(TVevozAdVect& V) {
    TMemoryStream m;
    V.SaveObjectToStream(&m, IEV_ALL_OBJECTS);
    const auto* p = static_cast<const uint8_t*>(m.Memory());
    return std::vector<uint8_t>(p, p + m.Size());
  }
  // The box ends at x = 30 while the text's rectangle runs from 5 to 60, so the last test can look
  // for text alone in columns 31 to 60.
  static void Draw(TVevozAdVect& V) {
    V.AddNewObject(iekBOX, TRect{2, 3, 30, 20}, 0x0000FF);
    const int32_t t = V.AddNewObject(iekTEXT, TRect{5, 5, 60, 25}, 0);
    V.SetObjText(t, u"vector");
  }
  void Open(TMainForm& F, const std::string& File) {
    // Set before the trigger, so that it is in place when the dialog comes up. It holds File by
    // reference and is therefore taken away again before Open returns.
    IESetDialogScript([&](TObject* d) {
      static_cast<TOpenDialog*>(d)->FileName = File;
      return true;
    });
    F.Action("Open1")->trigger();
    apptest::FinishFileWork(&F);
    IESetDialogScript(nullptr);
    apptest::PumpEvents();
  }
  apptest::TDialogScript fScript;
};

TEST_F(VectorFiles, ATiffPageWithVectorObjectsKeepsThemWhenSavedAgain) {
  fs::create_directories(Dir("pics"));
  std::unique_ptr<TVevozAdVect> drawing = TVevozAdVect::CreateInternal();
  Draw(*drawing);
  TMemoryStream iev;
  drawing->SaveToStreamIEV(&iev, IEV_ALL_OBJECTS);
  // The block is these 12 bytes with the IEV stream directly behind them.
  std::vector<uint8_t> block = {'V', 'E', 'V', 'O', 'Z', 'A', 'D', 'A', 'N', 'N', 'O', 'T'};
  const auto* p = static_cast<const uint8_t*>(iev.Memory());
  block.insert(block.end(), p, p + iev.Size());
  {
    // io is declared after b and so destroyed first: it never outlives the bitmap attached to it.
    TIEBitmap b;
    b.Allocate(40, 30, ie24RGB);
    b.Fill(0.5);
    TVevozAdIO io;
    io.SetAttachedIEBitmap(&b);
    io.Params()->VevozAdAnnot()->LoadFromBuffer(block.data(), int32_t(block.size()));
    io.SaveToFileTIFF(Dir("pics/annotated.tif"));
    ASSERT_FALSE(io.Aborting()) << io.LastError();
  }

  TMainForm f;
  f.resize(800, 600);
  f.show();
  f.FormShow();
  apptest::FinishFileWork(&f);
  Open(f, Dir("pics/annotated.tif"));
  ASSERT_NE(f.ActiveVevozAdView(), nullptr);
  EXPECT_EQ(f.ActiveVevozAdView()->IEBitmap()->Width(), 40);
  EXPECT_TRUE(fScript.Messages.empty());

  const std::string saved = Dir("pics/saved.tif");
  IESetDialogScript([&](TObject* d) {
    static_cast<TSaveDialog*>(d)->FileName = saved;
    return true;
  });
  fScript.Then([](QDialog* d) { d->accept(); });  // the TIFF options page
  f.ActiveVevozAdView()->SetModified(true);
  f.Action("miFileSaveToOriginalFolder")->trigger();
  apptest::FinishFileWork(&f);
  IESetDialogScript(nullptr);
  apptest::PumpEvents();
  ASSERT_TRUE(fs::exists(saved));

  // The tag is in the file as an independent reader sees it ...
  ASSERT_TRUE(pixtest::ToolAvailable("tiffdump", "libtiff-tools"));
  const pixtest::TToolResult r = pixtest::RunTool({"tiffdump", saved});
  ASSERT_TRUE(pixtest::Succeeded(r));
  // 0x9ca5 is 40101, so this text is found only while ObjectsTIFFTag() gives 40101 and the tag is
  // stored as bytes.
  EXPECT_NE(r.Out.find(std::to_string(GetGlobalSettings()->ObjectsTIFFTag()) + " (0x9ca5) BYTE"), std::string::npos)
      << r.Out;
  // ... and our reader gives back the same objects.
  TIEBitmap back;
  TVevozAdIO io;
  io.SetAttachedIEBitmap(&back);
  ASSERT_EQ(io.LoadFromFileTIFF(saved), 1);
  const TIEVevozAdAnnot* annot = io.Params()->VevozAdAnnot();
  ASSERT_FALSE(annot->IsEmpty());
  EXPECT_TRUE(annot->HasVectorialObjects());
  TMemoryStream data;
  data.WriteBuffer(annot->Data().data(), int64_t(annot->Data().size()));
  // Writing leaves the position behind the last byte, and the load has to start at the first.
  data.SetPosition(0);
  std::unique_ptr<TVevozAdVect> again = TVevozAdVect::CreateInternal();
  ASSERT_TRUE(again->LoadFromStreamIEV(&data, false));
  EXPECT_EQ(Records(*again), Records(*drawing));
}

TEST_F(VectorFiles, AnIEVFileOpensWithItsObjectsFlattened) {
  fs::create_directories(Dir("pics"));
  std::unique_ptr<TVevozAdVect> drawing = TVevozAdVect::CreateInternal();
  const int32_t box = drawing->AddNewObject(iekBOX, TRect{2, 3, 30, 20}, 0x0000FF);
  // Colours given as numbers have blue in the high byte: 0xFF0000 is blue, which the pixel read at
  // (15, 10) shows as TRGB{255, 0, 0}, blue first.
  drawing->SetObjBrushColor(box, 0xFF0000);
  drawing->SetObjBrushStyle(box, bsSolid);
  drawing->AddNewObject(iekLINE, TRect{0, 25, 40, 35}, 0x00FF00);
  drawing->SaveToFileIEV(Dir("pics/drawing.iev"), IEV_ALL_OBJECTS);
  {
    // The inner block closes the file before the window opens it; within it, fs is this stream and
    // hides the namespace alias.
    TFileStream fs(Dir("pics/drawing.iev"), fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(FindFileFormatFromContent(&fs), iofIEV);
  }
  TMainForm f;
  f.resize(800, 600);
  f.show();
  f.FormShow();
  apptest::FinishFileWork(&f);
  Open(f, Dir("pics/drawing.iev"));
  EXPECT_TRUE(fScript.Messages.empty());
  ASSERT_NE(f.ActiveVevozAdView(), nullptr);
  TIEBitmap* shown = f.ActiveVevozAdView()->IEBitmap();

  // The same objects drawn onto the same clear white background.
  const TRect e = drawing->ObjectsExtents();
  // Right and Bottom are the size, not Right - Left and Bottom - Top: the picture starts at (0,
  // 0), so space left of or above the objects is kept.
  TIEBitmap expected(e.Right, e.Bottom, ie24RGB);
  expected.Fill(TRGBA{255, 255, 255, 255});
  expected.AlphaFill(0);
  drawing->DrawObjectsToBitmap(&expected, true);
  ASSERT_EQ(shown->Width(), expected.Width());
  ASSERT_EQ(shown->Height(), expected.Height());
  ASSERT_EQ(shown->PixelFormat(), ie24RGB);
  for (int32_t y = 0; y < expected.Height(); ++y) {
    SCOPED_TRACE(y);
    // Only the pixels' own bytes are compared, 3 for colour and 1 for alpha each, so padding at a
    // row's end cannot matter.
    ASSERT_EQ(std::memcmp(shown->GetScanLine(y), expected.GetScanLine(y), size_t(expected.Width()) * 3), 0);
    ASSERT_EQ(std::memcmp(shown->AlphaChannel()->GetScanLine(y), expected.AlphaChannel()->GetScanLine(y),
                          size_t(expected.Width())),
              0);
  }
  // The box is there, filled.
  EXPECT_EQ(shown->GetPixels_ie24RGB(15, 10), (TRGB{255, 0, 0}));
}

TEST_F(VectorFiles, AnIEVFileWithTextOpensWithItsTextDrawn) {
  fs::create_directories(Dir("pics"));
  std::unique_ptr<TVevozAdVect> drawing = TVevozAdVect::CreateInternal();
  Draw(*drawing);
  drawing->SaveToFileIEV(Dir("pics/text.iev"), IEV_ALL_OBJECTS);
  TMainForm f;
  f.resize(800, 600);
  f.show();
  f.FormShow();
  apptest::FinishFileWork(&f);
  Open(f, Dir("pics/text.iev"));
  EXPECT_TRUE(fScript.Messages.empty());
  ASSERT_NE(f.ActiveVevozAdView(), nullptr);
  // The black text stands in its box, right of the red one.
  TIEBitmap* shown = f.ActiveVevozAdView()->IEBitmap();
  int32_t dark = 0;
  for (int32_t y = 5; y <= 25 && y < shown->Height(); ++y)
    for (int32_t x = 31; x <= 60 && x < shown->Width(); ++x) {
      const TRGB p = shown->GetPixels_ie24RGB(x, y);
      // The limit of 96 also takes in softened edges of black glyphs, while white background and
      // the red outline (r = 255) stay out. More than 10 such pixels are asked for, not an exact
      // count, as glyph shapes depend on the font.
      if (p.r < 96 && p.g < 96 && p.b < 96) ++dark;
    }
  EXPECT_GT(dark, 10);
}

} // namespace
