// The conformal flattening: flat and developable charts come out as exact similarities of their 3D
// shape, curved charts without flipped triangles, the pin rules hold, and bad input gives the
// documented bits without NaN in the output.

#include <gtest/gtest.h>

#include <Eigen/SparseCholesky>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "parametrization/lscm_oracle.h"
#include "parametrization/param_test_meshes.h"

using namespace paramtest;
using orb::uv::LSCMParametrization;
using orb::uv::UnwrapProgressReporter;

namespace {

constexpr unsigned kUnit = 0;

std::shared_ptr<LSCMParametrization> lscmFor(const std::shared_ptr<UVMesh>& mesh, unsigned unit = kUnit) {
  auto lscm = std::make_shared<LSCMParametrization>();
  lscm->setRawMesh(mesh);
  lscm->setTextureUnit(unit);
  return lscm;
}

Vec2d planeXY(const RawMesh& m, unsigned p) { return Vec2d(m.point(p).x, m.point(p).y); }

unsigned countFlipped(const UVMesh& mesh, const Chart& chart) {
  unsigned n = 0;
  for (double a : signedUVAreas(mesh, chart, kUnit))
    if (!(a > 0.0)) ++n;
  return n;
}

// UV point of the chart at mesh point p (the chart has one per point).
unsigned uvAt(const UVMesh& mesh, const Chart& chart, unsigned p) {
  for (unsigned uv : chart.uvPoints)
    if (mesh.getPointOfUVPoint(uv) == p) return uv;
  return orb::uv::kInvalidId;
}

}  // namespace

// A flat chart flattens to an exact similarity of itself, counter-clockwise, with the two pins
// at (0, 0) and (1, 1) on opposite corners (the points farthest apart), at any size.
TEST(LSCMFlat, JitteredPlanesAreSimilarities) {
  for (unsigned n : {4u, 199u}) {  // 25 and 40,000 points
    SCOPED_TRACE(n);
    auto raw = jitteredPlane(n, 0.2f);
    OneChart c = oneChart(raw);
    ASSERT_TRUE(c.chart);
    auto lscm = lscmFor(c.mesh);
    EXPECT_EQ(lscm->apply(c.chart, nullptr), 0u);
    EXPECT_LE(
        chartSimilarityDeviation(*c.mesh, *c.chart, kUnit, [&](unsigned p) { return planeXY(*raw, p); }),
        1e-5);
    EXPECT_EQ(countFlipped(*c.mesh, *c.chart), 0u);

    std::vector<unsigned> atOrigin, atOne;
    for (unsigned uv : c.chart->uvPoints) {
      const Vec2f p = uvOf(*c.mesh, uv, kUnit);
      if (p == Vec2f(0.0f, 0.0f)) atOrigin.push_back(c.mesh->getPointOfUVPoint(uv));
      if (p == Vec2f(1.0f, 1.0f)) atOne.push_back(c.mesh->getPointOfUVPoint(uv));
    }
    ASSERT_EQ(atOrigin.size(), 1u);
    ASSERT_EQ(atOne.size(), 1u);
    const std::set<std::set<unsigned>> diagonals = {{gridPoint(n, 0, 0), gridPoint(n, n, n)},
                                                    {gridPoint(n, n, 0), gridPoint(n, 0, n)}};
    EXPECT_TRUE(diagonals.count({atOrigin[0], atOne[0]})) << atOrigin[0] << " " << atOne[0];
  }
}

// The same far from the origin of the UV plane and in other model units: pins kept at their UVs
// around (10, 10), a model a thousandth of the size.
TEST(LSCMFlat, SimilarityDoesNotDependOnPinPlaceOrModelUnits) {
  const unsigned n = 64;
  for (float scale : {1.0f, 1e-3f, 1e3f}) {
    SCOPED_TRACE(scale);
    auto raw = gridMesh(n, n, [&](unsigned i, unsigned j) {
      return Vec3f(scale * (float(i) + 0.25f * float((i * 7 + j * 3) % 5) / 5.0f * (i % n != 0)),
                   scale * float(j), 0.0f);
    });
    setPointUVs(*raw, kUnit, [&](unsigned p) {
      return Vec2f(10.0f + raw->point(p).x / (scale * n), 10.0f + raw->point(p).y / (scale * n));
    });
    OneChart c = oneChart(raw);
    ASSERT_TRUE(c.chart);
    auto lscm = lscmFor(c.mesh);
    lscm->setPinAtOriginalPosition(true);
    EXPECT_EQ(lscm->apply(c.chart, nullptr), 0u);
    EXPECT_LE(
        chartSimilarityDeviation(*c.mesh, *c.chart, kUnit, [&](unsigned p) { return planeXY(*raw, p); }),
        1e-5);
    EXPECT_EQ(countFlipped(*c.mesh, *c.chart), 0u);
  }
}

// A developable strip of a cylinder unrolls to its exact development, a rectangle.
TEST(LSCMDevelopable, CylinderStripUnrollsToARectangle) {
  const unsigned nx = 40, ny = 12;
  const float radius = 2.0f, span = 4.0f, height = 3.0f;
  auto raw = cylinderStrip(nx, ny, radius, span, height);
  OneChart c = oneChart(raw);
  ASSERT_TRUE(c.chart);
  EXPECT_EQ(lscmFor(c.mesh)->apply(c.chart, nullptr), 0u);
  EXPECT_LE(chartSimilarityDeviation(*c.mesh, *c.chart, kUnit,
                                     [&](unsigned p) {
                                       return cylinderDevelopment(nx, ny, radius, span, height, p % (nx + 1),
                                                                  p / (nx + 1));
                                     }),
            1e-5);
  EXPECT_EQ(countFlipped(*c.mesh, *c.chart), 0u);
}

TEST(LSCMCurved, HemisphereHasNoFlippedTriangle) {
  for (unsigned n : {8u, 60u}) {
    SCOPED_TRACE(n);
    OneChart c = oneChart(hemisphere(n));
    ASSERT_TRUE(c.chart);
    EXPECT_EQ(lscmFor(c.mesh)->apply(c.chart, nullptr), 0u);
    EXPECT_TRUE(allFinite(*c.mesh, *c.chart, kUnit));
    EXPECT_EQ(countFlipped(*c.mesh, *c.chart), 0u);
  }
}

// ---- pins ---------------------------------------------------------------------------------------

namespace {

// Two charts over a flat 8 x 4 grid: chart 1 the left half, chart 2 the right half, split at the
// seam x = 4 (the seam points get a UV point per chart). Unit 0 starts with the layout
// uv = (x, y) / 8 + (0.25, 0.5), one texture coordinate per point.
struct TwoCharts {
  std::shared_ptr<RawMesh> raw;
  std::shared_ptr<UVMesh> mesh;
  std::vector<std::shared_ptr<Chart>> charts;
};

Vec2f startUV(const Vec3f& p) { return Vec2f(p.x / 8.0f + 0.25f, p.y / 8.0f + 0.5f); }

TwoCharts twoCharts(bool withTexCoords) {
  TwoCharts s;
  s.raw = gridMesh(8, 4, [](unsigned i, unsigned j) {
    return Vec3f(float(i) + 0.1f * float((i * 5 + j * 3) % 4) * float(i % 4 != 0), float(j), 0.0f);
  });
  if (withTexCoords) setPointUVs(*s.raw, kUnit, [&](unsigned p) { return startUV(s.raw->point(p)); });
  s.mesh = orb::test::wrap(s.raw);
  s.mesh->createUVTriangles(kUnit, false);
  s.mesh->createChartIdxArray(kUnit);
  s.mesh->createUVPointFeatures(kUnit);
  orb::uv::utils::createCharts(s.mesh, s.charts, kUnit,
                               [&](unsigned t) { return (t / 2) % 8 < 4 ? 0u : 1u; });
  return s;
}

}  // namespace

// Each row of the pin rules on chart 1; the result is compared with the start layout, which is
// itself a similarity of the chart (so pins kept at their UVs reproduce it).
TEST(LSCMPins, PinRules) {
  struct Case {
    const char* name;
    bool pinElsewhere;       // the unit has a pinned UV point in chart 2
    bool coincidentStart;    // every UV starts at (0.5, 0.5)
    bool originalPosition;   // setPinAtOriginalPosition(true)
    unsigned ownPins;        // pinned UV points of chart 1 itself
    bool expectStartLayout;  // the result is the start layout itself, not a moved similarity
  };
  const Case cases[] = {
      {"no unit pins: found pins go to (0,0) and (1,1)", false, false, false, 0, false},
      {"unit pins elsewhere: found pins keep their UVs", true, false, false, 0, true},
      {"unit pins elsewhere, coincident pins: moved", true, true, false, 0, false},
      {"pin at original position", false, false, true, 0, true},
      {"one own pin joins the found pins", false, false, false, 1, true},
      {"two own pins are the pins", false, false, false, 2, true},
      {"three own pins are the pins", false, false, false, 3, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TwoCharts s = twoCharts(true);
    if (k.coincidentStart)
      for (unsigned id = 0; id < s.raw->texCoordSlots(kUnit); ++id)
        s.raw->setTexCoord(id, Vec2f(0.5f, 0.5f), kUnit);
    const std::shared_ptr<Chart> chart = s.charts[1];
    if (k.pinElsewhere) s.mesh->setUVPointPinned(*s.charts[2]->uvPoints.rbegin(), true, kUnit);
    // Own pins on points (0, 0), (4, 4), (2, 4).
    const unsigned ownAt[3] = {gridPoint(8, 0, 0), gridPoint(8, 4, 4), gridPoint(8, 2, 4)};
    std::map<unsigned, Vec2f> pinned;
    for (unsigned i = 0; i < k.ownPins; ++i) {
      const unsigned uv = uvAt(*s.mesh, *chart, ownAt[i]);
      s.mesh->setUVPointPinned(uv, true, kUnit);
      pinned[uv] = uvOf(*s.mesh, uv, kUnit);
    }
    orb::uv::utils::updatePinnedVertices(s.mesh, chart, kUnit);
    ASSERT_EQ(chart->pinnedUVPoints.size(), k.ownPins);

    auto lscm = lscmFor(s.mesh);
    lscm->setPinAtOriginalPosition(k.originalPosition);
    EXPECT_EQ(lscm->apply(chart, nullptr), 0u);

    for (const auto& [uv, at] : pinned) EXPECT_EQ(uvOf(*s.mesh, uv, kUnit), at) << "own pin " << uv;
    EXPECT_EQ(countFlipped(*s.mesh, *chart), 0u);
    double worst = 0.0;
    unsigned atOrigin = 0, atOne = 0;
    for (unsigned uv : chart->uvPoints) {
      const Vec2f p = uvOf(*s.mesh, uv, kUnit);
      worst = std::max(worst, double((p - startUV(s.raw->point(s.mesh->getPointOfUVPoint(uv)))).length()));
      atOrigin += p == Vec2f(0.0f, 0.0f);
      atOne += p == Vec2f(1.0f, 1.0f);
    }
    if (k.expectStartLayout) {
      EXPECT_LE(worst, 1e-5);
    } else {
      EXPECT_EQ(atOrigin, 1u);
      EXPECT_EQ(atOne, 1u);
      EXPECT_LE(
          chartSimilarityDeviation(*s.mesh, *chart, kUnit, [&](unsigned p) { return planeXY(*s.raw, p); }),
          1e-5);
    }
  }
}

// A chart of one triangle: its pins go to (0, 0) and (1, 1) and the third point makes the triangle
// similar to the 3D one; with the original position the pins keep their UVs.
TEST(LSCMPins, OneTriangle) {
  for (bool original : {false, true}) {
    SCOPED_TRACE(original);
    auto raw = makeMesh({Vec3f(0, 0, 0), Vec3f(3, 0, 0), Vec3f(1, 2, 0)}, {Vec3u(0, 1, 2)});
    setPointUVs(*raw, kUnit, [](unsigned p) { return Vec2f(0.1f * float(p), 0.2f + 0.05f * float(p * p)); });
    OneChart c = oneChart(raw);
    auto lscm = lscmFor(c.mesh);
    lscm->setPinAtOriginalPosition(original);
    EXPECT_EQ(lscm->apply(c.chart, nullptr), 0u);
    unsigned kept = 0, placed = 0;
    for (unsigned uv : c.chart->uvPoints) {
      const unsigned p = c.mesh->getPointOfUVPoint(uv);
      const Vec2f at = uvOf(*c.mesh, uv, kUnit);
      kept += at == Vec2f(0.1f * float(p), 0.2f + 0.05f * float(p * p));
      placed += at == Vec2f(0.0f, 0.0f) || at == Vec2f(1.0f, 1.0f);
    }
    EXPECT_EQ(original ? kept : placed, 2u);
    EXPECT_LE(
        chartSimilarityDeviation(*c.mesh, *c.chart, kUnit, [&](unsigned p) { return planeXY(*raw, p); }),
        1e-6);
  }
}

// A pin whose triangles have no area takes a neighbour on a triangle with area as an extra pin at its
// own UV (unless the unit has pinned UV points); a pin on a triangle with area changes nothing.
TEST(LSCMPins, PinOnlyOnFlatTrianglesTakesANeighbourAtItsUV) {
  // Point 3 touches only the flat triangle (1, 0, 3).
  auto raw = makeMesh({Vec3f(0, 0, 0), Vec3f(2, 0, 0), Vec3f(1, 1, 0), Vec3f(3, 0, 0)},
                      {Vec3u(0, 1, 2), Vec3u(1, 0, 3)});
  setPointUVs(*raw, kUnit, [](unsigned p) { return Vec2f(0.5f + float(p), 0.25f); });
  OneChart c = oneChart(raw);
  auto lscm = lscmFor(c.mesh);
  std::set<unsigned> pins;
  const unsigned uv0 = uvAt(*c.mesh, *c.chart, 0);
  lscm->ensurePinOnValidTriangle(uv0, pins);
  EXPECT_EQ(pins, std::set<unsigned>{uv0});
  pins.clear();
  const unsigned uv3 = uvAt(*c.mesh, *c.chart, 3);
  lscm->ensurePinOnValidTriangle(uv3, pins);
  // The next corner after 3 in (1, 0, 3) is point 1, which lies in triangle (0, 1, 2).
  const unsigned uv1 = uvAt(*c.mesh, *c.chart, 1);
  EXPECT_EQ(pins, (std::set<unsigned>{uv3, uv1}));
  EXPECT_EQ(uvOf(*c.mesh, uv1, kUnit), uvOf(*c.mesh, uv3, kUnit));
  // With pinned UV points in the unit the neighbour joins the pins but keeps its UV.
  pins.clear();
  setPointUVs(*raw, kUnit, [](unsigned p) { return Vec2f(0.5f + float(p), 0.25f); });
  c.mesh->setUVPointPinned(uvAt(*c.mesh, *c.chart, 2), true, kUnit);
  lscm->ensurePinOnValidTriangle(uv3, pins);
  EXPECT_EQ(pins, (std::set<unsigned>{uv3, uv1}));
  EXPECT_EQ(uvOf(*c.mesh, uv1, kUnit), Vec2f(1.5f, 0.25f));
}

// ---- results and bad input ----------------------------------------------------------------------

TEST(LSCMResults, EmptyChartsMissingArraysAndBadIds) {
  TwoCharts s = twoCharts(true);
  auto lscm = lscmFor(s.mesh);
  EXPECT_EQ(lscm->apply(nullptr, nullptr), 0u);
  EXPECT_EQ(lscm->apply(s.charts[0], nullptr), 0u);  // chart 0 holds no triangle

  auto noUnit = std::make_shared<LSCMParametrization>();
  noUnit->setRawMesh(s.mesh);
  EXPECT_EQ(noUnit->apply(s.charts[1], nullptr), LSCMParametrization::kNoUVTriangles);
  noUnit->setTextureUnit(8);
  EXPECT_EQ(noUnit->apply(s.charts[1], nullptr), LSCMParametrization::kNoUVTriangles);
  noUnit->setTextureUnit(3);  // no UV triangles in unit 3
  EXPECT_EQ(noUnit->apply(s.charts[1], nullptr), LSCMParametrization::kNoUVTriangles);
  EXPECT_EQ(std::make_shared<LSCMParametrization>()->apply(s.charts[1], nullptr),
            LSCMParametrization::kNoUVTriangles);

  // Ids the mesh does not know: refused before anything changes.
  const std::vector<Vec2f> before(s.raw->meshData().texCoords[kUnit].coords);
  auto bad = std::make_shared<Chart>(1, s.mesh, kUnit);
  bad->triangles = s.charts[1]->triangles;
  bad->uvPoints = s.charts[1]->uvPoints;
  bad->triangles.push_back(999999);
  EXPECT_EQ(lscm->apply(bad, nullptr), LSCMParametrization::kFailedSolve);
  bad->triangles.pop_back();
  bad->uvPoints.insert(999999);
  EXPECT_EQ(lscm->apply(bad, nullptr), LSCMParametrization::kFailedSolve);
  bad->uvPoints.erase(999999);
  bad->uvPoints.erase(bad->uvPoints.begin());  // a corner's UV point missing from the chart
  EXPECT_EQ(lscm->apply(bad, nullptr), LSCMParametrization::kFailedSolve);
  EXPECT_EQ(s.raw->meshData().texCoords[kUnit].coords, before);
}

// Every UV point pinned: 4, nothing solved; UVs stay.
TEST(LSCMResults, NoFreePoint) {
  TwoCharts s = twoCharts(true);
  const auto chart = s.charts[1];
  for (unsigned uv : chart->uvPoints) s.mesh->setUVPointPinned(uv, true, kUnit);
  orb::uv::utils::updatePinnedVertices(s.mesh, chart, kUnit);
  const std::vector<Vec2f> before(s.raw->meshData().texCoords[kUnit].coords);
  EXPECT_EQ(lscmFor(s.mesh)->apply(chart, nullptr), LSCMParametrization::kNoFreePoint);
  EXPECT_EQ(s.raw->meshData().texCoords[kUnit].coords, before);
}

// Zero-length edges, coincident points and a chart shrunk to one point: never NaN, and the documented
// bits: a whole chart collapsed to its first pin lies on the diagonal (2).
TEST(LSCMResults, ZeroLengthEdgesAndCoincidentPoints) {
  {
    // Grid whose points (3, 3) and (4, 3) coincide, so that two triangles have a zero-length edge.
    auto raw = gridMesh(8, 8, [](unsigned i, unsigned j) {
      return Vec3f(i == 4 && j == 3 ? 3.0f : float(i), float(j), 0.0f);
    });
    OneChart c = oneChart(raw);
    const unsigned r = lscmFor(c.mesh)->apply(c.chart, nullptr);
    EXPECT_EQ(r, 0u);
    EXPECT_TRUE(allFinite(*c.mesh, *c.chart, kUnit));
    // Every triangle with area keeps its orientation.
    const auto areas = signedUVAreas(*c.mesh, *c.chart, kUnit);
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const unsigned t = c.chart->triangles[i];
      const Vec3u& tr = raw->triangle(t);
      const bool flat = raw->point(tr.x) == raw->point(tr.y) || raw->point(tr.y) == raw->point(tr.z) ||
                        raw->point(tr.z) == raw->point(tr.x);
      if (!flat) {
        EXPECT_GT(areas[i], 0.0) << "triangle " << t;
      }
    }
    // The plane is still laid out as itself: the collapsed edge's triangles ask for nothing else.
    EXPECT_LE(
        chartSimilarityDeviation(*c.mesh, *c.chart, kUnit, [&](unsigned p) { return planeXY(*raw, p); }),
        1e-5);
  }
  {
    // Every point at one place.
    auto raw = gridMesh(4, 4, [](unsigned, unsigned) { return Vec3f(1.0f, 2.0f, 3.0f); });
    OneChart c = oneChart(raw);
    const unsigned r = lscmFor(c.mesh)->apply(c.chart, nullptr);
    EXPECT_EQ(r, LSCMParametrization::kDegenerate);
    EXPECT_TRUE(allFinite(*c.mesh, *c.chart, kUnit));
  }
}

// Points that are not numbers, or a pin whose UV is not a number, make the solve fail: bit 1, and
// no UV is written.
TEST(LSCMResults, NonFiniteInputFailsTheSolve) {
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    TwoCharts s = twoCharts(true);
    const auto chart = s.charts[1];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const unsigned a = uvAt(*s.mesh, *chart, gridPoint(8, 0, 0)),
                   b = uvAt(*s.mesh, *chart, gridPoint(8, 4, 4));
    s.mesh->setUVPointPinned(a, true, kUnit);
    s.mesh->setUVPointPinned(b, true, kUnit);
    orb::uv::utils::updatePinnedVertices(s.mesh, chart, kUnit);
    if (which == 0)
      s.raw->setPoint(gridPoint(8, 2, 2), Vec3f(nan, 0.0f, 0.0f));
    else
      s.mesh->setUVPointTexCoord(a, Vec2f(nan, 0.0f), kUnit);
    const std::vector<Vec2f> before(s.raw->meshData().texCoords[kUnit].coords);
    auto lscm = lscmFor(s.mesh);
    EXPECT_EQ(lscm->apply(chart, nullptr), LSCMParametrization::kFailedSolve);
    const auto& after = s.raw->meshData().texCoords[kUnit].coords;
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
      EXPECT_TRUE(after[i] == before[i] || (std::isnan(after[i].x) && std::isnan(before[i].x))) << i;

    // The next chart on the same object reports its own result only.
    EXPECT_EQ(lscm->apply(s.charts[2], nullptr), 0u);
  }
}

// A layout collapsed onto the diagonal u = v: bit 2 with 8 or more points, not with 7. Points that
// all coincide give triangles without any size, which add nothing, so every free point stays at the
// first pin.
TEST(LSCMResults, DiagonalLayoutNeedsEightPoints) {
  for (unsigned n : {7u, 8u}) {
    SCOPED_TRACE(n);
    std::vector<Vec3u> fan;
    for (unsigned i = 1; i + 1 < n; ++i) fan.emplace_back(0, i, i + 1);
    auto raw = makeMesh(std::vector<Vec3f>(n, Vec3f(0.5f, 0.25f, 1.0f)), fan);
    OneChart c = oneChart(raw);
    ASSERT_TRUE(c.chart);
    ASSERT_EQ(c.chart->uvPoints.size(), n);
    const unsigned r = lscmFor(c.mesh)->apply(c.chart, nullptr);
    EXPECT_TRUE(allFinite(*c.mesh, *c.chart, kUnit));
    EXPECT_EQ(r, n >= 8 ? LSCMParametrization::kDegenerate : 0u);
  }
}

// ---- texture coordinates ------------------------------------------------------------------------

// A unit without texture coordinates gets one per UV point; flattening one chart never moves the
// other across their seam, in either order, and each chart becomes a similarity of itself.
namespace {
// The chart's UVs are a similarity of its points' plane positions, and every corner shows the UV of
// its UV point.
void expectOwnPlanarLayout(const UVMesh& mesh, const RawMesh& raw, const Chart& chart) {
  EXPECT_LE(chartSimilarityDeviation(mesh, chart, kUnit, [&](unsigned p) { return planeXY(raw, p); }), 1e-5);
  for (unsigned t : chart.triangles)
    for (unsigned c = 0; c < 3; ++c)
      EXPECT_EQ(raw.edgeStartTexCoord(3 * t + c, kUnit), uvOf(mesh, mesh.edgeUVPoint(3 * t + c, kUnit), kUnit));
}
}  // namespace

TEST(LSCMTexCoords, SeamNeighboursNeverShareACoordinate) {
  TwoCharts s = twoCharts(false);
  ASSERT_FALSE(s.raw->hasTexCoords(kUnit));
  auto lscm = lscmFor(s.mesh);
  EXPECT_EQ(lscm->apply(s.charts[1], nullptr), 0u);
  ASSERT_TRUE(s.raw->hasTexCoords(kUnit));
  std::map<unsigned, Vec2f> first;
  for (unsigned uv : s.charts[1]->uvPoints) first[uv] = uvOf(*s.mesh, uv, kUnit);
  EXPECT_EQ(lscm->apply(s.charts[2], nullptr), 0u);
  for (const auto& [uv, at] : first) EXPECT_EQ(uvOf(*s.mesh, uv, kUnit), at) << uv;
  for (int k = 1; k <= 2; ++k) expectOwnPlanarLayout(*s.mesh, *s.raw, *s.charts[std::size_t(k)]);
}

// Seam corners that share one texture coordinate id, and corners without one, get coordinates of
// their own before the chart is written.
TEST(LSCMTexCoords, SharedAndMissingCoordinatesAreSplit) {
  TwoCharts s = twoCharts(true);
  // Give chart 2's corners at the seam the coordinate ids of chart 1's corners there, and leave one
  // corner of chart 2 without a coordinate.
  const unsigned seamPoint = gridPoint(8, 4, 2);
  unsigned sharedId = orb::uv::kInvalidId;
  for (unsigned k : s.raw->backRefs(seamPoint))
    if (s.raw->getChartIdx(k / 3, kUnit) == 1) sharedId = s.raw->edgeStartTexCoordId(k, kUnit);
  ASSERT_NE(sharedId, orb::uv::kInvalidId);
  bool cleared = false;
  for (unsigned k : s.raw->backRefs(seamPoint))
    if (s.raw->getChartIdx(k / 3, kUnit) == 2) {
      Vec3u ids = s.raw->texCoordTriIndices(k / 3, kUnit);
      ids[k % 3] = sharedId;
      s.raw->setTexCoordIndices(k / 3, ids, kUnit, false);
    }
  for (unsigned t : s.charts[2]->triangles)
    if (!cleared && s.raw->triangle(t).x != seamPoint) {
      Vec3u ids = s.raw->texCoordTriIndices(t, kUnit);
      ids.x = orb::uv::kInvalidId;
      s.raw->setTexCoordIndices(t, ids, kUnit, false);
      cleared = true;
    }
  auto lscm = lscmFor(s.mesh);
  EXPECT_EQ(lscm->apply(s.charts[1], nullptr), 0u);
  std::map<unsigned, Vec2f> first;
  for (unsigned uv : s.charts[1]->uvPoints) first[uv] = uvOf(*s.mesh, uv, kUnit);
  EXPECT_EQ(lscm->apply(s.charts[2], nullptr), 0u);
  for (const auto& [uv, at] : first) EXPECT_EQ(uvOf(*s.mesh, uv, kUnit), at) << uv;
  for (int k = 1; k <= 2; ++k)
    EXPECT_LE(chartSimilarityDeviation(*s.mesh, *s.charts[std::size_t(k)], kUnit,
                                       [&](unsigned p) { return planeXY(*s.raw, p); }),
              1e-5);
  for (unsigned t : s.charts[2]->triangles)
    for (unsigned c = 0; c < 3; ++c)
      EXPECT_TRUE(s.raw->isValidTexCoord(s.raw->edgeStartTexCoordId(3 * t + c, kUnit), kUnit));
}

// Two separate pieces whose corners use the same texture coordinate ids (as exporters that share
// coordinates by value write them): flattening one piece does not move the other.
TEST(LSCMTexCoords, CoordinatesSharedAcrossMeshPointsAreSplit) {
  SharedCoordinatePieces s = sharedCoordinatePieces(
      4, [](unsigned i, unsigned j) { return Vec3f(2.0f * float(i) + 0.5f * float(j), 0.5f * float(j), 0.0f); });
  ASSERT_EQ(s.charts.size(), 3u);
  auto lscm = lscmFor(s.mesh);
  for (int k = 1; k <= 2; ++k) EXPECT_EQ(lscm->apply(s.charts[std::size_t(k)], nullptr), 0u);
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    expectOwnPlanarLayout(*s.mesh, *s.raw, *s.charts[std::size_t(k)]);
  }
}

// ---- geodesic distances, progress, repeatability --------------------------------------------------

TEST(LSCMArrays, GeodesicDistancesAreOwnedOnlyWhenCreatedHere) {
  TwoCharts s = twoCharts(true);
  {
    auto lscm = lscmFor(s.mesh);
    EXPECT_TRUE(s.mesh->hasGeodesicDistances(kUnit));
    lscm->setTextureUnit(1);  // deletes its own array of unit 0, creates one for unit 1
    EXPECT_FALSE(s.mesh->hasGeodesicDistances(kUnit));
    EXPECT_TRUE(s.mesh->hasGeodesicDistances(1));
    lscm->setTextureUnit(kUnit);
    EXPECT_FALSE(s.mesh->hasGeodesicDistances(1));
    // Deleted behind its back: apply creates it again and still owns it.
    s.mesh->deleteGeodesicDistances(kUnit);
    EXPECT_EQ(lscm->apply(s.charts[1], nullptr), 0u);
    EXPECT_TRUE(s.mesh->hasGeodesicDistances(kUnit));
  }
  EXPECT_FALSE(s.mesh->hasGeodesicDistances(kUnit));
  // An array that existed before is never deleted.
  s.mesh->createGeodesicDistances(kUnit);
  {
    auto lscm = lscmFor(s.mesh);
    EXPECT_EQ(lscm->apply(s.charts[1], nullptr), 0u);
    lscm->setRawMesh(nullptr);
  }
  EXPECT_TRUE(s.mesh->hasGeodesicDistances(kUnit));
  // A copy owns nothing.
  auto original = lscmFor(s.mesh, 2);
  EXPECT_TRUE(s.mesh->hasGeodesicDistances(2));
  { auto copy = original->clone(); }
  EXPECT_TRUE(s.mesh->hasGeodesicDistances(2));
}

TEST(LSCMProgress, ThreeStepsAndCancellation) {
  TwoCharts s = twoCharts(true);
  auto lscm = lscmFor(s.mesh);
  EXPECT_EQ(lscm->getNumStepsEstimate(s.mesh), 3u);
  unsigned checks = 0;
  for (unsigned cancelAt = 1; cancelAt <= 3; ++cancelAt) {
    SCOPED_TRACE(cancelAt);
    auto reporter = std::make_shared<UnwrapProgressReporter>();
    checks = 0;
    reporter->cancelCallback = [&] { return ++checks >= cancelAt; };
    EXPECT_EQ(lscm->apply(s.charts[1], reporter), orb::uv::ChartParametrizationStrategy::kCancelled);
    EXPECT_EQ(checks, cancelAt);
  }
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  reporter->cancelCallback = [&] { return false; };
  EXPECT_EQ(lscm->apply(s.charts[1], reporter), 0u);
}

// The same chart flattened twice (the second time with the stored factorisation) and by a fresh
// object gives the same UVs, bit for bit.
TEST(LSCMRepeat, SameInputSameOutput) {
  auto raw = hemisphere(20);
  OneChart c = oneChart(raw);
  auto lscm = lscmFor(c.mesh);
  ASSERT_EQ(lscm->apply(c.chart, nullptr), 0u);
  const std::vector<Vec2f> first(raw->meshData().texCoords[kUnit].coords);
  ASSERT_EQ(lscm->apply(c.chart, nullptr), 0u);
  EXPECT_EQ(raw->meshData().texCoords[kUnit].coords, first);
  ASSERT_EQ(lscmFor(c.mesh)->apply(c.chart, nullptr), 0u);
  EXPECT_EQ(raw->meshData().texCoords[kUnit].coords, first);
}

// The flattening agrees, within float rounding, with a conformal system assembled apart from the
// library (straight into its normal equations, in real form) and solved without any regularisation
// by Eigen's simplicial Cholesky with minimum-degree ordering: on a smooth curved chart, and on a
// folded sheet whose points jump up and down between neighbours (where an elimination order taken
// from 3D positions would cut across the surface).
TEST(LSCMOracle, ChartsMatchAnIndependentSolve) {
  const std::vector<std::pair<const char*, std::shared_ptr<RawMesh>>> cases = {
      {"hemisphere", hemisphere(30)},
      {"folded sheet", gridMesh(40, 40, [](unsigned i, unsigned j) {
         return Vec3f(float(i) / 40.0f, float(j) / 40.0f, 0.1f * float((i * 7 + j * 3) % 5));
       })}};
  for (const auto& [name, raw] : cases) {
    SCOPED_TRACE(name);
    OneChart c = oneChart(raw);
    ASSERT_EQ(lscmFor(c.mesh)->apply(c.chart, nullptr), 0u);
    std::map<unsigned, Vec2d> pins;
    double extent = 0.0;
    for (unsigned uv : c.chart->uvPoints) {
      const Vec2f p = uvOf(*c.mesh, uv, kUnit);
      if (p == Vec2f(0.0f, 0.0f) || p == Vec2f(1.0f, 1.0f)) pins[uv] = Vec2d(p.x, p.y);
      extent = std::max({extent, std::fabs(double(p.x)), std::fabs(double(p.y))});
    }
    ASSERT_EQ(pins.size(), 2u);
    const ConformalSystem s = conformalSystem(*c.mesh, *c.chart, kUnit, pins);
    Eigen::SimplicialLLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> solver(s.normal);
    ASSERT_EQ(solver.info(), Eigen::Success);
    const Eigen::VectorXd x = solver.solve(s.rhs);
    const std::size_t F = s.freePoints.size();
    double worst = 0.0;
    for (std::size_t i = 0; i < F; ++i) {
      const Vec2f p = uvOf(*c.mesh, s.freePoints[i], kUnit);
      worst = std::max(worst, std::hypot(p.x - x[Eigen::Index(i)], p.y - x[Eigen::Index(i + F)]));
    }
    EXPECT_LE(worst, 1e-6 * std::max(1.0, extent));
  }
}
