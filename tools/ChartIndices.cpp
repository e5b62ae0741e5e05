#include "orbuv/tools/ChartIndices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "orbuv/tools/MeshMeasures.h"
#include "polykit/BitField.h"
#include "tools/ChartIndicesDetail.h"
#include "tools/MeshMeasuresDetail.h"

namespace orbRawMeshTools {

using detail::cornerTexCoordId;
using detail::texCoordById;
using orb::geometry::ArrayContainer;
using orb::geometry::ArrayMemBase;
using orb::geometry::BitField;
using orb::geometry::IRawMesh;
using orb::geometry::RawDataArray;
using orb::math::Vec2;

namespace {

// UV equality: float squared distance at most 2^-46.
constexpr float kUVEqualSq = 1.4210855e-14f;

const ArrayContainer* containerOf(const IRawMesh& mesh, std::shared_ptr<orb::geometry::RawMesh>& keep) {
  keep = mesh.rawMesh();
  if (keep) return keep.get();
  return dynamic_cast<const ArrayContainer*>(&mesh);
}

// The split-index array as a plain data array, or null (ok false) when a non-null id names no
// per-triangle array of at least three 32-bit integer components.
RawDataArray* findSplitArray(const IRawMesh& mesh, const ArrayContainer::ArrayID& id, bool& ok,
                             std::shared_ptr<orb::geometry::RawMesh>& keep) {
  ok = true;
  if (id.uuid.isNull()) return nullptr;
  ok = false;
  const ArrayContainer* c = containerOf(mesh, keep);
  if (!c) return nullptr;
  RawDataArray* a = c->getRawDataArray(id.uuid);
  if (!a) return nullptr;
  if (a->numComponents() < 3 || a->componentSize() != sizeof(unsigned) ||
      a->componentType() == ArrayMemBase::Float || a->numElements() < mesh.triangleSlots())
    return nullptr;
  ok = true;
  return a;
}

}  // namespace

namespace detail {
SplitIndexView resolveSplitIndices(const IRawMesh& mesh, const ArrayContainer::ArrayID& id, bool& ok) {
  std::shared_ptr<orb::geometry::RawMesh> keep;
  SplitIndexView v;
  RawDataArray* a = findSplitArray(mesh, id, ok, keep);
  if (a) {
    v.data = a->data<unsigned>();
    v.stride = a->numComponents();
    v.numTriangles = a->numElements();
  }
  return v;
}
}  // namespace detail

namespace {

// Points with more corners than this get an index of their corners for repeated expansions.
constexpr unsigned kIndexedValence = 32;

// The corners of one high-valence point that were still without chart when the index was built,
// grouped for the expansions after the first one: by split index (a reference UV with a non-finite
// coordinate joins every corner with the reference split index) and, for corners with a finite UV,
// by split index and UV cell of side 2^-21, four times the largest UV distance that still counts as
// equal, so that every corner equal to a reference UV lies in the reference's cell or a neighbour.
// Entries are positions in the point's backRefs list; corners that got a chart meanwhile are dropped
// when a list is scanned.
class CornerIndex {
 public:
  struct CellKey {
    unsigned split;
    std::int64_t cx, cy;
    bool operator==(const CellKey& o) const { return split == o.split && cx == o.cx && cy == o.cy; }
  };
  struct CellHash {
    static std::uint64_t mix(std::uint64_t x) {  // splitmix64 finaliser
      x ^= x >> 30;
      x *= 0xBF58476D1CE4E5B9ull;
      x ^= x >> 27;
      x *= 0x94D049BB133111EBull;
      return x ^ (x >> 31);
    }
    std::size_t operator()(const CellKey& k) const {
      return std::size_t(mix(mix(mix(std::uint64_t(k.cy)) ^ std::uint64_t(k.cx)) ^ k.split));
    }
  };

  // Cell of a coordinate, in units of 2^-21 (exact in double), with borders half-way between
  // multiples of 2^-21 so that round coordinates lie mid-cell; offset shifts the coordinate by that
  // many cells first. Huge coordinates share a clamped cell (they only equal identical values).
  static std::int64_t cell(float v, double offset = 0.0) {
    const double c = std::floor(double(v) * 2097152.0 + (0.5 + offset));
    const double lim = 4611686018427387904.0;  // 2^62
    return std::int64_t(std::max(-lim, std::min(lim, c)));
  }
  // A coordinate that equals v lies within 2^-22 * 0.51 of it, so in the cells from cell(v, -0.375)
  // to cell(v, 0.375): one cell, or two near a cell border.
  static constexpr double kReach = 0.375;

  std::unordered_map<CellKey, std::vector<unsigned>, CellHash> byCell;
  std::unordered_map<unsigned, std::vector<unsigned>> bySplit;
};

}  // namespace

unsigned int computeChartIndices(std::shared_ptr<IRawMesh> mesh, unsigned int unit,
                                 const ArrayContainer::ArrayID& splitIndices) {
  if (!mesh) return 0;
  IRawMesh& m = *mesh;
  if (!m.hasExplicitTexCoordIndices(unit) || !m.hasChartIdxArray(unit)) return 0;
  bool ok = true;
  const detail::SplitIndexView split = detail::resolveSplitIndices(m, splitIndices, ok);
  if (!ok) return 0;

  for (unsigned t : m.triangles()) m.setChartIdx(t, unit, 0);
  auto chartOf = [&m, unit](unsigned t) { return m.getChartIdx(t, unit); };
  auto splitOf = [&split](unsigned e) {
    return split.valid() ? split.at(IRawMesh::triangleFromEdge(e), e % 3) : kInvalidId;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto uvOf = [&](unsigned texCoordId) {
    const Vec2<float>* p = texCoordById(m, texCoordId, unit);
    return p ? *p : Vec2<float>(nan, nan);
  };
  // Whether corner mEdge stays apart from the reference (UV ref, split index S).
  auto separated = [&](unsigned mEdge, const Vec2<float>& ref, bool refFinite, unsigned S) {
    if (refFinite) {
      const Vec2<float>* uv = texCoordById(m, cornerTexCoordId(m, mEdge, unit), unit);
      if (!uv) return true;
      const float dx = uv->x - ref.x, dy = uv->y - ref.y;
      const float d2 = dx * dx + dy * dy;
      if (!(d2 <= kUVEqualSq)) return true;
    }
    return split.valid() && splitOf(mEdge) != S;
  };

  const unsigned maxPoint = m.maxPointId();
  const std::size_t numPoints = maxPoint == kInvalidId ? 0 : std::size_t(maxPoint) + 1;
  BitField marks(numPoints);
  // Points expanded at least once: every corner at such a point that had no chart then was pushed
  // onto the seed queue, and the seed queue is drained before any later outer triangle starts, so
  // a repeated expansion can only join corners; its seed pushes would all repeat earlier ones, and
  // a repeated seed is passed over because its triangle has a chart by the time it is popped.
  BitField expanded(numPoints);
  std::unordered_map<unsigned, CornerIndex> indices;  // high-valence points expanded more than once
  std::vector<unsigned> touched;                      // points marked during the current flood
  std::vector<unsigned> seeds;
  std::size_t seedHead = 0;
  struct Corner {
    unsigned edge;
    unsigned texCoord;
  };
  std::vector<Corner> corners;
  std::vector<unsigned> matches;
  unsigned n = 1;

  auto join = [&](unsigned mEdge) {
    m.setChartIdx(IRawMesh::triangleFromEdge(mEdge), unit, n);
    const unsigned mn = IRawMesh::nextEdge(mEdge);
    corners.push_back({mEdge, cornerTexCoordId(m, mn, unit)});
    corners.push_back({mn, cornerTexCoordId(m, IRawMesh::nextEdge(mn), unit)});
  };

  auto buildIndex = [&](unsigned P, CornerIndex& index) {
    const orb::geometry::IdSpan refs = m.backRefs(P);
    for (unsigned i = 0; i < refs.size(); ++i) {
      const unsigned g = refs[i];
      if (chartOf(IRawMesh::triangleFromEdge(g)) != 0) continue;
      const unsigned key = splitOf(g);
      index.bySplit[key].push_back(i);
      const Vec2<float>* uv = texCoordById(m, cornerTexCoordId(m, g, unit), unit);
      if (uv && std::isfinite(uv->x) && std::isfinite(uv->y))
        index.byCell[{key, CornerIndex::cell(uv->x), CornerIndex::cell(uv->y)}].push_back(i);
    }
  };

  // Appends the positions of the corners of list that have no chart and join the reference; drops
  // the corners that have a chart.
  auto scan = [&](const orb::geometry::IdSpan& refs, std::vector<unsigned>& list, const Vec2<float>& ref,
                  bool refFinite, unsigned S) {
    std::size_t keep = 0;
    for (std::size_t j = 0; j < list.size(); ++j) {
      const unsigned i = list[j];
      const unsigned g = refs[i];
      if (chartOf(IRawMesh::triangleFromEdge(g)) != 0) continue;
      list[keep++] = i;
      if (!separated(g, ref, refFinite, S)) matches.push_back(i);
    }
    list.resize(keep);
  };

  // Repeated expansion of a high-valence point: joins the matching corners in list order (kept out
  // of line, away from the hot loop).
  auto expandAgain = [&](unsigned P, const orb::geometry::IdSpan& refs, const Vec2<float>& ref,
                         bool refFinite, unsigned S) __attribute__((noinline)) {
    auto it = indices.find(P);
    if (it == indices.end()) {
      it = indices.emplace(P, CornerIndex()).first;
      buildIndex(P, it->second);
    }
    CornerIndex& index = it->second;
    matches.clear();
    if (refFinite) {
      const std::int64_t x0 = CornerIndex::cell(ref.x, -CornerIndex::kReach);
      const std::int64_t x1 = CornerIndex::cell(ref.x, CornerIndex::kReach);
      const std::int64_t y0 = CornerIndex::cell(ref.y, -CornerIndex::kReach);
      const std::int64_t y1 = CornerIndex::cell(ref.y, CornerIndex::kReach);
      for (std::int64_t cy = y0; cy <= y1; ++cy)
        for (std::int64_t cx = x0; cx <= x1; ++cx) {
          auto cellIt = index.byCell.find({S, cx, cy});
          if (cellIt != index.byCell.end()) scan(refs, cellIt->second, ref, refFinite, S);
        }
    } else {
      auto splitIt = index.bySplit.find(S);
      if (splitIt != index.bySplit.end()) scan(refs, splitIt->second, ref, refFinite, S);
    }
    std::sort(matches.begin(), matches.end());
    for (unsigned i : matches) {
      const unsigned mEdge = refs[i];
      if (chartOf(IRawMesh::triangleFromEdge(mEdge)) == 0) join(mEdge);
    }
  };

  for (unsigned t : m.triangles()) {
    if (chartOf(t) != 0) continue;
    seeds.clear();
    seedHead = 0;
    seeds.push_back(3 * t);
    while (seedHead < seeds.size()) {
      const unsigned s = seeds[seedHead++];
      if (chartOf(IRawMesh::triangleFromEdge(s)) != 0) continue;
      corners.clear();
      corners.push_back({s, cornerTexCoordId(m, IRawMesh::nextEdge(s), unit)});
      // Reset only the marks of the previous flood.
      for (unsigned p : touched) marks.unset(p);
      touched.clear();

      for (std::size_t head = 0; head < corners.size(); ++head) {
        const Corner c = corners[head];
        const unsigned h = c.edge;
        const unsigned hn = IRawMesh::nextEdge(h);
        const unsigned P = m.edgeStart(hn);
        if (P >= numPoints || marks[P]) continue;

        const Vec2<float> ref = uvOf(c.texCoord);
        const bool refFinite = std::isfinite(ref.x) && std::isfinite(ref.y);
        const unsigned S = split.valid() ? split.at(IRawMesh::triangleFromEdge(h), hn % 3) : kInvalidId;
        const orb::geometry::IdSpan refs = m.backRefs(P);

        if (refs.size() > kIndexedValence && expanded[P]) {
          expandAgain(P, refs, ref, refFinite, S);
          // P stays unmarked: a later arrival finds the corners left, or none.
          continue;
        }

        marks.set(P);
        touched.push_back(P);
        if (refs.size() > kIndexedValence) expanded.set(P);
        for (unsigned mEdge : refs) {
          const unsigned mt = IRawMesh::triangleFromEdge(mEdge);
          if (chartOf(mt) != 0) continue;
          // The test of `separated`, written out in the hot loop.
          bool apart = false;
          if (refFinite) {
            const Vec2<float>* uv = texCoordById(m, cornerTexCoordId(m, mEdge, unit), unit);
            if (!uv) {
              apart = true;
            } else {
              const float dx = uv->x - ref.x, dy = uv->y - ref.y;
              const float d2 = dx * dx + dy * dy;
              apart = !(d2 <= kUVEqualSq);
            }
          }
          if (!apart && split.valid() && split.at(mt, mEdge % 3) != S) apart = true;
          if (apart) {
            seeds.push_back(mEdge);
            marks.unset(P);  // expand P again when the region reaches it through another corner
            continue;
          }
          m.setChartIdx(mt, unit, n);
          const unsigned mn = IRawMesh::nextEdge(mEdge);
          corners.push_back({mEdge, cornerTexCoordId(m, mn, unit)});
          corners.push_back({mn, cornerTexCoordId(m, IRawMesh::nextEdge(mn), unit)});
        }
      }
      ++n;
    }
  }
  return n - 1;
}

unsigned int computeChartSize(std::shared_ptr<const IRawMesh> mesh, unsigned int startPoint,
                              unsigned int value, const ArrayContainer::ArrayID& splitIndices) {
  if (!mesh) return 0;
  const IRawMesh& m = *mesh;
  if (!m.isValidPoint(startPoint)) return 0;
  bool ok = true;
  const detail::SplitIndexView split = detail::resolveSplitIndices(m, splitIndices, ok);
  if (!ok) return 0;

  BitField visited(std::size_t(m.maxPointId()) + 1);
  // Whether a point has a corner with the split value, worked out once per point: a point with many
  // neighbours would otherwise scan its corners once per neighbour.
  BitField known(visited.size()), matching(visited.size());
  auto matches = [&](unsigned q) {
    if (!split.valid()) return true;  // no cut information: every corner matches
    if (known.testAndSet(q)) {
      for (unsigned g : m.backRefs(q))
        if (split.at(IRawMesh::triangleFromEdge(g), g % 3) == value) {
          matching.set(q);
          break;
        }
    }
    return matching[q];
  };

  std::vector<unsigned> queue{startPoint};
  unsigned count = 0;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const unsigned p = queue[head];
    if (!visited.testAndSet(p)) continue;
    ++count;
    for (unsigned e : m.backRefs(p)) {
      const unsigned q = m.edgeEnd(e);
      if (q < visited.size() && !visited[q] && matches(q)) queue.push_back(q);
    }
  }
  return count;
}

void updateVertexSplitIndices(std::shared_ptr<IRawMesh> mesh, unsigned int unit,
                              const ArrayContainer::ArrayID& splitIndices) {
  if (!mesh || splitIndices.uuid.isNull()) return;
  IRawMesh& m = *mesh;
  bool ok = true;
  std::shared_ptr<orb::geometry::RawMesh> keep;
  RawDataArray* a = findSplitArray(m, splitIndices, ok, keep);
  if (!a) return;
  unsigned M = 0;
  for (unsigned p : m.points())
    for (unsigned g : m.backRefs(p)) M = std::max(M, a->at<unsigned>(IRawMesh::triangleFromEdge(g), g % 3));
  for (unsigned t : m.triangles())
    for (unsigned c = 0; c < 3; ++c) {
      unsigned& v = a->at<unsigned>(t, c);
      if (v == 0) v = M + m.getChartIdx(t, unit);
    }
}

void verifyChartIndices(std::shared_ptr<const IRawMesh>, unsigned int) {}

void collectAdjacentChartIds(std::shared_ptr<const IRawMesh> mesh, const std::vector<unsigned int>& halfEdges,
                             unsigned int unit, std::set<std::pair<unsigned int, unsigned int>>& out) {
  if (!mesh) return;
  const IRawMesh& m = *mesh;
  for (unsigned e : halfEdges) {
    if (!m.regularEdge(e)) continue;
    const unsigned a = m.getChartIdx(IRawMesh::triangleFromEdge(e), unit);
    const unsigned b = m.getChartIdx(IRawMesh::triangleFromEdge(m.neighbor(e)), unit);
    out.insert({std::min(a, b), std::max(a, b)});
  }
}

}  // namespace orbRawMeshTools
