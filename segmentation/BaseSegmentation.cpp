/*
 * Cuts the non-fixed charts of a UV mesh along permitted segmentation edges and collects the
 * pieces as a renumbered chart list. The whole-mesh apply builds the tables for one texture unit,
 * hands the charts one by one to the per-chart apply, then renumbers and deletes the working
 * tables it no longer needs. Per chart, edges are marked as cuts, the marked edges are split,
 * connected triangles are labelled, and the chart is divided if several labels result. The steps
 * communicate through marks and indices stored on the mesh, so their order is fixed.
 */
#include "orbuv/segmentation/BaseSegmentation.h"

#include <algorithm>
#include <set>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/segmentation/ChartSplitting.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "segmentation/SegmentationFeatures.h"

namespace orb::uv {

using orb::geometry::IRawMesh;
using segmentation_features::fullyCollapsed;
using Reporter = UnwrapProgressReporter;

namespace {

// Steps of one chart.
constexpr unsigned kChartSteps = 5;

}  // namespace

BaseSegmentation::BaseSegmentation() = default;
BaseSegmentation::BaseSegmentation(const BaseSegmentation& other) : SegmentationStrategy(other) {}
BaseSegmentation::~BaseSegmentation() = default;

std::shared_ptr<SegmentationStrategy> BaseSegmentation::clone() const {
  return std::make_shared<BaseSegmentation>(*this);
}

std::uint64_t BaseSegmentation::getNumStepsEstimate(std::shared_ptr<IUVMesh>) { return 5; }

void BaseSegmentation::ensureRestriction() {
  if (!restriction) restriction = std::make_shared<Restriction>();
}

void BaseSegmentation::clearResults() {
  segmentation.clear();
  cutEdgeToMergeIds.clear();
}

// Creates one coordinate at (0, 0) per point in use and shares it among all corners at that point,
// so the UV connectivity equals the point connectivity. Triangles (0,1,2) and (2,1,3) get four
// coordinates, not six.
void BaseSegmentation::createTexCoordsWhenMissing() {
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  // After a reset the unit has a coordinate table but no coordinates.
  if (m.hasTexCoords(unit) && m.numTexCoords(unit) != 0) return;
  if (!m.hasPoints()) return;
  m.createTexCoordIndices(unit);
  std::vector<unsigned> ids(std::size_t(m.maxPointId()) + 1, kInvalidId);
  for (unsigned t : m.triangles()) {
    const auto& tr = m.triangle(t);
    orb::math::Vec3<unsigned> corner;
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned p = tr[k];
      if (p >= ids.size()) {
        corner[k] = kInvalidId;
        continue;
      }
      if (ids[p] == kInvalidId) ids[p] = m.addTexCoord(orb::math::Vec2<float>(0.0f, 0.0f), unit);
      corner[k] = ids[p];
    }
    m.setTexCoordIndices(t, corner, unit, false);
  }
}

void BaseSegmentation::createSegmentationEdges(ChartList& charts) {
  utils::createSegmentationEdges(mesh, textureUnit, charts);
}

void BaseSegmentation::finishSegmentation(ChartList& charts) {
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  m.deleteNormalDeviations(unit);
  m.deleteSegmentationEdgeFeatures(unit);
  m.deleteSegmentationEdgeToEdgeBackRefs(unit);
  m.deleteSegmentationEdgeBackRefs(unit);
  m.deleteSegmentationEdges(unit);
  // The lists hold ids of the edges just deleted, and these chart objects can also be in the
  // result, so stale ids must not stay behind.
  for (const auto& chart : charts)
    if (chart) chart->segmentationEdges.clear();
}

// Numbers the charts from 1 in list order and writes the same ids to their triangles. The extra
// chart goes in front only afterwards, so that list position and id agree: three pieces give ids 1
// to 3 at positions 1 to 3.
void BaseSegmentation::renumberSegmentation() {
  unsigned id = 0;
  for (const auto& chart : segmentation) {
    chart->id = ++id;
    for (unsigned t : chart->triangles) mesh->setChartIdx(t, textureUnit, id);
  }
  segmentation.insert(segmentation.begin(), std::make_shared<Chart>(0, mesh, textureUnit));
}

// Returns the chart results combined by OR. A cancelled chart does not end the loop: the remaining
// charts are still visited, and the renumbering and cleanup still run. Without a mesh or with a
// unit out of range, the result lists are left empty.
unsigned BaseSegmentation::apply(const std::set<unsigned>& fixedChartIds,
                                 std::shared_ptr<Reporter> reporter) {
  clearResults();
  if (!mesh || textureUnit >= kNumTextureUnits) return 0;
  ensureRestriction();
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;

  Reporter::setRange(reporter, 100);
  Reporter::beginProgress(reporter, "Base Segmentation");

  createTexCoordsWhenMissing();
  m.createUVTriangles(unit);
  m.createChartIdxArray(unit);
  m.createUVPointFeatures(unit);
  ChartList charts;
  utils::createCharts(mesh, charts, unit, std::function<unsigned(unsigned)>());
  m.createGeodesicDistances(unit);
  m.createTriangleFeatureDistances(unit);
  createSegmentationEdges(charts);
  restriction->setRawMesh(mesh);
  restriction->setTextureUnit(unit);

  unsigned result = 0;
  // Each chart gets an equal part of the progress, 0.25 for four charts; skipped and fixed charts
  // count in the divisor too.
  const double share = charts.empty() ? 0.0 : 1.0 / static_cast<double>(charts.size());
  for (const auto& chart : charts) {
    if (!chart || chart->triangles.empty()) continue;
    // Matched against the id from before the renumbering; a fixed chart stays uncut but still
    // receives a new id at the end.
    if (fixedChartIds.count(chart->id)) {
      segmentation.push_back(chart);
      continue;
    }
    result |= apply(chart, Reporter::createChildProgressReporter(reporter, share, false));
  }

  renumberSegmentation();
  finishSegmentation(charts);
  m.deleteTriangleFeatureDistances(unit);
  m.deleteGeodesicDistances(unit);
  Reporter::endProgress(reporter);
  return result;
}

unsigned BaseSegmentation::apply(std::shared_ptr<Chart> chart, std::shared_ptr<Reporter> reporter) {
  Reporter::setRange(reporter, kChartSteps);
  Reporter::beginProgress(reporter, "Apply Base Segmentation");
  if (!chart || chart->triangles.empty()) return 0;
  // A chart without UV points cannot be cut, but its triangles stay in the result.
  if (chart->uvPoints.empty() || !mesh) {
    segmentation.push_back(chart);
    return 0;
  }
  ensureRestriction();

  // Records that the chart or its pieces are already in the result; otherwise a cancellation at
  // the last step would add the same triangles twice.
  bool appended = false;
  // A cancelled chart is kept whole.
  auto cancelled = [&]() {
    if (!appended) segmentation.push_back(chart);
    return kCancelled;
  };
  // One restriction object serves all charts in turn, so it must be switched to this chart before
  // segmentChart and applyCuts query it.
  restriction->setChart(chart);
  if (!Reporter::incProgress(reporter, 1)) return cancelled();
  segmentChart(chart);
  if (!Reporter::incProgress(reporter, 1)) return cancelled();
  applyCuts(chart);
  if (!Reporter::incProgress(reporter, 1)) return cancelled();
  const unsigned pieces = labelConnectedComponents(chart);
  if (pieces < 2) {
    segmentation.push_back(chart);
    appended = true;
    if (!Reporter::incProgress(reporter, 1)) return cancelled();
  } else {
    // Cancelling here leaves piece labels on the triangles although the chart is kept whole; in a
    // whole-mesh run, renumberSegmentation overwrites them with a single id.
    if (!Reporter::incProgress(reporter, 1)) return cancelled();
    splitChart(chart);
    appended = true;
  }
  if (!Reporter::incProgress(reporter, 1)) return cancelled();
  Reporter::endProgress(reporter);
  return 0;
}

void BaseSegmentation::segmentChart(std::shared_ptr<Chart> chart) {
  IUVMesh& m = *mesh;
  // Without the feature table nothing can be marked, and applyCuts then finds no edge to split.
  if (!m.hasSegmentationEdgeFeatures(textureUnit)) return;
  for (unsigned e : chart->segmentationEdges)
    if (restriction->isSegmentationEdgeAllowed(e))
      m.addSegmentationEdgeFeature(e, segmentation_features::kCut, textureUnit);
}

void BaseSegmentation::applyCuts(std::shared_ptr<Chart> chart) {
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  const bool uvFeatures = m.hasUVPointFeatures(unit);
  const unsigned maxUV = m.maxUVPointId();
  if (uvFeatures && maxUV != kInvalidId)
    for (unsigned uv : chart->uvPoints) {
      if (uv > maxUV) break;  // ascending: the rest are beyond the table too
      // Old marks go first, so that among the chart's points only the ends of the current cuts
      // carry this feature when the splitting starts.
      m.removeUVPointFeature(uv, segmentation_features::kCurvePoint, unit);
    }

  std::vector<unsigned> halfedges;
  if (m.hasSegmentationEdgeFeatures(unit) && m.hasSegmentationEdgeToEdgeBackRefs(unit)) {
    for (unsigned e : chart->segmentationEdges) {
      if (!m.checkSegmentationEdgeFeature(e, segmentation_features::kCut, unit)) continue;
      if (uvFeatures) {
        const auto ends = m.getSegmentationEdge(e, unit);
        m.addUVPointFeature(ends.x, segmentation_features::kCurvePoint, unit);
        m.addUVPointFeature(ends.y, segmentation_features::kCurvePoint, unit);
      }
      for (unsigned h : m.getSegmentationEdgeToEdgeBackRefs(e, unit))
        if (restriction->isHalfedgeAllowed(h)) halfedges.push_back(h);
    }
  }
  splitEdges(halfedges);

  // The UV points of the chart's corners, new ones included; a UV point no corner uses any more is
  // dropped, since its id may be given to a UV point of another chart. Sorted first, so that the set
  // is built in one pass.
  std::vector<unsigned> uvs;
  uvs.reserve(3 * chart->triangles.size());
  for (unsigned t : chart->triangles) {
    if (!m.isValidTriangle(t)) continue;
    for (unsigned k = 0; k < 3; ++k) {
      // Half-edge ids are three per triangle: triangle 5 owns 15, 16 and 17.
      const unsigned uv = m.edgeUVPoint(3 * t + k, unit);
      if (uv != kInvalidId) uvs.push_back(uv);
    }
  }
  std::sort(uvs.begin(), uvs.end());
  uvs.erase(std::unique(uvs.begin(), uvs.end()), uvs.end());
  chart->uvPoints = std::set<unsigned>(uvs.begin(), uvs.end());
}

void BaseSegmentation::splitEdges(std::vector<unsigned>& halfedges) { restriction->splitEdges(halfedges); }

void BaseSegmentation::splitChart(std::shared_ptr<Chart> chart) {
  restriction->isSegmentationConsistent();
  // The qualified name is required: inside the class, plain splitChart finds the one-argument
  // member, which hides the free function.
  orb::uv::splitChart(mesh, chart, segmentation, textureUnit, true);
}

// Flood-fills the chart's triangles, writes piece numbers from 0 into their chart indices and
// returns the number of pieces. The previous indices and the chart's id are overwritten, so
// callers must assign final ids later.
unsigned BaseSegmentation::labelConnectedComponents(std::shared_ptr<Chart> chart) {
  if (!mesh || !chart) return 0;
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  // kInvalidId means not yet visited. A triangle of another chart that carries an id therefore
  // looks visited and stops the fill.
  for (unsigned t : chart->triangles) m.setChartIdx(t, unit, kInvalidId);
  chart->id = 0;
  const bool tables = m.hasUVTriangles(unit) && m.hasSegmentationEdges(unit) &&
                      m.hasSegmentationEdgeBackRefs(unit) && m.hasSegmentationEdgeToEdgeBackRefs(unit);

  unsigned pieces = 0;
  std::vector<unsigned> stack;
  for (unsigned start : chart->triangles) {
    if (m.getChartIdx(start, unit) != kInvalidId) continue;
    const unsigned c = pieces++;
    m.setChartIdx(start, unit, c);
    stack.assign(1, start);
    // If a table is missing, the fill never runs and each triangle becomes a piece of its own.
    while (!stack.empty() && tables) {
      const unsigned u = stack.back();
      stack.pop_back();
      if (!m.isValidTriangle(u)) continue;
      for (unsigned j = 0; j < 3; ++j) {
        const unsigned s = m.findSegmentationEdge(3 * u + j, unit);
        if (s == kInvalidId) continue;
        // Triangles are neighbours when their half-edges refer to the same segmentation edge;
        // merely sharing a UV point does not connect ordinary triangles.
        for (unsigned h : m.getSegmentationEdgeToEdgeBackRefs(s, unit)) {
          const unsigned o = IRawMesh::triangleFromEdge(h);
          if (m.getChartIdx(o, unit) != kInvalidId) continue;
          m.setChartIdx(o, unit, c);
          stack.push_back(o);
        }
        const auto ends = m.getSegmentationEdge(s, unit);
        for (unsigned uv : {ends.x, ends.y})
          for (auto it = m.uvPointIterator(uv, unit); !it.stop(); ++it) {
            const unsigned o = IRawMesh::triangleFromEdge(*it);
            // Fully collapsed triangles may also join through a shared UV point. They are labelled
            // but not pushed, so the fill does not continue through them and they cannot link two
            // otherwise separate pieces this way.
            if (m.getChartIdx(o, unit) == kInvalidId && fullyCollapsed(m, o)) m.setChartIdx(o, unit, c);
          }
      }
    }
  }
  return pieces;
}

}  // namespace orb::uv
