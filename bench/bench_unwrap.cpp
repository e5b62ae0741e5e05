// Unwrap benchmarks: the example tool's default pipeline (LSCM segmentation, the conformal map and 10
// as-rigid-as-possible iterations, packing with the scale search into 1024 x 1024 with padding 2,
// normalisation) on every shared
// mesh and on a generated sheet of about a million triangles; and the layouter alone (with the
// normaliser after it) on 1,000 and 10,000 generated charts at 1024^2 and 4096^2.
//
// Besides the time, each case reports, measured by checks written apart from the library
// (tests/packing/packing_test_checks.h): charts, atlas utilisation (UV area of all charts over the
// atlas area, the unit square after normalisation), overlapping UV triangle pairs between charts,
// texture coordinates outside [0, 1]^2, area-weighted L2 stretch (1 = isometric up to scale), and
// the result bits. ORBUV_BENCH_THREADS=N gives the layouter-alone cases N threads (default: one per
// core); the pipeline's layouter uses one per core.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/overlap/UVAtlasNormalizer.h"
#include "orbuv/packing/ChartLayouter.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "packing/packing_test_checks.h"
#include "packing/packing_test_meshes.h"

namespace {

// The example tool's default settings.
orb::uv::UnwrapSettings defaultSettings() { return orb::test::toolDefaultSettings(); }

unsigned countCharts(const orb::geometry::IRawMesh& m, unsigned unit) {
  std::set<unsigned> ids;
  for (unsigned t : m.triangles()) ids.insert(m.getChartIdx(t, unit));
  return static_cast<unsigned>(ids.size());
}

void report(benchmark::State& state, const orb::geometry::IRawMesh& m, unsigned charts, unsigned result) {
  state.counters["charts"] = charts;
  state.counters["util"] = packing_check::totalUVArea(m, 0);
  state.counters["overlaps"] = double(packing_check::countOverlappingPairs(m, 0));
  state.counters["outside"] = double(packing_check::countUVsOutsideUnitSquare(m, 0));
  state.counters["L2"] = packing_check::l2Stretch(m, 0);
  state.counters["result"] = result;
}

std::shared_ptr<orb::geometry::RawMesh> sheet1M() { return orb::test::unitSquareGrid(707); }

void runPipeline(benchmark::State& state, const std::string& name) {
  std::shared_ptr<orb::geometry::RawMesh> source =
      name == "sheet1M" ? sheet1M() : orb::test::loadRawMesh(name, 0, false);
  if (!source) {
    state.SkipWithError(("missing mesh " + name).c_str());
    return;
  }
  unsigned result = 0;
  std::shared_ptr<orb::geometry::RawMesh> raw;
  std::shared_ptr<orb::uv::UVMesh> mesh;
  for (auto _ : state) {
    state.PauseTiming();
    mesh.reset();
    raw = std::make_shared<orb::geometry::RawMesh>(*source);
    mesh = std::make_shared<orb::uv::UVMesh>(std::static_pointer_cast<orb::geometry::IRawMesh>(raw));
    mesh->createChartIdxArray(0);
    state.ResumeTiming();
    result = orb::uv::Unwrapper::unwrap(mesh, 0, defaultSettings(), {}, nullptr);
  }
  state.counters["triangles"] = raw->numTriangles();
  report(state, *raw, countCharts(*raw, 0), result);
}

void runLayouter(benchmark::State& state, unsigned charts, unsigned side) {
  unsigned result = 0;
  packing_test::Charts c;
  for (auto _ : state) {
    state.PauseTiming();
    c = packing_test::makeRandomCharts(charts, 17, 8.0f);
    state.ResumeTiming();
    orb::uv::ChartLayouter layouter;
    layouter.setLayoutMode(orb::uv::PackWithRotation | orb::uv::OptimizeScale);
    layouter.setTargetResolution({side, side}, 2);
    if (const char* t = std::getenv("ORBUV_BENCH_THREADS")) layouter.setNumThreads(unsigned(std::atoi(t)));
    result = layouter.layout(c.charts, nullptr);
    orb::uv::UVAtlasNormalizer normalizer;
    normalizer.setTargetResolution(layouter.getResultResolution(), layouter.getResultPadding());
    normalizer.apply(c.charts);
  }
  report(state, *c.mesh, charts, result);
}

}  // namespace

BENCHMARK_CAPTURE(runPipeline, spot, std::string("spot.obj"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(runPipeline, stanford_bunny, std::string("stanford-bunny.obj"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(runPipeline, fandisk, std::string("fandisk.obj"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(runPipeline, teapot, std::string("teapot.obj"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(runPipeline, suzanne, std::string("suzanne.obj"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(runPipeline, cow, std::string("cow.obj"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(runPipeline, woody, std::string("woody.obj"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(runPipeline, sheet1M, std::string("sheet1M"))->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_CAPTURE(runLayouter, charts1k_1024, 1000u, 1024u)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(runLayouter, charts1k_4096, 1000u, 4096u)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(runLayouter, charts10k_1024, 10000u, 1024u)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(runLayouter, charts10k_4096, 10000u, 4096u)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
