/*
 * Measures distances along the edges of a UV layer, finds shortest paths between mesh points and
 * picks strongly distorted points to which a cut can be led. For a cut, the boundary and the
 * existing cut edges become targets, the most distorted point outside them becomes the source, and
 * an edge search joins the two. Searches share per-thread scratch storage and leave their
 * distances and predecessors in arrays on the mesh. The per-triangle distances average what the UV
 * point search has stored, so that search has to run first. Likewise, the dihedral search reads
 * the edge weights from the mesh if they are present there.
 */
#include "orbuv/tools/Geodesics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>

#include "orbuv/mesh/ArrayIdentities.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/ChartMeasures.h"
#include "tools/ShortestPathSearch.h"

namespace orb::uv::utils {

using orb::geometry::IRawMesh;
using orb::geometry::RawDataArray;
using orbRawMeshTools::EdgeWeightFunction;
using orbRawMeshTools::detail::EdgeFilter;
using orbRawMeshTools::detail::IdMarks;
using orbRawMeshTools::detail::MarksLease;
using orbRawMeshTools::detail::PathSearch;
using orbRawMeshTools::detail::PerThreadPool;

namespace {

// Bit of UVPointFeatures that marks the UV points the chart form of the distortion search visited.
constexpr unsigned kVisitedUVPoint = 4u;

// The unit's UV layer as plain arrays: the mesh point of each UV point and the UV point of each
// corner.
struct UVLayer {
  const unsigned* pointOf = nullptr;
  std::size_t numUVPoints = 0;
  const unsigned* cornerUV = nullptr;
  std::size_t numCorners = 0;
  // Shares ownership of the mesh whose arrays the raw pointers above refer to, so they do not
  // outlive it through the caller releasing the mesh.
  std::shared_ptr<orb::geometry::RawMesh> keep;

  // On a bad unit or a missing array the pointers stay null and the counts 0. Callers test valid()
  // before using the arrays directly; the two lookups below then simply return kInvalidId.
  UVLayer(const IUVMesh& mesh, unsigned unit) {
    keep = mesh.rawMesh();
    if (!keep || unit >= kNumTextureUnits) return;
    const RawDataArray* map = keep->getRawDataArray(arrays::identity(arrays::Single::UVPointToPointMap));
    const RawDataArray* tris = keep->getRawDataArray(arrays::identity(arrays::Family::UVTriangles, unit));
    if (!map || !tris) return;
    pointOf = map->data<unsigned>();
    numUVPoints = map->numElements();
    cornerUV = tris->data<unsigned>();
    numCorners = std::size_t(tris->numElements()) * 3;
  }
  bool valid() const { return pointOf && cornerUV; }
  unsigned uvOfCorner(unsigned k) const { return k < numCorners ? cornerUV[k] : kInvalidId; }
  unsigned pointOfUV(unsigned uv) const { return uv < numUVPoints ? pointOf[uv] : kInvalidId; }
};

// Per-UV-point state of the geodesic search, reset by generation.
struct UVSearchStorage {
  struct Node {
    // Smallest candidate distance pushed in the current search; meaningful only while stamp
    // belongs to that search.
    float best;
    uint32_t stamp;  // == gen: reached by a step; == gen + 1: settled
  };
  std::vector<Node> nodes;
  uint32_t gen = 0;
  std::vector<std::pair<float, unsigned>> heap;

  void begin(std::size_t n) {
    if (nodes.size() < n) nodes.resize(n, Node{FLT_MAX, 0});
    // Each search owns two stamp values, so advancing by 2 makes all older nodes unvisited without
    // touching them. The first search uses 2 and 3, the next 4 and 5, and a node left at 3 matches
    // neither.
    gen += 2;
    // Before the counter can wrap, all stamps are cleared and counting restarts at 2; otherwise a
    // very old stamp could pass for a current one.
    if (gen >= 0xFFFFFFF0u) {
      for (Node& node : nodes) node.stamp = 0;
      gen = 2;
    }
    heap.clear();
  }
  void push(float d, unsigned v) {
    heap.emplace_back(d, v);
    // std::greater turns the standard max-heap into one with the smallest distance in front. The
    // pop in the search has to use the same comparison.
    std::push_heap(heap.begin(), heap.end(), std::greater<>());
  }
};

// Borrows a search storage from the thread's pool and returns it on every way out of the scope.
// Copying is ruled out because two leases would release the same storage twice.
class UVSearchLease {
 public:
  UVSearchLease() : m_s(PerThreadPool<UVSearchStorage>::acquire()) {}
  ~UVSearchLease() { PerThreadPool<UVSearchStorage>::release(m_s); }
  UVSearchLease(const UVSearchLease&) = delete;
  UVSearchLease& operator=(const UVSearchLease&) = delete;
  UVSearchStorage& operator*() const { return *m_s; }

 private:
  UVSearchStorage* m_s;
};

// Both corners' distortion is missing when the pair holds DBL_MAX.
bool hasDistortion(const IUVMesh& mesh, unsigned t, unsigned unit) {
  const IUVMesh::Vec2d& d = mesh.getTriangleDistortion(t, unit);
  return std::max(std::fabs(d.x), std::fabs(d.y)) != DBL_MAX;
}

// Mean over the UV point's corners of the blended area distortion; corners without distortion are
// left out and a UV point without any gets 0.
double meanPointDistortion(const IUVMesh& mesh, const UVLayer& layer, unsigned uv, unsigned unit) {
  const unsigned p = layer.pointOfUV(uv);
  if (p >= mesh.pointSlots()) return 0.0;
  double sum = 0.0;
  unsigned count = 0;
  const unsigned slots = mesh.triangleSlots();
  for (unsigned k : mesh.backRefs(p)) {
    // The corners around a mesh point on a seam belong to several UV points, and only those of
    // this UV point count. With values 2 and 4 and a third corner without distortion the mean is
    // 3, not 2.
    if (layer.uvOfCorner(k) != uv) continue;
    const unsigned t = k / 3;
    if (t >= slots || !hasDistortion(mesh, t, unit)) continue;
    sum += mesh.getBlendedTriangleDistortion(t, 1.0, 10000.0, unit);
    ++count;
  }
  return count ? sum / count : 0.0;
}

// The regular half-edge leaving the mesh point whose two UV points have the largest summed value;
// edge is left unchanged when there is none.
template <class Value>
void chooseDistortionEdge(const IUVMesh& mesh, const UVLayer& layer, unsigned point, Value&& value,
                          unsigned& edge) {
  // Starting below 0 lets an edge with a sum of 0 be chosen, so any regular edge beats none as
  // long as the values are not negative. On equal sums the first edge met stays.
  float best = -1.0f;
  for (unsigned e : mesh.backRefs(point)) {
    if (!mesh.regularEdge(e) || mesh.boundaryEdge(e)) continue;
    const double sum = value(layer.uvOfCorner(e)) + value(layer.uvOfCorner(IRawMesh::nextEdge(e)));
    if (static_cast<float>(sum) > best) {
      best = static_cast<float>(sum);
      edge = e;
    }
  }
}

// The EdgeWeights array as three doubles per triangle, or null.
const double* edgeWeightValues(const IUVMesh& mesh, std::size_t& numTriangles) {
  if (!mesh.hasEdgeWeights()) return nullptr;
  const RawDataArray* a =
      orbRawMeshTools::detail::triangleArray3(mesh, mesh.getEdgeWeightsArrayID(), sizeof(double));
  // numTriangles is written only together with a non-null result.
  if (!a) return nullptr;
  numTriangles = a->numElements();
  return a->data<double>();
}

// Copies the search into PointGeodesicValue and PointPredecessor: every point it touched and every
// target (unreached targets get FLT_MAX and none).
void storeSearch(IUVMesh& mesh, const PathSearch& search, const std::set<unsigned>& targets) {
  RawDataArray* dist = orbRawMeshTools::detail::pointFloatArray(mesh, mesh.getPointGeodesicValueArrayID());
  RawDataArray* pred = orbRawMeshTools::detail::pointIdArray(mesh, mesh.getPointPredecessorArrayID());
  if (!dist || !pred) return;
  float* d = dist->data<float>();
  unsigned* p = pred->data<unsigned>();
  // Both loops are needed: a target that the search never came near is not among the touched
  // points, yet its entry must not keep the value of an earlier search.
  for (unsigned q : search.touched()) {
    d[q] = search.distance(q);
    p[q] = search.predecessor(q);
  }
  const unsigned slots = mesh.pointSlots();
  for (unsigned t : targets)
    if (t < slots) {
      d[t] = search.distance(t);
      p[t] = search.predecessor(t);
    }
}

// One edge search from a single source over the listed half-edges (marked in allowedEdges).
void runSearch(IUVMesh& mesh, PathSearch& search, unsigned source, const std::set<unsigned>& targets,
               const std::vector<unsigned>& allowed, EdgeWeightFunction weight, MarksLease& allowedEdges) {
  // The arrays have to exist before storeSearch looks them up, because it returns without storing
  // anything when either is missing.
  mesh.createPointGeodesicValue();
  mesh.createPointPredecessor();
  const unsigned maxEdge = mesh.maxEdgeId();
  // Ids run up to and including maxEdge, hence the extra place. Without any edge the invalid id
  // must not be taken as a size, as it would ask for billions of marks.
  allowedEdges->prepare(maxEdge == kInvalidId ? 0 : std::size_t(maxEdge) + 1);
  for (unsigned h : allowed) allowedEdges->insert(h);
  orbRawMeshTools::detail::CostModel costs;
  costs.mode = weight;
  // Only the dihedral mode is given the stored weights; in the other modes, and when the mesh has
  // none, the pointer is not set to an array here.
  if (weight == orbRawMeshTools::DihedralWeight)
    costs.weights = edgeWeightValues(mesh, costs.numWeightTriangles);
  search.addSource(source);
  for (unsigned t : targets) search.addTarget(t);
  // The filter points into allowedEdges, which belongs to the caller so that the same marks can
  // still serve to trace the path after the search.
  search.run(costs, EdgeFilter{&allowedEdges->bits(), false}, nullptr);
  storeSearch(mesh, search, targets);
}

}  // namespace

// ---- geodesic distances over UV points --------------------------------------------------------------

void computeGeodesicDistance(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<const Chart> chart,
                             const std::vector<unsigned>& sources, unsigned unit,
                             std::function<bool(unsigned)> accept, const std::vector<unsigned>& triangles) {
  if (!mesh || !chart || unit >= kNumTextureUnits || !mesh->hasUVTriangles(unit) ||
      !mesh->hasGeodesicDistances(unit))
    return;
  const UVLayer layer(*mesh, unit);
  RawDataArray* array = mesh->getGeodesicDistances(unit);
  if (!layer.valid() || !array) return;
  float* dist = array->data<float>();
  const std::size_t n = std::min<std::size_t>(array->numElements(), layer.numUVPoints);

  // The starting values steer the search: FLT_MAX lets a UV point be entered, while 0 closes it,
  // since a step needs a stored value above its candidate and no candidate is below 0.
  if (triangles.empty()) {
    for (unsigned uv : chart->uvPoints)
      if (uv < n) dist[uv] = FLT_MAX;
  } else {
    for (unsigned uv : chart->uvPoints)
      if (uv < n) dist[uv] = 0.0f;
    // Opening the listed triangles comes after closing the whole chart. A UV point shared by a
    // listed and an unlisted triangle thus ends up open.
    for (unsigned t : triangles)
      for (unsigned c = 0; c < 3; ++c) {
        // The corner is checked in size_t before the 32-bit product is used, so a huge triangle id
        // cannot wrap around to a valid corner.
        const unsigned uv =
            layer.uvOfCorner(3 * std::size_t(t) + c < layer.numCorners ? 3 * t + c : kInvalidId);
        if (uv < n) dist[uv] = FLT_MAX;
      }
  }

  UVSearchLease lease;
  UVSearchStorage& s = *lease;
  s.begin(n);
  const uint32_t reached = s.gen, settled = s.gen + 1;
  // Sources are only pushed, not stamped or given a distance. When popped they must therefore pass
  // the test against their starting value, which a source outside the listed triangles fails.
  for (unsigned src : sources)
    if (src < n) s.push(0.0f, src);
  const IRawMesh& m = *mesh;
  while (!s.heap.empty()) {
    std::pop_heap(s.heap.begin(), s.heap.end(), std::greater<>());
    const float d = s.heap.back().first;
    const unsigned v = s.heap.back().second;
    s.heap.pop_back();
    UVSearchStorage::Node& nv = s.nodes[v];
    // Entries are never updated inside the heap; a shorter route pushes the UV point again. The
    // nearest entry is popped first and settles it, and the longer ones left behind are dropped
    // here.
    if (nv.stamp == settled) continue;
    // A UV point reached by a step is taken at its smallest candidate; one that only holds its
    // starting value (a source) is taken when the distance is below that value, so a UV point
    // outside the listed triangles (value 0) is never entered.
    if (nv.stamp != reached && !(d < dist[v])) continue;
    nv.stamp = settled;
    dist[v] = d;
    const unsigned p = layer.pointOfUV(v);
    if (p >= m.pointSlots()) continue;
    // Each corner of v offers two steps: along its own half-edge to the next corner, and back along
    // the previous half-edge of the triangle, which ends at v. The second step reaches the points
    // across an open border edge, so distances are the same in both directions there too.
    const auto relax = [&](unsigned edge, unsigned u) {
      if (u >= n) return;
      UVSearchStorage::Node& nu = s.nodes[u];
      if (nu.stamp == settled) return;
      const float candidate = d + m.edgeVector(edge).length();
      if (!(dist[u] > candidate)) return;
      // The stored value is a tentative mark above the candidate until the UV point is taken.
      if (dist[u] > candidate + 0.01f) dist[u] = candidate + 0.01f;
      // First contact in this search: best may still hold a value from an earlier one and is reset
      // before it is compared.
      if (nu.stamp != reached) nu = UVSearchStorage::Node{FLT_MAX, reached};
      // Decides on the exact candidate, not on the raised mark. After a route of 1.5 the mark is
      // 1.51, so a route of 1.505 passes the test against the mark but is not pushed here; one of
      // 1.4 lowers the mark to 1.41 and is pushed.
      if (candidate < nu.best) {
        nu.best = candidate;
        s.push(candidate, u);
      }
    };
    for (unsigned k : m.backRefs(p)) {
      // Keeps the walk on this UV point's side of a seam: the other corners at the same mesh point
      // belong to different UV points, which need a route of their own.
      if (layer.uvOfCorner(k) != v) continue;
      // An empty accept function admits every half-edge; otherwise it is asked about each of the
      // two steps separately.
      if (!accept || accept(k)) relax(k, layer.uvOfCorner(IRawMesh::nextEdge(k)));
      const unsigned back = IRawMesh::prevEdge(k);
      if (!accept || accept(back)) relax(back, layer.uvOfCorner(back));
    }
  }
}

double computeGeodesicDistancePerTriangle(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<const Chart> chart,
                                          unsigned unit) {
  if (!mesh || !chart || unit >= kNumTextureUnits || !mesh->hasUVTriangles(unit) ||
      !mesh->hasGeodesicDistances(unit))
    return 0.0;
  const UVLayer layer(*mesh, unit);
  const RawDataArray* array = mesh->getGeodesicDistances(unit);
  if (!layer.valid() || !array) return 0.0;
  const float* dist = array->data<float>();
  const std::size_t n = array->numElements();
  // Storing is optional: without the per-triangle array the function still returns the largest
  // mean.
  const bool store = mesh->hasTriangleFeatureDistances(unit);
  double largest = 0.0;
  for (unsigned t : chart->triangles) {
    if (std::size_t(t) * 3 + 2 >= layer.numCorners) continue;
    double sum = 0.0;
    bool complete = true;
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned uv = layer.cornerUV[3 * std::size_t(t) + c];
      if (uv >= n) {
        complete = false;
        break;
      }
      // The sum is kept in double because an unreached corner holds FLT_MAX: three of them would
      // overflow a float, but here their mean is FLT_MAX again and fits the cast below. A single
      // unreached corner is enough to make the triangle's mean huge, and so the returned maximum
      // too.
      sum += dist[uv];
    }
    if (!complete) continue;
    const double mean = sum / 3.0;
    if (store) mesh->setTriangleFeatureDistance(t, static_cast<float>(mean), unit);
    largest = std::max(largest, mean);
  }
  return largest;
}

// ---- shortest paths between mesh points ---------------------------------------------------------------

void computeShortestPath(std::shared_ptr<IUVMesh> mesh, unsigned startEdge, const std::set<unsigned>& targets,
                         const std::vector<unsigned>& allowed, std::vector<unsigned>& path,
                         EdgeWeightFunction weight) {
  if (!mesh || startEdge / 3 >= mesh->triangleSlots()) return;
  const unsigned source = mesh->edgeStart(startEdge);
  // The search ends after the targets as near as the first one settled.
  PathSearch search(*mesh);
  search.setStopAtFirstTarget(true);
  MarksLease allowedEdges;
  runSearch(*mesh, search, source, targets, allowed, weight, allowedEdges);
  unsigned best = kInvalidId;
  float bestDist = FLT_MAX;
  for (unsigned t : targets) {
    // The stop at the first target can leave others with a tentative distance, so only settled
    // ones are compared. On equal distances the lower point id wins, as the set is ordered and the
    // test is strict.
    const float d = search.settled(t) ? search.distance(t) : FLT_MAX;
    if (d < bestDist) {
      bestDist = d;
      best = t;
    }
  }
  // When no target was reached, path is left as the caller passed it.
  if (best == kInvalidId) return;
  search.traceToSources(best, path, EdgeFilter{&allowedEdges->bits(), false});
}

float getMaxDistEdge(std::shared_ptr<IUVMesh> mesh, unsigned source, const std::set<unsigned>& targets,
                     const std::vector<unsigned>& allowed, unsigned& edge) {
  if (!mesh) {
    edge = kInvalidId;
    return 0.0f;
  }
  // Unlike in the shortest path search, no stop at the first target is set: the farthest target is
  // known only after the nearer ones have been settled.
  PathSearch search(*mesh);
  MarksLease allowedEdges;
  runSearch(*mesh, search, source, targets, allowed, orbRawMeshTools::EdgeLength, allowedEdges);
  float best = 0.0f;
  unsigned farthest = kInvalidId;
  for (unsigned t : targets) {
    // A target that cannot be reached counts as FLT_MAX and so beats every reached one. A target
    // at distance 0, such as the source itself, is never chosen.
    const float d = search.settled(t) ? search.distance(t) : FLT_MAX;
    if (d > best) {
      best = d;
      farthest = t;
    }
  }
  // This is the last step of the route seen backwards, from the farthest target to its
  // predecessor.
  edge = farthest == kInvalidId ? kInvalidId : mesh->findEdge(farthest, search.predecessor(farthest));
  return best;
}

// ---- sphere opening ---------------------------------------------------------------------------------------

void findSphereOpening(std::shared_ptr<Chart> chart, std::shared_ptr<IUVMesh> mesh,
                       std::vector<unsigned>& out) {
  orbRawMeshTools::detail::SphereOpening best;
  if (chart && mesh && mesh->hasUVPointToPointMap()) {
    const UVLayer layer(*mesh, chart->textureUnit);
    MarksLease seen;
    seen->prepare(mesh->pointSlots());
    std::vector<float> weights;
    const unsigned maxUv = mesh->maxUVPointId();
    for (unsigned uv : chart->uvPoints) {
      if (maxUv == kInvalidId || uv > maxUv) continue;
      const unsigned p = mesh->getPointOfUVPoint(uv);
      // A mesh point met again through another UV point offers the same pairs again.
      if (!mesh->isValidPoint(p) || !seen->insert(p) || mesh->boundaryPoint(p)) continue;
      // best is handed from point to point, so each call can improve on the pairs seen before;
      // weights is only a buffer reused between calls.
      orbRawMeshTools::detail::sphereOpeningAt(*mesh, p, best, weights);
    }
  }
  // Two ids are appended in every case. When no point was examined they are the initial values of
  // SphereOpening, so callers have to check them.
  out.push_back(best.first);
  out.push_back(best.second);
}

// ---- distortion points and cut paths
// ------------------------------------------------------------------------

void findHigherDistortionPoint(std::shared_ptr<IUVMesh> mesh, unsigned unit, unsigned& uvPoint,
                               unsigned& edge, std::set<unsigned>& excludedPoints) {
  // Only uvPoint is reset here; edge keeps the caller's value on every early return and when the
  // point has no suitable edge. Callers preset it if they need to tell.
  uvPoint = kInvalidId;
  if (!mesh || unit >= kNumTextureUnits || !mesh->hasUVTriangles(unit)) return;
  computeTriangleDistortion(mesh, unit, nullptr);
  if (!mesh->hasTriangleDistortion(unit)) return;
  const UVLayer layer(*mesh, unit);
  const unsigned maxUv = mesh->maxUVPointId();
  if (!layer.valid() || maxUv == kInvalidId) return;
  const std::size_t n = std::min<std::size_t>(std::size_t(maxUv) + 1, layer.numUVPoints);
  std::vector<double> mean(n, 0.0);
  orb::geometry::BitField visited(n);
  double best = 0.0;
  for (unsigned t : mesh->triangles())
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned v = layer.uvOfCorner(3 * t + c);
      // A UV point is evaluated at the first corner that refers to it, and its other corners are
      // skipped.
      if (v >= n || !visited.testAndSet(v)) continue;
      // Exclusion goes by mesh point, so all UV points of an excluded one drop out. Their mean
      // stays 0, which also makes edges towards them less attractive below.
      if (excludedPoints.count(layer.pointOfUV(v))) continue;
      mean[v] = meanPointDistortion(*mesh, layer, v, unit);
      // Only a mean above 0 qualifies, so a layer without distortion yields no point. On equal
      // means the one met first stays.
      if (mean[v] > best) {
        best = mean[v];
        uvPoint = v;
      }
    }
  if (uvPoint == kInvalidId) return;
  const unsigned p = layer.pointOfUV(uvPoint);
  chooseDistortionEdge(
      *mesh, layer, p, [&](unsigned uv) { return uv < n ? mean[uv] : 0.0; }, edge);
}

void findHigherDistortionPoint(std::shared_ptr<IUVMesh> mesh, unsigned unit, unsigned& uvPoint,
                               unsigned& edge, std::set<unsigned>& excludedPoints,
                               std::shared_ptr<Chart> chart) {
  uvPoint = kInvalidId;
  if (!mesh || unit >= kNumTextureUnits || !mesh->hasUVTriangles(unit) || !chart) {
    edge = kInvalidId;
    return;
  }
  computeTriangleDistortion(mesh, unit, chart);
  mesh->createUVPointScalar();
  const bool withFeatures = mesh->hasUVPointFeatures(unit);
  const UVLayer layer(*mesh, unit);
  const unsigned maxUv = mesh->hasUVPointToPointMap() ? mesh->maxUVPointId() : kInvalidId;
  if (!layer.valid() || !mesh->hasTriangleDistortion(unit) || !mesh->hasUVPointScalar() ||
      maxUv == kInvalidId) {
    edge = kInvalidId;
    return;
  }
  // Only the chart's entries are reset: the values of other UV points are read as 0 below unless
  // this call wrote them, so the result is that of a reset of the whole array.
  MarksLease written;
  written->prepare(std::size_t(maxUv) + 1);
  for (unsigned uv : chart->uvPoints) {
    if (uv > maxUv) continue;
    mesh->setUVPointScalar(uv, 0.0);
    written->insert(uv);
    // Has to happen before the walk over the triangles, as a bit left by an earlier call would
    // make the UV point look visited and leave it out.
    if (withFeatures) mesh->removeUVPointFeature(uv, kVisitedUVPoint, unit);
  }
  if (chart->triangles.empty()) {
    edge = kInvalidId;
    return;
  }
  MarksLease visited;  // stands in for the feature bit when the unit has no UV point features
  visited->prepare(std::size_t(maxUv) + 1);
  double best = 0.0;
  for (unsigned t : chart->triangles)
    for (unsigned c = 0; c < 3; ++c) {
      if (std::size_t(t) * 3 + c >= layer.numCorners) continue;
      const unsigned v = layer.uvOfCorner(3 * t + c);
      if (v > maxUv) continue;
      if (withFeatures) {
        if (mesh->checkUVPointFeature(v, kVisitedUVPoint, unit)) continue;
        mesh->addUVPointFeature(v, kVisitedUVPoint, unit);
      } else if (!visited->insert(v)) {
        continue;
      }
      if (excludedPoints.count(layer.pointOfUV(v))) continue;
      const double value = meanPointDistortion(*mesh, layer, v, unit);
      mesh->setUVPointScalar(v, value);
      written->insert(v);
      // The value is stored even for a UV point that is not in use, but such a point cannot become
      // the result.
      if (value > best && mesh->isUVPointUsed(v, unit)) {
        best = value;
        uvPoint = v;
      }
    }
  const unsigned p = uvPoint == kInvalidId ? kInvalidId : layer.pointOfUV(uvPoint);
  if (uvPoint == kInvalidId || !mesh->isUVPointUsed(uvPoint, unit) || p >= mesh->pointSlots() ||
      mesh->backRefs(p).empty()) {
    uvPoint = kInvalidId;
    edge = kInvalidId;
    return;
  }
  // edge keeps the caller's value when the point has no regular half-edge, unlike on the failing
  // returns above, which set it to kInvalidId.
  chooseDistortionEdge(
      *mesh, layer, p, [&](unsigned uv) { return written->contains(uv) ? mesh->getUVPointScalar(uv) : 0.0; },
      edge);
}

void getPathToHigherDistortionPoint(std::shared_ptr<IUVMesh> mesh, unsigned unit,
                                    const std::vector<unsigned>& cutEdges, std::vector<unsigned>& path,
                                    std::vector<unsigned>& excludedEdges, std::shared_ptr<Chart> chart) {
  if (!mesh || unit >= kNumTextureUnits) return;
  const unsigned slots = mesh->triangleSlots();
  std::set<unsigned> targets;
  if (chart) {
    const unsigned maxUv = mesh->hasUVPointToPointMap() ? mesh->maxUVPointId() : kInvalidId;
    for (unsigned uv : chart->uvPoints) {
      if (maxUv == kInvalidId || uv > maxUv) continue;
      const unsigned p = mesh->getPointOfUVPoint(uv);
      if (mesh->boundaryPoint(p)) targets.insert(p);
    }
  } else {
    for (unsigned p : mesh->points())
      if (mesh->boundaryPoint(p)) targets.insert(p);
  }
  // The ends of earlier cuts are targets too, so a new path may end on an existing cut instead of
  // running on to the boundary.
  for (unsigned e : cutEdges)
    if (e / 3 < slots) {
      targets.insert(mesh->edgeStart(e));
      targets.insert(mesh->edgeEnd(e));
    }
  if (targets.empty()) return;

  unsigned v = kInvalidId, e = kInvalidId;
  // The targets double as the excluded points. The chosen point is then never a target itself,
  // which would end the search where it starts.
  if (chart)
    findHigherDistortionPoint(mesh, unit, v, e, targets, chart);
  else
    findHigherDistortionPoint(mesh, unit, v, e, targets);
  if (v == kInvalidId) return;

  std::vector<unsigned> allowed;
  if (chart) {
    MarksLease excluded;
    excluded->prepare(std::size_t(slots) * 3);
    for (unsigned h : excludedEdges) excluded->insert(h);
    allowed.reserve(chart->triangles.size() * 3);
    for (unsigned t : chart->triangles) {
      if (t >= slots) continue;
      for (unsigned c = 0; c < 3; ++c) {
        const unsigned h = 3 * t + c;
        // Only the chart form leaves out the excluded half-edges and those marked as cut; the
        // whole-mesh form below offers every half-edge.
        if (!excluded->contains(h) && !mesh->checkEdgeFeature(h, IRawMesh::CutEdge)) allowed.push_back(h);
      }
    }
  } else {
    allowed.reserve(std::size_t(mesh->numTriangles()) * 3);
    for (unsigned t : mesh->triangles())
      for (unsigned c = 0; c < 3; ++c) allowed.push_back(3 * t + c);
  }

  std::vector<unsigned> found;
  // The chosen half-edge leaves the distorted point, so its start serves as the source. Without
  // one, found stays empty and path is emptied below.
  if (e != kInvalidId) computeShortestPath(mesh, e, targets, allowed, found, orbRawMeshTools::DihedralWeight);
  // Longer paths lose the last quarter of the traced edges, rounded in favour of dropping: 8 edges
  // keep 6 and 3 keep 2. Paths of one or two edges stay whole.
  const std::size_t keep = found.size() > 2 ? found.size() * 3 / 4 : found.size();
  path.assign(found.begin(), found.begin() + long(keep));
}

void computeEdgeWeights(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<Chart> chart) {
  if (!mesh || !mesh->createEdgeWeights()) return;
  RawDataArray* array =
      orbRawMeshTools::detail::triangleArray3(*mesh, mesh->getEdgeWeightsArrayID(), sizeof(double));
  if (!array) return;
  double* weights = array->data<double>();
  // The array may hold fewer triangles than the mesh has slots, and the smaller count bounds every
  // write.
  const unsigned slots = std::min(mesh->triangleSlots(), array->numElements());
  auto store = [&](unsigned t) {
    // The position in the array equals the half-edge id, three values in a row per triangle. A
    // search that reads the weights depends on this layout.
    for (unsigned c = 0; c < 3; ++c)
      weights[3 * std::size_t(t) + c] = orbRawMeshTools::detail::edgeWeight(*mesh, 3 * t + c);
  };
  // With a chart only its triangles are computed, so weights elsewhere are not brought up to date
  // by this call.
  if (chart) {
    for (unsigned t : chart->triangles)
      if (t < slots) store(t);
  } else {
    for (unsigned t : mesh->triangles())
      if (t < slots) store(t);
  }
}

}  // namespace orb::uv::utils
