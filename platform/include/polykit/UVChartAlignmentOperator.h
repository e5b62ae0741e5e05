#pragma once

#include <map>
#include <vector>

#include "polykit/BitField.h"
#include "polykit/Export.h"
#include "polykit/Math.h"

namespace orb::geometry {

class RawMesh;

// Finds the principal direction of a chart's 3D surface and turns charts in UV so that it stands
// upright.
//
// The principal direction of a set of triangles is the axis of largest spread of their surface:
// the eigenvector of the largest eigenvalue of the area-weighted covariance of the surface points.
// A surface without one (the two largest eigenvalues equal within 1e-3 of the largest, as for a
// disc, a square or a hemisphere), without area, or only of invalid triangles has the zero vector.
// A triangle list is read as a set: ids that are not valid triangles of the mesh are passed over,
// repeated ids count once.
//
// The UV image of a 3D direction on a chart is the sum over its triangles of the triangle's
// Jacobian (the linear map from its 3D plane to its UV triangle) applied to the direction, each
// weighted by the triangle's 3D area.
class POLYKIT_API UVChartAlignmentOperator {
 public:
  // The common principal direction of the triangles of every chart of `unit` that is not fixed
  // (chart index below fixedCharts.size() with its bit set; without a chart index array in the unit
  // every valid triangle counts), stored under key 0 of `directions` (other entries are left alone).
  // canonicalSense: the direction's component of largest magnitude is made positive (the same sense
  // for every caller); otherwise its sense makes the UV image of all counted triangles point into
  // v >= 0 (the canonical sense when the unit has no texture coordinates). Returns false, with key 0
  // the zero vector, when a counted triangle has a non-finite position or the unit is 8 or more.
  static bool computeChartPrincipleDirection(RawMesh& mesh,
                                             std::map<unsigned, orb::math::Vec3<float>>& directions,
                                             BitField fixedCharts, unsigned unit, bool canonicalSense);

  // The principal direction of the listed triangles, written to `direction` (unit length, or the
  // zero vector, see above). canonicalSense as above; otherwise the sense makes the chart's UV image
  // point into v >= 0, so that turning the chart to it takes at most a quarter turn. Returns false,
  // with the zero vector, when a listed triangle has a non-finite position or the unit is 8 or more.
  static bool computeChartPrincipleDirection(RawMesh& mesh, std::vector<unsigned>& triangles,
                                             orb::math::Vec3<float>& direction, unsigned unit,
                                             bool canonicalSense);

  // Turns the texture coordinates of the listed triangles in `unit` about the chart's UV-area
  // centroid so that the UV image of `direction` points along +v. A pure rotation: every texture coordinate
  // of the triangles is moved once, also when several corners share it. The chart is left as is when the
  // direction is zero or the chart has no UV area, when the image vanishes (shorter than 1e-6 of the chart's
  // UV scale), and, with commonDirection (a direction shared by several charts, not found on this one), when
  // the direction crosses the chart nearly perpendicularly (image shorter than 0.05 of the chart's UV scale,
  // about 3 degrees from its normal). Returns false, changing nothing, when the unit has no texture
  // coordinates or is 8 or more, or an input is not finite; true otherwise.
  static bool alignUVChartsToPrincipleDirections(RawMesh& mesh, std::vector<unsigned>& triangles,
                                                 orb::math::Vec3<float> direction, unsigned unit,
                                                 bool commonDirection);
};

}  // namespace orb::geometry
