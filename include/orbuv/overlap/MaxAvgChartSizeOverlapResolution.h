#pragma once

#include <memory>
#include <set>
#include <utility>

#include "orbuv/overlap/SplittingOverlapResolution.h"
#include "polykit/BitField.h"

namespace orb::uv {

// Splits every chart whose UV triangles overlap each other into pieces that do not, re-flattening
// each piece with the parametrization strategy. In a folded chart each triangle of an overlapping
// pair (as the checker reports them in mode IgnoreDegenerateTriangles | SelectedTrianglesOnly) seeds
// a region; the regions grow over the chart in order of geodesic distance from the seeds and unite
// where they meet, unless two of them hold the triangles of a reported pair; the triangles that no
// region reaches are split into their connected pieces. The largest region stays in the input chart
// when every triangle was reached, and each piece is re-flattened, checked and split again until no
// piece overlaps itself.
//
// Use: setChartParamStrategy, setRawMesh, setTextureUnit, apply(charts, fixed ids, reporter), then
// getNewCharts, which holds [empty chart 0, chart 1, ..., chart n] with ids equal to positions and to
// the unit's chart indices. Charts without overlaps and fixed charts keep their UVs and UV points.
// The unit's geodesic distances, triangle feature distances, segmentation edges and both back
// reference tables exist during a run over a list and are deleted at its end (also when they
// existed before).
//
// Robustness: without a mesh the list form hands back its input; for a unit of 8 or more or without
// UV triangles nothing is split (the list form still renumbers the charts it is given); without a
// parametrization strategy the pieces keep their UVs. A cancel stops the run at once: the chart being resolved and every later one stay
// in the result list as far as they got, each triangle in exactly one chart.
class ORBUV_API MaxAvgChartSizeOverlapResolution : public SplittingOverlapResolution {
 public:
  MaxAvgChartSizeOverlapResolution();
  // Copies the unit and clones the parametrization strategy (when set); no mesh, checker or charts.
  MaxAvgChartSizeOverlapResolution(const MaxAvgChartSizeOverlapResolution& other);
  ~MaxAvgChartSizeOverlapResolution() override;

  std::shared_ptr<OverlapResolutionStrategy> clone() const override;

 protected:
  using OverlapPairs = OverlapChecker::OverlapPairs;

  // The checker's pairs of the chart's triangles, or null when the check was cancelled; the set is
  // the checker's own and is refilled by the next check.
  std::shared_ptr<const OverlapPairs> findChartOverlaps(const std::shared_ptr<Chart>& chart,
                                                        std::shared_ptr<UnwrapProgressReporter> reporter);
  // Checks the chart and splits it when it overlaps itself.
  int resolveChart(const std::shared_ptr<Chart>& chart,
                   std::shared_ptr<UnwrapProgressReporter> reporter) override;
  // Splits the chart along grown regions and resolves the pieces until none overlaps itself; 0, or
  // kCancelled.
  int resolveOverlaps(const std::shared_ptr<Chart>& chart, const OverlapPairs& pairs,
                      std::shared_ptr<UnwrapProgressReporter> reporter);

 private:
  struct Split;
  // One split of resolveOverlaps: labels, conflicts, growth and the new charts; false when cancelled.
  bool splitOnce(const std::shared_ptr<Chart>& chart, const OverlapPairs& pairs,
                 std::shared_ptr<UnwrapProgressReporter> reporter, Split& split);

  // Marks of the triangles of the chart being split (sized to the mesh's triangle slots).
  orb::geometry::BitField inChart;
};

}  // namespace orb::uv
