#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/segmentation/Restriction.h"
#include "segmentation/ordering_checks.h"

namespace {

using namespace orb::test;
using orb::uv::Chart;
using orb::uv::Restriction;
using orb::uv::UVMesh;
using segtest::expectStrictWeakOrdering;

// A UV mesh over a grid with the segmentation edge tables, feature distances and geodesic
// distances of unit 0 (all distances 0), and a restriction configured for it.
struct Fixture {
  Grid grid;
  std::shared_ptr<UVMesh> mesh;
  std::shared_ptr<Restriction> restriction = std::make_shared<Restriction>();

  explicit Fixture(unsigned n = 6) {
    grid = makeGrid(n, n);
    mesh = std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(grid.mesh));
    EXPECT_TRUE(mesh->createUVTriangles(0));
    EXPECT_TRUE(mesh->createSegmentationEdges(0));
    EXPECT_TRUE(mesh->buildSegmentationEdgeBackRefs(0));
    EXPECT_TRUE(mesh->buildSegmentationEdgeToEdgeBackRefs(0));
    EXPECT_TRUE(mesh->createSegmentationEdgeFeatures(0));
    EXPECT_TRUE(mesh->createTriangleFeatureDistances(0));
    EXPECT_TRUE(mesh->createGeodesicDistances(0));
    for (unsigned t = 0; t <= mesh->maxTriangleId(); ++t) mesh->setTriangleFeatureDistance(t, 0.0f, 0);
    for (unsigned uv = 0; uv <= mesh->maxUVPointId(); ++uv) mesh->setGeodesicDistance(uv, 0.0f, 0);
    restriction->setRawMesh(mesh);
    restriction->setTextureUnit(0);
  }
  std::shared_ptr<Chart> chartOf(const std::vector<unsigned>& triangles) {
    auto c = std::make_shared<Chart>(1, mesh, 0);
    c->triangles = triangles;
    return c;
  }
  // The interior half-edge from (i, j) to (i + 1, j).
  unsigned rowEdge(unsigned i, unsigned j) const { return grid.edge(grid.point(i, j), grid.point(i + 1, j)); }
  unsigned otherTriangle(unsigned e) const { return mesh->neighbor(e) / 3; }
  // The point of the other triangle that is not on the half-edge.
  unsigned oppositePoint(unsigned e) const {
    const unsigned o = otherTriangle(e);
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned p = mesh->triangle(o)[k];
      if (p != mesh->edgeStart(e) && p != mesh->edgeEnd(e)) return p;
    }
    return kInvalidId;
  }
  unsigned uvOf(unsigned point) const { return mesh->edgeUVPoint(mesh->backRefs(point)[0], 0); }
};

TEST(Restriction, CompareOperatorKeysDecideInTurn) {
  struct Case {
    const char* name;
    float featureA, featureB;      // feature distance of the other triangle
    float edgeGeoA, edgeGeoB;      // geodesic distance of the segmentation edge's UV points
    float tiltB;                   // z lift of b's opposite point (lowers b's normal agreement)
    float cornerGeoA, cornerGeoB;  // geodesic distance of the other triangle's opposite corner
    bool aFirst;
  };
  const Case cases[] = {
      {"feature", 2, 1, 0, 9, 0, 0, 9, true},
      {"feature reversed", 1, 2, 9, 0, 0, 9, 0, false},
      {"feature within tolerance, geodesic", 1.0f, 1.0f + 2e-9f, 3, 2, 0, 0, 9, true},
      {"normal", 1, 1, 2, 2, 0.5f, 0, 9, true},
      {"corner geodesic", 1, 1, 2, 2, 0, 5, 2, true},
      {"corner geodesic reversed", 1, 1, 2, 2, 0, 2, 5, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    const unsigned a = f.rowEdge(2, 1), b = f.rowEdge(2, 4);
    f.mesh->setTriangleFeatureDistance(f.otherTriangle(a), c.featureA, 0);
    f.mesh->setTriangleFeatureDistance(f.otherTriangle(b), c.featureB, 0);
    for (unsigned p : {f.mesh->edgeStart(a), f.mesh->edgeEnd(a)})
      f.mesh->setGeodesicDistance(f.uvOf(p), c.edgeGeoA, 0);
    for (unsigned p : {f.mesh->edgeStart(b), f.mesh->edgeEnd(b)})
      f.mesh->setGeodesicDistance(f.uvOf(p), c.edgeGeoB, 0);
    f.mesh->setGeodesicDistance(f.uvOf(f.oppositePoint(a)), std::max(c.cornerGeoA, 0.0f), 0);
    f.mesh->setGeodesicDistance(f.uvOf(f.oppositePoint(b)), std::max(c.cornerGeoB, 0.0f), 0);
    const unsigned q = f.oppositePoint(b);
    f.grid.mesh->setPoint(q, f.grid.mesh->point(q) + Vec3f(0, 0, c.tiltB));
    const auto less = f.restriction->getInverseSegmentationHalfedgeCompareOperator();
    EXPECT_EQ(less(a, b), c.aFirst) << c.name;
    EXPECT_EQ(less(b, a), !c.aFirst) << c.name;
  }
}

TEST(Restriction, CompareOperatorFallsBackToIds) {
  Fixture f;
  const unsigned a = f.rowEdge(2, 1), b = f.rowEdge(2, 4);
  const auto less = f.restriction->getInverseSegmentationHalfedgeCompareOperator();
  EXPECT_EQ(less(a, b), a < b);
  EXPECT_EQ(less(b, a), b < a);
  EXPECT_FALSE(less(a, a));
  // A set ordered by it never takes two different half-edges for one.
  std::set<unsigned, Restriction::InverseSegmentationHalfedgeCompareOperator> edges(less);
  for (unsigned i = 0; i < 5; ++i) edges.insert(f.rowEdge(i, 3));
  EXPECT_EQ(edges.size(), 5u);
}

// Three half-edges x < y < z (ids) whose feature keys are 0, 0.6e-8 and 1.2e-8: neighbours within
// the tolerance, the outer two not. "Within 1e-8, then id" would say x < y, y < z and z < x.
TEST(Restriction, CompareOperatorIsAStrictWeakOrderingNearTheTolerance) {
  Fixture f;
  std::vector<unsigned> xyz = {f.rowEdge(1, 1), f.rowEdge(1, 3), f.rowEdge(1, 5)};
  std::sort(xyz.begin(), xyz.end());
  const float keys[3] = {0.0f, 0.6e-8f, 1.2e-8f};
  for (int i = 0; i < 3; ++i) f.mesh->setTriangleFeatureDistance(f.otherTriangle(xyz[i]), keys[i], 0);
  const auto less = f.restriction->getInverseSegmentationHalfedgeCompareOperator();
  expectStrictWeakOrdering(xyz, less);
  std::set<unsigned, Restriction::InverseSegmentationHalfedgeCompareOperator> edges(less);
  for (unsigned e : xyz) edges.insert(e);
  EXPECT_EQ(edges.size(), 3u);
  EXPECT_EQ(*edges.begin(), xyz[2]);  // the largest feature distance first

  // Many half-edges with keys clustered around multiples of the tolerance.
  std::mt19937 rng(7);
  std::vector<unsigned> many;
  for (unsigned j = 1; j < 6; ++j)
    for (unsigned i = 0; i < 6; ++i) many.push_back(f.rowEdge(i, j));
  for (unsigned e : many)
    f.mesh->setTriangleFeatureDistance(f.otherTriangle(e),
                                       float(rng() % 5) * 0.7e-8f + 1.0f * float(rng() % 2), 0);
  for (unsigned e : many)
    f.mesh->setGeodesicDistance(f.uvOf(f.mesh->edgeStart(e)), float(rng() % 3) * 0.5e-8f, 0);
  expectStrictWeakOrdering(many, less);
}

TEST(Restriction, CloneIsUnconfigured) {
  Fixture f;
  f.restriction->setChart(f.chartOf({0, 1, 2}));
  auto copy = f.restriction->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, f.restriction);
  EXPECT_EQ(copy->getMaxEntityId(), kInvalidId);
  EXPECT_FALSE(copy->isHalfedgeAllowed(0));
  EXPECT_FALSE(copy->isSegmentationEdgeAllowed(0));
  EXPECT_TRUE(copy->getFaceIterator().atEnd());
  EXPECT_EQ(copy->getSegmentationEdge(0), kInvalidId);
  // The original is still configured.
  EXPECT_EQ(f.restriction->getMaxEntityId(), f.mesh->maxTriangleId());
  EXPECT_FALSE(f.restriction->getFaceIterator().atEnd());
}

TEST(Restriction, AllowedIdsFollowTheMesh) {
  Fixture f(2);
  const unsigned maxSeg = f.mesh->maxSegmentationEdgeId(0);
  EXPECT_TRUE(f.restriction->isSegmentationEdgeAllowed(maxSeg));
  EXPECT_FALSE(f.restriction->isSegmentationEdgeAllowed(maxSeg + 1));
  EXPECT_TRUE(f.restriction->isHalfedgeAllowed(f.mesh->maxEdgeId()));
  EXPECT_FALSE(f.restriction->isHalfedgeAllowed(f.mesh->maxEdgeId() + 1));
  // Bound into a function object through the shared pointer.
  std::function<bool(unsigned)> allowed =
      std::bind(&Restriction::isHalfedgeAllowed, f.restriction, std::placeholders::_1);
  EXPECT_TRUE(allowed(0));
  // An empty mesh allows nothing.
  Restriction empty;
  empty.setRawMesh(std::make_shared<UVMesh>(3));
  empty.setTextureUnit(0);
  EXPECT_FALSE(empty.isHalfedgeAllowed(0));
  EXPECT_FALSE(empty.isHalfedgeAllowed(kInvalidId));
  EXPECT_FALSE(empty.isSegmentationEdgeAllowed(0));
}

TEST(Restriction, FaceIteratorWalksTheChartAndCopiesShareTheWalk) {
  Fixture f(2);
  f.restriction->setChart(f.chartOf({5, 2, 7}));
  auto it = f.restriction->getFaceIterator();
  auto copy = it;
  EXPECT_EQ(*it, 5u);
  ++it;
  EXPECT_EQ(*copy, 2u);
  ++copy;
  EXPECT_EQ(*it, 7u);
  ++it;
  EXPECT_TRUE(copy.atEnd());
  f.restriction->setChart(f.chartOf({}));
  EXPECT_TRUE(f.restriction->getFaceIterator().atEnd());
  EXPECT_EQ(*f.restriction->getFaceIterator(), kInvalidId);
}

TEST(Restriction, SetChartClearsFirst) {
  struct Counting : Restriction {
    int clears = 0;
    bool chartSetWhenCleared = true;
    void clear() override {
      ++clears;
      chartSetWhenCleared = chart != nullptr;
    }
  };
  Fixture f(2);
  Counting r;
  r.setRawMesh(f.mesh);
  r.setChart(f.chartOf({0}));
  EXPECT_EQ(r.clears, 1);
  EXPECT_FALSE(r.chartSetWhenCleared);
  r.setChart(f.chartOf({1}));
  EXPECT_EQ(r.clears, 2);
  EXPECT_TRUE(r.chartSetWhenCleared);  // the previous chart was still there
}

TEST(Restriction, OppositeEntityStaysInTheChart) {
  Fixture f(2);
  const unsigned inner = f.rowEdge(0, 1);
  const unsigned t = inner / 3, o = f.otherTriangle(inner);
  const unsigned boundary = f.rowEdge(0, 0);
  ASSERT_TRUE(f.mesh->boundaryEdge(boundary));
  EXPECT_EQ(f.restriction->getOppositeEntity(boundary), kInvalidId);
  EXPECT_EQ(f.restriction->getOppositeEntity(inner), o);  // no chart: the whole mesh
  f.restriction->setChart(f.chartOf({t, o}));
  EXPECT_EQ(f.restriction->getOppositeEntity(inner), o);
  f.restriction->setChart(f.chartOf({t}));
  EXPECT_EQ(f.restriction->getOppositeEntity(inner), kInvalidId);
  EXPECT_EQ(f.restriction->getEntityOfHalfedge(inner), t);
  EXPECT_EQ(f.restriction->getEntityOfHalfedge(kInvalidId), kInvalidId);
}

// getOppositeEntity never answers with a triangle that has left the chart's triangle list, whether
// the list was rewritten in place (same length, same storage), reordered, or moved to new storage of
// the same length, or the chart was stored by a derived class itself; after setChart its answers
// agree with the list.
TEST(Restriction, OppositeEntityFollowsTheChartsTriangleList) {
  Fixture f(3);
  const unsigned inner = f.rowEdge(1, 1);
  const unsigned t = inner / 3, o = f.otherTriangle(inner);
  unsigned other = 0;
  while (other == t || other == o) ++other;
  auto chart = f.chartOf({t, o, other});
  f.restriction->setChart(chart);
  EXPECT_EQ(f.restriction->getOppositeEntity(inner), o);
  chart->triangles[1] = other;  // o leaves the chart in place
  EXPECT_EQ(f.restriction->getOppositeEntity(inner), kInvalidId);
  chart->triangles[2] = o;  // back in place: seen once the chart is set again
  f.restriction->setChart(chart);
  EXPECT_EQ(f.restriction->getOppositeEntity(inner), o);
  std::reverse(chart->triangles.begin(), chart->triangles.end());
  EXPECT_EQ(f.restriction->getOppositeEntity(inner), o);
  std::vector<unsigned>{t, other, other}.swap(chart->triangles);  // new storage, same length
  EXPECT_EQ(f.restriction->getOppositeEntity(inner), kInvalidId);

  // Against a scan of the list while it is rewritten in place between queries.
  std::mt19937 rng(7);
  const unsigned n = f.mesh->maxTriangleId() + 1;
  chart->triangles.assign(n / 2, 0);
  for (unsigned& x : chart->triangles) x = rng() % n;
  f.restriction->setChart(chart);
  for (int round = 0; round < 400; ++round) {
    chart->triangles[rng() % chart->triangles.size()] = rng() % n;
    const bool setAgain = round % 3 == 0;
    if (setAgain) f.restriction->setChart(chart);
    const unsigned e = rng() % (3 * n);
    if (!f.mesh->regularEdge(e)) continue;
    const unsigned across = f.otherTriangle(e);
    const auto& list = chart->triangles;
    const bool listed = std::find(list.begin(), list.end(), across) != list.end();
    const unsigned got = f.restriction->getOppositeEntity(e);
    if (!listed || setAgain) {
      EXPECT_EQ(got, listed ? across : kInvalidId) << round;
    }
  }

  struct Direct : Restriction {
    void store(std::shared_ptr<Chart> c) { chart = std::move(c); }
  };
  Direct d;
  d.setRawMesh(f.mesh);
  d.setTextureUnit(0);
  d.setChart(f.chartOf({t, o}));
  EXPECT_EQ(d.getOppositeEntity(inner), o);
  d.store(f.chartOf({t, other}));
  EXPECT_EQ(d.getOppositeEntity(inner), kInvalidId);
}

TEST(Restriction, SegmentationEdgeQueries) {
  Fixture f(2);
  const unsigned e = f.rowEdge(0, 1);
  const unsigned s = f.restriction->getSegmentationEdge(e);
  ASSERT_NE(s, kInvalidId);
  EXPECT_EQ(s, f.mesh->findSegmentationEdge(e, 0));
  EXPECT_DOUBLE_EQ(f.restriction->getEdgeLength(e), 1.0);
  EXPECT_FALSE(f.restriction->isCutHalfedge(e));
  f.mesh->addSegmentationEdgeFeature(s, 1 | 8, 0);
  EXPECT_TRUE(f.restriction->isCutHalfedge(e));
  EXPECT_TRUE(f.restriction->isBoundaryHalfedge(e));
  f.restriction->clearCutHalfedge(e);
  EXPECT_FALSE(f.restriction->isCutHalfedge(e));
  EXPECT_TRUE(f.restriction->isBoundaryHalfedge(e));
  std::set<unsigned> edges;
  f.restriction->insertEdges(e, edges);
  EXPECT_EQ(edges, std::set<unsigned>{s});

  // Without segmentation edges: 0, false, false and nothing inserted.
  Grid grid = makeGrid(1, 1);
  auto plain = std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(grid.mesh));
  ASSERT_TRUE(plain->createUVTriangles(0));
  Restriction r;
  r.setRawMesh(plain);
  r.setTextureUnit(0);
  EXPECT_EQ(r.getSegmentationEdge(0), kInvalidId);
  EXPECT_EQ(r.getEdgeLength(0), 0.0);
  EXPECT_FALSE(r.isCutHalfedge(0));
  EXPECT_FALSE(r.isBoundaryHalfedge(0));
  edges.clear();
  r.insertEdges(0, edges);
  EXPECT_TRUE(edges.empty());
}

TEST(Restriction, EntitiesAreTriangles) {
  auto mesh = std::make_shared<UVMesh>(3);
  mesh->addPoint(Vec3f(0, 0, 0));
  mesh->addPoint(Vec3f(2, 0, 0));
  mesh->addPoint(Vec3f(0, 1, 0));
  mesh->addTriangle(0, 1, 2);
  mesh->addTriangle(0, 1, 1);  // two corners on one point
  mesh->buildNeighborInfo(true, true);
  Restriction r;
  r.setRawMesh(mesh);
  r.setTextureUnit(0);
  std::vector<unsigned> out;
  r.collectHalfedges(0, out);
  EXPECT_EQ(out, (std::vector<unsigned>{0, 1, 2}));
  out.clear();
  r.collectHalfedges(1, out);
  EXPECT_EQ(out, (std::vector<unsigned>{3, 5}));
  out.clear();
  r.collectFaces(1, out);
  EXPECT_EQ(out, std::vector<unsigned>{1});
  EXPECT_DOUBLE_EQ(r.getArea(0), 1.0);
  EXPECT_EQ(r.getMaxEntityId(), 1u);
  EXPECT_FALSE(r.hasRegions());
  EXPECT_FALSE(r.isFaceBased());
  double d = 3.5;
  r.computeMaxFeatureDistance(d);
  EXPECT_EQ(d, 3.5);
}

TEST(Restriction, FeatureDistanceMaximumLooksAtTrianglesSharingUVPoints) {
  Fixture f(3);
  const unsigned t = 2 * (1 * 3 + 1);  // a triangle of the middle cell
  f.mesh->setTriangleFeatureDistance(t, 2.0f, 0);
  EXPECT_DOUBLE_EQ(f.restriction->getFeatureDistance(t), 2.0);
  EXPECT_TRUE(f.restriction->isFeatureDistanceMaximum(t));
  const unsigned neighbour = f.otherTriangle(3 * t);
  f.mesh->setTriangleFeatureDistance(neighbour, 2.0f, 0);
  EXPECT_TRUE(f.restriction->isFeatureDistanceMaximum(t));  // equal values do not count
  f.mesh->setTriangleFeatureDistance(neighbour, 2.5f, 0);
  EXPECT_FALSE(f.restriction->isFeatureDistanceMaximum(t));
  // A triangle sharing only one point counts too; one sharing none does not.
  f.mesh->setTriangleFeatureDistance(neighbour, 0.0f, 0);
  f.mesh->setTriangleFeatureDistance(0, 9.0f, 0);  // cell (0, 0) touches t at (1, 1)
  EXPECT_FALSE(f.restriction->isFeatureDistanceMaximum(t));
  f.mesh->setTriangleFeatureDistance(0, 0.0f, 0);
  f.mesh->setTriangleFeatureDistance(2 * (2 * 3 + 0), 9.0f, 0);  // cell (0, 2): no common point
  EXPECT_TRUE(f.restriction->isFeatureDistanceMaximum(t));
}

TEST(Restriction, SplitEdgesCutsTheUnit) {
  Fixture f(3);
  const unsigned before = f.mesh->numUVPoints();
  f.restriction->splitEdges({f.rowEdge(0, 1), f.rowEdge(1, 1),
                             f.grid.edge(f.grid.point(1, 1), f.grid.point(0, 1)),
                             f.grid.edge(f.grid.point(2, 1), f.grid.point(1, 1))});
  EXPECT_GT(f.mesh->numUVPoints(), before);
  EXPECT_TRUE(f.mesh->validateSegmentationEdges(0));
}

}  // namespace

namespace {

// Before a texture unit is set (or with one of 8 or more) the queries answer "none" even when some
// unit of the mesh has segmentation edges.
TEST(Restriction, UnsetOrBadUnitAnswersNone) {
  for (unsigned unit : {kInvalidId, 8u, 1u}) {
    Fixture f(2);
    Restriction r;
    r.setRawMesh(f.mesh);
    if (unit != kInvalidId) r.setTextureUnit(unit);
    const unsigned e = f.rowEdge(0, 1);
    EXPECT_FALSE(r.isSegmentationEdgeAllowed(0)) << unit;
    EXPECT_EQ(r.getSegmentationEdge(e), kInvalidId) << unit;
    EXPECT_FALSE(r.isCutHalfedge(e)) << unit;
    EXPECT_EQ(r.getEdgeLength(e), 0.0) << unit;
    EXPECT_EQ(r.getFeatureDistance(0), 0.0) << unit;
    EXPECT_TRUE(r.isFeatureDistanceMaximum(0)) << unit;
    const auto less = r.getInverseSegmentationHalfedgeCompareOperator();
    EXPECT_EQ(less(e, e + 3), true) << unit;  // no keys: ids ascending
    r.splitEdges({e});
  }
}

// Without the half-edge back references of the segmentation edges the keys that need the other
// triangles stay 0; the geodesic key still decides.
TEST(Restriction, CompareOperatorWithoutEdgeBackReferences) {
  Fixture f;
  const unsigned a = f.rowEdge(2, 1), b = f.rowEdge(2, 4);
  f.mesh->setTriangleFeatureDistance(f.otherTriangle(b), 5.0f, 0);
  for (unsigned p : {f.mesh->edgeStart(a), f.mesh->edgeEnd(a)})
    f.mesh->setGeodesicDistance(f.uvOf(p), 2.0f, 0);
  ASSERT_TRUE(f.mesh->deleteSegmentationEdgeToEdgeBackRefs(0));
  const auto less = f.restriction->getInverseSegmentationHalfedgeCompareOperator();
  EXPECT_TRUE(less(a, b));
  EXPECT_FALSE(less(b, a));
}

// Negative, infinite and NaN inputs: the keys are maxima starting at 0, so the order stays strict
// and weak and a set keeps every half-edge.
TEST(Restriction, CompareOperatorWithNonFiniteInputs) {
  Fixture f;
  std::vector<unsigned> edges;
  for (unsigned j = 1; j < 6; ++j)
    for (unsigned i = 0; i < 6; ++i) edges.push_back(f.rowEdge(i, j));
  const float values[] = {
      -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
      0.0f,  -std::numeric_limits<float>::infinity(), 1e-9f,
      3.0f};
  for (std::size_t i = 0; i < edges.size(); ++i) {
    f.mesh->setTriangleFeatureDistance(f.otherTriangle(edges[i]), values[i % 7], 0);
    f.mesh->setGeodesicDistance(f.uvOf(f.mesh->edgeStart(edges[i])), values[(i / 7) % 7], 0);
  }
  const auto less = f.restriction->getInverseSegmentationHalfedgeCompareOperator();
  expectStrictWeakOrdering(edges, less);
  std::set<unsigned, Restriction::InverseSegmentationHalfedgeCompareOperator> set(less);
  set.insert(edges.begin(), edges.end());
  EXPECT_EQ(set.size(), edges.size());
}

}  // namespace
