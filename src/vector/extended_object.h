#pragma once
// Objects of kind iekEXTENDED are drawn and handled by an instance of a class the caller registers
// by name. The registry is process-wide and starts empty: nothing in the library registers a class.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/control.h"
#include "platform/rtl/object.h"

class TStream;
class TVevozAdVect;
struct TIEVObject;

class TIEExtendedObject : public TObject {
public:
  // A new instance of the same class with the same settings.
  virtual std::unique_ptr<TIEExtendedObject> Clone() const = 0;
  // Runs once the instance belongs to a view.
  virtual void Initialize() {}
  virtual void KeyDown(uint16_t& Key, TShiftState Shift) { (void)Key, (void)Shift; }
  // The instance's own data in the object stream, after its class name. The stream stores no
  // length for them: LoadFromStream reads exactly what SaveToStream wrote.
  virtual void SaveToStream(TStream* Stream) const { (void)Stream; }
  virtual void LoadFromStream(TStream* Stream) { (void)Stream; }

  // The name the class is registered under (set when the registry makes the instance).
  std::string ClassName;
  TVevozAdVect* Parent = nullptr;
  TIEVObject* Object = nullptr;
  int32_t Instance = -1;  // the handle of the object it serves
};

using TIEExtendedObjectFactory = std::function<std::unique_ptr<TIEExtendedObject>()>;

// Registers (or replaces) the class of Name; an empty name or factory is ignored.
void IERegisterExtendedObject(const std::string& Name, TIEExtendedObjectFactory Factory);
void IEUnregisterExtendedObject(const std::string& Name);
// A new instance of the class registered under Name; nullptr when there is none.
std::unique_ptr<TIEExtendedObject> IECreateExtendedObject(const std::string& Name);
bool IEExtendedObjectRegistered(const std::string& Name);
