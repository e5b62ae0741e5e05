/*
 * Runs a per-chart resolver over a chart list and supplies the scoped helpers it relies on.
 * resolveChartList weighs progress by triangle count, holds a WorkingArrays object while the
 * charts are processed, and then renumbers what ended up in the output list. WorkingArrays and
 * TriangleMarks undo their changes in their destructors, so early returns inside their scope need
 * no cleanup code. The two halves of WorkingArrays are tied together by m_remove: the constructor
 * records there what the destructor has to delete.
 */
#include "overlap/OverlapResolutionDetail.h"

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/unwrap/OverlapResolutionStrategy.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"

namespace orb::uv::detail {

namespace {

// One bit per single array, unlike the request bits of the header, because of a requested pair one
// array may exist already while the other has to be made. m_remove is made of these bits.
constexpr unsigned kGeodesicDistances = 0x10;
constexpr unsigned kFeatureDistances = 0x20;
constexpr unsigned kSegmentationEdges = 0x40;
constexpr unsigned kBackRefs = 0x80;
constexpr unsigned kEdgeBackRefs = 0x100;
constexpr unsigned kGroupIds = 0x200;

}  // namespace

WorkingArrays::WorkingArrays(std::shared_ptr<IUVMesh> mesh, unsigned unit, unsigned which, bool removeAll)
    : m_mesh(std::move(mesh)), m_unit(unit) {
  if (!m_mesh) return;
  IUVMesh& m = *m_mesh;
  // Makes one array when missing; it is removed at the end when it was made here or with removeAll.
  auto make = [&](unsigned bit, bool had, auto create) {
    // With removeAll false, an array that was there keeps its bit clear and is neither rebuilt nor
    // deleted. With removeAll true it gets the bit although nothing was created.
    if (had) {
      if (removeAll) m_remove |= bit;
      return;
    }
    // A creation that reports false leaves the bit clear, so the destructor does not delete an
    // array that was never made.
    if (create()) m_remove |= bit;
  };
  if (which & kTriangleGroupIds)
    make(kGroupIds, m.hasTriangleGroupIdArray(), [&] { return m.createTriangleGroupIdArray(); });
  // The group ids belong to the mesh and are handled before this test. The remaining arrays are
  // per unit, so with an invalid unit their bits stay clear and the destructor never passes that
  // unit on.
  if (unit >= kNumTextureUnits) return;
  if (which & kGeodesicArrays) {
    make(kGeodesicDistances, m.hasGeodesicDistances(unit), [&] { return m.createGeodesicDistances(unit); });
    make(kFeatureDistances, m.hasTriangleFeatureDistances(unit),
         [&] { return m.createTriangleFeatureDistances(unit); });
  }
  if (which & kSegmentationArrays) {
    make(kSegmentationEdges, m.hasSegmentationEdges(unit), [&] { return m.createSegmentationEdges(unit); });
    make(kBackRefs, m.hasSegmentationEdgeBackRefs(unit),
         [&] { return m.createSegmentationEdgeBackRefs(unit); });
    make(kEdgeBackRefs, m.hasSegmentationEdgeToEdgeBackRefs(unit),
         [&] { return m.createSegmentationEdgeToEdgeBackRefs(unit); });
    // Tables that existed are taken as built unless the run owns them.
    if ((m_remove & kBackRefs) && m.hasSegmentationEdgeBackRefs(unit)) m.buildSegmentationEdgeBackRefs(unit);
    // The edges were requested first, so both tables are built only after the creation of the
    // edges was attempted.
    if ((m_remove & kEdgeBackRefs) && m.hasSegmentationEdgeToEdgeBackRefs(unit))
      m.buildSegmentationEdgeToEdgeBackRefs(unit);
  }
}

WorkingArrays::~WorkingArrays() {
  if (!m_mesh) return;
  IUVMesh& m = *m_mesh;
  // The tables go before the edges they refer to, in the reverse order of creation.
  if (m_remove & kEdgeBackRefs) m.deleteSegmentationEdgeToEdgeBackRefs(m_unit);
  if (m_remove & kBackRefs) m.deleteSegmentationEdgeBackRefs(m_unit);
  if (m_remove & kSegmentationEdges) m.deleteSegmentationEdges(m_unit);
  if (m_remove & kFeatureDistances) m.deleteTriangleFeatureDistances(m_unit);
  if (m_remove & kGeodesicDistances) m.deleteGeodesicDistances(m_unit);
  if (m_remove & kGroupIds) m.deleteTriangleGroupIdArray();
}

bool hasWorkingArrays(const IUVMesh* mesh, unsigned unit, unsigned which) {
  if (!mesh || unit >= kNumTextureUnits || !mesh->hasUVTriangles(unit) || !mesh->hasChartIdxArray(unit))
    return false;
  if ((which & kTriangleGroupIds) && !mesh->hasTriangleGroupIdArray()) return false;
  if ((which & kGeodesicArrays) &&
      (!mesh->hasGeodesicDistances(unit) || !mesh->hasTriangleFeatureDistances(unit)))
    return false;
  if ((which & kSegmentationArrays) &&
      (!mesh->hasSegmentationEdges(unit) || !mesh->hasSegmentationEdgeBackRefs(unit) ||
       !mesh->hasSegmentationEdgeToEdgeBackRefs(unit)))
    return false;
  return true;
}

int resolveChartList(std::shared_ptr<IUVMesh> mesh, unsigned unit, const ChartList& charts,
                     const std::set<unsigned>& fixedChartIds,
                     std::shared_ptr<UnwrapProgressReporter> reporter, const char* title, unsigned arrays,
                     ChartList& out,
                     const std::function<int(const std::shared_ptr<Chart>&,
                                             std::shared_ptr<UnwrapProgressReporter>)>& resolveChart) {
  std::size_t n = 0;
  // The same charts that the main loop skips add nothing here, so the shares of the charts that
  // are left add up to 1.
  for (const auto& chart : charts)
    if (chart) n += chart->triangles.size();
  if (!mesh || n == 0) {
    // Nothing to resolve: the result is the input, never the list of an earlier run.
    out = charts;
    return 0;
  }
  UnwrapProgressReporter::setRange(reporter, n > 0xFFFFFFFFu ? 0xFFFFFFFFu : unsigned(n));
  UnwrapProgressReporter::beginProgress(reporter, title);

  int result = 0;
  {
    // This inner scope makes the arrays disappear before the report is ended below.
    WorkingArrays run(mesh, unit, arrays, true);
    // charts and out have to be different lists, as the loop still reads charts after this.
    out.clear();
    bool cancelled = false;
    for (const auto& chart : charts) {
      if (!chart || chart->triangles.empty()) continue;
      if (cancelled || fixedChartIds.count(chart->id)) {
        out.push_back(chart);
        continue;
      }
      auto child = UnwrapProgressReporter::createChildProgressReporter(
          reporter, double(chart->triangles.size()) / double(n), false);
      // resolveChart has to put the chart and its pieces into out itself; the loop appends only
      // those it leaves unresolved. With 30 of 120 triangles the child reporter covers 0.25 of the
      // range.
      const int r = resolveChart(chart, child);
      result |= r;
      // The charts after a cancel stay as they are, so every triangle keeps a chart of the list.
      if (r & OverlapResolutionStrategy::kCancelled) cancelled = true;
    }
    // Renumbering waits until all charts are done, since resolveChart may use chart indices as
    // scratch labels. Entries of out must not be null here.
    for (std::size_t k = 0; k < out.size(); ++k) {
      Chart& chart = *out[k];
      chart.id = unsigned(k + 1);
      for (unsigned t : chart.triangles) mesh->setChartIdx(t, unit, chart.id);
    }
    // Inserted after the numbering, so that the chart at position k of the list has id k, with 0
    // for the empty one.
    out.insert(out.begin(), std::make_shared<Chart>(0, mesh, unit));
  }
  UnwrapProgressReporter::endProgress(reporter);
  return result;
}

TriangleMarks::TriangleMarks(orb::geometry::BitField& marks, const IUVMesh& mesh,
                             const std::vector<unsigned>& triangles)
    : m_marks(marks), m_triangles(triangles) {
  // The bit set only grows, so one set can serve meshes of different sizes in turn. It is held by
  // reference and has to outlive this object.
  if (m_marks.size() < mesh.triangleSlots()) m_marks.resize(mesh.triangleSlots());
  for (unsigned t : m_triangles)
    if (t < m_marks.size()) m_marks.set(t);
}

TriangleMarks::~TriangleMarks() {
  // Clears just the listed bits, which costs time by the length of the list and not by the size of
  // the mesh. A listed bit that was set before is cleared too.
  for (unsigned t : m_triangles)
    if (t < m_marks.size()) m_marks.unset(t);
}

}  // namespace orb::uv::detail
