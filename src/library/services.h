#pragma once
// Every service a floor asks of the floors above it, in one record: each floor's own part
// (declared on that floor) composed here. The library's start-up takes the record and hands each
// floor its part before any library work runs; after that the parts are read-only. The library
// and the view and vector floors fill their parts (IELibraryServices); the program adds its
// dialogs and translation (app/app_services.h) and starts the library with the whole.
#include "bitmap/bitmap_services.h"
#include "codecs/codec_services.h"
#include "components/component_services.h"
#include "core/core_services.h"
#include "io/io_services.h"
#include "view/view_services.h"

struct TIEServices {
  TIECoreServices Core;
  TIEBitmapServices Bitmap;
  TIEIOServices IO;
  TIECodecServices Codecs;
  TIEComponentServices Components;
  TIEViewServices View;
};

// The record with what the library's own floors provide; the program's dialogs are empty (a
// program or test that shows them adds its own).
TIEServices IELibraryServices();

// The record the running library handed over (read-only); IELibraryServices() before any
// start-up.
const TIEServices& IECurrentServices();
