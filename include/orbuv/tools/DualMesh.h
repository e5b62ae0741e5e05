#pragma once

#include <map>
#include <memory>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/BitField.h"

namespace orb::uv {
class IUVMesh;
class UnwrapProgressReporter;
}  // namespace orb::uv

// The dual mesh (one vertex per triangle) and the loops that open a chart's handles: a system of
// loops generating the chart's first homotopy group by the tree-cotree construction, the shortest
// such system over sampled roots, and the shortest single non-separating loop.
//
// Half-edge ids are 3 * triangle + corner. The chart is given as a bit set over the mesh's
// half-edges (allowed): its triangles are those with an allowed half-edge, and every search, tree
// and loop stays inside it.
namespace orb::uv::utils {

// A new UV mesh made from a copy of the mesh's points and triangles (under their own ids, with
// neighbour information built by the mesh's rule; texture coordinates, attributes and named arrays
// are not copied) in which every valid triangle (ascending ids) is split at its centroid and then
// every regular edge between two of the mesh's own points is flipped (ascending half-edge id,
// without geometry checks), so that it joins the centres of the two triangles that shared it. The
// centres are the dual vertices and the flipped edges the dual edges; the mesh's points keep their
// ids and are joined to the centres around them; boundary and non-manifold edges stay as they were.
// map receives triangle -> centre point of the dual mesh (entries already in it stay unless
// overwritten); a triangle with a repeated point gets a centre that no triangle uses. Reporter (may
// be null): range numTriangles() / 200 + 1, title "Create Dual Mesh", one step per 200 triangles and
// one at the end. An empty pointer when the reporter reports a cancel (the copy is released), and for
// a null mesh.
ORBUV_API std::shared_ptr<IUVMesh> createDualMesh(std::shared_ptr<IUVMesh> mesh,
                                                  std::map<unsigned int, unsigned int>& map,
                                                  std::shared_ptr<UnwrapProgressReporter> reporter);

// One system of loops around the chart's handles from the root point, replacing loops and lengths:
//  1. the primal tree: dihedral-weight shortest paths (computeEdgeWeight) from the root over the
//     allowed half-edges;
//  2. the cotree: a maximum spanning tree (Prim's algorithm on negated loop lengths) of the chart's
//     dual graph: the dual edges across the chart's interior edges (both sides in the chart) that
//     are not tree edges, each weighing -(d(u) + d(v) + w(e)), the length of the loop it closes
//     (a loop through a point the tree did not reach weighs FLT_MAX);
//  3. one loop per allowed half-edge of an interior edge that is in neither tree and whose end
//     points and dual vertices were both reached (the root and its incident edges give none): the
//     tree path from its start point to the root followed by the reversed tree path from its end
//     point to the root and the half-edge itself. Both half-edges of such an edge give a loop, so
//     loops come in pairs.
// lengths[i] is the length of loops[i] (FLT_MAX when its dual edge is missing). Returns the sum of
// the lengths as float, widened to double (0 for a chart without handles). The mesh's
// PointGeodesicValue and PointPredecessor receive the tree of the chart's points (FLT_MAX and
// 0xFFFFFFFF for the points not reached), the dual mesh's EdgeWeights the weights of the chart's dual
// edges and its PointPredecessor the cotree parent of each of the chart's centres (0xFFFFFFFF when
// not reached), each where the array exists; entries outside the chart are left alone. A root that
// is not a valid point or that no allowed half-edge touches gives no loop. map: triangle -> centre
// as filled by createDualMesh; triangles missing from it have no dual vertex.
ORBUV_API double computeHomotopyBasis(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<IUVMesh> dual,
                                      const std::map<unsigned int, unsigned int>& map, unsigned int root,
                                      const orb::geometry::BitField& allowed,
                                      std::vector<std::vector<unsigned int>>& loops,
                                      std::vector<float>& lengths);

// The system of loops with the smallest total over sampled roots, replacing loops (left empty when
// no root gives a loop). The valid points are walked in ascending order from the first: a point
// without back references, or whose first back-reference half-edge is not allowed, is passed over to
// the next valid point; any other is a root, and the walk then moves on by max(1, numPoints() / 10)
// valid points. A root's system replaces the best when it holds a loop and its total is strictly
// below the best so far (at first 1e20).
ORBUV_API void computeShortestHomotopyBasis(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<IUVMesh> dual,
                                            const std::map<unsigned int, unsigned int>& map,
                                            const orb::geometry::BitField& allowed,
                                            std::vector<std::vector<unsigned int>>& loops);

// The shortest single loop of the systems of every max(1, numPoints() / 10)-th valid point from the
// first (points that no allowed half-edge touches are skipped), replacing loop; a loop replaces the
// best only when strictly shorter (at first 1e20). Empty when no root gives a loop.
ORBUV_API void computeShortestNonSeparatingLoop(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<IUVMesh> dual,
                                                const std::map<unsigned int, unsigned int>& map,
                                                const orb::geometry::BitField& allowed,
                                                std::vector<unsigned int>& loop);

}  // namespace orb::uv::utils
