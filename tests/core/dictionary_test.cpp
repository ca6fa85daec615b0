/*
 * Exercises a string-keyed dictionary that owns typed value objects, from its hash functions and
 * bucket counts up to JSON and XML reading and writing. The tests fill a TIEDictionary through
 * Insert or Parse, then read it back through the converting getters, or through As where the
 * stored class itself matters. Parsing builds a tree of dictionaries, lists and values, and Dump
 * turns such a tree back into text, so round trips check both directions at once. Tests that
 * compare an exact order use a single bucket, which keeps insertion order. Malformed input has to
 * make Parse return false while the entries read so far stay available.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "core/dictionary.h"
#include "platform/rtl/errors.h"

namespace {

// Checks the class a value was stored as, which the getters hide: GetInteger returns 17 for the
// string "17" as well as for an integer.
template <typename T>
const T* As(const TObject* o) {
  const T* r = dynamic_cast<const T*>(o);
  EXPECT_NE(r, nullptr);
  return r;
}

// Returns the message so that a test can compare the exact text. The fallback string makes such a
// comparison fail when nothing is thrown, and exceptions of other types pass through to the test
// framework.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EIEException& e) {
    return e.what();
  }
  return "(no exception)";
}

// A value class the dictionary does not know.
class TForeign : public TObject {};

}  // namespace

// ---- hashes ----

TEST(DictionaryHash, ELFAndMurmurOverUTF16Units) {
  EXPECT_EQ(IEHashStringELF("", 103), 0u);
  // A bucket count of 0 means no reduction, so the raw hash comes back; the checks with 103 get
  // the remainder instead, 1106 % 103 = 76 for "AB".
  EXPECT_EQ(IEHashStringELF("A", 0), 65u);
  // h = ((65 << 4) + 66) = 1106
  EXPECT_EQ(IEHashStringELF("AB", 0), 1106u);
  EXPECT_EQ(IEHashStringELF("AB", 103), 1106u % 103);
  // The high nibble folds back: 9 characters push bits past 28.
  uint32_t h = 0;
  // Repeats the hash step by step. The fold first acts on the seventh character: "abcdefg" gives
  // 0x6789ABC7, the high part 0x60000000 is shifted down to 0x60 and xored in, and clearing the
  // top nibble leaves 0x0789ABA7.
  for (char c : std::string("abcdefghij")) {
    h = (h << 4) + uint8_t(c);
    const uint32_t high = h & 0xF0000000u;
    if (high) h = (h ^ (high >> 24)) & ~high;
  }
  EXPECT_EQ(IEHashStringELF("abcdefghij", 0), h);
  // "é" is one UTF-16 unit (0xE9), not two bytes.
  EXPECT_EQ(IEHashStringELF("é", 0), 0xE9u);

  // Reference computed by hand from the stated steps (m = 0x5BD1E995).
  const uint32_t m = 0x5BD1E995u, seed = 0x9747B28Cu;
  // The closing mix, shared by the expected values below; an empty string gets nothing but this,
  // applied to the seed.
  auto finish = [&](uint32_t x) {
    x ^= x >> 13;
    x *= m;
    x ^= x >> 15;
    return x;
  };
  EXPECT_EQ(IEMurmurHash2("", seed), finish(seed));
  EXPECT_EQ(IEMurmurHash2("a", seed), finish((seed ^ 1u ^ 'a') * m));
  {
    // The length is xored into the seed first. With fewer than four units there is no block step:
    // the units left over go in at shifts 16, 8 and 0, followed by a single multiplication.
    uint32_t x = seed ^ 3u;
    x ^= uint32_t('c') << 16;
    x ^= uint32_t('b') << 8;
    x = (x ^ 'a') * m;
    EXPECT_EQ(IEMurmurHash2("abc", seed), finish(x));
  }
  {
    // Four units: only units 1 and 2 form k.
    uint32_t k = uint32_t('w') | (uint32_t('x') << 16);
    k *= m;
    k ^= k >> 24;
    k *= m;
    const uint32_t x = ((seed ^ 4u) * m) ^ k;
    EXPECT_EQ(IEMurmurHash2("wxyz", seed), finish(x));
    // Follows from the block step: two strings of four units that differ only in the last two hash
    // alike. Equal hashes must therefore never be taken for equal keys.
    EXPECT_EQ(IEMurmurHash2("wxQQ", seed), IEMurmurHash2("wxyz", seed));
  }
}

TEST(DictionaryHash, PrimesOfTheBucketCount) {
  EXPECT_TRUE(IEIsOddPrime(103));
  EXPECT_FALSE(IEIsOddPrime(105));
  // 2 is prime but even, so it fails here although IENextPrime can return it.
  EXPECT_FALSE(IEIsOddPrime(2));
  EXPECT_EQ(IENextPrime(0), 2u);
  EXPECT_EQ(IENextPrime(9), 11u);
  EXPECT_EQ(IENextPrime(100), 101u);
  EXPECT_EQ(IENextPrime(105), 107u);
  struct Case {
    uint32_t asked, used;
  };
  // Pairs the requested bucket count with the one in use. 103 is an odd prime and stays, 9 and 105
  // move up to 11 and 107, and 0 becomes 2. The powers of two 1 and 16 are kept as they are, which
  // the single-bucket tests below depend on.
  for (const Case c : {Case{103, 103}, Case{9, 11}, Case{0, 2}, Case{1, 1}, Case{16, 16}, Case{105, 107}}) {
    TIEDictionary d(c.asked, false);
    d.Insert("k", 1);
    EXPECT_EQ(d.BucketCount(), c.used) << c.asked;
    EXPECT_EQ(d.GetInteger("k"), 1);
  }
}

// ---- storage ----

TEST(Dictionary, InsertReplaceEraseAndCase) {
  TIEDictionary d;
  EXPECT_TRUE(d.IsEmpty());
  d.Insert("Name", "first");
  d.Insert("name", "second");  // case-insensitive by default: replaces
  EXPECT_EQ(d.Count(), 1);
  EXPECT_EQ(d.GetString("NAME"), "second");
  d.Insert("n", 5);
  d.Insert("x", 2.5);
  d.Insert("b", true);
  EXPECT_EQ(d.Count(), 4);
  EXPECT_TRUE(d.HasKey("N"));
  EXPECT_EQ(ErrorOf([&] { d.Get("missing"); }), "Key \"missing\" not found");
  // The second argument turns the exception for a missing key into a null result.
  EXPECT_EQ(d.Get("missing", true), nullptr);

  EXPECT_TRUE(d.Erase("n"));
  EXPECT_FALSE(d.Erase("n"));
  EXPECT_EQ(d.Count(), 3);
  // The pointer has to be fetched before the erase, because afterwards the dictionary no longer
  // leads to the value.
  TObject* kept = d.Get("x");
  EXPECT_TRUE(d.Erase("x", false));
  std::unique_ptr<TObject> owned(kept);  // the caller owns a value erased without freeing
  EXPECT_EQ(As<TIEDictionaryValueDouble>(owned.get())->value, 2.5);
  // Extract hands over ownership in a temporary that dies at the end of the statement, so the
  // value is read within the same expression.
  EXPECT_EQ(As<TIEDictionaryValueBoolean>(d.Extract("b").get())->value, true);
  // Unlike Get, Extract reports a missing key with null and does not throw.
  EXPECT_EQ(d.Extract("b"), nullptr);

  TIEDictionary cs(103, true);
  cs.Insert("Key", 1);
  cs.Insert("key", 2);
  EXPECT_EQ(cs.Count(), 2);
  EXPECT_EQ(cs.GetInteger("Key"), 1);
  EXPECT_FALSE(cs.HasKey("KEY"));

  auto self = std::make_unique<TIEDictionary>();
  // Moving self into the argument empties it, so the call goes through a plain pointer. A
  // dictionary stored in itself would be its own owner, hence the exception.
  TIEDictionary* raw = self.get();
  EXPECT_THROW(raw->Insert("me", std::move(self)), EIEException);

  d.Clear();
  EXPECT_TRUE(d.IsEmpty());
  d.Insert("again", 1);
  EXPECT_EQ(d.Count(), 1);
}

TEST(Dictionary, GetNextWalksBucketsAndResets) {
  TIEDictionary empty;
  // The position of a walk lives in this cursor, not in the dictionary. One cursor can serve all
  // the walks below because a walk that reaches the end sets it back to bucket 0 and no item.
  TIEStrStrEnumerator e;
  EXPECT_FALSE(empty.GetNext(e));
  EXPECT_EQ(e.bucket, 0u);
  EXPECT_EQ(e.item, nullptr);

  // One bucket: every key in one chain, in insertion order.
  TIEDictionary one(1, true);
  for (const char* k : {"c", "a", "b"}) one.Insert(k, 0);
  std::string order;
  while (one.GetNext(e)) order += e.item->key;
  EXPECT_EQ(order, "cab");
  EXPECT_EQ(e.item, nullptr);
  order.clear();
  while (one.GetNext(e)) order += e.item->key;  // the same cursor walks again
  EXPECT_EQ(order, "cab");

  TIEDictionary d;
  for (int i = 0; i < 500; ++i) d.Insert("key" + std::to_string(i), i);
  int count = 0;
  uint32_t lastBucket = 0;
  while (d.GetNext(e)) {
    // Buckets are visited in ascending order, so the index may repeat within a chain but must not
    // go back.
    EXPECT_GE(e.bucket, lastBucket);
    lastBucket = e.bucket;
    ++count;
  }
  EXPECT_EQ(count, 500);
}

TEST(Dictionary, CustomHashOutOfRangeStaysInsideTheBuckets) {
  // A constant hash far past the bucket count puts every key into one chain.
  TIEDictionary d(7, [](const std::string&, uint32_t) -> uint32_t { return 12345; }, true);
  for (int i = 0; i < 3000; ++i) d.Insert(std::to_string(i), i);
  EXPECT_EQ(d.Count(), 3000);
  EXPECT_EQ(d.GetInteger("2999"), 2999);
  // Removes an entry from the middle of the chain; the keys linked after it, such as "1501", must
  // still be reachable.
  EXPECT_TRUE(d.Erase("1500"));
  EXPECT_FALSE(d.HasKey("1500"));
  EXPECT_EQ(d.GetInteger("1501"), 1501);
  d.Clear();
  EXPECT_TRUE(d.IsEmpty());
}

// ---- typed getters ----

TEST(Dictionary, TypedGetters) {
  TIEDictionary d;
  d.Insert("i", 42);
  d.Insert("neg", -3.99);
  d.Insert("s", "17");
  d.Insert("bad", "12x");
  d.Insert("comma", "2,5");
  d.Insert("yes", "t");
  d.Insert("b", false);
  d.Insert("nan", std::nan(""));
  d.Insert("big", 1e12);
  // A dictionary with a "#text" entry can be read as a plain value: the getters below return 7,
  // 7.0 and "7" for "node". This is what makes text in parsed XML elements readable by element
  // name.
  auto nested = std::make_unique<TIEDictionary>();
  nested->Insert("#text", "7");
  d.Insert("node", std::move(nested));
  d.Insert("list", std::make_unique<TObjectList>());

  EXPECT_EQ(d.GetInteger("i"), 42);
  // The fraction is cut off toward zero, so -3.99 gives -3 and not -4.
  EXPECT_EQ(d.GetInteger("neg"), -3);
  EXPECT_EQ(d.GetInteger("s"), 17);
  EXPECT_EQ(d.GetInteger("node"), 7);
  // Text that is not a number is treated differently by each getter: GetInteger throws, GetDouble
  // returns 0.0 and GetBoolean returns false.
  EXPECT_EQ(ErrorOf([&] { d.GetInteger("bad"); }), "'12x' is not a valid integer value");
  EXPECT_FALSE(d.GetBoolean("bad"));
  EXPECT_EQ(ErrorOf([&] { d.GetInteger("b"); }), "Value not integer");
  // Doubles that no integer result can hold, too large or not a number, raise an exception instead
  // of yielding an arbitrary value.
  EXPECT_THROW(d.GetInteger("big"), EIEException);
  EXPECT_THROW(d.GetInteger("nan"), EIEException);
  EXPECT_EQ(ErrorOf([&] { d.GetInteger("absent"); }), "Key \"absent\" not found");
  EXPECT_EQ(d.GetInteger("absent", 9), 9);

  EXPECT_EQ(d.GetDouble("i"), 42.0);
  // A comma is accepted as the decimal separator in stored text.
  EXPECT_EQ(d.GetDouble("comma"), 2.5);
  EXPECT_EQ(d.GetDouble("bad"), 0.0);
  EXPECT_EQ(d.GetDouble("node"), 7.0);
  EXPECT_EQ(d.GetDouble("absent", 1.5), 1.5);
  EXPECT_THROW(d.GetDouble("absent"), EIEException);
  EXPECT_THROW(d.GetDouble("b"), EIEException);

  EXPECT_TRUE(d.GetBoolean("yes"));
  EXPECT_TRUE(d.GetBoolean("i"));
  // NaN is not equal to zero, so it counts as true.
  EXPECT_TRUE(d.GetBoolean("nan"));
  EXPECT_FALSE(d.GetBoolean("b"));
  EXPECT_THROW(d.GetBoolean("absent"), EIEException);
  EXPECT_TRUE(d.GetBoolean("absent", true, false));
  // The default also covers a key that exists but holds something with no boolean reading, here a
  // list.
  EXPECT_TRUE(d.GetBoolean("list", true, false));

  EXPECT_EQ(d.GetString("i"), "42");
  EXPECT_EQ(d.GetString("neg"), "-3.99");
  EXPECT_EQ(d.GetString("b"), "false");
  EXPECT_EQ(d.GetString("node"), "7");
  EXPECT_EQ(d.GetString("absent", "def"), "def");
  EXPECT_THROW(d.GetString("list"), EIEException);

  EXPECT_NE(d.GetDictionary("node"), nullptr);
  EXPECT_NE(d.GetList("list"), nullptr);
  EXPECT_EQ(ErrorOf([&] { d.GetDictionary("i"); }), "Invalid class typecast");
  EXPECT_THROW(d.GetList("node"), EIEException);
}

TEST(Dictionary, RecursiveGetSearchesDictionariesInLists) {
  // The target sits in a dictionary inside the third list element, behind a number and a
  // dictionary without a match, so the search must pass over both and continue.
  const std::string json =
      "{\"first\":{\"other\":1},\"items\":[5,{\"nothing\":0},{\"deep\":{\"target\":\"found\"}}],"
      "\"last\":{\"more\":{\"x\":2}}}";
  TIEDictionary d;
  ASSERT_TRUE(d.Parse(json));
  EXPECT_FALSE(d.HasKey("target"));
  EXPECT_TRUE(d.HasKey("target", true));
  EXPECT_EQ(d.GetString("target", true), "found");
  EXPECT_EQ(d.GetInteger("x", true), 2);
  // The second argument suppresses the exception and the third asks for the deep search; a failed
  // deep search still throws when the second is false.
  EXPECT_EQ(d.Get("nowhere", true, true), nullptr);
  EXPECT_THROW(d.Get("nowhere", false, true), EIEException);
}

// ---- copy ----

TEST(Dictionary, AssignIsADeepCopy) {
  TIEDictionary src(103, true);
  ASSERT_TRUE(src.Parse("{\"a\":[1,2.5,\"x\",true],\"b\":{\"c\":\"d\"}}"));
  TIEDictionary dst(31, false);
  dst.Insert("old", 1);
  dst.Assign(&src);
  EXPECT_FALSE(dst.HasKey("old"));
  // Case sensitivity is taken over from the source, while the bucket count of the target, 31,
  // stays. The copied entries are therefore distributed anew.
  EXPECT_TRUE(dst.CaseSensitive());
  EXPECT_EQ(dst.BucketCount(), 31u);
  // Changes the source at two depths after the copy. A value shared between the trees would show
  // up in the checks on dst.
  src.GetDictionary("b")->Insert("c", "changed");
  src.GetList("a")->Delete(0);
  EXPECT_EQ(dst.GetDictionary("b")->GetString("c"), "d");
  EXPECT_EQ(dst.GetList("a")->Count(), 4);

  TIEDictionary same;
  same.Assign(&same);
  same.Assign(nullptr);
  EXPECT_TRUE(same.IsEmpty());

  TIEDictionary foreign;
  // Insert accepts a value of any TObject class; the unknown class is only rejected when it has to
  // be cloned.
  foreign.Insert("f", std::make_unique<TForeign>());
  EXPECT_NE(ErrorOf([&] { TIEDictionary c; c.Assign(&foreign); }).find("Cannot clone object \""),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] { IEDictionaryCloneValue(foreign.Get("f")); }).find("TForeign"), std::string::npos);
}

// ---- JSON ----

TEST(DictionaryJSON, ParsesTheTypedTree) {
  TIEDictionary d;
  ASSERT_TRUE(d.Parse("{\"a\":[1,2.5,\"x\",true],\"b\":{\"c\":null}}"));
  EXPECT_EQ(d.Count(), 2);
  const TObjectList* a = d.GetList("a");
  ASSERT_EQ(a->Count(), 4);
  EXPECT_EQ(As<TIEDictionaryValueInteger>(a->Items(0))->value, 1);
  EXPECT_EQ(As<TIEDictionaryValueDouble>(a->Items(1))->value, 2.5);
  EXPECT_EQ(As<TIEDictionaryValueWideString>(a->Items(2))->value, "x");
  EXPECT_EQ(As<TIEDictionaryValueBoolean>(a->Items(3))->value, true);
  const TIEDictionary* b = d.GetDictionary("b");
  // JSON null has no value class of its own here and arrives as the integer 0.
  EXPECT_EQ(As<TIEDictionaryValueInteger>(b->Get("c"))->value, 0);
}

TEST(DictionaryJSON, RepeatedKeysTabsAndMerging) {
  TIEDictionary d;
  ASSERT_TRUE(d.Parse("{\"k\":1,\"k\":\"two\"}"));
  // A repeated key does not overwrite as Insert does: the values are gathered in a list in the
  // order read, and a later Parse into the same dictionary appends to it.
  const TObjectList* k = d.GetList("k");
  ASSERT_EQ(k->Count(), 2);
  EXPECT_EQ(As<TIEDictionaryValueInteger>(k->Items(0))->value, 1);
  EXPECT_EQ(As<TIEDictionaryValueWideString>(k->Items(1))->value, "two");
  ASSERT_TRUE(d.Parse("{\"k\":3}"));  // parsing adds to what is there
  EXPECT_EQ(d.GetList("k")->Count(), 3);

  TIEDictionary spaces, tabs;
  ASSERT_TRUE(spaces.Parse(" { \"a\" : [ 1 , 2 ] , \"b\" : { \"c\" : true } } "));
  ASSERT_TRUE(tabs.Parse("\t{\t\"a\"\t:\t[\t1\t,\t2\t]\t,\r\n\"b\"\t:\t{\t\"c\"\t:\ttrue\t}\t}\t"));
  EXPECT_EQ(spaces.Dump(ieplJSON), tabs.Dump(ieplJSON));
  // Only the length is compared with the compact text, since the order of "a" and "b" in the dump
  // depends on their buckets.
  EXPECT_EQ(tabs.Dump(ieplJSON).size(), std::string("{\"a\":[1,2],\"b\":{\"c\":true}}").size());
}

TEST(DictionaryJSON, TokensAndQuotes) {
  TIEDictionary d;
  ASSERT_TRUE(d.Parse("{'single':\"a \\\"q\\\" \\n \\u00e9\",\"n\":-17,\"w\":word,\"e\":1e3,\"big\":99999999999,"
                      "\"f\":-0.5,\"g\":1.5e-7,\"empty\":\"\",\"h\":0x1F}"));
  // Only backslash-quote is decoded; other escapes stay as written.
  EXPECT_EQ(d.GetString("single"), "a \"q\" \\n \\u00e9");
  EXPECT_EQ(d.GetInteger("n"), -17);
  // An unquoted word is accepted without an abort and stored as the integer 0.
  EXPECT_EQ(As<TIEDictionaryValueInteger>(d.Get("w"))->value, 0);
  // An exponent makes the number a double even when its value is whole; 99999999999 becomes a
  // double because it exceeds the 32-bit integer range.
  EXPECT_EQ(As<TIEDictionaryValueDouble>(d.Get("e"))->value, 1000.0);
  EXPECT_EQ(As<TIEDictionaryValueDouble>(d.Get("big"))->value, 99999999999.0);
  EXPECT_EQ(d.GetDouble("f"), -0.5);
  EXPECT_EQ(d.GetDouble("g"), 1.5e-7);
  EXPECT_EQ(d.GetString("empty"), "");
  EXPECT_EQ(d.GetInteger("h"), 31);
}

TEST(DictionaryJSON, DumpFormsAndEscaping) {
  TIEDictionary d(1, true);  // one bucket: entries dump in insertion order
  d.Insert("s", "say \"hi\" C:\\dir");
  d.Insert("q\"k", 1);
  d.Insert("d", 2.5);
  d.Insert("t", true);
  auto list = std::make_unique<TObjectList>();
  list->Add(std::make_unique<TIEDictionaryValueInteger>(1));
  list->Add(std::make_unique<TIEDictionaryValueWideString>("x"));
  d.Insert("l", std::move(list));
  auto inner = std::make_unique<TIEDictionary>(1, true);
  inner->Insert("c", -4);
  d.Insert("o", std::move(inner));
  d.Insert("f", std::make_unique<TForeign>());

  // A value of an unknown class is written as its bare class name, so such a dump is meant for
  // reading and not for parsing back.
  EXPECT_EQ(d.Dump(ieplJSON),
            R"({"s":"say \"hi\" C:\\dir","q\"k":1,"d":2.5,"t":true,"l":[1,"x"],"o":{"c":-4},"f":TForeign})");
  // XML output writes list items one after the other without a separator, so 1 and "x" become
  // "1x". Quotes turn into entities, while backslashes stay single.
  EXPECT_EQ(
      d.Dump(ieplXML),
      "<s>say &quot;hi&quot; C:\\dir</s><q&quot;k>1</q&quot;k><d>2.5</d><t>true</t><l>1x</l><o><c>-4</c></o>"
      "<f>TForeign</f>");
  // The structure form names the class of each value, indents by two spaces per level and ends
  // lines with CR LF.
  EXPECT_EQ(d.Dump(ieplStructure),
            "\"s\":\r\n  TIEDictionaryValueWideString(\"say \\\"hi\\\" C:\\\\dir\")\r\n"
            "\"q\\\"k\":\r\n  TIEDictionaryValueInteger(1)\r\n"
            "\"d\":\r\n  TIEDictionaryValueDouble(2.5)\r\n"
            "\"t\":\r\n  TIEDictionaryValueBoolean(true)\r\n"
            "\"l\":\r\n  TObjectList(\r\n    TIEDictionaryValueInteger(1)\r\n"
            "    TIEDictionaryValueWideString(\"x\")\r\n  )\r\n"
            "\"o\":\r\n  TIEDictionary(\r\n    \"c\":\r\n      TIEDictionaryValueInteger(-4)\r\n  )\r\n"
            "\"f\":\r\n  Unknown(TForeign)\r\n");
  TIEDictionary empty;
  EXPECT_EQ(empty.Dump(ieplJSON), "{}");
  EXPECT_EQ(empty.Dump(ieplXML), "");
}

// Backslashes used to go out unescaped: a value ending in one swallowed its closing quote and
// every key after it was lost without an error.
TEST(DictionaryJSON, BackslashesAndQuotesRoundTripWithTheKeysAfterThem) {
  const std::string values[] = {
      "C:\\", "C:\\dir\\file.jpg", "\\\\server\\share", "a\\\"b", "\\", "\\\\", "say \"hi\"\\", "\"", ""};
  for (const std::string& v : values) {
    TIEDictionary d(1, true);
    d.Insert("before", 1);
    d.Insert("v\\k\"", v);
    // The entry after the tested value is the real probe: if a trailing backslash escaped the
    // closing quote, this key would be swallowed into the value.
    d.Insert("after", "x");
    TIEDictionary back;
    ASSERT_TRUE(back.Parse(d.Dump(ieplJSON))) << v;
    EXPECT_EQ(back.GetString("v\\k\""), v);
    EXPECT_EQ(back.GetInteger("before"), 1) << v;
    EXPECT_EQ(back.GetString("after"), "x") << v;
  }
  // Dumps written before backslashes were escaped read as they always did.
  TIEDictionary old;
  ASSERT_TRUE(old.Parse(R"({"p":"C:\dir\x.jpg","q":"say \"hi\"","n":"a\nb",'it\'s':"v"})"));
  EXPECT_EQ(old.GetString("p"), "C:\\dir\\x.jpg");
  EXPECT_EQ(old.GetString("q"), "say \"hi\"");
  EXPECT_EQ(old.GetString("n"), "a\\nb");
  // A backslash before a single quote keeps the quote from ending the key, but both characters
  // remain in it.
  EXPECT_EQ(old.GetString("it\\'s"), "v");
}

TEST(DictionaryXML, EntitiesAreWrittenAndDecoded) {
  TIEDictionary d(1, true);
  d.Insert("a&b", "x < y && \"z\" > 'w' C:\\");
  // An apostrophe is written as it is, though the reader also decodes its entity, as the attribute
  // check below shows.
  EXPECT_EQ(d.Dump(ieplXML), "<a&amp;b>x &lt; y &amp;&amp; &quot;z&quot; &gt; 'w' C:\\</a&amp;b>");
  TIEDictionary back;
  ASSERT_TRUE(back.Parse(d.Dump(ieplXML)));
  EXPECT_EQ(back.GetDictionary("a&b")->GetDictionary("#content")->GetString("#text"),
            "x < y && \"z\" > 'w' C:\\");
  // Attribute values: entities decoded, a backslash is an ordinary character; unknown or
  // unterminated entities stay as written.
  TIEDictionary attrs;
  ASSERT_TRUE(attrs.Parse(R"(<e p="C:\dir\" q='&apos;&quot;&lt;&gt;&amp;' r="&copy; &amp &#65;"/>)"));
  const TIEDictionary* e = attrs.GetDictionary("e");
  // The backslash stands right before the closing quote and must not escape it, unlike in JSON
  // strings.
  EXPECT_EQ(e->GetString("p"), "C:\\dir\\");
  EXPECT_EQ(e->GetString("q"), "'\"<>&");
  EXPECT_EQ(e->GetString("r"), "&copy; &amp &#65;");
}

TEST(DictionaryJSON, NumbersIgnoreTheLocaleAndRoundTrip) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The text returned by setlocale may be overwritten by the next call, so it is copied before the
  // locale changes.
  const std::string saved = old ? old : "C";
  // German uses a decimal comma, which would surface in dumps and break parsing if the conversions
  // followed the C locale.
  const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  struct Case {
    double v;
    const char* text;
  };
  // Covers the limits of the plain notation: 0.0001 is written out but 0.00001 becomes "1E-5", and
  // 123456789012345 is written out but 1e15 becomes "1E15". The sum 0.1 + 0.2 needs 17 digits to
  // read back as the same double.
  const Case cases[] = {{2.5, "2.5"},       {-0.125, "-0.125"},   {3, "3"},          {0.0001, "0.0001"},
                        {0.00001, "1E-5"},  {1e20, "1E20"},       {1.5e-7, "1.5E-7"}, {123456789012345.0, "123456789012345"},
                        {1e15, "1E15"},     {0.1 + 0.2, "0.30000000000000004"},
                        {3e9, "3000000000"}, {-2147483649.0, "-2147483649"}};
  for (const Case& c : cases) {
    TIEDictionary d;
    d.Insert("v", c.v);
    EXPECT_EQ(d.GetString("v"), c.text);
    TIEDictionary back;
    ASSERT_TRUE(back.Parse(d.Dump(ieplJSON)));
    EXPECT_EQ(back.GetDouble("v"), c.v) << c.text;
  }
  TIEDictionary n;
  n.Insert("v", "1,5");
  EXPECT_EQ(n.GetDouble("v"), 1.5);
  // The locale belongs to the whole process, so it is restored before the skip, which leaves the
  // function. By then all checks have run, in whichever locale was active.
  std::setlocale(LC_ALL, saved.c_str());
  if (!german) GTEST_SKIP() << "de_DE.UTF-8 is not installed; checked in the C locale only";
}

// ---- XML ----

TEST(DictionaryXML, ElementsAttributesContentAndText) {
  TIEDictionary d;
  ASSERT_TRUE(d.Parse("<r a=\"1\"><s>hi</s>t</r>"));
  const TIEDictionary* r = d.GetDictionary("r");
  // Attribute values remain strings even when they look like numbers. Attributes sit directly in
  // the element's dictionary, child elements and text one level down under "#content".
  EXPECT_EQ(As<TIEDictionaryValueWideString>(r->Get("a"))->value, "1");
  const TIEDictionary* content = r->GetDictionary("#content");
  EXPECT_EQ(content->Count(), 2);
  EXPECT_EQ(content->GetString("#text"), "t");
  const TIEDictionary* s = content->GetDictionary("s");
  EXPECT_EQ(s->GetDictionary("#content")->GetString("#text"), "hi");
}

TEST(DictionaryXML, DeclarationsEmptyElementsAndRepeats) {
  const std::string xmp =
      "<?xpacket begin='' id=\"W5M0\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "  <rdf:li>one</rdf:li>\n"
      "  <rdf:li>two</rdf:li>\n"
      "  <empty flag = 'yes' />\n"
      "  <mismatch>v</other>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end=\"w\"?>";
  TIEDictionary d;
  ASSERT_TRUE(d.Parse(xmp));
  // Declarations are stored under their name like elements, so the opening and closing xpacket
  // form a list of two.
  const TObjectList* packets = d.GetList("xpacket");
  ASSERT_EQ(packets->Count(), 2);
  EXPECT_EQ(As<TIEDictionary>(packets->Items(0))->GetString("id"), "W5M0");
  EXPECT_EQ(As<TIEDictionary>(packets->Items(1))->GetString("end"), "w");
  const TIEDictionary* meta = d.GetDictionary("x:xmpmeta");
  EXPECT_EQ(meta->GetString("xmlns:x"), "adobe:ns:meta/");
  const TIEDictionary* content = meta->GetDictionary("#content");
  EXPECT_EQ(content->GetList("rdf:li")->Count(), 2);
  EXPECT_EQ(content->GetDictionary("empty")->GetString("flag"), "yes");
  // A self-closed element gets no "#content" entry at all, so callers must test for it before
  // descending.
  EXPECT_FALSE(content->GetDictionary("empty")->HasKey("#content"));
  // Line breaks and indentation between child elements do not produce a "#text" entry.
  EXPECT_EQ(content->GetString("#text", "none"), "none");
  EXPECT_EQ(d.GetString("mismatch", true), "v");  // "#text" of the element's content, found recursively
}

// ---- hostile input ----

TEST(DictionaryParse, BadSyntaxAbortsAndKeepsWhatWasRead) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each text must abort. The last one is built with an explicit length of 7, because a plain C
  // string would end at the first zero byte.
  const Case cases[] = {
      {"empty", ""},
      {"blank", "   \r\n"},
      {"neither", "hello"},
      {"truncated-object", "{\"a\":1,\"b\":"},
      {"truncated-after-comma", "{\"a\":1,   "},
      {"truncated-array", "{\"a\":[1,2"},
      {"unterminated-string", "{\"a\":\"abc"},
      {"unterminated-key", "{\"abc"},
      {"escaped-final-quote", "{\"a\":\"x\\\"}"},
      {"missing-colon", "{\"a\" 1}"},
      {"garbage-after-value", "{\"a\":1 2}"},
      {"unquoted-key", "{a:1}"},
      {"array-garbage", "{\"a\":[1 2]}"},
      {"xml-truncated", "<a><b>text"},
      {"xml-no-close", "<a x=\"1\">"},
      {"xml-bad-attribute", "<a x=1>"},
      {"xml-unterminated-attribute", "<a x=\"1>"},
      {"xml-comment", "<!-- note --><a/>"},
      {"xml-bad-declaration", "<?xml version=\"1\" ?x>"},
      {"xml-lone-lt", "<"},
      {"nul-bytes", std::string("{\"a\0\":\0", 7)},
  };
  for (const Case& c : cases) {
    // The parser is used directly because it exposes the abort state and reason;
    // TIEDictionary::Parse is then run on the same text to check that it reports the abort as
    // false.
    TIEDictionaryParser p(c.text);
    std::unique_ptr<TIEDictionary> d = p.Parse();
    // An aborted parse still returns a dictionary, which is how partial results survive.
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(p.Aborted()) << c.name;
    EXPECT_FALSE(p.AbortReason().empty()) << c.name;
    TIEDictionary merged;
    EXPECT_FALSE(merged.Parse(c.text)) << c.name;
  }
  TIEDictionary partial;
  EXPECT_FALSE(partial.Parse("{\"a\":1,\"b\":[2,3"));
  EXPECT_EQ(partial.GetInteger("a"), 1);
  // Even the list that was never closed keeps the two elements read before the text ended.
  EXPECT_EQ(partial.GetList("b")->Count(), 2);
}

TEST(DictionaryParse, DeepNestingIsCapped) {
  for (const std::string& open : {std::string("{\"a\":"), std::string("["), std::string("<a>")}) {
    const int depth = 100000;
    // An array has to be the value of a key, so the run of brackets is placed inside an object.
    std::string text = open == "[" ? "{\"a\":" : "";
    for (int i = 0; i < depth; ++i) text += open;
    TIEDictionary d;
    EXPECT_FALSE(d.Parse(text)) << open;
    TIEDictionaryParser p(text);
    p.Parse();
    // These texts also lack their closing parts and would abort anyway; the reason proves that the
    // depth limit stopped the parser and not the end of the text.
    EXPECT_NE(p.AbortReason().find("nesting too deep"), std::string::npos) << p.AbortReason();
  }
  // Nesting within the cap reads fully.
  std::string ok;
  for (int i = 0; i < 100; ++i) ok += "{\"a\":";
  ok += "1";
  for (int i = 0; i < 100; ++i) ok += "}";
  TIEDictionary d;
  EXPECT_TRUE(d.Parse("{\"root\":" + ok + "}"));
  const TIEDictionary* level = d.GetDictionary("root");
  // "root" already leads to the outermost of the 100 objects, so 99 steps reach the innermost one,
  // whose "a" holds the number.
  for (int i = 0; i < 99; ++i) level = level->GetDictionary("a");
  EXPECT_EQ(level->GetInteger("a"), 1);
}

TEST(DictionaryParse, LargeFlatInputsAndHugeNumbers) {
  std::string text = "{\"list\":[";
  for (int i = 0; i < 50000; ++i) text += (i ? "," : "") + std::to_string(i);
  text += "],\"huge\":1" + std::string(5000, '0') + ",\"hugef\":1" + std::string(400, '0') + ".5,\"tiny\":1e-999}";
  TIEDictionary d;
  ASSERT_TRUE(d.Parse(text));
  EXPECT_EQ(d.GetList("list")->Count(), 50000);
  // Numbers beyond the range of a double, too large or too small, read as 0 and do not abort the
  // parse.
  EXPECT_EQ(d.GetInteger("huge"), 0);
  EXPECT_EQ(d.GetDouble("hugef"), 0.0);
  EXPECT_EQ(d.GetInteger("tiny"), 0);

  std::string xml = "<r>";
  for (int i = 0; i < 20000; ++i) xml += "<i v=\"" + std::to_string(i) + "\"/>";
  xml += "</r>";
  TIEDictionary x;
  ASSERT_TRUE(x.Parse(xml));
  EXPECT_EQ(x.GetDictionary("r")->GetDictionary("#content")->GetList("i")->Count(), 20000);
}

TEST(DictionaryParse, FixturesFromDisk) {
  const std::string dir = std::string(PIXMORA_TESTS_DIR) + "/data/dictionary/";
  auto read = [&](const std::string& name) {
    // Binary mode hands the bytes to the parser unchanged.
    std::ifstream f(dir + name, std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  TIEDictionary xmp;
  ASSERT_TRUE(xmp.Parse(read("xmp-packet.xml")));
  EXPECT_EQ(xmp.GetString("xmp:CreatorTool", true), "Pixmora");
  EXPECT_EQ(xmp.GetInteger("tiff:Orientation", true), 6);
  EXPECT_EQ(xmp.GetString("dc:title", true), "Grüße");

  TIEDictionary bad;
  // Parse reports the failure, yet the entry read before the cut remains usable.
  EXPECT_FALSE(bad.Parse(read("truncated-json.json")));
  EXPECT_EQ(bad.GetString("name"), "kept");
}
