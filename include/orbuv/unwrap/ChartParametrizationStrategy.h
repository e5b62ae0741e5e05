#pragma once

#include "orbuv/unwrap/StrategyTypes.h"

namespace orb::uv {

// Base of the parametrizations: flattens charts into the UV plane of one texture unit.
// A derived class that overrides the chart form of apply should add
// `using ChartParametrizationStrategy::apply;` to keep the list form visible.
class ORBUV_API ChartParametrizationStrategy {
 public:
  // Result bits of the chart operations that the driver reads from every parametrization (a chart's
  // result may combine them; the list form ORs the charts' results). A strategy may add bits of its
  // own, which the driver passes over.
  static constexpr unsigned kFailedSolve = 0x1u;  // a chart's solve failed (driver: UnwrapSolveFailed)
  static constexpr unsigned kDegenerate = 0x2u;   // a chart was degenerate (driver: UnwrapDegenerateChart)
  static constexpr unsigned kCancelled = 0x10u;   // the run was cancelled; returned alone
  // The whole result, not a bit: no chart had UV triangles to solve for, nothing was flattened.
  static constexpr unsigned kNoUVTriangles = 0xFFFFFFFFu;

  ChartParametrizationStrategy();
  // Copies nothing: the copy has no mesh and no unit.
  ChartParametrizationStrategy(const ChartParametrizationStrategy& other);
  ChartParametrizationStrategy& operator=(const ChartParametrizationStrategy&) = delete;
  virtual ~ChartParametrizationStrategy();

  virtual std::shared_ptr<ChartParametrizationStrategy> clone() const = 0;
  virtual void setRawMesh(std::shared_ptr<IUVMesh> mesh);
  virtual void setTextureUnit(unsigned unit);
  // Parametrizes every chart of the list that has triangles, each with a child reporter whose share
  // is the chart's part of all triangles; the reporter's range becomes the per-chart step estimate of
  // the strategy's mesh times the number of charts. Returns the OR of the chart results.
  virtual unsigned apply(ChartList& charts, std::shared_ptr<UnwrapProgressReporter> reporter);
  // Parametrizes one chart; the result is a combination of the bits above (and the strategy's own).
  virtual unsigned apply(std::shared_ptr<Chart> chart, std::shared_ptr<UnwrapProgressReporter> reporter) = 0;
  // Progress steps expected per chart of the mesh.
  virtual std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) = 0;

  const std::shared_ptr<IUVMesh>& getRawMesh() const { return mesh; }
  unsigned getTextureUnit() const { return textureUnit; }

 protected:
  std::shared_ptr<IUVMesh> mesh;
  unsigned textureUnit = kInvalidId;
};

}  // namespace orb::uv
