// UV point table, UV triangles, corner moves and UV positions.

#include <vector>

#include "orbuv/mesh/UVMesh.h"

namespace orb::uv {

using arrays::Family;
using arrays::identity;
using arrays::Single;
using orb::geometry::ArrayMemBase;
using orb::geometry::RawDataArray;

// ---- UV point table ------------------------------------------------------------------------------

bool UVMesh::createUVPointToPointMap() {
  if (hasUVPointToPointMap()) return keepCached(identity(Single::UVPointToPointMap));
  const unsigned none = kInvalidId;
  bool fresh = false;
  RawDataArray* table = createPlain(m_uvPointToPointMap, identity(Single::UVPointToPointMap),
                                    ArrayMemBase::UnsignedId, 1, &none, true, &fresh);
  if (!table) return false;
  if (fresh) {
    // One UV point per valid mesh point, numbered in mesh point order.
    if (hasPoints()) table->reserve(maxPointId() + 1);
    for (auto it = pointStart(); it.valid(); ++it) {
      unsigned id = table->add();
      table->at<unsigned>(id) = *it;
    }
    reconnectUVPointArrays();
  }
  return true;
}

bool UVMesh::deleteUVPointToPointMap() {
  for (unsigned u = 0; u < kNumTextureUnits; ++u) deleteUVTriangles(u);
  return deleteCached(m_uvPointToPointMap, identity(Single::UVPointToPointMap));
}

bool UVMesh::hasUVPointToPointMap() const {
  return syncCache(m_uvPointToPointMap, identity(Single::UVPointToPointMap));
}

unsigned UVMesh::addUVPoint(unsigned point) {
  POLYKIT_ASSERT(m_uvPointToPointMap);
  unsigned id = m_uvPointToPointMap->add();
  m_uvPointToPointMap->at<unsigned>(id) = point;
  return id;
}

// ---- UV triangles ------------------------------------------------------------------------------------

bool UVMesh::createUVTriangles(unsigned unit, bool empty) {
  if (unit >= kNumTextureUnits) return false;
  if (hasUVTriangles(unit)) return keepCached(identity(Family::UVTriangles, unit));
  if (!createUVPointToPointMap()) return false;
  const unsigned none[3] = {kInvalidId, kInvalidId, kInvalidId};
  bool fresh = false;
  RawDataArray* a = createPlain(m_units[unit].uvTriangles, identity(Family::UVTriangles, unit),
                                ArrayMemBase::UnsignedId, 3, none, false, &fresh);
  if (!a) return false;
  if (fresh) {
    m_raw->connectToTriangles(a);
    m_raw->indexInto(a, m_uvPointToPointMap);
    if (!empty) fillUVTriangles(unit);
  }
  return true;
}

bool UVMesh::deleteUVTriangles(unsigned unit) {
  if (unit >= kNumTextureUnits) return false;
  return deleteCached(m_units[unit].uvTriangles, identity(Family::UVTriangles, unit));
}

bool UVMesh::hasUVTriangles(unsigned unit) const {
  return unit < kNumTextureUnits && syncCache(m_units[unit].uvTriangles, identity(Family::UVTriangles, unit));
}

// Each distinct texture coordinate id at a mesh point becomes one UV point; the point's existing UV
// points are reused in ascending id order before new ones are added.
void UVMesh::fillUVTriangles(unsigned unit) {
  RawDataArray* table = m_uvPointToPointMap;
  if (!table || table->size() == 0) return;
  unsigned* corners = m_units[unit].uvTriangles->data<unsigned>();
  const unsigned numCornerSlots = m_units[unit].uvTriangles->numElements() * 3;
  const unsigned maxUv = table->maxId();
  const unsigned pointCount = pointSlots();

  // The UV points of every mesh point, ascending (compressed rows).
  std::vector<unsigned> start(pointCount + 1, 0);
  for (unsigned uv = 0; uv <= maxUv; ++uv) {
    if (!table->isValid(uv)) continue;
    unsigned p = table->at<unsigned>(uv);
    if (p < pointCount) ++start[p + 1];
  }
  for (unsigned p = 0; p < pointCount; ++p) start[p + 1] += start[p];
  std::vector<unsigned> uvsOfPoint(start[pointCount]);
  {
    std::vector<unsigned> fill(start.begin(), start.end() - 1);
    for (unsigned uv = 0; uv <= maxUv; ++uv) {
      if (!table->isValid(uv)) continue;
      unsigned p = table->at<unsigned>(uv);
      if (p < pointCount) uvsOfPoint[fill[p]++] = uv;
    }
  }

  const bool withTexCoords = hasTexCoords(unit);
  // Texture coordinate id -> UV point at the current mesh point; only touched entries are reset.
  std::vector<unsigned> uvOfTexCoord(withTexCoords ? maxTexCoordId(unit) + 1 : 0, kInvalidId);
  std::vector<unsigned> touched;
  // Ids outside the coordinate table (none, or stale) are kept in a short list instead.
  std::vector<std::pair<unsigned, unsigned>> otherIds;
  std::vector<bool> handled(pointCount, false);

  for (unsigned n = 0; n <= maxUv; ++n) {
    if (!table->isValid(n)) continue;
    const unsigned p = table->at<unsigned>(n);
    if (p >= pointCount || handled[p]) continue;
    handled[p] = true;
    unsigned cursor = start[p] + 1;  // n is the point's smallest UV point
    const unsigned cursorEnd = start[p + 1];
    bool first = true;
    for (unsigned k : backRefs(p)) {
      if (k >= numCornerSlots) continue;
      unsigned chosen = n;
      if (withTexCoords) {
        const unsigned t = edgeStartTexCoordId(k, unit);
        unsigned* slot = nullptr;
        if (t < uvOfTexCoord.size()) {
          slot = &uvOfTexCoord[t];
        } else {
          for (auto& e : otherIds)
            if (e.first == t) slot = &e.second;
          if (!slot) {
            otherIds.emplace_back(t, kInvalidId);
            slot = &otherIds.back().second;
          }
        }
        if (first) {
          chosen = n;
        } else if (*slot != kInvalidId) {
          chosen = *slot;
        } else if (cursor < cursorEnd) {
          chosen = uvsOfPoint[cursor++];
        } else {
          chosen = addUVPoint(p);
        }
        if (*slot == kInvalidId) {
          *slot = chosen;
          if (t < uvOfTexCoord.size()) touched.push_back(t);
        }
      }
      first = false;
      corners = m_units[unit].uvTriangles->data<unsigned>();
      corners[k] = chosen;
    }
    for (unsigned t : touched) uvOfTexCoord[t] = kInvalidId;
    touched.clear();
    otherIds.clear();
  }
}

void UVMesh::setUVTriangle(unsigned triangle, unsigned uv0, unsigned uv1, unsigned uv2, unsigned unit) {
  setEdgeUVPoint(3 * triangle, uv0, unit, true);
  setEdgeUVPoint(3 * triangle + 1, uv1, unit, true);
  setEdgeUVPoint(3 * triangle + 2, uv2, unit, true);
}

void UVMesh::setEdgeUVPoint(unsigned edge, unsigned uv, unsigned unit, bool keepTexCoords) {
  if (unit >= kNumTextureUnits) return;  // no such unit: nothing to move
  const unsigned old = uvTri(edge, unit);
  if (old == uv) return;
  const unsigned prev = prevEdge(edge);
  const unsigned next = nextEdge(edge);
  const unsigned h = uvTri(prev, unit);
  const unsigned m = uvTri(next, unit);

  // 1. Segmentation edges follow the move (the side into this corner, then the side out of it).
  if (hasSegmentationEdges(unit)) {
    if (!isEdgeDegenerated(prev)) followMovedCorner(prev, h, old, uv, unit);
    if (!isEdgeDegenerated(edge)) followMovedCorner(edge, m, old, uv, unit);
  }

  // 2. The corner takes the texture coordinate id of the new UV point's first corner, none
  // included; only a UV point without any corner gets a new coordinate (the corner's position).
  if (!keepTexCoords && uv != kInvalidId && hasTexCoords(unit)) {
    const unsigned first = firstCorner(uv, unit);
    unsigned c = kInvalidId;
    if (first != kInvalidId) {
      c = edgeStartTexCoordId(first, unit);
    } else {
      const unsigned current = edgeStartTexCoordId(edge, unit);
      const Vec2f position = current < texCoordSlots(unit) ? texCoord(current, unit) : Vec2f(0.0f, 0.0f);
      c = addTexCoord(position, unit);
    }
    texCoordTriIndices(edge / 3, unit)[edge % 3] = c;
  }

  // 3. The UV triangle.
  uvTri(edge, unit) = uv;

  // 4. Corners of the triangle that shared the old UV point follow it.
  if (old == kInvalidId || keepTexCoords) return;
  if (h == old) setEdgeUVPoint(prev, uv, unit, false);
  if (m == old) setEdgeUVPoint(next, uv, unit, false);
}

bool UVMesh::isUVPointUsed(unsigned uv, unsigned unit) const {
  if (unit == kInvalidId) {
    for (unsigned u = 0; u < kNumTextureUnits; ++u)
      if (hasUVTriangles(u) && isUVPointUsed(uv, u)) return true;
    return false;
  }
  if (unit >= kNumTextureUnits) return false;
  return firstCorner(uv, unit) != kInvalidId;
}

IUVMesh::ArrayID UVMesh::getUVTrianglesArrayID(unsigned unit) const {
  return identity(Family::UVTriangles, unit);  // the null identity for a unit of 8 or more
}

// ---- UV positions ------------------------------------------------------------------------------------

// The first corner of the UV point in its mesh point's corner list (what the corner iterator
// yields first): one tight pass over the list. There is no table of corners per UV point, and the
// UV triangles live on the platform mesh where other holders write them too, so only the list
// itself tells whether the UV point has a corner.
unsigned UVMesh::firstCorner(unsigned uv, unsigned unit) const {
  if (unit >= kNumTextureUnits || !m_uvPointToPointMap || uv >= m_uvPointToPointMap->numElements() ||
      !m_units[unit].uvTriangles)
    return kInvalidId;
  const unsigned p = m_uvPointToPointMap->at<unsigned>(uv);
  if (p == kInvalidId) return kInvalidId;
  const RawDataArray* uvTriangles = m_units[unit].uvTriangles;
  const unsigned* corners = uvTriangles->data<unsigned>();
  const std::size_t slots = std::size_t(uvTriangles->numElements()) * 3;
  for (unsigned k : backRefs(p))
    if (k < slots && corners[k] == uv) return k;
  return kInvalidId;
}

unsigned UVMesh::getUVPointTexCoordId(unsigned uv, unsigned unit) const {
  if (!hasTexCoords(unit)) return kInvalidId;
  unsigned k = firstCorner(uv, unit);
  return k == kInvalidId ? kInvalidId : edgeStartTexCoordId(k, unit);
}

IUVMesh::Vec2f& UVMesh::getUVPointTexCoord(unsigned uv, unsigned unit) {
  unsigned t = getUVPointTexCoordId(uv, unit);
  if (t == kInvalidId || t >= texCoordSlots(unit)) {
    m_noTexCoord = Vec2f(0.0f, 0.0f);
    return m_noTexCoord;
  }
  return texCoord(t, unit);
}

const IUVMesh::Vec2f& UVMesh::getUVPointTexCoord(unsigned uv, unsigned unit) const {
  // Readers may share one mesh across threads: the const form answers from a constant, not the scratch.
  static const Vec2f kNoTexCoord(0.0f, 0.0f);
  unsigned t = getUVPointTexCoordId(uv, unit);
  if (t == kInvalidId || t >= texCoordSlots(unit)) return kNoTexCoord;
  return texCoord(t, unit);
}

const IUVMesh::Vec2f& UVMesh::edgeStartUVPointTexCoord(unsigned edge, unsigned unit) const {
  if (unit >= kNumTextureUnits) return getUVPointTexCoord(kInvalidId, unit);  // the scratch value
  return getUVPointTexCoord(uvTri(edge, unit), unit);
}

const IUVMesh::Vec2f& UVMesh::edgeEndUVPointTexCoord(unsigned edge, unsigned unit) const {
  if (unit >= kNumTextureUnits) return getUVPointTexCoord(kInvalidId, unit);
  return getUVPointTexCoord(uvTri(nextEdge(edge), unit), unit);
}

void UVMesh::setUVPointTexCoord(unsigned uv, const Vec2f& position, unsigned unit) {
  if (unit >= kNumTextureUnits || !hasTexCoords(unit) || !m_uvPointToPointMap ||
      uv >= m_uvPointToPointMap->numElements())
    return;
  const Vec2f value = position;  // position may be one of the coordinates written below
  const unsigned slots = texCoordSlots(unit);
  for (ConstUVPointIterator it = uvPointIterator(uv, unit); !it.stop(); ++it) {
    unsigned t = edgeStartTexCoordId(*it, unit);
    if (t < slots) setTexCoord(t, value, unit);
  }
}

bool UVMesh::validateUVPoints(unsigned unit) const {
  if (!hasUVPointToPointMap() || !hasUVTriangles(unit)) return false;
  const RawDataArray* table = m_uvPointToPointMap;
  const unsigned* corners = m_units[unit].uvTriangles->data<unsigned>();
  // The chart of each UV point's first corner seen (kInvalidId: none seen yet).
  std::vector<unsigned> chartOf(table->numElements(), kInvalidId);
  for (auto it = triangleStart(); it.valid(); ++it) {
    const unsigned t = *it;
    const unsigned chart = getChartIdx(t, unit);
    for (unsigned k = 3 * t; k < 3 * t + 3; ++k) {
      const unsigned uv = corners[k];
      if (!table->isValid(uv) || table->at<unsigned>(uv) != edgeStart(k)) return false;
      if (chartOf[uv] == kInvalidId)
        chartOf[uv] = chart;
      else if (chartOf[uv] != chart)
        return false;
    }
  }
  return true;
}

}  // namespace orb::uv
