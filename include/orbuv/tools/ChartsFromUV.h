#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "orbuv/Export.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "polykit/BitField.h"

namespace orb::geometry {
class Body;
}  // namespace orb::geometry

// Charts from the per-triangle chart indices of a texture unit, and the upkeep of a unit's UV
// layout arrays.
//
// A chart list holds the chart with id k at position k; chart index 0 means "no chart yet", so
// every numbering made here starts at 1 and chart 0 of a freshly numbered list has no triangles.
// The functions never throw on their own and report failure only through their results.
namespace orb::uv::utils {

// Numbers the UV-connected pieces of the unit 1, 2, 3 ... into its chart index array, keeping UV
// points that merely share a position apart (the unit's UV triangles serve as split indices).
// Returns the number of pieces; 0 with nothing changed when the unit has no chart index array or
// no UV triangles.
ORBUV_API unsigned computeChartIndices(std::shared_ptr<IUVMesh> mesh, unsigned unit);

// Numbers the point-connected pieces of the mesh 1, 2, 3 ... (in the order of their smallest
// triangle id) into the unit's chart index array; triangles touching at a single point share a
// piece. Nothing happens without a chart index array.
ORBUV_API void computeChartIndicesFromMeshTopology(std::shared_ptr<IUVMesh> mesh, unsigned unit);

// The largest chart id that createCharts accepts on a mesh with `triangleSlots` triangle slots: a
// list of 16 entries per slot + 65,536, far above any numbering of the mesh, yet bounded so that a
// stray id (up to 0xFFFFFFFF) cannot make the list exhaust memory.
constexpr std::uint64_t maxAcceptedChartId(unsigned triangleSlots) {
  return 16 * std::uint64_t(triangleSlots) + 65536 - 1;
}

// Rebuilds the chart list from the unit's chart indices:
//  - with a chart function, every valid triangle t first gets chart index f(t) + 1; otherwise,
//    only when the unit has no chart index above 0 yet, the indices are computed from the UV
//    layout (unit with texture coordinates) or from the mesh connectivity;
//  - the list becomes n + 1 new charts (n the largest index), each holding its triangles in
//    ascending order and the UV points of their corners;
//  - a UV point used by several charts stays with the chart of smallest id; each other chart gets
//    a new UV point of the same mesh point (with the same position) for its corners;
//  - with UV point features, every chart's pinned UV points are rebuilt.
// Without UV triangles in the unit only the triangle lists are filled. A chart id above
// maxAcceptedChartId (from the chart function or in the index array) is refused: the list is left
// empty and the mesh unchanged.
ORBUV_API void createCharts(std::shared_ptr<IUVMesh> mesh, std::vector<std::shared_ptr<Chart>>& charts,
                            unsigned unit, std::function<unsigned(unsigned)> chartFunction = {});

// Creates the unit's segmentation edges with their back references, features and normal
// deviations, and appends each edge that has half-edges to the chart of its first half-edge's
// triangle.
ORBUV_API void createSegmentationEdges(std::shared_ptr<IUVMesh> mesh, unsigned unit,
                                       std::vector<std::shared_ptr<Chart>>& charts);

// Deletes the unit's texture coordinates, UV triangles, chart index array and UV point features.
ORBUV_API void deleteUVs(std::shared_ptr<IUVMesh> mesh, unsigned unit);
// Creates the unit's texture-coordinate indices, chart index array, UV triangles (filled from the
// texture coordinates), UV point features, and the mesh's triangle features.
ORBUV_API void initUVs(std::shared_ptr<IUVMesh> mesh, unsigned unit);
// deleteUVs, then initUVs.
ORBUV_API void resetUVs(std::shared_ptr<IUVMesh> mesh, unsigned unit);
// Creates and fills the flattened frame of every triangle.
ORBUV_API void initTriangle2DPos(std::shared_ptr<IUVMesh> mesh);

// Replaces the chart's pinned UV points by those of its UV points that are pinned in the unit.
ORBUV_API void updatePinnedVertices(std::shared_ptr<const IUVMesh> mesh, std::shared_ptr<Chart> chart,
                                    unsigned unit);

// True when every triangle of the chart is a valid triangle with the chart's id as chart index,
// every UV point of the chart has a corner in the unit, and every such corner lies in one of the
// chart's triangles. Changes nothing.
ORBUV_API bool validateChartConsistency(std::shared_ptr<const IUVMesh> mesh,
                                        std::shared_ptr<const Chart> chart, unsigned unit);

// Appends the corner ids 3t + c (valid triangles ascending) whose texture-coordinate id in the unit
// is listed; with UV triangles, only corners whose UV point is set in uvPointFilter. Listed ids
// above the unit's largest texture-coordinate id are ignored. The output is not cleared.
ORBUV_API void convertRMTexCoordIdsIntoRMVertexIds(std::shared_ptr<const IUVMesh> mesh,
                                                   const std::vector<unsigned>& texCoordIds,
                                                   std::vector<unsigned>& corners, unsigned unit,
                                                   const orb::geometry::BitField& uvPointFilter);

// For each regular listed half-edge, inserts the pair (smaller, larger) of the chart indices on its
// two sides. Nothing without a chart index array; the output is not cleared.
ORBUV_API void collectAdjacentChartIds(std::shared_ptr<const IUVMesh> mesh,
                                       const std::vector<unsigned>& edges, unsigned unit,
                                       std::set<std::pair<unsigned, unsigned>>& pairs);

// The borders between the faces of the surface behind the mesh (see the platform-mesh form), when
// the mesh has triangle face indices; else nothing. faceIds restricts the search (empty: all).
ORBUV_API void collectFaceBoundaryEdges(std::shared_ptr<const IUVMesh> mesh, unsigned unit,
                                        std::shared_ptr<std::map<unsigned, unsigned>> seams,
                                        const std::set<unsigned>& faceIds, bool withBoundary,
                                        orb::geometry::Body* body);
ORBUV_API void collectFaceBoundaryEdges(std::shared_ptr<const IUVMesh> mesh, unsigned unit,
                                        std::shared_ptr<std::map<unsigned, unsigned>> seams,
                                        bool withBoundary, orb::geometry::Body* body);

}  // namespace orb::uv::utils
