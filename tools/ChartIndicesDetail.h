#pragma once

// Split-index array access shared by the chart index and boundary loop sources (not part of the
// public headers).

#include <cstddef>

#include "polykit/ArrayContainer.h"
#include "polykit/Export.h"
#include "polykit/RawMesh.h"

namespace orbRawMeshTools {

namespace detail {
// Read view of a per-triangle split-index array: corner c of triangle t at data[t * stride + c].
struct SplitIndexView {
  const unsigned* data = nullptr;
  unsigned stride = 0;
  unsigned numTriangles = 0;
  bool valid() const { return data != nullptr; }
  unsigned at(unsigned t, unsigned c) const {
    POLYKIT_ASSERT(data && t < numTriangles && c < 3);
    return data[std::size_t(t) * stride + c];
  }
};
// Resolves the ArrayID; ok is false when a non-null ArrayID names no usable array (too few
// components or elements, or components that are not 32-bit). A null ArrayID gives an empty view
// with ok true.
SplitIndexView resolveSplitIndices(const orb::geometry::IRawMesh& mesh,
                                   const orb::geometry::ArrayContainer::ArrayID& id, bool& ok);
}  // namespace detail

}  // namespace orbRawMeshTools
