// Append-only array in large fixed chunks: growing it never moves or copies
// what it holds, and its memory comes in huge pages where the system offers
// them, so holding millions of records costs few page faults.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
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
    if (size_ == chunks_.size() * PerChunk) AddChunk();
    T* slot = &chunks_[size_ / PerChunk][size_ % PerChunk];
    ++size_;
    return slot;
  }
  // Room for n more elements side by side (n <= PerChunk), appended; when
  // the last chunk has less room, the next chunk starts.
  T* GrowBy(std::size_t n) {
    if (chunks_.size() * PerChunk - size_ < n) {
      size_ = chunks_.size() * PerChunk;
      AddChunk();
    }
    T* first = &chunks_[size_ / PerChunk][size_ % PerChunk];
    size_ += n;
    return first;
  }
  // Keeps the first chunk, drops the rest.
  void clear() {
    if (chunks_.size() > 1) chunks_.resize(1);
    size_ = 0;
  }
  std::size_t MemoryBytes() const { return chunks_.size() * ChunkBytes; }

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
  void AddChunk() {
    void* p = std::aligned_alloc(ChunkBytes, ChunkBytes);
    if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, ChunkBytes, MADV_HUGEPAGE);
#endif
    chunks_.emplace_back(static_cast<T*>(p));
  }

  std::vector<std::unique_ptr<T[], Free>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace kestrova
