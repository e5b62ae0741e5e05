#include "orbuv/unwrap/SegmentationStrategy.h"

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/segmentation/Restriction.h"

namespace orb::uv {

// ---- SegmentationStrategy ------------------------------------------------------------------------

SegmentationStrategy::SegmentationStrategy() = default;

SegmentationStrategy::SegmentationStrategy(const SegmentationStrategy& other)
    : textureUnit(other.textureUnit), restriction(other.restriction ? other.restriction->clone() : nullptr) {}

SegmentationStrategy::~SegmentationStrategy() = default;

void SegmentationStrategy::setRawMesh(std::shared_ptr<IUVMesh> m) { mesh = std::move(m); }

void SegmentationStrategy::setTextureUnit(unsigned unit) { textureUnit = unit; }

void SegmentationStrategy::setRestriction(std::shared_ptr<Restriction> r) { restriction = std::move(r); }

}  // namespace orb::uv
