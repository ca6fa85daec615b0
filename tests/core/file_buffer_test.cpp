#include "core/file_buffer.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/settings.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;

// Temporary files go to a fresh folder through the TempPath setting, restored afterwards.
class FileBuffer : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    dir = fTempDir.Path() + "/";
    oldTempPath = IEGlobalSettings()->TempPath();
    IEGlobalSettings()->SetTempPath(dir);
  }
  void TearDown() override { IEGlobalSettings()->SetTempPath(oldTempPath); }
  bool UseDisk() const { return GetParam(); }
  // The stored bytes, read through the buffer's own stream copy.
  static std::string Stored(TIEFileBuffer& fb) {
    TMemoryStream ms;
    fb.CopyTo(&ms, 0, fb.Size());
    return std::string(static_cast<const char*>(ms.Memory()), size_t(ms.Size()));
  }
  pixtest::TTempDir fTempDir{"pixmora-filebuffer"};
  std::string dir; // the temporary folder, with a trailing '/'
  std::string oldTempPath;
};

TEST_P(FileBuffer, AllocateNamesTheStorageAndDeallocateDeletesIt) {
  TIEFileBuffer fb;
  EXPECT_FALSE(fb.IsAllocated());
  ASSERT_TRUE(fb.AllocateFile(4096, "IMG", UseDisk()));
  EXPECT_TRUE(fb.IsAllocated());
  EXPECT_EQ(fb.FileName().rfind(dir + "IMG-", 0), 0u) << fb.FileName();
  EXPECT_EQ(fb.Size(), 4096);
  EXPECT_EQ(Stored(fb), std::string(4096, '\0'));
  EXPECT_EQ(fs::exists(fb.FileName()), UseDisk());
  if (UseDisk()) {
    EXPECT_EQ(fs::file_size(fb.FileName()), 4096u);
  }
  const std::string first = fb.FileName();
  ASSERT_TRUE(fb.AllocateFile(10, "", UseDisk())); // replaces the old storage
  EXPECT_FALSE(fs::exists(first));
  EXPECT_NE(fb.FileName().find("~ietemp-"), std::string::npos);
  const std::string second = fb.FileName();
  fb.DeAllocate();
  EXPECT_FALSE(fb.IsAllocated());
  EXPECT_FALSE(fs::exists(second));
  {
    TIEFileBuffer scoped;
    ASSERT_TRUE(scoped.AllocateFile(10, "X", UseDisk()));
    scoped.Map(0, 5, {iedRead, iedWrite}); // left mapped: the destructor releases it
    EXPECT_EQ(scoped.MappedCount(), 1);
    if (UseDisk()) {
      EXPECT_TRUE(fs::exists(scoped.FileName()));
    }
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_P(FileBuffer, AllocateFailsCleanly) {
  TIEFileBuffer fb;
  EXPECT_FALSE(fb.AllocateFile(-1, "IMG", UseDisk()));
  EXPECT_FALSE(fb.IsAllocated());
  if (UseDisk()) {
    IEGlobalSettings()->SetTempPath(dir + "missing-folder/");
    EXPECT_FALSE(fb.AllocateFile(100, "IMG", true));
    EXPECT_FALSE(fb.IsAllocated());
  }
  EXPECT_THROW(fb.ReAllocateFile(10), EIEException);
  EXPECT_EQ(fb.Map(-1, 10, {iedRead}), nullptr);
  EXPECT_EQ(fb.Map(0, -10, {iedRead}), nullptr);
}

TEST_P(FileBuffer, WriteOnlyMapLandsAtItsOffset) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(4096, "IMG", UseDisk()));
  auto* p = static_cast<uint8_t*>(fb.Map(1000, 16, {iedWrite}));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i)
    p[i] = uint8_t(0xA0 + i);
  fb.UnMap(p);
  EXPECT_EQ(fb.MappedCount(), 0);
  const std::string stored = Stored(fb);
  std::string expected(4096, '\0');
  for (int i = 0; i < 16; ++i)
    expected[size_t(1000 + i)] = char(0xA0 + i);
  EXPECT_EQ(stored, expected);
  if (UseDisk()) {
    std::ifstream f(fb.FileName(), std::ios::binary);
    f.seekg(1000);
    char onDisk[16];
    f.read(onDisk, 16);
    EXPECT_EQ(std::string(onDisk, 16), expected.substr(1000, 16));
  }
}

TEST_P(FileBuffer, ReadMapsSeeContentAndReadOnlyChangesAreDropped) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(10000, "IMG", UseDisk()));
  std::string pattern(10000, '\0');
  for (size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = char(i * 7);
  fb.CopyFrom(0, pattern.data(), int64_t(pattern.size()));
  auto* r = static_cast<char*>(fb.Map(4097, 3000, {iedRead}));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r, 3000), pattern.substr(4097, 3000));
  r[0] = 'X'; // scratch use of a read-only region never reaches the storage
  fb.UnMap(r);
  EXPECT_EQ(Stored(fb), pattern);

  auto* rw = static_cast<char*>(fb.Map(9990, 10, {iedRead, iedWrite}));
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(std::string(rw, 10), pattern.substr(9990));
  std::memcpy(rw, "0123456789", 10);
  fb.UnMapAll();
  EXPECT_EQ(Stored(fb).substr(9990), "0123456789");
}

TEST_P(FileBuffer, RegionsPastTheEndAndResizing) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(100, "IMG", UseDisk()));
  fb.CopyFrom(90, "abcdefghij", 10);
  // Partly past the end: the missing bytes read as zero, the write-back extends the storage.
  auto* p = static_cast<char*>(fb.Map(95, 10, {iedRead, iedWrite}));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 10), std::string("fghij\0\0\0\0\0", 10));
  std::memcpy(p + 5, "KLMNO", 5);
  fb.UnMap(p);
  EXPECT_EQ(fb.Size(), 105);
  EXPECT_EQ(Stored(fb).substr(90), "abcdefghijKLMNO");

  // Shrinking under a live region keeps it usable; a writable one is written back on unmap.
  auto* w = static_cast<char*>(fb.Map(80, 20, {iedRead, iedWrite}));
  auto* r = static_cast<char*>(fb.Map(60, 40, {iedRead}));
  ASSERT_TRUE(w && r);
  fb.ReAllocateFile(70);
  EXPECT_EQ(fb.Size(), 70);
  EXPECT_EQ(std::string(w + 10, 10), "abcdefghij");
  EXPECT_EQ(std::string(r + 30, 10), "abcdefghij");
  w[0] = 'W';
  fb.UnMap(r);
  fb.UnMap(w);
  EXPECT_EQ(fb.Size(), 100);
  const std::string stored = Stored(fb);
  EXPECT_EQ(stored[80], 'W');
  EXPECT_EQ(stored.substr(90), "abcdefghij");
  fb.ReAllocateFile(200);
  EXPECT_EQ(Stored(fb).substr(100), std::string(100, '\0'));
}

TEST_P(FileBuffer, CopyRegionsHoldTheirOwnBytes) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(8192, "IMG", UseDisk()));
  fb.CopyFrom(4000, "0123456789", 10);
  auto* copy = static_cast<char*>(fb.MapAsCopy(4000, 10, {iedRead}));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy, 10), "0123456789");
  // A write through another region does not show in the copy, nor do changes to the copy reach
  // the storage without write access.
  auto* pages = static_cast<char*>(fb.Map(4000, 10, {iedRead, iedWrite}));
  ASSERT_NE(pages, nullptr);
  std::memcpy(pages, "abcde", 5);
  fb.UnMap(pages);
  EXPECT_EQ(std::string(copy, 10), "0123456789");
  copy[9] = 'X';
  fb.UnMap(copy);
  EXPECT_EQ(Stored(fb).substr(4000, 10), "abcde56789");
  // A writable copy reaches the storage when it is unmapped.
  auto* w = static_cast<char*>(fb.MapAsCopy(4003, 4, {iedRead, iedWrite}));
  ASSERT_NE(w, nullptr);
  std::memcpy(w, "WXYZ", 4);
  fb.UnMap(w);
  EXPECT_EQ(Stored(fb).substr(4000, 10), "abcWXYZ789");
  EXPECT_EQ(fb.MapAsCopy(-1, 4, {iedRead}), nullptr);
}

TEST_P(FileBuffer, UnMapChecksItsPointer) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(100, "IMG", UseDisk()));
  fb.UnMap(nullptr);
  int local = 0;
  try {
    fb.UnMap(&local);
    ADD_FAILURE() << "unknown pointer accepted";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Index out of bounds (-1)");
  }
  void* a = fb.Map(0, 0, {iedRead}); // an empty region is still a block of its own
  ASSERT_NE(a, nullptr);
  fb.UnMap(a);
  EXPECT_EQ(fb.MappedCount(), 0);
}

TEST_P(FileBuffer, DiscardDropsAWritableRegionWithoutWritingIt) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(8192, "IMG", UseDisk()));
  fb.CopyFrom(4000, "0123456789", 10);
  // Copies and file pages alike: the written bytes of a discarded copy never reach the storage.
  for (const bool pages : {false, true}) {
    SCOPED_TRACE(pages ? "file pages" : "copy");
    auto* w = static_cast<char*>(pages ? fb.Map(4000, 10, {iedRead, iedWrite}) : fb.MapAsCopy(4000, 10, {iedWrite}));
    ASSERT_NE(w, nullptr);
    std::memcpy(w, "abcdefghij", 10);
    fb.Discard(w);
    EXPECT_EQ(fb.MappedCount(), 0);
    if (!pages || !UseDisk()) {
      EXPECT_EQ(Stored(fb).substr(4000, 10), "0123456789");
    }
  }
  fb.Discard(nullptr);
  int local = 0;
  EXPECT_THROW(fb.Discard(&local), EIEException);
}

TEST_P(FileBuffer, MemoryAtReadsStorageHeldInMemory) {
  TIEFileBuffer fb;
  EXPECT_EQ(fb.MemoryAt(0, 0), nullptr); // nothing allocated
  ASSERT_TRUE(fb.AllocateFile(8192, "IMG", UseDisk()));
  fb.CopyFrom(4000, "0123456789", 10);
  const auto* at = static_cast<const char*>(fb.MemoryAt(4000, 10));
  if (UseDisk()) {
    EXPECT_EQ(at, nullptr); // a temporary file has no bytes in memory to lend
    return;
  }
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(std::string(at, 10), "0123456789");
  fb.CopyFrom(4002, "ab", 2); // writes show through it
  EXPECT_EQ(std::string(at, 10), "01ab456789");
  // The range must lie inside the storage.
  const struct {
    int64_t Pos, Size;
    bool Lent;
  } cases[] = {{0, 8192, true}, {8192, 0, true}, {8190, 3, false}, {-1, 2, false}, {10, -1, false},
               {INT64_MAX, 2, false}, {8193, 0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(fb.MemoryAt(c.Pos, c.Size) != nullptr, c.Lent) << c.Pos << " + " << c.Size;
  }
}

// How many pages of [p, p + n) the system holds now (p on a page boundary).
int64_t PresentPages(const void* p, int64_t n) {
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> present(size_t((n + page - 1) / page));
  if (::mincore(const_cast<void*>(p), size_t(n), present.data()) != 0) return -1;
  int64_t count = 0;
  for (unsigned char c : present) count += c & 1;
  return count;
}

// Storage in memory cut short gives back what it held past its new end, and keeps the rest where
// it was.
TEST(FileBufferInMemory, ACutGivesThePagesPastTheEndBack) {
  constexpr int64_t M = int64_t(1) << 20;
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile(24 * M, "IMG", false));
  std::vector<uint8_t> data(size_t(24 * M));
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = uint8_t(1 + i % 253);
  fb.CopyFrom(0, data.data(), 24 * M);
  const auto* block = static_cast<const uint8_t*>(fb.MemoryAt(0, 24 * M));
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(PresentPages(block + 9 * M, 15 * M), 15 * M / page);
  fb.ReAllocateFile(8 * M + 100);
  EXPECT_EQ(PresentPages(block + 9 * M, 15 * M), 0);
  ASSERT_EQ(fb.MemoryAt(0, 8 * M + 100), block);
  EXPECT_EQ(0, std::memcmp(block, data.data(), size_t(8 * M + 100)));
  // Grown again, the part cut off reads as zero.
  fb.ReAllocateFile(24 * M);
  const auto* again = static_cast<const uint8_t*>(fb.MemoryAt(0, 24 * M));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::count(again + 8 * M + 100, again + 24 * M, uint8_t(0)), 16 * M - 100);
}

TEST_P(FileBuffer, CopyBetweenBuffersAndToStreams) {
  TIEFileBuffer src, dst;
  const int64_t size = 3 * 1048576 + 123; // several copy blocks and a remainder
  ASSERT_TRUE(src.AllocateFile(size, "SRC", UseDisk()));
  ASSERT_TRUE(dst.AllocateFile(size, "DST", !UseDisk()));
  std::vector<uint8_t> data(static_cast<size_t>(size));
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = uint8_t(i * 131 + (i >> 16));
  src.CopyFrom(0, data.data(), size);
  auto* pending = static_cast<uint8_t*>(src.Map(5, 1, {iedWrite}));
  ASSERT_NE(pending, nullptr);
  *pending = 0xEE; // CopyTo unmaps everything first
  data[5] = 0xEE;
  void* other = dst.Map(0, 10, {iedRead});
  ASSERT_NE(other, nullptr);
  src.CopyTo(&dst, 1, size - 1);
  EXPECT_EQ(src.MappedCount(), 0);
  EXPECT_EQ(dst.MappedCount(), 0);
  const std::string copied = Stored(dst);
  EXPECT_EQ(copied[0], '\0');
  EXPECT_EQ(0, memcmp(copied.data() + 1, data.data() + 1, size_t(size - 1)));

  TMemoryStream ms;
  ms.WriteBuffer("head:", 5);
  src.CopyTo(&ms, 100, 50);
  ASSERT_EQ(ms.Size(), 55);
  EXPECT_EQ(0, memcmp(static_cast<uint8_t*>(ms.Memory()) + 5, data.data() + 100, 50));
  src.CopyTo(&ms, 100, 0); // nothing, not "everything"
  EXPECT_EQ(ms.Size(), 55);
  EXPECT_THROW(src.CopyTo(&dst, size - 10, 20), EIEException);
}

INSTANTIATE_TEST_SUITE_P(Storage, FileBuffer, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Disk" : "Memory"; });

// Temporary files that outlive their buffer: at the program's end, and after a process that
// was killed.
class FileBufferLeftOver : public ::testing::Test {
protected:
  void SetUp() override {
    // The child of the test below works in its parent's folder (and makes none it would leave).
    if (const char* parent = std::getenv("PIXMORA_FILE_BUFFER_DIR")) {
      dir = parent;
    } else {
      fTempDir.emplace("pixmora-leftover");
      ASSERT_TRUE(fTempDir->Ok());
      dir = fTempDir->Path() + "/";
    }
    oldTempPath = IEGlobalSettings()->TempPath();
    IEGlobalSettings()->SetTempPath(dir);
  }
  void TearDown() override { IEGlobalSettings()->SetTempPath(oldTempPath); }
  std::optional<pixtest::TTempDir> fTempDir;
  std::string dir;
  std::string oldTempPath;
};

TEST_F(FileBufferLeftOver, StorageHeldWhenTheProgramEndsIsDeleted) {
  if (const char* end = std::getenv("PIXMORA_FILE_BUFFER_END")) {
    // The child: storage that is never freed, then the end its parent asked for.
    auto* held = new TIEFileBuffer;
    ASSERT_TRUE(held->AllocateFile(1 << 20, "IMG", true));
    ASSERT_TRUE(fs::exists(held->FileName()));
    if (std::string(end) == "exit") std::exit(0);
    throw std::runtime_error("nobody catches this");
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (const std::string end : {"exit", "throw"}) {
    SCOPED_TRACE(end);
    const auto r = pixtest::RunTool({"env", "PIXMORA_FILE_BUFFER_END=" + end, "PIXMORA_FILE_BUFFER_DIR=" + dir,
                                     "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", self,
                                     "--gtest_catch_exceptions=0",
                                     "--gtest_filter=FileBufferLeftOver.StorageHeldWhenTheProgramEndsIsDeleted"},
                                    {std::string(), 120000});
    ASSERT_TRUE(r.Started) << r.Describe();
    // A normal end passes; the exception ends the program.
    EXPECT_EQ(r.Ok(), end == "exit") << r.Describe() << "\n" << r.Out;
    EXPECT_TRUE(fs::is_empty(dir)) << fs::directory_iterator(dir)->path();
  }
}

TEST_F(FileBufferLeftOver, FilesOfEndedProcessesAreRemovedAtStartUp) {
  // A process that has ended: no process has its id.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const auto made = [&](const std::string& Name) {
    EXPECT_TRUE(pixtest::WriteFileText(dir + Name, "pixels"));
    return dir + Name;
  };
  const auto of = [](const std::string& Descriptor, pid_t Pid) {
    return Descriptor + "-1A2B3C4D.pixmora-" + std::to_string(Pid) + ".tmp";
  };
  const std::vector<std::string> stale = {made(of("IMG", gone)), made(of("~ietemp", gone))};
  const std::vector<std::string> kept = {
      made(of("IMG", ::getpid())),  // this process
      made(of("IMG", ::getppid())), // a process that runs
      made("IMG-1A2B3C4D.tmp"),      // no process named
      made("notes.pixmora-" + std::to_string(gone) + ".tmp")};
  TIEFileBuffer live;
  ASSERT_TRUE(live.AllocateFile(4096, "IMG", true));
  EXPECT_NE(live.FileName().find(".pixmora-" + std::to_string(::getpid()) + ".tmp"), std::string::npos);
  EXPECT_EQ(IERemoveStaleFileBuffers(dir), 2);
  for (const std::string& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
  for (const std::string& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(live.FileName()));
  // The default folder is the one the buffers use.
  const std::string again = made(of("IMG", gone));
  EXPECT_EQ(IERemoveStaleFileBuffers(), 1);
  EXPECT_FALSE(fs::exists(again));
}

} // namespace
