/*
 * Runs the overlap resolution on small folded meshes and checks that the charts it hands back are
 * complete, correctly numbered and, unless a chart is fixed or the run is cancelled, free of UV
 * overlaps. A test prepares a mesh with its charts, records what must survive, wires up a
 * resolution through the shared helper, calls apply and then reads getNewCharts. Snapshots have to
 * be taken before apply, because a run changes the mesh and reuses input chart objects in its
 * result. Other tests cover absent meshes, clones, single-chart calls and cancelling.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orbuv/overlap/MaxAvgChartSizeOverlapResolution.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "overlap/resolution_test_support.h"

using namespace orb::test;
using namespace orb::test::overlap;
using orb::uv::MaxAvgChartSizeOverlapResolution;
using orb::uv::UnwrapProgressReporter;

namespace {

// make is a function rather than a finished mesh, so that every pass of a test starts from a mesh
// no earlier run has split.
struct Folded {
  std::string name;
  std::function<std::shared_ptr<RawMesh>()> make;
};

const std::vector<Folded>& foldedMeshes() {
  static const std::vector<Folded> table = {
      {"fan7", [] { return fanMesh(7); }},       {"fan8", [] { return fanMesh(8); }},
      {"fan9", [] { return fanMesh(9); }},       {"helicoid", [] { return helicoid(96, 4, 2.0); }},
      {"mushroom", [] { return mushroom(24); }},
  };
  return table;
}

// The mesh and the unit are set with the strategy already in place; CloneAndStrategyForwarding
// covers the opposite order. The strategy may be null.
std::shared_ptr<MaxAvgChartSizeOverlapResolution> resolution(
    const Prepared& p, std::shared_ptr<orb::uv::ChartParametrizationStrategy> s) {
  auto r = std::make_shared<MaxAvgChartSizeOverlapResolution>();
  r->setChartParamStrategy(std::move(s));
  r->setRawMesh(p.mesh);
  r->setTextureUnit(0);
  return r;
}

TEST(MaxAvgChartSizeOverlapResolution, FoldedChartsComeOutOverlapFree) {
  for (const Folded& f : foldedMeshes())
    for (bool unfold : {false, true}) {
      SCOPED_TRACE(f.name + (unfold ? " unfolded" : " kept"));
      Prepared p = prepare(f.make());
      // Two entries are the empty chart 0 and one real chart, so a result of more than two entries
      // proves that this chart was split.
      ASSERT_EQ(p.charts.size(), 2u);
      const std::vector<unsigned> input = trianglesOf(p.charts);
      ASSERT_GT(countOverlaps(*p.mesh, input, 0), 0u);
      std::shared_ptr<orb::uv::ChartParametrizationStrategy> param;
      if (unfold)
        param = std::make_shared<Unfold>();
      else
        param = std::make_shared<KeepUVs>();
      auto r = resolution(p, param);
      EXPECT_EQ(r->apply(p.charts, {}, nullptr), 0);
      const ChartList& out = r->getNewCharts();
      EXPECT_GT(out.size(), 2u);
      expectValidResult(*p.mesh, 0, input, out);
      // The working arrays are gone.
      EXPECT_FALSE(p.mesh->hasGeodesicDistances(0));
      EXPECT_FALSE(p.mesh->hasTriangleFeatureDistances(0));
      EXPECT_FALSE(p.mesh->hasSegmentationEdges(0));
      EXPECT_FALSE(p.mesh->hasSegmentationEdgeBackRefs(0));
      EXPECT_FALSE(p.mesh->hasSegmentationEdgeToEdgeBackRefs(0));
    }
}

// Five fan triangles do not reach round to the first one, so there is nothing to split. The result
// must hold the same chart object, not a copy, with its UVs and UV points unchanged, and the
// strategy's call counter must stay at 0.
TEST(MaxAvgChartSizeOverlapResolution, ConeBelowAFullTurnIsLeftAlone) {
  Prepared p = prepare(fanMesh(5));
  const auto before = cornerUVs(*p.mesh, p.charts[1]->triangles, 0);
  const auto uvPoints = p.charts[1]->uvPoints;
  auto keep = std::make_shared<KeepUVs>();
  auto r = resolution(p, keep);
  EXPECT_EQ(r->apply(p.charts, {}, nullptr), 0);
  ASSERT_EQ(r->getNewCharts().size(), 2u);
  EXPECT_EQ(r->getNewCharts()[1], p.charts[1]);
  EXPECT_EQ(cornerUVs(*p.mesh, p.charts[1]->triangles, 0), before);
  EXPECT_EQ(p.charts[1]->uvPoints, uvPoints);
  EXPECT_EQ(keep->calls, 0);
}

// Three UV islands: a folded fan, a flat one and a fixed folded one.
Prepared threeIslands(unsigned fixedFanSize = 8) {
  std::vector<Vec3f> pts;
  std::vector<Vec2f> uvs;
  std::vector<Vec3u> tris;
  auto addFan = [&](unsigned n, float dx) {
    auto f = fanMesh(n);
    // A fan's faces index its own points from 0; base moves them behind the points collected so
    // far. With 10 points present, face (0, 1, 2) becomes (10, 11, 12).
    const unsigned base = unsigned(pts.size());
    for (unsigned p = 0; p < f->pointSlots(); ++p) {
      pts.push_back(f->point(p) + Vec3f(dx, 0, 0));
      uvs.push_back(f->texCoord(p, 0) + Vec2f(dx, 0));
    }
    for (unsigned t : f->triangles()) tris.push_back(f->triangle(t) + Vec3u(base, base, base));
  };
  // The order fixes the chart ids the tests rely on: 1 is the folded fan, 2 the flat one and 3 the
  // last fan. Steps of 10 in space and in UV keep the islands apart.
  addFan(8, 0.0f);
  addFan(4, 10.0f);
  addFan(fixedFanSize, 20.0f);
  return prepare(meshWithUVs(pts, tris, uvs));
}

TEST(MaxAvgChartSizeOverlapResolution, FixedAndOverlapFreeChartsStayAsTheyWere) {
  Prepared p = threeIslands();
  ASSERT_EQ(p.charts.size(), 4u);
  const auto flat = p.charts[2], fixed = p.charts[3];
  const auto flatUVs = cornerUVs(*p.mesh, flat->triangles, 0),
             fixedUVs = cornerUVs(*p.mesh, fixed->triangles, 0);
  const auto flatPoints = flat->uvPoints, fixedPoints = fixed->uvPoints;
  const std::vector<unsigned> input = trianglesOf(p.charts);
  auto r = resolution(p, std::make_shared<Unfold>());
  // The second argument lists the ids of the charts to leave alone. Chart 3 is itself a folded
  // fan, so its unchanged state is owed to this list and not to a lack of overlaps.
  EXPECT_EQ(r->apply(p.charts, {fixed->id}, nullptr), 0);
  const ChartList& out = r->getNewCharts();
  // [0, the pieces of the fan with the pieces split off after it, the flat chart, the fixed chart]
  ASSERT_GE(out.size(), 5u);
  EXPECT_EQ(out[out.size() - 2], flat);
  EXPECT_EQ(out.back(), fixed);
  EXPECT_EQ(cornerUVs(*p.mesh, flat->triangles, 0), flatUVs);
  EXPECT_EQ(cornerUVs(*p.mesh, fixed->triangles, 0), fixedUVs);
  EXPECT_EQ(flat->uvPoints, flatPoints);
  EXPECT_EQ(fixed->uvPoints, fixedPoints);
  // The fixed chart still overlaps; every other chart is free of overlaps.
  ChartList others(out.begin(), out.end() - 1);
  // Without its last chart the list still has ids equal to positions, so the strict check applies.
  // The expected triangles come from the shortened list, as the fixed ones would otherwise count
  // as lost.
  expectValidResult(*p.mesh, 0, trianglesOf(others), others);
  EXPECT_GT(countOverlaps(*p.mesh, fixed->triangles, 0), 0u);
  expectValidResult(*p.mesh, 0, input, out, true);
}

TEST(MaxAvgChartSizeOverlapResolution, OnePairGrowsTwoRegionsAndTheLargerStays) {
  // An open fan of 7: only triangles 0 and 6 overlap (they coincide).
  Prepared p = prepare(fanMesh(7));
  const std::vector<unsigned> input = trianglesOf(p.charts);
  auto r = resolution(p, std::make_shared<KeepUVs>());
  EXPECT_EQ(r->apply(p.charts, {}, nullptr), 0);
  const ChartList& out = r->getNewCharts();
  ASSERT_EQ(out.size(), 3u);
  // Two regions: around triangle 0 and around triangle 6; the input chart keeps the larger one.
  EXPECT_GE(out[1]->triangles.size(), out[2]->triangles.size());
  EXPECT_EQ(out[1], p.charts[1]);
  std::set<unsigned> first(out[1]->triangles.begin(), out[1]->triangles.end());
  // In a set count gives 0 or 1, so unequal values mean that exactly one of the two coinciding
  // triangles is in the first chart.
  EXPECT_NE(first.count(0), first.count(6));
  expectValidResult(*p.mesh, 0, input, out);
}

TEST(MaxAvgChartSizeOverlapResolution, EmptyInputsNoMeshAndBadUnits) {
  MaxAvgChartSizeOverlapResolution r;
  int calls = 0;
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  reporter->stepCallback = [&](unsigned) { ++calls; };
  EXPECT_EQ(r.apply(ChartList{}, {}, reporter), 0);
  auto chart = std::make_shared<orb::uv::Chart>(1, nullptr, 0);
  chart->triangles = {0, 1};
  EXPECT_EQ(r.apply(ChartList{chart}, {}, reporter), 0);  // no mesh
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(r.apply(chart, nullptr), 0);

  Prepared p = prepare(fanMesh(8));
  for (unsigned unit : {1u, 8u}) {
    auto s = resolution(p, std::make_shared<KeepUVs>());
    s->setTextureUnit(unit);
    EXPECT_EQ(s->apply(p.charts, {}, nullptr), 0);
    ASSERT_EQ(s->getNewCharts().size(), 2u) << unit;
  }
  // Charts without triangles are dropped and the result starts with chart 0.
  Prepared q = prepare(fanMesh(8));
  // Id 7 matches no position in the list, and the chart sits in the middle: the charts behind it
  // must come out numbered without a gap.
  auto empty = std::make_shared<orb::uv::Chart>(7, q.mesh, 0);
  ChartList withEmpty = {q.charts[0], empty, q.charts[1]};
  const std::vector<unsigned> input = trianglesOf(q.charts);
  auto s = resolution(q, nullptr);
  EXPECT_EQ(s->apply(withEmpty, {}, nullptr), 0);
  expectValidResult(*q.mesh, 0, input, s->getNewCharts());
  // A later run without triangles hands back its input, not the charts of the run before.
  const ChartList onlyEmpty = {empty};
  EXPECT_EQ(s->apply(onlyEmpty, {}, nullptr), 0);
  EXPECT_EQ(s->getNewCharts(), onlyEmpty);
}

// A reporter that reports a cancel from its n-th cancel check on.
std::shared_ptr<UnwrapProgressReporter> cancelAfter(int n, int& asks) {
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  // asks is held by reference and must outlive the reporter; n is copied. For n = 3 the answers
  // are no, no, then yes from there on. With 1 << 30 the limit is not reached and the reporter
  // merely counts.
  reporter->cancelCallback = [&asks, n] { return ++asks >= n; };
  return reporter;
}

TEST(MaxAvgChartSizeOverlapResolution, CancelKeepsEveryTriangleInOneListedChart) {
  // Count the cancel checks of a whole run, then cancel at each of them in turn.
  int total = 0;
  {
    Prepared p = threeIslands(9);
    auto r = resolution(p, std::make_shared<Unfold>());
    EXPECT_EQ(r->apply(p.charts, {}, cancelAfter(1 << 30, total)), 0);
  }
  ASSERT_GT(total, 5);
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    Prepared p = threeIslands(9);
    const std::vector<unsigned> input = trianglesOf(p.charts);
    auto r = resolution(p, std::make_shared<Unfold>());
    int asks = 0;
    // This holds up to n = total only if a run on a freshly prepared mesh repeats the same cancel
    // checks, so the loop also relies on the resolution being deterministic.
    EXPECT_EQ(r->apply(p.charts, {}, cancelAfter(n, asks)), MaxAvgChartSizeOverlapResolution::kCancelled);
    // A cancelled run may leave folded charts unsplit, hence overlaps are allowed, but ids, UV
    // points and triangle ownership must be consistent wherever it stops.
    expectValidResult(*p.mesh, 0, input, r->getNewCharts(), true);
    if (n == 1) {
      EXPECT_EQ(r->getNewCharts().size(), 4u);  // the first check: nothing split
    }
  }
}

TEST(MaxAvgChartSizeOverlapResolution, CloneAndStrategyForwarding) {
  auto keep = std::make_shared<KeepUVs>();
  MaxAvgChartSizeOverlapResolution r;
  Prepared p = prepare(fanMesh(8));
  r.setRawMesh(p.mesh);
  r.setTextureUnit(0);
  r.setChartParamStrategy(keep);  // set last: gets the stored mesh and unit
  EXPECT_EQ(keep->getRawMesh(), p.mesh);
  EXPECT_EQ(keep->getTextureUnit(), 0u);
  auto copy = std::dynamic_pointer_cast<MaxAvgChartSizeOverlapResolution>(r.clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getTextureUnit(), 0u);
  // The clone takes over the unit but neither the mesh nor any results, and it gets a separate
  // strategy object of the same type.
  EXPECT_FALSE(copy->getRawMesh());
  EXPECT_NE(copy->getChartParamStrategy(), keep);
  EXPECT_TRUE(std::dynamic_pointer_cast<KeepUVs>(copy->getChartParamStrategy()));
  EXPECT_TRUE(copy->getNewCharts().empty());
  EXPECT_EQ(r.getNumStepsEstimate(p.mesh), 4u);
}

TEST(MaxAvgChartSizeOverlapResolution, OneChartAppliedDirectlyMakesItsOwnArrays) {
  Prepared p = prepare(helicoid(48, 3, 2.0));
  auto r = resolution(p, std::make_shared<KeepUVs>());
  EXPECT_EQ(r->apply(p.charts[1], nullptr), 0);
  const ChartList& out = r->getNewCharts();
  ASSERT_GT(out.size(), 1u);
  // Applied to a single chart, the result has no empty chart 0 in front. The input chart comes
  // first, so expectValidResult does not fit and the loop checks by hand.
  EXPECT_EQ(out[0], p.charts[1]);
  std::size_t total = 0;
  for (const auto& c : out) {
    total += c->triangles.size();
    EXPECT_EQ(countOverlaps(*p.mesh, c->triangles, 0), 0u);
  }
  // Two triangles per grid cell: 48 * 3 * 2 = 288. A lost or doubled triangle would change the
  // sum.
  EXPECT_EQ(total, 48u * 3u * 2u);
  EXPECT_FALSE(p.mesh->hasGeodesicDistances(0));
  EXPECT_FALSE(p.mesh->hasSegmentationEdges(0));
}

}  // namespace
