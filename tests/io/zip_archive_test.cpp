// The archive reader: item lists, extraction to memory and to folders, passwords (zip -P), damage,
// the size cap, and item paths that would leave the destination folder. Archives are made by
// python3's zipfile and by zip.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/zip_archive.h"
#include "platform/rtl/streams.h"
#include "support/memory_stream.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using pixtest::RunTool;
using pixtest::Succeeded;

// Writes a ZIP at Path with the given (name, text) items, names stored as given.
void MakeZip(const std::string& Path, const std::vector<std::pair<std::string, std::string>>& Items) {
  // Names and texts are pasted into single-quoted Python literals, so a quote, backslash or line
  // break in them would change the script. With -c, the first argument after the code arrives as
  // sys.argv[1], which is Path.
  std::string code = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
  for (const auto& [name, text] : Items)
    code += "z.writestr(zipfile.ZipInfo(" + std::string("'") + name + "'), " + "'" + text + "')\n";
  code += "z.close()\n";
  // A failed ASSERT leaves only this helper, not the test that called it, and it compiles here
  // because the function returns void.
  ASSERT_TRUE(Succeeded(RunTool({pixtest::ReferencePython(), "-c", code, Path})));
}

std::string StreamText(TMemoryStream& M) {
  const std::vector<uint8_t> b = pixtest::StreamBytes(M);
  return std::string(b.begin(), b.end());
}

TEST(ZipPaths, SafetyAndSplitting) {
  // Both slashes separate parts, and a part that is exactly ".." is refused wherever it stands:
  // "dir\..\a" would land back inside the folder and is still turned down. Dots within a longer
  // name, as in "..a", are fine. Rooted paths, a drive prefix and the empty path are refused too.
  const std::pair<const char*, bool> safe[] = {
      {"a.txt", true},       {"dir/a.txt", true},   {"dir\\a.txt", true},  {"..a/b..", true},
      {"../a.txt", false},   {"dir/../../a", false}, {"dir\\..\\a", false}, {"..", false},
      {"/etc/passwd", false}, {"\\x", false},       {"C:x", false},        {"", false},
  };
  for (const auto& [path, ok] : safe) EXPECT_EQ(IEZipEntryPathIsSafe(path), ok) << path;
  // The archive part ends at a component whose extension is .zip in either case, and the separator
  // after it belongs to neither half. "x.zipper" contains ".zip" but goes on, so the split falls
  // at "a.zip" instead. With nothing after the archive, the item is empty.
  const char* const split[][3] = {
      {"/tmp/photos.zip/a/b.jpg", "/tmp/photos.zip", "a/b.jpg"},
      {"/tmp/photos.ZIP\\b.jpg", "/tmp/photos.ZIP", "b.jpg"},
      {"/tmp/photos.zip", "/tmp/photos.zip", ""},
      {"/tmp/x.zipper/a.zip/c.png", "/tmp/x.zipper/a.zip", "c.png"},
  };
  for (const auto& c : split) {
    std::string archive, item;
    IESplitZipPath(c[0], archive, item);
    EXPECT_EQ(archive, c[1]);
    EXPECT_EQ(item, c[2]);
  }
}

// GoogleTest builds a new fixture for each test, so every test works in a temporary folder of its
// own. A fatal failure in SetUp keeps the test body from running without that folder.
class ZipArchive : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(fDir.Ok()); }
  pixtest::TTempDir fDir{"pixmora-zip"};
};

TEST_F(ZipArchive, ListsExtractsAndCapsItems) {
  const std::string zip = fDir.File("a.zip");
  // The indexes below follow this order: 0 is one.txt, 1 the folder sub/, 2 sub/two.txt and 3
  // sub/deep/three.txt. The folder sub/deep has no item of its own, hence four entries, and
  // extraction with full paths has to create it.
  MakeZip(zip, {{"one.txt", "first"}, {"sub/", ""}, {"sub/two.txt", "second item"}, {"sub/deep/three.txt", "3"}});
  TIEZipArchive z;
  ASSERT_TRUE(z.OpenFile(zip, "")) << z.LastError();
  ASSERT_EQ(z.EntryCount(), 4);
  EXPECT_EQ(z.EntryPath(2), "sub/two.txt");
  // The lookup ignores case and takes a backslash for a slash; a path not in the list gives -1.
  EXPECT_EQ(z.IndexOfPath("SUB\\Two.TXT"), 2);
  EXPECT_EQ(z.IndexOfPath("nothing"), -1);
  TMemoryStream m;
  // A cap of -1 means no limit.
  ASSERT_TRUE(z.ExtractToStream(2, &m, -1));
  EXPECT_EQ(StreamText(m), "second item");
  TMemoryStream capped;
  // The item has 11 bytes, so a cap of 5 makes the call fail. The stream may keep a part of the
  // item, but never more than the cap.
  EXPECT_FALSE(z.ExtractToStream(2, &capped, 5));
  EXPECT_LE(capped.Size(), 5);
  EXPECT_FALSE(z.ExtractToStream(1, &capped, -1)); // a folder
  // There are only four entries, so index 9 is out of range and is answered with false.
  EXPECT_FALSE(z.ExtractToStream(9, &capped, -1));

  // From a stream, the same list.
  TMemoryStream file;
  file.LoadFromFile(zip);
  TIEZipArchive s;
  ASSERT_TRUE(s.OpenStream(&file, ""));
  EXPECT_EQ(s.EntryCount(), 4);

  struct TCase {
    TIEZipItems Items; // std::nullopt: all
    bool FullPath;
    std::vector<std::string> Files;
  };
  const TCase cases[] = {
      {std::vector<int32_t>{3}, false, {"three.txt"}},
      {std::vector<int32_t>{3}, true, {"sub/deep/three.txt"}},
      {std::vector<int32_t>{0, 2}, false, {"one.txt", "two.txt"}},
      {std::nullopt, true, {"one.txt", "sub/two.txt", "sub/deep/three.txt"}},
      {std::nullopt, false, {"one.txt", "two.txt", "three.txt"}},
      // An empty list extracts nothing: not even the folder is made.
      {std::vector<int32_t>{}, true, {}},
  };
  int n = 0;
  for (const TCase& c : cases) {
    // A new folder for each case keeps files of earlier cases out of the count. The numbers follow
    // the table from 0, so out1, read after the loop, belongs to the second case.
    const std::string dest = fDir.File("out" + std::to_string(n++));
    // No list at all selects ExtractAllToFolder, while an empty list still counts as a list and
    // goes to ExtractToFolder, which must succeed without doing anything.
    ASSERT_TRUE(c.Items ? z.ExtractToFolder(*c.Items, dest, c.FullPath) : z.ExtractAllToFolder(dest, c.FullPath))
        << z.LastError();
    EXPECT_EQ(fs::exists(dest), !c.Files.empty()) << dest;
    // The count catches files that should not be there, and the loop after it catches missing
    // ones. Folders are walked through but not counted.
    size_t files = 0;
    if (fs::exists(dest))
      for (const auto& e : fs::recursive_directory_iterator(dest)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, c.Files.size());
    for (const std::string& f : c.Files) EXPECT_TRUE(fs::is_regular_file(dest + "/" + f)) << dest << "/" << f;
  }
  EXPECT_EQ(pixtest::ReadFileText(fDir.File("out1/sub/deep/three.txt")), "3");
}

TEST_F(ZipArchive, PathsOutOfTheFolderAreRefusedBeforeAnythingIsWritten) {
  // One path climbs straight out, one is absolute, and one climbs out behind an ordinary first
  // part: "ok/../../escaped.txt" goes into ok, back to dest, then up to the test's own folder.
  for (const char* bad : {"../escaped.txt", "/tmp/pixmora-absolute.txt", "ok/../../escaped.txt"}) {
    const std::string zip = fDir.File("bad.zip");
    // The good item stands first on purpose. If paths were checked one by one during extraction,
    // fine.txt would already be on disk when the bad item is reached; its absence shows that the
    // whole selection is checked beforehand.
    MakeZip(zip, {{"fine.txt", "x"}, {bad, "y"}});
    TIEZipArchive z;
    ASSERT_TRUE(z.OpenFile(zip, ""));
    const std::string dest = fDir.File("dest");
    // Without full paths the bad item would be written under its last name alone, inside dest, yet
    // it must be refused all the same.
    for (const bool full : {true, false}) {
      EXPECT_FALSE(z.ExtractAllToFolder(dest, full)) << bad;
      EXPECT_NE(z.LastError().find("leads out"), std::string::npos) << z.LastError();
      EXPECT_FALSE(fs::exists(dest + "/fine.txt"));
    }
    EXPECT_FALSE(fs::exists(fDir.Path() + "/escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/pixmora-absolute.txt"));
    // The good item alone still comes out.
    EXPECT_TRUE(z.ExtractToFolder({0}, dest, true));
    EXPECT_TRUE(fs::exists(dest + "/fine.txt"));
    // The next round uses the same dest, and a fine.txt left there would fail its check that
    // nothing was written.
    fs::remove_all(dest);
  }
}

TEST_F(ZipArchive, PasswordsAndDamage) {
  ASSERT_TRUE(pixtest::ToolAvailable("zip", "zip"));
  ASSERT_TRUE(pixtest::WriteFileText(fDir.File("secret.txt"), std::string(5000, 's')));
  const std::string zip = fDir.File("locked.zip");
  pixtest::TToolOptions o;
  // The -j option drops the folder from the stored name and -P encrypts with the given password.
  // The archive holds this one item, at index 0.
  ASSERT_TRUE(Succeeded(RunTool({"zip", "-q", "-j", "-P", "pw", zip, fDir.File("secret.txt")})));
  TIEZipArchive z;
  ASSERT_TRUE(z.OpenFile(zip, "pw"));
  TMemoryStream m;
  ASSERT_TRUE(z.ExtractToStream(0, &m, -1)) << z.LastError();
  EXPECT_EQ(m.Size(), 5000);
  TIEZipArchive wrong;
  // Opening succeeds even with the wrong password, because the item list of such an archive is not
  // encrypted. The mistake shows only when an item's data are extracted.
  ASSERT_TRUE(wrong.OpenFile(zip, "nope"));
  TMemoryStream w;
  EXPECT_FALSE(wrong.ExtractToStream(0, &w, -1));

  // A damaged item: its deflated bytes overwritten.
  const std::string plain = fDir.File("plain.zip");
  MakeZip(plain, {{"a.txt", std::string(200, 'a') + "bcdefghijklmnop"}});
  std::string bytes = pixtest::ReadFileText(plain);
  // A local header has 30 fixed bytes followed by the name, so the data of the first item start at
  // 35. This counts on the header having no extra field.
  const size_t data = 30 + 5; // local header and the name "a.txt"
  // Bytes 35 to 40 become 0xFF. The headers stay as they were, so the archive still opens and the
  // damage comes to light only on extraction.
  for (size_t i = data; i < data + 6; ++i) bytes[i] = char(0xFF);
  ASSERT_TRUE(pixtest::WriteFileText(plain, bytes));
  TIEZipArchive d;
  ASSERT_TRUE(d.OpenFile(plain, ""));
  TMemoryStream dm;
  EXPECT_FALSE(d.ExtractToStream(0, &dm, -1));
  EXPECT_FALSE(TIEZipArchive().OpenFile(fDir.File("missing.zip"), ""));
}

// LZMA and XZ data name the dictionary their decoder allocates whole, up to 4 GiB whatever the
// item's size: an item (or an archive compressed whole) naming more than the limit is refused
// with the size it asks for, before its decoder starts; the items beside it still come out. An
// item unpacked while the archive is listed (a link) refuses the archive.
// Python makes the archives with small dictionaries, then sets the named sizes in their headers
// (with the xz block header's checksum made anew).
constexpr const char* kDictionaryArchives = R"PY(
import io, lzma, struct, sys, tarfile, zipfile, zlib
out = sys.argv[1]
text = b'pixmora dictionaries ' * 50

def xz(data):
    return lzma.compress(data, format=lzma.FORMAT_XZ, filters=[{'id': lzma.FILTER_LZMA2, 'dict_size': 1 << 20}])

def xz_dict(x, bits):
    b = bytearray(x)
    size = (b[12] + 1) * 4
    flags, p = b[13], 14
    for bit in (0x40, 0x80):
        if flags & bit:
            while b[p] & 0x80: p += 1
            p += 1
    assert b[p] == 0x21 and b[p + 1] == 1
    b[p + 2] = bits
    struct.pack_into('<I', b, 12 + size - 4, zlib.crc32(bytes(b[12:12 + size - 4])))
    return bytes(b)

# Method 14: zipfile's LZMA items, the dictionary at 5 bytes into the data.
z = zipfile.ZipFile(out + '/lzma.zip', 'w', zipfile.ZIP_LZMA)
for name in ('small.txt', 'big2g.txt', 'big4g.txt'):
    z.writestr(name, text)
z.close()
b = bytearray(open(out + '/lzma.zip', 'rb').read())
o = 0
for d in (None, 0x80000000, 0xFFFFFFFF):
    n, m = struct.unpack_from('<HH', b, o + 26)
    packed = struct.unpack_from('<I', b, o + 18)[0]
    if d is not None:
        struct.pack_into('<I', b, o + 30 + n + m + 5, d)
    o += 30 + n + m + packed
open(out + '/lzma.zip', 'wb').write(b)

# A link (a Unix mode in the central directory) whose target libarchive unpacks as it lists.
z = zipfile.ZipFile(out + '/link.zip', 'w', zipfile.ZIP_LZMA)
z.writestr('fine.txt', text)
info = zipfile.ZipInfo('link')
info.create_system = 3
info.external_attr = 0o120777 << 16
info.compress_type = zipfile.ZIP_LZMA
z.writestr(info, 'fine.txt')
z.close()
b = bytearray(open(out + '/link.zip', 'rb').read())
n, m = struct.unpack_from('<HH', b, 26)
o = 30 + n + m + struct.unpack_from('<I', b, 18)[0]
n, m = struct.unpack_from('<HH', b, o + 26)
struct.pack_into('<I', b, o + 30 + n + m + 5, 0x80000000)
open(out + '/link.zip', 'wb').write(b)

# Method 95: xz streams, written by hand.
items = [('small.txt', xz(text)), ('big1g.txt', xz_dict(xz(text), 36))]
body, cd = b'', b''
for name, comp in items:
    n = name.encode()
    head = (63, 0, 95, 0, 0x21, zlib.crc32(text), len(comp), len(text), len(n), 0)
    cd += struct.pack('<IH', 0x02014b50, 63) + struct.pack('<HHHHHIIIHH', *head) + struct.pack('<HHHII', 0, 0, 0, 0, len(body)) + n
    body += struct.pack('<I', 0x04034b50) + struct.pack('<HHHHHIIIHH', *head) + n + comp
open(out + '/xz.zip', 'wb').write(body + cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(cd), len(body), 0))

# A tar compressed whole with xz.
t = io.BytesIO()
with tarfile.open(fileobj=t, mode='w') as tar:
    info = tarfile.TarInfo('inside.txt')
    info.size = len(text)
    tar.addfile(info, io.BytesIO(text))
open(out + '/big.tar.xz', 'wb').write(xz_dict(xz(t.getvalue()), 38))
)PY";

TEST_F(ZipArchive, DecodersNamingDictionariesOverTheLimitAreRefused) {
  // The smallest oversized dictionary below is 1 GiB. If the limit were raised to that or beyond,
  // the refusals would no longer be tested, so the build stops instead.
  static_assert(IEZipMaxDecoderBytes < int64_t(1) << 30);
  ASSERT_TRUE(Succeeded(RunTool({pixtest::ReferencePython(), "-c", kDictionaryArchives, fDir.Path()})));
  // This must equal the text in the Python script: 21 characters repeated 50 times, 1050 bytes.
  const std::string text = [] {
    std::string t;
    for (int i = 0; i < 50; ++i) t += "pixmora dictionaries ";
    return t;
  }();
  // The sizes follow from what the script writes into the headers. 0x80000000 is 2048 MB, and
  // 0xFFFFFFFF, one byte short of 4 GiB, is reported as 4096 MB. For xz the size is a code: 36
  // stands for 2 shifted left by 29, which is 1024 MB.
  const struct {
    const char* Archive;
    int32_t Item;
    const char* Refusal; // "": it comes out
  } cases[] = {
      {"lzma.zip", 0, ""},        {"lzma.zip", 1, "needs 2048 MB"}, {"lzma.zip", 2, "needs 4096 MB"},
      {"xz.zip", 0, ""},          {"xz.zip", 1, "needs 1024 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Archive) + " item " + std::to_string(c.Item));
    TIEZipArchive z;
    // Opening works even where an item names too large a dictionary, since listing these archives
    // does not unpack their items.
    ASSERT_TRUE(z.OpenFile(fDir.File(c.Archive), "")) << z.LastError();
    TMemoryStream m;
    const bool refused = *c.Refusal != 0;
    EXPECT_EQ(z.ExtractToStream(c.Item, &m, -1), !refused) << z.LastError();
    if (refused) {
      EXPECT_NE(z.LastError().find(c.Refusal), std::string::npos) << z.LastError();
      EXPECT_NE(z.LastError().find("more than the limit of 128 MB"), std::string::npos) << z.LastError();
      // The refusal comes before any decoding, so the stream stays empty, unlike a capped
      // extraction, which may leave a part behind.
      EXPECT_EQ(m.Size(), 0);
      // Extracting to a folder stops at the item and names it.
      EXPECT_FALSE(z.ExtractToFolder({c.Item}, fDir.File("out"), false));
      EXPECT_NE(z.LastError().find(z.EntryPath(c.Item)), std::string::npos) << z.LastError();
    } else {
      EXPECT_EQ(StreamText(m), text);
    }
  }
  TIEZipArchive whole;
  // Here one xz stream wraps the whole tar, so even listing needs the decoder and the refusal
  // already comes from OpenFile. The script's code 38 stands for 2 shifted left by 30, which is
  // 2048 MB.
  EXPECT_FALSE(whole.OpenFile(fDir.File("big.tar.xz"), ""));
  EXPECT_NE(whole.LastError().find("the archive needs 2048 MB"), std::string::npos) << whole.LastError();
  // A link's target is unpacked while the archive is listed: the archive is refused as it opens.
  TIEZipArchive link;
  // Only the second item's dictionary was enlarged, so the message has to name "link" and not
  // fine.txt.
  EXPECT_FALSE(link.OpenFile(fDir.File("link.zip"), ""));
  EXPECT_NE(link.LastError().find("the item \"link\" needs 2048 MB"), std::string::npos) << link.LastError();
}

} // namespace
