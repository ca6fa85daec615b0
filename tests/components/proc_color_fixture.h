#pragma once
// The fixture of the colour member tests: the library started, and components with undo on.
#include <gtest/gtest.h>

#include <memory>

#include "bitmap/bitmap.h"
#include "library/init.h"
#include "components/vevozad_proc.h"

class TProcColorFixture : public ::testing::Test {
protected:
  // A component with undo on (it has an owner), attached to B.
  std::unique_ptr<TVevozAdProc> Proc(TIEBitmap& B) {
    auto p = std::make_unique<TVevozAdProc>(&fOwner);
    p->SetAttachedIEBitmap(&B);
    return p;
  }
  TIEImagingLibraryScope fScope;
  TObject fOwner;
};
