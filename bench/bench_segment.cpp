// Segmentation benchmarks: the LSCM segmentation along feature curves (mode 1) and with chart
// growing (mode 3) on stanford-bunny, fandisk, teapot, a generated cube of about 1M triangles (sharp
// creases, flat faces) and a generated sphere of about 1M triangles (no feature, grown from two
// pins); the base segmentation of the bunny. Each iteration segments a fresh copy of the mesh with
// its unit reset, as the unwrapper hands it over; the copy is not timed. Counters: charts (without
// the empty chart 0) and the largest chart's triangles.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "common/TestSupport.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/segmentation/BaseSegmentation.h"
#include "orbuv/segmentation/LSCMSegmentation.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartsFromUV.h"

using namespace orb::test;

namespace {

// The input meshes, read or built once.
std::shared_ptr<RawMesh> input(const std::string& name) {
  static std::map<std::string, std::shared_ptr<RawMesh>> meshes;
  auto it = meshes.find(name);
  if (it != meshes.end()) return it->second;
  std::shared_ptr<RawMesh> mesh;
  if (name == "cube1M")
    mesh = subdividedCube(289);  // 6 * 2 * 289^2 = 1,002,252 triangles
  else if (name == "sphere1M")
    mesh = octahedronSphere(354);  // 8 * 354^2 = 1,002,528 triangles
  else
    mesh = loadRawMesh(name, 0, true);
  return meshes[name] = mesh;
}

// A copy of the input as a UV mesh whose unit 0 is reset, with the arrays the unwrapper's
// preparation creates.
std::shared_ptr<orb::uv::UVMesh> freshCopy(const std::shared_ptr<RawMesh>& raw) {
  auto mesh = wrap(std::make_shared<RawMesh>(*raw));
  mesh->buildNeighborInfo(false, true);
  orb::uv::utils::resetUVs(mesh, 0);
  mesh->createUVTriangles(0);
  mesh->createChartIdxArray(0);
  mesh->createUVPointFeatures(0);
  return mesh;
}

// mode 0xFFFFFFFF: the base segmentation.
void runSegmentation(benchmark::State& state, const std::string& name, unsigned mode) {
  const std::shared_ptr<RawMesh> raw = input(name);
  if (!raw) {
    state.SkipWithError("mesh missing");
    return;
  }
  std::shared_ptr<orb::uv::SegmentationStrategy> segmentation;
  if (mode == kInvalidId) {
    segmentation = std::make_shared<orb::uv::BaseSegmentation>();
  } else {
    auto lscm = std::make_shared<orb::uv::LSCMSegmentation>();
    lscm->setSegmentationMode(mode);
    segmentation = lscm;
  }
  segmentation->setRestriction(std::make_shared<orb::uv::Restriction>());
  segmentation->setTextureUnit(0);
  std::size_t charts = 0, largest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = freshCopy(raw);
    segmentation->setRawMesh(mesh);
    state.ResumeTiming();
    benchmark::DoNotOptimize(segmentation->apply({}, nullptr));
    state.PauseTiming();
    const auto& list = segmentation->getSegmentation();
    charts = list.empty() ? 0 : list.size() - 1;
    largest = 0;
    for (const auto& c : list) largest = std::max(largest, c->triangles.size());
    segmentation->setRawMesh(nullptr);
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(raw->numTriangles());
  state.counters["charts"] = double(charts);
  state.counters["largestChart"] = double(largest);
}

}  // namespace

BENCHMARK_CAPTURE(runSegmentation, bunny_features, std::string("stanford-bunny.obj"), 1u)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSegmentation, bunny_grow, std::string("stanford-bunny.obj"), 3u)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSegmentation, fandisk_features, std::string("fandisk.obj"), 1u)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSegmentation, fandisk_grow, std::string("fandisk.obj"), 3u)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSegmentation, teapot_features, std::string("teapot.obj"), 1u)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSegmentation, teapot_grow, std::string("teapot.obj"), 3u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSegmentation, cube1M_features, std::string("cube1M"), 1u)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(runSegmentation, cube1M_grow, std::string("cube1M"), 3u)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(runSegmentation, sphere1M_features, std::string("sphere1M"), 1u)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(runSegmentation, sphere1M_grow, std::string("sphere1M"), 3u)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(runSegmentation, bunny_base, std::string("stanford-bunny.obj"), kInvalidId)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
