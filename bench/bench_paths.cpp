// Shortest-path searches and edge loops: surface distances from one source, point-to-point paths,
// joining many holes into one cut graph, straight edge loops across a large grid.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/TestSupport.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/BoundaryLoops.h"
#include "orbuv/tools/ConnectEdges.h"
#include "orbuv/tools/EdgeLoops.h"
#include "orbuv/tools/Geodesics.h"
#include "orbuv/tools/ShortestPaths.h"
#include "polykit/RawMesh.h"

namespace {

using orb::geometry::RawMesh;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;

std::shared_ptr<RawMesh> bunny() {
  static std::shared_ptr<RawMesh> mesh = orb::test::loadRawMesh("stanford-bunny.obj", 3, true);
  return mesh;
}

// A grid of n x n cells on a gently curved sheet: 2 n^2 triangles.
std::shared_ptr<RawMesh> sheet(unsigned n) {
  auto m = std::make_shared<RawMesh>(3);
  orb::test::addGrid(*m, n, n, [](unsigned i, unsigned j) {
    const float x = float(i), y = float(j);
    return Vec3f(x, y, 2.0f * std::sin(0.01f * x) * std::cos(0.013f * y));
  });
  m->buildNeighborInfo(true, true);
  return m;
}

// The six n x n faces of a cube pushed onto the unit sphere (12 n^2 triangles), with holes cut
// around `holes` random points at least 0.2 apart: every triangle whose centre lies within 0.04 of
// a hole centre is left out.
std::shared_ptr<RawMesh> holedSphere(unsigned n, unsigned holes, unsigned seed) {
  std::vector<Vec3f> pts;
  std::vector<unsigned> id((n + 1) * (n + 1) * (n + 1), orb::geometry::kInvalidId);
  auto point = [&](unsigned x, unsigned y, unsigned z) {
    unsigned& slot = id[(z * (n + 1) + y) * (n + 1) + x];
    if (slot == orb::geometry::kInvalidId) {
      Vec3f p(2.0f * float(x) / float(n) - 1.0f, 2.0f * float(y) / float(n) - 1.0f,
              2.0f * float(z) / float(n) - 1.0f);
      p.normalize();
      slot = unsigned(pts.size());
      pts.push_back(p);
    }
    return slot;
  };
  using Map = Vec3u (*)(unsigned, unsigned, unsigned);
  const Map faces[] = {
      [](unsigned u, unsigned v, unsigned) { return Vec3u(v, u, 0); },
      [](unsigned u, unsigned v, unsigned n) { return Vec3u(u, v, n); },
      [](unsigned u, unsigned v, unsigned) { return Vec3u(u, 0, v); },
      [](unsigned u, unsigned v, unsigned n) { return Vec3u(v, n, u); },
      [](unsigned u, unsigned v, unsigned) { return Vec3u(0, v, u); },
      [](unsigned u, unsigned v, unsigned n) { return Vec3u(n, u, v); },
  };
  std::vector<Vec3u> tris;
  for (Map f : faces)
    for (unsigned v = 0; v < n; ++v)
      for (unsigned u = 0; u < n; ++u) {
        auto p = [&](unsigned a, unsigned b) {
          const Vec3u c = f(a, b, n);
          return point(c.x, c.y, c.z);
        };
        const unsigned a = p(u, v), b = p(u + 1, v), c = p(u + 1, v + 1), d = p(u, v + 1);
        tris.push_back({a, b, c});
        tris.push_back({a, c, d});
      }
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<Vec3f> centres;
  while (centres.size() < holes) {
    Vec3f c(g(rng), g(rng), g(rng));
    c.normalize();
    bool apart = true;
    for (const Vec3f& o : centres) apart &= (o - c).length() > 0.2f;
    if (apart) centres.push_back(c);
  }
  std::vector<Vec3u> kept;
  for (const Vec3u& t : tris) {
    const Vec3f m = (pts[t.x] + pts[t.y] + pts[t.z]) / 3.0f;
    bool inHole = false;
    for (const Vec3f& c : centres) inHole |= (m - c).length() < 0.04f;
    if (!inHole) kept.push_back(t);
  }
  return orb::test::makeMesh(pts, kept);
}

// Surface distances of every point from point 0, in a new array each time.
void geodesicValues(benchmark::State& state, const std::shared_ptr<RawMesh>& m) {
  for (auto _ : state) {
    const auto id = orbRawMeshTools::computeGeodesicValues(m, 0);
    state.PauseTiming();
    m->deleteArray(id);
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(m->numTriangles());
}

void BM_GeodesicValuesBunny(benchmark::State& state) {
  if (auto m = bunny())
    geodesicValues(state, m);
  else
    state.SkipWithError("stanford-bunny.obj missing");
}
BENCHMARK(BM_GeodesicValuesBunny)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GeodesicValues1M(benchmark::State& state) {
  geodesicValues(state, sheet(708));  // 1,002,528 triangles
}
BENCHMARK(BM_GeodesicValues1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Every half-edge of the mesh (the allowed list) and 1,000 random (start half-edge, target point)
// pairs over it.
struct PathQueries {
  std::vector<unsigned> allowed;
  std::vector<std::pair<unsigned, unsigned>> pairs;
  explicit PathQueries(const RawMesh& m) {
    for (unsigned t : m.triangles())
      for (unsigned c = 0; c < 3; ++c) allowed.push_back(3 * t + c);
    std::mt19937 rng(1);
    std::uniform_int_distribution<unsigned> pick(0, unsigned(allowed.size()) - 1);
    for (int k = 0; k < 1000; ++k) pairs.emplace_back(allowed[pick(rng)], m.edgeStart(allowed[pick(rng)]));
  }
  // Runs the queries with index k, k + step, ... on the mesh; returns the number of path edges.
  std::size_t run(const std::shared_ptr<orb::uv::UVMesh>& mesh, orbRawMeshTools::EdgeWeightFunction mode,
                  std::size_t k = 0, std::size_t step = 1) const {
    std::size_t edges = 0;
    for (std::size_t q = k; q < pairs.size(); q += step) {
      std::vector<unsigned> path;
      orb::uv::utils::computeShortestPath(mesh, pairs[q].first, {pairs[q].second}, allowed, path, mode);
      edges += path.size();
    }
    return edges;
  }
};

// 1,000 paths between random point pairs (the cut-path search of the segmentations), by edge length
// (range 0) or by dihedral weight read from stored edge weights (range 2).
void BM_ThousandPathsBunny(benchmark::State& state) {
  auto raw = bunny();
  if (!raw) {
    state.SkipWithError("stanford-bunny.obj missing");
    return;
  }
  auto mesh = orb::test::wrap(raw);
  const auto mode = static_cast<orbRawMeshTools::EdgeWeightFunction>(state.range(0));
  if (mode == orbRawMeshTools::DihedralWeight) orb::uv::utils::computeEdgeWeights(mesh, nullptr);
  const PathQueries queries(*raw);
  std::size_t edges = 0;
  for (auto _ : state) edges = queries.run(mesh, mode);
  state.counters["pathEdges"] = double(edges);
}
BENCHMARK(BM_ThousandPathsBunny)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same 1,000 edge-length paths shared by 8 threads, each on its own copy of the mesh (as the
// multi-threaded driver gives every job its own mesh).
void BM_ThousandPathsBunnyEightThreads(benchmark::State& state) {
  auto raw = bunny();
  if (!raw) {
    state.SkipWithError("stanford-bunny.obj missing");
    return;
  }
  constexpr unsigned kThreads = 8;
  std::vector<std::shared_ptr<orb::uv::UVMesh>> meshes;
  for (unsigned k = 0; k < kThreads; ++k) meshes.push_back(orb::test::wrap(std::make_shared<RawMesh>(*raw)));
  const PathQueries queries(*raw);
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < kThreads; ++k)
      threads.emplace_back([&, k] { queries.run(meshes[k], orbRawMeshTools::EdgeLength, k, kThreads); });
    for (std::thread& t : threads) t.join();
  }
}
BENCHMARK(BM_ThousandPathsBunnyEightThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The boundary loops of 100 holes in a sphere of about 200k triangles joined into one cut graph.
void BM_ConnectHundredHoles(benchmark::State& state) {
  auto m = holedSphere(129, 100, 7);
  std::vector<std::vector<unsigned>> loops;
  orbRawMeshTools::collectAllBoundaryLoops(m, loops);
  std::vector<unsigned> edges;
  for (const auto& loop : loops) edges.insert(edges.end(), loop.begin(), loop.end());
  std::size_t added = 0;
  for (auto _ : state) {
    std::vector<unsigned> result, newEdges;
    orbRawMeshTools::connectEdgesAlongShortestPaths(m, edges, orbRawMeshTools::DihedralWeight, result,
                                                    newEdges, {}, {}, {}, {}, nullptr);
    added = newEdges.size();
  }
  state.counters["triangles"] = double(m->numTriangles());
  state.counters["loops"] = double(loops.size());
  state.counters["added"] = double(added);
}
BENCHMARK(BM_ConnectHundredHoles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Edge loops across a grid of about 1M triangles: 100 start edges on rows spread over the sheet,
// each growing both ways to the border (computeEdgeLoops), and one single loop (computeEdgeLoop).
void BM_EdgeLoops1M(benchmark::State& state) {
  const unsigned n = 708;
  auto m = sheet(n);
  std::vector<unsigned> starts;
  for (unsigned k = 0; k < 100; ++k) {
    const unsigned j = 3 + k * 7, i = (k * 131) % (n - 2) + 1;
    starts.push_back(m->findEdge(orb::test::gridPoint(n, i, j), orb::test::gridPoint(n, i + 1, j)));
  }
  std::size_t edges = 0;
  for (auto _ : state) {
    std::vector<unsigned> out;
    orbRawMeshTools::computeEdgeLoops(m, starts, 0.2f, out, {});
    edges = out.size();
  }
  state.counters["triangles"] = double(m->numTriangles());
  state.counters["loopHalfEdges"] = double(edges);
}
BENCHMARK(BM_EdgeLoops1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OneEdgeLoop1M(benchmark::State& state) {
  const unsigned n = 708;
  auto m = sheet(n);
  const unsigned start = m->findEdge(orb::test::gridPoint(n, 300, 300), orb::test::gridPoint(n, 301, 300));
  std::size_t edges = 0;
  for (auto _ : state) {
    std::vector<unsigned> loop;
    orbRawMeshTools::computeEdgeLoop(m, start, 0.2f, loop, {}, false);
    edges = loop.size();
  }
  state.counters["loopHalfEdges"] = double(edges);
}
BENCHMARK(BM_OneEdgeLoop1M)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
