#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "orbuv/tools/ShortestPaths.h"

namespace orb::uv {
class Chart;
class IUVMesh;
}  // namespace orb::uv

// Surface distances over a chart's UV points and the edges along which charts are cut: geodesic
// distances from source UV points and their per-triangle means, the shortest path from an edge to
// the nearest of a set of points, the farthest of a set of points, the opening of a closed chart,
// the point of highest distortion and the cut path towards it, and the per-half-edge crease
// weights that drive these searches. Texture units are 0..7; any other unit does nothing.
namespace orb::uv::utils {

// Dijkstra over the UV points of the unit from the source UV points (distance 0), stepping from a
// UV point along the triangle sides at each of its corners k, with their 3D lengths: along k itself
// to the UV point at the next corner, and back along the previous half-edge of k's triangle (which
// ends at the UV point) to the UV point at its start. So an open border edge is walked both ways and
// distances are symmetric. Writes the unit's GeodesicDistances:
//  - without a triangle list, every UV point of the chart starts at FLT_MAX;
//  - with one, the chart's UV points start at 0 and those of the listed triangles at FLT_MAX, so
//    UV points outside the list keep 0 and are neither entered nor passed.
// accept (may be empty: all) is asked with the half-edge id of a step before taking it.
// Reached UV points get their distance; unreachable ones keep FLT_MAX. Nothing happens without the
// unit's UV triangles or GeodesicDistances, for a null chart or for a unit of 8 or more. Source ids
// beyond the UV point table are ignored.
ORBUV_API void computeGeodesicDistance(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<const Chart> chart,
                                       const std::vector<unsigned>& sources, unsigned unit,
                                       std::function<bool(unsigned)> accept,
                                       const std::vector<unsigned>& triangles);

// For every triangle of the chart the mean (double) of its three corners' geodesic distances, stored
// as float in the unit's TriangleFeatureDistances when that array exists; returns the largest mean
// (0 for an empty chart, without GeodesicDistances or UV triangles). Triangles with a corner without
// UV point are left out.
ORBUV_API double computeGeodesicDistancePerTriangle(std::shared_ptr<IUVMesh> mesh,
                                                    std::shared_ptr<const Chart> chart, unsigned unit);

// Shortest path (orbRawMeshTools search with the given weight) from the start point of startEdge
// over the allowed half-edges to the nearest target point (the lowest id among equally near ones,
// also among those reached over zero-weight border edges in DihedralWeight); the half-edges are
// appended from that target back to the start point. The search stops once every target as near
// as the first one reached is settled. Creates PointGeodesicValue and PointPredecessor when missing and leaves the distance and
// predecessor of every point the search reached, and of every target (FLT_MAX and none when not
// reached), in them; other entries are left as they were. DihedralWeight reads EdgeWeights when the mesh has
// them, else computeEdgeWeight. StraightnessBlend has no arriving direction at the start point and
// so finds no path. Nothing is appended when no target is reachable (or for a bad start edge).
ORBUV_API void computeShortestPath(std::shared_ptr<IUVMesh> mesh, unsigned startEdge,
                                   const std::set<unsigned>& targets, const std::vector<unsigned>& allowed,
                                   std::vector<unsigned>& path, orbRawMeshTools::EdgeWeightFunction weight);

// Edge-length search from source over the allowed half-edges; returns the largest distance among the
// targets (a target that cannot be reached counts as FLT_MAX; ties keep the lower id; 0 when no
// target lies above 0). edge receives the half-edge from that target to its predecessor, 0xFFFFFFFF
// when no target lies above 0 or the target was not reached. Creates PointGeodesicValue and
// PointPredecessor when missing and leaves the search in them as computeShortestPath does.
ORBUV_API float getMaxDistEdge(std::shared_ptr<IUVMesh> mesh, unsigned source,
                               const std::set<unsigned>& targets, const std::vector<unsigned>& allowed,
                               unsigned& edge);

// The two half-edges of smallest summed edge weight that leave one interior mesh point of the
// chart's UV points (orbRawMeshTools::findSphereOpening restricted to the chart). Appends the two
// ids, 0xFFFFFFFF twice when there is none.
ORBUV_API void findSphereOpening(std::shared_ptr<Chart> chart, std::shared_ptr<IUVMesh> mesh,
                                 std::vector<unsigned>& out);

// The UV point of highest mean distortion (the area term of getBlendedTriangleDistortion with weight
// 1 and cap 10000, averaged over its corners; corners whose triangle has no distortion are left out,
// a UV point without any counts as 0) whose mesh point is not excluded, over all triangles of the
// unit; uvPoint receives it, 0xFFFFFFFF when no UV point has a positive mean. Then edge receives the
// regular half-edge leaving its mesh point whose two UV points have the largest summed mean; edge is
// left unchanged when there is no best point or no such half-edge. Computes the triangle distortion
// of the unit first.
ORBUV_API void findHigherDistortionPoint(std::shared_ptr<IUVMesh> mesh, unsigned unit, unsigned& uvPoint,
                                         unsigned& edge, std::set<unsigned>& excludedPoints);
// The same over the chart's triangles: the means go to UVPointScalar (created when missing; the
// chart's UV points are reset to 0 first, other entries are left alone and count as 0), bit 4 of the
// unit's UVPointFeatures marks the visited UV points of the chart (cleared first, left set), and only
// a UV point in use in the unit can be the best. A chart without triangles, a best point without a
// mesh point or with a mesh point without half-edges give 0xFFFFFFFF in both outputs.
ORBUV_API void findHigherDistortionPoint(std::shared_ptr<IUVMesh> mesh, unsigned unit, unsigned& uvPoint,
                                         unsigned& edge, std::set<unsigned>& excludedPoints,
                                         std::shared_ptr<Chart> chart);

// The next cut path towards the point of highest distortion. Targets: the boundary points among the
// chart's UV points' mesh points (every boundary point of the mesh without a chart) and both end
// points of every listed cut edge; with no target nothing happens. The distortion point is searched
// with the targets excluded; when it has a half-edge, the dihedral-weight shortest path from that
// half-edge to the nearest target over the chart's half-edges (all half-edges without a chart) that
// are neither in excludedEdges nor cut edges (edge feature 256) is taken, and path is overwritten
// with its first 3/4 (all of it for 1 or 2 edges), running from the target end. path becomes empty
// when the point has no half-edge; it is left unchanged when there is no distortion point.
ORBUV_API void getPathToHigherDistortionPoint(std::shared_ptr<IUVMesh> mesh, unsigned unit,
                                              const std::vector<unsigned>& cutEdges,
                                              std::vector<unsigned>& path,
                                              std::vector<unsigned>& excludedEdges,
                                              std::shared_ptr<Chart> chart);

// Creates EdgeWeights and stores orbRawMeshTools::computeEdgeWeight for the three half-edges of
// every triangle of the chart (every valid triangle for a null chart). Ids beyond the triangle slots
// are skipped. Used by the disc segmentation.
ORBUV_API void computeEdgeWeights(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<Chart> chart);

}  // namespace orb::uv::utils
