/*
 * Cuts charts open so that they can be flattened: handles and closed surfaces are opened, boundary
 * loops joined, and further cuts made while the distortion stays too high. The run-level apply
 * prepares the mesh arrays, numbers the charts and passes them one by one to the chart-level
 * apply, which cuts, flattens and then splits into pieces. Cuts go through cutAlongPath, which
 * also refreshes the chart's UV points and segmentation edges that the next count or search relies
 * on. A false from one of the cutting or flattening helpers travels up as kCancelled, and
 * finishRun then puts the charts not yet handled into the result as they are.
 */
#include "orbuv/segmentation/DiscSegmentation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/parametrization/ARAPParametrization.h"
#include "orbuv/parametrization/ChartParametrizationStrategyCollection.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartBoundaries.h"
#include "orbuv/tools/ChartMeasures.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/tools/ConnectEdges.h"
#include "orbuv/tools/DualMesh.h"
#include "orbuv/tools/Geodesics.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "polykit/BitField.h"

namespace orb::uv {

using orb::geometry::BitField;
using orb::geometry::IRawMesh;
using Reporter = UnwrapProgressReporter;

namespace {

constexpr unsigned kCutEdge = IRawMesh::CutEdge;
constexpr unsigned kFaceAndMeshBorder = IRawMesh::FaceAndMeshBorder;
constexpr unsigned kCutFeature = 1u;       // segmentation-edge feature of a cut
constexpr unsigned kMinTriangles = 4;      // smaller charts are never cut
constexpr float kGenusLoopFactor = 0.05f;  // boundary loops counted by the genus measure
// One pass of the distortion loop adds up to this: 1 + 1 + 1 + 7 without a boundary join, or five
// single steps plus a child worth 5 with one.
constexpr unsigned kStepsPerIteration = 10;

// Advances the progress by n as well as asking, so each call counts as work done; a call added or
// removed shifts the totals that the ranges are set for.
bool cancelled(const std::shared_ptr<Reporter>& reporter, unsigned n) {
  return !Reporter::incProgress(reporter, n);
}

}  // namespace

// Points minus edges plus triangles. Builds the mesh's neighbour information as a side effect, and
// gives 0 without a mesh.
int eulerCharacteristic(std::shared_ptr<IRawMesh> mesh) {
  if (!mesh) return 0;
  IRawMesh& m = *mesh;
  m.buildNeighborInfo(false, true);
  long long paired = 0, corners = 0;
  for (unsigned t : m.triangles()) {
    const auto n = m.triangleNeighbors(t);
    for (unsigned k = 0; k < 3; ++k) paired += !IRawMesh::boundaryNeighbor(n[k]);
    corners += 3;
  }
  // An inner edge is met from both its triangles and a border edge once, so half of the paired
  // corners are surplus. A tetrahedron has 12 corners, all paired, hence 6 edges and 4 - 6 + 4 =
  // 2; a lone triangle has 3 edges and gives 1.
  const long long edges = corners - paired / 2;
  return static_cast<int>(static_cast<long long>(m.numPoints()) - edges +
                          static_cast<long long>(m.numTriangles()));
}

DiscSegmentation::DiscSegmentation() : DiscSegmentation(false, true, 0.1f, 1.0f) {}

DiscSegmentation::DiscSegmentation(bool cutBoundaries, bool parameterize, float boundaryTolerance,
                                   float distortionFactor)
    : cutBoundaries(cutBoundaries),
      parameterize(parameterize),
      boundaryTolerance(boundaryTolerance),
      distortionFactor(distortionFactor) {}

// Copies the settings only. The dual mesh and the parametrization belong to a run and its mesh, so
// a clone builds its own when it first needs them.
DiscSegmentation::DiscSegmentation(const DiscSegmentation& other)
    : BaseSegmentation(other),
      cutBoundaries(other.cutBoundaries),
      parameterize(other.parameterize),
      boundaryTolerance(other.boundaryTolerance),
      distortionFactor(other.distortionFactor),
      maxIterations(other.maxIterations) {}

DiscSegmentation::~DiscSegmentation() = default;

std::shared_ptr<SegmentationStrategy> DiscSegmentation::clone() const {
  return std::make_shared<DiscSegmentation>(*this);
}

std::uint64_t DiscSegmentation::getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) {
  if (!mesh) return 10;
  const int chi = eulerCharacteristic(mesh);
  // Grows with the triangle count and with the distance of |chi| from 2. With chi = -4, ten
  // iterations and a million triangles it is 50 * ln 2, about 34.7, which gives 34 + 10 = 44
  // steps. When |chi| is 1 or 3 the logarithm is 0 and the base of 10 remains.
  const double value = double(maxIterations) * 5.0 * std::log(std::fabs(std::fabs(double(chi)) - 2.0)) *
                       (double(mesh->numTriangles()) / 1e6);
  // ln 0 (|chi| = 2) is minus infinity; a value beyond the 64-bit integers has no count either.
  if (!std::isfinite(value) || value < 0.0 || value >= 9e18) return 10;
  return std::uint64_t(unsigned(std::int64_t(value))) + 10;
}

// ---- the run ----------------------------------------------------------------------------------------

unsigned DiscSegmentation::apply(const std::set<unsigned>& fixedChartIds,
                                 std::shared_ptr<Reporter> reporter) {
  clearResults();
  charts.clear();
  // The dual mesh describes one mesh and is shared by the charts of a run, so a new run must not
  // find the old one.
  dualMesh.reset();
  dualMap.clear();
  dualMeshBuilt = false;
  if (!mesh || textureUnit >= kNumTextureUnits) return 0;
  ensureRestriction();
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;

  createTexCoordsWhenMissing();
  m.createUVTriangles(unit);
  m.createChartIdxArray(unit);
  m.createUVPointFeatures(unit);
  utils::createCharts(mesh, charts, unit, std::function<unsigned(unsigned)>());

  Reporter::setRange(reporter, unsigned(charts.size() * 10));
  Reporter::beginProgress(reporter, QVXString("Disc Segmentation"));
  if (presetTopologyOperations(Reporter::createChildProgressReporter(reporter, 0.2, false)) == kCancelled) {
    // Cancelled before the first chart was touched: all charts with triangles go into the result
    // uncut.
    finishRun(0);
    return kCancelled;
  }

  m.createGeodesicDistances(unit);
  m.createTriangleFeatureDistances(unit);
  createSegmentationEdges(charts);
  restriction->setRawMesh(mesh);
  restriction->setTextureUnit(unit);

  // Charts numbered 1, 2, ... in list order while they are processed (the pieces of a processed chart
  // get numbers above all of them), so that each chart's triangles carry an id of their own.
  const unsigned count = unsigned(charts.size());
  // fixedChartIds refers to the ids the charts got from createCharts, so these are saved before
  // the renumbering overwrites them.
  std::vector<unsigned> givenIds(count);
  std::size_t totalTriangles = 0;
  for (unsigned i = 0; i < count; ++i) {
    Chart& chart = *charts[i];
    givenIds[i] = chart.id;
    chart.id = i + 1;
    for (unsigned t : chart.triangles) m.setChartIdx(t, unit, chart.id);
    totalTriangles += chart.triangles.size();
  }

  unsigned result = 0;
  for (unsigned i = 0; i < count; ++i) {
    const std::shared_ptr<Chart>& chart = charts[i];
    if (chart->triangles.empty()) continue;
    const std::size_t before = segmentation.size();
    // Fixed and tiny charts pass through unchanged and are not flattened either.
    if (fixedChartIds.count(givenIds[i]) || chart->triangles.size() < kMinTriangles) {
      segmentation.push_back(chart);
    } else {
      // The preset took 0.2 of the progress; the rest is shared out by triangle count. The total
      // cannot be 0 here, since empty charts were skipped above.
      const double share = 0.8 * double(chart->triangles.size()) / double(totalTriangles);
      result |= apply(chart, Reporter::createChildProgressReporter(reporter, share, false));
      if (result & kCancelled) {
        // The chart that saw the cancel stays whole unless it was appended already.
        finishRun(segmentation.size() == before ? i : i + 1);
        return result;
      }
    }
    // Only the charts still waiting need numbers of their own, so the count restarts for each
    // chart. With three charts, two pieces of the first get 4 and 5, and those of the second start
    // at 4 again; finishRun renumbers the whole result.
    unsigned next = count;
    for (std::size_t k = before; k < segmentation.size(); ++k) {
      segmentation[k]->id = ++next;
      for (unsigned t : segmentation[k]->triangles) m.setChartIdx(t, unit, next);
    }
  }
  finishRun(count);
  Reporter::endProgress(reporter);
  return result;
}

// Common end of a finished and a cancelled run: appends charts from index next on, renumbers, and
// drops the distance arrays that serve only during the run.
void DiscSegmentation::finishRun(std::size_t next) {
  for (std::size_t i = next; i < charts.size(); ++i)
    if (!charts[i]->triangles.empty()) segmentation.push_back(charts[i]);
  renumberSegmentation();
  // A cancel during the preset comes before createSegmentationEdges, so the edges may not exist
  // here.
  if (mesh->hasSegmentationEdges(textureUnit)) finishSegmentation(charts);
  mesh->deleteTriangleFeatureDistances(textureUnit);
  mesh->deleteGeodesicDistances(textureUnit);
}

int DiscSegmentation::presetTopologyOperations(std::shared_ptr<Reporter> reporter) {
  IUVMesh& m = *mesh;
  Reporter::setRange(reporter, 10);
  Reporter::beginProgress(reporter, QVXString("topologyOperationsPreset"));
  // The cuts and boundary walks need the neighbours (the driver's preparation builds them too).
  m.buildNeighborInfo(false, true);
  // Face and mesh borders get 0x800000 in addition to the bits they carry (the face-boundary bit of
  // the driver's preparation among them).
  m.createEdgeFeatures();
  if (m.hasTriangleFaceIdxArray()) {
    // The old bits are copied because the call below may replace an entry instead of adding to it.
    // If 0x4 became 0x800000, the merge stores 0x800004; an entry that lost bits without gaining
    // the border bit gets its old value back.
    const std::vector<unsigned> before = m.meshData().edgeFeatures;
    m.createFaceBorderEdgeFeatures(kFaceAndMeshBorder);
    const std::size_t n = std::min(before.size(), m.meshData().edgeFeatures.size());
    for (std::size_t e = 0; e < n; ++e) {
      const unsigned now = m.edgeFeature(unsigned(e));
      if (now != before[e]) m.setEdgeFeature(unsigned(e), before[e] | (now & kFaceAndMeshBorder));
    }
  }
  if (cancelled(reporter, 1)) return kCancelled;

  m.createEdgeWeights();
  utils::computeEdgeWeights(mesh, nullptr);
  m.createPointGeodesicValue();
  m.createPointPredecessor();
  if (cancelled(reporter, 1)) return kCancelled;
  Reporter::endProgress(reporter);
  return 0;
}

// Built at the first chart that needs it and kept for the rest of the run. A failed build is not
// remembered, so the next complex chart tries again, but the failure itself is passed up like a
// cancel and ends the run.
bool DiscSegmentation::ensureDualMesh(std::shared_ptr<Reporter> reporter) {
  if (dualMeshBuilt) return bool(dualMesh);
  dualMap.clear();
  dualMesh = utils::createDualMesh(mesh, dualMap, std::move(reporter));
  if (!dualMesh) {
    dualMap.clear();
    return false;
  }
  dualMesh->createEdgeWeights();
  dualMesh->createPointPredecessor();
  dualMeshBuilt = true;
  return true;
}

// ---- one chart --------------------------------------------------------------------------------------

unsigned DiscSegmentation::apply(std::shared_ptr<Chart> chart, std::shared_ptr<Reporter> reporter) {
  if (!chart) return 0;
  Reporter::setRange(reporter, 100);
  Reporter::beginProgress(reporter, QVXString("Disc Segmentation of chart %1").arg(chart->id));
  if (chart->triangles.empty()) {
    Reporter::endProgress(reporter);
    return 0;
  }
  // A chart without UV points cannot be cut, but its triangles stay in the result.
  if (chart->uvPoints.empty() || !mesh) {
    segmentation.push_back(chart);
    Reporter::endProgress(reporter);
    return 0;
  }
  ensureRestriction();
  restriction->setChart(chart);
  if (cancelled(reporter, 5)) return kCancelled;
  if (!applyTopologyOperations(chart, Reporter::createChildProgressReporter(reporter, 0.9, false)))
    return kCancelled;
  // Counted after the cuts, since a cut can separate the chart into pieces; fewer than two means
  // that it is still whole.
  const unsigned pieces = labelConnectedComponents(chart);
  if (pieces < 2) {
    // Appended before the progress call, so that on a cancel the caller sees the grown
    // segmentation and does not append the chart a second time. In the other branch the cancel is
    // asked before the split, which leaves the chart whole for finishRun to add.
    segmentation.push_back(chart);
    if (cancelled(reporter, 5)) return kCancelled;
  } else {
    if (cancelled(reporter, 5)) return kCancelled;
    splitChart(chart);
  }
  Reporter::endProgress(reporter);
  return 0;
}

// Chooses the cuts from the genus measure, then flattens if asked to. The cuts of the opening step
// are handed on in path, so that later searches know them; left is the share of progress that
// remains for the flattening, for instance 1.0 - 0.2 - 0.2 = 0.6 after an opening and a boundary
// join.
bool DiscSegmentation::applyTopologyOperations(std::shared_ptr<Chart> chart,
                                               std::shared_ptr<Reporter> reporter) {
  Reporter::setRange(reporter, 100);
  Reporter::beginProgress(reporter, QVXString("Topology Operations"));
  std::vector<unsigned> path;
  if (!chart->triangles.empty()) {
    int loops = 0;
    const int measure = computeChartGenus(chart, loops);
    double left = 1.0;
    if (measure % 2 != 0) {
      // An odd measure: the UV structure and the loops disagree; only the boundaries are joined,
      // down to loops of a tenth of the tolerance.
      if (cutAlongBoundaries(chart, path, boundaryTolerance / 10.0f,
                             Reporter::createChildProgressReporter(reporter, 0.4, false)) < 0)
        return false;
      left = 0.6;
    } else {
      if (measure >= 2) {
        if (!openComplexChart(chart, path, Reporter::createChildProgressReporter(reporter, 0.2, false)))
          return false;
        // Measure 0 without loops is a closed sphere-like chart. It needs an opening only in order
        // to be flattened, so without parameterize it stays closed.
        left = 0.8;
      } else if (loops == 0 && measure == 0 && parameterize) {
        if (!openSphericalChart(chart, path, Reporter::createChildProgressReporter(reporter, 0.2, false)))
          return false;
        left = 0.8;
      }
      if (cutBoundaries) {
        if (cutAlongBoundaries(chart, path, boundaryTolerance,
                               Reporter::createChildProgressReporter(reporter, 0.2, false)) < 0)
          return false;
        left -= 0.2;
      }
    }
    if (parameterize &&
        !parameterizeChart(chart, path, Reporter::createChildProgressReporter(reporter, left, false)))
      return false;
  }
  Reporter::endProgress(reporter);
  return true;
}

int DiscSegmentation::computeChartGenus(std::shared_ptr<Chart> chart, int& loops) {
  std::vector<std::vector<unsigned>> found;
  loops = 0;
  utils::collectChartBoundaries(mesh, chart, textureUnit, found, loops, kGenusLoopFactor);
  const long e = long(chart->segmentationEdges.size());
  const long v = long(chart->uvPoints.size());
  const long f = long(chart->triangles.size());
  // Equals 2 - loops - (v - e + f), which is twice the number of handles for a connected,
  // orientable chart. A single triangle gives 3 - 1 - 3 - 1 + 2 = 0, as does a ring with two
  // loops; a closed torus gives 2. Each loop counted or left out shifts the value by one, which is
  // how odd values can arise. It needs edge and point lists without duplicates.
  genusMeasure = int(e - loops - v - f + 2);
  return genusMeasure;
}

// Returns the number of half-edges in the joining paths, 0 when there was nothing to join and -1
// on failure. The optional changed tells whether the chart's UV layer really gained or lost
// points, which the count alone does not show.
int DiscSegmentation::cutAlongBoundaries(std::shared_ptr<Chart> chart, std::vector<unsigned>& path,
                                         float tolerance, std::shared_ptr<Reporter> reporter, bool* changed) {
  std::vector<std::vector<unsigned>> loops;
  int walked = 0;
  utils::collectChartBoundaries(mesh, chart, textureUnit, loops, walked, tolerance);
  // The path's half-edges are not walked by the joining paths (they are cut already or will be).
  std::vector<unsigned> connection;
  if (!utils::connectChartBoundaries(mesh, chart, loops, connection, cutEdgeToMergeIds, path,
                                     std::move(reporter)))
    return -1;
  std::vector<unsigned> extended;
  orbRawMeshTools::extendWithNeighbors(mesh, connection, extended);
  const bool cut = cutAlongPath(chart, extended);
  if (changed) *changed = cut;
  return int(connection.size());
}

// Marks the listed half-edges that lie on the chart, splits the UV layer along the list and
// rebuilds the chart's lists. Returns whether the number of UV points changed; an empty list is
// allowed and just refreshes the chart.
bool DiscSegmentation::cutAlongPath(std::shared_ptr<Chart> chart, const std::vector<unsigned>& halfedges) {
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  BitField listed(std::size_t(m.triangleSlots()) * 3);
  // Ids beyond the triangle slots, kInvalidId among them, are left out of the marking.
  for (unsigned h : halfedges)
    if (h < listed.size()) listed.set(h);
  if (m.hasSegmentationEdgeToEdgeBackRefs(unit))
    for (unsigned s : chart->segmentationEdges)
      for (unsigned h : m.getSegmentationEdgeToEdgeBackRefs(s, unit)) {
        // A segmentation edge can stand for several half-edges, and only the listed ones get the
        // cut mark. The segmentation edge itself is marked only where the restriction allows it.
        if (!listed.test(h)) continue;
        m.addEdgeFeature(h, kCutEdge);
        if (restriction->isSegmentationEdgeAllowed(s)) m.addSegmentationEdgeFeature(s, kCutFeature, unit);
      }
  restriction->splitEdges(halfedges);

  // The chart's UV points and segmentation edges, from its triangles (the cut gave it new UV points;
  // one that no corner uses any more is dropped, since its id may go to another chart).
  const std::size_t pointsBefore = chart->uvPoints.size();
  std::vector<unsigned> points, edges;
  points.reserve(3 * chart->triangles.size());
  edges.reserve(3 * chart->triangles.size());
  for (unsigned t : chart->triangles) {
    if (!m.isValidTriangle(t)) continue;
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned uv = m.edgeUVPoint(3 * t + k, unit);
      if (uv != kInvalidId) points.push_back(uv);
      const unsigned s = m.findSegmentationEdge(3 * t + k, unit);
      if (s != kInvalidId) edges.push_back(s);
    }
  }
  for (std::vector<unsigned>* ids : {&points, &edges}) {
    std::sort(ids->begin(), ids->end());
    // Neighbouring triangles report the same edge and points. Two triangles with one common edge
    // report 6 edges where there are 5, and computeChartGenus takes the list's size as the edge
    // count.
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
  }
  chart->uvPoints = std::set<unsigned>(points.begin(), points.end());
  chart->segmentationEdges = std::move(edges);
  // The restriction was given the chart with its old lists, so it is set again after the rebuild.
  restriction->setChart(chart);
  // A cut splits at least one of the chart's UV points.
  return chart->uvPoints.size() != pointsBefore;
}

bool DiscSegmentation::openComplexChart(std::shared_ptr<Chart> chart, std::vector<unsigned>& path,
                                        std::shared_ptr<Reporter> reporter) {
  IUVMesh& m = *mesh;
  Reporter::setRange(reporter, 3);
  Reporter::beginProgress(reporter, QVXString("Open complex chart"));
  if (!ensureDualMesh(Reporter::createChildProgressReporter(reporter, 1.0 / 3.0, false))) return false;
  // Confines the loops to the half-edges of this chart, while the mesh and its dual cover all
  // charts.
  BitField allowed(m.maxEdgeId() == kInvalidId ? 0 : std::size_t(m.maxEdgeId()) + 1);
  for (unsigned t : chart->triangles)
    for (unsigned k = 0; k < 3; ++k)
      if (3 * std::size_t(t) + k < allowed.size()) allowed.set(3 * t + k);
  if (cancelled(reporter, 1)) return false;

  std::vector<std::vector<unsigned>> loops;
  utils::computeShortestHomotopyBasis(mesh, dualMesh, dualMap, allowed, loops);
  if (cancelled(reporter, 1)) return false;

  // The loops of the basis are cut together in one call, so the UV layer is split and the chart's
  // lists rebuilt once instead of per loop.
  std::vector<unsigned> edges;
  for (const auto& loop : loops) edges.insert(edges.end(), loop.begin(), loop.end());
  orbRawMeshTools::extendWithNeighbors(mesh, edges, path);
  cutAlongPath(chart, path);
  if (cancelled(reporter, 1)) return false;
  Reporter::endProgress(reporter);
  return true;
}

bool DiscSegmentation::openSphericalChart(std::shared_ptr<Chart> chart, std::vector<unsigned>& path,
                                          std::shared_ptr<Reporter> reporter) {
  Reporter::setRange(reporter, 3);
  Reporter::beginProgress(reporter, QVXString("Open spherical chart"));
  if (cancelled(reporter, 1)) return false;
  // The genus count that led here used kGenusLoopFactor, while this walk uses boundaryTolerance,
  // so it may still find loops to join. Only when it joins nothing is an opening cut into the
  // closed surface.
  const int joined = cutAlongBoundaries(chart, path, boundaryTolerance, nullptr);
  if (joined < 0) return false;
  if (cancelled(reporter, 1)) return false;
  if (joined == 0) {
    std::vector<unsigned> opening;
    utils::findSphereOpening(chart, mesh, opening);
    orbRawMeshTools::extendWithNeighbors(mesh, opening, path);
    cutAlongPath(chart, path);
  }
  if (cancelled(reporter, 1)) return false;
  Reporter::endProgress(reporter);
  return true;
}

// Flattens the chart and, while it is too distorted, alternates cuts and new flattenings. Returns
// false only when cancelled or when joining the boundaries fails; a chart still too distorted
// after maxIterations is accepted as it is.
bool DiscSegmentation::parameterizeChart(std::shared_ptr<Chart> chart, const std::vector<unsigned>& path,
                                         std::shared_ptr<Reporter> reporter) {
  const unsigned unit = textureUnit;
  Reporter::setRange(reporter, maxIterations * kStepsPerIteration);
  Reporter::beginProgress(reporter, QVXString("Parameterize chart"));
  std::vector<unsigned> cut = path;
  // The strategies are made once and reused for later charts. lscm is kept separately as well,
  // because the loop below runs it without the second step.
  if (!parametrization) {
    parametrization = std::make_shared<ChartParametrizationStrategyCollection>();
    lscm = std::make_shared<LSCMParametrization>();
    parametrization->appendStrategy(lscm);
    auto arap = std::make_shared<ARAPParametrization>();
    arap->setMaximumIterations(10);
    arap->setConvergenceEpsilon(1e-8);
    parametrization->appendStrategy(arap);
  }
  // Each run hands its own mesh and unit on (the collection passes them to its members).
  if (parametrization->getRawMesh() != mesh || parametrization->getTextureUnit() != unit) {
    parametrization->setRawMesh(mesh);
    parametrization->setTextureUnit(unit);
  }
  if (chart->triangles.empty()) return true;

  parametrization->apply(chart, nullptr);
  // The as-rigid-as-possible step leaves its own weights in EdgeWeights.
  utils::computeEdgeWeights(mesh, chart);
  const float triangles = float(chart->triangles.size());
  // The limits scale with the triangle count and are capped at one per triangle. With 200
  // triangles and a factor of 1, good is 50 and enough is 70: the full flattening must reach 50,
  // while the plain lscm runs in the loop may stop at 70.
  const float good = triangles * std::clamp(0.25f * distortionFactor, 0.0f, 1.0f);
  const float enough = triangles * std::clamp(0.35f * distortionFactor, 0.0f, 1.0f);
  if (utils::computeChartDistortion(mesh, unit, chart) > good) {
    // The loop compares lscm results with each other, so its starting value must come from lscm
    // alone and not from the combined flattening above.
    lscm->apply(chart, nullptr);
    float distortion = utils::computeChartDistortion(mesh, unit, chart);
    // A cut that changed nothing in the chart's UV layer would flatten it exactly as before: the
    // flattening is then not repeated.
    for (unsigned i = 0; i < maxIterations; ++i) {
      if (distortion <= enough) break;
      std::vector<unsigned> next;
      // The cuts made so far go into the search, and the new path is worked into cut below, so
      // each pass builds on the earlier ones.
      utils::getPathToHigherDistortionPoint(mesh, unit, cut, next, cut, chart);
      if (cancelled(reporter, 1)) return false;
      orbRawMeshTools::extendWithNeighbors(mesh, next, cut);
      const bool changed = cutAlongPath(chart, cut);
      if (cancelled(reporter, 1)) return false;
      float after = distortion;
      if (changed) {
        lscm->apply(chart, nullptr);
        after = utils::computeChartDistortion(mesh, unit, chart);
      }
      if (cancelled(reporter, 1)) return false;
      // From the third pass on, a gain of under 5 percent also triggers a boundary join: from 100
      // down to 96 does, down to 94 does not. A cut that changed nothing leaves after equal to
      // distortion and so counts as no gain.
      if (cutBoundaries || (after > distortion * 0.95f && i > 1)) {
        bool joined = false;
        if (cutAlongBoundaries(chart, cut, boundaryTolerance * 0.5f,
                               Reporter::createChildProgressReporter(reporter, 0.5 / maxIterations, false),
                               &joined) < 0)
          return false;
        if (cancelled(reporter, 1)) return false;
        if (joined) {
          lscm->apply(chart, nullptr);
          after = utils::computeChartDistortion(mesh, unit, chart);
        }
        if (cancelled(reporter, 1)) return false;
      } else if (cancelled(reporter, 7)) {
        return false;
      }
      // The next pass measures its gain against this value, including the effect of a boundary
      // join.
      distortion = after;
    }
  }
  Reporter::endProgress(reporter);
  return true;
}

}  // namespace orb::uv
