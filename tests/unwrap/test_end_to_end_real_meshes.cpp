// End-to-end runs of the unwrapper on the shared real meshes: the charts that a run builds from the
// existing UVs match an independent count of UV-connected pieces, every run leaves the mesh's texture
// coordinates and arrays as they were (except what the run is documented to keep), per-chart meshes
// round-trip, results stay on a shared host mesh, parallel runs match sequential ones, and the face
// borders are marked during a run.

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

// ---- real meshes ------------------------------------------------------------------------------

class RealMeshUnwrap : public ::testing::TestWithParam<std::string> {};

// Unwrapper instance with the probe: the static form with an unwrapper, then apply again on a fresh
// copy; both runs see the same charts, and the mesh ends as it started.
TEST_P(RealMeshUnwrap, ChartsFromExistingUVsMatchTheUVPieces) {
  const std::string name = GetParam();
  auto first = loadUVMesh(name);
  if (!first) ORBUV_MESH_MISSING(name);
  ASSERT_GT(first->numTriangles(), 0u);
  const UVSnapshot uvBefore = UVSnapshot::of(*first, 0);
  const Arrays arraysBefore = arraysOf(*first, 0);

  auto capture = std::make_shared<Capture>();
  auto unwrapper = std::make_shared<Unwrapper>();
  unwrapper->setScalingStrategy(std::make_shared<ProbeScaling>(capture));
  unwrapper->setProgressReporter(std::make_shared<UnwrapProgressReporter>());
  EXPECT_EQ(Unwrapper::unwrap(unwrapper, first, 0, keepUVs(), {}), 0u);
  expectChartsMatchPieces(*first, 0, *capture);
  EXPECT_TRUE(capture->edgeFeatures) << "the run marks its face-boundary edges";
  EXPECT_FALSE(first->hasEdgeFeatures()) << "edge features outlive the run";
  EXPECT_EQ(arraysOf(*first, 0), arraysBefore) << "the run's arrays are removed again";
  EXPECT_TRUE(UVSnapshot::of(*first, 0) == uvBefore) << "texture coordinates changed";

  // Deterministic: a fresh copy through apply gives exactly the same charts.
  auto second = loadUVMesh(name);
  auto capture2 = std::make_shared<Capture>();
  Unwrapper again;
  again.setScalingStrategy(std::make_shared<ProbeScaling>(capture2));
  EXPECT_EQ(again.apply(second, 0, {}), 0u);
  EXPECT_TRUE(*capture2 == *capture) << "two runs differ";
  // Reusing the first unwrapper on the mesh it already ran on changes nothing either.
  EXPECT_EQ(unwrapper->apply(first, 0, {}), 0u);
  EXPECT_TRUE(*capture == *capture2);
  EXPECT_TRUE(UVSnapshot::of(*first, 0) == uvBefore);
}

// The static form with a reporter on a mesh that brings its own (empty) chart index array: the
// chart indices stay behind and number the UV pieces 1..n; the other arrays of the run are gone.
TEST_P(RealMeshUnwrap, StaticUnwrapLeavesChartIndicesOfTheHostsArray) {
  const std::string name = GetParam();
  auto mesh = loadUVMesh(name);
  if (!mesh) ORBUV_MESH_MISSING(name);
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  const UVSnapshot uvBefore = UVSnapshot::of(*mesh, 0);
  const Arrays arraysBefore = arraysOf(*mesh, 0);

  auto reporter = std::make_shared<UnwrapProgressReporter>();
  std::vector<unsigned> steps;
  reporter->stepCallback = [&](unsigned s) { steps.push_back(s); };
  EXPECT_EQ(Unwrapper::unwrap(mesh, 0, keepUVs(), {}, reporter), 0u);
  EXPECT_EQ(arraysOf(*mesh, 0), arraysBefore);
  EXPECT_TRUE(UVSnapshot::of(*mesh, 0) == uvBefore);

  unsigned pieces = 0;
  const std::vector<unsigned> label = uvPieces(*mesh, 0, &pieces);
  std::vector<unsigned> idx(mesh->triangleSlots(), kInvalidId);
  std::set<unsigned> used;
  for (unsigned t : mesh->triangles()) {
    idx[t] = mesh->getChartIdx(t, 0);
    used.insert(idx[t]);
  }
  EXPECT_EQ(mesh->getMaxChartId(0), pieces);
  ASSERT_EQ(used.size(), pieces);
  EXPECT_EQ(*used.begin(), 1u) << "numbering starts at 1";
  EXPECT_EQ(*used.rbegin(), pieces) << "numbering has no gaps";
  EXPECT_TRUE(samePartition(*mesh, label, idx));

  // A second run over the indices now present keeps them as they stand.
  EXPECT_EQ(Unwrapper::unwrap(mesh, 0, keepUVs(), {}, nullptr), 0u);
  for (unsigned t : mesh->triangles()) EXPECT_EQ(mesh->getChartIdx(t, 0), idx[t]);
}

// Without keep-UVs the static form resets the unit first: its texture coordinates are gone, the
// arrays of the reset stay, and the charts are the point-connected parts of the mesh.
TEST_P(RealMeshUnwrap, ResetGivesOneChartPerConnectedPart) {
  const std::string name = GetParam();
  auto mesh = loadUVMesh(name);
  if (!mesh) ORBUV_MESH_MISSING(name);
  auto capture = std::make_shared<Capture>();
  auto unwrapper = std::make_shared<Unwrapper>();
  unwrapper->setScalingStrategy(std::make_shared<ProbeScaling>(capture));
  UnwrapSettings reset{};
  EXPECT_EQ(Unwrapper::unwrap(unwrapper, mesh, 0, reset, {}), 0u);
  EXPECT_FALSE(unwrapper->getDeleteExistingUVs());
  EXPECT_EQ(arraysOf(*mesh, 0), (Arrays{true, true, true, true, false, false}));
  ASSERT_TRUE(mesh->hasTexCoords(0));
  EXPECT_EQ(mesh->numTexCoords(0), 0u);

  // The oracle on a copy of the mesh without any texture coordinates.
  auto bare = loadUVMesh(name);
  if (bare->hasTexCoords(0)) bare->deleteTexCoords(0);
  unsigned pieces = 0;
  const std::vector<unsigned> label = uvPieces(*bare, 0, &pieces);
  ASSERT_EQ(capture->charts.size(), pieces + 1u);
  std::vector<unsigned> inChart(mesh->triangleSlots(), kInvalidId);
  for (const ChartView& c : capture->charts)
    for (unsigned t : c.triangles) inChart[t] = c.id;
  EXPECT_TRUE(samePartition(*bare, label, inChart));
  for (unsigned t : mesh->triangles()) EXPECT_EQ(mesh->getChartIdx(t, 0), inChart[t]);
  expectDisjointUVPoints(*capture);
}

std::string paramName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// Every shared mesh but the bunny (the one large mesh; it gets a single run below).
std::vector<std::string> smallMeshes() {
  std::vector<std::string> out;
  for (const std::string& name : listMeshes())
    if (name != "stanford-bunny.obj") out.push_back(name);
  return out;
}

INSTANTIATE_TEST_SUITE_P(SharedMeshes, RealMeshUnwrap, ::testing::ValuesIn(smallMeshes()), paramName);

TEST(RealMeshUnwrapLarge, BunnyChartsMatchItsPieces) {
  auto mesh = loadUVMesh("stanford-bunny.obj");
  if (!mesh) ORBUV_MESH_MISSING("stanford-bunny.obj");
  const UVSnapshot uvBefore = UVSnapshot::of(*mesh, 0);
  auto capture = std::make_shared<Capture>();
  auto unwrapper = std::make_shared<Unwrapper>();
  unwrapper->setScalingStrategy(std::make_shared<ProbeScaling>(capture));
  EXPECT_EQ(Unwrapper::unwrap(unwrapper, mesh, 0, keepUVs(), {}), 0u);
  expectChartsMatchPieces(*mesh, 0, *capture);
  EXPECT_EQ(arraysOf(*mesh, 0), (Arrays{false, false, false, false, false, false}));
  EXPECT_TRUE(UVSnapshot::of(*mesh, 0) == uvBefore);
}

TEST(RealMeshUnwrapLarge, EveryMeshOfTheFoldersIsCovered) {
  const std::vector<std::string> all = listMeshes();
  if (all.empty()) ORBUV_MESH_MISSING("no shared meshes in " << orb::test::meshDir());
  for (const std::string& name : all) {
    SCOPED_TRACE(name);
    EXPECT_NE(loadUVMesh(name), nullptr) << "unreadable";
  }
}

// Chart indices that the host brings are used as they stand: gaps give empty charts, triangles
// without an index sit in chart 0, a UV point on a chart border is copied (same coordinates at
// every corner), and ids beyond any chart list that memory can hold fail the run visibly with
// nothing changed.
TEST(HostChartIndices, AreUsedAsTheyStand) {
  struct Case {
    std::string name;
    std::function<unsigned(unsigned)> index;  // chart index of triangle t
    bool refused;                             // the run fails before any step
  };
  const std::vector<Case> cases = {
      {"every third triangle", [](unsigned t) { return t % 3 + 1; }, false},
      {"gaps and unassigned triangles", [](unsigned t) { return t % 4 == 0   ? 0u
                                                                : t % 4 == 1 ? 2u
                                                                             : 9u; },
       false},
      {"ids 10, 20, 30", [](unsigned t) { return 10 * (t % 3 + 1); }, false},
      {"id above the triangle count", [](unsigned t) { return t == 7 ? 100000u : 1u; }, false},
      {"id beyond any chart list", [](unsigned t) { return t == 7 ? 1000000u : 1u; }, true},
      {"all-ones id", [](unsigned t) { return t == 0 ? kInvalidId : 3u; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = loadUVMesh("spot.obj");
    if (!mesh) ORBUV_MESH_MISSING("spot.obj");
    ASSERT_TRUE(mesh->createChartIdxArray(0));
    std::vector<unsigned> idx(mesh->triangleSlots(), 0);
    for (unsigned t : mesh->triangles()) mesh->setChartIdx(t, 0, idx[t] = c.index(t));
    const UVSnapshot uvBefore = UVSnapshot::of(*mesh, 0);

    auto capture = std::make_shared<Capture>();
    auto w = std::make_shared<Unwrapper>();
    w->setScalingStrategy(std::make_shared<ProbeScaling>(capture));
    EXPECT_EQ(Unwrapper::unwrap(w, mesh, 0, keepUVs(), {}),
              c.refused ? unsigned(orb::uv::UnwrapChartIdsTooLarge) : 0u);
    EXPECT_EQ(capture->called, !c.refused);
    for (unsigned t : mesh->triangles()) ASSERT_EQ(mesh->getChartIdx(t, 0), idx[t]);
    EXPECT_TRUE(UVSnapshot::of(*mesh, 0).sameValues(uvBefore)) << "a corner moved";
    if (c.refused) continue;
    const unsigned n = *std::max_element(idx.begin(), idx.end());
    ASSERT_EQ(capture->charts.size(), n + 1u);
    std::size_t placed = 0;
    for (std::size_t i = 0; i < capture->charts.size(); ++i) {
      EXPECT_EQ(capture->charts[i].id, i);
      for (unsigned t : capture->charts[i].triangles) EXPECT_EQ(idx[t], i);
      placed += capture->charts[i].triangles.size();
    }
    EXPECT_EQ(placed, mesh->numTriangles());
    expectDisjointUVPoints(*capture);
  }
}

// ---- per-chart meshes and back ------------------------------------------------------------------

class ChartMeshRoundTrip : public ::testing::TestWithParam<std::string> {};

// Charts from the UVs, UV point features, edge features and face indices on the source; each chart
// mesh carries them, and merging the chart meshes back restores UVs, chart ids and features.
TEST_P(ChartMeshRoundTrip, UVsChartIdsAndFeaturesSurvive) {
  auto mesh = loadUVMesh(GetParam());
  if (!mesh) ORBUV_MESH_MISSING(GetParam());
  // Meshes without texture coordinates get one per point: one chart per connected part.
  if (!mesh->hasTexCoords(0)) withPointUVs(mesh, 0);
  mesh->buildNeighborInfo(false, true);
  ASSERT_TRUE(mesh->createUVTriangles(0, false));
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  ASSERT_TRUE(mesh->createUVPointFeatures(0));
  ChartList charts;
  utils::createCharts(mesh, charts, 0);
  ASSERT_GE(charts.size(), 2u);

  // Features: every fifth UV point pinned (kPinnedUVPoint) plus a mark, a pattern of edge features, face ids.
  for (unsigned uv = 0; uv <= mesh->maxUVPointId(); ++uv)
    if (uv % 5 == 0) mesh->setUVPointFeature(uv, kPinnedUVPoint | (uv % 3 == 0 ? 8 : 0), 0);
  ASSERT_TRUE(mesh->createEdgeFeatures());
  for (unsigned t : mesh->triangles())
    for (unsigned k = 0; k < 3; ++k) mesh->setEdgeFeature(3 * t + k, (t * 7 + k) % 11);
  ASSERT_TRUE(mesh->createTriangleFaceIdxArray());
  for (unsigned t : mesh->triangles()) mesh->setTriangleFaceIdx(t, t % 4);

  struct Corner {
    Vec3f pos;
    Vec2f uv;
    unsigned uvFeature, edgeFeature;
  };
  auto corner = [&](const IUVMesh& m, unsigned e) {
    return Corner{m.point(m.edgeStart(e)), m.edgeStartTexCoord(e, 0),
                  m.getUVPointFeature(m.edgeUVPoint(e, 0), 0), m.edgeFeature(e)};
  };
  auto sameCorner = [](const Corner& a, const Corner& b) {
    return a.pos == b.pos && sameBits(a.uv.x, b.uv.x) && sameBits(a.uv.y, b.uv.y) &&
           a.uvFeature == b.uvFeature && a.edgeFeature == b.edgeFeature;
  };
  std::vector<Corner> before(3 * mesh->triangleSlots());
  std::vector<unsigned> chartOf(mesh->triangleSlots(), 0);
  for (unsigned t : mesh->triangles()) {
    chartOf[t] = mesh->getChartIdx(t, 0);
    for (unsigned k = 0; k < 3; ++k) before[3 * t + k] = corner(*mesh, 3 * t + k);
  }

  std::map<unsigned, std::shared_ptr<IUVMesh>> perChart;
  ASSERT_TRUE(utils::splitIntoMeshesPerChart(mesh, charts, perChart, {0}));
  ASSERT_EQ(perChart.size(), charts.size());
  for (const auto& [id, part] : perChart) {
    SCOPED_TRACE(id);
    const auto& tris = charts[id]->triangles;
    ASSERT_EQ(part->numTriangles(), tris.size());
    for (unsigned i = 0; i < tris.size(); ++i) {
      EXPECT_EQ(part->getTriangleFaceIdx(i), tris[i] % 4);
      for (unsigned k = 0; k < 3; ++k)
        EXPECT_TRUE(sameCorner(corner(*part, 3 * i + k), before[3 * tris[i] + k]))
            << "chart mesh corner " << 3 * i + k;
    }
    for (unsigned t : part->triangles()) part->setChartIdx(t, 0, 1);
  }

  ASSERT_TRUE(utils::mergeChartMeshes(perChart, charts, mesh, 0, {}));
  for (unsigned t : mesh->triangles()) {
    // One chart per chart mesh, numbered on in id order: every chart keeps its id.
    EXPECT_EQ(mesh->getChartIdx(t, 0), chartOf[t]) << "triangle " << t;
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned e = 3 * t + k;
      EXPECT_TRUE(sameCorner(corner(*mesh, e), before[e])) << "corner " << e;
      EXPECT_EQ(mesh->getPointOfUVPoint(mesh->edgeUVPoint(e, 0)), mesh->edgeStart(e));
    }
  }
  // The merged layout still falls apart into the same pieces.
  unsigned pieces = 0;
  uvPieces(*mesh, 0, &pieces);
  EXPECT_EQ(pieces + 1, charts.size());
}

INSTANTIATE_TEST_SUITE_P(SharedMeshes, ChartMeshRoundTrip,
                         ::testing::Values("spot.obj", "teapot.obj", "faulty/gazebo.obj", "faulty/cube.obj",
                                           "faulty/double_sided.obj"),
                         paramName);

}  // namespace

namespace {

// The results stay on the host's platform mesh when the UV mesh shares it, also after the UV mesh
// is gone; written to OBJ and read back, the layout gives the same charts.
TEST(EndToEndSharedMesh, ResultsStayOnTheHostsMeshAndSurviveAnObjRoundTrip) {
  auto raw = std::make_shared<RawMesh>(0);
  if (!orb::test::loadMesh("spot.obj", *raw)) ORBUV_MESH_MISSING("spot.obj");
  ASSERT_TRUE(raw->createChartIdxArray(0));
  const UVSnapshot before = UVSnapshot::of(*raw, 0);
  {
    auto mesh = std::make_shared<UVMesh>(std::shared_ptr<IRawMesh>(raw));
    EXPECT_EQ(Unwrapper::unwrap(mesh, 0, keepUVs(), {}, nullptr), 0u);
  }
  EXPECT_TRUE(UVSnapshot::of(*raw, 0) == before);
  ASSERT_TRUE(raw->hasChartIdxArray(0));
  unsigned pieces = 0;
  const std::vector<unsigned> label = uvPieces(*raw, 0, &pieces);
  std::vector<unsigned> idx(raw->triangleSlots(), kInvalidId);
  for (unsigned t : raw->triangles()) idx[t] = raw->getChartIdx(t, 0);
  EXPECT_TRUE(samePartition(*raw, label, idx));
  EXPECT_EQ(raw->getMaxChartId(0), pieces);
  EXPECT_FALSE(raw->hasEdgeFeatures());
  EXPECT_FALSE(raw->hasTriangleFeatureArray());

  const std::string path = ::testing::TempDir() + "orbuv_end_to_end_spot.obj";
  std::string err;
  ASSERT_TRUE(orb::obj::writeObj(path, *raw, 0, &err)) << err;
  auto back = std::make_shared<RawMesh>(0);
  ASSERT_TRUE(orb::obj::readObj(path, *back, &err)) << err;
  std::remove(path.c_str());
  ASSERT_EQ(back->numTriangles(), raw->numTriangles());
  auto mesh = std::make_shared<UVMesh>(std::shared_ptr<IRawMesh>(back));
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  EXPECT_EQ(Unwrapper::unwrap(mesh, 0, keepUVs(), {}, nullptr), 0u);
  EXPECT_EQ(mesh->getMaxChartId(0), pieces);
}

}  // namespace

namespace {

// Unwrappers of their own on meshes of their own may run on several threads at once (as the jobs
// of the multi-threaded driver do): every thread sees the charts of a run on its own.
TEST(EndToEndThreads, ParallelRunsOnSeparateMeshesMatchSequentialRuns) {
  const std::vector<std::string> names = {"spot.obj", "cow.obj", "faulty/gazebo.obj", "woody.obj"};
  std::vector<std::shared_ptr<UVMesh>> sequentialMeshes, parallelMeshes;
  for (const std::string& name : names) {
    auto a = loadUVMesh(name), b = loadUVMesh(name);
    if (!a || !b) ORBUV_MESH_MISSING(name);
    sequentialMeshes.push_back(a);
    parallelMeshes.push_back(b);
  }
  auto run = [](const std::shared_ptr<UVMesh>& mesh, Capture& out, unsigned& result) {
    auto capture = std::make_shared<Capture>();
    auto w = std::make_shared<Unwrapper>();
    w->setScalingStrategy(std::make_shared<ProbeScaling>(capture));
    w->setProgressReporter(std::make_shared<UnwrapProgressReporter>());
    result = Unwrapper::unwrap(w, mesh, 0, keepUVs(), {});
    out = *capture;
  };
  std::vector<Capture> expected(names.size()), got(names.size());
  std::vector<unsigned> expectedResult(names.size()), gotResult(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) run(sequentialMeshes[i], expected[i], expectedResult[i]);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < names.size(); ++i)
    threads.emplace_back([&, i] { run(parallelMeshes[i], got[i], gotResult[i]); });
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(gotResult[i], expectedResult[i]);
    EXPECT_TRUE(got[i] == expected[i]);
    EXPECT_EQ(arraysOf(*parallelMeshes[i], 0), arraysOf(*sequentialMeshes[i], 0));
  }
}

}  // namespace

namespace {

float dist2(const Vec2f& a, const Vec2f& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Half-edges between triangles of different faces (one of them indexed), or inside one face where
// the unit 4 coordinates jump at both ends of the edge; only regular edges count.
std::set<unsigned> expectedFaceBorders(const IRawMesh& mesh) {
  std::set<unsigned> out;
  const bool uvs = mesh.hasTexCoords(4);
  for (unsigned t : mesh.triangles())
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned v = 3 * t + k, u = mesh.neighbor(v);
      if (!IRawMesh::regularNeighbor(u)) continue;
      const unsigned f = mesh.getTriangleFaceIdx(t),
                     g = mesh.getTriangleFaceIdx(IRawMesh::triangleFromEdge(u));
      if (f == kInvalidId && g == kInvalidId) continue;
      bool border = f != g;
      if (!border && uvs) {
        const float a = dist2(mesh.edgeStartTexCoord(u, 4), mesh.edgeEndTexCoord(v, 4));
        const float b = dist2(mesh.edgeEndTexCoord(u, 4), mesh.edgeStartTexCoord(v, 4));
        border = !(a <= 0.01f) && !(b <= 0.01f);
      }
      if (border) out.insert(v);
    }
  return out;
}

// During a run edge feature 1 marks exactly the face-boundary edges: face index changes and UV
// jumps of unit 4 inside a face.
TEST(EndToEndFaceBorders, EdgeFeatureOneMarksTheFaceBordersDuringTheRun) {
  for (const std::string name :
       {"spot.obj", "faulty/gazebo.obj", "faulty/double_sided.obj", "faulty/cube.obj"}) {
    SCOPED_TRACE(name);
    auto mesh = loadUVMesh(name);
    if (!mesh) ORBUV_MESH_MISSING(name);
    if (!mesh->hasTexCoords(0)) withPointUVs(mesh, 0);
    ASSERT_TRUE(mesh->createTriangleFaceIdxArray());
    for (unsigned t : mesh->triangles()) mesh->setTriangleFaceIdx(t, t % 17 == 0 ? kInvalidId : t / 40);
    // Unit 4: the coordinates of unit 0, with every fifth triangle moved away on its own ids.
    ASSERT_TRUE(mesh->createTexCoords(4));
    for (unsigned id = 0; id < mesh->texCoordSlots(0); ++id) mesh->addTexCoord(mesh->texCoord(id, 0), 4);
    for (unsigned t : mesh->triangles()) {
      Vec3u ids = mesh->texCoordTriIndices(t, 0);
      if (t % 5 == 0)
        for (unsigned k = 0; k < 3; ++k)
          ids[k] = mesh->addTexCoord(mesh->texCoord(ids[k], 0) + Vec2f(1, 0), 4);
      mesh->setTexCoordIndices(t, ids, 4, false);
    }
    mesh->buildNeighborInfo(false, true);
    const std::set<unsigned> expected = expectedFaceBorders(*mesh);

    auto capture = std::make_shared<Capture>();
    auto w = std::make_shared<Unwrapper>();
    w->setScalingStrategy(std::make_shared<ProbeScaling>(capture));
    EXPECT_EQ(Unwrapper::unwrap(w, mesh, 0, keepUVs(), {}), 0u);
    ASSERT_TRUE(capture->called);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(capture->faceBorderHalfedges, expected);
    EXPECT_FALSE(mesh->hasEdgeFeatures());
  }
}

}  // namespace
