// TVevozAdProc: data hidden in the pixels and password scrambling. Both work on the whole image
// outside the selection frame: the format check, the undo entry, the engine, Update, the finish.
#include <algorithm>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/message_words.h"
#include "platform/rtl/errors.h"
#include "processing/hidden_data.h"
#include "processing/pixel_scramble.h"
#include "components/vevozad_proc.h"

namespace {

const TIEPixelFormatSet kCarrier{ie24RGB};

// The image as a carrier: converted to ie24RGB when allowed; false when it cannot be had.
// The image as the carrier of hidden data. A write saves its entry before any conversion; a read
// saves one only for the conversion it makes, so that undo brings back the former format.
bool PrepareCarrier(TVevozAdProc& Proc, bool Write) {
  const bool prepared =
      Write ? Proc.PrepareForEdit(kCarrier, LookupMessageWord(IEMsg_WriteHiddenData), 107)
            : Proc.PrepareConverted(kCarrier, LookupMessageWord(IEMsg_ConvertTo24bit), 28);
  return prepared && Proc.IEBitmap()->PixelFormat() == ie24RGB;
}

void Scramble(TVevozAdProc& Proc, const TIEScrambleKey& Key, TIEEncryptionAlgorithm Algorithm,
              TMsgLanguageWords Word, int32_t OpID) {
  if (!Proc.PrepareIEBitmap(TIEPixelFormatSet{}, true)) return;
  Proc.SetProgressTask(ietProcessing);
  if (Proc.AutoUndo()) Proc.SaveUndo(LookupMessageWord(Word), ieuImage, true, OpID);
  _IEScrambleBitmap(Proc.IEBitmap(), Key, Algorithm, Proc.OnProgress, &Proc);
  Proc.Update();
  Proc.DoFinishWork();
}

// The key of a byte key or a password; derived before the image is touched, so that a refused
// key leaves neither a change nor an undo entry.
TIEScrambleKey KeyOf(std::span<const uint8_t> Passkey) {
  TIEScrambleKey key{};
  IEPasskeyToKey(Passkey, key);
  return key;
}

TIEScrambleKey KeyOf(const std::string& Password) {
  TIEScrambleKey key{};
  IEPasswordToKey(Password, key);
  return key;
}

} // namespace

int32_t TVevozAdProc::GetHiddenDataSpace() {
  if (!PrepareCarrier(*this, false)) return 0;
  return _IEHiddenDataSpace(fIEBitmap);
}

int32_t TVevozAdProc::WriteHiddenData(const void* data, int32_t count) {
  // Refused before the image is touched: nothing to store leaves no undo entry.
  if (count < -1 || (count > 0 && !data)) return 0;
  if (!PrepareCarrier(*this, true)) return 0;
  const int32_t stored = _IEWriteHiddenData(fIEBitmap, static_cast<const uint8_t*>(data), count);
  Update();
  DoFinishWork();
  return stored;
}

int32_t TVevozAdProc::WriteHiddenText(const std::string& text) {
  const int32_t count = int32_t(std::min<size_t>(text.size(), size_t(INT32_MAX)));
  return WriteHiddenData(text.data(), count);
}

int32_t TVevozAdProc::ReadHiddenData(void* data, int32_t maxlen) {
  if (!PrepareCarrier(*this, false)) return 0;
  const int32_t count = _IEReadHiddenData(fIEBitmap, static_cast<uint8_t*>(data), maxlen);
  DoFinishWork();
  return count;
}

std::string TVevozAdProc::ReadHiddenText() {
  const int32_t n = ReadHiddenData(nullptr, 0);
  if (n < 1) return {};
  std::string text(size_t(n), '\0');
  ReadHiddenData(text.data(), n);
  return text;
}

void TVevozAdProc::ClearHiddenText() {
  const int32_t n = GetHiddenDataSpace();
  const std::vector<uint8_t> zeros(static_cast<size_t>(n));
  WriteHiddenData(zeros.data(), n);
  WriteHiddenData(zeros.data(), 0);
  DoFinishWork();
}

void TVevozAdProc::Encrypt(const TIEScrambleKey& Key, TIEEncryptionAlgorithm Algorithm) {
  Scramble(*this, Key, Algorithm, IEMsg_Encrypt, 45);
}

void TVevozAdProc::Decrypt(const TIEScrambleKey& Key, TIEEncryptionAlgorithm Algorithm) {
  Scramble(*this, Key, Algorithm, IEMsg_Decrypt, 40);
}

void TVevozAdProc::Encrypt(std::span<const uint8_t> Passkey, TIEEncryptionAlgorithm Algorithm) {
  Encrypt(KeyOf(Passkey), Algorithm);
}

void TVevozAdProc::Decrypt(std::span<const uint8_t> Passkey, TIEEncryptionAlgorithm Algorithm) {
  Decrypt(KeyOf(Passkey), Algorithm);
}

void TVevozAdProc::Encrypt(const std::string& Passkey, TIEEncryptionAlgorithm Algorithm) {
  Encrypt(KeyOf(Passkey), Algorithm);
}

void TVevozAdProc::Decrypt(const std::string& Passkey, TIEEncryptionAlgorithm Algorithm) {
  Decrypt(KeyOf(Passkey), Algorithm);
}
