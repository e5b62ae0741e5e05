#pragma once

// Texture coordinate ids shared by several UV points: made their own before a chart's UVs are
// written, or written once per transformation. Private to the library.

#include <vector>

#include "polykit/Math.h"

#include "orbuv/mesh/IUVMesh.h"

namespace orb::uv::detail {

// Texture coordinates that corners of different mesh points share (as exporters that merge equal
// coordinates write them) get one copy per further mesh point, at the same value, so that writing
// one UV point's coordinates never moves a corner of another mesh point, in this chart or another.
inline void separateTexCoordsOfPoints(IUVMesh& mesh, unsigned unit) {
  const unsigned slots = mesh.texCoordSlots(unit);
  std::vector<unsigned> ownerPoint(slots, kInvalidId);
  std::vector<unsigned> copyOf(slots, kInvalidId);  // the copy made for the current point
  std::vector<unsigned> copied;
  for (auto it = mesh.pointStart(); it.valid(); ++it) {
    const unsigned p = *it;
    for (unsigned k : mesh.backRefs(p)) {
      const unsigned tc = mesh.edgeStartTexCoordId(k, unit);
      if (tc >= slots || !mesh.isValidTexCoord(tc, unit)) continue;
      if (ownerPoint[tc] == kInvalidId) ownerPoint[tc] = p;
      if (ownerPoint[tc] == p) continue;
      if (copyOf[tc] == kInvalidId) {
        const orb::math::Vec2<float> value = mesh.texCoord(tc, unit);
        copyOf[tc] = mesh.addTexCoord(value, unit);
        copied.push_back(tc);
      }
      orb::math::Vec3<unsigned> ids = mesh.texCoordTriIndices(k / 3, unit);
      ids[k % 3] = copyOf[tc];
      mesh.setTexCoordIndices(k / 3, ids, unit, false);
    }
    for (unsigned tc : copied) copyOf[tc] = kInvalidId;
    copied.clear();
  }
}

// Moves the UV points of `uvPoints` by f(uv, position) and writes the result to each point's
// corners, each texture coordinate once: claim(id) is true the first time an id is met (the caller
// chooses its scope, e.g. one chart or one chart list). A coordinate that an earlier UV point
// already moved keeps its value, and a UV point whose first coordinate was moved so takes that
// position for its other corners.
template <class UVPoints, class Claim, class F>
void moveUVPointsOnce(IUVMesh& mesh, const UVPoints& uvPoints, unsigned unit, Claim&& claim, F&& f) {
  if (unit >= kNumTextureUnits || !mesh.hasTexCoords(unit)) return;
  const IUVMesh& cm = mesh;
  const unsigned slots = cm.texCoordSlots(unit);
  for (unsigned uv : uvPoints) {
    const unsigned first = cm.getUVPointTexCoordId(uv, unit);
    if (first >= slots) continue;
    orb::math::Vec2<float> q = cm.texCoord(first, unit);
    if (claim(first)) {
      q = f(uv, q);
      mesh.texCoord(first, unit) = q;
    }
    for (auto it = cm.uvPointIterator(uv, unit); !it.stop(); ++it) {
      const unsigned id = cm.edgeStartTexCoordId(*it, unit);
      if (id < slots && id != first && claim(id)) mesh.texCoord(id, unit) = q;
    }
  }
}

}  // namespace orb::uv::detail
