// The settings record and the unwrapper factory: which strategies a record creates, and the static
// entry points that configure and run an unwrapper.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orbuv/mesh/UVMesh.h"
#include "orbuv/overlap/GenericOverlapResolution.h"
#include "orbuv/overlap/MaxAvgChartSizeOverlapResolution.h"
#include "orbuv/overlap/RestrictedOverlapResolution.h"
#include "orbuv/overlap/UVAtlasNormalizer.h"
#include "orbuv/packing/AreaRatioScaling.h"
#include "orbuv/packing/ChartAutoAlignment.h"
#include "orbuv/packing/ChartLayouter.h"
#include "orbuv/parametrization/ChartParametrizationStrategyCollection.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/segmentation/BaseSegmentation.h"
#include "orbuv/segmentation/LSCMSegmentation.h"
#include "orbuv/segmentation/NURBSFaceRestriction.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "orbuv/unwrap/Unwrapper.h"

using namespace orb::uv;

namespace {

constexpr double kPi = 3.14159265358979323846;

// One triangle with texture coordinates in unit 0.
std::shared_ptr<UVMesh> texturedTriangle() {
  // The mesh is a right triangle in the plane z = 0 whose texture coordinates equal its x and y.
  // Several tests later count its three coordinates in unit 0 to tell a kept unit (3) from a reset
  // one (0).
  auto mesh = std::make_shared<UVMesh>();
  const unsigned a = mesh->addPoint({0, 0, 0}), b = mesh->addPoint({1, 0, 0}), c = mesh->addPoint({0, 1, 0});
  const unsigned t = mesh->addTriangle(a, b, c);
  const unsigned ta = mesh->addTexCoord({0, 0}, 0), tb = mesh->addTexCoord({1, 0}, 0),
                 tc = mesh->addTexCoord({0, 1}, 0);
  mesh->setTexCoordIndices(t, {ta, tb, tc}, 0);
  return mesh;
}

// Asks each of the eight strategy slots in turn and stops at the first one that is set. A slot
// added to the unwrapper has to be added here too, otherwise the zero-settings test would not
// notice a strategy in it.
bool hasAnyStrategy(const Unwrapper& w) {
  return w.getSegmentationStrategy() || w.getChartParametrizationStrategy() ||
         w.getOverlapResolutionStrategy() || w.getChartMergingStrategy() || w.getScalingStrategy() ||
         w.getChartAlignmentStrategy() || w.getChartLayouter() || w.getAtlasNormalizationStrategy();
}

// A layout strategy that leaves the charts alone, reports success with 0 and counts its runs, so a
// test can tell whether an installed layouter was really the one that ran.
struct CountingLayout : ChartLayoutStrategy {
  std::shared_ptr<ChartLayoutStrategy> clone() const override {
    // The copy takes the current count along but counts separately from then on, so a run on a
    // clone does not show in the original's runs.
    return std::make_shared<CountingLayout>(*this);
  }
  // The result is a reference, so it has to name a member that lives as long as the strategy; a
  // pair built here would dangle.
  const std::pair<unsigned, unsigned>& getResultResolution() const override { return targetResolution; }
  unsigned layout(ChartList&, std::shared_ptr<UnwrapProgressReporter>) override {
    ++runs;
    return 0;
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 0; }
  int runs = 0;
};

}  // namespace

// The other tests start from a record initialised with {} and set just the fields they are about.
// They depend on what is checked here: every untouched flag is zero and asks for no strategy.
TEST(UnwrapSettingsRecord, ZeroedRecordAsksForNothing) {
  const UnwrapSettings s{};
  EXPECT_FALSE(s.keepExistingUVs);
  EXPECT_EQ(s.segmentationFlags, 0u);
  EXPECT_EQ(s.parametrizationFlags, 0u);
  EXPECT_EQ(s.overlapFlags, 0u);
  EXPECT_EQ(s.alignmentFlags, 0u);
  EXPECT_EQ(s.layoutSettings.mode, 0u);
  EXPECT_EQ(s.normalizeMode, 0u);
  EXPECT_EQ(s.mergeFlags, 0u);
  EXPECT_EQ(s.optionFlags, 0u);
}

// The delete flag of the created unwrapper is the inverse of keepExistingUVs, so a zeroed record
// means that existing coordinates are deleted. The factory attaches no progress reporter; the
// caller has to set one.
TEST(UnwrapperFactory, ZeroSettingsGiveAnUnwrapperWithoutStrategies) {
  const UnwrapSettings s{};
  auto w = Unwrapper::createUnwrapper(s, false);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(hasAnyStrategy(*w));
  EXPECT_TRUE(w->getDeleteExistingUVs());
  EXPECT_EQ(w->getProgressReporter(), nullptr);

  // The merge flags are non-zero on purpose: keepExistingUVs has to win over them.
  UnwrapSettings keep{};
  keep.keepExistingUVs = true;
  keep.mergeFlags = 6;  // no merger when the existing UVs are kept
  auto k = Unwrapper::createUnwrapper(keep, true);
  EXPECT_FALSE(k->getDeleteExistingUVs());
  EXPECT_EQ(k->getChartMergingStrategy(), nullptr);
}

// The layout record decides between a layouter (mode bits 1 or 2) and none; with alignment flags the
// layouter uses the coarse rotations.
TEST(UnwrapperFactory, LayoutMapping) {
  // One row of settings with the expected outcome. The last row carries an alignment flag without
  // a packing bit, which shows that alignment alone creates no layouter.
  struct Case {
    const char* name;
    unsigned mode;
    unsigned alignmentFlags;
    bool layouter;
    bool coarse;
  };
  const std::vector<Case> cases = {
      {"no layout", 0, 0, false, false},
      {"without rotation", PackWithoutRotation, 0, true, false},
      {"with rotation", PackWithRotation | OptimizeScale, 0, true, false},
      {"with alignment", PackWithRotation, 2, true, true},
      {"scaling only", UseScaleRatio, 0, false, false},
      {"other bits only", NormalizeToUnitSquare | KeepChartScale, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnwrapSettings s{};
    s.layoutSettings.mode = c.mode;
    // Width and height differ so that exchanging them on the way to the layouter would fail the
    // comparison below.
    s.layoutSettings.resolution = {1024, 2048};
    s.layoutSettings.padding = 3;
    s.layoutSettings.numAtlases = 2;
    // The angle is compared with EXPECT_EQ below, which holds only if the value is passed through
    // without any conversion or rounding.
    s.layoutSettings.maxRotation = kPi;
    s.layoutSettings.rotationSteps = 3;
    s.layoutSettings.scaleRatio = 4.0;
    s.alignmentFlags = c.alignmentFlags;
    auto w = Unwrapper::createUnwrapper(s, false);
    auto layouter = std::dynamic_pointer_cast<ChartLayouter>(w->getChartLayouter());
    EXPECT_EQ(layouter != nullptr, c.layouter);
    // Rows without a layouter end here, since there is no object to read the settings back from.
    if (!layouter) continue;
    // The mode has to arrive with all its bits and gain CoarseRotations just when alignment flags
    // are set. For "with alignment" that is PackWithRotation | CoarseRotations; for "with
    // rotation" OptimizeScale must survive and the coarse bit must be absent.
    EXPECT_EQ(layouter->getLayoutMode(), c.mode | (c.coarse ? unsigned(CoarseRotations) : 0u));
    EXPECT_EQ(layouter->getResultResolution(), std::make_pair(1024u, 2048u));
    EXPECT_EQ(layouter->getPadding(), 3u);
    EXPECT_EQ(layouter->getNumAtlases(), 2u);
    EXPECT_EQ(layouter->getMaxRotation(), kPi);
    EXPECT_EQ(layouter->getRotationSteps(), 3u);
    EXPECT_EQ(layouter->getScaleRatio(), 4.0);
  }
}

// Scale-ratio mode alone gives plain scaling and no normaliser; otherwise a normalise mode gives a
// normaliser with the layout record's resolution and padding.
TEST(UnwrapperFactory, ScalingAndNormalisationMapping) {
  // The expected flags are independent of each other: the last row combines packing with the scale
  // ratio and expects neither plain scaling nor a normaliser, because a layouter handles that
  // mode.
  struct Case {
    const char* name;
    unsigned mode;
    unsigned normalizeMode;
    bool scaling;
    bool normalizer;
  };
  const std::vector<Case> cases = {
      {"nothing", 0, 0, false, false},
      {"normaliser alone", 0, NormalizeStretchUV, false, true},
      {"layout and normaliser", PackWithRotation, NormalizeUniform, false, true},
      {"scaling suppresses the normaliser", UseScaleRatio, NormalizeUniform, true, false},
      {"a layout with the scale ratio has no normaliser", PackWithRotation | UseScaleRatio, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnwrapSettings s{};
    s.layoutSettings.mode = c.mode;
    s.layoutSettings.resolution = {512, 128};
    s.layoutSettings.padding = 3;
    s.layoutSettings.scaleRatio = 2.5;
    s.normalizeMode = c.normalizeMode;
    auto w = Unwrapper::createUnwrapper(s, false);
    // A null result of the cast means that the slot is empty or holds another type, so the two
    // expectations below check the concrete class as well as its presence.
    auto scaling = std::dynamic_pointer_cast<AreaRatioScaling>(w->getScalingStrategy());
    auto normalizer = std::dynamic_pointer_cast<UVAtlasNormalizer>(w->getAtlasNormalizationStrategy());
    EXPECT_EQ(scaling != nullptr, c.scaling);
    EXPECT_EQ(normalizer != nullptr, c.normalizer);
    if (scaling) {
      EXPECT_EQ(scaling->getScaleRatio(), 2.5);
    }
    if (normalizer) {
      // The record holds the mode as a plain number and the normaliser as an enum, and the numeric
      // value has to carry over unchanged.
      EXPECT_EQ(normalizer->getNormalizeMode(), static_cast<NormalizeMode>(c.normalizeMode));
      EXPECT_EQ(normalizer->getTargetResolution(), std::make_pair(512u, 128u));
      EXPECT_EQ(normalizer->getPadding(), 3u);
    }
  }
}

// Alignment flags: 0 none; bit 1 the mesh mode; else bit 2 the chart mode; other bits alone the
// strategy's default (mesh) mode.
TEST(UnwrapperFactory, AlignmentMapping) {
  // The rows with several bits fix the precedence: 3 = 1 + 2 gives the mesh mode because bit 1
  // wins, 6 = 2 + 4 gives the chart mode because 4 does not matter beside 2. For flags 0 the mode
  // column is not compared.
  struct Case {
    unsigned flags;
    bool alignment;
    ChartAutoAlignment::AutoAlignmentMode mode;
  };
  const Case cases[] = {
      {0, false, ChartAutoAlignment::MeshDirection}, {1, true, ChartAutoAlignment::MeshDirection},
      {2, true, ChartAutoAlignment::ChartDirection}, {3, true, ChartAutoAlignment::MeshDirection},
      {6, true, ChartAutoAlignment::ChartDirection}, {4, true, ChartAutoAlignment::MeshDirection}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    UnwrapSettings s{};
    s.alignmentFlags = c.flags;
    auto w = Unwrapper::createUnwrapper(s, false);
    auto alignment = std::dynamic_pointer_cast<ChartAutoAlignment>(w->getChartAlignmentStrategy());
    EXPECT_EQ(alignment != nullptr, c.alignment);
    if (alignment) {
      EXPECT_EQ(alignment->getAutoAlignmentMode(), c.mode);
    }
    // The static form installs the same.
    auto given = std::make_shared<Unwrapper>();
    // Set only after the factory call above, so that one still sees the row's plain record. Here
    // it stops the run from resetting the triangle's coordinates.
    s.keepExistingUVs = true;
    // The result code is not looked at; the call matters for the strategy it leaves in the given
    // unwrapper, which is read back next.
    Unwrapper::unwrap(given, texturedTriangle(), 0, s, {});
    auto installed = std::dynamic_pointer_cast<ChartAutoAlignment>(given->getChartAlignmentStrategy());
    EXPECT_EQ(installed != nullptr, c.alignment);
    if (installed) {
      EXPECT_EQ(installed->getAutoAlignmentMode(), c.mode);
    }
  }
}

// The segmentation flags choose the LSCM segmentation (with its mode) or the base one; option flag
// 1 with the face-restriction argument gives them the face restriction, else the plain one.
TEST(UnwrapperFactory, SegmentationMapping) {
  struct Case {
    unsigned flags;
    unsigned char optionFlags;
    bool useFaceRestriction;
    int lscmMode;  // -1: the base segmentation, -2: none
    bool faceRestriction;
  };
  // Where bits are combined, 4 beats 1 and 2 (5 and 6 give mode 3), 1 beats 2 (3 gives mode 1),
  // and any of these beats 8 (9 gives LSCM mode 1, not the base segmentation). An unrelated bit
  // such as 0x40 selects nothing. Rows {6, 1, false} and {8, 0, true} show that the option flag
  // and the argument are both needed for the face restriction.
  const std::vector<Case> cases = {
      {0, 1, true, -2, false},  {1, 0, false, 1, false}, {2, 0, false, 0, false}, {3, 0, false, 1, false},
      {4, 0, false, 3, false},  {5, 1, true, 3, true},   {6, 1, false, 3, false}, {8, 0, true, -1, false},
      {8, 1, true, -1, true},   {9, 1, true, 1, true},   {0x40, 0, false, -2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    UnwrapSettings s{};
    s.segmentationFlags = c.flags;
    s.optionFlags = c.optionFlags;
    auto w = Unwrapper::createUnwrapper(s, c.useFaceRestriction);
    auto segmentation = w->getSegmentationStrategy();
    if (c.lscmMode == -2) {
      EXPECT_EQ(segmentation, nullptr);
      continue;
    }
    ASSERT_NE(segmentation, nullptr);
    auto lscm = std::dynamic_pointer_cast<LSCMSegmentation>(segmentation);
    if (c.lscmMode == -1) {
      EXPECT_EQ(lscm, nullptr);
      EXPECT_NE(std::dynamic_pointer_cast<BaseSegmentation>(segmentation), nullptr);
    } else {
      ASSERT_NE(lscm, nullptr);
      EXPECT_EQ(lscm->getSegmentationMode(), unsigned(c.lscmMode));
    }
    // A restriction is required in the plain rows too. Without this check a missing restriction
    // would pass the next comparison as "not a face restriction".
    ASSERT_NE(segmentation->getRestriction(), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<NURBSFaceRestriction>(segmentation->getRestriction()) != nullptr,
              c.faceRestriction);
  }
}

// The static unwrap gives the face restriction only to a mesh with face indices and coordinates in
// unit 4, and its base segmentation makes one chart per triangle of a plain mesh.
TEST(UnwrapperStatic, SegmentationFromTheMesh) {
  UnwrapSettings s{};
  s.segmentationFlags = 8;
  s.optionFlags = 1;
  using Vec3f = orb::math::Vec3<float>;
  // The same unwrapper serves both runs below, so the second one also shows that the restriction
  // left by the first is replaced.
  auto w = std::make_shared<Unwrapper>();
  auto quad = std::make_shared<UVMesh>();
  // A unit square, split along the diagonal from point 0 to point 2. Both triangles lie in one
  // plane, so a segmentation that joined flat neighbours would give one chart instead of two.
  for (auto p : {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(1, 1, 0), Vec3f(0, 1, 0)}) quad->addPoint(p);
  quad->addTriangle(0, 1, 2);
  quad->addTriangle(0, 2, 3);
  quad->createChartIdxArray(0);
  EXPECT_EQ(Unwrapper::unwrap(w, quad, 0, s, {}), 0u);
  EXPECT_EQ(std::dynamic_pointer_cast<NURBSFaceRestriction>(w->getSegmentationStrategy()->getRestriction()),
            nullptr);
  // Two charts give three entries: the segmentation array holds one more than the number of
  // charts.
  EXPECT_EQ(w->getSegmentationStrategy()->getSegmentation().size(), 3u);
  EXPECT_NE(quad->getChartIdx(0, 0), quad->getChartIdx(1, 0));

  // Both conditions are met before the second run: the triangles get face indices, and unit 4 gets
  // a coordinate so that it is not empty.
  quad->createTriangleFaceIdxArray();
  quad->createTexCoords(4);
  quad->addTexCoord({0, 0}, 4);
  EXPECT_EQ(Unwrapper::unwrap(w, quad, 0, s, {}), 0u);
  EXPECT_NE(std::dynamic_pointer_cast<NURBSFaceRestriction>(w->getSegmentationStrategy()->getRestriction()),
            nullptr);
}

// Overlap resolution for overlapFlags bit 1: the generic one with optionFlags bit 1, else the
// max-average one; it re-flattens with the unwrapper's parametrization collection (the original,
// the unwrapper holds a clone) or, without one, with a conformal map of its own.
TEST(UnwrapperFactory, OverlapResolutionMapping) {
  struct Case {
    unsigned overlapFlags, parametrizationFlags;
    unsigned char optionFlags;
    bool useFaceRestriction;
    int kind;  // 0 none, 1 max-average, 2 generic
  };
  // Only bit 1 of overlapFlags counts: 2 alone gives nothing, while 3 contains it and gives a
  // strategy. Without that bit the option flag and the face-restriction argument have no effect,
  // as the first row shows.
  const std::vector<Case> cases = {{0, 1, 1, true, 0},  {2, 1, 0, false, 0}, {1, 1, 0, false, 1},
                                   {1, 0, 0, false, 1}, {1, 3, 1, false, 2}, {3, 1, 1, true, 2}};
  for (const Case& c : cases) {
    // Packs the three values into one readable number for the failure message: flags 1, 3 and 1
    // give 131. It stays unambiguous as long as each value is a single digit.
    SCOPED_TRACE(c.overlapFlags * 100 + c.parametrizationFlags * 10 + c.optionFlags);
    UnwrapSettings s{};
    s.overlapFlags = c.overlapFlags;
    s.parametrizationFlags = c.parametrizationFlags;
    s.optionFlags = c.optionFlags;
    auto w = Unwrapper::createUnwrapper(s, c.useFaceRestriction);
    auto overlap = w->getOverlapResolutionStrategy();
    if (c.kind == 0) {
      EXPECT_EQ(overlap, nullptr);
      continue;
    }
    ASSERT_NE(overlap, nullptr);
    std::shared_ptr<ChartParametrizationStrategy> param;
    if (c.kind == 1) {
      auto maxAvg = std::dynamic_pointer_cast<MaxAvgChartSizeOverlapResolution>(overlap);
      ASSERT_NE(maxAvg, nullptr);
      param = maxAvg->getChartParamStrategy();
    } else {
      auto generic = std::dynamic_pointer_cast<GenericOverlapResolution>(overlap);
      ASSERT_NE(generic, nullptr);
      param = generic->getMaxAvgStrategy()->getChartParamStrategy();
      // Compares pointers, so the restricted and the max-average part of the generic strategy have
      // to share one and the same parametrization object.
      EXPECT_EQ(generic->getRestrictedStrategy()->getChartParamStrategy(), param);
    }
    ASSERT_NE(param, nullptr);
    if (c.parametrizationFlags == 0) {
      EXPECT_NE(std::dynamic_pointer_cast<LSCMParametrization>(param), nullptr);
    } else {
      EXPECT_NE(std::dynamic_pointer_cast<ChartParametrizationStrategyCollection>(param), nullptr);
      // Different pointers are expected, because the unwrapper keeps a clone while the overlap
      // strategy holds the original collection.
      EXPECT_NE(param, w->getChartParametrizationStrategy());
    }
  }
}

// The static unwrap installs the restricted resolution for a mesh with face indices and coordinates
// in unit 4 (never for unit 4 itself), else the max-average one; never the generic one.
TEST(UnwrapperStatic, OverlapResolutionFromTheMesh) {
  UnwrapSettings s{};
  s.overlapFlags = 1;
  s.optionFlags = 1;
  // All calls of kindOf share one mesh. Keeping the coordinates stops a run from emptying the unit
  // it works on, unit 4 included.
  s.keepExistingUVs = true;
  using Vec3f = orb::math::Vec3<float>;
  auto quad = std::make_shared<UVMesh>();
  for (auto p : {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(1, 1, 0), Vec3f(0, 1, 0)}) quad->addPoint(p);
  quad->addTriangle(0, 1, 2);
  quad->addTriangle(0, 2, 3);
  // Settings and mesh are captured by reference, so the changes made between the calls below take
  // effect in the next one. Each call needs a new unwrapper, because the static form keeps
  // strategies that the settings do not replace and an earlier result could be mistaken for the
  // current one.
  auto kindOf = [&](unsigned unit) {
    auto w = std::make_shared<Unwrapper>();
    Unwrapper::unwrap(w, quad, unit, s, {});
    auto overlap = w->getOverlapResolutionStrategy();
    EXPECT_EQ(std::dynamic_pointer_cast<GenericOverlapResolution>(overlap), nullptr);
    if (std::dynamic_pointer_cast<RestrictedOverlapResolution>(overlap)) return 2;
    return std::dynamic_pointer_cast<MaxAvgChartSizeOverlapResolution>(overlap) ? 1 : 0;
  };
  EXPECT_EQ(kindOf(0), 1);
  // From here one condition changes at a time: face indices alone are not enough, unit 4
  // coordinates complete the requirement, unit 4 as the target rules the restriction out, and
  // clearing the option flag does so even on a mesh that qualifies.
  quad->createTriangleFaceIdxArray();
  EXPECT_EQ(kindOf(0), 1);
  quad->createTexCoords(4);
  quad->addTexCoord({0, 0}, 4);
  EXPECT_EQ(kindOf(0), 2);
  EXPECT_EQ(kindOf(4), 1);
  s.optionFlags = 0;
  EXPECT_EQ(kindOf(0), 1);
}

// With a single strategy selected, the estimate for the record has to equal that strategy's own. A
// default-constructed layouter serves as the reference, so the estimate may not depend on the
// other layout settings.
TEST(UnwrapperFactory, StepsEstimateOfSettings) {
  auto mesh = texturedTriangle();
  const UnwrapSettings none{};
  EXPECT_EQ(Unwrapper::getNumStepsEstimate(mesh, none), 0u);
  UnwrapSettings layout{};
  layout.layoutSettings.mode = PackWithRotation;
  EXPECT_EQ(Unwrapper::getNumStepsEstimate(mesh, layout), ChartLayouter().getNumStepsEstimate(mesh));
}

// Both runs use the same mesh, and the keeping run has to come first, since the reset empties unit
// 0. No parametrization is selected, so nothing refills the unit and it ends with 0 coordinates,
// yet the run still succeeds.
TEST(UnwrapperStatic, UnwrapResetsTheUnitUnlessToldToKeepIt) {
  auto mesh = texturedTriangle();
  UnwrapSettings keep{};
  keep.keepExistingUVs = true;
  EXPECT_EQ(Unwrapper::unwrap(mesh, 0, keep, {}, nullptr), 0u);
  EXPECT_EQ(mesh->numTexCoords(0), 3u);
  EXPECT_FALSE(mesh->hasChartIdxArray(0));  // added by the run, removed again

  const UnwrapSettings reset{};
  EXPECT_EQ(Unwrapper::unwrap(mesh, 0, reset, {}, nullptr), 0u);
  EXPECT_EQ(mesh->numTexCoords(0), 0u);
  // The arrays that the reset created stay, and the charts were built from them.
  EXPECT_TRUE(mesh->hasChartIdxArray(0));
  EXPECT_TRUE(mesh->hasUVTriangles(0));
  EXPECT_TRUE(mesh->hasUVPointFeatures(0));
  EXPECT_FALSE(mesh->hasEdgeFeatures());
}

// The run sets the reporter's range to 100 itself and finishes by stepping to the end of it, even
// though no strategy is selected.
TEST(UnwrapperStatic, UnwrapReportsToTheGivenReporter) {
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  std::vector<unsigned> steps;
  reporter->stepCallback = [&steps](unsigned s) { steps.push_back(s); };
  UnwrapSettings keep{};
  keep.keepExistingUVs = true;
  EXPECT_EQ(Unwrapper::unwrap(texturedTriangle(), 0, keep, {}, reporter), 0u);
  EXPECT_EQ(reporter->currentRange(), 100u);
  // Stops the test when no step was reported, because back() on an empty vector is undefined.
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), 100u);  // the report was ended
}

// The run count and the pointer comparison together show that the installed object itself was
// used, not a clone. In the second half the count stays at 1, so the replacement takes place
// before the layout step runs.
TEST(UnwrapperStatic, UnwrapKeepsStrategiesThatTheSettingsDoNotReplace) {
  auto w = std::make_shared<Unwrapper>();
  auto layout = std::make_shared<CountingLayout>();
  w->setChartLayouter(layout);
  UnwrapSettings s{};
  s.keepExistingUVs = true;
  EXPECT_EQ(Unwrapper::unwrap(w, texturedTriangle(), 0, s, {}), 0u);
  EXPECT_EQ(w->getChartLayouter(), layout);
  EXPECT_EQ(layout->runs, 1);
  // The static form leaves deleteExistingUVs as it was.
  EXPECT_FALSE(w->getDeleteExistingUVs());

  // A layout mode replaces it with a layouter made from the settings.
  s.layoutSettings.mode = PackWithoutRotation;
  Unwrapper::unwrapThread(w, texturedTriangle(), 0, s, {});
  EXPECT_NE(std::dynamic_pointer_cast<ChartLayouter>(w->getChartLayouter()), nullptr);
  EXPECT_EQ(layout->runs, 1);
}

// Two equal but separate meshes are used because a run can change its mesh; with a shared one the
// second call would not start from the same state.
TEST(UnwrapperStatic, UnwrapThreadRunsLikeUnwrap) {
  UnwrapSettings keep{};
  keep.keepExistingUVs = true;
  auto a = texturedTriangle();
  auto b = texturedTriangle();
  EXPECT_EQ(Unwrapper::unwrapThread(std::make_shared<Unwrapper>(), a, 0, keep, {}),
            Unwrapper::unwrap(std::make_shared<Unwrapper>(), b, 0, keep, {}));
  EXPECT_EQ(a->numTexCoords(0), b->numTexCoords(0));
}

// Covers a missing mesh, a missing unwrapper and a texture unit that is out of range.
TEST(UnwrapperStatic, BadInputIsRefused) {
  const UnwrapSettings s{};
  EXPECT_EQ(Unwrapper::unwrap(nullptr, 0, s, {}, nullptr), unsigned(UnwrapInvalidInput));
  EXPECT_EQ(Unwrapper::unwrap(nullptr, texturedTriangle(), 0, s, {}), unsigned(UnwrapInvalidInput));
  auto mesh = texturedTriangle();
  EXPECT_EQ(Unwrapper::unwrap(mesh, 8, s, {}, nullptr), unsigned(UnwrapInvalidInput));
  // The zeroed record asks for a reset, so the three coordinates still being there shows that the
  // unit number is checked before the mesh is touched.
  EXPECT_EQ(mesh->numTexCoords(0), 3u);
}
