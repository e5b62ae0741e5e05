#pragma once

// One run of the chart layouter: the preparation and rasterisation of the charts, the packing passes
// and the scale search, over the layouter's settings and the run's own resolution and padding.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/Transformation2D.h"
#include "orbuv/packing/ChartLayouter.h"
#include "orbuv/tools/ChartMeasures.h"
#include "packing/ChartLayouterDetail.h"
#include "packing/ChartLayouterTeam.h"

namespace orb::uv {

namespace detail {

// The horizons of the atlases of a packing pass. Only atlases that were given a chart (or a fixed
// chart) hold a horizon; every other atlas is empty, and all empty atlases behave alike, so a run
// with many atlases costs what its used atlases cost.
struct AtlasHorizons {
  unsigned count = 1;                // atlases of the pass, at least 1
  std::map<unsigned, Horizon> used;  // horizon per used atlas index (below count)

  void reset(unsigned atlases) {
    count = atlases == 0 ? 1u : atlases;
    used.clear();
    next = 0;
  }
  // The atlas's horizon; the atlas counts as used from now on.
  Horizon& at(unsigned atlas) {
    Horizon& h = used[atlas];
    while (next < count && used.count(next)) ++next;
    return h;
  }
  // The lowest atlas index without a horizon; count when every atlas has one.
  unsigned firstUnused() const { return next; }

 private:
  unsigned next = 0;
};

}  // namespace detail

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
  // The chart turned by r steps and moved to its origin. points: the chart's boundary positions
  // when they are at hand (read from the mesh otherwise).
  std::shared_ptr<orb2DTrafoComposition<double>> createRotationTrafo(
      unsigned r, Chart& chart, const std::vector<Vec2d>* points = nullptr) const;
  Vec2d computeOriginTranslation(Chart& chart, const Trafo& rotation,
                                 const std::vector<Vec2d>* points = nullptr) const;
  // Box of the rotated UVs of the chart's boundary points (all its UV points when none is marked).
  Box2d computeRotatedBox(const Chart& chart, const Trafo* rotation) const;
  // The positions of the chart's boundary points (all its UV points when none is marked).
  std::vector<Vec2d> boundaryPoints(const Chart& chart) const;
  static Box2d rotatedBox(const std::vector<Vec2d>& points, const Trafo* rotation);
  void rasterizeRotations(std::size_t index);
  // Rasterises the chart's rasterised edges, transformed by T when given, into rotation r. A movable
  // chart keeps raster columns left of its origin (the shift records how many); a fixed chart's
  // raster columns are atlas columns from 0.
  void rasterizeChart(std::size_t index, unsigned r, double pixelSize, const Trafo* T, bool movable);

  // ---- packing -------------------------------------------------------------------------------
  int packCharts(detail::AtlasHorizons& horizons, bool strict,
                 std::shared_ptr<UnwrapProgressReporter> reporter);
  int optimizeScale(double lo, double hi, std::shared_ptr<UnwrapProgressReporter> reporter);
  // Raises the horizon by the chart at p and queues the chart's move to p in `moves`.
  void commitPlacement(std::size_t index, const detail::Placement& p, detail::Horizon& h,
                       std::vector<std::pair<std::size_t, detail::Placement>>& moves);
  // Moves the chart's UVs to the placement: turned by its rotation, shifted to its column and row.
  void moveChart(std::size_t index, const detail::Placement& p);
  // Moves the queued charts (each chart's move reads and writes only its own UVs and sizes, so they
  // run on the team when the charts write disjoint coordinates) and empties the queue.
  void moveCharts(std::vector<std::pair<std::size_t, detail::Placement>>& moves);
  // Writes the saved UVs back, chart by chart on the team when the charts write disjoint coordinates.
  void restoreUVs();
  // (overflow, free) summed over all atlases of the pass, the empty ones included.
  std::pair<std::int64_t, std::int64_t> measureSlack(const detail::AtlasHorizons& horizons) const;
  // The resolution of about `texels` pixels with the aspect ratio of the current one.
  std::pair<unsigned, unsigned> resolutionFromArea(std::uint64_t texels) const;
  // The texture and padding are within the sizes a run packs into (ChartLayouter::kMaxTexels and
  // kMaxTextureSide).
  static bool withinTextureLimits(const std::pair<unsigned, unsigned>& resolution, unsigned padding) {
    return resolution.first <= kMaxTextureSide && resolution.second <= kMaxTextureSide &&
           std::uint64_t(resolution.first) * resolution.second <= kMaxTexels && padding <= kMaxTextureSide;
  }

  // ---- the run -------------------------------------------------------------------------------
  int layoutCharts(std::shared_ptr<UnwrapProgressReporter> reporter);
  void normalizeToUnitSquare();

  // ---- UV positions of the charts ----------------------------------------------------------
  // The texture coordinates of a chart's UV points, found once per run: the UV points with a corner
  // in the chart's unit (in uvPoints order), the coordinate of each one's first corner (its
  // position), and the further coordinates its corners use, which are written alike.
  struct ChartUVs {
    std::vector<unsigned> uv;
    std::vector<unsigned> first;
    std::vector<std::pair<unsigned, unsigned>> more;  // (index into uv, coordinate id)
  };
  void cacheUVs(const Chart& chart);
  // Gives every texture coordinate of the charts' meshes and units to one mesh point (copies at the
  // same place for the others), so that moving one chart never moves a corner of another point,
  // then finds the charts' coordinates again.
  void separateSharedTexCoords();
  // f(uv, position) for each UV point of the chart that has a corner in its unit.
  template <class F>
  void forEachUV(const Chart& chart, F&& f) const;
  // Each such position becomes f(uv, position).
  template <class F>
  void mapUVs(Chart& chart, F&& f);
  // Box of the positions whose UV points pass the filter (an empty filter passes all).
  utils::UVBox2f chartBox(const Chart& chart, const orb::geometry::BitField& filter) const;
  // True when every usable chart's UVs are cached and no texture coordinate is written by two
  // charts (nor twice by a chart listed twice): then charts may be moved at the same time.
  bool chartsWriteDisjointUVs() const;

  ChartLayouter& L;
  ChartList& charts;
  std::unordered_map<const Chart*, ChartUVs> uvCache;
  std::unique_ptr<detail::WorkTeam> team;
  // The team moves and restores the charts' UVs in parallel (set with the team, see
  // chartsWriteDisjointUVs).
  bool parallelUVs = false;
  // The resolution and padding the passes use.
  std::pair<unsigned, unsigned> resolution;
  unsigned padding = 0;
  // Per list position and rotation: how many raster columns lie left of the chart's origin.
  std::vector<std::array<int, Chart::kMaxRotationSteps>> shifts;
  // Texture enlargements made by the scale search in this run.
  unsigned enlargements = 0;
};

template <class F>
void ChartLayouter::Run::forEachUV(const Chart& chart, F&& f) const {
  const IUVMesh& m = *chart.mesh;
  const unsigned unit = chart.textureUnit;
  const auto it = uvCache.find(&chart);
  if (it == uvCache.end()) {
    for (unsigned uv : chart.uvPoints) {
      if (m.getUVPointTexCoordId(uv, unit) == kInvalidId) continue;
      f(uv, m.getUVPointTexCoord(uv, unit));
    }
    return;
  }
  const ChartUVs& c = it->second;
  for (std::size_t i = 0; i < c.uv.size(); ++i) f(c.uv[i], m.texCoord(c.first[i], unit));
}

template <class F>
void ChartLayouter::Run::mapUVs(Chart& chart, F&& f) {
  IUVMesh& m = *chart.mesh;
  const unsigned unit = chart.textureUnit;
  const auto it = uvCache.find(&chart);
  if (it == uvCache.end()) {
    const IUVMesh& cm = m;
    for (unsigned uv : chart.uvPoints) {
      if (cm.getUVPointTexCoordId(uv, unit) == kInvalidId) continue;
      const orb::math::Vec2<float> p = cm.getUVPointTexCoord(uv, unit);
      const orb::math::Vec2<float> q = f(uv, p);
      if (!(q == p)) m.setUVPointTexCoord(uv, q, unit);
    }
    return;
  }
  const ChartUVs& c = it->second;
  std::size_t k = 0;
  for (std::size_t i = 0; i < c.uv.size(); ++i) {
    const orb::math::Vec2<float> p = m.texCoord(c.first[i], unit);
    const orb::math::Vec2<float> q = f(c.uv[i], p);
    m.texCoord(c.first[i], unit) = q;
    while (k < c.more.size() && c.more[k].first < i) ++k;
    for (std::size_t e = k; e < c.more.size() && c.more[e].first == i; ++e)
      m.texCoord(c.more[e].second, unit) = q;
  }
}

}  // namespace orb::uv
