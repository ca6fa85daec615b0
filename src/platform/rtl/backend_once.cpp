#include "platform/rtl/backend_once.h"

namespace {

// Filled by the back ends' constructors during static initialisation; made on first use and
// never destroyed, so the order of the files' initialisation does not matter.
struct TBackEndList {
  std::mutex Lock;
  std::vector<TIEBackEnd*> Items;
};
TBackEndList& backEnds() {
  static auto* l = new TBackEndList();
  return *l;
}

} // namespace

TIEBackEnd::TIEBackEnd(const char* Name, void (*SetUp)()) : fName(Name), fSetUp(SetUp) {
  TBackEndList& l = backEnds();
  std::lock_guard<std::mutex> hold(l.Lock);
  l.Items.push_back(this);
}

void TIEBackEnd::SetUpSlow() {
  std::lock_guard<std::mutex> hold(fLock);
  if (fReady.load(std::memory_order_relaxed)) return;
  if (fSetUp) fSetUp();
  fCount.fetch_add(1, std::memory_order_relaxed);
  fReady.store(true, std::memory_order_release);
}

TIEBackEnd* IEFindBackEnd(const std::string& Name) {
  TBackEndList& l = backEnds();
  std::lock_guard<std::mutex> hold(l.Lock);
  for (TIEBackEnd* b : l.Items)
    if (Name == b->Name()) return b;
  return nullptr;
}

std::vector<std::string> IEBackEndsSetUp() {
  TBackEndList& l = backEnds();
  std::lock_guard<std::mutex> hold(l.Lock);
  std::vector<std::string> r;
  for (TIEBackEnd* b : l.Items)
    if (b->IsSetUp()) r.emplace_back(b->Name());
  return r;
}

void IEResetBackEndsForTesting() {
  TBackEndList& l = backEnds();
  std::lock_guard<std::mutex> hold(l.Lock);
  for (TIEBackEnd* b : l.Items) {
    std::lock_guard<std::mutex> one(b->fLock);
    b->fReady.store(false, std::memory_order_release);
    b->fCount.store(0, std::memory_order_release);
  }
}
