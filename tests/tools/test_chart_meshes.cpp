/*
 * Splits a UV mesh into one mesh per chart and merges such meshes back, on small grids where a
 * triangle's chart follows from its id. The split reads each chart's triangle list and fills a map
 * keyed by chart id; the merge takes that map, whose UVs and chart indices a test may have edited
 * in between, and writes the result into the target mesh. Point, texture coordinate and UV point
 * ids may change on the way, so results are compared through half-edges, numbered 3 * t + k for
 * corner k of triangle t. The last tests cover edge merging, a degeneracy check and repeated
 * calls.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/ChartMeshes.h"

namespace {

using namespace orb::test;
using orb::uv::Chart;
using orb::uv::IUVMesh;
using orb::uv::UVMesh;
using MeshMap = std::map<unsigned, std::shared_ptr<IUVMesh>>;
using ChartList = std::vector<std::shared_ptr<Chart>>;

// A UV mesh over a grid with UV triangles, chart indices, UV point features, edge features and face
// indices in unit 0; chartOf gives each triangle's chart.
struct Fixture {
  Grid grid;
  std::shared_ptr<UVMesh> mesh;
  ChartList charts;

  // numCharts must be larger than every value chartOf returns, because the result indexes charts
  // directly. A chart that chartOf never names, such as chart 0 in these tests, stays in the list
  // with no triangles.
  Fixture(unsigned nx, unsigned ny, unsigned numCharts, const std::function<unsigned(unsigned)>& chartOf) {
    grid = makeGrid(nx, ny);
    // The UV mesh wraps the grid's own raw mesh, so a test can still change texture coordinate
    // indices through grid.mesh after construction.
    mesh = std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(grid.mesh));
    EXPECT_TRUE(mesh->createUVTriangles(0));
    EXPECT_TRUE(mesh->createChartIdxArray(0));
    EXPECT_TRUE(mesh->createUVPointFeatures(0));
    EXPECT_TRUE(mesh->createEdgeFeatures());
    EXPECT_TRUE(mesh->createTriangleFaceIdxArray());
    for (unsigned c = 0; c < numCharts; ++c) charts.push_back(std::make_shared<Chart>(c, mesh, 0));
    for (unsigned t = 0; t <= mesh->maxTriangleId(); ++t) {
      const unsigned c = chartOf(t);
      // The chart index in the mesh and the triangle list in the chart record the same assignment
      // and have to be set together.
      mesh->setChartIdx(t, 0, c);
      charts[c]->triangles.push_back(t);
      // The values 100 to 102 lie outside the triangle ids of these grids, which end at 15 in the
      // largest one, and are never 0. A face index that was left unset or replaced by a triangle
      // id therefore shows up.
      mesh->setTriangleFaceIdx(t, 100 + t % 3);
      // Five values over three corners make the features differ within a triangle and between
      // neighbours: triangle 0 gets 0, 1, 2 and triangle 1 gets 3, 4, 0.
      for (unsigned k = 0; k < 3; ++k) mesh->setEdgeFeature(3 * t + k, (3 * t + k) % 5);
    }
    for (unsigned uv = 0; uv <= mesh->maxUVPointId(); ++uv) mesh->setUVPointFeature(uv, uv % 4, 0);
  }
};

TEST(ChartMeshes, SplitCopiesEachChartWithItsOwnNumbering) {
  // 4 x 2 cells, left half chart 1, right half chart 2; they share the points of x = 2.
  Fixture f(4, 2, 3, [&](unsigned t) { return (t / 2) % 4 < 2 ? 1u : 2u; });
  MeshMap meshes;
  ASSERT_TRUE(orb::uv::utils::splitIntoMeshesPerChart(f.mesh, f.charts, meshes, {0}));
  ASSERT_EQ(meshes.size(), 3u);
  // A chart without triangles is no failure: it gets an entry holding an empty mesh.
  EXPECT_FALSE(meshes[0]->hasTriangles());
  for (unsigned c = 1; c <= 2; ++c) {
    const IUVMesh& m = *meshes[c];
    const auto& tris = f.charts[c]->triangles;
    ASSERT_EQ(m.numTriangles(), tris.size());
    EXPECT_EQ(m.numPoints(), 9u);  // 3 columns x 3 rows, the seam column in both
    // Nine points with largest id 8 means the copy numbers its points from 0 without gaps.
    EXPECT_EQ(m.maxPointId(), 8u);
    EXPECT_TRUE(m.hasNeighbors());
    for (unsigned i = 0; i < tris.size(); ++i) {
      // Triangle i of the copy is the i-th entry of the chart's list. For chart 2 the list starts
      // at triangle 4, so half-edges 0 to 2 of the copy stand for half-edges 12 to 14 of the
      // source.
      EXPECT_EQ(m.getTriangleFaceIdx(i), f.mesh->getTriangleFaceIdx(tris[i]));
      // The chart index is not carried over; each copy starts at 0, whatever its key in the map.
      EXPECT_EQ(m.getChartIdx(i, 0), 0u);
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned src = 3 * tris[i] + k, dst = 3 * i + k;
        // Positions are compared, not ids, since the copy has its own point numbering.
        EXPECT_EQ(m.point(m.edgeStart(dst)), f.mesh->point(f.mesh->edgeStart(src)));
        EXPECT_EQ(m.edgeStartTexCoord(dst, 0), f.mesh->edgeStartTexCoord(src, 0));
        EXPECT_EQ(m.edgeFeature(dst), f.mesh->edgeFeature(src));
        EXPECT_EQ(m.getUVPointFeature(m.edgeUVPoint(dst, 0), 0),
                  f.mesh->getUVPointFeature(f.mesh->edgeUVPoint(src, 0), 0));
        EXPECT_EQ(m.getPointOfUVPoint(m.edgeUVPoint(dst, 0)), m.edgeStart(dst));
      }
    }
    // Shared texture coordinates and UV points stay shared: one of each per point here.
    EXPECT_EQ(m.numTexCoords(0), 9u);
    EXPECT_EQ(m.numUVPoints(), 9u);
  }
}

TEST(ChartMeshes, SplitThenMergeRoundTrip) {
  Fixture f(4, 2, 3, [&](unsigned t) { return (t / 2) % 4 < 2 ? 1u : 2u; });
  std::vector<Vec2f> uvBefore;
  std::vector<unsigned> featureBefore;
  // Recorded per half-edge because the merge keeps triangle ids but may give a corner another
  // texture coordinate or UV point id.
  for (unsigned e = 0; e <= f.mesh->maxEdgeId(); ++e) {
    uvBefore.push_back(f.mesh->edgeStartTexCoord(e, 0));
    featureBefore.push_back(f.mesh->getUVPointFeature(f.mesh->edgeUVPoint(e, 0), 0));
  }
  MeshMap meshes;
  ASSERT_TRUE(orb::uv::utils::splitIntoMeshesPerChart(f.mesh, f.charts, meshes, {0}));
  // What an unwrap of each chart would do: one chart, UVs moved by 10 per chart id.
  for (unsigned c = 1; c <= 2; ++c) {
    IUVMesh& m = *meshes[c];
    // Both meshes use the same index 1. The merge has to shift the second one, so that the target
    // ends with charts 1 and 2 again.
    for (unsigned t = 0; t <= m.maxTriangleId(); ++t) m.setChartIdx(t, 0, 1);
    // Going over coordinate ids instead of corners moves a coordinate shared by several triangles
    // only once.
    for (unsigned id = 0; id <= m.maxTexCoordId(0); ++id)
      m.setTexCoord(id, m.texCoord(id, 0) + Vec2f(10.0f * float(c), 0.0f), 0);
  }
  ASSERT_TRUE(orb::uv::utils::mergeChartMeshes(meshes, f.charts, f.mesh, 0, {}));
  for (unsigned e = 0; e <= f.mesh->maxEdgeId(); ++e) {
    const unsigned c = f.mesh->getChartIdx(e / 3, 0);
    // e / 6 is the grid cell, as a cell has two triangles of three half-edges. Half-edge 12 is in
    // cell 2, the third column, and so in chart 2.
    const unsigned chart = (e / 6) % 4 < 2 ? 1u : 2u;
    EXPECT_EQ(c, chart);
    EXPECT_EQ(f.mesh->edgeStartTexCoord(e, 0), uvBefore[e] + Vec2f(10.0f * float(chart), 0.0f));
    EXPECT_EQ(f.mesh->getUVPointFeature(f.mesh->edgeUVPoint(e, 0), 0), featureBefore[e]);
    EXPECT_EQ(f.mesh->getPointOfUVPoint(f.mesh->edgeUVPoint(e, 0)), f.mesh->edgeStart(e));
    EXPECT_EQ(f.mesh->getTriangleFaceIdx(e / 3), 100 + (e / 3) % 3);
  }
  // The seam column now has one UV point per chart.
  for (unsigned j = 0; j <= 2; ++j) {
    std::set<unsigned> uvs;
    // The back references of a point are the corners that start there; the set leaves the distinct
    // UV points among them.
    for (unsigned c : f.mesh->backRefs(f.grid.point(2, j))) uvs.insert(f.mesh->edgeUVPoint(c, 0));
    EXPECT_EQ(uvs.size(), 2u);
  }
  EXPECT_TRUE(f.mesh->validateUVPoints(0));
}

TEST(ChartMeshes, MergeIntoATargetWithSegmentationEdges) {
  Fixture f(4, 2, 3, [&](unsigned t) { return (t / 2) % 4 < 2 ? 1u : 2u; });
  // The edges come first, then both back reference tables, so the merge below meets a target that
  // has all three.
  ASSERT_TRUE(f.mesh->createSegmentationEdges(0));
  ASSERT_TRUE(f.mesh->buildSegmentationEdgeBackRefs(0));
  ASSERT_TRUE(f.mesh->buildSegmentationEdgeToEdgeBackRefs(0));
  MeshMap meshes;
  ASSERT_TRUE(orb::uv::utils::splitIntoMeshesPerChart(f.mesh, f.charts, meshes, {0}));
  ASSERT_TRUE(orb::uv::utils::mergeChartMeshes(meshes, f.charts, f.mesh, 0, {}));
  for (unsigned e = 0; e <= f.mesh->maxEdgeId(); ++e)
    EXPECT_EQ(f.mesh->getPointOfUVPoint(f.mesh->edgeUVPoint(e, 0)), f.mesh->edgeStart(e));
}

TEST(ChartMeshes, SharedTextureCoordinateIsCopiedOnce) {
  Fixture f(1, 1, 2, [](unsigned) { return 1u; });
  // All six corners of the two triangles now name coordinate 0, although they lie at four points.
  // The copy must then hold one coordinate but still four points, so coordinates are copied per
  // source id and not per point.
  f.grid.mesh->setTexCoordIndices(0, Vec3u(0, 0, 0), 0, false);
  f.grid.mesh->setTexCoordIndices(1, Vec3u(0, 0, 0), 0, false);
  MeshMap meshes;
  ASSERT_TRUE(orb::uv::utils::splitIntoMeshesPerChart(f.mesh, f.charts, meshes, {0}));
  EXPECT_EQ(meshes[1]->numTexCoords(0), 1u);
  EXPECT_EQ(meshes[1]->numPoints(), 4u);
}

TEST(ChartMeshes, ChartIndexZeroGetsAFreshId) {
  Fixture f(4, 1, 3, [&](unsigned t) { return t < 4 ? 1u : 2u; });
  MeshMap meshes;
  ASSERT_TRUE(orb::uv::utils::splitIntoMeshesPerChart(f.mesh, f.charts, meshes, {0}));
  // Per-chart meshes left at chart index 0: the two charts must not fuse.
  ASSERT_TRUE(orb::uv::utils::mergeChartMeshes(meshes, f.charts, f.mesh, 0, {}));
  std::set<unsigned> first, second;
  // The exact new ids are left open. Each half must carry a single id, the two must differ, and
  // neither may be 0.
  for (unsigned t = 0; t < 8; ++t) (t < 4 ? first : second).insert(f.mesh->getChartIdx(t, 0));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(*first.begin(), *second.begin());
  EXPECT_NE(*first.begin(), 0u);
  EXPECT_NE(*second.begin(), 0u);
}

// A strip of 8 triangles: charts 2 (triangles 0-2), 4 (3-4), 5 (5-6) and 9 (7); fixed {4, 9}.
struct OffsetFixture : Fixture {
  // Ten charts are needed for four used ones, because the largest id, 9, is also an index into the
  // list.
  OffsetFixture() : Fixture(4, 1, 10, [](unsigned t) { return t < 3 ? 2u : t < 5 ? 4u : t < 7 ? 5u : 9u; }) {}
  // Returns meshes for the charts in keep only, so the merge finds none for the others. Each
  // triangle gets its own index t + 1, which makes a mesh of n triangles use the ids 1 to n.
  MeshMap split(const std::vector<unsigned>& keep) {
    MeshMap all, out;
    EXPECT_TRUE(orb::uv::utils::splitIntoMeshesPerChart(mesh, charts, all, {0}));
    for (unsigned c : keep) {
      out[c] = all[c];
      for (unsigned t = 0; t <= out[c]->maxTriangleId(); ++t) out[c]->setChartIdx(t, 0, t + 1);
    }
    return out;
  }
  std::vector<unsigned> chartIndices() const {
    std::vector<unsigned> ids;
    for (unsigned t = 0; t < 8; ++t) ids.push_back(mesh->getChartIdx(t, 0));
    return ids;
  }
};

TEST(ChartMeshes, MergeOffsetsStartAtTheLargestFixedId) {
  OffsetFixture f;
  std::vector<Vec2f> uvBefore;
  for (unsigned e = 0; e <= f.mesh->maxEdgeId(); ++e) uvBefore.push_back(f.mesh->edgeStartTexCoord(e, 0));
  ASSERT_TRUE(orb::uv::utils::mergeChartMeshes(f.split({2, 5}), f.charts, f.mesh, 0, {4, 9}));
  // The offset starts at 9, the largest fixed id. Chart 2 turns 1, 2, 3 into 10, 11, 12, which
  // raises the offset to 12, and chart 5 turns 1, 2 into 13, 14. Charts 4 and 9 keep their ids.
  EXPECT_EQ(f.chartIndices(), (std::vector<unsigned>{10, 11, 12, 4, 4, 13, 14, 9}));
  // The fixed charts without a per-chart mesh keep their UVs.
  for (unsigned e = 9; e <= f.mesh->maxEdgeId(); ++e) {
    // Half-edges 15 to 20 are the corners of triangles 5 and 6; the loop already starts past chart
    // 2, whose corners are 0 to 8.
    if (e >= 15 && e < 21) continue;  // chart 5
    EXPECT_EQ(f.mesh->edgeStartTexCoord(e, 0), uvBefore[e]) << e;
    EXPECT_EQ(f.mesh->getPointOfUVPoint(f.mesh->edgeUVPoint(e, 0)), f.mesh->edgeStart(e));
  }
}

TEST(ChartMeshes, FixedChartWithAMeshKeepsItsIdAndStillGrowsTheOffset) {
  OffsetFixture f;
  ASSERT_TRUE(orb::uv::utils::mergeChartMeshes(f.split({2, 4, 5}), f.charts, f.mesh, 0, {4, 9}));
  // Chart 4's mesh uses indices 1 and 2. They are not written, but they still raise the offset
  // from 12 to 14, so chart 5 gets 15 and 16 instead of 13 and 14.
  EXPECT_EQ(f.chartIndices(), (std::vector<unsigned>{10, 11, 12, 4, 4, 15, 16, 9}));
}

TEST(ChartMeshes, SplitFailsCleanly) {
  Fixture f(2, 1, 3, [&](unsigned t) { return t < 2 ? 1u : 2u; });
  MeshMap meshes;
  // A unit without texture coordinates ends the split after the first chart.
  EXPECT_FALSE(orb::uv::utils::splitIntoMeshesPerChart(f.mesh, f.charts, meshes, {0, 1}));
  // A failed split can leave entries behind, so only the return value tells success.
  EXPECT_EQ(meshes.size(), 1u);
  meshes.clear();
  EXPECT_FALSE(orb::uv::utils::splitIntoMeshesPerChart(f.mesh, f.charts, meshes, {8}));
  // Unit 8 is refused before any chart is copied, unlike the missing coordinates of unit 1 above.
  EXPECT_TRUE(meshes.empty());
  EXPECT_FALSE(orb::uv::utils::splitIntoMeshesPerChart(nullptr, f.charts, meshes, {0}));
  // A chart listing a triangle that does not exist gets no mesh.
  f.charts[2]->triangles.push_back(12345);
  EXPECT_FALSE(orb::uv::utils::splitIntoMeshesPerChart(f.mesh, f.charts, meshes, {0}));
  // Chart 1 keeps its mesh although the call as a whole fails.
  EXPECT_EQ(meshes.count(1), 1u);
  EXPECT_EQ(meshes.count(2), 0u);
}

TEST(ChartMeshes, MergeFailsWithoutUVTrianglesInTheTarget) {
  Fixture f(2, 1, 3, [&](unsigned t) { return t < 2 ? 1u : 2u; });
  MeshMap meshes;
  ASSERT_TRUE(orb::uv::utils::splitIntoMeshesPerChart(f.mesh, f.charts, meshes, {0}));
  // Deleted only after the split, so the per-chart meshes are complete and the target alone is the
  // reason for the failure.
  ASSERT_TRUE(f.mesh->deleteUVTriangles(0));
  const unsigned texCoords = f.mesh->numTexCoords(0);
  EXPECT_FALSE(orb::uv::utils::mergeChartMeshes(meshes, f.charts, f.mesh, 0, {}));
  // An unchanged count shows that the merge gives up before it adds texture coordinates to the
  // target.
  EXPECT_EQ(f.mesh->numTexCoords(0), texCoords);
  EXPECT_FALSE(orb::uv::utils::mergeChartMeshes(meshes, f.charts, nullptr, 0, {}));
}

TEST(ChartMeshes, MergeEdgesWithoutUVTrianglesChangesNothing) {
  Grid grid = makeGrid(2, 2);
  auto mesh = std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(grid.mesh));
  std::vector<unsigned> ids;
  for (unsigned e = 0; e <= mesh->maxEdgeId(); ++e) ids.push_back(mesh->edgeStartTexCoordId(e, 0));
  orb::uv::utils::mergeEdges(mesh, horizontalCut(grid, 1, 0, 2), 0);
  // The call must not create the missing UV triangles on its own.
  EXPECT_FALSE(mesh->hasUVTriangles(0));
  for (unsigned e = 0; e <= mesh->maxEdgeId(); ++e) EXPECT_EQ(mesh->edgeStartTexCoordId(e, 0), ids[e]);
}

TEST(ChartMeshes, TriangleDegeneracyIn2D) {
  using V = orb::math::Vec2<double>;
  struct Case {
    V a, b, c;
    bool degenerate;
  };
  // Twice the areas are 0, 1e-7, 0, 1 and 5e-9. The check thus uses a tolerance, not an exact
  // zero: with a side of length 1, a height of 5e-9 counts as degenerate and 1e-7 does not.
  for (const Case& c : {Case{V(0, 0), V(1, 0), V(2, 0), true}, Case{V(0, 0), V(1, 0), V(0, 1e-7), false},
                        Case{V(0, 0), V(0, 0), V(0, 0), true}, Case{V(0, 0), V(1, 0), V(0, 1), false},
                        Case{V(0, 0), V(1, 0), V(0, 5e-9), true}})
    EXPECT_EQ(orb::uv::utils::isTriangleDegenerate(c.a, c.b, c.c), c.degenerate) << c.c.y;
}

}  // namespace

namespace {

// A chart that cannot be copied leaves no mesh in the map, not even one from an earlier call.
TEST(ChartMeshes, FailedChartDropsAnEarlierEntry) {
  Fixture f(2, 1, 3, [&](unsigned t) { return t < 2 ? 1u : 2u; });
  MeshMap meshes;
  ASSERT_TRUE(orb::uv::utils::splitIntoMeshesPerChart(f.mesh, f.charts, meshes, {0}));
  ASSERT_EQ(meshes.count(2), 1u);
  f.charts[2]->triangles.push_back(12345);
  // The map still holds both meshes of the first call, so chart 2's entry has to be removed and
  // not merely left unwritten.
  EXPECT_FALSE(orb::uv::utils::splitIntoMeshesPerChart(f.mesh, f.charts, meshes, {0}));
  EXPECT_EQ(meshes.count(1), 1u);
  EXPECT_EQ(meshes.count(2), 0u);
}

// A unit listed twice is copied once.
TEST(ChartMeshes, RepeatedUnitIsCopiedOnce) {
  Fixture f(4, 2, 3, [&](unsigned t) { return (t / 2) % 4 < 2 ? 1u : 2u; });
  MeshMap once, twice;
  ASSERT_TRUE(orb::uv::utils::splitIntoMeshesPerChart(f.mesh, f.charts, once, {0}));
  ASSERT_TRUE(orb::uv::utils::splitIntoMeshesPerChart(f.mesh, f.charts, twice, {0, 0}));
  for (unsigned c = 1; c <= 2; ++c) {
    EXPECT_EQ(twice[c]->numTexCoords(0), once[c]->numTexCoords(0));
    EXPECT_EQ(twice[c]->numUVPoints(), once[c]->numUVPoints());
    for (unsigned e = 0; e <= once[c]->maxEdgeId(); ++e) {
      EXPECT_EQ(twice[c]->edgeStartTexCoord(e, 0), once[c]->edgeStartTexCoord(e, 0));
      // Equal ids, not just equal values, show that the repeated unit leaves the numbering of the
      // UV points as it was.
      EXPECT_EQ(twice[c]->edgeUVPoint(e, 0), once[c]->edgeUVPoint(e, 0));
    }
  }
}

}  // namespace
