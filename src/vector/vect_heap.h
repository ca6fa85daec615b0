#pragma once
// Storage of the vector view's objects.
//
// TIEBlockHeap: records addressed by index, kept in fixed blocks so that growing never moves or
// copies a record (a record's address, and so the pointers handed out into it, such as its shadow
// or its extended instance's Object, stay valid until it is removed). Emptying keeps the blocks
// for the next fill, as a vector keeps its capacity.
//
// TIEVShared: a value (a font record, a text) that copies of a record share until one of them
// writes it. Reading goes through * and ->; writing through Mutable(), which first makes the
// record's own copy while another record still holds the value. The GUI thread only.
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

template <typename T, size_t BlockSize = 256>
class TIEBlockHeap {
public:
  TIEBlockHeap() = default;
  TIEBlockHeap(const TIEBlockHeap&) = delete;
  TIEBlockHeap& operator=(const TIEBlockHeap&) = delete;
  ~TIEBlockHeap() { clear(); }

  size_t size() const { return fSize; }
  bool empty() const { return fSize == 0; }
  // Blocks allocated (kept across clear).
  size_t blocks() const { return fBlocks.size(); }

  T& operator[](size_t i) { return *slot(i); }
  const T& operator[](size_t i) const { return *slot(i); }
  T& back() { return *slot(fSize - 1); }
  const T& back() const { return *slot(fSize - 1); }

  // Constructs the new last record from args; returns it.
  template <typename... A>
  T& emplace_back(A&&... args) {
    if (fSize == fBlocks.size() * BlockSize) fBlocks.push_back(std::make_unique_for_overwrite<Block>());
    T* p = ::new (static_cast<void*>(slot(fSize))) T(std::forward<A>(args)...);
    ++fSize;
    return *p;
  }
  void pop_back() {
    --fSize;
    std::destroy_at(slot(fSize));
  }
  void clear() {
    while (fSize > 0) pop_back();
  }

private:
  struct Block {
    alignas(T) std::byte bytes[sizeof(T) * BlockSize];
  };
  T* slot(size_t i) const {
    return std::launder(reinterpret_cast<T*>(fBlocks[i / BlockSize]->bytes + sizeof(T) * (i % BlockSize)));
  }

  std::vector<std::unique_ptr<Block>> fBlocks;
  size_t fSize = 0;
};

template <typename T>
class TIEVShared {
public:
  TIEVShared() = default;
  TIEVShared& operator=(const T& v) {
    fP = std::make_shared<T>(v);
    return *this;
  }
  TIEVShared& operator=(T&& v) {
    fP = std::make_shared<T>(std::move(v));
    return *this;
  }
  explicit operator bool() const { return fP != nullptr; }
  const T& operator*() const { return *fP; }
  const T* operator->() const { return fP.get(); }
  // The value, this record's own (copied first when shared); the value must exist.
  T& Mutable() {
    if (fP.use_count() > 1) fP = std::make_shared<T>(*fP);
    return *fP;
  }
  void reset() { fP.reset(); }
  // Whether another holder shares the value (for tests).
  bool Shared() const { return fP.use_count() > 1; }

private:
  std::shared_ptr<T> fP;
};
