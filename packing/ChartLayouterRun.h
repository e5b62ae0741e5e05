#pragma once

// One run of the chart layouter: the preparation and rasterisation of the charts, the packing passes
// and the scale search, over the layouter's settings and the run's own resolution and padding.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/Transformation2D.h"
#include "orbuv/packing/ChartLayouter.h"
#include "packing/ChartLayouterDetail.h"
#include "polykit/ThreadPool.h"

namespace orb::uv {

struct ChartLayouter::Run {
  // Results of a packing pass and of the scale search.
  static constexpr int kPassOk = 0;
  static constexpr int kPassPrepareFailed = 1;
  static constexpr int kPassChartDoesNotFit = 2;
  static constexpr int kPassCancelled = 4;

  using Vec2d = orb::math::Vec2<double>;
  using Box2d = orb::math::BoundingBox<Vec2d>;
  using Trafo = orbAbstract2DTransformation<double>;

  Run(ChartLayouter& layouter, ChartList& charts);

  // ---- geometry of the run ---------------------------------------------------------------
  // Rotations rasterised and tried: 1 under PackWithoutRotation, else the active set's count,
  // clamped to 1 .. 16.
  unsigned rotationCount() const;
  // Rotations of the active set (fine, or coarse under CoarseRotations), clamped to 1 .. 16.
  unsigned activeRotationCount() const;
  double rotationStep() const;
  detail::PackingArea area() const;
  // The raster columns kept for a chart: a little more than the atlas, so that a chart far off the
  // atlas cannot make a raster huge.
  int columnCap() const;
  bool mode(unsigned bits) const { return (L.m_mode & bits) != 0; }

  // ---- preparation and rasterisation ---------------------------------------------------------
  void preprocessCharts();
  bool prepareCharts();
  void equalizeChartArea(Chart& chart);
  void orientToMinimalBox(Chart& chart);
  void moveToOrigin(Chart& chart);
  void matchFixedChartDensity();
  double computeScaleBound(double fill) const;
  double sumChartAreas() const;
  std::shared_ptr<orb2DTrafoComposition<double>> createRotationTrafo(unsigned r, Chart& chart) const;
  Vec2d computeOriginTranslation(Chart& chart, const Trafo& rotation) const;
  // Box of the rotated UVs of the chart's boundary points (all its UV points when none is marked).
  Box2d computeRotatedBox(const Chart& chart, const Trafo* rotation) const;
  void rasterizeRotations(std::size_t index);
  // Rasterises the chart's rasterised edges, transformed by T when given, into rotation r. A movable
  // chart keeps raster columns left of its origin (the shift records how many); a fixed chart's
  // raster columns are atlas columns from 0.
  void rasterizeChart(std::size_t index, unsigned r, double pixelSize, const Trafo* T, bool movable);

  // ---- packing -------------------------------------------------------------------------------
  int packCharts(std::vector<detail::Horizon>& horizons, bool strict,
                 std::shared_ptr<UnwrapProgressReporter> reporter);
  int optimizeScale(double lo, double hi, std::shared_ptr<UnwrapProgressReporter> reporter);
  void commitPlacement(std::size_t index, const detail::Placement& p, detail::Horizon& h);
  std::pair<std::int64_t, std::int64_t> measureSlack(const std::vector<detail::Horizon>& horizons) const;
  void setResolutionFromArea(std::uint64_t texels);

  // ---- the run -------------------------------------------------------------------------------
  int layoutCharts(std::shared_ptr<UnwrapProgressReporter> reporter);
  void normalizeToUnitSquare();

  ChartLayouter& L;
  ChartList& charts;
  std::unique_ptr<orb::geometry::ThreadPool> pool;
  // The resolution and padding the passes use.
  std::pair<unsigned, unsigned> resolution;
  unsigned padding = 0;
  // Per list position and rotation: how many raster columns lie left of the chart's origin.
  std::vector<std::array<int, Chart::kMaxRotationSteps>> shifts;
  // Texture enlargements made by the scale search in this run.
  unsigned enlargements = 0;
};

}  // namespace orb::uv
