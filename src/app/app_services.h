#pragma once
// The services record the program starts the imaging library with: the library's own services
// and the program's dialogs (effects, save options, print previews, brush and layer properties)
// and its translation of the texts the lower floors show.
#include "library/services.h"

TIEServices IEProgramServices();
