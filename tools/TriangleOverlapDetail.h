#pragma once

#include <utility>

#include "orbuv/tools/MeshMeasures.h"
#include "polykit/Math.h"
#include "polykit/RawMesh.h"
#include "tools/MeshMeasuresDetail.h"

namespace orb::uv::utils::detail {

// Twice the signed area of (a, b, c), positive when they run counter-clockwise.
inline float orient2D(const orb::math::Vec2<float>& a, const orb::math::Vec2<float>& b,
                      const orb::math::Vec2<float>& c) {
  return (a.x - c.x) * (b.y - c.y) - (a.y - c.y) * (b.x - c.x);
}

// The UV corners of a valid triangle (texture coordinates of its corners 3t + k in the unit); false
// when the triangle is not valid or a corner has no texture coordinate.
inline bool readUVTriangle(const orb::geometry::IRawMesh& m, unsigned t, unsigned unit,
                           orb::math::Vec2<float> out[3]) {
  if (!m.isValidTriangle(t)) return false;
  for (unsigned k = 0; k < 3; ++k) {
    const orb::math::Vec2<float>* uv = orbRawMeshTools::detail::cornerTexCoord(m, 3 * t + k, unit);
    if (!uv) return false;
    out[k] = *uv;
  }
  return true;
}

// Turns a clockwise triangle counter-clockwise by swapping its last two corners (a NaN orientation
// counts as not negative); returns the orientation it had.
inline float makeCounterClockwise(orb::math::Vec2<float> t[3]) {
  const float o = orient2D(t[0], t[1], t[2]);
  if (o < 0.0f) std::swap(t[1], t[2]);
  return o;
}

}  // namespace orb::uv::utils::detail
