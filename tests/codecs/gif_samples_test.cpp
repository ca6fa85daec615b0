// GIF samples: every frame of the pygif and peterdn suites and the image-rs and pillow pictures,
// loaded (composed) through the I/O component, against the frames the suites expect.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codec_test_fixture.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/string_list.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

const fs::path kGif = fs::path(PIXMORA_TESTDATA) / "gif";

class GifSamples : public TCodecTest {
protected:
  GifSamples() : TCodecTest("gif-samples") {}
};

// A picture as R, G, B, A bytes.
struct TRgba {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Px;
};

TRgba FromBitmap(TIEBitmap& B) {
  TRgba r{B.Width(), B.Height(), {}};
  TIEBitmap* a = B.AlphaChannelOpt();
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const TRGB c = B.GetPixels(x, y);
      r.Px.insert(r.Px.end(), {c.r, c.g, c.b, uint8_t(a ? a->GetPixels_ie8(x, y) : 255)});
    }
  return r;
}

TRgba FromPng(const fs::path& File) {
  QImage q(QString::fromStdString(File.string()));
  q = q.convertToFormat(QImage::Format_RGBA8888);
  TRgba r{q.width(), q.height(), {}};
  for (int y = 0; y < q.height(); ++y) {
    const uchar* s = q.constScanLine(y);
    r.Px.insert(r.Px.end(), s, s + 4 * q.width());
  }
  return r;
}

// Equal in alpha everywhere, and in colour where something shows.
::testing::AssertionResult SameFrame(const TRgba& Got, const TRgba& Want) {
  if (Got.Width != Want.Width || Got.Height != Want.Height)
    return ::testing::AssertionFailure() << "size " << Got.Width << "x" << Got.Height << ", expected " << Want.Width
                                         << "x" << Want.Height;
  if (Got.Px.size() != Want.Px.size()) return ::testing::AssertionFailure() << "pixel data size";
  for (size_t i = 0; i < Want.Px.size(); i += 4) {
    const bool shows = Want.Px[i + 3] > 0;
    const bool same = Got.Px[i + 3] == Want.Px[i + 3] &&
                      (!shows || std::equal(Got.Px.begin() + int64_t(i), Got.Px.begin() + int64_t(i) + 3,
                                            Want.Px.begin() + int64_t(i)));
    if (!same)
      return ::testing::AssertionFailure()
             << "pixel " << (i / 4) % size_t(Want.Width) << "," << (i / 4) / size_t(Want.Width) << ": got "
             << int(Got.Px[i]) << "," << int(Got.Px[i + 1]) << "," << int(Got.Px[i + 2]) << "," << int(Got.Px[i + 3])
             << " expected " << int(Want.Px[i]) << "," << int(Want.Px[i + 1]) << "," << int(Want.Px[i + 2]) << ","
             << int(Want.Px[i + 3]);
  }
  return ::testing::AssertionSuccess();
}

// Frame Index of File as the component composes it; Width 0 when the load failed.
TRgba LoadFrame(const fs::path& File, int32_t Index, int32_t* Count = nullptr) {
  TVevozAdIO io;
  io.Params()->SetGIF_ImageIndex(Index);
  const int32_t n = io.LoadFromFileGIF(File.string());
  if (Count) *Count = n;
  if (io.Aborting()) return {};
  return FromBitmap(*io.IEBitmap());
}

// The keys of a pygif .conf file, by section.
std::map<std::string, std::map<std::string, std::string>> ReadConf(const fs::path& File) {
  std::map<std::string, std::map<std::string, std::string>> conf;
  std::ifstream in(File);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) conf[section][line.substr(0, eq)] = line.substr(eq + 3);
  }
  return conf;
}

std::vector<std::string> SplitCommas(const std::string& S) {
  std::vector<std::string> out;
  std::stringstream ss(S);
  for (std::string item; std::getline(ss, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

TEST_F(GifSamples, PygifSuiteFrames) {
  // Files whose frames our reading rules give differently from the suite's renderer:
  // - invalid-code, overflow-codes, overflow-codes-max: the suite expects no picture; the frame
  //   decodes as far as its codes go;
  // - invalid-colors: indexes past the table read as black instead of failing the file;
  // - zero-width, zero-height, zero-size, image-zero-width, no-data: the suite expects a
  //   transparent screen or nothing; a file without a frame of pixels loads nothing;
  // - plain-text, images-overlap, high-color, animation-multi-image, dispose-restore-previous:
  //   every image descriptor is a frame of its own, while the suite merges images that have no
  //   delay between them into one frame;
  // - max-codes: its LZW code size (11) is beyond the 2 to 9 bits the decoder takes;
  // - max-width: a frame wider than 65000 pixels with under 2000 bytes left counts as damaged.
  const std::set<std::string> differ = {"invalid-code", "overflow-codes", "overflow-codes-max", "invalid-colors",
                                        "zero-width", "zero-height", "zero-size", "image-zero-width", "no-data",
                                        "plain-text", "images-overlap", "high-color", "animation-multi-image",
                                        "dispose-restore-previous", "max-width", "max-codes"};
  int checked = 0;
  for (const auto& e : fs::directory_iterator(kGif / "pygif-suite")) {
    if (e.path().extension() != ".conf") continue;
    const std::string name = e.path().stem().string();
    if (differ.count(name)) continue;
    SCOPED_TRACE(name);
    auto conf = ReadConf(e.path());
    const std::vector<std::string> frames = SplitCommas(conf["config"]["frames"]);
    const fs::path gif = kGif / "pygif-suite" / conf["config"]["input"];
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(frames[i]);
      const std::string pixels = conf[frames[i]]["pixels"];
      ASSERT_FALSE(pixels.empty());
      TRgba want{std::stoi(conf["config"]["width"]), std::stoi(conf["config"]["height"]), {}};
      want.Px = ReadFileBytes(kGif / "pygif-suite" / pixels);
      int32_t count = 0;
      const TRgba got = LoadFrame(gif, int32_t(i), &count);
      EXPECT_TRUE(SameFrame(got, want));
      // The suite's delays are in hundredths of a second, as GIF stores them.
      const std::string delay = conf[frames[i]].count("delay") ? conf[frames[i]]["delay"] : "0";
      TVevozAdIO io;
      io.Params()->SetGIF_ImageIndex(int32_t(i));
      io.Params()->SetGIF_RAWLoad(true);
      io.LoadFromFileGIF(gif.string());
      EXPECT_EQ(io.Params()->GIF_DelayTime(), std::stoi(delay));
      ++checked;
    }
    if (conf["config"].count("comment")) {
      TVevozAdIO io;
      io.LoadFromFileGIF(gif.string());
      std::string comment = conf["config"]["comment"];
      comment = comment.substr(1, comment.size() - 2);
      std::string got;
      for (int32_t k = 0; k < io.Params()->GIF_Comments()->Count(); ++k)
        got += io.Params()->GIF_Comments()->Strings(k);
      EXPECT_EQ(got, comment);
    }
  }
  EXPECT_GT(checked, 30);
}

TEST_F(GifSamples, PeterdnSuiteFrames) {
  int checked = 0;
  for (const auto& e : fs::directory_iterator(kGif / "peterdn-suite" / "gifs")) {
    if (e.path().extension() != ".gif") continue;
    const std::string name = e.path().stem().string();
    SCOPED_TRACE(name);
    for (int32_t i = 0;; ++i) {
      const fs::path want = kGif / "peterdn-suite" / "gifs" / "frames" / (name + "-" + std::to_string(i) + ".png");
      if (!fs::exists(want)) break;
      SCOPED_TRACE(i);
      EXPECT_TRUE(SameFrame(LoadFrame(e.path(), i), FromPng(want)));
      ++checked;
    }
  }
  EXPECT_EQ(checked, 32);
}

TEST_F(GifSamples, ImageRsAndPillowPictures) {
  struct TCase {
    std::string Gif, Png;
    int32_t Frame;
  };
  const std::vector<TCase> cases = {
      {"image-rs/simple/alpha_gif_a.gif", "image-rs/simple/alpha_gif_a.gif.expected.png", 0},
      {"image-rs/simple/sample_1.gif", "image-rs/simple/sample_1.gif.expected.png", 0},
      {"image-rs/anim/border_touching_layers.gif", "image-rs/anim/border_touching_layers.gif.expected.png", 0},
      {"image-rs/anim/interlaced.gif", "image-rs/anim/interlaced.gif.expected.png", 0},
      {"image-rs/anim/issue_1455_undersized.gif", "image-rs/anim/issue_1455_undersized.gif.expected.png", 0},
      {"pillow/dispose_none_load_end.gif", "pillow/dispose_none_load_end.gif.frame1.expected.png", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Gif);
    EXPECT_TRUE(SameFrame(LoadFrame(kGif / c.Gif, c.Frame), FromPng(kGif / c.Png)));
  }
}

} // namespace
