// Building the UV layer of texture unit 0: the UV point table, the UV triangles (from texture
// coordinates with seams) and the segmentation edges, on the bunny and on procedural grids up to
// about one million triangles. Each must stay linear in the mesh size.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/TestSupport.h"
#include "orbuv/mesh/UVMesh.h"

namespace {

using orb::geometry::RawMesh;
using orb::math::Vec2f;
using orb::math::Vec3f;
using orb::math::Vec3u;

// Texture coordinates of set 0 with one coordinate per (point, block) pair: a seam runs wherever
// neighbouring triangles lie in different blocks.
template <class BlockOf>
void setBlockTexCoords(RawMesh& mesh, BlockOf blockOf) {
  mesh.createTexCoords(0);
  std::unordered_map<std::uint64_t, unsigned> ids;
  ids.reserve(mesh.triangleSlots() * 2);
  for (unsigned t = 0; t < mesh.triangleSlots(); ++t) {
    Vec3u corner;
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned p = mesh.triangle(t)[c];
      const std::uint64_t key = (std::uint64_t(blockOf(t)) << 32) | p;
      auto it = ids.find(key);
      if (it == ids.end()) {
        const Vec3f& q = mesh.point(p);
        it = ids.emplace(key, mesh.addTexCoord(Vec2f(q.x, q.y), 0)).first;
      }
      corner[c] = it->second;
    }
    mesh.setTexCoordIndices(t, corner, 0);
  }
}

// A wavy grid of n x n cells (2 n^2 triangles) with seams around blocks of 16 x 16 cells.
std::shared_ptr<RawMesh> gridMesh(unsigned n) {
  static std::map<unsigned, std::shared_ptr<RawMesh>> cache;
  auto& mesh = cache[n];
  if (mesh) return mesh;
  mesh = std::make_shared<RawMesh>(3);
  orb::test::addGrid(*mesh, n, n, [n](unsigned x, unsigned y) {
    return Vec3f(float(x) / n, float(y) / n, 0.05f * float((x * 7 + y * 3) % 5) / n);
  });
  setBlockTexCoords(*mesh, [n](unsigned t) {
    const unsigned cell = t / 2, x = cell % n, y = cell / n;
    return (y / 16) * ((n + 15) / 16) + x / 16;
  });
  mesh->buildNeighborInfo(true, true);
  return mesh;
}

// The bunny with seams around runs of 256 triangles (it has no texture coordinates of its own).
std::shared_ptr<RawMesh> bunnyMesh() {
  static std::shared_ptr<RawMesh> mesh = [] {
    auto m = std::make_shared<RawMesh>(3);
    std::string err;
    if (!orb::test::loadMesh("stanford-bunny.obj", *m, &err)) return std::shared_ptr<RawMesh>();
    setBlockTexCoords(*m, [](unsigned t) { return t / 256; });
    m->buildNeighborInfo(true, true);
    return m;
  }();
  return mesh;
}

// A closed fan of n triangles (apex, r_i, r_i+1) around point 0. Without seams each point has one
// texture coordinate, so the apex has one UV point shared by all n triangles; with seams every corner
// carries a coordinate of its own (one UV point per corner at the apex), the worst case for
// per-UV-point walks of a point's corner list.
std::shared_ptr<RawMesh> apexMesh(unsigned n, bool seams) {
  static std::map<std::pair<unsigned, bool>, std::shared_ptr<RawMesh>> cache;
  auto& mesh = cache[{n, seams}];
  if (mesh) return mesh;
  mesh = std::make_shared<RawMesh>(3);
  mesh->addPoint({0, 0, 1});
  for (unsigned i = 0; i < n; ++i) {
    const float a = 6.2831853f * float(i) / float(n);
    mesh->addPoint({std::cos(a), std::sin(a), 0});
  }
  for (unsigned i = 0; i < n; ++i) mesh->addTriangle(0, 1 + i, 1 + (i + 1) % n);
  setBlockTexCoords(*mesh, [seams](unsigned t) { return seams ? t : 0u; });
  mesh->buildNeighborInfo(true, true);
  return mesh;
}

void buildLayer(benchmark::State& state, const std::shared_ptr<RawMesh>& raw, bool withBackRefs) {
  if (!raw) {
    state.SkipWithError("mesh not found");
    return;
  }
  std::size_t uvPoints = 0, edges = 0;
  for (auto _ : state) {
    auto mesh = std::make_unique<orb::uv::UVMesh>(std::static_pointer_cast<orb::geometry::IRawMesh>(raw));
    mesh->createUVTriangles(0);
    mesh->createSegmentationEdges(0);
    if (withBackRefs) {
      mesh->buildSegmentationEdgeBackRefs(0);
      mesh->buildSegmentationEdgeToEdgeBackRefs(0);
    }
    uvPoints = mesh->numUVPoints();
    edges = mesh->numSegmentationEdges(0);
    benchmark::DoNotOptimize(edges);
    state.PauseTiming();
    mesh.reset();  // removes the UV layer from the platform mesh again
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(raw->numTriangles());
  state.counters["uvPoints"] = double(uvPoints);
  state.counters["segEdges"] = double(edges);
  state.counters["perTriangle"] =
      benchmark::Counter(double(raw->numTriangles()) * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_UVLayer_Bunny(benchmark::State& state) { buildLayer(state, bunnyMesh(), false); }
void BM_UVLayer_Grid(benchmark::State& state) {
  buildLayer(state, gridMesh(unsigned(state.range(0))), false);
}
void BM_UVLayerAndBackRefs_Bunny(benchmark::State& state) { buildLayer(state, bunnyMesh(), true); }
void BM_UVLayerAndBackRefs_Grid(benchmark::State& state) {
  buildLayer(state, gridMesh(unsigned(state.range(0))), true);
}

BENCHMARK(BM_UVLayer_Bunny)->Unit(benchmark::kMillisecond);
// 2 n^2 triangles: 32k, 131k, 524k and 1.0M.
BENCHMARK(BM_UVLayer_Grid)->Arg(128)->Arg(256)->Arg(512)->Arg(707)->Unit(benchmark::kMillisecond);
void BM_UVLayer_Apex(benchmark::State& state) {
  buildLayer(state, apexMesh(unsigned(state.range(0)), true), true);
}
BENCHMARK(BM_UVLayer_Apex)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UVLayerAndBackRefs_Bunny)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UVLayerAndBackRefs_Grid)->Arg(128)->Arg(707)->Unit(benchmark::kMillisecond);

// The segmentation edges alone over the grid's layout as built (every corner on a UV point of its
// own mesh point) or over a host layout in which one corner of every 16th triangle names the UV
// point of the triangle's next corner (a UV point of another mesh point), so the fill cannot rely
// on corners lying on their own UV points.
void fillSegmentationEdges(benchmark::State& state, bool inconsistent) {
  const std::shared_ptr<RawMesh> raw = gridMesh(unsigned(state.range(0)));
  std::size_t edges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = std::make_unique<orb::uv::UVMesh>(std::static_pointer_cast<orb::geometry::IRawMesh>(raw));
    mesh->createUVTriangles(0);
    if (inconsistent) {
      unsigned* corners = raw->getRawDataArray(mesh->getUVTrianglesArrayID(0))->data<unsigned>();
      for (unsigned t = 0; t < raw->triangleSlots(); t += 16) corners[3 * t] = corners[3 * t + 1];
    }
    state.ResumeTiming();
    mesh->createSegmentationEdges(0);
    edges = mesh->numSegmentationEdges(0);
    benchmark::DoNotOptimize(edges);
    state.PauseTiming();
    mesh.reset();
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(raw->numTriangles());
  state.counters["segEdges"] = double(edges);
}
void BM_SegmentationEdges_Grid(benchmark::State& state) { fillSegmentationEdges(state, false); }
void BM_SegmentationEdges_GridInconsistent(benchmark::State& state) { fillSegmentationEdges(state, true); }
BENCHMARK(BM_SegmentationEdges_Grid)->Arg(707)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentationEdges_GridInconsistent)->Arg(707)->Unit(benchmark::kMillisecond);

// Separating the apex UV point of the fan into one UV point per triangle (one chart per triangle):
// every triangle after the first moves its apex corner to a new UV point of the apex with
// setEdgeUVPoint(..., false), which gives it a texture coordinate of its own. Optionally with the
// unit's segmentation edges and both back-reference lists, which follow every move.
void separateApex(benchmark::State& state, bool withSegmentationEdges) {
  const unsigned n = unsigned(state.range(0));
  const std::shared_ptr<RawMesh> source = apexMesh(n, false);
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = std::make_unique<orb::uv::UVMesh>(*source);
    mesh->createUVTriangles(0);
    if (withSegmentationEdges) {
      mesh->createSegmentationEdges(0);
      mesh->buildSegmentationEdgeBackRefs(0);
      mesh->buildSegmentationEdgeToEdgeBackRefs(0);
    }
    state.ResumeTiming();
    for (unsigned t = 1; t < n; ++t) mesh->setEdgeUVPoint(3 * t, mesh->addUVPoint(0), 0, false);
    benchmark::DoNotOptimize(mesh->numUVPoints());
    state.PauseTiming();
    mesh.reset();
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(n);
  state.counters["perMove"] = benchmark::Counter(double(n - 1) * double(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SeparateApex(benchmark::State& state) { separateApex(state, false); }
void BM_SeparateApexWithSegmentationEdges(benchmark::State& state) { separateApex(state, true); }
BENCHMARK(BM_SeparateApex)->Arg(2000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeparateApexWithSegmentationEdges)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
