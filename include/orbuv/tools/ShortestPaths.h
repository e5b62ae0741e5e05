#pragma once

#include <memory>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/ArrayContainer.h"
#include "polykit/RawMesh.h"

// Edge costs and shortest paths on the platform mesh: the crease-aware weight of one edge,
// point-to-point and single-source surface distances along mesh edges, and the pair of edges where
// a closed surface is best opened. The multi-source search behind them, its trace and the
// straight-continuation scores are library-internal (used by the geodesic, cut-path, edge-joining
// and edge-loop functions).
namespace orbRawMeshTools {

// The cost of stepping along a half-edge in a shortest-path search. Any other value makes the
// search fail.
enum EdgeWeightFunction : int {
  EdgeLength = 0,         // the 3D length
  StraightnessBlend = 1,  // 0.1 x length + 0.9 x straight-continuation score
  DihedralWeight = 2      // an entry of a per-triangle weight array, or computeEdgeWeight
};

// Weight of the edge of half-edge e: 0 for a boundary edge; FLT_MAX when e or its twin has no valid
// triangle (non-manifold edges, ids out of range, a mesh without neighbour information); otherwise
// length x |a - pi| / pi with a the angle between the two unit normals (0 when either normal is
// degenerate), so a flat edge weighs its length and an edge folded back onto itself weighs 0.
ORBUV_API float computeEdgeWeight(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                                  const unsigned int& halfEdge);

// Length of the shortest edge path between two points (edges walked in either direction). 0 when
// source and target coincide, FLT_MAX when the target cannot be reached or either id is not a valid
// point.
ORBUV_API float computeGeodesicDistance(std::shared_ptr<orb::geometry::IRawMesh> mesh, unsigned int source,
                                        unsigned int target);

// Shortest edge-path distance of every point from the source, in a new anonymous float array
// connected to the points (FLT_MAX for unreachable points, and for all when the source is not a
// valid point). The caller owns the array and deletes it. A null identity when the mesh has no
// named-array container.
ORBUV_API const orb::geometry::ArrayContainer::ArrayID computeGeodesicValues(
    std::shared_ptr<orb::geometry::IRawMesh> mesh, unsigned int source);

// The two half-edges leaving one interior (non-boundary) point whose summed edge weights are the
// smallest (short edges or sharp creases): where a closed surface is best cut open. Appends the two
// ids (the later one in the point's back references first); appends 0xFFFFFFFF twice when no
// interior point has two edges of finite summed weight.
ORBUV_API void findSphereOpening(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                                 std::vector<unsigned int>& out);

}  // namespace orbRawMeshTools
