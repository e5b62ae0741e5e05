/*
 * Checks the 2D rotation, scaling, translation and composition through their shared base
 * interface, once in float and once in double. Small factories build each transformation as a base
 * pointer, and tests cast down only to read concrete values such as the matrix or the angle. The
 * tests cover applying to points, folding one transformation into another, and inverting. They
 * also fix the ownership rules: merging and cloning copy, while appending shares the member object
 * with its other holders.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "orbuv/mesh/Transformation2D.h"

using namespace orb::uv;

namespace {

template <class T>
using Ptr = std::shared_ptr<orbAbstract2DTransformation<T>>;
template <class T>
using P = orb::math::Vec2<T>;

// apply changes its argument in place. Taking the point by value leaves the caller's copy intact,
// so one point can be sent through several transformations or read twice, once per coordinate.
template <class T>
P<T> applied(const Ptr<T>& t, P<T> p) {
  t->apply(p);
  return p;
}

// The flag cw turns the rotation clockwise: by 90 degrees about (1, 1), the point (2, 1) goes to
// (1, 2) without it and to (1, 0) with it.
template <class T>
Ptr<T> rot(T a, T cx, T cy, bool cw) {
  return std::make_shared<orb2DRotation<T>>(a, P<T>(cx, cy), cw);
}
template <class T>
Ptr<T> scl(T sx, T sy, T cx, T cy) {
  return std::make_shared<orb2DScaling<T>>(sx, sy, cx, cy);
}
template <class T>
Ptr<T> tr(T tx, T ty) {
  return std::make_shared<orb2DTranslation<T>>(tx, ty);
}

const double kPi = 3.14159265358979323846;

}  // namespace

template <class T>
class Trafo2D : public ::testing::Test {};
using Scalars = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Trafo2D, Scalars);

TYPED_TEST(Trafo2D, ApplyTable) {
  using T = TypeParam;
  const T tol = std::is_same_v<T, float> ? T(1e-5) : T(1e-12);
  const T hp = T(kPi / 2);
  struct Case {
    Ptr<T> t;
    P<T> in, out;
  };
  // Scaling works on the offset from the centre: (2, 2) about (1, 1) with factors 2 and 3 gives (1
  // + 2 * 1, 1 + 3 * 1) = (3, 4).
  const Case cases[] = {
      {rot<T>(hp, 1, 1, false), {2, 1}, {1, 2}},
      {rot<T>(hp, 1, 1, true), {2, 1}, {1, 0}},
      {rot<T>(T(kPi), 0, 0, false), {3, -2}, {-3, 2}},
      {rot<T>(0, 5, 5, false), {3, -2}, {3, -2}},
      {scl<T>(2, 3, 1, 1), {2, 2}, {3, 4}},
      {scl<T>(0.5, 1, 0, 0), {4, 4}, {2, 4}},
      {tr<T>(1.5, -2), {1, 1}, {2.5, -1}},
  };
  for (const Case& c : cases) {
    const P<T> r = applied(c.t, c.in);
    EXPECT_NEAR(r.x, c.out.x, tol);
    EXPECT_NEAR(r.y, c.out.y, tol);
  }
  // The float instance computes in single precision.
  if (std::is_same_v<T, float>) {
    // The comparison is exact, so a cosine taken in double and then rounded could fail in the last
    // bit. The branch is still compiled for double, hence the casts to T.
    auto r = std::static_pointer_cast<orb2DRotation<T>>(rot<T>(T(0.3), 0, 0, false));
    EXPECT_EQ(r->matrix()[0], T(cosf(0.3f)));
    EXPECT_EQ(r->matrix()[1], T(sinf(0.3f)));
  }
  // Row-vector convention: m20, m21 carry the centre.
  auto r = std::static_pointer_cast<orb2DRotation<T>>(rot<T>(T(0.4), 2, 3, true));
  const T c = r->matrix()[0], s = r->matrix()[1];
  // The clockwise flag shows up as a negated sine. The last row then keeps the centre fixed: for
  // (2, 3), x becomes 2c - 3s + (1 - c) * 2 + 3s = 2.
  EXPECT_NEAR(s, -std::sin(T(0.4)), tol);
  EXPECT_NEAR(r->matrix()[6], (1 - c) * 2 + s * 3, tol);
  EXPECT_NEAR(r->matrix()[7], (1 - c) * 3 - s * 2, tol);
}

TYPED_TEST(Trafo2D, CanMergeMatrix) {
  using T = TypeParam;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  auto comp = std::make_shared<orb2DTrafoComposition<T>>();
  struct Case {
    Ptr<T> a, b;
    bool expected;
  };
  // Merging needs the same kind, the same centre and, for rotations, the same direction flag. A
  // NaN centre never equals itself, so even identical arguments refuse. Neutral values do not help
  // either: a scaling by 1 still cannot join a rotation. The empty composition accepts every kind.
  const Case cases[] = {
      {rot<T>(1, 1, 1, false), rot<T>(2, 1, 1, false), true},
      {rot<T>(1, 1, 1, false), rot<T>(2, 1, 1, true), false},
      {rot<T>(1, 1, 1, false), rot<T>(1, 1, 2, false), false},
      {rot<T>(1, nan, 1, false), rot<T>(1, nan, 1, false), false},
      {rot<T>(1, 1, 1, false), tr<T>(1, 1), false},
      {rot<T>(1, 0, 0, false), scl<T>(1, 1, 0, 0), false},
      {scl<T>(2, 2, 1, 1), scl<T>(3, 5, 1, 1), true},
      {scl<T>(2, 2, 1, 1), scl<T>(2, 2, 1, 0), false},
      {scl<T>(2, 2, 0, 0), tr<T>(0, 0), false},
      {tr<T>(1, 2), tr<T>(3, 4), true},
      {tr<T>(1, 2), rot<T>(0, 0, 0, false), false},
      {comp, rot<T>(1, 0, 0, false), true},
      {comp, scl<T>(2, 2, 0, 0), true},
      {comp, tr<T>(1, 1), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a->canMerge(c.b), c.expected);
}

TYPED_TEST(Trafo2D, MergeFoldsTheOtherIn) {
  using T = TypeParam;
  const T tol = std::is_same_v<T, float> ? T(1e-5) : T(1e-12);
  auto r = rot<T>(T(0.3), 1, 2, false);
  // Angles add up, 0.3 + 0.5 = 0.8, which is valid only because both rotations share the centre
  // (1, 2).
  r->merge(rot<T>(T(0.5), 1, 2, false));
  auto direct = rot<T>(T(0.8), 1, 2, false);
  const P<T> p(4, -1);
  EXPECT_NEAR(applied(r, p).x, applied(direct, p).x, tol);
  EXPECT_NEAR(applied(r, p).y, applied(direct, p).y, tol);
  r->merge(tr<T>(5, 5));  // another kind: unchanged
  EXPECT_NEAR(applied(r, p).x, applied(direct, p).x, tol);

  auto s = scl<T>(2, 3, 0, 0);
  // Factors multiply per axis: 2 * 4 = 8 and 3 * 5 = 15.
  s->merge(scl<T>(4, 5, 0, 0));
  EXPECT_NEAR(applied(s, P<T>(1, 1)).x, 8, tol);
  EXPECT_NEAR(applied(s, P<T>(1, 1)).y, 15, tol);

  auto t = tr<T>(1, 2);
  t->merge(tr<T>(3, 4));
  EXPECT_NEAR(applied(t, P<T>(0, 0)).x, 4, tol);
  EXPECT_NEAR(applied(t, P<T>(0, 0)).y, 6, tol);

  // Composition: folds into its last member when it can, else appends a clone.
  auto c = std::make_shared<orb2DTrafoComposition<T>>();
  // Kept in a variable so that the end of the test can show whether later folding reached it.
  auto first = tr<T>(1, 0);
  c->merge(first);  // empty: a clone is appended
  ASSERT_EQ(c->size(), 1u);
  EXPECT_NE(c->members()[0], first);
  c->merge(tr<T>(0, 1));  // folds into the translation
  EXPECT_EQ(c->size(), 1u);
  c->merge(rot<T>(T(kPi / 2), 0, 0, false));
  EXPECT_EQ(c->size(), 2u);
  const P<T> q = applied(Ptr<T>(c), P<T>(0, 0));  // (1, 1) turned by 90 degrees
  EXPECT_NEAR(q.x, -1, tol);
  EXPECT_NEAR(q.y, 1, tol);
  // Had the composition stored this object instead of a clone, folding in (0, 1) would have moved
  // its y to 1.
  EXPECT_NEAR(applied(first, P<T>(0, 0)).y, 0, tol);  // the merged-in object itself is untouched
}

TYPED_TEST(Trafo2D, InverseRoundTripAndOrder) {
  using T = TypeParam;
  // Looser than in the other tests, because rounding errors build up over three steps forward and
  // three back.
  const T tol = std::is_same_v<T, float> ? T(1e-4) : T(1e-10);
  auto c = std::make_shared<orb2DTrafoComposition<T>>();
  auto r = rot<T>(T(0.7), 1, -1, true);
  auto t = tr<T>(3, 2);
  auto s = scl<T>(2, 0.5, 1, 1);
  c->append(r);
  c->append(t);
  c->append(s);
  auto inv = std::static_pointer_cast<orb2DTrafoComposition<T>>(c->inverse());
  ASSERT_EQ(inv->size(), 3u);
  // Reverse order of inverted clones.
  EXPECT_NE(std::dynamic_pointer_cast<orb2DScaling<T>>(inv->members()[0]), nullptr);
  // The scaling was applied last, so it must be undone first; these steps do not commute, and
  // keeping the original order would not lead back to the start.
  EXPECT_NE(std::dynamic_pointer_cast<orb2DTranslation<T>>(inv->members()[1]), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<orb2DRotation<T>>(inv->members()[2]), nullptr);
  for (const P<T>& p0 : {P<T>(0, 0), P<T>(2.5, -3), P<T>(-7, 11)}) {
    P<T> p = p0;
    c->apply(p);
    inv->apply(p);
    EXPECT_NEAR(p.x, p0.x, tol);
    EXPECT_NEAR(p.y, p0.y, tol);
  }
  // inverse leaves the source alone; the single forms too.
  EXPECT_NEAR(std::static_pointer_cast<orb2DRotation<T>>(r)->angle(), T(0.7), tol);
  auto ri = r->inverse();
  P<T> p(5, 1);
  r->apply(p);
  ri->apply(p);
  EXPECT_NEAR(p.x, 5, tol);
  EXPECT_NEAR(p.y, 1, tol);
  // A zero factor inverts to an infinite one.
  auto z = std::static_pointer_cast<orb2DScaling<T>>(scl<T>(0, 1, 0, 0)->inverse());
  EXPECT_TRUE(std::isinf(z->sx()));
}

TYPED_TEST(Trafo2D, SharedMembersAndClones) {
  using T = TypeParam;
  auto r = rot<T>(T(0.5), 0, 0, false);
  auto a = std::make_shared<orb2DTrafoComposition<T>>();
  auto b = std::make_shared<orb2DTrafoComposition<T>>();
  a->append(r);
  b->append(r);
  // Cloned before the inversion below, so it must keep the angle 0.5 while the shared rotation
  // changes.
  auto copy = a->clone();
  // invert works on the member objects themselves: the other holder sees it.
  a->invert();
  // Exact comparison works here, since 0.5 has an exact binary form and negation does not round.
  EXPECT_EQ(std::static_pointer_cast<orb2DRotation<T>>(b->members()[0])->angle(), T(-0.5));
  // clone and inverse never touch the source's members.
  auto cc = std::static_pointer_cast<orb2DTrafoComposition<T>>(copy);
  EXPECT_EQ(std::static_pointer_cast<orb2DRotation<T>>(cc->members()[0])->angle(), T(0.5));
  // The result is dropped on purpose: an inverse that worked in place would turn the shared angle
  // from -0.5 back to 0.5.
  b->inverse();
  EXPECT_EQ(std::static_pointer_cast<orb2DRotation<T>>(r)->angle(), T(-0.5));
}

TYPED_TEST(Trafo2D, ChangesScale) {
  using T = TypeParam;
  EXPECT_FALSE(scl<T>(1, 1, 3, 3)->changesScale());
  EXPECT_TRUE(scl<T>(1, 2, 0, 0)->changesScale());
  // NaN compares unequal to 1, so it counts as a change of scale.
  EXPECT_TRUE(scl<T>(std::numeric_limits<T>::quiet_NaN(), 1, 0, 0)->changesScale());
  EXPECT_FALSE(rot<T>(1, 0, 0, false)->changesScale());
  EXPECT_FALSE(tr<T>(1, 0)->changesScale());
  auto c = std::make_shared<orb2DTrafoComposition<T>>();
  EXPECT_FALSE(c->changesScale());
  c->append(rot<T>(1, 0, 0, false));
  c->append(tr<T>(1, 1));
  EXPECT_FALSE(c->changesScale());
  // One scaling is enough to change the answer, although the rotation and translation before it
  // keep sizes.
  c->append(scl<T>(2, 2, 0, 0));
  EXPECT_TRUE(c->changesScale());
}
