#pragma once

#include <memory>
#include <vector>

#include "orbuv/Export.h"
#include "orbuv/tools/ShortestPaths.h"
#include "polykit/ArrayContainer.h"
#include "polykit/RawMesh.h"

namespace orb::uv {
class UnwrapProgressReporter;
}

// Making a set of half-edges (boundary loops, cut edges) connected: splitting it into strings of
// touching edges, completing it with the twins of its edges, and joining the strings pairwise along
// shortest paths until one string remains, so that it can serve as a single cut graph.
namespace orbRawMeshTools {

// Splits the distinct listed half-edges into strings of half-edges connected through shared points
// and appends the strings. Each string starts with its smallest id and grows smallest id first
// among the listed half-edges touching what it holds (leaving or entering a point of it); a
// half-edge and its twin always share a string. Ids beyond the triangle slots are left out.
ORBUV_API void computeConnectedEdgeStrings(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                           const std::vector<unsigned int>& edges,
                                           std::vector<std::vector<unsigned int>>& strings);

// Appends to out each listed half-edge with its twin (regular edges, status 2) or alone (boundary
// half-edges, status 1), each edge once; a repetition, an id already taken by this call, 0xFFFFFFFF
// or an id beyond the triangle slots appends nothing and reports status 0; a non-manifold half-edge
// appends nothing and reports no status (status may be null). Ids in out before the call are not
// recognised as taken. Uses edge feature VisitMark (2048) as a scratch mark: the mesh gets edge
// features when it has none, the mark is cleared from the listed half-edges and from all of out
// afterwards, and the update-point-state feature mask is restored.
ORBUV_API void extendWithNeighbors(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                                   const std::vector<unsigned int>& in, std::vector<unsigned int>& out,
                                   std::vector<int>* status = nullptr);

// Joins the strings of the edges (with their twins) along shortest paths. result is replaced by the
// edges with their twins; then, up to 10 times while more than one string remains, every string
// searches (orbRawMeshTools search with the given weight, over the allowed half-edges: all when the
// list is empty) for the strings after it; each string's nearest connection (strictly shorter wins)
// is traced, and the connections of all strings, with their twins, are appended to result and to
// added. Strings that cannot reach each other stay apart; an iteration that adds nothing ends the
// joining, as later ones would repeat it. weights (three doubles per triangle, DihedralWeight; null:
// computeEdgeWeight); dist and pred (per point, may be null) receive the searches' distances and
// predecessors where the searches touch them. Reporter (may be null): range 100, one child per
// search. Returns false when cancelled (the report is left open) or when a search fails (a weight
// function other than 0, 1, 2 once two strings need joining), with result and added holding the
// finished iterations, and when a non-null identity names no array of the stated shape (nothing
// done); true otherwise, also when strings remain apart.
ORBUV_API bool connectEdgesAlongShortestPaths(
    std::shared_ptr<orb::geometry::IRawMesh> mesh, const std::vector<unsigned int>& edges,
    EdgeWeightFunction mode, std::vector<unsigned int>& result, std::vector<unsigned int>& added,
    const std::vector<unsigned int>& allowed, orb::geometry::ArrayContainer::ArrayID weights,
    orb::geometry::ArrayContainer::ArrayID dist, orb::geometry::ArrayContainer::ArrayID pred,
    std::shared_ptr<orb::uv::UnwrapProgressReporter> reporter);

// All boundary loops of the mesh followed by the cut edges, joined by dihedral-weight shortest paths
// over every half-edge (connectEdgesAlongShortestPaths); result receives the connected set.
ORBUV_API void connectBoundariesAndCutEdges(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                                            const std::vector<unsigned int>& cutEdges,
                                            std::vector<unsigned int>& result);

}  // namespace orbRawMeshTools
