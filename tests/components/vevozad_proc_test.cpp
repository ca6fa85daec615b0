// The processing component: attachment, the frame, the negative and undo / redo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/color_convert.h"
#include "bitmap/mask.h"
#include "core/color_helpers.h"
#include "core/message_words_ids.h"
#include "components/undo_store.h"
#include "library/init.h"
#include "core/settings.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "processing/fourier_image.h"
#include "processing/image_effect.h"
#include "processing/negative.h"
#include "components/vevozad_proc.h"
#include "support/image_samples.h"
#include "support/temp_files.h"

namespace {

using pixtest::PixelBytes;

class Proc : public ::testing::Test {
protected:
  TIEImagingLibraryScope fScope;
  TObject fOwner; // a component with an owner saves undo by itself
};

// Every pixel byte from a fixed random sequence.
void Randomize(TIEBitmap& b, uint32_t seed) {
  std::mt19937 rng(seed);
  pixtest::FillPixelBytes(b, [&] { return uint8_t(rng()); });
}

TRGB Inverted(TRGB c) {
  return TRGB{uint8_t(255 - c.b), uint8_t(255 - c.g), uint8_t(255 - c.r)};
}

std::vector<uint8_t> AlphaBytes(TIEBitmap& b) {
  return b.HasAlphaChannel() ? PixelBytes(*b.AlphaChannel()) : std::vector<uint8_t>();
}

// ---- Attachment and frame ----

TEST_F(Proc, AutoUndoFollowsTheOwnerAndNoBitmapRaises) {
  EXPECT_FALSE(TVevozAdProc().AutoUndo());
  TVevozAdProc owned(&fOwner);
  EXPECT_TRUE(owned.AutoUndo());
  owned.SetAttachedIEBitmap(nullptr);
  try {
    owned.Negative();
    ADD_FAILURE() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Active layer does not contain bitmap");
  }
  EXPECT_EQ(owned.UndoCount(), 0);
  ASSERT_NE(owned.IPDialogParams(), nullptr); // a default description, made on first use
  EXPECT_EQ(owned.IPDialogParams()->Operation, peContrast);
}

TEST_F(Proc, NegativeOfTheRedChannelTouchesOnlyRed) {
  struct Case {
    TIEPixelFormat pf;
  } cases[] = {{ie24RGB}, {ie32RGB}, {ie48RGB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.pf));
    TIEBitmap b(5, 3, c.pf);
    Randomize(b, 7);
    b.AlphaChannel()->SetPixels_ie8(1, 1, 77);
    b.AlphaChannel()->SetFull(false);
    TIEBitmap before(&b);
    TVevozAdProc::CreateFromBitmap(&b)->Negative(TIEChannels{iecRed});
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        if (c.pf == ie48RGB) {
          const TRGB48 o = before.GetPixels_ie48RGB(x, y), n = b.GetPixels_ie48RGB(x, y);
          ASSERT_EQ(n.r, 65535 - o.r);
          ASSERT_EQ(n.g, o.g);
          ASSERT_EQ(n.b, o.b);
        } else {
          const int32_t bpp = c.pf == ie32RGB ? 4 : 3;
          const auto* o = static_cast<uint8_t*>(before.GetScanLine(y)) + x * bpp;
          const auto* n = static_cast<uint8_t*>(b.GetScanLine(y)) + x * bpp;
          ASSERT_EQ(n[2], 255 - o[2]);
          ASSERT_EQ(n[0], o[0]);
          ASSERT_EQ(n[1], o[1]);
          if (bpp == 4) { ASSERT_EQ(n[3], o[3]) << "fourth byte"; }
        }
      }
    EXPECT_EQ(AlphaBytes(b), AlphaBytes(before)) << "alpha untouched";
  }
}

TEST_F(Proc, NegativeOfOtherFormats) {
  // ie8p: the palette, whatever the channels; the indexes stay.
  TIEBitmap p(4, 2, ie8p);
  Randomize(p, 3);
  p.SetPalette(9, TRGB{1, 2, 250});
  const auto indexes = PixelBytes(p);
  TVevozAdProc::CreateFromBitmap(&p)->Negative(TIEChannels{iecBlue});
  EXPECT_EQ(p.GetPalette(9), (TRGB{254, 253, 5}));
  EXPECT_EQ(PixelBytes(p), indexes);

  // ie1g: a selection inside one byte inverts exactly its bits.
  TIEBitmap bw(16, 1, ie1g);
  static_cast<uint8_t*>(bw.GetScanLine(0))[0] = 0xA5;
  static_cast<uint8_t*>(bw.GetScanLine(0))[1] = 0x0F;
  auto proc = TVevozAdProc::CreateFromBitmap(&bw);
  proc->SetSelected(true);
  proc->SetSelectedRect(TRect{2, 0, 6, 1});
  proc->Negative();
  EXPECT_EQ(static_cast<uint8_t*>(bw.GetScanLine(0))[0], 0xA5 ^ 0x3C);
  EXPECT_EQ(static_cast<uint8_t*>(bw.GetScanLine(0))[1], 0x0F);

  // ie8g, ie16g, ie32f: the sample's complement.
  TIEBitmap g(2, 1, ie8g), w(2, 1, ie16g), f(2, 1, ie32f);
  g.SetPixels_ie8(0, 0, 10);
  w.SetPixels_ie16g(0, 0, 1000);
  f.SetPixels_ie32f(0, 0, 0.25f);
  for (TIEBitmap* b : {&g, &w, &f})
    TVevozAdProc::CreateFromBitmap(b)->Negative();
  EXPECT_EQ(g.GetPixels_ie8(0, 0), 245);
  EXPECT_EQ(w.GetPixels_ie16g(0, 0), 64535);
  EXPECT_FLOAT_EQ(f.GetPixels_ie32f(0, 0), 0.75f);

  // ieCMYK and ieCIELab: inverted in RGB through the converters.
  TIEBitmap k(1, 1, ieCMYK), lab(1, 1, ieCIELab);
  k.SetPixels_ieCMYK(0, 0, TCMYK{40, 200, 90, 180});
  lab.SetPixels_ieCIELab(0, 0, TCIELab{60, 20, -30});
  TRGB kr = IECMYKToRGB(TCMYK{40, 200, 90, 180});
  kr.r = uint8_t(255 - kr.r);
  TRGB lr = IECIELabToRGB(TCIELab{60, 20, -30});
  lr.r = uint8_t(255 - lr.r);
  TVevozAdProc::CreateFromBitmap(&k)->Negative(TIEChannels{iecRed});
  TVevozAdProc::CreateFromBitmap(&lab)->Negative(TIEChannels{iecRed});
  EXPECT_EQ(k.GetPixels_ieCMYK(0, 0), IERGBToCMYK(kr));
  EXPECT_EQ(lab.GetPixels_ieCIELab(0, 0), IERGBToCIELab(lr));
}

TEST_F(Proc, SelectedRectLimitsTheOperation) {
  TIEBitmap b(8, 6, ie24RGB);
  Randomize(b, 11);
  TIEBitmap before(&b);
  auto proc = TVevozAdProc::CreateFromBitmap(&b);
  proc->SetSelected(true);
  proc->SetSelectedRect(TRect{-3, 1, 5, 40}); // clamped to the image
  proc->Negative();
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const TRGB o = before.GetPixels_ie24RGB(x, y), n = b.GetPixels_ie24RGB(x, y);
      const bool inside = x < 5 && y >= 1;
      ASSERT_EQ(n, inside ? Inverted(o) : o) << x << "," << y;
    }
}

// Rectangles reaching left of or above the image are clamped on those sides too.
TEST_F(Proc, EngineClampsEverySide) {
  TIEBitmap b(4, 4, ie24RGB);
  b.Fill(double(0x102030));
  _IENegative(&b, -3, -2, 2, 1, TIEProgressEvent(), nullptr, TIEChannels{});
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), (TRGB{0xEF, 0xDF, 0xCF}));
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), (TRGB{0xEF, 0xDF, 0xCF}));
  EXPECT_EQ(b.GetPixels_ie24RGB(2, 0), (TRGB{0x10, 0x20, 0x30}));
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 1), (TRGB{0x10, 0x20, 0x30}));
}

TEST_F(Proc, EndOfFrameBlendsABoxThroughAFeatheredMask) {
  TIEBitmap b(8, 8, ie24RGB);
  b.Fill(double(0xC8C8C8)); // 200 everywhere
  TIEMask mask;
  mask.AllocateBits(8, 8, 8);
  mask.SetPixel(2, 2, 255);
  mask.SetPixel(3, 2, 128);
  mask.SetPixel(4, 2, 1);
  mask.SetPixel(4, 2, 0); // in the box, not selected
  TVevozAdProc proc;
  proc.SetAttachedIEBitmap(&b);
  auto box = std::make_unique<TIEBitmap>(3, 1, ie24RGB);
  box->Fill(0.0);
  proc.EndImageProcessing(box.release(), &mask);
  EXPECT_EQ(b.GetPixels_ie24RGB(2, 2).g, 0);
  EXPECT_EQ(b.GetPixels_ie24RGB(3, 2).g, 100);
  EXPECT_EQ(b.GetPixels_ie24RGB(4, 2).g, 200);
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 2).g, 200);
}

// A refused format saves no undo entry; a converted one saves it once.
TEST_F(Proc, FormatCheckComesBeforeTheUndoEntry) {
  TIEBitmap b(3, 3, ie8g);
  TVevozAdProc proc(&fOwner);
  proc.SetAttachedIEBitmap(&b);
  int32_t x1, y1, x2, y2;
  TIEBitmap* pb = nullptr;
  TIEMask* mask = nullptr;
  proc.SetAutoConvertFormat(false);
  EXPECT_FALSE(proc.BeginImageProcessing(TIEPixelFormatSet{ie24RGB}, x1, y1, x2, y2, "Op", pb, mask, 5));
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  proc.SetAutoConvertFormat(true);
  ASSERT_TRUE(proc.BeginImageProcessing(TIEPixelFormatSet{ie24RGB}, x1, y1, x2, y2, "Op", pb, mask, 5));
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{0, 0, 3, 3}));
  proc.EndImageProcessing(pb, mask);
  ASSERT_TRUE(proc.BeginImageAnalysis(TIEPixelFormatSet{}, x1, y1, x2, y2, pb, mask));
  proc.EndImageAnalysis(pb);
  EXPECT_EQ(proc.UndoCount(), 1) << "analysis saves nothing";
}

// An operation that takes only some formats converts the image after its undo entry: undo brings
// back the 1-bit, palette, 16-bit, CMYK and Lab image as it was, format, pixels and palette.
TEST_F(Proc, UndoAfterAnAutomaticConversionBringsBackTheFormerFormat) {
  struct TOp {
    const char* Name;
    std::function<void(TVevozAdProc&)> Run;
  };
  const TOp ops[] = {
      {"Blur", [](TVevozAdProc& p) { p.Blur(2); }},
      {"Contrast", [](TVevozAdProc& p) { p.Contrast(30); }},
      {"ConvertTo 16 colours", [](TVevozAdProc& p) { p.ConvertTo(16); }},
      {"ConvertTo 8p", [](TVevozAdProc& p) { p.ConvertTo(ie8p, ieptMedianCut); }},
      {"ConvertToBWThreshold", [](TVevozAdProc& p) { p.ConvertToBWThreshold(); }},
      {"EdgeDetect_ShenCastan", [](TVevozAdProc& p) { p.EdgeDetect_ShenCastan(0.9, 0.9, 7, 0, true); }},
      {"Deinterlace", [](TVevozAdProc& p) { p.Deinterlace(iedDiscard); }},
      {"RemoveChromaKey", [](TVevozAdProc& p) { p.RemoveChromaKey(TRGB{0, 200, 0}, 100, 0, 0, 0, false); }},
      {"RemoveChromaKey at a pixel", [](TVevozAdProc& p) { p.RemoveChromaKey(1, 1, 100, 0, 0, 0, false); }},
      {"Crop to a quadrilateral",
       [](TVevozAdProc& p) { p.Crop(std::vector<TDPoint>{{1, 1}, {10, 2}, {11, 7}, {2, 6}}); }},
      {"Reflection", [](TVevozAdProc& p) { p.Reflection(0, 255, 50); }},
      {"WriteHiddenText", [](TVevozAdProc& p) { p.WriteHiddenText("hi"); }},
  };
  for (const TIEPixelFormat pf : {ie1g, ie8p, ie16g, ie48RGB, ieCMYK, ieCIELab}) {
    for (const TOp& op : ops) {
      SCOPED_TRACE(std::string(op.Name) + " on format " + std::to_string(int(pf)));
      TIEBitmap b(12, 9, pf);
      Randomize(b, 40 + uint32_t(pf));
      if (pf == ie8p)
        for (int32_t i = 0; i < 256; ++i) b.SetPalette(i, TRGB{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3 + 1)});
      TIEBitmap before(&b);
      TVevozAdProc proc(&fOwner);
      proc.SetAttachedIEBitmap(&b);
      op.Run(proc);
      EXPECT_EQ(proc.UndoCount(), 1);
      proc.Undo();
      EXPECT_EQ(b.PixelFormat(), pf);
      EXPECT_EQ(b.Width(), 12);
      EXPECT_EQ(b.Height(), 9);
      if (b.PixelFormat() != pf) continue;
      EXPECT_EQ(PixelBytes(b), PixelBytes(before));
      if (pf == ie8p)
        for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(b.GetPalette(i), before.GetPalette(i)) << "palette entry " << i;
    }
  }
}

// The members that need a 24-bit image to read (channels, the Fourier transform) or to join
// convert the image itself: that conversion is undone like any change, its entry saved first. A
// 24-bit image is read as it is, with no entry; a refused one neither changes nor saves.
TEST_F(Proc, ConversionsForReadsAndJoinsAreUndoneToTheFormerFormat) {
  // Each gives whether it did its work.
  struct TOp {
    const char* Name;
    std::function<bool(TVevozAdProc&)> Run;
  };
  TIEBitmap other(5, 9, ie24RGB);
  Randomize(other, 3);
  const TOp ops[] = {
      {"GetRGBChannel", [](TVevozAdProc& p) { return p.GetRGBChannel(iecGreen) != nullptr; }},
      {"GetRGBChannelAll",
       [](TVevozAdProc& p) {
         TIEBitmap r, g, b;
         p.GetRGBChannelAll(&r, &g, &b);
         return g.Width() == 12;
       }},
      {"GetHSVChannel", [](TVevozAdProc& p) { return p.GetHSVChannel(1) != nullptr; }},
      {"GetCMYKChannels", [](TVevozAdProc& p) { return p.GetCMYKChannels(3) != nullptr; }},
      {"FTCreateImage", [](TVevozAdProc& p) { return p.FTCreateImage(ieitRGB, -1, -1) != nullptr; }},
      {"JoinBitmaps",
       [&](TVevozAdProc& p) {
         p.JoinBitmaps(nullptr, &other, false, clWhite);
         return p.IEBitmap()->Width() == 17;
       }},
      {"GetHiddenDataSpace", [](TVevozAdProc& p) { return p.GetHiddenDataSpace() > 0; }},
  };
  for (const TIEPixelFormat pf : {ie1g, ie8p, ie16g, ie48RGB, ieCMYK, ieCIELab, ie24RGB}) {
    for (const TOp& op : ops) {
      SCOPED_TRACE(std::string(op.Name) + " on format " + std::to_string(int(pf)));
      TIEBitmap b(12, 9, pf);
      Randomize(b, 60 + uint32_t(pf));
      if (pf == ie8p)
        for (int32_t i = 0; i < 256; ++i) b.SetPalette(i, TRGB{uint8_t(i * 5), uint8_t(255 - i), uint8_t(i * 9 + 2)});
      TIEBitmap before(&b);
      TVevozAdProc proc(&fOwner);
      proc.SetAttachedIEBitmap(&b);
      if (pf != ie24RGB) {
        // Refused without the conversion: nothing changes, nothing is saved.
        proc.SetAutoConvertFormat(false);
        EXPECT_FALSE(op.Run(proc));
        EXPECT_EQ(proc.UndoCount(), 0);
        EXPECT_EQ(b.PixelFormat(), pf);
        proc.SetAutoConvertFormat(true);
      }
      EXPECT_TRUE(op.Run(proc));
      if (pf == ie24RGB) {
        EXPECT_EQ(proc.UndoCount(), 0);
        continue;
      }
      ASSERT_EQ(proc.UndoCount(), 1);
      TIEUndoSource source = ieuUnknown;
      int32_t code = 0, index = 0;
      std::string caption;
      proc.GetUndoInfo(0, source, code, caption, index);
      EXPECT_EQ(caption, "Convert to 24bit");
      EXPECT_EQ(code, 28);
      proc.Undo();
      ASSERT_EQ(b.PixelFormat(), pf);
      EXPECT_EQ(b.Width(), 12);
      EXPECT_EQ(b.Height(), 9);
      EXPECT_EQ(PixelBytes(b), PixelBytes(before));
      if (pf == ie8p)
        for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(b.GetPalette(i), before.GetPalette(i)) << "palette entry " << i;
    }
  }
}

// RunFramed: a refused image runs nothing and finishes nothing; an accepted one hands the engine
// the image and the selection (right and bottom exclusive) and then finishes once.
TEST_F(Proc, RunFramedRunsTheEngineOnlyInsideAnAcceptedFrame) {
  TIEBitmap b(6, 5, ie8g);
  TVevozAdProc proc(&fOwner);
  proc.SetAttachedIEBitmap(&b);
  int32_t runs = 0, finished = 0;
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  TRect seen;
  auto engine = [&](TIEBitmap* p, TIEMask* mask, const TRect& r) {
    ++runs;
    EXPECT_EQ(p, &b);
    EXPECT_EQ(mask, nullptr);
    seen = r;
  };
  proc.SetAutoConvertFormat(false);
  EXPECT_FALSE(proc.RunFramed(TIEPixelFormatSet{ie24RGB}, IEMsg_Negative, 68, engine));
  EXPECT_EQ((std::vector<int32_t>{runs, finished, proc.UndoCount()}), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_TRUE(proc.RunFramed(TIEPixelFormatSet{ie8g}, IEMsg_Negative, 68, engine));
  EXPECT_EQ((std::vector<int32_t>{runs, finished, proc.UndoCount()}), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(seen, (TRect{0, 0, 6, 5}));
  proc.SetSelected(true);
  proc.SetSelectedRect(TRect{-2, 1, 4, 9});
  EXPECT_TRUE(proc.RunFramed(TIEPixelFormatSet{}, IEMsg_Negative, 68, engine));
  EXPECT_EQ(seen, (TRect{0, 1, 4, 5}));
  EXPECT_EQ(finished, 2);
}

// At most once per row, only on change, never above 100; DoFinishWork sends 100, then OnFinishWork.
TEST_F(Proc, ProgressStaysWithinAHundred) {
  for (int32_t rows : {1, 10, 300}) {
    SCOPED_TRACE(rows);
    TIEBitmap b(3, rows, ie24RGB);
    auto proc = TVevozAdProc::CreateFromBitmap(&b);
    std::vector<int32_t> seen;
    proc->OnProgress = [&](TObject* s, int32_t p) {
      EXPECT_EQ(s, proc.get());
      seen.push_back(p);
    };
    proc->OnFinishWork = [&](TObject*) { seen.push_back(-1); };
    proc->Negative();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_LE(seen.size(), size_t(rows) + 2);
    EXPECT_EQ(seen[seen.size() - 2], 100);
    EXPECT_EQ(seen.back(), -1);
    for (size_t i = 0; i + 2 < seen.size(); ++i) {
      EXPECT_LE(seen[i], 100);
      if (i) { EXPECT_GT(seen[i], seen[i - 1]); }
    }
    EXPECT_EQ(proc->ProgressTask(), ietUnknown);
  }
}

TEST_F(Proc, TBitmapAndTImageHoldersSeeTheChange) {
  TBitmap vcl;
  vcl.SetSize(4, 2);
  ASSERT_EQ(vcl.PixelFormat(), pfDevice);
  std::memset(vcl.ScanLine(0), 10, 12);
  auto proc = TVevozAdProc::CreateFromBitmap(&vcl);
  EXPECT_FALSE(proc->AutoUndo());
  EXPECT_EQ(vcl.PixelFormat(), pf24bit);
  proc->IEBitmap()->AlphaChannel(); // a TBitmap cannot show alpha: Update drops it
  proc->Negative();
  EXPECT_EQ(static_cast<uint8_t*>(vcl.ScanLine(0))[5], 245);
  EXPECT_EQ(static_cast<uint8_t*>(vcl.ScanLine(1))[0], 255);
  EXPECT_TRUE(vcl.Modified());
  EXPECT_FALSE(proc->IEBitmap()->HasAlphaChannel());

  TImage image;
  image.Picture()->Bitmap()->SetPixelFormat(pf24bit);
  image.Picture()->Bitmap()->SetSize(3, 3);
  TVevozAdProc p2;
  p2.SetAttachedTImage(&image);
  const int32_t painted = image.PaintCount();
  p2.Fill(TRGB{1, 2, 3});
  EXPECT_EQ(static_cast<uint8_t*>(image.Picture()->Bitmap()->ScanLine(2))[6], 1);
  EXPECT_GT(image.PaintCount(), painted);
  p2.SetAttachedIEBitmap(nullptr); // ignored while the TImage is attached
  EXPECT_NE(p2.IEBitmap(), nullptr);
  p2.SetAttachedTImage(nullptr);
}

// ---- Undo and redo ----

TEST_F(Proc, UndoRestoresTheSavedBytes) {
  TIEBitmap b(13, 7, ie24RGB);
  Randomize(b, 5);
  b.AlphaChannel()->Fill(90.0);
  b.AlphaChannel()->SetFull(false);
  const auto px = PixelBytes(b), alpha = AlphaBytes(b);
  for (TIELocation where : {ieMemory, ieFile}) {
    SCOPED_TRACE(int(where));
    TVevozAdProc proc(&fOwner);
    proc.SetUndoLocation(where);
    proc.SetAttachedIEBitmap(&b);
    proc.Negative();
    ASSERT_NE(PixelBytes(b), px);
    proc.Undo(false);
    EXPECT_EQ(PixelBytes(b), px);
    EXPECT_EQ(AlphaBytes(b), alpha);
    proc.Negative();
    proc.Undo(false);
    proc.Undo(false); // the entry stays: the same state again
    EXPECT_EQ(PixelBytes(b), px);
    EXPECT_EQ(proc.UndoCount(), 1);
  }
}

// A restore of the same geometry copies into the image's own storage: palette, alpha channel
// (or its absence) and a changed size must come back all the same.
TEST_F(Proc, UndoBringsBackPaletteAlphaAndSize) {
  TIEBitmap p(5, 4, ie8p);
  Randomize(p, 9);
  p.SetPalette(3, TRGB{1, 2, 3});
  const auto px = PixelBytes(p);
  TVevozAdProc proc(&fOwner);
  proc.SetUndoLimit(5);
  proc.SetAttachedIEBitmap(&p);
  proc.Negative();
  EXPECT_NE(p.GetPalette(3), (TRGB{1, 2, 3}));
  proc.AlphaFill(9);
  ASSERT_TRUE(p.HasAlphaChannel());
  proc.ImageResize(8, 8);
  proc.UndoAt(2, false);
  EXPECT_EQ(p.Width(), 5);
  EXPECT_EQ(p.GetPalette(3), (TRGB{1, 2, 3}));
  EXPECT_EQ(PixelBytes(p), px);
  EXPECT_FALSE(p.HasAlphaChannel());
  proc.UndoAt(0, false); // the state before the resize: translucent
  ASSERT_TRUE(p.HasAlphaChannel());
  EXPECT_EQ(p.GetAlpha(2, 2), 9);
  EXPECT_FALSE(p.AlphaChannel()->Full());
}

TEST_F(Proc, UndoLimitBoundsTheStore) {
  TIEBitmap b(4, 4, ie24RGB);
  for (int32_t limit : {1, 0, -1}) {
    SCOPED_TRACE(limit);
    TVevozAdProc proc(&fOwner);
    proc.SetAttachedIEBitmap(&b);
    proc.SetUndoLimit(limit);
    int32_t events = 0;
    proc.OnSaveUndo = [&](TObject*, TIEUndoSource) { ++events; };
    proc.Negative();
    proc.Negative();
    EXPECT_EQ(proc.UndoCount(), limit == 1 ? 1 : 0);
    EXPECT_EQ(events, limit == 1 ? 2 : 0);
  }
}

// States S0 -> S1 -> S2 -> S3 by three operations.
class UndoSteps : public Proc {
protected:
  void SetUp() override {
    fImage = std::make_unique<TIEBitmap>(6, 5, ie24RGB);
    Randomize(*fImage, 1);
    fProc = std::make_unique<TVevozAdProc>(&fOwner);
    fProc->SetUndoLimit(10);
    fProc->SetUndoLocation(ieMemory);
    fProc->SetAttachedIEBitmap(fImage.get());
    fStates.push_back(PixelBytes(*fImage));
    fProc->Negative();
    fStates.push_back(PixelBytes(*fImage));
    fProc->Fill(TRGB{9, 8, 7});
    fStates.push_back(PixelBytes(*fImage));
    fProc->Negative(TIEChannels{iecGreen});
    fStates.push_back(PixelBytes(*fImage));
  }
  std::unique_ptr<TIEBitmap> fImage;
  std::unique_ptr<TVevozAdProc> fProc;
  std::vector<std::vector<uint8_t>> fStates;
};

TEST_F(UndoSteps, UndoAndRedoMoveStatesBothWays) {
  fProc->Undo(true);
  EXPECT_EQ(PixelBytes(*fImage), fStates[2]);
  EXPECT_EQ(fProc->UndoCount(), 2);
  EXPECT_EQ(fProc->RedoCount(), 1);
  fProc->Redo(true);
  EXPECT_EQ(PixelBytes(*fImage), fStates[3]);
  EXPECT_EQ(fProc->UndoCount(), 3);
  EXPECT_EQ(fProc->RedoCount(), 0);
  fProc->Undo(true);
  EXPECT_EQ(PixelBytes(*fImage), fStates[2]);
}

TEST_F(UndoSteps, UndoAtMovesSeveralStates) {
  fProc->UndoAt(2, true);
  EXPECT_EQ(PixelBytes(*fImage), fStates[0]);
  EXPECT_EQ(fProc->UndoCount(), 0);
  ASSERT_EQ(fProc->RedoCount(), 3);
  TIEUndoSource source;
  int32_t op = 0, index = 0;
  std::string caption;
  fProc->GetRedoInfo(0, source, op, caption, index);
  EXPECT_EQ(op, 68);
  EXPECT_EQ(caption, "Negative");
  fProc->Redo(false); // the newest redo entry is the state after the oldest step
  EXPECT_EQ(PixelBytes(*fImage), fStates[1]);
  fProc->RedoAt(2, false);
  EXPECT_EQ(PixelBytes(*fImage), fStates[3]);
}

TEST_F(UndoSteps, HandledUndoLeavesTheImageButMovesTheEntries) {
  int32_t calls = 0;
  fProc->OnUndoRedo = [&](TObject*, bool isUndo, TIEUndoSource src, TObject* obj, int32_t, bool& handled) {
    EXPECT_TRUE(isUndo);
    EXPECT_EQ(src, ieuImage);
    EXPECT_NE(dynamic_cast<TIEBitmap*>(obj), nullptr);
    handled = true;
    ++calls;
  };
  fProc->Undo(true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(PixelBytes(*fImage), fStates[3]);
  EXPECT_EQ(fProc->UndoCount(), 2);
  EXPECT_EQ(fProc->RedoCount(), 1);
}

// The picture's states: each entry knows the state it brings back, so the component tells
// whether the picture shown is the saved one through the limit, undo and redo, reads and changes
// no entry tells of, and says when that answer changes.
TEST_F(UndoSteps, TheSavedStateIsFoundAgainThroughUndoAndRedo) {
  TIEBitmap b(6, 5, ie24RGB);
  Randomize(b, 2);
  TVevozAdProc proc(&fOwner);
  proc.SetUndoLimit(2);
  proc.SetUndoLocation(ieMemory);
  proc.SetAttachedIEBitmap(&b);
  int32_t told = 0;
  proc.OnSavedStateChange = [&](TObject*) { ++told; };
  EXPECT_TRUE(proc.IsSavedState());
  // Three edits under an undo limit of 2: the oldest entry goes.
  proc.Negative();
  EXPECT_FALSE(proc.IsSavedState());
  EXPECT_EQ(told, 1);
  proc.Fill(TRGB{1, 2, 3});
  proc.Negative(TIEChannels{iecRed});
  ASSERT_EQ(proc.UndoCount(), 2);
  EXPECT_EQ(told, 1);
  proc.Undo(true);
  proc.Undo(true);
  // Two steps back is the state after the first edit, not the saved one.
  EXPECT_FALSE(proc.IsSavedState());
  const uint64_t afterFirst = proc.CurrentState();
  proc.Redo(true);
  proc.Undo(true);
  EXPECT_EQ(proc.CurrentState(), afterFirst);
  proc.MarkSavedState();
  EXPECT_TRUE(proc.IsSavedState());
  EXPECT_EQ(told, 2);
  // Saved after an edit: undoing past it is an edit again, redoing comes back to it.
  proc.Redo(true);
  EXPECT_FALSE(proc.IsSavedState());
  proc.Undo(true);
  EXPECT_TRUE(proc.IsSavedState());
  EXPECT_EQ(told, 4);
  // A read is no edit; a change no entry tells of is one.
  proc.NoteImageChange(iechgRead);
  EXPECT_TRUE(proc.IsSavedState());
  proc.NoteImageChange(iechgLayers);
  EXPECT_FALSE(proc.IsSavedState());
  proc.Undo(true);  // the entry before it: no longer the saved state either
  EXPECT_FALSE(proc.IsSavedState());
}

TEST_F(Proc, UndoInfoCodesAndCaptions) {
  TIEBitmap b(300, 200, ie24RGB);
  TVevozAdProc proc(&fOwner);
  proc.SetUndoLimit(5);
  proc.SetAttachedIEBitmap(&b);
  proc.Negative();
  proc.ImageResize(500, 500);
  proc.ClearSel();
  struct Want {
    int32_t op;
    const char* caption;
  } want[] = {{20, "Clear Selection"}, {83, "Resize Canvas to 500x500"}, {68, "Negative"}};
  for (int32_t i = 0; i < 3; ++i) {
    TIEUndoSource source;
    int32_t op = 0, index = 0;
    std::string caption;
    proc.GetUndoInfo(i, source, op, caption, index);
    EXPECT_EQ(source, ieuImage);
    EXPECT_EQ(op, want[i].op);
    EXPECT_EQ(caption, want[i].caption);
    EXPECT_EQ(index, -1);
  }
  TIEUndoSource source = ieuImage;
  int32_t op = 7;
  proc.GetUndoInfo(3, source, op); // outside the store
  EXPECT_EQ(source, ieuUnknown);
  EXPECT_EQ(op, 0);
}

TEST_F(Proc, UndoRectIsClippedToBothImages) {
  TIEBitmap b(6, 4, ie24RGB);
  Randomize(b, 2);
  TIEBitmap original(&b);
  TVevozAdProc proc(&fOwner);
  proc.SetAttachedIEBitmap(&b);
  proc.Negative();
  b.SetWidth(4); // smaller than the saved image now
  proc.UndoRect(100, -5, 2, 100);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      const TRGB o = original.GetPixels_ie24RGB(x, y);
      EXPECT_EQ(b.GetPixels_ie24RGB(x, y), x >= 2 ? o : Inverted(o));
    }
  EXPECT_EQ(proc.UndoCount(), 1);
}

// Layer 2 taken out: its image entries go, the entries of the layers above it follow them down one,
// the others keep their layers; in both stores. The entries behind a whole-stack entry know the
// stack that entry brings back (layer 2 with it), and stay as they are.
TEST_F(Proc, ClearUndoOfLayerForgetsThatLayerAndMovesTheOnesAbove) {
  TIEBitmap b(3, 3, ie24RGB);
  TVevozAdProc proc(&fOwner);
  proc.SetUndoLimit(20);
  proc.SetAttachedIEBitmap(&b);
  constexpr int32_t kStack = -100;  // a whole-stack entry
  struct TCase {
    const char* Name;
    std::vector<int32_t> Layers, Left;  // each entry's layer, oldest first
  };
  const TCase cases[] = {
      {"image entries alone", {2, 3, 2, -1, 4, 1, 0}, {2, -1, 3, 1, 0}},
      {"behind a stack entry", {2, 3, kStack, 2, 3, 1}, {2, 3, kStack, 2, 1}},
      {"the stack entry newest", {2, 3, 1, kStack}, {2, 3, 1, kStack}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (TIEUndoStore* store : {proc.UndoStore(), proc.RedoStore()}) {
      store->ClearAll();
      for (const int32_t layer : c.Layers) {
        auto image = std::make_unique<TIEBitmap>(2, 2, ie24RGB);
        if (layer == kStack) {
          store->Add(std::make_unique<TMemoryStream>(), ieuObjectsAndLayers, 0, -1);
        } else {
          store->Add(std::move(image), ieuImage, 0, -1);
          store->SetLayerIndexes(store->Count() - 1, layer);
        }
      }
    }
    proc.ClearUndoOfLayer(2);
    for (TIEUndoStore* store : {proc.UndoStore(), proc.RedoStore()}) {
      std::vector<int32_t> left;
      for (int32_t i = 0; i < store->Count(); ++i)
        left.push_back(store->GetUndoSources(i) == ieuObjectsAndLayers ? kStack : store->GetLayerIndexes(i));
      EXPECT_EQ(left, c.Left) << (store == proc.UndoStore() ? "undo" : "redo");
    }
  }
  // GetUndoInfo tells the index now.
  TIEUndoSource source;
  int32_t op, index;
  std::string caption;
  proc.UndoStore()->ClearAll();
  proc.Negative();
  proc.UndoStore()->SetLayerIndexes(0, 3);
  proc.ClearUndoOfLayer(2);
  proc.GetUndoInfo(0, source, op, caption, index);
  EXPECT_EQ(index, 2);
}

// Images of one pixel side are stored; changing the location keeps the entries.
TEST_F(Proc, ThinImagesAndLocationChangesKeepTheirEntries) {
  TIEBitmap b(1, 100, ie24RGB);
  Randomize(b, 4);
  const auto px = PixelBytes(b);
  TVevozAdProc proc(&fOwner);
  proc.SetUndoLimit(5);
  proc.SetAttachedIEBitmap(&b);
  int32_t events = 0;
  proc.OnSaveUndo = [&](TObject*, TIEUndoSource) { ++events; };
  proc.Negative();
  EXPECT_EQ(events, 1);
  ASSERT_EQ(proc.UndoCount(), 1);
  proc.SetUndoLocation(ieMemory);
  EXPECT_EQ(proc.UndoCount(), 1);
  proc.Negative();
  ASSERT_EQ(proc.UndoCount(), 2);
  EXPECT_EQ(dynamic_cast<TIEBitmap*>(proc.UndoStore()->GetUndoObjects(0))->Location(), ieFile);
  EXPECT_EQ(dynamic_cast<TIEBitmap*>(proc.UndoStore()->GetUndoObjects(1))->Location(), ieMemory);
  proc.UndoAt(1, false);
  EXPECT_EQ(PixelBytes(b), px);
}

// File-stored entries live in TempPath and go with their entry or the component.
TEST_F(Proc, FileEntriesLiveInTheTemporaryFolder) {
  pixtest::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string oldTemp = IEGlobalSettings()->TempPath();
  IEGlobalSettings()->SetTempPath(dir.Path() + "/");
  auto files = [&] {
    return std::distance(std::filesystem::directory_iterator(dir.Path()),
                         std::filesystem::directory_iterator());
  };
  TIEBitmap b(20, 10, ie24RGB);
  b.SetLocation(ieMemory);
  {
    TVevozAdProc proc(&fOwner);
    proc.SetUndoLimit(3);
    proc.SetAttachedIEBitmap(&b);
    proc.Negative();
    proc.Negative();
    EXPECT_EQ(files(), 2);
    proc.ClearUndo();
    EXPECT_EQ(files(), 1);
  }
  EXPECT_EQ(files(), 0);
  IEGlobalSettings()->SetTempPath(oldTemp);
}

} // namespace
