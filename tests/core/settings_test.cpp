/*
 * Checks the library-wide settings object, of which one instance is the master that holds the
 * values, while other instances are proxies that forward to it. The fixture frees the master
 * before and after each test, so a test can change whatever it likes and the next one starts from
 * the defaults. Most tests write through a proxy or the master and read back through the other,
 * and then go on to derived values: imaging engines, plug-ins, passwords, languages and toolbars.
 * Tests without the fixture call free functions, a plain value type or a child process. Threaded
 * tests fetch the master before starting their threads and join them before checking.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/file_helpers.h"
#include "bitmap/color_convert.h"
#include "core/file_types.h"
#include "core/settings.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/forms.h"
#include "library/init.h"
#include "library/services_testing.h"
#include "core/settings_data.h"
#include "platform/gui/image_list.h"
#include "platform/rtl/errors.h"
#include "codecs/extra/pdf_module.h"
#include "io/archive_module.h"
#include "support/scoped_env.h"
#include "support/without_modules.h"

namespace {

using namespace pixtest;

// Each test starts from a fresh master with its defaults.
class Settings : public ::testing::Test {
protected:
  // Freeing here as well as in TearDown also drops a master left behind by a test that does not
  // use this fixture.
  void SetUp() override { IEFreeGlobalSettings(); }
  void TearDown() override { IEFreeGlobalSettings(); }
};

// ---- The master and its proxies ----

TEST_F(Settings, ProxyForwardsToMaster) {
  TIEGlobalSettings* master = IECreateGlobalSettings();
  ASSERT_TRUE(master->IsMaster());
  {
    // An instance made while a master exists is a proxy. The inner block ends its life before the
    // checks at the bottom, which show that destroying it does not touch the master.
    TIEGlobalSettings proxy;
    EXPECT_FALSE(proxy.IsMaster());
    proxy.SetThumbnailSize(120);
    EXPECT_EQ(master->ThumbnailSize(), 120);
    EXPECT_EQ(proxy.ThumbnailSize(), 120);

    // Every kind of accessor reaches the master's state.
    proxy.SetTempPath("/tmp/work");
    // This accessor returns a reference, so the write goes straight into the master's own object;
    // a copy made by the proxy would lose it.
    proxy.IOParamDefaults().JPEG_Quality = 90;
    proxy.GridPen().Color = clRed;
    proxy.SetKeyboardShortcuts(iesCopy, 0x4000 | 'K');
    proxy.SetMeasureUnits(ieuFeet, "ft");
    proxy.SetJPEGEngine(ieenNative);
    proxy.SetMsgLanguage(msEnglish);
    proxy.SetDefaultDialogFont(TIEFontDesc{"Sans", 0, clBlack, -12, {}});
    proxy.SetColorDialogCustomColors("ColorA=000000");
    EXPECT_EQ(master->TempPath(), "/tmp/work");
    // Setting the temporary path also changes what DefTempPath gives.
    EXPECT_EQ(master->DefTempPath(), "/tmp/work");
    EXPECT_EQ(master->IOParamDefaults().JPEG_Quality, 90);
    EXPECT_EQ(master->GridPen().Color, clRed);
    EXPECT_EQ(master->KeyboardShortcuts(iesCopy), 0x4000 | 'K');
    EXPECT_EQ(master->MeasureUnits(ieuFeet), "ft");
    EXPECT_EQ(master->JPEGEngine(), ieenNative);
    EXPECT_EQ(master->MsgLanguage(), msEnglish);
    // The font is optional, so the fatal check has to come before the dereference below.
    ASSERT_TRUE(master->DefaultDialogFont().has_value());
    EXPECT_EQ(master->DefaultDialogFont()->Name, "Sans");
    EXPECT_EQ(master->ColorDialogCustomColors(), "ColorA=000000");
  }
  // Freeing the proxy leaves the master and its values alone.
  EXPECT_EQ(GetGlobalSettings(), master);
  EXPECT_EQ(master->ThumbnailSize(), 120);
}

TEST_F(Settings, FirstInstanceBecomesMasterLaterOnesAreProxies) {
  {
    // SetUp left no master, so the first object on the stack takes the role. At the end of the
    // block the proxy is destroyed first, as locals go in reverse order, and then the master.
    TIEGlobalSettings first;
    TIEGlobalSettings second;
    EXPECT_TRUE(first.IsMaster());
    EXPECT_FALSE(second.IsMaster());
    EXPECT_EQ(GetGlobalSettings(), &first);
    EXPECT_EQ(IECreateGlobalSettings(), &first); // an existing master is kept
    // The list holds master and proxy alike, in creation order. The password test relies on the
    // same order.
    const auto list = IEGlobalSettingsInstances();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], &first);
    EXPECT_EQ(list[1], &second);
  }
  // With the application's master gone a new one is made on demand, with the defaults.
  TIEGlobalSettings* m = GetGlobalSettings();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->IsMaster());
  EXPECT_EQ(m->ThumbnailSize(), 250);
}

TEST_F(Settings, ProxyOutlivingTheMasterUsesTheNextOne) {
  TIEGlobalSettings* m = IECreateGlobalSettings();
  // 99 differs from the default of 250, so the later read tells a new master from the old one.
  m->SetThumbnailSize(99);
  TIEGlobalSettings proxy;
  IEFreeGlobalSettings();
  // The old state went with the old master; the proxy reaches a new one.
  EXPECT_EQ(proxy.ThumbnailSize(), 250);
  // Reading through the proxy brought a new master into being, but the proxy was not promoted to
  // that role itself.
  EXPECT_FALSE(proxy.IsMaster());
  EXPECT_TRUE(GetGlobalSettings()->IsMaster());
}

TEST_F(Settings, CoreCountAsksTheThreadPool) {
  TIEGlobalSettings* s = GetGlobalSettings();
  // The real number depends on the machine, so only its lower bound can be tested. A count set by
  // hand is returned exactly.
  EXPECT_GE(s->CoreCount(), 1);
  s->SetDefaultCoresCount(3);  // an application may force it
  EXPECT_EQ(s->CoreCount(), 3);
}

TEST_F(Settings, FreeAndCreateAgainRestoresDefaults) {
  GetGlobalSettings()->SetImageProcMaxThreads(16);
  IEFreeGlobalSettings();
  EXPECT_EQ(GetGlobalSettings()->ImageProcMaxThreads(), 4);
}

// ---- Defaults ----

// The property types whose values can be told apart (not handlers or function pointers).
template <typename T>
struct IsSet : std::false_type {};
// Recognises each TIESet, whatever its element type and size, and exposes the element type, which
// Unlike needs to name element 0.
template <typename E, std::size_t N>
struct IsSet<TIESet<E, N>> : std::true_type {
  using Element = E;
};
// Types outside this list are skipped by the property tests, so a new kind of value needs a place
// here and a branch in Unlike before it is tested at all.
template <typename T>
constexpr bool kDistinguishable =
    std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> || IsSet<T>::value;

// A value unlike V of the same type.
template <typename T>
T Unlike(const T& V) {
  // bool needs its own branch, ahead of the arithmetic one at the end: true + 1 converted back to
  // bool is true again, which would not be a different value.
  if constexpr (std::is_same_v<T, bool>) {
    return !V;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return V + "+";
  } else if constexpr (std::is_enum_v<T>) {
    // Flipping the lowest bit always gives another value: 4 becomes 5 and 5 becomes 4. The result
    // need not be a named enumerator, so this suits only setters that store what they get.
    return static_cast<T>(static_cast<std::underlying_type_t<T>>(V) ^ 1);
  } else if constexpr (IsSet<T>::value) {
    using E = typename IsSet<T>::Element;
    // Toggles element 0, so the result differs whether the set was empty, full or in between.
    T r = V;
    if (V.Contains(E(0)))
      r.Exclude(E(0));
    else
      r.Include(E(0));
    return r;
  } else {
    return static_cast<T>(V + 1);
  }
}

// For the properties whose values can be told apart: reads Get, expecting Default (or the value
// unlike it that was stored), and stores the value unlike Default through Set.
template <typename T, typename TGet, typename TSet>
void CheckAndChange(const char* Name, const T& Default, TGet Get, TSet Set, int& Changed) {
  // For other types this branch is discarded at compile time, so they need neither a comparison
  // nor a way to be printed. The default is read before the write, which also shows a property
  // already disturbed by an earlier setter.
  if constexpr (kDistinguishable<T>) {
    EXPECT_EQ(Get(), Default) << Name;
    Set(Unlike(Default));
    ++Changed;
  }
}
// The second half of the check: Changed says whether the property should now hold the value that
// CheckAndChange stored or the list's default.
template <typename T, typename TGet>
void Check(const char* Name, const T& Default, bool Changed, TGet Get) {
  if constexpr (kDistinguishable<T>) {
    EXPECT_EQ(Get(), Changed ? Unlike(Default) : Default) << Name;
  }
}

// Every plain property of the list: a new master holds the list's default, a value set through
// a proxy is what the master reads (each property its own field), and the next master starts from
// the defaults again.
TEST_F(Settings, PlainPropertiesForwardAndStartFromTheirDefaults) {
  TIEGlobalSettings* master = IECreateGlobalSettings();
  int changed = 0;
  {
    TIEGlobalSettings proxy;
// IE_SETTINGS_VALUES applies the macro it is given to each type, name and default in its list, so
// a property added there is tested without a change here. Reads go through the master and writes
// through the proxy, and #Name labels a failure with the property.
#define SET_OTHER(Type, Name, Default)                                                                          \
  CheckAndChange<Type>(#Name, Type(Default), [&] { return master->Name(); },                                    \
                       [&](const Type& v) { proxy.Set##Name(v); }, changed);
// This runs as a second pass, after all the writes. A setter that also overwrote the field of an
// earlier property would pass the first pass and fail here.
#define READ_OTHER(Type, Name, Default) Check<Type>(#Name, Type(Default), true, [&] { return master->Name(); });
    IE_SETTINGS_VALUES(SET_OTHER)
    IE_SETTINGS_VALUES(READ_OTHER)
#undef SET_OTHER
#undef READ_OTHER
  }
  // Guards against a test that checks nothing: if the type filter skipped most of the list, the
  // passes above would succeed without comparing much.
  EXPECT_GT(changed, 100);
  IEFreeGlobalSettings();
  const TIEGlobalSettings* next = GetGlobalSettings();
#define READ_DEFAULT(Type, Name, Default) Check<Type>(#Name, Type(Default), false, [&] { return next->Name(); });
  IE_SETTINGS_VALUES(READ_DEFAULT)
#undef READ_DEFAULT
  // The colour converter exists until the colour-space conversions replace it.
  EXPECT_NE(next->ConvertColorFunction(), nullptr);
}

// The indexed properties likewise: each index its own slot, and a new master has the first one's
// values again. Every measure unit has a name of its own.
TEST_F(Settings, IndexedPropertiesForwardAndStartFromTheirDefaults) {
  TIEGlobalSettings* master = IECreateGlobalSettings();
  // The defaults are saved before any write, since they are compared with the next master's values
  // at the end.
  std::vector<TShortCut> keys;
  std::vector<std::string> units;
  for (int i = 0; i < IEKeyboardShortcutCount; ++i)
    keys.push_back(master->KeyboardShortcuts(static_cast<TIEKeyboardShortcut>(i)));
  for (int u = ieuPixels; u <= ieuMiles; ++u)
    units.push_back(master->MeasureUnits(static_cast<TIEUnits>(u)));
  // A set drops duplicates, so equal sizes mean that no two units share a name. The next line
  // rules out empty names.
  EXPECT_EQ(std::set<std::string>(units.begin(), units.end()).size(), units.size());
  EXPECT_EQ(std::count(units.begin(), units.end(), ""), 0);
  {
    // All slots are written before the first is read, each with a value made from its index. If
    // two indexes shared a slot, the later write would show up in the earlier one.
    TIEGlobalSettings proxy;
    for (int i = 0; i < IEKeyboardShortcutCount; ++i)
      proxy.SetKeyboardShortcuts(static_cast<TIEKeyboardShortcut>(i), TShortCut(0x4100 + i));
    for (int u = ieuPixels; u <= ieuMiles; ++u)
      proxy.SetMeasureUnits(static_cast<TIEUnits>(u), "unit " + std::to_string(u));
    for (int i = 0; i < IEKeyboardShortcutCount; ++i)
      EXPECT_EQ(master->KeyboardShortcuts(static_cast<TIEKeyboardShortcut>(i)), TShortCut(0x4100 + i)) << i;
    for (int u = ieuPixels; u <= ieuMiles; ++u)
      EXPECT_EQ(master->MeasureUnits(static_cast<TIEUnits>(u)), "unit " + std::to_string(u)) << u;
  }
  IEFreeGlobalSettings();
  const TIEGlobalSettings* next = GetGlobalSettings();
  for (int i = 0; i < IEKeyboardShortcutCount; ++i)
    EXPECT_EQ(next->KeyboardShortcuts(static_cast<TIEKeyboardShortcut>(i)), keys[size_t(i)]) << i;
  // The saved names are indexed by the unit's own number, which works because the units start at
  // ieuPixels with value 0 and have no gaps.
  for (int u = ieuPixels; u <= ieuMiles; ++u)
    EXPECT_EQ(next->MeasureUnits(static_cast<TIEUnits>(u)), units[size_t(u)]) << u;
}

// Defaults that are worked out rather than listed.
TEST_F(Settings, DerivedDefaults) {
  const TIEGlobalSettings* s = GetGlobalSettings();
  // A system resolution below 2 is taken as unknown and replaced by 72; otherwise the viewer uses
  // the system's value.
  EXPECT_EQ(s->PdfViewerDefaults().DPI, s->SystemDpiX() < 2 ? 72 : s->SystemDpiX());
  // The version number and its text tell the same version; the release date has a text.
  const TIEVersion& v = s->VevozAdVersion();
  // The last two digits of the number are the minor parts and the rest is the major one, so 1234
  // would read "12.3.4".
  EXPECT_EQ(std::to_string(v.Version / 100) + "." + std::to_string(v.Version / 10 % 10) + "." +
                std::to_string(v.Version % 10),
            v.VersionStr);
  EXPECT_FALSE(v.DateStr.empty());
}

TEST_F(Settings, IndexedPropertiesRejectIndexesOutsideTheirRange) {
  TIEGlobalSettings* s = GetGlobalSettings();
  // The count itself is the first index past the end, and -1 is the nearest one below the start.
  // Getters and setters must both throw and not read or write outside their arrays.
  EXPECT_THROW(s->KeyboardShortcuts(static_cast<TIEKeyboardShortcut>(IEKeyboardShortcutCount)), EIEException);
  EXPECT_THROW(s->SetKeyboardShortcuts(static_cast<TIEKeyboardShortcut>(-1), 0), EIEException);
  EXPECT_THROW(s->MeasureUnits(static_cast<TIEUnits>(11)), EIEException);
  EXPECT_THROW(s->SetMeasureUnits(static_cast<TIEUnits>(-1), "x"), EIEException);
  // A new master has no file formats registered, so even index 0 is out of range.
  EXPECT_THROW(s->GetFileFormat(0), EIEException);
}

TEST_F(Settings, ModulesAreAllButSix) {
  const TVevozAdModules m = GetGlobalSettings()->VevozAdModules();
  // 74 modules less the six that are off leaves 68. Together with the loop over those six, the
  // count shows that no other module is missing.
  EXPECT_EQ(m.Count(), 74u - 6u);
  for (TVevozAdModule off : {iemoCMS, iemoRegisterQR, iemoNeuralNet, iemoRegisterTPicture,
                             iemoTIFFAdditionalChannel, iemoIEUseFileDialogClass})
    EXPECT_FALSE(m.Contains(off)) << off;
  EXPECT_TRUE(m.Contains(iemoIEView));
  EXPECT_TRUE(m.Contains(iemoMetaListView));
  // Counted from 0, 74 is one past the last module. Asking for it gives false and not an error.
  EXPECT_FALSE(m.Contains(static_cast<TVevozAdModule>(74)));
}

TEST_F(Settings, ColorDialogCustomColorsReadsAsBuiltInsWhenEmpty) {
  TIEGlobalSettings* s = GetGlobalSettings();
  const std::string text = s->ColorDialogCustomColors();
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits at each CR LF. The text does not end in one, so the last line is picked up after the
  // loop.
  for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
    lines.push_back(text.substr(start, p - start));
  lines.push_back(text.substr(start));
  ASSERT_EQ(lines.size(), 16u);
  // The names run from ColorA to ColorP, which makes 16 lines, and character 5 of a line is its
  // letter.
  EXPECT_EQ(lines.front(), "ColorA=D670DA");
  EXPECT_EQ(lines[9], "ColorJ=7FFF00");
  EXPECT_EQ(lines.back(), "ColorP=1E69D2");
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i][5], char('A' + i));

  s->SetColorDialogCustomColors("ColorA=FFFFFF");
  EXPECT_EQ(s->ColorDialogCustomColors(), "ColorA=FFFFFF");
  // Storing an empty text brings the built-in colours back, so an application cannot store a list
  // with no colours.
  s->SetColorDialogCustomColors("");
  EXPECT_EQ(s->ColorDialogCustomColors(), text);
}

TEST_F(Settings, CustomDialogBackgroundNeedsAnImage) {
  TIEGlobalSettings* s = GetGlobalSettings();
  // No image has been set, so the custom style reads back as the default one. A style that needs
  // no image is kept as given.
  s->SetDialogBackgroundStyle(iedbCustom);
  EXPECT_EQ(s->DialogBackgroundStyle(), iedbDefault);
  s->SetDialogBackgroundStyle(iedbMetal);
  EXPECT_EQ(s->DialogBackgroundStyle(), iedbMetal);
}

// ---- Colour ----

TEST_F(Settings, RGBToGrayTruncates) {
  TIEGlobalSettings* s = GetGlobalSettings();
  struct Case {
    uint8_t r, g, b;
    int32_t gray;
  };
  // The weights are 21, 71 and 8 hundredths, and the fraction is cut, not rounded: pure red is 255
  // * 21 / 100 = 53.55, stored as 53. They add up to 100, so white stays 255 and (1, 1, 1) stays
  // 1.
  const Case cases[] = {
      {255, 0, 0, 53},                                  // 53.55
      {0, 255, 0, 181},                                 // 181.05
      {0, 0, 255, 20},                                  // 20.4
      {255, 255, 255, 255}, {0, 0, 0, 0}, {1, 1, 1, 1}, // exactly 1
      {4, 0, 0, 0},                                     // 0.84
  };
  for (const Case& c : cases) {
    TRGB px;
    px.r = c.r;
    px.g = c.g;
    px.b = c.b;
    EXPECT_EQ(s->RGBToGray(px), c.gray) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  // The coefficients are the application's to change; huge ones do not overflow.
  s->SetRedToGrayCoef(100);
  s->SetGreenToGrayCoef(0);
  s->SetBlueToGrayCoef(0);
  // TRGB lists blue first, so the third value is red: 200 * 100 / 100 = 200.
  EXPECT_EQ(s->RGBToGray(TRGB{0, 0, 200}), 200);
  s->SetRedToGrayCoef(2000000000);
  // 1 * 2000000000 / 100 = 20000000. The result is not held to 255 when the weights exceed 100 in
  // total.
  EXPECT_EQ(s->RGBToGray(TRGB{0, 0, 1}), 20000000);
}

// ---- Imaging engines ----

TEST(SettingsEngines, ResolutionRules) {
  // The three flags say which engines the format has, and lib whether the external library is
  // present.
  struct Case {
    TIEImagingEngine in;
    bool native, wic, legacy;
    TIEOpSys os;
    bool lib;
    TIEImagingEngine out;
  };
  // An explicit choice stands if the format has that engine, and ieenDLL stands even without the
  // library. Otherwise the library comes first when it is present and the system is not one of the
  // older ones, then native, then WIC. The legacy engine is used only when asked for by name: with
  // nothing else on offer, ieenAuto still goes to the library.
  const Case cases[] = {
      // JPEG (native and WIC engines) on Windows 10
      {ieenWIC, true, true, false, ieosWin10, false, ieenWIC},
      {ieenLegacy, true, true, false, ieosWin10, false, ieenNative},
      {ieenAuto, true, true, false, ieosWin10, false, ieenNative},
      {ieenAuto, true, true, false, ieosWin10, true, ieenDLL},
      {ieenDLL, true, true, false, ieosWin10, false, ieenDLL},
      // older systems prefer the native engine even with the external library
      {ieenAuto, true, true, false, ieosWinXP, true, ieenNative},
      {ieenAuto, true, true, false, ieosWin2000, true, ieenNative},
      {ieenAuto, true, true, false, ieosWin2003, true, ieenNative},
      {ieenAuto, true, true, false, ieosWinVista, true, ieenDLL},
      // camera RAW (WIC and legacy engines)
      {ieenAuto, false, true, true, ieosWin10, false, ieenWIC},
      {ieenNative, false, true, true, ieosWin10, false, ieenWIC},
      {ieenLegacy, false, true, true, ieosWin10, false, ieenLegacy},
      // nothing at all: the external library is the last resort
      {ieenAuto, false, false, true, ieosUnknown, false, ieenDLL},
      {ieenWIC, true, false, false, ieosUnknown, false, ieenNative},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IEResolveImagingEngine(c.in, c.native, c.wic, c.legacy, c.os, c.lib), c.out)
        << c.in << " native=" << c.native << " wic=" << c.wic << " legacy=" << c.legacy << " os=" << c.os
        << " lib=" << c.lib;
}

TEST_F(Settings, ActiveEnginesOnThisSystem) {
  // The codec bridge is in every build; the external library is not.
  EXPECT_TRUE(IEWICAvailable());
  // The expectations below depend on this. With the external library present, the automatic
  // choices would become ieenDLL.
  EXPECT_FALSE(VIZuzAvailable(false));
  TIEGlobalSettings* s = GetGlobalSettings();
  // A stored choice of the bridge is kept (its JPEG and PNG are our own codecs).
  s->SetJPEGEngine(ieenWIC);
  EXPECT_EQ(s->ActiveJPEGEngine(false), ieenWIC);
  s->SetJPEGEngine(ieenLegacy);
  EXPECT_EQ(s->ActiveJPEGEngine(false), ieenNative);
  // The engine was resolved just above, so a cached ieenNative would come back here if the setter
  // did not discard it.
  s->SetJPEGEngine(ieenDLL); // the setter forgets the cached choice
  EXPECT_EQ(s->ActiveJPEGEngine(false), ieenDLL);
  EXPECT_EQ(s->ActiveJPEGEngine(true), ieenDLL);

  EXPECT_EQ(s->ActivePNGEngine(), ieenNative);
  // JPEG 2000 does not offer the bridge, so this choice falls back to native although the same
  // choice is kept for JPEG.
  s->SetJPEG2000Engine(ieenWIC);
  EXPECT_EQ(s->ActiveJPEG2000Engine(), ieenNative);
  // Camera RAW has no native engine: the bridge (libraw) takes it.
  EXPECT_EQ(s->ActiveCameraRawEngine(), ieenWIC);
  s->SetCameraRawEngine(ieenLegacy);
  EXPECT_EQ(s->ActiveCameraRawEngine(), ieenLegacy);

  // One call stores the same choice for all four formats. The stored value reads back as given,
  // while the active one still depends on what the format offers.
  s->SetImagingEngines(ieenNative);
  EXPECT_EQ(s->JPEGEngine(), ieenNative);
  EXPECT_EQ(s->PNGEngine(), ieenNative);
  EXPECT_EQ(s->JPEG2000Engine(), ieenNative);
  EXPECT_EQ(s->CameraRawEngine(), ieenNative);
  EXPECT_EQ(s->ActiveCameraRawEngine(), ieenWIC); // no native RAW engine
}

// Codecs resolve their engine on the loader threads: the cached choice is shared between them.
TEST_F(Settings, ActiveEnginesResolveFromSeveralThreadsAtOnce) {
  // The master is fetched before the threads start, so they share one object and do not race to
  // create it.
  TIEGlobalSettings* s = GetGlobalSettings();
  std::vector<std::thread> threads;
  // The threads only count mismatches. The check comes after the joins, which also keep s and
  // wrong alive for as long as the lambdas use them.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // True is passed for i = 0, 7, 14 and so on, 29 of the 200 calls, so calls with either
        // flag run side by side in different threads.
        if (s->ActiveJPEGEngine(i % 7 == 0) != ieenNative) ++wrong;
        if (s->ActivePNGEngine(false) != ieenNative) ++wrong;
        if (s->ActiveCameraRawEngine(false) != ieenWIC) ++wrong;
      }
    });
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(wrong, 0);
}

// ---- Plug-ins and the loading log ----

TEST_F(Settings, AbsentPlugInsLoadNothing) {
  // The ImageMagick libraries are not there: its registrar turns nothing on.
  TIEScopedServices absent([](TIEServices& S) { S.Core.RegisterImageMagick = [](const std::string&) {}; });
  TIEGlobalSettings* s = GetGlobalSettings();
  // Only the PDF renderer and the archive reader, whose modules are installed, become active.
  EXPECT_EQ(s->RegisterPlugIns("/nonexistent", TIEPlugIns{iepiLanguages, iepiImageMagick}), TIEPlugIns());
  EXPECT_EQ(s->ActivePlugIns(), TIEPlugIns());
  EXPECT_EQ(s->ActivePDFPlugIn(), 0);
  EXPECT_EQ(s->RegisterPlugIns("/nonexistent", TIEPlugIns{iepiPDFium, iepiLanguages}), TIEPlugIns{iepiPDFium});
  // Without an argument every plug-in is tried, and only the two with an installed module remain.
  EXPECT_EQ(s->RegisterPlugIns(), (TIEPlugIns{iepiPDFium, iepiSevenZip}));
  EXPECT_EQ(s->ActivePlugIns(), (TIEPlugIns{iepiPDFium, iepiSevenZip}));
  // The attempts are logged, one line each.
  const std::string log = s->DLLLoadingLog();
  EXPECT_NE(log.find("PDFium: pixmora-pdf.so (poppler)"), std::string::npos) << log;
  EXPECT_NE(log.find("7-Zip: pixmora-archive.so (libarchive)"), std::string::npos) << log;
  EXPECT_NE(log.find("Languages"), std::string::npos);
  EXPECT_NE(log.find("ImageMagick"), std::string::npos);
  // Each entry ends in CR LF, the last one too, so lines can be appended without a separator.
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

// Run by the test below in a process that finds no module: what the PDF and archive plug-ins give.
TEST_F(Settings, PrintPlugInsWithoutModules) {
  // In a normal run the modules are present and the output would mean nothing, so the body runs
  // only in the child process started by the next test.
  if (!pixtest::InRunWithoutModules()) GTEST_SKIP() << "run without the modules by the test below only";
  TIEScopedServices absent([](TIEServices& S) { S.Core.RegisterImageMagick = [](const std::string&) {}; });
  TIEGlobalSettings* s = GetGlobalSettings();
  const TIEPlugIns active = s->RegisterPlugIns(TIEPlugIns{iepiPDFium, iepiSevenZip});
  // The first line has a fixed form because the parent searches the output for exactly this text;
  // the log follows it.
  std::printf("active: pdf %d archive %d\n%s", int(active.Contains(iepiPDFium)), int(active.Contains(iepiSevenZip)),
              s->DLLLoadingLog().c_str());
}

TEST(SettingsModules, PDFAndArchivePlugInsStayOffWithoutTheirModules) {
  // The name has to match the suite and test above letter for letter, or the child would run
  // nothing and the searches below would fail.
  const pixtest::TToolResult r = pixtest::RunWithoutModules("Settings.PrintPlugInsWithoutModules");
  ASSERT_TRUE(r.Ok()) << r.Describe();
  EXPECT_NE(r.Out.find("active: pdf 0 archive 0\n"), std::string::npos) << r.Out;
  for (const std::string& line :
       {"PDFium: not available (" + std::string(TIEPDFModule::kFileName) + " is not installed beside the program)",
        "7-Zip: not available (" + std::string(TIEArchiveModule::kFileName) + " is not installed beside the program)"})
    EXPECT_NE(r.Out.find(line), std::string::npos) << r.Out;
}

TEST_F(Settings, LoadingLogStopsPast2000Characters) {
  TIEGlobalSettings* s = GetGlobalSettings();
  // The length is tested before a line is added, so a log of exactly 2000 still takes one more:
  // 2000 + 4 + 2 for the line end makes 2006. From then on it is over the limit and lines are
  // dropped.
  s->SetDLLLoadingLog(std::string(2000, 'a'));
  IEAddToDLLLoadingLog("next");
  EXPECT_EQ(s->DLLLoadingLog(), std::string(2000, 'a') + "next\r\n");
  IEAddToDLLLoadingLog("dropped");
  EXPECT_EQ(s->DLLLoadingLog().size(), 2006u);

  s->SetDLLLoadingLog(std::string(2001, 'a'));
  IEAddToDLLLoadingLog("dropped");
  EXPECT_EQ(s->DLLLoadingLog(), std::string(2001, 'a'));

  // Characters, not bytes: 2000 two-byte characters still take a line.
  std::string wide;
  // Each pass adds one character of two bytes, for 4000 bytes in all. A limit counted in bytes
  // would refuse the next line.
  for (int i = 0; i < 2000; ++i)
    wide += "\xC3\xA9";
  s->SetDLLLoadingLog(wide);
  IEAddToDLLLoadingLog("x");
  EXPECT_EQ(s->DLLLoadingLog(), wide + "x\r\n");
}

TEST_F(Settings, LoadingLogKeepsEveryLineFromConcurrentWriters) {
  // Creates the master up front, so the four writers do not also race to make it.
  GetGlobalSettings();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i)
        IEAddToDLLLoadingLog(std::to_string(t));
    });
  for (auto& th : threads)
    th.join();
  const std::string log = GetGlobalSettings()->DLLLoadingLog();
  // 4 threads with 50 lines of 3 bytes give 600. The order of the lines is left open; a lost or
  // torn write would change the size.
  EXPECT_EQ(log.size(), 200u * 3); // one digit + CR LF each
}

// ---- Passwords ----

TEST_F(Settings, PasswordRequestsAskHandlersInCreationOrder) {
  TIEGlobalSettings* master = GetGlobalSettings();
  TIEGlobalSettings proxy;
  std::vector<std::string> calls;
  // The handler fills in the password and says whether it dealt with the request. A password
  // without handled set is thrown away and the next instance is asked.
  master->OnPassword = [&](TObject*, const std::string& file, int32_t type, std::string& pw, bool& handled) {
    calls.push_back("master " + file + " " + std::to_string(type));
    pw = "ignored"; // not handled: the walk goes on
    handled = false;
  };
  proxy.OnPassword = [&](TObject*, const std::string&, int32_t, std::string& pw, bool& handled) {
    calls.push_back("proxy");
    pw = "secret";
    handled = true;
  };
  std::string password = "stale";
  // TIFF is not a type that asks for a password, so no handler is called, and the old text in
  // password is cleared.
  EXPECT_FALSE(master->IERequestPassword(nullptr, "a.gif", iofTIFF, password));
  EXPECT_TRUE(password.empty());
  EXPECT_TRUE(calls.empty());

  // The request is made on the proxy, yet the master's handler runs first: the walk follows
  // creation order, not the instance that was called. The 18 checked below is iofPDF as a number.
  EXPECT_TRUE(proxy.IERequestPassword(nullptr, "doc.pdf", iofPDF, password));
  EXPECT_EQ(password, "secret");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "master doc.pdf 18");
  EXPECT_EQ(calls[1], "proxy");

  // Handled with an empty password: no password.
  proxy.OnPassword = [](TObject*, const std::string&, int32_t, std::string& pw, bool& handled) {
    pw.clear();
    handled = true;
  };
  EXPECT_FALSE(master->IERequestPassword(nullptr, "a.zip", iofZIP, password));
}

TEST_F(Settings, PasswordWithoutHandlerOrPrompt) {
  TIEGlobalSettings* s = GetGlobalSettings();
  std::string password;
  // With no handler and no prompt there is nobody to ask, so the answer is no password.
  s->SetAutoPromptForPassword(false);
  EXPECT_FALSE(s->IERequestPassword(nullptr, "doc.pdf", iofPDF, password));
  // Otherwise the user is asked in the input box (answered here by a script): what was typed is
  // the password; cancelling or typing nothing gives none.
  s->SetAutoPromptForPassword(true);
  struct TCase {
    int32_t FileType;
    bool Confirm;
    const char* Typed;
    const char* Caption;
    bool Result;
  } cases[] = {
      {iofPDF, true, "typed", "Specify Password for PDF File", true},
      {iofZIP, true, "zipped", "Specify Password for ZIP File", true},
      {iofPDF, false, "typed", "Specify Password for PDF File", false},
      {iofZIP, true, "", "Specify Password for ZIP File", false},
  };
  for (const TCase& c : cases) {
    std::string caption, prompt;
    bool masked = false;
    // The script stands in for the user. It gets each dialog that would be shown, returns false
    // for any that is not the input box, and otherwise fills in the text and returns whether to
    // confirm.
    IESetDialogScript([&](TObject* d) {
      auto* box = dynamic_cast<TInputQueryDialog*>(d);
      if (!box) return false;
      caption = box->Caption;
      prompt = box->Prompt;
      masked = box->PasswordMode;
      box->Value = c.Typed;
      return c.Confirm;
    });
    password = "stale";
    EXPECT_EQ(s->IERequestPassword(nullptr, "doc", c.FileType, password), c.Result) << c.Caption;
    // In the cancelled case the box does hold text, so this shows that a cancelled entry is not
    // passed on.
    EXPECT_EQ(password, c.Result ? c.Typed : "") << c.Caption;
    EXPECT_EQ(caption, c.Caption);
    EXPECT_EQ(prompt, "Specify Password: ");
    EXPECT_TRUE(masked) << c.Caption;
  }
  // The script holds references to locals of the loop body, so it must be removed before a later
  // dialog could call it.
  IESetDialogScript({});
}

// ---- Language ----

TEST(SettingsLanguage, LanguageIdsResolveToMessageLanguages) {
  struct Case {
    int32_t primary, sub;
    TMsgLanguage lang;
  };
  // For most languages only the primary id counts. Chinese also needs the sub id: 2 is msChinese,
  // 1 is msChineseTraditional and others give msSystem. A primary id without messages, such as 13
  // or 30, gives English.
  const Case cases[] = {
      {1, 1, msArabic},     {4, 2, msChinese},    {4, 1, msChineseTraditional},
      {4, 3, msSystem},     {4, 4, msSystem},     {5, 1, msCzech},
      {6, 1, msDanish},     {7, 1, msGerman},     {8, 1, msGreek},
      {9, 1, msEnglish},    {10, 1, msSpanish},   {11, 1, msFinnish},
      {12, 1, msFrench},    {14, 1, msHungarian}, {16, 1, msItalian},
      {17, 1, msJapanese},  {18, 1, msKorean},    {19, 1, msDutch},
      {20, 1, msNorwegian}, {21, 1, msPolish},    {22, 1, msPortuguese},
      {25, 1, msRussian},   {26, 1, msSerbian},   {29, 1, msSwedish},
      {31, 1, msTurkish},   {36, 1, msSlovenian}, {41, 1, msFarsi},
      {0, 0, msEnglish},    {13, 1, msEnglish},   {30, 1, msEnglish},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IEMsgLanguageFromLangId(c.primary, c.sub), c.lang) << c.primary << "/" << c.sub;
}

TEST(SettingsLanguage, LocaleNamesGiveLanguageIds) {
  struct Case {
    const char* locale;
    int32_t primary, sub;
  };
  // The codeset after the dot and the modifier after @ are ignored, and case does not matter. "C",
  // "POSIX" and an empty name count as English. An unknown language gives primary id 0, which the
  // function tested above turns into English, while zh without a territory gets sub id 2.
  const Case cases[] = {
      {"it_IT.UTF-8", 16, 1}, {"de_DE@euro", 7, 1},  {"pt_BR", 22, 1},
      {"nb_NO.UTF-8", 20, 1}, {"zh_CN.UTF-8", 4, 2}, {"zh_TW.Big5", 4, 1},
      {"zh_HK.UTF-8", 4, 3},  {"zh", 4, 2},          {"C", 9, 1},
      {"POSIX", 9, 1},        {"C.UTF-8", 9, 1},     {"", 9, 1},
      {"en_GB", 9, 1},        {"th_TH", 30, 1},      {"xx_YY", 0, 1},
      {"RU_ru", 25, 1},
  };
  for (const Case& c : cases) {
    // -1 is not an expected result, so a value the call leaves unwritten is noticed.
    int32_t p = -1, s = -1;
    IELocaleToLangId(c.locale, p, s);
    EXPECT_EQ(p, c.primary) << c.locale;
    EXPECT_EQ(s, c.sub) << c.locale;
  }
}

TEST_F(Settings, CurrentLanguageFollowsTheLocaleForSystem) {
  TIEGlobalSettings* s = GetGlobalSettings();
  {
    TScopedEnv env("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(s->CurrentMsgLanguage(), msGerman);
    EXPECT_FALSE(s->MsgLanguage_IsEnglish());
    // A language chosen explicitly wins over the locale. It is set back to msSystem at the end of
    // the block so that the next one follows the environment again.
    s->SetMsgLanguage(msEnglish);
    EXPECT_TRUE(s->MsgLanguage_IsEnglish());
    EXPECT_EQ(s->CurrentMsgLanguage(), msEnglish);
    s->SetMsgLanguage(msSystem);
  }
  {
    TScopedEnv env("LC_ALL", "zh_HK.UTF-8");
    // Hong Kong gives ids 4 and 3, which have no message language, so the current language stays
    // msSystem.
    EXPECT_EQ(s->CurrentMsgLanguage(), msSystem);
  }
  {
    // LC_ALL and LC_MESSAGES take precedence over LANG. Both are unset here, or a value from the
    // machine running the test would hide it.
    TScopedEnv all("LC_ALL", std::nullopt);
    TScopedEnv msgs("LC_MESSAGES", std::nullopt);
    TScopedEnv lang("LANG", "en_US.UTF-8");
    EXPECT_EQ(s->CurrentMsgLanguage(), msEnglish);
    EXPECT_TRUE(s->MsgLanguage_IsEnglish());
    s->SetMsgLanguage(msItalian);
    EXPECT_EQ(s->CurrentMsgLanguage(), msItalian);
    EXPECT_FALSE(s->MsgLanguage_IsEnglish());
  }
}

TEST_F(Settings, LanguagesOffered) {
  const TMsgLanguages langs = GetGlobalSettings()->GetLanguages();
  // This check is fatal because the lines below index up to 25.
  ASSERT_EQ(langs.size(), 26u);
  EXPECT_EQ(langs[0], msSystem);
  EXPECT_EQ(langs[1], msEnglish);
  EXPECT_EQ(langs[2], msArabic);
  EXPECT_EQ(langs[25], msTurkish);
  const std::set<TMsgLanguage> unique(langs.begin(), langs.end());
  // As many distinct values as entries means that no language is offered twice.
  EXPECT_EQ(unique.size(), 26u);
  EXPECT_EQ(unique.count(msUser), 0u);
}

struct CountingComponent : IIELanguageUpdatable {
  int updates = 0;
  void UpdateLanguage() override { ++updates; }
};

TEST_F(Settings, LanguageChangeUpdatesRegisteredComponentsOnce) {
  TIEGlobalSettings* s = GetGlobalSettings();
  CountingComponent a, b;
  IERegisterLanguageUpdatable(&a);
  IERegisterLanguageUpdatable(&b);
  IERegisterLanguageUpdatable(&a); // registered once only
  s->SetMsgLanguage(msItalian);
  // Setting the same language again sends nothing, so both counters stay at 1.
  s->SetMsgLanguage(msItalian); // no change, no update
  EXPECT_EQ(a.updates, 1);
  EXPECT_EQ(b.updates, 1);
  IEUnregisterLanguageUpdatable(&b);
  s->SetMsgLanguage(msFrench);
  EXPECT_EQ(a.updates, 2);
  EXPECT_EQ(b.updates, 1);
  // The registry was given the address of a local object, so the object has to be taken out before
  // it goes out of scope.
  IEUnregisterLanguageUpdatable(&a);
}

// ---- Toolbars, image list, formats ----

struct FakeToolbar : TIEToolbarBase {
  explicit FakeToolbar(bool autoUpdate) : fAuto(autoUpdate) {}
  bool AutoUpdate() const override { return fAuto; }
  // Records the flag of each call, so a test can check both how often the toolbar was updated and
  // with which argument.
  void UpdateButtons(bool full) override { calls.push_back(full); }
  bool fAuto;
  std::vector<bool> calls;
};

TEST_F(Settings, ToolbarRegistry) {
  TIEGlobalSettings* s = GetGlobalSettings();
  TIEGlobalSettings proxy;
  FakeToolbar automatic(true), manual(false);
  s->AddToolbar(&automatic);
  proxy.AddToolbar(&manual); // one registry, through the master
  // Only toolbars whose AutoUpdate is true are updated. The manual one is registered but must not
  // be called.
  s->UpdateToolbars(true);
  EXPECT_EQ(automatic.calls, std::vector<bool>{true});
  EXPECT_TRUE(manual.calls.empty());
  s->RemoveToolbar(&automatic);
  s->RemoveToolbar(&automatic); // not registered any more: nothing happens
  s->UpdateToolbars(false);
  EXPECT_EQ(automatic.calls.size(), 1u);
}

TEST_F(Settings, PopupMenuImagesOffAtHueMinus900) {
  // The glyphs come from the bitmap model, which the library's start-up connects to the settings.
  TIEImagingLibraryScope library;
  TIEGlobalSettings* s = GetGlobalSettings();
  // -900 is the value that turns the images off, so the list is null. Moving to 0 afterwards shows
  // that this null is not remembered.
  s->SetPopupMenuImageHue(-900);
  EXPECT_EQ(s->PopupMenuImageList(), nullptr);
  s->SetPopupMenuImageHue(0);
  // The toolbar glyphs lie beside the program (the build copies them there).
  TImageList* list = s->PopupMenuImageList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 138);
  EXPECT_EQ(list->Width(), 24);
  EXPECT_EQ(s->PopupMenuImageList(), list) << "built once";
}

TEST_F(Settings, FileFormatRegistryIsShared) {
  TIEGlobalSettings proxy;
  // Null entries are accepted and handed back as null, so a null result means an empty slot, while
  // an index outside the list throws.
  std::vector<TIEFileFormatInfo*> list(3, nullptr);
  proxy.SetFileFormats(list);
  EXPECT_EQ(GetGlobalSettings()->FileFormatCount(), 3);
  EXPECT_EQ(GetGlobalSettings()->GetFileFormat(2), nullptr);
  EXPECT_THROW(proxy.GetFileFormat(3), EIEException);
  EXPECT_THROW(proxy.GetFileFormat(-1), EIEException);
}

TEST_F(Settings, EscapeClosesTheFormOnly) {
  TIEGlobalSettings* s = GetGlobalSettings();
  char key = 'a';
  // The handler must tolerate a null sender, for an ordinary key here and for Escape below.
  EXPECT_NO_THROW(s->GenericFormKeyPressEvent(nullptr, key));
  TForm form;
  s->GenericFormKeyPressEvent(&form, key);
  EXPECT_EQ(form.ModalResult(), TForm::mrNone);
  // 27 is the Escape character; it sets the form's result to mrCancel, whereas 'a' above leaves it
  // at mrNone.
  key = 27;
  EXPECT_NO_THROW(s->GenericFormKeyPressEvent(nullptr, key));
  s->GenericFormKeyPressEvent(&form, key);
  EXPECT_EQ(form.ModalResult(), TForm::mrCancel);
}

// ---- Font description ----

TEST(FontDesc, SizeAndHeightAtScreenDpi) {
  TIEFontDesc f;
  f.SetSize(10);
  // At 96 dpi, 10 points are 10 * 96 / 72 = 13.33 pixels, rounded to 13 and stored as negative.
  // Back again, 13 * 72 / 96 = 9.75 rounds to 10, so the size survives the round trip.
  EXPECT_EQ(f.Height, -13);
  EXPECT_EQ(f.Size(), 10);
  f.Height = -16;
  // 16 * 72 / 96 is exactly 12. The same height at 120 dpi is 16 * 72 / 120 = 9.6.
  EXPECT_EQ(f.Size(), 12);
  EXPECT_EQ(f.Size(120), 10); // 9.6 rounds up
  f.Height = 20;              // a cell height gives a negative size
  EXPECT_EQ(f.Size(), -15);
  f.Height = 0;
  EXPECT_EQ(f.Size(), 0);
  TIEFontDesc bold = f;
  bold.Style.Include(fsBold);
  EXPECT_FALSE(bold == f);
  // fsBold is element 0 of the style set, so it is bit 0 of the mask.
  EXPECT_EQ(bold.Style.Bits64(), 1u);
}

} // namespace
