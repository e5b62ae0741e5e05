#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "orbuv/segmentation/BaseSegmentation.h"
#include "polykit/BitField.h"

namespace orb::uv {

struct FeatureCurveGraph;

// The segmentation that prepares charts for least-squares conformal flattening. It keeps the run
// frame and the per-chart steps of BaseSegmentation and replaces the marking step: it cuts along
// feature curves (chains of sharp edges, judged by the dihedral angle across them), grows charts
// from the points farthest from the chart's border, merging those that meet near their peaks, and
// adds a cut path to every piece too compact to flatten well. The mode word chooses which of these
// run. Every decision goes through the restriction: the cuts it may place, the entities it grows
// and the half-edges it walks.
//
// Result bits of apply: those of BaseSegmentation (0 success, kCancelled).
class ORBUV_API LSCMSegmentation : public BaseSegmentation {
 public:
  // Mode bits.
  static constexpr unsigned kCutAtFeatureCurves = 0x1;  // cut along sharp feature curves
  static constexpr unsigned kGrowCharts = 0x2;          // with bit 1: also grow charts afterwards

  // A piece grown during splitByGeodesicDistance.
  struct ORBUV_API SegmentationChart {
    int id = -1;                     // the seed entity (-1: the whole chart)
    double value = 0.0;              // the seed's feature distance
    double area = 0.0;               // written by evaluateSegmentationChart
    double cutLength = 0.0;          // written by evaluateSegmentationChart
    std::vector<unsigned> entities;  // restriction entities of the piece
  };

  // Mode 0, no mesh, no restriction.
  LSCMSegmentation();
  // The BaseSegmentation copy and the mode.
  LSCMSegmentation(const LSCMSegmentation& other);
  ~LSCMSegmentation() override;

  std::shared_ptr<SegmentationStrategy> clone() const override;
  using BaseSegmentation::apply;
  // BaseSegmentation::apply of one chart.
  unsigned apply(std::shared_ptr<Chart> chart, std::shared_ptr<UnwrapProgressReporter> reporter) override;

  // Stores the mode word (kCutAtFeatureCurves, kGrowCharts; other bits are not read).
  virtual void setSegmentationMode(unsigned mode);
  unsigned getSegmentationMode() const { return segmentationMode; }

  // Marks the chart's cuts (the restriction must have the chart). With kCutAtFeatureCurves: the
  // chart's angle threshold is chosen (the sharpest 5 % of the unit's segmentation edges, at least
  // 20 degrees unless the restriction is face based) and stored in the chart, curves of more than 15
  // sharp edges are cut, and with kGrowCharts the chart is grown. Without it the whole chart gets a
  // cut path when it is too compact. Finally a chart without any cut or border edge is grown.
  // Segmentation edges with fewer than two usable triangle normals get feature 8 (boundary).
  void segmentChart(std::shared_ptr<Chart> chart) override;

  // ---- chart growing and cut paths (need the run's distance arrays) --------------------------
  // Grows pieces from the entities whose feature distance is a local maximum, starting with every
  // allowed edge cut; pieces that meet near their peaks (within a quarter of the chart's largest
  // feature distance) merge, and the cut between two parts of one piece is withdrawn with what
  // dangles from it. Each remaining piece that is too compact gets a cut path. Nothing when the
  // chart's largest feature distance is 0.
  void splitByGeodesicDistance(std::shared_ptr<Chart> chart);
  // Stores the piece's area and border (cut or boundary) length; true when the piece has no
  // border or when 4 * L^2 / (4 pi) > area, i.e. it is not too compact to flatten.
  bool evaluateSegmentationChart(std::shared_ptr<Chart> chart, std::shared_ptr<SegmentationChart> piece);
  // Cuts a path from the point farthest from the piece's longest border curve down to that curve,
  // along strictly falling distances (the shorter edge among equal ones).
  void splitChartInTwo(std::shared_ptr<Chart> chart, std::shared_ptr<SegmentationChart> piece);
  // Withdraws the cut of the segmentation edge unless both its ends meet other cuts, and goes on
  // along the cuts at its ends; boundary edges (feature 8) are left alone and anchor cuts.
  void removeDanglingCuts(std::shared_ptr<Chart> chart, unsigned edge);
  // The segmentation edges of the piece's longest connected border curve (empty without border).
  // The piece's border edges are left with feature 2.
  std::set<unsigned> findSplitSeeds(std::shared_ptr<Chart> chart, std::shared_ptr<SegmentationChart> piece);
  // Geodesic distances over the chart from its cut and boundary edges, or, without any, from the
  // local maxima of the distance from two far-apart pins. Points the search cannot reach through the
  // restriction's half-edges get the largest reached distance of their entity (or of the chart).
  void computeGeodesicDistancesFromPins(std::shared_ptr<Chart> chart);
  // computeGeodesicDistancesFromPins, then the per-triangle feature distances; returns the largest
  // (per region with a face restriction), or DBL_MAX when the unit has no feature distances.
  double computeChartGeodesicMeasure(std::shared_ptr<Chart> chart);
  // Geodesic distances from the seed UV points over the triangles of the entities; unreached points
  // of those triangles are treated as in computeGeodesicDistancesFromPins.
  void computeGeodesicDistancesFromVertices(std::shared_ptr<Chart> chart, const std::vector<unsigned>& seeds,
                                            const std::vector<unsigned>& entities);

 protected:
  // The chart's allowed segmentation edges with their dihedral angles, in chart order.
  struct SortedEdgeAngles {
    std::vector<std::pair<float, unsigned>> entries;  // (angle, edge), insertion order
  };
  // Stores every chart edge's dihedral angle (normal deviation) and collects the allowed ones.
  void collectEdgeAngles(const Chart& chart, SortedEdgeAngles& angles);
  // The threshold of the chart from its angles.
  float computeAngleThreshold(const SortedEdgeAngles& angles) const;
  // Clears the chart's marks, then expands a feature curve from every allowed edge at or above the
  // chart's threshold, sharpest first (among equal angles the later one first).
  void cutAtSharpEdges(std::shared_ptr<Chart> chart, const SortedEdgeAngles& angles);
  void resetFeatureMarks(const Chart& chart);
  // The feature-curve steps work on the chart's edge graph (built by cutAtSharpEdges); edges and UV
  // points are its local numbers.
  bool isFeatureCandidateEdge(unsigned edge) const;
  void expandFeatureCurve(const Chart& chart, unsigned edge);
  // The greedy path of up to five edges from path[0] away from UV point d; returns its angle sum.
  float followFeatureCurve(std::vector<unsigned>& path, unsigned d);
  // The exhaustive look-ahead over paths of up to five edges.
  void searchFeatureCurve(std::vector<unsigned>& path, float sum, unsigned d, std::vector<unsigned>& bestPath,
                          float& bestSum);

  unsigned segmentationMode = 0;
  orb::geometry::BitField processedCurveEdges;

 private:
  // The UV point of the segmentation edge that is not uv.
  unsigned otherEnd(unsigned edge, unsigned uv) const;
  bool hasFeature(unsigned edge, unsigned bits) const;
  bool hasOtherCutAt(unsigned uv, unsigned edge) const;
  // Gives unreached UV points of the entities' triangles the largest reached distance of the entity
  // (of all the entities when the entity has none).
  void fillUnreachedDistances(const std::vector<unsigned>& entities);
  void computeGeodesicDistances(std::shared_ptr<Chart> chart, const std::vector<unsigned>& seeds,
                                const std::vector<unsigned>& triangles);

  // The chart's edge graph of the feature-curve search, and the edges of the curve being expanded.
  void buildCurveGraph(const Chart& chart);
  void writeBackCurveGraph();
  std::unique_ptr<FeatureCurveGraph> curveGraph;
  std::vector<unsigned> curveMark;
  unsigned curveStamp = 0;
  // Piece of each entity during the growing (reset entry by entry).
  std::vector<unsigned> entityPiece;
  std::vector<unsigned> entityNext;
};

}  // namespace orb::uv
