#include "core/lists_dir_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <system_error>

#include "core/shell_links.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"

namespace fs = std::filesystem;

namespace {

std::string PathToUtf8(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool HasWildcards(const std::string& mask) { return mask.find_first_of("*?") != std::string::npos; }

// Wildcard match without regard to ASCII case. Iterative with one backtrack point, so no mask
// can make it recurse deeply or run in exponential time.
bool MatchMask(const std::string& name, const std::string& mask) {
  if (mask == "*" || mask == "*.*") return true;
  size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || UpperAscii(mask[m]) == UpperAscii(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// Seconds since 1970 (UTC) to the local TDateTime.
TDateTime LocalDateTime(int64_t sec, uint32_t nsec) {
  if (sec == 0 && nsec == 0) return 0;
  const time_t t = static_cast<time_t>(sec);
  std::tm local{};
  if (localtime_r(&t, &local) != nullptr) sec += local.tm_gmtoff;
  return UnixDateDelta + (double(sec) + double(nsec) / 1e9) / 86400.0;
}

bool EndsWithLnk(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = UpperAscii(c);
  return tail == ".LNK";
}

}  // namespace

// The open search: either one named entry or a folder walk filtered by a mask.
struct TIEDirContent::TFindState {
  fs::path folder;
  std::string mask;
  bool single = false;
  bool singleDone = false;
  fs::directory_iterator it;
  std::string name;  // the current entry
  // The folder, open for looking at its entries by name alone (AT_FDCWD with full names when it
  // cannot be opened): a folder of many files is not walked from the root once per entry.
  int folderFd = AT_FDCWD;

  TFindState() = default;
  TFindState(const TFindState&) = delete;
  TFindState& operator=(const TFindState&) = delete;
  ~TFindState() {
    if (folderFd >= 0) ::close(folderFd);
  }

  void OpenFolder() { folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

  // The current entry's statx record, following links; false when it cannot be read.
  bool Stat(struct statx& St) const {
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (folderFd >= 0) return statx(folderFd, name.c_str(), 0, mask, &St) == 0;
    return statx(AT_FDCWD, (folder / fs::u8path(name)).c_str(), 0, mask, &St) == 0;
  }

  // Moves to the next entry that matches; false at the end.
  bool Next() {
    std::error_code ec;
    if (single) {
      if (singleDone) return false;
      singleDone = true;
      if (!fs::exists(fs::symlink_status(folder / fs::u8path(mask), ec))) return false;
      name = mask;
      return true;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) {
        it = fs::directory_iterator();
        return false;
      }
      std::string candidate = PathToUtf8(it->path().filename());
      if (MatchMask(candidate, mask)) {
        name = std::move(candidate);
        it.increment(ec);
        if (ec) it = fs::directory_iterator();
        return true;
      }
    }
    return false;
  }
};

TIEDirContent::TIEDirContent(const std::string& dir, bool CheckDirLinks) : fDirectory(dir), fCheckLinks(CheckDirLinks) {
  auto state = std::make_unique<TFindState>();
  const size_t slash = dir.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
  state->mask = slash == std::string::npos ? dir : dir.substr(slash + 1);
  state->folder = folder.empty() ? fs::path(".") : fs::u8path(folder);
  if (state->mask.empty()) return;
  state->single = !HasWildcards(state->mask);
  if (!state->single) {
    std::error_code ec;
    state->it = fs::directory_iterator(state->folder, ec);
    if (ec) return;
  }
  if (!state->Next()) return;
  state->OpenFolder();
  fHandle = std::move(state);
}

TIEDirContent::~TIEDirContent() = default;

bool TIEDirContent::AcceptItem(bool isDir, bool isHidden, bool bGetFiles, bool bGetDirs, bool bGetHidden) const {
  if ((isDir && !bGetDirs) || (!isDir && !bGetFiles)) return false;
  return bGetHidden || !isHidden;
}

void TIEDirContent::ReadAttributes(const void* Stat) {
  fFileSizeBytes = 0;
  if (!Stat) return;
  const auto& st = *static_cast<const struct statx*>(Stat);
  if (!fIsDir) fFileSizeBytes = static_cast<int64_t>(st.stx_size);
  fEditDate = LocalDateTime(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  fAccessDate = LocalDateTime(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
  fCreateDate = (st.stx_mask & STATX_BTIME) ? LocalDateTime(st.stx_btime.tv_sec, st.stx_btime.tv_nsec) : fEditDate;
}

bool TIEDirContent::GetItem(std::string& sFilename, bool bGetFiles, bool bGetDirs, bool bGetHidden) {
  sFilename.clear();
  fFileSizeBytes = 0;
  fCreateDate = fEditDate = fAccessDate = 0;
  if (!fHandle) return false;
  for (;;) {
    if (fFirstGot && !fHandle->Next()) return false;
    fFirstGot = true;
    const bool isHidden = !fHandle->name.empty() && fHandle->name[0] == '.';
    if (isHidden && !bGetHidden) continue;
    // One look at the entry (following links) tells its kind, size and dates; a dangling link
    // is a file of size 0 without dates.
    struct statx st {};
    const bool found = fHandle->Stat(st);
    const bool isDir = found && S_ISDIR(st.stx_mode);
    if (!AcceptItem(isDir, isHidden, bGetFiles, bGetDirs, bGetHidden)) continue;
    sFilename = fHandle->name;
    fIsDir = isDir;
    fIsHidden = isHidden;
    ReadAttributes(found ? &st : nullptr);
    if (fCheckLinks && EndsWithLnk(sFilename)) {
      std::error_code ec;
      const fs::path full = fHandle->folder / fs::u8path(fHandle->name);
      fIsDir = fs::is_directory(fs::u8path(IEResolveShellLink(PathToUtf8(full))), ec);
    }
    return true;
  }
}

void TIEDirContent::PopulateStrings(const std::string& path, TStrings& strings, bool bGetFiles, bool bGetDirs,
                                    bool bGetHidden, bool IncludePath) {
  strings.Clear();
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  TIEDirContent dc(path, false);
  std::string name;
  while (dc.GetItem(name, bGetFiles, bGetDirs, bGetHidden)) strings.Add(IncludePath ? folder + name : name);
}

std::string IEFindFirstMatchingFile(const std::string& pattern, bool bGetFiles, bool bGetDirs, bool bGetHidden) {
  const size_t slash = pattern.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  TIEDirContent dc(pattern, false);
  std::string name;
  if (!dc.GetItem(name, bGetFiles, bGetDirs, bGetHidden)) return std::string();
  return folder + name;
}
