#include "orbuv/packing/AreaRatioScaling.h"

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/UVScaling.h"
#include "parametrization/TexCoordSharing.h"

namespace orb::uv {

AreaRatioScaling::AreaRatioScaling() = default;

AreaRatioScaling::AreaRatioScaling(std::shared_ptr<IUVMesh> m, unsigned unit)
    : ScalingStrategy(std::move(m), unit) {}

AreaRatioScaling::AreaRatioScaling(const AreaRatioScaling& other)
    : ScalingStrategy(other), m_scaleRatio(other.m_scaleRatio) {}

AreaRatioScaling::~AreaRatioScaling() = default;

std::shared_ptr<ScalingStrategy> AreaRatioScaling::clone() const {
  return std::make_shared<AreaRatioScaling>(*this);
}

void AreaRatioScaling::setFixedChartIds(const std::set<unsigned>& ids) {
  m_fixed.clear();
  // With a mesh, only the ids up to its largest chart index count; without one, all listed ids.
  const bool bounded = mesh != nullptr;
  const unsigned maxId = bounded ? mesh->getMaxChartId(textureUnit) : 0;
  for (unsigned id : ids) {
    if (bounded && id > maxId) break;
    m_fixed.insert(id);
  }
}

bool AreaRatioScaling::apply(const ChartList& charts) {
  // Each chart is scaled by a factor of its own: a coordinate shared across mesh points (perhaps by
  // two charts) gets a copy for each further point first.
  if (mesh && textureUnit < kNumTextureUnits && !charts.empty())
    detail::separateTexCoordsOfPoints(*mesh, textureUnit);
  for (const auto& chart : charts) {
    if (!chart || isFixedChart(chart->id)) continue;
    utils::scaleChartToRatio(mesh, chart, textureUnit, m_scaleRatio);
  }
  return true;
}

void AreaRatioScaling::setScaleRatio(double ratio) { m_scaleRatio = ratio; }

}  // namespace orb::uv
