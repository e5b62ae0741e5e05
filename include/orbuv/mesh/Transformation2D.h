#pragma once

#include <memory>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/Math.h"

namespace orb::uv {

// Affine transformation of the plane acting on one point in place. Always created directly into a
// std::shared_ptr of its concrete class; operations taking another transformation take it as a
// shared pointer to this interface. Instantiated for float and double.
template <class T>
class ORBUV_API orbAbstract2DTransformation {
 public:
  using Ptr = std::shared_ptr<orbAbstract2DTransformation<T>>;
  using Point = orb::math::Vec2<T>;

  virtual ~orbAbstract2DTransformation();

  // Deep copy.
  virtual Ptr clone() const = 0;
  // Transforms p in place.
  virtual void apply(Point& p) const = 0;
  // Turns this object into its own inverse.
  virtual void invert() = 0;
  // A new object holding the inverse; this one is unchanged.
  virtual Ptr inverse() const = 0;
  // Whether merge() can fold other into this object.
  virtual bool canMerge(Ptr other) const = 0;
  // Folds other into this object: afterwards it does what this object followed by other did.
  virtual void merge(Ptr other) = 0;
  // Whether lengths change.
  virtual bool changesScale() const;

 protected:
  orbAbstract2DTransformation() = default;
  orbAbstract2DTransformation(const orbAbstract2DTransformation&) = default;
  orbAbstract2DTransformation& operator=(const orbAbstract2DTransformation&) = default;
};

// Rotation by an angle (radians) about a centre; counter-clockwise for a positive angle unless the
// clockwise flag is set. Points are row vectors multiplied by the 3x3 row-major matrix.
template <class T>
class ORBUV_API orb2DRotation : public orbAbstract2DTransformation<T> {
 public:
  using typename orbAbstract2DTransformation<T>::Ptr;
  using typename orbAbstract2DTransformation<T>::Point;

  orb2DRotation(T angle, const Point& centre, bool clockwise);

  Ptr clone() const override;
  void apply(Point& p) const override;
  void invert() override;
  Ptr inverse() const override;
  bool canMerge(Ptr other) const override;
  void merge(Ptr other) override;
  bool changesScale() const override;

  // Recomputes the matrix from angle, centre and the clockwise flag.
  void updateMatrix();

  T angle() const { return m_angle; }
  const Point& centre() const { return m_centre; }
  bool clockwise() const { return m_clockwise; }
  // Row-major m00, m01, m02, m10, m11, m12, m20, m21, m22.
  const T* matrix() const { return m_matrix; }
  void setAngle(T angle) {
    m_angle = angle;
    updateMatrix();
  }

 private:
  T m_angle;
  Point m_centre;
  bool m_clockwise;
  T m_matrix[9];
};

// Scaling by (sx, sy) about the centre (cx, cy).
template <class T>
class ORBUV_API orb2DScaling : public orbAbstract2DTransformation<T> {
 public:
  using typename orbAbstract2DTransformation<T>::Ptr;
  using typename orbAbstract2DTransformation<T>::Point;

  orb2DScaling(T sx, T sy, T cx, T cy);
  orb2DScaling(T sx, T sy, const Point& centre) : orb2DScaling(sx, sy, centre.x, centre.y) {}

  Ptr clone() const override;
  void apply(Point& p) const override;
  void invert() override;
  Ptr inverse() const override;
  bool canMerge(Ptr other) const override;
  void merge(Ptr other) override;
  bool changesScale() const override;

  T sx() const { return m_sx; }
  T sy() const { return m_sy; }
  T cx() const { return m_cx; }
  T cy() const { return m_cy; }

 private:
  T m_sx, m_sy, m_cx, m_cy;
};

// Translation by (tx, ty).
template <class T>
class ORBUV_API orb2DTranslation : public orbAbstract2DTransformation<T> {
 public:
  using typename orbAbstract2DTransformation<T>::Ptr;
  using typename orbAbstract2DTransformation<T>::Point;

  orb2DTranslation(T tx, T ty);
  explicit orb2DTranslation(const Point& t) : orb2DTranslation(t.x, t.y) {}

  Ptr clone() const override;
  void apply(Point& p) const override;
  void invert() override;
  Ptr inverse() const override;
  bool canMerge(Ptr other) const override;
  void merge(Ptr other) override;
  bool changesScale() const override;

  T tx() const { return m_tx; }
  T ty() const { return m_ty; }

 private:
  T m_tx, m_ty;
};

// A chain of transformations applied first to last. append() shares the given object; copying a
// composition clones every member, so the copy shares nothing with its source.
template <class T>
class ORBUV_API orb2DTrafoComposition : public orbAbstract2DTransformation<T> {
 public:
  using typename orbAbstract2DTransformation<T>::Ptr;
  using typename orbAbstract2DTransformation<T>::Point;

  orb2DTrafoComposition();
  orb2DTrafoComposition(const orb2DTrafoComposition& o);
  orb2DTrafoComposition& operator=(const orb2DTrafoComposition& o);
  ~orb2DTrafoComposition() override;

  Ptr clone() const override;
  void apply(Point& p) const override;
  // Inverts every member in place (members shared with other holders change there too) and
  // reverses their order.
  void invert() override;
  Ptr inverse() const override;
  bool canMerge(Ptr other) const override;
  void merge(Ptr other) override;
  bool changesScale() const override;

  void append(Ptr member);
  void push_back(Ptr member) { append(std::move(member)); }
  const std::vector<Ptr>& members() const { return m_members; }
  std::size_t size() const { return m_members.size(); }
  bool empty() const { return m_members.empty(); }

 private:
  std::vector<Ptr> m_members;
};

extern template class orbAbstract2DTransformation<float>;
extern template class orbAbstract2DTransformation<double>;
extern template class orb2DRotation<float>;
extern template class orb2DRotation<double>;
extern template class orb2DScaling<float>;
extern template class orb2DScaling<double>;
extern template class orb2DTranslation<float>;
extern template class orb2DTranslation<double>;
extern template class orb2DTrafoComposition<float>;
extern template class orb2DTrafoComposition<double>;

}  // namespace orb::uv
