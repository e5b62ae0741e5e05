// End-to-end runs on hostile meshes and settings: every entry point gives its documented result and
// leaves the mesh as it was; restriction cuts, chart tools and per-chart meshes survive bad ids.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/RealMeshes.h"
#include "obj/ObjIO.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartMeshes.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "unwrap/end_to_end_support.h"

// The oracle, snapshots, probes and meshes of end_to_end_support.h, and orb::uv.
using namespace e2e;

namespace {

// Runs every entry point on a fresh copy of the case and checks what the run must leave behind.
void runHostile(const HostileCase& c, bool keep, bool probe) {
  auto mesh = c.make();
  const UVSnapshot uvBefore = UVSnapshot::of(*mesh, c.unit);
  const UVSnapshot unit0Before = UVSnapshot::of(*mesh, 0);
  const Arrays arraysBefore = arraysOf(*mesh, c.unit);
  const bool runs = c.expected == 0 && mesh->numPoints() > 0 && mesh->numTriangles() > 0;

  UnwrapSettings settings = keepUVs();
  settings.keepExistingUVs = keep;
  auto capture = std::make_shared<Capture>();
  unsigned r;
  if (probe) {
    auto w = std::make_shared<Unwrapper>();
    w->setScalingStrategy(std::make_shared<ProbeScaling>(capture));
    r = Unwrapper::unwrap(w, mesh, c.unit, settings, {1, 2, 1000, kInvalidId});
  } else {
    r = Unwrapper::unwrap(mesh, c.unit, settings, {}, std::make_shared<UnwrapProgressReporter>());
  }
  EXPECT_EQ(r, c.expected);
  EXPECT_FALSE(mesh->hasEdgeFeatures());
  if (c.unit != 0) {
    EXPECT_TRUE(UVSnapshot::of(*mesh, 0) == unit0Before) << "another unit changed";
  }
  // A refused unit changes nothing; otherwise only a reset (which the static form does before
  // the run, also on a mesh without triangles) leaves arrays behind.
  if (keep || c.expected != 0) {
    EXPECT_TRUE(UVSnapshot::of(*mesh, c.unit) == uvBefore) << "texture coordinates changed";
    EXPECT_EQ(arraysOf(*mesh, c.unit), arraysBefore);
  } else {
    // A reset leaves the unit's arrays that it created: texture coordinates, chart indices and
    // UV triangles among them.
    EXPECT_TRUE(mesh->hasTexCoords(c.unit));
    EXPECT_TRUE(mesh->hasChartIdxArray(c.unit));
    EXPECT_TRUE(mesh->hasUVTriangles(c.unit));
  }
  if (probe && runs) {
    if (keep) {
      expectChartsMatchPieces(*mesh, c.unit, *capture, c.oracle);
    } else {
      ASSERT_TRUE(capture->called);
      std::set<unsigned> seen;
      for (const ChartView& v : capture->charts)
        for (unsigned t : v.triangles) EXPECT_TRUE(seen.insert(t).second) << "triangle " << t << " twice";
      EXPECT_EQ(seen.size(), mesh->numTriangles());
    }
  }
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, UnwrapKeepingUVs) {
  runHostile(GetParam(), true, false);
  runHostile(GetParam(), true, true);
}

TEST_P(HostileInput, UnwrapResettingUVs) {
  runHostile(GetParam(), false, false);
  runHostile(GetParam(), false, true);
}

// The chart tools straight on the case: charts, consistency, per-chart meshes and back, and the
// plain restriction's queries over every half-edge and triangle.
TEST_P(HostileInput, ChartToolsAndRestriction) {
  const HostileCase& c = GetParam();
  auto mesh = c.make();
  if (c.unit >= kNumTextureUnits) {
    // Units of 8 or more have no arrays: the tools refuse them and change nothing.
    const UVSnapshot before = UVSnapshot::of(*mesh, 0);
    EXPECT_FALSE(mesh->createUVTriangles(c.unit, false));
    EXPECT_FALSE(mesh->createChartIdxArray(c.unit));
    EXPECT_EQ(utils::computeChartIndices(mesh, c.unit), 0u);
    utils::computeChartIndicesFromMeshTopology(mesh, c.unit);
    utils::resetUVs(mesh, c.unit);
    ChartList charts;
    utils::createCharts(mesh, charts, c.unit);
    for (const auto& chart : charts) EXPECT_TRUE(chart->uvPoints.empty());
    utils::createSegmentationEdges(mesh, c.unit, charts);
    EXPECT_TRUE(UVSnapshot::of(*mesh, 0) == before);
    EXPECT_FALSE(mesh->hasUVTriangles(0));
    return;
  }
  mesh->buildNeighborInfo(false, true);
  ASSERT_TRUE(mesh->createUVTriangles(c.unit, false));
  ASSERT_TRUE(mesh->createChartIdxArray(c.unit));
  ChartList charts;
  utils::createCharts(mesh, charts, c.unit);
  ASSERT_FALSE(charts.empty());
  for (const auto& chart : charts) EXPECT_TRUE(utils::validateChartConsistency(mesh, chart, c.unit));
  utils::createSegmentationEdges(mesh, c.unit, charts);

  Restriction restriction;
  restriction.setRawMesh(mesh);
  restriction.setTextureUnit(c.unit);
  for (const auto& chart : charts) {
    restriction.setChart(chart);
    std::size_t n = 0;
    for (auto it = restriction.getFaceIterator(); !it.atEnd(); ++it) {
      EXPECT_EQ(*it, chart->triangles[n]);
      ++n;
    }
    EXPECT_EQ(n, chart->triangles.size());
  }
  restriction.setChart(nullptr);
  const unsigned maxEdge = mesh->maxEdgeId();
  for (unsigned e = 0; maxEdge != kInvalidId && e <= maxEdge + 3; ++e) {
    (void)restriction.isHalfedgeAllowed(e);
    (void)restriction.getOppositeEntity(e);
    (void)restriction.isCutHalfedge(e);
    (void)restriction.getSegmentationEdge(e);
    (void)restriction.isBoundaryHalfedge(e);
    const double len = restriction.getEdgeLength(e);
    (void)len;
    std::set<unsigned> edges;
    restriction.insertEdges(e, edges);
  }
  const unsigned maxEntity = restriction.getMaxEntityId();
  for (unsigned t = 0; maxEntity != kInvalidId && t <= maxEntity + 1; ++t) {
    std::vector<unsigned> halfedges, faces;
    restriction.collectHalfedges(t, halfedges);
    for (unsigned h : halfedges) EXPECT_EQ(restriction.getEntityOfHalfedge(h), t);
    restriction.collectFaces(t, faces);
    (void)restriction.getArea(t);
    (void)restriction.getFeatureDistance(t);
    (void)restriction.isFeatureDistanceMaximum(t);
  }
  auto less = restriction.getInverseSegmentationHalfedgeCompareOperator();
  for (unsigned e = 0; maxEdge != kInvalidId && e + 1 <= maxEdge; ++e) {
    EXPECT_FALSE(less(e, e));
    EXPECT_FALSE(less(e, e + 1) && less(e + 1, e)) << "comparator not a strict order at " << e;
  }

  if (mesh->hasTexCoords(c.unit)) {
    std::map<unsigned, std::shared_ptr<IUVMesh>> parts;
    if (utils::splitIntoMeshesPerChart(mesh, charts, parts, {c.unit})) {
      for (auto& [id, part] : parts)
        for (unsigned t : part->triangles()) part->setChartIdx(t, c.unit, 1);
      EXPECT_TRUE(utils::mergeChartMeshes(parts, charts, mesh, c.unit, {}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace

namespace {

// Texture coordinate of every corner and whether its UV point belongs to its mesh point.
std::vector<Vec2f> cornerUVs(const IUVMesh& mesh, unsigned unit) {
  std::vector<Vec2f> out;
  for (unsigned t : mesh.triangles())
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned e = 3 * t + k;
      out.push_back(mesh.edgeStartTexCoord(e, unit));
      const unsigned uv = mesh.edgeUVPoint(e, unit);
      if (uv != kInvalidId) {
        EXPECT_EQ(mesh.getPointOfUVPoint(uv), mesh.edgeStart(e)) << "corner " << e;
      }
    }
  return out;
}

bool sameUVs(const std::vector<Vec2f>& a, const std::vector<Vec2f>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!sameBits(a[i].x, b[i].x) || !sameBits(a[i].y, b[i].y)) return false;
  return true;
}

// Both half-edges of every side of the given triangles.
std::vector<unsigned> aroundTriangles(const IUVMesh& mesh, const std::vector<unsigned>& tris) {
  std::vector<unsigned> cut;
  for (unsigned t : tris)
    for (unsigned k = 0; k < 3; ++k) {
      cut.push_back(3 * t + k);
      const unsigned twin = mesh.neighbor(3 * t + k);
      if (IRawMesh::regularNeighbor(twin)) cut.push_back(twin);
    }
  return cut;
}

// The restriction's cut through the UV edge splitter: a closed cut around a triangle makes it a UV
// piece of its own, and nothing moves in UV space.
TEST(EndToEndRestriction, CutAroundTrianglesIsolatesThem) {
  auto mesh = loadUVMesh("spot.obj");
  if (!mesh) ORBUV_MESH_MISSING("spot.obj");
  mesh->buildNeighborInfo(false, true);
  ASSERT_TRUE(mesh->createUVTriangles(0, false));
  const std::vector<Vec2f> before = cornerUVs(*mesh, 0);
  unsigned piecesBefore = 0;
  uvPieces(*mesh, 0, &piecesBefore);

  const std::vector<unsigned> isolated = {10, 2000, 4321};
  Restriction restriction;
  restriction.setRawMesh(mesh);
  restriction.setTextureUnit(0);
  restriction.splitEdges(aroundTriangles(*mesh, isolated));
  EXPECT_TRUE(sameUVs(cornerUVs(*mesh, 0), before)) << "a corner moved";
  EXPECT_TRUE(mesh->validateUVPoints(0));

  unsigned pieces = 0;
  const std::vector<unsigned> label = uvPieces(*mesh, 0, &pieces);
  EXPECT_EQ(pieces, piecesBefore + isolated.size());
  for (unsigned t : isolated)
    for (unsigned u : mesh->triangles())
      if (u != t) {
        ASSERT_NE(label[u], label[t]) << "triangle " << t << " still joins " << u;
      }

  // The charts built from the cut layout agree.
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  ChartList charts;
  utils::createCharts(mesh, charts, 0);
  EXPECT_EQ(charts.size(), pieces + 1u);
  for (unsigned t : isolated) EXPECT_EQ(charts[mesh->getChartIdx(t, 0)]->triangles.size(), 1u);
}

// Cuts on hostile meshes: all half-edges, every other one, and lists holding none markers.
TEST(EndToEndRestriction, CutsOnHostileMeshesMoveNothing) {
  for (const HostileCase& c : hostileCases()) {
    if (c.unit >= kNumTextureUnits) continue;
    SCOPED_TRACE(c.name);
    for (int pattern = 0; pattern < 3; ++pattern) {
      auto mesh = c.make();
      if (!mesh->hasTexCoords(c.unit) || mesh->numTriangles() == 0) continue;
      bool complete = true;
      for (unsigned t : mesh->triangles())
        for (unsigned k = 0; k < 3; ++k) complete &= mesh->texCoordTriIndices(t, c.unit)[k] != kInvalidId;
      if (!complete) continue;  // corners without texture coordinates have no position to keep
      mesh->buildNeighborInfo(false, true);
      ASSERT_TRUE(mesh->createUVTriangles(c.unit, false));
      const std::vector<Vec2f> before = cornerUVs(*mesh, c.unit);
      std::vector<unsigned> cut;
      for (unsigned t : mesh->triangles())
        for (unsigned k = 0; k < 3; ++k)
          if (pattern == 0 || (3 * t + k) % 2 == 0) cut.push_back(3 * t + k);
      if (pattern == 2) {
        cut.insert(cut.begin() + cut.size() / 2, kInvalidId);
        cut.push_back(3 * mesh->triangleSlots() + 7);  // beyond every triangle
      }
      Restriction restriction;
      restriction.setRawMesh(mesh);
      restriction.setTextureUnit(c.unit);
      restriction.splitEdges(cut);
      EXPECT_TRUE(sameUVs(cornerUVs(*mesh, c.unit), before)) << "pattern " << pattern;
    }
  }
}

}  // namespace

namespace {

// A small mesh with UVs, its arrays and its charts: two UV pieces of a strip.
struct Prepared {
  std::shared_ptr<UVMesh> mesh;
  ChartList charts;
  Prepared() {
    Build b = strip(3);
    for (std::size_t i = 0; i < b.triangles.size(); ++i) {
      const float dx = i < 2 ? 0.0f : 10.0f;
      const Vec3u& t = b.triangles[i];
      b.uvs.push_back({Vec2f(b.points[t.x].x + dx, b.points[t.x].y),
                       Vec2f(b.points[t.y].x + dx, b.points[t.y].y),
                       Vec2f(b.points[t.z].x + dx, b.points[t.z].y)});
    }
    mesh = b.make();
    mesh->buildNeighborInfo(false, true);
    mesh->createUVTriangles(0, false);
    mesh->createChartIdxArray(0);
    mesh->createUVPointFeatures(0);
    utils::createCharts(mesh, charts, 0);
  }
};

// Chart lists and id lists that the host gets wrong reach the chart tools: nothing crashes, and
// the tools report the fault by their results.
TEST(EndToEndBadIds, ChartToolsSurviveIdsOutOfRange) {
  {
    Prepared p;
    ASSERT_GE(p.charts.size(), 2u);
    auto bad = std::make_shared<Chart>(1, p.mesh, 0);
    bad->triangles = {0, 1, 5000, kInvalidId};
    bad->uvPoints = {0, 70000, kInvalidId};
    EXPECT_FALSE(utils::validateChartConsistency(p.mesh, bad, 0));
    utils::updatePinnedVertices(p.mesh, bad, 0);
    EXPECT_TRUE(bad->pinnedUVPoints.empty());
    std::set<std::pair<unsigned, unsigned>> pairs;
    utils::collectAdjacentChartIds(p.mesh, {0, 1, 2, 5000, kInvalidId, kInvalidId - 1}, 0, pairs);
    std::vector<unsigned> corners;
    orb::geometry::BitField all(p.mesh->maxUVPointId() + 1);
    for (unsigned uv = 0; uv <= p.mesh->maxUVPointId(); ++uv) all.set(uv);
    utils::convertRMTexCoordIdsIntoRMVertexIds(p.mesh, {0, 3, 99999, kInvalidId}, corners, 0, all);
    for (unsigned c : corners) EXPECT_LT(c, 3 * p.mesh->triangleSlots());
    utils::convertRMTexCoordIdsIntoRMVertexIds(p.mesh, {0, 1}, corners, 0, orb::geometry::BitField());
  }
  {
    // Segmentation edges attached to a list shorter than the chart ids of the mesh.
    Prepared p;
    ChartList tooShort(p.charts.begin(), p.charts.begin() + 1);
    utils::createSegmentationEdges(p.mesh, 0, tooShort);
    ChartList none;
    utils::createSegmentationEdges(p.mesh, 0, none);
  }
  {
    // Chart functions with values at the ends of the unsigned range.
    for (unsigned value : {kInvalidId, kInvalidId - 1, 1000000u}) {
      SCOPED_TRACE(value);
      Prepared p;
      ChartList charts;
      utils::createCharts(p.mesh, charts, 0, [value](unsigned t) { return t == 1 ? value : 0u; });
      std::size_t placed = 0;
      for (const auto& c : charts) placed += c->triangles.size();
      EXPECT_TRUE(placed == 0 || placed == p.mesh->numTriangles());
    }
  }
}

TEST(EndToEndBadIds, PerChartMeshesSurviveBadChartLists) {
  {
    // A chart naming triangles that do not exist, and a null entry.
    Prepared p;
    ChartList charts = p.charts;
    auto bad = std::make_shared<Chart>(static_cast<unsigned>(charts.size()), p.mesh, 0);
    bad->triangles = {2, 2, 9999};
    charts.push_back(bad);
    charts.push_back(nullptr);
    std::map<unsigned, std::shared_ptr<IUVMesh>> parts;
    utils::splitIntoMeshesPerChart(p.mesh, charts, parts, {0});
    utils::splitIntoMeshesPerChart(p.mesh, charts, parts, {0, 8, kInvalidId});
  }
  {
    // Chart meshes whose ids lie beyond the list or that hold more triangles than their chart.
    Prepared p;
    std::map<unsigned, std::shared_ptr<IUVMesh>> parts;
    ASSERT_TRUE(utils::splitIntoMeshesPerChart(p.mesh, p.charts, parts, {0}));
    auto extra = withPointUVs(strip(5).make(), 0);
    extra->buildNeighborInfo(false, true);
    extra->createUVTriangles(0, false);
    extra->createChartIdxArray(0);
    std::map<unsigned, std::shared_ptr<IUVMesh>> wrong = parts;
    wrong[1] = extra;      // 10 triangles for a chart of 2
    wrong[40] = parts[1];  // no chart 40
    wrong[2] = nullptr;
    utils::mergeChartMeshes(wrong, p.charts, p.mesh, 0, {3, kInvalidId});
    utils::mergeChartMeshes(parts, p.charts, p.mesh, 9, {});
  }
}

}  // namespace

namespace {

// Settings records filled with arbitrary words, on a small real mesh and on a mesh with NaN and
// huge texture coordinates: the run neither cancels nor refuses, leaves no edge features, and keeps
// or resets the unit as the record says.
TEST(EndToEndSettings, ArbitrarySettingsRecordsRunCleanly) {
  auto woody = loadUVMesh("woody.obj");
  if (!woody) ORBUV_MESH_MISSING("woody.obj");
  std::vector<std::function<std::shared_ptr<UVMesh>()>> meshes = {
      [] { return withPointUVs(loadUVMesh("woody.obj"), 0); },
      [] {
        auto mesh = withPointUVs(strip(4).make(), 0);
        mesh->setTexCoord(0, Vec2f(kNaN, 0), 0);
        mesh->setTexCoord(3, Vec2f(1e30f, -1e30f), 0);
        return mesh;
      }};
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  for (int round = 0; round < 24; ++round) {
    UnwrapSettings s{};
    s.keepExistingUVs = next() & 1;
    s.segmentationFlags = next();
    s.parametrizationFlags = next() & 3;
    s.arapMaxIterations = next() % 5;
    s.overlapFlags = next();
    s.alignmentFlags = next() % 4;
    s.layoutSettings.mode = next() & 0x3FF;
    s.layoutSettings.resolution = {next() % 300, next() % 300};
    s.layoutSettings.padding = next() % 8;
    s.layoutSettings.numAtlases = next() % 3;
    s.layoutSettings.rotationSteps = next() % 20;
    s.layoutSettings.scaleRatio = (next() % 4) * 0.5;
    s.normalizeMode = next() % 4;
    s.mergeFlags = next() % 8;
    s.optionFlags = static_cast<unsigned char>(next());
    s.numThreads = next() % 4;
    for (const auto& make : meshes) {
      SCOPED_TRACE(round);
      auto mesh = make();
      const unsigned r = Unwrapper::unwrap(mesh, 0, s, {1, 7}, std::make_shared<UnwrapProgressReporter>());
      EXPECT_EQ(r & (UnwrapCancelled | UnwrapJobFailed | UnwrapInvalidInput), 0u) << std::hex << r;
      EXPECT_FALSE(mesh->hasEdgeFeatures());
      EXPECT_EQ(mesh->hasChartIdxArray(0), !s.keepExistingUVs);
      EXPECT_EQ(mesh->hasUVTriangles(0), !s.keepExistingUVs);
    }
  }
}

}  // namespace
