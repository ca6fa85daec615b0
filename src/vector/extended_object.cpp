#include "vector/extended_object.h"

#include <map>
#include <mutex>

namespace {

struct TRegistry {
  std::mutex Lock;
  std::map<std::string, TIEExtendedObjectFactory> Classes;
};
TRegistry& Registry() {
  static TRegistry r;
  return r;
}

} // namespace

void IERegisterExtendedObject(const std::string& Name, TIEExtendedObjectFactory Factory) {
  if (Name.empty() || !Factory) return;
  std::lock_guard<std::mutex> lock(Registry().Lock);
  Registry().Classes[Name] = std::move(Factory);
}

void IEUnregisterExtendedObject(const std::string& Name) {
  std::lock_guard<std::mutex> lock(Registry().Lock);
  Registry().Classes.erase(Name);
}

std::unique_ptr<TIEExtendedObject> IECreateExtendedObject(const std::string& Name) {
  TIEExtendedObjectFactory factory;
  {
    std::lock_guard<std::mutex> lock(Registry().Lock);
    auto it = Registry().Classes.find(Name);
    if (it == Registry().Classes.end()) return nullptr;
    factory = it->second;
  }
  std::unique_ptr<TIEExtendedObject> obj = factory();
  if (obj) obj->ClassName = Name;
  return obj;
}

bool IEExtendedObjectRegistered(const std::string& Name) {
  std::lock_guard<std::mutex> lock(Registry().Lock);
  return Registry().Classes.count(Name) > 0;
}
