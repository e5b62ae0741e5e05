/*
 * Applies an overlap-resolving step to one chart or to a whole list. The list form hands the
 * single-chart form to detail::resolveChartList as a callback; the single-chart form records the
 * chart in newCharts, sets up the working arrays and calls resolveChart. The setters keep the mesh
 * and texture unit of the optional parametrization strategy in line with this object's.
 */
#include "orbuv/overlap/SplittingOverlapResolution.h"

#include <algorithm>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/unwrap/ChartParametrizationStrategy.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "overlap/OverlapResolutionDetail.h"

namespace orb::uv {

SplittingOverlapResolution::SplittingOverlapResolution(const char* title, unsigned arrays)
    : listTitle(title), workingArrays(arrays) {}

// The parametrization strategy is cloned, so a mesh or unit set on the copy does not reach the
// strategy of the original.
SplittingOverlapResolution::SplittingOverlapResolution(const SplittingOverlapResolution& other)
    : OverlapResolutionStrategy(other),
      paramStrategy(other.paramStrategy ? other.paramStrategy->clone() : nullptr),
      listTitle(other.listTitle),
      workingArrays(other.workingArrays) {}

SplittingOverlapResolution::~SplittingOverlapResolution() = default;

void SplittingOverlapResolution::setRawMesh(std::shared_ptr<IUVMesh> m) {
  mesh = std::move(m);
  if (paramStrategy) paramStrategy->setRawMesh(mesh);
  checker = std::make_shared<OverlapChecker>(mesh);
}

void SplittingOverlapResolution::setTextureUnit(unsigned unit) {
  textureUnit = unit;
  if (paramStrategy) paramStrategy->setTextureUnit(unit);
}

// Mesh and unit may be set before or after the strategy: values already known are handed over
// here, later ones by their setters.
void SplittingOverlapResolution::setChartParamStrategy(std::shared_ptr<ChartParametrizationStrategy> s) {
  paramStrategy = std::move(s);
  if (!paramStrategy) return;
  if (mesh) paramStrategy->setRawMesh(mesh);
  if (textureUnit != kInvalidId) paramStrategy->setTextureUnit(textureUnit);
}

std::uint64_t SplittingOverlapResolution::getNumStepsEstimate(std::shared_ptr<IUVMesh>) { return 4; }

int SplittingOverlapResolution::apply(const ChartList& charts, const std::set<unsigned>& fixedChartIds,
                                      std::shared_ptr<UnwrapProgressReporter> reporter) {
  return detail::resolveChartList(
      mesh, textureUnit, charts, fixedChartIds, std::move(reporter), listTitle, workingArrays, newCharts,
      [this](const std::shared_ptr<Chart>& chart, std::shared_ptr<UnwrapProgressReporter> child) {
        return apply(chart, std::move(child));
      });
}

int SplittingOverlapResolution::apply(std::shared_ptr<Chart> chart,
                                      std::shared_ptr<UnwrapProgressReporter> reporter) {
  if (!chart) return 0;
  // At least 100 steps: a chart of 12 triangles gets 100, one of 5000 gets 5000.
  UnwrapProgressReporter::setRange(reporter, unsigned(std::max<std::size_t>(chart->triangles.size(), 100)));
  UnwrapProgressReporter::beginProgress(reporter, "Chart overlap resolution");
  // In the result list before the check, so that a cancel leaves it there.
  newCharts.push_back(chart);
  detail::WorkingArrays arrays(mesh, textureUnit, workingArrays, false);
  // Without a checker or the working arrays the chart stays as it is and the call still returns 0.
  // Results of resolveChart other than kCancelled also end in 0.
  if (checker && detail::hasWorkingArrays(mesh.get(), textureUnit, workingArrays) &&
      resolveChart(chart, reporter) == kCancelled)
    return kCancelled;
  UnwrapProgressReporter::endProgress(reporter);
  return 0;
}

void SplittingOverlapResolution::reflatten(const std::shared_ptr<Chart>& chart) {
  if (paramStrategy) paramStrategy->apply(chart, nullptr);
}

}  // namespace orb::uv
