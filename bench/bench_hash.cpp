// Spatial hash benchmarks: building the 2D triangle hash of a ~1M-triangle UV layout and querying
// the neighbours of every triangle with the exact overlap test, as the overlap checkers do (one
// thread and several); and chart boundary loops and UV silhouettes of the bunny as one chart
// (a planar projection, so the layout folds and overlaps itself), of the bunny cut into about 200
// charts, and of a 1M-triangle chart.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "common/MeshBuilders.h"
#include "common/RealMeshes.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/SpatialHashTables.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/ChartBoundaries.h"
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

// ---- chart boundaries and silhouettes -----------------------------------------------------------

struct ChartFixture {
  std::shared_ptr<orb::uv::UVMesh> mesh;
  std::vector<std::shared_ptr<orb::uv::Chart>> charts;  // position k holds chart k (0 is empty)
};

// Charts from a chart index per triangle: texture coordinates per (point, chart) by the planar
// projection (x, y), each chart shifted apart; both halves of every edge between charts are cut.
ChartFixture makeCharts(std::shared_ptr<RawMesh> raw, const std::vector<unsigned>& chartOf, float spacing) {
  RawMesh& m = *raw;
  m.createTexCoords(0);
  m.createChartIdxArray(0);
  m.createEdgeFeatures();
  std::map<std::pair<unsigned, unsigned>, unsigned> ids;
  unsigned numCharts = 0;
  for (unsigned t : m.triangles()) {
    const unsigned c = chartOf[t];
    numCharts = std::max(numCharts, c);
    m.setChartIdx(t, 0, c);
    Vec3u corner;
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned p = m.triangle(t)[k];
      auto it = ids.find({p, c});
      if (it == ids.end()) {
        const Vec3f& q = m.point(p);
        it = ids.emplace(std::make_pair(p, c), m.addTexCoord(Vec2f(q.x + spacing * float(c), q.y), 0)).first;
      }
      corner[k] = it->second;
    }
    m.setTexCoordIndices(t, corner, 0);
  }
  for (unsigned t : m.triangles())
    for (unsigned e = 3 * t; e < 3 * t + 3; ++e)
      if (m.regularEdge(e) && chartOf[m.neighbor(e) / 3] != chartOf[t])
        m.addEdgeFeature(e, IRawMesh::CutEdge);
  ChartFixture f;
  f.mesh = wrap(raw);
  f.mesh->createUVTriangles(0);
  for (unsigned c = 0; c <= numCharts; ++c)
    f.charts.push_back(std::make_shared<orb::uv::Chart>(c, f.mesh, 0));
  for (unsigned t : m.triangles()) f.charts[chartOf[t]]->triangles.push_back(t);
  return f;
}

// The bunny with chart ids from a cells^3 grid over its box (empty cells numbered away), or as one
// chart for cells = 1; null when the mesh is missing.
const ChartFixture* bunnyCharts(unsigned cells) {
  static std::map<unsigned, ChartFixture> cache;
  auto it = cache.find(cells);
  if (it != cache.end()) return it->second.mesh ? &it->second : nullptr;
  ChartFixture& f = cache[cells];
  auto raw = loadRawMesh("stanford-bunny.obj", 3, true);
  if (!raw) {
    std::fprintf(stderr, "stanford-bunny.obj missing\n");
    return nullptr;
  }
  orb::math::BoundingBox<Vec3f> box;
  for (unsigned p : raw->points()) box.extend(raw->point(p));
  const Vec3f size = box.size();
  std::vector<unsigned> chartOf(raw->triangleSlots(), 0);
  std::map<unsigned, unsigned> number;
  for (unsigned t : raw->triangles()) {
    const Vec3u& tr = raw->triangle(t);
    const Vec3f c = (raw->point(tr.x) + raw->point(tr.y) + raw->point(tr.z)) / 3.0f;
    unsigned k[3];
    for (unsigned i = 0; i < 3; ++i)
      k[i] = std::min(cells - 1, unsigned(size[i] > 0 ? (c[i] - box.min[i]) / size[i] * float(cells) : 0.0f));
    const unsigned cell = (k[2] * cells + k[1]) * cells + k[0];
    chartOf[t] = number.emplace(cell, unsigned(number.size()) + 1).first->second;
  }
  f = makeCharts(raw, chartOf, 2.0f * size.x);
  return &f;
}

// 708 x 707 quads = 1,001,112 triangles in one chart, laid out flat.
const ChartFixture* grid1MChart() {
  static ChartFixture f = [] {
    ChartGrid g = makeChartGrid(708, 707, 708);
    std::vector<unsigned> chartOf(g.mesh->triangleSlots(), 1);
    return makeCharts(g.mesh, chartOf, 0.0f);
  }();
  return &f;
}

void runBoundaries(benchmark::State& state, const ChartFixture* f) {
  if (!f) {
    state.SkipWithError("mesh missing");
    return;
  }
  int halfEdges = 0, walked = 0;
  for (auto _ : state) {
    halfEdges = 0;
    walked = 0;
    for (std::size_t c = 1; c < f->charts.size(); ++c) {
      std::vector<std::vector<unsigned>> loops;
      int count = 0;
      halfEdges += orb::uv::utils::collectChartBoundaries(f->mesh, f->charts[c], 0, loops, count, 0.0f);
      walked += count;
    }
  }
  state.counters["charts"] = double(f->charts.size() - 1);
  state.counters["loops"] = walked;
  state.counters["loopHalfEdges"] = halfEdges;
  state.SetItemsProcessed(state.iterations() * f->mesh->numTriangles());
}

void runSilhouettes(benchmark::State& state, const ChartFixture* f) {
  if (!f) {
    state.SkipWithError("mesh missing");
    return;
  }
  orb::geometry::BitField edges;
  for (auto _ : state) {
    orb::uv::utils::collectChartSilhouetteEdges(f->mesh, f->charts, 0, edges);
    benchmark::DoNotOptimize(edges.words().data());
  }
  state.counters["charts"] = double(f->charts.size() - 1);
  state.counters["silhouetteHalfEdges"] = double(edges.count());
  state.SetItemsProcessed(state.iterations() * f->mesh->numTriangles());
}

BENCHMARK_CAPTURE(runBoundaries, bunnyOneChart, bunnyCharts(1))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSilhouettes, bunnyOneChart, bunnyCharts(1))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runBoundaries, bunny200Charts, bunnyCharts(8))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSilhouettes, bunny200Charts, bunnyCharts(8))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runBoundaries, grid1MOneChart, grid1MChart())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runSilhouettes, grid1MOneChart, grid1MChart())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
