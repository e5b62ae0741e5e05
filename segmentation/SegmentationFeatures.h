#pragma once

// Feature bits the segmentations keep on a unit's segmentation edges and UV points during a run,
// and small mesh tests they share.

#include "orbuv/mesh/IUVMesh.h"

namespace orb::uv::segmentation_features {

// Segmentation-edge features.
constexpr unsigned kCut = 1u;        // the edge is cut
constexpr unsigned kNearCurve = 2u;  // next to an accepted feature curve (also a visited mark)
constexpr unsigned kOnPath = 4u;     // on the path being searched
constexpr unsigned kBoundary = 8u;   // on the border of the chart
// UV-point feature of the end points of cut edges.
constexpr unsigned kCurvePoint = 1u;

// The unit has UV triangles and segmentation edges with their back references and features.
inline bool hasSegmentationTables(const IUVMesh& mesh, unsigned unit) {
  return unit < kNumTextureUnits && mesh.hasUVTriangles(unit) && mesh.hasSegmentationEdges(unit) &&
         mesh.hasSegmentationEdgeBackRefs(unit) && mesh.hasSegmentationEdgeToEdgeBackRefs(unit) &&
         mesh.hasSegmentationEdgeFeatures(unit);
}

// The triangle's three corners are one point.
inline bool fullyCollapsed(const orb::geometry::IRawMesh& mesh, unsigned triangle) {
  const auto& t = mesh.triangle(triangle);
  return t.x == t.y && t.y == t.z;
}

}  // namespace orb::uv::segmentation_features
