#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/unwrap/SegmentationStrategy.h"

namespace orb::uv {

// The segmentation every other segmentation extends. A run (apply with the fixed chart ids) makes
// sure the unit has texture coordinates, UV triangles, charts and segmentation edges, segments
// every chart that is not fixed, numbers the resulting charts 1..n in list order (fixed charts
// included), puts an empty chart 0 in front and removes its temporary arrays again.
//
// Segmenting one chart is a fixed sequence of virtual steps: mark the cuts (segmentChart), turn them
// into UV seams (applyCuts, splitEdges), find the connected pieces and split the chart into them
// (splitChart). On its own the marking cuts every segmentation edge the restriction allows: with a
// plain Restriction every triangle becomes a chart, with a face restriction every region does.
//
// Result bits of both apply forms: 0 success, kCancelled (2) a step saw the cancellation. A
// cancelled chart is kept whole, so every triangle still ends in exactly one chart and the unit's
// chart indices agree with the chart list; later charts are still visited.
class ORBUV_API BaseSegmentation : public SegmentationStrategy {
 public:
  // Texture unit 0xFFFFFFFF, no mesh, no restriction, empty lists.
  BaseSegmentation();
  // Copies the unit and a clone of the restriction; the mesh and both lists stay empty.
  BaseSegmentation(const BaseSegmentation& other);
  ~BaseSegmentation() override;

  // A copy made by the copy constructor.
  std::shared_ptr<SegmentationStrategy> clone() const override;

  // Segments the strategy's mesh and unit. The chart list and the cut edges to merge are emptied
  // first. A unit without texture coordinates (or with none left, as after a reset) first gets one
  // coordinate (0, 0) per mesh point, so each connected piece of the mesh starts as one chart; a
  // missing chart index array or UV point feature array is created (and kept). Charts whose ids are fixed are
  // kept whole (and renumbered with the others). A strategy without a restriction is given a plain
  // Restriction. Without a mesh, or for a unit of 8 or more, nothing happens and 0 is returned. Pass the ids
  // as a named std::set: a braced {} would also match the one-chart form.
  unsigned apply(const std::set<unsigned>& fixedChartIds,
                 std::shared_ptr<UnwrapProgressReporter> reporter) override;
  // 5 for any mesh.
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) override;

  // Segments one chart (the run's arrays must exist), appending the resulting charts to the list:
  // the chart itself (id 0 until the run renumbers it) and one new chart per further piece. A chart
  // without triangles is dropped; one without UV points is appended unchanged. Needs a restriction
  // configured with the mesh and unit.
  virtual unsigned apply(std::shared_ptr<Chart> chart, std::shared_ptr<UnwrapProgressReporter> reporter);

  // Marks the cuts: segmentation-edge feature 1 on every segmentation edge of the chart that the
  // restriction allows.
  virtual void segmentChart(std::shared_ptr<Chart> chart);
  // Turns the marked cuts into UV seams: the end points of cut edges get UV-point feature 1 (and
  // lose it otherwise), the allowed half-edges of cut edges are split, and the chart's UV-point set
  // becomes the UV points of its corners.
  virtual void applyCuts(std::shared_ptr<Chart> chart);
  // Forwards to the restriction's splitEdges.
  virtual void splitEdges(std::vector<unsigned>& halfedges);
  // Splits the chart by its triangles' chart indices into the chart list (the chart first).
  virtual void splitChart(std::shared_ptr<Chart> chart);

 protected:
  // Sets a plain Restriction when none is set.
  void ensureRestriction();
  // Empties the chart list and the cut edges to merge (each run starts from nothing).
  void clearResults();
  // Gives a unit without texture coordinates, or with none, one coordinate (0, 0) per mesh point.
  void createTexCoordsWhenMissing();
  // Creates the unit's segmentation edges with their back references, features and normal
  // deviations and hands each chart its edges.
  void createSegmentationEdges(ChartList& charts);
  // Deletes the unit's normal deviations and segmentation-edge arrays and empties the
  // segmentation-edge list of every chart of the list.
  void finishSegmentation(ChartList& charts);
  // Numbers the chart list 1..n in list order (the triangles' chart indices follow) and inserts an
  // empty chart 0 in front.
  void renumberSegmentation();
  // Labels the chart's connected pieces (joined across segmentation edges) 0, 1, ... in the unit's
  // chart index array, sets the chart's id to 0 and returns the number of pieces.
  unsigned labelConnectedComponents(std::shared_ptr<Chart> chart);
};

}  // namespace orb::uv
