#include "core/shell_operations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/gui/desktop_shell.h"
#include "platform/gui/dialogs.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

void Write(const std::string& Name, const std::string& Text) {
  std::ofstream(fs::u8path(Name), std::ios::binary) << Text;
}
std::string Read(const std::string& Name) {
  std::ifstream in(fs::u8path(Name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
struct TList : TStringList {
  TList(std::initializer_list<std::string> Items) {
    for (const std::string& s : Items)
      Add(s);
  }
};

// Answers every dialog with Answer and records what was asked.
struct TScript {
  std::vector<std::string> Asked;
  explicit TScript(int32_t Answer, std::string Folder = "") {
    IESetDialogScript([this, Answer, Folder](TObject* d) {
      if (auto* box = dynamic_cast<TMessageBoxDialog*>(d)) {
        Asked.push_back(box->Text);
        box->Result = Answer;
        return Answer == 1;
      }
      if (auto* f = dynamic_cast<TBrowseForFolderDialog*>(d)) {
        Asked.push_back(f->Caption + "|" + f->Folder);
        f->Folder = Folder;
        return !Folder.empty();
      }
      return false;
    });
  }
  ~TScript() { IESetDialogScript(nullptr); }
};

} // namespace

TEST(ShellFiles, CopyAndMoveKeepUtf8NamesAndBytes) {
  pixtest::TTempDir dir;
  const std::string greek = dir.File("Φωτογραφία.jpg"), cyr = dir.File("Снимок экрана.png");
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = char(i * 7 + 3);
  Write(greek, bytes);
  Write(cyr, "кириллица");
  fs::create_directories(fs::u8path(dir.File("Папка/вложенная")));
  Write(dir.File("Папка/вложенная/ένα.txt"), "1");

  TList files{greek, cyr, dir.File("Папка/")};
  ASSERT_TRUE(IEShellCopyFiles(0, &files, dir.File("копия"), false, false, false, false));
  for (const char* name : {"Φωτογραφία.jpg", "Снимок экрана.png", "Папка/вложенная/ένα.txt"}) {
    const auto r = pixtest::RunTool({"cmp", dir.File(std::string("копия/") + name), dir.File(name)});
    EXPECT_TRUE(r.Ok()) << name << ": " << r.Out << r.Err;
  }
  ASSERT_TRUE(IEShellMoveFiles(0, &files, dir.File("moved"), false, false, false, false));
  EXPECT_FALSE(fs::exists(fs::u8path(greek)));
  EXPECT_FALSE(fs::exists(fs::u8path(dir.File("Папка"))));
  EXPECT_TRUE(
      pixtest::RunTool({"cmp", dir.File("moved/Φωτογραφία.jpg"), dir.File("копия/Φωτογραφία.jpg")}).Ok());
  EXPECT_EQ(Read(dir.File("moved/Папка/вложенная/ένα.txt")), "1");
  // No temporary copies are left behind.
  for (const auto& e : fs::recursive_directory_iterator(fs::u8path(dir.File("копия"))))
    EXPECT_EQ(e.path().filename().string().find(".pixmora-copy"), std::string::npos) << e.path();
}

TEST(ShellFiles, ListAndDestinationRules) {
  pixtest::TTempDir dir;
  Write(dir.File("a.txt"), "a");
  TList files{dir.File("a.txt")};
  TStringList none;
  EXPECT_FALSE(IEShellCopyFiles(0, &files, "", false, true, true, true));
  EXPECT_FALSE(IEShellMoveFiles(0, &files, "", false, true, true, true));
  EXPECT_FALSE(IEShellCopyFiles(0, &none, dir.File("x"), false, false, false, false));
  EXPECT_FALSE(IEShellCopyFiles(0, nullptr, dir.File("x"), false, false, false, false));
  EXPECT_FALSE(fs::exists(dir.File("x")));
  // A missing source fails; the others are still handled.
  TList mixed{dir.File("missing.txt"), dir.File("a.txt")};
  EXPECT_FALSE(IEShellCopyFiles(0, &mixed, dir.File("x"), false, false, false, false));
  EXPECT_EQ(Read(dir.File("x/a.txt")), "a");
  // A folder cannot go inside itself.
  fs::create_directory(dir.File("f"));
  TList folder{dir.File("f")};
  EXPECT_FALSE(IEShellCopyFiles(0, &folder, dir.File("f/sub"), false, false, false, false));
  EXPECT_FALSE(fs::exists(dir.File("f/sub/f")));
}

TEST(ShellFiles, Collisions) {
  pixtest::TTempDir dir;
  fs::create_directory(dir.File("dst"));
  Write(dir.File("a.txt"), "new");
  Write(dir.File("dst/a.txt"), "old");
  TList files{dir.File("a.txt")};
  {
    TScript no(0);
    EXPECT_FALSE(IEShellCopyFiles(0, &files, dir.File("dst"), false, true, false, false));
    EXPECT_EQ(no.Asked.size(), 1u);
    EXPECT_EQ(Read(dir.File("dst/a.txt")), "old");
  }
  {
    TScript yes(1);
    EXPECT_TRUE(IEShellCopyFiles(0, &files, dir.File("dst"), false, true, false, false));
    EXPECT_EQ(Read(dir.File("dst/a.txt")), "new");
  }
  Write(dir.File("dst/a.txt"), "old");
  EXPECT_TRUE(IEShellCopyFiles(0, &files, dir.File("dst"), true, true, false, false));
  EXPECT_EQ(Read(dir.File("dst/a.txt")), "old");
  EXPECT_EQ(Read(dir.File("dst/a (2).txt")), "new");
  // Without confirmation the existing file is replaced.
  EXPECT_TRUE(IEShellCopyFiles(0, &files, dir.File("dst"), false, false, false, false));
  EXPECT_EQ(Read(dir.File("dst/a.txt")), "new");
  // Onto itself: a move does nothing, a copy needs a new name.
  EXPECT_TRUE(IEShellMoveFiles(0, &files, dir.Path(), false, false, false, false));
  EXPECT_FALSE(IEShellCopyFiles(0, &files, dir.Path(), false, false, false, false));
  EXPECT_TRUE(IEShellCopyFiles(0, &files, dir.Path() + "/", true, false, false, false));
  EXPECT_EQ(Read(dir.File("a (2).txt")), "new");
}

TEST(ShellFiles, RenameRefusesNamesThatLeaveTheFolder) {
  pixtest::TTempDir dir;
  fs::create_directory(dir.File("sub"));
  Write(dir.File("sub/a.jpg"), "a");
  Write(dir.File("sub/b.jpg"), "b");
  {
    TScript seen(1);
    for (const char* bad : {"../x.jpg", "c/d.jpg", ".", "..", "/x.jpg"}) {
      EXPECT_FALSE(IEShellRenameFile(0, dir.File("sub/a.jpg"), bad, false, false, true, false)) << bad;
    }
    EXPECT_EQ(seen.Asked.size(), 5u);
    EXPECT_NE(seen.Asked[0].find("is not a valid name"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(dir.File("sub/a.jpg")));
  EXPECT_FALSE(fs::exists(dir.File("x.jpg")));
  EXPECT_FALSE(IEShellRenameFile(0, "", "x", false, false, false, false));
  {
    TScript seen(1);
    EXPECT_FALSE(IEShellRenameFile(0, dir.File("sub/a.jpg"), "b.jpg", false, false, true, true));
    ASSERT_EQ(seen.Asked.size(), 1u);
    EXPECT_EQ(seen.Asked[0], "A file already exists of the name, \"b.jpg\"");
  }
  EXPECT_TRUE(IEShellRenameFile(0, dir.File("sub/a.jpg"), "holiday.jpg", false, false, false, false));
  EXPECT_EQ(Read(dir.File("sub/holiday.jpg")), "a");
  EXPECT_TRUE(IEShellRenameFile(0, dir.File("sub/holiday.jpg"), "b.jpg", true, false, false, false));
  EXPECT_EQ(Read(dir.File("sub/b (2).jpg")), "a");
  EXPECT_EQ(Read(dir.File("sub/b.jpg")), "b");
}

TEST(ShellFiles, DeleteToTheTrashOrForGood) {
  ASSERT_TRUE(pixtest::ToolAvailable("trash-list", "trash-cli"));
  pixtest::TTempDir dir;
  pixtest::TScopedEnv data("XDG_DATA_HOME", dir.File("data"));
  fs::create_directories(dir.File("data"));
  Write(dir.File("Корзина.txt"), "t");
  Write(dir.File("gone.txt"), "g");
  {
    TScript no(0);
    EXPECT_FALSE(IEShellDeleteFile(0, dir.File("Корзина.txt"), true, true, false, false));
    EXPECT_TRUE(fs::exists(fs::u8path(dir.File("Корзина.txt"))));
  }
  EXPECT_TRUE(IEShellDeleteFile(0, dir.File("Корзина.txt"), true, false, false, false));
  EXPECT_FALSE(fs::exists(fs::u8path(dir.File("Корзина.txt"))));
  const auto listed = pixtest::RunTool({"trash-list"});
  EXPECT_NE(listed.Out.find(dir.File("Корзина.txt")), std::string::npos) << listed.Out << listed.Err;

  TList files{dir.File("gone.txt")};
  EXPECT_TRUE(IEShellDeleteFiles(0, &files, false, false, false, false));
  EXPECT_FALSE(fs::exists(dir.File("gone.txt")));
  EXPECT_EQ(pixtest::RunTool({"trash-list"}).Out.find("gone.txt"), std::string::npos);
  EXPECT_FALSE(IEShellDeleteFiles(0, &files, false, false, false, false)); // nothing left to delete
}

TEST(ShellFiles, FoldersRootsAndExecution) {
  EXPECT_FALSE(IEGetWindowsTempFolder().empty());
  EXPECT_EQ(IEGetWindowsTempFolder().back(), '/');
  std::string p = "unchanged";
  IEGetSpecialFolderPath(12345, p);
  EXPECT_EQ(p, "");
  const std::string pictures = IEGetMyPicturesFolder();
  EXPECT_TRUE(pictures.empty() || pictures.back() == '/');

  EXPECT_TRUE(IEIsDriveRoot("/"));
  EXPECT_FALSE(IEIsDriveRoot("/usr/share"));
  EXPECT_FALSE(IEIsDriveRoot(""));
  EXPECT_FALSE(IEIsNetworkRoot("/"));
  EXPECT_FALSE(IEIsNetworkRoot("/usr/share"));
  // A mounted file system's root, with or without its trailing delimiter.
  if (fs::exists("/dev/shm")) {
    EXPECT_TRUE(IEIsDriveRoot("/dev/shm/"));
    EXPECT_TRUE(IEIsDriveRoot("/dev/shm"));
  }

  pixtest::TTempDir dir;
  Write(dir.File("a b.png"), "x");
  std::vector<TIEDesktopLaunch> launches;
  IESetDesktopLaunchHook([&](const TIEDesktopLaunch& L) {
    launches.push_back(L);
    return true;
  });
  IEShellExecute(0, dir.File("a b.png"), sevDefault);
  IEShellExecute(0, dir.File("a b.png"), sevPrint);
  IEShellExecute(0, dir.File("a b.png"), sevExplore);
  EXPECT_THROW(IEShellExecute(0, dir.File("a b.png"), sevProperties), EIEException);
  try {
    IEShellExecute(0, dir.File("missing.png"), sevOpen);
    ADD_FAILURE();
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Shell execute error #2");
  }
  IESetDesktopLaunchHook(nullptr);
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_TRUE(launches[0].OpenPath);
  EXPECT_EQ(launches[0].Args, std::vector<std::string>{dir.File("a b.png")});
  // The name reaches the spooler as one argument, never through a shell.
  EXPECT_EQ(launches[1].Program, "lp");
  EXPECT_EQ(launches[1].Args, (std::vector<std::string>{"--", dir.File("a b.png")}));
  EXPECT_EQ(launches[2].Args, std::vector<std::string>{dir.Path()});
}

TEST(ShellFiles, BrowseForFolder) {
  pixtest::TTempDir dir;
  std::string folder = dir.File("missing");
  {
    TScript pick(1, dir.Path());
    EXPECT_TRUE(IEBrowseForFolder("", folder));
    ASSERT_EQ(pick.Asked.size(), 1u);
    // The default caption; a folder that does not exist is not preselected.
    EXPECT_EQ(pick.Asked[0], "Select a folder to open|");
    EXPECT_EQ(folder, dir.Path());
  }
  {
    TScript cancel(1, "");
    std::string kept = dir.Path();
    EXPECT_FALSE(IEBrowseForFolder("Pick", kept));
    EXPECT_EQ(cancel.Asked[0], "Pick|" + dir.Path());
    EXPECT_EQ(kept, dir.Path());
  }
  // With validation a name that is no folder is refused and the chooser comes back.
  int round = 0;
  std::vector<std::string> errors;
  IESetDialogScript([&](TObject* d) {
    if (auto* box = dynamic_cast<TMessageBoxDialog*>(d)) {
      errors.push_back(box->Text);
      return true;
    }
    auto* f = dynamic_cast<TBrowseForFolderDialog*>(d);
    f->Folder = ++round == 1 ? dir.File("nope") : dir.Path();
    return true;
  });
  std::string chosen;
  EXPECT_TRUE(IEBrowseForFolder("", chosen, nullptr, {foValidateFolder}));
  IESetDialogScript(nullptr);
  EXPECT_EQ(round, 2);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "\"" + dir.File("nope") + "\" is not a valid folder");
  EXPECT_EQ(chosen, dir.Path());
}

TEST(ShellFiles, ContextMenuVerbs) {
  pixtest::TTempDir dir;
  Write(dir.File("a.png"), "a");
  TList files{dir.File("a.png")};
  TStringList none;
  EXPECT_FALSE(IEPopupShellContextMenu(0, &none, 0, 0, 0, nullptr));

  std::vector<std::string> items;
  std::vector<bool> enabled;
  int32_t choose = 5; // delete
  IESetDialogScript([&](TObject* d) {
    if (auto* m = dynamic_cast<TPopupMenuDialog*>(d)) {
      items = m->Items;
      enabled = m->Enabled;
      m->ItemIndex = choose;
      return true;
    }
    return false; // the delete's confirmation: no
  });
  std::string verb;
  const TIEShellVerbEvent handle = [&](uintptr_t, const TStrings*, const std::string& V, bool& Handled) {
    verb = V;
    Handled = true;
  };
  EXPECT_TRUE(IEPopupShellContextMenu(0, &files, 1, 2, 0, handle));
  EXPECT_EQ(verb, "delete");
  EXPECT_TRUE(fs::exists(dir.File("a.png")));
  EXPECT_EQ(items, (std::vector<std::string>{"Open", "Rename", "Cut", "Copy", "Paste", "Delete"}));
  EXPECT_TRUE(enabled[1]);  // one item: rename
  EXPECT_FALSE(enabled[4]); // a file, not a folder: no paste
  // Not handled: the delete is carried out, and asks first (answered no here).
  EXPECT_TRUE(IEPopupShellContextMenu(0, &files, 1, 2, 0, nullptr));
  EXPECT_TRUE(fs::exists(dir.File("a.png")));
  // Two items cannot be renamed; flags without the rename bit neither.
  TList two{dir.File("a.png"), dir.File("a.png")};
  IEPopupShellContextMenu(0, &two, 0, 0, 0, handle);
  EXPECT_FALSE(enabled[1]);
  IEPopupShellContextMenu(0, &files, 0, 0, 0x4, handle);
  EXPECT_FALSE(enabled[1]);
  IESetDialogScript(nullptr);
}
