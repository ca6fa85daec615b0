// The thumbnail view's texts: macros, dictionary look-ups, default kinds, names and hints.
#include <gtest/gtest.h>

#include <string>

#include "browser/mview.h"
#include "core/dictionary.h"
#include "core/string_helpers.h"
#include "mview_test_support.h"
#include "platform/gui/shell_file_info.h"
#include "support/raised_message.h"
#include "platform/rtl/rounding.h"
#include "support/temp_files.h"

using pixtest::AddEntry;

// Checks how a thumbnail view turns an entry's own texts, default kinds, macros and file data into
// the strings it displays, and how fonts set the height of the text bands. Most tests add entries
// by name only, set the properties they need and compare the resulting text. An entry's own text
// is tried first, and the default kind of that position serves as the fallback.
TEST(MViewTexts, MacrosIgnoreCase) {
  // The loop relies on the enum values from iedtFilename to iedtFileExt being consecutive, and a
  // kind placed outside that range is not covered.
  for (int k = iedtFilename; k <= iedtFileExt; ++k) {
    const auto kind = static_cast<TIEVevozAdMViewDefaultText>(k);
    const std::string macro = TIECustomMView::DefaultTextToMacro(kind);
    ASSERT_FALSE(macro.empty()) << k;
    std::string lower = macro;
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(TIECustomMView::MacroToDefaultText(lower), kind) << lower;
  }
  EXPECT_EQ(TIECustomMView::DefaultTextToMacro(iedtCustom), "");
  EXPECT_EQ(TIECustomMView::MacroToDefaultText("IEM_FILENAME"), iedtNone);
  EXPECT_EQ(TIECustomMView::MacroToDefaultText(""), iedtNone);

  TVevozAdMView v;
  AddEntry(v, "/photos/Holiday.jpg");
  v.SetImageTopText(0, "$iem_filename$");
  EXPECT_EQ(v.IE_GetDisplayText(0, iemtpTop, true, false), "Holiday.jpg");
  v.SetImageTopText(0, "Plain words");
  // The entry's own text wins over the default kind, which would have shown the folder, /photos/.
  v.SetDefaultTopText(iedtFilePath);
  EXPECT_EQ(v.IE_GetDisplayText(0, iemtpTop, true, false), "Plain words");
}

TEST(MViewTexts, ImageDictionaryKeysWithOrWithoutQuotes) {
  TVevozAdMView v;
  AddEntry(v, "/photos/a.jpg");
  v.IEMBitmap()->GetImageDictionary(0)->Insert("Author", "Ann");
  // This kind supplies the fallback: a.jpg without its extension is the "a" expected for the
  // absent key.
  v.SetDefaultBottomText(iedtFilenameNoExt);
  struct Case {
    const char* Text;
    const char* Shown;
  };
  const Case cases[] = {
      {"$IEM_IMAGEDICT$\"Author\"", "Ann"},
      {"$iem_imagedict$Author", "Ann"},
      {"$IEM_IMAGEDICT$Nobody", "a"},  // an absent key falls back to the default kind
  };
  for (const Case& c : cases) {
    v.SetImageBottomText(0, c.Text);
    EXPECT_EQ(v.IE_GetDisplayText(0, iemtpBottom, true, false), c.Shown) << c.Text;
  }
}

TEST(MViewTexts, KindsOfAnImage) {
  TVevozAdMView v;
  AddEntry(v, "/photos/trip/Beach.png");
  v.SetImageCreateDate(0, 0.5);
  // The fraction is the time of day, a quarter of a day or six o'clock, so the kind with a time
  // has one to show.
  v.SetImageEditDate(0, 45000.25);
  v.SetImageFileSize(0, 2048);
  struct Case {
    TIEVevozAdMViewDefaultText Kind;
    std::string Text;
  };
  const Case cases[] = {
      {iedtFilename, "Beach.png"},
      {iedtFilenameNoExt, "Beach"},
      {iedtFilePath, "/photos/trip/"},
      {iedtFileExt, "PNG"},
      {iedtImageDimensions, ""},
      {iedtImageDimAndSize, IEBytesToStr(2048)},  // the size alone, without a separator
      {iedtFileCreateDate, ""},                   // dates below 1.0 show nothing
      {iedtFileCreateDateAndSize, IEBytesToStr(2048)},
      {iedtFileEditDate, IELocaleDateToStr(45000.25, false)},
      {iedtFileEditDateTime, IELocaleDateToStr(45000.25, true)},
      {iedtLayerName, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(v.ImageGetDisplayText(0, c.Kind), c.Text) << c.Kind;
  v.SetImageOriginalWidth(0, 640);
  v.SetImageOriginalHeight(0, 480);
  EXPECT_EQ(v.ImageGetDisplayText(0, iedtImageDimAndSize), "640 x 480, " + IEBytesToStr(2048));
  // The expected dates above come from this same helper, so an empty result would let the date row
  // pass without showing anything.
  EXPECT_FALSE(IELocaleDateToStr(45000.25, false).empty());
}

TEST(MViewTexts, DefaultTextPositionsAndCustomEdits) {
  TVevozAdMView v;
  AddEntry(v, "/p/a.jpg");
  EXPECT_EQ(pixtest::RaisedMessage([&] { v.GetDefaultText(static_cast<TIEMTextPos>(3)); }),
            "Unexpected Error (#11001)");
  // An edit is refused, and nothing stored, until the position's default kind is iedtCustom.
  EXPECT_FALSE(v.IE_SetDisplayText(0, iemtpInfo, "new"));
  EXPECT_EQ(v.GetImageInfoText(0), "");
  v.SetDefaultInfoText(iedtCustom);
  EXPECT_TRUE(v.IE_SetDisplayText(0, iemtpInfo, "new"));
  EXPECT_EQ(v.IE_GetDisplayText(0, iemtpInfo, true, false), "new");
  // The handler's text replaces the stored one and is then expanded as a macro, giving JPG for
  // a.jpg. With the third argument false the handler is bypassed, and the stored "new" is still
  // there.
  v.OnGetText = [](TObject*, int32_t, TIEMTextPos, std::string& Text) { Text = "$IEM_FILEEXT$"; };
  EXPECT_EQ(v.IE_GetDisplayText(0, iemtpInfo, true, false), "JPG");
  EXPECT_EQ(v.IE_GetDisplayText(0, iemtpInfo, false, false), "new");
}

TEST(MViewNames, DisplayNames) {
  TVevozAdMView v;
  struct Case {
    const char* Path;
    bool AsFolder;
    const char* Name;
  };
  // A trailing .lnk is dropped in either letter case, and the extension before it stays. In
  // a.LNK.jpg it is not at the end, so the name is left whole.
  const Case cases[] = {
      {"/photos/Holiday.jpg.lnk", false, "Holiday.jpg"},
      {"/photos/a.LNK.jpg", false, "a.LNK.jpg"},
      {"/photos/b.Lnk", false, "b"},
      {"/photos/", false, "/photos/"},  // no name part: the path itself
      {"/photos/trip", true, "trip"},
      {"/", true, "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(v.GetPathDisplayName(c.Path, c.AsFolder), c.Name) << c.Path;
}

TEST(MViewNames, FileTypeNames) {
  // The flag allows a name made from the extension when the type is unknown; without it the result
  // is empty.
  EXPECT_EQ(IEGetFileTypeName("/p/x.xyzq", true), "XYZQ File");
  EXPECT_EQ(IEGetFileTypeName("/p/x.xyzq", false), "");
  EXPECT_FALSE(IEGetFileTypeName("/p/x.png", false).empty());
}

TEST(MViewHints, FileAndFolderHints) {
  pixtest::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  TVevozAdMView v;
  const int32_t folder = AddEntry(v, dir.Path());
  v.IEMBitmap()->GetImageInfo(folder)->SourceType = iestFolderIcon;
  std::string hint;
  v.GetImageHintText(folder, hint);
  const std::string dates = "\r\nDate Created: ";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the date values open.
  ASSERT_EQ(hint.rfind("Folder: " + dir.Path() + dates, 0), 0u) << hint;
  EXPECT_NE(hint.find("\r\nDate Modified: "), std::string::npos) << hint;
  EXPECT_EQ(hint.find("Size"), std::string::npos) << hint;

  const int32_t file = AddEntry(v, "/p/q/Holiday.jpg.lnk");
  v.SetImageFileSize(file, 10);
  v.GetImageHintText(file, hint);
  EXPECT_EQ(hint, "File: Holiday.jpg\r\nFolder: /p/q/\r\nType: " + v.GetImageFileType(file) + "\r\nSize: " +
                      IEBytesToStr(10));

  const int32_t unnamed = AddEntry(v, "");
  // The string still holds the previous hint, so this also checks that it is cleared when there is
  // nothing to say.
  v.GetImageHintText(unnamed, hint);
  EXPECT_EQ(hint, "");
  v.SetImageTopText(unnamed, "top");
  v.SetImageBottomText(unnamed, "bottom");
  v.GetImageHintText(unnamed, hint);
  // The empty info text between the two adds no blank line.
  EXPECT_EQ(hint, "top\r\nbottom");
}

TEST(MViewTexts, BandHeightsFollowKindsFontsAndMargin) {
  TVevozAdMView v;
  EXPECT_EQ(v.TopTextHeight(), 0);
  v.SetDefaultTopText(iedtFilename);
  const int32_t points = v.TopTextFont()->Size();
  // Points become pixels at 96 per inch, are multiplied by 1.333 and rounded, and 2 is added. At 9
  // points that is 12 pixels, 15.996 rounded to 16, and a height of 18.
  const int32_t expected = static_cast<int32_t>(IERound(points / 72.0 * 96.0 * 1.333)) + 2;
  EXPECT_EQ(v.TopTextHeight(), expected);
  v.SetTextMargin(3);
  EXPECT_EQ(v.TopTextHeight(), expected + 3);
  v.SetParentFont(true);
  // Changing a band's font directly ends its tie to the parent font, so ParentFont turns itself
  // off.
  v.TopTextFont()->SetSize(points + 10);
  EXPECT_FALSE(v.ParentFont());
  EXPECT_GT(v.TopTextHeight(), expected + 3);
  // A font change leaves a band that is off switched off.
  v.InfoTextFont()->SetSize(points + 10);
  EXPECT_EQ(v.InfoTextHeight(), 0);
  v.SetDefaultTopText(iedtNone);
  EXPECT_EQ(v.TopTextHeight(), 0);
}

TEST(MViewTexts, ParentFontReachesTheBandsOnlyWhileOn) {
  TVevozAdMView v;
  TFont parent;
  parent.SetName("Parent Face");
  parent.SetSize(20);
  v.ParentFontChanged(&parent);
  EXPECT_NE(v.TopTextFont()->Name(), "Parent Face");
  v.SetParentFont(true);
  v.ParentFontChanged(&parent);
  for (const TFont* f : {v.TopTextFont(), v.InfoTextFont(), v.BottomTextFont()}) {
    EXPECT_EQ(f->Name(), "Parent Face");
    EXPECT_EQ(f->Size(), 20);
  }
  // Taking over the parent's font must not count as a direct font change, which would switch
  // ParentFont off.
  EXPECT_TRUE(v.ParentFont());
}

TEST(MViewTexts, DefaultTextFontsAreTheBandFonts) {
  TVevozAdMView v;
  // The band has to be on, because one without a kind keeps height 0 whatever its font.
  v.SetDefaultBottomText(iedtFilename);
  const int32_t before = v.BottomTextHeight();
  TFont big;
  big.SetName("Band Face");
  big.SetSize(v.BottomTextFont()->Size() + 12);
  // Setting through one name shows through the other, and the band follows the new size.
  v.SetDefaultBottomTextFont(&big);
  EXPECT_EQ(v.BottomTextFont()->Name(), "Band Face");
  EXPECT_GT(v.BottomTextHeight(), before);
  const struct {
    TFont* Default;
    TFont* Band;
  } pairs[] = {{v.DefaultTopTextFont(), v.TopTextFont()},
               {v.DefaultInfoTextFont(), v.InfoTextFont()},
               {v.DefaultBottomTextFont(), v.BottomTextFont()}};
  // Pointers are compared: both names must return the same font object, not equal copies.
  for (const auto& p : pairs) EXPECT_EQ(p.Default, p.Band);
  v.SetDefaultTopTextFont(&big);
  v.SetDefaultInfoTextFont(&big);
  EXPECT_EQ(v.TopTextFont()->Size(), big.Size());
  EXPECT_EQ(v.InfoTextFont()->Name(), "Band Face");
}
