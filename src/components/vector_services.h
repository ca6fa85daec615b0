#pragma once
// What TVevozAdIO needs of the vector view, which lives a floor above: part of the component
// services (components/component_services.h).
#include <cstdint>
#include <functional>
#include <string>

class TIEAttachedView;
class TIEBitmap;
class TStream;

struct TIEVectorServices {
  // Reads an IEV (25) or ALL (27) stream: into View when it is a vector view, otherwise through a
  // hidden vector view whose drawing lands in Dest. The loader's result.
  std::function<bool(TIEAttachedView* View, TStream* Stream, int32_t FileType, TIEBitmap* Dest)> Load;
  // Writes View's objects as an IEV (25) or ALL (27) file; false when View is no vector view.
  std::function<bool(TIEAttachedView* View, const std::string& FileName, int32_t FileType)> Save;
  // The objects of a vector view for the processing component's undo entries, written at the
  // stream's position or read back from it; false when View keeps no objects (nothing done).
  std::function<bool(TIEAttachedView* View, TStream* Stream)> SaveObjects;
  std::function<bool(TIEAttachedView* View, TStream* Stream)> RestoreObjects;
  // True when View is a vector view.
  std::function<bool(TIEAttachedView* View)> KeepsObjects;
};

const TIEVectorServices& IEVectorServices();
