/*
 * Computes shortest paths over the edges of a triangle mesh and the measures used to cost them. A
 * half-edge h belongs to triangle h / 3 at corner h % 3, and per-edge tables are indexed the same
 * way. The detail functions measure edges and the ring of spokes around a point; PathSearch runs
 * Dijkstra with them on storage leased from a per-thread pool. A search is filled with sources and
 * targets first, then run, then read. The entry points at the end resolve mesh arrays, drive a
 * search or a ring step, and copy the results out.
 */
#include "orbuv/tools/ShortestPaths.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>

#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "tools/ShortestPathSearch.h"

namespace orbRawMeshTools {

using orb::geometry::ArrayContainer;
using orb::geometry::ArrayMemBase;
using orb::geometry::BitField;
using orb::geometry::IRawMesh;
using orb::geometry::RawDataArray;
using orb::uv::UnwrapProgressReporter;
using Vec3f = orb::math::Vec3<float>;

namespace detail {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kTwoPiF = 6.2831855f;
constexpr float kMinLength = 1.1920929e-7f;          // 2^-23: shorter vectors count as zero
constexpr float kMinSquaredLength = 1.4210855e-14f;  // 2^-46
constexpr float kMinNormalLength = 1e-8f;            // triangles with a shorter normal have no angle

// Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN.
// Clamping turns 1.0000001 into 1, so the angle comes out as 0.
inline float clampUnit(float c) { return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c); }

// n / |n| when |n| > 2^-23, else zero.
inline Vec3f unitOrZero(const Vec3f& n) {
  const float len = n.length();
  // The negated test also sends a NaN length to the zero vector, which a plain len <= kMinLength
  // would let through to the division.
  if (!(len > kMinLength)) return Vec3f(0.0f, 0.0f, 0.0f);
  return Vec3f(n.x / len, n.y / len, n.z / len);
}

// The normal the dihedral angles use, and whether the triangle takes part.
struct DihedralNormal {
  Vec3f unit;
  bool valid;
};
inline DihedralNormal dihedralNormal(const IRawMesh& m, unsigned t) {
  const Vec3f n = m.triangleNormal(t, false);
  const float len = n.length();
  return {unitOrZero(n), m.isValidTriangle(t) && len >= kMinNormalLength};
}

}  // namespace

// The angle between the two face normals, not the angle inside the solid: 0 for a flat edge, pi/2
// where normals (0,0,1) and (1,0,0) meet. Boundary edges, invalid triangles and out-of-range ids
// also give 0, so callers cannot tell those from flat.
float dihedralAngle(const IRawMesh& m, unsigned h) {
  const unsigned t = h / 3;
  if (t >= m.triangleSlots()) return 0.0f;
  const DihedralNormal a = dihedralNormal(m, t);
  if (!a.valid) return 0.0f;
  const unsigned g = m.neighbor(h);
  if (!IRawMesh::regularNeighbor(g)) return 0.0f;
  const DihedralNormal b = dihedralNormal(m, g / 3);
  if (!b.valid) return 0.0f;
  return std::acos(clampUnit(a.unit.dot(b.unit)));
}

// Reads the table when there is one and measures the mesh otherwise. Half-edge 7 is corner 1 of
// triangle 2 and reads values[7], which needs numTriangles of at least 3; beyond the table the
// angle counts as 0.
float DihedralSource::operator()(const IRawMesh& m, unsigned h) const {
  if (!values) return dihedralAngle(m, h);
  const std::size_t t = h / 3;
  return t < numTriangles ? values[3 * t + h % 3] : 0.0f;
}

// Edge length scaled by flatness: the factor is 1 on a flat edge, 0.5 where the normals are pi/2
// apart and 0 where the surface folds back on itself. An edge of length 2 with normals pi/2 apart
// thus weighs 1. Boundary edges weigh 0, and edges without two usable triangles weigh FLT_MAX.
float edgeWeight(const IRawMesh& m, unsigned e) {
  if (m.boundaryEdge(e)) return 0.0f;
  const unsigned maxT = m.maxTriangleId();
  const unsigned t1 = IRawMesh::triangleFromEdge(e);
  if (maxT == kInvalidId || t1 == kInvalidId || t1 > maxT) return FLT_MAX;
  const unsigned t2 = IRawMesh::triangleFromEdge(m.neighbor(e));
  if (t2 == kInvalidId || t2 > maxT) return FLT_MAX;
  const float length = m.edgeVector(e).length();
  const Vec3f n1 = m.triangleNormal(t1, true);
  const Vec3f n2 = m.triangleNormal(t2, true);
  float a = 0.0f;
  // The normals are requested normalised, so a length of 0.5 or less means there is no usable
  // direction. The angle then stays 0 and the edge costs its full length.
  if (n1.length() > 0.5f && n2.length() > 0.5f) a = std::acos(clampUnit(n1.dot(n2)));
  const float factor = static_cast<float>(std::fabs(double(a) - kPi) / kPi);
  return length * factor;
}

namespace {

// Small per-call flag arrays on the stack for ordinary valences.
class Flags {
 public:
  // Up to 64 flags live in the inline array and only longer fans allocate. Either way all n flags
  // start at 0.
  explicit Flags(std::size_t n) : m_n(n) {
    if (n > kInline) m_heap.assign(n, 0);
    std::fill(m_inline, m_inline + std::min(n, kInline), char(0));
  }
  // The choice of storage depends on m_n alone, so it must match the test in the constructor. The
  // index is not checked.
  char& operator[](std::size_t i) { return m_n > kInline ? m_heap[i] : m_inline[i]; }

 private:
  static constexpr std::size_t kInline = 64;
  std::size_t m_n;
  char m_inline[kInline];
  std::vector<char> m_heap;
};

}  // namespace

// The ring walks the fan of z one triangle at a time: from the current far point q, the triangles
// that hold the side q-z name the next spoke, so each step looks only at the half-edges of q and z.
// Among several admissible spokes (non-manifold fans) the first in z's back references is taken.
bool collectEdgeRing(const IRawMesh& m, std::vector<unsigned>& ring, unsigned e, bool atEnd) {
  ring.push_back(e);
  if (e / 3 >= m.triangleSlots()) return false;
  const unsigned z = atEnd ? m.edgeEnd(e) : m.edgeStart(e);
  const unsigned q0 = atEnd ? m.edgeStart(e) : m.edgeEnd(e);
  const orb::geometry::IdSpan corners = m.backRefs(z);
  const std::size_t d = corners.length();
  Flags used(d);
  std::size_t numUsed = 0;
  for (std::size_t i = 0; i < d; ++i)
    if (m.degeneratedEdge(corners[i]) || (!atEnd && corners[i] == e)) {
      // Degenerate spokes count as used so that they neither enter the walk nor keep numUsed from
      // reaching d. With atEnd, e itself runs into z and is not marked here, so an opposite
      // half-edge leaving z is still collected by the walk.
      used[i] = 1;
      ++numUsed;
    }
  // Position of the first unused spoke from z to p; d when there is none.
  auto firstUnusedTo = [&](unsigned p) {
    for (std::size_t i = 0; i < d; ++i)
      if (!used[i] && m.edgeEnd(corners[i]) == p) return i;
    return d;
  };

  // The next spoke from the far point q, as the first unused corner (in z's back references) that
  // ends at an admissible p. Pass 1 (backwards false): triangles (p, q, z), found from the
  // half-edges q->z, with p->q closing on z. Pass 2: triangles (q, p, z), found from the half-edges
  // z->q, with q->p closing on z.
  auto nextSpoke = [&](unsigned q, bool backwards) {
    // The value d doubles as "none found": firstUnusedTo returns it too, so taking the minimum
    // leaves an earlier find in place.
    std::size_t best = d;
    const unsigned from = backwards ? z : q, to = backwards ? q : z;
    for (unsigned g : m.backRefs(from)) {
      if (m.edgeEnd(g) != to) continue;
      // The half-edge after g ends at the third point of g's triangle, which is the candidate for
      // the next far point.
      const unsigned p = m.edgeEnd(IRawMesh::nextEdge(g));
      const unsigned h = backwards ? m.findEdge(q, p) : m.findEdge(p, q);
      // findEdge may return a half-edge of another triangle that shares the side between p and q.
      // Checking that the following half-edge ends at z rejects it.
      if (h == kInvalidId || m.edgeEnd(IRawMesh::nextEdge(h)) != z) continue;
      best = std::min(best, firstUnusedTo(p));
    }
    return best;
  };

  // Pass 1 walks away from the far point of e one way round.
  unsigned q = q0;
  // Each turn uses up one spoke, so the loop ends after at most d turns. It stops early at an open
  // side, which leaves the rest to pass 2.
  while (numUsed < d) {
    const std::size_t best = nextSpoke(q, false);
    if (best == d) break;
    used[best] = 1;
    ++numUsed;
    q = m.edgeEnd(corners[best]);
    ring.push_back(corners[best]);
  }

  // Pass 2 walks the other way round from the same far point; a boundary half-edge entering z
  // before a spoke stands for the open side.
  std::vector<unsigned> back;
  q = q0;
  while (numUsed < d) {
    const std::size_t best = nextSpoke(q, true);
    if (best == d) break;
    used[best] = 1;
    ++numUsed;
    const unsigned f = corners[best];
    q = m.edgeEnd(f);
    back.push_back(f);
    const unsigned entering = IRawMesh::prevEdge(f);
    // Take triangles (z,a,b) and (z,b,c) with e = z->a. Pass 1 finds nothing, pass 2 takes z->b,
    // and c->z has no twin, so it is recorded for the side towards c and the walk goes on from c.
    if (m.boundaryEdge(entering)) {
      back.push_back(entering);
      q = m.edgeStart(entering);
    }
  }
  // Pass 2 collected its spokes moving away from e against the direction of pass 1. Reversed and
  // put last, they make the ring run one way round and end next to e. In the example above the
  // ring is z->a, c->z, z->b.
  ring.insert(ring.end(), back.rbegin(), back.rend());
  return numUsed == d;
}

// Walks the ring and stores for each half-edge the angle turned since ring[0]; the result is the
// full turn back to ring[0]. Four spokes at right angles on a flat closed fan get 0, pi/2, pi and
// 3pi/2, with a total of 2pi. On failure the result is 0 and angles is empty.
float computeVertexAngleSum(const IRawMesh& m, unsigned z, const std::vector<unsigned>& ring,
                            EdgeValues& angles) {
  angles.clear();
  if (ring.empty() || z >= m.pointSlots()) return 0.0f;
  Vec3f sum(0.0f, 0.0f, 0.0f);
  for (unsigned b : m.backRefs(z)) sum += m.triangleNormal(b / 3, false);
  const Vec3f normal = unitOrZero(sum);
  // Triangle normals that cancel leave no reference direction for telling a turn from its
  // complement, so no angles are given.
  if (normal.squaredLength() <= kMinSquaredLength) return 0.0f;
  const Vec3f& centre = m.point(z);
  auto direction = [&](unsigned h) {
    // A ring can hold half-edges leaving z and entering it, so the far point is whichever end is
    // not z.
    const unsigned far = m.edgeStart(h) == z ? m.edgeEnd(h) : m.edgeStart(h);
    return unitOrZero(m.point(far) - centre);
  };
  // For the unit normal n, n x (x x n) equals x minus its part along n, which is x laid into the
  // tangent plane.
  auto project = [&](const Vec3f& x) { return normal.cross(x.cross(normal)); };

  angles.emplace_back(ring[0], 0.0f);
  float total = 0.0f;
  Vec3f prev = direction(ring[0]);
  const std::size_t n = ring.size();
  // The extra step k == n wraps round to ring[0] and closes the total. It stores no entry, since
  // ring[0] already stands at 0.
  for (std::size_t k = 1; k <= n; ++k) {
    const Vec3f dir = direction(ring[k % n]);
    // A far point that coincides with z has no direction. It gets no entry, and prev stays put so
    // that the next angle spans the gap.
    if (dir.squaredLength() <= kMinSquaredLength) continue;
    float a = std::acos(clampUnit(dir.dot(prev)));
    // acos cannot exceed pi, so the side on which dir lies decides between the angle and its
    // complement. With a, b, c at 0, 45 and 90 degrees and the ring a, c, b, the step from a to c
    // measures 90 but crosses the open side and counts as 270. The entries are then 0, 270 and
    // 315, and the total is 360.
    if (project(dir).cross(project(prev)).dot(normal) < 0.0f) a = kTwoPiF - a;
    total += a;
    if (k < n) angles.emplace_back(ring[k], total);
    prev = dir;
  }
  // Sorted by half-edge; the first value of a half-edge listed twice stands.
  std::stable_sort(angles.begin(), angles.end(),
                   [](const std::pair<unsigned, float>& a, const std::pair<unsigned, float>& b) {
                     return a.first < b.first;
                   });
  angles.erase(std::unique(angles.begin(), angles.end(),
                           [](const std::pair<unsigned, float>& a, const std::pair<unsigned, float>& b) {
                             return a.first == b.first;
                           }),
               angles.end());
  return total;
}

float computeRingAngles(const IRawMesh& m, unsigned e, bool atEnd, EdgeValues& angles,
                        std::vector<unsigned>& ring) {
  ring.clear();
  angles.clear();
  // An incomplete ring would give angles that skip part of the fan, so it yields 0 and empty
  // angles. Callers use 0 as the sign that there is no answer.
  if (!collectEdgeRing(m, ring, e, atEnd)) return 0.0f;
  const unsigned z = atEnd ? m.edgeEnd(e) : m.edgeStart(e);
  return computeVertexAngleSum(m, z, ring, angles);
}

// Rates each half-edge of the ring as a continuation of e, then shifts the scores so that the best
// one is 0. Raw scores of 0.3 and 1.1 become 0 and 0.8, so the straightest way on adds no turning
// cost, however rough the fan is.
void computeTurnScores(const IRawMesh& m, unsigned e, const EdgeValues& angles, float half,
                       const DihedralSource& dihedral, EdgeValues& scores) {
  scores.clear();
  const float in = dihedral(m, e);
  float lowest = FLT_MAX;
  for (const auto& [h, angle] : angles) {
    const float s = turnScore(m, in, h, angle, half, dihedral);
    scores.emplace_back(h, s);
    lowest = std::min(lowest, s);
  }
  for (auto& entry : scores) entry.second -= lowest;
}

float turnScore(const IRawMesh& m, float dihedralIn, unsigned h, float angle, float half,
                const DihedralSource& dihedral) {
  return 10.0f * std::fabs(dihedralIn - dihedral(m, h)) + std::fabs(angle - half);
}

// Needs values sorted by half-edge, as computeVertexAngleSum leaves them and computeTurnScores
// keeps them. The pointer refers into the vector and holds only until that changes; null means the
// half-edge has no value.
const float* findEdgeValue(const EdgeValues& values, unsigned h) {
  auto it = std::lower_bound(values.begin(), values.end(), h,
                             [](const std::pair<unsigned, float>& a, unsigned id) { return a.first < id; });
  return it != values.end() && it->first == h ? &it->second : nullptr;
}

// ---- the search -----------------------------------------------------------------------------

struct PathSearch::Storage {
  struct Node {
    float best;      // smallest candidate so far; the distance once settled
    unsigned pred;   // point reached from
    uint32_t stamp;  // == gen: touched in this search; == gen + 1: settled
  };
  std::vector<Node> nodes;
  uint32_t gen = 0;
  // Points in the order they were first touched, each once per search. Callers go through this
  // list to copy results without scanning the whole mesh.
  std::vector<unsigned> touched;
  IdMarks sources, targets;
  // Targets beyond the point range. They can never be settled, so they keep the count of remaining
  // targets above 0 and the search runs until nothing more can be reached.
  std::size_t unreachableTargets = 0;
  bool exhaustive = false;
  bool stopAtFirstTarget = false;
  // Per point, when enabled: the label of the source whose candidate gave its distance.
  bool labelled = false;
  std::vector<unsigned> labels;
  std::vector<std::pair<float, unsigned>> heap;
  std::vector<unsigned> ring;
  EdgeValues angles, scores;

  void begin(std::size_t n) {
    if (nodes.size() < n) nodes.resize(n, Node{FLT_MAX, kInvalidId, 0});
    // A search uses two stamp values, so gen moves on by 2. After a search with gen 2 the stamps
    // are at most 3; the next one has gen 4, which makes every old node stale without clearing it.
    gen += 2;
    // Before gen can wrap round, all stamps are zeroed and counting restarts at 2. Otherwise old
    // high stamps would look current to a small gen.
    if (gen >= 0xFFFFFFF0u) {
      for (Node& node : nodes) node.stamp = 0;
      gen = 2;
    }
    touched.clear();
    sources.clear();
    targets.clear();
    sources.prepare(n);
    targets.prepare(n);
    unreachableTargets = 0;
    exhaustive = false;
    stopAtFirstTarget = false;
    labelled = false;
    heap.clear();
  }
  // Gives the node of p, resetting it first if it is left from an earlier search. p must be below
  // nodes.size(). The reference stays good during a run because only begin resizes nodes.
  Node& touch(unsigned p) {
    Node& node = nodes[p];
    if (node.stamp < gen) {
      node = Node{FLT_MAX, kInvalidId, gen};
      touched.push_back(p);
      if (labelled) labels[p] = kInvalidId;
    }
    return node;
  }
  // std::greater makes this a min-heap on distance, and on the lower id among equal distances. A
  // point may be queued several times; run drops the later entries once the point is settled.
  void push(float d, unsigned p) {
    heap.emplace_back(d, p);
    std::push_heap(heap.begin(), heap.end(), std::greater<>());
  }
};

PathSearch::PathSearch(const IRawMesh& mesh) : m_mesh(mesh), m_storage(PerThreadPool<Storage>::acquire()) {
  m_storage->begin(mesh.pointSlots());
}

PathSearch::~PathSearch() { PerThreadPool<Storage>::release(m_storage); }

void PathSearch::reset() { m_storage->begin(m_mesh.pointSlots()); }

// Touching p also puts it on the touched list, so the seed shows up in the results even if the
// search never reaches p. StraightnessBlend reads it as the direction from which a source was
// entered.
void PathSearch::setPredecessor(unsigned p, unsigned q) {
  if (p < m_mesh.pointSlots()) m_storage->touch(p).pred = q;
}

void PathSearch::addSource(unsigned p) {
  if (p >= m_mesh.pointSlots()) return;
  m_storage->sources.insert(p);
  m_storage->touch(p);
}

void PathSearch::addTarget(unsigned p) {
  if (p >= m_mesh.pointSlots()) {
    ++m_storage->unreachableTargets;
    return;
  }
  m_storage->targets.insert(p);
}

std::size_t PathSearch::numTargets() const {
  return m_storage->targets.size() + m_storage->unreachableTargets;
}

void PathSearch::setExhaustive(bool all) { m_storage->exhaustive = all; }
void PathSearch::setStopAtFirstTarget(bool stop) { m_storage->stopAtFirstTarget = stop; }

void PathSearch::setLabel(unsigned p, unsigned label) {
  Storage& s = *m_storage;
  if (p >= m_mesh.pointSlots()) return;
  if (!s.labelled) {
    s.labelled = true;
    if (s.labels.size() < s.nodes.size()) s.labels.resize(s.nodes.size(), kInvalidId);
    // Points touched before labels were enabled skipped the reset in touch, so their slots may
    // hold labels from an earlier search.
    for (unsigned q : s.touched) s.labels[q] = kInvalidId;
  }
  // This must come before the store: touching a stale node resets its label and would wipe the new
  // one.
  s.touch(p);
  s.labels[p] = label;
}

unsigned PathSearch::label(unsigned p) const {
  const Storage& s = *m_storage;
  if (!s.labelled || p >= s.nodes.size() || s.nodes[p].stamp < s.gen) return kInvalidId;
  return s.labels[p];
}

// Dijkstra with a queue that keeps outdated entries. It ends when the targets are settled, the
// queue is empty, or the observer or first-target rule stops it. With no targets and no exhaustive
// flag nothing is settled. False comes from the reporter or an unknown mode, and what was found by
// then can still be read.
bool PathSearch::run(const CostModel& costs, const EdgeFilter& allowed,
                     const std::shared_ptr<UnwrapProgressReporter>& reporter, Observer* observer) {
  Storage& s = *m_storage;
  const IRawMesh& m = m_mesh;
  std::size_t remaining = numTargets();
  UnwrapProgressReporter::setRange(reporter, static_cast<unsigned>(remaining));
  UnwrapProgressReporter::beginProgress(reporter, QVXString("Compute shortest paths"));

  for (unsigned p : s.sources.ids()) s.push(0.0f, p);
  const uint32_t settledStamp = s.gen + 1;
  const std::size_t numWeightTriangles = costs.numWeightTriangles;
  // Where both sides of an edge cost the same, a regular half-edge entering v offers exactly what
  // its twin leaving v offers (same neighbour, cost and predecessor), so only the twin is costed.
  const bool sidesAgree = costs.mode == EdgeLength || (costs.mode == DihedralWeight && !costs.weights);

  // With stopAtFirstTarget: the distance of the first target settled; points as near are still
  // settled, since a target behind a zero-cost step can be as near and have a lower id.
  float firstTarget = FLT_MAX;
  bool targetSeen = false;
  while (!s.heap.empty() && (remaining > 0 || s.exhaustive)) {
    std::pop_heap(s.heap.begin(), s.heap.end(), std::greater<>());
    const auto [d, v] = s.heap.back();
    s.heap.pop_back();
    Storage::Node& nv = s.nodes[v];
    // An outdated entry: the point was already taken with a smaller distance.
    if (nv.stamp == settledStamp) continue;
    if (targetSeen && d > firstTarget) break;
    if (observer && observer->stopBefore(d)) break;
    // The first entry taken for a point carries its smallest candidate: that is its distance.
    nv.stamp = settledStamp;
    nv.best = d;
    if (s.targets.contains(v)) {
      // The node is stamped and has its distance before the observer is told, so settled(v) and
      // distance(v) already answer for it.
      if (observer) observer->targetSettled(v, d);
      --remaining;
      if (!UnwrapProgressReporter::incProgress(reporter, 1)) return false;
      if (s.stopAtFirstTarget && !targetSeen) {
        targetSeen = true;
        firstTarget = d;
      }
    }

    if (costs.mode == StraightnessBlend) {
      // Only the straightest continuations of the arriving edge are offered.
      const unsigned arriving = m.findEdge(v, nv.pred);
      if (arriving == kInvalidId) continue;
      const float total = computeRingAngles(m, arriving, false, s.angles, s.ring);
      if (total == 0.0f) continue;
      computeTurnScores(m, arriving, s.angles, total * 0.5f, costs.dihedral, s.scores);
      if (s.scores.empty()) continue;
    }

    for (unsigned b : m.backRefs(v)) {
      // A boundary edge has a half-edge on one side only. If it enters v, no half-edge leaving v
      // names that neighbour, so the entering side has to be tried as well.
      for (int side = 0; side < 2; ++side) {
        // The half-edge leaving v, then the one of the same triangle entering v.
        const unsigned h = side == 0 ? b : IRawMesh::prevEdge(b);
        if (!allowed(h)) continue;
        const unsigned u = side == 0 ? m.edgeEnd(b) : m.edgeStart(h);
        if (side == 1 && sidesAgree) {
          // The twin leaves v and gets its own turn in this loop. If the filter refuses the twin,
          // h is the only way to offer this edge and must be costed here.
          const unsigned twin = m.neighbor(h);
          if (IRawMesh::regularNeighbor(twin) && allowed(twin)) continue;
        }
        float candidate;
        switch (costs.mode) {
          case EdgeLength:
            candidate = d + m.edgeVector(h).length();
            break;
          case StraightnessBlend: {
            const float* score = findEdgeValue(s.scores, h);
            if (!score) continue;
            // Turning weighs far more than length: a half-edge of length 2 with score 0.5 adds 0.2
            // + 0.45 = 0.65.
            candidate = d + (0.1f * m.edgeVector(h).length() + 0.9f * *score);
            break;
          }
          case DihedralWeight:
            if (costs.weights) {
              const std::size_t t = h / 3;
              // A weight of FLT_MAX acts as a wall: the candidate is then not below the FLT_MAX an
              // unreached point starts with, so it is never accepted.
              const double w = t < numWeightTriangles ? costs.weights[3 * t + h % 3] : double(FLT_MAX);
              candidate = static_cast<float>(double(d) + w);
            } else {
              candidate = d + edgeWeight(m, h);
            }
            break;
          default:
            return false;
        }
        Storage::Node& nu = s.touch(u);
        if (nu.stamp == settledStamp) continue;
        // A candidate within 0.01 above the best one still takes over the predecessor; only a
        // smaller one enters the queue (a larger entry would be skipped when taken).
        if (nu.best + 0.01f > candidate) {
          // With a best of 1.0, a candidate of 1.005 changes only the predecessor, while 1.02
          // changes nothing. The stored distance and the predecessor can therefore stem from
          // different neighbours.
          nu.pred = v;
          // The label moves together with the distance and not with the predecessor, so a near tie
          // that takes over only the predecessor leaves the label alone.
          if (candidate < nu.best) {
            nu.best = candidate;
            // A source is settled at 0 from itself and keeps its own label.
            if (s.labelled && !s.sources.contains(u)) s.labels[u] = s.labels[v];
            s.push(candidate, u);
          }
        }
      }
    }
  }
  UnwrapProgressReporter::endProgress(reporter);
  return true;
}

// An unsettled point answers with its best candidate plus 0.01, so 2.5 reads as 2.51. A point that
// was touched but never accepted a candidate still reads FLT_MAX, because adding 0.01 to that
// rounds away. Use settled to tell final distances from provisional ones.
float PathSearch::distance(unsigned p) const {
  const Storage& s = *m_storage;
  if (p >= s.nodes.size() || s.nodes[p].stamp < s.gen) return FLT_MAX;
  const Storage::Node& node = s.nodes[p];
  return node.stamp == s.gen + 1 ? node.best : node.best + 0.01f;
}

bool PathSearch::settled(unsigned p) const {
  const Storage& s = *m_storage;
  return p < s.nodes.size() && s.nodes[p].stamp == s.gen + 1;
}

unsigned PathSearch::predecessor(unsigned p) const {
  const Storage& s = *m_storage;
  if (p >= s.nodes.size() || s.nodes[p].stamp < s.gen) return kInvalidId;
  return s.nodes[p].pred;
}

bool PathSearch::isSource(unsigned p) const { return m_storage->sources.contains(p); }
bool PathSearch::isTarget(unsigned p) const { return m_storage->targets.contains(p); }

const std::vector<unsigned>& PathSearch::touched() const { return m_storage->touched; }

bool PathSearch::traceToSources(unsigned p, std::vector<unsigned>& path, const EdgeFilter& allowed) const {
  return tracePath(
      m_mesh, p, path, [this](unsigned q) { return predecessor(q); },
      [this](unsigned q) { return isSource(q); }, allowed);
}

MarksLease::MarksLease() : m_marks(PerThreadPool<IdMarks>::acquire()) {}
MarksLease::~MarksLease() {
  // The marks go back to the pool empty, so that the next lease does not start with these ids.
  m_marks->clear();
  PerThreadPool<IdMarks>::release(m_marks);
}

// Prefers the raw mesh behind mesh and falls back to mesh itself if that is an array container;
// null means neither. keep shares ownership of the raw mesh, so the caller must hold it for as
// long as the pointer is used.
ArrayContainer* arrayContainer(const IRawMesh& mesh, std::shared_ptr<orb::geometry::RawMesh>& keep) {
  keep = mesh.rawMesh();
  if (keep) return keep.get();
  return dynamic_cast<ArrayContainer*>(const_cast<IRawMesh*>(&mesh));
}

namespace {
// Returns the array only if type, component count and length all fit, so callers can index it for
// the whole element range without further checks. Any mismatch gives null, the same as a missing
// array.
RawDataArray* findArray(const IRawMesh& mesh, const ArrayID& id, ArrayMemBase::ComponentType type,
                        unsigned numComponents, std::size_t elements) {
  if (id.uuid.isNull()) return nullptr;
  std::shared_ptr<orb::geometry::RawMesh> keep;
  ArrayContainer* c = arrayContainer(mesh, keep);
  RawDataArray* a = c ? c->getRawDataArray(id.uuid) : nullptr;
  if (!a || a->componentType() != type || a->numComponents() != numComponents || a->numElements() < elements)
    return nullptr;
  return a;
}
}  // namespace

RawDataArray* pointFloatArray(const IRawMesh& mesh, const ArrayID& id) {
  return findArray(mesh, id, ArrayMemBase::Float, 1, mesh.pointSlots());
}

RawDataArray* pointIdArray(const IRawMesh& mesh, const ArrayID& id) {
  RawDataArray* a = findArray(mesh, id, ArrayMemBase::UnsignedId, 1, mesh.pointSlots());
  // Ids may be stored under either of two unsigned component types; the id type is tried first.
  return a ? a : findArray(mesh, id, ArrayMemBase::UnsignedValue, 1, mesh.pointSlots());
}

// One element of three components per triangle slot puts the value of half-edge h at flat index h.
// Any componentSize other than that of double asks for float.
RawDataArray* triangleArray3(const IRawMesh& mesh, const ArrayID& id, unsigned componentSize) {
  const ArrayMemBase::ComponentType type =
      componentSize == sizeof(double) ? ArrayMemBase::Double : ArrayMemBase::Float;
  return findArray(mesh, id, type, 3, mesh.triangleSlots());
}

// Looks for the two edges at p with the smallest summed weight, as the largest 1 / sum: weights
// 0.5 and 1.5 give 0.5, while 0.25 and 0.25 give 2. best carries over from point to point, and the
// strict comparison keeps the earlier pair on a tie. weights is scratch space, reused between
// calls.
void sphereOpeningAt(const IRawMesh& m, unsigned p, SphereOpening& best, std::vector<float>& weights) {
  const orb::geometry::IdSpan corners = m.backRefs(p);
  weights.resize(corners.length());
  for (std::size_t i = 0; i < corners.length(); ++i) weights[i] = edgeWeight(m, corners[i]);
  for (std::size_t i = 0; i < corners.length(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const float w = 1.0f / (weights[i] + weights[j]);
      if (w > best.value) {
        best.value = w;
        best.first = corners[i];
        best.second = corners[j];
      }
    }
}

}  // namespace detail

using detail::kInvalidId;

// ---- exported and internal entry points -------------------------------------------------------

float computeEdgeWeight(std::shared_ptr<IRawMesh> mesh, const unsigned int& halfEdge) {
  if (!mesh) return FLT_MAX;
  return detail::edgeWeight(*mesh, halfEdge);
}

float computeGeodesicDistance(std::shared_ptr<IRawMesh> mesh, unsigned int source, unsigned int target) {
  if (!mesh || !mesh->isValidPoint(source) || !mesh->isValidPoint(target)) return FLT_MAX;
  if (source == target) return 0.0f;
  detail::PathSearch search(*mesh);
  search.addSource(source);
  search.addTarget(target);
  detail::CostModel costs;
  search.run(costs, detail::EdgeFilter{nullptr, true}, nullptr);
  // The search can run dry before it reaches the target. Only a settled distance is final, so
  // anything else is reported as FLT_MAX.
  return search.settled(target) ? search.distance(target) : FLT_MAX;
}

const ArrayContainer::ArrayID computeGeodesicValues(std::shared_ptr<IRawMesh> mesh, unsigned int source) {
  if (!mesh) return {};
  std::shared_ptr<orb::geometry::RawMesh> keep;
  ArrayContainer* container = detail::arrayContainer(*mesh, keep);
  if (!container) return {};
  ArrayContainer::ArrayID id;
  RawDataArray* array =
      container->createArray(ArrayMemBase::Float, 1, nullptr, ArrayContainer::ArrayID(), &id);
  if (!array) return {};
  container->connectToPoints(array);
  float* values = array->data<float>();
  const std::size_t n = array->numElements();
  for (unsigned p : mesh->points())
    if (p < n) values[p] = FLT_MAX;
  // An invalid source still returns the new array, with the mesh's points at FLT_MAX. An empty id
  // is kept for the case where no array could be made.
  if (!mesh->isValidPoint(source) || source >= n) return id;
  detail::PathSearch search(*mesh);
  search.addSource(source);
  // There are no targets here, so without this flag the search would stop before its first step.
  search.setExhaustive(true);
  search.run(detail::CostModel{}, detail::EdgeFilter{nullptr, true}, nullptr);
  for (unsigned p : search.touched())
    if (p < n && search.settled(p)) values[p] = search.distance(p);
  return id;
}

void findSphereOpening(std::shared_ptr<IRawMesh> mesh, std::vector<unsigned int>& out) {
  detail::SphereOpening best;
  if (mesh) {
    std::vector<float> weights;
    // Boundary edges weigh 0 and would win over interior pairs, so points on the boundary are left
    // out.
    for (unsigned p : mesh->points())
      if (!mesh->boundaryPoint(p)) detail::sphereOpeningAt(*mesh, p, best, weights);
  }
  // Two ids are appended in any case. Without a mesh or a better pair they are the initial values
  // of SphereOpening.
  out.push_back(best.first);
  out.push_back(best.second);
}

void computeDihedralAngles(std::shared_ptr<IRawMesh> mesh, const ArrayID& dihedral) {
  if (!mesh) return;
  const IRawMesh& m = *mesh;
  RawDataArray* array = detail::triangleArray3(m, dihedral, sizeof(float));
  if (!array) return;
  float* out = array->data<float>();
  // Edges skipped below, such as boundary edges and those next to invalid triangles, keep this 0,
  // which matches what dihedralAngle returns for them.
  std::fill(out, out + std::size_t(array->numElements()) * 3, 0.0f);
  // Unit normals once per triangle; each regular edge is measured once and written to both sides.
  const unsigned slots = m.triangleSlots();
  std::vector<detail::DihedralNormal> normals(slots);
  for (unsigned t = 0; t < slots; ++t) normals[t] = detail::dihedralNormal(m, t);
  for (unsigned t = 0; t < slots; ++t) {
    if (!normals[t].valid) continue;
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned h = 3 * t + c;
      const unsigned g = m.neighbor(h);
      // The side with the lower id does the work: for the pair 2 and 9, h = 2 writes both entries
      // and h = 9 is skipped.
      if (!IRawMesh::regularNeighbor(g) || g < h) continue;
      const detail::DihedralNormal& other = normals[g / 3];
      if (!other.valid) continue;
      const float a = std::acos(detail::clampUnit(normals[t].unit.dot(other.unit)));
      out[h] = a;
      out[g] = a;
    }
  }
}

// The arrays are checked before anything is written, so a missing or misfitting one returns false
// with dist and pred unchanged. A null dihedral or weights id is allowed and means that the values
// are measured from the mesh.
bool computeShortestPaths(std::shared_ptr<IRawMesh> mesh, const std::set<unsigned int>& sources,
                          const std::set<unsigned int>& targets, EdgeWeightFunction mode, const ArrayID& dist,
                          const ArrayID& pred, const ArrayID& dihedral, const BitField& allowed,
                          const ArrayID& weights, std::shared_ptr<UnwrapProgressReporter> reporter) {
  if (!mesh) return false;
  const IRawMesh& m = *mesh;
  RawDataArray* distArray = detail::pointFloatArray(m, dist);
  RawDataArray* predArray = detail::pointIdArray(m, pred);
  if (!distArray || !predArray) return false;
  detail::CostModel costs;
  costs.mode = mode;
  if (mode == StraightnessBlend && !dihedral.uuid.isNull()) {
    RawDataArray* a = detail::triangleArray3(m, dihedral, sizeof(float));
    if (!a) return false;
    costs.dihedral.values = a->data<float>();
    costs.dihedral.numTriangles = a->numElements();
  }
  if (mode == DihedralWeight && !weights.uuid.isNull()) {
    RawDataArray* a = detail::triangleArray3(m, weights, sizeof(double));
    if (!a) return false;
    costs.weights = a->data<double>();
    costs.numWeightTriangles = a->numElements();
  }
  float* distances = distArray->data<float>();
  unsigned* predecessors = predArray->data<unsigned>();

  detail::PathSearch search(m);
  for (unsigned p : sources) {
    search.addSource(p);
    // The seed comes from the caller's pred array, so it has to be read before the loop below
    // clears that array.
    if (p < m.pointSlots()) search.setPredecessor(p, predecessors[p]);
  }
  for (unsigned p : targets) search.addTarget(p);
  // Every point starts unreached; predecessors other than the sources' seeds are cleared so that
  // no point keeps one from an earlier search.
  for (unsigned p : m.points()) {
    distances[p] = FLT_MAX;
    if (!search.isSource(p)) predecessors[p] = kInvalidId;
  }
  const bool ok = search.run(costs, detail::EdgeFilter{&allowed, false}, reporter);
  // This copy also happens after a run that returned false. Touched points that were not settled
  // get their provisional distance, 0.01 above the best candidate.
  for (unsigned p : search.touched()) {
    distances[p] = search.distance(p);
    predecessors[p] = search.predecessor(p);
  }
  return ok;
}

// Follows the predecessors stored in pred, as computeShortestPaths leaves them, until a point set
// in targets. Without a mesh, a valid p or a fitting array, path stays as it was.
void tracePathToTargets(std::shared_ptr<IRawMesh> mesh, unsigned int p, std::vector<unsigned int>& path,
                        const BitField& targets, const ArrayID& pred, const BitField& allowed) {
  if (!mesh || p >= mesh->pointSlots()) return;
  RawDataArray* predArray = detail::pointIdArray(*mesh, pred);
  if (!predArray) return;
  const unsigned* predecessors = predArray->data<unsigned>();
  detail::tracePath(
      *mesh, p, path, [&](unsigned q) { return predecessors[q]; },
      [&](unsigned q) { return targets.test(q); }, detail::EdgeFilter{&allowed, false});
}

// ---- map forms of the ring steps ----------------------------------------------------------------

namespace {
void toMap(const detail::EdgeValues& values, std::map<unsigned, float>& out, bool overwrite) {
  for (const auto& [h, v] : values) {
    if (overwrite)
      out[h] = v;
    else
      out.emplace(h, v);
  }
}
// A missing or misfitting array leaves the source at its defaults and is not an error here,
// whereas computeShortestPaths fails on a given array that does not fit.
detail::DihedralSource dihedralSource(const IRawMesh& m, const ArrayID& dihedral) {
  detail::DihedralSource source;
  if (RawDataArray* a = detail::triangleArray3(m, dihedral, sizeof(float))) {
    source.values = a->data<float>();
    source.numTriangles = a->numElements();
  }
  return source;
}
}  // namespace

bool collectEdgeRing(std::shared_ptr<IRawMesh> mesh, std::vector<unsigned int>& ring, unsigned int e,
                     bool atEnd) {
  if (!mesh) return false;
  return detail::collectEdgeRing(*mesh, ring, e, atEnd);
}

float computeVertexAngleSum(std::shared_ptr<IRawMesh> mesh, unsigned int z,
                            const std::vector<unsigned int>& ring, std::map<unsigned int, float>& angles) {
  if (!mesh) return 0.0f;
  detail::EdgeValues values;
  const float total = detail::computeVertexAngleSum(*mesh, z, ring, values);
  if (!values.empty()) {
    // Entries already in the map are kept by toMap, so the start of the ring is set to 0 by hand.
    // When no angles were found, the map is not touched.
    angles[ring[0]] = 0.0f;
    toMap(values, angles, false);
  }
  return total;
}

float computeRingAngles(std::shared_ptr<IRawMesh> mesh, unsigned int e, bool atEnd,
                        std::map<unsigned int, float>& angles) {
  if (!mesh) return 0.0f;
  std::vector<unsigned> ring;
  if (!detail::collectEdgeRing(*mesh, ring, e, atEnd)) return 0.0f;
  return computeVertexAngleSum(mesh, atEnd ? mesh->edgeEnd(e) : mesh->edgeStart(e), ring, angles);
}

void computeTurnScores(std::shared_ptr<IRawMesh> mesh, unsigned int e,
                       const std::map<unsigned int, float>& angles, float half, const ArrayID& dihedral,
                       std::map<unsigned int, float>& scores) {
  if (!mesh) return;
  const detail::DihedralSource source = dihedralSource(*mesh, dihedral);
  const float in = source(*mesh, e);
  for (const auto& [h, angle] : angles) scores[h] = detail::turnScore(*mesh, in, h, angle, half, source);
  float lowest = FLT_MAX;
  // The minimum runs over the whole map, so entries that were in scores before the call take part
  // and are shifted too. Only an empty map gives the same result as the vector form.
  for (const auto& entry : scores) lowest = std::min(lowest, entry.second);
  for (auto& entry : scores) entry.second -= lowest;
}

bool computeStraightContinuationScores(std::shared_ptr<IRawMesh> mesh, unsigned int e,
                                       std::map<unsigned int, float>& scores, const ArrayID& dihedral,
                                       bool atEnd) {
  if (!mesh) return false;
  std::map<unsigned, float> angles;
  const float total = computeRingAngles(mesh, e, atEnd, angles);
  // A total of 0 means that the ring was incomplete or its angles could not be measured. scores is
  // then left unchanged.
  if (total == 0.0f) return false;
  computeTurnScores(mesh, e, angles, total * 0.5f, dihedral, scores);
  return true;
}

}  // namespace orbRawMeshTools
