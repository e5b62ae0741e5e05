#include "orbuv/unwrap/Unwrapper.h"

#include <algorithm>
#include <functional>
#include <map>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/overlap/GenericOverlapResolution.h"
#include "orbuv/overlap/MaxAvgChartSizeOverlapResolution.h"
#include "orbuv/overlap/RestrictedOverlapResolution.h"
#include "orbuv/overlap/UVAtlasNormalizer.h"
#include "orbuv/packing/AreaRatioScaling.h"
#include "orbuv/packing/ChartAutoAlignment.h"
#include "orbuv/packing/ChartLayouter.h"
#include "orbuv/packing/ChartMerger.h"
#include "orbuv/parametrization/ARAPParametrization.h"
#include "orbuv/parametrization/ChartParametrizationStrategyCollection.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/segmentation/BaseSegmentation.h"
#include "orbuv/segmentation/DiscSegmentation.h"
#include "orbuv/segmentation/LSCMSegmentation.h"
#include "orbuv/segmentation/NURBSFaceRestriction.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "unwrap/UVSetGuard.h"

namespace orb::uv {

namespace {

using detail::kFaceBoundaryUnit;
using detail::UVSetGuard;

template <class T>
std::shared_ptr<T> cloneOf(const std::shared_ptr<T>& strategy) {
  return strategy ? strategy->clone() : nullptr;
}

// Installs on the unwrapper the strategies that the settings ask for, one branch per step below
// (each says which settings it reads); a step without a branch, and flag bits without a strategy in
// this library, leave the unwrapper's strategy for that step as it is. faceAware allows the face
// restriction (and the face-aware overlap resolution).
// Which overlap resolution the settings install when they ask for one: the factory's choice (the
// generic one with optionFlags bit 1, which picks by the mesh it is given, else the max-average one),
// or the one the static unwrap chose from the mesh.
enum class OverlapChoice { ByOptionFlags, Restricted, MaxAverage };

void installStrategies(Unwrapper& unwrapper, const UnwrapSettings& settings, bool faceAware,
                       OverlapChoice overlapChoice) {
  const LayoutSettings& layout = settings.layoutSettings;

  // Segmentation: LSCM for flags & 7 (mode 3 with flag 4, else flag 1), else the base one for & 8,
  // else the disc one for & 0x30 (boundaries joined with 0x20); each with the face restriction when
  // faceAware, else the plain one.
  const unsigned segmentationFlags = settings.segmentationFlags;
  std::shared_ptr<SegmentationStrategy> segmentation;
  if (segmentationFlags & 7) {
    auto lscm = std::make_shared<LSCMSegmentation>();
    lscm->setSegmentationMode((segmentationFlags & 4) ? 3u : (segmentationFlags & 1));
    segmentation = lscm;
  } else if (segmentationFlags & 8) {
    segmentation = std::make_shared<BaseSegmentation>();
  } else if (segmentationFlags & 0x30) {
    segmentation = std::make_shared<DiscSegmentation>((segmentationFlags & 0x20) != 0, true, 0.1f, 1.0f);
  }
  if (segmentation) {
    segmentation->setRestriction(faceAware ? std::make_shared<NURBSFaceRestriction>()
                                           : std::make_shared<Restriction>());
    unwrapper.setSegmentationStrategy(segmentation);
  }

  // Parametrization: a collection of the conformal map (bit value 1), then the as-rigid-as-possible
  // iterations (bit value 2). The unwrapper gets a clone; the collection itself is the one that the
  // overlap resolution re-flattens with.
  std::shared_ptr<ChartParametrizationStrategyCollection> parametrization;
  if (settings.parametrizationFlags != 0) {
    parametrization = std::make_shared<ChartParametrizationStrategyCollection>();
    if (settings.parametrizationFlags & 1)
      parametrization->appendStrategy(std::make_shared<LSCMParametrization>());
    if (settings.parametrizationFlags & 2) {
      auto arap = std::make_shared<ARAPParametrization>();
      arap->setMaximumIterations(settings.arapMaxIterations);
      arap->setConvergenceEpsilon(1e-8);
      parametrization->appendStrategy(arap);
    }
    unwrapper.setChartParametrizationStrategy(parametrization->clone());
  }

  // Overlap resolution (overlapFlags bit 1), re-flattening with the collection above or, without
  // one, with a new conformal map.
  if (settings.overlapFlags & 1) {
    std::shared_ptr<OverlapResolutionStrategy> overlap;
    if (overlapChoice == OverlapChoice::Restricted)
      overlap = std::make_shared<RestrictedOverlapResolution>();
    else if (overlapChoice == OverlapChoice::ByOptionFlags && (settings.optionFlags & 1))
      overlap = std::make_shared<GenericOverlapResolution>();
    else
      overlap = std::make_shared<MaxAvgChartSizeOverlapResolution>();
    if (parametrization)
      overlap->setChartParamStrategy(parametrization);
    else
      overlap->setChartParamStrategy(std::make_shared<LSCMParametrization>());
    unwrapper.setOverlapResolutionStrategy(overlap);
  }

  // Alignment: mode 0 for bit 1, else mode 1 for bit 2, else the strategy's default mode.
  if (settings.alignmentFlags != 0) {
    auto alignment = std::make_shared<ChartAutoAlignment>();
    if (settings.alignmentFlags & 1)
      alignment->setAutoAlignmentMode(ChartAutoAlignment::MeshDirection);
    else if (settings.alignmentFlags & 2)
      alignment->setAutoAlignmentMode(ChartAutoAlignment::ChartDirection);
    unwrapper.setChartAlignmentStrategy(alignment);
  }

  // Layout: a layouter for the packing modes, else plain scaling.
  if (layout.mode & (PackWithoutRotation | PackWithRotation)) {
    auto layouter = std::make_shared<ChartLayouter>();
    layouter->setLayoutSettings(layout);
    if (settings.alignmentFlags != 0) layouter->enableLayoutMode(CoarseRotations, true);
    unwrapper.setChartLayouter(layouter);
  } else if (layout.mode & UseScaleRatio) {
    // Plain texel-density scaling in place of a layout.
    auto scaling = std::make_shared<AreaRatioScaling>();
    scaling->setScaleRatio(layout.scaleRatio);
    unwrapper.setScalingStrategy(scaling);
  }

  // Normalisation into the unit square, unless the mode asks for the scale ratio to be kept.
  if (settings.normalizeMode != 0 && !(layout.mode & UseScaleRatio)) {
    auto normalizer = std::make_shared<UVAtlasNormalizer>();
    normalizer->setTargetResolution(layout.resolution, layout.padding);
    normalizer->setNormalizeMode(static_cast<NormalizeMode>(settings.normalizeMode));
    unwrapper.setAtlasNormalizationStrategy(normalizer);
  }

  // Merging of small charts into their neighbours, unless the existing UVs are kept: mode
  // ReparametrizeMerged, plus AllowInteriorVertices for flag 2 and AllowPartialBoundary for flag 4;
  // it re-flattens with the unwrapper's parametrization (shared), else with a conformal map of its own.
  if (settings.mergeFlags != 0 && !settings.keepExistingUVs) {
    auto merger = std::make_shared<orbChartMerger>();
    merger->setMergeMode(2u + 4u * ((settings.mergeFlags >> 1) & 3u));
    std::shared_ptr<ChartParametrizationStrategy> flattening = unwrapper.getChartParametrizationStrategy();
    if (!flattening) flattening = std::make_shared<LSCMParametrization>();
    merger->setChartParametrizationStrategy(flattening);
    unwrapper.setChartMergingStrategy(merger);
  }
}

}  // namespace

Unwrapper::Unwrapper() = default;

Unwrapper::Unwrapper(const Unwrapper& other)
    : segmentationStrategy(cloneOf(other.segmentationStrategy)),
      chartParametrizationStrategy(cloneOf(other.chartParametrizationStrategy)),
      overlapResolutionStrategy(cloneOf(other.overlapResolutionStrategy)),
      chartMergingStrategy(cloneOf(other.chartMergingStrategy)),
      scalingStrategy(cloneOf(other.scalingStrategy)),
      chartAlignmentStrategy(cloneOf(other.chartAlignmentStrategy)),
      chartLayouter(cloneOf(other.chartLayouter)),
      atlasNormalizationStrategy(cloneOf(other.atlasNormalizationStrategy)),
      progressReporter(cloneOf(other.progressReporter)),
      deleteExistingUVs(other.deleteExistingUVs) {}

Unwrapper::~Unwrapper() = default;

void Unwrapper::setSegmentationStrategy(std::shared_ptr<SegmentationStrategy> s) {
  segmentationStrategy = std::move(s);
}
void Unwrapper::setChartParametrizationStrategy(std::shared_ptr<ChartParametrizationStrategy> s) {
  chartParametrizationStrategy = std::move(s);
}
void Unwrapper::setOverlapResolutionStrategy(std::shared_ptr<OverlapResolutionStrategy> s) {
  overlapResolutionStrategy = std::move(s);
}
void Unwrapper::setChartMergingStrategy(std::shared_ptr<ChartMergingStrategy> s) {
  chartMergingStrategy = std::move(s);
}
void Unwrapper::setScalingStrategy(std::shared_ptr<ScalingStrategy> s) { scalingStrategy = std::move(s); }
void Unwrapper::setChartAlignmentStrategy(std::shared_ptr<ChartAlignmentStrategy> s) {
  chartAlignmentStrategy = std::move(s);
}
void Unwrapper::setChartLayouter(std::shared_ptr<ChartLayoutStrategy> s) { chartLayouter = std::move(s); }
void Unwrapper::setAtlasNormalizationStrategy(std::shared_ptr<AtlasNormalizationStrategy> s) {
  atlasNormalizationStrategy = std::move(s);
}
void Unwrapper::setProgressReporter(std::shared_ptr<UnwrapProgressReporter> r) {
  progressReporter = std::move(r);
}
void Unwrapper::setDeleteExistingUVs(bool on) { deleteExistingUVs = on; }

std::shared_ptr<ChartParametrizationStrategy> Unwrapper::getChartParametrizationStrategy() const {
  return chartParametrizationStrategy;
}

std::uint64_t Unwrapper::getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) const {
  std::uint64_t steps = 0;
  if (segmentationStrategy) steps += segmentationStrategy->getNumStepsEstimate(mesh);
  if (chartParametrizationStrategy) steps += chartParametrizationStrategy->getNumStepsEstimate(mesh);
  if (overlapResolutionStrategy) steps += overlapResolutionStrategy->getNumStepsEstimate(mesh);
  if (chartAlignmentStrategy) steps += chartAlignmentStrategy->getNumStepsEstimate(mesh);
  if (chartLayouter) steps += chartLayouter->getNumStepsEstimate(mesh);
  if (scalingStrategy) steps += 1;
  if (chartMergingStrategy) steps += 1;
  if (atlasNormalizationStrategy) steps += 1;
  return steps;
}

std::shared_ptr<UnwrapProgressReporter> Unwrapper::stepReporter(Step step) {
  if (stepShares.empty()) {
    const double weights[5] = {segmentationStrategy ? 6.0 : 0.0, chartParametrizationStrategy ? 2.0 : 0.0,
                               overlapResolutionStrategy ? 6.0 : 0.0, chartLayouter ? 6.0 : 0.0,
                               chartAlignmentStrategy ? 1.0 : 0.0};
    // The alignment reports twice (principal axes and rotation).
    const double sum = weights[0] + weights[1] + weights[2] + weights[3] + 2.0 * weights[4];
    for (int k = 0; k < 5; ++k) stepShares[k] = sum > 0.0 ? weights[k] / sum : 0.0;
  }
  return UnwrapProgressReporter::createChildProgressReporter(progressReporter, stepShares[step], false);
}

unsigned Unwrapper::apply(std::shared_ptr<IUVMesh> mesh, unsigned unit,
                          const std::set<unsigned>& requestedFixedIds) {
  // The fixed charts' ids; they follow the charts when merging renumbers them.
  std::set<unsigned> fixedChartIds = requestedFixedIds;
  if (!mesh) return UnwrapInvalidInput;
  if (mesh->numPoints() == 0 || mesh->numTriangles() == 0) return UnwrapSuccess;
  if (unit >= kNumTextureUnits) return UnwrapInvalidInput;

  UVSetGuard guard(mesh, unit);
  guard.prepare(deleteExistingUVs);

  UnwrapProgressReporter::setRange(progressReporter, 100);
  UnwrapProgressReporter::beginProgress(progressReporter, "Unwrap mesh");

  unsigned result = UnwrapSuccess;
  // Declared after the guard: on every return the charts are released before the unit is restored.
  ChartList charts;

  // Charts: from the segmentation, or from the unit's existing chart indices and UVs.
  if (segmentationStrategy) {
    segmentationStrategy->setRawMesh(mesh);
    segmentationStrategy->setTextureUnit(unit);
    const unsigned r = segmentationStrategy->apply(fixedChartIds, stepReporter(SegmentationStep));
    if (r & SegmentationStrategy::kCancelled) return UnwrapCancelled;
    charts = segmentationStrategy->getSegmentation();
    // The segmentation starts from the unit's chart indices too: no chart with a triangle means a
    // stored index beyond any chart list that memory can hold, and nothing was segmented.
    if (std::none_of(charts.begin(), charts.end(),
                     [](const std::shared_ptr<Chart>& c) { return c && !c->triangles.empty(); })) {
      UnwrapProgressReporter::endProgress(progressReporter);
      return UnwrapChartIdsTooLarge;
    }
  } else {
    utils::createCharts(mesh, charts, unit, std::function<unsigned(unsigned)>());
    // An empty list: a chart index beyond any list that memory can hold. Nothing was changed.
    if (charts.empty()) {
      UnwrapProgressReporter::endProgress(progressReporter);
      return UnwrapChartIdsTooLarge;
    }
  }

  // Parametrization of the charts that are not fixed.
  if (chartParametrizationStrategy) {
    ChartList toFlatten;
    toFlatten.reserve(charts.size());
    for (const auto& chart : charts)
      if (chart && fixedChartIds.count(chart->id) == 0) toFlatten.push_back(chart);
    chartParametrizationStrategy->setRawMesh(mesh);
    chartParametrizationStrategy->setTextureUnit(unit);
    const unsigned r = chartParametrizationStrategy->apply(toFlatten, stepReporter(ParametrizationStep));
    if (r == ChartParametrizationStrategy::kNoUVTriangles) {
      // No chart had UV triangles to solve for: nothing was flattened.
      result |= UnwrapSolveFailed;
    } else if (r & ChartParametrizationStrategy::kCancelled) {
      return UnwrapCancelled;
    } else {
      if (r & ChartParametrizationStrategy::kFailedSolve) result |= UnwrapSolveFailed;
      if (r & ChartParametrizationStrategy::kDegenerate) result |= UnwrapDegenerateChart;
    }
  }

  // A unit with pinned UV points keeps its placement: no alignment, layout or normalisation.
  const bool align = chartAlignmentStrategy && !mesh->hasPinnedUVPoints(unit);
  if (align) {
    chartAlignmentStrategy->setRawMesh(mesh);
    chartAlignmentStrategy->setTextureUnit(unit);
    chartAlignmentStrategy->setFixedChartIds(fixedChartIds);
    const unsigned r = chartAlignmentStrategy->computePrincipalAxis(charts, stepReporter(AlignmentStep));
    if (r & ChartAlignmentStrategy::kCancelled) return UnwrapCancelled;
  }

  if (overlapResolutionStrategy) {
    overlapResolutionStrategy->setRawMesh(mesh);
    overlapResolutionStrategy->setTextureUnit(unit);
    const int r = overlapResolutionStrategy->apply(charts, fixedChartIds, stepReporter(OverlapStep));
    if (r & OverlapResolutionStrategy::kCancelled) return UnwrapCancelled;
    charts = overlapResolutionStrategy->getNewCharts();
  }

  if (chartMergingStrategy) {
    guard.notePointFeaturesBeforeMerge();
    chartMergingStrategy->setRawMeshAndTexUnit(mesh, unit);
    chartMergingStrategy->setFixedChartIds(fixedChartIds);
    if (segmentationStrategy)
      chartMergingStrategy->setCutEdgeToMergeIds(segmentationStrategy->getCutEdgeToMergeIds());
    // Merging renumbers the charts; a fixed chart keeps its triangles (it may only receive others),
    // so one of them tells its new id to the steps that follow.
    std::vector<unsigned> fixedTriangles;
    for (unsigned id : fixedChartIds)
      if (id < charts.size() && charts[id] && !charts[id]->triangles.empty())
        fixedTriangles.push_back(charts[id]->triangles.front());
    chartMergingStrategy->mergeCharts(charts);
    fixedChartIds.clear();
    for (unsigned t : fixedTriangles) fixedChartIds.insert(mesh->getChartIdx(t, unit));
    if (align) chartAlignmentStrategy->setFixedChartIds(fixedChartIds);
  }

  if (scalingStrategy) {
    scalingStrategy->setRawMesh(mesh);
    scalingStrategy->setTextureUnit(unit);
    scalingStrategy->setFixedChartIds(fixedChartIds);
    scalingStrategy->apply(charts);
  }

  if (align) {
    const unsigned r = chartAlignmentStrategy->rotateCharts(charts, stepReporter(AlignmentStep));
    if (r & ChartAlignmentStrategy::kCancelled) return UnwrapCancelled;
  }

  if (chartLayouter && !mesh->hasPinnedUVPoints(unit)) {
    // Positions equal ids in the lists that the steps build; ids beyond the list mark nothing.
    for (unsigned id : fixedChartIds) {
      if (id >= charts.size()) break;
      if (charts[id]) charts[id]->fixed = true;
    }
    const unsigned f = detail::unwrapBitsOfLayout(chartLayouter->layout(charts, stepReporter(LayoutStep)));
    if (f == UnwrapCancelled) return UnwrapCancelled;
    result |= f;
    const std::pair<unsigned, unsigned> resolution = chartLayouter->getResultResolution();
    if (!ChartLayouter::validateLayout(mesh, unit, resolution.first, resolution.second, 1))
      result |= UnwrapLayoutInvalid;
  }

  if (atlasNormalizationStrategy && !mesh->hasPinnedUVPoints(unit)) atlasNormalizationStrategy->apply(charts);

  UnwrapProgressReporter::endProgress(progressReporter);
  return result;
}

std::shared_ptr<Unwrapper> Unwrapper::createUnwrapper(const UnwrapSettings& settings,
                                                      bool useFaceRestriction) {
  auto unwrapper = std::make_shared<Unwrapper>();
  installStrategies(*unwrapper, settings, (settings.optionFlags & 1) && useFaceRestriction,
                    OverlapChoice::ByOptionFlags);
  if (!settings.keepExistingUVs) unwrapper->setDeleteExistingUVs(true);
  return unwrapper;
}

unsigned Unwrapper::unwrap(std::shared_ptr<Unwrapper> unwrapper, std::shared_ptr<IUVMesh> mesh, unsigned unit,
                           const UnwrapSettings& settings, const std::set<unsigned>& fixedChartIds) {
  if (!unwrapper || !mesh) return UnwrapInvalidInput;
  const bool faceAware =
      (settings.optionFlags & 1) && mesh->hasTriangleFaceIdxArray() && mesh->hasTexCoords(kFaceBoundaryUnit);
  // The restricted resolution takes its layouts from unit 4, so it never resolves unit 4 itself.
  installStrategies(*unwrapper, settings, faceAware,
                    faceAware && unit != kFaceBoundaryUnit ? OverlapChoice::Restricted : OverlapChoice::MaxAverage);
  // A unit of 8 or more has no arrays to reset; apply refuses it.
  if (!settings.keepExistingUVs && unit < kNumTextureUnits) utils::resetUVs(mesh, unit);
  return unwrapper->apply(mesh, unit, fixedChartIds);
}

unsigned Unwrapper::unwrap(std::shared_ptr<IUVMesh> mesh, unsigned unit, const UnwrapSettings& settings,
                           const std::set<unsigned>& fixedChartIds,
                           std::shared_ptr<UnwrapProgressReporter> reporter) {
  auto unwrapper = std::make_shared<Unwrapper>();
  unwrapper->setProgressReporter(std::move(reporter));
  return unwrap(unwrapper, std::move(mesh), unit, settings, fixedChartIds);
}

unsigned Unwrapper::unwrapThread(std::shared_ptr<Unwrapper> unwrapper, std::shared_ptr<IUVMesh> mesh,
                                 unsigned unit, const UnwrapSettings& settings,
                                 const std::set<unsigned>& fixedChartIds) {
  return unwrap(std::move(unwrapper), std::move(mesh), unit, settings, fixedChartIds);
}

std::uint64_t Unwrapper::getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh, const UnwrapSettings& settings) {
  return createUnwrapper(settings, false)->getNumStepsEstimate(std::move(mesh));
}

}  // namespace orb::uv
