#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numeric>

#include "common/TestSupport.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/ChartIndices.h"

using namespace orb::test;
using orbRawMeshTools::collectAdjacentChartIds;
using orbRawMeshTools::computeChartIndices;
using orbRawMeshTools::computeChartSize;
using orbRawMeshTools::updateVertexSplitIndices;

namespace {

const ArrayContainer::ArrayID kNoSplit;

std::vector<unsigned> chartsOf(const IRawMesh& m, unsigned unit) {
  std::vector<unsigned> c;
  for (unsigned t : m.triangles()) c.push_back(m.getChartIdx(t, unit));
  return c;
}

using orb::test::UnionFind;

// Union-find over triangles, independent of the flood: corners at one point join when their UVs are
// equal (squared distance at most 2^-46) and their split indices agree.
std::vector<unsigned> referencePartition(const IRawMesh& m, unsigned unit) {
  UnionFind uf(m.triangleSlots());
  for (unsigned p : m.points()) {
    std::vector<unsigned> corners(m.backRefs(p).begin(), m.backRefs(p).end());
    for (std::size_t a = 0; a < corners.size(); ++a)
      for (std::size_t b = a + 1; b < corners.size(); ++b) {
        const Vec2f ua = m.edgeStartTexCoord(corners[a], unit), ub = m.edgeStartTexCoord(corners[b], unit);
        const float dx = ua.x - ub.x, dy = ua.y - ub.y;
        if (dx * dx + dy * dy <= 1.4210855e-14f) uf.join(corners[a] / 3, corners[b] / 3);
      }
  }
  std::vector<unsigned> r;
  for (unsigned t : m.triangles()) r.push_back(uf.find(t));
  return r;
}

// Two labelings describe the same partition.
bool samePartition(const std::vector<unsigned>& a, const std::vector<unsigned>& b) {
  if (a.size() != b.size()) return false;
  std::map<unsigned, unsigned> ab, ba;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = ab.emplace(a[i], b[i]);
    auto y = ba.emplace(b[i], a[i]);
    if (x.first->second != b[i] || y.first->second != a[i]) return false;
  }
  return true;
}

}  // namespace

// Small fixtures: expected chart index per triangle.
struct ChartCase {
  const char* name;
  std::vector<Vec3f> points;
  std::vector<Vec3u> triangles;
  std::vector<Vec2f> coords;
  std::vector<Vec3u> corners;
  std::vector<Vec3u> split;  // empty: no split-index array
  std::vector<unsigned> expected;
};

void PrintTo(const ChartCase& c, std::ostream* os) { *os << c.name; }

class ChartIndexCases : public ::testing::TestWithParam<ChartCase> {};

TEST_P(ChartIndexCases, MatchExpected) {
  const ChartCase& c = GetParam();
  auto m = makeMesh(c.points, c.triangles);
  setUVs(*m, 0, c.coords, c.corners);
  m->createChartIdxArray(0);
  const ArrayContainer::ArrayID split = c.split.empty() ? kNoSplit : makeSplitArray(*m, c.split);
  const unsigned n = computeChartIndices(m, 0, split);
  EXPECT_EQ(chartsOf(*m, 0), c.expected);
  EXPECT_EQ(n, *std::max_element(c.expected.begin(), c.expected.end()));
}

const float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ChartIndexCases,
    ::testing::Values(
        // Two triangles meeting at point 0 only, with the same UV there: one chart.
        ChartCase{"PointContactJoins",
                  {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                  {{0, 1, 2}, {0, 3, 4}},
                  {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}},
                  {{0, 1, 2}, {0, 3, 4}},
                  {},
                  {1, 1}},
        // Shared edge 1-2: UVs equal at point 1, different at point 2: still one chart.
        ChartCase{"MatchAtOneEndJoins",
                  {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                  {{0, 1, 2}, {2, 1, 3}},
                  {{0, 0}, {1, 0}, {0, 1}, {0, 5}, {1, 1}},
                  {{0, 1, 2}, {3, 1, 4}},
                  {},
                  {1, 1}},
        // UVs differ at both ends of the shared edge: two charts.
        ChartCase{"SeamSeparates",
                  {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                  {{0, 1, 2}, {2, 1, 3}},
                  {{0, 0}, {1, 0}, {0, 1}, {5, 5}, {6, 5}, {6, 6}},
                  {{0, 1, 2}, {3, 4, 5}},
                  {},
                  {1, 2}},
        // Coincident UVs on both sides of the edge, kept apart by the split indices.
        ChartCase{"SplitSeparatesCoincidentUVs",
                  {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                  {{0, 1, 2}, {2, 1, 3}},
                  {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
                  {{0, 1, 2}, {2, 1, 3}},
                  {{0, 1, 2}, {3, 4, 5}},
                  {1, 2}},
        // Equal split indices do not separate.
        ChartCase{"EqualSplitJoins",
                  {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                  {{0, 1, 2}, {2, 1, 3}},
                  {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
                  {{0, 1, 2}, {2, 1, 3}},
                  {{7, 7, 7}, {7, 7, 9}},
                  {1, 1}},
        // A non-finite reference UV joins whatever the distance.
        ChartCase{"NonFiniteReferenceJoins",
                  {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                  {{0, 1, 2}, {2, 1, 3}},
                  {{kInf, 0}, {kInf, 0}, {kInf, 0}, {5, 5}, {6, 5}, {6, 6}},
                  {{0, 1, 2}, {3, 4, 5}},
                  {},
                  {1, 1}},
        // Numbering follows the seed queue: triangle 0 reaches triangle 3 (at its end point 1)
        // before triangle 1 (at point 2); triangle 2 is isolated and comes last.
        ChartCase{"NumberingFollowsSeedQueue",
                  {{0, 0, 0},
                   {1, 0, 0},
                   {0, 1, 0},
                   {2, 0, 0},
                   {2, 1, 0},
                   {-1, 1, 0},
                   {-1, 2, 0},
                   {5, 5, 0},
                   {6, 5, 0},
                   {5, 6, 0}},
                  {{0, 1, 2}, {2, 5, 6}, {7, 8, 9}, {1, 3, 4}},
                  {{0, 0},
                   {1, 0},
                   {0, 1},
                   {10, 10},
                   {11, 10},
                   {10, 11},
                   {20, 20},
                   {21, 20},
                   {20, 21},
                   {30, 30},
                   {31, 30},
                   {30, 31}},
                  {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}},
                  {},
                  {1, 3, 4, 2}}),
    [](const ::testing::TestParamInfo<ChartCase>& i) { return std::string(i.param.name); });

TEST(ChartIndices, MissingArraysReturnZeroAndChangeNothing) {
  // No chart index array.
  {
    auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    setUVs(*m, 0, {{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}});
    EXPECT_EQ(computeChartIndices(m, 0, kNoSplit), 0u);
    EXPECT_FALSE(m->hasChartIdxArray(0));
  }
  // No texture coordinates: the chart indices keep their values.
  {
    auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    m->createChartIdxArray(1);
    m->setChartIdx(0, 1, 42);
    EXPECT_EQ(computeChartIndices(m, 1, kNoSplit), 0u);
    EXPECT_EQ(m->getChartIdx(0, 1), 42u);
  }
  // A unit out of range.
  {
    auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    EXPECT_EQ(computeChartIndices(m, 8, kNoSplit), 0u);
  }
  // A split-index ArrayID that names no array: clean failure, nothing changed.
  {
    auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    setUVs(*m, 0, {{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}});
    m->createChartIdxArray(0);
    m->setChartIdx(0, 0, 5);
    ArrayContainer::ArrayID bogus(orb::geometry::WydUuid::createUuid(), QVXString("none"), 1);
    EXPECT_EQ(computeChartIndices(m, 0, bogus), 0u);
    EXPECT_EQ(m->getChartIdx(0, 0), 5u);
  }
  // Both arrays but no triangles.
  {
    auto m = makeMesh({{0, 0, 0}}, {});
    m->createTexCoords(0);
    m->createChartIdxArray(0);
    EXPECT_EQ(computeChartIndices(m, 0, kNoSplit), 0u);
  }
}

TEST(ChartIndices, GridBlocksAreCharts) {
  // Every triangle gets exactly one chart 1..n; the charts are the UV blocks; chart indices agree
  // with an independent union-find over equal corner UVs.
  ChartGrid g = makeChartGrid(13, 9, 4);
  g.mesh->createChartIdxArray(0);
  const unsigned n = computeChartIndices(g.mesh, 0, kNoSplit);
  EXPECT_EQ(n, g.numBlocks());
  std::vector<unsigned> blocks;
  for (unsigned t : g.mesh->triangles()) {
    const unsigned c = g.mesh->getChartIdx(t, 0);
    EXPECT_GE(c, 1u);
    EXPECT_LE(c, n);
    blocks.push_back(g.blockOfTriangle(t));
  }
  EXPECT_TRUE(samePartition(chartsOf(*g.mesh, 0), blocks));
  EXPECT_TRUE(samePartition(chartsOf(*g.mesh, 0), referencePartition(*g.mesh, 0)));
}

TEST(ChartIndices, SeamlessGridIsOneChartAndRerunIsStable) {
  ChartGrid g = makeChartGrid(10, 10, 10);
  g.mesh->createChartIdxArray(0);
  EXPECT_EQ(computeChartIndices(g.mesh, 0, kNoSplit), 1u);
  for (unsigned c : chartsOf(*g.mesh, 0)) EXPECT_EQ(c, 1u);
  EXPECT_EQ(computeChartIndices(g.mesh, 0, kNoSplit), 1u);
}

TEST(ChartIndices, ChartSize) {
  auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {9, 9, 9}}, {{0, 1, 2}, {2, 1, 3}});
  const ArrayContainer::ArrayID split = makeSplitArray(*m, {{1, 1, 1}, {1, 1, 2}});
  // The isolated point counts itself.
  EXPECT_EQ(computeChartSize(m, 4, 1, split), 1u);
  // Point 3 has only split index 2: not reached with value 1.
  EXPECT_EQ(computeChartSize(m, 0, 1, split), 3u);
  // The start always counts, whatever its split indices; point 1 has no corner of value 2.
  EXPECT_EQ(computeChartSize(m, 0, 2, split), 1u);
  EXPECT_EQ(computeChartSize(m, 1, 2, split), 2u);
  // Without a split-index array every corner matches: the connected points.
  EXPECT_EQ(computeChartSize(m, 0, 123, kNoSplit), 4u);
  EXPECT_EQ(computeChartSize(m, 99, 1, split), 0u);
}

TEST(ChartIndices, UpdateVertexSplitIndices) {
  auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
  m->createChartIdxArray(0);
  m->setChartIdx(0, 0, 1);
  m->setChartIdx(1, 0, 2);
  const ArrayContainer::ArrayID zeros = makeSplitArray(*m, {{0, 0, 0}, {0, 0, 0}});
  updateVertexSplitIndices(m, 0, zeros);
  const auto* a = m->getRawDataArray(zeros);
  for (unsigned c = 0; c < 3; ++c) {
    EXPECT_EQ(a->at<unsigned>(0, c), 1u);
    EXPECT_EQ(a->at<unsigned>(1, c), 2u);
  }
  // Non-zero entries stay, zeros get M + chart index with M the largest value before the call.
  const ArrayContainer::ArrayID mixed = makeSplitArray(*m, {{5, 0, 3}, {0, 0, 0}});
  updateVertexSplitIndices(m, 0, mixed);
  const auto* b = m->getRawDataArray(mixed);
  EXPECT_EQ(b->at<unsigned>(0, 0), 5u);
  EXPECT_EQ(b->at<unsigned>(0, 1), 6u);
  EXPECT_EQ(b->at<unsigned>(0, 2), 3u);
  EXPECT_EQ(b->at<unsigned>(1, 1), 7u);
  // A unit without chart index array reads 0: zeros become M.
  const ArrayContainer::ArrayID noCharts = makeSplitArray(*m, {{4, 0, 0}, {0, 0, 0}});
  updateVertexSplitIndices(m, 3, noCharts);
  EXPECT_EQ(m->getRawDataArray(noCharts)->at<unsigned>(1, 2), 4u);
  // A null ArrayID changes nothing (and does not crash).
  updateVertexSplitIndices(m, 0, kNoSplit);
}

TEST(ChartIndices, AdjacentChartIds) {
  auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
  m->createChartIdxArray(0);
  m->setChartIdx(0, 0, 4);
  m->setChartIdx(1, 0, 2);
  std::set<std::pair<unsigned, unsigned>> out;
  // Half-edge 1 (1->2) is the shared edge; half-edge 0 (0->1) is a boundary and adds nothing.
  collectAdjacentChartIds(m, {0, 1}, 0, out);
  EXPECT_EQ(out, (std::set<std::pair<unsigned, unsigned>>{{2, 4}}));
  m->setChartIdx(1, 0, 4);
  collectAdjacentChartIds(m, {3}, 0, out);  // half-edge 3 is 2->1, the twin
  EXPECT_EQ(out, (std::set<std::pair<unsigned, unsigned>>{{2, 4}, {4, 4}}));
  // Without a chart index array both sides read 0.
  std::set<std::pair<unsigned, unsigned>> out2;
  collectAdjacentChartIds(m, {1}, 5, out2);
  EXPECT_EQ(out2, (std::set<std::pair<unsigned, unsigned>>{{0, 0}}));
}

TEST(ChartIndices, RealMeshAgreesWithUnionFind) {
  auto m = std::make_shared<RawMesh>(3);
  std::string err;
  if (!orb::test::loadMesh("spot.obj", *m, &err)) ORBUV_MESH_MISSING(err);
  ASSERT_TRUE(m->hasTexCoords(0));
  m->buildNeighborInfo(true, true);
  m->createChartIdxArray(0);
  const unsigned n = computeChartIndices(m, 0, kNoSplit);
  EXPECT_GE(n, 1u);
  std::set<unsigned> used;
  for (unsigned t : m->triangles()) {
    const unsigned c = m->getChartIdx(t, 0);
    ASSERT_GE(c, 1u);
    ASSERT_LE(c, n);
    used.insert(c);
  }
  EXPECT_EQ(used.size(), n);  // numbered without gaps
  EXPECT_TRUE(samePartition(chartsOf(*m, 0), referencePartition(*m, 0)));
  // The UV points as split indices (one id per texture coordinate) give the same charts here.
  std::vector<Vec3u> split;
  for (unsigned t = 0; t < m->triangleSlots(); ++t) split.push_back(m->texCoordTriIndices(t, 0));
  const std::vector<unsigned> before = chartsOf(*m, 0);
  EXPECT_EQ(computeChartIndices(m, 0, makeSplitArray(*m, split)), n);
  EXPECT_EQ(chartsOf(*m, 0), before);
}

TEST(ChartIndices, UVTrianglesOfAUVMeshAsSplitIndices) {
  // Both sides of the shared edge have their own texture coordinates at the same positions: by
  // position one chart, by UV points (through the UV mesh wrapper's array) two.
  auto raw = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
  setUVs(*raw, 0, {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}}, {{0, 1, 2}, {3, 4, 5}});
  raw->createChartIdxArray(0);
  auto uv = std::make_shared<orb::uv::UVMesh>(std::shared_ptr<IRawMesh>(raw));
  ASSERT_TRUE(uv->createUVTriangles(0));
  std::shared_ptr<IRawMesh> asRaw = uv;
  EXPECT_EQ(computeChartIndices(asRaw, 0, kNoSplit), 1u);
  EXPECT_EQ(computeChartIndices(asRaw, 0, uv->getUVTrianglesArrayID(0)), 2u);
  EXPECT_EQ(chartsOf(*raw, 0), (std::vector<unsigned>{1, 2}));
}
