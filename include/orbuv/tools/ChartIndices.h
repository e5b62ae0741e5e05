#pragma once

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/ArrayContainer.h"
#include "polykit/RawMesh.h"

// Deriving, measuring and checking the per-triangle chart index of a texture unit.
//
// A split-index array is a named per-triangle array of three unsigned values (one per corner),
// found by its UUID in the array container of the platform mesh behind the mesh; two corners at
// one point are on the same side of a cut when their split indices are equal. An ArrayID with a
// null UUID stands for "no split-index array". A non-null ArrayID that does not name such an array
// makes the functions below fail cleanly (documented per function).
namespace orbRawMeshTools {

// Numbers the UV-connected regions of the unit 1, 2, 3, ... and writes each triangle's region into
// the unit's chart index array. Regions grow through shared points: a corner joins when its UV
// equals the reference UV (squared distance at most 2^-46; any UV when the reference is not
// finite) and, with a split-index array, its split index equals the reference one. Returns the
// number of charts; 0 with nothing changed when the unit lacks texture-coordinate indices or a
// chart index array, or when a non-null ArrayID does not name a per-triangle split-index array.
ORBUV_API unsigned int computeChartIndices(std::shared_ptr<orb::geometry::IRawMesh> mesh, unsigned int unit,
                                           const orb::geometry::ArrayContainer::ArrayID& splitIndices);

// Number of points reached by a breadth-first walk from startPoint that enters a point only when
// one of its corners has split index `value` (the start point always counts). With a null ArrayID
// there is no cut information and every corner matches, so the result is the number of points
// connected to startPoint. 0 for an invalid start point or an ArrayID that names no split-index
// array.
ORBUV_API unsigned int computeChartSize(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                        unsigned int startPoint, unsigned int value,
                                        const orb::geometry::ArrayContainer::ArrayID& splitIndices);

// Rewrites every zero split index to M + the triangle's chart index, M being the largest split
// index at any corner before the call. A null or unresolvable ArrayID changes nothing; a unit
// without chart index array reads chart index 0.
ORBUV_API void updateVertexSplitIndices(std::shared_ptr<orb::geometry::IRawMesh> mesh, unsigned int unit,
                                        const orb::geometry::ArrayContainer::ArrayID& splitIndices);

// A check kept for interface compatibility; it has no effect.
ORBUV_API void verifyChartIndices(std::shared_ptr<const orb::geometry::IRawMesh> mesh, unsigned int unit);

// For each regular half-edge of the list, inserts the ordered pair (min, max) of the chart indices
// of its two triangles into out (not cleared first).
ORBUV_API void collectAdjacentChartIds(std::shared_ptr<const orb::geometry::IRawMesh> mesh,
                                       const std::vector<unsigned int>& halfEdges, unsigned int unit,
                                       std::set<std::pair<unsigned int, unsigned int>>& out);

}  // namespace orbRawMeshTools
