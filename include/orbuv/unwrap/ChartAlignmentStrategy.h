#pragma once

#include "orbuv/unwrap/StrategyTypes.h"

namespace orb::uv {

// Base of the chart alignments: finds a principal direction per chart and turns the charts to it.
class ORBUV_API ChartAlignmentStrategy {
 public:
  // Result bit of the chart operations that means the run was cancelled.
  static constexpr unsigned kCancelled = 4u;

  ChartAlignmentStrategy();
  ChartAlignmentStrategy(std::shared_ptr<IUVMesh> mesh, unsigned unit);
  // Copies the unit, not the mesh.
  ChartAlignmentStrategy(const ChartAlignmentStrategy& other);
  ChartAlignmentStrategy& operator=(const ChartAlignmentStrategy&) = delete;
  virtual ~ChartAlignmentStrategy();

  virtual std::shared_ptr<ChartAlignmentStrategy> clone() const = 0;
  virtual void setRawMesh(std::shared_ptr<IUVMesh> mesh);
  virtual void setTextureUnit(unsigned unit);
  virtual void setFixedChartIds(const std::set<unsigned>& ids) = 0;
  virtual void setFixedChartIds(const std::vector<unsigned>& ids) = 0;
  virtual unsigned computePrincipalAxis(ChartList& charts,
                                        std::shared_ptr<UnwrapProgressReporter> reporter) = 0;
  virtual unsigned rotateCharts(ChartList& charts, std::shared_ptr<UnwrapProgressReporter> reporter) = 0;
  virtual std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) = 0;

  const std::shared_ptr<IUVMesh>& getRawMesh() const { return mesh; }
  unsigned getTextureUnit() const { return textureUnit; }

 protected:
  std::shared_ptr<IUVMesh> mesh;
  unsigned textureUnit = kInvalidId;
};

}  // namespace orb::uv
