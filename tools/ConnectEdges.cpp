#include "orbuv/tools/ConnectEdges.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <unordered_map>

#include "orbuv/tools/BoundaryLoops.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "tools/ShortestPathSearch.h"

namespace orbRawMeshTools {

using detail::EdgeFilter;
using detail::MarksLease;
using detail::PathSearch;
using orb::geometry::ArrayContainer;
using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::RawDataArray;
using orb::uv::UnwrapProgressReporter;

namespace {

inline bool isHalfEdge(const IRawMesh& m, unsigned e) { return e != kInvalidId && e / 3 < m.triangleSlots(); }

// The caller's distance and predecessor arrays, kept equal to the searches where they touch them.
class SearchMirror {
 public:
  SearchMirror(RawDataArray* dist, RawDataArray* pred)
      : m_dist(dist ? dist->data<float>() : nullptr), m_pred(pred ? pred->data<unsigned>() : nullptr) {}
  // Copies the search; the distances the previous copy wrote and this search did not touch go back
  // to FLT_MAX, as each search starts from unreached points.
  void copy(const PathSearch& search) {
    if (m_dist) {
      for (unsigned p : m_written) m_dist[p] = FLT_MAX;
      for (unsigned p : search.touched()) m_dist[p] = search.distance(p);
      m_written = search.touched();
    }
    if (m_pred)
      for (unsigned p : search.touched()) m_pred[p] = search.predecessor(p);
  }

 private:
  float* m_dist;
  unsigned* m_pred;
  std::vector<unsigned> m_written;
};

struct Connection {
  float length = FLT_MAX;
  std::vector<unsigned> path;
};

// Ends the search of string i as soon as no later string can change a best connection any more.
// A later string j only matters while its distance could still undercut its own best connection
// (the search has not passed best[j]) or string i's, and a string already reached needs all its
// points at that distance settled so that the same closest point is found. reach (per string) is a
// length that the string's final best connection does not exceed, from one search from all strings
// at once: no distance beyond it can become a best connection. The connections chosen are those
// of the full search; only farther points stay unsettled.
class JoinObserver : public PathSearch::Observer {
 public:
  // stringOf: the string of every target point; best: the connections before this search.
  JoinObserver(const std::unordered_map<unsigned, unsigned>& stringOf, const std::vector<Connection>& best,
               const std::vector<float>& reach, std::size_t i)
      : m_stringOf(stringOf), m_reached(best.size(), false), m_bestOfI(std::min(best[i].length, reach[i])) {
    for (std::size_t j = i + 1; j < best.size(); ++j) {
      // From this distance on string j is out of play: at best[j] (a strict improvement is needed)
      // or just beyond reach[j].
      const float beyondReach = std::nextafter(reach[j], std::numeric_limits<float>::infinity());
      m_open.emplace(std::min(best[j].length, beyondReach), unsigned(j));
    }
  }
  bool stopBefore(float d) override {
    while (!m_open.empty() && m_reached[m_open.top().second]) m_open.pop();
    return d > m_bestOfI && d > m_farthestReached && (m_open.empty() || d >= m_open.top().first);
  }
  void targetSettled(unsigned p, float d) override {
    auto it = m_stringOf.find(p);
    if (it == m_stringOf.end() || m_reached[it->second]) return;
    m_reached[it->second] = true;
    m_farthestReached = std::max(m_farthestReached, d);
    m_bestOfI = std::min(m_bestOfI, d);
  }

 private:
  const std::unordered_map<unsigned, unsigned>& m_stringOf;
  std::vector<bool> m_reached;
  float m_bestOfI;
  float m_farthestReached = -FLT_MAX;
  // Strings not reached yet, by the distance from which they are out of play, largest first.
  std::priority_queue<std::pair<float, unsigned>> m_open;
};

// Cost of stepping along h where both sides of every edge cost the same.
inline float symmetricCost(const IRawMesh& m, const detail::CostModel& costs, unsigned h) {
  return costs.mode == EdgeLength ? m.edgeVector(h).length() : detail::edgeWeight(m, h);
}

// For costs that are the same both ways along an edge: one search from all strings at once, each
// point labelled with the string nearest to it. Where two labels meet across an allowed edge, the
// two distances and the edge make a path between the two strings, so every string's final best
// connection is at most the shortest such path it takes part in. The bound is widened by what
// float sums of that many steps can differ by when added up in another order.
std::vector<float> reachOfStrings(const IRawMesh& m, PathSearch& search,
                                  const std::vector<std::vector<unsigned>>& strings,
                                  const detail::CostModel& costs, const EdgeFilter& filter) {
  std::vector<float> reach(strings.size(), FLT_MAX);
  search.reset();
  search.setExhaustive(true);
  for (std::size_t j = 0; j < strings.size(); ++j)
    for (unsigned f : strings[j])
      for (unsigned p : {m.edgeStart(f), m.edgeEnd(f)}) {
        search.addSource(p);
        search.setLabel(p, unsigned(j));
      }
  search.run(costs, filter, nullptr);
  for (unsigned u : search.touched()) {
    const unsigned x = search.label(u);
    if (x == kInvalidId || !search.settled(u)) continue;
    for (unsigned b : m.backRefs(u))
      for (unsigned h : {b, IRawMesh::prevEdge(b)}) {
        if (!filter(h)) continue;
        const unsigned v = h == b ? m.edgeEnd(b) : m.edgeStart(h);
        const unsigned y = search.label(v);
        if (y == kInvalidId || y == x || !search.settled(v)) continue;
        const float length = search.distance(u) + symmetricCost(m, costs, h) + search.distance(v);
        reach[x] = std::min(reach[x], length);
        reach[y] = std::min(reach[y], length);
      }
  }
  const float widen = 1.0f + 4.0f * float(search.touched().size()) * 5.9604645e-8f;  // 2^-24 per step
  for (float& r : reach)
    if (r < FLT_MAX) r = std::min(r * widen, FLT_MAX);
  return reach;
}

}  // namespace

void computeConnectedEdgeStrings(std::shared_ptr<const IRawMesh> mesh, const std::vector<unsigned int>& edges,
                                 std::vector<std::vector<unsigned int>>& strings) {
  if (!mesh) return;
  const IRawMesh& m = *mesh;
  MarksLease remaining;
  remaining->prepare(std::size_t(m.triangleSlots()) * 3);
  std::vector<unsigned> sorted;
  sorted.reserve(edges.size());
  for (unsigned e : edges)
    if (isHalfEdge(m, e) && remaining->insert(e)) sorted.push_back(e);
  std::sort(sorted.begin(), sorted.end());

  std::priority_queue<unsigned, std::vector<unsigned>, std::greater<unsigned>> frontier;
  for (unsigned first : sorted) {
    if (!remaining->erase(first)) continue;
    std::vector<unsigned> string;
    frontier.push(first);
    while (!frontier.empty()) {
      const unsigned f = frontier.top();
      frontier.pop();
      string.push_back(f);
      for (unsigned p : {m.edgeStart(f), m.edgeEnd(f)})
        for (unsigned b : m.backRefs(p))
          for (unsigned h : {b, IRawMesh::prevEdge(b)})
            if (h != f && remaining->erase(h)) frontier.push(h);
    }
    strings.push_back(std::move(string));
  }
}

void extendWithNeighbors(std::shared_ptr<IRawMesh> mesh, const std::vector<unsigned int>& in,
                         std::vector<unsigned int>& out, std::vector<int>* status) {
  if (!mesh) return;
  IRawMesh& m = *mesh;
  const unsigned mask = m.getUpdatePointStateFeatureMask();
  m.setUpdatePointStateFeatureMask(mask & ~unsigned(IRawMesh::VisitMark));
  m.createEdgeFeatures();
  for (unsigned e : in)
    if (isHalfEdge(m, e)) m.removeEdgeFeature(e, IRawMesh::VisitMark);
  for (unsigned e : in) {
    if (!isHalfEdge(m, e) || m.checkEdgeFeature(e, IRawMesh::VisitMark)) {
      if (status) status->push_back(0);
    } else if (m.regularEdge(e)) {
      const unsigned twin = m.neighbor(e);
      out.push_back(e);
      out.push_back(twin);
      m.addEdgeFeature(e, IRawMesh::VisitMark);
      m.addEdgeFeature(twin, IRawMesh::VisitMark);
      if (status) status->push_back(2);
    } else if (m.boundaryEdge(e)) {
      out.push_back(e);
      m.addEdgeFeature(e, IRawMesh::VisitMark);
      if (status) status->push_back(1);
    }
  }
  for (unsigned e : out)
    if (isHalfEdge(m, e)) m.removeEdgeFeature(e, IRawMesh::VisitMark);
  m.setUpdatePointStateFeatureMask(mask);
}

bool connectEdgesAlongShortestPaths(std::shared_ptr<IRawMesh> mesh, const std::vector<unsigned int>& edges,
                                    EdgeWeightFunction mode, std::vector<unsigned int>& result,
                                    std::vector<unsigned int>& added,
                                    const std::vector<unsigned int>& allowed, ArrayContainer::ArrayID weights,
                                    ArrayContainer::ArrayID dist, ArrayContainer::ArrayID pred,
                                    std::shared_ptr<UnwrapProgressReporter> reporter) {
  if (!mesh) return false;
  const IRawMesh& m = *mesh;
  RawDataArray* distArray = detail::pointFloatArray(m, dist);
  RawDataArray* predArray = detail::pointIdArray(m, pred);
  RawDataArray* weightArray = detail::triangleArray3(m, weights, sizeof(double));
  if ((!dist.uuid.isNull() && !distArray) || (!pred.uuid.isNull() && !predArray) ||
      (!weights.uuid.isNull() && !weightArray))
    return false;
  UnwrapProgressReporter::setRange(reporter, 100);
  UnwrapProgressReporter::beginProgress(reporter, "Connect edges along shortest paths");

  // The searches keep their distances and predecessors themselves, and StraightnessBlend measures
  // the dihedral angles where it needs them, so no temporary array is made.
  detail::CostModel costs;
  costs.mode = mode;
  if (weightArray) {
    costs.weights = weightArray->data<double>();
    costs.numWeightTriangles = weightArray->numElements();
  }
  SearchMirror mirror(distArray, predArray);

  result.clear();
  extendWithNeighbors(mesh, edges, result);

  MarksLease allowedMarks;
  EdgeFilter filter{nullptr, allowed.empty()};
  if (!allowed.empty()) {
    allowedMarks->prepare(std::size_t(m.triangleSlots()) * 3);
    for (unsigned h : allowed) allowedMarks->insert(h);
    filter.bits = &allowedMarks->bits();
  }

  // Where both sides of an edge cost the same, one search from all strings bounds how far each
  // string's search has to go.
  const bool symmetric = mode == EdgeLength || (mode == DihedralWeight && !weightArray);
  PathSearch search(m);
  std::vector<std::vector<unsigned>> strings;
  std::unordered_map<unsigned, unsigned> stringOf;
  for (int iteration = 0; iteration < 10; ++iteration) {
    strings.clear();
    computeConnectedEdgeStrings(mesh, result, strings);
    if (strings.size() == 1) break;
    const std::size_t n = strings.size();
    stringOf.clear();
    for (std::size_t j = 0; j < n; ++j)
      for (unsigned f : strings[j]) {
        stringOf.emplace(m.edgeStart(f), unsigned(j));
        stringOf.emplace(m.edgeEnd(f), unsigned(j));
      }
    std::vector<Connection> best(n);
    const std::vector<float> reach =
        symmetric ? reachOfStrings(m, search, strings, costs, filter) : std::vector<float>(n, FLT_MAX);
    for (std::size_t i = 0; i + 1 < n; ++i) {
      search.reset();
      for (unsigned f : strings[i]) {
        const unsigned a = m.edgeStart(f), b = m.edgeEnd(f);
        search.setPredecessor(a, b);
        search.setPredecessor(b, a);
        search.addSource(a);
        search.addSource(b);
      }
      for (std::size_t j = i + 1; j < n; ++j)
        for (unsigned f : strings[j]) {
          search.addTarget(m.edgeStart(f));
          search.addTarget(m.edgeEnd(f));
        }
      auto child = UnwrapProgressReporter::createChildProgressReporter(reporter, 0.1 / double(n), false);
      JoinObserver observer(stringOf, best, reach, i);
      const bool ok = search.run(costs, filter, child, &observer);
      mirror.copy(search);
      if (!ok) return false;
      for (std::size_t j = i + 1; j < n; ++j) {
        unsigned closest = kInvalidId;
        float closestDist = FLT_MAX;
        for (unsigned f : strings[j])
          for (unsigned p : {m.edgeStart(f), m.edgeEnd(f)}) {
            // Points left unsettled lie too far to matter.
            const float d = search.settled(p) ? search.distance(p) : FLT_MAX;
            if (d < closestDist) {
              closestDist = d;
              closest = p;
            }
          }
        if (closest == kInvalidId) continue;
        std::vector<unsigned> path;
        // Only a path that reaches string i joins anything.
        if (!search.traceToSources(closest, path, filter)) continue;
        if (closestDist < best[i].length) best[i] = {closestDist, path};
        if (closestDist < best[j].length) best[j] = {closestDist, std::move(path)};
      }
    }
    std::vector<unsigned> connections;
    for (const Connection& c : best) connections.insert(connections.end(), c.path.begin(), c.path.end());
    const std::size_t before = result.size();
    extendWithNeighbors(mesh, connections, result);
    added.insert(added.end(), result.begin() + long(before), result.end());
    // Nothing new: the strings stay as they are and every later iteration would repeat this one.
    if (result.size() == before) break;
  }
  UnwrapProgressReporter::endProgress(reporter);
  return true;
}

void connectBoundariesAndCutEdges(std::shared_ptr<IRawMesh> mesh, const std::vector<unsigned int>& cutEdges,
                                  std::vector<unsigned int>& result) {
  if (!mesh) return;
  std::vector<std::vector<unsigned>> loops;
  collectAllBoundaryLoops(mesh, loops);
  std::vector<unsigned> edges;
  for (const auto& loop : loops) edges.insert(edges.end(), loop.begin(), loop.end());
  edges.insert(edges.end(), cutEdges.begin(), cutEdges.end());
  // Every half-edge of every valid triangle may be used: the same as an empty list.
  std::vector<unsigned> discarded;
  connectEdgesAlongShortestPaths(mesh, edges, DihedralWeight, result, discarded, {}, {}, {}, {}, nullptr);
}

}  // namespace orbRawMeshTools
