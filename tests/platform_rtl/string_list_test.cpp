/*
 * Checks a string list from single edits through its text forms, name and value pairs, searching,
 * sorting, object ownership and change events to files. Most tests fill a list, make one call and
 * compare the whole content, so an unwanted side effect shows as well as a wrong result. Settings
 * such as sorting, case and duplicates alter what later calls do, so the order in which a test
 * sets them matters. Refused calls raise EIEException and must leave the items as they were.
 */
#include "platform/rtl/string_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/errors.h"
#include "rtl_test_support.h"

namespace {

using namespace pixtest;

// Empties the list first, so one list can serve a whole table of cases. The items go in through
// Add and are therefore subject to the list's sorting and duplicates settings.
void Fill(TStrings& list, const Items& items) {
  list.Clear();
  for (const auto& s : items)
    list.Add(s);
}

// Counts its own destruction, to see which objects a list frees.
class TCounted : public TObject {
public:
  // The counter belongs to the test and has to outlive the object, as the destructor writes to it.
  explicit TCounted(int* deaths) : fDeaths(deaths) {}
  ~TCounted() override { ++*fDeaths; }

private:
  int* fDeaths;
};

TEST(StringList, BasicEditing) {
  TStringList list;
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.Add("d"), 1);
  list.Insert(0, "a");
  // After the first insert the list is a, b, d, so index 2 lies between b and d.
  list.Insert(2, "c");
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "c", "d"}));
  list.SetStrings(3, "D");
  list.Delete(1);
  EXPECT_EQ(ItemsOf(list), (Items{"a", "c", "D"}));
  EXPECT_EQ(list.IndexOf("d"), 2); // not case-sensitive by default
  EXPECT_EQ(list.IndexOf("x"), -1);
  // The index is the item's final place: a leaves the front, the others move up, and a ends at 2.
  list.Move(0, 2);
  EXPECT_EQ(ItemsOf(list), (Items{"c", "D", "a"}));
  list.Exchange(0, 1);
  EXPECT_EQ(ItemsOf(list), (Items{"D", "c", "a"}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, IndexErrorsUseTheMessageTable) {
  TStringList list;
  Fill(list, {"a", "b"});
  struct Case {
    const char* what;
    int32_t index;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"Strings(-1)", -1, [&] { (void)list.Strings(-1); }},
      {"Strings(Count)", 2, [&] { (void)list.Strings(2); }},
      {"SetStrings", 5, [&] { list.SetStrings(5, "x"); }},
      {"Objects", 2, [&] { (void)list.Objects(2); }},
      {"SetObjects", -3, [&] { list.SetObjects(-3, nullptr); }},
      {"Insert past end", 3, [&] { list.Insert(3, "x"); }},
      {"Delete", 2, [&] { list.Delete(2); }},
      {"Names", 7, [&] { (void)list.Names(7); }},
      {"Exchange", 9, [&] { list.Exchange(0, 9); }},
  };
  // The message must name the offending index: for Exchange(0, 9) that is 9, not the valid 0.
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << " did not raise";
    } catch (const EIEException& e) {
      EXPECT_EQ(std::string(e.what()), ImagingErrorMessage(IEERR_INDEX_OUT_OF_BOUNDS, c.index)) << c.what;
    }
  }
  // None of the refused calls changed anything on the way.
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b"}));
}

TEST(StringList, TextSplitsEveryLineBreakAndJoinsWithLF) {
  struct Case {
    std::string text;
    Items items;
  };
  // A break ends a line and does not start one, so "a\n" is one item and "a\n\n" two. CR LF counts
  // as one break but LF CR as two, and "\r\r\n" is a lone CR followed by a CR LF.
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\n", {"a", ""}},
      {"\r\n", {""}},
      {"\n\r", {"", ""}},
      {"\r\r\n", {"", ""}},
  };
  TStringList list;
  for (const auto& c : cases) {
    list.SetText(c.text);
    EXPECT_EQ(ItemsOf(list), c.items) << c.text;
  }
  Fill(list, {"x", "", "y"});
  // Every item gets a break, the last one too, so the empty item in the middle survives being
  // split again.
  EXPECT_EQ(list.Text(), "x\n\ny\n");
}

TEST(StringList, CommaTextQuotesOnlyWhatNeedsIt) {
  struct Case {
    Items items;
    std::string text;
  };
  // A single empty item is written as a pair of quotes, since an empty text already means no
  // items. Next to others it needs none, as the comma shows it: "a," is a and an empty item. A
  // quote inside an item is doubled.
  const std::vector<Case> cases = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a b", "c,d", "e\"f", "tab\there"}, "\"a b\",\"c,d\",\"e\"\"f\",\"tab\there\""},
      {{"a", ""}, "a,"},
      {{"", "a"}, ",a"},
      {{"a", "", "b"}, "a,,b"},
      {{"", ""}, ","},
  };
  TStringList list;
  for (const auto& c : cases) {
    Fill(list, c.items);
    EXPECT_EQ(list.CommaText(), c.text);
    // What is written reads back as the same items.
    TStringList back;
    back.SetCommaText(c.text);
    EXPECT_EQ(ItemsOf(back), c.items) << c.text;
  }
}

TEST(StringList, CommaTextParsing) {
  struct Case {
    std::string text;
    Items items;
  };
  // Blanks around an item are dropped, and two commas in a row hold an empty item. A closing quote
  // ends its item even without a comma, so "ab"cd gives two; an unclosed one runs to the end of
  // the text and keeps the comma.
  const std::vector<Case> cases = {
      {"  a, b ,\"c d\",,\"e\"\"f\"", {"a", "b", "c d", "", "e\"f"}},
      {"a b", {"a", "b"}}, // blanks separate unless quoted
      {"\"unclosed, quote", {"unclosed, quote"}},
      {"\"ab\"cd,e", {"ab", "cd", "e"}},
      {"   ", {}},
  };
  TStringList list;
  for (const auto& c : cases) {
    list.SetCommaText(c.text);
    EXPECT_EQ(ItemsOf(list), c.items) << c.text;
  }
}

TEST(StringList, DelimitedTextWithOwnDelimiterQuoteAndStrictness) {
  TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  // The blank between a and b still separates, because the list is not strict yet.
  list.SetDelimitedText("a b;'c;d';e");
  EXPECT_EQ(ItemsOf(list), (Items{"a", "b", "c;d", "e"}));

  list.SetStrictDelimiter(true);
  // Once strict, only the semicolon splits and blanks belong to the item, but quotes are still
  // taken off.
  list.SetDelimitedText(" a b ;'c;d';e");
  EXPECT_EQ(ItemsOf(list), (Items{" a b ", "c;d", "e"}));
  // Strict lists keep blanks unquoted; the delimiter and the quote still need quoting.
  Fill(list, {" a b ", "c;d", "it's"});
  EXPECT_EQ(list.DelimitedText(), " a b ;'c;d';'it''s'");
  // CommaText always uses ',' and '"', whatever the list's own settings.
  EXPECT_EQ(list.CommaText(), "\" a b \",c;d,it's");
}

TEST(StringList, NamesAndValues) {
  TStringList list;
  Fill(list, {"a=1", "B=2", "plain", "d=x=y", "e="});
  EXPECT_EQ(list.Values("b"), "2");
  // The first separator splits, so d=x=y is the name d with the value x=y.
  EXPECT_EQ(list.Values("d"), "x=y");
  EXPECT_EQ(list.Values("e"), "");
  EXPECT_EQ(list.Values("missing"), "");
  // An item without a separator has neither a name nor a value.
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.ValueFromIndex(2), "");
  EXPECT_EQ(list.Names(3), "d");
  EXPECT_EQ(list.ValueFromIndex(3), "x=y");
  // Values gives an empty string both for e= and for a missing name; IndexOfName tells them apart.
  EXPECT_EQ(list.IndexOfName("E"), 4);

  // A known name is changed in place, a new one is added at the end.
  list.SetValue("a", "9");
  list.SetValue("new", "v");
  list.SetValue("B", ""); // an empty value removes the item
  EXPECT_EQ(ItemsOf(list), (Items{"a=9", "plain", "d=x=y", "e=", "new=v"}));

  // The case setting governs the search for names too, not just whole items.
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.Values("A"), "");
  list.SetNameValueSeparator(':');
  Fill(list, {"k:v"});
  EXPECT_EQ(list.Values("k"), "v");
}

TEST(StringList, SortedListsFollowDuplicates) {
  struct Case {
    TDuplicates dup;
    Items after;
  };
  const std::vector<Case> cases = {
      {dupIgnore, {"a", "b", "c"}},
      {dupAccept, {"a", "a", "b", "c"}},
      {dupError, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(c.dup);
    list.Add("b");
    list.Add("c");
    // Added last, but placed first: the result is the item's sorted position.
    EXPECT_EQ(list.Add("a"), 0);
    if (c.dup == dupError) {
      EXPECT_THROW(list.Add("A"), EIEException); // equal without case
    } else {
      // With dupIgnore the result is the index of the item already there, 0; with dupAccept the
      // new one goes behind its equal, at 1.
      EXPECT_EQ(list.Add("a"), c.dup == dupIgnore ? 0 : 1);
    }
    EXPECT_EQ(ItemsOf(list), c.after) << c.dup;
    // A caller's choice of place or text could break the order, so a sorted list refuses all three
    // calls.
    EXPECT_THROW(list.Insert(0, "z"), EIEException);
    EXPECT_THROW(list.SetStrings(0, "z"), EIEException);
    EXPECT_THROW(list.Move(0, 1), EIEException);
    EXPECT_EQ(ItemsOf(list), c.after);
  }
}

TEST(StringList, FindGivesMatchOrInsertionPoint) {
  TStringList list;
  Fill(list, {"d", "b", "f"});
  int32_t index = -1;
  EXPECT_TRUE(list.Find("f", index)); // unsorted: a plain search
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.Find("x", index));
  // A miss in an unsorted list gives Count, the place at the end.
  EXPECT_EQ(index, 3);

  list.SetSorted(true);
  EXPECT_EQ(ItemsOf(list), (Items{"b", "d", "f"}));
  EXPECT_TRUE(list.Find("D", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.Find("e", index));
  // e belongs between d at 1 and f at 2, so it would be inserted at 2.
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.Find("a", index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(list.IndexOf("F"), 2);
}

TEST(StringList, CaseSensitivityOrdersAndMatches) {
  TStringList list;
  // Keeps both spellings allowed once the list is sorted, as b and B are equal without case.
  list.SetDuplicates(dupAccept);
  Fill(list, {"b", "B", "a", "A"});
  list.SetSorted(true);
  EXPECT_EQ(ItemsOf(list), (Items{"a", "A", "b", "B"})); // equal items keep their order
  // Changing the setting sorts again at once; by character code the capitals come before the small
  // letters.
  list.SetCaseSensitive(true);
  EXPECT_EQ(ItemsOf(list), (Items{"A", "B", "a", "b"}));
  EXPECT_EQ(list.IndexOf("a"), 2);
  EXPECT_EQ(list.IndexOf("c"), -1);
}

TEST(StringList, SortAndCustomSort) {
  TStringList list;
  Fill(list, {"ccc", "a", "bb", "dd"});
  // A negative result puts the first item ahead: for ccc and a it is 1 - 3 = -2. bb and dd give 0
  // and keep their order.
  list.CustomSort([](TStringList* l, int32_t i1, int32_t i2) {
    return static_cast<int>(l->Strings(i2).size()) - static_cast<int>(l->Strings(i1).size());
  });
  EXPECT_EQ(ItemsOf(list), (Items{"ccc", "bb", "dd", "a"})); // longest first, stable
  list.Sort();
  EXPECT_EQ(ItemsOf(list), (Items{"a", "bb", "ccc", "dd"}));
  list.SetSorted(true);
  // This comparison calls every first item the smaller one, so using it could disturb the order.
  list.CustomSort([](TStringList*, int32_t, int32_t) { return -1; }); // a sorted list stays in order
  EXPECT_EQ(ItemsOf(list), (Items{"a", "bb", "ccc", "dd"}));
}

TEST(StringList, ObjectsAreFreedOnlyByAnOwningList) {
  int deaths = 0;
  {
    TStringList owning(true);
    owning.AddObject("a", new TCounted(&deaths));
    owning.AddObject("b", new TCounted(&deaths));
    owning.AddObject("c", new TCounted(&deaths));
    owning.AddObject("d", new TCounted(&deaths));
    TObject* c = owning.Objects(2);
    EXPECT_EQ(owning.IndexOfObject(c), 2);
    // The move makes a, b, c, d into c, a, b, d, and the exchange makes that d, a, b, c, with c at
    // 3.
    owning.Move(2, 0);
    owning.Exchange(0, 3);
    EXPECT_EQ(deaths, 0); // moving never frees
    EXPECT_EQ(owning.IndexOfObject(c), 3);
    owning.Delete(0);
    // Only d, now at the front, is freed; Clear then frees the other three, which makes four.
    EXPECT_EQ(deaths, 1);
    owning.Clear();
    EXPECT_EQ(deaths, 4);
    owning.AddObject("e", new TCounted(&deaths));
  }
  EXPECT_EQ(deaths, 5); // the last one went with the list

  // Lives on the stack, so a list that freed it would delete memory that never came from new. Its
  // own end comes after the last check and does not count there.
  TCounted kept(&deaths);
  {
    TStringList borrowing;
    borrowing.AddObject("k", &kept);
    EXPECT_EQ(borrowing.Objects(0), &kept);
    borrowing.Delete(0);
  }
  EXPECT_EQ(deaths, 5);
}

TEST(StringList, OnChangeFiresOncePerBatch) {
  TStringList list;
  int changes = 0, changing = 0;
  TObject* sender = nullptr;
  list.OnChange = [&](TObject* s) {
    ++changes;
    sender = s;
  };
  list.OnChanging = [&](TObject*) { ++changing; };
  list.Add("a");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(sender, &list);

  // Batches nest: the event waits for the outermost EndUpdate and then covers both the Add and the
  // Delete.
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("b");
  list.Delete(0);
  list.EndUpdate();
  EXPECT_EQ(changes, 1); // still inside the outer batch
  list.EndUpdate();
  EXPECT_EQ(changes, 2);

  list.BeginUpdate(); // a batch that changes nothing
  list.EndUpdate();
  EXPECT_EQ(changes, 2);
  list.EndUpdate(); // unbalanced: ignored
  list.SetText("x\ny\nz");
  // Three lines make one event. It also shows that the surplus EndUpdate did not leave the batch
  // depth off balance.
  EXPECT_EQ(changes, 3);
}

TEST(StringList, AssignAndAddStrings) {
  TStringList source;
  source.SetDelimiter(';');
  source.SetStrictDelimiter(true);
  source.SetDuplicates(dupAccept);
  source.SetCaseSensitive(true);
  Fill(source, {"b", "a", "b"});
  source.SetSorted(true);

  TStringList copy;
  copy.Add("old");
  // Replaces the old item and takes over the settings. Both b items arrive in the sorted copy,
  // which needs dupAccept to be in force.
  copy.Assign(source);
  EXPECT_EQ(ItemsOf(copy), (Items{"a", "b", "b"}));
  EXPECT_TRUE(copy.Sorted());
  EXPECT_TRUE(copy.CaseSensitive());
  EXPECT_EQ(copy.Duplicates(), dupAccept);
  EXPECT_EQ(copy.Delimiter(), ';');
  EXPECT_TRUE(copy.StrictDelimiter());
  EXPECT_TRUE(copy.Equals(source));

  copy.Assign(copy); // assigning to itself keeps everything
  EXPECT_EQ(copy.Count(), 3);

  TStringList plain;
  plain.Add("z");
  plain.AddStrings(plain); // adding itself doubles once, no endless loop
  plain.AddStrings(source);
  EXPECT_EQ(ItemsOf(plain), (Items{"z", "z", "a", "b", "b"}));
}

TEST(StringList, FilesAreUtf8WithBomSkippedAndSavedSafely) {
  TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string name = dir.File("liste_ä.txt");
  // The literal is split because a hex escape takes every hex digit that follows, and the e of
  // erste would be read as part of it.
  WriteFileText(name, "\xEF\xBB\xBF"
                      "erste\r\nzweite Größe\r\n\r\nletzte");
  TStringList list;
  list.LoadFromFile(name);
  EXPECT_EQ(ItemsOf(list), (Items{"erste", "zweite Größe", "", "letzte"}));
  list.SaveToFile(name);
  // Saving writes LF in place of CR LF, ends the last line too and puts no byte order mark in
  // front.
  EXPECT_EQ(ReadFileText(name), "erste\nzweite Größe\n\nletzte\n");

  try {
    list.LoadFromFile(dir.File("missing.txt"));
    ADD_FAILURE() << "no error for a missing file";
  } catch (const EIEException& e) {
    EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos);
  }
  EXPECT_EQ(list.Count(), 4); // a failed load changes nothing

  // A save that cannot be made leaves the old file as it was.
  const std::string crowded = dir.File("crowded.txt");
  WriteFileText(crowded, "old\n");
  {
    // Two bytes are fewer than the list's text, so the write fails partway. The block ends the
    // limit before the file is checked and the next save is tried.
    TFileSizeLimit full(2);
    ASSERT_TRUE(full.Ok());
    EXPECT_THROW(list.SaveToFile(crowded), EIEException);
  }
  EXPECT_EQ(ReadFileText(crowded), "old\n");
  EXPECT_THROW(list.SaveToFile(dir.File("no/such/folder/x.txt")), EIEException);
}

} // namespace
