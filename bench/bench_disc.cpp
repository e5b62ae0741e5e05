// Opening handles: the dual mesh of a whole mesh and the shortest homotopy basis of a chart with
// handles, on a torus, a plate with two holes and a plate of genus 4 with about 10^6 triangles.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "common/HandleShapes.h"
#include "common/TestSupport.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/DualMesh.h"
#include "polykit/BitField.h"
#include "polykit/RawMesh.h"

namespace {

using orb::geometry::RawMesh;

// Shapes by benchmark argument: 0 torus (about 20k triangles), 1 plate of genus 2, 2 plate of
// genus 4 with about 10^6 triangles.
std::shared_ptr<RawMesh> shape(int which) {
  static std::shared_ptr<RawMesh> cache[3];
  if (!cache[which]) {
    switch (which) {
      case 0:
        cache[which] = orb::test::torus(140, 70);
        break;
      case 1:
        cache[which] = orb::test::holedPlate(2, 10);
        break;
      default:
        cache[which] = orb::test::holedPlate(4, 87);
        break;
    }
  }
  return cache[which];
}

void BM_CreateDualMesh(benchmark::State& state) {
  auto mesh = orb::test::wrap(std::make_shared<RawMesh>(*shape(int(state.range(0)))));
  for (auto _ : state) {
    std::map<unsigned, unsigned> map;
    auto dual = orb::uv::utils::createDualMesh(mesh, map, nullptr);
    benchmark::DoNotOptimize(dual);
  }
  state.counters["triangles"] = double(mesh->numTriangles());
}
BENCHMARK(BM_CreateDualMesh)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ShortestHomotopyBasis(benchmark::State& state) {
  auto mesh = orb::test::wrap(std::make_shared<RawMesh>(*shape(int(state.range(0)))));
  std::map<unsigned, unsigned> map;
  auto dual = orb::uv::utils::createDualMesh(mesh, map, nullptr);
  mesh->createPointGeodesicValue();
  mesh->createPointPredecessor();
  dual->createEdgeWeights();
  dual->createPointPredecessor();
  orb::geometry::BitField allowed(std::size_t(mesh->maxEdgeId()) + 1);
  allowed.setAll();
  std::vector<std::vector<unsigned>> loops;
  for (auto _ : state) {
    orb::uv::utils::computeShortestHomotopyBasis(mesh, dual, map, allowed, loops);
    benchmark::DoNotOptimize(loops);
  }
  state.counters["triangles"] = double(mesh->numTriangles());
  state.counters["loops"] = double(loops.size());
}
BENCHMARK(BM_ShortestHomotopyBasis)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
