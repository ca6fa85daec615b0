/*
 * Reads small resource files from one folder, loads them into bitmaps and passes bitmaps on to
 * image lists. The folder is a process-wide string behind a mutex; while it is empty, lookups use
 * the directory of the running executable. Loading a resource finds the folder, tries the name
 * with several endings and gives the bytes to the bitmap's reader.
 */
#include "bitmap/bitmap_resources.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "bitmap/bitmap.h"
#include "platform/gui/image_list.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Resources are small glyphs and cursors; anything larger is not one of ours.
constexpr std::uintmax_t kMaxResourceBytes = 16u << 20;

// A static inside a function is built at first use, so the folder can be set even during static
// initialisation.
std::mutex& FolderLock() {
  static std::mutex m;
  return m;
}
std::string& Folder() {
  static std::string f;
  return f;
}

} // namespace

std::string IEResourceFolder() {
  {
    std::lock_guard<std::mutex> lock(FolderLock());
    // The returned copy is made while the lock is still held.
    if (!Folder().empty()) return Folder();
  }
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

void IESetResourceFolder(const std::string& F) {
  std::lock_guard<std::mutex> lock(FolderLock());
  Folder() = F;
}

std::vector<uint8_t> IEReadResource(const std::string& Name) {
  const std::filesystem::path dir = std::filesystem::u8path(IEResourceFolder());
  // A resource name is a plain name, never a path.
  if (!Name.empty() && Name.find('/') == std::string::npos && Name != "." && Name != "..") {
    for (const char* ext : {"", ".png", ".cur"}) {
      const std::filesystem::path p = dir / std::filesystem::u8path(Name + ext);
      std::error_code ec;
      if (!std::filesystem::is_regular_file(p, ec)) continue;
      const std::uintmax_t size = std::filesystem::file_size(p, ec);
      // An oversized file ends the search; the remaining endings are not tried.
      if (ec || size > kMaxResourceBytes) break;
      std::ifstream f(p, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (!f.bad()) return bytes;
    }
  }
  throw EIEException("Resource not found (" + Name + ")");
}

bool TIEBitmap::LoadFromResource(const std::string& ResName, int32_t Format) {
  const std::vector<uint8_t> bytes = IEReadResource(ResName);
  fIsResource = true;
  // Clears the flag on every way out, also when Read throws.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{fIsResource};
  return Read(bytes.data(), int64_t(bytes.size()), Format);
}

void TIEBitmap::AddToImageList(TImageList* Dest, bool Alpha32Bit) {
  if (!Dest) return;
  if (Alpha32Bit) {
    // The alpha goes into the fourth bytes of a 32-bit copy.
    SynchronizeRGBA(false, true);
    TBitmap tmp;
    CopyToTBitmap(&tmp);
    Dest->Add(&tmp, nullptr);
    return;
  }
  // The mask is made in a copy, so this bitmap's alpha stays unchanged.
  TIEBitmap copy;
  copy.Assign(this);
  TIEBitmap* alpha = copy.AlphaChannel();
  if (!alpha || alpha->PixelFormat() != ie8g) throw EIEException("Invalid Alpha channel");
  for (int32_t y = 0; y < alpha->Height(); ++y) {
    uint8_t* row = static_cast<uint8_t*>(alpha->GetScanLine(y));
    // The mask is the inverted alpha, with low values cut: 0 and 124 give 255, 125 gives 130 and
    // 255 gives 0.
    for (int32_t x = 0; x < alpha->Width(); ++x)
      row[x] = row[x] < 125 ? 255 : uint8_t(255 - row[x]);
  }
  Dest->Add(copy.VclBitmap(), alpha->VclBitmap());
}
