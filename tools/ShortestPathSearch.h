#pragma once

// Library-internal part of the shortest-path machinery: the steps that the geodesic, cut-path,
// edge-joining, homotopy and edge-loop functions call, and the reusable search that they share.
// Not installed; the functions are visible to the library's own tests.

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "orbuv/Export.h"
#include "orbuv/tools/ShortestPaths.h"
#include "polykit/ArrayContainer.h"
#include "polykit/BitField.h"
#include "polykit/RawMesh.h"

namespace orb::uv {
class UnwrapProgressReporter;
}

namespace orbRawMeshTools {

using ArrayID = orb::geometry::ArrayContainer::ArrayID;

// Fills the per-triangle array of three floats (entry [t][c] for half-edge 3t + c) with the angle in
// radians between the unit normals of the two triangles of every regular edge (0 flat, pi folded
// back). Entries of boundary and non-manifold half-edges and of degenerate or removed triangles are
// 0. Nothing happens when the identity names no float array of three components per triangle.
ORBUV_API void computeDihedralAngles(std::shared_ptr<orb::geometry::IRawMesh> mesh, const ArrayID& dihedral);

// Multi-source shortest paths over the points, stepping along allowed half-edges in either
// direction, until every target is settled or nothing more can be reached.
//  - dist (float per point): every valid point is set to FLT_MAX first; afterwards it holds the
//    distance of every settled point (a point reached but not settled when the search stops holds
//    its best candidate + 0.01).
//  - pred (unsigned per point): the sources keep the predecessors the caller seeded (the arriving
//    direction of StraightnessBlend); every other valid point is reset to 0xFFFFFFFF and receives
//    the point it was reached from: the last candidate within 0.01 of its best one.
//  - dihedral: the dihedral-angle array (StraightnessBlend only, may be null otherwise).
//  - weights (three doubles per triangle): DihedralWeight costs; null: computeEdgeWeight.
//  - reporter (may be null): range = number of targets, one step per settled target.
// Returns false when the reporter reports cancellation (the report is left open), for a mode other
// than 0, 1 and 2 (as soon as the first allowed half-edge is costed) and when a non-null identity
// names no array of the stated shape; the arrays then hold the partial search.
ORBUV_API bool computeShortestPaths(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                                    const std::set<unsigned int>& sources,
                                    const std::set<unsigned int>& targets, EdgeWeightFunction mode,
                                    const ArrayID& dist, const ArrayID& pred, const ArrayID& dihedral,
                                    const orb::geometry::BitField& allowed, const ArrayID& weights,
                                    std::shared_ptr<orb::uv::UnwrapProgressReporter> reporter);

// Appends the half-edges from point p back along the predecessors until a target point is reached:
// each step is an allowed half-edge between the point and its predecessor (one from the point if
// allowed, else one towards it). Stops without reaching a target when a point has no predecessor or
// no allowed half-edge joins it to its predecessor. Nothing is added when p is a target.
ORBUV_API void tracePathToTargets(std::shared_ptr<orb::geometry::IRawMesh> mesh, unsigned int p,
                                  std::vector<unsigned int>& path, const orb::geometry::BitField& targets,
                                  const ArrayID& pred, const orb::geometry::BitField& allowed);

// The half-edges around the end point of e (atEnd) or its start point, in one rotational order
// starting with e: first walking away from e's far point one way, then the other way; where the fan
// is open, the boundary half-edge entering the centre stands for the missing side. True when every
// half-edge leaving the centre is in the ring.
ORBUV_API bool collectEdgeRing(std::shared_ptr<orb::geometry::IRawMesh> mesh, std::vector<unsigned int>& ring,
                               unsigned int e, bool atEnd);
// Cumulative turning angle of each ring half-edge from ring[0] about the point normal of centre z
// (inserted unless present); returns the full turn (2 pi around a flat interior point), 0 when z has
// no usable normal.
ORBUV_API float computeVertexAngleSum(std::shared_ptr<orb::geometry::IRawMesh> mesh, unsigned int z,
                                      const std::vector<unsigned int>& ring,
                                      std::map<unsigned int, float>& angles);
// The ring angles around the end (atEnd) or start point of e; 0 when the ring does not close.
ORBUV_API float computeRingAngles(std::shared_ptr<orb::geometry::IRawMesh> mesh, unsigned int e, bool atEnd,
                                  std::map<unsigned int, float>& angles);
// scores[h] = 10 |dihedral(e) - dihedral(h)| + |angle(h) - half| for every angle entry, then lowered by
// the smallest score so the best continuation scores 0.
ORBUV_API void computeTurnScores(std::shared_ptr<orb::geometry::IRawMesh> mesh, unsigned int e,
                                 const std::map<unsigned int, float>& angles, float half,
                                 const ArrayID& dihedral, std::map<unsigned int, float>& scores);
// How straight each half-edge around the end (atEnd) or start point of e continues e (0 = best).
// False, with the scores unchanged, when the ring angles are 0.
ORBUV_API bool computeStraightContinuationScores(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                                                 unsigned int e, std::map<unsigned int, float>& scores,
                                                 const ArrayID& dihedral, bool atEnd);

namespace detail {

using orb::geometry::kInvalidId;

// A set of ids over a bit set that is cleared again by visiting only the ids put in, so that
// filling and clearing cost what was inserted, not the id range. The bits grow on demand.
class IdMarks {
 public:
  // Makes ids below n usable (the set must be empty).
  void prepare(std::size_t n) {
    if (m_bits.size() < n) m_bits.resize(n);
  }
  // False when the id was in already or is out of range.
  bool insert(unsigned i) {
    if (i >= m_bits.size() || !m_bits.testAndSet(i)) return false;
    m_ids.push_back(i);
    return true;
  }
  bool contains(unsigned i) const { return m_bits.test(i); }
  // Takes an id out again (it stays listed; clearing it later is harmless). False when absent.
  bool erase(unsigned i) {
    if (!m_bits.test(i)) return false;
    m_bits.unset(i);
    return true;
  }
  // The number of insertions since the last clear.
  std::size_t size() const { return m_ids.size(); }
  bool empty() const { return m_ids.empty(); }
  const std::vector<unsigned>& ids() const { return m_ids; }
  const orb::geometry::BitField& bits() const { return m_bits; }
  void clear() {
    for (unsigned i : m_ids) m_bits.unset(i);
    m_ids.clear();
  }

 private:
  orb::geometry::BitField m_bits;
  std::vector<unsigned> m_ids;
};

// Which half-edges a search may step along: all, or those whose bit is set.
struct EdgeFilter {
  const orb::geometry::BitField* bits = nullptr;
  bool all = false;
  bool operator()(unsigned h) const { return all || (bits && bits->test(h)); }
};

// Dihedral angle of a half-edge: from a dihedral-angle array when one is given (0 beyond it), else
// computed from the mesh exactly as computeDihedralAngles would store it.
struct DihedralSource {
  const float* values = nullptr;
  std::size_t numTriangles = 0;
  float operator()(const orb::geometry::IRawMesh& mesh, unsigned h) const;
};
// computeEdgeWeight on a plain mesh reference.
float edgeWeight(const orb::geometry::IRawMesh& mesh, unsigned halfEdge);
// The value computeDihedralAngles stores for half-edge h.
float dihedralAngle(const orb::geometry::IRawMesh& mesh, unsigned h);

// Edge costs of a search.
struct CostModel {
  EdgeWeightFunction mode = EdgeLength;
  DihedralSource dihedral;          // StraightnessBlend
  const double* weights = nullptr;  // DihedralWeight: three per triangle; null: computeEdgeWeight
  std::size_t numWeightTriangles = 0;
};

// Half-edge -> value entries sorted by half-edge id (the flat form of the angle and score maps).
using EdgeValues = std::vector<std::pair<unsigned, float>>;

// The ring, angle and score steps on plain arguments (the map forms above wrap these).
bool collectEdgeRing(const orb::geometry::IRawMesh& mesh, std::vector<unsigned>& ring, unsigned e,
                     bool atEnd);
float computeVertexAngleSum(const orb::geometry::IRawMesh& mesh, unsigned z,
                            const std::vector<unsigned>& ring, EdgeValues& angles);
float computeRingAngles(const orb::geometry::IRawMesh& mesh, unsigned e, bool atEnd, EdgeValues& angles,
                        std::vector<unsigned>& ring);
void computeTurnScores(const orb::geometry::IRawMesh& mesh, unsigned e, const EdgeValues& angles, float half,
                       const DihedralSource& dihedral, EdgeValues& scores);
// The score of ring half-edge h at the given angle before the best score is subtracted.
float turnScore(const orb::geometry::IRawMesh& mesh, float dihedralIn, unsigned h, float angle, float half,
                const DihedralSource& dihedral);
// Value of h in sorted entries; null when absent.
const float* findEdgeValue(const EdgeValues& values, unsigned h);

// The multi-source search of computeShortestPaths on storage that is reused from search to search
// and reset in the time of what the previous search touched, so that many searches over small parts
// of a large mesh cost their own size. Distances and predecessors live in the search; callers copy
// them into named arrays where they need them. One search object per thread at a time; the storage
// comes from a per-thread pool (a nested search gets storage of its own).
class ORBUV_API PathSearch {
 public:
  explicit PathSearch(const orb::geometry::IRawMesh& mesh);
  ~PathSearch();
  PathSearch(const PathSearch&) = delete;
  PathSearch& operator=(const PathSearch&) = delete;

  // Forgets the previous search: every distance FLT_MAX, every predecessor none, no sources and no
  // targets.
  void reset();
  // Seeds a predecessor (the arriving direction of a source in StraightnessBlend).
  void setPredecessor(unsigned p, unsigned q);
  // Ids beyond the point slots are ignored as sources and count as unreachable targets.
  void addSource(unsigned p);
  void addTarget(unsigned p);
  std::size_t numTargets() const;
  // Without targets the search stops at once; exhaustive searches run until nothing more can be
  // reached.
  void setExhaustive(bool all);
  // Stops once the nearest targets are settled: after the first target, only points as near as it
  // are settled still, so every target at that distance (the lowest id among them included, also
  // one behind a zero-cost step) is settled; for callers that only want the nearest one.
  void setStopAtFirstTarget(bool stop);
  // Labels p (a source); every point then carries the label of the source whose candidate gave its
  // distance (none for points not reached). Labels are off until the first is set.
  void setLabel(unsigned p, unsigned label);
  unsigned label(unsigned p) const;

  // Lets a caller end a search once the rest cannot change what it needs.
  class Observer {
   public:
    virtual ~Observer() = default;
    // Asked before the next point is settled at distance d (never decreasing); true ends the search.
    virtual bool stopBefore(float d) = 0;
    // A target was settled at distance d.
    virtual void targetSettled(unsigned p, float d) = 0;
  };

  // Runs the search (the algorithm of computeShortestPaths). False when cancelled or for an unknown
  // mode; the state then holds the partial search.
  bool run(const CostModel& costs, const EdgeFilter& allowed,
           const std::shared_ptr<orb::uv::UnwrapProgressReporter>& reporter, Observer* observer = nullptr);

  // FLT_MAX for points not reached; the best candidate + 0.01 for points reached but not settled.
  float distance(unsigned p) const;
  // Whether p was settled (its distance is final).
  bool settled(unsigned p) const;
  unsigned predecessor(unsigned p) const;
  bool isSource(unsigned p) const;
  bool isTarget(unsigned p) const;
  // Points whose distance or predecessor this search (or its seeding) set, without repetition.
  const std::vector<unsigned>& touched() const;
  // Appends the trace from p back to the sources along allowed half-edges (tracePathToTargets with
  // the sources as targets); false when it stopped before reaching a source.
  bool traceToSources(unsigned p, std::vector<unsigned>& path, const EdgeFilter& allowed) const;

  struct Storage;

 private:
  const orb::geometry::IRawMesh& m_mesh;
  Storage* m_storage;
};

// The trace of tracePathToTargets over any predecessor and target look-ups. Returns whether a
// target was reached (also when p is one).
template <class Pred, class IsTarget>
bool tracePath(const orb::geometry::IRawMesh& mesh, unsigned p, std::vector<unsigned>& path, Pred&& pred,
               IsTarget&& isTarget, const EdgeFilter& allowed) {
  if (isTarget(p)) return true;
  // A simple path visits each point once: a longer walk means the predecessors form a cycle.
  const unsigned slots = mesh.pointSlots();
  for (unsigned steps = 0; steps < slots; ++steps) {
    const unsigned b = pred(p);
    if (b == kInvalidId || b >= slots) return false;
    unsigned step = kInvalidId;
    for (unsigned h : mesh.backRefs(p))
      if (mesh.edgeEnd(h) == b && allowed(h)) {
        step = h;
        break;
      }
    if (step == kInvalidId)
      for (unsigned h : mesh.backRefs(b))
        if (mesh.edgeEnd(h) == p && allowed(h)) {
          step = h;
          break;
        }
    if (step == kInvalidId) return false;
    path.push_back(step);
    p = b;
    if (isTarget(p)) return true;
  }
  return false;
}

// The best sphere opening found so far: 1 / (summed weight) of two half-edges leaving one point.
struct SphereOpening {
  float value = 0.0f;
  unsigned first = kInvalidId;
  unsigned second = kInvalidId;
};
// Offers every pair of half-edges leaving p (weights by computeEdgeWeight, once per half-edge); a
// pair replaces the best only when strictly better. weights is scratch.
void sphereOpeningAt(const orb::geometry::IRawMesh& mesh, unsigned p, SphereOpening& best,
                     std::vector<float>& weights);

// Per-thread pools of scratch storage: work on one thread reuses the storage of the previous piece
// of work (sized for the largest mesh seen), nested work takes another.
template <class T>
class PerThreadPool {
 public:
  static T* acquire() {
    std::vector<std::unique_ptr<T>>& free = freeList();
    if (free.empty()) return new T();
    T* t = free.back().release();
    free.pop_back();
    return t;
  }
  static void release(T* t) {
    std::vector<std::unique_ptr<T>>& free = freeList();
    if (free.size() < kKept)
      free.emplace_back(t);
    else
      delete t;
  }

 private:
  static constexpr std::size_t kKept = 2;
  static std::vector<std::unique_ptr<T>>& freeList() {
    thread_local std::vector<std::unique_ptr<T>> list;
    return list;
  }
};

// Set of ids from a per-thread pool of IdMarks, returned when the lease ends.
class ORBUV_API MarksLease {
 public:
  MarksLease();
  ~MarksLease();
  MarksLease(const MarksLease&) = delete;
  MarksLease& operator=(const MarksLease&) = delete;
  IdMarks& operator*() const { return *m_marks; }
  IdMarks* operator->() const { return m_marks; }

 private:
  IdMarks* m_marks;
};

// The float array of one component per point, the unsigned array per point, or the array of three
// components of the given type per triangle behind an identity; null when the identity is null,
// names no array or the array has the wrong shape or too few elements for the mesh.
orb::geometry::RawDataArray* pointFloatArray(const orb::geometry::IRawMesh& mesh, const ArrayID& id);
orb::geometry::RawDataArray* pointIdArray(const orb::geometry::IRawMesh& mesh, const ArrayID& id);
orb::geometry::RawDataArray* triangleArray3(const orb::geometry::IRawMesh& mesh, const ArrayID& id,
                                            unsigned componentSize);
// The named-array container of the mesh (null when there is none); keep holds it alive.
orb::geometry::ArrayContainer* arrayContainer(const orb::geometry::IRawMesh& mesh,
                                              std::shared_ptr<orb::geometry::RawMesh>& keep);

}  // namespace detail

}  // namespace orbRawMeshTools
