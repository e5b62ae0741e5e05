// Chart alignment of 10,000 generated charts: flat strips of nx x ny cells, each laid out in UV at
// its own angle, aligned with one direction for the whole mesh or one per chart (principal axes and
// rotation, as the unwrapper runs them). Target: well under 0.5 s for the whole step.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/packing/ChartAutoAlignment.h"

namespace {

using namespace orb::test;
using orb::uv::ChartAutoAlignment;

constexpr unsigned kCharts = 10000;

struct Scene {
  std::shared_ptr<RawMesh> raw;
  std::shared_ptr<orb::uv::UVMesh> mesh;
  orb::uv::ChartList charts;
  std::vector<Vec2f> texCoords;  // as built, restored before every run
};

// kCharts strips of nx x ny cells (chart k + 1 at UV angle 0.37 k radians), in rows of 100.
const Scene& scene(unsigned nx, unsigned ny) {
  static std::map<std::pair<unsigned, unsigned>, Scene> cache;
  Scene& s = cache[{nx, ny}];
  if (s.raw) return s;
  s.raw = std::make_shared<RawMesh>(3);
  std::vector<std::vector<unsigned>> triangles(kCharts);
  for (unsigned k = 0; k < kCharts; ++k) {
    const unsigned first = addTurnedChart(
        *s.raw, 0, nx, ny, Vec3f(float((k % 100) * (nx + 1)), float((k / 100) * (ny + 1)), 0.0f), 0.37 * k,
        Vec2f(float(k % 100) * 3.0f * float(nx), float(k / 100) * 3.0f * float(nx)));
    for (unsigned t = first; t < s.raw->triangleSlots(); ++t) triangles[k].push_back(t);
  }
  s.mesh = wrap(s.raw);
  s.mesh->createChartIdxArray(0);
  s.charts.push_back(std::make_shared<orb::uv::Chart>(0, s.mesh, 0));
  for (unsigned k = 0; k < kCharts; ++k) {
    auto chart = std::make_shared<orb::uv::Chart>(k + 1, s.mesh, 0);
    chart->triangles = triangles[k];
    for (unsigned t : chart->triangles) s.mesh->setChartIdx(t, 0, k + 1);
    s.charts.push_back(chart);
  }
  for (unsigned id = 0; id < s.raw->texCoordSlots(0); ++id) s.texCoords.push_back(s.raw->texCoord(id, 0));
  return s;
}

void align(benchmark::State& state, ChartAutoAlignment::AutoAlignmentMode mode) {
  const Scene& s = scene(unsigned(state.range(0)), unsigned(state.range(1)));
  orb::uv::ChartList charts = s.charts;
  for (auto _ : state) {
    state.PauseTiming();
    for (unsigned id = 0; id < s.texCoords.size(); ++id) s.raw->texCoord(id, 0) = s.texCoords[id];
    state.ResumeTiming();
    ChartAutoAlignment alignment;
    alignment.setAutoAlignmentMode(mode);
    alignment.setRawMesh(s.mesh);
    alignment.setTextureUnit(0);
    alignment.setFixedChartIds(std::set<unsigned>{});
    benchmark::DoNotOptimize(alignment.computePrincipalAxis(charts, nullptr));
    benchmark::DoNotOptimize(alignment.rotateCharts(charts, nullptr));
  }
  state.counters["charts"] = double(kCharts);
  state.counters["triangles"] = double(s.raw->numTriangles());
}

void BM_AlignMeshDirection(benchmark::State& state) { align(state, ChartAutoAlignment::MeshDirection); }
void BM_AlignChartDirections(benchmark::State& state) { align(state, ChartAutoAlignment::ChartDirection); }

// 8 and 100 triangles per chart: 80,000 and 1,000,000 triangles.
BENCHMARK(BM_AlignMeshDirection)->Args({4, 1})->Args({10, 5})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignChartDirections)->Args({4, 1})->Args({10, 5})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
