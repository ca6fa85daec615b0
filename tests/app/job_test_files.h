#pragma once
// Image files the file-work tests of the program read: a big TIFF that takes a while to decode,
// a TIFF cut inside its first directory, and files cut inside their pixel data.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "platform/rtl/errors.h"
#include "vector/extended_object.h"
#include "vector/vect_view.h"

namespace apptest {

// An object whose drawing is a part of the program still to come.
class TPendingDrawing : public TIEExtendedObject {
public:
  void Draw(TIEBitmap*, int32_t, int32_t, int32_t, int32_t, bool, double, double) override {
    IENotAvailableYet("PendingDrawing");
  }
};

// Registers the class of TPendingDrawing while it lives.
struct TPendingDrawingClass {
  TPendingDrawingClass() { IERegisterExtendedObjectClass<TPendingDrawing>("PendingDrawing"); }
  ~TPendingDrawingClass() { IEUnregisterExtendedObject("PendingDrawing"); }
};

// An IEV drawing of one such object: opening it into an image names the missing part.
inline void WritePendingDrawing(const std::string& Path) {
  std::unique_ptr<TVevozAdVect> drawing = TVevozAdVect::CreateInternal();
  drawing->SetExtendedObjectToPut("PendingDrawing");
  drawing->SetObjKind(IEV_NEW_OBJECT, iekEXTENDED);
  drawing->AddNewObject(false);
  drawing->SaveToFileIEV(Path, IEV_ALL_OBJECTS);
}

// An uncompressed image of our own writer, in the format of Path's extension.
inline void WriteImageFile(const std::string& Path, int32_t Width, int32_t Height) {
  TIEBitmap b;
  b.Allocate(Width, Height, ie24RGB);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
  auto io = TVevozAdIO::CreateFromBitmap(&b);
  io->SaveToFile(Path);
  ASSERT_FALSE(io->Aborting()) << io->LastError();
}

// About 25 MB of TIFF: enough rows that a load on the worker reports progress many times before
// it ends, under the sanitizers too.
inline void WriteBigTiff(const std::string& Path) { WriteImageFile(Path, 3500, 2400); }

// A TIFF header whose first directory announces ten entries and ends after one.
inline void WriteTiffCutInItsFirstDirectory(const std::string& Path) {
  const unsigned char bytes[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 10, 0, 0, 1, 3, 0, 1, 0};
  std::ofstream out(Path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  ASSERT_TRUE(out.good());
}

// A file of the extension's format cut a third of the way before its end: its reader gives the
// rows before the cut.
inline void WriteTruncatedImage(const std::string& Path, int32_t Width, int32_t Height) {
  WriteImageFile(Path, Width, Height);
  std::filesystem::resize_file(Path, std::filesystem::file_size(Path) * 2 / 3);
}

} // namespace apptest
