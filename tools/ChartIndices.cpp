#include "orbuv/tools/ChartIndices.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "orbuv/tools/MeshMeasures.h"
#include "polykit/BitField.h"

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

constexpr unsigned NONE = IRawMesh::NONE;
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

  const unsigned maxPoint = m.maxPointId();
  BitField marks(maxPoint == NONE ? 0 : std::size_t(maxPoint) + 1);
  std::vector<unsigned> touched;  // points marked during the current flood
  std::vector<unsigned> seeds;
  std::size_t seedHead = 0;
  struct Corner {
    unsigned edge;
    unsigned texCoord;
  };
  std::vector<Corner> corners;
  unsigned n = 1;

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
        if (P >= marks.size() || !marks.testAndSet(P)) continue;
        touched.push_back(P);

        const Vec2<float>* refp = texCoordById(m, c.texCoord, unit);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const Vec2<float> ref = refp ? *refp : Vec2<float>(nan, nan);
        const bool refFinite = std::isfinite(ref.x) && std::isfinite(ref.y);
        const unsigned S = split.valid() ? split.at(IRawMesh::triangleFromEdge(h), hn % 3) : NONE;

        for (unsigned mEdge : m.backRefs(P)) {
          const unsigned mt = IRawMesh::triangleFromEdge(mEdge);
          if (chartOf(mt) != 0) continue;
          bool separated = false;
          if (refFinite) {
            const Vec2<float>* uv = texCoordById(m, cornerTexCoordId(m, mEdge, unit), unit);
            if (!uv) {
              separated = true;
            } else {
              const float dx = uv->x - ref.x, dy = uv->y - ref.y;
              const float d2 = dx * dx + dy * dy;
              separated = !(d2 <= kUVEqualSq);
            }
          }
          if (!separated && split.valid() && split.at(mt, mEdge % 3) != S) separated = true;
          if (separated) {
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

  auto matches = [&](unsigned q) {
    if (!split.valid()) return true;  // no cut information: every corner matches
    for (unsigned g : m.backRefs(q))
      if (split.at(IRawMesh::triangleFromEdge(g), g % 3) == value) return true;
    return false;
  };

  BitField visited(std::size_t(m.maxPointId()) + 1);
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
