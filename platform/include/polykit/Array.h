#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

#include "polykit/Export.h"

namespace orb::geometry {

// Ordered list of trivially copyable values with inline room for N of them; insertion order is kept.
// Used for per-element lists (back references, multi-array lists) where most lists are short.
template <class T, unsigned N = 6>
class Array {
  static_assert(std::is_trivially_copyable_v<T>, "Array holds trivially copyable values");

 public:
  Array() = default;
  Array(std::initializer_list<T> il) {
    for (const T& v : il) append(v);
  }
  Array(const Array& o) { assignFrom(o); }
  Array(Array&& o) noexcept { moveFrom(o); }
  Array& operator=(const Array& o) {
    if (this != &o) {
      m_size = 0;
      assignFrom(o);
    }
    return *this;
  }
  Array& operator=(Array&& o) noexcept {
    if (this != &o) {
      release();
      moveFrom(o);
    }
    return *this;
  }
  ~Array() { release(); }

  unsigned length() const { return m_size; }
  unsigned size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  unsigned capacity() const { return m_cap; }

  const T* values() const { return data(); }
  T* values() { return data(); }
  const T* data() const { return m_cap > N ? m_heap : m_local; }
  T* data() { return m_cap > N ? m_heap : m_local; }

  T& operator[](unsigned i) {
    POLYKIT_ASSERT(i < m_size);
    return data()[i];
  }
  const T& operator[](unsigned i) const {
    POLYKIT_ASSERT(i < m_size);
    return data()[i];
  }
  T& back() {
    POLYKIT_ASSERT(m_size);
    return data()[m_size - 1];
  }
  const T& back() const {
    POLYKIT_ASSERT(m_size);
    return data()[m_size - 1];
  }

  T* begin() { return data(); }
  T* end() { return data() + m_size; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + m_size; }

  void reserve(unsigned n) {
    if (n <= m_cap) return;
    T* p = static_cast<T*>(std::malloc(sizeof(T) * n));
    if (!p) throw std::bad_alloc();
    std::memcpy(static_cast<void*>(p), data(), sizeof(T) * m_size);
    if (m_cap > N) std::free(m_heap);
    m_heap = p;
    m_cap = n;
  }
  void append(const T& v) {
    if (m_size == m_cap) {
      T copy = v;  // v may live inside this array
      reserve(m_cap * 2);
      data()[m_size++] = copy;
      return;
    }
    data()[m_size++] = v;
  }
  void push_back(const T& v) { append(v); }
  void insert(unsigned i, const T& v) {
    POLYKIT_ASSERT(i <= m_size);
    T copy = v;
    if (m_size == m_cap) reserve(m_cap * 2);
    T* d = data();
    std::memmove(static_cast<void*>(d + i + 1), d + i, sizeof(T) * (m_size - i));
    d[i] = copy;
    ++m_size;
  }
  // Inserts v before the first larger value (keeps an ascending list ascending).
  void insertSorted(const T& v) {
    const T* d = data();
    unsigned i = static_cast<unsigned>(std::upper_bound(d, d + m_size, v) - d);
    insert(i, v);
  }
  void removeAt(unsigned i) {
    POLYKIT_ASSERT(i < m_size);
    T* d = data();
    std::memmove(static_cast<void*>(d + i), d + i + 1, sizeof(T) * (m_size - i - 1));
    --m_size;
  }
  // Removes the first occurrence of v; false when v is not listed.
  bool remove(const T& v) {
    int i = indexOf(v);
    if (i < 0) return false;
    removeAt(static_cast<unsigned>(i));
    return true;
  }
  int indexOf(const T& v) const {
    const T* d = data();
    for (unsigned i = 0; i < m_size; ++i)
      if (d[i] == v) return static_cast<int>(i);
    return -1;
  }
  bool contains(const T& v) const { return indexOf(v) >= 0; }
  void clear() { m_size = 0; }
  void resize(unsigned n, const T& v = T()) {
    reserve(n);
    T* d = data();
    for (unsigned i = m_size; i < n; ++i) d[i] = v;
    m_size = n;
  }

  bool operator==(const Array& o) const {
    return m_size == o.m_size && std::equal(begin(), end(), o.begin());
  }
  bool operator!=(const Array& o) const { return !(*this == o); }

 private:
  void release() {
    if (m_cap > N) std::free(m_heap);
    m_cap = N;
    m_size = 0;
  }
  void assignFrom(const Array& o) {
    reserve(o.m_size);
    std::memcpy(static_cast<void*>(data()), o.data(), sizeof(T) * o.m_size);
    m_size = o.m_size;
  }
  void moveFrom(Array& o) {
    if (o.m_cap > N) {
      m_heap = o.m_heap;
      m_cap = o.m_cap;
      m_size = o.m_size;
      o.m_cap = N;
      o.m_size = 0;
    } else {
      m_cap = N;
      std::memcpy(static_cast<void*>(m_local), o.m_local, sizeof(T) * o.m_size);
      m_size = o.m_size;
      o.m_size = 0;
    }
  }

  unsigned m_size = 0;
  unsigned m_cap = N;
  union {
    T m_local[N];
    T* m_heap;
  };
};

// Read-only view of consecutive ids (for example a point's back references).
struct IdSpan {
  const unsigned* ptr = nullptr;
  unsigned count = 0;

  unsigned length() const { return count; }
  unsigned size() const { return count; }
  bool empty() const { return count == 0; }
  const unsigned* values() const { return ptr; }
  unsigned operator[](unsigned i) const {
    POLYKIT_ASSERT(i < count);
    return ptr[i];
  }
  const unsigned* begin() const { return ptr; }
  const unsigned* end() const { return ptr + count; }
};

}  // namespace orb::geometry
