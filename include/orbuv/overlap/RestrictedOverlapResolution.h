#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "orbuv/overlap/SplittingOverlapResolution.h"

namespace orb::uv {

// Resolves UV overlaps on meshes that come from surfaces with faces (a triangle face-index array)
// and hold reference texture coordinates in texture unit 4 in which the faces do not overlap. A chart
// is cut only between its faces: the triangles of each face of the chart form a triangle group (the
// platform's group ids, numbered per chart), and of two overlapping groups the smaller one moves to a
// new chart (on a tie the one with the larger id). The pieces are re-flattened; a piece that still
// overlaps, or is not one UV-connected piece, takes its UV layout from unit 4. Without a face-index
// array the groups are whatever group ids the mesh holds.
//
// Use as MaxAvgChartSizeOverlapResolution: setChartParamStrategy, setRawMesh, setTextureUnit,
// apply(charts, fixed ids, reporter), getNewCharts ([empty chart 0, chart 1, ..., chart n], ids equal
// to positions and to the unit's chart indices). The unit's segmentation edges, both back-reference
// tables and the mesh's triangle group ids exist during a run over a list and are deleted at its end
// (also when they existed before).
//
// Robustness: without unit 4 coordinates (or with a corner of the piece without a finite one) a
// piece keeps its re-flattened UVs; when the unit being resolved is unit 4 itself its positions are
// copied before they are overwritten. Without a mesh, for a unit of 8 or more or without UV triangles
// nothing is split. A cancel stops the run at once, every triangle staying in one listed chart.
class ORBUV_API RestrictedOverlapResolution : public SplittingOverlapResolution {
 public:
  // The texture unit that holds the reference layout.
  static constexpr unsigned kReferenceUnit = 4;

  RestrictedOverlapResolution();
  // Clones the parametrization strategy (when set); the unit stays 0xFFFFFFFF; no mesh, checker or
  // charts.
  RestrictedOverlapResolution(const RestrictedOverlapResolution& other);
  ~RestrictedOverlapResolution() override;

  using SplittingOverlapResolution::apply;
  // As the base ("Overlap resolution"), with the labels of new charts above the chart indices in use.
  int apply(const ChartList& charts, const std::set<unsigned>& fixedChartIds,
            std::shared_ptr<UnwrapProgressReporter> reporter) override;
  std::shared_ptr<OverlapResolutionStrategy> clone() const override;

 protected:
  using GroupPairs = std::set<std::pair<unsigned, unsigned>>;

  // Numbers the chart's face groups, checks it and moves overlapping groups into new charts.
  int resolveChart(const std::shared_ptr<Chart>& chart,
                   std::shared_ptr<UnwrapProgressReporter> reporter) override;
  // Gives the chart's triangles group ids 0, 1, ... by face index in the order met (only with a
  // face-index array).
  void assignFaceGroups(const std::shared_ptr<Chart>& chart);
  // Whether every UV point of the chart lies on its first one (squared distance at most 2^-46, or
  // both coordinate differences below 1e-5); true for a chart without UV points.
  bool hasCollapsedUVs(const std::shared_ptr<Chart>& chart) const;
  // The overlapping group pairs (smaller, larger) of the chart; (g, g) for every group of a chart
  // whose UVs collapsed. A cancel during the check leaves the pairs found so far.
  GroupPairs findChartOverlaps(const std::shared_ptr<Chart>& chart,
                               std::shared_ptr<UnwrapProgressReporter> reporter);
  // The number of the chart's triangles in the group.
  unsigned countGroupTriangles(const std::shared_ptr<Chart>& chart, unsigned group) const;
  // Moves groups apart and resolves the pieces; 0, or kCancelled.
  int resolveOverlaps(const std::shared_ptr<Chart>& chart, const GroupPairs& pairs,
                      std::shared_ptr<UnwrapProgressReporter> reporter);
  // Whether the chart's triangles form one piece connected through shared UV points. Leaves the
  // chart's id as chart index of its triangles.
  bool isSingleUVComponent(const std::shared_ptr<Chart>& chart);
  // The UV layout of the piece from unit 4: one UV point per mesh point and distinct unit-4 position.
  void reunwrapChart(const std::shared_ptr<Chart>& chart);

 private:
  struct Level;
  enum class Step { Done, Resolve };
  // The group moves of resolveOverlaps and the new charts; false when cancelled.
  bool moveGroups(const std::shared_ptr<Chart>& chart, const GroupPairs& pairs,
                  std::shared_ptr<UnwrapProgressReporter> reporter, Level& level);
  // Re-flattens and checks a piece; Resolve with its pairs when they are to be resolved.
  Step reunwrapAndCheck(const std::shared_ptr<Chart>& part, bool noNewCharts,
                        std::shared_ptr<UnwrapProgressReporter> reporter, GroupPairs& pairs);

  // The chart's triangles per group, in chart order, for the chart being resolved.
  std::map<unsigned, std::vector<unsigned>> groupTriangles;
  // At or above every chart index in use: new labels start above it.
  unsigned labelCeiling = 0;
  // Set while a run over a list resolves its charts (the ceiling is then kept up to date).
  bool inListRun = false;
};

}  // namespace orb::uv
