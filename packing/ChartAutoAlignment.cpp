/*
 * Turns charts to a principal direction in two steps: computePrincipalAxis stores a direction in
 * the charts, and rotateCharts later aligns the UVs to it, so the first has to run before the
 * second, with the same alignment mode. The mode decides between one direction for the whole mesh
 * and one computed per chart. Fixed charts are not rotated; their marks sit in a bit field sized
 * by the mesh and texture unit, which is rebuilt when the mesh or the list of fixed ids is set.
 */
#include "orbuv/packing/ChartAutoAlignment.h"

#include <algorithm>
#include <map>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "polykit/RawMesh.h"
#include "polykit/UVChartAlignmentOperator.h"

namespace orb::uv {

namespace {

using orb::geometry::UVChartAlignmentOperator;

// The largest chart id of the unit + 1 (1 without a mesh or a chart index array), at most the length
// of the longest chart list.
std::size_t chartIdBits(const std::shared_ptr<IUVMesh>& mesh, unsigned unit) {
  if (!mesh || unit >= kNumTextureUnits) return 1;
  return std::size_t(std::min<std::uint64_t>(mesh->getMaxChartId(unit),
                                             utils::maxAcceptedChartId(mesh->triangleSlots()))) +
         1;
}

}  // namespace

ChartAutoAlignment::ChartAutoAlignment() = default;

// The bit count reads the base class member mesh, which is set by then; the parameter m has
// already been moved from.
ChartAutoAlignment::ChartAutoAlignment(std::shared_ptr<IUVMesh> m, unsigned unit)
    : ChartAlignmentStrategy(std::move(m), unit), fixedCharts(chartIdBits(mesh, unit)) {}

ChartAutoAlignment::ChartAutoAlignment(const ChartAutoAlignment& other) : ChartAlignmentStrategy(other) {}

ChartAutoAlignment::~ChartAutoAlignment() = default;

std::shared_ptr<ChartAlignmentStrategy> ChartAutoAlignment::clone() const {
  return std::make_shared<ChartAutoAlignment>(*this);
}

// The new bit field replaces the old marks, so fixed ids have to be set after the mesh.
void ChartAutoAlignment::setRawMesh(std::shared_ptr<IUVMesh> m) {
  ChartAlignmentStrategy::setRawMesh(std::move(m));
  fixedCharts = orb::geometry::BitField(chartIdBits(mesh, textureUnit));
}

template <class Ids>
void ChartAutoAlignment::markFixed(const Ids& ids) {
  // Sized here, with the unit that is set by now, so that every listed chart counts.
  const std::uint64_t bound = utils::maxAcceptedChartId(mesh ? mesh->triangleSlots() : 0);
  // With a largest chart id of 9 the field starts at 10 bits; a listed id 14 within the bound
  // widens it to 15. Ids above the bound are dropped, so a stray huge id cannot force a huge
  // allocation.
  std::size_t bits = chartIdBits(mesh, textureUnit);
  for (unsigned id : ids)
    if (id <= bound) bits = std::max(bits, std::size_t(id) + 1);
  fixedCharts = orb::geometry::BitField(bits);
  for (unsigned id : ids)
    if (id < bits) fixedCharts.set(id);
}

void ChartAutoAlignment::setFixedChartIds(const std::set<unsigned>& ids) { markFixed(ids); }

void ChartAutoAlignment::setFixedChartIds(const std::vector<unsigned>& ids) { markFixed(ids); }

void ChartAutoAlignment::setAutoAlignmentMode(AutoAlignmentMode mode) { alignmentMode = mode; }

unsigned ChartAutoAlignment::computePrincipalAxis(ChartList& charts,
                                                  std::shared_ptr<UnwrapProgressReporter> reporter) {
  UnwrapProgressReporter::setRange(reporter, unsigned(charts.size()));
  UnwrapProgressReporter::beginProgress(reporter, "Compute principal axis");
  const std::shared_ptr<orb::geometry::RawMesh> raw = mesh ? mesh->rawMesh() : nullptr;

  bool ok = true;
  if (alignmentMode == MeshDirection) {
    std::map<unsigned, orb::math::Vec3<float>> directions;
    ok = raw && UVChartAlignmentOperator::computeChartPrincipleDirection(*raw, directions, fixedCharts,
                                                                         textureUnit, true);
    if (!UnwrapProgressReporter::incProgress(reporter, unsigned(charts.size()))) return kCancelled;
    // The mesh-wide direction is expected under key 0. Without that entry the charts get a zero
    // vector, fixed charts included.
    const auto common = directions.find(0);
    const orb::math::Vec3<float> direction =
        common != directions.end() ? common->second : orb::math::Vec3<float>(0.0f, 0.0f, 0.0f);
    for (const auto& chart : charts)
      if (chart) chart->principalDirection = direction;
  } else if (alignmentMode == ChartDirection) {
    // Every chart is computed, also after a failure.
    for (const auto& chart : charts) {
      if (!chart || isFixed(chart->id)) continue;
      // Without a raw mesh, a chart that is not fixed counts as a failure, which the return value
      // reports as kFailedComputation.
      const bool found = raw && UVChartAlignmentOperator::computeChartPrincipleDirection(
                                    *raw, chart->triangles, chart->principalDirection, textureUnit, false);
      ok = found && ok;
    }
  }
  UnwrapProgressReporter::endProgress(reporter);
  return ok ? 0u : kFailedComputation;
}

unsigned ChartAutoAlignment::rotateCharts(ChartList& charts,
                                          std::shared_ptr<UnwrapProgressReporter> reporter) {
  const std::shared_ptr<orb::geometry::RawMesh> raw = mesh ? mesh->rawMesh() : nullptr;
  for (const auto& chart : charts) {
    if (raw && chart && !isFixed(chart->id))
      UVChartAlignmentOperator::alignUVChartsToPrincipleDirections(
          *raw, chart->triangles, chart->principalDirection, textureUnit, alignmentMode == MeshDirection);
    // Skipped charts count as a step too. A cancel does not undo the rotations made so far.
    if (!UnwrapProgressReporter::incProgress(reporter, 1)) return kCancelled;
  }
  UnwrapProgressReporter::endProgress(reporter);
  return 0;
}

std::uint64_t ChartAutoAlignment::getNumStepsEstimate(std::shared_ptr<IUVMesh> m) {
  // Integer division: 250000 triangles give 4 steps, fewer than 100000 give 0.
  return m ? 2 * std::uint64_t(m->numTriangles() / 100000) : 0;
}

}  // namespace orb::uv
