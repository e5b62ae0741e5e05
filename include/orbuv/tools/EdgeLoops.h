#pragma once

#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/RawMesh.h"

// Edge loops: growing a set of edges along its straightest continuations, and finding the open
// ends of a set of edges.
namespace orbRawMeshTools {

// Grows one loop from the start half-edge: point by point, the loop steps to the edge that continues
// most straight (the straight-continuation scores, with dihedral angles measured on the mesh) while
// its turn stays within maxDeviation (radians) of straight, and stops where it meets a half-edge it
// already holds, where no continuation exists, or where the continuation turns further. It first
// walks away from the start point of start, then (unless oneWay) away from its end point. Regular
// edges are appended with their twins, boundary half-edges alone; half-edges already in loop count
// as taken. With a non-empty restriction list the loop only continues along listed half-edges (the
// half-edges leaving the point, or the boundary half-edges entering it). A non-manifold step whose
// point pair has no half-edge in the walking direction ends the pass. A maxDeviation below about
// 8.7e-8 (pi less its float value) appends nothing.
ORBUV_API void computeEdgeLoop(std::shared_ptr<orb::geometry::IRawMesh> mesh, unsigned int start,
                               float maxDeviation, std::vector<unsigned int>& loop,
                               const std::vector<unsigned int>& restriction, bool oneWay);

// Replaces out by the start edges with their twins, then, for each string of touching edges among
// them, grows a loop from each of its terminating half-edges (ascending; both ways from a boundary
// half-edge, else away from its start point) into one collection per string, appended to out. The
// string's own edges are not taken for its loops, so each loop begins with its terminating edge
// again and may run along the string.
ORBUV_API void computeEdgeLoops(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                                const std::vector<unsigned int>& starts, float maxDeviation,
                                std::vector<unsigned int>& out, const std::vector<unsigned int>& restriction);

// Inserts every listed half-edge whose start point meets exactly one other point of the set (an open
// end of the set): both half-edges of a single edge, nothing for a closed loop. Degenerate half-edges
// join no points; ids beyond the triangle slots are skipped.
ORBUV_API void determineEdgeSetTerminatingEdges(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                                                const std::vector<unsigned int>& edges,
                                                std::set<unsigned int>& out);

// The same with the texture-coordinate ids of the unit in place of points: the open ends of the set
// in the UV layout. Nothing for a unit without texture coordinates (or of 8 or more).
ORBUV_API void determineEdgeSetTerminatingUVEdges(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                                                  const std::vector<unsigned int>& edges,
                                                  std::set<unsigned int>& out, unsigned int unit);

}  // namespace orbRawMeshTools
