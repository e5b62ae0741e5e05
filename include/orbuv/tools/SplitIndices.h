#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "orbuv/tools/MeshMeasures.h"
#include "polykit/ArrayContainer.h"
#include "polykit/Math.h"
#include "polykit/RawMesh.h"

// Cutting along edge paths and merging cuts again, expressed per corner by a split index: corners at
// one mesh point on the same side of every cut share a split index, corners on different sides have
// different ones. The index is read and written either through a per-triangle split-index array
// (three unsigned values per triangle) or through a getter/setter pair supplied by the caller (the
// UV edge splitter and the UV-point merge bind the UV point of a corner).
//
// All functions need the mesh's neighbour information. Entries kInvalidId and ids that are not
// half-edges of valid triangles are skipped.
namespace orbRawMeshTools {

// Half-edge -> split index of the corner where the half-edge starts.
using SplitIndexGetter = std::function<unsigned int(unsigned int)>;
// (half-edge, new split index of its start corner).
using SplitIndexSetter = std::function<void(unsigned int, unsigned int)>;
// Triangle id -> group id.
using TriangleGroupFunction = std::function<unsigned int(unsigned int)>;
// Split points (point, half-edge, half-edge) in lexicographic order.
using SplitPointSet = std::set<orb::math::Vec3<unsigned int>, Vec3IdCmp>;

// Cuts along the listed half-edges: collects the split points, gives the corners on one side of
// each split point fresh split indices in the array, then consolidates duplicated half-edges and
// the unit's texture-coordinate ids at the cut points. Nothing happens without neighbour information
// or when the ArrayID names no per-triangle array of at least three unsigned components.
ORBUV_API void splitEdges(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                          const std::vector<unsigned int>& cuts, const std::vector<unsigned int>& partners,
                          unsigned int unit, const orb::geometry::ArrayContainer::ArrayID& splitIndices);

// Inserts the split points of a cut. For a cut half-edge b leaving point P:
//  - P on the mesh boundary: (P, b, c) for every boundary half-edge c leaving P whose start and end
//    texture-coordinate ids differ (c may be b itself, which splits nothing);
//  - P interior: (P, min(b, d), max(b, d)) for every half-edge d leaving P that is listed among the
//    cuts or the partners and does not run to the end point of b.
ORBUV_API void collectSplitPointInfo(const std::vector<unsigned int>& cuts,
                                     const std::vector<unsigned int>& partners,
                                     std::shared_ptr<const orb::geometry::IRawMesh> mesh, unsigned int unit,
                                     SplitPointSet& splitPoints);

// The two sides of a split point at the common start point of half-edges a and b: sides[0] receives
// the corners met rotating from a towards b (b excluded), sides[1] those from b towards a. A
// rotation step goes to the previous half-edge of the triangle and across it to its twin; a
// boundary, non-manifold or degenerate edge ends the walk. unit is not used.
ORBUV_API void collectSplitTriEdges(unsigned int a, unsigned int b,
                                    std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                    std::set<unsigned int>* sides, unsigned int unit);

// Where several half-edges run between the same two points (non-manifold edges of the list), the
// reference half-edge (the only one whose triangle has three distinct points) passes its split
// indices on: a duplicate that matches the reference at one end and not at the other takes the
// reference's index at the other end. Edges without exactly one such reference are left alone.
ORBUV_API void consolidateSplitIndices(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                                       const std::vector<unsigned int>& halfEdges,
                                       const SplitIndexGetter& get, const SplitIndexSetter& set);
// The same, but every duplicate whose triangle is in the reference triangle's group takes both of
// the reference's indices; duplicates of other groups are left alone.
ORBUV_API void consolidateSplitIndices(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                                       const std::vector<unsigned int>& halfEdges,
                                       const SplitIndexGetter& get, const SplitIndexSetter& set,
                                       const TriangleGroupFunction& groupOf);

// At the start point of each listed half-edge: corners of one split index whose UVs are equal
// (squared distance at most 2^-46) share one texture-coordinate id, and no texture-coordinate id is
// shared between different split indices (later split indices get new ids at the same position).
// Nothing happens when the unit has no texture coordinates.
ORBUV_API void consolidateTexCoordIds(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                                      const std::vector<unsigned int>& halfEdges, const SplitIndexGetter& get,
                                      unsigned int unit);

// Merges cuts: the corners on the side of each listed half-edge a at its start point take the split
// index of the other side (the twin's corner there). With averageUVsPerPoint the distinct UVs of
// each merged corner group collapse to their mean. Finally consolidateTexCoordIds. Pass both
// half-edges of every edge to merge, since each half-edge handles its own start point. The UV steps
// are skipped when the unit has no texture coordinates.
ORBUV_API void mergeEdges(std::shared_ptr<orb::geometry::IRawMesh> mesh,
                          const std::vector<unsigned int>& halfEdges, const SplitIndexGetter& get,
                          const SplitIndexSetter& set, unsigned int unit, bool averageUVsPerPoint);

}  // namespace orbRawMeshTools
