#pragma once
// What the vector view provides to the floors below it: TVevozAdIO's loading and saving of IEV and
// ALL files and the undo of a vector view's objects (component services), and the image view's
// conversions of objects into layers (view services).
struct TIEServices;
void IEProvideVectorServices(TIEServices& Services);
// The content tests of IEV and ALL streams and the registry rows 25 and 27: part of registering
// the formats.
void IERegisterVectorFormats();
