/*
 * Exercises the file format registry held by the global settings: its built-in rows, lookup by id
 * and by extension, plug-in rows, codec installation and the filter strings for open and save
 * dialogs. The tests share one fixture, which saves three settings that steer the lookups, refills
 * the registry before a test and undoes both kinds of change afterwards. A test that needs a
 * plug-in adds a row through AddPlugIn or changes the active plug-ins, then asks the same lookup
 * again to see the answer move. Expected ids and strings depend on the 26 rows present without the
 * system imaging component.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/init.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Every test starts from a freshly filled registry and leaves the settings it touches as found.
class FileFormats : public ::testing::Test {
protected:
  // The settings are copied before anything can change them, so TearDown can put them back even
  // when a failed ASSERT or a skip ends the test early.
  void SetUp() override {
    TIEGlobalSettings* s = GetGlobalSettings();
    fWIC = s->WICFileTypes();
    fPlugIns = s->ActivePlugIns();
    fVect = s->IEVectBeingUsed();
    RegisterFileFormats();
  }
  void TearDown() override {
    TIEGlobalSettings* s = GetGlobalSettings();
    s->SetWICFileTypes(fWIC);
    s->SetActivePlugIns(fPlugIns);
    s->SetIEVectBeingUsed(fVect);
    // Refilling drops plug-in rows and installed procedures and brings back removed rows. SetUp of
    // the next test calls it again at once, so the call has to replace the rows, not append to
    // them: the first test below expects exactly one set.
    RegisterFileFormats();
  }

  // A plug-in entry with a reader, a writer or both.
  static TIEFileFormatInfo* AddPlugIn(int32_t id, const std::string& name, const std::string& exts, bool read,
                                      bool write) {
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FileType = id;
    info->FullName = name;
    info->Extensions = exts;
    // The bodies are empty because the tests never run them; a non-empty function object is what
    // marks an entry as having a reader or a writer.
    if (read) info->ReadFunction = [](TStream*, TIEBitmap*, TIOParams*, TProgressRec&, bool) {};
    if (write) info->WriteFunction = [](TStream*, TIEBitmap*, TIOParams*, TProgressRec&) {};
    // Ownership passes to the callee with the move. The returned raw pointer is the registry's own
    // entry, so it is good for comparisons only while the row stays registered.
    return IEAddFileFormat(std::move(info));
  }

  // Values found by SetUp, held for TearDown.
  std::string fWIC;
  TIEPlugIns fPlugIns;
  bool fVect = false;
};

// Ids no built-in row has: one nothing registers, one a test plug-in takes.
constexpr int32_t kNoSuchType = 4242;
constexpr int32_t kTestPlugInType = 4500;

// Copies the ids in registry order, so a test can compare the whole sequence or look at the row
// added last.
std::vector<int32_t> RegistryIds() {
  std::vector<int32_t> ids;
  for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats())
    ids.push_back(e->FileType);
  return ids;
}

} // namespace

TEST_F(FileFormats, BuiltInRowsInTableOrder) {
  // Without the system imaging component its five rows stay out.
  const std::vector<int32_t> expect = {iofTIFF, iofGIF, iofJPEG,  iofPCX, iofBMP, iofBMPRAW, iofICO,
                                       iofCUR,  iofPNG, iofDICOM, iofWMF, iofEMF, iofTGA,    iofPXM,
                                       iofWBMP, iofJP2, iofJ2K,   iofPS,  iofPDF, iofDCX,    iofRAW,
                                       iofPSD,  iofIEV, iofALL,   iofPXL, iofSVG};
  // Order counts beyond this test: IEAllExtList writes its masks in row order, so moving a row
  // also changes what AllExtensionList expects at the start and end of its lists.
  EXPECT_EQ(RegistryIds(), expect);
  struct Row {
    int32_t id;
    const char* name;
    // nullptr skips the comparison, as for camera raw, whose long list is checked by its length
    // below; "" is a real expectation that the row has no extensions.
    const char* exts;
    bool read, write;
  };
  const Row rows[] = {{iofTIFF, "TIFF Image", "TIF;TIFF;FAX;G3F;G3N", true, true},
                      {iofBMPRAW, "Raw Bitmap", "", true, true},
                      {iofCUR, "Windows Cursor", "CUR", true, false},
                      {iofWMF, "Windows Metafile", "WMF", true, false},
                      {iofPS, "PostScript", "PS;EPS", false, true},
                      {iofRAW, "Camera Raw Image", nullptr, true, false},
                      {iofPXL, "Pixmora Layers", "PXL", true, true},
                      {iofSVG, "Scalable Vector Graphics", "SVG", false, true}};
  for (const Row& r : rows) {
    const TIEFileFormatInfo* e = IEFindFileFormatInfo(r.id);
    // Fatal on purpose, as the checks that follow dereference the entry.
    ASSERT_NE(e, nullptr) << r.id;
    EXPECT_EQ(e->FullName, r.name);
    if (r.exts) {
      EXPECT_EQ(e->Extensions, r.exts);
    }
    EXPECT_EQ(bool(e->ReadFunction), r.read) << r.id;
    EXPECT_EQ(bool(e->WriteFunction), r.write) << r.id;
    EXPECT_TRUE(e->InternalFormat);
    // A fresh built-in row holds placeholders exactly in the directions it supports. PostScript,
    // for example, has a placeholder writer and no reader at all, so both of its reader checks
    // expect false.
    EXPECT_EQ(IEHasPlaceholderReader(e), r.read);
    EXPECT_EQ(IEHasPlaceholderWriter(e), r.write);
  }
  EXPECT_EQ(IEGetFileFormatExtensionCount(iofRAW), 36);
  EXPECT_TRUE(IEFindFileFormatInfo(iofJPEG)->DialogPage.Contains(ppJPEG));
  EXPECT_TRUE(IEFindFileFormatInfo(iofJ2K)->DialogPage.Contains(ppJ2000));
  EXPECT_TRUE(IEFindFileFormatInfo(iofICO)->DialogPage.Empty());
  // The built-in test never claims a stream.
  TMemoryStream s;
  // These six bytes are a genuine GIF signature, so even the GIF row has to answer false.
  // Recognising content waits until a codec installs its own test, as CodecsInstallTheirProcedures
  // does for PNG.
  s.WriteBuffer("GIF89a", 6);
  for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats())
    EXPECT_FALSE(e->TryFunction(&s, e->FileType));
}

TEST_F(FileFormats, InitialisationFillsAndFinalisationFreesTheRegistry) {
  // The test must own both the first initialisation and the last finalisation, because it expects
  // the row count to go 0, 30, 0 across them.
  if (IEImagingLibraryInitialized()) GTEST_SKIP() << "the library is held initialised by another test";
  // SetUp has already filled in the 26 built-in rows. Dropping them first means the rows counted
  // after InitializeImagingLibrary can only come from that call.
  IEFreeFileFormats();
  EXPECT_EQ(GetGlobalSettings()->FileFormatCount(), 0);
  InitializeImagingLibrary();
  // The built-in rows and the four the codec bridge adds (HD Photo, DDS, HEIF, WebP).
  EXPECT_EQ(GetGlobalSettings()->FileFormatCount(), 30);
  const std::vector<std::string> trace = IEInitializationTrace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "IEInitialize_iexBitmaps"), trace.end());
  FinalizeImagingLibrary();
  EXPECT_EQ(GetGlobalSettings()->FileFormatCount(), 0);
  // Lookup in an emptied registry gives nullptr instead of failing. TearDown fills the rows again
  // for the tests that follow.
  EXPECT_EQ(IEFindFileFormatInfo(iofJPEG), nullptr);
}

// A built-in row whose codec never installed itself fails, never passing an untouched bitmap off
// as a picture.
TEST_F(FileFormats, PlaceholdersFailClearly) {
  TIEFileFormatInfo* jpeg = IEFindFileFormatInfo(iofJPEG);
  bool aborting = false;
  TProgressRec rec;
  // The record holds a pointer to the caller's flag, so the local variable still shows, after the
  // exception, whether the placeholder raised it.
  rec.Aborting = &aborting;
  TMemoryStream s;
  try {
    jpeg->ReadFunction(&s, nullptr, nullptr, rec, false);
    // FAIL records the failure and returns from the test body; it does not throw EIENotAvailable,
    // so the handler below cannot take it for the expected error.
    FAIL() << "a placeholder reader must not succeed";
  } catch (const EIENotAvailable& e) {
    // The message contains the row's display name, so renaming a row changes the text that callers
    // see and the one expected here.
    EXPECT_STREQ(e.what(), "Reading JPEG Image files is not available through the format registry");
  }
  EXPECT_TRUE(aborting);
  // Cleared so that the second check proves the writer raises the flag by itself.
  aborting = false;
  try {
    IEFindFileFormatInfo(iofPNG)->WriteFunction(&s, nullptr, nullptr, rec);
    FAIL() << "a placeholder writer must not succeed";
  } catch (const EIENotAvailable& e) {
    EXPECT_STREQ(e.what(), "Writing Portable Network Graphics files is not available through the format registry");
  }
  EXPECT_TRUE(aborting);
  // The writer has to fail before it puts a single byte into the stream.
  EXPECT_EQ(s.Size(), 0);
}

TEST_F(FileFormats, CodecsInstallTheirProcedures) {
  int reads = 0, writes = 0;
  // Both procedures capture the local counters by reference, and the row keeps them after the test
  // body has ended. The refill in TearDown removes them before another test could call them.
  EXPECT_TRUE(IESetFileFormatProcedures(
      iofBMP, [&](TStream*, TIEBitmap*, TIOParams*, TProgressRec&, bool) { ++reads; },
      [&](TStream*, TIEBitmap*, TIOParams*, TProgressRec&) { ++writes; }));
  TIEFileFormatInfo* bmp = IEFindFileFormatInfo(iofBMP);
  EXPECT_FALSE(IEHasPlaceholderReader(bmp));
  EXPECT_FALSE(IEHasPlaceholderWriter(bmp));
  TProgressRec rec;
  // Null arguments work here because the installed lambdas ignore them; a placeholder left in the
  // row would throw instead of counting.
  bmp->ReadFunction(nullptr, nullptr, nullptr, rec, false);
  bmp->WriteFunction(nullptr, nullptr, nullptr, rec);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(writes, 1);
  // An empty procedure keeps what is there; the test can be installed alone.
  EXPECT_TRUE(IESetFileFormatProcedures(iofPNG, nullptr, nullptr, [](TStream*, int32_t) { return true; }));
  EXPECT_TRUE(IEHasPlaceholderReader(IEFindFileFormatInfo(iofPNG)));
  // The built-in test never answers true, so a true result proves that the new one replaced it.
  EXPECT_TRUE(IEFindFileFormatInfo(iofPNG)->TryFunction(nullptr, iofPNG));
  // A cursor cannot be written; unknown ids are reported.
  EXPECT_THROW(IESetFileFormatProcedures(iofCUR, nullptr, [](TStream*, TIEBitmap*, TIOParams*, TProgressRec&) {}),
               EIEException);
  // A refused procedure must leave the row as it was, so the cursor still has no writer after the
  // exception.
  EXPECT_FALSE(bool(IEFindFileFormatInfo(iofCUR)->WriteFunction));
  // An id without a row is reported by a false result, whereas a procedure that the row cannot
  // take raises an exception.
  EXPECT_FALSE(IESetFileFormatProcedures(kNoSuchType, nullptr, nullptr));
}

TEST_F(FileFormats, PlugInsAreAddedAndRemoved) {
  // A null entry gives a null result and adds no row, which the final count relies on.
  EXPECT_EQ(IEAddFileFormat(nullptr), nullptr);
  TIEFileFormatInfo* zip = AddPlugIn(iofZIP, "Zip Archive", "ZIP", true, false);
  // New rows go to the back, behind the built-in ones.
  EXPECT_EQ(RegistryIds().back(), iofZIP);
  EXPECT_EQ(IEFindFileFormatInfo(iofZIP), zip);
  // AddPlugIn does not touch InternalFormat; false is what tells an added row from the built-in
  // ones, which report true.
  EXPECT_FALSE(zip->InternalFormat);
  EXPECT_EQ(IEFindFileFormatInfoByExt("zip"), zip);
  // From here on zip must not be used, since the registry owned the entry it points to; that is
  // why the next lookup is compared with nullptr.
  IERemoveFileFormat(iofZIP);
  EXPECT_EQ(IEFindFileFormatInfo(iofZIP), nullptr);
  IERemoveFileFormat(iofWEBP); // absent: nothing happens
  IERemoveFileFormat(iofJPEG);
  EXPECT_EQ(IEFindFileFormatInfoByExt("jpg"), nullptr);
  // 26 built-in rows plus the archive, minus the archive, minus JPEG, gives 25.
  EXPECT_EQ(GetGlobalSettings()->FileFormatCount(), 25);
}

TEST_F(FileFormats, LookupByExtension) {
  struct Case {
    const char* ext;
    int32_t id; // iofUnknown: none
  };
  // Case is ignored and one leading dot is accepted. "..jpg" still has a dot left after that and
  // finds nothing, and "jp" finds nothing because only whole extensions match, not the beginning
  // of jpg or jp2. "heic" has no entry because its row comes with the system imaging component.
  const Case cases[] = {{".JPG", iofJPEG},  {"jpg", iofJPEG},    {"Jpeg", iofJPEG},     {".jfif", iofJPEG},
                        {"tif", iofTIFF},   {"G3N", iofTIFF},    {"cr2", iofRAW},       {"SRW", iofRAW},
                        {"dib", iofBMP},    {"v2", iofDICOM},    {"pxl", iofPXL},       {"svg", iofSVG},
                        {"", iofUnknown},   {".", iofUnknown},   {"..jpg", iofUnknown}, {"xyz", iofUnknown},
                        {"jp", iofUnknown}, {"heic", iofUnknown}};
  for (const Case& c : cases) {
    const TIEFileFormatInfo* e = IEFindFileFormatInfoByExt(c.ext);
    // A null entry is mapped to iofUnknown so that hits and misses fit in one table.
    EXPECT_EQ(e ? e->FileType : iofUnknown, c.id) << c.ext;
  }
  EXPECT_EQ(IEFindFileFormatInfo(iofUnknown), nullptr);
  EXPECT_EQ(IEFindFileFormatInfo(kNoSuchType), nullptr);
}

TEST_F(FileFormats, ExtensionListsOfAnId) {
  EXPECT_EQ(IEGetFileFormatExtensionCount(iofTIFF), 5);
  // TIFF lists TIF;TIFF;FAX;G3F;G3N, so 4 is the last valid index. An index of 5 or -1 gives an
  // empty string, not an error.
  EXPECT_EQ(IEGetFileFormatExtension(iofTIFF, 4), "G3N");
  EXPECT_EQ(IEGetFileFormatExtension(iofTIFF, 5), "");
  EXPECT_EQ(IEGetFileFormatExtension(iofTIFF, -1), "");
  EXPECT_EQ(IEGetFileFormatExtensionCount(iofBMPRAW), 0);
  EXPECT_EQ(IEGetFileFormatExtension(iofBMPRAW, 0), "");
  // An id without a row gives the same count as a row with an empty list, so 0 alone does not tell
  // the two apart.
  EXPECT_EQ(IEGetFileFormatExtensionCount(iofUnknown), 0);
  EXPECT_EQ(IEGetFileFormatExtension(kNoSuchType, 0), "");
  // The first extension comes back in lower case, while IEGetFileFormatExtension returns the TIFF
  // item above in the upper case of its row.
  EXPECT_EQ(IEGetFirstExtension(IEFindFileFormatInfo(iofJPEG)), "jpeg");
  EXPECT_EQ(IEGetFirstExtension(IEFindFileFormatInfo(iofBMPRAW)), "");
  EXPECT_EQ(IEGetFirstExtension(nullptr), "");
  EXPECT_EQ(IEFileTypeExtList(iofJPEG), "*.jpeg;*.jpg;*.jpe;*.jif;*.jfif");
  EXPECT_EQ(IEFileTypeExtList(iofBMPRAW), "");
  // The three video types have no registry row, yet their masks are known; they are in upper case,
  // unlike the lower-case masks of the rows.
  EXPECT_EQ(IEFileTypeExtList(iofAVI), "*.AVI");
  EXPECT_EQ(IEFileTypeExtList(iofWMV), "*.WMV");
  EXPECT_EQ(IEFileTypeExtList(iofMPEG), "*.MPEG;*.MPG;*.MP4");
  EXPECT_EQ(IEFileTypeExtList(kNoSuchType), "");
}

TEST_F(FileFormats, SystemImagingListGoesToId99) {
  TIEGlobalSettings* s = GetGlobalSettings();
  s->SetWICFileTypes("*.png;*.Jxr");
  // The "*." prefixes are removed and the letters put in upper case, with the order kept.
  EXPECT_EQ(IEWICExtensionList(), "PNG;JXR");
  // Lookup by file name consults the system list first and returns iofWIC even though no row has
  // that id. Lookup by extension, checked next, has to return an entry and so needs the row.
  EXPECT_EQ(ExtensionToFileType("photo.PNG"), iofWIC);
  // No system imaging component here, so no row 99: the extension keeps its own entry.
  EXPECT_EQ(IEFindFileFormatInfoByExt("png")->FileType, iofPNG);
  TIEFileFormatInfo* wic = AddPlugIn(iofWIC, "Other Windows Images", "", true, false);
  // The new row was added last and with an empty list, and still wins over the PNG row, because
  // the setting decides which extensions belong to id 99.
  EXPECT_EQ(IEFindFileFormatInfoByExt(".png"), wic);
  EXPECT_EQ(IEFindFileFormatInfoByExt("jxr"), wic);
  EXPECT_EQ(IEFindFileFormatInfo(iofWIC)->Extensions, "PNG;JXR"); // refreshed at lookup
  // A changed setting takes effect on the row already registered. PNG is no longer listed, so it
  // falls back to its own entry.
  s->SetWICFileTypes("*.dds");
  EXPECT_EQ(IEGetFileFormatExtension(iofWIC, 0), "DDS");
  EXPECT_EQ(IEFindFileFormatInfoByExt("png")->FileType, iofPNG);
  // This mask claims any extension, including an unknown one and avi, which otherwise give
  // iofUnknown.
  s->SetWICFileTypes("*.*");
  for (const char* name : {"a.jpg", "b.tif", "c.unknown", "d.AVI"})
    EXPECT_EQ(ExtensionToFileType(name), iofWIC) << name;
  // With this value png returns to its own type, although the row for id 99 is still registered.
  s->SetWICFileTypes("-");
  EXPECT_EQ(ExtensionToFileType("a.png"), iofPNG);
}

TEST_F(FileFormats, ExtensionToFileTypeOrder) {
  struct Case {
    const char* name;
    int32_t id;
  };
  // Ids such as iofHDP, iofDDS, iofHEIF and iofZIP are returned here with no row registered for
  // them, so a known type does not promise that IEFindFileFormatInfo will find an entry.
  const Case cases[] = {{"a.jpg", iofJPEG},   {"A.JPE", iofJPEG},    {"a.jp2", iofJP2},
                        {"a.j2c", iofJ2K},    {"a.pcx", iofPCX},     {"a.dcx", iofDCX},
                        {"a.gif", iofGIF},    {"a.fax", iofTIFF},    {"a.png", iofPNG},
                        {"a.rle", iofBMP},    {"a.vst", iofTGA},     {"a.pgm", iofPXM},     {"a.pnm", iofPXM},
                        {"a.ico", iofICO},    {"a.wbmp", iofWBMP},   {"a.eps", iofPS},
                        {"a.pdf", iofPDF},    {"a.psb", iofPSD},     {"a.jxr", iofHDP},
                        {"a.dds", iofDDS},    {"a.avif", iofHEIF},   {"a.zip", iofZIP},
                        {"a.webp", iofWEBP},  {"a.dcm", iofDICOM},   {"a.all", iofALL},
                        {"a.pxl", iofPXL},    {"a.cur", iofCUR},     {"a.emf", iofEMF},
                        {"a.wmf", iofWMF},    {"a.iev", iofIEV},     {"a.svg", iofSVG},
                        {"a.nef", iofRAW},    {"a.3fr", iofRAW},     {"a.avi", iofUnknown},
                        {"a.mp4", iofUnknown}, {"noext", iofUnknown}, {"dir.d/noext", iofUnknown},
                        {"a.xyz", iofUnknown}};
  for (const Case& c : cases)
    EXPECT_EQ(ExtensionToFileType(c.name), c.id) << c.name;
  // Videos are recognised only when the second argument asks for them: the same name gives
  // iofUnknown in the table above.
  EXPECT_EQ(ExtensionToFileType("a.avi", true), iofAVI);
  // IEFileTypeOfExt knows the MPEG and WMV extensions without being asked, but answers iofUnknown
  // for avi, so it cannot simply be swapped with ExtensionToFileType.
  EXPECT_EQ(IEFileTypeOfExt(".mp4"), iofMPEG);
  EXPECT_EQ(IEFileTypeOfExt("MPG"), iofMPEG);
  EXPECT_EQ(IEFileTypeOfExt("wmv"), iofWMV);
  EXPECT_EQ(IEFileTypeOfExt(".TIF"), iofTIFF);
  EXPECT_EQ(IEFileTypeOfExt(".avi"), iofUnknown);
  EXPECT_EQ(IEFileTypeOfFileName("x/clip.MPEG"), iofMPEG);
  // The registry is the last resort for a plug-in's own extension.
  AddPlugIn(kTestPlugInType, "Test Format", "TSTF", true, false);
  EXPECT_EQ(ExtensionToFileType("a.tstf"), kTestPlugInType);
  // The third argument switches the registry search off, and the plug-in's extension is then
  // unknown.
  EXPECT_EQ(ExtensionToFileType("a.tstf", false, false), iofUnknown);
}

TEST_F(FileFormats, PDFAndPlugInChoices) {
  TIEGlobalSettings* s = GetGlobalSettings();
  EXPECT_EQ(IEActivePDFPlugIn(), iofUnknown);
  EXPECT_EQ(ExtensionToFileType("a.pdf"), iofPDF);
  // The steps below build up an order of precedence. The ImageMagick row takes PDF names over from
  // iofPDF, the iofPDFPlugIn row wins over ImageMagick although it was added later, and activating
  // PDFium returns the names to iofPDF while both rows are still registered.
  AddPlugIn(iofMagickPDF, "PDF (ImageMagick)", "PDF", true, false);
  EXPECT_EQ(ExtensionToFileType("a.epdf"), iofMagickPDF);
  AddPlugIn(iofPDFPlugIn, "PDF viewer", "PDF", true, false);
  EXPECT_EQ(ExtensionToFileType("a.pdfa"), iofPDFPlugIn);
  s->SetActivePlugIns(TIEPlugIns{iepiPDFium});
  EXPECT_EQ(ExtensionToFileType("a.pdf"), iofPDF);
  // HEIF and WebP go to ImageMagick only when it is loaded and their rows are absent.
  s->SetActivePlugIns(TIEPlugIns());
  EXPECT_EQ(ExtensionToFileType("a.heic"), iofHEIF);
  EXPECT_EQ(ExtensionToFileType("a.webp"), iofWEBP);
  s->SetActivePlugIns(TIEPlugIns{iepiImageMagick});
  EXPECT_EQ(ExtensionToFileType("a.heic"), iofMagickHEIF);
  EXPECT_EQ(ExtensionToFileType("a.webp"), iofMagickWEBP);
  // Only HEIF gets a row, so its names leave ImageMagick while WebP names stay there.
  AddPlugIn(iofHEIF, "High Efficiency Image File", "HEIC", true, false);
  EXPECT_EQ(ExtensionToFileType("a.heif"), iofHEIF);
  EXPECT_EQ(ExtensionToFileType("a.webp"), iofMagickWEBP);
}

TEST_F(FileFormats, ReadableFileNames) {
  EXPECT_TRUE(IEIsReadableFileName("pointer.cur", false));
  EXPECT_TRUE(IEIsReadableFileName("dir/photo.JPG", false));
  // PostScript, SVG and PDF are recognised types, but their built-in rows only write, so knowing
  // the type is not enough to call a file readable.
  EXPECT_FALSE(IEIsReadableFileName("page.ps", false));
  EXPECT_FALSE(IEIsReadableFileName("drawing.svg", false));
  EXPECT_FALSE(IEIsReadableFileName("doc.pdf", false));
  // The second argument admits videos only; a name with no extension or an unknown one stays
  // unreadable.
  EXPECT_FALSE(IEIsReadableFileName("noext", true));
  EXPECT_FALSE(IEIsReadableFileName("a.xyz", true));
  EXPECT_TRUE(IEIsReadableFileName("clip.mp4", true));
  EXPECT_FALSE(IEIsReadableFileName("clip.WMV", false));
  // The row has a different id from iofSVG and no extensions, and still makes svg files readable,
  // so the check must consider the plug-in id besides the row of the file's own type.
  AddPlugIn(iofMagickSVG, "SVG", "", true, false);
  EXPECT_TRUE(IEIsReadableFileName("drawing.svg", false));
  // Active PDFium is enough to make PDF readable; no row is added for it.
  GetGlobalSettings()->SetActivePlugIns(TIEPlugIns{iepiPDFium});
  EXPECT_TRUE(IEIsReadableFileName("doc.pdf", false));
}

TEST_F(FileFormats, MetadataKindsPerType) {
  const TIEMetaInfoItems jpeg = IEFileFormatMetaInfo(iofJPEG);
  for (TIEMetaInfoItem k : {ierAnnotations, ierEXIF, ierICC, ierIPTC, ierJPEGMarkers, ierXMP})
    EXPECT_TRUE(jpeg.Contains(k)) << k;
  EXPECT_FALSE(jpeg.Contains(ierDicomTags));
  EXPECT_FALSE(jpeg.Contains(ierOtherTextMeta));
  // These comparisons cover the whole set, so an unexpected extra kind fails as well.
  EXPECT_EQ(IEFileFormatMetaInfo(iofGIF), TIEMetaInfoItems{ierOtherTextMeta});
  EXPECT_EQ(IEFileFormatMetaInfo(iofDICOM), TIEMetaInfoItems{ierDicomTags});
  // The outer parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(IEFileFormatMetaInfo(iofPSD), (TIEMetaInfoItems{ierEXIF, ierICC, ierXMP}));
  EXPECT_EQ(IEFileFormatMetaInfo(iofRAW), TIEMetaInfoItems{ierEXIF});
  EXPECT_EQ(IEFileFormatMetaInfo(iofPXL), TIEMetaInfoItems{ierOtherTextMeta});
  EXPECT_TRUE(IEFileFormatMetaInfo(iofBMP).Empty());
  EXPECT_TRUE(IEFileFormatMetaInfo(iofUnknown).Empty());
  EXPECT_EQ(IEFileNameMetaInfo("a.TIF"), IEFileFormatMetaInfo(iofTIFF));
  // Without a request for videos the name has an unknown type, which carries no metadata kinds.
  EXPECT_TRUE(IEFileNameMetaInfo("a.avi").Empty());
}

TEST_F(FileFormats, AllExtensionList) {
  const std::string readable = IEAllExtList(true, false, true);
  // A search with position 0 can match only at the start, so this is a prefix test. The masks
  // follow the rows: TIFF, GIF, then JPEG.
  EXPECT_EQ(readable.rfind("*.tif;*.tiff;*.fax;*.g3f;*.g3n;*.gif;*.jpeg;", 0), 0u);
  const std::string videoTail = ";*.AVI;*.MPEG;*.MPG;*.MP4;*.WMV";
  // Protects the subtraction below, which would wrap around for a list shorter than the tail.
  ASSERT_GT(readable.size(), videoTail.size());
  EXPECT_EQ(readable.substr(readable.size() - videoTail.size()), videoTail);
  // The raw bitmap row has no extensions and must be skipped without leaving an empty item between
  // two semicolons.
  EXPECT_EQ(readable.find(";;"), std::string::npos);
  EXPECT_NE(readable.find("*.cur"), std::string::npos);
  EXPECT_EQ(readable.find("*.eps"), std::string::npos);
  const std::string writable = IEAllExtList(false, true, true);
  // AVI is the only video type offered for writing, so it ends the list alone.
  EXPECT_EQ(writable.substr(writable.size() - 6), ";*.AVI");
  EXPECT_EQ(writable.find("*.cur"), std::string::npos);
  EXPECT_NE(writable.find("*.eps"), std::string::npos);
  EXPECT_EQ(IEAllExtList(false, false, false), "");
  const std::string noVideo = IEAllExtList(true, false, false);
  EXPECT_EQ(noVideo.substr(noVideo.size() - 12), ";*.all;*.pxl"); // SVG, last in the table, is not readable
}

TEST_F(FileFormats, ShortenedLists) {
  EXPECT_EQ(IEShortenExtList("a;b;c;d", 3, false), "a;b;c");
  // The dots appear only when something was cut: three of four items here, but none for three of
  // three on the next line.
  EXPECT_EQ(IEShortenExtList("a;b;c;d", 3, true), "a;b;c...");
  EXPECT_EQ(IEShortenExtList("a;b;c", 3, true), "a;b;c");
  // A trailing semicolon counts as more to come, so the dots are added although no extension was
  // lost.
  EXPECT_EQ(IEShortenExtList("a;b;c;", 3, true), "a;b;c...");
  EXPECT_EQ(IEShortenExtList("a;b", 1, false), "a");
  EXPECT_EQ(IEShortenExtList("", 2, true), "");
  EXPECT_EQ(IEStripTrailingSemicolon("a;b;"), "a;b");
  EXPECT_EQ(IEStripTrailingSemicolon("a;b"), "a;b");
  EXPECT_EQ(IEStripTrailingSemicolon(";"), "");
  EXPECT_EQ(IEStripTrailingSemicolon(""), "");
}

TEST_F(FileFormats, OpenDialogFilterByteForByte) {
  // The filter is a run of label and mask pairs separated by bars: the gathering item, All Files,
  // then one pair per format in dialog order, which starts with JPEG and not with TIFF as the
  // registry does. Labels may be shortened, as JPEG shows two of its five masks, but the mask
  // after the bar is complete. Neighbouring literals are joined, so a line break inside a mask has
  // no meaning.
  const std::string expect =
      "All Image Files (*.jpeg;*.png;*.bmp;*.tif;*.gif...)"
      "|*.jpeg;*.jpg;*.jpe;*.jif;*.jfif;*.png;*.bmp;*.dib;*.rle;*.tif;*.tiff;*.fax;*.g3f;*.g3n;*.gif;*.dicom;"
      "*.dcm;*.dic;*.v2;*.crw;*.cr2;*.cr3;*.dng;*.nef;*.raw;*.raf;*.x3f;*.orf;*.srf;*.mrw;*.dcr;*.bay;*.pef;*"
      ".sr2;*.arw;*.kdc;*.mef;*.3fr;*.k25;*.erf;*.cam;*.cs1;*.dc2;*.dcs;*.fff;*.mdc;*.mos;*.nrw;*.ptx;*.pxn;*"
      ".rdc;*.rw2;*.rwl;*.iiq;*.srw;*.pxl;*.psd;*.psb;*.jp2;*.j2k;*.jpc;*.j2c;*.wmf;*.emf;*.ico;*.cur;*.pcx;*"
      ".targa;*.tga;*.vda;*.icb;*.vst;*.pxm;*.pbm;*.pgm;*.ppm;*.pnm;*.wbmp;*.dcx;*.iev;*.all"
      "|All Files (*.*)|*.*|JPEG Image (*.jpeg;*.jpg)|*.jpeg;*.jpg;*.jpe;*.jif;*.jfif"
      "|Portable Network Graphics (*.png)|*.png|Windows Bitmap (*.bmp)|*.bmp;*.dib;*.rle"
      "|TIFF Image (*.tif;*.tiff;*.fax)|*.tif;*.tiff;*.fax;*.g3f;*.g3n|GIF Image (*.gif)|*.gif"
      "|DICOM Medical Image (*.dicom;*.dcm)|*.dicom;*.dcm;*.dic;*.v2"
      "|Camera Raw Image (*.crw;*.cr2;*.cr3;*.dng;*.nef;*.raw;*.raf)"
      "|*.crw;*.cr2;*.cr3;*.dng;*.nef;*.raw;*.raf;*.x3f;*.orf;*.srf;*.mrw;*.dcr;*.bay;*.pef;*.sr2;*.arw;*."
      "kdc;*.mef;*.3fr;*.k25;*.erf;*.cam;*.cs1;*.dc2;*.dcs;*.fff;*.mdc;*.mos;*.nrw;*.ptx;*.pxn;*.rdc;*.rw2;*."
      "rwl;*.iiq;*.srw"
      "|Pixmora Layers (*.pxl)|*.pxl|Photoshop PSD (*.psd;*.psb)|*.psd;*.psb|JPEG2000 (*.jp2)|*.jp2"
      "|JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)|*.j2k;*.jpc;*.j2c|Windows Metafile (*.wmf)|*.wmf"
      "|Enhanced Metafile (*.emf)|*.emf|Windows Icon (*.ico)|*.ico|Windows Cursor (*.cur)|*.cur"
      "|PaintBrush (*.pcx)|*.pcx|Targa Image (*.targa;*.tga)|*.targa;*.tga;*.vda;*.icb;*.vst"
      "|Portable Pixmap (*.pxm;*.pbm;*.pgm;*.ppm;*.pnm)|*.pxm;*.pbm;*.pgm;*.ppm;*.pnm|Wireless Bitmap (*.wbmp)"
      "|*.wbmp|Multipage PCX (*.dcx)|*.dcx|Vector Objects File (*.iev)|*.iev"
      "|Vector Advanced File (*.all)|*.all";
  // PostScript, PDF and SVG are left out because their rows cannot read, and the raw bitmap
  // because it has no extension to offer.
  EXPECT_EQ(IEBuildDialogFilter(false, iesfImagesOnly, iofDefault, "", 0), expect);
}

TEST_F(FileFormats, SaveDialogFilterByteForByte) {
  // Saving has neither a gathering item nor All Files. Read-only rows such as camera raw, cursor
  // and the metafiles drop out, while SVG, PDF and PostScript come in after PSD.
  const std::string expect =
      "JPEG Image (*.jpeg;*.jpg)|*.jpeg;*.jpg;*.jpe;*.jif;*.jfif|Portable Network Graphics (*.png)"
      "|*.png|Windows Bitmap (*.bmp)|*.bmp;*.dib;*.rle|TIFF Image (*.tif;*.tiff;*.fax)"
      "|*.tif;*.tiff;*.fax;*.g3f;*.g3n|GIF Image (*.gif)|*.gif|DICOM Medical Image (*.dicom;*.dcm)"
      "|*.dicom;*.dcm;*.dic;*.v2|Pixmora Layers (*.pxl)|*.pxl|Photoshop PSD (*.psd;*.psb)|*.psd;*.psb"
      "|Scalable Vector Graphics (*.svg)|*.svg|Adobe PDF (*.pdf;*.pdfa;*.epdf)|*.pdf;*.pdfa;*.epdf"
      "|PostScript (*.ps;*.eps)|*.ps;*.eps|JPEG2000 (*.jp2)|*.jp2"
      "|JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)|*.j2k;*.jpc;*.j2c|Windows Icon (*.ico)|*.ico"
      "|PaintBrush (*.pcx)|*.pcx|Targa Image (*.targa;*.tga)|*.targa;*.tga;*.vda;*.icb;*.vst"
      "|Portable Pixmap (*.pxm;*.pbm;*.pgm;*.ppm;*.pnm)|*.pxm;*.pbm;*.pgm;*.ppm;*.pnm|Wireless Bitmap (*.wbmp)"
      "|*.wbmp|Multipage PCX (*.dcx)|*.dcx";
  EXPECT_EQ(IEBuildDialogFilter(true, iesfImagesOnly, iofDefault, "", 0), expect);
  // Naming a format for saving reduces the filter to that one pair.
  EXPECT_EQ(IEBuildDialogFilter(true, iesfImagesOnly, iofPNG, "", 0), "Portable Network Graphics (*.png)|*.png");
}

TEST_F(FileFormats, DialogFilterKindsAndOptions) {
  // Layer formats only, in priority order; PDF joins only once something reads it.
  EXPECT_EQ(IEBuildDialogFilter(false, iesfLayerFormatsOnly, iofDefault),
            "All Image Files (*.pxl;*.psd...)|*.pxl;*.psd;*.psb|All Files (*.*)|*.*"
            "|Pixmora Layers (*.pxl)|*.pxl|Photoshop PSD (*.psd;*.psb)|*.psd;*.psb");
  EXPECT_EQ(IEBuildDialogFilter(true, iesfLayerFormatsOnly, iofDefault),
            "Pixmora Layers (*.pxl)|*.pxl|Photoshop PSD (*.psd;*.psb)|*.psd;*.psb"
            "|Scalable Vector Graphics (*.svg)|*.svg|Adobe PDF (*.pdf;*.pdfa;*.epdf)|*.pdf;*.pdfa;*.epdf");
  EXPECT_EQ(
      IEBuildDialogFilter(false, iesfVideosOnly, iofDefault),
      "All Video Files (*.avi;*.mpeg;*.mpg;*.mp4;*.wmv)|*.avi;*.mpeg;*.mpg;*.mp4;*.wmv|All Files (*.*)|*.*"
      "|AVI Video (*.avi)|*.avi|MPEG Video (*.mpeg;*.mpg;*.mp4)|*.mpeg;*.mpg;*.mp4"
      "|Windows Media Video (*.wmv)|*.wmv");
  EXPECT_EQ(IEBuildDialogFilter(true, iesfVideosOnly, iofAVI), "AVI Video (*.avi)|*.avi");
  // A default format with extended filters: that item, the extra pairs, then the gathering item.
  const std::string open8 = IEBuildDialogFilter(false, iesfImagesOnly, iofPNG, " Foo|*.foo;*.bar|Baz|*.baz ", 1);
  EXPECT_EQ(
      open8.rfind("Portable Network Graphics (*.png)|*.png|Foo|*.foo;*.bar|Baz|*.baz|All Image Files (", 0),
      0u);
  // The extra masks join the end of the gathering item in full: Foo keeps both of its masks in
  // spite of the limit of one per format.
  EXPECT_NE(open8.find(";*.all;*.foo;*.bar;*.baz|All Files (*.*)|*.*"), std::string::npos);
  // One extension per format in the gathering item.
  EXPECT_NE(open8.find("|*.jpeg;*.png;*.bmp;*.tif;*.gif;*.dicom;*.crw;*.pxl;*.psd;"), std::string::npos);
  // The vector formats appear for saving once a legacy vector view exists.
  EXPECT_EQ(IEBuildDialogFilter(true, iesfImagesOnly, iofDefault).find("*.iev"), std::string::npos);
  // A global flag, so it would affect the save filters of later tests if TearDown did not restore
  // it.
  GetGlobalSettings()->SetIEVectBeingUsed(true);
  EXPECT_NE(IEBuildDialogFilter(true, iesfImagesOnly, iofDefault).find("|Vector Objects File (*.iev)|*.iev"),
            std::string::npos);
}

TEST_F(FileFormats, MultiImageFiltersKeepWhatTheMultiImageComponentTakes) {
  // Loading: TIFF, GIF, ICO, DCX and DICOM of the formats built in; cursors are not offered.
  const std::string open = IEBuildDialogFilter(false, iesfMultiImagesOnly, iofDefault);
  for (const char* kept : {"|*.tif;", "*.gif", "*.ico", "*.dcx", "*.dcm"})
    EXPECT_NE(open.find(kept), std::string::npos) << kept << " in " << open;
  // The search covers the whole filter text, so these masks may appear neither in the gathering
  // item nor in a pair of their own.
  for (const char* left : {"*.cur", "*.png", "*.jpg"}) EXPECT_EQ(open.find(left), std::string::npos) << left;
  // Saving: the same writers, and AVI files.
  const std::string save = IEBuildDialogFilter(true, iesfMultiImagesAndVideos, iofDefault);
  for (const char* kept : {"*.tif", "*.gif", "*.ico", "*.dcx", "*.avi"})
    EXPECT_NE(save.find(kept), std::string::npos) << kept << " in " << save;
  EXPECT_EQ(save.find("*.png"), std::string::npos);
}
