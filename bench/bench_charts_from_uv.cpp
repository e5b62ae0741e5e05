#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/RealMeshes.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/ChartsFromUV.h"

namespace {

using orb::geometry::kInvalidId;
using orb::geometry::RawMesh;
using orb::uv::Chart;
using orb::uv::UVMesh;
using Vec2f = orb::math::Vec2<float>;

// The mesh as read, with neighbour information; null when the file is missing.
std::shared_ptr<const RawMesh> loadMesh(const std::string& name, bool planarUVs) {
  auto mesh = std::make_shared<RawMesh>();
  if (!orb::test::loadMesh(name, *mesh)) return nullptr;
  mesh->buildNeighborInfo();
  if (planarUVs) {
    // One texture coordinate per point (a projection), so the layout has no seams.
    std::vector<unsigned> ids(mesh->pointSlots(), kInvalidId);
    for (unsigned p : mesh->points())
      ids[p] = mesh->addTexCoord(Vec2f(mesh->point(p).x, mesh->point(p).y), 0);
    for (unsigned t : mesh->triangles()) {
      const auto& tri = mesh->triangle(t);
      mesh->setTexCoordIndices(t, {ids[tri.x], ids[tri.y], ids[tri.z]}, 0);
    }
  }
  return mesh;
}

const RawMesh* bunny() {
  static std::shared_ptr<const RawMesh> m = loadMesh("stanford-bunny.obj", true);
  return m.get();
}
const RawMesh* spot() {
  static std::shared_ptr<const RawMesh> m = loadMesh("spot.obj", false);
  return m.get();
}

// An open fan of n triangles around one apex, one texture coordinate per point: with one chart per
// triangle the apex's UV point is shared by all n charts.
std::shared_ptr<const RawMesh> makeFan(unsigned n) {
  auto mesh = std::make_shared<RawMesh>();
  mesh->addPoint({0.0f, 0.0f, 0.0f});
  for (unsigned i = 0; i <= n; ++i) {
    const float a = 3.1415926f * float(i) / float(n);
    mesh->addPoint({std::cos(a), std::sin(a), 0.0f});
  }
  for (unsigned i = 0; i < n; ++i) mesh->addTriangle(0, 1 + i, 2 + i);
  mesh->buildNeighborInfo();
  for (unsigned p : mesh->points()) mesh->addTexCoord(Vec2f(mesh->point(p).x, mesh->point(p).y), 0);
  for (unsigned t : mesh->triangles()) mesh->setTexCoordIndices(t, mesh->triangle(t), 0);
  return mesh;
}
const RawMesh* fan20k() {
  static std::shared_ptr<const RawMesh> m = makeFan(20000);
  return m.get();
}
const RawMesh* fan100k() {
  static std::shared_ptr<const RawMesh> m = makeFan(100000);
  return m.get();
}

// createCharts on a fresh copy of the mesh per iteration (the copy and its UV triangles are not
// timed); perTriangle gives every triangle a chart of its own, so every UV point is copied for each
// further triangle around it.
void runCreateCharts(benchmark::State& state, const RawMesh* source, bool perTriangle) {
  if (!source) {
    state.SkipWithError("mesh not found");
    return;
  }
  size_t numCharts = 0;
  unsigned numUVPoints = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = std::make_shared<UVMesh>(*source);
    mesh->createChartIdxArray(0);
    mesh->createUVTriangles(0, false);
    std::vector<std::shared_ptr<Chart>> charts;
    state.ResumeTiming();

    if (perTriangle)
      orb::uv::utils::createCharts(mesh, charts, 0, [](unsigned t) { return t; });
    else
      orb::uv::utils::createCharts(mesh, charts, 0);
    benchmark::DoNotOptimize(charts.data());

    state.PauseTiming();
    numCharts = charts.size();
    numUVPoints = mesh->numUVPoints();
    charts.clear();
    mesh.reset();
    state.ResumeTiming();
  }
  state.counters["triangles"] = source->numTriangles();
  state.counters["charts"] = double(numCharts);
  state.counters["uvPoints"] = numUVPoints;
  state.SetItemsProcessed(int64_t(state.iterations()) * source->numTriangles());
}

void BM_CreateChartsBunnyPerTriangle(benchmark::State& state) { runCreateCharts(state, bunny(), true); }
void BM_CreateChartsBunnyFromUVs(benchmark::State& state) { runCreateCharts(state, bunny(), false); }
void BM_CreateChartsSpotFromUVs(benchmark::State& state) { runCreateCharts(state, spot(), false); }
void BM_CreateChartsSpotPerTriangle(benchmark::State& state) { runCreateCharts(state, spot(), true); }
void BM_CreateChartsFan20kPerTriangle(benchmark::State& state) { runCreateCharts(state, fan20k(), true); }
void BM_CreateChartsFan100kPerTriangle(benchmark::State& state) { runCreateCharts(state, fan100k(), true); }

// validateChartConsistency over every chart of the list: the cost of one call must follow the
// chart's size, not the mesh's, or checking a list of one chart per triangle is quadratic.
void runValidateAll(benchmark::State& state, const RawMesh* source, bool perTriangle) {
  if (!source) {
    state.SkipWithError("mesh not found");
    return;
  }
  auto mesh = std::make_shared<UVMesh>(*source);
  mesh->createChartIdxArray(0);
  mesh->createUVTriangles(0, false);
  std::vector<std::shared_ptr<Chart>> charts;
  if (perTriangle)
    orb::uv::utils::createCharts(mesh, charts, 0, [](unsigned t) { return t; });
  else
    orb::uv::utils::createCharts(mesh, charts, 0);
  size_t valid = 0;
  for (auto _ : state) {
    valid = 0;
    for (const auto& chart : charts) valid += orb::uv::utils::validateChartConsistency(mesh, chart, 0);
    benchmark::DoNotOptimize(valid);
  }
  if (valid != charts.size()) state.SkipWithError("inconsistent chart");
  state.counters["charts"] = double(charts.size());
  state.SetItemsProcessed(int64_t(state.iterations()) * source->numTriangles());
}

void BM_ValidateAllBunnyPerTriangle(benchmark::State& state) { runValidateAll(state, bunny(), true); }
void BM_ValidateAllSpotFromUVs(benchmark::State& state) { runValidateAll(state, spot(), false); }

BENCHMARK(BM_ValidateAllBunnyPerTriangle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateAllSpotFromUVs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateChartsBunnyPerTriangle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateChartsBunnyFromUVs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateChartsSpotFromUVs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateChartsSpotPerTriangle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateChartsFan20kPerTriangle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateChartsFan100kPerTriangle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
