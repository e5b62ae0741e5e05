#include "orbuv/tools/BoundaryLoops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>

#include "orbuv/tools/ChartIndices.h"
#include "orbuv/tools/MeshMeasures.h"
#include "polykit/BitField.h"
#include "tools/ChartIndicesDetail.h"
#include "tools/MeshMeasuresDetail.h"

namespace orbRawMeshTools {

using detail::cornerTexCoordId;
using orb::geometry::ArrayContainer;
using orb::geometry::BitField;
using orb::geometry::Body;
using orb::geometry::Face;
using orb::geometry::IRawMesh;
using orb::math::Vec2;

namespace {

constexpr float kUVEqualSq = 1.4210855e-14f;  // 2^-46
constexpr float kFaceJumpSq = 0.01f;
constexpr double kTrimTolerance = 1e-4;

// Texture coordinate by id; NaN when the id names none (such a UV never equals another).
inline Vec2<float> texCoordOrNaN(const IRawMesh& m, unsigned id, unsigned unit) {
  if (const Vec2<float>* uv = detail::texCoordById(m, id, unit)) return *uv;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  return {nan, nan};
}

inline Vec2<float> startUV(const IRawMesh& m, unsigned e, unsigned unit) {
  return texCoordOrNaN(m, cornerTexCoordId(m, e, unit), unit);
}
inline Vec2<float> endUV(const IRawMesh& m, unsigned e, unsigned unit) {
  return startUV(m, IRawMesh::nextEdge(e), unit);
}

inline float sqDist(const Vec2<float>& a, const Vec2<float>& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

inline BitField edgeFlags(const IRawMesh& m) {
  const unsigned maxE = m.maxEdgeId();
  return BitField(maxE == kInvalidId ? 0 : std::size_t(maxE) + 1);
}

// The loop walk shared by getBoundaryLoop and collectAllBoundaryLoops; `remaining` offers
// contains(e) and erase(e), `lastLeaving(p)` gives the last half-edge of backRefs(p) that is a
// boundary edge still in `remaining` (none when there is none).
template <class Remaining, class LastLeaving>
void walkLoop(const IRawMesh& m, unsigned start, std::vector<unsigned>& halfEdges,
              std::vector<unsigned>* points, Remaining& remaining, LastLeaving&& lastLeaving, bool stop) {
  if (start / 3 >= m.triangleSlots()) return;
  if (points) points->push_back(m.edgeStart(start));
  unsigned e = start;
  while (true) {
    halfEdges.push_back(e);
    remaining.erase(e);
    const unsigned p = m.edgeEnd(e);
    if (points) points->push_back(p);
    if (stop) break;
    const unsigned next = lastLeaving(p);
    if (next == kInvalidId) break;
    e = next;
  }
}

// Points with more corners than this keep their boundary half-edges in a list during a walk, so
// that a pinch point that the walks pass many times is not scanned in full at every pass.
constexpr unsigned kListedValence = 16;

// The boundary half-edges leaving each point, in backRefs order, consumed from the back: the
// remaining set only shrinks, so half-edges that left it are dropped for good when they reach the
// back of their list.
template <class Remaining>
class LeavingLists {
 public:
  LeavingLists(const IRawMesh& m, const Remaining& remaining) : m_mesh(m), m_remaining(remaining) {}

  // Lists the boundary half-edges in `remaining` that leave point p.
  void add(unsigned p) {
    List& l = m_lists[p];
    for (unsigned g : m_mesh.backRefs(p))
      if (m_mesh.boundaryEdge(g) && m_remaining.contains(g)) l.push_back(g);
  }
  bool has(unsigned p) const { return m_lists.count(p) != 0; }

  unsigned last(unsigned p) {
    auto it = m_lists.find(p);
    if (it == m_lists.end()) return kInvalidId;
    List& l = it->second;
    while (!l.empty() && !m_remaining.contains(l.back())) l.pop_back();
    return l.empty() ? kInvalidId : l.back();
  }

 private:
  using List = std::vector<unsigned>;
  const IRawMesh& m_mesh;
  const Remaining& m_remaining;
  std::unordered_map<unsigned, List> m_lists;
};

// The last half-edge of backRefs(p) that is a boundary edge in `remaining`, by scanning.
template <class Remaining>
unsigned scanLastLeaving(const IRawMesh& m, unsigned p, const Remaining& remaining) {
  unsigned next = kInvalidId;
  for (unsigned g : m.backRefs(p))
    if (m.boundaryEdge(g) && remaining.contains(g)) next = g;  // the last match wins
  return next;
}

struct SetRemaining {
  std::set<unsigned>& s;
  bool contains(unsigned e) const { return s.count(e) != 0; }
  void erase(unsigned e) { s.erase(e); }
};

struct BitRemaining {
  BitField& b;
  bool contains(unsigned e) const { return e < b.size() && b.test(e); }
  void erase(unsigned e) {
    if (e < b.size()) b.unset(e);
  }
};

}  // namespace

int collectAllBoundaryLoops(std::shared_ptr<IRawMesh> mesh, std::vector<std::vector<unsigned int>>& loops) {
  if (!mesh) return 0;
  const IRawMesh& m = *mesh;
  BitField remaining = edgeFlags(m);
  for (unsigned t : m.triangles())
    for (unsigned i = 0; i < 3; ++i)
      if (m.boundaryEdge(3 * t + i)) remaining.set(3 * t + i);

  BitRemaining rem{remaining};
  // Lists for the high-valence points that boundary edges leave.
  LeavingLists<BitRemaining> lists(m, rem);
  for (std::size_t e = remaining.findFirst(); e < remaining.size(); e = remaining.findNext(e + 1)) {
    const unsigned p = m.edgeStart(static_cast<unsigned>(e));
    if (m.backRefs(p).size() > kListedValence && !lists.has(p)) lists.add(p);
  }
  auto lastLeaving = [&](unsigned p) {
    return m.backRefs(p).size() > kListedValence ? lists.last(p) : scanLastLeaving(m, p, rem);
  };

  int total = 0;
  std::vector<unsigned> loop;
  for (std::size_t e = remaining.findFirst(); e < remaining.size(); e = remaining.findNext(e)) {
    loop.clear();
    walkLoop(m, static_cast<unsigned>(e), loop, nullptr, rem, lastLeaving, false);
    if (loop.size() >= 2) {
      total += static_cast<int>(loop.size());
      loops.push_back(loop);
    }
  }
  return total;
}

void getBoundaryLoop(std::shared_ptr<const IRawMesh> mesh, unsigned int start,
                     std::vector<unsigned int>& halfEdges, std::vector<unsigned int>& points,
                     std::set<unsigned int>& remaining, int stop) {
  if (!mesh) return;
  const IRawMesh& m = *mesh;
  SetRemaining rem{remaining};
  LeavingLists<SetRemaining> lists(m, rem);
  auto lastLeaving = [&](unsigned p) {
    if (m.backRefs(p).size() <= kListedValence) return scanLastLeaving(m, p, rem);
    if (!lists.has(p)) lists.add(p);
    return lists.last(p);
  };
  walkLoop(m, start, halfEdges, &points, rem, lastLeaving, stop != 0);
}

void collectChartBoundaryEdgesBySplitIndices(std::shared_ptr<const IRawMesh> mesh, unsigned int unit,
                                             const ArrayContainer::ArrayID& splitIndices, SeamMapPtr seams) {
  if (!mesh || !seams || !mesh->hasExplicitTexCoordIndices(unit)) return;
  const IRawMesh& m = *mesh;
  bool ok = true;
  const detail::SplitIndexView split = detail::resolveSplitIndices(m, splitIndices, ok);
  if (!ok || !split.valid()) return;
  BitField done = edgeFlags(m);
  unsigned c = 0;
  for (unsigned t : m.triangles()) {
    for (unsigned i = 0; i < 3; ++i) {
      const unsigned e = 3 * t + i;
      if (done[e]) continue;
      if (cornerTexCoordId(m, e, unit) == cornerTexCoordId(m, IRawMesh::nextEdge(e), unit)) {
        done.set(e);
        continue;
      }
      if (!m.regularEdge(e)) continue;
      const unsigned u = m.neighbor(e);
      // The two corners at e's start point: e's own and the twin's end corner.
      if (split.at(t, i) != split.at(IRawMesh::triangleFromEdge(u), IRawMesh::nextEdge(u) % 3)) {
        seams->insert({e, c});
        seams->insert({u, c});
        done.set(e);
        done.set(u);
        ++c;
      }
    }
  }
}

void collectChartBoundaryEdgesByTexCoords(std::shared_ptr<const IRawMesh> mesh, unsigned int unit,
                                          SeamMapPtr seams) {
  if (!mesh || !seams || !mesh->hasExplicitTexCoordIndices(unit)) return;
  const IRawMesh& m = *mesh;
  BitField done = edgeFlags(m);
  unsigned c = 0;
  for (unsigned t : m.triangles()) {
    for (unsigned i = 0; i < 3; ++i) {
      const unsigned e = 3 * t + i;
      if (done[e]) continue;
      done.set(e);
      // Only a regular twin is a half-edge id: boundary and non-manifold edges are no UV seams.
      if (!m.regularEdge(e)) continue;
      // A side collapsed to one texture coordinate is passed over; its twin, when not collapsed,
      // still compares the UVs across the edge at its own visit.
      if (cornerTexCoordId(m, e, unit) == cornerTexCoordId(m, IRawMesh::nextEdge(e), unit)) continue;
      const unsigned u = m.neighbor(e);
      done.set(u);
      const Vec2<float> s = startUV(m, e, unit), te = endUV(m, e, unit);
      const Vec2<float> s2 = startUV(m, u, unit), t2 = endUV(m, u, unit);
      const bool direct = sqDist(s, t2) <= kUVEqualSq && sqDist(te, s2) <= kUVEqualSq;
      const bool crossed = sqDist(s, s2) <= kUVEqualSq && sqDist(te, t2) <= kUVEqualSq;
      if (!direct && !crossed) {
        ++c;
        seams->insert({e, c});
        seams->insert({u, c});
      }
    }
  }
}

void collectChartBoundaryEdges(std::shared_ptr<const IRawMesh> mesh, unsigned int unit, SeamMapPtr seams,
                               const ArrayContainer::ArrayID& splitIndices, bool withBoundary) {
  if (!mesh || !seams || !mesh->hasExplicitTexCoordIndices(unit)) return;
  auto bySplit = std::make_shared<SeamMap>();
  auto byUV = std::make_shared<SeamMap>();
  if (!splitIndices.uuid.isNull()) collectChartBoundaryEdgesBySplitIndices(mesh, unit, splitIndices, bySplit);
  collectChartBoundaryEdgesByTexCoords(mesh, unit, byUV);

  unsigned h = 0;
  for (const auto& kv : *bySplit) {
    seams->insert(kv);
    if (kv.second > h) h = kv.second;
  }
  for (const auto& kv : *byUV) seams->insert({kv.first, kv.second + h + 1});
  if (withBoundary) {
    const IRawMesh& m = *mesh;
    for (unsigned t : m.triangles())
      for (unsigned i = 0; i < 3; ++i)
        if (m.boundaryEdge(3 * t + i)) seams->insert({3 * t + i, kInvalidId});
  }
}

bool isPointOnTrimSegment(const Body::Face* face, const Vec2<double>& point,
                          std::vector<const Face::TrimLoopSegment*>& segments, bool onlySelfBordering,
                          double tolerance) {
  if (!face) return !segments.empty();
  segments.clear();
  const double tol2 = tolerance * tolerance;
  for (int l = 0; l < face->numTrimmingLoops(); ++l) {
    const Face::TrimLoop* loop = face->trimmingLoop(l);
    if (!loop) continue;
    for (int s = 0; s < loop->numSegments(); ++s) {
      const Face::TrimLoopSegment* seg = loop->segment(s);
      if (!seg) continue;
      if (onlySelfBordering && loop->segmentIdx(seg->neighbor()) == kInvalidId) continue;
      double param = 0.0;
      Vec2<double> onCurve;
      if (!seg->findParameter(param, onCurve, point, tolerance, tolerance, false)) continue;
      if (tol2 > (onCurve - point).squaredLength()) {
        segments.push_back(seg);
        if (seg->neighbor()) segments.push_back(seg->neighbor());
      }
    }
  }
  return !segments.empty();
}

namespace {

// The trim test of the face-border search, memoised per face (its self-bordering segments) and per
// (face, texture-coordinate id) (whether that UV lies on one of them).
class TrimTester {
 public:
  TrimTester(const IRawMesh& m, unsigned unit, Body* body) : m_mesh(m), m_unit(unit), m_body(body) {
    const int n = body ? body->numFaces() : 0;
    m_faces.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }

  // Whether both ends of half-edge v lie on self-bordering trim segments of face f.
  bool onTrimBorder(unsigned v, unsigned f) {
    if (f >= m_faces.size()) return false;
    FaceData& fd = m_faces[f];
    if (!fd.ready) prepare(fd, f);
    if (!fd.face || fd.segments.empty()) return false;
    return onSegment(fd, f, cornerTexCoordId(m_mesh, v, m_unit)) &&
           onSegment(fd, f, cornerTexCoordId(m_mesh, IRawMesh::nextEdge(v), m_unit));
  }

 private:
  // A uniform hash grid over the boxes of a face's self-bordering segments, for faces with long
  // trimming loops. The curve point that findParameter writes lies on the segment's control polygon
  // (degree 1, positive weights), so inside the box of its control points: a point farther than the
  // tolerance from that box is on no such segment. Segments whose box says nothing (a non-finite
  // control point, a weight that is not positive, a box over too many cells) are always tested.
  struct SegmentGrid {
    double originX = 0, originY = 0, cell = 1;
    std::unordered_map<std::uint64_t, std::vector<const Face::TrimLoopSegment*>> cells;
    std::vector<const Face::TrimLoopSegment*> always;

    static std::uint64_t key(std::int64_t ix, std::int64_t iy) {
      return (std::uint64_t(std::uint32_t(ix)) << 32) | std::uint32_t(iy);
    }
    // Cell coordinates of v, false when out of the grid's range.
    bool cellOf(double v, double origin, std::int64_t& i) const {
      const double c = std::floor((v - origin) / cell);
      if (!(std::fabs(c) < 1e9)) return false;
      i = std::int64_t(c);
      return true;
    }
  };

  struct FaceData {
    bool ready = false;
    const Face* face = nullptr;
    std::vector<const Face::TrimLoopSegment*> segments;
    std::unique_ptr<SegmentGrid> grid;  // for faces with many segments
  };

  // Faces with more self-bordering segments than this get a grid.
  static constexpr std::size_t kGridSegments = 8;
  // Box growth: the tolerance with room for rounding.
  static constexpr double kBoxMargin = 2.0 * kTrimTolerance;

  static void buildGrid(FaceData& fd) {
    struct Box {
      double x0, y0, x1, y1;
    };
    std::vector<Box> boxes(fd.segments.size());
    std::vector<bool> usable(fd.segments.size(), false);
    std::vector<double> extents;
    double ox = 0, oy = 0;
    bool haveOrigin = false;
    for (std::size_t i = 0; i < fd.segments.size(); ++i) {
      const Face::TrimLoopSegment* seg = fd.segments[i];
      const unsigned n = seg->numControlPoints();
      if (n == 0) continue;
      Box b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
      bool ok = true;
      for (unsigned k = 0; k < n && ok; ++k) {
        const orb::math::Vec3<double>& c = seg->controlPoint(k);
        ok = std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && c.z > 0.0;
        b.x0 = std::min(b.x0, c.x);
        b.y0 = std::min(b.y0, c.y);
        b.x1 = std::max(b.x1, c.x);
        b.y1 = std::max(b.y1, c.y);
      }
      if (!ok) continue;
      boxes[i] = {b.x0 - kBoxMargin, b.y0 - kBoxMargin, b.x1 + kBoxMargin, b.y1 + kBoxMargin};
      usable[i] = true;
      extents.push_back(std::max(b.x1 - b.x0, b.y1 - b.y0));
      if (!haveOrigin) {
        ox = b.x0;
        oy = b.y0;
        haveOrigin = true;
      }
    }
    auto grid = std::make_unique<SegmentGrid>();
    grid->originX = ox;
    grid->originY = oy;
    if (!extents.empty()) {
      std::nth_element(extents.begin(), extents.begin() + extents.size() / 2, extents.end());
      grid->cell = std::max(extents[extents.size() / 2] + 2.0 * kBoxMargin, 1e-3);
    }
    constexpr std::int64_t kMaxCells = 64;
    for (std::size_t i = 0; i < fd.segments.size(); ++i) {
      const Face::TrimLoopSegment* seg = fd.segments[i];
      std::int64_t ix0, iy0, ix1, iy1;
      if (!usable[i] || !grid->cellOf(boxes[i].x0, ox, ix0) || !grid->cellOf(boxes[i].y0, oy, iy0) ||
          !grid->cellOf(boxes[i].x1, ox, ix1) || !grid->cellOf(boxes[i].y1, oy, iy1) ||
          (ix1 - ix0 + 1) * (iy1 - iy0 + 1) > kMaxCells) {
        // An empty segment is on nothing; keep it with the others that are always tested anyway.
        grid->always.push_back(seg);
        continue;
      }
      for (std::int64_t iy = iy0; iy <= iy1; ++iy)
        for (std::int64_t ix = ix0; ix <= ix1; ++ix) grid->cells[SegmentGrid::key(ix, iy)].push_back(seg);
    }
    fd.grid = std::move(grid);
  }

  void prepare(FaceData& fd, unsigned f) {
    fd.ready = true;
    fd.face = m_body->face(static_cast<int>(f));
    if (!fd.face) return;
    for (int l = 0; l < fd.face->numTrimmingLoops(); ++l) {
      const Face::TrimLoop* loop = fd.face->trimmingLoop(l);
      if (!loop) continue;
      for (int s = 0; s < loop->numSegments(); ++s) {
        const Face::TrimLoopSegment* seg = loop->segment(s);
        if (seg && loop->segmentIdx(seg->neighbor()) != kInvalidId) fd.segments.push_back(seg);
      }
    }
    if (fd.segments.size() > kGridSegments) buildGrid(fd);
  }

  bool onSegment(const FaceData& fd, unsigned f, unsigned texId) {
    const Vec2<float>* uv = detail::texCoordById(m_mesh, texId, m_unit);
    if (!uv) return false;
    // First level: the first face that asked about this coordinate (a coordinate rarely serves two
    // faces); further faces go to the hash map.
    if (m_byTex.empty()) m_byTex.resize(m_mesh.texCoordSlots(m_unit));
    TexSlot& slot = m_byTex[texId];
    if (slot.face == f) return slot.on;
    const std::uint64_t key = (std::uint64_t(f) << 32) | texId;
    if (slot.face != kInvalidId) {
      auto it = m_memo.find(key);
      if (it != m_memo.end()) return it->second;
    }
    const Vec2<double> p(double(uv->x), double(uv->y));
    const double tol2 = kTrimTolerance * kTrimTolerance;
    auto onAny = [&](const std::vector<const Face::TrimLoopSegment*>& segs) {
      for (const Face::TrimLoopSegment* seg : segs) {
        double param = 0.0;
        Vec2<double> onCurve;
        if (seg->findParameter(param, onCurve, p, kTrimTolerance, kTrimTolerance, false) &&
            tol2 > (onCurve - p).squaredLength())
          return true;
      }
      return false;
    };
    bool on = false;
    if (!fd.grid) {
      on = onAny(fd.segments);
    } else {
      // A point outside the grid's range (or not finite) is near no gridded segment.
      std::int64_t ix, iy;
      if (fd.grid->cellOf(p.x, fd.grid->originX, ix) && fd.grid->cellOf(p.y, fd.grid->originY, iy)) {
        auto it = fd.grid->cells.find(SegmentGrid::key(ix, iy));
        if (it != fd.grid->cells.end()) on = onAny(it->second);
      }
      on = on || onAny(fd.grid->always);
    }
    if (slot.face == kInvalidId) {
      slot.face = f;
      slot.on = on;
    } else {
      m_memo.emplace(key, on);
    }
    return on;
  }

  struct TexSlot {
    unsigned face = kInvalidId;
    bool on = false;
  };

  const IRawMesh& m_mesh;
  unsigned m_unit;
  Body* m_body;
  std::vector<FaceData> m_faces;
  std::vector<TexSlot> m_byTex;
  std::unordered_map<std::uint64_t, bool> m_memo;  // lookups only: no effect on output order
};

}  // namespace

void collectFaceBoundaryEdges(std::shared_ptr<const IRawMesh> mesh, unsigned int unit, SeamMapPtr seams,
                              const std::set<unsigned int>& faces, bool withBoundary, Body* body) {
  if (!mesh || !seams) return;
  const IRawMesh& m = *mesh;
  if (!m.hasTriangleFaceIdxArray() || !m.hasTriangles() || m.numTriangles() == 0) return;
  const bool hasTex = m.hasTexCoords(unit);
  const bool allFaces = faces.empty();
  auto admitted = [&](unsigned f) { return allFaces || faces.count(f) != 0; };

  BitField done = edgeFlags(m);
  TrimTester trim(m, unit, (body && hasTex) ? body : nullptr);
  const bool trimTest = body && hasTex;
  unsigned c = 0;

  auto tryTrim = [&](unsigned v, unsigned f) {
    if (!trimTest || m.boundaryEdge(v)) return;
    if (!trim.onTrimBorder(v, f)) return;
    seams->insert({v, c});
    if (m.regularEdge(v)) seams->insert({m.neighbor(v), c});
    ++c;
  };

  for (unsigned t : m.triangles()) {
    const unsigned f = m.getTriangleFaceIdx(t);
    if (f == kInvalidId || !admitted(f)) continue;
    for (unsigned i = 0; i < 3; ++i) {
      const unsigned v = 3 * t + i;
      if (done[v]) continue;
      if (m.regularEdge(v)) {
        const unsigned u = m.neighbor(v);
        const unsigned g = m.getTriangleFaceIdx(IRawMesh::triangleFromEdge(u));
        bool border = false;
        if (admitted(g)) {
          if (g != f) {
            border = true;
          } else if (hasTex) {
            // A jump at both ends; a NaN distance counts as a jump.
            border = !(sqDist(startUV(m, u, unit), endUV(m, v, unit)) <= kFaceJumpSq) &&
                     !(sqDist(endUV(m, u, unit), startUV(m, v, unit)) <= kFaceJumpSq);
          }
        }
        if (border) {
          seams->insert({v, c});
          seams->insert({u, c});
        }
        ++c;
        done.set(v);
        done.set(u);
        if (!border) tryTrim(v, f);
      } else if (withBoundary && m.boundaryEdge(v)) {
        seams->insert({v, c});
        ++c;
      } else {
        tryTrim(v, f);
      }
    }
  }
}

void collectFaceBoundaryEdges(std::shared_ptr<const IRawMesh> mesh, unsigned int unit, SeamMapPtr seams,
                              bool withBoundary, Body* body) {
  collectFaceBoundaryEdges(std::move(mesh), unit, std::move(seams), std::set<unsigned int>(), withBoundary,
                           body);
}

bool isBoundaryEdgeRespDegenTris(std::shared_ptr<const IRawMesh> mesh, unsigned int halfEdge, bool) {
  return mesh && mesh->boundaryEdge(halfEdge);
}

bool isChartBoundaryEdge(std::shared_ptr<const IRawMesh> mesh, const unsigned int& halfEdge,
                         unsigned int unit, unsigned int chartA, unsigned int chartB) {
  if (!mesh) return false;
  const IRawMesh& m = *mesh;
  const unsigned e = halfEdge;
  // Only a regular twin is a half-edge id (boundary, non-manifold and degenerated edges are no
  // chart borders here).
  if (!m.regularEdge(e) || m.degeneratedEdge(e)) return false;
  const unsigned twin = m.neighbor(e);
  unsigned cE = kInvalidId, cT = kInvalidId;
  if (m.hasChartIdxArray(unit)) {
    cE = m.getChartIdx(IRawMesh::triangleFromEdge(e), unit);
    cT = m.getChartIdx(IRawMesh::triangleFromEdge(twin), unit);
  }
  auto uvTest = [&]() {
    if (!m.hasTexCoords(unit)) return false;  // no UVs: no UV seam
    return !(startUV(m, e, unit) == endUV(m, twin, unit) && endUV(m, e, unit) == startUV(m, twin, unit));
  };
  if (chartB == kInvalidId) {
    if (chartA != kInvalidId && cE != chartA && cT != chartA) return false;
    if (cE != cT) return true;
    return uvTest();
  }
  if (chartB != chartA) return (cE == chartA && cT == chartB) || (cE == chartB && cT == chartA);
  if (cE != chartA && cT != chartA) return false;
  return uvTest();
}

bool isChartBoundaryPoint(std::shared_ptr<const IRawMesh> mesh, const unsigned int& point, unsigned int unit,
                          unsigned int chartA, unsigned int chartB) {
  if (!mesh) return false;
  const IRawMesh& m = *mesh;
  const bool hasTex = m.hasTexCoords(unit);
  bool insideA = false, other = false;
  bool haveUV = false;
  Vec2<float> remembered;
  if (chartA == kInvalidId) {
    unsigned chart = kInvalidId;
    for (unsigned g : m.backRefs(point)) {
      const unsigned c = m.getChartIdx(IRawMesh::triangleFromEdge(g), unit);
      if (chart == kInvalidId) {
        chart = c;
        if (hasTex) remembered = startUV(m, g, unit);
        insideA = true;
      } else if (c == chart) {
        if (hasTex && startUV(m, g, unit) != remembered) other = true;
      } else {
        other = true;
      }
    }
  } else {
    for (unsigned g : m.backRefs(point)) {
      const unsigned c = m.getChartIdx(IRawMesh::triangleFromEdge(g), unit);
      if (c != chartA) {
        if (chartB == kInvalidId || chartB == c) other = true;
        continue;
      }
      insideA = true;
      if (chartB == kInvalidId && hasTex) {
        const Vec2<float> uv = startUV(m, g, unit);
        if (!haveUV) {
          remembered = uv;
          haveUV = true;
        } else if (uv != remembered) {
          other = true;
        }
      }
    }
  }
  return insideA && other;
}

namespace {
inline bool pointInsideChart(const IRawMesh& m, unsigned p, unsigned chart, unsigned unit) {
  for (unsigned g : m.backRefs(p))
    if (m.getChartIdx(IRawMesh::triangleFromEdge(g), unit) != chart) return false;
  return true;
}
}  // namespace

bool isTriangleInsideChart(std::shared_ptr<IRawMesh> mesh, unsigned int triangle, unsigned int unit) {
  if (!mesh || !mesh->isValidTriangle(triangle)) return false;
  const IRawMesh& m = *mesh;
  const unsigned chart = m.getChartIdx(triangle, unit);
  const auto& tr = m.triangle(triangle);
  return pointInsideChart(m, tr.x, chart, unit) && pointInsideChart(m, tr.y, chart, unit) &&
         pointInsideChart(m, tr.z, chart, unit);
}

bool isEdgeStartInsideChart(std::shared_ptr<IRawMesh> mesh, unsigned int halfEdge, unsigned int unit) {
  if (!mesh || halfEdge >= IRawMesh::MIN_MARKER || !mesh->isValidTriangle(halfEdge / 3)) return false;
  const IRawMesh& m = *mesh;
  return pointInsideChart(m, m.edgeStart(halfEdge), m.getChartIdx(halfEdge / 3, unit), unit);
}

}  // namespace orbRawMeshTools
