/*
 * Small value types for 2D and 3D vectors, and an axis-aligned box built on them. Binary operators
 * work component by component and return new values, while the compound operators and normalize
 * change the vector in place. The box takes its scalar type and dimension from the traits in
 * detail and loops over the vector's operator[], so one template serves both dimensions. A default
 * box starts empty and grows through extend.
 */
#pragma once

#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

namespace orb::math {

// Plain 2D vector value type.
template <class T>
struct Vec2 {
  T x{}, y{};

  constexpr Vec2() = default;
  constexpr Vec2(T x_, T y_) : x(x_), y(y_) {}
  // Explicit, because changing the scalar type can lose precision or range. Same-type copies are
  // left to the implicit copy constructor.
  template <class U, class = std::enable_if_t<!std::is_same_v<T, U>>>
  constexpr explicit Vec2(const Vec2<U>& o) : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)) {}

  // No range check: any index other than 0 gives y.
  constexpr T& operator[](unsigned i) { return i == 0 ? x : y; }
  constexpr const T& operator[](unsigned i) const { return i == 0 ? x : y; }

  // The T(...) casts matter for scalar types narrower than int: their sums are promoted to int,
  // which braces refuse to narrow implicitly.
  constexpr Vec2 operator+(const Vec2& o) const { return {T(x + o.x), T(y + o.y)}; }
  constexpr Vec2 operator-(const Vec2& o) const { return {T(x - o.x), T(y - o.y)}; }
  constexpr Vec2 operator-() const { return {T(-x), T(-y)}; }
  constexpr Vec2 operator*(T s) const { return {T(x * s), T(y * s)}; }
  constexpr Vec2 operator/(T s) const { return {T(x / s), T(y / s)}; }
  constexpr Vec2& operator+=(const Vec2& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  constexpr Vec2& operator-=(const Vec2& o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  constexpr Vec2& operator*=(T s) {
    x *= s;
    y *= s;
    return *this;
  }
  // s is a copy, so v /= v.x still divides y by the old x after x itself has changed.
  constexpr Vec2& operator/=(T s) {
    x /= s;
    y /= s;
    return *this;
  }
  constexpr bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
  constexpr bool operator!=(const Vec2& o) const { return !(*this == o); }

  constexpr T dot(const Vec2& o) const { return x * o.x + y * o.y; }
  // z component of the 3D cross product.
  constexpr T cross(const Vec2& o) const { return x * o.y - y * o.x; }
  constexpr T squaredLength() const { return x * x + y * y; }
  T length() const { return std::sqrt(squaredLength()); }
  // Normalises in place; a zero vector stays zero. Returns the former length.
  T normalize() {
    T l = length();
    // Skips the division for a zero length and also for NaN, which fails this test. For example,
    // (3, 4) returns 5 and becomes (0.6, 0.8).
    if (l > T(0)) {
      x /= l;
      y /= l;
    }
    return l;
  }
  Vec2 normalized() const {
    Vec2 r(*this);
    r.normalize();
    return r;
  }
};

// T is deduced from both arguments, so the scalar must have exactly the vector's type: with a
// Vec2f, 2.0f * v compiles and 2.0 * v does not.
template <class T>
constexpr Vec2<T> operator*(T s, const Vec2<T>& v) {
  return v * s;
}

// Plain 3D vector value type.
template <class T>
struct Vec3 {
  T x{}, y{}, z{};

  constexpr Vec3() = default;
  constexpr Vec3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
  template <class U, class = std::enable_if_t<!std::is_same_v<T, U>>>
  constexpr explicit Vec3(const Vec3<U>& o)
      : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)), z(static_cast<T>(o.z)) {}

  constexpr T& operator[](unsigned i) { return i == 0 ? x : (i == 1 ? y : z); }
  constexpr const T& operator[](unsigned i) const { return i == 0 ? x : (i == 1 ? y : z); }

  constexpr Vec3 operator+(const Vec3& o) const { return {T(x + o.x), T(y + o.y), T(z + o.z)}; }
  constexpr Vec3 operator-(const Vec3& o) const { return {T(x - o.x), T(y - o.y), T(z - o.z)}; }
  constexpr Vec3 operator-() const { return {T(-x), T(-y), T(-z)}; }
  constexpr Vec3 operator*(T s) const { return {T(x * s), T(y * s), T(z * s)}; }
  constexpr Vec3 operator/(T s) const { return {T(x / s), T(y / s), T(z / s)}; }
  constexpr Vec3& operator+=(const Vec3& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  constexpr Vec3& operator-=(const Vec3& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  constexpr Vec3& operator*=(T s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  constexpr Vec3& operator/=(T s) {
    x /= s;
    y /= s;
    z /= s;
    return *this;
  }
  constexpr bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
  constexpr bool operator!=(const Vec3& o) const { return !(*this == o); }

  constexpr T dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  // Order matters: (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1), and swapping the operands flips the
  // sign.
  constexpr Vec3 cross(const Vec3& o) const {
    return {T(y * o.z - z * o.y), T(z * o.x - x * o.z), T(x * o.y - y * o.x)};
  }
  constexpr T squaredLength() const { return x * x + y * y + z * z; }
  T length() const { return std::sqrt(squaredLength()); }
  T normalize() {
    T l = length();
    if (l > T(0)) {
      x /= l;
      y /= l;
      z /= l;
    }
    return l;
  }
  Vec3 normalized() const {
    Vec3 r(*this);
    r.normalize();
    return r;
  }
};

template <class T>
constexpr Vec3<T> operator*(T s, const Vec3<T>& v) {
  return v * s;
}

namespace detail {
// Declared without a body, so a box over a type that has no specialization fails to compile.
template <class V>
struct VecTraits;
template <class T>
struct VecTraits<Vec2<T>> {
  using Scalar = T;
  static constexpr unsigned N = 2;
};
template <class T>
struct VecTraits<Vec3<T>> {
  using Scalar = T;
  static constexpr unsigned N = 3;
};
}  // namespace detail

// Axis-aligned box; an empty box has min = +max and max = lowest of the scalar type.
template <class V>
struct BoundingBox {
  using Scalar = typename detail::VecTraits<V>::Scalar;
  static constexpr unsigned N = detail::VecTraits<V>::N;

  V min, max;

  BoundingBox() { reset(); }
  // The corners are stored as given, not sorted; a larger than b on one axis makes the box count
  // as empty.
  BoundingBox(const V& a, const V& b) : min(a), max(b) {}

  void reset() {
    for (unsigned i = 0; i < N; ++i) {
      min[i] = std::numeric_limits<Scalar>::max();
      // lowest() and not min(), which for floating-point types is the smallest positive normal
      // value.
      max[i] = std::numeric_limits<Scalar>::lowest();
    }
  }
  // One inverted axis is enough. A box around a single point has min equal to max and is not
  // empty.
  bool isEmpty() const {
    for (unsigned i = 0; i < N; ++i)
      if (min[i] > max[i]) return true;
    return false;
  }
  void extend(const V& p) {
    for (unsigned i = 0; i < N; ++i) {
      // Two independent tests, since the first point added to an empty box has to set both min and
      // max.
      if (p[i] < min[i]) min[i] = p[i];
      if (p[i] > max[i]) max[i] = p[i];
    }
  }
  void extend(const BoundingBox& b) {
    // The corners of a reset box are the extreme values, so extending by them would stretch this
    // box over the whole scalar range.
    if (b.isEmpty()) return;
    extend(b.min);
    extend(b.max);
  }
  // Check isEmpty() first: on a reset box this subtracts the largest value from the lowest and
  // overflows.
  V size() const { return max - min; }
  V center() const { return (min + max) / Scalar(2); }
  bool contains(const V& p) const {
    for (unsigned i = 0; i < N; ++i)
      if (p[i] < min[i] || p[i] > max[i]) return false;
    return true;
  }
  // One separating axis proves the boxes disjoint. The comparisons are strict, so touching counts
  // as intersecting: [0, 1] and [1, 2] do.
  bool intersects(const BoundingBox& b) const {
    for (unsigned i = 0; i < N; ++i)
      if (b.max[i] < min[i] || b.min[i] > max[i]) return false;
    return true;
  }
};

using Vec2f = Vec2<float>;
using Vec2d = Vec2<double>;
using Vec3f = Vec3<float>;
using Vec3d = Vec3<double>;
using Vec3u = Vec3<unsigned>;

}  // namespace orb::math
