// Filling the thumbnail view from folders, lists, drives, ZIP archives and the frames of a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_entries_test_support.h"
#include "browser/mview_test_support.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "io/zip_archive.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/use_codecs.h"

namespace {

namespace fs = std::filesystem;
using pixtest::EntryFileNames;
using pixtest::SortedNames;

void Write(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

// A folder of pictures, a sub-folder, a hidden picture, an unknown file, a plain folder named like
// an archive, a 3-frame GIF and a ZIP archive with pictures at its root and in a folder.
class MViewFill : public pixtest::TGuiSuite<"mview_fill_test"> {
protected:
  void SetUp() override {
    pixtest::UseCodecs();
    // The archive reader stands for the program's archive plug-in, which it makes active.
    GetGlobalSettings()->RegisterPlugIns();
    ASSERT_TRUE(fDir.Ok());
    pixtest::SaveSolidPicture(fDir, "a.jpg", clRed);
    pixtest::SaveSolidPicture(fDir, "b.png", clGreen);
    pixtest::SaveSolidPicture(fDir, "c.bmp", clBlue);
    pixtest::SaveSolidPicture(fDir, ".hidden.png", clBlue);
    Write(fDir.File("unknown.xyz"), "not a picture");
    fs::create_directories(fDir.File("sub"));
    pixtest::SaveSolidPicture(fDir, "sub/s.png", clRed);
    fs::create_directories(fDir.File("folder.zip"));
    pixtest::SaveSolidPicture(fDir, "folder.zip/z.png", clGreen);
    // The archive is made outside the listed folder.
    ASSERT_TRUE(fWork.Ok());
    fs::create_directories(fWork.File("pack/inner"));
    pixtest::SaveSolidPicture(fWork, "pack/r1.png", clRed, 40, 30);
    pixtest::SaveSolidPicture(fWork, "pack/inner/i1.png", clGreen, 33, 21);
    pixtest::SaveSolidPicture(fWork, "pack/inner/i2.jpg", clBlue);
    ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(
        {"sh", "-c", "cd \"$0\" && zip -r -q \"$1\" .", fWork.File("pack"), fDir.File("arch.zip")})));
    for (int i = 0; i < 3; ++i) pixtest::SaveSolidPicture(fWork, "f" + std::to_string(i) + ".gif", clRed);
    ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool(
        {"gifsicle", "-o", fDir.File("anim.gif"), fWork.File("f0.gif"), fWork.File("f1.gif"), fWork.File("f2.gif")})));
  }

  void FillAll(TIECustomMView& v, const std::string& Dir, int32_t Limit, bool Folders, bool Hidden = false,
               const std::string& Include = "", const std::string& Exclude = "") {
    v.FillFromDirectory(Dir, Limit, false, Exclude, false, Include, false, true, iedtNone, iedtNone, iedtFilename,
                        Hidden, Folders, "");
  }

  pixtest::TTempDir fDir, fWork;
};

TEST_F(MViewFill, FolderFiltersLimitsAndDelimiter) {
  TVevozAdMView v;
  FillAll(v, fDir.Path(), -1, false);
  // Readable pictures only, no folders, no hidden file.
  EXPECT_EQ(SortedNames(EntryFileNames(v)),
            (std::vector<std::string>{"a.jpg", "anim.gif", "b.png", "c.bmp"}));
  EXPECT_EQ(v.SelectedImage(), v.ImageCount() - 1);
  EXPECT_GT(v.GetImageFileSize(0), 0);
  EXPECT_GT(v.GetImageEditDate(0), 0);

  TVevozAdMView slash;
  FillAll(slash, fDir.Path() + "/", -1, false);
  EXPECT_EQ(EntryFileNames(slash), EntryFileNames(v));

  TVevozAdMView all;
  all.FillFromDirectory(fDir.Path(), -1, true, "", false, "", false, true, iedtNone, iedtNone, iedtNone, true, true,
                        "");
  EXPECT_EQ(SortedNames(EntryFileNames(all)),
            (std::vector<std::string>{".hidden.png", "a.jpg", "anim.gif", "arch.zip", "b.png", "c.bmp",
                                      "folder.zip", "sub", "unknown.xyz"}));

  for (int32_t limit : {0, 1}) {
    TVevozAdMView l;
    FillAll(l, fDir.Path(), limit, true);
    EXPECT_EQ(l.ImageCount(), limit);
  }

  // jpg both asked for and excluded: no file passes, folders are still listed.
  TVevozAdMView none;
  FillAll(none, fDir.Path(), -1, true, false, "jpg", "jpg");
  EXPECT_EQ(SortedNames(EntryFileNames(none)), (std::vector<std::string>{"folder.zip", "sub"}));

  TVevozAdMView masked;
  masked.FillFromDirectory(fDir.Path(), -1, false, "", false, "", false, true, iedtNone, iedtNone, iedtNone, false,
                           false, "a*");
  EXPECT_EQ(SortedNames(EntryFileNames(masked)), (std::vector<std::string>{"a.jpg", "anim.gif"}));
}

TEST_F(MViewFill, BadPathsDrivesAndDevices) {
  TVevozAdMView v;
  try {
    FillAll(v, fDir.File("missing"), -1, false);
    FAIL() << "no error";
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid Path: " + fDir.File("missing"));
  }
  EXPECT_EQ(v.ImageCount(), 0);
  EXPECT_EQ(v.LockPaintCount(), 0);
  EXPECT_EQ(v.LockUpdateCount(), 0);

  try {
    FillAll(v, "WPD:/phone/DCIM", -1, false);
    FAIL() << "no error";
  } catch (const EIEException& e) {
    EXPECT_NE(std::string(e.what()).find("not available on this system"), std::string::npos);
  }

  FillAll(v, "ief_drives_folder", -1, false);
  ASSERT_GT(v.ImageCount(), 0);
  bool root = false;
  for (int32_t i = 0; i < v.ImageCount(); ++i) {
    EXPECT_EQ(v.IEMBitmap()->GetImageInfo(i)->SourceType, iestFolderIcon);
    EXPECT_TRUE(fs::is_directory(v.GetImageFileName(i))) << v.GetImageFileName(i);
    root = root || v.GetImageFileName(i) == "/";
  }
  EXPECT_TRUE(root);
}

TEST_F(MViewFill, RefusedCandidatesStillSelectTheLastEntry) {
  TVevozAdMView v;
  pixtest::AddEntry(v, "earlier.png");
  pixtest::AddEntry(v, "last.png");
  v.SetSelectedImage(0);
  int32_t changed = 0, offered = 0;
  v.OnSelectionChanged = [&](TObject*) { ++changed; };
  v.OnImageAdd = [&](TObject*, int32_t idx, const std::string&, bool, bool, int64_t, TDateTime, TDateTime,
                     bool& Allow) {
    EXPECT_EQ(idx, 2);
    ++offered;
    Allow = false;
  };
  FillAll(v, fDir.Path(), 2, false);
  // A refused candidate does not count towards the limit.
  EXPECT_EQ(offered, 4);
  EXPECT_EQ(v.ImageCount(), 2);
  EXPECT_EQ(v.SelectedImage(), 1);
  EXPECT_EQ(changed, 1);
}

TEST_F(MViewFill, OnlyAnExistingFileIsTheArchive) {
  // A plain folder named like an archive is listed as a folder.
  TVevozAdMView plain;
  FillAll(plain, fDir.File("folder.zip"), -1, false);
  EXPECT_EQ(EntryFileNames(plain), (std::vector<std::string>{"z.png"}));

  // The archive's root: its files, no folder items even when folders are asked for.
  TVevozAdMView root;
  FillAll(root, fDir.File("arch.zip"), -1, true);
  EXPECT_EQ(EntryFileNames(root), (std::vector<std::string>{"r1.png"}));
  EXPECT_EQ(root.GetImageFileName(0), fDir.File("arch.zip") + "/r1.png");

  // One level deep, by path inside the name and by ZipPath; the tag is the item's index.
  TVevozAdMView inner;
  FillAll(inner, fDir.File("arch.zip") + "/inner", -1, true);
  EXPECT_EQ(SortedNames(EntryFileNames(inner)), (std::vector<std::string>{"i1.png", "i2.jpg"}));
  TVevozAdMView byPath;
  byPath.FillFromZip(fDir.File("arch.zip"), "inner", iefAllImages, "", true, iedtNone, iedtNone, iedtNone, false);
  ASSERT_EQ(EntryFileNames(byPath), EntryFileNames(inner));
  TIEZipArchive zip;
  ASSERT_TRUE(zip.OpenFile(fDir.File("arch.zip"), ""));
  for (int32_t i = 0; i < byPath.ImageCount(); ++i)
    EXPECT_EQ(zip.EntryPath(byPath.GetImageTag(i)), "inner/" + EntryFileNames(byPath)[size_t(i)]);

  // The thumbnail loads through the archive.
  const int32_t i1 = byPath.FilenameToIndex(fDir.File("arch.zip") + "/inner/i1.png");
  ASSERT_GE(i1, 0);
  {
    TIEBitmap b;
    auto io = TVevozAdIO::CreateFromBitmap(&b);
    EXPECT_TRUE(io->LoadFromFileAuto(byPath.GetImageFileName(i1))) << io->LastError();
    EXPECT_EQ(b.Width(), 33);
  }
  byPath.EnsureImageLoaded(i1, false);
  EXPECT_EQ(byPath.GetImageOriginalWidth(i1), 33);
  EXPECT_EQ(byPath.GetImageOriginalHeight(i1), 21);
  EXPECT_GT(byPath.GetImageFileSize(i1), 0);

  // An archive inside a folder named like one: the folder is a folder, the file the archive.
  fs::copy_file(fDir.File("arch.zip"), fDir.File("folder.zip/nested.zip"));
  TVevozAdMView nested;
  FillAll(nested, fDir.File("folder.zip/nested.zip/inner"), -1, false);
  const int32_t n1 = nested.FilenameToIndex(fDir.File("folder.zip/nested.zip/inner/i1.png"));
  ASSERT_GE(n1, 0);
  nested.EnsureImageLoaded(n1, false);
  EXPECT_EQ(nested.GetImageOriginalWidth(n1), 33);
}

TEST_F(MViewFill, FramesListsAndLoadOnDemand) {
  TVevozAdMView frames;
  pixtest::AddEntry(frames, "gone.png");
  frames.LoadFromFileOnDemand(fDir.File("anim.gif"), false);
  ASSERT_EQ(frames.ImageCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(frames.GetImageFileName(i), fDir.File("anim.gif") + "::" + std::to_string(i));
  frames.LoadFromFileOnDemand(fDir.File("anim.gif"), true);
  EXPECT_EQ(frames.ImageCount(), 6);

  TVevozAdMView list;
  int32_t changed = 0;
  list.OnSelectionChanged = [&](TObject*) { ++changed; };
  list.FillFromList({"b.png", "sub", "a.jpg", "missing.png"}, fDir.Path(), true, iedtNone, iedtNone, iedtFilename,
                    true);
  EXPECT_EQ(EntryFileNames(list), (std::vector<std::string>{"b.png", "sub", "a.jpg", "missing.png"}));
  EXPECT_EQ(list.GetImageFileSize(0), int64_t(fs::file_size(fDir.File("b.png"))));
  EXPECT_EQ(list.IEMBitmap()->GetImageInfo(1)->SourceType, iestFolderIcon);
  // Each entry added is noticed; the list fill adds no selection of its own.
  EXPECT_EQ(changed, 4);

  // Loaded at once: every picture during the fill, then progress 100 and the end of the work.
  TVevozAdMView now;
  std::vector<int32_t> progress;
  int32_t finished = 0;
  now.OnProgress = [&](TObject*, int32_t per) { progress.push_back(per); };
  now.OnFinishWork = [&](TObject*) { ++finished; };
  now.FillFromDirectory(fDir.Path(), -1, false, "", false, "png,bmp", false, false, iedtNone, iedtNone, iedtNone,
                        false, false, "");
  ASSERT_EQ(now.ImageCount(), 2);
  EXPECT_EQ(now.GetImageOriginalWidth(0), 64);
  EXPECT_EQ(finished, 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(MViewFill, LoadOnDemandEntriesAreAllDisplayedAfterPainting) {
  TVevozAdMView v;
  pixtest::PrepareShown(v, 400, 300, 60, 60);
  int32_t displayed = 0;
  v.OnAllDisplayed = [&](TObject*) { ++displayed; };
  v.FillFromDirectory(fDir.Path(), -1, false, "", false, "png,bmp,jpg", false, true, iedtNone, iedtNone, iedtNone,
                      false, false, "");
  ASSERT_EQ(v.ImageCount(), 3);
  for (int i = 0; i < 3000 && displayed == 0; ++i) {
    v.Repaint();
    pixtest::WaitForLoads(v);
    IEProcessQueuedCalls();
  }
  EXPECT_GE(displayed, 1);
  for (int32_t i = 0; i < v.ImageCount(); ++i) EXPECT_EQ(v.GetImageOriginalWidth(i), 64) << i;
}

}  // namespace
