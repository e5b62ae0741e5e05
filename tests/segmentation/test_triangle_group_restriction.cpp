#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "orbuv/segmentation/NURBSFaceRestriction.h"
#include "orbuv/segmentation/TriangleGroupRestriction.h"
#include "segmentation/ordering_checks.h"
#include "segmentation/segmentation_fixtures.h"

using orb::geometry::kInvalidId;

namespace {

using namespace segtest;
using orb::uv::NURBSFaceRestriction;
using orb::uv::Restriction;
using orb::uv::TriangleGroupRestriction;

// The grid's point (i, j).
unsigned gridPoint(unsigned nx, unsigned i, unsigned j) { return j * (nx + 1) + i; }

// Marks the vertical grid line x = column as a region border.
void markColumn(UVMesh& mesh, unsigned nx, unsigned ny, unsigned column) {
  for (unsigned j = 0; j < ny; ++j) markEdge(mesh, gridPoint(nx, column, j), gridPoint(nx, column, j + 1));
}

// The regions' triangle lists, by region id, walked through the face iterator.
std::vector<std::vector<unsigned>> regionsOf(const Restriction& r) {
  std::vector<std::vector<unsigned>> out;
  for (auto it = r.getFaceIterator(); !it.atEnd(); ++it) {
    EXPECT_EQ(*it, out.size());
    out.emplace_back();
    r.collectFaces(*it, out.back());
  }
  return out;
}

std::vector<unsigned> recordsOf(const Restriction& r, unsigned region) {
  std::vector<unsigned> out;
  r.collectHalfedges(region, out);
  return out;
}

// Every triangle of the chart lies in exactly one region, and its group id names that region.
void expectPartition(const UVMesh& mesh, const Chart& chart,
                     const std::vector<std::vector<unsigned>>& regions) {
  std::vector<unsigned> seen;
  for (unsigned g = 0; g < regions.size(); ++g)
    for (unsigned t : regions[g]) {
      seen.push_back(t);
      EXPECT_EQ(mesh.getTriangleGroupId(t), g) << "triangle " << t;
    }
  std::sort(seen.begin(), seen.end());
  std::vector<unsigned> expected = chart.triangles;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
}

struct GridFixture {
  unsigned nx, ny;
  std::shared_ptr<UVMesh> mesh;
  ChartList charts;
  std::shared_ptr<TriangleGroupRestriction> restriction = std::make_shared<TriangleGroupRestriction>();

  GridFixture(unsigned nx_, unsigned ny_, std::vector<unsigned> columns, bool border) : nx(nx_), ny(ny_) {
    mesh = makeGridMesh(nx, ny);
    for (unsigned c : columns) markColumn(*mesh, nx, ny, c);
    if (border) markMeshBorder(*mesh);
    mesh->createEdgeFeatures();
    charts = prepareUnit(mesh);
    restriction->setRawMesh(mesh);
    restriction->setTextureUnit(0);
    restriction->setChart(charts.at(1));
  }
  // Segmentation edges of the vertical line x = column.
  std::set<unsigned> columnEdges(unsigned column) const {
    std::set<unsigned> out;
    for (unsigned j = 0; j < ny; ++j)
      out.insert(mesh->findSegmentationEdge(
          mesh->findEdge(gridPoint(nx, column, j), gridPoint(nx, column, j + 1)), 0));
    return out;
  }
};

TEST(TriangleGroupRestriction, TwoFacesGiveTwoRegionsAndOneRecordEachWay) {
  GridFixture f(4, 2, {2}, false);
  const auto& r = *f.restriction;
  EXPECT_TRUE(r.hasRegions());
  EXPECT_FALSE(r.isFaceBased());
  ASSERT_EQ(r.getMaxEntityId(), 1u);
  const auto regions = regionsOf(r);
  expectPartition(*f.mesh, *f.charts[1], regions);
  for (unsigned g = 0; g < 2; ++g)
    for (unsigned t : regions[g]) {
      const auto& tr = f.mesh->triangle(t);
      const float cx = (f.mesh->point(tr.x).x + f.mesh->point(tr.y).x + f.mesh->point(tr.z).x) / 3.0f;
      EXPECT_EQ(cx > 2.0f, g == 1) << t;  // the first chart triangle lies left of the line
    }
  EXPECT_DOUBLE_EQ(r.getArea(0), 4.0);
  EXPECT_DOUBLE_EQ(r.getArea(1), 4.0);

  const auto r0 = recordsOf(r, 0), r1 = recordsOf(r, 1);
  ASSERT_EQ(r0.size(), 1u);
  ASSERT_EQ(r1.size(), 1u);
  EXPECT_EQ(r.getEntityOfHalfedge(r0[0]), 0u);
  EXPECT_EQ(r.getOppositeEntity(r0[0]), 1u);
  EXPECT_EQ(r.getEntityOfHalfedge(r1[0]), 1u);
  EXPECT_EQ(r.getOppositeEntity(r1[0]), 0u);
  EXPECT_FALSE(r.isBoundaryHalfedge(r0[0]));
  EXPECT_DOUBLE_EQ(r.getEdgeLength(r0[0]), 2.0);

  // Only the line's segmentation edges may be cut, only the marked half-edges are allowed.
  const std::set<unsigned> line = f.columnEdges(2);
  std::set<unsigned> inserted;
  r.insertEdges(r0[0], inserted);
  EXPECT_EQ(inserted, line);
  EXPECT_EQ(line.count(r.getSegmentationEdge(r1[0])), 1u);
  for (auto it = f.mesh->segmentationEdgesBegin(0); it.valid(); ++it)
    EXPECT_EQ(r.isSegmentationEdgeAllowed(*it), line.count(*it) == 1) << *it;
  for (unsigned h = 0; h <= f.mesh->maxEdgeId(); ++h)
    EXPECT_EQ(r.isHalfedgeAllowed(h), f.mesh->checkEdgeFeature(h, 1)) << h;

  // A cut on one edge of the border is a cut of both records; clearing one clears the border.
  EXPECT_FALSE(r.isCutHalfedge(r0[0]));
  f.mesh->addSegmentationEdgeFeature(*line.begin(), 1, 0);
  EXPECT_TRUE(r.isCutHalfedge(r0[0]));
  EXPECT_TRUE(r.isCutHalfedge(r1[0]));
  for (unsigned e : line) f.mesh->addSegmentationEdgeFeature(e, 1, 0);
  f.restriction->clearCutHalfedge(r1[0]);
  for (unsigned e : line) EXPECT_FALSE(f.mesh->checkSegmentationEdgeFeature(e, 1, 0));

  EXPECT_TRUE(r.checkSegmentationConsistency());
  f.mesh->setChartIdx(regions[0].back(), 0, 7);
  EXPECT_FALSE(r.checkSegmentationConsistency());
}

TEST(TriangleGroupRestriction, MeshBorderRecordsComeLastAndFeatureMaximaIgnoreThem) {
  GridFixture f(2, 1, {1}, true);
  auto& r = *f.restriction;
  ASSERT_EQ(r.getMaxEntityId(), 1u);
  for (unsigned g = 0; g < 2; ++g) {
    const auto records = recordsOf(r, g);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(r.getOppositeEntity(records[0]), 1 - g);
    EXPECT_EQ(r.getOppositeEntity(records[1]), kInvalidId);
    EXPECT_TRUE(r.isBoundaryHalfedge(records[1]));
    EXPECT_FALSE(r.isBoundaryHalfedge(records[0]));
    EXPECT_DOUBLE_EQ(r.getEdgeLength(records[1]), 3.0);  // the region's three outer sides
  }
  // Segmentation edges on the mesh border carry the boundary feature, the others do not.
  for (auto it = f.mesh->segmentationEdgesBegin(0); it.valid(); ++it) {
    bool onBorder = false;
    for (unsigned h : f.mesh->getSegmentationEdgeToEdgeBackRefs(*it, 0)) onBorder |= f.mesh->boundaryEdge(h);
    EXPECT_EQ(f.mesh->checkSegmentationEdgeFeature(*it, 8, 0), onBorder) << *it;
  }

  // Feature distances: region 1 at 5, region 0 at 1.
  const auto regions = regionsOf(r);
  for (unsigned g = 0; g < 2; ++g)
    for (unsigned t : regions[g]) f.mesh->setTriangleFeatureDistance(t, g == 1 ? 5.0f : 1.0f, 0);
  f.mesh->setTriangleFeatureDistance(regions[1][0], 6.0f, 0);
  EXPECT_DOUBLE_EQ(r.getFeatureDistance(1), 6.0);
  double m = -1.0;
  r.computeMaxFeatureDistance(m);
  EXPECT_DOUBLE_EQ(m, 6.0);
  EXPECT_TRUE(r.isFeatureDistanceMaximum(1));
  EXPECT_FALSE(r.isFeatureDistanceMaximum(0));

  // A region whose only neighbour is the mesh border is a maximum whatever its distance.
  GridFixture alone(2, 1, {}, true);
  ASSERT_EQ(alone.restriction->getMaxEntityId(), 0u);
  alone.restriction->computeMaxFeatureDistance(m);
  EXPECT_TRUE(alone.restriction->isFeatureDistanceMaximum(0));
  EXPECT_EQ(recordsOf(*alone.restriction, 0).size(), 1u);
}

// Points 0..3 with the triangles T0 = (0 1 2) and T1 = (1 0 3) across the marked edge 0-1, the
// sliver D = (0 1 1) on that edge and the collapsed triangle C = (4 4 4) apart.
std::shared_ptr<UVMesh> sliverMesh() {
  auto mesh = makeUVMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {5, 5, 0}},
                         {{0, 1, 2}, {1, 0, 3}, {0, 1, 1}, {4, 4, 4}});
  markEdge(*mesh, 0, 1);
  prepareUnit(mesh);
  return mesh;
}

TEST(TriangleGroupRestriction, DegenerateTrianglesJoinTheFirstRegionOrStandAlone) {
  auto mesh = sliverMesh();
  auto chart = wholeMeshChart(mesh);
  ASSERT_EQ(chart->triangles, (std::vector<unsigned>{0, 1, 2, 3}));
  TriangleGroupRestriction r;
  r.setRawMesh(mesh);
  r.setTextureUnit(0);
  r.setChart(chart);
  const auto regions = regionsOf(r);
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_EQ(regions[0], (std::vector<unsigned>{0, 2}));  // the sliver follows T0 across the border
  EXPECT_EQ(regions[1], std::vector<unsigned>{1});
  EXPECT_EQ(regions[2], std::vector<unsigned>{3});
  expectPartition(*mesh, *chart, regions);
  // The border 0-1 has regions 0 and 1 on its sides (the sliver counts for region 0).
  ASSERT_EQ(recordsOf(r, 0).size(), 1u);
  EXPECT_EQ(r.getOppositeEntity(recordsOf(r, 0)[0]), 1u);
  EXPECT_TRUE(recordsOf(r, 2).empty());

  // A second chart in which the collapsed triangle's old group id (1) is below the region count.
  auto first = std::make_shared<Chart>(1, mesh, 0);
  first->triangles = {0, 3};
  r.setChart(first);
  EXPECT_EQ(mesh->getTriangleGroupId(3), 1u);
  auto second = std::make_shared<Chart>(2, mesh, 0);
  second->triangles = {0, 1, 3};
  second->segmentationEdges = chart->segmentationEdges;
  r.setChart(second);
  const auto again = regionsOf(r);
  ASSERT_EQ(again.size(), 3u);
  expectPartition(*mesh, *second, again);
}

TEST(TriangleGroupRestriction, AnEdgeOfThreeRegionsIsNotRecorded) {
  auto mesh = makeUVMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}},
                         {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
  markEdge(*mesh, 0, 1);
  ChartList charts = prepareUnit(mesh);
  TriangleGroupRestriction r;
  r.setRawMesh(mesh);
  r.setTextureUnit(0);
  r.setChart(charts.at(1));
  ASSERT_EQ(r.getMaxEntityId(), 2u);
  for (unsigned g = 0; g < 3; ++g) EXPECT_TRUE(recordsOf(r, g).empty()) << g;
  const unsigned s = mesh->findSegmentationEdge(mesh->findEdge(0, 1), 0);
  EXPECT_TRUE(r.isSegmentationEdgeAllowed(s));
  EXPECT_FALSE(mesh->checkSegmentationEdgeFeature(s, 8, 0));
}

TEST(TriangleGroupRestriction, ClonesAreUnconfiguredOfTheSameClass) {
  GridFixture f(2, 1, {1}, false);
  auto plainClone = f.restriction->clone();
  EXPECT_NE(std::dynamic_pointer_cast<TriangleGroupRestriction>(plainClone), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<NURBSFaceRestriction>(plainClone), nullptr);
  EXPECT_FALSE(plainClone->isFaceBased());
  EXPECT_EQ(plainClone->getMaxEntityId(), kInvalidId);
  EXPECT_TRUE(plainClone->getFaceIterator().atEnd());
  EXPECT_FALSE(plainClone->isHalfedgeAllowed(0));

  NURBSFaceRestriction faces;
  EXPECT_TRUE(faces.isFaceBased());
  EXPECT_TRUE(faces.hasRegions());
  auto faceClone = faces.clone();
  EXPECT_NE(std::dynamic_pointer_cast<NURBSFaceRestriction>(faceClone), nullptr);
  EXPECT_TRUE(faceClone->isFaceBased());
}

TEST(TriangleGroupRestriction, NoRegionsWithoutAChartOrTriangles) {
  TriangleGroupRestriction r;
  EXPECT_EQ(r.getMaxEntityId(), kInvalidId);
  EXPECT_TRUE(r.getFaceIterator().atEnd());
  EXPECT_EQ(r.getEntityOfHalfedge(0), kInvalidId);
  EXPECT_EQ(r.getSegmentationEdge(0), kInvalidId);
  double m = 2.0;
  r.computeMaxFeatureDistance(m);
  EXPECT_EQ(m, 0.0);

  GridFixture f(2, 1, {1}, false);
  f.restriction->setChart(std::make_shared<Chart>(1, f.mesh, 0));
  EXPECT_EQ(f.restriction->getMaxEntityId(), kInvalidId);
  EXPECT_TRUE(f.restriction->getFaceIterator().atEnd());
}

// Segmentation edges added after setChart (a split gives new ids) are not allowed, and asking
// about them reads nothing past the chart's marks.
TEST(TriangleGroupRestriction, EdgesAddedAfterSetChartAreNotAllowed) {
  GridFixture f(2, 2, {1}, false);
  const unsigned before = f.mesh->maxSegmentationEdgeId(0);
  std::vector<unsigned> cut;
  for (unsigned j = 0; j < 2; ++j) {
    const unsigned a = gridPoint(2, 1, j), b = gridPoint(2, 1, j + 1);
    cut.push_back(f.mesh->findEdge(a, b));
    cut.push_back(f.mesh->findEdge(b, a));
  }
  const unsigned uvPoints = f.mesh->numUVPoints();
  f.restriction->splitEdges(cut);
  EXPECT_EQ(f.mesh->numUVPoints(), uvPoints + 3);
  const unsigned after = f.mesh->maxSegmentationEdgeId(0);
  ASSERT_GT(after, before);
  for (unsigned e = before + 1; e <= after + 1; ++e)
    EXPECT_FALSE(f.restriction->isSegmentationEdgeAllowed(e));
  // The split kept each region's UV layer together: three new UV points on the line.
  EXPECT_TRUE(f.mesh->validateSegmentationEdges(0));
}

// Four columns of regions whose three borders have mean feature distances 0, 0.6e-5 and 1.2e-5:
// neighbours within the tolerance, the outer two not.
TEST(TriangleGroupRestriction, RecordOrderIsAStrictWeakOrderingLargestFirst) {
  GridFixture f(4, 1, {1, 2, 3}, false);
  auto& r = *f.restriction;
  ASSERT_EQ(r.getMaxEntityId(), 3u);
  const float values[3] = {0.0f, 0.6e-5f, 1.2e-5f};
  for (unsigned line = 1; line <= 3; ++line)
    for (unsigned e : f.columnEdges(line))
      for (unsigned h : f.mesh->getSegmentationEdgeToEdgeBackRefs(e, 0))
        f.mesh->setTriangleFeatureDistance(h / 3, values[line - 1], 0);
  double m = 0.0;
  r.computeMaxFeatureDistance(m);
  std::vector<unsigned> records;
  for (unsigned g = 0; g < 4; ++g)
    for (unsigned x : recordsOf(r, g)) records.push_back(x);
  ASSERT_EQ(records.size(), 6u);
  const auto less = r.getInverseSegmentationHalfedgeCompareOperator();
  expectStrictWeakOrdering(records, less);
  std::set<unsigned, Restriction::InverseSegmentationHalfedgeCompareOperator> queue(less);
  for (unsigned x : records) queue.insert(x);
  EXPECT_EQ(queue.size(), 6u);
  // First the border x = 3 (largest), from region 2's side, then region 3's.
  auto it = queue.begin();
  EXPECT_EQ(r.getEntityOfHalfedge(*it), 2u);
  EXPECT_EQ(r.getOppositeEntity(*it), 3u);
  ++it;
  EXPECT_EQ(r.getEntityOfHalfedge(*it), 3u);
}

TEST(TriangleGroupRestriction, IteratorsAndComparatorsKeepTheirChart) {
  GridFixture f(4, 1, {2}, false);
  auto it = f.restriction->getFaceIterator();
  const auto less = f.restriction->getInverseSegmentationHalfedgeCompareOperator();
  const bool before = less(0, 1);
  f.restriction->setChart(std::make_shared<Chart>(1, f.mesh, 0));
  EXPECT_EQ(*it, 0u);
  ++it;
  EXPECT_EQ(*it, 1u);
  ++it;
  EXPECT_TRUE(it.atEnd());
  EXPECT_EQ(less(0, 1), before);
  EXPECT_NE(less(0, 1), less(1, 0));
}

}  // namespace
