// The unwrapper pipeline with mock strategies: array bookkeeping on every way out of a run, the
// mapping of step results, the order and arguments of the calls, and the progress shares.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/packing/ChartLayouter.h"
#include "orbuv/segmentation/BaseSegmentation.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "orbuv/unwrap/Unwrapper.h"

using namespace orb::uv;

namespace {

// The fixtures put their texture coordinates and arrays in this unit, and MockSeg, MockParam and
// MockOverlap compare their own textureUnit with it. A driver that passed on another unit would
// therefore fail inside the mock.
constexpr unsigned kUnit = 0;

// What the mocks saw and what they are told to do.
struct Script {
  // One log for all mocks of an unwrapper, in the order of the calls. Steps are logged under a
  // plain name, and the logged setters under "mock.setter".
  std::vector<std::string> calls;
  // Step whose strategy reports its cancel bit, or throws.
  std::string cancelIn;
  std::string throwIn;
  unsigned paramResult = 0;
  unsigned layoutResult = 0;
  // Handed out by MockSeg as its cut edges; CallOrderAndArguments looks for the same list in the
  // merger.
  std::vector<unsigned> cutEdges = {3, 4};
  // Half-edges with edge feature 1 while the segmentation ran.
  std::set<unsigned> faceBoundaryDuringRun;
  // Ids of the charts passed to the last parametrization, in list order. MockParam clears it
  // first, so a second run does not add to it.
  std::vector<unsigned> parametrizedIds;
  std::map<unsigned, bool> fixedFlagsAtLayout;
  std::set<unsigned> fixedIdsSeen;

  // Logs before it throws, so a failing step still appears in calls. Setters write to the log
  // directly and therefore cannot be made to throw.
  void step(const std::string& name) {
    calls.push_back(name);
    if (throwIn == name) throw std::runtime_error("strategy failed: " + name);
  }
  // Only answers whether to cancel. Each mock translates that into its own strategy's cancel bit,
  // since the bits differ: 2 for segmentation, 0x10 for parametrization, 1 for overlap, 4 for
  // alignment and 0x40 for layout.
  bool cancels(const std::string& name) const { return cancelIn == name; }
};

// A clone copies the shared pointer, so it goes on writing to the same Script as its original. The
// other mocks work the same way.
struct MockSeg : SegmentationStrategy {
  explicit MockSeg(std::shared_ptr<Script> s) : script(std::move(s)) {}
  std::shared_ptr<SegmentationStrategy> clone() const override { return std::make_shared<MockSeg>(*this); }
  void setRawMesh(std::shared_ptr<IUVMesh> m) override {
    script->calls.push_back("seg.setRawMesh");
    // Forwards to the base after logging; without that the mesh member would stay unset and apply
    // would have nothing to build charts from.
    SegmentationStrategy::setRawMesh(std::move(m));
  }
  unsigned apply(const std::set<unsigned>& fixed, std::shared_ptr<UnwrapProgressReporter>) override {
    script->step("seg");
    script->fixedIdsSeen = fixed;
    EXPECT_EQ(textureUnit, kUnit);
    // Takes a snapshot of the edge features during the run, because the driver removes them before
    // apply returns. Half-edges are numbered 3t + k, so two triangle slots give 0 to 5. It comes
    // before the cancel check, so a run cancelled here still records it.
    for (unsigned e = 0; mesh && e < 3 * mesh->triangleSlots(); ++e)
      if (mesh->checkEdgeFeature(e, 1)) script->faceBoundaryDuringRun.insert(e);
    if (script->cancels("seg")) return 2;
    // Clears the charts of an earlier run, because the same unwrapper is applied twice in
    // StepShares.
    segmentation.clear();
    // Takes the charts from what the mesh holds for this unit, so the later mocks receive real
    // charts, including the empty chart 0.
    utils::createCharts(mesh, segmentation, textureUnit, std::function<unsigned(unsigned)>());
    cutEdgeToMergeIds = script->cutEdges;
    return 0x4;  // a bit the driver does not read
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 10; }
  std::shared_ptr<Script> script;
};

struct MockParam : ChartParametrizationStrategy {
  explicit MockParam(std::shared_ptr<Script> s) : script(std::move(s)) {}
  std::shared_ptr<ChartParametrizationStrategy> clone() const override {
    return std::make_shared<MockParam>(*this);
  }
  // Overrides the list form itself, so the base's loop over charts with its skipping of empty ones
  // does not run here. That is why the empty chart 0 shows up in parametrizedIds.
  unsigned apply(ChartList& charts, std::shared_ptr<UnwrapProgressReporter>) override {
    script->step("param");
    EXPECT_EQ(textureUnit, kUnit);
    EXPECT_NE(mesh, nullptr);
    script->parametrizedIds.clear();
    for (const auto& c : charts) script->parametrizedIds.push_back(c->id);
    // A scripted cancel replaces paramResult. A test can also put 0x10 in paramResult directly and
    // reach the same path.
    return script->cancels("param") ? 0x10 : script->paramResult;
  }
  unsigned apply(std::shared_ptr<Chart>, std::shared_ptr<UnwrapProgressReporter>) override { return 0; }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 20; }
  std::shared_ptr<Script> script;
};

struct MockOverlap : OverlapResolutionStrategy {
  explicit MockOverlap(std::shared_ptr<Script> s) : script(std::move(s)) {}
  int apply(const ChartList& charts, const std::set<unsigned>&,
            std::shared_ptr<UnwrapProgressReporter>) override {
    script->step("overlap");
    EXPECT_EQ(textureUnit, kUnit);
    // Cancels before newCharts is assigned, so the driver gets no chart list from a cancelled
    // overlap step.
    if (script->cancels("overlap")) return 1;
    // Passes the same chart objects on unchanged, so ids and order stay as the segmentation made
    // them.
    newCharts = charts;
    return 2;  // a bit the driver does not read
  }
  int apply(std::shared_ptr<Chart>, std::shared_ptr<UnwrapProgressReporter>) override { return 0; }
  void setChartParamStrategy(std::shared_ptr<ChartParametrizationStrategy>) override {}
  std::shared_ptr<OverlapResolutionStrategy> clone() const override {
    return std::make_shared<MockOverlap>(*this);
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 300; }
  std::shared_ptr<Script> script;
};

struct MockMerger : ChartMergingStrategy {
  explicit MockMerger(std::shared_ptr<Script> s) : script(std::move(s)) {}
  std::shared_ptr<ChartMergingStrategy> clone() const override { return std::make_shared<MockMerger>(*this); }
  void setRawMeshAndTexUnit(std::shared_ptr<IUVMesh> m, unsigned unit) override {
    script->calls.push_back("merge.setRawMeshAndTexUnit");
    // The base call is what sizes the fixed-chart bits and stores mesh and unit, so it has to run
    // before the merger is given fixed ids.
    ChartMergingStrategy::setRawMeshAndTexUnit(std::move(m), unit);
  }
  // Leaves the list alone, so a chart has the same id before and after merging and the tests can
  // use one numbering throughout.
  unsigned mergeCharts(ChartList&) override {
    script->step("merge");
    return 0xFF;  // ignored by the driver
  }
  std::shared_ptr<Script> script;
};

struct MockScaling : ScalingStrategy {
  explicit MockScaling(std::shared_ptr<Script> s) : script(std::move(s)) {}
  std::shared_ptr<ScalingStrategy> clone() const override { return std::make_shared<MockScaling>(*this); }
  // Logs the call without keeping the ids. The test checks when the driver passes them, not what
  // scaling does with them.
  void setFixedChartIds(const std::set<unsigned>&) override {
    script->calls.push_back("scale.setFixedChartIds");
  }
  bool apply(const ChartList&) override {
    script->step("scale");
    return false;  // ignored by the driver
  }
  std::shared_ptr<Script> script;
};

struct MockAlign : ChartAlignmentStrategy {
  explicit MockAlign(std::shared_ptr<Script> s) : script(std::move(s)) {}
  std::shared_ptr<ChartAlignmentStrategy> clone() const override {
    return std::make_shared<MockAlign>(*this);
  }
  void setFixedChartIds(const std::set<unsigned>&) override {
    script->calls.push_back("align.setFixedChartIds");
  }
  // The driver is expected to use the set overload, so a call to this one fails the test at once
  // instead of going unnoticed.
  void setFixedChartIds(const std::vector<unsigned>&) override { ADD_FAILURE() << "list form not expected"; }
  unsigned computePrincipalAxis(ChartList&, std::shared_ptr<UnwrapProgressReporter>) override {
    script->step("axes");
    // The value without a cancel is 1 here and 2 in rotateCharts. Neither may reach the caller, as
    // a normal run has to return 0.
    return script->cancels("axes") ? 4 : 1;
  }
  unsigned rotateCharts(ChartList&, std::shared_ptr<UnwrapProgressReporter>) override {
    script->step("rotate");
    return script->cancels("rotate") ? 4 : 2;
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 4000; }
  std::shared_ptr<Script> script;
};

struct MockLayout : ChartLayoutStrategy {
  explicit MockLayout(std::shared_ptr<Script> s) : script(std::move(s)) {}
  std::shared_ptr<ChartLayoutStrategy> clone() const override { return std::make_shared<MockLayout>(*this); }
  const std::pair<unsigned, unsigned>& getResultResolution() const override { return targetResolution; }
  unsigned layout(ChartList& charts, std::shared_ptr<UnwrapProgressReporter>) override {
    script->step("layout");
    script->fixedFlagsAtLayout.clear();
    // Copies the flags at the time of the layout, since the chart objects could be changed or
    // released afterwards.
    for (const auto& c : charts) script->fixedFlagsAtLayout[c->id] = c->fixed;
    return script->cancels("layout") ? 0x40 : script->layoutResult;
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 50000; }
  std::shared_ptr<Script> script;
};

struct MockNormalizer : AtlasNormalizationStrategy {
  explicit MockNormalizer(std::shared_ptr<Script> s) : script(std::move(s)) {}
  std::shared_ptr<AtlasNormalizationStrategy> clone() const override {
    return std::make_shared<MockNormalizer>(*this);
  }
  bool apply(const ChartList&) override {
    script->step("normalize");
    return false;  // ignored by the driver
  }
  std::shared_ptr<Script> script;
};

// A reporter that records its range, title, the shares of its children and whether it was ended.
struct RecordingReporter : UnwrapProgressReporter {
  void setRange(unsigned n) override {
    ranges.push_back(n);
    UnwrapProgressReporter::setRange(n);
  }
  // Keeps the title without calling the base, whereas setRange and endReport record and then
  // forward.
  void beginReport(const QVXString& title) override { titles.push_back(title.toStdString()); }
  void endReport() override {
    ++ended;
    UnwrapProgressReporter::endReport();
  }
  std::shared_ptr<UnwrapProgressReporter> createChildProgressReporter(double share, bool internal) override {
    shares.push_back(share);
    // Children of the driver are expected to be non-internal, which is checked on creation, so no
    // list of flags is needed.
    EXPECT_FALSE(internal);
    return UnwrapProgressReporter::createChildProgressReporter(share, internal);
  }
  std::vector<unsigned> ranges;
  std::vector<std::string> titles;
  std::vector<double> shares;
  int ended = 0;
};

// Two triangles of a unit square, each on a face of its own, with separate texture coordinates in
// unit 0: two UV islands.
std::shared_ptr<UVMesh> twoFaceQuad() {
  auto mesh = std::make_shared<UVMesh>();
  const unsigned p0 = mesh->addPoint({0, 0, 0}), p1 = mesh->addPoint({1, 0, 0}),
                 p2 = mesh->addPoint({1, 1, 0}), p3 = mesh->addPoint({0, 1, 0});
  // Both triangles use the diagonal p0-p2, so they are neighbours in the mesh although their faces
  // and texture coordinates differ.
  const unsigned t0 = mesh->addTriangle(p0, p1, p2), t1 = mesh->addTriangle(p0, p2, p3);
  unsigned tc[6];
  // The first three belong to t0 and the last three to t1. The islands cover u from 0 to 1 and
  // from 2 to 3 and have no coordinate in common, so the shared diagonal is a seam in the UVs.
  const orb::math::Vec2<float> uvs[6] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {3, 1}, {2, 1}};
  for (int i = 0; i < 6; ++i) tc[i] = mesh->addTexCoord(uvs[i], kUnit);
  mesh->setTexCoordIndices(t0, {tc[0], tc[1], tc[2]}, kUnit);
  mesh->setTexCoordIndices(t1, {tc[3], tc[4], tc[5]}, kUnit);
  mesh->createTriangleFaceIdxArray();
  mesh->setTriangleFaceIdx(t0, 0);
  mesh->setTriangleFaceIdx(t1, 1);
  return mesh;
}

// Half-edges between triangles of different faces, found without the library's boundary search.
std::set<unsigned> faceBorderHalfedges(const IUVMesh& mesh) {
  // Needs neighbour information. twoFaceQuad does not build it explicitly, so the caller uses this
  // after the run.
  std::set<unsigned> out;
  for (unsigned t : mesh.triangles())
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned e = 3 * t + k;
      const unsigned n = mesh.neighbor(e);
      // Border half-edges have no regular neighbour and are skipped before the face lookup. On the
      // quad only the diagonal qualifies, and since each side is visited it contributes two
      // half-edges, one per triangle.
      if (mesh.regularNeighbor(n) &&
          mesh.getTriangleFaceIdx(t) != mesh.getTriangleFaceIdx(orb::geometry::IRawMesh::triangleFromEdge(n)))
        out.insert(e);
    }
  return out;
}

struct Arrays {
  bool uvTriangles, chartIdx, uvPointFeatures, triangleFeatures;
  // Compares the four flags as one value, so a failing EXPECT_EQ prints both sets through the
  // stream operator below. The member order matters as well: the tests write brace lists such as
  // {false, true, false, false}.
  bool operator==(const Arrays& o) const {
    return uvTriangles == o.uvTriangles && chartIdx == o.chartIdx && uvPointFeatures == o.uvPointFeatures &&
           triangleFeatures == o.triangleFeatures;
  }
};

std::ostream& operator<<(std::ostream& os, const Arrays& a) {
  return os << "{uvTriangles " << a.uvTriangles << ", chartIdx " << a.chartIdx << ", uvPointFeatures "
            << a.uvPointFeatures << ", triangleFeatures " << a.triangleFeatures << "}";
}

Arrays arraysOf(const IUVMesh& mesh) {
  return {mesh.hasUVTriangles(kUnit), mesh.hasChartIdxArray(kUnit), mesh.hasUVPointFeatures(kUnit),
          mesh.hasTriangleFeatureArray()};
}

// Adds arrays but does not remove those whose flag is false, so it needs a mesh that has none of
// them yet.
void createArrays(IUVMesh& mesh, const Arrays& a) {
  if (a.uvTriangles) mesh.createUVTriangles(kUnit, false);
  if (a.chartIdx) mesh.createChartIdxArray(kUnit);
  if (a.uvPointFeatures) mesh.createUVPointFeatures(kUnit);
  if (a.triangleFeatures) mesh.createTriangleFeatureArray();
}

// The eight mocks share one Script, which is what makes calls a single sequence across strategies.
// Tests with fewer steps build their own unwrapper or set a strategy to null.
std::shared_ptr<Unwrapper> fullUnwrapper(const std::shared_ptr<Script>& s) {
  auto w = std::make_shared<Unwrapper>();
  w->setSegmentationStrategy(std::make_shared<MockSeg>(s));
  w->setChartParametrizationStrategy(std::make_shared<MockParam>(s));
  w->setOverlapResolutionStrategy(std::make_shared<MockOverlap>(s));
  w->setChartMergingStrategy(std::make_shared<MockMerger>(s));
  w->setScalingStrategy(std::make_shared<MockScaling>(s));
  w->setChartAlignmentStrategy(std::make_shared<MockAlign>(s));
  w->setChartLayouter(std::make_shared<MockLayout>(s));
  w->setAtlasNormalizationStrategy(std::make_shared<MockNormalizer>(s));
  return w;
}

}  // namespace

// Arrays before the run x deleteExistingUVs x way out of the run: exactly the arrays that were there
// remain (plus those a reset created), no edge features remain, and point features that the merger
// created are gone again.
TEST(UnwrapperPipeline, ArrayBookkeepingOnEveryExit) {
  struct Before {
    std::string name;
    Arrays present;
    // Kept apart from Arrays because a reset does not affect it: the four arrays may be added by
    // the run, but the point features must be as they were before.
    bool pointFeatures;  // the mesh's point features, which the merger creates when missing
  };
  const std::vector<Before> before = {
      {"none", {false, false, false, false}, false},
      {"all", {true, true, true, true}, true},
      {"chart indices and triangle features", {false, true, false, true}, true},
      {"UV triangles and point features", {true, false, true, false}, false},
  };
  // A plain name cancels in that step, and "throw:" makes the named step throw. With four starting
  // states, two reset settings and ten exits the test makes 80 runs, each on a new mesh.
  const std::vector<std::string> exits = {"normal", "seg",    "param",       "axes",      "overlap",
                                          "rotate", "layout", "throw:scale", "throw:seg", "throw:normalize"};
  for (const Before& b : before)
    for (bool reset : {false, true})
      for (const std::string& exit : exits) {
        SCOPED_TRACE(b.name + (reset ? ", reset, " : ", keep, ") + exit);
        const Arrays& present = b.present;
        const bool hadPointFeatures = b.pointFeatures;
        auto mesh = twoFaceQuad();
        createArrays(*mesh, present);
        if (hadPointFeatures) mesh->createPointFeatures();
        mesh->createEdgeFeatures();  // the host's own edge features are replaced by the run
        // Marks half-edge 0 with a bit of the host's own. As edge features are gone after every
        // run, this mark is lost too.
        mesh->addEdgeFeature(0, 0x40);

        auto script = std::make_shared<Script>();
        auto unwrapper = fullUnwrapper(script);
        unwrapper->setDeleteExistingUVs(reset);
        bool threw = false;
        unsigned result = 0;
        // rfind with position 0 looks for the prefix at the start of the string alone. The prefix
        // has six characters, so substr(6) turns "throw:scale" into "scale".
        if (exit.rfind("throw:", 0) == 0) {
          script->throwIn = exit.substr(6);
          // The exception of the strategy has to reach the caller, and the array checks below then
          // apply to this exit as to the others.
          EXPECT_THROW(unwrapper->apply(mesh, kUnit, {}), std::runtime_error);
          threw = true;
        } else {
          if (exit != "normal") script->cancelIn = exit;
          result = unwrapper->apply(mesh, kUnit, {});
        }

        // With a reset the run recreates the four arrays and leaves them behind, also when it is
        // cancelled or a step throws. Without one, the arrays found at the start are the arrays
        // left at the end.
        const Arrays expected = reset ? Arrays{true, true, true, true} : present;
        EXPECT_EQ(arraysOf(*mesh), expected);
        EXPECT_FALSE(mesh->hasEdgeFeatures());
        EXPECT_EQ(mesh->hasPointFeatures(), hadPointFeatures);
        if (!threw) {
          // Whichever step cancels, the caller sees the same 0x20. After an exception there is no
          // result to compare.
          EXPECT_EQ(result, exit == "normal" ? 0u : 0x20u);
        }
        // Feature 1 marked exactly the edges between the two faces while the run went on.
        if (exit != "throw:seg") {
          // Skipped for "throw:seg" because the mock throws in step(), before it records the
          // features, and the set stays empty.
          EXPECT_EQ(script->faceBoundaryDuringRun, faceBorderHalfedges(*mesh));
        }
      }
}

TEST(UnwrapperPipeline, ResultMapping) {
  // The results are what the mocks return; expected is what the driver makes of them. cancelIn
  // overrides the result of the step it names.
  struct Case {
    const char* name;
    std::string cancelIn;
    unsigned paramResult;
    unsigned layoutResult;
    unsigned expected;
  };
  // Strategy bits are translated, not passed through. Parametrization 0x3 becomes 0x1 | 0x8 = 0x9,
  // and layout 0x88 becomes 0x4 | 0x80 = 0x84. The value 0xFFFFFFFF is matched as a whole and
  // gives 0x1, although it contains the cancel bit 0x10. A cancel stands alone: with overlap
  // cancelled, the 0x1 that parametrization had already returned is dropped.
  const std::vector<Case> cases = {
      {"all clear", "", 0, 0, 0},
      {"param failed solve", "", 0x1, 0, 0x1},
      {"param degenerate", "", 0x2, 0, 0x8},
      {"param both", "", 0x3, 0, 0x9},
      {"param unmapped bit", "", 0x8, 0, 0},
      {"param cancelled", "", 0x10, 0, 0x20},
      {"param no UV triangles", "", 0xFFFFFFFFu, 0, 0x1},
      {"layout degenerate chart", "", 0, 0x8, 0x4},
      {"layout resolution changed", "", 0, 0x80, 0x80},
      {"layout cancelled", "", 0, 0x40, 0x20},
      {"layout packing failed", "", 0, 0x10, 0x100},
      {"layout texture too small", "", 0, 0x20, 0x100},
      {"layout invalid bounds", "", 0, 0x4, 0x100},
      {"layout degenerate and enlarged", "", 0, 0x88, 0x84},
      {"param and layout", "", 0x2, 0x80, 0x88},
      {"segmentation cancelled", "seg", 0x1, 0x80, 0x20},
      {"overlap cancelled", "overlap", 0x1, 0, 0x20},
      {"axes cancelled", "axes", 0x1, 0, 0x20},
      {"rotation cancelled", "rotate", 0x2, 0x80, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = std::make_shared<Script>();
    script->cancelIn = c.cancelIn;
    script->paramResult = c.paramResult;
    script->layoutResult = c.layoutResult;
    auto reporter = std::make_shared<RecordingReporter>();
    auto unwrapper = fullUnwrapper(script);
    unwrapper->setProgressReporter(reporter);
    EXPECT_EQ(unwrapper->apply(twoFaceQuad(), kUnit, {}), c.expected);
    // A cancelled run does not end its report.
    EXPECT_EQ(reporter->ended, c.expected == 0x20 ? 0 : 1);
  }
}

TEST(UnwrapperPipeline, CallOrderAndArguments) {
  auto script = std::make_shared<Script>();
  auto unwrapper = fullUnwrapper(script);
  auto mesh = twoFaceQuad();
  // Id 1 names a real chart and id 7 lies past the list, so one run covers both kinds of id.
  const std::set<unsigned> fixed = {1, 7};
  EXPECT_EQ(unwrapper->apply(mesh, kUnit, fixed), 0u);

  // Setters belong to the order too. The alignment needs its fixed ids before the axes are
  // computed and again after merging, while the merger gets its mesh only when overlap resolution
  // is done. Rotation follows scaling, and normalisation comes last because it works on the
  // finished layout.
  const std::vector<std::string> expected = {"seg.setRawMesh",
                                             "seg",
                                             "param",
                                             "align.setFixedChartIds",
                                             "axes",
                                             "overlap",
                                             "merge.setRawMeshAndTexUnit",
                                             "merge",
                                             // the fixed charts under the ids that merging gave them
                                             "align.setFixedChartIds",
                                             "scale.setFixedChartIds",
                                             "scale",
                                             "rotate",
                                             "layout",
                                             "normalize"};
  EXPECT_EQ(script->calls, expected);
  // The segmentation gets the caller's set as it is, including id 7, which later steps ignore.
  EXPECT_EQ(script->fixedIdsSeen, fixed);
  // Charts 0 (empty), 1 and 2; chart 1 is fixed and not parametrized.
  EXPECT_EQ(script->parametrizedIds, (std::vector<unsigned>{0, 2}));
  // The layout sees the fixed flag by list position; id 7 lies beyond the list and marks nothing.
  EXPECT_EQ(script->fixedFlagsAtLayout, (std::map<unsigned, bool>{{0, false}, {1, true}, {2, false}}));
  // The merger received the segmentation's cut edges and the fixed ids within its bit count.
  auto merger = std::static_pointer_cast<MockMerger>(unwrapper->getChartMergingStrategy());
  // The getter returns the strategy that was set, not a clone, so the state left by the run can be
  // read from it.
  EXPECT_EQ(merger->getCutEdgeToMergeIds(), script->cutEdges);
  // The list has charts 0 to 2 and the merger three bits, so id 7 is dropped and only the bit for
  // chart 1 is set.
  EXPECT_EQ(merger->getFixedCharts().count(), 1u);
  EXPECT_TRUE(merger->getFixedCharts().test(1));
  EXPECT_EQ(merger->getTextureUnit(), kUnit);
  // Every strategy was handed the mesh.
  EXPECT_EQ(unwrapper->getSegmentationStrategy()->getRawMesh(), mesh);
  // The mesh pointers are still in place after apply, so a strategy keeps its mesh alive until it
  // is given another one or destroyed.
  EXPECT_EQ(unwrapper->getChartParametrizationStrategy()->getRawMesh(), mesh);
  EXPECT_EQ(unwrapper->getOverlapResolutionStrategy()->getRawMesh(), mesh);
  EXPECT_EQ(unwrapper->getScalingStrategy()->getRawMesh(), mesh);
  EXPECT_EQ(unwrapper->getChartAlignmentStrategy()->getRawMesh(), mesh);
}

TEST(UnwrapperPipeline, MergerGetsCutEdgesOnlyWithASegmentation) {
  auto script = std::make_shared<Script>();
  auto unwrapper = fullUnwrapper(script);
  // Passing null removes the strategy, and the pipeline carries on with the remaining steps.
  unwrapper->setSegmentationStrategy(nullptr);
  EXPECT_EQ(unwrapper->apply(twoFaceQuad(), kUnit, {}), 0u);
  // The Script still holds {3, 4}, but MockSeg.apply is what would hand them out. The merger's
  // list has to be empty, not filled from some other source.
  EXPECT_TRUE(unwrapper->getChartMergingStrategy()->getCutEdgeToMergeIds().empty());
  // Without a segmentation the charts come from the existing UVs: two islands and chart 0.
  EXPECT_EQ(script->parametrizedIds, (std::vector<unsigned>{0, 1, 2}));
}

TEST(UnwrapperPipeline, PinnedUnitsKeepTheirPlacement) {
  auto script = std::make_shared<Script>();
  auto unwrapper = fullUnwrapper(script);
  auto mesh = twoFaceQuad();
  mesh->createUVTriangles(kUnit, false);
  mesh->createUVPointFeatures(kUnit);
  // Pins one UV point, found through half-edge 0. The UV triangles and UV point features created
  // above must exist first. Both conditions are asserted, because without a pin the run would take
  // the ordinary path and the comparison below would mean nothing.
  ASSERT_TRUE(mesh->setUVPointPinned(mesh->edgeUVPoint(0, kUnit), true, kUnit));
  ASSERT_TRUE(mesh->hasPinnedUVPoints(kUnit));
  EXPECT_EQ(unwrapper->apply(mesh, kUnit, {}), 0u);
  // Compared with CallOrderAndArguments, both alignment steps and their setter calls, the layout
  // and the normalisation are missing, as they would move the pinned points. Scaling still runs.
  const std::vector<std::string> expected = {
      "seg.setRawMesh",         "seg",  "param", "overlap", "merge.setRawMeshAndTexUnit", "merge",
      "scale.setFixedChartIds", "scale"};
  EXPECT_EQ(script->calls, expected);
}

TEST(UnwrapperPipeline, StepShares) {
  auto script = std::make_shared<Script>();
  // Uses three strategies only, so the steps without a strategy show up with a share of zero.
  auto unwrapper = std::make_shared<Unwrapper>();
  unwrapper->setSegmentationStrategy(std::make_shared<MockSeg>(script));
  unwrapper->setChartParametrizationStrategy(std::make_shared<MockParam>(script));
  unwrapper->setChartLayouter(std::make_shared<MockLayout>(script));
  auto reporter = std::make_shared<RecordingReporter>();
  unwrapper->setProgressReporter(reporter);
  EXPECT_EQ(unwrapper->apply(twoFaceQuad(), kUnit, {}), 0u);

  // The keys are 0 segmentation, 1 parametrization, 2 overlap, 3 layout and 4 alignment. The
  // weights present are 6 + 2 + 6 = 14. Missing steps keep an entry of 0.0, so at() works for
  // every key.
  const std::map<int, double> expected = {{0, 6.0 / 14}, {1, 2.0 / 14}, {2, 0.0}, {3, 6.0 / 14}, {4, 0.0}};
  ASSERT_EQ(unwrapper->getStepShares().size(), expected.size());
  for (const auto& [step, share] : expected) EXPECT_DOUBLE_EQ(unwrapper->getStepShares().at(step), share);
  // Children are created just for the strategies that are set, in the order in which they run; the
  // zero shares of overlap and alignment produce none.
  ASSERT_EQ(reporter->shares.size(), 3u);
  EXPECT_DOUBLE_EQ(reporter->shares[0], 6.0 / 14);
  EXPECT_DOUBLE_EQ(reporter->shares[1], 2.0 / 14);
  EXPECT_DOUBLE_EQ(reporter->shares[2], 6.0 / 14);
  // The range is a fixed 100 and does not depend on the step estimates, which add up to far more
  // for these mocks.
  EXPECT_EQ(reporter->ranges, (std::vector<unsigned>{100}));
  EXPECT_EQ(reporter->titles, (std::vector<std::string>{"Unwrap mesh"}));
  EXPECT_EQ(reporter->ended, 1);

  // The shares are kept for this unwrapper even when its strategies change.
  unwrapper->setChartAlignmentStrategy(std::make_shared<MockAlign>(script));
  // The shares are computed on the first run and then reused. The alignment added in between does
  // run, but with the stored share of 0.0; a new unwrapper is needed to have it counted.
  unwrapper->apply(twoFaceQuad(), kUnit, {});
  EXPECT_DOUBLE_EQ(unwrapper->getStepShares().at(0), 6.0 / 14);
  EXPECT_DOUBLE_EQ(unwrapper->getStepShares().at(4), 0.0);
}

TEST(UnwrapperPipeline, AlignmentCountsTwiceInTheShares) {
  auto script = std::make_shared<Script>();
  auto unwrapper = fullUnwrapper(script);
  auto reporter = std::make_shared<RecordingReporter>();
  unwrapper->setProgressReporter(reporter);
  EXPECT_EQ(unwrapper->apply(twoFaceQuad(), kUnit, {}), 0u);
  // 6 + 2 + 6 + 6 + 2 x 1
  const std::map<int, double>& shares = unwrapper->getStepShares();
  // The denominator is 6 + 2 + 6 + 6 + 2 = 22. The alignment entry holds the share of one pass,
  // 1/22, and both passes together bring the total to 1.
  EXPECT_DOUBLE_EQ(shares.at(0), 6.0 / 22);
  EXPECT_DOUBLE_EQ(shares.at(1), 2.0 / 22);
  EXPECT_DOUBLE_EQ(shares.at(2), 6.0 / 22);
  EXPECT_DOUBLE_EQ(shares.at(3), 6.0 / 22);
  EXPECT_DOUBLE_EQ(shares.at(4), 1.0 / 22);
  // Axes and rotation get a child each. Merging, scaling and normalisation run without one, which
  // is why eight strategies lead to six children.
  EXPECT_EQ(reporter->shares.size(), 6u);  // segmentation, parametrization, axes, overlap, rotation, layout
}

TEST(UnwrapperPipeline, MeshWithoutTrianglesIsLeftAlone) {
  auto mesh = std::make_shared<UVMesh>();
  mesh->addPoint({0, 0, 0});
  mesh->addPoint({1, 0, 0});
  auto script = std::make_shared<Script>();
  auto unwrapper = fullUnwrapper(script);
  // Asks for a reset on purpose: it would create the four arrays, so their absence shows that the
  // run stopped before touching the mesh.
  unwrapper->setDeleteExistingUVs(true);
  auto reporter = std::make_shared<RecordingReporter>();
  unwrapper->setProgressReporter(reporter);
  EXPECT_EQ(unwrapper->apply(mesh, kUnit, {}), 0u);
  EXPECT_EQ(arraysOf(*mesh), (Arrays{false, false, false, false}));
  EXPECT_FALSE(mesh->hasEdgeFeatures());
  EXPECT_FALSE(mesh->hasNeighbors());
  // Not even setRawMesh was called, so the strategies do not hold on to a mesh that was never
  // processed.
  EXPECT_TRUE(script->calls.empty());
  EXPECT_TRUE(reporter->ranges.empty());

  // A mesh without points takes the same early exit and also counts as success.
  EXPECT_EQ(unwrapper->apply(std::make_shared<UVMesh>(), kUnit, {}), 0u);
}

TEST(UnwrapperPipeline, NoStrategiesBuildsChartsFromTheExistingUVs) {
  auto mesh = twoFaceQuad();
  Unwrapper unwrapper;
  auto reporter = std::make_shared<RecordingReporter>();
  unwrapper.setProgressReporter(reporter);
  EXPECT_EQ(unwrapper.apply(mesh, kUnit, {}), 0u);
  // The report is opened and closed even if there is no step to run, so a progress display does
  // not stay open.
  EXPECT_EQ(reporter->ranges, (std::vector<unsigned>{100}));
  EXPECT_EQ(reporter->ended, 1);
  EXPECT_TRUE(reporter->shares.empty());
  // The arrays needed to build the charts are removed again, since the host had none of them. The
  // texture coordinates are host data and stay.
  EXPECT_EQ(arraysOf(*mesh), (Arrays{false, false, false, false}));
  EXPECT_TRUE(mesh->hasTexCoords(kUnit));

  // With a chart index array of its own the host keeps the charts: one per UV island.
  mesh->createChartIdxArray(kUnit);
  EXPECT_EQ(unwrapper.apply(mesh, kUnit, {}), 0u);
  // Chart 0 is the empty one, so a triangle in a chart has a non-zero id. The test compares the
  // two ids with each other and does not depend on their exact values.
  EXPECT_NE(mesh->getChartIdx(0, kUnit), 0u);
  EXPECT_NE(mesh->getChartIdx(1, kUnit), 0u);
  EXPECT_NE(mesh->getChartIdx(0, kUnit), mesh->getChartIdx(1, kUnit));
}

// Host chart ids: a sparse numbering runs like any other; an id beyond any chart list that memory
// can hold fails the run visibly, before any step, with the arrays of the run removed again.
// The quad with host chart ids 10 and `second`.
std::shared_ptr<UVMesh> quadWithChartIds(unsigned second) {
  // The ids belong to the host: the array exists before the run, so it must also be there
  // afterwards.
  auto mesh = twoFaceQuad();
  mesh->createChartIdxArray(kUnit);
  mesh->setChartIdx(0, kUnit, 10);
  mesh->setChartIdx(1, kUnit, second);
  return mesh;
}

// One id that is accepted, the first one past the limit for two triangles, and the largest
// unsigned value. The middle one catches an error of one in the comparison.
const unsigned kHostSecondChartIds[] = {30u, unsigned(utils::maxAcceptedChartId(2)) + 1, 0xFFFFFFFFu};

TEST(UnwrapperPipeline, SparseHostChartIdsRunAndAbsurdOnesFailVisibly) {
  for (const unsigned second : kHostSecondChartIds) {
    SCOPED_TRACE(second);
    // The limit itself is still accepted, hence the strict comparison. The argument 2 is the
    // number of triangles in the quad.
    const bool refused = second > utils::maxAcceptedChartId(2);
    auto mesh = quadWithChartIds(second);
    auto script = std::make_shared<Script>();
    Unwrapper unwrapper;
    // Scaling is the only strategy and serves as a probe: if the charts were accepted the log has
    // entries, and if they were refused it must be empty.
    unwrapper.setScalingStrategy(std::make_shared<MockScaling>(script));
    EXPECT_EQ(unwrapper.apply(mesh, kUnit, {}), refused ? unsigned(UnwrapChartIdsTooLarge) : 0u);
    EXPECT_EQ(script->calls.empty(), refused);
    // Host ids survive both outcomes. An accepted numbering such as 10 and 30 is used with its
    // gaps and not compacted.
    EXPECT_EQ(mesh->getChartIdx(0, kUnit), 10u);
    EXPECT_EQ(mesh->getChartIdx(1, kUnit), second);
    EXPECT_FALSE(mesh->hasEdgeFeatures());
    // The chart index array is the host's and remains. What the run added for itself is gone,
    // after a refusal as well.
    EXPECT_EQ(arraysOf(*mesh), (Arrays{false, true, false, false}));
  }
}

// Under a segmentation the charts come from the stored ids as well: an absurd one fails the run
// visibly too, instead of a success without any chart; a sparse numbering is segmented as usual.
TEST(UnwrapperPipeline, AbsurdHostChartIdsFailVisiblyUnderASegmentation) {
  for (const unsigned second : kHostSecondChartIds) {
    SCOPED_TRACE(second);
    const bool refused = second > utils::maxAcceptedChartId(2);
    auto mesh = quadWithChartIds(second);
    // Uses the library's segmentation instead of the mock, because the stored ids have to go
    // through its real chart building.
    auto segmentation = std::make_shared<BaseSegmentation>();
    segmentation->setRestriction(std::make_shared<Restriction>());
    Unwrapper unwrapper;
    unwrapper.setSegmentationStrategy(segmentation);
    EXPECT_EQ(unwrapper.apply(mesh, kUnit, {}), refused ? unsigned(UnwrapChartIdsTooLarge) : 0u);
    if (refused) continue;
    // Each triangle is a chart of its own, numbered 1 and 2.
    std::set<unsigned> ids = {mesh->getChartIdx(0, kUnit), mesh->getChartIdx(1, kUnit)};
    EXPECT_EQ(ids, (std::set<unsigned>{1u, 2u}));
  }
}

TEST(UnwrapperPipeline, BadInputIsRefusedWithoutChanges) {
  Unwrapper unwrapper;
  // With a reset requested, a call that began its work before checking the input would already
  // have dropped the UVs that are tested below.
  unwrapper.setDeleteExistingUVs(true);
  EXPECT_EQ(unwrapper.apply(nullptr, kUnit, {}), unsigned(UnwrapInvalidInput));
  auto mesh = twoFaceQuad();
  // Unit 8 is the lowest one tried here. The same mesh is used for each unit, so a change made by
  // one refused call would still be visible at the end.
  for (unsigned unit : {8u, 100u, kInvalidId}) {
    SCOPED_TRACE(unit);
    EXPECT_EQ(unwrapper.apply(mesh, unit, {}), unsigned(UnwrapInvalidInput));
  }
  EXPECT_TRUE(mesh->hasTexCoords(kUnit));
  EXPECT_FALSE(mesh->hasEdgeFeatures());
  EXPECT_EQ(arraysOf(*mesh), (Arrays{false, false, false, false}));
}

TEST(UnwrapperPipeline, CopyClonesStrategiesAndReporter) {
  auto script = std::make_shared<Script>();
  auto original = fullUnwrapper(script);
  auto reporter = std::make_shared<RecordingReporter>();
  // Gives the original a callback, so that its absence in the copy is a result of copying.
  reporter->stepCallback = [](unsigned) {};
  original->setProgressReporter(reporter);
  original->setDeleteExistingUVs(true);
  // Runs the original first. Its shares are then filled and its strategies hold a mesh, and the
  // checks on the copy show that neither is carried over.
  original->apply(twoFaceQuad(), kUnit, {});
  ASSERT_FALSE(original->getStepShares().empty());

  const Unwrapper copy(*original);
  EXPECT_TRUE(copy.getDeleteExistingUVs());
  EXPECT_TRUE(copy.getStepShares().empty());
  EXPECT_NE(copy.getSegmentationStrategy(), original->getSegmentationStrategy());
  // The inequality above would also hold for a null pointer. This cast shows that the copy has a
  // strategy and that clone() kept its concrete type.
  EXPECT_NE(std::dynamic_pointer_cast<MockSeg>(copy.getSegmentationStrategy()), nullptr);
  EXPECT_NE(copy.getChartParametrizationStrategy(), original->getChartParametrizationStrategy());
  EXPECT_NE(copy.getOverlapResolutionStrategy(), original->getOverlapResolutionStrategy());
  EXPECT_NE(copy.getChartMergingStrategy(), original->getChartMergingStrategy());
  EXPECT_NE(copy.getScalingStrategy(), original->getScalingStrategy());
  EXPECT_NE(copy.getChartAlignmentStrategy(), original->getChartAlignmentStrategy());
  EXPECT_NE(copy.getChartLayouter(), original->getChartLayouter());
  EXPECT_NE(copy.getAtlasNormalizationStrategy(), original->getAtlasNormalizationStrategy());
  // Asserted because the reporter is dereferenced two lines further down.
  ASSERT_NE(copy.getProgressReporter(), nullptr);
  EXPECT_NE(copy.getProgressReporter(), original->getProgressReporter());
  // The copied reporter is a separate object without the callback, so running the copy does not
  // report to the listener of the original.
  EXPECT_FALSE(copy.getProgressReporter()->stepCallback);
  // The copies hold no mesh until they run.
  EXPECT_EQ(copy.getSegmentationStrategy()->getRawMesh(), nullptr);

  // Strategies and reporter may be null, so copying has to pass over them instead of calling
  // clone().
  const Unwrapper empty;
  const Unwrapper emptyCopy(empty);
  EXPECT_EQ(emptyCopy.getSegmentationStrategy(), nullptr);
  EXPECT_EQ(emptyCopy.getProgressReporter(), nullptr);
}

TEST(UnwrapperPipeline, StepsEstimate) {
  auto script = std::make_shared<Script>();
  auto mesh = twoFaceQuad();
  // No strategies means no steps; there is no base amount.
  EXPECT_EQ(Unwrapper().getNumStepsEstimate(mesh), 0u);
  // 10 + 20 + 300 + 4000 + 50000 from the estimates, plus 1 each for merging, scaling, normalisation.
  EXPECT_EQ(fullUnwrapper(script)->getNumStepsEstimate(mesh), 54333u);
}
