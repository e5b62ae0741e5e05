// Per-chart split and merge of a large mesh, cuts along long seams and through a fan of many
// spokes.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartMeshes.h"
#include "orbuv/tools/SplitIndices.h"
#include "polykit/RawMesh.h"
#include "polykit/WydUuid.h"

namespace {

using orb::geometry::kInvalidId;
using orb::geometry::RawMesh;
using orb::uv::Chart;
using orb::uv::IUVMesh;
using orb::uv::UVMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;

// A grid of about 1M triangles cut into square charts of block x block cells.
struct ChartedMesh {
  std::shared_ptr<UVMesh> mesh;
  std::vector<std::shared_ptr<Chart>> charts;
};

// Builds the grid, then records each triangle's chart twice: in the chart index array of unit 0
// and in that chart's own triangle list. The two must agree, since the benchmarks hand the mesh
// and the chart list over together.
ChartedMesh makeChartedMesh(unsigned n, unsigned block) {
  ChartedMesh cm;
  cm.mesh =
      std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(orb::test::makeGrid(n, n).mesh));
  cm.mesh->createUVTriangles(0);
  cm.mesh->createChartIdxArray(0);
  cm.mesh->createUVPointFeatures(0);
  // Rounds up, so a grid that is not a multiple of the block ends in narrower charts: n = 708 and
  // block = 32 give 23 charts per row and 529 in all, the last column 4 cells wide.
  const unsigned perRow = (n + block - 1) / block;
  // An empty chart 0 keeps a chart's position in the list equal to its index; real charts start at
  // 1.
  cm.charts.push_back(std::make_shared<Chart>(0, cm.mesh, 0));
  for (unsigned c = 1; c <= perRow * perRow; ++c) cm.charts.push_back(std::make_shared<Chart>(c, cm.mesh, 0));
  for (unsigned t = 0; t <= cm.mesh->maxTriangleId(); ++t) {
    // Relies on the grid numbering its triangles without gaps, two per cell and row by row. With n
    // = 708 and block = 32, triangle 1500 is in cell 750, which is i = 42, j = 1, and so goes to
    // chart 2.
    const unsigned cell = t / 2, i = cell % n, j = cell / n;
    const unsigned c = 1 + (j / block) * perRow + i / block;
    cm.mesh->setChartIdx(t, 0, c);
    cm.charts[c]->triangles.push_back(t);
  }
  return cm;
}

void BM_SplitIntoMeshesPerChart(benchmark::State& state) {
  ChartedMesh cm = makeChartedMesh(unsigned(state.range(0)), 32);
  for (auto _ : state) {
    std::map<unsigned, std::shared_ptr<IUVMesh>> meshes;
    const bool ok = orb::uv::utils::splitIntoMeshesPerChart(cm.mesh, cm.charts, meshes, {0});
    benchmark::DoNotOptimize(ok);
    // Freeing the part meshes is kept out of the measured time.
    state.PauseTiming();
    meshes.clear();
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(cm.mesh->numTriangles());
  state.counters["charts"] = double(cm.charts.size() - 1);
}

// The split is untimed setup done once; each iteration then merges the same parts into the same
// target mesh, with no reset in between.
void BM_MergeChartMeshes(benchmark::State& state) {
  ChartedMesh cm = makeChartedMesh(unsigned(state.range(0)), 32);
  std::map<unsigned, std::shared_ptr<IUVMesh>> meshes;
  orb::uv::utils::splitIntoMeshesPerChart(cm.mesh, cm.charts, meshes, {0});
  // Every part's triangles get chart index 1 in unit 0, whatever key the part has in the map.
  for (auto& [id, m] : meshes)
    for (unsigned t : m->triangles()) m->setChartIdx(t, 0, 1);
  for (auto _ : state) {
    const bool ok = orb::uv::utils::mergeChartMeshes(meshes, cm.charts, cm.mesh, 0, {});
    benchmark::DoNotOptimize(ok);
  }
  state.counters["triangles"] = double(cm.mesh->numTriangles());
}

// Both half-edges of every edge of the middle row of an n x 2 grid: 2n half-edges.
std::vector<unsigned> middleRow(const IUVMesh& mesh, unsigned n) {
  std::vector<unsigned> cut;
  for (unsigned i = 0; i < n; ++i) {
    // Points run row by row with n + 1 per row, so the middle row starts at n + 1. For n = 5000
    // the edges go from 5001-5002 to 10000-10001. The row has cells on both sides, so both
    // directions exist as half-edges.
    const unsigned a = (n + 1) + i, b = a + 1;
    cut.push_back(mesh.findEdge(a, b));
    cut.push_back(mesh.findEdge(b, a));
  }
  return cut;
}

// Cuts a seam of range(0) half-edges in the UV layout, then joins it again (both timed apart).
void BM_UVSplitLongSeam(benchmark::State& state) {
  // The argument counts half-edges, two per cell: 10000 gives a grid 5000 cells long.
  const unsigned n = unsigned(state.range(0)) / 2;
  for (auto _ : state) {
    // The cut changes the layout, so each iteration needs a new, still joined mesh, built off the
    // clock.
    state.PauseTiming();
    auto mesh =
        std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(orb::test::makeGrid(n, 2).mesh));
    mesh->createUVTriangles(0);
    const auto cut = middleRow(*mesh, n);
    state.ResumeTiming();
    orb::uv::utils::splitEdges(mesh, cut, {}, 0);
    benchmark::DoNotOptimize(mesh->numUVPoints());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UVMergeLongSeam(benchmark::State& state) {
  const unsigned n = unsigned(state.range(0)) / 2;
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh =
        std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(orb::test::makeGrid(n, 2).mesh));
    mesh->createUVTriangles(0);
    const auto cut = middleRow(*mesh, n);
    // Opens the seam before the clock starts, so that the timed merge has something to join; the
    // same half-edge list serves both calls.
    orb::uv::utils::splitEdges(mesh, cut, {}, 0);
    state.ResumeTiming();
    orb::uv::utils::mergeEdges(mesh, cut, 0);
    benchmark::DoNotOptimize(mesh->numTexCoords(0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A closed fan of range(0) spokes cut along every spoke (both half-edges of each): range(0) cut
// edges meet at the centre.
void BM_UVSplitFanAllSpokes(benchmark::State& state) {
  const unsigned n = unsigned(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto raw = orb::test::fan(n, true);
    orb::test::setSeamlessTexCoords(*raw, 0);
    auto mesh = orb::test::wrap(raw);
    mesh->createUVTriangles(0);
    std::vector<unsigned> cut;
    // Point 0 is the centre and spoke s ends at point 1 + s. The fan is closed, so each spoke has
    // a triangle on either side and both lookups find a half-edge.
    for (unsigned s = 0; s < n; ++s) {
      cut.push_back(raw->findEdge(0, 1 + s));
      cut.push_back(raw->findEdge(1 + s, 0));
    }
    state.ResumeTiming();
    orb::uv::utils::splitEdges(mesh, cut, {}, 0);
    benchmark::DoNotOptimize(mesh->numUVPoints());
  }
  // Items are spokes here, not half-edges: argument 400 cuts 800 half-edges but counts 400 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same cut through a split-index array on the platform mesh.
void BM_SplitIndexArrayLongSeam(benchmark::State& state) {
  const unsigned n = unsigned(state.range(0)) / 2;
  const orb::geometry::ArrayContainer::ArrayID id(
      orb::geometry::WydUuid("{0B5E7C11-2F3A-4C8D-9E6B-71A2D4C3B5F0}"), "BenchSplitIndices", 1);
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = orb::test::makeGrid(n, 2).mesh;
    // Three unsigned values per triangle, one for each corner. The array is created under the same
    // id that is passed to the split, which ties the cut to this array.
    mesh->connectToTriangles(mesh->createArray(orb::geometry::ArrayMemBase::UnsignedId, 3, nullptr, id));
    std::vector<unsigned> cut;
    for (unsigned i = 0; i < n; ++i) {
      const unsigned a = (n + 1) + i, b = a + 1;
      cut.push_back(mesh->findEdge(a, b));
      cut.push_back(mesh->findEdge(b, a));
    }
    state.ResumeTiming();
    orbRawMeshTools::splitEdges(mesh, cut, {}, 0, id);
    benchmark::DoNotOptimize(mesh->numTexCoords(0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A restriction set to every chart of the ~1M-triangle grid in turn, asking for the opposite
// entity across each half-edge of the chart.
void BM_RestrictionOppositeEntityPerChart(benchmark::State& state) {
  // The second argument is the block size: 32 makes 529 charts and so 529 chart switches per pass,
  // while 708 puts all 1,002,528 triangles into one chart.
  ChartedMesh cm = makeChartedMesh(unsigned(state.range(0)), unsigned(state.range(1)));
  orb::uv::Restriction restriction;
  restriction.setRawMesh(cm.mesh);
  restriction.setTextureUnit(0);
  for (auto _ : state) {
    unsigned inside = 0;
    // Starts at 1 to pass over the empty chart 0.
    for (std::size_t c = 1; c < cm.charts.size(); ++c) {
      restriction.setChart(cm.charts[c]);
      for (unsigned t : cm.charts[c]->triangles)
        for (unsigned k = 0; k < 3; ++k) inside += restriction.getOppositeEntity(3 * t + k) != kInvalidId;
    }
    // Using the count keeps the compiler from dropping the queries as dead code.
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * 3 * int64_t(cm.mesh->numTriangles()));
}

}  // namespace

// 224 gives 100,352 triangles in 49 charts, 708 gives 1,002,528 in 529. The fixed iteration count
// stops the library from calling the function again with growing counts, which would repeat the
// costly setup.
BENCHMARK(BM_SplitIntoMeshesPerChart)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MergeChartMeshes)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UVSplitLongSeam)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UVMergeLongSeam)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UVSplitFanAllSpokes)->Arg(100)->Arg(400)->Arg(800)->Arg(3200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitIndexArrayLongSeam)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_RestrictionOppositeEntityPerChart)
    ->Args({708, 32})
    ->Args({708, 708})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
