#include "orbuv/tools/ChartBoundaries.h"

#include <cmath>
#include <cstdint>
#include <map>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/mesh/SpatialHashTables.h"
#include "orbuv/tools/BoundaryLoops.h"
#include "orbuv/tools/ChartMeasures.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/tools/ConnectEdges.h"
#include "orbuv/tools/MeshMeasures.h"
#include "tools/MeshMeasuresDetail.h"
#include "tools/TriangleOverlapDetail.h"

namespace orb::uv::utils {

using orb::geometry::BitField;
using orb::geometry::IRawMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec3u = orb::math::Vec3<unsigned>;

namespace {

constexpr unsigned kCut = IRawMesh::CutEdge;
constexpr unsigned kCandidate = IRawMesh::BoundaryCandidate;
constexpr unsigned kTaken = IRawMesh::LoopTaken;
constexpr unsigned kBorderMarks = kCut | kCandidate;

// Restricts a boundary walk to the triangles of one chart of a unit.
struct ChartFilter {
  unsigned unit;
  unsigned chart;
  bool contains(const IRawMesh& m, unsigned e) const {
    return m.getChartIdx(IRawMesh::triangleFromEdge(e), unit) == chart;
  }
};

inline bool isBorder(const IRawMesh& m, unsigned e) {
  return m.boundaryEdge(e) || m.checkEdgeFeature(e, kBorderMarks);
}

// The border half-edge that follows cur: turning about cur's end point through the fan, starting in
// cur's own triangle and crossing only edges that are no border (nor, with a filter, lead into
// another chart's triangle). kInvalidId when that half-edge was walked already. Where the fan cannot be
// turned through, the last border half-edge of the end point's back references that was not walked.
unsigned nextBorderEdge(const IRawMesh& m, unsigned cur, const ChartFilter* filter) {
  const unsigned b = m.edgeEnd(cur);
  const std::size_t valence = m.backRefs(b).size();
  unsigned h = IRawMesh::nextEdge(cur);
  for (std::size_t step = 0; step <= valence; ++step) {
    if (isBorder(m, h)) return m.checkEdgeFeature(h, kTaken) ? kInvalidId : h;
    const unsigned g = m.neighbor(h);
    if (!IRawMesh::regularNeighbor(g)) break;
    if (filter && !filter->contains(m, g)) return m.checkEdgeFeature(h, kTaken) ? kInvalidId : h;
    h = IRawMesh::nextEdge(g);
  }
  unsigned next = kInvalidId;
  for (unsigned e : m.backRefs(b))
    if (isBorder(m, e) && !m.checkEdgeFeature(e, kTaken) && (!filter || filter->contains(m, e))) next = e;
  return next;
}

double walkBoundaryLoop(IRawMesh& m, unsigned start, std::vector<unsigned>& loop,
                        std::set<unsigned>& candidates, const ChartFilter* filter) {
  const std::size_t first = loop.size();
  // Without edge features nothing can be marked taken; the walk then ends back at its start, and no
  // loop is longer than the mesh has half-edges.
  const std::size_t maxLength = std::size_t(m.triangleSlots()) * 3;
  double length = 0.0;
  unsigned cur = start;
  while (true) {
    loop.push_back(cur);
    length += double(m.edgeVector(cur).length());
    m.removeEdgeFeature(cur, kCandidate);
    candidates.erase(cur);
    m.addEdgeFeature(cur, kTaken);
    const unsigned next = nextBorderEdge(m, cur, filter);
    if (next == kInvalidId || next == start || loop.size() - first >= maxLength) break;
    cur = next;
  }
  for (std::size_t i = first; i < loop.size(); ++i) m.removeEdgeFeature(loop[i], kTaken);
  return length;
}

// Smallest prime at or above n (n >= 2).
unsigned primeAtLeast(unsigned n) {
  auto isPrime = [](unsigned v) {
    if (v < 2) return false;
    if (v % 2 == 0) return v == 2;
    for (std::uint64_t d = 3; d * d <= v; d += 2)
      if (v % d == 0) return false;
    return true;
  };
  while (!isPrime(n) && n < 0xFFFFFFFBu) ++n;
  return n;
}

// Buckets of a chart's covering index: 1, 29, 299 or 2999 for fewer than 10, 100, 1000 or more
// triangles, and for charts larger than 2999 triangles a prime at or above their count, so that the
// buckets stay short. A triangle that strictly contains a query point is in that point's cell
// whatever the bucket count, so the count changes only the cost of the covering test.
unsigned coveringBuckets(std::size_t triangles) {
  if (triangles < 10) return 1;
  if (triangles < 100) return 29;
  if (triangles < 1000) return 299;
  if (triangles <= 2999) return 2999;
  return primeAtLeast(triangles >= 0xFFFFFFFBu ? 0xFFFFFFFBu : unsigned(triangles));
}

inline float orient(const Vec2f& a, const Vec2f& b, const Vec2f& c) { return detail::orient2D(a, b, c); }

// Strictly inside: the barycentric coordinates (signed sub-areas over their sum) all positive.
inline bool strictlyInside(const Vec2f& x, const Vec2f& p0, const Vec2f& p1, const Vec2f& p2) {
  const float a0 = orient(p1, p2, x), a1 = orient(p2, p0, x), a2 = orient(p0, p1, x);
  const float sum = a0 + a1 + a2;
  if (sum == 0.0f) return false;
  const float b0 = a0 / sum, b1 = a1 / sum, b2 = a2 / sum;
  return b0 > 0.0f && b1 > 0.0f && b2 > 0.0f && b0 * b0 + b1 * b1 + b2 * b2 < 1.0f;
}

inline bool pointIdsRepeat(const IRawMesh& m, unsigned t) {
  const Vec3u& tr = m.triangle(t);
  return tr.x == tr.y || tr.y == tr.z || tr.z == tr.x;
}

// Whether the segment s-f is covered by the UV triangles of the table other than t: s, f and the
// midpoint each strictly inside one of them.
bool coveredByChart(const IRawMesh& m, unsigned unit, SpatialTriangleHashTable& table, unsigned t,
                    const Vec2f& s, const Vec2f& f, std::set<unsigned>& keys) {
  const Vec2f mid = (s + f) * 0.5f;
  const Vec2f pts[3] = {s, f, mid};
  bool found[3] = {false, false, false};
  keys.clear();
  orb::math::BoundingBox<Vec2f> box;
  box.extend(s);
  box.extend(f);
  table.collectPolyHashKeys(box, keys);
  for (unsigned key : keys) {
    for (unsigned o : table.getHashBucket(key)) {
      if (o == t || pointIdsRepeat(m, o)) continue;
      Vec2f c[3];
      if (!detail::readUVTriangle(m, o, unit, c)) continue;
      for (unsigned i = 0; i < 3; ++i)
        if (!found[i] && strictlyInside(pts[i], c[0], c[1], c[2])) found[i] = true;
      if (found[0] && found[1] && found[2]) return true;
    }
  }
  return false;
}

}  // namespace

void collectChartBoundaryEdges(std::shared_ptr<const IUVMesh> mesh, unsigned int unit,
                               std::shared_ptr<std::map<unsigned int, unsigned int>> seams,
                               bool includeBoundary) {
  if (!mesh || !seams || !mesh->hasUVTriangles(unit)) return;
  orbRawMeshTools::collectChartBoundaryEdges(mesh, unit, seams, mesh->getUVTrianglesArrayID(unit),
                                             includeBoundary);
}

void collectChartBoundaryEdges(std::shared_ptr<const IUVMesh> mesh, unsigned int unit, BitField& edges,
                               bool includeBoundary) {
  if (!mesh) {
    edges.resize(0);
    return;
  }
  const std::size_t bits = std::size_t(mesh->maxEdgeId()) + 1;  // 0 when the mesh has no triangle
  edges.resize(bits == std::size_t(kInvalidId) + 1 ? 0 : bits);
  edges.unsetAll();
  auto seams = std::make_shared<std::map<unsigned, unsigned>>();
  collectChartBoundaryEdges(mesh, unit, seams, includeBoundary);
  for (const auto& kv : *seams)
    if (kv.first < edges.size()) edges.set(kv.first);
}

int collectChartBoundaries(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<const Chart> chart,
                           unsigned int unit, std::vector<std::vector<unsigned int>>& loops, int& loopCount,
                           float factor) {
  loopCount = 0;
  if (!mesh || !chart) return 0;
  IUVMesh& m = *mesh;
  const unsigned savedMask = m.getUpdatePointStateFeatureMask();
  m.setUpdatePointStateFeatureMask(savedMask & 0xFFFFF8FFu);

  std::set<unsigned> candidates;
  for (unsigned t : chart->triangles) {
    if (!m.isValidTriangle(t)) continue;
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e)
      if ((m.boundaryEdge(e) || m.checkEdgeFeature(e, kCut)) && !m.checkEdgeFeature(e, kCandidate)) {
        m.addEdgeFeature(e, kCandidate);
        candidates.insert(e);
      }
  }

  const double area = computeChartArea3D(mesh, chart);
  const float threshold = float(std::sqrt(area > 0.0 ? area : 0.0)) * factor;
  const ChartFilter filter{unit, chart->id};
  int total = 0;
  std::vector<unsigned> loop;
  while (!candidates.empty()) {
    const unsigned start = *candidates.begin();
    if (filter.contains(m, start)) {
      loop.clear();
      const double length = walkBoundaryLoop(m, start, loop, candidates, &filter);
      if (length > threshold) {
        total += int(loop.size());
        loops.push_back(loop);
      }
      ++loopCount;
    } else {
      m.removeEdgeFeature(start, kCandidate);
      candidates.erase(candidates.begin());
    }
  }
  m.setUpdatePointStateFeatureMask(savedMask);
  return total;
}

double getChartBoundaryLoop(std::shared_ptr<IUVMesh> mesh, unsigned int start,
                            std::vector<unsigned int>& loop, std::set<unsigned int>& candidates) {
  if (!mesh || start / 3 >= mesh->triangleSlots() || !mesh->isValidTriangle(start / 3)) return 0.0;
  return walkBoundaryLoop(*mesh, start, loop, candidates, nullptr);
}

void collectChartSilhouetteEdges(std::shared_ptr<const IUVMesh> mesh,
                                 const std::vector<std::shared_ptr<Chart>>& charts, unsigned int unit,
                                 BitField& edges) {
  // Seams and mesh borders.
  collectChartBoundaryEdges(mesh, unit, edges, true);
  if (!mesh || edges.empty()) return;
  const IUVMesh& m = *mesh;

  // Folds: both halves of a regular edge whose two triangles have UV orientations of opposite sign
  // (or 0 against negative). Signs are compared directly, so tiny areas cannot underflow a product.
  std::vector<float> area(m.triangleSlots(), 0.0f);
  for (unsigned t : m.triangles()) area[t] = orbRawMeshTools::calcTexCoordTriArea(mesh, t, unit);
  for (unsigned t : m.triangles())
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e) {
      if (edges[e] || !m.regularEdge(e)) continue;
      const unsigned g = m.neighbor(e);
      const float a1 = area[t], a2 = area[IRawMesh::triangleFromEdge(g)];
      if ((a1 < 0.0f && a2 > 0.0f) || (a1 > 0.0f && a2 < 0.0f) || (a1 < 0.0f && a2 == 0.0f) ||
          (a1 == 0.0f && a2 < 0.0f)) {
        edges.set(e);
        edges.set(g);
      }
    }

  // Covering test, one chart at a time. The last listed chart of an id owns it; ids above the
  // unit's largest chart index have no index.
  const unsigned maxChart = m.getMaxChartId(unit);
  std::map<unsigned, const Chart*> byId;
  std::size_t listedTriangles = 0;
  for (const auto& c : charts) {
    if (!c) continue;
    listedTriangles += c->triangles.size();
    if (c->id <= maxChart) byId[c->id] = c.get();
  }
  if (listedTriangles == 0 || byId.empty()) return;

  // Valid triangles grouped by chart index, for the charts that are indexed.
  std::map<unsigned, std::vector<unsigned>> trianglesOf;
  for (const auto& kv : byId) trianglesOf[kv.first];
  for (unsigned t : m.triangles()) {
    auto it = trianglesOf.find(m.getChartIdx(t, unit));
    if (it != trianglesOf.end()) it->second.push_back(t);
  }

  std::set<unsigned> keys;
  for (const auto& [id, chart] : byId) {
    const std::vector<unsigned>& own = trianglesOf[id];
    if (own.empty()) continue;
    orbRawMeshTools::UVBox box;
    orbRawMeshTools::calcTexCoordBoundingBox(mesh, chart->triangles, unit, box);
    const float cell = 2.0f * orbRawMeshTools::calcAvgUVEdgeLength(mesh, chart->triangles, unit);
    // A chart collapsed in UV (or without readable UVs) has no covering test.
    if (box.isEmpty() || !std::isfinite(cell) || !(cell > 0.0f)) continue;
    SpatialTriangleHashTable table(coveringBuckets(chart->triangles.size()), box.min, cell);
    table.addTexCoordTriangles(mesh, chart->triangles, unit);
    for (unsigned t : own)
      for (unsigned e = 3 * t; e < 3 * t + 3; ++e) {
        if (!edges[e]) continue;
        const Vec2f* s = orbRawMeshTools::detail::cornerTexCoord(m, e, unit);
        const Vec2f* f = orbRawMeshTools::detail::cornerTexCoord(m, IRawMesh::nextEdge(e), unit);
        if (s && f && coveredByChart(m, unit, table, t, *s, *f, keys)) edges.unset(e);
      }
  }
}

void collectChartSilhouetteEdges(std::shared_ptr<IUVMesh> mesh, unsigned int unit, BitField& edges) {
  std::vector<std::shared_ptr<Chart>> charts;
  if (mesh) createCharts(mesh, charts, unit);
  collectChartSilhouetteEdges(std::shared_ptr<const IUVMesh>(mesh), charts, unit, edges);
}

bool connectChartBoundaries(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<const Chart> chart,
                            const std::vector<std::vector<unsigned int>>& loops,
                            std::vector<unsigned int>& edges, std::vector<unsigned int>& added,
                            const std::vector<unsigned int>& excluded,
                            std::shared_ptr<UnwrapProgressReporter> reporter) {
  if (!mesh || !chart) return false;
  IUVMesh& m = *mesh;
  std::vector<unsigned> toConnect;
  for (const auto& loop : loops) toConnect.insert(toConnect.end(), loop.begin(), loop.end());

  // The chart's half-edges less the excluded ones (a bit set over half-edge ids) and the mesh border.
  BitField isExcluded(m.triangleSlots() * std::size_t(3));
  for (unsigned e : excluded)
    if (e < isExcluded.size()) isExcluded.set(e);
  std::vector<unsigned> allowed;
  allowed.reserve(3 * chart->triangles.size());
  for (unsigned t : chart->triangles) {
    if (!m.isValidTriangle(t)) continue;
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e)
      if (!isExcluded[e] && !m.boundaryEdge(e)) allowed.push_back(e);
  }
  // An empty list would allow every half-edge of the mesh: with nothing to walk on inside the chart,
  // the edges are only completed by their twins.
  if (allowed.empty()) {
    edges.clear();
    orbRawMeshTools::extendWithNeighbors(mesh, toConnect, edges, nullptr);
    return true;
  }
  // Arrays the mesh does not have are left to the search to make (or, for the weights, computed).
  using ArrayID = orb::geometry::ArrayContainer::ArrayID;
  const ArrayID weights = m.hasEdgeWeights() ? m.getEdgeWeightsArrayID() : ArrayID();
  const ArrayID distances = m.hasPointGeodesicValue() ? m.getPointGeodesicValueArrayID() : ArrayID();
  const ArrayID predecessors = m.hasPointPredecessor() ? m.getPointPredecessorArrayID() : ArrayID();
  return orbRawMeshTools::connectEdgesAlongShortestPaths(mesh, toConnect, orbRawMeshTools::DihedralWeight,
                                                         edges, added, allowed, weights, distances,
                                                         predecessors, std::move(reporter));
}

}  // namespace orb::uv::utils
