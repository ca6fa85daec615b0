/*
 * Checks the stream helpers by comparing exact bytes: stored strings, string lists and fonts, line
 * and guarded writes, stream copying, a growable byte array, and the ASCII85, run-length and
 * Base64 encoders. A typical layout test saves into a memory stream, compares its contents with
 * hand-written bytes, rewinds it and loads the value back. Damaged input is built directly as
 * bytes and must give either a defined result or an EIEException. Encoder output is compared with
 * known text, with a small decoder kept here, or with Ghostscript and the base64 tool, so those
 * two programs must be installed. Tests share no state; each builds its own streams.
 */
#include "core/stream_io.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/ie_streams.h"
#include "platform/rtl/string_list.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace pixtest;

// Copies the whole stream from its first byte, whatever the current position, so it can be called
// right after a save without rewinding.
Bytes Contents(TMemoryStream& ms) {
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  return Bytes(p, p + ms.Size());
}

// Replaces the old contents and rewinds, so that the next load starts at the first byte. The
// returned pointer is the caller's own stream; no ownership moves.
TMemoryStream* Fill(TMemoryStream& ms, const Bytes& b) {
  ms.Clear();
  ms.WriteBuffer(b.data(), int64_t(b.size()));
  ms.SetPosition(0);
  return &ms;
}

Bytes Str(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A stream that accepts at most `room` bytes in all.
class TLimitedStream : public TMemoryStream {
public:
  explicit TLimitedStream(int64_t room) : fRoom(room) {}
  // Returns the shortened count instead of raising, which is how a full disk looks to the code
  // under test. With room 5, writing 3 bytes leaves 2, and a following write of 4 stores and
  // returns 2.
  int64_t Write(const void* b, int64_t c) override {
    const int64_t n = std::min(c, fRoom);
    // A negative count must not add room, so the subtraction is held at zero or more.
    fRoom -= std::max<int64_t>(n, 0);
    return TMemoryStream::Write(b, n);
  }

private:
  // Bytes still accepted; it counts down over the life of the stream and is not restored by Clear.
  int64_t fRoom;
};

// ---- layouts ----

TEST(StreamLayouts, StringsAreByteExact) {
  TMemoryStream ms;
  IESaveAnsiStringToStream(&ms, "IEPREVS");
  // The count is a four-byte integer, low byte first, and no terminator follows the text.
  EXPECT_EQ(Contents(ms), Cat({{7, 0, 0, 0}, Str("IEPREVS")}));

  ms.Clear();
  IESaveUnicodeStringToStream(&ms, "IEPREVS");
  Bytes utf16;
  for (char c : std::string("IEPREVS"))
    utf16.insert(utf16.end(), {uint8_t(c), 0});
  // The count is in units, not bytes: 7 stands before a payload of 14 bytes.
  EXPECT_EQ(Contents(ms), Cat({{7, 0, 0, 0}, utf16}));

  // Non-ASCII: "é" is one unit, U+1F600 a surrogate pair; the count is in UTF-16 units.
  ms.Clear();
  IESaveWideStringToStream(&ms, "\xC3\xA9\xF0\x9F\x98\x80");
  // U+1F600 less 0x10000 is 0xF600; its upper ten bits give 0xD83D and its lower ten 0xDE00, each
  // stored low byte first. With 0x00E9 that makes three units.
  EXPECT_EQ(Contents(ms), Bytes({3, 0, 0, 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}));
  ms.SetPosition(0);
  std::string back;
  IELoadStringFromStream(&ms, back);
  EXPECT_EQ(back, "\xC3\xA9\xF0\x9F\x98\x80");

  for (auto save : {IESaveAnsiStringToStream, IESaveUnicodeStringToStream}) {
    ms.Clear();
    save(&ms, "");
    EXPECT_EQ(Contents(ms), Bytes({0, 0, 0, 0}));
  }
}

TEST(StreamLayouts, StringsRoundTripAndAnsiBytesStayBytes) {
  // The explicit length is needed because the literal begins with a zero byte, where a plain
  // conversion would stop.
  const std::string binary("\x00\xFF\x80 text\r\n", 9);
  // The letter e is written as \x65 because a bare e after \x9F would be read as another hex digit
  // of that escape.
  const std::string text = "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9D\x84\x9E";
  TMemoryStream ms;
  IESaveAnsiStringToStream(&ms, binary);
  IESaveUnicodeStringToStream(&ms, text);
  IESaveWideStringToStream(&ms, "");
  ms.SetPosition(0);
  // The old value in w shows that loading an empty string overwrites the target rather than
  // leaving it alone.
  std::string a, u, w = "old";
  IELoadAnsiStringFromStream(&ms, a);
  IELoadWideStringFromStream(&ms, u);
  IELoadUnicodeStringFromStream(&ms, w);
  EXPECT_EQ(a, binary);
  EXPECT_EQ(u, text);
  EXPECT_EQ(w, "");
  // Three strings were read one after another, so ending exactly at the size shows that none of
  // the loads took too few or too many bytes.
  EXPECT_EQ(ms.Position(), ms.Size());
}

TEST(StreamLayouts, IllFormedTextBecomesReplacementCharacters) {
  // The number of replacement characters matters too. A valid start that is cut short, such as E2
  // 82, becomes one, while bytes that cannot form a valid sequence, such as C0 AF, become one
  // each.
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string units;
  } cases[] = {
      {"stray continuation", "a\x80z", u"a\uFFFDz"},
      {"cut short at the end", "a\xE2\x82", u"a\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    TMemoryStream ms;
    IESaveUnicodeStringToStream(&ms, c.utf8);
    ms.SetPosition(0);
    int32_t n = 0;
    ms.ReadBuffer(&n, 4);
    // The lengths must agree before the payload is read, since the buffer below is sized from the
    // expected text.
    ASSERT_EQ(size_t(n), c.units.size()) << c.what;
    std::u16string got(c.units.size(), u'\0');
    ms.ReadBuffer(got.data(), int64_t(got.size() * 2));
    EXPECT_EQ(got, c.units) << c.what;
  }
  // Lone surrogates in a stored string read back as U+FFFD, pairs as one character.
  TMemoryStream ms;
  // The four units are a low surrogate with no high one before it, the letter A, a high surrogate
  // followed by another high one, and a high surrogate at the end.
  Fill(ms, {4, 0, 0, 0, 0x00, 0xDC, 0x41, 0x00, 0x3D, 0xD8, 0x3D, 0xD8});
  std::string s;
  IELoadUnicodeStringFromStream(&ms, s);
  // The literal is split before the A, which would otherwise be taken as a hex digit of \xBD.
  EXPECT_EQ(s, "\xEF\xBF\xBD"
               "A\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(StreamLayouts, DamagedCountsNeverAllocateBeyondTheStream) {
  using Loader = void (*)(TStream*, std::string&);
  // An empty stream counts as an empty string, but a count field cut in the middle raises. Zero
  // and negative counts give an empty string and leave the position at 4, with the x unread. For
  // raising cases, result and endPos are placeholders that are not compared.
  struct Case {
    const char* what;
    Bytes data;
    bool raises;
    std::string result;
    int64_t endPos;
  } cases[] = {
      {"empty stream", {}, false, "", 0},
      {"partial count field", {2, 0}, true, "", 0},
      {"zero count", {0, 0, 0, 0, 'x'}, false, "", 4},
      {"negative count reads no payload", {0xFF, 0xFF, 0xFF, 0xFF, 'x'}, false, "", 4},
      {"most negative count", {0, 0, 0, 0x80, 'x'}, false, "", 4},
      {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}, true, "", 0},
      {"truncated payload", {5, 0, 0, 0, 'a', 'b'}, true, "", 0},
  };
  for (Loader load : {Loader(IELoadAnsiStringFromStream), Loader(IELoadUnicodeStringFromStream)}) {
    for (const auto& c : cases) {
      TMemoryStream ms;
      Fill(ms, c.data);
      std::string s = "old";
      if (c.raises) {
        // A try block is used instead of EXPECT_THROW so that the message can be checked as well
        // as the type.
        try {
          load(&ms, s);
          ADD_FAILURE() << c.what;
        } catch (const EIEException& e) {
          EXPECT_NE(std::string(e.what()).find("File stream is corrupt"), std::string::npos) << e.what();
        }
      } else {
        load(&ms, s);
        EXPECT_EQ(s, c.result) << c.what;
        EXPECT_EQ(ms.Position(), c.endPos) << c.what;
      }
    }
  }
}

TEST(StreamLayouts, StringListsRoundTripAndTakeDamage) {
  TStringList list;
  list.Add("one");
  list.Add("");
  list.Add("gr\xC3\xBC\xC3\x9F");
  TMemoryStream ms;
  IESaveStringListToStream(&ms, &list);
  // A list is its item count followed by each item as a counted byte string. The last item counts
  // 6 because its two non-ASCII letters take two bytes each in UTF-8.
  EXPECT_EQ(Contents(ms),
            Cat({{3, 0, 0, 0, 3, 0, 0, 0}, Str("one"), {0, 0, 0, 0, 6, 0, 0, 0}, Str("gr\xC3\xBC\xC3\x9F")}));
  TStringList back;
  back.Add("cleared first");
  ms.SetPosition(0);
  IELoadStringListFromStream(&ms, &back);
  // Stops the test on a wrong count, so that the loop does not index past the loaded items.
  ASSERT_EQ(back.Count(), 3);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(back.Strings(i), list.Strings(i));

  // An item written by a Windows-1252 system ("café", "€") is not UTF-8: it is taken as 1252.
  Fill(ms, {2, 0, 0, 0, 4, 0, 0, 0, 'c', 'a', 'f', 0xE9, 1, 0, 0, 0, 0x80});
  // Neither item can pass as UTF-8: 0xE9 opens a three-byte sequence that does not follow, and
  // 0x80 cannot start a character.
  IELoadStringListFromStream(&ms, &back);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Strings(0), "caf\xC3\xA9");
  EXPECT_EQ(back.Strings(1), "\xE2\x82\xAC");

  // A count of -1 gives an empty list without raising, and the two items from the previous load
  // must be gone.
  Fill(ms, {0xFF, 0xFF, 0xFF, 0xFF});
  IELoadStringListFromStream(&ms, &back);
  EXPECT_EQ(back.Count(), 0);
  // The count claims 0x40000000 items, over a thousand million, while four bytes remain, so the
  // load must fail.
  Fill(ms, {0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0});
  EXPECT_THROW(IELoadStringListFromStream(&ms, &back), EIEException);
}

TEST(StreamLayouts, FontRecord) {
  TIEFontDesc arial;
  arial.Name = "Arial";
  arial.Charset = ANSI_CHARSET;
  arial.Color = clBlack;
  arial.Height = -13;
  arial.Style = TFontStyles{fsBold, fsItalic};
  TMemoryStream ms;
  IESaveFontToStream(&ms, arial);
  Bytes name;
  for (char c : std::string("Arial"))
    name.insert(name.end(), {uint8_t(c), 0});
  // After the name come one byte of charset, four of colour, four of height and one of style.
  // Height -13 is stored as F3 FF FF FF, and the two styles set bits 0 and 1, giving 03.
  EXPECT_EQ(Contents(ms), Cat({{5, 0, 0, 0}, name, {0x00, 0, 0, 0, 0, 0xF3, 0xFF, 0xFF, 0xFF, 0x03}}));
  EXPECT_EQ(ms.Size(), 4 + 2 * 5 + 10);

  TIEFontDesc other;
  other.Name = "Sans \xF0\x9F\x98\x80";
  other.Charset = 238;
  other.Color = 0x00123456;
  other.Height = 40;
  other.Style = TFontStyles{fsUnderline, fsStrikeOut};
  ms.Clear();
  IESaveFontToStream(&ms, other);
  // Two records stand back to back, so the second loads correctly only if the first load stops
  // exactly at its own end.
  IESaveFontToStream(&ms, arial);
  ms.SetPosition(0);
  TIEFontDesc a, b;
  IELoadFontFromStream(&ms, a);
  IELoadFontFromStream(&ms, b);
  EXPECT_EQ(a, other);
  EXPECT_EQ(b, arial);

  // A record cut anywhere, even before its first byte, is a read error; the font stays as it was.
  ms.Clear();
  IESaveFontToStream(&ms, arial);
  const Bytes whole = Contents(ms);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    TMemoryStream part;
    part.WriteBuffer(whole.data(), int64_t(cut));
    part.SetPosition(0);
    // The font starts with values that differ from the stored ones, so even one field assigned
    // before the failure would show.
    TIEFontDesc f = other;
    EXPECT_THROW(IELoadFontFromStream(&part, f), EIEException) << cut;
    EXPECT_EQ(f, other) << cut;
  }
  // Past the name, the fields are read whole or the stream's own read error is raised.
  TMemoryStream fieldsCut;
  fieldsCut.WriteBuffer(whole.data(), int64_t(whole.size()) - 1);
  fieldsCut.SetPosition(0);
  // Only the last byte is missing, so the name loads and the failure comes from the fixed fields.
  // Its message differs from the corrupt-stream text raised for damaged strings.
  try {
    IELoadFontFromStream(&fieldsCut, a);
    ADD_FAILURE() << "a cut font record was read";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

// ---- writes and copy ----

TEST(StreamWrites, SafeWriteReportsShortWritesThroughTheFlag) {
  // The first write uses 3 of the 5 bytes of room. The second offers 4 where 2 fit, and the short
  // result sets the flag without an exception.
  TLimitedStream s(5);
  bool aborting = false;
  IESafeStreamWrite(&s, aborting, "abc", 3);
  EXPECT_FALSE(aborting);
  IESafeStreamWrite(&s, aborting, "defg", 4);
  EXPECT_TRUE(aborting);
  TMemoryStream ok;
  IESafeStreamWrite(&ok, aborting, "x", 1);
  EXPECT_TRUE(aborting); // never reset by a later success

  IEStreamWriteLine(&ok, "%!PS");
  IEStreamWriteLine(&ok, "");
  // The leading x is left from the guarded write above. An empty line still writes its CR LF.
  EXPECT_EQ(Contents(ok), Str("x%!PS\r\n\r\n"));
}

TEST(StreamCopy, CountsAndProgress) {
  // A count of 0 ignores startPos and copies from the beginning; a positive count starts at the
  // current position. From 600 in a stream of 1000, asking for 5000 therefore copies 400.
  struct Case {
    const char* what;
    int64_t size;
    int64_t startPos;
    int64_t count;
    int64_t copied;
    std::vector<int32_t> reports;
  } cases[] = {
      {"count 0 copies all from the start", 1000, 600, 0, 1000, {}},
      {"count past the end is cut", 1000, 600, 5000, 400, {}},
      {"negative count copies nothing", 1000, 0, -5, 0, {}},
      {"25 MB reports 0, 50, 100", 25 << 20, 0, 0, 25 << 20, {0, 50, 100}},
      {"9 MB reports nothing", 9 << 20, 0, 0, 9 << 20, {}},
  };
  for (const auto& c : cases) {
    TMemoryStream src;
    src.SetSize(c.size);
    auto* p = static_cast<uint8_t*>(src.Memory());
    // The term i * 31 alone repeats every 256 bytes. Adding i >> 10 makes neighbouring stretches
    // of 1024 bytes differ, so a block copied from the wrong place can be noticed.
    for (int64_t i = 0; i < c.size; ++i)
      p[i] = uint8_t(i * 31 + (i >> 10));
    src.SetPosition(c.startPos);
    TMemoryStream dst;
    std::vector<int32_t> reports;
    TObject sender;
    TObject* seen = nullptr;
    auto onProgress = [&](TObject* s, int32_t per) {
      seen = s;
      reports.push_back(per);
    };
    EXPECT_EQ(CopyStreamWithProgress(&dst, &src, &sender, onProgress, c.count), c.copied) << c.what;
    // The size must be right before memcmp reads that many bytes from the destination.
    ASSERT_EQ(dst.Size(), c.copied) << c.what;
    const int64_t from = c.count == 0 ? 0 : c.startPos;
    if (c.copied > 0) {
      EXPECT_EQ(0, memcmp(dst.Memory(), p + from, size_t(c.copied))) << c.what;
    }
    EXPECT_EQ(reports, c.reports) << c.what;
    // The sender can be checked only when a report was made; otherwise seen is still null.
    if (!reports.empty()) {
      EXPECT_EQ(seen, &sender);
    }
  }
}

TEST(StreamCopy, ShortWriteRaises) {
  TMemoryStream src;
  src.SetSize(100);
  // The destination takes 10 of the 100 bytes. Unlike the guarded write, which sets a flag, the
  // copy raises on a short write.
  TLimitedStream dst(10);
  EXPECT_THROW(CopyStreamWithProgress(&dst, &src, nullptr, {}, 0), EIEException);
}

// ---- byte array ----

TEST(ByteArray, GrowsAndShrinksInBlockSteps) {
  TIEByteArray a(1024);
  EXPECT_EQ(a.RSize(), 1024);
  for (int i = 0; i < 1024; ++i)
    a.AddByte(uint8_t(i));
  EXPECT_EQ(a.RSize(), 1024);
  a.AddByte(7);
  EXPECT_EQ(a.Size(), 1025);
  // Growth sets the capacity to the new size plus one block: 1025 + 1024 = 2049.
  EXPECT_EQ(a.RSize(), 2049);
  EXPECT_EQ(a.Data[1000], uint8_t(1000));
  EXPECT_EQ(a.Data[1024], 7);
  a.SetSize(1025); // 1025 is not below 2049 - 1024: the block stays
  EXPECT_EQ(a.RSize(), 2049);
  // Now 1024 is below 2049 - 1024 = 1025, so the block is refitted to 1024 + 1024 = 2048. The
  // later size of 10 gives 1034 in the same way, and the bytes kept must survive the move.
  a.SetSize(1024);
  EXPECT_EQ(a.RSize(), 2048);
  a.SetSize(10);
  EXPECT_EQ(a.RSize(), 1034);
  EXPECT_EQ(a.Data[9], 9);
  a.Clear();
  EXPECT_EQ(a.Size(), 0);
  EXPECT_EQ(a.RSize(), 1024);
  EXPECT_NE(a.Data, nullptr);
  EXPECT_THROW(a.SetSize(-1), EIEException);
  // Adding a block to this size would overflow a signed 64-bit integer, so the request must be
  // refused.
  EXPECT_THROW(a.SetSize(INT64_MAX), EIEException);

  // With a block of 0 there is no spare capacity: the array still has a valid pointer, and adding
  // one byte gives a capacity of exactly 1.
  TIEByteArray zero(0);
  EXPECT_NE(zero.Data, nullptr);
  zero.AddByte(1);
  EXPECT_EQ(zero.RSize(), 1);
}

TEST(ByteArray, AppendFromStreamTakesWhatArrives) {
  TMemoryStream ms;
  Fill(ms, Str("0123456789"));
  // The small block forces the array to grow while appending: one byte is held, and four more
  // exceed the capacity of 4.
  TIEByteArray a(4);
  a.AddByte('>');
  EXPECT_EQ(a.AppendFromStream(&ms, 4), 4);
  EXPECT_EQ(a.AppendFromStream(&ms, 1000000000), 6); // never more than the stream holds
  EXPECT_EQ(a.AppendFromStream(&ms, 5), 0);
  EXPECT_EQ(a.AppendFromStream(&ms, -5), 0);
  ASSERT_EQ(a.Size(), 11);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a.Data), 11), ">0123456789");
}

// ---- encoders ----

std::string A85(const Bytes& in, int32_t* total = nullptr) {
  // The encoder gets no capacity, so the buffer is sized from the bound beforehand. It advances
  // both pointers by reference; the checks below require that all input was consumed and that the
  // returned count equals the bytes written.
  std::string out(size_t(IEASCII85EncodeBound(int64_t(in.size()))), '\0');
  const uint8_t* ip = in.data();
  auto* op = reinterpret_cast<uint8_t*>(out.data());
  int32_t t = 0;
  const int32_t n = IEASCII85EncodeBuffer(ip, int32_t(in.size()), op, t);
  EXPECT_EQ(ip, in.data() + in.size());
  EXPECT_EQ(reinterpret_cast<char*>(op) - out.data(), n);
  if (total) *total = t;
  out.resize(size_t(n));
  return out;
}

TEST(ASCII85, GroupsAndLines) {
  // A group of n bytes, n below 4, is padded with zeros and gives n + 1 characters. For M the
  // value is 0x4D000000, whose first base-85 digits are 24 and 63; adding 33 gives 9 and a
  // backquote. The short form z applies to four zero bytes, not to three.
  struct Case {
    Bytes in;
    std::string out;
  } groups[] = {
      {{0, 0, 0, 0}, "z"},
      {{0}, "!!"},
      {{'M', 'a', 'n', ' '}, "9jqo^"},
      {{'M'}, "9`"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "s8W-!"},
      {{0, 0, 0}, "!!!!"},
  };
  for (const auto& c : groups) {
    uint8_t out[5];
    const uint8_t* ip = c.in.data();
    uint8_t* op = out;
    const int32_t n = IEASCII85EncodeGroup(ip, int32_t(c.in.size()), op);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(n)), c.out);
    EXPECT_EQ(op - out, n);
  }
  int32_t total = 0;
  std::string groups60;
  for (int i = 0; i < 15; ++i)
    groups60 += "5s[e&";
  EXPECT_EQ(A85(Bytes(60, 'A'), &total), groups60 + "\r\n~>\r\n");
  // The total counts encoded characters without line ends or the end marker: 15 groups of 5 make
  // 75.
  EXPECT_EQ(total, 75);
  EXPECT_EQ(A85({}, &total), "~>\r\n");
  EXPECT_EQ(total, 0);
  // Lines end after the group that reaches 75 characters: 16 groups give 80.
  const std::string text = A85(Bytes(64 + 4, 0x41));
  // The 68 input bytes make 17 groups; the first 15 fill the line to 75 characters.
  EXPECT_EQ(text.find("\r\n"), 75u);
}

Bytes RLE(const Bytes& in) {
  Bytes out(size_t(IERunLengthEncodeBound(int64_t(in.size()))));
  const int32_t n = IERunLengthEncode(in.data(), int32_t(in.size()), out.data());
  EXPECT_LE(n, int64_t(out.size()));
  out.resize(size_t(n));
  return out;
}

// A reference decoder of the RunLengthDecode format.
Bytes UnRLE(const Bytes& in) {
  Bytes out;
  size_t i = 0;
  // A length byte below 128 is followed by that many bytes plus one to copy; one above 128 repeats
  // the next byte 257 - len times, so 0xFF means 2 and 0x81 means 128. The value 128 ends the
  // data. Input must be well formed, with each length followed by its data.
  while (i < in.size() && in[i] != 128) {
    const int len = in[i++];
    if (len < 128) {
      out.insert(out.end(), in.begin() + long(i), in.begin() + long(i) + len + 1);
      i += size_t(len) + 1;
    } else {
      out.insert(out.end(), size_t(257 - len), in[i++]);
    }
  }
  return out;
}

TEST(RunLength, KnownOutputsBoundAndRoundTrip) {
  // The literal takes A, B and the first C, and the two remaining C bytes become a run.
  EXPECT_EQ(RLE(Str("ABCCC")), Bytes({0x02, 'A', 'B', 'C', 0xFF, 'C', 0x80}));
  // A run holds at most 128 bytes, so 200 splits into 128 and 72: 257 - 0x81 and 257 - 0xB9.
  EXPECT_EQ(RLE(Bytes(200, 'x')), Bytes({0x81, 'x', 0xB9, 'x', 0x80}));
  EXPECT_EQ(RLE({}), Bytes({0x80}));
  EXPECT_EQ(RLE(Str("A")), Bytes({0x00, 'A', 0x80}));

  // Pairs after a literal are the worst case: the literal takes the first byte of each pair.
  Bytes pairs = {'A'};
  for (int i = 0; i < 300; ++i)
    pairs.insert(pairs.end(), {uint8_t('B' + i % 2), uint8_t('B' + i % 2)});
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 gen(42);
  Bytes random(5000), smallAlphabet(5000);
  for (auto& b : random)
    b = uint8_t(gen());
  for (auto& b : smallAlphabet)
    b = uint8_t(gen() % 3);
  // Lengths 129 and 257 each leave a single byte after full runs of 128.
  for (const Bytes& in : {pairs, random, smallAlphabet, Bytes(129, 7), Bytes(257, 7), Str("ABB")}) {
    const Bytes enc = RLE(in); // RLE checks the bound
    EXPECT_EQ(UnRLE(enc), in);
  }
}

TEST(Encoders, RunLengthThenASCII85DecodesThroughGhostscript) {
  TTempDir dir("pixmora-streamio");
  ASSERT_TRUE(dir.Ok());
  std::mt19937 gen(7);
  Bytes data;
  // Every third block is one repeated byte; the others draw from 4 values or from all 256, so runs
  // and literals of many lengths meet.
  for (int block = 0; block < 40; ++block) {
    const int len = int(gen() % 300);
    if (block % 3 == 0)
      data.insert(data.end(), size_t(len), uint8_t(gen()));
    else
      for (int i = 0; i < len; ++i)
        data.push_back(uint8_t(gen() % (block % 2 ? 4 : 256)));
  }
  data.insert(data.end(), {0, 0, 0, 0, 0, 0, 0, 0}); // a "z" group on the way
  const Bytes rle = RLE(data);
  const std::string a85 = A85(rle);
  // The encoded data stands in the program itself, right after the loop. currentfile feeds it
  // through both filters, and the loop writes each decoded byte to standard output until read
  // reports the end.
  const std::string program =
      "/o (%stdout) (w) file def /f currentfile /ASCII85Decode filter /RunLengthDecode filter def "
      "{ f read { o exch write } { exit } ifelse } loop\n" +
      a85 + "o flushfile\n";
  ASSERT_TRUE(WriteFileText(dir.File("decode.ps"), program));
  ASSERT_TRUE(ToolAvailable("gs", "ghostscript"));
  // The -q option matters because standard output is compared byte for byte, and a startup banner
  // would spoil it.
  const TToolResult r =
      RunTool({"gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-q", "-sDEVICE=nullpage", dir.File("decode.ps")});
  ASSERT_TRUE(Succeeded(r));
  EXPECT_EQ(Bytes(r.Out.begin(), r.Out.end()), data);
}

std::string Base64(const Bytes& in, int32_t lineLength) {
  TMemoryStream src, dst;
  Fill(src, in);
  IEEncodeBase64Stream(&src, &dst, lineLength);
  const Bytes out = Contents(dst);
  return std::string(out.begin(), out.end());
}

Bytes Unbase64(const std::string& text) {
  TMemoryStream src, dst;
  Fill(src, Str(text));
  IEDecodeBase64Stream(&src, &dst);
  return Contents(dst);
}

TEST(Base64, LinesPaddingAndDecoding) {
  // A line ends after the four-character group that reaches the limit, so 10 gives lines of 12 and
  // 0 puts each group on its own line. Non-empty output ends with CR LF; empty input gives
  // nothing. Each row is also decoded back.
  struct Case {
    Bytes in;
    int32_t lineLength;
    std::string text;
  } cases[] = {
      {Str("Man"), 76, "TWFu\r\n"},
      {Str("Ma"), 76, "TWE=\r\n"},
      {Str("M"), 76, "TQ==\r\n"},
      {{}, 76, ""},
      {Str("abcdefghi"), 0, "YWJj\r\nZGVm\r\nZ2hp\r\n"},
      {Str("abcdefghijklmnop"), 10, "YWJjZGVmZ2hp\r\namtsbW5vcA==\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64(c.in, c.lineLength), c.text);
    EXPECT_EQ(Unbase64(c.text), c.in);
  }
  // Blanks and line ends anywhere are skipped; text cut short still yields what it completes.
  EXPECT_EQ(Unbase64(" TW\r\nFu\b TW\nE=  \r\n"), Str("ManMa"));
  // Without padding, three characters carry 18 bits and give two whole bytes, two carry 12 and
  // give one, and a single one carries 6 and gives none.
  EXPECT_EQ(Unbase64("TWFuTWE"), Str("ManMa"));
  EXPECT_EQ(Unbase64("TQ"), Str("M"));
  EXPECT_EQ(Unbase64("T"), Bytes());
  // Characters outside the alphabet count as zero and cause no harm.
  EXPECT_EQ(Unbase64("\xFF\xFF\xFF\xFF").size(), 3u);
}

TEST(Base64, MatchesTheBase64Tool) {
  TTempDir dir("pixmora-streamio");
  ASSERT_TRUE(dir.Ok());
  std::mt19937 gen(3);
  // Sizes 56, 57 and 58 surround one full line, since 57 bytes encode to exactly 76 characters.
  for (size_t size :
       {size_t(1), size_t(2), size_t(3), size_t(56), size_t(57), size_t(58), size_t(1000), size_t(70000)}) {
    Bytes data(size);
    for (auto& b : data)
      b = uint8_t(gen());
    ASSERT_TRUE(WriteFileBytes(dir.File("in.bin"), data));
    const TToolResult r = RunTool({"base64", "-w", "76", dir.File("in.bin")});
    ASSERT_TRUE(Succeeded(r)) << "base64 (coreutils) is needed: run scripts/setup.sh";
    // The tool ends lines with LF while the encoder writes CR LF, so its output is converted
    // before comparing.
    std::string expected;
    for (char c : r.Out)
      expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string ours = Base64(data, 76);
    EXPECT_EQ(ours, expected) << size;
    EXPECT_EQ(Unbase64(ours), data) << size;
  }
}

} // namespace
