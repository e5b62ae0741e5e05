#pragma once

#include <memory>
#include <set>

#include "orbuv/Export.h"
#include "orbuv/unwrap/ChartParametrizationStrategy.h"

namespace orb::uv {

namespace detail {
class CachedCholeskyC;
}

// Least-squares conformal flattening of one chart of one texture unit. Two pinned UV points fix the
// similarity freedom; every triangle adds one complex equation asking the map to be conformal on it;
// the free UV points come from the normal equations of that system, solved by a sparse Cholesky
// factorisation. The new UVs are written into the unit's texture coordinates through the UV mesh.
//
// Pins: a chart with two or more pinned UV points of its own keeps exactly those at their UVs.
// Otherwise the two UV points farthest apart along the surface (findPinVertices) are added to the
// chart's own pin; they are moved to (0, 0) and (1, 1) unless setPinAtOriginalPosition(true) was
// called, or the unit has pinned UV points and the two pins' UVs are apart. A pin that touches only
// triangles without area takes a neighbouring UV point as an extra pin at its own UV.
//
// Every UV point of a flattened chart owns its texture coordinates: a corner whose coordinate is
// missing or shared with another UV point gets a coordinate of its own first (at the same value), so
// flattening one chart never moves a neighbouring chart across a seam. Coordinates shared across
// mesh points are split over the whole unit at the first apply after setRawMesh or setTextureUnit.
//
// The strategy expects setRawMesh and setTextureUnit before apply. They create the unit's
// GeodesicDistances array when it is missing (the pin search fills it) and delete it again on the
// next setter call or at destruction; an array that existed before is left in place.
class ORBUV_API LSCMParametrization : public ChartParametrizationStrategy {
 public:
  // Result bits of apply(chart, reporter); several may combine. Those of the base class mean here:
  //   kFailedSolve (0x1): the solve failed or gave a non-finite UV; no UV written
  //   kDegenerate (0x2): every UV point lies within 1e-5 of the diagonal u = v
  //   kCancelled (0x10): cancelled at a progress step (returned alone)
  //   kNoUVTriangles (0xFFFFFFFF, the whole result): the unit has no UV triangles, or no mesh is set
  static constexpr unsigned kNoFreePoint = 0x4;  // every UV point of the chart is a pin (returned alone)

  // No mesh, unit 0xFFFFFFFF, pins placed at (0, 0) and (1, 1).
  LSCMParametrization();
  // Copies the pin-placement setting only.
  LSCMParametrization(const LSCMParametrization& other);
  LSCMParametrization& operator=(const LSCMParametrization&) = delete;
  // Deletes the GeodesicDistances array when this strategy created it.
  ~LSCMParametrization() override;

  std::shared_ptr<ChartParametrizationStrategy> clone() const override;
  // Deletes an owned GeodesicDistances array from the old mesh, stores the mesh, and creates the
  // array (owned) when a unit below 8 is set and the mesh lacks it.
  void setRawMesh(std::shared_ptr<IUVMesh> mesh) override;
  // The same for a new unit (a unit of 8 or more creates nothing; apply then returns kNoUVTriangles).
  void setTextureUnit(unsigned unit) override;
  // true: the pins found by the pin search keep their UVs instead of going to (0, 0) and (1, 1).
  void setPinAtOriginalPosition(bool on);
  bool getPinAtOriginalPosition() const { return pinAtOriginalPosition; }

  using ChartParametrizationStrategy::apply;
  // Flattens the chart. Returns 0 on success and for a chart without triangles or UV points, else the
  // bits above. Each call reports only its own chart's bits. A chart whose triangle or UV point ids
  // are not valid in the mesh is refused with kFailedSolve before anything is changed. Pins moved to
  // (0, 0) and (1, 1) and texture coordinates given to corners stay whatever the result.
  unsigned apply(std::shared_ptr<Chart> chart, std::shared_ptr<UnwrapProgressReporter> reporter) override;
  // 3.
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) override;

  // Makes sure the pin touches a triangle with area: when none of its triangles has any, the UV point
  // at the next corner of one of them that touches such a triangle is added to pins and, unless the
  // unit has pinned UV points, given the pin's UV. The pin itself stays in pins.
  void ensurePinOnValidTriangle(unsigned pin, std::set<unsigned>& pins);

 private:
  void releaseGeodesicDistances();
  void acquireGeodesicDistances();

  unsigned resultFlags = 0;
  bool pinAtOriginalPosition = false;
  bool ownsGeodesicDistances = false;
  // The unit's texture coordinates were checked for ids shared across mesh points since the last
  // setRawMesh or setTextureUnit.
  bool texCoordsSeparated = false;
  // The last factorisation, reused when the next chart's system has the same pattern.
  std::unique_ptr<detail::CachedCholeskyC> solver;
};

}  // namespace orb::uv
