#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "orbuv/unwrap/ChartAlignmentStrategy.h"
#include "polykit/BitField.h"

namespace orb::uv {

// Turns charts in UV so that a principal direction of their 3D surface stands upright (along +v):
// one direction common to the whole mesh, or one per chart. Fixed charts are never turned. The
// geometry (finding the direction, turning the UVs) is done by orb::geometry::UVChartAlignmentOperator
// on the platform mesh behind the UV mesh; this class picks the charts, stores the directions on them
// (Chart::principalDirection) between computePrincipalAxis and rotateCharts, and reports progress.
class ORBUV_API ChartAutoAlignment : public ChartAlignmentStrategy {
 public:
  // Result bit of computePrincipalAxis: a direction could not be computed (non-finite positions,
  // no mesh, or a texture unit of 8 or more); every chart was still processed.
  static constexpr unsigned kFailedComputation = 0x1;
  // kCancelled (4, from the base): the run was cancelled.

  enum AutoAlignmentMode : std::uint32_t {
    MeshDirection = 0,  // one principal direction of all charts that are not fixed, for every chart
    ChartDirection = 1  // each chart that is not fixed its own principal direction
  };

  // Unit unset (0xFFFFFFFF), mode MeshDirection, empty fixed set.
  ChartAutoAlignment();
  // Mode MeshDirection, fixed set sized to the mesh's largest chart id of the unit + 1, all clear.
  ChartAutoAlignment(std::shared_ptr<IUVMesh> mesh, unsigned unit);
  // Copies the texture unit only: the mode starts again at MeshDirection, the mesh and the fixed set
  // are empty.
  ChartAutoAlignment(const ChartAutoAlignment& other);
  ChartAutoAlignment& operator=(const ChartAutoAlignment&) = delete;
  ~ChartAutoAlignment() override;

  // A copy as above (mode MeshDirection).
  std::shared_ptr<ChartAlignmentStrategy> clone() const override;
  // Stores the mesh; sizes the fixed set to its largest chart id of the current unit + 1, all clear.
  void setRawMesh(std::shared_ptr<IUVMesh> mesh) override;
  // Clear the fixed set, then mark the listed ids. The set is sized to the larger of the mesh's
  // largest chart id of the unit + 1 and the largest listed id + 1, so every listed id counts (ids
  // above utils::maxAcceptedChartId, which no chart list holds, are ignored).
  void setFixedChartIds(const std::set<unsigned>& ids) override;
  void setFixedChartIds(const std::vector<unsigned>& ids) override;
  // Finds the principal directions and stores them on the charts. MeshDirection: one direction of
  // all charts that are not fixed becomes every chart's (fixed ones included; the zero vector when
  // the surface has none); one progress step of the chart count, then the cancel check.
  // ChartDirection: every chart that is not fixed gets its own (no progress steps, no cancel check).
  // Returns 0, kFailedComputation or kCancelled (directions then not written in MeshDirection).
  unsigned computePrincipalAxis(ChartList& charts, std::shared_ptr<UnwrapProgressReporter> reporter) override;
  // Turns every chart that is not fixed so that its stored direction points along +v (a chart with
  // the zero direction stays as it is); one progress step and a cancel check per chart. Returns 0 or
  // kCancelled.
  unsigned rotateCharts(ChartList& charts, std::shared_ptr<UnwrapProgressReporter> reporter) override;
  // 2 * (triangles / 100000); 0 without a mesh.
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) override;
  // With any other value computePrincipalAxis computes nothing (rotateCharts then uses the
  // directions that the charts hold).
  virtual void setAutoAlignmentMode(AutoAlignmentMode mode);

  AutoAlignmentMode getAutoAlignmentMode() const { return alignmentMode; }
  const orb::geometry::BitField& getFixedCharts() const { return fixedCharts; }

 private:
  bool isFixed(unsigned id) const { return fixedCharts.test(id); }
  template <class Ids>
  void markFixed(const Ids& ids);

  AutoAlignmentMode alignmentMode = MeshDirection;
  orb::geometry::BitField fixedCharts;
};

}  // namespace orb::uv
