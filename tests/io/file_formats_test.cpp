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
    RegisterFileFormats();
  }

  // A plug-in entry with a reader, a writer or both.
  static TIEFileFormatInfo* AddPlugIn(int32_t id, const std::string& name, const std::string& exts, bool read,
                                      bool write) {
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FileType = id;
    info->FullName = name;
    info->Extensions = exts;
    if (read) info->ReadFunction = [](TStream*, TIEBitmap*, TIOParams*, TProgressRec&, bool) {};
    if (write) info->WriteFunction = [](TStream*, TIEBitmap*, TIOParams*, TProgressRec&) {};
    return IEAddFileFormat(std::move(info));
  }

  std::string fWIC;
  TIEPlugIns fPlugIns;
  bool fVect = false;
};

std::vector<int32_t> RegistryIds() {
  std::vector<int32_t> ids;
  for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats())
    ids.push_back(e->FileType);
  return ids;
}

} // namespace

TEST_F(FileFormats, BuiltInRowsInTableOrder) {
  // Without the system imaging component its five rows stay out.
  const std::vector<int32_t> expect = {1,  2,  3,  4,  5,  21, 6,  7,  8,  28, 9,  10, 11,
                                       12, 16, 13, 14, 17, 18, 19, 20, 24, 25, 27, 26, 31};
  EXPECT_EQ(RegistryIds(), expect);
  struct Row {
    int32_t id;
    const char* name;
    const char* exts;
    bool read, write;
  };
  const Row rows[] = {{1, "TIFF Image", "TIF;TIFF;FAX;G3F;G3N", true, true},
                      {21, "Raw Bitmap", "", true, true},
                      {7, "Windows Cursor", "CUR", true, false},
                      {9, "Windows Metafile", "WMF", true, false},
                      {17, "PostScript", "PS;EPS", false, true},
                      {20, "Camera Raw Image", nullptr, true, false},
                      {26, "Pixmora Layers", "PXL", true, true},
                      {31, "Scalable Vector Graphics", "SVG", false, true}};
  for (const Row& r : rows) {
    const TIEFileFormatInfo* e = IEFindFileFormatInfo(r.id);
    ASSERT_NE(e, nullptr) << r.id;
    EXPECT_EQ(e->FullName, r.name);
    if (r.exts) {
      EXPECT_EQ(e->Extensions, r.exts);
    }
    EXPECT_EQ(bool(e->ReadFunction), r.read) << r.id;
    EXPECT_EQ(bool(e->WriteFunction), r.write) << r.id;
    EXPECT_TRUE(e->InternalFormat);
    EXPECT_EQ(IEHasPlaceholderReader(e), r.read);
    EXPECT_EQ(IEHasPlaceholderWriter(e), r.write);
  }
  EXPECT_EQ(IEGetFileFormatExtensionCount(20), 36);
  EXPECT_TRUE(IEFindFileFormatInfo(3)->DialogPage.Contains(ppJPEG));
  EXPECT_TRUE(IEFindFileFormatInfo(14)->DialogPage.Contains(ppJ2000));
  EXPECT_TRUE(IEFindFileFormatInfo(6)->DialogPage.Empty());
  // The built-in test never claims a stream.
  TMemoryStream s;
  s.WriteBuffer("GIF89a", 6);
  for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats())
    EXPECT_FALSE(e->TryFunction(&s, e->FileType));
}

TEST_F(FileFormats, InitialisationFillsAndFinalisationFreesTheRegistry) {
  if (IEImagingLibraryInitialized()) GTEST_SKIP() << "the library is held initialised by another test";
  IEFreeFileFormats();
  EXPECT_EQ(GetGlobalSettings()->FileFormatCount(), 0);
  InitializeImagingLibrary();
  EXPECT_EQ(GetGlobalSettings()->FileFormatCount(), 26);
  const std::vector<std::string> trace = IEInitializationTrace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "IEInitialize_iexBitmaps"), trace.end());
  FinalizeImagingLibrary();
  EXPECT_EQ(GetGlobalSettings()->FileFormatCount(), 0);
  EXPECT_EQ(IEFindFileFormatInfo(3), nullptr);
}

TEST_F(FileFormats, PlaceholdersFailClearly) {
  TIEFileFormatInfo* jpeg = IEFindFileFormatInfo(3);
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  TMemoryStream s;
  try {
    jpeg->ReadFunction(&s, nullptr, nullptr, rec, false);
    FAIL() << "a placeholder reader must not succeed";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Reading JPEG Image files is not available yet");
  }
  EXPECT_TRUE(aborting);
  aborting = false;
  try {
    IEFindFileFormatInfo(8)->WriteFunction(&s, nullptr, nullptr, rec);
    FAIL() << "a placeholder writer must not succeed";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Writing Portable Network Graphics files is not available yet");
  }
  EXPECT_TRUE(aborting);
  EXPECT_EQ(s.Size(), 0);
  // Without an abort flag the exception alone tells.
  TProgressRec bare;
  EXPECT_THROW(jpeg->ReadFunction(&s, nullptr, nullptr, bare, true), EIEException);
}

TEST_F(FileFormats, CodecsInstallTheirProcedures) {
  int reads = 0, writes = 0;
  EXPECT_TRUE(IESetFileFormatProcedures(
      5, [&](TStream*, TIEBitmap*, TIOParams*, TProgressRec&, bool) { ++reads; },
      [&](TStream*, TIEBitmap*, TIOParams*, TProgressRec&) { ++writes; }));
  TIEFileFormatInfo* bmp = IEFindFileFormatInfo(5);
  EXPECT_FALSE(IEHasPlaceholderReader(bmp));
  EXPECT_FALSE(IEHasPlaceholderWriter(bmp));
  TProgressRec rec;
  bmp->ReadFunction(nullptr, nullptr, nullptr, rec, false);
  bmp->WriteFunction(nullptr, nullptr, nullptr, rec);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(writes, 1);
  // An empty procedure keeps what is there; the test can be installed alone.
  EXPECT_TRUE(IESetFileFormatProcedures(8, nullptr, nullptr, [](TStream*, int32_t) { return true; }));
  EXPECT_TRUE(IEHasPlaceholderReader(IEFindFileFormatInfo(8)));
  EXPECT_TRUE(IEFindFileFormatInfo(8)->TryFunction(nullptr, 8));
  // A cursor cannot be written; unknown ids are reported.
  EXPECT_THROW(IESetFileFormatProcedures(7, nullptr, [](TStream*, TIEBitmap*, TIOParams*, TProgressRec&) {}),
               EIEException);
  EXPECT_FALSE(bool(IEFindFileFormatInfo(7)->WriteFunction));
  EXPECT_FALSE(IESetFileFormatProcedures(4242, nullptr, nullptr));
}

TEST_F(FileFormats, PlugInsAreAddedAndRemoved) {
  EXPECT_EQ(IEAddFileFormat(nullptr), nullptr);
  TIEFileFormatInfo* zip = AddPlugIn(8292, "Zip Archive", "ZIP", true, false);
  EXPECT_EQ(RegistryIds().back(), 8292);
  EXPECT_EQ(IEFindFileFormatInfo(8292), zip);
  EXPECT_FALSE(zip->InternalFormat);
  EXPECT_EQ(IEFindFileFormatInfoByExt("zip"), zip);
  IERemoveFileFormat(8292);
  EXPECT_EQ(IEFindFileFormatInfo(8292), nullptr);
  IERemoveFileFormat(34); // absent: nothing happens
  IERemoveFileFormat(3);
  EXPECT_EQ(IEFindFileFormatInfoByExt("jpg"), nullptr);
  EXPECT_EQ(GetGlobalSettings()->FileFormatCount(), 25);
}

TEST_F(FileFormats, LookupByExtension) {
  struct Case {
    const char* ext;
    int32_t id; // 0: none
  };
  const Case cases[] = {{".JPG", 3}, {"jpg", 3},  {"Jpeg", 3},  {".jfif", 3}, {"tif", 1},  {"G3N", 1},
                        {"cr2", 20}, {"SRW", 20}, {"dib", 5},   {"v2", 28},   {"pxl", 26}, {"svg", 31},
                        {"", 0},     {".", 0},    {"..jpg", 0}, {"xyz", 0},   {"jp", 0},   {"heic", 0}};
  for (const Case& c : cases) {
    const TIEFileFormatInfo* e = IEFindFileFormatInfoByExt(c.ext);
    EXPECT_EQ(e ? e->FileType : 0, c.id) << c.ext;
  }
  EXPECT_EQ(IEFindFileFormatInfo(0), nullptr);
  EXPECT_EQ(IEFindFileFormatInfo(4242), nullptr);
}

TEST_F(FileFormats, ExtensionListsOfAnId) {
  EXPECT_EQ(IEGetFileFormatExtensionCount(1), 5);
  EXPECT_EQ(IEGetFileFormatExtension(1, 4), "G3N");
  EXPECT_EQ(IEGetFileFormatExtension(1, 5), "");
  EXPECT_EQ(IEGetFileFormatExtension(1, -1), "");
  EXPECT_EQ(IEGetFileFormatExtensionCount(21), 0);
  EXPECT_EQ(IEGetFileFormatExtension(21, 0), "");
  EXPECT_EQ(IEGetFileFormatExtensionCount(0), 0);
  EXPECT_EQ(IEGetFileFormatExtension(4242, 0), "");
  EXPECT_EQ(IEGetFirstExtension(IEFindFileFormatInfo(3)), "jpeg");
  EXPECT_EQ(IEGetFirstExtension(IEFindFileFormatInfo(21)), "");
  EXPECT_EQ(IEGetFirstExtension(nullptr), "");
  EXPECT_EQ(IEFileTypeExtList(3), "*.jpeg;*.jpg;*.jpe;*.jif;*.jfif");
  EXPECT_EQ(IEFileTypeExtList(21), "");
  EXPECT_EQ(IEFileTypeExtList(15), "*.AVI");
  EXPECT_EQ(IEFileTypeExtList(22), "*.WMV");
  EXPECT_EQ(IEFileTypeExtList(23), "*.MPEG;*.MPG;*.MP4");
  EXPECT_EQ(IEFileTypeExtList(4242), "");
}

TEST_F(FileFormats, SystemImagingListGoesToId99) {
  TIEGlobalSettings* s = GetGlobalSettings();
  s->SetWICFileTypes("*.png;*.Jxr");
  EXPECT_EQ(IEWICExtensionList(), "PNG;JXR");
  EXPECT_EQ(ExtensionToFileType("photo.PNG"), 99);
  // No system imaging component here, so no row 99: the extension keeps its own entry.
  EXPECT_EQ(IEFindFileFormatInfoByExt("png")->FileType, 8);
  TIEFileFormatInfo* wic = AddPlugIn(99, "Other Windows Images", "", true, false);
  EXPECT_EQ(IEFindFileFormatInfoByExt(".png"), wic);
  EXPECT_EQ(IEFindFileFormatInfoByExt("jxr"), wic);
  EXPECT_EQ(IEFindFileFormatInfo(99)->Extensions, "PNG;JXR"); // refreshed at lookup
  s->SetWICFileTypes("*.dds");
  EXPECT_EQ(IEGetFileFormatExtension(99, 0), "DDS");
  EXPECT_EQ(IEFindFileFormatInfoByExt("png")->FileType, 8);
  s->SetWICFileTypes("*.*");
  for (const char* name : {"a.jpg", "b.tif", "c.unknown", "d.AVI"})
    EXPECT_EQ(ExtensionToFileType(name), 99) << name;
  s->SetWICFileTypes("-");
  EXPECT_EQ(ExtensionToFileType("a.png"), 8);
}

TEST_F(FileFormats, ExtensionToFileTypeOrder) {
  struct Case {
    const char* name;
    int32_t id;
  };
  const Case cases[] = {{"a.jpg", 3},       {"A.JPE", 3},   {"a.jp2", 13}, {"a.j2c", 14},  {"a.pcx", 4},
                        {"a.dcx", 19},      {"a.gif", 2},   {"a.fax", 1},  {"a.png", 8},   {"a.rle", 5},
                        {"a.vst", 11},      {"a.pgm", 12},  {"a.ico", 6},  {"a.wbmp", 16}, {"a.eps", 17},
                        {"a.pdf", 18},      {"a.psb", 24},  {"a.jxr", 29}, {"a.dds", 32},  {"a.avif", 33},
                        {"a.zip", 8292},    {"a.webp", 34}, {"a.dcm", 28}, {"a.all", 27},  {"a.pxl", 26},
                        {"a.cur", 7},       {"a.emf", 10},  {"a.wmf", 9},  {"a.iev", 25},  {"a.svg", 31},
                        {"a.nef", 20},      {"a.3fr", 20},  {"a.avi", 0},  {"a.mp4", 0},   {"noext", 0},
                        {"dir.d/noext", 0}, {"a.xyz", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ExtensionToFileType(c.name), c.id) << c.name;
  EXPECT_EQ(ExtensionToFileType("a.avi", true), 15);
  EXPECT_EQ(IEFileTypeOfExt(".mp4"), 23);
  EXPECT_EQ(IEFileTypeOfExt("MPG"), 23);
  EXPECT_EQ(IEFileTypeOfExt("wmv"), 22);
  EXPECT_EQ(IEFileTypeOfExt(".TIF"), 1);
  EXPECT_EQ(IEFileTypeOfExt(".avi"), 0);
  EXPECT_EQ(IEFileTypeOfFileName("x/clip.MPEG"), 23);
  // The registry is the last resort for a plug-in's own extension.
  AddPlugIn(4500, "Test Format", "TSTF", true, false);
  EXPECT_EQ(ExtensionToFileType("a.tstf"), 4500);
  EXPECT_EQ(ExtensionToFileType("a.tstf", false, false), 0);
}

TEST_F(FileFormats, PDFAndPlugInChoices) {
  TIEGlobalSettings* s = GetGlobalSettings();
  EXPECT_EQ(IEActivePDFPlugIn(), 0);
  EXPECT_EQ(ExtensionToFileType("a.pdf"), 18);
  AddPlugIn(8196, "PDF (ImageMagick)", "PDF", true, false);
  EXPECT_EQ(ExtensionToFileType("a.epdf"), 8196);
  AddPlugIn(9222, "PDF viewer", "PDF", true, false);
  EXPECT_EQ(ExtensionToFileType("a.pdfa"), 9222);
  s->SetActivePlugIns(TIEPlugIns{iepiPDFium});
  EXPECT_EQ(ExtensionToFileType("a.pdf"), 18);
  // HEIF and WebP go to ImageMagick only when it is loaded and their rows are absent.
  s->SetActivePlugIns(TIEPlugIns());
  EXPECT_EQ(ExtensionToFileType("a.heic"), 33);
  EXPECT_EQ(ExtensionToFileType("a.webp"), 34);
  s->SetActivePlugIns(TIEPlugIns{iepiImageMagick});
  EXPECT_EQ(ExtensionToFileType("a.heic"), 8197);
  EXPECT_EQ(ExtensionToFileType("a.webp"), 8202);
  AddPlugIn(33, "High Efficiency Image File", "HEIC", true, false);
  EXPECT_EQ(ExtensionToFileType("a.heif"), 33);
  EXPECT_EQ(ExtensionToFileType("a.webp"), 8202);
}

TEST_F(FileFormats, ReadableFileNames) {
  EXPECT_TRUE(IEIsReadableFileName("pointer.cur", false));
  EXPECT_TRUE(IEIsReadableFileName("dir/photo.JPG", false));
  EXPECT_FALSE(IEIsReadableFileName("page.ps", false));
  EXPECT_FALSE(IEIsReadableFileName("drawing.svg", false));
  EXPECT_FALSE(IEIsReadableFileName("doc.pdf", false));
  EXPECT_FALSE(IEIsReadableFileName("noext", true));
  EXPECT_FALSE(IEIsReadableFileName("a.xyz", true));
  EXPECT_TRUE(IEIsReadableFileName("clip.mp4", true));
  EXPECT_FALSE(IEIsReadableFileName("clip.WMV", false));
  AddPlugIn(8214, "SVG", "", true, false);
  EXPECT_TRUE(IEIsReadableFileName("drawing.svg", false));
  GetGlobalSettings()->SetActivePlugIns(TIEPlugIns{iepiPDFium});
  EXPECT_TRUE(IEIsReadableFileName("doc.pdf", false));
}

TEST_F(FileFormats, MetadataKindsPerType) {
  const TIEMetaInfoItems jpeg = IEFileFormatMetaInfo(3);
  for (TIEMetaInfoItem k : {ierAnnotations, ierEXIF, ierICC, ierIPTC, ierJPEGMarkers, ierXMP})
    EXPECT_TRUE(jpeg.Contains(k)) << k;
  EXPECT_FALSE(jpeg.Contains(ierDicomTags));
  EXPECT_FALSE(jpeg.Contains(ierOtherTextMeta));
  EXPECT_EQ(IEFileFormatMetaInfo(2), TIEMetaInfoItems{ierOtherTextMeta});
  EXPECT_EQ(IEFileFormatMetaInfo(28), TIEMetaInfoItems{ierDicomTags});
  EXPECT_EQ(IEFileFormatMetaInfo(24), (TIEMetaInfoItems{ierEXIF, ierICC, ierXMP}));
  EXPECT_EQ(IEFileFormatMetaInfo(20), TIEMetaInfoItems{ierEXIF});
  EXPECT_EQ(IEFileFormatMetaInfo(26), TIEMetaInfoItems{ierOtherTextMeta});
  EXPECT_TRUE(IEFileFormatMetaInfo(5).Empty());
  EXPECT_TRUE(IEFileFormatMetaInfo(0).Empty());
  EXPECT_EQ(IEFileNameMetaInfo("a.TIF"), IEFileFormatMetaInfo(1));
  EXPECT_TRUE(IEFileNameMetaInfo("a.avi").Empty());
}

TEST_F(FileFormats, AllExtensionList) {
  const std::string readable = IEAllExtList(true, false, true);
  EXPECT_EQ(readable.rfind("*.tif;*.tiff;*.fax;*.g3f;*.g3n;*.gif;*.jpeg;", 0), 0u);
  const std::string videoTail = ";*.AVI;*.MPEG;*.MPG;*.MP4;*.WMV";
  ASSERT_GT(readable.size(), videoTail.size());
  EXPECT_EQ(readable.substr(readable.size() - videoTail.size()), videoTail);
  EXPECT_EQ(readable.find(";;"), std::string::npos);
  EXPECT_NE(readable.find("*.cur"), std::string::npos);
  EXPECT_EQ(readable.find("*.eps"), std::string::npos);
  const std::string writable = IEAllExtList(false, true, true);
  EXPECT_EQ(writable.substr(writable.size() - 6), ";*.AVI");
  EXPECT_EQ(writable.find("*.cur"), std::string::npos);
  EXPECT_NE(writable.find("*.eps"), std::string::npos);
  EXPECT_EQ(IEAllExtList(false, false, false), "");
  const std::string noVideo = IEAllExtList(true, false, false);
  EXPECT_EQ(noVideo.substr(noVideo.size() - 12), ";*.all;*.pxl"); // SVG, last in the table, is not readable
}

TEST_F(FileFormats, ShortenedLists) {
  EXPECT_EQ(IEShortenExtList("a;b;c;d", 3, false), "a;b;c");
  EXPECT_EQ(IEShortenExtList("a;b;c;d", 3, true), "a;b;c...");
  EXPECT_EQ(IEShortenExtList("a;b;c", 3, true), "a;b;c");
  EXPECT_EQ(IEShortenExtList("a;b;c;", 3, true), "a;b;c...");
  EXPECT_EQ(IEShortenExtList("a;b", 1, false), "a");
  EXPECT_EQ(IEShortenExtList("", 2, true), "");
  EXPECT_EQ(IEStripTrailingSemicolon("a;b;"), "a;b");
  EXPECT_EQ(IEStripTrailingSemicolon("a;b"), "a;b");
  EXPECT_EQ(IEStripTrailingSemicolon(";"), "");
  EXPECT_EQ(IEStripTrailingSemicolon(""), "");
}

TEST_F(FileFormats, OpenDialogFilterByteForByte) {
  const std::string expect =
      "All Image Files (*.jpeg;*.png;*.bmp;*.tif;*.gif...)"
      "|*.jpeg;*.jpg;*.jpe;*.jif;*.jfif;*.png;*.bmp;*.dib;*.rle;*.tif;*.tiff;*.fax;*.g3f;*.g3n;*.gif;*.dicom;"
      "*.dcm;*.dic;*.v2;*.crw;*.cr2;*.cr3;*.dng;*.nef;*.raw;*.raf;*.x3f;*.orf;*.srf;*.mrw;*.dcr;*.bay;*.pef;*"
      ".sr2;*.arw;*.kdc;*.mef;*.3fr;*.k25;*.erf;*.cam;*.cs1;*.dc2;*.dcs;*.fff;*.mdc;*.mos;*.nrw;*.ptx;*.pxn;*"
      ".rdc;*.rw2;*.rwl;*.iiq;*.srw;*.pxl;*.psd;*.psb;*.jp2;*.j2k;*.jpc;*.j2c;*.wmf;*.emf;*.ico;*.cur;*.pcx;*"
      ".targa;*.tga;*.vda;*.icb;*.vst;*.pxm;*.pbm;*.pgm;*.ppm;*.wbmp;*.dcx;*.iev;*.all"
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
      "|Portable Pixmap (*.pxm;*.pbm;*.pgm;*.ppm)|*.pxm;*.pbm;*.pgm;*.ppm|Wireless Bitmap (*.wbmp)"
      "|*.wbmp|Multipage PCX (*.dcx)|*.dcx|Vector Objects File (*.iev)|*.iev"
      "|Vector Advanced File (*.all)|*.all";
  EXPECT_EQ(IEBuildDialogFilter(false, iesfImagesOnly, -1, "", 0), expect);
}

TEST_F(FileFormats, SaveDialogFilterByteForByte) {
  const std::string expect =
      "JPEG Image (*.jpeg;*.jpg)|*.jpeg;*.jpg;*.jpe;*.jif;*.jfif|Portable Network Graphics (*.png)"
      "|*.png|Windows Bitmap (*.bmp)|*.bmp;*.dib;*.rle|TIFF Image (*.tif;*.tiff;*.fax)"
      "|*.tif;*.tiff;*.fax;*.g3f;*.g3n|GIF Image (*.gif)|*.gif|DICOM Medical Image (*.dicom;*.dcm)"
      "|*.dicom;*.dcm;*.dic;*.v2|Pixmora Layers (*.pxl)|*.pxl|Photoshop PSD (*.psd;*.psb)|*.psd;*.psb"
      "|Scalable Vector Graphics (*.svg)|*.svg|Adobe PDF (*.pdf;*.pdfa;*.epdf)|*.pdf;*.pdfa;*.epdf"
      "|PostScript (*.ps;*.eps)|*.ps;*.eps|JPEG2000 (*.jp2)|*.jp2"
      "|JPEG2000 Code Stream (*.j2k;*.jpc;*.j2c)|*.j2k;*.jpc;*.j2c|Windows Icon (*.ico)|*.ico"
      "|PaintBrush (*.pcx)|*.pcx|Targa Image (*.targa;*.tga)|*.targa;*.tga;*.vda;*.icb;*.vst"
      "|Portable Pixmap (*.pxm;*.pbm;*.pgm;*.ppm)|*.pxm;*.pbm;*.pgm;*.ppm|Wireless Bitmap (*.wbmp)"
      "|*.wbmp|Multipage PCX (*.dcx)|*.dcx";
  EXPECT_EQ(IEBuildDialogFilter(true, iesfImagesOnly, -1, "", 0), expect);
  EXPECT_EQ(IEBuildDialogFilter(true, iesfImagesOnly, 8, "", 0), "Portable Network Graphics (*.png)|*.png");
}

TEST_F(FileFormats, DialogFilterKindsAndOptions) {
  // Layer formats only, in priority order; PDF joins only once something reads it.
  EXPECT_EQ(IEBuildDialogFilter(false, iesfLayerFormatsOnly, -1),
            "All Image Files (*.pxl;*.psd...)|*.pxl;*.psd;*.psb|All Files (*.*)|*.*"
            "|Pixmora Layers (*.pxl)|*.pxl|Photoshop PSD (*.psd;*.psb)|*.psd;*.psb");
  EXPECT_EQ(IEBuildDialogFilter(true, iesfLayerFormatsOnly, -1),
            "Pixmora Layers (*.pxl)|*.pxl|Photoshop PSD (*.psd;*.psb)|*.psd;*.psb"
            "|Scalable Vector Graphics (*.svg)|*.svg|Adobe PDF (*.pdf;*.pdfa;*.epdf)|*.pdf;*.pdfa;*.epdf");
  EXPECT_EQ(
      IEBuildDialogFilter(false, iesfVideosOnly, -1),
      "All Video Files (*.avi;*.mpeg;*.mpg;*.mp4;*.wmv)|*.avi;*.mpeg;*.mpg;*.mp4;*.wmv|All Files (*.*)|*.*"
      "|AVI Video (*.avi)|*.avi|MPEG Video (*.mpeg;*.mpg;*.mp4)|*.mpeg;*.mpg;*.mp4"
      "|Windows Media Video (*.wmv)|*.wmv");
  EXPECT_EQ(IEBuildDialogFilter(true, iesfVideosOnly, 15), "AVI Video (*.avi)|*.avi");
  // A default format with extended filters: that item, the extra pairs, then the gathering item.
  const std::string open8 = IEBuildDialogFilter(false, iesfImagesOnly, 8, " Foo|*.foo;*.bar|Baz|*.baz ", 1);
  EXPECT_EQ(
      open8.rfind("Portable Network Graphics (*.png)|*.png|Foo|*.foo;*.bar|Baz|*.baz|All Image Files (", 0),
      0u);
  EXPECT_NE(open8.find(";*.all;*.foo;*.bar;*.baz|All Files (*.*)|*.*"), std::string::npos);
  // One extension per format in the gathering item.
  EXPECT_NE(open8.find("|*.jpeg;*.png;*.bmp;*.tif;*.gif;*.dicom;*.crw;*.pxl;*.psd;"), std::string::npos);
  // The vector formats appear for saving once a legacy vector view exists.
  EXPECT_EQ(IEBuildDialogFilter(true, iesfImagesOnly, -1).find("*.iev"), std::string::npos);
  GetGlobalSettings()->SetIEVectBeingUsed(true);
  EXPECT_NE(IEBuildDialogFilter(true, iesfImagesOnly, -1).find("|Vector Objects File (*.iev)|*.iev"),
            std::string::npos);
}

TEST_F(FileFormats, MultiImageFiltersKeepWhatTheMultiImageComponentTakes) {
  // Loading: TIFF, GIF, ICO, DCX and DICOM of the formats built in; cursors are not offered.
  const std::string open = IEBuildDialogFilter(false, iesfMultiImagesOnly, -1);
  for (const char* kept : {"|*.tif;", "*.gif", "*.ico", "*.dcx", "*.dcm"})
    EXPECT_NE(open.find(kept), std::string::npos) << kept << " in " << open;
  for (const char* left : {"*.cur", "*.png", "*.jpg"}) EXPECT_EQ(open.find(left), std::string::npos) << left;
  // Saving: the same writers, and AVI files.
  const std::string save = IEBuildDialogFilter(true, iesfMultiImagesAndVideos, -1);
  for (const char* kept : {"*.tif", "*.gif", "*.ico", "*.dcx", "*.avi"})
    EXPECT_NE(save.find(kept), std::string::npos) << kept << " in " << save;
  EXPECT_EQ(save.find("*.png"), std::string::npos);
}
