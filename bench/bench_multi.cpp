// The multi-threaded driver: a job list of 64 copies of spot and 8 of stanford-bunny, unwrapped by the
// default pipeline of orbuv-unwrap (segmentation by feature curves and growing, the conformal map
// with 10 as-rigid-as-possible iterations, overlap resolution, merging of charts inside a
// neighbour's border, packing with rotations into 1024 x 1024 pixels with a padding of 2, uniform
// normalisation) on 1, 4 and all threads, with and without the common layout;
// and one generated sphere of about 1M triangles in 216 triangle groups through the one-mesh form
// (each group one chart, flattened and merged back, then laid out once) on 1, 4 and all threads.
//
// The thread count is the benchmark's argument (0: all cores). Counters: peak_rss_MB is the process's
// peak resident size so far (run one case per process, e.g. --benchmark_filter='JobList/4$', to read
// it for that case); triangles is the number of triangles unwrapped per iteration; result the OR of
// the driver's result bits.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/overlap/UVAtlasNormalizer.h"
#include "orbuv/packing/LayoutSettings.h"
#include "orbuv/unwrap/UnwrapperMultiThreaded.h"

namespace {

using orb::uv::UnwrapperMultiThreaded;
using orb::uv::UnwrapSettings;
using orb::uv::UVMesh;

using orb::test::peakRssMB;

// The default pipeline of orbuv-unwrap.
UnwrapSettings defaultPipeline() { return orb::test::toolDefaultSettings(); }

// The driver writes a few lines per job to the standard output; the benchmark keeps them away from
// its own table.
class SilentStdout {
 public:
  SilentStdout() : m_old(std::cout.rdbuf(m_sink.rdbuf())) {}
  ~SilentStdout() { std::cout.rdbuf(m_old); }

 private:
  std::ostringstream m_sink;
  std::streambuf* m_old;
};

void BM_JobList(benchmark::State& state, bool global) {
  auto spot = orb::test::loadRawMesh("spot.obj", 0, false);
  auto bunny = orb::test::loadRawMesh("stanford-bunny.obj", 0, false);
  if (!spot || !bunny) {
    state.SkipWithError("the shared meshes spot.obj and stanford-bunny.obj are missing");
    return;
  }
  const UnwrapSettings settings = defaultPipeline();
  unsigned result = 0;
  std::uint64_t triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    UnwrapperMultiThreaded::JobList jobs;
    triangles = 0;
    for (unsigned i = 0; i < 72; ++i) {
      auto job = std::make_shared<UnwrapperMultiThreaded::UnwrapData>();
      job->mesh = std::make_shared<UVMesh>(i < 64 ? *spot : *bunny);
      job->settings = settings;
      job->name = i < 64 ? "spot" : "bunny";
      job->callback = [](std::shared_ptr<orb::uv::UnwrapResult>) {};
      triangles += job->mesh->numTriangles();
      jobs.push_back(job);
    }
    orb::uv::MultiMeshConfig config;
    config.numThreads = int(state.range(0));
    config.globalLayouting = global;
    config.layoutSettings = settings.layoutSettings;
    config.layoutSettings.resolution = {4096, 4096};
    config.normalizeMode = settings.normalizeMode;
    SilentStdout quiet;
    state.ResumeTiming();
    result |= UnwrapperMultiThreaded::unwrap(jobs, config, nullptr);
  }
  state.counters["triangles"] = double(triangles);
  state.counters["result"] = result;
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK_CAPTURE(BM_JobList, own_layouts, false)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_JobList, common_layout, true)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// A sphere of 8 n^2 triangles (n = 354: 1,002,528) whose triangles are grouped by the cube face
// their centre points to and a 6 x 6 grid on that face: 216 curved charts of about 4,600 triangles.
std::shared_ptr<orb::geometry::RawMesh> groupedSphere() {
  static std::shared_ptr<orb::geometry::RawMesh> sphere;
  if (sphere) return sphere;
  sphere = orb::test::octahedronSphere(354);
  const unsigned k = 6;
  sphere->createTriangleGroupIdArray();
  for (unsigned t : sphere->triangles()) {
    const auto& tri = sphere->triangle(t);
    const auto c = sphere->point(tri.x) + sphere->point(tri.y) + sphere->point(tri.z);
    const float a[3] = {c.x, c.y, c.z};
    int axis = 0;
    for (int d = 1; d < 3; ++d)
      if (std::fabs(a[d]) > std::fabs(a[axis])) axis = d;
    const unsigned face = unsigned(2 * axis + (a[axis] < 0 ? 1 : 0));
    const float u = a[(axis + 1) % 3] / std::fabs(a[axis]), v = a[(axis + 2) % 3] / std::fabs(a[axis]);
    const auto cell = [](float x) {
      return std::min(k - 1, unsigned(std::floor((x + 1.0f) * 0.5f * float(k))));
    };
    sphere->setTriangleGroupId(t, (face * k + cell(u)) * k + cell(v));
  }
  return sphere;
}

void BM_OneMeshByCharts(benchmark::State& state) {
  auto sphere = groupedSphere();
  UnwrapSettings settings = defaultPipeline();
  settings.segmentationFlags = 0;  // the triangle groups are the charts
  settings.numThreads = unsigned(state.range(0));
  unsigned result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The UV mesh shares a copy of the sphere: the triangle groups stay on it until the run.
    auto copy = std::make_shared<orb::geometry::RawMesh>(*sphere);
    auto mesh = std::make_shared<UVMesh>(std::static_pointer_cast<orb::geometry::IRawMesh>(copy));
    SilentStdout quiet;
    state.ResumeTiming();
    result |= UnwrapperMultiThreaded::unwrap(mesh, 0, settings, {}, nullptr);
  }
  state.counters["triangles"] = double(sphere->numTriangles());
  state.counters["result"] = result;
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_OneMeshByCharts)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
