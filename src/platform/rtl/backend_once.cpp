#include "platform/rtl/backend_once.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <system_error>

#include "platform/rtl/errors.h"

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

namespace fs = std::filesystem;

// The folders a module is looked for in: the running executable's, then, for an executable inside
// the build tree (PIXMORA_BUILD_ROOT), the folder the tree builds the modules in.
std::vector<fs::path> moduleFolders() {
  std::vector<fs::path> r;
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec) return r;
  r.push_back(exe.parent_path());
#if defined(PIXMORA_BUILD_ROOT) && defined(PIXMORA_MODULE_BUILD_DIR)
  const fs::path root = fs::weakly_canonical(PIXMORA_BUILD_ROOT, ec);
  if (!ec && !root.empty()) {
    const fs::path rel = exe.lexically_relative(root);
    if (!rel.empty() && *rel.begin() != "..") {
      const fs::path built = fs::weakly_canonical(PIXMORA_MODULE_BUILD_DIR, ec);
      if (!ec && built != r.front()) r.push_back(built);
    }
  }
#endif
  return r;
}

// The modules loaded so far, by file name; their handles are never closed.
struct TModules {
  std::mutex Lock;
  std::map<std::string, void*> Handles;
};
TModules& modules() {
  static auto* m = new TModules();
  return *m;
}

} // namespace

std::string IEFindBackEndModule(const std::string& FileName) {
  // A bare file name only: nothing the caller passes may point elsewhere.
  if (FileName.empty() || FileName.find('/') != std::string::npos) return {};
  for (const fs::path& folder : moduleFolders()) {
    std::error_code ec;
    const fs::path p = folder / FileName;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

const void* IELoadBackEndModule(const std::string& FileName, uint32_t Version, uint32_t Size) {
  TModules& m = modules();
  std::lock_guard<std::mutex> hold(m.Lock);
  void*& handle = m.Handles[FileName];
  if (!handle) {
    const std::string path = IEFindBackEndModule(FileName);
    if (path.empty()) throw EIENotAvailable(FileName + " is not installed beside the program");
    dlerror();
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      throw EIENotAvailable(path + " cannot be loaded" + (why ? std::string(": ") + why : std::string()));
    }
  }
  auto entry = reinterpret_cast<TIEBackEndModuleEntry>(dlsym(handle, IE_BACKEND_MODULE_ENTRY));
  const void* table = entry ? entry(Version, Size) : nullptr;
  if (!table) throw EIENotAvailable(FileName + " is not of this build of the program");
  return table;
}

bool IEBackEndModuleLoaded(const std::string& FileName) {
  const std::string path = IEFindBackEndModule(FileName);
  if (path.empty()) return false;
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

TIEBackEnd::TIEBackEnd(const char* Name, std::function<void()> SetUp)
    : fName(Name), fSetUp(std::move(SetUp)) {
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
