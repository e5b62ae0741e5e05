// Pin search, relabelling of connected pieces and splitting a chart by its chart indices.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/segmentation/ChartSplitting.h"
#include "tools/graph_test_meshes.h"

using namespace graph_test;
using orb::uv::Chart;

namespace {

// Tests three chart operations on small grids whose correct result can be counted by hand: picking
// two far-apart pins, renumbering the separate pieces that share a chart index, and dividing a
// chart by those indices. The indices link the last two, since one operation rewrites them per
// triangle and the other reads them to decide which chart owns a triangle. A fixture holds the raw
// mesh, the UV mesh and one chart, and the calls change these in place, so expected values must be
// captured before the call. Relabelling also needs both segmentation edge back-reference tables
// built first.
unsigned xOf(const UVFixture& f, unsigned uv) { return unsigned(f.mesh->getPointPositionOfUVPoint(uv).x); }

TEST(PinVertices, TheTwoEndsOfALongStrip) {
  UVFixture f = uvFixture(grid(20, 1));
  // The starts cover an inner point on each long side and a point that is already at an end.
  for (unsigned start : {gridId(20, 7, 0), gridId(20, 13, 1), gridId(20, 0, 0)}) {
    // The junk in pin2 shows that it is output only, while pin1 carries the start in and a pin
    // out.
    unsigned pin1 = start, pin2 = 12345;
    orb::uv::findPinVertices(f.mesh, f.chart, pin1, pin2, 0);
    // A set, because either pin may be at either end.
    const std::set<unsigned> ends{xOf(f, pin1), xOf(f, pin2)};
    EXPECT_EQ(ends, (std::set<unsigned>{0, 20})) << "start " << start;
  }
}

TEST(PinVertices, NeverInAPieceTheSearchCannotReach) {
  // Two strips in one chart, and a UV point without corners: the pins stay on the strip of the start.
  auto raw = grid(4, 1);
  // Shifting y by 5 keeps the strips apart, so no edge path leads from one to the other.
  orb::test::addGrid(*raw, 12, 1,
                     [](unsigned i, unsigned j) { return Vec3f(float(i), float(j) + 5.0f, 0.0f); });
  raw->buildNeighborInfo(true, true);
  UVFixture f = uvFixture(raw);
  // This UV point belongs to mesh point 0, which is on the first strip. The id test below would
  // accept it, so the isUVPointUsed check is what rules it out.
  f.chart->uvPoints.insert(f.mesh->addUVPoint(0));
  unsigned pin1 = gridId(4, 1, 0), pin2 = 0;
  orb::uv::findPinVertices(f.mesh, f.chart, pin1, pin2, 0);
  for (unsigned pin : {pin1, pin2}) {
    // The first strip has 5 x 2 points, hence ids 0 to 9.
    EXPECT_LT(f.mesh->getPointOfUVPoint(pin), 10u) << "on the first strip";
    EXPECT_TRUE(f.mesh->isUVPointUsed(pin, 0));
  }
  EXPECT_NE(pin1, pin2);
}

TEST(PinVertices, NothingReachedLeavesBothAtTheStart) {
  UVFixture f = uvFixture(grid(2, 2));
  auto single = std::make_shared<Chart>(1, f.mesh, 0);
  // Only the centre of the 3 x 3 points is in this chart's UV set. Its neighbours exist in the
  // mesh but don't count as reachable.
  single->uvPoints = {4};
  single->triangles = f.chart->triangles;
  unsigned pin1 = 4, pin2 = 0;
  orb::uv::findPinVertices(f.mesh, single, pin1, pin2, 0);
  EXPECT_EQ(pin1, 4u);
  EXPECT_EQ(pin2, 4u);
  // Without geodesic distances, or for a bad unit.
  pin1 = 3;
  orb::uv::findPinVertices(f.mesh, f.chart, pin1, pin2, 8);
  EXPECT_EQ(pin2, 3u);
  f.mesh->deleteGeodesicDistances(0);
  pin1 = 5;
  orb::uv::findPinVertices(f.mesh, f.chart, pin1, pin2, 0);
  EXPECT_EQ(pin1, 5u);
  EXPECT_EQ(pin2, 5u);
}

// ---- connected pieces -----------------------------------------------------------------------------

// A strip of 7 cells (two triangles each) with chart indices per triangle, its segmentation edges
// and both back-reference tables built.
UVFixture labelledStrip(const std::vector<unsigned>& labels) {
  UVFixture f = uvFixture(grid(7, 1));
  // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
  EXPECT_TRUE(f.mesh->buildSegmentationEdgeBackRefs(0));
  EXPECT_TRUE(f.mesh->buildSegmentationEdgeToEdgeBackRefs(0));
  for (unsigned t = 0; t < labels.size(); ++t) f.raw->setChartIdx(t, 0, labels[t]);
  return f;
}

std::vector<unsigned> labelsOf(const UVFixture& f) {
  std::vector<unsigned> out;
  for (unsigned t = 0; t < f.raw->triangleSlots(); ++t) out.push_back(f.raw->getChartIdx(t, 0));
  return out;
}

TEST(ConnectedComponents, LabelTable) {
  // Cells 0-1, 3 and 6 hold label 0 (three pieces); cells 2, 4 and 5 hold labels 3 to 6.
  const std::vector<unsigned> strip{0, 0, 0, 0, 3, 3, 0, 0, 4, 4, 5, 6, 0, 0};
  struct Case {
    const char* name;
    // The result is the next unused id: with keep 0 and new from 7, cells 0-1 stay 0, cell 3 gets
    // 7, cell 6 gets 8, and 9 is returned. New ids aren't checked against labels in use, so
    // counting from 3 merges cell 3 with the label of cell 2.
    unsigned firstNewId, keepId, result;
    std::vector<unsigned> labels;
  };
  const Case cases[] = {
      {"keep 0, new from 7", 7, 0, 9, {0, 0, 0, 0, 3, 3, 7, 7, 4, 4, 5, 6, 8, 8}},
      {"keep 3, new from 7: only label 3 is relabelled", 7, 3, 7, strip},
      {"keep none: the whole strip is one piece", 10, kInvalidId, 10, std::vector<unsigned>(14, 0)},
      {"keep 0, new id 0 (= keep): every later piece gets 0", 0, 0, 0, strip},
      {"keep 0, new id 3: later pieces count on from it",
       3,
       0,
       5,
       {0, 0, 0, 0, 3, 3, 3, 3, 4, 4, 5, 6, 4, 4}},
  };
  for (const Case& c : cases) {
    // A fresh strip per case, since the call overwrites the labels.
    UVFixture f = labelledStrip(strip);
    EXPECT_EQ(orb::uv::splitIntoConnectedComponents(f.mesh, f.chart, 0, c.firstNewId, c.keepId), c.result)
        << c.name;
    EXPECT_EQ(labelsOf(f), c.labels) << c.name;
  }
}

TEST(ConnectedComponents, KeepNoneNumbersFromZeroThenFirstNewId) {
  // Three separate strips in one chart.
  auto raw = grid(2, 1);
  for (float y : {5.0f, 10.0f})
    orb::test::addGrid(*raw, 2, 1,
                       [y](unsigned i, unsigned j) { return Vec3f(float(i), float(j) + y, 0.0f); });
  raw->buildNeighborInfo(true, true);
  UVFixture f = uvFixture(raw);
  // The tables are built in the opposite order to labelledStrip; either order works.
  ASSERT_TRUE(f.mesh->buildSegmentationEdgeToEdgeBackRefs(0));
  ASSERT_TRUE(f.mesh->buildSegmentationEdgeBackRefs(0));
  // Without a kept id the first piece gets 0 and only later ones draw from firstNewId: 0, 4, 5,
  // then 6 is returned.
  EXPECT_EQ(orb::uv::splitIntoConnectedComponents(f.mesh, f.chart, 0, 4, kInvalidId), 6u);
  EXPECT_EQ(labelsOf(f), (std::vector<unsigned>{0, 0, 0, 0, 4, 4, 4, 4, 5, 5, 5, 5}));
}

TEST(ConnectedComponents, NoPieceAndMissingTables) {
  UVFixture f = labelledStrip(std::vector<unsigned>(14, 2));
  EXPECT_EQ(orb::uv::splitIntoConnectedComponents(f.mesh, f.chart, 0, 7, 0), 7u) << "no triangle labelled 0";
  auto empty = std::make_shared<Chart>(1, f.mesh, 0);
  // With no id to keep, an empty chart returns 0, not firstNewId, the same value as a missing
  // table.
  EXPECT_EQ(orb::uv::splitIntoConnectedComponents(f.mesh, empty, 0, 7, kInvalidId), 0u);
  f.mesh->deleteSegmentationEdgeToEdgeBackRefs(0);
  EXPECT_EQ(orb::uv::splitIntoConnectedComponents(f.mesh, f.chart, 0, 7, kInvalidId), 0u);
  EXPECT_EQ(labelsOf(f), std::vector<unsigned>(14, 2)) << "nothing relabelled";
}

// ---- splitting ----------------------------------------------------------------------------------------

// Every corner's UV position before the split.
std::vector<orb::math::Vec2<float>> cornerPositions(const UVFixture& f) {
  std::vector<orb::math::Vec2<float>> out;
  // Indexed by corner (3 * triangle + corner), not by UV point, so the lists stay comparable after
  // corners move to copied UV points.
  for (unsigned k = 0; k < f.raw->triangleSlots() * 3; ++k)
    out.push_back(f.mesh->edgeStartUVPointTexCoord(k, 0));
  return out;
}

TEST(SplitChart, HalvesSharingUVPointsGetCopiesInPlace) {
  // A strip of 2 cells: cell 0 keeps index 0, cell 1 gets index 5; they share the UV points on x = 1.
  UVFixture f = uvFixture(grid(2, 1));
  for (unsigned t : {2u, 3u}) f.raw->setChartIdx(t, 0, 5);
  for (unsigned t : {0u, 1u}) f.raw->setChartIdx(t, 0, 0);
  f.chart->principalDirection = Vec3f(0.0f, 1.0f, 0.0f);
  // One pin on the common edge, one only in cell 1 and one only in cell 0, to cover each way a pin
  // can be assigned.
  const unsigned shared = gridId(2, 1, 0), inner = gridId(2, 2, 1), kept = gridId(2, 0, 0);
  ASSERT_TRUE(f.mesh->setUVPointPinned(shared, true, 0));
  ASSERT_TRUE(f.mesh->setUVPointPinned(inner, true, 0));
  ASSERT_TRUE(f.mesh->setUVPointPinned(kept, true, 0));
  // Pins are held twice, as a flag in the mesh and as a set in the chart, and the split must keep
  // both in step.
  f.chart->pinnedUVPoints = {shared, inner, kept};
  const auto before = cornerPositions(f);
  const unsigned uvCount = f.mesh->numUVPoints();

  std::vector<std::shared_ptr<Chart>> out;
  // With true as the last argument the original chart is put first in the list.
  orb::uv::splitChart(f.mesh, f.chart, out, 0, true);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], f.chart);
  EXPECT_EQ(f.chart->id, 0u);
  const Chart& half = *out[1];
  EXPECT_EQ(half.id, 5u);
  EXPECT_EQ(half.triangles, (std::vector<unsigned>{2, 3}));
  EXPECT_EQ(f.chart->triangles, (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(half.principalDirection.y, 1.0f);

  // The common edge x = 1 has two UV points, and only the chart with the larger index gets copies.
  EXPECT_EQ(f.mesh->numUVPoints(), uvCount + 2) << "one copy for each shared UV point";
  EXPECT_EQ(cornerPositions(f), before) << "every corner keeps its position";
  EXPECT_TRUE(f.mesh->validateUVPoints(0));
  for (unsigned t : half.triangles)
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned uv = f.mesh->edgeUVPoint(3 * t + c, 0);
      EXPECT_TRUE(half.uvPoints.count(uv));
      EXPECT_FALSE(f.chart->uvPoints.count(uv)) << "no UV point spans both charts";
    }
  for (unsigned t : f.chart->triangles)
    for (unsigned c = 0; c < 3; ++c) EXPECT_TRUE(f.chart->uvPoints.count(f.mesh->edgeUVPoint(3 * t + c, 0)));
  EXPECT_TRUE(f.chart->uvPoints.count(shared)) << "the smaller index keeps the UV point";

  // Pins: the chart keeps those among its UV points; the new chart has its own and the copy.
  EXPECT_EQ(f.chart->pinnedUVPoints, (std::set<unsigned>{shared, kept}));
  // The copy's id isn't known in advance, so the size and the mesh's pin flags stand in for it.
  ASSERT_EQ(half.pinnedUVPoints.size(), 2u);
  EXPECT_TRUE(half.pinnedUVPoints.count(inner));
  for (unsigned uv : half.pinnedUVPoints) EXPECT_TRUE(f.mesh->isUVPointPinned(uv, 0));
}

TEST(SplitChart, AllIndexZeroOnlyResetsTheIdAndRebuildsTheUVPoints) {
  UVFixture f = uvFixture(grid(3, 2));
  for (unsigned t = 0; t < f.raw->triangleSlots(); ++t) f.raw->setChartIdx(t, 0, 0);
  const std::vector<unsigned> triangles = f.chart->triangles;
  const std::set<unsigned> uvPoints = f.chart->uvPoints;
  // A stray id that no triangle uses; it disappears only if the set is rebuilt from the triangles.
  f.chart->uvPoints.insert(999);
  std::vector<std::shared_ptr<Chart>> out;
  orb::uv::splitChart(f.mesh, f.chart, out, 0, false);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(f.chart->id, 0u);
  EXPECT_EQ(f.chart->triangles, triangles);
  EXPECT_EQ(f.chart->uvPoints, uvPoints);
}

TEST(SplitChart, EveryTriangleInExactlyOneChartWithMatchingIds) {
  UVFixture f = uvFixture(grid(6, 6));
  // Blocks of labels 0, 2, 4, 7 by quadrant; the new charts appear in the order of their first triangle.
  for (unsigned t = 0; t < f.raw->triangleSlots(); ++t) {
    const unsigned cell = t / 2, i = cell % 6, j = cell / 6;
    // Lower left 0, lower right 2, upper left 7, upper right 2 + 2 = 4. Their first triangles are
    // 0, 6, 36 and 42, so 7 comes before 4 and the order isn't by id.
    f.raw->setChartIdx(t, 0, (i < 3 ? 0u : 2u) + (j < 3 ? 0u : (i < 3 ? 7u : 2u)));
  }
  std::vector<std::shared_ptr<Chart>> out;
  orb::uv::splitChart(f.mesh, f.chart, out, 0, true);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1]->id, 2u);
  EXPECT_EQ(out[2]->id, 7u);
  EXPECT_EQ(out[3]->id, 4u);
  std::map<unsigned, unsigned> owner;
  for (const auto& chart : out)
    for (unsigned t : chart->triangles) {
      EXPECT_TRUE(owner.emplace(t, chart->id).second) << "triangle " << t << " twice";
      EXPECT_EQ(f.raw->getChartIdx(t, 0), chart->id);
    }
  // Together with the duplicate check above, a full count proves that no triangle was lost.
  EXPECT_EQ(owner.size(), f.raw->triangleSlots());
  EXPECT_TRUE(f.mesh->validateUVPoints(0));
}

TEST(SplitChart, BadInputChangesNothing) {
  UVFixture f = uvFixture(grid(1, 1));
  std::vector<std::shared_ptr<Chart>> out;
  orb::uv::splitChart(f.mesh, nullptr, out, 0, true);
  orb::uv::splitChart(f.mesh, f.chart, out, 8, true);
  EXPECT_TRUE(out.empty());
  // A split that ran would have reset the id to 0.
  EXPECT_EQ(f.chart->id, 1u);
}

}  // namespace
