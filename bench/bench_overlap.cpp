// Overlap benchmarks: the checker over a packed layout of about 1M triangles; the max-average
// resolution, re-flattening with the conformal map, of a 2-turn helicoid strip of 200k triangles
// (1000 quads along the turns, 100 across) laid out at its true angles, so that it wraps past 360
// degrees, with the peak memory of the run; and the unwrapper with the tool's default settings on
// every shared mesh, without and with overlap resolution, counting the overlapping UV triangle pairs
// inside charts and between charts with a check written here (a sweep over x, boxes, then exact
// orientation signs).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/MeshBuilders.h"
#include "common/RealMeshes.h"
#include "orbuv/overlap/MaxAvgChartSizeOverlapResolution.h"
#include "orbuv/overlap/OverlapChecker.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "overlap/overlap_fixtures.h"
#include "overlap/overlap_test_support.h"

using namespace orb::test;
using namespace orb::test::overlap;
using orb::uv::OverlapChecker;

namespace {

// 708 x 707 quads = 1,001,112 triangles in UV charts of 64 x 64 quads laid out apart.
const ChartGrid& layout1M() {
  static const ChartGrid g = makeChartGrid(708, 707, 64);
  return g;
}

void BM_Check1M(benchmark::State& state) {
  auto mesh = wrap(layout1M().mesh);
  const unsigned mode = unsigned(state.range(0));
  std::size_t pairs = 0;
  for (auto _ : state) {
    OverlapChecker checker(mesh);
    checker.setTextureUnit(0);
    checker.setOverlapCheckMode(mode);
    checker.computeOverlaps(true, nullptr);
    pairs = checker.getOverlapResult()->size();
  }
  state.counters["triangles"] = double(mesh->numTriangles());
  state.counters["pairs"] = double(pairs);
}
// Mode 1: every triangle's first partner; mode 5: all partners.
BENCHMARK(BM_Check1M)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peak resident memory since the last reset, in MiB (Linux: VmHWM, reset through clear_refs).
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

void BM_ResolveHelicoid200k(benchmark::State& state) {
  std::size_t charts = 0, before = 0, after = 0;
  double peak = 0.0, base = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    Prepared p = prepare(helicoid(1000, 100, 2.0));
    std::vector<unsigned> all;
    for (unsigned t : p.mesh->triangles()) all.push_back(t);
    before = countOverlaps(*p.mesh, all, 0);
    auto resolution = std::make_shared<orb::uv::MaxAvgChartSizeOverlapResolution>();
    resolution->setChartParamStrategy(std::make_shared<orb::uv::LSCMParametrization>());
    resolution->setRawMesh(p.mesh);
    resolution->setTextureUnit(0);
    resetPeakMemory();
    base = peakMemoryMiB();
    state.ResumeTiming();
    resolution->apply(p.charts, {}, nullptr);
    state.PauseTiming();
    peak = peakMemoryMiB();
    charts = resolution->getNewCharts().size() - 1;
    after = 0;
    for (const auto& c : resolution->getNewCharts()) after += countOverlaps(*p.mesh, c->triangles, 0);
    state.ResumeTiming();
  }
  state.counters["triangles"] = 200000;
  state.counters["charts"] = double(charts);
  state.counters["pairs_before"] = double(before);
  state.counters["pairs_after_in_charts"] = double(after);
  state.counters["peak_MiB"] = peak;
  state.counters["peak_MiB_over_start"] = peak - base;
}
BENCHMARK(BM_ResolveHelicoid200k)->Unit(benchmark::kMillisecond)->Iterations(1);

// Overlapping UV pairs of the unit: inside one chart and between two charts.
std::pair<std::size_t, std::size_t> overlapsOfUnit(const orb::uv::IUVMesh& m, unsigned unit) {
  std::vector<Tri> tris;
  std::vector<unsigned> chart;
  for (unsigned t : m.triangles()) {
    tris.push_back(uvTriangle(m, t, unit));
    chart.push_back(m.getChartIdx(t, unit));
  }
  std::size_t inside = 0, between = 0;
  forOverlappingPairs(tris,
                      [&](std::size_t i, std::size_t j) { ++(chart[i] == chart[j] ? inside : between); });
  return {inside, between};
}

void BM_DefaultPipeline(benchmark::State& state, const std::string& name, bool resolve) {
  if (!meshExists(name)) {
    state.SkipWithError(("missing mesh " + name).c_str());
    return;
  }
  std::size_t inside = 0, between = 0, charts = 0;
  unsigned result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = loadUVMesh(name);
    state.ResumeTiming();
    result = orb::uv::Unwrapper::unwrap(mesh, 0, toolDefaultSettings(resolve), {}, nullptr);
    state.PauseTiming();
    std::tie(inside, between) = overlapsOfUnit(*mesh, 0);
    std::set<unsigned> ids;
    for (unsigned t : mesh->triangles()) ids.insert(mesh->getChartIdx(t, 0));
    charts = ids.size();
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(loadUVMesh(name)->numTriangles());
  state.counters["charts"] = double(charts);
  state.counters["pairs_inside_charts"] = double(inside);
  state.counters["pairs_between_charts"] = double(between);
  state.counters["result"] = double(result);
}

const int kRegistered = [] {
  for (const char* name : kRealMeshes)
    for (bool resolve : {false, true})
      benchmark::RegisterBenchmark(
          (std::string("BM_DefaultPipeline/") + name + (resolve ? "/resolved" : "/unresolved")).c_str(),
          [name = std::string(name), resolve](benchmark::State& s) { BM_DefaultPipeline(s, name, resolve); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
