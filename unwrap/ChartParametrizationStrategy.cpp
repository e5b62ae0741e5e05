#include "orbuv/unwrap/ChartParametrizationStrategy.h"

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"

namespace orb::uv {

// ---- ChartParametrizationStrategy ----------------------------------------------------------------

ChartParametrizationStrategy::ChartParametrizationStrategy() = default;

ChartParametrizationStrategy::ChartParametrizationStrategy(const ChartParametrizationStrategy&) {}

ChartParametrizationStrategy::~ChartParametrizationStrategy() = default;

void ChartParametrizationStrategy::setRawMesh(std::shared_ptr<IUVMesh> m) { mesh = std::move(m); }

void ChartParametrizationStrategy::setTextureUnit(unsigned unit) { textureUnit = unit; }

unsigned ChartParametrizationStrategy::apply(ChartList& charts,
                                             std::shared_ptr<UnwrapProgressReporter> reporter) {
  std::uint64_t total = 0;
  for (const auto& chart : charts)
    if (chart) total += chart->triangles.size();

  const std::uint64_t perChart = getNumStepsEstimate(mesh);
  UnwrapProgressReporter::setRange(reporter, static_cast<unsigned>(perChart * charts.size()));

  unsigned result = 0;
  for (const auto& chart : charts) {
    if (!chart || chart->triangles.empty()) continue;
    // The share is computed in single precision, as the progress of the steps is counted elsewhere.
    const float share = static_cast<float>(chart->triangles.size()) / static_cast<float>(total);
    auto child =
        UnwrapProgressReporter::createChildProgressReporter(reporter, static_cast<double>(share), false);
    result |= apply(chart, child);
  }
  return result;
}

}  // namespace orb::uv
