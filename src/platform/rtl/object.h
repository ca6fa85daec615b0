#pragma once
// Root of the classes that are handed around as an event sender or owned polymorphically.

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};
