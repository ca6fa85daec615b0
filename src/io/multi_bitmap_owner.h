#pragma once
// What keeps its images in a collection of its own without being one (the thumbnail view, through
// TIEAttachedMView): a collection can take its images (TIEMultiBitmap::Assign).
class TIECustomMultiBitmap;

class TIEMultiBitmapOwner {
public:
  virtual ~TIEMultiBitmapOwner() = default;
  // The owner's collection (fixed for the owner's life).
  virtual TIECustomMultiBitmap* MViewIEMBitmap() const = 0;
};
