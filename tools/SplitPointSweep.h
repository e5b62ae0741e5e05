#pragma once

// The split points of a cut applied point by point, shared by the UV edge splitter and the
// split-index array cut. Private to the library.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "orbuv/tools/SplitIndices.h"

namespace orbRawMeshTools::detail {

// The corners of side 1 of one split point whose index side 0 also holds, grouped by that index
// (ascending), the corners of a group ascending.
using SplitGroups = std::vector<std::pair<unsigned, std::vector<unsigned>>>;
// Gives the corners of each group a new split index at the point.
using SplitAction = std::function<void(unsigned point, const SplitGroups& groups)>;

// For each split point (point, a, b) in order: the sides of collectSplitTriEdges(a, b) are grouped
// by get, and when some index lies on both sides, action receives side 1's corners of those
// indices (kInvalidId left out when skipInvalid). The result is that of doing so split point by
// split point, but the corners around a point are walked once for all its split points, so a
// point where k cut edges meet costs about k^2 log k instead of k^2 times its valence. action may
// change the index of the corners it is given and of corners at other points, not of other corners
// at the point.
void applySplitPoints(const std::shared_ptr<const orb::geometry::IRawMesh>& mesh,
                      const SplitPointSet& splitPoints, const SplitIndexGetter& get, bool skipInvalid,
                      const SplitAction& action);

}  // namespace orbRawMeshTools::detail
