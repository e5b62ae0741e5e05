#pragma once

// Layouts for the chart merger's tests: a flat grid cut into charts with texture coordinates of
// their own per chart.

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "common/TestSupport.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/tools/ChartsFromUV.h"

namespace merge_test {

using orb::test::RawMesh;
using orb::uv::ChartList;
using orb::uv::UVMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;

constexpr unsigned kUnit = 0;

// A flat grid of nx x ny unit cells (point (i, j) at (i, j, 0)) cut into charts: chartOf(i, j) gives
// the chart id of cell (i, j), and uvOf(chart, i, j) the UV of point (i, j) in that chart. Every
// (point, chart) pair has a texture coordinate of its own, so charts meet at their seams with UV
// points of their own. The list comes from createCharts (chart k at position k).
struct Layout {
  unsigned nx = 0, ny = 0;
  std::shared_ptr<RawMesh> raw;
  std::shared_ptr<UVMesh> mesh;
  ChartList charts;

  unsigned point(unsigned i, unsigned j) const { return orb::test::gridPoint(nx, i, j); }
  unsigned cellOfTriangle(unsigned t) const { return t / 2; }
  Vec2f uv(unsigned corner) const { return raw->edgeStartTexCoord(corner, kUnit); }
  Vec3f position(unsigned corner) const { return raw->point(raw->edgeStart(corner)); }
  unsigned chartOfTriangle(unsigned t) const { return raw->getChartIdx(t, kUnit); }
};

using ChartOfCell = std::function<unsigned(unsigned, unsigned)>;
using UVOf = std::function<Vec2f(unsigned, unsigned, unsigned)>;

inline Layout makeLayout(unsigned nx, unsigned ny, const ChartOfCell& chartOf, const UVOf& uvOf) {
  Layout l;
  l.nx = nx;
  l.ny = ny;
  l.raw = std::make_shared<RawMesh>(3);
  orb::test::addGrid(*l.raw, nx, ny);
  l.raw->buildNeighborInfo(true, true);
  l.raw->createTexCoords(kUnit);
  std::map<std::pair<unsigned, unsigned>, unsigned> ids;
  std::vector<unsigned> chartOfTriangle;
  for (unsigned t = 0; t < l.raw->triangleSlots(); ++t) {
    const unsigned cell = t / 2, ci = cell % nx, cj = cell / nx;
    const unsigned chart = chartOf(ci, cj);
    chartOfTriangle.push_back(chart);
    Vec3u corner;
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned p = l.raw->triangle(t)[k];
      auto it = ids.find({p, chart});
      if (it == ids.end()) {
        const unsigned i = p % (nx + 1), j = p / (nx + 1);
        it = ids.emplace(std::make_pair(p, chart), l.raw->addTexCoord(uvOf(chart, i, j), kUnit)).first;
      }
      corner[k] = it->second;
    }
    l.raw->setTexCoordIndices(t, corner, kUnit, false);
  }
  l.mesh = orb::test::wrap(l.raw);
  l.mesh->createChartIdxArray(kUnit);
  for (unsigned t = 0; t < chartOfTriangle.size(); ++t) l.mesh->setChartIdx(t, kUnit, chartOfTriangle[t]);
  l.mesh->createUVTriangles(kUnit, false);
  l.mesh->createUVPointFeatures(kUnit);
  orb::uv::utils::createCharts(l.mesh, l.charts, kUnit);
  return l;
}

}  // namespace merge_test
