/*
 * Turns the normalize mode into the flags of utils::normalize, which then works on the charts with
 * the strategy's padding and target resolution.
 */
#include "orbuv/overlap/UVAtlasNormalizer.h"

#include "orbuv/mesh/Chart.h"
#include "orbuv/tools/UVScaling.h"

namespace orb::uv {

UVAtlasNormalizer::UVAtlasNormalizer() = default;

UVAtlasNormalizer::UVAtlasNormalizer(const UVAtlasNormalizer& other)
    : AtlasNormalizationStrategy(other), m_mode(other.m_mode) {}

UVAtlasNormalizer::~UVAtlasNormalizer() = default;

std::shared_ptr<AtlasNormalizationStrategy> UVAtlasNormalizer::clone() const {
  return std::make_shared<UVAtlasNormalizer>(*this);
}

bool UVAtlasNormalizer::apply(const ChartList& charts) {
  // NormalizeStretchUV raises both axis flags, the two single-axis modes one each, and
  // NormalizeUniform neither; a stretch mode never comes with the uniform flag.
  const bool uniform = m_mode == NormalizeUniform;
  const bool scaleU = m_mode == NormalizeStretchU || m_mode == NormalizeStretchUV;
  const bool scaleV = m_mode == NormalizeStretchV || m_mode == NormalizeStretchUV;
  return utils::normalize(uniform, scaleU, scaleV, padding, targetResolution, charts);
}

void UVAtlasNormalizer::setNormalizeMode(NormalizeMode mode) { m_mode = mode; }

}  // namespace orb::uv
