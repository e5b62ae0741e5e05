// Segmentation edges: the table, its back references, features and the upkeep of corner moves.

#include <algorithm>
#include <vector>

#include "orbuv/mesh/UVMesh.h"

namespace orb::uv {

using arrays::Family;
using arrays::identity;
using orb::geometry::ArrayMemBase;
using orb::geometry::RawDataArray;
using orb::geometry::RawMultiDataArray;

namespace {

// The corners of every UV point in one unit, each in its mesh point's corner-list order (what the
// corner iterator yields), as compressed rows: one pass over all corners, so UV points of a point
// with many corners do not walk its whole list once each. `consistent` tells whether every corner
// with a UV point names a valid UV point of its own mesh point.
struct CornerRows {
  std::vector<unsigned> start;  // per UV point slot, + 1
  std::vector<unsigned> corners;
  bool consistent = true;
  unsigned begin(unsigned uv) const { return start[uv]; }
  unsigned end(unsigned uv) const { return start[uv + 1]; }
};

CornerRows cornerRows(const UVMesh& mesh, const RawDataArray& table, unsigned unit) {
  CornerRows rows;
  const unsigned slots = table.numElements();
  rows.start.assign(slots + 1, 0);
  auto belongs = [&](unsigned k, unsigned p, unsigned& uv) {
    uv = mesh.edgeUVPoint(k, unit);
    return uv < slots && table.isValid(uv) && table.at<unsigned>(uv) == p;
  };
  unsigned uv = 0;
  for (auto it = mesh.pointStart(); it.valid(); ++it)
    for (unsigned k : mesh.backRefs(*it)) {
      if (belongs(k, *it, uv))
        ++rows.start[uv + 1];
      else if (uv != kInvalidId)
        rows.consistent = false;
    }
  for (unsigned i = 0; i < slots; ++i) rows.start[i + 1] += rows.start[i];
  rows.corners.resize(rows.start[slots]);
  std::vector<unsigned> fill(rows.start.begin(), rows.start.end() - 1);
  for (auto it = mesh.pointStart(); it.valid(); ++it)
    for (unsigned k : mesh.backRefs(*it))
      if (belongs(k, *it, uv)) rows.corners[fill[uv]++] = k;
  return rows;
}

}  // namespace

// ---- the table -------------------------------------------------------------------------------------

bool UVMesh::createSegmentationEdges(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  if (hasSegmentationEdges(unit)) return keepCached(identity(Family::SegmentationEdges, unit));
  if (!createUVPointToPointMap()) return false;
  const unsigned none[2] = {kInvalidId, kInvalidId};
  bool fresh = false;
  RawDataArray* a = createPlain(m_units[unit].segmentationEdges, identity(Family::SegmentationEdges, unit),
                                ArrayMemBase::UnsignedId, 2, none, true, &fresh);
  if (!a) return false;
  if (fresh) {
    m_raw->indexInto(a, m_uvPointToPointMap);
    const unsigned maxEdge = maxEdgeId();
    if (maxEdge != kInvalidId) a->reserve(maxEdge / 2);
    reconnectSegmentationEdgeArrays(unit);
    fillSegmentationEdges(unit);
  }
  return true;
}

bool UVMesh::deleteSegmentationEdges(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  return deleteCached(m_units[unit].segmentationEdges, identity(Family::SegmentationEdges, unit));
}

bool UVMesh::hasSegmentationEdges(unsigned unit) const {
  if (unit == kInvalidId) {
    bool any = false;
    for (unsigned u = 0; u < kNumTextureUnits; ++u)
      any = syncCache(m_units[u].segmentationEdges, identity(Family::SegmentationEdges, u)) || any;
    return any;
  }
  return unit < kNumTextureUnits &&
         syncCache(m_units[unit].segmentationEdges, identity(Family::SegmentationEdges, unit));
}

unsigned UVMesh::addSegmentationEdge(unsigned a, unsigned b, unsigned unit) {
  RawDataArray* table = m_units[unit].segmentationEdges;
  unsigned id = table->add();  // a reused id starts from the defaults in every dependent array
  table->at<unsigned>(id, 0) = std::min(a, b);
  table->at<unsigned>(id, 1) = std::max(a, b);
  return id;
}

// One segmentation edge per pair of UV points joined by a triangle side, numbered UV point by UV
// point (ascending) and, for one UV point o, in the order its corners meet new neighbours G (the UV
// points at the ends of the sides leaving its corners). A pair whose other end G was handled before
// o is skipped when it was made then, that is when o is among G's neighbours.
void UVMesh::fillSegmentationEdges(unsigned unit) {
  const RawDataArray* table = m_uvPointToPointMap;
  if (!table || table->size() == 0 || !hasUVTriangles(unit)) return;
  const unsigned slots = table->numElements();
  const unsigned* corners = m_units[unit].uvTriangles->data<unsigned>();
  std::vector<bool> visited(slots, false);
  const CornerRows rows = cornerRows(*this, *table, unit);

  if (rows.consistent) {
    // Every corner is a corner of its own UV point, so G has o as a neighbour exactly when a
    // corner of o has a side coming in from G: stamps per UV point (the one being handled) say
    // "has a side into it" and "already a neighbour".
    std::vector<unsigned> intoStamp(slots, kInvalidId);
    std::vector<unsigned> neighbourStamp(slots, kInvalidId);
    for (unsigned o = table->firstValid(); o != kInvalidId; o = table->nextValid(o + 1)) {
      if (table->at<unsigned>(o) == kInvalidId) continue;
      for (unsigned i = rows.begin(o); i < rows.end(o); ++i) {
        const unsigned g = corners[prevEdge(rows.corners[i])];
        if (g < slots) intoStamp[g] = o;
      }
      for (unsigned i = rows.begin(o); i < rows.end(o); ++i) {
        const unsigned g = corners[nextEdge(rows.corners[i])];
        if (g == o || g >= slots) continue;  // no side, or an end without a UV point
        if (visited[g] && intoStamp[g] == o) continue;
        if (neighbourStamp[g] == o) continue;
        neighbourStamp[g] = o;
        addSegmentationEdge(o, g, unit);
      }
      visited[o] = true;
    }
    return;
  }

  // Some corner names a UV point of another mesh point (or a freed one): a side coming into o need
  // not leave a corner of its start UV point. Each UV point's neighbours are listed first (rows in
  // first-appearance order), then reversed, so that "o is among G's neighbours" is a stamp test.
  std::vector<unsigned> stamp(slots, kInvalidId);
  std::vector<unsigned> nbrStart(std::size_t(slots) + 1, 0);
  std::vector<unsigned> nbrs;
  nbrs.reserve(rows.corners.size());
  for (unsigned o = 0; o < slots; ++o) {
    nbrStart[o] = unsigned(nbrs.size());
    if (!table->isValid(o) || table->at<unsigned>(o) == kInvalidId) continue;
    for (unsigned i = rows.begin(o); i < rows.end(o); ++i) {
      const unsigned g = corners[nextEdge(rows.corners[i])];
      if (g == o || g >= slots || stamp[g] == o) continue;
      stamp[g] = o;
      nbrs.push_back(g);
    }
  }
  nbrStart[slots] = unsigned(nbrs.size());
  // into(o): the UV points that have o among their neighbours.
  std::vector<unsigned> intoStart(std::size_t(slots) + 1, 0);
  std::vector<unsigned> into(nbrs.size());
  for (unsigned g : nbrs) ++intoStart[g + 1];
  for (unsigned i = 0; i < slots; ++i) intoStart[i + 1] += intoStart[i];
  std::vector<unsigned> fill(intoStart.begin(), intoStart.end() - 1);
  for (unsigned o = 0; o < slots; ++o)
    for (unsigned i = nbrStart[o]; i < nbrStart[o + 1]; ++i) into[fill[nbrs[i]]++] = o;

  std::fill(stamp.begin(), stamp.end(), kInvalidId);
  for (unsigned o = table->firstValid(); o != kInvalidId; o = table->nextValid(o + 1)) {
    if (table->at<unsigned>(o) == kInvalidId) continue;
    for (unsigned i = intoStart[o]; i < intoStart[o + 1]; ++i) stamp[into[i]] = o;
    for (unsigned i = nbrStart[o]; i < nbrStart[o + 1]; ++i) {
      const unsigned g = nbrs[i];
      if (visited[g] && stamp[g] == o) continue;  // made when g was handled
      addSegmentationEdge(o, g, unit);
    }
    visited[o] = true;
  }
}

unsigned UVMesh::numSegmentationEdges(unsigned unit) const {
  if (unit >= kNumTextureUnits) return 0;
  POLYKIT_ASSERT(m_units[unit].segmentationEdges);
  return m_units[unit].segmentationEdges->size();
}

unsigned UVMesh::maxSegmentationEdgeId(unsigned unit) const {
  if (unit >= kNumTextureUnits) return kInvalidId;
  POLYKIT_ASSERT(m_units[unit].segmentationEdges);
  return m_units[unit].segmentationEdges->maxId();
}

SegmentationEdgeIterator UVMesh::segmentationEdgesBegin(unsigned unit) {
  if (unit >= kNumTextureUnits) return SegmentationEdgeIterator(nullptr);  // stops at once
  return SegmentationEdgeIterator(m_units[unit].segmentationEdges);
}

ConstSegmentationEdgeIterator UVMesh::segmentationEdgesBegin(unsigned unit) const {
  if (unit >= kNumTextureUnits) return ConstSegmentationEdgeIterator(nullptr);
  return ConstSegmentationEdgeIterator(m_units[unit].segmentationEdges);
}

unsigned UVMesh::findSegmentationEdge(unsigned edge, unsigned unit) const {
  if (unit >= kNumTextureUnits) return kInvalidId;
  return findSegmentationEdge(uvTri(edge, unit), uvTri(nextEdge(edge), unit), unit);
}

unsigned UVMesh::findSegmentationEdge(unsigned uvA, unsigned uvB, unsigned unit) const {
  if (uvA == uvB || unit >= kNumTextureUnits) return kInvalidId;
  const RawMultiDataArray* backRefs = m_units[unit].segmentationEdgeBackRefs;
  POLYKIT_ASSERT(backRefs && m_units[unit].segmentationEdges);
  if (uvA >= backRefs->numElements()) return kInvalidId;
  const RawDataArray* table = m_units[unit].segmentationEdges;
  for (unsigned s : backRefs->list(uvA))
    if (table->at<unsigned>(s, 0) == uvB || table->at<unsigned>(s, 1) == uvB) return s;
  return kInvalidId;
}

float UVMesh::getSegmentationEdgeSquaredLength(unsigned id, unsigned unit) const {
  const Vec2u e = getSegmentationEdge(id, unit);
  const Vec3f& a = getPointPositionOfUVPoint(e.x);
  const Vec3f& b = getPointPositionOfUVPoint(e.y);
  const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  return dx * dx + dy * dy + dz * dz;
}

// ---- back references -------------------------------------------------------------------------------

bool UVMesh::createSegmentationEdgeBackRefs(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  if (hasSegmentationEdgeBackRefs(unit)) return keepCached(identity(Family::SegmentationEdgeBackRefs, unit));
  if (!createUVPointToPointMap() || !createSegmentationEdges(unit)) return false;
  bool fresh = false;
  RawMultiDataArray* a = createList(m_units[unit].segmentationEdgeBackRefs,
                                    identity(Family::SegmentationEdgeBackRefs, unit), &fresh);
  if (!a) return false;
  if (fresh) {
    m_raw->connect(a, m_uvPointToPointMap);
    m_raw->indexInto(a, m_units[unit].segmentationEdges);
  }
  return true;
}

bool UVMesh::deleteSegmentationEdgeBackRefs(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  return deleteCached(m_units[unit].segmentationEdgeBackRefs,
                      identity(Family::SegmentationEdgeBackRefs, unit));
}

bool UVMesh::hasSegmentationEdgeBackRefs(unsigned unit) const {
  return unit < kNumTextureUnits &&
         syncCache(m_units[unit].segmentationEdgeBackRefs, identity(Family::SegmentationEdgeBackRefs, unit));
}

bool UVMesh::buildSegmentationEdgeBackRefs(unsigned unit) {
  if (!createSegmentationEdgeBackRefs(unit)) return false;
  RawMultiDataArray* lists = m_units[unit].segmentationEdgeBackRefs;
  for (unsigned i = 0; i < lists->numElements(); ++i) lists->list(i).clear();
  if (!m_uvPointToPointMap || m_uvPointToPointMap->size() == 0) return true;
  const RawDataArray* table = m_units[unit].segmentationEdges;
  const unsigned n = lists->numElements();
  std::vector<unsigned> count(n, 0);
  for (unsigned s = table->firstValid(); s != kInvalidId; s = table->nextValid(s + 1)) {
    for (unsigned c = 0; c < 2; ++c) {
      unsigned uv = table->at<unsigned>(s, c);
      if (uv < n) ++count[uv];
    }
  }
  lists->reserve(n);
  for (unsigned uv = 0; uv < n; ++uv)
    if (count[uv]) lists->list(uv).reserve(count[uv]);
  for (unsigned s = table->firstValid(); s != kInvalidId; s = table->nextValid(s + 1))
    for (unsigned c = 0; c < 2; ++c) {
      unsigned uv = table->at<unsigned>(s, c);
      if (uv < n) lists->list(uv).append(s);
    }
  return true;
}

bool UVMesh::createSegmentationEdgeToEdgeBackRefs(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  if (hasSegmentationEdgeToEdgeBackRefs(unit))
    return keepCached(identity(Family::SegmentationEdgeToEdgeBackRefs, unit));
  if (!createUVPointToPointMap() || !createSegmentationEdges(unit)) return false;
  bool fresh = false;
  RawMultiDataArray* a = createList(m_units[unit].segmentationEdgeToEdgeBackRefs,
                                    identity(Family::SegmentationEdgeToEdgeBackRefs, unit), &fresh);
  if (!a) return false;
  if (fresh) {
    m_raw->connect(a, m_units[unit].segmentationEdges);
    m_raw->indexIntoTriangles(a);
  }
  return true;
}

bool UVMesh::deleteSegmentationEdgeToEdgeBackRefs(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  return deleteCached(m_units[unit].segmentationEdgeToEdgeBackRefs,
                      identity(Family::SegmentationEdgeToEdgeBackRefs, unit));
}

bool UVMesh::hasSegmentationEdgeToEdgeBackRefs(unsigned unit) const {
  return unit < kNumTextureUnits && syncCache(m_units[unit].segmentationEdgeToEdgeBackRefs,
                                              identity(Family::SegmentationEdgeToEdgeBackRefs, unit));
}

// Each list holds first the half-edges from the edge's first UV point to its second, then those
// back.
bool UVMesh::buildSegmentationEdgeToEdgeBackRefs(unsigned unit) {
  if (!createSegmentationEdgeToEdgeBackRefs(unit)) return false;
  RawMultiDataArray* lists = m_units[unit].segmentationEdgeToEdgeBackRefs;
  for (unsigned i = 0; i < lists->numElements(); ++i) lists->list(i).clear();
  const RawDataArray* table = m_units[unit].segmentationEdges;
  if (table->size() == 0 || !hasUVTriangles(unit) || !m_uvPointToPointMap) return true;
  const unsigned* corners = m_units[unit].uvTriangles->data<unsigned>();
  const unsigned uvSlots = m_uvPointToPointMap->numElements();

  const CornerRows rows = cornerRows(*this, *m_uvPointToPointMap, unit);
  auto forEachMatch = [&](unsigned s, auto&& use) {
    const unsigned ends[2] = {table->at<unsigned>(s, 0), table->at<unsigned>(s, 1)};
    for (unsigned c = 0; c < 2; ++c) {
      const unsigned from = ends[c], to = ends[1 - c];
      if (from >= uvSlots) continue;
      for (unsigned i = rows.begin(from); i < rows.end(from); ++i)
        if (corners[nextEdge(rows.corners[i])] == to) use(rows.corners[i]);
    }
  };
  std::vector<unsigned> count(lists->numElements(), 0);
  for (unsigned s = table->firstValid(); s != kInvalidId; s = table->nextValid(s + 1))
    forEachMatch(s, [&](unsigned) { ++count[s]; });
  for (unsigned s = 0; s < lists->numElements(); ++s)
    if (count[s]) lists->list(s).reserve(count[s]);
  for (unsigned s = table->firstValid(); s != kInvalidId; s = table->nextValid(s + 1))
    forEachMatch(s, [&](unsigned k) { lists->list(s).append(k); });
  return true;
}

bool UVMesh::validateSegmentationEdges(unsigned unit) const {
  // Unit kInvalidId would ask about any unit's table; like every unit of 8 or more it has no table.
  if (unit >= kNumTextureUnits || !hasSegmentationEdges(unit) || !hasSegmentationEdgeToEdgeBackRefs(unit))
    return true;
  const bool withBackRefs = hasSegmentationEdgeBackRefs(unit) && hasUVTriangles(unit);
  const RawDataArray* table = m_units[unit].segmentationEdges;
  const RawMultiDataArray* lists = m_units[unit].segmentationEdgeToEdgeBackRefs;
  for (unsigned s = table->firstValid(); s != kInvalidId; s = table->nextValid(s + 1)) {
    if (s >= lists->numElements()) continue;
    for (unsigned h : lists->list(s)) {
      if (!withBackRefs) return false;  // a listed half-edge cannot be found again
      if (findSegmentationEdge(h, unit) != s) return false;
    }
  }
  return true;
}

// ---- corner moves ------------------------------------------------------------------------------------

// The corner at one end of half-edge h moves from UV point oldUv to newUv; w is the UV point at the
// other end of h.
void UVMesh::followMovedCorner(unsigned h, unsigned w, unsigned oldUv, unsigned newUv, unsigned unit) {
  TextureUnitArrays& a = m_units[unit];
  // The upkeep needs the back references to find edges; ends without a UV point have no edge.
  if (!hasSegmentationEdgeBackRefs(unit)) return;
  const unsigned uvSlots = a.segmentationEdgeBackRefs->numElements();
  if (w >= uvSlots || oldUv >= uvSlots) return;  // no edge had this side
  // A corner that loses its UV point (none) or moves onto the UV point at the side's other end
  // leaves no edge on that side: the side only leaves its old edge.
  const bool newEdge = newUv < uvSlots && newUv != w;

  unsigned sNew = newEdge ? findSegmentationEdge(w, newUv, unit) : kInvalidId;
  const unsigned sOld = findSegmentationEdge(w, oldUv, unit);
  if (sNew == kInvalidId && sOld != kInvalidId && newEdge) {
    sNew = addSegmentationEdge(w, newUv, unit);
    a.segmentationEdgeBackRefs->list(newUv).append(sNew);
    a.segmentationEdgeBackRefs->list(w).append(sNew);
    if (hasSegmentationEdgeFeatures(unit))
      a.segmentationEdgeFeatures->at<unsigned>(sNew) = a.segmentationEdgeFeatures->at<unsigned>(sOld);
  }
  if (!hasSegmentationEdgeToEdgeBackRefs(unit) || sOld == kInvalidId || sOld == sNew) return;
  RawMultiDataArray* lists = a.segmentationEdgeToEdgeBackRefs;
  if (sNew != kInvalidId) lists->list(sNew).append(h);
  lists->list(sOld).remove(h);
  if (!lists->list(sOld).empty()) return;

  // The old edge lost its last half-edge: it goes, and so do its ends that are left unused.
  RawDataArray* table = a.segmentationEdges;
  const unsigned ends[2] = {table->at<unsigned>(sOld, 0), table->at<unsigned>(sOld, 1)};
  for (unsigned uv : ends) {
    if (uv >= uvSlots) continue;
    auto& refs = a.segmentationEdgeBackRefs->list(uv);
    refs.remove(sOld);
    if (refs.empty() && !isUVPointUsed(uv, kInvalidId)) removeUnusedUVPoint(uv);
  }
  table->remove(sOld);
}

void UVMesh::removeUnusedUVPoint(unsigned uv) {
  if (m_uvPointToPointMap) m_uvPointToPointMap->remove(uv);
}

// ---- features ------------------------------------------------------------------------------------------

bool UVMesh::createSegmentationEdgeFeatures(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  if (hasSegmentationEdgeFeatures(unit)) return keepCached(identity(Family::SegmentationEdgeFeatures, unit));
  if (!createSegmentationEdges(unit)) return false;
  const unsigned zero = 0;
  bool fresh = false;
  RawDataArray* a =
      createPlain(m_units[unit].segmentationEdgeFeatures, identity(Family::SegmentationEdgeFeatures, unit),
                  ArrayMemBase::UnsignedValue, 1, &zero, false, &fresh);
  if (!a) return false;
  if (fresh) m_raw->connect(a, m_units[unit].segmentationEdges);
  return true;
}

bool UVMesh::deleteSegmentationEdgeFeatures(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  return deleteCached(m_units[unit].segmentationEdgeFeatures,
                      identity(Family::SegmentationEdgeFeatures, unit));
}

bool UVMesh::hasSegmentationEdgeFeatures(unsigned unit) const {
  return unit < kNumTextureUnits &&
         syncCache(m_units[unit].segmentationEdgeFeatures, identity(Family::SegmentationEdgeFeatures, unit));
}

}  // namespace orb::uv
