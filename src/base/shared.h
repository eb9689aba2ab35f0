// Shared native state behind several Python objects: plain C++, no Python.
//
// `SharedCell<T>`: a reference-counted record for one thread with a borrow
// flag (the cursor and backtest states). Conflicting borrows are broken
// preconditions and throw the panic.
//
// `RwShared<T>`: a block shared across threads, reference-counted atomically
// and guarded by a reader-writer lock (the bar lists).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "base/error.h"

namespace base {

template <class T>
class SharedCell {
  struct Box {
    size_t count;
    intptr_t borrow;  // >0 readers, -1 writer
    T value;
  };

 public:
  template <class... A>
  static SharedCell make(A&&... args) {
    return SharedCell(new Box{1, 0, T(std::forward<A>(args)...)});
  }
  SharedCell(const SharedCell& o) noexcept : box_(o.box_) { ++box_->count; }
  SharedCell(SharedCell&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
  SharedCell& operator=(SharedCell o) noexcept {
    std::swap(box_, o.box_);
    return *this;
  }
  ~SharedCell() {
    if (box_ != nullptr && --box_->count == 0) delete box_;
  }

  bool same(const SharedCell& o) const noexcept { return box_ == o.box_; }

  class Reader {
   public:
    explicit Reader(Box* b) : b_(b) {
      if (b_->borrow < 0) panic("already mutably borrowed: BorrowError");
      ++b_->borrow;
    }
    ~Reader() { --b_->borrow; }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    const T& operator*() const noexcept { return b_->value; }
    const T* operator->() const noexcept { return &b_->value; }

   private:
    Box* b_;
  };

  class Writer {
   public:
    explicit Writer(Box* b) : b_(b) {
      if (b_->borrow != 0) panic("already borrowed: BorrowMutError");
      b_->borrow = -1;
    }
    ~Writer() { b_->borrow = 0; }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    T& operator*() const noexcept { return b_->value; }
    T* operator->() const noexcept { return &b_->value; }

   private:
    Box* b_;
  };

  Reader read() const { return Reader(box_); }
  Writer write() const { return Writer(box_); }

 private:
  explicit SharedCell(Box* b) noexcept : box_(b) {}
  Box* box_;
};

template <class T>
class RwShared {
  struct Block {
    template <class... A>
    explicit Block(A&&... args) : value(std::forward<A>(args)...) {}
    mutable std::shared_mutex lock;
    T value;
  };

 public:
  template <class... A>
  static RwShared make(A&&... args) {
    return RwShared(std::make_shared<Block>(std::forward<A>(args)...));
  }

  class ReadGuard {
   public:
    explicit ReadGuard(const Block& b) : lock_(b.lock), value_(b.value) {}
    const T& operator*() const noexcept { return value_; }
    const T* operator->() const noexcept { return &value_; }

   private:
    std::shared_lock<std::shared_mutex> lock_;
    const T& value_;
  };

  class WriteGuard {
   public:
    explicit WriteGuard(Block& b) : lock_(b.lock), value_(b.value) {}
    T& operator*() const noexcept { return value_; }
    T* operator->() const noexcept { return &value_; }

   private:
    std::unique_lock<std::shared_mutex> lock_;
    T& value_;
  };

  ReadGuard read() const { return ReadGuard(*block_); }
  WriteGuard write() const { return WriteGuard(*block_); }

  bool same(const RwShared& o) const noexcept { return block_ == o.block_; }

 private:
  explicit RwShared(std::shared_ptr<Block> b) : block_(std::move(b)) {}
  std::shared_ptr<Block> block_;
};

}  // namespace base
