// Camera RAW through libraw: the decoder's argument list, developed DNGs against dcraw_emu with the
// same flags, the camera samples' metadata and previews, the parameters the Exif-thumbnail modes
// change, libraw's records and the engine choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/extra/raw.h"
#include "codecs/extra/raw_internal.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "extra_test_support.h"
#include "io/detect.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/raised_message.h"

using namespace extratest;

namespace {

// One read's inputs and results together. Params works in both directions: a test sets the options
// before the read, and the decoder writes its findings into the same object. Aborting and Reason
// are filled through the pointers in the TProgressRec that ReadBytes builds, so the object has to
// stay in place until the read returns.
struct TRawRead {
  TIEBitmap Bitmap;
  TIOParams Params;
  bool Aborting = false;
  std::string Reason;
  bool Ok = false;
  std::vector<int32_t> Progress;
};

class RawTest : public TExtraCodecTest {
protected:
  // The engine choice is a process-wide setting and most tests below change it. Putting it back to
  // automatic here, also after a failed assertion, keeps a test from inheriting the engine its
  // predecessor left behind.
  void TearDown() override {
    GetGlobalSettings()->SetCameraRawEngine(ieenAuto);
    TExtraCodecTest::TearDown();
  }
  // DNG files made by tifffile, "name:orientation[:preview WxH[:sensor WxH]]" each, in one run.
  std::vector<std::string> Dngs(const std::vector<std::string>& Specs) {
    // Each spec is split at its first colon: "large.dng:6::1800x1600" becomes the path
    // Tmp("large.dng") followed by ":6::1800x1600", the empty field meaning no preview. A spec
    // without a colon would throw from substr. The paths come back in the order of the specs,
    // which the tests rely on when they index them.
    std::vector<std::string> args{pixtest::ReferencePython(), std::string(PIXMORA_TESTS_DIR) + "/codecs_extra/raw_dng.py"};
    std::vector<std::string> paths;
    for (const std::string& s : Specs) {
      const size_t colon = s.find(':');
      paths.push_back(Tmp(s.substr(0, colon)));
      args.push_back(paths.back() + s.substr(colon));
    }
    // EXPECT instead of ASSERT, since the fatal form can only be used in functions returning void.
    // A failed run still returns the paths, and the reads after it then fail too.
    EXPECT_TRUE(pixtest::Succeeded(pixtest::RunTool(args)));
    return paths;
  }
  // dcraw_emu's development of File with Flags, as PPM samples.
  TRefImage Dcraw(const std::string& File, std::vector<std::string> Flags) {
    // The words after Flags send the picture to standard output, so r.Out holds the whole PPM and
    // nothing has to be cleaned up. ParseRef turns it into samples for SamePixels.
    std::vector<std::string> args{"dcraw_emu"};
    args.insert(args.end(), Flags.begin(), Flags.end());
    args.insert(args.end(), {"-Z", "-", File});
    const pixtest::TToolResult r = pixtest::RunTool(args);
    EXPECT_TRUE(pixtest::Succeeded(r));
    return ParseRef(std::vector<uint8_t>(r.Out.begin(), r.Out.end()));
  }
  // Reads the file into memory first, so what the decoder sees here is a memory stream.
  // DevelopmentIsTheSameFromEveryStreamIntoEveryStorage covers file streams.
  static void Read(TRawRead& R, const std::string& File, bool Preview = false) {
    ReadBytes(R, Bytes(File), Preview);
  }
  // Does the work for Read and also takes cut or made-up data. It is static and returns nothing:
  // the outcome goes into R.Ok, and an exception from the decoder passes through to the caller,
  // which the test for the missing library depends on.
  static void ReadBytes(TRawRead& R, const std::vector<uint8_t>& Data, bool Preview = false) {
    auto ms = Mem(Data);
    TProgressRec rec;
    // The record only points into R, and the progress handler appends to R.Progress by reference.
    // All of it is used during the ReadRAWStream call alone, while both R and rec are alive.
    rec.Aborting = &R.Aborting;
    rec.Reason = &R.Reason;
    rec.OnProgress = [&R](TObject*, int32_t p) { R.Progress.push_back(p); };
    R.Ok = ReadRAWStream(ms.get(), &R.Bitmap, &R.Params, rec, Preview);
  }
};

// Every sample of the bitmap equals the reference's (8-bit RGB or 16-bit RGB).
::testing::AssertionResult SamePixels(TIEBitmap& B, const TRefImage& Ref) {
  // A reference that failed to parse counts as a difference, so a broken dcraw_emu run can't pass
  // as a match. The sizes are compared next because the loops index both pictures by the bitmap's
  // width and height.
  if (!Ref.Valid() || Ref.Channels != 3) return ::testing::AssertionFailure() << "no reference";
  if (B.Width() != Ref.Width || B.Height() != Ref.Height)
    return ::testing::AssertionFailure() << "size " << B.Width() << "x" << B.Height() << " against " << Ref.Width
                                         << "x" << Ref.Height;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      int32_t px[3];
      // Every format other than ie48RGB is read as TRGB, three bytes a pixel, so callers have to
      // pass a 24-bit or 48-bit bitmap. The members are picked by name to put them in the
      // reference's order of red, green, blue.
      if (B.PixelFormat() == ie48RGB) {
        const TRGB48 c = static_cast<TRGB48*>(B.GetScanLine(y))[x];
        px[0] = c.r, px[1] = c.g, px[2] = c.b;
      } else {
        const TRGB c = static_cast<TRGB*>(B.GetScanLine(y))[x];
        px[0] = c.r, px[1] = c.g, px[2] = c.b;
      }
      for (int32_t c = 0; c < 3; ++c)
        if (px[c] != Ref.At(x, y, c))
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << " channel " << c << ": " << px[c]
                                               << " against " << Ref.At(x, y, c);
    }
  return ::testing::AssertionSuccess();
}

// The parameters of the legacy cases start from: no quick interpolation, no orientation.
void LegacyBase(TIOParams& p) {
  // With these three off the argument list is just "-t", "0" between its two markers, so each case
  // shows exactly the words its own option adds. It has to run before the case's Setup, which may
  // turn the same options on again.
  p.SetRAW_QuickInterpolate(false);
  p.SetEnableAdjustOrientation(false);
  p.SetNativePixelFormat(false);
}

// Compares whole lists, so the order of the words is fixed as well as their presence. The extra
// words come last before the closing marker, after "-t 0".
TEST_F(RawTest, LegacyArgumentsFollowTheParameters) {
  struct TCase {
    const char* Name;
    std::function<void(TIOParams&)> Setup;
    bool Preview;
    std::vector<std::string> Expected;
  };
  // The extra parameters are split at every single space: "-H  2" with two spaces gives "-H", an
  // empty word and "2". The empty word is kept in the list. The preview case shows that
  // identifying drops the development options: half size is set, yet only "-i" appears.
  const std::vector<TCase> cases = {
      {"half size only", [](TIOParams& p) { p.SetRAW_HalfSize(true); }, false,
       {"par.000", "-h", "-t", "0", "par.111"}},
      {"two words", [](TIOParams& p) { p.SetRAW_ExtraParams("-H 2"); }, false,
       {"par.000", "-t", "0", "-H", "2", "par.111"}},
      {"two spaces", [](TIOParams& p) { p.SetRAW_ExtraParams("-H  2"); }, false,
       {"par.000", "-t", "0", "-H", "", "2", "par.111"}},
      {"adobe", [](TIOParams& p) { p.SetRAW_OutputColorSpace(iercsADOBE); }, false,
       {"par.000", "-o", "2", "-t", "0", "par.111"}},
      {"white balance",
       [](TIOParams& p) {
         // The four multipliers are written in their shortest form, 2 as "2" and 1.5 as "1.5", in
         // index order after a single "-r".
         const double wb[4] = {2, 1, 1.5, 1};
         for (int32_t i = 0; i < 4; ++i)
           p.SetRAW_UserWhiteBalance(i, wb[i]);
       },
       false, {"par.000", "-r", "2", "1", "1.5", "1", "-t", "0", "par.111"}},
      {"everything",
       [](TIOParams& p) {
         // With orientation on, "-t 0" disappears. Two options gain a second number that no setter
         // gives here: gamma 2.4 becomes "-g 2.4 4.5", and red scale 1.25 becomes "-C 1.25 1".
         p.SetNativePixelFormat(true);
         p.SetRAW_QuickInterpolate(true);
         p.SetRAW_UseAutoWB(true);
         p.SetRAW_UseCameraWB(true);
         p.SetRAW_Bright(1.5);
         p.SetRAW_Gamma(2.4);
         p.SetRAW_RedScale(1.25);
         p.SetRAW_FourColorRGB(true);
         p.SetEnableAdjustOrientation(true);
       },
       false, {"par.000", "-6", "-q", "0", "-a", "-w", "-b", "1.5", "-g", "2.4", "4.5", "-C", "1.25", "1", "-f", "par.111"}},
      {"preview", [](TIOParams& p) { p.SetRAW_HalfSize(true); }, true, {"par.000", "-i", "par.111"}},
  };
  for (const TCase& c : cases) {
    TIOParams p;
    LegacyBase(p);
    c.Setup(p);
    EXPECT_EQ(IERAWLegacyArguments(&p, c.Preview), c.Expected) << c.Name;
  }
}

// The counterpart of the test above: it feeds word lists to IERAWApplyArguments and looks at the
// libraw fields and the request that come out.
TEST_F(RawTest, ArgumentsMapOntoLibrawOrAreRefused) {
  struct TCase {
    std::vector<std::string> Args;
    std::function<bool(const libraw_output_params_t&, const TIERAWRequest&)> Check; // null: refused
  };
  using P = libraw_output_params_t;
  using R = TIERAWRequest;
  // Gamma is stored inverted, so "-g 2.4 4.5" must give gamm[0] = 1/2.4, about 0.4167, with 4.5
  // unchanged. "-C 2 0.5" must end as 0.5 and 2, the reciprocals. An empty word is skipped.
  // Refused are an unknown letter, a missing or non-numeric value, file names for "-o" and "-P", a
  // quality of 99, a scale of zero, and a list lacking either marker.
  const std::vector<TCase> cases = {
      {{"par.000", "-g", "2.4", "4.5", "par.111"},
       [](const P& p, const R&) { return std::abs(p.gamm[0] - 1 / 2.4) < 1e-12 && p.gamm[1] == 4.5; }},
      {{"par.000", "-C", "2", "0.5", "par.111"}, [](const P& p, const R&) { return p.aber[0] == 0.5 && p.aber[2] == 2; }},
      {{"par.000", "-r", "2", "1", "1.5", "1", "par.111"},
       [](const P& p, const R&) { return p.user_mul[0] == 2 && p.user_mul[2] == 1.5f && p.user_mul[3] == 1; }},
      {{"par.000", "", "-6", "-h", "-o", "4", "-H", "3", "par.111"},
       [](const P& p, const R&) { return p.output_bps == 16 && p.half_size && p.output_color == 4 && p.highlight == 3; }},
      {{"par.000", "-i", "-e", "par.111"}, [](const P&, const R& r) { return r.IdentifyOnly && r.Thumbnail; }},
      {{"par.000", "-X", "par.111"}, nullptr},
      {{"par.000", "-b", "par.111"}, nullptr},
      {{"par.000", "-b", "bright", "par.111"}, nullptr},
      {{"par.000", "-o", "profile.icc", "par.111"}, nullptr},
      {{"par.000", "-P", "dead.txt", "par.111"}, nullptr},
      {{"par.000", "-q", "99", "par.111"}, nullptr},
      {{"par.000", "-C", "0", "1", "par.111"}, nullptr},
      {{"-h", "par.111"}, nullptr},
      {{"par.000", "-h"}, nullptr},
  };
  for (const TCase& c : cases) {
    // A new LibRaw and request for each case, so a field set by one list can't satisfy the check
    // of the next.
    LibRaw raw;
    TIERAWRequest request;
    std::string joined;
    // The brackets make an empty word visible in a failure message.
    for (const std::string& a : c.Args)
      joined += "[" + a + "]";
    // A null Check marks a list that must raise EIERAWException. The fields are not looked at
    // after a refusal, so this says nothing about what a refused list leaves in them.
    if (!c.Check) {
      EXPECT_THROW(IERAWApplyArguments(c.Args, raw.imgdata.params, request), EIERAWException) << joined;
      continue;
    }
    IERAWApplyArguments(c.Args, raw.imgdata.params, request);
    EXPECT_TRUE(c.Check(raw.imgdata.params, request)) << joined;
  }
}

// The same DNG is developed twice, by ReadRAWStream with parameters and by dcraw_emu with the
// flags those parameters should amount to, and the two results have to agree sample for sample.
TEST_F(RawTest, DNGsDevelopLikeDcrawWithTheSameFlags) {
  ASSERT_TRUE(pixtest::ToolAvailable("dcraw_emu", "libraw-bin"));
  const std::vector<std::string> files = Dngs({"plain.dng:1", "turned.dng:6"});
  struct TCase {
    const char* Name;
    TIEImagingEngine Engine;
    int32_t File;
    std::function<void(TIOParams&)> Setup;
    std::vector<std::string> Flags;
  };
  const auto none = [](TIOParams&) {};
  // File indexes the list above: 0 is upright, 1 carries orientation 6. dcraw_emu turns a picture
  // by its own orientation unless told "-t 0", which is why the legacy orientation case has no
  // flags at all and the upright ones do. The automatic cases expect quick interpolation and gamma
  // 2.222 without any setup.
  const std::vector<TCase> cases = {
      {"plain", ieenLegacy, 0, none, {"-t", "0"}},
      {"half size", ieenLegacy, 0, [](TIOParams& p) { p.SetRAW_HalfSize(true); }, {"-h", "-t", "0"}},
      {"16 bits", ieenLegacy, 0, [](TIOParams& p) { p.SetNativePixelFormat(true); }, {"-6", "-t", "0"}},
      {"quick", ieenLegacy, 0, [](TIOParams& p) { p.SetRAW_QuickInterpolate(true); }, {"-q", "0", "-t", "0"}},
      {"camera balance and brightness", ieenLegacy, 0,
       [](TIOParams& p) {
         p.SetRAW_UseCameraWB(true);
         p.SetRAW_Bright(1.5);
       },
       {"-w", "-b", "1.5", "-t", "0"}},
      {"gamma", ieenLegacy, 0, [](TIOParams& p) { p.SetRAW_Gamma(2.4); }, {"-g", "2.4", "4.5", "-t", "0"}},
      {"adobe", ieenLegacy, 0, [](TIOParams& p) { p.SetRAW_OutputColorSpace(iercsADOBE); }, {"-o", "2", "-t", "0"}},
      {"user balance", ieenLegacy, 0,
       [](TIOParams& p) {
         const double wb[4] = {2, 1, 1.5, 1};
         for (int32_t i = 0; i < 4; ++i)
           p.SetRAW_UserWhiteBalance(i, wb[i]);
       },
       {"-r", "2", "1", "1.5", "1", "-t", "0"}},
      {"extra words", ieenLegacy, 0, [](TIOParams& p) { p.SetRAW_ExtraParams("-H 2 -q 3"); },
       {"-t", "0", "-H", "2", "-q", "3"}},
      {"orientation", ieenLegacy, 1, [](TIOParams& p) { p.SetEnableAdjustOrientation(true); }, {}},
      {"automatic", ieenAuto, 0, none, {"-q", "0", "-g", "2.222", "4.5", "-t", "0"}},
      {"automatic, 16 bits, turned", ieenAuto, 1,
       [](TIOParams& p) {
         p.SetNativePixelFormat(true);
         p.SetEnableAdjustOrientation(true);
       },
       {"-6", "-q", "0", "-g", "2.222", "4.5"}},
  };
  for (const TCase& c : cases) {
    GetGlobalSettings()->SetCameraRawEngine(c.Engine);
    TRawRead r;
    // Only the legacy cases start from the reduced base. The automatic ones keep the defaults of
    // TIOParams, because those defaults are part of what their flags describe.
    if (c.Engine == ieenLegacy) LegacyBase(r.Params);
    c.Setup(r.Params);
    Read(r, files[size_t(c.File)]);
    // Fatal, since after a failed read the bitmap comparisons below would only add noise to the
    // reason printed here.
    ASSERT_TRUE(r.Ok) << c.Name << ": " << r.Reason;
    EXPECT_FALSE(r.Aborting) << c.Name;
    EXPECT_EQ(r.Bitmap.PixelFormat(), r.Params.NativePixelFormat() ? ie48RGB : ie24RGB) << c.Name;
    EXPECT_TRUE(SamePixels(r.Bitmap, Dcraw(files[size_t(c.File)], c.Flags))) << c.Name;
    // Checked after any turning: the width in the parameters has to be that of the final bitmap,
    // not of the sensor.
    EXPECT_EQ(r.Params.Width(), r.Bitmap.Width()) << c.Name;
    EXPECT_EQ(r.Params.RAW_Camera(), "Pixmora TestCam 1 tifffile.py") << c.Name;
    EXPECT_EQ(r.Params.FileType(), iofRAW) << c.Name;
    // Fatal because back() on an empty vector is undefined. The last progress value must be
    // exactly 100.
    ASSERT_FALSE(r.Progress.empty()) << c.Name;
    EXPECT_EQ(r.Progress.back(), 100) << c.Name;
  }
}

// A camera-sized picture gets its storage before the development when the bitmap is empty: the
// result is the same, and a failed development leaves no storage behind and no image lost.
TEST_F(RawTest, LargeDevelopmentsFillANewBitmapOrKeepTheOldImage) {
  ASSERT_TRUE(pixtest::ToolAvailable("dcraw_emu", "libraw-bin"));
  // 1800 x 1600 samples with orientation 6 and no preview. The quarter turn swaps the sides, hence
  // the width of 1600 expected below.
  const std::vector<std::string> files = Dngs({"large.dng:6::1800x1600"});
  const std::vector<uint8_t> whole = Bytes(files[0]);
  for (TIEImagingEngine engine : {ieenLegacy, ieenAuto}) {
    GetGlobalSettings()->SetCameraRawEngine(engine);
    TRawRead r;
    r.Params.SetEnableAdjustOrientation(true);
    r.Params.SetRAW_QuickInterpolate(true);
    Read(r, files[0]);
    ASSERT_TRUE(r.Ok) << engine << ": " << r.Reason;
    EXPECT_EQ(r.Bitmap.Width(), 1600) << engine;
    // The legacy engine leaves libraw's own gamma; the automatic one passes the parameters' 2.222.
    const std::vector<std::string> flags = engine == ieenLegacy
                                               ? std::vector<std::string>{"-q", "0"}
                                               : std::vector<std::string>{"-q", "0", "-g", "2.222", "4.5"};
    EXPECT_TRUE(SamePixels(r.Bitmap, Dcraw(files[0], flags))) << engine;

    // The sensor data cut short: refused, whatever the bitmap held.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 2 / 3));
    for (bool holding : {false, true}) {
      TIEBitmap b;
      if (holding) {
        // The old image is a 10 x 10 bitmap with a marked last pixel. Size and mark together show
        // that the picture was neither reallocated nor overwritten by the failed read.
        b.Allocate(10, 10, ie24RGB);
        TRGB c{};
        c.r = 0x56;
        b.SetPixels_ie24RGB(9, 9, c);
      }
      TIOParams p;
      p.SetEnableAdjustOrientation(true);
      bool aborting = false;
      TProgressRec rec;
      rec.Aborting = &aborting;
      auto ms = Mem(cut);
      EXPECT_FALSE(ReadRAWStream(ms.get(), &b, &p, rec, false)) << engine;
      if (holding) {
        ASSERT_EQ(b.Width(), 10) << engine;
        EXPECT_EQ(b.GetPixels_ie24RGB(9, 9).r, 0x56) << engine;
      } else {
        // A bitmap that was empty before the read must be empty after it, even if storage had been
        // set aside for the large picture.
        EXPECT_TRUE(b.IsEmpty()) << engine;
      }
    }
  }
}

// A memory stream whose reads go through its own Read: the reader must not take its bytes in place.
class TReadCountingStream : public TMemoryStream {
public:
  // Counts the call and then behaves as the base class does. A reader that took the memory
  // directly would leave Reads at zero.
  int64_t Read(void* Buffer, int64_t Count) override {
    ++Reads;
    return TMemoryStream::Read(Buffer, Count);
  }
  int32_t Reads = 0;
};

// Runs both engines at both depths, each from two kinds of stream into two kinds of bitmap
// storage. The results are compared with one reference for each engine and depth.
TEST_F(RawTest, DevelopmentIsTheSameFromEveryStreamIntoEveryStorage) {
  const std::vector<std::string> files = Dngs({"streams.dng:6"});
  const std::vector<uint8_t> data = Bytes(files[0]);
  for (TIEImagingEngine engine : {ieenLegacy, ieenAuto})
    for (bool native : {false, true}) {
      GetGlobalSettings()->SetCameraRawEngine(engine);
      // Shared by the reference and the four reads compared with it, so they can differ only in
      // stream and storage.
      const auto setup = [&](TIOParams& p) {
        p.SetNativePixelFormat(native);
        p.SetEnableAdjustOrientation(true);
      };
      // The reference: a plain memory stream into a memory bitmap (checked against dcraw above).
      TRawRead ref;
      setup(ref.Params);
      Read(ref, files[0]);
      ASSERT_TRUE(ref.Ok) << ref.Reason;
      for (int32_t from = 0; from < 2; ++from)
        for (bool onDisk : {false, true}) {
          const std::string name = std::string(engine == ieenLegacy ? "legacy" : "automatic") +
                                   (native ? ", 16 bits" : ", 8 bits") + (from ? ", derived stream" : ", file") +
                                   (onDisk ? ", file-stored bitmap" : "");
          std::unique_ptr<TStream> s;
          if (from == 0) {
            s = std::make_unique<TFileStream>(files[0], fmOpenRead);
          } else {
            auto c = std::make_unique<TReadCountingStream>();
            c->WriteBuffer(data.data(), int64_t(data.size()));
            // Writing left the position at the end, and the read has to start at the first byte.
            c->SetPosition(0);
            s = std::move(c);
          }
          TIEBitmap b;
          // A threshold of one byte pushes the bitmap into file storage. The check of Location
          // below proves that it took effect, without which the on-disk half would silently repeat
          // the memory half.
          if (onDisk) b.SetMinFileSize(1);
          TIOParams p;
          setup(p);
          bool aborting = false;
          std::string reason;
          TProgressRec rec;
          rec.Aborting = &aborting;
          rec.Reason = &reason;
          ASSERT_TRUE(ReadRAWStream(s.get(), &b, &p, rec, false)) << name << ": " << reason;
          EXPECT_EQ(b.Location(), onDisk ? ieFile : ieMemory) << name;
          // Format and size are settled first with fatal checks, because the row comparison reads
          // the same number of bytes from both bitmaps.
          ASSERT_EQ(b.PixelFormat(), ref.Bitmap.PixelFormat()) << name;
          ASSERT_EQ(b.Width(), ref.Bitmap.Width()) << name;
          ASSERT_EQ(b.Height(), ref.Bitmap.Height()) << name;
          // Counts the pixels only, leaving out any padding at the end of a row, whose bytes carry
          // no meaning. The turned 64 x 48 picture is 48 wide: 144 bytes a row at 8 bits, 288 at
          // 16.
          const size_t rowBytes = size_t(b.Width()) * (native ? 6 : 3);
          for (int32_t y = 0; y < b.Height(); ++y) {
            ASSERT_EQ(std::memcmp(b.GetScanLine(y), ref.Bitmap.GetScanLine(y), rowBytes), 0) << name << ", row " << y;
          }
          if (from == 1) {
            // The cast is valid because from == 1 built this very type above.
            EXPECT_GT(static_cast<TReadCountingStream*>(s.get())->Reads, 0) << name;
          }
        }
    }
}

// With Preview set the read succeeds with an empty bitmap, so success here must not be taken to
// mean there is a picture. Size and camera names still have to be those of a full read.
TEST_F(RawTest, PreviewFillsTheInformationAndLeavesTheBitmap) {
  const std::vector<std::string> files = Dngs({"info.dng:1"});
  for (TIEImagingEngine engine : {ieenLegacy, ieenAuto}) {
    GetGlobalSettings()->SetCameraRawEngine(engine);
    TRawRead r;
    r.Params.SetNativePixelFormat(true);
    Read(r, files[0], true);
    EXPECT_TRUE(r.Ok) << engine;
    EXPECT_TRUE(r.Bitmap.IsEmpty()) << engine;
    EXPECT_EQ(r.Params.Width(), 64) << engine;
    EXPECT_EQ(r.Params.Height(), 48) << engine;
    EXPECT_EQ(r.Params.ImageCount(), 1) << engine;
    EXPECT_EQ(r.Params.SamplesPerPixel(), 3) << engine;
    EXPECT_EQ(r.Params.RAW_Camera(), "Pixmora TestCam 1 tifffile.py") << engine;
    EXPECT_EQ(r.Params.EXIF_Make(), "Pixmora") << engine;
  }
}

// The samples are refused for want of a picture, yet the metadata found before the failure must
// stay in the parameters. exiftool supplies the expected maker names.
TEST_F(RawTest, CameraSamplesGiveTheirMetadataAndFailCleanlyWithoutSensorData) {
  ASSERT_TRUE(pixtest::ToolAvailable("exiftool", "libimage-exiftool-perl"));
  const std::vector<std::string> names = {"CanonRaw.cr2", "CanonRaw.crw", "KyoceraRaw.raw", "Minolta.mrw",
                                          "Nikon.nef",    "PhaseOne.iiq", "SigmaDP2.x3f"};
  // With "-T" exiftool prints one tab-separated row for each file, in argument order. The loop
  // below pairs rows with names by position, so both have to walk the same list.
  std::vector<std::string> args{"exiftool", "-T", "-Make", "-Model"};
  for (const std::string& n : names)
    args.push_back(Sample("raw/exiftool/" + n));
  const pixtest::TToolResult tool = pixtest::RunTool(args);
  ASSERT_TRUE(pixtest::Succeeded(tool));
  std::istringstream lines(tool.Out);
  for (const std::string& n : names) {
    std::string line;
    std::getline(lines, line);
    // The first column, up to the tab, is the make. The model column isn't compared.
    const std::string make = line.substr(0, line.find('\t'));
    for (TIEImagingEngine engine : {ieenLegacy, ieenAuto}) {
      GetGlobalSettings()->SetCameraRawEngine(engine);
      TRawRead r;
      Read(r, Sample("raw/exiftool/" + n));
      EXPECT_FALSE(r.Ok) << n;
      EXPECT_TRUE(r.Aborting) << n;
      EXPECT_FALSE(r.Reason.empty()) << n;
      // The expected camera name ends in a space, which is part of the value: make and model are
      // followed by an empty last piece.
      if (n == "KyoceraRaw.raw") {
        // No Exif block: libraw's names only.
        EXPECT_EQ(r.Params.RAW_Camera(), "Contax N Digital ") << engine;
      } else {
        EXPECT_EQ(r.Params.EXIF_Make(), make) << n << " " << engine;
      }
    }
  }
}

// The preview stands in for the picture only if it reaches both minimum sides. Otherwise the
// mosaic is developed, and the resulting size tells which way was taken.
TEST_F(RawTest, EmbeddedPreviewHonoursTheMinimumSizeAndTheOrientation) {
  // A 40 x 30 preview in front of the 64 x 48 mosaic; the second file says orientation 6.
  const std::vector<std::string> files = Dngs({"preview.dng:1:40x30", "preview6.dng:6:40x30"});
  struct TCase {
    int32_t File, MinW, MinH;
    bool Orient;
    int32_t ExpectW, ExpectH; // the preview's size, or the developed image's
  };
  // The limits are inclusive: a minimum of 40 x 30 accepts the 40 x 30 preview, while 40 x 31
  // rejects it for one missing row and yields the 64 x 48 development. With orientation 6 the
  // preview is turned to 30 x 40 only when adjustment is enabled.
  const TCase cases[] = {
      {0, 20, 16, false, 40, 30}, {0, 40, 30, false, 40, 30}, {0, 40, 31, false, 64, 48},
      {0, 20, 200, false, 64, 48}, {1, 20, 16, true, 30, 40}, {1, 20, 16, false, 40, 30},
  };
  for (const TCase& c : cases) {
    TRawRead r;
    r.Params.SetRAW_GetEmbeddedJpeg(true);
    r.Params.SetRAW_EmbeddedJpegMinWidth(c.MinW);
    r.Params.SetRAW_EmbeddedJpegMinHeight(c.MinH);
    r.Params.SetEnableAdjustOrientation(c.Orient);
    Read(r, files[size_t(c.File)]);
    const std::string name = std::to_string(c.File) + ": " + std::to_string(c.MinW) + "x" + std::to_string(c.MinH);
    ASSERT_TRUE(r.Ok) << name << ": " << r.Reason;
    EXPECT_EQ(r.Bitmap.Width(), c.ExpectW) << name;
    EXPECT_EQ(r.Bitmap.Height(), c.ExpectH) << name;
    EXPECT_EQ(r.Params.Width(), c.ExpectW) << name;
  }
  // The preview's pixels come through unchanged: red runs along x, green along y.
  TRawRead thumb;
  thumb.Params.SetGetThumbnail(true);
  Read(thumb, files[0]);
  ASSERT_TRUE(thumb.Ok) << thumb.Reason;
  // The last pixel of the 40 x 30 preview, x 39 and y 29. Its first member is 273 + 377 = 650, and
  // 650 mod 256 = 138. With x and y exchanged it would be 710 mod 256 = 198, so a transposed
  // picture fails.
  EXPECT_EQ(static_cast<TRGB*>(thumb.Bitmap.GetScanLine(29))[39], (TRGB{uint8_t((39 * 7 + 29 * 13) % 256), 255, 255}));
}

TEST_F(RawTest, AThumbnailIsTakenOnlyWhenItFillsTheLoadSize) {
  // The 40 x 30 preview stands for the picture when the thumbnail asked for is no larger; for a
  // larger one the mosaic is developed (at half size, as a sized load asks).
  const std::vector<std::string> files = Dngs({"small_preview.dng:1:40x30"});
  // Reaching one side is enough here: for a 40 x 40 cell the 40 x 30 preview already fills the
  // width. At 60 x 45 it reaches neither side, so the 64 x 48 mosaic is developed at half size to
  // 32 x 24. A size of 0 x 0 sets no demand.
  struct TCase {
    int32_t MinW, MinH, ExpectW, ExpectH;
  } cases[] = {{0, 0, 40, 30}, {40, 40, 40, 30}, {30, 30, 40, 30}, {60, 45, 32, 24}, {130, 130, 32, 24}};
  for (const TCase& c : cases) {
    TRawRead r;
    r.Params.OptimizeLoadingParams(c.MinW, c.MinH, true);
    r.Params.SetGetThumbnail(true);
    r.Params.SetEnableAdjustOrientation(false);
    Read(r, files[0]);
    const std::string name = std::to_string(c.MinW) + "x" + std::to_string(c.MinH);
    ASSERT_TRUE(r.Ok) << name << ": " << r.Reason;
    EXPECT_EQ(r.Bitmap.Width(), c.ExpectW) << name;
    EXPECT_EQ(r.Bitmap.Height(), c.ExpectH) << name;
  }
}

// Development and preview can each be present or useless here, and the test fixes which
// combination gives a picture. A full load never settles for the preview, even when development is
// impossible.
TEST_F(RawTest, SensorDataCutOffFailsFastAndAThumbnailFallsBackToThePreview) {
  // 2000 x 1500 mosaics of 6 MB cut after 30000 bytes: the headers and the 40 x 30 preview stay.
  const std::vector<std::string> files =
      Dngs({"cut_preview.dng:1:40x30:2000x1500", "cut_bare.dng:1::2000x1500"});
  std::vector<std::vector<uint8_t>> cut;
  for (const std::string& f : files) {
    std::vector<uint8_t> b = Bytes(f);
    // 2000 x 1500 samples of two bytes are 6,000,000 bytes, so the file with its headers must be
    // larger. This proves that the 30000 bytes kept below end inside the sensor data.
    ASSERT_GT(b.size(), 6000000u);
    b.resize(30000);
    cut.push_back(std::move(b));
  }
  // Compared word for word with the reason from both engines, and again for the camera samples
  // further down.
  const std::string cutOff = "Camera RAW: the sensor data is cut off";
  // How the file is loaded: in full, as a thumbnail, or reduced to a thumbnail view's cell (the
  // preview allowed, no thumbnail asked for). The preview is smaller than the cell: development
  // is tried first.
  enum TMode { Full, Thumbnail, Reduced };
  struct TCase {
    size_t File;
    TMode Mode;
    bool ExpectOk; // else the reason is cutOff
  } cases[] = {{0, Thumbnail, true},  {0, Reduced, true},  {0, Full, false},
               {1, Thumbnail, false}, {1, Reduced, false}, {1, Full, false}};
  for (TIEImagingEngine engine : {ieenAuto, ieenLegacy}) {
    GetGlobalSettings()->SetCameraRawEngine(engine);
    for (const TCase& c : cases) {
      const std::string name = std::to_string(c.File) + " mode " + std::to_string(int(c.Mode)) + " engine " +
                               std::to_string(engine);
      TRawRead r;
      // The 130 x 130 cell is larger than the 40 x 30 preview. With intact data that size leads to
      // development, as the test before shows, so a 40 x 30 result here can only come from falling
      // back.
      if (c.Mode != Full) r.Params.OptimizeLoadingParams(130, 130, c.Mode == Thumbnail);
      r.Params.SetGetThumbnail(c.Mode == Thumbnail);
      r.Params.SetEnableAdjustOrientation(false);
      ReadBytes(r, cut[c.File]);
      EXPECT_EQ(r.Ok, c.ExpectOk) << name << ": " << r.Reason;
      // The refused cases end here, before the pixel checks, which would otherwise read scan lines
      // of a bitmap without a picture.
      if (!c.ExpectOk) {
        EXPECT_TRUE(r.Aborting) << name;
        EXPECT_EQ(r.Reason, cutOff) << name;
        continue;
      }
      ASSERT_EQ(r.Bitmap.Width(), 40) << name;
      ASSERT_EQ(r.Bitmap.Height(), 30) << name;
      EXPECT_EQ(r.Params.Width(), 40) << name;
      // The preview's own pixels, not a blank picture: red runs along x, green along y.
      EXPECT_EQ(static_cast<TRGB*>(r.Bitmap.GetScanLine(29))[39],
                (TRGB{uint8_t((39 * 7 + 29 * 13) % 256), 255, 255}))
          << name;
      EXPECT_EQ(static_cast<TRGB*>(r.Bitmap.GetScanLine(0))[0], (TRGB{0, 0, 0})) << name;
    }
  }
  // The camera samples libraw opens hold headers only: the Nikon file's Exif thumbnail and the Phase
  // One file's (one pixel) stand for their pictures, the others are refused for their missing
  // sensor data.
  GetGlobalSettings()->SetCameraRawEngine(ieenAuto);
  // A width of zero stands for a refusal with the cut-off reason. The other sizes are those of the
  // embedded thumbnails.
  struct TSample {
    const char* Name;
    int32_t W, H; // 0: refused
  } samples[] = {{"CanonRaw.crw", 0, 0},
                 {"KyoceraRaw.raw", 0, 0},
                 {"Minolta.mrw", 0, 0},
                 {"Nikon.nef", 160, 106},
                 {"PhaseOne.iiq", 1, 1}};
  for (const TSample& c : samples)
    for (TMode mode : {Thumbnail, Reduced}) {
      const std::string name = c.Name + std::string(" mode ") + std::to_string(int(mode));
      TRawRead r;
      r.Params.OptimizeLoadingParams(130, 130, mode == Thumbnail);
      r.Params.SetGetThumbnail(mode == Thumbnail);
      Read(r, Sample(std::string("raw/exiftool/") + c.Name));
      EXPECT_EQ(r.Ok, c.W > 0) << name << ": " << r.Reason;
      if (c.W == 0) {
        EXPECT_EQ(r.Reason, cutOff) << name;
        continue;
      }
      ASSERT_EQ(r.Bitmap.Width(), c.W) << name;
      ASSERT_EQ(r.Bitmap.Height(), c.H) << name;
      // A single pixel has no contrast to measure, so the check for a blank picture below doesn't
      // apply.
      if (c.W == 1) continue;
      // The starting values are reversed so that the first sample sets both bounds. One channel is
      // enough: a flat picture gives a difference of 0, far below the 64 required.
      int32_t low = 255, high = 0;
      for (int32_t y = 0; y < c.H; ++y)
        for (int32_t x = 0; x < c.W; ++x) {
          low = std::min(low, BitmapSample(r.Bitmap, x, y, 1));
          high = std::max(high, BitmapSample(r.Bitmap, x, y, 1));
        }
      EXPECT_GT(high - low, 64) << name << ": a blank picture";
    }
}

TEST_F(RawTest, TruncatedFilesFailCleanlyOrGiveAPicture) {
  // Every cut of a file with a preview, through both engines, as a thumbnail and in full: a read
  // that succeeds has a picture, one that fails says why.
  const std::vector<uint8_t> whole = Bytes(Dngs({"whole.dng:6:40x30:256x192"})[0]);
  // The first cuts fall in and just after the file's header: nothing at all, the 8 bytes of the
  // TIFF header, and a little more.
  std::vector<size_t> cuts{0, 8, 16, 100, 300};
  // About 23 evenly spread cuts. The step can't be zero, since the loop is entered only for files
  // above 512 bytes, which makes it at least 22.
  for (size_t n = 512; n < whole.size(); n += whole.size() / 23)
    cuts.push_back(n);
  // One byte short of complete, the smallest possible damage.
  cuts.push_back(whole.size() - 1);
  for (TIEImagingEngine engine : {ieenAuto, ieenLegacy}) {
    GetGlobalSettings()->SetCameraRawEngine(engine);
    for (size_t n : cuts)
      for (bool thumbnail : {true, false}) {
        const std::string name =
            std::to_string(n) + (thumbnail ? " thumbnail " : " full ") + std::to_string(engine);
        TRawRead r;
        if (thumbnail) {
          r.Params.OptimizeLoadingParams(130, 130, true);
          r.Params.SetGetThumbnail(true);
        }
        ReadBytes(r, std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(n)));
        // Either outcome is allowed, as it depends on what the cut removed. Ruled out are a
        // success with an empty bitmap and a failure without a reason.
        if (r.Ok)
          EXPECT_FALSE(r.Bitmap.IsEmpty()) << name;
        else
          EXPECT_FALSE(r.Reason.empty()) << name;
      }
  }
}

TEST_F(RawTest, PreviewFlipTurnsLandscapePicturesOnly) {
  struct TCase {
    int32_t W, H, Flip, ExpectW, ExpectH;
    bool Rotated;
  };
  // Flips 5 and 6 are quarter turns and exchange the sides, 4 x 2 to 2 x 4. The 2 x 4 picture is
  // already upright and must stay as it is under flip 6. Flip 3 is a half turn, keeping the size,
  // and 0 changes nothing.
  const TCase cases[] = {{4, 2, 6, 2, 4, true}, {4, 2, 5, 2, 4, true}, {2, 4, 6, 2, 4, false},
                         {4, 2, 3, 4, 2, true}, {4, 2, 0, 4, 2, false}};
  for (const TCase& c : cases) {
    TIEBitmap b;
    ASSERT_TRUE(b.Allocate(c.W, c.H, ie24RGB));
    // Each pixel stores its own coordinates, so after a turn its value tells where it came from.
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x)
        static_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{uint8_t(x), uint8_t(y), 7};
    IERAWApplyFlip(&b, c.Flip);
    EXPECT_EQ(b.Width(), c.ExpectW) << c.Flip;
    EXPECT_EQ(b.Height(), c.ExpectH) << c.Flip;
    const TRGB corner = static_cast<TRGB*>(b.GetScanLine(0))[0];
    // The original corner is {0, 0, 7}. Any other value there means the pixels moved, which the
    // size can't show for flip 3.
    EXPECT_EQ(corner != (TRGB{0, 0, 7}), c.Rotated) << c.Flip << " " << c.W << "x" << c.H;
  }
  // Flip 6 is a quarter turn clockwise: the old bottom-left pixel comes to the top-left.
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(4, 2, ie24RGB));
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x)
      static_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{uint8_t(x), uint8_t(y), 7};
  IERAWApplyFlip(&b, 6);
  // x 0 and y 1 is the old bottom-left pixel. A turn the other way would bring x 3 and y 0 here,
  // with the same 2 x 4 size.
  EXPECT_EQ(static_cast<TRGB*>(b.GetScanLine(0))[0], (TRGB{0, 1, 7}));
}

// A stream whose reads fail: the Exif-thumbnail modes meet an exception inside their changes.
class TFailingStream : public TMemoryStream {
public:
  int64_t Read(void*, int64_t) override { throw EIEException("Read Error"); }
};

// The read changes the thumbnail option and the extra parameters for its own use, and the caller
// must find both as they were, whether the read throws or returns.
TEST_F(RawTest, ExifThumbnailModesRestoreTheParametersOnEveryPath) {
  for (TIEImagingEngine engine : {ieenLegacy, ieenAuto}) {
    GetGlobalSettings()->SetCameraRawEngine(engine);
    TIOParams p;
    p.SetRAW_GetExifThumbnail(true);
    p.SetRAW_ExtraParams("-H 2");
    TFailingStream s;
    const uint8_t zeros[64] = {};
    // The content doesn't matter, because every Read throws. The bytes only give the stream a
    // length, so that it isn't empty.
    s.WriteBuffer(zeros, sizeof zeros);
    s.SetPosition(0);
    TIEBitmap b;
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    // The stream's exception has to reach the caller instead of becoming a false result. The
    // parameters are inspected only after it has passed through the reader.
    EXPECT_THROW(ReadRAWStream(&s, &b, &p, rec, false), EIEException) << engine;
    EXPECT_TRUE(p.RAW_GetExifThumbnail()) << engine;
    EXPECT_EQ(p.RAW_ExtraParams(), "-H 2") << engine;
  }
  // The ordinary way out: Nikon.nef's Exif thumbnail is the image.
  GetGlobalSettings()->SetCameraRawEngine(ieenLegacy);
  TRawRead r;
  r.Params.SetRAW_GetExifThumbnail(true);
  r.Params.SetRAW_ExtraParams("-H 2");
  Read(r, Sample("raw/exiftool/Nikon.nef"));
  EXPECT_TRUE(r.Params.RAW_GetExifThumbnail());
  EXPECT_EQ(r.Params.RAW_ExtraParams(), "-H 2");
  // Success isn't required here, but if it is reported there must be an image. The point of this
  // part is the two restored parameters.
  if (r.Ok) {
    EXPECT_FALSE(r.Bitmap.IsEmpty());
  }
}

TEST_F(RawTest, RecordsCopyGPSOnlyWithoutAnExifPosition) {
  struct TCase {
    const char* Name;
    float Latitude, Longitude;
    double ExifLatitude;
    double ExpectDegrees;
    std::string Version;
  };
  // A position already in the Exif fields wins: 10 stays and the record's 45 is ignored. A
  // latitude of 0 in the record counts as no position, even with longitude 7. The GPS version is
  // written only together with a copied position, so it stays empty in the other two cases.
  const TCase cases[] = {
      {"copied", 45, 7, 0, 45, "2.2.0.0"},
      {"exif has one", 45, 7, 10, 10, ""},
      {"record at zero", 0, 7, 0, 0, ""},
  };
  for (const TCase& c : cases) {
    auto raw = std::make_unique<LibRaw>();
    libraw_data_t& d = raw->imgdata;
    d.other.parsed_gps.latitude[0] = c.Latitude;
    // The arrays hold degrees, then minutes, so the first case is 45 degrees 30 minutes. Degrees
    // and minutes are checked as separate parameters below.
    d.other.parsed_gps.latitude[1] = c.Latitude != 0 ? 30 : 0;
    d.other.parsed_gps.longitude[0] = c.Longitude;
    d.other.parsed_gps.latref = 'N';
    d.other.parsed_gps.longref = 'E';
    d.other.iso_speed = 199.6f;
    d.other.shutter = 0.125f;
    std::strcpy(d.idata.make, "Maker");
    TIOParams p;
    // Zero in the table means that the parameter is left untouched, as it would be for a file
    // without an Exif position.
    if (c.ExifLatitude != 0) p.SetEXIF_GPSLatitudeDegrees(c.ExifLatitude);
    IECopyRAWRecords(d, &p);
    EXPECT_EQ(p.EXIF_GPSLatitudeDegrees(), c.ExpectDegrees) << c.Name;
    EXPECT_EQ(p.EXIF_GPSVersionID(), c.Version) << c.Name;
    // Independent of the GPS decision, these fields are copied in all three cases. The speed 199.6
    // is rounded to 200, and the exposure of 0.125 s becomes 3 because the value is a negative
    // base-2 logarithm: 0.125 is 2 to the power of -3.
    EXPECT_EQ(p.EXIF_ISOSpeedRatings(0), 200) << c.Name;
    EXPECT_DOUBLE_EQ(p.EXIF_ShutterSpeedValue(), 3.0) << c.Name;
    EXPECT_EQ(p.EXIF_Make(), "Maker") << c.Name;
    if (c.ExifLatitude == 0 && c.Latitude != 0) {
      EXPECT_EQ(p.EXIF_GPSLatitudeRef(), "N");
      EXPECT_EQ(p.EXIF_GPSLatitudeMinutes(), 30);
    }
  }
}

// Reading and probing treat a missing engine library differently: the read raises an exception
// with a message, while TryRAWStream just returns false for the same valid file.
TEST_F(RawTest, TheMissingEngineLibraryRaisesAndItsTestAnswersNo) {
  const std::vector<std::string> files = Dngs({"lib.dng:1"});
  GetGlobalSettings()->SetCameraRawEngine(ieenDLL);
  TRawRead r;
  const std::string message = pixtest::RaisedMessage([&] { Read(r, files[0]); });
  EXPECT_NE(message.find("was not found, or is outdated (Version expected: 7.1.0.0)"), std::string::npos) << message;
  auto ms = Mem(Bytes(files[0]));
  EXPECT_FALSE(TryRAWStream(ms.get()));
  for (TIEImagingEngine engine : {ieenAuto, ieenLegacy, ieenWIC, ieenNative}) {
    GetGlobalSettings()->SetCameraRawEngine(engine);
    // Each probe starts from the first byte, wherever the one before left the stream. The check
    // after it requires that a successful probe leaves the position where it found it.
    ms->SetPosition(0);
    EXPECT_TRUE(TryRAWStream(ms.get())) << engine;
    EXPECT_EQ(ms->Position(), 0) << engine;
  }
  // Plain text under the last engine of the loop: the probe has to look at the content and not
  // accept whatever it is given.
  auto text = Mem(std::vector<uint8_t>(300, 'x'));
  EXPECT_FALSE(TryRAWStream(text.get()));
}

TEST_F(RawTest, TheImageComponentLoadsRawFiles) {
  const std::vector<std::string> files = Dngs({"component.dng:1"});
  // Declared before the component that points to it, so it is destroyed after it. The second pair
  // below keeps the same order.
  TIEBitmap bitmap;
  TVevozAdIO io;
  io.SetIEBitmap(&bitmap);
  // The file is given without naming a format, so the component has to recognise it as RAW by
  // itself. LoadFromStreamRAW below is told the format. Between them the two loads check the width
  // of 64 and the height of 48.
  ASSERT_TRUE(io.LoadFromFile(files[0])) << io.LastError() << " " << io.Params()->FileType() << " aborting " << io.Aborting();
  EXPECT_EQ(bitmap.Width(), 64);
  EXPECT_EQ(io.Params()->FileType(), iofRAW);
  TIEBitmap other;
  TVevozAdIO io2;
  io2.SetIEBitmap(&other);
  auto ms = Mem(Bytes(files[0]));
  ASSERT_TRUE(io2.LoadFromStreamRAW(ms.get()));
  EXPECT_EQ(other.Height(), 48);
}

} // namespace
