// Editing algorithms of the mesh: welding points, closing holes, splitting triangles, flipping edges.
//
// Each edit keeps the back references ascending and, when neighbour information exists, re-pairs the
// point pairs it touched, so the information stays equal to a fresh build.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "polykit/RawMesh.h"

namespace orb::geometry {

namespace {

struct CellKey {
  std::int64_t c[3];
  bool operator==(const CellKey& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
};

inline std::uint64_t mix64(std::uint64_t x) {  // splitmix64 finaliser
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

inline std::uint64_t hashKey(const CellKey& k) {
  return mix64(static_cast<std::uint64_t>(k.c[0]) ^
               mix64(static_cast<std::uint64_t>(k.c[1]) ^ mix64(static_cast<std::uint64_t>(k.c[2]))));
}

// Open-addressing map from a cell key to a value (no erase), sized once; key and value share a slot.
class CellTable {
 public:
  explicit CellTable(std::size_t n) {
    std::size_t cap = 16;
    while (cap < n + n / 2) cap <<= 1;
    m_mask = cap - 1;
    m_slots.resize(cap);
  }
  void insert(const CellKey& k, unsigned v) {
    std::size_t i = hashKey(k) & m_mask;
    while (m_slots[i].value != kInvalidId) {
      if (m_slots[i].key == k) return;
      i = (i + 1) & m_mask;
    }
    m_slots[i].key = k;
    m_slots[i].value = v;
  }
  unsigned find(const CellKey& k) const {
    std::size_t i = hashKey(k) & m_mask;
    while (m_slots[i].value != kInvalidId) {
      if (m_slots[i].key == k) return m_slots[i].value;
      i = (i + 1) & m_mask;
    }
    return kInvalidId;
  }

 private:
  struct Slot {
    CellKey key{{0, 0, 0}};
    unsigned value = kInvalidId;
  };
  std::size_t m_mask;
  std::vector<Slot> m_slots;
};

bool finite(const Vec3f& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

double squaredDistance(const Vec3f& a, const Vec3f& b) {
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// ---- storage helpers --------------------------------------------------------------------------

void IRawMesh::moveCorner(unsigned t, unsigned k, unsigned p) {
  MeshData& m = d();
  unsigned& slot = m.triangles[t][k];
  if (slot == p) return;
  m.backRefs[slot].remove(3 * t + k);
  m.backRefs[p].insertSorted(3 * t + k);
  slot = p;
}

void IRawMesh::renameHalfEdge(unsigned from, unsigned to) { setTwinEntry(to, d().twins[from]); }

void IRawMesh::setTwinEntry(unsigned e, unsigned g) {
  unsigned* twins = d().twins.data();
  twins[e] = g;
  if (regularNeighbor(g)) twins[g] = e;
}

void IRawMesh::linkTwins(unsigned e, unsigned g) {
  unsigned* twins = d().twins.data();
  twins[e] = g;
  twins[g] = e;
}

void IRawMesh::rebuildBackRefs() {
  MeshData& m = d();
  for (auto& l : m.backRefs) l.clear();
  const unsigned n = triangleSlots();
  for (unsigned t = 0; t < n; ++t) {
    if (!m.triangleValid[t]) continue;
    const Vec3u& tr = m.triangles[t];
    m.backRefs[tr.x].append(3 * t);
    m.backRefs[tr.y].append(3 * t + 1);
    m.backRefs[tr.z].append(3 * t + 2);
  }
}

unsigned IRawMesh::meanTexCoord(const unsigned* ids, unsigned n, unsigned s) {
  if (!hasTexCoords(s) || n == 0) return kInvalidId;
  Vec2f sum(0.0f, 0.0f);
  for (unsigned i = 0; i < n; ++i) {
    if (!isValidTexCoord(ids[i], s)) return kInvalidId;
    sum += texCoord(ids[i], s);
  }
  return addTexCoord(sum / static_cast<float>(n), s);
}

unsigned IRawMesh::meanNormal(const unsigned* ids, unsigned n) {
  if (!hasNormals() || n == 0) return kInvalidId;
  Vec3f sum(0.0f, 0.0f, 0.0f);
  for (unsigned i = 0; i < n; ++i) {
    if (ids[i] >= numNormals()) return kInvalidId;
    sum += normal(ids[i]);
  }
  sum.normalize();
  return addNormal(sum);
}

// ---- mergePoints ------------------------------------------------------------------------------

namespace {

// Uniform grid over the points for welding. Cells are at least the tolerance wide, so a point's
// partners lie in its own cell or in a neighbouring one, and a neighbour is only looked at when the
// point is within the tolerance of the shared cell side. On an axis where a coordinate is so large that
// neighbouring floats are more than the tolerance apart, the exact value is the key: such points only
// weld with points of the same coordinate on that axis.
class WeldGrid {
 public:
  struct Probe {
    std::int64_t key[3];
    signed char lo[3], hi[3];  // neighbour range to search per axis
  };

  WeldGrid(const MeshData& m, bool exactOnly, double tol) : m_exactOnly(exactOnly), m_tol(tol) {
    // Cell size: the tolerance, or larger so that a surface gets about one point per cell.
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    std::size_t n = 0;
    for (std::size_t p = 0; p < m.points.size(); ++p) {
      if (!m.pointValid[p] || !finite(m.points[p])) continue;
      ++n;
      for (int a = 0; a < 3; ++a) {
        const double v = m.points[p][a];
        if (gridAxis(v)) {
          lo[a] = std::min(lo[a], v);
          hi[a] = std::max(hi[a], v);
        }
      }
    }
    double extent = 0.0;
    for (int a = 0; a < 3; ++a)
      if (hi[a] >= lo[a]) extent = std::max(extent, hi[a] - lo[a]);
    m_cell = std::max(tol, n ? extent / std::sqrt(double(n)) : tol);
    if (!(m_cell > 0.0) || !std::isfinite(m_cell)) m_cell = 1.0;
  }

  // Cells at least 20 tolerances wide: few points lie near a cell side.
  bool wideCells() const { return m_exactOnly || m_tol * 20.0 <= m_cell; }

  // A coordinate placed on the grid (else keyed exactly).
  bool gridAxis(double v) const { return !m_exactOnly && std::fabs(v) < m_tol * 33554432.0; }  // 2^25

  Probe probe(const Vec3f& pos) const {
    Probe pr;
    for (int a = 0; a < 3; ++a) {
      float v = pos[a];
      if (v == 0.0f) v = 0.0f;  // -0 and +0 are one position
      pr.lo[a] = pr.hi[a] = 0;
      if (gridAxis(v)) {
        const double r = double(v) / m_cell;
        const double c = std::floor(r);
        pr.key[a] = static_cast<std::int64_t>(c);
        // Distance to the cell sides in cell units, with a margin for the rounding of r.
        const double margin = (std::fabs(r) + 1.0) * 8.0 * DBL_EPSILON;
        const double reach = m_tol / m_cell + margin;
        if (r - c <= reach) pr.lo[a] = -1;
        if (c + 1.0 - r <= reach) pr.hi[a] = 1;
      } else {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        pr.key[a] = (std::int64_t(1) << 40) + static_cast<std::int64_t>(bits);
      }
    }
    return pr;
  }

 private:
  bool m_exactOnly;
  double m_tol;
  double m_cell = 1.0;
};

}  // namespace

unsigned IRawMesh::mergePoints(float tolerance, unsigned mode, bool, bool, float, unsigned, bool, bool,
                               std::function<bool()> cancel) {
  MeshData& m = d();
  if (cancel && cancel()) return 0;
  const unsigned slots = pointSlots();
  std::vector<unsigned> target;  // point -> kept point (itself when kept)
  unsigned welded = 0;

  if (mode & 1u) {
    target.resize(slots);
    for (unsigned p = 0; p < slots; ++p) target[p] = p;
    const bool exactOnly = !(tolerance > 0.0f) || !std::isfinite(tolerance);
    const double tol = exactOnly ? 0.0 : static_cast<double>(tolerance);
    const double tol2 = tol * tol;
    const WeldGrid grid(m, exactOnly, tol);

    // Points sorted by (cell, id): a cell is a run, found through a hash of its key.
    struct Entry {
      CellKey key;
      unsigned id;
    };
    std::vector<Entry> entries;
    entries.reserve(numPoints());
    for (unsigned p = 0; p < slots; ++p)
      if (m.pointValid[p] && finite(m.points[p])) {  // non-finite points are never welded
        const WeldGrid::Probe pr = grid.probe(m.points[p]);
        entries.push_back({CellKey{{pr.key[0], pr.key[1], pr.key[2]}}, p});
      }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      for (int i = 0; i < 3; ++i)
        if (a.key.c[i] != b.key.c[i]) return a.key.c[i] < b.key.c[i];
      return a.id < b.id;
    });
    // Where each point sits in the sorted order, and where its cell's run starts. Each run keeps the
    // ids of its kept points (ascending, as points are visited in id order) in its own first slots of
    // keptIds: kept points are more than the tolerance apart (distinct in exact mode), so these lists
    // stay short even when many points share one position.
    std::vector<unsigned> where(slots, kInvalidId);
    std::vector<unsigned> runStart(entries.size());
    for (unsigned i = 0; i < entries.size(); ++i) {
      where[entries[i].id] = i;
      runStart[i] = (i > 0 && entries[i].key == entries[i - 1].key) ? runStart[i - 1] : i;
    }
    std::vector<unsigned> keptIds(entries.size());
    std::vector<unsigned> keptCount(entries.size(), 0);  // used at run starts only
    std::unique_ptr<CellTable> cellStart;
    auto cellTable = [&]() -> const CellTable& {
      if (!cellStart) {
        cellStart = std::make_unique<CellTable>(entries.size());
        for (unsigned i = 0; i < entries.size(); ++i)
          if (runStart[i] == i) cellStart->insert(entries[i].key, i);
      }
      return *cellStart;
    };

    for (unsigned p = 0; p < slots; ++p) {
      if (where[p] == kInvalidId) continue;  // removed or non-finite
      const Vec3f& pos = m.points[p];
      auto close = [&](unsigned q) {
        return exactOnly ? (m.points[q] == pos) : squaredDistance(m.points[q], pos) <= tol2;
      };
      // The lowest kept id within tolerance in the cell whose run starts at rs (below limit).
      auto searchRun = [&](unsigned rs, unsigned limit) {
        for (unsigned j = rs, end = rs + keptCount[rs]; j < end; ++j) {
          const unsigned q = keptIds[j];
          if (q >= limit) break;  // ascending
          if (close(q)) return q;
        }
        return kInvalidId;
      };
      const unsigned own = runStart[where[p]];
      unsigned best = searchRun(own, p);
      const WeldGrid::Probe pr = grid.probe(pos);
      if (pr.lo[0] | pr.hi[0] | pr.lo[1] | pr.hi[1] | pr.lo[2] | pr.hi[2]) {
        // Few points are near a side when cells are much wider than the tolerance: a binary search
        // then beats building the table.
        auto keyLess = [](const Entry& a, const CellKey& k) {
          for (int c = 0; c < 3; ++c)
            if (a.key.c[c] != k.c[c]) return a.key.c[c] < k.c[c];
          return false;
        };
        auto findCell = [&](const CellKey& k) -> unsigned {
          if (!grid.wideCells()) return cellTable().find(k);
          auto it = std::lower_bound(entries.begin(), entries.end(), k, keyLess);
          return it != entries.end() && it->key == k ? static_cast<unsigned>(it - entries.begin())
                                                     : kInvalidId;
        };
        for (int i = pr.lo[0]; i <= pr.hi[0]; ++i)
          for (int j = pr.lo[1]; j <= pr.hi[1]; ++j)
            for (int k = pr.lo[2]; k <= pr.hi[2]; ++k) {
              if (i == 0 && j == 0 && k == 0) continue;
              const CellKey nk{{pr.key[0] + i, pr.key[1] + j, pr.key[2] + k}};
              const unsigned first = findCell(nk);
              if (first == kInvalidId) continue;
              const unsigned q = searchRun(first, std::min(best, p));
              if (q != kInvalidId) best = q;
            }
      }
      if (best != kInvalidId) {
        target[p] = best;
        ++welded;
      } else {
        keptIds[own + keptCount[own]++] = p;
      }
    }
    if (welded == 0 && !(mode & 6u)) return 0;
    if (cancel && cancel()) return 0;
  }

  // Renumber the triangles to the kept points.
  const unsigned tslots = triangleSlots();
  if (welded) {
    for (unsigned t = 0; t < tslots; ++t) {
      if (!m.triangleValid[t]) continue;
      Vec3u& tr = m.triangles[t];
      tr = Vec3u(target[tr.x], target[tr.y], target[tr.z]);
    }
    for (unsigned p = 0; p < slots; ++p)
      if (m.pointValid[p] && target[p] != p) {
        m.pointValid[p] = 0;
        --m.numValidPoints;
      }
  }

  // Triangles to remove: repeated point ids (2); the same point set as a lower id (4). Duplicates are
  // found by sorting (point set, id), so a point shared by many triangles costs no pairwise scan.
  std::vector<unsigned> removed;
  std::vector<unsigned char> gone;
  if (mode & 6u) gone.assign(tslots, 0);
  if (mode & 2u)
    for (unsigned t = 0; t < tslots; ++t)
      if (m.triangleValid[t] && isDegenerateTriangle(t)) {
        gone[t] = 1;
        removed.push_back(t);
      }
  if (mode & 4u) {
    struct Keyed {
      std::array<unsigned, 3> pts;
      unsigned id;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(numTriangles());
    for (unsigned t = 0; t < tslots; ++t) {
      if (!m.triangleValid[t] || gone[t]) continue;
      std::array<unsigned, 3> s = {m.triangles[t].x, m.triangles[t].y, m.triangles[t].z};
      std::sort(s.begin(), s.end());
      keyed.push_back({s, t});
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const Keyed& a, const Keyed& b) { return a.pts != b.pts ? a.pts < b.pts : a.id < b.id; });
    const std::size_t first = removed.size();
    for (std::size_t i = 1; i < keyed.size(); ++i)
      if (keyed[i].pts == keyed[i - 1].pts) {  // the lowest id of each run stays
        gone[keyed[i].id] = 1;
        removed.push_back(keyed[i].id);
      }
    std::sort(removed.begin() + first, removed.end());
  }
  if (welded == 0 && removed.empty()) return 0;
  for (unsigned t : removed) {
    m.triangleValid[t] = 0;
    --m.numValidTriangles;
  }
  lowerMaxValidIds();
  // One pass over the triangles (removing from the lists one by one would be quadratic at a point
  // that many triangles share).
  rebuildBackRefs();
  if (m.hasNeighbors) buildNeighborInfo(true, m.neighborsWithDegenerated);
  return welded;
}

// ---- fillSmallHole ----------------------------------------------------------------------------

bool IRawMesh::fillSmallHole(const std::vector<unsigned>& boundaryEdges, std::vector<unsigned>& newTriangles,
                             unsigned& newPoint) {
  newPoint = kInvalidId;
  MeshData& m = d();
  if (!m.hasNeighbors || boundaryEdges.empty()) return false;
  if (triangleSlots() + boundaryEdges.size() >= MIN_MARKER / 3) return false;
  std::vector<unsigned> sorted(boundaryEdges);
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
  for (unsigned e : boundaryEdges)
    if (e >= 3 * std::size_t(triangleSlots()) || !isValidTriangle(e / 3) || !boundaryEdge(e)) return false;

  // Centre: mean of the start points (in double, then rounded once).
  double sx = 0, sy = 0, sz = 0;
  for (unsigned e : boundaryEdges) {
    const Vec3f& p = edgeStartPoint(e);
    sx += p.x;
    sy += p.y;
    sz += p.z;
  }
  const double n = static_cast<double>(boundaryEdges.size());
  const unsigned centre = addPoint(Vec3f(float(sx / n), float(sy / n), float(sz / n)));
  if (centre == kInvalidId) return false;

  // Centre texture coordinate / normal per set from the boundary corners.
  std::vector<unsigned> ids(boundaryEdges.size());
  unsigned centreTex[kNumTextureUnits];
  for (unsigned s = 0; s < kNumTextureUnits; ++s) {
    centreTex[s] = kInvalidId;
    if (!hasTexCoords(s)) continue;
    for (std::size_t i = 0; i < boundaryEdges.size(); ++i) ids[i] = edgeStartTexCoordId(boundaryEdges[i], s);
    centreTex[s] = meanTexCoord(ids.data(), static_cast<unsigned>(ids.size()), s);
  }
  unsigned centreNormal = kInvalidId;
  if (m.hasNormalIndices) {
    for (std::size_t i = 0; i < boundaryEdges.size(); ++i) ids[i] = edgeStartNormalId(boundaryEdges[i]);
    centreNormal = meanNormal(ids.data(), static_cast<unsigned>(ids.size()));
  }

  for (unsigned e : boundaryEdges) {
    const unsigned a = edgeStart(e), b = edgeEnd(e);
    const unsigned t = triangleSlots();
    Vec3u tex[kNumTextureUnits];
    for (unsigned s = 0; s < kNumTextureUnits; ++s)
      if (hasTexCoords(s)) tex[s] = Vec3u(edgeEndTexCoordId(e, s), edgeStartTexCoordId(e, s), centreTex[s]);
    const Vec3u nrm(edgeStartNormalId(nextEdge(e)), edgeStartNormalId(e), centreNormal);
    appendTriangleSlot(Vec3u(b, a, centre));
    for (unsigned s = 0; s < kNumTextureUnits; ++s)
      if (hasTexCoords(s)) m.texCoords[s].indices[t] = tex[s];
    if (m.hasNormalIndices) setNormalIndices(t, nrm);
    newTriangles.push_back(t);
  }
  const std::size_t first = newTriangles.size() - boundaryEdges.size();
  for (std::size_t i = first; i < newTriangles.size(); ++i) repairTriangleEdges(newTriangles[i]);
  newPoint = centre;
  notifyGrown(true, true);
  return true;
}

// ---- splitTriangles ---------------------------------------------------------------------------

void IRawMesh::splitTriangles(const std::vector<unsigned>& triangles, std::map<unsigned, unsigned>& centres) {
  MeshData& m = d();
  const unsigned slots0 = triangleSlots();
  std::vector<unsigned char> done(slots0, 0);
  for (unsigned t : triangles) {
    if (!isValidTriangle(t) || t >= slots0 || done[t]) continue;
    if (triangleSlots() + 2 >= MIN_MARKER / 3 || pointSlots() + 1 >= kInvalidId - 1) break;
    done[t] = 1;
    const Vec3u tr = m.triangles[t];
    const unsigned a = tr.x, b = tr.y, c = tr.z;
    const Vec3f& pa = point(a);
    const Vec3f& pb = point(b);
    const Vec3f& pc = point(c);
    const Vec3f centre((pa.x + pb.x + pc.x) / 3.0f, (pa.y + pb.y + pc.y) / 3.0f, (pa.z + pb.z + pc.z) / 3.0f);
    appendPointSlot(centre);
    const unsigned mid = pointSlots() - 1;
    if (a == b || b == c || c == a) {
      // A triangle with a repeated point is not cut: two of its pieces would lie on its collapsed side
      // in both directions and turn the twins beside it non-manifold. Its centre is still made (and
      // mapped), used by no triangle.
      centres.insert_or_assign(centres.end(), t, mid);
      continue;
    }

    // Corner attributes of the centre.
    Vec3u tex[kNumTextureUnits];
    unsigned midTex[kNumTextureUnits] = {kInvalidId, kInvalidId, kInvalidId, kInvalidId,
                                         kInvalidId, kInvalidId, kInvalidId, kInvalidId};
    for (unsigned s = 0; s < kNumTextureUnits; ++s) {
      if (!hasTexCoords(s)) continue;
      tex[s] = m.texCoords[s].indices[t];
      midTex[s] = meanTexCoord(&tex[s].x, 3, s);
    }
    Vec3u nrm(kInvalidId, kInvalidId, kInvalidId);
    unsigned midNrm = kInvalidId;
    if (m.hasNormalIndices) {
      nrm = Vec3u(m.normalIndices[3 * t], m.normalIndices[3 * t + 1], m.normalIndices[3 * t + 2]);
      midNrm = meanNormal(&nrm.x, 3);
    }
    unsigned feat1 = 0, feat2 = 0;
    if (m.hasEdgeFeatures) {
      feat1 = m.edgeFeatures[3 * t + 1];
      feat2 = m.edgeFeatures[3 * t + 2];
      m.edgeFeatures[3 * t + 1] = 0;
      m.edgeFeatures[3 * t + 2] = 0;
    }

    // (a, b, c) -> (a, b, m) under t, (b, c, m) and (c, a, m) under new ids.
    moveCorner(t, 2, mid);
    const unsigned t1 = triangleSlots();
    appendTriangleSlot(Vec3u(b, c, mid));
    const unsigned t2 = triangleSlots();
    appendTriangleSlot(Vec3u(c, a, mid));

    for (unsigned s = 0; s < kNumTextureUnits; ++s) {
      if (!hasTexCoords(s)) continue;
      auto& idx = m.texCoords[s].indices;
      idx[t] = Vec3u(tex[s].x, tex[s].y, midTex[s]);
      idx[t1] = Vec3u(tex[s].y, tex[s].z, midTex[s]);
      idx[t2] = Vec3u(tex[s].z, tex[s].x, midTex[s]);
    }
    if (m.hasNormalIndices) {
      setNormalIndices(t, Vec3u(nrm.x, nrm.y, midNrm));
      setNormalIndices(t1, Vec3u(nrm.y, nrm.z, midNrm));
      setNormalIndices(t2, Vec3u(nrm.z, nrm.x, midNrm));
    }
    if (m.hasEdgeFeatures) {
      m.edgeFeatures[3 * t1] = feat1;
      m.edgeFeatures[3 * t2] = feat2;
    }
    for (unsigned u = 0; u < kNumTextureUnits; ++u)
      if (m.hasChartIdx[u]) m.chartIdx[u][t1] = m.chartIdx[u][t2] = m.chartIdx[u][t];
    if (m.hasTriangleFeatures) m.triangleFeatures[t1] = m.triangleFeatures[t2] = m.triangleFeatures[t];
    if (m.hasFaceIdx) m.faceIdx[t1] = m.faceIdx[t2] = m.faceIdx[t];
    if (m.hasTriangleGroupIds) m.triangleGroupIds[t1] = m.triangleGroupIds[t2] = m.triangleGroupIds[t];

    if (m.hasNeighbors) {
      // The outer half-edges b->c and c->a only changed their ids; the spokes to the new point pair
      // up among themselves.
      renameHalfEdge(3 * t + 1, 3 * t1);
      renameHalfEdge(3 * t + 2, 3 * t2);
      linkTwins(3 * t + 1, 3 * t1 + 2);   // b->m, m->b
      linkTwins(3 * t1 + 1, 3 * t2 + 2);  // c->m, m->c
      linkTwins(3 * t2 + 1, 3 * t + 2);   // a->m, m->a
    }
    centres.insert_or_assign(centres.end(), t, mid);
  }
  notifyGrown(true, true);
}

// ---- flipEdge ---------------------------------------------------------------------------------

bool IRawMesh::flipEdge(unsigned e, bool checkGeometry) {
  MeshData& m = d();
  if (!m.hasNeighbors || e >= m.twins.size() || !isValidTriangle(e / 3)) return false;
  const unsigned g = m.twins[e];
  if (!regularNeighbor(g) || g / 3 == e / 3) return false;
  const unsigned t0 = e / 3, t1 = g / 3;
  if (isDegenerateTriangle(t0) || isDegenerateTriangle(t1)) return false;
  const unsigned k = e % 3, j = g % 3;
  const unsigned a = edgeStart(e), b = edgeEnd(e), c = edgeStart(prevEdge(e));
  const unsigned d0 = edgeStart(prevEdge(g));
  if (edgeStart(g) != b || edgeEnd(g) != a || c == d0) return false;
  if (findEdge(c, d0) != kInvalidId || findEdge(d0, c) != kInvalidId) return false;
  if (checkGeometry) {
    const Vec3f& pa = point(a);
    const Vec3f& pb = point(b);
    const Vec3f& pc = point(c);
    const Vec3f& pd = point(d0);
    const Vec3f old = triangleNormal(pa, pb, pc, false) + triangleNormal(pb, pa, pd, false);
    const Vec3f n0 = triangleNormal(pa, pd, pc, false);
    const Vec3f n1 = triangleNormal(pb, pc, pd, false);
    if (!(n0.squaredLength() > 0.0f) || !(n1.squaredLength() > 0.0f)) return false;
    if (!(n0.dot(old) > 0.0f) || !(n1.dot(old) > 0.0f)) return false;
  }

  // e's triangle (a, b, c) -> (a, d, c): corner k+1 moves from b to d; its half-edge k now runs a->d
  // (the twin's old outer edge), k+1 is the new diagonal d->c. The twin's (b, a, d) -> (b, c, d):
  // corner j+1 moves from a to c; half-edge j runs b->c (e's old outer edge), j+1 is c->d.
  const unsigned k1 = (k + 1) % 3, k2 = (k + 2) % 3;
  const unsigned j1 = (j + 1) % 3, j2 = (j + 2) % 3;
  for (unsigned s = 0; s < kNumTextureUnits; ++s) {
    if (!hasTexCoords(s)) continue;
    Vec3u& i0 = m.texCoords[s].indices[t0];
    Vec3u& i1 = m.texCoords[s].indices[t1];
    const unsigned dTex = i1[j2], cTex = i0[k2];
    i0[k1] = dTex;
    i1[j1] = cTex;
  }
  if (m.hasNormalIndices) {
    const unsigned dN = m.normalIndices[3 * t1 + j2], cN = m.normalIndices[3 * t0 + k2];
    m.normalIndices[3 * t0 + k1] = dN;
    m.normalIndices[3 * t1 + j1] = cN;
  }
  if (m.hasEdgeFeatures) {
    unsigned* f = m.edgeFeatures.data();
    const unsigned bc = f[3 * t0 + k1], ad = f[3 * t1 + j1];
    f[3 * t0 + k] = ad;
    f[3 * t0 + k1] = 0;
    f[3 * t1 + j] = bc;
    f[3 * t1 + j1] = 0;
  }
  moveCorner(t0, k1, d0);
  moveCorner(t1, j1, c);
  // Outer half-edges a->d and b->c keep their partners under new ids; c->a and d->b are unchanged;
  // the new diagonal is alone on its point pair (checked above) and a-b has no half-edge left.
  const unsigned ad = m.twins[3 * t1 + j1], bc = m.twins[3 * t0 + k1];
  setTwinEntry(3 * t0 + k, ad);
  setTwinEntry(3 * t1 + j, bc);
  linkTwins(3 * t0 + k1, 3 * t1 + j1);
  return true;
}

}  // namespace orb::geometry
