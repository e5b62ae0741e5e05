// The strategy base classes: what a copy keeps, the parametrization of a chart list, the merging
// base's bookkeeping and the layout and normalisation setters.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/Strategies.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"

using namespace orb::uv;

namespace {

// The bases are exercised through bare subclasses like this one. Their clone() copy-constructs the
// derived object, so whatever a clone has lost or kept was decided by the base's copy constructor.
// The overrides return fixed values or record what they were given, and the tests then read the
// state back through the base's getters.
struct Seg : SegmentationStrategy {
  std::shared_ptr<SegmentationStrategy> clone() const override { return std::make_shared<Seg>(*this); }
  unsigned apply(const std::set<unsigned>&, std::shared_ptr<UnwrapProgressReporter>) override { return 0; }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 0; }
  // Call this after setRawMesh and setTextureUnit, because the chart is built from both members.
  // It gives the two per-run results content, so that an empty result in a clone shows that
  // copying dropped it.
  void fill() {
    segmentation.push_back(std::make_shared<Chart>(0, mesh, textureUnit));
    cutEdgeToMergeIds = {1, 2};
  }
};

// Overriding the single-chart apply hides the base's list overload by name. The using-declaration
// brings it back, so param.apply(charts, reporter) compiles and runs the base's loop, which calls
// back into this override.
struct Param : ChartParametrizationStrategy {
  using ChartParametrizationStrategy::apply;
  std::shared_ptr<ChartParametrizationStrategy> clone() const override {
    return std::make_shared<Param>(*this);
  }
  unsigned apply(std::shared_ptr<Chart> chart, std::shared_ptr<UnwrapProgressReporter>) override {
    visited.push_back(chart->id);
    // Results are looked up by chart id, not by order of visit. An id past the end of the vector
    // yields 0, so a test that leaves results empty gets 0 for any chart.
    return chart->id < results.size() ? results[chart->id] : 0;
  }
  // The mesh argument is ignored, so the estimate also works when no mesh was set. The list tests
  // rely on that.
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return perChart; }
  std::vector<unsigned> results;
  std::vector<unsigned> visited;
  std::uint64_t perChart = 3;
};

struct Overlap : OverlapResolutionStrategy {
  int apply(const ChartList& charts, const std::set<unsigned>&,
            std::shared_ptr<UnwrapProgressReporter>) override {
    // Keeps the input list as the result, which gives the copy test a non-empty newCharts to lose.
    newCharts = charts;
    return 0;
  }
  int apply(std::shared_ptr<Chart>, std::shared_ptr<UnwrapProgressReporter>) override { return 0; }
  void setChartParamStrategy(std::shared_ptr<ChartParametrizationStrategy>) override {}
  std::shared_ptr<OverlapResolutionStrategy> clone() const override {
    return std::make_shared<Overlap>(*this);
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 0; }
};

struct Merger : ChartMergingStrategy {
  std::shared_ptr<ChartMergingStrategy> clone() const override { return std::make_shared<Merger>(*this); }
  // Stands in for the merging step that merge() calls once the charts are built. It records the
  // state at that moment, because merge() may have changed the mesh again by the time it returns.
  // The mesh is dereferenced, so the hook must not be reached without one.
  unsigned mergeCharts(ChartList& charts) override {
    ++calls;
    seenCharts = charts.size();
    pointFeaturesDuringMerge = mesh->hasPointFeatures();
    // An arbitrary value that differs from the 1 merge() returns without charts, so a test can
    // tell whether the result came from this hook.
    return 7;
  }
  int calls = 0;
  std::size_t seenCharts = 0;
  bool pointFeaturesDuringMerge = false;
};

struct Scaling : ScalingStrategy {
  std::shared_ptr<ScalingStrategy> clone() const override { return std::make_shared<Scaling>(*this); }
  void setFixedChartIds(const std::set<unsigned>&) override {}
  bool apply(const ChartList&) override { return true; }
};

struct Align : ChartAlignmentStrategy {
  std::shared_ptr<ChartAlignmentStrategy> clone() const override { return std::make_shared<Align>(*this); }
  void setFixedChartIds(const std::set<unsigned>&) override {}
  void setFixedChartIds(const std::vector<unsigned>&) override {}
  unsigned computePrincipalAxis(ChartList&, std::shared_ptr<UnwrapProgressReporter>) override { return 0; }
  unsigned rotateCharts(ChartList&, std::shared_ptr<UnwrapProgressReporter>) override { return 0; }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 0; }
};

struct Layout : ChartLayoutStrategy {
  std::shared_ptr<ChartLayoutStrategy> clone() const override { return std::make_shared<Layout>(*this); }
  // Returns a reference to the base's own member, so a resolution that was copied or set can be
  // read through a plain ChartLayoutStrategy pointer.
  const std::pair<unsigned, unsigned>& getResultResolution() const override { return targetResolution; }
  unsigned layout(ChartList&, std::shared_ptr<UnwrapProgressReporter>) override { return 0; }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 0; }
};

struct Normalizer : AtlasNormalizationStrategy {
  std::shared_ptr<AtlasNormalizationStrategy> clone() const override {
    return std::make_shared<Normalizer>(*this);
  }
  bool apply(const ChartList&) override { return true; }
};

// A reporter that records the range it is given and the share of every child it hands out.
struct RecordingReporter : UnwrapProgressReporter {
  // Records first and then forwards, so the reporter still behaves like a real one for the code
  // under test.
  void setRange(unsigned n) override {
    ranges.push_back(n);
    UnwrapProgressReporter::setRange(n);
  }
  std::shared_ptr<UnwrapProgressReporter> createChildProgressReporter(double share, bool internal) override {
    shares.push_back(share);
    internals.push_back(internal);
    // The child comes from the base class, so it is a plain reporter: shares requested further
    // down the tree are not recorded here.
    return UnwrapProgressReporter::createChildProgressReporter(share, internal);
  }
  std::vector<unsigned> ranges;
  std::vector<double> shares;
  std::vector<bool> internals;
};

// A mesh of n separate triangles, each its own chart 1..n of unit 0.
std::shared_ptr<UVMesh> separateTriangles(unsigned n) {
  auto mesh = std::make_shared<UVMesh>();
  for (unsigned i = 0; i < n; ++i) {
    // Triangle i spans x = 2i to 2i + 1 and has three points of its own, so neighbouring triangles
    // share neither a point nor an edge. For n = 3 they start at x = 0, 2 and 4.
    const float x = 2.0f * i;
    const unsigned a = mesh->addPoint({x, 0, 0}), b = mesh->addPoint({x + 1, 0, 0}),
                   c = mesh->addPoint({x, 1, 0});
    mesh->addTriangle(a, b, c);
  }
  mesh->buildNeighborInfo();
  mesh->createChartIdxArray(0);
  // Ids start at 1 and leave 0 without triangles; a chart list indexed by id therefore has n + 1
  // entries, the first one empty.
  for (unsigned t = 0; t < n; ++t) mesh->setChartIdx(t, 0, t + 1);
  return mesh;
}

// Only the number of triangles matters to the callers. The indices 0..count-1 refer to no mesh,
// and the chart's mesh is null, so such a chart must not be given to code that reads geometry.
std::shared_ptr<Chart> chartWithTriangles(unsigned id, unsigned count) {
  auto chart = std::make_shared<Chart>(id, nullptr, 0);
  for (unsigned i = 0; i < count; ++i) chart->triangles.push_back(i);
  return chart;
}

}  // namespace

// What a copy of each base keeps: the unit for segmentation, overlap, scaling and alignment; nothing
// for parametrization and merging; never the mesh or per-run results.
TEST(StrategyBases, CopyKeepsUnitOnlyWhereItShould) {
  struct Case {
    std::string name;
    unsigned expectedUnit;
    // The lambda builds a strategy, fills it, copies it and reports on the copy. Checks that apply
    // to one base alone sit inside its lambda, while the unit and the mesh are compared in the
    // shared loop.
    std::function<std::pair<unsigned, bool>(std::shared_ptr<IUVMesh>)> copyOf;  // (unit, mesh empty)
  };
  const std::vector<Case> cases = {
      {"segmentation", 3,
       [](std::shared_ptr<IUVMesh> m) {
         Seg s;
         s.setRawMesh(m);
         // A non-zero unit, so a copy that fell back to 0 would not pass for one that kept its
         // unit.
         s.setTextureUnit(3);
         s.fill();
         auto c = std::static_pointer_cast<Seg>(s.clone());
         EXPECT_TRUE(c->getSegmentation().empty());
         EXPECT_TRUE(c->getCutEdgeToMergeIds().empty());
         return std::make_pair(c->getTextureUnit(), c->getRawMesh() == nullptr);
       }},
      {"parametrization", kInvalidId,
       [](std::shared_ptr<IUVMesh> m) {
         Param s;
         s.setRawMesh(m);
         s.setTextureUnit(3);
         auto c = s.clone();
         return std::make_pair(c->getTextureUnit(), c->getRawMesh() == nullptr);
       }},
      {"overlap", 3,
       [](std::shared_ptr<IUVMesh> m) {
         Overlap s;
         s.setRawMesh(m);
         s.setTextureUnit(3);
         // Fills newCharts through the double's apply, so the emptiness checked on the clone is
         // not just the initial state.
         s.apply(ChartList{std::make_shared<Chart>(0, m, 3)}, {}, nullptr);
         auto c = s.clone();
         EXPECT_TRUE(c->getNewCharts().empty());
         return std::make_pair(c->getTextureUnit(), c->getRawMesh() == nullptr);
       }},
      {"merging", kInvalidId,
       [](std::shared_ptr<IUVMesh> m) {
         Merger s;
         s.setRawMeshAndTexUnit(m, 3);
         s.setCutEdgeToMergeIds({4, 5});
         s.setValidMergeEdges({0});
         auto c = std::static_pointer_cast<Merger>(s.clone());
         // Tests the size, not the number of set bits: the copy has no bit field at all until it
         // is given a mesh of its own.
         EXPECT_EQ(c->getFixedCharts().size(), 0u);
         EXPECT_EQ(c->getValidMergeEdges().size(), 0u);
         EXPECT_TRUE(c->getCutEdgeToMergeIds().empty());
         return std::make_pair(c->getTextureUnit(), c->getRawMesh() == nullptr);
       }},
      {"scaling", 3,
       [](std::shared_ptr<IUVMesh> m) {
         Scaling s;
         s.setRawMesh(m);
         s.setTextureUnit(3);
         auto c = s.clone();
         return std::make_pair(c->getTextureUnit(), c->getRawMesh() == nullptr);
       }},
      {"alignment", 3,
       [](std::shared_ptr<IUVMesh> m) {
         Align s;
         s.setRawMesh(m);
         s.setTextureUnit(3);
         auto c = s.clone();
         return std::make_pair(c->getTextureUnit(), c->getRawMesh() == nullptr);
       }},
  };
  // One mesh serves every case. The strategies only hold a pointer to it, and a copy that kept
  // this pointer would fail the meshEmpty check.
  auto mesh = separateTriangles(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [unit, meshEmpty] = c.copyOf(mesh);
    EXPECT_EQ(unit, c.expectedUnit);
    EXPECT_TRUE(meshEmpty);
  }
}

TEST(StrategyBases, DefaultsHoldNoUnit) {
  EXPECT_EQ(Seg().getTextureUnit(), kInvalidId);
  EXPECT_EQ(Param().getTextureUnit(), kInvalidId);
  EXPECT_EQ(Overlap().getTextureUnit(), kInvalidId);
  EXPECT_EQ(Merger().getTextureUnit(), kInvalidId);
  EXPECT_EQ(Scaling().getTextureUnit(), kInvalidId);
  EXPECT_EQ(Align().getTextureUnit(), kInvalidId);
  // The output settings start from usable values instead of an invalid marker: padding 1, 256 x
  // 256 and, for the layout, one atlas.
  const Layout layout;
  EXPECT_EQ(layout.getPadding(), 1u);
  EXPECT_EQ(layout.getTargetResolution(), std::make_pair(256u, 256u));
  EXPECT_EQ(layout.getNumAtlases(), 1u);
  const Normalizer normalizer;
  EXPECT_EQ(normalizer.getPadding(), 1u);
  EXPECT_EQ(normalizer.getTargetResolution(), std::make_pair(256u, 256u));
}

TEST(StrategyBases, SegmentationCopyClonesTheRestriction) {
  Seg without;
  // A strategy without a restriction must be copyable too, and its clone stays without one.
  EXPECT_EQ(std::static_pointer_cast<Seg>(without.clone())->getRestriction(), nullptr);

  auto mesh = separateTriangles(1);
  auto restriction = std::make_shared<Restriction>();
  restriction->setRawMesh(mesh);
  restriction->setTextureUnit(0);
  Seg with;
  with.setRestriction(restriction);
  EXPECT_EQ(with.getRestriction(), restriction);  // the setter shares
  auto copy = std::static_pointer_cast<Seg>(with.clone());
  // Checked before the inequality below, since a null pointer would also differ from the original
  // restriction.
  ASSERT_NE(copy->getRestriction(), nullptr);
  EXPECT_NE(copy->getRestriction(), restriction);
}

TEST(StrategyBases, LayoutAndNormalizationCopiesKeepEverySetting) {
  Layout layout;
  // Width and height differ, and each number differs from its default, so swapped or forgotten
  // fields show up in the clone.
  layout.setTargetResolution({1024, 512}, 4);
  layout.setNumAtlases(3);
  auto lc = layout.clone();
  EXPECT_EQ(lc->getResultResolution(), std::make_pair(1024u, 512u));
  EXPECT_EQ(std::static_pointer_cast<Layout>(lc)->getPadding(), 4u);
  EXPECT_EQ(std::static_pointer_cast<Layout>(lc)->getNumAtlases(), 3u);

  Normalizer normalizer;
  normalizer.setTargetResolution({64, 32}, 2);
  auto nc = std::static_pointer_cast<Normalizer>(normalizer.clone());
  EXPECT_EQ(nc->getTargetResolution(), std::make_pair(64u, 32u));
  EXPECT_EQ(nc->getPadding(), 2u);
}

TEST(StrategyBases, TargetResolutionSetters) {
  Layout layout;
  // A zero in either component rejects the pair as a whole: 512 is not taken over on its own. The
  // padding of the same call is still stored, and 0 is a valid padding.
  layout.setTargetResolution({0, 512}, 2);
  EXPECT_EQ(layout.getTargetResolution(), std::make_pair(256u, 256u));
  EXPECT_EQ(layout.getPadding(), 2u);
  layout.setTargetResolution({512, 0}, 0);
  EXPECT_EQ(layout.getTargetResolution(), std::make_pair(256u, 256u));
  EXPECT_EQ(layout.getPadding(), 0u);
  // Zero atlases is not accepted and the count stays at 1, while 5 is stored as given.
  layout.setNumAtlases(0);
  EXPECT_EQ(layout.getNumAtlases(), 1u);
  layout.setNumAtlases(5);
  EXPECT_EQ(layout.getNumAtlases(), 5u);

  Normalizer normalizer;
  // Unlike the layout, the normalizer stores the pair unchanged, zero included. Code that divides
  // by this resolution cannot count on the setter to have filtered it.
  normalizer.setTargetResolution({0, 512}, 2);
  EXPECT_EQ(normalizer.getTargetResolution(), std::make_pair(0u, 512u));
  EXPECT_EQ(normalizer.getPadding(), 2u);
}

// The list form: range = per-chart estimate x number of charts, one non-internal child per chart with
// triangles whose share is its float part of all triangles, results ORed, empty charts skipped.
TEST(StrategyBases, ParametrizationOfAChartList) {
  Param param;
  param.perChart = 5;
  // Each non-zero result has a bit of its own, so the OR shows which charts ran. Chart 0 has no
  // triangles, so its 0x100 must be missing from the total.
  param.results = {0x100, 0x1, 0x0, 0x2, 0x8};
  ChartList charts = {chartWithTriangles(0, 0), chartWithTriangles(1, 1), chartWithTriangles(2, 0),
                      chartWithTriangles(3, 2), chartWithTriangles(4, 4)};
  auto reporter = std::make_shared<RecordingReporter>();
  const unsigned r = param.apply(charts, reporter);

  EXPECT_EQ(r, 0x1u | 0x2u | 0x8u);
  EXPECT_EQ(param.visited, (std::vector<unsigned>{1, 3, 4}));
  // Five charts at 5 steps each give 25. The two empty charts count towards the range although
  // they are skipped later.
  EXPECT_EQ(reporter->ranges, (std::vector<unsigned>{25}));
  ASSERT_EQ(reporter->shares.size(), 3u);
  // The triangle counts 1, 2 and 4 add up to 7. The division is done in float and then widened;
  // 1.0 / 7.0 in double is a different number, so this exact comparison would fail if the
  // precision changed.
  EXPECT_EQ(reporter->shares[0], static_cast<double>(1.0f / 7.0f));
  EXPECT_EQ(reporter->shares[1], static_cast<double>(2.0f / 7.0f));
  EXPECT_EQ(reporter->shares[2], static_cast<double>(4.0f / 7.0f));
  for (bool internal : reporter->internals) EXPECT_FALSE(internal);
}

TEST(StrategyBases, ParametrizationOfEmptyChartsOnlySetsTheRange) {
  Param param;
  param.perChart = 2;
  ChartList charts = {chartWithTriangles(0, 0), chartWithTriangles(1, 0)};
  auto reporter = std::make_shared<RecordingReporter>();
  EXPECT_EQ(param.apply(charts, reporter), 0u);
  // Two charts at 2 steps give 4. No child is created, so no share is formed from a triangle total
  // of zero.
  EXPECT_EQ(reporter->ranges, (std::vector<unsigned>{4}));
  EXPECT_TRUE(reporter->shares.empty());
  EXPECT_TRUE(param.visited.empty());

  ChartList none;
  EXPECT_EQ(param.apply(none, nullptr), 0u);  // no reporter, no charts
}

TEST(StrategyBases, MergingFixedChartIdsAreBoundedByTheChartCount) {
  auto mesh = separateTriangles(3);  // charts 1..3: four bits
  Merger merger;
  merger.setRawMeshAndTexUnit(mesh, 0);
  EXPECT_EQ(merger.getFixedCharts().size(), 4u);
  EXPECT_EQ(merger.getFixedCharts().count(), 0u);

  // With four bits the valid ids are 0 to 3. Ids 4 and 100 are dropped without resizing the field,
  // which leaves two bits set.
  merger.setFixedChartIds(std::set<unsigned>{1, 3, 4, 100});
  EXPECT_TRUE(merger.getFixedCharts().test(1));
  EXPECT_TRUE(merger.getFixedCharts().test(3));
  EXPECT_EQ(merger.getFixedCharts().count(), 2u);

  merger.setFixedChartIds(std::vector<unsigned>{2});  // replaces, does not add
  EXPECT_EQ(merger.getFixedCharts().count(), 1u);
  EXPECT_TRUE(merger.getFixedCharts().test(2));

  // Three triangles have the half-edges 0 to 8. Id 9 lies beyond them, so it neither sets a bit
  // nor enlarges the field.
  merger.setValidMergeEdges({0, 4, 8, 9});
  EXPECT_EQ(merger.getValidMergeEdges().size(), 9u);  // largest half-edge id 8, plus one
  EXPECT_EQ(merger.getValidMergeEdges().count(), 3u);
  // An empty list clears the earlier edges, so this setter replaces as well.
  merger.setValidMergeEdges({});
  EXPECT_EQ(merger.getValidMergeEdges().count(), 0u);
}

TEST(StrategyBases, MergingFixedChartBitsStayBoundedForAbsurdChartIds) {
  // A chart index far beyond any chart list must not size the bit field to billions: the bits end
  // where the chart lists that createCharts builds end.
  auto mesh = separateTriangles(2);
  mesh->setChartIdx(1, 0, 0xFFFFFFFEu);
  Merger merger;
  merger.setRawMeshAndTexUnit(mesh, 0);
  // The limit comes from the library function for this mesh's two triangle slots, so the test
  // follows if the limit changes.
  const std::size_t bound = std::size_t(orb::uv::utils::maxAcceptedChartId(mesh->triangleSlots()));
  EXPECT_EQ(merger.getFixedCharts().size(), bound + 1);
  // Probes both sides of the limit: the id equal to the bound is the last one with a bit, and
  // bound + 1 is dropped like the huge one. Ids 1 and bound remain, hence a count of 2.
  merger.setFixedChartIds(std::set<unsigned>{1, unsigned(bound), unsigned(bound) + 1, 0xFFFFFFFEu});
  EXPECT_TRUE(merger.getFixedCharts().test(1));
  EXPECT_TRUE(merger.getFixedCharts().test(bound));
  EXPECT_EQ(merger.getFixedCharts().count(), 2u);

  // A sparse numbering within the bound is a chart list like any other: its largest id can be fixed.
  mesh->setChartIdx(1, 0, 40);
  // Hands the mesh over again after the index changed, so that the field is sized for the new
  // largest id: 0 to 40 makes 41 bits.
  merger.setRawMeshAndTexUnit(mesh, 0);
  EXPECT_EQ(merger.getFixedCharts().size(), 41u);
  merger.setFixedChartIds(std::set<unsigned>{40});
  EXPECT_TRUE(merger.getFixedCharts().test(40));
}

TEST(StrategyBases, MergeBuildsChartsAndRemovesThePointFeaturesItAdded) {
  auto mesh = separateTriangles(2);
  mesh->createUVTriangles(0, false);
  Merger merger;
  merger.setRawMeshAndTexUnit(mesh, 0);
  mesh->deletePointStateFeatures();  // a host that wants the mesh without them
  // The 7 shows that merge() passes on what mergeCharts returned. The features are missing when it
  // starts, present inside the hook and gone afterwards, so merge() must remove what it created
  // itself.
  EXPECT_EQ(merger.merge(), 7u);
  EXPECT_EQ(merger.calls, 1);
  EXPECT_EQ(merger.seenCharts, 3u);  // chart 0 (empty), 1 and 2
  EXPECT_TRUE(merger.pointFeaturesDuringMerge);
  EXPECT_FALSE(mesh->hasPointFeatures());
}

TEST(StrategyBases, MergeWithoutChartsReturnsOne) {
  // A mesh without triangles and a missing mesh end the same way: merge() returns 1 and the hook
  // is not called.
  auto empty = std::make_shared<UVMesh>();
  Merger merger;
  merger.setRawMeshAndTexUnit(empty, 0);
  EXPECT_EQ(merger.merge(), 1u);
  EXPECT_EQ(merger.calls, 0);

  Merger noMesh;
  EXPECT_EQ(noMesh.merge(), 1u);
  EXPECT_EQ(noMesh.calls, 0);
}
