// Editing algorithms of the mesh: welding points, closing holes, splitting triangles, flipping edges.
//
// Each edit keeps the back references ascending and, when neighbour information exists, re-pairs the
// point pairs it touched, so the information stays equal to a fresh build.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "polykit/RawMesh.h"

namespace orb::geometry {

namespace {

constexpr unsigned kNone = IRawMesh::NONE;

struct CellKey {
  std::int64_t c[3];
  bool operator==(const CellKey& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
};

struct CellKeyHash {
  std::size_t operator()(const CellKey& k) const noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(k.c[0]) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.c[1]) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(k.c[2]) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// Grid coordinate of one axis. Coordinates so large that neighbouring floats are more than the
// tolerance apart are keyed by their exact value (offset far away from the grid range): such points can
// only weld with points of the very same coordinate on that axis. `exact` reports that case.
std::int64_t axisKey(float v, double tol, bool& exact) {
  if (v == 0.0f) v = 0.0f;  // -0 and +0 are the same position
  const double r = static_cast<double>(v) / tol;
  if (std::fabs(r) < 33554432.0) {  // 2^25: ulp(v) < tol below this
    exact = false;
    return static_cast<std::int64_t>(std::floor(r));
  }
  exact = true;
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (std::int64_t(1) << 40) + static_cast<std::int64_t>(bits);
}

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
  if (!hasTexCoords(s) || n == 0) return kNone;
  Vec2f sum(0.0f, 0.0f);
  for (unsigned i = 0; i < n; ++i) {
    if (!isValidTexCoord(ids[i], s)) return kNone;
    sum += texCoord(ids[i], s);
  }
  return addTexCoord(sum / static_cast<float>(n), s);
}

unsigned IRawMesh::meanNormal(const unsigned* ids, unsigned n) {
  if (!hasNormals() || n == 0) return kNone;
  Vec3f sum(0.0f, 0.0f, 0.0f);
  for (unsigned i = 0; i < n; ++i) {
    if (ids[i] >= numNormals()) return kNone;
    sum += normal(ids[i]);
  }
  sum.normalize();
  return addNormal(sum);
}

// ---- mergePoints ------------------------------------------------------------------------------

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
    const double tol = exactOnly ? 1.0 : static_cast<double>(tolerance);
    const double tol2 = tol * tol;
    std::unordered_map<CellKey, std::vector<unsigned>, CellKeyHash> grid;
    grid.reserve(numPoints());
    for (unsigned p = 0; p < slots; ++p) {
      if (!m.pointValid[p]) continue;
      const Vec3f& pos = m.points[p];
      if (!finite(pos)) continue;  // never welded, never a weld target
      CellKey key;
      bool exact[3];
      if (exactOnly) {
        for (int a = 0; a < 3; ++a) {
          float v = pos[a] == 0.0f ? 0.0f : pos[a];
          std::uint32_t bits;
          std::memcpy(&bits, &v, sizeof bits);
          key.c[a] = bits;
          exact[a] = true;
        }
      } else {
        for (int a = 0; a < 3; ++a) key.c[a] = axisKey(pos[a], tol, exact[a]);
      }
      unsigned best = kNone;
      const int r0 = exact[0] ? 0 : 1, r1 = exact[1] ? 0 : 1, r2 = exact[2] ? 0 : 1;
      for (int i = -r0; i <= r0; ++i)
        for (int j = -r1; j <= r1; ++j)
          for (int k = -r2; k <= r2; ++k) {
            const CellKey nk{{key.c[0] + i, key.c[1] + j, key.c[2] + k}};
            auto it = grid.find(nk);
            if (it == grid.end()) continue;
            for (unsigned q : it->second) {
              if (q >= best) break;  // cell lists are ascending
              const bool close = exactOnly ? (m.points[q] == pos) : squaredDistance(m.points[q], pos) <= tol2;
              if (close) best = q;
            }
          }
      if (best != kNone) {
        target[p] = best;
        ++welded;
      } else {
        grid[key].push_back(p);
      }
    }
    if (welded == 0 && !(mode & 6u)) return 0;
    if (cancel && cancel()) return 0;
  }

  // Renumber the triangles and find the ones to remove.
  const unsigned tslots = triangleSlots();
  std::vector<unsigned char> removeTri(tslots, 0);
  bool changed = welded > 0;
  if (welded)
    for (unsigned t = 0; t < tslots; ++t) {
      if (!m.triangleValid[t]) continue;
      Vec3u& tr = m.triangles[t];
      tr = Vec3u(target[tr.x], target[tr.y], target[tr.z]);
    }
  if (mode & 2u)
    for (unsigned t = 0; t < tslots; ++t)
      if (m.triangleValid[t] && isDegenerateTriangle(t)) {
        removeTri[t] = 1;
        changed = true;
      }
  if (mode & 4u) {
    std::unordered_map<CellKey, unsigned, CellKeyHash> seen;
    seen.reserve(numTriangles());
    for (unsigned t = 0; t < tslots; ++t) {
      if (!m.triangleValid[t] || removeTri[t]) continue;
      std::array<unsigned, 3> s = {m.triangles[t].x, m.triangles[t].y, m.triangles[t].z};
      std::sort(s.begin(), s.end());
      if (!seen.emplace(CellKey{{s[0], s[1], s[2]}}, t).second) {
        removeTri[t] = 1;
        changed = true;
      }
    }
  }
  if (!changed) return 0;
  for (unsigned t = 0; t < tslots; ++t)
    if (removeTri[t]) {
      m.triangleValid[t] = 0;
      --m.numValidTriangles;
    }
  for (unsigned p = 0; p < slots && welded; ++p)
    if (m.pointValid[p] && target[p] != p) {
      m.pointValid[p] = 0;
      --m.numValidPoints;
    }
  rebuildBackRefs();
  if (m.hasNeighbors) buildNeighborInfo(true, m.neighborsWithDegenerated);
  return welded;
}

// ---- fillSmallHole ----------------------------------------------------------------------------

bool IRawMesh::fillSmallHole(const std::vector<unsigned>& boundaryEdges, std::vector<unsigned>& newTriangles,
                             unsigned& newPoint) {
  newPoint = kNone;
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
  if (centre == kNone) return false;

  // Centre texture coordinate / normal per set from the boundary corners.
  std::vector<unsigned> ids(boundaryEdges.size());
  unsigned centreTex[NUM_TEX_COORD_SETS];
  for (unsigned s = 0; s < NUM_TEX_COORD_SETS; ++s) {
    centreTex[s] = kNone;
    if (!hasTexCoords(s)) continue;
    for (std::size_t i = 0; i < boundaryEdges.size(); ++i) ids[i] = edgeStartTexCoordId(boundaryEdges[i], s);
    centreTex[s] = meanTexCoord(ids.data(), static_cast<unsigned>(ids.size()), s);
  }
  unsigned centreNormal = kNone;
  if (m.hasNormalIndices) {
    for (std::size_t i = 0; i < boundaryEdges.size(); ++i) ids[i] = edgeStartNormalId(boundaryEdges[i]);
    centreNormal = meanNormal(ids.data(), static_cast<unsigned>(ids.size()));
  }

  for (unsigned e : boundaryEdges) {
    const unsigned a = edgeStart(e), b = edgeEnd(e);
    const unsigned t = triangleSlots();
    Vec3u tex[NUM_TEX_COORD_SETS];
    for (unsigned s = 0; s < NUM_TEX_COORD_SETS; ++s)
      if (hasTexCoords(s)) tex[s] = Vec3u(edgeEndTexCoordId(e, s), edgeStartTexCoordId(e, s), centreTex[s]);
    const Vec3u nrm(edgeStartNormalId(nextEdge(e)), edgeStartNormalId(e), centreNormal);
    appendTriangleSlot(Vec3u(b, a, centre));
    for (unsigned s = 0; s < NUM_TEX_COORD_SETS; ++s)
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
    if (triangleSlots() + 2 >= MIN_MARKER / 3 || pointSlots() + 1 >= kNone - 1) break;
    done[t] = 1;
    const Vec3u tr = m.triangles[t];
    const unsigned a = tr.x, b = tr.y, c = tr.z;
    const Vec3f& pa = point(a);
    const Vec3f& pb = point(b);
    const Vec3f& pc = point(c);
    const Vec3f centre((pa.x + pb.x + pc.x) / 3.0f, (pa.y + pb.y + pc.y) / 3.0f, (pa.z + pb.z + pc.z) / 3.0f);
    appendPointSlot(centre);
    const unsigned mid = pointSlots() - 1;

    // Corner attributes of the centre.
    Vec3u tex[NUM_TEX_COORD_SETS];
    unsigned midTex[NUM_TEX_COORD_SETS] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    for (unsigned s = 0; s < NUM_TEX_COORD_SETS; ++s) {
      if (!hasTexCoords(s)) continue;
      tex[s] = m.texCoords[s].indices[t];
      midTex[s] = meanTexCoord(&tex[s].x, 3, s);
    }
    Vec3u nrm(kNone, kNone, kNone);
    unsigned midNrm = kNone;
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

    for (unsigned s = 0; s < NUM_TEX_COORD_SETS; ++s) {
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
    for (unsigned u = 0; u < NUM_TEX_COORD_SETS; ++u)
      if (m.hasChartIdx[u]) m.chartIdx[u][t1] = m.chartIdx[u][t2] = m.chartIdx[u][t];
    if (m.hasTriangleFeatures) m.triangleFeatures[t1] = m.triangleFeatures[t2] = m.triangleFeatures[t];
    if (m.hasFaceIdx) m.faceIdx[t1] = m.faceIdx[t2] = m.faceIdx[t];
    if (m.hasTriangleGroupIds) m.triangleGroupIds[t1] = m.triangleGroupIds[t2] = m.triangleGroupIds[t];

    if (m.hasNeighbors) {
      repairPointPair(a, b);
      repairPointPair(b, c);
      repairPointPair(c, a);
      repairPointPair(a, mid);
      repairPointPair(b, mid);
      repairPointPair(c, mid);
    }
    centres[t] = mid;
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
  if (findEdge(c, d0) != kNone || findEdge(d0, c) != kNone) return false;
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
  for (unsigned s = 0; s < NUM_TEX_COORD_SETS; ++s) {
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
  repairPointPair(a, b);
  repairPointPair(c, d0);
  repairPointPair(a, d0);
  repairPointPair(d0, b);
  repairPointPair(b, c);
  repairPointPair(c, a);
  return true;
}

}  // namespace orb::geometry
