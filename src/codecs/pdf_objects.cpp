// The PDF objects and their serialisation.
#include "codecs/pdf_objects.h"

#include <cmath>
#include <ctime>

#include "core/assert.h"
#include "core/ie_streams.h"
#include "core/stream_io.h"
#include "core/string_helpers.h"
#include "platform/rtl/streams.h"

// ---- Text helpers ----

void IEPDFWriteText(TStream* Stream, const std::string& S) {
  if (!S.empty()) Stream->WriteBuffer(S.data(), int64_t(S.size()));
}

std::string IEPDFFixed(double Value) {
  std::string s = IEFormatInvariant("%.2f", {Value});
  // A value that rounds to zero keeps no sign: "-0.00" would be valid but noisy.
  if (s == "-0.00") s = "0.00";
  return s;
}

std::string IEPDFRealText(double Value) {
  // Whole numbers are written without decimals, others with two: 12.0 gives "12" and 12.5 gives
  // "12.50". The limit keeps the cast within the range of a 64-bit integer, and larger values take
  // the fixed format.
  if (Value == std::trunc(Value) && std::fabs(Value) < 9.0e18) return std::to_string(int64_t(Value));
  return IEPDFFixed(Value);
}

std::string IEPDFStringText(const std::string& S) {
  std::string r = "(";
  r.reserve(S.size() + 2);
  // Brackets and backslashes would end or alter the literal, and a reader may change raw line
  // ends, so these are escaped. For example, a(b) becomes (a\(b\)).
  for (const char c : S) {
    switch (c) {
    case '(': r += "\\("; break;
    case ')': r += "\\)"; break;
    case '\\': r += "\\\\"; break;
    case '\r': r += "\\r"; break;
    case '\b': r += "\\b"; break;
    case '\t': r += "\\t"; break;
    case '\n': r += "\\n"; break;
    case '\f': r += "\\f"; break;
    default: r += c;
    }
  }
  return r + ")";
}

std::string IEPDFNameText(const std::string& S) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r = "/";
  for (const char c : S) {
    // Plain char may be signed, so the byte is made unsigned first; otherwise a value above 127
    // would be negative and index outside kHex. A space, 32, becomes #20.
    const uint8_t b = uint8_t(c);
    if (b < 33 || b > 126) {
      r += '#';
      r += kHex[b >> 4];
      r += kHex[b & 15];
    } else {
      r += c;
    }
  }
  return r;
}

// ---- Ownership ----

TIEPDFObjectOwner::~TIEPDFObjectOwner() {
  // Objects marked DontFree belong to someone else. They are released here, before the vector's
  // own destructor deletes what is left.
  for (auto& o : fObjects)
    if (o && o->DontFree) (void)o.release();
}

TIEPDFObject* TIEPDFObjectOwner::Keep(std::unique_ptr<TIEPDFObject> Obj) {
  // The returned pointer stays valid when the vector grows, since only the unique_ptr moves and
  // not the object. Arrays and dictionaries rely on this for their item lists.
  fObjects.push_back(std::move(Obj));
  return fObjects.back().get();
}

void TIEPDFObjectOwner::Drop(TIEPDFObject* Obj) {
  for (auto it = fObjects.begin(); it != fObjects.end(); ++it) {
    if (it->get() != Obj) continue;
    // The flag must be read and the object released before erase, which would otherwise delete it.
    // A pointer that is not in the list changes nothing.
    if (Obj->DontFree) (void)it->release();
    fObjects.erase(it);
    return;
  }
}

// ---- Simple objects ----

void TIEPDFRefObject::Write(TStream* Stream) {
  Position = Stream->Position();
  // Writes only a reference, such as "12 0 R"; the object it points to is written elsewhere under
  // that number.
  IEPDFWriteText(Stream, std::to_string(ObjectNumber) + " " + std::to_string(GenerationNumber) + " R");
}

void TIEPDFIntegerObject::Write(TStream* Stream) {
  Position = Stream->Position();
  IEPDFWriteText(Stream, std::to_string(Value));
}

void TIEPDFRealObject::Write(TStream* Stream) {
  Position = Stream->Position();
  IEPDFWriteText(Stream, IEPDFRealText(Value));
}

void TIEPDFBooleanObject::Write(TStream* Stream) {
  Position = Stream->Position();
  IEPDFWriteText(Stream, Value ? "true" : "false");
}

void TIEPDFStringObject::Write(TStream* Stream) {
  Position = Stream->Position();
  IEPDFWriteText(Stream, IEPDFStringText(Value));
}

void TIEPDFNameObject::Write(TStream* Stream) {
  Position = Stream->Position();
  IEPDFWriteText(Stream, IEPDFNameText(Value));
}

// ---- Arrays and dictionaries ----

TIEPDFObject* TIEPDFArrayObject::Add(std::unique_ptr<TIEPDFObject> Obj) {
  // The owner holds the object while fItems keeps a plain pointer in writing order.
  TIEPDFObject* p = fOwner.Keep(std::move(Obj));
  fItems.push_back(p);
  return p;
}

void TIEPDFArrayObject::Write(TStream* Stream) {
  Position = Stream->Position();
  IEPDFWriteText(Stream, "[");
  for (TIEPDFObject* o : fItems) {
    o->Write(Stream);
    IEPDFWriteText(Stream, " ");
  }
  IEPDFWriteText(Stream, "]");
}

TIEPDFObject* TIEPDFDictionaryObject::Add(const std::string& Key, std::unique_ptr<TIEPDFObject> Obj) {
  return Insert(Count(), Key, std::move(Obj));
}

TIEPDFObject* TIEPDFDictionaryObject::Insert(int32_t Pos, const std::string& Key, std::unique_ptr<TIEPDFObject> Obj) {
  // Does not look for an existing key: a second entry with the same key would be written too,
  // while Get finds only the first. Replace is the way to change a value.
  TIEPDFObject* p = fOwner.Keep(std::move(Obj));
  // A position outside the list is moved to the nearest end, so insert never gets an invalid
  // iterator.
  if (Pos < 0) Pos = 0;
  if (Pos > Count()) Pos = Count();
  fItems.insert(fItems.begin() + Pos, {Key, p});
  return p;
}

int32_t TIEPDFDictionaryObject::IndexOf(const std::string& Key) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (SameText(fItems[i].first, Key)) return int32_t(i);
  return -1;
}

TIEPDFObject* TIEPDFDictionaryObject::Get(const std::string& Key) const {
  const int32_t i = IndexOf(Key);
  return i < 0 ? nullptr : fItems[size_t(i)].second;
}

void TIEPDFDictionaryObject::Replace(int32_t Pos, std::unique_ptr<TIEPDFObject> Obj) {
  IE_ASSERT(Pos >= 0 && Pos < Count());
  // The old value is destroyed unless it is marked DontFree, so pointers to it obtained from Get
  // must not be used afterwards. The key and its place in the order stay the same.
  fOwner.Drop(fItems[size_t(Pos)].second);
  fItems[size_t(Pos)].second = fOwner.Keep(std::move(Obj));
}

void TIEPDFDictionaryObject::Write(TStream* Stream) {
  Position = Stream->Position();
  IEPDFWriteText(Stream, "<< ");
  for (auto& [key, value] : fItems) {
    // The key is written as it stands, without the escaping of IEPDFNameText, so it must already
    // be a valid PDF name.
    IEPDFWriteText(Stream, "/" + key + " ");
    value->Write(Stream);
    IEPDFWriteText(Stream, "\n");
  }
  IEPDFWriteText(Stream, ">>");
}

// ---- Streams ----

TIEPDFStreamObject::TIEPDFStreamObject() {
  // A placeholder that makes Length the first entry; Write puts in the real size once the content
  // is complete.
  dict.Add("Length", std::make_unique<TIEPDFIntegerObject>(0));
}

TIEPDFStreamObject::TIEPDFStreamObject(const void* copydata, int64_t copylength) : TIEPDFStreamObject() {
  AddContent(copydata, copylength);
}

TIEPDFStreamObject::~TIEPDFStreamObject() = default;

void TIEPDFStreamObject::AddContent(const void* data, int64_t datalen) {
  if (datalen <= 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  databuf.insert(databuf.end(), p, p + datalen);
}

void TIEPDFStreamObject::FlushToCache() {
  // A stream can be flushed only once, after all its content has been added. Write then reads only
  // the cache, so bytes added later would stay in databuf and not be output.
  IE_ASSERT(!cache);
  cache = TIETemporaryFileStream::CreateUnique("", "", "");
  if (!databuf.empty()) cache->WriteBuffer(databuf.data(), int64_t(databuf.size()));
  cacheLength = int64_t(databuf.size());
  // Swapping with an empty vector gives the memory back; clear would keep the capacity allocated.
  std::vector<uint8_t>().swap(databuf);
}

int64_t TIEPDFStreamObject::DataLength() const {
  return cache ? cacheLength : int64_t(databuf.size());
}

void TIEPDFStreamObject::Write(TStream* Stream) {
  Position = Stream->Position();
  const int32_t at = dict.IndexOf("Length");
  // Length has to be current before the dictionary is written, because it precedes the data.
  // DataLength gives the same size whether the bytes are in memory or in the cache.
  if (at >= 0) dict.Replace(at, std::make_unique<TIEPDFIntegerObject>(DataLength()));
  dict.Write(Stream);
  IEPDFWriteText(Stream, "\nstream\n");
  if (cache) {
    // Writing left the cache positioned at its end, so it is rewound before copying.
    cache->SetPosition(0);
    if (cacheLength > 0) CopyStreamWithProgress(Stream, cache.get(), nullptr, nullptr, cacheLength);
  } else if (!databuf.empty()) {
    Stream->WriteBuffer(databuf.data(), int64_t(databuf.size()));
  }
  // The line break before endstream is not part of the data and is not counted in Length.
  IEPDFWriteText(Stream, "\nendstream");
}

// ---- Dates ----

std::string PDFTimeZoneSuffix(const std::string& Separator) {
  const time_t now = time(nullptr);
  struct tm local{};
  int64_t bias = 0; // minutes to add to local time to get UTC
  // The bias is the reverse of the system's offset: 19800 seconds east of UTC give -330 minutes,
  // which become +05'30'. If local time cannot be read, the bias stays 0 and the suffix is
  // +00'00'.
  if (localtime_r(&now, &local)) bias = -int64_t(local.tm_gmtoff) / 60;
  const std::string sign = bias > 0 ? "-" : "+";
  const int64_t a = bias < 0 ? -bias : bias;
  const std::string hh = IEFormatInvariant("%.2d", {a / 60});
  const std::string mm = IEFormatInvariant("%.2d", {a % 60});
  if (Separator == "'") return sign + hh + "'" + mm + "'";
  return sign + hh + ":" + mm;
}

std::string DateTimeToPDFDate(TDateTime d) {
  // Zero stands for no date and gives an empty string.
  if (d == 0) return {};
  uint16_t y, mo, day, h, mi, s, ms;
  DecodeDate(d, y, mo, day);
  DecodeTime(d, h, mi, s, ms);
  // Each field is padded with zeros to a fixed width, as the format has no separators: 5 March
  // 2020, 07:08:09 gives D:20200305070809, followed by the zone suffix.
  return IEFormatInvariant("D:%.4d%.2d%.2d%.2d%.2d%.2d",
                           {int64_t(y), int64_t(mo), int64_t(day), int64_t(h), int64_t(mi), int64_t(s)}) +
         PDFTimeZoneSuffix("'");
}
