// The image clipboard of the processing component, on the offscreen platform's clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/codec_pixels.h"
#include "core/file_helpers.h"
#include "core/file_types.h"
#include "library/init.h"
#include "core/settings.h"
#include "platform/gui/clipboard.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "components/vevozad_proc.h"
#include "view/vevozad_view.h"
#include "support/gui_app.h"
#include "support/image_samples.h"
#include "support/le_bytes.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/wmf_records.h"

namespace {

using pixtest::PixelBytes;

// Drives copy, cut and paste through the clipboard layer and checks which blocks are written,
// which one a paste picks, and what happens to the image and its undo store. Content gets onto the
// clipboard through a copy command, through Put with prepared blocks, or as Qt mime data for
// metafiles. The clipboard and the copy-format setting outlive a single test, so a test fills the
// clipboard before it pastes, and the fixture puts the setting back. One test starts this
// executable again as a child process.
const std::string kSamples = std::string(PIXMORA_TESTDATA) + "/png/pngsuite/";

class Clip : public pixtest::TGuiSuite<"clipboard_test"> {
protected:
  // The copy formats are a global setting that several tests change, so the value found here is
  // kept for TearDown, which GoogleTest also runs after a fatal assertion.
  void SetUp() override { fFormats = IEGlobalSettings()->ClipboardCopyFormats(); }
  void TearDown() override { IEGlobalSettings()->SetClipboardCopyFormats(fFormats); }

  static std::vector<uint32_t> Formats() { return IEClipboardFormats(); }
  static bool Has(uint32_t f) { return IEClipboardHasFormat(f); }
  static uint32_t Png() { return IERegisterClipboardFormat("PNG"); }
  // Replaces the clipboard's content with the given blocks.
  static void Put(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& Blocks) {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with whatever
    // the clipboard holds.
    ASSERT_TRUE(IEClipboardOpen());
    // Emptying comes before the first block, so that a format left by an earlier copy cannot be
    // picked up by the next paste.
    IEClipboardEmpty();
    for (const auto& [f, d] : Blocks)
      ASSERT_TRUE(IEClipboardSetData(f, d.data(), int64_t(d.size())));
    IEClipboardClose();
  }
  static std::vector<uint8_t> Get(uint32_t f) {
    std::vector<uint8_t> d;
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns one.
    EXPECT_TRUE(IEClipboardOpen());
    IEClipboardGetData(f, d);
    IEClipboardClose();
    return d;
  }

  // Declared first and therefore destroyed last, so the library scope is still alive while fOwner
  // is torn down.
  TIEImagingLibraryScope fScope;
  TObject fOwner;
  TIEClipboardCopyFormats fFormats;
};

// The seed fixes the pixels, so a failure repeats with the same picture, and different seeds give
// images that can be told apart.
std::unique_ptr<TIEBitmap> Random24(int32_t w, int32_t h, uint32_t seed) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  std::mt19937 rng(seed);
  pixtest::FillPixelBytes(*b, [&] { return uint8_t(rng()); });
  return b;
}

// An image without an alpha channel counts as opaque, one byte of 255 per pixel. HasAlphaChannel
// is asked first because AlphaChannel is also used in these tests to obtain a channel for an image
// that was made without one.
std::vector<uint8_t> AlphaBytes(TIEBitmap& b) {
  return b.HasAlphaChannel() ? PixelBytes(*b.AlphaChannel())
                             : std::vector<uint8_t>(size_t(b.Width()) * b.Height(), 255);
}

TEST_F(Clip, WrittenFormatsFollowTheSetting) {
  auto img = Random24(9, 7, 1);
  IEGlobalSettings()->SetClipboardCopyFormats(TIEClipboardCopyFormats{iefVevozAd});
  ASSERT_TRUE(TVevozAdProc::CreateFromBitmap(img.get())->CopyToClipboard(iecpFullImage));
  EXPECT_TRUE(Has(CF_DIB));
  EXPECT_TRUE(Has(IERAWClipboardFormat()));
  // PNG is missing because the setting names only the RAW format. The DIB is there although the
  // setting does not name it.
  EXPECT_FALSE(Has(Png()));
  const auto names = IEGetClipboardFormatNames();
  EXPECT_NE(std::find(names.begin(), names.end(),
                      std::make_pair(std::string("VEVOZAD RAW FORMAT"), IERAWClipboardFormat())),
            names.end());

  IEGlobalSettings()->SetClipboardCopyFormats(TIEClipboardCopyFormats{iefPNG});
  ASSERT_TRUE(TVevozAdProc::CreateFromBitmap(img.get())->CopyToClipboard(iecpFullImage));
  // Comparing the whole list also proves that the RAW block of the previous copy is gone.
  EXPECT_EQ(Formats(), std::vector<uint32_t>{CF_DIB}) << "an opaque image gets no PNG";
  img->AlphaChannel()->SetPixels_ie8(1, 1, 0);
  // Clears the mark for a fully opaque channel to match the transparent pixel just written; now
  // the same setting produces a PNG.
  img->AlphaChannel()->SetFull(false);
  ASSERT_TRUE(TVevozAdProc::CreateFromBitmap(img.get())->CopyToClipboard(iecpFullImage));
  EXPECT_TRUE(Has(CF_DIB));
  EXPECT_TRUE(Has(Png()));
  EXPECT_FALSE(Has(IERAWClipboardFormat()));
  EXPECT_EQ(IEGetClipboardFormatByName("PNG"), Png());

  const auto dib = Get(CF_DIB);
  // Offsets 24 and 28 below lie inside the 40-byte DIB header, so its presence is asserted before
  // they are read.
  ASSERT_GE(dib.size(), 40u);
  // The header stores pixels per metre: 300 / 0.0254 = 11811.02, kept as 11811. The next field
  // holds the vertical value.
  EXPECT_EQ(pixtest::Get32(dib, 24), 11811u) << "300 DPI";
  EXPECT_EQ(pixtest::Get32(dib, 28), 11811u);
}

TEST_F(Clip, CopyNeedsTwoByTwoAndCutEmptiesTheImage) {
  // One column is too few even though there are five rows; both the query and the copy itself must
  // say no.
  TIEBitmap thin(1, 5, ie24RGB);
  TVevozAdProc p1;
  p1.SetAttachedIEBitmap(&thin);
  EXPECT_FALSE(p1.CanCopyToClipboard(iecpFullImage));
  EXPECT_FALSE(p1.CopyToClipboard(iecpFullImage));

  auto img = Random24(6, 4, 2);
  const auto px = PixelBytes(*img);
  TVevozAdProc proc(&fOwner);
  proc.SetAttachedIEBitmap(img.get());
  // There is neither a selection nor an extra layer here, so the automatic source finds nothing to
  // cut. Asking for the full image has to be explicit.
  EXPECT_FALSE(proc.CutToClipboard(iecpAuto)) << "automatic cuts take a selection or layers";
  ASSERT_TRUE(proc.CutToClipboard(iecpFullImage));
  EXPECT_TRUE(img->IsEmpty());
  TIEUndoSource source;
  int32_t op = 0;
  proc.GetUndoInfo(0, source, op);
  EXPECT_EQ(op, 111);
  proc.Undo();
  // Undo must bring back every pixel of the emptied image, not just its size.
  EXPECT_EQ(PixelBytes(*img), px);
  TIEBitmap pasted;
  // Undoing the cut does not take the picture off the clipboard; it can still be pasted.
  ASSERT_TRUE(pasted.PasteFromClipboard());
  EXPECT_EQ(PixelBytes(pasted), px);
}

TEST_F(Clip, PastePrefersRawThenPngThenDib) {
  // The widths 4, 5 and 6 differ, so the size of the pasted image already tells which block was
  // used.
  auto a = Random24(4, 3, 10), b = Random24(5, 3, 11), c = Random24(6, 3, 12);
  std::vector<uint8_t> raw(size_t(a->CalcRAWSize()));
  a->SaveRAWToBufferOrStream(raw.data(), int64_t(raw.size()), nullptr, false);
  TMemoryStream pngStream;
  ASSERT_TRUE(b->Write(&pngStream, iofPNG));
  const auto* pp = static_cast<const uint8_t*>(pngStream.Memory());
  const std::vector<uint8_t> png(pp, pp + pngStream.Size());
  const TIEPackedDIB dib = _CopyBitmaptoDIBEx(c.get(), 0, 0, 0, 0, 300, 300);

  // The cases remove the preferred block one at a time: RAW wins over PNG and DIB, PNG wins over
  // DIB, and the DIB is used when it is alone.
  struct Case {
    bool withRaw, withPng;
    TIEBitmap* want;
  } cases[] = {{true, true, a.get()}, {false, true, b.get()}, {false, false, c.get()}};
  for (const Case& k : cases) {
    // The DIB goes in first and the RAW block last, so a paste that simply took the first block
    // found would fail the first two cases.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks{{CF_DIB, dib}};
    if (k.withPng) blocks.push_back({Png(), png});
    if (k.withRaw) blocks.push_back({IERAWClipboardFormat(), raw});
    Put(blocks);
    // The target starts with a different size and pixel format, so a full-image paste has to
    // replace both and not just copy pixels into the old frame.
    TIEBitmap target(2, 2, ie8g);
    TVevozAdProc proc(&fOwner);
    proc.SetAttachedIEBitmap(&target);
    EXPECT_TRUE(proc.CanPasteFromClipboard(iecpAuto));
    ASSERT_TRUE(proc.PasteFromClipboard(iecpFullImage));
    EXPECT_EQ(target.Width(), k.want->Width());
    EXPECT_EQ(PixelBytes(target), PixelBytes(*k.want));
    TIEUndoSource source;
    int32_t op = 0;
    proc.GetUndoInfo(0, source, op);
    EXPECT_EQ(op, 71);
  }
}

// Blocks from other programs that do not decode are refused: image and undo store unchanged.
TEST_F(Clip, RefusedBlocksChangeNothing) {
  // The signature is right but everything after it is 0xFF, so the block passes for RAW data until
  // its fields are read.
  std::vector<uint8_t> rawHead = {'T', 'I', 'E', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
  rawHead.resize(64, 0xFF);
  std::vector<uint8_t> dib(40, 0);
  pixtest::Put32(dib, 0, 40);
  // 30000 x 30000 at 3 bytes per pixel is 2,700,000,000 bytes, more than a signed 32-bit integer
  // can hold, so the size check must not be done in that type.
  pixtest::Put32(dib, 4, 30000);
  pixtest::Put32(dib, 8, 30000);
  pixtest::Put16(dib, 12, 1);
  pixtest::Put16(dib, 14, 24); // claims 2.7 GB of pixels in 40 bytes
  // Only the first four bytes agree with the PNG signature; the next four should be 0D 0A 1A 0A.
  const std::vector<uint8_t> notPng = {0x89, 'P', 'N', 'G', 0, 1, 2, 3, 4, 5};
  struct Case {
    const char* name;
    uint32_t format;
    std::vector<uint8_t> data;
  } cases[] = {{"raw", IERAWClipboardFormat(), rawHead}, {"png", Png(), notPng}, {"dib", CF_DIB, dib}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The damaged block is the only one on the clipboard, so there is no second format to fall
    // back on.
    Put({{c.format, c.data}});
    auto img = Random24(5, 5, 3);
    const auto px = PixelBytes(*img);
    TVevozAdProc proc(&fOwner);
    proc.SetAttachedIEBitmap(img.get());
    EXPECT_FALSE(proc.PasteFromClipboard(iecpFullImage));
    // Point pastes are tried as well, since they must refuse the same blocks. The checks below
    // cover both attempts together.
    EXPECT_FALSE(proc.PointPasteFromClip(0, 0));
    EXPECT_EQ(PixelBytes(*img), px);
    EXPECT_EQ(proc.UndoCount(), 0);
  }
}

// An enhanced metafile on the clipboard is rendered at its own size; bytes that are no metafile
// paste nothing.
TEST_F(Clip, MetafilesPasteAsTheirPicture) {
  // 100 x 50: a red brush, no pen, the rectangle (20, 10) - (60, 40).
  const std::vector<uint8_t> emf =
      pixtest::Emf(-1, {39, 24, 1, 0, 0x0000FF, 0, 37, 12, 1, 38, 28, 2, 5, 0, 0, 0, 37, 12, 2, 43, 24, 20, 10, 60, 40});
  // The second case offers the metafile mime type with four bytes that hold no complete header.
  struct TCase {
    QByteArray Bytes;
    bool Pasted;
  } cases[] = {{QByteArray(reinterpret_cast<const char*>(emf.data()), qsizetype(emf.size())), true},
               {QByteArray(" EMF"), false}};
  for (const TCase& c : cases) {
    auto m = std::make_unique<QMimeData>();
    m->setData("image/x-emf", c.Bytes);
    // QClipboard takes ownership of the mime data, hence the release.
    QGuiApplication::clipboard()->setMimeData(m.release());
    auto img = Random24(4, 4, 6);
    TVevozAdProc proc(&fOwner);
    proc.SetAttachedIEBitmap(img.get());
    // True for the broken bytes too: the query goes by the format on offer, and only the paste
    // finds out whether the content can be drawn.
    EXPECT_TRUE(proc.CanPasteFromClipboard());
    proc.PasteFromClipboard(iecpFullImage);
    EXPECT_EQ(proc.UndoCount(), c.Pasted ? 1 : 0);
    if (c.Pasted) {
      ASSERT_EQ(img->Width(), 100);
      ASSERT_EQ(img->Height(), 50);
      // (40, 25) is the centre of the rectangle: (20 + 60) / 2 and (10 + 40) / 2. The limits
      // accept any clearly red colour rather than one exact value.
      const TRGB inside = img->GetPixels_ie24RGB(40, 25);
      EXPECT_TRUE(inside.r > 200 && inside.g < 60 && inside.b < 60);
    } else {
      EXPECT_EQ(img->Width(), 4);
    }
    EXPECT_FALSE(proc.PointPasteFromClip(0, 0)) << "point pastes take no metafile";
    EXPECT_FALSE(IEClipboardIsOpen());
  }
}

// A metafile pasted where its players' module is not installed says so: EIENotAvailable naming
// the module, and nothing changes (no image, no layer, no undo entry). The parent runs this test
// again from a link to this executable outside the build tree, where no module is found.
TEST_F(Clip, AMetafilePastedWithoutItsPlayersSaysWhy) {
  // The variable tells the two runs apart: without it the test acts as the parent and starts the
  // child, with it the child goes on to the pastes.
  const char* const flag = "PIXMORA_CLIP_NO_MODULES_CHILD";
  if (!std::getenv(flag)) {
    pixtest::TTempDir dir{"pixmora-no-modules"};
    ASSERT_TRUE(dir.Ok());
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path alone = dir.File(self.filename().string());
    std::error_code ec;
    // A hard link gives the child a path of its own in /proc/self/exe, whereas a symbolic link
    // would resolve back to the build tree. Hard links cannot cross file systems, so a copy takes
    // over when linking fails.
    std::filesystem::create_hard_link(self, alone, ec);
    if (ec) ASSERT_TRUE(std::filesystem::copy_file(self, alone)) << alone;
    // Suite and test name come from GoogleTest, so the filter still selects this test after a
    // rename.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto child = pixtest::RunTool({"env", std::string(flag) + "=1", alone.string(),
                                         std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
                                        pixtest::TToolOptions{"", 120000});
    EXPECT_TRUE(child.Ok()) << child.Describe() << "\n" << child.Out;
    // The exit code alone is not enough, because a run whose filter matches no test can succeed as
    // well. The output must report one passed test.
    EXPECT_NE(child.Out.find("[  PASSED  ] 1 test"), std::string::npos) << child.Out;
    return;
  }
  // 100 x 50: a red brush, no pen, the rectangle (20, 10) - (60, 40).
  const std::vector<uint8_t> emf =
      pixtest::Emf(-1, {39, 24, 1, 0, 0x0000FF, 0, 37, 12, 1, 38, 28, 2, 5, 0, 0, 0, 37, 12, 2, 43, 24, 20, 10, 60, 40});
  auto m = std::make_unique<QMimeData>();
  m->setData("image/x-emf", QByteArray(reinterpret_cast<const char*>(emf.data()), qsizetype(emf.size())));
  QGuiApplication::clipboard()->setMimeData(m.release());
  // Only EIENotAvailable is caught; any other exception leaves the lambda and fails the test.
  auto says = [](const std::function<void()>& Paste) {
    try {
      Paste();
      ADD_FAILURE() << "pasted without the metafile players";
    } catch (const EIENotAvailable& e) {
      EXPECT_NE(std::string(e.what()).find("pixmora-metafile.so"), std::string::npos) << e.what();
      // The first letter is left out so that both "Metafile" and "metafile" match.
      EXPECT_NE(std::string(e.what()).find("etafile"), std::string::npos) << e.what();
    }
  };
  auto img = Random24(4, 4, 6);
  const auto px = PixelBytes(*img);
  TVevozAdProc proc(&fOwner);
  proc.SetAttachedIEBitmap(img.get());
  // The query needs no player module, so it still answers yes; the reason is reported only by the
  // paste.
  EXPECT_TRUE(proc.CanPasteFromClipboard());
  says([&] { proc.PasteFromClipboard(iecpFullImage); });
  EXPECT_EQ(PixelBytes(*img), px);
  EXPECT_EQ(proc.UndoCount(), 0);

  TVevozAdView view;
  view.GetIEBitmap()->Assign(img.get());
  // With automatic undo on, the count of 0 below shows that the refused layer paste saved no
  // entry.
  view.Proc()->SetAutoUndo(true);
  says([&] { view.Proc()->PasteFromClipboard(iecpLayer); });
  EXPECT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.Proc()->UndoCount(), 0);
  EXPECT_FALSE(IEClipboardIsOpen());
}

// RAW and PNG carry the alpha of the sample files exactly; a 24-bit DIB its pixels.
TEST_F(Clip, RoundTripsKeepPixelsAndAlpha) {
  // Grey and colour files with an alpha channel at 8 and 16 bits, and one colour file whose
  // transparency comes from a tRNS chunk.
  for (const char* name : {"basn4a08.png", "basn6a08.png", "basn4a16.png", "basn6a16.png", "tbrn2c08.png"}) {
    SCOPED_TRACE(name);
    TIEBitmap src;
    ASSERT_TRUE(src.Read(kSamples + name));
    // Without this, files that lost their alpha on loading would compare as opaque on both sides
    // and still pass.
    ASSERT_TRUE(src.HasAlphaChannel());
    for (TIEClipboardCopyFormat fmt : {iefVevozAd, iefPNG}) {
      SCOPED_TRACE(int(fmt));
      IEGlobalSettings()->SetClipboardCopyFormats(TIEClipboardCopyFormats{fmt});
      // Exactly one of the two flags is set, so the paste below must take its alpha from the
      // format under test.
      ASSERT_TRUE(src.CopyToClipboard(fmt == iefVevozAd, fmt == iefPNG));
      EXPECT_TRUE(Has(fmt == iefVevozAd ? IERAWClipboardFormat() : Png()));
      TIEBitmap back;
      ASSERT_TRUE(back.PasteFromClipboard());
      // The format is asserted before the bytes, so a 16-bit picture that came back as 8-bit is
      // reported as such.
      ASSERT_EQ(back.PixelFormat(), src.PixelFormat());
      EXPECT_EQ(PixelBytes(back), PixelBytes(src));
      EXPECT_EQ(AlphaBytes(back), AlphaBytes(src));
    }
  }
  // A row of 17 pixels has 51 bytes and is padded to 52 in a DIB, so a paste that overlooked the
  // padding would shift the rows.
  auto opaque = Random24(17, 9, 4);
  IEGlobalSettings()->SetClipboardCopyFormats(TIEClipboardCopyFormats{iefPNG});
  ASSERT_TRUE(TVevozAdProc::CreateFromBitmap(opaque.get())->CopyToClipboard());
  ASSERT_EQ(Formats(), std::vector<uint32_t>{CF_DIB});
  TIEBitmap back;
  ASSERT_TRUE(back.PasteFromClipboard());
  EXPECT_EQ(PixelBytes(back), PixelBytes(*opaque));
}

TEST_F(Clip, PointPasteMergesAlphaAndClipsAtTheEdges) {
  auto src = Random24(3, 3, 5);
  // Only the centre of the 3 x 3 source is transparent; it marks the spot where the destination
  // has to show through.
  src->AlphaChannel()->SetPixels_ie8(1, 1, 0);
  src->AlphaChannel()->SetFull(false);
  IEGlobalSettings()->SetClipboardCopyFormats(TIEClipboardCopyFormats{iefVevozAd});
  ASSERT_TRUE(src->CopyToClipboard(true, false));

  TIEBitmap dst(6, 6, ie24RGB);
  // 0xFF0000 is blue as a colour value, which is {255, 0, 0} in TRGB order.
  dst.Fill(double(0xFF0000));
  TVevozAdProc proc(&fOwner);
  proc.SetAttachedIEBitmap(&dst);
  ASSERT_TRUE(proc.PointPasteFromClip(1, 1, true));
  EXPECT_EQ(dst.GetPixels_ie24RGB(1, 1), src->GetPixels_ie24RGB(0, 0));
  EXPECT_EQ(dst.GetPixels_ie24RGB(3, 3), src->GetPixels_ie24RGB(2, 2));
  EXPECT_EQ(dst.GetPixels_ie24RGB(2, 2), (TRGB{255, 0, 0})) << "under the transparent pixel";
  // Only the source's upper left 2 x 2 pixels fit: (0, 0) lands on (4, 4) and the transparent (1,
  // 1) on (5, 5).
  ASSERT_TRUE(proc.PointPasteFromClip(4, 4, true)); // partly outside
  EXPECT_EQ(dst.GetPixels_ie24RGB(5, 5), (TRGB{255, 0, 0})) << "transparent again";
  EXPECT_EQ(dst.GetPixels_ie24RGB(4, 4), src->GetPixels_ie24RGB(0, 0));
  TIEUndoSource source;
  int32_t op = 0;
  proc.GetUndoInfo(0, source, op);
  EXPECT_EQ(op, 73);

  // Replaces the RAW block with a plain DIB, so the next paste takes the other decoding path.
  Put({{CF_DIB, _CopyBitmaptoDIBEx(src.get(), 0, 0, 0, 0, 300, 300)}});
  dst.Fill(0.0);
  ASSERT_TRUE(proc.PointPasteFromClip(-1, 4, true));
  // Starting at column -1 drops the first source column: (0, 4) shows source (1, 0) and (1, 5)
  // shows source (2, 1). Source row 2 would land on row 6 and is cut off, and column 2 lies beyond
  // the pasted area and stays black.
  EXPECT_EQ(dst.GetPixels_ie24RGB(0, 4), src->GetPixels_ie24RGB(1, 0));
  EXPECT_EQ(dst.GetPixels_ie24RGB(1, 5), src->GetPixels_ie24RGB(2, 1));
  EXPECT_EQ(dst.GetPixels_ie24RGB(2, 4), (TRGB{0, 0, 0}));
}

} // namespace
