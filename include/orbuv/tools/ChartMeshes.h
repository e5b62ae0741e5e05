#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/Math.h"

namespace orb::uv {
class Chart;
class IUVMesh;
}  // namespace orb::uv

namespace orb::uv::utils {

// Cuts the mesh into one independent UV mesh per chart (meshes[chart id], replacing earlier
// entries). Per-chart triangle i stands for the chart's i-th listed triangle; every chart gets its
// own copies of points, normals, texture coordinates (of the listed units) and UV points, numbered
// from 0. Edge features, UV point features and face indices are carried over where the source has
// them. False when the mesh is missing, a unit is 8 or more, a chart lists a triangle that is not
// valid (that chart gets no mesh), or a listed unit has no explicit texture-coordinate indices
// (after the first chart); the meshes built until then stay in the map.
ORBUV_API bool splitIntoMeshesPerChart(std::shared_ptr<const IUVMesh> mesh,
                                       const std::vector<std::shared_ptr<Chart>>& charts,
                                       std::map<unsigned int, std::shared_ptr<IUVMesh>>& meshes,
                                       const std::vector<unsigned int>& units);

// Writes the per-chart results back into target (the unit's UV triangles and texture coordinates
// are rebuilt). Chart indices of a per-chart mesh are shifted by an offset that starts at the
// largest fixed chart id and grows by each merged mesh's largest chart index; triangles of a fixed
// chart get its id; per-chart triangles with chart index 0 get a fresh id. Charts of the list
// without a usable per-chart mesh keep their UVs, UV point features and (when fixed) their chart
// index; such a chart that is not fixed gets a fresh chart index after all merged ones. False,
// before anything else changes, when the target's UV triangles or texture coordinates of the unit
// cannot be deleted.
ORBUV_API bool mergeChartMeshes(const std::map<unsigned int, std::shared_ptr<IUVMesh>>& meshes,
                                const std::vector<std::shared_ptr<Chart>>& charts,
                                std::shared_ptr<IUVMesh> target, unsigned int unit,
                                const std::set<unsigned int>& fixedChartIds);

// Cuts the unit's UV layout along the half-edges (partners: further half-edges bounding the cut).
// When the mesh has a triangle face-index array, duplicated half-edges are then consolidated within
// faces.
ORBUV_API void splitEdges(std::shared_ptr<IUVMesh> mesh, const std::vector<unsigned int>& halfEdges,
                          const std::vector<unsigned int>& partners, unsigned int unit);
// The same, consolidating within the groups that groupOf gives.
ORBUV_API void splitEdgesPreservingTriangleGroup(std::shared_ptr<IUVMesh> mesh,
                                                 const std::vector<unsigned int>& halfEdges,
                                                 const std::vector<unsigned int>& partners, unsigned int unit,
                                                 std::function<unsigned int(unsigned int)> groupOf);
// Joins the unit's UV layout along the half-edges (pass both half-edges of each edge); the UVs of
// each joined corner group collapse to their mean. Nothing without UV triangles in the unit.
ORBUV_API void mergeEdges(std::shared_ptr<IUVMesh> mesh, const std::vector<unsigned int>& halfEdges,
                          unsigned int unit);

// |(a.y - b.y)(c.x - b.x) - (c.y - b.y)(a.x - b.x)| < 1e-8.
ORBUV_API bool isTriangleDegenerate(const orb::math::Vec2<double>& a, const orb::math::Vec2<double>& b,
                                    const orb::math::Vec2<double>& c);

}  // namespace orb::uv::utils
