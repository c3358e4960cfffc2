// Append-only array in large fixed chunks: past its first chunk, growing it
// never moves or copies what it holds, and its memory comes in huge pages
// where the system offers them, so holding millions of records costs few page
// faults. The first chunk starts small and doubles, so a short capture costs
// little. Like a vector's, references into it may move while it grows.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace kestrova {

template <class T>
class ChunkedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  static constexpr std::size_t ChunkBytes = std::size_t{2} << 20;
  static constexpr std::size_t PerChunk = ChunkBytes / sizeof(T);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return chunks_[i / PerChunk][i % PerChunk]; }
  T& operator[](std::size_t i) { return chunks_[i / PerChunk][i % PerChunk]; }

  void push_back(const T& v) { *Grow() = v; }
  // Room for one more element, appended; its content is the caller's to write.
  T* Grow() {
    if (size_ == capacity_) AddRoom(1);
    T* slot = &chunks_[size_ / PerChunk][size_ % PerChunk];
    ++size_;
    return slot;
  }
  // Room for n more elements side by side (n <= PerChunk), appended; when
  // the last chunk has less room, the next chunk starts.
  T* GrowBy(std::size_t n) {
    if (capacity_ - size_ < n) AddRoom(n);
    T* first = &chunks_[size_ / PerChunk][size_ % PerChunk];
    size_ += n;
    return first;
  }
  // Room for n elements in all, taken now (whole chunks; their pages are
  // still touched only when written).
  void Reserve(std::size_t n) {
    if (n <= capacity_) return;
    if (chunks_.size() <= 1 && firstCapacity_ < PerChunk) GrowFirstChunk(n);
    while (capacity_ < n) {
      chunks_.emplace_back(WholeChunk());
      capacity_ += PerChunk;
    }
  }
  // Appends copies of all of other's elements, in order.
  void Append(const ChunkedArray& other) {
    std::size_t i = 0;
    while (i < other.size_) {
      if (size_ == capacity_) AddRoom(1);
      // The longest run that lies within one chunk of each array.
      const std::size_t run =
          std::min({capacity_ - size_, PerChunk - size_ % PerChunk, other.size_ - i, PerChunk - i % PerChunk});
      std::memcpy(&(*this)[size_], &other[i], run * sizeof(T));
      size_ += run;
      i += run;
    }
  }
  // Keeps the first chunk, drops the rest.
  void clear() {
    if (chunks_.size() > 1) chunks_.resize(1);
    size_ = 0;
    capacity_ = firstCapacity_;
  }
  std::size_t MemoryBytes() const { return capacity_ * sizeof(T); }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    const_iterator() = default;
    const_iterator(const ChunkedArray* a, std::size_t i) : a_(a), i_(i) {}
    const T& operator*() const { return (*a_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const ChunkedArray* a_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  static constexpr std::size_t FirstCapacity = 4096 / sizeof(T) > 0 ? 4096 / sizeof(T) : 1;

  // Makes room for n elements side by side after the last one; a run that
  // does not fit the last whole chunk starts the next one.
  void AddRoom(std::size_t n) {
    if (chunks_.size() <= 1 && firstCapacity_ < PerChunk) {
      GrowFirstChunk(size_ + n);
      if (capacity_ - size_ >= n) return;
    }
    chunks_.emplace_back(WholeChunk());
    size_ = capacity_;
    capacity_ += PerChunk;
  }

  // The first (and only) chunk grows by doubling towards `want` elements, up
  // to a whole chunk.
  void GrowFirstChunk(std::size_t want) {
    std::size_t cap = chunks_.empty() ? FirstCapacity : firstCapacity_ * 2;
    while (cap < want && cap < PerChunk) cap *= 2;
    cap = std::min(cap, PerChunk);
    if (chunks_.empty()) chunks_.emplace_back(nullptr);
    T* p = cap == PerChunk ? WholeChunk() : static_cast<T*>(std::malloc(cap * sizeof(T)));
    if (!p) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(p, chunks_[0].get(), size_ * sizeof(T));
    chunks_[0].reset(p);
    firstCapacity_ = capacity_ = cap;
  }

  static T* WholeChunk() {
    void* p = std::aligned_alloc(ChunkBytes, ChunkBytes);
    if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, ChunkBytes, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
  }

  std::vector<std::unique_ptr<T[], Free>> chunks_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t firstCapacity_ = 0;
};

}  // namespace kestrova
