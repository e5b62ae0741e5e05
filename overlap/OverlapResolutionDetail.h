#pragma once

// What the overlap resolutions share: the unit's working arrays of a run, the loop over a chart list
// with its renumbering, and the progress helpers.

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/unwrap/StrategyTypes.h"
#include "polykit/BitField.h"

namespace orb::uv::detail {

// The arrays a resolution works with, as bits.
constexpr unsigned kGeodesicArrays = 0x1;      // the unit's geodesic and triangle feature distances
constexpr unsigned kSegmentationArrays = 0x2;  // the unit's segmentation edges and both back-reference tables
constexpr unsigned kTriangleGroupIds = 0x4;    // the mesh's triangle group ids

// Makes the arrays of a run and removes them again when it ends. With removeAll the arrays are made
// when missing, both back-reference tables are built, and every one of them is deleted at the end,
// also those that existed before; without it only the missing ones are made (and built) and only
// those are deleted.
class WorkingArrays {
 public:
  WorkingArrays(std::shared_ptr<IUVMesh> mesh, unsigned unit, unsigned which, bool removeAll);
  ~WorkingArrays();
  WorkingArrays(const WorkingArrays&) = delete;
  WorkingArrays& operator=(const WorkingArrays&) = delete;

 private:
  std::shared_ptr<IUVMesh> m_mesh;
  unsigned m_unit;
  unsigned m_remove = 0;
};

// Whether the unit has the arrays of `which` and a chart index array, so that charts can be split.
bool hasWorkingArrays(const IUVMesh* mesh, unsigned unit, unsigned which);

// The list form of both resolutions: with n triangles over all charts (0, or no mesh: out becomes
// the input list and 0 is returned, with no progress calls), opens
// the report (range n, title), makes the working arrays, then for each chart in order drops it
// without triangles, appends it unchanged when it is fixed or a chart before was cancelled, and
// otherwise runs resolveChart with a child reporter of its share of the triangles; the results are
// ORed. Then the charts of out are renumbered 1..n (ids and the unit's chart indices), an empty
// chart 0 goes in front, the arrays are deleted and the report ends.
int resolveChartList(std::shared_ptr<IUVMesh> mesh, unsigned unit, const ChartList& charts,
                     const std::set<unsigned>& fixedChartIds,
                     std::shared_ptr<UnwrapProgressReporter> reporter, const char* title, unsigned arrays,
                     ChartList& out,
                     const std::function<int(const std::shared_ptr<Chart>&,
                                             std::shared_ptr<UnwrapProgressReporter>)>& resolveChart);

// Marks the listed triangles (a copy of the list is kept) in a bit set sized to the mesh's triangle
// slots while it lives.
class TriangleMarks {
 public:
  TriangleMarks(orb::geometry::BitField& marks, const IUVMesh& mesh, const std::vector<unsigned>& triangles);
  ~TriangleMarks();
  TriangleMarks(const TriangleMarks&) = delete;
  TriangleMarks& operator=(const TriangleMarks&) = delete;

 private:
  orb::geometry::BitField& m_marks;
  std::vector<unsigned> m_triangles;
};

}  // namespace orb::uv::detail
