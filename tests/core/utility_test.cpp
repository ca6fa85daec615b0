#include "core/utility.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cfenv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"

namespace {

// ---- TIERandomGenerator ----

TEST(RandomGenerator, SeedsGiveThePublishedSequences) {
  struct Case {
    const char* what;
    TIERandomGenerator gen;
    uint32_t expected[3];
  };
  Case cases[] = {
      {"seed 0 is the default state", TIERandomGenerator(0u), {3701687786u, 458299110u, 2500872618u}},
      {"empty text is the default state",
       TIERandomGenerator(std::string()),
       {3701687786u, 458299110u, 2500872618u}},
      {"four words",
       TIERandomGenerator(123456789u, 362436069u, 521288629u, 88675123u),
       {3701687786u, 458299110u, 2500872618u}},
      {"seed shifts stay within 32 bits",
       TIERandomGenerator(0xDEADBEEFu),
       {2152383523u, 488944989u, 1431045599u}},
      {"text bytes fold into the state",
       TIERandomGenerator(std::string("Pixmora")),
       {2359414074u, 1238451302u, 1195393402u}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t v : c.expected)
      EXPECT_EQ(c.gen.NextDWORD(), v);
  }
}

TEST(RandomGenerator, TextSeedBytesAreUnsignedAndNextInt64JoinsTwoDraws) {
  // A byte of 0xFF must fold in as 255, not as a sign-extended -1.
  TIERandomGenerator fromText(std::string("\xFF"));
  EXPECT_EQ(fromText.x, 123456789u ^ 0xFFu);
  EXPECT_EQ(fromText.w, 88675123u ^ 0xFF000000u);

  TIERandomGenerator a(0u), b(0u);
  const uint64_t lo = b.NextDWORD(), hi = b.NextDWORD();
  EXPECT_EQ(a.NextINT64(), static_cast<int64_t>(hi << 32 | lo));
  EXPECT_EQ(a.NextINT64(), static_cast<int64_t>(uint64_t(b.NextDWORD()) | uint64_t(b.NextDWORD()) << 32));
  // 458299110 << 32 | 3701687786, the first two draws of the default state.
  EXPECT_EQ(TIERandomGenerator(0u).NextINT64(), int64_t(1968379692937594346));

  TIERandomGenerator zero(0u, 0u, 0u, 0u);
  EXPECT_EQ(zero.NextDWORD(), 0u);
}

// ---- TIEFPExceptionsDisabler ----

// Leaves the floating-point environment as the test found it, whatever happens inside.
struct FenvGuard {
  std::fenv_t saved;
  FenvGuard() { std::fegetenv(&saved); }
  ~FenvGuard() { std::fesetenv(&saved); }
};

TEST(FPExceptionsDisabler, MasksTrapsAndRestoresTheEnvironment) {
  FenvGuard guard;
  std::feclearexcept(FE_ALL_EXCEPT);
  const int traps = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;
  ASSERT_NE(feenableexcept(traps), -1);
  {
    TIEFPExceptionsDisabler disabler;
    EXPECT_EQ(fegetexcept(), 0);
    volatile double zero = 0.0, big = 1e308;
    // With the traps still armed these would raise SIGFPE and end the test program.
    volatile double inf = 1.0 / zero;
    volatile double over = big * 10;
    volatile double nan = zero / zero;
    EXPECT_TRUE(std::isinf(inf));
    EXPECT_TRUE(std::isinf(over));
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
  }
  EXPECT_EQ(fegetexcept(), traps);
  // The flags raised inside are dropped with the rest of the environment, so no trap follows.
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID));
  fedisableexcept(FE_ALL_EXCEPT);
}

TEST(FPExceptionsDisabler, IsHarmlessWithoutTraps) {
  FenvGuard guard;
  std::fesetround(FE_UPWARD);
  std::feraiseexcept(FE_INEXACT);
  {
    TIEFPExceptionsDisabler disabler;
    EXPECT_FALSE(std::fetestexcept(FE_INEXACT));
  }
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  EXPECT_TRUE(std::fetestexcept(FE_INEXACT));
}

// ---- TIEVSoftShadow ----

std::vector<uint8_t> Written(const TIEVSoftShadow& s, bool useDouble, bool includeColor) {
  TMemoryStream m;
  s.WriteToStream(&m, useDouble, includeColor);
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  return std::vector<uint8_t>(p, p + m.Size());
}

// The shadow most stream tests use; fractional offsets show where rounding happens.
void SetSample(TIEVSoftShadow& s) {
  s.Enabled = true;
  s.Radius = 2.5;
  s.fOffsetXD = -4.5;
  s.fOffsetYD = 7.25;
  s.Intensity = 80;
  s.ShadowColor = TRGB{0x11, 0x22, 0x33};
}

std::vector<uint8_t> WrittenSample(bool useDouble, bool includeColor) {
  TIEVSoftShadow s;
  SetSample(s);
  return Written(s, useDouble, includeColor);
}

TEST(SoftShadow, DefaultsAndIntegerOffsetsRoundHalfToEven) {
  TIEVSoftShadow s;
  EXPECT_FALSE(s.Enabled);
  EXPECT_EQ(s.Radius, 3.0);
  EXPECT_EQ(s.OffsetX(), 3);
  EXPECT_EQ(s.OffsetY(), 3);
  EXPECT_EQ(s.Intensity, 100);
  EXPECT_EQ(s.ShadowColor, (TRGB{0, 0, 0}));

  const std::pair<double, int32_t> cases[] = {{2.5, 2},   {3.5, 4},  {-2.5, -2},
                                              {-3.5, -4}, {0.49, 0}, {1e12, INT32_MAX}};
  for (auto [v, want] : cases) {
    s.fOffsetXD = v;
    EXPECT_EQ(s.OffsetX(), want) << v;
  }
  s.SetOffsetY(-9);
  EXPECT_EQ(s.fOffsetYD, -9.0);
}

TEST(SoftShadow, AssignCopiesEverythingWithOffsetsRounded) {
  TIEVSoftShadow src, dst;
  SetSample(src);
  dst.Assign(&src);
  EXPECT_TRUE(dst.Enabled);
  EXPECT_EQ(dst.Radius, 2.5);
  EXPECT_EQ(dst.fOffsetXD, -4.0); // -4.5 rounds to even
  EXPECT_EQ(dst.fOffsetYD, 7.0);
  EXPECT_EQ(dst.Intensity, 80);
  EXPECT_EQ(dst.ShadowColor, src.ShadowColor);
  dst.Assign(nullptr);
  EXPECT_EQ(dst.Intensity, 80);
}

TEST(SoftShadow, AngleAndDistance) {
  struct Case {
    double x, y, angle, dist;
  };
  const Case cases[] = {
      {-5, 0, -180, 5},
      {5, 0, 0, 5},
      {3, -4, -306.86989764584402, 5},
      {-3, 4, -126.86989764584402, 5},
      {3, 4, -53.13010235415598, 5},
      {0, 0, 0, 0},
      {0, 7, -90, 7},
      {0, -7, 90, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    TIEVSoftShadow s;
    s.fOffsetXD = c.x;
    s.fOffsetYD = c.y;
    double angle = 1234, dist = 1234;
    s.GetAngleAndDist(angle, dist);
    EXPECT_NEAR(angle, c.angle, 1e-9);
    EXPECT_NEAR(dist, c.dist, 1e-9);
    // Setting by the angle found gives the offsets back.
    s.SetByAngleAndDist(angle, dist);
    EXPECT_NEAR(s.fOffsetXD, c.x, 1e-9);
    EXPECT_NEAR(s.fOffsetYD, c.y, 1e-9);
  }
  TIEVSoftShadow s;
  s.SetByAngleAndDist(-180, 5);
  EXPECT_NEAR(s.fOffsetXD, -5, 1e-12);
  EXPECT_NEAR(s.fOffsetYD, 0, 1e-12);
  s.SetByAngleAndDist(90, 2); // counter-clockwise on a screen whose y points down: up
  EXPECT_NEAR(s.fOffsetXD, 0, 1e-12);
  EXPECT_NEAR(s.fOffsetYD, -2, 1e-12);
}

TEST(SoftShadow, StreamFormIsByteExact) {
  TIEVSoftShadow s;
  SetSample(s);
  // 1 + 8 + 4 + 4 + 4 + 3 = 24 bytes.
  const std::vector<uint8_t> intsWithColor = {
      0x01,                                           // Enabled
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x40, // 2.5
      0xFC, 0xFF, 0xFF, 0xFF,                         // -4 (-4.5 rounded to even)
      0x07, 0x00, 0x00, 0x00,                         // 7
      0x50, 0x00, 0x00, 0x00,                         // 80
      0x11, 0x22, 0x33,                               // b, g, r
  };
  EXPECT_EQ(Written(s, false, true), intsWithColor);
  // 1 + 8 + 8 + 8 = 25 bytes.
  const std::vector<uint8_t> doublesNoColor = {
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x40, // 2.5
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0xC0,       // -4.5
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1D, 0x40,       // 7.25
  };
  EXPECT_EQ(Written(s, true, false), doublesNoColor);
  EXPECT_EQ(Written(s, false, false).size(), 17u);
  EXPECT_EQ(Written(s, true, true).size(), 32u);
}

TEST(SoftShadow, StreamRoundTripsForEveryFlagCombination) {
  for (bool useDouble : {false, true})
    for (bool includeColor : {false, true}) {
      SCOPED_TRACE(testing::Message() << useDouble << includeColor);
      TMemoryStream m;
      const std::vector<uint8_t> bytes = WrittenSample(useDouble, includeColor);
      m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
      m.SetPosition(0);
      TIEVSoftShadow r;
      r.Intensity = 5;
      r.ShadowColor = TRGB{9, 9, 9};
      r.ReadFromStream(&m, useDouble, includeColor);
      EXPECT_EQ(m.Position(), m.Size());
      EXPECT_TRUE(r.Enabled);
      EXPECT_EQ(r.Radius, 2.5);
      EXPECT_EQ(r.fOffsetXD, useDouble ? -4.5 : -4.0);
      EXPECT_EQ(r.fOffsetYD, useDouble ? 7.25 : 7.0);
      // Without the colour fields the reader sets the defaults.
      EXPECT_EQ(r.Intensity, includeColor ? 80 : 100);
      EXPECT_EQ(r.ShadowColor, includeColor ? (TRGB{0x11, 0x22, 0x33}) : (TRGB{0, 0, 0}));
    }
}

TEST(SoftShadow, TruncatedStreamRaisesAndChangesNothing) {
  for (bool useDouble : {false, true})
    for (bool includeColor : {false, true}) {
      const std::vector<uint8_t> full = WrittenSample(useDouble, includeColor);
      for (size_t n = 0; n < full.size(); ++n) {
        TMemoryStream m;
        m.WriteBuffer(full.data(), int64_t(n));
        m.SetPosition(0);
        TIEVSoftShadow r;
        EXPECT_THROW(r.ReadFromStream(&m, useDouble, includeColor), EIEException) << n;
        EXPECT_FALSE(r.Enabled);
        EXPECT_EQ(r.Radius, 3.0);
        EXPECT_EQ(r.fOffsetXD, 3.0);
        EXPECT_EQ(r.Intensity, 100);
      }
    }
  TIEVSoftShadow r;
  EXPECT_THROW(r.ReadFromStream(nullptr, false, false), EIEException);
  EXPECT_THROW(r.WriteToStream(nullptr, false, false), EIEException);
}

// ---- IENearestPaletteIndex ----

TEST(NearestPaletteIndex, FirstNearestEntryWins) {
  const TRGB c{10, 20, 30};
  std::vector<TRGB> pal = {{0, 0, 0},    {255, 255, 255}, {12, 20, 30}, c,
                           {11, 20, 30}, {10, 21, 30},    {0, 0, 1},    c};
  EXPECT_EQ(IENearestPaletteIndex(pal, c), 3); // equal to entries 3 and 7
  pal[3] = {200, 0, 0};
  EXPECT_EQ(IENearestPaletteIndex(pal, c), 7);
  pal[7] = {200, 0, 0};
  EXPECT_EQ(IENearestPaletteIndex(pal, c), 4); // entries 4 and 5 are both at distance 1
  EXPECT_EQ(IENearestPaletteIndex(pal.data(), 3, c), 2);
  // The largest possible distance still finds the entry: the bound starts above it.
  EXPECT_EQ(IENearestPaletteIndex(std::vector<TRGB>{{255, 255, 255}}, TRGB{0, 0, 0}), 0);
  EXPECT_EQ(IENearestPaletteIndex(std::vector<TRGB>{}, c), -1);
  EXPECT_EQ(IENearestPaletteIndex(nullptr, 5, c), -1);
  EXPECT_EQ(IENearestPaletteIndex(pal.data(), 0, c), -1);
}

// ---- IERunCommandAndCapture ----

class RunCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    dir = std::filesystem::canonical(fTempDir.Path()).string();
  }
  pixtest::TTempDir fTempDir{"pixmora-run"};
  std::string dir;
};

TEST_F(RunCommandTest, CapturesStandardOutputAndErrorInTheFolder) {
  EXPECT_EQ(IERunCommandAndCapture({"sh", "-c", "printf out; printf err >&2; printf more"}, ""),
            "outerrmore");
  EXPECT_EQ(IERunCommandAndCapture({"pwd"}, dir), dir + "\n");
  EXPECT_EQ(IERunCommandAndCapture("pwd", dir), dir + "\n");
  // Output larger than the pipe's buffer arrives whole.
  EXPECT_EQ(IERunCommandAndCapture({"head", "-c", "300000", "/dev/zero"}, "").size(), 300000u);
  // Standard input is empty, so a program reading it ends at once.
  EXPECT_EQ(IERunCommandAndCapture({"cat"}, ""), "");
}

TEST_F(RunCommandTest, CommandTextNeverReachesAShell) {
  const std::string marker = dir + "/made";
  const std::string out = IERunCommandAndCapture("echo a;b $HOME | x > " + marker + " `id`", dir);
  EXPECT_EQ(out, "a;b $HOME | x > " + marker + " `id`\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(IERunCommandAndCapture(R"(printf "[%s]" "a b" c "" d"e f"g)", ""), "[a b][c][][de fg]");
}

TEST_F(RunCommandTest, GivesEmptyTextWhenTheProgramCannotStart) {
  EXPECT_EQ(IERunCommandAndCapture({"pixmora-no-such-program"}, ""), "");
  EXPECT_EQ(IERunCommandAndCapture({"pwd"}, dir + "/missing"), "");
  EXPECT_EQ(IERunCommandAndCapture(std::vector<std::string>{}, ""), "");
  EXPECT_EQ(IERunCommandAndCapture("   ", ""), "");
  EXPECT_EQ(IERunCommandAndCapture({""}, ""), "");
}

bool GoneOrZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST_F(RunCommandTest, TimeOutKillsTheProgramGroupAndKeepsWhatWasRead) {
  // The shell prints the pid of a child it started, then waits far longer than the time-out.
  const std::string out =
      IERunCommandAndCapture({"sh", "-c", "sleep 60 & echo $!; echo started; wait"}, "", 1500);
  const size_t nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos) << out;
  EXPECT_EQ(out.substr(nl + 1), "started\n");
  const pid_t child = static_cast<pid_t>(std::stol(out.substr(0, nl)));
  // The kill is already sent when the call returns; give the system a moment to carry it out.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = GoneOrZombie(child);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(SplitCommandLine, BlanksAndQuotes) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"convert  a.png\tb.jpg\n", {"convert", "a.png", "b.jpg"}},
      {R"("C:\Program Files\x.exe" -o "out dir/")", {R"(C:\Program Files\x.exe)", "-o", "out dir/"}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"(pre"mid dle"post)", {"premid dlepost"}},
      {R"(open "unterminated rest)", {"open", "unterminated rest"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IESplitCommandLine(c.line), c.args) << c.line;
}

// ---- GPS ----

TEST(GPS, DegreesMinutesSecondsToDecimal) {
  struct Case {
    const char* ref;
    double d, m, s, expected;
  };
  const Case cases[] = {
      {"N", 12, 30, 36, 12.51}, {"S", 12, 30, 36, -12.51}, {"W", 1, 0, 0, -1},
      {"E", 1, 0, 0, 1},        {"s", 12, 30, 36, 12.51},  {"S ", 12, 30, 36, 12.51},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(IEGPSToDecimalDegrees(c.ref, c.d, c.m, c.s), c.expected, 1e-12) << c.ref;
}

TEST(GPS, DecimalToDegreesMinutesSeconds) {
  double d, m, s;
  std::string ref;
  IEDecimalDegreesToGPS("SN", -33.5125, d, m, s, ref);
  EXPECT_EQ(ref, "S");
  EXPECT_EQ(d, 33);
  EXPECT_EQ(m, 30);
  EXPECT_NEAR(s, 45, 1e-9);
  IEDecimalDegreesToGPS("WE", 0, d, m, s, ref);
  EXPECT_EQ(ref, "E");
  EXPECT_EQ(d, 0);
  IEDecimalDegreesToGPS("WE", 151.25, d, m, s, ref);
  EXPECT_EQ(ref, "E");
  EXPECT_EQ(d, 151);
  EXPECT_EQ(m, 15);
  EXPECT_NEAR(s, 0, 1e-9);
  IEDecimalDegreesToGPS("", -1, d, m, s, ref);
  EXPECT_EQ(ref, "");
}

TEST(GPS, CoordinateText) {
  struct Case {
    std::string ref;
    double d, m, s;
    const char* expected;
  };
  const Case cases[] = {
      {"n", 12, 34.5, 0, "12\xC2\xB0 34' 30\" N"},
      {std::string(" w\0", 3), 5, 6, 7.25, "5\xC2\xB0 6' 7.25\" W"},
      {"S", 0, 10, 0, "0\xC2\xB0 10' 0\" S"},
      {"", 3, 0, 0, "3\xC2\xB0 0' 0\" "},
      {"", 0, 12, 5, ""},
      {std::string("\0", 1), 0, 0, 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IEGPSCoordinateToString(c.ref, c.d, c.m, c.s), c.expected) << c.ref;
}

} // namespace
