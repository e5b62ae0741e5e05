#pragma once

// Library-internal step of the edge loops; visible to the library's own tests.

#include <memory>
#include <set>

#include "orbuv/Export.h"
#include "polykit/ArrayContainer.h"
#include "polykit/RawMesh.h"

namespace orbRawMeshTools {

// The straightest continuation of half-edge e around its start point (its end point when atEnd):
// next receives the best-scoring half-edge of the ring (the best listed one with a non-empty
// restriction; ties go to the lower id) and the result is its turn, pi for a straight continuation.
// Returns 0, with next unchanged (the caller presets it to 0xFFFFFFFF), when the ring does not close,
// has no usable normal or holds no listed half-edge. dihedral: the dihedral-angle array (null: the
// angles are measured on the mesh).
ORBUV_API float findStraightestNextEdge(std::shared_ptr<orb::geometry::IRawMesh> mesh, unsigned int e,
                                        unsigned int* next, const std::set<unsigned int>& restriction,
                                        const orb::geometry::ArrayContainer::ArrayID& dihedral, bool atEnd);

}  // namespace orbRawMeshTools
