#pragma once

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/Math.h"
#include "polykit/RawMesh.h"

namespace orb::uv {
class Chart;
}

// Measuring functions over the platform mesh: edge lengths, areas, barycentric coordinates,
// UV bounding boxes, component indices and comparators. All lengths and areas are float.
namespace orbRawMeshTools {

using orb::geometry::kInvalidId;
using MeshCPtr = std::shared_ptr<const orb::geometry::IRawMesh>;
using UVBox = orb::math::BoundingBox<orb::math::Vec2<float>>;

// Mean 3D length of the undirected edges (each regular edge once). 0 for a mesh without edges.
ORBUV_API float calcAvgEdgeLength(MeshCPtr mesh);
// Mean 3D length of the listed triangles' half-edges (a shared edge counts once per side).
// Ids that are not valid triangles are left out; 0 when nothing is measured.
ORBUV_API float calcAvgEdgeLength(MeshCPtr mesh, const std::vector<unsigned int>& triangles);
// Mean UV length of the listed triangles' half-edges in the unit; 0 when nothing is measured
// (also for a unit without texture coordinates).
ORBUV_API float calcAvgUVEdgeLength(MeshCPtr mesh, const std::vector<unsigned int>& triangles,
                                    unsigned int unit);
// Mean UV length of the undirected edges in the unit; 0 when nothing is measured.
ORBUV_API float calcAvgUVEdgeLength(MeshCPtr mesh, unsigned int unit);

// UV boxes: the box is reset to the empty box (FLT_MAX / -FLT_MAX) and widened point by point;
// not-a-number coordinates never enter it. Corners without a readable texture coordinate are
// left out.
// Corner UVs of the listed triangles (ids above the largest valid triangle id are skipped).
ORBUV_API void calcTexCoordBoundingBox(MeshCPtr mesh, const std::vector<unsigned int>& triangles,
                                       unsigned int unit, UVBox& box);
// Corner UVs of all valid triangles.
ORBUV_API void calcTexCoordBoundingBox(MeshCPtr mesh, unsigned int unit, UVBox& box);
// Start UVs of the listed half-edges (ids above the largest valid half-edge id are skipped).
ORBUV_API void calcTexCoordBoundingBox(MeshCPtr mesh, unsigned int unit, UVBox& box,
                                       const std::set<unsigned int>& halfEdges);
ORBUV_API void calcTexCoordBoundingBox(MeshCPtr mesh, unsigned int unit, UVBox& box,
                                       const std::vector<unsigned int>& halfEdges);

// Signed UV area of the triangle, positive for counter-clockwise UVs; 0 when the unit has no
// texture coordinates or a corner has none.
ORBUV_API float calcTexCoordTriArea(MeshCPtr mesh, unsigned int triangle, unsigned int unit);
// 3D area of the triangle; 0 for an id beyond the triangle slots.
ORBUV_API float calcTriArea(MeshCPtr mesh, unsigned int triangle);
// Recomputes the chart's uvArea (sum of |UV area| below FLT_MAX) and area3D from its triangles.
ORBUV_API void calculateChartArea(std::shared_ptr<orb::uv::Chart> chart, unsigned int unit);
// Total 3D area / total |UV area| over the valid triangles; 0 without texture coordinates, without
// valid triangles or for a zero UV area.
ORBUV_API float calculateTexCoordAreaRatio(MeshCPtr mesh, unsigned int unit);

// Barycentric coordinates of point in the triangle (a, b, c), also for degenerate triangles
// (collapsed to a segment or a point); tolerance eps * 1e-5. Signed, not clamped.
ORBUV_API void calcBaryCoords(const orb::math::Vec3<float>& point, const orb::math::Vec3<float>& a,
                              const orb::math::Vec3<float>& b, const orb::math::Vec3<float>& c,
                              orb::math::Vec3<float>& out, float eps);
// The same for a mesh triangle, eps 1.
ORBUV_API void calcBaryCoords(const orb::math::Vec3<float>& point, unsigned int triangle, MeshCPtr mesh,
                              orb::math::Vec3<float>& out);
// UV of a 3D point inside a triangle from its barycentric coordinates. uv stays unchanged when the
// unit has no texture coordinates at the triangle's corners.
ORBUV_API void computePointUVFromTriangle(MeshCPtr mesh, unsigned int unit, const unsigned int& triangle,
                                          const orb::math::Vec3<float>& point, orb::math::Vec2<float>& uv,
                                          orb::math::Vec3<float>& bary, float eps);

// Index of the largest / smallest component; ties go to x before z and to x or z before y.
ORBUV_API int getMaxIdx(const orb::math::Vec3<float>& v);
ORBUV_API int getMinIdx(const orb::math::Vec3<float>& v);

// Lexicographic (x, y) order with exact float comparison. NaN components sort after every number and
// equal each other, so sets and maps keyed by UV positions stay well ordered when a UV is NaN.
class Vec2FCmp {
 public:
  bool operator()(const orb::math::Vec2<float>& a, const orb::math::Vec2<float>& b) const {
    return less(a.x, b.x) || (same(a.x, b.x) && less(a.y, b.y));
  }

 private:
  static bool less(float a, float b) { return a < b || (std::isnan(b) && !std::isnan(a)); }
  static bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
};

// Lexicographic unsigned (x, y, z) order.
class Vec3IdCmp {
 public:
  bool operator()(const orb::math::Vec3<unsigned int>& a, const orb::math::Vec3<unsigned int>& b) const {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
  }
};

}  // namespace orbRawMeshTools
