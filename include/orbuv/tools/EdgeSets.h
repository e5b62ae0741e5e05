#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/Array.h"
#include "polykit/RawMesh.h"

// Queries over lists of half-edges and upkeep of a texture unit's coordinates on the platform mesh.
// Outputs are inserted or appended to, never cleared first. Ids that name no half-edge of the mesh
// (beyond its triangle slots) are passed over.
namespace orbRawMeshTools {

// Numbers the listed edges: a counter n starts at 0; for each listed half-edge in order, a regular
// one maps itself and its twin to n (each only when not in the map yet) and a boundary one maps
// itself to n, and n increases; any other half-edge maps nothing and leaves n as it is. Both sides
// of a regular edge thus share one number.
ORBUV_API void computeAssocEdgeMap(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                   const std::vector<unsigned int>& halfEdges,
                                   std::map<unsigned int, unsigned int>& numbers);

// Whether some listed half-edge runs opposite to an earlier listed one (from the earlier one's end
// point to its start point). A half-edge listed twice does not count.
ORBUV_API bool containsNeighboredEdges(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                       const std::vector<unsigned int>& halfEdges);

// The start and end point of every listed half-edge.
ORBUV_API void convertEdgeIdsIntoPointIds(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                          const std::vector<unsigned int>& halfEdges,
                                          std::set<unsigned int>& points);
// The texture-coordinate ids of the unit at the start and end of every listed half-edge; a corner
// without texture coordinate adds nothing, and a unit of 8 or more or without coordinates adds
// nothing at all.
ORBUV_API void convertEdgeIdsIntoTexCoordIds(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                             const std::vector<unsigned int>& halfEdges,
                                             std::set<unsigned int>& texCoordIds, unsigned int unit);

// Appends the half-edges from point `from` to point `to` (in back-reference order) whose triangle
// has three different point ids; with firstOnly, only the first of them.
ORBUV_API void findNonDegenTriangleEdges(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                         const unsigned int& from, const unsigned int& to,
                                         orb::geometry::Array<unsigned int>& out, bool firstOnly);
// Appends the listed half-edges whose triangle has three different point ids; with firstOnly, only
// the first of them.
ORBUV_API void findNonDegenTriangleEdges(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                         const orb::geometry::Array<unsigned int>& in,
                                         orb::geometry::Array<unsigned int>& out, bool firstOnly);

// Removes every valid texture coordinate of the unit that no valid triangle's corner refers to.
// Nothing for a unit of 8 or more or without coordinates; corner ids above the unit's largest valid
// id refer to nothing.
ORBUV_API void deleteUnusedTexCoords(std::shared_ptr<orb::geometry::IRawMesh> mesh, unsigned int unit);

// Scales every valid texture coordinate of the unit about the origin by
// sqrt(calculateTexCoordAreaRatio / target), so that the unit's 3D-to-UV area ratio becomes target.
// The coordinates stay unchanged unless that factor is finite and positive (a unit without UV area,
// a target of 0 or below, NaN) and every scaled coordinate stays finite.
ORBUV_API void scaleTexCoordsToRatio(std::shared_ptr<orb::geometry::IRawMesh> mesh, float target,
                                     unsigned int unit);

}  // namespace orbRawMeshTools
