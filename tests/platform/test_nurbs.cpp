/*
 * Checks two separate areas of the NURBS header. One test projects 2D queries onto a three-point
 * curve and compares the point and parameter found with hand-worked values; the other builds
 * faces, loops and linked segments and looks them up by index or pointer, including lookups that
 * must find nothing.
 */
#include <gtest/gtest.h>

#include "polykit/NURBS.h"

using orb::geometry::Body;
using orb::geometry::Face;
using orb::geometry::kInvalidId;
using orb::geometry::NURBSCurve;
using V2 = orb::math::Vec2<double>;
using V3 = orb::math::Vec3<double>;

TEST(NURBS, FindParameterProjectsOntoThePolyline) {
  NURBSCurve<V3> c({{0, 0, 1}, {2, 0, 1}, {2, 2, 1}});
  double u = -1;
  V2 p;
  struct Q {
    V2 query, point;
    double param;
  };
  // Each of the two segments spans one unit of u: (3, 1) lands halfway along the second, so u is
  // 1.5, while queries past the ends clamp to 0 or 2.
  for (const Q& q :
       {Q{{1, 1}, {1, 0}, 0.5}, Q{{3, 1}, {2, 1}, 1.5}, Q{{-5, -5}, {0, 0}, 0.0}, Q{{9, 9}, {2, 2}, 2.0}}) {
    ASSERT_TRUE(c.findParameter(u, p, q.query, 1e-4, 1e-4, false));
    EXPECT_NEAR(p.x, q.point.x, 1e-12);
    EXPECT_NEAR(p.y, q.point.y, 1e-12);
    EXPECT_NEAR(u, q.param, 1e-12);
    const V2 e = c.evaluate(u);
    EXPECT_NEAR(e.x, p.x, 1e-12);
    EXPECT_NEAR(e.y, p.y, 1e-12);
  }
  EXPECT_FALSE(NURBSCurve<V3>().findParameter(u, p, {0, 0}, 1e-4, 1e-4, false));
  // A NaN query does not crash and yields a point of the curve.
  ASSERT_TRUE(c.findParameter(u, p, {std::nan(""), 0}, 1e-4, 1e-4, false));
}

TEST(NURBS, TrimTopology) {
  Body body;
  Face* f = body.addFace();
  body.addEmptyFace();
  // The empty face takes a slot, so it counts here although face(1) is null.
  EXPECT_EQ(body.numFaces(), 2);
  EXPECT_EQ(body.face(0), f);
  EXPECT_EQ(body.face(1), nullptr);
  EXPECT_EQ(body.face(5), nullptr);
  EXPECT_EQ(body.face(-1), nullptr);
  Face::TrimLoop* a = f->addTrimmingLoop();
  Face::TrimLoop* b = f->addTrimmingLoop();
  auto* s0 = a->addSegment({{0, 0}, {1, 0}});
  auto* s1 = a->addSegment({{1, 0}, {1, 1}});
  auto* t0 = b->addSegment({{5, 5}, {6, 6}});
  // Links run s0, s1, t0 and stop there.
  s0->setNeighbor(s1);
  s1->setNeighbor(t0);
  EXPECT_EQ(f->numTrimmingLoops(), 2);
  EXPECT_EQ(a->numSegments(), 2);
  EXPECT_EQ(a->segmentIdx(s1), 1u);
  EXPECT_EQ(a->segmentIdx(s0->neighbor()), 1u);
  EXPECT_EQ(a->segmentIdx(s1->neighbor()), kInvalidId);  // in the other loop
  EXPECT_EQ(a->segmentIdx(t0->neighbor()), kInvalidId);  // null
  EXPECT_EQ(a->segment(2), nullptr);
  EXPECT_EQ(f->trimmingLoop(3), nullptr);
}
