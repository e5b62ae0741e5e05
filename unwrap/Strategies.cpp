#include "orbuv/unwrap/Strategies.h"

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"

namespace orb::uv {

// ---- OverlapResolutionStrategy -------------------------------------------------------------------

OverlapResolutionStrategy::OverlapResolutionStrategy() = default;

OverlapResolutionStrategy::OverlapResolutionStrategy(const OverlapResolutionStrategy& other)
    : textureUnit(other.textureUnit) {}

OverlapResolutionStrategy::~OverlapResolutionStrategy() = default;

void OverlapResolutionStrategy::setRawMesh(std::shared_ptr<IUVMesh> m) { mesh = std::move(m); }

void OverlapResolutionStrategy::setTextureUnit(unsigned unit) { textureUnit = unit; }

const ChartList& OverlapResolutionStrategy::getNewCharts() const { return newCharts; }

// ---- ScalingStrategy -----------------------------------------------------------------------------

ScalingStrategy::ScalingStrategy() = default;

ScalingStrategy::ScalingStrategy(std::shared_ptr<IUVMesh> m, unsigned unit)
    : mesh(std::move(m)), textureUnit(unit) {}

ScalingStrategy::ScalingStrategy(const ScalingStrategy& other) : textureUnit(other.textureUnit) {}

ScalingStrategy::~ScalingStrategy() = default;

void ScalingStrategy::setRawMesh(std::shared_ptr<IUVMesh> m) { mesh = std::move(m); }

void ScalingStrategy::setTextureUnit(unsigned unit) { textureUnit = unit; }

// ---- ChartAlignmentStrategy ----------------------------------------------------------------------

ChartAlignmentStrategy::ChartAlignmentStrategy() = default;

ChartAlignmentStrategy::ChartAlignmentStrategy(std::shared_ptr<IUVMesh> m, unsigned unit)
    : mesh(std::move(m)), textureUnit(unit) {}

ChartAlignmentStrategy::ChartAlignmentStrategy(const ChartAlignmentStrategy& other)
    : textureUnit(other.textureUnit) {}

ChartAlignmentStrategy::~ChartAlignmentStrategy() = default;

void ChartAlignmentStrategy::setRawMesh(std::shared_ptr<IUVMesh> m) { mesh = std::move(m); }

void ChartAlignmentStrategy::setTextureUnit(unsigned unit) { textureUnit = unit; }

// ---- ChartLayoutStrategy -------------------------------------------------------------------------

ChartLayoutStrategy::ChartLayoutStrategy() = default;

ChartLayoutStrategy::ChartLayoutStrategy(const ChartLayoutStrategy& other)
    : padding(other.padding), targetResolution(other.targetResolution), numAtlases(other.numAtlases) {}

ChartLayoutStrategy::~ChartLayoutStrategy() = default;

void ChartLayoutStrategy::setTargetResolution(const std::pair<unsigned, unsigned>& resolution, unsigned pad) {
  if (resolution.first != 0 && resolution.second != 0) targetResolution = resolution;
  padding = pad;
}

void ChartLayoutStrategy::setNumAtlases(unsigned n) {
  if (n != 0) numAtlases = n;
}

// ---- AtlasNormalizationStrategy ------------------------------------------------------------------

AtlasNormalizationStrategy::AtlasNormalizationStrategy() = default;

AtlasNormalizationStrategy::AtlasNormalizationStrategy(const AtlasNormalizationStrategy& other)
    : padding(other.padding), targetResolution(other.targetResolution) {}

AtlasNormalizationStrategy::~AtlasNormalizationStrategy() = default;

void AtlasNormalizationStrategy::setTargetResolution(const std::pair<unsigned, unsigned>& resolution,
                                                     unsigned pad) {
  targetResolution = resolution;
  padding = pad;
}

}  // namespace orb::uv
