#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/ArrayContainer.h"
#include "polykit/Math.h"
#include "polykit/NURBS.h"
#include "polykit/RawMesh.h"

// Borders on the platform mesh: mesh boundary loops, chart seams of a texture unit, borders between
// the NURBS faces behind the mesh, and predicates on chart borders.
//
// Seam maps go from half-edge id to a pair number shared by the two half-edges of one border edge
// (kInvalidId for mesh boundary half-edges in the chart version). Entries are only inserted, never
// overwritten, and the map is not cleared first.
namespace orbRawMeshTools {

using SeamMap = std::map<unsigned int, unsigned int>;
using SeamMapPtr = std::shared_ptr<SeamMap>;

// Walks every boundary loop of the mesh, starting each at the smallest remaining boundary
// half-edge. Loops of two or more half-edges are appended; returns their total length.
ORBUV_API int collectAllBoundaryLoops(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                                      std::vector<std::vector<unsigned int>>& loops);

// Walks one boundary loop from start: at each end point the last boundary half-edge of its back
// references that is still in `remaining` comes next. Walked half-edges are appended to halfEdges
// and erased from remaining; points gets the start point and every end point. A non-zero stop
// walks only the start half-edge.
ORBUV_API void getBoundaryLoop(std::shared_ptr<const orb::geometry::IRawMesh> mesh, unsigned int start,
                               std::vector<unsigned int>& halfEdges, std::vector<unsigned int>& points,
                               std::set<unsigned int>& remaining, int stop);

// Chart seams of the unit: the seams by split indices (numbered from 0; none for a null ArrayID),
// then the UV seams numbered after them (from h + 2 where h is the largest split number, or from 2
// without split seams), then, with withBoundary, the mesh boundary half-edges with kInvalidId.
// Nothing without explicit texture-coordinate indices.
ORBUV_API void collectChartBoundaryEdges(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                         unsigned int unit, SeamMapPtr seams,
                                         const orb::geometry::ArrayContainer::ArrayID& splitIndices,
                                         bool withBoundary);
// UV seams: regular edges whose two sides' UVs match neither directly nor crossed (squared
// distances at most 2^-46). Numbered from 1.
ORBUV_API void collectChartBoundaryEdgesByTexCoords(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                                    unsigned int unit, SeamMapPtr seams);
// Seams by split indices: regular edges whose split indices differ at either end. Numbered from 0.
ORBUV_API void collectChartBoundaryEdgesBySplitIndices(
    std::shared_ptr<const orb::geometry::IRawMesh> mesh, unsigned int unit,
    const orb::geometry::ArrayContainer::ArrayID& splitIndices, SeamMapPtr seams);

// Borders between NURBS faces: edges whose two triangles have different face indices, edges inside
// one face whose UVs jump at both ends, with withBoundary the mesh boundary of indexed faces, and,
// with a body, edges of a face that lie on a trimming segment bordering the same loop (where a
// periodic face closes up). faces restricts the search (empty: all faces).
ORBUV_API void collectFaceBoundaryEdges(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                        unsigned int unit, SeamMapPtr seams,
                                        const std::set<unsigned int>& faces, bool withBoundary,
                                        orb::geometry::Body* body);
ORBUV_API void collectFaceBoundaryEdges(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                        unsigned int unit, SeamMapPtr seams, bool withBoundary,
                                        orb::geometry::Body* body);

// Whether point lies within tolerance of a trimming segment of the face (only segments whose
// neighbour is in their own loop when onlySelfBordering). segments receives the segments found
// and their neighbours. With a null face, segments is left unchanged and the result tells whether
// it is non-empty.
ORBUV_API bool isPointOnTrimSegment(const orb::geometry::Body::Face* face,
                                    const orb::math::Vec2<double>& point,
                                    std::vector<const orb::geometry::Face::TrimLoopSegment*>& segments,
                                    bool onlySelfBordering, double tolerance);

// Whether the half-edge is a mesh boundary half-edge (the flag does not change the result).
ORBUV_API bool isBoundaryEdgeRespDegenTris(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                           unsigned int halfEdge, bool flag);

// Whether a regular half-edge lies on a chart border: between charts chartA and chartB (kInvalidId:
// any), or, within one chart, where the UVs of its two sides differ.
ORBUV_API bool isChartBoundaryEdge(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                   const unsigned int& halfEdge, unsigned int unit, unsigned int chartA,
                                   unsigned int chartB);
// Whether a point has a corner in chart A (kInvalidId: the chart of its first corner) and another
// corner in another chart (B, kInvalidId: any) or, with B any, at another UV in chart A.
ORBUV_API bool isChartBoundaryPoint(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                    const unsigned int& point, unsigned int unit, unsigned int chartA,
                                    unsigned int chartB);
// Whether every corner at the triangle's three points lies in a triangle of the triangle's chart.
ORBUV_API bool isTriangleInsideChart(std::shared_ptr<orb::geometry::IRawMesh> mesh, unsigned int triangle,
                                     unsigned int unit);
// Whether every corner at the half-edge's start point lies in a triangle of the half-edge's chart.
ORBUV_API bool isEdgeStartInsideChart(std::shared_ptr<orb::geometry::IRawMesh> mesh, unsigned int halfEdge,
                                      unsigned int unit);

}  // namespace orbRawMeshTools
