#pragma once

#include <memory>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/RawMesh.h"

namespace orb::uv {
class SpatialTriangleHashTable;
}

// Library-internal edge-set queries (used by the chart merger; exported for the tests only).
namespace orbRawMeshTools {

// Whether a listed triangle's UV triangle in the unit overlaps a UV triangle of the table: for each
// listed triangle, the triangles in the buckets of its UV triangle's cells (other than itself, each
// tried once) are tested with the counter-clockwise overlap test after turning both triangles
// counter-clockwise. Triangles that only share an edge or a point do not overlap. Listed or stored
// ids that are not valid triangles, and triangles with a corner without texture coordinate, are
// passed over; false for an empty mesh or table or a unit without coordinates.
ORBUV_API bool hasUVOverlapWithNeighbours(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                          const std::vector<unsigned int>& triangles,
                                          std::shared_ptr<orb::uv::SpatialTriangleHashTable> table,
                                          unsigned int unit);

}  // namespace orbRawMeshTools
