#pragma once
// What the view needs of the vector view (a view that also keeps vector objects, vector/), which
// lives beside it: installed by the library's start-up. Without it no view has objects.
#include <functional>

class TVevozAdView;

struct TIEVectorObjectHooks {
  // True when View is a vector view holding at least one object.
  std::function<bool(TVevozAdView* View)> HasObjects;
  // Copies Source's objects into Dest as layers; false (nothing done) when Dest is a vector view.
  std::function<bool(TVevozAdView* Source, TVevozAdView* Dest)> ToLayers;
};
void IESetVectorObjectHooks(const TIEVectorObjectHooks& Hooks);

bool IEViewHasVectorObjects(TVevozAdView* View);
// Source's vector objects into Dest as layers; false (nothing done) when Source holds no objects
// or Dest is a vector view itself (which takes them as objects). Assign and the SVG export of a
// view call it.
bool IEVectorObjectsToLayers(TVevozAdView* Source, TVevozAdView* Dest);
