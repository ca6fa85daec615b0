/*
 * Checks how file lists pass between programs: as plain text formats, over the clipboard, and by
 * drag and drop. The clipboard tests share one GUI application and put a list on the clipboard
 * before reading it back, either as raw bytes through ClipText or as names through
 * IEGetFilesFromClipboard. The X11 test plays both sides against the xclip tool, so it has to keep
 * the event loop turning while the tool runs. The drag and drop tests need no pointer: they call
 * the drop methods directly and let a hook stand in for the drag loop.
 */
#include "core/file_clipboard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/app_xvfb_support.h"
#include "core/file_drag_drop.h"
#include "core/file_helpers.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/control.h"
#include "platform/rtl/string_list.h"
#include "support/background_process.h"
#include "support/gui_app.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

// Adds the names in the order written, so a test can give a file list as a braced literal.
struct TList : TStringList {
  TList(std::initializer_list<std::string> Items) {
    for (const std::string& s : Items)
      Add(s);
  }
};

std::vector<std::string> Items(const TStrings& L) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < L.Count(); ++i)
    out.push_back(L.Strings(i));
  return out;
}

// The name is read as UTF-8 and the text goes out in binary mode, byte for byte. The stream is a
// temporary, so the file is closed and complete when the function returns.
void Write(const std::string& Name, const std::string& Text) {
  std::ofstream(fs::u8path(Name), std::ios::binary) << Text;
}

// Gives the raw bytes of one clipboard format as a string, NUL bytes included. The two failures
// come back as marker texts, so a failed comparison shows whether the clipboard did not open or
// merely lacked the format. After a failed open there is nothing to close, hence the early return.
std::string ClipText(const char* Format) {
  std::vector<uint8_t> d;
  if (!IEOpenClipboard()) return "<not open>";
  const bool ok = IEClipboardGetData(IERegisterClipboardFormat(Format), d);
  IEClipboardClose();
  return ok ? std::string(d.begin(), d.end()) : "<none>";
}

class FileClipboard : public ::testing::Test {
protected:
  static void SetUpTestSuite() { sGui.Start("file_clipboard_test"); }
  static void TearDownTestSuite() { sGui.Stop(); }
  // A failed ASSERT leaves the test at once, possibly between opening and closing the clipboard.
  // Closing here keeps that from reaching the next test, which uses the same application.
  void TearDown() override { IEClipboardClose(); }
  static inline pixtest::TSuiteGuiApp sGui;
};

} // namespace

TEST(FileListFormats, UrlsRoundTripAndBadOnesAreSkipped) {
  // Blanks, non-ASCII letters and the characters %, # and ? have to be escaped in a URL; left
  // bare, # and ? would end the path and % would start an escape.
  const std::vector<std::string> names = {"/tmp/a b/Ελληνικά.jpg", "/home/u/кириллица%.png", "/x#y?.tif"};
  EXPECT_EQ(IEUriListToFiles(IEFilesToUriList(names)), names);
  EXPECT_EQ(IEFilesToUriList({"/a b"}), "file:///a%20b\r\n");
  std::vector<std::string> back;
  bool cut = false;
  ASSERT_TRUE(IEGnomeCopiedFilesToFiles(IEFilesToGnomeCopiedFiles(names, true), back, cut));
  EXPECT_TRUE(cut);
  EXPECT_EQ(back, names);
  // The first line tells how the files were taken. "move" is not one of its words, so the whole
  // text is refused although the URL below it is good.
  EXPECT_FALSE(IEGnomeCopiedFilesToFiles("move\nfile:///a", back, cut));

  // Three lines survive: the one with host localhost, the one with a single slash and a bare LF,
  // and the last, with its scheme in capitals and no line end. The comment, the blank line, the
  // foreign host, the http address, the short escape %2, the non-hex %zz and the NUL from %00 are
  // each passed over without stopping the walk.
  const std::string other = "# a comment\r\n"
                            "file://localhost/ok/one\r\n"
                            "file://remote.host/skipped\r\n"
                            "http://example.com/skipped.png\r\n"
                            "file:/ok/two\n"
                            "\r\n"
                            "file:///bad%2\r\n"
                            "file:///bad%zz\r\n"
                            "file:///nul%00byte\r\n"
                            "FILE:///ok/%E2%82%AC";
  TStringList read;
  read.Add("/kept");
  // Names are appended, so an entry that was in the list before the call stays in front.
  IEReadDropFileNames(other, &read);
  EXPECT_EQ(Items(read), (std::vector<std::string>{"/kept", "/ok/one", "/ok/two", "/ok/\xE2\x82\xAC"}));
}

TEST_F(FileClipboard, CutAndCopyLists) {
  pixtest::TTempDir dir;
  TList cutList{dir.File("folder/"), dir.File("Ελληνικά.jpg")};
  ASSERT_TRUE(IECutFilesToClipboard(0, &cutList));
  // A folder given with a trailing delimiter goes by its name alone.
  EXPECT_EQ(ClipText("x-special/gnome-copied-files"),
            "cut\nfile://" + dir.Path() + "/folder\nfile://" + dir.Path() +
                "/%CE%95%CE%BB%CE%BB%CE%B7%CE%BD%CE%B9%CE%BA%CE%AC.jpg");
  // The value is four bytes, 2 with the low byte first. The explicit length matters: built from
  // the literal alone, the string would end at the first NUL and hold one byte.
  EXPECT_EQ(ClipText("Preferred DropEffect"), std::string("\x02\x00\x00\x00", 4));
  TStringList got;
  bool isCut = false;
  ASSERT_TRUE(IEGetFilesFromClipboard(0, &got, isCut));
  EXPECT_TRUE(isCut);
  EXPECT_EQ(Items(got), (std::vector<std::string>{dir.File("folder"), dir.File("Ελληνικά.jpg")}));

  TList copyList{dir.File("a.png")};
  ASSERT_TRUE(IECopyFilesToClipboard(0, &copyList));
  // The copy replaces the whole content, so the drop effect left by the cut above is gone. Had it
  // stayed, a paste would take the copied file for a cut one.
  EXPECT_EQ(ClipText("Preferred DropEffect"), "<none>");
  // The list may be null when only the cut flag is wanted. The flag still holds true from the cut
  // list, so this also shows that it is written on a copy.
  ASSERT_TRUE(IEGetFilesFromClipboard(0, nullptr, isCut));
  EXPECT_FALSE(isCut);
  EXPECT_TRUE(IEClipboardHasFiles(0));

  TStringList empty;
  // An empty list and a null one are both refused with false.
  EXPECT_FALSE(IECutFilesToClipboard(0, &empty));
  EXPECT_FALSE(IECopyFilesToClipboard(0, nullptr));
}

TEST_F(FileClipboard, AnotherProgramsListInAnyLetterCase) {
  const std::string uris = "file:///x/one.png\r\n";
  const uint8_t move[4] = {2, 0, 0, 0};
  ASSERT_TRUE(IEOpenClipboard());
  IEClipboardEmpty();
  IEClipboardSetData(IERegisterClipboardFormat("text/uri-list"), uris.data(), int64_t(uris.size()));
  // Spelled in small letters, unlike the name used in the cut test, yet the value 2 has to be
  // found and read as a cut.
  IEClipboardSetData(IERegisterClipboardFormat("preferred dropeffect"), move, 4);
  IEClipboardClose();
  TStringList got;
  bool isCut = false;
  ASSERT_TRUE(IEGetFilesFromClipboard(0, &got, isCut));
  EXPECT_TRUE(isCut);
  ASSERT_EQ(got.Count(), 1);
  EXPECT_EQ(got.Strings(0), "/x/one.png");

  // Text that is no file list is not taken for one.
  ASSERT_TRUE(IEOpenClipboard());
  IEClipboardEmpty();
  IEClipboardSetData(IERegisterClipboardFormat("text/plain"), "hello", 5);
  IEClipboardClose();
  EXPECT_FALSE(IEClipboardHasFiles(0));
}

TEST_F(FileClipboard, PasteMovesCutFilesAndCopiesCopiedOnes) {
  pixtest::TTempDir dir;
  Write(dir.File("Снимок.png"), "cut me");
  Write(dir.File("b.png"), "copy me");
  fs::create_directory(dir.File("dst"));
  TList cut{dir.File("Снимок.png")};
  ASSERT_TRUE(IECutFilesToClipboard(0, &cut));
  EXPECT_TRUE(IEPasteFilesFromClipboard(0, dir.File("dst"), false, false, false, false));
  EXPECT_FALSE(fs::exists(fs::u8path(dir.File("Снимок.png"))));
  // The tool cmp succeeds only when both inputs are byte for byte the same; the expected text
  // reaches it through its standard input.
  EXPECT_TRUE(
      pixtest::RunTool({"cmp", "-s", dir.File("dst/Снимок.png"), "/dev/stdin"}, {"cut me", 10000}).Ok());
  EXPECT_FALSE(IEClipboardHasFiles(0)); // a cut list is spent once pasted

  // Even a move that fails empties the clipboard.
  TList missing{dir.File("missing.png")};
  ASSERT_TRUE(IECutFilesToClipboard(0, &missing));
  EXPECT_FALSE(IEPasteFilesFromClipboard(0, dir.File("dst"), false, false, false, false));
  EXPECT_FALSE(IEClipboardHasFiles(0));

  TList copy{dir.File("b.png")};
  ASSERT_TRUE(IECopyFilesToClipboard(0, &copy));
  EXPECT_TRUE(IEPasteFilesFromClipboard(0, dir.File("dst"), false, false, false, false));
  EXPECT_TRUE(pixtest::RunTool({"cmp", dir.File("b.png"), dir.File("dst/b.png")}).Ok());
  EXPECT_TRUE(IEClipboardHasFiles(0)); // a copied list stays
  // The copied list is still on the clipboard here, so the refusal comes from the empty folder
  // name and not from a lack of files.
  EXPECT_FALSE(IEPasteFilesFromClipboard(0, "", false, false, false, false));
}

// The cut list as another program reads it from the X clipboard, and a list another program
// cut, under a virtual display.
TEST(FileClipboardX11, XclipReadsOurCutListAndCutsForUs) {
  bool skipped = false;
  std::string out;
  // A true result means that nothing is left to do in this process, whether the test was skipped
  // or not. The code below runs only on false.
  if (apptest::RanInXvfbChild("PIXMORA_FILE_CLIPBOARD_X11", skipped, out)) {
    if (skipped) GTEST_SKIP() << "xvfb-run is not installed";
    return;
  }
  ASSERT_TRUE(pixtest::ToolAvailable("xclip", "xclip"));
  pixtest::TSuiteGuiApp gui;
  gui.Start("file_clipboard_x11");
  {
    pixtest::TTempDir dir;
    TList cut{dir.File("Φάκελος/"), dir.File("b c.png")};
    ASSERT_TRUE(IECutFilesToClipboard(0, &cut));
    // xclip asks us over the display: keep answering while it runs.
    auto run = [](std::vector<std::string> Args) {
      // The tool runs on a second thread because its request is answered by this thread's event
      // loop. Waiting here without processing events would leave xclip with no answer.
      auto f = std::async(std::launch::async, [Args] {
        return pixtest::RunTool(Args, {std::string(), 20000});
      });
      while (f.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
      return f.get();
    };
    const auto r = run({"xclip", "-selection", "clipboard", "-t", "x-special/gnome-copied-files", "-o"});
    ASSERT_TRUE(r.Ok()) << r.Err;
    EXPECT_EQ(r.Out, "cut\nfile://" + dir.Path() + "/%CE%A6%CE%AC%CE%BA%CE%B5%CE%BB%CE%BF%CF%82\nfile://" +
                         dir.Path() + "/b%20c.png");

    // Another program cuts a file: we see the cut.
    const std::string list = dir.File("list.txt");
    Write(list, "cut\nfile://" + dir.Path() + "/other.png");
    // It owns the clipboard while it runs (no output to wait for); it is killed at the end.
    pixtest::TBackgroundProcess owner({pixtest::FindTool("xclip"), "-quiet", "-selection", "clipboard", "-t",
                                       "x-special/gnome-copied-files", "-i", list},
                                      "", 0);
    TStringList got;
    bool isCut = false;
    // Until xclip has taken the clipboard over, our own list of two files can still be read, so a
    // successful read is not enough: the loop goes on until the one expected name is there.
    for (int i = 0; i < 400 && !(IEGetFilesFromClipboard(0, &got, isCut) && got.Count() == 1 &&
                                 got.Strings(0) == dir.File("other.png"));
         ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(got.Count(), 1);
    EXPECT_EQ(got.Strings(0), dir.File("other.png"));
    EXPECT_TRUE(isCut);
  }
  gui.Stop();
}

// ---- Drag and drop ----

TEST(FileDragDrop, DropEffectsFollowActionsShiftAndTheOwner) {
  TIEFileDragDrop dd;
  struct TCase {
    TIEFileDragDropActions Actions;
    int32_t Keys;
    int32_t Effect;
  };
  // With both actions allowed Shift turns a copy into a move. With one allowed Shift changes
  // nothing, and with none the effect is none.
  const TCase cases[] = {
      {{iedaCopy, iedaMove}, 0, IE_DROPEFFECT_COPY}, {{iedaCopy, iedaMove}, IE_MK_SHIFT, IE_DROPEFFECT_MOVE},
      {{iedaMove}, 0, IE_DROPEFFECT_MOVE},           {{iedaMove}, IE_MK_SHIFT, IE_DROPEFFECT_MOVE},
      {{iedaCopy}, IE_MK_SHIFT, IE_DROPEFFECT_COPY}, {{}, IE_MK_SHIFT, IE_DROPEFFECT_NONE},
  };
  for (const TCase& c : cases) {
    dd.DropActions = c.Actions;
    EXPECT_EQ(IEDropEffectToOle(dd.GetDropEffect(0, 0, c.Keys)), c.Effect) << c.Keys;
  }
  // The handler has the last word: DropActions is still the empty set of the last case, which
  // alone would give none, yet the result is a link.
  dd.OnGetDragDropEffect = [](TObject*, int32_t, int32_t, int32_t, TIEDropEffect& E) { E = iedeLink; };
  EXPECT_EQ(IEDropEffectToOle(dd.GetDropEffect(0, 0, 0)), IE_DROPEFFECT_LINK);
}

TEST(FileDragDrop, RegistrationAndDrops) {
  TCustomControl host;
  TCustomControl* control = &host;
  TIEFileDragDrop dd;
  dd.SetEnableDropping(true); // without a control: ignored
  EXPECT_FALSE(dd.EnableDropping());
  dd.SetDropControl(control);
  EXPECT_EQ(IEDropTargetOf(control), nullptr);
  dd.SetEnableDropping(true);
  EXPECT_EQ(IEDropTargetOf(control), &dd);

  std::vector<std::string> seen;
  int32_t seenEffect = -1;
  int begun = 0;
  dd.OnBeginFileDrop = [&](TObject*) { ++begun; };
  // Without a handler the files have nowhere to go, so the source is told that nothing was taken.
  EXPECT_EQ(dd.DoDrop({"/a"}, true, 1, 2, 0), IE_DROPEFFECT_NONE); // no OnFileDrop: nothing
  dd.OnFileDrop = [&](TObject*, int32_t, int32_t, TStrings* F, int32_t E) {
    seen.clear();
    for (int32_t i = 0; i < F->Count(); ++i)
      seen.push_back(F->Strings(i));
    seenEffect = E;
  };
  EXPECT_EQ(dd.DoDragEnter(1, 2, IE_MK_LBUTTON), IE_DROPEFFECT_COPY);
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(dd.DoDrop({"/a", "/b"}, true, 1, 2, IE_MK_SHIFT), IE_DROPEFFECT_MOVE);
  EXPECT_EQ(seen, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(seenEffect, IE_DROPEFFECT_MOVE);
  // The handler runs even without a file list and gets an empty one. Since seen held two names
  // before, finding it empty proves the call.
  dd.DoDrop({}, false, 1, 2, 0); // data without a file list
  EXPECT_TRUE(seen.empty());

  // Turning dropping off refuses drops; a null control turns it off and revokes.
  dd.SetEnableDropping(false);
  EXPECT_EQ(dd.DoDragOver(1, 2, 0), IE_DROPEFFECT_NONE);
  // Dropping is turned on again first, so that the null control has something to turn off.
  dd.SetEnableDropping(true);
  dd.SetDropControl(nullptr);
  EXPECT_FALSE(dd.EnableDropping());
  EXPECT_EQ(IEDropTargetOf(control), nullptr);
}

TEST(FileDragDrop, DraggingOutMapsTheLoopsEnd) {
  TIEFileDragDrop dd;
  int32_t allowedSeen = 0;
  TIEDragLoopResult loop = iedlDrop;
  int32_t effect = 0;
  // Stands in for the drag loop: it notes the allowed effects it was given and answers with the
  // current loop and effect. It holds references to locals, so it has to be taken out before the
  // test ends.
  IESetDragLoopHook([&](const std::vector<std::string>&, int32_t Allowed, bool, int32_t& Effect) {
    allowedSeen = Allowed;
    Effect = effect;
    return loop;
  });
  TList files{"/a.png"};
  TStringList none;
  EXPECT_EQ(dd.InitiateDragging(&none, {iedaCopy}), iedUnknown);
  struct TCase {
    TIEFileDragDropActions Actions;
    TIEDragLoopResult Loop;
    int32_t Effect;
    int32_t Allowed;
    TIEDragResult Result;
  };
  // The allowed bits are 1 for copy and 2 for move; an empty set passes 3, as both do. In the
  // second case the effect 3 masked by 2 leaves 2, a move. In the third, 3 masked by 3 leaves both
  // bits, which name no single result, hence iedUnknown.
  const TCase cases[] = {
      {{iedaCopy}, iedlDrop, IE_DROPEFFECT_COPY, 1, iedDropCopy},
      {{iedaMove},
       iedlDrop,
       IE_DROPEFFECT_MOVE | IE_DROPEFFECT_COPY,
       2,
       iedDropMove}, // masked by the allowed
      {{iedaCopy, iedaMove}, iedlDrop, IE_DROPEFFECT_MOVE | IE_DROPEFFECT_COPY, 3, iedUnknown},
      {{}, iedlDrop, IE_DROPEFFECT_NONE, 3, iedCanceled},
      {{iedaCopy}, iedlCancel, 0, 1, iedCanceled},
      {{iedaCopy}, iedlOutOfMemory, 0, 1, iedMemoryError},
      {{iedaCopy}, iedlFailed, 0, 1, iedUnknown},
  };
  for (const TCase& c : cases) {
    loop = c.Loop;
    effect = c.Effect;
    EXPECT_EQ(dd.InitiateDragging(&files, c.Actions), c.Result) << int(c.Loop) << " " << c.Effect;
    EXPECT_EQ(allowedSeen, c.Allowed);
  }
  IESetDragLoopHook(nullptr);
  EXPECT_EQ(IEDropEffectToDragResult(IE_DROPEFFECT_LINK), iedDropLink);
  // Escape cancels even with the left button down, and so does a second button. The left button
  // alone continues the drag, and letting go of it drops.
  EXPECT_EQ(dd.QueryContinueDrag(true, IE_MK_LBUTTON), IE_DRAGDROP_S_CANCEL);
  EXPECT_EQ(dd.QueryContinueDrag(false, IE_MK_LBUTTON | IE_MK_RBUTTON), IE_DRAGDROP_S_CANCEL);
  EXPECT_EQ(dd.QueryContinueDrag(false, IE_MK_LBUTTON), IE_S_OK);
  EXPECT_EQ(dd.QueryContinueDrag(false, 0), IE_DRAGDROP_S_DROP);
}
