#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/BitField.h"

namespace orb::uv {
class Chart;
class IUVMesh;
class UnwrapProgressReporter;
}  // namespace orb::uv

// The edges that bound charts: UV seams between the charts of a texture unit, the closed boundary
// loops of one chart (mesh border plus cut edges) with their 3D lengths, and the silhouette of each
// chart's UV footprint, and the cut graph that joins a chart's boundary loops by shortest paths.
//
// Half-edge ids are 3 * triangle + corner. The boundary walk uses the edge feature bits CutEdge (256,
// a cut made by the segmentation), BoundaryCandidate (512) and LoopTaken (1024); the last two are
// scratch marks, off again when these functions return.
namespace orb::uv::utils {

// The unit's chart seams into the seam map (half-edge -> pair number, both halves of a seam sharing
// a number; with includeBoundary the mesh boundary half-edges with 0xFFFFFFFF), the unit's UV
// triangles serving as split indices. Nothing when the unit has no UV triangles (also for a unit of
// 8 or more), the mesh or the map is empty.
ORBUV_API void collectChartBoundaryEdges(std::shared_ptr<const IUVMesh> mesh, unsigned int unit,
                                         std::shared_ptr<std::map<unsigned int, unsigned int>> seams,
                                         bool includeBoundary);
// The same as a bit set over half-edge ids: resized to maxEdgeId() + 1 bits (0 for a mesh without
// triangles), cleared, and every seam (and boundary) half-edge set. Without UV triangles the bit set
// is returned cleared.
ORBUV_API void collectChartBoundaryEdges(std::shared_ptr<const IUVMesh> mesh, unsigned int unit,
                                         orb::geometry::BitField& edges, bool includeBoundary);

// Collects the closed boundary loops of the chart: its triangles' half-edges that are mesh boundary
// edges or carry CutEdge become candidates, and from the smallest remaining candidate of the
// chart's own triangles one loop after the other is walked (see getChartBoundaryLoop, here kept to
// the chart's triangles by its id in the unit's chart index array). A loop is appended to loops only
// when its 3D length exceeds sqrt(chart 3D area) * factor; loopCount receives the number of loops
// walked, kept or not. Returns the number of half-edges in the appended loops. A candidate whose
// triangle has another chart index is dropped. The mesh's update-point-state feature mask is
// without bits 256, 512 and 1024 while the loops are walked and is restored afterwards. 0 and no
// loop for an empty mesh or chart.
ORBUV_API int collectChartBoundaries(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<const Chart> chart,
                                     unsigned int unit, std::vector<std::vector<unsigned int>>& loops,
                                     int& loopCount, float factor);

// Walks the boundary loop that starts with half-edge start, appending its half-edges to loop, and
// returns its 3D length (float edge lengths summed in double). A border half-edge is a mesh boundary
// edge or one that carries CutEdge or BoundaryCandidate. From each half-edge the walk turns about
// its end point through the triangles of the fan, crossing only edges that are no border, to the
// next border half-edge, so it follows the region's own side of every border: a cut marked on both
// halves is walked out along one half and back along the other. Where the fan cannot be turned
// through (a non-manifold or degenerate edge), the last border half-edge leaving the point in
// back-reference order is taken. The walk ends when the next half-edge was walked already (LoopTaken)
// or there is none. Walked half-edges lose BoundaryCandidate and leave candidates; LoopTaken is set
// during the walk and removed at its end.
ORBUV_API double getChartBoundaryLoop(std::shared_ptr<IUVMesh> mesh, unsigned int start,
                                      std::vector<unsigned int>& loop, std::set<unsigned int>& candidates);

// The silhouette half-edges of the listed charts in the unit: every UV seam and mesh boundary
// half-edge, plus both halves of every regular edge where the UV layout folds over (the signed UV
// areas on its two sides have opposite signs, or one is 0 and the other negative), less those
// covered by the chart's own UV triangles: a set half-edge of a triangle of a listed chart is
// cleared when its two end points and its midpoint each lie strictly inside some other
// non-degenerate UV triangle of that chart. The bit set is resized to maxEdgeId() + 1 and cleared
// first. Charts with an id above the unit's largest chart index, and charts collapsed in UV (no
// UV extent or no finite average UV edge length), get no covering test.
ORBUV_API void collectChartSilhouetteEdges(std::shared_ptr<const IUVMesh> mesh,
                                           const std::vector<std::shared_ptr<Chart>>& charts,
                                           unsigned int unit, orb::geometry::BitField& edges);
// The same over the charts that createCharts (without chart function) makes of the unit.
ORBUV_API void collectChartSilhouetteEdges(std::shared_ptr<IUVMesh> mesh, unsigned int unit,
                                           orb::geometry::BitField& edges);

// Joins the chart's boundary loops into one connected cut graph: the loops' half-edges, concatenated
// in order, are joined by shortest paths weighted by the dihedral edge weights
// (orbRawMeshTools::connectEdgesAlongShortestPaths), walking only on the three half-edges of the
// chart's triangles that are neither listed in excluded nor mesh boundary edges. edges is replaced
// by the joined set (the loops' half-edges with their twins and the paths); the new path half-edges
// (with their twins) are appended to added. The search uses the UV mesh's EdgeWeights,
// PointGeodesicValue and PointPredecessor arrays where it has them (temporary ones, or the computed
// weights, otherwise). When the chart offers no half-edge to walk on, the loops are only completed by
// their twins (nothing is searched, since an empty list would allow the whole mesh). False when
// the search is cancelled through the reporter or fails, and for an empty mesh or chart (outputs
// unchanged).
ORBUV_API bool connectChartBoundaries(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<const Chart> chart,
                                      const std::vector<std::vector<unsigned int>>& loops,
                                      std::vector<unsigned int>& edges, std::vector<unsigned int>& added,
                                      const std::vector<unsigned int>& excluded,
                                      std::shared_ptr<UnwrapProgressReporter> reporter);

}  // namespace orb::uv::utils
