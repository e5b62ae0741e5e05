#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/BitField.h"
#include "polykit/Math.h"

namespace orb::uv {
class Chart;
class IUVMesh;
}  // namespace orb::uv

// Measures of the charts and the layout of one texture unit: chart areas and their 3D/UV ratios,
// chart centres, UV bounding boxes, triangle-group extents and the distortion of each UV triangle
// against its flattened 3D triangle.
namespace orb::uv::utils {

using UVBox2f = orb::math::BoundingBox<orb::math::Vec2<float>>;

// Sum of |UV area| (in double) over the valid triangles whose chart index is chartId. A unit without
// a chart index array reads chart index 0 everywhere.
ORBUV_API double calcChartArea(std::shared_ptr<const IUVMesh> mesh, unsigned int unit, unsigned int chartId);

// 3D area / UV area over the chart's triangles (float sums of the absolute areas); 0 for an empty
// list or when either sum is below FLT_EPSILON.
ORBUV_API float calcChartAreaRatio(std::shared_ptr<const IUVMesh> mesh, unsigned int unit,
                                   std::shared_ptr<const Chart> chart);

// The three per-chart maps below need the unit's chart index array and texture coordinates: without
// them they return false and leave the map untouched. Otherwise they set (insert or overwrite) the
// entry of every chart id 0..getMaxChartId(unit) and return true. Only a maximum chart id far beyond
// any numbering of the triangles (more than 65536 above twice the triangle slots: a corrupt index)
// gives entries just to the ids that occur, and 0, so that it cannot make the map huge.
//
// Float sum of |UV area| per chart id.
ORBUV_API bool calcChartAreas(std::shared_ptr<const IUVMesh> mesh, unsigned int unit,
                              std::map<unsigned int, float>& areas);
// 3D/UV ratio per chart id: 0 unless the UV sum is nonzero and both sums are at least FLT_EPSILON.
ORBUV_API bool calcChartAreaRatios(std::shared_ptr<const IUVMesh> mesh, unsigned int unit,
                                   std::map<unsigned int, float>& ratios);
// Mean texture coordinate per chart id. Triangles are walked in ascending id order and each
// texture-coordinate id counts once, for the chart of the first triangle that uses it. A chart with
// no coordinates (chart 0 as a rule) gets 0/0, i.e. NaN, in both components.
ORBUV_API bool calcChartCOGs(std::shared_ptr<const IUVMesh> mesh, unsigned int unit,
                             std::map<unsigned int, orb::math::Vec2<float>>& centres);

// UV boxes. Extending takes the component-wise min and max, so a NaN coordinate never enters.
//
// Box reset to empty, then extended by the position of every listed UV point that is not above
// maxUVPointId(), has a corner in the unit and is set in the filter; a filter without bits (size 0)
// admits all. Nothing is added without the unit's UV triangles.
ORBUV_API void calcTexCoordBoundingBox(std::shared_ptr<const IUVMesh> mesh, unsigned int unit, UVBox2f& box,
                                       const std::set<unsigned int>& uvPoints,
                                       const orb::geometry::BitField& filter);
// Box reset to empty, then extended by the positions of the UV points at the three corners of every
// listed triangle (corners without a UV point and ids beyond the triangle slots are left out).
ORBUV_API void calcTexCoordBoundingBox(std::shared_ptr<const IUVMesh> mesh, unsigned int unit, UVBox2f& box,
                                       const std::vector<unsigned int>& triangles);
// The box is not reset: the box of each chart's uvPoints (in its own mesh and unit, empty filter) is
// united into it; an empty chart box leaves it unchanged.
ORBUV_API void calcTexCoordBoundingBox(UVBox2f& box, const std::vector<std::shared_ptr<Chart>>& charts);
// The UV point form on the chart's mesh, texture unit and uvPoints.
ORBUV_API void calculateChartBoundingBox(std::shared_ptr<const Chart> chart, UVBox2f& box,
                                         const orb::geometry::BitField& filter);

// Sum (double) of the float 3D areas of the chart's triangles / of all valid triangles.
ORBUV_API double computeChartArea3D(std::shared_ptr<const IUVMesh> mesh, std::shared_ptr<const Chart> chart);
ORBUV_API double computeRawMeshArea3D(std::shared_ptr<const IUVMesh> mesh);

// Half the mean (width + height) of the UV boxes of the triangle groups (platform group ids) of the
// listed / of all valid triangles; 0 when there is no triangle or the unit has no texture
// coordinates. A group whose box stays empty (only NaN coordinates) adds 0.
ORBUV_API float calcAvgTriangleGroupExpansion(std::shared_ptr<const IUVMesh> mesh,
                                              const std::vector<unsigned int>& triangles, unsigned int unit);
ORBUV_API float calcAvgTriangleGroupExpansion(std::shared_ptr<const IUVMesh> mesh, unsigned int unit);

// The two singular values of the matrix with rows (a, b) and (c, d), larger first; always true. A
// negative radicand from rounding gives NaN.
ORBUV_API bool svd2By2Mat(double a, double b, double c, double d, orb::math::Vec2<double>& out);

// Distortion pair (angle, area) of one triangle: the UVs, times scale (0 counts as 1), against the
// triangle's flat 3D frame, from the singular values s1, s2 of the Jacobian: angle = s1/s2 + s2/s1 - 2,
// area = s1 s2 + 1/(s1 s2) - 2, each non-finite value replaced by 1. (DBL_MAX, DBL_MAX) when the
// triangle has no valid flat frame, the frame is degenerate, or the unit has no UVs at its corners.
// Nothing is stored; the flat frames must have been created (createTriangle2DPositions).
ORBUV_API void computeTriangleDistortionPair(double& angle, double& area, std::shared_ptr<const IUVMesh> mesh,
                                             unsigned int unit, unsigned int triangle, float scale);
// The same pair as (angle, area).
ORBUV_API orb::math::Vec2<double> computeTriangleDistortionPair(std::shared_ptr<const IUVMesh> mesh,
                                                                unsigned int unit, unsigned int triangle,
                                                                float scale);

// Creates the flat frames and the unit's TriangleDistortion array and stores the pair of every
// triangle of the chart (all valid triangles for a null chart), each with the scale
// sqrt(3D/UV ratio) of its chart index, so that the area term measures deviation from the chart's
// own scale (a chart index without a ratio counts as scale 1).
ORBUV_API void computeTriangleDistortionPairs(std::shared_ptr<IUVMesh> mesh, unsigned int unit,
                                              std::shared_ptr<Chart> chart);
ORBUV_API void computeTriangleDistortion(std::shared_ptr<IUVMesh> mesh, unsigned int unit,
                                         std::shared_ptr<Chart> chart);

// computeTriangleDistortion for the chart, then the float sum over its triangles of the blended
// area term getBlendedTriangleDistortion(t, 1.0, 10000.0, unit). 0 for a null chart.
ORBUV_API float computeChartDistortion(std::shared_ptr<IUVMesh> mesh, unsigned int unit,
                                       std::shared_ptr<Chart> chart);
// computeTriangleDistortion over all triangles, then the sum (double, returned as float) over the
// valid triangles of getBlendedTriangleDistortion(t, 0.5, 1.0, unit).
ORBUV_API float computeGlobalDistortion(std::shared_ptr<IUVMesh> mesh, unsigned int unit);

}  // namespace orb::uv::utils
