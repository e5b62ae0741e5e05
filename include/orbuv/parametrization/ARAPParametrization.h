#pragma once

#include <memory>
#include <set>

#include "orbuv/Export.h"
#include "orbuv/unwrap/ChartParametrizationStrategy.h"

namespace orb::uv {

namespace detail {
class CachedCholeskyD;
}

// As-rigid-as-possible improvement of an existing flattening of one chart (usually the conformal
// map's, run before it in a strategy collection). A local step fits to every triangle the rotation
// that best maps its undistorted 2D shape onto its current UV triangle, with one scale for the whole
// chart; a global step solves the cotangent-Laplacian system, factorised once per chart, for the UVs
// that best follow those similarities. The chart-wide scale is fitted at the first local step and kept,
// so the chart keeps its size over the iterations.
//
// Texture coordinates that corners of different mesh points share are split over the unit (same
// values) at the first apply after setRawMesh or setTextureUnit, so improving one chart never moves
// another.
//
// Pins: the chart's pinned UV points keep their UVs; a chart without pins keeps its last free UV point
// in place. UV points that only touch triangles without area are joined to a partner UV point of the
// same mesh point across a collapsed edge (for good: the chart's point and pin sets lose them), or take
// a neighbour's variable, or keep their UV.
//
// The strategy uses four arrays of the mesh: Triangle2DPositions (the undistorted triangles, laid out
// when the array is created), EdgeWeights, Triangle2DRotations and UVPointMappedIndex0. setRawMesh and
// setTextureUnit create those that are missing; the next setter call and the destructor delete the
// ones this strategy created. Arrays that existed before are used as they are and never deleted.
class ORBUV_API ARAPParametrization : public ChartParametrizationStrategy {
 public:
  // Result bits of apply(chart, reporter).
  static constexpr unsigned kFailed = 0x8;  // no free point, the factorisation failed, or an exception
  // kCancelled (0x10, from the base): cancelled at a progress step.

  // No mesh, unit 0xFFFFFFFF, 10 iterations, convergence epsilon 1e-8.
  ARAPParametrization();
  // Copies the iteration count and the convergence epsilon only.
  ARAPParametrization(const ARAPParametrization& other);
  ARAPParametrization& operator=(const ARAPParametrization&) = delete;
  // Deletes the arrays this strategy created.
  ~ARAPParametrization() override;

  std::shared_ptr<ChartParametrizationStrategy> clone() const override;
  // Deletes the own arrays from the old mesh, stores the mesh and, when a unit is set, creates the
  // missing arrays.
  void setRawMesh(std::shared_ptr<IUVMesh> mesh) override;
  // Deletes the own arrays, stores the unit and, when a mesh is held, creates the missing arrays.
  void setTextureUnit(unsigned unit) override;
  // Maximum number of local/global iterations (0: the UVs stay as they are).
  void setMaximumIterations(unsigned iterations);
  // The iterations stop when the energy drops by less than this.
  void setConvergenceEpsilon(double epsilon);
  unsigned getMaximumIterations() const { return maximumIterations; }
  double getConvergenceEpsilon() const { return convergenceEpsilon; }

  using ChartParametrizationStrategy::apply;
  // Improves the chart's UVs. 0 done (also when a global solve failed: the UVs of the last successful
  // iteration stay), kFailed, or kCancelled. A unit without UV triangles (or of 8 or more, or no mesh)
  // gives kFailed at once. An exception is caught: a std::logic_error's text, else "error", is written
  // with a line end to the standard output and the result is kFailed.
  unsigned apply(std::shared_ptr<Chart> chart, std::shared_ptr<UnwrapProgressReporter> reporter) override;
  // 2.
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) override;

 private:
  struct ChartState;
  void createArrays();
  void deleteOwnArrays();
  unsigned run(const std::shared_ptr<Chart>& chart, const std::shared_ptr<UnwrapProgressReporter>& reporter);

  std::unique_ptr<detail::CachedCholeskyD> solver;
  std::set<unsigned> pinnedPoints;
  unsigned mappedCount = 0;
  unsigned pinnedCount = 0;
  unsigned maximumIterations = 10;
  double convergenceEpsilon = 1e-8;
  // One bit per array (1 Triangle2DPositions, 2 EdgeWeights, 4 Triangle2DRotations,
  // 8 UVPointMappedIndex0); a set bit: this strategy did not create the array.
  unsigned arrayFlags = 15;
  // The unit's texture coordinates were checked for ids shared across mesh points since the last
  // setRawMesh or setTextureUnit.
  bool texCoordsSeparated = false;
};

}  // namespace orb::uv
