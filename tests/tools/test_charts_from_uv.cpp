#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/RealMeshes.h"
#include "orbuv/mesh/ArrayIdentities.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/ChartsFromUV.h"

namespace {

using orb::geometry::BitField;
using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::RawMesh;
using orb::uv::Chart;
using orb::uv::UVMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;
using ChartList = std::vector<std::shared_ptr<Chart>>;
namespace utils = orb::uv::utils;

// Union-find over triangle ids, for counting pieces independently of the code under test.
struct Pieces {
  std::vector<unsigned> parent;
  explicit Pieces(unsigned n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  unsigned find(unsigned x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  void join(unsigned a, unsigned b) { parent[find(a)] = find(b); }
};

// A fan of n triangles around point 0 (ring points 1..n, closed when `closed`), each point with one
// texture coordinate of its own in unit 0 when `withUVs`.
std::shared_ptr<UVMesh> makeFan(unsigned n, bool closed, bool withUVs) {
  auto mesh = std::make_shared<UVMesh>();
  mesh->addPoint(Vec3f(0, 0, 0));
  const unsigned ring = closed ? n : n + 1;
  for (unsigned i = 0; i < ring; ++i) {
    const float a = 6.2831853f * float(i) / float(closed ? n : 2 * n);
    mesh->addPoint(Vec3f(std::cos(a), std::sin(a), 0));
  }
  for (unsigned i = 0; i < n; ++i) mesh->addTriangle(0, 1 + i, 1 + (i + 1) % ring);
  mesh->buildNeighborInfo();
  if (withUVs) {
    for (unsigned p : mesh->points()) {
      const Vec3f& x = mesh->point(p);
      mesh->addTexCoord(Vec2f(0.5f + 0.5f * x.x, 0.5f + 0.5f * x.y), 0);
    }
    for (unsigned t : mesh->triangles()) mesh->setTexCoordIndices(t, mesh->triangle(t), 0);
  }
  return mesh;
}

// The chart list agrees with the mesh: position = id, chart k holds exactly the triangles with chart
// index k in ascending order, every valid triangle is in exactly one chart, every chart's UV points
// are exactly the UV points of its corners, no UV point is in two charts, and every corner's UV
// point belongs to the corner's mesh point.
void expectListAgreesWithMesh(const UVMesh& mesh, const ChartList& charts, unsigned unit) {
  std::vector<int> seen(mesh.triangleSlots(), 0);
  std::map<unsigned, unsigned> chartOfUV;
  for (size_t k = 0; k < charts.size(); ++k) {
    ASSERT_TRUE(charts[k]);
    const Chart& c = *charts[k];
    EXPECT_EQ(c.id, k);
    EXPECT_EQ(c.textureUnit, unit);
    EXPECT_TRUE(std::is_sorted(c.triangles.begin(), c.triangles.end()));
    std::set<unsigned> uvs;
    for (unsigned t : c.triangles) {
      ASSERT_TRUE(mesh.isValidTriangle(t));
      ++seen[t];
      EXPECT_EQ(mesh.getChartIdx(t, unit), k);
      for (unsigned corner = 3 * t; corner < 3 * t + 3; ++corner) {
        const unsigned uv = mesh.edgeUVPoint(corner, unit);
        uvs.insert(uv);
        EXPECT_EQ(mesh.getPointOfUVPoint(uv), mesh.edgeStart(corner));
      }
    }
    EXPECT_EQ(c.uvPoints, uvs) << "chart " << k;
    for (unsigned uv : c.uvPoints) {
      auto [it, inserted] = chartOfUV.emplace(uv, unsigned(k));
      EXPECT_TRUE(inserted) << "UV point " << uv << " in charts " << it->second << " and " << k;
    }
  }
  for (unsigned t : mesh.triangles()) EXPECT_EQ(seen[t], 1) << "triangle " << t;
}

std::shared_ptr<UVMesh> loadMesh(const std::string& name) {
  auto raw = std::make_shared<RawMesh>();
  std::string err;
  if (!orb::test::loadMesh(name, *raw, &err)) return nullptr;
  auto mesh = std::make_shared<UVMesh>(std::shared_ptr<IRawMesh>(raw));
  mesh->buildNeighborInfo();
  return mesh;
}

TEST(ChartsFromUV, SpotChartsAreTheUVConnectedPieces) {
  std::shared_ptr<UVMesh> mesh = loadMesh("spot.obj");
  if (!mesh) ORBUV_MESH_MISSING("spot.obj");
  ASSERT_TRUE(mesh->hasTexCoords(0));
  // Corner positions before: they must not move.
  std::vector<Vec2f> before(3 * mesh->triangleSlots());
  for (unsigned t : mesh->triangles())
    for (unsigned c = 0; c < 3; ++c) before[3 * t + c] = mesh->edgeStartTexCoord(3 * t + c, 0);

  // Pieces: triangles joined where they share a corner with the same point and texture coordinate.
  Pieces pieces(mesh->triangleSlots());
  std::map<std::pair<unsigned, unsigned>, unsigned> firstAt;
  for (unsigned t : mesh->triangles())
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned corner = 3 * t + c;
      auto key = std::make_pair(mesh->edgeStart(corner), mesh->edgeStartTexCoordId(corner, 0));
      auto [it, inserted] = firstAt.emplace(key, t);
      if (!inserted) pieces.join(t, it->second);
    }
  std::set<unsigned> roots;
  for (unsigned t : mesh->triangles()) roots.insert(pieces.find(t));

  ASSERT_TRUE(mesh->createChartIdxArray(0));
  ASSERT_TRUE(mesh->createUVTriangles(0, false));
  ChartList charts;
  utils::createCharts(mesh, charts, 0);

  ASSERT_EQ(charts.size(), roots.size() + 1);
  EXPECT_TRUE(charts[0]->triangles.empty());
  EXPECT_TRUE(charts[0]->uvPoints.empty());
  expectListAgreesWithMesh(*mesh, charts, 0);
  // Each chart is one piece.
  for (size_t k = 1; k < charts.size(); ++k) {
    ASSERT_FALSE(charts[k]->triangles.empty());
    const unsigned root = pieces.find(charts[k]->triangles.front());
    for (unsigned t : charts[k]->triangles) EXPECT_EQ(pieces.find(t), root);
  }
  for (const auto& c : charts) EXPECT_TRUE(utils::validateChartConsistency(mesh, c, 0)) << "chart " << c->id;
  EXPECT_TRUE(mesh->validateUVPoints(0));
  for (unsigned t : mesh->triangles())
    for (unsigned c = 0; c < 3; ++c) {
      EXPECT_EQ(mesh->edgeStartTexCoord(3 * t + c, 0).x, before[3 * t + c].x);
      EXPECT_EQ(mesh->edgeStartTexCoord(3 * t + c, 0).y, before[3 * t + c].y);
    }

  // Building again from the indices now present gives the same partition and needs no new points.
  const unsigned uvPointsBefore = mesh->numUVPoints();
  ChartList again;
  utils::createCharts(mesh, again, 0);
  ASSERT_EQ(again.size(), charts.size());
  for (size_t k = 0; k < charts.size(); ++k) EXPECT_EQ(again[k]->triangles, charts[k]->triangles);
  EXPECT_EQ(mesh->numUVPoints(), uvPointsBefore);
}

// Meshes with defects (degenerate, duplicate and double-sided faces, repeated points) still give a
// chart list that agrees with the mesh, from their UV layout and with one chart per triangle.
TEST(ChartsFromUV, FaultyMeshesGiveConsistentCharts) {
  const char* names[] = {"cube",   "degenerate_edge", "double_sided",    "duplicate_edge",
                         "gazebo", "zero_area_face",  "zero_length_edge"};
  int loaded = 0;
  for (const char* name : names) {
    for (bool perTriangle : {false, true}) {
      SCOPED_TRACE(std::string(name) + (perTriangle ? " per triangle" : " from UVs"));
      std::shared_ptr<UVMesh> mesh = loadMesh(std::string("faulty/") + name + ".obj");
      if (!mesh) continue;
      ++loaded;
      ASSERT_TRUE(mesh->createChartIdxArray(0));
      ASSERT_TRUE(mesh->createUVTriangles(0, false));
      ChartList charts;
      if (perTriangle)
        utils::createCharts(mesh, charts, 0, [](unsigned t) { return t; });
      else
        utils::createCharts(mesh, charts, 0);
      ASSERT_FALSE(charts.empty());
      expectListAgreesWithMesh(*mesh, charts, 0);
      for (const auto& c : charts)
        EXPECT_TRUE(utils::validateChartConsistency(mesh, c, 0)) << "chart " << c->id;
    }
  }
}

TEST(ChartsFromUV, SharedUVPointStaysWithTheFirstChartAndIsCopiedForTheOthers) {
  // Six triangles around point 0: two each in charts 2, 5 and 7.
  std::shared_ptr<UVMesh> mesh = makeFan(6, true, true);
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  ASSERT_TRUE(mesh->createUVTriangles(0, false));
  const unsigned centre = mesh->edgeUVPoint(0, 0);
  const Vec2f centreUV = mesh->getUVPointTexCoord(centre, 0);
  const unsigned chartOf[6] = {2, 2, 5, 5, 7, 7};
  ChartList charts;
  utils::createCharts(mesh, charts, 0, [&chartOf](unsigned t) { return chartOf[t] - 1; });

  ASSERT_EQ(charts.size(), 8u);
  for (unsigned k : {0u, 1u, 3u, 4u, 6u}) EXPECT_TRUE(charts[k]->triangles.empty()) << k;
  expectListAgreesWithMesh(*mesh, charts, 0);
  EXPECT_TRUE(charts[2]->uvPoints.count(centre));
  std::set<unsigned> copies;
  for (unsigned k : {5u, 7u}) {
    EXPECT_FALSE(charts[k]->uvPoints.count(centre));
    unsigned own = kInvalidId;
    for (unsigned uv : charts[k]->uvPoints)
      if (mesh->getPointOfUVPoint(uv) == 0) own = uv;
    ASSERT_NE(own, kInvalidId);
    copies.insert(own);
    for (unsigned t : charts[k]->triangles) EXPECT_EQ(mesh->edgeUVPoint(3 * t, 0), own);
    EXPECT_EQ(mesh->getUVPointTexCoord(own, 0).x, centreUV.x);
    EXPECT_EQ(mesh->getUVPointTexCoord(own, 0).y, centreUV.y);
  }
  EXPECT_EQ(copies.size(), 2u);
  EXPECT_FALSE(copies.count(centre));
  for (unsigned k : {2u, 5u, 7u}) EXPECT_TRUE(utils::validateChartConsistency(mesh, charts[k], 0)) << k;
  EXPECT_TRUE(mesh->validateUVPoints(0));
}

TEST(ChartsFromUV, ChartFunctionAndListSizes) {
  std::shared_ptr<UVMesh> mesh = makeFan(4, false, true);
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  ASSERT_TRUE(mesh->createUVTriangles(0, false));

  // A longer list is cut; every entry is a new chart.
  ChartList charts;
  for (unsigned i = 0; i < 6; ++i) charts.push_back(std::make_shared<Chart>(i, mesh, 0));
  const ChartList old = charts;
  utils::createCharts(mesh, charts, 0, [](unsigned) { return 0u; });
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_TRUE(charts[0]->triangles.empty());
  EXPECT_EQ(charts[1]->triangles, (std::vector<unsigned>{0, 1, 2, 3}));
  for (size_t k = 0; k < charts.size(); ++k) EXPECT_NE(charts[k], old[k]);
  expectListAgreesWithMesh(*mesh, charts, 0);

  // A shorter list is extended; one chart per triangle.
  utils::createCharts(mesh, charts, 0, [](unsigned t) { return t; });
  ASSERT_EQ(charts.size(), 5u);
  expectListAgreesWithMesh(*mesh, charts, 0);
  for (const auto& c : charts) EXPECT_TRUE(utils::validateChartConsistency(mesh, c, 0));

  // Existing indices are used as they stand when there is no function.
  mesh->setChartIdx(0, 0, 3);
  utils::createCharts(mesh, charts, 0);
  ASSERT_EQ(charts.size(), 5u);
  EXPECT_EQ(charts[3]->triangles, (std::vector<unsigned>{0, 2}));
  expectListAgreesWithMesh(*mesh, charts, 0);
}

// Sparse numberings are taken as they stand: the list has one entry per id up to the largest,
// empty charts included. Only ids above the memory bound are refused, with an empty list and an
// unchanged mesh.
TEST(ChartsFromUV, SparseChartIdsUpToTheBound) {
  // Four triangles: the largest accepted id is 16 * 4 + 65,535.
  const unsigned bound = unsigned(utils::maxAcceptedChartId(4));
  ASSERT_EQ(bound, 65599u);
  struct Case {
    const char* what;
    std::function<unsigned(unsigned)> index;  // chart function, or the stored index when !useFunction
    bool useFunction;
    bool accepted;
  };
  const Case cases[] = {
      {"function 10 t: ids 1, 11, 21, 31", [](unsigned t) { return 10 * t; }, true, true},
      {"stored ids 10, 20, 30 and 20",
       [](unsigned t) {
         return std::vector<unsigned>{10, 20, 30, 20}[t];
       },
       false, true},
      {"function value at the bound", [=](unsigned t) { return t == 1 ? bound - 1 : 0u; }, true, true},
      {"function value above the bound", [=](unsigned t) { return t == 1 ? bound : 0u; }, true, false},
      {"function value 0xFFFFFFFE", [](unsigned t) { return t == 1 ? 0xFFFFFFFEu : 0u; }, true, false},
      {"function value 0xFFFFFFFF wraps to chart 0", [](unsigned t) { return t == 1 ? kInvalidId : 0u; },
       true, true},
      {"stored id at the bound", [=](unsigned t) { return t == 1 ? bound : 1u; }, false, true},
      {"stored id above the bound", [=](unsigned t) { return t == 1 ? bound + 1 : 1u; }, false, false},
      {"stored id 0xFFFFFFFF", [](unsigned t) { return t == 1 ? kInvalidId : 1u; }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<UVMesh> mesh = makeFan(4, false, true);
    ASSERT_TRUE(mesh->createChartIdxArray(0));
    ASSERT_TRUE(mesh->createUVTriangles(0, false));
    std::vector<unsigned> before(4, 1);
    if (!c.useFunction)
      for (unsigned t = 0; t < 4; ++t) before[t] = c.index(t);
    for (unsigned t = 0; t < 4; ++t) mesh->setChartIdx(t, 0, before[t]);
    const unsigned uvPointsBefore = mesh->numUVPoints();

    ChartList charts{std::make_shared<Chart>(0, mesh, 0)};
    if (c.useFunction)
      utils::createCharts(mesh, charts, 0, c.index);
    else
      utils::createCharts(mesh, charts, 0);

    if (!c.accepted) {
      EXPECT_TRUE(charts.empty());
      for (unsigned t = 0; t < 4; ++t) EXPECT_EQ(mesh->getChartIdx(t, 0), before[t]);
      EXPECT_EQ(mesh->numUVPoints(), uvPointsBefore);
      continue;
    }
    // The text's list: ids 0..largest, each triangle in the chart of its id, the others empty.
    std::vector<unsigned> id(4);
    for (unsigned t = 0; t < 4; ++t) id[t] = c.useFunction ? c.index(t) + 1 : c.index(t);
    const unsigned largest = *std::max_element(id.begin(), id.end());
    ASSERT_EQ(charts.size(), std::size_t(largest) + 1);
    std::size_t nonEmpty = 0;
    for (const auto& chart : charts) nonEmpty += chart->triangles.empty() ? 0 : 1;
    EXPECT_EQ(nonEmpty, std::set<unsigned>(id.begin(), id.end()).size());
    for (unsigned t = 0; t < 4; ++t) {
      const auto& tris = charts[id[t]]->triangles;
      EXPECT_NE(std::find(tris.begin(), tris.end(), t), tris.end()) << "triangle " << t;
    }
    expectListAgreesWithMesh(*mesh, charts, 0);
    for (const auto& chart : charts) EXPECT_TRUE(utils::validateChartConsistency(mesh, chart, 0));
  }

  // Without a chart index array the function's values are not stored: one chart 0 with everything.
  std::shared_ptr<UVMesh> mesh = makeFan(4, false, true);
  ChartList charts;
  utils::createCharts(mesh, charts, 0, [](unsigned) { return 0xFFFFFFFEu; });
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0]->triangles, (std::vector<unsigned>{0, 1, 2, 3}));
}

TEST(ChartsFromUV, PointConnectedPiecesWithoutTextureCoordinates) {
  // Triangles 0 and 1 touch only at point 0; triangle 2 stands apart.
  auto mesh = std::make_shared<UVMesh>();
  const Vec3f pts[] = {{0, 0, 0},  {1, 0, 0}, {0, 1, 0}, {-1, 0, 0},
                       {0, -1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
  for (const Vec3f& p : pts) mesh->addPoint(p);
  mesh->addTriangle(5, 6, 7);
  mesh->addTriangle(0, 1, 2);
  mesh->addTriangle(0, 3, 4);
  mesh->buildNeighborInfo();
  ASSERT_FALSE(mesh->hasTexCoords(0));
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  ASSERT_TRUE(mesh->createUVTriangles(0, false));

  ChartList charts;
  utils::createCharts(mesh, charts, 0);
  ASSERT_EQ(charts.size(), 3u);
  // Numbered in the order of the smallest triangle id.
  EXPECT_EQ(charts[1]->triangles, (std::vector<unsigned>{0}));
  EXPECT_EQ(charts[2]->triangles, (std::vector<unsigned>{1, 2}));
  expectListAgreesWithMesh(*mesh, charts, 0);
  for (const auto& c : charts) EXPECT_TRUE(utils::validateChartConsistency(mesh, c, 0));

  // Stale indices are replaced.
  for (unsigned t : mesh->triangles()) mesh->setChartIdx(t, 0, 9);
  utils::computeChartIndicesFromMeshTopology(mesh, 0);
  EXPECT_EQ(mesh->getChartIdx(0, 0), 1u);
  EXPECT_EQ(mesh->getChartIdx(2, 0), 2u);
  // Without a chart index array nothing happens and computeChartIndices reports 0.
  EXPECT_EQ(utils::computeChartIndices(mesh, 1), 0u);
  utils::computeChartIndicesFromMeshTopology(mesh, 1);
  EXPECT_FALSE(mesh->hasChartIdxArray(1));
}

TEST(ChartsFromUV, UnitWithoutUVTrianglesFillsOnlyTriangleLists) {
  std::shared_ptr<UVMesh> mesh = makeFan(3, false, true);
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  ASSERT_FALSE(mesh->hasUVTriangles(0));
  EXPECT_EQ(utils::computeChartIndices(mesh, 0), 0u);
  ChartList charts;
  utils::createCharts(mesh, charts, 0);
  // No indices could be computed: one chart 0 with every triangle.
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0]->triangles, (std::vector<unsigned>{0, 1, 2}));
  EXPECT_TRUE(charts[0]->uvPoints.empty());

  // A unit out of range behaves the same and touches nothing.
  utils::createCharts(mesh, charts, 8);
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0]->triangles.size(), 3u);
  utils::createCharts(nullptr, charts, 0);
  EXPECT_EQ(charts.size(), 1u);
}

TEST(ChartsFromUV, PinnedUVPointsFollowTheFeatures) {
  std::shared_ptr<UVMesh> mesh = makeFan(4, false, true);
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  ASSERT_TRUE(mesh->createUVTriangles(0, false));
  ASSERT_TRUE(mesh->createUVPointFeatures(0));
  const unsigned pinned = mesh->edgeUVPoint(3 * 2 + 1, 0);
  mesh->setUVPointPinned(pinned, true, 0);
  ChartList charts;
  utils::createCharts(mesh, charts, 0);
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts[1]->pinnedUVPoints, (std::set<unsigned>{pinned}));

  mesh->setUVPointPinned(pinned, false, 0);
  charts[1]->pinnedUVPoints.insert(12345);
  utils::updatePinnedVertices(mesh, charts[1], 0);
  EXPECT_TRUE(charts[1]->pinnedUVPoints.empty());
}

TEST(ChartsFromUV, ValidateChartConsistencyFindsEachFault) {
  std::shared_ptr<UVMesh> mesh = makeFan(4, false, true);
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  ASSERT_TRUE(mesh->createUVTriangles(0, false));
  ChartList charts;
  utils::createCharts(mesh, charts, 0, [](unsigned t) { return t < 2 ? 0u : 1u; });
  ASSERT_EQ(charts.size(), 3u);
  ASSERT_TRUE(utils::validateChartConsistency(mesh, charts[1], 0));

  struct Fault {
    const char* what;
    void (*spoil)(Chart&);
  };
  const Fault faults[] = {
      {"a triangle of another chart", [](Chart& c) { c.triangles.push_back(3); }},
      {"a triangle that does not exist", [](Chart& c) { c.triangles.push_back(99); }},
      {"a missing triangle whose corners use the chart's UV points",
       [](Chart& c) { c.triangles.pop_back(); }},
      {"a UV point that does not exist", [](Chart& c) { c.uvPoints.insert(1000); }},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    auto spoilt = std::make_shared<Chart>(1, mesh, 0);
    spoilt->triangles = charts[1]->triangles;
    spoilt->uvPoints = charts[1]->uvPoints;
    f.spoil(*spoilt);
    EXPECT_FALSE(utils::validateChartConsistency(mesh, spoilt, 0));
  }
  // A UV point without corners in the unit.
  const unsigned lonely = mesh->addUVPoint(0);
  auto withLonely = std::make_shared<Chart>(1, mesh, 0);
  withLonely->triangles = charts[1]->triangles;
  withLonely->uvPoints = charts[1]->uvPoints;
  withLonely->uvPoints.insert(lonely);
  EXPECT_FALSE(utils::validateChartConsistency(mesh, withLonely, 0));
  EXPECT_FALSE(utils::validateChartConsistency(mesh, nullptr, 0));
}

// A chart of two triangles at the two ends of a long id range, next to a chart of all the others:
// the check must find the same faults whatever the spread and order of the chart's triangle ids.
TEST(ChartsFromUV, ValidateChartConsistencyWithWidelySpreadTriangles) {
  constexpr unsigned n = 1000;
  std::shared_ptr<UVMesh> mesh = makeFan(n, true, true);
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  ASSERT_TRUE(mesh->createUVTriangles(0, false));
  ChartList charts;
  utils::createCharts(mesh, charts, 0, [](unsigned t) { return t == 0 || t == n - 1 ? 0u : 1u; });
  ASSERT_EQ(charts.size(), 3u);
  ASSERT_EQ(charts[1]->triangles, (std::vector<unsigned>{0, n - 1}));
  expectListAgreesWithMesh(*mesh, charts, 0);
  EXPECT_TRUE(utils::validateChartConsistency(mesh, charts[1], 0));
  EXPECT_TRUE(utils::validateChartConsistency(mesh, charts[2], 0));

  struct Variant {
    const char* what;
    std::vector<unsigned> triangles;
    bool consistent;
  };
  const Variant variants[] = {
      {"reversed order", {n - 1, 0}, true},
      {"last triangle missing", {0}, false},
      {"first triangle missing", {n - 1}, false},
      {"a triangle of the other chart in between", {0, n / 2, n - 1}, false},
      {"no triangles", {}, false},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    auto chart = std::make_shared<Chart>(1, mesh, 0);
    chart->triangles = v.triangles;
    chart->uvPoints = charts[1]->uvPoints;
    EXPECT_EQ(utils::validateChartConsistency(mesh, chart, 0), v.consistent);
  }
  // The big chart without one of its middle triangles.
  auto holed = std::make_shared<Chart>(2, mesh, 0);
  for (unsigned t : charts[2]->triangles)
    if (t != n / 2) holed->triangles.push_back(t);
  holed->uvPoints = charts[2]->uvPoints;
  EXPECT_FALSE(utils::validateChartConsistency(mesh, holed, 0));
}

TEST(ChartsFromUV, TexCoordIdsBecomeCorners) {
  // Ring point 2's coordinate is used by the corners of triangles 1 and 2.
  std::shared_ptr<UVMesh> mesh = makeFan(3, false, true);
  std::vector<unsigned> corners{77};
  utils::convertRMTexCoordIdsIntoRMVertexIds(mesh, {}, corners, 0, BitField());
  EXPECT_EQ(corners, (std::vector<unsigned>{77}));

  const unsigned tc = mesh->edgeStartTexCoordId(3 * 1 + 2, 0);
  std::vector<unsigned> expected{77};
  for (unsigned t : mesh->triangles())
    for (unsigned c = 0; c < 3; ++c)
      if (mesh->edgeStartTexCoordId(3 * t + c, 0) == tc) expected.push_back(3 * t + c);
  ASSERT_EQ(expected.size(), 3u);
  utils::convertRMTexCoordIdsIntoRMVertexIds(mesh, {tc, 4000000000u}, corners, 0, BitField());
  EXPECT_EQ(corners, expected);

  // With UV triangles, only corners whose UV point passes the filter.
  ASSERT_TRUE(mesh->createUVTriangles(0, false));
  BitField filter(mesh->maxUVPointId() + 1);
  std::vector<unsigned> filtered;
  utils::convertRMTexCoordIdsIntoRMVertexIds(mesh, {tc}, filtered, 0, filter);
  EXPECT_TRUE(filtered.empty());
  filter.set(mesh->edgeUVPoint(expected[1], 0));
  utils::convertRMTexCoordIdsIntoRMVertexIds(mesh, {tc}, filtered, 0, filter);
  EXPECT_EQ(filtered, std::vector<unsigned>(expected.begin() + 1, expected.end()));
}

TEST(ChartsFromUV, ResetUVsRecreatesTheUnitsArrays) {
  std::shared_ptr<UVMesh> mesh = makeFan(3, false, false);
  utils::resetUVs(mesh, 1);
  EXPECT_TRUE(mesh->hasChartIdxArray(1));
  EXPECT_TRUE(mesh->hasUVTriangles(1));
  EXPECT_TRUE(mesh->hasUVPointFeatures(1));
  EXPECT_TRUE(mesh->hasTriangleFeatureArray());

  // Old texture coordinates and indices are gone after a reset.
  std::shared_ptr<UVMesh> withUVs = makeFan(3, false, true);
  ASSERT_TRUE(withUVs->createChartIdxArray(0));
  withUVs->setChartIdx(1, 0, 4);
  utils::resetUVs(withUVs, 0);
  EXPECT_EQ(withUVs->getMaxChartId(0), 0u);
  EXPECT_EQ(withUVs->numTexCoords(0), 0u);
  utils::deleteUVs(withUVs, 0);
  EXPECT_FALSE(withUVs->hasChartIdxArray(0));
  EXPECT_FALSE(withUVs->hasUVTriangles(0));
  EXPECT_FALSE(withUVs->hasUVPointFeatures(0));
  EXPECT_FALSE(withUVs->hasTexCoords(0));
}

TEST(ChartsFromUV, SegmentationEdgesGoToTheChartOfTheirFirstHalfEdge) {
  std::shared_ptr<UVMesh> mesh = loadMesh("spot.obj");
  if (!mesh) ORBUV_MESH_MISSING("spot.obj");
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  ASSERT_TRUE(mesh->createUVTriangles(0, false));
  ChartList charts;
  utils::createCharts(mesh, charts, 0);
  utils::createSegmentationEdges(mesh, 0, charts);
  ASSERT_TRUE(mesh->hasSegmentationEdges(0));

  std::set<unsigned> attached;
  for (const auto& c : charts)
    for (unsigned id : c->segmentationEdges) {
      EXPECT_TRUE(attached.insert(id).second) << "edge " << id << " in two charts";
      const auto& halfEdges = mesh->getSegmentationEdgeToEdgeBackRefs(id, 0);
      ASSERT_FALSE(halfEdges.empty());
      EXPECT_EQ(mesh->getChartIdx(IRawMesh::triangleFromEdge(halfEdges[0]), 0), c->id);
    }
  unsigned withHalfEdges = 0;
  for (auto it = mesh->segmentationEdgesBegin(0); it.valid(); ++it)
    if (!mesh->getSegmentationEdgeToEdgeBackRefs(*it, 0).empty()) ++withHalfEdges;
  EXPECT_EQ(attached.size(), withHalfEdges);
  EXPECT_GT(withHalfEdges, 0u);
}

// Empty mesh pointers and missing arrays: every function does nothing or reports failure.
TEST(ChartsFromUV, EmptyMeshAndMissingArraysAreHarmless) {
  ChartList charts;
  std::vector<unsigned> corners{5};
  std::set<std::pair<unsigned, unsigned>> pairs;
  auto seams = std::make_shared<std::map<unsigned, unsigned>>();
  EXPECT_EQ(utils::computeChartIndices(nullptr, 0), 0u);
  utils::computeChartIndicesFromMeshTopology(nullptr, 0);
  utils::createCharts(nullptr, charts, 0, [](unsigned t) { return t; });
  utils::createSegmentationEdges(nullptr, 0, charts);
  utils::deleteUVs(nullptr, 0);
  utils::initUVs(nullptr, 0);
  utils::resetUVs(nullptr, 0);
  utils::initTriangle2DPos(nullptr);
  utils::convertRMTexCoordIdsIntoRMVertexIds(nullptr, {0, 1}, corners, 0, BitField());
  utils::collectAdjacentChartIds(nullptr, {0, 1}, 0, pairs);
  utils::collectFaceBoundaryEdges(nullptr, 0, seams, true, nullptr);
  EXPECT_TRUE(charts.empty());
  EXPECT_EQ(corners, (std::vector<unsigned>{5}));
  EXPECT_TRUE(pairs.empty());
  EXPECT_TRUE(seams->empty());

  auto chart = std::make_shared<Chart>(1, nullptr, 0);
  chart->uvPoints = {0, 1};
  chart->pinnedUVPoints = {1};
  utils::updatePinnedVertices(nullptr, chart, 0);
  EXPECT_TRUE(chart->pinnedUVPoints.empty());
  EXPECT_FALSE(utils::validateChartConsistency(nullptr, chart, 0));

  // A mesh with UV triangles but without UV point features: nothing counts as pinned.
  std::shared_ptr<UVMesh> mesh = makeFan(3, false, true);
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  ASSERT_TRUE(mesh->createUVTriangles(0, false));
  ASSERT_FALSE(mesh->hasUVPointFeatures(0));
  utils::createCharts(mesh, charts, 0);
  ASSERT_EQ(charts.size(), 2u);
  charts[1]->pinnedUVPoints = {0};
  utils::updatePinnedVertices(mesh, charts[1], 0);
  EXPECT_TRUE(charts[1]->pinnedUVPoints.empty());
  // Unit 8 and more: no arrays, so a chart with UV points is never consistent there.
  EXPECT_FALSE(utils::validateChartConsistency(mesh, charts[1], 8));
  utils::createSegmentationEdges(mesh, 8, charts);
  EXPECT_TRUE(charts[1]->segmentationEdges.empty());
}

TEST(ChartsFromUV, ForwardersNeedTheirArrays) {
  std::shared_ptr<UVMesh> mesh = makeFan(4, true, true);
  std::vector<unsigned> edges;
  for (unsigned e = 0; e < 12; ++e) edges.push_back(e);
  std::set<std::pair<unsigned, unsigned>> pairs{{9, 9}};
  utils::collectAdjacentChartIds(mesh, edges, 0, pairs);
  EXPECT_EQ(pairs, (std::set<std::pair<unsigned, unsigned>>{{9, 9}}));
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  for (unsigned t : mesh->triangles()) mesh->setChartIdx(t, 0, 1 + t % 2);
  utils::collectAdjacentChartIds(mesh, edges, 0, pairs);
  // Neighbouring triangles of the closed fan alternate between charts 1 and 2.
  EXPECT_EQ(pairs, (std::set<std::pair<unsigned, unsigned>>{{1, 2}, {9, 9}}));

  auto seams = std::make_shared<std::map<unsigned, unsigned>>();
  utils::collectFaceBoundaryEdges(mesh, 0, seams, false, nullptr);
  EXPECT_TRUE(seams->empty());
  utils::collectFaceBoundaryEdges(mesh, 0, nullptr, false, nullptr);
  ASSERT_TRUE(mesh->createTriangleFaceIdxArray());
  for (unsigned t : mesh->triangles()) mesh->setTriangleFaceIdx(t, t < 2 ? 0 : 1);
  utils::collectFaceBoundaryEdges(mesh, 0, seams, false, nullptr);
  // The two spokes between face 0 and face 1, both half-edges of each.
  EXPECT_EQ(seams->size(), 4u);
  for (const auto& [e, pair] : *seams) {
    ASSERT_TRUE(mesh->regularEdge(e));
    EXPECT_NE(mesh->getTriangleFaceIdx(e / 3), mesh->getTriangleFaceIdx(mesh->neighbor(e) / 3));
    EXPECT_EQ(seams->at(mesh->neighbor(e)), pair);
  }
}

}  // namespace

// ---- UV point separation against the per-chart walk ------------------------------------------------

namespace reference {

// createCharts as it was written first: a shared UV point's corners are searched with the corner
// iterator once for every chart that shares it, and moved with setEdgeUVPoint (keepTexCoords false).
void separateSharedUVPoints(UVMesh& mesh, ChartList& charts, unsigned unit) {
  BitField claimed(mesh.maxUVPointId() == kInvalidId ? 0 : std::size_t(mesh.maxUVPointId()) + 1);
  std::vector<unsigned> ids;
  std::vector<unsigned> corners;
  for (const std::shared_ptr<Chart>& chart : charts) {
    if (!chart || chart->uvPoints.empty()) continue;
    ids.assign(chart->uvPoints.begin(), chart->uvPoints.end());
    for (unsigned uv : ids) {
      if (uv >= claimed.size()) continue;
      if (claimed.testAndSet(uv)) continue;
      corners.clear();
      for (auto it = mesh.uvPointIterator(uv, unit); !it.stop(); ++it) {
        const unsigned corner = *it;
        if (mesh.getChartIdx(IRawMesh::triangleFromEdge(corner), unit) == chart->id)
          corners.push_back(corner);
      }
      if (corners.empty()) continue;
      const unsigned copy = mesh.addUVPoint(mesh.getPointOfUVPoint(uv));
      for (unsigned corner : corners) mesh.setEdgeUVPoint(corner, copy, unit, false);
      chart->uvPoints.erase(uv);
      chart->uvPoints.insert(copy);
      if (copy < claimed.size()) claimed.set(copy);
    }
  }
}

// Steps 2 to 5 of createCharts over the chart indices as they stand.
void createCharts(const std::shared_ptr<UVMesh>& mesh, ChartList& charts, unsigned unit) {
  UVMesh& m = *mesh;
  const unsigned n = m.getMaxChartId(unit);
  charts.resize(std::size_t(n) + 1);
  for (unsigned i = 0; i <= n; ++i) charts[i] = std::make_shared<Chart>(i, mesh, unit);
  const bool hasUVTriangles = m.hasUVTriangles(unit);
  for (unsigned t : m.triangles()) {
    Chart& chart = *charts[m.getChartIdx(t, unit)];
    chart.triangles.push_back(t);
    if (!hasUVTriangles) continue;
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned uv = m.edgeUVPoint(3 * t + c, unit);
      if (uv != kInvalidId) chart.uvPoints.insert(uv);
    }
  }
  if (hasUVTriangles && m.hasUVPointToPointMap()) separateSharedUVPoints(m, charts, unit);
  if (m.hasUVPointFeatures(unit))
    for (const std::shared_ptr<Chart>& chart : charts) utils::updatePinnedVertices(mesh, chart, unit);
}

}  // namespace reference

// What a random layout case holds besides its mesh.
struct RandomLayout {
  std::shared_ptr<UVMesh> mesh;
  bool consistent = true;  // every corner names a live UV point of its own mesh point
};

// A random layout in unit 0: a fan of up to `valence` triangles around point 0 plus random
// triangles, some degenerate (a point repeated), some removed and re-added (corner lists out of
// id order), per-corner texture coordinates from a few per point (or none), corners without UV
// points, freed UV point ids, pins, segmentation edges, a second unit sharing the UV point table,
// and chart indices from `numCharts` charts (one per triangle when 0). With `breakLayout`, a used UV
// point is moved to another mesh point or freed.
RandomLayout makeRandomLayout(unsigned seed, unsigned valence, unsigned numCharts, bool breakLayout) {
  std::mt19937 rng(seed);
  auto pick = [&](unsigned n) { return unsigned(rng() % n); };
  auto chance = [&](unsigned percent) { return pick(100) < percent; };

  RandomLayout out;
  auto mesh = std::make_shared<UVMesh>();
  out.mesh = mesh;
  const unsigned numPoints = 4 + pick(30);
  for (unsigned p = 0; p < numPoints; ++p)
    mesh->addPoint(Vec3f(float(pick(1000)) / 100.0f, float(pick(1000)) / 100.0f, float(pick(1000)) / 100.0f));
  auto other = [&] { return 1 + pick(numPoints - 1); };
  auto addRandomTriangle = [&](bool atApex) {
    const unsigned a = atApex ? 0 : pick(numPoints);
    unsigned b = other(), c = other();
    const unsigned kind = pick(20);
    if (kind == 0) b = a;                                 // repeated point
    if (kind == 1) c = b;                                 // repeated point
    if (kind == 2) b = c = a;                             // one point three times
    if (kind > 2 && b == c) c = b % (numPoints - 1) + 1;  // another ring point
    mesh->addTriangle(a, b, c);
  };
  for (unsigned i = 0; i < valence; ++i) addRandomTriangle(true);
  for (unsigned i = 0, n = pick(20); i < n; ++i) addRandomTriangle(false);
  // Remove some and add others, which take the freed ids at the end of the corner lists.
  for (unsigned i = 0, n = pick(4); i < n; ++i) mesh->removeTriangle(pick(mesh->triangleSlots()));
  for (unsigned i = 0, n = pick(4); i < n; ++i) addRandomTriangle(chance(50));
  mesh->buildNeighborInfo();

  const bool withTexCoords = chance(85);
  if (withTexCoords) {
    std::vector<std::vector<unsigned>> pool(mesh->pointSlots());
    for (unsigned p : mesh->points())
      for (unsigned k = 0, n = 1 + pick(3); k < n; ++k)
        pool[p].push_back(mesh->addTexCoord(Vec2f(float(pick(100)), float(pick(100))), 0));
    for (unsigned t : mesh->triangles()) {
      const Vec3u& tri = mesh->triangle(t);
      Vec3u ids;
      for (unsigned c = 0; c < 3; ++c) ids[c] = pool[tri[c]][pick(unsigned(pool[tri[c]].size()))];
      mesh->setTexCoordIndices(t, ids, 0);
    }
  }
  EXPECT_TRUE(mesh->createUVTriangles(0, false));
  orb::geometry::RawDataArray* table = mesh->platformMesh().getRawDataArray(
      orb::uv::arrays::identity(orb::uv::arrays::Single::UVPointToPointMap));
  // Freed ids among the UV points, later reused by the copies.
  for (unsigned i = 0, n = pick(3); i < n; ++i) table->remove(mesh->addUVPoint(other()));
  // Corners without a UV point.
  if (chance(30))
    for (unsigned t : mesh->triangles())
      for (unsigned c = 0; c < 3; ++c)
        if (chance(10)) mesh->setEdgeUVPoint(3 * t + c, kInvalidId, 0, true);
  if (chance(30)) mesh->createUVTriangles(1, false);

  std::vector<unsigned> triangles;
  for (unsigned t : mesh->triangles()) triangles.push_back(t);
  EXPECT_TRUE(mesh->createChartIdxArray(0));
  for (unsigned t : triangles) mesh->setChartIdx(t, 0, 1 + (numCharts == 0 ? t : pick(numCharts)));
  if (chance(40)) {
    ChartList scratch;
    utils::createSegmentationEdges(mesh, 0, scratch);
  }
  if (chance(40)) {
    mesh->createUVPointFeatures(0);
    for (unsigned uv = 0; uv <= mesh->maxUVPointId(); ++uv)
      if (chance(20)) mesh->setUVPointPinned(uv, true, 0);
  }

  if (breakLayout && !triangles.empty()) {
    const unsigned corner = 3 * triangles[pick(unsigned(triangles.size()))] + pick(3);
    const unsigned uv = mesh->edgeUVPoint(corner, 0);
    if (uv != kInvalidId) {
      if (chance(50))
        mesh->setPointOfUVPoint(uv, (mesh->edgeStart(corner) + 1) % numPoints);
      else
        table->remove(uv);
      out.consistent = false;
    }
  }
  return out;
}

// Everything createCharts may change, as plain values.
struct LayoutState {
  std::vector<unsigned> table;                // per UV point id: valid, mesh point
  std::vector<unsigned> uvTriangles;          // units 0 and 1
  std::vector<float> texCoords;               // unit 0: slots, validity, values
  std::vector<unsigned> texCoordIndices;      // unit 0
  std::vector<unsigned> segmentationEdges;    // ids, ends, half-edges, back references
  std::vector<std::vector<unsigned>> charts;  // per chart: id, triangles, UV points, pins
  bool operator==(const LayoutState& o) const {
    return table == o.table && uvTriangles == o.uvTriangles && texCoords == o.texCoords &&
           texCoordIndices == o.texCoordIndices && segmentationEdges == o.segmentationEdges &&
           charts == o.charts;
  }
};

LayoutState captureLayout(UVMesh& mesh, const ChartList& charts) {
  LayoutState s;
  const orb::geometry::RawDataArray* table = mesh.platformMesh().getRawDataArray(
      orb::uv::arrays::identity(orb::uv::arrays::Single::UVPointToPointMap));
  const unsigned slots = table ? table->numElements() : 0;
  for (unsigned uv = 0; uv < slots; ++uv) {
    s.table.push_back(table->isValid(uv));
    s.table.push_back(table->at<unsigned>(uv));
  }
  for (unsigned unit = 0; unit < 2; ++unit) {
    if (!mesh.hasUVTriangles(unit)) continue;
    for (unsigned t : mesh.triangles())
      for (unsigned c = 0; c < 3; ++c) s.uvTriangles.push_back(mesh.edgeUVPoint(3 * t + c, unit));
  }
  if (mesh.hasTexCoords(0)) {
    for (unsigned id = 0; id < mesh.texCoordSlots(0); ++id) {
      s.texCoords.push_back(mesh.isValidTexCoord(id, 0));
      s.texCoords.push_back(mesh.texCoord(id, 0).x);
      s.texCoords.push_back(mesh.texCoord(id, 0).y);
    }
    for (unsigned t : mesh.triangles())
      for (unsigned c = 0; c < 3; ++c) s.texCoordIndices.push_back(mesh.triangleTexCoordIndices(t, 0)[c]);
  }
  if (mesh.hasSegmentationEdges(0)) {
    for (auto it = mesh.segmentationEdgesBegin(0); it.valid(); ++it) {
      s.segmentationEdges.push_back(*it);
      s.segmentationEdges.push_back(mesh.getSegmentationEdge(*it, 0).x);
      s.segmentationEdges.push_back(mesh.getSegmentationEdge(*it, 0).y);
      if (mesh.hasSegmentationEdgeToEdgeBackRefs(0))
        for (unsigned h : mesh.getSegmentationEdgeToEdgeBackRefs(*it, 0)) s.segmentationEdges.push_back(h);
      s.segmentationEdges.push_back(kInvalidId);
    }
    if (mesh.hasSegmentationEdgeBackRefs(0))
      for (unsigned uv = 0; uv < slots; ++uv) {
        for (unsigned e : mesh.getSegmentationEdgeBackRefs(uv, 0)) s.segmentationEdges.push_back(e);
        s.segmentationEdges.push_back(kInvalidId);
      }
  }
  for (const auto& chart : charts) {
    std::vector<unsigned> v{chart->id, kInvalidId};
    v.insert(v.end(), chart->triangles.begin(), chart->triangles.end());
    v.push_back(kInvalidId);
    v.insert(v.end(), chart->uvPoints.begin(), chart->uvPoints.end());
    v.push_back(kInvalidId);
    v.insert(v.end(), chart->pinnedUVPoints.begin(), chart->pinnedUVPoints.end());
    s.charts.push_back(std::move(v));
  }
  return s;
}

// The grouped separation gives exactly what the per-chart walk gives: the same UV point ids in the
// same order, the same texture coordinates added and reused, the same chart sets, segmentation
// edges and pins, on fans of low and high valence with few charts or one per triangle, degenerate
// triangles, corners without UV points and layouts whose corners disagree with the UV point table.
TEST(ChartsFromUV, SeparationMatchesThePerChartWalk) {
  struct Shape {
    unsigned valence, numCharts;
  };
  const Shape shapes[] = {{3, 2}, {12, 3}, {40, 5}, {40, 0}, {300, 4}, {300, 0}, {1500, 0}};
  unsigned seed = 1;
  for (const Shape& shape : shapes)
    for (unsigned round = 0; round < (shape.valence > 500 ? 3u : 40u); ++round, ++seed)
      for (bool breakLayout : {false, true}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " valence " + std::to_string(shape.valence) +
                     (breakLayout ? " broken" : ""));
        RandomLayout expected = makeRandomLayout(seed, shape.valence, shape.numCharts, breakLayout);
        RandomLayout actual = makeRandomLayout(seed, shape.valence, shape.numCharts, breakLayout);
        ASSERT_TRUE(captureLayout(*expected.mesh, {}) == captureLayout(*actual.mesh, {}));

        ChartList expectedCharts, actualCharts;
        reference::createCharts(expected.mesh, expectedCharts, 0);
        if (round % 2)
          utils::createCharts(actual.mesh, actualCharts, 0);
        else  // the same indices through a chart function
          utils::createCharts(actual.mesh, actualCharts, 0,
                              [&](unsigned t) { return actual.mesh->getChartIdx(t, 0) - 1; });
        const LayoutState want = captureLayout(*expected.mesh, expectedCharts);
        const LayoutState got = captureLayout(*actual.mesh, actualCharts);
        EXPECT_EQ(got.table, want.table);
        EXPECT_EQ(got.uvTriangles, want.uvTriangles);
        EXPECT_EQ(got.texCoords, want.texCoords);
        EXPECT_EQ(got.texCoordIndices, want.texCoordIndices);
        EXPECT_EQ(got.segmentationEdges, want.segmentationEdges);
        EXPECT_EQ(got.charts, want.charts);
        if (::testing::Test::HasFailure()) return;
        if (expected.consistent && !actual.mesh->hasSegmentationEdges(0)) {
          // Each chart then has UV points of its own.
          std::map<unsigned, unsigned> owner;
          for (const auto& chart : actualCharts)
            for (unsigned uv : chart->uvPoints) EXPECT_TRUE(owner.emplace(uv, chart->id).second);
        }
      }
}
