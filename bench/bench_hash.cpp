// Spatial hash benchmarks: building the 2D triangle hash of a ~1M-triangle UV layout and querying
// the neighbours of every triangle with the exact overlap test, as the overlap checkers do (one
// thread and several).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/SpatialHashTables.h"
#include "orbuv/tools/MeshMeasures.h"
#include "orbuv/tools/TriangleOverlap.h"

using namespace orb::test;
using orb::uv::SpatialTriangleHashTable;

namespace {

// 708 x 707 quads = 1,001,112 triangles in UV charts of 64 x 64 quads laid out apart.
const ChartGrid& layout1M() {
  static const ChartGrid g = makeChartGrid(708, 707, 64);
  return g;
}

// The table the overlap checker builds over a unit: 299,999 buckets (100,000 triangles and more),
// the UV box minimum as origin, twice the mean UV edge length as cell.
std::shared_ptr<SpatialTriangleHashTable> buildTable(const std::shared_ptr<const IRawMesh>& mesh) {
  orbRawMeshTools::UVBox box;
  orbRawMeshTools::calcTexCoordBoundingBox(mesh, 0, box);
  const float cell = 2.0f * orbRawMeshTools::calcAvgUVEdgeLength(mesh, 0);
  auto table = std::make_shared<SpatialTriangleHashTable>(299999, box.min, cell);
  table->addTexCoordTriangles(mesh, 0);
  return table;
}

// Candidates of triangles [begin, end): the keys of each triangle, the ids of those buckets, each
// candidate tested exactly. Returns the number of overlapping pairs met.
std::size_t queryRange(const IRawMesh& m, const std::shared_ptr<const IRawMesh>& mesh,
                       SpatialTriangleHashTable& table, unsigned begin, unsigned end) {
  std::size_t overlaps = 0;
  std::set<unsigned> keys;
  auto ccw = [&m](unsigned t, Vec2f out[3]) {
    for (unsigned k = 0; k < 3; ++k) out[k] = m.edgeStartTexCoord(3 * t + k, 0);
    const float o =
        (out[0].x - out[2].x) * (out[1].y - out[2].y) - (out[0].y - out[2].y) * (out[1].x - out[2].x);
    if (o < 0.0f) std::swap(out[1], out[2]);
  };
  for (unsigned t = begin; t < end; ++t) {
    keys.clear();
    table.collectPolyHashKeys(mesh, t, 0, keys);
    Vec2f a[3], b[3];
    ccw(t, a);
    for (unsigned key : keys)
      for (unsigned o : table.getHashBucket(key)) {
        if (o == t) continue;
        ccw(o, b);
        overlaps += orb::uv::utils::ccwTriangleOverlap2D(a[0], a[1], a[2], b[0], b[1], b[2]);
      }
  }
  return overlaps;
}

void runHashBuild(benchmark::State& state) {
  const std::shared_ptr<const IRawMesh> mesh = layout1M().mesh;
  for (auto _ : state) {
    auto table = buildTable(mesh);
    benchmark::DoNotOptimize(table.get());
  }
  state.counters["triangles"] = mesh->numTriangles();
  state.SetItemsProcessed(state.iterations() * mesh->numTriangles());
}
BENCHMARK(runHashBuild)->Unit(benchmark::kMillisecond);

// Build plus the neighbour query of every triangle on state.range(0) threads.
void runHashBuildAndQueryAll(benchmark::State& state) {
  const std::shared_ptr<const IRawMesh> mesh = layout1M().mesh;
  const unsigned threads = unsigned(state.range(0));
  const unsigned n = mesh->triangleSlots();
  std::size_t overlaps = 0;
  for (auto _ : state) {
    auto table = buildTable(mesh);
    std::atomic<std::size_t> total{0};
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i)
      pool.emplace_back([&, i] {
        const unsigned b = unsigned(std::uint64_t(n) * i / threads),
                       e = unsigned(std::uint64_t(n) * (i + 1) / threads);
        total += queryRange(*mesh, mesh, *table, b, e);
      });
    for (auto& th : pool) th.join();
    overlaps = total;
  }
  state.counters["overlappingPairs"] = double(overlaps);
  state.counters["triangles"] = n;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(runHashBuildAndQueryAll)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
