// The readers' long forms read as their options records: the same file, read both ways, in full
// and parameters only, gives the same pixels, mask, parameters, page count and outcome.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codec_test_fixture.h"
#include "codecs/bmp.h"
#include "codecs/gif.h"
#include "codecs/ico.h"
#include "codecs/jpeg.h"
#include "codecs/jpeg_engine.h"
#include "codecs/pcx.h"
#include "codecs/tiff.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"
#include "support/image_samples.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;

// One read's arguments that receive something.
struct TArgs {
  TStream* Stream;
  TIEBitmap* Bitmap;
  TIOParams* Params;
  TProgressRec& Progress;
  // A reference to the caller's pointer, so a reader can hand over a mask it creates. It stays
  // null when the reader supplies none.
  std::unique_ptr<TIEMask>& Mask;
  // Filled by assignment from the return value for JPEG, and by the reader itself for TIFF and
  // GIF. The BMP, ICO and CUR cases never touch it, so it stays 0 in both forms.
  int32_t& Count;
  bool Preview;
};
using TRead = std::function<void(TArgs&)>;

// Everything the two forms are compared on. The defaults stand for whatever a read leaves alone,
// so a result that one form sets and the other doesn't shows up as a difference.
struct TOutcome {
  bool Aborting = false;
  int32_t Width = 0, Height = 0, Count = 0;
  TIEPixelFormat Format = ieNull;
  std::vector<uint8_t> Pixels, Mask;
};

// Stream, bitmap, parameters and mask are new for every call, so nothing left by the first form's
// read can hide a fault in the second.
TOutcome ReadWith(const pixtest::TBytes& File, const TRead& Read, bool Preview) {
  TMemoryStream s;
  s.WriteBuffer(File.data(), int64_t(File.size()));
  // Writing leaves the position at the end of the data, where a reader would find nothing.
  s.SetPosition(0);
  TOutcome o;
  TIEBitmap b;
  TIOParams p;
  TProgressRec rec;
  // The abort flag and the count live inside the outcome, which therefore has to be declared
  // before the record and the arguments that point to it.
  rec.Aborting = &o.Aborting;
  std::unique_ptr<TIEMask> mask;
  TArgs a{&s, &b, &p, rec, mask, o.Count, Preview};
  Read(a);
  // The size comes from the parameters, not the bitmap, because a parameters-only read must report
  // it while delivering no pixels.
  o.Width = p.Width();
  o.Height = p.Height();
  o.Format = b.PixelFormat();
  if (!b.IsEmpty()) o.Pixels = pixtest::PixelBytes(b);
  if (mask)
    for (int32_t y = 0; y < mask->Height(); ++y) {
      // Copying Width bytes per row keeps row padding out of the comparison, as its content is not
      // part of the mask.
      const auto* r = static_cast<const uint8_t*>(mask->GetScanLine(y));
      o.Mask.insert(o.Mask.end(), r, r + mask->Width());
    }
  return o;
}

class ReadOptions : public TCodecTest {
protected:
  ReadOptions() : TCodecTest("pixmora-read-options") {}
};

TEST_F(ReadOptions, LongFormsReadAsTheRecord) {
  struct TCase {
    const char* File;
    TRead Long, Record;
  };
  // Each pair asks for the same read, once by position and once by name. Options the record
  // doesn't name keep their defaults, so a pair also checks that those defaults match the values
  // spelled out in the long form. A change to a default can fail here with no reader changed.
  const TCase cases[] = {
      {"jpeg/pillow/hopper.jpg",
       [](TArgs& a) {
         a.Count = ReadJPEGStream(a.Stream, nullptr, a.Bitmap, a.Params, a.Progress, a.Preview, false, true,
                                  true, true, true, 40, true);
       },
       [](TArgs& a) {
         // The row limit of 40 must appear in both forms: with it in one alone, the pixels would
         // differ.
         a.Count = ReadJpegFromStream(a.Stream, a.Bitmap, a.Params,
                                      {.ParamsOnly = a.Preview,
                                       .ReadMetadata = true,
                                       .InvertCMYK = true,
                                       .ReadICCProfile = true,
                                       .MaxRows = 40,
                                       .NativePixelFormat = true,
                                       .Progress = &a.Progress});
       }},
      {"jpeg/pillow/hopper_gray.jpg",
       [](TArgs& a) {
         std::unique_ptr<TIEGenericJPEG> engine;
         a.Count = ReadJpegFromStream(a.Stream, nullptr, a.Bitmap, a.Params, a.Progress, a.Preview, true,
                                      false, false, false, false, -1, true, engine, true);
         // Folds whether an engine was handed back into the compared count: 1 becomes 1001 if the
         // pointer is set. The record form does the same, so keeping the engine in just one form
         // fails the test.
         if (engine) a.Count += 1000;
       },
       [](TArgs& a) {
         std::unique_ptr<TIEGenericJPEG> engine;
         a.Count = ReadJpegFromStream(a.Stream, a.Bitmap, a.Params,
                                      {.ParamsOnly = a.Preview,
                                       .RawColor = true,
                                       .ReleaseColorTransform = false,
                                       .NativePixelFormat = true,
                                       .Progress = &a.Progress,
                                       .Engine = &engine,
                                       .KeepEngine = true});
         if (engine) a.Count += 1000;
       }},
      {"tiff/pillow/copyleft.tiff",
       [](TArgs& a) {
         ReadTIFFStream(a.Bitmap, a.Stream, a.Count, a.Params, a.Progress, a.Preview, a.Mask, true, false,
                        false, false);
       },
       [](TArgs& a) {
         // Count and mask go in as pointers here, where the long form takes them by reference.
         // Both end in the same variables.
         ReadTIFFStream(a.Stream, a.Bitmap, a.Params,
                        {.Preview = a.Preview,
                         .Progress = &a.Progress,
                         .PageCount = &a.Count,
                         .AlphaChannel = &a.Mask,
                         .TranslateBase = true});
       }},
      {"bmp/bmpsuite/q/rgba32-2.bmp",
       [](TArgs& a) {
         ReadBMPStream(a.Stream, a.Bitmap, 0, a.Params, a.Progress, a.Preview, false, a.Mask, false);
       },
       [](TArgs& a) {
         ReadBMPStream(a.Stream, a.Bitmap, a.Params,
                       {.ParamsOnly = a.Preview, .Progress = &a.Progress, .AlphaMask = &a.Mask});
       }},
      {"ico/pillow/hopper.ico",
       [](TArgs& a) {
         ReadICOStream(a.Stream, a.Bitmap, a.Params, a.Preview, a.Progress, a.Mask, false, ieLargeIconCrop);
       },
       [](TArgs& a) {
         ReadICOStream(a.Stream, a.Bitmap, a.Params,
                       {.ParamsOnly = a.Preview,
                        .Progress = &a.Progress,
                        .AlphaMask = &a.Mask,
                        .LargeIconCheck = ieLargeIconCrop});
       }},
      {"ico/pillow/deerstalker.cur",
       [](TArgs& a) { ReadCURStream(a.Stream, a.Bitmap, a.Params, false, a.Mask, a.Progress, a.Preview); },
       [](TArgs& a) {
         ReadCURStream(a.Stream, a.Bitmap, a.Params,
                       {.ParamsOnly = a.Preview, .Progress = &a.Progress, .AlphaMask = &a.Mask});
       }},
      {"gif/pillow/first_frame_transparency.gif",
       [](TArgs& a) {
         ReadGIFStream(a.Stream, a.Bitmap, a.Count, a.Params, a.Progress, a.Preview, a.Mask, false);
       },
       [](TArgs& a) {
         ReadGIFStream(a.Stream, a.Bitmap, a.Params,
                       {.ParamsOnly = a.Preview,
                        .Progress = &a.Progress,
                        .FrameCount = &a.Count,
                        .AlphaMask = &a.Mask});
       }},
  };
  for (const TCase& c : cases) {
    const pixtest::TBytes file =
        pixtest::ReadFileBytes(fs::path(PIXMORA_TESTS_DIR) / "data" / "samples" / c.File);
    // Stops the test at once, because a missing sample would otherwise look like a reader failure.
    ASSERT_FALSE(file.empty()) << c.File;
    for (bool preview : {false, true}) {
      SCOPED_TRACE(std::string(c.File) + (preview ? " (parameters only)" : ""));
      // The long form is the reference, and the record form has to reproduce it.
      const TOutcome want = ReadWith(file, c.Long, preview), got = ReadWith(file, c.Record, preview);
      // Two reads that fail alike would compare equal, so the reference must first prove it
      // succeeded and found a width.
      EXPECT_FALSE(want.Aborting);
      EXPECT_GT(want.Width, 0);
      EXPECT_EQ(got.Aborting, want.Aborting);
      EXPECT_EQ(got.Width, want.Width);
      EXPECT_EQ(got.Height, want.Height);
      EXPECT_EQ(got.Count, want.Count);
      EXPECT_EQ(got.Format, want.Format);
      EXPECT_EQ(got.Pixels.size(), want.Pixels.size());
      // Compared inside EXPECT_TRUE so that a mismatch doesn't print whole pixel buffers. The size
      // check before it reports the useful numbers.
      EXPECT_TRUE(got.Pixels == want.Pixels);
      EXPECT_TRUE(got.Mask == want.Mask);
      // Works in both directions: a full read must deliver pixels, and a parameters-only read must
      // deliver none.
      EXPECT_EQ(want.Pixels.empty(), preview);
    }
  }
}

} // namespace
