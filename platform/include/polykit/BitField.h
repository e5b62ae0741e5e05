/*
 * Packs flags 64 to a word, so bit i sits in word i / 64 at position i % 64. Single-bit access
 * goes straight to that word, while counting, searching and comparing work on whole words. Those
 * whole-word operations share one rule: the unused bits above the size in the last word stay zero.
 * Iteration over set bits repeats the findNext search until it reaches the size.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "polykit/Export.h"

namespace orb::geometry {

// Growable bit set over 64-bit words.
class BitField {
 public:
  BitField() = default;
  explicit BitField(std::size_t n, bool value = false) { resize(n, value); }

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

  // New bits take value; existing bits keep theirs.
  void resize(std::size_t n, bool value = false) {
    std::size_t oldSize = m_size;
    m_words.resize((n + 63) / 64, 0);
    m_size = n;
    if (value && n > oldSize) {
      std::size_t i = oldSize;
      for (; i < n && (i & 63); ++i) set(i);
      for (std::size_t w = i >> 6; w < m_words.size(); ++w) m_words[w] = ~std::uint64_t(0);
    }
    clearTail();
  }

  bool operator[](std::size_t i) const {
    POLYKIT_ASSERT(i < m_size);
    return (m_words[i >> 6] >> (i & 63)) & 1u;
  }
  // Unlike operator[], answers false for an index past the end, so the range check has to come
  // first.
  bool test(std::size_t i) const { return i < m_size && (*this)[i]; }

  void set(std::size_t i) {
    POLYKIT_ASSERT(i < m_size);
    m_words[i >> 6] |= (std::uint64_t(1) << (i & 63));
  }
  void set(std::size_t i, bool v) { v ? set(i) : unset(i); }
  void unset(std::size_t i) {
    POLYKIT_ASSERT(i < m_size);
    m_words[i >> 6] &= ~(std::uint64_t(1) << (i & 63));
  }
  // Sets the bit and reports whether it was clear before.
  bool testAndSet(std::size_t i) {
    POLYKIT_ASSERT(i < m_size);
    std::uint64_t mask = std::uint64_t(1) << (i & 63);
    bool was = m_words[i >> 6] & mask;
    m_words[i >> 6] |= mask;
    return !was;
  }
  void setAll() {
    for (auto& w : m_words) w = ~std::uint64_t(0);
    clearTail();
  }
  void unsetAll() {
    for (auto& w : m_words) w = 0;
  }

  std::size_t count() const {
    std::size_t c = 0;
    for (auto w : m_words) c += static_cast<std::size_t>(__builtin_popcountll(w));
    return c;
  }
  bool any() const {
    for (auto w : m_words)
      if (w) return true;
    return false;
  }

  // First set bit at or after i; size() when there is none.
  std::size_t findNext(std::size_t i) const {
    if (i >= m_size) return m_size;
    std::size_t wi = i >> 6;
    // Masks off the bits below i in the first word so that an earlier set bit is not found: i = 70
    // starts in word 1 with bits 0 to 5 cleared.
    std::uint64_t w = m_words[wi] & (~std::uint64_t(0) << (i & 63));
    while (true) {
      // The zero test must come first, because counting trailing zeros is undefined for 0. If bit
      // 130 is next, word 2 gives 2 * 64 + 2.
      if (w) {
        std::size_t r = (wi << 6) + static_cast<std::size_t>(__builtin_ctzll(w));
        return r < m_size ? r : m_size;
      }
      if (++wi >= m_words.size()) return m_size;
      w = m_words[wi];
    }
  }
  std::size_t findFirst() const { return findNext(0); }

  // Iteration over the set bits, ascending.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::size_t*;
    using reference = std::size_t;
    const_iterator(const BitField* b, std::size_t i) : m_b(b), m_i(i) {}
    std::size_t operator*() const { return m_i; }
    const_iterator& operator++() {
      m_i = m_b->findNext(m_i + 1);
      return *this;
    }
    bool operator==(const const_iterator& o) const { return m_i == o.m_i; }
    bool operator!=(const const_iterator& o) const { return m_i != o.m_i; }

   private:
    const BitField* m_b;
    std::size_t m_i;
  };
  const_iterator begin() const { return const_iterator(this, findFirst()); }
  // findNext returns the size when nothing is left, so the last increment lands exactly here.
  const_iterator end() const { return const_iterator(this, m_size); }

  bool operator==(const BitField& o) const { return m_size == o.m_size && m_words == o.m_words; }
  bool operator!=(const BitField& o) const { return !(*this == o); }

  const std::vector<std::uint64_t>& words() const { return m_words; }

 private:
  // Zeroes the unused high bits of the last word: for size 70 the mask is (1 << 6) - 1, which
  // keeps bits 0 to 5. A multiple of 64, including 0, has none, so back() is not called on an
  // empty vector.
  void clearTail() {
    if (m_size & 63) m_words.back() &= (std::uint64_t(1) << (m_size & 63)) - 1;
  }
  std::vector<std::uint64_t> m_words;
  std::size_t m_size = 0;
};

}  // namespace orb::geometry
