// End-to-end runs of the unwrapper on real and hostile meshes. The charts that a run builds from
// the existing UVs are checked against an independent count of UV-connected pieces (union-find over
// triangle corners), and every run must leave the mesh's texture coordinates and arrays as they
// were, except for what the run is documented to keep.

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

using namespace orb::uv;
using orb::geometry::IRawMesh;
using orb::geometry::RawMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;

namespace {

// ---- independent oracle -------------------------------------------------------------------------

struct UnionFind {
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  unsigned find(unsigned x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  void join(unsigned a, unsigned b) { parent[find(a)] = find(b); }
  std::vector<unsigned> parent;
};

// Label of the UV-connected piece of every valid triangle (kInvalidId for the other slots). Two triangles
// belong to one piece when they have corners at the same mesh point that use the same texture
// coordinate of the unit (coordinates that merely coincide under different ids stay apart, as the
// unit's UV points keep them apart); without texture coordinates in the unit, corners at the same
// point always join. Pieces therefore connect through single points, not only through edges.
std::vector<unsigned> uvPieces(const IRawMesh& mesh, unsigned unit, unsigned* count) {
  const bool uvs = unit < kNumTextureUnits && mesh.hasTexCoords(unit);
  UnionFind uf(mesh.triangleSlots());
  std::map<std::pair<unsigned, unsigned>, unsigned> firstTriangleAt;
  for (unsigned t : mesh.triangles()) {
    const Vec3u& tri = mesh.triangle(t);
    const unsigned pts[3] = {tri.x, tri.y, tri.z};
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned tc = uvs ? mesh.texCoordTriIndices(t, unit)[k] : 0u;
      auto it = firstTriangleAt.emplace(std::make_pair(pts[k], tc), t).first;
      uf.join(t, it->second);
    }
  }
  std::vector<unsigned> label(mesh.triangleSlots(), kInvalidId);
  std::map<unsigned, unsigned> rootLabel;
  for (unsigned t : mesh.triangles())
    label[t] = rootLabel.emplace(uf.find(t), static_cast<unsigned>(rootLabel.size())).first->second;
  if (count) *count = static_cast<unsigned>(rootLabel.size());
  return label;
}

// True when the two per-triangle labellings describe the same partition of the valid triangles.
::testing::AssertionResult samePartition(const IRawMesh& mesh, const std::vector<unsigned>& a,
                                         const std::vector<unsigned>& b) {
  std::map<unsigned, unsigned> ab, ba;
  for (unsigned t : mesh.triangles()) {
    auto x = ab.emplace(a[t], b[t]).first;
    auto y = ba.emplace(b[t], a[t]).first;
    if (x->second != b[t] || y->second != a[t])
      return ::testing::AssertionFailure() << "triangle " << t << " splits or fuses a piece";
  }
  return ::testing::AssertionSuccess();
}

// ---- snapshots of what a run must not change ----------------------------------------------------

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Texture coordinate ids and values of every corner of a unit, compared bit for bit (NaN included).
struct UVSnapshot {
  bool has = false;
  unsigned slots = 0;
  std::vector<unsigned> ids;
  std::vector<Vec2f> values;

  static UVSnapshot of(const IRawMesh& mesh, unsigned unit) {
    UVSnapshot s;
    s.has = unit < kNumTextureUnits && mesh.hasTexCoords(unit);
    if (!s.has) return s;
    s.slots = mesh.texCoordSlots(unit);
    for (unsigned t : mesh.triangles())
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned id = mesh.texCoordTriIndices(t, unit)[k];
        s.ids.push_back(id);
        s.values.push_back(id < s.slots ? mesh.texCoord(id, unit) : Vec2f(0, 0));
      }
    return s;
  }
  bool operator==(const UVSnapshot& o) const { return slots == o.slots && ids == o.ids && sameValues(o); }
  // The same coordinate at every corner, whatever the ids.
  bool sameValues(const UVSnapshot& o) const {
    if (has != o.has || values.size() != o.values.size()) return false;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!sameBits(values[i].x, o.values[i].x) || !sameBits(values[i].y, o.values[i].y)) return false;
    return true;
  }
};

struct Arrays {
  bool uvTriangles, chartIdx, uvPointFeatures, triangleFeatures, edgeFeatures, pointFeatures;
  bool operator==(const Arrays& o) const {
    return std::tie(uvTriangles, chartIdx, uvPointFeatures, triangleFeatures, edgeFeatures, pointFeatures) ==
           std::tie(o.uvTriangles, o.chartIdx, o.uvPointFeatures, o.triangleFeatures, o.edgeFeatures,
                    o.pointFeatures);
  }
};

std::ostream& operator<<(std::ostream& os, const Arrays& a) {
  return os << "{uvTriangles " << a.uvTriangles << ", chartIdx " << a.chartIdx << ", uvPointFeatures "
            << a.uvPointFeatures << ", triangleFeatures " << a.triangleFeatures << ", edgeFeatures "
            << a.edgeFeatures << ", pointFeatures " << a.pointFeatures << "}";
}

Arrays arraysOf(const IUVMesh& mesh, unsigned unit) {
  const bool unitOk = unit < kNumTextureUnits;
  return {unitOk && mesh.hasUVTriangles(unit),
          unitOk && mesh.hasChartIdxArray(unit),
          unitOk && mesh.hasUVPointFeatures(unit),
          mesh.hasTriangleFeatureArray(),
          mesh.hasEdgeFeatures(),
          mesh.hasPointFeatures()};
}

// ---- mesh loading -------------------------------------------------------------------------------

using orb::test::listMeshes;
using orb::test::loadUVMesh;

UnwrapSettings keepUVs() {
  UnwrapSettings s{};
  s.keepExistingUVs = true;
  return s;
}

// ---- a probe in the scaling slot: sees the charts and the unit's arrays during the run ----------

struct ChartView {
  unsigned id;
  std::vector<unsigned> triangles;
  std::set<unsigned> uvPoints;
  bool operator==(const ChartView& o) const {
    return id == o.id && triangles == o.triangles && uvPoints == o.uvPoints;
  }
};

struct Capture {
  bool called = false;
  std::vector<ChartView> charts;
  std::vector<unsigned> chartIdx;  // per triangle slot
  unsigned maxChartId = 0;
  bool edgeFeatures = false;
  std::set<unsigned> faceBorderHalfedges;  // half-edges with edge feature 1
  bool operator==(const Capture& o) const {
    return called == o.called && charts == o.charts && chartIdx == o.chartIdx && maxChartId == o.maxChartId;
  }
};

struct ProbeScaling : ScalingStrategy {
  explicit ProbeScaling(std::shared_ptr<Capture> c) : capture(std::move(c)) {}
  std::shared_ptr<ScalingStrategy> clone() const override { return std::make_shared<ProbeScaling>(*this); }
  void setFixedChartIds(const std::set<unsigned>&) override {}
  bool apply(const ChartList& charts) override {
    capture->called = true;
    capture->charts.clear();
    for (const auto& c : charts)
      capture->charts.push_back(c ? ChartView{c->id, c->triangles, c->uvPoints}
                                  : ChartView{kInvalidId, {}, {}});
    capture->chartIdx.assign(mesh->triangleSlots(), 0);
    for (unsigned t : mesh->triangles()) capture->chartIdx[t] = mesh->getChartIdx(t, textureUnit);
    capture->maxChartId = mesh->getMaxChartId(textureUnit);
    capture->edgeFeatures = mesh->hasEdgeFeatures();
    capture->faceBorderHalfedges.clear();
    for (unsigned t : mesh->triangles())
      for (unsigned k = 0; k < 3; ++k)
        if (mesh->checkEdgeFeature(3 * t + k, 1)) capture->faceBorderHalfedges.insert(3 * t + k);
    return true;
  }
  std::shared_ptr<Capture> capture;
};

// No UV point belongs to two charts.
void expectDisjointUVPoints(const Capture& cap) {
  std::map<unsigned, unsigned> owner;
  for (const ChartView& c : cap.charts)
    for (unsigned uv : c.uvPoints) {
      auto it = owner.emplace(uv, c.id).first;
      EXPECT_EQ(it->second, c.id) << "UV point " << uv << " in charts " << it->second << " and " << c.id;
    }
}

// The chart list seen during a run against the mesh and the independent piece count.
// With oracle false only the structure is checked (for UV triangles that the host built, whose UV
// points decide instead of the texture coordinate ids).
void expectChartsMatchPieces(const IUVMesh& mesh, unsigned unit, const Capture& cap, bool oracle = true) {
  ASSERT_TRUE(cap.called);
  unsigned pieces = 0;
  const std::vector<unsigned> label = uvPieces(mesh, unit, &pieces);
  if (!oracle) pieces = static_cast<unsigned>(cap.charts.size()) - 1;
  ASSERT_EQ(cap.charts.size(), pieces + 1) << "one chart per UV-connected piece plus chart 0";
  EXPECT_TRUE(cap.charts[0].triangles.empty()) << "chart 0 holds no triangle";
  EXPECT_EQ(cap.maxChartId, pieces);

  std::vector<unsigned> inChart(mesh.triangleSlots(), kInvalidId);
  for (std::size_t i = 0; i < cap.charts.size(); ++i) {
    const ChartView& c = cap.charts[i];
    EXPECT_EQ(c.id, i) << "ids follow list order";
    EXPECT_TRUE(std::is_sorted(c.triangles.begin(), c.triangles.end()));
    if (i > 0) {
      EXPECT_FALSE(c.triangles.empty()) << "chart " << i << " is empty";
    }
    for (unsigned t : c.triangles) {
      ASSERT_TRUE(mesh.isValidTriangle(t));
      EXPECT_EQ(inChart[t], kInvalidId) << "triangle " << t << " in two charts";
      inChart[t] = c.id;
      EXPECT_EQ(cap.chartIdx[t], c.id) << "chart index array disagrees for triangle " << t;
    }
  }
  for (unsigned t : mesh.triangles()) EXPECT_NE(inChart[t], kInvalidId) << "triangle " << t << " in no chart";
  if (oracle) {
    EXPECT_TRUE(samePartition(mesh, label, inChart));
  }
  expectDisjointUVPoints(cap);
}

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
std::vector<std::string> smlistMeshes() {
  std::vector<std::string> out;
  for (const std::string& name : listMeshes())
    if (name != "stanford-bunny.obj") out.push_back(name);
  return out;
}

INSTANTIATE_TEST_SUITE_P(SharedMeshes, RealMeshUnwrap, ::testing::ValuesIn(smlistMeshes()), paramName);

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

std::shared_ptr<UVMesh> withPointUVs(std::shared_ptr<UVMesh> mesh, unsigned unit);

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

// ---- hostile input ------------------------------------------------------------------------------

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A mesh built in code: points, triangles (those the platform refuses are dropped), and texture
// coordinates per corner in unit 0 (each distinct value one texture coordinate).
struct Build {
  std::vector<Vec3f> points;
  std::vector<Vec3u> triangles;
  std::vector<std::array<Vec2f, 3>> uvs;  // empty: no texture coordinates
  unsigned uvUnit = 0;

  std::shared_ptr<UVMesh> make() const {
    auto mesh = std::make_shared<UVMesh>();
    for (const Vec3f& p : points) mesh->addPoint(p);
    std::vector<unsigned> added;
    for (const Vec3u& t : triangles) added.push_back(mesh->addTriangle(t.x, t.y, t.z));
    if (!uvs.empty()) {
      mesh->createTexCoords(uvUnit);
      for (std::size_t i = 0; i < added.size(); ++i) {
        if (added[i] == kInvalidId) continue;
        Vec3u ids;
        for (unsigned k = 0; k < 3; ++k) ids[k] = mesh->addTexCoord(uvs[i][k], uvUnit);
        mesh->setTexCoordIndices(added[i], ids, uvUnit, false);
      }
    }
    return mesh;
  }
};

// A strip of n quads (2n triangles) in the plane, texture coordinates shared along the strip.
Build strip(unsigned n) {
  Build b;
  for (unsigned i = 0; i <= n; ++i) {
    b.points.push_back({float(i), 0, 0});
    b.points.push_back({float(i), 1, 0});
  }
  for (unsigned i = 0; i < n; ++i) {
    b.triangles.push_back({2 * i, 2 * i + 2, 2 * i + 3});
    b.triangles.push_back({2 * i, 2 * i + 3, 2 * i + 1});
  }
  return b;
}

// Shared texture coordinates: one per point (x, y), so the whole mesh is one UV piece per
// point-connected component.
std::shared_ptr<UVMesh> withPointUVs(std::shared_ptr<UVMesh> mesh, unsigned unit) {
  mesh->createTexCoords(unit);
  std::map<unsigned, unsigned> ids;
  for (unsigned p : mesh->points())
    ids[p] = mesh->addTexCoord(Vec2f(mesh->point(p).x, mesh->point(p).y), unit);
  for (unsigned t : mesh->triangles()) {
    const Vec3u& tr = mesh->triangle(t);
    mesh->setTexCoordIndices(t, Vec3u(ids[tr.x], ids[tr.y], ids[tr.z]), unit, false);
  }
  return mesh;
}

struct HostileCase {
  std::string name;
  std::function<std::shared_ptr<UVMesh>()> make;
  unsigned unit = 0;
  unsigned expected = 0;  // result of the run
  bool oracle = true;     // the charts follow the texture coordinate ids (UV triangles made by the run)
};

std::vector<HostileCase> hostileCases() {
  std::vector<HostileCase> cases;
  cases.push_back({"empty mesh", [] { return std::make_shared<UVMesh>(); }});
  cases.push_back({"points only", [] {
                     Build b = strip(2);
                     b.triangles.clear();
                     return b.make();
                   }});
  cases.push_back({"NaN point coordinates", [] {
                     Build b = strip(3);
                     b.points[2] = {kNaN, kNaN, kNaN};
                     b.points[5] = {0, kNaN, 1};
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"huge point coordinates", [] {
                     Build b = strip(3);
                     for (Vec3f& p : b.points) p = p * 1e30f;
                     b.points[0] = {-1e30f, 1e30f, 3e38f};
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"infinite point coordinates", [] {
                     Build b = strip(2);
                     b.points[1] = {std::numeric_limits<float>::infinity(), 0, 0};
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"NaN texture coordinates", [] {
                     auto mesh = withPointUVs(strip(3).make(), 0);
                     mesh->setTexCoord(0, Vec2f(kNaN, kNaN), 0);
                     mesh->setTexCoord(3, Vec2f(0.5f, kNaN), 0);
                     return mesh;
                   }});
  cases.push_back({"NaN texture coordinates on separate corners", [] {
                     Build b = strip(2);
                     for (std::size_t i = 0; i < b.triangles.size(); ++i)
                       b.uvs.push_back({Vec2f(kNaN, 0), Vec2f(kNaN, kNaN), Vec2f(1e30f, -1e30f)});
                     return b.make();
                   }});
  cases.push_back({"huge texture coordinates", [] {
                     auto mesh = withPointUVs(strip(3).make(), 0);
                     for (unsigned id = 0; id < mesh->texCoordSlots(0); ++id)
                       mesh->setTexCoord(id, mesh->texCoord(id, 0) * 1e30f, 0);
                     return mesh;
                   }});
  cases.push_back({"triangle with a repeated point", [] {
                     Build b = strip(2);
                     b.triangles.push_back({0, 0, 1});
                     b.triangles.push_back({4, 5, 5});
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"triangle on one point", [] {
                     Build b = strip(1);
                     b.triangles.push_back({2, 2, 2});
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"collinear triangles", [] {
                     Build b;
                     b.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
                     b.triangles = {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}};
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"collinear UVs", [] {
                     Build b = strip(2);
                     for (std::size_t i = 0; i < b.triangles.size(); ++i)
                       b.uvs.push_back({Vec2f(0, 0), Vec2f(1, 1), Vec2f(2, 2)});
                     return b.make();
                   }});
  cases.push_back({"three triangles on one edge", [] {
                     Build b;
                     b.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
                     b.triangles = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 4}};
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"duplicate triangles", [] {
                     Build b = strip(1);
                     b.triangles.push_back(b.triangles[0]);
                     b.triangles.push_back(b.triangles[0]);
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"bow tie through one point", [] {
                     Build b;
                     b.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
                     b.triangles = {{0, 1, 2}, {0, 3, 4}};
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"isolated points", [] {
                     Build b = strip(2);
                     b.points.push_back({5, 5, 5});
                     b.points.push_back({kNaN, 0, 0});
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"removed triangles and points", [] {
                     auto mesh = withPointUVs(strip(4).make(), 0);
                     mesh->removeTriangle(0);
                     mesh->removeTriangle(5);
                     mesh->removeTriangle(1);
                     mesh->removePoint(0);
                     return mesh;
                   }});
  cases.push_back({"texture unit 7", [] { return withPointUVs(strip(3).make(), 7); }, 7});
  cases.push_back({"texture unit 7 without coordinates", [] { return withPointUVs(strip(3).make(), 0); }, 7});
  cases.push_back({"texture unit 8", [] { return withPointUVs(strip(3).make(), 0); }, 8, UnwrapInvalidInput});
  cases.push_back({"texture unit 0xFFFFFFFF", [] { return withPointUVs(strip(3).make(), 0); }, kInvalidId,
                   UnwrapInvalidInput});
  cases.push_back({"unit without texture coordinates", [] { return withPointUVs(strip(3).make(), 0); }, 2});
  cases.push_back({"triangle without texture coordinate ids", [] {
                     auto mesh = withPointUVs(strip(2).make(), 0);
                     mesh->addTriangle(0, 3, 4);  // added after the coordinates: its ids are none
                     return mesh;
                   }});
  cases.push_back({"faces with coordinates in unit 4", [] {
                     // The face-boundary search of the preparation reads face ids and unit 4.
                     auto mesh = withPointUVs(withPointUVs(strip(4).make(), 0), 4);
                     mesh->createTriangleFaceIdxArray();
                     for (unsigned t : mesh->triangles())
                       mesh->setTriangleFaceIdx(t, t % 3 == 0 ? kInvalidId : t / 2);
                     mesh->setTexCoord(1, Vec2f(kNaN, 0), 4);
                     return mesh;
                   }});
  cases.push_back({"faces on a non-manifold edge", [] {
                     Build b;
                     b.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
                     b.triangles = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {0, 0, 4}};
                     auto mesh = withPointUVs(withPointUVs(b.make(), 0), 4);
                     mesh->createTriangleFaceIdxArray();
                     for (unsigned t : mesh->triangles()) mesh->setTriangleFaceIdx(t, t);
                     return mesh;
                   }});
  cases.push_back({"points added after the UV point table", [] {
                     Build b = strip(3);
                     auto mesh = b.make();
                     mesh->createUVPointToPointMap();
                     const unsigned p = mesh->addPoint({9, 9, 0});
                     const unsigned q = mesh->addPoint({9, 8, 0});
                     mesh->addTriangle(0, p, q);
                     mesh->addTriangle(p, 1, q);
                     return withPointUVs(mesh, 0);
                   }});
  cases.push_back({"UV triangles built before more triangles",
                   [] {
                     auto mesh = withPointUVs(strip(3).make(), 0);
                     mesh->createUVTriangles(0, false);
                     const unsigned t = mesh->addTriangle(0, 3, 5);
                     mesh->setTexCoordIndices(t, mesh->texCoordTriIndices(0, 0), 0, false);
                     mesh->removeTriangle(2);
                     return mesh;
                   },
                   0, 0, false});
  // Hand-written OBJ files read through the OBJ helper; one that it refuses becomes an empty mesh.
  for (const char* file : {"partial_uvs.obj", "nan_values.obj", "nonmanifold_fan.obj"}) {
    cases.push_back(
        {std::string("file ") + file, [file] {
           RawMesh raw(0);
           std::string err;
           if (!orb::obj::readObj(std::string(ORBUV_TEST_DIR) + "/unwrap/data/" + file, raw, &err))
             return std::make_shared<UVMesh>();
           return std::make_shared<UVMesh>(raw);
         }});
  }
  return cases;
}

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

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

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

// ---- cancellation from the progress callback ----------------------------------------------------

// Strategies that report one step on their reporter and give up with their cancel bit when the
// host's cancel callback says so. The current step's name tells the callback where the run is.
struct Where {
  std::string step;
  std::string cancelAt;
};

bool stepAndAsk(const std::shared_ptr<Where>& w, const std::string& name,
                const std::shared_ptr<UnwrapProgressReporter>& r) {
  w->step = name;
  UnwrapProgressReporter::setRange(r, 10);
  return !UnwrapProgressReporter::incProgress(r, 1);
}

struct CancelSeg : SegmentationStrategy {
  explicit CancelSeg(std::shared_ptr<Where> w) : where(std::move(w)) {}
  std::shared_ptr<SegmentationStrategy> clone() const override { return std::make_shared<CancelSeg>(*this); }
  unsigned apply(const std::set<unsigned>&, std::shared_ptr<UnwrapProgressReporter> r) override {
    if (stepAndAsk(where, "seg", r)) return kCancelled;
    segmentation.clear();
    utils::createCharts(mesh, segmentation, textureUnit);
    return 0;
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 1; }
  std::shared_ptr<Where> where;
};

struct CancelParam : ChartParametrizationStrategy {
  explicit CancelParam(std::shared_ptr<Where> w) : where(std::move(w)) {}
  std::shared_ptr<ChartParametrizationStrategy> clone() const override {
    return std::make_shared<CancelParam>(*this);
  }
  unsigned apply(std::shared_ptr<Chart>, std::shared_ptr<UnwrapProgressReporter> r) override {
    return stepAndAsk(where, "param", r) ? kCancelled : 0;
  }
  using ChartParametrizationStrategy::apply;
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 1; }
  std::shared_ptr<Where> where;
};

struct CancelOverlap : OverlapResolutionStrategy {
  explicit CancelOverlap(std::shared_ptr<Where> w) : where(std::move(w)) {}
  int apply(const ChartList& charts, const std::set<unsigned>&,
            std::shared_ptr<UnwrapProgressReporter> r) override {
    if (stepAndAsk(where, "overlap", r)) return kCancelled;
    newCharts = charts;
    return 0;
  }
  int apply(std::shared_ptr<Chart>, std::shared_ptr<UnwrapProgressReporter>) override { return 0; }
  void setChartParamStrategy(std::shared_ptr<ChartParametrizationStrategy>) override {}
  std::shared_ptr<OverlapResolutionStrategy> clone() const override {
    return std::make_shared<CancelOverlap>(*this);
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 1; }
  std::shared_ptr<Where> where;
};

struct CancelAlign : ChartAlignmentStrategy {
  explicit CancelAlign(std::shared_ptr<Where> w) : where(std::move(w)) {}
  std::shared_ptr<ChartAlignmentStrategy> clone() const override {
    return std::make_shared<CancelAlign>(*this);
  }
  void setFixedChartIds(const std::set<unsigned>&) override {}
  void setFixedChartIds(const std::vector<unsigned>&) override {}
  unsigned computePrincipalAxis(ChartList&, std::shared_ptr<UnwrapProgressReporter> r) override {
    return stepAndAsk(where, "axes", r) ? kCancelled : 0;
  }
  unsigned rotateCharts(ChartList&, std::shared_ptr<UnwrapProgressReporter> r) override {
    return stepAndAsk(where, "rotate", r) ? kCancelled : 0;
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 1; }
  std::shared_ptr<Where> where;
};

struct CancelLayout : ChartLayoutStrategy {
  explicit CancelLayout(std::shared_ptr<Where> w) : where(std::move(w)) {}
  std::shared_ptr<ChartLayoutStrategy> clone() const override {
    return std::make_shared<CancelLayout>(*this);
  }
  const std::pair<unsigned, unsigned>& getResultResolution() const override { return targetResolution; }
  unsigned layout(ChartList&, std::shared_ptr<UnwrapProgressReporter> r) override {
    return stepAndAsk(where, "layout", r) ? 0x40u : 0u;
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 1; }
  std::shared_ptr<Where> where;
};

TEST(EndToEndCancel, CancelFromTheCallbackAtEachStepRestoresTheMesh) {
  auto pristine = loadUVMesh("spot.obj");
  if (!pristine) ORBUV_MESH_MISSING("spot.obj");
  const UVSnapshot uvBefore = UVSnapshot::of(*pristine, 0);
  for (const std::string step : {"seg", "param", "axes", "overlap", "rotate", "layout"}) {
    SCOPED_TRACE(step);
    auto mesh = loadUVMesh("spot.obj");
    auto where = std::make_shared<Where>();
    where->cancelAt = step;
    auto reporter = std::make_shared<UnwrapProgressReporter>();
    reporter->cancelCallback = [where] { return where->step == where->cancelAt; };
    auto w = std::make_shared<Unwrapper>();
    w->setSegmentationStrategy(std::make_shared<CancelSeg>(where));
    w->setChartParametrizationStrategy(std::make_shared<CancelParam>(where));
    w->setOverlapResolutionStrategy(std::make_shared<CancelOverlap>(where));
    w->setChartAlignmentStrategy(std::make_shared<CancelAlign>(where));
    w->setChartLayouter(std::make_shared<CancelLayout>(where));
    w->setProgressReporter(reporter);
    EXPECT_EQ(Unwrapper::unwrap(w, mesh, 0, keepUVs(), {}), unsigned(UnwrapCancelled));
    EXPECT_EQ(where->step, step) << "the run went on after the cancellation";
    EXPECT_EQ(arraysOf(*mesh, 0), (Arrays{false, false, false, false, false, false}));
    EXPECT_TRUE(UVSnapshot::of(*mesh, 0) == uvBefore);

    // The same unwrapper runs to the end once the host stops cancelling.
    where->cancelAt = "none";
    EXPECT_EQ(w->apply(mesh, 0, {}), 0u);
    EXPECT_EQ(where->step, "layout");
    EXPECT_EQ(arraysOf(*mesh, 0), (Arrays{false, false, false, false, false, false}));
  }
}

// A cancel callback that always answers yes does not disturb a run without strategies: nothing
// in it asks.
TEST(EndToEndCancel, NoStrategyAsksForCancellation) {
  auto mesh = loadUVMesh("faulty/cube.obj");
  if (!mesh) ORBUV_MESH_MISSING("faulty/cube.obj");
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  int asked = 0;
  reporter->cancelCallback = [&] {
    ++asked;
    return true;
  };
  EXPECT_EQ(Unwrapper::unwrap(mesh, 0, keepUVs(), {}, reporter), 0u);
  EXPECT_EQ(asked, 0);
}

}  // namespace

namespace {

// A strategy may keep the reporter of its step beyond the run; once the host has dropped the
// reporter of the run, the kept child reports to nobody and never asks a reporter that is gone.
TEST(EndToEndProgress, ChildOutlivingItsParentReportsToNobody) {
  auto root = std::make_shared<UnwrapProgressReporter>();
  bool cancel = true;
  root->cancelCallback = [&] { return cancel; };
  root->setRange(100);
  auto child = UnwrapProgressReporter::createChildProgressReporter(root, 0.5, false);
  auto grandchild = UnwrapProgressReporter::createChildProgressReporter(child, 0.5, false);
  UnwrapProgressReporter::setRange(child, 10);
  EXPECT_FALSE(UnwrapProgressReporter::incProgress(child, 5)) << "the live root cancels";
  EXPECT_EQ(root->currentStep(), 25u);

  root.reset();
  UnwrapProgressReporter::setRange(grandchild, 4);
  EXPECT_TRUE(UnwrapProgressReporter::incProgress(grandchild, 4));
  EXPECT_TRUE(UnwrapProgressReporter::incProgress(child, 5));
  EXPECT_EQ(child->currentStep(), 10u);
  UnwrapProgressReporter::updateStep(child);
  UnwrapProgressReporter::endProgress(child);
}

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
