#pragma once
// Scratch files for tests: a fresh temporary folder removed with everything in it at the end, and
// whole files read and written as bytes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pixtest {

// A folder of its own for one test (or one suite), made under the system's temporary folder and
// removed with its contents when this goes. When it cannot be made the test fails at once with
// the reason and Ok() is false.
class TTempDir {
public:
  explicit TTempDir(const std::string& Prefix = "pixmora-test") {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string tmpl = ((ec ? std::filesystem::path("/tmp") : base) / (Prefix + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()))
      fPath = tmpl;
    else
      ADD_FAILURE() << "cannot make a temporary folder " << tmpl << ": " << std::strerror(errno);
  }
  ~TTempDir() {
    std::error_code ec;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  bool Ok() const { return !fPath.empty(); }
  // The folder, without a trailing '/'.
  const std::string& Path() const { return fPath; }
  // Name inside the folder.
  std::string File(const std::string& Name) const { return fPath + "/" + Name; }
  // Points XDG_CONFIG_HOME into this folder so nothing reaches the user's real settings; it is
  // left set afterwards, so later tests in the run never fall back to the real folder either.
  void UseAsConfigHome() const { setenv("XDG_CONFIG_HOME", File("config").c_str(), 1); }

private:
  std::string fPath;
};

using TBytes = std::vector<uint8_t>;

// The whole file; empty when it cannot be read.
inline TBytes ReadFileBytes(const std::filesystem::path& Path) {
  std::ifstream f(Path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(f), {});
}
inline std::string ReadFileText(const std::filesystem::path& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Replaces the file with Data. False when it cannot be written.
inline bool WriteFileBytes(const std::filesystem::path& Path, const void* Data, size_t Size) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(Data), std::streamsize(Size));
  f.close();
  return bool(f);
}
inline bool WriteFileBytes(const std::filesystem::path& Path, const TBytes& Data) {
  return WriteFileBytes(Path, Data.data(), Data.size());
}
inline bool WriteFileText(const std::filesystem::path& Path, const std::string& Data) {
  return WriteFileBytes(Path, Data.data(), Data.size());
}

} // namespace pixtest
