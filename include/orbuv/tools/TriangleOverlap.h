#pragma once

#include <memory>

#include "orbuv/Export.h"
#include "polykit/Math.h"

namespace orb::uv {
class IUVMesh;
}

// Whether two UV triangles overlap in the texture plane: the orientation case analysis of Guigue and
// Devillers with every comparison strict, so that triangles touching only along an edge or at a
// point do not overlap. All arithmetic is float; nothing is allocated.
namespace orb::uv::utils {

// Whether the UV triangles of a and b (the texture coordinates of their corners 3t + k in the unit)
// overlap. With ignoreDegenerate, a triangle whose UV corners have orientation exactly 0 overlaps
// nothing. A clockwise triangle is turned counter-clockwise first (a NaN orientation counts as not
// negative). False for a unit of 8 or more or without texture coordinates, for a triangle that is
// not valid and for a corner without texture coordinate.
ORBUV_API bool triangleTriangleOverlap2D(std::shared_ptr<const IUVMesh> mesh, unsigned int a, unsigned int b,
                                         unsigned int unit, bool ignoreDegenerate);

// Whether the counter-clockwise triangles (p1, q1, r1) and (p2, q2, r2) overlap.
ORBUV_API bool ccwTriangleOverlap2D(const orb::math::Vec2<float>& p1, const orb::math::Vec2<float>& q1,
                                    const orb::math::Vec2<float>& r1, const orb::math::Vec2<float>& p2,
                                    const orb::math::Vec2<float>& q2, const orb::math::Vec2<float>& r2);

}  // namespace orb::uv::utils
