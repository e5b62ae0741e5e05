#pragma once

#include "orbuv/unwrap/StrategyTypes.h"

namespace orb::uv {

// Base of the chart scalings: sets the relative UV size of the charts of one texture unit.
class ORBUV_API ScalingStrategy {
 public:
  ScalingStrategy();
  ScalingStrategy(std::shared_ptr<IUVMesh> mesh, unsigned unit);
  // Copies the unit, not the mesh.
  ScalingStrategy(const ScalingStrategy& other);
  ScalingStrategy& operator=(const ScalingStrategy&) = delete;
  virtual ~ScalingStrategy();

  virtual std::shared_ptr<ScalingStrategy> clone() const = 0;
  virtual void setRawMesh(std::shared_ptr<IUVMesh> mesh);
  virtual void setTextureUnit(unsigned unit);
  virtual void setFixedChartIds(const std::set<unsigned>& ids) = 0;
  virtual bool apply(const ChartList& charts) = 0;

  const std::shared_ptr<IUVMesh>& getRawMesh() const { return mesh; }
  unsigned getTextureUnit() const { return textureUnit; }

 protected:
  std::shared_ptr<IUVMesh> mesh;
  unsigned textureUnit = kInvalidId;
};

}  // namespace orb::uv
