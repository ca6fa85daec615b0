#pragma once
// What the view needs of the vector view (a view that also keeps vector objects, vector/), which
// lives beside it: part of the view services (view/view_services.h).
#include <functional>

class TStream;
class TVevozAdView;

struct TIEVectorObjectHooks {
  // True when View is a vector view holding at least one object.
  std::function<bool(TVevozAdView* View)> HasObjects;
  // Copies Source's objects into Dest as layers; false (nothing done) when Dest is a vector view.
  std::function<bool(TVevozAdView* Source, TVevozAdView* Dest)> ToLayers;
  // Reads an object stream (IEV) through a hidden vector view and adds its objects to Dest as
  // layers; false when the stream holds no object stream.
  std::function<bool(TStream* Stream, TVevozAdView* Dest)> StreamToLayers;
};

bool IEViewHasVectorObjects(TVevozAdView* View);
// Source's vector objects into Dest as layers; false (nothing done) when Source holds no objects
// or Dest is a vector view itself (which takes them as objects). Assign and the SVG export of a
// view call it.
bool IEVectorObjectsToLayers(TVevozAdView* Source, TVevozAdView* Dest);
// The objects of an object stream into Dest as layers.
bool IEVectorStreamToLayers(TStream* Stream, TVevozAdView* Dest);
