#pragma once
// Importing the drawings of the vector view (its objects file, its combined file, DXF drawings) as
// layers of a view.
#include <cstdint>
#include <string>

class TStream;
class TVevozAdView;

// The view's LayersImport: FileFormat 25 (objects), 27 (combined) or 9001 (DXF), 0 to find it (a
// ".dxf" name is DXF). Without Append the view is cleared and takes the drawing's image (a DXF
// drawing: white, of the view's client size) and its layers first; with Append a DXF drawing is
// fitted onto the view's image. One layer per object; the number of layers the objects added,
// -1 when nothing could be read.
int32_t LayersImport(TVevozAdView* View, const std::string& FileName, TStream* Stream = nullptr,
                     int32_t FileFormat = 0, bool Append = false);
