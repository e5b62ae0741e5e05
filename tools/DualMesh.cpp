// The dual mesh and the tree-cotree loops around a chart's handles.
//
// Every search of a basis is confined to the chart: the primal tree walks the allowed half-edges
// only, and the cotree spans the chart's own part of the dual mesh (its centres and points and the
// dual half-edges between them), rooted at the smallest point the primal tree reached. So each root
// costs the size of the chart, not of the mesh, and a chart in any connected component is opened.
// Where the chart is a whole connected component this is the same tree-cotree construction as over
// the whole dual mesh; only the arrays' entries outside the chart are not written, and the points
// that would join the cotree after all centres have get no cotree parent.

#include "orbuv/tools/DualMesh.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "tools/ShortestPathSearch.h"

namespace orb::uv::utils {

using orb::geometry::BitField;
using orb::geometry::IRawMesh;
using orbRawMeshTools::detail::CostModel;
using orbRawMeshTools::detail::EdgeFilter;
using orbRawMeshTools::detail::PathSearch;
using Reporter = UnwrapProgressReporter;

namespace {

constexpr unsigned kTrianglesPerStep = 200;
constexpr double kNoBest = double(1e20f);

// Queue key of the cotree: the weight as float, then the dual half-edge id, in one ordered integer
// (-0 and +0 are one weight).
inline std::uint64_t cotreeKey(float w, unsigned h) {
  if (w == 0.0f) w = 0.0f;
  std::uint32_t bits;
  std::memcpy(&bits, &w, sizeof bits);
  bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
  return (std::uint64_t(bits) << 32) | h;
}

// A min-heap of vertices by key with decrease-key: each vertex waits with its smallest key only, so
// the heap holds the frontier, not every entry ever offered.
class VertexHeap {
 public:
  void reset(std::size_t n) {
    m_pos.assign(n, kInvalidId);
    m_items.clear();
  }
  bool empty() const { return m_items.empty(); }
  // Offers the key to v; kept when smaller than v's key so far. Returns whether it was kept.
  bool offer(unsigned v, std::uint64_t key) {
    unsigned i = m_pos[v];
    if (i == kInvalidId) {
      i = unsigned(m_items.size());
      m_items.push_back({key, v});
      m_pos[v] = i;
    } else if (key < m_items[i].key) {
      m_items[i].key = key;
    } else {
      return false;
    }
    up(i);
    return true;
  }
  // Takes the vertex of smallest key.
  unsigned pop() {
    const unsigned v = m_items[0].v;
    m_pos[v] = kInvalidId;
    const Item last = m_items.back();
    m_items.pop_back();
    if (!m_items.empty()) {
      m_items[0] = last;
      m_pos[last.v] = 0;
      down(0);
    }
    return v;
  }

 private:
  struct Item {
    std::uint64_t key;
    unsigned v;
  };
  void up(unsigned i) {
    const Item item = m_items[i];
    while (i > 0) {
      const unsigned parent = (i - 1) / 2;
      if (m_items[parent].key <= item.key) break;
      m_items[i] = m_items[parent];
      m_pos[m_items[i].v] = i;
      i = parent;
    }
    m_items[i] = item;
    m_pos[item.v] = i;
  }
  void down(unsigned i) {
    const Item item = m_items[i];
    const unsigned n = unsigned(m_items.size());
    while (true) {
      unsigned child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && m_items[child + 1].key < m_items[child].key) ++child;
      if (item.key <= m_items[child].key) break;
      m_items[i] = m_items[child];
      m_pos[m_items[i].v] = i;
      i = child;
    }
    m_items[i] = item;
    m_pos[item.v] = i;
  }
  std::vector<unsigned> m_pos;
  std::vector<Item> m_items;
};

// Dual half-edge -> weight slot, sized to the chart (open addressing, no erase).
class SlotTable {
 public:
  void reserve(std::size_t n) {
    std::size_t cap = 16;
    while (cap < 2 * n) cap <<= 1;
    m_mask = cap - 1;
    m_keys.assign(cap, kInvalidId);
    m_values.assign(cap, kInvalidId);
  }
  // The slot of the key, a new one (next number) when it has none; kInvalidId for kInvalidId.
  unsigned insert(unsigned key) {
    if (key == kInvalidId) return kInvalidId;
    std::size_t i = hash(key);
    while (m_keys[i] != kInvalidId) {
      if (m_keys[i] == key) return m_values[i];
      i = (i + 1) & m_mask;
    }
    m_keys[i] = key;
    m_values[i] = m_count;
    return m_count++;
  }
  unsigned find(unsigned key) const {
    if (key == kInvalidId || m_keys.empty()) return kInvalidId;
    std::size_t i = hash(key);
    while (m_keys[i] != kInvalidId) {
      if (m_keys[i] == key) return m_values[i];
      i = (i + 1) & m_mask;
    }
    return kInvalidId;
  }
  unsigned size() const { return m_count; }

 private:
  std::size_t hash(unsigned key) const { return (std::size_t(key) * 0x9E3779B97F4A7C15ull >> 20) & m_mask; }
  std::size_t m_mask = 0;
  std::vector<unsigned> m_keys, m_values;
  unsigned m_count = 0;
};

// The chart's part of the mesh and of the dual mesh, gathered once per call and shared by its roots.
class ChartDual {
 public:
  ChartDual(const IUVMesh& mesh, const IUVMesh& dual, const std::map<unsigned, unsigned>& map,
            const BitField& allowed);

  bool empty() const { return m_triangles.empty(); }

  // One system of loops from the root (see computeHomotopyBasis). The trees stay in this object
  // until the next root; writeState leaves them on the meshes.
  double basis(const IUVMesh& mesh, const IUVMesh& dual, unsigned root,
               std::vector<std::vector<unsigned>>& loops, std::vector<float>& lengths);
  // The trees of the last root: the primal tree of the chart's points, the weights of its dual
  // edges and the cotree parents of its dual vertices, where the arrays exist.
  void writeState(IUVMesh& mesh, IUVMesh& dual) const;

 private:
  // An edge between two triangles of the chart, seen from the side of `edge`.
  struct Corner {
    unsigned edge;
    unsigned u, v;    // chart points (indices into m_points) at the start and the end of edge
    unsigned a, b;    // dual vertices of the triangles of edge and of its twin (kInvalidId: none)
    unsigned ab, ba;  // weight slots of the dual half-edges a -> b and b -> a (kInvalidId: none)
  };
  // A half-edge of the dual mesh between two of the chart's dual vertices.
  struct Out {
    unsigned id;    // the smaller of the half-edge and its regular twin (one queue entry for both)
    unsigned end;   // local vertex it ends at
    unsigned slot;  // weight slot (a dual edge between two centres); kInvalidId: weight 0
  };

  void growCotree();

  const BitField& m_allowed;
  std::vector<unsigned> m_triangles;  // ascending
  std::vector<unsigned> m_points;     // chart points, ascending
  std::vector<Corner> m_corners;      // ascending by edge
  std::vector<unsigned> m_slotEdge;   // dual half-edge of each weight slot
  std::vector<double> m_edgeWeights;  // computeEdgeWeight per half-edge of the chart's triangles
  // The chart's dual vertices (its points, then its centres, by dual point id) and the dual
  // half-edges leaving each (compressed rows).
  std::vector<unsigned> m_vertices;
  std::vector<unsigned> m_vertexOf;  // per dual point slot
  std::vector<unsigned> m_firstOut;
  std::vector<Out> m_outs;
  std::vector<char> m_isCentre;  // per local vertex: a centre with dual half-edges
  unsigned m_numCentres = 0;

  // The last root.
  PathSearch m_search;
  std::vector<unsigned> m_pred;           // per chart point: its tree predecessor (point id)
  std::vector<float> m_dist;              // per chart point
  std::vector<float> m_weight;            // per slot
  std::vector<char> m_slotAllowed;        // per slot: not across a tree edge
  std::vector<char> m_slotWritten;        // per slot: weight set for this root
  std::vector<char> m_visited;            // per local vertex
  std::vector<unsigned> m_dualPred;       // per local vertex: dual point id of the cotree parent
  std::vector<unsigned> m_joined;         // local vertices in joining order
  std::vector<unsigned> m_candidate;      // per local vertex: parent offered by its best entry
  std::vector<unsigned> m_zeroCandidate;  // the same among the entries of weight 0
  VertexHeap m_heap;                      // waiting vertices with entries of negative weight
  VertexHeap m_zeroHeap;                  // waiting vertices with entries of weight 0
};

ChartDual::ChartDual(const IUVMesh& mesh, const IUVMesh& dual, const std::map<unsigned, unsigned>& map,
                     const BitField& allowed)
    : m_allowed(allowed), m_search(mesh) {
  const unsigned slots = mesh.triangleSlots();
  std::vector<unsigned> localTriangle(slots, kInvalidId);
  for (std::size_t b = allowed.findFirst(); b < allowed.size(); b = allowed.findNext(b + 1)) {
    const std::size_t t = b / 3;
    if (t >= slots) break;
    if (!mesh.isValidTriangle(unsigned(t)) || localTriangle[t] != kInvalidId) continue;
    localTriangle[t] = unsigned(m_triangles.size());
    m_triangles.push_back(unsigned(t));
  }
  if (m_triangles.empty()) return;

  // Centres (the map walked along the ascending triangles) and points.
  std::vector<unsigned> centres(m_triangles.size(), kInvalidId);
  auto it = map.begin();
  for (std::size_t i = 0; i < m_triangles.size(); ++i) {
    const unsigned t = m_triangles[i];
    for (int step = 0; it != map.end() && it->first < t; ++step) {
      if (step == 8) {
        it = map.lower_bound(t);
        break;
      }
      ++it;
    }
    if (it != map.end() && it->first == t && dual.isValidPoint(it->second)) centres[i] = it->second;
    const auto& tr = mesh.triangle(t);
    for (unsigned k = 0; k < 3; ++k)
      if (mesh.isValidPoint(tr[k])) m_points.push_back(tr[k]);
  }
  std::sort(m_points.begin(), m_points.end());
  m_points.erase(std::unique(m_points.begin(), m_points.end()), m_points.end());
  std::vector<unsigned> pointIndex(mesh.pointSlots(), kInvalidId);
  for (std::size_t i = 0; i < m_points.size(); ++i) pointIndex[m_points[i]] = unsigned(i);

  // The chart's dual vertices.
  for (unsigned p : m_points)
    if (dual.isValidPoint(p)) m_vertices.push_back(p);
  for (unsigned c : centres)
    if (c != kInvalidId) m_vertices.push_back(c);
  std::sort(m_vertices.begin(), m_vertices.end());
  m_vertices.erase(std::unique(m_vertices.begin(), m_vertices.end()), m_vertices.end());
  m_vertexOf.assign(dual.pointSlots(), kInvalidId);
  for (std::size_t v = 0; v < m_vertices.size(); ++v) m_vertexOf[m_vertices[v]] = unsigned(v);

  // Interior edges and the dual half-edges across them.
  SlotTable table;
  table.reserve(3 * m_triangles.size());
  m_edgeWeights.assign(3 * (std::size_t(m_triangles.back()) + 1), double(FLT_MAX));
  for (std::size_t i = 0; i < m_triangles.size(); ++i) {
    const unsigned t = m_triangles[i];
    const auto& tr = mesh.triangle(t);
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned e = 3 * t + k;
      m_edgeWeights[e] = double(orbRawMeshTools::detail::edgeWeight(mesh, e));
      const unsigned g = mesh.neighbor(e);
      if (!IRawMesh::regularNeighbor(g) || g / 3 >= slots) continue;
      const unsigned j = localTriangle[g / 3];
      const unsigned u = pointIndex[tr[k]], v = pointIndex[mesh.edgeEnd(e)];
      if (j == kInvalidId || u == kInvalidId || v == kInvalidId) continue;
      const unsigned ca = centres[i], cb = centres[j];
      Corner c{e, u, v, kInvalidId, kInvalidId, kInvalidId, kInvalidId};
      if (ca != kInvalidId && cb != kInvalidId) {
        c.a = m_vertexOf[ca];
        c.b = m_vertexOf[cb];
        const unsigned ab = dual.findEdge(ca, cb), ba = dual.findEdge(cb, ca);
        const unsigned before = table.size();
        c.ab = table.insert(ab);
        if (table.size() != before) m_slotEdge.push_back(ab);
        const unsigned mid = table.size();
        c.ba = table.insert(ba);
        if (table.size() != mid) m_slotEdge.push_back(ba);
      }
      m_corners.push_back(c);
    }
  }

  // The dual half-edges between the chart's dual vertices.
  m_firstOut.reserve(m_vertices.size() + 1);
  for (unsigned v : m_vertices) {
    m_firstOut.push_back(unsigned(m_outs.size()));
    for (unsigned h : dual.backRefs(v)) {
      const unsigned end = dual.edgeEnd(h);
      const unsigned x = end < m_vertexOf.size() ? m_vertexOf[end] : kInvalidId;
      if (x == kInvalidId || end == v) continue;
      const unsigned g = dual.neighbor(h);
      const unsigned id = IRawMesh::regularNeighbor(g) ? std::min(h, g) : h;
      m_outs.push_back({id, x, table.find(h)});
    }
  }
  m_firstOut.push_back(unsigned(m_outs.size()));
  // The centres the cotree can reach (a centre without dual half-edges stays alone).
  m_isCentre.assign(m_vertices.size(), 0);
  for (unsigned c : centres) {
    const unsigned v = c != kInvalidId ? m_vertexOf[c] : kInvalidId;
    if (v != kInvalidId && !m_isCentre[v] && m_firstOut[v + 1] > m_firstOut[v]) {
      m_isCentre[v] = 1;
      ++m_numCentres;
    }
  }
}

// Prim's algorithm from the chart's smallest point that the primal tree reached: the queue
// takes each allowed half-edge leaving a vertex that joins, towards an unvisited end, and its twin;
// the smallest entry (weight, then id) joins its unvisited end (else its unvisited start) with the
// other end as parent. The dual edges weigh the negated lengths of the loops they close, the other
// half-edges 0, so the longest loops enter first and the half-edges through the chart's points only
// join regions that the dual edges cannot reach.
//
// The same tree, for less: a half-edge and its twin weigh the same and join the same vertex, so one
// entry under the smaller of their ids stands for both, and of the entries leading to one vertex
// only the smallest can join it, so each waiting vertex keeps only that one (with its parent).
// Entries of weight 0 are only taken once no negative one is left: they are gathered from the
// vertices joined so far the first time that happens (the entries that would have been queued
// earlier and still lead to an unvisited vertex) and offered as they come from then on. The tree is
// complete once every centre has joined: the points that would still join hang off it and open no
// loop.
void ChartDual::growCotree() {
  const std::size_t n = m_vertices.size();
  m_visited.assign(n, 0);
  m_dualPred.assign(n, kInvalidId);
  m_candidate.assign(n, kInvalidId);
  m_zeroCandidate.assign(n, kInvalidId);
  m_joined.clear();
  m_heap.reset(n);
  m_zeroHeap.reset(n);
  auto allowedOut = [&](const Out& o) { return o.slot == kInvalidId || m_slotAllowed[o.slot]; };
  bool zeroOffered = false;
  unsigned centresLeft = m_numCentres;
  auto offerZero = [&](unsigned from, const Out& o) {
    if (m_zeroHeap.offer(o.end, cotreeKey(0.0f, o.id))) m_zeroCandidate[o.end] = m_vertices[from];
  };
  auto join = [&](unsigned v, unsigned parent) {
    m_visited[v] = 1;
    m_dualPred[v] = parent;
    m_joined.push_back(v);
    if (m_isCentre[v]) --centresLeft;
    for (unsigned i = m_firstOut[v]; i < m_firstOut[v + 1]; ++i) {
      const Out& o = m_outs[i];
      if (!allowedOut(o) || m_visited[o.end]) continue;
      const float w = o.slot == kInvalidId ? 0.0f : m_weight[o.slot];
      if (w < 0.0f) {
        if (m_heap.offer(o.end, cotreeKey(w, o.id))) m_candidate[o.end] = m_vertices[v];
      } else if (zeroOffered) {
        offerZero(v, o);
      }
    }
  };

  // The root: the smallest of the chart's points that the primal tree reached (so that the cotree
  // spans the part of the chart the tree spans) and that starts an allowed half-edge.
  auto startsAllowed = [&](unsigned v) {
    for (unsigned i = m_firstOut[v]; i < m_firstOut[v + 1]; ++i)
      if (allowedOut(m_outs[i])) return true;
    return false;
  };
  unsigned root = kInvalidId;
  for (std::size_t i = 0; i < m_points.size() && root == kInvalidId; ++i) {
    const unsigned v = m_points[i] < m_vertexOf.size() ? m_vertexOf[m_points[i]] : kInvalidId;
    if (v != kInvalidId && m_pred.size() == m_points.size() && m_dist[i] < FLT_MAX && startsAllowed(v))
      root = v;
  }
  if (root == kInvalidId) return;
  join(root, kInvalidId);
  while (centresLeft > 0) {
    if (!m_heap.empty()) {
      const unsigned v = m_heap.pop();
      join(v, m_candidate[v]);
      continue;
    }
    if (!zeroOffered) {
      zeroOffered = true;
      for (unsigned v : m_joined)
        for (unsigned i = m_firstOut[v]; i < m_firstOut[v + 1]; ++i) {
          const Out& o = m_outs[i];
          if (allowedOut(o) && !m_visited[o.end] && !(o.slot != kInvalidId && m_weight[o.slot] < 0.0f))
            offerZero(v, o);
        }
    }
    if (m_zeroHeap.empty()) break;
    const unsigned v = m_zeroHeap.pop();
    if (!m_visited[v]) join(v, m_zeroCandidate[v]);
  }
}

double ChartDual::basis(const IUVMesh& mesh, const IUVMesh& dual, unsigned root,
                        std::vector<std::vector<unsigned>>& loops, std::vector<float>& lengths) {
  loops.clear();
  lengths.clear();

  // 1. The primal tree.
  m_search.reset();
  m_search.addSource(root);
  m_search.setExhaustive(true);
  CostModel costs;
  costs.mode = orbRawMeshTools::DihedralWeight;
  costs.weights = m_edgeWeights.data();
  costs.numWeightTriangles = m_edgeWeights.size() / 3;
  const EdgeFilter filter{&m_allowed, false};
  m_search.run(costs, filter, nullptr);
  m_pred.resize(m_points.size());
  m_dist.resize(m_points.size());
  for (std::size_t i = 0; i < m_points.size(); ++i) {
    m_pred[i] = m_search.predecessor(m_points[i]);
    m_dist[i] = m_search.distance(m_points[i]);
  }
  auto isTreeEdge = [&](const Corner& c) {
    return m_pred[c.u] == m_points[c.v] || m_pred[c.v] == m_points[c.u];
  };

  // 2. Dual weights: the negated length of the loop each non-tree edge closes; the dual edges
  // across tree edges leave the graph.
  const std::size_t numSlots = m_slotEdge.size();
  m_weight.assign(numSlots, 0.0f);
  m_slotAllowed.assign(numSlots, 1);
  m_slotWritten.assign(numSlots, 0);
  for (const Corner& c : m_corners) {
    if (isTreeEdge(c)) {
      if (c.ab != kInvalidId) m_slotAllowed[c.ab] = 0;
      if (c.ba != kInvalidId) m_slotAllowed[c.ba] = 0;
      continue;
    }
    if (c.ab == kInvalidId || c.ba == kInvalidId) continue;
    // A loop through a point the tree did not reach is as long as it gets.
    float length = m_dist[c.u] + m_dist[c.v];
    length += float(m_edgeWeights[c.edge]);
    if (!(length <= FLT_MAX)) length = FLT_MAX;
    m_weight[c.ab] = m_weight[c.ba] = -length;
    m_slotWritten[c.ab] = m_slotWritten[c.ba] = 1;
  }

  // 3. The cotree.
  growCotree();

  // 4. Loops: the edges in neither tree.
  float total = 0.0f;
  std::vector<unsigned> back;
  for (const Corner& c : m_corners) {
    if (!m_allowed.test(c.edge) || isTreeEdge(c) || m_pred[c.u] == kInvalidId || m_pred[c.v] == kInvalidId)
      continue;
    if (c.a == kInvalidId || c.b == kInvalidId || !m_visited[c.a] || !m_visited[c.b]) continue;
    if (m_dualPred[c.a] == kInvalidId || m_dualPred[c.b] == kInvalidId) continue;
    if (m_dualPred[c.a] == m_vertices[c.b] || m_dualPred[c.b] == m_vertices[c.a]) continue;

    std::vector<unsigned> loop;
    m_search.traceToSources(m_points[c.u], loop, filter);
    back.assign(1, c.edge);
    m_search.traceToSources(m_points[c.v], back, filter);
    loop.insert(loop.end(), back.rbegin(), back.rend());
    const float length = c.ab != kInvalidId && m_slotWritten[c.ab] ? -m_weight[c.ab] : FLT_MAX;
    loops.push_back(std::move(loop));
    lengths.push_back(length);
    total += length;
  }
  return double(total);
}

void ChartDual::writeState(IUVMesh& mesh, IUVMesh& dual) const {
  if (m_pred.size() != m_points.size()) return;  // no root yet
  if (mesh.hasPointGeodesicValue())
    for (std::size_t i = 0; i < m_points.size(); ++i) mesh.setPointGeodesicValue(m_points[i], m_dist[i]);
  if (mesh.hasPointPredecessor())
    for (std::size_t i = 0; i < m_points.size(); ++i) mesh.setPointPredecessor(m_points[i], m_pred[i]);
  if (dual.hasEdgeWeights())
    for (std::size_t s = 0; s < m_slotEdge.size(); ++s)
      if (m_slotWritten[s]) dual.setEdgeWeight(m_slotEdge[s], double(m_weight[s]));
  if (dual.hasPointPredecessor())
    for (std::size_t v = 0; v < m_vertices.size(); ++v)
      dual.setPointPredecessor(m_vertices[v], m_dualPred[v]);
}

// A point that a search from it can leave: some half-edge at it is allowed.
bool touchesAllowed(const IRawMesh& mesh, unsigned p, const BitField& allowed) {
  for (unsigned h : mesh.backRefs(p))
    if (allowed.test(h) || allowed.test(IRawMesh::prevEdge(h))) return true;
  return false;
}

unsigned rootStep(const IRawMesh& mesh) { return std::max(1u, mesh.numPoints() / 10); }

}  // namespace

std::shared_ptr<IUVMesh> createDualMesh(std::shared_ptr<IUVMesh> mesh,
                                        std::map<unsigned int, unsigned int>& map,
                                        std::shared_ptr<UnwrapProgressReporter> reporter) {
  if (!mesh) return {};
  const unsigned n = mesh->numTriangles();
  Reporter::setRange(reporter, n / kTrianglesPerStep + 1);
  Reporter::beginProgress(reporter, QVXString("Create Dual Mesh"));
  // A copy of the points and triangles under their own ids, with neighbour information by the
  // mesh's rule; the dual needs no attribute of the mesh.
  const orb::geometry::MeshData& src = mesh->meshData();
  auto raw = std::make_shared<orb::geometry::RawMesh>(src.kind);
  raw->reservePoints(mesh->pointSlots());
  raw->reserveTriangles(mesh->triangleSlots());
  for (unsigned p = 0; p < mesh->pointSlots(); ++p) raw->addPoint(mesh->point(p));
  for (unsigned t = 0; t < mesh->triangleSlots(); ++t) raw->addTriangle(mesh->triangle(t));
  for (unsigned t = 0; t < mesh->triangleSlots(); ++t)
    if (!mesh->isValidTriangle(t)) raw->removeTriangle(t);
  for (unsigned p = 0; p < mesh->pointSlots(); ++p)
    if (!mesh->isValidPoint(p)) raw->removePoint(p);
  raw->buildNeighborInfo(true, src.hasNeighbors ? src.neighborsWithDegenerated : true);
  auto dual = std::make_shared<UVMesh>(std::shared_ptr<IRawMesh>(raw));
  std::vector<unsigned> list;
  list.reserve(n);
  for (unsigned t : dual->triangles()) list.push_back(t);
  dual->splitTriangles(list, map);

  // The centres are the dual vertices.
  BitField centre(dual->pointSlots());
  auto it = map.begin();
  for (std::size_t i = 0; i < list.size(); ++i) {
    while (it != map.end() && it->first < list[i]) ++it;
    if (it != map.end() && it->first == list[i] && it->second < centre.size()) centre.set(it->second);
    if (i % kTrianglesPerStep == 0 && !Reporter::incProgress(reporter, 1)) return {};
  }

  // Every regular edge between two of the mesh's own points, once, from the side met first.
  const IRawMesh& d = *dual;
  BitField flip(std::size_t(d.triangleSlots()) * 3);
  for (unsigned p : d.points()) {
    if (centre.test(p)) continue;
    for (unsigned h : d.backRefs(p)) {
      const unsigned g = d.neighbor(h);
      if (!IRawMesh::regularNeighbor(g) || flip.test(g) || centre.test(d.edgeEnd(h))) continue;
      flip.set(h);
    }
  }
  for (std::size_t h = flip.findFirst(); h < flip.size(); h = flip.findNext(h + 1))
    if (IRawMesh::regularNeighbor(dual->neighbor(unsigned(h)))) dual->flipEdge(unsigned(h), false);

  if (!Reporter::incProgress(reporter, 1)) return {};
  Reporter::endProgress(reporter);
  return dual;
}

double computeHomotopyBasis(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<IUVMesh> dual,
                            const std::map<unsigned int, unsigned int>& map, unsigned int root,
                            const BitField& allowed, std::vector<std::vector<unsigned int>>& loops,
                            std::vector<float>& lengths) {
  loops.clear();
  lengths.clear();
  if (!mesh || !dual || !mesh->isValidPoint(root) || !touchesAllowed(*mesh, root, allowed)) return 0.0;
  ChartDual chart(*mesh, *dual, map, allowed);
  if (chart.empty()) return 0.0;
  const double total = chart.basis(*mesh, *dual, root, loops, lengths);
  chart.writeState(*mesh, *dual);
  return total;
}

void computeShortestHomotopyBasis(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<IUVMesh> dual,
                                  const std::map<unsigned int, unsigned int>& map, const BitField& allowed,
                                  std::vector<std::vector<unsigned int>>& loops) {
  loops.clear();
  if (!mesh || !dual) return;
  ChartDual chart(*mesh, *dual, map, allowed);
  if (chart.empty()) return;
  const unsigned step = rootStep(*mesh);
  double best = kNoBest;
  std::vector<std::vector<unsigned>> candidate;
  std::vector<float> lengths;
  auto it = mesh->pointStart();
  while (it.valid()) {
    const unsigned p = *it;
    const orb::geometry::IdSpan refs = mesh->backRefs(p);
    if (refs.length() == 0 || !allowed.test(refs[0])) {
      ++it;
      continue;
    }
    const double total = chart.basis(*mesh, *dual, p, candidate, lengths);
    if (total < best && !candidate.empty()) {
      loops.swap(candidate);
      best = total;
    }
    for (unsigned k = 0; k < step && it.valid(); ++k) ++it;
  }
  chart.writeState(*mesh, *dual);
}

void computeShortestNonSeparatingLoop(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<IUVMesh> dual,
                                      const std::map<unsigned int, unsigned int>& map,
                                      const BitField& allowed, std::vector<unsigned int>& loop) {
  loop.clear();
  if (!mesh || !dual) return;
  ChartDual chart(*mesh, *dual, map, allowed);
  if (chart.empty()) return;
  const unsigned step = rootStep(*mesh);
  float best = 1e20f;
  std::vector<std::vector<unsigned>> basis;
  std::vector<float> lengths;
  for (auto it = mesh->pointStart(); it.valid();) {
    const unsigned p = *it;
    if (touchesAllowed(*mesh, p, allowed)) {
      chart.basis(*mesh, *dual, p, basis, lengths);
      for (std::size_t i = 0; i < basis.size(); ++i)
        if (lengths[i] < best) {
          loop = basis[i];
          best = lengths[i];
        }
    }
    for (unsigned k = 0; k < step && it.valid(); ++k) ++it;
  }
  chart.writeState(*mesh, *dual);
}

}  // namespace orb::uv::utils
