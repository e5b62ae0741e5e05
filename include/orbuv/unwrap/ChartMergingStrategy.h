#pragma once

#include "orbuv/unwrap/StrategyTypes.h"
#include "polykit/BitField.h"

namespace orb::uv {

// Base of the chart mergers: joins charts of one texture unit.
class ORBUV_API ChartMergingStrategy {
 public:
  ChartMergingStrategy();
  // Copies nothing: the copy has no mesh, no unit and empty bit fields and lists.
  ChartMergingStrategy(const ChartMergingStrategy& other);
  ChartMergingStrategy& operator=(const ChartMergingStrategy&) = delete;
  virtual ~ChartMergingStrategy();

  virtual std::shared_ptr<ChartMergingStrategy> clone() const = 0;
  // Stores mesh and unit, sizes the fixed-chart bits (all clear) to the unit's largest chart id + 1,
  // at most utils::maxAcceptedChartId + 1 (the longest chart list), and creates the mesh's point
  // features (the caller removes them when it needs the mesh unchanged).
  virtual void setRawMeshAndTexUnit(std::shared_ptr<IUVMesh> mesh, unsigned unit);
  // Builds the unit's charts from its chart indices and merges them. Returns 1 when there is no mesh,
  // the unit has no UV triangles or no chart holds a triangle; otherwise the result of mergeCharts.
  // Point features that it has to create for the call are removed again before it returns.
  virtual unsigned merge();
  virtual unsigned mergeCharts(ChartList& charts) = 0;

  void setCutEdgeToMergeIds(const std::vector<unsigned>& edges);
  // Both forms clear the fixed bits and set those of the listed ids below the bit count; they must
  // follow setRawMeshAndTexUnit, which sizes the bits.
  void setFixedChartIds(const std::set<unsigned>& ids);
  void setFixedChartIds(const std::vector<unsigned>& ids);
  // Sizes the merge-edge bits to the mesh's largest half-edge id + 1 and sets the listed edges.
  void setValidMergeEdges(const std::vector<unsigned>& edges);

  const std::shared_ptr<IUVMesh>& getRawMesh() const { return mesh; }
  unsigned getTextureUnit() const { return textureUnit; }
  const orb::geometry::BitField& getFixedCharts() const { return fixedCharts; }
  const orb::geometry::BitField& getValidMergeEdges() const { return validMergeEdges; }
  const std::vector<unsigned>& getCutEdgeToMergeIds() const { return cutEdgeToMergeIds; }

 protected:
  std::shared_ptr<IUVMesh> mesh;
  unsigned textureUnit = kInvalidId;
  orb::geometry::BitField fixedCharts;
  orb::geometry::BitField validMergeEdges;
  std::vector<unsigned> cutEdgeToMergeIds;
};

}  // namespace orb::uv
