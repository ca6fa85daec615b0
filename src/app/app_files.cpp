/*
 * Answers the program's questions about files: where its own folders are, which extensions it
 * opens, what a folder or zip archive holds, and which file comes before or after the current one.
 * The step to a neighbour ties much of this together: the path is made absolute, its folder is
 * listed through the extension filter, the list is sorted, and the entry beside the current name
 * is returned. Extensions are compared in lower case with their dot throughout. Expected failures
 * come back as false, an empty string or a fallback value.
 */
#include "app/app_files.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include "core/message_words.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "io/file_formats.h"
#include "io/zip_archive.h"
#include "platform/rtl/config_folder.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

namespace fs = std::filesystem;

namespace {

// Changes only A to Z, so the bytes of other UTF-8 letters pass through untouched and the locale
// plays no part.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Gives the last extension with its dot: /p/A.TAR.GZ yields .gz. In /p.d/file the last dot comes
// before the last slash and belongs to the folder, so the result is empty.
std::string LowerExt(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  const size_t dot = FileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return LowerAscii(FileName.substr(dot));
}

bool SameTextPath(const std::string& A, const std::string& B) {
  return QString::fromStdString(A).compare(QString::fromStdString(B), Qt::CaseInsensitive) == 0;
}

} // namespace

std::string IEAppDataFolder() {
  return IEConfigFolder();
}

namespace {
std::string& ProgramFolderOverride() {
  static std::string s;
  return s;
}
} // namespace

// The closing slash is added because callers append a file name directly. An empty folder removes
// the override, and IEProgramFolder looks up the executable again.
void IESetProgramFolder(const std::string& Folder) {
  ProgramFolderOverride() = Folder;
  if (!Folder.empty() && Folder.back() != '/') ProgramFolderOverride() += '/';
}

std::string IEProgramFolder() {
  if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
  std::error_code ec;
  // /proc/self/exe is Linux's link to the running program, so the result does not depend on the
  // working directory. Only when the link cannot be read is the current folder used.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  std::string folder = exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Normally gives one folder per user, the same at each call. When that name cannot be used, each
// call makes a new folder, so a caller that needs it twice has to keep the result. Empty means no
// folder could be made.
std::string IEPrivateTempFolder() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  const std::string name = (base / ("pixmora-" + std::to_string(getuid()))).string();
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link fails the S_ISDIR test even when it leads
  // to a folder. The mask 077 covers the rights of group and others: mode 0700 passes, 0750 does
  // not.
  if (lstat(name.c_str(), &st) == 0) {
    // Ours only when it is a real folder of this user that nobody else can enter.
    if (S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0) return name;
  } else if (errno == ENOENT && mkdir(name.c_str(), 0700) == 0) {
    return name;
  }
  // Taken by something else: a fresh folder of our own.
  std::string tmpl = (base / ("pixmora-" + std::to_string(getuid()) + "-XXXXXX")).string();
  if (mkdtemp(tmpl.data())) return tmpl;
  return std::string();
}

// Removes only regular files directly in the folder whose names start with magick-, and counts
// those really deleted. The error_code forms keep a failure from throwing: a file that cannot be
// deleted is passed over, and a failed step ends the loop.
int32_t DeleteMagickTempFiles() {
  const std::string folder = IEPrivateTempFolder();
  if (folder.empty()) return 0;
  int32_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("magick-", 0) != 0) continue;
    std::error_code sec;
    // is_regular_file follows links, so the second test is what leaves links alone.
    if (!it->is_regular_file(sec) || it->is_symlink(sec)) continue;
    if (fs::remove(it->path(), sec)) ++count;
  }
  return count;
}

std::string IEAbsoluteFileName(const std::string& FileName) {
  // Addresses with a scheme and names starting with WPD: are not file system paths, and putting
  // the working folder before them would spoil them.
  if (FileName.empty() || FileName.find("://") != std::string::npos || FileName.rfind("WPD:", 0) == 0) return FileName;
  std::error_code ec;
  const fs::path full = fs::absolute(fs::u8path(FileName), ec);
  if (ec) return FileName;
  // Works on the text alone: /a/../b becomes /b without a look at the disk. The file need not
  // exist, and links are not resolved.
  std::string r = full.lexically_normal().string();
  // "folder/" names the folder itself.
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

// Reads in binary and splits by hand, so both kinds of line end work: a CR before the line feed is
// dropped. Empty lines in between are kept, while a line feed at the very end adds no further
// line. When the file cannot be opened, Lines is left empty.
bool IELoadLines(const std::string& FileName, std::vector<std::string>& Lines) {
  Lines.clear();
  std::ifstream f(fs::u8path(FileName), std::ios::binary);
  if (!f) return false;
  std::string text((std::istreambuf_iterator<char>(f)), {});
  // A UTF-8 byte order mark would otherwise become part of the first line.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Lines.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

// The old entries are gone even when the file cannot be read. MaxEntries is not applied here but
// at the next Add.
bool TRecentFiles::LoadFromFile(const std::string& FileName) {
  std::vector<std::string> lines;
  fItems.clear();
  if (!IELoadLines(FileName, lines)) return false;
  for (auto& l : lines)
    if (!l.empty()) fItems.push_back(std::move(l));
  return true;
}

bool TRecentFiles::SaveToFile(const std::string& FileName) const {
  std::string text;
  for (const auto& s : fItems) text += s + "\n";
  try {
    IEWriteFileAtomic(FileName, text);
  } catch (const EIEException&) {
    return false;
  }
  return true;
}

void TRecentFiles::Add(const std::string& FileName) {
  if (FileName.empty()) return;
  // The list outlives the folder the program was started in: a relative name is kept absolute.
  const std::string name = IEAbsoluteFileName(FileName);
  // A known file moves to the front instead of appearing twice, and the newest spelling wins: with
  // /p/a.png and /p/B.png in the list, adding /p/b.png gives /p/b.png, /p/a.png.
  auto it = std::find_if(fItems.begin(), fItems.end(), [&](const std::string& s) { return SameTextPath(s, name); });
  if (it != fItems.end()) fItems.erase(it);
  fItems.insert(fItems.begin(), name);
  while (fItems.size() > MaxEntries) fItems.pop_back();
}

// A failed read leaves lines empty, so Assign clears the list and Contains then refuses every
// name.
bool TSupportedExtensions::LoadFromFile(const std::string& FileName) {
  std::vector<std::string> lines;
  const bool ok = IELoadLines(FileName, lines);
  Assign(lines);
  return ok;
}

void TSupportedExtensions::Assign(const std::vector<std::string>& Extensions) {
  fExt.clear();
  Add(Extensions);
}

// Leaves fExt sorted and free of duplicates, which the binary search in Contains relies on. Blanks
// and tabs are cut only at the end, and no dot is added, so entries have to bring their own.
void TSupportedExtensions::Add(const std::vector<std::string>& Extensions) {
  for (const auto& e : Extensions) {
    std::string s = LowerAscii(e);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    if (!s.empty()) fExt.push_back(s);
  }
  std::sort(fExt.begin(), fExt.end());
  fExt.erase(std::unique(fExt.begin(), fExt.end()), fExt.end());
}

// The result is unsorted and may name an extension twice; TSupportedExtensions::Add puts both
// right.
std::vector<std::string> IEOpenableExtensions() {
  std::vector<std::string> r{".pxl"};
  for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats()) {
    if (!e || !e->ReadFunction) continue;
    // A row without a stream reader of its own still opens when the I/O component reads its
    // files itself (documents, metafiles, vector objects); any other such row opens nothing.
    if (IEHasPlaceholderReader(e)) {
      static const int32_t byComponent[] = {iofPDF, iofWMF, iofEMF, iofIEV, iofALL};
      if (std::find(std::begin(byComponent), std::end(byComponent), e->FileType) == std::end(byComponent)) continue;
    }
    const int32_t n = IEGetFileFormatExtensionCount(e->FileType);
    for (int32_t i = 0; i < n; ++i) r.push_back("." + LowerAscii(IEGetFileFormatExtension(e->FileType, i)));
  }
  // An archive opens on its first picture while the archive reader is there.
  if (IESevenZipAvailable()) r.push_back(".zip");
  return r;
}

bool TSupportedExtensions::Contains(const std::string& FileName) const {
  const std::string ext = LowerExt(FileName);
  return !ext.empty() && std::binary_search(fExt.begin(), fExt.end(), ext);
}

// A fixed locale: the order must not change with the user's, and the C locale's collator ignores
// numeric mode.
static QLocale NaturalOrderLocale() { return QLocale(QLocale::English, QLocale::UnitedStates); }

int IEPlainCompare(const std::string& A, const std::string& B) {
  const int c = A.compare(B);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {

// The items of an archive folder ("/p/a.zip/" or "/p/a.zip/inner/") that Accept takes, when the
// folder points into an archive file. False when it does not.
bool ListArchiveFolder(std::vector<TFileDetails>& List, const std::string& Folder,
                       const std::function<bool(const std::string&)>& Accept) {
  std::string base = Folder;
  if (base.empty() || base.back() != '/') base += '/';
  std::string archive, inner;
  IESplitZipPath(base, archive, inner);
  std::error_code ec;
  // When archive still equals the whole path there is no archive part in it. The look at the disk
  // also rules out a real folder named x.zip, which ListFiles then reads as a folder.
  if (archive == base || LowerExt(archive) != ".zip" || !fs::is_regular_file(fs::u8path(archive), ec)) return false;
  while (!inner.empty() && inner.back() == '/') inner.pop_back();
  const std::string prefix = inner.empty() ? std::string() : inner + "/";
  TIEZipArchive zip;
  // An archive that does not open still counts as handled: nothing is added, and ListFiles does
  // not go on to opendir with a path inside a file.
  if (!zip.OpenFile(archive, std::string())) return true;
  for (int32_t i = 0; i < zip.EntryCount(); ++i) {
    if (zip.EntryIsFolder(i)) continue;
    std::string p = zip.EntryPath(i);
    std::replace(p.begin(), p.end(), '\\', '/');
    // Only the items right in this folder of the archive.
    if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) continue;
    // With the prefix inner/ the entry inner/x.png becomes x.png and goes to Accept, while
    // inner/sub/y.png becomes sub/y.png and is left out for its slash.
    const std::string name = p.substr(prefix.size());
    if (name.find('/') != std::string::npos || !Accept(name)) continue;
    List.push_back(TFileDetails{name, zip.EntrySize(i), zip.EntryModified(i)});
  }
  return true;
}

// Appends to List without clearing it, in whatever order the folder or archive gives. A folder
// that cannot be opened adds nothing.
void ListFiles(std::vector<TFileDetails>& List, const std::string& Folder,
               const std::function<bool(const std::string&)>& Accept) {
  if (ListArchiveFolder(List, Folder, Accept)) return;
  DIR* dir = opendir(Folder.empty() ? "." : Folder.c_str());
  if (!dir) return;
  std::string base = Folder;
  if (!base.empty() && base.back() != '/') base += '/';
  while (dirent* e = readdir(dir)) {
    const char* n = e->d_name;
    // A cheap first test that spares folders the stat. Some file systems report an unknown type,
    // so S_ISREG below has the last word.
    if (e->d_type == DT_DIR) continue;
    if (!Accept(n)) continue;
    struct stat st {};
    // stat follows links, so a link to a picture is listed under its own name with the size and
    // time of its target.
    if (stat((base + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    List.push_back(TFileDetails{n, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec)});
  }
  closedir(dir);
}

} // namespace

void ListSupportedFiles(std::vector<TFileDetails>& List, const std::string& Folder, const TSupportedExtensions& Ext) {
  ListFiles(List, Folder, [&](const std::string& Name) { return Ext.Contains(Name); });
}

// Sorting 1 is by name with numbers read as numbers, 2 by the bytes of the name, 3 by time and
// then name, 4 by size; other values leave the order alone. The sorts are ascending and stable, so
// files of equal size keep the order they came in.
void SortFileList(std::vector<TFileDetails>& List, int32_t Sorting) {
  switch (Sorting) {
  case 1: {
    // Sort keys once per name instead of collating both names at each comparison.
    QCollator c(NaturalOrderLocale());
    // Numeric mode puts img2 before img10; compared character by character, img10 would come
    // first.
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QCollatorSortKey, size_t>> keys;
    keys.reserve(List.size());
    // The index beside each key leads back to its entry, so only the keys are sorted and each
    // entry is then moved once.
    for (size_t i = 0; i < List.size(); ++i) keys.emplace_back(c.sortKey(QString::fromStdString(List[i].Name)), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    std::vector<TFileDetails> out;
    out.reserve(List.size());
    for (auto& k : keys) out.push_back(std::move(List[k.second]));
    List = std::move(out);
    break;
  }
  case 2:
    std::stable_sort(List.begin(), List.end(), [](const TFileDetails& a, const TFileDetails& b) { return a.Name < b.Name; });
    break;
  case 3:
    std::stable_sort(List.begin(), List.end(), [](const TFileDetails& a, const TFileDetails& b) {
      return a.Time != b.Time ? a.Time < b.Time : a.Name < b.Name;
    });
    break;
  case 4:
    std::stable_sort(List.begin(), List.end(), [](const TFileDetails& a, const TFileDetails& b) { return a.Size < b.Size; });
    break;
  default:
    break;
  }
}

namespace {

// Gives the full path of the entry beside the current one, or an empty string at either end,
// without wrapping around. With a.png, b.png and c.png in /p, a step of 1 from /p/b.png gives
// /p/c.png. For a picture inside an archive the folder part is the archive's path, which ListFiles
// also accepts.
std::string Neighbour(const std::string& Name, const TSupportedExtensions& Ext, int32_t Sorting, int Step) {
  const std::string Path = IEAbsoluteFileName(Name);
  const size_t slash = Path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  const std::string folder = Path.substr(0, slash + 1);
  const std::string name = Path.substr(slash + 1);
  // The current file takes its place in the order even when it is not one the list holds (an
  // extension the list leaves out, or a file gone meanwhile): the step goes on from there.
  std::vector<TFileDetails> list;
  ListFiles(list, folder, [&](const std::string& N) { return N == name || Ext.Contains(N); });
  if (std::none_of(list.begin(), list.end(), [&](const TFileDetails& d) { return d.Name == name; })) {
    // A file that stat cannot find keeps size 0 and time 0, so by size or time it takes a place
    // near the front.
    TFileDetails self{name, 0, 0};
    struct stat st {};
    if (stat(Path.c_str(), &st) == 0) self = TFileDetails{name, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec)};
    list.push_back(self);
  }
  SortFileList(list, Sorting);
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].Name != name) continue;
    if (Step > 0 && i + 1 < list.size()) return folder + list[i + 1].Name;
    if (Step < 0 && i > 0) return folder + list[i - 1].Name;
    return std::string();
  }
  return std::string();
}

} // namespace

std::string GetNextFile(const std::string& Path, const TSupportedExtensions& Ext, int32_t Sorting) {
  return Neighbour(Path, Ext, Sorting, 1);
}
std::string GetPreviousFile(const std::string& Path, const TSupportedExtensions& Ext, int32_t Sorting) {
  return Neighbour(Path, Ext, Sorting, -1);
}

const std::vector<std::string>& VideoExtensions() {
  static const std::vector<std::string> video = {".mp4", ".mov", ".avi", ".mpg", ".mpeg", ".wmv"};
  return video;
}

bool IsVideoFile(const std::string& FileName) {
  const std::string ext = LowerExt(FileName);
  const std::vector<std::string>& video = VideoExtensions();
  return std::find(video.begin(), video.end(), ext) != video.end();
}

// Starts at KB, so 1536 gives 1.5 KB and 0 gives 0 KB. The next unit is taken only above 1024 of
// the current one: 1048576 is still 1024 KB, 1572864 is 1.5 MB. The decimal sign follows the
// default locale.
std::string FileSizeToStr(int64_t Size) {
  static const char* const units[] = {"Bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB"};
  int i = 1;
  long double unit = 1024.0L;
  // Stopping at index 6, EB, is enough, since the largest int64_t is just under 8 of them.
  while (i < 6 && (long double)Size > unit * 1024.0L) {
    ++i;
    unit *= 1024.0L;
  }
  const double value = double((long double)Size / unit);
  // Two decimals at most, trailing zeros dropped, no grouping.
  QLocale loc;
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  QString s = loc.toString(value, 'f', 2);
  const QString dec = loc.decimalPoint();
  // Zeros are stripped only when there is a decimal sign to stop at: 10.00 shrinks to 10 and not
  // to 1.
  if (s.contains(dec)) {
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith(dec)) s.chop(dec.size());
  }
  return s.toStdString() + " " + units[i];
}

std::string IEColorDepthToStr(int32_t Bits) {
  auto colors = [](const std::string& n) {
    std::string t = LookupMessageWord(IEMsg_X_Colors);
    const size_t p = t.find("%s");
    if (p != std::string::npos) t.replace(p, 2, n);
    return t;
  };
  if (Bits < 1) return std::string();
  if (Bits == 1) return LookupMessageWord(IEMsg_Monochrome);
  // Small depths are named by their number of colours, 2 to the power of Bits: 4 gives 16 and 8
  // gives 256.
  if (Bits <= 8) return colors(std::to_string(int64_t(1) << Bits));
  if (Bits == 12) return colors(IEIntToGroupedStr(4096));
  if (Bits == 15 || Bits == 16) return colors(IEIntToGroupedStr(65536));
  // Depths not caught above, such as 24 or 32, are named by their bits. If the translated text has
  // no %d, it is returned as it stands.
  std::string t = LookupMessageWord(IEMsg_X_BitColor);
  const size_t p = t.find("%d");
  if (p != std::string::npos) t.replace(p, 2, std::to_string(Bits));
  return t;
}

std::string ResampleFilterName(int32_t Index) {
  static const char* const names[] = {"None",
                                      "Triangle",
                                      "Hermite",
                                      "Bell",
                                      "B-Spline",
                                      "Lanczos 3",
                                      "Mitchell",
                                      "Nearest Neighbor",
                                      "Linear",
                                      "Fast Linear",
                                      "Bilinear",
                                      "Bicubic",
                                      "Project B+W",
                                      "Project W+B",
                                      "Nearest Neighbor (WIC)",
                                      "Bilinear (WIC)",
                                      "Bicubic (WIC)",
                                      "Fant (WIC)",
                                      "High Quality Bicubic (WIC)"};
  // The table has 19 names, so 18 is the last valid index. FillFilterCombo runs to the same bound,
  // and both have to change together when a name is added.
  if (Index < 0 || Index > 18) return "ERROR";
  return names[Index];
}
