#pragma once

#include <memory>
#include <set>

#include "orbuv/Export.h"
#include "orbuv/unwrap/ScalingStrategy.h"

namespace orb::uv {

// Texel-density scaling: gives every chart that is not fixed the same ratio of 3D area to UV area,
// the scale ratio, by scaling its UVs about the origin (utils::scaleChartToRatio).
class ORBUV_API AreaRatioScaling : public ScalingStrategy {
 public:
  // Unit unset, ratio 1, no fixed charts.
  AreaRatioScaling();
  // Ratio 1, no fixed charts.
  AreaRatioScaling(std::shared_ptr<IUVMesh> mesh, unsigned unit);
  // Copies the unit and the scale ratio; the copy has no mesh and no fixed charts.
  AreaRatioScaling(const AreaRatioScaling& other);
  AreaRatioScaling& operator=(const AreaRatioScaling&) = delete;
  ~AreaRatioScaling() override;

  std::shared_ptr<ScalingStrategy> clone() const override;
  // Replaces the fixed charts by the listed ids up to the mesh's largest chart index of the unit
  // (larger ids are ignored, so such charts are scaled). Without a mesh every listed id is fixed.
  void setFixedChartIds(const std::set<unsigned>& ids) override;
  // scaleChartToRatio(mesh, chart, unit, scale ratio) for each listed chart that is not fixed, in
  // list order; empty entries are skipped. Always true.
  bool apply(const ChartList& charts) override;
  // The target 3D area : UV area. A ratio that is not positive and finite leaves the charts unchanged.
  void setScaleRatio(double ratio);

  double getScaleRatio() const { return m_scaleRatio; }
  // True when the chart id counts as fixed.
  bool isFixedChart(unsigned id) const { return m_fixed.count(id) != 0; }

 private:
  double m_scaleRatio = 1.0;
  std::set<unsigned> m_fixed;
};

}  // namespace orb::uv
