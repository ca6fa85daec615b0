#pragma once
// The PDF object model our PDF writer assembles documents from: integers, reals, booleans,
// strings, names, arrays, dictionaries, streams and indirect references, each serialised by
// Write exactly as PDF 1.4 wants it (reals with "." and two decimals whatever the locale, names
// and strings escaped). Also the conversion of dates to the PDF date text.
//
// Ownership: an array owns its items and a dictionary its values, except objects whose DontFree
// is set (those belong to someone else and outlive the container). A stream owns its dictionary
// and its cache file.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/sysutils.h"

class TStream;
class TIETemporaryFileStream;

class TIEPDFObject {
public:
  virtual ~TIEPDFObject() = default;
  // Stores the output position in Position, then writes the object at it.
  virtual void Write(TStream* Stream) = 0;

  int32_t Index = 0;    // object number once registered as an indirect object; 0 for direct objects
  int64_t Position = 0; // byte offset in the output (64-bit: documents may pass 2 GB)
  bool DontFree = false;
};

// A list of objects that owns those whose DontFree is clear.
class TIEPDFObjectOwner {
public:
  TIEPDFObjectOwner() = default;
  TIEPDFObjectOwner(const TIEPDFObjectOwner&) = delete;
  TIEPDFObjectOwner& operator=(const TIEPDFObjectOwner&) = delete;
  ~TIEPDFObjectOwner();
  // Takes Obj (released again at destruction when its DontFree is set).
  TIEPDFObject* Keep(std::unique_ptr<TIEPDFObject> Obj);
  // Gives up Obj's ownership when DontFree is set, or frees it now.
  void Drop(TIEPDFObject* Obj);

private:
  std::vector<std::unique_ptr<TIEPDFObject>> fObjects;
};

class TIEPDFRefObject : public TIEPDFObject {
public:
  TIEPDFRefObject(int32_t ObjNumber, int32_t GenNumber) : ObjectNumber(ObjNumber), GenerationNumber(GenNumber) {}
  void Write(TStream* Stream) override;
  int32_t ObjectNumber;
  int32_t GenerationNumber;
};

class TIEPDFIntegerObject : public TIEPDFObject {
public:
  explicit TIEPDFIntegerObject(int64_t vv) : Value(vv) {}
  void Write(TStream* Stream) override;
  int64_t Value;
};

class TIEPDFRealObject : public TIEPDFObject {
public:
  explicit TIEPDFRealObject(double vv) : Value(vv) {}
  void Write(TStream* Stream) override;
  double Value;
};

class TIEPDFBooleanObject : public TIEPDFObject {
public:
  explicit TIEPDFBooleanObject(bool vv) : Value(vv) {}
  void Write(TStream* Stream) override;
  bool Value;
};

class TIEPDFStringObject : public TIEPDFObject {
public:
  explicit TIEPDFStringObject(std::string vv) : Value(std::move(vv)) {}
  void Write(TStream* Stream) override;
  std::string Value;
};

class TIEPDFNameObject : public TIEPDFObject {
public:
  explicit TIEPDFNameObject(std::string vv) : Value(std::move(vv)) {}
  void Write(TStream* Stream) override;
  std::string Value;
};

class TIEPDFArrayObject : public TIEPDFObject {
public:
  void Write(TStream* Stream) override;
  TIEPDFObject* Add(std::unique_ptr<TIEPDFObject> Obj);
  const std::vector<TIEPDFObject*>& Items() const { return fItems; }

private:
  std::vector<TIEPDFObject*> fItems;
  TIEPDFObjectOwner fOwner;
};

class TIEPDFDictionaryObject : public TIEPDFObject {
public:
  void Write(TStream* Stream) override;
  TIEPDFObject* Add(const std::string& Key, std::unique_ptr<TIEPDFObject> Obj);
  TIEPDFObject* Insert(int32_t Pos, const std::string& Key, std::unique_ptr<TIEPDFObject> Obj);
  // Position of Key (compared case-insensitively), -1 when absent.
  int32_t IndexOf(const std::string& Key) const;
  // The value of Key, null when absent.
  TIEPDFObject* Get(const std::string& Key) const;
  void Replace(int32_t Pos, std::unique_ptr<TIEPDFObject> Obj);
  int32_t Count() const { return int32_t(fItems.size()); }

private:
  std::vector<std::pair<std::string, TIEPDFObject*>> fItems;
  TIEPDFObjectOwner fOwner;
};

class TIEPDFStreamObject : public TIEPDFObject {
public:
  TIEPDFStreamObject();
  TIEPDFStreamObject(const void* copydata, int64_t copylength);
  ~TIEPDFStreamObject() override;
  void Write(TStream* Stream) override;
  void AddContent(const void* data, int64_t datalen);
  void AddContent(const std::string& Text) { AddContent(Text.data(), int64_t(Text.size())); }
  // Moves the data to a temporary file (deleted with the object); called once.
  void FlushToCache();
  TIEPDFDictionaryObject* Dict() { return &dict; }
  const std::vector<uint8_t>& Data() const { return databuf; }
  int64_t DataLength() const;

private:
  std::vector<uint8_t> databuf;
  TIEPDFDictionaryObject dict;
  std::unique_ptr<TIETemporaryFileStream> cache;
  int64_t cacheLength = 0;
};

// Writes the bytes of S.
void IEPDFWriteText(TStream* Stream, const std::string& S);
// A real with two decimals, or the integer when it has no fraction (1 -> "1", 0.5 -> "0.50").
std::string IEPDFRealText(double Value);
// Always two decimals ("%.2f" with "."), as the content operators write reals.
std::string IEPDFFixed(double Value);
// "(" escaped text ")" and "/" escaped name.
std::string IEPDFStringText(const std::string& S);
std::string IEPDFNameText(const std::string& S);

// "D:YYYYMMDDHHmmSS" and the current zone as +HH'mm'; empty for a date of 0.
std::string DateTimeToPDFDate(TDateTime d);
// The current time zone: sign, hours and minutes; the separator "'" gives +01'00', any other +01:00.
std::string PDFTimeZoneSuffix(const std::string& Separator);
