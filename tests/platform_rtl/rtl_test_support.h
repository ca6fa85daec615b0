#pragma once
// Helpers shared by the runtime tests: a fresh temporary folder and scoped environment values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

// A folder of its own for one test, removed with everything in it afterwards.
class TTempDir {
public:
  TTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pixmora-rtl-XXXXXX").string();
    if (mkdtemp(tmpl.data())) fPath = tmpl;
  }
  ~TTempDir() {
    std::error_code ec;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  bool Ok() const { return !fPath.empty(); }
  const std::string& Path() const { return fPath; }
  std::string File(const std::string& name) const { return fPath + "/" + name; }

private:
  std::string fPath;
};

// Sets (or with nullopt unsets) an environment variable and restores it afterwards.
class TScopedEnv {
public:
  TScopedEnv(const char* name, const std::optional<std::string>& value) : fName(name) {
    if (const char* old = std::getenv(name)) fOld = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~TScopedEnv() {
    if (fOld)
      setenv(fName.c_str(), fOld->c_str(), 1);
    else
      unsetenv(fName.c_str());
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
  std::string fName;
  std::optional<std::string> fOld;
};

inline std::string ReadWholeFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteWholeFile(const std::string& name, const std::string& data) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f << data;
}

// A file name whose own length is fine but that leaves no room for the temporary name a safe
// save writes beside it, so such a save fails even for root (which ignores permissions).
inline std::string NameWithoutRoomForTemp(const TTempDir& dir) {
  return dir.File(std::string(250, 'n') + ".ini");
}
