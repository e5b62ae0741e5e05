#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/segmentation/BaseSegmentation.h"

namespace orb::geometry {
class IRawMesh;
}

namespace orb::uv {

class ChartParametrizationStrategyCollection;
class LSCMParametrization;

// The Euler characteristic V - E + F of the mesh, with E counted from the half-edges: the corners of
// the valid triangles less half of those whose neighbour entry is not a boundary (non-manifold and
// degenerate entries count as paired). Builds neighbour information (degenerate triangles marked)
// when the mesh has none. 0 for a null mesh.
ORBUV_API int eulerCharacteristic(std::shared_ptr<orb::geometry::IRawMesh> mesh);

// The segmentation that cuts every chart until it is a topological disc and, optionally, flattens it
// and goes on cutting where the flattening is too distorted. Per chart: the genus from the chart's UV
// structure and its boundary loops; handles are opened along the shortest homotopy basis on the dual
// mesh; a closed sphere-like chart is opened at its cheapest interior edge pair (only when it is
// parameterized); all boundary loops can be joined into one connected cut (cutBoundaries); then a
// conformal and as-rigid-as-possible flattening, with cut paths towards the points of highest
// distortion while it is too distorted. Every cut is applied at once: mesh edge feature 256
// (CutEdge) marks the cut half-edges, which the boundary walks treat as chart border, and the UV
// layer is split along them. The paths that join boundaries are also listed as cut edges to merge.
//
// Result bits of both apply forms: 0 success, kCancelled (2) cancelled, a cut's search failed, or the
// dual mesh could not be made. A cancelled run stops at the chart that saw the cancel; that chart
// and the ones after it are kept whole, so every triangle still ends in exactly one chart, numbered
// 1..n in list order after an empty chart 0, and the run's temporary arrays are removed on every
// exit.
class ORBUV_API DiscSegmentation : public BaseSegmentation {
 public:
  // cutBoundaries false, parameterize true, boundary tolerance 0.1, distortion factor 1.
  DiscSegmentation();
  // cutBoundaries: join all boundary loops of every chart into one cut. parameterize: flatten each
  // chart (conformal map, then 10 as-rigid-as-possible iterations) and cut it further towards its
  // points of highest distortion; without it closed sphere-like charts stay closed.
  // boundaryTolerance: boundary loops shorter than sqrt(chart area) x tolerance are not joined.
  // distortionFactor: scales the distortion thresholds (0.25 and 0.35 per triangle, clamped to 1).
  DiscSegmentation(bool cutBoundaries, bool parameterize, float boundaryTolerance, float distortionFactor);
  // Copies the unit, a clone of the restriction and the four settings and the iteration count; the
  // dual mesh, the charts and the parametrizations start empty.
  DiscSegmentation(const DiscSegmentation& other);
  ~DiscSegmentation() override;

  // A copy made by the copy constructor.
  std::shared_ptr<SegmentationStrategy> clone() const override;

  using BaseSegmentation::apply;
  // Segments the strategy's mesh and unit. The chart list and the cut edges to merge are emptied
  // first; a unit without texture coordinates first gets one coordinate (0, 0) per mesh point, so
  // that each connected piece starts as one chart. Charts whose ids (the unit's chart indices at the
  // start of the run) are fixed, and charts of fewer than 4 triangles, are kept whole. A strategy
  // without a restriction is given a plain Restriction. Without a mesh, or for a unit of 8 or more,
  // nothing happens and 0 is returned. Pass the ids as a named std::set: a braced {} would also match
  // the one-chart form.
  unsigned apply(const std::set<unsigned>& fixedChartIds,
                 std::shared_ptr<UnwrapProgressReporter> reporter) override;
  // 10 + maxIterations x 5 x ln(| |chi| - 2 |) x triangles / 10^6 (chi = eulerCharacteristic); 10 when
  // |chi| = 2 or the value is not finite. 10 for a null mesh.
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) override;

  // Opens one chart (the run's arrays and a configured restriction must exist; its triangles carry
  // its id as chart index) and appends the resulting charts to the list: the chart itself and one
  // chart per further piece the cuts made. A chart without triangles is dropped; one without UV
  // points is appended unchanged. 2 when cancelled or a cut failed (the chart is then not appended).
  unsigned apply(std::shared_ptr<Chart> chart, std::shared_ptr<UnwrapProgressReporter> reporter) override;

  bool getCutBoundaries() const { return cutBoundaries; }
  bool getParameterize() const { return parameterize; }
  float getBoundaryTolerance() const { return boundaryTolerance; }
  float getDistortionFactor() const { return distortionFactor; }
  // Twice the genus of the chart measured last.
  int getGenusMeasure() const { return genusMeasure; }

 protected:
  // The run's preparation: the face and mesh borders get edge feature 0x800000 (added to the bits
  // they have), the mesh gets edge features, dihedral EdgeWeights for all triangles,
  // PointGeodesicValue and PointPredecessor. 2 when cancelled, else 0. The dual mesh is made when a
  // chart with handles first needs it.
  int presetTopologyOperations(std::shared_ptr<UnwrapProgressReporter> reporter);
  // Makes the dual mesh of the whole mesh with its arrays (once per run). False when cancelled.
  bool ensureDualMesh(std::shared_ptr<UnwrapProgressReporter> reporter);
  // Cuts the chart into a disc and flattens it (see the class comment). False when cancelled or a cut
  // failed.
  bool applyTopologyOperations(std::shared_ptr<Chart> chart,
                               std::shared_ptr<UnwrapProgressReporter> reporter);
  // Twice the genus from the chart's UV structure: E - loops - V - F + 2 with E its segmentation
  // edges, V its UV points, F its triangles and loops its boundary loops (mesh border and CutEdge
  // half-edges of its triangles; also those shorter than the 0.05 length factor), which loops
  // receives. Also kept as the genus measure.
  int computeChartGenus(std::shared_ptr<Chart> chart, int& loops);
  // Joins the chart's boundary loops longer than sqrt(area) x tolerance into one cut graph by
  // dihedral-weight shortest paths over the chart's half-edges less those in path (which the paths
  // do not walk along), cuts along it and appends the joining paths to the cut edges to merge.
  // Returns the number of half-edges of the cut graph (0: nothing to join), -1 when cancelled;
  // *changed (may be null) tells whether the cut split any of the chart's UV points.
  int cutAlongBoundaries(std::shared_ptr<Chart> chart, std::vector<unsigned>& path, float tolerance,
                         std::shared_ptr<UnwrapProgressReporter> reporter, bool* changed = nullptr);
  // Cuts the chart along the half-edges: CutEdge on each, segmentation-edge feature 1 on the allowed
  // segmentation edges among them, the UV layer split along them; the chart's UV points and
  // segmentation edges are rebuilt from its triangles and the restriction is given the chart again.
  // True when the cut split any of the chart's UV points (its UV layer changed).
  bool cutAlongPath(std::shared_ptr<Chart> chart, const std::vector<unsigned>& halfedges);
  // Cuts along the chart's shortest homotopy basis (appended to path, with twins). False when
  // cancelled.
  bool openComplexChart(std::shared_ptr<Chart> chart, std::vector<unsigned>& path,
                        std::shared_ptr<UnwrapProgressReporter> reporter);
  // Joins the boundaries; a chart without any is cut open at its sphere opening (appended to path).
  // False when cancelled or the joining failed.
  bool openSphericalChart(std::shared_ptr<Chart> chart, std::vector<unsigned>& path,
                          std::shared_ptr<UnwrapProgressReporter> reporter);
  // Flattens the chart and, while its distortion stays above the thresholds, cuts paths towards its
  // points of highest distortion (up to maxIterations). False when cancelled or a cut failed.
  bool parameterizeChart(std::shared_ptr<Chart> chart, const std::vector<unsigned>& path,
                         std::shared_ptr<UnwrapProgressReporter> reporter);

  std::shared_ptr<IUVMesh> dualMesh;
  std::map<unsigned, unsigned> dualMap;
  int genusMeasure = 0;
  bool cutBoundaries = false;
  bool parameterize = true;
  ChartList charts;
  float boundaryTolerance = 0.1f;
  float distortionFactor = 1.0f;
  unsigned maxIterations = 15;
  std::shared_ptr<ChartParametrizationStrategyCollection> parametrization;
  std::shared_ptr<LSCMParametrization> lscm;

 private:
  // Appends the charts from position `next` on whole (also when a chart was cut: its triangles stay
  // one chart), numbers the list, and removes the run's temporary arrays.
  void finishRun(std::size_t next);
  // The dual mesh belongs to the mesh of this run.
  bool dualMeshBuilt = false;
};

}  // namespace orb::uv
