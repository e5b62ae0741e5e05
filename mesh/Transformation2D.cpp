/*
 * Implements 2D point transformations behind a common interface: rotation about a centre, scaling
 * about a centre, translation, and a composition that applies a list of members in order. Each can
 * be cloned, inverted in place or as a new object, and asked whether another transformation can be
 * folded into it. canMerge() belongs before merge(), since merge() on a single transformation
 * checks the type but not the centre. A composition does this itself: it folds a newcomer into its
 * last member where that is possible and otherwise appends a clone.
 */
#include "orbuv/mesh/Transformation2D.h"

#include <algorithm>
#include <cmath>

namespace orb::uv {

namespace {
// Each instance computes in its own precision: cosf/sinf for float.
inline float trigCos(float a) { return cosf(a); }
inline float trigSin(float a) { return sinf(a); }
inline double trigCos(double a) { return std::cos(a); }
inline double trigSin(double a) { return std::sin(a); }
}  // namespace

// ---- interface ---------------------------------------------------------------------------------

template <class T>
orbAbstract2DTransformation<T>::~orbAbstract2DTransformation() = default;

template <class T>
bool orbAbstract2DTransformation<T>::changesScale() const {
  return false;
}

// ---- rotation ----------------------------------------------------------------------------------

template <class T>
orb2DRotation<T>::orb2DRotation(T angle, const Point& centre, bool clockwise)
    : m_angle(angle), m_centre(centre), m_clockwise(clockwise) {
  for (unsigned i = 0; i < 9; ++i) m_matrix[i] = (i % 4 == 0) ? T(1) : T(0);
  updateMatrix();
}

// Fills the matrix for row vectors, with the shift in elements 6 and 7 chosen so that the centre
// maps to itself. It must run after each change of angle, centre or direction, because apply()
// reads only the matrix. For a quarter turn about (1, 0), not clockwise, c = 0 and s = 1 give the
// shift (1, -1), and (2, 0) goes to (1, 1), up to rounding.
template <class T>
void orb2DRotation<T>::updateMatrix() {
  const T c = trigCos(m_angle);
  T s = trigSin(m_angle);
  // Flipping the sine alone equals negating the angle, since the cosine is the same for both
  // signs.
  if (m_clockwise) s = -s;
  const T cx = m_centre.x, cy = m_centre.y;
  m_matrix[0] = c;
  m_matrix[1] = s;
  m_matrix[2] = T(0);
  m_matrix[3] = -s;
  m_matrix[4] = c;
  m_matrix[5] = T(0);
  m_matrix[6] = (T(1) - c) * cx + s * cy;
  m_matrix[7] = (T(1) - c) * cy - s * cx;
  m_matrix[8] = T(1);
}

template <class T>
typename orb2DRotation<T>::Ptr orb2DRotation<T>::clone() const {
  return std::make_shared<orb2DRotation<T>>(m_angle, m_centre, m_clockwise);
}

template <class T>
void orb2DRotation<T>::apply(Point& p) const {
  // Both inputs are saved first, because p.x is overwritten before p.y is computed.
  const T x = p.x, y = p.y;
  p.x = x * m_matrix[0] + y * m_matrix[3] + m_matrix[6];
  p.y = x * m_matrix[1] + y * m_matrix[4] + m_matrix[7];
}

template <class T>
void orb2DRotation<T>::invert() {
  // Direction and centre stay, so the result can still merge with the original, and the two angles
  // then add up to 0.
  m_angle = -m_angle;
  updateMatrix();
}

template <class T>
typename orb2DRotation<T>::Ptr orb2DRotation<T>::inverse() const {
  auto r = std::make_shared<orb2DRotation<T>>(*this);
  r->invert();
  return r;
}

template <class T>
bool orb2DRotation<T>::canMerge(Ptr other) const {
  const auto* r = dynamic_cast<const orb2DRotation<T>*>(other.get());
  if (!r) return false;
  // Exact comparison: a NaN centre coordinate never matches.
  return r->m_clockwise == m_clockwise && r->m_centre.x == m_centre.x && r->m_centre.y == m_centre.y;
}

template <class T>
void orb2DRotation<T>::merge(Ptr other) {
  // A null pointer or another type is ignored. Centre and direction are not compared here, so
  // canMerge() has to have agreed first; adding angles is right for equal ones only. The sum is
  // not reduced to one turn.
  const auto* r = dynamic_cast<const orb2DRotation<T>*>(other.get());
  if (!r) return;
  m_angle += r->m_angle;
  updateMatrix();
}

template <class T>
bool orb2DRotation<T>::changesScale() const {
  return false;
}

// ---- scaling -----------------------------------------------------------------------------------

template <class T>
orb2DScaling<T>::orb2DScaling(T sx, T sy, T cx, T cy) : m_sx(sx), m_sy(sy), m_cx(cx), m_cy(cy) {}

template <class T>
typename orb2DScaling<T>::Ptr orb2DScaling<T>::clone() const {
  return std::make_shared<orb2DScaling<T>>(m_sx, m_sy, m_cx, m_cy);
}

template <class T>
void orb2DScaling<T>::apply(Point& p) const {
  // Keeps the centre fixed and scales the distance to it: with m_sx = 2 and m_cx = 1, x = 3 gives
  // (1 - 2) * 1 + 2 * 3 = 5, so the distance 2 becomes 4.
  p.x = (T(1) - m_sx) * m_cx + m_sx * p.x;
  p.y = (T(1) - m_sy) * m_cy + m_sy * p.y;
}

template <class T>
void orb2DScaling<T>::invert() {
  // A zero factor becomes infinite; callers do not scale by zero.
  m_sx = T(1) / m_sx;
  m_sy = T(1) / m_sy;
}

template <class T>
typename orb2DScaling<T>::Ptr orb2DScaling<T>::inverse() const {
  auto s = std::make_shared<orb2DScaling<T>>(*this);
  s->invert();
  return s;
}

template <class T>
bool orb2DScaling<T>::canMerge(Ptr other) const {
  const auto* s = dynamic_cast<const orb2DScaling<T>*>(other.get());
  // Factors can be multiplied only for the same centre. The comparison is exact, and a null
  // pointer or a NaN centre gives false.
  return s && s->m_cx == m_cx && s->m_cy == m_cy;
}

template <class T>
void orb2DScaling<T>::merge(Ptr other) {
  const auto* s = dynamic_cast<const orb2DScaling<T>*>(other.get());
  if (!s) return;
  m_sx *= s->m_sx;
  m_sy *= s->m_sy;
}

template <class T>
bool orb2DScaling<T>::changesScale() const {
  // Written as a negated equality so that a NaN factor also reports a change. A factor of -1
  // counts as well, although it keeps lengths.
  return !(m_sx == T(1) && m_sy == T(1));
}

// ---- translation -------------------------------------------------------------------------------

template <class T>
orb2DTranslation<T>::orb2DTranslation(T tx, T ty) : m_tx(tx), m_ty(ty) {}

template <class T>
typename orb2DTranslation<T>::Ptr orb2DTranslation<T>::clone() const {
  return std::make_shared<orb2DTranslation<T>>(m_tx, m_ty);
}

template <class T>
void orb2DTranslation<T>::apply(Point& p) const {
  p.x = m_tx + p.x;
  p.y = m_ty + p.y;
}

template <class T>
void orb2DTranslation<T>::invert() {
  m_tx = -m_tx;
  m_ty = -m_ty;
}

template <class T>
typename orb2DTranslation<T>::Ptr orb2DTranslation<T>::inverse() const {
  auto t = std::make_shared<orb2DTranslation<T>>(*this);
  t->invert();
  return t;
}

template <class T>
bool orb2DTranslation<T>::canMerge(Ptr other) const {
  // Translations add up whatever their values, so the type is the whole test; null gives false.
  return dynamic_cast<const orb2DTranslation<T>*>(other.get()) != nullptr;
}

template <class T>
void orb2DTranslation<T>::merge(Ptr other) {
  const auto* t = dynamic_cast<const orb2DTranslation<T>*>(other.get());
  if (!t) return;
  m_tx += t->m_tx;
  m_ty += t->m_ty;
}

template <class T>
bool orb2DTranslation<T>::changesScale() const {
  return false;
}

// ---- composition -------------------------------------------------------------------------------

template <class T>
orb2DTrafoComposition<T>::orb2DTrafoComposition() = default;

template <class T>
orb2DTrafoComposition<T>::orb2DTrafoComposition(const orb2DTrafoComposition& o)
    : orbAbstract2DTransformation<T>(o) {
  // Members are held by shared pointers, so copying the pointers would let an invert() or merge()
  // on one composition alter the other.
  m_members.reserve(o.m_members.size());
  for (const Ptr& m : o.m_members) m_members.push_back(m->clone());
}

template <class T>
orb2DTrafoComposition<T>& orb2DTrafoComposition<T>::operator=(const orb2DTrafoComposition& o) {
  if (this != &o) {
    // The clones are collected aside, so if cloning throws, the current members are still intact.
    std::vector<Ptr> copies;
    copies.reserve(o.m_members.size());
    for (const Ptr& m : o.m_members) copies.push_back(m->clone());
    m_members = std::move(copies);
  }
  return *this;
}

template <class T>
orb2DTrafoComposition<T>::~orb2DTrafoComposition() = default;

template <class T>
typename orb2DTrafoComposition<T>::Ptr orb2DTrafoComposition<T>::clone() const {
  return std::make_shared<orb2DTrafoComposition<T>>(*this);
}

template <class T>
void orb2DTrafoComposition<T>::apply(Point& p) const {
  // The order matters: scaling by 2 about 0 and then moving by 1 sends 3 to 7, the other way round
  // to 8.
  for (const Ptr& m : m_members) m->apply(p);
}

template <class T>
void orb2DTrafoComposition<T>::invert() {
  // Undoing a sequence means undoing the last step first, so the members are inverted and their
  // order reversed. This changes the member objects themselves, which anyone still holding a
  // pointer passed to append() will see.
  for (const Ptr& m : m_members) m->invert();
  std::reverse(m_members.begin(), m_members.end());
}

template <class T>
typename orb2DTrafoComposition<T>::Ptr orb2DTrafoComposition<T>::inverse() const {
  auto inv = std::make_shared<orb2DTrafoComposition<T>>();
  for (auto it = m_members.rbegin(); it != m_members.rend(); ++it) {
    // Cloned before inverting, so this composition stays unchanged; walking backwards gives the
    // reversed order.
    Ptr c = (*it)->clone();
    c->invert();
    inv->append(c);
  }
  return inv;
}

template <class T>
bool orb2DTrafoComposition<T>::canMerge(Ptr) const {
  // Anything can be taken in, because merge() appends what it can't fold.
  return true;
}

template <class T>
void orb2DTrafoComposition<T>::merge(Ptr other) {
  if (!other) return;  // nothing to fold in
  // Only the last member is tried, since folding into an earlier one would change the order of
  // application. If that member is itself a composition it accepts everything, so the newcomer
  // goes into the nested list.
  if (!m_members.empty() && m_members.back()->canMerge(other)) {
    m_members.back()->merge(other);
    return;
  }
  // Stores a clone, so later merges into this member leave the caller's object alone.
  m_members.push_back(other->clone());
}

template <class T>
bool orb2DTrafoComposition<T>::changesScale() const {
  // One member that changes scale is enough, even if a later one cancels it, such as factors 2 and
  // 0.5. An empty composition gives false.
  for (const Ptr& m : m_members)
    if (m->changesScale()) return true;
  return false;
}

// Keeps the pointer itself, not a clone, and doesn't try to merge, so the member remains shared
// with the caller.
template <class T>
void orb2DTrafoComposition<T>::append(Ptr member) {
  // An empty pointer is not a transformation; keeping it would break apply().
  if (member) m_members.push_back(std::move(member));
}

// The template bodies live in this source file, so users can link only against the types
// instantiated here. Another scalar type needs its own lines, and also its own trigCos() and
// trigSin() if the overloads above don't fit.
template class orbAbstract2DTransformation<float>;
template class orbAbstract2DTransformation<double>;
template class orb2DRotation<float>;
template class orb2DRotation<double>;
template class orb2DScaling<float>;
template class orb2DScaling<double>;
template class orb2DTranslation<float>;
template class orb2DTranslation<double>;
template class orb2DTrafoComposition<float>;
template class orb2DTrafoComposition<double>;

}  // namespace orb::uv
