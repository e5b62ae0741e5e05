// Segmentation benchmarks: the LSCM segmentation along feature curves (mode 1) and with chart
// growing (mode 3) on stanford-bunny, fandisk, teapot, a generated cube of about 1M triangles (sharp
// creases, flat faces) and a generated sphere of about 1M triangles (no feature, grown from two
// pins); the base segmentation of the bunny; the disc segmentation (borders apart and joined) of a
// torus, a plate with two holes, the bunny and a generated plate of genus 4 with about 1M triangles,
// with the dual mesh and the shortest homotopy basis of the handled shapes on their own. Each
// iteration segments a fresh copy of the mesh with its unit reset, as the unwrapper hands it over;
// the copy is not timed. Counters: charts (without the empty chart 0) and the largest chart's
// triangles.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "common/HandleShapes.h"
#include "common/TestSupport.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/segmentation/BaseSegmentation.h"
#include "orbuv/segmentation/DiscSegmentation.h"
#include "orbuv/segmentation/LSCMSegmentation.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/tools/DualMesh.h"
#include "polykit/BitField.h"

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
  else if (name == "torus")
    mesh = torus(140, 70);  // 19,600 triangles
  else if (name == "doubleTorus")
    mesh = holedPlate(2, 10);  // 7,600 triangles
  else if (name == "genus4_1M")
    mesh = holedPlate(4, 87);  // 995,628 triangles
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

// mode 0xFFFFFFFF: the base segmentation; kDisc, kDiscBorders: the disc segmentation; else the
// LSCM segmentation's mode.
constexpr unsigned kDisc = 0x10, kDiscBorders = 0x30;
void runSegmentation(benchmark::State& state, const std::string& name, unsigned mode) {
  const std::shared_ptr<RawMesh> raw = input(name);
  if (!raw) {
    state.SkipWithError("mesh missing");
    return;
  }
  std::shared_ptr<orb::uv::SegmentationStrategy> segmentation;
  if (mode == kInvalidId) {
    segmentation = std::make_shared<orb::uv::BaseSegmentation>();
  } else if (mode == kDisc || mode == kDiscBorders) {
    segmentation = std::make_shared<orb::uv::DiscSegmentation>(mode == kDiscBorders, true, 0.1f, 1.0f);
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

// The dual mesh of the whole mesh, and the shortest homotopy basis of the whole mesh as one chart.
void dualMesh(benchmark::State& state, const std::string& name) {
  auto mesh = wrap(std::make_shared<RawMesh>(*input(name)));
  for (auto _ : state) {
    std::map<unsigned, unsigned> map;
    benchmark::DoNotOptimize(orb::uv::utils::createDualMesh(mesh, map, nullptr));
  }
  state.counters["triangles"] = double(mesh->numTriangles());
}

void homotopyBasis(benchmark::State& state, const std::string& name) {
  auto mesh = wrap(std::make_shared<RawMesh>(*input(name)));
  std::map<unsigned, unsigned> map;
  auto dual = orb::uv::utils::createDualMesh(mesh, map, nullptr);
  mesh->createPointGeodesicValue();
  mesh->createPointPredecessor();
  dual->createEdgeWeights();
  dual->createPointPredecessor();
  orb::geometry::BitField allowed(std::size_t(mesh->maxEdgeId()) + 1);
  allowed.setAll();
  std::vector<std::vector<unsigned>> loops;
  for (auto _ : state) orb::uv::utils::computeShortestHomotopyBasis(mesh, dual, map, allowed, loops);
  state.counters["triangles"] = double(mesh->numTriangles());
  state.counters["loops"] = double(loops.size());
}

}  // namespace

BENCHMARK_CAPTURE(runSegmentation, torus_disc, std::string("torus"), kDisc)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSegmentation, torus_discBorders, std::string("torus"), kDiscBorders)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSegmentation, doubleTorus_disc, std::string("doubleTorus"), kDisc)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSegmentation, bunny_disc, std::string("stanford-bunny.obj"), kDisc)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(runSegmentation, bunny_discBorders, std::string("stanford-bunny.obj"), kDiscBorders)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(runSegmentation, genus4_1M_disc, std::string("genus4_1M"), kDisc)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(dualMesh, torus, std::string("torus"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(dualMesh, genus4_1M, std::string("genus4_1M"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(homotopyBasis, torus, std::string("torus"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(homotopyBasis, doubleTorus, std::string("doubleTorus"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(homotopyBasis, genus4_1M, std::string("genus4_1M"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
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
