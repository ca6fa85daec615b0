#pragma once
// The binding of the antialiased drawing layer: a reference count under one lock that starts the
// layer on the first load (when the global setting UseGDIPlus allows it) and, in this program,
// keeps it started until the imaging layer's finalisation. Canvases, metafiles, image views and
// thumbnail views each hold one reference while they live. Also the colour and rectangle
// conversions shared by the canvas, its pen and brush and the metafiles.
#include <cstdint>

#include "platform/gui/colors.h"
#include "platform/gui/gdiplus.h"

class TCanvas;

// Unit start and end (run by the imaging layer's initialiser and finaliser).
void IEGDIPInitialize();
void IEGDIPFinalize();
// Takes one reference; starts the layer when it is not started and UseGDIPlus is True.
void IEGDIPLoadLibrary();
// Releases one reference (nothing when Force is False and none is held). The layer is shut down
// only by Force (the finalisation): a program keeps it started once it was.
void IEGDIPUnloadLibrary(bool Force);
// Runs one text measurement on a canvas ahead of time; nothing for nullptr. Never raises.
void IEGDIPWarmUp(TCanvas* Canvas);

// The state of the binding (for diagnostics and tests).
bool IEGDIPLoaded();
int32_t IEGDIPReferenceCount();
// True when the GDI+ side of pens, brushes and canvases is kept: the setting is on and the layer
// started.
bool IEGDIPAvailable();

uint32_t IEMakeARGB(uint8_t R, uint8_t G, uint8_t B, uint8_t A);
// clNone gives white with alpha 0; any other colour (system colours too) its red, green and blue
// with Alpha.
uint32_t IEColorToARGB(TColor Color, uint8_t Alpha);
GpRectF IEMakeRectF(float X, float Y, float Width, float Height);
