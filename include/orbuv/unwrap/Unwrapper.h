#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "orbuv/Export.h"
#include "orbuv/unwrap/Strategies.h"
#include "orbuv/unwrap/UnwrapSettings.h"

namespace orb::uv {

// Result bits of Unwrapper::apply and of the other drivers.
enum UnwrapResultBits : unsigned {
  UnwrapSuccess = 0x0,                // also for a mesh without points or triangles
  UnwrapSolveFailed = 0x1,            // a chart's parametrization failed (or had no UV triangles)
  UnwrapLayoutDegenerateChart = 0x4,  // the layout met a chart without UV area but with 3D area
  UnwrapDegenerateChart = 0x8,        // the parametrization met a degenerate chart
  UnwrapCancelled = 0x20,             // a step reported cancellation; returned alone
  UnwrapJobFailed = 0x40,             // a job of the multi-threaded driver failed
  UnwrapResolutionChanged = 0x80,     // the layout enlarged the texture resolution
  UnwrapLayoutInvalid = 0x100,        // the layout failed or did not pass ChartLayouter::validateLayout
  UnwrapInvalidInput = 0x200,         // no mesh, or a texture unit of 8 or more; nothing was changed
  UnwrapChartIdsTooLarge = 0x400      // a stored chart index exceeds utils::maxAcceptedChartId: no charts
};

// Runs the whole unwrap of one texture unit of one mesh: prepares the unit's arrays, obtains charts
// from a segmentation (or from the existing UVs), flattens them, resolves overlaps, merges, scales,
// aligns, lays out and normalises, each step through the strategy set for it (an empty strategy
// skips its step), with progress shares and cancellation. One unwrapper runs one apply at a time.
class ORBUV_API Unwrapper {
 public:
  // Step numbers of the progress shares.
  enum Step : int {
    SegmentationStep = 0,
    ParametrizationStep = 1,
    OverlapStep = 2,
    LayoutStep = 3,
    AlignmentStep = 4
  };

  Unwrapper();
  // Clones every strategy that is set and the reporter (a fresh one without callbacks); copies
  // deleteExistingUVs; the step shares start empty.
  Unwrapper(const Unwrapper& other);
  Unwrapper& operator=(const Unwrapper&) = delete;
  virtual ~Unwrapper();

  // Unwraps `unit` of the mesh; the charts whose ids are fixed keep their place. Returns
  // UnwrapResultBits. The arrays that the run adds to the unit are removed again on every exit
  // (also on cancellation and when a strategy throws).
  virtual unsigned apply(std::shared_ptr<IUVMesh> mesh, unsigned unit,
                         const std::set<unsigned>& fixedChartIds);

  void setSegmentationStrategy(std::shared_ptr<SegmentationStrategy> strategy);
  void setChartParametrizationStrategy(std::shared_ptr<ChartParametrizationStrategy> strategy);
  void setOverlapResolutionStrategy(std::shared_ptr<OverlapResolutionStrategy> strategy);
  void setChartMergingStrategy(std::shared_ptr<ChartMergingStrategy> strategy);
  void setScalingStrategy(std::shared_ptr<ScalingStrategy> strategy);
  void setChartAlignmentStrategy(std::shared_ptr<ChartAlignmentStrategy> strategy);
  void setChartLayouter(std::shared_ptr<ChartLayoutStrategy> strategy);
  void setAtlasNormalizationStrategy(std::shared_ptr<AtlasNormalizationStrategy> strategy);
  void setProgressReporter(std::shared_ptr<UnwrapProgressReporter> reporter);
  // Reset the unit's UV arrays at the start of every run.
  void setDeleteExistingUVs(bool on);

  std::shared_ptr<ChartParametrizationStrategy> getChartParametrizationStrategy() const;
  std::shared_ptr<SegmentationStrategy> getSegmentationStrategy() const { return segmentationStrategy; }
  std::shared_ptr<OverlapResolutionStrategy> getOverlapResolutionStrategy() const {
    return overlapResolutionStrategy;
  }
  std::shared_ptr<ChartMergingStrategy> getChartMergingStrategy() const { return chartMergingStrategy; }
  std::shared_ptr<ScalingStrategy> getScalingStrategy() const { return scalingStrategy; }
  std::shared_ptr<ChartAlignmentStrategy> getChartAlignmentStrategy() const { return chartAlignmentStrategy; }
  std::shared_ptr<ChartLayoutStrategy> getChartLayouter() const { return chartLayouter; }
  std::shared_ptr<AtlasNormalizationStrategy> getAtlasNormalizationStrategy() const {
    return atlasNormalizationStrategy;
  }
  std::shared_ptr<UnwrapProgressReporter> getProgressReporter() const { return progressReporter; }
  bool getDeleteExistingUVs() const { return deleteExistingUVs; }
  // Progress share of each step, filled at the first step that reports and kept from then on.
  const std::map<int, double>& getStepShares() const { return stepShares; }

  // Progress steps expected for the mesh: the estimates of the segmentation, parametrization,
  // overlap resolution, alignment and layout that are set, plus 1 for each of scaling, merging and
  // normalisation that is set.
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) const;

  // A new unwrapper configured from the settings; useFaceRestriction allows the face-aware
  // restriction and overlap resolution that optionFlags bit 1 asks for.
  static std::shared_ptr<Unwrapper> createUnwrapper(const UnwrapSettings& settings, bool useFaceRestriction);
  // Installs the strategies that the settings ask for on the given unwrapper (the others stay),
  // resets the unit's UVs unless keepExistingUVs is set, and returns its apply.
  static unsigned unwrap(std::shared_ptr<Unwrapper> unwrapper, std::shared_ptr<IUVMesh> mesh, unsigned unit,
                         const UnwrapSettings& settings, const std::set<unsigned>& fixedChartIds);
  // The same with a new unwrapper that reports to the given reporter (may be empty).
  static unsigned unwrap(std::shared_ptr<IUVMesh> mesh, unsigned unit, const UnwrapSettings& settings,
                         const std::set<unsigned>& fixedChartIds,
                         std::shared_ptr<UnwrapProgressReporter> reporter);
  // Runs unwrap on the calling thread; it starts no thread.
  static unsigned unwrapThread(std::shared_ptr<Unwrapper> unwrapper, std::shared_ptr<IUVMesh> mesh,
                               unsigned unit, const UnwrapSettings& settings,
                               const std::set<unsigned>& fixedChartIds);
  // getNumStepsEstimate of an unwrapper made by createUnwrapper(settings, false).
  static std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh, const UnwrapSettings& settings);

 protected:
  // The reporter of a step: a child of the run's reporter with the step's share (empty without a
  // reporter). The shares are computed the first time a step asks.
  std::shared_ptr<UnwrapProgressReporter> stepReporter(Step step);

  std::shared_ptr<SegmentationStrategy> segmentationStrategy;
  std::shared_ptr<ChartParametrizationStrategy> chartParametrizationStrategy;
  std::shared_ptr<OverlapResolutionStrategy> overlapResolutionStrategy;
  std::shared_ptr<ChartMergingStrategy> chartMergingStrategy;
  std::shared_ptr<ScalingStrategy> scalingStrategy;
  std::shared_ptr<ChartAlignmentStrategy> chartAlignmentStrategy;
  std::shared_ptr<ChartLayoutStrategy> chartLayouter;
  std::shared_ptr<AtlasNormalizationStrategy> atlasNormalizationStrategy;
  std::shared_ptr<UnwrapProgressReporter> progressReporter;
  bool deleteExistingUVs = false;
  std::map<int, double> stepShares;
};

}  // namespace orb::uv
