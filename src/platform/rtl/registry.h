#pragma once
// TRegistry: the current user's registry, kept in one ini file.
//
// The store is "registry.ini" in the configuration folder (IEConfigFolder: "$XDG_CONFIG_HOME/Pixmora"
// or "$HOME/.config/Pixmora"). A key path such as "\Software\Pixmora\Foo"
// is the section "Software\Pixmora\Foo"; a key exists when its section or a sub-key's section
// does. Values carry their type in the file: "str:", "strx:" (hex of a text with line breaks),
// "int:" (decimal), "bin:" (hex bytes; floats and dates are 8-byte doubles as in the original
// registry layout). The unnamed default value is stored as "@".
//
// Changes are kept by this object and written when the key is closed (CloseKey, opening
// another key, destruction): the file is then read afresh, the changes are applied and it is
// saved through a temporary file, so two objects (or two processes) that write different
// values do not undo each other. Only HKEY_CURRENT_USER is kept; other roots read as empty.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/sysutils.h"

class TIniFile;
class TStrings;

using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

class TRegistry : public TObject {
public:
  TRegistry();
  // Closes the key; a failed write is swallowed here (call CloseKey to see it).
  ~TRegistry() override;

  // The file that holds the store, from the environment at the time of the call; empty when no
  // configuration folder is known (reads then find nothing and a write raises).
  static std::string RegistryFileName();

  HKEY RootKey() const { return fRootKey; }
  // Closes the open key first.
  void SetRootKey(HKEY value);
  // The open key's path without a leading '\' ("" when none is open).
  const std::string& CurrentPath() const { return fCurrentPath; }
  bool HasOpenKey() const { return fKeyOpen; }

  // Opens a key: a path starting with '\' from the root, otherwise below the open key.
  // With `canCreate` a missing key is made. False when it is missing (or the root is not
  // HKEY_CURRENT_USER). The key opened before is closed.
  bool OpenKey(const std::string& key, bool canCreate);
  // Opens an existing key for reading; writes to it then raise EIEException.
  bool OpenKeyReadOnly(const std::string& key);
  // Writes this object's changes and closes the key. Raises EIEException when the store
  // cannot be written (the changes are then dropped; the old file stays).
  void CloseKey();

  bool KeyExists(const std::string& key);
  // Deletes a key with all its sub-keys and values; false when it did not exist.
  bool DeleteKey(const std::string& key);
  bool ValueExists(const std::string& name);
  // False when there was no such value (or no open key).
  bool DeleteValue(const std::string& name);
  // Replaces the content of `strings` by the value names of the open key.
  void GetValueNames(TStrings& strings);
  // Bytes of a value's data (strings count their UTF-8 bytes); -1 when missing.
  int32_t GetDataSize(const std::string& name);

  // Reads raise EIEException "Failed to get data for '<name>'" when the value is missing
  // or no key is open, and "Invalid data type for '<name>'" when it was stored as another
  // type. Writes raise EIEException "Failed to set data for '<name>'" without a writable key.
  std::string ReadString(const std::string& name);
  void WriteString(const std::string& name, const std::string& value);
  int32_t ReadInteger(const std::string& name);
  void WriteInteger(const std::string& name, int32_t value);
  // Stored as the integers 1 and 0; any integer but 0 reads as true.
  bool ReadBool(const std::string& name);
  void WriteBool(const std::string& name, bool value);
  double ReadFloat(const std::string& name);
  void WriteFloat(const std::string& name, double value);
  TDateTime ReadDateTime(const std::string& name);
  void WriteDateTime(const std::string& name, TDateTime value);
  // Copies a binary value into `buffer` and returns its size; raises (as above) when it is
  // larger than `bufSize`.
  int32_t ReadBinaryData(const std::string& name, void* buffer, int32_t bufSize);
  void WriteBinaryData(const std::string& name, const void* buffer, int32_t bufSize);

private:
  enum TRegOpKind { rokCreateKey, rokSetValue, rokDeleteValue, rokDeleteKey };
  struct TRegOp {
    TRegOpKind fKind;
    std::string fSection;
    std::string fName;
    std::string fStored;
  };

  TIniFile& Store();
  void DropStore();
  void Apply(TIniFile& ini, const TRegOp& op);
  void Record(TRegOp op);
  std::string ResolvePath(const std::string& key) const;
  bool SectionTreeExists(TIniFile& ini, const std::string& section);
  std::string ReadStored(const std::string& name);
  void WriteStored(const std::string& name, const std::string& stored);
  std::vector<uint8_t> ReadBinary(const std::string& name);

  HKEY fRootKey = HKEY_CURRENT_USER;
  std::string fCurrentPath;
  bool fKeyOpen = false;
  bool fReadOnly = false;
  std::unique_ptr<TIniFile> fStore; // the file as read, with this object's changes applied
  std::vector<TRegOp> fPending;     // this object's changes not written yet
};
