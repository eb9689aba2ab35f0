// Shared native state behind several Python objects: plain C++, no Python.
//
// `SharedCell<T>`: a reference-counted record for one thread with a borrow
// flag (the cursor and backtest states). Conflicting borrows are broken
// preconditions and throw the panic.
//
// `RwShared<T>`: a block shared across threads, reference-counted atomically
// and guarded by a reader-writer lock (the bar lists).
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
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

    // Runs `f` with the borrow given back, so that the code it runs may
    // borrow the value itself, then takes the borrow again. The holder must
    // keep no reference into the value across the call: `f` may change it.
    // When `f` throws, the borrow stays given back (the destructor finds
    // it so).
    template <class F>
    void released(F&& f) const {
      b_->borrow = 0;
      std::forward<F>(f)();
      if (b_->borrow != 0) panic("already borrowed: BorrowMutError");
      b_->borrow = -1;
    }

   private:
    Box* b_;
  };

  Reader read() const { return Reader(box_); }
  Writer write() const { return Writer(box_); }
  // The value for a look during which no other code runs (a few plain
  // reads): the check of read() without counting a borrow.
  const T& peek() const {
    if (box_->borrow < 0) panic("already mutably borrowed: BorrowError");
    return box_->value;
  }

 private:
  explicit SharedCell(Box* b) noexcept : box_(b) {}
  Box* box_;
};

// A reader-writer lock in one atomic word, so that a reader costs one
// atomic add to take and one to release (the bar lists are read once per
// indicator call). Readers are counted in the low bits; a writer holds
// kWriter, and kWaiting tells the last reader to leave that a writer sleeps.
// Readers go ahead of a waiting writer, so a thread may take a read lock it
// already holds.
class RwLock {
 public:
  void lock_shared() noexcept {
    if (state_.fetch_add(1, std::memory_order_acquire) & kWriter) [[unlikely]] wait_for_writer();
  }
  void unlock_shared() noexcept {
    if (state_.fetch_sub(1, std::memory_order_release) == (kWaiting | 1)) [[unlikely]] state_.notify_all();
  }
  void lock() noexcept {
    uint32_t s = state_.load(std::memory_order_relaxed);
    for (;;) {
      if ((s & ~kWaiting) == 0) {
        if (state_.compare_exchange_weak(s, kWriter, std::memory_order_acquire, std::memory_order_relaxed)) return;
        continue;
      }
      if ((s & kWaiting) == 0) {
        if (!state_.compare_exchange_weak(s, s | kWaiting, std::memory_order_relaxed)) continue;
        s |= kWaiting;
      }
      state_.wait(s, std::memory_order_relaxed);
      s = state_.load(std::memory_order_relaxed);
    }
  }
  void unlock() noexcept {
    // Readers that bumped the count while backing out keep their counts.
    state_.fetch_sub(kWriter, std::memory_order_release);
    state_.notify_all();
  }

 private:
  static constexpr uint32_t kWriter = uint32_t{1} << 31;
  static constexpr uint32_t kWaiting = uint32_t{1} << 30;

  // A writer holds the lock: take the count back, sleep until it leaves,
  // then count in again.
  void wait_for_writer() noexcept {
    uint32_t s = state_.fetch_sub(1, std::memory_order_relaxed) - 1;
    for (;;) {
      while (s & kWriter) {
        state_.wait(s, std::memory_order_relaxed);
        s = state_.load(std::memory_order_relaxed);
      }
      s = state_.fetch_add(1, std::memory_order_acquire);
      if ((s & kWriter) == 0) return;
      s = state_.fetch_sub(1, std::memory_order_relaxed) - 1;
    }
  }

  std::atomic<uint32_t> state_{0};
};

// A value whose size is worth reading without the lock.
template <class T>
concept Sized = requires(const T& v) {
  { v.size() } -> std::convertible_to<uint64_t>;
};

// For a Sized value the block also keeps the value's size in an atomic word,
// stored under the write lock whenever a writer lets go: size() then reads it
// without the lock, as a reader that took the lock just before or just after
// that writer would. Only the size is published this way; everything else
// is read under the lock.
template <class T>
class RwShared {
  struct NoSize {};
  struct Block {
    template <class... A>
    explicit Block(A&&... args) : value(std::forward<A>(args)...) {
      if constexpr (Sized<T>) publish();
    }
    void publish() noexcept { size.store(static_cast<uint64_t>(value.size()), std::memory_order_release); }
    mutable RwLock lock;
    [[no_unique_address]] std::conditional_t<Sized<T>, std::atomic<uint64_t>, NoSize> size;
    uint64_t writes = 0;  // write guards let go so far, counted under the write lock
    T value;
  };

 public:
  template <class... A>
  static RwShared make(A&&... args) {
    return RwShared(std::make_shared<Block>(std::forward<A>(args)...));
  }

  class ReadGuard {
   public:
    explicit ReadGuard(const Block& b) noexcept : lock_(&b.lock), value_(&b.value) { lock_->lock_shared(); }
    ReadGuard(ReadGuard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)), value_(o.value_) {}
    ReadGuard& operator=(ReadGuard&&) = delete;
    ~ReadGuard() {
      if (lock_ != nullptr) lock_->unlock_shared();
    }
    const T& operator*() const noexcept { return *value_; }
    const T* operator->() const noexcept { return value_; }

   private:
    RwLock* lock_;
    const T* value_;
  };

  class WriteGuard {
   public:
    explicit WriteGuard(Block& b) noexcept : block_(&b) { block_->lock.lock(); }
    WriteGuard(WriteGuard&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
    WriteGuard& operator=(WriteGuard&&) = delete;
    ~WriteGuard() {
      if (block_ == nullptr) return;
      if constexpr (Sized<T>) block_->publish();
      ++block_->writes;
      block_->lock.unlock();
    }
    T& operator*() const noexcept { return block_->value; }
    T* operator->() const noexcept { return &block_->value; }

   private:
    Block* block_;
  };

  ReadGuard read() const { return ReadGuard(*block_); }
  WriteGuard write() const { return WriteGuard(*block_); }

  // The value's size as the last writer left it, read without the lock.
  // The word lives as long as the block: as long as any handle on it.
  const std::atomic<uint64_t>& size_word() const noexcept
    requires Sized<T>
  {
    return block_->size;
  }

  // How many write guards have let go of the value so far: a reader that
  // reads the value in several turns of the lock compares it between turns
  // to know that the value did not change meanwhile. Read it under a read
  // guard of this block.
  uint64_t writes() const noexcept { return block_->writes; }

  bool same(const RwShared& o) const noexcept { return block_ == o.block_; }

 private:
  explicit RwShared(std::shared_ptr<Block> b) : block_(std::move(b)) {}
  std::shared_ptr<Block> block_;
};

}  // namespace base
