#pragma once

#include <array>
#include <cfloat>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/Math.h"

namespace orb::uv {

class IUVMesh;

// One chart of one texture unit: a set of triangles flattened into one connected piece of the UV
// layout. A plain record filled step by step (segmentation, parametrization, alignment, layout);
// always held through std::shared_ptr and shared, never copied.
class ORBUV_API Chart {
 public:
  // Number of rotation steps the layouter keeps per-rotation data for.
  static constexpr unsigned kMaxRotationSteps = 16;

  Chart(unsigned id, std::shared_ptr<IUVMesh> mesh, unsigned textureUnit);
  virtual ~Chart();

  Chart(const Chart&) = delete;
  Chart& operator=(const Chart&) = delete;

  // The UV mesh whose triangles the chart holds.
  std::shared_ptr<IUVMesh> mesh;
  // Last tie-break of the layouter's chart order.
  unsigned sortKey = 0;
  // Chart id: the chart index of its triangles in the unit's chart index array.
  unsigned id = 0;
  // Layout group; the layouter does not pack a chart of group kInvalidId.
  unsigned group = 0;
  // Texture unit (0..7) of the chart's UV layout.
  unsigned textureUnit = 0;
  // Set for charts the caller declared fixed: the layouter leaves them in place.
  bool fixed = false;
  // UV point ids used by the chart's triangles in its unit.
  std::set<unsigned> uvPoints;
  // The pinned ones among uvPoints.
  std::set<unsigned> pinnedUVPoints;
  // Triangle ids of the chart.
  std::vector<unsigned> triangles;
  // Ids of the unit's segmentation edges that belong to the chart.
  std::vector<unsigned> segmentationEdges;
  // Free-form auxiliary sets for callers; the library neither fills nor reads them.
  std::map<unsigned, std::set<unsigned>> auxSetsA;
  std::map<unsigned, std::set<unsigned>> auxSetsB;
  // Dihedral-angle threshold (radians) chosen for the chart by the feature-based segmentation.
  float featureAngleThreshold = 0.0f;
  // UV bounding-box extents, set by the layouter.
  float width = FLT_MAX;
  float height = FLT_MAX;
  // UV and 3D areas.
  float uvArea = FLT_MAX;
  float area3D = FLT_MAX;
  // Atlas the layouter put the chart into.
  unsigned atlasIndex = 0;
  // Per rotation step: upper and lower column horizons of the chart's raster.
  std::array<std::vector<int>, kMaxRotationSteps> topHorizons;
  std::array<std::vector<int>, kMaxRotationSteps> bottomHorizons;
  // Per rotation step: placement-cost bias written by the layouter when it rasterises the chart.
  std::array<int, kMaxRotationSteps> rotationBias{};
  // Principal direction found by the alignment.
  orb::math::Vec3<float> principalDirection{0.0f, 0.0f, 0.0f};
};

using ChartPtr = std::shared_ptr<Chart>;
using ChartList = std::vector<std::shared_ptr<Chart>>;

}  // namespace orb::uv
