#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orbuv/overlap/GenericOverlapResolution.h"
#include "orbuv/overlap/MaxAvgChartSizeOverlapResolution.h"
#include "orbuv/overlap/RestrictedOverlapResolution.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "overlap/resolution_test_support.h"

using namespace orb::test;
using namespace orb::test::overlap;
using orb::uv::GenericOverlapResolution;
using orb::uv::MaxAvgChartSizeOverlapResolution;
using orb::uv::RestrictedOverlapResolution;
using orb::uv::UnwrapProgressReporter;

namespace {

template <class Strategy>
std::shared_ptr<Strategy> resolution(const Prepared& p, unsigned unit = 0,
                                     std::shared_ptr<orb::uv::ChartParametrizationStrategy> s = nullptr) {
  auto r = std::make_shared<Strategy>();
  r->setChartParamStrategy(s ? s : std::make_shared<KeepUVs>());
  r->setRawMesh(p.mesh);
  r->setTextureUnit(unit);
  return r;
}

// Every texture coordinate of the unit at one position.
void collapse(RawMesh& raw, unsigned unit, const Vec2f& at) {
  for (unsigned c = 0; c < raw.texCoordSlots(unit); ++c) raw.texCoord(c, unit) = at;
}

// The faces of each chart of the result, position by position (chart 0 left out).
std::vector<std::set<unsigned>> facesPerChart(const orb::uv::IUVMesh& m, const ChartList& charts) {
  std::vector<std::set<unsigned>> out;
  for (std::size_t k = 1; k < charts.size(); ++k) {
    std::set<unsigned> faces;
    for (unsigned t : charts[k]->triangles) faces.insert(m.getTriangleFaceIdx(t));
    out.push_back(faces);
  }
  return out;
}

// A strip of column UVs u and faces, folded as given, resolved with the UVs kept.
struct Case {
  std::string name;
  std::vector<float> u;
  std::vector<unsigned> faces;
  std::vector<std::set<unsigned>> expected;  // faces of the result charts in order
};

TEST(RestrictedOverlapResolution, SmallerGroupMoves) {
  const std::vector<Case> cases = {
      // A group of 10 triangles folded back over a group of 20: the 10 move.
      {"10 over 20",
       {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1.5f, 3, 4.5f, 6, 7.5f},
       {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 3, 3, 3, 3, 3},
       {{7}, {3}}},
      // Equal groups: the one of the larger group id (the later one) moves.
      {"equal", {5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5}, {2, 2, 2, 2, 2, 9, 9, 9, 9, 9}, {{2}, {9}}},
      // A small group spanning two others that lie apart: it moves once; the two it joined come
      // apart as pieces of their own.
      {"one over two", {12, 10, 8, 6, 20, 18.5f, 17, 15.5f, 14}, {1, 1, 1, 5, 8, 8, 8, 8}, {{1}, {5}, {8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p = prepare(faceStrip(c.u, c.faces));
    ASSERT_EQ(p.charts.size(), 2u);
    const std::vector<unsigned> input = trianglesOf(p.charts);
    ASSERT_GT(countOverlaps(*p.mesh, input, 0), 0u);
    auto r = resolution<RestrictedOverlapResolution>(p);
    EXPECT_EQ(r->apply(p.charts, {}, nullptr), 0);
    EXPECT_EQ(facesPerChart(*p.mesh, r->getNewCharts()), c.expected);
    expectValidResult(*p.mesh, 0, input, r->getNewCharts());
    EXPECT_EQ(r->getNewCharts()[1], p.charts[1]);
    EXPECT_FALSE(p.mesh->hasTriangleGroupIdArray());
    EXPECT_FALSE(p.mesh->hasSegmentationEdges(0));
  }
}

// The unit-0 UV points of the chart's triangles lie where unit 4 puts their corners.
void expectReferenceLayout(const orb::uv::IUVMesh& m, const orb::uv::Chart& c) {
  for (unsigned t : c.triangles)
    for (unsigned k = 0; k < 3; ++k) {
      const Vec2f& uv = m.edgeStartUVPointTexCoord(3 * t + k, 0);
      const Vec2f& g = m.texCoord(m.texCoordTriIndices(t, 4)[k], 4);
      EXPECT_EQ(uv.x, g.x) << "triangle " << t;
      EXPECT_EQ(uv.y, g.y) << "triangle " << t;
    }
}

TEST(RestrictedOverlapResolution, CollapsedChartGivesOneChartPerFaceWithReferenceUVs) {
  auto raw = faceStrip(std::vector<float>(9, 0.0f), {4, 4, 6, 6, 6, 1, 1, 9});
  collapse(*raw, 0, Vec2f(0.5f, 0.5f));
  // A seam in unit 4 inside face 6: the second triangle of column 3 has a corner of its own.
  Vec3u corners = raw->texCoordTriIndices(7, 4);
  const unsigned moved = raw->addTexCoord(raw->texCoord(corners[1], 4) + Vec2f(0.0f, 0.25f), 4);
  corners[1] = moved;
  raw->setTexCoordIndices(7, corners, 4);
  Prepared p = prepare(raw);
  const std::vector<unsigned> input = trianglesOf(p.charts);
  auto r = resolution<RestrictedOverlapResolution>(p);
  EXPECT_EQ(r->apply(p.charts, {}, nullptr), 0);
  const ChartList& out = r->getNewCharts();
  // The last group stays in the input chart; the others follow in their order.
  EXPECT_EQ(facesPerChart(*p.mesh, out), (std::vector<std::set<unsigned>>{{9}, {4}, {6}, {1}}));
  expectValidResult(*p.mesh, 0, input, out);
  for (std::size_t k = 1; k < out.size(); ++k) expectReferenceLayout(*p.mesh, *out[k]);
  // The mesh point on the seam has two UV points in face 6's chart.
  const orb::uv::Chart& face6 = *out[3];
  const unsigned point = p.mesh->triangle(7)[1];
  std::set<unsigned> uvOfPoint;
  for (unsigned t : face6.triangles)
    for (unsigned k = 0; k < 3; ++k)
      if (p.mesh->triangle(t)[k] == point) uvOfPoint.insert(p.mesh->edgeUVPoint(3 * t + k, 0));
  EXPECT_EQ(uvOfPoint.size(), 2u);
}

TEST(RestrictedOverlapResolution, SelfOverlappingFaceTakesTheReferenceLayout) {
  // One face folded over itself, and the same without a face-index array.
  for (bool faces : {true, false}) {
    SCOPED_TRACE(faces);
    auto raw = faceStrip({0, 1, 2, 3, 2.5f, 1.5f, 0.5f}, {3, 3, 3, 3, 3, 3});
    if (!faces) raw->deleteTriangleFaceIdxArray();
    Prepared p = prepare(raw);
    const std::vector<unsigned> input = trianglesOf(p.charts);
    auto r = resolution<RestrictedOverlapResolution>(p, 0, std::make_shared<KeepUVs>());
    EXPECT_EQ(r->apply(p.charts, {}, nullptr), 0);
    expectValidResult(*p.mesh, 0, input, r->getNewCharts());
    ASSERT_EQ(r->getNewCharts().size(), 2u);
    expectReferenceLayout(*p.mesh, *r->getNewCharts()[1]);
  }
}

TEST(RestrictedOverlapResolution, WithoutReferenceUVsOrOnUnitFourItself) {
  // No unit 4: a collapsed chart is split by faces and keeps its re-flattened (collapsed) UVs.
  {
    auto raw = faceStrip(std::vector<float>(5, 0.0f), {1, 1, 2, 2});
    collapse(*raw, 0, Vec2f(0.25f, 0.25f));
    raw->deleteTexCoords(4);
    Prepared p = prepare(raw);
    const std::vector<unsigned> input = trianglesOf(p.charts);
    auto r = resolution<RestrictedOverlapResolution>(p);
    EXPECT_EQ(r->apply(p.charts, {}, nullptr), 0);
    EXPECT_EQ(r->getNewCharts().size(), 3u);
    expectValidResult(*p.mesh, 0, input, r->getNewCharts(), true);
  }
  // Resolving unit 4 itself: the positions are read before they are written; no unset position
  // survives.
  {
    auto raw = faceStrip({0, 1, 2, 3, 2.5f, 1.5f, 0.5f}, {3, 3, 3, 5, 5, 5});
    std::vector<Vec3u> tris;
    for (unsigned t : raw->triangles()) tris.push_back(raw->triangle(t));
    std::vector<Vec2f> folded;
    for (unsigned j = 0; j <= 1; ++j)
      for (float x : {0.0f, 1.0f, 2.0f, 3.0f, 2.5f, 1.5f, 0.5f}) folded.push_back(Vec2f(x, float(j)));
    raw->deleteTexCoords(4);
    setUVs(*raw, 4, folded, tris);
    Prepared p = prepare(raw, 4);
    const std::vector<unsigned> input = trianglesOf(p.charts);
    auto r = resolution<RestrictedOverlapResolution>(p, 4);
    EXPECT_EQ(r->apply(p.charts, {}, nullptr), 0);
    expectValidResult(*p.mesh, 4, input, r->getNewCharts(), true);
  }
}

TEST(RestrictedOverlapResolution, CancelKeepsEveryTriangleInOneListedChart) {
  const std::vector<float> u = {12, 10, 8, 6, 20, 18.5f, 17, 15.5f, 14};
  const std::vector<unsigned> faces = {1, 1, 1, 5, 8, 8, 8, 8};
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    Prepared p = prepare(faceStrip(u, faces));
    const std::vector<unsigned> input = trianglesOf(p.charts);
    auto r = resolution<RestrictedOverlapResolution>(p);
    int asks = 0;
    auto reporter = std::make_shared<UnwrapProgressReporter>();
    reporter->cancelCallback = [&asks, n] { return ++asks >= n; };
    const int result = r->apply(p.charts, {}, reporter);
    EXPECT_TRUE(result == 0 || result == RestrictedOverlapResolution::kCancelled);
    expectValidResult(*p.mesh, 0, input, r->getNewCharts(), true);
  }
}

TEST(RestrictedOverlapResolution, CopyLeavesTheUnitUnset) {
  auto keep = std::make_shared<KeepUVs>();
  RestrictedOverlapResolution r;
  r.setTextureUnit(2);
  r.setChartParamStrategy(keep);
  EXPECT_EQ(keep->getTextureUnit(), 2u);
  auto copy = std::dynamic_pointer_cast<RestrictedOverlapResolution>(r.clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getTextureUnit(), 0xFFFFFFFFu);
  EXPECT_TRUE(std::dynamic_pointer_cast<KeepUVs>(copy->getChartParamStrategy()));
  EXPECT_NE(copy->getChartParamStrategy(), keep);
  EXPECT_EQ(r.getNumStepsEstimate(nullptr), 4u);
}

// ---- the generic resolution ------------------------------------------------------------------

TEST(GenericOverlapResolution, ChoosesByFacesAndReferenceUnit) {
  auto withFaces = faceStrip({0, 1, 2, 3}, {1, 2, 3});
  auto withoutFaces = faceStrip({0, 1, 2, 3}, {1, 2, 3});
  withoutFaces->deleteTriangleFaceIdxArray();
  auto withoutUnit4 = faceStrip({0, 1, 2, 3}, {1, 2, 3});
  withoutUnit4->deleteTexCoords(4);
  struct Row {
    std::shared_ptr<RawMesh> raw;
    unsigned unit;
    bool restricted;
  };
  for (const Row& row : {Row{withFaces, 0, true}, Row{withoutFaces, 0, false}, Row{withoutUnit4, 0, false},
                         Row{withFaces, 4, false}}) {
    GenericOverlapResolution g;
    auto mesh = wrap(row.raw);
    g.setRawMesh(mesh);
    g.setTextureUnit(row.unit);
    ASSERT_TRUE(g.getCurrentStrategy());
    EXPECT_EQ(g.getCurrentStrategy() == g.getRestrictedStrategy(), row.restricted) << row.unit;
    EXPECT_EQ(g.getCurrentStrategy()->getRawMesh(), mesh);
  }
}

TEST(GenericOverlapResolution, BeforeAMeshNothingHappens) {
  GenericOverlapResolution g;
  g.setTextureUnit(0);
  Prepared p = prepare(fanMesh(8));
  EXPECT_EQ(g.apply(p.charts, {}, nullptr), 0);
  EXPECT_EQ(g.apply(p.charts[1], nullptr), 0);
  EXPECT_TRUE(g.getNewCharts().empty());
  EXPECT_FALSE(g.getCurrentStrategy());
  EXPECT_EQ(g.getNumStepsEstimate(nullptr), 1u);
}

TEST(GenericOverlapResolution, DelegatesTheRunAndSharesTheParametrization) {
  auto keep = std::make_shared<KeepUVs>();
  // A collapsed chart with faces: the restricted strategy splits it by faces, the max-average one
  // sees no overlap among degenerate triangles.
  for (unsigned unit : {0u, 4u}) {
    auto raw = faceStrip(std::vector<float>(5, 0.0f), {1, 1, 2, 2});
    collapse(*raw, unit, Vec2f(0.5f, 0.5f));
    Prepared p = prepare(raw, unit);
    GenericOverlapResolution g;
    g.setChartParamStrategy(keep);
    EXPECT_EQ(g.getMaxAvgStrategy()->getChartParamStrategy(), keep);
    EXPECT_EQ(g.getRestrictedStrategy()->getChartParamStrategy(), keep);
    g.setRawMesh(p.mesh);
    g.setTextureUnit(unit);
    EXPECT_EQ(g.apply(p.charts, {}, nullptr), 0);
    EXPECT_EQ(g.getNewCharts().size(), unit == 0 ? 3u : 2u) << unit;
    auto copy = std::dynamic_pointer_cast<GenericOverlapResolution>(g.clone());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->getCurrentStrategy());
    EXPECT_EQ(copy->getTextureUnit(), 0xFFFFFFFFu);
    EXPECT_NE(copy->getRestrictedStrategy(), g.getRestrictedStrategy());
    EXPECT_TRUE(copy->getNewCharts().empty());
  }
}

}  // namespace
