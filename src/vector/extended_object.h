#pragma once
// Objects of kind iekEXTENDED are drawn and handled by an instance of a class the caller registers
// by name. The registry is process-wide and starts empty: nothing in the library registers a class.
//
// What the view calls, and when: an instance made for the template (ExtendedObjectToPut) or read
// from a stream gets Parent and then Initialize; an object added to the list gets a Clone of the
// instance it was made from, then Instance with its handle; MouseDown, MouseUp, MouseMove,
// MouseEnter and MouseLeave come from the mouse code, KeyDown while the object alone is selected,
// Draw whenever the object is drawn; SaveToStream and LoadFromStream carry the instance's own
// data in the object stream after its class name. Removing the object destroys the instance
// (Finalize is the caller's to use).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>

#include "platform/gui/control.h"
#include "platform/rtl/object.h"

class TCanvas;
class TIEBitmap;
class TIECanvas;
class TStream;
class TVevozAdVect;
struct TIEVObject;

class TIEExtendedObject;
using TIEExtendedObjectFactory = std::function<std::unique_ptr<TIEExtendedObject>()>;

class TIEExtendedObject : public TObject {
public:
  virtual void Initialize() {}
  virtual void Finalize() {}
  // The handle of the object this instance serves.
  virtual void Instance(int32_t AssignedHOBJ) { fHOBJ = AssignedHOBJ; }
  // The instance's own data in the object stream, after its class name. The stream stores no
  // length for them: LoadFromStream reads exactly what SaveToStream wrote; false when it could
  // not (the stream is then taken as damaged).
  virtual void SaveToStream(TStream* Stream) const { (void)Stream; }
  virtual bool LoadFromStream(TStream* Stream) {
    (void)Stream;
    return true;
  }
  // A new instance of the same class with the same Parent, Initialize run; nothing else is
  // copied (a class with data of its own overrides it). An instance made outside the registry is
  // copied through the first entry of its exact class; null when there is none and the class does
  // not override it.
  virtual std::unique_ptr<TIEExtendedObject> Clone() const;
  // Mouse positions are client pixels of the view.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    (void)Button, (void)Shift, (void)X, (void)Y;
  }
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    (void)Button, (void)Shift, (void)X, (void)Y;
  }
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y) { (void)Shift, (void)X, (void)Y; }
  virtual void MouseEnter() { fMouseOver = true; }
  virtual void MouseLeave() { fMouseOver = false; }
  virtual void KeyDown(uint16_t& Key, TShiftState Shift) { (void)Key, (void)Shift; }
  // The object onto Bitmap, its rectangle there (x1, y1)-(x2, y2); isAlpha asks for its
  // coverage (an 8-bit grey mask) instead of its colours; ZoomX, ZoomY the drawing's scale.
  virtual void Draw(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool isAlpha, double ZoomX,
                    double ZoomY) {
    (void)Bitmap, (void)x1, (void)y1, (void)x2, (void)y2, (void)isAlpha, (void)ZoomX, (void)ZoomY;
  }

  // Repaints the object's area of the view (nothing without a Parent).
  void Repaint();
  // A font from the object's font at Height selected into the canvas, the canvas's font colour its
  // pen colour; DestroyFont puts the canvas's font back. The record keeps its height (its quality
  // byte takes the object's font quality).
  void CreateFont(TCanvas* Canvas, int32_t Height);
  void CreateFont(TIECanvas* Canvas, int32_t Height);
  void DestroyFont(TCanvas* Canvas);
  void DestroyFont(TIECanvas* Canvas);

  int32_t HOBJ() const { return fHOBJ; }
  bool MouseOver() const { return fMouseOver; }

  // The name the class is registered under (set when the registry makes the instance).
  std::string ClassName;
  TVevozAdVect* Parent = nullptr;
  // The record of the object this instance serves (the template's for the template's instance).
  TIEVObject* Object = nullptr;

private:
  friend std::unique_ptr<TIEExtendedObject> IECreateExtendedObject(const std::string& Name);
  int32_t fHOBJ = -1;
  bool fMouseOver = false;
  // What made this instance, for Clone.
  TIEExtendedObjectFactory fFactory;
  // The canvas font CreateFont replaced.
  struct TSavedFont;
  std::shared_ptr<TSavedFont> fSavedFont;
};

// Appends a class under Name (entries with the same name may exist: the first one wins); an empty
// name or factory is ignored.
void IERegisterExtendedObject(const std::string& Name, TIEExtendedObjectFactory Factory);
template <class T>
void IERegisterExtendedObjectClass(const std::string& Name) {
  IERegisterExtendedObject(Name, [] { return std::make_unique<T>(); });
}
// Removes every entry of Name.
void IEUnregisterExtendedObject(const std::string& Name);
// A new instance of the first class registered under Name; nullptr when there is none.
std::unique_ptr<TIEExtendedObject> IECreateExtendedObject(const std::string& Name);
bool IEExtendedObjectRegistered(const std::string& Name);
// The name of the first entry whose instances are of exactly this class; empty when none.
std::string IEExtendedObjectClassName(const std::type_info& Class);

// The vector view's part of the imaging library's start and end: the start registers the
// clipboard format of the object block (the registry exists from then on, empty unless a class
// was registered before); the end frees every entry of the registry.
void IEInitialize_ievect();
void IEFinalize_ievect();
