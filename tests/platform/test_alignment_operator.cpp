// The chart alignment operator: principal directions of chart surfaces and the rotation of a
// chart's UVs that stands its direction upright, checked against the known geometry of turned flat
// charts (the UV image of a 3D edge read straight from the texture coordinates).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "common/MeshBuilders.h"
#include "polykit/UVChartAlignmentOperator.h"

namespace {

using namespace orb::test;
using orb::geometry::BitField;
using orb::geometry::UVChartAlignmentOperator;

constexpr double kPi = 3.14159265358979323846;

// The triangles [first, first + count).
std::vector<unsigned> range(unsigned first, unsigned count) {
  std::vector<unsigned> ids(count);
  for (unsigned i = 0; i < count; ++i) ids[i] = first + i;
  return ids;
}

std::vector<Vec2f> texCoordsOf(const RawMesh& m, unsigned unit) {
  std::vector<Vec2f> out;
  for (unsigned id = 0; id < m.texCoordSlots(unit); ++id) out.push_back(m.texCoord(id, unit));
  return out;
}

// The UV image of the 3D x axis on a chart made by addTurnedChart: the UV step from its grid point
// (0, 0) to (1, 0), whose texture coordinates are the chart's first two.
Vec2f xImage(const RawMesh& m, unsigned unit, unsigned firstTexCoord) {
  return m.texCoord(firstTexCoord + 1, unit) - m.texCoord(firstTexCoord, unit);
}

// Angle from +v to the vector, positive towards -u.
double angleFromUp(const Vec2f& w) { return std::atan2(-double(w.x), double(w.y)); }

// Largest change of a distance between two texture coordinates of [first, end).
double distortion(const std::vector<Vec2f>& before, const RawMesh& m, unsigned unit, unsigned first,
                  unsigned end) {
  double worst = 0.0;
  for (unsigned a = first; a < end; ++a)
    for (unsigned b = a + 1; b < end; ++b) {
      const double d0 = (before[b] - before[a]).length(),
                   d1 = (m.texCoord(b, unit) - m.texCoord(a, unit)).length();
      worst = std::max(worst, std::abs(d1 - d0));
    }
  return worst;
}

// A flat 6 x 2 chart turned by a known angle comes back upright: its direction is the 3D x axis
// (canonical sense), and after the turn the image of +x points along +v; a pure rotation about the
// centroid (distances and the UV centroid kept), each shared coordinate moved once. The list names
// some triangles twice: it counts as a set.
TEST(UVChartAlignmentOperator, TurnedChartsComeBackUpright) {
  for (const double angle : {0.0, 0.4, -0.4, 1.3, kPi / 2, 2.0, 3.0, -2.7, kPi}) {
    SCOPED_TRACE(angle);
    RawMesh m(3);
    addTurnedChart(m, 0, 6, 2, Vec3f(3, -1, 2), angle, Vec2f(5, -7));
    std::vector<unsigned> twice = range(0, m.triangleSlots());
    twice.insert(twice.end(), {0, 5, 5});
    const std::vector<Vec2f> before = texCoordsOf(m, 0);
    Vec2f centre(0, 0);
    for (const Vec2f& q : before) centre += q / float(before.size());

    Vec3f direction;
    ASSERT_TRUE(UVChartAlignmentOperator::computeChartPrincipleDirection(m, twice, direction, 0, true));
    EXPECT_NEAR(direction.x, 1.0, 1e-6);
    EXPECT_NEAR(direction.y, 0.0, 1e-6);
    EXPECT_NEAR(direction.z, 0.0, 1e-6);

    ASSERT_TRUE(UVChartAlignmentOperator::alignUVChartsToPrincipleDirections(m, twice, direction, 0, false));
    EXPECT_NEAR(angleFromUp(xImage(m, 0, 0)), 0.0, 1e-5);
    EXPECT_LT(distortion(before, m, 0, 0, m.texCoordSlots(0)), 1e-5);
    Vec2f after(0, 0);
    for (unsigned id = 0; id < m.texCoordSlots(0); ++id)
      after += m.texCoord(id, 0) / float(m.texCoordSlots(0));
    EXPECT_NEAR(after.x, centre.x, 1e-4);
    EXPECT_NEAR(after.y, centre.y, 1e-4);
  }
}

// Without the canonical sense the direction takes the sense whose UV image points into v >= 0, so
// the turn to +v is never more than a quarter.
TEST(UVChartAlignmentOperator, ChartSenseNeedsAtMostAQuarterTurn) {
  for (const double angle : {0.3, 2.0, 3.0, -0.3, -2.7, -1.5}) {
    SCOPED_TRACE(angle);
    RawMesh m(3);
    addTurnedChart(m, 0, 6, 2, Vec3f(0, 0, 0), angle, Vec2f(0, 0));
    std::vector<unsigned> triangles = range(0, m.triangleSlots());
    Vec3f direction;
    ASSERT_TRUE(UVChartAlignmentOperator::computeChartPrincipleDirection(m, triangles, direction, 0, false));
    EXPECT_NEAR(direction.x, std::sin(angle) >= 0 ? 1.0 : -1.0, 1e-6);
    const double before = angleFromUp(xImage(m, 0, 0));
    ASSERT_TRUE(
        UVChartAlignmentOperator::alignUVChartsToPrincipleDirections(m, triangles, direction, 0, false));
    double turn = angleFromUp(xImage(m, 0, 0)) - before;
    turn = std::remainder(turn, 2 * kPi);
    EXPECT_LE(std::abs(turn), kPi / 2 + 1e-6);
    // The chosen sense points along +v.
    const Vec2f up = xImage(m, 0, 0) * direction.x;
    EXPECT_NEAR(angleFromUp(up), 0.0, 1e-5);
  }
}

// Surfaces that spread alike in every direction of their plane have no principal direction, and a
// chart with the zero direction keeps its UVs bit for bit.
TEST(UVChartAlignmentOperator, SurfacesWithoutADirectionAreLeftAsTheyAre) {
  struct Case {
    const char* name;
    std::shared_ptr<RawMesh> mesh;
  };
  auto disc = fan(24, true);
  setUVs(*disc, 0, {}, {});
  for (unsigned p = 0; p < disc->pointSlots(); ++p) {
    const Vec3f& x = disc->point(p);
    disc->addTexCoord(Vec2f(0.6f * x.x - 0.8f * x.y, 0.8f * x.x + 0.6f * x.y), 0);
  }
  for (unsigned t = 0; t < disc->triangleSlots(); ++t) disc->setTexCoordIndices(t, disc->triangle(t), 0);
  auto square = std::make_shared<RawMesh>(3);
  addTurnedChart(*square, 0, 4, 4, Vec3f(0, 0, 0), 0.5, Vec2f(0, 0));
  for (const Case& c : {Case{"disc", disc}, Case{"square", square}}) {
    SCOPED_TRACE(c.name);
    RawMesh& m = *c.mesh;
    std::vector<unsigned> triangles = range(0, m.triangleSlots());
    Vec3f direction(1, 1, 1);
    ASSERT_TRUE(UVChartAlignmentOperator::computeChartPrincipleDirection(m, triangles, direction, 0, true));
    EXPECT_EQ(direction, Vec3f(0, 0, 0));
    const std::vector<Vec2f> before = texCoordsOf(m, 0);
    EXPECT_TRUE(
        UVChartAlignmentOperator::alignUVChartsToPrincipleDirections(m, triangles, direction, 0, true));
    EXPECT_EQ(texCoordsOf(m, 0), before);
  }
}

// A direction shared by several charts that crosses a chart nearly perpendicularly leaves it as it
// is; the chart's own direction turns it as long as it has any image. Ten degrees off the normal is
// enough for a common direction.
TEST(UVChartAlignmentOperator, CommonDirectionsAcrossAChartLeaveItAlone) {
  const double tilt = 10.0 * kPi / 180.0;
  struct Case {
    const char* name;
    Vec3f direction;
    bool common;
    bool turned;
  };
  const Case cases[] = {
      {"normal, common", Vec3f(0, 0, 1), true, false},
      {"normal, own", Vec3f(0, 0, 1), false, false},
      {"two degrees off the normal, common", Vec3f(float(std::sin(0.035)), 0, float(std::cos(0.035))), true,
       false},
      {"two degrees off the normal, own", Vec3f(float(std::sin(0.035)), 0, float(std::cos(0.035))), false,
       true},
      {"ten degrees off the normal, common", Vec3f(float(std::sin(tilt)), 0, float(std::cos(tilt))), true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawMesh m(3);
    addTurnedChart(m, 0, 3, 3, Vec3f(0, 0, 0), 1.0, Vec2f(0, 0));
    std::vector<unsigned> triangles = range(0, m.triangleSlots());
    const std::vector<Vec2f> before = texCoordsOf(m, 0);
    EXPECT_TRUE(
        UVChartAlignmentOperator::alignUVChartsToPrincipleDirections(m, triangles, c.direction, 0, c.common));
    if (!c.turned) {
      EXPECT_EQ(texCoordsOf(m, 0), before);
      continue;
    }
    // The direction's part in the plane is +x: its image stands upright.
    EXPECT_NEAR(angleFromUp(xImage(m, 0, 0)), 0.0, 1e-5);
  }
}

// The common direction counts the triangles of the charts that are not fixed: two crossing strips,
// a long one along x (chart 1) and a shorter one along y (chart 2).
TEST(UVChartAlignmentOperator, CommonDirectionLeavesOutFixedCharts) {
  RawMesh m(3);
  const unsigned first = addTurnedChart(m, 0, 10, 1, Vec3f(-5, -0.5f, 0), 0.2, Vec2f(0, 0));
  addTurnedChart(m, 0, 1, 6, Vec3f(-0.5f, -3, 1), -0.4, Vec2f(20, 0));
  auto common = [&](const BitField& fixed) {
    std::map<unsigned, Vec3f> directions{{7, Vec3f(1, 2, 3)}};
    EXPECT_TRUE(UVChartAlignmentOperator::computeChartPrincipleDirection(m, directions, fixed, 0, true));
    EXPECT_EQ(directions.at(7), Vec3f(1, 2, 3));  // other entries are left alone
    return directions.at(0);
  };
  auto near = [](const Vec3f& a, const Vec3f& b) { return (a - b).length() < 1e-5f; };

  // Without chart indices every triangle counts: the long strip wins.
  EXPECT_TRUE(near(common(BitField(3)), Vec3f(1, 0, 0)));
  m.createChartIdxArray(0);
  for (unsigned t = 0; t < m.triangleSlots(); ++t) m.setChartIdx(t, 0, t < first + 20 ? 1 : 2);
  BitField fixed(3);
  EXPECT_TRUE(near(common(fixed), Vec3f(1, 0, 0)));
  fixed.set(1);
  EXPECT_TRUE(near(common(fixed), Vec3f(0, 1, 0)));
  fixed.set(2);
  EXPECT_EQ(common(fixed), Vec3f(0, 0, 0));  // nothing counts
}

// Bad input fails cleanly and changes nothing: non-finite positions or directions, units of 8 or
// more, a unit without texture coordinates; invalid triangle ids are passed over and an empty list
// has the zero direction.
TEST(UVChartAlignmentOperator, BadInputFailsCleanly) {
  RawMesh m(3);
  addTurnedChart(m, 0, 4, 1, Vec3f(0, 0, 0), 0.7, Vec2f(0, 0));
  std::vector<unsigned> triangles = range(0, m.triangleSlots());
  const std::vector<Vec2f> before = texCoordsOf(m, 0);
  Vec3f direction;

  std::vector<unsigned> withInvalid = triangles;
  withInvalid.insert(withInvalid.end(), {999u, kInvalidId});
  ASSERT_TRUE(UVChartAlignmentOperator::computeChartPrincipleDirection(m, withInvalid, direction, 0, true));
  EXPECT_NEAR(direction.x, 1.0, 1e-6);
  std::vector<unsigned> none;
  EXPECT_TRUE(UVChartAlignmentOperator::computeChartPrincipleDirection(m, none, direction, 0, true));
  EXPECT_EQ(direction, Vec3f(0, 0, 0));
  EXPECT_FALSE(UVChartAlignmentOperator::computeChartPrincipleDirection(m, triangles, direction, 8, true));
  std::map<unsigned, Vec3f> directions;
  EXPECT_FALSE(UVChartAlignmentOperator::computeChartPrincipleDirection(m, directions, BitField(), 8, true));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(
      UVChartAlignmentOperator::alignUVChartsToPrincipleDirections(m, triangles, Vec3f(nan, 0, 0), 0, false));
  EXPECT_FALSE(
      UVChartAlignmentOperator::alignUVChartsToPrincipleDirections(m, triangles, Vec3f(1, 0, 0), 1, false));
  EXPECT_FALSE(
      UVChartAlignmentOperator::alignUVChartsToPrincipleDirections(m, triangles, Vec3f(1, 0, 0), 8, false));
  EXPECT_EQ(texCoordsOf(m, 0), before);

  const Vec3f kept = m.point(3);
  m.setPoint(3, Vec3f(nan, 0, 0));
  EXPECT_FALSE(UVChartAlignmentOperator::computeChartPrincipleDirection(m, triangles, direction, 0, true));
  EXPECT_EQ(direction, Vec3f(0, 0, 0));
  EXPECT_FALSE(UVChartAlignmentOperator::computeChartPrincipleDirection(m, directions, BitField(), 0, true));
  EXPECT_EQ(directions.at(0), Vec3f(0, 0, 0));
  EXPECT_FALSE(
      UVChartAlignmentOperator::alignUVChartsToPrincipleDirections(m, triangles, Vec3f(1, 0, 0), 0, false));
  EXPECT_EQ(texCoordsOf(m, 0), before);
  m.setPoint(3, kept);

  // Huge coordinates far from the origin keep the direction.
  RawMesh far(3);
  addTurnedChart(far, 0, 6, 2, Vec3f(1e7f, -1e7f, 3e6f), 0.0, Vec2f(0, 0));
  std::vector<unsigned> farTriangles = range(0, far.triangleSlots());
  ASSERT_TRUE(
      UVChartAlignmentOperator::computeChartPrincipleDirection(far, farTriangles, direction, 0, true));
  EXPECT_NEAR(direction.x, 1.0, 1e-6);
}

}  // namespace
