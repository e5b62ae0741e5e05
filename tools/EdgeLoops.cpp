#include "orbuv/tools/EdgeLoops.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "orbuv/tools/ConnectEdges.h"
#include "tools/EdgeLoopSteps.h"
#include "tools/ShortestPathSearch.h"

namespace orbRawMeshTools {

using detail::DihedralSource;
using detail::EdgeValues;
using detail::IdMarks;
using detail::MarksLease;
using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;

namespace {

constexpr float kPiF = 3.1415927f;
constexpr double kPi = 3.14159265358979323846;

inline bool isHalfEdge(const IRawMesh& m, unsigned e) { return e != kInvalidId && e / 3 < m.triangleSlots(); }

// Scratch of the ring steps, reused along a loop.
struct RingScratch {
  std::vector<unsigned> ring;
  EdgeValues angles, scores;
  std::vector<std::pair<float, unsigned>> order;
};

// findStraightestNextEdge on plain arguments; restricted: a listed half-edge is required, listed
// says which are listed.
template <class Listed>
float straightestNext(const IRawMesh& m, unsigned e, unsigned& next, bool restricted, Listed&& listed,
                      const DihedralSource& dihedral, bool atEnd, RingScratch& s) {
  const float total = detail::computeRingAngles(m, e, atEnd, s.angles, s.ring);
  if (total == 0.0f) return 0.0f;
  const float half = total * 0.5f;
  detail::computeTurnScores(m, e, s.angles, half, dihedral, s.scores);
  if (s.scores.empty()) return 0.0f;
  s.order.clear();
  for (const auto& [h, score] : s.scores) s.order.emplace_back(score, h);
  std::sort(s.order.begin(), s.order.end());
  unsigned chosen = kInvalidId;
  for (const auto& [score, h] : s.order)
    if (!restricted || listed(h)) {
      chosen = h;
      break;
    }
  if (chosen == kInvalidId) return 0.0f;
  next = chosen;
  const float* angle = detail::findEdgeValue(s.angles, chosen);
  return (angle ? *angle : 0.0f) * kPiF / half;
}

// One loop on plain arguments; the restriction as marks over half-edges (restricted: non-empty).
void edgeLoop(IRawMesh& m, unsigned start, float maxDeviation, std::vector<unsigned>& loop, bool restricted,
              const IdMarks& restriction, bool oneWay, const DihedralSource& dihedral, RingScratch& scratch) {
  if (!isHalfEdge(m, start)) return;
  MarksLease taken;
  taken->prepare(std::size_t(m.triangleSlots()) * 3);
  for (unsigned h : loop)
    if (isHalfEdge(m, h)) taken->insert(h);
  auto listed = [&](unsigned h) { return restriction.contains(h); };

  for (int pass = 0; pass < (oneWay ? 1 : 2); ++pass) {
    unsigned p = pass == 0 ? m.edgeStart(start) : m.edgeEnd(start);
    unsigned q = pass == 0 ? m.edgeEnd(start) : m.edgeStart(start);
    unsigned t = start;
    float turn = kPiF;
    while (double(maxDeviation) > std::fabs(kPi - double(turn))) {
      // The step's edge enters the loop at the start of the next step, so an edge that turns too
      // far is never appended.
      if (!taken->contains(t)) {
        taken->insert(t);
        if (m.regularEdge(t)) {
          const unsigned twin = m.neighbor(t);
          loop.push_back(t);
          loop.push_back(twin);
          taken->insert(twin);
        } else if (m.boundaryEdge(t)) {
          loop.push_back(t);
        }
      }
      // Walk from p away from q: the ring is taken around p with t running from p to q; only a
      // boundary half-edge without a partner runs the other way (ring at its end point).
      bool atEnd = false;
      const unsigned forward = m.findEdge(p, q);
      if (forward != kInvalidId) {
        t = forward;
      } else if (m.boundaryEdge(t)) {
        atEnd = true;
      } else {
        break;  // a non-manifold step without a half-edge from p to q
      }
      unsigned next = kInvalidId;
      turn = straightestNext(m, t, next, restricted, listed, dihedral, atEnd, scratch);
      if (next == kInvalidId || taken->contains(next)) break;
      q = p;
      p = m.edgeStart(next) == p ? m.edgeEnd(next) : m.edgeStart(next);
      t = next;
      if (!(turn > 0.0f)) break;
    }
  }
}

// The distinct (a, b) point or coordinate pairs of the listed half-edges with a != b, both ways,
// and every listed half-edge whose start has exactly one partner.
template <class Ends>
void terminatingEdges(const IRawMesh& m, const std::vector<unsigned>& edges, std::set<unsigned>& out,
                      Ends&& ends) {
  std::vector<std::pair<unsigned, unsigned>> pairs;
  pairs.reserve(edges.size() * 2);
  for (unsigned e : edges) {
    if (!isHalfEdge(m, e)) continue;
    const auto [a, b] = ends(e);
    if (a == b) continue;
    pairs.emplace_back(a, b);
    pairs.emplace_back(b, a);
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  auto partners = [&](unsigned a) {
    auto lo = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(a, 0u));
    auto hi = std::upper_bound(pairs.begin(), pairs.end(), std::make_pair(a, kInvalidId));
    return std::size_t(hi - lo);
  };
  for (unsigned e : edges)
    if (isHalfEdge(m, e) && partners(ends(e).first) == 1) out.insert(e);
}

}  // namespace

float findStraightestNextEdge(std::shared_ptr<IRawMesh> mesh, unsigned int e, unsigned int* next,
                              const std::set<unsigned int>& restriction,
                              const orb::geometry::ArrayContainer::ArrayID& dihedral, bool atEnd) {
  if (!mesh || !next || !isHalfEdge(*mesh, e)) return 0.0f;
  DihedralSource source;
  if (orb::geometry::RawDataArray* a = detail::triangleArray3(*mesh, dihedral, sizeof(float))) {
    source.values = a->data<float>();
    source.numTriangles = a->numElements();
  }
  RingScratch scratch;
  return straightestNext(
      *mesh, e, *next, !restriction.empty(), [&](unsigned h) { return restriction.count(h) != 0; }, source,
      atEnd, scratch);
}

void computeEdgeLoop(std::shared_ptr<IRawMesh> mesh, unsigned int start, float maxDeviation,
                     std::vector<unsigned int>& loop, const std::vector<unsigned int>& restriction,
                     bool oneWay) {
  if (!mesh) return;
  // The dihedral angles are measured where the loop needs them instead of filling an array for the
  // whole mesh.
  MarksLease listed;
  listed->prepare(std::size_t(mesh->triangleSlots()) * 3);
  for (unsigned h : restriction) listed->insert(h);
  RingScratch scratch;
  edgeLoop(*mesh, start, maxDeviation, loop, !restriction.empty(), *listed, oneWay, DihedralSource{},
           scratch);
}

void computeEdgeLoops(std::shared_ptr<IRawMesh> mesh, const std::vector<unsigned int>& starts,
                      float maxDeviation, std::vector<unsigned int>& out,
                      const std::vector<unsigned int>& restriction) {
  if (!mesh) return;
  out.clear();
  extendWithNeighbors(mesh, starts, out);
  std::vector<std::vector<unsigned>> strings;
  computeConnectedEdgeStrings(mesh, out, strings);
  MarksLease listed;
  listed->prepare(std::size_t(mesh->triangleSlots()) * 3);
  for (unsigned h : restriction) listed->insert(h);
  RingScratch scratch;
  for (const std::vector<unsigned>& string : strings) {
    std::set<unsigned> ends;
    determineEdgeSetTerminatingEdges(mesh, string, ends);
    std::vector<unsigned> collection;
    for (unsigned e : ends)
      edgeLoop(*mesh, e, maxDeviation, collection, !restriction.empty(), *listed, !mesh->boundaryEdge(e),
               DihedralSource{}, scratch);
    out.insert(out.end(), collection.begin(), collection.end());
  }
}

void determineEdgeSetTerminatingEdges(std::shared_ptr<IRawMesh> mesh, const std::vector<unsigned int>& edges,
                                      std::set<unsigned int>& out) {
  if (!mesh) return;
  const IRawMesh& m = *mesh;
  terminatingEdges(m, edges, out, [&](unsigned e) { return std::make_pair(m.edgeStart(e), m.edgeEnd(e)); });
}

void determineEdgeSetTerminatingUVEdges(std::shared_ptr<IRawMesh> mesh,
                                        const std::vector<unsigned int>& edges, std::set<unsigned int>& out,
                                        unsigned int unit) {
  if (!mesh || !mesh->hasTexCoords(unit)) return;
  const IRawMesh& m = *mesh;
  terminatingEdges(m, edges, out, [&](unsigned e) {
    return std::make_pair(m.edgeStartTexCoordId(e, unit), m.edgeEndTexCoordId(e, unit));
  });
}

}  // namespace orbRawMeshTools
