/*
 * Keeps two tables that live as long as the program: cursor images by id, read and written under
 * one mutex, and pointer-moving callbacks by control, which take no lock.
 */
#include "platform/gui/cursors.h"

#include <map>
#include <mutex>

namespace {
// Built on first call, so even another file's static initialiser can register cursors.
std::mutex& CursorListLock() {
  static std::mutex m;
  return m;
}
// Used on the GUI thread only, as the controls are.
std::map<const TCustomControl*, std::function<void(TPoint)>>& Movers() {
  static std::map<const TCustomControl*, std::function<void(TPoint)>> m;
  return m;
}
std::map<int32_t, std::shared_ptr<const TIECursorImage>>& List() {
  static std::map<int32_t, std::shared_ptr<const TIECursorImage>> l;
  return l;
}
} // namespace

void IESetScreenCursor(int32_t Id, std::shared_ptr<const TIECursorImage> Cursor) {
  std::lock_guard<std::mutex> lock(CursorListLock());
  if (Cursor)
    List()[Id] = std::move(Cursor);
  else
    List().erase(Id);
}

std::shared_ptr<const TIECursorImage> IEScreenCursor(int32_t Id) {
  std::lock_guard<std::mutex> lock(CursorListLock());
  const auto it = List().find(Id);
  // The shared pointer is copied under the lock, so the caller's image survives a later
  // replacement or removal of the entry.
  return it == List().end() ? nullptr : it->second;
}

void IESetPointerMover(const TCustomControl* Control, std::function<void(TPoint ClientPos)> Mover) {
  // Null never becomes a key, so IESetPointerPos with a null control finds nothing and returns.
  if (!Control) return;
  // The key is a bare address that owns nothing: an entry left after its control dies could match
  // a new control at that address.
  if (Mover)
    Movers()[Control] = std::move(Mover);
  else
    Movers().erase(Control);
}

void IESetPointerPos(const TCustomControl* Control, TPoint ClientPos) {
  const auto it = Movers().find(Control);
  if (it != Movers().end()) it->second(ClientPos);
}
