#pragma once

// Feature bits the segmentations keep on a unit's segmentation edges and UV points during a run.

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

}  // namespace orb::uv::segmentation_features
