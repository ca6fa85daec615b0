/*
 * Keeps a process-wide list of named factories and makes, copies and serves the objects built from
 * them. Registration stores a factory with its name and the class it produces; creation finds it
 * by name and leaves the name and a copy of the factory in the new instance, which cloning uses
 * later. One mutex guards the list, and creation and cloning release it before they run a factory,
 * since a factory may itself use the registry. The instance side turns an object's rectangle into
 * a screen area to repaint and lends the object's font to a canvas, where each CreateFont needs a
 * DestroyFont on the same canvas.
 */
#include "vector/extended_object.h"

#include <algorithm>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "bitmap/ie_canvas.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "vector/vect_text.h"
#include "vector/vect_types.h"
#include "vector/vect_view.h"

namespace {

struct TEntry {
  std::string Name;
  TIEExtendedObjectFactory Factory;
  // The type void stands for a class that is not known; no instance has it, so a search by an
  // instance's class passes over such an entry.
  std::type_index Class{typeid(void)};
};

struct TRegistry {
  std::mutex Lock;
  std::vector<TEntry> Entries;
};
// The registry is built on first use, so a registration that runs during static initialisation
// finds it ready.
TRegistry& Registry() {
  static TRegistry r;
  return r;
}

} // namespace

// ---------------------------------------------------------------- the class

struct TIEExtendedObject::TSavedFont {
  TFont Font;
  int32_t Orientation = 0;
};

// The copy's handle stays -1 and its Object null until the caller sets them, and a borrowed font
// is not carried over.
std::unique_ptr<TIEExtendedObject> TIEExtendedObject::Clone() const {
  TIEExtendedObjectFactory factory = fFactory;
  std::string name = ClassName;
  if (!factory) {
    // Made outside the registry: the first entry of exactly this class makes the copy.
    const TIEExtendedObject& self = *this;
    const std::type_index cls(typeid(self));
    std::lock_guard<std::mutex> lock(Registry().Lock);
    for (const TEntry& e : Registry().Entries)
      if (e.Class == cls) {
        factory = e.Factory;
        name = e.Name;
        break;
      }
  }
  if (!factory) return nullptr;
  std::unique_ptr<TIEExtendedObject> c = factory();
  if (!c) return nullptr;
  c->ClassName = name;
  c->fFactory = std::move(factory);
  // Parent is set before Initialize so that an override can already use the view.
  c->Parent = Parent;
  c->Initialize();
  return c;
}

void TIEExtendedObject::Repaint() {
  // The handle is -1 until Instance stores one, so an instance made for a template repaints
  // nothing.
  if (!Parent || fHOBJ < 0) return;
  const TRect r = Parent->GetObjRect(fHOBJ);
  const int32_t L = Parent->GetObjLayer(fHOBJ);
  int32_t x1 = Parent->ObjXBmp2Scr(r.Left, L), x2 = Parent->ObjXBmp2Scr(r.Right, L);
  int32_t y1 = Parent->ObjYBmp2Scr(r.Top, L), y2 = Parent->ObjYBmp2Scr(r.Bottom, L);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Right and bottom are exclusive, so one is added to keep the last column and row: corners at 10
  // and 20 give 10 to 21. The swaps above keep the rectangle ordered when the corners arrive
  // reversed.
  Parent->InvalidateRect(Rect(x1, y1, x2 + 1, y2 + 1));
}

void TIEExtendedObject::CreateFont(TCanvas* Canvas, int32_t Height) {
  if (!Canvas || !Object) return;
  if (!Object->LogFont) Object->LogFont = LOGFONTW();
  const uint8_t q = IEVFontQualityByte(Object->FontQuality);
  if (Object->LogFont->lfQuality != q) Object->LogFont.Mutable().lfQuality = q;
  // Only the first call saves the canvas font. A second CreateFont before DestroyFont would
  // otherwise save the object's font and lose the original.
  if (!fSavedFont) {
    fSavedFont = std::make_shared<TSavedFont>();
    fSavedFont->Font.Assign(Canvas->Font());
    fSavedFont->Orientation = Canvas->Font()->Orientation();
  }
  IEVApplyLogFont(Canvas->Font(), *Object->LogFont, Height);
  Canvas->Font()->SetColor(Canvas->Pen()->Color());
}

void TIEExtendedObject::CreateFont(TIECanvas* Canvas, int32_t Height) {
  if (!Canvas) return;
  CreateFont(Canvas->GDICanvas(), Height);
  // The inner call took the colour from the GDI canvas's pen; this canvas's own pen has the last
  // word.
  Canvas->Font()->SetColor(Canvas->Pen()->Color());
}

// Without a saved font this does nothing, so a repeated call does no harm. Clearing the saved font
// lets the next CreateFont save afresh.
void TIEExtendedObject::DestroyFont(TCanvas* Canvas) {
  if (!Canvas || !fSavedFont) return;
  Canvas->Font()->Assign(&fSavedFont->Font);
  Canvas->Font()->SetOrientation(fSavedFont->Orientation);
  fSavedFont.reset();
}

void TIEExtendedObject::DestroyFont(TIECanvas* Canvas) {
  if (Canvas) DestroyFont(Canvas->GDICanvas());
}

// ---------------------------------------------------------------- the registry

void IERegisterExtendedObject(const std::string& Name, TIEExtendedObjectFactory Factory) {
  if (Name.empty() || !Factory) return;
  // The class of the entry, for finding a class's name: one instance made now tells it.
  std::type_index cls{typeid(void)};
  // The factory therefore runs once at registration, before the lock is taken. If it returns null,
  // the entry can still be found by name but not by class.
  if (std::unique_ptr<TIEExtendedObject> probe = Factory()) {
    const TIEExtendedObject& instance = *probe;
    cls = std::type_index(typeid(instance));
  }
  std::lock_guard<std::mutex> lock(Registry().Lock);
  Registry().Entries.push_back(TEntry{Name, std::move(Factory), cls});
}

// Instances already made hold their own copy of the factory and can still be cloned.
void IEUnregisterExtendedObject(const std::string& Name) {
  std::lock_guard<std::mutex> lock(Registry().Lock);
  auto& e = Registry().Entries;
  e.erase(std::remove_if(e.begin(), e.end(), [&](const TEntry& x) { return x.Name == Name; }), e.end());
}

// Unlike Clone, this sets no Parent and does not run Initialize; both are left to the caller.
std::unique_ptr<TIEExtendedObject> IECreateExtendedObject(const std::string& Name) {
  TIEExtendedObjectFactory factory;
  {
    std::lock_guard<std::mutex> lock(Registry().Lock);
    for (const TEntry& e : Registry().Entries) {
      if (e.Name == Name) {
        factory = e.Factory;
        break;
      }
    }
  }
  if (!factory) return nullptr;
  std::unique_ptr<TIEExtendedObject> obj = factory();
  if (obj) {
    obj->ClassName = Name;
    obj->fFactory = std::move(factory);
  }
  return obj;
}

bool IEExtendedObjectRegistered(const std::string& Name) {
  std::lock_guard<std::mutex> lock(Registry().Lock);
  for (const TEntry& e : Registry().Entries)
    if (e.Name == Name) return true;
  return false;
}

std::string IEExtendedObjectClassName(const std::type_info& Class) {
  std::lock_guard<std::mutex> lock(Registry().Lock);
  for (const TEntry& e : Registry().Entries)
    if (e.Class == std::type_index(Class)) return e.Name;
  return std::string();
}

void IEInitialize_ievect() { IEVectClipboardFormat(); }

void IEFinalize_ievect() {
  std::vector<TEntry> entries;
  {
    std::lock_guard<std::mutex> lock(Registry().Lock);
    entries.swap(Registry().Entries);
  }
  // Freed outside the lock: a factory's captures may reach the registry as they go.
}
