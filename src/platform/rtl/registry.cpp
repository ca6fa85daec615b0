/*
 * Gives registry-style access to typed values by replaying recorded changes onto an ini file.
 * Reads go through a lazily loaded private copy; each change is applied to that copy by Record, so
 * later reads see it, and is queued in fPending. CloseKey drops the copy, loads the file afresh
 * under the process lock and applies the queue to it in order before saving. The typed reads and
 * writes come down to ReadStored and WriteStored, which need an open key, and carry the type as a
 * text prefix.
 */
#include "platform/rtl/registry.h"

#include <cstring>
#include <limits>
#include <mutex>

#include "platform/rtl/config_folder.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/string_list.h"

namespace {

// One process-wide lock: a store is read, changed and written as one step.
std::mutex& StoreLock() {
  // The mutex is not recursive, so code holding it must not call Store(), which locks it when it
  // has to load.
  static std::mutex lock;
  return lock;
}

// An empty value name becomes "@" in the file and "@" comes back as empty, so "" and "@" name the
// same value.
const char* const kDefaultValueName = "@";

std::string IniKey(const std::string& valueName) {
  return valueName.empty() ? kDefaultValueName : valueName;
}
std::string ValueName(const std::string& iniKey) {
  return iniKey == kDefaultValueName ? std::string() : iniKey;
}

// Two lowercase digits for each byte, high half first: 0x0a gives "0a".
std::string ToHex(const uint8_t* data, std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string r;
  r.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    r += kHex[data[i] >> 4];
    r += kHex[data[i] & 15];
  }
  return r;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False for an odd length or a character that is no hex digit.
bool FromHex(const std::string& hex, std::vector<uint8_t>& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]);
    const int lo = HexDigit(hex[i + 1]);
    // On a bad digit `out` keeps the bytes decoded so far, so callers use it only when the result
    // is true.
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

// rfind from position 0 compares only at the start, without searching the rest of the text.
bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

[[noreturn]] void GetFailed(const std::string& name) {
  throw EIEException("Failed to get data for '" + name + "'");
}
[[noreturn]] void InvalidType(const std::string& name) {
  throw EIEException("Invalid data type for '" + name + "'");
}

// Takes the bytes by shifting the bit pattern, so the stored order does not depend on the machine:
// 1.0 is 0x3ff0000000000000 and becomes "bin:000000000000f03f". ReadFloat reverses this.
std::string EncodeDouble(double v) {
  uint8_t bytes[8];
  uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<uint8_t>(bits >> (8 * i)); // little-endian
  return "bin:" + ToHex(bytes, 8);
}

} // namespace

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() {
  try {
    CloseKey();
  } catch (...) {
    // A destructor cannot report; callers that care call CloseKey themselves.
  }
}

std::string TRegistry::RegistryFileName() {
  const std::string folder = IEConfigFolder();
  return folder.empty() ? std::string() : folder + "/registry.ini";
}

TIniFile& TRegistry::Store() {
  if (!fStore) {
    // Only the load is locked. The copy then serves this object until DropStore, so changes saved
    // elsewhere in the meantime do not show up in it.
    std::lock_guard<std::mutex> lock(StoreLock());
    fStore = std::make_unique<TIniFile>(RegistryFileName());
  }
  return *fStore;
}

// TIniFile's destructor would write a modified copy, so the flag has to be cleared before the
// reset.
void TRegistry::DropStore() {
  if (fStore) fStore->fModified = false; // the copy is only a view; Record keeps the changes
  fStore.reset();
}

void TRegistry::SetRootKey(HKEY value) {
  // Setting the same root again leaves the open key and its pending changes alone. Otherwise
  // CloseKey runs first, and if it raises the root stays as it was.
  if (value == fRootKey) return;
  CloseKey();
  fRootKey = value;
}

// Joins the parts of `key` with single backslashes and drops the empty parts made by leading,
// doubled or trailing ones. With "Software\A" open, "B\\C\" gives "Software\A\B\C", "\B" gives "B"
// and an empty key gives the open path itself.
std::string TRegistry::ResolvePath(const std::string& key) const {
  std::string path = (!key.empty() && key[0] == '\\') || !fKeyOpen ? std::string() : fCurrentPath;
  std::size_t pos = 0;
  while (pos <= key.size()) {
    std::size_t end = key.find('\\', pos);
    if (end == std::string::npos) end = key.size();
    if (end > pos) {
      if (!path.empty()) path += '\\';
      path.append(key, pos, end - pos);
    }
    pos = end + 1;
  }
  return path;
}

bool TRegistry::SectionTreeExists(TIniFile& ini, const std::string& section) {
  if (section.empty()) return true; // the root always exists
  if (ini.SectionExists(section)) return true;
  // The backslash at the end keeps "Software\A" from matching "Software\AB". Both sides go to
  // upper case because section names compare without case.
  const std::string prefix = UpperCase(section) + '\\';
  for (const auto& s : ini.fSections)
    if (UpperCase(s.fName).rfind(prefix, 0) == 0) return true;
  return false;
}

// Runs once on the private copy and again on the fresh file in CloseKey, so the result must depend
// on `ini` and `op` alone, not on the state of this object.
void TRegistry::Apply(TIniFile& ini, const TRegOp& op) {
  switch (op.fKind) {
  case rokCreateKey:
    // The root has no section of its own, so there is nothing to make for it.
    if (!op.fSection.empty()) ini.EnsureSection(op.fSection);
    break;
  case rokSetValue:
    ini.WriteString(op.fSection, op.fName, op.fStored);
    break;
  case rokDeleteValue:
    ini.DeleteKey(op.fSection, op.fName);
    break;
  case rokDeleteKey: {
    const std::string prefix = UpperCase(op.fSection) + '\\';
    // The names are copied first because EraseSection changes fSections, which must not happen
    // while looping over it.
    std::vector<std::string> doomed;
    for (const auto& s : ini.fSections)
      if (SameText(s.fName, op.fSection) || UpperCase(s.fName).rfind(prefix, 0) == 0)
        doomed.push_back(s.fName);
    for (const auto& name : doomed)
      ini.EraseSection(name);
    break;
  }
  }
}

void TRegistry::Record(TRegOp op) {
  Apply(Store(), op); // raises for names the file cannot hold, before anything is kept
  fPending.push_back(std::move(op));
}

void TRegistry::CloseKey() {
  // Reset before anything that can raise, so the key counts as closed even when saving fails.
  fKeyOpen = false;
  fReadOnly = false;
  fCurrentPath.clear();
  if (fPending.empty()) {
    DropStore();
    return;
  }
  // Taken out of fPending first: after a failure, a second CloseKey such as the destructor's finds
  // nothing left to write.
  std::vector<TRegOp> pending;
  pending.swap(fPending);
  DropStore();
  // Held from the read to the save, so no other object in this process can save in between.
  std::lock_guard<std::mutex> lock(StoreLock());
  const std::string fileName = RegistryFileName();
  if (fileName.empty()) throw EIEException("Cannot save the settings: no home folder is known");
  ForceDirectories(ExtractFileDir(fileName));
  // Replaying onto a fresh read keeps values that others saved since our copy was loaded. When two
  // objects changed the same value, the one closed later wins.
  TIniFile fresh(fileName);
  for (const auto& op : pending)
    Apply(fresh, op);
  try {
    fresh.UpdateFile();
  } catch (...) {
    fresh.fModified = false; // nothing more to try from the destructor
    throw;
  }
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  // Resolved before CloseKey, which clears the fCurrentPath and fKeyOpen that a relative key
  // needs.
  const std::string path = ResolvePath(key);
  CloseKey();
  // The previous key is already closed here, so a failed open leaves no key open.
  if (fRootKey != HKEY_CURRENT_USER) return false;
  if (!SectionTreeExists(Store(), path)) {
    if (!canCreate) return false;
    // Until the next CloseKey the new key exists only in the private copy and the queue.
    Record(TRegOp{rokCreateKey, path, {}, {}});
  }
  fCurrentPath = path;
  fKeyOpen = true;
  fReadOnly = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  if (!OpenKey(key, false)) return false;
  // Set after OpenKey, which clears the flag.
  fReadOnly = true;
  return true;
}

bool TRegistry::KeyExists(const std::string& key) {
  if (fRootKey != HKEY_CURRENT_USER) return false;
  return SectionTreeExists(Store(), ResolvePath(key));
}

bool TRegistry::DeleteKey(const std::string& key) {
  if (fRootKey != HKEY_CURRENT_USER) return false;
  const std::string path = ResolvePath(key);
  // An empty path is the root, which counts as existing but cannot be deleted.
  if (path.empty() || !SectionTreeExists(Store(), path)) return false;
  Record(TRegOp{rokDeleteKey, path, {}, {}});
  if (!fKeyOpen) CloseKey(); // nothing open to flush it later
  return true;
}

bool TRegistry::ValueExists(const std::string& name) {
  return fKeyOpen && Store().ValueExists(fCurrentPath, IniKey(name));
}

bool TRegistry::DeleteValue(const std::string& name) {
  // A read-only key gives false here, whereas the write methods raise.
  if (!fKeyOpen || fReadOnly || !ValueExists(name)) return false;
  Record(TRegOp{rokDeleteValue, fCurrentPath, IniKey(name), {}});
  return true;
}

void TRegistry::GetValueNames(TStrings& strings) {
  strings.BeginUpdate();
  strings.Clear();
  if (fKeyOpen) {
    // A temporary list takes the raw keys so that "@" can be turned back into an empty name.
    TStringList keys;
    Store().ReadSection(fCurrentPath, keys);
    for (int32_t i = 0; i < keys.Count(); ++i)
      strings.Add(ValueName(keys.Strings(i)));
  }
  strings.EndUpdate();
}

std::string TRegistry::ReadStored(const std::string& name) {
  // Checked separately because ReadString gives its default for a missing key, which would look
  // like a stored empty text.
  if (!fKeyOpen || !Store().ValueExists(fCurrentPath, IniKey(name))) GetFailed(name);
  return Store().ReadString(fCurrentPath, IniKey(name), std::string());
}

void TRegistry::WriteStored(const std::string& name, const std::string& stored) {
  if (!fKeyOpen || fReadOnly || fRootKey != HKEY_CURRENT_USER)
    throw EIEException("Failed to set data for '" + name + "'");
  Record(TRegOp{rokSetValue, fCurrentPath, IniKey(name), stored});
}

// Measures the decoded data: "str:abc" gives 3, "strx:0d0a" gives 2, and "int:" gives 4 however
// many digits follow. Broken hex gives -1 like a missing value, and an untyped line counts in
// full.
int32_t TRegistry::GetDataSize(const std::string& name) {
  if (!ValueExists(name)) return -1;
  const std::string stored = ReadStored(name);
  std::vector<uint8_t> bytes;
  if (StartsWith(stored, "int:")) return 4;
  if (StartsWith(stored, "bin:"))
    return FromHex(stored.substr(4), bytes) ? static_cast<int32_t>(bytes.size()) : -1;
  if (StartsWith(stored, "strx:"))
    return FromHex(stored.substr(5), bytes) ? static_cast<int32_t>(bytes.size()) : -1;
  if (StartsWith(stored, "str:")) return static_cast<int32_t>(stored.size() - 4);
  return static_cast<int32_t>(stored.size());
}

std::string TRegistry::ReadString(const std::string& name) {
  const std::string stored = ReadStored(name);
  // "str:" does not match a "strx:" value, as the fourth character differs, so the two tests may
  // come in either order.
  if (StartsWith(stored, "str:")) return stored.substr(4);
  if (StartsWith(stored, "strx:")) {
    std::vector<uint8_t> bytes;
    if (!FromHex(stored.substr(5), bytes)) InvalidType(name);
    return std::string(bytes.begin(), bytes.end());
  }
  if (StartsWith(stored, "int:") || StartsWith(stored, "bin:")) InvalidType(name);
  return stored; // an untyped line written by hand is text
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  // An ini line cannot hold a line break, so such text is stored as hex: "a\nb" becomes
  // "strx:610a62".
  if (value.find_first_of("\r\n") != std::string::npos)
    WriteStored(name, "strx:" + ToHex(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
  else
    WriteStored(name, "str:" + value);
}

int32_t TRegistry::ReadInteger(const std::string& name) {
  const std::string stored = ReadStored(name);
  if (!StartsWith(stored, "int:")) InvalidType(name);
  // Text that is no number gives the int64 minimum, which the range check below rejects along with
  // numbers that are too large or too small.
  const int64_t v = StrToInt64Def(stored.substr(4), std::numeric_limits<int64_t>::min());
  // Accepts signed and unsigned 32-bit values, from -2147483648 to 4294967295; the last one is
  // returned as -1.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<uint32_t>::max()) InvalidType(name);
  return static_cast<int32_t>(static_cast<uint32_t>(v)); // a DWORD above 2^31 reads as negative
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
  WriteStored(name, "int:" + IntToStr(value));
}

bool TRegistry::ReadBool(const std::string& name) {
  return ReadInteger(name) != 0;
}

void TRegistry::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

std::vector<uint8_t> TRegistry::ReadBinary(const std::string& name) {
  const std::string stored = ReadStored(name);
  std::vector<uint8_t> bytes;
  // A bare "bin:" passes and gives an empty vector.
  if (!StartsWith(stored, "bin:") || !FromHex(stored.substr(4), bytes)) InvalidType(name);
  return bytes;
}

double TRegistry::ReadFloat(const std::string& name) {
  const std::vector<uint8_t> bytes = ReadBinary(name);
  // Only the length is checked: floats share the "bin:" prefix, so 8 bytes of other binary data
  // read as a double too.
  if (bytes.size() != 8) InvalidType(name);
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i)
    bits |= static_cast<uint64_t>(bytes[static_cast<std::size_t>(i)]) << (8 * i);
  double v = 0;
  std::memcpy(&v, &bits, 8);
  return v;
}

void TRegistry::WriteFloat(const std::string& name, double value) {
  WriteStored(name, EncodeDouble(value));
}

TDateTime TRegistry::ReadDateTime(const std::string& name) {
  return ReadFloat(name);
}

void TRegistry::WriteDateTime(const std::string& name, TDateTime value) {
  WriteFloat(name, value);
}

int32_t TRegistry::ReadBinaryData(const std::string& name, void* buffer, int32_t bufSize) {
  const std::vector<uint8_t> bytes = ReadBinary(name);
  // Raises before anything is copied, so a buffer that is too small is not partly filled.
  if (bufSize < 0 || bytes.size() > static_cast<std::size_t>(bufSize)) GetFailed(name);
  // memcpy must not be given a null pointer, even for zero bytes.
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return static_cast<int32_t>(bytes.size());
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int32_t bufSize) {
  // A null buffer is accepted with size 0 and stores "bin:", an empty value.
  if (bufSize < 0 || (bufSize > 0 && !buffer)) throw EIEException("Failed to set data for '" + name + "'");
  WriteStored(name, "bin:" + ToHex(static_cast<const uint8_t*>(buffer), static_cast<std::size_t>(bufSize)));
}
