#pragma once
// The table of pixmora-pdf.so, the module that holds poppler (platform/rtl/backend_once.h): plain
// C types across, no exception leaves it. A document is opened over bytes the caller keeps while it
// lives; texts and rendered rows are handed to the caller's sink while the call runs.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/backend_once.h"

struct TIEPDFModule {
  static constexpr const char* kFileName = kIEPdfModuleFile;
  static constexpr uint32_t kVersion = 1;
  using TTextSink = void (*)(void* Context, const char* Utf8, size_t Length);
  using TRowsSink = void (*)(void* Context, const uint8_t* Rows, int32_t Width, int32_t Height,
                             int32_t Stride);

  // poppler's global set-up: its complaints about damaged files stay quiet.
  void (*SetUp)();
  // Null when the bytes are no document poppler opens; *Locked is 1 when it needs a password and
  // Password is not it (the result is null then).
  void* (*Open)(const char* Bytes, int32_t Size, const char* Password, int32_t* Locked);
  void (*Close)(void* Doc);
  int32_t (*PageCount)(void* Doc);
  // The information entry Key ("Title", "CreationDate", ...) as UTF-8; nothing for a missing entry.
  void (*Info)(void* Doc, const char* Key, TTextSink Sink, void* Context);
  void (*FileVersion)(void* Doc, int32_t* Major, int32_t* Minor);
  // The media box of page Index in points, turned as the page is shown; 0 without such a page.
  int32_t (*PageBox)(void* Doc, int32_t Index, double* Width, double* Height);
  // Renders page Index at DpiX x DpiY, the Width x Height pixels at the top left, on paper of
  // Paper (0xAARRGGBB), anti-aliased; the rows (blue, green, red) go to Sink. 0 when it failed.
  int32_t (*Render)(void* Doc, int32_t Index, double DpiX, double DpiY, int32_t Width, int32_t Height,
                    uint32_t Paper, TRowsSink Sink, void* Context);
};
