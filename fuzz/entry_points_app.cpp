// The fuzz entries of the program's own files and settings, and of the desktop resources it
// reads: program resources, metafiles, cursors (see entry_points.h).
#include "entry_points_internal.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_files.h"
#include "app/app_settings.h"
#include "app/batch_converter.h"
#include "app/command_line.h"
#include "app/translation.h"
#include "bitmap/canvas_helpers.h"
#include "bitmap/dib_bitmap.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/metafile.h"
#include "bitmap/tmetafile.h"
#include "codecs/metafile_content.h"
#include "components/vevozad_io.h"
#include "core/resource_extractor.h"
#include "platform/gui/cursors.h"
#include "platform/gui/screens.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/registry.h"
#include "platform/rtl/string_list.h"

namespace fuzzentry {

namespace fs = std::filesystem;

// The program's own text files (translation table, recent list, extension list), its settings
// store and its command line, read the way the program reads them at start.
void FuzzAppFiles(const uint8_t* Data, size_t Size) {
  Guarded([&] {
    const std::string name = WriteScratch("transl.dt", Data, Size);
    if (LoadTranslationTable(name)) {
      for (int32_t i = 0; i < LanguageCount(); ++i) LanguageName(i);
      SelectLanguage("de");
      SelectLanguageColumn(LanguageCount() - 1);
      Translate("File");
      Translate("");
    }
    ClearTranslationTable();
    TRecentFiles recent;
    recent.LoadFromFile(name);
    recent.Add("/x/y.png");
    TSupportedExtensions ext;
    ext.LoadFromFile(name);
    ext.Contains("a.png");
  });
  // The same bytes as a command line: arguments apart at each NUL.
  Guarded([&] {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < Size; ++i) {
      if (Data[i] == 0) args.emplace_back();
      else args.back() += char(Data[i]);
    }
    std::ostringstream out;
    IEParseCommandLine(args, out);
  });
  Guarded([&] {
    const std::string store = TRegistry::RegistryFileName();
    fs::create_directories(fs::path(store).parent_path());
    {
      std::ofstream out(store, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
    }
    TAppSettings settings;
    LoadSettings(settings);
  });
}

// A settings file through the ini reader (every value also as the batch converter's colour text),
// then the same bytes as the registry store.
void FuzzIni(const uint8_t* Data, size_t Size) {
  TStringList sections;
  Guarded([&] {
    const std::string name = WriteScratch("fuzz.ini", Data, Size);
    TIniFile ini(name);
    ini.ReadSections(sections);
    TStringList values;
    for (int32_t i = 0; i < sections.Count() && i < 64; ++i) {
      const std::string section = sections.Strings(i);
      ini.ReadSectionValues(section, values);
      TStringList keys;
      ini.ReadSection(section, keys);
      for (int32_t k = 0; k < keys.Count() && k < 64; ++k) {
        TColor color = 0;
        IEConverterTextToColor(ini.ReadString(section, keys.Strings(k), ""), color);
        ini.ReadInteger(section, keys.Strings(k), 0);
        ini.ReadFloat(section, keys.Strings(k), 0);
      }
    }
  });
  Guarded([&] {
    const std::string store = TRegistry::RegistryFileName();
    fs::create_directories(fs::path(store).parent_path());
    {
      std::ofstream out(store, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
    }
    TRegistry reg;
    for (int32_t i = 0; i < sections.Count() && i < 64; ++i) {
      if (!reg.OpenKeyReadOnly("\\" + sections.Strings(i))) continue;
      TStringList names;
      reg.GetValueNames(names);
      for (int32_t k = 0; k < names.Count() && k < 64; ++k) {
        const std::string name = names.Strings(k);
        reg.GetDataSize(name);
        Guarded([&] { reg.ReadString(name); });
        Guarded([&] { reg.ReadInteger(name); });
        Guarded([&] { reg.ReadFloat(name); });
        Guarded([&] { reg.ReadDateTime(name); });
        uint8_t buffer[256];
        Guarded([&] { reg.ReadBinaryData(name, buffer, int32_t(sizeof(buffer))); });
      }
    }
    reg.CloseKey();
  });
}

// The resource directory of a Windows program file, walked through every query.
void FuzzResources(const uint8_t* Data, size_t Size) {
  const std::string name = WriteScratch("fuzz.exe", Data, Size);
  TIEResourceExtractor res(name);
  for (int32_t t = 0; t < res.TypesCount(); ++t) {
    res.GetFriendlyTypes(t);
    const bool group = res.GetIsGroup(t);
    for (int32_t n = 0; n < res.GetNamesCount(t) && n < 256; ++n) {
      res.GetNames(t, n);
      int64_t length = 0;
      res.GetBuffer(t, n, length);
      int32_t groupType = 0, groupIndex = 0, frameIndex = 0;
      if (res.GetIsGrouped(t)) res.GetGroupAndFrame(t, n, groupType, groupIndex, frameIndex);
      if (!group) continue;
      const int32_t frames = res.GetGroupCountFrames(t, n);
      for (int32_t f = 0; f < frames && f < 256; ++f) {
        res.GetGroupFrameWidth(t, n, f);
        res.GetGroupFrameHeight(t, n, f);
        res.GetGroupFrameDepth(t, n, f);
        res.GetGroupFrameName(t, n, f);
        res.GetFrameBuffer(t, n, f, length);
      }
    }
  }
  int64_t length = 0;
  res.GetBuffer("GroupIcon", "#1", length);
}

// Metafile headers (WMF, placeable WMF, EMF, EMF+): the content tests and our own parser over the
// bytes, a metafile opened from a stream as the import does (its header read again), then the
// component's load, which plays the records into a small bitmap.
void FuzzMetafile(const uint8_t* Data, size_t Size) {
  TIEMetafileHeader h;
  IEReadMetafileHeader(Data, int64_t(Size), h);
  // The content tests of detection first, as a load meets the bytes.
  Guarded([&] {
    TFuzzStream s(Data, Size);
    TryWMFStream(&s);
    TryEMFStream(&s);
  });
  Guarded([&] {
    TFuzzStream s(Data, Size);
    TIEMetafile m(&s);
  });
  // The plain metafile object over the same bytes (its size and frame from the header).
  Guarded([&] {
    TMetafile m;
    m.LoadFromBytes(Data, int64_t(Size));
  });
  IEEnsureGuiApplication();
  TVevozAdIO io;
  {
    TFuzzStream s(Data, Size);
    Guarded([&] { io.ParamsFromMetafileStream(&s); });
  }
  TFuzzStream s(Data, Size);
  Guarded([&] { io.ImportMetafile(&s, 64, 64, false, clNone, true); });
}

// Metafile playback: the bytes, taken as a WMF or EMF, are played by the metafile libraries and
// painted into a small bitmap.
void FuzzMetafilePlay(const uint8_t* Data, size_t Size) {
  IEEnsureGuiApplication();
  Guarded([&] {
    TFuzzStream s(Data, Size);
    TIEMetafile m(&s);
    if (!m.Handle()) return;
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(48, 48);
    TIECanvas c(b.Canvas());
    c.Draw(&m, 0, 0, 48, 48);
  });
  // The plain metafile object played onto the rows of a DIB, as its import does.
  Guarded([&] {
    TMetafile m;
    m.LoadFromBytes(Data, int64_t(Size));
    TIEDibbitmap dib;
    dib.AllocateBits(48, 48, 24);
    m.Draw(dib.Canvas(), TRect{0, 0, 48, 48});
  });
}

// The cursor resource reader (the rotation cursor beside the program), then a turn of its masks.
void FuzzCursor(const uint8_t* Data, size_t Size) {
  Guarded([&] {
    const TIECursorImage c = IEReadCursor(Data, int64_t(Size));
    std::vector<uint8_t> out;
    int32_t w = 0, h = 0;
    IERotateMaskBits(c.AndMask.data(), c.Width, c.Height, h, w, out, true, 1, 30, 32, 1);
  });
}

} // namespace fuzzentry
