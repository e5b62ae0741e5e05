// LSCM segmentation: the marking step, feature curves along sharp edges.

#include "orbuv/segmentation/LSCMSegmentation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/segmentation/Restriction.h"
#include "segmentation/FeatureCurveGraph.h"
#include "segmentation/SegmentationFeatures.h"

namespace orb::uv {

using orb::geometry::IRawMesh;
using namespace segmentation_features;

namespace {

// Lower bound of the feature-curve threshold (20 degrees) unless the restriction is face based.
constexpr float kMinFeatureAngle = 0.34906587f;
// Share of the unit's segmentation edges that count as sharp.
constexpr float kSharpShare = 0.05f;
// A curve of more edges than this is cut.
constexpr std::size_t kMinCurveEdges = 15;
// Edges of the paths looked at per step of a curve.
constexpr unsigned kMaxPathEdges = 5;
// No single edge adds more than this, since acos gives at most pi; searchFeatureCurve multiplies
// it by the edges still to come to bound a branch.
constexpr double kPi = 3.14159265358979323846;
// Larger than the rounding of a float sum of five angles.
constexpr double kSumMargin = 1e-4;

}  // namespace

LSCMSegmentation::LSCMSegmentation() = default;
// A copy starts with an empty edge graph.
LSCMSegmentation::LSCMSegmentation(const LSCMSegmentation& other)
    : BaseSegmentation(other), segmentationMode(other.segmentationMode) {}
LSCMSegmentation::~LSCMSegmentation() = default;

// The copy goes through the copy constructor, so a clone takes over the base state and the mode
// but none of the work tables; it builds those itself when it segments a chart.
std::shared_ptr<SegmentationStrategy> LSCMSegmentation::clone() const {
  return std::make_shared<LSCMSegmentation>(*this);
}

unsigned LSCMSegmentation::apply(std::shared_ptr<Chart> chart,
                                 std::shared_ptr<UnwrapProgressReporter> reporter) {
  return BaseSegmentation::apply(std::move(chart), std::move(reporter));
}

// The mode is a set of bits. kGrowCharts is read only inside the kCutAtFeatureCurves branch of
// segmentChart, so without the latter it has no effect there.
void LSCMSegmentation::setSegmentationMode(unsigned mode) { segmentationMode = mode; }

// The given point must be one of the edge's two ends; for any other point the first end comes
// back. An edge whose ends are the same point returns that point.
unsigned LSCMSegmentation::otherEnd(unsigned edge, unsigned uv) const {
  const auto ends = mesh->getSegmentationEdge(edge, textureUnit);
  return ends.x == uv ? ends.y : ends.x;
}

// True as soon as one of the given bits is set, so kCut | kBoundary asks for a cut or a border,
// not for both.
bool LSCMSegmentation::hasFeature(unsigned edge, unsigned bits) const {
  return (mesh->getSegmentationEdgeFeature(edge, textureUnit) & bits) != 0;
}

// Measures the edge angles first, because both the threshold and the curve search feed on them. It
// then either cuts along feature curves or, without that mode bit, tests the whole chart for
// compactness and cuts it once if it fails.
void LSCMSegmentation::segmentChart(std::shared_ptr<Chart> chart) {
  if (!mesh || !chart || !hasSegmentationTables(*mesh, textureUnit) ||
      !mesh->hasNormalDeviations(textureUnit))
    return;
  ensureRestriction();
  SortedEdgeAngles angles;
  collectEdgeAngles(*chart, angles);
  if (segmentationMode & kCutAtFeatureCurves) {
    // Has to be stored on the chart before cutting starts: resetFeatureMarks writes it to the
    // border edges and expandFeatureCurve derives its stopping sum from it.
    chart->featureAngleThreshold = computeAngleThreshold(angles);
    cutAtSharpEdges(chart, angles);
    if (segmentationMode & kGrowCharts) splitByGeodesicDistance(chart);
  } else {
    // One piece holding every entity of the restriction, so that the test and the split made for
    // grown pieces also serve the whole chart.
    auto whole = std::make_shared<SegmentationChart>();
    whole->id = -1;
    whole->value = DBL_MAX;
    for (auto it = restriction->getFaceIterator(); !it.atEnd(); ++it) whole->entities.push_back(*it);
    if (!evaluateSegmentationChart(chart, whole)) splitChartInTwo(chart, whole);
  }
  // A chart without any cut or border is closed: grow it.
  for (unsigned e : chart->segmentationEdges)
    if (hasFeature(e, kCut | kBoundary)) return;
  splitByGeodesicDistance(chart);
}

// Gives each edge the largest angle between the normals of any two triangles along it, then lists
// the allowed edges. The list is a snapshot: deviations changed later on the mesh do not reach it.
void LSCMSegmentation::collectEdgeAngles(const Chart& chart, SortedEdgeAngles& angles) {
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  // Unit normals of the triangles along one edge; a triangle too small for a normal is left out.
  std::vector<orb::math::Vec3<double>> normals;
  for (unsigned e : chart.segmentationEdges) {
    normals.clear();
    for (unsigned h : m.getSegmentationEdgeToEdgeBackRefs(e, unit)) {
      const auto& tr = m.triangle(IRawMesh::triangleFromEdge(h));
      const auto n = IRawMesh::triangleNormal(m.point(tr.x), m.point(tr.y), m.point(tr.z), false);
      const orb::math::Vec3<double> nd(n.x, n.y, n.z);
      const double length = std::sqrt(nd.x * nd.x + nd.y * nd.y + nd.z * nd.z);
      // Written as a negated comparison so that a NaN length is left out as well.
      if (!(length >= static_cast<double>(1e-8f))) continue;
      normals.push_back(length > DBL_EPSILON ? nd / length : orb::math::Vec3<double>(0.0, 0.0, 0.0));
    }
    // With fewer than two usable normals there is no angle to measure. The edge counts as flat and
    // as border, unless both its ends are the same UV point. An edge between two triangles also
    // lands here if one of them was left out as too small.
    if (normals.size() < 2) {
      m.setNormalDeviation(e, 0.0f, unit);
      const auto ends = m.getSegmentationEdge(e, unit);
      if (ends.x != ends.y) m.addSegmentationEdgeFeature(e, kBoundary, unit);
      continue;
    }
    double angle = 0.0;
    // All pairs are compared because more than two triangles can share an edge. Normals at 0, 30
    // and 90 degrees within one plane give 90 degrees, stored as about 1.571.
    for (std::size_t i = 0; i < normals.size(); ++i)
      for (std::size_t j = i; j < normals.size(); ++j) {
        // Rounding can lift the dot product of two unit vectors slightly above 1, where acos
        // returns NaN; that would fail the comparison below and drop the pair unnoticed.
        const double c = std::clamp(normals[i].dot(normals[j]), -1.0, 1.0);
        const double a = std::acos(c);
        if (a > angle) angle = a;
      }
    m.setNormalDeviation(e, static_cast<float>(angle), unit);
  }
  // Entries follow the order of the chart's edges, and cutAtSharpEdges uses that position to break
  // ties between equal angles.
  for (unsigned e : chart.segmentationEdges)
    if (restriction->isSegmentationEdgeAllowed(e))
      angles.entries.emplace_back(m.getNormalDeviation(e, unit), e);
}

// Picks the angle that about one edge in twenty exceeds. With 1000 edges in the unit k is 50, and
// the 51st largest of the chart's allowed angles is taken, or the smallest one if the chart has
// fewer entries.
float LSCMSegmentation::computeAngleThreshold(const SortedEdgeAngles& angles) const {
  // The count covers the whole texture unit, not just this chart. Below 20 edges it rounds down to
  // 0 and the fixed minimum is used, for a face-based restriction too.
  const std::uint64_t k = static_cast<std::uint64_t>(
      std::floor(kSharpShare * static_cast<float>(mesh->numSegmentationEdges(textureUnit))));
  const std::size_t n = angles.entries.size();
  if (k == 0 || n == 0) return kMinFeatureAngle;
  // The (j + 1)-th largest angle; only its value matters, so a partial sort is enough.
  const std::size_t j = static_cast<std::size_t>(std::min<std::uint64_t>(k, n - 1));
  // Works on a copy because nth_element reorders its input, while the positions in the entry list
  // must stay as they are for the later tie-break.
  std::vector<float> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = angles.entries[i].first;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(j), values.end(),
                   std::greater<float>());
  float threshold = values[j];
  // A face-based restriction keeps the measured value, which is 0 on a flat chart; every entry
  // then reaches the threshold.
  if (!restriction->isFaceBased()) threshold = std::max(threshold, kMinFeatureAngle);
  return threshold;
}

// Clears the marks of an earlier run while leaving kBoundary in place. It must run before
// buildCurveGraph, which copies marks and deviations from the mesh.
void LSCMSegmentation::resetFeatureMarks(const Chart& chart) {
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  const bool uvFeatures = m.hasUVPointFeatures(unit);
  for (unsigned e : chart.segmentationEdges) {
    m.removeSegmentationEdgeFeature(e, kCut | kNearCurve | kOnPath, unit);
    if (uvFeatures) {
      const auto ends = m.getSegmentationEdge(e, unit);
      m.removeUVPointFeature(ends.x, kCurvePoint, unit);
      m.removeUVPointFeature(ends.y, kCurvePoint, unit);
    }
    // Border edges were measured as 0. Raised to the threshold, one of them neither lifts nor
    // lowers the average of a path it belongs to. The sorted entries still hold the 0.
    if (hasFeature(e, kBoundary)) m.setNormalDeviation(e, chart.featureAngleThreshold, unit);
  }
}

// Copies the chart's edges and points into arrays with dense local indices, so the curve search
// runs on these instead of on mesh lookups. From here until writeBackCurveGraph, new marks exist
// only in the graph.
void LSCMSegmentation::buildCurveGraph(const Chart& chart) {
  if (!curveGraph) curveGraph = std::make_unique<FeatureCurveGraph>();
  FeatureCurveGraph& g = *curveGraph;
  g.clear();
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  const bool uvFeatures = m.hasUVPointFeatures(unit);
  const unsigned maxEdge = m.maxSegmentationEdgeId(unit), maxUV = m.maxUVPointId();
  if (maxEdge == kInvalidId || maxUV == kInvalidId) return;
  if (g.localEdge.size() <= maxEdge) g.localEdge.resize(std::size_t(maxEdge) + 1, kInvalidId);
  if (g.localUV.size() <= maxUV) g.localUV.resize(std::size_t(maxUV) + 1, kInvalidId);

  // Returns the local index of a UV point and assigns the next free one at first sight; uvs and
  // curvePoint grow together, so one index fits both.
  auto addUV = [&](unsigned uv) {
    if (g.localUV[uv] == kInvalidId) {
      g.localUV[uv] = unsigned(g.uvs.size());
      g.uvs.push_back(uv);
      g.curvePoint.push_back(uvFeatures && m.checkUVPointFeature(uv, kCurvePoint, unit));
    }
    return g.localUV[uv];
  };
  // Adds an edge once and returns its local index. Every per-edge array gets its entry in the same
  // call, which keeps them parallel; the ends are placeholders until both points have their
  // indices.
  auto addEdge = [&](unsigned e) {
    if (g.localEdge[e] != kInvalidId) return g.localEdge[e];
    const unsigned local = unsigned(g.edges.size());
    g.localEdge[e] = local;
    g.edges.push_back(e);
    g.ends.push_back({kInvalidId, kInvalidId});
    g.feature.push_back(m.getSegmentationEdgeFeature(e, unit));
    g.deviation.push_back(m.getNormalDeviation(e, unit));
    g.allowed.push_back(restriction->isSegmentationEdgeAllowed(e));
    const auto ends = m.getSegmentationEdge(e, unit);
    const unsigned a = addUV(ends.x), b = addUV(ends.y);
    g.ends[local] = {a, b};
    return local;
  };
  for (unsigned e : chart.segmentationEdges)
    if (e <= maxEdge) addEdge(e);
  // The edges at every UV point met, in back-reference order (edges met there join the graph).
  g.adjacencyStart.push_back(0);
  // The size is read anew on each pass because addEdge can append points, so the graph spreads to
  // everything connected to the chart's edges. Points with 3 and 2 edges give the starts 0, 3, 5,
  // and point u owns the range from start u up to start u + 1.
  for (std::size_t u = 0; u < g.uvs.size(); ++u) {
    for (unsigned s : m.getSegmentationEdgeBackRefs(g.uvs[u], unit)) g.adjacency.push_back(addEdge(s));
    g.adjacencyStart.push_back(unsigned(g.adjacency.size()));
  }

  // The arrays below can be sized only now, as edges may join the graph until the loop above ends.
  g.open.resize(g.edges.size());
  g.onPath.assign(g.edges.size(), 0);
  // Two cached steps per edge, one for each direction of travel.
  g.steps.assign(2 * g.edges.size(), FeatureCurveGraph::Step());
  g.dirty.assign(g.uvs.size(), 0);
  g.visit.assign(g.uvs.size(), 0);
  for (std::size_t e = 0; e < g.edges.size(); ++e) {
    // A path mark left on the mesh is no mark of this search.
    g.feature[e] &= ~kOnPath;
    g.open[e] = g.isOpen(unsigned(e));
    // Collects the largest deviation among allowed edges off the border, which searchFeatureCurve
    // uses as its tighter bound.
    if (g.allowed[e] && !(g.feature[e] & kBoundary))
      g.maxDeviation = std::max(g.maxDeviation, g.deviation[e]);
  }
  processedCurveEdges = orb::geometry::BitField(g.edges.size());
  // Grows but is not cleared: stamps left from earlier charts differ from the next value of
  // curveStamp.
  if (curveMark.size() < g.edges.size()) curveMark.resize(g.edges.size(), 0);
}

// Carries the marks back to the mesh, also for edges that joined the graph from beyond the chart's
// own list. Points are only added here; the old ones went in resetFeatureMarks.
void LSCMSegmentation::writeBackCurveGraph() {
  const FeatureCurveGraph& g = *curveGraph;
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  for (std::size_t e = 0; e < g.edges.size(); ++e)
    m.setSegmentationEdgeFeature(g.edges[e], g.feature[e], unit);
  if (m.hasUVPointFeatures(unit))
    for (std::size_t u = 0; u < g.uvs.size(); ++u)
      if (g.curvePoint[u]) m.addUVPointFeature(g.uvs[u], kCurvePoint, unit);
}

// Starts a curve at every sharp edge, the sharpest first. The order shapes the result, because an
// accepted curve marks edges around it with kNearCurve and those can no longer start a curve of
// their own.
void LSCMSegmentation::cutAtSharpEdges(std::shared_ptr<Chart> chart, const SortedEdgeAngles& angles) {
  resetFeatureMarks(*chart);
  buildCurveGraph(*chart);
  const float threshold = chart->featureAngleThreshold;
  // The entries at or above the threshold, sharpest first, the later of equal angles first.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < angles.entries.size(); ++i)
    if (angles.entries[i].first >= threshold) order.push_back(i);
  // Sorting positions with the position as tie-break leaves no two elements equal, so the result
  // is the same on each run although std::sort is not stable. Angles 0.9, 1.2, 0.9 give the order
  // 1, 2, 0.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const float x = angles.entries[a].first, y = angles.entries[b].first;
    return x != y ? x > y : a > b;
  });
  const FeatureCurveGraph& g = *curveGraph;
  for (std::size_t i : order) {
    const unsigned e = angles.entries[i].second;
    if (e < g.localEdge.size() && g.localEdge[e] != kInvalidId && g.allowed[g.localEdge[e]])
      expandFeatureCurve(*chart, g.localEdge[e]);
  }
  writeBackCurveGraph();
}

// Takes a local index of the curve graph, not a mesh edge id, and needs the graph to exist.
bool LSCMSegmentation::isFeatureCandidateEdge(unsigned edge) const { return curveGraph->candidate(edge); }

// Extends the path greedily by the sharpest candidate at its far end, up to five edges in all. The
// sum it returns gives searchFeatureCurve a good value to beat from the start, so that more
// branches are dropped early.
float LSCMSegmentation::followFeatureCurve(std::vector<unsigned>& path, unsigned d) {
  FeatureCurveGraph& g = *curveGraph;
  const std::size_t first = path.size();
  float sum = g.deviation[path.front()];
  unsigned previous = d;
  unsigned last = path.back();
  for (unsigned step = 1; step < kMaxPathEdges; ++step) {
    const unsigned c = g.otherEnd(last, previous);
    unsigned best = kInvalidId;
    float bestDeviation = -FLT_MAX;
    for (const unsigned* s = g.edgesBegin(c); s != g.edgesEnd(c); ++s) {
      if (!g.candidate(*s)) continue;
      // The strict comparison keeps the first of equally sharp edges in adjacency order.
      if (g.deviation[*s] > bestDeviation) {
        bestDeviation = g.deviation[*s];
        best = *s;
      }
    }
    if (best == kInvalidId) break;
    sum += bestDeviation;
    g.onPath[best] = 1;
    path.push_back(best);
    previous = c;
    last = best;
  }
  // Only the edges added here are unmarked; the mark on the starting edge belongs to the caller.
  for (std::size_t i = first; i < path.size(); ++i) g.onPath[path[i]] = 0;
  return sum;
}

// Tries all paths of up to five edges that continue the given one, depth first, and keeps the one
// with the largest sum. Marks and path are restored after each branch, and the sum goes by value,
// so nothing has to be subtracted on the way back.
void LSCMSegmentation::searchFeatureCurve(std::vector<unsigned>& path, float sum, unsigned d,
                                          std::vector<unsigned>& bestPath, float& bestSum) {
  const std::size_t length = path.size();
  const double remaining = static_cast<double>(kMaxPathEdges - length);
  // With one edge left and a best sum of 3.5, a path at 0.2 stops here, since even an edge of pi
  // only brings it to 3.34.
  if (static_cast<double>(sum) < static_cast<double>(bestSum) - remaining * kPi) return;
  FeatureCurveGraph& g = *curveGraph;
  // A branch that cannot pass the best sum even over the sharpest edges changes nothing (the
  // margin covers the rounding of the float sums).
  if (static_cast<double>(sum) + remaining * static_cast<double>(g.maxDeviation) + kSumMargin <
      static_cast<double>(bestSum))
    return;
  // An equal sum does not replace the best path, so the greedy path wins ties.
  if (sum > bestSum) {
    bestSum = sum;
    bestPath = path;
  }
  if (length >= kMaxPathEdges) return;
  const unsigned c = g.otherEnd(path.back(), d);
  for (const unsigned* s = g.edgesBegin(c); s != g.edgesEnd(c); ++s) {
    if (!g.candidate(*s)) continue;
    g.onPath[*s] = 1;
    path.push_back(*s);
    searchFeatureCurve(path, sum + g.deviation[*s], c, bestPath, bestSum);
    path.pop_back();
    g.onPath[*s] = 0;
  }
}

// Grows a curve from edge a in both directions. Each step looks ahead up to five edges but moves
// on by just one, then looks again from there. Short curves are dropped; a long one becomes a cut.
void LSCMSegmentation::expandFeatureCurve(const Chart& chart, unsigned a) {
  FeatureCurveGraph& g = *curveGraph;
  if ((g.feature[a] & kNearCurve) && !(g.feature[a] & kCut)) return;
  // The look-ahead must average at least the threshold over five edges: 0.349 per edge asks for
  // about 1.745. A path that ends early has to make up for its missing edges. The small deduction
  // absorbs float rounding.
  const double continueSum = 5.0 * static_cast<double>(chart.featureAngleThreshold) - 1e-5;
  // The curve's edges, marked with this expansion's stamp.
  if (++curveStamp == 0) {
    std::fill(curveMark.begin(), curveMark.end(), 0);
    curveStamp = 1;
  }
  std::vector<unsigned> curve;
  auto insert = [&](unsigned e) {
    if (curveMark[e] == curveStamp) return false;
    curveMark[e] = curveStamp;
    curve.push_back(e);
    return true;
  };
  std::vector<unsigned> searchPath, bestPath;
  // Both directions fill the same curve, so the second one stops when it runs into the first.
  // Inserting a again has no effect.
  for (unsigned d : {g.ends[a][0], g.ends[a][1]}) {
    insert(a);
    unsigned e = a;
    while (true) {
      FeatureCurveGraph::Step& step = g.steps[2 * e + (g.ends[e][0] == d ? 0 : 1)];
      // The step explores the edges around its far end point.
      if (step.version == 0 || step.version < g.dirty[g.otherEnd(e, d)]) {
        searchPath.assign(1, e);
        bestPath.assign(1, e);
        g.onPath[e] = 1;
        float bestSum = followFeatureCurve(bestPath, d);
        searchFeatureCurve(searchPath, g.deviation[e], d, bestPath, bestSum);
        g.onPath[e] = 0;
        step.version = g.openVersion;
        // The first entry of the best path is e itself, so the second is the edge to move to.
        step.next = bestPath.size() >= 2 ? bestPath[1] : kInvalidId;
        step.sum = bestSum;
      }
      if (step.next == kInvalidId) break;
      const unsigned b = g.otherEnd(e, d);
      e = step.next;
      // Reaching an edge already in the curve ends this direction, which also guarantees that the
      // loop ends on closed curves.
      if (!insert(e)) break;
      // Tested after the insertion, so the edge that follows the last weak step still belongs to
      // the curve.
      if (!(static_cast<double>(step.sum) >= continueSum)) break;
      d = b;
    }
  }
  // It takes at least 16 edges to pass. A rejected curve leaves no marks, but its cached steps
  // remain for later starts.
  if (curve.size() <= kMinCurveEdges) return;

  // Accepted: cut it, and mark the edges around it that touch no curve point.
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  // All points of the curve are marked before the next loop runs, because that loop tests
  // curvePoint to leave out edges touching the curve.
  for (unsigned e : curve) {
    g.addFeature(e, kCut);
    g.curvePoint[g.ends[e][0]] = 1;
    g.curvePoint[g.ends[e][1]] = 1;
  }
  for (unsigned e : curve) {
    if (processedCurveEdges[e]) continue;
    processedCurveEdges.set(e);
    // Visits the triangles along every edge that meets the curve and marks those of their sides
    // that have no end on a curve point. Sides touching the curve stay unmarked, so another curve
    // may still start right at it.
    for (unsigned uv : g.ends[e])
      for (const unsigned* s = g.edgesBegin(uv); s != g.edgesEnd(uv); ++s)
        for (unsigned h : m.getSegmentationEdgeToEdgeBackRefs(g.edges[*s], unit)) {
          unsigned t = h;
          for (unsigned k = 0; k < 3; ++k, t = IRawMesh::nextEdge(t)) {
            const unsigned p = m.edgeUVPoint(t, unit), q = m.edgeUVPoint(IRawMesh::nextEdge(t), unit);
            if (p >= g.localUV.size() || q >= g.localUV.size()) continue;
            const unsigned lp = g.localUV[p], lq = g.localUV[q];
            if (lp == kInvalidId || lq == kInvalidId || g.curvePoint[lp] || g.curvePoint[lq]) continue;
            const unsigned near = g.edgeBetween(lp, lq);
            if (near != kInvalidId) g.addFeature(near, kNearCurve);
          }
        }
  }
  g.commitChanges();
}

}  // namespace orb::uv
