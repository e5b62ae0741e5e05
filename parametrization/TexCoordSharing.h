#pragma once

// Texture coordinate ids that the parametrizations make their own before they write a chart's UVs.
// Private to the library.

#include <vector>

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

}  // namespace orb::uv::detail
