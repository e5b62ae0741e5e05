#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "orbuv/Export.h"
#include "orbuv/unwrap/ChartMergingStrategy.h"

namespace orb::uv {

class ChartParametrizationStrategy;

// Joins small charts of one texture unit into a neighbouring chart where their UV borders already
// meet, so that the atlas holds fewer and larger charts and shorter seams.
//
// A chart C is merged into a neighbour N only along a seam: the UV points of C whose mesh points
// also carry corners of N across a cut edge. C is moved onto N either by the similarity that maps
// two far-apart seam points onto N's (the fit) or, in mode ReparametrizeMerged, by flattening it
// again with the seam pinned; then every seam corner of C takes the texture coordinate of N's corner
// there (the snap), the seam edges are welded so that both sides share UV points, and C's triangles
// join N. A merge that makes a UV triangle of C overlap C itself or N is undone, bit for bit.
//
// Charts are tried smallest first by their 3D surface area (the flattening gives each chart a UV
// size of its own, so UV areas compare charts only after scaling), neighbours by the size of the
// shared seam, largest first. A chart is never merged away when it is fixed, has pinned UV points,
// has no triangles, has more than the maximum chart size in triangles, or, while no chart is fixed,
// has the largest surface area of all charts. Fixed and pinned charts may receive merges; their UVs
// and pins are never moved.
//
// mergeCharts expects the list of the unit's charts with positions equal to ids (chart 0 first, as
// segmentation, overlap resolution and createCharts leave it) and setRawMeshAndTexUnit before; it
// leaves the list numbered 1..n in list order with an empty chart 0 in front and the chart index
// array agreeing with the ids. Nothing is logged; the outcome is in the result bits and in
// getUnmergedChartIds.
class ORBUV_API orbChartMerger : public ChartMergingStrategy {
 public:
  // Bits of the merge mode.
  enum MergeChartsModes : std::uint32_t {
    SkipOverlapCheck = 0x1,     // no overlap test after a merge, so no undo
    ReparametrizeMerged = 0x2,  // re-flatten the merged chart with the seam pinned (needs a parametrization)
    AllowInteriorVertices = 0x4,  // a chart with points inside it (all corners in the chart) may merge
    AllowPartialBoundary = 0x8    // a neighbour sharing only part of the chart's border UV points qualifies
  };

  // Result bits of mergeCharts, ORed.
  static constexpr unsigned kNoCandidate = 0x1;    // no chart passed the candidate tests
  static constexpr unsigned kOverlapUndone = 0x2;  // at least one merge was undone because of an overlap
  static constexpr unsigned kRefused = 0x4;        // at least one chart was refused or had no seam at all

  // Mode 0, no maximum chart size (0xFFFFFFFF), no parametrization.
  orbChartMerger();
  // Copies the mode, the maximum chart size and a clone of the parametrization (when there is one);
  // the mesh, unit, fixed charts, merge edges, cut edges and unmerged ids start empty.
  orbChartMerger(const orbChartMerger& other);
  orbChartMerger& operator=(const orbChartMerger&) = delete;
  ~orbChartMerger() override;

  // A new merger made by the copy constructor.
  std::shared_ptr<ChartMergingStrategy> clone() const override;

  // Replaces the whole mode (bits above; other bits are kept but mean nothing).
  void setMergeMode(unsigned mode);
  // Sets or clears one bit of the mode.
  void enableMergeMode(MergeChartsModes bit, bool on);
  // Charts with more triangles than this are never merged away (0xFFFFFFFF: no limit).
  void setMaxChartSize(unsigned triangles);
  // The flattening used in mode ReparametrizeMerged (shared, not cloned). Without one that mode falls
  // back to the fit.
  void setChartParametrizationStrategy(std::shared_ptr<ChartParametrizationStrategy> parametrization);

  unsigned getMergeMode() const { return mergeMode; }
  unsigned getMaxChartSize() const { return maxChartSize; }
  const std::shared_ptr<ChartParametrizationStrategy>& getChartParametrizationStrategy() const {
    return parametrization;
  }
  // Ids (as they were before the call renumbered the list) of the charts that were considered but not
  // merged, over every call of this object: refused charts, charts without a usable neighbour, charts
  // whose fit failed or whose every merge was undone. Only ever added to.
  const std::set<unsigned>& getUnmergedChartIds() const { return unmergedChartIds; }

  // Merges charts of the list (see the class comment) and renumbers it. Returns kNoCandidate (with
  // only the renumbering done) when no chart passed the candidate tests, and also for a list without
  // mesh, with a unit of 8 or more or without UV triangles or texture coordinates in the unit (then
  // nothing is changed); otherwise the OR of kOverlapUndone and kRefused (0: every considered chart
  // merged). Also welds the segmentation's cut edges to merge (setCutEdgeToMergeIds) whose two sides
  // lie at the same UVs within one chart that is not fixed.
  unsigned mergeCharts(ChartList& charts) override;

 private:
  std::shared_ptr<ChartParametrizationStrategy> parametrization;
  unsigned mergeMode = 0;
  unsigned maxChartSize = 0xFFFFFFFFu;
  std::set<unsigned> unmergedChartIds;
};

}  // namespace orb::uv
